// Keyframe timelines of spectral envelopes: evaluation, point-by-point
// blending (with random values), keyframe insertion, point matching, the
// repair and the 'FTVE' record.

#include "engine/shaping/FreqEnvelopeArray.h"
#include "engine/parameters/MIDIParameter.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/NonFinite.h"
#include "tests/support/ParamCaseName.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{

using test_support::kNaN;

// A point as the tests write it. The helpers below supply the remaining fields of a curve point,
// so a keyframe fits on one line.
struct XY {
    float x, y;
};

// Builds a keyframe from points given in ascending x, each with z 1 and exponential shape. Tests
// that need another z or type set it on the stored point afterwards.
FreqEnvelope Keyframe(float position, std::vector<XY> points, FreqMapping mapping = FreqMappingHertz)
{
    FreqEnvelope envelope;
    for (const XY& p : points)
        (void)envelope.curve.AddPoint(p.x, p.y, 1.0f, CurveExponential, false);
    envelope.position = position;
    envelope.freq_mapping = mapping;
    return envelope;
}

std::vector<float> Positions(const FreqEnvelopeArray& array)
{
    std::vector<float> out;
    for (const FreqEnvelope& e : array.envelopes)
        out.push_back(e.position);
    return out;
}

std::vector<std::pair<float, float>> PointsOf(const FreqEnvelope& e)
{
    std::vector<std::pair<float, float>> out;
    for (const CurvePoint& p : e.curve.points)
        out.emplace_back(p.x, p.y);
    return out;
}

// Keyframes at 0, 0.5 and 1, two points each.
FreqEnvelopeArray ThreeKeyframes()
{
    // All the y values are different, so the result of an evaluation shows which keyframes it was
    // made from and in what proportion.
    FreqEnvelopeArray array;
    array.envelopes.AddItem(Keyframe(0.0f, {{0, 0}, {100, 1}}));
    array.envelopes.AddItem(Keyframe(0.5f, {{10, 2}, {200, 3}}));
    array.envelopes.AddItem(Keyframe(1.0f, {{20, 4}, {300, 5}}));
    return array;
}

