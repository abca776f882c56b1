/*
 * Builds the control column of an envelope panel beside its curve editor, and turns a chosen audio
 * file into the module's envelope points. Loading runs from OpenLoadPanel through an answer posted
 * to the window's looper to FileChosen, BuildImportDialog and the "Import!" press, which ends in
 * ImportFrom. The resolution is not handed along with the dialog's other choices: the chooser
 * stores it as a setting and ImportFrom reads it back. The module holds the real data and the
 * editor draws a copy of the points, so code that changes the envelope calls FollowModule
 * afterwards, and RewriteInfo where the point count or sample length may differ.
 */
#include "editor/panels/envelopes/UIInstrumentEnvelope.h"

#include "editor/panels/ParameterColumn.h"
#include "editor/panels/envelopes/EnvelopeImport.h"
#include "editor/panels/envelopes/UINaturalEnvelopeEditor.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "editor/shell/QorinEditor.h"
#include "editor/workspace/UIWorkspace.h"
#include "engine/audiofile/FileBuffer.h"
#include "engine/modules/envelopes/InstrumentEnvelope.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "platform/PlatformFolders.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIURLString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/window/UIFilePanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

namespace instrument_envelope_panel
{

constexpr std::uint32_t kSynthBackgroundToken = 0x020000;
constexpr std::uint32_t kLabelToken = 0xFF0000;
constexpr float kColumnMargin = 10;
constexpr float kSeparatorWidth = 10;

// Both keys name entries in the editor's settings; under a changed key, values written with the
// old one would no longer be found.
constexpr char kPathSetting[] = "last_envelope_path";
constexpr char kResolutionSetting[] = "last_envelope_reso";

constexpr char kLoadHelp[] = "Load envelope from uncompressed WAV or AIFF file";
constexpr char kResolutionHelp[] =
    "Specify the length of one envelope sample in milliseconds.\nIntermediate samples are "
    "interpolated.\nIt is not a good idea to use a very high resolution.";
constexpr char kStartFromZeroHelp[] =
    "The envelope can be forced to start from zero amplitude.\nThis may or may not be what you "
    "want.\nStarting from zero will sound bad with lower resolution\n(higher milliseconds per "
    "envelope sample)";

// The two settings: the editor's settings context, or, for a workspace
// without an editor (tests, the gallery), values of the process.
struct FallbackSettings {
    // Guards the three fields below. The accessors hold it only while they copy a value in or out,
    // so no reference to the guarded data leaves them.
    std::mutex mutex;
    std::string path;
    // Tells "never stored" from a stored path: while false, the first LastPath fills in the
    // documents folder.
    bool pathSet = false;
    std::int32_t resolution = kDefaultEnvelopeResolution;
};

// A function-local static is built on the first call, safely even when two threads arrive
// together, and is then shared by all panels that have no editor.
FallbackSettings& Fallback()
{
    static FallbackSettings settings;
    return settings;
}

// Null when the panel has no workspace or the workspace has no editor; the setting functions below
// take null as the sign to use the process-wide values.
QorinEditor* EditorOf(const UIPartialProcessor& panel)
{
    UIWorkspace* workspace = panel.Workspace();
    return workspace != nullptr ? workspace->Editor() : nullptr;
}

std::string LastPath(const UIPartialProcessor& panel)
{
    const std::string documents = PlatformFolders::DocumentsFolder();
    if (QorinEditor* editor = EditorOf(panel)) {
        const char* path = editor->GetString(kPathSetting, documents.c_str());
        // Both branches yield a new std::string, so the characters are copied before `documents`
        // is destroyed. That matters should the setting hand back the very default pointer it was
        // given.
        return path != nullptr ? path : documents;
    }
    FallbackSettings& fallback = Fallback();
    std::lock_guard<std::mutex> lock(fallback.mutex);
    if (!fallback.pathSet) {
        fallback.path = documents;
        fallback.pathSet = true;
    }
    return fallback.path;
}

void StorePath(const UIPartialProcessor& panel, const char* path)
{
    if (QorinEditor* editor = EditorOf(panel)) {
        editor->SetString(kPathSetting, path);
        return;
    }
    FallbackSettings& fallback = Fallback();
    std::lock_guard<std::mutex> lock(fallback.mutex);
    fallback.path = path;
    fallback.pathSet = true;
}

// `defaultValue` counts only with an editor. The process-wide value always holds something,
// starting at kDefaultEnvelopeResolution, so it is returned as it is.
std::int32_t StoredResolution(QorinEditor* editor, std::int32_t defaultValue)
{
    if (editor != nullptr)
        return editor->GetInt32(kResolutionSetting, defaultValue);
    FallbackSettings& fallback = Fallback();
    std::lock_guard<std::mutex> lock(fallback.mutex);
    return fallback.resolution;
}

void StoreResolution(QorinEditor* editor, std::int32_t value)
{
    if (editor != nullptr) {
        editor->SetInt32(kResolutionSetting, value);
        return;
    }
    FallbackSettings& fallback = Fallback();
    std::lock_guard<std::mutex> lock(fallback.mutex);
    fallback.resolution = value;
}

UIString* MakeText(const char* text)
{
    // A null font is the system font, which the text object takes itself.
    return new UIString(text, nullptr, kLabelToken, true);
}

UILabelGroup* MakeLabelled(const char* label, UIElement* child)
{
    return new UILabelGroup(label, -1, child, 0, nullptr, kLabelToken);
}

UIUniversalControllerT<int>* MakeButtons()
{
    return new UIUniversalControllerT<int>(kUniSingleChoice, kUniMenuField | kUniButtonsOneRow);
}

// The view lock of the panel's window, for the press functions, which run
// on the input thread without it: the editor's points, the marker and the
// info text belong to the lock's holder. Without a window (a panel not
// shown yet) there is nothing to lock; `Refused` tells that the window is
// closing and the press should do nothing.
class PanelLock
{
public:
    explicit PanelLock(UIElement* panel) : fWindow(panel->Window()), fLock(fWindow) {}
    // Without a window this is false and the caller goes on unlocked; with a window it is true
    // exactly when the lock was not obtained.
    bool Refused() const { return fWindow != nullptr && !fLock.IsLocked(); }

private:
    // Must stay declared before fLock: members are initialised in declaration order, and fLock is
    // built from this pointer.
    UIWindowBase* fWindow;
    UIViewLock fLock;
};

// The dialog's choosers, read by "Import!".
struct DialogChoices {
    UIUniversalControllerT<int>* channel = nullptr; // null for a mono file
    UIUniversalControllerT<int>* startFromZero = nullptr;
};

} // namespace instrument_envelope_panel

