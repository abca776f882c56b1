/*
 * Builds a column of level rows bound directly to the module's parameters, with a mode chooser
 * below, and refreshes both when the module is changed from outside. The constructor leaves the
 * widget pointers null when there is no body or module, and the refresh relies on that to
 * recognise a panel that was not built.
 */
#include "editor/panels/filters/UIEvenOddHarmonicsCC.h"

#include "editor/panels/ParameterColumn.h"
#include "editor/panels/filters/FilterControllerParts.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIUniversalController.h"

UIEvenOddHarmonicsCC::UIEvenOddHarmonicsCC(EvenOddHarmonicsCC* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    if (Body() == nullptr || module == nullptr)
        return;
    UIBackground* column = MakeParameterColumn();
    // The first level's name alone sets the width that the rows and the mode line share.
    const float labelWidth =
        ParameterLabelWidth({module->levels[0].Name().String()}, kParameterLabelPadding);
    for (int i = 0; i < kRowCount; i++) {
        fRows[i] = new UIMIDIParameter(module->levels[i], labelWidth);
        column->AddElement(fRows[i]);
    }
    fMode = MakeHarmonicLevelModeChooser(module->mode);
    auto* modeLine = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    modeLine->AddElement(MakeParameterLabelGroup("Mode:", labelWidth, fMode));
    column->AddElement(modeLine);
    FinishParameterColumn(this, column);
}

UIEvenOddHarmonicsCC::~UIEvenOddHarmonicsCC() = default;

UIMIDIParameter* UIEvenOddHarmonicsCC::Row(int index) const
{
    return index >= 0 && index < kRowCount ? fRows[index] : nullptr;
}

void UIEvenOddHarmonicsCC::ProcessorInternalsChanged()
{
    if (fMode == nullptr)
        return;
    for (UIMIDIParameter* row : fRows)
        row->DefaultValueChangedExternally();
    // Folds every nonzero mode to 1, so a stored 3 shows the same choice as a stored 1.
    fMode->SetValue(fModule->mode != 0 ? 1 : 0);
}
