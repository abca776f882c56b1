/*
 * Edits an amount and a piano flag that overrides it. The flag lives in the module, and the row is
 * enabled exactly when the flag is zero. The constructor, the box's callback and the refresh each
 * apply that rule, so a change to it belongs in all three.
 */
#include "editor/panels/shapers/UIInharmonicity.h"

#include "editor/panels/ParameterColumn.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "engine/modules/shapers/Inharmonicity.h"
#include "ui/containers/UIBackground.h"
#include "ui/widgets/UICheckBox.h"

UIInharmonicity::UIInharmonicity(Inharmonicity* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    if (Body() == nullptr || module == nullptr)
        return;
    UIBackground* column = MakeParameterColumn();
    module->inharmonicity_amount.SetHelpText(
        "Set inharmonicity between smallest (0.0) and biggest (4.0) value.\n");
    fInharmonicity = new UIMIDIParameter(module->inharmonicity_amount, -1);
    column->AddElement(fInharmonicity);

    fPiano = new UICheckBox("Set automatically for piano",
                            [this](UIButton* box) { PianoChanged(box->State() > 0); });
    fPiano->SetHelpText("When enabled, the inharmonicity is calculated automatically\nfor the "
                        "piano based on the active MIDI note.\nThe above 'Inharmonicity' setting "
                        "is ignored.");
    // Any nonzero flag counts as on: with piano at 1 the box gets state 1 and the row is disabled.
    fPiano->SetState(module->piano != 0 ? 1 : 0);
    fInharmonicity->SetEnabled(module->piano == 0);
    column->AddElement(fPiano);
    FinishParameterColumn(this, column);
}

UIInharmonicity::~UIInharmonicity() = default;

// Runs from the box's callback; the row exists by then because the constructor makes it before the
// box.
void UIInharmonicity::PianoChanged(bool piano)
{
    if (fModule == nullptr)
        return;
    fModule->piano = piano ? 1 : 0;
    fInharmonicity->SetEnabled(!piano);
}

void UIInharmonicity::ProcessorInternalsChanged()
{
    if (fModule == nullptr || fInharmonicity == nullptr)
        return;
    fInharmonicity->DefaultValueChangedExternally();
    fPiano->SetState(fModule->piano != 0 ? 1 : 0);
    fInharmonicity->SetEnabled(fModule->piano == 0);
}
