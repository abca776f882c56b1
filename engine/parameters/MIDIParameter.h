#pragma once

#include "engine/shaping/MultiSegmentCurve.h"
#include "framework/KernelKit/PLock.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

class MIDIParameterContext;
class PBuffer;
class PartialProcessor;
class VirtualControllerInstance;
class VirtualControllerRoster;

// One controller assignment of a parameter: a MIDI source or an automation
// (controller 254) that moves the parameter's value. The source's input,
// 0 to 1, goes through the transfer function (not for automations) and is
// mapped onto minimum..maximum.
struct MIDIControllerInfo {
    static constexpr std::uint8_t kModeAdd = 0;     // added to what came before
    static constexpr std::uint8_t kModeReplace = 1; // replaces what came before

    std::uint8_t controller = 0; // see MIDIControllers.h
    // A disabled assignment stays in the list and in records but adds
    // nothing.
    std::uint8_t disabled = 0;
    std::uint8_t mode = kModeAdd; // any value other than kModeReplace adds
    // The automation's id for controller 254; otherwise a MIDI channel (-1
    // any), which is stored but not used: values come from the note's
    // channel.
    std::int32_t channel = 0;
    float minimum = 0.0f;
    float maximum = 127.0f;
    MultiSegmentCurve transfer_function;
    // The parameter's own name for this assignment: given when the
    // assignment joins the parameter (added or read), kept through every
    // edit, never given again by that parameter; 0 for a record that is in
    // no parameter. Not stored in records. Editors hold keys, not pointers.
    std::uint32_t key = 0;
};

// A value of a processing module that a player can change while a sound
// plays: its set value, range and presentation, and the controller
// assignments that modulate it. Modules ask it for the current value of a
// voice's note on the audio thread (GetValue).
//
// The parameter reaches the sound manager's MIDI state and automations
// through the context the engine gives it while its module is part of a
// sound of a manager (SetContext). Without one it has no MIDI state, and
// GetValue gives the set value within the range.
//
// Threads and locks: the audio thread walks the assignments array under
// fLock in GetValue, and nothing ever changes that array in place. Every
// change (add, edit, remove, reset, a record read) builds a finished new
// array beside the live one (copies, curves and all, allocated with no lock
// that the audio thread takes) and swaps it in under fLock, which is then
// held only for the swap; the old array is freed after the unlock. fEditMutex
// makes the changes one at a time, so that a change copies the array no
// other change is building on. Editors name an assignment by its key and
// change it through EditMIDIController; they never keep a pointer into the
// array. Lock order: a sound's mutex, then fEditMutex, then fLock, then the
// virtual-controller roster's mutex. When fLock is reserved for one thread,
// other threads go on without it.
//
// The set value is an atomic word; the range, steps and texts are set at
// construction.
class MIDIParameter
{
public:
    // The note number GetValue takes when there is no note.
    static constexpr std::uint8_t kNoNote = 255;
    static constexpr std::uint32_t kRecordTag = 0x4D506172; // 'MPar'
    static constexpr std::uint32_t kRecordVersion = 3;

    // The set value and the default value start at `defaultValue`, without a
    // range check. No assignments, no context. A parameter built with an
    // owner appends itself to the owner's `parameters`.
    MIDIParameter(PString const& name, PString const& displayFormat, PString const& unit,
                  float minimum, float maximum, float fineStep, float coarseStep,
                  float defaultValue, PartialProcessor* owner, char const* helpText);
    // Leaves the owner's `parameters`, then tells the context, which
    // unregisters the parameter.
    ~MIDIParameter();
    MIDIParameter(MIDIParameter const&) = delete;
    MIDIParameter& operator=(MIDIParameter const&) = delete;

    // --- Values ------------------------------------------------------------

