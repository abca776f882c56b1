#include "engine/analysis/VaxoInstrument.h"

#include "engine/audiofile/FileBuffer.h"
#include "framework/ApplicationKit/PFile.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/engine/analysis/AnalysisFixtures.h"
#include "tests/engine/audiofile/ByteBuilder.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using test_support::ByteBuilder;
using test_support::TempFolder;

namespace
{

uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

PeakList* MakeList(float time, std::vector<freq_ampl> peaks)
{
    auto* list = new PeakList;
    list->time = time;
    for (const freq_ampl& peak : peaks)
        list->peaks.AddItem(peak);
    return list;
}

VaxoInstrument::VaxoNoteProperties* AddNote(VaxoInstrument& instrument, int midi)
{
    auto* note = new VaxoInstrument::VaxoNoteProperties;
    note->midi = uint8_t(midi);
    note->velo = 127;
    instrument.notes.AddItem(note);
    return note;
}

// "P", one note (key 60, velocity 127) with two breakpoints of two peaks:
// the first stores phases, the second does not.
void MakeSmallModel(VaxoInstrument& instrument)
{
    instrument.name = "P";
    auto* note = AddNote(instrument, 60);
    note->breakpoints.AddItem(
        MakeList(0.0f, {{1.0f, 0.5f, -6.0f, 0.25f}, {2.0f, 0.25f, -12.0f, 0.75f}}));
    note->breakpoints.AddItem(
        MakeList(0.1f, {{1.0f, 0.4f, -8.0f, 0.5f}, {2.0f, 0.2f, -14.0f, 0.5f}}));
}

// The record of MakeSmallModel, written out field by field.
std::vector<uint8_t> SmallModelRecord()
{
    ByteBuilder bytes;
    bytes.Text("htnS").U8(1).Text("P").U8(0).U32(1);
    bytes.U8(60).U8(127).U8(0).U32(0).U32(0).U16(0).U16(0).U32(2);
    bytes.U32(FloatBits(0.0f)).U32(2).U8(1);
    bytes.U32(FloatBits(1.0f)).U32(FloatBits(0.5f)).U32(FloatBits(0.25f));
    bytes.U32(FloatBits(2.0f)).U32(FloatBits(0.25f)).U32(FloatBits(0.75f));
    bytes.U32(FloatBits(0.1f)).U32(2).U8(0);
    bytes.U32(FloatBits(1.0f)).U32(FloatBits(0.4f));
    bytes.U32(FloatBits(2.0f)).U32(FloatBits(0.2f));
    return bytes.Bytes();
}

// The note or list at an index, an empty one when there is none (the test
// then fails on its counts).
const VaxoInstrument::VaxoNoteProperties& NoteAt(const VaxoInstrument& instrument, int index)
{
    static const VaxoInstrument::VaxoNoteProperties kNone;
    const auto* note = instrument.notes.ItemAt(index);
    return note != nullptr ? *note : kNone;
}

const PeakList& ListAt(const VaxoInstrument::VaxoNoteProperties& note, int index)
{
    static const PeakList kNone;
    const PeakList* list = note.breakpoints.ItemAt(index);
    return list != nullptr ? *list : kNone;
}

std::vector<uint8_t> Flattened(const VaxoInstrument& instrument)
{
    PBuffer buffer;
    EXPECT_EQ(instrument.Flatten(buffer), 0);
    return std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Position());
}

int UnflattenBytes(VaxoInstrument& instrument, std::vector<uint8_t> bytes, int* position = nullptr)
{
    PBuffer buffer(bytes.data(), int(bytes.size()));
    const int status = instrument.Unflatten(buffer);
    if (position != nullptr)
        *position = buffer.Position();
    return status;
}

// Key, velocity and phase-free peaks of every note, for comparing models.
std::string Describe(const VaxoInstrument& instrument)
{
    return std::string(instrument.DumpLong().String()) + instrument.Dump().String();
}

bool SameModel(const VaxoInstrument& a, const VaxoInstrument& b)
{
    return Flattened(a) == Flattened(b);
}

} // namespace

// --- the 'Snth' record ------------------------------------------------------

