// The settings screen's About page.

#include "editor/shell/QorinEditor.h"
#include "ui/containers/UIBackground.h"

UIElement* QorinEditor::CreateAboutPanel()
{
    auto* page = new UIBackground(0xf00000, 0);
    page->SetGroupKind(UI_GROUP_VERTICAL);
    return page;
}
