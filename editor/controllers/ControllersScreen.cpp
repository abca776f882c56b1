// The controllers screen: every controller and automation assignment of the
// current preset's parameters, grouped by module or by controller.

#include "editor/controllers/ControllersScreen.h"

#include "editor/parameters/ControllerSetup.h"
#include "editor/parameters/MIDILearn.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "editor/parameters/UIMIDISlider.h"
#include "editor/shell/EditorShellPrivate.h"
#include "editor/shell/QorinEditor.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/parameters/VirtualControllerInstance.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/sound/SoundManager.h"
#include "framework/KernelKit/PThread.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/containers/UIBorder.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/icons/Bitmaps.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIScrollGroup.h"
#include "ui/lists/UIScrollbar.h"
#include "ui/lists/UIStringItem.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIURLString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueMenu.h"
#include "ui/window/UIWindowBase.h"

#include <memory>
#include <utility>

namespace controllers_screen
{

namespace
{

// Shows which MIDI controllers and automations drive the preset's parameters, and lets the user
// remove, disable, shape or exchange them in place. SetupControllersList builds the grouping
// chooser and the list, then UpdateControllerList refills the list at once, after a change of
// grouping and after a removal. The callbacks on the rows keep a parameter and a key, and look the
// assignment up again when they run. Work that ends later or on another thread goes through the
// shared ScreenLink, where RunOnScreen compares filling numbers so that a row of an earlier
// filling is not touched. Both fill methods hold the window's view lock whenever there is a
// window.
constexpr std::uint32_t kScreenLabelColour = 0xFF0000; // "Label color"
// The module panels draw their icons in this entry's colour.
constexpr std::uint32_t kScreenIconColour = 0xB00C00;
// Handed to the icon cache as it stands, while kScreenIconColour goes through p_resolve_color
// first.
constexpr std::uint32_t kRemovePressedColour = 0xFFFF0000;
constexpr std::uint32_t kThumbnailBackground = 0xB00000;
constexpr std::uint32_t kHeadingColour = 0xF30000;
constexpr std::uint32_t kHeadingHoverColour = 0xFF9BC0FF;
constexpr std::uint32_t kListBorderColour = 0x28FFFFFF;
constexpr std::uint32_t kRemoveIcon = IconCode("clea");
constexpr std::uint32_t kEnableIcon = IconCode("powr");
constexpr std::uint32_t kTransferIcon = IconCode("plus");
constexpr long long kRemoveBehaviour = 4; // a push button reporting at the release
constexpr int kControllerMenuFlags = 13;
constexpr UniType kChooserType = 1;
constexpr UniOption kChooserOptions = 6;
constexpr int kListFlags = 1;
constexpr float kListMinWidth = 60;
constexpr float kListMinHeight = 100;
constexpr float kMenuSpacerWidth = 10;
constexpr int kAsyncPriority = 10;
constexpr UISide kSideRight = static_cast<UISide>(0);
constexpr UISide kSideBelow = static_cast<UISide>(1);

constexpr char const* kChooserLabel = "MIDI controllers used by the current preset, grouped by";
constexpr char const* kRemoveHelp = "Remove MIDI CC";
constexpr char const* kEnableHelp = "Enable/disable MIDI CC";
constexpr char const* kTransferHelp =
    "Transfer function.\nSpecify how the linearly changing MIDI controller affects this parameter.";
constexpr char const* kAutomationHelp = "Edit automation: set how it affects the parameter";

// The other MIDI sources, in the menus' order.
constexpr ControllerCode kOtherSources[] = {
    kControllerPitchBend,         kControllerNoteNumber,         kControllerNoteOnVelocity,
    kControllerNoteOffVelocity,   kControllerChannelAftertouch,  kControllerKeyPressure,
};

// The screen's list: fills in the link's list side while it lives.
class ControllersListView final : public UIList
{
public:
    // The link must be the one the editor currently holds, because UpdateControllerList takes its
    // filling numbers from the editor's link and RunOnScreen reaches the list through the same
    // object.
    explicit ControllersListView(std::shared_ptr<ScreenLink> link)
        : UIList(kListFlags), fLink(std::move(link))
    {
        // The window is still unknown here, so the link starts with a null one and
        // AttachedToWindow fills it in.
        fLink->list.Attach(this, nullptr);
    }
    // Callbacks and waiting threads share the link and can outlive the list, so the list has to
    // take itself out before it goes.
    ~ControllersListView() override { fLink->list.Drop(); }
    ControllersListView(ControllersListView const&) = delete;
    ControllersListView& operator=(ControllersListView const&) = delete;

