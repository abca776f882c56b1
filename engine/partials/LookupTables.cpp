#include "engine/partials/LookupTables.h"

#include "engine/partials/Conversions.h"
#include "framework/UtilityKit/PRandom.h"

#include <cmath>
#include <mutex>
#include <numbers>

float* sine_table = nullptr;
float* sinc_table = nullptr;
float* random_sine_table = nullptr;
float* random_sine_table2 = nullptr;
float* lfo_sine_squared_table = nullptr;
float* lfo_sine_cubed_table = nullptr;
float* lfo_sine_square_root_table = nullptr;
float* random_table = nullptr;

namespace {

// The factor of the random sine tables is the float 0.33 widened to double.
constexpr double kRandomSineGain = static_cast<double>(0.33f);

template <typename Entry> void Prepare(float** table, int size, Entry entry)
{
    if (!table)
        return;
    if (size < 1) {
        *table = nullptr;
        return;
    }
    float* values = new float[static_cast<size_t>(size) + 1];
    for (int i = 0; i < size; i++)
        values[i] = static_cast<float>(entry(i, 2.0 * std::numbers::pi * i / size));
    values[size] = values[0];
    *table = values;
}

std::once_flag sBuildOnce;

} // namespace

void PrepareSineTable(float** table, int size)
{
    Prepare(table, size, [](int, double x) { return std::sin(x); });
}

void PrepareSincTable(float** table, int size)
{
    const int half = size / 2;
    Prepare(table, size, [half](int i, double) {
        if (half == 0)
            return 1.0;
        return static_cast<double>(Sinc(static_cast<float>(double(i - half) / half)));
    });
}

void PrepareRandomSineTable(float** table, int size)
{
    Prepare(table, size, [](int, double x) {
        return kRandomSineGain * (std::sin(x) + std::sin(3 * x) + std::sin(6 * x));
    });
}

void PrepareRandomSineTable2(float** table, int size)
{
    Prepare(table, size, [](int, double x) {
        return kRandomSineGain * (std::sin(x) + std::sin(2 * x) + std::sin(4 * x));
    });
}

void PrepareRandomSineSquaredTable(float** table, int size)
{
    Prepare(table, size, [](int, double x) { return std::sin(x) * std::fabs(std::sin(x)); });
}

void PrepareRandomSineCubedTable(float** table, int size)
{
    Prepare(table, size, [](int, double x) {
        const double s = std::sin(x);
        return s * s * s;
    });
}

void PrepareRandomSqrtSineTable(float** table, int size)
{
    Prepare(table, size, [](int, double x) {
        // The sine is rounded to float before the root is taken.
        const float s = static_cast<float>(std::sin(x));
        const double root = std::sqrt(std::fabs(static_cast<double>(s)));
        return s < 0.0f ? -root : (s > 0.0f ? root : 0.0);
    });
}

void PrepareRandomTable(float** table, int size)
{
    rnd_context context;
    context.SetRandomSeed();
    Prepare(table, size,
            [&context](int, double) { return static_cast<double>(rndflt_local(&context)); });
}

void p_build_lookup_tables()
{
    std::call_once(sBuildOnce, [] {
        if (!sine_table)
            PrepareSineTable(&sine_table, kLookupTableSize);
        if (!sinc_table)
            PrepareSincTable(&sinc_table, kLookupTableSize);
        if (!random_sine_table)
            PrepareRandomSineTable(&random_sine_table, kLookupTableSize);
        if (!random_sine_table2)
            PrepareRandomSineTable2(&random_sine_table2, kLookupTableSize);
        if (!lfo_sine_squared_table)
            PrepareRandomSineSquaredTable(&lfo_sine_squared_table, kLookupTableSize);
        if (!lfo_sine_cubed_table)
            PrepareRandomSineCubedTable(&lfo_sine_cubed_table, kLookupTableSize);
        if (!lfo_sine_square_root_table)
            PrepareRandomSqrtSineTable(&lfo_sine_square_root_table, kLookupTableSize);
        if (!random_table)
            PrepareRandomTable(&random_table, kRandomTableSize);
    });
}
