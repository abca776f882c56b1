/*
 * Turns wheel ticks and auto-scroll modes into one signed speed that a window animation advances
 * step by step. Input changes the speed or the mode and starts an animation only if no handle is
 * recorded. CalculateNextState then speeds up or slows down, and clears the handle once the motion
 * ends, so that later input can start a new animation.
 */
#include "ui/lists/SmoothScroll.h"

#include "framework/KernelKit/PTime.h"
#include "ui/window/UIWindowBase.h"

float max_scrolling_delta_y = 50.0f;
float scrolling_delta_accelerate = 0.25f;
float scrolling_delta_decelerate = 0.5f;
float scrolling_delta_mousewheel = 4.0f;

namespace
{

// Wheel ticks closer together than this are one tick: some mice and
// trackpad drivers send bursts that would otherwise multiply the push.
constexpr std::int64_t kWheelTickIntervalUs = 12000;

} // namespace

void SmoothScrollState::DoMouseWheel(float delta, UIWindowBase* ownerWindow,
                                     const StepCallback& step)
{
    DoMouseWheel(delta, ownerWindow, step, p_system_time());
}

void SmoothScrollState::DoMouseWheel(float delta, UIWindowBase* ownerWindow,
                                     const StepCallback& step, std::int64_t nowMicroseconds)
{
    // An ignored tick leaves lastWheelTime alone, so a steady burst still gets through: of ticks
    // at 100, 105, 110 and 115 ms, those at 100 and 115 count.
    if (nowMicroseconds - lastWheelTime < kWheelTickIntervalUs)
        return;
    lastWheelTime = nowMicroseconds;
    const float limit = max_scrolling_delta_y;
    if (delta > 0) {
        speed -= scrolling_delta_mousewheel;
        if (speed < -limit)
            speed = -limit;
    } else {
        // A delta of exactly 0 also lands here and pushes towards the end.
        speed += scrolling_delta_mousewheel;
        if (speed > limit)
            speed = limit;
    }
    if (animation == nullptr)
        StartAnimation(ownerWindow, step);
}

void SmoothScrollState::DoAutoScroll(std::int32_t mode, UIWindowBase* ownerWindow,
                                     const StepCallback& step)
{
    scrollMode = mode;
    if (animation == nullptr)
        StartAnimation(ownerWindow, step);
}

void SmoothScrollState::StartAnimation(UIWindowBase* target, const StepCallback& step)
{
    if (target == nullptr)
        return;
    window = target;
    // Null when the animation lock belongs to another thread: the next tick
    // tries again.
    animation = target->AddAnimation(0, step);
}

bool SmoothScrollState::CalculateNextState()
{
    const float limit = max_scrolling_delta_y;
    switch (scrollMode) {
    case 2:
        speed += scrolling_delta_accelerate;
        if (speed > limit)
            speed = limit;
        // Auto-scroll goes on even when the speed passes through 0; it stops only after the mode
        // returns to 0 and the speed has coasted down.
        return true;
    case 1:
        speed -= scrolling_delta_accelerate;
        if (speed < -limit)
            speed = -limit;
        return true;
    case 0:
        break;
    default:
        return true;
    }

    // One push of 4.0 loses 0.5 a step and reaches exactly 0 on the eighth; the ninth ends here.
    if (speed == 0) {
        animation = nullptr;
        return false;
    }
    if (speed < 0) {
        speed += scrolling_delta_decelerate;
        if (speed > 0) {
            speed = 0;
            remainder = 0;
            animation = nullptr;
            return false;
        }
        return true;
    }
    speed -= scrolling_delta_decelerate;
    // Overshoot counts as rest: 0.25 would become -0.25 and reverse the scroll.
    if (speed < 0) {
        speed = 0;
        remainder = 0;
        animation = nullptr;
        return false;
    }
    return true;
}

void SmoothScrollState::Reset()
{
    animation = nullptr;
    window = nullptr;
    scrollMode = 0;
    speed = 0;
    remainder = 0;
}

void SmoothScrollState::ResetAndRemoveAnimation()
{
    // Must precede Reset, which forgets both handle and window.
    if (animation != nullptr && window != nullptr)
        window->RemoveAnimation(animation);
    Reset();
}
