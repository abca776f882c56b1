#include "engine/partials/Conversions.h"

#include "engine/partials/LookupTables.h"

#include <cmath>
#include <cstdint>

namespace {
// ln 2 as the conversions have always used it, rounded to seven digits.
constexpr float kLn2 = 0.6931472f;
} // namespace

float LinearFrequencyToPitch(float freqHz)
{
    if (!(freqHz > 0.0f))
        return 0.0f;
    return 69.0f + 12.0f * std::log(freqHz / 440.0f) / kLn2;
}

float PitchToLinearFrequency(float pitch)
{
    return 440.0f * std::pow(2.0f, (pitch - 69.0f) / 12.0f);
}

float LinearFrequencyToLogarithmic(float freqHz, float referenceHz)
{
    return std::log(freqHz / referenceHz) / kLn2;
}

float LogarithmicFrequencyToLinear(float octaves, float referenceHz)
{
    return static_cast<float>(std::pow(2.0, static_cast<double>(octaves)) * referenceHz);
}

float GainTodB(float gain, float floorDb)
{
    const float db = 20.0f * std::log10(gain);
    // log10 of 0 is -inf and of a negative gain NaN: both end at the floor.
    return db > floorDb ? db : floorDb;
}

float dBToGain(float gainDb, float floorDb)
{
    if (gainDb > floorDb)
        return std::pow(10.0f, gainDb * 0.05f);
    return 0.0f;
}

float QuarterNotesToMilliseconds(float quarterNotes, float tempoBpm)
{
    return quarterNotes * 1000.0f * 60.0f / tempoBpm;
}

float BeatToHz(int lengthBeat256, float tempoBpm)
{
    return tempoBpm / (static_cast<float>(lengthBeat256) * 0.00390625f * 60.0f);
}

int HzToBeat(float rateHz, float tempoBpm)
{
    const float beats = tempoBpm / (rateHz * 60.0f) * 256.0f;
    // A zero rate or tempo gives infinity or NaN; converting those to int is
    // undefined, so they end at the nearest representable length.
    if (std::isnan(beats))
        return 0;
    if (beats >= 2147483520.0f)
        return INT32_MAX;
    if (beats <= -2147483520.0f)
        return INT32_MIN;
    return static_cast<int>(beats);
}

float InterpolateAmpl(float x, float x1, float a1, float x2, float a2)
{
    if (x2 == x1)
        return a1;
    const float t = (x - x1) / (x2 - x1);
    return (1.0f - t) * a1 + t * a2;
}

void InterpolateFreqAmpl(float t, float p, float q, float r, float s, float* first,
                         float* second)
{
    if (first)
        *first = (1.0f - t) * q + t * s;
    if (second)
        *second = (1.0f - t) * p + t * r;
}

float Sinc(float x)
{
    if (x == 0.0f)
        return 1.0f;
    if (x < -1.0f || x > 1.0f)
        return 0.0f;
    // 4.5 lies near the first minimum of sin(y)/y; the offset lifts that
    // minimum to 0 at x = +-1 and the factor brings the peak back to 1.
    const float y = 4.5f * x;
    return (std::sin(y) / y + 0.21722892f) * 0.82153815f;
}

float SincFast(float x)
{
    // Callers keep x within [-1, 1]; clamping keeps a stray value (or NaN)
    // inside the table instead of reading past it.
    if (!(x >= -1.0f))
        x = -1.0f;
    else if (x > 1.0f)
        x = 1.0f;
    return sinc_table[static_cast<int>((x + 1.0f) * kLookupTableSize * 0.5f)];
}
