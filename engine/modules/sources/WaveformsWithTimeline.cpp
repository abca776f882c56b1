/*
 * Mixes eight harmonic series into one spectrum per keyframe and lets each voice morph along the
 * resulting timeline. Option sets and keyframes are paired by index, so whatever adds, removes or
 * reorders one list must do the same to the other. An edit changes the option sets, rebuilds the
 * keyframe spectra from them, then renews the interpolation data and finally the room in the
 * voices' sets. The audio thread only reads the timeline and writes into that room. Presets store
 * the option sets, not the spectra, which are built again after loading.
 */
#include "engine/modules/sources/WaveformsWithTimeline.h"

#include "engine/modules/ModuleSupport.h"
#include "engine/modules/sources/SourcePitch.h"
#include "engine/modules/sources/SourceVoice.h"
#include "engine/sound/Sound.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"
#include "framework/UtilityKit/PRandom.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

using Options = WaveformsWithTimeline::WaveformOptions;

// The twelve values' defaults in record order (levels, then octaves,
// fifths, even and odd damping): what a value that is not a number reads
// as.
constexpr float kValueDefaults[12] = {0.0f, 0.0f, 100.0f, 0.0f, 0.0f, 0.0f,
                                      0.0f, 0.0f, 1.0f,   1.0f, 1.0f, 1.0f};
constexpr int kValueCount = 12;
// Together with the twelve values this fixes the layout of an option record: Flatten writes and
// Unflatten reads exactly these counts.
constexpr int kSwitchCount = 3;
// Levels of the first seven series, which the clipping adjustment scales.
constexpr int kAdjustedLevels = 7;

// A damping far outside 0..3 would make the series sums underflow to 0 and
// the amplitudes infinite; mutation may carry a damping beyond its range,
// so spectra are built with it held to this band instead.
constexpr float kLowestBuiltDamping = -3.0f;
constexpr float kHighestBuiltDamping = 6.0f;

// The series beside Sine, with the constant each table is generated with
// (the saw's generator counts downwards, so its constant is negative).
struct Series {
    // Passed to the generator when the table is built; the level of the option set is applied
    // later, in the mix.
    float scale;
    int levelIndex; // among WaveformOptions::Level
};
// An entry's position is its table number, the one the switch in RenderCurrentWaveformIfChanged
// selects a generator by. Level 0, the sine, has no entry because it only adds to the first
// harmonic.
constexpr Series kSeries[] = {{1.0f, 1},  {-4.0f, 2}, {4.0f, 3}, {10.0f, 4},
                              {10.0f, 5}, {2.0f, 6},  {2.0f, 7}};

// Limits only what the generators see; the stored setting keeps its value. A damping of 7 is built
// as 6, one of -5 as -3, and NaN or infinity as 1.
float BuiltDamping(TData<float> const& damping)
{
    const float value = damping.Value();
    if (!std::isfinite(value))
        return 1.0f;
    return std::clamp(value, kLowestBuiltDamping, kHighestBuiltDamping);
}

using OptionValue = TData<float> Options::*;

// Mutation option n's value (n from 1); null for the on/off options 7, 10
// and 13.
constexpr OptionValue kMutatedValues[] = {
    &Options::sine, &Options::triangle,    &Options::saw,  &Options::square,
    &Options::even, &Options::even_damping, nullptr,       &Options::odd,
    &Options::odd_damping, nullptr,         &Options::octaves, &Options::octaves_damping,
    nullptr};
// These three numbers have to stay at the null entries of kMutatedValues (index 6, 9 and 12, one
// below the number), because Mutate handles them before it would dereference the entry.
constexpr std::int32_t kTimelineEvenFlipSign = 7;
constexpr std::int32_t kTimelineOddFlipSign = 10;
constexpr std::int32_t kTimelineWipeNegative = 13;

} // namespace

// --- Option sets ----------------------------------------------------------------------

WaveformsWithTimeline::WaveformOptions::WaveformOptions() = default;

TData<float>* WaveformsWithTimeline::WaveformOptions::Level(int index)
{
    return index >= 0 && index < kLevelCount ? Value(index) : nullptr;
}

TData<float> const* WaveformsWithTimeline::WaveformOptions::Level(int index) const
{
    return index >= 0 && index < kLevelCount ? Value(index) : nullptr;
}

