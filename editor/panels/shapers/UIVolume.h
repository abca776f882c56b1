#pragma once

#include "editor/panels/UIPartialProcessor.h"

class Volume;
class UIMIDIParameter;

// The Gain module's panel: one row, "Gain". Threads and ownership as its base.
class UIVolume : public UIPartialProcessor
{
public:
    UIVolume(Volume* module, UIWorkspace* workspace);
    ~UIVolume() override;

    // The row re-reads its parameter.
    void ProcessorInternalsChanged() override;

    Volume* Module() const { return fModule; }
    UIMIDIParameter* Row() const { return fRow; }

private:
    Volume* fModule = nullptr;      // not owned
    UIMIDIParameter* fRow = nullptr; // in the column
};
