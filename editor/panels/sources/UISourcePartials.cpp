/*
 * Builds a panel for drawing and importing sets of partials: a tool bar, the partial editor over
 * its frequency ruler and a keyframe strip, plus the menus that open as modal layers from the
 * buttons. A change to the set ends in two steps, bringing editor and ruler in line with the
 * module and then sending the active set to the running preview. Layers and file choosers can
 * outlive the panel, so handlers that reach back into it or its module take the view lock and then
 * test the life token. Menu choices are kept in the editor's settings, or in process-wide
 * fallbacks when there is no editor.
 */
#include "editor/panels/sources/UISourcePartials.h"

#include "editor/keyboard/UIKeyboard.h"
#include "editor/panels/UIToolButtons.h"
#include "editor/shell/QorinEditor.h"
#include "editor/spectral/FrequencyScale.h"
#include "editor/spectral/PartialTimeline.h"
#include "editor/spectral/UIPartialEditor.h"
#include "editor/workspace/UIWorkspace.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/VirtualControllerInstance.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/containers/UIBackground.h"
#include "ui/containers/UIBorder.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/window/UIFilePanel.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

namespace source_panel
{
constexpr std::uint32_t kToolBarToken = 0x020000;
constexpr std::uint32_t kLayerTextToken = 0xFF0000;
constexpr int kToolButtonSize = -5;
constexpr float kEditorMinimumHeight = 24;
// Element flags of the layout.
constexpr UIFlags kRadioMember = 0x4;
constexpr UIFlags kLeavesLayoutWhenShort = 0x200;
constexpr UIFlags kChildrenShareDataPosition = 0x800;
constexpr UIFlags kNoRoomWhenHidden = 0x4000000;
constexpr UISide kLayerRight = UISide(0);
constexpr UISide kLayerBelow = UISide(1);

const char* const kSelectHelp =
    "Select and edit partials.\n\n[b]Create/delete partials[/b]:       [d1]Ctrl-click or "
    "double-click\n[b]Context menu[/b]:[t1]Right-click\n[b]Edit partial data[/b]:[t1]Option-click "
    "on partial\n[b]Snap to harmonics[/b]:[t1]Hold Shift during dragging partials\n[b]Linear "
    "frequency change:[/b][t1]Hold Option before dragging partials\n[b]Inhibit frequency "
    "change:[/b][t1]Select ['lokF']";
const char* const kPencilHelp = "Shape partials.\n\n[b]Context menu[/b]:      "
                                "[d1]Right-click\n[b]Draw line[/b]:[t1]Shift-drag\n"
                                "[b]Change selected partials only[/b]: [t1]Hold Option";
const char* const kPreviewHelp =
    "Quick preview of current partials.\nIt is possible to edit them during the preview.\n\n"
    "Right-click to edit preview options.";
const char* const kCSVHelp =
    "Import partials from CSV file\nOrder of data in the file:\n• 1 column: amplitude "
    "(frequency: 1.0 to N) \n• 2 columns: frequency, amplitude\n• 3 columns: frequency, "
    "amplitude, phase\n\nAmplitude is in dB when the title includes 'dB'.\nPhase is in degrees "
    "(when title includes 'deg')\nor radians (when title includes 'rad', default)";
const char* const kFrameHelp =
    "Import a single frame (typically 2048 samples) from a PCM wavetable file,\nor a single cycle "
    "audio file with any number of samples to the current keyframe.\n\nWhen importing you can "
    "decide the number of harmonics to use.\nIt is a good idea to use the same number of "
    "harmonics for each keyframe.";
const char* const kWaveTableHelp =
    "Import a complete wavetable from a PCM wavetable file.\n\nWhen importing you can decide the "
    "number of harmonics to use.";
// The figures follow from half the sampling rate divided by the pitch, rounded down: 22050 / 440
// gives 50 and 22050 / 100 gives 220.
const char* const kHarmonicsHelp =
    "Set number of harmonics to use.\nPlease note that the harmonics count is limited by the "
    "sampling rate.\nNo harmonics are allowed above the half of sampling rate\nto avoid "
    "aliasing.\nE.g. for a 440 Hz sound at 44100 Hz 50 harmonics are used,\nwhile a 100 Hz "
    "sound may use 220.";
const char* const kInterpolationHelp =
    "Select spectral interpolation type:\n• [b]Simple:[/b]        [d1]partial to partial. The "
    "Nth partial in the source\n[t1]is matched to the Nth partial in the target.\n• "
    "[b]Advanced:[/b] [t1]same partials are matched as well as partials\n[t1]that are close to "
    "each other (in frequency).\n\nSet the maximum allowed partial distance below.\n\nNote: the "
    "two interpolation types work the same way when there are only harmonics.";
const char* const kDistanceHelp =
    "Partial matching distance when using advanced interpolation\n\nPartials that are closer "
    "than this threshold are matched, and\ntheir frequency and amplitude are interpolated";
// Text spectra in either case of their extension.
const char* const kSpectrumFilters = "CSV Files (*.csv):*.csv:Text Files:*.txt;*.TXT:All Files:*.*";
// Labels and pattern lists alternate, split by colons; semicolons separate the patterns inside one
// list. A label therefore can't contain a colon.
const char* const kAudioFilters =
    "Audio Files (*.wav, *.aif, *.aiff):*.wav;*.aif;*.aiff:All Files:*.*";

// The code does three jobs: it picks the icon, it is the chooser's value and the stored setting,
// and it selects the generator in SetWaveform.
struct WaveformPreset {
    const char* label;
    unsigned code;
};
// A new entry also needs a branch in SetWaveform, because a code without one leaves the partials
// as they are. The codes "atri" and "sqdu" additionally bring up their own parameter row in the
// setup menu.
constexpr WaveformPreset kWaveformPresets[] = {
    {"Sine", IconCode("sine")},
    {"Triangle", IconCode("tria")},
    {"Sawtooth", IconCode("sawt")},
    {"Sawtooth Inverse", IconCode("sawi")},
    {"Square", IconCode("squa")},
    {"Semicircle", IconCode("semi")},
    {"Asymmetric Triangle", IconCode("atri")},
    {"Asymmetric Square", IconCode("sqdu")},
};

// The editor settings the panel reads and writes: the editor's own fields,
// or, for a workspace without an editor (tests, the gallery), one set of
// process-wide values with the settings' defaults.
struct Fallback {
    int lock_frequency = 0;
    signed char quick_preview_note = 45;
    int last_waveform_preset_selected = QorinEditor::kDefaultWaveformPreset;
    int num_harmonics = 100;
    // In percent, as the selector shows it; SetWaveform turns it into a fraction, so 30 becomes
    // 0.3.
    float duty_cycle = 30.0f;
    float asymmetric_triangle_m = 4.0f;
    PString last_csv_path;
    PString last_wavetable_path;
};

// The one instance is created on the first call and lasts as long as the process, so references
// into it can be kept by menus and their handlers. Panels without an editor share its values.
Fallback& FallbackSettings()
{
    static Fallback settings;
    return settings;
}

// Returns a reference, not a copy: selectors and handlers write through it and hold it after this
// call. Both member pointers must name a field of the same type T, or the deduction fails to
// compile. A reference taken from an editor is only good while that editor exists.
template <typename T>
T& Setting(const UIPartialProcessor& panel, T QorinEditor::*field, T Fallback::*fallback)
{
    UIWorkspace* workspace = panel.Workspace();
    QorinEditor* editor = workspace != nullptr ? workspace->Editor() : nullptr;
    if (editor != nullptr)
        return editor->*field;
    return FallbackSettings().*fallback;
}

// Tolerates a missing source or a module that isn't in a sound; the result is then null and is
// handed on as such to the preview functions.
SoundManager* ManagerOf(const SourcePartials* source)
{
    Sound* sound = source != nullptr ? source->GetSound() : nullptr;
    return sound != nullptr ? sound->GetSoundManager() : nullptr;
}

// The quick-preview toggle: remembers which mouse button pressed it, so
// that its change function tells a right click (options) from a left one.
class PreviewToggle : public UIButton
{
public:
    PreviewToggle() : UIButton("X", 0u) {}

    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override
    {
        // Stored before the base class handles the press, so that a change function run from
        // inside that handling sees the buttons of this press and not of the one before.
        last_buttons = buttons;
        UIButton::MouseDown(point, buttons, modifiers, clicks);
    }