TData<float>* WaveformsWithTimeline::WaveformOptions::Value(int index)
{
    // Casting const away is allowed because this overload runs on an object that is not const; the
    // table of members is thus kept in one place.
    return const_cast<TData<float>*>(static_cast<WaveformOptions const*>(this)->Value(index));
}

TData<float> const* WaveformsWithTimeline::WaveformOptions::Value(int index) const
{
    // The order is part of the preset format: Flatten writes the values by this index, and
    // kValueDefaults and the level indices in kSeries count the same way. Moving an entry would
    // make stored records load into the wrong settings.
    TData<float> const* values[kValueCount] = {
        &sine,    &triangle,        &saw,           &square,       &even,       &odd,
        &octaves, &fifths,          &octaves_damping, &fifths_damping, &even_damping, &odd_damping};
    return index >= 0 && index < kValueCount ? values[index] : nullptr;
}

// Copies the twelve values and the three switches but not the position, so a set keeps its place
// on the timeline. A null source or the set itself changes nothing.
void WaveformsWithTimeline::WaveformOptions::Setup(WaveformOptions const* other)
{
    if (other == nullptr || other == this)
        return;
    for (int i = 0; i < kValueCount; i++)
        Value(i)->SetFloat(other->Value(i)->Value());
    even_flip_sign.SetInt32(other->even_flip_sign.Value());
    odd_flip_sign.SetInt32(other->odd_flip_sign.Value());
    ignore_negative.SetInt32(other->ignore_negative.Value());
}

void WaveformsWithTimeline::WaveformOptions::SetupInterpolate(float x, WaveformOptions const* a,
                                                              WaveformOptions const* b)
{
    if (a == nullptr || b == nullptr)
        return;
    for (int i = 0; i < kValueCount; i++) {
        // Each value is read before it is written, so this set may itself be one of the two. From
        // 20 to 60 at x = 0.25 gives 30. The factor is not limited here: x = 1.5 gives 80.
        const float from = a->Value(i)->Value();
        Value(i)->SetFloat(from + (b->Value(i)->Value() - from) * x);
    }
    // A switch has no value in between, so all three come from the first set, even at x = 1.
    even_flip_sign.SetInt32(a->even_flip_sign.Value());
    odd_flip_sign.SetInt32(a->odd_flip_sign.Value());
    ignore_negative.SetInt32(a->ignore_negative.Value());
}

// Writes seventeen fields: version, position, twelve values and three switches. UnflattenPreset
// divides the remaining bytes by kRecordBytes, so a change of this layout has to change that
// constant and the version too.
void WaveformsWithTimeline::WaveformOptions::Flatten(PBuffer& buffer) const
{
    buffer += kRecordVersion;
    buffer += position;
    for (int i = 0; i < kValueCount; i++)
        buffer += Value(i)->Value();
    for (TData<int> const* item : {&even_flip_sign, &odd_flip_sign, &ignore_negative})
        buffer += static_cast<std::uint32_t>(item->Value() != 0 ? 1 : 0);
}

int WaveformsWithTimeline::WaveformOptions::Unflatten(PBuffer& buffer)
{
    PCheckedReader in(buffer);
    std::uint32_t version = 0;
    // The version is checked before the rest is read, since the fields of another version could
    // not be interpreted.
    if (!in.Get(version) || version != kRecordVersion)
        return in.Reject();
    float where = 0.0f;
    float values[kValueCount] = {};
    std::uint32_t switches[kSwitchCount] = {};
    in.Get(where);
    for (float& value : values)
        in.Get(value);
    for (std::uint32_t& item : switches)
        in.Get(item);
    // One check covers all the reads above. They went into locals, so a record that ends early
    // leaves this set as it was.
    if (in.Failed())
        return in.Reject();

    // A position of 1.7 is taken as 1 and one that is NaN as 0, which keeps keyframes within the
    // timeline.
    position = std::isfinite(where) ? std::clamp(where, 0.0f, 1.0f) : 0.0f;
    // Finite values are taken as they are, even outside the range of the control, because mutation
    // can produce such values and a saved preset should sound the same. A saw level that is NaN
    // reads as 100.
    for (int i = 0; i < kValueCount; i++)
        Value(i)->SetFloat(std::isfinite(values[i]) ? values[i] : kValueDefaults[i]);
    even_flip_sign.SetInt32(switches[0] != 0 ? 1 : 0);
    odd_flip_sign.SetInt32(switches[1] != 0 ? 1 : 0);
    ignore_negative.SetInt32(switches[2] != 0 ? 1 : 0);
    return 0;
}

