#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/shaping/FreqEnvelope.h"
#include "engine/shaping/FreqEnvelopeArray.h"
#include "engine/shaping/LFO.h"

#include <cstdint>

class PBuffer;
class Partials;

// What the four LFO modules share: Tremolo and Vibrato (one LFO per
// partial, rate and depth as curves over frequency on keyframe timelines)
// derive from TremoloVibrato; Tremolo CC and Vibrato CC (one LFO per voice,
// or one for the module, with rate and depth as plain parameters) derive
// from TremoloVibratoCC. Each pair differs only in what the LFO moves: the
// amplitudes or the frequencies of the partials.
//
// Threads: as PartialProcessor. RenderPartials, InitializeInstance, NoteOn
// and NoteOff run on the audio thread under the mutex of the module's sound
// and allocate nothing; everything else runs under the same mutex (or
// before the module joins a sound) on other threads.

// Checks the 'MPar' record at the buffer's position by reading it into a
// scratch parameter shaped like `like` (with a scratch automation roster
// where `like` reaches one, so the record is laid out as `like` would read
// it, and nothing is adopted anywhere). 0 with the position after the
// record, or -1 with the position back. Lets a reader check a whole record
// before it changes any parameter.
[[nodiscard]] int CheckParameterRecord(PBuffer& buffer, MIDIParameter const& like);

// True when every point and random value of the curve is a finite number: a
// curve read from a record may hold NaN or infinities, which would reach the
// amplitudes or frequencies of every partial.
bool CurveIsFinite(MultiSegmentCurve const& curve);

// The LFO shape drawn by generation and mutation: the integer part of a
// uniform random value in [0, 10).
LFOShape DrawLFOShape();

// Tremolo and Vibrato: per-partial LFOs. Every partial's phase lives in an
// extra-data slot of its partial set (key: this module, 0), starts from the
// phase curve at the first render after a note-on or a voice start, and then
// advances by the rate curve's value at the partial every slice; the depth
// curve's value scales the LFO. Rate and depth curves come from keyframe
// timelines whose positions follow the two timeline parameters.
//
// The timelines are evaluated, for one voice at a time, into one pair of
// working curves of the module: the voices render one after the other under
// the sound's mutex, and the curves serve only the render that fills them.
// One pair instead of one per voice keeps the memory a randomised keyframe
// needs (up to 512 KiB of random values per curve) from growing with the
// polyphony. Their storage is sized for the keyframes off the audio thread
// (Reset, UnflattenPreset, PrepareWorkingCurves), so evaluation allocates
// nothing.
class TremoloVibrato : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::int32_t kDefaultHarmonicRange = 200;
    static constexpr float kDefaultRateHz = 4.0f;
    // Working curves hold at least this many points without growing.
    static constexpr int kWorkingCurvePoints = 128;

    // The state of one voice.
    struct VibratoInstance {
        // 0 until the voice's LFO phases have been set from the phase curve.
        std::uint8_t phases_set = 0;
    };

    ~TremoloVibrato() override;

    void FlattenPreset(PBuffer& buffer) const override;
    // -1 for another tag or version, counts of timeline parameters other
    // than 0 or 1, a record cut short, a refused parameter, keyframe or curve
    // record, or curves holding values that are not finite; the module and
    // the buffer position are then unchanged. A harmonic range of 0 or less
    // reads as 200.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Modulates every set of the input list and passes the list on. With
    // several sets, each keeps its own phases; after a note-on every one of
    // them restarts from the phase curve. Audio thread: allocates nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    void SetMaximumInstanceCount(int count) override;
    // The voice's phases restart from the phase curve at its next render.
    void InitializeInstance(int voice) override;
    void NoteOn(int voice, std::uint64_t time, std::int8_t note, float velocity,
                bool legato) override;
    // One constant keyframe for depth and rate (mapping Hz), phase curve 0,
    // harmonic range 200, reserved value 1; the timeline parameters lose
    // their assignments and keep their values. The shape stays.
    void Reset() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Appends new options; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    // Sizes the working curves for the keyframes as they are now; editors
    // call it after adding points or randomisation to keyframes.
    void PrepareWorkingCurves();

    // The record of a voice, the index clamped into the array; null while
    // the array is empty.
    VibratoInstance* VibratoInstanceAt(int voice);
    VibratoInstance const* VibratoInstanceAt(int voice) const;

    // Keyframes of the LFO rate (Hz) and depth (a factor: 0.2 is +-20 %)
    // over frequency, positioned by the two timeline parameters below.
    FreqEnvelopeArray rate_envelopes;
    FreqEnvelopeArray depth_envelopes;
    MIDIParameter depth_timeline{
        "LFO Depth Timeline", "%.1f", "%", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, this,
        "LFO Depth timeline"};
    MIDIParameter rate_timeline{
        "LFO Rate Timeline", "%.1f", "%", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, this,
        "LFO Rate timeline"};
    // The start phase of a partial's LFO, in periods, over frequency.
    FreqEnvelope phase_envelope;
    LFOShape lfo_shape = kLFOSine;
    // Kept in the record and otherwise unused.
    std::int32_t reserved_value = 1;
    // The highest harmonic the panel's harmonic view spans; not used by the
    // sound.
    std::int32_t harmonic_range = kDefaultHarmonicRange;

    TArray<VibratoInstance> vibrato_instances{0, 128};
    std::int32_t vibrato_instance_count = 0;
    // The rate and depth timelines at the position of the voice rendering.
    FreqEnvelope working_rate;
    FreqEnvelope working_depth;

