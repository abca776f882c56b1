// The gallery's page of the settings screen's Miscellaneous page, built by a
// real editor over a sound manager that plays nothing: once as a new user
// sees it, and once with the expert settings offered (the "Rendering"
// group).

#include "editor/shell/QorinEditor.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tools/Gallery/Gallery.h"

namespace
{

constexpr float kMiscPageWidth = 570;
constexpr float kMiscPageHeight = 620;

// One editor per look for the gallery's whole run: the rows of every tree
// built bind its preferences. Made on first use and left to the end of the
// process on purpose, so that no static destructor runs after the toolkit
// has gone.
QorinEditor* MiscPageEditor(bool expert)
{
    auto make = [](bool withExpert) {
        auto* settings = new PMessage;
        auto* unit = new Context(settings, withExpert ? "GalleryExpertUnit" : "GalleryMiscUnit");
        auto* sounds = new SoundManager;
        auto* editor = new QorinEditor(unit, sounds, nullptr, nullptr, nullptr, nullptr);
        editor->user_name = "Ada Lovelace";
        editor->allow_showing_expert_settings = withExpert ? 1 : 0;
        return editor;
    };
    static QorinEditor* plain = make(false);
    static QorinEditor* expertOne = make(true);
    return expert ? expertOne : plain;
}

UIElement* SizedPage(QorinEditor* editor)
{
    UIElement* page = editor->CreateMiscSettingsPanel();
    page->SetSizeLimits(kMiscPageWidth, kMiscPageWidth, kMiscPageHeight, kMiscPageHeight, 0, 0);
    return page;
}

UIElement* BuildMiscSettingsPage()
{
    UIElement* page = GalleryPageColumn("Settings: Miscellaneous");
    page->AddElement(
        GalleryRow({GalleryCaptioned("new user", SizedPage(MiscPageEditor(false))),
                    GalleryCaptioned("expert settings offered", SizedPage(MiscPageEditor(true)))}));
    return page;
}

const GalleryPageEntry sMiscSettings("settings-misc", "Settings: Miscellaneous",
                                     BuildMiscSettingsPage, 310);

} // namespace
