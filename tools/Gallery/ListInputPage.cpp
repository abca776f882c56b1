// The gallery's page of lists that take input: a long list that scrolls
// smoothly with the wheel inside a scroll group, an outline whose branches
// open at their triangles and whose rows a rubber band selects, and a list whose rows can be
// dragged into a new order. Each reports what changed, so a driver can follow it.

#include "framework/UtilityKit/PList.h"
#include "tools/Gallery/Gallery.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIListItem.h"
#include "ui/lists/UIScrollGroup.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace
{

// Builds three lists for a driver to scroll, open and reorder, and turns what happens in them into
// report lines carrying the list's name. WheelList, TreeList and DragList each return one element,
// which BuildListInputPage captions and sets side by side; the entry object at the end ties that
// builder to its key. ReportHook serves all three lists, while scroll positions and the row order
// after a move are reported separately.
constexpr float kInputListWidth = 220;
constexpr float kInputListHeight = 190;
constexpr int kWheelRows = 40;

// Reports every scroll position with the furthest one its content allows.
class ReportingList : public UIList
{
public:
    explicit ReportingList(int flags) : UIList(flags) {}

    // The base class moves first and the position is then read back, so the report shows where the
    // list really ended up after any clamping, not what was asked for.
    void SetDataPosition(PPoint position, bool clamp) override
    {
        UIList::SetDataPosition(position, clamp);
        // A content bottom of 800 in a frame 190 high gives an end of 610. Content shorter than
        // the frame makes this negative, as nothing limits it here.
        const float end = DataRectangle().bottom - Frame().Height();
        GalleryReport(Name(), "position y=%d end=%d", int(std::lround(DataPosition().y)),
                      int(std::lround(end)));
    }
};

void ReportHook(UIList* list, int code, int index)
{
    GalleryReport(list->Name(), "hook code=%d index=%d", code, index);
}

UIElement* WheelList()
{
    auto* list = new ReportingList(UIList::kSmoothWheel);
    list->SetName("li-wheel");
    list->SetHookFunction(ReportHook);
    char text[32];
    for (int i = 1; i <= kWheelRows; i++) {
        std::snprintf(text, sizeof(text), "Partial %d", i);
        list->AddItem(text);
    }
    auto* group =
        new UIScrollGroup(UIScrollGroup::kBorderAllSides, "li-wheel-group", 0, 2, list, nullptr);
    // The limits go on the group, since it is the group that the page lays out; the list inside
    // gets none of its own.
    group->SetSizeLimits(kInputListWidth, kInputListWidth, kInputListHeight, kInputListHeight, 0,
                         0);
    return group;
}

UIElement* TreeList()
{
    auto* list = new UIList(UIList::kRubberBand);
    list->SetName("li-tree");
    list->SetSizeLimits(kInputListWidth, kInputListWidth, kInputListHeight, kInputListHeight, 0, 0);
    list->SetHookFunction(ReportHook);
    UIListItem* oscillators = list->AddItem("Oscillators");
    oscillators->SetName("li-tree-oscillators");
    list->AddItem("Sine", -1, oscillators);
    list->AddItem("Saw", -1, oscillators);
    UIListItem* filters = list->AddItem("Filters");
    filters->SetName("li-tree-filters");
    list->AddItem("Low-pass", -1, filters);
    // Collapsed once the children are in, so the list starts with its two branch rows in sight and
    // three rows hidden.
    list->ExpandItem(oscillators, false);
    list->ExpandItem(filters, false);
    return list;
}

UIElement* DragList()
{
    auto* list = new UIList(UIList::kDraggableRows | UIList::kAcceptsDrops);
    list->SetName("li-drag");
    list->SetSizeLimits(kInputListWidth, kInputListWidth, kInputListHeight, kInputListHeight, 0, 0);
    list->SetHookFunction(ReportHook);
    const char* names[] = {"One", "Two", "Three", "Four", "Five"};
    for (int i = 0; i < 5; i++) {
        UIListItem* row = list->AddItem(names[i]);
        // Names count from 1 and belong to the row, not its place: "li-drag-1" still means "One"
        // after it has been dragged elsewhere.
        const std::string name = "li-drag-" + std::to_string(i + 1);
        row->SetName(name.c_str());
    }
    // The list holds this function itself, so the captured pointer is good for as long as the
    // function can be called through it.
    list->itemsMovedFunction = [list](PList*, int target) {
        std::string order;
        for (int i = 0; i < list->CountItems(); i++) {
            const char* text = list->ItemAt(i)->SearchText().String();
            // A null text becomes an empty string, because std::string must not be built from
            // null; the row still keeps its place between the commas. Dragging "One" below "Two"
            // gives "Two,One,Three,Four,Five".
            order += (i > 0 ? "," : "") + std::string(text != nullptr ? text : "");
        }
        GalleryReport(list->Name(), "moved target=%d order=%s", target, order.c_str());
    };
    return list;
}

UIElement* BuildListInputPage()
{
    UIElement* page = GalleryPageColumn("List input");
    page->AddElement(
        GallerySection("Lists that take input",
                       GalleryRow({GalleryCaptioned("smooth wheel, 40 rows", WheelList()),
                                   GalleryCaptioned("triangles, rubber band", TreeList()),
                                   GalleryCaptioned("rows drag to a new order", DragList())})));
    return page;
}

const GalleryPageEntry sListInput("list-input", "List input", BuildListInputPage, 240);

} // namespace
