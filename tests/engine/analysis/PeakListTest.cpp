/*
 * Checks how a list of spectral peaks finds the frequency its entries are multiples of, and how it
 * sorts, sums, scales, prints and imports them. Two tables drive the harmonic search: one runs
 * whole lists through base detection and index collection, the other puts a single entry through
 * the counting function to probe its limits. The remaining tests call the free functions and list
 * methods directly on small literal data. Each test builds its own lists, so tests can run in any
 * order, but some steps inside a test build on the list left by the step before.
 */
#include "engine/analysis/PeakList.h"

#include "engine/partials/Partials.h"
#include "tests/engine/analysis/AnalysisFixtures.h"
#include "tests/support/NonFinite.h"
#include "tests/support/ParamCaseName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using test_support::CaseNamer;

namespace
{

using test_support::kInf;
using test_support::kNaN;

// Peaks at the given frequencies, amplitude 1.
PeakList PeaksAt(const std::vector<float>& frequencies)
{
    PeakList list;
    // The braces fill frequency, amplitude, other and phase, in that order.
    for (float f : frequencies)
        list.peaks.AddItem({f, 1.0f, 0.0f, 0.0f});
    return list;
}

// Copies into a std::vector so that EXPECT_EQ can compare the result with a row's expected list.
std::vector<int> Items(const TArray<int>& array)
{
    return {array.begin(), array.end()};
}

// --- Base frequency and harmonics -------------------------------------------------------

struct BaseCase {
    std::string name;
    std::vector<float> frequencies;
    // 0 means that no base was found.
    float base;                 // DetectBaseFrequency
    // Positions in the peak list, not multiples of the base: with NaN at position 0, the 100 Hz
    // peak is reported as 1.
    std::vector<int> harmonics; // GetHarmonics
};

class PeakListBaseFrequencyTest : public ::testing::TestWithParam<BaseCase>
{
};

TEST_P(PeakListBaseFrequencyTest, FindsTheBaseAndItsHarmonics)
{
    const BaseCase& row = GetParam();
    const PeakList list = PeaksAt(row.frequencies);
    EXPECT_FLOAT_EQ(list.DetectBaseFrequency(), row.base);
    EXPECT_EQ(Items(list.GetHarmonics()), row.harmonics);
}

// Candidates for the base are the peaks themselves. In OddPeaksAreLeftOut 50 Hz would fit 100,
// 150, 200, 300 and 400, but no peak lies there, so 100 wins with four. Three fitting peaks give
// base 0 and no indices, four are enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeakListBaseFrequencyTest,
    ::testing::Values(
        BaseCase{"FourHarmonics", {100, 200, 300, 400}, 100, {0, 1, 2, 3}},
        BaseCase{"ThreeAreTooFew", {100, 200, 300}, 0, {}},
        // Within 1 Hz of a multiple counts, 1.2 Hz off does not.
        BaseCase{"ToleranceOfOneHertz", {100, 201, 299.5f, 400, 501.2f}, 100, {0, 1, 2, 3}},
        BaseCase{"OddPeaksAreLeftOut", {100, 150, 200, 300, 400, 455}, 100, {0, 2, 3, 4}},
        // 50 counts all five peaks, 100 only the four from 100 on.
        BaseCase{"LowestDivisorCountsMost", {50, 100, 200, 300, 400}, 50, {0, 1, 2, 3, 4}},
        // A peak at 0 Hz or below has no multiples to search: no endless loop.
        BaseCase{"ZeroAndNegativeCandidates", {0, -100, 0, 0, 0}, 0, {}},
        BaseCase{"NaNAndInfinitePeaks", {kNaN, 100, kInf, 200, 300, 400}, 100, {1, 3, 4, 5}},
        // A tiny base divides everything and would take 10^40 steps to
        // walk up to the other peaks one multiple at a time.
        BaseCase{"TinyCandidate", {1e-37f, 100, 1e30f, 200}, 1e-37f, {0, 1, 2, 3}},
        BaseCase{"NoPeaks", {}, 0, {}}),
    CaseNamer());

struct CloseCase {
    std::string name;
    double frequency;
    double base;
    double tolerance;
    int count; // countHarmonics of one entry
};

class PeakListHarmonicCountTest : public ::testing::TestWithParam<CloseCase>
{
};

TEST_P(PeakListHarmonicCountTest, CountsEntriesNearAMultiple)
{
    const CloseCase& row = GetParam();
    TArray<freq_ampl> entries;
    // The entry holds a float while base and tolerance stay double. Values such as 299.5 and
    // 300.75 are exact in both, so the rows at the tolerance test the limit and not rounding.
    entries.AddItem({float(row.frequency), 1.0f, 0.0f, 0.0f});
    EXPECT_EQ(countHarmonics(entries, row.base, row.tolerance), row.count);
}

