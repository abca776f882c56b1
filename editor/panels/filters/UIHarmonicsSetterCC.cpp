#include "editor/panels/filters/UIHarmonicsSetterCC.h"

#include "editor/panels/ParameterColumn.h"
#include "editor/panels/filters/FilterControllerParts.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIUniversalController.h"

namespace harmonics_setter_panel
{

// Rows per column: 1x..4x, 5x..8x, 12x..32x; the last level goes below.
constexpr int kColumnStarts[] = {0, 4, 8, 12};

} // namespace harmonics_setter_panel

UIHarmonicsSetterCC::UIHarmonicsSetterCC(HarmonicsSetterCC* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    if (Body() == nullptr || module == nullptr)
        return;
    UIBackground* column = MakeParameterColumn();
    const float labelWidth = ParameterLabelWidth({"Level 32x:"}, kParameterLabelPadding);
    // The three groups of levels lie below one another: side by side their
    // rows need about 550 pixels, and a panel at the workspace's module
    // width (320) would cut off the second and third group, out of reach.
    auto* columns = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    for (int c = 0; c < 3; c++) {
        auto* group = new UIElement(UI_GROUP_VERTICAL, nullptr, 1, 0);
        for (int i = harmonics_setter_panel::kColumnStarts[c];
             i < harmonics_setter_panel::kColumnStarts[c + 1]; i++) {
            fRows[i] = new UIMIDIParameter(module->levels[i], labelWidth);
            group->AddElement(fRows[i]);
        }
        columns->AddElement(group);
    }
    column->AddElement(columns);
    fRows[kRowCount - 1] = new UIMIDIParameter(module->levels[kRowCount - 1], -1);
    column->AddElement(fRows[kRowCount - 1]);

    fMode = MakeHarmonicLevelModeChooser(module->mode);
    auto* modeLine = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    modeLine->AddElement(MakeParameterLabelGroup("Mode:", labelWidth, fMode));
    column->AddElement(modeLine);
    FinishParameterColumn(this, column);
}

UIHarmonicsSetterCC::~UIHarmonicsSetterCC() = default;

UIMIDIParameter* UIHarmonicsSetterCC::Row(int index) const
{
    return index >= 0 && index < kRowCount ? fRows[index] : nullptr;
}

void UIHarmonicsSetterCC::ProcessorInternalsChanged()
{
    if (fMode == nullptr)
        return;
    for (UIMIDIParameter* row : fRows)
        row->DefaultValueChangedExternally();
    fMode->SetValue(fModule->mode != 0 ? 1 : 0);
}
