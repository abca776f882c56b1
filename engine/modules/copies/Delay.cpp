/*
 * Delays a voice by recording its input partials at every render and writing an earlier recording
 * back into the same sets. Each voice owns a ring of snapshots inside three shared arrays, one
 * each for snapshots, sets and partial values. The setting, tempo and sampling rate decide the
 * ring length, and the input capacity decides the size of a slot. A change to either leads to
 * PrepareRings, which must have run before RenderPartials can delay. InitializeInstance empties a
 * voice's ring and fixes its delay; RenderPartials then uses Take to store and PutBack to restore.
 */
#include "engine/modules/copies/Delay.h"

#include "engine/modules/ModuleSupport.h"
#include "engine/modules/sources/SourcePitch.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"
#include "framework/UtilityKit/PRandom.h"

#include <algorithm>
#include <cmath>

namespace
{

// A setting that is not a number, or a value held to a drawn range.
float HeldDrawnSeconds(float seconds)
{
    // Tested first because std::clamp would hand a value that is not a number straight through.
    if (std::isnan(seconds))
        return Delay::kDefaultSeconds;
    return std::clamp(seconds, Delay::kShortestDrawnSeconds, Delay::kMaximumSeconds);
}

} // namespace

Delay::Delay()
{
    kind = kKindModifier;
    processor_class = kClassDelay;
    flags = 0x147;
    help_text = "Simple delay up to 1000 milliseconds.";
    Reset();
}

Delay::~Delay() = default;

// --- The delay ------------------------------------------------------------------

float Delay::DelayMilliseconds(float value, float tempo)
{
    // A setting of 0 or more is in seconds, a negative one in quarter notes: 0.25 gives 250 ms,
    // and -0.5 at tempo 120 gives 0.5 * 60000 / 120 = 250 ms as well.
    if (std::isnan(value))
        value = kDefaultSeconds;
    // Keeps the division below from running on a zero, negative or non-finite tempo.
    if (!(tempo > 0.0f) || !std::isfinite(tempo))
        tempo = kFallbackTempo;
    // Quarter notes x 60000 / tempo for a negative setting.
    const float milliseconds = value >= 0.0f ? value * 1000.0f : -value * 60000.0f / tempo;
    if (!(milliseconds > 0.0f))
        return 0.0f;
    // Also turns an infinite setting into the longest delay.
    return std::min(milliseconds, kMaximumSeconds * 1000.0f);
}

std::int64_t Delay::DelaySamples(float milliseconds, float rate)
{
    const float samples = rate * milliseconds * 0.001f;
    // Bounded milliseconds keep this far inside the range of the result.
    if (!(samples > 0.0f) || !std::isfinite(samples))
        return 0;
    // Fractions of a sample are dropped. 250 ms at 48000 Hz gives 12000 samples.
    return static_cast<std::int64_t>(samples);
}

float Delay::Tempo() const
{
    Sound const* sound = GetSound();
    if (sound == nullptr || sound->tempo_ref == nullptr)
        return kFallbackTempo;
    return *sound->tempo_ref;
}

void Delay::SetDelay(float value)
{
    // Voices already running keep the delay_samples they got in InitializeInstance; the new value
    // reaches voices started afterwards.
    delay.SetFloat(value);
    // In a sound, a longer delay is a larger room like any edit: the sound
    // weighs it against its limit before the rings grow.
    if (Sound* sound = GetSound(); sound != nullptr && fInputCapacity.sets > 0)
        (void)sound->UpdateCapacitiesInternal();
    else
        PrepareRings();
}

// --- Voices and rings ----------------------------------------------------------

std::size_t Delay::Slot(int voice, DelayInstance const& record, int i) const
{
    // Index i counts from the oldest snapshot, and i equal to the voice's count names the next
    // free slot. With 5 slots per voice, voice 2, head 4 and i 3, the offset is 7 % 5 = 2 and the
    // slot 2 * 5 + 2 = 12.
    const int offset = (record.head + i) % ring_capacity;
    return static_cast<std::size_t>(voice) * static_cast<std::size_t>(ring_capacity) +
           static_cast<std::size_t>(offset);
}

int Delay::RingCapacityForSetting() const
{
    const float rate = SourcePitch::SamplingRate(GetSound());
    const std::int64_t samples = DelaySamples(DelayMilliseconds(delay.Value(), Tempo()), rate);
    // Rounds up to whole render slices. If a slice were 64 samples, a delay of 100 would need (100
    // + 63) / 64 = 2 slices, and so 4 slots. The two extra slots leave room for the current
    // snapshot and for one on the older side of the target time; even a delay of 0 gets a ring of
    // 2.
    const std::int64_t slices =
        (samples + SoundManager::kDefaultRenderSlice - 1) / SoundManager::kDefaultRenderSlice;
    return static_cast<int>(slices) + 2;
}

