#pragma once

#include "engine/graph/PartialProcessor.h"

// Forks the graph: every branch beyond the first receives copies of the list
// that reaches the splitter, kept per voice so each copy keeps its own
// running oscillator state. Copies are made on a voice's first slices and
// then refreshed in place, so steady-state rendering allocates nothing.
class Splitter : public PartialProcessor
{
public:
    struct SplitterInstance {
        SplitterInstance() = default;
        ~SplitterInstance();
        SplitterInstance(SplitterInstance&& other) noexcept;
        SplitterInstance& operator=(SplitterInstance&& other) noexcept;
        SplitterInstance(SplitterInstance const&) = delete;
        SplitterInstance& operator=(SplitterInstance const&) = delete;

        // Frees every copy with its partial sets and every output list.
        void Clear();

        // The list that reached a splitter at the end of its queue this
        // slice; null otherwise.
        PartialList* input = nullptr;
        TObjectList<PartialList*> copies;  // each copy list owns its sets
        TObjectList<PartialList*> outputs; // output k names copy k's sets
    };

    Splitter();
    ~Splitter() override;

    void SetMaximumInstanceCount(int count) override;
    void InitializeInstance(int voice) override;

    // The fan-out, run by the graph walk when `list` reaches the splitter:
    // C = targets - 1 copies when the splitter ends its queue (the first
    // branch gets `list` itself), else C = targets. Surplus copies stay and
    // are refreshed.
    void FanOut(int voice, PartialList* list);

    // Clamped like the base records; null while the array is empty.
    SplitterInstance* SplitterInstanceAt(int voice);

    TArray<SplitterInstance> splitter_instances{0, 128};
    std::int32_t splitter_instance_count = 0;
};
