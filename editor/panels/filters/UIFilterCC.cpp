/*
 * Lets the user set a filter's frequency, bandwidth and slope while a small curve shows the
 * approximate shape. The type and shape handlers write into the module and then rebuild the
 * preview from it; a new shape also decides whether the curve row is enabled. Unit changes go
 * through ApplyFrequencyUnits, which the mode chooser calls with conversion and the outside
 * refresh without. A null preview marks a panel whose constructor returned early, and
 * ProcessorInternalsChanged then does nothing.
 */
#include "editor/panels/filters/UIFilterCC.h"

#include "editor/panels/ParameterColumn.h"
#include "editor/panels/filters/FilterControllerParts.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "editor/spectral/UICurveEditor.h"
#include "engine/parameters/MIDIControllers.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIUniversalController.h"

namespace filter_cc_panel
{

constexpr UniOption kChooserOptions = kUniMenuField | kUniButtonsOneRow; // 6
constexpr float kNamePadding = 10;

} // namespace filter_cc_panel

UIFilterCC::UIFilterCC(FilterCC* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    if (Body() == nullptr || module == nullptr)
        return;
    UIBackground* column = MakeParameterColumn();
    const float labelWidth = ParameterLabelWidth({"Bandwidth"}, filter_cc_panel::kNamePadding);

    fPreview = MakeFilterPreview(&fPreviewCurve, kPreviewSize, "Approximate filter preview");
    // This order fixes the row indices: 0 frequency, 1 bandwidth, 2 curve. The unit change and
    // FollowShape address rows by index, so a new order has to be carried through there.
    MIDIParameter* parameters[3] = {&module->frequency, &module->bandwidth, &module->curve};
    for (int i = 0; i < 3; i++)
        fRows[i] = new UIMIDIParameter(*parameters[i], labelWidth);
    // Only the curve row redraws the preview, since the drawn shape depends on neither frequency
    // nor bandwidth.
    fRows[2]->fChangeFunction = [this](UIMIDIParameter*) { RebuildPreview(); };

    fType = new UIUniversalController(kUniSingleChoice, filter_cc_panel::kChooserOptions);
    fType->AddState("LP", FilterCC::kLowPass);
    fType->AddState("HP", FilterCC::kHighPass);
    fType->AddState("BP", FilterCC::kBandPass);
    fType->AddState("BR", FilterCC::kBandReject);
    fType->SetValue(module->filter_type);
    fType->AddLayoutRule_NoResize();
    fType->SetHelpText("Select the filter type:\n[b]LP[/b]: low-pass filter\n[b]HP[/b]: high-pass "
                       "filter\n[b]BP[/b]: band-pass filter\n[b]BR[/b]: band-reject filter");
    // The module is written first because RebuildPreview reads the type from there and not from
    // the chooser.
    fType->fChangeFunction = [this](UIUniversalController* chooser, ui_action) {
        fModule->filter_type = chooser->GetValue();
        RebuildPreview();
    };

    fShape = MakeFilterShapeChooser(module->curve_type);
    fShape->fChangeFunction = [this](UIUniversalController* chooser, ui_action) {
        fModule->curve_type = CurveType(chooser->GetValue());
        RebuildPreview();
        FollowShape();
    };

    fMode = MakeFrequencyModeChooser(
        module->freq_mapping,
        "Select if the filter should work on harmonics or absolute frequencies.");
    // Unlike the other two handlers, this one leaves the module's field alone: SetFreqMapping
    // still needs the old mapping as the source of the conversion.
    fMode->fChangeFunction = [this](UIUniversalController* chooser, ui_action) {
        SetFreqMapping(FreqMapping(chooser->GetValue()));
    };

    RebuildPreview();

    AddFilterControllerLines(column, labelWidth, fMode,
                             MakeParameterLabelGroup("Filter:", labelWidth, fType), fRows, 3,
                             fPreview, fShape);
    FollowShape();
    FinishParameterColumn(this, column);
}

UIFilterCC::~UIFilterCC() = default;

