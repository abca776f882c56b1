#include "ui/widgets/RecentItemsHandler.h"

#include "framework/ApplicationKit/PApplication.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PTime.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/SpawnTestChild.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

constexpr int kEntriesPerProcess = 7; // 14 together: within the maximum of 15

bool FileExists(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// Run in a child process by the test below: an instance with a text
// control's handler under its editor, adding entries and saving the shared
// settings file after each.
TEST(DISABLED_RecentItemsChild, AddsAndSaves)
{
    const char* path = std::getenv("VAXO_TEST_SETTINGS_PATH");
    const char* prefix = std::getenv("VAXO_TEST_RECENTS_PREFIX");
    const char* folder = std::getenv("VAXO_TEST_RECENTS_FOLDER");
    ASSERT_TRUE(path != nullptr && prefix != nullptr && folder != nullptr);
    PApplication application("recents-writer", false);
    (void)application.LoadSettings(path, true);
    auto* unit = new Context(application.Settings(), "unit");
    auto* editor = new Context(unit, "editor");
    auto* handler = new RecentItemsHandler("find", editor);

    // Both processes have read the file before either saves.
    const std::string ready = std::string(folder) + "/ready-" + prefix;
    FILE* mark = std::fopen(ready.c_str(), "w");
    ASSERT_NE(mark, nullptr);
    std::fclose(mark);
    const std::string other = std::string(folder) + "/ready-" + (prefix[0] == 'a' ? "b" : "a");
    const std::int64_t end = p_system_time() + 60 * test_support::kWaitLimit;
    while (!FileExists(other) && p_system_time() < end)
        usleep(1000);
    ASSERT_TRUE(FileExists(other));

    for (int i = 0; i < kEntriesPerProcess; i++) {
        handler->AddItem((std::string(prefix) + std::to_string(i)).c_str());
        unit->GetState(nullptr);
        ASSERT_EQ(application.SaveSettings(false), 0);
    }
    unit->CloseAllChildren();
    (void)editor;
    unit->Release();
}

// Two instances in two processes (a host that runs each plug-in apart)
// save one settings file again and again while both add recent entries:
// the file ends with every entry of both.
TEST(RecentItemsHandlerProcesses, TwoProcessesSavingAtOnceLoseNoEntry)
{
    test_support::TempFolder folder;
    const std::string path = folder.At("Vaxo/Settings/settings");
    std::vector<pid_t> children;
    for (const char* prefix : {"a", "b"}) {
        const pid_t child = test_support::SpawnTestChild(
            "DISABLED_RecentItemsChild.AddsAndSaves",
            {"VAXO_TEST_SETTINGS_PATH=" + path, std::string("VAXO_TEST_RECENTS_PREFIX=") + prefix,
             "VAXO_TEST_RECENTS_FOLDER=" + folder.Path(), "VAXO_DOCUMENTS_DIR=" + folder.Path()});
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    }

    PApplication reader("recents-reader", false);
    ASSERT_EQ(reader.LoadSettings(path.c_str(), false), 0);
    auto* unit = new Context(reader.Settings(), "unit");
    auto* editor = new Context(unit, "editor");
    auto* handler = new RecentItemsHandler("find", editor);
    std::vector<std::string> texts;
    for (const PString& entry : handler->Entries())
        texts.emplace_back(entry.String());
    std::sort(texts.begin(), texts.end());
    std::vector<std::string> expected;
    for (const char* prefix : {"a", "b"})
        for (int i = 0; i < kEntriesPerProcess; i++)
            expected.push_back(prefix + std::to_string(i));
    EXPECT_EQ(texts, expected);
    unit->CloseAllChildren();
    unit->Release();
}

} // namespace
