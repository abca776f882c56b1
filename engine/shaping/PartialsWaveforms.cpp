#include "engine/shaping/PartialsWaveforms.h"
#include "engine/shaping/MultiSegmentCurve.h"
#include "engine/partials/Partials.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace
{

constexpr double kPi = std::numbers::pi;

// Largest argument summed as a power series. Its largest term is about
// e^x / (pi x) while J stays below 1, so double precision keeps about
// 16 - log10(e^x / (pi x)) digits: 7 at x = 25, none by x = 40.
constexpr double kSeriesLimit = 25.0;

// The power series, summed while a term exceeds 0.0001 of the partial sum
// (a sum of exactly 0 keeps the loop going: the ratio is then infinite).
double BesselSeries(int n, double x)
{
    double term = 1.0 / factorial(n);
    double sum = term;
    const double q = -x * x / 4.0;
    for (int m = 1;; m++) {
        term = term * q / (static_cast<double>(m) * static_cast<double>(n + m));
        sum += term;
        if (!(std::fabs(term / sum) > 0.0001))
            break;
    }
    return std::pow(x / 2.0, n) * sum;
}

// Miller's backward recurrence J_(k-1) = (2k / x) J_k - J_(k+1), started
// well above both the order and the argument (where J is negligible) and
// normalised with J_0 + 2 (J_2 + J_4 + ...) = 1. Stable for every k; x > 0.
double BesselRecurrence(int n, double x)
{
    const double top = std::max(static_cast<double>(n), x);
    int start = static_cast<int>(top + 20.0 + std::sqrt(40.0 * top));
    start += start & 1;
    const double twoPerX = 2.0 / x;
    double above = 0.0; // J_(k+1), scaled
    double here = 1.0;  // J_k, scaled
    double even = 0.0;  // J_2 + J_4 + ..., scaled
    double result = 0.0;
    for (int k = start; k > 0; k--) {
        const double below = k * twoPerX * here - above;
        above = here;
        here = below;
        // Values grow fast toward low orders; rescale everything in step.
        if (std::fabs(here) > 1e100) {
            here *= 1e-100;
            above *= 1e-100;
            even *= 1e-100;
            result *= 1e-100;
        }
        if (((k - 1) & 1) == 0 && k - 1 > 0)
            even += here;
        if (k - 1 == n)
            result = here;
    }
    return result / (here + 2.0 * even);
}

// Signed amplitude of partial i under the half-cycle convention.
bool IsSignedNegative(float amplitude, float phase)
{
    return amplitude < 0.0f || (amplitude > 0.0f && phase == 0.5f);
}

// Sum of 1 / h^power over h = first, first + step ... up to n.
double SumOfPowers(int first, int step, int n, double power)
{
    double sum = 0.0;
    for (int h = first; h <= n; h += step)
        sum += 1.0 / std::pow(static_cast<double>(h), power);
    return sum;
}

// The table sized to exactly n entries, all written by the caller.
float* SizeTable(TArray<float>& table, int n)
{
    n = std::max(n, 0);
    table.setsize(n);
    table.SetCount(n);
    return table.Data();
}

// Formant frequencies [type][formant][vowel].
constexpr float kFormants[3][3][6] = {
    {{730, 660, 530, 270, 570, 300},
     {1090, 1720, 1840, 2290, 840, 870},
     {2440, 2410, 2480, 3010, 2410, 2240}},
    {{850, 860, 610, 310, 590, 370},
     {1220, 2050, 2330, 2790, 920, 950},
     {2810, 2850, 2990, 3310, 2710, 2670}},
    {{1030, 1010, 690, 370, 680, 430},
     {1370, 2320, 2610, 3200, 1060, 1170},
     {3170, 3320, 3570, 3730, 3180, 3260}},
};

// Largest number of noise bases per octave: far beyond any band a module
// draws, and small enough that 2^(1 / per) still differs from 1 in float.
constexpr double kMaxNoisePerOctave = 1 << 20;

} // namespace

double factorial(int n)
{
    double result = 1.0;
    for (int k = 2; k <= n && result < HUGE_VAL; k++)
        result *= k;
    return result;
}