UIInstrumentEnvelope::UIInstrumentEnvelope(InstrumentEnvelope* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module), fFile(std::make_shared<FileBuffer>())
{
    namespace iep = instrument_envelope_panel;
    // Leaving here keeps the child pointers null, which is why the methods below test fEditor,
    // fInfo or fModule before they work. fFile already holds an empty buffer, so dereferencing it
    // is valid even before a file was read.
    if (Body() == nullptr || module == nullptr)
        return;
    auto* column = new UIBackground(iep::kSynthBackgroundToken, 0);
    column->SetGroupKind(UI_GROUP_VERTICAL);
    column->SetFlags(column->Flags() | UI_REMOVE_WHEN_SIZED_TO_SMALLER_THAN_MINIMUM);
    column->SetInsideMargins(iep::kColumnMargin, iep::kColumnMargin, iep::kColumnMargin,
                             iep::kColumnMargin);
    Body()->SetFlags(Body()->Flags() | UI_USE_PARENTS_DATAPOSITION);

    // One label width serves all three rows, measured from the release shape's name plus 8: a name
    // 90 wide gives 98. Without a font engine it stays 8.
    float labelWidth = 8;
    if (PFontEngine* engine = PFontEngine::Default())
        labelWidth += float(
            engine->GetTextSize(module->release_shape.Name().String(), nullptr, nullptr, nullptr));
    fAttackLevel = new UIMIDIParameter(module->attack_level, labelWidth);
    fReleaseTime = new UIMIDIParameter(module->release_time, labelWidth);
    fReleaseShape = new UIMIDIParameter(module->release_shape, labelWidth);

    fEditor = new UINaturalEnvelopeEditor();

    fSustain = new UIUniversalControllerT<int>(module->sustain_mode, kUniMenuField);
    // The row has not been laid out yet, so its layout is calculated first to get a preferred
    // width. The sustain chooser is then forced to that width to match the rows above it.
    fReleaseShape->CalculateLayoutBottomToTop();
    float rowWidth = 0, rowHeight = 0;
    fReleaseShape->GetPreferredSize(&rowWidth, &rowHeight);
    if (rowWidth > 0)
        fSustain->AddLayoutRuleForceWidth(rowWidth);
    fSustain->fChangeFunction = [this](UIUniversalControllerT<int>*, ui_action) {
        SustainModeChanged();
    };

    // Created empty because RewriteInfo returns early without fInfo; the call that follows puts in
    // the real text.
    fInfo = iep::MakeText("");
    RewriteInfo();

    fLoadButton =
        new UIButton("Load Envelope...", [this](UIButton* button) { OpenLoadPanel(button); });
    fLoadButton->SetHelpText(iep::kLoadHelp);

    fSmooth = new UIURLString(
        "[*0.9]Smooth[/*]", [this](UIURLString*) { Smooth(); }, true);
    fDownscale = new UIURLString(
        "[*0.9]Downscale Envelope[/*]", [this](UIURLString* link) { Downscale(link->Window()); },
        true);
    auto* links = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    links->AddElement(fSmooth);
    links->AddElement(iep::MakeText("[*0.9]or[/*]"));
    links->AddElement(fDownscale);

    auto* gap = new UIElement(PRect(0, 0, 1, 1), nullptr, UI_FLAGS_NONE, 1, 1, 20, 20, -2, 0);
    auto* filler = new UIElement(PRect(0, 0, 1, 1), nullptr, UI_FLAGS_NONE, 1, 1, 1,
                                 UIElement::kNoLimit, 0, 0);
    column->AddElement(fAttackLevel);
    column->AddElement(fReleaseTime);
    column->AddElement(fReleaseShape);
    column->AddElement(fSustain);
    column->AddElement(gap);
    column->AddElement(fLoadButton);
    column->AddElement(fInfo);
    column->AddElement(links);
    column->AddElement(filler);

    // Needs fEditor, and gives it points and marker before it is placed in the panel.
    FollowModule();

    AddColumnBesideEditor(this, column, fEditor, iep::kSeparatorWidth, 0);
    KeepPanelTallEnough(this);
}

