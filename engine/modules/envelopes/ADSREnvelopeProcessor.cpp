/*
 * Shapes the loudness of a voice with an attack, decay, sustain and release curve that advances
 * one generator step per sample. RenderPartials asks GetEnvelopeLevel for the level at the slice's
 * time and scales the partial list by it; GetEnvelopeLevel compares the voice's note-on and
 * note-off times with its ADSRInstance record to start, release or finish the envelope.
 * InitializeInstance must mark a voice as pending before a new use, and the parameters are put
 * into its generator only when a note starts. The two drawing methods run the same ADSR class on a
 * local generator, so the panel's curve does not disturb sounding voices.
 */
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"

#include "engine/modules/ModuleSupport.h"
#include "engine/modules/sources/SourcePitch.h"
#include "engine/parameters/MIDIControllers.h"
#include "framework/ApplicationKit/DataItem.h"
#include "framework/KernelKit/PLock.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"
#include "framework/UtilityKit/PRandom.h"

#include <algorithm>
#include <cmath>

namespace
{

// The velocity assignment that Reset gives Attack Level: velocity replaces
// the level between 0.22 and 1 along a curve bent by this curvature.
constexpr float kVelocityMinimum = 0.22f;
constexpr float kVelocityMaximum = 1.0f;
constexpr float kVelocityCurvature = 2.45f;

// The time parameters mutate within a span up to 1000 ms and stay there.
constexpr float kMutatedTimeLowest = 1.0f;
constexpr float kMutatedTimeHighest = 1000.0f;

// A segment length: anything that is not a positive number (0, negative,
// NaN) makes the segment end after one step.
double UsableRate(double rate)
{
    return rate > 0.0 ? rate : 0.0;
}

// A very long segment can round its coefficient to 1, which makes the base 0 and freezes the
// output; the limit keeps the curve moving.
double LimitCoefficient(double coefficient)
{
    return coefficient < 1.0 ? coefficient : ADSR::kCoefficientLimit;
}

// The exponential segment that covers `distance` in `rate` steps while
// aiming `ratio` beyond its end. The argument of the logarithm is at least
// 1 (distance >= 0, ratio > 0), so the coefficient lies in (0, 1].
double SegmentCoefficient(double rate, double distance, double ratio)
{
    // After n steps the remaining distance to the aimed-at target has shrunk by coefficient^n, and
    // the segment ends when only `ratio` is left. For 441 steps, distance 1 and ratio 0.01 this
    // gives exp(-ln(101) / 441), about 0.9896. A rate of 0 gives coefficient 0, so the first step
    // lands on the target beyond the end and the segment is over.
    rate = UsableRate(rate);
    if (rate <= 0.0)
        return 0.0;
    const double coefficient = std::exp(-std::log((distance + ratio) / ratio) / rate);
    return std::isfinite(coefficient) ? LimitCoefficient(coefficient) : ADSR::kCoefficientLimit;
}

// The positive minimum keeps the division by the ratio defined, and an infinite ratio is turned
// away because it would make the quotient NaN.
double UsableRatio(double ratio)
{
    // NaN fails the comparison and takes the minimum as well.
    return ratio >= ADSR::kMinimumTargetRatio && std::isfinite(ratio) ? ratio
                                                                      : ADSR::kMinimumTargetRatio;
}

// A level in 0..1; NaN counts as 0.
double UsableLevel(double level)
{
    return level > 0.0 ? std::min(level, 1.0) : 0.0;
}

} // namespace

double ADSREnvelopeProcessor::TargetRatioForShape(float shape)
{
    // Maps a shape percentage to a ratio on a logarithmic scale: 0 gives 10, an almost straight
    // line, 50 gives 0.01, and 100 gives 0.00001, a strongly bent curve.
    return std::pow(10.0f, (1.0f - shape / 100.0f) * 6.0f - 5.0f);
}

void ADSREnvelopeProcessor::AssignVelocityToAttackLevel(MIDIParameter& attackLevel)
{
    // Clearing first keeps repeated resets from stacking one velocity assignment on another.
    attackLevel.ResetMIDIControllers();
    // Shaped before it is handed to the audio thread.
    (void)attackLevel.AddMIDIController(
        kControllerNoteOnVelocity, -1, [](MIDIControllerInfo& info) {
            info.mode = MIDIControllerInfo::kModeReplace;
            info.minimum = kVelocityMinimum;
            info.maximum = kVelocityMaximum;
            info.transfer_function.ResetTo(0.0f, 0.0f, kVelocityCurvature, CurveExponential);
            info.transfer_function.AddPoint(1.0f, 1.0f, 1.0f, CurveExponential, false);
        });
}