std::size_t Delay::RingBytesFor(GraphCapacity in, int voices) const
{
    // The same bounds as in PrepareForInput. They have to stay alike, or the estimate would differ
    // from what PrepareRings allocates.
    const std::size_t sets = static_cast<std::size_t>(std::clamp<int>(in.sets, 1, kMostSlotSets));
    const std::size_t partials = static_cast<std::size_t>(std::clamp<std::int64_t>(
        std::int64_t{in.sets} * std::int64_t{in.partials}, 1, kMostSlotPartials));
    // Two floats per partial, one for the amplitude and one for the frequency.
    const std::size_t slot =
        sizeof(Snapshot) + sets * sizeof(SnapshotSet) + partials * 2 * sizeof(float);
    return static_cast<std::size_t>(std::max(voices, 0)) *
           static_cast<std::size_t>(RingCapacityForSetting()) * slot;
}

std::size_t Delay::RoomBytesFor(GraphCapacity in, int voices) const
{
    return RingBytesFor(in, voices);
}

void Delay::PrepareForInput(GraphCapacity in)
{
    PartialProcessor::PrepareForInput(in);
    // Without a real input the slot sizes and rings stay as they are.
    if (in.sets <= 0 || in.partials <= 0)
        return;
    slot_sets = std::clamp<int>(in.sets, 1, kMostSlotSets);
    // The room is shared by all sets of a slot. It is multiplied in 64 bits so that large counts
    // cannot overflow before the clamp.
    slot_partials = std::clamp<std::int64_t>(std::int64_t{in.sets} * std::int64_t{in.partials}, 1,
                                             kMostSlotPartials);
    PrepareRings();
}

void Delay::PrepareRings()
{
    const int capacity = RingCapacityForSetting();
    // Uses the length of delay_instances, so that array must have its new size before this method
    // is called.
    const std::size_t total =
        static_cast<std::size_t>(delay_instances.CountItems()) * static_cast<std::size_t>(capacity);
    const std::size_t sets = total * static_cast<std::size_t>(slot_sets);
    const std::size_t floats = total * static_cast<std::size_t>(slot_partials) * 2;
    // With unchanged sizes the recorded snapshots survive, so a small edit that needs the same
    // number of slices does not interrupt running voices.
    if (capacity == ring_capacity && snapshots.size() == total && snapshot_sets.size() == sets &&
        snapshot_partials.size() == floats)
        return;

    // Made anew rather than resized, so that a shorter delay gives its
    // memory back.
    ring_capacity = capacity;
    std::vector<Snapshot>(total).swap(snapshots);
    // The old rings go first, so that the memory of both is not held at
    // once.
    std::vector<Snapshot>().swap(snapshots);
    std::vector<SnapshotSet>().swap(snapshot_sets);
    std::vector<float>().swap(snapshot_partials);
    std::vector<Snapshot>(total).swap(snapshots);
    std::vector<SnapshotSet>(sets).swap(snapshot_sets);
    std::vector<float>(floats).swap(snapshot_partials);
    // The positions refer to the replaced rings. Left as they were, they could point past the new
    // capacity or at slots that hold no recording.
    for (DelayInstance& record : delay_instances) {
        record.head = 0;
        record.count = 0;
    }
}

std::size_t Delay::RingBytes() const
{
    // Counts capacity rather than size, so it reports the memory held.
    return snapshots.capacity() * sizeof(Snapshot) +
           snapshot_sets.capacity() * sizeof(SnapshotSet) +
           snapshot_partials.capacity() * sizeof(float);
}

void Delay::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(delay_instances, count);
    delay_instance_count = count < 0 ? 0 : count;
    // Follows the resize because the number of voices sets the size of the rings.
    PrepareRings();
}

void Delay::InitializeInstance(int voice)
{
    if (DelayInstance* record = DelayInstanceAt(voice)) {
        // Forgets the snapshots of the previous note, which would otherwise sound in the new one.
        record->head = 0;
        record->count = 0;
        const float rate = SourcePitch::SamplingRate(GetSound());
        // Fixed for the life of the note: a later change of tempo or setting does not move a voice
        // in mid-note.
        record->delay_samples = DelaySamples(DelayMilliseconds(delay.Value(), Tempo()), rate);
    }
    PartialProcessor::InitializeInstance(voice);
}

// --- Rendering -----------------------------------------------------------------

