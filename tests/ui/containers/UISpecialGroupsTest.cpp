#include "ui/containers/UISpecialGroups.h"

#include "tests/support/ui/TestWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using test_support::PlainElement;

UIElement* SpgLeaf(float width, float height)
{
    UIElement* leaf = PlainElement(PRect(0, 0, 1, 1));
    leaf->SetSizeLimits(width, width, height, height, 0, 0);
    return leaf;
}

struct SpgPlace {
    float left, top;
};

void SpgExpectPlaces(UIElement* group, const std::vector<SpgPlace>& places)
{
    ASSERT_EQ(group->CountChildren(), int(places.size()));
    for (int i = 0; i < group->CountChildren(); i++) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(group->ChildAt(i)->Frame().left, places[size_t(i)].left);
        EXPECT_FLOAT_EQ(group->ChildAt(i)->Frame().top, places[size_t(i)].top);
    }
}

// Lays a wrapping group out at `width` (frame at 10, 20) and returns the
// measured height; the top-to-bottom pass gets that height.
float SpgLayoutWrap(UIHorizontalGroupWithVerticalExpansion& group, float width, bool* again)
{
    group.SetFrame(PRect(10, 20, 10 + width, 20 + 500));
    group.CalculateLayoutBottomToTop();
    float height = 0;
    group.GetPreferredSize(nullptr, &height);
    *again = group.CalculateLayoutTopToBottom(width, height);
    return height;
}

