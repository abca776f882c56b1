/*
 * Plays a morph between partial sets, or a single preview set, in the voices of a sound, and
 * saves, loads, resets and mutates those sets. Edits change the keyframes; Recompute then renders
 * the morph data that the voices read and makes room for it in their sets, off the audio thread.
 * RenderPartials supplies one callback for a note start and one for a running note, and
 * SourceVoice does the rest. The timeline holds a plain pointer to the member `partials` beside
 * keyframes it owns, so code that clears or refills the timeline must treat that one entry apart.
 */
#include "engine/modules/sources/SourcePartials.h"

#include "engine/modules/ModuleSupport.h"
#include "engine/modules/sources/SourcePitch.h"
#include "engine/modules/sources/SourceVoice.h"
#include "engine/sound/Sound.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <algorithm>
#include <cmath>

namespace
{

// Everything of a keyframe that its 'Part' record holds, so that the copy
// writes the same record.
void CopyKeyframe(Partials const& from, Partials& to)
{
    // The limit of 0 leaves out no partial for its frequency; a voice start passes half the
    // sampling rate here instead.
    from.CopyTo(to, 0, 0.0f, false);
    from.CopyNoiseTo(to);
    to.custom_frequency = from.custom_frequency;
    to.keyframe_position = from.keyframe_position;
}

} // namespace

SourcePartials::SourcePartials()
{
    kind = kKindSource;
    processor_class = kClassSourcePartials;
    help_text = "This is a full-fledged partial editor.\nYou rarely need to edit partials as you "
                "can use the simpler [b]Waveforms[/b]\nas a signal source.\nOn the other hand you "
                "can import a wavetable (whole or single frame)\nor import partials from CSV "
                "files, or just use standard waveforms.\nYou can drop a wavetable file directly on "
                "the editor or on the workspace!";
    // A new module holds no partials until Reset, a module preset or an
    // editor fills it.
    partials.Reset();
    partials.keyframe_flag = true;
    partials.keyframe_position = 0.0f;
    // The timeline gets the address of a member, so this entry must never be deleted and
    // `partials` must keep its place in memory.
    timeline.breakpoints.AddItem(&partials);
    timeline.position_parameter = &timeline_parameter;
    // -1 renders every pair of keyframes. There are no voice records yet, so nothing has to be
    // sized here.
    timeline.RenderInterpolationData(-1);
}

SourcePartials::~SourcePartials() = default;

// --- Module-preset record --------------------------------------------------------

void SourcePartials::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
    // Order and width of these fields are the stored format. UnflattenPreset reads them back one
    // by one, so a change here needs a new version and a matching branch there.
    buffer += static_cast<signed char>(editing_unit);
    buffer += static_cast<signed char>(octave_adjustment.Value());
    buffer += static_cast<unsigned char>(0);
    buffer += static_cast<std::uint32_t>(1); // the timeline is always there
    buffer += static_cast<std::int32_t>(active_keyframe);
    timeline.Flatten(buffer);
    (void)timeline_parameter.Flatten(buffer);
}