    // The change function compares this with 2 for a right click. Starting at 1 makes a change
    // that arrives before any press count as a left click.
    int last_buttons = 1;
};

// Minimum and maximum width are the same, so the gap keeps its size when the row is stretched.
UIElement* Spacer(float width)
{
    return new UIElement(PRect(0, 0, width, 1), nullptr, UI_FLAGS_NONE, width, width, 1, 1, 0, 0);
}

// Has no upper width limit and so takes up the spare width of its row, pushing whatever is added
// after it to the far end.
UIElement* Filler()
{
    return new UIElement(PRect(0, 0, 1, 1), nullptr, UI_FLAGS_NONE, 1, UIElement::kNoLimit, 1, 1, 1,
                         0);
}

// Adds to the button's behaviour and flags instead of replacing them, so what CreateToolButton set
// up stays. The change functions of the paired buttons set only the editor's mode and don't touch
// the partner's state; switching the partner off is left to this flag.
UIButton* RadioMember(UIButton* button)
{
    button->SetBehaviour(button->Behaviour() | UIButton::kStaysOn);
    button->SetFlags(button->Flags() | kRadioMember);
    return button;
}

UIString* LayerTitle(const char* text)
{
    // The engine hands out a reference of the caller's; the string takes
    // its own.
    PFontEngine* fonts = PFontEngine::Default();
    // Without a font engine the font stays null and is passed on like that, and there is then no
    // reference to release.
    PFont* font = fonts != nullptr ? fonts->GetSystemTitleFont() : nullptr;
    auto* title = new UIString(text, font, kLayerTextToken, false);
    if (font != nullptr)
        font->Release();
    return title;
}

UIElement* Row(std::initializer_list<UIElement*> children)
{
    auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    for (UIElement* child : children)
        row->AddElement(child);
    return row;
}

// Lifts the selector's upper width limit so that it can fill its row in the setup menu.
template <typename T> void WideSelector(UIValueSelector<T>* selector)
{
    selector->SetSizeLimits(1, UIElement::kNoLimit, -1, -1, 0, 0);
}

// Takes ownership of the content on every path: it goes to the window's layer, or is deleted here
// when there is no anchor or the anchor isn't in a window. Null content is accepted, because
// CreateTimeModeMenu returns null without a module.
void OpenLayer(UIButton* anchor, UIElement* content, UISide side)
{
    UIWindowBase* window = anchor != nullptr ? anchor->Window() : nullptr;
    if (content == nullptr)
        return;
    if (window == nullptr) {
        delete content;
        return;
    }
    window->OpenStandardModalLayer(anchor->Frame(), side, content, nullptr,
                                   UIWindowBase::MODAL_NO_BUTTONS, 0, std::function<void()>(), true,
                                   false, false, false, -1, -1, nullptr, nullptr);
}
} // namespace source_panel

using namespace source_panel;

