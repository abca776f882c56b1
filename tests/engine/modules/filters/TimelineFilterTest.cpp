// What Filter and Octave Filter share as timeline filters: the timeline
// parameter moving the curve between keyframes while notes sound, each
// voice at its own position; the record with its all-or-nothing reading;
// reset; generation (none) and mutation of the keyframes; rendering without
// allocation. Each test runs for both modules.

#include "engine/modules/filters/Filter.h"
#include "engine/modules/filters/OctaveFilter.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "tests/engine/modules/FilterSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using test_support::FilterSound;
using test_support::SteadySpectrum;

// A keyframe at `position` whose curve over harmonic numbers is the
// constant `level` (for Octave Filter: over its octave, x 1 to 2).
FreqEnvelope FlatKeyframe(float position, float level)
{
    // Both points carry the same level, so the curve is flat between x 0 and 3 whatever its shape.
    // That span covers the fundamental (x 1) and the octave from 1 to 2, which lets the same
    // keyframe serve both modules.
    FreqEnvelope keyframe;
    keyframe.curve.ResetTo(0.0f, level, 1.0f, CurveExponential);
    keyframe.curve.AddPoint(3.0f, level, 1.0f, CurveExponential, false);
    keyframe.freq_mapping = FreqMappingHarmonic;
    keyframe.position = position;
    return keyframe;
}

// Two keyframes: full level at 0 %, `level` at 100 %.
void TwoKeyframes(TimelineFilter& module, float level)
{
    // A fresh module already holds one keyframe at position 0. Replacing the array drops it, so
    // that exactly the two keyframes below define the sweep.
    module.keyframes.envelopes = TArray<FreqEnvelope>();
    module.keyframes.envelopes.AddItem(FlatKeyframe(0.0f, 1.0f));
    module.keyframes.envelopes.AddItem(FlatKeyframe(1.0f, level));
    // The envelopes were edited directly, so the module is told once both keyframes are in place.
    module.KeyframesChanged();
}

// The fixture holds nothing. It exists to carry the module type, which the tests reach as
// TypeParam.
template <typename Module> class TimelineFilters : public testing::Test
{
};

using Modules = testing::Types<Filter, OctaveFilter>;
// Runs every TYPED_TEST below once per type in Modules, so an expectation added here has to hold
// for Filter and for OctaveFilter.
TYPED_TEST_SUITE(TimelineFilters, Modules);

// --- Timeline ----------------------------------------------------------------------

TYPED_TEST(TimelineFilters, AControllerMovesTheCurveBetweenKeyframesWhileANoteSounds)
{
    // One note held while controller 80 (seven bits: 0..127 sweeps 0..100 %)
    // steps;
    // the same steps with the module muted give the unfiltered levels.
    struct Step {
        // Controller value sent before the measurement, 0 to 127.
        int value;
        // Expected linear gain at the fundamental, filtered over unfiltered.
        double gain;
    };
    // The gain falls linearly from 1 to 0.25: value 64 is 64 / 127 = 0.504 of the way, giving 1 -
    // 0.75 * 0.504 = 0.622, about -4.1 dB. Going to 127 and then back to 64 moves the curve in
    // both directions.
    const Step steps[] = {{0, 1.0}, {127, 0.25}, {64, 1.0 - 0.75 * 64.0 / 127.0}};
    // Plays the whole sequence on a new module and sound, so the muted and the filtered run differ
    // in nothing but the muted flag.
    auto levels = [&steps](bool muted) {
        auto* module = new TypeParam();
        TwoKeyframes(*module, 0.25f);
        module->timeline.AddMIDIController(80, -1);
        module->muted = muted ? 1 : 0;
        FilterSound sound(module);
        EXPECT_TRUE(sound.inserted);
        sound.NoteOn(57);
        std::vector<double> out;
        // The note is not struck again between steps, so the second and third levels show the
        // curve moving under a voice that already sounds.
        for (Step const& step : steps) {
            sound.Control(80, step.value);
            // Note 57 lies an octave below 440 Hz, so its fundamental is 220 Hz.
            out.push_back(SteadySpectrum(sound.RenderSteady()).Amplitude(220.0));
        }
        return out;
    };
    // Dividing by the muted run cancels what the rest of the sound does to the level and leaves
    // the module's own gain.
    const std::vector<double> dry = levels(true);
    const std::vector<double> wet = levels(false);
    // The comparison is made in decibels, so the tolerance is relative: 0.05 dB is about 0.6 % of
    // the amplitude at a high or a low gain.
    for (size_t i = 0; i < std::size(steps); i++)
        EXPECT_NEAR(test_support::Decibels(wet[i] / dry[i]), test_support::Decibels(steps[i].gain),
                    0.05)
            << "controller at " << steps[i].value;
}