int SourcePartials::UnflattenPreset(PBuffer& buffer)
{
    // Taken before the header is read, so that a refusal further down can hand the buffer back at
    // the start of the record.
    const int start = buffer.Position();
    std::uint32_t version = 0;
    if (ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                               &version) != 0)
        return -1;

    // One Failed check after the last plain field covers all of these reads; nothing is taken from
    // the locals before it.
    PCheckedReader in(buffer);
    signed char unit = 0;
    signed char octave = 0;
    unsigned char reserved = 0;
    std::uint32_t withTimeline = 0;
    std::int32_t active = 0;
    in.Get(unit);
    in.Get(octave);
    in.Get(reserved);
    // Version 1 has no such flag, so withTimeline stays 0 and the single set is read below. A
    // version 2 record with flag 0 takes that same path.
    if (version >= 2) {
        in.Get(withTimeline);
        if (withTimeline != 0)
            in.Get(active);
    }
    if (in.Failed())
        return RefuseRecord(buffer, start);

    // Every nested record is read aside (the parameter's reader itself is
    // all or nothing, and it comes last) before the module changes.
    if (withTimeline != 0) {
        PartialBreakpointArray read;
        if (read.Unflatten(buffer) != 0 || read.breakpoints.IsEmpty())
            return RefuseRecord(buffer, start);
        if (timeline_parameter.Unflatten(buffer) != 0)
            return RefuseRecord(buffer, start);

        // The old keyframes go before the new ones arrive. With three keyframes read, the first is
        // copied into the own set, whose address must not change, and the other two are appended,
        // giving indices 0 to 2. The copy has to follow this call, which sets the position to 0
        // and would otherwise wipe the stored one.
        KeepOwnSetOnly();
        Partials* first = read.breakpoints.ItemAt(0);
        CopyKeyframe(*first, partials);
        for (int k = 1; k < read.breakpoints.CountItems(); k++)
            timeline.breakpoints.AddItem(read.breakpoints.ItemAt(k));
        // The keyframes beyond the first are the timeline's now; the first
        // was read only to be copied.
        read.breakpoints.MakeEmpty();
        delete first;
        timeline.interpolation_type = read.interpolation_type;
        timeline.max_partial_distance = read.max_partial_distance;
    } else {
        // Partials::Unflatten leaves the set as it was when it refuses.
        if (partials.Unflatten(buffer) != 0)
            return RefuseRecord(buffer, start);
        KeepOwnSetOnly();
    }
    // CopyKeyframe does not set the flag itself, so keyframe 0 is marked here for both kinds of
    // record.
    partials.keyframe_flag = true;

    editing_unit = unit != 0 ? kEditInHarmonics : kEditInHz;
    // An octave out of range becomes 0 and is not moved to the nearest limit: a stored 5 gives 0,
    // not 4.
    octave_adjustment.SetInt32(octave >= kLowestOctave && octave <= kHighestOctave ? octave : 0);
    // Needs the refilled timeline, because the index is checked against its count: with three
    // keyframes a stored 3 becomes 0.
    active_keyframe = active >= 0 && active < timeline.breakpoints.CountItems() ? active : 0;
    Recompute();
    return 0;
}

// --- Voices ----------------------------------------------------------------------------

void SourcePartials::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    // The array is resized before PrepareVoices walks it, since new records still lack their set
    // and list.
    ResizeInstanceArray(source_partial_instances, count);
    source_partial_instance_count = count < 0 ? 0 : count;
    PrepareVoices();
}

void SourcePartials::InitializeInstance(int voice)
{
    if (SourcePartialInstance* record = SourcePartialInstanceAt(voice)) {
        record->last_note = -1;
        // Makes the next start from the timeline count as not running, even if the set still holds
        // the phases of an earlier note.
        record->phase_setup_needed = 1;
    }
    PartialProcessor::InitializeInstance(voice);
}

void SourcePartials::PrepareVoices()
{
    int records = std::max(timeline.GetBiggestInterpolatedSlotCount(), 0);
    // Rounds up to whole blocks, because partials are stored kLanes to a block. If kLanes were 4,
    // 10 records would take (10 + 3) / 4 = 3 blocks.
    int floats = (records + Partials::kLanes - 1) / Partials::kLanes * Partials::kBlockFloats;
    if (preview_partials != nullptr) {
        // CopyTo takes the preview set's whole store and every record.
        records = std::max(records, preview_partials->partial_records.CountItems());
        floats = std::max(floats, preview_partials->simd.CountItems());
    }
    for (int i = 0; i < source_partial_instances.CountItems(); i++) {
        SourcePartialInstance& record = source_partial_instances[i];
        SourceVoice::MakeVoiceParts(record);
        record.partials->simd.resize(floats);
        record.partials->partial_records.resize(records);
    }
    // A partial needs both a record and a lane, so the smaller number counts. With 10 records and
    // 3 blocks of 4 lanes that is min(10, 12) = 10.
    fPreparedPartials = std::min(records, floats / Partials::kBlockFloats * Partials::kLanes);
}

SourcePartials::SourcePartialInstance* SourcePartials::SourcePartialInstanceAt(int voice)
{
    return ClampedInstance(source_partial_instances, voice);
}

SourcePartials::SourcePartialInstance const*
SourcePartials::SourcePartialInstanceAt(int voice) const
{
    return ClampedInstance(source_partial_instances, voice);
}

int SourcePartials::CountVoicePartials(int voice) const
{
    return SourceVoice::CountStartedPartials(SourcePartialInstanceAt(voice));
}

int SourcePartials::CountAllPartials() const
{
    return SourceVoice::SumStartedPartials(source_partial_instances);
}

// --- Rendering (audio thread) -----------------------------------------------------------

