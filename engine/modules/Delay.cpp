/*
 * Delays each voice's partials by storing time-stamped copies of its input sets in a ring and
 * writing an earlier copy back into those sets. A change of setting or voice count goes through
 * PrepareRings, which sizes one block of storage for all voices. InitializeInstance then fixes a
 * voice's delay in samples, and RenderPartials works with that fixed value. Slot turns a voice and
 * a list position into one index used for both sets and stamps, so the two vectors must keep the
 * same length.
 */
#include "engine/modules/Delay.h"

#include "engine/modules/ModuleSupport.h"
#include "engine/modules/SourcePitch.h"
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
    // This test has to come first: a NaN compares false with both bounds, so clamp would return it
    // unchanged.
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
    // SetDelay runs from here through Reset, while the voice array is still empty: a ring capacity
    // is worked out, but no sets are made yet.
    Reset();
}

Delay::~Delay() = default;

// --- The delay ------------------------------------------------------------------

float Delay::DelayMilliseconds(float value, float tempo)
{
    if (std::isnan(value))
        value = kDefaultSeconds;
    // The negated comparison also catches a NaN tempo, which a plain "tempo <= 0" would let
    // through to the division.
    if (!(tempo > 0.0f) || !std::isfinite(tempo))
        tempo = kFallbackTempo;
    // Quarter notes x 60000 / tempo for a negative setting.
    const float milliseconds = value >= 0.0f ? value * 1000.0f : -value * 60000.0f / tempo;
    // At tempo 120 a setting of -1 gives 1 x 60000 / 120 = 500 ms, and -4 gives 2000 ms, which the
    // last line holds to 1000. A setting of 0.01 gives 10 ms.
    if (!(milliseconds > 0.0f))
        return 0.0f;
    return std::min(milliseconds, kMaximumSeconds * 1000.0f);
}

std::int64_t Delay::DelaySamples(float milliseconds, float rate)
{
    const float samples = rate * milliseconds * 0.001f;
    // Bounded milliseconds keep this far inside the range of the result.
    if (!(samples > 0.0f) || !std::isfinite(samples))
        return 0;
    // The cast drops the fraction: 10 ms at a rate of 44100 is about 441 samples, and anything
    // under one sample becomes 0, which RenderPartials treats as no delay.
    return static_cast<std::int64_t>(samples);
}

float Delay::Tempo() const
{
    Sound const* sound = GetSound();
    if (sound == nullptr || sound->tempo_ref == nullptr)
        return kFallbackTempo;
    // The tempo is returned unchecked; DelayMilliseconds replaces one that is unusable.
    return *sound->tempo_ref;
}

void Delay::SetDelay(float value)
{
    // The setting is stored first because PrepareRings reads it back from the field.
    delay.SetFloat(value);
    PrepareRings();
}

// --- Voices and rings ----------------------------------------------------------

std::size_t Delay::Slot(int voice, DelayInstance const& record, int i) const
{
    // The offset wraps inside the voice's own ring, then the voice's block is added. With a
    // capacity of 4, voice 2, head 3 and i = 2, the offset is 5 % 4 = 1 and the slot is 2 x 4 + 1
    // = 9.
    const int offset = (record.head + i) % ring_capacity;
    return static_cast<std::size_t>(voice) * static_cast<std::size_t>(ring_capacity) +
           static_cast<std::size_t>(offset);
}

void Delay::PrepareRings()
{
    const float rate = SourcePitch::SamplingRate(GetSound());
    const std::int64_t samples = DelaySamples(DelayMilliseconds(delay.Value(), Tempo()), rate);
    // Rounded up to whole slices. If a slice were 64 samples, 441 samples would need (441 + 63) /
    // 64 = 7 slices, and the capacity would be 9.
    const std::int64_t slices =
        (samples + SoundManager::kDefaultRenderSlice - 1) / SoundManager::kDefaultRenderSlice;
    const int capacity = static_cast<int>(slices) + 2;
    const int voices = delay_instances.CountItems();
    // Both tests are needed: a new voice count changes the storage size even when the capacity is
    // sufficient. Returning here leaves the snapshot lists of sounding voices intact, for example
    // when the delay is shortened.
    if (capacity <= ring_capacity &&
        sets.size() == static_cast<std::size_t>(voices) * static_cast<std::size_t>(ring_capacity))
        return;

    // The sets are alike: the existing ones are kept and dealt out again.
    ring_capacity = std::max(capacity, ring_capacity);
    const std::size_t total =
        static_cast<std::size_t>(voices) * static_cast<std::size_t>(ring_capacity);
    const std::size_t kept = std::min(total, sets.size());
    sets.resize(total);
    for (std::size_t i = kept; i < total; i++) {
        sets[i] = std::make_unique<Partials>();
        if (largest_set > kPreparedPartials)
            sets[i]->SetPartialCount(largest_set);
    }
    // Slot numbers depend on the capacity, so after a resize a kept set may belong to another
    // voice or position. The stamps are therefore wiped and every list emptied below, or old
    // snapshots would be read from the wrong slots.
    stamps.assign(total, Snapshot{});
    for (DelayInstance& record : delay_instances) {
        record.head = 0;
        record.count = 0;
    }
}

void Delay::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    // The array is resized before PrepareRings, which takes the number of voices from it.
    ResizeInstanceArray(delay_instances, count);
    delay_instance_count = count < 0 ? 0 : count;
    PrepareRings();
}

