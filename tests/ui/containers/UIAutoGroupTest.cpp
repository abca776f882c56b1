/*
 * Builds groups of fixed-size leaves, lays them out at chosen widths and checks which rows come
 * out. The group wraps its elements in containers it generates: one horizontal row when everything
 * fits, otherwise a vertical column of rows. A top-down pass returns true when it has rebuilt
 * those containers, so a test repeats the pass or checks its result before reading the rows.
 * Leaves are compared by pointer, which shows that a rebuild moves the elements and does not copy
 * them.
 */
#include "ui/containers/UIAutoGroup.h"

#include "tests/support/ui/TestWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using test_support::PlainElement;

// Minimum equals maximum in both directions, so a leaf counts with exactly this width whatever its
// 1 x 1 frame says.
UIElement* AgLeaf(float width, float height = 20)
{
    UIElement* leaf = PlainElement(PRect(0, 0, 1, 1));
    leaf->SetSizeLimits(width, width, height, height, 0, 0);
    return leaf;
}

std::vector<int> AgCounts(const UIAutoGroup& group)
{
    std::vector<int> counts;
    for (int i = 0; i < group.RowCounts().CountItems(); i++)
        counts.push_back(group.RowCounts()[i]);
    return counts;
}

// Lays out at `width` until the group stops asking for another pass (a
// rebuild asks once).
void AgLayout(UIAutoGroup& group, float width)
{
    group.SetFrame(PRect(0, 0, width, 200));
    // The condition does all the work. Three passes are the cap, so a group that never settles
    // fails a check instead of hanging the test.
    for (int pass = 0; pass < 3 && group.CalculateLayoutTopToBottom(width, 200); pass++) {
    }
}

