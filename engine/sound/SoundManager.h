#pragma once

#include "engine/parameters/EngineClock.h"
#include "engine/sound/Tuning.h"
#include "framework/KernelKit/ThreadID.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"
#include "framework/UtilityKit/TList.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class MIDIControllerHandler;
class MIDIParameterRoster;
class PBuffer;
class Sound;
class SoundChannel;
class SoundManager;
class UIWindowBase;
class VirtualControllerRoster;

// What a MIDI input callback answers. Any other value goes on as 0 does.
enum MIDIInputResult : std::int32_t {
    kMIDIInputGoOn = 0,
    kMIDIInputWithhold = 1, // the engine does not handle the event; later callbacks still see it
    kMIDIInputStop = 2,     // no further callback sees the event
};

// A MIDI input callback: user data and the packed message (status | data 1
// << 8 | data 2 << 16). Called on the thread that delivers MIDI.
using MIDIInputCallback = MIDIInputResult (*)(void* user, unsigned int message);

// Told whenever the sound of a manager's channel is about to lose what
// others may point into (its modules, their parameters, its automations:
// the sound emptied, read anew, replaced or deleted) and once that is over,
// so that whoever shows the sound (the editor) lets go of it first and
// follows the new one after. `channel` is the channel whose sound is about
// to change, or null when every channel's may (the manager reset or read
// anew); once the change is over that channel may be gone (removed), so
// the second call names none. Called on the thread that makes the change,
// holding none of the engine's locks; see SoundManager::ChangeScope for the
// order and the rules.
class SoundWatcher
{
public:
    virtual void SoundWillChange(SoundManager& manager, SoundChannel* channel) = 0;
    virtual void SoundChanged(SoundManager& manager) = 0;

protected:
    ~SoundWatcher() = default;
};

// The engine root of one plug-in instance: the tuning, the sound channels
// (each with its Sound), the MIDI state and controller registries, the master
// volume and the output meters. The plug-in shell hands it every MIDI event
// (HandleExternalMIDIEvent) and asks it for every audio block
// (RenderFloatStereo); the host's state chunk holds its 'SMgr' record.
//
// The engine is mono: every voice of every sound is added into one buffer,
// which the host path copies to both outputs.
//
// Threads:
// - the audio thread: the renderers, HandleExternalMIDIEvent and the direct
//   MIDI calls (KeyPress ...). They allocate nothing, do no I/O and set the
//   floating-point mode of their own thread for the length of each call.
// - the host's main thread: Flatten, Unflatten, SetSamplingRate, the default
//   sounds.
// - editor threads: the counters, SetChannelSound, the channel operations,
//   the MIDI input callbacks.
//
// Locks: `mutex` guards `channels`, every channel's `sound` pointer and what
// attaching a sound writes (including `master_volume`, `tempo` and
// `current_channel_index` when the manager writes them). It is held for a
// whole render call, for each MIDI dispatch to the sounds, for channel
// changes, the counters and both record operations. Lock order: the tuning
// writers' mutex (see the tuning operations), `mutex`, then a sound's mutex,
// then the parameter roster's and the virtual-controller roster's locks.
// VirtualControllerRoster::KeyPressed and KeyReleased run before `mutex` is
// taken.
//
// Sound changes: every operation that empties, reads anew, replaces or
// deletes a channel's sound (Reset, RemoveChannel, SetChannelSound,
// Unflatten, the default sounds, the channel's and the sound's own Reset,
// SetSound, UnflattenSound and Unflatten) runs inside a ChangeScope, opened
// before any of the engine's locks is taken. The outermost scope of a thread
// takes fChangeMutex, tells the watcher SoundWillChange, and at its end
// SoundChanged; scopes opened inside it (on the same thread) tell nothing.
// So changes from two threads come one after the other, and the watcher
// hears of each before a pointer into the old sound dangles. fChangeMutex
// ranks before every other lock of the engine and of whoever watches:
// never open a scope (never call those operations) while holding the
// manager's or a sound's mutex, or a lock the watcher takes (the editor's
// view locks). A caller that makes several changes as one (a reset, then a
// new channel) opens a scope of its own around them, naming the broadest
// channel.
//
// The MIDI input callbacks are read by the audio thread without any lock:
// the list is an immutable array published through an atomic pointer. An
// editor that changes it builds a new array, swaps it in and frees the old
// one only after every dispatch that could still read it has left (a grace
// period of two reader phases), so that a callback is never called once
// RemoveMIDIInputCallback has returned and its user data may be freed.
class SoundManager : public EngineClock
{
public:
    static constexpr std::uint32_t kRecordTag = 0x534D6772; // 'SMgr'
    static constexpr std::int32_t kRecordVersion = 2;
    static constexpr std::int32_t kOldestRecordVersion = 1;
    static constexpr int kDefaultPolyphony = 32;
    static constexpr int kDelayLineLength = 9600; // samples
    // The largest step of the stereo delay per block, in samples.
    static constexpr int kDelayStep = 32;
    // Voices are rendered in slices of render_slice samples, held to this
    // range: 0 or less would never get through a block, and more than a few
    // thousand samples would only delay note events and parameter changes.
    static constexpr int kDefaultRenderSlice = 100;
    static constexpr int kMinRenderSlice = 1;
    static constexpr int kMaxRenderSlice = 4096;
    // The 16-bit renderers render through a scratch buffer of this many
    // frames, in as many passes as a block needs.
    static constexpr int kScratchFrames = 1024;