void Delay::InitializeInstance(int voice)
{
    if (DelayInstance* record = DelayInstanceAt(voice)) {
        record->head = 0;
        record->count = 0;
        const float rate = SourcePitch::SamplingRate(GetSound());
        // A later SetDelay does not alter this value, so a sounding voice keeps its delay until it
        // is started again.
        record->delay_samples = DelaySamples(DelayMilliseconds(delay.Value(), Tempo()), rate);
    }
    PartialProcessor::InitializeInstance(voice);
}

// --- Rendering -----------------------------------------------------------------

void Delay::RenderPartials(int voice, std::uint64_t time, std::uint64_t, PartialList* in,
                           PartialList** out)
{
    // The output is the input list itself, and its sets are rewritten in place further down.
    // Setting it first means that each early return below passes the input through.
    if (out != nullptr)
        *out = in;
    const int count = delay_instances.CountItems();
    if (in == nullptr || count <= 0 || ring_capacity <= 0)
        return;
    voice = std::clamp(voice, 0, count - 1);
    // Slot does no bounds check of its own, so storage too small for every voice's ring must be
    // ruled out before the first access.
    if (sets.size() < static_cast<std::size_t>(count) * static_cast<std::size_t>(ring_capacity))
        return;
    DelayInstance& record = delay_instances[voice];
    if (record.delay_samples <= 0)
        return;

    // Snapshots of this render; a full ring gives up its oldest.
    const int n = in->CountItems();
    for (int k = 0; k < n; k++) {
        Partials const* input = in->ItemAt(k);
        if (input == nullptr)
            continue;
        // Making room first keeps count below the capacity, so the new slot never lands on a
        // snapshot still in the list. Each input set takes a slot of its own.
        if (record.count == ring_capacity) {
            record.head = (record.head + 1) % ring_capacity;
            record.count--;
        }
        const std::size_t slot = Slot(voice, record, record.count);
        input->CopyAllButPhaseAndAmplitudeAndFreqTo(*sets[slot]);
        // The position is the index in the input list, null entries included, so the copy can
        // later find the same set again.
        stamps[slot] = Snapshot{time, k};
        record.count++;
        largest_set = std::max(largest_set, input->GetPartialCount());
    }

    // The first snapshot newer than the target time; the target wraps while
    // the engine time is below the delay, and then none is newer.
    const std::uint64_t target = time - static_cast<std::uint64_t>(record.delay_samples);
    int newer = 0;
    while (newer < record.count && stamps[Slot(voice, record, newer)].time <= target)
        newer++;
    // As the delay is above 0, a snapshot taken in this render is newer than the target unless the
    // subtraction wrapped. The input is silenced here, but its snapshots stay in the ring for
    // later renders.
    if (newer == record.count) {
        for (Partials* set : *in) {
            if (set != nullptr)
                set->ZeroAllAmplitudes();
        }
        return;
    }
    std::uint64_t chosen = stamps[Slot(voice, record, newer)].time;
    // When the first snapshot is already newer there is no older candidate, and the oldest one
    // held is used.
    if (newer > 0) {
        const std::uint64_t older = stamps[Slot(voice, record, newer - 1)].time;
        // Both differences are non-negative, so unsigned arithmetic is exact here. For target 1000
        // with snapshots at 960 and 1024 the distances are 40 and 24, and 1024 stays chosen; with
        // 990 instead of 960 the older one wins.
        if (target - older < chosen - target) // a tie keeps the newer one
            chosen = older;
    }

    // Older snapshots go back to the spare sets; those of the chosen time
    // replace the input sets they were taken from.
    while (record.count > 0 && stamps[Slot(voice, record, 0)].time < chosen) {
        record.head = (record.head + 1) % ring_capacity;
        record.count--;
    }
    for (int i = 0; i < record.count; i++) {
        const std::size_t slot = Slot(voice, record, i);
        // Snapshots of one render lie next to each other, so the first differing time ends the
        // group.
        if (stamps[slot].time != chosen)
            break;
        const int position = stamps[slot].position;
        // The chosen render may have had more input sets than this one; the surplus snapshots have
        // no set to go to.
        if (position < n) {
            if (Partials* into = in->ItemAt(position))
                sets[slot]->CopyAllButPhaseAndAmplitudeAndFreqTo(*into);
        }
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
    buffer += delay.Value();
}

int Delay::UnflattenPreset(PBuffer& buffer)
{
    // Taken before the header is read, so that a record cut short can be refused from its
    // beginning.
    const int start = buffer.Position();
    if (ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                               nullptr) != 0)
        return -1;
    PCheckedReader in(buffer);
    float value = 0.0f;
    in.Get(value);
    // The value waits in a local until the read is known to have succeeded, which leaves the
    // current delay and rings untouched on failure.
    if (in.Failed())
        return RefuseRecord(buffer, start);
    SetDelay(value);
    return 0;
}

// --- Generation and mutation -----------------------------------------------------

bool Delay::Generate()
{
    SetDelay(GetRandomValueBetween(kShortestDrawnSeconds, kMaximumSeconds, nullptr));
    return true;
}

void Delay::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    ForEachOptionTakingEffect(options, kMutateDelay, [this, amount](std::int32_t) {
        // Drawn around the setting as stored, then held: a tempo-based
        // (negative) setting thus becomes seconds.
        const float value = std::isnan(delay.Value()) ? kDefaultSeconds : delay.Value();
        // The amount is the full width of the range in seconds: 0.5 with amount 0.4 draws from 0.3
        // to 0.7. Around 0.01 with amount 1 the range starts at -0.49, and draws below 0.001 are
        // held to 0.001.
        const float half = 0.5f * amount;
        SetDelay(HeldDrawnSeconds(GetRandomValueBetween(value - half, value + half, nullptr)));
    });
}

void Delay::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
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
