#pragma once

#include "editor/panels/UIPartialProcessor.h"
#include "ui/window/UIWindowBase.h"

#include <memory>

class FileBuffer;
class InstrumentEnvelope;
class UIButton;
class UIFilePanel;
class UIMIDIParameter;
class UINaturalEnvelopeEditor;
class UIString;
class UIURLString;
template <typename T> class UIUniversalControllerT;

// The Natural Envelope module's panel: the rows Attack Level, Release Time
// and Release Shape, the sustain chooser, "Load Envelope..." (an open panel,
// then a dialog that turns the chosen recording into envelope points), the
// point count and sample length, and the links "Smooth" and "Downscale
// Envelope"; beside them the envelope itself with its sustain marker.
//
// Threads and ownership as its base. The open panel answers on its own
// looper: the answer is posted to the window's looper, which takes the view
// lock and drops it when the panel has gone meanwhile (life token). The
// dialog's "Import!" likewise finds out under the view lock whether the
// panel still exists. Edits of the envelope go through EnvelopeImport,
// which swaps them in under the sound's mutex.
class UIInstrumentEnvelope : public UIPartialProcessor
{
public:
    UIInstrumentEnvelope(InstrumentEnvelope* module, UIWorkspace* workspace);
    ~UIInstrumentEnvelope() override;

    // The rows re-read their parameters, the chooser its mode, the editor
    // the points and the sustain marker, and the info text is rewritten.
    void ProcessorInternalsChanged() override;

    // "Load Envelope..." pressed: the open panel, for the button's window.
    void OpenLoadPanel(UIButton* button);
    // A file was chosen (the open panel's answer, on the window's looper):
    // stores the path in "last_envelope_path", reads the file and opens
    // the import dialog below `anchor`, or shows the refusal. Under the
    // view lock or none (it takes it to open the layer).
    void FileChosen(const char* path, PRect anchor);
    // The import dialog's content for the file read last (the caller opens
    // it); null without a usable file.
    UIElement* BuildImportDialog();
    // "Import!": converts the file read last with the dialog's choices.
    void Import(int channel, int startFromZero);
    // The sustain chooser's change (the chooser has written the mode).
    void SustainModeChanged();
    void Smooth();
    // Refused with an animated error in `messageWindow` (when not null).
    void Downscale(UIWindowBase* messageWindow);

    InstrumentEnvelope* Module() const { return fModule; }
    UINaturalEnvelopeEditor* Editor() const { return fEditor; }
    UIString* InfoText() const { return fInfo; }
    UIMIDIParameter* AttackLevelRow() const { return fAttackLevel; }
    UIMIDIParameter* ReleaseTimeRow() const { return fReleaseTime; }
    UIMIDIParameter* ReleaseShapeRow() const { return fReleaseShape; }
    UIUniversalControllerT<int>* SustainChooser() const { return fSustain; }
    UIButton* LoadButton() const { return fLoadButton; }
    UIURLString* SmoothLink() const { return fSmooth; }
    UIURLString* DownscaleLink() const { return fDownscale; }
    const FileBuffer& LastFile() const { return *fFile; }
    UIFilePanel* FilePanel() const { return fFilePanel.get(); }

    // The filters of the open panel.
    static constexpr char kEnvelopeFileFilters[] =
        "Audio Files (*.wav, *.aiff, *.aif):*.wav;*.aiff;*.aif:All Files:*.*";
    static constexpr char kEnvelopeFileTitle[] = "Import Envelope From WAV/AIFF File";

private:
    void ImportFrom(const FileBuffer& file, int channel, int startFromZero);
    void RewriteInfo();
    // Hands the editor the module's points and, with a sustain mode, the
    // marker at the stored position with the current sample length.
    void FollowModule();

    InstrumentEnvelope* fModule = nullptr; // not owned
    // The audio file last read by an import; shared with the dialog's
    // "Import!", which may outlive the panel for a moment.
    std::shared_ptr<FileBuffer> fFile;
    UINaturalEnvelopeEditor* fEditor = nullptr;
    UIString* fInfo = nullptr;
    UIMIDIParameter* fAttackLevel = nullptr;
    UIMIDIParameter* fReleaseTime = nullptr;
    UIMIDIParameter* fReleaseShape = nullptr;
    UIUniversalControllerT<int>* fSustain = nullptr;
    UIButton* fLoadButton = nullptr;
    UIURLString* fSmooth = nullptr;
    UIURLString* fDownscale = nullptr;
    // Expires with the panel; answers that arrive later check it under the
    // view lock.
    std::shared_ptr<char> fLifeToken = std::make_shared<char>(0);
    // The layer of the dialog built last, once opened; its "Import!" closes
    // it.
    std::shared_ptr<layer_id> fDialogLayer;
    // The open panel last shown (its chooser ends with it).
    std::unique_ptr<UIFilePanel> fFilePanel;
};
