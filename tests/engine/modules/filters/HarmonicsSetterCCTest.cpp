// Harmonic Modifier: the level each partial takes in "Change" and "Replace"
// mode and the normalisation of "Replace", measured on the audio a sound
// manager renders from tables of partials; and per-harmonic levels heard on
// a sawtooth against the same sound without the module.

#include "engine/modules/filters/HarmonicsSetterCC.h"
#include "engine/modules/filters/HarmonicLevelModules.h"
#include "tests/engine/modules/HarmonicLevelSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using test_support::AmplitudeAt;
using test_support::CaseName;
using test_support::LevelSound;
using test_support::TableSource;

constexpr int kLevelCount = HarmonicsSetterCC::kLevelCount;

// The level of harmonic h: 0 to 11 for 1 to 8, 12, 16, 24 and 32, compared
// exactly; 12 for every other partial.
int LevelIndex(float h)
{
    const float named[] = {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 24, 32};
    for (int i = 0; i < 12; i++) {
        if (h == named[i])
            return i;
    }
    return 12;
}

// The amplitudes "Replace" gives out, scaled so that the named levels add
// up to 1 (never raised: a sum below 1 plays as it is).
double ReplaceFactor(std::vector<float> const& harmonics, float const* levels)
{
    double sum = 0.0;
    for (float h : harmonics) {
        if (LevelIndex(h) < 12)
            sum += levels[LevelIndex(h)];
    }
    return sum > 1.0 ? 1.0 / sum : 1.0;
}

const std::vector<float> kAllPartials = {1,  2,  3, 4,  5,  6,  7,  8,    12,  16,
                                         24, 32, 9, 10, 33, 64, 20, 2.5f, 0.5f};

struct ModeCase {
    std::string name;
    std::int32_t mode;
    std::vector<float> harmonics; // each at amplitude 1
    float levels[kLevelCount];
};

void PrintTo(ModeCase const& c, std::ostream* out)
{
    *out << c.name;
}

class HarmonicLevels : public testing::TestWithParam<ModeCase>
{
};

TEST_P(HarmonicLevels, EveryPartialTakesItsLevel)
{
    ModeCase const& c = GetParam();
    auto* module = new HarmonicsSetterCC();
    module->mode = c.mode;
    for (int i = 0; i < kLevelCount; i++)
        module->levels[i].SetValue(c.levels[i]);
    LevelSound sound(new TableSource(c.harmonics, 100.0), module);
    const std::vector<float> samples = sound.Play(60, 0.05);

    const double factor =
        c.mode == kHarmonicLevelModeReplace ? ReplaceFactor(c.harmonics, c.levels) : 1.0;
    for (float h : c.harmonics) {
        const double expected = c.levels[LevelIndex(h)] * factor;
        EXPECT_NEAR(AmplitudeAt(samples, 100.0 * h), expected, 5e-4 + 1e-3 * expected)
            << "harmonic " << h;
    }
}

const ModeCase kModes[] = {
    {"ChangeMultipliesEachByItsLevel",
     kHarmonicLevelModeChange,
     kAllPartials,
     {0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 0.1f}},
    {"ReplaceWritesTheNamedLevelsAndNormalisesByTheirSum",
     kHarmonicLevelModeReplace,
     kAllPartials,
     {0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 2.0f}},
    {"ReplaceWithTwoNamedHarmonicsHalvesTheSet",
     kHarmonicLevelModeReplace,
     {1, 2, 9, 10, 2.5f},
     {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    // Normalised by 1 / 0.48 the other partials would play at 4 x 2.08.
    {"ReplaceNeverRaisesNamedLevelsBelowOne",
     kHarmonicLevelModeReplace,
     kAllPartials,
     {0.04f, 0.04f, 0.04f, 0.04f, 0.04f, 0.04f, 0.04f, 0.04f, 0.04f, 0.04f, 0.04f, 0.04f, 4.0f}},
    {"ReplaceWithNamedLevelsAtZeroKeepsTheOthers",
     kHarmonicLevelModeReplace,
     kAllPartials,
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3.0f}},
    {"ReplaceWithoutNamedHarmonicsKeepsTheOthers",
     kHarmonicLevelModeReplace,
     {9, 10, 33, 2.5f},
     {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0.5f}},
};

INSTANTIATE_TEST_SUITE_P(Modes, HarmonicLevels, testing::ValuesIn(kModes), CaseName<ModeCase>);

// --- On a sawtooth ------------------------------------------------------------------

struct Heard {
    std::vector<double> reference; // amplitude of harmonic h at h - 1
    std::vector<double> modified;
};

Heard PlaySawtooth(HarmonicsSetterCC* module)
{
    LevelSound plain(nullptr);
    LevelSound through(module);
    const double f0 = test_support::NoteHz(57);
    const std::vector<float> reference = plain.Play(57);
    const std::vector<float> modified = through.Play(57);
    Heard heard;
    for (int h = 1; h <= 100; h++) {
        heard.reference.push_back(AmplitudeAt(reference, h * f0));
        heard.modified.push_back(AmplitudeAt(modified, h * f0));
    }
    return heard;
}

TEST(HarmonicsSetterCCSawtooth, ChangeGivesEachNamedHarmonicItsLevelAndTheRestTheirs)
{
    const float levels[kLevelCount] = {1, 0, 2, 0.5f, 0, 1.5f, 0.25f, 3, 0, 1, 0, 2, 0};
    auto* module = new HarmonicsSetterCC();
    for (int i = 0; i < kLevelCount; i++)
        module->levels[i].SetValue(levels[i]);
    const Heard heard = PlaySawtooth(module);
    for (int h = 1; h <= 100; h++) {
        const double before = heard.reference[static_cast<std::size_t>(h - 1)];
        const double after = heard.modified[static_cast<std::size_t>(h - 1)];
        const double level = levels[LevelIndex(static_cast<float>(h))];
        ASSERT_GT(before, 1e-3) << "harmonic " << h << " of the sawtooth";
        if (level == 0.0)
            EXPECT_LT(after, 1e-3 * before) << "harmonic " << h;
        else
            EXPECT_NEAR(after / before, level, 2e-3 * level) << "harmonic " << h;
    }
}

// "Replace" turns the sawtooth's named harmonics into the levels' shape and
// scales the rest by the other level over the named levels' sum.
TEST(HarmonicsSetterCCSawtooth, ReplaceShapesTheNamedHarmonicsByTheLevels)
{
    float levels[kLevelCount];
    double named = 0.0;
    for (int i = 0; i < 12; i++) {
        levels[i] = 0.1f * static_cast<float>(i + 1);
        named += levels[i];
    }
    levels[12] = 1.5f;
    auto* module = new HarmonicsSetterCC();
    module->mode = kHarmonicLevelModeReplace;
    for (int i = 0; i < kLevelCount; i++)
        module->levels[i].SetValue(levels[i]);
    const Heard heard = PlaySawtooth(module);
    const double fundamental = heard.modified[0];
    for (int h = 1; h <= 100; h++) {
        const int index = LevelIndex(static_cast<float>(h));
        const double after = heard.modified[static_cast<std::size_t>(h - 1)];
        if (index < 12)
            EXPECT_NEAR(after / fundamental, levels[index] / levels[0],
                        2e-3 * levels[index] / levels[0])
                << "harmonic " << h;
        else
            EXPECT_NEAR(after / heard.reference[static_cast<std::size_t>(h - 1)], 1.5 / named,
                        2e-3 * 1.5 / named)
                << "harmonic " << h;
    }
}

} // namespace