// --- Generator ------------------------------------------------------------------

double ADSR::calcAttackCoef(double rate, double ratio)
{
    // The distance is the full way from 0 to 1. An attack that starts higher keeps this
    // coefficient and so ends sooner: from 0.5 with ratio 0.01 it needs about 85 percent of the
    // steps.
    return SegmentCoefficient(rate, 1.0, UsableRatio(ratio));
}

double ADSR::calcDecayCoef(double rate, double sustain, double ratio)
{
    sustain = UsableLevel(sustain);
    // Decay runs from 1 down to the sustain level. At sustain 1 the distance is 0 and the
    // coefficient falls to the limit, yet Process leaves the stage at its first step because the
    // output is already at the sustain level.
    return SegmentCoefficient(rate, sustain >= 1.0 ? 0.0 : 1.0 - sustain, UsableRatio(ratio));
}

double ADSR::calcReleaseCoef(double rate, double level, double ratio)
{
    level = UsableLevel(level);
    return SegmentCoefficient(rate, level >= 1.0 ? kFullReleaseLevel : level, UsableRatio(ratio));
}

void ADSR::UpdateAttack()
{
    fAttackCoef = calcAttackCoef(fAttackRate, fTargetRatioA);
    // The recurrence output * coefficient + base settles at base / (1 - coefficient), here 1 +
    // ratio. Aiming above 1 lets the curve cross 1 after a finite number of steps instead of
    // creeping towards it.
    fAttackBase = (1.0 + fTargetRatioA) * (1.0 - fAttackCoef);
}

void ADSR::UpdateDecay()
{
    fDecayCoef = calcDecayCoef(fDecayRate, fSustainLevel, fTargetRatioD);
    // Aims `ratio` below the sustain level, for the same reason as the attack aims above 1: with
    // sustain 0.6 and ratio 0.01 the target is 0.59.
    fDecayBase = (fSustainLevel - fTargetRatioD) * (1.0 - fDecayCoef);
}

void ADSR::UpdateRelease(double level)
{
    fReleaseCoef = calcReleaseCoef(fReleaseRate, level, fTargetRatioR);
    // The target lies below 0, so the release really reaches 0 and Process can go idle.
    fReleaseBase = -fTargetRatioR * (1.0 - fReleaseCoef);
}

void ADSR::setAttackRate(double rate)
{
    // The rate is a segment length in calls of Process, not a speed: a larger value gives a slower
    // attack.
    fAttackRate = UsableRate(rate);
    UpdateAttack();
}

void ADSR::setDecayRate(double rate)
{
    fDecayRate = UsableRate(rate);
    UpdateDecay();
}

void ADSR::setReleaseRate(double rate)
{
    fReleaseRate = UsableRate(rate);
    // Assumes a release from the sustain level; updateReleaseCoefs replaces this with the level
    // actually reached.
    UpdateRelease(fSustainLevel);
}

void ADSR::setSustainLevel(double level)
{
    fSustainLevel = UsableLevel(level);
    // The sustain level is the end of the decay and the assumed start of the release, so both
    // segments depend on it.
    UpdateDecay();
    UpdateRelease(fSustainLevel);
}

void ADSR::setTargetRatioA(double ratio)
{
    fTargetRatioA = UsableRatio(ratio);
    UpdateAttack();
}

void ADSR::setTargetRatioD(double ratio)
{
    fTargetRatioD = UsableRatio(ratio);
    UpdateDecay();
}

void ADSR::setTargetRatioR(double ratio)
{
    fTargetRatioR = UsableRatio(ratio);
    UpdateRelease(fSustainLevel);
}

void ADSR::updateReleaseCoefs()
{
    // Call it when the release begins and after any setter, since the setters go back to the
    // sustain level. For a release from 0.3 with sustain at 0.7, the coefficient for 0.7 would
    // fall too fast and end the tail early.
    UpdateRelease(fOutput);
}

void ADSR::Dump(PString&) const {}

