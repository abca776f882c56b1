#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "engine/parameters/MIDIParameter.h"
#include "framework/ApplicationKit/TData.h"
#include "framework/UtilityKit/TArray.h"

#include <cstdint>

// Modifier module "Natural Envelope" (class 27): multiplies the amplitudes
// of a voice by a sampled amplitude envelope (levels one sample length
// apart, normally taken from a recording by the panel), interpolated
// linearly, optionally holding at a sustain point while the key is down,
// and closes the voice with an exponential release from the level it has
// reached (the ADSR generator's release). It is a sound stopper: the end of
// its release ends the voice.
//
// Sustain modes: "No Sustain" plays the envelope once and releases at the
// note-off or at its end, whichever comes first; "Sustain+Continue With
// Envelope" holds at the sustain point while the key is down and plays the
// rest after the note-off, releasing at its end; "Sustain+Continue With
// Release" holds at the sustain point and releases at the note-off.
//
// Threads: as PartialProcessor (under the mutex of its sound). The panel
// writes the envelope, the sample length and the sustain point under the
// same mutex; the level computation guards against any value they hold.
class InstrumentEnvelope : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x496E7345; // 'InsE'
    static constexpr std::uint32_t kPresetVersion = 2;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 2;
    static constexpr std::uint32_t kPresetParameterCount = 3;

    static constexpr float kDefaultSampleLengthMs = 10.0f;
    static constexpr float kMinimumSampleLengthMs = 4.0f;
    static constexpr float kMaximumSampleLengthMs = 100.0f;
    // The sustain point and the second marker when none is set.
    static constexpr float kNoMarker = -1.0f;
    // The release generator's attack and decay, never played but set up as
    // for any generator.
    static constexpr double kAttackTargetRatio = 0.31622776601683794;   // 10^-0.5
    static constexpr double kDecayTargetRatio = 0.00015848931924611134; // 10^-3.8
    static constexpr double kAttackDecayMs = 10.0;

    enum SustainMode : std::int32_t {
        kNoSustain = 0,
        kSustainContinueWithEnvelope = 1,
        kSustainContinueWithRelease = 2,
    };

    // The state of one voice.
    struct InstrumentEnvelopeInstance {
        std::uint8_t active = 0;           // a note plays through the envelope
        std::uint8_t releasing = 0;        // the release generator runs
        std::uint8_t holding = 0;          // frozen at the sustain point
        std::uint8_t sustain_passed = 0;   // the hold is over (or skipped) for this note
        std::uint64_t start_time = 0;      // sample time of envelope position 0
        std::uint64_t hold_start_time = 0; // 0: none
        float level = 0.0f;                // the last level returned
        std::int32_t sustain_index = 0;    // envelope sample at which the hold begins
        std::uint8_t release_pending = 1;  // the generator is not set up for this note
        std::uint64_t release_time = 0;    // of the last release evaluation
        double release_level = 0.0;
        std::int8_t note = 0; // that started the envelope (for Attack Level)
        ADSR generator;
    };

    InstrumentEnvelope();
    ~InstrumentEnvelope() override;

    void FlattenPreset(PBuffer& buffer) const override;
    // Versions 1 and 2. -1 for another tag or version, a record cut short or
    // damaged anywhere, a sample length that is not a float item, or a
    // sample count the remaining bytes cannot hold; the module is then
    // unchanged. Values no setting can hold are brought into range: a
    // sustain mode outside the three becomes "No Sustain", a sample length
    // outside 4..100 ms is held to it (10 for NaN), a marker that is not a
    // number becomes -1, a level that is not finite becomes 0.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Multiplies every set of the input list by the voice's level at `time`
    // times Attack Level for the voice's note, and passes the list on.
    // Audio thread: allocates nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    void SetMaximumInstanceCount(int count) override;
    // Clears the four flags, sets release pending, clears the sustain index,
    // the release time and level, then the base record. The level, start
    // time and generator stay.
    void InitializeInstance(int voice) override;
    // Parameter defaults, "No Sustain", an empty envelope and the velocity
    // assignment of Attack Level (its other assignments go). The sample
    // length and the sustain point stay.
    void Reset() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Appends new options; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    // The voice's envelope level at sample time `time` (the end of the span
    // being rendered), before Attack Level: consumes the base record's note
    // events, plays, holds and releases, and marks the voice's base record
    // `finished` once the release has run out (0 from then on). Audio
    // thread: allocates nothing.
    float GetEnvelopeLevel(int voice, std::uint64_t time);

    // Write straight into the set value, without range check.
    void SetRelease(double value) { release_time.SetValue(static_cast<float>(value)); }
    void SetReleaseShape(double value) { release_shape.SetValue(static_cast<float>(value)); }

    // The sample length the level computation uses: the setting held to
    // 4..100 ms (10 when it is not a number).
    float UsableSampleLength() const;

    // The record of a voice, the index clamped into the array; null while
    // the array is empty.
    InstrumentEnvelopeInstance* InstrumentEnvelopeInstanceAt(int voice);
    InstrumentEnvelopeInstance const* InstrumentEnvelopeInstanceAt(int voice) const;

    // Declared in the order the records rely on.
    TArray<float> envelope{0, 1024}; // levels, one sample length apart
    TData<float> sample_length{kDefaultSampleLengthMs,
                               kMinimumSampleLengthMs,
                               kMaximumSampleLengthMs,
                               1.0f,
                               1.0f,
                               "%.0f",
                               "msec",
                               "Envelope sample length in milliseconds.\n10 msec means 100 "
                               "envelope samples per second\nwhich is sufficient in most of the "
                               "time."};
    MIDIParameter release_time{"Release Time", "%.AMf", "ms",   0.0f, 10000.0f,
                               0.1f,           1.0f,    100.0f, this, "Envelope release time"};
    MIDIParameter release_shape{
        "Release Shape",         "%.0f", "", 0.0f, 100.0f, 0.1f, 1.0f, 80.0f, this,
        "Envelope release shape"};
    MIDIParameter attack_level{"Attack Level",
                               "%.3p",
                               "%",
                               0.0f,
                               1.0f,
                               0.001f,
                               0.01f,
                               1.0f,
                               this,
                               "Envelope attack level\nThis should usually depend on Note On "
                               "velocity"};
    TData<int> sustain_mode{kNoSustain,
                            {{kNoSustain, "No Sustain"},
                             {kSustainContinueWithEnvelope, "Sustain+Continue With Envelope"},
                             {kSustainContinueWithRelease, "Sustain+Continue With Release"}}};
    float sustain_point = kNoMarker; // ms from the envelope's start
    float second_marker = kNoMarker; // stored only
    // Envelope samples per second, 1000 / sample length, refreshed at every
    // note start.
    float envelope_rate = 1000.0f / kDefaultSampleLengthMs;

    TArray<InstrumentEnvelopeInstance> instrument_envelope_instances{0, 128};
    std::int32_t instrument_envelope_instance_count = 0;

private:
    // Sets up the voice's release generator (once per note), from `level`
    // down, and enters the release.
    void StartRelease(ProcessorInstance& base, InstrumentEnvelopeInstance& record,
                      std::uint64_t time);
    // The release has run out: the voice ends.
    static void EndVoice(ProcessorInstance& base, InstrumentEnvelopeInstance& record);
};
