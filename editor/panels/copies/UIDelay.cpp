/*
 * Builds a panel with one duration entry and keeps it in step with the delay module: an edit goes
 * from the entry to the module under the sound's mutex, and settings replaced from outside come
 * back through ProcessorInternalsChanged.
 */
#include "editor/panels/copies/UIDelay.h"

#include "editor/controls/UIDurationEntry.h"
#include "editor/panels/ParameterColumn.h"
#include "engine/modules/copies/Delay.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UILabelGroup.h"

UIDelay::UIDelay(Delay* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
    // On this return fEntry stays null, which is what ProcessorInternalsChanged tests before it
    // reads fModule.
    if (Body() == nullptr || module == nullptr)
        return;
    UIBackground* column = MakeParameterColumn();
    const TData<float>& delay = module->delay;
    fEntry = new UIDurationEntry(module->DelayValue(), kDurationInMilliseconds, delay.Minimum(),
                                 delay.Maximum(), delay.Step(), 0.0f, kMostQuarterNotes,
                                 kQuarterNoteStep, "Delay in milliseconds or quarter notes");
    // Captures the module and not the panel; the module outlives both panel and entry.
    fEntry->fChangeFunction = [module](float duration) {
        // The rings behind the delay are sized for the setting: the sound
        // weighs and sizes them under its mutex.
        EditUnderSoundMutex(module, [module, duration] { module->SetDelay(duration); });
    };
    column->AddElement(MakeParameterLabelGroup("Delay:", UILabelGroup::kAutomaticDivider, fEntry));
    FinishParameterColumn(this, column);
}

UIDelay::~UIDelay() = default;

void UIDelay::ProcessorInternalsChanged()
{
    if (fEntry != nullptr)
        fEntry->SetDuration(fModule->DelayValue());
}