UIInstrumentEnvelope::~UIInstrumentEnvelope()
{
    // Answers still on their way find the token gone.
    fLifeToken.reset();
    // Cancels a chooser still open; no answer comes after this.
    fFilePanel.reset();
}

// Brings the controls back in line after the module's values were changed from elsewhere. A null
// fEditor means the constructor built nothing, so there is nothing to refresh.
void UIInstrumentEnvelope::ProcessorInternalsChanged()
{
    if (fEditor == nullptr)
        return;
    const instrument_envelope_panel::PanelLock lock(this);
    if (lock.Refused())
        return;
    fAttackLevel->DefaultValueChangedExternally();
    fReleaseTime->DefaultValueChangedExternally();
    fReleaseShape->DefaultValueChangedExternally();
    fSustain->UpdateCurrentUIElement();
    FollowModule();
    RewriteInfo();
    fEditor->Invalidate();
}

void UIInstrumentEnvelope::RewriteInfo()
{
    if (fInfo == nullptr || fModule == nullptr)
        return;
    fInfo->SetText(
        EnvelopeInfoText(fModule->envelope.CountItems(), fModule->sample_length.Value()).String(),
        true);
}

void UIInstrumentEnvelope::FollowModule()
{
    if (fEditor == nullptr || fModule == nullptr)
        return;
    // SetPoints copies the levels, so the editor goes on showing the old curve after an edit until
    // this runs again. The sustain position is different: the editor gets its address and reads
    // and writes the module's own value.
    fEditor->SetPoints(fModule->envelope);
    // The marker shows whenever the module has a sustain mode, built anew
    // or refreshed, with the length the points are now apart.
    if (fModule->sustain_mode.Value() == InstrumentEnvelope::kNoSustain)
        fEditor->SetSustainPoint(nullptr, fModule->sample_length.Value());
    else
        fEditor->SetSustainPoint(&fModule->sustain_point, fModule->sample_length.Value());
}

void UIInstrumentEnvelope::SustainModeChanged()
{
    if (fEditor == nullptr || fModule == nullptr)
        return;
    const instrument_envelope_panel::PanelLock lock(this);
    if (lock.Refused())
        return;
    // A null position makes the editor draw no marker and ignore presses and moves. Otherwise the
    // sustain point is placed first, so that the marker shows the resulting position. The points
    // have not changed, so they are not copied again.
    if (fModule->sustain_mode.Value() == InstrumentEnvelope::kNoSustain) {
        fEditor->SetSustainPoint(nullptr, fModule->sample_length.Value());
    } else {
        (void)PlaceSustainPoint(*fModule);
        fEditor->SetSustainPoint(&fModule->sustain_point, fModule->sample_length.Value());
    }
    fEditor->Invalidate();
}

