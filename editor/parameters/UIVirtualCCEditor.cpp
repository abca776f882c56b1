// The automation editor of the "Controller Setup" layer: the automation's
// renamable name, its own settings panel, the two range boxes, its trigger
// and the assignment's mode.
//
// The boxes and choosers never write into the parameter's assignment array:
// each change of the user's goes to the parameter as an edit of the
// assignment with the key (MIDIParameter::EditMIDIController), which swaps a
// finished copy in. Opening the editor writes nothing: a box that has to hold
// a stored value to its range only shows the held value. An assignment
// removed meanwhile makes the edits do nothing.
#include "editor/automation/VirtualControllerViews.h"
#include "editor/parameters/ControllerSetup.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIURLString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace automation_editor
{

constexpr std::uint32_t kLabelColour = 0xFF0000;
constexpr std::uint32_t kThumbnailBackground = 0xB00000;
constexpr UniOption kChooserOptions = kUniMenuField | kUniButtonsOneRow; // 6
constexpr float kRenameFieldWidth = 160.0f;
constexpr int kRenameFieldFlags = 195;
constexpr const char* kEmptyName = "(empty)";
constexpr const char* kRangeHelp =
    "The connection between the automation and the parameter values.";
constexpr const char* kTriggerHelp =
    "(Only when the controller depends on passing time)\nDecide if each MIDI note has its own "
    "controller or the sound uses a free running controller.";
constexpr const char* kModeHelp =
    "Addition or replacement mode.\n• Addition (default): the automation value is added to the "
    "parameter value\n• Replacement: the data is replaced by the automation\n   In this case the "
    "previous controllers have no effect!";

// The ranges of the two boxes for a mode. Replace: the parameter's range;
// add: plus or minus the width of the range. The maximum of a "dB"
// parameter goes no higher than 0.
struct BoxRanges {
    float maximumLow;
    float maximumHigh;
    float minimumLow;
    float minimumHigh;
    // The values a mode switch gives the boxes (before the boxes hold them).
    float maximumValue;
    float minimumValue;
};

BoxRanges RangesFor(MIDIParameter const& parameter, bool replace)
{
    const float low = std::min(parameter.Minimum(), parameter.Maximum());
    const float high = std::max(parameter.Minimum(), parameter.Maximum());
    const float width = std::fabs(parameter.Maximum() - parameter.Minimum());
    BoxRanges ranges{};
    ranges.minimumLow = replace ? low : -width;
    ranges.minimumHigh = replace ? high : width;
    ranges.maximumLow = ranges.minimumLow;
    ranges.maximumHigh = ranges.minimumHigh;
    if (std::strcmp(parameter.Unit().String(), "dB") == 0)
        ranges.maximumHigh = std::max(ranges.maximumLow, 0.0f);
    ranges.maximumValue = replace ? parameter.Maximum() : width;
    ranges.minimumValue = replace ? parameter.Minimum() : -width;
    return ranges;
}

// What the editor's controls share; its life is that of the controls that
// hold it.
struct EditorState {
    EditorState(MIDIParameter& p, std::uint32_t k) : parameter(p), key(k) {}

    MIDIParameter& parameter; // outlives the dialog, as the rows' parameter
    std::uint32_t key;
    std::int32_t id = 0;
    VirtualControllerRoster* roster = nullptr;
    UIButton* button = nullptr;
    UIMenuField* automationMenu = nullptr;
    UIURLString* link = nullptr;
    UIValueSelector<float>* maximumBox = nullptr;
    UIValueSelector<float>* minimumBox = nullptr;
};

void SetRange(UIValueSelector<float>* box, float low, float high)
{
    box->fMinimum = low;
    box->fMaximum = high;
}

UIValueSelector<float>* RangeBox(MIDIParameter const& parameter, float low, float high, float value)
{
    auto* box = new UIValueSelector<float>(kVSReportWhileTracking);
    SetRange(box, low, high);
    box->fStep = parameter.FineStep();
    box->fIncrement = parameter.CoarseStep();
    box->fFormat = parameter.DisplayFormat();
    box->fUnit = parameter.Unit();
    box->SetLabel(box->GetLabelForMaximumWidthValue(), false);
    // Shown within the range; the assignment keeps its value until the user
    // changes the box.
    box->SetValue(value);
    float weight = 0;
    float ortho = 0;
    box->GetSizeLimits(nullptr, nullptr, nullptr, nullptr, &weight, &ortho);
    box->SetSizeLimits(1, UIElement::kNoLimit, -1, -1, weight, ortho);
    box->SetHelpText(kRangeHelp);
    return box;
}

float TextWidth(const char* text)
{
    PFontEngine* engine = PFontEngine::Default();
    return engine != nullptr ? float(engine->GetTextSize(text, nullptr, nullptr, nullptr)) : 0.0f;
}

// The thumbnail of the transfer button after a change of the assignment,
// when the button is still there (the layer may outlast it). Under the
// view lock of the window of `editorElement`, an element of this editor.
void RedrawThumbnail(EditorState const& state, UIElement* editorElement)
{
    UIButton* button = controller_setup::LiveButton(editorElement, state.button);
    if (button == nullptr)
        return;
    MIDIControllerInfo info;
    if (!state.parameter.CopyMIDIController(state.key, info))
        return;
    controller_setup::RenderAssignmentThumbnail(button, info, state.roster, kThumbnailBackground,
                                                true);
}

// The user's switch of the mode: new ranges and values for both boxes, and
// the mode with both values into the assignment at once. The chooser
// reports on the input thread without the view lock; the lock is held to
// the end, for the boxes and for the button, which may have gone.
void ModeChosen(EditorState const& state, int mode)
{
    UIViewLock lock(state.maximumBox->ElementWindow());
    const bool replace = mode == MIDIControllerInfo::kModeReplace;
    const BoxRanges ranges = RangesFor(state.parameter, replace);
    SetRange(state.maximumBox, ranges.maximumLow, ranges.maximumHigh);
    SetRange(state.minimumBox, ranges.minimumLow, ranges.minimumHigh);
    state.maximumBox->SetValue(ranges.maximumValue);
    state.minimumBox->SetValue(ranges.minimumValue);
    const float maximum = state.maximumBox->fValue;
    const float minimum = state.minimumBox->fValue;
    const auto newMode = static_cast<std::uint8_t>(replace ? MIDIControllerInfo::kModeReplace
                                                           : MIDIControllerInfo::kModeAdd);
    if (!state.parameter.EditMIDIController(state.key, [=](MIDIControllerInfo& info) {
            info.mode = newMode;
            info.maximum = maximum;
            info.minimum = minimum;
        }))
        return; // removed elsewhere
    RedrawThumbnail(state, state.maximumBox);
}

// Enter in the rename field: the automation's new name ("(empty)" for an
// empty text) in the roster, the link and the automation menu; then the
// rename layer closes.
void RenameEntered(EditorState const& state, UITextControl* field, UIWindowBase* window,
                   layer_id layer)
{
    if (!field->WasCancelled()) {
        PString name = field->String();
        if (name.IsEmpty())
            name = kEmptyName;
        if (state.roster != nullptr && state.roster->RenameVirtualController(state.id, name) == 0) {
            const PString shown = state.roster->GetVirtualControllerInstanceName(state.id);
            // The layers below may have gone meanwhile (the window closing):
            // each is checked, and then changed, under the one view lock
            // under which it would be deleted.
            UIViewLock lock(window);
            if (window == nullptr || window->HasElement(state.link)) {
                state.link->SetText(shown.String());
                state.link->InvalidateLayout();
            }
            if (state.automationMenu != nullptr &&
                (window == nullptr || window->HasElement(state.automationMenu)))
                state.automationMenu->SetMenuLabel(name.String());
        }
    }
    if (window != nullptr && layer != 0 && window->IsLayerValid(layer))
        window->RemoveLayer(layer, true, true);
}

void OpenRenameLayer(std::shared_ptr<EditorState> const& state, UIURLString* link)
{
    UIWindowBase* window = link->Window();
    if (window == nullptr || state->roster == nullptr)
        return;
    auto* field = new UITextControl(kRenameFieldWidth, kRenameFieldFlags);
    field->SetText(state->roster->GetVirtualControllerInstanceName(state->id));
    auto layer = std::make_shared<layer_id>(0);
    field->OnEnter([state, window, layer](UITextControl* entered) {
        RenameEntered(*state, entered, window, *layer);
    });
    *layer = window->OpenStandardModalLayer(
        link->Frame(), UISide(0), field, "Rename automation", UIWindowBase::MODAL_NO_BUTTONS, 0,
        std::function<void()>(), true, false, false, false, -1, -1, nullptr, nullptr);
}

UIElement* TitleRow(std::shared_ptr<EditorState> const& state)
{
    auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    row->SetMinimumViewDistance(0);
    row->AddElement(new UIString("Effect of '", nullptr, kLabelColour, true));
    const PString name = state->roster->GetVirtualControllerInstanceName(state->id);
    std::weak_ptr<EditorState> weak = state;
    auto* link = new UIURLString(
        name.String(),
        [weak](UIURLString* pressed) {
            if (auto alive = weak.lock())
                OpenRenameLayer(alive, pressed);
        },
        true);
    state->link = link;
    row->AddElement(link);
    const PString rest = PStringF("' on '%s'", state->parameter.Name().String());
    row->AddElement(new UIString(rest.String(), nullptr, kLabelColour, true));
    return row;
}

// Fills the container; the caller holds the window's lock and has emptied
// the container.
void Build(std::shared_ptr<EditorState> const& state, UIElement* container,
           MIDIControllerInfo const& info)
{
    MIDIParameter& parameter = state->parameter;
    container->AddElement(TitleRow(state));
    container->AddElement(VirtualControllerViews::GenerateUI(*state->roster, state->id));

    const bool replace = info.mode == MIDIControllerInfo::kModeReplace;
    const BoxRanges ranges = RangesFor(parameter, replace);
    state->maximumBox = RangeBox(parameter, ranges.maximumLow, ranges.maximumHigh, info.maximum);
    state->minimumBox = RangeBox(parameter, ranges.minimumLow, ranges.minimumHigh, info.minimum);
    // Each box pushes its own field only: a value the other box merely
    // shows held to its range is not written.
    state->maximumBox->fChangedFunction = [state](UIValueSelector<float>* box) {
        const float value = box->fValue;
        (void)state->parameter.EditMIDIController(
            state->key, [value](MIDIControllerInfo& edited) { edited.maximum = value; });
    };
    state->minimumBox->fChangedFunction = [state](UIValueSelector<float>* box) {
        const float value = box->fValue;
        (void)state->parameter.EditMIDIController(
            state->key, [value](MIDIControllerInfo& edited) { edited.minimum = value; });
    };
    container->AddElement(
        new UILabelGroup("Maximum value corresponds to:", UILabelGroup::kAutomaticDivider,
                         state->maximumBox, 0, nullptr, kLabelColour));
    container->AddElement(
        new UILabelGroup("Minimum value corresponds to:", UILabelGroup::kAutomaticDivider,
                         state->minimumBox, 0, nullptr, kLabelColour));

    const float divider = TextWidth("Trigger:X");
    if (state->roster->ControllerHasGlobalSetting(state->id)) {
        VirtualControllerReference instance(state->roster->FindController(state->id));
        if (instance != nullptr) {
            auto* trigger = new UIUniversalController(kUniSingleChoice, kChooserOptions);
            trigger->AddState("Free Running", kTriggerFreeRunning);
            trigger->AddState("Key Press", kTriggerKeyPress);
            trigger->AddState("Key Release", kTriggerKeyRelease);
            trigger->SetLabel("Trigger:");
            trigger->SetDivider(divider);
            trigger->SetValue(instance->Trigger());
            trigger->SetHelpText(kTriggerHelp);
            // The trigger is an atomic word of the instance, read by the
            // MIDI path under the roster's mutex; the chooser keeps the
            // instance alive.
            auto shared = std::make_shared<VirtualControllerReference>(std::move(instance));
            trigger->fChangeFunction = [shared](UIUniversalController* chooser, ui_action) {
                const int value = chooser->GetValue();
                if (value >= kTriggerFreeRunning && value <= kTriggerKeyRelease)
                    (*shared)->SetTrigger(value);
            };
            container->AddElement(trigger);
        }
    }

    auto* mode = new UIUniversalController(kUniSingleChoice, kChooserOptions);
    mode->AddState("Replace", MIDIControllerInfo::kModeReplace);
    mode->AddState("Add", MIDIControllerInfo::kModeAdd);
    mode->SetLabel("Mode:");
    mode->SetDivider(divider);
    mode->SetValue(replace ? MIDIControllerInfo::kModeReplace : MIDIControllerInfo::kModeAdd);
    mode->SetHelpText(kModeHelp);
    mode->fChangeFunction = [state](UIUniversalController* chooser, ui_action) {
        ModeChosen(*state, chooser->GetValue());
    };
    container->AddElement(mode);
}

} // namespace automation_editor

void UIMIDIParameter::CreateVirtualCCEditor(MIDIParameter& parameter, UIElement* container,
                                            std::uint32_t key, UIButton* button,
                                            UIMenuField* automationMenu)
{
    if (container == nullptr)
        return;
    UIWindowBase* window = container->Window();
    UIViewLock lock(container->ElementWindow());
    if (window != nullptr)
        window->EnableUpdates2(false, false);
    container->RemoveAllChildElements(false, true);

    MIDIControllerInfo info;
    VirtualControllerRoster* roster = parameter.ReachableVirtualControllers();
    if (roster != nullptr && parameter.CopyMIDIController(key, info)) {
        auto state = std::make_shared<automation_editor::EditorState>(parameter, key);
        state->id = info.channel;
        state->roster = roster;
        state->button = button;
        state->automationMenu = automationMenu;
        automation_editor::Build(state, container, info);
    }
    container->InvalidateLayout();
    if (window != nullptr)
        window->EnableUpdates2(true, true);
}
