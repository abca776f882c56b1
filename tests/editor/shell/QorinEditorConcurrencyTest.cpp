#include "editor/shell/QorinEditor.h"

#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PTime.h"
#include "tests/support/BoundedWait.h"

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace
{

// Stands in for the status-line updater: runs until the editor's stop flag
// is set, lingers (the real one looks every 100 ms), then signals.
TEST(QorinEditorConcurrency, DestructorWaitsForTheUpdaterToLeave)
{
    PMessage settings;
    Context root(&settings, "TestUnit");
    SoundManager soundManager;
    auto* editor = new QorinEditor(&root, &soundManager, nullptr, nullptr, nullptr, nullptr);

    std::atomic<bool> running{false};
    std::atomic<bool> left{false};
    editor->fUpdaterStop.store(false, std::memory_order_release);
    std::thread updater([editor, &running, &left] {
        running.store(true, std::memory_order_release);
        while (!editor->fUpdaterStop.load(std::memory_order_acquire))
            p_snooze(1000);
        p_snooze(20000);
        left.store(true, std::memory_order_release);
        editor->SignalUpdaterStopped();
    });
    ASSERT_TRUE(test_support::WaitUntil([&] { return running.load(); }));

    EXPECT_TRUE(editor->Release());
    EXPECT_TRUE(left.load(std::memory_order_acquire));
    updater.join();
}

// Without an updater (the window was never built) nothing is waited for.
TEST(QorinEditorConcurrency, DestructorWithoutUpdaterDoesNotWait)
{
    PMessage settings;
    Context root(&settings, "TestUnit");
    auto* editor = new QorinEditor(&root, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::atomic<bool> done{false};
    std::thread closer([editor, &done] {
        (void)editor->Release();
        done.store(true, std::memory_order_release);
    });
    if (test_support::WaitUntil([&] { return done.load(); })) {
        closer.join();
    } else {
        ADD_FAILURE() << "the editor waited for an updater that never ran";
        closer.detach();
    }
}

} // namespace
