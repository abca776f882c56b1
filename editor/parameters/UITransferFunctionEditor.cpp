// The transfer-function editor of one controller assignment: a title, the
// curve editor with the "Max:" and "Min:" boxes beside it, the controller's
// range under it and, for a parameter of a module, the "Mode:" chooser.
//
// The engine's audio thread reads the assignment while the user edits it, so
// nothing here writes into the parameter's array: the controls work on a
// copy that the editor holds (TransferEditorState) and every change goes to
// the parameter through EditMIDIController, which swaps in a finished copy.
// An assignment removed meanwhile makes the edits do nothing. Opening the
// editor changes nothing: a box that shows its value clamped to its range
// leaves the stored value alone until the user sets one.

#include "editor/parameters/ControllerSetup.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "editor/parameters/UITransferFunction.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/MIDIParameter.h"
#include "framework/UtilityKit/PString.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/window/UIWindowBase.h"

#include <cmath>
#include <memory>
#include <mutex>

namespace transfer_function_editor
{

constexpr std::uint32_t kLabelColourToken = 0xFF0000;
constexpr std::uint32_t kThumbnailBackgroundToken = 0xB00000;
constexpr UIVSFlags kBoxOptions = kVSReportWhileTracking;
constexpr UniOption kModeOptions = kUniMenuField | kUniButtonsOneRow; // 6
constexpr float kCurveSide = 160;
constexpr std::uint8_t kAutomationController = 254;
// The editor's own velocity-to-attack-level parameter belongs to no sound.
constexpr const char* kAttackLevelName = "Attack Level";
constexpr const char* kModeHelp =
    "Addition or replacement mode.\n• Addition (default): the MIDI CC value is added to the "
    "parameter value\n• Replacement: the data is replaced by the MIDI CC\n   In this case the "
    "previous controllers have no effect!";

// What the controls of one editor share; the controls' functions hold it,
// so it lives as long as the last of them. The element pointers are valid
// while the editor's elements are (they go together).
struct TransferEditorState {
    MIDIParameter* parameter = nullptr;
    std::uint32_t key = 0;
    UIButton* button = nullptr; // not owned; may go first (checked)
    VirtualControllerRoster* roster = nullptr;
    UITransferFunction* curve = nullptr;
    UIValueSelector<float>* maxBox = nullptr;
    UIValueSelector<float>* minBox = nullptr;
    int controllerMinimum = 0;
    int controllerMaximum = 127;
    // The y range of the point value editor: the assignment's range when
    // the editor was built.
    float builtMinimum = 0;
    float builtMaximum = 1;
    PString format;
    PString unit;
    // The editor's copy of the assignment: what the controls show and
    // what was last sent to the parameter. Guarded by `mutex` (boxes report
    // without the view lock, the curve editor with it); a leaf under the
    // view lock, taken before the parameter's locks.
    std::mutex mutex;
    MIDIControllerInfo info;
};

// The two curves a mode change starts from: a replacing assignment spans
// the whole range, an adding one moves the value half the range either way
// and leaves it at input 0.5.
MultiSegmentCurve ResetCurve(bool replace)
{
    MultiSegmentCurve curve;
    curve.AddPoint(0, replace ? 0.0f : 0.25f, 1, CurveExponential, false);
    curve.AddPoint(1, replace ? 1.0f : 0.75f, 1, CurveExponential, false);
    return curve;
}

// The boxes' range in a mode: the parameter's own when replacing; when
// adding as far as the whole span either way (what a new adding assignment
// gets, MIDIParameter::SetupNewlyAddedMIDIControllerInfo).
void ModeRange(MIDIParameter const& parameter, bool replace, float& lower, float& upper)
{
    if (replace) {
        lower = parameter.Minimum();
        upper = parameter.Maximum();
        return;
    }
    const float span = std::fabs(parameter.Maximum() - parameter.Minimum());
    lower = -span;
    upper = span;
}

// The boxes' range when the editor opens: as a mode change gives it, but an
// adding assignment reaches as far as the parameter's maximum either way. A
// maximum at or below zero (a level in dB up to 0) would leave the boxes no
// room at all: the span either way then.
void OpenRange(MIDIParameter const& parameter, bool replace, float& lower, float& upper)
{
    ModeRange(parameter, replace, lower, upper);
    if (!replace && parameter.Maximum() > 0) {
        lower = -parameter.Maximum();
        upper = parameter.Maximum();
    }
}

// Under the view lock (the callers hold it): the button may have gone.
void RedrawButton(TransferEditorState& state)
{
    MIDIControllerInfo shown;
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        shown = state.info;
    }
    if (UIButton* button = controller_setup::LiveButton(state.curve, state.button);
        button != nullptr)
        controller_setup::RenderAssignmentThumbnail(button, shown, state.roster,
                                                    kThumbnailBackgroundToken, true);
}

// Sends the copy's fields that `edit` changed to the parameter. False when
// the assignment is gone.
bool Push(TransferEditorState& state, MIDIParameter::AssignmentEdit const& edit)
{
    std::lock_guard<std::mutex> guard(state.mutex);
    edit(state.info);
    return state.parameter->EditMIDIController(state.key, edit);
}