    void AttachedToWindow() override
    {
        // The base class goes first, then the link learns the window. DetachedFromWindow runs the
        // other way round, so the link offers the window only while the base class is attached to
        // it.
        UIList::AttachedToWindow();
        fLink->list.Attach(this, Window());
    }
    void DetachedFromWindow() override
    {
        fLink->list.Detach();
        UIList::DetachedFromWindow();
    }

private:
    // Shared ownership keeps the link valid for the destructor even when the editor has already
    // renewed its own.
    std::shared_ptr<ScreenLink> fLink;
};

// What a line's controls act on: never a pointer into the assignments.
struct LineTarget {
    // Not owned, and it may dangle once another sound is loaded. Check Reachable() before each use
    // that comes later than the filling.
    MIDIParameter* parameter = nullptr;
    // Names one assignment within the parameter. Lookups by key report failure when the assignment
    // is gone, which an index or a pointer could not do.
    std::uint32_t key = 0;
    MIDIParameterRoster* roster = nullptr;
    VirtualControllerRoster* automations = nullptr;
    std::shared_ptr<ScreenLink> link;
    // The filling the line belongs to; RunOnScreen refuses work for a line whose number is no
    // longer current.
    std::uint32_t build = 0;
    // Stays 0 when grouping by module and is the standard button height when grouping by
    // controller.
    int thumbnailSide = 0;