TYPED_TEST(TimelineFilters, EachVoiceTakesThePositionOfItsOwnNote)
{
    // Note number n puts the voice at n / 127 of the timeline; 40 and 98
    // sound together, their fundamentals far from each other's harmonics.
    auto levels = [](bool muted) {
        auto* module = new TypeParam();
        // With the second keyframe at level 0 the gain is simply 1 minus the position.
        TwoKeyframes(*module, 0.0f);
        module->timeline.AddMIDIController(kControllerNoteNumber, -1);
        module->muted = muted ? 1 : 0;
        FilterSound sound(module, 4);
        EXPECT_TRUE(sound.inserted);
        // The fundamentals are about 82.4 and 2349.3 Hz. The upper one falls between harmonics 28
        // (2307 Hz) and 29 (2390 Hz) of the lower note, some 40 Hz from either, so one spectrum
        // can separate them.
        sound.NoteOn(40);
        sound.NoteOn(98);
        const SteadySpectrum spectrum(sound.RenderSteady());
        return std::vector<double>{spectrum.Amplitude(test_support::NoteHz(40)),
                                   spectrum.Amplitude(test_support::NoteHz(98))};
    };
    const std::vector<double> dry = levels(true);
    const std::vector<double> wet = levels(false);
    // Note 40 expects 1 - 0.315 = 0.685 (-3.3 dB) and note 98 expects 1 - 0.772 = 0.228 (-12.8
    // dB). A position shared by both voices would give equal gains and fail at least one of the
    // two checks.
    EXPECT_NEAR(test_support::Decibels(wet[0] / dry[0]), test_support::Decibels(1.0 - 40.0 / 127.0),
                0.05);
    EXPECT_NEAR(test_support::Decibels(wet[1] / dry[1]), test_support::Decibels(1.0 - 98.0 / 127.0),
                0.05);
}

TYPED_TEST(TimelineFilters, RenderingBetweenLargeRandomisedKeyframesAllocatesNothing)
{
    // Keyframes beyond the 128 points and random values a working curve
    // starts with, blended at 30 %.
    auto* module = new TypeParam();
    module->keyframes.envelopes = TArray<FreqEnvelope>();
    // Each curve gets 300 points, one from ResetTo and 299 added up to x 2.99. The two differ in
    // level, 1 against 0.5.
    for (float position : {0.0f, 1.0f}) {
        FreqEnvelope keyframe;
        keyframe.curve.ResetTo(0.0f, 1.0f, 1.0f, CurveExponential);
        for (int i = 1; i < 300; i++)
            keyframe.curve.AddPoint(0.01f * i, position > 0.5f ? 0.5f : 1.0f, 1.0f,
                                    CurveExponential, false);
        keyframe.curve.SetupRandomValues(2000, 1, 2, 1, 0.1f, 0.0f);
        keyframe.curve.randomized = true;
        keyframe.freq_mapping = FreqMappingHarmonic;
        keyframe.position = position;
        module->keyframes.envelopes.AddItem(keyframe);
    }
    // The timeline value is in percent while keyframe positions run from 0 to 1. 30 % lies
    // strictly between the keyframes, so both curves contribute.
    module->timeline.SetValue(30.0f);
    test_support::ExpectRenderingAllocatesNothing(module, 57, 64);
}

// --- Reset, generation, mutation ------------------------------------------------

