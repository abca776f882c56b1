/*
 * Shows a modulator row beside a chooser that sets whether the modulator counts in hertz or
 * harmonics. A choice goes through SetFreqMapping, which changes the module under its locks and
 * then refreshes the row. Changes from outside come in through ProcessorInternalsChanged, which
 * reloads both controls from the module.
 */
#include "editor/panels/copies/UIRingModulator.h"

#include "editor/panels/ParameterColumn.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "engine/modules/copies/RingModulator.h"
#include "ui/containers/UIBackground.h"
#include "ui/widgets/UIUniversalController.h"

namespace ring_modulator_panel
{

constexpr UniOption kMappingOptions = kUniButtonsFlat | kUniButtonsOneRow; // 1028

} // namespace ring_modulator_panel

UIRingModulator::UIRingModulator(RingModulator* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    if (Body() == nullptr || module == nullptr)
        return;
    // Done before the row is built, so that the row starts with the range of the stored mapping.
    EditUnderSoundMutex(module, [module] { module->UpdateMIDIParameterRangesForFreqMapping(); });
    UIBackground* column = MakeParameterColumn();
    auto* line = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    fModulator = new UIMIDIParameter(module->modulator, -1);
    line->AddElement(fModulator);
    fMapping = new UIUniversalController(kUniSingleChoice, ring_modulator_panel::kMappingOptions);
    fMapping->AddState("Hertz", RingModulator::kMappingHertz);
    fMapping->AddState("Harmonics", RingModulator::kMappingHarmonics);
    // Set before the change function is attached: SetFreqMapping would replace the stored
    // modulator value with a standard one.
    fMapping->SetValue(module->freq_mapping);
    fMapping->fChangeFunction = [this](UIUniversalController* chooser, ui_action) {
        SetFreqMapping(chooser->GetValue());
    };
    line->AddElement(fMapping);
    column->AddElement(line);
    FinishParameterColumn(this, column);
}

UIRingModulator::~UIRingModulator() = default;

void UIRingModulator::SetFreqMapping(int mapping)
{
    // Any value but the two known mappings leaves the module untouched.
    if (fModule == nullptr ||
        (mapping != RingModulator::kMappingHertz && mapping != RingModulator::kMappingHarmonics))
        return;
    RingModulator* module = fModule;
    // The chooser reports on the input thread without the view lock. The
    // row draws the parameter's range and format under that lock, and the
    // audio thread reads the range under the sound's mutex: the re-ranging
    // holds both (in that order).
    UIViewLock lock(ElementWindow());
    // All three steps share one hold of the mutex, so the audio thread cannot meet the new mapping
    // with the old range or value. The value comes last because it is in the new unit.
    EditUnderSoundMutex(module, [module, mapping] {
        module->freq_mapping = mapping;
        module->UpdateMIDIParameterRangesForFreqMapping();
        module->modulator.SetValue(mapping == RingModulator::kMappingHertz ? kStandardHertz
                                                                           : kStandardHarmonics);
    });
    if (fModulator != nullptr)
        fModulator->DefaultValueChangedExternally();
}

void UIRingModulator::ProcessorInternalsChanged()
{
    // Null when the constructor returned early; fMapping and perhaps fModule are then null too.
    if (fModulator == nullptr)
        return;
    fModulator->DefaultValueChangedExternally();
    fMapping->SetValue(fModule->freq_mapping);
}
