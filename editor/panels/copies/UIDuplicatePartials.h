#pragma once

#include "editor/panels/UIPartialProcessor.h"
#include "ui/widgets/UIUniversalController.h"

class DuplicatePartials;
class UIMIDIParameter;

// The Duplicate module's panel: the frequency multiplier chooser, then the
// "Mix" and "Detune" rows. Threads and ownership as its base.
class UIDuplicatePartials : public UIPartialProcessor
{
public:
    UIDuplicatePartials(DuplicatePartials* module, UIWorkspace* workspace);
    ~UIDuplicatePartials() override;

    void ProcessorInternalsChanged() override;

    DuplicatePartials* Module() const { return fModule; }
    UIMIDIParameter* MixRow() const { return fMix; }
    UIMIDIParameter* DetuneRow() const { return fDetune; }
    UIUniversalControllerT<float>* MultiplierChooser() const { return fMultiplier; }

private:
    DuplicatePartials* fModule = nullptr;              // not owned
    UIMIDIParameter* fMix = nullptr;                   // in the column
    UIMIDIParameter* fDetune = nullptr;                // in the column
    UIUniversalControllerT<float>* fMultiplier = nullptr; // in the column
};