TYPED_TEST(TimelineFilters, ResetKeepsOneInitialKeyframeAndTheTimelineValueButNoAssignments)
{
    // Untouched reference, compared byte for byte with the module that was changed and reset.
    TypeParam fresh;
    TypeParam module;
    TwoKeyframes(module, 0.5f);
    module.timeline.SetValue(42.0f);
    module.timeline.AddMIDIController(1, -1);
    module.Reset();
    EXPECT_EQ(module.timeline.CountMIDIControllers(), 0);
    EXPECT_EQ(module.timeline.Value(), 42.0f);
    // The keyframes must still follow this module's own timeline after the reset, since they find
    // their position through this pointer.
    EXPECT_EQ(module.keyframes.position_parameter, &module.timeline);
    // Reset keeps the 42, which would show up in the record. Setting it to 0, the value of a fresh
    // module, leaves the keyframes and assignments as possible differences.
    module.timeline.SetValue(0.0f);
    EXPECT_EQ(test_support::PresetBytes(module), test_support::PresetBytes(fresh));
    // Asserted rather than expected because the next lines index the first keyframe. Its Hertz
    // mapping also tells it apart from the harmonic keyframes set above.
    ASSERT_EQ(module.keyframes.envelopes.CountItems(), 1);
    EXPECT_EQ(module.keyframes.envelopes[0].freq_mapping, FreqMappingHertz);
    EXPECT_EQ(module.keyframes.envelopes[0].position, 0.0f);
}

TYPED_TEST(TimelineFilters, GenerateLeavesTheModuleAsItIs)
{
    TypeParam module;
    TwoKeyframes(module, 0.5f);
    // Comparing whole records covers the keyframes and the timeline together. The false result
    // reports that nothing was generated.
    const std::vector<std::uint8_t> before = test_support::PresetBytes(module);
    EXPECT_FALSE(module.Generate());
    EXPECT_EQ(test_support::PresetBytes(module), before);
}

TYPED_TEST(TimelineFilters, MutateOptionsNameTheKeyframeParts)
{
    // The number after each name is the option's initial enabled state: amplitudes and frequencies
    // start on, curves start off.
    TypeParam module;
    test_support::ExpectMutateOptions(
        module,
        {{"Envelopes Amplitudes", 1}, {"Envelopes Frequencies", 1}, {"Envelopes Curves", 0}});
}

// Levels, inner positions and curvatures of the keyframes after a mutation
// with the given options from seed `seed`.
template <typename Module>
std::vector<std::uint8_t> Mutated(std::vector<ProcessorParameterMutateOption> options, float amount,
                                  std::uint64_t seed)
{
    Module module;
    module.keyframes.envelopes = TArray<FreqEnvelope>();
    FreqEnvelope keyframe;
    // Three points give the curve one inner point, at x 1.5, so there is an inner position for a
    // mutation to move.
    keyframe.curve.ResetTo(1.0f, 0.9f, 0.5f, CurveExponential);
    keyframe.curve.AddPoint(1.5f, 0.95f, 0.5f, CurveExponential, false);
    keyframe.curve.AddPoint(2.0f, 1.0f, 0.5f, CurveExponential, false);
    module.keyframes.envelopes.AddItem(keyframe);
    // The list holds pointers into the by-value `options`, which live until this function returns,
    // so Mutate has to run in here.
    TList<ProcessorParameterMutateOption*> list;
    for (ProcessorParameterMutateOption& option : options)
        list.AddItem(&option);
    // Seeded immediately before Mutate, so the outcome depends on the seed, the options and the
    // amount, not on earlier draws.
    test_support::SeedRandom(seed);
    module.Mutate(list, amount);
    return test_support::PresetBytes(module);
}

TYPED_TEST(TimelineFilters, MutateRepeatsFromASeedAndSkipsDisabledOptionsWithoutABar)
{
    using Options = std::vector<ProcessorParameterMutateOption>;
    const Options all = {{"Envelopes Amplitudes", 1, 1},
                         {"Envelopes Frequencies", 2, 1},
                         {"Envelopes Curves", 3, 0}};
    // Baseline: with no options in the list even the full amount changes nothing.
    const std::vector<std::uint8_t> unchanged = Mutated<TypeParam>({}, 1.0f, 1);
    // Equal seeds must agree and different seeds must differ. The second check rules out a Mutate
    // that repeats merely because it ignores the generator.
    EXPECT_EQ(Mutated<TypeParam>(all, 0.8f, 7), Mutated<TypeParam>(all, 0.8f, 7));
    EXPECT_NE(Mutated<TypeParam>(all, 0.8f, 7), Mutated<TypeParam>(all, 0.8f, 8));
    EXPECT_NE(Mutated<TypeParam>(all, 0.8f, 7), unchanged);

    // A disabled option is skipped, but a name ending in a bar is applied although its enabled
    // flag is 0. An unknown name has no effect even when enabled.
    EXPECT_EQ(Mutated<TypeParam>({{"Envelopes Curves", 3, 0}}, 1.0f, 3), unchanged);
    EXPECT_NE(Mutated<TypeParam>({{"Envelopes Curves|", 3, 0}}, 1.0f, 3), unchanged);
    EXPECT_EQ(Mutated<TypeParam>({{"Unknown", 9, 1}}, 1.0f, 3), unchanged);
    // NaN compares false with everything, so a guard written as amount <= 0 would let it through.
    // It must count as no mutation, like zero and negative amounts.
    for (float amount : {0.0f, -0.5f, NAN})
        EXPECT_EQ(Mutated<TypeParam>(all, amount, 3), unchanged) << amount;
}