// Rows of children 120 x 30 with spacing 5 and margins 3 (left), 4 (top): a
// row holds n children when 3 + n*120 + (n-1)*5 fits the content's right
// limit, 3 + (width - 3 - 2) (right margin 2), in both passes; a row
// always takes its first child, even one wider than the content.
TEST(UIHorizontalGroupWithVerticalExpansion, WrapsAtEveryBreak)
{
    struct Case {
        float width;
        int perRow;
    };
    // One child needs 3+120 = 123 (+2 margin = 125 to measure); two need
    // 3+245 = 248 (250); three need 3+370 = 373 (375).
    const Case cases[] = {{124, 1}, {125, 1}, {249, 1}, {250, 2}, {374, 2}, {375, 3}, {600, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        UIHorizontalGroupWithVerticalExpansion group(300, 0);
        group.SetInsideMargins(3, 4, 2, 1);
        group.SetMinimumViewDistance(5);
        for (int i = 0; i < 3; i++)
            group.AddElement(SpgLeaf(120, 30));
        bool again = true;
        const float height = SpgLayoutWrap(group, c.width, &again);
        const int rows = (3 + c.perRow - 1) / c.perRow;
        // Top margin + rows of 30 + spacing between rows; no bottom margin.
        EXPECT_FLOAT_EQ(height, 4 + rows * 30 + (rows - 1) * 5);
        float minHeight = 0, maxHeight = 0;
        group.GetSizeLimits(nullptr, nullptr, &minHeight, &maxHeight, nullptr, nullptr);
        EXPECT_FLOAT_EQ(minHeight, height);
        EXPECT_FLOAT_EQ(maxHeight, height);
        std::vector<SpgPlace> places;
        for (int i = 0; i < 3; i++)
            places.push_back(
                {10 + 3 + float(i % c.perRow) * 125, 20 + 4 + float(i / c.perRow) * 35});
        SpgExpectPlaces(&group, places);
        // Offered its measured height, the group needs no further pass.
        EXPECT_FALSE(again);
    }
}

TEST(UIHorizontalGroupWithVerticalExpansion, ThreeChildrenIn300MakeTwoRows)
{
    UIHorizontalGroupWithVerticalExpansion group(300, 0);
    group.SetMinimumViewDistance(0);
    group.SetInsideMargins(0, 0, 0, 0);
    for (int i = 0; i < 3; i++)
        group.AddElement(SpgLeaf(120, 40));
    bool again = false;
    EXPECT_FLOAT_EQ(SpgLayoutWrap(group, 300, &again), 80);
    SpgExpectPlaces(&group, {{10, 20}, {130, 20}, {10, 60}});
}

TEST(UIHorizontalGroupWithVerticalExpansion, PairsNeverBreakInsideAPair)
{
    // 100-wide children, spacing 0: at 250 a pair (200) fits but a pair
    // plus one (300) does not, so rows hold two; at 400 they hold four.
    struct Case {
        float width;
        std::vector<SpgPlace> places;
    };
    const Case cases[] = {
        {250, {{10, 20}, {110, 20}, {10, 40}, {110, 40}}},
        {199, {{10, 20}, {110, 20}, {10, 40}, {110, 40}}},
        {400, {{10, 20}, {110, 20}, {210, 20}, {310, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        UIHorizontalGroupWithVerticalExpansion group(300, UIHGWVE_PAIRS);
        group.SetMinimumViewDistance(0);
        group.SetInsideMargins(0, 0, 0, 0);
        for (int i = 0; i < 4; i++)
            group.AddElement(SpgLeaf(100, 20));
        bool again = false;
        const float height = SpgLayoutWrap(group, c.width, &again);
        EXPECT_FLOAT_EQ(height, c.places.back().top - 20 + 20);
        SpgExpectPlaces(&group, c.places);
    }
}

TEST(UIHorizontalGroupWithVerticalExpansion, PartnerStaleFrameDoesNotWidenTheRow)
{
    // A partner whose frame is still its construction default (1 x 1 here,
    // then 500 x 90) is measured from its limits, 100 x 20, so that the
    // rows stay two pairs in 250 whatever frame the partner had.
    UIHorizontalGroupWithVerticalExpansion group(300, UIHGWVE_PAIRS);
    group.SetMinimumViewDistance(0);
    group.SetInsideMargins(0, 0, 0, 0);
    for (int i = 0; i < 4; i++)
        group.AddElement(SpgLeaf(100, 20));
    group.ChildAt(1)->SetFrame(PRect(0, 0, 500, 90));
    group.SetPreferredSize(250, -1);
    group.SetFrame(PRect(10, 20, 260, 520));
    group.CalculateLayoutBottomToTop();
    float height = 0;
    group.GetPreferredSize(nullptr, &height);
    EXPECT_FLOAT_EQ(height, 40);
}

TEST(UIHorizontalGroupWithVerticalExpansion, SkipsHiddenExcludedChildrenAndUsesDefaultWidth)
{
    UIHorizontalGroupWithVerticalExpansion group(250, 0);
    group.SetMinimumViewDistance(0);
    group.SetInsideMargins(0, 0, 0, 0);
    UIElement* hidden = SpgLeaf(100, 20);
    hidden->SetFlags(hidden->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
    group.AddElement(SpgLeaf(100, 20));
    group.AddElement(hidden);
    group.AddElement(SpgLeaf(100, 20));
    hidden->Hide();
    // Narrow frame: the default width (250) measures, so both visible
    // children share one row.
    group.SetFrame(PRect(0, 0, 5, 5));
    group.CalculateLayoutBottomToTop();
    float width = 0, height = 0;
    group.GetPreferredSize(&width, &height);
    EXPECT_FLOAT_EQ(width, 250);
    EXPECT_FLOAT_EQ(height, 20);
}

TEST(UIHorizontalGroupWithVerticalExpansion, AsksForAnotherPassWhenTooShort)
{
    UIHorizontalGroupWithVerticalExpansion group(300, 0);
    group.SetMinimumViewDistance(0);
    group.SetInsideMargins(0, 0, 0, 0);
    for (int i = 0; i < 3; i++)
        group.AddElement(SpgLeaf(120, 40));
    group.SetFrame(PRect(0, 0, 300, 500));
    group.CalculateLayoutBottomToTop();
    // Given only 50 the second row starts at 40 + 0 < 50 and is placed;
    // given 40 it starts at the available height: another pass is needed.
    EXPECT_TRUE(group.CalculateLayoutTopToBottom(300, 40));
    // Given 200 the content (80) is shorter than offered: run again too.
    EXPECT_TRUE(group.CalculateLayoutTopToBottom(300, 200));
    EXPECT_FALSE(group.CalculateLayoutTopToBottom(300, 80));
}

// Stops 0, 100, 200 with spacing 4 in a group at x 50, 400 wide: columns
// [50, 146), [150, 246), [250, 450).
TEST(UITabulatorGroup, PlacesChildrenAtTheStops)
{
    UITabulatorGroup group;
    group.SetMinimumViewDistance(4);
    group.SetInsideMargins(0, 2, 0, 2); // no horizontal margins
    for (int stop : {0, 100, 200})
        group.fTabStops.AddItem(stop);
    UIElement* a = SpgLeaf(30, 10);
    a->SetSizeLimits(30, 64000, 10, 64000, 0, 0);
    UIElement* b = SpgLeaf(30, 10);
    b->SetSizeLimits(30, 64000, 10, 16, 0, 1); // bottom-aligned, max 16
    UIElement* c = SpgLeaf(30, 10);
    c->SetSizeLimits(30, 64000, 10, 64000, -2, 0.5); // preferred height
    group.AddElement(a);
    group.AddElement(b);
    group.AddElement(c);
    group.SetFrame(PRect(50, 10, 450, 40));
    group.CalculateLayoutBottomToTop();
    EXPECT_FALSE(group.CalculateLayoutTopToBottom(400, 30));
    // Available height 30 - 4 = 26.
    const PRect expected[] = {PRect(50, 12, 146, 38), PRect(150, 22, 246, 38),
                              PRect(250, 20, 450, 30)};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const PRect f = group.ChildAt(i)->Frame();
        EXPECT_FLOAT_EQ(f.left, expected[i].left);
        EXPECT_FLOAT_EQ(f.top, expected[i].top);
        EXPECT_FLOAT_EQ(f.right, expected[i].right);
        EXPECT_FLOAT_EQ(f.bottom, expected[i].bottom);
    }
}

TEST(UITabulatorGroup, MeasuresFromTheLastStop)
{
    struct Case {
        int children;
        float minWidth, maxWidth, preferredWidth;
    };
    // Stops 0, 80, 160, spacing 6. Fewer children than stops: open-ended,
    // last stop + 200; else last stop + the last child's (max 90, preferred
    // 40). Gaps between children are added to all three.
    const Case cases[] = {{2, 160 + 6, 64000, 360 + 6}, {3, 160 + 12, 160 + 90 + 12, 200 + 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.children);
        UITabulatorGroup group;
        group.SetMinimumViewDistance(6);
        group.SetInsideMargins(0, 0, 0, 0);
        for (int stop : {0, 80, 160})
            group.fTabStops.AddItem(stop);
        for (int i = 0; i < c.children; i++) {
            UIElement* leaf = SpgLeaf(40, 10);
            leaf->SetSizeLimits(40, 90, 10, 10, 0, 0);
            group.AddElement(leaf);
        }
        group.CalculateLayoutBottomToTop();
        float minWidth = 0, maxWidth = 0, preferred = 0;
        group.GetSizeLimits(&minWidth, &maxWidth, nullptr, nullptr, nullptr, nullptr);
        group.GetPreferredSize(&preferred, nullptr);
        EXPECT_FLOAT_EQ(minWidth, c.minWidth);
        EXPECT_FLOAT_EQ(maxWidth, c.maxWidth);
        EXPECT_FLOAT_EQ(preferred, c.preferredWidth);
    }
}

TEST(UITabulatorGroup, WithoutStopsPlacesNothing)
{
    UITabulatorGroup group;
    group.SetInsideMargins(0, 0, 0, 0);
    group.AddElement(SpgLeaf(30, 10));
    group.SetFrame(PRect(0, 0, 100, 20));
    group.CalculateLayoutBottomToTop();
    EXPECT_FALSE(group.CalculateLayoutTopToBottom(100, 20));
}

TEST(UISelectorGroup, ShowsOneChildFillingTheGroup)
{
    UISelectorGroup group;
    group.SetMinimumViewDistance(0);
    group.SetInsideMargins(0, 0, 0, 0);
    UIElement* a = SpgLeaf(30, 10);
    UIElement* b = SpgLeaf(50, 20);
    group.AddElement(a);
    group.AddElement(b);
    EXPECT_EQ(group.ActiveChildIndex(), -1);
    group.SetActiveChild(1);
    EXPECT_EQ(group.ActiveChildIndex(), 1);
    EXPECT_TRUE(a->IsHiddenComparedTo(&group));
    EXPECT_FALSE(b->IsHiddenComparedTo(&group));

    group.CalculateLayoutBottomToTop();
    float minWidth = 0, preferredWidth = 0, preferredHeight = 0;
    group.GetSizeLimits(&minWidth, nullptr, nullptr, nullptr, nullptr, nullptr);
    group.GetPreferredSize(&preferredWidth, &preferredHeight);
    EXPECT_FLOAT_EQ(minWidth, 50);
    EXPECT_FLOAT_EQ(preferredWidth, 50);
    EXPECT_FLOAT_EQ(preferredHeight, 20);

    group.SetFrame(PRect(5, 6, 205, 106));
    EXPECT_FALSE(group.CalculateLayoutTopToBottom(200, 100));
    EXPECT_FLOAT_EQ(b->Frame().left, 5);
    EXPECT_FLOAT_EQ(b->Frame().top, 6);
    EXPECT_FLOAT_EQ(b->Frame().Width(), 200);
    EXPECT_FLOAT_EQ(b->Frame().Height(), 100);

    group.SetActiveChild(a);
    EXPECT_FALSE(a->IsHiddenComparedTo(&group));
    EXPECT_TRUE(b->IsHiddenComparedTo(&group));
    group.SetActiveChild(nullptr);
    group.SetActiveChild(7);
    EXPECT_EQ(group.ActiveChildIndex(), 0);
}

TEST(UISelectorGroup, RemovingTheActiveChildForgetsIt)
{
    UISelectorGroup group;
    group.SetMinimumViewDistance(0);
    group.SetInsideMargins(0, 0, 0, 0);
    group.AddElement(SpgLeaf(30, 10));
    group.AddElement(SpgLeaf(30, 10));
    group.SetActiveChild(1);
    EXPECT_EQ(group.RemoveChild(0), 0);
    EXPECT_EQ(group.ActiveChildIndex(), 0);
    EXPECT_EQ(group.RemoveChild(0), 0);
    EXPECT_EQ(group.ActiveChildIndex(), -1);
    EXPECT_EQ(group.RemoveChild(0), -1);
    group.CalculateLayoutBottomToTop();
    EXPECT_FALSE(group.CalculateLayoutTopToBottom(10, 10));
}

} // namespace
