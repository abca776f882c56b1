/*
 * Builds a panel that edits the curve of a module's first envelope over frequency or harmonic
 * number. The constructor reads the module's mapping, creates the editor, the ruler and two radio
 * buttons, stacks them in the body and ends in SetEditingMode. That method is also where the radio
 * buttons lead, and it brings ruler, editor, button states and the module's mapping into step
 * under the view lock. Without a body, a module or an envelope nothing is built, and the methods
 * that use the editor test for null first.
 */
#include "editor/panels/envelopes/UIDecay.h"

#include "editor/panels/UIToolButtons.h"
#include "editor/panels/filters/CurvePanelParts.h"
#include "editor/shell/EditorSharedPreferences.h"
#include "editor/spectral/FrequencyScale.h"
#include "editor/spectral/UICurveEditor.h"
#include "engine/modules/envelopes/Decay.h"
#include "engine/sound/Sound.h"
#include "ui/containers/UIBackground.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"

namespace decay_panel
{

constexpr std::uint32_t kSynthBackgroundToken = 0x020000;
constexpr float kEditorMinimumHeight = 24;
constexpr float kToolSpacing = 2;
constexpr int kIconSize = -5;

} // namespace decay_panel

UIDecay::UIDecay(Decay* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    // Leaving here keeps the editor, ruler and button pointers null. The count must be tested
    // before envelope 0 is taken below.
    if (Body() == nullptr || module == nullptr || module->keyframes.envelopes.CountItems() == 0)
        return;
    // A mapping other than harmonic opens as Hertz, and the SetEditingMode call at the end then
    // writes Hertz back to the module.
    const FrequencyEditingMode mode = module->keyframes.GetFreqMapping() == FreqMappingHarmonic
                                          ? kFrequencyEditingPartials
                                          : kFrequencyEditingHertz;
    const float maximum = MaximumFrequency();
    // This is the address of the module's own curve, not a copy, so edits reach the module
    // directly.
    MultiSegmentCurve* curve = &module->keyframes.envelopes[0].curve;
    // A decay rate runs from 0 (sustained) to 1 (the fastest the module
    // applies; it holds higher values to 1): the editor shows that range.
    fEditor = new UICurveEditor(curve, 0, maximum, 0, 1);
    fEditor->SetFrequencyScaleKind(FrequencyScaleKind(pref_frequency_scale_kind));
    Sound* sound = module->GetSound();
    if (sound != nullptr) {
        fEditor->tempo = sound->tempo_ref;
        fEditor->sound_mutex = &sound->mutex;
    }
    // The callback holds the bare module pointer, so the module has to outlive the editor.
    fEditor->on_structure_change = [module](UICurveEditor*) { module->PrepareWorkingCurves(); };
    fEditor->AddLayoutRule(UI_SET_MINH, decay_panel::kEditorMinimumHeight);

    fRuler = new FrequencyScale(maximum, FrequencyScaleKind(pref_frequency_scale_kind), fEditor);
    fRuler->fHarmonicCountEntry = true;
    fEditor->flags = CURVE_PIN_FIRST_X;

    auto* toolBar = new UIBackground(decay_panel::kSynthBackgroundToken, 0);
    toolBar->SetGroupKind(UI_GROUP_HORIZONTAL);
    toolBar->SetMinimumViewDistance(decay_panel::kToolSpacing);
    // The array reference takes exactly four letters and the terminator, so an icon name of
    // another length does not compile.
    auto radio = [&](const char(&icon)[5], const char* help, FrequencyEditingMode buttonMode) {
        auto* button = new UIButton("X", 0u);
        SetupToolButton(button, IconCode(icon), IconCode(icon), false, help, decay_panel::kIconSize,
                        0, 0);
        button->SetBehaviour(button->Behaviour() | UIButton::kStaysOn);
        button->SetFlags(button->Flags() | UI_RADIO_BUTTON);
        button->SetState(mode == buttonMode ? 1 : 0);
        // Installed after the initial state is set, so that building the first button cannot enter
        // SetEditingMode while the second one is still null.
        button->SetChangeFunction([this, buttonMode](UIButton*) { SetEditingMode(buttonMode); });
        toolBar->AddElement(button);
        return button;
    };
    fFrequencyButton = radio("fren", curve_panel::kFrequencyModeHelp, kFrequencyEditingHertz);
    fPartialsButton = radio("prtl", curve_panel::kPartialsModeHelp, kFrequencyEditingPartials);

    Body()->SetMinimumViewDistance(0);
    Body()->AddElement(toolBar);
    Body()->AddElement(fEditor);
    Body()->AddElement(fRuler);
    Body()->SetFlags(Body()->Flags() | UI_USE_PARENTS_DATAPOSITION);
    fRuler->SetFlags(fRuler->Flags() | UI_REMOVE_WHEN_SIZED_TO_SMALLER_THAN_MINIMUM);

    fEditor->SetCurve(curve, &module->keyframes);
    fEditor->label_format.SetText(mode == kFrequencyEditingPartials ? kPartialsFormat
                                                                    : kFrequencyFormat);
    fEditor->value_kind = VALUE_PERCENT;
    fEditor->value_name.SetText("Decay Rate");
    // Has to come last: SetEditingMode uses both buttons without testing them, and it replaces the
    // scale kind and range given to the editor and ruler above.
    SetEditingMode(mode);
}

