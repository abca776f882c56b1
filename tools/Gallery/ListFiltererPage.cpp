// The gallery's page of the list filterer: a search row over an outline
// list, once empty and once with "pad" typed, the list narrowed to match.

#include "tools/Gallery/Gallery.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIListFilterer.h"
#include "ui/lists/UIListItem.h"
#include "ui/widgets/UITextControl.h"

namespace
{

UIElement* FiltererOverList(const char* name, const char* typed)
{
    auto* list = new UIList(0);
    list->SetName(name);
    list->SetSizeLimits(240, 240, 200, 200, 0, 0);
    UIListItem* bank = list->AddItem("Factory");
    for (const char* text : {"Warm Pad", "Bright Lead", "Deep Pad", "Organ"})
        list->AddItem(text, -1, bank);
    UIListItem* user = list->AddItem("User");
    list->AddItem("My Pad", -1, user);
    list->AddItem("Sketch", -1, user);

    auto* filterer = new UIListFilterer(list);
    filterer->SetName(name);
    // The page is built before it has a window, so the typed text is put in
    // place as a keystroke would leave it.
    filterer->Field()->SetText(typed);
    list->FilteringChanged(typed);

    auto* column = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    column->SetSizeLimits(240, 240, 0, UIElement::kNoLimit, 0, 0);
    column->AddElement(filterer);
    column->AddElement(list);
    return column;
}

UIElement* BuildListFiltererPage()
{
    UIElement* page = GalleryPageColumn("List filterer");
    page->AddElement(GallerySection(
        "Search row over a list",
        GalleryRow({GalleryCaptioned("empty", FiltererOverList("lf-empty", "")),
                    GalleryCaptioned("\"pad\" typed", FiltererOverList("lf-pad", "pad"))})));
    return page;
}

const GalleryPageEntry sListFilterer("listfilterer", "List filterer", BuildListFiltererPage, 231);

} // namespace