TEST(VaxoInstrumentRecord, FlattenWritesTheRecordFieldByField)
{
    VaxoInstrument instrument;
    MakeSmallModel(instrument);
    const std::vector<uint8_t> expected = SmallModelRecord();
    EXPECT_EQ(Flattened(instrument), expected);

    // One note with one breakpoint of two peaks takes 63 bytes: the second
    // breakpoint adds 9 bytes of head and 8 per peak, phases left out.
    EXPECT_EQ(expected.size(), 63u + 9u + 2u * 8u);
}

TEST(VaxoInstrumentRecord, RoundTripKeepsFieldsAndDropsLaterPhasesAndLevels)
{
    VaxoInstrument instrument;
    MakeSmallModel(instrument);
    auto* second = AddNote(instrument, 72);
    second->velo = 100;
    second->flags = 3;
    second->releaseD = 1.5f;
    second->endD = -2.25f;
    second->loop_start = -7;
    second->loop_end = 32000;

    VaxoInstrument back;
    int position = 0;
    const std::vector<uint8_t> bytes = Flattened(instrument);
    ASSERT_EQ(UnflattenBytes(back, bytes, &position), 0);
    EXPECT_EQ(position, int(bytes.size()));
    EXPECT_EQ(back.name, "P");
    ASSERT_EQ(back.notes.CountItems(), 2);

    const auto& note = NoteAt(back, 0);
    ASSERT_EQ(note.breakpoints.CountItems(), 2);
    const PeakList& first = ListAt(note, 0);
    const PeakList& later = ListAt(note, 1);
    ASSERT_EQ(first.peaks.CountItems(), 2);
    EXPECT_EQ(first.peaks[1].frequency, 2.0f);
    EXPECT_EQ(first.peaks[1].amplitude, 0.25f);
    EXPECT_EQ(first.peaks[1].phase, 0.75f);
    EXPECT_EQ(first.peaks[1].other, 0.0f);
    EXPECT_EQ(later.time, 0.1f);
    ASSERT_EQ(later.peaks.CountItems(), 2);
    for (const freq_ampl& peak : later.peaks) {
        EXPECT_EQ(peak.phase, 0.0f);
        EXPECT_EQ(peak.other, 0.0f);
    }

    const auto* other = &NoteAt(back, 1);
    EXPECT_EQ(other->midi, 72);
    EXPECT_EQ(other->velo, 100);
    EXPECT_EQ(other->flags, 3);
    EXPECT_EQ(other->releaseD, 1.5f);
    EXPECT_EQ(other->endD, -2.25f);
    EXPECT_EQ(other->loop_start, -7);
    EXPECT_EQ(other->loop_end, 32000);
    EXPECT_EQ(other->breakpoints.CountItems(), 0);

    // What was read writes the same record again.
    EXPECT_EQ(Flattened(back), bytes);
}

TEST(VaxoInstrumentRecord, UnflattenRefusesWrongHeadersAndKeepsTheModel)
{
    const std::vector<uint8_t> good = SmallModelRecord();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> version2 = good;
    version2[4] = 2;
    std::vector<uint8_t> wrongTag = good;
    wrongTag[0] = 'x';
    const Case cases[] = {
        {"empty", {}},
        {"tag cut short", {'h', 't', 'n'}},
        {"tag alone", {'h', 't', 'n', 'S'}},
        {"wrong tag", wrongTag},
        {"version 2", version2},
    };
    for (const Case& c : cases) {
        VaxoInstrument instrument;
        MakeSmallModel(instrument);
        const std::string before = Describe(instrument);
        int position = -1;
        EXPECT_EQ(UnflattenBytes(instrument, c.bytes, &position), -1) << c.name;
        EXPECT_EQ(position, 0) << c.name;
        EXPECT_EQ(Describe(instrument), before) << c.name;
    }
}

TEST(VaxoInstrumentRecord, RecordEndingAfterTheNameHasNoNotes)
{
    VaxoInstrument instrument;
    MakeSmallModel(instrument);
    ByteBuilder bytes;
    bytes.Text("htnS").U8(1).Text("Cello").U8(0);
    ASSERT_EQ(UnflattenBytes(instrument, bytes.Bytes()), 0);
    EXPECT_EQ(instrument.name, "Cello");
    EXPECT_EQ(instrument.notes.CountItems(), 0);
}