float my_bessel(int n, float x)
{
    if (std::isnan(x))
        return x;
    double sign = 1.0;
    if (n < 0) {
        if (n == INT_MIN)
            return 0.0f;
        n = -n;
        if (n & 1)
            sign = -sign;
    }
    double ax = x;
    if (ax < 0.0) {
        ax = -ax;
        if (n & 1)
            sign = -sign;
    }
    if (!(ax <= kMaxBesselArgument))
        return 0.0f;
    if (ax == 0.0)
        return n == 0 ? 1.0f : 0.0f;
    // J_n(x) <= (x/2)^n / n!, below 1e-50 once n passes 2x + 300: zero in
    // float, and the recurrence need not walk down from such an order.
    if (n > 2.0 * ax + 300.0)
        return 0.0f;
    // (x/2)^n / n! underflows long before n reaches the series' trouble at
    // n! overflow (171); the recurrence handles high orders.
    if (ax <= kSeriesLimit && n <= 150)
        return static_cast<float>(sign * BesselSeries(n, ax));
    return static_cast<float>(sign * BesselRecurrence(n, ax));
}

// --- Sign convention ----------------------------------------------------------

void Partials::ConvertNegativeAmplitudesToReversePhase()
{
    for (int i = 0; i < count; i++) {
        if (!(Row(kAmplitudeRow, i) < 0.0f))
            continue;
        Row(kAmplitudeRow, i) = -Row(kAmplitudeRow, i);
        float phase = Row(kPhaseRow, i) + 0.5f;
        if (phase > 1.0f)
            phase -= 1.0f;
        Row(kPhaseRow, i) = phase;
    }
}

void Partials::ZeroNegativeAmplitudes()
{
    for (int i = 0; i < count; i++) {
        if (IsSignedNegative(Row(kAmplitudeRow, i), Row(kPhaseRow, i))) {
            Row(kAmplitudeRow, i) = 0.0f;
            Row(kPhaseRow, i) = 0.0f;
        }
    }
}

void Partials::RandomizePartialAmplitudes(float amount)
{
    for (int i = 0; i < count; i++) {
        const float a = Row(kAmplitudeRow, i);
        // 8 / 0 is infinite in float, so the first partial takes the full
        // amount like the next eight.
        const float b = a * amount * std::min(1.0f, 8.0f / static_cast<float>(i)) * 0.5f;
        Row(kAmplitudeRow, i) = GetRandomValueBetween(a - b, a + b, nullptr);
    }
    ConvertNegativeAmplitudesToReversePhase();
    RecalculateAmplitudes();
}

// --- Setters --------------------------------------------------------------------

void Partials::SetSine(int n)
{
    Reset();
    for (int k = 1; k <= n; k++)
        AddPartial(static_cast<float>(k), k == 1 ? 1.0f : 0.0f, 0.0f);
    RecalculateAmplitudes();
}

void Partials::SetSquare(int n)
{
    Reset();
    for (int k = 1; k + 1 <= n; k += 2) {
        AddPartial(static_cast<float>(k), 1.0f / static_cast<float>(k), 0.0f);
        AddPartial(static_cast<float>(k + 1), 0.0f, 0.0f);
    }
    RecalculateAmplitudes();
}

void Partials::SetAsymmetricSquare(int n, float duty)
{
    Reset();
    for (int k = 1; k <= n; k++) {
        const double amplitude = std::sin(k * static_cast<double>(duty) * kPi) * 2.0 / (k * kPi);
        AddPartial(static_cast<float>(k), static_cast<float>(amplitude), 0.25f);
    }
    ConvertNegativeAmplitudesToReversePhase();
    RecalculateAmplitudes();
}

void Partials::SetAsymmetricTriangle(int n, float shape)
{
    Reset();
    const float x = shape;
    for (int k = 1; k <= n; k++) {
        const float kf = static_cast<float>(k);
        const float s = (k & 1) ? -1.0f : 1.0f;
        float amplitude =
            std::sin((x - 1.0f) * kf * std::numbers::pi_v<float> / x) * s / (kf * kf * (x - 1.0f));
        // Shapes 1 and 0 divide zero by zero (and 0 makes the sine's
        // argument infinite): a NaN partial would poison the whole voice.
        if (!std::isfinite(amplitude))
            amplitude = 0.0f;
        AddPartial(kf, amplitude, 0.0f);
    }
    ConvertNegativeAmplitudesToReversePhase();
    RecalculateAmplitudes();
}

void Partials::SetSawtooth(int n)
{
    Reset();
    for (int k = 1; k <= n; k++)
        AddPartial(static_cast<float>(k), 0.5f / static_cast<float>(k), 0.0f);
    RecalculateAmplitudes();
}