    // The parameter is still one of the roster's (the screen may show a
    // sound that has gone since the last filling).
    bool Reachable() const
    {
        // The null tests come first, and the parameter is only handed to the roster here, not
        // dereferenced, since it may already be gone.
        return parameter != nullptr && roster != nullptr && roster->HasParameter(parameter);
    }
};

// What a controller heading and its replace layer share.
struct HeadingState {
    // The source the heading stands for now, which differs from the one it was built with after a
    // replacement.
    std::atomic<ControllerCode> code{0};
    // Dereference it only inside RunOnScreen with this state's build number, since a refill
    // empties the list that holds the heading.
    UIURLString* heading = nullptr; // of filling `build`
    std::uint32_t build = 0;
};

// Sets the layout weight to 0 and writes the other limits back as they were read.
void SetStandardLook(UIElement* element)
{
    float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0, weight = 0, ortho = 0;
    element->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight, &weight, &ortho);
    element->SetSizeLimits(minWidth, maxWidth, minHeight, maxHeight, 0, ortho);
}

// The result may be null without a font engine. The caller releases it, as UpdateControllerList
// does once the rows are built.
PFont* BoldFont()
{
    PFontEngine* engine = PFontEngine::Default();
    return engine != nullptr ? engine->GetFont("systembold", 0, 0, 0) : nullptr;
}

// Cuts the height down to whole units, so 23.7 gives 23. Without a font engine, or with a height
// that is not positive, the result is 0.
int StandardButtonSide()
{
    PFontEngine* engine = PFontEngine::Default();
    float const height = engine != nullptr ? engine->GetStandardButtonHeight(nullptr, nullptr) : 0;
    return height > 0 ? int(height) : 0;
}

// Redraws the transfer button from the assignment as it is now.
void DrawTransferButton(UIButton* button, LineTarget const& target)
{
    // The caller must have checked Reachable(), because the parameter is used without a test. When
    // the key is gone the button keeps its present picture.
    MIDIControllerInfo info;
    if (!target.parameter->CopyMIDIController(target.key, info))
        return;
    controller_setup::RenderAssignmentThumbnail(button, info, target.automations,
                                                kThumbnailBackground, false, target.thumbnailSide);
    button->SetStateInternal(info.mode != MIDIControllerInfo::kModeReplace ? 1 : 0);
}

// Draws from the assignment the caller has just copied, so no lookup is needed while the list is
// being filled. The callback captures the target by value and looks the assignment up by key when
// pressed.
UIButton* MakeTransferButton(MIDIControllerInfo const& info, LineTarget const& target)
{
    bool const automation = info.controller == kControllerAutomation;
    UIButton* button = PrepareSmallIconButton(kTransferIcon, p_resolve_color(kScreenIconColour),
                                              automation ? kAutomationHelp : kTransferHelp);
    controller_setup::RenderAssignmentThumbnail(button, info, target.automations,
                                                kThumbnailBackground, false, target.thumbnailSide);
    // State 1 marks every mode except replace; the press handler and DrawTransferButton apply the
    // same rule, so change them together.
    button->SetStateInternal(info.mode != MIDIControllerInfo::kModeReplace ? 1 : 0);
    button->SetChangeFunction([target](UIButton* pressed) {
        // The press toggled the look; the mode decides it.
        MIDIControllerInfo now;
        if (!target.Reachable() || !target.parameter->CopyMIDIController(target.key, now))
            return;
        pressed->SetStateInternal(now.mode != MIDIControllerInfo::kModeReplace ? 1 : 0);
        // The last argument is a function that redraws the button later, when the list may have
        // been refilled. It therefore goes through RunOnScreen with the line's filling number
        // instead of using the button directly.
        controller_setup::OpenControllerSetup(*target.parameter, target.key, pressed, nullptr,
                                              [target, pressed] {
                                                  (void)RunOnScreen(target.link, target.build,
                                                                    [&](UIWindowBase*) {
                                                                        // Checked again because the sound can change while
                                                                        // the setup layer is open; a current filling number
                                                                        // says nothing about the parameter.
                                                                        if (target.Reachable())
                                                                            DrawTransferButton(
                                                                                pressed, target);
                                                                    });
                                              });
    });
    return button;
}

void AddMenuEntries(UIUniversalMenu<unsigned short>* menu, VirtualControllerRoster* roster)
{
    for (MenuEntry const& entry : ControllerMenuEntries(roster))
        menu->AddEntry(entry.label.String(), entry.code);
}

// The rebuild after a removal, on a thread of its own: the list's view lock
// is taken there, and nothing runs once the list or the editor is gone.
void ScheduleRebuild(QorinEditor* editor, std::shared_ptr<ScreenLink> const& link)
{
    // The caller is a button inside the list, and UpdateControllerList empties that list, so the
    // refill must not run within the button's own callback. The bare editor pointer is used only
    // inside RunLocked, which does nothing once the editor has dropped the link.
    Async rebuild(
        [editor, link] {
            (void)link->list.RunLocked(
                [editor](UIElement*, UIWindowBase*) { editor->UpdateControllerList(); },
                kScreenLockPatience);
        },
        kAsyncPriority);
    (void)rebuild.Status();
}

// The info reference points into the caller's temporary copy, so it is read only while the line is
// built. The callbacks capture the target instead, which stays usable afterwards.
UIElement* MakeLine(QorinEditor* editor, MIDIControllerInfo const& info, LineTarget const& target)
{
    auto* line = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    line->SetMinimumViewDistance(1);

    UIButton* remove =
        PrepareSmallIconButton(kRemoveIcon, p_resolve_color(kScreenIconColour), kRemoveHelp);
    remove->SetImage(GetCachedSVGImage(kRemoveIcon, p_resolve_color(kScreenIconColour), 0, 0),
                     GetCachedSVGImage(kRemoveIcon, kRemovePressedColour, 0, 0), nullptr);
    remove->SetBehaviour(kRemoveBehaviour);
    remove->SetChangeFunction([editor, target](UIButton*) {
        // A key that is gone was removed elsewhere; the rebuild shows it.
        if (target.Reachable())
            (void)target.parameter->RemoveMIDIController(target.key);
        ScheduleRebuild(editor, target.link);
    });
    line->AddElement(remove);

    UIButton* enable =
        PrepareSmallIconButton(kEnableIcon, p_resolve_color(kScreenIconColour), kEnableHelp);
    // The button shows the opposite of the stored flag: disabled 0 gives state 1, and any other
    // value gives state 0.
    enable->SetStateInternal(info.disabled == 0 ? 1 : 0);
    enable->SetChangeFunction([target](UIButton* button) {
        if (!target.Reachable())
            return;
        // The state already includes the press, so a button just switched on has state 1 and
        // stores disabled 0.
        std::uint8_t const disabled = button->State() != 0 ? 0 : 1;
        (void)target.parameter->EditMIDIController(
            target.key, [disabled](MIDIControllerInfo& edited) { edited.disabled = disabled; });
    });
    line->AddElement(enable);

    // Made before the menu because the menu's callback captures this button to redraw its
    // thumbnail.
    UIButton* transfer = MakeTransferButton(info, target);
    line->AddElement(transfer);

    auto* spacer = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    spacer->AddLayoutRuleForceWidth(kMenuSpacerWidth);
    spacer->AddLayoutRuleForceHeight(1);
    line->AddElement(spacer);

    auto* menu = new UIUniversalMenu<unsigned short>(kControllerMenuFlags);
    AddMenuEntries(menu, target.automations);
    menu->SetValue(CodeOf(info));
    menu->OnSelection([target, transfer](UIUniversalMenu<unsigned short>* picked) {
        if (!target.Reachable())
            return;
        ControllerCode const code = picked->Value();
        // The edit finds the assignment by key at the time of the choice, so it works on the
        // present data even when the line was built some time ago.
        bool const changed = target.parameter->EditMIDIController(
            target.key, [code](MIDIControllerInfo& edited) {
                // Splits the code that CodeOf puts together. With a base of 256, code 259 becomes
                // the automation controller with id 3 in the channel field.
                if (code >= kAutomationControllerBase) {
                    edited.controller = kControllerAutomation;
                    edited.channel = code - kAutomationControllerBase;
                } else {
                    // Codes here are below the automation base of 256, so the narrowing to eight
                    // bits loses nothing.
                    edited.controller = std::uint8_t(code);
                }
            });
        // Without an edit the assignment has no new source, so neither the automation nor the
        // thumbnail has to follow.
        if (!changed)
            return;
        // Runs after the edit, so the assignment already names the automation when the roster is
        // told about this parameter.
        if (code >= kAutomationControllerBase && target.automations != nullptr)
            target.automations->MakeVCCGlobal(code - kAutomationControllerBase, target.parameter);
        // The thumbnail follows the new source (a curve or an icon).
        (void)RunOnScreen(target.link, target.build,
                          [&](UIWindowBase*) { DrawTransferButton(transfer, target); });
    });
    line->AddElement(menu);
    return line;
}

// An empty row item holding the parameter's label around `content`.
UIListItem* AddParameterRow(UIList* list, UIListItem* parent, MIDIParameter* parameter,
                            UIElement* content)
{
    PString label = parameter->Name();
    label += ":";
    auto* group = new UILabelGroup(label.String(), UILabelGroup::kAutomaticDivider, content, 0,
                                   nullptr, kScreenLabelColour);
    auto* row = new UIStringItem("", nullptr);
    row->AddChildElement(group, PPoint(0, 0));
    row->MakeSelectable(false);
    // The module grouping hangs the parameter's assignment lines under the returned item.
    return list->AddItem(row, -1, parent);
}

UIListItem* AddTextItem(UIList* list, UIListItem* parent, PString const& text, PFont* font)
{
    // A failed insertion is passed on as null. The fill loops test their heading for null, so they
    // try a new one at the next parameter.
    UIListItem* item = list->AddItem(text.String(), -1, parent, font);
    if (item != nullptr)
        item->MakeSelectable(false);
    return item;
}

// Reached from the replace menu and from the close function of a finished learn. The list is not
// refilled afterwards; the rows stay and only the heading's text is changed.
void ReplaceEverywhere(MIDIParameterRoster* roster, VirtualControllerRoster* automations,
                       std::shared_ptr<ScreenLink> const& link,
                       std::shared_ptr<HeadingState> const& heading, ControllerCode to)
{
    // Read from the shared state rather than fixed at the filling. If a heading for CC 7 is
    // replaced with 11 and then with 74, the second pass replaces 11 by 74, as no assignment is
    // left on 7.
    ControllerCode const from = heading->code.load();
    // Picking the current source again leaves the parameters alone, while the steps below still
    // run.
    if (roster != nullptr && from != to)
        roster->ReplaceCCInAllParameters(from, to);
    if (to >= kAutomationControllerBase && automations != nullptr)
        automations->MakeVCCGlobal(to - kAutomationControllerBase, nullptr);
    // Later replacements through this heading start from the new source.
    heading->code.store(to);
    PString const name = CodeName(to, automations);
    (void)RunOnScreen(link, heading->build,
                      [&](UIWindowBase*) { heading->heading->SetText(name.String()); });
}

// The wait of a learn through a heading: when a controller is learnt the
// learn layer is closed (on the window's looper), and its close function
// makes the replacement.
void WaitForLearn(std::shared_ptr<MIDILearnContext> const& context,
                  std::shared_ptr<ScreenLink> const& link, layer_id learnLayer)
{
    // Holds its own share of the context, so the context survives the layer. The view lock is
    // needed only to find a live window and post to it; the removal itself runs later on the
    // looper.
    Async wait(
        [context, link, learnLayer] {
            // A negative result brings no controller, so there is no layer for this wait to close.
            if (context->WaitForResult() < 0)
                return;
            (void)link->list.RunLocked(
                [learnLayer](UIElement*, UIWindowBase* window) {
                    (void)window->PostLambda(
                        [window, learnLayer] { window->RemoveLayer(learnLayer, true, true); });
                },
                kScreenLockPatience);
        },
        kAsyncPriority);
    // With a non-zero status no wait can be relied on to finish the learn, so it is cancelled
    // here.
    if (wait.Status() != 0)
        context->Cancel();
}

void OpenLearnLayer(UIButton* button, SoundManager* manager, MIDIParameterRoster* roster,
                    VirtualControllerRoster* automations, std::shared_ptr<ScreenLink> const& link,
                    std::shared_ptr<HeadingState> const& heading, layer_id replaceLayer)
{
    UIWindowBase* window = button->Window();
    if (window == nullptr)
        return;
    auto* prompt = new UIString("Move a physical MIDI controller...", nullptr,
                                UIString::kLabelColor, true);
    PRect anchor;
    // The frame is read under the view lock. If the lock is refused, the anchor keeps its default
    // value and the layer is still requested.
    if (window->LockViewHierarchy()) {
        anchor = button->Frame();
        window->UnlockViewHierarchy();
    }
    layer_id const learnLayer = window->OpenStandardModalLayer(
        anchor, kSideBelow, prompt, true, -1, -1, nullptr, nullptr);
    // An id of 0 means no layer was opened. Leaving here, before the learn context exists, starts
    // no learn that nothing could end.
    if (learnLayer == 0)
        return;
    auto context = std::make_shared<MIDILearnContext>(manager);
    // Installed before WaitForLearn begins, because a controller moved at once closes the layer,
    // and the replacement happens only in this function.
    editor_shell::InstallLayerCloseCallback(
        window, learnLayer, [window, context, roster, automations, link, heading, replaceLayer] {
            // The same function runs for every way of closing, so HasLearnt() is what separates a
            // finished learn from a dismissed prompt.
            if (!context->HasLearnt()) {
                // Closed by the user (or with the window): the waiter goes.
                (void)context->Cancel();
                return;
            }
            int const learnt = context->LearntController();
            // Accepts only codes from 0 up to the automation base; a negative result or one at or
            // above the base would not name a MIDI source.
            if (learnt >= 0 && learnt < kAutomationControllerBase)
                ReplaceEverywhere(roster, automations, link, heading, ControllerCode(learnt));
            // The learn was started from the replace layer, which has served its purpose after a
            // learn. A dismissed prompt returns earlier and leaves that layer open for another
            // try.
            window->RemoveLayer(replaceLayer, true, true);
        });
    WaitForLearn(context, link, learnLayer);
}

void OpenReplaceLayer(UIURLString* heading, QorinEditor* editor,
                      std::shared_ptr<ScreenLink> const& link,
                      std::shared_ptr<HeadingState> const& state)
{
    UIWindowBase* window = heading->Window();
    SoundManager* manager = editor->GetSoundManager();
    if (window == nullptr || manager == nullptr)
        return;
    // Either roster may be null; the menu entries, CodeName and ReplaceEverywhere each test for
    // it.
    MIDIParameterRoster* roster = manager->GetMIDIParameterRoster();
    VirtualControllerRoster* automations = manager->GetVirtualControllerRoster();

    auto* group = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    group->AddElement(new UIString("Replace With ", nullptr, UIString::kLabelColor, true));
    auto* menu = new UIUniversalMenu<unsigned short>(kControllerMenuFlags);
    AddMenuEntries(menu, automations);
    // Starts at the heading's present source, so a second visit after a replacement shows the new
    // controller.
    menu->SetValue(state->code.load());
    group->AddElement(menu);
    group->AddElement(new UIString("or", nullptr, UIString::kLabelColor, true));
    auto* learn = new UIButton("MIDI Learn", 0u);
    learn->AddLayoutRule_NoResize();
    group->AddElement(learn);

    PRect anchor;
    if (window->LockViewHierarchy()) {
        anchor = heading->Frame();
        window->UnlockViewHierarchy();
    }
    // The layer owns the group, or deletes it when the window refuses.
    auto replaceLayer = std::make_shared<std::atomic<layer_id>>(0);
    // The callbacks are set before the layer exists, so its id reaches them through a shared
    // atomic that is filled in once the layer has opened.
    menu->OnSelection([window, roster, automations, link, state,
                       replaceLayer](UIUniversalMenu<unsigned short>* picked) {
        ReplaceEverywhere(roster, automations, link, state, picked->Value());
        // Closed on the looper: this menu is inside the layer.
        layer_id const id = replaceLayer->load();
        (void)window->PostLambda([window, id] { window->RemoveLayer(id, true, true); });
    });
    learn->SetChangeFunction([manager, roster, automations, link, state,
                              replaceLayer](UIButton* pressed) {
        // The id is loaded at the press rather than captured, because at this point it is still 0.
        OpenLearnLayer(pressed, manager, roster, automations, link, state, replaceLayer->load());
    });
    replaceLayer->store(
        window->OpenStandardModalLayer(anchor, kSideRight, group, true, -1, -1, nullptr, nullptr));
}

} // namespace