// --- Construction ------------------------------------------------------------------------

WaveformsWithTimeline::WaveformsWithTimeline()
{
    kind = kKindSource;
    processor_class = kClassWaveformsWithTimeline;
    flags = 0x147;
    help_text = "Use standard waveforms as the source for harmonics.\nMix the waveforms and morph "
                "between them like a wavetable synthesizer.\nThis is like [b]Waveforms[/b] with a "
                "timeline but without the possibility of assigning\nMIDI CC's to waveforms.";
    timeline.interpolation_type = 0;
    // The timeline keeps a pointer to a member of this module, which therefore has to stay at its
    // address as long as the timeline uses it.
    timeline.position_parameter = &timeline_parameter;
    SetDefaultContent();
    // The time controller needs the roster, which is reached through the queue, so its
    // installation waits for AddedToQueue. The spectra need no queue and are built at once.
    automation_pending = 1;
    RebuildAll();
}

WaveformsWithTimeline::~WaveformsWithTimeline() = default;

// Sets up a morph from a pure sine at position 0 to a pure saw at position 1. It builds no
// spectra, so both callers run RebuildAll afterwards.
void WaveformsWithTimeline::SetDefaultContent()
{
    harmonic_count = kDefaultHarmonicCount;
    timeline.MakeEmpty();
    // Emptying the timeline may leave a first keyframe behind; that one is reused, so that exactly
    // one stands at position 0.
    Partials* first = timeline.breakpoints.FirstItem();
    if (first == nullptr)
        first = timeline.AddNewPartials(0.0f, true);
    first->keyframe_flag = true;
    first->keyframe_position = 0.0f;
    Partials* last = timeline.AddNewPartials(1.0f, true);

    waveform_options.MakeEmpty();
    auto* sine = new WaveformOptions;
    sine->sine.SetFloat(100.0f);
    // A new option set starts with the saw at 100, so the sine's set has to turn it off, while the
    // second set below needs only its position.
    sine->saw.SetFloat(0.0f);
    waveform_options.AddItem(sine);
    auto* saw = new WaveformOptions;
    saw->position = last->keyframe_position;
    waveform_options.AddItem(saw);
    active_keyframe = 0;
    octave_adjustment.SetInt32(0);
}

void WaveformsWithTimeline::Reset()
{
    SetDefaultContent();
    // Cleared because the automation is installed right here; left at 1, it would be installed
    // again when the module is next added to a queue.
    automation_pending = 0;
    InstallMorphAutomation();
    RebuildAll();
}

void WaveformsWithTimeline::AddedToQueue()
{
    // Runs the installation once after construction. UnflattenPreset clears the flag as well, so
    // that the controllers loaded with a preset are not replaced by the default morph.
    if (automation_pending == 0)
        return;
    automation_pending = 0;
    InstallMorphAutomation();
}

void WaveformsWithTimeline::InstallMorphAutomation()
{
    // Removing the old controllers first keeps repeated calls from stacking several time
    // controllers on the parameter.
    timeline_parameter.ResetMIDIControllers();
    // Without a roster (no queue, a queue in no sound) nothing follows.
    timeline_parameter.AddTimeController(kMorphSeconds, GetVirtualControllerRoster());
}

// --- Module-preset record --------------------------------------------------------------

void WaveformsWithTimeline::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
    buffer += static_cast<std::uint32_t>(harmonic_count);
    buffer += static_cast<std::int32_t>(octave_adjustment.Value());
    (void)timeline_parameter.Flatten(buffer);
    // Only complete pairs are written, so a surplus keyframe or option set does not get into the
    // preset.
    const int pairs = std::min(timeline.breakpoints.CountItems(), waveform_options.CountItems());
    buffer += static_cast<std::uint32_t>(pairs);
    for (int k = 0; k < pairs; k++) {
        WaveformOptions* options = waveform_options.ItemAt(k);
        // The keyframe holds the position that counts. It is copied into the option set just
        // before writing, since the record stores the position there.
        if (Partials const* keyframe = timeline.breakpoints.ItemAt(k))
            options->position = keyframe->keyframe_position;
        options->Flatten(buffer);
    }
    timeline.FlattenOptions(buffer);
}

