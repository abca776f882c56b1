/*
 * Holds the state of one automation: its reference count, settings, name, curve and the start
 * times of its runs. A new instance starts with zero settings and no run started;
 * SetDefaultsForKind then gives it a kind with usable values. The values themselves are computed
 * elsewhere.
 */
#include "engine/parameters/VirtualControllerInstance.h"

#include "engine/shaping/MultiSegmentCurve.h"

VirtualControllerInstance::VirtualControllerInstance()
{
    for (std::atomic<float>& setting : fSettings)
        setting.store(0.0f, std::memory_order_relaxed);
    // The start times are a plain array with no initial value, so they must be filled here.
    ClearStartTimes();
}

// Defined here because destroying the curve needs the complete MultiSegmentCurve type, which the
// header only declares.
VirtualControllerInstance::~VirtualControllerInstance() = default;

void VirtualControllerInstance::AcquireReference()
{
    // Relaxed is enough: the caller must already know the instance is alive, and taking a
    // reference publishes no data.
    fReferences.fetch_add(1, std::memory_order_relaxed);
}

void VirtualControllerInstance::ReleaseReference()
{
    // acq_rel: whatever a user wrote before letting go is visible to the
    // thread that frees the instance.
    if (fReferences.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

float VirtualControllerInstance::Setting(int index) const
{
    if (index < 0 || index >= kSettingCount)
        return 0.0f;
    return fSettings[index].load(std::memory_order_relaxed);
}

void VirtualControllerInstance::SetSetting(int index, float value)
{
    if (index < 0 || index >= kSettingCount)
        return;
    fSettings[index].store(value, std::memory_order_relaxed);
}

void VirtualControllerInstance::SetDefaultsForKind(std::int32_t kind)
{
    SetKind(kind);
    // Clears what the previous kind left; an LFO's depth of 1, for instance, would otherwise stay
    // in index 1 of a Passing Time.
    for (int i = 0; i < kSettingCount; i++)
        SetSetting(i, 0.0f);
    SetSettingA(0);
    SetSettingB(0);
    custom_curve.reset();
    switch (kind) {
    case kVirtualControllerLFO:
        SetSetting(0, 5.0f); // rate Hz
        SetSetting(1, 1.0f); // depth
        // Without effect at first: the final time (index 5) stays 0, so the LFO keeps 5 Hz and
        // depth 1.
        SetSetting(3, 2.0f); // final rate Hz
        SetSetting(4, 0.5f); // final depth
        SetSettingA(kAutomationLFOSine);
        break;
    case kVirtualControllerRandomSampleAndHold:
        SetSetting(0, 12.0f);  // discrete values
        SetSetting(1, 0.125f); // hold time s
        break;
    case kVirtualControllerPassingTime:
        SetSetting(0, 4.0f); // duration s
        SetSettingA(kRepeatNo);
        break;
    case kVirtualControllerCustomEnvelope:
        SetSetting(0, 5.0f); // span the editor shows, s
        custom_curve = std::make_unique<MultiSegmentCurve>();
        custom_curve->ResetTo(0.0f, 0.0f, 1.0f, CurveExponentialConnected);
        break;
    // A macro keeps setting A at 0, the first macro index.
    default:
        break;
    }
}

bool VirtualControllerInstance::IsSameAs(VirtualControllerInstance const& other) const
{
    // Settings, trigger, owner and curve are not compared, so instances that differ only there
    // count as the same.
    return id == other.id && Kind() == other.Kind() && name == other.name;
}

void VirtualControllerInstance::ClearStartTimes()
{
    for (std::int64_t& start : start_times)
        start = kNotStarted;
}
