/*
 * Builds the panel for editing a noise source's segments over a frequency ruler, with a tool bar
 * above and, while the module runs a timeline, a keyframe strip below. A change in the editor or
 * the strip ends in FollowEdit, which copies the active partials under the sound's mutex and hands
 * that copy to the running preview. Switching the timeline takes the view lock first and the
 * sound's mutex inside it, changes the module, then adds or drops the strip's row and rebinds the
 * editor. Menus are built on demand and opened as modal layers on the panel's window. The preview
 * plays outside the panel, so a ticket tells whether it is still this panel's own, and a life
 * token tells late callbacks that the panel has gone.
 */
#include "editor/panels/sources/UINoisePartials.h"

#include "editor/keyboard/UIKeyboard.h"
#include "editor/panels/TimeModeMenu.h"
#include "editor/panels/UIToolButtons.h"
#include "editor/panels/sources/QuickPreview.h"
#include "editor/shell/QorinEditor.h"
#include "editor/spectral/FrequencyScale.h"
#include "editor/spectral/NoiseTimeline.h"
#include "editor/spectral/UINoiseEditor.h"
#include "editor/workspace/UIWorkspace.h"
#include "engine/modules/sources/NoisePartials.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <atomic>
#include <mutex>

// Named: the batched build compiles several panels together.
namespace noise_panel
{

constexpr std::uint32_t kNoiseSynthBackground = 0x020000;
constexpr std::uint32_t kNoiseLabelColour = 0xFF0000; // "Label color"
constexpr float kNoiseEditorMinimumHeight = 24;
constexpr float kToolGap = 10;

constexpr const char* kSettingsHelp = "Noise settings";
constexpr const char* kTimelineHelp =
    "Enable/disable timeline.\n\nNote: you can have multiple noise segments for the "
    "timeline,\nbut please note that [b]not the noise segments are interpolated,\nbut the "
    "partials that they generate[/b], which is not the same,\nespecially when there are "
    "overlaps or changes in the order!";
constexpr const char* kPreviewHelp =
    "Quick preview of current partials.\nIt is possible to edit them during the "
    "preview.\n\nRight-click to edit preview options.";
constexpr const char* kSelectHelp =
    "Select and edit noise segments.\n\n[b]Draw noise segment[/b]:       [d1]Ctrl-drag\n"
    "[b]Context menu[/b]:[t1]Right-click\n[b]Edit noise data[/b]:[t1]Option-click on the "
    "noise segment\n[b]Change amplitude[/b]:[t1]Mouse wheel over segment\n[b]Change "
    "bandwidth[/b]:[t1]Ctrl-mouse-wheel over segment\n[t1]Use Shift with mouse-wheel for fine "
    "control";
constexpr const char* kPencilHelp =
    "Shape partials or draw noise.\n\n[b]Draw noise segment[/b]:            [d1]Drag\n"
    "[b]Context menu[/b]:[t1]Right-click\n[b]Draw line[/b]:[t1]Shift-drag\n[b]Change "
    "amplitude[/b]:[t1]Mouse wheel over segment\n[b]Change bandwidth[/b]:[t1]Ctrl-mouse-wheel "
    "over segment\n[t1]Use Shift with mouse-wheel for fine control";
constexpr const char* kNoiseTimeModeHelp =
    "The timeline can be controlled by MIDI CC's or automation (e.g. 'Passing Time')";
constexpr const char* kFixedFundamentalHelp =
    "Select if the noise frequency should depend on the pressed key.\nUse a specific "
    "fundamental frequency so that the noise does not follow the key.\nE.g. if you set 1000 Hz "
    "as the fundamental, harmonic 2 will be 2000 Hz,\nharmonic 3 will be 3000 Hz etc.";
constexpr const char* kFundamentalHelp =
    "Use a specific fundamental frequency so that the noise does not follow the key.\nE.g. if "
    "you set 1000 Hz as the fundamental, harmonic 2 will be 2000 Hz,\nharmonic 3 will be 3000 "
    "Hz etc.";

// The preview note where there is no editor to keep it (a panel shown
// without a workspace).
std::atomic<signed char> fallback_preview_note{45};

// Passes each size as both lower and upper limit, so the layout can neither stretch nor squeeze
// the gap: FixedGap(10, 1) stays 10 wide and 1 high. The caller hands the element to a container,
// which then owns it.
UIElement* FixedGap(float width, float height)
{
    auto* gap = new UIElement(PRect(0, 0, width, height), nullptr, UI_FLAGS_NONE, width, width,
                              height, height, -2, 0);
    gap->SetPreferredSize(width, height);
    return gap;
}

// The preview toggle, which tells which mouse button pressed it last.
class NoisePreviewToggle : public UIButton
{
public:
    NoisePreviewToggle() : UIButton("X", 0u) {}
    // PreviewToggled compares this with 2 to tell a press that opens the options from one that
    // starts or stops the preview.
    int LastMouseButtons() const { return fLastButtons; }
};

// The partials a noise set's bands generated, as a plain set: the preview
// plays them as they are (a noise set would generate them again from bands
// the preview does not have).
void CopyForPreview(const Partials& noise, Partials& copy)
{
    noise.CopyTo(copy, 0, 0.0f, false);
    // Has to follow CopyTo, so that a link to the noise set carried over by the copy is cleared
    // and not written back.
    copy.noise_set = 0;
}

// Gives null for a null workspace, so callers test the result and then fall back on their own
// default.
QorinEditor* EditorOf(UIWorkspace* workspace)
{
    return workspace != nullptr ? workspace->Editor() : nullptr;
}

} // namespace noise_panel

