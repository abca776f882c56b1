/*
 * Tests the scanline kernels in two steps and then the choice between them. The scalar kernels are
 * held to hand-worked values and to formulas written in floating point; the SSE3 and AVX2 tables
 * are then held to the scalar ones, so their correctness rests on the first step. Random inputs
 * come from PixelSource with fixed seeds, which makes a failure repeatable. The active level and
 * the CPU feature mask outlast a test, so the dispatch tests put back what they change.
 */
#include "framework/UtilityKit/PBufferKernels.h"

#include "framework/KernelKit/PCPUFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{

using Pixels = std::vector<std::uint32_t>;

// Channel 0 is the lowest byte and 3 the alpha: channel 1 of 0x12345678 is 0x56.
int ChannelOf(std::uint32_t pixel, int k)
{
    return int(pixel >> (8 * k)) & 0xFF;
}

// d + floor((c - d) * weight), with the floor taken in double precision
// (every product here is exact there): the blends' rule written apart from
// the integer shifts of the kernels.
std::uint32_t Move(int d, int c, double weight)
{
    // The floor rounds towards minus infinity, so falls are rounded away from zero: from 255
    // towards 0 at weight 0.5 the step is floor(-127.5) = -128, which gives 127. The callers'
    // weights lie from 0 to just below 1, so the result stays between d and c and fits its byte.
    return std::uint32_t(d + int(std::floor(double(c - d) * weight)));
}

// The colour channels move towards the colour, but alpha moves towards 255 and not towards the
// colour's own alpha, which serves as the weight.
std::uint32_t ExpectedFillAlpha(std::uint32_t d, std::uint32_t color)
{
    const double w = double(ChannelOf(color, 3)) / 256.0;
    std::uint32_t out = Move(ChannelOf(d, 3), 255, w) << 24;
    for (int k = 0; k < 3; k++)
        out |= Move(ChannelOf(d, k), ChannelOf(color, k), w) << (8 * k);
    return out;
}

// Alpha is treated like the other channels here: it moves towards the source's alpha with that
// same alpha as weight, so 0x80 over 0 gives 64, not 128.
std::uint32_t ExpectedBlend(std::uint32_t s, std::uint32_t d)
{
    const double w = double(ChannelOf(s, 3)) / 256.0;
    std::uint32_t out = 0;
    for (int k = 0; k < 4; k++)
        out |= Move(ChannelOf(d, k), ChannelOf(s, k), w) << (8 * k);
    return out;
}

std::uint32_t ExpectedGlobal(std::uint32_t s, std::uint32_t d, int global)
{
    // An int would overflow for the extreme globals that PixelSource gives, such as INT_MIN times
    // 255.
    const long long product = (long long)global * ChannelOf(s, 3);
    // The remainder of a negative number is negative in C++, hence the second step into 0..65535.
    // Halving drops the lowest bit: -1 * 255 becomes 65281 and then 32640. A global of 200 at
    // alpha 255 gives 51000, then 25500, a weight of about 0.78.
    const long long f = (product % 65536 + 65536) % 65536 / 2;
    const double w = double(2 * f) / 65536.0;
    std::uint32_t out = 0;
    for (int k = 0; k < 4; k++)
        out |= Move(ChannelOf(d, k), ChannelOf(s, k), w) << (8 * k);
    return out;
}

std::uint32_t ExpectedPixelmap(std::uint8_t coverage, std::uint32_t d, std::uint32_t color)
{
    const int a = ChannelOf(color, 3);
    // Coverage and the colour's alpha join into one weight, rounded down before it is used. Alpha
    // then moves towards a | w: coverage 128 with alpha 128 gives w = 64 and a target of 192, so a
    // transparent destination ends with alpha 48.
    const int w = coverage * a / 256;
    const double weight = double(w) / 256.0;
    std::uint32_t out = Move(ChannelOf(d, 3), a | w, weight) << 24;
    for (int k = 0; k < 3; k++)
        out |= Move(ChannelOf(d, k), ChannelOf(color, k), weight) << (8 * k);
    return out;
}

// Bytes that are 0 or 255 a quarter of the time each: the ends of every
// weight and channel, where an off-by-one shows.
class PixelSource
{
public:
    explicit PixelSource(unsigned seed) : fRng(seed) {}

    std::uint8_t Byte() { return Biased(std::uint32_t(fRng()), std::uint32_t(fRng())); }