void UIFilterCC::ConvertFilterToMultiSegmentCurve(MultiSegmentCurve* curve,
                                                  FilterCC::FilterType type, CurveType shape,
                                                  float curveShape)
{
    if (curve == nullptr)
        return;
    const float e = ConvertShape0To1ToExponential(curveShape);
    // The slope on the left takes the shape as given and the slope on the right its mirror, so the
    // two flanks of a band filter match around x = 1.
    const CurveType m = MirroredFilterShape(shape);
    switch (type) {
    // Flat at 1 up to x = 0.5, then down to 0 at x = 2. A point's shape governs the segment that
    // starts there, so the values given with the last point draw nothing.
    case FilterCC::kLowPass:
        curve->ResetTo(0, 1, e, shape);
        curve->AddPoint(0.5f, 1, e, m, false);
        curve->AddPoint(2, 0, 0.5f, CurveExponential, false);
        break;
    // Rises from 0 to 1 over x = 0 to 1.5. The rest is level, so its fixed exponential shape has
    // no visible effect.
    case FilterCC::kHighPass:
        curve->ResetTo(0, 0, e, shape);
        curve->AddPoint(1.5f, 1, 0.5f, CurveExponential, false);
        curve->AddPoint(2, 1, 0.5f, CurveExponential, false);
        break;
    // The flanks are equally wide, 0.2 to 1 and 1 to 1.8, and the last point extends the level end
    // to the edge at 2.
    case FilterCC::kBandPass:
        curve->ResetTo(0.2f, 0, e, shape);
        curve->AddPoint(1, 1, e, m, false);
        curve->AddPoint(1.8f, 0, 0.5f, CurveExponential, false);
        curve->AddPoint(2, 0, 0.5f, CurveExponential, false);
        break;
    case FilterCC::kBandReject:
        curve->ResetTo(0.2f, 1, e, shape);
        curve->AddPoint(1, 0, e, m, false);
        curve->AddPoint(1.8f, 1, 0.5f, CurveExponential, false);
        curve->AddPoint(2, 1, 0.5f, CurveExponential, false);
        break;
    default:
        break;
    }
}

void UIFilterCC::RebuildPreview()
{
    if (fModule == nullptr)
        return;
    // The conversion is passed as a callback so that it runs under the view lock; done outside, it
    // could change the curve's points while they are being drawn.
    RebuildFilterPreview(fPreview, [this] {
        ConvertFilterToMultiSegmentCurve(&fPreviewCurve, FilterCC::FilterType(fModule->filter_type),
                                         fModule->curve_type,
                                         fModule->curve.GetValue(MIDIParameter::kNoNote));
    });
}

void UIFilterCC::FollowShape()
{
    // The shape handler arrives here without the view lock, so it is taken around the change to
    // the row.
    UIViewLock lock(ElementWindow());
    if (fRows[2] != nullptr)
        fRows[2]->SetEnabled(FilterShapeUsesCurve(fModule->curve_type));
}

void UIFilterCC::SetFreqMapping(FreqMapping mapping)
{
    if (fModule == nullptr)
        return;
    ApplyFrequencyUnits(fModule, fModule->freq_mapping, mapping, fModule->frequency,
                        fModule->bandwidth, true, fRows[0], fRows[1]);
}

void UIFilterCC::ProcessorInternalsChanged()
{
    if (fPreview == nullptr)
        return;
    for (UIMIDIParameter* row : fRows)
        row->DefaultValueChangedExternally();
    fType->SetValue(fModule->filter_type);
    fShape->SetValue(fModule->curve_type);
    // Old and new mapping are the same and conversion is off: the stored values are already in the
    // module's units, and only the ranges have to follow.
    ApplyFrequencyUnits(fModule, fModule->freq_mapping, fModule->freq_mapping, fModule->frequency,
                        fModule->bandwidth, false, fRows[0], fRows[1]);
    fMode->SetValue(fModule->freq_mapping);
    RebuildPreview();
    FollowShape();
}
