// What the three harmonic level modules share, checked on each of them:
// defaults that leave a sound untouched, levels read for each voice's note,
// the module-preset record (round trip, hostile records, the mode), random
// generation and mutation from a seed, reset, and rendering without
// allocation. Each module's own groups and modes have a test file of its
// own.

#include "engine/modules/filters/HarmonicLevelModules.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/filters/EvenOddHarmonicsCC.h"
#include "engine/modules/filters/HarmonicsSetterCC.h"
#include "engine/modules/filters/OctaveFilterCC.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRandom.h"
#include "tests/engine/modules/HarmonicLevelSound.h"
#include "tests/engine/modules/MutateOptions.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RecordBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using ByteVector = std::vector<std::uint8_t>;
using test_support::LevelSound;
using test_support::TableSource;

// Gives a module back through Release() when the pointer goes, also when an ASSERT leaves the test
// early. Tests that hand a module to a LevelSound take the raw pointer out with release() first,
// so this deleter does not run on a module the sound holds.
struct ReleaseModule {
    void operator()(PartialProcessor* module) const
    {
        if (module != nullptr)
            module->Release();
    }
};
using ModulePtr = std::unique_ptr<PartialProcessor, ReleaseModule>;

// What the shared tests need to know about one module. The number of levelNames is also the level
// count expected in the record, and hasMode decides where that count lies, so a new row must match
// the module's parameters and record exactly.
struct ModuleRow {
    std::string name;
    std::function<PartialProcessor*()> create;
    std::uint32_t tag;
    std::vector<std::string> levelNames; // in record and option order
    bool hasMode;
    int fundamentalLevel; // the level harmonic 1 takes in "Change" mode
};

// Harmonic 1 is odd, so in EvenOddHarmonicsCC it takes level 1, "Odd Harmonics"; in the other two
// modules the first level is the one for 1x.
const ModuleRow kModules[] = {
    {"OctaveFilterCC",
     [] { return new OctaveFilterCC(); },
     0x4F466C43u,
     {"Level 1x (Octave)", "Level 3/2x", "Level 5/4x, 7/4x", "Level 9/8x, 11/8x...",
      "All Other Levels"},
     false,
     0},
    {"HarmonicsSetterCC",
     [] { return new HarmonicsSetterCC(); },
     0x48617253u,
     {"Level 1x", "Level 2x", "Level 3x", "Level 4x", "Level 5x", "Level 6x", "Level 7x",
      "Level 8x", "Level 12x", "Level 16x", "Level 24x", "Level 32x", "All Other Levels"},
     true,
     0},
    {"EvenOddHarmonicsCC",
     [] { return new EvenOddHarmonicsCC(); },
     0x45764F64u,
     {"Even Harmonics", "Odd Harmonics", "Other Partials"},
     true,
     1},
};

// GoogleTest appends this to the test name, so the row names must be unique and hold only letters,
// digits and underscores.
std::string RowName(testing::TestParamInfo<ModuleRow> const& info)
{
    return info.param.name;
}

// GoogleTest finds this overload through the namespace of ModuleRow and prints the name in failure
// messages; without it a row would appear as a dump of its bytes.
void PrintTo(ModuleRow const& row, std::ostream* out)
{
    *out << row.name;
}

// Points at the module's own field, so callers can both read and set the mode through it. Null
// means the module has no mode, and the tests use that instead of asking for the row.
std::int32_t* ModeOf(PartialProcessor& module)
{
    if (auto* setter = dynamic_cast<HarmonicsSetterCC*>(&module))
        return &setter->mode;
    if (auto* evenOdd = dynamic_cast<EvenOddHarmonicsCC*>(&module))
        return &evenOdd->mode;
    return nullptr;
}

// Relies on the module's parameters being its levels and nothing else, in the order of levelNames.
// The index must be below Levels().
MIDIParameter& LevelOf(PartialProcessor& module, int index)
{
    return *module.parameters.ItemAt(index);
}

