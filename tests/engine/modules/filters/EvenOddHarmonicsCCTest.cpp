// Even/Odd Harmonics Filter: the level each partial takes (whole even, whole
// odd, anything else) in "Change" and "Replace" mode, measured on the audio
// a sound manager renders from a table of partials; and a sawtooth that
// loses its even harmonics, against the same sound without the module.

#include "engine/modules/filters/EvenOddHarmonicsCC.h"
#include "engine/modules/filters/HarmonicLevelModules.h"
#include "tests/engine/modules/HarmonicLevelSound.h"
#include "tests/support/NonFinite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using test_support::AmplitudeAt;
using test_support::CaseName;
using Partial = test_support::GroupedPartial;
using test_support::LevelSound;
using test_support::PlayedLevel;
using test_support::TableSource;

// These three values both tag a partial's kind and index the level arrays, in the module as well
// as in ModeCase.
constexpr int kEven = EvenOddHarmonicsCC::kEven;
constexpr int kOdd = EvenOddHarmonicsCC::kOdd;
constexpr int kOthers = EvenOddHarmonicsCC::kOthers;
using test_support::kNaN;

// Fractions sit below the fundamental, halfway between harmonics and just beside a whole number
// (10.1). The kinds are unevenly filled, four odd, three even and four others, so a sum over
// partials differs from a sum over kinds.
const Partial kPartials[] = {
    {1.0f, kOdd},    {2.0f, kEven},   {3.0f, kOdd},     {4.0f, kEven},
    {7.0f, kOdd},    {33.0f, kOdd},   {64.0f, kEven},   {2.5f, kOthers},
    {0.5f, kOthers}, {1.5f, kOthers}, {10.1f, kOthers},
};

struct ModeCase {
    std::string name;
    std::int32_t mode;
    // Indexed by the group constants, and holds the raw values as set, which may be out of range
    // or NaN.
    float levels[EvenOddHarmonicsCC::kLevelCount];
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ModeCase; failures then show the case name instead of raw bytes.
void PrintTo(ModeCase const& c, std::ostream* out)
{
    *out << c.name;
}

class EvenOddLevels : public testing::TestWithParam<ModeCase>
{
};

TEST_P(EvenOddLevels, EveryPartialTakesTheLevelOfItsKind)
{
    ModeCase const& c = GetParam();
    std::vector<float> harmonics;
    double given = 0.0; // what "Replace" gives out, the sum it divides by
    for (Partial const& p : kPartials) {
        harmonics.push_back(p.harmonic);
        // Adds a level once for each partial that takes it, so an odd level counts four times
        // here.
        given += PlayedLevel(c.levels[p.group]);
    }
    auto* module = new EvenOddHarmonicsCC();
    module->mode = c.mode;
    // The raw levels go in, while the expectation uses PlayedLevel, so the out-of-range cases test
    // what the module does with them.
    for (int i = 0; i < EvenOddHarmonicsCC::kLevelCount; i++)
        module->levels[i].SetValue(c.levels[i]);
    LevelSound sound(new TableSource(harmonics, 100.0), module);
    const std::vector<float> samples = sound.Play(60, 0.05);

    // With all levels at zero the sum is 0; the factor then stays 1 and the expected amplitude is
    // 0 instead of NaN.
    const double factor = c.mode == kHarmonicLevelModeReplace && given > 0.0 ? 1.0 / given : 1.0;
    for (Partial const& p : kPartials) {
        const double expected = PlayedLevel(c.levels[p.group]) * factor;
        // The absolute part carries the silent case, where the relative part vanishes; an expected
        // 2.0 allows 0.0025.
        EXPECT_NEAR(AmplitudeAt(samples, 100.0 * p.harmonic), expected, 5e-4 + 1e-3 * expected)
            << "harmonic " << p.harmonic;
    }
}

const ModeCase kModes[] = {
    {"ChangeMultipliesByTheLevel", kHarmonicLevelModeChange, {0.5f, 2.0f, 3.0f}},
    {"ChangePlaysValuesOutsideTheRangeAtItsEnds", kHarmonicLevelModeChange, {-2.0f, kNaN, 7.0f}},
    {"ReplaceWritesTheLevelsAndNormalisesByTheirSum",
     kHarmonicLevelModeReplace,
     {0.5f, 2.0f, 3.0f}},
    {"ReplaceWithEveryLevelAtZeroIsSilent", kHarmonicLevelModeReplace, {0.0f, 0.0f, 0.0f}},
};

INSTANTIATE_TEST_SUITE_P(Modes, EvenOddLevels, testing::ValuesIn(kModes), CaseName<ModeCase>);

// --- On a sawtooth ------------------------------------------------------------------

std::vector<double> Spectrum(std::vector<float> const& samples, int harmonics)
{
    // Must be the note the callers play, or the probes miss the harmonics.
    const double f0 = test_support::NoteHz(57);
    std::vector<double> amplitudes;
    // Harmonic h lands at index h - 1.
    for (int h = 1; h <= harmonics; h++)
        amplitudes.push_back(AmplitudeAt(samples, h * f0));
    return amplitudes;
}

TEST(EvenOddHarmonicsCCSawtooth, EvenLevelAtZeroRemovesTheEvenHarmonics)
{
    auto* module = new EvenOddHarmonicsCC();
    // Mode and the other levels keep their defaults, which the odd harmonics' ratio of 1 below
    // depends on.
    module->levels[kEven].SetValue(0.0f);
    LevelSound plain(nullptr);
    LevelSound filtered(module);
    const std::vector<double> before = Spectrum(plain.Play(57), 100);
    const std::vector<double> after = Spectrum(filtered.Play(57), 100);
    for (std::size_t i = 0; i < before.size(); i++) {
        const int h = static_cast<int>(i) + 1;
        // Guards the ratios below: a harmonic missing from the plain sound would make them
        // meaningless.
        ASSERT_GT(before[i], 1e-3) << "harmonic " << h << " of the sawtooth";
        if (h % 2 == 0)
            EXPECT_LT(after[i], 1e-3 * before[i]) << "harmonic " << h;
        else
            EXPECT_NEAR(after[i] / before[i], 1.0, 2e-3) << "harmonic " << h;
    }
}

// "Replace" writes every harmonic at its level over the levels' sum: the
// same sound whatever the levels' common scale, odd over even as set.
TEST(EvenOddHarmonicsCCSawtooth, ReplaceSoundsTheSameAtAnyCommonScaleOfTheLevels)
{
    std::vector<double> spectra[2];
    for (int scale = 1; scale <= 2; scale++) {
        auto* module = new EvenOddHarmonicsCC();
        module->mode = kHarmonicLevelModeReplace;
        // Even to odd is 0.5 to 1.5, then 1 to 3, the same ratio of one third.
        module->levels[kEven].SetValue(0.5f * static_cast<float>(scale));
        module->levels[kOdd].SetValue(1.5f * static_cast<float>(scale));
        LevelSound sound(module);
        spectra[scale - 1] = Spectrum(sound.Play(57), 100);
    }
    for (std::size_t i = 0; i < spectra[0].size(); i++) {
        EXPECT_NEAR(spectra[1][i], spectra[0][i], 1e-4 * spectra[0][i]) << "harmonic " << i + 1;
        // Index 0 is harmonic 1, so even indices are odd harmonics. Dividing by the fundamental
        // cancels the common sum, leaving 1 for odd and 0.5 / 1.5 for even harmonics.
        EXPECT_NEAR(spectra[0][i] / spectra[0][0], i % 2 == 0 ? 1.0 : 1.0 / 3.0, 2e-3)
            << "harmonic " << i + 1;
    }
}

} // namespace