// Puts the tool bar, the editor with its ruler and, if the module already runs a timeline, the
// keyframe row into the body, in that order. Without a body or a module the panel stays empty, and
// the other methods' null checks on fEditor and fModule rely on that.
UINoisePartials::UINoisePartials(NoisePartials* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    if (Body() == nullptr || module == nullptr)
        return;

    fEditor = new UINoiseEditor(module);
    // Taken over once, at construction; nothing here follows a later change of the setting in the
    // main editor.
    if (QorinEditor* editor = noise_panel::EditorOf(workspace); editor != nullptr)
        fEditor->lock_frequency = editor->lock_frequency;
    fEditor->AddLayoutRule(UI_SET_MINH, noise_panel::kNoiseEditorMinimumHeight);
    // The ruler needs the editor's highest frequency and scale kind, so the editor is made first
    // and gets its pointer to the ruler afterwards.
    fRuler = new FrequencyScale(fEditor->CalculateMaximumFrequency(), fEditor->scale_kind, fEditor);
    fRuler->fSwitchKindOnRightClick = false;
    fRuler->fHarmonicCountEntry = true;
    fRuler->fZoomable = true;
    fEditor->ruler = fRuler;
    // Costs little while nothing plays, because FollowEdit returns at once without a valid ticket.
    fEditor->on_change = [this](UINoiseEditor*) { FollowEdit(); };

    auto* toolBar = new UIBackground(noise_panel::kNoiseSynthBackground, 0);
    toolBar->SetGroupKind(UI_GROUP_HORIZONTAL);
    toolBar->SetMinimumViewDistance(2);
    constexpr int kIconSize = -5;

    fSettingsButton = new UIButton("X", 0u);
    SetupToolButton(fSettingsButton, IconCode("gear"), IconCode("gear"), true,
                    noise_panel::kSettingsHelp, kIconSize, 0, 0);
    fSettingsButton->SetChangeFunction([this](UIButton* button) {
        UIWindowBase* window = button->Window();
        if (window == nullptr)
            return;
        // The menu is built only after the window is known, so the early return above has nothing
        // to delete. From here on the layer has charge of it.
        window->OpenStandardModalLayer(button->Frame(), UISide(0), BuildNoiseSetupMenu(), true, -1,
                                       -1, nullptr, nullptr);
    });
    toolBar->AddElement(fSettingsButton);
    toolBar->AddElement(noise_panel::FixedGap(noise_panel::kToolGap, 1));

    fTimelineToggle = new UIButton("X", 0u);
    SetupToolButton(fTimelineToggle, IconCode("timl"), IconCode("timl"), false,
                    noise_panel::kTimelineHelp, kIconSize, 0, 0);
    // Set before the change function is attached, so showing the module's present state cannot run
    // TimelineToggled and switch the module again.
    fTimelineToggle->SetState(module->timeline ? 1 : 0);
    fTimelineToggle->SetChangeFunction(
        [this](UIButton* button) { TimelineToggled(button->State() != 0); });
    toolBar->AddElement(fTimelineToggle);
    toolBar->AddElement(noise_panel::FixedGap(noise_panel::kToolGap, 1));

    fPreviewToggle = new noise_panel::NoisePreviewToggle();
    SetupToolButton(fPreviewToggle, IconCode("volm"), IconCode("volu"), false,
                    noise_panel::kPreviewHelp, kIconSize, 0, 0);
    // Adds to the existing behaviour bits and keeps the others. PreviewToggled counts on a
    // secondary press leaving the state alone, since it passes State() to the options as
    // "playing".
    fPreviewToggle->SetBehaviour(fPreviewToggle->Behaviour() | UIButton::kSecondaryOnlyReports);
    fPreviewToggle->SetChangeFunction([this](UIButton* button) { PreviewToggled(button); });
    toolBar->AddElement(fPreviewToggle);
    // A filler whose width may grow from 1 without limit: it takes up the spare width and so
    // pushes the two editing tools to the far end of the bar.
    toolBar->AddElement(
        new UIElement(PRect(0, 0, 1, 1), nullptr, UI_FLAGS_NONE, 1, kNoLimit, 1, 1, 1, 0));

    auto* tools = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    tools->SetMinimumViewDistance(0);
    // Makes one editing tool button. The outer lambda may capture by reference because it is
    // called only within this constructor, but the handler inside it outlives the constructor and
    // therefore holds its own copy of the mode.
    auto radio = [&](unsigned icon, const char* help, int mode) {
        auto* button = new UIButton("X", 0u);
        SetupToolButton(button, icon, icon, false, help, kIconSize, 0, 0);
        button->SetBehaviour(UIButton::kToggle | UIButton::kStaysOn);
        button->SetFlags(button->Flags() | UI_RADIO_BUTTON);
        // The buttons start from the editor's own mode, so with mode 0 the select button is lit
        // and with mode 1 the pencil.
        button->SetState(fEditor->pencil_mode == mode ? 1 : 0);
        button->SetChangeFunction([this, mode](UIButton*) { SetEditingMode(mode); });
        tools->AddElement(button);
        return button;
    };
    fSelectButton = radio(IconCode("arrw"), noise_panel::kSelectHelp, 0);
    fPencilButton = radio(IconCode("penc"), noise_panel::kPencilHelp, 1);
    // The tools sit in a group of their own, apart from the timeline and preview toggles, which
    // are independent of the choice between them.
    toolBar->AddElement(tools);

    Body()->SetMinimumViewDistance(0);
    Body()->AddElement(toolBar);
    auto* editors = new UIElement(UI_GROUP_VERTICAL, nullptr, 1, 0);
    editors->SetMinimumViewDistance(0);
    editors->AddElement(fEditor);
    editors->AddElement(fRuler);
    Body()->AddElement(editors);
    Body()->SetFlags(Body()->Flags() | UI_USE_PARENTS_DATAPOSITION);
    // Comes last because the row is appended to the body: it lands under the editor here just as
    // it does when the timeline is switched on later.
    if (module->timeline)
        BuildTimelineRow();
}

