/*
 * Checks the wording the host uses when it refuses a state, leaves out late MIDI events or cannot
 * read a state file. The refusal tests start from a hand-built frame, cut it short or overwrite
 * one 32-bit word in it, and compare the whole message, so changing a text in the host means
 * changing it here. One test puts a real flattened sound into that frame to reach a record deep
 * inside. The file tests work in temporary folders with ordinary, oversized and special entries.
 */
#include "tools/VaxoHost/HostSession.h"

#include "engine/sound/SoundManager.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/TempFolder.h"
#include "tools/VaxoHost/MemoryStream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

using test_support::HostileEntry;
using test_support::TempFolder;

namespace
{

// Appends the low byte first, so 0x5661786F is stored as 6F 78 61 56.
void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// Overwrites four bytes in place, low byte first, without a bounds check: at + 4 must not exceed
// the size.
void Set32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// A state as the plug-in saves it, field by field, little-endian: the kit's
// magic 'ipkc' and version 1, 11 parameter values (doubles) at 12 to 99,
// then at 100 the instrument's chunk: the magic 'Vaxo', the payload's length
// (40) and from 108 the payload, which opens with the sound record's tag
// 'SMgr' and version 2. 148 bytes.
std::vector<uint8_t> GoodState()
{
    std::vector<uint8_t> out;
    Put32(out, 0x69706B63);
    Put32(out, 1);
    Put32(out, 11);
    for (int i = 0; i < 11; i++) {
        // The double 0.5 is 0x3FE0000000000000; its low word, all zero, goes first.
        Put32(out, 0);
        Put32(out, 0x3FE00000); // 0.5
    }
    Put32(out, 0x5661786F);
    // Covers what follows: 4 bytes of tag, 4 of version and 32 of filler. Changing the filler's
    // size means changing this too.
    Put32(out, 40);
    Put32(out, 0x534D6772);
    Put32(out, 2);
    out.resize(out.size() + 32, 0x11);
    return out;
}

// Keeps the first bytes of the good state. Lengths are meant to stay below 148, as a longer one
// would pad with zeros instead of cutting.
std::vector<uint8_t> Cut(size_t length)
{
    std::vector<uint8_t> bytes = GoodState();
    bytes.resize(length);
    return bytes;
}

// The good state with one word replaced: 4 is the kit's version, 8 the parameter count, 100 the
// chunk's magic, 104 its length, 108 the sound record's tag and 112 its version.
std::vector<uint8_t> With32(size_t at, uint32_t value)
{
    std::vector<uint8_t> bytes = GoodState();
    Set32(bytes, at, value);
    return bytes;
}

// The name becomes part of the gtest name, so it must be unique and made of letters, digits and
// underscores only.
struct StateCase {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
};

void PrintTo(const StateCase& state, std::ostream* out)
{
    *out << state.name << " (" << state.bytes.size() << " bytes)";
}

class HostStateRefusalTest : public testing::TestWithParam<StateCase>
{
};

TEST_P(HostStateRefusalTest, SaysWhyTheStateIsRefused)
{
    EXPECT_EQ(DescribeRefusedState(GetParam().bytes), GetParam().reason);
}

// The counts in the messages follow from the cuts: 50 - 12 = 38 bytes of parameter values, 103 -
// 100 = 3 bytes of chunk header, 130 - 108 = 22 bytes of payload. Counts and lengths are read as
// signed, so 0xFFFFFFFB is reported as -5. The text row has 14 bytes, enough for a whole header,
// and so fails on the magic and not as cut short.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostStateRefusalTest,
    testing::Values(
        StateCase{"Empty", {}, "not a Vaxo state (empty)"},
        StateCase{"Text",
                  {'n', 'o', ' ', 's', 't', 'a', 't', 'e', ' ', 'h', 'e', 'r', 'e', '\n'},
                  "not a Vaxo state (wrong header)"},
        StateCase{"CutInTheHeader", Cut(8), "damaged: the header is cut short after 8 bytes"},
        StateCase{"NewerKitVersion", With32(4, 100), "saved by a newer Vaxo (state version 100)"},
        StateCase{"KitVersionZero", With32(4, 0), "damaged: the header gives version 0"},
        StateCase{"NegativeParameterCount", With32(8, 0xFFFFFFFF),
                  "damaged: the header claims -1 parameter values"},
        StateCase{"CutInTheParameterValues", Cut(50),
                  "damaged: the header claims 11 parameter values (88 bytes) but only 38 follow"},
        StateCase{"CutAfterTheParameterValues", Cut(100),
                  "damaged: it ends after the parameter values, before the instrument's chunk"},
        StateCase{"CutInTheMagicOfTheChunk", Cut(103),
                  "damaged: the instrument's chunk is cut short after 3 bytes"},
        StateCase{"CutInTheLengthOfTheChunk", Cut(106),
                  "damaged: the instrument's chunk is cut short after 6 bytes"},
        StateCase{"AnotherPlugInsChunk", With32(100, 0x4F746872),
                  "not a Vaxo state (another plug-in's chunk follows the parameter values)"},
        StateCase{"NegativeChunkLength", With32(104, 0xFFFFFFFB),
                  "damaged: the instrument's chunk claims -5 bytes"},
        StateCase{"CutInThePayload", Cut(130),
                  "damaged: the instrument's chunk claims 40 bytes but only 22 follow"},
        StateCase{"CutBeforeTheLastByte", Cut(147),
                  "damaged: the instrument's chunk claims 40 bytes but only 39 follow"},
        StateCase{"NoSoundRecord", With32(108, 0x534D6773),
                  "the sound in it is damaged (no sound record where it belongs)"},
        StateCase{"NewerSoundVersion", With32(112, 1000),
                  "saved by a newer Vaxo (sound version 1000)"},
        // The sound record's 28 bytes of fields (volume, tempo, channel
        // index, width and three reserved words, 0x11 each) read as values,
        // and the tuning record that follows at 108 + 8 + 28 has 4 bytes.
        StateCase{"WholeFrame", GoodState(),
                  "the sound in it is damaged (the 'Tuni' record at byte 144)"}),
    [](const testing::TestParamInfo<StateCase>& stateInfo) {
        return std::string(stateInfo.param.name);
    });

