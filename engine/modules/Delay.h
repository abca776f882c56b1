#pragma once

#include "engine/graph/PartialProcessor.h"
#include "framework/ApplicationKit/TData.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class Partials;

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
// Snapshot sets: every voice owns a ring of preallocated sets, its snapshot
// list (oldest first) followed by its spare sets. The rings are sized off
// the audio thread (SetMaximumInstanceCount, SetDelay and whatever changes
// the setting) for the setting's delay at the sound's rate and tempo plus
// two slices; rendering only reuses them, so sets neither pile up from note
// to note nor get lost. A voice whose delay needs more slices than its ring
// holds (the tempo or rate changed since, or shorter slices) takes the
// oldest snapshot back: its delay is capped at the ring's span. A ring set
// grows its partial storage once, on its first snapshot of a set larger
// than the sets it was made for (kPreparedPartials, or the largest set the
// module has seen when the ring was sized).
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
    // Partials a ring set is made to hold without growing.
    static constexpr int kPreparedPartials = 100;

    enum MutateOption : std::int32_t {
        kMutateDelay = 1, // "Delay"
    };

    // The stamp of a snapshot set: the render time it was taken at and the
    // position in the input list it was taken from.
    struct Snapshot {
        std::uint64_t time = 0;
        std::int32_t position = 0;
    };

    // The state of one voice. Its sets are slots first .. first + capacity
    // - 1 of the module's ring storage; the snapshot list is `count` of them
    // from `head` on (wrapping), the rest are spare.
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
    // allocates nothing once the ring's sets hold the voice's partials.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    // Fresh records and rings. Not on the audio thread.
    void SetMaximumInstanceCount(int count) override;
    // Fixes the voice's delay and empties its snapshot list (its sets stay
    // in its ring), then clears the base record.
    void InitializeInstance(int voice) override;
    // The delay becomes kDefaultSeconds.
    void Reset() override;
    // A delay of kShortestDrawnSeconds..kMaximumSeconds; true.
    bool Generate() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Appends new options; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    // Stores the setting and sizes the rings for it. Not on the audio
    // thread.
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
    // Sets in each voice's ring.
    int RingCapacity() const { return ring_capacity; }

    TData<float> delay{kDefaultSeconds, 0.0f, kMaximumSeconds, 0.0001f, 1.0f, "%.1f", "sec",
                       "Delay in seconds"};
    TArray<DelayInstance> delay_instances{0, 128};
    std::int32_t delay_instance_count = 0;

private:
    // Sizes every voice's ring for the setting (grows only; emptying the
    // snapshot lists when it grows). Not on the audio thread.
    void PrepareRings();
    float Tempo() const;
    // Slot index in the storage of the i-th set of a voice's ring, counted
    // from its head.
    std::size_t Slot(int voice, DelayInstance const& record, int i) const;

    std::int32_t ring_capacity = 0;
    // Ring storage, voice after voice: ring_capacity sets each.
    std::vector<std::unique_ptr<Partials>> sets;
    std::vector<Snapshot> stamps;
    // The largest partial count rendered so far, for sets made later.
    std::int32_t largest_set = kPreparedPartials;
};
