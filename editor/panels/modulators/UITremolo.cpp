/*
 * Lets one curve editor serve three curves of an LFO module: rate, depth and phase. The
 * constructor builds the shared parts and the buttons, then calls SetEditingTarget, which points
 * the editor and timeline at the chosen curve. That method reads the curve's frequency mapping and
 * passes it on to SetEditingMode, which sets the axis, the mapping and the label format. The mode
 * buttons call SetEditingMode directly, so it relies on fTarget to know which curve is meant.
 * UITremolo adds only its texts.
 */
#include "editor/panels/modulators/UITremolo.h"

#include "editor/panels/UIToolButtons.h"
#include "editor/panels/modulators/LFOShapeEditor.h"
#include "editor/shell/EditorSharedPreferences.h"
#include "editor/spectral/FrequencyScale.h"
#include "editor/spectral/Timeline.h"
#include "editor/spectral/UICurveEditor.h"
#include "engine/modules/modulators/Tremolo.h"
#include "engine/modules/modulators/TremoloVibrato.h"
#include "engine/shaping/LFO.h"
#include "engine/sound/Sound.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"

namespace lfo_curve_panel
{

constexpr UILFOCurvePanel::Texts kTremoloTexts = {
    "Edit tremolo LFO rate (frequency) for partials,\nas a function of partial frequency.",
    "Edit tremolo depth (amplitude) for partials,\nas a function of partial frequency.",
    "Edit tremolo initial phase for partials,\nas a function of partial frequency.",
    "Tremolo LFO Rate",
    "Tremolo LFO Depth",
    "Tremolo Phase",
};

// These values index both the button table in the constructor and fTargetButtons, and loops run
// from kRate to kPhase, so they must stay consecutive from 0.
constexpr EditingTarget kRate = 0;
constexpr EditingTarget kDepth = 1;
constexpr EditingTarget kPhase = 2;

// The editors' top rate: the setting, or 10 Hz where it holds no positive
// number.
float MaxRate()
{
    // A setting of 1e6 or more falls back to 10 too, as does a NaN, which fails the comparisons;
    // 25 is kept as it is.
    return max_lfo_rate > 0 && max_lfo_rate < 1e6f ? max_lfo_rate : 10.0f;
}

} // namespace lfo_curve_panel

// The Texts struct is copied, but its pointers are not followed, so the strings must outlive the
// panel; the literals in kTremoloTexts do.
UILFOCurvePanel::UILFOCurvePanel(TremoloVibrato* module, UIWorkspace* workspace, const Texts& texts)
    : UIPartialProcessor(module, workspace), fModule(module), fTexts(texts)
{
    if (Body() == nullptr || module == nullptr)
        return;
    const float top = curve_panel::TopFrequency(module);
    const auto kind = FrequencyScaleKind(pref_frequency_scale_kind);
    // The parts start on the rate curve, which matches the initial fTarget of 0.
    fParts.Build(curve_panel::FirstCurve(module->rate_envelopes), &module->rate_envelopes, 0, top,
                 0, lfo_curve_panel::MaxRate(), top, kind, curve_panel::kFrequencyModeHelp,
                 curve_panel::kPartialsModeHelp);
    UICurveEditor* editor = fParts.editor;
    Sound* sound = module->GetSound();
    editor->tempo = sound != nullptr ? sound->tempo_ref : nullptr;
    editor->flags = CURVE_PIN_FIRST_X;
    // Points and keyframes added or removed: the module sizes its working
    // curves before the audio thread sees them.
    editor->on_structure_change = [module](UICurveEditor*) { module->PrepareWorkingCurves(); };
    fParts.timeline->on_structure_change = [module](Timeline*) { module->PrepareWorkingCurves(); };
    fParts.SetSoundMutex(curve_panel::SoundMutexOf(module));

    // The mode buttons end in SetEditingMode, while the time-mode menu is made at the moment it is
    // asked for, so it fits the target shown then.
    fParts.ConnectButtons([this] { return CreateTimeModeMenu(); },
                          [this](int mode) { SetEditingMode(mode); },
                          CurvePanelParts::kEditFrequency, CurvePanelParts::kEditPartials);

    auto* targets = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    targets->SetMinimumViewDistance(0);
    const struct {
        const char* label;
        // Binding to the array keeps the literal's length in the type: four characters and the
        // terminator.
        const char (&icon)[5];
        const char* help;
    } buttons[3] = {
        {"Rate", "freq", texts.rate_help},
        {"Depth", "ampl", texts.depth_help},
        {"X", "phi_", texts.phase_help},
    };
    for (EditingTarget target = lfo_curve_panel::kRate; target <= lfo_curve_panel::kPhase;
         target++) {
        UIButton* button = curve_panel::CreateRadioToolButton(
            buttons[target].label, IconCode(buttons[target].icon), buttons[target].help);
        // The target is captured by value, so each button keeps its own number after the loop has
        // moved on.
        button->SetChangeFunction([this, target](UIButton*) { SetEditingTarget(target); });
        fTargetButtons[target] = button;
        targets->AddElement(button);
    }
    fParts.tool_bar->AddElement(targets);
    fParts.tool_bar->AddElement(curve_panel::FixedGap(10, 1));

    fShapeButton = new UIButton("X", 0u);
    const unsigned shapeIcon = LFO::GetSVGGraphics(module->lfo_shape);
    SetupToolButton(fShapeButton, shapeIcon, shapeIcon, true, "Select LFO waveform", -5, 0, 0);
    fShapeButton->SetChangeFunction([this](UIButton* button) {
        if (fModule == nullptr)
            return;
        // LayerLife() is the owner token that the chooser's links check before they touch the
        // button or the shape, as the layer can outlive this panel.
        curve_panel::OpenBeside(
            button, CreateLFOShapeEditor(button, &fModule->lfo_shape, false, LayerLife()),
            "LFO Waveform");
    });
    fParts.tool_bar->AddElement(fShapeButton);

    fParts.AssembleBody(Body());
    // This comes last because it needs the editor and the target buttons: it marks the button of
    // the shown target and gives the axis its first mode.
    SetEditingTarget(fTarget);
}

