#pragma once

#include <cstdint>
#include <functional>

class UIWindowBase;

// Tuning of inertial scrolling, process-wide and read on every use: the
// largest speed (pixels per animation step, either direction), the change of
// speed per step while auto-scrolling, the loss of speed per step while
// coasting and the push of one accepted wheel tick.
extern float max_scrolling_delta_y;      // 50.0
extern float scrolling_delta_accelerate; // 0.25
extern float scrolling_delta_decelerate; // 0.5
extern float scrolling_delta_mousewheel; // 4.0

// SmoothScrollState: the speed of an inertial scroll and the decision when it
// is over. Input only changes the speed; a window animation advances it one
// step at a time, and after each step the owner moves its scroll position by
// the speed (carrying `remainder` across steps) and clamps it to its content.
// A plain record, owned by value by the scroll bar and the outline list.
//
// Threads: wheel ticks arrive on the main thread, DoAutoScroll on the input
// thread, the steps on the window's animation thread. The record has no lock:
// its callers hold the window's view-hierarchy lock (the animation thread
// holds it around every step).
struct SmoothScrollState {
    // The owner's animation callback: takes the time in microseconds (unused)
    // and answers whether the animation goes on.
    using StepCallback = std::function<bool(unsigned long long)>;

    // One wheel tick: only the sign of `delta` counts (> 0 towards the start).
    // A tick less than 12 ms after the last accepted one is ignored.
    void DoMouseWheel(float delta, UIWindowBase* ownerWindow, const StepCallback& step);
    // The same at a given p_system_time, for callers that keep their own clock.
    void DoMouseWheel(float delta, UIWindowBase* ownerWindow, const StepCallback& step,
                      std::int64_t nowMicroseconds);
    // mode 0 coast, 1 towards the start, 2 towards the end.
    void DoAutoScroll(std::int32_t mode, UIWindowBase* ownerWindow, const StepCallback& step);
    // Advances the speed one step; false: the motion is over and the owner
    // must not move this time.
    bool CalculateNextState();
    // Clears everything but the last wheel time. Does not remove the
    // animation: owners call it from inside their step, whose false result
    // makes the window drop it.
    void Reset();
    // Removes a recorded animation from its window, then resets; for owners
    // going away while an animation may run.
    void ResetAndRemoveAnimation();

    void* animation = nullptr;      // AddAnimation's handle; null while idle
    UIWindowBase* window = nullptr; // not owned; where `animation` runs
    std::int32_t scrollMode = 0;    // 0 coasting, 1 auto to start, 2 auto to end
    float speed = 0;                // pixels per step; < 0 towards the start
    float remainder = 0;            // sub-pixel carry of the owner's position
    std::int64_t lastWheelTime = 0; // microseconds; survives Reset

private:
    void StartAnimation(UIWindowBase* ownerWindow, const StepCallback& step);
};
