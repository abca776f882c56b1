// Waveform, harmonic-series, FM and noise-band generators of the partial set,
// checked against tests/fixtures/waveforms/make_fixtures.py.

#include "engine/shaping/PartialsWaveforms.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PRandom.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using Row = std::array<double, 3>;

// Fixture data keyed by name. A row under cases holds frequency, amplitude and phase, in that
// order; the "bessel" case reuses the same three columns for order, argument and value. A table
// holds one number per line.
struct Expected {
    std::map<std::string, std::vector<Row>> cases;
    std::map<std::string, std::vector<double>> tables;
};

const Expected& ExpectedWaveforms()
{
    // Parsed on first use and kept until the program ends, so references into the maps stay valid
    // across tests. If the file can't be opened, the loop below does not run and both maps stay
    // empty; the failure then shows up as missing names in Case and in the AmplitudeTable test.
    static const Expected expected = [] {
        Expected e;
        std::ifstream in(std::string(VAXO_SOURCE_DIR) + "/tests/fixtures/waveforms/expected.txt");
        std::string line;
        std::string kind;
        std::string name;
        // kind and name live outside the loop because a data line does not say where it belongs:
        // it goes to the block opened by the last header line.
        while (std::getline(in, line)) {
            std::istringstream words(line);
            // Searching backwards from position 0 can match only at position 0, so this is a
            // prefix test.
            if (line.rfind("case ", 0) == 0 || line.rfind("table ", 0) == 0) {
                words >> kind >> name;
                // Indexing the map creates the entry even if no rows follow. An empty block is
                // therefore found later and means "expect zero partials", which differs from a
                // name that is missing.
                if (kind == "case")
                    e.cases[name];
                else
                    e.tables[name];
            } else if (line == "end") {
                // kind keeps its value here. A stray line before the next header is filed under
                // the empty name and so can't lengthen the block that has just ended.
                name.clear();
            } else if (kind == "case") {
                // Starts at zero, so a line with fewer than three numbers leaves the remaining
                // columns at 0.
                Row row{};
                words >> row[0] >> row[1] >> row[2];
                e.cases[name].push_back(row);
            } else {
                double v = 0;
                words >> v;
                e.tables[name].push_back(v);
            }
        }
        return e;
    }();
    return expected;
}

// Looks up the rows of one fixture case. An unknown name records a non-fatal failure and yields an
// empty list, so the calling test carries on and needs no check of its own.
const std::vector<Row>& Case(const std::string& name)
{
    const auto it = ExpectedWaveforms().cases.find(name);
    if (it == ExpectedWaveforms().cases.end()) {
        ADD_FAILURE() << "no fixture case " << name;
        // Static because a reference to it is returned; an ordinary local would be gone by the
        // time the caller reads it.
        static const std::vector<Row> none;
        return none;
    }
    return it->second;
}

// Compares a set with its fixture rows by position, so the order of the partials matters as well
// as their values. The fatal check on the count returns from this helper alone; the calling test
// continues after it.
void ExpectPartials(const Partials& p, const std::vector<Row>& expected, bool phases = true)
{
    // Must come first: the loop indexes expected by the partial count, which would run past its
    // end if the set were longer.
    ASSERT_EQ(p.GetPartialCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < p.GetPartialCount(); i++) {
        const Row& e = expected[static_cast<size_t>(i)];
        // The relative part scales with the value and the absolute part takes over near zero. An
        // expected frequency of 4 allows 4.1e-6, while the FM partial at frequency 0 still has
        // 1e-7 to spare.
        EXPECT_NEAR(p.GetFrequency(i), e[0], 1e-6 * std::fabs(e[0]) + 1e-7) << "frequency " << i;
        EXPECT_NEAR(p.GetAmplitude(i), e[1], 1e-5 * std::fabs(e[1]) + 2e-6) << "amplitude " << i;
        // The phase of a partial within rounding of 0 carries the sign of
        // that rounding, which single and double precision answer apart.
        if (phases && std::fabs(e[1]) > 1e-6) {
            // Phases are compared as plain numbers without wrapping, so 0.0 and 1.0 count as
            // different although they are the same point of the cycle.
            EXPECT_NEAR(p.GetPhaseInternal(i), e[2], 1e-6) << "phase " << i;
        }
    }
}