UINoisePartials::~UINoisePartials()
{
    // The preview plays through the sound manager and would sound on after the panel.
    // fPreviewTicket is still intact here, as members are destroyed only after this body.
    StopPartialPreview();
}

void UINoisePartials::MessageDropped(PPoint, PMessage*)
{
    // A drop onto the noise panel is ignored.
}

// --- timeline -------------------------------------------------------------------------------

void UINoisePartials::BuildTimelineRow()
{
    // A second call while the row exists changes nothing, so switching on an already enabled
    // timeline does not add a second strip.
    if (fTimelineRow != nullptr || fEditor == nullptr)
        return;
    fTimeline = new NoiseTimeline(fEditor);
    fTimeline->on_change = [this](KeyframeTimeline*) { FollowEdit(); };
    fTimeline->SetFlags(fTimeline->Flags() | UI_REMOVE_WHEN_SIZED_TO_SMALLER_THAN_MINIMUM);
    PFontEngine* engine = PFontEngine::Default();
    // Scales the icon with the font: a string height of 14 gives 17, which is also the size used
    // when there is no font engine.
    const int iconSize = engine != nullptr ? int(engine->GetStandardStringHeight(nullptr) + 3) : 17;
    UIButton* timeMode = CreateToolButton(IconCode("timl"), IconCode("timl"), true,
                                          noise_panel::kNoiseTimeModeHelp, iconSize, 0, 0);
    timeMode->SetChangeFunction([this](UIButton* button) {
        UIWindowBase* window = button->Window();
        UIElement* menu = CreateTimeModeMenu();
        // Either may be missing. The menu has been created by now, so it is deleted when there is
        // no window to take it over; deleting null does nothing.
        if (window == nullptr || menu == nullptr) {
            delete menu;
            return;
        }
        window->OpenStandardModalLayer(button->Frame(), UISide(0), menu, true, -1, -1, nullptr,
                                       nullptr);
    });
    auto* left = new UIBackground(noise_panel::kNoiseSynthBackground, 0);
    left->SetGroupKind(UI_GROUP_HORIZONTAL);
    left->SetMinimumViewDistance(0);
    left->AddElement(timeMode);
    left->AddElement(noise_panel::FixedGap(2, 1));
    auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    row->SetMinimumViewDistance(0);
    row->SetFlags(row->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN |
                  UI_REMOVE_WHEN_SIZED_TO_SMALLER_THAN_MINIMUM);
    row->AddElement(left);
    row->AddElement(fTimeline);
    // This pointer marks the row as present for BuildTimelineRow, RemoveTimelineRow and
    // ProcessorInternalsChanged. The strip is a child of the row and shares its lifetime.
    fTimelineRow = row;
    Body()->AddElement(row);
}

