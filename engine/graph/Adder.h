#pragma once

#include "engine/graph/PartialProcessor.h"

// Joins branches of the graph: waits, per voice and slice, until every queue
// connected to it has delivered its list, then hands on the first list
// extended by the partial sets of the others (pointers only; the oscillator
// bank sums them).
class Adder : public PartialProcessor
{
public:
    struct AdderInstance {
        TList<PartialList*> inputs; // lists arrived in this slice, in order
    };

    Adder();
    ~Adder() override;

    void ResetBeforeRendering(int voice) override;
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    void SetMaximumInstanceCount(int count) override;
    void InitializeInstance(int voice) override;

    // Called by the graph walk when a list (possibly null) reaches the adder.
    void AddInput(int voice, PartialList* list);
    // Number of lists that have arrived for the voice in this slice.
    int CountInputs(int voice) const;

    // Clamped like the base records; null while the array is empty.
    AdderInstance* AdderInstanceAt(int voice);
    AdderInstance const* AdderInstanceAt(int voice) const;

    TArray<AdderInstance> adder_instances{0, 128};
    std::int32_t adder_instance_count = 0;
};
