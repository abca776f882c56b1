/*
 * Shapes a voice's partials with a sampled amplitude envelope and ends the voice through an
 * exponential release. For each span RenderPartials asks GetEnvelopeLevel for one level,
 * multiplies it by Attack Level and scales the partial list with the product. GetEnvelopeLevel is
 * a state machine over two records per voice: the base record delivers note events and receives
 * `finished`, the module's own record keeps playing, holding and releasing state. Note events are
 * consumed first, then the envelope is read, then the release generator is stepped, so one call
 * can pass through several states. The preset code reads a whole record before it changes a
 * setting.
 */
#include "engine/modules/envelopes/InstrumentEnvelope.h"

#include "engine/modules/ModuleSupport.h"
#include "engine/modules/sources/SourcePitch.h"
#include "engine/partials/Partials.h"
#include "framework/ApplicationKit/DataItem.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace
{

// The NaN test must come first: std::clamp compares, and since every comparison with NaN is false
// it would hand NaN back, which would then spread into the envelope rate and position.
float HeldSampleLength(float ms)
{
    if (std::isnan(ms))
        return InstrumentEnvelope::kDefaultSampleLengthMs;
    return std::clamp(ms, InstrumentEnvelope::kMinimumSampleLengthMs,
                      InstrumentEnvelope::kMaximumSampleLengthMs);
}

// truncate(sustain point / sample length); a point that is not set
// (negative) holds at the start, as the truncation of -1 / length does.
std::int32_t SustainIndex(float pointMs, float sampleLengthMs)
{
    // Written as a negated comparison so that NaN also takes this branch; `pointMs <= 0` would let
    // it through to the integer cast.
    if (!(pointMs > 0.0f))
        return 0;
    // A point at 250 ms with 10 ms samples gives index 25. The limit is tested before the cast
    // because converting a double beyond the int32 range is undefined.
    const double index = static_cast<double>(pointMs) / sampleLengthMs;
    return index >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(index);
}

// Used when a preset is loaded. GetEnvelopeLevel itself treats a value outside the three like "No
// Sustain": it never holds and releases at the note-off.
bool IsSustainMode(std::int32_t mode)
{
    return mode == InstrumentEnvelope::kNoSustain ||
           mode == InstrumentEnvelope::kSustainContinueWithEnvelope ||
           mode == InstrumentEnvelope::kSustainContinueWithRelease;
}

// Replaces NaN and both infinities. Finite negative values pass, as SustainIndex treats them like
// an unset point.
float MarkerOrNone(float ms)
{
    return std::isfinite(ms) ? ms : InstrumentEnvelope::kNoMarker;
}

} // namespace

InstrumentEnvelope::InstrumentEnvelope()
{
    kind = kKindModifier;
    processor_class = kClassInstrumentEnvelope;
    flags = 0x4F;
    help_text = "Use an envelope sampled from real physical instruments.";
    // Runs this class's Reset even if a derived class overrides it, since virtual calls in a
    // constructor do not reach further down. It supplies the velocity assignment, which the member
    // initialisers do not set.
    Reset();
}

InstrumentEnvelope::~InstrumentEnvelope() = default;

float InstrumentEnvelope::UsableSampleLength() const
{
    return HeldSampleLength(sample_length.Value());
}

// --- Voices --------------------------------------------------------------------

void InstrumentEnvelope::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    // Kept in step with the base array, because a voice uses the same index in both;
    // GetEnvelopeLevel limits itself to the shorter one.
    ResizeInstanceArray(instrument_envelope_instances, count);
    instrument_envelope_instance_count = count < 0 ? 0 : count;
}

void InstrumentEnvelope::InitializeInstance(int voice)
{
    // The index is clamped, so a voice number out of range resets the nearest record; only an
    // empty array skips this.
    if (InstrumentEnvelopeInstance* record = InstrumentEnvelopeInstanceAt(voice)) {
        record->active = 0;
        record->releasing = 0;
        record->holding = 0;
        record->sustain_passed = 0;
        record->release_pending = 1;
        record->sustain_index = 0;
        record->release_time = 0;
        record->release_level = 0.0;
    }
    PartialProcessor::InitializeInstance(voice);
}

// --- Level -----------------------------------------------------------------------

void InstrumentEnvelope::EndVoice(ProcessorInstance& base, InstrumentEnvelopeInstance& record)
{
    // With `active` cleared, later evaluations return 0 until a new note-on is taken.
    record.active = 0;
    record.releasing = 0;
    // Clearing the note-off keeps the next evaluation from handling it again. A note-on still
    // waiting in `base.note` is left in place and can start the voice anew.
    base.note_off_note = -1;
    base.finished = true;
}

