// The Ring Modulator heard through a sound: the sidebands of a played sine
// in the rendered spectrum, in harmonics and in Hertz (a record loaded with
// Hertz plays at once); the copies a voice keeps; the first slices of a note
// without allocation; its record, ranges, generation and mutation.

#include "engine/modules/copies/RingModulator.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/copies/DuplicatePartials.h"
#include "tests/engine/modules/DuplicateRingSound.h"
#include "tests/engine/modules/JoinedSinesSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using test_support::CaseName;
using test_support::CopiesInUse;
using test_support::Decibels;
using test_support::DetachedSets;
using test_support::ExpectChangedRecordsRefused;
using test_support::ExpectFirstSlicesAllocateNoMoreThanWithoutTheModule;
using test_support::ExpectGenerateAndMutateRepeat;
using test_support::ExpectMutateOptions;
using test_support::ExpectRecordStartsWith;
using test_support::ExpectRecordsRoundTrip;
using test_support::ExpectRenderingAllocatesNothing;
using test_support::FilterSound;
using test_support::NoteHz;
using test_support::ParameterRecordOffset;
using test_support::PresetBytes;
using test_support::ReadPreset;
using test_support::SeedRandom;
using test_support::SineThrough;

// Dereferences the voice's instance without a check, so ask only for voices that have been
// initialized.
int RingCopiesOf(RingModulator const& module, int voice)
{
    return module.RingModulatorInstanceAt(voice)->copies.Count();
}

struct SidebandCase {
    std::string name;
    std::int32_t mapping;
    float modulator;
    int note;
    // With a modulator above the carrier the difference is negative and is heard at its absolute
    // value: 110 Hz less 300 Hz gives -190, listed as 190.
    double difference; // Hz of the lower sideband (folded above 0)
    double sum;        // Hz of the upper one
};

class RingSidebands : public testing::TestWithParam<SidebandCase>
{
};

TEST_P(RingSidebands, ReplaceTheCarrierByItsSumAndDifferenceAtItsAmplitude)
{
    SidebandCase const& c = GetParam();
    auto setup = [&c](RingModulator& m) {
        m.freq_mapping = c.mapping;
        // Assigning the mapping alone leaves the old range in place. Without this call the maximum
        // would stay at the harmonic 20, and a modulator of 300 Hz would be read as 20.
        m.UpdateMIDIParameterRangesForFreqMapping();
        m.modulator.SetValue(c.modulator);
    };
    const double carrier = NoteHz(c.note);
    // The dry level of the carrier divides all three wet levels, so the checks are on ratios and
    // do not depend on the absolute height of a spectral peak.
    const double dry = SineThrough<RingModulator>(setup, c.note, {carrier}, true)[0];
    const std::vector<double> wet =
        SineThrough<RingModulator>(setup, c.note, {carrier, c.difference, c.sum});
    // Sidebands 50 Hz away leak into the carrier's bins through the window.
    EXPECT_LT(Decibels(wet[0] / dry), -40.0) << "the carrier is gone";
    // Each sideband carries the full amplitude of the carrier, not the half that multiplying two
    // sines would give.
    EXPECT_NEAR(wet[1] / dry, 1.0, 0.01) << "difference at " << c.difference;
    EXPECT_NEAR(wet[2] / dry, 1.0, 0.01) << "sum at " << c.sum;
}

const SidebandCase kSidebands[] = {
    {"HalfAHarmonic", RingModulator::kMappingHarmonics, 0.5f, 57, 110.0, 330.0},
    {"OneAndAHalfHarmonicsFoldTheDifference", RingModulator::kMappingHarmonics, 1.5f, 57, 110.0,
     550.0},
    {"ThreeHundredHertzFoldBelowZero", RingModulator::kMappingHertz, 300.0f, 45, 190.0, 410.0},
    {"FiftyHertz", RingModulator::kMappingHertz, 50.0f, 69, 390.0, 490.0},
};
INSTANTIATE_TEST_SUITE_P(Modulators, RingSidebands, testing::ValuesIn(kSidebands),
                         CaseName<SidebandCase>);

