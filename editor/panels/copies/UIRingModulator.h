#pragma once

#include "editor/panels/UIPartialProcessor.h"

class RingModulator;
class UIMIDIParameter;
class UIUniversalController;

// The Ring Modulator's panel: the "Modulator" row beside the unit switch
// ("Hertz" or "Harmonics"), which re-ranges the parameter and sets it to
// the unit's standard value. Threads and ownership as its base.
class UIRingModulator : public UIPartialProcessor
{
public:
    // The modulator's value after a switch to each unit.
    static constexpr float kStandardHertz = 10.0f;
    static constexpr float kStandardHarmonics = 1.1f;

    UIRingModulator(RingModulator* module, UIWorkspace* workspace);
    ~UIRingModulator() override;

    void ProcessorInternalsChanged() override;
    // The module's mapping becomes `mapping` (0 Hertz, 1 Harmonics): the
    // parameter takes the unit's range and standard value; the row follows.
    void SetFreqMapping(int mapping);

    RingModulator* Module() const { return fModule; }
    UIMIDIParameter* ModulatorRow() const { return fModulator; }
    UIUniversalController* MappingChooser() const { return fMapping; }

private:
    RingModulator* fModule = nullptr;          // not owned
    UIMIDIParameter* fModulator = nullptr;     // in the column
    UIUniversalController* fMapping = nullptr; // in the column
};
