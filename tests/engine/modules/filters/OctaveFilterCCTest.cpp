// Octave Filter CC: every partial takes the level of its octave position
// (its harmonic number scaled by powers of two into 1..2), measured on the
// audio a sound manager renders from a table of partials; and the levels
// per octave group heard on a sawtooth against the same sound without the
// module.

#include "engine/modules/filters/OctaveFilterCC.h"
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

constexpr int kOctaves = OctaveFilterCC::kOctaves;
constexpr int kFifths = OctaveFilterCC::kFifths;
constexpr int kQuarters = OctaveFilterCC::kQuarters;
constexpr int kEighths = OctaveFilterCC::kEighths;
constexpr int kOthers = OctaveFilterCC::kOthers;
using test_support::kNaN;

// Exact positions 1, 3/2, 5/4 and 7/4, the odd eighths, and the rest.
const Partial kPartials[] = {
    {1.0f, kOctaves},   {2.0f, kOctaves},   {4.0f, kOctaves}, {64.0f, kOctaves}, {3.0f, kFifths},
    {6.0f, kFifths},    {48.0f, kFifths},   {96.0f, kFifths}, {5.0f, kQuarters}, {7.0f, kQuarters},
    {10.0f, kQuarters}, {28.0f, kQuarters}, {9.0f, kEighths}, {11.0f, kEighths}, {13.0f, kEighths},
    {15.0f, kEighths},  {18.0f, kEighths},  {17.0f, kOthers}, {2.2f, kOthers},   {33.0f, kOthers},
    {0.5f, kOthers},    {12.5f, kOthers},
};

struct LevelCase {
    std::string name;
    float levels[OctaveFilterCC::kLevelCount];
};

void PrintTo(LevelCase const& c, std::ostream* out)
{
    *out << c.name;
}

class OctavePositions : public testing::TestWithParam<LevelCase>
{
};

TEST_P(OctavePositions, EveryPartialTakesTheLevelOfItsGroup)
{
    std::vector<float> harmonics;
    for (Partial const& p : kPartials)
        harmonics.push_back(p.harmonic);
    auto* module = new OctaveFilterCC();
    for (int i = 0; i < OctaveFilterCC::kLevelCount; i++)
        module->levels[i].SetValue(GetParam().levels[i]);
    LevelSound sound(new TableSource(harmonics, 100.0), module);
    const std::vector<float> samples = sound.Play(60, 0.05);

    for (Partial const& p : kPartials) {
        const double expected = PlayedLevel(GetParam().levels[p.group]);
        EXPECT_NEAR(AmplitudeAt(samples, 100.0 * p.harmonic), expected, 1e-3 + 1e-3 * expected)
            << "harmonic " << p.harmonic;
    }
}

const LevelCase kLevels[] = {
    {"DistinctLevels", {0.5f, 1.5f, 2.5f, 3.5f, 0.25f}},
    {"OnlyTheOthersAtFullRange", {0.0f, 0.0f, 0.0f, 0.0f, 4.0f}},
    {"ValuesOutsideTheRangePlayAtItsEnds", {-1.0f, 9.0f, kNaN, 1.0f, 4.5f}},
};

INSTANTIATE_TEST_SUITE_P(Levels, OctavePositions, testing::ValuesIn(kLevels), CaseName<LevelCase>);

// The group of whole harmonic h from its odd part: 1 octaves, 3 fifths, 5
// and 7 quarters, 9 to 15 eighths, the rest others.
int GroupOf(int h)
{
    while (h % 2 == 0)
        h /= 2;
    if (h == 1)
        return kOctaves;
    if (h == 3)
        return kFifths;
    if (h == 5 || h == 7)
        return kQuarters;
    if (h >= 9 && h <= 15)
        return kEighths;
    return kOthers;
}

TEST(OctaveFilterCCSawtooth, EachHarmonicIsHeardAtTheLevelOfItsOctaveGroup)
{
    const float levels[] = {1.0f, 0.0f, 0.5f, 2.0f, 0.25f};
    auto* module = new OctaveFilterCC();
    for (int i = 0; i < OctaveFilterCC::kLevelCount; i++)
        module->levels[i].SetValue(levels[i]);
    LevelSound plain(nullptr);
    LevelSound filtered(module);
    const double f0 = test_support::NoteHz(57);
    const std::vector<float> reference = plain.Play(57);
    const std::vector<float> heard = filtered.Play(57);

    for (int h = 1; h <= 100; h++) {
        const double before = AmplitudeAt(reference, h * f0);
        const double after = AmplitudeAt(heard, h * f0);
        const double level = levels[GroupOf(h)];
        ASSERT_GT(before, 1e-3) << "harmonic " << h << " of the sawtooth";
        if (level == 0.0)
            EXPECT_LT(after, 1e-3 * before) << "harmonic " << h;
        else
            EXPECT_NEAR(after / before, level, 2e-3 * level) << "harmonic " << h;
    }
}

} // namespace
