#pragma once

#include "engine/graph/PartialList.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIParameterContext.h"
#include "engine/shaping/FunctionTable.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"
#include "framework/UtilityKit/TList.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

class ADSREnvelopeProcessor;
class Adder;
class MIDIParameterRoster;
class PBuffer;
class PartialProcessor;
class SoundChannel;
class SoundManager;
class Splitter;
class Tuning;
class VirtualControllerRoster;

// One patch: a graph of processor queues played by a fixed array of voices.
//
// The graph: queues in `queues` (owned), each a chain of modules; a
// connection from queue X to queue Y is listed in the `targets` of X's last
// module and in the `sources` of Y's first module. Queues fed by several
// queues begin with an Adder; queues feeding several end with a Splitter.
// The graph never holds a cycle: connections that would close one are
// refused, and records that hold one fail to read.
//
// Rendering walks the graph once per voice and slice, hands each voice's
// PartialList from module to module and gives the final partial sets to the
// oscillator bank.
//
// Threads and locks: `mutex` guards the graph, the voices and the settings
// read by rendering. The audio thread takes it (inside the sound manager's
// mutex) for every block; editors take it for each edit and prepare
// anything costly before. Lock order: the sound manager's mutex, then this
// mutex, then a parameter's lock, then the automation roster's mutex.
// Operations named ...Internal and BreakQueuePrivate expect the caller to
// hold `mutex`.
//
// While it belongs to a channel of a sound manager the sound is the context
// of its modules' parameters (MIDIParameterContext): they reach the
// manager's MIDI state and automations through it and are registered with
// the manager's parameter roster.
class Sound : public MIDIParameterContext
{
public:
    static constexpr std::uint32_t kRecordTag = 0x50726573; // 'Pres'
    static constexpr std::uint32_t kRecordVersion = 6;
    static constexpr int kDefaultPolyphony = 32;
    // Records and setters are held to this many voices.
    static constexpr int kMaxPolyphony = 128;
    // Held notes of the mono modes. Reserved at construction so that a
    // note-on never allocates; a note is held once however often it is
    // pressed, so MIDI notes 0..127 always fit.
    static constexpr int kNoteStackCapacity = 128;

    // Stored in `voices_mode`; any other value plays as poly.
    enum VoicesMode : std::int32_t {
        kVoicesPoly = 0,       // one voice per note; a repeated note retriggers its voice
        kVoicesMono = 1,       // a new note releases the sounding voice, starts a new one
        kVoicesMonoLegato = 2, // a new note re-pitches the sounding voice
    };
    // Stored in `portamento_shape`: the glide's curve.
    enum PortamentoCurve : std::int32_t {
        kPortamentoCurveLinear = 0,
        kPortamentoCurveExponential = 1,
        kPortamentoCurveUnchanged = 2, // the table is left as it is
        kPortamentoCurveExponentialConnected = 3,
    };

    // One voice.
    struct SoundInstance {
        bool active = false;        // sounds and is rendered
        bool start_pending = false; // the first slice still has to start it
        std::uint64_t note_on_time = 0;
        std::int8_t note = -1; // -1: holds no note
        float velocity = 0.0f;
        std::int32_t stoppers_left = 0; // sound stoppers still running
        bool ended = false;
        bool released = false;
        std::int32_t rendered_partial_count = 0;
        std::int32_t midi_channel = 0;
    };

    Sound();
    ~Sound() override;
    Sound(Sound const&) = delete;
    Sound& operator=(Sound const&) = delete;

    // --- Rendering -------------------------------------------------------------

    // Renders every active voice into out[0..count), adding. Takes `mutex`.
    void RenderFloatAdd(std::uint64_t start, int count, float* out);
    // Renders one voice for the slice of `count` samples from `start`,
    // adding into `out`. The caller holds `mutex`.
    void RenderFloatAdd(int voice, std::uint64_t start, int count, float* out);
    // The graph walk for one voice; `time` is the end of the evaluated slice
    // and `length` its length (0 for a bare evaluation). Leaves the result in
    // `render_result` and errors in `error`. Always terminates.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length);
    // Walks one queue from module `first` on, following single-target
    // chains; the list that leaves the walk, or null when it stopped at an
    // adder, at a queue-ending splitter or at an error.
    PartialList* RenderQueueFromIndex(int voice, ProcessorQueue* queue, int first,
                                      PartialList* list, std::uint64_t time, std::uint64_t length,
                                      TList<Adder*>& adders, TList<Splitter*>& splitters);
    void ResetRendering(int voice);
    void SetError(PartialProcessor* processor, PString const& text);
    PString GetError() const { return error; }
    // Under `mutex`.
    int CountActiveRenderedPartials();
    int CountActiveOriginalPartials();

