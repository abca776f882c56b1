/*
 * Builds a type chooser and a duty cycle row over the module's settings. A choice goes from the
 * chooser into pwm_type through a callback, and ProcessorInternalsChanged carries outside changes
 * the other way.
 */
#include "editor/panels/modulators/UIPWM.h"

#include "editor/panels/ParameterColumn.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIUniversalController.h"

namespace pwm_panel
{

constexpr UniOption kChooserOptions = kUniMenuField | kUniButtonsOneRow; // 6

} // namespace pwm_panel

UIPWM::UIPWM(PWM* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    if (Body() == nullptr || module == nullptr)
        return;
    UIBackground* column = MakeParameterColumn();
    fType = new UIUniversalController(kUniSingleChoice, pwm_panel::kChooserOptions);
    fType->AddState("Normal", PWM::kTypeNormal);
    fType->AddState("Strong", PWM::kTypeStrong);
    fType->AddState("Aggressive", PWM::kTypeAggressive);
    fType->SetHelpText("PWM settings:\n[b]Normal:[/b] normal/average PWM effect\n[b]Strong:[/b] "
                       "stronger high harmonics\n[b]Aggressive:[/b] strongest high harmonics");
    // The value is set before the callback is attached, so showing the initial type can't write to
    // the module.
    fType->SetValue(module->pwm_type);
    fType->fChangeFunction = [this](UIUniversalController* chooser, ui_action) {
        fModule->pwm_type = chooser->GetValue();
    };
    fDutyCycle = new UIMIDIParameter(module->duty_cycle, -1);
    column->AddElement(MakeParameterLabelGroup("PWM Type:", -1, fType));
    column->AddElement(fDutyCycle);
    FinishParameterColumn(this, column);
}

UIPWM::~UIPWM() = default;

void UIPWM::ProcessorInternalsChanged()
{
    // Without a body or a module the constructor returns before it makes the controls, and there
    // is nothing to refresh.
    if (fType == nullptr)
        return;
    fDutyCycle->DefaultValueChangedExternally();
    fType->SetValue(fModule->pwm_type);
}