void InstrumentEnvelope::StartRelease(ProcessorInstance& base, InstrumentEnvelopeInstance& record,
                                      std::uint64_t time)
{
    // A note-off for a voice that never started has nothing to release:
    // waiting for a release that never comes would keep the voice forever.
    if (record.active == 0) {
        EndVoice(base, record);
        return;
    }
    ADSR& generator = record.generator;
    bool configured = false;
    // Set up once per note. The note-off stays in the base record while the release runs, so this
    // method is entered again at each span, and repeating the setup would restart the release
    // every time.
    if (record.release_pending != 0) {
        const std::int8_t note =
            base.note != -1 ? base.note : (base.note_off_note != -1 ? base.note_off_note : 0);
        const auto key = static_cast<std::uint8_t>(note);
        const double rate = SourcePitch::SamplingRate(GetSound());
        // Ratios first, then rates, then the level: each setter recomputes
        // its segment from what is already stored.
        generator.setTargetRatioA(kAttackTargetRatio);
        generator.setTargetRatioD(kDecayTargetRatio);
        generator.setTargetRatioR(
            ADSREnvelopeProcessor::TargetRatioForShape(release_shape.GetValue(key)));
        generator.setAttackRate(kAttackDecayMs * rate * 0.001);
        generator.setDecayRate(kAttackDecayMs * rate * 0.001);
        // The generator counts in samples: a release of 100 ms at 48000 Hz becomes 4800.
        generator.setReleaseRate(release_time.GetValue(key) * rate * 0.001);
        generator.setSustainLevel(record.level);
        record.release_time = time;
        record.release_level = record.level;
        // Puts the generator at the level the envelope has reached, so the release continues from
        // there without a jump.
        generator.SetOutput(record.level);
        record.release_pending = 0;
        configured = true;
    }
    const std::int32_t stage = generator.GetStage();
    // A fresh setup enters the release from whatever stage the previous note left, idle included.
    // Without one, an idle generator has run out and must stay idle so that GetEnvelopeLevel can
    // end the voice.
    if (configured || stage == ADSR::kStageAttack || stage == ADSR::kStageDecay ||
        stage == ADSR::kStageSustain) {
        generator.SetStage(ADSR::kStageRelease);
        generator.updateReleaseCoefs();
    }
    record.releasing = 1;
    base.note = -1;
}

