/*
 * Drives a resize bar by hand through press, move and release, then checks what happens to the two
 * elements next to it. Each test but the last puts a bar between two siblings under one parent,
 * because the bar works on its neighbours and not on sizes passed to it. The checks cover frames,
 * size limits, size callbacks and stored layout rules, some of which change during the move and
 * others at the release. The last test drags a bar that has no parent.
 */
#include "ui/containers/ResizeBar.h"

#include "tests/support/ui/TestWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using test_support::PlainElement;

// A row: before (0..150, width limits 50..300), the bar, after (right edge
// 354, width 200, limits 40..260). The press is at x 100.
struct RsbRow {
    // The one owning pointer here; the other three are raw pointers to elements added to this
    // parent, so they are used only while the row lives.
    std::unique_ptr<UIElement> parent;
    UIElement* before;
    ResizeBar* bar;
    UIElement* after;

    explicit RsbRow(ResizeBarFlags flags)
        : parent(PlainElement(PRect(0, 0, 400, 50))), before(PlainElement(PRect(0, 0, 150, 50))),
          bar(new ResizeBar(flags)), after(PlainElement(PRect(154, 0, 354, 50)))
    {
        before->SetSizeLimits(50, 300, 0, 64000, 0, 0);
        after->SetSizeLimits(40, 260, 0, 64000, 0, 0);
        bar->SetFrame(PRect(150, 0, 150 + bar->Thickness(), 50));
        // The order of adding makes the neighbours: the bar must go in between the two elements it
        // resizes.
        parent->AddElement(before);
        parent->AddElement(bar);
        parent->AddElement(after);
    }
};

TEST(ResizeBar, DragMovesTheBoundaryWithinBothNeighboursLimits)
{
    struct Case {
        float pointerX;
        float beforeWidth; // after = 200 - (beforeWidth - 150)
    };
    // The two widths always sum to 350. Pointer -20 is a move of -120, asking for 30; before's
    // minimum lifts that to 50, but after would then be 300, over its 260, so before stops at 90.
    // Pointer 300 asks for 350 and stops at 300, leaving after 50, still above its minimum of 40.
    const Case cases[] = {
        {130, 180}, // free move
        {-20, 90},  // before's minimum asks 50, after's maximum (260) wins
        {300, 300}, // before's maximum
        {100, 150}, // back at the press point
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointerX);
        // A fresh row for each case, so that every drag starts from width 150.
        RsbRow row(kResizeBarVertical);
        row.bar->BeginDrag(PPoint(100, 10));
        EXPECT_TRUE(row.bar->IsDragging());
        // The y also moves, from 10 to 25, and must have no effect on a vertical bar.
        row.bar->DragTo(PPoint(c.pointerX, 25));
        const float afterWidth = 200 - (c.beforeWidth - 150);
        EXPECT_FLOAT_EQ(row.before->Frame().left, 0);
        EXPECT_FLOAT_EQ(row.before->Frame().right, c.beforeWidth);
        EXPECT_FLOAT_EQ(row.bar->Frame().left, c.beforeWidth);
        EXPECT_FLOAT_EQ(row.bar->Frame().Width(), row.bar->Thickness());
        EXPECT_FLOAT_EQ(row.after->Frame().right, 354);
        EXPECT_FLOAT_EQ(row.after->Frame().Width(), afterWidth);
        row.bar->EndDrag();
        EXPECT_FALSE(row.bar->IsDragging());
    }
}

