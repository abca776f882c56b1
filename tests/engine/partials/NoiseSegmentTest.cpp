// Noise segments: the polyline, the shapes and edge setters, joining, the
// rendering into partials and the 'NSeg' record.

#include "engine/partials/NoiseSegment.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace
{

// Adds the points in the order given, without sorting, so tests can build reversed or damaged
// polylines. The caller owns the result: tests either hold it in a unique_ptr or hand it to a
// Partials and do not delete it themselves.
NoiseSegment* MakeSegment(std::initializer_list<std::pair<float, float>> points, int partials = 100)
{
    auto* segment = new NoiseSegment;
    for (const auto& [f, a] : points)
        segment->points.AddItem({f, a});
    segment->partial_count = partials;
    return segment;
}

// The segment at n; the tests only ask for segments that exist.
NoiseSegment& Seg(const Partials& p, int n)
{
    NoiseSegment* segment = p.noise_segments.ItemAt(n);
    // A gtest ASSERT returns from a void function and cannot be used here, where a reference must
    // be returned; stopping the program avoids a null dereference.
    if (segment == nullptr)
        std::abort();
    return *segment;
}

// Drops the amplitudes, so a whole row of frequencies can be compared in one expectation.
std::vector<float> SegmentFrequencies(const NoiseSegment& segment)
{
    std::vector<float> out;
    for (const FreqAmpl& point : segment.points)
        out.push_back(point.frequency);
    return out;
}

// xoroshiro128+ and its float draw, written here from the generator's
// definition, to predict the draws of the rendering.
struct ModelGenerator {
    uint64_t s0;
    uint64_t s1;
    float Next()
    {
        // The output is the sum of the old state, so it has to be taken before s0 and s1 advance.
        const uint64_t result = s0 + s1;
        const uint64_t t = s1 ^ s0;
        // The new s0 still needs the old one, while the new s1 depends only on t; that is why t is
        // computed before either is overwritten.
        s0 = std::rotl(s0, 24) ^ t ^ (t << 16);
        s1 = std::rotl(t, 37);
        // Keeps the upper half of the sum and clears its top bit, which leaves 31 bits, from 0 to
        // 2147483647.
        const uint32_t bits31 = static_cast<uint32_t>(result >> 32) & 0x7FFFFFFFu;
        // The division by 2^31 is done in double. The largest value, 2147483647 / 2147483648,
        // rounds up to exactly 1.0f, so the draw can reach 1.
        return static_cast<float>(static_cast<double>(bits31) / 2147483648.0);
    }
};

// Little-endian record bytes, written field by field from the layout.
struct SegmentBytes {
    std::vector<uint8_t> data;
    void U32(uint32_t v)
    {
        // Shifting puts the low byte first whatever the byte order of the host: 0x4E536567 becomes
        // 67 65 53 4E.
        for (int k = 0; k < 4; k++)
            data.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    // Copies the bit pattern rather than converting the number, so negative values and NaN can be
    // written as well.
    void F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
};

std::vector<uint8_t> Flattened(const NoiseSegment& segment)
{
    PBuffer buffer;
    segment.Flatten(buffer);
    // Position is the number of bytes written so far, so only the record itself is copied,
    // whatever the size of the buffer behind it.
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

TEST(NoiseSegment, AmplitudeAlongThePolyline)
{
    // The two points at 20 form a vertical jump from 3 to 5. At 15, halfway from 1 to 3, the
    // result is 2; at 30, halfway from 5 to 1, it is 3. Frequencies outside the ends take the
    // amplitude of the nearer end.
    std::unique_ptr<NoiseSegment> s(MakeSegment({{10, 1.0f}, {20, 3.0f}, {20, 5.0f}, {40, 1.0f}}));
    struct Case {
        float frequency;
        float expected;
    } cases[] = {{5, 1.0f},  {10, 1.0f}, {15, 2.0f}, {20, 3.0f}, // the first pair enclosing 20 wins
                 {30, 3.0f}, {40, 1.0f}, {99, 1.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(s->GetAmplitude(c.frequency), c.expected) << c.frequency;

    // A polyline always has a pair around a frequency between its ends,
    // unless a damaged point breaks it.
    std::unique_ptr<NoiseSegment> broken(MakeSegment({{10, 1.0f}, {NAN, 2.0f}, {30, 3.0f}}));
    // 25 lies between the ends, but neither pair encloses it because comparisons with NaN are
    // false, so the search ends without a match and gives 0.
    EXPECT_EQ(broken->GetAmplitude(25.0f), 0.0f);
    NoiseSegment empty;
    EXPECT_EQ(empty.GetAmplitude(1.0f), 0.0f);
    EXPECT_EQ(empty.GetMaxAmplitude(), 0.0f);
    std::unique_ptr<NoiseSegment> negative(MakeSegment({{1, -2.0f}}));
    // The maximum never drops below 0, so a polyline with only negative amplitudes reports 0.
    EXPECT_EQ(negative->GetMaxAmplitude(), 0.0f);
}

TEST(NoiseSegment, InitAndSort)
{
    NoiseSegment s;
    // Both edges are included, so five points make four steps of (200 - 100) / 4 = 25.
    s.Init(5, 100.0f, 200.0f, 0.5f);
    EXPECT_EQ(SegmentFrequencies(s), (std::vector<float>{100, 125, 150, 175, 200}));
    // One point leaves no step to divide the span by, so only the low edge is placed.
    s.Init(1, 100.0f, 200.0f, 0.5f);
    EXPECT_EQ(SegmentFrequencies(s), (std::vector<float>{100}));
    s.Init(0, 100.0f, 200.0f, 0.5f);
    EXPECT_TRUE(s.points.IsEmpty());

    std::unique_ptr<NoiseSegment> t(MakeSegment({{3, 0}, {NAN, 0}, {1, 0}, {2, 0}}));
    // NaN has no order under a plain less-than, which would break the sort; it has to be placed
    // explicitly, here behind all numbers.
    t->Sort();
    std::vector<float> sorted = SegmentFrequencies(*t);
    EXPECT_EQ(sorted[0], 1.0f);
    EXPECT_EQ(sorted[2], 3.0f);
    EXPECT_TRUE(std::isnan(sorted[3]));
}

TEST(NoiseSegment, RenderingFollowsTheGridWithSeededJitter)
{
    Partials p;
    p.Reset();
    p.noise_set = 1;
    p.AddNoiseSegment(MakeSegment({{1.0f, 0.5f}, {2.0f, 1.0f}}, 100), false);
    // Rendering must leave the seed of the set as it was, or the next rendering would give
    // different partials.
    const rnd_context seedBefore = p.seed;
    p.RenderNoiseSegmentsToPartials();
    ASSERT_EQ(p.count, 100);
    EXPECT_EQ(p.seed.s0, seedBefore.s0);
    EXPECT_EQ(p.seed.s1, seedBefore.s1);

    // The model must start from the same state as the rendering; after that the two stay in step
    // only if they make the same number of draws.
    ModelGenerator model{0x1969FEB6969FEB24ull, 0x000BABE2001DEC17ull};
    // 100 partials include both edges, which leaves 99 steps between 1 and 2.
    const float step = 1.0f / 99.0f;
    // The grid position is summed up step by step instead of being computed as k * step, so that
    // the float rounding follows that of the rendering.
    float h = 1.0f;
    for (int k = 0; k < 100; k++) {
        // Each partial takes two draws, first for its frequency and then for its phase. Swapping
        // them would change every value that follows.
        const float r1 = model.Next();
        const float r2 = model.Next();
        // The jitter only moves a partial upwards and by at most 0.9 of a step, so it stays below
        // the next grid point and the partials come out in ascending order.
        EXPECT_FLOAT_EQ(p.GetFrequency(k), h + r1 * 0.9f * step) << k;
        EXPECT_GE(p.GetFrequency(k), 1.0f + static_cast<float>(k) / 99.0f - 1e-5f) << k;
        EXPECT_LT(p.GetFrequency(k), 1.0f + (static_cast<float>(k) + 0.9f) / 99.0f + 1e-5f) << k;
        EXPECT_NEAR(p.GetAmplitude(k), 0.5f + 0.5f * (h - 1.0f), 1e-6f) << k; // at the grid point
        // The phase is the draw itself, without any arithmetic, so it can be compared exactly.
        EXPECT_EQ(p.GetPhaseInternal(k), r2) << k;
        EXPECT_TRUE(p.partial_records[k].noise_partial);
        EXPECT_FALSE(p.partial_records[k].selected);
        h += step;
    }
}

TEST(NoiseSegment, RegeneratingIsBitIdentical)
{
    Partials p;
    p.Reset();
    p.noise_set = 1;
    p.AddNoiseSegment(MakeSegment({{1.0f, 0.5f}, {3.0f, 1.0f}}, 37), false);
    p.AddNoiseSegment(MakeSegment({{2.0f, 0.25f}, {8.0f, 0.25f}}, 200), false);
    p.RenderNoiseSegmentsToPartials();
    const int n = p.count;
    ASSERT_EQ(n, 237);
    // A copy is needed because the second rendering writes the store of the set again.
    std::vector<float> first(p.simd.Data(), p.simd.Data() + p.simd.CountItems());
    // Plants an entry that refers to the old partials; rendering again has to drop it, since the
    // partials it belonged to are replaced.
    p.extra_data_users.AddItem({nullptr, 0, 3});
    p.RenderNoiseSegmentsToPartials();
    ASSERT_EQ(p.count, n);
    EXPECT_EQ(p.extra_data_users.CountItems(), 0);
    // Comparing bytes is stricter than comparing floats: it also tells 0 from -0.
    EXPECT_EQ(std::memcmp(first.data(), p.simd.Data(), first.size() * sizeof(float)), 0);
    // The segments overlap between 2 and 3, so simply appending the second one's partials would
    // break the order; the finished set has to be ordered as a whole.
    for (int i = 1; i < n; i++)
        ASSERT_LE(p.GetFrequency(i - 1), p.GetFrequency(i)) << i;
}

TEST(NoiseSegment, LaterSegmentsContinueTheSequence)
{
    // The second segment's partials depend on how many the first drew.
    auto render = [](int firstCount) {
        // Each call starts from a fresh set, so both renderings begin with the same seed and
        // differ only in the size of the first segment.
        Partials p;
        p.Reset();
        p.noise_set = 1;
        p.AddNoiseSegment(MakeSegment({{1.0f, 1.0f}, {2.0f, 1.0f}}, firstCount), false);
        p.AddNoiseSegment(MakeSegment({{10.0f, 1.0f}, {20.0f, 1.0f}}, 10), false);
        p.RenderNoiseSegmentsToPartials();
        std::vector<float> high;
        // The first segment ends near 2 even with jitter, so a limit of 10 picks out exactly the
        // partials of the second.
        for (int i = 0; i < p.count; i++)
            if (p.GetFrequency(i) >= 10.0f)
                high.push_back(p.GetFrequency(i));
        return high;
    };
    // At two draws per partial, the second segment starts after 20 draws here and after 22 in the
    // next rendering, which shifts all its jitter.
    const std::vector<float> a = render(10);
    const std::vector<float> b = render(11);
    ASSERT_EQ(a.size(), 10u);
    ASSERT_EQ(b.size(), 10u);
    EXPECT_NE(a, b);
}

TEST(NoiseSegment, RenderingEdgeCases)
{
    // A count of one and a single point both leave no usable step, yet each must give one partial.
    // Reversed or NaN edges give no valid span and must render nothing.
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> points;
        int partials;
        int expected;
    } cases[] = {
        // The grid starts at 0.01 with the step of the full span (0.1), so it
        // runs out of room before the tenth step.
        {"low edge below 0.01", {{0.0f, 1.0f}, {1.0f, 1.0f}}, 11, 10},
        {"count of zero", {{1.0f, 1.0f}, {2.0f, 1.0f}}, 0, 0},
        {"negative count", {{1.0f, 1.0f}, {2.0f, 1.0f}}, -5, 0},
        {"count of one", {{1.0f, 1.0f}, {2.0f, 1.0f}}, 1, 1},
        {"no points", {}, 100, 0},
        {"one point", {{5.0f, 1.0f}}, 100, 1},
        {"reversed edges", {{2.0f, 1.0f}, {1.0f, 1.0f}}, 10, 0},
        {"nan edge", {{1.0f, 1.0f}, {NAN, 1.0f}}, 10, 0},
    };
    for (const Case& c : cases) {
        Partials p;
        p.Reset();
        p.noise_set = 1;
        auto* segment = new NoiseSegment;
        for (const auto& [f, a] : c.points)
            segment->points.AddItem({f, a});
        segment->partial_count = c.partials;
        p.noise_segments.AddItem(segment); // unsorted on purpose
        p.RenderNoiseSegmentsToPartials();
        EXPECT_EQ(p.count, c.expected) << c.name;
        // With an expected count of 0 there is no first partial to look at.
        if (c.expected > 0) {
            EXPECT_GE(p.GetFrequency(0), 0.01f) << c.name;
        }
    }

    // A set that is not a noise set keeps its partials.
    Partials plain;
    plain.AddNoiseSegment(MakeSegment({{1.0f, 1.0f}, {2.0f, 1.0f}}), false);
    plain.RenderNoiseSegmentsToPartials();
    EXPECT_EQ(plain.count, 100);
    // The segment also asks for 100 partials, so the count alone could not show whether they were
    // replaced; the missing noise mark does.
    EXPECT_FALSE(plain.partial_records[0].noise_partial);
}

TEST(NoiseSegment, RenderingStopsAtTheNoisePartialLimit)
{
    Partials p;
    p.Reset();
    // The step is about 5e-10, too small to change 1.0f when added to it. The grid therefore
    // stands still, and the limit alone ends the rendering.
    p.AddNoiseSegment(MakeSegment({{1.0f, 1.0f}, {2.0f, 1.0f}}, 2000000000), false);
    rnd_context generator{1, 2};
    p.RenderNoiseSegment(0, &generator, false);
    EXPECT_EQ(p.count, Partials::kMaxNoisePartials);
    // This direct call passes false and its partials carry no noise mark, unlike those made by
    // RenderNoiseSegmentsToPartials.
    EXPECT_FALSE(p.partial_records[0].noise_partial);
}

TEST(NoiseSegment, SpectralShapes)
{
    Partials p;
    p.AddNoiseSegment(MakeSegment({{100, 0.2f}, {300, 1.0f}, {420, 0.5f}}), false);
    p.ConvertNoiseSegmentToBrown(0);
    // The pointer is used across the conversions below, so each of them has to rework this segment
    // in place rather than replace the object.
    const NoiseSegment* s = &Seg(p, 0);
    // 160 points over a span of 320 are 2 apart, so point k lies at 100 + 2 * k. Point 50 is then
    // at 200, one octave above the low edge.
    ASSERT_EQ(s->points.CountItems(), 160);
    EXPECT_EQ(s->points[0].frequency, 100.0f);
    // The curve starts at the former peak of 1.0, not at the 0.2 the low edge had before.
    EXPECT_NEAR(s->points[0].amplitude, 1.0f, 1e-5f);
    EXPECT_EQ(s->points[50].frequency, 200.0f);
    EXPECT_NEAR(s->points[50].amplitude, 0.501187f, 1e-4f); // -6 dB one octave up
    EXPECT_EQ(s->points[159].frequency, 418.0f);            // one step below the old edge

    // Restores a flat segment up to 420; the converted one ends at 418, which would give another
    // step and move point 50 away from the octave.
    Seg(p, 0).points.SetCount(0);
    Seg(p, 0).points.AddItem({100, 0.5f});
    Seg(p, 0).points.AddItem({420, 0.5f});
    p.ConvertNoiseSegmentToPink(0);
    EXPECT_NEAR(s->points[50].amplitude, 0.5f * 0.707946f, 1e-4f); // -3 dB

    // Only the present edges and the peak survive. The pink curve ended at 418 and started at its
    // peak of 0.5, so the result is flat at 0.5 between 100 and 418.
    p.ConvertNoiseSegmentToRectangle(0);
    ASSERT_EQ(s->points.CountItems(), 2);
    EXPECT_EQ(s->points[0].frequency, 100.0f);
    EXPECT_EQ(s->points[1].frequency, 418.0f);
    EXPECT_FLOAT_EQ(s->points[1].amplitude, 0.5f);

    // Moves the top back to 420, so that the step is 2 again and the centre, 260, falls exactly on
    // point 80.
    Seg(p, 0).points[1].frequency = 420.0f;
    p.ConvertNoiseSegmentToSinc(0);
    ASSERT_EQ(s->points.CountItems(), 160);
    EXPECT_NEAR(s->points[0].amplitude, 0.0f,
                1e-4f);                         // the edge: the lowest of sin(x)/x lifted to 0
    EXPECT_EQ(s->points[80].frequency, 260.0f); // the centre
    EXPECT_FLOAT_EQ(s->points[80].amplitude, 0.5f);
    // m = 0.5: sin(2.25) / 2.25 = 0.3458103
    EXPECT_NEAR(s->points[120].amplitude, 0.5f * (0.3458103f + 0.21722892f) * 0.82153815f, 1e-5f);

    // A silent segment has a peak of 0. The shapes must still produce their usual number of
    // points, all at 0 and without a NaN from dividing by the peak.
    for (int kind = 0; kind < 3; kind++) {
        Partials silent;
        silent.AddNoiseSegment(MakeSegment({{100, 0.0f}, {200, 0.0f}}), false);
        if (kind == 0)
            silent.ConvertNoiseSegmentToBrown(0);
        else if (kind == 1)
            silent.ConvertNoiseSegmentToPink(0);
        else
            silent.ConvertNoiseSegmentToRectangle(0);
        const NoiseSegment* z = &Seg(silent, 0);
        EXPECT_EQ(z->points.CountItems(), kind == 2 ? 2 : 160);
        EXPECT_EQ(z->GetMaxAmplitude(), 0.0f);
    }

    Partials many;
    many.AddNoiseSegment(MakeSegment({{100, 1.0f}, {200, 1.0f}}), false);
    many.AddNoiseSegment(MakeSegment({{300, 1.0f}, {400, 1.0f}}), false);
    many.AddNoiseSegment(new NoiseSegment, false); // no points: left alone
    // The first segment stays unselected and has to keep its two points.
    Seg(many, 1).selected = true;
    Seg(many, 2).selected = true;
    many.ConvertSelectedNoiseSegmentsToBrown();
    EXPECT_EQ(Seg(many, 0).points.CountItems(), 2);
    EXPECT_EQ(Seg(many, 1).points.CountItems(), 160);
    EXPECT_EQ(Seg(many, 2).points.CountItems(), 0);
}

TEST(NoiseSegment, LevelAndEdgeSetters)
{
    Partials p;
    p.AddNoiseSegment(MakeSegment({{100, 0.5f}, {150, 1.0f}, {200, 0.25f}}), false);
    // Halving the peak from 1.0 to 0.5 scales all points alike, so 0.25 becomes 0.125 and the
    // shape is kept.
    EXPECT_EQ(p.SetNoiseSegmentMaxAmplitude(0, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(p.GetNoiseSegmentMaxAmplitude(0), 0.5f);
    EXPECT_FLOAT_EQ(Seg(p, 0).points[2].amplitude, 0.125f);
    // A request for 0 is raised to 0.001. Scaling to 0 would erase the shape, and no later factor
    // could bring it back. The return value is the level really used.
    EXPECT_FLOAT_EQ(p.SetNoiseSegmentMaxAmplitude(0, 0.0f), 0.001f);
    EXPECT_FLOAT_EQ(p.GetNoiseSegmentMaxAmplitude(0), 0.001f);

    // The high edge stays fixed and the points between are mapped in proportion: 150 was halfway
    // from 100 to 200, so it moves to 175, halfway from 150 to 200.
    EXPECT_EQ(p.SetNoiseSegmentMinFrequency(0, 150.0f), 150.0f);
    EXPECT_EQ(SegmentFrequencies(Seg(p, 0)), (std::vector<float>{150, 175, 200}));
    // A low edge that reaches the high edge would leave no span, so the call changes nothing and
    // returns the current edge.
    EXPECT_EQ(p.SetNoiseSegmentMinFrequency(0, 200.0f), 150.0f); // refused
    // Now the low edge is fixed. The span grows from 50 to 100, and the middle point moves from
    // 175 to 200.
    EXPECT_EQ(p.SetNoiseSegmentMaxFrequency(0, 250.0f), 250.0f);
    EXPECT_EQ(SegmentFrequencies(Seg(p, 0)), (std::vector<float>{150, 200, 250}));
    EXPECT_EQ(p.SetNoiseSegmentMaxFrequency(0, 100.0f), 250.0f); // refused
    EXPECT_EQ(p.SetNoiseSegmentMaxFrequency(0, NAN), 250.0f);
    EXPECT_EQ(p.GetNoiseSegmentMinFrequency(0), 150.0f);
    EXPECT_EQ(p.GetNoiseSegmentMaxFrequency(0), 250.0f);

    p.AddNoiseSegment(MakeSegment({{10, 0.0f}, {20, 0.0f}}), false);
    // The requested level is returned even though no factor can raise an all-zero segment to it.
    EXPECT_FLOAT_EQ(p.SetNoiseSegmentMaxAmplitude(1, 0.7f), 0.7f);
    EXPECT_EQ(p.GetNoiseSegmentMaxAmplitude(1), 0.0f); // all-zero: left alone

    p.AddNoiseSegment(MakeSegment({{30, 1.0f}, {30, 1.0f}}), false);
    // Both edges are at 30, so mapping in proportion would divide by a span of 0.
    EXPECT_EQ(p.SetNoiseSegmentMinFrequency(2, 10.0f), 30.0f); // no span to rescale
    EXPECT_EQ(p.SetNoiseSegmentMaxFrequency(2, 50.0f), 30.0f);

    // Out of range: nothing, and neutral results.
    EXPECT_EQ(p.GetNoiseSegmentMaxAmplitude(9), 0.0f);
    EXPECT_EQ(p.SetNoiseSegmentMinFrequency(9, 1.0f), 0.0f);
    p.RemoveNoiseSegment(9);
    p.RemoveNoiseSegment(-1);
    EXPECT_EQ(p.noise_segments.CountItems(), 3);
}

TEST(NoiseSegment, MovingAndScaling)
{
    Partials p;
    p.AddNoiseSegment(MakeSegment({{100, 0.5f}, {200, 1.0f}}), false);
    p.AddNoiseSegment(MakeSegment({{300, 0.5f}, {500, 1.0f}}), false);
    Seg(p, 1).selected = true;
    // Scaling stretches around the centre: 300 to 500 has its centre at 400 and a width of 200,
    // and doubling the width gives 200 to 600.
    EXPECT_EQ(p.ScaleSelectedNoiseSegmentsWithValue(2.0f), 2.0f);
    EXPECT_EQ(SegmentFrequencies(Seg(p, 1)), (std::vector<float>{200, 600}));
    // Moving by a value multiplies the frequencies, which keeps their ratios; moving by an offset,
    // tested next, adds and keeps the differences.
    EXPECT_EQ(p.MoveSelectedNoiseSegmentsWithValue(0.5f), 0.5f);
    EXPECT_EQ(SegmentFrequencies(Seg(p, 1)), (std::vector<float>{100, 300}));
    EXPECT_EQ(p.MoveSelectedNoiseSegmentsByOffset(-50.0f), -50.0f);
    EXPECT_EQ(SegmentFrequencies(Seg(p, 1)), (std::vector<float>{50, 250}));
    // Multiplying acts on the amplitudes and leaves the frequencies alone.
    EXPECT_EQ(p.MultiplySelectedNoiseSegmentsWithValue(3.0f), 3.0f);
    EXPECT_EQ(Seg(p, 1).points[1].amplitude, 3.0f);
    EXPECT_EQ(SegmentFrequencies(Seg(p, 0)), (std::vector<float>{100, 200}));

    p.RemoveSelectedNoiseSegments();
    ASSERT_EQ(p.noise_segments.CountItems(), 1);
    // The segment left over is the unselected one, which now has index 0.
    EXPECT_EQ(Seg(p, 0).LowEdge(), 100.0f);
    p.RemoveNoiseSegment(0);
    EXPECT_EQ(p.noise_segments.CountItems(), 0);
}

TEST(NoiseSegment, JoiningTakesOverWhatLiesOutside)
{
    Partials p;
    p.AddNoiseSegment(MakeSegment({{50, 0.1f}, {80, 0.2f}, {150, 0.3f}}), false);
    p.AddNoiseSegment(MakeSegment({{180, 0.4f}, {200, 0.5f}, {300, 0.6f}}), false);
    p.AddNoiseSegment(MakeSegment({{500, 0.7f}, {600, 0.8f}}), false);
    // The new segment covers 100 to 200. The first existing one gives its points at 50 and 80, the
    // second those at 200 and 300; their points at 150 and 180 lie inside and are dropped. A point
    // exactly on the high edge is kept, so 200 appears twice.
    p.AddNoiseSegment(MakeSegment({{200, 1.0f}, {150, 1.0f}, {100, 1.0f}}), true); // sorted first
    ASSERT_EQ(p.noise_segments.CountItems(), 2);
    // The merged segments are removed and the joined one goes to the end of the list, so the
    // indices of other segments can change.
    EXPECT_EQ(Seg(p, 0).LowEdge(), 500.0f); // untouched, keeps its place
    const NoiseSegment* joined = &Seg(p, 1);
    EXPECT_EQ(SegmentFrequencies(*joined), (std::vector<float>{50, 80, 100, 150, 200, 200, 300}));
    EXPECT_EQ(joined->points[0].amplitude, 0.1f);
    EXPECT_EQ(joined->points[6].amplitude, 0.6f);

    Partials q;
    q.AddNoiseSegment(MakeSegment({{120, 0.5f}, {140, 0.5f}}), false);
    q.AddNoiseSegment(MakeSegment({{130, 0.5f}}), false); // a single frequency inside
    q.AddNoiseSegment(MakeSegment({{100, 1.0f}, {200, 1.0f}}), true);
    // Segments that lie wholly inside the new one add no points and simply disappear.
    ASSERT_EQ(q.noise_segments.CountItems(), 1);
    EXPECT_EQ(SegmentFrequencies(Seg(q, 0)), (std::vector<float>{100, 200}));

    // A new segment inside an existing one gains both outer parts.
    Partials r;
    r.AddNoiseSegment(MakeSegment({{50, 0.1f}, {120, 0.2f}, {180, 0.3f}, {250, 0.4f}}), false);
    r.AddNoiseSegment(MakeSegment({{100, 1.0f}, {200, 1.0f}}), true);
    ASSERT_EQ(r.noise_segments.CountItems(), 1);
    // The inner points at 120 and 180 give way to the new segment, which lies between them and the
    // outer points.
    EXPECT_EQ(SegmentFrequencies(Seg(r, 0)), (std::vector<float>{50, 100, 200, 250}));

    // Without join nothing merges.
    Partials s;
    s.AddNoiseSegment(MakeSegment({{50, 0.1f}, {150, 0.3f}}), false);
    s.AddNoiseSegment(MakeSegment({{100, 1.0f}, {200, 1.0f}}), false);
    EXPECT_EQ(s.noise_segments.CountItems(), 2);
}

// --- 'NSeg' record ---------------------------------------------------------

// Every segment edit tells the set's handler exactly once when it is done,
// the Selected variants and joins included; an edit the handler makes
// itself tells nobody, and reading tells nobody.
TEST(NoiseSegment, EveryEditTellsTheHandlerOnce)
{
    // The edits capture nothing, so each lambda converts to a plain function pointer.
    struct Edit {
        const char* name;
        void (*apply)(Partials&);
    };
    const Edit edits[] = {
        {"add",
         [](Partials& p) {
             // Lies apart from both prepared segments, at 1 to 2 and 3 to 4.
             p.AddNoiseSegment(MakeSegment({{5, 1}, {6, 1}}), false);
         }},
        {"add joining two",
         [](Partials& p) {
             // Spans both prepared segments, so one call absorbs two of them and must still report
             // a single edit.
             p.AddNoiseSegment(MakeSegment({{1, 1}, {4, 1}}), true);
         }},
        {"remove", [](Partials& p) { p.RemoveNoiseSegment(0); }},
        {"remove selected", [](Partials& p) { p.RemoveSelectedNoiseSegments(); }},
        {"multiply", [](Partials& p) { p.MultiplyNoiseSegmentWithValue(0, 2.0f); }},
        {"multiply selected", [](Partials& p) { p.MultiplySelectedNoiseSegmentsWithValue(2.0f); }},
        {"scale", [](Partials& p) { p.ScaleNoiseSegmentWithValue(0, 2.0f); }},
        {"scale selected", [](Partials& p) { p.ScaleSelectedNoiseSegmentsWithValue(2.0f); }},
        {"move", [](Partials& p) { p.MoveNoiseSegmentWithValue(0, 2.0f); }},
        {"move selected", [](Partials& p) { p.MoveSelectedNoiseSegmentsWithValue(2.0f); }},
        {"offset", [](Partials& p) { p.MoveNoiseSegmentByOffset(0, 1.0f); }},
        {"offset selected", [](Partials& p) { p.MoveSelectedNoiseSegmentsByOffset(1.0f); }},
        {"brown", [](Partials& p) { p.ConvertNoiseSegmentToBrown(0); }},
        {"brown selected", [](Partials& p) { p.ConvertSelectedNoiseSegmentsToBrown(); }},
        {"pink", [](Partials& p) { p.ConvertNoiseSegmentToPink(0); }},
        {"pink selected", [](Partials& p) { p.ConvertSelectedNoiseSegmentsToPink(); }},
        {"sinc", [](Partials& p) { p.ConvertNoiseSegmentToSinc(0); }},
        {"sinc selected", [](Partials& p) { p.ConvertSelectedNoiseSegmentsToSinc(); }},
        {"rectangle", [](Partials& p) { p.ConvertNoiseSegmentToRectangle(0); }},
        {"rectangle selected", [](Partials& p) { p.ConvertSelectedNoiseSegmentsToRectangle(); }},
        {"peak", [](Partials& p) { p.SetNoiseSegmentMaxAmplitude(0, 0.5f); }},
        {"low edge", [](Partials& p) { p.SetNoiseSegmentMinFrequency(0, 1.5f); }},
        {"high edge", [](Partials& p) { p.SetNoiseSegmentMaxFrequency(0, 2.5f); }},
    };
    struct Counter {
        int calls = 0;
        Partials* seen = nullptr;
    };
    for (const Edit& edit : edits) {
        Partials p;
        p.noise_set = 1;
        p.AddNoiseSegment(MakeSegment({{1, 1}, {2, 1}}), false);
        p.AddNoiseSegment(MakeSegment({{3, 1}, {4, 1}}), false);
        // With both segments selected, a Selected variant changes two of them; a report per
        // segment would give a count of 2.
        Seg(p, 0).selected = true;
        Seg(p, 1).selected = true;
        Counter counter;
        // Installed only after the setup, so that the two additions above are not counted.
        p.noise_edited = [](Partials& set, void* cookie) {
            auto* c = static_cast<Counter*>(cookie);
            c->calls++;
            c->seen = &set;
        };
        p.noise_edited_cookie = &counter;
        edit.apply(p);
        EXPECT_EQ(counter.calls, 1) << edit.name;
        EXPECT_EQ(counter.seen, &p) << edit.name;
        (void)p.GetNoiseSegmentMaxAmplitude(0);
        // Rendering replaces the partials but not the segments, so it counts as reading. The
        // noise_set given above makes it really run.
        p.RenderNoiseSegmentsToPartials();
        EXPECT_EQ(counter.calls, 1) << edit.name << ": reading";
    }

    // A handler that edits the set again is not called back for it.
    Partials p;
    p.AddNoiseSegment(MakeSegment({{1, 1}, {2, 1}}), false);
    int calls = 0;
    p.noise_edited = [](Partials& set, void* cookie) {
        ++*static_cast<int*>(cookie);
        // If this edit were reported too, the handler would call itself without end.
        set.MultiplyNoiseSegmentWithValue(0, 0.5f);
    };
    p.noise_edited_cookie = &calls;
    p.MoveNoiseSegmentWithValue(0, 2.0f);
    EXPECT_EQ(calls, 1);
    // Shows that the handler's own edit took effect although it was not reported: 1 * 0.5 for the
    // amplitude, while the outer edit moved the frequency from 1 to 2.
    EXPECT_FLOAT_EQ(Seg(p, 0).points[0].amplitude, 0.5f);
    EXPECT_FLOAT_EQ(Seg(p, 0).points[0].frequency, 2.0f);
}

TEST(NoiseSegmentRecord, LayoutMatchesTheFormat)
{
    std::unique_ptr<NoiseSegment> s(MakeSegment({{1.5f, 0.25f}, {3.0f, -1.0f}}, 250));
    s->selected = true;
    // The fixed part takes 36 bytes and each point adds 8, a frequency followed by an amplitude,
    // so this record has 52 bytes.
    SegmentBytes expected;
    expected.data = {0x67, 0x65, 0x53, 0x4E}; // 0: 'NSeg'
    expected.I32(1);                          // 4: version
    expected.I32(1);                          // 8: selected
    expected.I32(250);                        // 12: partial count
    expected.I32(0);                          // 16: reserved
    expected.I32(0);                          // 20: reserved
    expected.F32(0.0f);                       // 24: reserved
    expected.F32(0.0f);                       // 28: reserved
    expected.I32(2);                          // 32: point count
    expected.F32(1.5f);                       // 36: points
    expected.F32(0.25f);
    expected.F32(3.0f);
    expected.F32(-1.0f);
    EXPECT_EQ(Flattened(*s), expected.data);

    NoiseSegment read;
    PBuffer buffer(expected.data.data(), static_cast<int>(expected.data.size()));
    ASSERT_EQ(read.Unflatten(buffer), 0);
    // The reader must stop exactly at the end of the record, so that data stored after it can be
    // read next.
    EXPECT_EQ(buffer.Remaining(), 0);
    EXPECT_TRUE(read.selected);
    EXPECT_EQ(read.partial_count, 250);
    EXPECT_EQ(SegmentFrequencies(read), (std::vector<float>{1.5f, 3.0f}));
    EXPECT_EQ(read.points[1].amplitude, -1.0f);
    EXPECT_EQ(Flattened(read), expected.data);
}

TEST(NoiseSegmentRecord, ReservedWordsAreSkippedAndSelectionIsAnyNonZero)
{
    SegmentBytes b;
    b.U32(0x4E536567);
    b.I32(1);
    // Selection is written as 1, but any value other than 0 reads as selected.
    b.I32(7);
    b.I32(12);
    // The four reserved words hold odd values here, a NaN among them, and none may affect the
    // result or make the reading fail.
    b.I32(-1);
    b.I32(99);
    b.F32(3.5f);
    b.F32(NAN);
    // A record without points is valid and ends right after the fixed part.
    b.I32(0);
    NoiseSegment read;
    PBuffer buffer(b.data.data(), static_cast<int>(b.data.size()));
    ASSERT_EQ(read.Unflatten(buffer), 0);
    EXPECT_TRUE(read.selected);
    EXPECT_EQ(read.partial_count, 12);
    EXPECT_TRUE(read.points.IsEmpty());
}

TEST(NoiseSegmentRecord, DamagedRecordsFailAndLeaveTheSegment)
{
    std::unique_ptr<NoiseSegment> source(MakeSegment({{1, 0.5f}, {2, 0.75f}, {4, 1.0f}}, 33));
    // Three points make a record of 36 + 3 * 8 = 60 bytes. The cases below each overwrite one word
    // of it.
    const std::vector<uint8_t> valid = Flattened(*source);

    // The huge count must not overflow the size check: 0x7FFFFFFF * 8 wraps to -8 in 32 bits,
    // which would seem to fit. Four points would need 68 bytes, 8 more than there are.
    struct Case {
        const char* name;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"wrong tag", 0, 0x4E536568},
        {"version 0", 4, 0},
        {"version 2", 4, 2},
        {"negative point count", 32, 0xFFFFFFFF},
        {"huge point count", 32, 0x7FFFFFFF},
        {"one point too many", 32, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = valid;
        std::memcpy(bytes.data() + c.offset, &c.value, 4);
        // The target already has contents, so a reader that changes the segment before it has
        // checked the whole record is noticed.
        std::unique_ptr<NoiseSegment> target(MakeSegment({{9, 9.0f}}, 5));
        PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(target->Unflatten(buffer), -1) << c.name;
        // A failed read also puts the buffer back where it started.
        EXPECT_EQ(buffer.Position(), 0) << c.name;
        EXPECT_EQ(target->partial_count, 5) << c.name;
        EXPECT_EQ(SegmentFrequencies(*target), (std::vector<float>{9})) << c.name;
    }

    // Tries every shorter length, including 0 and a cut at byte 36, where the fixed part is
    // complete but the 24 bytes of points it announces are gone.
    for (size_t cut = 0; cut < valid.size(); cut++) {
        std::vector<uint8_t> bytes(valid.begin(), valid.begin() + static_cast<long>(cut));
        std::unique_ptr<NoiseSegment> target(MakeSegment({{9, 9.0f}}, 5));
        PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(target->Unflatten(buffer), -1) << "cut at " << cut;
        EXPECT_EQ(target->partial_count, 5) << "cut at " << cut;
        EXPECT_EQ(target->points.CountItems(), 1) << "cut at " << cut;
    }

    for (size_t at = 0; at < valid.size(); at++) {
        // Flips the lowest bit, the highest bit or all bits of one byte, so counts change by a
        // little, turn negative or become huge.
        for (uint8_t mask : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
            std::vector<uint8_t> bytes = valid;
            bytes[at] ^= mask;
            NoiseSegment target;
            PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
            const int result = target.Unflatten(buffer);
            // Damage to a reserved word or a point value can still read as a valid record, so both
            // results are accepted; the checks below apply to what was read.
            ASSERT_TRUE(result == 0 || result == -1);
            if (result == 0) {
                // The bytes present hold three points, so a changed count can only be accepted if
                // it is smaller.
                EXPECT_LE(target.points.CountItems(), 3) << "byte " << at;
                // What was read writes itself back the same way.
                NoiseSegment again;
                const std::vector<uint8_t> written = Flattened(target);
                PBuffer in(const_cast<uint8_t*>(written.data()), static_cast<int>(written.size()));
                ASSERT_EQ(again.Unflatten(in), 0);
                // Compares two written records rather than the damaged bytes, because writing sets
                // the reserved words to 0 and selection to 0 or 1. Comparing bytes also works for
                // points that became NaN.
                EXPECT_EQ(Flattened(again), written);
            }
        }
    }
}

} // namespace