// A whole sound whose tuning record inside is damaged: the message names
// that record and where it starts in the state.
TEST(HostStateRefusalNamesTheRecord, InnerRecordIsNamedWithItsByte)
{
    PBuffer sound;
    {
        // The manager is needed only to write a real sound; the buffer outlives it.
        SoundManager manager;
        ASSERT_EQ(manager.Flatten(sound), 0);
    }
    std::vector<uint8_t> state = GoodState();
    // Keeps the header, the parameter values and the chunk's magic and length, and drops the
    // made-up payload that began at 108.
    state.resize(108);
    const uint8_t* payload = sound.Data();
    state.insert(state.end(), payload, payload + sound.Position());
    // The length word still says 40 from the good state. It has to match the real payload, or the
    // state would be refused for its length before the tuning record is reached.
    Set32(state, 104, static_cast<uint32_t>(sound.Position()));
    // The tuning record's tag, 'Tuni', as the writer stores it.
    const uint8_t tag[] = {'i', 'n', 'u', 'T'};
    // The search starts at the payload, so the bytes before it cannot match by chance.
    const auto found = std::search(state.begin() + 108, state.end(), tag, tag + 4);
    ASSERT_NE(found, state.end());
    const size_t at = static_cast<size_t>(found - state.begin());
    struct Damage {
        const char* name;
        size_t offset; // from the tuning record's start
        uint32_t value;
    };
    // Offset 4 is the record's version, offset 0 its tag. 0x54756E6A reads 'Tunj', one letter off,
    // yet the message still says 'Tuni': it names the record that belongs there, not the one
    // found.
    const Damage damages[] = {
        {"a version no writer made", 4, 0x7FFFFFFF},
        {"a wrong tag", 0, 0x54756E6A},
    };
    for (const Damage& damage : damages) {
        // Each damage goes into a fresh copy, so the two do not add up.
        std::vector<uint8_t> bytes = state;
        Set32(bytes, at + damage.offset, damage.value);
        EXPECT_EQ(DescribeRefusedState(bytes),
                  "the sound in it is damaged (the 'Tuni' record at byte " + std::to_string(at) + ")")
            << damage.name;
    }
}