// Reads in two passes. The first checks the whole record, with the option sets and timeline
// options going into temporaries; the second takes the parameter and then replaces the module's
// content. Returns 0 on success, and a refused record leaves the keyframes and option sets as they
// were.
int WaveformsWithTimeline::UnflattenPreset(PBuffer& buffer)
{
    const int start = buffer.Position();
    if (ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                               nullptr) != 0)
        return -1;

    // Everything is read aside and checked before the module changes.
    PCheckedReader in(buffer);
    std::uint32_t count = 0;
    std::int32_t octave = 0;
    in.Get(count);
    in.Get(octave);
    if (in.Failed() || count < 1 || count > static_cast<std::uint32_t>(kMaxHarmonicCount))
        return RefuseRecord(buffer, start);
    // Remembered because the parameter record is only checked now and is read for real once
    // everything after it has proved readable.
    const int parameterAt = buffer.Position();
    MIDIParameter const* parameter[] = {&timeline_parameter};
    if (CheckParameterRecords(buffer, parameter, 1) != 0)
        return RefuseRecord(buffer, start);

    // Every keyframe takes its option set's bytes, and the timeline's
    // options follow; the count is checked against both before anything is
    // made for it, and in 64 bits, so that no product can wrap.
    std::uint32_t keyframes = 0;
    if (!in.Get(keyframes) || keyframes < 1)
        return RefuseRecord(buffer, start);
    // The timeline's options are subtracted first because they follow the last option set. If
    // fewer bytes than that remain, the result is zero or below, and even a single keyframe is
    // refused.
    const std::int64_t room =
        (static_cast<std::int64_t>(buffer.Remaining()) - PartialBreakpointArray::kOptionsBytes) /
        WaveformOptions::kRecordBytes;
    if (static_cast<std::int64_t>(keyframes) > room ||
        static_cast<std::int64_t>(keyframes) * count > kMaxTimelinePartials)
        return RefuseRecord(buffer, start);
    // The unique pointers free the sets already read when a later one is refused.
    std::vector<std::unique_ptr<WaveformOptions>> read;
    read.reserve(keyframes);
    for (std::uint32_t k = 0; k < keyframes; k++) {
        read.push_back(std::make_unique<WaveformOptions>());
        if (read.back()->Unflatten(buffer) != 0)
            return RefuseRecord(buffer, start);
    }
    // A scratch timeline takes the options, so that the module's own timeline stays unchanged
    // until the record is accepted.
    PartialBreakpointArray options;
    if (options.UnflattenOptions(buffer) != 0)
        return RefuseRecord(buffer, start);
    const int end = buffer.Position();

    // The parameter's record was checked above: read for real, it is taken.
    buffer.SetPosition(parameterAt);
    if (timeline_parameter.Unflatten(buffer) != 0)
        return RefuseRecord(buffer, start);
    buffer.SetPosition(end);

    // Nothing from here on can refuse the record, so the module may now be changed step by step.
    harmonic_count = static_cast<std::int32_t>(count);
    // An octave outside the range becomes 0 and is not moved to the nearest limit: 7 gives 0, not
    // 4.
    octave_adjustment.SetInt32(octave >= kLowestOctave && octave <= kHighestOctave ? octave : 0);
    automation_pending = 0;
    timeline.interpolation_type = options.interpolation_type;
    timeline.max_partial_distance = options.max_partial_distance;

    timeline.MakeEmpty();
    waveform_options.MakeEmpty();
    float previous = 0.0f;
    for (std::uint32_t k = 0; k < keyframes; k++) {
        // As in SetDefaultContent, a keyframe left by MakeEmpty becomes the first one; adding
        // another would shift the pairing with the option sets by one.
        Partials* keyframe = timeline.breakpoints.FirstItem();
        if (k > 0 || keyframe == nullptr) {
            keyframe = new Partials;
            timeline.breakpoints.AddItem(keyframe); // the timeline's from now on
        }
        // The pairs stay in the order read: a position below the one
        // before it would leave the timeline unsorted, so it is raised.
        WaveformOptions* set = read[k].release();
        // Positions read as 0, 0.6, 0.4, 1 become 0, 0.6, 0.6, 1. Keyframe and option set receive
        // the same raised value.
        set->position = std::max(set->position, previous);
        previous = set->position;
        keyframe->keyframe_flag = true;
        keyframe->keyframe_position = set->position;
        waveform_options.AddItem(set);
    }
    // The selection survives loading where its index still exists; otherwise the first keyframe is
    // selected.
    if (active_keyframe < 0 || active_keyframe >= static_cast<std::int32_t>(keyframes))
        active_keyframe = 0;
    RebuildAll();
    return 0;
}