// xoroshiro128+ and its float draw, written from the generator's definition.
struct WaveformsModelGenerator {
    uint64_t s0;
    uint64_t s1;
    // Returns a value made from the state as it was before the call, then advances the state. The
    // tests rely on one call standing for one draw, in the same order as the code under test.
    float NextFloat()
    {
        // The sum may exceed 64 bits; unsigned arithmetic drops the carry, which the generator
        // counts on.
        const uint64_t result = s0 + s1;
        // Has to be taken before s0 is overwritten, since both new state words are built from the
        // old pair.
        const uint64_t t = s1 ^ s0;
        s0 = std::rotl(s0, 24) ^ t ^ (t << 16);
        s1 = std::rotl(t, 37);
        // Keeps bits 32 to 62 of the sum: the shift drops the low half and the mask drops the top
        // bit, leaving 31 bits.
        const uint32_t bits31 = static_cast<uint32_t>(result >> 32) & 0x7FFFFFFFu;
        // The division by 2^31 is exact in double, so the one rounding is the conversion to float.
        // The largest input, 2147483647, rounds up to 1.0f, so the upper end of the range is
        // included.
        return static_cast<float>(static_cast<double>(bits31) / 2147483648.0);
    }
};

// The noise tests copy this into a local before passing its address to SetNoise. Starting from the
// same state in each case keeps the results independent of test order and of test filters.
constexpr rnd_context kNoiseSeed{0x0123456789ABCDEFull, 0x0F1E2D3C4B5A6978ull};

// --- Generated partial sets -------------------------------------------------------

struct SetterCase {
    // Serves as both the key into the fixture cases and the source of the test's name, so renaming
    // a case here means renaming it in the fixture too.
    const char* name;
    std::function<void(Partials&)> make;
    // Last and defaulted so that the cases can leave it out. The pink and brown noise cases set it
    // to false, which limits their comparison to frequencies and amplitudes.
    bool phases = true;
};

class GeneratedSet : public ::testing::TestWithParam<SetterCase>
{
};

TEST_P(GeneratedSet, MatchesIndependentModel)
{
    Partials p;
    // Setters start from Reset: leftovers of an earlier set must vanish.
    p.AddPartial(77.0f, 0.5f, 0.25f);
    // The adder and noise cases call Reset inside their own lambda to clear the stale partial; the
    // other cases leave that to the setter being tested.
    GetParam().make(p);
    ExpectPartials(p, Case(GetParam().name), GetParam().phases);
}

// Mixes signs and puts a zero in the middle, so the case covers a negative level and a silent
// harmonic between sounding ones.
const float kHarmonicLevels[] = {0.5f, -0.25f, 0.0f, 1.0f};