    // The current value for a note (kNoNote for none): the set value
    // combined with every enabled assignment in order, within the range.
    // Audio thread: no allocation; takes fLock and, for automations, the
    // roster's mutex briefly.
    float GetValue(std::uint8_t note) const;
    // The span the enabled assignments can reach (transfer functions not
    // considered), within the range. The note plays no part.
    void GetValueRange(float& lowest, float& highest, std::uint8_t note) const;

    // The set value: what the user edits. SetValue keeps it as given.
    float Value() const { return fValue.load(std::memory_order_relaxed); }
    void SetValue(float value) { fValue.store(value, std::memory_order_relaxed); }
    // Sets the set value, raised to the minimum and then lowered to the
    // maximum.
    void SetDefaultValueAndCheckRange(float value);
    // Back to the value given at construction; returns it.
    float RestoreDefaultValue();
    // A new range, steps and presentation, for modules whose values change
    // unit (Hertz or harmonic numbers). The set value and the assignments
    // stay as they are; GetValue clamps into the new range. The range is
    // read by the audio thread without a lock: call this where rendering
    // cannot run meanwhile (under the mutex of the module's sound, or
    // before the module joins one).
    void SetRangeAndFormat(float minimum, float maximum, float fineStep, float coarseStep,
                           PString const& displayFormat, PString const& unit);

    PString const& Name() const { return fName; }
    PString const& DisplayFormat() const { return fDisplayFormat; }
    PString const& Unit() const { return fUnit; }
    PString const& HelpText() const { return fHelpText; }
    // For a panel that explains the value its own way. Not read by the
    // audio thread; call it where the rows are built.
    void SetHelpText(PString const& help) { fHelpText = help; }
    float Minimum() const { return fMinimum; }
    float Maximum() const { return fMaximum; }
    float DefaultValue() const { return fDefaultValue; }
    float FineStep() const { return fFineStep; }
    float CoarseStep() const { return fCoarseStep; }
    PartialProcessor* Owner() const { return fOwner; }

    // --- Assignments -------------------------------------------------------

    // A function that shapes an assignment before it is swapped in. It runs
    // with fEditMutex held: it must not change this parameter's assignments.
    using AssignmentEdit = std::function<void(MIDIControllerInfo&)>;

    // Appends an assignment of the controller with the channel (or, for
    // 254, the automation's id), set up by SetupNewlyAddedMIDIControllerInfo
    // and then by `setup` (may be empty), and returns its key (never 0).
    std::uint32_t AddMIDIController(std::uint8_t controller, std::int32_t channel,
                                    AssignmentEdit const& setup = {});
    // The defaults of an assignment just appended: the first one replaces
    // the value over the whole range; later ones add up to half the range
    // either way, nothing at input 0.5. `count` is the number of assignments
    // with the new one.
    void SetupNewlyAddedMIDIControllerInfo(MIDIControllerInfo& info, int count) const;
    // Changes the assignment with the key on a copy and swaps it in. The
    // edit cannot change the key. False (nothing called) when the parameter
    // has no such assignment.
    bool EditMIDIController(std::uint32_t key, AssignmentEdit const& edit);
    // Lets `edit` change every assignment (copies); it returns whether it
    // changed the one it was given. The new array is swapped in when any
    // did. Returns how many changed.
    int EditAllMIDIControllers(std::function<bool(MIDIControllerInfo&)> const& edit);
    // Removes the assignment with the key; false when there is none.
    bool RemoveMIDIController(std::uint32_t key);
    // A copy of the assignment with the key; false (out untouched) when
    // there is none.
    bool CopyMIDIController(std::uint32_t key, MIDIControllerInfo& out) const;
    // A copy of every assignment, in order.
    TArray<MIDIControllerInfo> CopyMIDIControllers() const;
    // The key of the assignment at the index, 0 outside the array.
    std::uint32_t MIDIControllerKeyAt(int index) const;
    // Removes every assignment.
    void ResetMIDIControllers();
    // Creates a Passing Time automation of the duration (seconds, negative
    // quarter notes) in the roster and assigns it. Nothing without a roster.
    void AddTimeController(float duration, VirtualControllerRoster* roster);
    // The first assigned automation that exists in the roster and is a
    // Passing Time, with a reference taken for the caller; null when none.
    VirtualControllerInstance* GetTimeController(VirtualControllerRoster* roster) const;

