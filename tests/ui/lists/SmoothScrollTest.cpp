#include "ui/lists/SmoothScroll.h"

#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowAnimationFixtures.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

using ull = unsigned long long;

bool SmoothStepNever(ull)
{
    return false;
}

// Runs steps until the record says the motion is over; answers the speeds
// the owner moved by (the speed after each true step). Bounded so a record
// that never ends fails instead of hanging.
std::vector<float> SmoothRunToEnd(SmoothScrollState& state, int* steps)
{
    std::vector<float> moved;
    *steps = 0;
    while (*steps < 1000) {
        ++*steps;
        if (!state.CalculateNextState())
            break;
        moved.push_back(state.speed);
    }
    return moved;
}

TEST(SmoothScrollTest, OneWheelTickDecaysLinearlyAndEndsOnTheNinthStep)
{
    SmoothScrollState state;
    state.DoMouseWheel(-1, nullptr, SmoothStepNever, 1000000);
    EXPECT_EQ(state.speed, 4.0f);
    int steps = 0;
    const std::vector<float> moved = SmoothRunToEnd(state, &steps);
    // 3.5 + 3.0 + ... + 0.5 = 14 pixels in seven steps, an eighth at 0.
    EXPECT_EQ(moved, (std::vector<float>{3.5f, 3.0f, 2.5f, 2.0f, 1.5f, 1.0f, 0.5f, 0.0f}));
    EXPECT_EQ(steps, 9);
    EXPECT_EQ(state.speed, 0.0f);

    // Full speed towards the start ends on the 101st step.
    SmoothScrollState full;
    full.speed = -50.0f;
    SmoothRunToEnd(full, &steps);
    EXPECT_EQ(steps, 101);
}

TEST(SmoothScrollTest, WheelTicksCloserThan12msCountOnce)
{
    struct Case {
        const char* name;
        std::int64_t gapUs;
        float delta;
        float expectedSpeed;
    };
    const Case cases[] = {
        {"11999us down", 11999, -1, 4.0f},
        {"12000us down", 12000, -1, 8.0f},
        {"12000us up", 12000, 3, -8.0f},
        {"zero delta counts as down", 12000, 0, 8.0f},
        {"size of delta ignored", 12000, -100, 8.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmoothScrollState state;
        state.DoMouseWheel(c.delta, nullptr, SmoothStepNever, 5000000);
        state.DoMouseWheel(c.delta, nullptr, SmoothStepNever, 5000000 + c.gapUs);
        EXPECT_EQ(state.speed, c.expectedSpeed);
    }
    // The last wheel time survives a reset and a removal on an idle record.
    SmoothScrollState state;
    state.DoMouseWheel(-1, nullptr, SmoothStepNever, 5000000);
    state.ResetAndRemoveAnimation();
    state.DoMouseWheel(-1, nullptr, SmoothStepNever, 5011999);
    EXPECT_EQ(state.speed, 0.0f);
    EXPECT_EQ(state.lastWheelTime, 5000000);
}

TEST(SmoothScrollTest, SpeedIsCappedAtMaxScrollingDeltaY)
{
    struct Case {
        const char* name;
        float start;
        float delta;
        std::int32_t mode; // -1: a wheel tick instead of a step
        float expected;
    };
    const Case cases[] = {
        {"tick down past the cap", 48.0f, -1, -1, 50.0f},
        {"tick up past the cap", -47.0f, 1, -1, -50.0f},
        {"auto-scroll to end at the cap", 49.9f, 0, 2, 50.0f},
        {"auto-scroll to start at the cap", -49.9f, 0, 1, -50.0f},
        {"auto-scroll to start grows", -10.0f, 0, 1, -10.25f},
        {"other mode keeps speed", 7.0f, 0, 5, 7.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmoothScrollState state;
        state.speed = c.start;
        if (c.mode < 0) {
            state.DoMouseWheel(c.delta, nullptr, SmoothStepNever, 1000000);
        } else {
            state.scrollMode = c.mode;
            EXPECT_TRUE(state.CalculateNextState());
        }
        EXPECT_EQ(state.speed, c.expected);
    }
}

TEST(SmoothScrollTest, CoastingEndsAtZeroAndClearsTheRemainder)
{
    SmoothScrollState state;
    state.speed = 0.5f;
    state.remainder = 0.25f;
    state.animation = &state; // any non-null handle
    EXPECT_TRUE(state.CalculateNextState());
    EXPECT_EQ(state.speed, 0.0f);
    EXPECT_FALSE(state.CalculateNextState());
    EXPECT_EQ(state.animation, nullptr);

    // Overshooting zero ends at once.
    state.speed = -0.3f;
    state.remainder = 0.4f;
    state.animation = &state;
    EXPECT_FALSE(state.CalculateNextState());
    EXPECT_EQ(state.speed, 0.0f);
    EXPECT_EQ(state.remainder, 0.0f);
    EXPECT_EQ(state.animation, nullptr);
}

// A first tick starts one animation on the window; later ticks and an
// auto-scroll request reuse it; the window drops it when the step says so.
TEST(SmoothScrollTest, FirstTickStartsOneAnimationThatTheWindowSteps)
{
    auto* window = test_support::NewRootedWindow(100, 80);
    std::atomic<ull> now{test_support::kAnimationStart};
    UIWindowBase::AnimationClock clock;
    clock.now = [&now] { return now.load(); };
    clock.sleepUntil = [](ull) { std::this_thread::yield(); };
    window->SetAnimationClock(clock);
    ASSERT_TRUE(window->LockViewHierarchy());

    SmoothScrollState state;
    int steps = 0;
    const SmoothScrollState::StepCallback step = [&state, &steps](ull) {
        ++steps;
        return state.CalculateNextState();
    };
    state.DoMouseWheel(-1, window, step, 1000000);
    ASSERT_NE(state.animation, nullptr);
    EXPECT_EQ(state.window, window);
    void* first = state.animation;
    state.DoMouseWheel(-1, window, step, 1012000);
    state.DoAutoScroll(0, window, step);
    EXPECT_EQ(state.animation, first);
    EXPECT_EQ(state.speed, 8.0f);

    // 8.0 coasts in 16 steps to 0, one more at 0, the next ends it.
    for (int i = 0; i < 30; i++) {
        now += 16666;
        window->RenderAllAnimations();
    }
    EXPECT_EQ(steps, 17);
    EXPECT_EQ(state.animation, nullptr);

    // A removal while running takes the animation out of the window.
    state.DoMouseWheel(-1, window, step, 2000000);
    ASSERT_NE(state.animation, nullptr);
    state.ResetAndRemoveAnimation();
    EXPECT_EQ(state.animation, nullptr);
    EXPECT_EQ(state.window, nullptr);
    steps = 0;
    now += 16666;
    window->RenderAllAnimations();
    EXPECT_EQ(steps, 0);

    window->UnlockViewHierarchy();
    window->Quit();
}

} // namespace
