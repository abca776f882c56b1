/*
 * Builds a two-row parameter panel for a random-decay module and refreshes both rows together when
 * the module's values change from outside.
 */
#include "editor/panels/envelopes/UIRandomDecay.h"

#include "editor/panels/ParameterColumn.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "engine/modules/envelopes/RandomDecay.h"
#include "ui/containers/UIBackground.h"

UIRandomDecay::UIRandomDecay(RandomDecay* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    if (Body() == nullptr || module == nullptr)
        return;
    UIBackground* column = MakeParameterColumn();
    const float labelWidth =
        ParameterLabelWidth({module->max_difference.Name().String()}, kParameterLabelPadding);
    fAverage = new UIMIDIParameter(module->average_decay_rate, labelWidth);
    fDifference = new UIMIDIParameter(module->max_difference, labelWidth);
    column->AddElement(fAverage);
    column->AddElement(fDifference);
    FinishParameterColumn(this, column);
}

UIRandomDecay::~UIRandomDecay() = default;

void UIRandomDecay::ProcessorInternalsChanged()
{
    // The constructor leaves both row pointers null when there is no body or no module, and
    // otherwise sets both, so testing one covers the other.
    if (fAverage == nullptr)
        return;
    fAverage->DefaultValueChangedExternally();
    fDifference->DefaultValueChangedExternally();
}
