// Breakpoint morphing: which partials pair, which slots they play in, the
// morph along a timeline, inserting and tidying breakpoints, noise blending
// and the allocation-free render path.

#include "engine/shaping/PartialBreakpointArray.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/partials/NoiseSegment.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{

struct PartialDef {
    float frequency;
    float amplitude;
    float phase; // cycles
};

void Fill(Partials& p, const std::vector<PartialDef>& partials, float position)
{
    p.Reset();
    for (const PartialDef& s : partials)
        p.AddPartial(s.frequency, s.amplitude, s.phase);
    p.keyframe_position = position;
}

Partials* NewSet(const std::vector<PartialDef>& partials, float position)
{
    auto* p = new Partials;
    Fill(*p, partials, position);
    return p;
}

std::vector<PartialDef> Frequencies(const std::vector<float>& frequencies)
{
    std::vector<PartialDef> definitions;
    for (float f : frequencies)
        definitions.push_back({f, 1.0f, 0.0f});
    return definitions;
}

// An owner as the modules are: its own set first, the array's after it.
// The own set is declared first so that it outlives the array.
struct Timeline {
    Partials own;
    PartialBreakpointArray array;

    explicit Timeline(const std::vector<std::pair<float, std::vector<PartialDef>>>& breakpoints)
    {
        for (size_t k = 0; k < breakpoints.size(); k++) {
            if (k == 0) {
                Fill(own, breakpoints[k].second, breakpoints[k].first);
                array.breakpoints.AddItem(&own);
            } else {
                array.breakpoints.AddItem(NewSet(breakpoints[k].second, breakpoints[k].first));
            }
        }
        array.RenderInterpolationData(-1);
    }
    Partials& At(int k) { return *array.breakpoints.ItemAt(k); }
};

// One slot's data decoded from the block layout: per eight slots 32 floats
// (amplitudes, amplitude deltas, frequencies, frequency deltas) and 16 phase
// floats (phases, phase deltas).
FADFDA Slot(const Partials& p, int s)
{
    const float* v = p.morph_values.Data() + (s / 8) * 32;
    const float* ph = p.morph_phases.Data() + (s / 8) * 16;
    const int l = s % 8;
    return {v[16 + l], v[l], v[24 + l], v[8 + l], ph[l], ph[8 + l]};
}

void ExpectSlots(const Partials& p, const std::vector<FADFDA>& expected, const std::string& what)
{
    ASSERT_EQ(p.morph_slot_count, static_cast<int>(expected.size())) << what;
    ASSERT_GE(p.morph_values.CountItems(), (p.morph_slot_count + 7) / 8 * 32) << what;
    for (size_t s = 0; s < expected.size(); s++) {
        const FADFDA got = Slot(p, static_cast<int>(s));
        const FADFDA& want = expected[s];
        EXPECT_FLOAT_EQ(got.frequency, want.frequency) << what << " slot " << s;
        EXPECT_FLOAT_EQ(got.amplitude, want.amplitude) << what << " slot " << s;
        EXPECT_FLOAT_EQ(got.delta_frequency, want.delta_frequency) << what << " slot " << s;
        EXPECT_FLOAT_EQ(got.delta_amplitude, want.delta_amplitude) << what << " slot " << s;
        EXPECT_FLOAT_EQ(got.phase, want.phase) << what << " slot " << s;
        EXPECT_FLOAT_EQ(got.delta_phase, want.delta_phase) << what << " slot " << s;
    }
}

// --- Matching ---------------------------------------------------------------

struct BreakpointMatchCase {
    const char* name;
    std::vector<float> a;
    std::vector<float> b;
    float distance;
    std::vector<std::pair<int, int>> pairs; // in the order found
    std::vector<int> ending;
    std::vector<int> beginning;
};

class Matching : public ::testing::TestWithParam<BreakpointMatchCase>
{
};

TEST_P(Matching, PairsEndsAndBeginnings)
{
    const BreakpointMatchCase& c = GetParam();
    Partials a;
    Partials b;
    Fill(a, Frequencies(c.a), 0.0f);
    Fill(b, Frequencies(c.b), 1.0f);
    PartialBreakpointArray array;
    array.max_partial_distance = c.distance;
    TArray<IndexPair> pairs;
    TArray<int32_t> ending;
    TArray<int32_t> beginning;
    array.MatchPartialFrequencies(&a, &b, pairs, ending, beginning);

    std::vector<std::pair<int, int>> gotPairs;
    for (const IndexPair& p : pairs)
        gotPairs.emplace_back(p.first, p.second);
    EXPECT_EQ(gotPairs, c.pairs);
    EXPECT_EQ(std::vector<int>(ending.begin(), ending.end()), c.ending);
    EXPECT_EQ(std::vector<int>(beginning.begin(), beginning.end()), c.beginning);
}

