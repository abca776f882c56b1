#pragma once

#include "editor/panels/UIPartialProcessor.h"
#include "editor/panels/envelopes/UIADSREnvelopeEditor.h"
#include "ui/widgets/UIUniversalController.h"

#include <memory>

class ADSREnvelopeProcessor;
class ADSRRedrawWorker;
class UIMIDIParameter;
class UIString;

// The "ADSR Envelope" module's panel: a column of its eight parameter rows
// (Hold Time has none), the "Reset To Zero:" check box and a status line,
// beside the envelope editor whose handles drag the same parameters. Row
// changes reach the editor through a redraw worker, so that a slider
// dragged fast asks for a redraw without waiting for one.
//
// Threads and ownership as its base; the worker (owned) runs on a thread
// of its own and touches only the editor, see ADSRRedrawWorker. The editor
// reports a handle's drag on the input thread without the view lock: the
// handler takes it before it refreshes the rows and the status.
class UIADSREnvelope : public UIPartialProcessor
{
public:
    static constexpr int kRowCount = 8;
    enum Row : int {
        kAttackTimeRow = 0,
        kAttackShapeRow,
        kAttackLevelRow,
        kDecayTimeRow,
        kDecayShapeRow,
        kSustainLevelRow,
        kReleaseTimeRow,
        kReleaseShapeRow,
    };
    static constexpr const char* kDecayInactiveText = "Decay Inactive";
    // The status line is kept this wide, whatever it shows.
    static constexpr const char* kStatusWidthText = "Release Inactive...";

    UIADSREnvelope(ADSREnvelopeProcessor* module, UIWorkspace* workspace);
    ~UIADSREnvelope() override;

    void ProcessorInternalsChanged() override;
    void EnableLiveMode(bool enable) override;

    ADSREnvelopeProcessor* Module() const { return fModule; }
    UIADSREnvelopeEditor* Editor() const { return fEditor; }
    UIMIDIParameter* RowAt(int index) const;
    UIUniversalControllerT<int>* ResetChooser() const { return fReset; }
    UIString* Status() const { return fStatus; }
    // Redraws the worker served so far; -1 without a worker.
    int WorkerRedraws() const;

    // A row or a handle changed the module: the editor is redrawn (through
    // the worker) and the status line follows the sustain level.
    void PostRedraw();
    void CheckStatus();
    // The editor's callback: the rows of the dragged or wheeled handle
    // follow the module, and the status line the sustain level.
    void HandleEdited(UIADSREnvelopeEditor::EditingMode mode);

private:
    ADSREnvelopeProcessor* fModule = nullptr;      // not owned
    UIADSREnvelopeEditor* fEditor = nullptr;       // in the tree
    UIMIDIParameter* fRows[kRowCount] = {};        // in the column
    UIUniversalControllerT<int>* fReset = nullptr; // in the column
    UIString* fStatus = nullptr;                   // in the column
    float fLastSustainLevel = -1.0f;
    std::unique_ptr<ADSRRedrawWorker> fWorker;
};
