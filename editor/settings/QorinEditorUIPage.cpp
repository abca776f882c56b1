// The settings screen's User Interface page.

#include "editor/shell/QorinEditor.h"
#include "ui/containers/UIBackground.h"

UIElement* QorinEditor::CreateUISettingsPanel()
{
    auto* page = new UIBackground(0xf00000, 0);
    page->SetGroupKind(UI_GROUP_VERTICAL);
    return page;
}

void QorinEditor::UpdateUISettingsPanelV3()
{
}
