/*
 * Shows the module's levels as rows in one column, each bound to its level by index, and refreshes
 * them after outside changes.
 */
#include "editor/panels/filters/UIOctaveFilterCC.h"

#include "editor/panels/ParameterColumn.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "ui/containers/UIBackground.h"

UIOctaveFilterCC::UIOctaveFilterCC(OctaveFilterCC* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    if (Body() == nullptr || module == nullptr)
        return;
    UIBackground* column = MakeParameterColumn();
    const float labelWidth = ParameterLabelWidth({"Level 9/8x, 11/8x...:"}, kParameterLabelPadding);
    for (int i = 0; i < kRowCount; i++) {
        fRows[i] = new UIMIDIParameter(module->levels[i], labelWidth);
        column->AddElement(fRows[i]);
    }
    FinishParameterColumn(this, column);
}

UIOctaveFilterCC::~UIOctaveFilterCC() = default;

// Returns null for an index out of range and also on an unbuilt panel.
UIMIDIParameter* UIOctaveFilterCC::Row(int index) const
{
    return index >= 0 && index < kRowCount ? fRows[index] : nullptr;
}

void UIOctaveFilterCC::ProcessorInternalsChanged()
{
    // The rows are created together, so a null first row means that none exists.
    if (fRows[0] == nullptr)
        return;
    for (UIMIDIParameter* row : fRows)
        row->DefaultValueChangedExternally();
}