INSTANTIATE_TEST_SUITE_P(
    Waveforms, GeneratedSet,
    ::testing::Values(
        SetterCase{"sine_5", [](Partials& p) { p.SetSine(5); }},
        // Two pairs: partials 1 to 4, not 5.
        SetterCase{"square_5", [](Partials& p) { p.SetSquare(5); }},
        SetterCase{"asym_square_8_0.5", [](Partials& p) { p.SetAsymmetricSquare(8, 0.5f); }},
        SetterCase{"asym_square_6_0.3", [](Partials& p) { p.SetAsymmetricSquare(6, 0.3f); }},
        SetterCase{"asym_triangle_6_2", [](Partials& p) { p.SetAsymmetricTriangle(6, 2.0f); }},
        SetterCase{"asym_triangle_5_4", [](Partials& p) { p.SetAsymmetricTriangle(5, 4.0f); }},
        SetterCase{"sawtooth_4", [](Partials& p) { p.SetSawtooth(4); }},
        SetterCase{"sawtooth_inverse_4", [](Partials& p) { p.SetSawtoothInverse(4); }},
        SetterCase{"triangle_9", [](Partials& p) { p.SetTriangle(9); }},
        SetterCase{"semicircle_6", [](Partials& p) { p.SetSemiCircle(6); }},
        // Negative amplitudes stay negative here.
        SetterCase{"xcube_1", [](Partials& p) { p.SetXCube(1); }},
        SetterCase{"xcube_4", [](Partials& p) { p.SetXCube(4); }},
        SetterCase{"harmonics_4", [](Partials& p) { p.SetHarmonics(kHarmonicLevels, 4, false); }},
        SetterCase{"series_5", [](Partials& p) { p.SetSeries(5, 2.0f, 0.5f, -0.5f); }},
        // Index 0: J_0(0) = 1 and J_1(0) = 0 end the series at the carrier.
        SetterCase{"fm_index_0", [](Partials& p) { p.SetupFM(1.0f, 0.0f, 300); }},
        SetterCase{"fm_ratio_2_index_1", [](Partials& p) { p.SetupFM(2.0f, 1.0f, 300); }},
        // Ratio 1: the lower sidebands fold onto the upper ones and merge;
        // the one at exactly 0 stays as a partial of frequency 0.
        SetterCase{"fm_ratio_1_index_2", [](Partials& p) { p.SetupFM(1.0f, 2.0f, 300); }},
        SetterCase{"fm_ratio_0.5_index_3", [](Partials& p) { p.SetupFM(0.5f, 3.0f, 300); }},
        SetterCase{"fm_ratio_3.5_index_8", [](Partials& p) { p.SetupFM(3.5f, 8.0f, 300); }},
        // The largest index the FM module offers, where the power series
        // fails, and one at a zero of J_0, where the series must go on.
        SetterCase{"fm_ratio_1_index_50", [](Partials& p) { p.SetupFM(1.0f, 50.0f, 300); }},
        SetterCase{"fm_ratio_4_index_40", [](Partials& p) { p.SetupFM(4.0f, 40.0f, 300); }},
        SetterCase{"fm_carrier_zero",
                   [](Partials& p) { p.SetupFM(4.0f, 2.404825557695773f, 300); }},
        SetterCase{"fm_limit_6", [](Partials& p) { p.SetupFM(1.5f, 5.0f, 6); }},
        SetterCase{"adders_mix",
                   [](Partials& p) {
                       p.Reset();
                       p.AddSine(3, 0.5f, false);
                       p.AddSawUp(4, 1.0f, false);
                       p.AddOddHarmonics(1, 2.0f, true);
                   }},
        SetterCase{"adders_square_triangle",
                   [](Partials& p) {
                       p.Reset();
                       p.AddSquare(5, 1.0f, false);
                       p.AddTriangle(6, 0.5f, true);
                   }},
        SetterCase{"adders_powers",
                   [](Partials& p) {
                       p.Reset();
                       p.AddEvenHarmonics(6, 1.5f, 1.0f, false);
                       p.AddOddHarmonics(5, 2.0f, 1.0f, false);
                       p.AddOctavesHarmonics(9, 1.0f, false);
                       p.AddXCube(2, 0.1f, false);
                       p.AddSawDown(2, 1.0f, true);
                   }},
        SetterCase{"noise_white",
                   [](Partials& p) {
                       p.Reset();
                       rnd_context g = kNoiseSeed;
                       // The fourth argument chooses harmonic numbering, the fifth the type (0
                       // white, 1 pink, 2 brown, 3 sinc) and the sixth the count.
                       p.SetNoise(10.0f, 4.0f, 0.3f, true, 0, 8, &g, 0, 0);
                   }},
        SetterCase{"noise_white_jitter",
                   [](Partials& p) {
                       p.Reset();
                       rnd_context g = kNoiseSeed;
                       p.SetNoise(1000.0f, 500.0f, 0.2f, false, 0, 10, &g, 1, 0);
                   }},
        SetterCase{"noise_white_low_edge",
                   [](Partials& p) {
                       p.Reset();
                       rnd_context g = kNoiseSeed;
                       p.SetNoise(30.0f, 40.0f, 0.1f, false, 0, 5, &g, 0, 0);
                   }},
        SetterCase{"noise_sinc",
                   [](Partials& p) {
                       p.Reset();
                       rnd_context g = kNoiseSeed;
                       p.SetNoise(10.0f, 4.0f, 0.5f, true, 3, 8, &g, 0, 0);
                   }},
        SetterCase{"noise_pink",
                   [](Partials& p) {
                       p.Reset();
                       rnd_context g = kNoiseSeed;
                       p.SetNoise(4.25f, 5.5f, 0.5f, true, 1, 6, &g, 0, 0);
                   },
                   false},
        SetterCase{"noise_brown",
                   [](Partials& p) {
                       p.Reset();
                       rnd_context g = kNoiseSeed;
                       p.SetNoise(4.25f, 5.5f, 0.5f, true, 2, 6, &g, 0, 0);
                   },
                   false}),
    [](const ::testing::TestParamInfo<SetterCase>& param) {
        // GoogleTest does not accept a dot in a parameterised test name, so "asym_square_8_0.5" is
        // shown as "asym_square_8_0_5". The fixture lookup still uses the name with its dot. Two
        // names that differ only in a dot and an underscore would collide.
        std::string name = param.param.name;
        for (char& c : name)
            if (c == '.')
                c = '_';
        return name;
    });

