/*
 * Shows a gain parameter as one row and refreshes it on request; the label column is measured from
 * the row's own name.
 */
#include "editor/panels/shapers/UIVolume.h"

#include "editor/panels/ParameterColumn.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "engine/modules/shapers/Volume.h"
#include "ui/containers/UIBackground.h"

UIVolume::UIVolume(Volume* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    if (Body() == nullptr || module == nullptr)
        return;
    UIBackground* column = MakeParameterColumn();
    fRow = new UIMIDIParameter(module->gain, ParameterLabelWidth({"Gain"}, kParameterLabelPadding));
    column->AddElement(fRow);
    FinishParameterColumn(this, column);
}

UIVolume::~UIVolume() = default;

void UIVolume::ProcessorInternalsChanged()
{
    // Null when the constructor returned early for want of a body or a module.
    if (fRow != nullptr)
        fRow->DefaultValueChangedExternally();
}