// Little-endian record bytes, written field by field from the layouts.
struct ArrayBytes {
    // Builds records without using PBuffer or Flatten, so a mistake shared by the writer and the
    // reader can't hide.
    std::vector<uint8_t> data;
    void U32(uint32_t v)
    {
        // The lowest byte goes first: 0x46545645 is stored as 45 56 54 46, which reads "EVTF" in a
        // byte view.
        for (int k = 0; k < 4; k++)
            data.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    // Stores the bit pattern of the float, not its rounded integer value.
    void F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
    // The low half goes first, which keeps the whole value little-endian.
    void U64(uint64_t v)
    {
        U32(static_cast<uint32_t>(v));
        U32(static_cast<uint32_t>(v >> 32));
    }
    void Append(const std::vector<uint8_t>& more) { data.insert(data.end(), more.begin(), more.end()); }
};

// An 'FEnv' record holding an 'Mcrv' record with points (x, y, z 1, type 0).
std::vector<uint8_t> FEnv(int32_t mapping, float position, std::vector<XY> points, bool randomized = false,
                          int32_t randomCount = 0)
{
    // The header up to the inner tag takes five words, 20 bytes. The curve needs 12 bytes, then 16
    // per point, then 36 for the random settings. A keyframe with two points is thus 20 + 12 + 32
    // + 36 = 100 bytes long.
    ArrayBytes b;
    b.U32(0x46456E76);
    b.U32(1);
    b.I32(mapping);
    b.F32(position);
    b.U32(0);
    b.U32(0x4D637276);
    b.I32(1);
    b.I32(static_cast<int32_t>(points.size()));
    for (const XY& p : points) {
        b.F32(p.x);
        b.F32(p.y);
        b.F32(1.0f);
        b.I32(0);
    }
    b.I32(randomized ? 1 : 0);
    b.I32(randomCount);
    b.I32(10);   // density
    b.F32(1.0f); // amount
    b.F32(0.0f); // damping
    b.U64(0x0123456789ABCDEFull);
    b.U64(0x0FEDCBA987654321ull);
    return b.data;
}

std::vector<uint8_t> FTVE(const std::vector<std::vector<uint8_t>>& keyframes, int32_t count)
{
    // Six words, 24 bytes, come before the keyframes: the tag at 0, the version at 4, three
    // reserved words from 8 to 19 and the count at 20. The damage tests below rely on these
    // offsets.
    ArrayBytes b;
    b.U32(0x46545645);
    b.U32(1);
    b.U32(0);
    b.F32(0.0f);
    b.U32(0);
    b.I32(count);
    for (const auto& k : keyframes)
        b.Append(k);
    return b.data;
}

// The keyframes take 100, 100 and 116 bytes, which makes a record of 340 with the header. The
// middle one asks for 12 random values; the record stores their count and two 64-bit words but not
// the values, so reading has to generate them.
std::vector<std::vector<uint8_t>> SampleKeyframes()
{
    return {FEnv(3, 0.0f, {{1, 0.5f}, {20, 1}}), FEnv(3, 0.5f, {{1, 0.25f}, {30, 0.75f}}, true, 12),
            FEnv(3, 1.0f, {{2, 1}, {40, 0}, {60, 0.5f}})};
}

std::vector<uint8_t> Flattened(const FreqEnvelopeArray& array)
{
    PBuffer buffer;
    EXPECT_EQ(array.Flatten(buffer), 0);
    // After writing, the position marks the end of the record, so it serves as the length.
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

// An array in a recognisable state, to see that refused reads change nothing.
FreqEnvelopeArray Marker()
{
    FreqEnvelopeArray array;
    array.envelopes.AddItem(Keyframe(0.25f, {{3, 7}}, FreqMappingHarmonic));
    return array;
}

// Returns void because ASSERT needs that. A failed ASSERT leaves only this helper, and the calling
// test goes on.
void ExpectMarker(const FreqEnvelopeArray& array)
{
    ASSERT_EQ(array.envelopes.CountItems(), 1);
    EXPECT_EQ(array.envelopes[0].position, 0.25f);
    EXPECT_EQ(PointsOf(array.envelopes[0]), (std::vector<std::pair<float, float>>{{3, 7}}));
}

using test_support::CaseName;

// Tells a keyframe that was never filled from one that was read. The points decide it for the
// first sample keyframe, whose position is 0 as well.
bool IsDefaultKeyframe(const FreqEnvelope& e)
{
    return e.curve.points.IsEmpty() && e.freq_mapping == FreqMappingHertz && e.position == 0.0f &&
           !e.selected;
}

// --- Evaluation --------------------------------------------------------------

struct EvaluationCase {
    const char* name;
    float position;
    std::vector<std::pair<float, float>> points;
    float outPosition; // -1: the position the output held before
};

class FreqEnvelopeArrayEvaluation : public testing::TestWithParam<EvaluationCase>
{
};

TEST_P(FreqEnvelopeArrayEvaluation, GivesTheKeyframeOrTheBlendAround)
{
    const EvaluationCase& c = GetParam();
    FreqEnvelopeArray array = ThreeKeyframes();
    FreqEnvelope out;
    // Evaluation copies a whole keyframe, position included, or blends two and leaves the output's
    // position alone. The -1 shows which of the two happened, as no keyframe lies there.
    out.position = -1.0f;
    array.GetEnvelopeLowLevel(c.position, out);
    EXPECT_EQ(PointsOf(out), c.points);
    EXPECT_EQ(out.position, c.outPosition);
}

// Between two keyframes the weight is the distance from the earlier one divided by the gap. For
// 0.625 that is 0.125 / 0.5 = 0.25, so x goes from 10 to 12.5 and from 200 to 225. Positions
// outside the timeline take the nearest end. NaN takes the first keyframe.
INSTANTIATE_TEST_SUITE_P(
    Positions, FreqEnvelopeArrayEvaluation,
    testing::Values(EvaluationCase{"BeforeStart", -0.5f, {{0, 0}, {100, 1}}, 0.0f},
                    EvaluationCase{"AtFirst", 0.0f, {{0, 0}, {100, 1}}, 0.0f},
                    EvaluationCase{"NaNTakesFirst", kNaN, {{0, 0}, {100, 1}}, 0.0f},
                    EvaluationCase{"HalfwayToMiddle", 0.25f, {{5, 1}, {150, 2}}, -1.0f},
                    EvaluationCase{"AtMiddle", 0.5f, {{10, 2}, {200, 3}}, 0.5f},
                    EvaluationCase{"QuarterPastMiddle", 0.625f, {{12.5f, 2.5f}, {225, 3.5f}}, -1.0f},
                    EvaluationCase{"AtLast", 1.0f, {{20, 4}, {300, 5}}, 1.0f},
                    EvaluationCase{"BeyondEnd", 3.0f, {{20, 4}, {300, 5}}, 1.0f}),
    CaseName<EvaluationCase>);

TEST(FreqEnvelopeArray, BlendsAQuarterOfTheWay)
{
    FreqEnvelopeArray array;
    array.envelopes.AddItem(Keyframe(0.0f, {{0, 0.4f}, {100, 1.2f}}, FreqMappingHarmonic));
    array.envelopes.AddItem(Keyframe(1.0f, {{40, 2.0f}, {300, 0.0f}}));
    // A different z and shape on the later keyframe show which fields are blended and which are
    // taken over whole.
    array.envelopes[1].curve.points[0].z = 3.0f;
    array.envelopes[1].curve.points[0].type = CurveSinc;
    FreqEnvelope out;
    // With weight 0.25: x = 0 + 0.25 * 40 = 10, y = 0.4 + 0.25 * 1.6 = 0.8, z = 1 + 0.25 * 2 =
    // 1.5. The shape and the frequency mapping are choices, not amounts, so they come from the
    // earlier keyframe.
    array.GetEnvelopeLowLevel(0.25f, out);
    ASSERT_EQ(out.curve.points.CountItems(), 2);
    const CurvePoint& p = out.curve.points[0];
    EXPECT_FLOAT_EQ(p.x, 10.0f);
    EXPECT_FLOAT_EQ(p.y, 0.8f);
    EXPECT_FLOAT_EQ(p.z, 1.5f);
    EXPECT_EQ(p.type, CurveExponential); // the earlier keyframe's
    EXPECT_FLOAT_EQ(out.curve.points[1].x, 150.0f);
    EXPECT_FLOAT_EQ(out.curve.points[1].y, 0.9f);
    EXPECT_EQ(out.freq_mapping, FreqMappingHarmonic);
}

TEST(FreqEnvelopeArray, KeyframesWithDifferentPointCountsGiveTheEarlierOne)
{
    FreqEnvelopeArray array;
    array.envelopes.AddItem(Keyframe(0.0f, {{0, 1}, {10, 2}}));
    array.envelopes.AddItem(Keyframe(1.0f, {{0, 5}, {10, 6}, {20, 7}}));
    FreqEnvelope out;
    out.position = 0.9f;
    // With 2 points against 3 there is no partner for each point, so no blend is made. At 0.6 the
    // later keyframe is nearer, yet the earlier one is used, along with its position 0.
    array.GetEnvelopeLowLevel(0.6f, out);
    EXPECT_EQ(PointsOf(out), PointsOf(array.envelopes[0]));
    EXPECT_EQ(out.position, 0.0f);
}

TEST(FreqEnvelopeArray, WithoutKeyframesLeavesTheOutputAlone)
{
    FreqEnvelopeArray array;
    MIDIParameter timeline("Timeline", "%.1f", "%", 0, 100, 0.1f, 1, 50, nullptr, "");
    array.position_parameter = &timeline;
    FreqEnvelope out = Keyframe(0.3f, {{1, 2}});
    // The parameter is set, so it is the lack of keyframes alone that stops the evaluation. The
    // output held a point before and must still hold it.
    array.GetEnvelope(0, out, -1, 0);
    array.GetEnvelopeLowLevel(0.5f, out);
    EXPECT_EQ(PointsOf(out), (std::vector<std::pair<float, float>>{{1, 2}}));
    EXPECT_EQ(out.position, 0.3f);
    // With no keyframe to ask, the answer is harmonic, although a default keyframe itself starts
    // in Hertz.
    EXPECT_EQ(array.GetFreqMapping(), FreqMappingHarmonic);
    // Insertion needs a keyframe to copy or blend from. Without one the result is -1 and nothing
    // is added.
    EXPECT_EQ(array.AddEnvelope(0.5f, false, true), -1);
    EXPECT_TRUE(array.envelopes.IsEmpty());
    // The editing operations have nothing to work on.
    MultiSegmentCurve curve;
    (void)curve.AddPoint(0, 0, 1, CurveExponential, false);
    (void)curve.AddPoint(1, 1, 1, CurveExponential, false);
    // This curve belongs to none of the keyframes, and its index is valid, so just the empty array
    // keeps the call from doing anything.
    array.AddPointInOtherCurves(&curve, 1);
    array.RemovePointFromAllCurves(1, true);
    array.RemoveAllPointsFromAllCurves();
    array.SetCurveTypesInAllCurves(0, CurveSinc);
    array.CheckConsistency();
    EXPECT_TRUE(array.envelopes.IsEmpty());
}

TEST(FreqEnvelopeArray, ReadsThePositionFromTheParameterAndMarksTheVoice)
{
    FreqEnvelopeArray array = ThreeKeyframes();
    FreqEnvelope out;
    array.GetEnvelope(0, out, 60, 2); // no parameter: nothing
    EXPECT_TRUE(out.curve.points.IsEmpty());
    EXPECT_EQ(array.live_slots[2].live_countdown, 0);

    MIDIParameter timeline("Timeline", "%.1f", "%", 0, 100, 0.1f, 1, 0, nullptr, "");
    // The parameter runs from 0 to 100, so 25 becomes position 0.25, halfway between the keyframes
    // at 0 and 0.5.
    timeline.SetValue(25.0f);
    array.position_parameter = &timeline;
    array.GetEnvelope(0, out, 60, 2);
    EXPECT_EQ(PointsOf(out), (std::vector<std::pair<float, float>>{{5, 1}, {150, 2}}));
    EXPECT_FLOAT_EQ(array.live_slots[2].live_position, 0.25f);
    // Evaluating for a voice stores the position in its slot and starts a countdown at 10. The
    // shown position stays at -1, so evaluation itself does not touch it.
    EXPECT_EQ(array.live_slots[2].live_countdown, 10);
    EXPECT_EQ(array.live_slots[2].shown_position, -1.0f);

    // Voices past the slots evaluate but leave every slot alone.
    timeline.SetValue(100.0f);
    // The voice number also indexes the slots, so numbers past the end and -1 must be kept out of
    // them. The output is still filled: 100 percent gives the last keyframe.
    array.GetEnvelope(0, out, -1, 20);
    array.GetEnvelope(0, out, -1, 16);
    array.GetEnvelope(0, out, -1, -1);
    EXPECT_EQ(PointsOf(out), (std::vector<std::pair<float, float>>{{20, 4}, {300, 5}}));
    // Voice 2 keeps its 10 from before, and the others stay at 0, so no call wrote to a
    // neighbouring slot.
    for (int voice = 0; voice < FreqEnvelopeArray::kMaxLiveSlots; voice++)
        EXPECT_EQ(array.live_slots[size_t(voice)].live_countdown, voice == 2 ? 10 : 0);
}

TEST(FreqEnvelopeArray, EvaluationAllocatesNothingAfterWarmUp)
{
    FreqEnvelopeArray array = ThreeKeyframes();
    // Randomised keyframes of different counts take the widest blend path.
    array.envelopes[0].curve.SetupRandomValues(40, 1, 2, 5, 1.0f, 0.0f);
    array.envelopes[0].curve.randomized = true;
    array.envelopes[1].curve.SetupRandomValues(90, 3, 4, 2, 1.0f, 0.0f);
    array.envelopes[1].curve.randomized = true;
    MIDIParameter timeline("Timeline", "%.1f", "%", 0, 100, 0.1f, 1, 0, nullptr, "");
    array.position_parameter = &timeline;
    FreqEnvelope out;
    // At 0 percent the position hits the first keyframe exactly, yet later positions blend and
    // reach the keyframe with the larger table. This first call therefore has to leave room for
    // the widest case.
    array.GetEnvelope(0, out, 60, 0); // warm-up
    // The addresses are taken after the warm-up; a buffer that grew later would most likely move.
    const CurvePoint* points = out.curve.points.Data();
    const float* values = out.curve.random_values.Data();

    test_support::AllocationScope scope;
    // 0, 50 and 100 land on keyframes and are copied; the other percentages fall between two and
    // are blended, so both paths are covered.
    for (float percent : {0.0f, 12.5f, 25.0f, 50.0f, 60.0f, 75.0f, 100.0f}) {
        timeline.SetValue(percent);
        array.GetEnvelope(0, out, 60, 0);
    }
    EXPECT_EQ(scope.Count(), 0u);
    // TArray keeps plain values in C-heap blocks that the counter does not
    // see; unchanged blocks show that none was taken.
    EXPECT_EQ(out.curve.points.Data(), points);
    EXPECT_EQ(out.curve.random_values.Data(), values);
}

// --- Blending random values --------------------------------------------------

void SetRandom(FreqEnvelope& e, std::vector<float> values, int32_t density)
{
    // Puts exact values into the table instead of generated ones, so that blends can be worked out
    // by hand. random_count is kept equal to the number of values, as it would be after a regular
    // setup.
    e.curve.random_values.SetCount(0);
    for (float v : values)
        e.curve.random_values.AddItem(v);
    e.curve.random_count = static_cast<int32_t>(values.size());
    e.curve.SetDensity(density);
    e.curve.randomized = true;
}

std::vector<float> RandomValues(const FreqEnvelope& e)
{
    return {e.curve.random_values.begin(), e.curve.random_values.end()};
}

TEST(FreqEnvelopeArrayBlend, NoRandomnessSwitchesTheOutputsOff)
{
    FreqEnvelope a = Keyframe(0, {{0, 0}, {1, 1}});
    FreqEnvelope b = Keyframe(1, {{0, 1}, {1, 0}});
    FreqEnvelope out;
    // The output starts with old random values. Neither input is random, so the flag has to go off
    // or the old table would stay in use.
    SetRandom(out, {9, 9}, 1);
    FreqEnvelopeArray::InterpolatePointByPoint(a, b, 0.5f, out);
    EXPECT_FALSE(out.curve.randomized);
}

TEST(FreqEnvelopeArrayBlend, OneRandomCurveIsWeightedAndLaidOutByItsDensity)
{
    FreqEnvelope a = Keyframe(0, {{0, 0}, {1, 1}});
    FreqEnvelope b = Keyframe(1, {{0, 1}, {1, 0}});
    SetRandom(b, {4, 8, 2}, 50);
    FreqEnvelope out; // density 1 before: must not stay
    // The plain curve counts as 0, so the values of b are scaled by its weight: 0.25 * {4, 8, 2} =
    // {1, 2, 0.5}. The density must come from b too, since the values are spaced by it.
    FreqEnvelopeArray::InterpolatePointByPoint(a, b, 0.25f, out);
    EXPECT_TRUE(out.curve.randomized);
    EXPECT_EQ(RandomValues(out), (std::vector<float>{1, 2, 0.5f}));
    EXPECT_EQ(out.curve.density, 50);

    // With the inputs exchanged, the random curve is the earlier one and has the weight 1 - 0.25 =
    // 0.75.
    FreqEnvelopeArray::InterpolatePointByPoint(b, a, 0.25f, out);
    EXPECT_EQ(RandomValues(out), (std::vector<float>{3, 6, 1.5f}));
}

TEST(FreqEnvelopeArrayBlend, EqualCountsBlendValueByValue)
{
    FreqEnvelope a = Keyframe(0, {{0, 0}, {1, 1}});
    FreqEnvelope b = Keyframe(1, {{0, 1}, {1, 0}});
    SetRandom(a, {0, 4, 8}, 3);
    SetRandom(b, {4, 0, 4}, 7);
    FreqEnvelope out;
    SetRandom(out, {9}, 1); // a shorter table in the output grows
    // 0.25 * {0, 4, 8} + 0.75 * {4, 0, 4} = {3, 1, 5}. For tables of equal length the density is
    // taken from the earlier keyframe, here 3.
    FreqEnvelopeArray::InterpolatePointByPoint(a, b, 0.75f, out);
    EXPECT_EQ(RandomValues(out), (std::vector<float>{3, 1, 5}));
    EXPECT_EQ(out.curve.density, 3);
}

TEST(FreqEnvelopeArrayBlend, DifferentCountsStretchTheShorterTableAlongX)
{
    // a: values at x = 0 and 2; b: values at x = 0, 1, 2, 3. a read at b's
    // positions: 0, 5, 10, 10 (its last value past its end).
    FreqEnvelope a = Keyframe(0, {{0, 0}, {1, 1}});
    FreqEnvelope b = Keyframe(1, {{0, 1}, {1, 0}});
    SetRandom(a, {0, 10}, 2);
    SetRandom(b, {0, 1, 2, 3}, 1);
    FreqEnvelope out;
    // Half of each gives (0 + 0) / 2 = 0, (5 + 1) / 2 = 3, (10 + 2) / 2 = 6 and (10 + 3) / 2 =
    // 6.5. The result has the length and the density of the longer table.
    FreqEnvelopeArray::InterpolatePointByPoint(a, b, 0.5f, out);
    EXPECT_EQ(RandomValues(out), (std::vector<float>{0, 3, 6, 6.5f}));
    EXPECT_EQ(out.curve.density, 1);
    EXPECT_TRUE(out.curve.randomized);

    // A randomised curve without values contributes nothing.
    SetRandom(a, {}, 2);
    // The count claims five values while the table is empty, so the blend has to go by the table
    // itself. What remains is half of b.
    a.curve.random_count = 5;
    FreqEnvelopeArray::InterpolatePointByPoint(a, b, 0.5f, out);
    EXPECT_EQ(RandomValues(out), (std::vector<float>{0, 0.5f, 1, 1.5f}));
}

TEST(FreqEnvelopeArrayBlend, OutputMayBeOneOfTheInputs)
{
    FreqEnvelope a = Keyframe(0, {{0, 0}, {10, 1}});
    FreqEnvelope b = Keyframe(1, {{4, 2}, {20, 3}});
    SetRandom(a, {2}, 1);
    SetRandom(b, {0, 4, 8, 12, 16}, 1);
    // Here a is both input and output. Its single value 2 is needed for all five results, such as
    // (2 + 4) / 2 = 3. If the first result, 1, overwrote it too early, the second would come out
    // as 2.5.
    FreqEnvelopeArray::InterpolatePointByPoint(a, b, 0.5f, a);
    EXPECT_EQ(PointsOf(a), (std::vector<std::pair<float, float>>{{2, 1}, {15, 2}}));
    EXPECT_EQ(RandomValues(a), (std::vector<float>{1, 3, 5, 7, 9}));
}

// --- Keyframe insertion ------------------------------------------------------

TEST(FreqEnvelopeArrayAdd, BetweenTwoKeyframesInsertsTheBlendSelected)
{
    FreqEnvelopeArray array;
    array.envelopes.AddItem(Keyframe(0.0f, {{0, 0}, {100, 1}}, FreqMappingHarmonic));
    array.envelopes.AddItem(Keyframe(1.0f, {{20, 2}, {300, 3}}));
    // Both keyframes start selected, so the checks below show that the new one takes over the
    // selection and clears theirs.
    array.envelopes[0].selected = true;
    array.envelopes[1].selected = true;
    // Returns the index of the new keyframe. At half the gap its points are the averages: x (0 +
    // 20) / 2 = 10 and (100 + 300) / 2 = 200.
    EXPECT_EQ(array.AddEnvelope(0.5f, false, true), 1);
    ASSERT_EQ(array.envelopes.CountItems(), 3);
    const FreqEnvelope& added = array.envelopes[1];
    EXPECT_EQ(PointsOf(added), (std::vector<std::pair<float, float>>{{10, 1}, {200, 2}}));
    EXPECT_EQ(added.position, 0.5f);
    EXPECT_EQ(added.freq_mapping, FreqMappingHarmonic);
    EXPECT_TRUE(added.selected);
    EXPECT_FALSE(array.envelopes[0].selected);
    EXPECT_FALSE(array.envelopes[2].selected);
}

// The expected position is separate from the requested one, because a keyframe added in front of
// the first is placed at 0.
struct AddCase {
    const char* name;
    float position;
    bool copyPrevious;
    int index;
    float addedPosition;
    std::vector<std::pair<float, float>> points;
};

class FreqEnvelopeArrayAddAt : public testing::TestWithParam<AddCase>
{
};

TEST_P(FreqEnvelopeArrayAddAt, InsertsWhereThePositionBelongs)
{
    const AddCase& c = GetParam();
    FreqEnvelopeArray array;
    array.envelopes.AddItem(Keyframe(0.25f, {{0, 0}, {100, 1}}, FreqMappingHarmonic));
    array.envelopes.AddItem(Keyframe(0.75f, {{40, 4}, {200, 5}}));
    array.envelopes[1].selected = true;
    EXPECT_EQ(array.AddEnvelope(c.position, c.copyPrevious, false), c.index);
    ASSERT_EQ(array.envelopes.CountItems(), 3);
    const FreqEnvelope& added = array.envelopes[c.index];
    EXPECT_EQ(added.position, c.addedPosition);
    EXPECT_EQ(PointsOf(added), c.points);
    // Holds for the copy after the last keyframe too, though that keyframe is in Hertz. So the
    // mapping is not copied with the points but matches the first keyframe.
    EXPECT_EQ(added.freq_mapping, FreqMappingHarmonic);
    EXPECT_FALSE(added.selected);
    // The keyframe selected beforehand stays at index 1 when the new one goes behind it, and moves
    // to 2 otherwise.
    EXPECT_TRUE(array.envelopes[c.index == 2 ? 1 : 2].selected); // untouched without select
}

// For 0.375 the weight is 0.125 / 0.5 = 0.25, giving x 10 and 125. With copyPrevious the same
// place gets the earlier points unchanged. A position equal to the first keyframe's still goes in
// front of it.
INSTANTIATE_TEST_SUITE_P(
    Positions, FreqEnvelopeArrayAddAt,
    testing::Values(AddCase{"BeforeFirstCopiesItAtZero", 0.125f, false, 0, 0.0f, {{0, 0}, {100, 1}}},
                    AddCase{"AtFirstCopiesItAtZero", 0.25f, false, 0, 0.0f, {{0, 0}, {100, 1}}},
                    AddCase{"BetweenBlends", 0.375f, false, 1, 0.375f, {{10, 1}, {125, 2}}},
                    AddCase{"BetweenCopyingPrevious", 0.375f, true, 1, 0.375f, {{0, 0}, {100, 1}}},
                    AddCase{"AfterLastCopiesIt", 0.875f, false, 2, 0.875f, {{40, 4}, {200, 5}}}),
    CaseName<AddCase>);

// --- Point matching ----------------------------------------------------------

struct MatchCase {
    // The other curve runs from 0 to 200 and the edited one from 0 to 100, so equal places in a
    // segment have different x values.
    const char* name;
    float x; // of the point added to the first keyframe
    std::vector<float> otherXs;
};

class FreqEnvelopeArrayMatch : public testing::TestWithParam<MatchCase>
{
};

TEST_P(FreqEnvelopeArrayMatch, SplitsTheSameSegmentInTheOtherCurves)
{
    const MatchCase& c = GetParam();
    FreqEnvelopeArray array;
    array.envelopes.AddItem(Keyframe(0.0f, {{0, 0}, {100, 1}}));
    array.envelopes.AddItem(Keyframe(1.0f, {{0, 0}, {200, 1}}));
    // Only the edited curve gets this curvature and shape. If the matched point in the other curve
    // shows them, they came from the edited curve and not from the curve being split.
    array.envelopes[0].curve.points[0].z = 2.5f;
    array.envelopes[0].curve.points[0].type = CurveSinc;
    MultiSegmentCurve& edited = array.envelopes[0].curve;
    // The new point is added to the edited curve first, and the index returned tells the array
    // which segment was split.
    const int index = edited.AddPoint(c.x, 0.5f, 0.7f, CurveBrickwall, true);
    array.AddPointInOtherCurves(&edited, index);

    EXPECT_EQ(edited.points.CountItems(), 3); // the edited curve itself is skipped
    const MultiSegmentCurve& other = array.envelopes[1].curve;
    std::vector<float> xs;
    for (const CurvePoint& p : other.points)
        xs.push_back(p.x);
    EXPECT_EQ(xs, c.otherXs);
    const CurvePoint& matched = other.points[index];
    EXPECT_EQ(matched.y, 0.5f);
    EXPECT_FALSE(matched.highlighted);
    // The edited curve had two points, so index 2 means the new one was appended behind them and
    // split no segment.
    const bool last = index == 2;
    // Inside: the split segment's curvature and shape; at the end: the new
    // point's own.
    EXPECT_EQ(matched.z, last ? 0.7f : 2.5f);
    EXPECT_EQ(matched.type, last ? CurveBrickwall : CurveSinc);
}

// x 25 lies a quarter into 0 to 100, and a quarter into 0 to 200 is 50. An appended point must
// stay last in the other curve as well: 150 lies before its end at 200, so it is placed at 200 +
// 5, while 300 is already beyond and is kept.
INSTANTIATE_TEST_SUITE_P(
    Points, FreqEnvelopeArrayMatch,
    testing::Values(MatchCase{"Inside", 25.0f, {0, 50, 200}},
                    MatchCase{"LastWithinTheOtherCurve", 150.0f, {0, 200, 205}},
                    MatchCase{"LastBeyondTheOtherCurve", 300.0f, {0, 200, 300}}),
    CaseName<MatchCase>);

TEST(FreqEnvelopeArray, PointMatchingIgnoresInvalidIndexesAndEmptyCurves)
{
    FreqEnvelopeArray array;
    array.envelopes.AddItem(Keyframe(0.0f, {{0, 0}, {100, 1}}));
    array.envelopes.AddItem(Keyframe(0.5f, {}));
    array.envelopes.AddItem(Keyframe(1.0f, {{0, 0}, {200, 1}}));
    MultiSegmentCurve& edited = array.envelopes[0].curve;
    // Index 0 has no segment before it that could have been split, and 2 is one past the last
    // point. These must be refused before any curve is changed.
    for (int index : {0, -1, 2, 99})
        array.AddPointInOtherCurves(&edited, index);
    array.AddPointInOtherCurves(nullptr, 1);
    EXPECT_EQ(array.envelopes[2].curve.points.CountItems(), 2);
    // A valid index reaches the curve with points, not the empty one.
    array.AddPointInOtherCurves(&edited, 1);
    EXPECT_TRUE(array.envelopes[1].curve.points.IsEmpty());
    // The empty curve in between does not end the pass; the one after it still gets its point.
    EXPECT_EQ(array.envelopes[2].curve.points.CountItems(), 3);
}

TEST(FreqEnvelopeArray, EditsEveryCurve)
{
    FreqEnvelopeArray array;
    array.envelopes.AddItem(Keyframe(0.0f, {{1, 2}, {10, 3}, {20, 4}}));
    array.envelopes.AddItem(Keyframe(1.0f, {{5, 6}, {50, 7}, {60, 8}}));
    // A keyframe without points takes part in every operation below. Clamping an index to its last
    // point would give -1, so it has to be skipped.
    array.envelopes.AddItem(Keyframe(1.0f, {}));

    array.SetCurveTypesInAllCurves(7, CurveSincDown); // clamped to the last point
    EXPECT_EQ(array.envelopes[0].curve.points[2].type, CurveSincDown);
    EXPECT_EQ(array.envelopes[1].curve.points[2].type, CurveSincDown);
    // Negative indexes are clamped to the first point, just as large ones are clamped to the last.
    array.SetCurveTypesInAllCurves(-3, CurveBrickwall);
    EXPECT_EQ(array.envelopes[1].curve.points[0].type, CurveBrickwall);

    array.SetFreqMapping(FreqMappingHarmonic);
    EXPECT_EQ(array.GetFreqMapping(), FreqMappingHarmonic);
    // The mapping belongs to the keyframe and not to its points, so the empty one changes too.
    EXPECT_EQ(array.envelopes[2].freq_mapping, FreqMappingHarmonic);

    array.RemovePointFromAllCurves(1, false);
    EXPECT_EQ(PointsOf(array.envelopes[1]), (std::vector<std::pair<float, float>>{{5, 6}, {60, 8}}));

    array.envelopes[0].curve.randomized = true;
    // Despite its name this keeps the first point of each curve, with its shape, and turns the
    // random values off. A curve that was empty stays empty.
    array.RemoveAllPointsFromAllCurves();
    EXPECT_EQ(PointsOf(array.envelopes[0]), (std::vector<std::pair<float, float>>{{1, 2}}));
    EXPECT_EQ(PointsOf(array.envelopes[1]), (std::vector<std::pair<float, float>>{{5, 6}}));
    EXPECT_EQ(array.envelopes[1].curve.points[0].type, CurveBrickwall);
    EXPECT_FALSE(array.envelopes[0].curve.randomized);
    EXPECT_TRUE(array.envelopes[2].curve.points.IsEmpty());
}

// --- Repair ------------------------------------------------------------------

struct RepairCase {
    const char* name;
    std::vector<float> before;
    std::vector<float> after;
};

class FreqEnvelopeArrayRepair : public testing::TestWithParam<RepairCase>
{
};

TEST_P(FreqEnvelopeArrayRepair, ClampsSortsAndThinsPositions)
{
    const RepairCase& c = GetParam();
    FreqEnvelopeArray array;
    // Keyframes are added in the order given, without the sorting that AddEnvelope's choice of
    // place would provide, so the repair gets truly unordered input.
    for (float position : c.before)
        array.envelopes.AddItem(Keyframe(position, {{0, position}}));
    array.CheckConsistency();
    EXPECT_EQ(Positions(array), c.after);
}

// Positions are clamped to 0 to 1 and sorted. One keyframe remains at 0 and one at 1, while a run
// in between keeps at most two, which allows a jump at that position. In Mixed, 1.2 becomes 1 and
// joins the other, and three at 0.5 become two.
INSTANTIATE_TEST_SUITE_P(
    Lists, FreqEnvelopeArrayRepair,
    testing::Values(RepairCase{"Empty", {}, {}}, RepairCase{"Single", {0.4f}, {0.4f}},
                    RepairCase{"Mixed", {0, 0, 0.5f, 0.5f, 0.5f, 1, 1.2f}, {0, 0.5f, 0.5f, 1}},
                    RepairCase{"UnsortedOutOfRange", {0.7f, -0.3f, 0.2f, 4}, {0, 0.2f, 0.7f, 1}},
                    RepairCase{"NaNCountsAsZero", {kNaN, 0.5f, kNaN}, {0, 0.5f}},
                    RepairCase{"AllAtOne", {1, 1, 1}, {1}}, RepairCase{"AllAtZero", {0, -1, 0}, {0}},
                    RepairCase{"LongRunKeepsItsEnds", {0.3f, 0.3f, 0.3f, 0.3f, 0.9f}, {0.3f, 0.3f, 0.9f}},
                    RepairCase{"PairsStay", {0.2f, 0.2f, 0.6f, 0.6f}, {0.2f, 0.2f, 0.6f, 0.6f}},
                    RepairCase{"ZeroAndOneOnly", {1, 0, 1, 0}, {0, 1}}),
    CaseName<RepairCase>);

// --- Record ------------------------------------------------------------------

TEST(FreqEnvelopeArrayRecord, RoundTripIsByteIdentical)
{
    const std::vector<uint8_t> bytes = FTVE(SampleKeyframes(), 3);
    // The buffer works on a copy, so the original bytes stay a reliable reference for the
    // comparison.
    std::vector<uint8_t> copy = bytes;
    PBuffer buffer(copy.data(), static_cast<int>(copy.size()));
    FreqEnvelopeArray array;
    ASSERT_EQ(array.Unflatten(buffer), 0);
    // The reader has to stop exactly at the end of the record, or whatever follows it in a larger
    // buffer would be read from the wrong place.
    EXPECT_EQ(buffer.Position(), static_cast<int>(bytes.size()));
    ASSERT_EQ(array.envelopes.CountItems(), 3);
    EXPECT_EQ(array.envelopes[1].position, 0.5f);
    // The values are not in the record, so twelve of them prove that they were generated from the
    // stored settings.
    EXPECT_EQ(array.envelopes[1].curve.random_values.CountItems(), 12);
    EXPECT_EQ(array.envelopes[2].curve.points.CountItems(), 3);
    EXPECT_EQ(Flattened(array), bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "EVTF");

    const std::vector<uint8_t> empty = FTVE({}, 0);
    std::vector<uint8_t> emptyCopy = empty;
    PBuffer emptyBuffer(emptyCopy.data(), static_cast<int>(emptyCopy.size()));
    // The array still holds three keyframes here, so this also shows that a valid record with none
    // replaces the old content.
    ASSERT_EQ(array.Unflatten(emptyBuffer), 0);
    EXPECT_TRUE(array.envelopes.IsEmpty());
    EXPECT_EQ(Flattened(array), empty);
}

TEST(FreqEnvelopeArrayRecord, ReservedWordsAreIgnoredAndWrittenAsZero)
{
    std::vector<uint8_t> bytes = FTVE(SampleKeyframes(), 3);
    // Offsets 8 to 19 are the three reserved words. Reading accepts any content there, and writing
    // puts zeros back, so the output equals the undamaged record.
    for (size_t offset = 8; offset < 20; offset++)
        bytes[offset] = 0x5A;
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    FreqEnvelopeArray array;
    ASSERT_EQ(array.Unflatten(buffer), 0);
    EXPECT_EQ(Flattened(array), FTVE(SampleKeyframes(), 3));
}

// Truncated at every offset: -1 always. Up to the point where the count is
// believable the array is untouched; past it, exactly n keyframes, those
// whose records lie complete before the cut read in full, the rest default.
TEST(FreqEnvelopeArrayRecord, TruncationFailsAtEveryOffset)
{
    const std::vector<std::vector<uint8_t>> keyframes = SampleKeyframes();
    const std::vector<uint8_t> bytes = FTVE(keyframes, 3);
    const size_t minRecord = 68; // 'FEnv' header 20 + 'Mcrv' without points 48
    for (size_t length = 0; length < bytes.size(); length++) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
        PBuffer buffer(cut.data(), static_cast<int>(cut.size()));
        FreqEnvelopeArray array = Marker();
        EXPECT_EQ(array.Unflatten(buffer), -1);
        // A count is believable if the bytes left could hold that many smallest records. At 227
        // bytes, (227 - 24) / 68 gives 2 and the count of 3 is refused; 228 is the first length
        // that passes.
        if (length < 24 || 3 > (length - 24) / minRecord) {
            EXPECT_EQ(buffer.Position(), 0);
            ExpectMarker(array);
            continue;
        }
        ASSERT_EQ(array.envelopes.CountItems(), 3);
        // The keyframes end at 124, 224 and 340. Any length that reaches this point is at least
        // 228, so the first two are read in full and the third is always cut.
        size_t end = 24;
        bool complete = true;
        for (int k = 0; k < 3; k++) {
            end += keyframes[size_t(k)].size();
            // Once one keyframe is incomplete the flag stays false, because reading does not
            // resume after a failure.
            complete = complete && end <= length;
            if (complete)
                EXPECT_FALSE(IsDefaultKeyframe(array.envelopes[k])) << k;
            else
                EXPECT_TRUE(IsDefaultKeyframe(array.envelopes[k])) << k;
        }
    }
}

// A few bytes to write over a good record at the given offset; the rest of the record stays valid,
// so the refusal can be traced to that one field.
struct HeaderDamage {
    const char* name;
    size_t offset;
    std::vector<uint8_t> value;
};

class FreqEnvelopeArrayHeaderDamage : public testing::TestWithParam<HeaderDamage>
{
};

TEST_P(FreqEnvelopeArrayHeaderDamage, IsRefusedUnchanged)
{
    const HeaderDamage& c = GetParam();
    std::vector<uint8_t> bytes = FTVE(SampleKeyframes(), 3);
    for (size_t k = 0; k < c.value.size(); k++)
        bytes[c.offset + k] = c.value[k];
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    FreqEnvelopeArray array = Marker();
    EXPECT_EQ(array.Unflatten(buffer), -1);
    // A refused header leaves the position at the start, so the caller can still try the same
    // bytes as something else.
    EXPECT_EQ(buffer.Position(), 0);
    ExpectMarker(array);
}

// The tag is stored lowest byte first, so the letters in reading order are wrong. After the header
// 316 bytes remain, enough for 316 / 68 = 4 smallest keyframes, which is why a count of 9 is
// refused. The huge count must be refused before memory is reserved for it.
INSTANTIATE_TEST_SUITE_P(
    Fields, FreqEnvelopeArrayHeaderDamage,
    testing::Values(HeaderDamage{"Tag", 0, {'E', 'V', 'T', 'G'}}, HeaderDamage{"TagByteOrder", 0, {'F', 'T', 'V', 'E'}},
                    HeaderDamage{"VersionZero", 4, {0, 0, 0, 0}}, HeaderDamage{"VersionTwo", 4, {2, 0, 0, 0}},
                    HeaderDamage{"NegativeCount", 20, {0xFF, 0xFF, 0xFF, 0xFF}},
                    HeaderDamage{"HugeCount", 20, {0xFF, 0xFF, 0xFF, 0x7F}},
                    HeaderDamage{"CountBeyondTheBytes", 20, {9, 0, 0, 0}}),
    CaseName<HeaderDamage>);

TEST(FreqEnvelopeArrayRecord, ADamagedKeyframeStillYieldsNKeyframes)
{
    std::vector<std::vector<uint8_t>> keyframes = SampleKeyframes();
    // The damage lies behind the header, so the header is accepted and the three keyframes are
    // created before the failure is found.
    keyframes[1][0] ^= 0xFF; // its 'FEnv' tag
    const std::vector<uint8_t> bytes = FTVE(keyframes, 3);
    std::vector<uint8_t> copy = bytes;
    PBuffer buffer(copy.data(), static_cast<int>(copy.size()));
    FreqEnvelopeArray array = Marker();
    EXPECT_EQ(array.Unflatten(buffer), -1);
    ASSERT_EQ(array.envelopes.CountItems(), 3);
    EXPECT_EQ(array.envelopes[0].curve.points.CountItems(), 2);
    EXPECT_TRUE(IsDefaultKeyframe(array.envelopes[1]));
    // The third record is intact but is not read: after a failure in the second, its starting
    // point is not known for certain.
    EXPECT_TRUE(IsDefaultKeyframe(array.envelopes[2]));
    // Evaluating what was read is safe.
    FreqEnvelope out;
    for (float position : {0.0f, 0.3f, 1.0f})
        array.GetEnvelopeLowLevel(position, out);
}

// Every byte flipped in turn: whatever the damage, the reader answers 0 or
// -1, never reads past the record, and on success writes what it read back.
TEST(FreqEnvelopeArrayRecord, FlippedBytesNeverBreakTheReader)
{
    const std::vector<uint8_t> bytes = FTVE(SampleKeyframes(), 3);
    for (size_t offset = 0; offset < bytes.size(); offset++) {
        SCOPED_TRACE(offset);
        std::vector<uint8_t> flipped = bytes;
        // XOR with 0xFF inverts all eight bits, so the byte is certain to change.
        flipped[offset] ^= 0xFF;
        PBuffer buffer(flipped.data(), static_cast<int>(flipped.size()));
        FreqEnvelopeArray array = Marker();
        const int status = array.Unflatten(buffer);
        ASSERT_TRUE(status == 0 || status == -1);
        EXPECT_LE(buffer.Position(), static_cast<int>(flipped.size()));
        // Inverting any byte of the count makes it negative or far too large: in the lowest byte,
        // 3 becomes 252. So each of these offsets has to be refused with the marker intact.
        if (offset < 8 || (offset >= 20 && offset < 24)) {
            EXPECT_EQ(status, -1); // tag, version, count
            ExpectMarker(array);
        } else if (status == -1) {
            // A failure behind the header still leaves the announced number of keyframes, filled
            // or default.
            EXPECT_EQ(array.envelopes.CountItems(), 3);
        } else {
            PBuffer again;
            ASSERT_EQ(array.Flatten(again), 0);
            FreqEnvelopeArray reread;
            // Writing leaves the position at the end; without going back, the reader would find no
            // bytes.
            again.SetPosition(0);
            ASSERT_EQ(reread.Unflatten(again), 0);
            // Compares written forms instead of the damaged input, as reserved words come back as
            // zeros. Comparing bytes also works for a NaN, which never equals itself as a float.
            EXPECT_EQ(Flattened(reread), Flattened(array));
        }
    }
}

TEST(FreqEnvelopeArrayRecord, RandomValuesOfOneRecordAreCapped)
{
    // Each keyframe asks for the most random values a curve generates, one
    // keyframe more than the record's allowance holds.
    const int perCurve = MultiSegmentCurve::kMaxRandomValues;
    // The number of full tables that fit into the allowance; the loop below runs up to and
    // including it, which makes one too many.
    const int allowed = FreqEnvelopeArray::kMaxRandomValuesPerRecord / perCurve;
    std::vector<std::vector<uint8_t>> keyframes;
    for (int k = 0; k <= allowed; k++)
        keyframes.push_back(FEnv(0, 0.0f, {{0, 1}}, true, perCurve));
    // Each keyframe takes 84 bytes but asks for perCurve values, so the size of the record does
    // not limit the memory. That is the reason for a total limit across the record.
    std::vector<uint8_t> bytes = FTVE(keyframes, allowed + 1);
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    FreqEnvelopeArray array;
    EXPECT_EQ(array.Unflatten(buffer), -1);
    ASSERT_EQ(array.envelopes.CountItems(), allowed + 1);
    for (int k = 0; k < allowed; k++)
        EXPECT_EQ(array.envelopes[k].curve.random_values.CountItems(), perCurve) << k;
    // The keyframe that would exceed the total is left default, while those before it keep their
    // complete tables.
    EXPECT_TRUE(IsDefaultKeyframe(array.envelopes[allowed]));
}

} // namespace