// After writing, Position() is the end of the record, so just that many bytes are copied.
// Comparing two such copies is how the tests decide that a module has not changed.
ByteVector PresetOf(PartialProcessor const& module)
{
    PBuffer buffer;
    module.FlattenPreset(buffer);
    return ByteVector(buffer.Data(), buffer.Data() + buffer.Position());
}

// Reads the bytes as a module preset; `consumed` gets the position after.
int ReadPreset(PartialProcessor& module, ByteVector bytes, int* consumed = nullptr)
{
    // The buffer works on this function's own copy of the bytes, so the caller's record can be
    // used again for the next read or comparison. The position is reported after a refusal too,
    // where the tests expect 0.
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    const int status = module.UnflattenPreset(buffer);
    if (consumed != nullptr)
        *consumed = buffer.Position();
    return status;
}

// Builds the word with the lowest byte first, whatever the machine's byte order: 0D 00 00 00 gives
// 13. An offset too near the end makes at() throw, which fails the test instead of reading past
// the record.
std::uint32_t WordAt(ByteVector const& bytes, std::size_t offset)
{
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; i++)
        word |= static_cast<std::uint32_t>(bytes.at(offset + i)) << (8 * i);
    return word;
}

using test_support::PutWord;

// Restores the process-wide generator when it goes.
class SeededGenerator
{
public:
    // The old state is copied before the body overwrites it. Nothing else may rely on the global
    // generator while an object of this class lives; nested ones restore correctly because they go
    // in reverse order.
    explicit SeededGenerator(std::uint64_t seed) : fSaved(global_rnd_context)
    {
        global_rnd_context.s0 = SplitMix(seed);
        global_rnd_context.s1 = SplitMix(seed + 1);
    }
    ~SeededGenerator() { global_rnd_context = fSaved; }

private:
    // Spreads nearby seeds over the whole state (SplitMix64's finaliser).
    static std::uint64_t SplitMix(std::uint64_t x)
    {
        // The shift and multiply steps map 0 to 0, so the constant is added first to move seed 0
        // away from it. Unsigned overflow wraps by definition, and each step can be undone, so two
        // different seeds never give the same word.
        x += 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }

    rnd_context fSaved;
};

// Value i belongs to levelNames[i]. The tests mostly compare these lists with ==, which asks for
// exactly the same floats and not merely close ones.
std::vector<float> LevelValues(PartialProcessor& module)
{
    std::vector<float> values;
    for (MIDIParameter* level : module.parameters)
        values.push_back(level->Value());
    return values;
}

// Each TEST_P on this fixture runs once for every row of kModules, so a test must ask the row, or
// ModeOf, before it assumes a mode.
class HarmonicLevelModule : public testing::TestWithParam<ModuleRow>
{
protected:
    ModulePtr Create() const { return ModulePtr(GetParam().create()); }

    // A module away from its defaults: drawn levels, "Replace" where there
    // is a mode, and a velocity assignment on the first level.
    ModulePtr Configured() const
    {
        // The seed is fixed, so each call draws the same levels and tests can build the same
        // record again. The generator is restored on return. The mode is set by hand because
        // Generate() does not draw it.
        ModulePtr module = Create();
        SeededGenerator seed(7);
        module->Generate();
        if (std::int32_t* mode = ModeOf(*module))
            *mode = kHarmonicLevelModeReplace;
        // Gives the record an assignment to carry, and the reset test one that has to survive.
        LevelOf(*module, 0).AddMIDIController(kControllerNoteOnVelocity, -1);
        return module;
    }

    int Levels() const { return static_cast<int>(GetParam().levelNames.size()); }
    // The record opens with the tag at byte 0 and the version at byte 4. A mode, where there is
    // one, takes the word at byte 8 and moves the level count from 8 to 12.
    std::size_t CountOffset() const { return GetParam().hasMode ? 12 : 8; }
};

// --- Sound -------------------------------------------------------------------------

