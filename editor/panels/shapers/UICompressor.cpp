/*
 * Shows a compressor module's single parameter as one row and refreshes that row when the module's
 * settings change.
 */
#include "editor/panels/shapers/UICompressor.h"

#include "editor/panels/ParameterColumn.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "engine/modules/shapers/Compressor.h"
#include "ui/containers/UIBackground.h"

UICompressor::UICompressor(Compressor* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    // The panel then stays empty with fRow null, the case ProcessorInternalsChanged tests before
    // it touches the row.
    if (Body() == nullptr || module == nullptr)
        return;
    UIBackground* column = MakeParameterColumn();
    fRow = new UIMIDIParameter(module->compression, -1);
    column->AddElement(fRow);
    FinishParameterColumn(this, column);
}

UICompressor::~UICompressor() = default;

void UICompressor::ProcessorInternalsChanged()
{
    if (fRow != nullptr)
        fRow->DefaultValueChangedExternally();
}
