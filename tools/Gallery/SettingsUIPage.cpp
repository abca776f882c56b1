// The gallery's page of the settings screen's User Interface page: the page
// as an editor builds it, over the colour table of the theme shown, at a
// typical settings-screen width, with some of its sections folded so that
// the others fit (the colour rows are the colour controls' own page).

#include "editor/shell/QorinEditor.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tools/Gallery/Gallery.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIStringItem.h"

#include <cstring>
#include <initializer_list>

namespace
{

constexpr float kUIPageWidth = 1100;
constexpr float kShapesHeight = 395;
constexpr float kLowerHeight = 290;

// One editor for the gallery's run, without a window: the page's actions
// call back into it while a tree lives. Made on first use and left to the
// end of the process on purpose, so that no static destructor runs after
// the toolkit has gone.
QorinEditor* SettingsEditor()
{
    static QorinEditor* editor = [] {
        auto* settings = new PMessage;
        auto* unit = new Context(settings, "GallerySettingsUnit");
        auto* sounds = new SoundManager;
        return new QorinEditor(unit, sounds, nullptr, nullptr, nullptr, nullptr);
    }();
    return editor;
}

// The page with the sections of these titles folded.
UIElement* SettingsPanel(float height, std::initializer_list<const char*> folded)
{
    QorinEditor* editor = SettingsEditor();
    UIElement* panel = editor->CreateUISettingsPanel();
    panel->SetSizeLimits(kUIPageWidth, kUIPageWidth, height, height, 0, 0);
    UIList* list = editor->fUISettingsList;
    for (int i = 0; list != nullptr && list->ItemAt(i) != nullptr; i++) {
        auto* header = dynamic_cast<UIStringItem*>(list->ItemAt(i));
        for (const char* title : folded) {
            if (header != nullptr && std::strcmp(header->Text(), title) == 0)
                list->ExpandItem(header, false);
        }
    }
    return panel;
}

UIElement* BuildSettingsUIPage()
{
    UIElement* page = GalleryPageColumn("Settings: User Interface");
    page->AddElement(
        GallerySection("Shapes (colours folded)", SettingsPanel(kShapesHeight, {"Colors"})));
    page->AddElement(
        GallerySection("Font and rendering (colours and shapes folded)",
                       SettingsPanel(kLowerHeight, {"Colors", "Shapes And Other Properties"})));
    return page;
}

const GalleryPageEntry sSettingsUI("settings-ui", "Settings: User Interface", BuildSettingsUIPage,
                                   310);

} // namespace