void Delay::Take(std::size_t slot, std::uint64_t time, PartialList const& in)
{
    Snapshot& snapshot = snapshots[slot];
    snapshot.time = time;
    snapshot.set_count = 0;
    // A slot's floats lie in two halves, all amplitudes first and then all frequencies, with
    // slot_partials entries each.
    const auto slotPartials = static_cast<std::size_t>(slot_partials);
    SnapshotSet* sets = &snapshot_sets[slot * static_cast<std::size_t>(slot_sets)];
    float* partials = &snapshot_partials[slot * slotPartials * 2];
    int used = 0;
    std::uint64_t skipped = 0;
    const int n = in.CountItems();
    for (int k = 0; k < n; k++) {
        Partials const* input = in.ItemAt(k);
        // A null entry uses no set room, but k still counts it, so position stays the index in the
        // input list.
        if (input == nullptr)
            continue;
        const int count = input->GetPartialCount();
        // Further sets are not recorded; their partials are only counted as skipped.
        if (snapshot.set_count == slot_sets) {
            skipped += static_cast<std::uint64_t>(count);
            continue;
        }
        SnapshotSet& set = sets[snapshot.set_count++];
        set.position = k;
        set.partials = count;
        // Cuts the set to the room left in the slot. With room for 100 partials, a first set of 80
        // is stored whole at 0; a second of 50 gets 20 at position 80, and 30 are skipped.
        set.stored = static_cast<std::int32_t>(
            std::min<std::int64_t>(count, static_cast<std::int64_t>(slotPartials) - used));
        set.first = used;
        skipped += static_cast<std::uint64_t>(count - set.stored);
        set.properties = SetProperties{input->harmonic_mode,
                                       input->noise_set,
                                       input->editor_setting,
                                       input->base_frequency,
                                       input->one_per_sum_of_amplitudes,
                                       input->rate_factor,
                                       input->one_per_rate,
                                       input->seed,
                                       input->keyframe_flag};
        float* amplitudes = partials + used;
        float* frequencies = partials + slotPartials + used;
        for (int i = 0; i < set.stored; i++) {
            // Phases are not recorded, so a delayed set goes on with the phases it is running on.
            amplitudes[i] = input->GetNextAmplitude(i);
            frequencies[i] = input->GetNextFrequency(i);
        }
        used += set.stored;
    }
    // A relaxed add is enough for a plain tally that orders no other memory access.
    if (skipped > 0)
        skipped_partials.fetch_add(skipped, std::memory_order_relaxed);
}

void Delay::PutBack(std::size_t slot, PartialList& in, float rate) const
{
    Snapshot const& snapshot = snapshots[slot];
    const auto slotPartials = static_cast<std::size_t>(slot_partials);
    SnapshotSet const* sets = &snapshot_sets[slot * static_cast<std::size_t>(slot_sets)];
    float const* partials = &snapshot_partials[slot * slotPartials * 2];
    const int n = in.CountItems();
    for (int s = 0; s < snapshot.set_count; s++) {
        SnapshotSet const& set = sets[s];
        // The list may be shorter now or hold null at this position; that recorded set is then
        // passed over.
        Partials* into = set.position < n ? in.ItemAt(set.position) : nullptr;
        if (into == nullptr)
            continue;
        SetProperties const& p = set.properties;
        into->harmonic_mode = p.harmonic_mode;
        into->noise_set = p.noise_set;
        into->editor_setting = p.editor_setting;
        into->base_frequency = p.base_frequency;
        into->one_per_sum_of_amplitudes = p.one_per_sum_of_amplitudes;
        into->rate_factor = p.rate_factor;
        into->one_per_rate = p.one_per_rate;
        into->seed = p.seed;
        into->keyframe_flag = p.keyframe_flag;
        const int count = into->GetPartialCount();
        // The set may have shrunk since the snapshot, so both counts limit the copy. If 80 were
        // stored and the set now holds 60, only 60 are written.
        const int stored = std::min(set.stored, count);
        float const* amplitudes = partials + set.first;
        float const* frequencies = partials + slotPartials + set.first;
        for (int i = 0; i < stored; i++) {
            into->SetNextAmplitude(i, amplitudes[i]);
            into->SetNextFrequency(i, frequencies[i]);
        }
        // Partials the set did not hold then are silent; those it held
        // beyond the snapshot's room keep their undelayed state.
        for (int i = std::max(set.partials, 0); i < count; i++)
            into->SetNextAmplitude(i, 0.0f);
        // Comes after the base frequency and the next frequencies are back, since the phase
        // increments follow from them.
        into->UpdateDeltaPhases_Next(rate);
    }
}