    std::uint32_t Pixel()
    {
        const std::uint32_t value = std::uint32_t(fRng());
        const std::uint32_t picks = std::uint32_t(fRng());
        std::uint32_t out = 0;
        // Each channel has its own byte of value and its own two bits of picks, so one channel can
        // be at an extreme while its neighbours are not.
        for (int k = 0; k < 4; k++)
            out |= std::uint32_t(Biased(value >> (8 * k), picks >> (2 * k))) << (8 * k);
        return out;
    }

    void Fill(Pixels& pixels)
    {
        for (std::uint32_t& p : pixels)
            p = Pixel();
    }

    void Fill(std::vector<std::uint8_t>& bytes)
    {
        for (std::uint8_t& b : bytes)
            b = Byte();
    }

    // Global alphas: the used range 1..254, its ends and beyond, and any int.
    int Global()
    {
        static constexpr int kGlobals[] = {0,     1,       127,     128,    254,     255,
                                           256,   257,     512,     -1,     -255,    65535,
                                           65664, INT_MIN, INT_MAX, -65536, 1 << 20, 3 << 15};
        // The pick runs over twice the table's length: the lower half takes a table entry and the
        // upper half an arbitrary int, so each happens about half the time.
        const std::uint32_t pick = std::uint32_t(fRng()) % (2 * std::size(kGlobals));
        return pick < std::size(kGlobals) ? kGlobals[pick] : int(std::uint32_t(fRng()));
    }

private:
    static std::uint8_t Biased(std::uint32_t value, std::uint32_t pick)
    {
        // Of the four values of the two low bits, one gives 0, one gives 255 and two keep the
        // random byte.
        switch (pick & 3) {
        case 0:
            return 0;
        case 1:
            return 255;
        default:
            return std::uint8_t(value);
        }
    }

    std::mt19937 fRng;
};

TEST(PBufferKernelsTest, ScalarKernelsGiveHandWorkedValues)
{
    enum Kind { FillAlpha, Blend, Global, Pixelmap, Plain };
    struct Case {
        const char* name;
        Kind kind;
        std::uint32_t color; // colour or source pixel
        std::uint32_t destination;
        // One field serves both uses, as no kind of case needs a coverage and a global alpha
        // together.
        int extra; // coverage or global alpha
        std::uint32_t expected;
    };
    // A rise stops short of its target while a fall reaches it. With weight 255/256, going from 0
    // to 255 adds floor(254.004) = 254, but going from 255 to 0 adds floor(-254.004) = -255. The
    // plain blend takes the coverage alone as weight: at 64, alpha goes from 128 towards 16 by
    // floor(-112 / 4) = -28 and ends at 100, or 0x64.
    const Case cases[] = {
        {"opaque white over nothing stops one short", FillAlpha, 0xFFFFFFFF, 0x00000000, 0,
         0xFEFEFEFE},
        {"opaque black over white reaches black", FillAlpha, 0xFF000000, 0xFFFFFFFF, 0, 0xFF000000},
        {"alpha 0 fill changes nothing", FillAlpha, 0x00FFFFFF, 0x12345678, 0, 0x12345678},
        {"half red over opaque black", FillAlpha, 0x80FF0000, 0xFF000000, 0, 0xFF7F0000},
        // alpha 0 + floor(128 * 128 / 256) = 64; blue 255 + floor(-127.5) = 127.
        {"half red source over transparent blue", Blend, 0x80FF0000, 0x000000FF, 0, 0x407F007F},
        {"alpha 0 source changes nothing", Blend, 0x00FFFFFF, 0x12345678, 0, 0x12345678},
        // F = 128 * 255 / 2 = 16320: up floor(127.002) = 127, down 255 - 128.
        {"global 128 crosses opposite channels", Global, 0xFF00FF00, 0x00FF00FF, 128, 0x7F7F7F7F},
        // 257 * 255 = 65535: F = 32767, the largest weight.
        {"global 257 gives the largest weight", Global, 0xFFFFFFFF, 0x00000000, 257, 0xFEFEFEFE},
        // 512 * 128 = 65536 wraps to weight 0.
        {"global 512 at alpha 128 wraps to nothing", Global, 0x80FFFFFF, 0x12345678, 512,
         0x12345678},
        // (-1 * 255) mod 65536 = 65281: F = 32640.
        {"negative global wraps into range", Global, 0xFFFFFFFF, 0x00000000, -1, 0xFEFEFEFE},
        // W = 127, T = 0x80 | 0x7F = 0xFF: every channel floor(255 * 127 / 256).
        {"half white coverage 255 over nothing", Pixelmap, 0x80FFFFFF, 0x00000000, 255, 0x7E7E7E7E},
        {"coverage 0 changes nothing", Pixelmap, 0xFFFFFFFF, 0x12345678, 0, 0x12345678},
        {"plain blend rises by half coverage", Plain, 0xFF204060, 0x00000000, 128, 0x7F102030},
        {"plain blend falls across the lanes", Plain, 0x00000000, 0xFFFFFFFF, 128, 0x7F7F7F7F},
        {"plain blend moves each channel its way", Plain, 0x10204080, 0x80402010, 64, 0x6438282C},
    };
    for (const Case& c : cases) {
        std::uint32_t pixel = c.destination;
        // Globals such as 257 or -1 do not fit a byte and are cut here, which does no harm because
        // the Global case passes c.extra itself.
        const std::uint8_t coverage = std::uint8_t(c.extra);
        switch (c.kind) {
        case FillAlpha:
            p_scalar_fill_scanline_alpha(&pixel, 1, c.color);
            break;
        case Blend:
            p_scalar_alpha_blend_scanline_alpha(&c.color, &pixel, 1);
            break;
        case Global:
            p_scalar_alpha_blend_scanline_alpha_global_alpha(&c.color, &pixel, 1, c.extra);
            break;
        case Pixelmap:
            p_scalar_alpha_blend_pixelmap_scanline_alpha(&coverage, &pixel, 1, c.color);
            break;
        case Plain:
            RSTAPixelmapAlphaBlendScanlineRenderer_C(&coverage, &pixel, 1, c.color);
            break;
        }
        EXPECT_EQ(pixel, c.expected) << c.name;
    }
}