void SourcePartials::StartVoiceFromSet(SourcePartialInstance& record, Partials const& source,
                                       float start, float rate)
{
    Partials& set = *record.partials;
    if (source.simd.CountItems() > set.simd.Capacity() ||
        source.partial_records.CountItems() > set.partial_records.Capacity()) {
        // Grown since the voices were sized: silent rather than allocate.
        set.SetPartialCount(0);
        return;
    }
    // Frequencies at or above half the sampling rate would only be
    // silenced by the oscillators: they are left out, unless the set
    // keeps a frequency multiplier of its own.
    const int limit = source.custom_frequency ? 0 : static_cast<int>(rate / 2.0f);
    // Phases are carried over partial by partial, which needs a set that has already been playing
    // and has as many records as the source. A first start or a different count takes a full copy
    // instead.
    if (set.GetPartialCount() > 0 && set.phases_in_table_units &&
        set.partial_records.CountItems() == source.partial_records.CountItems()) {
        SourceVoice::ContinueRunningPhases(source, set, limit, start);
    } else {
        source.CopyTo(set, limit, start, true);
    }
    SourceVoice::FinishNoteStart(source, set, start, rate);
}

void SourcePartials::StartVoiceFromTimeline(SourcePartialInstance& record, std::int8_t note,
                                            float start, float rate)
{
    Partials& set = *record.partials;
    // Both conditions are needed: the set must hold phases in playing form, and InitializeInstance
    // must not have asked for a new setup since.
    const bool running = set.phases_in_table_units && record.phase_setup_needed == 0;
    const int slots =
        running ? 0
                : std::clamp(timeline.GetBiggestInterpolatedSlotCount(), 0, SourceVoice::Room(set));
    Partials* first = timeline.breakpoints.FirstItem();
    // The first slice starts from the next state.
    SourceVoice::StartOnTimeline(timeline, set, first != nullptr ? first : &partials, slots,
                                 running, 0, note, start, rate);
    // Cleared only now, since `running` above depends on it. Later starts continue the phases
    // until InitializeInstance sets it again.
    record.phase_setup_needed = 0;
}

void SourcePartials::RenderPartials(int voice, std::uint64_t time, std::uint64_t, PartialList*,
                                    PartialList** out)
{
    SourcePartialInstance* record = SourcePartialInstanceAt(voice);
    Sound* sound = GetSound();
    const float rate = SourcePitch::SamplingRate(sound);
    const float octave = SourcePitch::OctaveFactor(octave_adjustment.Value());
    // Read once, so that both callbacks of this call play the same source.
    Partials const* preview = preview_partials;
    auto start = [&](Partials&, std::int8_t note) {
        // The octave multiplies whatever frequency the start finds, a glide's included: 440 Hz at
        // octave 1 starts at 880 Hz.
        const float frequency = SourcePitch::StartFrequency(sound, note, time) * octave;
        if (preview != nullptr)
            StartVoiceFromSet(*record, *preview, frequency, rate);
        else
            StartVoiceFromTimeline(*record, note, frequency, rate);
    };
    auto carryOn = [&](Partials&, std::int8_t note) {
        SourceVoice::CarryOnReleasing(*record, note, sound, time, octave, rate, [&](Partials& set) {
            // The preview set is the same at every time and is simply copied as the next state,
            // while the timeline is evaluated anew for the given time and note.
            if (preview != nullptr)
                preview->CopyToNextState(set);
            else
                timeline.InterpolateIntoNext(time, set, note);
        });
    };
    SourceVoice::Render(*this, record, voice, out, start, carryOn);
}

void SourcePartials::PitchWheel(int voice, std::uint64_t time, float value)
{
    if (SourcePartialInstance* record = SourcePartialInstanceAt(voice))
        SourceVoice::BendByWheel(*this, voice, record->partials.get(), octave_adjustment.Value(),
                                 time, value);
}

// --- Content ---------------------------------------------------------------------------------

void SourcePartials::KeepOwnSetOnly()
{
    // The steps below rely on this call leaving the first keyframe in the array. If that is the
    // own set, only its flag and position remain to be put right.
    timeline.MakeEmpty();
    if (timeline.breakpoints.FirstItem() != &partials) {
        // An editor moved another keyframe to the front: it is the
        // timeline's, and it goes like the others.
        while (!timeline.breakpoints.IsEmpty()) {
            Partials* other =
                timeline.breakpoints.RemoveItem(timeline.breakpoints.CountItems() - 1);
            // The own set is a member and not a heap object, so it is taken out of the array but
            // not deleted; it is added again after the loop.
            if (other != &partials)
                delete other;
        }
        timeline.breakpoints.AddItem(&partials);
    }
    partials.keyframe_flag = true;
    partials.keyframe_position = 0.0f;
}

