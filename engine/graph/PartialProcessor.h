#pragma once

#include "engine/graph/GraphCapacity.h"
#include "engine/graph/PartialList.h"
#include "framework/ApplicationKit/Object.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"
#include "framework/UtilityKit/TList.h"

#include <atomic>
#include <cstdint>

class MIDIParameter;
class PBuffer;
class ProcessorQueue;
class Sound;
class VirtualControllerRoster;

// Processor class numbers: what a record stores to say which module it holds.
// 34 was never given to a module; numbers outside 1..36 name none either.
enum ProcessorClass : std::int32_t {
    kClassNone = 0,
    kClassSourcePartials = 1,
    kClassAdder = 2,
    kClassSplitter = 3,
    kClassADSREnvelope = 4,
    kClassFilter = 5,
    kClassTremolo = 6,
    kClassVibrato = 7,
    kClassPartialScope = 8,
    kClassPWM = 9,
    kClassInharmonicity = 10,
    kClassOctaveFilter = 11,
    kClassOctaveFilterCC = 12,
    kClassHarmonicsSetterCC = 13,
    kClassEvenOddHarmonicsCC = 14,
    kClassResonanceCC = 15,
    kClassPitchBendCC = 16,
    kClassTremoloCC = 17,
    kClassVibratoCC = 18,
    kClassDetune = 19,
    kClassVolume = 20,
    kClassSimpleWaveforms = 21,
    kClassFilterCC = 22,
    kClassNoise = 23,
    kClassDelay = 24,
    kClassDecay = 25,
    kClassRandomDecay = 26,
    kClassInstrumentEnvelope = 27,
    kClassHarmonizer = 28,
    kClassIrregulator = 29,
    kClassDuplicatePartials = 30,
    kClassCompressor = 31,
    kClassNoisePartials = 32,
    kClassRingModulator = 33,
    kClassUnused34 = 34,
    kClassWaveformsWithTimeline = 35,
    kClassFrequencyModulator = 36,
    kClassLast = 36,
};

// One option of random mutation, handed out by GetMutateOptions and read by
// Mutate. Options are recognised by their number (module-local, from 1 in
// the order the module adds them). An option whose name contains '|' takes
// effect even when disabled.
struct ProcessorParameterMutateOption {
    PString name;
    std::int32_t number = 0;
    std::int32_t enabled = 1;
};

// The base of every processing module of a sound: sources that make partial
// sets, modifiers that reshape them, and the routers (Adder, Splitter) that
// join and fork the graph.
//
// A module lives in at most one ProcessorQueue, which holds one reference to
// it. Connections are recorded on the queue ends: `sources` of a queue's
// first module and `targets` of its last module list queues.
//
// Threads: rendering, note events and graph edits reach a module under the
// mutex of the sound that holds it; only the reference count changes
// atomically, so any thread may release a module.
class PartialProcessor : public Object
{
public:
    static constexpr std::int32_t kKindModifier = 0;
    static constexpr std::int32_t kKindSource = 1;
    static constexpr std::int32_t kKindAdder = 2;
    static constexpr std::int32_t kKindSplitter = 3;

    // Capability flags.
    static constexpr std::int32_t kFlagMutable = 0x01;      // mute button
    static constexpr std::int32_t kFlagDetachable = 0x02;   // detached window
    static constexpr std::int32_t kFlagHasPresets = 0x04;   // module presets
    static constexpr std::int32_t kFlagSoundStopper = 0x08; // its end ends the voice
    static constexpr std::int32_t kFlagHarmonicLevels = 0x10;
    static constexpr std::int32_t kFlagOctaves = 0x20;
    static constexpr std::int32_t kFlagResettable = 0x40; // reset button
    static constexpr std::int32_t kFlagLiveView = 0x80;   // live envelope view
    static constexpr std::int32_t kFlagGenerates = 0x100; // Generate draws settings
    static constexpr std::int32_t kDefaultFlags = 0x47;

    static constexpr std::uint32_t kRecordTag = 0x54726E73; // 'Trns'
    static constexpr std::uint32_t kRecordVersion = 1;
    // The fewest bytes of a 'Trns' record: tag, version, kind, class, muted,
    // frame and two empty connection counts, without module data.
    static constexpr int kRecordFixedBytes = 44;

    // The base per-voice record.
    struct ProcessorInstance {
        bool rendered = false;       // rendered in the current slice of this voice
        bool finished = false;       // the module's part of the voice has ended
        bool finish_counted = false; // the graph has counted `finished`
        std::uint64_t note_on_time = 0;
        std::int8_t note = -1; // -1: none
        float velocity = 0.0f;
        bool legato = false;
        std::uint64_t note_off_time = 0;
        std::int8_t note_off_note = -1;
        float note_off_velocity = 0.0f;
    };

    PartialProcessor();
    // Unregisters the parameters from the roster of the module's sound
    // manager when the module still belongs to one. Prefer Release().
    ~PartialProcessor() override;

    // Drops one reference; the last one deletes the module. Any thread.
    void Release();
    void Acquire() { reference_count.fetch_add(1, std::memory_order_relaxed); }

    // --- The twenty operations --------------------------------------------

