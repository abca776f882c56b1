#include "ui/lists/UIList.h"

#include "ui/lists/UIListItem.h"

#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{

constexpr int kInvocationsPerThread = 300;

// Threads inside an outermost invocation's hook, the most seen at once, and
// every hook call counted. Each outermost call invokes the list once more
// from inside, on its own thread.
std::atomic<int> sInside{0};
std::atomic<int> sMostInside{0};
std::atomic<int> sHookCalls{0};
thread_local int tDepth = 0;

void NestingHook(UIList* list, int code, int index)
{
    if (code != UIList::kHookInvoked)
        return;
    sHookCalls++;
    if (++tDepth == 1) {
        const int inside = ++sInside;
        int most = sMostInside.load();
        while (inside > most && !sMostInside.compare_exchange_weak(most, inside)) {
        }
        list->InvokeItem(list->ItemAt(index));
        std::this_thread::yield();
        sInside--;
    }
    tDepth--;
}

TEST(ListInvokeConcurrencyTest, InvocationsFromTwoThreadsNeverOverlapButMayNest)
{
    sInside = 0;
    sMostInside = 0;
    sHookCalls = 0;
    test_support::DefaultFontEngine engine;
    UIList list(0, &NestingHook);
    UIListItem* row = list.AddItem(new UIListItem(nullptr, nullptr));
    std::atomic<int> finished{0};
    auto invoke = [&] {
        for (int i = 0; i < kInvocationsPerThread; i++)
            list.InvokeItem(row);
        finished++;
    };
    std::thread first(invoke);
    std::thread second(invoke);
    if (!test_support::WaitUntil([&] { return finished.load() == 2; })) {
        // A hang: fail rather than block the suite.
        first.detach();
        second.detach();
        FAIL() << "invoking did not finish";
    }
    first.join();
    second.join();
    EXPECT_EQ(sMostInside.load(), 1);
    EXPECT_EQ(sHookCalls.load(), 2 * kInvocationsPerThread * 2);
}

} // namespace
