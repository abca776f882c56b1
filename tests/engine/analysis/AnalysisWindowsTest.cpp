/*
 * Compares the window generators with short tables worked out by hand, then checks that they
 * respect the bounds of the array they are given. Each row of the table names a generator and its
 * expected values, and the number of values is the length asked for. Lengths of one and none and
 * even lengths are covered beside the usual odd one.
 */
#include "engine/analysis/AnalysisWindows.h"

#include "tests/engine/analysis/AnalysisFixtures.h"
#include "tests/support/ParamCaseName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using test_support::CaseNamer;

namespace
{

struct WindowCase {
    std::string name;
    void (*generate)(float*, int);
    std::vector<float> expected; // n = expected.size(), values worked out by hand
};

class AnalysisWindowsTest : public ::testing::TestWithParam<WindowCase>
{
};

TEST_P(AnalysisWindowsTest, WritesTheTabulatedValues)
{
    const WindowCase& row = GetParam();
    // The extra element holds -7, which no window produces, so a write past n shows up. It also
    // keeps data() pointing at real storage when n is 0.
    std::vector<float> values(row.expected.size() + 1, -7.0f);
    row.generate(values.data(), int(row.expected.size()));
    // Blackman at index 1 of 5, for example, is 0.42 - 0.5 x 0 + 0.08 x (-1) = 0.34, and the
    // triangle at index 1 of 4 is 1 - 0.5 / 1.5 = 2/3.
    for (size_t i = 0; i < row.expected.size(); i++)
        EXPECT_NEAR(values[i], row.expected[i], 1e-5f) << "index " << i;
    EXPECT_EQ(values.back(), -7.0f) << "wrote past n";
}

// n = 5 puts i / M at 0, 1/4, 1/2, 3/4, 1, where the cosines are 1, 0, -1.
INSTANTIATE_TEST_SUITE_P(
    Windows, AnalysisWindowsTest,
    ::testing::Values(
        WindowCase{"Rectangular", GenerateRectangularWindow, {1, 1, 1, 1, 1}},
        WindowCase{"Hann", GenerateHannWindow, {0, 0.5f, 1, 0.5f, 0}},
        WindowCase{"Hamming", GenerateHammingWindow, {0.08f, 0.54f, 1, 0.54f, 0.08f}},
        WindowCase{"Blackman", GenerateBlackmanWindow, {0, 0.34f, 1, 0.34f, 0}},
        WindowCase{"BlackmanHarris",
                   GenerateBlackmanHarrisWindow,
                   {0.00006f, 0.21747f, 1, 0.21747f, 0.00006f}},
        WindowCase{"Triangular", GenerateTriangularWindow, {0, 0.5f, 1, 0.5f, 0}},
        WindowCase{"Bartlett", GenerateBartlettWindow, {0, 0.5f, 1, 0.5f, 0}},
        // An odd M: the centre M / 2 = 1.5 lies between two samples.
        WindowCase{"TriangularEvenLength", GenerateTriangularWindow, {0, 2.0f / 3, 2.0f / 3, 0}},
        WindowCase{"BartlettEvenLength", GenerateBartlettWindow, {0, 2.0f / 3, 2.0f / 3, 0}},
        // M = 0 has no cosine argument: one sample passes unchanged.
        WindowCase{"HannOfOne", GenerateHannWindow, {1}},
        WindowCase{"BlackmanHarrisOfOne", GenerateBlackmanHarrisWindow, {1}},
        WindowCase{"TriangularOfOne", GenerateTriangularWindow, {1}},
        WindowCase{"BartlettOfOne", GenerateBartlettWindow, {1}},
        WindowCase{"HammingOfNone", GenerateHammingWindow, {}}),
    CaseNamer());

TEST(AnalysisWindowsBoundsTest, NegativeLengthAndNullArrayWriteNothing)
{
    float value = -7.0f;
    for (auto generate : {GenerateRectangularWindow, GenerateHannWindow, GenerateHammingWindow,
                          GenerateBlackmanWindow, GenerateBlackmanHarrisWindow,
                          GenerateTriangularWindow, GenerateBartlettWindow}) {
        // One float is storage enough, since a negative length may not touch even the first
        // element. The null call has a positive length, so the pointer itself must be checked.
        generate(&value, -3);
        generate(nullptr, 16);
    }
    EXPECT_EQ(value, -7.0f);
}

} // namespace
