/*
 * Checks the CFFT transforms against a slow direct sum and against properties that a discrete
 * Fourier transform must have. The size-parameterised tests feed seeded random signals and pure
 * tones through sizes from 1 to 8192, and the fixed-size tests use inputs whose result can be
 * written down by hand. Results that carry rounding error are compared within one shared
 * tolerance, while two routes through the same arithmetic are compared with plain equality. The
 * remaining tests fix the calling contract: which sizes, null pointers and overlaps are refused,
 * with the data left as it was.
 */
#include "engine/analysis/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace
{

using Signal = std::vector<complex>;

// Gives instances names such as N64. googletest requires these names to be unique within a suite
// and free of punctuation such as dashes or spaces.
std::string SizeName(const ::testing::TestParamInfo<unsigned int>& param)
{
    return "N" + std::to_string(param.param);
}

// Tolerance for every double-precision comparison here; the transform's own
// rounding error at 8192 points is several orders of magnitude smaller.
constexpr double kTolerance = 1e-9;

// The generator is seeded explicitly, so a failing size fails again with the same data on the next
// run.
Signal RandomSignal(unsigned int n, unsigned int seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    Signal s(n);
    for (complex& c : s)
        c = {unit(rng), unit(rng)};
    return s;
}

// The defining sum, in long double with exact angle reduction (k n mod N),
// as the oracle: sign -1 forward, +1 inverse (unscaled).
Signal DirectTransform(const Signal& x, int sign)
{
    const std::size_t n = x.size();
    std::vector<long double> cosines(n), sines(n);
    // One entry per N-th root of unity keeps trigonometric calls out of the double loop: 8192
    // calls of each function instead of about 67 million at the largest size.
    for (std::size_t t = 0; t < n; t++) {
        // The product is evaluated from the left in long double, so a sign of -1 never meets the
        // unsigned t and t / n is not an integer division.
        const long double angle = sign * 2.0L * std::numbers::pi_v<long double> * t / n;
        cosines[t] = std::cos(angle);
        sines[t] = std::sin(angle);
    }
    Signal out(n);
    for (std::size_t k = 0; k < n; k++) {
        long double re = 0.0L, im = 0.0L;
        for (std::size_t m = 0; m < n; m++) {
            // The root depends only on k * m modulo n: for n = 8, k = 3 and m = 5 the product 15
            // selects entry 7.
            const long double c = cosines[(k * m) % n], s = sines[(k * m) % n];
            re += x[m].re * c - x[m].im * s;
            im += x[m].re * s + x[m].im * c;
        }
        out[k] = {double(re), double(im)};
    }
    return out;
}

// Largest distance in the complex plane between matching elements, 0 for empty signals. b must be
// at least as long as a.
double MaxDistance(const Signal& a, const Signal& b)
{
    double worst = 0.0;
    for (std::size_t k = 0; k < a.size(); k++)
        worst = std::max(worst, std::hypot(a[k].re - b[k].re, a[k].im - b[k].im));
    return worst;
}

class CFFTSizeTest : public ::testing::TestWithParam<unsigned int>
{
};

TEST_P(CFFTSizeTest, MatchesDirectTransformBothWays)
{
    const unsigned int n = GetParam();
    const Signal x = RandomSignal(n, 7 + n);

    Signal forward(n), inverse(n);
    ASSERT_TRUE(CFFT::Forward(x.data(), forward.data(), n));
    ASSERT_TRUE(CFFT::Inverse(x.data(), inverse.data(), n, false));
    EXPECT_LT(MaxDistance(forward, DirectTransform(x, -1)), kTolerance);
    EXPECT_LT(MaxDistance(inverse, DirectTransform(x, +1)), kTolerance);

    // The in-place forms run the same operations in the same order.
    Signal inPlace = x;
    ASSERT_TRUE(CFFT::Forward(inPlace.data(), n));
    EXPECT_EQ(inPlace, forward);
    // The forward call replaced the signal with its spectrum, so the input has to be restored
    // first.
    inPlace = x;
    ASSERT_TRUE(CFFT::Inverse(inPlace.data(), n, false));
    EXPECT_EQ(inPlace, inverse);
}

TEST_P(CFFTSizeTest, InverseWithScalingUndoesForward)
{
    const unsigned int n = GetParam();
    const Signal x = RandomSignal(n, 100 + n);
    Signal spectrum(n), back(n);
    ASSERT_TRUE(CFFT::Forward(x.data(), spectrum.data(), n));
    // Without the scaling the round trip would return N times x, because neither direction divides
    // by itself.
    ASSERT_TRUE(CFFT::Inverse(spectrum.data(), back.data(), n, true));
    EXPECT_LT(MaxDistance(back, x), kTolerance);
}

// Parseval: sum |x|^2 = (1/N) sum |X|^2.
TEST_P(CFFTSizeTest, KeepsEnergy)
{
    const unsigned int n = GetParam();
    const Signal x = RandomSignal(n, 200 + n);
    Signal spectrum(n);
    ASSERT_TRUE(CFFT::Forward(x.data(), spectrum.data(), n));
    double timeEnergy = 0.0, frequencyEnergy = 0.0;
    for (unsigned int k = 0; k < n; k++) {
        timeEnergy += x[k].Norm();
        frequencyEnergy += spectrum[k].Norm();
    }
    // The energy grows with n, so the tolerance is relative to it: about 5461 is expected at 8192
    // points, which allows an error near 5e-6.
    EXPECT_NEAR(frequencyEnergy / n, timeEnergy, kTolerance * timeEnergy);
}

// A real cosine of bin b gives N/2 in bins b and N - b and nothing elsewhere;
// the spectrum of real input is conjugate-symmetric.
TEST_P(CFFTSizeTest, PutsARealToneIntoItsBins)
{
    const unsigned int n = GetParam();
    if (n < 4)
        GTEST_SKIP() << "no bin between DC and Nyquist";
    // Size 4 would give bin 0, which is DC, so it uses bin 1; size 8 also gives 1 and size 64
    // gives 15. The bin stays below n / 2, so it never coincides with its mirror n - bin.
    const unsigned int bin = n / 4 - 1 == 0 ? 1 : n / 4 - 1;
    Signal x(n);
    for (unsigned int m = 0; m < n; m++)
        x[m] = {std::cos(2.0 * std::numbers::pi * double((std::size_t(bin) * m) % n) / n), 0.0};
    Signal spectrum(n);
    ASSERT_TRUE(CFFT::Forward(x.data(), spectrum.data(), n));
    for (unsigned int k = 0; k < n; k++) {
        const double expected = (k == bin || k == n - bin) ? n / 2.0 : 0.0;
        EXPECT_NEAR(spectrum[k].re, expected, kTolerance) << "bin " << k;
        EXPECT_NEAR(spectrum[k].im, 0.0, kTolerance) << "bin " << k;
        // The modulo maps bin 0 onto itself; for n = 8, bin 3 is paired with bin 5.
        const complex mirror = spectrum[(n - k) % n].Conjugate();
        EXPECT_NEAR(mirror.re, spectrum[k].re, kTolerance);
        EXPECT_NEAR(mirror.im, spectrum[k].im, kTolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, CFFTSizeTest,
                         ::testing::Values(1u, 2u, 4u, 8u, 64u, 512u, 1024u, 8192u), SizeName);

TEST(CFFTTest, ImpulseAndConstantAreEachOthersTransform)
{
    constexpr unsigned int n = 16;
    Signal impulse(n, complex{0.0, 0.0});
    impulse[0] = {1.0, 0.0};
    Signal spectrum(n);
    ASSERT_TRUE(CFFT::Forward(impulse.data(), spectrum.data(), n));
    for (const complex& c : spectrum) {
        EXPECT_NEAR(c.re, 1.0, kTolerance);
        EXPECT_NEAR(c.im, 0.0, kTolerance);
    }

    const Signal ones(n, complex{1.0, 0.0});
    ASSERT_TRUE(CFFT::Forward(ones.data(), spectrum.data(), n));
    for (unsigned int k = 0; k < n; k++) {
        EXPECT_NEAR(spectrum[k].re, k == 0 ? double(n) : 0.0, kTolerance);
        EXPECT_NEAR(spectrum[k].im, 0.0, kTolerance);
    }
}

TEST(CFFTTest, ComplexToneLandsInOneBin)
{
    constexpr unsigned int n = 8192, bin = 1234;
    Signal x(n);
    for (unsigned int m = 0; m < n; m++) {
        const double angle = 2.0 * std::numbers::pi * double((std::size_t(bin) * m) % n) / n;
        x[m] = {std::cos(angle), std::sin(angle)};
    }
    Signal spectrum(n);
    ASSERT_TRUE(CFFT::Forward(x.data(), spectrum.data(), n));
    // Unlike a real cosine, the complex tone has no mirror image: bin 8192 - 1234 = 6958 must be
    // empty too.
    for (unsigned int k = 0; k < n; k++) {
        EXPECT_NEAR(spectrum[k].re, k == bin ? double(n) : 0.0, kTolerance) << "bin " << k;
        EXPECT_NEAR(spectrum[k].im, 0.0, kTolerance) << "bin " << k;
    }
}

TEST(CFFTTest, ImaginaryUnitConstants)
{
    EXPECT_EQ(complex::i, (complex{0.0, 1.0}));
    EXPECT_EQ(complex::j, (complex{0.0, 1.0}));
    EXPECT_EQ(complex::i * complex::j, (complex{-1.0, 0.0}));
}

TEST(CFFTTest, RearrangeMirrorsTheIndexBits)
{
    constexpr unsigned int n = 8;
    // Three-bit reversal: 1 (001) goes to 4 (100) and 3 (011) to 6 (110), while 0, 2, 5 and 7 stay
    // in place. The mapping is its own inverse.
    const unsigned int reversed[n] = {0, 4, 2, 6, 1, 5, 3, 7};
    Signal x(n), out(n);
    for (unsigned int i = 0; i < n; i++)
        x[i] = {double(i), -double(i)};
    CFFT::Rearrange(x.data(), out.data(), n);
    Signal inPlace = x;
    CFFT::Rearrange(inPlace.data(), n);
    for (unsigned int i = 0; i < n; i++) {
        EXPECT_EQ(out[reversed[i]], x[i]);
        EXPECT_EQ(inPlace[reversed[i]], x[i]);
    }
}

TEST(CFFTTest, SizeOneCopiesTheValue)
{
    const complex in = {0.25, -3.5};
    // Starts with a value different from the input, so a call that writes nothing is noticed.
    complex out = {9.0, 9.0};
    ASSERT_TRUE(CFFT::Forward(&in, &out, 1));
    EXPECT_EQ(out, in);
    ASSERT_TRUE(CFFT::Inverse(&in, &out, 1, true));
    EXPECT_EQ(out, in);
}

// Sizes that are 0 or not powers of two would send the bit-reversal counter
// and the butterflies outside the array; every entry point refuses them and
// leaves the data alone. The arrays are exactly N long, so an access beyond
// them shows under AddressSanitizer.
class CFFTRefusedSizeTest : public ::testing::TestWithParam<unsigned int>
{
};

TEST_P(CFFTRefusedSizeTest, EveryEntryLeavesTheDataUntouched)
{
    const unsigned int n = GetParam();
    const Signal x = RandomSignal(n, 300 + n);
    // Rearrange and Perform are called without a result to check, so comparing with known contents
    // is what shows that they wrote nothing.
    const Signal sentinel(n, complex{42.0, -42.0});

    Signal out = sentinel;
    EXPECT_FALSE(CFFT::Forward(x.data(), out.data(), n));
    EXPECT_FALSE(CFFT::Inverse(x.data(), out.data(), n, true));
    CFFT::Rearrange(x.data(), out.data(), n);
    EXPECT_EQ(out, sentinel);

    Signal data = x;
    EXPECT_FALSE(CFFT::Forward(data.data(), n));
    EXPECT_FALSE(CFFT::Inverse(data.data(), n, false));
    CFFT::Rearrange(data.data(), n);
    CFFT::Perform(data.data(), n, false);
    CFFT::Perform(data.data(), n, true);
    EXPECT_EQ(data, x);
}

// 0 is listed because the common test n & (n - 1) == 0 accepts it.
INSTANTIATE_TEST_SUITE_P(NotPowersOfTwo, CFFTRefusedSizeTest,
                         ::testing::Values(0u, 3u, 6u, 12u, 100u, 1000u), SizeName);

TEST(CFFTTest, MissingArraysAreRefused)
{
    // Size 8 is valid, so the null pointer is the only reason for a refusal.
    Signal data(8, complex{1.0, 2.0});
    const Signal before = data;
    EXPECT_FALSE(CFFT::Forward(nullptr, data.data(), 8));
    EXPECT_FALSE(CFFT::Forward(data.data(), nullptr, 8));
    EXPECT_FALSE(CFFT::Forward(nullptr, 8));
    EXPECT_FALSE(CFFT::Inverse(nullptr, data.data(), 8, true));
    EXPECT_FALSE(CFFT::Inverse(data.data(), nullptr, 8, true));
    EXPECT_FALSE(CFFT::Inverse(nullptr, 8, true));
    CFFT::Rearrange(nullptr, data.data(), 8);
    CFFT::Rearrange(nullptr, 8);
    CFFT::Perform(nullptr, 8, false);
    CFFT::Scale(nullptr, 8);
    EXPECT_EQ(data, before);
}

// Passing one array as both input and output of the out-of-place forms would
// otherwise scramble it while it is being read.
TEST(CFFTTest, SameArrayAsInputAndOutputWorksInPlace)
{
    constexpr unsigned int n = 64;
    const Signal x = RandomSignal(n, 400);
    Signal expected(n);
    ASSERT_TRUE(CFFT::Forward(x.data(), expected.data(), n));
    Signal data = x;
    ASSERT_TRUE(CFFT::Forward(data.data(), data.data(), n));
    EXPECT_EQ(data, expected);
    // data holds the spectrum by now, so this completes a round trip within one array.
    ASSERT_TRUE(CFFT::Inverse(data.data(), data.data(), n, true));
    EXPECT_LT(MaxDistance(data, x), kTolerance);
}

TEST(CFFTTest, PartlyOverlappingArraysAreRefused)
{
    constexpr unsigned int n = 16;
    // Twice n elements keep the shifted ranges inside the storage. The calls below pair elements
    // 0-15 with 8-23, 3-18 with 0-15, and 0-15 with 1-16, so the output lies both above and below
    // the input.
    Signal storage = RandomSignal(2 * n, 500);
    const Signal before = storage;
    EXPECT_FALSE(CFFT::Forward(storage.data(), storage.data() + n / 2, n));
    EXPECT_FALSE(CFFT::Inverse(storage.data() + 3, storage.data(), n, true));
    CFFT::Rearrange(storage.data(), storage.data() + 1, n);
    EXPECT_EQ(storage, before);
    // Adjacent arrays do not overlap.
    EXPECT_TRUE(CFFT::Forward(storage.data(), storage.data() + n, n));
}

TEST(CFFTTest, ScaleDividesByN)
{
    // The quarters of these values are exact in binary, so equality can be used.
    Signal data = {{4.0, -8.0}, {2.0, 1.0}, {0.0, 0.0}, {-4.0, 12.0}};
    CFFT::Scale(data.data(), 4);
    EXPECT_EQ(data, (Signal{{1.0, -2.0}, {0.5, 0.25}, {0.0, 0.0}, {-1.0, 3.0}}));
    // A count of 0 must neither divide by zero nor touch the array.
    CFFT::Scale(data.data(), 0);
    EXPECT_EQ(data[0], (complex{1.0, -2.0}));
}

} // namespace