TEST(PartialsWaveforms, SettersNormaliseBySumOfAmplitudes)
{
    Partials p;
    // The reciprocal of that sum is 0.96.
    p.SetSawtooth(4);
    // 0.5 x (1 + 1/2 + 1/3 + 1/4) = 1.0416667.
    EXPECT_NEAR(p.one_per_sum_of_amplitudes, 1.0 / 1.0416666667, 1e-6);
    p.SetXCube(1);
    // The first partial is -2 x (pi squared - 6), about -7.739. The amplitude keeps its sign, but
    // the normalising factor below is built from its magnitude, so it is positive, about 0.1292.
    EXPECT_NEAR(p.GetAmplitude(0), -2.0 * (9.8696044 - 6.0), 1e-5);
    EXPECT_NEAR(p.one_per_sum_of_amplitudes, 1.0 / (2.0 * (9.8696044 - 6.0)), 1e-6);
}

TEST(PartialsWaveforms, FormantsReplaceThePartialsWithoutReset)
{
    Partials p;
    p.SetSine(4);
    // Set by hand after SetSine. That it is still 2.5 after SetFormants shows that the call swaps
    // the partials and leaves this field alone.
    p.base_frequency = 2.5f;
    p.SetFormants(static_cast<FormantType>(1), static_cast<FormantVowel>(3));
    ExpectPartials(p, Case("formants_1_3"));
    EXPECT_EQ(p.base_frequency, 2.5f);
    // Called on a set that already holds formants, so the earlier ones must be replaced and not
    // added to.
    p.SetFormants(static_cast<FormantType>(2), static_cast<FormantVowel>(0));
    ExpectPartials(p, Case("formants_2_0"));

    // Pairs one index that is too large or negative with an ordinary one. The first pair also has
    // to clear the partials left by the call above.
    for (auto [type, vowel] : {std::pair{3, 0}, {0, 6}, {-1, 2}, {1, -1}}) {
        p.SetFormants(static_cast<FormantType>(type), static_cast<FormantVowel>(vowel));
        EXPECT_EQ(p.GetPartialCount(), 0) << type << " " << vowel;
    }
}

// --- Amplitude tables ---------------------------------------------------------------

struct TableCase {
    const char* name;
    std::function<void(TArray<float>&)> make;
};

class AmplitudeTable : public ::testing::TestWithParam<TableCase>
{
};