double ADSR::Process()
{
    // Advances one step and returns the new output. A stage change takes effect with the next
    // call, so the step that ends a segment still returns that segment's end value.
    switch (fStage) {
    case kStageAttack:
        fOutput = fOutput * fAttackCoef + fAttackBase;
        if (fOutput >= 1.0) {
            // The step usually overshoots, so the output is set to exactly 1, the start that the
            // decay coefficient was computed for.
            fOutput = 1.0;
            fStage = kStageDecay;
        }
        break;
    case kStageDecay:
        fOutput = fOutput * fDecayCoef + fDecayBase;
        if (fOutput <= fSustainLevel) {
            fOutput = fSustainLevel;
            fStage = kStageSustain;
        }
        break;
    case kStageRelease:
        fOutput = fOutput * fReleaseCoef + fReleaseBase;
        if (fOutput <= 0.0) {
            fOutput = 0.0;
            fStage = kStageIdle;
        }
        break;
    // Sustain and idle hold the output; only SetStage from outside leaves them.
    default:
        break;
    }
    return fOutput;
}

ADSREnvelopeProcessor::ADSREnvelopeProcessor()
{
    kind = kKindModifier;
    processor_class = kClassADSREnvelope;
    flags = 0x1CF;
    help_text = "This is a traditional parametric envelope that defines the attack, decay\nand "
                "release of the sound. You can assign a MIDI CC to any parameters\nwhich modifies "
                "or replaces the time, shape or level of the envelope.";
    Reset();
}

ADSREnvelopeProcessor::~ADSREnvelopeProcessor() = default;

void ADSREnvelopeProcessor::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
    // Field order is the format: the start setting, three reserved zero words, the parameter
    // count, then the parameters. Attack level and hold time stand last so that a reader can tell
    // by the count whether they are there.
    buffer += DataItem(always_start_attack_from_zero.Value());
    for (int i = 0; i < 3; i++)
        buffer += std::uint32_t(0);
    buffer += kPresetParameterCount;
    MIDIParameter const* stored[kPresetParameterCount] = {
        &attack_time,  &attack_shape,  &decay_time,   &decay_shape, &sustain_level,
        &release_time, &release_shape, &attack_level, &hold_time};
    for (MIDIParameter const* parameter : stored)
        (void)parameter->Flatten(buffer);
}

int ADSREnvelopeProcessor::UnflattenPreset(PBuffer& buffer)
{
    const int start = buffer.Position();
    std::uint32_t version = 0;
    if (ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                               &version) != 0)
        return -1;

    // The fixed fields are read before anything changes, so that a record
    // cut short there leaves the module as it was.
    int startSetting = always_start_attack_from_zero.Value();
    if (version >= 2) {
        // The setting has two choices; any other value is damage, and the
        // panel's chooser could not show it.
        DataItem item;
        // The item is checked before its value is used: it must unflatten, hold an Int32 and be 0
        // or 1. Otherwise the buffer goes back to the start of the record.
        if (item.Unflatten(buffer) != 0 || item.BaseType() != DataItem::kDataInt32 ||
            (item.GetInt32() != 0 && item.GetInt32() != 1)) {
            buffer.SetPosition(start);
            return -1;
        }
        startSetting = item.GetInt32();
    }
    PCheckedReader in(buffer);
    std::uint32_t reserved = 0;
    std::uint32_t count = 0;
    // The reserved words came with version 2; they are read only to reach the count, and their
    // content is ignored.
    if (version >= 2) {
        for (int i = 0; i < 3; i++)
            in.Get(reserved);
    }
    in.Get(count);
    if (in.Failed()) {
        buffer.SetPosition(start);
        return -1;
    }

    // The fixed fields are complete, so changes to the module begin here.
    always_start_attack_from_zero.SetInt32(startSetting);
    MIDIParameter* first[kAlwaysStoredParameters] = {&attack_time,  &attack_shape,  &decay_time,
                                                     &decay_shape,  &sustain_level, &release_time,
                                                     &release_shape};
    int status = UnflattenParameters(buffer, first, kAlwaysStoredParameters);
    // With a smaller count the record ends after the first group, and attack level and hold time
    // keep their present values.
    if (count >= kPresetParameterCount) {
        MIDIParameter* last[2] = {&attack_level, &hold_time};
        if (UnflattenParameters(buffer, last, 2) != 0)
            status = -1;
    }
    return status;
}