// Distances are f / g - 1 for f > g: 104 / 100 - 1 = 0.04, 106 / 100 - 1 =
// 0.06, 102 / 100 - 1 = 0.02, 103 / 102 - 1 = 0.0098, 104 / 102 - 1 = 0.0196,
// 106 / 104 - 1 = 0.0192.
const BreakpointMatchCase kMatchCases[] = {
    {"IdenticalHarmonics",
     {1, 2, 3, 4},
     {1, 2, 3, 4},
     0.05f,
     {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
     {},
     {}},
    {"WithinDistancePairs", {100}, {104}, 0.05f, {{0, 0}}, {}, {}},
    {"BeyondDistanceFades", {100}, {106}, 0.05f, {}, {0}, {0}},
    {"CompetitorFadesOut", {100, 103}, {102}, 0.05f, {{1, 0}}, {0}, {}},
    {"ExactBeforeNearer", {100.5f, 101}, {101}, 0.05f, {{1, 0}}, {0}, {}},
    {"ExactInAnyOrder", {100, 200}, {200, 100}, 0.05f, {{0, 1}, {1, 0}}, {}, {}},
    {"OnlyMutualNearest", {100, 104}, {102, 106}, 0.05f, {{1, 1}}, {0}, {0}},
    {"EqualDistanceLowestIndex", {100}, {200, 50}, 1.5f, {{0, 0}}, {}, {1}},
    {"ZeroDistanceExactOnly", {100, 200}, {100, 201}, 0.0f, {{0, 0}}, {1}, {1}},
    {"NegativeDistanceExactOnly", {100, 200}, {100, 201}, -1.0f, {{0, 0}}, {1}, {1}},
    {"DuplicatePairsOnce", {100, 100}, {100}, 0.05f, {{0, 0}}, {1}, {}},
    {"DuplicatesPairInOrder", {100, 100}, {100, 100}, 0.05f, {{0, 0}, {1, 1}}, {}, {}},
    {"SilentZeroOnlyExact", {0, 100}, {0, 101}, 0.05f, {{0, 0}, {1, 1}}, {}, {}},
    {"ZeroNeverNear", {0}, {0.001f}, 0.05f, {}, {0}, {0}},
    {"EmptySets", {}, {100}, 0.05f, {}, {}, {0}},
};

INSTANTIATE_TEST_SUITE_P(PartialBreakpointArray, Matching, ::testing::ValuesIn(kMatchCases),
                         [](const ::testing::TestParamInfo<BreakpointMatchCase>& caseInfo) {
                             return caseInfo.param.name;
                         });

// --- Slots ------------------------------------------------------------------

TEST(PartialBreakpointArray, SingleBreakpointPlaysItsOwnPartials)
{
    Timeline timeline({{0.3f, {{100, 0.5f, 0.25f}, {200, 0.25f, 0.5f}}}});
    ExpectSlots(timeline.At(0), {{100, 0.5f, 0, 0, 4096, 0}, {200, 0.25f, 0, 0, 8192, 0}},
                "single");
    EXPECT_EQ(timeline.array.GetBiggestInterpolatedSlotCount(), 2);

    Partials voice;
    voice.SetupAndClear(&timeline.own, 2);
    for (float x : {-1.0f, 0.0f, 0.3f, 0.7f, 5.0f}) {
        timeline.array.InterpolateIntoNext(x, voice, true);
        ASSERT_EQ(voice.count, 2) << x;
        EXPECT_FLOAT_EQ(voice.GetNextFrequency(0), 100) << x;
        EXPECT_FLOAT_EQ(voice.GetNextAmplitude(0), 0.5f) << x;
        EXPECT_FLOAT_EQ(voice.GetPhaseInternal(1), 8192) << x;
        EXPECT_TRUE(voice.phases_in_table_units);
    }
}

TEST(PartialBreakpointArray, IdenticalSetsGlideWithoutFades)
{
    Timeline timeline({{0, Frequencies({1, 2, 3})}, {1, Frequencies({1, 2, 3})}});
    ExpectSlots(timeline.At(0), {{1, 1, 0, 0, 0, 0}, {2, 1, 0, 0, 0, 0}, {3, 1, 0, 0, 0, 0}},
                "identical");
    EXPECT_EQ(timeline.At(0).morph_list_count_1, 0);
    EXPECT_EQ(timeline.At(0).morph_list_count_2, 0);
}

struct SlotCase {
    const char* name;
    std::vector<std::vector<float>> breakpoints; // frequencies, amplitude 1
    std::vector<std::vector<FADFDA>> slots;      // per pair
    int biggest;
};

class Slots : public ::testing::TestWithParam<SlotCase>
{
};

TEST_P(Slots, EveryPairUsesTheExpectedSlots)
{
    const SlotCase& c = GetParam();
    std::vector<std::pair<float, std::vector<PartialDef>>> breakpoints;
    for (size_t k = 0; k < c.breakpoints.size(); k++)
        breakpoints.emplace_back(static_cast<float>(k) /
                                     static_cast<float>(c.breakpoints.size() - 1),
                                 Frequencies(c.breakpoints[k]));
    Timeline timeline(breakpoints);
    for (size_t k = 0; k < c.slots.size(); k++)
        ExpectSlots(timeline.At(static_cast<int>(k)), c.slots[k], "pair " + std::to_string(k));
    EXPECT_EQ(timeline.array.GetBiggestInterpolatedSlotCount(), c.biggest);
}

const SlotCase kSlotCases[] = {
    // 106 is too far from 100: the old partial fades out and the new one
    // fades in, each in a slot of its own.
    {"FadesNeverShareASlot", {{100}, {106}}, {{{100, 1, 0, -1, 0, 0}, {106, 0, 0, 1, 0, 0}}}, 2},
    // A partial that exists only in the middle breakpoint fades in and out
    // in the same slot.
    {"MiddleOnlyPartialKeepsItsSlot",
     {{100}, {100, 300}, {100}},
     {{{100, 1, 0, 0, 0, 0}, {300, 0, 0, 1, 0, 0}}, {{100, 1, 0, 0, 0, 0}, {300, 1, 0, -1, 0, 0}}},
     2},
    // 200 ends in the first pair; its slot is empty at the middle
    // breakpoint, and 500, beginning in the second pair, takes it.
    {"FreedSlotTakenInTheNextPair",
     {{100, 200, 300}, {100, 300}, {100, 300, 500}},
     {{{100, 1, 0, 0, 0, 0}, {200, 1, 0, -1, 0, 0}, {300, 1, 0, 0, 0, 0}},
      {{100, 1, 0, 0, 0, 0}, {500, 0, 0, 1, 0, 0}, {300, 1, 0, 0, 0, 0}}},
     3},
    // Everything ends and begins: the pair needs more slots than either
    // breakpoint has partials.
    {"BiggestCoversFadingPairs",
     {{100, 200}, {300, 400}},
     {{{100, 1, 0, -1, 0, 0}, {200, 1, 0, -1, 0, 0}, {300, 0, 0, 1, 0, 0}, {400, 0, 0, 1, 0, 0}}},
     4},
};

INSTANTIATE_TEST_SUITE_P(PartialBreakpointArray, Slots, ::testing::ValuesIn(kSlotCases),
                         [](const ::testing::TestParamInfo<SlotCase>& caseInfo) {
                             return caseInfo.param.name;
                         });

TEST(PartialBreakpointArray, MorphCountsSayWhatBeginsAndEnds)
{
    Timeline timeline({{0, Frequencies({100, 200})}, {1, Frequencies({100, 300, 400})}});
    EXPECT_EQ(timeline.At(0).morph_list_count_1, 2); // 300 and 400 begin
    EXPECT_EQ(timeline.At(0).morph_list_count_2, 1); // 200 ends
}

// Plain sets beyond the range of 16-bit indices: 40000 partials end and
// 40000 others begin, so slots and indices run to 79999 and 39999.
TEST(PartialBreakpointArray, SlotListsHoldLargeSets)
{
    constexpr int kCount = 40000;
    std::vector<PartialDef> low;
    std::vector<PartialDef> high;
    for (int i = 0; i < kCount; i++) {
        low.push_back({1.0f + static_cast<float>(i), 0.5f, 0.0f});
        high.push_back({100000.0f + 2.0f * static_cast<float>(i), 0.25f, 0.0f});
    }
    Timeline timeline({{0, low}, {1, high}});
    EXPECT_EQ(timeline.array.GetBiggestInterpolatedSlotCount(), 2 * kCount);
    const Partials& first = timeline.At(0);
    ASSERT_EQ(first.morph_slot_count, 2 * kCount);
    EXPECT_FLOAT_EQ(Slot(first, kCount - 1).frequency, static_cast<float>(kCount));
    EXPECT_FLOAT_EQ(Slot(first, 2 * kCount - 1).frequency, 100000.0f + 2.0f * (kCount - 1));
    EXPECT_FLOAT_EQ(Slot(first, 2 * kCount - 1).delta_amplitude, 0.25f);
    EXPECT_EQ(first.morph_list_count_1, kCount);
    EXPECT_EQ(first.morph_list_count_2, kCount);
}

TEST(PartialBreakpointArray, NoiseSetsAboveTheShortRangePairWithThemselves)
{
    auto makeNoise = [](Partials& p, float position) {
        p.Reset();
        p.noise_set = 1;
        // 20000 + 20000 partials, cut at the noise limit.
        for (float low : {10.0f, 2000.0f}) {
            auto* segment = new NoiseSegment;
            segment->Init(2, low, low + 1000.0f, 0.1f);
            segment->partial_count = 20000;
            p.AddNoiseSegment(segment, false);
        }
        p.keyframe_position = position;
    };
    Timeline timeline({{0, {}}, {1, {}}});
    makeNoise(timeline.At(0), 0.0f);
    makeNoise(timeline.At(1), 1.0f);
    timeline.array.RenderInterpolationData(-1);
    // Same segments, same seed: the same partials, every one continuing.
    ASSERT_EQ(timeline.At(0).count, Partials::kMaxNoisePartials);
    EXPECT_EQ(timeline.array.GetBiggestInterpolatedSlotCount(), Partials::kMaxNoisePartials);
    EXPECT_EQ(timeline.At(0).morph_list_count_1, 0);
    EXPECT_EQ(timeline.At(0).morph_list_count_2, 0);
    const FADFDA last = Slot(timeline.At(0), Partials::kMaxNoisePartials - 1);
    EXPECT_EQ(last.delta_frequency, 0.0f);
    EXPECT_EQ(last.frequency, timeline.At(1).GetFrequency(Partials::kMaxNoisePartials - 1));
}

// A noise set whose segments changed since its partials were rendered: the
// slots must describe the partials it has after regeneration, not before.
TEST(PartialBreakpointArray, StaleNoisePartialsAreRegeneratedFirst)
{
    Timeline timeline({{0, {}}, {1, Frequencies({1000})}});
    Partials& noise = timeline.At(0);
    noise.noise_set = 1;
    auto* segment = new NoiseSegment;
    segment->Init(2, 10.0f, 20.0f, 0.5f);
    segment->partial_count = 30;
    noise.AddNoiseSegment(segment, false);
    noise.RenderNoiseSegmentsToPartials();
    ASSERT_EQ(noise.count, 30);
    segment->partial_count = 4; // edited, not rendered

    timeline.array.RenderInterpolationData(-1);
    EXPECT_EQ(noise.count, 4);
    EXPECT_EQ(noise.morph_slot_count, 5); // four fade out, 1000 fades in
    EXPECT_EQ(timeline.array.GetBiggestInterpolatedSlotCount(), 5);
    EXPECT_FLOAT_EQ(Slot(noise, 4).frequency, 1000.0f);
    for (int s = 0; s < 4; s++)
        EXPECT_EQ(Slot(noise, s).delta_amplitude, -Slot(noise, s).amplitude) << s;
}

// --- The morph along a timeline ------------------------------------------------

// Three breakpoints at 0, 0.5 and 1:
//   b0: 100 Hz a 1.0 phase 0,    200 Hz a 0.5 phase 0.25
//   b1: 104 Hz a 0.5 phase 0.5                (100 -> 104 pairs; 200 ends)
//   b2: 104 Hz a 1.0 phase 0,    300 Hz a 0.8  (104 stays; 300 begins)
// Slots: 0 carries 100 -> 104 -> 104; 1 carries 200 fading out, then (freed
// and trimmed at b1) 300 fading in.
struct MorphSample {
    float position;
    float f0, a0, p0; // slot 0: frequency, amplitude, phase (table units)
    float f1, a1, p1; // slot 1
};

const MorphSample kMorphSamples[] = {
    {-0.5f, 100, 1.0f, 0, 200, 0.5f, 4096},      // before the first: b0
    {0.0f, 100, 1.0f, 0, 200, 0.5f, 4096},       // at b0
    {0.25f, 102, 0.75f, 4096, 200, 0.25f, 4096}, // pair 0, t = 0.5
    {0.5f, 104, 0.5f, 8192, 200, 0.0f, 4096},    // pair 0, t = 1
    {0.75f, 104, 0.75f, 4096, 300, 0.4f, 0},     // pair 1, t = 0.5
    {0.875f, 104, 0.875f, 2048, 300, 0.6f, 0},   // pair 1, t = 0.75
    {1.0f, 104, 1.0f, 0, 300, 0.8f, 0},          // at the last
    {3.0f, 104, 1.0f, 0, 300, 0.8f, 0},          // after the last
};

Timeline MakeThreeBreakpoints()
{
    return Timeline({{0.0f, {{100, 1.0f, 0.0f}, {200, 0.5f, 0.25f}}},
                     {0.5f, {{104, 0.5f, 0.5f}}},
                     {1.0f, {{104, 1.0f, 0.0f}, {300, 0.8f, 0.0f}}}});
}

TEST(PartialBreakpointArray, MorphFollowsTheTimeline)
{
    Timeline timeline = MakeThreeBreakpoints();
    ASSERT_EQ(timeline.array.GetBiggestInterpolatedSlotCount(), 2);
    Partials voice;
    voice.SetupAndClear(&timeline.own, 2);
    for (const MorphSample& s : kMorphSamples) {
        timeline.array.InterpolateIntoNext(s.position, voice, true);
        ASSERT_EQ(voice.count, 2) << s.position;
        EXPECT_NEAR(voice.GetNextFrequency(0), s.f0, 1e-4) << s.position;
        EXPECT_NEAR(voice.GetNextAmplitude(0), s.a0, 1e-6) << s.position;
        EXPECT_NEAR(voice.GetPhaseInternal(0), s.p0, 1e-3) << s.position;
        EXPECT_NEAR(voice.GetNextFrequency(1), s.f1, 1e-4) << s.position;
        EXPECT_NEAR(voice.GetNextAmplitude(1), s.a1, 1e-6) << s.position;
        EXPECT_NEAR(voice.GetPhaseInternal(1), s.p1, 1e-3) << s.position;
    }
}

TEST(PartialBreakpointArray, WithoutPhaseOnlyTheNextStateChanges)
{
    Timeline timeline = MakeThreeBreakpoints();
    Partials voice;
    voice.SetupAndClear(&timeline.own, 2);
    for (int i = 0; i < 2; i++) {
        voice.SetPhaseInternal(i, 123.0f);
        voice.SetAmplitude(i, 0.125f);
        voice.SetFrequency(i, 7.0f);
    }
    timeline.array.InterpolateIntoNext(0.25f, voice, false);
    EXPECT_FLOAT_EQ(voice.GetNextFrequency(0), 102.0f);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(voice.GetPhaseInternal(i), 123.0f);
        EXPECT_EQ(voice.GetAmplitude(i), 0.125f);
        EXPECT_EQ(voice.GetFrequency(i), 7.0f);
    }
}

