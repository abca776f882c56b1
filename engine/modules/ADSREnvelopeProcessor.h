#pragma once

#include "engine/PartialProcessor.h"
#include "plugin/MIDIParameters/MIDIParameter.h"

#include <cstdint>

// Modifier module "ADSR Envelope" (class 4): an attack, decay, sustain and
// release envelope over the amplitudes of a voice, with times, shapes and
// levels as modulatable parameters. It is a sound stopper: the end of its
// release ends the voice. Besides the copies in a graph, every sound keeps
// one outside its graph as its built-in envelope; the sound finds that one's
// parameters by name.
//
// Threads: as PartialProcessor (under the mutex of its sound).
class ADSREnvelopeProcessor : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x41445352; // 'ADSR'
    static constexpr std::uint32_t kPresetVersion = 2;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 2;
    // Parameter records in a record of the current version.
    static constexpr std::uint32_t kPresetParameterCount = 9;
    // The parameters a record stores first, whatever its count says.
    static constexpr std::uint32_t kAlwaysStoredParameters = 7;
    static constexpr int kDefaultAlwaysStartAttackFromZero = 0;

    // The state of one voice.
    struct ADSRInstance {
        std::uint8_t start_pending = 1; // the next evaluation starts the voice
        std::uint64_t time = 0;         // of the last evaluation, in samples
        double level = 0.0;             // at that time, before the attack level
        std::uint64_t note_on_time = 0; // of the note last triggered
        std::int8_t note = -1;          // last triggered; -1 (255): none
    };

    ADSREnvelopeProcessor();
    ~ADSREnvelopeProcessor() override;

    void FlattenPreset(PBuffer& buffer) const override;
    // Versions 1 and 2. -1 for another tag or version, or a start setting
    // that is not an integer item; the module is then unchanged. -1 also
    // when one of the parameter records is refused (the parameters read
    // before it keep their new values).
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    void SetMaximumInstanceCount(int count) override;
    // Sets the voice's start pending and clears its times, level and note,
    // then the base record.
    void InitializeInstance(int voice) override;
    // Parameter defaults, start setting "No", and the velocity assignment of
    // Attack Level. Other assignments are kept.
    void Reset() override;
    bool Generate() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Appends new options; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    // Write straight into the set value, without range check (the panel's
    // preview sound).
    void SetAttack(double value) { attack_time.SetValue(static_cast<float>(value)); }
    void SetDecay(double value) { decay_time.SetValue(static_cast<float>(value)); }
    void SetRelease(double value) { release_time.SetValue(static_cast<float>(value)); }
    void SetSustainLevel(double value) { sustain_level.SetValue(static_cast<float>(value)); }
    void SetAttackShape(double value) { attack_shape.SetValue(static_cast<float>(value)); }
    void SetDecayShape(double value) { decay_shape.SetValue(static_cast<float>(value)); }
    void SetReleaseShape(double value) { release_shape.SetValue(static_cast<float>(value)); }

    // The record of a voice, the index clamped into the array; null while
    // the array is empty.
    ADSRInstance* ADSRInstanceAt(int voice);
    ADSRInstance const* ADSRInstanceAt(int voice) const;

    // Declared in the order the sound and the records rely on.
    MIDIParameter attack_time{
        "Attack Time", "%.AMf", "ms",  0.0f, 10000.0f,
        0.1f,          1.0f,    10.0f, this, "Envelope attack time in milliseconds"};
    MIDIParameter attack_shape{"Attack Shape", "%.0f", "",    0.0f, 100.0f,
                               0.1f,           1.0f,   25.0f, this, "Envelope attack shape"};
    MIDIParameter decay_time{"Decay Time", "%.AMf", "ms",  0.0f, 10000.0f,
                             0.1f,         1.0f,    20.0f, this, "Envelope decay time"};
    MIDIParameter decay_shape{"Decay Shape", "%.0f", "",    0.0f, 100.0f,
                              0.1f,          1.0f,   80.0f, this, "Envelope decay shape"};
    MIDIParameter sustain_level{"Sustain Level", "%.3p", "",   0.0f, 1.0f,
                                0.001f,          0.01f,  0.8f, this, "Envelope sustain level"};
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
                               "Envelope attack level\nUsually this should depend on Note On "
                               "velocity"};
    // "Always start attack from zero.": 0 "No", 1 "Yes". With "No" a new
    // voice starts from the loudest level of the voices on its note.
    int always_start_attack_from_zero = kDefaultAlwaysStartAttackFromZero;
    MIDIParameter hold_time{"Hold Time", "%.AMf", "ms", 0.0f, 10000.0f,
                            0.1f,        1.0f,    0.0f, this, "Envelope hold time, after attack"};

    TArray<ADSRInstance> adsr_instances{0, 128};
    std::int32_t adsr_instance_count = 0;
};