void Partials::SetSawtoothInverse(int n)
{
    Reset();
    for (int k = 1; k <= n; k++)
        AddPartial(static_cast<float>(k), -0.5f / static_cast<float>(k), 0.0f);
    ConvertNegativeAmplitudesToReversePhase();
    RecalculateAmplitudes();
}

void Partials::SetTriangle(int n)
{
    Reset();
    float sign = 1.0f;
    for (int k = 1; k + 1 <= n; k += 2) {
        const float kf = static_cast<float>(k);
        AddPartial(kf, sign / (kf * kf), 0.0f);
        AddPartial(kf + 1.0f, 0.0f, 0.0f);
        sign = -sign;
    }
    ConvertNegativeAmplitudesToReversePhase();
    RecalculateAmplitudes();
}

void Partials::SetSemiCircle(int n)
{
    Reset();
    const float factor = static_cast<float>(8.0 / (kPi * kPi));
    for (int k = 1; k + 1 <= n; k += 2) {
        const float kf = static_cast<float>(k);
        AddPartial(kf, factor / (kf * kf), 0.0f);
        AddPartial(kf + 1.0f, 0.0f, 0.0f);
    }
    ConvertNegativeAmplitudesToReversePhase();
    RecalculateAmplitudes();
}

namespace
{

double XCubeAmplitude(int k)
{
    const double kd = k;
    const double factor = (k & 1) ? -2.0 : 2.0;
    return factor * (kPi * kPi * kd * kd - 6.0) / (kd * kd * kd);
}

} // namespace

void Partials::SetXCube(int n)
{
    Reset();
    for (int k = 1; k <= n; k++)
        AddPartial(static_cast<float>(k), static_cast<float>(XCubeAmplitude(k)), 0.0f);
    RecalculateAmplitudes();
}

void Partials::SetHarmonics(const float* levels, int n, bool randomPhases)
{
    Reset();
    if (levels == nullptr)
        n = 0;
    rnd_context phases{reinterpret_cast<uintptr_t>(this) ^ 0x987654321ABCDEF0ull,
                       0x3738023750375209ull};
    for (int k = 1; k <= n; k++) {
        const float phase = randomPhases ? rndflt_local(&phases) : 0.0f;
        AddPartial(static_cast<float>(k), levels[k - 1], phase);
    }
    ConvertNegativeAmplitudesToReversePhase();
    RecalculateAmplitudes();
}

void Partials::SetSeries(int n, float multiplier, float addend, float amplitudeFactor)
{
    Reset();
    float frequency = 1.0f;
    float amplitude = 1.0f;
    for (int k = 0; k < n; k++) {
        AddPartial(frequency, amplitude, 0.0f);
        frequency = (frequency + addend) * multiplier;
        amplitude *= amplitudeFactor;
    }
    ConvertNegativeAmplitudesToReversePhase();
    RecalculateAmplitudes();
}

void Partials::SetupFM(float ratio, float index, int limit)
{
    const float d = ratio < 0.01f ? 100.0f : 1.0f / ratio;
    Reset();
    const float reach = std::fabs(index);
    for (int k = 0; k < limit / 2; k++) {
        const float a = my_bessel(k, index);
        // Only past the order k = index does J_k fall steadily toward 0, so
        // only there does a small value mean the rest of the series is
        // negligible; below it, a small value is just a zero crossing (the
        // carrier vanishes at index 2.405) and the series goes on.
        if (std::isnan(a) || (std::fabs(a) < 0.0001f && static_cast<float>(k) > reach))
            break;
        const float kd = static_cast<float>(k) * d;
        AddPartial(1.0f + kd, a, 0.0f);
        if (k == 0)
            continue;
        const float r = 1.0f - kd;
        if (r >= 0.0f)
            AddPartial(r, a, 0.0f);
        else
            // Folded below 0: merges with a partial already there, signed,
            // or is appended as |a| at half a cycle when negative.
            AddPartialToExisting(-r, a, 0.0f);
    }
    ConvertNegativeAmplitudesToReversePhase();
    RecalculateAmplitudes();
}

void Partials::SetFormants(FormantType type, FormantVowel vowel)
{
    while (count > 0)
        RemovePartial(count - 1);
    const int t = static_cast<int>(type);
    const int v = static_cast<int>(vowel);
    if (t >= 0 && t < kFormantTypeCount && v >= 0 && v < kFormantVowelCount) {
        AddPartial(kFormants[t][0][v], 1.0f, 0.0f);
        AddPartial(kFormants[t][1][v], 0.9f, 0.0f);
        AddPartial(kFormants[t][2][v], 0.5f, 0.0f);
    }
    RecalculateAmplitudes();
    Sort();
}