TEST(HostEventsPastLimit, WarningNamesTheCountAndTheFirstTime)
{
    struct Case {
        int64_t count;
        double first;
        const char* expected;
    };
    // No events give an empty text, one the singular and more the plural. Times are rounded to
    // three decimals, so 3645.8333 is shown as 3645.833.
    const Case cases[] = {
        {0, 0.0, ""},
        {1, 3600.25, "1 MIDI event from 3600.250 s on not played: the render stops at 3600 s"},
        {3, 3645.8333, "3 MIDI events from 3645.833 s on not played: the render stops at 3600 s"},
    };
    for (const Case& c : cases) {
        RenderReport report;
        report.eventsPastLimit = c.count;
        report.firstSecondsPastLimit = c.first;
        EXPECT_EQ(DescribeEventsPastLimit(report), c.expected);
    }
}

TEST(HostStateFileTest, ReadingSaysWhatIsWrongWithTheFile)
{
    TempFolder folder("hoststate");
    const std::vector<uint8_t> good = GoodState();
    {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before anything reads it.
        std::ofstream(folder.At("good.state"), std::ios::binary)
            .write(reinterpret_cast<const char*>(good.data()),
                   static_cast<std::streamsize>(good.size()));
        // Sparse: no disk space, but more than the host reads.
        const int descriptor = open(folder.At("huge.state").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(descriptor, 0);
        // One byte over the limit is the smallest size that must be refused.
        ASSERT_EQ(ftruncate(descriptor, MemoryStream::kMaxBytes + 1), 0);
        close(descriptor);
    }
    struct Case {
        std::string name;
        const char* reason;
    };
    const Case cases[] = {
        {"missing.state", "no such file"},
        {"huge.state", "is too large (over 256 MiB)"},
    };
    for (const Case& c : cases) {
        MemoryStream stream;
        std::string error;
        EXPECT_EQ(ReadStateFile(folder.At(c.name), stream, error), -1) << c.name;
        EXPECT_EQ(error, folder.At(c.name) + ": " + c.reason);
        // A failed read leaves no bytes in the stream.
        EXPECT_TRUE(stream.Bytes().empty());
    }
    MemoryStream stream;
    std::string error;
    EXPECT_EQ(ReadStateFile("", stream, error), -1);
    // Without a name there is no path to put in front of the reason.
    EXPECT_EQ(error, "no state file named");
    // Drops the message of the refused call, so that a failure below prints only its own.
    error.clear();
    ASSERT_EQ(ReadStateFile(folder.At("good.state"), stream, error), 0) << error;
    EXPECT_EQ(stream.Bytes(), good);
}

// A FIFO would hold the host in an open until a writer comes, a device gives
// bytes without end: both are refused at once, and a folder too.
TEST(HostStateFileTest, ReadingRefusesAFifoAFolderAndADeviceAtOnce)
{
    for (const HostileEntry entry : test_support::kHostileEntries) {
        SCOPED_TRACE(test_support::HostileEntryName(entry));
        // A new folder in each round lets every kind of entry use the same file name.
        TempFolder folder("hoststate");
        const std::string path = folder.At("entry.state");
        ASSERT_TRUE(test_support::MakeHostileEntry(path, entry));
        MemoryStream stream;
        std::string error;
        // Starts as success, so the check for -1 passes only if the read itself reported the
        // refusal.
        int status = 0;
        EXPECT_TRUE(test_support::FinishesWithin(
            [&] { status = ReadStateFile(path, stream, error); }, {path}));
        EXPECT_EQ(status, -1);
        EXPECT_EQ(error, path + (entry == HostileEntry::kFolder
                                     ? ": is a folder, not a file"
                                     : ": is not a regular file (a pipe, a device or a socket)"));
    }
}

} // namespace
