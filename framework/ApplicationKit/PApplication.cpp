#include "framework/ApplicationKit/PApplication.h"

#include "framework/ApplicationKit/PAlert.h"
#include "framework/ApplicationKit/PFile.h"
#include "framework/KernelKit/PSemaphore.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/KernelKit/PThread.h"
#include "framework/KernelKit/PTime.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PReadFile.h"
#include "framework/UtilityKit/PSaveFile.h"
#include "platform/PlatformFolders.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

PApplication* p_app = nullptr;

namespace
{

// An advisory lock on the settings file's folder for the length of one
// save, so that two processes never read and merge the same file at once
// (the folder rather than a lock file: nothing is left beside the
// settings). Waits about a second at most for another writer (a save takes
// milliseconds); without the lock the save goes on as before.
class SettingsFileLock
{
public:
    explicit SettingsFileLock(PString const& settingsPath)
    {
        fDescriptor = open(settingsPath.Path().String(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fDescriptor < 0)
            return;
        for (int attempt = 0; attempt < 1000; attempt++) {
            if (flock(fDescriptor, LOCK_EX | LOCK_NB) == 0) {
                fLocked = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~SettingsFileLock()
    {
        if (fLocked)
            (void)flock(fDescriptor, LOCK_UN);
        if (fDescriptor >= 0)
            (void)close(fDescriptor);
    }
    SettingsFileLock(SettingsFileLock const&) = delete;
    SettingsFileLock& operator=(SettingsFileLock const&) = delete;

private:
    int fDescriptor = -1;
    bool fLocked = false;
};

// What the settings file holds now, read without reporting anything: false
// when there is none or it cannot be understood.
bool ReadSettingsQuietly(PString const& path, PMessage* settings)
{
    int descriptor = -1;
    long long size = 0;
    if (p_open_file_for_reading(path.String(), PFile::kMaxLoadSize, &descriptor, &size) != 0)
        return false;
    std::vector<char> bytes(static_cast<std::size_t>(size)); // within the settings' size limit
    const bool read = size > 0 && p_read_file_bytes(descriptor, bytes.data(), bytes.size()) == 0;
    (void)close(descriptor);
    return read && settings->Unflatten(bytes.data(), bytes.size()) == 0;
}

// Serialises creating, sharing and releasing the shared application.
std::mutex& SharedApplicationMutex()
{
    static std::mutex sMutex;
    return sMutex;
}

} // namespace

// --- Task queue ---------------------------------------------------------------------

struct PTaskQueue::Task {
    std::int32_t code = 0;
    void* cookie = nullptr;
    TaskCallback callback = nullptr;
    std::function<void()> function;
    PSemaphore* completion = nullptr;
    std::int64_t dueTime = 0;
};

PTaskQueue::PTaskQueue(PApplication* application) : fApplication(application) {}

PTaskQueue::~PTaskQueue()
{
    // Reserved first, so a late ExecuteAllTasks on another thread backs off
    // instead of waiting for a lock that is about to go.
    fLock.AllowLockingForOneThread(PThread::FindCurrent());
    fLock.lock();
    for (int i = 0; i < fTasks.CountItems(); i++) {
        Task* task = fTasks.ItemAt(i);
        if (task->completion != nullptr)
            task->completion->Release();
        delete task;
    }
    fTasks.MakeEmpty();
    // Released before it is destroyed: destroying a held mutex is undefined.
    fLock.unlock();
    fLock.AllowLockingForOneThread(0);
}

int PTaskQueue::AddTask(std::int32_t code, void* cookie, TaskCallback callback, PSemaphore* completion,
                        std::int64_t dueTime)
{
    if (callback == nullptr)
        return -1;
    return Queue(new Task{code, cookie, callback, {}, completion, dueTime});
}

int PTaskQueue::AddTask(std::function<void()> function, PSemaphore* completion, std::int64_t dueTime)
{
    if (!function)
        return -1;
    return Queue(new Task{0, nullptr, nullptr, std::move(function), completion, dueTime});
}

int PTaskQueue::Queue(Task* task)
{
    {
        AutoLock guard(&fLock);
        if (!guard.IsLocked()) {
            // Reserved by the thread that destroys the queue: the task would
            // never run, so it is answered at once.
            if (task->completion != nullptr)
                task->completion->Release();
            delete task;
            return -1;
        }
        fTasks.AddItem(task);
    }
    WakeUpQueue();
    return 0;
}

int PTaskQueue::ExecuteAllTasks()
{
    if (!fLock.MayLock())
        return 0;
    int executed = 0;
    int index = 0;
    for (;;) {
        Task* task = nullptr;
        {
            AutoLock guard(&fLock);
            if (!guard.IsLocked())
                break;
            const std::int64_t now = p_system_time();
            while (index < fTasks.CountItems()) {
                Task* candidate = fTasks.ItemAt(index);
                if (candidate == nullptr || (candidate->dueTime > 0 && candidate->dueTime > now)) {
                    index++;
                    continue;
                }
                task = fTasks.RemoveItem(index);
                break;
            }
        }
        if (task == nullptr)
            break;
        if (task->callback != nullptr)
            task->callback(task->code, task->cookie);
        else
            task->function();
        if (task->completion != nullptr)
            task->completion->Release();
        delete task;
        executed++;
    }
    return executed;
}

void PTaskQueue::WakeUpQueue()
{
    {
        std::lock_guard<std::mutex> guard(fWakeMutex);
        fWoken = true;
    }
    fWakeCondition.notify_all();
    if (WakeUpFunction function = fWakeUpFunction.load(std::memory_order_acquire))
        function();
}

void PTaskQueue::SetWakeUpFunction(WakeUpFunction function)
{
    fWakeUpFunction.store(function, std::memory_order_release);
}

bool PTaskQueue::WaitForWakeUp(std::int64_t timeout)
{
    std::unique_lock<std::mutex> guard(fWakeMutex);
    if (timeout < 0)
        fWakeCondition.wait(guard, [this] { return fWoken; });
    else
        fWakeCondition.wait_for(guard, std::chrono::microseconds(timeout), [this] { return fWoken; });
    const bool woken = fWoken;
    fWoken = false;
    return woken;
}

int PTaskQueue::CountTasks() const
{
    AutoLock guard(&fLock);
    return fTasks.CountItems();
}

// --- Application ----------------------------------------------------------------------

PApplication::PApplication(char const* signature, bool quitEndsRunning)
    : PLooper(signature),
      fSignature(signature != nullptr ? signature : ""),
      fTemporaryFolder("/tmp"),
      fQuitEndsRunning(quitEndsRunning),
      fMainThread(PThread::FindCurrent())
{
    p_app = this;
    fTaskQueue = new PTaskQueue(this);
    // Nothing is meant for the application's own handlers: every message is
    // taken and dropped (the toolkit posts 'QWIT' when the system quits).
    (void)AddMessageHandler(kAnyMessage, IgnoreMessage, this);

    const std::string documents = PlatformFolders::DocumentsFolder();
    if (documents.empty())
        std::fprintf(stderr, "Vaxo: no home folder found (HOME is not set); settings cannot be saved.\n");
    fDocumentsFolder = PString(documents);
}

PApplication::~PApplication()
{
    delete fTaskQueue;
    fTaskQueue = nullptr;
    // A second application made while this one lived has taken the pointer.
    if (p_app == this)
        p_app = nullptr;
}

bool PApplication::IgnoreMessage(void*, PMessage*)
{
    return false;
}

thread_id PApplication::Run()
{
    (void)PLooper::Run();
    return 0;
}

void PApplication::Quit()
{
    if (p_app == nullptr)
        return;
    const bool quitEndsRunning = fQuitEndsRunning;
    PLooper::Quit();
    // The quit deleted the application unless a reference is left; p_app
    // tells which (the destructor clears it) without touching this object.
    if (p_app == this && quitEndsRunning)
        fApplicationRunning.store(false, std::memory_order_release);
}

PApplication* PApplication::AcquireShared()
{
    std::lock_guard<std::mutex> guard(SharedApplicationMutex());
    if (p_app != nullptr) {
        p_app->Acquire();
        return p_app;
    }
    auto* application = new PApplication(kSignature, false);
    (void)application->Run();
    return application;
}

void PApplication::ReleaseShared()
{
    std::lock_guard<std::mutex> guard(SharedApplicationMutex());
    if (p_app == nullptr)
        return;
    if (p_app->Release())
        p_app = nullptr;
}

PString PApplication::DefaultSettingsPath() const
{
    return fDocumentsFolder + "/" + kSettingsPathInDocuments;
}

int PApplication::LoadSettings(char const* path, bool remember)
{
    if (path == nullptr || path[0] == '\0')
        return -1;
    if (remember)
        fSettingsPath = path;

    PFile file(path, PFile::kReadOnly); // a read-only file is still read
    if (file.InitCheck() != 0 && !file.DoesExist())
        return -1; // no settings yet
    if (file.InitCheck() != 0 || !file.IsFile()) {
        // Something is there that cannot be read: not this process's to
        // replace.
        int status = kStatusCannotRead;
        if (file.InitCheck() == kStatusNotARegularFile)
            status = kStatusNotARegularFile;
        else if (file.InitCheck() == 0)
            status = kStatusIsAFolder;
        file.Unset();
        ProtectUnreadableFile(PString(path), status);
        return -1;
    }
    const long long size = file.Size();
    if (size == 0)
        return -1; // empty: nothing there to keep
    if (size < 0) {
        file.Unset();
        ProtectUnreadableFile(PString(path), kStatusCannotRead);
        return -1;
    }
    if (size > PFile::kMaxLoadSize) {
        file.Unset();
        SetDamagedFileAside(PString(path));
        return -1;
    }
    void* block = nullptr;
    long long loaded = 0;
    if (file.Load(&block, &loaded) != 0) {
        file.Unset();
        ProtectUnreadableFile(PString(path), kStatusCannotRead);
        return -1;
    }
    file.Unset();

    PMessage restored;
    const int status = restored.Unflatten(block, static_cast<std::size_t>(loaded));
    std::free(block);
    if (status != 0) {
        SetDamagedFileAside(PString(path));
        return -1;
    }
    fSettings = std::move(restored);
    if (remember)
        fSettingsBase = fSettings;
    return 0;
}

void PApplication::SetDamagedFileAside(PString const& path)
{
    PString aside = path + ".damaged";
    PFile::MakeUniqueFilename(aside);
    // No-replace: another process may have set a file aside under the same
    // name since the name was chosen.
    const bool movedAside =
        renameat2(AT_FDCWD, path.String(), AT_FDCWD, aside.String(), RENAME_NOREPLACE) == 0;
    if (!movedAside)
        fProtectedPath = path;
    if (fReportedDamagedSettings)
        return;
    fReportedDamagedSettings = true;
    const PString text =
        movedAside ? PString("The settings file\n") + path + "\ncould not be read and was kept as\n" + aside +
                         "\nThe default settings are used."
                   : PString("The settings file\n") + path +
                         "\ncould not be read. The default settings are used, and they will not be "
                         "saved over that file.";
    (void)PSimpleAlert("Damaged Settings File", text.String());
}

void PApplication::ProtectUnreadableFile(PString const& path, int status)
{
    fProtectedPath = path;
    if (fReportedDamagedSettings)
        return;
    fReportedDamagedSettings = true;
    const PString text = PString("The settings file\n") + path + "\n" + p_read_status_text(status) +
                         ". The default settings are used, and they will not be saved over it.";
    (void)PSimpleAlert("Unreadable Settings File", text.String());
}

int PApplication::SaveSettings(bool)
{
    if (!fSettingsPath.IsEmpty() && fSettingsPath == fProtectedPath)
        return -1; // reported when the file was found damaged
    int status = -1;
    if (!fSettingsPath.IsEmpty()) {
        (void)PFile::CreateFullPath(fSettingsPath.Path().String());
        // Settings kept elsewhere through a symbolic link are written where
        // the link points, so that is the folder the writers share and lock.
        std::string target;
        status = p_save_file_target(fSettingsPath.String(), &target);
        if (status == kSaveFileDanglingLink) {
            const PString text = PString(kWriteErrorText).Replace("%s", fSettingsPath) + kDanglingLinkText;
            (void)PSimpleAlert(kWriteErrorTitle, text.String());
            return -1;
        }
        if (status == 0) {
            const PString targetPath(target.c_str());
            SettingsFileLock lock(targetPath);
            {
                std::lock_guard<std::mutex> guard(fMergeLock);
                PMessage onDisk;
                if (!fMerges.empty() && ReadSettingsQuietly(targetPath, &onDisk)) {
                    for (auto& entry : fMerges)
                        entry.second(fSettingsBase, onDisk, &fSettings);
                }
            }
            PBuffer buffer;
            status = fSettings.Flatten(buffer) == 0 ? buffer.Save(targetPath) : -1;
            if (status == 0)
                fSettingsBase = fSettings;
        }
    }
    if (status != 0) {
        const PString text = PString(kWriteErrorText).Replace("%s", fSettingsPath);
        (void)PSimpleAlert(kWriteErrorTitle, text.String());
        return -1;
    }
    return 0;
}

int PApplication::AddSettingsMerge(SettingsMerge merge)
{
    std::lock_guard<std::mutex> guard(fMergeLock);
    const int id = fNextMergeId++;
    fMerges.emplace_back(id, std::move(merge));
    return id;
}

void PApplication::RemoveSettingsMerge(int id)
{
    std::lock_guard<std::mutex> guard(fMergeLock);
    for (auto it = fMerges.begin(); it != fMerges.end(); ++it) {
        if (it->first == id) {
            fMerges.erase(it);
            return;
        }
    }
}

int strlwr(char* text)
{
    for (; text != nullptr && *text != '\0'; ++text) {
        if (*text >= 'A' && *text <= 'Z')
            *text = static_cast<char>(*text - 'A' + 'a');
    }
    return 0;
}

int strupr(char* text)
{
    for (; text != nullptr && *text != '\0'; ++text) {
        if (*text >= 'a' && *text <= 'z')
            *text = static_cast<char>(*text - 'a' + 'A');
    }
    return 0;
}
