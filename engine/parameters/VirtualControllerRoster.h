#pragma once

#include "engine/parameters/VirtualControllerInstance.h"
#include "framework/UtilityKit/TArray.h"
#include "framework/UtilityKit/TList.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class EngineClock;
class MultiSegmentCurve;
class PBuffer;

// The automations of one sound manager: the ten host macros and every LFO,
// random sample and hold, passing time and custom envelope that parameters
// follow through controller 254. Keeps the instances, the next free id, the
// host tempo for durations in quarter notes and the host's macro values, and
// restarts key-triggered runs on key presses and releases. Saved as the
// 'VCC!' record inside the sound's record.
//
// Owner: the sound manager, which also provides the engine clock.
//
// Threads and locks: fMutex guards the instance list, the next id and every
// instance's id, owner, name, custom curve and start times. It is always the
// innermost lock (the sound manager's mutex, a sound's mutex or a parameter's
// lock may be held when it is taken; nothing is locked under it). The audio
// thread takes it for value lookups and the MIDI path for key presses. Other
// holders keep it for a short list or field change (instances are built,
// parsed and freed outside it), except the record writers, which hold it
// while they append; they run while a sound is saved, under the sound's
// mutex, which keeps that sound's rendering out anyway. The tempo and the
// macro values are atomic words written without it.
class VirtualControllerRoster
{
public:
    static constexpr std::uint32_t kRecordTag = 0x56434321; // 'VCC!'
    static constexpr std::uint32_t kRecordVersion = 1;
    static constexpr int kMacroCount = 10;
    static constexpr std::int32_t kFirstMacroID = 10000;
    static constexpr float kDefaultTempo = 120.0f;
    // The random values that the curves of one record may make the reader
    // generate, all together: a curve record of a few dozen bytes may ask
    // for up to MultiSegmentCurve::kMaxRandomValues of them.
    static constexpr int kMaxRandomValuesPerRecord = 4 << 17;

    // A null clock reads engine time 0.
    explicit VirtualControllerRoster(EngineClock const* clock);
    ~VirtualControllerRoster();
    VirtualControllerRoster(VirtualControllerRoster const&) = delete;
    VirtualControllerRoster& operator=(VirtualControllerRoster const&) = delete;

    // --- Kinds ------------------------------------------------------------

    // "Unspecified", "LFO", "Random Sample And Hold", "Custom Envelope",
    // "Passing Time", in the order the editor offers them.
    static int CountKinds();
    // Index clamped into the list.
    static VirtualControllerInfo const& KindAt(int index);
    // The kind's entry, or null for a kind that is not in the list.
    static VirtualControllerInfo const* FindKind(std::int32_t kind);

    // --- Instances (user-interface threads) ------------------------------

    // Releases every instance, restarts the ids at 1 and makes the ten
    // macros again. The macro values stay.
    void Reset();
    // A shared instance of a kind in the kinds list, triggered by key press,
    // with the kind's defaults, named after the kind with " #n" (n counts the
    // kind's instances). Returns its id, or -1 for another kind (the macro
    // kind included) or when the ids are used up; `out` (may be null) then
    // stays untouched. The pointer is valid while the instance is in the
    // list; FindController gives one that stays valid.
    std::int32_t CreateVirtualController(VirtualControllerType kind,
                                         VirtualControllerInstance** out);
    // The macro of index 0 to 9 ("Macro 1" to "Macro 10", id 10000 + index,
    // free running); -1 for another index.
    std::int32_t CreateMacroParameter(int index, VirtualControllerInstance** out);
    // The first instance with the id, with a reference taken for the caller
    // (release it); null when there is none.
    VirtualControllerInstance* FindController(std::int32_t id);
    // The instance at a list position, with a reference taken; null outside
    // the list.
    VirtualControllerInstance* InstanceAt(int index);
    int CountInstances() const;
    std::int32_t NextID() const;
    // "Unspecified Automation" for id 0, "Not found" for a missing id, the
    // name, and for a local instance the name and " (in <parameter>)".
    PString GetVirtualControllerInstanceName(std::int32_t id) const;
    // Gives the instance with the id a new name (under the mutex, which
    // guards names); -1 when there is none.
    [[nodiscard]] int RenameVirtualController(std::int32_t id, PString const& name);
    // The instance exists and has settings of its own (kind 1 to 4 or 100).
    bool ControllerHasGlobalSetting(std::int32_t id) const;
    // An instance local to another parameter than the given one (any, for
    // null) becomes shared.
    void MakeVCCGlobal(std::int32_t id, MIDIParameter const* parameter);
    // Removes the instances local to the parameter (none for null).
    void RemoveLocalVCCFor(MIDIParameter const* parameter);
    // Removes every instance whose id is not in the array, except the ten
    // macros, which the host drives whether or not a parameter follows them.
    void RemoveVirtualControllersNotInArray(TArray<int> const& ids);
    // The list holds one with the same id, kind and name.
    bool IsVirtualControllerAlreadyAdded(VirtualControllerInstance const* instance) const;
    // Replaces the custom curve of the instance with the id by a copy of
    // `curve` (built before the lock, the old one freed after it). -1 when
    // there is no such instance.
    [[nodiscard]] int SetCustomCurve(std::int32_t id, MultiSegmentCurve const& curve);

    // --- Host values -------------------------------------------------------