// A record cut anywhere reads what it holds: every value before the cut as
// written, nothing made after it, no more notes, breakpoints or peaks than
// the full record.
TEST(VaxoInstrumentRecord, TruncatedRecordReadsItsPrefixAtEveryCut)
{
    VaxoInstrument instrument;
    MakeSmallModel(instrument);
    const std::vector<uint8_t> full = Flattened(instrument);
    for (size_t cut = 5; cut < full.size(); cut++) {
        VaxoInstrument back;
        const std::vector<uint8_t> prefix(full.begin(), full.begin() + long(cut));
        ASSERT_EQ(UnflattenBytes(back, prefix), 0) << cut;
        int breakpoints = 0, peaks = 0;
        back.GetStatistics(breakpoints, peaks);
        EXPECT_LE(back.notes.CountItems(), 1) << cut;
        EXPECT_LE(breakpoints, 2) << cut;
        EXPECT_LE(peaks, 4) << cut;
        if (back.notes.CountItems() == 1) {
            EXPECT_EQ(NoteAt(back, 0).midi, 60) << cut;
        }
    }
}

// Counts far beyond the bytes that follow make nothing beyond those bytes:
// no empty notes by the billion, no peak storage for the claimed count.
TEST(VaxoInstrumentRecord, HugeCountsAreBoundedByTheRecord)
{
    struct Case {
        const char* name;
        ByteBuilder bytes;
    };
    ByteBuilder notes;
    notes.Text("htnS").U8(1).U8(0).U32(0xFFFFFFFF).U8(60).U8(127).U8(0);
    ByteBuilder breakpoints;
    breakpoints.Text("htnS").U8(1).U8(0).U32(1).U8(60).U8(127).U8(0).Zeros(12).U32(0xFFFFFFFF);
    breakpoints.Zeros(20);
    ByteBuilder peaks;
    peaks.Text("htnS").U8(1).U8(0).U32(1).U8(60).U8(127).U8(0).Zeros(12).U32(1);
    peaks.U32(0).U32(0x7FFFFFFF).U8(1).Zeros(24);
    const Case cases[] = {{"notes", notes}, {"breakpoints", breakpoints}, {"peaks", peaks}};
    for (const Case& c : cases) {
        VaxoInstrument back;
        ASSERT_EQ(UnflattenBytes(back, c.bytes.Bytes()), 0) << c.name;
        EXPECT_EQ(back.notes.CountItems(), 1) << c.name;
        int breakpointCount = 0, peakCount = 0;
        back.GetStatistics(breakpointCount, peakCount);
        EXPECT_LE(breakpointCount, 20) << c.name;
        EXPECT_LE(peakCount, 2) << c.name;
        const auto& note = NoteAt(back, 0);
        for (int i = 0; i < note.breakpoints.CountItems(); i++)
            EXPECT_LE(ListAt(note, i).peaks.Capacity(), 4) << c.name;
    }
}

// The head of a record named "" that claims `noteCount` notes.
ByteBuilder ModelHead(uint32_t noteCount)
{
    ByteBuilder bytes;
    bytes.Text("htnS").U8(1).U8(0).U32(noteCount);
    return bytes;
}

// The fields of a note up to its breakpoint count, which follows.
void NoteHead(ByteBuilder& bytes, uint32_t breakpointCount)
{
    bytes.U8(60).U8(127).U8(0).Zeros(12).U32(breakpointCount);
}

