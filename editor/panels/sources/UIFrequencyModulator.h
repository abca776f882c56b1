#pragma once

#include "editor/panels/UIPartialProcessor.h"
#include "ui/widgets/UIUniversalController.h"

class FrequencyModulator;
class UIMIDIParameter;

// The FM module's panel: the "Ratio (Fc/Fm)" row with a chooser of ratio
// presets below it, then the "Index" row. Threads and ownership as its
// base; the preset chooser reports on the input thread without the view
// lock, which the preset's refresh of the rows takes.
class UIFrequencyModulator : public UIPartialProcessor
{
public:
    struct RatioPreset {
        const char* label;
        float ratio;
    };
    static constexpr RatioPreset kRatioPresets[] = {
        {"1/4", 0.25f}, {"1/3", 1.0f / 3.0f}, {"1/2", 0.5f}, {"2/3", 2.0f / 3.0f},
        {"3/4", 0.75f}, {"1", 1.0f},          {"3/2", 1.5f}, {"2", 2.0f},
        {"5/2", 2.5f},  {"3", 3.0f},          {"7/2", 3.5f}, {"4", 4.0f}};

    UIFrequencyModulator(FrequencyModulator* module, UIWorkspace* workspace);
    ~UIFrequencyModulator() override;

    // Both rows re-read their parameters.
    void ProcessorInternalsChanged() override;
    // The ratio parameter takes `ratio`, clamped to its range; the rows
    // follow.
    void ApplyRatioPreset(float ratio);

    FrequencyModulator* Module() const { return fModule; }
    UIMIDIParameter* RatioRow() const { return fRatio; }
    UIMIDIParameter* IndexRow() const { return fIndex; }
    UIUniversalControllerT<float>* RatioChooser() const { return fPresets; }

private:
    FrequencyModulator* fModule = nullptr;             // not owned
    UIMIDIParameter* fRatio = nullptr;                 // in the column
    UIMIDIParameter* fIndex = nullptr;                 // in the column
    UIUniversalControllerT<float>* fPresets = nullptr; // in the column
};