// The tolerance is inclusive: 299.5 is exactly 0.5 from 3 x 100 and counts, 300.75 is 0.75 away
// and does not. A base that is zero, negative, NaN or infinite gives a count of 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeakListHarmonicCountTest,
    ::testing::Values(CloseCase{"OnAMultiple", 300, 100, 0.5, 1},
                      CloseCase{"AtTheToleranceBelow", 299.5, 100, 0.5, 1},
                      CloseCase{"AtTheToleranceAbove", 300.5, 100, 0.5, 1},
                      CloseCase{"JustOutside", 300.75, 100, 0.5, 0},
                      // Multiples start at 1 x base: 10 Hz is not near 0 x 100.
                      CloseCase{"BelowTheBase", 10, 100, 0.5, 0},
                      CloseCase{"WithinToleranceOfTheBaseFromBelow", 99.5, 100, 0.5, 1},
                      CloseCase{"BaseOfZero", 300, 0, 0.5, 0},
                      CloseCase{"NegativeBase", 300, -100, 0.5, 0},
                      CloseCase{"NaNBase", 300, std::nan(""), 0.5, 0},
                      CloseCase{"InfiniteBase", 300, INFINITY, 0.5, 0},
                      CloseCase{"NegativeTolerance", 300, 100, -1, 0}),
    CaseNamer());

TEST(PeakListMeasuresTest, FreeFunctionsOverEntries)
{
    EXPECT_TRUE(isClose(1.0, 1.5, 0.5));
    EXPECT_FALSE(isClose(1.0, 1.5, 0.49));
    // A distance to NaN is NaN, so even a huge tolerance must not accept it.
    EXPECT_FALSE(isClose(1.0, std::nan(""), 1e9));

    TArray<freq_ampl> all;
    for (float amplitude : {1.0f, 2.0f, 3.0f})
        all.AddItem({100.0f, amplitude, 0.0f, 0.0f});
    TArray<freq_ampl> peaks;
    peaks.AddItem({100.0f, 3.0f, 0.0f, 0.0f});
    // Power is the sum of squared amplitudes, 1 + 4 + 9 = 14; the single peak of 3 holds 9 of it.
    EXPECT_FLOAT_EQ(calculateTotalPower(all), 14.0f);
    EXPECT_FLOAT_EQ(calculateTNR(all, peaks), 9.0f / 14.0f);
    EXPECT_FLOAT_EQ(calculateSumOfAplitudes(all), 6.0f);
    // With no entries the total power is 0, and the ratio must come out as 0 instead of a division
    // by zero.
    EXPECT_EQ(calculateTNR(TArray<freq_ampl>(), peaks), 0.0f);

    // 100 counts all three entries; 200 and 300 count only themselves.
    TArray<freq_ampl> series;
    for (float f : {200.0f, 100.0f, 300.0f})
        series.AddItem({f, 1.0f, 0.0f, 0.0f});
    // The last argument is the least count accepted: 100 reaches exactly 3 and passes, while
    // asking for 4 gives 0.
    EXPECT_DOUBLE_EQ(findBaseFrequency(series, 1.0, 3), 100.0);
    EXPECT_DOUBLE_EQ(findBaseFrequency(series, 1.0, 4), 0.0);
    EXPECT_DOUBLE_EQ(findBaseFrequency(TArray<freq_ampl>(), 1.0, 0), 0.0);
}

// --- The list itself --------------------------------------------------------------------

TEST(PeakListTest, NewListIsEmptyAtTimeZero)
{
    PeakList list;
    EXPECT_EQ(list.time, 0.0f);
    EXPECT_TRUE(list.peaks.IsEmpty());
    EXPECT_EQ(list.peaks.GrowthStep(), 128);
    EXPECT_EQ(list.FindBiggestPeak(), nullptr);
    EXPECT_EQ(list.SumPeakAmplitudes(), 0.0f);
    // An empty list passes the series check.
    EXPECT_TRUE(list.CheckHarmonicSeries());
}