    SoundManager();
    ~SoundManager() override;
    SoundManager(SoundManager const&) = delete;
    SoundManager& operator=(SoundManager const&) = delete;

    // --- Sound changes (see the class comment) ---------------------------------

    // Holds fChangeMutex for its scope; the outermost scope of a thread tells
    // the watcher before and after. A null manager makes it do nothing.
    class ChangeScope
    {
    public:
        ChangeScope(SoundManager* manager, SoundChannel* channel);
        ~ChangeScope();
        ChangeScope(ChangeScope const&) = delete;
        ChangeScope& operator=(ChangeScope const&) = delete;

    private:
        SoundManager* fManager;
        SoundChannel* fChannel;
        bool fOutermost = false;
    };
    // The one watcher (not owned; null: none). Waits for a change in
    // progress, so that once it returns a watcher taken away is never called
    // again. Any thread but one inside a change.
    void SetSoundWatcher(SoundWatcher* watcher);
    // Whether the calling thread is inside a change scope of this manager.
    bool IsChangingSound() const;
    // Checked builds: stops the program when a watched manager's sound
    // loses its modules outside a change scope (the watcher would not have
    // let go of them). `what` names the operation.
    void CheckInsideChange(const char* what) const;

    // --- Lifetime and channels -------------------------------------------------

    // Deletes every channel and its sound; current_channel_index becomes 0.
    void Reset();
    // Takes the lock and calls AddChannelInternal. Takes ownership.
    void AddChannel(SoundChannel* channel);
    // The caller holds `mutex`. The channel joins this manager, its sound
    // (if any) is attached, and it is appended. Takes ownership; a channel
    // already in the list is left alone.
    void AddChannelInternal(SoundChannel* channel);
    // Drops the channel when it is in the list, deleting its sound and the
    // channel; otherwise nothing.
    void RemoveChannel(SoundChannel* channel);
    // Takes the sound of a channel in the list back out of this manager,
    // undoing AttachSound: its voices end, its parameters leave the roster,
    // it leaves the channel (which keeps no sound) and its tuning, tempo and
    // volume references are cleared. The caller owns it; null when the
    // channel is not in the list or holds none. A change of the sound: opens
    // a ChangeScope, then takes `mutex`.
    [[nodiscard]] Sound* TakeSound(SoundChannel* channel);
    // The first channel with the byte, or null. Takes `mutex`.
    SoundChannel* FindChannel(unsigned char byte);
    SoundChannel* FindChannelInternal(unsigned char byte) const;
    // Gives the sound this manager's rate, tuning and tempo, then, for a
    // channel, SoundChannel::SetSound (which deletes the channel's previous
    // sound and attaches this one). Takes the lock through SetSound.
    void SetChannelSound(SoundChannel* channel, Sound* sound);
    // Attaches a sound to a channel of this manager: tuning, tempo and
    // volume references, the preset volume (when above 0) copied into
    // `master_volume`, sampling rate and period, the sound's channel, and
    // every module's parameters registered with the parameter roster. The
    // caller holds `mutex` (or the manager renders nothing yet).
    void AttachSound(SoundChannel* channel, Sound* sound);

