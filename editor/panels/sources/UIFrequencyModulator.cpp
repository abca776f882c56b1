#include "editor/panels/sources/UIFrequencyModulator.h"

#include "editor/panels/ParameterColumn.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "engine/modules/sources/FrequencyModulator.h"
#include "ui/containers/UIBackground.h"

namespace frequency_modulator_panel
{

// Flat buttons in one row, or a menu field when they do not fit.
constexpr UniOption kPresetOptions = kUniButtonsFlat | kUniButtonsOneRow | kUniMenuField; // 1030

} // namespace frequency_modulator_panel

UIFrequencyModulator::UIFrequencyModulator(FrequencyModulator* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    if (Body() == nullptr || module == nullptr)
        return;
    UIBackground* column = MakeParameterColumn();
    const float labelWidth = ParameterLabelWidth({"Ratio (Fc/Fm)"}, kParameterLabelPadding);
    fRatio = new UIMIDIParameter(module->ratio, labelWidth);
    column->AddElement(fRatio);

    // The presets sit under the row's slider, past a gap as wide as the
    // row's label.
    auto* line = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    const float gap = ParameterLabelWidth({"Ratio (Fc/Fm):"}, 0);
    line->AddElement(
        new UIElement(PRect(0, 0, gap, 1), nullptr, UI_FLAGS_NONE, gap, gap, 1, 1, 0, 0));
    fPresets = new UIUniversalControllerT<float>(kUniSingleChoice,
                                                 frequency_modulator_panel::kPresetOptions);
    for (const RatioPreset& preset : kRatioPresets)
        fPresets->AddState(preset.label, preset.ratio);
    fPresets->SetValue(module->ratio.Value());
    fPresets->SetHelpText("Select from ratio presets");
    fPresets->fChangeFunction = [this](UIUniversalControllerT<float>* chooser, ui_action) {
        ApplyRatioPreset(chooser->GetValue());
    };
    line->AddElement(fPresets);
    column->AddElement(line);

    fIndex = new UIMIDIParameter(module->index, labelWidth);
    column->AddElement(fIndex);
    FinishParameterColumn(this, column);
}

UIFrequencyModulator::~UIFrequencyModulator() = default;

void UIFrequencyModulator::ApplyRatioPreset(float ratio)
{
    if (fModule == nullptr)
        return;
    fModule->ratio.SetDefaultValueAndCheckRange(ratio);
    // The chooser reports on the input thread without the view lock.
    UIViewLock lock(ElementWindow());
    ProcessorInternalsChanged();
}

void UIFrequencyModulator::ProcessorInternalsChanged()
{
    // The base's would leave the rows showing the old ratio after a preset
    // or loaded settings.
    if (fRatio == nullptr)
        return;
    fRatio->DefaultValueChangedExternally();
    fIndex->DefaultValueChangedExternally();
}
