#pragma once

#include "editor/panels/UIPartialProcessor.h"
#include "engine/modules/filters/EvenOddHarmonicsCC.h"

class UIMIDIParameter;
class UIUniversalController;

// The "Even/Odd Harmonics Filter" module's panel: the rows "Even
// Harmonics", "Odd Harmonics" and "Other Partials", then the mode chooser
// ("Change" or "Replace"). Threads and ownership as its base.
class UIEvenOddHarmonicsCC : public UIPartialProcessor
{
public:
    static constexpr int kRowCount = EvenOddHarmonicsCC::kLevelCount;

    UIEvenOddHarmonicsCC(EvenOddHarmonicsCC* module, UIWorkspace* workspace);
    ~UIEvenOddHarmonicsCC() override;

    void ProcessorInternalsChanged() override;

    EvenOddHarmonicsCC* Module() const { return fModule; }
    UIMIDIParameter* Row(int index) const;
    UIUniversalController* ModeChooser() const { return fMode; }

private:
    EvenOddHarmonicsCC* fModule = nullptr;  // not owned
    UIMIDIParameter* fRows[kRowCount] = {}; // in the column, as the chooser
    UIUniversalController* fMode = nullptr;
};
