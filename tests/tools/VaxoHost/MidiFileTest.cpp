/*
 * Checks the MIDI file reader in two ways: Load takes a path and adds the errors of the file
 * system, Read takes bytes in memory. Fixture files show that good data becomes one list of events
 * ordered by time in seconds, with tempo changes already applied. Small files built byte by byte
 * by Header, Track and Join show that each kind of damage gives its own status, reason and offset.
 * After a failure the object must be empty, whatever it held before. The last tests cut and flip
 * the fixtures at each byte and check general rules instead of exact results.
 */
#include "tools/VaxoHost/MidiFile.h"

#include "tests/support/HostileFiles.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using test_support::HostileEntry;
using test_support::TempFolder;

namespace
{

// VAXO_SOURCE_DIR has to be defined by the build as a string literal, since it is joined to the
// folder name at compile time.
std::string FixturePath(const char* name)
{
    std::string path = VAXO_SOURCE_DIR "/tests/fixtures/midi/";
    path += name;
    return path;
}

// A fixture that cannot be opened gives an empty vector and no error, so a test that depends on
// the contents should check the size or the result of reading them.
std::vector<uint8_t> FixtureBytes(const char* name)
{
    std::ifstream in(FixturePath(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Expected {
    double seconds;
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
};

void ExpectEvents(const MidiFile& file, const std::vector<Expected>& expected)
{
    // The sizes must agree before the loop, which indexes both lists with the same i. A failed
    // ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(file.Events().size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        const MidiEvent& event = file.Events()[i];
        SCOPED_TRACE(i);
        EXPECT_NEAR(event.seconds, expected[i].seconds, 1e-9);
        EXPECT_EQ(event.status, expected[i].status);
        EXPECT_EQ(event.data1, expected[i].data1);
        EXPECT_EQ(event.data2, expected[i].data2);
    }
}

// What any successful read must hold, whatever the bytes were.
void ExpectWellFormed(const MidiFile& file)
{
    // Starting from 0 also rules out a negative time for the first event. Equal times are allowed,
    // because several events may fall on one tick.
    double previous = 0.0;
    for (const MidiEvent& event : file.Events()) {
        ASSERT_TRUE(std::isfinite(event.seconds));
        ASSERT_GE(event.seconds, previous);
        previous = event.seconds;
        // Only channel messages, 0x80 to 0xEF, may appear as events; meta and system events start
        // at 0xF0. Data bytes have seven bits, so a set high bit would mean that a status byte was
        // taken for data.
        ASSERT_GE(event.status, 0x80);
        ASSERT_LT(event.status, 0xF0);
        ASSERT_LT(event.data1, 0x80);
        ASSERT_LT(event.data2, 0x80);
    }
}

// The state expected after any failed Load or Read: no events, and the counts from the header back
// at 0, even if the header itself was read without trouble.
void ExpectEmpty(const MidiFile& file)
{
    EXPECT_TRUE(file.Events().empty());
    EXPECT_EQ(file.TrackCount(), 0);
    EXPECT_EQ(file.Division(), 0);
}

// After a failure: a reason, and damage that lies within the data read.
void ExpectFailureWithin(const MidiFile& file, size_t size)
{
    ExpectEmpty(file);
    EXPECT_FALSE(file.FailureReason().empty());
    // The offset may equal the size: data that simply ends too early is reported at the position
    // just past its last byte, as with 5 bytes of a header giving byte 5.
    EXPECT_LE(file.FailureOffset(), size);
}

// Byte-level construction of small files for the hostile cases.
std::vector<uint8_t> Header(int format, int tracks, int division, uint32_t length = 6)
{
    // The length only changes what the header claims; six bytes of body are written regardless.
    // Numbers are big-endian, so a division of 0xE428 is stored as 0xE4, 0x28.
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(length >> shift));
    for (int value : {format, tracks, division}) {
        out.push_back(static_cast<uint8_t>(value >> 8));
        out.push_back(static_cast<uint8_t>(value));
    }
    return out;
}

std::vector<uint8_t> Track(const std::vector<uint8_t>& body, int64_t lengthOverride = -1)
{
    // A negative override means the true size of the body. The parameter is 64 bits wide so that
    // it can also carry any 32-bit length: 0xFFFFFFF0 over a four-byte body makes a track that
    // claims 4294967280 bytes.
    const uint32_t length =
        lengthOverride >= 0 ? static_cast<uint32_t>(lengthOverride) : static_cast<uint32_t>(body.size());
    std::vector<uint8_t> out = {'M', 'T', 'r', 'k'};
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(length >> shift));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The first part is taken by value and extended, so nested calls can build a file from
// temporaries.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A delta time of 0 followed by the end-of-track meta event, whose length is 0.
const std::vector<uint8_t> kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

// Closes the body properly, so that any damage lies in the bytes the caller gave. Cases about a
// track that stops too soon call Track directly instead. The first byte of the body lands at
// offset 22, so in {0x00, 60, 100} the stray data byte 60 is reported at 23.
std::vector<uint8_t> OneTrackFile(std::vector<uint8_t> body)
{
    return Join(Header(0, 1, 96), Track(Join(std::move(body), kEndOfTrack)));
}

} // namespace

// At 192 ticks a second, 0.25 s is tick 48 and 0.625 s is tick 120. A note-on with velocity 0
// stays 0x90 and is not rewritten as a note-off, and channel pressure (0xD0), which has one data
// byte, leaves data2 at 0.
TEST(MidiFileTest, ReadsFormatZeroWithRunningStatus)
{
    MidiFile file;
    ASSERT_EQ(file.Load(FixturePath("format0_running_status.mid").c_str()), kMidiFileOk);
    EXPECT_EQ(file.Format(), 0);
    EXPECT_EQ(file.TrackCount(), 1);
    EXPECT_EQ(file.Division(), 96);
    EXPECT_EQ(file.TempoChangeCount(), 0);
    // 120 BPM by default: 96 ticks are 0.5 s. The program change, the
    // system exclusive and the text are read past; running status carries
    // across the system exclusive.
    ExpectEvents(file, {{0.0, 0x90, 60, 100},
                        {0.0, 0x90, 64, 90},
                        {0.25, 0xB0, 1, 64},
                        {0.25, 0xB0, 7, 100},
                        {0.5, 0x90, 60, 0},
                        {0.5, 0x90, 64, 0},
                        {0.625, 0xE0, 0x00, 0x40},
                        {0.75, 0xD0, 0x50, 0},
                        {0.75, 0xD0, 0x40, 0},
                        {1.0, 0xA0, 60, 30}});
    EXPECT_NEAR(file.LengthSeconds(), 1.0, 1e-9);
}

TEST(MidiFileTest, FollowsTheTempoMapAcrossTracks)
{
    MidiFile file;
    ASSERT_EQ(file.Load(FixturePath("format1_tempo_map.mid").c_str()), kMidiFileOk);
    EXPECT_EQ(file.Format(), 1);
    EXPECT_EQ(file.TrackCount(), 3);
    EXPECT_EQ(file.TempoChangeCount(), 2);
    // Events of one time keep their track order (the note-off of track 1
    // before the controller of track 2 at 1.0 s); the unknown chunk between
    // the tracks is skipped.
    ExpectEvents(file, {{0.0, 0x90, 60, 100},
                        {1.0, 0x80, 60, 64},
                        {1.0, 0xB1, 7, 127},
                        {1.5, 0xE1, 0x7F, 0x7F},
                        {2.0, 0x90, 62, 127},
                        {3.0, 0x80, 62, 0}});
    // The controller shares its time with the note-off before it, so its track number confirms
    // which of the two tracks was placed second.
    EXPECT_EQ(file.Events()[2].track, 2);
    EXPECT_NEAR(file.LengthSeconds(), 3.0, 1e-9);
}

// An SMPTE division fixes the ticks per second by itself, as frames per second times ticks per
// frame, so no tempo enters these times. The low half of 0x92 and 0x82 is the channel and must
// survive.
TEST(MidiFileTest, ReadsAnSMPTEDivision)
{
    MidiFile file;
    ASSERT_EQ(file.Load(FixturePath("smpte.mid").c_str()), kMidiFileOk);
    ExpectEvents(file, {{0.5, 0x92, 69, 80}, {0.75, 0x82, 69, 80}});
}

TEST(MidiFileTest, LoadSaysWhatIsWrongWithTheFile)
{
    TempFolder folder("midifile");
    {
        // Creating the stream and letting it go at once leaves a file of 0 bytes.
        std::ofstream(folder.At("empty.mid"), std::ios::binary);
        // Of the 123 bytes, 80 are kept. The events of track 2 begin at byte 65, which leaves 80 -
        // 65 = 15 of the 23 it claims. The offset in the message, 61, is that of the length field,
        // four bytes into the chunk header at 57.
        const std::vector<uint8_t> good = FixtureBytes("format1_tempo_map.mid");
        std::ofstream(folder.At("cut.mid"), std::ios::binary)
            .write(reinterpret_cast<const char*>(good.data()), 80);
        // Sparse: no disk space, but more than a MIDI file may hold.
        const int descriptor = open(folder.At("huge.mid").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(ftruncate(descriptor, MidiFile::kMaxFileBytes + 1), 0);
        // The block ends here so that the files are complete and closed before Load opens them.
        close(descriptor);
    }
    struct Case {
        std::string path;
        const char* pathName;
        int status;
        const char* reason;
    };
    const Case cases[] = {
        {folder.At("missing.mid"), "missing", kMidiFileCannotRead, "no such file"},
        {"", "empty path", kMidiFileCannotRead, "no file named"},
        {folder.At("empty.mid"), "empty file", kMidiFileNotMidi, "not a Standard MIDI File"},
        {folder.At("cut.mid"), "cut file", kMidiFileDamaged,
         "damaged at byte 61 (track 2 claims 23 bytes but only 15 follow)"},
        {folder.At("huge.mid"), "huge file", kMidiFileTooLarge, "is too large (over 32 MiB)"},
    };
    for (const Case& c : cases) {
        MidiFile file;
        EXPECT_EQ(file.Load(c.path.c_str()), c.status) << c.pathName;
        EXPECT_EQ(file.FailureReason(), c.reason) << c.pathName;
        ExpectEmpty(file);
    }
    // One object fails first and then succeeds, which shows that a good Load clears the reason
    // left by the failure.
    MidiFile file;
    EXPECT_EQ(file.Load(nullptr), kMidiFileCannotRead);
    EXPECT_EQ(file.FailureReason(), "no file named");
    ASSERT_EQ(file.Load(FixturePath("smpte.mid").c_str()), kMidiFileOk);
    EXPECT_EQ(file.FailureReason(), "");
}

// A FIFO would hold an open for reading until a writer comes, a device
// gives bytes without end: Load refuses both at once, and a folder too.
TEST(MidiFileTest, LoadRefusesAFifoAFolderAndADeviceAtOnce)
{
    for (const HostileEntry entry : test_support::kHostileEntries) {
        SCOPED_TRACE(test_support::HostileEntryName(entry));
        TempFolder folder("midifile");
        const std::string path = folder.At("entry.mid");
        ASSERT_TRUE(test_support::MakeHostileEntry(path, entry));
        MidiFile file;
        // Begins as the success value, so a call that never finished could not pass for a refusal.
        int status = kMidiFileOk;
        EXPECT_TRUE(
            test_support::FinishesWithin([&] { status = file.Load(path.c_str()); }, {path}));
        EXPECT_EQ(status, kMidiFileCannotRead);
        EXPECT_EQ(file.FailureReason(),
                  entry == HostileEntry::kFolder
                      ? "is a folder, not a file"
                      : "is not a regular file (a pipe, a device or a socket)");
        ExpectEmpty(file);
    }
}

TEST(MidiFileTest, HugeDeltaTimesStayExact)
{
    // Three deltas of the largest quantity the format allows (0x0FFFFFFF).
    const std::vector<uint8_t> maxDelta = {0xFF, 0xFF, 0xFF, 0x7F};
    // Each delta is four bytes of seven bits, 268435455 ticks, and three of them add up to
    // 805306365. At 96 ticks per quarter note and the default 120 BPM there are 192 ticks a
    // second, giving 4194303.984375 s, which a double holds exactly.
    std::vector<uint8_t> body;
    for (int i = 0; i < 3; i++) {
        body.insert(body.end(), maxDelta.begin(), maxDelta.end());
        body.insert(body.end(), {0x90, 60, 100});
    }
    MidiFile file;
    const std::vector<uint8_t> bytes = OneTrackFile(body);
    ASSERT_EQ(file.Read(bytes.data(), bytes.size()), kMidiFileOk);
    ASSERT_EQ(file.Events().size(), 3u);
    EXPECT_EQ(file.Events()[2].tick, 3 * int64_t{0x0FFFFFFF});
    EXPECT_DOUBLE_EQ(file.Events()[2].seconds, 3.0 * 0x0FFFFFFF / 192.0);
}

TEST(MidiFileTest, IgnoresATempoOfZero)
{
    // A tempo event of 0 microseconds per quarter note at tick 0, then a note after 0x60 = 96
    // ticks. With the default 120 BPM still in force the note falls at 0.5 s; had the zero been
    // applied, it would fall at 0.
    const std::vector<uint8_t> body = {0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00,
                                       0x60, 0x90, 60,   100};
    MidiFile file;
    const std::vector<uint8_t> bytes = OneTrackFile(body);
    ASSERT_EQ(file.Read(bytes.data(), bytes.size()), kMidiFileOk);
    ASSERT_EQ(file.Events().size(), 1u);
    EXPECT_DOUBLE_EQ(file.Events()[0].seconds, 0.5);
}

struct HostileCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    std::vector<uint8_t> bytes;
    int status;
    // Compared as a whole, offset included. Damage in a length is reported at the length field
    // (byte 4 for the header, 18 for the first track) and a bad division at byte 12. For SMPTE the
    // high byte is a negative frame rate: 0xE4 is -28, hence the 28 in its message. In 0xE700 the
    // rate is fine and the tick count at byte 13 is at fault.
    const char* reason;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// HostileCase.
void PrintTo(const HostileCase& hostile, std::ostream* out)
{
    *out << hostile.name;
}

class MidiFileHostileTest : public testing::TestWithParam<HostileCase>
{
};

TEST_P(MidiFileHostileTest, FailsCleanlySaysWhyAndLeavesTheFileEmpty)
{
    MidiFile file;
    // A good file is read first, so that the check for emptiness at the end shows the failed read
    // threw its events away.
    const std::vector<uint8_t> good = FixtureBytes("format1_tempo_map.mid");
    ASSERT_EQ(file.Read(good.data(), good.size()), kMidiFileOk);
    const HostileCase& hostile = GetParam();
    EXPECT_EQ(file.Read(hostile.bytes.data(), hostile.bytes.size()), hostile.status);
    EXPECT_EQ(file.FailureReason(), hostile.reason);
    if (hostile.status == kMidiFileDamaged) {
        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the reason begins with that text. It ties the number in the message to FailureOffset().
        EXPECT_EQ(file.FailureReason().rfind(
                      "damaged at byte " + std::to_string(file.FailureOffset()) + " (", 0),
                  0u);
    }
    ExpectEmpty(file);
}

// The offsets: the header takes bytes 0 to 13, a track's chunk header 14 to
// 21, its events start at 22.
INSTANTIATE_TEST_SUITE_P(
    Cases, MidiFileHostileTest,
    testing::Values(
        HostileCase{"Empty", {}, kMidiFileNotMidi, "not a Standard MIDI File"},
        HostileCase{"NotMThd", Join({'R', 'I', 'F', 'F'}, std::vector<uint8_t>(10, 0)),
                    kMidiFileNotMidi, "not a Standard MIDI File"},
        HostileCase{"HeaderCut",
                    {'M', 'T', 'h', 'd', 0, 0},
                    kMidiFileDamaged,
                    "damaged at byte 6 (the file ends inside the header)"},
        HostileCase{"HeaderTooShort", Header(0, 1, 96, 4), kMidiFileDamaged,
                    "damaged at byte 4 (a header of 4 bytes, fewer than 6)"},
        HostileCase{"HeaderLengthHuge", Header(0, 1, 96, 0xFFFFFFFF), kMidiFileDamaged,
                    "damaged at byte 4 (the header claims 4294967295 bytes but only 6 follow)"},
        HostileCase{"FormatTwo", Join(Header(2, 1, 96), Track(kEndOfTrack)), kMidiFileUnsupported,
                    "format 2, which is not played"},
        HostileCase{"FormatZeroWithTwoTracks",
                    Join(Join(Header(0, 2, 96), Track(kEndOfTrack)), Track(kEndOfTrack)),
                    kMidiFileUnsupported, "format 0 with 2 tracks, which is not played"},
        HostileCase{"DivisionZero", Join(Header(0, 1, 0), Track(kEndOfTrack)), kMidiFileDamaged,
                    "damaged at byte 12 (a division of 0 ticks per quarter note)"},
        HostileCase{"SMPTEWithUnknownRate", Join(Header(0, 1, 0xE428), Track(kEndOfTrack)),
                    kMidiFileDamaged,
                    "damaged at byte 12 (SMPTE at 28 frames per second, not a standard rate)"},
        HostileCase{"SMPTEWithoutTicks", Join(Header(0, 1, 0xE700), Track(kEndOfTrack)),
                    kMidiFileDamaged, "damaged at byte 13 (SMPTE with 0 ticks per frame)"},
        HostileCase{"TrackLengthHuge", Join(Header(0, 1, 96), Track(kEndOfTrack, 0xFFFFFFF0)),
                    kMidiFileDamaged,
                    "damaged at byte 18 (track 1 claims 4294967280 bytes but only 4 follow)"},
        HostileCase{"TrackMissing", Join(Header(1, 2, 96), Track(kEndOfTrack)), kMidiFileDamaged,
                    "damaged at byte 26 (the file ends before track 2 of 2)"},
        HostileCase{"RunningStatusWithoutStatus", OneTrackFile({0x00, 60, 100}), kMidiFileDamaged,
                    "damaged at byte 23 (a data byte with no status before it)"},
        HostileCase{"QuantityOfFiveBytes",
                    OneTrackFile({0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 1}), kMidiFileDamaged,
                    "damaged at byte 22 (a delta time longer than four bytes)"},
        HostileCase{"QuantityCutByTheTrackEnd", Join(Header(0, 1, 96), Track({0x81, 0x80})),
                    kMidiFileDamaged,
                    "damaged at byte 22 (a delta time cut short by the end of its track)"},
        HostileCase{"DeltaTimeWithoutEvent", Join(Header(0, 1, 96), Track({0x00})),
                    kMidiFileDamaged, "damaged at byte 22 (a delta time with no event after it)"},
        HostileCase{"EventCutByTheTrackEnd", Join(Header(0, 1, 96), Track({0x00, 0x90, 60})),
                    kMidiFileDamaged,
                    "damaged at byte 23 (an event cut short by the end of its track)"},
        HostileCase{"DataByteWithTheHighBit", OneTrackFile({0x00, 0x90, 60, 0x90}),
                    kMidiFileDamaged,
                    "damaged at byte 25 (status byte 0x90 where a data byte belongs)"},
        HostileCase{"SystemRealTimeInATrack", OneTrackFile({0x00, 0xF8}), kMidiFileDamaged,
                    "damaged at byte 23 (status byte 0xF8, which has no place in a file)"},
        HostileCase{"MetaLengthOfFiveBytes",
                    OneTrackFile({0x00, 0xFF, 0x01, 0x80, 0x80, 0x80, 0x80, 0x00}),
                    kMidiFileDamaged, "damaged at byte 25 (a length longer than four bytes)"},
        HostileCase{"MetaLengthPastTheEnd",
                    Join(Header(0, 1, 96), Track({0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 'a'})),
                    kMidiFileDamaged,
                    "damaged at byte 25 (a meta event claims 33554431 bytes but only 1 follows)"},
        HostileCase{
            "SysExLengthPastTheEnd", Join(Header(0, 1, 96), Track({0x00, 0xF0, 0x7F, 0x00})),
            kMidiFileDamaged,
            "damaged at byte 24 (a system exclusive event claims 127 bytes but only 1 follows)"}),
    [](const testing::TestParamInfo<HostileCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

// format1_tempo_map.mid: the header, track 1's chunk header at 14, track 2's
// at 57 (23 bytes of events from 65), an unknown chunk at 88 (5 bytes from
// 96), track 3's at 101.
TEST(MidiFileTest, ACutFileSaysWhereItEnds)
{
    struct Case {
        size_t length;
        const char* reason;
    };
    // A cut at 57 falls exactly between chunks, so a track is missing; a cut at 60 falls inside a
    // chunk header and is reported at that header's start. For the last two, the bytes left are 80
    // - 65 = 15 and 98 - 96 = 2, and the offsets are the length fields at 57 + 4 and 88 + 4.
    const Case cases[] = {
        {5, "damaged at byte 5 (the file ends inside the header)"},
        {57, "damaged at byte 57 (the file ends before track 2 of 3)"},
        {60, "damaged at byte 57 (the file ends inside the header of a chunk)"},
        {80, "damaged at byte 61 (track 2 claims 23 bytes but only 15 follow)"},
        {98, "damaged at byte 92 (a chunk claims 5 bytes but only 2 follow)"},
    };
    const std::vector<uint8_t> bytes = FixtureBytes("format1_tempo_map.mid");
    // The lengths and offsets in the table hold for this exact fixture, so a changed file stops
    // the test here.
    ASSERT_EQ(bytes.size(), 123u);
    for (const Case& c : cases) {
        MidiFile file;
        EXPECT_EQ(file.Read(bytes.data(), c.length), kMidiFileDamaged) << c.length;
        EXPECT_EQ(file.FailureReason(), c.reason) << c.length;
    }
}

TEST(MidiFileTest, EveryTruncationOfTheFixturesFails)
{
    for (const char* name : {"format0_running_status.mid", "format1_tempo_map.mid", "smpte.mid"}) {
        const std::vector<uint8_t> bytes = FixtureBytes(name);
        ASSERT_FALSE(bytes.empty()) << name;
        // Stops one short of the full size, as the whole file is valid. No shorter prefix may
        // pass, not even one that ends between two tracks, because the header says how many tracks
        // to expect.
        for (size_t length = 0; length < bytes.size(); length++) {
            MidiFile file;
            EXPECT_NE(file.Read(bytes.data(), length), kMidiFileOk) << name << " cut at " << length;
            // The limit is the cut length, not the fixture's size: the reader must not report a
            // place beyond the bytes it was given.
            ExpectFailureWithin(file, length);
        }
    }
}

TEST(MidiFileTest, FlippedBytesNeverBreakTheReader)
{
    for (const char* name : {"format0_running_status.mid", "format1_tempo_map.mid", "smpte.mid"}) {
        const std::vector<uint8_t> original = FixtureBytes(name);
        for (size_t at = 0; at < original.size(); at++) {
            // The masks change the lowest bit, the high bit that separates status from data and
            // continues a quantity, and all eight bits.
            for (uint8_t mask : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
                std::vector<uint8_t> bytes = original;
                bytes[at] ^= mask;
                MidiFile file;
                // A flip can leave a valid file, for instance with another note number, so either
                // outcome is accepted as long as its own rules hold.
                if (file.Read(bytes.data(), bytes.size()) == kMidiFileOk)
                    ExpectWellFormed(file);
                else
                    ExpectFailureWithin(file, bytes.size());
            }
        }
    }
}