void ADSREnvelopeProcessor::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    // Kept the same length as the base class's instances, since both arrays are indexed by voice.
    ResizeInstanceArray(adsr_instances, count);
    adsr_instance_count = count < 0 ? 0 : count;
}

void ADSREnvelopeProcessor::InitializeInstance(int voice)
{
    if (ADSRInstance* instance = ADSRInstanceAt(voice)) {
        // The generator's stage and output are left alone on purpose: GetEnvelopeLevel still needs
        // the old output as this voice's own level when the new note may start from the loudest
        // one. The note of -1 marks that no attack has been triggered yet.
        instance->start_pending = 1;
        instance->time = 0;
        instance->level = 0.0;
        instance->note_on_time = 0;
        instance->note = -1;
    }
    PartialProcessor::InitializeInstance(voice);
}

void ADSREnvelopeProcessor::SoundEnded(int voice)
{
    if (ADSRInstance* instance = ADSRInstanceAt(voice)) {
        // Clearing the output as well keeps a later note from picking up the level of a sound that
        // has ended.
        instance->generator.SetStage(ADSR::kStageIdle);
        instance->generator.SetOutput(0.0);
        instance->level = 0.0;
    }
}

// --- Level -----------------------------------------------------------------------

namespace
{

// Plain values for one Configure call: ratios from TargetRatioForShape, times in milliseconds,
// sustain from 0 to 1.
struct EnvelopeSettings {
    double attackRatio;
    double decayRatio;
    double releaseRatio;
    double attackMs;
    double decayMs;
    double releaseMs;
    double sustain;
};

// Ratios first, then rates, then the sustain level: each setter recomputes
// its segment from what is already stored.
void Configure(ADSR& generator, EnvelopeSettings const& settings, double rate)
{
    generator.setTargetRatioA(settings.attackRatio);
    generator.setTargetRatioD(settings.decayRatio);
    generator.setTargetRatioR(settings.releaseRatio);
    // Milliseconds become steps: 10 ms at 44100 steps per second are 441.
    generator.setAttackRate(settings.attackMs * rate * 0.001);
    generator.setDecayRate(settings.decayMs * rate * 0.001);
    generator.setReleaseRate(settings.releaseMs * rate * 0.001);
    generator.setSustainLevel(settings.sustain);
}

// A rate for the panel's drawing: steps per second that are not a positive
// finite number give rates of 0 (each segment one step).
double DrawingRate(float pointsPerSecond)
{
    return std::isfinite(pointsPerSecond) && pointsPerSecond > 0.0f ? pointsPerSecond : 0.0;
}

// Appends one value unless the drawing is full; false once it is.
bool AppendPoint(TArray<float>& out, double value)
{
    if (out.CountItems() >= ADSREnvelopeProcessor::kMaxCurvePoints)
        return false;
    out.AddItem(static_cast<float>(value));
    return true;
}

// Draws what the generator gives from the attack on; `scale` multiplies
// every value but the leading 0.
void DrawCurve(ADSR& generator, double scale, TArray<float>& out, int sustainSamples,
               int& attackEnd, int& sustainStart, int& releaseStart)
{
    // The three indices point into `out`. If each segment takes one step and sustainSamples is 4,
    // the leading 0 is at index 0, the peak at 1 (attackEnd), the sustain level at 2
    // (sustainStart), its repeats at 3 to 6 (releaseStart is 6) and the final 0 at 7.
    out.SetCount(0);
    AppendPoint(out, 0.0);
    generator.SetStage(ADSR::kStageAttack);
    // Stays -1 when the drawing fills up before the attack is over.
    attackEnd = -1;
    bool room = true;
    while (room && generator.GetStage() != ADSR::kStageSustain) {
        room = AppendPoint(out, generator.Process() * scale);
        // The step that reaches the peak has already switched the stage to decay, so the point
        // just appended is the peak.
        if (room && attackEnd < 0 && generator.GetStage() != ADSR::kStageAttack)
            attackEnd = out.CountItems() - 1;
    }
    sustainStart = out.CountItems() - 1;
    if (sustainSamples >= 1) {
        // This value is already scaled, so the repeats are not multiplied again.
        const float last = out[out.CountItems() - 1];
        for (int i = 0; room && i < sustainSamples; i++)
            room = AppendPoint(out, last);
    }
    releaseStart = out.CountItems() - 1;
    generator.SetStage(ADSR::kStageRelease);
    // The release starts from whatever level the generator has reached, which is below the sustain
    // level or still in the attack if the drawing ran full.
    generator.updateReleaseCoefs();
    while (room && generator.GetStage() != ADSR::kStageIdle)
        room = AppendPoint(out, generator.Process() * scale);
}

} // namespace