    // --- Settings ------------------------------------------------------------------

    // Stores the rate and gives every channel's sound its rate, period,
    // tuning and tempo reference. Takes `mutex`.
    void SetSamplingRate(int rate);
    // The rendering granularity ("rendering_granularity"), held to
    // kMinRenderSlice..kMaxRenderSlice. Takes `mutex`.
    void SetRenderSlice(int samples);
    // The window that hears about MPE zones; not owned.
    void SetNotificationWindow(UIWindowBase* window);
    // EngineClock: current_time x 1,000,000 / sampling rate (unsigned 64-bit
    // arithmetic), 0 while the rate is 0.
    std::int64_t GetCurrentTimeInMicrosecs() const override;

    VirtualControllerRoster* GetVirtualControllerRoster() const
    {
        return fVirtualControllers.get();
    }
    MIDIParameterRoster* GetMIDIParameterRoster() const { return fParameterRoster.get(); }
    MIDIControllerHandler* GetMIDIControllerHandler() const { return fControllerHandler.get(); }

    // --- The tuning (editor and file-panel threads) -------------------------------------
    //
    // The audio thread reads `tuning` while rendering, under `mutex`, so it
    // is never changed in place: each operation below copies it, changes the
    // copy and swaps the copy in whole under `mutex` (a swap of pointers,
    // nothing allocated or freed there); the old table is freed on the
    // calling thread once the lock is gone. Rendering never sees a half
    // written table, and voices already sounding take the new tuning at the
    // start of the next render call. Writers are serialised by a mutex of
    // their own, taken before `mutex`. Never call these from the audio
    // thread, nor with `mutex` held.

    // Tuning::SetTuning on the manager's tuning; its status (-1: unchanged).
    int SetTuning(TuningDef const* definition);
    // Tuning::Reset.
    void ResetTuning();
    // Tuning::Load (a whole own tuning file); its status (-1: unchanged).
    [[nodiscard]] int LoadTuning(char const* path);
    // Tuning::Save of the tuning in force; its status.
    [[nodiscard]] int SaveTuning(char const* path);
    // Tuning::Unflatten into the tuning; its status (-1: unchanged, buffer
    // position unchanged).
    [[nodiscard]] int UnflattenTuning(PBuffer& buffer);
    [[nodiscard]] int SetTuningReferenceFrequency(float hz);
    void SetTuningBaseNote(std::int32_t note);
    void SetTuningCentOffsetForNote(int pitchClass, float cents);
    float SetTuningFrequencyForNote(int note, float hz);
    // A consistent copy of the tuning in force, for display.
    Tuning CopyTuning();
    // The general form of the operations above: `change` edits a copy of the
    // tuning and returns 0 to publish it or anything else to drop it; that
    // value is returned.
    template <typename Change> int ChangeTuning(Change&& change)
    {
        std::lock_guard<std::mutex> writer(fTuningWriterMutex);
        Tuning next = tuning; // copied off the audio thread
        const int status = change(next);
        if (status == 0)
            PublishTuning(next);
        return status;
    }
    // How many tunings have been published; read under `mutex`.
    std::uint32_t TuningGeneration() const { return fTuningGeneration; }

    // --- Counters (take `mutex`, then each sound's mutex) -----------------------------

    int CountActiveSounds();
    int CountActiveNotesHeld();
    // source: partials the sources produce for the voices holding a note;
    // rendered: the partials of the active voices' last slices.
    void CountPartials(int& source, int& rendered);