void UIInstrumentEnvelope::Smooth()
{
    if (fModule == nullptr)
        return;
    const instrument_envelope_panel::PanelLock lock(this);
    if (lock.Refused())
        return;
    // The edit, the editor's new copy and the repaint all happen under one lock, so no render
    // under that lock falls between them.
    SmoothModuleEnvelope(*fModule);
    FollowModule();
    Invalidate();
}

void UIInstrumentEnvelope::Downscale(UIWindowBase* messageWindow)
{
    if (fModule == nullptr)
        return;
    const instrument_envelope_panel::PanelLock lock(this);
    if (lock.Refused())
        return;
    // Null means the envelope was downscaled; otherwise the result is the text to show. A refusal
    // returns before the editor and the info text are touched, and is silent without a window.
    if (const char* refusal = DownscaleModuleEnvelope(*fModule)) {
        if (messageWindow != nullptr)
            messageWindow->AddAnimatedErrorMessageV2(refusal);
        return;
    }
    // The sustain position keeps its milliseconds; the editor gets the new
    // length with the points.
    FollowModule();
    RewriteInfo();
    Invalidate();
}

// --- import ------------------------------------------------------------------------

void UIInstrumentEnvelope::OpenLoadPanel(UIButton* button)
{
    UIWindowBase* window = button != nullptr ? button->Window() : Window();
    if (window == nullptr)
        return;
    const std::string start = instrument_envelope_panel::LastPath(*this);
    // Taken by value now, because the answer arrives later, when the button may no longer be there
    // to ask.
    const PRect anchor = button != nullptr ? button->Frame() : Frame();
    std::weak_ptr<char> life = fLifeToken;
    // The chooser answers on its own looper, which must not touch elements:
    // the answer goes to the window's looper, which takes the view lock and
    // finds out there whether this panel still exists.
    auto completion = [this, life, window, anchor](UIFilePanel* panel) {
        // Copied into a string that the posted lambda captures too, since the path must outlive
        // this callback. An empty path posts nothing.
        std::string path = panel->GetSaveFullPathAndFile();
        if (path.empty())
            return;
        (void)window->PostLambda([this, life, window, anchor, path] {
            // The lock comes before the life check: a panel found alive under it can then be used
            // for the whole of FileChosen.
            UIViewLock lock(window);
            if (!lock.IsLocked() || life.expired())
                return;
            FileChosen(path.c_str(), anchor);
        });
    };
    // The assignment destroys the panel kept from an earlier press, which ends its chooser, so at
    // most one is open for this envelope panel.
    fFilePanel =
        std::make_unique<UIFilePanel>(0, start.c_str(), "", kEnvelopeFileTitle, completion);
    fFilePanel->SetFilters(kEnvelopeFileFilters);
    (void)fFilePanel->Show(window);
}

void UIInstrumentEnvelope::FileChosen(const char* path, PRect anchor)
{
    if (path == nullptr || fModule == nullptr)
        return;
    // Stored before the file is read, so the path is remembered for the next chooser even when the
    // file is refused.
    instrument_envelope_panel::StorePath(*this, path);
    // A fresh buffer: a dialog still open keeps the one it was built for.
    auto file = std::make_shared<FileBuffer>();
    const int status = file->ImportAudioFile(PString(path));
    if (!EnvelopeFileIsUsable(status, *file)) {
        // The message goes to the editor's window when there is one, else to the panel's own.
        // fFile has not been replaced yet, so after a refusal it still holds the previous file.
        QorinEditor* editor = instrument_envelope_panel::EditorOf(*this);
        UIWindowBase* window =
            editor != nullptr && editor->Window() != nullptr ? editor->Window() : Window();
        if (window != nullptr)
            window->AddAnimatedErrorMessageV2(kEnvelopeFileRefused);
        return;
    }
    fFile = std::move(file);
    UIWindowBase* window = Window();
    UIElement* dialog = BuildImportDialog();
    if (window == nullptr || dialog == nullptr) {
        // The dialog was never handed to a layer, so it is still owned here; deleting null does
        // nothing.
        delete dialog;
        return;
    }
    const layer_id layer =
        window->OpenStandardModalLayer(anchor, UISide(1), dialog, true, -1, -1, nullptr, nullptr);
    // BuildImportDialog made this slot with 0 and shared it with the "Import!" button. If the
    // layer opens as 7, the button reads 7 through the same slot and can close it.
    if (fDialogLayer != nullptr)
        *fDialogLayer = layer;
}