// --- Adders ---------------------------------------------------------------------

namespace
{

// n / 2 rounded down: the divisor of the plain even and odd series. For
// n = 1 it is 0, while the odd series still has harmonic 1: that harmonic
// then takes the whole level rather than an infinite amplitude.
float HalfCount(int n)
{
    return static_cast<float>(std::max(n / 2, 1));
}

} // namespace

void Partials::AddSine(int n, float level, bool recalculate)
{
    for (int k = 1; k <= n; k++)
        AddPartialToExisting(static_cast<float>(k), k == 1 ? level : 0.0f, 0.0f);
    if (recalculate)
        RecalculateAmplitudes();
}

void Partials::AddSquare(int n, float level, bool recalculate)
{
    const double s = SumOfPowers(1, 2, n, 1.0);
    for (int k = 1; k <= n; k++) {
        const float amplitude = (k & 1) ? static_cast<float>(level / s / k) : 0.0f;
        AddPartialToExisting(static_cast<float>(k), amplitude, 0.0f);
    }
    if (recalculate)
        RecalculateAmplitudes();
}

void Partials::AddSawDown(int n, float level, bool recalculate)
{
    const double s = SumOfPowers(1, 1, n, 1.0);
    for (int k = 1; k <= n; k++)
        AddPartialToExisting(static_cast<float>(k), static_cast<float>(level / s / k), 0.0f);
    if (recalculate)
        RecalculateAmplitudes();
}

void Partials::AddSawUp(int n, float level, bool recalculate)
{
    const double s = SumOfPowers(1, 1, n, 1.0);
    for (int k = 1; k <= n; k++)
        AddPartialToExisting(static_cast<float>(k), static_cast<float>(-level / s / k), 0.0f);
    if (recalculate)
        RecalculateAmplitudes();
}

void Partials::AddTriangle(int n, float level, bool recalculate)
{
    const double s = SumOfPowers(1, 2, n, 2.0);
    for (int k = 1; k <= n; k++) {
        float amplitude = 0.0f;
        if (k & 1) {
            const double value = level / s / (static_cast<double>(k) * k);
            amplitude = static_cast<float>(k % 4 == 1 ? value : -value);
        }
        AddPartialToExisting(static_cast<float>(k), amplitude, 0.0f);
    }
    if (recalculate)
        RecalculateAmplitudes();
}

void Partials::AddXCube(int n, float level, bool recalculate)
{
    for (int k = 1; k <= n; k++)
        AddPartialToExisting(static_cast<float>(k), static_cast<float>(level * XCubeAmplitude(k)),
                             0.0f);
    if (recalculate)
        RecalculateAmplitudes();
}

void Partials::AddEvenHarmonics(int n, float level, bool recalculate)
{
    for (int k = 1; k <= n; k++)
        AddPartialToExisting(static_cast<float>(k), (k & 1) ? 0.0f : level / HalfCount(n), 0.0f);
    if (recalculate)
        RecalculateAmplitudes();
}

void Partials::AddOddHarmonics(int n, float level, bool recalculate)
{
    for (int k = 1; k <= n; k++)
        AddPartialToExisting(static_cast<float>(k), (k & 1) ? level / HalfCount(n) : 0.0f, 0.0f);
    if (recalculate)
        RecalculateAmplitudes();
}

void Partials::AddEvenHarmonics(int n, float power, float level, bool recalculate)
{
    const double s = SumOfPowers(2, 2, n, power);
    for (int k = 1; k <= n; k++) {
        const float amplitude =
            (k & 1) ? 0.0f
                    : static_cast<float>(level / s / std::pow(static_cast<double>(k), power));
        AddPartialToExisting(static_cast<float>(k), amplitude, 0.0f);
    }
    if (recalculate)
        RecalculateAmplitudes();
}

void Partials::AddOddHarmonics(int n, float power, float level, bool recalculate)
{
    const double s = SumOfPowers(1, 2, n, power);
    for (int k = 1; k <= n; k++) {
        const float amplitude =
            (k & 1) ? static_cast<float>(level / s / std::pow(static_cast<double>(k), power))
                    : 0.0f;
        AddPartialToExisting(static_cast<float>(k), amplitude, 0.0f);
    }
    if (recalculate)
        RecalculateAmplitudes();
}