void SourcePartials::Recompute()
{
    // Must come before PrepareVoices, which sizes the voices by the biggest slot count of the
    // morph.
    timeline.RenderInterpolationData(-1);
    PrepareVoices();
}

// A preview set stays in place and goes on being played after a reset.
void SourcePartials::Reset()
{
    octave_adjustment.SetInt32(0);
    KeepOwnSetOnly();
    // The sine is harmonic 1 of the note only in a harmonic, non-noise set.
    partials.harmonic_mode = 1;
    partials.noise_set = 0;
    partials.SetSine(1);
    active_keyframe = 0;
    Recompute();
}

void SourcePartials::PartialsChanged(bool)
{
    Recompute();
    // Announced after Recompute, when the new size of the voices' sets is settled.
    OutputCapacityChanged();
}

Partials* SourcePartials::GetActivePartials()
{
    // The index can be stale after keyframes were removed, so callers have to expect null.
    if (active_keyframe < 0 || active_keyframe >= timeline.breakpoints.CountItems())
        return nullptr;
    return timeline.breakpoints.ItemAt(active_keyframe);
}

void SourcePartials::AddZeroHarmonicsUntil(float highest)
{
    Partials* set = GetActivePartials();
    // Written as a negation so that NaN is turned away together with values below 1.
    if (set == nullptr || !(highest >= 1.0f))
        return;
    const int count = set->GetPartialCount();
    const float last = count > 0 ? set->GetFrequency(count - 1) : 0.0f;
    // A last frequency that is not finite or lies below 0 (a damaged set)
    // counts as none.
    const double from = std::isfinite(last) && last > 0.0f ? std::floor(last) + 1.0 : 1.0;
    const double to = std::min<double>(highest, from + kMaxEditedPartials);
    // With a last frequency of 3 and `highest` at 8 this adds 4, 5, 6, 7 and 8. The counter is a
    // double because a float stops advancing in steps of 1 at 16777216.
    for (double k = from; k <= to && set->GetPartialCount() < kMaxEditedPartials; k += 1.0)
        set->AddPartial(static_cast<float>(k), 0.0f, 0.0f, false, false, false);
}

void SourcePartials::RemovePartialsAbove(float highest)
{
    Partials* set = GetActivePartials();
    if (set == nullptr)
        return;
    // Stops at the first partial from the end that is not above the limit. For 1, 9, 2, 10 and a
    // limit of 5 only the 10 goes and the 9 stays. A NaN limit removes nothing.
    while (set->GetPartialCount() > 0 && set->GetFrequency(set->GetPartialCount() - 1) > highest)
        set->RemovePartial(set->GetPartialCount() - 1);
}

void SourcePartials::SetPreviewPartials(Partials* set)
{
    // Stored first, because PrepareVoices reads it to size the voices.
    preview_partials = set;
    PrepareVoices();
}

// --- Generation and mutation -----------------------------------------------------------------

bool SourcePartials::Generate()
{
    return false;
}

void SourcePartials::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // The negated test also catches NaN, which std::min would not reliably remove.
    if (!(amount >= 0.0f))
        return;
    amount = std::min(amount, 1.0f);
    bool changed = false;
    for (int i = 0; i < options.CountItems(); i++) {
        // Every matching entry makes a pass of its own, so listing the option twice mutates the
        // keyframes twice.
        ProcessorParameterMutateOption const* option = options.ItemAt(i);
        if (option == nullptr || option->number != kOptionPartialAmplitudes ||
            !MutateOptionTakesEffect(*option))
            continue;
        for (int k = 0; k < timeline.breakpoints.CountItems(); k++) {
            if (Partials* keyframe = timeline.breakpoints.ItemAt(k))
                keyframe->RandomizePartialAmplitudes(amount);
        }
        changed = true;
    }
    // Voices play the morph data, not the keyframes: without this the
    // mutation would stay silent until the next edit.
    if (changed)
        Recompute();
}

void SourcePartials::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendMutateOption(options, "Partial Amplitudes", kOptionPartialAmplitudes, 1);
}
