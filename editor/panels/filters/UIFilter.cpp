/*
 * Drives a keyframed gain curve editor for a timeline filter, over either the full frequency axis
 * or a single octave. The constructor builds the shared parts, then SetEditingTarget binds editor
 * and timeline to the module's keyframes and derives the mode from their mapping. SetEditingMode
 * turns a mode into an axis, a mapping stored in the keyframes and a label format; the mode
 * buttons lead to it directly. The Filter panel at the end only supplies the full axis, its
 * harmonic count and the help texts.
 */
#include "editor/panels/filters/UIFilter.h"

#include "editor/panels/TimeModeMenu.h"
#include "editor/shell/EditorSharedPreferences.h"
#include "editor/spectral/FrequencyScale.h"
#include "editor/spectral/Timeline.h"
#include "editor/spectral/UICurveEditor.h"
#include "engine/modules/filters/Filter.h"
#include "engine/modules/filters/TimelineFilter.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/widgets/UIButton.h"

namespace filter_panel
{

// The octave axis spans one octave, 1 to 2.
constexpr float kOctaveTop = 2.0f;

} // namespace filter_panel

// The mode is set in the initialiser list, so EditingMode() gives a value of the right pair even
// when the body returns early and nothing is built.
UITimelineFilterPanel::UITimelineFilterPanel(TimelineFilter* module, UIWorkspace* workspace,
                                             bool octave, int* harmonicCount,
                                             const char* frequencyHelp, const char* partialsHelp)
    : UIPartialProcessor(module, workspace), fModule(module), fOctave(octave),
      fHarmonicCount(harmonicCount),
      fMode(octave ? CurvePanelParts::kEditFrequencyOctave : CurvePanelParts::kEditFrequency)
{
    if (Body() == nullptr || module == nullptr)
        return;
    const float top = octave ? filter_panel::kOctaveTop : curve_panel::TopFrequency(module);
    // The octave axis is built linear whatever the preference says; the user's preferred scale
    // applies to the full-range panel.
    const auto kind =
        octave ? kFrequencyScaleLinear : FrequencyScaleKind(pref_frequency_scale_kind);
    fParts.Build(curve_panel::FirstCurve(module->keyframes), &module->keyframes,
                 octave ? 1.0f : 0.0f, top, 0.0f, octave ? 2.0f : 1.0f, top, kind, frequencyHelp,
                 partialsHelp);

    UICurveEditor* editor = fParts.editor;
    editor->flags = CURVE_PIN_FIRST_X | CURVE_NO_UPPER_LIMIT | CURVE_AUTO_RANGE;
    // Position 2 is the same note as 1, one octave up. Both ends are therefore pinned and linked,
    // as different gains there would make the response jump at each octave boundary.
    if (octave)
        editor->flags |= CURVE_PIN_LAST_X | CURVE_LINKED_ENDS;
    editor->auto_range_floor = 2.0f;
    // Points and keyframes added or removed: the module sizes its working
    // curve before the audio thread sees them.
    editor->on_structure_change = [module](UICurveEditor*) { module->KeyframesChanged(); };
    // Both handlers capture the module and not the panel, so the module has to outlive the editor
    // and the timeline.
    fParts.timeline->on_structure_change = [module](Timeline*) { module->KeyframesChanged(); };
    fParts.SetSoundMutex(curve_panel::SoundMutexOf(module));

    // The pair of modes must agree with fOctave, because SetEditingMode only stores a mode of the
    // other pair and leaves the axis alone.
    fParts.ConnectButtons([this] { return CreateTimeModeMenu(); },
                          [this](int mode) { SetEditingMode(mode); },
                          octave ? CurvePanelParts::kEditFrequencyOctave
                                 : CurvePanelParts::kEditFrequency,
                          octave ? CurvePanelParts::kEditPartialsOctave
                                 : CurvePanelParts::kEditPartials);

    fParts.AssembleBody(Body());
    // Binding comes last: it needs the editor and timeline made by Build and the body filled by
    // AssembleBody.
    SetEditingTarget();
}

void UITimelineFilterPanel::ProcessorInternalsChanged()
{
    SetEditingTarget();
}

void UITimelineFilterPanel::EnableLiveMode(bool enable)
{
    fParts.EnableLiveMode(this, enable);
}

