#include "framework/ApplicationKit/PApplication.h"

#include "framework/ApplicationKit/PAlert.h"
#include "framework/KernelKit/PSemaphore.h"
#include "framework/KernelKit/PTime.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ThreadPrivileges.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace
{

std::vector<std::string> sAlerts;

void RecordAlert(char const* title, char const* text, bool)
{
    sAlerts.push_back(std::string(title) + "|" + text);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string FlattenedText(const PMessage& message)
{
    PBuffer buffer;
    EXPECT_EQ(message.Flatten(buffer), 0);
    return std::string(reinterpret_cast<const char*>(buffer.Data()), static_cast<std::size_t>(buffer.Position()));
}

// Each test gets its own Documents folder and collects the alerts shown.
class PApplicationTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("VAXO_DOCUMENTS_DIR", fDocuments.Path().c_str(), 1);
        sAlerts.clear();
        fPreviousPresenter = p_set_alert_presenter(RecordAlert);
    }

    void TearDown() override
    {
        p_set_alert_presenter(fPreviousPresenter);
        EXPECT_EQ(p_app, nullptr) << "a test left its application behind";
    }

    test_support::TempFolder fDocuments{"vaxo-documents"};
    PAlertPresenter fPreviousPresenter = nullptr;
};

TEST_F(PApplicationTest, InstancesShareOneApplication)
{
    EXPECT_EQ(p_app, nullptr);
    PApplication* first = PApplication::AcquireShared();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(p_app, first);
    EXPECT_STREQ(first->Name(), "x-vnd-Kest-Vaxo");
    EXPECT_EQ(first->DocumentsFolder(), fDocuments.Path().c_str());
    EXPECT_EQ(first->DefaultSettingsPath(), (fDocuments.Path() + "/Vaxo/Settings/settings").c_str());
    EXPECT_EQ(first->TemporaryFolder(), "/tmp");
    EXPECT_TRUE(first->IsRunning());

    PApplication* second = PApplication::AcquireShared();
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->CountReferences(), 2);

    // The first instance leaves: the application goes on for the second.
    PApplication::ReleaseShared();
    EXPECT_EQ(p_app, first);
    EXPECT_TRUE(first->IsRunning());
    EXPECT_EQ(first->PostMessage(0x51574954 /* 'QWIT' */), 0); // ignored, not fatal

    PApplication::ReleaseShared();
    EXPECT_EQ(p_app, nullptr);

    // A later instance starts a new one.
    PApplication* again = PApplication::AcquireShared();
    EXPECT_EQ(p_app, again);
    PApplication::ReleaseShared();
    EXPECT_EQ(p_app, nullptr);
}

TEST_F(PApplicationTest, QuitClearsTheRunningFlagOnlyWhenAskedTo)
{
    for (bool quitEndsRunning : {false, true}) {
        auto* application = new PApplication("test-app", quitEndsRunning);
        EXPECT_EQ(application->Run(), 0);
        application->Acquire();
        application->Quit(); // one reference is left: the application survives
        ASSERT_EQ(p_app, application);
        EXPECT_EQ(application->IsApplicationRunning(), !quitEndsRunning);
        application->Quit();
        EXPECT_EQ(p_app, nullptr);
    }
}

TEST_F(PApplicationTest, SavedSettingsReadBackIdentically)
{
    const std::string path = fDocuments.At("Vaxo/Settings/settings");
    PMessage saved;
    {
        PApplication application("test-app", false);
        EXPECT_EQ(application.LoadSettings(path.c_str(), true), -1); // no file yet
        EXPECT_EQ(application.SettingsPath(), path.c_str());
        application.Settings()->AddInt32("volume", -12).AddString("theme", "Vaxo.Default");
        PMessage nested;
        nested.AddFloat("width", 812.5f);
        application.Settings()->AddMessage("Editor", &nested);
        EXPECT_EQ(application.SaveSettings(true), 0); // the folders are made
        saved = *application.Settings();
    }
    EXPECT_EQ(FolderEntries(fDocuments.At("Vaxo/Settings")), std::vector<std::string>{"settings"});
    EXPECT_EQ(ReadFile(path), FlattenedText(saved));

    // Read-only files are read, not taken for missing ones.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    PApplication application("test-app", false);
    EXPECT_EQ(application.LoadSettings(path.c_str(), false), 0);
    EXPECT_EQ(FlattenedText(*application.Settings()), FlattenedText(saved));
    EXPECT_TRUE(sAlerts.empty());
}