float ADSREnvelopeProcessor::GetEnvelopeLevel(int voice, std::uint64_t time)
{
    // Both arrays are read with the same index, so the shorter one sets the limit.
    const int count = std::min(instances.CountItems(), adsr_instances.CountItems());
    if (count <= 0)
        return 0.0f;
    voice = std::clamp(voice, 0, count - 1);
    ProcessorInstance& base = instances[voice];
    ADSRInstance& record = adsr_instances[voice];
    ADSR& generator = record.generator;
    if (base.finished)
        return 0.0f;

    // The sampling rate makes one generator step equal one unit of `time`.
    const double rate = SourcePitch::SamplingRate(GetSound());
    // Runs only when a note starts, so times, shapes and sustain stay fixed during the note.
    // Attack level is not part of it and is read at each evaluation.
    auto configure = [this, &generator, rate](std::int8_t note) {
        const auto key = static_cast<std::uint8_t>(note);
        const EnvelopeSettings settings{TargetRatioForShape(attack_shape.GetValue(key)),
                                        TargetRatioForShape(decay_shape.GetValue(key)),
                                        TargetRatioForShape(release_shape.GetValue(key)),
                                        attack_time.GetValue(key),
                                        decay_time.GetValue(key),
                                        release_time.GetValue(key),
                                        sustain_level.GetValue(key)};
        Configure(generator, settings, rate);
    };
    // The loudest level among the voices still running on the note, this
    // one counted with `ownLevel`; never below 0.
    auto loudestOnNote = [this, count, voice](std::int8_t note, double ownLevel) {
        double loudest = 0.0;
        for (int other = 0; other < count; other++) {
            ProcessorInstance const& otherBase = instances[other];
            if (otherBase.finished || otherBase.note != note)
                continue;
            const double level =
                other == voice ? ownLevel : adsr_instances[other].generator.GetOutput();
            loudest = std::max(loudest, level);
        }
        return loudest;
    };

    // Read once per evaluation: a chooser bound to the item may set it from
    // the user-interface thread (the item's value is atomic).
    const bool fromLoudest = always_start_attack_from_zero.Value() == 0;
    // First evaluation after InitializeInstance: clears what the voice's earlier use left in the
    // generator.
    if (record.start_pending != 0) {
        const std::int8_t note =
            base.note != -1 ? base.note : (base.note_off_note != -1 ? base.note_off_note : 0);
        configure(note);
        record.time = base.note != -1 ? base.note_on_time : time;
        record.level = 0.0;
        // Must be read before the output is cleared below, or the voice's own former level would
        // be lost to the comparison.
        const double previous = static_cast<float>(generator.GetOutput());
        generator.SetStage(ADSR::kStageIdle);
        generator.SetOutput(0.0);
        if (fromLoudest) {
            const double loudest = loudestOnNote(base.note, previous);
            generator.SetOutput(loudest);
            record.level = loudest;
        }
        record.start_pending = 0;
    }

    if (base.note != -1 && base.note_on_time <= time) {
        const bool released = base.note_off_note != -1;
        // A note-off counts only if it has been reached and lies after the note-on. With note-off
        // at 1000 and note-on at 1200, the note-off belongs to the earlier note and the other
        // branch may start a new attack.
        if (released && base.note_off_time <= time && base.note_off_time > base.note_on_time) {
            const std::int32_t stage = generator.GetStage();
            // The release is entered once. Entering it again at each evaluation would compute new
            // coefficients from the falling level and stretch the tail.
            if (stage == ADSR::kStageAttack || stage == ADSR::kStageDecay ||
                stage == ADSR::kStageSustain) {
                generator.SetStage(ADSR::kStageRelease);
                generator.updateReleaseCoefs();
            }
        } else {
            // A voice without a triggered note starts in either case. After an old note-off, a
            // newer note-on starts a new attack even if it is legato; while the note is held, a
            // legato note-on leaves the envelope running.
            bool trigger = false;
            if (released && base.note_off_time <= base.note_on_time)
                trigger = record.note == -1 || record.note_on_time < base.note_on_time;
            else
                trigger =
                    record.note == -1 || (base.note_on_time > record.note_on_time && !base.legato);
            if (trigger) {
                configure(base.note);
                generator.SetStage(ADSR::kStageAttack);
                // Steps are counted from the note-on rather than from this evaluation: a note-on
                // at 1000 first evaluated at 1064 runs 64 steps now.
                record.time = base.note_on_time;
                record.level = 0.0;
                record.note = base.note;
                record.note_on_time = base.note_on_time;
                if (fromLoudest) {
                    const double loudest = loudestOnNote(base.note, generator.GetOutput());
                    generator.SetOutput(loudest);
                    record.level = loudest;
                }
            }
        }
    }

    if (generator.GetStage() == ADSR::kStageIdle) {
        // A note-on later in the slice has not started yet: the voice waits
        // for it instead of ending before it sounds.
        if (base.note != -1 && base.note_on_time > time)
            return 0.0f;
        // `finished` makes later evaluations return 0 at once and takes the voice out of the
        // loudest-level search.
        base.finished = true;
        return 0.0f;
    }
    const auto key = static_cast<std::uint8_t>(record.note);
    // A second evaluation at the same time returns the stored level without advancing the
    // generator.
    if (time == record.time)
        return static_cast<float>(attack_level.GetValue(key) * record.level);
    // Also guards the unsigned subtraction below, which would wrap to a huge step count.
    if (time < record.time)
        return 0.0f;
    // Bounds the work of one call. record.time still moves to `time` afterwards, so steps beyond
    // the bound are skipped, not made up later.
    const std::uint64_t steps = std::min(time - record.time, kMaxStepsPerEvaluation);
    for (std::uint64_t i = 0; i < steps && generator.GetStage() != ADSR::kStageIdle; i++)
        generator.Process();
    record.level = generator.GetOutput();
    record.time = time;
    if (generator.GetStage() == ADSR::kStageIdle) {
        base.finished = true;
        return 0.0f;
    }
    // Attack level scales the whole envelope, including sustain and release, not just the peak.
    return static_cast<float>(attack_level.GetValue(key) * record.level);
}

