#pragma once

#include "engine/parameters/ProcessorThread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class SoundManager;
class UIElement;

// SoundPreviewManager: lets the user hear the current sound without a MIDI
// keyboard. While the editor's preview button is held, a worker thread feeds
// the chosen notes into the sound manager as note-ons, all at once (chord)
// or one every 256 ms (arpeggio); StopPreview silences them. It also builds
// the small options panel that chooses the notes and the play mode.
//
// Owner: the plug-in unit, one per instance, made with the first editor and
// destroyed with the instance before the sound manager (the worker calls
// into the manager until it has stopped). The editor owns the two settings
// the preview reads (SetOptions) and must call StopPreview and
// DetachOptions before those bytes go.
//
// Work items are 32-bit values taken one at a time by the worker, in the
// order queued. The low 24 bits say what to do:
//   kChordBody (0)          queue a note-on item for every selected note
//   kArpeggioBody (24 ones) queue, for every selected note, its note-on
//                           item and then a pause item of 256 ms
//   0x90nnvv / 0x80nnvv     a note-on or note-off (note nn, velocity vv)
//   0xFFmmmm                pause for mmmm milliseconds
// anything else is ignored. Bits 24 to 30 carry the stop generation the
// item was queued in (see below).
//
// Stopping without a queue lock: the worker's queue is lock-free and cannot
// be emptied from outside, so every item carries the generation of stops
// (StopPreview's count, modulo 128) it was queued in, and the worker skips
// each item of an older generation as it takes it. A start item hands its
// own generation to the notes it queues, so a stop that lands while it is
// queuing still drops all of them. A note-on taken just before a stop may
// reach the manager just after the stop's all-notes-off; the worker looks at
// the generation again after sending it and, when it has changed, sends the
// note-off itself. (Wrapping around needs 128 stops while one item waits,
// and the worker drops waiting items without pausing, so at most one pause
// of 256 ms passes before they are gone.)
//
// The note selection is copied into the preview by StartPreview, on the
// editor's thread: the worker never reads the editor's memory, which may go
// while a start item is being processed.
//
// Threads: SetOptions, DetachOptions, StartPreview, StopPreview and
// CreatePreviewOptions on the editor's threads (the main thread, the
// window's input thread); none takes a lock but the manager's (in
// all-notes-off), and two starts at once may mix their selections. The
// worker thread runs ProcessItem. The options panel's controls
// write into the editor's settings on the window's input thread. The
// destructor runs on the owner's thread once the editor is gone: it cuts a
// pause short and waits for the worker to end.
class SoundPreviewManager
{
public:
    static constexpr int kNoteCount = 128;
    // Notes 0 to 126 are played; note 127 never is.
    static constexpr int kPlayableNotes = 127;
    static constexpr int kVelocity = 100;
    static constexpr int kArpeggioStepMilliseconds = 256;
    static constexpr std::int32_t kChordBody = 0;
    static constexpr std::int32_t kArpeggioBody = 0xFFFFFF;
    static constexpr std::int32_t kPauseBody = (0xFF << 16) | kArpeggioStepMilliseconds;
    static constexpr std::int64_t kStopGraceTime = 2000000; // microseconds
    // A whole arpeggio of 127 notes is 254 items, queued by the worker
    // itself while the start items of later presses may wait beside them.
    static constexpr int kQueueCapacity = 512;

    // The note-on item of a note: the first MIDI channel, velocity 100.
    static constexpr std::int32_t NoteOnBody(int note)
    {
        return (0x90 << 16) + ((note & 0x7F) << 8) + kVelocity;
    }

    // The manager may be null (nothing is sent then). No thread starts
    // before the first StartPreview.
    explicit SoundPreviewManager(SoundManager* soundManager);
    ~SoundPreviewManager();
    SoundPreviewManager(const SoundPreviewManager&) = delete;
    SoundPreviewManager& operator=(const SoundPreviewManager&) = delete;

    // The editor's play mode (0 chord, anything else arpeggio) and its 128
    // note flags (above 0 selects the note); not owned. Read at every
    // StartPreview and written by the options panel, so later changes count
    // without another call. Nulls detach the preview from the editor.
    void SetOptions(signed char* playMode, signed char* notes);
    // SetOptions(nullptr, nullptr) when the settings are still these: an
    // editor that goes after its successor attached its own leaves them.
    void DetachOptions(signed char* playMode, signed char* notes);
    signed char* PlayMode() const { return fPlayMode.load(std::memory_order_acquire); }
    signed char* Notes() const { return fNotes.load(std::memory_order_acquire); }

    // Plays the selected notes as the play mode says; nothing without a
    // play mode. Starts the worker on the first call.
    void StartPreview();
    // Drops what has not been played yet (a pause in progress ends first)
    // and sends all-notes-off to every channel of the manager.
    void StopPreview();

    // A new options panel: the title, a keyboard of notes 24 to 108 that
    // toggles the selection and a "Play as" chooser. The caller owns it; it
    // writes into the settings given to SetOptions while it lives, and
    // writes nothing once they are detached.
    UIElement* CreatePreviewOptions();

    SoundManager* GetSoundManager() const { return fSoundManager; }
    // Whether the worker thread was started (tests).
    bool WorkerStarted() const { return fWorkerStarted.load(std::memory_order_acquire); }

private:
    // The worker's processing function: always true, except once the
    // preview is being destroyed.
    bool ProcessItem(std::int32_t item);
    void QueueNotes(std::uint32_t generation, bool arpeggio);
    void SendNote(std::uint32_t generation, std::int32_t body);
    // Waits up to `milliseconds`, less when the destructor cuts it short.
    void Pause(int milliseconds);
    std::uint32_t Generation() const
    {
        return fStopCount.load(std::memory_order_seq_cst) & kGenerationMask;
    }
    static std::int32_t Tagged(std::uint32_t generation, std::int32_t body)
    {
        return static_cast<std::int32_t>((generation << kGenerationShift) |
                                         (static_cast<std::uint32_t>(body) & kBodyMask));
    }

    static constexpr std::uint32_t kGenerationShift = 24;
    static constexpr std::uint32_t kGenerationMask = 0x7F;
    static constexpr std::uint32_t kBodyMask = 0xFFFFFF;

    SoundManager* fSoundManager;                  // not owned
    std::atomic<signed char*> fPlayMode{nullptr}; // the editor's
    std::atomic<signed char*> fNotes{nullptr};    // the editor's, 128 flags
    // The selection at the last StartPreview: written by the editor's
    // thread before it queues the start item, read by the worker after it
    // took that item (the queue orders the two).
    std::atomic<signed char> fSelection[kNoteCount] = {};
    std::atomic<std::uint32_t> fStopCount{0};
    std::atomic<bool> fWorkerStarted{false};
    std::once_flag fStartOnce;

    // fClosing under fPauseMutex: the pause waits on fPauseCondition.
    std::mutex fPauseMutex;
    std::condition_variable fPauseCondition;
    bool fClosing = false;

    // Last: destroyed first, while everything its function uses is alive.
    ProcessorThread<std::int32_t> fWorker;
};
