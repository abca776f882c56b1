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

// A thread that, as the status line's updater does, holds the editor's
// window link while it waits for the window's view lock; `linkHeld` is set
// once it holds the link.
inline std::thread HoldTheLinkWaitingForTheViewLock(QorinEditor* editor, UIWindowBase* window,
                                                    std::atomic<bool>& linkHeld)
{
    return std::thread([editor, window, &linkHeld] {
        std::lock_guard<std::mutex> link(editor->fWindowLinkMutex);
        linkHeld = true;
        if (window->LockViewHierarchy())
            window->UnlockViewHierarchy();
    });
}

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
    std::thread updater = HoldTheLinkWaitingForTheViewLock(editor, window, linkHeld);
    if (!WaitUntil([&] { return pressed.load(); })) {
        std::fprintf(stderr, "a handler waited for the window link under the view lock\n");
        std::abort();
    }
    input.join();
    updater.join();
}

// Posts what `post` posts to the window's looper while another thread holds
// the editor's window link and waits for the window's view lock, which a
// third thread holds meanwhile (as the main thread's tick does while it
// draws). That thread lets the view lock go once the looper has handled
// the message, or a while after the post (a handler waiting for the link
// is done only after that); the link's holder then gets the view lock and
// lets go of both. A looper that still has not handled the message waits
// for good: the test aborts.
template <typename Post>
void PostWhileTheLinkWaitsForTheViewLock(QorinEditor* editor, UIWindowBase* window, Post post)
{
    // How long the drawing thread holds the view lock at most: no
    // assertion, only the moment the link's holder may go on.
    constexpr std::int64_t kDrawingLimit = 200000; // microseconds
    std::atomic<bool> viewLocked{false};
    std::atomic<bool> refused{false};
    std::atomic<bool> linkHeld{false};
    std::atomic<bool> handled{false};
    std::thread drawing([&] {
        if (!window->LockViewHierarchy()) {
            refused = true;
            return;
        }
        viewLocked = true;
        (void)WaitUntil([&] { return handled.load(); }, kDrawingLimit);
        window->UnlockViewHierarchy();
    });
    if (!WaitUntil([&] { return viewLocked.load() || refused.load(); }) || refused.load()) {
        drawing.join();
        ADD_FAILURE() << "the window refused its view lock";
        return;
    }
    std::thread holder = HoldTheLinkWaitingForTheViewLock(editor, window, linkHeld);
    if (!WaitUntil([&] { return linkHeld.load(); })) {
        std::fprintf(stderr, "the link's holder never got the link\n");
        std::abort();
    }
    post();
    if (window->PostLambda([&handled] { handled = true; }) != 0)
        ADD_FAILURE() << "the looper refused the marker";
    if (!WaitUntil([&] { return handled.load(); })) {
        std::fprintf(stderr, "the window's looper waited for good\n");
        std::abort();
    }
    drawing.join();
    holder.join();
}

} // namespace test_support