void ADSREnvelopeProcessor::RenderPartials(int voice, std::uint64_t time, std::uint64_t,
                                           PartialList* in, PartialList** out)
{
    // One level applies to the whole list for this slice, so the envelope moves in steps of one
    // slice.
    ScaleListAndPassOn(in, GetEnvelopeLevel(voice, time), out);
}

void ADSREnvelopeProcessor::Generate(TArray<float>& out, int sustainSamples, std::int8_t note,
                                     int& attackEnd, int& sustainStart, int& releaseStart,
                                     float pointsPerSecond)
{
    const auto key = static_cast<std::uint8_t>(note);
    ADSR generator;
    // pointsPerSecond takes the place of the sampling rate: at 100 points per second a 500 ms
    // attack is drawn in 50 steps.
    Configure(generator,
              EnvelopeSettings{TargetRatioForShape(attack_shape.GetValue(key)),
                               TargetRatioForShape(decay_shape.GetValue(key)),
                               TargetRatioForShape(release_shape.GetValue(key)),
                               attack_time.GetValue(key), decay_time.GetValue(key),
                               release_time.GetValue(key), sustain_level.GetValue(key)},
              DrawingRate(pointsPerSecond));
    DrawCurve(generator, attack_level.GetValue(key), out, sustainSamples, attackEnd, sustainStart,
              releaseStart);
}

void ADSREnvelopeProcessor::GenerateFromDefaults(TArray<float>& out, int sustainSamples,
                                                 std::int8_t, int& attackEnd, int& sustainStart,
                                                 int& releaseStart, float pointsPerSecond)
{
    ADSR generator;
    // Uses the plain Value() of each parameter instead of evaluating it for a key, which is why
    // the note is ignored; with a scale of 1 the peak is not lowered by attack level.
    Configure(generator,
              EnvelopeSettings{TargetRatioForShape(attack_shape.Value()),
                               TargetRatioForShape(decay_shape.Value()),
                               TargetRatioForShape(release_shape.Value()), attack_time.Value(),
                               decay_time.Value(), release_time.Value(), sustain_level.Value()},
              DrawingRate(pointsPerSecond));
    DrawCurve(generator, 1.0, out, sustainSamples, attackEnd, sustainStart, releaseStart);
}

