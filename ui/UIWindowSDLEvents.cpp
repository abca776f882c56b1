/*
 * Carries out window work on the main thread that was requested by user event, and turns SDL's
 * window events into toolkit state. OnSDLEvent separates the two kinds and hands them to
 * HandleUserEvent or HandleWindowEvent. Move and resize targets wait under fStateMutex and queued
 * functions under fTaskMutex, so a handler picks up the values current when it runs. No SDL call
 * is made here with either lock held.
 */
#include "ui/UIWindowSDL.h"
#include "ui/UIWindowSDLPrivate.h"

#include "framework/KernelKit/PSemaphore.h"

using ui_sdl_detail::SafeSide;

// --- events on the main thread -------------------------------------------------------

void UIWindowSDL::OnSDLEvent(SDL_Event* event)
{
    if (event == nullptr)
        return;
    if (event->type == ToolkitEventType())
        HandleUserEvent(event->user);
    else if (event->type == SDL_WINDOWEVENT)
        HandleWindowEvent(event->window);
    // Pointer, wheel, key and drop events are translated here once the
    // window takes input from SDL.
}

void UIWindowSDL::HandleUserEvent(const SDL_UserEvent& event)
{
    switch (event.code) {
    case kRunQueuedFunctions:
        RunQueuedFunctions();
        break;
    // data2 is a semaphore pointer for this code but a packed number for kSizeLimits, so the code
    // decides how the field may be read.
    case kDeleteWindow:
        DeleteWindow_InMainThread(static_cast<PSemaphore*>(event.data2));
        break;
    case kHideWindow:
        if (fSDLWindow != nullptr)
            SDL_HideWindow(fSDLWindow);
        fHidden.store(true, std::memory_order_release);
        break;
    case kShowWindow:
        if (fSDLWindow != nullptr)
            SDL_ShowWindow(fSDLWindow);
        fHidden.store(false, std::memory_order_release);
        break;
    case kMoveWindow:
        // A window inside a parent view is not moved. Queued moves use the newest fMoveTarget, not
        // the one current when they were posted.
        if (fSDLWindow != nullptr && fParentView == nullptr) {
            PPoint target;
            {
                std::lock_guard<std::mutex> guard(fStateMutex);
                target = fMoveTarget;
            }
            SDL_SetWindowPosition(fSDLWindow, int(target.x), int(target.y));
        }
        break;
    case kResizeWindow:
        ApplySize();
        break;
    case kRaiseWindow:
        if (fSDLWindow != nullptr)
            SDL_RaiseWindow(fSDLWindow);
        break;
    case kSizeLimits:
        if (fSDLWindow != nullptr) {
            const auto minimum = std::intptr_t(event.data1);
            const auto maximum = std::intptr_t(event.data2);
            if (fParentView != nullptr) {
                SDL_SetWindowMinimumSize(fSDLWindow, 10, 10);
            } else {
                // A minimum of 640 by 480 arrives as 640 * 65536 + 480 = 41943520; the quotient
                // gives 640, the remainder 480. Zero is raised to 1 because SDL rejects it.
                SDL_SetWindowMinimumSize(fSDLWindow, std::max<int>(1, int(minimum / 65536)),
                                         std::max<int>(1, int(minimum % 65536)));
                SDL_SetWindowMaximumSize(fSDLWindow, std::max<int>(1, int(maximum / 65536)),
                                         std::max<int>(1, int(maximum % 65536)));
            }
        }
        break;
    default:
        // Cursor, keyboard focus and help requests join here with those
        // services.
        break;
    }
}

void UIWindowSDL::HandleWindowEvent(const SDL_WindowEvent& event)
{
    switch (event.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
        Invalidate();
        break;
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        if (fSDLWindow == nullptr)
            break;
        int width = 0, height = 0;
        SDL_GetWindowSize(fSDLWindow, &width, &height);
        {
            std::lock_guard<std::mutex> guard(fStateMutex);
            fWidthPoints = SafeSide(float(width));
            fHeightPoints = SafeSide(float(height));
        }
        // Called after fStateMutex is released, because Bounds() locks that same non-recursive
        // mutex. The toolkit flag must be read before it is cleared, or a toolkit resize would be
        // reported as an outside one.
        HandleFrameResized(width, height, !IsToolkitResize());
        ClearToolkitResize();
        Invalidate();
        break;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        fHasFocus.store(true, std::memory_order_release);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        fHasFocus.store(false, std::memory_order_release);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        (void)PostMessage(int(kQuitRequest));
        break;
    default:
        break;
    }
}

// One event drains the whole queue, so events posted for functions already run find it empty and
// do nothing.
void UIWindowSDL::RunQueuedFunctions()
{
    // Taken out of the queue before they run: a function that queues
    // another one for this window must not wait for the queue's lock.
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> guard(fTaskMutex);
        tasks.swap(fMainThreadTasks);
    }
    for (auto& task : tasks)
        task();
}