ControllerCode CodeOf(MIDIControllerInfo const& info)
{
    // The id of an automation travels in the channel field. With a base of 256, automation 3 gives
    // 259, while CC 7 gives plain 7, so the two ranges cannot collide.
    if (info.controller == kControllerAutomation)
        return ControllerCode(kAutomationControllerBase + info.channel);
    return info.controller;
}

PString CodeName(ControllerCode code, VirtualControllerRoster const* roster)
{
    // Tested before the roster, so MIDI sources get their name even without one.
    if (code < kAutomationControllerBase)
        return PString(GetControllerName(std::uint8_t(code)));
    if (roster == nullptr)
        return PString("Not found");
    return roster->GetVirtualControllerInstanceName(code - kAutomationControllerBase);
}

std::vector<MenuEntry> ControllerMenuEntries(VirtualControllerRoster* roster)
{
    std::vector<MenuEntry> entries;
    // A missing roster counts as empty, which also leaves out the first separator.
    int const count = roster != nullptr ? roster->CountInstances() : 0;
    for (int i = 0; i < count; i++) {
        // The holder gives the instance back at the end of each pass, including the passes that
        // skip it.
        std::unique_ptr<VirtualControllerInstance, VirtualControllerInstance::Releaser> instance(
            roster->InstanceAt(i));
        // An id the code space cannot hold has no entry.
        if (instance == nullptr || instance->id < 0 ||
            instance->id > 0xFFFF - kAutomationControllerBase)
            continue;
        // The highest id that fits is 65279, giving code 65535. The next one, 65280, would wrap to
        // 0 and be taken for a control change, which is why it is skipped above.
        entries.push_back({instance->name, ControllerCode(kAutomationControllerBase + instance->id)});
    }
    // A separator has code 0, which is also a control change number, so only its label tells the
    // two apart.
    if (!entries.empty())
        entries.push_back({PString("--"), 0});
    for (ControllerCode code : kOtherSources)
        entries.push_back({PString(GetControllerName(std::uint8_t(code))), code});
    entries.push_back({PString("--"), 0});
    for (int cc = 0; cc < kControlChangeCount; cc++) {
        char const* name = controller_names[cc];
        // Numbers without a name, or with one that begins with a hash sign, are not offered for
        // choice.
        if (name != nullptr && name[0] != '#')
            entries.push_back({PString(name), ControllerCode(cc)});
    }
    return entries;
}

