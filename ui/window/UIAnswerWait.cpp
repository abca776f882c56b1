#include "ui/window/UIAnswerWait.h"

#include "ui/window/UIWindowBase.h"

#include <chrono>

namespace
{

// How often a wait looks whether its window quits. Quit sets its flags
// before it waits for the input thread, and nothing wakes this wait then,
// so it polls; a menu's life is long against this.
constexpr std::chrono::milliseconds kQuitPollTime{20};

} // namespace

bool UIAnswerWait::Finish()
{
    std::lock_guard<std::mutex> guard(fMutex);
    if (fFinished)
        return false;
    fFinished = true;
    fCondition.notify_all();
    return true;
}

bool UIAnswerWait::IsFinished()
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fFinished;
}

bool UIAnswerWait::Wait(UIWindowBase* window)
{
    // The menu or question is on screen: the window waits for the user.
    UIWindowBase::UserWait userWait(window, UIWindowBase::UserWait::kAnswer);
    std::unique_lock<std::mutex> lock(fMutex);
    while (!fFinished) {
        if (window != nullptr && window->IsQuitting())
            return false;
        fCondition.wait_for(lock, kQuitPollTime);
    }
    return true;
}