TEST_F(PApplicationTest, MissingAndEmptyFilesLeaveTheSettingsAlone)
{
    PApplication application("test-app", false);
    application.Settings()->AddInt32("kept", 7);
    const std::string before = FlattenedText(*application.Settings());

    EXPECT_EQ(application.LoadSettings(fDocuments.At("absent").c_str(), true), -1);
    WriteFile(fDocuments.At("empty"), "");
    EXPECT_EQ(application.LoadSettings(fDocuments.At("empty").c_str(), true), -1);
    EXPECT_EQ(application.LoadSettings(nullptr, false), -1);

    EXPECT_EQ(FlattenedText(*application.Settings()), before);
    // An empty file holds nothing to keep: it stays as it is.
    EXPECT_EQ(FolderEntries(fDocuments.Path()), std::vector<std::string>{"empty"});
    EXPECT_TRUE(sAlerts.empty());
}

TEST_F(PApplicationTest, DamagedFilesAreKeptAsideAndReportedOnce)
{
    PMessage valid;
    valid.AddInt32("volume", 3).AddString("name", "abc");
    const std::string good = FlattenedText(valid);
    const std::vector<std::string> damaged = {
        good.substr(0, good.size() / 2),       // truncated
        "XXXX" + good.substr(4),               // wrong magic
        std::string(64, '\xff'),               // noise
    };

    PApplication application("test-app", false);
    application.Settings()->AddInt32("kept", 7);
    const std::string before = FlattenedText(*application.Settings());
    const std::string path = fDocuments.At("settings");

    for (const std::string& bytes : damaged) {
        WriteFile(path, bytes);
        EXPECT_EQ(application.LoadSettings(path.c_str(), true), -1);
        EXPECT_EQ(FlattenedText(*application.Settings()), before);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // Each damaged file is kept, none overwritten by the next.
    EXPECT_EQ(ReadFile(fDocuments.At("settings.damaged")), damaged[0]);
    EXPECT_EQ(ReadFile(fDocuments.At("settings(1).damaged")), damaged[1]);
    EXPECT_EQ(ReadFile(fDocuments.At("settings(2).damaged")), damaged[2]);
    ASSERT_EQ(sAlerts.size(), 1u);
    EXPECT_NE(sAlerts[0].find("settings.damaged"), std::string::npos) << sAlerts[0];

    // Saving writes a fresh file beside the kept ones.
    EXPECT_EQ(application.SaveSettings(false), 0);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(ReadFile(fDocuments.At("settings.damaged")), damaged[0]);
}

// Something at the settings path that cannot be read is not the user's
// settings to replace: it is reported once, never waited on, and never
// written over.
TEST_F(PApplicationTest, UnreadableEntriesAreReportedOnceAndNeverWrittenOver)
{
    const std::string path = fDocuments.At("settings");
    for (const test_support::HostileEntry entry : test_support::kHostileEntries) {
        SCOPED_TRACE(test_support::HostileEntryName(entry));
        ASSERT_TRUE(test_support::MakeHostileEntry(path, entry));
        struct stat before {};
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
        sAlerts.clear();
        {
            PApplication application("test-app", false);
            application.Settings()->AddInt32("kept", 7);
            const std::string kept = FlattenedText(*application.Settings());
            const bool finished = test_support::FinishesWithin(
                [&] {
                    EXPECT_EQ(application.LoadSettings(path.c_str(), true), -1);
                    EXPECT_EQ(application.LoadSettings(path.c_str(), true), -1);
                },
                {path});
            EXPECT_TRUE(finished) << "reading the settings waited";
            EXPECT_EQ(FlattenedText(*application.Settings()), kept);
            EXPECT_EQ(application.SaveSettings(false), -1);
        }
        ASSERT_EQ(sAlerts.size(), 1u);
        EXPECT_EQ(sAlerts[0].rfind("Unreadable Settings File|The settings file\n" + path + "\n", 0), 0u)
            << sAlerts[0];
        struct stat after {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(FolderEntries(fDocuments.Path()), std::vector<std::string>{"settings"});
        std::filesystem::remove_all(path);
    }
}

// A settings file this process may not read (here without the privilege to
// override file permissions, so the case holds when the tests run as root).
TEST_F(PApplicationTest, SettingsFileWithoutReadPermissionIsKept)
{
    PMessage stored;
    stored.AddInt32("volume", 3);
    const std::string bytes = FlattenedText(stored);
    const std::string path = fDocuments.At("settings");
    WriteFile(path, bytes);
    ASSERT_EQ(chmod(path.c_str(), 0), 0);

    ASSERT_TRUE(test_support::RunWithoutFileAccessPrivileges([&] {
        PApplication application("test-app", false);
        EXPECT_EQ(application.LoadSettings(path.c_str(), true), -1);
        EXPECT_TRUE(application.Settings()->IsEmpty());
        EXPECT_EQ(application.SaveSettings(false), -1);
    }));

    ASSERT_EQ(sAlerts.size(), 1u);
    EXPECT_NE(sAlerts[0].find("cannot be read"), std::string::npos) << sAlerts[0];
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(ReadFile(path), bytes);
    EXPECT_EQ(FolderEntries(fDocuments.Path()), std::vector<std::string>{"settings"});
}

TEST_F(PApplicationTest, FailedSaveShowsTheWriteErrorAlert)
{
    // A plain file where a folder of the path should be: no folder can be
    // made, whatever the user's privileges.
    WriteFile(fDocuments.At("Vaxo"), "not a folder");
    const std::string path = fDocuments.At("Vaxo/Settings/settings");
    PApplication application("test-app", false);
    EXPECT_EQ(application.LoadSettings(path.c_str(), true), -1);
    EXPECT_EQ(application.SaveSettings(false), -1);
    ASSERT_EQ(sAlerts.size(), 1u);
    EXPECT_EQ(sAlerts[0], "File Write Error|Cannot save settings file into\n" + path);

    // Without a remembered path there is nowhere to save.
    PApplication unsaved("test-app", false);
    EXPECT_EQ(unsaved.SaveSettings(false), -1);
}

// Settings kept in another folder through a symbolic link: the save writes
// the linked file and keeps the link. The link's own folder may not be
// writable, so the temporary file and the rename must be in the target's.
TEST_F(PApplicationTest, SettingsSavedThroughASymbolicLinkWriteItsTarget)
{
    namespace fs = std::filesystem;
    const std::string managed = fDocuments.At("managed");
    const std::string linkFolder = fDocuments.At("Vaxo");
    ASSERT_TRUE(fs::create_directories(managed));
    ASSERT_TRUE(fs::create_directories(linkFolder));
    const std::string target = managed + "/vaxo-settings";
    const std::string link = linkFolder + "/settings";
    PMessage old;
    old.AddInt32("volume", 1);
    WriteFile(target, FlattenedText(old));
    fs::create_symlink(target, link);
    ASSERT_EQ(chmod(linkFolder.c_str(), 0555), 0);

    std::string saved;
    ASSERT_TRUE(test_support::RunWithoutFileAccessPrivileges([&] {
        PApplication application("test-app", false);
        ASSERT_EQ(application.LoadSettings(link.c_str(), true), 0);
        application.Settings()->ReplaceInt32("volume", 7);
        EXPECT_EQ(application.SaveSettings(false), 0);
        saved = FlattenedText(*application.Settings());
    }));
    ASSERT_EQ(chmod(linkFolder.c_str(), 0755), 0);

    EXPECT_TRUE(sAlerts.empty());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link).string(), target);
    EXPECT_EQ(ReadFile(target), saved);
    EXPECT_NE(saved, FlattenedText(old));
    EXPECT_EQ(FolderEntries(linkFolder), std::vector<std::string>{"settings"});
    EXPECT_EQ(FolderEntries(managed), std::vector<std::string>{"vaxo-settings"});
}