TEST_P(HarmonicLevelModule, DefaultsLeaveTheSoundSampleForSample)
{
    // One sound plays without a module and one through it. The amplitude check comes before the
    // comparison because two silent renderings would be equal as well.
    LevelSound plain(nullptr);
    LevelSound through(GetParam().create());
    const std::vector<float> expected = plain.Play(57);
    const std::vector<float> rendered = through.Play(57);
    ASSERT_GT(test_support::AmplitudeAt(expected, test_support::NoteHz(57)), 0.1);
    EXPECT_EQ(rendered, expected);
}

// Harmonic 1 of two voices, notes 32 and 64 at 100 and 200 Hz, through a
// level that follows the note number: note / 64.
TEST_P(HarmonicLevelModule, LevelsAreReadForEachVoicesNote)
{
    PartialProcessor* module = GetParam().create();
    MIDIParameter& level = LevelOf(*module, GetParam().fundamentalLevel);
    // Notes 0 to 127 are spread over 0 to 127/64, so note n sets the level to n/64: 32 gives 0.5
    // and 64 gives 1.0. A level read once for both voices would scale them alike and miss one of
    // the two expected amplitudes.
    level.AddMIDIController(kControllerNoteNumber, -1, [](MIDIControllerInfo& info) {
        info.minimum = 0.0f;
        info.maximum = 127.0f / 64.0f;
    });
    // The source has a single harmonic, so each voice is one sine at its own frequency and its
    // level can be measured separately in the mix.
    LevelSound sound(new TableSource({1.0f}, 100.0, 32), module);
    sound.NoteOn(32);
    sound.NoteOn(64);
    sound.Advance(0.05);
    const std::vector<float> chord = sound.Render(0.5);
    EXPECT_NEAR(test_support::AmplitudeAt(chord, 100.0), 0.5, 2e-3);
    EXPECT_NEAR(test_support::AmplitudeAt(chord, 200.0), 1.0, 2e-3);
}

// --- Record ------------------------------------------------------------------------

TEST_P(HarmonicLevelModule, RecordHoldsModeCountAndLevelsAndRoundTrips)
{
    ModulePtr module = Configured();
    const ByteVector record = PresetOf(*module);
    // The words read below lie within the record only if it reaches past the count, so a shorter
    // one ends the test here.
    ASSERT_GE(record.size(), CountOffset() + 4);
    EXPECT_EQ(WordAt(record, 0), GetParam().tag);
    EXPECT_EQ(WordAt(record, 4), 1u);
    EXPECT_EQ(WordAt(record, CountOffset()), static_cast<std::uint32_t>(Levels()));
    if (GetParam().hasMode) {
        EXPECT_EQ(WordAt(record, 8), 1u);
    }

    ModulePtr copy = Create();
    int consumed = 0;
    ASSERT_EQ(ReadPreset(*copy, record, &consumed), 0);
    // The reader must stop exactly at the record's end, because in a longer stream the next data
    // starts there.
    EXPECT_EQ(consumed, static_cast<int>(record.size()));
    EXPECT_EQ(PresetOf(*copy), record);
    EXPECT_EQ(LevelValues(*copy), LevelValues(*module));
}

TEST_P(HarmonicLevelModule, SoundRecordRoundTripsTheModule)
{
    // The second sound starts without a module, so everything it writes again must have come from
    // the bytes of the first.
    PartialProcessor* module = Configured().release();
    LevelSound first(module);
    PBuffer written;
    ASSERT_EQ(first.manager.Flatten(written), 0);
    const ByteVector bytes(written.Data(), written.Data() + written.Position());

    LevelSound second(nullptr);
    ByteVector copy = bytes;
    PBuffer reading(copy.data(), static_cast<int>(copy.size()));
    ASSERT_EQ(second.manager.Unflatten(reading), 0);
    PBuffer again;
    ASSERT_EQ(second.manager.Flatten(again), 0);
    EXPECT_EQ(ByteVector(again.Data(), again.Data() + again.Position()), bytes);
}

