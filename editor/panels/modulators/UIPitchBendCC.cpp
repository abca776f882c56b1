/*
 * Lays out two parameter rows over the module's bend range and bend, and refreshes both after
 * outside changes.
 */
#include "editor/panels/modulators/UIPitchBendCC.h"

#include "editor/panels/ParameterColumn.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "ui/containers/UIBackground.h"

UIPitchBendCC::UIPitchBendCC(PitchBendCC* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    if (Body() == nullptr || module == nullptr)
        return;
    UIBackground* column = MakeParameterColumn();
    // The longer label gives the width for both rows.
    const float labelWidth = ParameterLabelWidth({"Pitch Bend Range"}, kParameterLabelPadding);
    fRange = new UIMIDIParameter(module->pitch_bend_range, labelWidth);
    fBend = new UIMIDIParameter(module->pitch_bend, labelWidth);
    column->AddElement(fRange);
    column->AddElement(fBend);
    FinishParameterColumn(this, column);
}

UIPitchBendCC::~UIPitchBendCC() = default;

void UIPitchBendCC::ProcessorInternalsChanged()
{
    // Both rows are made together, so this one test covers fBend too; it is null when the
    // constructor returned early.
    if (fRange == nullptr)
        return;
    fRange->DefaultValueChangedExternally();
    fBend->DefaultValueChangedExternally();
}
