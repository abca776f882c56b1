/*
 * Builds one column for both LFO controller modules: rate and depth rows, a waveform button and a
 * trigger chooser. The trigger is written to the module by a callback, while the waveform is
 * written by the links of a modal layer that OpenShapeChooser opens. ProcessorInternalsChanged
 * goes the other way and brings the controls up to date with the module.
 */
#include "editor/panels/modulators/UITremoloVibratoCC.h"

#include "editor/panels/ParameterColumn.h"
#include "editor/panels/modulators/LFOShapeEditor.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/window/UIWindowBase.h"

namespace lfo_controller_panel
{

constexpr UniOption kChooserOptions = kUniMenuField | kUniButtonsOneRow; // 6
constexpr const char* kShapeHelp = "Select LFO waveform";
constexpr const char* kChooserTitle = "LFO Waveform";

} // namespace lfo_controller_panel

UITremoloVibratoCC::UITremoloVibratoCC(TremoloVibratoCC* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    if (Body() == nullptr || module == nullptr)
        return;
    using namespace lfo_controller_panel;
    UIBackground* column = MakeParameterColumn();

    fTrigger = new UIUniversalController(kUniSingleChoice, kChooserOptions);
    fTrigger->AddState("Free Running", TremoloVibratoCC::kTriggerFreeRunning);
    fTrigger->AddState("Note On", TremoloVibratoCC::kTriggerNoteOn);
    fTrigger->AddState("Note Off", TremoloVibratoCC::kTriggerNoteOff);
    // The value is set before the callback is attached, so filling the chooser doesn't write to
    // the module.
    fTrigger->SetValue(module->trigger);
    fTrigger->fChangeFunction = [this](UIUniversalController* chooser, ui_action) {
        fModule->trigger = chooser->GetValue();
    };

    // The width comes from the module's own depth name, since the tremolo and vibrato modules
    // share this code.
    const float labelWidth =
        ParameterLabelWidth({module->depth.Name().String()}, kParameterLabelPadding);
    fRate = new UIMIDIParameter(module->rate, labelWidth);
    fDepth = new UIMIDIParameter(module->depth, labelWidth);

    fShapeButton = new UIButton(LFO::GetMenuLabel(module->lfo_shape).String(), 0u);
    fShapeButton->SetBehaviour(UIButton::kReportAtRelease);
    fShapeButton->SetHelpText(kShapeHelp);
    fShapeButton->SetChangeFunction([this](UIButton*) { OpenShapeChooser(); });

    column->AddElement(fRate);
    column->AddElement(fDepth);
    column->AddElement(MakeParameterLabelGroup("LFO Waveform:", labelWidth, fShapeButton));
    column->AddElement(MakeParameterLabelGroup("Trigger:", -1, fTrigger));
    FinishParameterColumn(this, column);
}

UITremoloVibratoCC::~UITremoloVibratoCC() = default;

void UITremoloVibratoCC::OpenShapeChooser()
{
    // The window is checked before the chooser is made, because the returned group belongs to the
    // caller until a layer takes it and would otherwise be left without an owner.
    UIWindowBase* window = fShapeButton != nullptr ? fShapeButton->Window() : nullptr;
    if (window == nullptr)
        return;
    // Passing true makes a picked shape appear as the button's label, not as an icon. LayerLife()
    // stops the links from writing once this panel is gone.
    UIElement* chooser = CreateLFOShapeEditor(fShapeButton, &fModule->lfo_shape, true, LayerLife());
    window->OpenStandardModalLayer(fShapeButton->Frame(), UISide(0), chooser, true, -1, -1, nullptr,
                                   nullptr, lfo_controller_panel::kChooserTitle);
}

void UITremoloVibratoCC::ProcessorInternalsChanged()
{
    // A null trigger means the constructor returned early, in which case the rows and the button
    // are null as well.
    if (fTrigger == nullptr)
        return;
    fRate->DefaultValueChangedExternally();
    fDepth->DefaultValueChangedExternally();
    fTrigger->SetValue(fModule->trigger);
    // The button follows a shape set from outside too.
    ShowLFOShapeOnButton(fShapeButton, fModule->lfo_shape, true);
}