void Partials::AddOctavesHarmonics(int n, float level, bool recalculate)
{
    int octaves = 0;
    for (int k = 1; k <= n; k *= 2) {
        octaves++;
        if (k > INT_MAX / 2)
            break;
    }
    for (int k = 1; k <= n; k++) {
        const bool octave = (k & (k - 1)) == 0;
        AddPartialToExisting(static_cast<float>(k),
                             octave ? level / static_cast<float>(octaves) : 0.0f, 0.0f);
    }
    if (recalculate)
        RecalculateAmplitudes();
}

// --- Amplitude tables -------------------------------------------------------------

void Partials::GenerateSine(TArray<float>& table, int n, float level)
{
    float* entry = SizeTable(table, n);
    for (int k = 1; k <= n; k++)
        entry[k - 1] = k == 1 ? level : 0.0f;
}

void Partials::GenerateSquare(TArray<float>& table, int n, float level)
{
    float* entry = SizeTable(table, n);
    const double s = SumOfPowers(1, 2, n, 1.0);
    for (int k = 1; k <= n; k++)
        entry[k - 1] = (k & 1) ? static_cast<float>(level / s / k) : 0.0f;
}

void Partials::GenerateSawUp(TArray<float>& table, int n, float level)
{
    float* entry = SizeTable(table, n);
    const double s = SumOfPowers(1, 1, n, 1.0);
    for (int k = 1; k <= n; k++)
        entry[k - 1] = static_cast<float>(-level / s / k);
}

void Partials::GenerateTriangle(TArray<float>& table, int n, float level)
{
    float* entry = SizeTable(table, n);
    const double s = SumOfPowers(1, 2, n, 2.0);
    for (int k = 1; k <= n; k++) {
        float amplitude = 0.0f;
        if (k & 1) {
            const double value = level / s / (static_cast<double>(k) * k);
            amplitude = static_cast<float>(k % 4 == 1 ? value : -value);
        }
        entry[k - 1] = amplitude;
    }
}

void Partials::GenerateEvenHarmonics(TArray<float>& table, int n, float level)
{
    float* entry = SizeTable(table, n);
    for (int k = 1; k <= n; k++)
        entry[k - 1] = (k & 1) ? 0.0f : level / HalfCount(n);
}

void Partials::GenerateOddHarmonics(TArray<float>& table, int n, float level)
{
    float* entry = SizeTable(table, n);
    for (int k = 1; k <= n; k++)
        entry[k - 1] = (k & 1) ? level / HalfCount(n) : 0.0f;
}

namespace
{

// Even (first = 2) or odd (first = 1) harmonics at g / k^power.
void FillEvenOrOdd(float* entry, int n, int first, float power, bool alternate, float level)
{
    const double s = power > 0.0f ? SumOfPowers(first, 2, n, power) : HalfCount(n);
    const double g = level / s;
    for (int k = 1; k <= n; k++)
        entry[k - 1] = 0.0f;
    double sign = 1.0;
    for (int k = first; k <= n; k += 2) {
        entry[k - 1] = static_cast<float>(sign * g / std::pow(static_cast<double>(k), power));
        if (alternate)
            sign = -sign;
    }
}

// first, 2 first, 4 first ... up to n at L / S / k^power.
void FillDoublings(float* entry, int n, int first, float power, float level)
{
    for (int k = 1; k <= n; k++)
        entry[k - 1] = 0.0f;
    double s = 0.0;
    for (long long k = first; k <= n; k *= 2)
        s += 1.0 / std::pow(static_cast<double>(k), power);
    for (long long k = first; k <= n; k *= 2)
        entry[k - 1] = static_cast<float>(level / s / std::pow(static_cast<double>(k), power));
}

} // namespace

void Partials::GenerateEvenHarmonics(TArray<float>& table, int n, float power, bool alternate,
                                     float level)
{
    FillEvenOrOdd(SizeTable(table, n), n, 2, power, alternate, level);
}

void Partials::GenerateOddHarmonics(TArray<float>& table, int n, float power, bool alternate,
                                    float level)
{
    FillEvenOrOdd(SizeTable(table, n), n, 1, power, alternate, level);
}

void Partials::GenerateOctavesHarmonics(TArray<float>& table, int n, float power, float level)
{
    FillDoublings(SizeTable(table, n), n, 1, power, level);
}