TEST(PartialBreakpointArray, PositionsOffTheTimelineStayOnIt)
{
    Timeline timeline = MakeThreeBreakpoints();
    Partials voice;
    voice.SetupAndClear(&timeline.own, 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float x : {nan, -inf}) {
        timeline.array.InterpolateIntoNext(x, voice, true);
        EXPECT_FLOAT_EQ(voice.GetNextFrequency(0), 100.0f) << x;
        EXPECT_FLOAT_EQ(voice.GetNextAmplitude(1), 0.5f) << x;
    }
    timeline.array.InterpolateIntoNext(inf, voice, true);
    EXPECT_FLOAT_EQ(voice.GetNextAmplitude(1), 0.8f);

    // Breakpoint positions that cannot be ordered give a pair end, never a
    // value outside the data.
    timeline.At(1).keyframe_position = nan;
    timeline.array.InterpolateIntoNext(0.75f, voice, true);
    EXPECT_TRUE(std::isfinite(voice.GetNextFrequency(0)));
    EXPECT_TRUE(std::isfinite(voice.GetNextAmplitude(1)));
}

TEST(PartialBreakpointArray, MorphIndexCopiesCountsOncePerSegment)
{
    Timeline timeline({{0, Frequencies({100, 200})},
                       {0.5f, Frequencies({100})},
                       {1, Frequencies({100, 300, 400})}});
    Partials voice;
    voice.SetupAndClear(&timeline.own, timeline.array.GetBiggestInterpolatedSlotCount());
    ASSERT_EQ(voice.morph_index, -1);

    timeline.array.InterpolateIntoNext(0.25f, voice, true);
    EXPECT_EQ(voice.morph_index, 0);
    EXPECT_EQ(voice.morph_list_count_1, 0);
    EXPECT_EQ(voice.morph_list_count_2, 1); // 200 ends
    voice.morph_list_count_2 = 0;           // the renderer consumed them
    timeline.array.InterpolateIntoNext(0.3f, voice, false);
    EXPECT_EQ(voice.morph_list_count_2, 0); // same segment: untouched

    timeline.array.InterpolateIntoNext(0.75f, voice, false);
    EXPECT_EQ(voice.morph_index, 1);
    EXPECT_EQ(voice.morph_list_count_1, 2); // 300 and 400 begin
    EXPECT_EQ(voice.morph_list_count_2, 0);

    timeline.array.InterpolateIntoNext(-1.0f, voice, false);
    EXPECT_EQ(voice.morph_index, 0);
    EXPECT_EQ(voice.morph_list_count_1, 1);
    EXPECT_EQ(voice.morph_list_count_2, 1);
}

