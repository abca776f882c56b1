/*
 * Builds a column of three controls bound to the module's multiplier, mix and detune, and re-reads
 * all three when the module's settings change from outside.
 */
#include "editor/panels/copies/UIDuplicatePartials.h"

#include "editor/panels/ParameterColumn.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "engine/modules/copies/DuplicatePartials.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UILabelGroup.h"

UIDuplicatePartials::UIDuplicatePartials(DuplicatePartials* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    // Returning here leaves every control pointer null, the state ProcessorInternalsChanged tests
    // for.
    if (Body() == nullptr || module == nullptr)
        return;
    UIBackground* column = MakeParameterColumn(kParameterColumnMargin, kParameterColumnMargin,
                                               kParameterColumnMargin, 0);
    // Measured once and handed to all three rows, so that their controls start at the same x.
    const float labelWidth = ParameterLabelWidth({"Freq. Multiplier:"}, 0);
    fMultiplier = new UIUniversalControllerT<float>(module->multiplier);
    column->AddElement(MakeParameterLabelGroup("Freq. Multiplier:", labelWidth, fMultiplier));
    fMix = new UIMIDIParameter(module->mix, labelWidth);
    column->AddElement(fMix);
    fDetune = new UIMIDIParameter(module->detune, labelWidth);
    column->AddElement(fDetune);
    FinishParameterColumn(this, column);
}

UIDuplicatePartials::~UIDuplicatePartials() = default;

void UIDuplicatePartials::ProcessorInternalsChanged()
{
    // Stands for all three controls: the constructor creates them together or not at all.
    if (fMix == nullptr)
        return;
    fMix->DefaultValueChangedExternally();
    // Loaded settings carry a detune too: a row left alone would show the
    // old one.
    fDetune->DefaultValueChangedExternally();
    fMultiplier->UpdateCurrentUIElement();
}