TEST_P(AmplitudeTable, MatchesIndependentModel)
{
    const auto it = ExpectedWaveforms().tables.find(GetParam().name);
    // Fatal, because the iterator is dereferenced on the next line.
    ASSERT_NE(it, ExpectedWaveforms().tables.end());
    const std::vector<double>& expected = it->second;
    // Stale values in kept storage must all be overwritten.
    TArray<float> table(100, 128);
    // The 100 stale entries outnumber the longest table generated here, 25 entries, so an element
    // that a generator skips would show up as 9.
    for (int i = 0; i < 100; i++)
        table.AddItem(9.0f);
    GetParam().make(table);
    ASSERT_EQ(table.CountItems(), static_cast<int>(expected.size()));
    for (int i = 0; i < table.CountItems(); i++)
        EXPECT_NEAR(table.Data()[i], expected[static_cast<size_t>(i)],
                    1e-6 * std::fabs(expected[static_cast<size_t>(i)]) + 1e-7)
            << "entry " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, AmplitudeTable,
    ::testing::Values(
        TableCase{"sine_5", [](TArray<float>& table) { Partials::GenerateSine(table, 5, 0.7f); }},
        TableCase{"square_7",
                  [](TArray<float>& table) { Partials::GenerateSquare(table, 7, 1.0f); }},
        TableCase{"sawup_6", [](TArray<float>& table) { Partials::GenerateSawUp(table, 6, 1.0f); }},
        TableCase{"triangle_9",
                  [](TArray<float>& table) { Partials::GenerateTriangle(table, 9, 2.0f); }},
        TableCase{"even_6",
                  [](TArray<float>& table) { Partials::GenerateEvenHarmonics(table, 6, 1.0f); }},
        TableCase{"odd_5",
                  [](TArray<float>& table) { Partials::GenerateOddHarmonics(table, 5, 1.0f); }},
        // n / 2 is 0 for one harmonic: the level itself, not infinity.
        TableCase{"odd_1",
                  [](TArray<float>& table) { Partials::GenerateOddHarmonics(table, 1, 1.0f); }},
        TableCase{"even_power_8_1.5_alt",
                  [](TArray<float>& table) {
                      Partials::GenerateEvenHarmonics(table, 8, 1.5f, true, 1.0f);
                  }},
        TableCase{"even_power_8_0",
                  [](TArray<float>& table) {
                      Partials::GenerateEvenHarmonics(table, 8, 0.0f, false, 1.0f);
                  }},
        TableCase{"odd_power_7_2_alt",
                  [](TArray<float>& table) {
                      Partials::GenerateOddHarmonics(table, 7, 2.0f, true, 1.0f);
                  }},
        // Power 0 with n = 5 divides by 2, not by the 3 odd harmonics.
        TableCase{"odd_power_5_0",
                  [](TArray<float>& table) {
                      Partials::GenerateOddHarmonics(table, 5, 0.0f, false, 1.0f);
                  }},
        TableCase{"odd_power_1_0",
                  [](TArray<float>& table) {
                      Partials::GenerateOddHarmonics(table, 1, 0.0f, false, 1.0f);
                  }},
        TableCase{"octaves_10_1",
                  [](TArray<float>& table) {
                      Partials::GenerateOctavesHarmonics(table, 10, 1.0f, 1.0f);
                  }},
        // Below the first fifth: two zeros.
        TableCase{
            "fifths_2_1",
            [](TArray<float>& table) { Partials::GenerateFifthsHarmonics(table, 2, 1.0f, 1.0f); }},
        TableCase{"fifths_25_0.5",
                  [](TArray<float>& table) {
                      Partials::GenerateFifthsHarmonics(table, 25, 0.5f, 1.0f);
                  }}),
    [](const ::testing::TestParamInfo<TableCase>& param) {
        std::string name = param.param.name;
        for (char& c : name)
            if (c == '.')
                c = '_';
        return name;
    });

TEST(PartialsWaveforms, TablesFollowTheSizingRule)
{
    TArray<float> small(100, 128);
    // Taken before the call: an unchanged address afterwards shows that the 50 entries were
    // written into the existing storage.
    const float* kept = small.Data();
    Partials::GenerateSquare(small, 50, 1.0f);
    EXPECT_EQ(small.Data(), kept);
    EXPECT_EQ(small.CountItems(), 50);

    TArray<float> large(300, 128);
    Partials::GenerateSquare(large, 200, 1.0f);
    // A capacity of 300 would have held 200 entries, yet the storage is brought to exactly the
    // requested size. Having enough room is therefore not the whole rule for keeping it.
    EXPECT_EQ(large.Capacity(), 200);
    EXPECT_EQ(large.CountItems(), 200);

    Partials::GenerateSawUp(large, 0, 1.0f);
    EXPECT_EQ(large.CountItems(), 0);
    // A negative count is treated like zero and leaves an empty table.
    Partials::GenerateSawUp(large, -4, 1.0f);
    EXPECT_EQ(large.CountItems(), 0);
}

// --- Bessel and factorial ---------------------------------------------------------

