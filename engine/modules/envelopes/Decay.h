#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/shaping/FreqEnvelope.h"
#include "engine/shaping/FreqEnvelopeArray.h"

#include <cstdint>

class Partials;

// Modifier module "Decay" (class 25): every partial of a voice dies away at
// its own exponential rate, read when the note starts from a drawn curve of
// decay rates over frequency (0: sustained, 1: the fastest). The curves are
// keyframes on a timeline whose position, per note, is the timeline
// parameter's value, so controllers choose the curve; the rates stay fixed
// for the rest of the note. A voice ends once every partial of one of its
// partial sets has died away (the module marks its base record finished,
// which the sound honours from any module). It carries no sound-stopper
// flag, so the sound's own envelope still closes a released note.
//
// Per-partial state lives in two extra-data slots of each partial set (the
// running gain and the per-sample factor), which the source sizes with its
// sets. The module's own per-voice records hold a working curve each, sized
// for the keyframes off the audio thread (SetMaximumInstanceCount,
// UnflattenPreset, Reset, Mutate, PrepareWorkingCurves), so rendering never
// allocates.
//
// Threads: as PartialProcessor (under the mutex of its sound). The editor
// changes the keyframes under the same mutex and calls PrepareWorkingCurves
// afterwards.
class Decay : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x44656379; // 'Decy'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;
    static constexpr std::uint32_t kPresetParameterCount = 1;

    // A rate of 1 takes this much of a partial's level per sample at
    // kReferenceRate samples per second.
    static constexpr float kLossPerSampleAtFullRate = 0.0008f;
    static constexpr float kReferenceRate = 48000.0f;
    // A set whose partials all fell below this gain has died away.
    static constexpr float kSilentGain = 1e-5f;
    // Extra-data keys of the two per-partial slots.
    static constexpr int kGainKey = 0;
    static constexpr int kFactorKey = 1;

    // Mutation options.
    enum MutateOption : std::int32_t {
        kMutateRates = 1,       // "Decay Envelope Rate": the points' levels
        kMutateFrequencies = 2, // "Decay Envelope Frequency": the points' positions
        kMutateCurves = 3,      // "Decay Envelope Curves": the segments' curvatures
    };

    // The state of one voice.
    struct DecayInstance {
        FreqEnvelope working_curve; // the curve of the voice's note
        std::uint8_t rates_computed = 0;
    };

    Decay();
    ~Decay() override;

    void FlattenPreset(PBuffer& buffer) const override;
    // -1 for another tag or version, or for a record cut short or damaged
    // anywhere (the timeline parameter, the keyframes); the module is then
    // unchanged. A count of 0 leaves the timeline parameter as it is.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // At the first span after a voice's note-on, fixes every partial's rate
    // from the curve at the voice's timeline position; at every span, lowers
    // each partial's gain by its factor over the span and scales its next
    // amplitude by that gain. Marks the voice ended when a set has died
    // away. The list passes on. Audio thread: allocates nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    // Also sizes the working curves for the keyframes. Not on the audio
    // thread.
    void SetMaximumInstanceCount(int count) override;
    // Rates to be computed at the next span, then the base record.
    void InitializeInstance(int voice) override;
    // The base's bookkeeping, then rates to be computed at the next span.
    void NoteOn(int voice, std::uint64_t time, std::int8_t note, float velocity,
                bool legato) override;
    // One keyframe at 0 that decays nothing (rate 0 everywhere, mapping
    // Hertz), no controller assignments on the timeline parameter (its set
    // value stays).
    void Reset() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Appends new options; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    // Sizes every voice's working curve to hold any keyframe, so that the
    // audio thread can blend into it without allocating. Call after
    // changing the keyframes. Not on the audio thread.
    void PrepareWorkingCurves();

    // The per-sample factor of a rate (0..1; outside it and NaN held to it)
    // for `exponent` = kReferenceRate / sampling rate: c^exponent with c = 1
    // - kLossPerSampleAtFullRate x rate, c itself for an exponent of 1.
    static float CalcDecayCoef(float exponent, float rate);
    // The exponent of CalcDecayCoef at a sampling rate (the fallback rate for
    // one that is not positive).
    static float DecayExponent(float samplingRate);
    // For every live partial of `set`: gain (slot `gainSlot`) x= factor
    // (slot `factorSlot`) ^ `length`, the power formed once per span; then
    // the next amplitude x= gain. A length of 0 applies the gains without
    // changing them. True when every gain is below kSilentGain or the set
    // has no live partial; false, and nothing changed, for a slot outside
    // the record.
    static bool ApplyDecayOverSpan(Partials& set, int gainSlot, int factorSlot,
                                   std::uint64_t length);
    // The two slots of `owner` in `set` (keys kGainKey and kFactorKey),
    // reserved on first use; false when the set has no free slot left.
    static bool AcquireSlots(PartialProcessor* owner, Partials& set, int& gainSlot,
                             int& factorSlot);
    // ApplyDecayOverSpan on every set of the list in `owner`'s slots (a set
    // without slots is left alone); true when every set so decayed died
    // away (and there was one).
    static bool DecayList(PartialProcessor* owner, PartialList& list, std::uint64_t length);

    // The record of a voice, the index clamped into the array; null while
    // the array is empty.
    DecayInstance* DecayInstanceAt(int voice);
    DecayInstance const* DecayInstanceAt(int voice) const;

    // Decay-rate curves over frequency on a timeline; `timeline` drives the
    // position.
    FreqEnvelopeArray keyframes;
    MIDIParameter timeline{"Decay Rate Timeline", "%.1f", "%", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, this,
                           "Decay Rate timeline"};
    TArray<DecayInstance> decay_instances{0, 128};
    std::int32_t decay_instance_count = 0;

private:
    // The curve of the voice's note: the record's working curve, or, when
    // the editor changed the keyframes beyond what it was sized for, the
    // keyframe at or before the position (read in place). Null without
    // keyframes.
    FreqEnvelope const* CurveForVoice(int voice, DecayInstance& record, std::int8_t note);
};