// At zero the sum and the difference both fall on the carrier. A set and its copy rendered
// together would sound at about twice the level, so the ratio of 1 and the count of 0 both show
// that no copy is added.
TEST(RingSound, AModulatorOfZeroPassesTheSoundUnchangedWithoutCopies)
{
    auto setup = [](RingModulator& m) { m.modulator.SetValue(0.0f); };
    const double dry = SineThrough<RingModulator>(setup, 57, {220.0}, true)[0];
    EXPECT_NEAR(SineThrough<RingModulator>(setup, 57, {220.0})[0] / dry, 1.0, 1e-4);
    auto* module = new RingModulator();
    setup(*module);
    FilterSound sound(module);
    ASSERT_TRUE(sound.inserted);
    sound.NoteOn(57);
    std::vector<float> out;
    // The voice has to render before the count means anything: a note that has not been rendered
    // would have no copies whatever the modulator.
    sound.Render(8, out);
    EXPECT_EQ(CopiesInUse(*module, RingCopiesOf), 0);
}

// The range is not updated by hand after loading, so reading the record must do it. If the maximum
// stayed at 20, the sidebands of the 110 Hz note would lie at 90 and 130 Hz instead of 190 and
// 410.
TEST(RingSound, AHertzRecordPlaysItsModulatorRightAfterLoading)
{
    RingModulator written;
    written.freq_mapping = RingModulator::kMappingHertz;
    written.UpdateMIDIParameterRangesForFreqMapping();
    written.modulator.SetValue(300.0f);
    const std::vector<std::uint8_t> record = PresetBytes(written);
    // A failed ASSERT leaves only this lambda, which must therefore return void. The render that
    // called it goes on, and the test is still marked as failed.
    auto load = [&record](RingModulator& m) { ASSERT_EQ(ReadPreset(m, record), 0); };
    const double dry = SineThrough<RingModulator>(load, 45, {110.0}, true)[0];
    const std::vector<double> wet = SineThrough<RingModulator>(load, 45, {190.0, 410.0});
    EXPECT_NEAR(wet[0] / dry, 1.0, 0.01);
    EXPECT_NEAR(wet[1] / dry, 1.0, 0.01);
}

// Frequencies here are in harmonics. The partials start at 1, 2 and 3; a modulator of 0.5 moves
// the incoming set to 0.5, 1.5, 2.5 and the copy to 1.5, 2.5, 3.5.
TEST(RingCopies, HarmonicSetMovesDownAndItsCopyUpAndTheCopyLivesOn)
{
    RingModulator module;
    module.modulator.SetValue(0.5f);
    module.SetMaximumInstanceCount(2);
    module.InitializeInstance(0);
    DetachedSets sets(1, 3);
    PartialList* out = sets.Render(module);
    ASSERT_EQ(out->CountItems(), 2);
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(out->ItemAt(0)->GetNextFrequency(i), 0.5f + float(i));
        EXPECT_FLOAT_EQ(out->ItemAt(1)->GetNextFrequency(i), 1.5f + float(i));
    }
    Partials* copy = out->ItemAt(1);
    // The same pointer after a second render shows that the voice reuses its copy, and the count
    // of 1 below that copies do not pile up from slice to slice.
    EXPECT_EQ(sets.Render(module)->ItemAt(1), copy);
    EXPECT_EQ(module.RingModulatorInstanceAt(0)->copies.Count(), 1);
}

TEST(RingRendering, FirstSlicesOfANoteAllocateNothingOfTheirOwn)
{
    // The sound may allocate at the start of a note by itself, so the first check compares against
    // a run without the module instead of asking for zero.
    ExpectFirstSlicesAllocateNoMoreThanWithoutTheModule<RingModulator>([](RingModulator&) {});
    ExpectRenderingAllocatesNothing(new RingModulator(), 57, 64);
}

// --- Ranges, record, generation and mutation ---------------------------------------

struct RangeCase {
    std::string name;
    std::int32_t mapping;
    float maximum, fine, coarse;
    char const* format;
};

class RingRanges : public testing::TestWithParam<RangeCase>
{
};

