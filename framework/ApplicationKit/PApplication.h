#pragma once

#include "framework/ApplicationKit/PLooper.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PLock.h"
#include "framework/KernelKit/ThreadID.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TList.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

class PApplication;
class PSemaphore;

// Work handed to the main thread. Any thread adds tasks; the main thread's
// loop runs them (ExecuteAllTasks) after it was woken.
class PTaskQueue
{
public:
    using TaskCallback = void (*)(std::int32_t code, void* cookie);

    explicit PTaskQueue(PApplication* application);
    // Tasks still queued never run: each one's completion semaphore is
    // released, so a thread waiting for it wakes, and the task is freed.
    ~PTaskQueue();
    PTaskQueue(PTaskQueue const&) = delete;
    PTaskQueue& operator=(PTaskQueue const&) = delete;

    PApplication* Application() const { return fApplication; }

    // Queues a task and wakes the main thread. The callback gets the code
    // and the cookie; a function object runs when there is no callback. The
    // semaphore, when given, is released once after the task ran (or when
    // the queue is destroyed first). A due time (p_system_time) above 0
    // keeps the task queued until then. -1 for a task with nothing to run.
    int AddTask(std::int32_t code, void* cookie, TaskCallback callback, PSemaphore* completion = nullptr,
                std::int64_t dueTime = 0);
    int AddTask(std::function<void()> function, PSemaphore* completion = nullptr, std::int64_t dueTime = 0);

    // Main thread: runs every due task from the front, each outside the
    // queue's lock; tasks not yet due stay queued. Tasks added meanwhile
    // behind the current position run in the same walk. Returns at once
    // when the lock is reserved for another thread. Returns how many ran.
    int ExecuteAllTasks();

    // Wakes the main thread's loop: its wait below, and the loop of a host
    // that drives the main thread, through the function set here (null for
    // none). The function is called on the thread that adds a task; it
    // must not take a lock of the queue's.
    void WakeUpQueue();
    using WakeUpFunction = void (*)();
    void SetWakeUpFunction(WakeUpFunction function);
    // The main thread's loop waits here until woken or until the timeout
    // (microseconds; negative waits without end) passes. True when woken;
    // each wake-up is taken once.
    bool WaitForWakeUp(std::int64_t timeout);

    int CountTasks() const;
    shared_mutex& Lock() { return fLock; }

private:
    struct Task;

    int Queue(Task* task);

    PApplication* fApplication;
    TList<Task*> fTasks;
    mutable PLocker fLock;

    std::mutex fWakeMutex;
    std::condition_variable fWakeCondition;
    bool fWoken = false;
    std::atomic<WakeUpFunction> fWakeUpFunction{nullptr};
};

// The process's application: a looper that holds the application settings,
// knows the user's Documents folder and owns the main thread's task queue.
// Every plug-in instance in the process shares it through p_app (see
// AcquireShared and ReleaseShared).
class PApplication : public PLooper
{
public:
    static constexpr char const* kSignature = "x-vnd-Kest-Vaxo";
    // The settings file inside the Documents folder.
    static constexpr char const* kSettingsPathInDocuments = "Vaxo/Settings/settings";
    // Alert texts of a failed save.
    static constexpr char const* kWriteErrorTitle = "File Write Error";
    static constexpr char const* kWriteErrorText = "Cannot save settings file into\n%s";
    // Follows kWriteErrorText when the path is a symbolic link that names
    // nothing: the link is left as it is.
    static constexpr char const* kDanglingLinkText =
        "\nIt is a symbolic link to a file that does not exist; the link was left as it is.";

    // Sets p_app. The looper thread is not started; call Run. With
    // `quitEndsRunning`, Quit clears the running flag of an application that
    // survives it.
    PApplication(char const* signature, bool quitEndsRunning);
    ~PApplication() override;

    // Starts the looper; always 0.
    thread_id Run() override;
    void Quit() override;

    // The application every plug-in instance of the process shares: the
    // first call creates and starts it, later calls add a reference. Each
    // call is matched by one ReleaseShared; the last one quits and deletes
    // the application and clears p_app. Any thread; serialised.
    static PApplication* AcquireShared();
    static void ReleaseShared();