UIButton* UILFOCurvePanel::TargetButton(EditingTarget target) const
{
    // The range test keeps an unknown target from indexing past the three buttons.
    return target >= lfo_curve_panel::kRate && target <= lfo_curve_panel::kPhase
               ? fTargetButtons[target]
               : nullptr;
}

void UILFOCurvePanel::ProcessorInternalsChanged()
{
    // Selecting the same target again makes the editor and timeline fetch their curves anew and
    // takes the mode from the curve's current mapping.
    SetEditingTarget(fTarget);
}

void UILFOCurvePanel::EnableLiveMode(bool enable)
{
    fParts.EnableLiveMode(this, enable);
}

void UILFOCurvePanel::SetEditingTarget(EditingTarget target)
{
    // The target is stored before the checks, so Target() reports it even if nothing is shown.
    // SetEditingMode below also reads fTarget to pick the curve whose mapping it sets.
    fTarget = target;
    if (fModule == nullptr || fParts.editor == nullptr || target < lfo_curve_panel::kRate ||
        target > lfo_curve_panel::kPhase)
        return;
    // Refused (and skipped) while another thread has the lock reserved.
    UIViewLock lock(ElementWindow());
    // The module may have joined its sound after the panel was built.
    fParts.SetSoundMutex(curve_panel::SoundMutexOf(fModule));
    UICurveEditor* editor = fParts.editor;
    FreqMapping mapping = FreqMappingHertz;
    if (target == lfo_curve_panel::kPhase) {
        editor->flags = CURVE_PIN_FIRST_X;
        // The phase is a single envelope without keyframes, so no array is passed and the timeline
        // row is hidden.
        editor->SetCurve(&fModule->phase_envelope.curve, nullptr);
        fParts.ShowTimelineRow(Body(), false);
        editor->value_kind = VALUE_PHASE;
        editor->value_name = fTexts.phase_name;
        editor->SetVerticalRange(0, 1);
        mapping = fModule->phase_envelope.freq_mapping;
    } else {
        FreqEnvelopeArray& array =
            target == lfo_curve_panel::kRate ? fModule->rate_envelopes : fModule->depth_envelopes;
        if (target == lfo_curve_panel::kRate) {
            editor->SetVerticalRange(0, lfo_curve_panel::MaxRate());
            // Only the rate may go above its initial range. The floor equals the top set above, so
            // with a setting of 10 the automatic range starts from 0 to 10. Depth and phase
            // replace these flags with the plain pin, which ends the automatic range when the
            // target changes.
            editor->flags = CURVE_PIN_FIRST_X | CURVE_NO_UPPER_LIMIT | CURVE_AUTO_RANGE;
            editor->auto_range_floor = lfo_curve_panel::MaxRate();
        } else {
            editor->SetVerticalRange(0, 1);
            editor->flags = CURVE_PIN_FIRST_X;
        }
        // The editor and the timeline get the same array, so keyframes picked in the timeline
        // belong to the curve being edited.
        editor->SetCurve(curve_panel::FirstCurve(array), &array);
        fParts.timeline->SetKeyframeArray(&array);
        fParts.timeline->SetActiveEnvelope(0);
        fParts.ShowTimelineRow(Body(), true);
        editor->value_kind = target == lfo_curve_panel::kRate ? VALUE_HERTZ : VALUE_PERCENT;
        editor->value_name =
            target == lfo_curve_panel::kRate ? fTexts.rate_name : fTexts.depth_name;
        mapping = array.GetFreqMapping();
    }
    // Any mapping other than harmonic counts as Hertz. SetEditingMode writes the mapping back to
    // the curve it was read from, so a harmonic curve stays harmonic when its target is selected.
    const bool harmonic = mapping == FreqMappingHarmonic;
    SetEditingMode(harmonic ? CurvePanelParts::kEditPartials : CurvePanelParts::kEditFrequency);
    fParts.ShowMapping(harmonic);
    // Each button is set, not just the new one, so that the previous target's button is released.
    for (EditingTarget t = lfo_curve_panel::kRate; t <= lfo_curve_panel::kPhase; t++)
        if (fTargetButtons[t] != nullptr)
            fTargetButtons[t]->SetState(t == target ? 1 : 0);
    editor->Invalidate(false);
}