UIValueSelector<float>* MakeBox(TransferEditorState& state, float lower, float upper, float value)
{
    MIDIParameter const& parameter = *state.parameter;
    auto* box = new UIValueSelector<float>(kBoxOptions);
    box->AddLayoutRule_NoResizeVertically();
    box->fMinimum = lower;
    box->fMaximum = upper;
    box->fStep = parameter.FineStep();
    box->fIncrement = parameter.CoarseStep();
    box->fFormat = parameter.DisplayFormat();
    box->fUnit = parameter.Unit();
    float weight = 0;
    float ortho = 0;
    box->GetSizeLimits(nullptr, nullptr, nullptr, nullptr, &weight, &ortho);
    box->SetSizeLimits(1, UIElement::kNoLimit, -1, -1, weight, ortho);
    box->SetLabel(box->GetLabelForMaximumWidthValue(), true);
    // Shown, not bound: the value the box shows may be clamped or snapped,
    // and must not reach the assignment unless the user sets it.
    box->SetValue(value);
    return box;
}

void ChangeMode(const std::shared_ptr<TransferEditorState>& state, UIElement* chooser, int mode)
{
    UIViewLock lock(chooser->ElementWindow());
    const bool replace = mode == MIDIControllerInfo::kModeReplace;
    {
        // The chooser reports a click on the state already chosen too: that
        // must not throw the user's curve and range away.
        std::lock_guard<std::mutex> guard(state->mutex);
        if ((state->info.mode == MIDIControllerInfo::kModeReplace) == replace)
            return;
    }
    float lower = 0;
    float upper = 0;
    ModeRange(*state->parameter, replace, lower, upper);
    const float maximum = replace ? state->parameter->Maximum() : upper;
    const float minimum = replace ? state->parameter->Minimum() : lower;
    for (UIValueSelector<float>* box : {state->maxBox, state->minBox}) {
        box->fMinimum = lower;
        box->fMaximum = upper;
    }
    state->maxBox->SetValue(maximum);
    state->minBox->SetValue(minimum);
    const MultiSegmentCurve curve = ResetCurve(replace);
    state->curve->SetCentreLine(!replace);
    state->curve->SetCurve(curve);
    const auto stored =
        std::uint8_t(replace ? MIDIControllerInfo::kModeReplace : MIDIControllerInfo::kModeAdd);
    // The boxes' values as they show them.
    const float shownMaximum = state->maxBox->fValue;
    const float shownMinimum = state->minBox->fValue;
    Push(*state, [stored, shownMaximum, shownMinimum, &curve](MIDIControllerInfo& info) {
        info.mode = stored;
        info.maximum = shownMaximum;
        info.minimum = shownMinimum;
        info.transfer_function = curve;
    });
    RedrawButton(*state);
}

} // namespace transfer_function_editor