protected:
    // `tag`: the module-preset tag; `resetDepth`: the depth Reset gives.
    TremoloVibrato(std::uint32_t tag, float resetDepth);

    // Applies one slice of the LFOs to a set whose phases are in `slot`.
    virtual void Modulate(Partials& set, FreqEnvelope const& depth, FreqEnvelope const& rate,
                          int slot, float length) = 0;

private:
    // Both timeline parameters become the position sources of their arrays.
    void AttachTimelines();

    std::uint32_t fTag;
    float fResetDepth;
};

// Tremolo CC and Vibrato CC: one LFO per voice (trigger note on or note
// off) or one for the whole module (free running), whose factor 1 + depth x
// LFO multiplies every amplitude or frequency of the voice. A rate of 0
// stops the LFO and turns the depth into a direct factor: 2 x depth (0 at
// 0 %, 1 at 50 %, 2 at 100 %).
class TremoloVibratoCC : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetVersion = 1;

    enum Trigger : std::int32_t {
        kTriggerFreeRunning = 0,
        kTriggerNoteOn = 1,  // the LFO runs from the note-on, from phase 0
        kTriggerNoteOff = 2, // the LFO runs from the release, from phase 0
    };
    static constexpr std::int32_t kDefaultTrigger = kTriggerNoteOn;

    ~TremoloVibratoCC() override;

    void FlattenPreset(PBuffer& buffer) const override;
    // -1 for another tag or version, a record cut short, a trigger other
    // than 0, 1 or 2, or a refused parameter record; the module and the
    // buffer position are then unchanged.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Applies the voice's LFO factor to every set of the input list and
    // passes the list on. The phase advances once per render, however many
    // sets pass. Audio thread: allocates nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    void SetMaximumInstanceCount(int count) override;
    void InitializeInstance(int voice) override;
    void NoteOn(int voice, std::uint64_t time, std::int8_t note, float velocity,
                bool legato) override;
    void NoteOff(int voice, std::uint64_t time, std::int8_t note, float velocity) override;
    // Parameter defaults (assignments kept), Sine, trigger note on. The
    // free-running LFO keeps running.
    void Reset() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Appends new options; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    MIDIParameter rate;  // Hz, 0 stops the LFO
    MIDIParameter depth; // percent
    LFOShape lfo_shape = kLFOSine;
    std::int32_t trigger = kDefaultTrigger;
    // The one LFO of free-running mode, shared by all voices.
    bool free_running_started = false;
    float free_running_phase = 0.0f;     // periods
    std::uint64_t free_running_time = 0; // of the last update, samples
    // One entry per voice: the LFO phase of each voice, in periods.
    TArray<float> voice_phases{0, 128};
    std::int32_t voice_phase_count = 0;

protected:
    TremoloVibratoCC(std::uint32_t tag, char const* rateName, char const* rateHelp,
                     char const* depthName, char const* depthHelp);

    // Multiplies the amplitudes or the frequencies of the set by the factor.
    virtual void ApplyFactor(Partials& set, float factor) = 0;

private:
    // The factor for a voice at `time`, advancing the LFO by `length`
    // samples (free running: to `time`); 1, with nothing advanced, while the
    // trigger holds the voice back.
    float AdvanceFactor(int voice, std::uint64_t time, std::uint64_t length);

    std::uint32_t fTag;
};