    // --- Voices -----------------------------------------------------------------

    // Ends the voice (index clamped) when, unless forced, no other sound
    // stopper still runs: true when it ended. The module is not used.
    bool EndSound(int voice, bool force, PartialProcessor* processor);
    // Unmuted modules with the sound-stopper flag.
    int CountSoundStoppersInTheGraph() const;
    // Whether the graph holds a source and no unmuted sound stopper: the
    // built-in envelope then closes every voice.
    bool NeedsBuiltinEnvelope() const;
    // The voice record, index clamped; never null.
    SoundInstance& VoiceAt(int voice);
    int MaximumPolyphony() const { return polyphony; }
    // Stores n (held to 1..kMaxPolyphony), then under `mutex` resizes the
    // voices, every module and the built-in envelope. Refused (nothing
    // changes; CapacityMessage says why) when the modules' rooms would not
    // fit within kMaxSoundRoomBytes at n voices.
    void SetMaximumPolyphony(int n);
    // Rebuilds the table in place; the caller holds `mutex` (or the sound
    // is not rendered yet).
    void GeneratePortamentoTable();
    // The glide's table for a curve and shape factor (percent), built into
    // `table`; false, building nothing, for kPortamentoCurveUnchanged.
    static bool BuildPortamentoTable(FunctionTable& table, std::int32_t shape, float factor);

    // --- Notes ------------------------------------------------------------------
    //
    // Times are sample frames of the sound manager's clock; `channel` is the
    // event's MIDI channel 0..15. The per-note operations take `mutex` and
    // allocate nothing (audio thread). A note-on that finds no inactive voice
    // is dropped; no voice is stolen.

    void SetNoteOnTime(std::uint64_t time, std::int8_t note, float velocity, int midiChannel);
    void SetNoteOffTime(std::uint64_t time, std::int8_t note, float velocity, int midiChannel);
    // Controllers 131 (channel pressure) and 74 reach the modules as
    // per-voice values 0..1 taken from the MIDI state; others pass as given.
    // With channel 0 every active voice hears a controller below 128, else
    // the voices of the channel (all of them for a negative channel).
    void ControlChange(std::uint64_t time, unsigned char controller, float value, int midiChannel);
    // Sends each selected voice the bend of the first MIDI channel plus that
    // of the voice's channel (each -1..+1), a voice on the first channel its
    // bend once. The value given is not used.
    void PitchWheel(std::uint64_t time, float value, int midiChannel);
    // Note-offs to every sounding voice; the held notes are forgotten.
    void AllNotesOff(std::uint64_t time);
    // Every sounding voice ends at once; the held notes are forgotten.
    void AllSoundsOff();

    // The caller holds `mutex` for these. Voice indices are clamped into the
    // voices, except for InitializeNewSoundInstance, which ignores an index
    // outside them.
    void InitializeNewSoundInstance(int voice, std::uint64_t time, std::int8_t note, float velocity,
                                    int midiChannel);
    void InitializeProcessorInstances(int voice);
    void RetriggerExistingSoundInstance(int voice);
    void SetInstanceNoteOnTime(int voice, std::uint64_t time, std::int8_t note, float velocity,
                               bool legato);
    void SetInstanceNoteOffTime(int voice, std::uint64_t time, std::int8_t note, float velocity);
    void InstanceControlChange(int voice, std::uint64_t time, unsigned char controller,
                               float value);
    void InstancePitchWheel(int voice, std::uint64_t time, float value);
    // The caller holds `mutex`: every active voice takes its note's
    // frequency again (under the tuning in force), bent by the wheel where
    // it is now; used after the tuning has changed.
    void RetuneVoicesInternal(std::uint64_t time);
    // PitchWheel's work; the caller holds `mutex`.
    void BendVoicesInternal(std::uint64_t time, int midiChannel);
    // -1 when none.
    int LocateActiveNoteIndex(std::int8_t note) const;
    int LocateActiveUnreleasedNoteIndex(std::int8_t note) const;
    int LocateAnyActiveNoteIndex() const;
    int LocateFirstInactiveIndex() const;
    bool AnySoundStopperInTheGraph() const;
    bool AnyPartialSourceInTheGraph() const;

