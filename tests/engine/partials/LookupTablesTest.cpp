/*
 * Checks the precomputed wave, sinc and random tables against their formulas, and the builders
 * that fill them. The tables are shared globals, so the tests that read them call
 * p_build_lookup_tables first; a repeated call keeps the existing tables, which lets these tests
 * run alone or in any order. The last test calls single builders with its own pointers and leaves
 * the shared tables alone.
 */
#include "engine/partials/LookupTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

double Angle(int i)
{
    // The product is formed in double before the division, so no integer division cuts the angle
    // to 0.
    return 2.0 * std::numbers::pi * i / kLookupTableSize;
}

TEST(LookupTables, EntriesMatchTheirFormulas)
{
    p_build_lookup_tables();
    struct Table {
        const char* name;
        const float* values;
        double (*entry)(double);
    };
    // The rows copy the global pointers, so this list must come after the tables are built.
    const Table tables[] = {
        {"sine", sine_table, [](double x) { return std::sin(x); }},
        {"random sine", random_sine_table,
         [](double x) { return 0.33 * (std::sin(x) + std::sin(3 * x) + std::sin(6 * x)); }},
        {"random sine 2", random_sine_table2,
         [](double x) { return 0.33 * (std::sin(x) + std::sin(2 * x) + std::sin(4 * x)); }},
        {"sine squared", lfo_sine_squared_table, [](double x) { return std::sin(x) * std::fabs(std::sin(x)); }},
        {"sine cubed", lfo_sine_cubed_table, [](double x) { return std::pow(std::sin(x), 3); }},
        {"sine root", lfo_sine_square_root_table,
         [](double x) { return std::copysign(std::sqrt(std::fabs(std::sin(x))), std::sin(x)); }},
    };
    for (const Table& t : tables) {
        ASSERT_NE(t.values, nullptr) << t.name;
        for (int i = 0; i < kLookupTableSize; i += 97)
            EXPECT_NEAR(t.values[i], t.entry(Angle(i)), 2e-6) << t.name << " entry " << i;
        // One entry beyond the nominal size repeats the first, so blending entry i with i + 1
        // needs no wrap at the end.
        EXPECT_EQ(t.values[kLookupTableSize], t.values[0]) << t.name;
    }
    EXPECT_EQ(sine_table[4096], 1.0f);
    EXPECT_EQ(sine_table[12288], -1.0f);
    // The sine is rounded to float before the root is taken, and the exact comparison depends on
    // that intermediate rounding.
    EXPECT_EQ(lfo_sine_square_root_table[2048],
              static_cast<float>(std::sqrt(static_cast<double>(static_cast<float>(std::sin(std::numbers::pi / 4))))));
    EXPECT_EQ(sinc_table[8192], 1.0f);
    EXPECT_EQ(sinc_table[kLookupTableSize], sinc_table[0]);
}

TEST(LookupTables, RandomTableIsUniformInUnitRange)
{
    p_build_lookup_tables();
    ASSERT_NE(random_table, nullptr);
    double sum = 0.0;
    for (int i = 0; i < kRandomTableSize; i++) {
        ASSERT_GE(random_table[i], 0.0f);
        ASSERT_LE(random_table[i], 1.0f);
        sum += random_table[i];
    }
    EXPECT_NEAR(sum / kRandomTableSize, 0.5, 0.05);
    EXPECT_EQ(random_table[kRandomTableSize], random_table[0]);
}

TEST(LookupTables, BuildingAgainKeepsTheFirstTables)
{
    p_build_lookup_tables();
    const float* sine = sine_table;
    const float* random = random_table;
    // Equal pointers alone would not notice a refill in place; a remembered value does.
    const float first = random_table[17];
    p_build_lookup_tables();
    EXPECT_EQ(sine_table, sine);
    EXPECT_EQ(random_table, random);
    EXPECT_EQ(random_table[17], first);
}

TEST(LookupTables, BuildersHonourTheirSize)
{
    float* table = nullptr;
    PrepareSineTable(&table, 4);
    // The builder allocates the array and the caller owns it, so it is released with delete[] even
    // if an assertion ends the test.
    std::unique_ptr<float[]> owned(table);
    ASSERT_NE(table, nullptr);
    EXPECT_NEAR(table[1], 1.0f, 1e-7f);
    EXPECT_NEAR(table[3], -1.0f, 1e-7f);
    EXPECT_EQ(table[4], table[0]);

    // Starts as a non-null pointer that is never dereferenced, so a null afterwards proves that
    // the builder wrote it.
    float* none = reinterpret_cast<float*>(&table);
    PrepareSincTable(&none, 0);
    EXPECT_EQ(none, nullptr);
    PrepareRandomTable(nullptr, 8); // no destination: nothing happens
}

} // namespace