bool RunOnScreen(std::shared_ptr<ScreenLink> const& link, std::uint32_t build,
                 std::function<void(UIWindowBase*)> const& work)
{
    if (link == nullptr)
        return false;
    // Stays false when the link finds no live list, when the lock is not obtained in time, or when
    // the list has been refilled.
    bool ran = false;
    (void)link->list.RunLocked(
        [&](UIElement*, UIWindowBase* window) {
            // Compared with the lock held. A refill raises the count under the same lock, so an
            // equal number means the elements stay in place until the work is done.
            if (link->build.load() != build)
                return;
            work(window);
            ran = true;
        },
        kScreenLockPatience);
    return ran;
}

ScreenLinkHolder::~ScreenLinkHolder()
{
    // Releasing the pointer alone would not be enough, as callbacks may hold further shares of the
    // link.
    if (fLink != nullptr)
        fLink->list.Drop();
}

std::shared_ptr<ScreenLink> ScreenLinkHolder::Renew()
{
    if (fLink != nullptr)
        fLink->list.Drop();
    // The new link counts its fillings from 0 again. Numbers from the old link cannot be confused
    // with these, because each callback keeps the link its number came from.
    fLink = std::make_shared<ScreenLink>();
    return fLink;
}

} // namespace controllers_screen

namespace screen = controllers_screen;

