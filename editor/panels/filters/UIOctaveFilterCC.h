#pragma once

#include "editor/panels/UIPartialProcessor.h"
#include "engine/modules/filters/OctaveFilterCC.h"

class UIMIDIParameter;

// The "Octave Filter CC" module's panel: its five level rows. Threads and
// ownership as its base.
class UIOctaveFilterCC : public UIPartialProcessor
{
public:
    static constexpr int kRowCount = OctaveFilterCC::kLevelCount;

    UIOctaveFilterCC(OctaveFilterCC* module, UIWorkspace* workspace);
    ~UIOctaveFilterCC() override;

    // The rows show levels set from outside (a module preset, a reset).
    void ProcessorInternalsChanged() override;

    OctaveFilterCC* Module() const { return fModule; }
    UIMIDIParameter* Row(int index) const;

private:
    OctaveFilterCC* fModule = nullptr;      // not owned
    UIMIDIParameter* fRows[kRowCount] = {}; // in the column
};