// Empty notes (19 bytes) and empty breakpoints (9 bytes) are the cheapest
// things a record can ask for: each kind is read up to its ceiling, and one
// more refuses the record with the position and the model as they were.
TEST(VaxoInstrumentRecord, NotesAndBreakpointsAreBoundedByTheirCeilings)
{
    struct Case {
        const char* name;
        int notes;
        int breakpoints; // all in the first note
        int status;
    };
    const Case cases[] = {
        {"NotesAtTheCeiling", VaxoInstrument::kMaxNotes, 0, 0},
        {"OneNoteOver", VaxoInstrument::kMaxNotes + 1, 0, kStatusFileTooLarge},
        {"BreakpointsAtTheCeiling", 1, VaxoInstrument::kMaxBreakpoints, 0},
        {"OneBreakpointOver", 1, VaxoInstrument::kMaxBreakpoints + 1, kStatusFileTooLarge},
    };
    for (const Case& c : cases) {
        ByteBuilder bytes = ModelHead(uint32_t(c.notes));
        NoteHead(bytes, uint32_t(c.breakpoints));
        bytes.Zeros(std::size_t(c.breakpoints) * 9);
        for (int n = 1; n < c.notes; n++)
            NoteHead(bytes, 0);
        VaxoInstrument model;
        MakeSmallModel(model);
        const std::string before = Describe(model);
        int position = -1;
        EXPECT_EQ(UnflattenBytes(model, bytes.Bytes(), &position), c.status) << c.name;
        if (c.status != 0) {
            EXPECT_EQ(position, 0) << c.name;
            EXPECT_EQ(Describe(model), before) << c.name;
            continue;
        }
        int breakpoints = 0, peaks = 0;
        model.GetStatistics(breakpoints, peaks);
        EXPECT_EQ(model.notes.CountItems(), c.notes) << c.name;
        EXPECT_EQ(breakpoints, c.breakpoints) << c.name;
        EXPECT_EQ(peaks, 0) << c.name;
    }
}

// --- ".snth" files ----------------------------------------------------------

class VaxoInstrumentFile : public ::testing::Test
{
protected:
    TempFolder fFolder{"snth"};
    std::string fPath = fFolder.At("Piano.snth");
};

