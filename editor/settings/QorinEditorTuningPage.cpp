// The settings screen's Tuning page.

#include "editor/shell/QorinEditor.h"
#include "ui/containers/UIBackground.h"

UIElement* QorinEditor::CreateTuningSettingsPanel()
{
    auto* page = new UIBackground(0xf00000, 0);
    page->SetGroupKind(UI_GROUP_VERTICAL);
    return page;
}

void QorinEditor::ShowOctaveTuningUI(bool /*octave*/)
{
}

void QorinEditor::UpdateNoteTuningList()
{
}