TEST(PartialBreakpointArray, PositionComesFromTheParameterInPercent)
{
    Timeline timeline = MakeThreeBreakpoints();
    Partials voice;
    voice.SetupAndClear(&timeline.own, 2);
    timeline.array.InterpolateIntoNext(uint64_t{0}, voice, static_cast<signed char>(60));
    EXPECT_EQ(voice.GetNextFrequency(0), 0.0f); // no parameter: nothing happens

    MIDIParameter parameter("Position", "%.1f", "%", 0, 100, 1, 10, 0, nullptr, "");
    timeline.array.position_parameter = &parameter;
    parameter.SetValue(25.0f);
    timeline.array.InterpolateIntoNextWithPhase(uint64_t{1000}, voice,
                                                static_cast<signed char>(-1));
    EXPECT_FLOAT_EQ(voice.GetNextFrequency(0), 102.0f);
    EXPECT_FLOAT_EQ(voice.GetPhaseInternal(0), 4096.0f);
    parameter.SetValue(75.0f);
    timeline.array.InterpolateIntoNext(uint64_t{2000}, voice, static_cast<signed char>(60));
    EXPECT_FLOAT_EQ(voice.GetNextAmplitude(1), 0.4f);
    EXPECT_FLOAT_EQ(voice.GetPhaseInternal(0), 4096.0f); // no phase this time
}

