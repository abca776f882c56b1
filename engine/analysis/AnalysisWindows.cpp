#include "engine/analysis/AnalysisWindows.h"

#include <cmath>
#include <numbers>

namespace
{

// cos(multiple x 2 pi i / M), the argument rounded to float first.
float CosineTerm(int multiple, int i, int m)
{
    const double argument = multiple * 2.0 * std::numbers::pi * i / m;
    return std::cos(float(argument));
}

// Windows of no value or one (M = 0, no formula applies): nothing to
// write, or a single sample that passes unchanged. Whether that was all.
bool WrittenWithoutFormula(float* values, int n)
{
    if (values == nullptr || n <= 0)
        return true;
    if (n == 1) {
        values[0] = 1.0f;
        return true;
    }
    return false;
}

// Writes weights[0] + sum over j of sign x weights[j] x cos(j 2 pi i / M),
// the signs alternating from minus.
template <int Count> void GenerateCosineWindow(float* values, int n, const float (&weights)[Count])
{
    if (WrittenWithoutFormula(values, n))
        return;
    const int m = n - 1;
    for (int i = 0; i < n; i++) {
        float value = weights[0];
        for (int j = 1; j < Count; j++) {
            const float term = weights[j] * CosineTerm(j, i, m);
            value = (j % 2 == 1) ? value - term : value + term;
        }
        values[i] = value;
    }
}

} // namespace

void GenerateRectangularWindow(float* values, int n)
{
    if (values == nullptr)
        return;
    for (int i = 0; i < n; i++)
        values[i] = 1.0f;
}

void GenerateHannWindow(float* values, int n)
{
    if (WrittenWithoutFormula(values, n))
        return;
    // 0.5 x (1 - cos), in that order, so the centre comes out exactly 1.
    for (int i = 0; i < n; i++)
        values[i] = 0.5f * (1.0f - CosineTerm(1, i, n - 1));
}

void GenerateHammingWindow(float* values, int n)
{
    GenerateCosineWindow(values, n, {0.54f, 0.46f});
}

void GenerateBlackmanWindow(float* values, int n)
{
    GenerateCosineWindow(values, n, {0.42f, 0.5f, 0.08f});
}

void GenerateBlackmanHarrisWindow(float* values, int n)
{
    GenerateCosineWindow(values, n, {0.35875f, 0.48829f, 0.14128f, 0.01168f});
}

void GenerateTriangularWindow(float* values, int n)
{
    if (WrittenWithoutFormula(values, n))
        return;
    const float half = float(n - 1) / 2.0f;
    for (int i = 0; i < n; i++)
        values[i] = 1.0f - std::fabs((float(i) - half) / half);
}

void GenerateBartlettWindow(float* values, int n)
{
    if (WrittenWithoutFormula(values, n))
        return;
    const float m = float(n - 1);
    for (int i = 0; i < n; i++)
        values[i] = 1.0f - 2.0f * std::fabs((float(i) - m / 2.0f) / m);
}
