#pragma once

#include "editor/panels/UIPartialProcessor.h"

class RandomDecay;
class UIMIDIParameter;

// The "Random Decay" module's panel: its two parameter rows. Threads and
// ownership as its base.
class UIRandomDecay : public UIPartialProcessor
{
public:
    UIRandomDecay(RandomDecay* module, UIWorkspace* workspace);
    ~UIRandomDecay() override;

    void ProcessorInternalsChanged() override;

    RandomDecay* Module() const { return fModule; }
    UIMIDIParameter* AverageRow() const { return fAverage; }
    UIMIDIParameter* DifferenceRow() const { return fDifference; }

private:
    RandomDecay* fModule = nullptr;         // not owned
    UIMIDIParameter* fAverage = nullptr;    // in the column
    UIMIDIParameter* fDifference = nullptr; // in the column
};
