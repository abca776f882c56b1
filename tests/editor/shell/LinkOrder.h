#pragma once

#include "editor/shell/QorinEditor.h"
#include "tests/support/BoundedWait.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace test_support
{

// Runs `press` as the window's input thread runs a button's report: under
// the window's view lock, while another thread (as the status line's
// updater does) holds the editor's window link and waits for that lock.
// A handler that then waits for the link waits for good: the test aborts,
// since nothing could end those two threads or close the editor.
template <typename Press>
void PressWhileTheLinkWaitsForTheViewLock(QorinEditor* editor, UIWindowBase* window, Press press)
{
    std::atomic<bool> viewLocked{false};
    std::atomic<bool> linkHeld{false};
    std::atomic<bool> pressed{false};
    std::atomic<bool> refused{false};
    std::thread input([&] {
        if (!window->LockViewHierarchy()) {
            refused = true;
            return;
        }
        viewLocked = true;
        // Either holder will do: this one, or the editor's own updater,
        // which then waits for the view lock too.
        while (!linkHeld.load()) {
            if (!editor->fWindowLinkMutex.try_lock())
                break;
            editor->fWindowLinkMutex.unlock();
            std::this_thread::yield();
        }
        press();
        pressed = true;
        window->UnlockViewHierarchy();
    });
    if (!WaitUntil([&] { return viewLocked.load() || refused.load(); }) || refused.load()) {
        input.join();
        ADD_FAILURE() << "the window refused its view lock";
        return;
    }
    std::thread updater([&] {
        std::lock_guard<std::mutex> link(editor->fWindowLinkMutex);
        linkHeld = true;
        if (window->LockViewHierarchy())
            window->UnlockViewHierarchy();
    });
    if (!WaitUntil([&] { return pressed.load(); })) {
        std::fprintf(stderr, "a handler waited for the window link under the view lock\n");
        std::abort();
    }
    input.join();
    updater.join();
}

} // namespace test_support