// --- The render path ------------------------------------------------------------

TEST(PartialBreakpointArray, RenderPathAllocatesNothing)
{
    Timeline timeline = MakeThreeBreakpoints();
    MIDIParameter parameter("Position", "%.1f", "%", 0, 100, 1, 10, 0, nullptr, "");
    timeline.array.position_parameter = &parameter;
    Partials voice;
    voice.SetupAndClear(&timeline.own, timeline.array.GetBiggestInterpolatedSlotCount());
    voice.SetBaseFrequency(220.0f, 44100.0f, true);
    float out[64] = {};
    // Warm-up: the first slice of a voice.
    timeline.array.InterpolateIntoNextWithPhase(0, voice, 60);
    voice.ComputeDeltaValues(64);
    voice.RenderFloat(64, out);

    // The sanitizer builds count operator new only, not the C heap that the
    // store lives in: its address and size must not move either.
    const float* store = voice.simd.Data();
    const int capacity = voice.simd.Capacity();
    test_support::AllocationScope scope;
    for (int slice = 0; slice < 200; slice++) {
        parameter.SetValue(static_cast<float>(slice % 101));
        timeline.array.InterpolateIntoNext(static_cast<uint64_t>(slice) * 64, voice, 60);
        voice.UpdateDeltaPhases_Next(44100.0f);
        voice.ComputeDeltaValues(64);
        voice.RenderFloat(64, out);
        voice.MoveNextStateToCurrentState();
        timeline.array.InterpolateIntoNext(static_cast<float>(slice) / 150.0f, voice,
                                           slice % 2 == 0);
    }
    EXPECT_EQ(scope.Count(), 0u);
    EXPECT_EQ(voice.simd.Data(), store);
    EXPECT_EQ(voice.simd.Capacity(), capacity);
}

// A voice is sized when its note starts; an edit while the note is held can
// make the timeline need more slots than the voice has.
TEST(PartialBreakpointArray, EditDuringAHeldNoteStaysInsideTheVoice)
{
    Timeline timeline(
        {{0, Frequencies({100, 200, 300, 400, 500, 600, 700, 800, 900})}, {1, Frequencies({100})}});
    const int sized = timeline.array.GetBiggestInterpolatedSlotCount();
    ASSERT_EQ(sized, 9);
    Partials voice;
    voice.SetupAndClear(&timeline.own, sized);
    timeline.array.InterpolateIntoNextWithPhase(0, voice, 60);

    // Marks every float of the store's block past the slots in use, so a
    // write beyond the voice shows even where it stays inside the
    // allocation.
    const int used = voice.simd.CountItems();
    ASSERT_EQ(used, 2 * Partials::kBlockFloats);
    for (int k = used; k < voice.simd.Capacity(); k++)
        voice.simd.Data()[k] = 1234.5f;

    // The edit: forty partials that all begin.
    std::vector<float> many;
    for (int i = 0; i < 40; i++)
        many.push_back(1000.0f + 100.0f * static_cast<float>(i));
    Fill(timeline.At(1), Frequencies(many), 1.0f);
    timeline.array.RenderInterpolationData(-1);
    ASSERT_GT(timeline.array.GetBiggestInterpolatedSlotCount(), sized);

    for (float x : {0.0f, 0.5f, 1.0f}) {
        timeline.array.InterpolateIntoNext(x, voice, true);
        EXPECT_EQ(voice.count, sized) << x;
        // The two lanes past the count in the last block stay silent.
        for (int i = sized; i < 16; i++) {
            EXPECT_EQ(voice.simd.Data()[Partials::StoreIndex(Partials::kNextAmplitudeRow, i)], 0.0f)
                << x;
            EXPECT_EQ(voice.simd.Data()[Partials::StoreIndex(Partials::kPhaseRow, i)], 0.0f) << x;
        }
    }
    EXPECT_EQ(voice.simd.CountItems(), used);
    for (int k = used; k < voice.simd.Capacity(); k++)
        ASSERT_EQ(voice.simd.Data()[k], 1234.5f) << k;

    // The next note is sized for the edit and plays every slot.
    Partials next;
    next.SetupAndClear(&timeline.own, timeline.array.GetBiggestInterpolatedSlotCount());
    timeline.array.InterpolateIntoNext(1.0f, next, true);
    EXPECT_EQ(next.count, timeline.array.GetBiggestInterpolatedSlotCount());
}

