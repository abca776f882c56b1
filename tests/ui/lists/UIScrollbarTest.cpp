#include "ui/lists/UIScrollbar.h"

#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/colour/UIColorManager.h"
#include "ui/lists/UIScrollGroup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using test_support::TestWindow;

namespace
{

std::unique_ptr<UIElement> BarTarget(PRect frame, PRect content, PPoint position)
{
    auto target =
        std::make_unique<UIElement>(frame, "target", UI_FLAGS_NONE, 0.0f, UIElement::kNoLimit, 0.0f,
                                    UIElement::kNoLimit, 0.0f, 0.0f);
    if (content.left != 0 || content.top != 0 || content.right != -1 || content.bottom != -1)
        target->SetDataRectangle(content, 1, 1, false);
    target->SetDataPosition(position, false);
    return target;
}

TEST(UIScrollbarTest, WidthComesFromTheColourTable)
{
    struct Case {
        const char* name;
        std::uint32_t entry;
        float expected; // < 0: floor(1.2 x the size unit)
    };
    const Case cases[] = {
        {"0 follows the size unit", 0, -1},
        {"1 is 16", 1, 16},
        {"2 as is", 2, 2},
        {"60 as is", 60, 60},
        {"61 is 16", 61, 16},
        {"huge is 16", 0x80000000u, 16},
    };
    UIColorManager::Acquire(nullptr, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui_color_manager->SetRGBColor(0x84FFFF, c.entry);
        const float expected = c.expected >= 0 ? c.expected : std::floor(1.2f * UIElement::Unit(1));
        UIScrollbar bar(PRect(0, 0, 16, 100), "bar", 1, nullptr, 16, 16);
        EXPECT_EQ(bar.ScrollbarWidth(), expected);
    }
    UIColorManager::Release(nullptr);
}

// A 16-pixel vertical bar of 200 pixels beside a 100-pixel-high target,
// before its first drawing (no arrow boxes: the track is the whole bar).
TEST(UIScrollbarTest, KnobGeometryFollowsTheTargetsScrollData)
{
    struct Case {
        const char* name;
        PRect content;
        PPoint position;
        PRect knob;
        bool hidden;
    };
    const PRect none(0, 0, -1, -1);
    const Case cases[] = {
        // size 100/400 = 0.25 -> 50 pixels; offset floor(150 x pos + 0.499).
        {"quarter at the start", PRect(0, 0, 100, 400), PPoint(0, 0), PRect(0, 0, 16, 50), false},
        {"quarter in the middle", PRect(0, 0, 100, 400), PPoint(0, 150), PRect(0, 75, 16, 125),
         false},
        {"quarter at the end", PRect(0, 0, 100, 400), PPoint(0, 300), PRect(0, 150, 16, 200),
         false},
        {"content starting at 50", PRect(0, 50, 100, 450), PPoint(0, 200), PRect(0, 75, 16, 125),
         false},
        // 100/10000 x 200 = 2 pixels, but never shorter than the width.
        {"long content keeps a bar-wide knob", PRect(0, 0, 100, 10000), PPoint(0, 0),
         PRect(0, 0, 16, 16), false},
        {"content as high as the view", PRect(0, 0, 100, 100), PPoint(0, 0), PRect(0, 0, 16, 200),
         true},
        {"content smaller than the view", PRect(0, 0, 100, 40), PPoint(0, 0), PRect(0, 0, 16, 200),
         true},
        {"zero content", PRect(0, 0, 100, 0), PPoint(0, 0), PRect(0, 0, 16, 200), true},
        {"empty list: minus the spacing", PRect(0, 0, 100, -4), PPoint(0, 0), PRect(0, 0, 16, 200),
         true},
        {"no scroll data", none, PPoint(0, 0), PRect(0, 0, 16, 200), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = BarTarget(PRect(0, 0, 100, 100), c.content, c.position);
        UIScrollbar bar(PRect(0, 0, 16, 200), "bar", 1, target.get(), 16, 16);
        bar.SetScrollbarWidth(16);
        float position = -1, size = -1;
        bar.CalculateKnobPosAndSize(position, size);
        EXPECT_TRUE(std::isfinite(position) && std::isfinite(size));
        EXPECT_EQ(bar.CalculateKnobFrame(), c.knob);
        EXPECT_EQ(bar.ShouldBeHidden(), c.hidden);
    }

    // Horizontal: 100/800 of 200 = 25 pixels; position 200/700 of 175 = 50.
    auto wide = BarTarget(PRect(0, 0, 100, 100), PRect(0, 0, 800, 100), PPoint(200, 0));
    UIScrollbar horizontal(PRect(0, 0, 200, 16), "bar", 0, wide.get(), 16, 16);
    horizontal.SetScrollbarWidth(16);
    EXPECT_EQ(horizontal.CalculateKnobFrame(), PRect(50, 0, 75, 16));
}

// Drawing records the 16-pixel arrow boxes; the track between them is 168
// pixels: a quarter is 42, the middle of the free 126 is 63 below the box.
TEST(UIScrollbarTest, DrawnBarPutsTheKnobBetweenItsArrowBoxes)
{
    auto target = BarTarget(PRect(0, 0, 100, 100), PRect(0, 0, 100, 400), PPoint(0, 150));
    UIScrollbar bar(PRect(0, 0, 16, 200), "bar", 1, target.get(), 16, 16);
    bar.SetScrollbarWidth(16);
    PBufferWindow buffer;
    ASSERT_EQ(buffer.SetTo(PRect(0, 0, 20, 200), 4), 0);
    bar.Render(&buffer);
    EXPECT_EQ(bar.StartArrowBox(), PRect(0, 0, 16, 16));
    EXPECT_EQ(bar.EndArrowBox(), PRect(0, 184, 16, 200));
    EXPECT_EQ(bar.KnobFrame(), PRect(0, 79, 16, 121));
}

// The step of a wheel push: the position moves by speed + remainder and is
// rounded; reaching an end stops at once and clears the motion.
TEST(UIScrollbarTest, InertialStepMovesRoundsAndStopsAtTheEnds)
{
    struct Case {
        const char* name;
        float position;
        float speed;
        float remainder;
        float expectedPosition;
        float expectedRemainder;
        bool goesOn;
    };
    // Content 0..400 in a 100-pixel view: positions 0..300.
    const Case cases[] = {
        {"sub-pixel part carried", 100, 3.5f, 0.25f, 104, -0.25f, true},
        {"past the end stops at the end", 295, 8, 0, 300, 0, false},
        {"past the start stops at the start", 2, -4, 0, 0, 0, false},
        {"at the start already", 0, -4, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto target =
            BarTarget(PRect(0, 0, 100, 100), PRect(0, 0, 100, 400), PPoint(0, c.position));
        UIScrollbar bar(PRect(100, 0, 116, 100), "bar", 1, target.get(), 16, 16);
        bar.SmoothScroll().speed = c.speed;
        bar.SmoothScroll().remainder = c.remainder;
        EXPECT_EQ(bar.DoAnimation(), c.goesOn);
        EXPECT_EQ(target->DataPosition().y, c.expectedPosition);
        EXPECT_EQ(bar.SmoothScroll().remainder, c.expectedRemainder);
        if (!c.goesOn) {
            EXPECT_EQ(bar.SmoothScroll().speed, 0.0f);
        }
    }
}

TEST(UIScrollbarTest, TrackpadMovesAlongTheBarsAxisOnly)
{
    struct Case {
        const char* name;
        float dx;
        float dy;
        float expected;
    };
    const Case cases[] = {
        {"horizontal motion ignored", 30, 0, 100},
        {"down by 30", 0, 30, 130},
        {"up past the start", 0, -500, 0},
        {"down past the end", 0, 500, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = BarTarget(PRect(0, 0, 100, 100), PRect(0, 0, 100, 400), PPoint(0, 100));
        UIScrollbar bar(PRect(100, 0, 116, 100), "bar", 1, target.get(), 16, 16);
        bar.Trackpad(PPoint(), c.dx, c.dy, 0);
        EXPECT_EQ(target->DataPosition().y, c.expected);
    }
}

// With the collapse behaviour a bar whose content is all in view shrinks to
// one pixel and gives the rest to its group's target; growing content undoes
// both before the bar is drawn again.
TEST(UIScrollbarTest, CollapseShrinksTheBarAndRestoreUndoesIt)
{
    auto* target = test_support::PlainElement(PRect(0, 0, 10, 10), "target");
    target->SetDataRectangle(PRect(0, 0, 184, 80), 1, 1, false);
    UIScrollGroup group(0, "group", 0, 2, target, nullptr);
    UIScrollbar* bar = group.Scrollbar(1);
    bar->SetScrollbarWidth(16);
    bar->SetBehaviour(UIScrollbar::kCollapse);
    group.SetFrame(PRect(0, 0, 200, 100));
    group.RecalculateElements(PRect(0, 0, 200, 100));
    ASSERT_EQ(bar->Frame(), PRect(184, 0, 200, 100));
    ASSERT_EQ(target->Frame(), PRect(0, 0, 184, 100));

    PBufferWindow buffer;
    ASSERT_EQ(buffer.SetTo(PRect(0, 0, 200, 100), 4), 0);
    bar->Render(&buffer);
    EXPECT_TRUE(bar->IsCollapsed());
    EXPECT_EQ(bar->ScrollbarWidth(), 1.0f);
    EXPECT_EQ(bar->Frame(), PRect(199, 0, 200, 100));
    EXPECT_EQ(target->Frame(), PRect(0, 0, 199, 100));
    EXPECT_EQ(buffer.GetPixel(199, 50), 0u) << "a collapsed bar draws nothing";
    // A layout while collapsed keeps the pixel.
    group.RecalculateElements(PRect(0, 0, 200, 100));
    EXPECT_EQ(bar->Frame(), PRect(199, 0, 200, 100));

    target->SetDataRectangle(PRect(0, 0, 199, 400), 1, 1, false);
    bar->Render(&buffer);
    EXPECT_FALSE(bar->IsCollapsed());
    EXPECT_EQ(bar->ScrollbarWidth(), 16.0f);
    EXPECT_EQ(bar->Frame(), PRect(184, 0, 200, 100));
    EXPECT_EQ(target->Frame(), PRect(0, 0, 184, 100));
    EXPECT_NE(buffer.GetPixel(199, 50), 0u);
}

// A press on the knob drags it through the scripted window: a 200-pixel bar
// with 16-pixel arrows over content 0..800 shown 200 high has a 42-pixel
// knob and 126 pixels of free track, so each pixel is 600/126 of content.
TEST(UIScrollbarTest, PressAndDragOnTheKnobScrollsTheTarget)
{
    test_support::EventLog log;
    test_support::InputTestClock clock(&log);
    auto* window = new TestWindow(200, 220);
    test_support::TestWindowHolder holder(window);
    window->SetInputClock(clock.Clock());
    UIElement* root = test_support::PlainElement(PRect(0, 0, 200, 220), "root");
    window->SetRootElement(root, false, true, false);
    window->OpenWindow();

    auto* target = test_support::PlainElement(PRect(0, 0, 10, 10), "target");
    auto* group = new UIScrollGroup(0, "group", 0, 2, target, nullptr);
    group->Scrollbar(1)->SetScrollbarWidth(16);
    root->AddElement(group);
    {
        ASSERT_TRUE(window->LockViewHierarchy());
        group->SetFrame(PRect(0, 0, 116, 200));
        group->RecalculateElements(PRect(0, 0, 116, 200));
        target->SetDataRectangle(PRect(0, 0, 100, 800), 1, 1, false);
        window->Invalidate();
        window->UnlockViewHierarchy();
    }
    window->RunMainThreadPass();
    UIScrollbar* bar = group->Scrollbar(1);
    ASSERT_EQ(bar->KnobFrame(), PRect(100, 16, 116, 58));

    // Grab 14 below the knob's top; 63 pixels down is half the free track.
    // The third move at 93 is delivered only after the loop polled the
    // second, that is after it handled the first: the position is settled.
    window->Press(PPoint(108, 30));
    for (int i = 0; i < 3; i++)
        window->Move(PPoint(108, 93));
    window->Move(PPoint(108, 500)).ReleaseButtons(PPoint(108, 500));
    int movesAt93 = 0;
    float halfWay = -1;
    window->onPointerStep = [&](const test_support::ScriptStep& step) {
        if (step.kind != test_support::ScriptStep::kMove || step.point.y != 93 || ++movesAt93 != 3)
            return;
        ASSERT_TRUE(window->LockViewHierarchy());
        halfWay = target->DataPosition().y;
        window->UnlockViewHierarchy();
    };
    window->ReplayScript();
    test_support::WaitForInputIdle(window);
    EXPECT_EQ(halfWay, 300.0f) << "half way down the track: half of 600";
    EXPECT_EQ(target->DataPosition().y, 600.0f) << "past the end: the end";
    EXPECT_FALSE(bar->IsDragging());
}

} // namespace