TEST(PBufferKernelsTest, ScalarKernelsMatchPerChannelFormulas)
{
    constexpr int kCount = 1 << 16;
    PixelSource random(7);
    Pixels source(kCount), destination(kCount);
    std::vector<std::uint8_t> coverage(kCount);
    random.Fill(source);
    random.Fill(destination);
    random.Fill(coverage);
    // The long run below has a single global alpha; the loop of 4096 single pixels after it draws
    // a new one for each pixel.
    const int global = random.Global();

    // The kernels work in place, so they get a copy and the formulas can still read the old
    // destination.
    Pixels out = destination;
    p_scalar_alpha_blend_scanline_alpha(source.data(), out.data(), kCount);
    for (int i = 0; i < kCount; i++)
        ASSERT_EQ(out[i], ExpectedBlend(source[i], destination[i])) << i;

    out = destination;
    p_scalar_alpha_blend_scanline_alpha_global_alpha(source.data(), out.data(), kCount, global);
    for (int i = 0; i < kCount; i++)
        ASSERT_EQ(out[i], ExpectedGlobal(source[i], destination[i], global)) << i << " " << global;
    for (int i = 0; i < 4096; i++) {
        const int g = random.Global();
        std::uint32_t pixel = destination[i];
        p_scalar_alpha_blend_scanline_alpha_global_alpha(&source[i], &pixel, 1, g);
        ASSERT_EQ(pixel, ExpectedGlobal(source[i], destination[i], g)) << i << " " << g;
    }

    // The colour kernels take one colour per run: one pixel per colour.
    for (int i = 0; i < kCount; i++) {
        std::uint32_t pixel = destination[i];
        p_scalar_fill_scanline_alpha(&pixel, 1, source[i]);
        ASSERT_EQ(pixel, ExpectedFillAlpha(destination[i], source[i])) << i;
        pixel = destination[i];
        p_scalar_alpha_blend_pixelmap_scanline_alpha(&coverage[i], &pixel, 1, source[i]);
        ASSERT_EQ(pixel, ExpectedPixelmap(coverage[i], destination[i], source[i])) << i;
        pixel = destination[i];
        p_scalar_fill_scanline_alpha_only(&pixel, 1, source[i]);
        // This kernel blends nothing: the alpha byte is replaced by the colour's and the other 24
        // bits stay.
        ASSERT_EQ(pixel, (destination[i] & 0x00FFFFFFu) | (source[i] & 0xFF000000u)) << i;
    }
}