float InstrumentEnvelope::GetEnvelopeLevel(int voice, std::uint64_t time)
{
    const int count = std::min(instances.CountItems(), instrument_envelope_instances.CountItems());
    if (count <= 0)
        return 0.0f;
    voice = std::clamp(voice, 0, count - 1);
    ProcessorInstance& base = instances[voice];
    InstrumentEnvelopeInstance& record = instrument_envelope_instances[voice];

    // Events stamped later than `time` are not taken yet; they wait in the base record for a later
    // span.
    bool noteOn = base.note != -1 && base.note_on_time <= time;
    bool noteOff = base.note_off_note != -1 && base.note_off_time <= time;
    // An earlier note-off belongs to a note before this one. A note-off at
    // or after the note-on is taken after it, also when both lie in the same
    // span: dropping the note-on would leave nothing to release.
    if (noteOn && noteOff && base.note_off_time < base.note_on_time)
        noteOff = false;

    if (noteOn) {
        const float sampleLength = UsableSampleLength();
        record.active = 1;
        record.releasing = 0;
        record.holding = 0;
        record.sustain_passed = 0;
        record.sustain_index = SustainIndex(sustain_point, sampleLength);
        record.hold_start_time = 0;
        record.start_time = base.note_on_time;
        record.release_pending = 1;
        record.level = 0.0f;
        // One field for all voices of the module, whereas `sustain_index` is fixed per note. A
        // sample length of 10 ms gives 100 envelope samples per second.
        envelope_rate = 1000.0f / sampleLength;
        // Copied before `base.note` is cleared, because RenderPartials needs the note for Attack
        // Level during the whole voice.
        record.note = base.note;
        base.note = -1; // taken
        // Erases a note-off older than this note. At the next span `noteOn` is false, so the order
        // test above would no longer filter it and it would release the new note.
        if (base.note_off_time < base.note_on_time)
            base.note_off_note = -1;
    }

    if (noteOff) {
        if (record.active == 0) {
            EndVoice(base, record);
        } else if (sustain_mode.Value() == kSustainContinueWithEnvelope) {
            // The first note-off ends the hold (or skips one still to come);
            // the envelope resumes where it held.
            if (record.sustain_passed == 0) {
                // Moves the start by the time spent holding. With a start at 0, a hold from 48000
                // and a note-off taken at 96000, the start becomes 48000 and the elapsed time is
                // again 48000, where the hold began.
                if (record.holding != 0 && record.hold_start_time != 0)
                    record.start_time += time - record.hold_start_time;
                record.holding = 0;
                // Also set when the key is released before the sustain point, so the hold never
                // begins. The note-off stays in the base record in this mode, and this flag makes
                // its later sightings do nothing.
                record.sustain_passed = 1;
                base.note = -1;
            }
        } else {
            StartRelease(base, record, time);
        }
    }

    if (record.active == 0)
        return 0.0f;

    if (record.releasing == 0) {
        if (record.holding != 0)
            return record.level;
        const int samples = envelope.CountItems();
        // The difference is unsigned, so a time before the start would wrap to a huge position and
        // end the envelope at once.
        const std::uint64_t elapsed = time >= record.start_time ? time - record.start_time : 0;
        const float rate = SourcePitch::SamplingRate(GetSound());
        // Converts samples to seconds, then to envelope samples: 720 elapsed at 48000 Hz is 0.015
        // s, and at 100 per second position 1.5, halfway between levels 1 and 2.
        const float position = static_cast<float>(elapsed) * (1.0f / rate) * envelope_rate;
        // Far past any envelope the index stays a large number instead of
        // overflowing.
        const std::int64_t index =
            position < 9.0e18f ? static_cast<std::int64_t>(position) : INT64_MAX;
        // The hold is tested before the end of the envelope, but a sustain index beyond the last
        // sample is never reached: the end comes first and starts the release.
        const std::int32_t mode = sustain_mode.Value();
        if (record.sustain_passed == 0 &&
            (mode == kSustainContinueWithEnvelope || mode == kSustainContinueWithRelease) &&
            index >= record.sustain_index) {
            // The hold keeps the level last played.
            record.holding = 1;
            record.hold_start_time = time;
            return record.level;
        }
        if (index >= samples) {
            // Control then falls through to the release part below, which returns the starting
            // level in this same call. An empty envelope arrives here at its first evaluation
            // unless a hold applies.
            StartRelease(base, record, time);
            if (record.active == 0)
                return 0.0f;
        } else {
            float const* levels = envelope.Data();
            // The last sample has no successor to interpolate towards, so its level stays flat for
            // one sample length. With 4 levels, position 3.7 gives levels[3].
            float level = levels[samples - 1];
            if (index < samples - 1) {
                const float fraction = position - static_cast<float>(index);
                level = levels[index] + (levels[index + 1] - levels[index]) * fraction;
            }
            // Remembered because a hold repeats this level and a release starts from it.
            record.level = level;
            return level;
        }
    }

    ADSR& generator = record.generator;
    if (generator.GetStage() == ADSR::kStageIdle) {
        EndVoice(base, record);
        return 0.0f;
    }
    // No time has passed since the last evaluation, so the generator is not stepped. This covers
    // the call that starts the release as well as a repeated call for the same time.
    if (time == record.release_time)
        return static_cast<float>(record.release_level);
    if (time < record.release_time)
        return 0.0f;
    // One step per sample since the last evaluation; the release reaches 0
    // within its bounded length, where the loop stops.
    for (std::uint64_t step = record.release_time;
         step < time && generator.GetStage() != ADSR::kStageIdle; step++)
        generator.Process();
    record.release_level = generator.GetOutput();
    // The next evaluation steps on from here: after one at 480, one at 736 runs 256 steps, so the
    // curve does not depend on how time is cut into spans.
    record.release_time = time;
    if (generator.GetStage() == ADSR::kStageIdle) {
        EndVoice(base, record);
        return 0.0f;
    }
    record.level = static_cast<float>(record.release_level);
    return record.level;
}

void InstrumentEnvelope::RenderPartials(int voice, std::uint64_t time, std::uint64_t,
                                        PartialList* in, PartialList** out)
{
    // Must run before the record's note is read, since this call takes a waiting note-on and
    // stores its note there.
    float gain = GetEnvelopeLevel(voice, time);
    if (InstrumentEnvelopeInstance const* record = InstrumentEnvelopeInstanceAt(voice))
        gain *= attack_level.GetValue(static_cast<std::uint8_t>(record->note));
    ScaleListAndPassOn(in, gain, out);
}

// --- Settings ------------------------------------------------------------------

void InstrumentEnvelope::Reset()
{
    release_time.RestoreDefaultValue();
    release_shape.RestoreDefaultValue();
    attack_level.RestoreDefaultValue();
    sustain_mode.SetInt32(kNoSustain);
    // With no levels and no sustain, a note goes into its release at the first evaluation.
    envelope.SetCount(0);
    // The ADSR envelope's velocity assignment.
    ADSREnvelopeProcessor::AssignVelocityToAttackLevel(attack_level);
}

