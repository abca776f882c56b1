#pragma once

#include "editor/panels/UIPartialProcessor.h"
#include "engine/modules/filters/HarmonicsSetterCC.h"

class UIMIDIParameter;
class UIUniversalController;

// The "Harmonic Modifier" module's panel: its level rows in three groups
// (1x to 4x, 5x to 8x, 12x to 32x) and the "All Other Levels" row, then
// the mode chooser ("Change" or "Replace"). Threads and ownership as its
// base.
class UIHarmonicsSetterCC : public UIPartialProcessor
{
public:
    static constexpr int kRowCount = HarmonicsSetterCC::kLevelCount;

    UIHarmonicsSetterCC(HarmonicsSetterCC* module, UIWorkspace* workspace);
    ~UIHarmonicsSetterCC() override;

    void ProcessorInternalsChanged() override;

    HarmonicsSetterCC* Module() const { return fModule; }
    // In the module's order: "Level 1x" .. "Level 32x", "All Other Levels".
    UIMIDIParameter* Row(int index) const;
    UIUniversalController* ModeChooser() const { return fMode; }

private:
    HarmonicsSetterCC* fModule = nullptr;   // not owned
    UIMIDIParameter* fRows[kRowCount] = {}; // in the column, as the chooser
    UIUniversalController* fMode = nullptr;
};
