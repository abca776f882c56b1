#pragma once

// The widget input tests' window: a running, shown test window on a virtual
// input clock, into which a test adds its widget and whose script of
// presses it replays.

#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>

namespace test_support
{

// Replays the window's script and waits until every queued press has been
// handled and everything posted to the window so far has run.
inline void SettleWindow(TestWindow* window)
{
    window->ReplayScript();
    WaitForInputIdle(window);
    std::promise<void> done;
    window->PostLambda([&done] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// A press at `point` that the window reads as held until `until` of its
// virtual clock, then released; the window settles after.
inline void HoldPress(HeldButtonWindow* window, PPoint point, std::int64_t until)
{
    window->holdUntil.store(until);
    window->Press(point);
    window->ReplayScript();
    WaitForInputIdle(window);
    window->holdUntil.store(0);
    window->ReleaseButtons(point);
    SettleWindow(window);
}

// A running window of the fixture's size, shown, on a virtual input clock,
// with a plain root element as large as the window; it quits with the
// fixture. A fixture that overrides SetUp calls this one first
// (ASSERT_NO_FATAL_FAILURE).
class ShownWindowTest : public ::testing::Test
{
protected:
    ShownWindowTest(float width, float height) : fWidth(width), fHeight(height) {}

    void SetUp() override
    {
        window = MakeWindow(fWidth, fHeight);
        ASSERT_NE(window->Run(), 0);
        holder = std::make_unique<TestWindowHolder>(window);
        window->SetInputClock(clock.Clock());
        root = PlainElement(PRect(0, 0, fWidth, fHeight), "root");
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
    }

    void Settle() { SettleWindow(window); }
    // The window SetUp shows: a TestWindow, or one derived from it.
    virtual TestWindow* MakeWindow(float width, float height)
    {
        return new TestWindow(width, height);
    }

    InputTestClock clock;
    TestWindow* window = nullptr;
    std::unique_ptr<TestWindowHolder> holder;
    UIElement* root = nullptr;

private:
    float fWidth;
    float fHeight;
};

} // namespace test_support