TEST(PartialBreakpointArray, EmptyTimelineFadesTheVoiceOut)
{
    PartialBreakpointArray array;
    Partials voice;
    voice.SetupAndClear(nullptr, 3);
    for (int i = 0; i < 3; i++) {
        voice.SetNextAmplitude(i, 0.5f);
        voice.SetNextFrequency(i, 2.0f);
    }
    array.InterpolateIntoNext(0.5f, voice, true);
    array.RenderInterpolationData(-1);
    EXPECT_EQ(array.GetBiggestInterpolatedPartialCount(), 0);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(voice.GetNextAmplitude(i), 0.0f);
        EXPECT_EQ(voice.GetNextFrequency(i), 2.0f);
    }

    Partials noise;
    noise.AddNoiseSegment(new NoiseSegment, false);
    array.InterpolateNoiseSegments(0.5f, noise, false);
    EXPECT_EQ(noise.noise_segments.CountItems(), 0);
    EXPECT_EQ(array.AddPartials(0.5f, false, true), 0);
}

// --- Editing the timeline ---------------------------------------------------------

TEST(PartialBreakpointArray, InsertedBreakpointIsTheMorphHalfway)
{
    Timeline timeline({{0.0f, {{100, 1.0f, 0.25f}, {200, 0.5f, 0.0f}}},
                       {1.0f, {{104, 0.5f, 0.75f}, {300, 0.8f, 0.0f}}}});
    ASSERT_EQ(timeline.array.AddPartials(0.5f, false, true), 1);
    ASSERT_EQ(timeline.array.breakpoints.CountItems(), 3);
    const Partials& made = timeline.At(1);
    EXPECT_EQ(made.keyframe_position, 0.5f);
    EXPECT_TRUE(made.keyframe_flag);
    EXPECT_FALSE(made.phases_in_table_units);
    ASSERT_EQ(made.count, 3);
    // Matched partials at the mean, the ending and the beginning one at half
    // their amplitude, phases in cycles.
    EXPECT_FLOAT_EQ(made.GetFrequency(0), 102.0f);
    EXPECT_FLOAT_EQ(made.GetAmplitude(0), 0.75f);
    EXPECT_FLOAT_EQ(made.GetPhaseInternal(0), 0.5f);
    EXPECT_FLOAT_EQ(made.GetFrequency(1), 200.0f);
    EXPECT_FLOAT_EQ(made.GetAmplitude(1), 0.25f);
    EXPECT_FLOAT_EQ(made.GetFrequency(2), 300.0f);
    EXPECT_FLOAT_EQ(made.GetAmplitude(2), 0.4f);
    // Recomputed: the first pair now ends at the new breakpoint.
    EXPECT_FLOAT_EQ(Slot(timeline.At(0), 0).delta_frequency, 2.0f);
}

