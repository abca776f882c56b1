#pragma once

#include "editor/panels/UIPartialProcessor.h"
#include "engine/modules/shapers/PitchBendCC.h"

class UIMIDIParameter;

// The "Pitch Bend CC" module's panel: the rows "Pitch Bend Range" and
// "Pitch Bend". Threads and ownership as its base.
class UIPitchBendCC : public UIPartialProcessor
{
public:
    UIPitchBendCC(PitchBendCC* module, UIWorkspace* workspace);
    ~UIPitchBendCC() override;

    // The rows show values set from outside (a module preset, a reset), as
    // the other controller panels do.
    void ProcessorInternalsChanged() override;

    PitchBendCC* Module() const { return fModule; }
    UIMIDIParameter* RangeRow() const { return fRange; }
    UIMIDIParameter* BendRow() const { return fBend; }

private:
    PitchBendCC* fModule = nullptr;    // not owned
    UIMIDIParameter* fRange = nullptr; // in the column
    UIMIDIParameter* fBend = nullptr;
};
