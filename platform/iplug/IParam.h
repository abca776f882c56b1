#pragma once

// One plug-in parameter: name, range, default, step and the current value.
// The value is atomic: the audio thread writes it for changes that come
// with a block and reads it while rendering, the main thread writes it for
// state restores and reads it for the host. Everything else is set once by
// InitDouble, before the host sees the plug-in, and only read afterwards.
// The shape is linear: normalised 0 to 1 maps onto minimum to maximum.

#include <atomic>

namespace iplug
{

class IParam
{
public:
    enum Flags {
        kFlagsNone = 0,
        kFlagCannotAutomate = 1 << 0,
        // Values are rounded to the step and the host sees step count
        // (maximum - minimum) / step.
        kFlagStepped = 1 << 1,
        kFlagReadOnly = 1 << 2
    };

    IParam() = default;
    IParam(IParam const&) = delete;
    IParam& operator=(IParam const&) = delete;

    // A maximum below the minimum is swapped with it; the default is limited
    // to the range; a step of 0 or less means none. Texts are copied (cut to
    // their fields' sizes).
    void InitDouble(char const* name, double defaultValue, double minValue, double maxValue,
                    double step, char const* label = "", int flags = kFlagsNone,
                    char const* group = "");

    double Value() const { return fValue.load(std::memory_order_relaxed); }
    // Limits the value to the range (rounds it to the step when stepped);
    // NaN leaves the value unchanged. No allocation, no lock.
    void Set(double value);
    void SetNormalized(double normalized) { Set(FromNormalized(normalized)); }
    void SetToDefault() { Set(fDefault); }
    double GetNormalized() const { return ToNormalized(Value()); }

    double ToNormalized(double value) const;
    double FromNormalized(double normalized) const;
    // The value limited (and stepped) as Set would store it; NaN gives the
    // default.
    double Constrain(double value) const;

    double GetDefault(bool normalized = false) const
    {
        return normalized ? ToNormalized(fDefault) : fDefault;
    }
    double GetMin() const { return fMin; }
    double GetMax() const { return fMax; }
    double GetStep() const { return fStep; }
    int GetFlags() const { return fFlags; }
    bool CanAutomate() const { return (fFlags & kFlagCannotAutomate) == 0; }
    bool IsStepped() const { return (fFlags & kFlagStepped) != 0 && fStep > 0.0; }
    // 0 for a continuous parameter.
    int GetStepCount() const;

    char const* GetName() const { return fName; }
    char const* GetLabel() const { return fLabel; }
    char const* GetGroup() const { return fGroup; }

    // The value as text with as many decimals as the step needs (at most 6),
    // without the label. Returns the length written.
    int GetDisplay(double value, char* out, int capacity) const;
    // Reads a number (leading blanks allowed, trailing text such as the label
    // ignored) into a limited value; false when the text holds no number.
    bool StringToValue(char const* text, double& value) const;

private:
    char fName[128] = {};
    char fLabel[32] = {};
    char fGroup[64] = {};
    double fDefault = 0.0;
    double fMin = 0.0;
    double fMax = 1.0;
    double fStep = 0.0;
    int fFlags = kFlagsNone;
    std::atomic<double> fValue{0.0};

    static_assert(std::atomic<double>::is_always_lock_free);
};

} // namespace iplug