TEST(HarmonicLevelModes, StoredModeAboveZeroIsReplace)
{
    struct Case {
        std::uint32_t stored;
        std::int32_t mode;
    };
    for (ModuleRow const& row : kModules) {
        if (!row.hasMode)
            continue;
        // The mode word counts as 0 or not 0. The values with the top bit set would be negative as
        // signed numbers and must still be read as 1.
        for (Case c : {Case{0, 0}, Case{1, 1}, Case{7, 1}, Case{0x80000000u, 1}, Case{~0u, 1}}) {
            ByteVector record = PresetOf(*ModulePtr(row.create()));
            PutWord(record, 8, c.stored);
            ModulePtr module(row.create());
            std::int32_t* mode = ModeOf(*module);
            // Starts from the opposite of the expected mode, so a read that leaves the field alone
            // is caught in every case.
            ASSERT_NE(mode, nullptr);
            *mode = 1 - c.mode;
            ASSERT_EQ(ReadPreset(*module, record), 0) << row.name << " " << c.stored;
            EXPECT_EQ(*mode, c.mode) << row.name << " " << c.stored;
        }
    }
}

// Every refusal leaves the module's record as it was and the position at
// the record's start.
struct HostileCase {
    std::string name;
    // Works on a fresh copy of a valid record. The count offset is passed in because it depends on
    // whether the module has a mode.
    std::function<void(ByteVector&, std::size_t countOffset)> damage;
};

// The count must match the module's number of levels exactly: OctaveFilterCC has 5, so 4 and 6 are
// refused like 0 and the largest word.
const HostileCase kHostile[] = {
    {"OtherTag", [](ByteVector& r, std::size_t) { r[0] ^= 0x01; }},
    {"VersionZero", [](ByteVector& r, std::size_t) { PutWord(r, 4, 0); }},
    {"VersionTwo", [](ByteVector& r, std::size_t) { PutWord(r, 4, 2); }},
    {"CountZero", [](ByteVector& r, std::size_t at) { PutWord(r, at, 0); }},
    {"CountOneShort", [](ByteVector& r, std::size_t at) { PutWord(r, at, WordAt(r, at) - 1); }},
    {"CountOneOver", [](ByteVector& r, std::size_t at) { PutWord(r, at, WordAt(r, at) + 1); }},
    {"CountHuge", [](ByteVector& r, std::size_t at) { PutWord(r, at, 0xFFFFFFFFu); }},
    // The last level's 'MPar' tag: the levels before it are whole.
    {"LastLevelDamaged",
     [](ByteVector& r, std::size_t) {
         // Searches from the end, starting where four bytes still fit, so the first match is the
         // last level's tag. By then the reader has gone through the earlier levels, and none of
         // them may stay in the module. If no tag were found the record would remain valid and the
         // test would fail on the accepted read.
         for (std::size_t i = r.size() - 4; i > 0; i--) {
             if (r[i] == 0x72 && r[i + 1] == 0x61 && r[i + 2] == 0x50 && r[i + 3] == 0x4D) {
                 r[i] = 0;
                 return;
             }
         }
     }},
    {"LastLevelCutShort", [](ByteVector& r, std::size_t) { r.resize(r.size() - 1); }},
    {"HeaderOnly", [](ByteVector& r, std::size_t) { r.resize(8); }},
    {"Empty", [](ByteVector& r, std::size_t) { r.clear(); }},
};

TEST_P(HarmonicLevelModule, HostileRecordsAreRefusedAndChangeNothing)
{
    const ByteVector valid = PresetOf(*Configured());
    for (HostileCase const& c : kHostile) {
        ByteVector record = valid;
        c.damage(record, CountOffset());
        // The target has default values while the record holds drawn ones, so a level applied
        // before the refusal shows up in the byte comparison.
        ModulePtr module = Create();
        const ByteVector before = PresetOf(*module);
        // Starts at -1 so that the 0 expected below can come only from the read.
        int consumed = -1;
        EXPECT_EQ(ReadPreset(*module, record, &consumed), -1) << c.name;
        EXPECT_EQ(consumed, 0) << c.name;
        EXPECT_EQ(PresetOf(*module), before) << c.name;
    }
}