    // --- MIDI (audio thread) ---------------------------------------------------------

    // A packed message: offered to the input callbacks, recorded in the MIDI
    // state, dispatched to the sounds, and reported to the parameter roster.
    void HandleExternalMIDIEvent(unsigned int message);
    // Time 0 means the current time; velocities and values are 0..1. A
    // channel byte 0..15 (a MIDI channel) plays on the first playing channel
    // of the list; a byte above 15 on every channel with that byte.
    void KeyPress(unsigned long long time, unsigned char channel, unsigned char note,
                  float velocity);
    void KeyRelease(unsigned long long time, unsigned char channel, unsigned char note,
                    float velocity);
    // Controllers 120..127 turn all notes off; any other (pseudo controllers
    // above 127 included) reaches every sound.
    void ControlChange(unsigned long long time, unsigned char channel, unsigned char controller,
                       float value);
    void PitchWheel(unsigned long long time, unsigned char channel, float value);
    // Channel above 15: the sounds of the channels with that byte; else the
    // sounds of every playing channel.
    void AllNotesOff(unsigned char channel);

    // Editor threads, never from inside a callback: each change builds a
    // new list and may wait (briefly, never for a lock) until no dispatch
    // reads the old one. Add appends unless the pair is registered already;
    // Remove removes every entry with the pair and keeps the order of the
    // rest. Once Remove returns the callback is not called again.
    void AddMIDIInputCallback(MIDIInputCallback callback, void* user);
    void RemoveMIDIInputCallback(MIDIInputCallback callback, void* user);
    int CountMIDIInputCallbacks();

    // --- Rendering (audio thread) ------------------------------------------------------

    // The mono mix of every voice, unscaled: frames samples from `time` on.
    // Non-finite samples come out as 0 (NaN) or +-1 (infinities).
    void RenderFloat(unsigned long long time, int frames, float* out);
    // The host path: the mix times host_gain x master_volume, the meters,
    // clamped to -1..+1 (a NaN becomes 0), both channels the same.
    void RenderFloatStereo(unsigned long long time, int frames, float* left, float* right);
    // out holds 2 x frames floats; the right channel is the mix delayed by
    // up to max_stereo_delay ms, scaled by stereo_width.
    void RenderFloatStereoInterleaved(unsigned long long time, int frames, float* out);
    // Further forms, for benchmarks and tests: no meters, no `clipped`.
    // The float form is scaled, not clamped (non-finite samples as in
    // RenderFloat); the 16-bit forms are clamped and truncated toward zero.
    void RenderFloatMono(unsigned long long time, int frames, float* out);
    void RenderInt16Mono(unsigned long long time, int frames, short* out);
    void RenderInt16Stereo(unsigned long long time, int frames, short* out);

    // --- Default sounds (host's main thread) ------------------------------------------

    // Reset, then one channel (byte 0) whose sound plays one "Waveforms"
    // source with 32 voices. Returns the sound (owned by its channel).
    Sound* CreatePresetWithAPartialSource();
    // The same with "Waveforms", "Detune" and an "ADSR" envelope (attack
    // 10 ms, decay 2000 ms, sustain 0.8, release 1000 ms) in one queue.
    Sound* CreatePresetWithPartialSourceFilterADS();

    // --- Benchmarks and test (SoundManagerBenchmark.cpp; host's main thread) ---------
    //
    // Each replaces every channel by one channel (byte 0) whose sound of 32
    // voices plays one "Partial Editor" source, and resets the tuning to 440 Hz
    // equal temperament. Arguments are checked first: -1, with nothing
    // changed, for any outside the limits below.