    // The 'Trns' record followed by the module's own data (FlattenPreset).
    // Connections are written as queue ids (0 for an empty entry).
    void Flatten(PBuffer& buffer) const override;
    // Reads the 'Trns' record into this module, then its own data. -1 for a
    // wrong tag or version, for a record made for another kind or class of
    // module, or for connection counts the buffer cannot hold; the module is
    // then unchanged. Connections are read as queue ids stored in the
    // pointer lists until the sound resolves them (Sound::Unflatten).
    [[nodiscard]] int Unflatten(PBuffer& buffer) override;
    virtual void FlattenPreset(PBuffer& buffer) const;
    [[nodiscard]] virtual int UnflattenPreset(PBuffer& buffer);
    // Clears `rendered` of the voice's record.
    virtual void ResetBeforeRendering(int voice);
    // `time` is the sample time at the end of the slice, `length` its length
    // (0: evaluate the state at `time` only). `in` is the list that reaches
    // the module (null for a source); the module stores into *out the list
    // that leaves it. The base leaves *out as it is.
    virtual void RenderPartials(int voice, std::uint64_t time, std::uint64_t length,
                                PartialList* in, PartialList** out);
    virtual void SoundEnded(int voice);
    // Sizes the per-voice records (see ResizeInstanceArray).
    virtual void SetMaximumInstanceCount(int count);
    virtual void InitializeInstance(int voice);
    // Records the note-on; a note-on at the sample of the recorded note-off
    // moves one sample later, and a note-off at the sample of the note-on
    // likewise, so the two never share a sample time.
    virtual void NoteOn(int voice, std::uint64_t time, std::int8_t note, float velocity,
                        bool legato);
    virtual void NoteOff(int voice, std::uint64_t time, std::int8_t note, float velocity);
    virtual void ControlChange(int voice, std::uint64_t time, std::int8_t controller, float value);
    virtual void PitchWheel(int voice, std::uint64_t time, float value);
    virtual void Reset();
    virtual void AddedToQueue();
    virtual bool Generate();
    virtual void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount);
    virtual void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options);

    // Sources: the number of partials the module produces for the voice,
    // summed by Sound::CountActiveOriginalPartials over the voices that hold
    // a note. The base produces none.
    virtual int CountVoicePartials(int /*voice*/) const { return 0; }

    // --- Capacity (off the audio thread, under the sound's mutex) -------------

    // What leaves the module when `in` can reach it: sources hand on their
    // own set, modules that append copies more sets; the base passes `in`.
    virtual GraphCapacity OutputCapacity(GraphCapacity in) const;
    // Bytes the module's room would take for `in` at `voices` voices,
    // worked out without allocating: the sound adds these up against
    // kMaxSoundRoomBytes before any room is made. 0 for modules that keep
    // no per-partial copies.
    virtual std::size_t RoomBytesFor(GraphCapacity /*in*/, int /*voices*/) const { return 0; }
    // Sizes the module's room for what can reach its input, so that
    // rendering never finds a set it has no room for. Allocates. The base
    // stores `in` (InputCapacity) and keeps no room.
    virtual void PrepareForInput(GraphCapacity in);
    // Sources call this after a change of what they hand on (a partial
    // count, edited partials): when the module is in a sound's graph, the
    // sound sizes its rooms again (Sound::UpdateCapacitiesInternal). Under
    // the sound's mutex, as the change itself.
    void OutputCapacityChanged();
    // The input the module was last prepared for; {0, 0} before.
    GraphCapacity InputCapacity() const { return fInputCapacity; }

    // --- Graph ---------------------------------------------------------------

    // The sound of the module's queue; null in no queue.
    Sound* GetSound() const;
    // The automations of the sound manager that holds the module's sound;
    // null when any link is missing.
    VirtualControllerRoster* GetVirtualControllerRoster() const;
    // Replace the first entry equal to `oldQueue`; nothing when absent.
    void ReplaceSourceConnection(ProcessorQueue* newQueue, ProcessorQueue* oldQueue);
    void ReplaceTargetConnection(ProcessorQueue* newQueue, ProcessorQueue* oldQueue);

    // The record of a voice, the index clamped into the array (below 0 the
    // first, beyond the end the last). Null only while the array is empty.
    ProcessorInstance* InstanceAt(int voice);
    ProcessorInstance const* InstanceAt(int voice) const;

    // Resizes a per-voice array as every module sizes its records: a size
    // equal to the storage keeps everything; a smaller one keeps storage and
    // records while the storage holds at most 128; anything else replaces
    // the storage by fresh records (at least one).
    template <typename T> static void ResizeInstanceArray(TArray<T>& array, int count)
    {
        count = count < 0 ? 0 : count;
        const int before = array.Capacity();
        array.setsize(count);
        if (array.Capacity() != before || array.CountItems() == 0) {
            array.SetCount(0);
            for (int i = 0; i < array.Capacity(); i++)
                array.AddItem(T());
        }
        array.SetCount(count <= array.Capacity() ? count : array.Capacity());
    }

    std::int32_t kind = kKindModifier;
    std::int32_t processor_class = kClassNone;
    std::int32_t flags = kDefaultFlags;
    PString help_text;
    ProcessorQueue* queue = nullptr;
    TList<ProcessorQueue*> sources;
    TList<ProcessorQueue*> targets;
    TList<MIDIParameter*> parameters; // not owned
    std::int32_t muted = 0;
    std::atomic<std::int32_t> reference_count{1};
    PRect window_frame{0.0f, 0.0f, -1.0f, -1.0f};
    TArray<ProcessorInstance> instances{0, 128};
    std::int32_t instance_count = 0;

protected:
    GraphCapacity fInputCapacity;
};

// A new module of the class with a reference count of 1, no queue and no
// connections; null for 34 and numbers outside 1..36.
PartialProcessor* CreateProcessorForClass(ProcessorClass id);
// The display name; "Unknown" for 34 and numbers outside 1..36.
PString ProcessorNameByID(ProcessorClass id);
// The kind a module of the class has (-1 for numbers without a module).
std::int32_t ProcessorKindByID(ProcessorClass id);
