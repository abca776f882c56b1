#pragma once

#include "engine/graph/PartialProcessor.h"
#include "framework/ApplicationKit/TData.h"

#include "framework/UtilityKit/PRandom.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// Modifier module "Delay" (class 24): delays the target state of each
// voice's partials. Every render it keeps a time-stamped snapshot of the
// sets it receives and hands on, in their place, the snapshot taken closest
// to the delay time ago; the oscillators keep running, so the delayed
// stream joins smoothly. Snapshots are taken on the voice's slice grid, so
// the delay is rounded to the nearest slice boundary.
//
// The delay setting is seconds when 0 or more and minus quarter notes at the
// sound's tempo when negative; each voice fixes its delay when it starts,
// bounded to 0..kMaximumSeconds (a tempo that is not above 0 counts as
// kFallbackTempo, a setting that is not a number as the default).
//
// Snapshots: every voice owns a ring of snapshot slots, one per render, its
// snapshot list (oldest first) followed by free slots. A snapshot keeps of
// each input set the target state the delay hands on later (next
// amplitudes and next frequencies, base frequency and the set's other
// properties); the phase increments are worked out again from them when the
// snapshot is put back. The rings are sized off the audio thread
// (SetMaximumInstanceCount, SetDelay and whatever changes the setting) for
// the setting's delay at the sound's rate and tempo plus two slices;
// rendering only reuses them and allocates nothing, whatever the input.
//
// A slot holds as many sets, and as many partials in all, as can reach
// the module: the sound's capacity pass tells it (PrepareForInput) after
// every edit of the graph, before the edit is rendered. A module outside a
// sound keeps kSnapshotSets sets and kSnapshotPartials partials a slot.
// Should the input still outgrow a slot (a source enlarged behind the
// graph's back, before Sound::UpdateCapacities), partials beyond it keep
// their undelayed state and sets beyond it pass undelayed (both counted by
// SkippedPartials); partials that a set did not hold when the snapshot was
// taken are silent.
//
// Memory: voices x (delay / slice + 2) slots of 8 bytes a partial (next
// amplitude and frequency) plus about 64 bytes a set; a 1-second delay of
// one 2,000-partial set at 48 kHz (100-sample slices) and 32 voices takes
// 32 x 482 x (2,000 x 8 + 64 + 16) bytes, about 248 MB (RingBytesFor).
// A voice whose delay needs more slots than its ring holds (the tempo or
// rate changed since, or shorter slices) takes the oldest snapshot back:
// its delay is capped at the ring's span.
//
// Threads: as PartialProcessor (under the mutex of its sound).
class Delay : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x446C6179; // 'Dlay'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;

    static constexpr float kDefaultSeconds = 0.01f;
    static constexpr float kMaximumSeconds = 1.0f;
    // The range of Generate and of a mutated delay.
    static constexpr float kShortestDrawnSeconds = 0.001f;
    static constexpr float kFallbackTempo = 120.0f;
    // Partials and sets one render's snapshot holds outside a sound (see
    // above).
    static constexpr int kSnapshotPartials = 512;
    static constexpr int kSnapshotSets = 8;
    // Bounds of a slot whatever the capacity pass asks; the sound's limit
    // (kMaxSoundRoomBytes) is what really holds the rings.
    static constexpr std::int64_t kMostSlotPartials = std::int64_t{1} << 24;
    static constexpr int kMostSlotSets = 1 << 16;

    enum MutateOption : std::int32_t {
        kMutateDelay = 1, // "Delay"
    };

    // The state of one voice. Its snapshots are slots voice x capacity ..
    // (voice + 1) x capacity - 1 of the module's ring storage; the snapshot
    // list is `count` of them from `head` on (wrapping), the rest are free.
    struct DelayInstance {
        std::int64_t delay_samples = 0;
        std::int32_t head = 0;
        std::int32_t count = 0;
    };

    Delay();
    ~Delay() override;

    void FlattenPreset(PBuffer& buffer) const override;
    // -1 for another tag or version or a record cut short; the module is
    // then unchanged. The delay is stored as read (bounded when a voice
    // starts).
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Snapshots the input sets, then puts the snapshot nearest the delay
    // time ago back into them (all amplitudes 0 while none is newer than
    // that time). A delay of 0 passes the list unchanged. Audio thread:
    // allocates nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    // Fresh records and rings. Not on the audio thread.
    void SetMaximumInstanceCount(int count) override;
    // Fixes the voice's delay and empties its snapshot list, then clears the
    // base record.
    void InitializeInstance(int voice) override;
    // The delay becomes kDefaultSeconds.
    void Reset() override;
    // A delay of kShortestDrawnSeconds..kMaximumSeconds; true.
    bool Generate() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Appends new options; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    // Slots as large as the sets that can reach the module.
    void PrepareForInput(GraphCapacity in) override;
    std::size_t RoomBytesFor(GraphCapacity in, int voices) const override;
    // The bytes the rings take for `in` at `voices` voices and the present
    // setting, rate and tempo; worked out without allocating.
    std::size_t RingBytesFor(GraphCapacity in, int voices) const;

    // Stores the setting and sizes the rings for it; in a sound through its
    // capacity pass (Sound::UpdateCapacitiesInternal), which may refuse the
    // sound instead. Not on the audio thread; in a sound, under its mutex.
    void SetDelay(float value);
    float DelayValue() const { return delay.Value(); }

    // The delay in milliseconds of a setting at a tempo, bounded as the
    // class comment says.
    static float DelayMilliseconds(float value, float tempo);
    // The integer part of rate x milliseconds x 0.001, in float.
    static std::int64_t DelaySamples(float milliseconds, float rate);

    // The record of a voice, the index clamped into the array; null while
    // the array is empty.
    DelayInstance* DelayInstanceAt(int voice);
    DelayInstance const* DelayInstanceAt(int voice) const;
    // Snapshot slots in each voice's ring.
    int RingCapacity() const { return ring_capacity; }
    // Bytes the rings take.
    std::size_t RingBytes() const;
    // Partials (whole sets counted by their partials) passed undelayed for
    // want of room in a snapshot, since construction.
    std::uint64_t SkippedPartials() const
    {
        return skipped_partials.load(std::memory_order_relaxed);
    }

    TData<float> delay{kDefaultSeconds, 0.0f,  kMaximumSeconds,   0.0001f, 1.0f,
                       "%.1f",          "sec", "Delay in seconds"};
    TArray<DelayInstance> delay_instances{0, 128};
    std::int32_t delay_instance_count = 0;