void UINoisePartials::RemoveTimelineRow()
{
    if (fTimelineRow == nullptr)
        return;
    // Both members are cleared before the row is deleted, so neither can be left pointing at a
    // freed element. fTimeline goes too because the strip is deleted along with its row.
    UIElement* row = fTimelineRow;
    fTimelineRow = nullptr;
    fTimeline = nullptr;
    // Deletes the row with the strip (the caller holds the view lock).
    (void)Body()->RemoveElement(row, false);
}

// The first pass works out anew what the children need, with or without the timeline row; the
// second shares out the size the body already has. A body of 400 by 300 keeps that size, and the
// row's height comes out of the space of its neighbours.
void UINoisePartials::RelayoutBody()
{
    UIElement* body = Body();
    body->CalculateLayoutBottomToTop();
    const PRect frame = body->Frame();
    (void)body->CalculateLayoutTopToBottom(frame.Width(), frame.Height());
    body->Invalidate();
}

void UINoisePartials::TimelineToggled(bool on)
{
    if (fModule == nullptr || fEditor == nullptr)
        return;
    UIWindowBase* window = Window();
    UIViewLock lock(ElementWindow());
    // Holds back drawing while the row and the editor's source change, so the steps in between are
    // not shown. It is destroyed before the view lock, so updates resume while the lock is still
    // held.
    AutoDisableUpdates quiet(window);
    {
        // The sound's mutex covers only the module's change. It must be free again before
        // FollowEdit below, which reaches CopyEdited and locks the same non-recursive mutex; still
        // holding it there would hang. Without a mutex the change runs unlocked.
        std::unique_lock<std::mutex> sound;
        if (std::mutex* m = fEditor->SoundMutex(); m != nullptr)
            sound = std::unique_lock<std::mutex>(*m);
        fModule->EnableTimeline(on);
    }
    if (on)
        BuildTimelineRow();
    else
        RemoveTimelineRow();
    // Switching the timeline can free the set that was being edited, so the editor is bound to the
    // module's present state before the preview is updated and the body laid out again.
    fEditor->SetSourcePartials(fModule, false);
    FollowEdit();
    RelayoutBody();
}

