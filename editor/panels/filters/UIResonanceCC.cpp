/*
 * Edits a resonant peak's centre, bandwidth, gain and curve beside a small approximate preview.
 * User changes go into the module and from there into the preview curve; outside changes come in
 * through ProcessorInternalsChanged, which updates rows, choosers and ranges before it redraws. A
 * handler has to store its value in the module before it calls RebuildPreview or FollowShape,
 * because both read the module and not the widgets.
 */
#include "editor/panels/filters/UIResonanceCC.h"

#include "editor/panels/ParameterColumn.h"
#include "editor/panels/filters/FilterControllerParts.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "editor/spectral/UICurveEditor.h"
#include "engine/parameters/MIDIControllers.h"
#include "ui/containers/UIBackground.h"
#include "ui/widgets/UIUniversalController.h"

#include <algorithm>

namespace resonance_cc_panel
{

constexpr float kNamePadding = 10;
// The gain that reaches the preview's top (or, negated, its bottom).
constexpr float kFullPreviewGainDb = 6;

} // namespace resonance_cc_panel

UIResonanceCC::UIResonanceCC(ResonanceCC* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    if (Body() == nullptr || module == nullptr)
        return;
    UIBackground* column = MakeParameterColumn();
    const float labelWidth =
        ParameterLabelWidth({"Resonator Bandwidth"}, resonance_cc_panel::kNamePadding);

    fPreview = MakeFilterPreview(&fPreviewCurve, kPreviewSize, "Approximate resonator preview");
    // Later code relies on this order: rows 0 and 1 change units with the mapping, rows 2 and 3
    // redraw the preview, and row 3 is enabled according to the shape.
    MIDIParameter* parameters[kRowCount] = {&module->center_frequency, &module->bandwidth,
                                            &module->gain, &module->curve};
    for (int i = 0; i < kRowCount; i++)
        fRows[i] = new UIMIDIParameter(*parameters[i], labelWidth);
    // Gain and curve are the only rows that alter the drawing; the peak stays at x = 1 whatever
    // the centre frequency is.
    fRows[2]->fChangeFunction = [this](UIMIDIParameter*) { RebuildPreview(); };
    fRows[3]->fChangeFunction = [this](UIMIDIParameter*) { RebuildPreview(); };

    fShape = MakeFilterShapeChooser(module->curve_type);
    fShape->fChangeFunction = [this](UIUniversalController* chooser, ui_action) {
        fModule->curve_type = CurveType(chooser->GetValue());
        RebuildPreview();
        FollowShape();
    };

    fMode = MakeFrequencyModeChooser(
        module->freq_mapping,
        "Select if the resonance filter should work on harmonics or absolute frequencies\nWhen "
        "working on harmonics the resonant peak will depend on the note,\nwhile using frequencies "
        "will always use the same frequency from 0\nto half the sampling rate regardless of the "
        "note pressed.");
    fMode->fChangeFunction = [this](UIUniversalController* chooser, ui_action) {
        SetFreqMapping(FreqMapping(chooser->GetValue()));
    };

    RebuildPreview();

    // The null stands where a filter panel passes its type line, as this module has no type to
    // choose.
    AddFilterControllerLines(column, labelWidth, fMode, nullptr, fRows, kRowCount, fPreview,
                             fShape);
    FollowShape();
    FinishParameterColumn(this, column);
}

UIResonanceCC::~UIResonanceCC() = default;

UIMIDIParameter* UIResonanceCC::Row(int index) const
{
    return index >= 0 && index < kRowCount ? fRows[index] : nullptr;
}

// Gain is scaled so that 6 dB fills the half above the middle line: 3 dB gives a peak of 0.5 and a
// top at 1.5, while -12 dB is clamped to -1 and dips to 0. NaN is caught by comparing the gain
// with itself, since clamping would let it through.
void UIResonanceCC::ConvertResonantPeakToMultiSegmentCurve(MultiSegmentCurve* curve,
                                                           CurveType shape, float curveShape,
                                                           float gainDb)
{
    if (curve == nullptr)
        return;
    const float e = ConvertShape0To1ToExponential(curveShape);
    // NaN (a broken parameter) draws the flat line.
    const float peak =
        gainDb == gainDb ? std::clamp(gainDb / resonance_cc_panel::kFullPreviewGainDb, -1.0f, 1.0f)
                         : 0.0f;
    curve->ResetTo(0, 1, e, shape);
    // The second flank takes the mirrored shape, which makes the peak symmetrical around x = 1. At
    // 0 dB the three points all lie at 1 and the line is flat.
    curve->AddPoint(1, 1 + peak, e, MirroredFilterShape(shape), false);
    curve->AddPoint(2, 1, e, shape, false);
}

void UIResonanceCC::RebuildPreview()
{
    if (fModule == nullptr)
        return;
    RebuildFilterPreview(fPreview, [this] {
        ConvertResonantPeakToMultiSegmentCurve(&fPreviewCurve, fModule->curve_type,
                                               fModule->curve.GetValue(MIDIParameter::kNoNote),
                                               fModule->gain.GetValue(MIDIParameter::kNoNote));
    });
}

void UIResonanceCC::FollowShape()
{
    UIViewLock lock(ElementWindow());
    if (fRows[3] != nullptr)
        fRows[3]->SetEnabled(FilterShapeUsesCurve(fModule->curve_type));
}

void UIResonanceCC::SetFreqMapping(FreqMapping mapping)
{
    if (fModule == nullptr)
        return;
    // Conversion is on here, so centre and bandwidth keep their pitch when the user switches
    // units.
    ApplyFrequencyUnits(fModule, fModule->freq_mapping, mapping, fModule->center_frequency,
                        fModule->bandwidth, true, fRows[0], fRows[1]);
}

void UIResonanceCC::ProcessorInternalsChanged()
{
    if (fPreview == nullptr)
        return;
    for (UIMIDIParameter* row : fRows)
        row->DefaultValueChangedExternally();
    fShape->SetValue(fModule->curve_type);
    // Passing the current mapping twice with conversion off refreshes the ranges and leaves the
    // values just loaded as they are.
    ApplyFrequencyUnits(fModule, fModule->freq_mapping, fModule->freq_mapping,
                        fModule->center_frequency, fModule->bandwidth, false, fRows[0], fRows[1]);
    fMode->SetValue(fModule->freq_mapping);
    RebuildPreview();
    FollowShape();
}