TEST(PartialsWaveforms, BesselMatchesExactValues)
{
    for (const Row& row : Case("bessel")) {
        // Columns of this case are order, argument and expected value; the order is stored as a
        // double and converted back.
        const int n = static_cast<int>(row[0]);
        const float x = static_cast<float>(row[1]);
        const double expected = row[2];
        // Up to |x| = 25 the series stops once a term is below 1e-4 of the
        // sum; beyond it the value is exact to float precision.
        const double tolerance = std::fabs(x) <= 25.0f ? 1e-4 * std::fabs(expected) + 1e-7
                                                       : 1e-5 * std::fabs(expected) + 1e-7;
        EXPECT_NEAR(my_bessel(n, x), expected, tolerance) << "J_" << n << "(" << x << ")";
    }
}

TEST(PartialsWaveforms, BesselAndFactorialEdges)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(std::isnan(my_bessel(0, nan)));
    EXPECT_EQ(my_bessel(0, inf), 0.0f);
    EXPECT_EQ(my_bessel(3, -inf), 0.0f);
    // J_1 at 20000 can reach about 0.0056, so the exact 0 expected here is a cut-off for large
    // arguments and not a rounded result.
    EXPECT_EQ(my_bessel(1, 2e4f), 0.0f);
    EXPECT_EQ(my_bessel(1000000000, 3.0f), 0.0f);
    // The smallest int has no positive counterpart, so the usual step from order -n to order n
    // would overflow if done by plain negation.
    EXPECT_EQ(my_bessel(std::numeric_limits<int>::min(), 3.0f), 0.0f);

    // Hides the fixture lookup function of the same name for the rest of this test.
    struct Case {
        int n;
        double expected;
    };
    // Negative input gives 1, like 0. 12! = 479001600 is the last factorial that fits a signed
    // 32-bit int.
    for (const Case& c : {Case{-3, 1}, Case{0, 1}, Case{1, 1}, Case{5, 120}, Case{12, 479001600}})
        EXPECT_EQ(factorial(c.n), c.expected) << c.n;
    // 170! is the largest factorial that is finite in a double. It is checked as a ratio because
    // an absolute tolerance has no useful size at 1e306. 171! overflows to infinity.
    EXPECT_NEAR(factorial(170) / 7.257415615307994e306, 1.0, 1e-12);
    EXPECT_TRUE(std::isinf(factorial(171)));
}

TEST(PartialsWaveforms, FMAllocatesNothingOnceWarm)
{
    // The FM module rebuilds its spectrum on the audio thread whenever ratio
    // or index move; once its set has held that many partials, rebuilding
    // must not allocate.
    Partials p;
    // Builds 20 spectra, five indices by four ratios; 2.4048 lies next to the first zero of J_0.
    auto sweep = [&p] {
        for (float index : {0.1f, 2.4048f, 7.0f, 33.3f, 50.0f})
            for (float ratio : {0.1f, 1.0f, 3.7f, 20.0f})
                p.SetupFM(ratio, index, 300);
    };
    sweep();
    // Opened after the first sweep so that the growth of the storage is not counted. The second
    // sweep repeats the same arguments, so it needs no more room than the first one did.
    test_support::AllocationScope scope;
    sweep();
    EXPECT_EQ(scope.Count(), 0u);
}

TEST(PartialsWaveforms, FMSpectrumStaysBoundedOverTheIndexRange)
{
    // Every J_k is at most 1 in magnitude, and the folded sidebands of one
    // order merge at most two values: no partial can exceed 2.
    Partials p;
    for (float index = 0.1f; index <= 50.0f; index += 0.7f) {
        // Ratio 1 is the case where lower sidebands fold onto upper ones, so merged values do
        // occur in this sweep.
        p.SetupFM(1.0f, index, 300);
        for (int i = 0; i < p.GetPartialCount(); i++)
            ASSERT_LE(p.GetAmplitude(i), 2.0f) << "index " << index << " partial " << i;
    }
    // The set still holds the last spectrum of the sweep, so a NaN index must also remove it.
    p.SetupFM(1.0f, std::numeric_limits<float>::quiet_NaN(), 300);
    EXPECT_EQ(p.GetPartialCount(), 0);
}

// --- Sign convention and randomisation ----------------------------------------------