TEST_P(HarmonicLevelModule, RecordCutAnywhereIsRefusedAndChangesNothing)
{
    const ByteVector valid = PresetOf(*Configured());
    ModulePtr module = Create();
    const ByteVector before = PresetOf(*module);
    // Length 0 is included and the full length is not, since the whole record is valid. One module
    // serves all the cuts, so the checks are ASSERTs: after a first change the later comparisons
    // would mean nothing.
    for (std::size_t length = 0; length < valid.size(); length++) {
        int consumed = -1;
        ASSERT_EQ(ReadPreset(*module, ByteVector(valid.begin(), valid.begin() + length), &consumed),
                  -1)
            << "cut at " << length;
        ASSERT_EQ(consumed, 0) << "cut at " << length;
        ASSERT_EQ(PresetOf(*module), before) << "cut at " << length;
    }
}

// A flipped byte is refused (nothing changed) or read as a record that
// writes and reads back the same.
TEST_P(HarmonicLevelModule, FlippedBytesAreRefusedOrReadWhole)
{
    const ByteVector valid = PresetOf(*Configured());
    for (std::size_t at = 0; at < valid.size(); at++) {
        ByteVector record = valid;
        record[at] ^= 0xA5;
        ModulePtr module = Create();
        const ByteVector before = PresetOf(*module);
        if (ReadPreset(*module, record) != 0) {
            ASSERT_EQ(PresetOf(*module), before) << "flip at " << at;
            continue;
        }
        // An accepted record need not be written back byte for byte. A mode byte of 1 becomes 0xA4
        // when flipped, is read as Replace and is written as 1. The test therefore compares the
        // second writing with the first, not with the flipped record.
        const ByteVector written = PresetOf(*module);
        ModulePtr copy = Create();
        ASSERT_EQ(ReadPreset(*copy, written), 0) << "flip at " << at;
        ASSERT_EQ(PresetOf(*copy), written) << "flip at " << at;
    }
}

// Inside a sound, an automation assignment carries the automation's own
// record: the trial read must take the same bytes as the real one, and a
// refused record must leave the module and the automations alone.
TEST_P(HarmonicLevelModule, RecordWithAnAutomationReadsWholeOrNotAtAll)
{
    PartialProcessor* written = Create().release();
    LevelSound first(written);
    VirtualControllerRoster* roster = first.manager.GetVirtualControllerRoster();
    const std::int32_t id = roster->CreateVirtualController(kVirtualControllerLFO, nullptr);
    ASSERT_GT(id, 0);
    // On the first level: a record cut inside the automation's own record
    // reads as one without it, which only the levels after it give away.
    LevelOf(*written, 0).AddMIDIController(kControllerAutomation, id);
    PBuffer buffer;
    // Written through the sound and not with PresetOf(), as only the sound's record brings the
    // automation along for a different sound to read.
    first.sound->FlattenProcessorPreset(written, buffer);
    const ByteVector record(buffer.Data(), buffer.Data() + buffer.Position());

    PartialProcessor* read = Create().release();
    LevelSound second(read);
    VirtualControllerRoster* secondRoster = second.manager.GetVirtualControllerRoster();
    // Counted before the first read, so an automation created by a refused read and left behind
    // would show in the total after the loop.
    const int automations = secondRoster->CountInstances();
    const ByteVector before = PresetOf(*read);
    for (std::size_t length = 0; length < record.size(); length++) {
        ByteVector cut(record.begin(), record.begin() + length);
        PBuffer in(cut.data(), static_cast<int>(cut.size()));
        ASSERT_EQ(second.sound->UnflattenProcessorPreset(read, in), -1) << "cut at " << length;
        ASSERT_EQ(PresetOf(*read), before) << "cut at " << length;
    }
    EXPECT_EQ(secondRoster->CountInstances(), automations);

    ByteVector whole = record;
    PBuffer in(whole.data(), static_cast<int>(whole.size()));
    ASSERT_EQ(second.sound->UnflattenProcessorPreset(read, in), 0);
    EXPECT_EQ(in.Position(), static_cast<int>(record.size()));
    // Reading the whole record creates its one automation once; a trial read that left its own
    // behind would give two.
    EXPECT_EQ(secondRoster->CountInstances(), automations + 1);
    EXPECT_EQ(PresetOf(*read), record);
}

