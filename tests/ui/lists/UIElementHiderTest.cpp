/*
 * Tests a toggle square that shows and hides another element, using real window input, layout and
 * drawn pixels. The fixture's Build stacks the elements in a column, and presses then go through
 * the window, so each check sees the state after a full input and layout pass. A bound int records
 * what the hider reports, starting from a value that is neither 0 nor 1. The last test needs no
 * window: it lays out a bare row and compares the square's side with font metrics.
 */
#include "ui/lists/UIElementHider.h"

#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

using test_support::PlainElement;
using test_support::TestWindow;
using test_support::TestWindowHolder;
using test_support::WaitForInputIdle;

// A shown window whose root is a column: the hider, its target (40 high)
// and an element below (20 high), 4 pixels apart.
class UIElementHiderInput : public ::testing::Test
{
protected:
    // Can run more than once in a test, so it replaces every pointer and resets bound. With a
    // square of side S, the column puts the target at S + 4 and the element below it at S + 48.
    void Build(bool open)
    {
        window = new TestWindow(200, 200);
        holder = std::make_unique<TestWindowHolder>(window);
        ASSERT_NE(window->Run(), 0);
        column = new UIElement(UI_GROUP_VERTICAL, "column", 1, 0);
        column->SetInsideMargins(0, 0, 0, 0);
        column->SetMinimumViewDistance(4);
        target = PlainElement(PRect(0, 0, 100, 40), "target");
        target->SetSizeLimits(100, 100, 40, 40, 0, 0);
        below = PlainElement(PRect(0, 0, 100, 20), "below");
        below->SetSizeLimits(100, 100, 20, 20, 0, 0);
        bound = -1;
        hider = new UIElementHider(target, open, &bound, nullptr);
        column->AddElement(hider);
        column->AddElement(target);
        column->AddElement(below);
        // Hidden once in its group: adding gives a child its group's count.
        if (!open)
            target->Hide();
        window->SetRootElement(column, false, true, false);
        window->OpenWindow();
        LayOut();
    }
    // Frames are read straight after this, so the layout is invalidated first and the pass then
    // recomputes it.
    void LayOut()
    {
        column->InvalidateLayout();
        window->RunMainThreadPass();
    }
    // Input must be idle before the layout pass; otherwise frames and pixels could be read before
    // the press had its effect.
    void PressAt(PPoint point)
    {
        window->Press(point).ReleaseButtons(point);
        window->ReplayScript();
        WaitForInputIdle(window);
        LayOut();
    }
    // A fingerprint of the pixels the hider drew.
    std::uint64_t Picture()
    {
        // Multiplying before each addition makes the sum depend on pixel order, so the same
        // colours in another arrangement normally differ. Overflow simply wraps, as the type is
        // unsigned.
        std::uint64_t sum = 0;
        const PRect frame = hider->Frame();
        for (int y = int(frame.top); y < int(frame.bottom); y++)
            for (int x = int(frame.left); x < int(frame.right); x++)
                sum = sum * 31 + window->Pixel(x, y);
        return sum;
    }
    // Rounds down to a whole pixel: a square from 0 to 15 gives 7.
    PPoint Centre() const
    {
        const PRect frame = hider->Frame();
        return PPoint(std::floor((frame.left + frame.right) / 2),
                      std::floor((frame.top + frame.bottom) / 2));
    }

    test_support::DefaultFontEngine engine;
    TestWindow* window = nullptr;
    // Declared after engine, so it is destroyed before it.
    std::unique_ptr<TestWindowHolder> holder;
    UIElement* column = nullptr;
    UIElementHider* hider = nullptr;
    UIElement* target = nullptr;
    UIElement* below = nullptr;
    int bound = -1;
};

// Two clicks return to the first state; the bound int follows each change,
// the target's visibility and the triangle drawn with it.
TEST_F(UIElementHiderInput, TwoClicksReturnToTheFirstState)
{
    for (bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "closed");
        Build(open);
        const std::uint64_t firstPicture = Picture();
        EXPECT_EQ(bound, -1); // construction writes nothing
        PressAt(Centre());
        EXPECT_EQ(hider->IsOpen(), !open);
        EXPECT_EQ(bound, open ? 0 : 1);
        // One click has inverted the starting state, so a target that began open is now hidden.
        EXPECT_EQ(target->IsHiddenComparedTo(nullptr), open);
        EXPECT_NE(Picture(), firstPicture);
        PressAt(Centre());
        EXPECT_EQ(hider->IsOpen(), open);
        EXPECT_EQ(bound, open ? 1 : 0);
        EXPECT_EQ(target->IsHiddenComparedTo(nullptr), !open);
        EXPECT_EQ(Picture(), firstPicture);
        // Ends this round's window before Build makes the next; assigning over a live holder would
        // create the second window first.
        holder.reset();
    }
}

