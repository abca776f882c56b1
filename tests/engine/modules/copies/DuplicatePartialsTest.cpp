// The Duplicate module heard through a sound (the copy's frequency and the
// mix of both sets), the copies a voice keeps, the first slices of a note
// without allocation, its record, and generation and mutation.

#include "engine/modules/copies/DuplicatePartials.h"
#include "tests/engine/modules/DuplicateRingSound.h"
#include "tests/engine/modules/JoinedSinesSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using test_support::CaseName;
using test_support::CopiesInUse;
using test_support::Decibels;
using test_support::DetachedSets;
using test_support::ExpectFirstSlicesAllocateNoMoreThanWithoutTheModule;
using test_support::ExpectGenerateAndMutateRepeat;
using test_support::ExpectMutateOptions;
using test_support::ExpectRecordStartsWith;
using test_support::ExpectRecordsRoundTrip;
using test_support::ExpectRefused;
using test_support::ExpectRenderingAllocatesNothing;
using test_support::FilterSound;
using test_support::MutateOptions;
using test_support::ParameterRecordOffset;
using test_support::PresetBytes;
using test_support::ReadPreset;
using test_support::SeedRandom;
using test_support::SineThrough;
using test_support::WithWord;
using test_support::kSilentDb;

constexpr int kNote = 57; // 220 Hz

// Passed to CopiesInUse as the per-voice counter, so the total can be taken over voices without
// that helper knowing this module's instance type.
int CopiesOf(DuplicatePartials const& module, int voice)
{
    return module.DuplicatePartialsInstanceAt(voice)->copies.Count();
}

struct MixCase {
    std::string name;
    float mix, multiplier, detune;
    double input;  // the input sine's amplitude, as a share of the dry one
    double copy;   // the copy's
    double copyHz; // where the copy sounds
};

class DuplicateMix : public testing::TestWithParam<MixCase>
{
};

TEST_P(DuplicateMix, TheCopySoundsAtTheRatioWithTheMixedAmplitudes)
{
    MixCase const& c = GetParam();
    auto setup = [&c](DuplicatePartials& m) {
        m.mix.SetValue(c.mix);
        m.multiplier.SetFloat(c.multiplier);
        m.detune.SetValue(c.detune);
    };
    // Dividing both wet amplitudes by this one cancels the level of the sound itself, so the
    // expected values are plain shares.
    const double dry = SineThrough<DuplicatePartials>(setup, kNote, {220.0}, true)[0];
    const std::vector<double> wet = SineThrough<DuplicatePartials>(setup, kNote, {220.0, c.copyHz});
    EXPECT_NEAR(wet[0] / dry, c.input, 0.01);
    // An absent copy is judged by its level in decibels, since the 0.01 tolerance would still
    // accept a copy 40 dB below the dry sine.
    if (c.copy == 0.0)
        EXPECT_LT(Decibels(wet[1] / dry), kSilentDb);
    else
        EXPECT_NEAR(wet[1] / dry, c.copy, 0.01);
}

// Detune is a percentage on top of the multiplier: 220 Hz * 1.5 * 1.02 puts the detuned fifth at
// 336.6 Hz. A multiplier below 1 puts the copy under the input, here at about 73.3 Hz.
const MixCase kMixes[] = {
    {"FullMixOctaveUpHalvesBoth", 100.0f, 2.0f, 0.0f, 0.5, 0.5, 440.0},
    {"HalfMixKeepsThreeQuarters", 50.0f, 2.0f, 0.0f, 0.75, 0.375, 440.0},
    {"NoMixLeavesTheInputAlone", 0.0f, 2.0f, 0.0f, 1.0, 0.0, 440.0},
    {"FifthDetunedUpByTwoPercent", 100.0f, 1.5f, 2.0f, 0.5, 0.5, 220.0 * 1.5 * 1.02},
    {"ThirdBelow", 100.0f, DuplicatePartials::kOneThird, 0.0f, 0.5, 0.5, 220.0 / 3.0},
};
INSTANTIATE_TEST_SUITE_P(Settings, DuplicateMix, testing::ValuesIn(kMixes), CaseName<MixCase>);