void UINoisePartials::SetEditingMode(int mode)
{
    // The tool buttons report on the input thread without the view lock;
    // the editor reads the mode under it.
    UIViewLock lock(ElementWindow());
    if (fEditor != nullptr)
        fEditor->pencil_mode = mode;
}

void UINoisePartials::ProcessorInternalsChanged()
{
    if (fModule == nullptr || fEditor == nullptr)
        return;
    // The rebinding comes first, because the ruler's new maximum on the next line is calculated by
    // the editor from its source.
    fEditor->SetSourcePartials(fModule, true);
    fRuler->SetMax(fEditor->CalculateMaximumFrequency());
    // Shows the ruler's full range again, since a zoomed section chosen for the former content may
    // not suit the new maximum.
    fRuler->SetFromTo(0, 1, false);
    if (!fModule->timeline && fTimelineRow != nullptr) {
        UIViewLock lock(ElementWindow());
        // The user did not press the toggle in this case, so it has to be turned off here to agree
        // with the module.
        fTimelineToggle->SetState(0);
        RemoveTimelineRow();
        RelayoutBody();
    }
    FollowEdit();
}

// --- layers ----------------------------------------------------------------------------------

UIElement* UINoisePartials::BuildNoiseSetupMenu()
{
    auto* menu = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    // Returns an empty group instead of null, so the settings button can open the result without
    // testing it.
    if (fModule == nullptr)
        return menu;
    PFont* titleFont =
        PFontEngine::Default() != nullptr ? PFontEngine::Default()->GetSystemTitleFont() : nullptr;
    menu->AddElement(
        new UIString("Noise Settings", titleFont, noise_panel::kNoiseLabelColour, false));
    if (titleFont != nullptr)
        titleFont->Release(); // the string's text holds its own

    // The chooser works directly on the module's int, which is why pitch bend needs no handler
    // here. The state string pairs each label with the value stored, "No" with 0 and "Yes" with 1.
    // The variable must stay valid for as long as the chooser exists.
    auto noYes = [](int* variable, const char* help) {
        auto* chooser = new UIUniversalController(kUniSingleChoice, kUniButtonsOneRow);
        chooser->AddStates("No|0|Yes|1|");
        chooser->SetExternalData(variable);
        chooser->SetHelpText(help);
        return chooser;
    };
    NoisePartials* module = fModule;
    UIUniversalController* pitchBend =
        noYes(&module->pitch_bend_enabled, "Select if pitch bend affects the noise");
    auto* pitchBendGroup = new UILabelGroup("Enable Pitch Bend:", -1, pitchBend, 0, nullptr,
                                            noise_panel::kNoiseLabelColour);
    pitchBendGroup->SetSizeLimits(200, -1, -1, -1, 0, 0);
    menu->AddElement(pitchBendGroup);

    auto* fundamental = CreateValueSelector<float>(
        &module->fixed_fundamental, 0.0f, NoisePartials::kHighestFixedFundamental, 0.01f, 0.1f,
        "%.2f", "Hz", noise_panel::kFundamentalHelp);
    // Only a stored 1 makes the frequency editable at first; the handler below applies the same
    // test after each choice. The selector is created before the chooser because that handler
    // captures it.
    fundamental->SetEnabled(module->fixed_fundamental_enabled == 1);
    UIUniversalController* fixed =
        noYes(&module->fixed_fundamental_enabled, noise_panel::kFixedFundamentalHelp);
    // The captured selector sits in the same row as the chooser, so both go when the menu does.
    // The view lock is taken here because the handler may run without it.
    fixed->fChangeFunction = [fundamental](UIUniversalController* chooser, ui_action) {
        UIViewLock lock(chooser->ElementWindow());
        fundamental->SetEnabled(chooser->GetValue() == 1);
        fundamental->Invalidate();
    };
    auto* fixedGroup =
        new UILabelGroup("Set Fundamental:", -1, fixed, 0, nullptr, noise_panel::kNoiseLabelColour);
    fixedGroup->AddLayoutRule_NoResizeHorizontally();
    auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    row->AddElement(fixedGroup);
    row->AddElement(fundamental);
    menu->AddElement(row);
    return menu;
}

