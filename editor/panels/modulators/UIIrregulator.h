#pragma once

#include "editor/panels/UIPartialProcessor.h"
#include "ui/widgets/UIUniversalController.h"

class Irregulator;
class UIMIDIParameter;

// The "Jitter&Shimmer CC" module's panel: its eight rows and the LFO shape
// chooser. Threads and ownership as its base.
class UIIrregulator : public UIPartialProcessor
{
public:
    static constexpr int kRowCount = 8;

    UIIrregulator(Irregulator* module, UIWorkspace* workspace);
    ~UIIrregulator() override;

    void ProcessorInternalsChanged() override;

    Irregulator* Module() const { return fModule; }
    // Jitter, Jitter Deviation, Jitter Rate, Jitter Rate Deviation, Shimmer,
    // Shimmer Deviation, Shimmer Rate, Shimmer Rate Deviation.
    UIMIDIParameter* Row(int index) const;
    UIUniversalControllerT<int>* ShapeChooser() const { return fShape; }

private:
    Irregulator* fModule = nullptr;                // not owned
    UIMIDIParameter* fRows[kRowCount] = {};        // in the column
    UIUniversalControllerT<int>* fShape = nullptr; // in the column
};