TEST(DuplicateCopies, OnePerPositionOfTheInputListAndNoneAtNoMix)
{
    for (float mix : {100.0f, 0.0f}) {
        auto* module = new DuplicatePartials();
        module->mix.SetValue(mix);
        FilterSound sound(module);
        ASSERT_TRUE(sound.inserted);
        sound.NoteOn(kNote);
        std::vector<float> out;
        sound.Render(8, out);
        // The sound has a single input set per voice, so one sounding note needs one copy. At a
        // mix of 0 not even an unused copy may be held.
        EXPECT_EQ(CopiesInUse(*module, CopiesOf), mix > 0.0f ? 1 : 0) << mix;
    }
}

// The prepared positions get a copy each, which lives on; a set beyond them
// passes as it is, since a copy made for it would be allocated while
// rendering.
TEST(DuplicateCopies, ListsGetOneCopyPerPreparedPositionThatLivesOn)
{
    constexpr int kPrepared = DuplicateRingCopies::kPreparedPositions;
    DuplicatePartials module;
    module.multiplier.SetFloat(2.0f);
    // The instances have to be set up before InitializeInstance(0), and both must come before the
    // first Render, which works on instance 0.
    module.SetMaximumInstanceCount(4);
    module.InitializeInstance(0);
    // One set more than the prepared positions, so that the last one has to pass without a copy.
    DetachedSets sets(kPrepared + 1, 20);
    // Read before Render, because the module scales the sets that get a copy. Index 4 is the fifth
    // harmonic.
    const float before = sets.owned[0]->GetNextAmplitude(4);
    PartialList* out = sets.Render(module);
    // The list holds all kPrepared + 1 inputs first and then the kPrepared copies, so the copy of
    // input k sits at kPrepared + 1 + k.
    ASSERT_EQ(out->CountItems(), 2 * kPrepared + 1);
    Partials* firstCopy = out->ItemAt(kPrepared + 1);
    for (int k = 0; k < kPrepared; k++) {
        Partials const* copy = out->ItemAt(kPrepared + 1 + k);
        ASSERT_EQ(copy->GetPartialCount(), 20);
        EXPECT_FLOAT_EQ(copy->GetNextFrequency(4), 10.0f) << "harmonic 5, an octave up";
        // The mix is not set in this test, so the halves here and in the next check rest on a
        // fresh module mixing fully.
        EXPECT_FLOAT_EQ(copy->GetNextAmplitude(4), before * 0.5f);
        EXPECT_FLOAT_EQ(out->ItemAt(k)->GetNextAmplitude(4), before * 0.5f);
    }
    // The set without a copy keeps its full amplitude; halving it as well would only make it
    // quieter.
    EXPECT_FLOAT_EQ(out->ItemAt(kPrepared)->GetNextAmplitude(4), before);
    EXPECT_EQ(module.DuplicatePartialsInstanceAt(0)->copies.Skipped(), 1u);
    // A second slice must hand out the same object, not an equal one, hence the comparison of
    // pointers.
    out = sets.Render(module);
    EXPECT_EQ(out->ItemAt(kPrepared + 1), firstCopy) << "the copy lives on";
    EXPECT_EQ(module.DuplicatePartialsInstanceAt(0)->copies.Count(), kPrepared);
    // Initializing the instance again is what ends the life of its copies; the count falls back to
    // 0.
    module.InitializeInstance(0);
    EXPECT_EQ(module.DuplicatePartialsInstanceAt(0)->copies.Count(), 0);
}

TEST(DuplicateCopies, ASilentFirstSliceStillKeepsOneCopyPerPosition)
{
    DuplicatePartials module;
    module.SetMaximumInstanceCount(1);
    module.InitializeInstance(0);
    DetachedSets sets(1, 8);
    // The set is emptied before the first slice. It still takes its position in the list and gets
    // its copy, so the output has two items.
    sets.owned[0]->Reset();
    EXPECT_EQ(sets.Render(module)->CountItems(), 2);
    for (int slice = 0; slice < 3; slice++) {
        // The set gets its partials back before each slice, and the copy made during the silent
        // one must now carry all 8 of them.
        DetachedSets::Fill(*sets.owned[0], 8);
        PartialList* out = sets.Render(module);
        ASSERT_EQ(out->CountItems(), 2);
        EXPECT_EQ(out->ItemAt(1)->GetPartialCount(), 8);
    }
    // Four slices have been rendered by now, and the one copy served them all.
    EXPECT_EQ(module.DuplicatePartialsInstanceAt(0)->copies.Count(), 1);
}

