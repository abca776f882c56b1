/*
 * Checks two kinds of concurrent use: a task handed from one thread to another within a process,
 * and one settings file saved by several processes at once. In the process test, the parent starts
 * children of this same test program, each running the disabled writer test with its path and
 * number passed through the environment. While they save, the parent keeps reading the shared file
 * and judges each read by a blob whose fill letter must match the stored writer number.
 */
#include "framework/ApplicationKit/PApplication.h"

#include "framework/KernelKit/PSemaphore.h"
#include "framework/KernelKit/PThread.h"
#include "framework/KernelKit/PTime.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/SpawnTestChild.h"
#include "tests/support/TempFolder.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace
{

constexpr int kWriters = 4;
constexpr int kSavesPerWriter = 20;
constexpr std::uint32_t kBlobSize = 64 * 1024;
constexpr std::uint32_t kTypeData = 0x44415441u; // 'DATA'

TEST(PTaskQueueThreads, ATaskQueuedElsewhereWakesTheMainThreadAndCompletes)
{
    PTaskQueue queue(nullptr);
    std::atomic<thread_id> ranOn{0};
    std::atomic<bool> completed{false};
    // The worker blocks on the semaphore until its task has run, so the main thread must execute
    // the queue before joining; joining first would hang both.
    std::thread worker([&] {
        PSemaphore done;
        EXPECT_EQ(queue.AddTask([&] { ranOn = PThread::FindCurrent(); }, &done), 0);
        done.Acquire();
        completed = true;
    });
    ASSERT_TRUE(queue.WaitForWakeUp(test_support::kWaitLimit));
    EXPECT_EQ(queue.ExecuteAllTasks(), 1);
    worker.join();
    EXPECT_TRUE(completed);
    // The task recorded the thread it ran on, which must be this one and not the worker that
    // queued it.
    EXPECT_EQ(ranOn.load(), PThread::FindCurrent());
}

// Run in a child process by the test below: saves settings holding a blob
// of its own number, again and again.
TEST(DISABLED_SettingsWriterChild, Saves)
{
    const char* path = std::getenv("VAXO_TEST_SETTINGS_PATH");
    const char* writer = std::getenv("VAXO_TEST_SETTINGS_WRITER");
    ASSERT_TRUE(path != nullptr && writer != nullptr);
    const int number = std::atoi(writer);
    PApplication application("settings-writer", false);
    // Another writer's file, or none yet; either way this one saves next.
    (void)application.LoadSettings(path, true);
    // One letter fills the whole blob, 'A' for writer 0 up to 'D' for writer 3, so bytes from
    // another writer show up.
    std::vector<char> blob(kBlobSize, static_cast<char>('A' + number));
    for (int i = 0; i < kSavesPerWriter; i++) {
        // Clears fields loaded from another writer's file or left by the previous round.
        application.Settings()->MakeEmpty();
        application.Settings()->AddInt32("writer", number).AddData("blob", kTypeData, blob.data(), kBlobSize);
        ASSERT_EQ(application.SaveSettings(false), 0);
    }
}

// A file read while the writers run must always be one writer's whole
// settings: never a mix of two, never cut short.
bool IsOneWritersSettings(const std::string& bytes)
{
    PMessage settings;
    if (settings.Unflatten(bytes.data(), bytes.size()) != 0)
        return false;
    std::int32_t writer = -1;
    const void* blob = nullptr;
    std::uint32_t size = 0;
    if (settings.FindInt32("writer", &writer) != 0 || settings.FindData("blob", kTypeData, &blob, &size) != 0 ||
        size != kBlobSize)
        return false;
    // The size check above makes it valid to compare kBlobSize bytes here.
    const std::string expected(kBlobSize, static_cast<char>('A' + writer));
    return std::memcmp(blob, expected.data(), kBlobSize) == 0;
}

TEST(PApplicationProcesses, WritersOfOneSettingsFileNeverMixTheirBytes)
{
    test_support::TempFolder folder;
    const std::string path = folder.At("Vaxo/Settings/settings");

    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; w++) {
        const pid_t child = test_support::SpawnTestChild(
            "DISABLED_SettingsWriterChild.Saves",
            {"VAXO_TEST_SETTINGS_PATH=" + path, "VAXO_TEST_SETTINGS_WRITER=" + std::to_string(w),
             "VAXO_DOCUMENTS_DIR=" + folder.Path()});
        ASSERT_GT(child, 0);
        children.push_back(child);
    }

    int reads = 0;
    int mixed = 0;
    auto allDone = [&] {
        for (pid_t child : children) {
            if (child > 0)
                return false;
        }
        return true;
    };
    // One deadline covers all the writers together.
    const std::int64_t end = p_system_time() + 60 * test_support::kWaitLimit;
    while (!allDone() && p_system_time() < end) {
        std::ifstream file(path, std::ios::binary);
        // Before the first save there may be no file to open; such a round counts as no read.
        if (file) {
            std::ostringstream bytes;
            bytes << file.rdbuf();
            reads++;
            if (!IsOneWritersSettings(bytes.str()))
                mixed++;
        }
        for (pid_t& child : children) {
            int status = 0;
            if (child > 0 && waitpid(child, &status, WNOHANG) == child) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
                // Zero marks a child as reaped, which allDone relies on and which keeps waitpid
                // from being called on it again.
                child = 0;
            }
        }
    }
    ASSERT_TRUE(allDone()) << "writers did not finish";
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
    // Without at least one read, a mixed count of zero would prove nothing.
    EXPECT_GT(reads, 0);

    // A writer may save after the loop's last read and before it is reaped, so the final contents
    // are checked separately.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    EXPECT_TRUE(IsOneWritersSettings(bytes.str()));
}

} // namespace
