#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/modules/copies/DuplicateRingCopies.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/partials/Partials.h"

#include <atomic>
#include <cstdint>
#include <memory>

// Modifier module "Detune" (class 19): thickens a sound with up to eight
// detuned copies of every incoming partial set, each with its own frequency
// factor, level and start phase, each running its own oscillator phases
// from span to span. The input sets and the copies are scaled so that the
// total level stays as it was.
//
// The frequency factor applied to oscillator j is 1 + d^2 x (factor_j - 1),
// d being Detune / 100.
//
// Memory: every copy a voice can need is created off the audio thread,
// never while rendering: when the polyphony is set, and whenever the
// sound's graph is edited, for as many sets of as many partials as can
// reach the module (PrepareForInput, from the sound's capacity pass): per
// voice and oscillator (all eight, so that the panel may raise the count),
// a copy of each input set with room for the largest (about 100 bytes a
// partial; CopyBytes()). Should a set still outgrow the room (a source
// enlarged behind the graph's back, before Sound::UpdateCapacities), it
// passes undetuned and unscaled; SkippedSets() counts such sets.
//
// Threads: as PartialProcessor (under the mutex of its sound). The panel
// edits the oscillator settings under the same mutex.
class Detune : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x53757072; // 'Supr'
    static constexpr std::uint32_t kPresetVersion = 3;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 3;

    static constexpr int kTableSize = 8;
    static constexpr int kDefaultOscillatorCount = 6;
    static constexpr float kDefaultFactors[kTableSize] = {
        1.0199122f, 0.98047644f, 1.0621654f, 0.93711561f, 1.1074524f, 0.88997686f, 1.16f, 0.83f};
    // The phase offsets of mode kPhaseOffset, in table units (16384 a cycle):
    // 0.8, 0.2, 0.5, 0.1, 0.7, 0.3, 0.9 and 0.4 cycles.
    static constexpr float kFixedPhaseOffsets[kTableSize] = {13107.2f, 3276.8f, 8192.0f,  1638.4f,
                                                             11468.8f, 4915.2f, 14745.6f, 6553.6f};

    enum PhaseMode : std::int32_t {
        kPhaseSame = 0,   // "Same": the copies start with the input's phases
        kPhaseRandom = 1, // "Random": random phases for each key press
        kPhaseOffset = 2, // "Offset": fixed phase offsets for each key press
    };

    // What the polyphony prepares unless PrepareCopies asked for more or less:
    // two input sets (two sources joined by an adder) of up to 320 partials
    // (a Waveforms source's default count, an FM spectrum).
    static constexpr int kDefaultPreparedSets = 2;
    static constexpr int kDefaultPreparedPartials = 320;
    static constexpr int kMaxPreparedSets = 4096;
    static constexpr int kMaxPreparedPartials = 32768;

    // The state of one voice: oscillator j's copy of input set i is
    // copies[j].At(i).
    struct DetuneInstance {
        DuplicateRingCopies copies[kTableSize];
        float phase_offsets[kTableSize] = {}; // table units
        // The input sets followed by the copies; never owns its items.
        std::unique_ptr<PartialList> output_list;
    };

    Detune();
    ~Detune() override;

    void FlattenPreset(PBuffer& buffer) const override;
    // -1 for another tag or version, a record cut short, an oscillator count
    // above kTableSize, an unknown phase mode, a factor that is not a finite
    // positive number, a level outside 0..1 or a refused parameter record;
    // the module is then unchanged.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Hands on the input sets, scaled, followed by their detuned copies.
    // Audio thread: allocates nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    // Also creates every voice's copies. Not on the audio thread.
    void SetMaximumInstanceCount(int count) override;
    // No copies in use and zero phase offsets, then the base record.
    void InitializeInstance(int voice) override;
    // The base record, then the voice's phase offsets as the phase mode says.
    void NoteOn(int voice, std::uint64_t time, std::int8_t note, float velocity,
                bool legato) override;
    void Reset() override;
    bool Generate() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Appends new options; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    // The input sets and a copy of each per oscillator of the current count.
    GraphCapacity OutputCapacity(GraphCapacity in) const override;
    // How the count changes (the panel, presets, Generate, Mutate, Reset):
    // held to 0..kTableSize, and a changed count has the sound size the
    // rooms behind the module again (OutputCapacityChanged), since they
    // receive a set per oscillator. Under the sound's mutex, off the audio
    // thread.
    void SetOscillatorCount(int count);
    std::size_t RoomBytesFor(GraphCapacity in, int voices) const override;
    // PrepareCopies for what can reach the module.
    void PrepareForInput(GraphCapacity in) override;

    // Sizes every voice's copies for `sets` input sets of up to `partials`
    // partials (held to 1..kMaxPreparedSets and 1..kMaxPreparedPartials).
    // Voices whose copies change size lose their copies in use. Allocates:
    // not on the audio thread.
    void PrepareCopies(int sets, int partials);
    int PreparedSets() const { return fPreparedSets; }
    int PreparedPartials() const { return fPreparedPartials; }
    // Input sets passed undetuned since construction for want of room.
    std::uint32_t SkippedSets() const { return fSkippedSets.load(std::memory_order_relaxed); }
    // The copies a voice has in use.
    int CountCopies(int voice) const;
    // Bytes the copies of every voice take.
    std::size_t CopyBytes() const;
    // The frequency factor of oscillator j (0..kTableSize - 1) at a Detune
    // amount in percent.
    float AppliedFactor(int oscillator, float detunePercent) const;

    // The record of a voice, the index clamped into the array; null while
    // the array is empty.
    DetuneInstance* DetuneInstanceAt(int voice);
    DetuneInstance const* DetuneInstanceAt(int voice) const;

    // Rendering holds the count to 0..kTableSize and the levels to 0..1.
    // Set the count through SetOscillatorCount once the module is in a
    // sound: written directly, the modules behind it keep rooms sized for
    // the old count.
    std::int32_t oscillator_count = kDefaultOscillatorCount;
    float factors[kTableSize] = {};
    float levels[kTableSize] = {};
    std::int32_t phase_mode = kPhaseOffset;
    MIDIParameter detune{"Detune", "%.Af", "%",   0.0f, 100.0f,
                         0.1f,     1.0f,   32.0f, this, "Detune amount from 0% to 100%"};
    MIDIParameter mix{"Mix", "%.Af", "%",    0.0f, 100.0f,
                      0.1f,  1.0f,   100.0f, this, "Detuned oscillator amplitude from 0% to 100%"};

    TArray<DetuneInstance> detune_instances{0, 128};
    std::int32_t detune_instance_count = 0;

private:
    void PrepareVoices();
    // Oscillator `oscillator`'s copy of input set `set`, brought up to date
    // with the input and detuned, at `gain`; null when it has no room.
    Partials* Copy(DetuneInstance& instance, Partials const& source, int set, int oscillator,
                   float factor, float gain, float rate);
    // An oscillator count as Generate draws it: the integer part of a
    // uniform value between 1 and 8.
    static std::int32_t DrawOscillatorCount();

    std::int32_t fPreparedSets = kDefaultPreparedSets;
    std::int32_t fPreparedPartials = kDefaultPreparedPartials;
    std::atomic<std::uint32_t> fSkippedSets{0};
};