    static constexpr int kMaxBenchmarkPartials = 32768;
    static constexpr int kMaxBenchmarkRate = 1536000;
    static constexpr int kMaxBenchmarkBlock = 65536;
    static constexpr long long kMaxBenchmarkFrames = 1ll << 32;
    // The waveforms of SetupBenchmarkSound.
    static constexpr int kBenchmarkTriangle = 0;
    static constexpr int kBenchmarkSine = 1;
    static constexpr int kBenchmarkSquare = 2;
    static constexpr int kBenchmarkSawtooth = 3;
    // RunTest: types above this play a square of (type - kTestSquareBase)
    // partials.
    static constexpr int kTestSquareBase = 4000;

    // The source holds a triangle (kBenchmarkTriangle), square or sawtooth of
    // `partials` harmonics, or a single sine; any other type leaves the queue
    // empty. -1 for a count outside 1..kMaxBenchmarkPartials.
    [[nodiscard]] int SetupBenchmarkSound(int type, int partials);
    // A triangle of `partials` harmonics plays note 45 at `rate` for `blocks`
    // blocks of `block` frames through RenderFloatStereoInterleaved; a
    // StopWatch prints "RunBenchmark took <us> usec - rendered ..." to
    // standard output. 0, or -1 (nothing printed) for arguments outside the
    // limits.
    [[nodiscard]] int RunBenchmark(int partials, int rate, int block, int blocks);
    // The same with note 4 and nothing printed: the microseconds the blocks
    // took, or -1. `cancel` (may be null) is read between blocks: once it is
    // set the run stops there and gives -1, so a caller on another thread
    // waits at most one block for it.
    [[nodiscard]] std::int64_t RunBenchmarkSilent(int partials, int rate, int block, int blocks,
                                                  std::atomic<bool> const* cancel = nullptr);
    // Renders `frames` interleaved stereo frames into `out` (2 x frames
    // floats) in blocks of at most `block`: types 0, 1 and 2 a sine at note
    // 69, 33 and 117; 3, 4 and 5 a triangle, square and sawtooth of 50
    // harmonics at note 69; above kTestSquareBase a square of (type -
    // kTestSquareBase) harmonics at note 69. 0, or -1 for another type or
    // arguments outside the limits (then `out` is zeroed where it can be
    // and nothing else changes).
    [[nodiscard]] int RunTest(int type, int rate, int block, float* out, int frames);

    // --- The 'SMgr' record (host's main thread; take `mutex`) -----------------------

    // Version 2: master volume, tempo, current channel index, stereo width,
    // three reserved words, the 'Tuni' record, the count and the 'SChn'
    // records of the playing channels (bytes 0..15). 0, or -1 when the
    // buffer could not take it.
    [[nodiscard]] int Flatten(PBuffer& buffer);
    // Reads versions 1 and 2. -1 for a wrong tag or version, values no
    // writer makes (a master volume below 0, a tempo not above 0, a
    // non-finite value), a failed 'Tuni' record or a channel count the
    // buffer cannot hold: then nothing has changed but the fields read
    // before a failed tuning. A failed 'SChn' record (or one for a private
    // channel, which no writer stores) also gives -1, once the old channels
    // are gone: the manager then plays the default sound
    // (CreatePresetWithAPartialSource's) so it is never left without one.
    // current_channel_index is held to the channels read.
    [[nodiscard]] int Unflatten(PBuffer& buffer);

    // --- Members --------------------------------------------------------------------