TYPED_TEST(TimelineFilters, MutatedLevelsMayRiseAboveOneButNotBelowZero)
{
    bool aboveOne = false;
    // The lower bound must hold for each seed. Rising above 1 depends on the draw, so it is
    // collected over 40 seeds and checked once at the end.
    for (std::uint64_t seed = 1; seed <= 40; seed++) {
        TypeParam module;
        ProcessorParameterMutateOption option{"Envelopes Amplitudes", 1, 1};
        TList<ProcessorParameterMutateOption*> list;
        list.AddItem(&option);
        test_support::SeedRandom(seed);
        module.Mutate(list, 1.0f);
        for (CurvePoint const& point : module.keyframes.envelopes[0].curve.points) {
            EXPECT_GE(point.y, 0.0f);
            aboveOne |= point.y > 1.0f;
        }
    }
    EXPECT_TRUE(aboveOne);
}

// --- Record ----------------------------------------------------------------------

// Two keyframes over harmonics, the timeline at 37.5 % with an assignment.
template <typename Module> void Configure(Module& module)
{
    TwoKeyframes(module, 0.4f);
    // The second keyframe now has three points and a second curve type, so the two differ in size.
    // The first must keep its two points, because the offset of the damaged second keyframe in
    // RefusedRecordsLeaveKeyframesAndTimelineAsTheyWere is computed from them.
    module.keyframes.envelopes[1].curve.AddPoint(7.0f, 0.1f, 2.0f, CurveSinc, false);
    module.timeline.SetValue(37.5f);
    module.timeline.AddMIDIController(11, -1);
}

// Offset of the 'FTVE' record in a module's record.
size_t KeyframeRecordOffset(std::vector<std::uint8_t> const& bytes)
{
    // A local copy gives memcmp an address to read. The tag is compared as raw bytes at every
    // offset, with no assumption about alignment, and the first match is returned.
    const std::uint32_t tag = FreqEnvelopeArray::kRecordTag;
    for (size_t i = 0; i + 4 <= bytes.size(); i++) {
        if (std::memcmp(bytes.data() + i, &tag, 4) == 0)
            return i;
    }
    // ASSERT macros need a void function, so the failure is recorded this way and 0 returned to
    // let the caller go on.
    ADD_FAILURE() << "no keyframe record";
    return 0;
}

TYPED_TEST(TimelineFilters, RecordsRoundTripByteForByte)
{
    TypeParam module;
    Configure(module);
    test_support::ExpectRecordsRoundTrip(module);

    const std::vector<std::uint8_t> bytes = test_support::PresetBytes(module);
    std::uint32_t words[6];
    // Guards the memcpy below. The six words are the 24-byte header, and the first parameter
    // record must follow it directly.
    ASSERT_GE(bytes.size(), sizeof words);
    std::memcpy(words, bytes.data(), sizeof words);
    EXPECT_EQ(words[0], TypeParam::kPresetTag);
    EXPECT_EQ(words[1], 1u);
    EXPECT_EQ(words[3], 0u); // reserved u64
    EXPECT_EQ(words[4], 0u);
    EXPECT_EQ(words[5], 1u); // one parameter
    EXPECT_EQ(test_support::ParameterRecordOffset(bytes, 0), sizeof words);
}

