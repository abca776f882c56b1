#include "editor/parameters/UIMIDIParameter.h"

#include "editor/parameters/ControllerSetup.h"
#include "editor/parameters/MIDILearn.h"
#include "editor/parameters/ParameterElementLink.h"
#include "editor/parameters/UIMIDISlider.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/VirtualControllerInstance.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "framework/KernelKit/PLock.h"
#include "framework/KernelKit/PThread.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "ui/containers/UIBorder.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIValueMenu.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/window/UIWindowBase.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

// What the dialog's deferred work holds of it instead of pointers: the
// rebuild tasks, the learn's waiter and close callback, the line buttons'
// and menus' reports (which run without the view lock) and the "Controller
// Setup" layer's close. The dialog's guard element (a hidden child of the
// container, kept through every rebuild) fills in the container and its
// window and empties them when the container goes, so work run through Run
// sees either the live dialog under its window's view lock or nothing.
//
// `generation` counts the builds: the elements of one build (a line's
// buttons, the "Initial Value:" box) are gone after the next, so work that
// touches them names the build it belongs to.
//
// Lock order: the view lock, then fMutex. Run holds fMutex and only tries
// the view lock (a caller that holds the view lock already goes straight
// on), letting go of fMutex between tries. fMutex is recursive: work may
// open a layer whose refusal runs a close callback that comes back here.
class UIMIDIParameterDialogLink
{
public:
    void Attach(UIElement* container, UIWindowBase* window)
    {
        std::lock_guard<std::recursive_mutex> guard(fMutex);
        if (!fAlive)
            return;
        fContainer = container;
        fWindow = window;
    }

    void Detach()
    {
        std::lock_guard<std::recursive_mutex> guard(fMutex);
        fWindow = nullptr;
    }

    void Drop()
    {
        std::lock_guard<std::recursive_mutex> guard(fMutex);
        fAlive = false;
        fContainer = nullptr;
        fWindow = nullptr;
    }

    bool IsAlive()
    {
        std::lock_guard<std::recursive_mutex> guard(fMutex);
        return fAlive;
    }

    // In a window whose view lock may still be had: Run may succeed later.
    bool IsShown()
    {
        std::lock_guard<std::recursive_mutex> guard(fMutex);
        return fAlive && fWindow != nullptr && fWindow->ViewHierarchyLocker()->MayLock();
    }

