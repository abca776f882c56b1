#pragma once

#include "editor/panels/UIPartialProcessor.h"
#include "editor/panels/sources/QuickPreview.h"

#include <memory>

class FrequencyScale;
class NoisePartials;
class NoiseTimeline;
class Partials;
class SoundManager;
class UIButton;
class UINoiseEditor;
class UIString;

// The panel of the "Noise Editor" source: a tool bar (the "Noise Settings"
// layer, the timeline switch, the quick preview and the two editing
// tools), the noise editor over its frequency ruler and, while the module
// runs a keyframe timeline, a row with the time-mode button and the
// keyframe strip. A drop onto the panel is ignored.
//
// Threads and ownership as its base: the handlers run on the window's
// input thread without the view-hierarchy lock and take it before they
// touch an element (the timeline switch then takes the sound's mutex for
// the module's change). The layers' handlers (the preview keyboard) run
// under that lock and check fLifeToken under it: a layer may outlast the
// panel. The quick preview plays a sound of
// its own on the sound manager's channel with byte 16 (QuickPreview), which
// never reads the edited partials: it plays copies handed over after each
// edit, so that no edit, keyframe removal or timeline switch frees what it
// renders.
class UINoisePartials : public UIPartialProcessor
{
public:
    static constexpr unsigned char kPreviewChannel = 16;

    UINoisePartials(NoisePartials* module, UIWorkspace* workspace);
    // Stops the preview this panel started, if it still plays.
    ~UINoisePartials() override;

    void MessageDropped(PPoint point, PMessage* message) override;
    // Rebinds the editor and ruler; removes the timeline row when the
    // module has lost its timeline.
    void ProcessorInternalsChanged() override;

    // The layers' contents; the caller owns them until it opens them.
    UIElement* BuildNoiseSetupMenu();
    UIElement* CreateQuickPreviewOptions(bool playing);
    UIElement* CreateTimeModeMenu();
    // Starts a quick preview of `set` (copied) or, for null, of the
    // module's active partials, which follow every later edit.
    void SetupPartialPreview(Partials* set);
    // Stops this panel's preview (all notes off on channel 16) while it is
    // still the one installed there.
    void StopPartialPreview();
    // The live preview this panel started (tests).
    const quick_preview::Ticket& PreviewTicket() const { return fPreviewTicket; }

    // The timeline switch's work after the toggle changed, callable
    // without a pointer (tests).
    void TimelineToggled(bool on);
    // The editing tool: 0 select, 1 pencil.
    void SetEditingMode(int mode);

    NoisePartials* Module() const { return fModule; }
    UINoiseEditor* Editor() const { return fEditor; }
    FrequencyScale* Ruler() const { return fRuler; }
    UIButton* TimelineToggle() const { return fTimelineToggle; }
    NoiseTimeline* Timeline() const { return fTimeline; }
    UIButton* SettingsButton() const { return fSettingsButton; }
    UIButton* PreviewToggle() const { return fPreviewToggle; }
    UIButton* SelectButton() const { return fSelectButton; }
    UIButton* PencilButton() const { return fPencilButton; }

private:
    void BuildTimelineRow();
    void RemoveTimelineRow();
    void RelayoutBody();
    void PreviewToggled(UIButton* button);
    // Hands the preview a copy of the edited partials after an edit.
    void FollowEdit();
    // Stops the preview's note and presses the stored one.
    void RestartPreviewNote();
    SoundManager* Manager() const;
    // A copy of the edited (active) partials, taken under the sound's
    // mutex; false when there is no active set.
    bool CopyEdited(Partials& copy) const;
    signed char PreviewNote() const;
    void StorePreviewNote(signed char note);

    NoisePartials* fModule = nullptr; // not owned
    UINoiseEditor* fEditor = nullptr;
    FrequencyScale* fRuler = nullptr;
    UIButton* fTimelineToggle = nullptr;
    NoiseTimeline* fTimeline = nullptr;
    UIElement* fTimelineRow = nullptr;
    UIButton* fSettingsButton = nullptr;
    UIButton* fPreviewToggle = nullptr;
    UIButton* fSelectButton = nullptr;
    UIButton* fPencilButton = nullptr;
    // The live preview this panel started; invalid when none or when it
    // plays a given set. The preview's module is reached only through it.
    quick_preview::Ticket fPreviewTicket;
    // Expires with the panel: the layers it opens may outlast it.
    std::shared_ptr<char> fLifeToken = std::make_shared<char>(0);
};