TYPED_TEST(TimelineFilters, AParameterCountOfZeroKeepsTheTimelineParameter)
{
    const std::vector<std::uint8_t> bytes =
        test_support::PresetBytesAfter<TypeParam>(Configure<TypeParam>);
    // The header with count 0, then the keyframes alone.
    std::vector<std::uint8_t> record(bytes.begin(), bytes.begin() + 24);
    // Byte 20 is the sixth header word, the parameter count. The insert below then leaves out the
    // timeline's own record, so that count and content agree.
    record = test_support::WithWord(record, 20, 0);
    record.insert(record.end(), bytes.begin() + long(KeyframeRecordOffset(bytes)), bytes.end());

    TypeParam module;
    // 12 differs from the 37.5 in the original record, so finding it afterwards shows that the
    // timeline was left alone while the two keyframes were read.
    module.timeline.SetValue(12.0f);
    ASSERT_EQ(test_support::ReadPreset(module, record), 0);
    EXPECT_EQ(module.timeline.Value(), 12.0f);
    EXPECT_EQ(module.keyframes.envelopes.CountItems(), 2);
    EXPECT_EQ(module.keyframes.position_parameter, &module.timeline);
}

TYPED_TEST(TimelineFilters, RefusedRecordsLeaveKeyframesAndTimelineAsTheyWere)
{
    const std::vector<std::uint8_t> good =
        test_support::PresetBytesAfter<TypeParam>(Configure<TypeParam>);
    TypeParam module;
    module.timeline.SetValue(5.0f);

    // Offsets below are relative to the keyframe record: its count is at byte 20 and its header
    // ends at 24. The first keyframe takes 20 + 12 + 2 * 16 + 36 = 100 bytes, with 2 * 16 for its
    // two points, so the second starts at 124.
    const size_t keyframes = KeyframeRecordOffset(good);
    test_support::ExpectChangedRecordsRefused(
        module, good,
        {
            {"two parameters", 20, 2},
            {"a huge parameter count", 20, 0xFFFFFFFFu},
            {"a damaged timeline record", 24, 0x12345678},
            // The timeline parameter reads whole before the keyframes fail:
            // it must get its old value and assignments back.
            {"a damaged keyframe record", keyframes, 0x12345678},
            {"a huge keyframe count", keyframes + 20, 0x7FFFFFFF},
            {"no keyframes", keyframes + 20, 0},
            {"a damaged second keyframe", keyframes + 24 + 20 + 12 + 2 * 16 + 36, 0x12345678},
        },
        [keyframes](test_support::WordChange const& change, std::vector<std::uint8_t>& bytes) {
            // The value 0 occurs in one entry of the table. Cutting the bytes there makes an
            // otherwise consistent empty record, so it is the missing keyframes that get it
            // refused.
            if (change.value == 0) // no keyframes: the record ends after the header
                bytes.resize(keyframes + 24);
        });
    // The good record holds 37.5 % and one assignment, so either of them leaking from a refused
    // read would show here.
    EXPECT_EQ(module.timeline.Value(), 5.0f);
    EXPECT_EQ(module.timeline.CountMIDIControllers(), 0);
}

TYPED_TEST(TimelineFilters, ARefusedRecordAdoptsNoAutomationInTheSound)
{
    // The record's timeline follows a Passing Time automation, whose own
    // record travels inside the parameter's; its keyframes are damaged.
    auto* module = new TypeParam();
    FilterSound sound(module);
    ASSERT_TRUE(sound.inserted);
    VirtualControllerRoster* roster = module->GetVirtualControllerRoster();
    ASSERT_NE(roster, nullptr);
    module->timeline.AddTimeController(2.0f, roster);
    ASSERT_EQ(module->timeline.CountMIDIControllers(), 1);
    // The bytes are taken while the automation is assigned. The assignment is then removed, so the
    // module itself starts the read without one.
    std::vector<std::uint8_t> bytes = test_support::PresetBytes(*module);
    module->timeline.ResetMIDIControllers();
    // Counted after the assignment is removed, so that whatever the setup leaves in the roster
    // belongs to the baseline.
    const int automations = roster->CountInstances();

    // The keyframes follow the parameter, so the automation has already been read when this
    // damaged tag is reached. Refusing the record must therefore also take back what was added to
    // the roster.
    bytes = test_support::WithWord(bytes, KeyframeRecordOffset(bytes), 0x12345678);
    test_support::ExpectRefused(*module, bytes, "damaged keyframes");
    EXPECT_EQ(module->timeline.CountMIDIControllers(), 0);
    EXPECT_EQ(roster->CountInstances(), automations);
}

} // namespace