void QorinEditor::SetupControllersList()
{
    UIElement* screenElement = fControllersScreen;
    if (screenElement == nullptr)
        return;
    UIWindowBase* window = screenElement->Window();
    // An element outside any window is changed without a lock; with a window, the lock must be
    // held before the tree is touched.
    bool const locked = window != nullptr && window->LockViewHierarchy();
    if (window != nullptr && !locked)
        return; // a closing window: its tree goes with it
    {
        // The inner block ends this guard before the lock is released below.
        AutoDisableUpdates updates(window);
        // Cleared before the children are removed, so the editor does not keep a pointer to a list
        // that is being taken out.
        fControllersList = nullptr;
        screenElement->RemoveAllChildElements(false, true);
        screenElement->SetGroupKind(UI_GROUP_VERTICAL);

        auto* chooser = new UIUniversalController(screen::kChooserType, screen::kChooserOptions);
        chooser->AddState("Module", 0);
        chooser->AddState("MIDI CC", 1);
        // Every stored value except 1 counts as grouping by module. The change function is
        // assigned afterwards, so setting the first value cannot start a refill.
        chooser->SetValue(controller_list_sort_by == 1 ? 1 : 0);
        chooser->fChangeFunction = [this](UIUniversalController* changed, ui_action) {
            controller_list_sort_by = changed->GetValue() == 1 ? 1 : 0;
            UpdateControllerList();
        };
        auto* header = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
        header->AddElement(new UILabelGroup(screen::kChooserLabel, UILabelGroup::kAutomaticDivider,
                                            chooser, 0, nullptr, screen::kScreenLabelColour));
        screenElement->AddElement(header);

        // Renewed before the list is made, since the list attaches itself to the link in its
        // constructor. Late work for the previous list then finds a dropped link.
        std::shared_ptr<screen::ScreenLink> const link = fControllersLink.Renew();
        auto* list = new screen::ControllersListView(link);
        screen::SetStandardLook(list);
        list->AddLayoutRule(UI_SET_MINW, screen::kListMinWidth);
        list->AddLayoutRule(UI_SET_MINH, screen::kListMinHeight);
        auto* border =
            new UIBorder(1, screen::kListBorderColour, screen::kListBorderColour,
                         screen::kListBorderColour, screen::kListBorderColour);
        auto* scroller =
            new UIScrollGroup(UIScrollGroup::kBorderAllSides, "scroller", 0, 2, list, border);
        if (UIScrollbar* bar = scroller->Scrollbar(1); bar != nullptr) {
            bar->SetStep(23, 0, 0);
            bar->SetBehaviour(8);
        }
        screenElement->AddElement(scroller);
        // Must be set before the call below, which finds the list through this field. That call
        // locks the same window again, so the lock has to allow nesting on one thread.
        fControllersList = list;
        UpdateControllerList();
    }
    if (locked)
        window->UnlockViewHierarchy();
}