void UIMIDIParameter::CreateTransferFunctionEditor(MIDIParameter& parameter, UIElement* container,
                                                   std::uint32_t key, UIButton* button,
                                                   UIMenuField* automationMenu)
{
    using namespace transfer_function_editor;
    if (container == nullptr)
        return;
    MIDIControllerInfo info;
    const bool found = parameter.CopyMIDIController(key, info);
    if (found && info.controller == kAutomationController) {
        CreateVirtualCCEditor(parameter, container, key, button, automationMenu);
        return;
    }

    UIWindowBase* window = container->Window();
    UIViewLock lock(window);
    if (window != nullptr)
        window->EnableUpdates2(false, false);
    container->RemoveAllChildElements(false, true);
    VirtualControllerRoster* roster = parameter.ReachableVirtualControllers();
    if (!found || (roster == nullptr && parameter.Name() != kAttackLevelName)) {
        if (window != nullptr)
            window->EnableUpdates2(true, true);
        return;
    }

    auto state = std::make_shared<TransferEditorState>();
    state->parameter = &parameter;
    state->key = key;
    state->button = button;
    state->roster = roster;
    state->info = info;
    state->builtMinimum = info.minimum;
    state->builtMaximum = info.maximum;
    state->format = parameter.DisplayFormat();
    state->unit = parameter.Unit();
    GetControllerMinMaxValues(info.controller, state->controllerMinimum, state->controllerMaximum);
    const bool replace = info.mode == MIDIControllerInfo::kModeReplace;

    // Title.
    const PStringF title("Effect of '%s' on '%s'", GetControllerName(info.controller),
                         parameter.Name().String());
    container->AddElement(new UIString(title.String(), false));

    // Curve editor.
    auto* curve = new UITransferFunction(info.transfer_function);
    state->curve = curve;
    curve->AddLayoutRuleForceWidth(kCurveSide);
    curve->AddLayoutRuleForceHeight(kCurveSide);
    curve->SetCentreLine(!replace);
    {
        const std::weak_ptr<TransferEditorState> weak = state;
        curve->fCurveChangedFunction = [weak](UITransferFunction* editor) {
            const std::shared_ptr<TransferEditorState> shared = weak.lock();
            if (shared == nullptr)
                return;
            MultiSegmentCurve sent = editor->Curve();
            // Hover marks belong to the editor, not to the assignment.
            for (int i = 0; i < sent.points.CountItems(); i++)
                sent.points[i].highlighted = false;
            Push(*shared, [&sent](MIDIControllerInfo& target) { target.transfer_function = sent; });
            RedrawButton(*shared);
        };
        curve->fValueLabelFunction = [weak](float x, PString& text) {
            const std::shared_ptr<TransferEditorState> shared = weak.lock();
            if (shared == nullptr)
                return;
            const float span = float(shared->controllerMaximum - shared->controllerMinimum);
            text = PStringF("%.0f ▸ ",
                            double(std::floor(span * x + float(shared->controllerMinimum) + 0.5f)));
            float minimum = 0;
            float maximum = 0;
            {
                std::lock_guard<std::mutex> guard(shared->mutex);
                minimum = shared->info.minimum;
                maximum = shared->info.maximum;
            }
            const float share = shared->curve->Curve().GetValue(x);
            text += shared->format.FormatData(minimum + share * (maximum - minimum), 0);
            text += " ";
            text += shared->unit;
        };
        curve->fValueRangeFunction = [weak](float& xMin, float& xMax, float& yMin, float& yMax) {
            const std::shared_ptr<TransferEditorState> shared = weak.lock();
            if (shared == nullptr)
                return;
            xMin = float(shared->controllerMinimum);
            xMax = float(shared->controllerMaximum);
            yMin = shared->builtMinimum;
            yMax = shared->builtMaximum;
        };
    }

    // The two boxes.
    float lower = 0;
    float upper = 0;
    OpenRange(parameter, replace, lower, upper);
    state->maxBox = MakeBox(*state, lower, upper, info.maximum);
    state->minBox = MakeBox(*state, lower, upper, info.minimum);
    state->maxBox->fChangedFunction = [state](UIValueSelector<float>* box) {
        const float value = box->fValue;
        Push(*state, [value](MIDIControllerInfo& target) { target.maximum = value; });
    };
    state->minBox->fChangedFunction = [state](UIValueSelector<float>* box) {
        const float value = box->fValue;
        Push(*state, [value](MIDIControllerInfo& target) { target.minimum = value; });
    };
    auto* maxGroup = new UILabelGroup("Max:", UILabelGroup::kAutomaticDivider, state->maxBox, 0,
                                      nullptr, kLabelColourToken);
    auto* minGroup = new UILabelGroup("Min:", UILabelGroup::kAutomaticDivider, state->minBox, 0,
                                      nullptr, kLabelColourToken);

    // Layout: the boxes beside the curve, the controller's range under it.
    auto* column = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    column->AddElement(maxGroup);
    column->AddElement(new UIElement(0, 1, 1, 1, UIElement::kNoLimit, 1, 0));
    column->AddElement(minGroup);
    auto* top = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    // As high as the curve editor: the column's spacer would take any
    // height a stretching container offers.
    top->AddLayoutRule(UI_SET_MAXH | UI_TO_MINH, 0);
    top->AddElement(column);
    top->AddElement(curve);
    container->AddElement(top);

    column->CalculateLayoutBottomToTop();
    float columnWidth = 0;
    column->GetPreferredSize(&columnWidth, nullptr);
    auto* blank = new UIElement(0, 1, UIElement::kNoLimit, 1, 1, 0, 0);
    blank->AddLayoutRuleForceWidth(std::max(columnWidth, 1.0f));
    auto* axis = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    axis->AddLayoutRuleForceWidth(kCurveSide);
    axis->AddElement(new UIString(PStringF("%d", state->controllerMinimum).String(), nullptr,
                                  kLabelColourToken, false));
    axis->AddElement(new UIElement(0, 1, UIElement::kNoLimit, 1, 1, 1, 0));
    axis->AddElement(new UIString(PStringF("%d", state->controllerMaximum).String(), nullptr,
                                  kLabelColourToken, false));
    auto* bottom = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    bottom->AddElement(blank);
    bottom->AddElement(axis);
    container->AddElement(bottom);

    // The mode, for a parameter of a module.
    if (parameter.Owner() != nullptr) {
        auto* mode = new UIUniversalControllerT<int>(kUniSingleChoice, kModeOptions);
        mode->AddState("Replace", MIDIControllerInfo::kModeReplace);
        mode->AddState("Add", MIDIControllerInfo::kModeAdd);
        mode->SetLabel("Mode:");
        mode->SetValue(replace ? MIDIControllerInfo::kModeReplace : MIDIControllerInfo::kModeAdd);
        mode->SetHelpText(kModeHelp);
        mode->fChangeFunction = [state](UIUniversalControllerT<int>* chooser, ui_action) {
            ChangeMode(state, chooser, chooser->GetValue());
        };
        container->AddElement(mode);
    }

    container->InvalidateLayout();
    if (window != nullptr)
        window->EnableUpdates2(true, true);
}