TEST(ResizeBar, ReportsAndFixesTheNeighbourSizes)
{
    RsbRow row(kResizeBarVertical | kResizeBarFixBefore | kResizeBarFixAfter);
    std::vector<float> beforeSizes, afterSizes;
    row.bar->fBeforeSize = [&](float size) { beforeSizes.push_back(size); };
    row.bar->fAfterSize = [&](float size) { afterSizes.push_back(size); };
    row.bar->BeginDrag(PPoint(100, 10));
    // The offset counts from the press at 100: this move gives 150 + 20 = 170, the next 150 + 40 =
    // 190. Adding the second offset to the already moved width would give 210.
    row.bar->DragTo(PPoint(120, 10));
    row.bar->DragTo(PPoint(140, 10));
    row.bar->EndDrag();
    // Exactly one report per move, none for the press or the release.
    EXPECT_EQ(beforeSizes, (std::vector<float>{170, 190}));
    EXPECT_EQ(afterSizes, (std::vector<float>{180, 160}));
    float minWidth = 0, maxWidth = 0;
    row.before->GetSizeLimits(&minWidth, &maxWidth, nullptr, nullptr, nullptr, nullptr);
    // Fixing a size means that minimum and maximum both equal the last dragged size, replacing the
    // 50..300 range.
    EXPECT_FLOAT_EQ(minWidth, 190);
    EXPECT_FLOAT_EQ(maxWidth, 190);
    row.after->GetSizeLimits(&minWidth, &maxWidth, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(minWidth, 160);
    EXPECT_FLOAT_EQ(maxWidth, 160);
}

// Fixed sizes in the neighbours' first rules follow the drag, or the next
// layout would put the old sizes back.
TEST(ResizeBar, FixedSizeRulesOfTheNeighboursFollowTheDrag)
{
    constexpr UILayoutRule kFixedWidth = UI_SET_MINW | UI_SET_MAXW;
    constexpr UILayoutRule kFixedHeight = UI_SET_MINH | UI_SET_MAXH | UI_SET_PREFH;
    {
        SCOPED_TRACE("vertical bar");
        RsbRow row(kResizeBarVertical | kResizeBarFixBefore | kResizeBarFixAfter);
        row.before->AddLayoutRule(kFixedWidth, 150);
        // Rule 0 sets the width, which this bar changes; rule 1 sets a height and must keep its
        // 50.
        row.after->AddLayoutRule(kFixedWidth, 200)->AddLayoutRule(UI_SET_PREFH, 50);
        row.bar->BeginDrag(PPoint(100, 10));
        row.bar->DragTo(PPoint(140, 10));
        EXPECT_FLOAT_EQ(row.before->LayoutRuleValue(0), 190); // during the drag
        EXPECT_FLOAT_EQ(row.after->LayoutRuleValue(0), 200);  // only at the release
        row.bar->EndDrag();
        EXPECT_FLOAT_EQ(row.after->LayoutRuleValue(0), 160);
        EXPECT_FLOAT_EQ(row.after->LayoutRuleValue(1), 50); // not a size rule
    }
    struct Case {
        const char* what;
        ResizeBarFlags flags;
        float afterRule; // the rule the neighbour below gets, after the release
    };
    for (const Case c : {Case{"reporting", kResizeBarFixBefore | kResizeBarFixAfter, 120},
                         Case{"not reporting", 0, 200}}) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<UIElement> parent(PlainElement(PRect(0, 0, 100, 400)));
        UIElement* above = PlainElement(PRect(0, 0, 100, 100));
        // Both rules set a height, so with the fix flags both must follow the drag, unlike the
        // height rule beside the vertical bar.
        above->AddLayoutRule(kFixedHeight, 100)->AddLayoutRule(UI_SET_PREFH, 100);
        auto* bar = new ResizeBar(kResizeBarHorizontal | c.flags);
        UIElement* below = PlainElement(PRect(0, 104, 100, 304)); // no preferred size
        parent->AddElement(above);
        parent->AddElement(bar);
        parent->AddElement(below);
        bar->BeginDrag(PPoint(50, 102));
        // Moves the boundary by 80: above grows from 100 to 180, below shrinks from 200 to 120.
        bar->DragTo(PPoint(50, 182));
        bar->EndDrag();
        const bool fixesAbove = (c.flags & kResizeBarFixBefore) != 0;
        EXPECT_FLOAT_EQ(above->LayoutRuleValue(0), fixesAbove ? 180 : 100);
        EXPECT_FLOAT_EQ(above->LayoutRuleValue(1), fixesAbove ? 180 : 100);
        EXPECT_EQ(below->LayoutRuleCode(0), kFixedHeight);
        // Without the fix flags the rule holds 200, the height below had before the drag, and not
        // the dragged 120.
        EXPECT_FLOAT_EQ(below->LayoutRuleValue(0), c.afterRule);
        // This element started without rules, so code 0 at index 1 shows that just one was added.
        EXPECT_EQ(below->LayoutRuleCode(1), 0);
    }
}

TEST(ResizeBar, HorizontalBarChangesHeightsAndMeasuresItsThickness)
{
    std::unique_ptr<UIElement> parent(PlainElement(PRect(0, 0, 100, 400)));
    UIElement* above = PlainElement(PRect(0, 0, 100, 100));
    auto* bar = new ResizeBar(kResizeBarHorizontal);
    UIElement* below = PlainElement(PRect(0, 104, 100, 304));
    parent->AddElement(above);
    parent->AddElement(bar);
    parent->AddElement(below);
    bar->CalculatePreferredSize();
    float minHeight = 0, maxHeight = 0, minWidth = 0;
    bar->GetSizeLimits(&minWidth, nullptr, &minHeight, &maxHeight, nullptr, nullptr);
    // Equal height limits keep a layout from stretching the bar across its thickness, while the
    // width has only a minimum of 1.
    EXPECT_FLOAT_EQ(minHeight, bar->Thickness());
    EXPECT_FLOAT_EQ(maxHeight, bar->Thickness());
    EXPECT_FLOAT_EQ(minWidth, 1);
    EXPECT_GE(bar->Thickness(), 4);

    bar->BeginDrag(PPoint(50, 102));
    bar->DragTo(PPoint(50, 142));
    bar->EndDrag();
    EXPECT_FLOAT_EQ(above->Frame().bottom, 140);
    // The bar was never given a frame here, so this position comes from the drag itself: 100 + 40.
    EXPECT_FLOAT_EQ(bar->Frame().top, 140);
    EXPECT_FLOAT_EQ(below->Frame().top, 144);
    EXPECT_FLOAT_EQ(below->Frame().bottom, 304);
}

TEST(ResizeBar, WithoutNeighboursADragChangesNothing)
{
    // With no parent there are no siblings to resize, so all three drag calls must cope with that
    // and a move of 50 must leave the frame as it was.
    std::unique_ptr<ResizeBar> bar(new ResizeBar(kResizeBarVertical));
    const PRect frame = bar->Frame();
    bar->BeginDrag(PPoint(10, 10));
    bar->DragTo(PPoint(60, 10));
    bar->EndDrag();
    EXPECT_FLOAT_EQ(bar->Frame().left, frame.left);
    EXPECT_FLOAT_EQ(bar->Frame().right, frame.right);
}

} // namespace