UIDecay::~UIDecay() = default;

float UIDecay::MaximumFrequency() const
{
    // A rate of 44100 gives 22050. A null module, a null sound or a rate of 0 gives the fallback,
    // 24000.
    Sound* sound = fModule != nullptr ? fModule->GetSound() : nullptr;
    const int rate = sound != nullptr ? sound->sampling_rate : 0;
    return rate > 0 ? float(rate) * 0.5f : kFallbackMaximumFrequency;
}

void UIDecay::SetEditingMode(FrequencyEditingMode mode)
{
    // Stored before the checks, so EditingMode() reports the request even when no editor exists.
    fMode = mode;
    if (fEditor == nullptr || fRuler == nullptr)
        return;
    if (mode != kFrequencyEditingHertz && mode != kFrequencyEditingPartials)
        return;
    const bool partials = mode == kFrequencyEditingPartials;
    const FrequencyScaleKind kind = partials ? kFrequencyScaleHarmonics : kFrequencyScaleLinear;
    // The same maximum goes to ruler and editor, which keeps them aligned: 200 for harmonics, half
    // the sampling rate for Hertz.
    const float maximum = partials ? kMaximumHarmonic : MaximumFrequency();
    // The radio buttons report on the input thread without the view lock;
    // the ruler and the editor are drawn by the main thread.
    UIViewLock lock(ElementWindow());
    fRuler->SetKind(kind);
    fEditor->SetFrequencyScaleKind(kind);
    fRuler->Invalidate();
    fRuler->fZoomable = true;
    fRuler->fSwitchKindOnRightClick = !partials;
    fRuler->SetMax(maximum);
    fRuler->SetFromTo(0, 1, false);
    fEditor->SetHorizontalRange(0, maximum);
    // The module needs no null test here, because an editor exists only if the constructor was
    // given a module.
    fModule->keyframes.SetFreqMapping(partials ? FreqMappingHarmonic : FreqMappingHertz);
    fEditor->label_format.SetText(partials ? kPartialsFormat : kFrequencyFormat);
    fFrequencyButton->SetState(partials ? 0 : 1);
    fPartialsButton->SetState(partials ? 1 : 0);
}

void UIDecay::ProcessorInternalsChanged() {}

void UIDecay::EnableLiveMode(bool enable)
{
    // The editor may be missing, but the base class is told of the change in either case.
    if (fEditor != nullptr)
        fEditor->SetLiveMode(enable);
    Invalidate();
    UIPartialProcessor::EnableLiveMode(enable);
}