// Without a body or a module nothing is built, which is why the other methods test partial_editor
// and source before using them. The editor has to come first: the ruler, the keyframe strip and
// the initial states of the tool buttons are all taken from it.
UISourcePartials::UISourcePartials(SourcePartials* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), source(module)
{
    if (Body() == nullptr || module == nullptr)
        return;

    partial_editor = new UIPartialEditor(module);
    partial_editor->lock_frequency =
        Setting(*this, &QorinEditor::lock_frequency, &Fallback::lock_frequency);
    partial_editor->AddLayoutRule(UI_SET_MINH, kEditorMinimumHeight);
    // Ruler and editor refer to each other. The ruler gets the editor's current maximum here, and
    // ShowWholeRange has to renew it whenever the set changes.
    ruler = new FrequencyScale(partial_editor->CalculateMaximumFrequency(),
                               partial_editor->scale_kind, partial_editor);
    ruler->fSwitchKindOnRightClick = false;
    ruler->fHarmonicCountEntry = true;
    ruler->fZoomable = true;
    partial_editor->ruler = ruler;
    // Edits are heard at once in a live preview.
    partial_editor->on_change = [this](UIPartialEditor*) { UpdateLivePreview(); };

    // --- tool bar -------------------------------------------------------------------
    auto* bar = new UIBackground(kToolBarToken, 0);
    bar->SetGroupKind(UI_GROUP_HORIZONTAL);
    bar->SetMinimumViewDistance(2);
    tool_bar = bar;

    setup_button = CreateToolButton(IconCode("gear"), IconCode("gear"), true, "Set up partials",
                                    kToolButtonSize, 0, 0);
    setup_button->SetChangeFunction(
        [this](UIButton* button) { OpenLayer(button, BuildAddWaveformMenu(), kLayerRight); });
    bar->AddElement(setup_button);
    bar->AddElement(Spacer(10));

    auto* previewToggle = new PreviewToggle();
    // The button is created by hand and then dressed as a tool button, because the subclass is
    // needed to remember the mouse button.
    SetupToolButton(previewToggle, IconCode("volm"), IconCode("volu"), false, kPreviewHelp,
                    kToolButtonSize, 0, 0);
    // A right click has to report without toggling, since the handler reads the button's state as
    // "the preview is playing" when it opens the options.
    previewToggle->SetBehaviour(previewToggle->Behaviour() | UIButton::kSecondaryOnlyReports);
    previewToggle->SetChangeFunction([this, previewToggle](UIButton* button) {
        // The right-click branch returns before the start and stop code, so opening the options
        // leaves a sounding preview alone.
        if (previewToggle->last_buttons == 2) {
            OpenLayer(button, CreateQuickPreviewOptions(button->State() > 0), kLayerBelow);
            return;
        }
        if (button->State() == 0) {
            quick_preview::StopNotes(ManagerOf(source));
        } else {
            // Reads the edited set, which the editors change under the lock.
            UIViewLock lock(Window());
            // Null stands for the module's active set and makes the preview live, so later edits
            // are heard in it.
            SetupPartialPreview(nullptr);
        }
    });
    preview_button = previewToggle;
    bar->AddElement(preview_button);
    bar->AddElement(Spacer(10));

    auto* targets = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    targets->SetMinimumViewDistance(0);
    amplitude_button =
        RadioMember(CreateToolButton(IconCode("ampl"), IconCode("ampl"), false,
                                     "Edit partial amplitudes.", kToolButtonSize, 0, 0));
    phase_button = RadioMember(CreateToolButton(IconCode("phi_"), IconCode("phi_"), false,
                                                "Edit partial phases.", kToolButtonSize, 0, 0));
    // The pair mirrors the editor's edit_target, 0 for amplitudes and 1 for phases, so the buttons
    // start out in agreement with the editor.
    amplitude_button->SetState(partial_editor->edit_target == 0 ? 1 : 0);
    phase_button->SetState(partial_editor->edit_target == 1 ? 1 : 0);
    amplitude_button->SetChangeFunction([this](UIButton*) {
        UIViewLock lock(Window());
        partial_editor->edit_target = 0;
        // The target decides what the editor shows, so it has to be drawn again.
        partial_editor->Invalidate();
    });
    phase_button->SetChangeFunction([this](UIButton*) {
        UIViewLock lock(Window());
        partial_editor->edit_target = 1;
        partial_editor->Invalidate();
    });
    targets->AddElement(amplitude_button);
    targets->AddElement(phase_button);
    bar->AddElement(targets);
    bar->AddElement(Spacer(10));

    lock_button = CreateToolButton(
        IconCode("lokF"), IconCode("lokF"), false,
        "Lock frequency.\nHighlight it to prevent changes to the partial frequency.",
        kToolButtonSize, 0, 0);
    lock_button->SetState(partial_editor->lock_frequency != 0 ? 1 : 0);
    lock_button->SetChangeFunction([this](UIButton* button) {
        UIViewLock lock(Window());
        partial_editor->lock_frequency = button->State() > 0 ? 1 : 0;
    });
    bar->AddElement(lock_button);
    // Pushes the select and pencil buttons to the right end of the bar.
    bar->AddElement(Filler());

    auto* tools = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    tools->SetMinimumViewDistance(0);
    select_button = RadioMember(CreateToolButton(IconCode("arrw"), IconCode("arrw"), false,
                                                 kSelectHelp, kToolButtonSize, 0, 0));
    pencil_button = RadioMember(CreateToolButton(IconCode("penc"), IconCode("penc"), false,
                                                 kPencilHelp, kToolButtonSize, 0, 0));
    // As with the target buttons, the states come from the editor: edit_mode 0 selects, 1 draws
    // with the pencil. The handlers below only store the mode and ask for no redraw.
    select_button->SetState(partial_editor->edit_mode == 0 ? 1 : 0);
    pencil_button->SetState(partial_editor->edit_mode == 1 ? 1 : 0);
    select_button->SetChangeFunction([this](UIButton*) {
        UIViewLock lock(Window());
        partial_editor->edit_mode = 0;
    });
    pencil_button->SetChangeFunction([this](UIButton*) {
        UIViewLock lock(Window());
        partial_editor->edit_mode = 1;
    });
    tools->AddElement(select_button);
    tools->AddElement(pencil_button);
    bar->AddElement(tools);

    // --- body -------------------------------------------------------------------------
    Body()->SetMinimumViewDistance(0);
    Body()->AddElement(bar);
    // The editor and its ruler share a group without a gap, so that the frequency marks sit
    // directly beneath the partials they belong to.
    auto* stack = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    stack->SetMinimumViewDistance(0);
    stack->AddElement(partial_editor);
    stack->AddElement(ruler);
    Body()->AddElement(stack);
    Body()->SetFlags(Body()->Flags() | kChildrenShareDataPosition);

    // --- keyframe strip -----------------------------------------------------------------
    timeline = new PartialTimeline(partial_editor);
    // Keyframe changes take the same path as partial edits: the active set is read again and sent
    // to the preview.
    timeline->on_change = [this](KeyframeTimeline*) { UpdateLivePreview(); };
    // The strip is one line of the system font high, plus room for its marks.
    PFontEngine* fonts = PFontEngine::Default();
    // For example, a text height of 14.5 gives 17.5, and the timeline button, whose size is an
    // integer, gets 17. Without a font engine the height is a fixed 16.
    const float stripHeight =
        fonts != nullptr ? fonts->GetStandardStringHeight(nullptr) + 3 : 16.0f;
    timeline_button = CreateToolButton(
        IconCode("timl"), IconCode("timl"), true,
        "The timeline can be controlled by MIDI CC's or automation (e.g. 'Passing Time')",
        int(stripHeight), 0, 0);
    timeline_button->SetChangeFunction(
        [this](UIButton* button) { OpenLayer(button, CreateTimeModeMenu(), kLayerRight); });
    auto* buttonBox = new UIBackground(kToolBarToken, 0);
    buttonBox->SetGroupKind(UI_GROUP_HORIZONTAL);
    buttonBox->SetMinimumViewDistance(0);
    buttonBox->AddElement(timeline_button);
    buttonBox->AddElement(Spacer(2));
    auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    // The flags are added to the row's own, so that it gives up its space when hidden and can drop
    // out when the panel gets too short.
    row->SetFlags(row->Flags() | kNoRoomWhenHidden | kLeavesLayoutWhenShort);
    row->SetMinimumViewDistance(0);
    row->AddElement(buttonBox);
    row->AddElement(timeline);
    timeline->SetFlags(timeline->Flags() | kLeavesLayoutWhenShort);
    // Kept so that the strip can be reached as one row, its button included.
    timeline_row = row;
    Body()->AddElement(row);
}

