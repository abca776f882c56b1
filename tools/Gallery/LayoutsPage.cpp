// The gallery's page of special layouts: a wrapping row at two widths (with
// and without pairs), a tabulator group on three stops, and a selector group
// showing its second child.

#include "tools/Gallery/Gallery.h"
#include "ui/containers/ResizeBar.h"
#include "ui/containers/UIAutoGroup.h"
#include "ui/containers/UIBackground.h"
#include "ui/containers/UISpecialGroups.h"

namespace
{

// Equal minimum and maximum give a box that cannot stretch. Callers that want a flexible one set
// new limits on the result.
UIElement* LayoutsBox(float width, float height, unsigned int color)
{
    auto* box = new UIBackground(color, 0);
    box->SetSizeLimits(width, width, height, height, 0, 0);
    return box;
}

UIElement* LayoutsWrap(float width, UIHGWVE_Flags flags)
{
    static const unsigned int kColors[] = {0xFF4060A0u, 0xFF40A060u, 0xFFA06040u, 0xFF8040A0u};
    auto* group = new UIHorizontalGroupWithVerticalExpansion(width, flags);
    group->SetMinimumViewDistance(4);
    // Widths cycle through 40, 60 and 80 and heights through 20 and 28, so the rows are uneven.
    // All seven need 400 plus six gaps of 4, or 424, which is more than either width tried. The
    // first three need 188 and fit into 200.
    for (int i = 0; i < 7; i++)
        group->AddElement(
            LayoutsBox(40 + float(i % 3) * 20, 20 + float(i % 2) * 8, kColors[i % 4]));
    // Repeats the width given to the constructor as a fixed limit, so the surrounding row cannot
    // widen the group and undo the wrapping.
    group->SetSizeLimits(width, width, -1, -1, 0, 0);
    return group;
}

UIElement* LayoutsTabulator()
{
    auto* group = new UITabulatorGroup();
    group->SetMinimumViewDistance(4);
    // One stop for each of the three boxes added below, in rising order.
    for (int stop : {0, 90, 180})
        group->fTabStops.AddItem(stop);
    // Replaces the box's fixed width with a range from 30 up, so it can grow into the space its
    // stop allows.
    group->AddElement(LayoutsBox(30, 24, 0xFF4060A0u)->SetSizeLimits(30, 64000, 24, 24, 0, 0));
    // Lower than its neighbours, 16 against 24, and placed with 0.5, so vertical centring within
    // the row can be seen.
    group->AddElement(LayoutsBox(30, 16, 0xFF40A060u)->SetSizeLimits(30, 64000, 16, 16, 0, 0.5));
    group->AddElement(LayoutsBox(30, 24, 0xFFA06040u)->SetSizeLimits(30, 64000, 24, 24, 0, 0));
    group->SetSizeLimits(300, 300, -1, -1, 0, 0);
    return group;
}

UIElement* LayoutsSelector()
{
    auto* group = new UISelectorGroup();
    group->AddElement(LayoutsBox(120, 40, 0xFF4060A0u));
    group->AddElement(LayoutsBox(120, 40, 0xFFA06040u));
    // Children count from 0, so 1 is the second box; it has to be added before it can be made
    // active.
    group->SetActiveChild(1);
    return group;
}

// Two panels with a bar between them: dragging it trades width between
// them, each keeping at least 60; both new widths are reported and kept.
UIElement* LayoutsResizeRow()
{
    UIElement* row = GalleryRow();
    // The bar touches both panels, with no dead strip between them.
    row->SetMinimumViewDistance(0);
    UIElement* left = LayoutsBox(60, 48, 0xFF4060A0u);
    // Widens the limits LayoutsBox had fixed at 60, since a panel of fixed width could not follow
    // the bar.
    left->SetSizeLimits(60, 600, 48, 48, 0, 0)->SetName("resize_left");
    // Both panels start at 160, leaving 100 to give away on either side before the minimum of 60
    // stops the bar.
    left->SetPreferredSize(160, 48);
    auto* bar = new ResizeBar(kResizeBarVertical | kResizeBarHoverCursor |
                              kResizeBarHoverHighlight | kResizeBarFixBefore | kResizeBarFixAfter);
    bar->SetName("resize_bar");
    bar->SetSizeLimits(-1, -1, 48, 48, 0, 0); // as tall as the panels
    // The cast cuts off the fraction: a width of 159.7 is reported as 159.
    bar->fBeforeSize = [](float size) { GalleryReport("resize_bar", "before=%d", int(size)); };
    bar->fAfterSize = [](float size) { GalleryReport("resize_bar", "after=%d", int(size)); };
    UIElement* right = LayoutsBox(60, 48, 0xFFA06040u);
    right->SetSizeLimits(60, 600, 48, 48, 0, 0)->SetName("resize_right");
    right->SetPreferredSize(160, 48);
    row->AddElement(left);
    row->AddElement(bar);
    row->AddElement(right);
    return row;
}

UIElement* LayoutsAuto(float width)
{
    // Four colours, so that rows of three or five never stack one colour.
    static const unsigned int kColors[] = {0xFF4060A0u, 0xFF40A060u, 0xFFA06040u, 0xFF8040A0u};
    // Boxes are 50 wide with gaps of 4. At 170 three fit in a row (158, where four need 212); at
    // 280 five fit (266, where six need 320).
    auto* group = new UIAutoGroup(width, 0);
    group->SetMinimumViewDistance(4);
    for (int i = 0; i < 8; i++)
        group->AddElement(LayoutsBox(50, 20, kColors[i % 4])->SetSizeLimits(50, 50, 20, 20, -2, 0));
    group->SetSizeLimits(width, width, -1, -1, 0, 0);
    return group;
}

UIElement* BuildLayoutsPage()
{
    UIElement* page = GalleryPageColumn("Special layouts");
    page->AddElement(
        GallerySection("Wrapping rows: 200 and 320 wide, then in pairs at 200",
                       GalleryRow({GalleryCaptioned("200", LayoutsWrap(200, 0)),
                                   GalleryCaptioned("320", LayoutsWrap(320, 0)),
                                   GalleryCaptioned("pairs", LayoutsWrap(200, UIHGWVE_PAIRS))})));
    page->AddElement(
        GallerySection("Tabulator group on stops 0, 90 and 180", GalleryRow({LayoutsTabulator()})));
    page->AddElement(
        GallerySection("Selector group showing its second child", GalleryRow({LayoutsSelector()})));
    page->AddElement(GallerySection("Automatic groups of eight, 170 and 280 wide",
                                    GalleryRow({LayoutsAuto(170), LayoutsAuto(280)})));
    page->AddElement(GallerySection("Resize bar between two panels", LayoutsResizeRow()));
    return page;
}

const GalleryPageEntry sLayouts("layouts", "Special layouts", BuildLayoutsPage, 112);

} // namespace
