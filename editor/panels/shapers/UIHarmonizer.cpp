/*
 * Builds a column with an amount row and a snap chooser, both made from the module's own
 * parameters, and has both refreshed when the settings change elsewhere.
 */
#include "editor/panels/shapers/UIHarmonizer.h"

#include "editor/panels/ParameterColumn.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "engine/modules/shapers/Harmonizer.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UILabelGroup.h"

UIHarmonizer::UIHarmonizer(Harmonizer* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    if (Body() == nullptr || module == nullptr)
        return;
    UIBackground* column = MakeParameterColumn();
    fAmount = new UIMIDIParameter(module->harmonization, -1);
    column->AddElement(fAmount);
    fSnap = new UIUniversalControllerT<int>(module->snap);
    column->AddElement(
        MakeParameterLabelGroup("Snap To:", UILabelGroup::kAutomaticDivider, fSnap));
    FinishParameterColumn(this, column);
}

UIHarmonizer::~UIHarmonizer() = default;

void UIHarmonizer::ProcessorInternalsChanged()
{
    // One test covers both controls: the constructor makes fAmount and fSnap together, or returns
    // early and leaves both null.
    if (fAmount == nullptr)
        return;
    fAmount->DefaultValueChangedExternally();
    fSnap->UpdateCurrentUIElement();
}