// A link that names nothing is not replaced by a file: the save fails with
// the write error and says why, and the link stays as the user made it.
TEST_F(PApplicationTest, DanglingSettingsLinkIsReportedAndKept)
{
    namespace fs = std::filesystem;
    const std::string link = fDocuments.At("settings");
    const std::string writeError =
        std::string("File Write Error|Cannot save settings file into\n") + link + PApplication::kDanglingLinkText;
    struct Case {
        const char* name;
        std::string pointsTo;
        std::string alert;
    };
    const Case cases[] = {
        {"a missing file", fDocuments.At("gone/settings"), writeError},
        {"a missing file in an existing folder", fDocuments.At("settings-target"), writeError},
        // A loop cannot even be read: the load reports it, and the save
        // leaves it alone as it does every unreadable settings path.
        {"itself", link, "Unreadable Settings File|The settings file\n" + link + "\ncannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sAlerts.clear();
        fs::remove(link);
        fs::create_symlink(c.pointsTo, link);
        PApplication application("test-app", false);
        EXPECT_EQ(application.LoadSettings(link.c_str(), true), -1);
        application.Settings()->AddInt32("volume", 7);
        EXPECT_EQ(application.SaveSettings(false), -1);
        ASSERT_EQ(sAlerts.size(), 1u);
        EXPECT_EQ(sAlerts[0].substr(0, c.alert.size()), c.alert);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link).string(), c.pointsTo);
        EXPECT_EQ(FolderEntries(fDocuments.Path()), std::vector<std::string>{"settings"});
    }
}