void InstrumentEnvelope::FlattenPreset(PBuffer& buffer) const
{
    // The order of the writes below is the format: UnflattenPreset reads the fields in the same
    // sequence, so a change here needs one there and a new version.
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
    buffer += kPresetParameterCount;
    MIDIParameter const* stored[] = {&release_time, &release_shape, &attack_level};
    for (MIDIParameter const* parameter : stored)
        (void)parameter->Flatten(buffer);
    buffer += DataItem(static_cast<int>(sustain_mode.Value()));
    buffer += sustain_point;
    buffer += second_marker;
    buffer += DataItem(static_cast<float>(sample_length.Value()));
    buffer += static_cast<std::uint32_t>(envelope.CountItems());
    for (float level : envelope)
        buffer += level;
}

int InstrumentEnvelope::UnflattenPreset(PBuffer& buffer)
{
    const int start = buffer.Position();
    std::uint32_t version = 0;
    if (ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                               &version) != 0)
        return -1;
    std::uint32_t storedCount = 0;
    if (buffer.Remaining() < static_cast<int>(sizeof storedCount))
        return RefuseRecord(buffer, start);
    buffer -= storedCount; // the three parameters are always stored

    // The whole record is read before anything changes: a record damaged
    // anywhere leaves the module as it was.
    const int parameterStart = buffer.Position();
    MIDIParameter const* stored[] = {&release_time, &release_shape, &attack_level};
    // A trial pass that also moves the buffer past the three records, to where the remaining
    // fields are read.
    if (CheckParameterRecords(buffer, stored, 3) != 0)
        return RefuseRecord(buffer, start);

    // Version 1 records hold no mode or markers, so the module's present values are the starting
    // point and survive such a load.
    std::int32_t mode = sustain_mode.Value();
    float point = sustain_point;
    float marker = second_marker;
    if (version >= 2) {
        DataItem item;
        if (item.Unflatten(buffer) != 0 || item.BaseType() != DataItem::kDataInt32)
            return RefuseRecord(buffer, start);
        mode = item.GetInt32();
        PCheckedReader in(buffer);
        in.Get(point);
        in.Get(marker);
        if (in.Failed())
            return RefuseRecord(buffer, start);
    }
    DataItem lengthItem;
    if (lengthItem.Unflatten(buffer) != 0 || lengthItem.BaseType() != DataItem::kDataFloat)
        return RefuseRecord(buffer, start);
    std::uint32_t sampleCount = 0;
    PCheckedReader in(buffer);
    // Each level takes four bytes: a count the record cannot hold is
    // refused before anything is allocated for it.
    if (!in.Get(sampleCount) ||
        sampleCount > static_cast<std::uint32_t>(buffer.Remaining()) / sizeof(float))
        return RefuseRecord(buffer, start);
    // The count has been checked against the bytes left, for instance at most 10 levels for 40
    // bytes, so the plain reads in the loop cannot run past the end.
    TArray<float> levels(static_cast<int>(sampleCount), 1024);
    for (std::uint32_t i = 0; i < sampleCount; i++) {
        float level = 0.0f;
        buffer -= level;
        // A single NaN or infinite level would spread through the interpolation into its
        // neighbours' spans and into the release level.
        levels.AddItem(std::isfinite(level) ? level : 0.0f);
    }
    // The parameters are read for real only now, from further back, so the end is noted to leave
    // the buffer behind the whole record afterwards.
    const int end = buffer.Position();

    buffer.SetPosition(parameterStart);
    MIDIParameter* readInto[] = {&release_time, &release_shape, &attack_level};
    if (UnflattenParameters(buffer, readInto, 3) != 0)
        return RefuseRecord(buffer, start); // the trial read them: not reached
    buffer.SetPosition(end);
    sustain_mode.SetInt32(IsSustainMode(mode) ? mode : kNoSustain);
    sustain_point = MarkerOrNone(point);
    second_marker = MarkerOrNone(marker);
    sample_length.SetFloat(HeldSampleLength(lengthItem.GetFloat()));
    envelope = std::move(levels);
    return 0;
}

// --- Mutation ------------------------------------------------------------------

void InstrumentEnvelope::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // Options 1 to 3: Release Time, Release Shape, Attack Level.
    MutateParametersByOptionNumber(*this, options, amount);
}

void InstrumentEnvelope::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}

InstrumentEnvelope::InstrumentEnvelopeInstance*
InstrumentEnvelope::InstrumentEnvelopeInstanceAt(int voice)
{
    return ClampedInstance(instrument_envelope_instances, voice);
}

InstrumentEnvelope::InstrumentEnvelopeInstance const*
InstrumentEnvelope::InstrumentEnvelopeInstanceAt(int voice) const
{
    return ClampedInstance(instrument_envelope_instances, voice);
}