    // Under `mutex`: voices sounding (active, not ended); of those, the ones
    // not released.
    int CountActiveInstances();
    int CountActiveNotesHeld();
    // The voice's MIDI channel, index clamped; 0 without voices.
    int GetInstanceMIDIChannel(int voice) const;

    // --- Settings (single stores, no lock; the portamento table's excepted) -------

    // A rate of 0 or below keeps the sampling period at 1.
    void SetSamplingRate(int rate);
    void SetTuning(Tuning* value) { tuning = value; }
    void SetTempoRef(float* value) { tempo_ref = value; }
    void SetVolumeRef(float* value) { volume_ref = value; }
    void SetSoundChannel(SoundChannel* value) { channel = value; }
    float GetPresetVolume() const { return preset_volume; }
    // The mono modes rebuild the portamento table, which the glide reads
    // while rendering: the new table is built outside `mutex` and swapped
    // in under it (editing thread), as by the three portamento setters.
    void SetVoicesMode(VoicesMode mode);
    void SetPitchBendRange(int semitones) { pitch_bend_range = semitones; }
    void SetCentsPerOctave(float cents) { cents_per_octave = cents; }
    // 0 or below: a glide jumps to its target.
    void SetPortamentoTime(int milliseconds) { portamento_time = milliseconds; }
    // A non-zero flag rebuilds the portamento table.
    void EnablePortamento(int enabled);
    void SetPortamentoShape(PortamentoCurve shape);
    void SetPortamentoShapeFactor(float percent);

    // --- Frequencies and the glide (rendering, under `mutex`) --------------------
    //
    // Every frequency handed out is finite and positive, whatever the tuning,
    // the cents per octave or the glide state hold.

    // The note's frequency under the tuning and the cents per octave. Notes
    // beyond the MIDI range (a bent note) are taken as they are, not wrapped.
    float GetFrequencyForNote(int note) const;
    // A fractional note: exponential interpolation between the frequencies
    // of the two whole notes around it.
    float GetFrequencyForNoteForMPE(float note) const;
    // The frequency of a fractional note on the line of the present glide
    // (from its start to its target frequency); stores `glide_slope`.
    float GetFrequencyForNoteForPortamento(float note);
    // Advances a running glide to `time` and returns its frequency.
    float GetCurrentPortamentoFrequency(std::uint64_t time);
    // Aims the glide at the top held note from its present position;
    // `start` begins a phrase (no glide) when none is in force.
    void ActivatePortamento(std::uint64_t time, bool start);
    bool IsPortamentoActive() const { return glide_active; }
    float GetPortamentoTargetNote() const { return glide_target_note; }
    bool IsPortamentoActiveAndGliding() const
    {
        return glide_active && glide_current_note != glide_target_note;
    }

    // --- Editing -----------------------------------------------------------------

