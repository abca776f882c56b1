#include "ui/window/UIWindowBase.h"

#include "framework/KernelKit/PStatus.h"
#include "framework/KernelKit/PThreadRules.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ui/TestWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#define VAXO_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VAXO_TEST_UNDER_TSAN 1
#endif
#endif

using test_support::TestWindow;

namespace
{

// Thousands of elements come and go on one thread while another thread runs
// the window's ticks (layout and render) and a third invalidates; every
// change goes through the view lock, so the render never sees a half-changed
// tree or a deleted element.
TEST(WindowBaseConcurrency, TreeChurnDuringRenderingIsClean)
{
    auto* window = new TestWindow(200, 150);
    test_support::TestWindowHolder holder(window);
    UIElement* root = test_support::PlainElement(PRect(0, 0, 1, 1), "root");
    window->SetRootElement(root, false, true, false);

    test_support::TickThread ticks(window, false);
    std::atomic<bool> stop{false};
    std::thread invalidator([&] {
        for (int i = 0; !stop.load(); i++) {
            window->Invalidate(PRect(float(i % 150), 0, float(i % 150 + 50), 150), 0, nullptr);
            AutoDisableUpdates guard(window);
            window->DisableUpdatesNoInvalidate();
            window->EnableUpdatesNoInvalidate();
        }
    });

    std::vector<UIElement*> live;
    for (int i = 0; i < 4000; i++) {
        test_support::ChurnChild(root, live, i, PRect(0, 0, 200, 150), 10, 40);
        if (i % 500 == 0) {
            EXPECT_TRUE(ticks.WaitForPassesAbove(i / 500));
        }
    }
    root->RemoveAllChildElements(true, true);
    stop = true;
    invalidator.join();
    ticks.Stop();
    EXPECT_GT(ticks.Passes(), 0);
    EXPECT_EQ(window->CountChildren(), 0);
    EXPECT_EQ(window->UpdateSuspensionCount(), 0);
}

// A thread that waits for the main thread without holding the view lock is
// served by the next tick; one that holds it is refused at once, so the tick
// (which takes the lock) and the waiter never wait for each other.
TEST(WindowBaseConcurrency, MainThreadWaitsNeverDeadlockAgainstTheTick)
{
    auto* window = new TestWindow(50, 50);
    test_support::TestWindowHolder holder(window);
    window->SetRootElement(test_support::PlainElement(PRect(0, 0, 1, 1), "root", UI_WILL_DRAW),
                           false, true, false);

    test_support::TickThread ticks(window, true);
    std::atomic<int> served{0};
    std::atomic<int> refused{0};
    std::atomic<int> done{0};
    auto worker = [&](bool underLock) {
        for (int i = 0; i < 200; i++) {
            bool locked = underLock && window->LockViewHierarchy();
            int status = window->RunOnMainThreadAndWait([&served] { served++; });
            if (status == kStatusNotAllowed)
                refused++;
            if (locked)
                window->UnlockViewHierarchy();
        }
        done++;
    };
    std::thread plain(worker, false);
    std::thread locking(worker, true);
    ASSERT_TRUE(test_support::WaitUntil([&] { return done.load() == 2; }));
    plain.join();
    locking.join();
    ticks.Stop();
    EXPECT_EQ(served.load(), 200);
    EXPECT_EQ(refused.load(), 200);
}

// What the thread-rule handler below was told.
std::atomic<int> sViewLockReports{0};
std::atomic<int> sOtherReports{0};

void CountThreadRuleReport(const char* rule, const char*)
{
    if (rule != nullptr && std::strcmp(rule, "the view lock") == 0)
        sViewLockReports++;
    else
        sOtherReports++;
}

// Installs the counting handler for the scope and puts the previous one back.
class ThreadRuleHandlerScope
{
public:
    ThreadRuleHandlerScope() : fPrevious(p_set_thread_rule_handler(&CountThreadRuleReport))
    {
        sViewLockReports = 0;
        sOtherReports = 0;
    }
    ~ThreadRuleHandlerScope() { p_set_thread_rule_handler(fPrevious); }
    ThreadRuleHandlerScope(const ThreadRuleHandlerScope&) = delete;
    ThreadRuleHandlerScope& operator=(const ThreadRuleHandlerScope&) = delete;

private:
    ThreadRuleHandler fPrevious;
};

// A thread of the application that adds to a running window's root without
// the view lock breaks the tree rule, and the checked build says so; the
// same change under the lock, and a removal under it, are not reported.
TEST(WindowBaseConcurrency, TreeChangeWithoutTheViewLockIsReported)
{
    if constexpr (!kCheckThreadRules)
        GTEST_SKIP() << "this build checks no threading rules";
    auto* window = new TestWindow(100, 100);
    test_support::TestWindowHolder holder(window);
    ASSERT_NE(window->Run(), 0);
    UIElement* root = test_support::PlainElement(PRect(0, 0, 100, 100), "root");
    window->SetRootElement(root, false, true, false);
    window->OpenWindow();
    ThreadRuleHandlerScope handler;

    UIElement* unlocked = test_support::PlainElement(PRect(0, 0, 10, 10), "unlocked");
    std::thread([&] { root->AddElement(unlocked); }).join();
    EXPECT_EQ(sViewLockReports.load(), 1);

    UIElement* locked = test_support::PlainElement(PRect(10, 0, 20, 10), "locked");
    std::thread([&] {
        UIViewLock lock(window);
        root->AddElement(locked);
        (void)root->RemoveElement(unlocked, false);
    }).join();
    EXPECT_EQ(sViewLockReports.load(), 1);
    EXPECT_EQ(sOtherReports.load(), 0);
}

#ifdef VAXO_TEST_UNDER_TSAN
// One thread takes the view lock and then a mutex of the model, a later one
// the two the other way round: no deadlock happens (the threads run one
// after the other), but the two orders could deadlock, and ThreadSanitizer
// reports it, which it can only when it knows the view lock for a lock held
// from LockViewHierarchy to UnlockViewHierarchy. The report ends the
// process (a death test); the abort after it ends it where the sanitizer
// is told to go on.
void TakeTheViewLockAndAMutexInBothOrders()
{
    auto* window = new TestWindow(50, 50);
    test_support::TestWindowHolder holder(window);
    std::mutex model;
    std::thread([&] {
        UIViewLock lock(window);
        std::lock_guard<std::mutex> guard(model);
    }).join();
    std::thread([&] {
        std::lock_guard<std::mutex> guard(model);
        UIViewLock lock(window);
    }).join();
    std::abort();
}
#endif

TEST(WindowBaseConcurrencyDeathTest, ThreadSanitizerSeesTheViewLockInALockOrderInversion)
{
#ifdef VAXO_TEST_UNDER_TSAN
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(TakeTheViewLockAndAMutexInBothOrders(), "lock-order-inversion");
#else
    GTEST_SKIP() << "not built with ThreadSanitizer";
#endif
}

} // namespace