TEST(DuplicateRendering, FirstSlicesOfANoteAllocateNothingOfTheirOwn)
{
    ExpectFirstSlicesAllocateNoMoreThanWithoutTheModule<DuplicatePartials>(
        [](DuplicatePartials&) {});
    ExpectRenderingAllocatesNothing(new DuplicatePartials(), kNote, kNote + 7);
}

// --- Record -------------------------------------------------------------------

void ConfigureDuplicatePartials(DuplicatePartials& m)
{
    m.mix.SetValue(42.5f);
    m.multiplier.SetFloat(DuplicatePartials::kFiveThirds);
    m.detune.SetValue(-1.25f);
    (void)m.mix.AddMIDIController(7, -1);
}

TEST(DuplicateRecord, RoundTripsByteForByteWithItsLayout)
{
    DuplicatePartials configured;
    ConfigureDuplicatePartials(configured);
    ExpectRecordsRoundTrip(configured);
    const std::vector<std::uint8_t> bytes = PresetBytes(configured);
    float multiplier = 0.0f;
    // The header is three 32-bit words, tag, version and 0, then the multiplier as a raw float at
    // byte 12. The first parameter record follows at byte 16.
    std::memcpy(&multiplier, bytes.data() + 12, 4);
    ExpectRecordStartsWith(bytes, {DuplicatePartials::kPresetTag, 2, 0});
    EXPECT_EQ(multiplier, DuplicatePartials::kFiveThirds);
    EXPECT_EQ(ParameterRecordOffset(bytes, 0), 16u);
}

TEST(DuplicateRecord, AVersionOneRecordKeepsDetuneAndAThirdReadsAsTheChoice)
{
    DuplicatePartials written;
    written.mix.SetValue(30.0f);
    std::vector<std::uint8_t> bytes = PresetBytes(written);
    // Cutting where the second parameter record begins leaves the header and the mix, and the next
    // step sets the version word at byte 4 to match.
    bytes.resize(ParameterRecordOffset(bytes, 1)); // without "Detune"
    bytes = WithWord(bytes, 4, 1);
    // 0.333 is not the float nearest to 1/3, so the exact comparison below passes only if reading
    // snaps it to the choice.
    float third = 0.333f;
    std::memcpy(bytes.data() + 12, &third, 4);
    DuplicatePartials read;
    // Set beforehand to a value the record cannot supply, which shows that reading leaves the
    // detune alone.
    read.detune.SetValue(1.5f);
    ASSERT_EQ(ReadPreset(read, bytes), 0);
    EXPECT_EQ(read.multiplier.Value(), DuplicatePartials::kOneThird);
    EXPECT_EQ(std::string(read.multiplier.ChoiceAt(1)->label.String()), "1/3");
    EXPECT_EQ(read.multiplier.ChoiceAt(1)->value, read.multiplier.Value());
    EXPECT_EQ(read.mix.Value(), 30.0f);
    EXPECT_EQ(read.detune.Value(), 1.5f);
}

TEST(DuplicateRecord, DamagedOrHostileRecordsLeaveTheModuleUnchanged)
{
    DuplicatePartials module;
    ConfigureDuplicatePartials(module);
    // Its mix of 12 differs from the 42.5 of the configured module, so a record applied in part
    // before being refused would show.
    DuplicatePartials other;
    other.mix.SetValue(12.0f);
    const std::vector<std::uint8_t> good = PresetBytes(other);
    // Every shorter length is tried, including the one that ends right before the detune: that is
    // accepted as version 1 but not as version 2.
    for (size_t cut = 0; cut < good.size(); cut++)
        ExpectRefused(module, std::vector<std::uint8_t>(good.begin(), good.begin() + long(cut)),
                      "cut at " + std::to_string(cut));
    std::vector<std::uint8_t> tag = good;
    tag[0] ^= 0x01;
    ExpectRefused(module, tag, "another tag");
    // 0 and 3 are the neighbours of the two readable versions, 1 and 2.
    for (std::uint32_t version : {0u, 3u, 0xFFFFFFFFu})
        ExpectRefused(module, WithWord(good, 4, version), "version " + std::to_string(version));
    // 0.2 and 4.5 are ordinary numbers that are refused too, so being finite and positive is not
    // enough.
    for (float multiplier : {NAN, INFINITY, 0.0f, -2.0f, 0.2f, 4.5f, 1e30f}) {
        std::uint32_t word = 0;
        std::memcpy(&word, &multiplier, 4);
        ExpectRefused(module, WithWord(good, 12, word), "multiplier " + std::to_string(multiplier));
    }
    // The header and the mix record stay intact here, so the fault comes to light only after both
    // could have been read.
    const size_t detune = ParameterRecordOffset(good, 1);
    ExpectRefused(module, WithWord(good, detune, 0x4D504152u ^ 0xFFu), "a damaged Detune record");
}

