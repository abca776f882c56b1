#pragma once

#include "editor/panels/UIPartialProcessor.h"

class Decay;
class FrequencyScale;
class UIButton;
class UICurveEditor;

// Editing modes of the Decay panel: the curve's x axis in Hertz or in
// harmonic numbers.
enum FrequencyEditingMode : int {
    kFrequencyEditingHertz = 0,
    kFrequencyEditingPartials = 1,
};

// The "Decay" module's panel: the decay rate (0 sustained .. 1 fastest) of
// its first keyframe over frequency or harmonic number, in a curve editor
// under a tool bar that switches the mapping and over a zoomable ruler.
// Switching the mapping does not convert the curve's points.
//
// Threads and ownership as its base. Edits that add or remove points take
// the sound's mutex and size the module's working curves under it. The
// editing mode's switch (its radio buttons report on the input thread)
// takes the view lock itself before it changes the ruler and the editor.
class UIDecay : public UIPartialProcessor
{
public:
    static constexpr float kMaximumHarmonic = 200;
    // The horizontal range in Hertz for a sound without a sampling rate.
    static constexpr float kFallbackMaximumFrequency = 24000;
    static constexpr const char* kPartialsFormat = "%.1fx ▸ %.1f %%";
    static constexpr const char* kFrequencyFormat = "%.0f Hz ▸ %.1f %%";

    UIDecay(Decay* module, UIWorkspace* workspace);
    ~UIDecay() override;

    void SetEditingMode(FrequencyEditingMode mode);
    FrequencyEditingMode EditingMode() const { return fMode; }
    void ProcessorInternalsChanged() override;
    void EnableLiveMode(bool enable) override;

    Decay* Module() const { return fModule; }
    UICurveEditor* Editor() const { return fEditor; }
    FrequencyScale* Ruler() const { return fRuler; }
    UIButton* FrequencyButton() const { return fFrequencyButton; }
    UIButton* PartialsButton() const { return fPartialsButton; }
    // Half the sound's sampling rate, or the fallback.
    float MaximumFrequency() const;

private:
    Decay* fModule = nullptr;             // not owned
    UICurveEditor* fEditor = nullptr;     // in the tree
    FrequencyScale* fRuler = nullptr;     // in the tree
    UIButton* fFrequencyButton = nullptr; // in the tool bar
    UIButton* fPartialsButton = nullptr;  // in the tool bar
    FrequencyEditingMode fMode = kFrequencyEditingHertz;
};