    // Some assignment, enabled or not, has the controller.
    bool IncludesController(std::uint8_t controller) const;
    bool IncludesAnyCC() const;
    bool IncludesAnyVirtualCC() const;
    bool IncludesCCInReplaceMode() const;

    // The lock that the audio thread holds while it walks the assignments;
    // hold it to read them through MIDIControllerAt.
    shared_mutex& Lock() const { return fLock; }
    int CountMIDIControllers() const { return fAssignmentCount.load(std::memory_order_acquire); }
    // Read only, and only while Lock() is held: null outside the array.
    MIDIControllerInfo const* MIDIControllerAt(int index) const;

    // --- Where it lives ----------------------------------------------------

    // Given by the engine while the module is part of a sound of a sound
    // manager; null otherwise. Not owned.
    void SetContext(MIDIParameterContext* context);
    MIDIParameterContext* Context() const { return fContext.load(std::memory_order_acquire); }
    // The roster the automations live in: the context's or, while there is
    // no context yet, the one of the sound manager that the owning module's
    // sound belongs to (a sound's record is read into modules that get
    // their context only once the whole sound is read). Null when neither
    // reaches one. The record writer and reader both ask this one.
    VirtualControllerRoster* ReachableVirtualControllers() const;
    // "Global" without a context; else the module's name and index.
    PString GetLocation() const;
    // The MIDI channel byte of the sound's channel; 0 without a context.
    std::uint8_t MIDIChannel() const;

    // --- Record 'MPar' -----------------------------------------------------

    // Version 3: name, set value and every assignment with its transfer
    // function, each automation followed by its instance record when the
    // parameter reaches a roster (ReachableVirtualControllers). -1 when the
    // buffer cannot grow (its position is then back).
    [[nodiscard]] int Flatten(PBuffer& buffer) const;
    // Reads versions 1 to 3. 0 on success. -1 for a wrong tag or version
    // (consumed), or for a record cut short or damaged (position back at
    // the record); the parameter is then unchanged. The whole record is
    // read before anything changes. The stored name is taken only when the
    // parameter has none; the set value is taken as stored.
    [[nodiscard]] int Unflatten(PBuffer& buffer);

private:
    // The value within the range (either end may be the larger); NaN gives
    // the lower end.
    float Clamp(float value) const;

    // Swaps `next` in under fLock (the old array leaves in `next`); the
    // caller holds fEditMutex and frees `next` after this returns.
    void PublishAssignments(TArray<MIDIControllerInfo>& next);
    // The caller holds fEditMutex.
    std::uint32_t NextAssignmentKey();

    TArray<MIDIControllerInfo> fAssignments{0, 4};
    // The assignments' count, stored under fLock after every change, so
    // that GetValue skips the lock for a parameter without any (most of
    // them): seeing 0 while one is being added reads the value as just
    // before the addition.
    std::atomic<int> fAssignmentCount{0};
    // Held by every change of the assignments, from its copy to its swap.
    mutable std::mutex fEditMutex;
    std::uint32_t fLastAssignmentKey = 0; // guarded by fEditMutex
    mutable shared_mutex fLock;
    PString fName;
    PString fDisplayFormat;
    PString fUnit;
    PString fHelpText;
    float fMinimum;
    float fMaximum;
    // Written by the user-interface thread, read by the audio thread.
    std::atomic<float> fValue;
    float fDefaultValue;
    float fFineStep;
    float fCoarseStep;
    PartialProcessor* fOwner;
    std::atomic<MIDIParameterContext*> fContext{nullptr};
};
