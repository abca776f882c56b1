// What is Octave Filter's own: each partial's frequency is folded
// into one octave before the curve (x 1 to 2) is read, heard on a sawtooth
// played through the sound manager; and its record's third field, written
// as 0 and not read. What it shares with Filter is in
// TimelineFilterTest.cpp.
//
// The expected positions follow the folding rule: harmonic numbers are
// divided by 32 while at least 32, then halved while at least 2; Hertz are
// divided by 8 while at least 2093.0046, then halved while at least
// 523.25116 (or doubled while below 261.62558), and read at
// 1 + log2(f / 261.62558).

#include "engine/modules/filters/OctaveFilter.h"
#include "tests/engine/modules/FilterSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace
{

using test_support::CaseName;

double HarmonicPosition(double h)
{
    while (h >= 32.0)
        h /= 32.0;
    while (h >= 2.0)
        h /= 2.0;
    return h;
}

double HertzPosition(double f)
{
    while (f >= 2093.0046)
        f /= 8.0;
    while (f >= 523.25116)
        f /= 2.0;
    while (f < 261.62558)
        f *= 2.0;
    return 1.0 + std::log2(f / 261.62558);
}

// The curve 0.2 at x 1 rising straight to 1.2 at x 2: a gain of
// 0.2 + (position - 1).
void Ramp(OctaveFilter& module, FreqMapping mapping)
{
    FreqEnvelope& keyframe = module.keyframes.envelopes[0];
    keyframe.curve.ResetTo(1.0f, 0.2f, 1.0f, CurveExponential);
    keyframe.curve.AddPoint(2.0f, 1.2f, 1.0f, CurveExponential, false);
    keyframe.freq_mapping = mapping;
}

struct FoldCase {
    std::string name;
    int note;
    int harmonics;
    std::function<void(OctaveFilter&)> setup;
    std::function<double(int)> gain; // of harmonic k
};

class OctaveFilterFolding : public testing::TestWithParam<FoldCase>
{
};

TEST_P(OctaveFilterFolding, ReadsTheCurveAtEachPartialsPlaceInTheOctave)
{
    FoldCase const& c = GetParam();
    test_support::ExpectHarmonicGains<OctaveFilter>(c.setup, c.note, c.harmonics, c.gain,
                                                    c.harmonics);
}

const FoldCase kFolds[] = {
    {"AFreshOctaveFilterPassesEverything", 57, 16, [](OctaveFilter&) {}, [](int) { return 1.0; }},
    // Harmonics 1, 2, 4, 8, 32 and 64 read x 1; 3 and 6 read 1.5; 40 reads
    // 1.25. Note 45 (110 Hz) keeps 64 harmonics below 7.1 kHz.
    {"HarmonicNumbers", 45, 64, [](OctaveFilter& m) { Ramp(m, FreqMappingHarmonic); },
     [](int k) { return 0.2 + HarmonicPosition(k) - 1.0; }},
    // 440 Hz reads about 1.75.
    {"HertzAroundMiddleC", 69, 16, [](OctaveFilter& m) { Ramp(m, FreqMappingHertz); },
     [](int k) { return 0.2 + HertzPosition(440.0 * k) - 1.0; }},
    {"AnotherMappingChangesNothing", 57, 16,
     [](OctaveFilter& m) { Ramp(m, static_cast<FreqMapping>(2)); }, [](int) { return 1.0; }},
};

INSTANTIATE_TEST_SUITE_P(Mappings, OctaveFilterFolding, testing::ValuesIn(kFolds),
                         CaseName<FoldCase>);

TEST(OctaveFilterFolding, TheDocumentedPositionsHold)
{
    for (int h : {1, 2, 4, 8, 32, 64})
        EXPECT_EQ(HarmonicPosition(h), 1.0) << h;
    EXPECT_EQ(HarmonicPosition(3), 1.5);
    EXPECT_EQ(HarmonicPosition(6), 1.5);
    EXPECT_EQ(HarmonicPosition(40), 1.25);
    EXPECT_NEAR(HertzPosition(440.0), 1.75, 0.001);
}

TEST(OctaveFilterRecord, WritesZeroAsTheThirdFieldAndIgnoresWhatIsThere)
{
    OctaveFilter module;
    const std::vector<std::uint8_t> bytes = test_support::PresetBytes(module);
    ASSERT_GE(bytes.size(), 12u);
    std::uint32_t third = 1;
    std::memcpy(&third, &bytes[8], 4);
    EXPECT_EQ(third, 0u);
    OctaveFilter other;
    ASSERT_EQ(test_support::ReadPreset(other, test_support::WithWord(bytes, 8, 77)), 0);
    EXPECT_EQ(test_support::PresetBytes(other), bytes);
}

} // namespace