// --- Every vector level against the scalar references.

enum class Kernel { FillOpaque, FillAlpha, FillAlphaOnly, Copy, Blend, Global, Pixelmap };
constexpr Kernel kKernels[] = {Kernel::FillOpaque, Kernel::FillAlpha, Kernel::FillAlphaOnly,
                               Kernel::Copy,       Kernel::Blend,     Kernel::Global,
                               Kernel::Pixelmap};

const char* KernelName(Kernel kernel)
{
    // The enum's value is the index, so the names must stay in the order in which Kernel declares
    // them.
    static const char* const kNames[] = {"fill opaque", "fill alpha", "fill alpha only", "copy",
                                         "blend",       "global",     "pixelmap"};
    return kNames[int(kernel)];
}

// One run's inputs besides the destination; a run starts at `start`.
struct Inputs {
    const Pixels* source;
    const std::vector<std::uint8_t>* coverage;
    std::uint32_t color;
    int global;
};

// The same start offsets the three arrays, so each must hold at least start + n elements. Both the
// scalar table and the level under test go through this function, which gives them identical
// arguments.
void Apply(const PBufferKernelTable& table, Kernel kernel, const Inputs& in, Pixels& destination,
           int start, int n)
{
    std::uint32_t* d = destination.data() + start;
    const std::uint32_t* s = in.source->data() + start;
    const std::uint8_t* c = in.coverage->data() + start;
    switch (kernel) {
    case Kernel::FillOpaque:
        table.fill_opaque(d, n, in.color);
        break;
    case Kernel::FillAlpha:
        table.fill_alpha(d, n, in.color);
        break;
    case Kernel::FillAlphaOnly:
        table.fill_alpha_only(d, n, in.color);
        break;
    case Kernel::Copy:
        // The copy and the blends take their input before the destination, while the fills begin
        // with the destination.
        table.copy(s, d, n);
        break;
    case Kernel::Blend:
        table.blend_alpha(s, d, n);
        break;
    case Kernel::Global:
        table.blend_alpha_global_alpha(s, d, n, in.global);
        break;
    case Kernel::Pixelmap:
        table.blend_pixelmap_alpha(c, d, n, in.color);
        break;
    }
}

// Runs the level and the scalar reference on copies of `destination` and
// expects the same pixels everywhere, and nothing changed outside the run.
void ExpectSameAsScalar(const PBufferKernelTable& level, Kernel kernel, const Inputs& in,
                        const Pixels& destination, int start, int n)
{
    const PBufferKernelTable* scalar = p_buffer_kernels(PBufferKernelLevel::Scalar);
    Pixels expected = destination;
    Pixels got = destination;
    Apply(*scalar, kernel, in, expected, start, n);
    Apply(level, kernel, in, got, start, n);
    // A negative count is an empty run: with start 5 and n -3 the end is 5, and each pixel then
    // counts as outside.
    const int end = start + (n > 0 ? n : 0);
    // Equal results are not enough, since both kernels could have written the same pixel outside
    // the run; the parts before and behind it are therefore compared with the input as well. The
    // loop below runs just for a failure, to name the pixel and its inputs.
    if (got == expected &&
        std::equal(expected.begin(), expected.begin() + start, destination.begin()) &&
        std::equal(expected.begin() + end, expected.end(), destination.begin() + end))
        return;
    // Find and show the first difference.
    for (int i = 0; i < int(got.size()); i++) {
        // Outside the run the untouched destination is the measure, and inside it the scalar
        // result. A failed ASSERT leaves this function alone, which is why the callers ask
        // HasFatalFailure before going on.
        if (i < start || i >= end) {
            ASSERT_EQ(got[i], destination[i])
                << KernelName(kernel) << ": written outside the run at " << i << ", start " << start
                << " n " << n;
            ASSERT_EQ(expected[i], destination[i]) << KernelName(kernel) << " (scalar) at " << i;
        } else {
            ASSERT_EQ(got[i], expected[i])
                << KernelName(kernel) << " at " << i << ", start " << start << " n " << n
                << " source " << std::hex << (*in.source)[i] << " coverage "
                << int((*in.coverage)[i]) << " destination " << destination[i] << " colour "
                << in.color << std::dec << " global " << in.global;
        }
    }
}

