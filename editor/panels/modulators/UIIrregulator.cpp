/*
 * Builds a column of eight parameter rows and a shape chooser straight from the module's own
 * members, and refreshes them all when the module is changed from outside.
 */
#include "editor/panels/modulators/UIIrregulator.h"

#include "editor/panels/ParameterColumn.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "engine/modules/modulators/Irregulator.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UILabelGroup.h"

UIIrregulator::UIIrregulator(Irregulator* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    if (Body() == nullptr || module == nullptr)
        return;
    UIBackground* column = MakeParameterColumn();
    // One width, measured from a single label, serves the rows and the chooser's label, so the
    // controls line up.
    const float labelWidth =
        ParameterLabelWidth({"Shimmer Rate Deviation"}, kParameterLabelPadding);
    // The order here is the index order that Row() promises, so a new or moved entry changes what
    // callers get.
    MIDIParameter* parameters[kRowCount] = {
        &module->jitter,  &module->jitter_deviation,  &module->jitter_rate,
        &module->jitter_rate_deviation, &module->shimmer, &module->shimmer_deviation,
        &module->shimmer_rate, &module->shimmer_rate_deviation};
    for (int i = 0; i < kRowCount; i++) {
        fRows[i] = new UIMIDIParameter(*parameters[i], labelWidth);
        column->AddElement(fRows[i]);
    }
    column->AddElement(new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0));
    fShape = new UIUniversalControllerT<int>(module->lfo_shape);
    column->AddElement(MakeParameterLabelGroup("LFO Shape:", labelWidth, fShape));
    FinishParameterColumn(this, column);
}

UIIrregulator::~UIIrregulator() = default;

UIMIDIParameter* UIIrregulator::Row(int index) const
{
    return index >= 0 && index < kRowCount ? fRows[index] : nullptr;
}

void UIIrregulator::ProcessorInternalsChanged()
{
    // The constructor sets fShape after the rows, so a non-null chooser means that all the rows
    // exist as well.
    if (fShape == nullptr)
        return;
    for (UIMIDIParameter* row : fRows)
        row->DefaultValueChangedExternally();
    fShape->UpdateCurrentUIElement();
}