private:
    // What a snapshot keeps of an input set besides its partials: the
    // properties that CopyBasicPropertiesTo hands on.
    struct SetProperties {
        std::int32_t harmonic_mode = 1;
        std::int32_t noise_set = 0;
        float editor_setting = 0.0f;
        float base_frequency = 1.0f;
        float one_per_sum_of_amplitudes = 0.0f;
        float rate_factor = 0.0f;
        float one_per_rate = 0.0f;
        rnd_context seed{};
        bool keyframe_flag = false;
    };
    // One input set in a snapshot: where it came from, how many partials it
    // held, how many of them (the first ones) were kept and where.
    struct SnapshotSet {
        std::int32_t position = 0;
        std::int32_t partials = 0;
        std::int32_t stored = 0;
        std::int32_t first = 0; // partial index in the slot's storage
        SetProperties properties;
    };
    // One render's snapshot: its time and its sets.
    struct Snapshot {
        std::uint64_t time = 0;
        std::int32_t set_count = 0;
    };

    // Sizes every voice's ring for the setting; a ring of another size is
    // made anew, emptying every snapshot list. Not on the audio thread.
    void PrepareRings();
    float Tempo() const;
    // Slot index in the storage of the i-th snapshot of a voice's ring,
    // counted from its head.
    std::size_t Slot(int voice, DelayInstance const& record, int i) const;
    // Slots a voice's ring needs for the setting: its delay in slices + 2.
    int RingCapacityForSetting() const;
    // Takes the snapshot of the input list into `slot`.
    void Take(std::size_t slot, std::uint64_t time, PartialList const& in);
    // Puts the snapshot of `slot` back into the input sets it came from.
    void PutBack(std::size_t slot, PartialList& in, float rate) const;

    std::int32_t ring_capacity = 0;
    std::int32_t slot_sets = kSnapshotSets;
    std::int64_t slot_partials = kSnapshotPartials;
    // Ring storage, voice after voice, ring_capacity slots each: per slot a
    // Snapshot, slot_sets SnapshotSets and slot_partials x 2 floats (next
    // amplitude, next frequency).
    std::vector<Snapshot> snapshots;
    std::vector<SnapshotSet> snapshot_sets;
    std::vector<float> snapshot_partials;
    std::atomic<std::uint64_t> skipped_partials{0};
};