// --- Generation and mutation ----------------------------------------------------

TEST(DuplicateGenerate, DrawsWithinTheDocumentedRangesAndRepeatsFromASeed)
{
    ExpectGenerateAndMutateRepeat<DuplicatePartials>(1.0f, 11);
    // One counter per entry of kDrawnMultipliers. An even draw gives about 50 each over 300 seeds,
    // and the fixed seeds make the counts the same on every run.
    int picked[6] = {};
    for (std::uint64_t seed = 1; seed <= 300; seed++) {
        DuplicatePartials module;
        SeedRandom(seed);
        EXPECT_TRUE(module.Generate());
        EXPECT_TRUE(module.mix.Value() >= 0.0f && module.mix.Value() <= 100.0f);
        EXPECT_TRUE(module.detune.Value() >= -2.0f && module.detune.Value() <= 2.0f);
        const float* at =
            std::find(std::begin(DuplicatePartials::kDrawnMultipliers),
                      std::end(DuplicatePartials::kDrawnMultipliers), module.multiplier.Value());
        // Stops the test before an unknown multiplier, for which the search returns the end, would
        // index past the counters.
        ASSERT_NE(at, std::end(DuplicatePartials::kDrawnMultipliers)) << module.multiplier.Value();
        picked[at - std::begin(DuplicatePartials::kDrawnMultipliers)]++;
    }
    for (int n : picked)
        EXPECT_GT(n, 20) << "every multiplier of the six is drawn";
}

TEST(DuplicateMutate, TheMultiplierChangesOnlyFromHalfAndParametersStayNear)
{
    DuplicatePartials fresh;
    ExpectMutateOptions(fresh, {{"Mix", 1}, {"Multiplier", 1}, {"Detune", 1}});
    int changed = 0;
    for (std::uint64_t seed = 1; seed <= 100; seed++) {
        // The two amounts lie on either side of the threshold, and 0.5 itself already counts as
        // enough.
        for (float amount : {0.49f, 0.5f}) {
            DuplicatePartials module;
            module.multiplier.SetFloat(1.125f);
            module.mix.SetValue(50.0f);
            SeedRandom(seed);
            MutateOptions options;
            module.GetMutateOptions(options.list);
            module.Mutate(options.list, amount);
            if (amount < 0.5f)
                EXPECT_EQ(module.multiplier.Value(), 1.125f);
            else
                changed += module.multiplier.Value() != 1.125f;
            // A parameter moves at most half the amount times its range. At 0.5 the mix stays
            // within 25 of 50, and the detune, whose range is 4 wide, within 1 of 0.
            EXPECT_LE(std::fabs(module.mix.Value() - 50.0f), 0.5f * amount * 100.0f + 1e-3f);
            EXPECT_LE(std::fabs(module.detune.Value()), 0.5f * amount * 4.0f + 1e-5f);
        }
    }
    // All 100 seeds at 0.5 must give a different multiplier, so a redraw that lands on the old
    // value does not pass.
    EXPECT_EQ(changed, 100);
}

TEST(DuplicateSettings, ResetRestoresAFreshModuleAndKeepsAssignments)
{
    DuplicatePartials module;
    ConfigureDuplicatePartials(module);
    module.Reset();
    EXPECT_EQ(module.mix.CountMIDIControllers(), 1);
    // Reset kept the assignment, as just checked; it is removed so that the byte comparison with a
    // fresh module is about the values alone.
    module.mix.ResetMIDIControllers();
    EXPECT_EQ(PresetBytes(module), PresetBytes(DuplicatePartials()));
}

// Three sine sources joined by an adder: each set's copy follows the rule
// of a set alone, so the three together sound as each alone, added.
TEST(DuplicateSets, SoundAsEachSourceAloneAdded)
{
    // The factory makes a new module on each call, so no copies carry over from one rendering to
    // another.
    EXPECT_TRUE(test_support::SoundsAsEachSourceAloneAdded([] {
        auto* module = new DuplicatePartials();
        module->Reset();
        return module;
    }));
}

} // namespace