UISourcePartials::~UISourcePartials()
{
    // The preview plays its own copy of the partials, so nothing of this
    // panel is read after it goes; its notes stop while it is still the
    // preview this panel started.
    (void)quick_preview::StopIfAlive(preview);
    // Both callbacks capture this panel. Clearing them keeps a late change in the editor or the
    // strip from calling into a panel that is being taken down.
    if (partial_editor != nullptr)
        partial_editor->on_change = nullptr;
    if (timeline != nullptr)
        timeline->on_change = nullptr;
    // The chooser's completion function captures the panel too. An answer already posted to the
    // window's looper is stopped there by the expired life token.
    file_panel.reset();
}

// Reloads the view before it updates the preview. The octave offset in the setup menu calls this
// as well, after its change.
void UISourcePartials::ProcessorInternalsChanged()
{
    if (partial_editor == nullptr || source == nullptr)
        return;
    ShowWholeRange();
    UpdateLivePreview();
}

void UISourcePartials::ShowWholeRange()
{
    // Has to come first: the maximum is worked out from the set the editor has just read again,
    // and with the old set the ruler would get a stale range. Callers make sure that
    // partial_editor isn't null.
    partial_editor->SetSourcePartials(source, true);
    if (ruler != nullptr) {
        ruler->SetMax(partial_editor->CalculateMaximumFrequency());
        // Undoes any zoom, 0 to 1 being the full span.
        ruler->SetFromTo(0, 1, false);
    }
}

// --- quick preview ---------------------------------------------------------------------

void UISourcePartials::SetupPartialPreview(Partials* partials)
{
    if (source == nullptr)
        return;
    quick_preview::Setup setup;
    // A set passed in is played instead of the module's own one, for hearing partials that are not
    // in the module.
    setup.partials = partials != nullptr ? partials : source->GetActivePartials();
    setup.like = source;
    const signed char note =
        Setting(*this, &QorinEditor::quick_preview_note, &Fallback::quick_preview_note);
    // The setting is a signed char, so a negative value is possible and becomes note 0: -1 gives
    // 0, while 45 stays 45. Without the clamp the cast would turn -1 into 255.
    setup.note = static_cast<unsigned char>(std::clamp<int>(note, 0, 127));
    // The panel may go while the preview starts (its window's lock is set
    // aside meanwhile).
    const std::optional<quick_preview::Ticket> started =
        quick_preview::StartForPanel(Window(), life_token, ManagerOf(source), setup);
    // With no ticket the panel may already be gone, so this returns without touching a member.
    if (!started)
        return;
    preview = *started;
    // Only the module's active set is followed by later edits. A preview of a set passed in, or
    // one whose ticket isn't valid, stays as it was started.
    preview_live = partials == nullptr && preview.Valid();
}