// A thread that holds the view lock, nested, lets go of all of it for a wait
// on another thread's work and takes back as many levels: the other thread
// gets the lock meanwhile, and the waiter's own unlocks balance afterwards.
TEST(WindowViewLockWait, ReleasesEveryLevelAndRetakesThem)
{
    auto* windowPointer = new TestWindow(100, 100);
    test_support::TestWindowHolder holder(windowPointer);
    TestWindow& window = *windowPointer;
    ASSERT_TRUE(window.LockViewHierarchy());
    ASSERT_TRUE(window.LockViewHierarchy());
    const int levels = window.ReleaseViewLockForWait();
    EXPECT_EQ(levels, 2);
    EXPECT_FALSE(window.ViewHierarchyLocker()->IsLockedByCurrentThread());
    std::thread other([&window]() {
        ASSERT_TRUE(window.LockViewHierarchy());
        window.UnlockViewHierarchy();
    });
    other.join();
    window.RetakeViewLock(levels);
    window.UnlockViewHierarchy();
    EXPECT_TRUE(window.ViewHierarchyLocker()->IsLockedByCurrentThread());
    window.UnlockViewHierarchy();
    EXPECT_FALSE(window.ViewHierarchyLocker()->IsLockedByCurrentThread());

    // Holding a second window's lock, the wait is refused and nothing is let go.
    auto* secondPointer = new TestWindow(100, 100);
    test_support::TestWindowHolder secondHolder(secondPointer);
    TestWindow& second = *secondPointer;
    ASSERT_TRUE(second.LockViewHierarchy());
    ASSERT_TRUE(window.LockViewHierarchy());
    EXPECT_EQ(window.ReleaseViewLockForWait(), -1);
    EXPECT_TRUE(window.ViewHierarchyLocker()->IsLockedByCurrentThread());
    window.UnlockViewHierarchy();
    second.UnlockViewHierarchy();
}
