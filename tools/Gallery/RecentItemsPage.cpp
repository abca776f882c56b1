// The gallery's page of the recent-items menu: a square menu field whose
// menu lists the entries stored in the gallery's own settings, newest first.

#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tools/Gallery/Gallery.h"
#include "ui/widgets/RecentItemsHandler.h"
#include "ui/widgets/RecentItemsMenu.h"

namespace
{

// The settings the handlers keep their list in; for the program's life.
Context* RecentsGalleryContext()
{
    static PMessage settings;
    static Context* root = new Context(&settings, "gallery");
    return root;
}

UIElement* BuildRecentItemsPage()
{
    UIElement* page = GalleryPageColumn("Recent items");
    GalleryUseDrawnMenus();
    auto* empty = new RecentItemsMenu("gallery_recents_empty", RecentsGalleryContext());
    empty->SetName("recents-empty");
    auto* filled = new RecentItemsMenu("gallery_recents", RecentsGalleryContext());
    filled->SetName("recents");
    for (const char* text : {"pad", "bright lead", "Bell 2", "PAD"}) // "PAD" is a twin
        filled->Handler()->AddItem(text);
    page->AddElement(GallerySection("Recent-items menu",
                                    GalleryRow({GalleryCaptioned("no entries", empty),
                                                GalleryCaptioned("three entries", filled)})));
    return page;
}

const GalleryPageEntry sRecentItems("recents", "Recent items", BuildRecentItemsPage, 61);

} // namespace