    void AddProcessorQueue(ProcessorQueue* queue);         // takes ownership
    void AddProcessorQueueInternal(ProcessorQueue* queue); // takes ownership
    // Puts a new module between `after` and `before` (either may be null).
    // Takes the caller's reference to `processor` when it is inserted; when
    // nothing is inserted the caller keeps it (false): no `after` and a
    // `before` that is not first in its queue, a neighbour that is no module
    // of this graph, a module already in a queue (except a router placed
    // behind a plain module, which keeps its queue when no loop results),
    // or neighbours in one queue with `before` not behind `after`; also when
    // the sound would then exceed its capacity (the module is taken out
    // again and the message says why).
    bool InsertProcessorAfter(PartialProcessor* processor, PartialProcessor* after,
                              PartialProcessor* before);
    // Takes the module out of the graph and repairs the connections around
    // it; the caller still holds its reference. The module leaves with empty
    // connection lists.
    void RemoveProcessor(PartialProcessor* processor);
    void RemoveProcessorInternal(PartialProcessor* processor);
    // Connects from's queue to to's queue. Refused (false) when either is
    // null or in no queue, the queues are the same, the connection exists
    // already, the connection would close a loop, or the sound would then
    // exceed its capacity.
    bool ConnectProcessors(PartialProcessor* to, PartialProcessor* from);
    // Breaks the connection from `source` to `target`: in one queue the
    // queue is cut behind `source` (BreakQueuePrivate); in two queues each
    // drops the other from its connection list. False, changing nothing,
    // when either is null or no module of this graph, or when no
    // connection runs from `source` to `target`.
    bool DisconnectProcessors(PartialProcessor* source, PartialProcessor* target);
    bool DisconnectProcessorsInternal(PartialProcessor* source, PartialProcessor* target);
    ProcessorQueue* BreakQueue(ProcessorQueue* queue, PartialProcessor* processor);
    ProcessorQueue* BreakQueuePrivate(ProcessorQueue* queue, PartialProcessor* processor);
    PartialProcessor* FindInputOf(PartialProcessor* processor);
    PartialProcessor* FindInputOfInternal(PartialProcessor* processor) const;
    PartialProcessor* FindOutputOf(PartialProcessor* processor);
    PartialProcessor* FindOutputOfInternal(PartialProcessor* processor) const;
    // Whether `to` is reached from `from` by following inputs backwards,
    // through every input of an adder. Takes `mutex`.
    bool ConnectionExistsBetween(PartialProcessor* from, PartialProcessor* to) const;
    bool ConnectionExistsBetweenInternal(PartialProcessor* from, PartialProcessor* to) const;
    // Whether following connections from some queue leads back to it
    // (targets of last modules and of splitters, as the walk follows them).
    bool HasCycleInternal() const;
    // The caller holds `mutex`.
    ProcessorQueue* FindQueueByID(int id) const;
    int GetProcessorIndex(PartialProcessor* processor, bool* only);
    int GetProcessorIndexInternal(PartialProcessor* processor, bool* only) const;
    // "Name", or "Name #2" when other modules of the class are in the graph;
    // "Error" for null. Takes `mutex`.
    PString GetProcessorNameAndIndex(PartialProcessor* processor);
    PString GetProcessorNameAndIndexInternal(PartialProcessor* processor) const;
    // Runs under `mutex`: the function must not call the public forms.
    void ForEachProcessor(std::function<void(PartialProcessor*)> const& function);
    // Without `mutex` (they touch only the module's parameters and the
    // roster, which has its own lock), so callers may hold it or not.
    void RegisterMIDIParameters(PartialProcessor* processor);
    void UnregisterMIDIParameters(PartialProcessor* processor);
    // Empties the graph: error cleared, every module's parameters
    // unregistered, every queue deleted (releasing its modules), the last
    // result dropped, the note stack emptied.
    void Reset();
    void ResetInternal();

    // --- Capacity ----------------------------------------------------------------
    //
    // After every edit of the graph (and of the polyphony) the sound works
    // out, module by module, the most sets and partials that can reach its
    // input (GraphCapacity) and has every module size its room for that, so
    // that copying modules never meet a set they have no room for. When the
    // rooms would take more than kMaxSoundRoomBytes nothing is resized and
    // the sound is refused: CapacityStatus() is kCapacityExceeded, the
    // message says which module needs how much, and no voice plays until an
    // edit brings the sound back within the limit.

    // The caller holds `mutex`; allocates. 0 or kCapacityExceeded.
    int UpdateCapacitiesInternal();
    // Takes `mutex`. For edits made behind the graph's back, such as a
    // source's partial count changed directly.
    int UpdateCapacities();
    // Weighs the rooms the graph needs at `voices` voices against the limit
    // (the message and the manager's last error say why when they do not
    // fit) and, with `prepare`, sizes them as UpdateCapacitiesInternal
    // does. Without `prepare` nothing else changes. The caller holds
    // `mutex`. 0 or kCapacityExceeded.
    int WeighCapacitiesInternal(int voices, bool prepare);
    int CapacityStatus() const { return capacity_status; }
    // Empty unless the sound is refused; the text the editor shows.
    PString const& CapacityMessage() const { return capacity_message; }
    // Bytes the rooms of the modules took at the last accepted pass.
    std::size_t RoomBytes() const { return room_bytes; }