// --- Voices -----------------------------------------------------------------------------------

void WaveformsWithTimeline::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(waveforms_with_timeline_instances, count);
    waveforms_with_timeline_instance_count = count < 0 ? 0 : count;
    // Records just added have no set or output list yet, and Render skips a voice without them.
    PrepareVoices();
}

void WaveformsWithTimeline::InitializeInstance(int voice)
{
    // With -1 as the last note, the next note counts as new even if it is the one played before.
    // The set_up mark stays, so that note can still go on from the running phases.
    if (WaveformsWithTimelineInstance* record = WaveformsWithTimelineInstanceAt(voice))
        record->last_note = -1;
    PartialProcessor::InitializeInstance(voice);
}

// Gives every voice its set, its list and enough room for the largest interpolated keyframe, so
// that rendering need not allocate. It has to run after the timeline's interpolation data is
// renewed, because the size comes from there.
void WaveformsWithTimeline::PrepareVoices()
{
    const int records = std::max(timeline.GetBiggestInterpolatedSlotCount(), 0);
    // Rounded up to whole blocks of kLanes partials, which is the unit SourceVoice::Room counts
    // in; one partial past a full block takes another kBlockFloats floats.
    const int floats = (records + Partials::kLanes - 1) / Partials::kLanes * Partials::kBlockFloats;
    for (int i = 0; i < waveforms_with_timeline_instances.CountItems(); i++) {
        WaveformsWithTimelineInstance& record = waveforms_with_timeline_instances[i];
        SourceVoice::MakeVoiceParts(record);
        record.partials->simd.resize(floats);
        record.partials->partial_records.resize(records);
    }
    // Keyframes edited, generated, mutated or read from a module preset all
    // end here: the rooms behind the source follow the largest of them.
    const bool changed = fPreparedPartials != records;
    fPreparedPartials = records;
    if (changed)
        OutputCapacityChanged();
}

WaveformsWithTimeline::WaveformsWithTimelineInstance*
WaveformsWithTimeline::WaveformsWithTimelineInstanceAt(int voice)
{
    return ClampedInstance(waveforms_with_timeline_instances, voice);
}

WaveformsWithTimeline::WaveformsWithTimelineInstance const*
WaveformsWithTimeline::WaveformsWithTimelineInstanceAt(int voice) const
{
    return ClampedInstance(waveforms_with_timeline_instances, voice);
}

int WaveformsWithTimeline::CountVoicePartials(int voice) const
{
    WaveformsWithTimelineInstance const* record = WaveformsWithTimelineInstanceAt(voice);
    // Reports the harmonic setting and not the count in the voice's set, so a changed setting
    // shows at once for a voice that has started a note.
    return record != nullptr && record->last_note != -1 ? harmonic_count : 0;
}

int WaveformsWithTimeline::CountAllPartials() const
{
    return harmonic_count * SourceVoice::CountStartedVoices(waveforms_with_timeline_instances);
}

// --- Rendering (audio thread) ------------------------------------------------------------------

void WaveformsWithTimeline::RenderPartials(int voice, std::uint64_t time, std::uint64_t,
                                           PartialList*, PartialList** out)
{
    WaveformsWithTimelineInstance* record = WaveformsWithTimelineInstanceAt(voice);
    Sound* sound = GetSound();
    const float rate = SourcePitch::SamplingRate(sound);
    const float octave = SourcePitch::OctaveFactor(octave_adjustment.Value());
    // Both lambdas use the record without a test of their own, because SourceVoice::Render calls
    // them only after it has found the record, its set and its list. Note 60 held over several
    // calls runs start once and then carryOn; when the note turns to -1, carryOn releases it.
    auto start = [&](Partials& set, std::int8_t note) {
        // Held to the room PrepareVoices made, so that clearing the set for these slots stays
        // within its store. Phases run on only if the set was started before and has the same
        // number of slots; otherwise it is cleared and takes the timeline's phases. The morph is
        // read at time 0, the start frequency at the current time.
        const int slots =
            std::clamp(timeline.GetBiggestInterpolatedPartialCount(), 0, SourceVoice::Room(set));
        // The running phases go on into the new note.
        SourceVoice::StartOnTimeline(timeline, set, timeline.breakpoints.FirstItem(), slots,
                                     record->set_up != 0 && set.GetPartialCount() == slots, 0, note,
                                     SourcePitch::StartFrequency(sound, note, time) * octave, rate);
        record->set_up = 1;
    };
    auto carryOn = [&](Partials&, std::int8_t note) {
        SourceVoice::CarryOnReleasing(*record, note, sound, time, octave, rate, [&](Partials& set) {
            timeline.InterpolateIntoNext(time, set, note);
        });
    };
    SourceVoice::Render(*this, record, voice, out, start, carryOn);
}

