// The gallery's page of outline lists: a nested outline with expanded and
// collapsed branches and a selected row, striped rows, rows of two lines
// side by side and stacked, and a list filtered by a text.

#include "tools/Gallery/Gallery.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIListItem.h"
#include "ui/lists/UIStringItem.h"

namespace
{

// Fills four lists of one common size with fixed rows, each showing a different look. A builder
// takes an empty list from GalleryList, which has already set the name, size limits and hook, adds
// its rows, and only then selects, collapses or filters, since those steps need the rows to exist.
// BuildListsPage captions the four results and puts them in one row.
constexpr float kGalleryListWidth = 220;
constexpr float kGalleryListHeight = 190;

UIList* GalleryList(const char* name, int flags)
{
    auto* list = new UIList(flags);
    list->SetName(name);
    list->SetSizeLimits(kGalleryListWidth, kGalleryListWidth, kGalleryListHeight,
                        kGalleryListHeight, 0, 0);
    // The name is taken from the list passed in, so nothing is captured and the same function
    // serves all four lists.
    list->SetHookFunction([](UIList* changed, int code, int index) {
        GalleryReport(changed->Name(), "hook code=%d index=%d", code, index);
    });
    return list;
}

UIElement* NestedOutline()
{
    UIList* list = GalleryList("li-outline", 0);
    UIListItem* oscillators = list->AddItem("Oscillators");
    list->AddItem("Sine", -1, oscillators);
    UIListItem* saw = list->AddItem("Saw", -1, oscillators);
    list->AddItem("Bright", -1, saw);
    // The selected row sits two levels down, so its parent "Saw" is left open to keep it in sight.
    list->AddItem("Soft", -1, saw)->Select();
    UIListItem* pulse = list->AddItem("Pulse", -1, oscillators);
    list->AddItem("Narrow", -1, pulse);
    list->AddItem("Wide", -1, pulse);
    UIListItem* filters = list->AddItem("Filters");
    list->AddItem("Low-pass", -1, filters);
    list->AddItem("High-pass", -1, filters);
    UIListItem* envelopes = list->AddItem("Envelopes");
    list->AddItem("Amplitude", -1, envelopes);
    // "Pulse" is closed inside an open branch and "Filters" at the top level. Together they hide
    // four of the thirteen rows and leave nine showing.
    list->ExpandItem(pulse, false);
    list->ExpandItem(filters, false);
    return list;
}

UIElement* StripedList()
{
    UIList* list = GalleryList("li-striped", UIList::kStripedRows);
    for (const char* text :
         {"Init", "Glass Pad", "Soft Bell", "Choir", "Bass 1", "Bass 2", "Pluck", "Strings"})
        list->AddItem(text);
    // Rows count from 0, so this is "Soft Bell".
    list->ItemAt(2)->Select();
    return list;
}

UIElement* TwoLineList()
{
    UIList* list = GalleryList("li-two-lines", UIList::kStripedRows);
    struct Entry {
        const char* first;
        const char* second;
        float placement;
    };
    // The placements cover a positive, a zero and a negative value, so one list shows SetText2
    // with each sign.
    for (Entry e : {Entry{"Cutoff", "1200 Hz", 110}, Entry{"Resonance", "35 %", 110},
                    Entry{"Preset name", "Factory bank", 0}, Entry{"#3", "Partial", -70}}) {
        auto* row = new UIStringItem(e.first, nullptr);
        row->SetText2(e.placement, e.second, nullptr);
        row->SetColors2ndLine(0xFF808080u, 0);
        list->AddItem(row);
    }
    // Selects "Resonance", which shows how both texts of a row look when selected.
    list->ItemAt(1)->Select();
    return list;
}

UIElement* FilteredList()
{
    UIList* list = GalleryList("li-filtered", 0);
    UIListItem* bank = list->AddItem("Factory");
    for (const char* text : {"Warm Pad", "Bright Lead", "Deep Pad", "Organ"})
        list->AddItem(text, -1, bank);
    UIListItem* user = list->AddItem("User");
    list->AddItem("My Pad", -1, user);
    list->AddItem("Sketch", -1, user);
    // Runs after the last AddItem so that the filter meets the full outline. The text is lower
    // case while the rows spell "Pad"; "Warm Pad", "Deep Pad" and "My Pad" contain it, giving each
    // branch at least one match.
    list->FilteringChanged("pad");
    return list;
}

UIElement* BuildListsPage()
{
    UIElement* page = GalleryPageColumn("Lists");
    page->AddElement(GallerySection(
        "Outline lists", GalleryRow({GalleryCaptioned("nested, two collapsed", NestedOutline()),
                                     GalleryCaptioned("striped", StripedList()),
                                     GalleryCaptioned("two lines", TwoLineList()),
                                     GalleryCaptioned("filtered by \"pad\"", FilteredList())})));
    return page;
}

const GalleryPageEntry sLists("lists", "Lists", BuildListsPage, 230);

} // namespace
