#pragma once

#include "editor/panels/UIPartialProcessor.h"
#include "editor/panels/filters/CurvePanelParts.h"

class Filter;
class FrequencyScale;
class Timeline;
class TimelineFilter;
class UIButton;
class UICurveEditor;

// What the Filter and the Octave Filter panels share: a tool bar with the
// frequency-mode and partials-mode buttons, the curve editor over the
// frequency ruler, and the keyframe timeline of the module's curves with
// its time-mode button. The editor edits the keyframe the timeline selects;
// the mode buttons set the mapping of every keyframe and convert no point.
//
// Threads and ownership as its base; the module outlives the panel. Point
// and keyframe edits that add or remove what the audio thread reads take
// the sound's mutex (the editor and the timeline take it themselves) and
// size the module's working curve before the audio thread sees them.
class UITimelineFilterPanel : public UIPartialProcessor
{
public:
    // Binds the editor and the timeline to the module's keyframes again and
    // takes the mode from their mapping.
    void ProcessorInternalsChanged() override;
    void EnableLiveMode(bool enable) override;

    void SetEditingTarget();
    // Any value other than the panel's two modes is only stored.
    void SetEditingMode(int mode);
    int EditingMode() const { return fMode; }

    // The content of the time-mode layer (the caller owns it until it
    // opens it).
    UIElement* CreateTimeModeMenu();

    TimelineFilter* Module() const { return fModule; }
    UICurveEditor* Editor() const { return fParts.editor; }
    FrequencyScale* Ruler() const { return fParts.ruler; }
    Timeline* KeyframeTimeline() const { return fParts.timeline; }
    UIButton* TimeModeButton() const { return fParts.time_mode_button; }
    UIButton* FrequencyButton() const { return fParts.frequency_button; }
    UIButton* PartialsButton() const { return fParts.partials_button; }
    UIElement* TimelineRow() const { return fParts.timeline_row; }
    const CurvePanelParts& Parts() const { return fParts; }

protected:
    // `octave`: one octave's axis, 1 to 2 (modes 2 and 3), else 0 to half
    // the sampling rate or to the harmonic count (modes 0 and 1).
    UITimelineFilterPanel(TimelineFilter* module, UIWorkspace* workspace, bool octave,
                          int* harmonicCount, const char* frequencyHelp, const char* partialsHelp);

private:
    TimelineFilter* fModule = nullptr; // not owned
    CurvePanelParts fParts;
    bool fOctave = false;
    int* fHarmonicCount = nullptr; // the module's, not owned; null: none
    int fMode = CurvePanelParts::kEditFrequency;
};

// The panel of the "Filter" module: gain over frequency (0 to half the
// sampling rate) or over partial numbers (0 to the module's harmonic
// count, which the ruler's "Harmonic Count:" entry sets).
class UIFilter : public UITimelineFilterPanel
{
public:
    UIFilter(Filter* module, UIWorkspace* workspace);
    ~UIFilter() override;
};