TEST_P(RingRanges, FollowTheMappingAndKeepTheSetValue)
{
    RangeCase const& c = GetParam();
    RingModulator module;
    // Set before the mapping changes, and above the harmonic maximum of 20, so the test would
    // notice a range update that clipped the stored value.
    module.modulator.SetValue(300.0f);
    module.freq_mapping = c.mapping;
    module.UpdateMIDIParameterRangesForFreqMapping();
    EXPECT_EQ(module.modulator.Minimum(), 0.0f);
    EXPECT_EQ(module.modulator.Maximum(), c.maximum);
    EXPECT_EQ(module.modulator.FineStep(), c.fine);
    EXPECT_EQ(module.modulator.CoarseStep(), c.coarse);
    EXPECT_STREQ(module.modulator.DisplayFormat().String(), c.format);
    EXPECT_STREQ(module.modulator.Unit().String(), "");
    EXPECT_EQ(module.modulator.Value(), 300.0f);
    // The limit applies on reading, not on storing: Value stays 300 under both mappings, while
    // GetValue gives 300 in Hertz and 20 in harmonics. Switching back to Hertz therefore loses
    // nothing.
    EXPECT_EQ(module.modulator.GetValue(60), std::min(300.0f, c.maximum));
}

const RangeCase kRanges[] = {
    {"Hertz", RingModulator::kMappingHertz, 8000.0f, 0.1f, 1.0f, "%.Af"},
    {"Harmonics", RingModulator::kMappingHarmonics, 20.0f, 0.01f, 0.1f, "%.2f"},
};
INSTANTIATE_TEST_SUITE_P(Mappings, RingRanges, testing::ValuesIn(kRanges), CaseName<RangeCase>);

TEST(RingRecord, RoundTripsByteForByteWithItsLayout)
{
    RingModulator configured;
    configured.freq_mapping = RingModulator::kMappingHertz;
    configured.UpdateMIDIParameterRangesForFreqMapping();
    configured.modulator.SetValue(1234.5f);
    (void)configured.modulator.AddMIDIController(1, -1);
    ExpectRecordsRoundTrip(configured);
    const std::vector<std::uint8_t> bytes = PresetBytes(configured);
    // Three 32-bit words come first: the tag, the word 1 and the mapping, 0 for Hertz. They take
    // 12 bytes, which is why the modulator's parameter record starts at offset 12.
    ExpectRecordStartsWith(bytes, {RingModulator::kPresetTag, 1, 0});
    EXPECT_EQ(ParameterRecordOffset(bytes, 0), 12u);
}

TEST(RingRecord, DamagedOrHostileRecordsLeaveTheModuleUnchanged)
{
    RingModulator module;
    module.modulator.SetValue(3.0f);
    RingModulator other;
    other.freq_mapping = RingModulator::kMappingHertz;
    other.modulator.SetValue(500.0f);
    const std::vector<std::uint8_t> good = PresetBytes(other);
    // Each change names a byte offset and the word written there. Offset 8 is the mapping, where
    // only 0 and 1 are valid, so 2 and -1 are the nearest values outside. Offset 12 is the first
    // word of the parameter record, behind a mapping that is still valid.
    ExpectChangedRecordsRefused(module, good,
                                {{"mapping 2", 8, 2u},
                                 {"mapping -1", 8, 0xFFFFFFFFu},
                                 {"a damaged parameter", 12, 0x12345678u}});
    // The record asks for Hertz. If the mapping were taken over before the parameter had been read
    // successfully, the third change would leave Hertz behind here, or a maximum of 8000.
    EXPECT_EQ(module.freq_mapping, RingModulator::kMappingHarmonics);
    EXPECT_EQ(module.modulator.Maximum(), 20.0f);
}

TEST(RingGenerate, DrawsWithinTheDocumentedRangeAndRepeatsFromASeed)
{
    ExpectGenerateAndMutateRepeat<RingModulator>(0.3f, 5);
    for (std::int32_t mapping : {RingModulator::kMappingHertz, RingModulator::kMappingHarmonics}) {
        for (std::uint64_t seed = 1; seed <= 100; seed++) {
            RingModulator module;
            module.freq_mapping = mapping;
            module.UpdateMIDIParameterRangesForFreqMapping();
            // Seeded after construction and just before the draw, so the seed alone decides the
            // result and a failing one can be repeated.
            SeedRandom(seed);
            EXPECT_TRUE(module.Generate());
            // The same bounds hold for both mappings, so in Hertz too a generated modulator is at
            // most 1.1, far below the maximum of 8000.
            EXPECT_GE(module.modulator.Value(), 0.01f);
            EXPECT_LE(module.modulator.Value(), 1.1f);
        }
    }
    RingModulator fresh;
    ExpectMutateOptions(fresh, {{"Modulator", 1}});
}