// With a workspace the note is kept in the main editor object and so is shared by the panels that
// use it. The type is signed, so callers clamp the value before turning it into an unsigned note.
signed char UINoisePartials::PreviewNote() const
{
    if (QorinEditor* editor = noise_panel::EditorOf(fWorkspace); editor != nullptr)
        return editor->quick_preview_note;
    return noise_panel::fallback_preview_note.load();
}

// Picks the place to store by the same test as PreviewNote, so a note written here is the one read
// back.
void UINoisePartials::StorePreviewNote(signed char note)
{
    if (QorinEditor* editor = noise_panel::EditorOf(fWorkspace); editor != nullptr)
        editor->quick_preview_note = note;
    else
        noise_panel::fallback_preview_note.store(note);
}

// The flag is captured when the layer opens and is not read again: choosing a key then stores the
// note and, if the preview was on, also sounds it.
UIElement* UINoisePartials::CreateQuickPreviewOptions(bool playing)
{
    auto* options = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    options->AddElement(new UIString("Quick Noise Preview Options", nullptr,
                                     noise_panel::kNoiseLabelColour, false));
    PFontEngine* engine = PFontEngine::Default();
    // Keys are two standard buttons high; without a font engine that is 2 * 20 = 40.
    const float keyHeight =
        2 * (engine != nullptr ? engine->GetStandardButtonHeight(nullptr, nullptr) : 20);
    auto* keyboard = new UIKeyboard(12, 120, keyHeight, kKeyboardSingle, nullptr);
    keyboard->fLabelMode = 1;
    keyboard->DisplayNotesBelowKeyboard();
    // Selected before the change function is attached, so showing the stored note neither stores
    // it again nor restarts the preview.
    keyboard->SetNote(PreviewNote(), true);
    std::weak_ptr<char> alive = fLifeToken;
    keyboard->fChangedFunction = [this, playing, alive](UIKeyboard* changed) {
        if (alive.expired())
            return;
        const int note = changed->GetFirstSelectedNote();
        // Covers the case of no selected key as well as the cast below: 127 still fits a signed
        // char, while 128 would turn into -128.
        if (note < 0 || note > 127)
            return;
        StorePreviewNote(static_cast<signed char>(note));
        if (playing)
            RestartPreviewNote();
    };
    options->AddElement(keyboard);
    return options;
}

UIElement* UINoisePartials::CreateTimeModeMenu()
{
    // Gives null, unlike BuildNoiseSetupMenu, so whoever opens the menu has to test for it.
    if (fModule == nullptr)
        return nullptr;
    return CreateTimeModeMenuGeneric(fModule, 1, fModule->timeline_parameter.get());
}

// --- quick preview -----------------------------------------------------------------------------

void UINoisePartials::PreviewToggled(UIButton* button)
{
    UIWindowBase* window = button->Window();
    // The cast holds because this handler is attached only to fPreviewToggle, which is created as
    // a NoisePreviewToggle.
    if (static_cast<noise_panel::NoisePreviewToggle*>(button)->LastMouseButtons() == 2) {
        if (window != nullptr)
            window->OpenStandardModalLayer(button->Frame(), UISide(1),
                                           CreateQuickPreviewOptions(button->State() != 0), true,
                                           -1, -1, nullptr, nullptr);
        // A press for the options ends here, so it neither starts nor stops the preview.
        return;
    }
    if (button->State() != 0) {
        SetupPartialPreview(nullptr);
    } else {
        // Does not depend on the ticket, which is left invalid when a given set is played.
        // Clearing it afterwards ends the following of edits.
        quick_preview::StopNotes(Manager());
        fPreviewTicket = {};
    }
}