TEST(UIAutoGroup, FlowsElementsIntoRowsAtEveryBreak)
{
    struct Case {
        float width;
        std::vector<int> rows;
    };
    // Five 100-wide elements, spacing 10: three need 320, two 210.
    const Case cases[] = {
        {320, {3, 2}}, {319, {2, 2, 1}}, {210, {2, 2, 1}}, {209, {1, 1, 1, 1, 1}}, {540, {5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // The 400 does not decide these rows, the layout width does: 400 would hold only three
        // leaves, yet 540 must give five.
        UIAutoGroup group(400, 0);
        group.SetMinimumViewDistance(10);
        std::vector<UIElement*> leaves;
        for (int i = 0; i < 5; i++) {
            leaves.push_back(AgLeaf(100));
            group.AddElement(leaves.back());
        }
        AgLayout(group, c.width);
        EXPECT_EQ(AgCounts(group), c.rows);
        ASSERT_EQ(group.CountChildren(), 1);
        UIElement* top = group.ChildAt(0);
        // A single row gets no column around it, so the five leaves sit directly below the top
        // child.
        if (c.rows.size() == 1) {
            EXPECT_EQ(top->GroupKind(), UI_GROUP_HORIZONTAL);
            EXPECT_EQ(top->CountChildren(), 5);
        } else {
            EXPECT_EQ(top->GroupKind(), UI_GROUP_VERTICAL);
            ASSERT_EQ(top->CountChildren(), int(c.rows.size()));
            // Runs on across the rows, so the leaves must keep the order they were added in.
            int next = 0;
            for (int row = 0; row < top->CountChildren(); row++)
                for (int k = 0; k < top->ChildAt(row)->CountChildren(); k++)
                    EXPECT_EQ(top->ChildAt(row)->ChildAt(k), leaves[size_t(next++)]);
            EXPECT_EQ(next, 5);
        }
    }
}

TEST(UIAutoGroup, RebuildsOnlyWhenTheRowsChange)
{
    UIAutoGroup group(400, 0);
    group.SetMinimumViewDistance(10);
    for (int i = 0; i < 5; i++)
        group.AddElement(AgLeaf(100));
    // Passes are called by hand here because their return values are what is tested.
    group.SetFrame(PRect(0, 0, 320, 200));
    EXPECT_TRUE(group.CalculateLayoutTopToBottom(320, 200));
    UIElement* top = group.ChildAt(0);
    EXPECT_FALSE(group.CalculateLayoutTopToBottom(320, 200));
    // The same pointer means the containers were kept. It is compared before the next pass, which
    // rebuilds them.
    EXPECT_EQ(group.ChildAt(0), top);
    EXPECT_TRUE(group.CalculateLayoutTopToBottom(319, 200));
    EXPECT_EQ(AgCounts(group), (std::vector<int>{2, 2, 1}));
}

TEST(UIAutoGroup, PadsTheLastRowWithSpacersThatARebuildDiscards)
{
    UIAutoGroup group(400, UIAutoGroup::kPadLastRow);
    group.SetMinimumViewDistance(10);
    for (int i = 0; i < 5; i++)
        group.AddElement(AgLeaf(100));
    AgLayout(group, 320);
    UIElement* column = group.ChildAt(0);
    ASSERT_EQ(column->CountChildren(), 2);
    ASSERT_EQ(column->ChildAt(1)->CountChildren(), 3); // two elements and a spacer
    EXPECT_STREQ(column->ChildAt(1)->ChildAt(2)->Name(), UIAutoGroup::kMarkerName);
    // At 540 all five share one row: no spacer survives.
    AgLayout(group, 540);
    // A spacer treated as an element would make six and leave a second row here.
    EXPECT_EQ(AgCounts(group), (std::vector<int>{5}));
    EXPECT_EQ(group.ChildAt(0)->CountChildren(), 5);
}

TEST(UIAutoGroup, AWideElementFormsARowOfItsOwn)
{
    UIAutoGroup group(400, 0);
    group.SetMinimumViewDistance(0);
    group.AddElement(AgLeaf(50));
    group.AddElement(AgLeaf(500));
    group.AddElement(AgLeaf(50));
    AgLayout(group, 200);
    // 500 exceeds the width of 200 but is still placed, alone. The two 50s would fit together, yet
    // order is kept and they stay apart.
    EXPECT_EQ(AgCounts(group), (std::vector<int>{1, 1, 1}));
}

TEST(UIAutoGroup, DissolvesAMarkerElementTheCallerAdds)
{
    UIAutoGroup group(400, 0);
    group.SetMinimumViewDistance(0);
    // Carries the name the group gives its own spacers, so a rebuild takes its two leaves out and
    // flows them with the third.
    auto* marker = new UIElement(UI_GROUP_HORIZONTAL, UIAutoGroup::kMarkerName, 0, 0);
    marker->AddElement(AgLeaf(100));
    marker->AddElement(AgLeaf(100));
    group.AddElement(AgLeaf(100));
    group.AddElement(marker);
    AgLayout(group, 250);
    // Three elements flowed: rows of two and one; the marker is gone.
    EXPECT_EQ(AgCounts(group), (std::vector<int>{2, 1}));
    TList<UIElement*> elements, containers;
    UIAutoGroup::AddChildrenToList(&group, &elements, &containers);
    EXPECT_EQ(elements.CountItems(), 3);
    EXPECT_EQ(containers.CountItems(), 3); // the column and its two rows
}

TEST(UIAutoGroup, MeasuresAtTheDefaultWidthAndTakesTheFirstChildsLimits)
{
    for (int options : {0, UIAutoGroup::kOwnWidthLimits}) {
        SCOPED_TRACE(options);
        UIAutoGroup group(220, options);
        group.SetMinimumViewDistance(10);
        for (int i = 0; i < 5; i++)
            group.AddElement(AgLeaf(100, 30));
        AgLayout(group, 220);
        // Overwrites what the layout passes left, so the sizes read below come from the measuring
        // pass.
        group.SetPreferredSize(-1, -1);
        group.CalculateLayoutBottomToTop();
        float width = 0, height = 0;
        group.GetPreferredSize(&width, &height);
        // 220 holds two per row: three rows of 30, no spacing counted. The
        // rows of fixed leaves are at most 210 wide; taking the first
        // child's width limits caps the preferred width there.
        EXPECT_FLOAT_EQ(width, options == 0 ? 210 : 220);
        EXPECT_FLOAT_EQ(height, 90);
        float minWidth = 0, maxWidth = 0;
        // With kOwnWidthLimits the first child's 210 is not taken over, so the maximum stays at
        // 64000 and the preferred width at 220.
        group.GetSizeLimits(&minWidth, &maxWidth, nullptr, nullptr, nullptr, nullptr);
        if (options == 0)
            EXPECT_FLOAT_EQ(minWidth, 210); // the widest row: 100 + 10 + 100
        else
            EXPECT_FLOAT_EQ(maxWidth, 64000);
    }
}

} // namespace