UIElement* UIInstrumentEnvelope::BuildImportDialog()
{
    namespace iep = instrument_envelope_panel;
    if (fModule == nullptr || !EnvelopeFileIsUsable(0, *fFile))
        return nullptr;
    QorinEditor* editor = iep::EditorOf(*this);
    auto* dialog = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    dialog->AddElement(iep::MakeText(DescribeEnvelopeFile(*fFile).String()));

    UIUniversalControllerT<int>* resolution = iep::MakeButtons();
    for (int value : kEnvelopeResolutions) {
        // Room for any 32-bit int: the longest, -2147483648, takes 11 characters and the
        // terminator.
        char label[16];
        std::snprintf(label, sizeof label, "%d", value);
        resolution->AddState(label, value);
    }
    // Set before fChangeFunction is attached, so preselecting the stored value cannot write it
    // back. Later changes are stored at once and persist even if the dialog is closed without
    // importing.
    resolution->SetValue(iep::StoredResolution(editor, kDefaultEnvelopeResolution));
    resolution->SetHelpText(iep::kResolutionHelp);
    resolution->fChangeFunction = [editor](UIUniversalControllerT<int>* chooser, ui_action) {
        iep::StoreResolution(editor, chooser->GetValue());
    };
    dialog->AddElement(iep::MakeLabelled("Resolution (msec):", resolution));

    // Shared with the button's lambda, which runs long after this function has returned. It holds
    // only pointers; the choosers themselves belong to the dialog.
    auto choices = std::make_shared<iep::DialogChoices>();
    // With two choices the states carry the values 0 and 1, and the selected value is the channel
    // passed on. With none the row is left out and the press uses channel 0.
    if (const int channels = EnvelopeChannelChoices(*fFile); channels > 0) {
        choices->channel = iep::MakeButtons();
        for (int i = 0; i < channels; i++)
            choices->channel->AddState(EnvelopeChannelLabel(i).String(), i);
        choices->channel->SetValue(0);
        dialog->AddElement(iep::MakeLabelled("Channel:", choices->channel));
    }
    choices->startFromZero = iep::MakeButtons();
    choices->startFromZero->AddState("No", 0);
    choices->startFromZero->AddState("Yes", 1);
    choices->startFromZero->SetValue(0);
    choices->startFromZero->SetHelpText(iep::kStartFromZeroHelp);
    dialog->AddElement(iep::MakeLabelled("Start From Zero:", choices->startFromZero));

    std::weak_ptr<char> life = fLifeToken;
    // Each dialog gets a slot of its own, so a button closes the layer it was built for, even
    // after fDialogLayer has moved on to a newer dialog.
    auto layer = std::make_shared<layer_id>(0);
    fDialogLayer = layer;
    std::shared_ptr<FileBuffer> file = fFile;
    auto* importButton =
        new UIButton("Import!", [this, life, choices, layer, file](UIButton* button) {
            // Taken from the button, because `this` may not be used until the life token has been
            // checked under the lock. The inner block releases that lock before the removal is
            // posted.
            UIWindowBase* window = button->Window();
            {
                UIViewLock lock(window);
                if (window != nullptr && !lock.IsLocked())
                    return;
                if (life.expired())
                    return;
                const int channel = choices->channel != nullptr ? choices->channel->GetValue() : 0;
                ImportFrom(*file, channel, choices->startFromZero->GetValue());
            }
            if (window == nullptr)
                return;
            // Later, on the window's looper: removing the layer now would delete
            // the button whose press is still running.
            (void)window->PostLambda([window, layer] {
                // Still 0 if no layer id was ever written, and then there is nothing to remove.
                if (*layer != 0)
                    window->RemoveLayer(*layer, true, true);
            });
        });
    dialog->AddElement(importButton);
    return dialog;
}

// Uses the file read last, whereas the dialog's button passes the buffer it captured when it was
// built.
void UIInstrumentEnvelope::Import(int channel, int startFromZero)
{
    ImportFrom(*fFile, channel, startFromZero);
}

void UIInstrumentEnvelope::ImportFrom(const FileBuffer& file, int channel, int startFromZero)
{
    if (fModule == nullptr)
        return;
    // Read with default 0, which the module's range turns into the default.
    const std::int32_t resolution =
        instrument_envelope_panel::StoredResolution(instrument_envelope_panel::EditorOf(*this), 0);
    ImportEnvelopeIntoModule(*fModule, file, channel, UsableEnvelopeResolution(resolution),
                             startFromZero);
    // Follows the import, since both the points and the sample length may be new: the editor needs
    // the two together to place the marker.
    FollowModule();
    RewriteInfo();
    Invalidate();
}