    Tuning tuning;                 // the first member; every attached sound points to it
    TList<SoundChannel*> channels; // owning: see RemoveChannel and Reset
    std::mutex mutex;
    float master_volume = 0.5f;     // linear; attached sounds save it as their volume
    float host_gain = 1.0f;         // the host's "Gain" x 0.01, before every block
    float stereo_width = 0.5f;      // 0..1, the interleaved renderer only
    float max_stereo_delay = 30.0f; // milliseconds
    TArray<float> delay_line{kDelayLineLength, 128};
    float last_stereo_width = -1.0f; // negative: the interleaved renderer has not run
    std::int32_t target_delay_length = 0;
    std::int32_t delay_length = 0;
    std::int32_t delay_position = 0;
    float tempo = 120.0f; // beats per minute
    std::int32_t current_channel_index = 0;
    std::atomic<std::int32_t> sampling_rate{0};
    std::int32_t render_slice = kDefaultRenderSlice; // read held to the range above
    // Start of the block being rendered (or of the last one); MIDI events
    // are stamped with it.
    std::atomic<std::uint64_t> current_time{0};
    // The meters only rise here; the editor lowers them.
    std::atomic<float> left_level{0.0f};
    std::atomic<float> right_level{0.0f};
    std::atomic<bool> clipped{false};
    std::atomic<float> left_peak_hold{0.0f};
    std::atomic<float> right_peak_hold{0.0f};
    // Output samples that were NaN or infinite before they were made safe.
    std::atomic<std::uint64_t> non_finite_samples{0};
    // The rendering switch: while it is off every renderer outputs silence
    // and the voices stand still. On from construction; the editor turns it
    // off while it measures the processor with a second manager.
    std::atomic<bool> rendering_enabled{true};
    UIWindowBase* notification_window = nullptr; // not owned
    // The last wrong-connections message of a sound of this manager.
    PString last_error;

private:
    struct CallbackEntry {
        MIDIInputCallback callback;
        void* user;
    };
    using CallbackList = std::vector<CallbackEntry>;

    // Zeroes `out`, stamps current_time and renders every active voice in
    // slices; returns host_gain x master_volume read under `mutex`.
    float RenderMix(unsigned long long time, int frames, float* out);
    void RenderInt16(unsigned long long time, int frames, short* out, int interleave);
    // Whether a callback withheld the message.
    bool OfferToCallbacks(unsigned int message);
    // Swaps the list in and frees the old one after the grace period. The
    // caller holds fCallbackWriterMutex.
    void PublishCallbacks(CallbackList* list);
    void WaitForCallbackReaders();
    void UpdateDelayLength();
    // Swaps `next` in under `mutex`; `next` then holds the old tuning.
    void PublishTuning(Tuning& next);
    // The caller holds `mutex`: after a tuning change every sounding voice
    // takes its note's frequency under the new tuning.
    void RetuneAfterTuningChangeInternal(std::uint64_t time);
    void AdoptDefaultSoundInternal();
    Sound* BuildDefaultSound(bool withEnvelope);
    std::vector<SoundChannel*> TakeChannelsInternal();
    static void DeleteChannels(std::vector<SoundChannel*>& channels);

    // Sound changes: fChangeMutex is held by the thread inside a change;
    // fChangeDepth (its scopes' nesting), fChangeThread and fWatcher are
    // written under it. fChangeThread is read without it, by a thread
    // asking whether it is the one inside (only that thread can find
    // itself there).
    std::recursive_mutex fChangeMutex;
    std::int32_t fChangeDepth = 0;
    std::atomic<thread_id> fChangeThread{0};
    std::atomic<SoundWatcher*> fWatcher{nullptr};

    std::mutex fTuningWriterMutex; // tuning writers only; taken before `mutex`
    // Guarded by `mutex`: tunings published, and the last one the voices
    // were retuned to.
    std::uint32_t fTuningGeneration = 0;
    std::uint32_t fRetunedGeneration = 0;

    std::unique_ptr<VirtualControllerRoster> fVirtualControllers;
    std::unique_ptr<MIDIParameterRoster> fParameterRoster;
    std::unique_ptr<MIDIControllerHandler> fControllerHandler;

    std::atomic<CallbackList*> fCallbacks{nullptr};
    std::atomic<std::uint32_t> fCallbackPhase{0};
    std::atomic<std::int32_t> fCallbackReaders[2] = {};
    std::mutex fCallbackWriterMutex; // editors only; guards the writers and fRetiredCallbacks
    // Lists swapped out from inside a dispatch, freed after the next grace
    // period.
    std::vector<CallbackList*> fRetiredCallbacks;

    // Scratch of the interleaved renderer's delay rebuild and of the 16-bit
    // renderers, per manager so that managers never share them.
    TArray<float> fDelayTemp{kDelayLineLength, 128};
    TArray<float> fScratch{kScratchFrames, 128};
};