TEST(RingSettings, ResetRestoresHarmonicsAndTheDefaultModulator)
{
    RingModulator module;
    module.freq_mapping = RingModulator::kMappingHertz;
    module.UpdateMIDIParameterRangesForFreqMapping();
    module.modulator.SetValue(700.0f);
    module.Reset();
    EXPECT_EQ(module.freq_mapping, RingModulator::kMappingHarmonics);
    // Reset has to restore the range along with the mapping, as the field does not update it by
    // itself.
    EXPECT_EQ(module.modulator.Maximum(), 20.0f);
    EXPECT_EQ(PresetBytes(module), PresetBytes(RingModulator()));
}

// Queue records of Duplicate and Ring Modulator written by a script from
// the published layouts (fuzz/engine/graph/corpus/
// make_jitter_duplicate_ring_seeds.py): read as the layout says; the current
// version's record is written back byte for byte.
std::vector<std::uint8_t> SeedFile(std::string const& name)
{
    const std::string path =
        std::string(VAXO_SOURCE_DIR) + "/fuzz/engine/graph/corpus/ProcessorQueueFuzz/" + name;
    std::ifstream in(path, std::ios::binary);
    // An ASSERT cannot be used in a function that returns a value. A missing file is reported
    // here, and the caller goes on with an empty vector.
    EXPECT_TRUE(in.good()) << path;
    // Stream buffer iterators take every byte as it is; formatted reading would skip those that
    // look like white space.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RingRecord, FuzzSeedsWithDuplicateReadAsTheirLayoutSays)
{
    struct Seed {
        char const* file;
        float multiplier, detune;
        std::int32_t mapping;
        float modulator;
        bool sameBytes;
    };
    // The first seed has mapping 0, Hertz, and must come back identical. The second holds an older
    // Duplicate record, which is written back in the current layout, so its bytes must differ.
    for (Seed const& seed : {Seed{"duplicate_ring.queu", 1.5f, -0.5f, 0, 300.0f, true},
                             Seed{"duplicate_v1_ring_harmonics.queu", DuplicatePartials::kOneThird,
                                  0.0f, 1, 0.5f, false}}) {
        std::vector<std::uint8_t> bytes = SeedFile(seed.file);
        PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
        ProcessorQueue queue;
        ASSERT_EQ(queue.Unflatten(buffer), 0) << seed.file;
        ASSERT_EQ(queue.CountProcessors(), 2);
        // The cast gives null when the queue built another type at this place, so both pointers
        // are asserted before use.
        auto* duplicate = dynamic_cast<DuplicatePartials*>(queue.processors.ItemAt(0));
        auto* ring = dynamic_cast<RingModulator*>(queue.processors.ItemAt(1));
        ASSERT_NE(duplicate, nullptr);
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(duplicate->multiplier.Value(), seed.multiplier) << seed.file;
        EXPECT_EQ(duplicate->mix.Value(), 60.0f);
        EXPECT_EQ(duplicate->mix.CountMIDIControllers(), 1);
        EXPECT_EQ(duplicate->detune.Value(), seed.detune);
        EXPECT_EQ(ring->freq_mapping, seed.mapping);
        EXPECT_EQ(ring->modulator.Value(), seed.modulator);
        // The maximum follows the mapping that was read, with no update call from the test.
        EXPECT_EQ(ring->modulator.Maximum(), seed.mapping == 0 ? 8000.0f : 20.0f);
        PBuffer written;
        queue.Flatten(written);
        // Comparing the equality with the flag checks both directions: an old record that came
        // back unchanged would fail too.
        EXPECT_EQ(std::vector<std::uint8_t>(written.Data(), written.Data() + written.Position()) ==
                      bytes,
                  seed.sameBytes)
            << seed.file;
    }
}

// Three sine sources joined by an adder: each set and its copy are moved as
// a set alone is, so the three together sound as each alone, added.
TEST(RingSets, SoundAsEachSourceAloneAdded)
{
    // The lambda builds a new module on each call, so no copies or voice state pass from one sound
    // to the next.
    EXPECT_TRUE(test_support::SoundsAsEachSourceAloneAdded([] {
        auto* module = new RingModulator();
        module->Reset();
        return module;
    }));
}

} // namespace