class PBufferKernelLevelTest : public testing::TestWithParam<PBufferKernelLevel>
{
protected:
    // Gives null when the processor lacks the level; the tests then skip instead of failing.
    const PBufferKernelTable* Level() { return p_buffer_kernels(GetParam()); }
};

// About a million random pairs per kernel, in long runs that start at every
// pixel offset 0..7 and end at every remainder of eight, most with guard
// pixels behind.
TEST_P(PBufferKernelLevelTest, EveryKernelEqualsScalarOnLongRandomRuns)
{
    const PBufferKernelTable* level = Level();
    if (!level)
        GTEST_SKIP() << "this processor does not run the level";
    constexpr int kSpan = 1 << 16;
    constexpr int kRounds = 16;
    PixelSource random(11);
    Pixels source(kSpan), destination(kSpan);
    std::vector<std::uint8_t> coverage(kSpan);
    for (int round = 0; round < kRounds; round++) {
        random.Fill(source);
        random.Fill(destination);
        random.Fill(coverage);
        const Inputs in{&source, &coverage, random.Pixel(), random.Global()};
        // Sixteen rounds use each start twice, with different lengths. Round 5 starts at 5 and has
        // 65536 - 16 - 5 - 2 = 65513 pixels, which leaves 18 guard pixels; round 13 has the same
        // start and 65509. Round 3 runs to the end with 65533.
        const int start = round % 8;
        // Every fourth run ends at the end of the arrays, where a read or
        // write past n leaves them (the sanitizers' builds see that).
        const int n = round % 4 == 3 ? kSpan - start : kSpan - 16 - start - round / 2;
        for (Kernel kernel : kKernels) {
            ExpectSameAsScalar(*level, kernel, in, destination, start, n);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

// Short runs, where only the tails and the single steps work: every start
// 0..7, every length up to 40, and empty and negative counts.
TEST_P(PBufferKernelLevelTest, EveryKernelEqualsScalarOnShortRunsAtEveryStart)
{
    const PBufferKernelTable* level = Level();
    if (!level)
        GTEST_SKIP() << "this processor does not run the level";
    // The furthest run starts at 7 and has 40 pixels, so it ends at 47 and leaves 9 guard pixels
    // behind it.
    constexpr int kSpan = 56;
    PixelSource random(13);
    Pixels source(kSpan), destination(kSpan);
    std::vector<std::uint8_t> coverage(kSpan);
    for (Kernel kernel : kKernels) {
        for (int start = 0; start < 8; start++) {
            // Counts of -3 to 0 have to leave the whole destination as it was.
            for (int n = -3; n <= 40; n++) {
                random.Fill(source);
                random.Fill(destination);
                random.Fill(coverage);
                const Inputs in{&source, &coverage, random.Pixel(), random.Global()};
                ExpectSameAsScalar(*level, kernel, in, destination, start, n);
                if (testing::Test::HasFatalFailure())
                    return;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(VectorLevels, PBufferKernelLevelTest,
                         testing::Values(PBufferKernelLevel::SSE3, PBufferKernelLevel::AVX2),
                         [](const testing::TestParamInfo<PBufferKernelLevel>& level) {
                             // Test names must differ, so a further level in the list above needs
                             // a name of its own here.
                             return std::string(level.param == PBufferKernelLevel::SSE3 ? "sse3"
                                                                                        : "avx2");
                         });

// --- Dispatch.

TEST(PBufferKernelsTest, ForcedLevelRunsThePublicNames)
{
    // Forcing a level affects the tests that run later in this process, so the one found here is
    // set again at the end.
    const PBufferKernelLevel before = p_active_buffer_kernels();
    PixelSource random(17);
    // 37 is four groups of eight and five more, so the vector levels also have a remainder to
    // handle.
    constexpr int kCount = 37;
    Pixels source(kCount), destination(kCount);
    std::vector<std::uint8_t> coverage(kCount);
    random.Fill(source);
    random.Fill(destination);
    random.Fill(coverage);
    const std::uint32_t color = 0x80C04020;
    for (PBufferKernelLevel level :
         {PBufferKernelLevel::Scalar, PBufferKernelLevel::SSE3, PBufferKernelLevel::AVX2}) {
        if (!p_buffer_kernels_supported(level))
            continue;
        ASSERT_EQ(p_force_buffer_kernels(level), 0);
        EXPECT_EQ(p_active_buffer_kernels(), level);

        // The calls build on one another in a single buffer, so the formulas below must be applied
        // in the same order. The first four cover the whole run and treat each pixel by itself,
        // which lets the expected value be worked out one pixel at a time.
        Pixels got = destination;
        simd_fill_scanline_alpha(got.data(), kCount, color);
        simd_alpha_blend_scanline_alpha(source.data(), got.data(), kCount);
        simd_alpha_blend_scanline_alpha_global_alpha(source.data(), got.data(), kCount, 200);
        simd_alpha_blend_pixelmap_scanline_alpha(coverage.data(), got.data(), kCount, color);
        // Starting one pixel in and stopping one short leaves the alpha of the first and last
        // pixel alone.
        simd_fill_scanline_alpha_only(got.data() + 1, kCount - 2, color);
        // Source and destination overlap here: pixels 3 to 7 go to 0 to 4, so 3 and 4 are both
        // read and written.
        simd_copy_scanline(got.data() + 3, got.data(), 5);
        simd_fill_scanline_opaque(got.data() + 30, 4, color);

        Pixels expected = destination;
        for (int i = 0; i < kCount; i++) {
            std::uint32_t& p = expected[i];
            p = ExpectedFillAlpha(p, color);
            p = ExpectedBlend(source[i], p);
            p = ExpectedGlobal(source[i], p, 200);
            p = ExpectedPixelmap(coverage[i], p, color);
            if (i >= 1 && i < kCount - 1)
                p = (p & 0x00FFFFFFu) | (color & 0xFF000000u);
        }
        // Going upwards reads pixels 3 and 4 for places 0 and 1 before they are themselves
        // overwritten.
        for (int i = 0; i < 5; i++)
            expected[i] = expected[i + 3];
        for (int i = 30; i < 34; i++)
            expected[i] = color;
        EXPECT_EQ(got, expected) << p_buffer_kernels(level)->name;
    }
    EXPECT_EQ(p_force_buffer_kernels(before), 0);
}

TEST(PBufferKernelsTest, LevelsTheProcessorLacksAreRefused)
{
    const PBufferKernelLevel before = p_active_buffer_kernels();
    // The mask keeps the other features and takes away AVX2, so the refusal can be tested on a
    // processor that has it.
    SetCPUFeatureMaskForTesting(~CPUFeatureBit(CPUFeature::kAVX2));
    EXPECT_EQ(p_buffer_kernels(PBufferKernelLevel::AVX2), nullptr);
    EXPECT_FALSE(p_buffer_kernels_supported(PBufferKernelLevel::AVX2));
    EXPECT_NE(p_best_buffer_kernels(), PBufferKernelLevel::AVX2);
    EXPECT_EQ(p_force_buffer_kernels(PBufferKernelLevel::AVX2), -1);
    // A refused request leaves the active level as it was.
    EXPECT_EQ(p_active_buffer_kernels(), before);
    // With no features left, the scalar level must still be there, as it needs none.
    SetCPUFeatureMaskForTesting(0);
    EXPECT_EQ(p_best_buffer_kernels(), PBufferKernelLevel::Scalar);
    ASSERT_NE(p_buffer_kernels(PBufferKernelLevel::Scalar), nullptr);
    EXPECT_STREQ(p_buffer_kernels(PBufferKernelLevel::Scalar)->name, "scalar");
    // Later tests ask for the vector levels again and need the processor's real features.
    ResetCPUFeatureMaskForTesting();
}

TEST(PBufferKernelsDeathTest, EnvironmentForcesALevelAtStartUp)
{
    // In this style the child process runs the program anew instead of continuing as a fork, so it
    // does not inherit a level the parent has already chosen.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The variable is set in the child before it first asks for the active level. The child
    // reports through its exit code, where 0 means that the level was the expected one, and the
    // parent's environment stays as it is.
    EXPECT_EXIT(
        {
            setenv("VAXO_FORCE_KERNEL", "scalar", 1);
            std::exit(p_active_buffer_kernels() == PBufferKernelLevel::Scalar ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // An unknown name must not stop the program: the choice falls back to the best level the
    // processor has.
    EXPECT_EXIT(
        {
            setenv("VAXO_FORCE_KERNEL", "bogus", 1);
            std::exit(p_active_buffer_kernels() == p_best_buffer_kernels() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