void UISourcePartials::UpdateLivePreview()
{
    // Called after every kind of edit, so it has to cost little when nothing is playing: without a
    // live preview it stops at this test.
    if (!preview_live || source == nullptr)
        return;
    const Partials* set = source->GetActivePartials();
    bool alive = false;
    if (set != nullptr) {
        alive = quick_preview::Update(preview, *set);
    } else {
        // A module without an active set sends an empty one, so that the preview doesn't go on
        // sounding the partials it had before.
        const Partials none{Partials::NoPartials{}};
        alive = quick_preview::Update(preview, none);
    }
    // Once the preview has ended, later edits skip the update until SetupPartialPreview starts a
    // new one.
    if (!alive)
        preview_live = false;
}

// The playing flag is the state at the moment the layer opens and is captured by value; it doesn't
// follow the preview afterwards.
UIElement* UISourcePartials::CreateQuickPreviewOptions(bool playing)
{
    auto* group = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    group->SetInsideMargins(10, 10, 10, 10);
    group->AddElement(
        new UIString("Quick Partial Preview Options", nullptr, kLayerTextToken, false));
    PFontEngine* fonts = PFontEngine::Default();
    // Two standard button heights; without a font engine the height is 0.
    const float keyHeight =
        fonts != nullptr ? 2 * fonts->GetStandardButtonHeight(nullptr, nullptr) : 0;
    auto* keyboard = new UIKeyboard(12, 120, keyHeight, kKeyboardSingle, nullptr);
    keyboard->DisplayNotesBelowKeyboard();
    // The keyboard's handler holds this reference and the sound manager but not the panel, so it
    // needs no life token. It does rely on the settings and the manager outlasting the layer.
    signed char& stored =
        Setting(*this, &QorinEditor::quick_preview_note, &Fallback::quick_preview_note);
    keyboard->SetNote(stored, true);
    SoundManager* manager = ManagerOf(source);
    keyboard->fChangedFunction = [&stored, manager, playing](UIKeyboard* changed) {
        const int note = changed->GetFirstSelectedNote();
        if (note < 0 || note > 127) {
            // A click that left no note selected: the stored one again.
            changed->SetNote(stored, true);
            return;
        }
        // The range test above guarantees 0 to 127, which fits a signed char without loss.
        stored = static_cast<signed char>(note);
        // With the preview off, a click only stores the note, and the next preview starts on it.
        if (playing)
            quick_preview::PlayNote(manager, static_cast<unsigned char>(note), 1.0f);
    };
    group->AddElement(keyboard);
    return group;
}

// --- layers --------------------------------------------------------------------------------

UIElement* UISourcePartials::CreateTimeModeMenu()
{
    if (source == nullptr)
        return nullptr;
    // The common time-mode menu is the base; the interpolation controls below are put into it.
    UIElement* menu = CreateTimeModeMenuGeneric(source, 1, &source->timeline_parameter);
    PartialBreakpointArray* keyframes = &source->timeline;

    auto* rows = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    auto* kind = new UIUniversalControllerT<int>(kUniSingleChoice, kUniMenuFieldFixed | 0x4);
    kind->AddState("Simple", 0);
    kind->AddState("Advanced", 1);
    // The chooser writes the module's field itself through this pointer. Its change function
    // therefore copies no value and only has the interpolation data computed again.
    kind->SetExternalData(&keyframes->interpolation_type);
    kind->SetValue(keyframes->interpolation_type);
    kind->SetHelpText(kInterpolationHelp);
    // Null when there is no editor; recompute then renders without a lock.
    std::mutex* mutex = partial_editor != nullptr ? partial_editor->SoundMutex() : nullptr;
    // The module goes with the panel; the layer may stay open a moment longer.
    const std::weak_ptr<char> life = life_token;
    // The controls report on the input thread without the view lock; the
    // panel (and the module with it) is deleted under that lock, so it is
    // taken before the panel's life is checked.
    auto recompute = [keyframes, mutex, life](UIElement* control) {
        // The order matters: first the view lock, then the life test, then the sound's mutex.
        // After an expired token neither keyframes nor mutex may be used, as both were reached
        // through the panel.
        UIViewLock view(control->ElementWindow());
        if (life.expired())
            return;
        if (mutex != nullptr) {
            // Keeps the audio thread from reading the interpolation data while it is being
            // rebuilt.
            std::lock_guard<std::mutex> lock(*mutex);
            keyframes->RenderInterpolationData(-1);
        } else {
            keyframes->RenderInterpolationData(-1);
        }
    };
    kind->fChangeFunction = [recompute](UIUniversalControllerT<int>* chooser, ui_action) {
        recompute(chooser);
    };
    rows->AddElement(
        new UILabelGroup("Spectral Interpolation:", -1.0f, kind, 0, nullptr, kLayerTextToken));

    // Like the chooser above, the selector works directly on the module's field, so its handler
    // passes on only the control and no value.
    auto* distance = CreateValueSelector<float>(&keyframes->max_partial_distance, 0.0f, 0.1f,
                                                0.001f, 0.001f, "%.1p", "%", kDistanceHelp);
    distance->fChangedFunction = [recompute](UIValueSelector<float>* box) { recompute(box); };
    rows->AddElement(new UILabelGroup("Interpolation Max. Partial Distance:", -1.0f, distance, 0,
                                      nullptr, kLayerTextToken));
    // Index 1 puts the rows right after the menu's first child. An empty menu has no such
    // position, so they are appended instead.
    if (menu->CountChildren() > 0)
        menu->AddElement(rows, 1);
    else
        menu->AddElement(rows);
    return menu;
}