void WaveformsWithTimeline::PitchWheel(int voice, std::uint64_t time, float value)
{
    // A voice without a set needs no test here: BendByWheel ignores a null set.
    if (WaveformsWithTimelineInstance* record = WaveformsWithTimelineInstanceAt(voice))
        SourceVoice::BendByWheel(*this, voice, record->partials.get(), octave_adjustment.Value(),
                                 time, value);
}

// --- Spectra ------------------------------------------------------------------------------------

void WaveformsWithTimeline::RenderCurrentWaveformIfChanged(Partials* set,
                                                           WaveformOptions const* options,
                                                           bool zero_phases)
{
    if (set == nullptr || options == nullptr)
        return;
    const int n = std::clamp(harmonic_count, 1, kMaxHarmonicCount);
    // n is bounded, so n + 8 cannot wrap.
    const int size = std::max((n + 8) / 8 * 8, kMinimumTableSize);
    float levels[WaveformOptions::kLevelCount];
    for (int i = 0; i < WaveformOptions::kLevelCount; i++) {
        const float level = options->Level(i)->Value();
        // Levels are percentages, so 50 becomes 0.5. One that is not finite counts as 0 and takes
        // its series out of the mix.
        levels[i] = std::isfinite(level) ? level / 100.0f : 0.0f;
    }

    // Only the tables that take part are built; the result is that of
    // building all seven.
    for (int table = 0; table < kTableCount; table++) {
        // A skipped table keeps the entries of an earlier call. The mixing loop makes the same
        // test, so those are never read; the two tests have to stay alike.
        if (levels[kSeries[table].levelIndex] == 0.0f)
            continue;
        TArray<float>& entries = fTables[table];
        const float scale = kSeries[table].scale;
        switch (table) {
        case kTriangle:
            Partials::GenerateTriangle(entries, size, scale);
            break;
        case kSaw:
            Partials::GenerateSawUp(entries, size, scale);
            break;
        case kSquare:
            Partials::GenerateSquare(entries, size, scale);
            break;
        case kEven:
            Partials::GenerateEvenHarmonics(entries, size, BuiltDamping(options->even_damping),
                                            options->even_flip_sign.Value() != 0, scale);
            break;
        case kOdd:
            Partials::GenerateOddHarmonics(entries, size, BuiltDamping(options->odd_damping),
                                           options->odd_flip_sign.Value() != 0, scale);
            break;
        case kOctaves:
            Partials::GenerateOctavesHarmonics(entries, size,
                                               BuiltDamping(options->octaves_damping), scale);
            break;
        default:
            Partials::GenerateFifthsHarmonics(entries, size, BuiltDamping(options->fifths_damping),
                                              scale);
            break;
        }
    }

    // Whole blocks of eight harmonics are mixed; the tables (size >= that)
    // and the mix array (n + 8 entries) reach past the count.
    const int mixed = (n + 7) / 8 * 8;
    fMix.resize(n + 8);
    fMix.SetCount(n + 8);
    float* mix = fMix.Data();
    // Cleared because the array is reused between calls and the loop below adds to it.
    std::fill(mix, mix + n + 8, 0.0f);
    // The sine is the first harmonic alone. With the sine at 50 and the saw at 100, this entry
    // becomes 0.5 plus the saw table's first value.
    mix[0] = levels[0];
    for (int table = 0; table < kTableCount; table++) {
        const float level = levels[kSeries[table].levelIndex];
        if (level == 0.0f)
            continue;
        float const* entries = fTables[table].Data();
        for (int i = 0; i < mixed; i++)
            mix[i] += level * entries[i];
    }
    // A huge level may overflow: such a harmonic is silenced rather than
    // handed to the oscillators.
    for (int i = 0; i < n; i++) {
        if (!std::isfinite(mix[i]))
            mix[i] = 0.0f;
    }

    set->SetHarmonics(mix, n, !zero_phases);
    // Applied to the finished mix, so only the sum counts: 0.5 from one series and -0.3 from
    // another leave 0.2, which stays.
    if (options->ignore_negative.Value() != 0)
        set->ZeroNegativeAmplitudes();
    set->SetOnePerSumOfAmplitudes(1.0f);
}