TEST(PartialBreakpointArray, InsertedCopiesAndRefusals)
{
    Timeline timeline({{0.2f, {{100, 1.0f, 0.0f}}}, {0.8f, {{104, 0.5f, 0.0f}}}});
    const int index = timeline.array.AddPartials(0.5f, true, false);
    ASSERT_EQ(index, 1);
    EXPECT_FLOAT_EQ(timeline.At(1).GetFrequency(0), 100.0f);
    EXPECT_EQ(timeline.At(1).keyframe_position, 0.5f);

    // After the last: a copy of the last.
    ASSERT_EQ(timeline.array.AddPartials(0.9f, false, false), 3);
    EXPECT_FLOAT_EQ(timeline.At(3).GetFrequency(0), 104.0f);

    for (float x : {0.2f, 0.1f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(timeline.array.AddPartials(x, false, false), 0) << x;
        EXPECT_EQ(timeline.array.breakpoints.CountItems(), 4) << x;
    }
}

TEST(PartialBreakpointArray, NewPartialsGoAfterTheLastBelow)
{
    PartialBreakpointArray array;
    Partials* a = array.AddNewPartials(0.5f, true);
    EXPECT_EQ(a->count, 100); // fundamental and 99 silent harmonics
    EXPECT_EQ(a->GetAmplitude(1), 0.0f);
    Partials* b = array.AddNewPartials(0.9f, false);
    Partials* c = array.AddNewPartials(0.7f, false);
    Partials* d = array.AddNewPartials(0.1f, false); // before the first: appended
    ASSERT_EQ(array.breakpoints.CountItems(), 4);
    EXPECT_EQ(array.breakpoints.ItemAt(0), a);
    EXPECT_EQ(array.breakpoints.ItemAt(1), c);
    EXPECT_EQ(array.breakpoints.ItemAt(2), b);
    EXPECT_EQ(array.breakpoints.ItemAt(3), d);
    EXPECT_TRUE(a->keyframe_flag);
    // Every set here is the array's, the first included (the leak check of
    // the sanitizer build sees to that).
}

struct TidyCase {
    const char* name;
    std::vector<float> positions;     // the first is the owner's set (id 0)
    std::vector<int> kept;            // ids, in the new order
    std::vector<float> keptPositions; // after clamping
};

class Tidying : public ::testing::TestWithParam<TidyCase>
{
};

TEST_P(Tidying, KeepsTheExpectedBreakpoints)
{
    const TidyCase& c = GetParam();
    Partials own;
    {
        PartialBreakpointArray array;
        for (size_t k = 0; k < c.positions.size(); k++) {
            Partials* p = k == 0 ? &own : new Partials;
            p->keyframe_position = c.positions[k];
            p->editor_setting = static_cast<float>(k); // the id
            array.breakpoints.AddItem(p);
        }
        array.CheckConsistency();
        std::vector<int> kept;
        std::vector<float> positions;
        for (int k = 0; k < array.breakpoints.CountItems(); k++) {
            const Partials* breakpoint = array.breakpoints.ItemAt(k);
            ASSERT_NE(breakpoint, nullptr);
            kept.push_back(static_cast<int>(breakpoint->editor_setting));
            positions.push_back(breakpoint->keyframe_position);
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(positions, c.keptPositions);
    }
    // The owner's set outlives the array whether it was dropped or not.
    EXPECT_EQ(own.editor_setting, 0.0f);
}

using test_support::kNaN;

const TidyCase kTidyCases[] = {
    {"SurplusAtEqualPositions", {0, 0, 0.5f, 0.5f, 0.5f, 1, 1}, {1, 2, 4, 5}, {0, 0.5f, 0.5f, 1}},
    {"ClampsAndSorts", {0.5f, 1.5f, -0.25f, 0.25f}, {2, 3, 0, 1}, {0, 0.25f, 0.5f, 1}},
    {"NaNCountsAsZero", {0, kNaN, 0.5f}, {1, 2}, {0, 0.5f}},
    {"AllAtOneKeepsTheFirst", {1, 1, 1}, {0}, {1}},
    {"AlreadyTidy", {0, 0.5f, 1}, {0, 1, 2}, {0, 0.5f, 1}},
};

INSTANTIATE_TEST_SUITE_P(PartialBreakpointArray, Tidying, ::testing::ValuesIn(kTidyCases),
                         [](const ::testing::TestParamInfo<TidyCase>& caseInfo) {
                             return caseInfo.param.name;
                         });

TEST(PartialBreakpointArray, MakeEmptyKeepsTheFirst)
{
    Timeline timeline = MakeThreeBreakpoints();
    timeline.array.MakeEmpty();
    ASSERT_EQ(timeline.array.breakpoints.CountItems(), 1);
    EXPECT_EQ(timeline.array.breakpoints.ItemAt(0), &timeline.own);
}

// --- Noise ----------------------------------------------------------------------

// The segment at n; the tests only ask for segments that exist.
const NoiseSegment& SegmentAt(const Partials& p, int n)
{
    const NoiseSegment* segment = p.noise_segments.ItemAt(n);
    if (segment == nullptr)
        std::abort();
    return *segment;
}

NoiseSegment* Band(std::vector<std::pair<float, float>> points, int partials = 10)
{
    auto* segment = new NoiseSegment;
    for (const auto& [f, a] : points)
        segment->points.AddItem({f, a});
    segment->partial_count = partials;
    return segment;
}

TEST(PartialBreakpointArray, BlendedSegmentFollowsBothEdges)
{
    NoiseSegment a;
    a.points.AddItem({100, 1.0f});
    a.points.AddItem({200, 1.0f});
    NoiseSegment b;
    b.points.AddItem({300, 0.0f});
    b.points.AddItem({500, 1.0f});
    b.selected = true;
    NoiseSegment out;
    out.selected = true;
    out.partial_count = 7;
    PartialBreakpointArray::DoInterpolateNoiseSegment(0.5f, &a, &b, &out);
    ASSERT_EQ(out.points.CountItems(), 160);
    EXPECT_FALSE(out.selected);
    EXPECT_EQ(out.partial_count, 100);
    // Edges 200 .. 350; a is flat at 1, b rises from 0 to 1 across its span,
    // so point k has amplitude 1 + (k / 159 - 1) / 2.
    for (int k : {0, 53, 100, 159}) {
        const float share = static_cast<float>(k) / 159.0f;
        EXPECT_NEAR(out.points[k].frequency, 200.0f + 150.0f * share, 1e-3) << k;
        EXPECT_NEAR(out.points[k].amplitude, 1.0f + (share - 1.0f) * 0.5f, 1e-5) << k;
    }
    // In place: out may be one of the two.
    PartialBreakpointArray::DoInterpolateNoiseSegment(0.0f, &a, &b, &a);
    EXPECT_EQ(a.points.CountItems(), 160);
    EXPECT_NEAR(a.points[159].frequency, 200.0f, 1e-3);
}

TEST(PartialBreakpointArray, SegmentsWithoutPartnerFade)
{
    // Noise breakpoints with two, one and two segments.
    Partials own;
    own.noise_set = 1;
    own.AddNoiseSegment(Band({{30, 0.5f}, {40, 0.5f}}), false);
    own.AddNoiseSegment(Band({{10, 1.0f}, {20, 1.0f}}), false); // sorted first
    PartialBreakpointArray array;
    array.interpolation_type = 0;
    array.breakpoints.AddItem(&own);
    auto* middle = new Partials;
    middle->noise_set = 1;
    middle->keyframe_position = 0.5f;
    middle->AddNoiseSegment(Band({{10, 0.0f}, {20, 0.0f}}), false);
    array.breakpoints.AddItem(middle);
    auto* last = new Partials;
    last->noise_set = 1;
    last->keyframe_position = 1.0f;
    last->AddNoiseSegment(Band({{50, 0.2f}, {60, 0.2f}}), false);
    last->AddNoiseSegment(Band({{70, 0.4f}, {80, 0.4f}}), false);
    array.breakpoints.AddItem(last);
    array.RenderInterpolationData(-1);

    Partials preview;
    array.InterpolateNoiseSegments(0.125f, preview, false); // pair 0, t = 0.25
    ASSERT_EQ(preview.noise_segments.CountItems(), 2);
    const NoiseSegment& blend = SegmentAt(preview, 0);
    ASSERT_EQ(blend.points.CountItems(), 160);
    EXPECT_NEAR(blend.points[0].amplitude, 0.75f, 1e-6);
    const NoiseSegment& fading = SegmentAt(preview, 1);
    ASSERT_EQ(fading.points.CountItems(), 2);
    EXPECT_EQ(fading.points[0].frequency, 30.0f);
    EXPECT_FLOAT_EQ(fading.points[0].amplitude, 0.5f * 0.75f);

    array.InterpolateNoiseSegments(0.75f, preview, false); // pair 1, t = 0.5
    ASSERT_EQ(preview.noise_segments.CountItems(), 2);
    const NoiseSegment& rising = SegmentAt(preview, 1);
    EXPECT_EQ(rising.points[0].frequency, 70.0f);
    EXPECT_FLOAT_EQ(rising.points[0].amplitude, 0.2f);

    // Before the first and after the last: copies of that breakpoint's.
    array.InterpolateNoiseSegments(-1.0f, preview, false);
    ASSERT_EQ(preview.noise_segments.CountItems(), 2);
    EXPECT_EQ(SegmentAt(preview, 0).points[0].frequency, 10.0f);
    array.InterpolateNoiseSegments(2.0f, preview, false);
    EXPECT_EQ(SegmentAt(preview, 1).points[0].frequency, 70.0f);

    // Inserting on a noise timeline blends the segments and regenerates.
    ASSERT_EQ(array.AddPartials(0.25f, false, false), 1);
    Partials& made = *array.breakpoints.ItemAt(1);
    EXPECT_EQ(made.noise_set, 1);
    ASSERT_EQ(made.noise_segments.CountItems(), 2);
    EXPECT_EQ(SegmentAt(made, 0).points.CountItems(), 160);
    EXPECT_FLOAT_EQ(SegmentAt(made, 1).points[0].amplitude, 0.25f);
    EXPECT_GT(made.count, 0);
    EXPECT_TRUE(made.partial_records[0].noise_partial);
}

// --- Ownership ----------------------------------------------------------------

TEST(PartialBreakpointArray, CopyingIntoTheOwnersSetAfterLoading)
{
    Timeline source = MakeThreeBreakpoints();
    PBuffer buffer;
    source.array.Flatten(buffer);
    buffer.SetPosition(0);

    Timeline target({{0.0f, Frequencies({1})}});
    ASSERT_EQ(target.array.Unflatten(buffer), 0);
    ASSERT_EQ(target.array.breakpoints.CountItems(), 3);
    Partials* loaded = target.array.breakpoints.ItemAt(0);
    ASSERT_NE(loaded, &target.own);
    // The owner's protocol: take the loaded first over into its own set.
    loaded->CopyTo(target.own, 0, 0.0f, false);
    loaded->CopyNoiseTo(target.own);
    target.own.keyframe_position = loaded->keyframe_position;
    ASSERT_TRUE(target.array.breakpoints.ReplaceItem(0, &target.own));
    delete loaded;
    target.array.RenderInterpolationData(-1);
    EXPECT_FLOAT_EQ(target.own.GetFrequency(1), 200.0f);
    // The array later deletes its two, never the owner's (checked by the
    // sanitizer build).
}

// The owner's set stays the owner's wherever sorting moves it: the array
// never deletes it, on removal or at its end, and deletes its own sets, the
// one sorted first included (the leak check sees them).
TEST(PartialBreakpointArray, RemovingABreakpointNeverDeletesTheOwnersSet)
{
    Partials own;
    own.keyframe_position = 0.5f;
    own.editor_setting = 7;
    auto fill = [&own](PartialBreakpointArray& array) {
        array.breakpoints.AddItem(&own);
        for (float position : {0.0f, 1.0f}) {
            auto* made = new Partials;
            made->keyframe_position = position;
            array.breakpoints.AddItem(made);
        }
        array.CheckConsistency();
    };
    {
        PartialBreakpointArray array;
        fill(array);
        ASSERT_EQ(array.breakpoints.ItemAt(1), &own);
    }
    EXPECT_EQ(own.editor_setting, 7.0f);
    {
        PartialBreakpointArray array;
        fill(array);
        EXPECT_FALSE(array.RemoveBreakpoint(3));
        EXPECT_FALSE(array.RemoveBreakpoint(-1));
        EXPECT_TRUE(array.RemoveBreakpoint(0));
        ASSERT_EQ(array.breakpoints.ItemAt(0), &own);
        EXPECT_TRUE(array.RemoveBreakpoint(0));
        EXPECT_FALSE(array.breakpoints.HasItem(&own));
        EXPECT_EQ(array.breakpoints.CountItems(), 1);
        // The owner puts its set back first; the array deletes only its own.
        array.breakpoints.AddItem(&own, 0);
    }
    EXPECT_EQ(own.editor_setting, 7.0f);
}

} // namespace