// --- Generation, mutation, reset ------------------------------------------------------

TEST_P(HarmonicLevelModule, GenerateDrawsEveryLevelOverItsRangeFromTheSeed)
{
    std::vector<float> drawn;
    // The lows start at the top of the range and the highs at the bottom, so the first draw
    // replaces both.
    std::vector<float> low(static_cast<std::size_t>(Levels()), 4.0f);
    std::vector<float> high(static_cast<std::size_t>(Levels()), 0.0f);
    for (std::uint64_t seed = 1; seed <= 200; seed++) {
        ModulePtr module = Create();
        if (std::int32_t* mode = ModeOf(*module))
            *mode = kHarmonicLevelModeReplace;
        {
            // The block ends the seeding before the second module is seeded, so both runs start
            // from the same state and do not continue one another.
            SeededGenerator generator(seed);
            ASSERT_TRUE(module->Generate());
        }
        const std::vector<float> values = LevelValues(*module);
        for (std::size_t i = 0; i < values.size(); i++) {
            ASSERT_GE(values[i], 0.0f);
            ASSERT_LE(values[i], 4.0f);
            low[i] = std::min(low[i], values[i]);
            high[i] = std::max(high[i], values[i]);
        }
        if (std::int32_t* mode = ModeOf(*module)) {
            EXPECT_EQ(*mode, kHarmonicLevelModeReplace) << "the mode is not drawn";
        }

        // This module keeps its default mode while the first was set to Replace, so equal values
        // also show that the draw does not depend on the mode.
        ModulePtr again = Create();
        SeededGenerator generator(seed);
        again->Generate();
        ASSERT_EQ(LevelValues(*again), values) << "seed " << seed;
    }
    for (int i = 0; i < Levels(); i++) {
        // The limits leave 5 % of the range 0 to 4 at each end. With even draws, 200 of them would
        // miss one end about once in 30,000 times, and the fixed seeds make the result the same on
        // every run.
        EXPECT_LT(low[static_cast<std::size_t>(i)], 0.2f) << "level " << i;
        EXPECT_GT(high[static_cast<std::size_t>(i)], 3.8f) << "level " << i;
    }
}

using test_support::OptionList;

TEST_P(HarmonicLevelModule, OneEnabledMutateOptionPerLevelInOrder)
{
    ModulePtr module = Create();
    OptionList options;
    module->GetMutateOptions(options.list);
    ASSERT_EQ(options.list.CountItems(), Levels());
    // Option numbers count from 1 and levels from 0, so option n stands for level n - 1.
    int number = 1;
    for (ProcessorParameterMutateOption const* option : options.list) {
        ASSERT_NE(option, nullptr);
        const std::string name = option->name.String();
        EXPECT_EQ(name, GetParam().levelNames[static_cast<std::size_t>(number - 1)]);
        EXPECT_EQ(name, LevelOf(*module, number - 1).Name().String());
        EXPECT_EQ(option->number, number);
        EXPECT_EQ(option->enabled, 1);
        number++;
    }
}

