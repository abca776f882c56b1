#pragma once

#include "framework/UtilityKit/PString.h"

#include <atomic>
#include <cstdint>
#include <memory>

class MIDIParameter;
class MultiSegmentCurve;

// The kind of an automation, as stored in records. Any other number is
// kept as read and yields 0.
enum VirtualControllerType : std::int32_t {
    kVirtualControllerUnspecified = 0,
    kVirtualControllerLFO = 1,
    kVirtualControllerRandomSampleAndHold = 3,
    kVirtualControllerPassingTime = 4,
    kVirtualControllerMacro = 5,
    kVirtualControllerCustomEnvelope = 100,
};

// When an automation's run starts.
enum VirtualControllerTrigger : std::int32_t {
    kTriggerFreeRunning = 0, // one run for all notes, from the first key press on
    kTriggerKeyPress = 1,    // each note starts its own run when pressed
    kTriggerKeyRelease = 2,  // each note starts its own run when released
};

// Setting A of a Passing Time automation.
enum PassingTimeRepeat : std::int32_t {
    kRepeatNo = 0,
    kRepeatBounce = 1,
    kRepeatLoop = 2,
    kRepeatBounceOnce = 3,
};

// Setting A of an LFO automation.
enum AutomationLFOShape : std::int32_t {
    kAutomationLFOSine = 0,
    kAutomationLFORandomSine = 1,
};

// One entry of the list of kinds the editor offers.
struct VirtualControllerInfo {
    std::int32_t kind;
    PString name;
};

// One automation: a source of values between 0 and 1 computed from engine
// time. Shared by any number of parameters, or local to the one parameter
// in `owner`.
//
// Settings S1 to S6 (index 0 to 5) and A, B by kind (durations in seconds
// when positive, quarter notes at the roster's tempo when negative):
//   LFO: rate Hz, depth, initial phase in degrees, final rate Hz, final
//        depth, final time (0: rate and depth stay); A the shape.
//   Random Sample And Hold: discrete values (0 continuous), hold time.
//   Passing Time: duration; A the repeat mode.
//   Macro: A the macro index 0 to 9.
//   Custom Envelope: duration shown by the editor; the curve (x seconds,
//        y -1 to +1) gives the value.
// B is only stored.
//
// Lifetime: reference counted. The roster holds one reference while the
// instance is in its list; whoever uses an instance outside the roster's
// mutex holds one too, so an instance taken out of the list stays valid
// until its last user lets go. Only ReleaseReference frees an instance.
//
// Threads: the kind, trigger and settings are single atomic words that the
// editor may change while the audio thread reads them. The id, owner, name,
// curve and start times are guarded by the roster's mutex while the
// instance is in a roster; a fresh instance belongs to its creator.
class VirtualControllerInstance
{
public:
    static constexpr int kNoteCount = 128;
    static constexpr int kSettingCount = 6;
    // The start time of a run that has not started. Engine time 0 is a
    // real time (a note played before the first block is rendered), so it
    // cannot double as this mark.
    static constexpr std::int64_t kNotStarted = INT64_MIN;

    // Reference count 1, every run not started, kind 0, trigger key press,
    // settings 0, no curve.
    VirtualControllerInstance();
    VirtualControllerInstance(VirtualControllerInstance const&) = delete;
    VirtualControllerInstance& operator=(VirtualControllerInstance const&) = delete;

    void AcquireReference();
    // The last release frees the instance (never do that on the audio
    // thread).
    void ReleaseReference();
    std::int32_t ReferenceCount() const { return fReferences.load(std::memory_order_acquire); }

    // The kind and the settings it starts with (those it does not use 0);
    // a custom curve of the single point (0, 0) for the Custom Envelope,
    // none for the others. The trigger is left alone.
    void SetDefaultsForKind(std::int32_t kind);

    std::int32_t Kind() const { return fKind.load(std::memory_order_relaxed); }
    void SetKind(std::int32_t kind) { fKind.store(kind, std::memory_order_relaxed); }
    std::int32_t Trigger() const { return fTrigger.load(std::memory_order_relaxed); }
    void SetTrigger(std::int32_t trigger) { fTrigger.store(trigger, std::memory_order_relaxed); }
    // S1 to S6 at index 0 to 5; 0 for any other index (which stores nothing).
    float Setting(int index) const;
    void SetSetting(int index, float value);
    std::int32_t SettingA() const { return fSettingA.load(std::memory_order_relaxed); }
    void SetSettingA(std::int32_t value) { fSettingA.store(value, std::memory_order_relaxed); }
    std::int32_t SettingB() const { return fSettingB.load(std::memory_order_relaxed); }
    void SetSettingB(std::int32_t value) { fSettingB.store(value, std::memory_order_relaxed); }

    // Same id, kind and name.
    bool IsSameAs(VirtualControllerInstance const& other) const;
    // Every run back to not started.
    void ClearStartTimes();

    std::int32_t id = 0;
    MIDIParameter* owner = nullptr; // the parameter it is local to; null when shared
    PString name;
    // Custom Envelope only. Change it through VirtualControllerRoster::
    // SetCustomCurve while the instance is in a roster.
    std::unique_ptr<MultiSegmentCurve> custom_curve;
    // Engine time in microseconds at which each note's run started;
    // free-running instances use entry 0 only.
    std::int64_t start_times[kNoteCount];

    // Releases the reference a unique_ptr holds.
    struct Releaser {
        void operator()(VirtualControllerInstance* instance) const
        {
            if (instance != nullptr)
                instance->ReleaseReference();
        }
    };

private:
    ~VirtualControllerInstance();

    std::atomic<std::int32_t> fReferences{1};
    std::atomic<std::int32_t> fKind{kVirtualControllerUnspecified};
    std::atomic<std::int32_t> fTrigger{kTriggerKeyPress};
    std::atomic<float> fSettings[kSettingCount];
    std::atomic<std::int32_t> fSettingA{0};
    std::atomic<std::int32_t> fSettingB{0};
};

// One reference to an instance, released when the holder goes.
using VirtualControllerReference =
    std::unique_ptr<VirtualControllerInstance, VirtualControllerInstance::Releaser>;