void Partials::GenerateFifthsHarmonics(TArray<float>& table, int n, float power, float level)
{
    FillDoublings(SizeTable(table, n), n, 3, power, level);
}

// --- Noise bands --------------------------------------------------------------------

void Partials::SetNoise(float centre, float width, float amplitude, bool harmonicMapping, int type,
                        int partialCount, rnd_context* generator, int randomise, int /*unused*/)
{
    const float lowest = harmonicMapping ? 0.01f : 20.0f;
    float lo = centre - width / 2.0f;
    if (lo < lowest)
        lo = lowest;
    const float hi = centre + width / 2.0f;
    // An infinite edge would make every loop below endless (inf <= inf).
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return;
    const int m = std::max(partialCount, 1);
    const float step = (hi - lo > 0.0f ? hi - lo : 1.0f) / static_cast<float>(m);
    const float jitter = randomise != 0 ? 0.9f * step : 0.0f;
    float start = lo;
    const float startFloor = harmonicMapping ? 0.01f : 5.0f;
    if (start < startFloor)
        start = startFloor;

    auto draw = [&]() { return rndflt_local(generator); };

    // Evenly spaced: at most m + 1 positions lie in [lo, hi]. Counting them
    // as well keeps a step too small to move f (a narrow band at a high
    // centre) from looping forever.
    auto even = [&](bool sinc) {
        int appended = 0;
        for (float f = start; f <= hi && appended <= m; f += step, appended++) {
            const float r1 = draw();
            const float r2 = draw();
            float a = amplitude;
            if (sinc)
                a *= MultiSegmentCurve::CalculateSinc((f - centre) / (width / 2.0f));
            AddPartial(f + r1 * jitter, a, r2);
        }
    };

    // Bases per octave and their spacing. The count is formed in double and
    // limited before the conversion: a band narrower than count / 2^20
    // octaves would otherwise ask for billions of bases (or overflow int).
    auto octaveSpacing = [&](int& per, float& ratio) {
        const double perOctave =
            static_cast<double>(partialCount) / std::log2(static_cast<double>(hi) / lo);
        per = !(perOctave >= 1.0) ? 1 : static_cast<int>(std::min(perOctave, kMaxNoisePerOctave));
        ratio = std::pow(2.0f, 1.0f / static_cast<float>(per));
    };
    auto jittered = [&](float d, float ratio) {
        return randomise != 0 ? d * (1.0f + (draw() - 0.5f) * (ratio - 1.0f)) : d;
    };

    switch (type) {
    case 0:
        even(false);
        break;
    case 3:
        even(true);
        break;
    case 1: {
        int per = 1;
        float ratio = 2.0f;
        octaveSpacing(per, ratio);
        for (int j = 0; j < per; j++) {
            const float base = lo * std::pow(ratio, static_cast<float>(j));
            // Bases only rise with j: once one lies above the band, no later
            // one can add a partial.
            if (!(base <= hi))
                break;
            for (float d = base; d <= hi; d *= 2.0f) {
                const float f = jittered(d, ratio);
                AddPartial(f, amplitude, draw());
            }
        }
        Sort();
        break;
    }
    case 2: {
        int per = 1;
        float ratio = 2.0f;
        octaveSpacing(per, ratio);
        // Brown is defined on the pink spacing: each partial is at half the
        // amplitude of the one an octave below it (6 dB less per octave),
        // and within the first octave the bases fall 3 dB across it. Every
        // octave band thus holds a quarter of the power of the band below
        // (6 dB per octave band; the density per Hz falls 9 dB per octave).
        // Stored sounds depend on these levels: the type's label ("Brown
        // (6 dB/octave)") describes the octave bands, not the density.
        constexpr float kOctaveFactor = 0.5f; // -6 dB
        const float top = std::max(20.0f * std::log10(amplitude), -100.0f);
        for (int j = 0; j < per; j++) {
            const float mult = std::pow(ratio, static_cast<float>(j));
            if (!(lo * mult <= hi))
                break;
            const float level = -3.0f * std::log2(mult) + top;
            float a = level > -100.0f ? std::pow(10.0f, level * 0.05f) : 0.0f;
            for (float d = lo * mult; d <= hi; d *= 2.0f) {
                const float f = jittered(d, ratio);
                AddPartial(f, a, draw());
                a *= kOctaveFactor;
            }
        }
        Sort();
        break;
    }
    default:
        break;
    }
}