TEST_P(HarmonicLevelModule, MutateMovesEnabledLevelsWithinTheAmountFromTheSeed)
{
    struct Case {
        float amount;
        float start;
    };
    // The reach is half the amount times the range of 4. At 2.0, amount 0.01 allows 1.98 to 2.02
    // and 0.3 allows 1.4 to 2.6. The last two cases run into the ends of the range: 0.5 allows 0
    // to 2.5, and 3.9 allows 1.9 to 4.
    for (Case c : {Case{0.01f, 2.0f}, Case{0.3f, 2.0f}, Case{1.0f, 0.5f}, Case{1.0f, 3.9f}}) {
        for (std::uint64_t seed = 1; seed <= 50; seed++) {
            ModulePtr module = Create();
            for (MIDIParameter* level : module->parameters)
                level->SetValue(c.start);
            OptionList options;
            module->GetMutateOptions(options.list);
            // The first option off, the second off but named with '|', one
            // the module does not know.
            ASSERT_GE(options.list.CountItems(), 2);
            ProcessorParameterMutateOption& first = *options.list.FirstItem();
            ProcessorParameterMutateOption& second = *options.list.ItemAt(1);
            first.enabled = 0;
            second.enabled = 0;
            second.name = PString("Level|kept");
            auto* unknown = new ProcessorParameterMutateOption;
            // The number is one past the last level, so it must be passed over and not used as an
            // index.
            unknown->number = Levels() + 1;
            options.list.AddItem(unknown);
            {
                SeededGenerator generator(seed);
                module->Mutate(options.list, c.amount);
            }
            const std::vector<float> values = LevelValues(*module);
            EXPECT_EQ(values[0], c.start) << "a disabled option is skipped";
            const float half = 0.5f * c.amount * 4.0f;
            bool moved = false;
            for (std::size_t i = 1; i < values.size(); i++) {
                // The small allowance covers float rounding at the limits.
                EXPECT_GE(values[i], std::max(0.0f, c.start - half) - 1e-6f) << i;
                EXPECT_LE(values[i], std::min(4.0f, c.start + half) + 1e-6f) << i;
                // One moved level is enough, because a single draw may land on or very near the
                // starting value.
                moved = moved || values[i] != c.start;
            }
            EXPECT_TRUE(moved);

            // Takes the same option list, starting values and seed, so any difference would come
            // from state outside these three.
            ModulePtr again = Create();
            for (MIDIParameter* level : again->parameters)
                level->SetValue(c.start);
            SeededGenerator generator(seed);
            again->Mutate(options.list, c.amount);
            ASSERT_EQ(LevelValues(*again), values) << "seed " << seed;
        }
    }
}

TEST_P(HarmonicLevelModule, ResetRestoresLevelsAndModeAndKeepsAssignments)
{
    ModulePtr module = Configured();
    module->Reset();
    for (float value : LevelValues(*module))
        EXPECT_EQ(value, 1.0f);
    if (std::int32_t* mode = ModeOf(*module)) {
        EXPECT_EQ(*mode, kHarmonicLevelModeChange);
    }
    // Reset() puts back values and the mode but leaves the velocity assignment made in
    // Configured().
    EXPECT_EQ(LevelOf(*module, 0).CountMIDIControllers(), 1);
}

// --- Audio thread ------------------------------------------------------------------

TEST_P(HarmonicLevelModule, RenderingAllocatesNothingAfterWarmUp)
{
    PartialProcessor* module = GetParam().create();
    LevelSound sound(module);
    const int notes[] = {40, 52, 57, 64, 69, 76};
    // The warm-up plays all six notes together and lets them end, so what the sound sets up on
    // first use is in place before counting starts.
    for (int note : notes)
        sound.NoteOn(note);
    sound.Advance(0.05);
    for (int note : notes)
        sound.NoteOff(note);
    sound.Advance(0.3);

    test_support::AllocationScope scope;
    for (int round = 0; round < 3; round++) {
        for (int note : notes)
            sound.NoteOn(note);
        // The levels differ from round to round while notes sound. With 13 levels the highest
        // value is 0.3 x 14 = 4.2, slightly above the range, so that case is rendered too.
        for (int i = 0; i < Levels(); i++)
            LevelOf(*module, i).SetValue(0.3f * static_cast<float>(round + i));
        if (std::int32_t* mode = ModeOf(*module))
            *mode = round % 2;
        // A control change packed with the status in the low byte, then controller 1, then value
        // 90. Shifts bind tighter than |, so the word is 0x5A01B0.
        sound.manager.HandleExternalMIDIEvent(0xB0u | 1u << 8 | 90u << 16);
        sound.Advance(0.03);
        for (int note : notes)
            sound.NoteOff(note);
        sound.Advance(0.03);
    }
    EXPECT_EQ(scope.Count(), 0u);
}