    // Reads the settings file at `path` into the settings; with `remember`
    // the path becomes the one SaveSettings writes. 0 on success. -1 when
    // the file is missing or empty: the settings stay as they were. A file
    // that exists but cannot be understood is damaged: it is reported once,
    // renamed aside (next to it, ".damaged" added) so that saving cannot
    // overwrite it, and -1. Something there that cannot be read at all (no
    // permission, an I/O error, a folder, a FIFO or a device, refused
    // without waiting) is reported once and left where it is, and
    // SaveSettings never writes over it; -1.
    int LoadSettings(char const* path, bool remember);
    // Writes the settings to the remembered path, creating missing folders,
    // through a temporary file and a rename, so that readers and other
    // writers only ever see a whole file. A path that is a symbolic link
    // writes the file the link names (the temporary file, the rename and the
    // lock below are in that file's folder) and keeps the link; a link that
    // names nothing is kept too, and the save fails with the alert. On failure shows the "File Write
    // Error" alert with the path and returns -1; 0 on success. The flag has
    // no effect.
    //
    // Other processes (hosts that run each plug-in apart, a second host)
    // save the same file: the save locks the file's folder (waiting at
    // most about a second for another writer),
    // and when merge steps are registered it reads the file again and lets
    // each step bring in what the other writers changed since this process
    // last read or wrote it.
    int SaveSettings(bool quitting = false);

    // A merge step: `base` is the settings as this process last read or
    // wrote the file, `onDisk` what the file holds now; the step changes
    // `settings` (the application's) to keep the other writers' changes.
    // Runs on the saving thread, under the save's lock.
    using SettingsMerge =
        std::function<void(PMessage const& base, PMessage const& onDisk, PMessage* settings)>;
    // Registers a merge step; returns its id (above 0).
    int AddSettingsMerge(SettingsMerge merge);
    // Removes it; a save running it is waited for. Unknown ids are ignored.
    void RemoveSettingsMerge(int id);

    // The settings message. Not locked: its users agree on the threads.
    PMessage* Settings() { return &fSettings; }
    PString const& SettingsPath() const { return fSettingsPath; }
    // The Documents folder joined with kSettingsPathInDocuments.
    PString DefaultSettingsPath() const;

    PString const& DocumentsFolder() const { return fDocumentsFolder; }
    void SetDocumentsFolder(PString const& folder) { fDocumentsFolder = folder; }
    // Where file panels start when they have no folder of their own.
    PString const& DefaultPanelFolder() const { return fDefaultPanelFolder; }
    void SetDefaultPanelFolder(PString const& folder) { fDefaultPanelFolder = folder; }
    PString const& Signature() const { return fSignature; }
    PString const& TemporaryFolder() const { return fTemporaryFolder; }

    PTaskQueue* TaskQueue() const { return fTaskQueue; }
    // The main-thread loop works only while this is set.
    bool IsApplicationRunning() const { return fApplicationRunning.load(std::memory_order_acquire); }
    // The thread that constructed the application.
    thread_id MainThread() const { return fMainThread; }

private:
    static bool IgnoreMessage(void* cookie, PMessage* message);
    void SetDamagedFileAside(PString const& path);
    void ProtectUnreadableFile(PString const& path, int status);

    PString fDocumentsFolder;
    PString fDefaultPanelFolder;
    PMessage fSettings;
    // The settings as last read from or written to fSettingsPath.
    PMessage fSettingsBase;
    PString fSettingsPath;
    std::mutex fMergeLock; // the merge steps, and their runs during a save
    std::vector<std::pair<int, SettingsMerge>> fMerges;
    int fNextMergeId = 1;
    PString fSignature;
    PString fTemporaryFolder;
    PTaskQueue* fTaskQueue = nullptr;
    std::atomic<bool> fApplicationRunning{true};
    bool fQuitEndsRunning;
    thread_id fMainThread;
    bool fReportedDamagedSettings = false;
    // A settings file that could not be read, or a damaged one that could
    // not be renamed aside, stays where it is, and saving must not replace
    // it.
    PString fProtectedPath;
};

// The application object of the process; null when there is none.
extern PApplication* p_app;

// Convert the ASCII letters of a zero-terminated text in place; other bytes
// stay. Return 0.
int strlwr(char* text);
int strupr(char* text);
