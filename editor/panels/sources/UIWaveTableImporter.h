#pragma once

#include "editor/panels/sources/WaveTableImport.h"
#include "ui/elements/UIElement.h"

#include <functional>
#include <memory>

class FileBuffer;
class PartialProcessor;
class SourcePartials;
class UIButton;
class UILineSegmentView;
class UIString;
class UIWindowBase;
class UIWorkspace;
template <typename T> class UIValueSelector;
template <typename T> class UIUniversalControllerT;

// UIWaveTableImporter: the content of an importer layer of the partial
// source. It shows a wave file's current cycle and that cycle's spectrum,
// lets the user choose the cycle size (wavetables), the frame shown and the
// number of harmonics, and imports with its button. What the import does is
// the creator's (ImportFunction): a frame into the edited set, every frame
// into the module's keyframes, or a new module on the workspace.
//
// Each importer kind starts from the values it remembered last
// (wavetable_import::RememberedFor), in any panel or workspace.
//
// Ownership: the importer owns the file buffer; it goes with the layer.
// Its parent (the layer) owns the importer.
//
// Threads: built on any thread before its layer opens; its controls and the
// button run on the window's input thread. They change elements under the
// window's view lock and modules only through the ImportFunction (which
// takes the sound's mutex).
class UIWaveTableImporter : public UIElement
{
public:
    using Kind = wavetable_import::ImporterKind;
    // Writes the import; kOK closes the importer, a failure status is shown
    // and the importer stays.
    using ImportFunction = std::function<int(UIWaveTableImporter&)>;

    // Takes ownership of `buffer` (may be null: nothing to import).
    UIWaveTableImporter(Kind kind, FileBuffer* buffer, ImportFunction import);
    ~UIWaveTableImporter() override;
    UIWaveTableImporter(const UIWaveTableImporter&) = delete;
    UIWaveTableImporter& operator=(const UIWaveTableImporter&) = delete;

    // Opens `content` as a standard modal layer beside the zero-size
    // rectangle at `point`, below it, without title and buttons. Its close
    // function closes `parent` as well when that is not 0 (the "Set Up
    // Partials" layer that opened a file panel) and nothing else: a layer
    // above or below that is not the importer's stays. The layer's id, or 0
    // when it could not open (then `content` is deleted).
    static layer_id Open(UIWindowBase* window, UIElement* content, PPoint point, layer_id parent);

    // --- the controls' actions (also for tests) ---------------------------------
    // A cycle size from the menu; a size longer than the file is refused and
    // the menu shows the previous one again.
    void ChooseCycleSize(int size);
    // The frame shown, from 1.
    void ChooseFrame(int oneBased);
    // The import button: the import function, then the importer's own layer
    // closes. kOK or the failure status (shown as an error message).
    int Import();

    // --- what the importer holds -------------------------------------------------
    Kind ImporterKind() const { return fKind; }
    const FileBuffer* Buffer() const { return fBuffer.get(); }
    const wavetable_import::Framing& Framing() const { return fFraming; }
    int CurrentFrame() const;
    int Harmonics() const;
    layer_id Layer() const { return fLayer; }
    // Null where the importer shows none (single-cycle mode).
    UIUniversalControllerT<int>* CycleMenu() const { return fCycleMenu; }
    UIValueSelector<int>* FrameSelector() const { return fFrameSelector; }
    UIValueSelector<int>* HarmonicsSelector() const { return fHarmonicsSelector; }
    UIString* Information() const { return fInformation; }
    UILineSegmentView* Preview() const { return fPreview; }
    UIButton* ImportButton() const { return fImportButton; }

    // Import functions of the three kinds. The module is held (a reference)
    // for as long as the function lives, so an importer that outlives its
    // panel writes into a module that still exists. `refreshed` runs after a
    // successful import (the panel brings its editors in line).
    static ImportFunction FrameInto(SourcePartials* module, std::function<void()> refreshed);
    static ImportFunction KeyframesInto(SourcePartials* module, std::function<void()> refreshed);
    static ImportFunction NewModuleOn(UIWorkspace* workspace);

    // The "CSV..." panel's completion: the spectrum file's frames into the
    // module (wavetable_import::ImportSpectrumFrames), then `refreshed`. A
    // file that cannot be read, or whose frames cannot be, shows the alert
    // "An error occurred!" and leaves the module as it was: a reader that
    // failed half-way has nothing whole to import. kOK or the failure.
    static int ImportSpectrumFile(SourcePartials* module, const char* path,
                                  const std::function<void()>& refreshed);
    // The "Wavetable Frame..." and "Wavetable..." panels' completion: the
    // file read, recognised by its header; on failure the alert "An error
    // occurred!" with "File open error!" and null. Otherwise a new buffer,
    // which the caller hands to an importer.
    static FileBuffer* ReadWaveTableFile(const char* path);

private:
    void Build();
    void UpdatePreview();
    void UpdateInformation();
    // Stores the importer's values as its kind's.
    void Remember();

    Kind fKind;
    std::unique_ptr<FileBuffer> fBuffer;
    ImportFunction fImport;
    wavetable_import::Framing fFraming;
    wavetable_import::Remembered fValues; // this importer's; the controls bind to it
    layer_id fLayer = 0;
    UIUniversalControllerT<int>* fCycleMenu = nullptr;
    UIValueSelector<int>* fFrameSelector = nullptr;
    UIValueSelector<int>* fHarmonicsSelector = nullptr;
    UIString* fInformation = nullptr;
    UILineSegmentView* fPreview = nullptr;
    UIButton* fImportButton = nullptr;
};

// The workspace's answer to a dropped audio file: the workspace importer
// for it, opened at the drop point; a file with samples that are no numbers
// gets an error message instead. Takes the file.
void OpenWorkspaceWaveTableImporter(UIWorkspace* workspace, PPoint point,
                                    std::unique_ptr<FileBuffer> file);