void Delay::RenderPartials(int voice, std::uint64_t time, std::uint64_t, PartialList* in,
                           PartialList** out)
{
    // Set before any early return, so the input list is handed on even when nothing is delayed.
    // The delay works in place on that same list.
    if (out != nullptr)
        *out = in;
    const int count = delay_instances.CountItems();
    if (in == nullptr || count <= 0 || ring_capacity <= 0)
        return;
    voice = std::clamp(voice, 0, count - 1);
    // Guards the slot indexing below against rings that are not yet sized for the present voices.
    if (snapshots.size() <
        static_cast<std::size_t>(count) * static_cast<std::size_t>(ring_capacity))
        return;
    DelayInstance& record = delay_instances[voice];
    // A voice without a delay records nothing and passes its input through.
    if (record.delay_samples <= 0 || in->CountItems() == 0)
        return;

    // This render's snapshot; a full ring gives up its oldest.
    if (record.count == ring_capacity) {
        // Moving head past the oldest entry makes its slot the free one that Take fills next.
        record.head = (record.head + 1) % ring_capacity;
        record.count--;
    }
    Take(Slot(voice, record, record.count), time, *in);
    record.count++;

    // The first snapshot newer than the target time; the target wraps while
    // the engine time is below the delay, and then none is newer.
    const std::uint64_t target = time - static_cast<std::uint64_t>(record.delay_samples);
    // Snapshots are stored in render order, so the scan from the oldest finds the first later
    // time. The current one always qualifies unless the target has wrapped, because its time lies
    // a positive delay after the target.
    int newer = 0;
    while (newer < record.count && snapshots[Slot(voice, record, newer)].time <= target)
        newer++;
    if (newer == record.count) {
        for (Partials* set : *in) {
            if (set != nullptr)
                set->ZeroAllAmplitudes();
        }
        return;
    }
    std::uint64_t chosen = snapshots[Slot(voice, record, newer)].time;
    // Picks the nearer neighbour. For a target of 1000 with snapshots at 972 and 1036 the
    // distances are 28 and 36, so 972 is chosen. When newer is 0 there is nothing older, and the
    // oldest recording held is used.
    if (newer > 0) {
        const std::uint64_t older = snapshots[Slot(voice, record, newer - 1)].time;
        if (target - older < chosen - target) // a tie keeps the newer one
            chosen = older;
    }

    // Older snapshots free their slots; those of the chosen time go back
    // into the input sets they were taken from.
    while (record.count > 0 && snapshots[Slot(voice, record, 0)].time < chosen) {
        record.head = (record.head + 1) % ring_capacity;
        record.count--;
    }
    const float rate = SourcePitch::SamplingRate(GetSound());
    // After the loop above the chosen time is at the front. Several snapshots can share it when a
    // voice was rendered more than once at one time; they are put back in the order taken.
    for (int i = 0; i < record.count; i++) {
        const std::size_t slot = Slot(voice, record, i);
        if (snapshots[slot].time != chosen)
            break;
        PutBack(slot, *in, rate);
    }
}

// --- Settings ------------------------------------------------------------------

void Delay::Reset()
{
    SetDelay(kDefaultSeconds);
}

void Delay::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
    // UnflattenPreset reads this float directly after the header, so the order of writing is part
    // of the format.
    buffer += delay.Value();
}

int Delay::UnflattenPreset(PBuffer& buffer)
{
    // Noted before the header is read, so that RefuseRecord receives the start of the whole
    // record.
    const int start = buffer.Position();
    if (ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                               nullptr) != 0)
        return -1;
    PCheckedReader in(buffer);
    // Read into a local first, so a record that breaks off here leaves the delay untouched.
    float value = 0.0f;
    in.Get(value);
    if (in.Failed())
        return RefuseRecord(buffer, start);
    SetDelay(value);
    return 0;
}

// --- Generation and mutation -----------------------------------------------------

bool Delay::Generate()
{
    // Draws from the range that HeldDrawnSeconds also enforces, so generated and mutated delays
    // share their bounds.
    SetDelay(GetRandomValueBetween(kShortestDrawnSeconds, kMaximumSeconds, nullptr));
    return true;
}

void Delay::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    ForEachOptionTakingEffect(options, kMutateDelay, [this, amount](std::int32_t) {
        // Drawn around the setting as stored, then held: a tempo-based
        // (negative) setting thus becomes seconds.
        const float value = std::isnan(delay.Value()) ? kDefaultSeconds : delay.Value();
        // The amount is the full width of the range: a setting of 0.5 with amount 0.2 is drawn
        // between 0.4 and 0.6.
        const float half = 0.5f * amount;
        SetDelay(HeldDrawnSeconds(GetRandomValueBetween(value - half, value + half, nullptr)));
    });
}

void Delay::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    // Uses the number that Mutate looks for; with a different one the option would have no effect.
    AppendMutateOption(options, "Delay", kMutateDelay, 1);
}

Delay::DelayInstance* Delay::DelayInstanceAt(int voice)
{
    return ClampedInstance(delay_instances, voice);
}

Delay::DelayInstance const* Delay::DelayInstanceAt(int voice) const
{
    return ClampedInstance(delay_instances, voice);
}
