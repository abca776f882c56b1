#include "ui/lists/UIScrollGroup.h"

#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/ParamCaseName.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/colour/UIColorManager.h"
#include "ui/containers/UIBorder.h"
#include "ui/lists/UIScrollbar.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

// The frame every layout case is laid out in: 200 x 150 at (10, 20).
constexpr PRect kGroupFrame(10, 20, 210, 170);

struct GroupLayoutCase {
    std::string name;
    std::int32_t horizontalMode;
    std::int32_t verticalMode;
    std::int32_t flags;
    float horizontalWidth;
    float verticalWidth;
    float offsets;
    PRect horizontal; // left, top, right, bottom; unused when the bar is off
    PRect vertical;
    PRect target;
};

class UIScrollGroupLayoutTest : public ::testing::TestWithParam<GroupLayoutCase>
{
};

// Expected frames worked out by hand from R = (10, 20, 210, 170).
const GroupLayoutCase kGroupLayoutCases[] = {
    {"NoBars", 0, 0, 0, 10, 16, 0, {}, {}, PRect(10, 20, 210, 170)},
    {"TopOnly", 1, 0, 0, 10, 16, 0, PRect(10, 20, 210, 30), {}, PRect(10, 30, 210, 170)},
    {"BottomOnly", 2, 0, 0, 10, 16, 0, PRect(10, 160, 210, 170), {}, PRect(10, 20, 210, 160)},
    {"LeftOnly", 0, 1, 0, 10, 16, 0, {}, PRect(10, 20, 26, 170), PRect(26, 20, 210, 170)},
    {"RightOnly", 0, 2, 0, 10, 16, 0, {}, PRect(194, 20, 210, 170), PRect(10, 20, 194, 170)},
    {"TopAndLeft", 1, 1, 0, 10, 16, 0, PRect(26, 20, 210, 30), PRect(10, 30, 26, 170),
     PRect(26, 30, 210, 170)},
    {"TopAndRight", 1, 2, 0, 10, 16, 0, PRect(10, 20, 194, 30), PRect(194, 30, 210, 170),
     PRect(10, 30, 194, 170)},
    {"BottomAndLeft", 2, 1, 0, 10, 16, 0, PRect(26, 160, 210, 170), PRect(10, 20, 26, 160),
     PRect(26, 20, 210, 160)},
    {"BottomAndRight", 2, 2, 0, 10, 16, 0, PRect(10, 160, 194, 170), PRect(194, 20, 210, 160),
     PRect(10, 20, 194, 160)},
    // Leaving the corner free shortens both bars by the larger width.
    {"CornerFreeWiderVertical", 2, 2, 0x40, 10, 16, 0, PRect(10, 160, 194, 170),
     PRect(194, 20, 210, 154), PRect(10, 20, 194, 160)},
    {"CornerFreeWiderHorizontal", 2, 2, 0x40, 16, 10, 0, PRect(10, 154, 194, 170),
     PRect(200, 20, 210, 154), PRect(10, 20, 200, 154)},
    {"BottomOnlyWithOffsetAndCornerFree",
     2,
     0,
     0x40,
     10,
     16,
     8,
     PRect(18, 160, 200, 170),
     {},
     PRect(10, 20, 210, 160)},
    // A border of width 1 (flag 0x10) insets everything by a pixel.
    {"RightWithBorder",
     0,
     2,
     0x10,
     10,
     16,
     0,
     {},
     PRect(193, 21, 209, 169),
     PRect(11, 21, 193, 169)},
};

TEST_P(UIScrollGroupLayoutTest, PlacesBarsAndTarget)
{
    const GroupLayoutCase& c = GetParam();
    UIElement* target = test_support::PlainElement(PRect(0, 0, 10, 10), "target");
    UIScrollGroup group(c.flags, "group", c.horizontalMode, c.verticalMode, target, nullptr);
    group.Scrollbar(0)->SetScrollbarWidth(c.horizontalWidth);
    group.Scrollbar(1)->SetScrollbarWidth(c.verticalWidth);
    group.SetScrollbarOffsets(c.offsets);
    group.SetFrame(kGroupFrame);
    group.RecalculateElements(kGroupFrame);
    if (c.horizontalMode != 0) {
        EXPECT_EQ(group.Scrollbar(0)->Frame(), c.horizontal);
    }
    if (c.verticalMode != 0) {
        EXPECT_EQ(group.Scrollbar(1)->Frame(), c.vertical);
    }
    EXPECT_EQ(target->Frame(), c.target);
    EXPECT_EQ(group.ContentFrame(), c.target);
    // Hidden exactly when their mode is 0, and attached to the target only
    // when shown.
    EXPECT_EQ(group.Scrollbar(0)->IsHiddenComparedTo(), c.horizontalMode == 0);
    EXPECT_EQ(group.Scrollbar(1)->IsHiddenComparedTo(), c.verticalMode == 0);
    EXPECT_EQ(target->Scrollbar(0), c.horizontalMode != 0 ? group.Scrollbar(0) : nullptr);
    EXPECT_EQ(target->Scrollbar(1), c.verticalMode != 0 ? group.Scrollbar(1) : nullptr);
}

INSTANTIATE_TEST_SUITE_P(Layouts, UIScrollGroupLayoutTest, ::testing::ValuesIn(kGroupLayoutCases),
                         test_support::CaseName<GroupLayoutCase>);