TEST(PeakListTest, SortsPutNaNLastAndKeepEqualOnesInOrder)
{
    PeakList list;
    // The third field numbers the entries 1 to 4 in order of insertion, so the order after a sort
    // can be read back from it.
    list.peaks.AddItem({300.0f, 0.5f, 1.0f, 0.0f});
    list.peaks.AddItem({kNaN, kNaN, 2.0f, 0.0f});
    list.peaks.AddItem({100.0f, 1.0f, 3.0f, 0.0f});
    list.peaks.AddItem({200.0f, 0.5f, 4.0f, 0.0f});

    list.SortByAmplitudes();
    std::vector<float> order;
    for (const freq_ampl& peak : list.peaks)
        order.push_back(peak.other);
    // Loudest first: 1.0, then the two at 0.5 as inserted (1 before 4), then NaN.
    EXPECT_EQ(order, (std::vector<float>{3, 1, 4, 2}));

    list.SortByFrequencies();
    order.clear();
    for (const freq_ampl& peak : list.peaks)
        order.push_back(peak.other);
    // Lowest frequency first: 100, 200, 300, then NaN.
    EXPECT_EQ(order, (std::vector<float>{3, 4, 1, 2}));
}

TEST(PeakListTest, BiggestPeakIsTheFirstOfEqualOnesAndSkipsNaN)
{
    PeakList list;
    // NaN stands first on purpose: a search that took it as its starting maximum would never
    // replace it, as no amplitude compares greater than NaN.
    list.peaks.AddItem({100.0f, kNaN, 0.0f, 0.0f});
    list.peaks.AddItem({200.0f, 2.0f, 0.0f, 0.0f});
    list.peaks.AddItem({300.0f, 2.0f, 0.0f, 0.0f});
    list.peaks.AddItem({400.0f, 1.0f, 0.0f, 0.0f});
    ASSERT_NE(list.FindBiggestPeak(), nullptr);
    EXPECT_EQ(list.FindBiggestPeak()->frequency, 200.0f);
}

TEST(PeakListTest, DumpsTimeAndCount)
{
    PeakList list = PeaksAt({100, 200});
    list.time = 1.23456f;
    // Time is rounded to three decimals, and the trailing spaces are part of the expected text.
    EXPECT_STREQ(list.Dump().String(), "1.235 sec: ");
    EXPECT_STREQ(list.DumpShort().String(), "1.235s: 2 peaks  ");
}

TEST(PeakListTest, ImportFromTakesThePartialsAsStored)
{
    Partials partials;
    partials.Reset();
    partials.AddPartial(1.0f, 0.5f, 0.25f);
    partials.AddPartial(2.0f, 0.25f, 0.75f);
    // The three old peaks must be gone after the import, which returns the new count.
    PeakList list = PeaksAt({7, 8, 9});
    ASSERT_EQ(list.ImportFrom(&partials), 2);
    ASSERT_EQ(list.peaks.CountItems(), 2);
    for (int i = 0; i < 2; i++) {
        // Expected values come from the getters of the partials, not from the literals above, so
        // the test holds whatever form they are stored in.
        EXPECT_EQ(list.peaks[i].frequency, partials.GetFrequency(i));
        EXPECT_EQ(list.peaks[i].amplitude, partials.GetAmplitude(i));
        EXPECT_EQ(list.peaks[i].other, 0.0f);
        EXPECT_EQ(list.peaks[i].phase, partials.GetPhaseInternal(i));
    }
    EXPECT_FLOAT_EQ(list.SumPeakAmplitudes(), 0.75f);
    // A null source returns 0 and still empties the list.
    EXPECT_EQ(list.ImportFrom(nullptr), 0);
    EXPECT_TRUE(list.peaks.IsEmpty());
}

TEST(PeakListTest, DivideFrequencyRefusesDivisorsThatMakeNoFrequency)
{
    PeakList list = PeaksAt({110, 220});
    list.DivideFrequency(110.0f);
    EXPECT_FLOAT_EQ(list.peaks[0].frequency, 1.0f);
    EXPECT_FLOAT_EQ(list.peaks[1].frequency, 2.0f);
    // A refused divisor leaves the list as it was, so the 2.0 from the first division must survive
    // all three rounds.
    for (float divisor : {0.0f, kNaN, kInf}) {
        list.DivideFrequency(divisor);
        EXPECT_FLOAT_EQ(list.peaks[1].frequency, 2.0f) << divisor;
    }
}

TEST(PeakListTest, CheckHarmonicSeriesLeavesTheList)
{
    PeakList list = PeaksAt({100, 200, 300});
    // Three peaks pass here although they are too few for DetectBaseFrequency to name a base.
    EXPECT_TRUE(list.CheckHarmonicSeries());
    EXPECT_EQ(list.peaks.CountItems(), 3);
    EXPECT_EQ(list.peaks[0].amplitude, 1.0f);
}

} // namespace