// Without this line the TEST_P bodies would have no rows to run on.
INSTANTIATE_TEST_SUITE_P(Modules, HarmonicLevelModule, testing::ValuesIn(kModules), RowName);

// --- Records written by the fuzz seed script -------------------------------------------

ByteVector LoadQueueSeed(char const* name)
{
    PBuffer file;
    const std::string path =
        std::string(VAXO_SOURCE_DIR) + "/fuzz/engine/graph/corpus/ProcessorQueueFuzz/" + name;
    // A failed load is reported with its path but does not end the test; the reads that follow
    // then fail on their own checks.
    EXPECT_EQ(file.Load(path.c_str()), 0) << path;
    return ByteVector(file.Data(), file.Data() + file.Size());
}

// The script writes the records from their layout, apart from this code.
TEST(HarmonicLevelSeeds, ScriptWrittenRecordsReadWithTheirLevelsAndModes)
{
    ByteVector octave = LoadQueueSeed("octave_filter_cc.queu");
    PBuffer octaveInput(octave.data(), static_cast<int>(octave.size()));
    ProcessorQueue octaveQueue;
    ASSERT_EQ(octaveQueue.Unflatten(octaveInput), 0);
    // The queue must use up the whole file, so a record longer than its reader expects is noticed
    // even when the values are right.
    EXPECT_EQ(octaveInput.Position(), static_cast<int>(octave.size()));
    auto* filter = dynamic_cast<OctaveFilterCC*>(octaveQueue.FirstProcessor());
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(LevelValues(*filter), (std::vector<float>{1.0f, 0.5f, 2.0f, 0.0f, 4.0f}));

    ByteVector pair = LoadQueueSeed("harmonic_modifier_even_odd.queu");
    PBuffer pairInput(pair.data(), static_cast<int>(pair.size()));
    ProcessorQueue pairQueue;
    ASSERT_EQ(pairQueue.Unflatten(pairInput), 0);
    EXPECT_EQ(pairInput.Position(), static_cast<int>(pair.size()));
    // Both modules must be there, and in this order, before the items are taken by index.
    ASSERT_EQ(pairQueue.CountProcessors(), 2);
    auto* setter = dynamic_cast<HarmonicsSetterCC*>(pairQueue.processors.ItemAt(0));
    auto* evenOdd = dynamic_cast<EvenOddHarmonicsCC*>(pairQueue.processors.ItemAt(1));
    ASSERT_NE(setter, nullptr);
    ASSERT_NE(evenOdd, nullptr);
    EXPECT_EQ(setter->mode, kHarmonicLevelModeReplace);
    // Index 11 is the twelfth level, "Level 32x", the last before the one for all others. Checking
    // these two shows that the late levels were not shifted.
    EXPECT_EQ(setter->levels[11].Value(), 2.75f);
    EXPECT_EQ(setter->levels[HarmonicsSetterCC::kOthers].Value(), 1.5f);
    EXPECT_EQ(evenOdd->mode, kHarmonicLevelModeReplace) << "a stored 7";
    EXPECT_EQ(evenOdd->muted, 1);
    EXPECT_EQ(LevelValues(*evenOdd), (std::vector<float>{0.0f, 1.0f, 3.5f}));
}

} // namespace