SoundManager* UINoisePartials::Manager() const
{
    // Looked up on each call, as a module need not belong to a sound; callers must expect null.
    Sound* sound = fModule != nullptr ? fModule->GetSound() : nullptr;
    return sound != nullptr ? sound->GetSoundManager() : nullptr;
}

bool UINoisePartials::CopyEdited(Partials& copy) const
{
    bool copied = false;
    std::unique_lock<std::mutex> lock;
    if (std::mutex* m = fEditor != nullptr ? fEditor->SoundMutex() : nullptr; m != nullptr)
        lock = std::unique_lock<std::mutex>(*m);
    // The active set is fetched and copied under one hold of the mutex, so it cannot be replaced
    // between the two steps. The lock lasts until the return.
    if (Partials* active = fModule != nullptr ? fModule->GetActivePartials() : nullptr;
        active != nullptr) {
        noise_panel::CopyForPreview(*active, copy);
        copied = true;
    }
    return copied;
}

void UINoisePartials::SetupPartialPreview(Partials* set)
{
    SoundManager* manager = Manager();
    if (manager == nullptr || fModule == nullptr)
        return;
    // The preview plays a copy, never the edited set: an edit, a keyframe
    // removal, the timeline switched off or the module removed would free
    // what the preview's audio thread reads. The live preview gets a new
    // copy after every edit instead (FollowEdit).
    Partials copy;
    bool live = false;
    if (set != nullptr) {
        // No lock is taken for a given set, so the caller has to keep it unchanged until the copy
        // is done.
        noise_panel::CopyForPreview(*set, copy);
    } else {
        // With no active set this is false: the copy stays as constructed, and the preview started
        // from it is not tied to later edits.
        live = CopyEdited(copy);
    }
    quick_preview::Setup setup;
    setup.partials = &copy;
    // The clamp comes before the cast: a stored -1 becomes 0, where the cast alone would make it
    // 255.
    setup.note = static_cast<unsigned char>(std::clamp<int>(PreviewNote(), 0, 127));
    setup.velocity = 1.0f;
    // The panel may go while the preview starts (its window's lock is set
    // aside meanwhile).
    const std::optional<quick_preview::Ticket> ticket =
        quick_preview::StartForPanel(Window(), fLifeToken, manager, setup);
    // The panel may have been destroyed during the start, so this path must return without
    // touching a member.
    if (!ticket)
        return;
    // A preview of a given set does not follow the edits.
    fPreviewTicket = live ? *ticket : quick_preview::Ticket{};
}

void UINoisePartials::StopPartialPreview()
{
    // Only the preview this panel started: another panel's may play now.
    (void)quick_preview::StopIfAlive(fPreviewTicket);
    // Once cleared, the ticket makes a further stop or edit do nothing to a preview started later
    // by another panel.
    fPreviewTicket = {};
}

void UINoisePartials::RestartPreviewNote()
{
    SoundManager* manager = Manager();
    if (manager == nullptr)
        return;
    // Only the note changes. The ticket is kept, so a live preview goes on following the edits.
    quick_preview::PlayNote(
        manager, static_cast<unsigned char>(std::clamp<int>(PreviewNote(), 0, 127)), 1.0f);
}

void UINoisePartials::FollowEdit()
{
    if (!fPreviewTicket.Valid())
        return;
    // A ticket can be valid and yet outdated, for instance after another panel has started its own
    // preview. It is dropped so that later edits stop at the first test.
    if (!quick_preview::IsAlive(fPreviewTicket)) {
        fPreviewTicket = {};
        return;
    }
    Partials copy;
    // The sound's mutex is released when CopyEdited returns, so the update runs without it. With
    // no active set the preview keeps the last copy it was given.
    if (CopyEdited(copy))
        (void)quick_preview::Update(fPreviewTicket, copy);
}
