// The partial editor's value dialog: one partial's frequency, amplitude and
// phase typed in, and the commits that check and store them.

#include "editor/spectral/UIPartialEditor.h"

#include "editor/shell/EditorSharedPreferences.h"
#include "editor/spectral/PartialCommands.h"
#include "editor/spectral/SpectralEditorView.h"
#include "engine/partials/Conversions.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PString.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/window/UIWindowBase.h"

#include <memory>

namespace
{

bool Degrees()
{
    return use_degrees_for_labels > 0;
}

const char* HalfCycleLabel()
{
    return Degrees() ? "180°" : "π";
}

} // namespace

// --- commits --------------------------------------------------------------------------------

bool UIPartialEditor::CommitPartialFrequency(PartialIdentity& partial, float frequency)
{
    Partials* set = ActivePartials();
    int index = partial.Resolve(set);
    if (index < 0)
        return false;
    bool done = false;
    // Sorting and merging move partials under the audio thread.
    StructuralEdit([&] { done = SetTypedFrequency(*set, index, frequency); });
    if (!done)
        return false;
    partial.Follow(index);
    hovered_partial = -1;
    // SetTypedFrequency has repaired the set already.
    EditRefresh(kRefreshAll & ~kRefreshCheckConsistency);
    return true;
}

bool UIPartialEditor::CommitPartialAmplitude(PartialIdentity& partial, float amplitude)
{
    Partials* set = ActivePartials();
    const int index = partial.Resolve(set);
    if (index < 0)
        return false;
    // The decibel entry is relative to the loudest amplitude as it was
    // before this change.
    const float loudest = maximum_amplitude;
    bool done = false;
    StructuralEdit([&] {
        done = use_dB_for_amplitude != 0
                   ? SetTypedAmplitudeDb(*set, index, amplitude, float(dB_for_maximum_amplitude),
                                         loudest)
                   : SetTypedAmplitude(*set, index, amplitude);
    });
    if (!done)
        return false;
    EditRefresh(kRefreshAll);
    partial.Follow(partial.Resolve(set));
    return true;
}

bool UIPartialEditor::CommitPartialPhase(PartialIdentity& partial, float phase, bool degrees)
{
    Partials* set = ActivePartials();
    const int index = partial.Resolve(set);
    if (index < 0)
        return false;
    bool done = false;
    StructuralEdit([&] { done = SetTypedPhase(*set, index, phase, degrees); });
    if (!done)
        return false;
    EditRefresh(kRefreshAll);
    partial.Follow(partial.Resolve(set));
    return true;
}

// --- the dialog -----------------------------------------------------------------------------

