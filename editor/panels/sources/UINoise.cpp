/*
 * Builds the controls of a noise generator and keeps them in step with its module. Most controls
 * are made from a module parameter, while the mode chooser is filled by hand and reports to
 * SetFreqMapping. That method and the partial count's handler change the module under the sound's
 * mutex. Refreshing goes the other way: ProcessorInternalsChanged re-ranges the parameters for the
 * stored mapping, then has the controls show the module's values.
 */
#include "editor/panels/sources/UINoise.h"

#include "editor/panels/ParameterColumn.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "engine/modules/sources/Noise.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIUniversalController.h"

namespace noise_module_panel
{

constexpr UniOption kChooserOptions = kUniMenuField | kUniButtonsOneRow; // 6
constexpr float kNamePadding = 10;

} // namespace noise_module_panel

UINoise::UINoise(Noise* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    if (Body() == nullptr || module == nullptr)
        return;
    UIBackground* column = MakeParameterColumn();
    // Measured once from one label and shared by the three rows and the Mode, Partials and
    // Spectrum groups, so that their controls line up.
    const float labelWidth =
        ParameterLabelWidth({"Center Frequency"}, noise_module_panel::kNamePadding);

    // Not tied to a parameter, so its states are added here and its value has to be pushed in,
    // both now and in ProcessorInternalsChanged.
    fMode = new UIUniversalController(kUniSingleChoice, noise_module_panel::kChooserOptions);
    fMode->AddState("Frequency", Noise::kMappingHertz);
    fMode->AddState("Harmonics", Noise::kMappingHarmonics);
    fMode->SetValue(module->frequency_mapping);
    fMode->SetHelpText(
        "Select if the noise generator should work on harmonics or absolute frequencies.");
    fMode->fChangeFunction = [this](UIUniversalController* chooser, ui_action) {
        SetFreqMapping(FreqMapping(chooser->GetValue()));
    };
    column->AddElement(MakeParameterLabelGroup("Mode:", labelWidth, fMode));

    fCenter = new UIMIDIParameter(module->center_frequency, labelWidth);
    fBandwidth = new UIMIDIParameter(module->bandwidth, labelWidth);
    fAmplitude = new UIMIDIParameter(module->amplitude, labelWidth);
    column->AddElement(fCenter);
    column->AddElement(fBandwidth);
    column->AddElement(fAmplitude);

    auto* partials = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    fPartialCount = new UIValueSelector<int>(module->partial_count, 0u);
    // Captures the module rather than the panel, as nothing else of the panel is needed.
    fPartialCount->fChangedFunction = [module](UIValueSelector<int>* box) {
        // The sets are sized for the count off the audio thread, where it
        // cannot render them.
        const int count = box->fValue;
        EditUnderSoundMutex(module, [module, count] { module->SetPartialCount(count); });
    };
    partials->AddElement(MakeParameterLabelGroup("Partials:", labelWidth, fPartialCount));
    fRandomize = new UIUniversalController(module->randomize, kUniCheckBoxWithLabel);
    fRandomize->SetLabel("Randomize Frequencies");
    fRandomize->SetDivider(UILabelGroup::kAutomaticDivider);
    fRandomize->AddLayoutRule_NoResize();
    partials->AddElement(fRandomize);
    column->AddElement(partials);

    fSpectrum = new UIUniversalController(module->noise_type, noise_module_panel::kChooserOptions);
    column->AddElement(MakeParameterLabelGroup("Spectrum:", labelWidth, fSpectrum));

    fPitchBend =
        new UIUniversalController(module->pitch_bend_disabled, noise_module_panel::kChooserOptions);
    fPitchBend->SetLabel("Disable Pitch Bending:");
    column->AddElement(fPitchBend);
    FinishParameterColumn(this, column);
}

UINoise::~UINoise() = default;

void UINoise::SetFreqMapping(FreqMapping mapping)
{
    if (fModule == nullptr)
        return;
    Noise* module = fModule;
    // Only these two mappings have standard values here; another one is stored and leaves ranges,
    // values and rows alone.
    const bool ranged = mapping == Noise::kMappingHertz || mapping == Noise::kMappingHarmonics;
    // The chooser reports on the input thread without the view lock. The
    // rows draw the parameters' ranges and formats under that lock, and
    // the audio thread reads the ranges under the sound's mutex: the
    // re-ranging holds both (in that order).
    UIViewLock lock(ElementWindow());
    EditUnderSoundMutex(module, [module, mapping, ranged] {
        module->frequency_mapping = std::int32_t(mapping);
        if (!ranged)
            return;
        // Ranges go first, so that the standard values are set against the new mapping's ranges.
        // Switching to Hertz gives centre 100 and bandwidth 50, switching to harmonics gives 6 and
        // 6; what the user had set before is replaced.
        module->UpdateMIDIParameterRangesForFreqMapping();
        const bool hertz = mapping == Noise::kMappingHertz;
        module->center_frequency.SetValue(hertz ? kStandardHertzCenter : kStandardHarmonicsCenter);
        module->bandwidth.SetValue(hertz ? kStandardHertzBandwidth : kStandardHarmonicsBandwidth);
    });
    // The return inside the lambda leaves only the lambda, hence the second test of ranged. The
    // sound's mutex is no longer needed here, but the view lock is still held while the rows
    // change.
    if (ranged && fCenter != nullptr) {
        fCenter->DefaultValueChangedExternally();
        fBandwidth->DefaultValueChangedExternally();
    }
}

void UINoise::ProcessorInternalsChanged()
{
    // fCenter stands for all the controls, which the constructor creates together or not at all.
    if (fModule == nullptr || fCenter == nullptr)
        return;
    Noise* module = fModule;
    // Unlike SetFreqMapping, this sets no standard values, so loaded settings keep their centre
    // and bandwidth. It precedes the row refreshes so that they show the new ranges.
    EditUnderSoundMutex(module, [module] { module->UpdateMIDIParameterRangesForFreqMapping(); });
    fCenter->DefaultValueChangedExternally();
    fBandwidth->DefaultValueChangedExternally();
    fAmplitude->DefaultValueChangedExternally();
    fPartialCount->SetValue(module->partial_count.Value());
    fSpectrum->UpdateCurrentUIElement();
    fPitchBend->UpdateCurrentUIElement();
    fRandomize->UpdateCurrentUIElement();
    fMode->SetValue(module->frequency_mapping);
}
