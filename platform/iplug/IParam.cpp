/*
 * Converts one parameter between plain values, the host's 0 to 1 scale and text. Constrain is the
 * common gate: setting, both conversions, the display and the text parser go through it, so they
 * agree on range and step. InitDouble has to run first, since the other methods read the range,
 * step and flags it stores.
 */
#include "platform/iplug/IParam.h"

#include "platform/vst3/VST3Strings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace iplug
{

void IParam::InitDouble(char const* name, double defaultValue, double minValue, double maxValue,
                        double step, char const* label, int flags, char const* group)
{
    vst3::p_copy_string8(name, fName, static_cast<int>(sizeof fName));
    vst3::p_copy_string8(label, fLabel, static_cast<int>(sizeof fLabel));
    vst3::p_copy_string8(group, fGroup, static_cast<int>(sizeof fGroup));
    if (!std::isfinite(minValue))
        minValue = 0.0;
    if (!std::isfinite(maxValue))
        maxValue = minValue;
    if (maxValue < minValue)
        std::swap(minValue, maxValue);
    fMin = minValue;
    fMax = maxValue;
    fStep = (std::isfinite(step) && step > 0.0) ? step : 0.0;
    fFlags = flags;
    fDefault = minValue; // so that Constrain below has a fallback for NaN
    fDefault = Constrain(defaultValue);
    fValue.store(fDefault, std::memory_order_relaxed);
}

double IParam::Constrain(double value) const
{
    if (std::isnan(value))
        return fDefault;
    // Steps count from the minimum, not from 0: with minimum 1 and step 2, 3.9 gives 1 +
    // round(1.45) * 2 = 3. The limits come after the rounding, which can pass the maximum when the
    // range is no whole number of steps.
    if (IsStepped())
        value = fMin + std::round((value - fMin) / fStep) * fStep;
    if (value < fMin)
        value = fMin;
    if (value > fMax)
        value = fMax;
    return value;
}

void IParam::Set(double value)
{
    if (std::isnan(value))
        return;
    fValue.store(Constrain(value), std::memory_order_relaxed);
}

double IParam::ToNormalized(double value) const
{
    double const range = fMax - fMin;
    if (!(range > 0.0))
        return 0.0;
    double const n = (Constrain(value) - fMin) / range;
    return n < 0.0 ? 0.0 : (n > 1.0 ? 1.0 : n);
}

double IParam::FromNormalized(double normalized) const
{
    // NaN is passed on rather than turned into the default, so that SetNormalized ends in Set,
    // which ignores it.
    if (std::isnan(normalized))
        return std::nan("");
    if (normalized < 0.0)
        normalized = 0.0;
    if (normalized > 1.0)
        normalized = 1.0;
    return Constrain(fMin + normalized * (fMax - fMin));
}

int IParam::GetStepCount() const
{
    if (!IsStepped())
        return 0;
    double const steps = std::round((fMax - fMin) / fStep);
    if (!(steps >= 1.0))
        return 0;
    return steps > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(steps);
}

int IParam::GetDisplay(double value, char* out, int capacity) const
{
    if (out == nullptr || capacity < 1)
        return 0;
    int decimals = 2;
    // Multiplies the step by ten until it is whole: 0.25 becomes 2.5, then 25, so two decimals.
    // The tolerance absorbs binary rounding. A step counts here even without kFlagStepped.
    if (fStep > 0.0) {
        decimals = 0;
        double scaled = fStep;
        while (decimals < 6 && std::fabs(scaled - std::round(scaled)) > 1e-9 * (1.0 + scaled)) {
            scaled *= 10.0;
            ++decimals;
        }
    }
    int const n =
        std::snprintf(out, static_cast<std::size_t>(capacity), "%.*f", decimals, Constrain(value));
    if (n < 0) {
        out[0] = 0;
        return 0;
    }
    // snprintf returns the length of the uncut text, so a cut one reports capacity - 1.
    return n < capacity ? n : capacity - 1;
}

bool IParam::StringToValue(char const* text, double& value) const
{
    if (text == nullptr)
        return false;
    char* end = nullptr;
    double const parsed = std::strtod(text, &end);
    if (end == text || std::isnan(parsed))
        return false;
    value = Constrain(parsed);
    return true;
}

} // namespace iplug