// The waveform, duty cycle, asymmetry and harmonics controls only change the stored settings; the
// partials stay untouched until "Set Waveform" is pressed. Without a module the menu is still
// built, but lacks the octave offset.
UIElement* UISourcePartials::BuildAddWaveformMenu()
{
    auto* menu = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    menu->SetInsideMargins(10, 10, 10, 10);
    menu->AddElement(LayerTitle("Set Up Partials"));

    // A reference into the settings, so the choice is remembered for the next time the menu opens.
    // The handlers below capture it by reference as well.
    int& presetCode = Setting(*this, &QorinEditor::last_waveform_preset_selected,
                              &Fallback::last_waveform_preset_selected);
    auto* waveform = new UIUniversalController(kUniSingleChoice, kUniMenuField);
    for (const WaveformPreset& preset : kWaveformPresets)
        waveform->AddState(preset.label, int(preset.code));
    waveform->SetValue(presetCode);
    waveform->SetHelpText("Select waveform preset");
    waveform->AddLayoutRule(UI_SET_MINW, 200);
    menu->AddElement(Row({new UIString("Waveform:", nullptr, kLayerTextToken, false), waveform}));

    float& duty = Setting(*this, &QorinEditor::duty_cycle, &Fallback::duty_cycle);
    auto* dutySelector = CreateValueSelector<float>(
        &duty, 1.0f, 99.0f, 1.0f, 1.0f, "%.1f", "%",
        "Set the percentage of one cycle when the signal is active (has the highest value).");
    WideSelector(dutySelector);
    UIElement* dutyRow =
        Row({new UIString("Duty Cycle:", nullptr, kLayerTextToken, false), dutySelector});
    // Without this flag a hidden row would leave a gap in the menu; the same goes for the
    // asymmetry row.
    dutyRow->SetFlags(dutyRow->Flags() | kNoRoomWhenHidden);
    menu->AddElement(dutyRow);

    float& shape =
        Setting(*this, &QorinEditor::asymmetric_triangle_m, &Fallback::asymmetric_triangle_m);
    auto* shapeSelector = CreateValueSelector<float>(
        &shape, 2.0f, 1000.0f, 1.0f, 1.0f, "%.3f", "",
        "Constant for asymmetry, bigger than 2.0 (2.0: symmetric triangle).");
    WideSelector(shapeSelector);
    UIElement* shapeRow =
        Row({new UIString("Asymmetry:", nullptr, kLayerTextToken, false), shapeSelector});
    shapeRow->SetFlags(shapeRow->Flags() | kNoRoomWhenHidden);
    menu->AddElement(shapeRow);

    int& harmonics = Setting(*this, &QorinEditor::num_harmonics, &Fallback::num_harmonics);
    auto* harmonicSelector =
        CreateValueSelector<int>(&harmonics, 1, 1000, 1, 1, "%d", "", kHarmonicsHelp);
    WideSelector(harmonicSelector);
    menu->AddElement(Row(
        {new UIString("Number of harmonics:", nullptr, kLayerTextToken, false), harmonicSelector}));

    // Shows each optional row only with its preset; a row already as wanted
    // is left alone (Hide and Show count).
    auto showRows = [dutyRow, shapeRow](int code, bool initial) {
        const bool wantDuty = unsigned(code) == IconCode("sqdu");
        const bool wantShape = unsigned(code) == IconCode("atri");
        // On the first call both rows count as shown, since they are new and nothing has hidden
        // them yet. Later, going from "sqdu" to "atri" hides the duty row and shows the asymmetry
        // row, while going from "sine" to "squa" calls neither Hide nor Show.
        const bool dutyShown = initial || !dutyRow->IsHiddenComparedTo(nullptr);
        const bool shapeShown = initial || !shapeRow->IsHiddenComparedTo(nullptr);
        if (dutyShown && !wantDuty)
            dutyRow->Hide();
        else if (!dutyShown && wantDuty)
            dutyRow->Show();
        if (shapeShown && !wantShape)
            shapeRow->Hide();
        else if (!shapeShown && wantShape)
            shapeRow->Show();
    };
    // Brings the rows in line with the remembered preset before the menu is first displayed.
    showRows(presetCode, true);
    waveform->fChangeFunction = [&presetCode, showRows, menu](UIUniversalController* chooser,
                                                              ui_action) {
        // This handler uses only elements of its own layer and the stored setting, so it takes the
        // view lock but needs no life test.
        UIViewLock lock(menu->Window());
        presetCode = chooser->GetValue();
        showRows(presetCode, false);
        menu->InvalidateLayout();
    };

    // The layer may outlive the panel (its module removed meanwhile): its
    // functions check the panel's life token under the view lock.
    const std::weak_ptr<char> life = life_token;
    // The code is read through the reference at the moment of the press, so it is the latest
    // choice and not the one the menu opened with.
    auto* set = new UIButton("Set Waveform", [this, life, &presetCode](UIButton* button) {
        UIViewLock lock(button->Window());
        if (life.expired())
            return;
        SetWaveform(unsigned(presetCode));
    });
    set->SetHelpText("Set partials");
    set->AddLayoutRule_NoResize();
    menu->AddElement(Row({Filler(), set}));

    menu->AddElement(new UIBorder(kBorderSeparatorHorizontal, 1, UIElement::kNoLimit));
    menu->AddElement(LayerTitle("Import"));
    // The three import buttons differ only in the file kind they pass on, which settles the title,
    // the filters, the remembered path and the import that follows.
    auto* csv = new UIButton("CSV...", [this, life](UIButton* button) {
        UIViewLock lock(button->Window());
        if (!life.expired())
            OpenFilePanel(button, kFileSpectrum);
    });
    csv->SetHelpText(kCSVHelp);
    csv->AddLayoutRule_NoResize();
    auto* frame = new UIButton("Wavetable Frame...", [this, life](UIButton* button) {
        UIViewLock lock(button->Window());
        if (!life.expired())
            OpenFilePanel(button, kFileWaveTableFrame);
    });
    frame->SetHelpText(kFrameHelp);
    frame->AddLayoutRule_NoResize();
    auto* table = new UIButton("Wavetable...", [this, life](UIButton* button) {
        UIViewLock lock(button->Window());
        if (!life.expired())
            OpenFilePanel(button, kFileWaveTable);
    });
    table->SetHelpText(kWaveTableHelp);
    table->AddLayoutRule_NoResize();
    menu->AddElement(Row({csv, frame, table}));
    menu->AddElement(new UIBorder(kBorderSeparatorHorizontal, 1, UIElement::kNoLimit));

    if (source != nullptr) {
        auto* octave = new UIValueSelector<int>(source->octave_adjustment, 0);
        octave->AddLayoutRule_NoResize();
        // The handler takes no value from the box; it only makes the editor, the ruler and the
        // preview follow the module's new offset.
        octave->fChangedFunction = [this, life](UIValueSelector<int>* changed) {
            UIViewLock lock(changed->Window());
            if (!life.expired())
                ProcessorInternalsChanged();
        };
        menu->AddElement(
            new UILabelGroup("Octave Offset:", -1.0f, octave, 0, nullptr, kLayerTextToken));
    }
    return menu;
}