// The default border: the first of the bits 0x02, 0x04, 0x08, 0x20, 0x10 that
// is set names the sides drawn (blended over a blank buffer); the others
// stay blank.
TEST(UIScrollGroupTest, DefaultBorderSidesFollowTheFirstFlagInOrder)
{
    struct Case {
        const char* name;
        std::int32_t flags;
        bool left, top, right, bottom;
    };
    const Case cases[] = {
        {"0x02 left, top, bottom", 0x02, true, true, false, true},
        {"0x04 left, top, right", 0x04, true, true, true, false},
        {"0x08 left and top", 0x08, true, true, false, false},
        {"0x20 bottom", 0x20, false, false, false, true},
        {"0x10 all four", 0x10, true, true, true, true},
        {"0x02 wins over 0x10", 0x02 | 0x10, true, true, false, true},
        {"0x20 wins over 0x10", 0x20 | 0x10, false, false, false, true},
        {"0x08 wins over 0x20", 0x08 | 0x20, true, true, false, false},
    };
    UIColorManager::Acquire(nullptr, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIScrollGroup group(c.flags, "group", 0, 0, nullptr, nullptr);
        UIBorder* border = group.Border();
        ASSERT_NE(border, nullptr);
        EXPECT_EQ(border->Width(), 1);
        EXPECT_NE(border->Flags() & UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING, 0u);
        EXPECT_EQ(group.ChildAt(0), border);
        group.RecalculateElements(PRect(0, 0, 40, 30));
        PBufferWindow buffer;
        ASSERT_EQ(buffer.SetTo(PRect(0, 0, 40, 30), 4), 0);
        border->Render(&buffer);
        EXPECT_EQ(buffer.GetPixel(0, 15) != 0u, c.left);
        EXPECT_EQ(buffer.GetPixel(20, 0) != 0u, c.top);
        EXPECT_EQ(buffer.GetPixel(39, 15) != 0u, c.right);
        EXPECT_EQ(buffer.GetPixel(20, 29) != 0u, c.bottom);
    }
    UIColorManager::Release(nullptr);

    UIScrollGroup plain(0x40 | 0x80, "group", 0, 0, nullptr, nullptr);
    EXPECT_EQ(plain.Border(), nullptr);

    // A given border is used whatever the flags say, and marked.
    auto* given = new UIBorder(3, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u);
    UIScrollGroup withGiven(0x10, "group", 0, 2, nullptr, given);
    EXPECT_EQ(withGiven.Border(), given);
    EXPECT_NE(given->Flags() & UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING, 0u);
    EXPECT_EQ(given->Parent(), &withGiven);
}

TEST(UIScrollGroupTest, ChildOrderAndWheelRouting)
{
    UIElement* target = test_support::PlainElement(PRect(0, 0, 10, 10), "target");
    UIScrollGroup group(0x10, "group", 0, 2, target, nullptr);
    ASSERT_EQ(group.CountChildren(), 4);
    EXPECT_EQ(group.ChildAt(0), group.Border());
    EXPECT_STREQ(group.ChildAt(1)->Name(), "hscrollbar");
    EXPECT_STREQ(group.ChildAt(2)->Name(), "vscrollbar");
    EXPECT_EQ(group.ChildAt(3), target);
    EXPECT_EQ(group.GroupKind(), kScrollGroupKind);
    EXPECT_EQ(group.Flags(), UI_RESTRICT_CHILDREN_CLIPPING_RECT | UI_WILL_DRAW);

    // Shift sends the wheel to the horizontal bar, hidden or not; anything
    // else to the vertical one. A tick down adds 4 to the bar's speed.
    group.MouseWheel(PPoint(), -1, 0x1);
    EXPECT_EQ(group.Scrollbar(0)->SmoothScroll().speed, 4.0f);
    EXPECT_EQ(group.Scrollbar(1)->SmoothScroll().speed, 0.0f);
    group.MouseWheel(PPoint(), 1, 0);
    EXPECT_EQ(group.Scrollbar(1)->SmoothScroll().speed, -4.0f);
}

// Bar modes change at run time: a bar shown, moved and hidden again keeps a
// balanced hidden count.
TEST(UIScrollGroupTest, SetScrollbarModeShowsAndHidesOnce)
{
    UIElement* target = test_support::PlainElement(PRect(0, 0, 10, 10), "target");
    UIScrollGroup group(0, "group", 0, 0, target, nullptr);
    group.Scrollbar(1)->SetScrollbarWidth(16);
    group.SetFrame(PRect(0, 0, 100, 50));
    group.SetScrollbarMode(1, 2);
    EXPECT_FALSE(group.Scrollbar(1)->IsHiddenComparedTo());
    EXPECT_EQ(target->Frame(), PRect(0, 0, 84, 50));
    group.SetScrollbarMode(1, 1);
    EXPECT_EQ(target->Frame(), PRect(16, 0, 100, 50));
    group.SetScrollbarMode(1, 0);
    EXPECT_TRUE(group.Scrollbar(1)->IsHiddenComparedTo());
    EXPECT_EQ(group.Scrollbar(1)->HiddenCounter(), 1);
    EXPECT_EQ(target->Frame(), PRect(0, 0, 100, 50));
}

} // namespace
