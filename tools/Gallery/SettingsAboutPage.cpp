// The gallery's page of the settings screen's About tab: a real editor's
// page (logo, names, version line, the four actions) at a typical size.

#include "editor/settings/SettingsPageScroller.h"
#include "editor/shell/QorinEditor.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tools/Gallery/Gallery.h"
#include "ui/lists/UIScrollGroup.h"

namespace
{

// One editor for the gallery's run, left to the end of the process on
// purpose (see EditorWindowPage.cpp): the page's buttons call into it.
QorinEditor* AboutEditor()
{
    static QorinEditor* editor = [] {
        auto* settings = new PMessage;
        auto* unit = new Context(settings, "GalleryAboutUnit");
        auto* sounds = new SoundManager;
        return new QorinEditor(unit, sounds, nullptr, nullptr, nullptr, nullptr);
    }();
    return editor;
}

UIElement* BuildSettingsAboutPage()
{
    UIElement* page = GalleryPageColumn("Settings: About");
    UIElement* about = AboutEditor()->CreateAboutPanel();
    about->SetSizeLimits(900, 900, 560, 560, 0, 0);
    page->AddElement(GallerySection("About page at 900 x 560", about));
    // As the settings tab of an 800 x 500 window shows it: too low for the
    // page, which scrolls.
    UIElement* small = MakeSettingsPageScroller(AboutEditor()->CreateAboutPanel());
    small->SetSizeLimits(740, 740, 330, 330, 0, 0);
    page->AddElement(GallerySection("In a tab of 740 x 330, scrolling", small));
    return page;
}

const GalleryPageEntry sSettingsAbout("settings-about", "Settings: About", BuildSettingsAboutPage,
                                      310);

} // namespace
