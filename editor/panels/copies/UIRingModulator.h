#pragma once

#include "editor/panels/UIPartialProcessor.h"

class RingModulator;
class UIMIDIParameter;
class UIUniversalController;

// The Ring Modulator's panel: the "Modulator" row beside the unit switch
// ("Hertz" or "Harmonics"), which re-ranges the parameter and sets it to
// the unit's standard value. Threads and ownership as its base; the unit
// chooser reports on the input thread without the view lock. The switch
// takes it, then the sound's mutex, to re-range the parameter (the row
// draws its range and format under the view lock, the audio thread reads
// the range under the mutex), and refreshes the row under it.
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
