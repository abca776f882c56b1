#include "ui/widgets/RecentItemsHandler.h"

#include "framework/ApplicationKit/PMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Two handlers of one list, as two text controls of two windows hold them,
// store entries at the same moment: each store must keep the other's.
TEST(RecentItemsHandlerConcurrency, TwoHandlersSavingAtOnceLoseNoEntry)
{
    PMessage settings;
    auto* root = new Context(&settings, "root");
    auto* first = new RecentItemsHandler("find", root);
    auto* second = new RecentItemsHandler("find", root);
    constexpr int kEach = 7; // 14 together: within the maximum of 15
    std::atomic<bool> go{false};
    auto adder = [&](RecentItemsHandler* handler, const char* prefix) {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < kEach; i++)
            handler->AddItem((std::string(prefix) + std::to_string(i)).c_str());
    };
    for (int round = 0; round < 50; round++) {
        SCOPED_TRACE(round);
        PMessage empty;
        (void)first->UnlockSharedPreferences(&empty);
        go = false;
        std::thread a(adder, first, "a");
        std::thread b(adder, second, "b");
        go = true;
        a.join();
        b.join();
        std::vector<PString> entries = second->Entries();
        std::vector<std::string> texts;
        for (const PString& entry : entries)
            texts.emplace_back(entry.String());
        std::sort(texts.begin(), texts.end());
        std::vector<std::string> expected;
        for (const char* prefix : {"a", "b"})
            for (int i = 0; i < kEach; i++)
                expected.push_back(prefix + std::to_string(i));
        ASSERT_EQ(texts, expected);
    }
    root->Release();
}

} // namespace