TEST(PartialsWaveforms, NegativeAmplitudesConvertOrZero)
{
    struct Case {
        float amplitude, phase;
        float convertedAmplitude, convertedPhase;
        float zeroedAmplitude, zeroedPhase;
    };
    // Converting -0.5 at phase 0.75 gives 1.25, which wraps to 0.25. Zeroing reads a phase of
    // exactly 0.5 as the sign of a negative amplitude, so the positive fourth row is cleared too,
    // while the fifth at 0.25 is kept. An amplitude of 0 passes through both calls with its phase
    // unchanged.
    const Case cases[] = {
        {-0.5f, 0.0f, 0.5f, 0.5f, 0.0f, 0.0f},
        {-0.5f, 0.75f, 0.5f, 0.25f, 0.0f, 0.0f},
        // Half a cycle on from 0.5 is exactly 1, which is not above 1.
        {-0.5f, 0.5f, 0.5f, 1.0f, 0.0f, 0.0f},
        {0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f},
        {0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 0.25f},
        {0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f},
    };
    Partials converted;
    Partials zeroed;
    converted.Reset();
    zeroed.Reset();
    for (const Case& c : cases) {
        converted.AddPartial(1.0f, c.amplitude, c.phase);
        zeroed.AddPartial(1.0f, c.amplitude, c.phase);
    }
    converted.ConvertNegativeAmplitudesToReversePhase();
    zeroed.ZeroNegativeAmplitudes();
    // The bound must match the number of rows in cases. Partial i belongs to row i because both
    // sets were filled in table order, and the values are exact binary fractions, so exact
    // comparison works.
    for (int i = 0; i < 6; i++) {
        const Case& c = cases[i];
        EXPECT_EQ(converted.GetAmplitude(i), c.convertedAmplitude) << i;
        EXPECT_EQ(converted.GetPhaseInternal(i), c.convertedPhase) << i;
        EXPECT_EQ(zeroed.GetAmplitude(i), c.zeroedAmplitude) << i;
        EXPECT_EQ(zeroed.GetPhaseInternal(i), c.zeroedPhase) << i;
    }
}

TEST(PartialsWaveforms, RandomizeSpreadsLessAboveTheNinthPartial)
{
    Partials p;
    p.Reset();
    for (int k = 1; k <= 16; k++)
        p.AddPartial(static_cast<float>(k), 0.8f, 0.0f);
    rnd_context global{0, 0};
    // The seed has to be read before RandomizePartialAmplitudes draws from the global generator;
    // otherwise the model would start from a later state.
    rnd_getseed_global(&global);
    WaveformsModelGenerator g{global.s0, global.s1};
    const float amount = 3.0f;
    std::vector<float> expected;
    for (int i = 0; i < 16; i++) {
        const float a = 0.8f;
        // At i = 0 the quotient is infinite and min brings it back to 1. The factor stays 1 up to
        // i = 8, the ninth partial, and then falls: b is 1.2 at first and 0.64 at i = 15. An
        // amplitude around 0.8 can therefore go negative up to i = 11.
        const float b = a * amount * std::min(1.0f, 8.0f / static_cast<float>(i)) * 0.5f;
        const float low = a - b;
        const float high = a + b;
        expected.push_back(low + g.NextFloat() * (high - low));
    }
    p.RandomizePartialAmplitudes(amount);
    for (int i = 0; i < 16; i++) {
        // A negative draw appears as its magnitude with the phase moved by half a cycle, which the
        // next line checks.
        EXPECT_FLOAT_EQ(p.GetAmplitude(i), std::fabs(expected[static_cast<size_t>(i)])) << i;
        EXPECT_EQ(p.GetPhaseInternal(i), expected[static_cast<size_t>(i)] < 0 ? 0.5f : 0.0f) << i;
    }
    // Confirms that the normalising factor was recomputed from the new amplitudes.
    EXPECT_NEAR(p.one_per_sum_of_amplitudes * p.GetSumOfAmplitudes(), 1.0, 1e-5);
}