void WaveformsWithTimeline::AdjustParametersToAvoidClipping(WaveformOptions* options)
{
    if (options == nullptr)
        return;
    // The spectrum is built in a temporary set because OneCyclePeak uses it up; the keyframe
    // itself is not touched. The measurement allocates, so this does not belong on the audio
    // thread.
    Partials cycle;
    RenderCurrentWaveformIfChanged(&cycle, options, true);
    const float peak = SourceVoice::OneCyclePeak(cycle);
    // The negated comparison also catches NaN. A silent spectrum has peak 0 and keeps its levels.
    if (!(peak > 0.0f) || !std::isfinite(peak))
        return;
    // All quotients are computed before one is stored, so the levels change together or not at
    // all. With a peak of 2, levels of 80 and 60 become 40 and 30.
    float scaled[kAdjustedLevels];
    for (int i = 0; i < kAdjustedLevels; i++) {
        scaled[i] = options->Level(i)->Value() / peak;
        if (!std::isfinite(scaled[i]))
            return; // a peak too small to divide by: the levels stay
    }
    for (int i = 0; i < kAdjustedLevels; i++)
        options->Level(i)->SetFloat(scaled[i]);
}

void WaveformsWithTimeline::RebuildAll()
{
    const int pairs = std::min(timeline.breakpoints.CountItems(), waveform_options.CountItems());
    for (int k = 0; k < pairs; k++)
        RenderCurrentWaveformIfChanged(timeline.breakpoints.ItemAt(k), waveform_options.ItemAt(k),
                                       true);
    // Called once after all keyframes are built, since the interpolation data depends on all of
    // them.
    Recompute();
}

// Renews what is derived from the keyframes without rebuilding their spectra. The largest
// amplitude starts from 0 each time, so it can also fall.
void WaveformsWithTimeline::Recompute()
{
    largest_amplitude = 0.0f;
    for (int k = 0; k < timeline.breakpoints.CountItems(); k++) {
        if (Partials const* keyframe = timeline.breakpoints.ItemAt(k))
            largest_amplitude = std::max(largest_amplitude, keyframe->GetBiggestAmplitude());
    }
    // Has to come before PrepareVoices, which asks the timeline for its largest interpolated slot
    // count.
    timeline.RenderInterpolationData(-1);
    PrepareVoices();
}

void WaveformsWithTimeline::PartialsChanged(bool all)
{
    if (all) {
        RebuildAll();
        return;
    }
    // Without `all`, only the selected keyframe is rebuilt from its options. If either half of the
    // pair is missing, the rebuild does nothing, and the derived data is still renewed.
    if (active_keyframe >= 0 && active_keyframe < waveform_options.CountItems())
        RenderCurrentWaveformIfChanged(GetActivePartials(), GetActiveWaveformOptions(), true);
    Recompute();
}

Partials* WaveformsWithTimeline::GetActivePartials()
{
    if (active_keyframe < 0 || active_keyframe >= timeline.breakpoints.CountItems())
        return nullptr;
    return timeline.breakpoints.ItemAt(active_keyframe);
}

WaveformsWithTimeline::WaveformOptions* WaveformsWithTimeline::GetActiveWaveformOptions()
{
    // Checks both lists, so an option set is returned only if a keyframe exists at the same index.
    if (active_keyframe < 0 || active_keyframe >= timeline.breakpoints.CountItems() ||
        active_keyframe >= waveform_options.CountItems())
        return nullptr;
    return waveform_options.ItemAt(active_keyframe);
}

// --- Generation and mutation --------------------------------------------------------------------

