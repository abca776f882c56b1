#pragma once

#include "editor/panels/TimeModeMenu.h"
#include "editor/panels/UIPartialProcessor.h"
#include "editor/panels/sources/QuickPreview.h"
#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"

#include <memory>

class FileBuffer;
class FrequencyScale;
class PartialTimeline;
class Partials;
class PMessage;
class SourcePartials;
class UIButton;
class UIElement;
class UIFilePanel;
class UIPartialEditor;
class UIWorkspace;

// The panel of the partial source module ("Partial Editor"): a tool bar,
// the partial editor over its frequency ruler, and the module's keyframe
// strip with its time-mode button. The tool bar's "Set Up Partials" layer
// sets waveforms, imports spectra and wavetables and sets the octave; the
// quick preview plays the edited partials on the sound manager's private
// channel 16 (see QuickPreview.h).
//
// Threads and ownership as its base: everything on the window's threads
// under the view-hierarchy lock. The file panels' completions run on their
// own looper; they take the view-hierarchy lock before they call the
// importers, and do nothing once the panel has gone (life_token). So do the
// controls of its layers, which report on the input thread without the
// lock and may outlast the panel: the lock first, then the life token.
class UISourcePartials : public UIPartialProcessor
{
public:
    UISourcePartials(SourcePartials* source, UIWorkspace* workspace);
    // Stops the notes of the live preview this panel started, while it still
    // plays; a preview started by another panel is not touched.
    ~UISourcePartials() override;

    // After a preset, a module preset or an import changed the module: the
    // partial editor re-reads the module and the ruler its range.
    void ProcessorInternalsChanged() override;

    // --- quick preview ----------------------------------------------------------
    // Starts a preview of `partials`, or of the edited set (null), which
    // then follows the edits made in this panel.
    void SetupPartialPreview(Partials* partials);
    // The live preview takes the edited set again (after an edit).
    void UpdateLivePreview();
    // The preview-options layer's content; `playing`: the layer restarts the
    // preview on a newly chosen note.
    UIElement* CreateQuickPreviewOptions(bool playing);

    // --- layers -------------------------------------------------------------------
    // The time-mode layer: the shared part plus the interpolation settings.
    UIElement* CreateTimeModeMenu();
    // The "Set Up Partials" layer.
    UIElement* BuildAddWaveformMenu();
    // Applies the generator of a waveform preset code ('sine', 'tria', ...)
    // to the active set, with the layer's settings, and refreshes; an
    // unknown code generates nothing and still refreshes.
    void SetWaveform(unsigned code);
    // Operations no control invokes: the sound-setup layer and the timeline
    // set to play through in `duration` seconds.
    UIElement* BuildSoundSetupMenu();
    void FinishSettingUpTimelineForTime(float duration);

    // After the active set or the keyframes changed from outside the editor:
    // the editor re-reads the module (range computed again when
    // `resetRange`) and shows it whole, the ruler its maximum and the whole
    // range with it, the module recomputes (every
    // keyframe when `allKeyframes`), and the panel is redrawn. The caller
    // holds the view-hierarchy lock; the module's notification takes the
    // sound's mutex.
    void RefreshAfterImport(bool resetRange, bool allKeyframes);
    // The partial editor re-reads the module and shows its whole range; the
    // ruler follows with the maximum and the range.
    void ShowWholeRange();

    // --- imports (UISourcePartialsImport.cpp) -----------------------------------------
    // A file dropped on the partial editor: a wavetable's complete importer.
    void MessageDropped(PPoint point, PMessage* message) override;
    // Importer layers' contents; the caller opens them and owns the buffer
    // until their close function deletes it.
    UIElement* BuildWaveTableImporter(FileBuffer* buffer);
    UIElement* BuildCompleteWaveTableImporter(FileBuffer* buffer);
    static UIElement* BuildCompleteWaveTableImporter(UIWorkspace* workspace, FileBuffer* buffer);
    // The file panels' completions, called under the view-hierarchy lock
    // with the chosen path: a CSV or text spectrum; an audio file for the
    // frame importer or (`complete`) the complete importer, anchored below
    // `anchor` (window coordinates of the pressed button).
    void ImportSpectrumFile(const char* path);
    void ImportWaveTableFile(const char* path, bool complete, PRect anchor);

    // The three open panels of the "Set Up Partials" layer. The chosen path
    // reaches DeliverChosenFile through the window's looper, under the
    // view-hierarchy lock, while this panel still exists.
    enum FileKind { kFileSpectrum, kFileWaveTableFrame, kFileWaveTable };
    void OpenFilePanel(UIButton* button, FileKind kind);
    // Stores the path in its setting and calls the importer of the kind.
    void DeliverChosenFile(FileKind kind, const char* path, PRect anchor);

    // --- members ----------------------------------------------------------------------
    SourcePartials* source = nullptr; // the module shown; not owned
    // Stays null: a preview module belongs to its preview sound, which
    // another panel's preview may delete at any time, so the panel reaches
    // it only through `preview` (quick_preview::Access).
    SourcePartials* preview_module = nullptr;
    UIPartialEditor* partial_editor = nullptr; // child element
    FrequencyScale* ruler = nullptr;           // child element
    PartialTimeline* timeline = nullptr;       // child element
    // The last preview started here, and whether it follows the edited set.
    quick_preview::Ticket preview;
    bool preview_live = false;

    // Tool bar and strip controls (children).
    UIElement* tool_bar = nullptr;
    UIButton* setup_button = nullptr;     // 'gear'
    UIButton* preview_button = nullptr;   // 'volm'
    UIButton* amplitude_button = nullptr; // 'ampl'
    UIButton* phase_button = nullptr;     // 'phi_'
    UIButton* lock_button = nullptr;      // 'lokF'
    UIButton* select_button = nullptr;    // 'arrw'
    UIButton* pencil_button = nullptr;    // 'penc'
    UIButton* timeline_button = nullptr;  // 'timl'
    UIElement* timeline_row = nullptr;

    // Expires with the panel; the file panels' completions hold a weak
    // reference and check it under the view-hierarchy lock.
    std::shared_ptr<char> life_token = std::make_shared<char>(0);
    // The open panel last shown (its chooser ends with it).
    std::unique_ptr<UIFilePanel> file_panel;
};
