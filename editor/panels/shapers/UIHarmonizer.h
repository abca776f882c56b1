#pragma once

#include "editor/panels/UIPartialProcessor.h"
#include "ui/widgets/UIUniversalController.h"

class Harmonizer;
class UIMIDIParameter;

// The Harmonizer's panel: the "Amount" row and the snap chooser. Threads
// and ownership as its base.
class UIHarmonizer : public UIPartialProcessor
{
public:
    UIHarmonizer(Harmonizer* module, UIWorkspace* workspace);
    ~UIHarmonizer() override;

    void ProcessorInternalsChanged() override;

    Harmonizer* Module() const { return fModule; }
    UIMIDIParameter* AmountRow() const { return fAmount; }
    UIUniversalControllerT<int>* SnapChooser() const { return fSnap; }

private:
    Harmonizer* fModule = nullptr;              // not owned
    UIMIDIParameter* fAmount = nullptr;         // in the column
    UIUniversalControllerT<int>* fSnap = nullptr; // in the column
};