bool WaveformsWithTimeline::Generate()
{
    auto overRange = [](TData<float>& value) {
        value.SetFloat(GetRandomValueBetween(value.Minimum(), value.Maximum(), nullptr));
    };
    // Yes from 0.5 on, unlike CoinFlip.
    auto coin = [](TData<int>& item) { item.SetInt32(rndflt() >= 0.5f ? 1 : 0); };
    for (int k = 0; k < waveform_options.CountItems(); k++) {
        WaveformOptions* set = waveform_options.ItemAt(k);
        if (set == nullptr)
            continue;
        overRange(set->sine);
        overRange(set->triangle);
        overRange(set->saw);
        overRange(set->square);
        overRange(set->even);
        overRange(set->even_damping);
        coin(set->even_flip_sign);
        overRange(set->odd);
        overRange(set->odd_damping);
        coin(set->odd_flip_sign);
        overRange(set->octaves);
        overRange(set->octaves_damping);
        overRange(set->fifths);
        overRange(set->fifths_damping);
        coin(set->ignore_negative);
        // Runs once all values of the set are drawn, because the peak depends on the dampings and
        // switches as well as the levels.
        AdjustParametersToAvoidClipping(set);
    }
    RebuildAll();
    return true;
}

void WaveformsWithTimeline::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // Written negated so that NaN is refused along with negative amounts; amounts above 1 are
    // treated as 1.
    if (!(amount >= 0.0f))
        return;
    amount = std::min(amount, 1.0f);
    // The length of the table, 13, is also the highest option number, because numbers count from
    // 1.
    const int known = static_cast<int>(sizeof(kMutatedValues) / sizeof(kMutatedValues[0]));
    ForEachOptionTakingEffect(options, known, [&](std::int32_t number) {
        for (int k = 0; k < waveform_options.CountItems(); k++) {
            WaveformOptions* set = waveform_options.ItemAt(k);
            if (set == nullptr)
                continue;
            switch (number) {
            case kTimelineEvenFlipSign:
                set->even_flip_sign.SetInt32(MutateSwitch(set->even_flip_sign.Value(), amount));
                break;
            case kTimelineOddFlipSign:
                set->odd_flip_sign.SetInt32(MutateSwitch(set->odd_flip_sign.Value(), amount));
                break;
            case kTimelineWipeNegative:
                set->ignore_negative.SetInt32(MutateSwitch(set->ignore_negative.Value(), amount));
                break;
            default: {
                // Not clamped: the adjustment below brings the levels back.
                TData<float>& value = set->*kMutatedValues[number - 1];
                // The width follows the control's range: for a damping from 0 to 3 and an amount
                // of 0.5, half is 0.75, so a damping of 2.8 may land between 2.05 and 3.55.
                // BuiltDamping limits such values when the spectrum is built.
                const float half = 0.5f * amount * (value.Maximum() - value.Minimum());
                value.SetFloat(
                    GetRandomValueBetween(value.Value() - half, value.Value() + half, nullptr));
                break;
            }
            }
        }
    });
    // Waits until every option has been applied, so each set is measured once, in its final state.
    for (int k = 0; k < waveform_options.CountItems(); k++)
        AdjustParametersToAvoidClipping(waveform_options.ItemAt(k));
    RebuildAll();
}

// The numbers are what Mutate receives back: number n stands for entry n - 1 of kMutatedValues, or
// for one of the three switches. A new option needs its place in that table as well.
void WaveformsWithTimeline::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendMutateOption(options, "Sine Level", 1, 1);
    AppendMutateOption(options, "Triangle Level", 2, 1);
    AppendMutateOption(options, "Saw Level", 3, 1);
    AppendMutateOption(options, "Square Level", 4, 1);
    AppendMutateOption(options, "Even Harmonics Level", 5, 1);
    AppendMutateOption(options, "Even Damping", 6, 1);
    AppendMutateOption(options, "Even Flip Sign", kTimelineEvenFlipSign, 0);
    AppendMutateOption(options, "Odd Harmonics Level", 8, 1);
    AppendMutateOption(options, "Odd Damping", 9, 1);
    AppendMutateOption(options, "Odd Flip Sign", kTimelineOddFlipSign, 0);
    AppendMutateOption(options, "Octaves", 11, 1);
    AppendMutateOption(options, "Octave Damping", 12, 1);
    AppendMutateOption(options, "Wipe Negative Amplitudes", kTimelineWipeNegative, 0);
}