void UITimelineFilterPanel::SetEditingTarget()
{
    if (fModule == nullptr || fParts.editor == nullptr)
        return;
    // Refused (and skipped) while another thread has the lock reserved.
    UIViewLock lock(ElementWindow());
    // The module may have joined its sound after the panel was built.
    fParts.SetSoundMutex(curve_panel::SoundMutexOf(fModule));
    FreqEnvelopeArray& keyframes = fModule->keyframes;
    fParts.editor->SetVerticalRange(0, 2);
    fParts.editor->SetCurve(curve_panel::FirstCurve(keyframes), &keyframes);
    fParts.timeline->SetKeyframeArray(&keyframes);
    // The editor has just gone back to the first curve, so the timeline selects index 0 to match.
    // A refresh thus drops the selection of a later keyframe.
    fParts.timeline->SetActiveEnvelope(0);
    fParts.ShowTimelineRow(Body(), true);
    fParts.editor->value_kind = VALUE_PERCENT;
    fParts.editor->value_name = "Amplitude";
    // Any mapping other than harmonic counts as Hertz here, and SetEditingMode then writes Hertz
    // back to the keyframes.
    const bool harmonic = keyframes.GetFreqMapping() == FreqMappingHarmonic;
    if (fOctave)
        SetEditingMode(harmonic ? CurvePanelParts::kEditPartialsOctave
                                : CurvePanelParts::kEditFrequencyOctave);
    else
        SetEditingMode(harmonic ? CurvePanelParts::kEditPartials : CurvePanelParts::kEditFrequency);
    fParts.ShowMapping(harmonic);
}

void UITimelineFilterPanel::SetEditingMode(int mode)
{
    // Stored before the checks, so EditingMode() reports the last value asked for even if it has
    // no effect.
    fMode = mode;
    if (fModule == nullptr || fParts.editor == nullptr)
        return;
    const bool ours = fOctave ? (mode == CurvePanelParts::kEditFrequencyOctave ||
                                 mode == CurvePanelParts::kEditPartialsOctave)
                              : (mode == CurvePanelParts::kEditFrequency ||
                                 mode == CurvePanelParts::kEditPartials);
    if (!ours)
        return;
    const bool harmonic =
        mode == CurvePanelParts::kEditPartials || mode == CurvePanelParts::kEditPartialsOctave;
    CurvePanelParts::Axis axis;
    if (fOctave) {
        // Both octave modes keep the fixed range 1 to 2 without zoom, scale switching or a bound
        // count; only the kind of scale differs.
        axis.kind = harmonic ? kFrequencyScaleHarmonicOctave : kFrequencyScaleNoteOctave;
        axis.zoomable = false;
        axis.switch_kind = false;
        axis.bind_count = false;
        axis.max = filter_panel::kOctaveTop;
        axis.h_min = 1;
        axis.h_max = filter_panel::kOctaveTop;
        axis.direct_from_to = true;
    } else if (harmonic) {
        axis.kind = kFrequencyScaleHarmonics;
        axis.switch_kind = false;
        // Passes the module's own count by pointer, so the ruler's entry changes the module
        // itself. Without a count the axis is sized for 0 harmonics.
        axis.count = fHarmonicCount;
        axis.max = curve_panel::HarmonicAxis(fHarmonicCount != nullptr ? *fHarmonicCount : 0);
        axis.h_max = axis.max;
    } else {
        axis.kind = kFrequencyScaleLinear;
        axis.max = curve_panel::TopFrequency(fModule);
        axis.h_max = axis.max;
    }
    fParts.ApplyAxis(axis);
    // Changes the meaning of the points and not their positions: a point at 5 moves from 5 Hz to
    // the 5th partial.
    fModule->keyframes.SetFreqMapping(harmonic ? FreqMappingHarmonic : FreqMappingHertz);
    if (fOctave)
        fParts.editor->label_format = harmonic ? "%.3f ▸ %.1f %%" : "%.3f ▸ %.1f %% ";
    else
        fParts.editor->label_format = harmonic ? "%.1fx ▸ %.1f %%" : "%.0f Hz ▸ %.1f %%";
    fParts.editor->Invalidate(false);
}

UIElement* UITimelineFilterPanel::CreateTimeModeMenu()
{
    if (fModule == nullptr)
        return nullptr;
    return CreateTimeModeMenuGeneric(fModule, 1, &fModule->timeline);
}

// The null check is needed because these arguments are evaluated before the base constructor can
// test the module. With a null module the base returns before it uses the count.
UIFilter::UIFilter(Filter* module, UIWorkspace* workspace)
    : UITimelineFilterPanel(module, workspace, false,
                            module != nullptr ? &module->harmonic_range : nullptr,
                            curve_panel::kFrequencyModeHelp, curve_panel::kPartialsModeHelp)
{
}

UIFilter::~UIFilter() = default;