TEST(PTaskQueue, RunsDueTasksInOrderAndKeepsLaterOnes)
{
    PTaskQueue queue(nullptr);
    std::vector<int> order;
    auto record = [](std::int32_t code, void* cookie) { static_cast<std::vector<int>*>(cookie)->push_back(code); };
    PSemaphore done;

    EXPECT_EQ(queue.AddTask(1, &order, record, &done), 0);
    EXPECT_EQ(queue.AddTask(99, &order, record, nullptr, p_system_time() + 3600000000LL), 0); // in an hour
    EXPECT_EQ(queue.AddTask([&] {
        order.push_back(2);
        // Queued while the walk runs, behind it: runs in the same walk.
        EXPECT_EQ(queue.AddTask([&] { order.push_back(3); }), 0);
    }), 0);
    EXPECT_EQ(queue.AddTask(std::function<void()>()), -1);
    EXPECT_EQ(queue.AddTask(5, nullptr, nullptr), -1);

    EXPECT_TRUE(queue.WaitForWakeUp(0)); // adding woke the loop
    EXPECT_FALSE(queue.WaitForWakeUp(0)); // taken once
    EXPECT_EQ(queue.ExecuteAllTasks(), 3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(done.TryAcquire());
    EXPECT_FALSE(done.TryAcquire());
    EXPECT_EQ(queue.CountTasks(), 1); // the one due in an hour
}

// A host's loop that drives the main thread learns of every task added, on
// the adding thread; refused tasks and a cleared function call nothing.
TEST(PTaskQueue, AddingATaskCallsTheWakeUpFunction)
{
    static std::atomic<int> sWakeUps{0};
    sWakeUps = 0;
    PTaskQueue queue(nullptr);
    queue.SetWakeUpFunction([] { sWakeUps++; });
    EXPECT_EQ(queue.AddTask([] {}), 0);
    std::thread([&] {
        EXPECT_EQ(queue.AddTask(7, nullptr, [](std::int32_t, void*) {}), 0);
    }).join();
    EXPECT_EQ(queue.AddTask(std::function<void()>()), -1);
    EXPECT_EQ(sWakeUps.load(), 2);
    queue.SetWakeUpFunction(nullptr);
    EXPECT_EQ(queue.AddTask([] {}), 0);
    EXPECT_EQ(sWakeUps.load(), 2);
    EXPECT_EQ(queue.ExecuteAllTasks(), 3);
}

TEST(PTaskQueue, DestroyingItReleasesTheWaitersOfQueuedTasks)
{
    PSemaphore first;
    PSemaphore second;
    bool ran = false;
    {
        PTaskQueue queue(nullptr);
        EXPECT_EQ(queue.AddTask([&] { ran = true; }, &first), 0);
        EXPECT_EQ(queue.AddTask([&] { ran = true; }, &second, p_system_time() + 3600000000LL), 0);
    }
    EXPECT_FALSE(ran);
    EXPECT_TRUE(first.TryAcquire());
    EXPECT_TRUE(second.TryAcquire());
}

TEST(PApplicationHelpers, ChangeTheCaseOfAsciiLettersOnly)
{
    char text[] = "Vaxo \xc3\x84-9z";
    EXPECT_EQ(strupr(text), 0);
    EXPECT_STREQ(text, "VAXO \xc3\x84-9Z");
    EXPECT_EQ(strlwr(text), 0);
    EXPECT_STREQ(text, "vaxo \xc3\x84-9z");
    EXPECT_EQ(strlwr(nullptr), 0);
}

} // namespace