    // --- Record ------------------------------------------------------------------

    // The 'Pres' record, version 6. Takes `mutex`.
    void Flatten(PBuffer& buffer);
    // Replaces graph and settings by the record at the buffer's position
    // (versions 1 to 6). 0, or -1 for a wrong tag or version, a damaged
    // queue or module record, counts the buffer cannot hold or a graph with
    // a cycle, kCapacityExceeded for a sound larger than its capacity limit
    // (CapacityMessage says why); the sound is then left with an empty graph
    // and its settings as before the call. Takes `mutex`.
    [[nodiscard]] int Unflatten(PBuffer& buffer);
    void FlattenProcessorPreset(PartialProcessor* processor, PBuffer& buffer);
    [[nodiscard]] int UnflattenProcessorPreset(PartialProcessor* processor, PBuffer& buffer);
    // Test aid: renders `count` samples of the active voices into a 16-bit
    // mono WAV file. 0, or a negative audio-file status.
    [[nodiscard]] int SaveSamples(int count, char const* path);

    // --- Where it lives ----------------------------------------------------------

    SoundManager* GetSoundManager() const;
    // Null when the sound belongs to no manager (or the manager has none).
    MIDIParameterRoster* GetMIDIParameterRoster() const;
    VirtualControllerRoster* GetVirtualControllerRoster() const;

    // MIDIParameterContext
    MIDIControllerHandler const* ControllerHandler() const override;
    VirtualControllerRoster* VirtualControllers() const override;
    std::uint8_t MIDIChannel() const override;
    PString Location(MIDIParameter const& parameter) const override;
    void ParameterDestroyed(MIDIParameter* parameter) override;

    // --- Members -----------------------------------------------------------------

    // Mutable: the lookups that only read the graph take it too, so that
    // they never see an edit of another thread half done.
    mutable std::mutex mutex;
    TArray<SoundInstance> voices{0, 32};
    std::int32_t voice_count = 0;
    TObjectList<ProcessorQueue*> queues; // owning
    PartialList* render_result = nullptr;
    TArray<std::int8_t> note_stack{kNoteStackCapacity, kNoteStackCapacity};
    PString error;
    PartialProcessor* error_processor = nullptr;
    SoundChannel* channel = nullptr;

    std::int32_t sampling_rate = 0;
    float sampling_period = 1.0f;
    std::int32_t polyphony = kDefaultPolyphony;
    float* tempo_ref = nullptr;
    Tuning* tuning = nullptr;
    float* volume_ref = nullptr;
    float preset_volume = 1.0f;
    std::int32_t voices_mode = 0;
    std::int32_t pitch_bend_range = 2;
    std::int32_t portamento_enabled = 0;
    std::int32_t portamento_time = 100;
    std::int32_t portamento_shape = 0;
    float portamento_shape_factor = 50.0f;
    float cents_per_octave = 1200.0f;

    std::int32_t next_queue_id = 1;
    bool use_builtin_envelope = false;
    ADSREnvelopeProcessor* builtin_envelope = nullptr; // owned (one reference)
    ProcessorQueue builtin_queue;

    bool glide_active = false;
    float glide_start_note = 0.0f;
    float glide_target_note = 0.0f;
    float glide_start_frequency = 0.0f;
    float glide_target_frequency = 0.0f;
    double glide_slope = 1.0;
    float glide_current_note = 0.0f;
    float glide_current_frequency = 0.0f;
    std::uint64_t glide_start_time = 0;
    FunctionTable portamento_table;

    std::int32_t capacity_status = 0;
    PString capacity_message;
    std::size_t room_bytes = 0;

    // Walks that stopped early because they made no progress (a graph in
    // which an adder can never receive all its inputs). Read by tests.
    std::uint32_t stalled_walks = 0;
};