void UISourcePartials::SetWaveform(unsigned code)
{
    if (source == nullptr || partial_editor == nullptr)
        return;
    // Limits the value used here without correcting the stored one: 0 is treated as 1 and 5000 as
    // 1000. Duty cycle and asymmetry get the same treatment where they are passed on below.
    const int harmonics =
        std::clamp(Setting(*this, &QorinEditor::num_harmonics, &Fallback::num_harmonics), 1, 1000);
    const float duty = Setting(*this, &QorinEditor::duty_cycle, &Fallback::duty_cycle);
    const float shape =
        Setting(*this, &QorinEditor::asymmetric_triangle_m, &Fallback::asymmetric_triangle_m);
    // The generators resize the set the audio thread reads.
    partial_editor->StructuralEdit([&] {
        // Fetched inside the edit, so that the pointer is obtained and used within the same
        // protected step.
        Partials* set = source->GetActivePartials();
        // Leaves only the edit; the refresh after it still runs.
        if (set == nullptr)
            return;
        // Each generator replaces the set's content according to the harmonic count. The duty
        // cycle is limited to 1 to 99 percent and passed as a fraction, so 30 arrives as 0.3.
        if (code == IconCode("sine"))
            set->SetSine(harmonics);
        else if (code == IconCode("tria"))
            set->SetTriangle(harmonics);
        else if (code == IconCode("sawt"))
            set->SetSawtooth(harmonics);
        else if (code == IconCode("sawi"))
            set->SetSawtoothInverse(harmonics);
        else if (code == IconCode("squa"))
            set->SetSquare(harmonics);
        else if (code == IconCode("semi"))
            set->SetSemiCircle(harmonics);
        else if (code == IconCode("atri"))
            set->SetAsymmetricTriangle(harmonics, std::clamp(shape, 2.0f, 1000.0f));
        else if (code == IconCode("sqdu"))
            set->SetAsymmetricSquare(harmonics, std::clamp(duty, 1.0f, 99.0f) * 0.01f);
    });
    // Keeps a maximum frequency the user has chosen, and reports a change that doesn't concern all
    // keyframes.
    RefreshAfterImport(false, false);
}

UIElement* UISourcePartials::BuildSoundSetupMenu()
{
    if (source == nullptr || partial_editor == nullptr)
        return nullptr;
    auto* menu = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    menu->SetInsideMargins(10, 10, 10, 10);
    menu->AddElement(LayerTitle("Sound Setup"));
    // Decided once, while building, and captured by the handler, so that a value is read in the
    // unit its label announced even if the module's editing unit changes while the layer is open.
    const bool harmonic = source->editing_unit == SourcePartials::kEditInHarmonics;
    // The fraction is cut off: a maximum of 63.9 is shown as 63.
    const int current = int(partial_editor->CalculateMaximumFrequency());
    // No variable is bound here, because a new maximum needs more than a store: the handler has to
    // apply it to the editor and the module.
    auto* selector = CreateValueSelector<int>(
        nullptr, harmonic ? 10 : 10000, harmonic ? 1000 : 192000, 1, 1, "%d", harmonic ? "" : "Hz",
        "Specify maximum frequency in harmonics (multiple of fundamental frequency).");
    selector->SetValue(current);
    const std::weak_ptr<char> life = life_token;
    selector->fChangedFunction = [this, life, harmonic](UIValueSelector<int>* changed) {
        UIViewLock lock(changed->Window());
        if (life.expired())
            return;
        const int value = changed->fValue;
        // The module's own set keeps the highest frequency to edit, which
        // the editor takes as its maximum in hertz mode whenever it re-reads
        // the module.
        if (harmonic) {
            // Cleared before the maximum is calculated, so that the comparison below uses the
            // reach of the partials themselves and not a limit set earlier. With a maximum of 40,
            // entering 64 adds zero harmonics up to 64, entering 20 removes the partials above 20,
            // and entering 40 does neither.
            partial_editor->explicit_maximum = 0;
            const float maximum = partial_editor->CalculateMaximumFrequency();
            partial_editor->StructuralEdit([&] {
                source->partials.editor_setting = 0;
                if (float(value) > maximum)
                    source->AddZeroHarmonicsUntil(float(value));
                else if (float(value) < maximum)
                    source->RemovePartialsAbove(float(value));
            });
        } else {
            // In hertz only the range to edit changes; unlike in harmonics, no partial is added or
            // removed.
            partial_editor->explicit_maximum = float(value);
            partial_editor->StructuralEdit([&] { source->partials.editor_setting = float(value); });
            // Remembered only where there is an editor; the fallback settings have no field for
            // it.
            if (UIWorkspace* workspace = Workspace(); workspace != nullptr && workspace->Editor())
                workspace->Editor()->max_frequency_selected_by_user = value;
        }
        // Has to follow the edit, because it makes the editor read the module again, including the
        // setting stored just above. Notification and preview come after that.
        ShowWholeRange();
        partial_editor->NotifyPartialsChanged();
        UpdateLivePreview();
    };
    menu->AddElement(new UILabelGroup(
        harmonic ? "Highest Harmonic To Edit:" : "Highest Frequency To Edit:", -1.0f, selector, 0,
        nullptr, kLayerTextToken));
    return menu;
}

