// The gallery's page of the recent-items menu: square menu fields whose
// menus list the entries stored in the gallery's own settings, newest first,
// and a text field whose recents arrow offers the same list.

#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tools/Gallery/Gallery.h"
#include "ui/widgets/RecentItemsHandler.h"
#include "ui/widgets/RecentItemsMenu.h"
#include "ui/widgets/UITextControl.h"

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
    // A text field sharing the filled list: its accepted entries join it.
    auto* field =
        new UITextControl(180, "Find", -1, UITextControl::kFramed | UITextControl::kFixedHeight);
    field->SetName("recents-field");
    field->SetFlags(field->Flags() | UI_ADJUST_MAXIMUM_WIDTH);
    field->SetText("bright lead");
    field->AddRecentsMenu("gallery_recents", RecentsGalleryContext(), nullptr);
    page->AddElement(GallerySection(
        "Recent-items menu", GalleryRow({GalleryCaptioned("no entries", empty),
                                         GalleryCaptioned("three entries", filled),
                                         GalleryCaptioned("text field with recents", field)})));
    return page;
}

const GalleryPageEntry sRecentItems("recents", "Recent items", BuildRecentItemsPage, 61);

} // namespace
