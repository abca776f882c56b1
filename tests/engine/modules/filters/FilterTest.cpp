// What is Filter's own: the keyframe curve multiplies each partial
// by its value at the partial's frequency (in Hertz or harmonic numbers),
// heard on a sawtooth played through the sound manager; and the harmonic
// range it keeps in its record. What it shares with Octave Filter is in
// TimelineFilterTest.cpp.

#include "engine/modules/filters/Filter.h"
#include "tests/engine/modules/FilterSound.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

namespace
{

using test_support::CaseName;

// One keyframe at 0 with the given points (straight segments) and mapping.
void OneKeyframe(Filter& module, FreqMapping mapping,
                 std::initializer_list<std::pair<float, float>> points)
{
    FreqEnvelope keyframe;
    for (auto const& [x, y] : points)
        keyframe.curve.AddPoint(x, y, 1.0f, CurveExponential, false);
    keyframe.freq_mapping = mapping;
    module.keyframes.envelopes = TArray<FreqEnvelope>();
    module.keyframes.envelopes.AddItem(keyframe);
    module.KeyframesChanged();
}

struct FilterCurveCase {
    std::string name;
    std::function<void(Filter&)> setup;
    std::function<double(int)> gain; // of harmonic k of 220 Hz
};

class FilterCurves : public testing::TestWithParam<FilterCurveCase>
{
};

TEST_P(FilterCurves, ShapeTheSpectrumOfAPlayedNote)
{
    test_support::ExpectHarmonicGains<Filter>(GetParam().setup, 57, 16, GetParam().gain);
}

const FilterCurveCase kFilterCurves[] = {
    {"AFreshFilterPassesEverything", [](Filter&) {}, [](int) { return 1.0; }},
    // 220 Hz x k: flat to 1000 Hz, a straight fall to 0 at 1500 Hz, and the
    // last point's level beyond.
    {"ADrawnLowPassInHertz",
     [](Filter& m) {
         OneKeyframe(m, FreqMappingHertz, {{0, 1}, {1000, 1}, {1500, 0}});
     },
     [](int k) {
         const double hz = 220.0 * k;
         return hz <= 1000.0 ? 1.0 : hz >= 1500.0 ? 0.0 : (1500.0 - hz) / 500.0;
     }},
    {"ANotchOnHarmonicFive",
     [](Filter& m) {
         OneKeyframe(m, FreqMappingHarmonic, {{0, 1}, {4, 1}, {5, 0.25f}, {6, 1}});
     },
     [](int k) { return k == 5 ? 0.25 : 1.0; }},
    {"LevelsAboveOneAmplify",
     [](Filter& m) {
         OneKeyframe(m, FreqMappingHarmonic, {{0, 2}});
     },
     [](int) { return 2.0; }},
    {"AnotherMappingChangesNothing",
     [](Filter& m) {
         OneKeyframe(m, static_cast<FreqMapping>(1), {{0, 0}});
     },
     [](int) { return 1.0; }},
    // Keyframes 1 and 0.2 at 0 % and 100 %, the timeline at 25 %.
    {"TheTimelineBlendsNeighbouringKeyframes",
     [](Filter& m) {
         OneKeyframe(m, FreqMappingHarmonic, {{0, 1}});
         FreqEnvelope last = m.keyframes.envelopes[0];
         last.curve.points[0].y = 0.2f;
         last.position = 1.0f;
         m.keyframes.envelopes.AddItem(last);
         m.KeyframesChanged();
         m.timeline.SetValue(25.0f);
     },
     [](int) { return 0.8; }},
};

INSTANTIATE_TEST_SUITE_P(Curves, FilterCurves, testing::ValuesIn(kFilterCurves),
                         CaseName<FilterCurveCase>);

TEST(FilterRecord, KeepsTheHarmonicRangeAndReplacesOneNotAboveZero)
{
    Filter source;
    EXPECT_EQ(source.harmonic_range, 200);
    source.harmonic_range = 64;
    const std::vector<std::uint8_t> bytes = test_support::PresetBytes(source);
    struct Case {
        std::int32_t stored;
        std::int32_t read;
    };
    for (Case const c :
         {Case{64, 64}, Case{1, 1}, Case{0, 200}, Case{-5, 200}, Case{INT32_MAX, INT32_MAX}}) {
        Filter module;
        module.harmonic_range = 7;
        ASSERT_EQ(
            test_support::ReadPreset(
                module, test_support::WithWord(bytes, 8, static_cast<std::uint32_t>(c.stored))),
            0);
        EXPECT_EQ(module.harmonic_range, c.read) << c.stored;
    }
}

} // namespace
