#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"
#include "framework/ApplicationKit/TData.h"

#include <cstdint>

// An exponential attack, decay, sustain and release generator: a value
// class that knows nothing of voices or parameters. Rates are segment
// lengths in samples; each segment approaches a target that overshoots its
// end by the segment's target ratio, so that the curve reaches the end in
// about `rate` steps whatever the distance.
//
// Every coefficient is below 1 and every base finite whatever the rates,
// levels and ratios given (0, negative, not finite), so stepping never
// produces NaN and every segment ends.
//
// Threads: none of its own; the owner serialises.
class ADSR
{
public:
    enum Stage : std::int32_t {
        kStageIdle = 0,
        kStageAttack = 1,
        kStageDecay = 2,
        kStageSustain = 3,
        kStageRelease = 4,
    };
    static constexpr double kMinimumTargetRatio = 1e-9;
    // Coefficients that come out at 1 or more (or not finite) become this.
    static constexpr double kCoefficientLimit = 0.99999;
    // A release from a full level is computed as from this level.
    static constexpr double kFullReleaseLevel = 0.999;

    void setAttackRate(double rate);
    void setDecayRate(double rate);
    void setReleaseRate(double rate);
    void setSustainLevel(double level);
    void setTargetRatioA(double ratio);
    void setTargetRatioD(double ratio);
    void setTargetRatioR(double ratio);
    static double calcAttackCoef(double rate, double ratio);
    static double calcDecayCoef(double rate, double sustain, double ratio);
    static double calcReleaseCoef(double rate, double level, double ratio);
    // The release computed from the present output instead of the sustain
    // level, for a release that starts before the sustain is reached.
    void updateReleaseCoefs();
    void Dump(PString& text) const;

    // One step of the present stage; returns the new output.
    double Process();

    std::int32_t GetStage() const { return fStage; }
    void SetStage(std::int32_t stage) { fStage = stage; }
    double GetOutput() const { return fOutput; }
    void SetOutput(double output) { fOutput = output; }
    double GetSustainLevel() const { return fSustainLevel; }

private:
    void UpdateAttack();
    void UpdateDecay();
    void UpdateRelease(double level);

    std::int32_t fStage = kStageIdle;
    double fOutput = 0.0;
    double fAttackRate = 0.0;
    double fDecayRate = 0.0;
    double fReleaseRate = 0.0;
    double fAttackCoef = 0.0;
    double fDecayCoef = 0.0;
    double fReleaseCoef = 0.0;
    double fSustainLevel = 0.8;
    double fTargetRatioA = 0.3;
    double fTargetRatioD = 0.0001;
    double fTargetRatioR = 0.0001;
    // What the formulas give for the ratios above and coefficients of 0.
    double fAttackBase = 1.3;
    double fDecayBase = 0.7999;
    double fReleaseBase = -0.0001;
};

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
        ADSR generator;
    };

    ADSREnvelopeProcessor();
    ~ADSREnvelopeProcessor() override;

    void FlattenPreset(PBuffer& buffer) const override;
    // Versions 1 and 2. -1 for another tag or version, or a start setting
    // that is not an integer item holding 0 or 1; the module is then
    // unchanged. -1 also when one of the parameter records is refused (the
    // parameters read before it keep their new values).
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Multiplies every set of the input list by the voice's envelope level
    // at `time` and passes the list on. Audio thread: allocates nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    void SetMaximumInstanceCount(int count) override;
    // Sets the voice's start pending and clears its times, level and note,
    // then the base record. The generator keeps its stage and output: the
    // next start reads the level the voice had.
    void InitializeInstance(int voice) override;
    // The voice is silent now, whoever ended it (another module's decay, all
    // sounds off): its generator goes idle at 0, so that the next note on
    // the voice does not start its attack from a level nobody hears.
    void SoundEnded(int voice) override;
    // Parameter defaults, start setting "No", and the velocity assignment of
    // Attack Level. Other assignments are kept.
    void Reset() override;
    bool Generate() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Appends new options; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    // The voice's gain at sample time `time` (the end of the span being
    // rendered): starts, triggers, releases and advances the voice's curve,
    // and marks the voice's base record `finished` once the release has run
    // out (0 from then on). A voice whose note-on lies after `time` waits,
    // silent, without ending. Audio thread: allocates nothing.
    float GetEnvelopeLevel(int voice, std::uint64_t time);

    // Draw the curve for the panel into `out` (emptied first): attack and
    // decay, `sustainSamples` copies of the sustain level, the release down
    // to 0, one value per step at `pointsPerSecond` steps per second.
    // `attackEnd`, `sustainStart` and `releaseStart` receive indices into
    // `out`. Generate reads the parameters' values for `note` and scales by
    // the attack level; GenerateFromDefaults reads the set values and draws
    // the raw curve. A drawing stops at kMaxCurvePoints values; a
    // `pointsPerSecond` that is not a positive finite number draws
    // instantaneous segments.
    void Generate(TArray<float>& out, int sustainSamples, std::int8_t note, int& attackEnd,
                  int& sustainStart, int& releaseStart, float pointsPerSecond);
    void GenerateFromDefaults(TArray<float>& out, int sustainSamples, std::int8_t note,
                              int& attackEnd, int& sustainStart, int& releaseStart,
                              float pointsPerSecond);
    static constexpr int kMaxCurvePoints = 1 << 20;
    // Evaluations that lie further apart advance the curve by this many
    // samples only.
    static constexpr std::uint64_t kMaxStepsPerEvaluation = 10000;

    // Write straight into the set value, without range check (the panel's
    // preview sound).
    void SetAttack(double value) { attack_time.SetValue(static_cast<float>(value)); }
    void SetDecay(double value) { decay_time.SetValue(static_cast<float>(value)); }
    void SetRelease(double value) { release_time.SetValue(static_cast<float>(value)); }
    void SetSustainLevel(double value) { sustain_level.SetValue(static_cast<float>(value)); }
    void SetAttackShape(double value) { attack_shape.SetValue(static_cast<float>(value)); }
    void SetDecayShape(double value) { decay_shape.SetValue(static_cast<float>(value)); }
    void SetReleaseShape(double value) { release_shape.SetValue(static_cast<float>(value)); }

    // The target ratio of a shape setting 0..100, in single precision:
    // shape 0 gives 10, 100 gives 0.00001.
    static double TargetRatioForShape(float shape);
    // Replaces the parameter's controller assignments by the one Reset
    // gives Attack Level: note-on velocity replaces the level between 0.22
    // and 1 along an exponential curve. Not on the audio thread.
    static void AssignVelocityToAttackLevel(MIDIParameter& attackLevel);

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
    // voice starts from the loudest level of the voices on its note. A data
    // item so that the panel's chooser and its subscribers bind to it; the
    // audio thread only reads it.
    TData<int> always_start_attack_from_zero{kDefaultAlwaysStartAttackFromZero,
                                             "Always start attack from zero.",
                                             {{0, "No"}, {1, "Yes"}}};
    MIDIParameter hold_time{"Hold Time", "%.AMf", "ms", 0.0f, 10000.0f,
                            0.1f,        1.0f,    0.0f, this, "Envelope hold time, after attack"};

    TArray<ADSRInstance> adsr_instances{0, 128};
    std::int32_t adsr_instance_count = 0;
};
