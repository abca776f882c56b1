#pragma once

#include "editor/panels/UIPartialProcessor.h"
#include "engine/modules/shapers/PWM.h"

class UIMIDIParameter;
class UIUniversalController;

// The "PWM" module's panel: the PWM-type chooser ("Normal", "Strong",
// "Aggressive") and the row "PWM Duty Cycle". Threads and ownership as its
// base.
class UIPWM : public UIPartialProcessor
{
public:
    UIPWM(PWM* module, UIWorkspace* workspace);
    ~UIPWM() override;

    void ProcessorInternalsChanged() override;

    PWM* Module() const { return fModule; }
    UIMIDIParameter* DutyCycleRow() const { return fDutyCycle; }
    UIUniversalController* TypeChooser() const { return fType; }

private:
    PWM* fModule = nullptr;                // not owned
    UIMIDIParameter* fDutyCycle = nullptr; // in the column, as the chooser
    UIUniversalController* fType = nullptr;
};