// Only a press at least two pixels inside the square toggles.
TEST_F(UIElementHiderInput, PressOnTheTwoPixelRimDoesNothing)
{
    Build(true);
    const PRect frame = hider->Frame();
    // The rim takes two pixels on each side. At width 6 the toggling columns are 2 and 3, so the
    // cases stay distinct.
    ASSERT_GE(frame.Width(), 6);
    const float midX = std::floor((frame.left + frame.right) / 2);
    const float midY = std::floor((frame.top + frame.bottom) / 2);
    struct Case {
        const char* name;
        PPoint point;
        bool toggles;
    };
    // Right and bottom are exclusive, so the last pixel is right - 1. For a square from 0 to 15,
    // columns 2 and 12 toggle while 0, 1, 13 and 14 do not.
    const Case cases[] = {
        {"left edge", PPoint(frame.left, midY), false},
        {"second from left", PPoint(frame.left + 1, midY), false},
        {"third from left", PPoint(frame.left + 2, midY), true},
        {"third from right", PPoint(frame.right - 3, midY), true},
        {"second from right", PPoint(frame.right - 2, midY), false},
        {"right edge", PPoint(frame.right - 1, midY), false},
        {"second from top", PPoint(midX, frame.top + 1), false},
        {"third from top", PPoint(midX, frame.top + 2), true},
        {"second from bottom", PPoint(midX, frame.bottom - 2), false},
        {"third from bottom", PPoint(midX, frame.bottom - 3), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The state carries over from case to case, so each press is judged against the state just
        // before it.
        const bool before = hider->IsOpen();
        const int boundBefore = bound;
        PressAt(c.point);
        EXPECT_EQ(hider->IsOpen(), c.toggles ? !before : before);
        if (!c.toggles) {
            EXPECT_EQ(bound, boundBefore);
        }
    }
}

// The hidden target takes no room in the column; shown again it takes its
// 40 pixels and the gap back.
TEST_F(UIElementHiderInput, HidingTheTargetGivesUpItsRoom)
{
    Build(true);
    // The column has no inside margins and the hider comes first, so its height is also the offset
    // where the first gap starts.
    const float side = hider->Frame().Height();
    EXPECT_FLOAT_EQ(target->Frame().top, side + 4);
    EXPECT_FLOAT_EQ(below->Frame().top, side + 4 + 40 + 4);
    PressAt(Centre());
    // The target's gap goes with it: the offset drops from side + 48 to side + 4.
    EXPECT_FLOAT_EQ(below->Frame().top, side + 4);
    PressAt(Centre());
    EXPECT_FLOAT_EQ(target->Frame().top, side + 4);
    EXPECT_FLOAT_EQ(below->Frame().top, side + 4 + 40 + 4);
    // DoOpen with the current state changes nothing.
    bound = 7;
    // Two presses left the hider open, and 7 is a value no toggle writes, so even a repeated write
    // of 1 would show.
    hider->DoOpen(true);
    EXPECT_EQ(bound, 7);
}

// The square's side: the system font's standard string height, or a given
// font's ascent and descent together.
TEST(UIElementHiderSize, SideComesFromTheFont)
{
    test_support::DefaultFontEngine engine;
    struct Case {
        const char* name;
        float points; // 0: no font
    };
    const Case cases[] = {{"system font", 0}, {"10 pt", 10}, {"24 pt", 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PFont* font = c.points > 0 ? engine->GetFont(nullptr, 0, c.points, 0) : nullptr;
        float expected = 0;
        if (font != nullptr) {
            ASSERT_GT(font->Ascent(), 0);
            // Taking the absolute value accepts either sign of descent: ascent 9 with descent 3 or
            // -3 gives 12.
            expected = float(font->Ascent() + std::abs(font->Descent()));
        } else {
            expected = std::floor(engine->GetStandardStringHeight(nullptr));
        }
        UIElement* target = PlainElement(PRect(0, 0, 10, 10));
        std::unique_ptr<UIElement> row(new UIElement(UI_GROUP_HORIZONTAL, "row", 0, 0));
        auto* hider = new UIElementHider(target, true, nullptr, font);
        row->AddElement(hider);
        row->AddElement(target);
        // Frames are only meaningful after this layout, which must give the hider its full side in
        // both directions.
        row->CalculateLayout(200, 100);
        EXPECT_FLOAT_EQ(hider->Side(), expected);
        EXPECT_FLOAT_EQ(hider->Frame().Width(), expected);
        EXPECT_FLOAT_EQ(hider->Frame().Height(), expected);
        EXPECT_NE(target->Flags() & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN, 0u);
        // Matches the GetFont call above; the system font case has nothing to release.
        if (font != nullptr)
            font->Release();
    }
}

} // namespace
