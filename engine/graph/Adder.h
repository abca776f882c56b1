#pragma once

#include "engine/graph/PartialProcessor.h"

#include <memory>

// Joins branches of the graph: waits, per voice and slice, until every queue
// connected to it has delivered its list, then hands on the first list
// extended by the partial sets of the others (pointers only; the oscillator
// bank sums them).
//
// The first list belongs to the module that made it and may have no room
// for the others' sets; growing it would allocate on the audio thread. Then
// the sets are named in the voice's own merged list instead, made off the
// audio thread with room for every set that can arrive (PrepareForInput,
// from the sound's capacity pass).
class Adder : public PartialProcessor
{
public:
    struct AdderInstance {
        TList<PartialList*> inputs; // lists arrived in this slice, in order
        // The sets of all of them, when the first has no room; null in a
        // record moved from.
        std::unique_ptr<PartialList> merged = std::make_unique<PartialList>();
    };

    Adder();
    ~Adder() override;

    void ResetBeforeRendering(int voice) override;
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    void SetMaximumInstanceCount(int count) override;
    void InitializeInstance(int voice) override;

    // Room for `in.sets` sets in every voice's merged list and for every
    // source's list among the inputs. Off the audio thread.
    void PrepareForInput(GraphCapacity in) override;
    std::size_t RoomBytesFor(GraphCapacity in, int voices) const override;
    // Sets left out of a merge for want of room, over all voices.
    std::uint64_t Skipped() const { return fSkipped; }

    // Called by the graph walk when a list (possibly null) reaches the adder.
    void AddInput(int voice, PartialList* list);
    // Number of lists that have arrived for the voice in this slice.
    int CountInputs(int voice) const;

    // Clamped like the base records; null while the array is empty.
    AdderInstance* AdderInstanceAt(int voice);
    AdderInstance const* AdderInstanceAt(int voice) const;

    TArray<AdderInstance> adder_instances{0, 128};
    std::int32_t adder_instance_count = 0;

private:
    std::uint64_t fSkipped = 0;
};