    // Runs `work` with the container's window's view lock held, the dialog
    // alive and, unless `build` is 0, still of that build; true when it ran.
    // False at once when the dialog went, is in no window, or its window
    // quits (its lock is reserved for the quitting thread); false after
    // `patience` of a busy lock.
    bool Run(std::uint64_t build, const std::function<void(UIElement*, UIWindowBase*)>& work,
             std::chrono::milliseconds patience = std::chrono::milliseconds(2000))
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            {
                std::lock_guard<std::recursive_mutex> guard(fMutex);
                if (fContainer == nullptr || fWindow == nullptr)
                    return false;
                shared_mutex* viewLock = fWindow->ViewHierarchyLocker();
                if (viewLock->IsLockedByCurrentThread()) {
                    if (build != 0 && build != generation)
                        return false;
                    work(fContainer, fWindow);
                    return true;
                }
                if (!viewLock->MayLock())
                    return false;
                if (viewLock->try_lock()) {
                    const bool current = build == 0 || build == generation;
                    if (current)
                        work(fContainer, fWindow);
                    viewLock->unlock();
                    return current;
                }
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Written by the build, read by the work: both under the view lock.
    std::uint64_t generation = 0;
    UILabelGroup* initialGroup = nullptr;
    UIValueSelector<float>* initialBox = nullptr;
    UIMenuField* automationField = nullptr;

private:
    std::recursive_mutex fMutex;
    UIElement* fContainer = nullptr; // not owned
    UIWindowBase* fWindow = nullptr; // not owned
    bool fAlive = true;
};

namespace assign_dialog
{

using DialogLink = std::shared_ptr<UIMIDIParameterDialogLink>;

constexpr std::uint32_t kLabelColorToken = 0xFF0000;
constexpr std::uint32_t kPanelIconColorToken = 0xB00C00;
constexpr std::uint32_t kRemoveSelectedColor = 0xFFFF0000;
constexpr std::uint32_t kPickedThumbnailBackground = 0xB00000;
constexpr int kControllerMenuOptions = 13;
constexpr long long kTransferButtonBehaviour = 0x41; // as the row's "M" button
constexpr int kRebuildPriority = 10;
constexpr int kLearnWaiterPriority = 10;

constexpr const char* kInitialValueHelp =
    "The default value is ignored when using a MIDI CC in 'replace' mode!";
constexpr const char* kTransferHelp = "Transfer function.\nSpecify how the linearly changing MIDI "
                                      "controller affects this parameter.";
constexpr const char* kAutomationSetupHelp = "Edit automation: set how it affects the parameter";
constexpr const char* kLearnText = "Move a physical MIDI controller...";

// The hidden first child of the dialog's container: lives exactly as long
// as the container and tells the link where the dialog is.
class Guard : public UIElement
{
public:
    Guard(DialogLink link, UIMIDIParameter* row, std::shared_ptr<ParameterElementLink> rowLink)
        : UIElement(UI_FLAGS_NONE, 0, 0, 0, 0, 0, 0), fLink(std::move(link)), fRow(row),
          fRowLink(std::move(rowLink))
    {
        SetFlags(Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
        Hide();
    }

    ~Guard() override
    {
        fLink->Drop();
        // The row hands its automation menu to "Controller Setup": it must
        // not name a field of a dialog that is gone. Runs under the view
        // lock (or outside any window), as the row's destructor does.
        if (fRowLink->IsAlive() && fRow->fAutomationMenuField != nullptr &&
            fRow->fAutomationMenuField == fLink->automationField)
            fRow->fAutomationMenuField = nullptr;
    }

    void AttachedToWindow() override { fLink->Attach(Parent(), Window()); }
    void DetachedFromWindow() override { fLink->Detach(); }

    DialogLink const& Link() const { return fLink; }

private:
    DialogLink fLink;
    UIMIDIParameter* fRow; // not owned; checked through fRowLink
    std::shared_ptr<ParameterElementLink> fRowLink;
};

// One automation menu entry: an instance, or a kind to make one of.
struct AutomationChoice {
    bool create = false;
    std::int32_t value = 0; // instance id, or kind
};

using AutomationChoices = std::shared_ptr<std::vector<AutomationChoice>>;

// Refills `menu`: every instance of the roster (marked when it is
// `current`), a separator when any, and "New Automation" with one item per
// kind. The items' codes index `choices` from 1.
void FillAutomationMenu(UIPopUp* menu, VirtualControllerRoster* roster, std::int32_t current,
                        AutomationChoices const& choices)
{
    menu->RemoveAllItems();
    choices->clear();
    const int count = roster->CountInstances();
    for (int i = 0; i < count; i++) {
        VirtualControllerInstance* instance = roster->InstanceAt(i);
        if (instance == nullptr)
            continue;
        const std::int32_t id = instance->id;
        instance->ReleaseReference();
        choices->push_back({false, id});
        const PString name = roster->GetVirtualControllerInstanceName(id);
        UIMenuItem* item =
            menu->AddItem(new UIMenuItem(name.String(), static_cast<unsigned>(choices->size())));
        if (id == current)
            item->SetMarked(true);
    }
    if (!choices->empty())
        menu->AddSeparatorItem();
    auto* kinds = new UIPopUp();
    for (int k = 0; k < VirtualControllerRoster::CountKinds(); k++) {
        VirtualControllerInfo const& kind = VirtualControllerRoster::KindAt(k);
        if (kind.kind == kVirtualControllerUnspecified)
            continue;
        choices->push_back({true, kind.kind});
        kinds->AddItem(new UIMenuItem(kind.name.String(), static_cast<unsigned>(choices->size())));
    }
    menu->AddSubMenu("New Automation", kinds);
}

// The instance a pick names (made now for a kind); -1 when there is none.
std::int32_t PickedAutomation(UIMenuItem* item, VirtualControllerRoster* roster,
                              AutomationChoices const& choices)
{
    if (item == nullptr || item->Message() == nullptr)
        return -1;
    const std::uint32_t code = item->Message()->what;
    if (code == 0 || code > choices->size())
        return -1;
    AutomationChoice const& choice = (*choices)[code - 1];
    if (!choice.create)
        return choice.value;
    return roster->CreateVirtualController(static_cast<VirtualControllerType>(choice.value),
                                           nullptr);
}

UIMenuField* MakeAutomationField(const char* menuLabel, UIMenuField::PickFunction pick)
{
    auto* field = new UIMenuField("", menuLabel, -1, new UIPopUp(), 0, std::move(pick));
    float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0, weight = 0, ortho = 0;
    field->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight, &weight, &ortho);
    field->SetSizeLimits(10, 3000, 10, 50, -2, ortho);
    return field;
}

// Every assignment in add mode shows its curve with a plus.
void DrawThumbnail(UIButton* button, MIDIControllerInfo const& info,
                   VirtualControllerRoster* roster, std::uint32_t background)
{
    controller_setup::RenderAssignmentThumbnail(button, info, roster, background, true);
    button->SetState(info.mode != MIDIControllerInfo::kModeReplace ? 1 : 0);
}

UIButton* MakeLineButton(std::uint32_t icon, const char* help)
{
    return PrepareSmallIconButton(icon, p_resolve_color(kPanelIconColorToken), help);
}

} // namespace assign_dialog

// --- the dialog --------------------------------------------------------------------------------

void UIMIDIParameter::CreateAssignMIDIControllersDialog(UIElement* container, UIButton* button)
{
    // Scoped here: unity builds join this file with others.
    using namespace assign_dialog;
    if (container == nullptr)
        return;
    UIWindowBase* window = container->Window();
    UIViewLock lock(window);
    if (window != nullptr)
        window->EnableUpdates2(false, false);

    // Everything but the guard goes; the guard stays for the container's
    // life, so work pending on an earlier build finds the dialog still.
    Guard* guard = nullptr;
    for (int i = container->CountChildren(); i-- > 0;) {
        UIElement* child = container->ChildAt(i);
        if (auto* found = dynamic_cast<Guard*>(child); found != nullptr && guard == nullptr)
            guard = found;
        else
            container->RemoveElement(child, false);
    }
    if (guard == nullptr) {
        guard = new Guard(std::make_shared<UIMIDIParameterDialogLink>(), this, fLink);
        container->AddElement(guard);
        // A container already in a window: the guard joins it now.
        guard->Link()->Attach(container, window);
    }
    const DialogLink link = guard->Link();
    const std::uint64_t build = ++link->generation;
    if (fAutomationMenuField != nullptr && fAutomationMenuField == link->automationField)
        fAutomationMenuField = nullptr;
    link->initialGroup = nullptr;
    link->initialBox = nullptr;
    link->automationField = nullptr;

    VirtualControllerRoster* roster =
        fManager != nullptr ? fManager->GetVirtualControllerRoster() : nullptr;
    if (roster == nullptr) {
        container->InvalidateLayout();
        if (window != nullptr)
            window->EnableUpdates2(true, true);
        return;
    }

    MIDIParameter* parameter = fParameter;
    const std::shared_ptr<ParameterElementLink> rowLink = fLink;
    UIButton* assignButton = button != nullptr ? button : fAssignButton;
    // Work on the row from a report of the dialog: runs only while the
    // dialog (of build `at`, 0 any) and the row both live.
    auto onRow = [link, rowLink](std::uint64_t at, auto&& work) {
        return link->Run(at, [&](UIElement* dialog, UIWindowBase*) {
            if (rowLink->IsAlive())
                work(dialog);
        });
    };

    // "Initial Value:": shows the set value without writing it back.
    auto* box = CreateValueSelector<float>(nullptr, parameter->Minimum(), parameter->Maximum(),
                                           parameter->FineStep(), parameter->CoarseStep(),
                                           parameter->DisplayFormat().String(),
                                           parameter->Unit().String(), kInitialValueHelp);
    box->SetValue(parameter->Value());
    box->fChangedFunction = [onRow, parameter, this](UIValueSelector<float>* changed) {
        const float value = changed->fValue;
        onRow(0, [&](UIElement*) {
            parameter->SetValue(value);
            if (fChangeFunction) {
                // A copy: the call may replace the function.
                const ChangeFunction function = fChangeFunction;
                function(this);
            }
            fSlider->MakeDirty();
        });
    };
    auto* group = new UILabelGroup("Initial Value:", UILabelGroup::kAutomaticDivider, box, 0,
                                   nullptr, kLabelColorToken);
    const bool replacing = parameter->IncludesCCInReplaceMode();
    box->SetEnabled(!replacing);
    group->SetEnabled(!replacing);
    container->AddElement(group);
    link->initialGroup = group;
    link->initialBox = box;

    // One line per assignment, named by key: removals elsewhere shift the
    // indexes but never the keys.
    const TArray<MIDIControllerInfo> assignments = parameter->CopyMIDIControllers();
    for (int i = 0; i < assignments.CountItems(); i++) {
        MIDIControllerInfo const& info = assignments[i];
        if (info.controller == 255)
            continue;
        const std::uint32_t key = info.key;
        const bool automation = info.controller == kControllerAutomation;
        auto* line = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
        line->SetMinimumViewDistance(1);

        UIButton* remove =
            MakeLineButton(IconCode("clea"), automation ? "Remove automation" : "Remove MIDI CC");
        remove->SetImage(
            GetCachedSVGImage(IconCode("clea"), p_resolve_color(kPanelIconColorToken), 0, 0),
            GetCachedSVGImage(IconCode("clea"), kRemoveSelectedColor, 0, 0), nullptr);
        remove->SetBehaviour(static_cast<long long>(UIButton::kReportAtRelease));
        remove->SetChangeFunction([onRow, parameter, assignButton, link, this, key](UIButton*) {
            onRow(0, [&](UIElement*) {
                (void)parameter->RemoveMIDIController(key);
                assignButton->SetState(parameter->CountMIDIControllers() > 0 ? 1 : 0);
                RequestDialogRebuild(link);
            });
        });

        UIButton* enable = MakeLineButton(IconCode("powr"), automation ? "Enable/disable automation"
                                                                       : "Enable/disable MIDI CC");
        enable->SetState(info.disabled != 0 ? 0 : 1);
        enable->SetChangeFunction([onRow, parameter, link, this, key](UIButton* pressed) {
            const bool enabled = pressed->State() != 0;
            onRow(0, [&](UIElement*) {
                const bool edited = parameter->EditMIDIController(
                    key, [enabled](MIDIControllerInfo& edit) { edit.disabled = enabled ? 0 : 1; });
                if (!edited)
                    RequestDialogRebuild(link); // removed elsewhere
            });
        });

        UIButton* transfer =
            MakeLineButton(IconCode("plus"), automation ? kAutomationSetupHelp : kTransferHelp);
        transfer->SetBehaviour(kTransferButtonBehaviour);
        DrawThumbnail(transfer, info, roster, 0);
        transfer->SetChangeFunction(
            [onRow, parameter, roster, link, build, this, key](UIButton* pressed) {
                onRow(build, [&](UIElement*) {
                    MIDIControllerInfo now;
                    if (!parameter->CopyMIDIController(key, now)) {
                        RequestDialogRebuild(link);
                        return;
                    }
                    // Its state shows the mode, not the press.
                    pressed->SetState(now.mode != MIDIControllerInfo::kModeReplace ? 1 : 0);
                    auto closed = [link, parameter, roster, pressed, build, key] {
                        (void)link->Run(build, [&](UIElement*, UIWindowBase*) {
                            MIDIControllerInfo after;
                            if (parameter->CopyMIDIController(key, after))
                                DrawThumbnail(pressed, after, roster, 0);
                            const bool replace = parameter->IncludesCCInReplaceMode();
                            if (link->initialBox != nullptr) {
                                link->initialBox->SetEnabled(!replace);
                                link->initialGroup->SetEnabled(!replace);
                                link->initialGroup->Invalidate();
                            }
                        });
                    };
                    controller_setup::OpenControllerSetup(*parameter, key, pressed,
                                                          fAutomationMenuField, closed);
                });
            });

        line->AddElement(remove);
        line->AddElement(enable);
        line->AddElement(transfer);
        line->AddElement(new UIElement(UI_FLAGS_NONE, 10, 10, 1, 1, 0, 0));

        if (!automation) {
            auto* menu = new UIUniversalMenu<unsigned char>(kControllerMenuOptions);
            menu->AddEntry("Pitch Bend", kControllerPitchBend);
            menu->AddEntry("Note Number", kControllerNoteNumber);
            menu->AddEntry("Note On Velocity", kControllerNoteOnVelocity);
            menu->AddEntry("Note Off Velocity", kControllerNoteOffVelocity);
            menu->AddEntry("Channel Aftertouch", kControllerChannelAftertouch);
            menu->AddEntry("Key Pressure", kControllerKeyPressure);
            for (int cc = 0; cc < kControlChangeCount; cc++) {
                if (controller_names[cc][0] != '#')
                    menu->AddEntry(controller_names[cc], static_cast<unsigned char>(cc));
            }
            menu->SetValue(info.controller);
            menu->OnSelection([onRow, parameter, roster, transfer, link, build, this,
                               key](UIUniversalMenu<unsigned char>* picked) {
                const unsigned char controller = picked->Value();
                onRow(0, [&](UIElement*) {
                    MIDIControllerInfo after;
                    const bool edited = parameter->EditMIDIController(
                        key, [controller, &after](MIDIControllerInfo& edit) {
                            edit.controller = controller;
                            after = edit;
                        });
                    if (!edited)
                        RequestDialogRebuild(link);
                    else if (link->generation == build)
                        DrawThumbnail(transfer, after, roster, kPickedThumbnailBackground);
                });
            });
            line->AddElement(menu);
        } else {
            const AutomationChoices choices = std::make_shared<std::vector<AutomationChoice>>();
            auto pick = [onRow, parameter, roster, choices, transfer, link, build, this,
                         key](UIMenuField* picked, UIMenuItem* item) {
                const std::int32_t id = PickedAutomation(item, roster, choices);
                if (id < 0)
                    return;
                onRow(0, [&](UIElement*) {
                    MIDIControllerInfo after;
                    const bool edited =
                        parameter->EditMIDIController(key, [id, &after](MIDIControllerInfo& edit) {
                            edit.controller = kControllerAutomation;
                            edit.channel = id;
                            after = edit;
                        });
                    if (!edited) {
                        RequestDialogRebuild(link);
                        return;
                    }
                    if (link->generation != build)
                        return;
                    picked->SetMenuLabel(roster->GetVirtualControllerInstanceName(id).String());
                    DrawThumbnail(transfer, after, roster, 0);
                });
            };
            UIMenuField* field = MakeAutomationField("Select", pick);
            field->SetMenuLabel(roster->GetVirtualControllerInstanceName(info.channel).String());
            field->fOpeningFunction = [onRow, parameter, roster, choices, key](UIPopUp* popup) {
                // Asked before the field takes the view lock: the row (and
                // its module's parameter) may have gone under the dialog.
                std::int32_t current = 0;
                onRow(0, [&](UIElement*) {
                    MIDIControllerInfo now;
                    if (parameter->CopyMIDIController(key, now))
                        current = now.channel;
                });
                FillAutomationMenu(popup, roster, current, choices);
            };
            line->AddElement(field);
            link->automationField = field;
            fAutomationMenuField = field;
        }
        container->AddElement(line);
    }

    // The add controls.
    auto* addCC = new UIButton("Add MIDI CC", 0u);
    addCC->AddLayoutRule_NoResize();
    addCC->SetChangeFunction([onRow, parameter, assignButton, link, this](UIButton*) {
        onRow(0, [&](UIElement*) {
            (void)parameter->AddMIDIController(1, -1);
            assignButton->SetState(1);
            RequestDialogRebuild(link);
        });
    });
    auto* learn = new UIButton("Add MIDI CC By Learning", 0u);
    learn->AddLayoutRule_NoResize();
    // Through onRow as the other buttons: the dialog outlives a row that went
    // (its panel rebuilt, the sound replaced).
    learn->SetChangeFunction([onRow, link, this](UIButton* pressed) {
        onRow(0, [&](UIElement*) { StartDialogLearn(pressed, link); });
    });
    auto* buttons = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    buttons->AddElement(addCC);
    buttons->AddElement(learn);

    const AutomationChoices choices = std::make_shared<std::vector<AutomationChoice>>();
    UIMenuField* addAutomation =
        MakeAutomationField("Add Automation", [onRow, parameter, roster, choices, assignButton,
                                               link, this](UIMenuField*, UIMenuItem* item) {
            const std::int32_t id = PickedAutomation(item, roster, choices);
            if (id < 0)
                return;
            onRow(0, [&](UIElement*) {
                (void)parameter->AddMIDIController(kControllerAutomation, id);
                assignButton->SetState(1);
                RequestDialogRebuild(link);
            });
        });
    addAutomation->fOpeningFunction = [roster, choices](UIPopUp* popup) {
        FillAutomationMenu(popup, roster, 0, choices);
    };

    container->AddElement(new UIBorder(BorderSeparatorKind(1), 1, UIElement::kNoLimit));
    container->AddElement(buttons);
    container->AddElement(addAutomation);
    container->InvalidateLayout();
    if (window != nullptr)
        window->EnableUpdates2(true, true);
}

void UIMIDIParameter::RequestDialogRebuild(std::shared_ptr<UIMIDIParameterDialogLink> dialog)
{
    // Scoped here: unity builds join this file with others.
    using namespace assign_dialog;
    const std::shared_ptr<ParameterElementLink> rowLink = fLink;
    UIButton* button = fAssignButton;
    // The handler that asks returns first: its own element may go with the
    // rebuild.
    Async rebuild(
        [dialog, rowLink, button, this] {
            // A busy lock is waited out as long as the dialog is shown.
            while (dialog->IsShown()) {
                bool ran = false;
                (void)dialog->Run(
                    0,
                    [&](UIElement* container, UIWindowBase*) {
                        ran = true;
                        if (rowLink->IsAlive())
                            CreateAssignMIDIControllersDialog(container, button);
                    },
                    std::chrono::milliseconds(200));
                if (ran)
                    return;
            }
        },
        kRebuildPriority);
}

// --- MIDI learn --------------------------------------------------------------------------------

void UIMIDIParameter::StartDialogLearn(UIButton* button,
                                       std::shared_ptr<UIMIDIParameterDialogLink> dialog)
{
    // Scoped here: unity builds join this file with others.
    using namespace assign_dialog;
    UIWindowBase* window = button != nullptr ? button->Window() : nullptr;
    if (window == nullptr || fManager == nullptr)
        return;

    std::shared_ptr<MIDILearnContext> learn;
    PRect anchor;
    {
        UIViewLock lock(window);
        if (!lock.IsLocked() || !fLink->IsAlive())
            return;
        // One learn at a time: an older one (its layer is modal, so it can
        // only be one whose close went wrong) listens no more.
        if (fDialogLearn != nullptr)
            (void)fDialogLearn->Cancel();
        anchor = button->Frame();
        // Listens from here to the close of the layer.
        learn = std::make_shared<MIDILearnContext>(fManager);
        fDialogLearn = learn;
    }

    // A click outside gives up the learn.
    auto* text = new UIString(kLearnText, true);
    const layer_id layer = window->OpenStandardModalLayer(
        anchor, UI_SIDE_TOP, text, nullptr, UIWindowBase::MODAL_NO_BUTTONS, 0,
        std::function<void()>(), true, false, false, false, -1, -1, nullptr, nullptr);

    const std::shared_ptr<ParameterElementLink> rowLink = fLink;
    MIDIParameter* parameter = fParameter;
    UIButton* assignButton = fAssignButton;
    // The close: whoever closes the layer (the waiter after a learn, the
    // user, the window's end). Removing the listener first makes the
    // learnt flag final, so the waiter is posted to at most once.
    auto closed = [learn, dialog, rowLink, parameter, assignButton, window, this] {
        (void)learn->Cancel();
        UIViewLock lock(window);
        // The row's destructor cancels the learn under the same lock; a
        // row that is gone has no assignment to add.
        if (!lock.IsLocked() || !rowLink->IsAlive())
            return;
        if (fDialogLearn == learn)
            fDialogLearn = nullptr;
        const int controller = learn->LearntController();
        if (controller < 0)
            return;
        (void)parameter->AddMIDIController(static_cast<std::uint8_t>(controller), -1);
        assignButton->SetState(1);
        RequestDialogRebuild(dialog);
    };

    bool installed = false;
    if (layer != 0) {
        UIViewLock lock(window);
        if (UIWindowBase::layer_info* info = window->LayerByID(layer); info != nullptr) {
            info->closeCallback = [closed](layer_id) { closed(); };
            installed = true;
        }
    }
    if (!installed) {
        // Refused, or closed before the callback was in place.
        closed();
        return;
    }

    // The waiter: removes the layer it opened once the learn ends, if that
    // layer is still there (the user may have closed it) and the dialog's
    // window still lives.
    Async waiter(
        [learn, dialog, layer] {
            (void)learn->WaitForResult();
            if (!learn->HasLearnt())
                return; // cancelled: the layer is closing or closed
            (void)dialog->Run(0, [layer](UIElement*, UIWindowBase* shown) {
                if (shown->LayerByID(layer) != nullptr)
                    shown->RemoveLayer(layer, true, true);
            });
        },
        kLearnWaiterPriority);
}