// Gives the keyframes a running time after they have been set up: the first one becomes active,
// and a time controller of the given duration moves through them.
void UISourcePartials::FinishSettingUpTimelineForTime(float duration)
{
    if (source == nullptr || partial_editor == nullptr)
        return;
    source->active_keyframe = 0;
    MIDIParameter& parameter = source->timeline_parameter;
    VirtualControllerRoster* roster = source->GetVirtualControllerRoster();
    // Comes with a reference that belongs to the caller, hence the release below. An existing time
    // controller is reused, so a second call changes its duration and doesn't add another one.
    VirtualControllerInstance* controller =
        roster != nullptr ? parameter.GetTimeController(roster) : nullptr;
    if (controller != nullptr) {
        controller->SetSetting(0, duration);
        controller->ReleaseReference();
    } else {
        // Without a time controller the parameter's other assignments are dropped first, leaving
        // time as what drives the keyframes.
        parameter.ResetMIDIControllers();
        parameter.AddTimeController(duration, roster);
    }
    // The editor has to know the new set of keyframes before it can be told to show the first one.
    partial_editor->SetSourcePartials(source, true);
    partial_editor->SetActiveBreakpoint(0);
    if (timeline != nullptr)
        timeline->Invalidate();
    RefreshAfterImport(false, false);
}

// The common last step after partials have been replaced: it shows the new range, notifies the
// module, updates the preview and redraws.
void UISourcePartials::RefreshAfterImport(bool resetRange, bool allKeyframes)
{
    if (source == nullptr || partial_editor == nullptr)
        return;
    // Dropped before ShowWholeRange, which calculates the maximum anew; done later, the old limit
    // would still be in the ruler.
    if (resetRange)
        partial_editor->explicit_maximum = 0;
    ShowWholeRange();
    // The notification recomputes the morph and sizes the voices, which the
    // audio thread reads.
    if (std::mutex* mutex = partial_editor->SoundMutex()) {
        // Held for the notification alone and released before the preview is updated.
        std::lock_guard<std::mutex> lock(*mutex);
        source->PartialsChanged(allKeyframes);
    } else {
        source->PartialsChanged(allKeyframes);
    }
    UpdateLivePreview();
    Invalidate();
}

// --- file panels ---------------------------------------------------------------------------

void UISourcePartials::OpenFilePanel(UIButton* button, FileKind kind)
{
    // The window receives the chooser's answer later, so a button outside a window can't open one.
    UIWindowBase* window = button != nullptr ? button->Window() : nullptr;
    if (window == nullptr)
        return;
    // Spectra and wavetables remember their last paths separately; a single frame and a whole
    // wavetable share one.
    PString& csvPath = Setting(*this, &QorinEditor::last_csv_path, &Fallback::last_csv_path);
    PString& tablePath =
        Setting(*this, &QorinEditor::last_wavetable_path, &Fallback::last_wavetable_path);
    const char* title = kind == kFileSpectrum         ? "Import Partials From CSV File"
                        : kind == kFileWaveTableFrame ? "Import Frame From Wavetable File"
                                                      : "Import Wavetable File";
    const std::string start = (kind == kFileSpectrum ? csvPath : tablePath).String();
    // Copied now, because the button belongs to a layer that may be closed by the time a file is
    // chosen.
    const PRect anchor = button->Frame();
    std::weak_ptr<char> life = life_token;
    // The chooser answers on its own looper, which must not touch elements:
    // the answer goes to the window's looper, which takes the view lock and
    // finds out there whether this panel still exists.
    auto completion = [this, life, window, kind, anchor](UIFilePanel* panel) {
        // An empty path means that nothing was chosen, so nothing is posted.
        std::string path = panel->GetSaveFullPathAndFile();
        if (path.empty())
            return;
        window->PostMessage([this, life, window, kind, anchor, path](PMessage*, void*) {
            // The lock can fail, and the panel may have gone while the message was waiting; in
            // both cases the answer is dropped. The path was captured by value, so it is still
            // there when the message runs.
            UIViewLock lock(window);
            if (!lock.IsLocked() || life.expired())
                return true;
            DeliverChosenFile(kind, path.c_str(), anchor);
            return true;
        });
    };
    // Kept in a member so that it lives on after this call. Opening another chooser replaces the
    // previous one.
    file_panel = std::make_unique<UIFilePanel>(0, start.c_str(), "", title, completion);
    file_panel->SetFilters(kind == kFileSpectrum ? kSpectrumFilters : kAudioFilters);
    (void)file_panel->Show(window);
}

// Runs on the window's looper with the view lock held. The path is stored before the import
// starts, so the next chooser opens with it however the import turns out.
void UISourcePartials::DeliverChosenFile(FileKind kind, const char* path, PRect anchor)
{
    if (kind == kFileSpectrum) {
        Setting(*this, &QorinEditor::last_csv_path, &Fallback::last_csv_path) = path;
        ImportSpectrumFile(path);
        return;
    }
    Setting(*this, &QorinEditor::last_wavetable_path, &Fallback::last_wavetable_path) = path;
    // The flag separates the two audio imports: true takes the whole wavetable, false a single
    // frame for the current keyframe.
    ImportWaveTableFile(path, kind == kFileWaveTable, anchor);
}