TEST(PartialsWaveforms, HarmonicPhasesAreFixedPerSet)
{
    const float levels[] = {1.0f, -0.5f, 0.25f};
    Partials p;
    // The seed depends on the address of p, so the model has to be built from this very object;
    // another set would give other phases.
    WaveformsModelGenerator g{reinterpret_cast<uintptr_t>(&p) ^ 0x987654321ABCDEF0ull,
                              0x3738023750375209ull};
    std::vector<float> phases;
    for (int i = 0; i < 3; i++)
        phases.push_back(g.NextFloat());
    p.SetHarmonics(levels, 3, true);
    EXPECT_FLOAT_EQ(p.GetPhaseInternal(0), phases[0]);
    // The negative level is turned half a cycle on.
    float turned = phases[1] + 0.5f;
    // Wraps only above 1, as in the sign conversion test: a draw of 0.7 becomes 1.2 and then 0.2,
    // while exactly 1 would stay.
    if (turned > 1.0f)
        turned -= 1.0f;
    EXPECT_FLOAT_EQ(p.GetPhaseInternal(1), turned);
    EXPECT_EQ(p.GetAmplitude(1), 0.5f);
    EXPECT_FLOAT_EQ(p.GetPhaseInternal(2), phases[2]);

    // The same phases a second time show that the generator is seeded anew on each call and does
    // not continue its sequence.
    p.SetHarmonics(levels, 3, true);
    EXPECT_FLOAT_EQ(p.GetPhaseInternal(0), phases[0]);
    p.SetHarmonics(nullptr, 3, true);
    EXPECT_EQ(p.GetPartialCount(), 0);
}

// --- Hostile arguments ----------------------------------------------------------------

TEST(PartialsWaveforms, DegenerateShapesGiveFiniteAmplitudes)
{
    Partials p;
    for (float shape : {1.0f, 0.0f, std::numeric_limits<float>::infinity()}) {
        p.SetAsymmetricTriangle(6, shape);
        // The count must still be 6, so a degenerate shape may not be handled by dropping
        // partials.
        ASSERT_EQ(p.GetPartialCount(), 6);
        for (int i = 0; i < 6; i++)
            EXPECT_TRUE(std::isfinite(p.GetAmplitude(i))) << shape << " " << i;
    }
}

TEST(PartialsWaveforms, NoiseBandsEndAndStayBounded)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float centre, width;
        bool harmonic;
        int type, count;
        // Upper limit on the number of partials; 0 demands an empty set. For white and sinc it is
        // count + 1, for pink and brown twice that, so a count of 1000 gives 1001 or 2002.
        int most;
    };
    // Floats near 1e8 are 8 apart, so a band of width 1 cut into 1000 steps can't be walked by
    // adding the step to the frequency. Such rows check that the loops end by count as well as by
    // frequency.
    const Case cases[] = {
        {"infinite width, white", 100, inf, false, 0, 10, 0},
        {"infinite centre, pink", inf, 10, false, 1, 10, 0},
        {"NaN centre, brown", nan, 10, false, 2, 10, 0},
        // A step below the spacing of floats at 1e8 never moves f.
        {"narrow band high up, white", 1e8f, 1, false, 0, 1000, 1001},
        {"narrow band high up, sinc", 1e8f, 1, false, 3, 1000, 1001},
        // A band of 1e-6 octaves asks for a billion bases per octave.
        {"hair-thin band, pink", 1000, 0.001f, false, 1, 1000, 2002},
        {"hair-thin band, brown", 1000, 0.001f, false, 2, 1000, 2002},
        {"zero width, pink", 500, 0, false, 1, 1000, 2002},
        {"inverted band, brown", 0, 0.001f, true, 2, 100, 202},
        {"zero width, sinc", 5, 0, true, 3, 10, 11},
        {"unknown type", 100, 50, false, 7, 10, 0},
    };
    for (const Case& c : cases) {
        Partials p;
        p.Reset();
        rnd_context g = kNoiseSeed;
        p.SetNoise(c.centre, c.width, 0.5f, c.harmonic, c.type, c.count, &g, 1, 0);
        EXPECT_LE(p.GetPartialCount(), c.most) << c.name;
        // A non-finite value ends the whole test, so the rows after it are not tried.
        for (int i = 0; i < p.GetPartialCount(); i++)
            ASSERT_TRUE(std::isfinite(p.GetAmplitude(i)) && std::isfinite(p.GetFrequency(i)))
                << c.name << " " << i;
    }
}

} // namespace
