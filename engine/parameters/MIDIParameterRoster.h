#pragma once

#include "engine/parameters/MIDIParameter.h"
#include "framework/ApplicationKit/Publisher.h"
#include "framework/KernelKit/PLock.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TList.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class MIDIParameterRow;
class TimerThread;
class VirtualControllerRoster;
template <typename T> class ProcessorThread;

// One controller assignment of a registered parameter, copied when the
// list was made, with the parameter and the label the list was sorted by
// ("Global", or the module's name and index in its sound).
struct MIDICCAndParameter {
    MIDIControllerInfo info;
    MIDIParameter* parameter = nullptr;
    PString location;
};

// The registry of the modulatable parameters of one sound manager's sounds,
// and of the editor's rows that show them. It tells its subscribers (the
// rows) of controller changes on its worker "midiccproc", and repaints the
// sliders of visible rows that follow an automation on a timer thread.
//
// Owner: the sound manager, which gives it its virtual-controller roster.
//
// Threads:
// - audio thread (and the sound preview's worker): ControllerChangedAsync
//   only. It takes no lock and never allocates.
// - "midiccproc": ControllerChanged. It publishes one event per registered
//   parameter that follows the changed controller, with no roster lock held.
// - the animation timer's thread: the row animation.
// - user-interface threads and the host's main thread: everything else.
//
// Locks, in the order they may be taken:
//   sound manager's mutex, a sound's mutex -> fParameterLock -> a parameter's
//   own lock -> the virtual-controller roster's mutex (innermost),
//   and independently fRowMutex -> a row's view lock (only tried, never
//   waited for) -> a parameter's own lock.
// fParameterLock guards fParameters. Registration runs under it, and every
// walk of the list holds it for the whole walk, so a parameter cannot be
// removed (and destroyed) while a walk still looks at it. It is never held
// while subscribers are called (a row's handler may wait for its window's
// view lock while a thread holding that lock registers a parameter), nor
// while module names are asked for (naming a module takes its sound's
// mutex).
// fRowMutex guards fRows; the animation never waits for a view lock while
// holding it, so a row may register or unregister under its view lock.
//
// Subscribers: handlers run on "midiccproc" and must not wait for anything
// that a thread unsubscribing them may hold, since Publisher::Unsubscribe
// waits for a running handler of the subscriber it removes.
class MIDIParameterRoster : public Publisher
{
public:
    // Published on every controller change: every bit except the
    // publisher's own end-of-life event.
    static constexpr std::uint32_t kControllerChangedEvents = ~Publisher::kPublisherGone;
    // Controller changes that may wait for the worker; more are dropped.
    static constexpr int kQueueCapacity = 1024;
    static constexpr std::int64_t kStopGraceTime = 2000000;       // microseconds
    static constexpr std::int64_t kAnimationInterval = 64000;     // microseconds
    static constexpr std::int64_t kAnimationResolution = 1024000; // microseconds
    static constexpr std::uint8_t kNoNote = 255;

    // Starts the worker and the animation timer on the calling thread.
    // The virtual-controller roster is not owned and may be null.
    explicit MIDIParameterRoster(VirtualControllerRoster* virtualControllers);
    // Stops the worker first, so no handler runs during teardown, then the
    // animation; drops every subscription, parameter and row.
    ~MIDIParameterRoster() override;
    MIDIParameterRoster(const MIDIParameterRoster&) = delete;
    MIDIParameterRoster& operator=(const MIDIParameterRoster&) = delete;

    // Appends the parameter unless it is registered already (or null).
    void AddParameter(MIDIParameter* parameter);
    // Unregisters the parameter and drops the automations local to it.
    void RemoveParameter(MIDIParameter* parameter);
    // Empties the parameter list and the row list.
    void Reset();
    bool HasParameter(MIDIParameter* parameter) const;
    int CountParameters() const;

    // Queues a controller change for the worker. Audio thread: no lock, no
    // allocation. When kQueueCapacity changes are already waiting the change
    // is dropped and counted (DroppedControllerChanges); the rows then catch
    // up with the next change of that controller.
    void ControllerChangedAsync(std::uint8_t controller, std::uint8_t channel, std::uint8_t note);
    // The refresh itself (the worker runs it). A change of controller 129
    // (note-on velocity) records the note as the last note-on note. The
    // channel plays no part.
    void ControllerChanged(std::uint8_t controller, std::uint8_t channel, std::uint8_t note);
    // kNoNote until the first note-on. Any thread.
    std::uint8_t LastNoteOnNote() const { return fLastNoteOnNote.load(std::memory_order_relaxed); }
    std::int64_t DroppedControllerChanges() const;

    void UIMIDIParameterCreated(MIDIParameterRow* row);
    void UIMIDIParameterDeleted(MIDIParameterRow* row);
    void UIRemoveAllParameters();
    bool UIIsListEmpty() const;

    // Controller screens. Both lists hold the parameters whose sound sits
    // on a MIDI channel below 16 (or that are in no sound); the caller keeps
    // those parameters alive while it uses the lists.
    // One new pair per assignment, sorted by controller number, then by
    // location (byte order); the order of the parameters and of their
    // assignments is kept among equals.
    void GetParametersSortedByController(TObjectList<MIDICCAndParameter*>& list) const;
    // The parameters sorted by location (byte order), registration order
    // among equals.
    void GetParametersSortedByProcessor(TList<MIDIParameter*>& list) const;
    // Codes: below 256 a controller number; 256 and above the automation
    // with the id code - 256. Every assignment that has the old code gets
    // the new one (a controller number keeps the assignment's id).
    void ReplaceCCInAllParameters(std::uint16_t oldCode, std::uint16_t newCode);
    // Drops the automations that no assignment refers to (the macros stay).
    void CheckVirtualControllerInstancesAndRemoveUnused();

    // Ends the row animation, waiting for a running pass. Later calls do
    // nothing. Not from the animation itself (a row's MakeSliderDirty).
    void StopAnimations();

private:
    void AnimateRows();
    // The registered parameters, copied under the list lock.
    void CopyParameters(TList<MIDIParameter*>& list) const;

    // fParameterLock guards fParameters (see the class comment).
    mutable shared_mutex fParameterLock;
    TList<MIDIParameter*> fParameters;
    std::atomic<std::uint8_t> fLastNoteOnNote{kNoNote};
    mutable std::mutex fRowMutex;
    TList<MIDIParameterRow*> fRows; // guarded by fRowMutex
    std::unique_ptr<ProcessorThread<unsigned int>> fWorker;
    std::atomic<TimerThread*> fAnimationTimer{nullptr}; // owned; null once stopped
    VirtualControllerRoster* fVirtualControllers;
};