    // Index 0 to 9; others are ignored. No lock.
    void SetMacroParameter(int index, float value);
    float MacroParameter(int index) const;
    // Beats per minute for durations given in quarter notes; a tempo that is
    // not a positive number counts as 120.
    void SetTempo(float bpm) { fTempo.store(bpm, std::memory_order_relaxed); }
    float Tempo() const { return fTempo.load(std::memory_order_relaxed); }
    // Set by the sound while a module preset is read into one of its modules.
    void SetLoadingModulePreset(bool loading) { fLoadingModulePreset.store(loading); }
    bool IsLoadingModulePreset() const { return fLoadingModulePreset.load(); }

    // --- Values ------------------------------------------------------------

    // Audio thread: the value of the instance with the id for a note (255
    // or any note from 128 reads the free-running run). 0 for a missing id
    // and for a key-triggered run that has not started. Takes the mutex
    // briefly; no allocation, and no reference is taken or dropped, so the
    // audio thread never frees an instance.
    float GetVirtualControllerValue(std::int32_t id, std::uint8_t note) const;
    // The kind's formula at an elapsed time (a negative one counts as 0). No
    // lock: the caller holds a reference and keeps the custom curve from
    // changing meanwhile (the automation images).
    float GetVirtualControllerValue(VirtualControllerInstance const* instance,
                                    std::int64_t elapsedMicrosecs) const;
    // Duration setting in milliseconds: seconds x 1000, or for a negative
    // value that many quarter notes at the tempo.
    double DurationToMilliseconds(float duration) const;

    // --- Runs (MIDI path) --------------------------------------------------

    // Key-press runs of the note restart, key-release runs stop, and
    // free-running runs not yet started start.
    void KeyPressed(std::uint8_t note);
    // Key-release runs of the note restart.
    void KeyReleased(std::uint8_t note);
    // Key-release runs of every note restart.
    void AllKeysReleased();

    // --- Records -----------------------------------------------------------

    // The 'VCC!' record: every instance, macros included, in list order.
    // -1 when the buffer cannot grow (its position is then back).
    [[nodiscard]] int Flatten(PBuffer& buffer) const;
    // Resets, then reads a 'VCC!' record. 0 on success. -1 for a wrong tag
    // or version, a record cut short or a damaged instance; the roster then
    // holds just the ten macros and the position is back where it was.
    [[nodiscard]] int Unflatten(PBuffer& buffer);
    // One instance record (for kind 0 just the kind). No lock: for an
    // instance not in a roster, or under the mutex. -1 when the buffer
    // cannot grow.
    [[nodiscard]] static int FlattenVirtualController(VirtualControllerInstance const* instance,
                                                      PBuffer& buffer);
    // Under the mutex, the record of the instance with the id, or a u32 0
    // when there is none.
    [[nodiscard]] int FlattenVirtualController(std::int32_t id, PBuffer& buffer) const;
    // Reads one instance record as embedded in a parameter record and adopts
    // it (ParseVirtualController, then AdoptVirtualController). 0, or -1 for
    // a damaged record (position back, nothing adopted).
    [[nodiscard]] int UnflattenVirtualController(std::int32_t& id, MIDIParameter* parameter,
                                                 PBuffer& buffer);

    // The two halves of UnflattenVirtualController, for a reader that checks
    // its whole record before it changes anything.
    //
    // Parses an instance record embedded in a parameter record. 1 with the
    // instance in `out`; 0 when no instance follows (kind 0, or too few
    // bytes, a number that is no instance kind or a trigger of 3 or more,
    // which means the record holds no instance: the position is then back
    // at the kind); -1 for a record cut short or a damaged curve (position
    // back). Adds the random values its curve generated to `randomValues`.
    [[nodiscard]] static int
    ParseVirtualController(PBuffer& buffer, VirtualControllerReference& out, int& randomValues);
    // Takes a parsed instance into the list for the parameter that read it,
    // or, without a parameter, as from the 'VCC!' record: an identical
    // instance already in the list is kept instead (unless a module preset
    // is loading); a new local one whose id is taken gets the next id, which
    // is written to `id`.
    void AdoptVirtualController(VirtualControllerReference instance, std::int32_t& id,
                                MIDIParameter* parameter);

private:
    // The caller holds fMutex.
    VirtualControllerInstance* FindController_Private(std::int32_t id) const;
    std::int32_t CreateMacroParameter_Private(int index, VirtualControllerInstance** out);
    bool IsVirtualControllerAlreadyAdded_Private(VirtualControllerInstance const* instance) const;

    std::int64_t Now() const;
    static VirtualControllerInstance* MakeMacro(int index);
    // Appends the ten macros to a list that nobody else sees yet.
    static void AddMacros(TList<VirtualControllerInstance*>& list);
    // Drops the roster's reference on every instance of a list taken out.
    static void ReleaseAll(TList<VirtualControllerInstance*>& list);
    // Moves the instances the predicate picks out of the list; the caller
    // releases them once the mutex is free.
    template <typename Predicate>
    void TakeOut_Private(TList<VirtualControllerInstance*>& removed, Predicate&& pick);

    EngineClock const* fClock;
    TList<VirtualControllerInstance*> fInstances;
    std::int32_t fNextID = 1;
    mutable std::mutex fMutex;
    std::atomic<bool> fLoadingModulePreset{false};
    std::atomic<float> fTempo{kDefaultTempo};
    std::atomic<float> fMacroValues[kMacroCount];
};