TEST_F(VaxoInstrumentFile, SaveAndLoadRoundTripThroughTheContainer)
{
    VaxoInstrument instrument;
    MakeSmallModel(instrument);
    ASSERT_EQ(instrument.Save(PString(fPath)), 0);

    // The file is the record in the framework's container, tag "enc0".
    const std::vector<uint8_t> file = test_support::ReadFileBytes(fPath);
    ASSERT_GE(file.size(), 12u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "0cne");
    PBuffer packed(const_cast<uint8_t*>(file.data()), int(file.size()));
    PBuffer record;
    ASSERT_EQ(record.Unzip(packed), 0);
    EXPECT_EQ(std::vector<uint8_t>(record.Data(), record.Data() + record.Size()),
              SmallModelRecord());

    VaxoInstrument back;
    ASSERT_EQ(back.Load(PString(fPath)), 0);
    EXPECT_TRUE(SameModel(back, instrument));
    // Nothing but the file is left in the folder (no temporary files).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fFolder.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(VaxoInstrumentFile, EmptyModelNeverReplacesAModelWithNotes)
{
    VaxoInstrument good;
    MakeSmallModel(good);
    ASSERT_EQ(good.Save(PString(fPath)), 0);
    const std::vector<uint8_t> before = test_support::ReadFileBytes(fPath);

    VaxoInstrument empty;
    empty.name = "Piano";
    EXPECT_EQ(empty.Save(PString(fPath)), -1);
    EXPECT_EQ(test_support::ReadFileBytes(fPath), before);

    // Where no good model lies, the empty one is saved.
    const std::string other = fFolder.At("Other.snth");
    ASSERT_TRUE(test_support::WriteFileBytes(other, {'j', 'u', 'n', 'k'}));
    EXPECT_EQ(empty.Save(PString(other)), 0);
    VaxoInstrument back;
    ASSERT_EQ(back.Load(PString(other)), 0);
    EXPECT_EQ(back.name, "Piano");
    EXPECT_EQ(back.notes.CountItems(), 0);
}

TEST_F(VaxoInstrumentFile, LoadRefusesWhatIsNoModelAndKeepsTheModel)
{
    // A container holding another record, a damaged container, raw record
    // bytes without the container, and an empty file.
    PBuffer otherRecord;
    otherRecord += 0x50627566u;
    otherRecord += "x";
    const PBuffer packedOther = otherRecord.Zipped();
    std::vector<uint8_t> damaged =
        std::vector<uint8_t>(packedOther.Data(), packedOther.Data() + packedOther.Position());
    damaged.back() ^= 0xFF;
    const std::vector<std::vector<uint8_t>> files = {
        std::vector<uint8_t>(packedOther.Data(), packedOther.Data() + packedOther.Position()),
        damaged,
        SmallModelRecord(),
        {}};
    for (size_t i = 0; i < files.size(); i++) {
        ASSERT_TRUE(test_support::WriteFileBytes(fPath, files[i]));
        VaxoInstrument instrument;
        MakeSmallModel(instrument);
        const std::string before = Describe(instrument);
        EXPECT_EQ(instrument.Load(PString(fPath)), -1) << i;
        EXPECT_EQ(Describe(instrument), before) << i;
    }
    VaxoInstrument instrument;
    EXPECT_EQ(instrument.Load(PString(fFolder.At("missing.snth"))), -1);
}

TEST_F(VaxoInstrumentFile, LoadRefusesHostileEntriesQuickly)
{
    for (test_support::HostileEntry entry : test_support::kHostileEntries) {
        const std::string path =
            fFolder.At(std::string(test_support::HostileEntryTag(entry)) + ".snth");
        ASSERT_TRUE(test_support::MakeHostileEntry(path, entry));
        int status = 0;
        EXPECT_TRUE(test_support::FinishesWithin(
            [&] {
                VaxoInstrument instrument;
                status = instrument.Load(PString(path));
            },
            {path}))
            << test_support::HostileEntryName(entry);
        EXPECT_EQ(status, -1) << test_support::HostileEntryName(entry);
    }
}

// A file of about 100 KB whose container holds the largest record there
// may be (PBuffer::kMaxZipLength bytes, nearly all zeros) claiming notes or
// breakpoints by the billion: the load stops at the ceiling and refuses the
// file, and its memory stays within a small multiple of the record's size.
TEST_F(VaxoInstrumentFile, LoadOfTheLargestRecordStaysBoundedInMemory)
{
    for (const bool breakpoints : {false, true}) {
        const char* name = breakpoints ? "breakpoints" : "notes";
        {
            ByteBuilder head = ModelHead(breakpoints ? 1 : 0xFFFFFFFF);
            if (breakpoints)
                NoteHead(head, 0xFFFFFFFF);
            std::vector<uint8_t> record(std::size_t(PBuffer::kMaxZipLength), 0);
            std::copy(head.Bytes().begin(), head.Bytes().end(), record.begin());
            PBuffer raw(record.data(), int(record.size()));
            raw.SetPosition(raw.Size());
            PBuffer packed;
            ASSERT_EQ(raw.Zip(packed), 0);
            EXPECT_LT(packed.Position(), 200 << 10) << name;
            ASSERT_EQ(packed.Save(PString(fPath)), 0);
        }
        VaxoInstrument model;
        MakeSmallModel(model);
        const std::string before = Describe(model);
        test_support::PeakMemory peak;
        EXPECT_EQ(model.Load(PString(fPath)), kStatusFileTooLarge) << name;
        const long long grown = peak.GrowthBytes();
        EXPECT_EQ(Describe(model), before) << name;
        // The record, then the notes or breakpoints up to the ceiling.
        EXPECT_LE(grown, 4LL * PBuffer::kMaxZipLength) << name;
    }
}

// Save writes no file that Load would refuse: a model above a ceiling, or
// one whose record would pass the container's limit, leaves the old file.
TEST_F(VaxoInstrumentFile, SaveRefusesWhatLoadCouldNotReadBack)
{
    VaxoInstrument good;
    MakeSmallModel(good);
    ASSERT_EQ(good.Save(PString(fPath)), 0);
    const std::vector<uint8_t> before = test_support::ReadFileBytes(fPath);

    struct Case {
        const char* name;
        int notes;
        int breakpoints; // in the first note
        int peaks;       // of its first breakpoint, 12 bytes each in the record
    };
    const Case cases[] = {
        {"TooManyNotes", VaxoInstrument::kMaxNotes + 1, 0, 0},
        {"TooManyBreakpoints", 1, VaxoInstrument::kMaxBreakpoints + 1, 0},
        {"RecordTooLarge", 1, 1, PBuffer::kMaxZipLength / 12},
    };
    for (const Case& c : cases) {
        VaxoInstrument model;
        for (int n = 0; n < c.notes; n++)
            AddNote(model, 60);
        auto* first = model.notes.ItemAt(0);
        for (int b = 0; b < c.breakpoints; b++) {
            auto* list = new PeakList;
            if (b == 0) {
                list->peaks.resize(c.peaks);
                list->peaks.SetCount(c.peaks);
            }
            first->breakpoints.AddItem(list);
        }
        EXPECT_EQ(model.Save(PString(fPath)), kStatusFileTooLarge) << c.name;
        EXPECT_EQ(test_support::ReadFileBytes(fPath), before) << c.name;
    }
}

// --- text -------------------------------------------------------------------

TEST(VaxoInstrumentText, MIDINoteNames)
{
    const std::pair<int, const char*> cases[] = {{60, "C4"},  {61, "C#4"}, {0, "C-1"},
                                                 {11, "B-1"}, {69, "A4"},  {127, "G9"}};
    for (const auto& [key, name] : cases)
        EXPECT_STREQ(GetMIDINote(key), name) << key;
}

TEST(VaxoInstrumentText, DumpsAndStatistics)
{
    VaxoInstrument instrument;
    MakeSmallModel(instrument);
    auto* empty = AddNote(instrument, 61);
    empty->flags = 2;
    empty->releaseD = 0.5f;

    int breakpoints = 0, peaks = 0;
    instrument.GetStatisticsForNote(60, breakpoints, peaks);
    EXPECT_EQ(breakpoints, 2);
    EXPECT_EQ(peaks, 4);
    instrument.GetStatisticsForNote(99, breakpoints, peaks);
    EXPECT_EQ(breakpoints, 0);
    EXPECT_EQ(peaks, 0);
    EXPECT_EQ(instrument.NoteForMIDIKey(61), empty);
    EXPECT_EQ(instrument.NoteForMIDIKey(62), nullptr);

    EXPECT_EQ(instrument.DumpStatistics(), "P: 2 notes,  2 breakpoints,  4 partials ");
    const std::string note0 =
        "note[0]: midi=60 (C4)  velo=127  allpeaks=4  duration=0.100 sec | flags=0  "
        "releaseD=0.0000  endD=0.0000  loop_start=0, loop_end=0  breakpoints=2\n      ";
    const std::string note1 =
        "note[1]: midi=61 (C#4)  velo=127  allpeaks=0  duration=0.000 sec | flags=2  "
        "releaseD=0.5000  endD=0.0000  loop_start=0, loop_end=0  breakpoints=0\n      ";
    const std::string head = "VaxoInstrument 'P': 2 notes\n";
    EXPECT_EQ(std::string(instrument.Dump().String()),
              head + note0 + "0.000s: 2 peaks  0.100s: 2 peaks  \n" + note1 + "\n");
    EXPECT_EQ(std::string(instrument.DumpLong().String()),
              head + note0 + "0.000 sec: \n0.100 sec: \n\n" + note1 + "\n");
}

// --- sample names and folders -----------------------------------------------

TEST(VaxoInstrumentSamples, KeyAndVelocityComeFromTheFileName)
{
    struct Case {
        const char* path;
        long key;
        long velocity;
    };
    const Case cases[] = {
        {"/x/Piano/60_127.wav", 60, 127},
        {"/x/Piano/62_100.wav", 62, 100},
        // An underscore in a folder name is not the file's.
        {"/x/My_Piano/60_127.wav", 60, 127},
        {"/x_1/My_Piano_2/64_127.wav", 64, 127},
        // Leading zeros are decimal, not octal.
        {"/x/060_127.wav", 60, 127},
        {"/x/60_0127.wav", 60, 127},
        {"/x/09_127.wav", 9, 127},
        // Without an underscore both numbers come from the name's start.
        {"/x/72.wav", 72, 72},
        {"/x/Piano/soft_127.wav", 0, 127},
        {"60_127.wav", 60, 127},
    };
    for (const Case& c : cases) {
        const SampleName name = ReadSampleName(PString(c.path));
        EXPECT_EQ(name.key, c.key) << c.path;
        EXPECT_EQ(name.velocity, c.velocity) << c.path;
    }
}

namespace
{

// Records every call of the build's analysis and adds one breakpoint that
// names the file's frame count and the divisor.
struct FakeAnalysis {
    std::vector<float> divisors;

    SampleAnalyser Analyser()
    {
        return [this](FileBuffer& file, TList<PeakList*>& breakpoints, float divisor) {
            divisors.push_back(divisor);
            breakpoints.AddItem(MakeList(0.0f, {{float(file.CountFrames()), divisor, 0.0f, 0.0f}}));
        };
    }
};

float EqualTempered(int key)
{
    return float(440.0 * std::pow(2.0, (key - 69) / 12.0));
}

} // namespace

class VaxoInstrumentBuild : public ::testing::Test
{
protected:
    void SetUp() override { VAXO_REQUIRE_SOX(); }

    // A folder below the temporary one, with a sox-made note per name.
    std::string MakeSampleFolder(const std::string& folderName,
                                 std::vector<std::pair<std::string, long>> names)
    {
        const std::string folder = fRoot.At(folderName);
        std::filesystem::create_directories(folder);
        for (const auto& [name, frames] : names) {
            const std::string made =
                test_support::SoxSynth(fRoot, folderName + "/" + name, 8000, frames, "sine 440");
            EXPECT_FALSE(made.empty()) << name;
        }
        return folder;
    }

    TempFolder fRoot{"snthbuild"};
};

TEST_F(VaxoInstrumentBuild, FolderBecomesASortedModelOfFullVelocityNotes)
{
    const std::string folder = MakeSampleFolder(
        "Piano", {{"64_127", 800}, {"60_127", 800}, {"62_100", 800}, {"64_127_b", 400}});
    // A ".wav" that is no audio file is skipped; other suffixes are not listed.
    ASSERT_TRUE(test_support::WriteFileBytes(folder + "/65_127.wav", {'R', 'I', 'F', 'F'}));
    ASSERT_TRUE(test_support::WriteFileBytes(folder + "/66_127.aif", {'F', 'O', 'R', 'M'}));

    FakeAnalysis analysis;
    VaxoInstrument instrument;
    BuildInstrumentFromSamples(instrument, PString(folder), analysis.Analyser());

    EXPECT_EQ(instrument.name, "Piano");
    ASSERT_EQ(instrument.notes.CountItems(), 3);
    EXPECT_EQ(NoteAt(instrument, 0).midi, 60);
    EXPECT_EQ(NoteAt(instrument, 1).midi, 64);
    EXPECT_EQ(NoteAt(instrument, 2).midi, 64);
    for (int i = 0; i < instrument.notes.CountItems(); i++) {
        const auto& note = NoteAt(instrument, i);
        EXPECT_EQ(note.velo, 127);
        ASSERT_EQ(note.breakpoints.CountItems(), 1);
        ASSERT_EQ(ListAt(note, 0).peaks.CountItems(), 1);
        EXPECT_NEAR(ListAt(note, 0).peaks[0].amplitude, EqualTempered(note.midi), 1e-3);
    }
    EXPECT_EQ(analysis.divisors.size(), 3u);

    // The two recordings of key 64 keep the order of the folder listing.
    std::vector<float> listed;
    PFile directory(PString(folder), 0);
    const auto files = directory.GetFiles("*.wav", true);
    for (int i = 0; i < files->CountItems(); i++) {
        const std::string file = files->ItemAt(i) != nullptr ? files->ItemAt(i)->String() : "";
        if (ReadSampleName(PString(file)).key == 64)
            listed.push_back(file.find("_b") != std::string::npos ? 400.0f : 800.0f);
    }
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(ListAt(NoteAt(instrument, 1), 0).peaks[0].frequency, listed[0]);
    EXPECT_EQ(ListAt(NoteAt(instrument, 2), 0).peaks[0].frequency, listed[1]);

    VaxoInstrument saved;
    ASSERT_EQ(saved.Load(PString(folder + "/Piano.snth")), 0);
    EXPECT_TRUE(SameModel(saved, instrument));
}

TEST_F(VaxoInstrumentBuild, UnderscoredFolderAndLeadingZerosStillName)
{
    const std::string folder = MakeSampleFolder("My_Piano", {{"060_127", 800}});
    FakeAnalysis analysis;
    VaxoInstrument instrument;
    // A trailing slash names the same folder.
    BuildInstrumentFromSamples(instrument, PString(folder + "/"), analysis.Analyser());
    EXPECT_EQ(instrument.name, "My_Piano");
    ASSERT_EQ(instrument.notes.CountItems(), 1);
    EXPECT_EQ(NoteAt(instrument, 0).midi, 60);
    EXPECT_TRUE(std::filesystem::exists(folder + "/My_Piano.snth"));
}

TEST_F(VaxoInstrumentBuild, EmptyBuildKeepsTheOldModel)
{
    const std::string folder = MakeSampleFolder("Organ", {{"48_127", 800}});
    FakeAnalysis analysis;
    VaxoInstrument instrument;
    BuildInstrumentFromSamples(instrument, PString(folder), analysis.Analyser());
    ASSERT_EQ(instrument.notes.CountItems(), 1);
    const std::vector<uint8_t> good = test_support::ReadFileBytes(folder + "/Organ.snth");

    // The samples are gone (or unreadable): the build finds nothing and the
    // model saved before stays.
    std::filesystem::remove(folder + "/48_127.wav");
    VaxoInstrument empty;
    BuildInstrumentFromSamples(empty, PString(folder), analysis.Analyser());
    EXPECT_EQ(empty.notes.CountItems(), 0);
    EXPECT_EQ(test_support::ReadFileBytes(folder + "/Organ.snth"), good);

    // A folder that never had samples gets an empty model.
    const std::string bare = fRoot.At("Bare");
    std::filesystem::create_directories(bare);
    BuildInstrumentFromSamples(empty, PString(bare), analysis.Analyser());
    VaxoInstrument saved;
    ASSERT_EQ(saved.Load(PString(bare + "/Bare.snth")), 0);
    EXPECT_EQ(saved.name, "Bare");
    EXPECT_EQ(saved.notes.CountItems(), 0);
}

// The whole build with the real analysis: sox sawtooths at the keys'
// frequencies give notes whose strong peaks sit on harmonic numbers, the
// fundamental loudest, one breakpoint per 100 ms. (sox's sawtooth is not
// band-limited: its aliases lie 34 dB and more below the fundamental.)
TEST_F(VaxoInstrumentBuild, SawtoothNotesAnalyseIntoHarmonicNumbers)
{
    const std::string folder = fRoot.At("Saw");
    std::filesystem::create_directories(folder);
    const std::pair<int, const char*> notes[] = {{69, "sawtooth 440"}, {57, "sawtooth 220"}};
    for (const auto& [key, effects] : notes)
        ASSERT_FALSE(test_support::SoxSynth(fRoot, "Saw/" + std::to_string(key) + "_127", 44100,
                                            22050, effects)
                         .empty());

    VaxoInstrument instrument;
    BuildInstrumentFromSamples(instrument, PString(folder), 50.0f, kSamplingEvery100ms, -60.0f,
                               -60.0f);
    ASSERT_EQ(instrument.notes.CountItems(), 2);
    EXPECT_EQ(NoteAt(instrument, 0).midi, 57);
    EXPECT_EQ(NoteAt(instrument, 1).midi, 69);
    for (int n = 0; n < 2; n++) {
        const auto& note = NoteAt(instrument, n);
        // Positions 0, 4410 ... below 22050 - 3528 samples.
        ASSERT_EQ(note.breakpoints.CountItems(), 5) << n;
        for (int b = 0; b < 5; b++) {
            const PeakList& list = ListAt(note, b);
            EXPECT_NEAR(list.time, 0.1f * float(b), 1e-6f);
            int harmonics = 0;
            float loudest = 0.0f, loudestAt = 0.0f;
            for (const freq_ampl& peak : list.peaks) {
                if (peak.other > -25.0f) {
                    harmonics++;
                    EXPECT_NEAR(peak.frequency, std::round(peak.frequency), 0.02f) << n << " " << b;
                }
                if (peak.amplitude > loudest) {
                    loudest = peak.amplitude;
                    loudestAt = peak.frequency;
                }
            }
            EXPECT_NEAR(loudestAt, 1.0f, 0.02f) << n << " " << b;
            // Harmonics up to 2,000 Hz: 4 of 440 Hz, 9 of 220 Hz.
            EXPECT_EQ(harmonics, n == 0 ? 9 : 4) << n << " " << b;
        }
    }

    VaxoInstrument saved;
    ASSERT_EQ(saved.Load(PString(folder + "/Saw.snth")), 0);
    EXPECT_EQ(saved.name, "Saw");
    EXPECT_TRUE(SameModel(saved, instrument));
}