void UILFOCurvePanel::SetEditingMode(int mode)
{
    // As with the target, the mode is stored even when the checks below stop the rest.
    fMode = mode;
    if (fModule == nullptr || fParts.editor == nullptr ||
        (mode != CurvePanelParts::kEditFrequency && mode != CurvePanelParts::kEditPartials))
        return;
    const bool harmonic = mode == CurvePanelParts::kEditPartials;
    CurvePanelParts::Axis axis;
    if (harmonic) {
        axis.kind = kFrequencyScaleHarmonics;
        axis.switch_kind = false;
        // The harmonic axis takes its length from the module's harmonic_range and also hands out a
        // pointer to it, so that member must outlive the axis's use. The Hertz axis uses the top
        // frequency instead and leaves the remaining fields at their defaults.
        axis.count = &fModule->harmonic_range;
        axis.max = curve_panel::HarmonicAxis(fModule->harmonic_range);
    } else {
        axis.kind = kFrequencyScaleLinear;
        axis.max = curve_panel::TopFrequency(fModule);
    }
    axis.h_max = axis.max;
    fParts.ApplyAxis(axis);
    const FreqMapping mapping = harmonic ? FreqMappingHarmonic : FreqMappingHertz;
    UICurveEditor* editor = fParts.editor;
    // Only the shown curve changes its mapping. Rate can be in harmonics while depth stays in
    // Hertz, and each gets its own axis back when selected.
    switch (fTarget) {
    case lfo_curve_panel::kRate:
        fModule->rate_envelopes.SetFreqMapping(mapping);
        // The first number is the place on the frequency axis and the second the value, for
        // example "2.0x ▸ 5.000 Hz" for harmonics or "440 Hz ▸ 5.000 Hz" for frequency.
        editor->label_format = harmonic ? "%.1fx ▸ %.3f Hz" : "%.0f Hz ▸ %.3f Hz";
        break;
    case lfo_curve_panel::kDepth:
        fModule->depth_envelopes.SetFreqMapping(mapping);
        editor->label_format = harmonic ? "%.1fx ▸ %.1f %%" : "%.0f Hz ▸ %.1f %%";
        break;
    case lfo_curve_panel::kPhase:
        fModule->phase_envelope.SetFreqMapping(mapping);
        editor->label_format = harmonic ? "%.1fx ▸ %.3f Rad" : "%.0f Hz ▸ %.3f Rad";
        break;
    default:
        break;
    }
    editor->Invalidate(false);
}

UIElement* UILFOCurvePanel::CreateTimeModeMenu()
{
    if (fModule == nullptr)
        return nullptr;
    // Anything but depth gets the rate's timeline parameter; for the phase target the timeline row
    // is hidden.
    MIDIParameter* parameter =
        fTarget == lfo_curve_panel::kDepth ? &fModule->depth_timeline : &fModule->rate_timeline;
    return CreateTimeModeMenuGeneric(fModule, fTarget, parameter);
}

UITremolo::UITremolo(Tremolo* module, UIWorkspace* workspace)
    : UILFOCurvePanel(module, workspace, lfo_curve_panel::kTremoloTexts)
{
}

UITremolo::~UITremolo() = default;