UIElement* UIPartialEditor::GeneratePartialEditor(int index)
{
    Partials* set = ActivePartials();
    if (set == nullptr || index < 0 || index >= set->GetPartialCount())
        return nullptr;
    // The handlers share the partial's identity: each commit finds it again
    // and the frequency commit moves it.
    auto partial = std::make_shared<PartialIdentity>(PartialIdentity::Of(set, index));
    const float f = set->GetFrequency(index);
    const float a = set->GetAmplitude(index);
    const bool dB = use_dB_for_amplitude != 0;

    // Every handler takes the view lock, then checks that the editor still
    // exists before it touches it.
    const std::weak_ptr<char> alive = life_token;
    const float labelWidth = spectral_view::TextWidth(dB ? "Amplitude (dB):" : "Frequency:") + 10;
    // Each field, its label included, is as wide as a label and a long
    // number: the width given to the control is its box's alone.
    const float fieldWidth = spectral_view::TextWidth("Frequency:21000.1234567") + 10;

    // Each field shows what was stored after its Enter: the typed value, or
    // the value kept when the typed one was refused or held to a limit.
    auto* frequency = new UITextControl(fieldWidth, "Frequency:", labelWidth, 0xC3);
    frequency->AddLayoutRule(UI_SET_PREFW, fieldWidth);
    spectral_view::ShowNumber(frequency, f);
    frequency->SetHelpText("Frequency, either absolute or relative");
    frequency->OnEnter([this, alive, partial](UITextControl* field) {
        UIViewLock lock(field->ElementWindow());
        if (alive.expired())
            return;
        CommitPartialFrequency(*partial, PString(field->Text()).ToFloat());
        if (const int i = partial->Resolve(ActivePartials()); i >= 0)
            spectral_view::ShowNumber(field, ActivePartials()->GetFrequency(i));
    });

    auto* amplitude =
        new UITextControl(fieldWidth, dB ? "Amplitude (dB):" : "Amplitude:", labelWidth, 0xC3);
    amplitude->AddLayoutRule(UI_SET_PREFW, fieldWidth);
    spectral_view::ShowNumber(amplitude, dB ? GainTodB(a / maximum_amplitude, -100) +
                                                  float(dB_for_maximum_amplitude)
                                            : a);
    amplitude->SetHelpText(
        dB ? "Amplitude in decibels (compared to the loudest partial)\nNegative amplitudes will "
             "be turned to positive\nwith the phase adjusted accordingly."
           : "Amplitude, typically between 0.0 and 1.0\nNegative amplitudes will be turned to "
             "positive\nwith the phase adjusted accordingly.");

    auto* phase = new UITextControl(fieldWidth, "Phase:", labelWidth, 0xC3);
    phase->AddLayoutRule(UI_SET_PREFW, fieldWidth);
    auto showPhase = [this, partial](UITextControl* field) {
        if (const int i = partial->Resolve(ActivePartials()); i >= 0)
            spectral_view::ShowNumber(field, Degrees() ? ActivePartials()->GetPhaseDegrees(i)
                                                       : ActivePartials()->GetPhaseRadian(i));
    };
    showPhase(phase);
    phase->SetHelpText("Initial phase, in degrees or radian");
    phase->OnEnter([this, alive, partial, showPhase](UITextControl* field) {
        UIViewLock lock(field->ElementWindow());
        if (alive.expired())
            return;
        CommitPartialPhase(*partial, PString(field->Text()).ToFloat(), Degrees());
        showPhase(field);
    });
    // A negative amplitude turns the phase: the phase field follows.
    amplitude->OnEnter([this, alive, partial, phase, showPhase](UITextControl* field) {
        UIViewLock lock(field->ElementWindow());
        if (alive.expired())
            return;
        // In decibels the field reads against the loudest amplitude the
        // entry was taken against: a value held to 0 dB shows as held.
        const float loudest = maximum_amplitude;
        if (CommitPartialAmplitude(*partial, PString(field->Text()).ToFloat()))
            showPhase(phase);
        const Partials* stored_in = ActivePartials();
        const int i = partial->Resolve(stored_in);
        if (stored_in == nullptr || i < 0)
            return;
        const float stored = stored_in->GetAmplitude(i);
        spectral_view::ShowNumber(field, use_dB_for_amplitude == 0
                                             ? stored
                                             : GainTodB(stored / loudest, -100) +
                                                   float(dB_for_maximum_amplitude));
    });

    auto* zero = new UIButton("0", [this, alive, partial, phase, showPhase](UIButton* button) {
        UIViewLock lock(button->ElementWindow());
        if (alive.expired())
            return;
        CommitPartialPhase(*partial, 0, true);
        showPhase(phase);
    });
    auto* half =
        new UIButton(HalfCycleLabel(), [this, alive, partial, phase, showPhase](UIButton* button) {
            UIViewLock lock(button->ElementWindow());
            if (alive.expired())
                return;
            CommitPartialPhase(*partial, 180, true);
            showPhase(phase);
        });
    zero->AddLayoutRule_NoResize();
    half->AddLayoutRule_NoResize();

    auto* unit = new UIUniversalController(kUniSingleChoice, UniOption(0x404));
    unit->AddStates("Rad|0|Deg|1|");
    unit->SetValue(Degrees() ? 1 : 0);
    unit->SetHelpText("Use radians or degrees");
    unit->fChangeFunction = [this, alive, phase, half, showPhase](UIUniversalController* c,
                                                                  ui_action) {
        UIViewLock lock(c->ElementWindow());
        use_degrees_for_labels = c->GetValue();
        half->SetLabel(HalfCycleLabel(), true);
        if (alive.expired())
            return;
        showPhase(phase);
        Invalidate();
    };

    auto* group = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    group->AddElement(frequency);
    group->AddElement(amplitude);
    auto* phaseRow = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    phaseRow->AddElement(phase);
    phaseRow->AddElement(unit);
    group->AddElement(phaseRow);
    auto* buttons = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    buttons->SetMinimumViewDistance(0);
    buttons->AddElement(
        new UIElement(PRect(0, 0, labelWidth, 1), nullptr, 0, labelWidth, labelWidth, 1, 1, 0, 0));
    buttons->AddElement(zero);
    buttons->AddElement(half);
    group->AddElement(buttons);
    return group;
}

void UIPartialEditor::OpenPartialValueEditor(PPoint point, int index)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    UIElement* content = GeneratePartialEditor(index);
    if (content == nullptr)
        return;
    window->OpenStandardModalLayer(PRect(point.x, point.y, point.x, point.y), UISide(0), content,
                                   true, -1, -1, nullptr, nullptr);
}