void ADSREnvelopeProcessor::Reset()
{
    for (MIDIParameter* parameter :
         {&attack_time, &attack_shape, &decay_time, &decay_shape, &sustain_level, &release_time,
          &release_shape, &attack_level, &hold_time})
        parameter->RestoreDefaultValue();
    always_start_attack_from_zero.SetInt32(kDefaultAlwaysStartAttackFromZero);
    // Replaces whatever assignments attack level had; the other parameters only get their default
    // values back here.
    AssignVelocityToAttackLevel(attack_level);
}

bool ADSREnvelopeProcessor::Generate()
{
    // The extra narrow range makes attacks of 15 ms or less more frequent than the wide range
    // alone would.
    if (rndflt() < 0.4f)
        DrawParameter(attack_time, 1.0f, 15.0f);
    else
        DrawParameter(attack_time, 1.0f, 1000.0f);
    DrawParameter(attack_level, 0.9f, 1.0f);
    DrawParameter(decay_time, 1.0f, 1000.0f);
    DrawParameter(sustain_level, 0.7f, 1.0f);
    DrawParameter(release_time, 1.0f, 2000.0f);
    // Shapes are not drawn but go back to their defaults, so only times and levels vary.
    for (MIDIParameter* shape : {&attack_shape, &decay_shape, &release_shape})
        shape->SetDefaultValueAndCheckRange(shape->DefaultValue());
    return true;
}

void ADSREnvelopeProcessor::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // Option numbers 1 to 8, as GetMutateOptions hands them out.
    MIDIParameter* const byNumber[] = {&attack_time, &attack_shape,  &attack_level, &decay_time,
                                       &decay_shape, &sustain_level, &release_time, &release_shape};
    const int known = static_cast<int>(sizeof(byNumber) / sizeof(byNumber[0]));
    ForEachOptionTakingEffect(options, known, [&](std::int32_t number) {
        MIDIParameter* parameter = byNumber[number - 1];
        if (parameter == &attack_time || parameter == &decay_time || parameter == &release_time) {
            // The span is centred on the present value. With a minimum of 0 and amount 0.5, half
            // is 250, so 300 ms moves within 50 to 550 ms. A release of 2000 ms, which Generate
            // can draw, is pulled down to 1000.
            const float half = (kMutatedTimeHighest - parameter->Minimum()) * amount * 0.5f;
            const float value = parameter->Value();
            float mutated = GetRandomValueBetween(value - half, value + half, nullptr);
            mutated = mutated < kMutatedTimeLowest
                          ? kMutatedTimeLowest
                          : (mutated > kMutatedTimeHighest ? kMutatedTimeHighest : mutated);
            parameter->SetDefaultValueAndCheckRange(mutated);
        } else {
            MutateParameter(*parameter, amount);
        }
    });
}

void ADSREnvelopeProcessor::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    // The numbers are the link to the table in Mutate; changing one here without the other would
    // mutate the wrong parameter.
    AppendMutateOption(options, attack_time.Name(), 1, 1);
    AppendMutateOption(options, attack_shape.Name(), 2, 0);
    AppendMutateOption(options, attack_level.Name(), 3, 1);
    AppendMutateOption(options, decay_time.Name(), 4, 1);
    AppendMutateOption(options, decay_shape.Name(), 5, 0);
    AppendMutateOption(options, sustain_level.Name(), 6, 0);
    AppendMutateOption(options, release_time.Name(), 7, 1);
    AppendMutateOption(options, release_shape.Name(), 8, 0);
}

ADSREnvelopeProcessor::ADSRInstance* ADSREnvelopeProcessor::ADSRInstanceAt(int voice)
{
    // An index outside the array is clamped to a valid record, and an empty array gives null,
    // which is why the callers test the result.
    return ClampedInstance(adsr_instances, voice);
}

ADSREnvelopeProcessor::ADSRInstance const* ADSREnvelopeProcessor::ADSRInstanceAt(int voice) const
{
    return ClampedInstance(adsr_instances, voice);
}