void QorinEditor::UpdateControllerList()
{
    UIList* list = fControllersList;
    if (list == nullptr)
        return;
    UIWindowBase* window = list->Window();
    bool const locked = window != nullptr && window->LockViewHierarchy();
    if (window != nullptr && !locked)
        return; // a closing window: its tree goes with it
    {
        AutoDisableUpdates updates(window);
        std::shared_ptr<screen::ScreenLink> const link = fControllersLink.Link();
        // Raised before the old rows go, and the result is this filling's number: the first
        // filling of a link is 1. Without a link the number is 0, and RunOnScreen then refuses on
        // the null link.
        std::uint32_t const build = link != nullptr ? link->build.fetch_add(1) + 1 : 0;
        list->EnableUpdates(false);
        list->MakeEmpty();

        MIDIParameterRoster* roster =
            fSoundManager != nullptr ? fSoundManager->GetMIDIParameterRoster() : nullptr;
        VirtualControllerRoster* automations =
            fSoundManager != nullptr ? fSoundManager->GetVirtualControllerRoster() : nullptr;
        PFont* bold = screen::BoldFont();
        // Holds what all lines of this filling share; the loops copy it and add the parameter and
        // key.
        screen::LineTarget base;
        base.roster = roster;
        base.automations = automations;
        base.link = link;
        base.build = build;

        if (roster != nullptr && controller_list_sort_by != 1) {
            base.thumbnailSide = 0;
            TList<MIDIParameter*> parameters;
            roster->GetParametersSortedByProcessor(parameters);
            UIListItem* heading = nullptr;
            PString headingName;
            for (MIDIParameter* parameter : parameters) {
                TArray<MIDIControllerInfo> const assignments = parameter->CopyMIDIControllers();
                // Parameters without assignments appear only when the show-all setting is on.
                if (assignments.CountItems() == 0 && controller_list_show_all == 0)
                    continue;
                PString const location = parameter->GetLocation();
                // Only neighbours are compared, so this relies on the roster's sorting: locations
                // A, A, B give two headings, while A, B, A would give three.
                if (heading == nullptr || location != headingName) {
                    heading = screen::AddTextItem(list, nullptr, location, bold);
                    headingName = location;
                }
                UIListItem* row = screen::AddParameterRow(list, heading, parameter,
                                                          new UIMIDISlider(*parameter, true));
                auto* lines = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
                screen::LineTarget target = base;
                target.parameter = parameter;
                for (int i = 0; i < assignments.CountItems(); i++) {
                    MIDIControllerInfo const& info = assignments[i];
                    // An entry with controller 255 gets no line, though the parameter's own row
                    // remains.
                    if (info.controller == 255)
                        continue;
                    // One target serves all lines of the parameter. The callbacks captured their
                    // own copies, so a new key here does not alter the lines already made.
                    target.key = info.key;
                    lines->AddElement(screen::MakeLine(this, info, target));
                }
                UIListItem* linesItem = list->AddItem(lines, -1, row);
                if (linesItem != nullptr)
                    linesItem->MakeSelectable(false);
            }
        } else if (roster != nullptr) {
            base.thumbnailSide = screen::StandardButtonSide();
            TObjectList<MIDICCAndParameter*> pairs;
            roster->GetParametersSortedByController(pairs);
            UIListItem* heading = nullptr;
            UIListItem* module = nullptr;
            screen::ControllerCode headingCode = 0;
            PString moduleName;
            for (MIDICCAndParameter* pair : pairs) {
                screen::ControllerCode const code = screen::CodeOf(pair->info);
                // The null test is needed for the first pair, because the initial headingCode of 0
                // is itself a valid controller number.
                if (heading == nullptr || code != headingCode) {
                    // Shared by the heading's press callback and the layers opened from it, so
                    // each of them sees the source left by the last replacement.
                    auto state = std::make_shared<screen::HeadingState>();
                    state->code.store(code);
                    state->build = build;
                    PString const name = screen::CodeName(code, automations);
                    auto* text = new UIURLString(name.String(), bold, screen::kHeadingColour,
                                                 screen::kHeadingHoverColour, false);
                    state->heading = text;
                    text->OnPress([this, link, state](UIURLString* pressed) {
                        screen::OpenReplaceLayer(pressed, this, link, state);
                    });
                    heading = list->AddItem(text, -1, nullptr);
                    if (heading != nullptr)
                        heading->MakeSelectable(false);
                    headingCode = code;
                    // Forces a new module item under the new controller. If CC 7 ends with module
                    // Filter and CC 11 begins with it, the names match and the rows would
                    // otherwise land under CC 7.
                    module = nullptr;
                }
                if (module == nullptr || pair->location != moduleName) {
                    module = screen::AddTextItem(list, heading, pair->location, nullptr);
                    moduleName = pair->location;
                }
                screen::LineTarget target = base;
                target.parameter = pair->parameter;
                // Parameter and key are copied out of the pair, so the callbacks do not depend on
                // this local list.
                target.key = pair->info.key;
                auto* content = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
                content->AddElement(new UIMIDISlider(*pair->parameter, true));
                content->AddElement(screen::MakeTransferButton(pair->info, target));
                screen::AddParameterRow(list, module, pair->parameter, content);
            }
        }
        if (bold != nullptr)
            bold->Release();
        // Updates were off while the rows were added; the layout is then worked out once for the
        // whole list instead of row by row.
        list->EnableUpdates(true);
        list->RecalculateList(true);
    }
    if (locked)
        window->UnlockViewHierarchy();
}
