#pragma once

#include "editor/panels/TimeModeMenu.h"
#include "editor/panels/UIPartialProcessor.h"
#include "editor/panels/filters/CurvePanelParts.h"

class FrequencyScale;
class Timeline;
class Tremolo;
class TremoloVibrato;
class UIButton;
class UICurveEditor;

// What the Tremolo and the Vibrato panels share: the curve panel of the
// Filter (tool bar with the frequency-mode and partials-mode buttons, curve
// editor over the frequency ruler, keyframe timeline with its time-mode
// button) with three target buttons that choose which of the module's
// curves the editor shows (LFO rate, depth, or the start phase, which has no
// keyframes and so no timeline), and a button that opens the LFO shape
// chooser. The mode buttons set the mapping of the shown curve only.
//
// Threads and ownership as its base; the module outlives the panel. Edits
// that add or remove points or keyframes take the sound's mutex (the editor
// and the timeline take it themselves) and size the module's working
// curves before the audio thread sees them.
class UILFOCurvePanel : public UIPartialProcessor
{
public:
    // The texts that differ between the two panels.
    struct Texts {
        const char* rate_help;
        const char* depth_help;
        const char* phase_help;
        const char* rate_name;
        const char* depth_name;
        const char* phase_name;
    };

    // Shows the current target's curve again and takes the mode from its
    // mapping.
    void ProcessorInternalsChanged() override;
    void EnableLiveMode(bool enable) override;

    // 0 rate, 1 depth, 2 phase; any other value is only stored.
    void SetEditingTarget(EditingTarget target);
    // 0 frequency, 1 partials; any other value is only stored.
    void SetEditingMode(int mode);
    EditingTarget Target() const { return fTarget; }
    int EditingMode() const { return fMode; }

    // The content of the time-mode layer for the shown target (the caller
    // owns it until it opens it).
    UIElement* CreateTimeModeMenu();

    TremoloVibrato* Module() const { return fModule; }
    UICurveEditor* Editor() const { return fParts.editor; }
    FrequencyScale* Ruler() const { return fParts.ruler; }
    Timeline* KeyframeTimeline() const { return fParts.timeline; }
    UIButton* TimeModeButton() const { return fParts.time_mode_button; }
    UIButton* FrequencyButton() const { return fParts.frequency_button; }
    UIButton* PartialsButton() const { return fParts.partials_button; }
    UIButton* TargetButton(EditingTarget target) const;
    UIButton* ShapeButton() const { return fShapeButton; }
    UIElement* TimelineRow() const { return fParts.timeline_row; }
    const CurvePanelParts& Parts() const { return fParts; }

protected:
    UILFOCurvePanel(TremoloVibrato* module, UIWorkspace* workspace, const Texts& texts);

private:
    TremoloVibrato* fModule = nullptr; // not owned
    CurvePanelParts fParts;
    Texts fTexts;
    UIButton* fTargetButtons[3] = {};
    UIButton* fShapeButton = nullptr;
    EditingTarget fTarget = 0;
    int fMode = CurvePanelParts::kEditFrequency;
};

// The panel of the "Tremolo" module: the partials' amplitude LFOs.
class UITremolo : public UILFOCurvePanel
{
public:
    UITremolo(Tremolo* module, UIWorkspace* workspace);
    ~UITremolo() override;
};
