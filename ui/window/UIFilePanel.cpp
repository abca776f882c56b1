#include "ui/window/UIFilePanel.h"

#include "framework/ApplicationKit/PApplication.h"
#include "framework/ApplicationKit/PLooper.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PThread.h"
#include "framework/UtilityKit/PList.h"
#include "platform/dialogs/PlatformFileChooser.h"
#include "ui/window/UIFileBrowserLayer.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{

std::string CopyText(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}

char* DuplicateText(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The host's main thread, which must never wait for the user: the window's
// own answer, else the application's.
bool OnMainThread(UIWindowBase* window)
{
    if (window != nullptr)
        return window->IsMainThread();
    return p_app != nullptr && p_app->MainThread() == PThread::FindCurrent();
}

} // namespace

UIFilePanel::UIFilePanel(int kind, const char* directory, const char* save_name, const char* title,
                         std::function<void(UIFilePanel*)> callback)
    : fKind(kind), fDirectory(CopyText(directory)), fSaveName(CopyText(save_name)),
      fTitle(CopyText(title)), fCallback(std::move(callback))
{
}

UIFilePanel::~UIFilePanel()
{
    {
        // Waits for a callback in progress on another thread; from the
        // callback itself (the lock is recursive) it goes straight on.
        std::lock_guard<std::recursive_mutex> guard(fCallbackMutex);
        fCancel.store(true, std::memory_order_release);
    }
    EndLoopers();
}

void UIFilePanel::EndLoopers()
{
    for (PLooper* looper : fEndedLoopers)
        EndLooper(looper);
    fEndedLoopers.clear();
    if (fLooper != nullptr)
        EndLooper(fLooper);
    fLooper = nullptr;
}

void UIFilePanel::EndLooper(PLooper* looper)
{
    if (looper->Thread() == PThread::FindCurrent()) {
        // Deleted from the callback: the thread cannot wait for itself. It
        // quits after this delivery; the last reference frees it then.
        looper->Quit();
        (void)looper->Release();
        return;
    }
    // Waits for the delivery (the chooser notices the cancel within a poll)
    // and the thread, then drops our reference.
    looper->Quit();
}

void UIFilePanel::SetFilters(const char* filters)
{
    fFilterText = CopyText(filters);
    fFileTypes.clear();
    fFilterGroups.clear();
    const std::string& text = fFilterText;
    std::size_t position = 0;
    for (;;) {
        const std::size_t colon = text.find(':', position);
        if (colon == std::string::npos)
            break;
        const std::size_t listStart = colon + 1;
        const std::size_t listEnd = std::min(text.find(':', listStart), text.size());
        const std::string list = text.substr(listStart, listEnd - listStart);
        FilterGroup group{text.substr(position, colon - position), {}};
        if (list.compare(0, 3, "*.*") != 0) {
            std::size_t at = 0;
            while ((at = list.find("*.", at)) != std::string::npos) {
                const std::size_t start = at + 2;
                const std::size_t end = std::min(list.find(';', start), list.size());
                // "*." with nothing after it names no extension.
                if (end > start) {
                    group.extensions.push_back(list.substr(start, end - start));
                    fFileTypes.push_back(group.extensions.back());
                }
                at = end;
            }
        }
        // A group whose list names no extension allows every file.
        fFilterGroups.push_back(std::move(group));
        if (listEnd >= text.size())
            break;
        position = listEnd + 1;
    }
}

void UIFilePanel::SetPanelDirectory(const char* directory)
{
    fDirectory = CopyText(directory);
}

void UIFilePanel::SetSaveName(const char* name)
{
    fSaveName = CopyText(name);
}

bool UIFilePanel::Cancelled() const
{
    return fCancel.load(std::memory_order_acquire) || (fWindow != nullptr && fWindow->IsQuitting());
}

int UIFilePanel::Show(UIWindowBase* window)
{
    if (fLooper != nullptr) {
        // Still choosing: one panel shows one chooser at a time.
        if (!fFinished.load(std::memory_order_acquire))
            return -1;
        // The earlier run's looper is quitting by itself (perhaps still in
        // its callback). Show may be on the main thread, so it is not waited
        // for here: the destructor does, or its ended thread is let go now.
        for (auto it = fEndedLoopers.begin(); it != fEndedLoopers.end();) {
            if (!(*it)->IsRunning()) {
                (*it)->Quit();
                it = fEndedLoopers.erase(it);
            } else {
                ++it;
            }
        }
        fEndedLoopers.push_back(fLooper);
        fLooper = nullptr;
    }
    fResult.store(-1, std::memory_order_release);
    fHasRun.store(false, std::memory_order_release);
    fFinished.store(false, std::memory_order_release);
    fWindow = window;
    auto* looper = new PLooper("filepanell");
    looper->Acquire(); // ours, for EndLooper
    looper->AddMessageHandler(PLooper::kAnyMessage, filepanel_handler, this);
    fLooper = looper;
    // The window stays allocated while the chooser polls it.
    if (window != nullptr)
        window->Acquire();
    if (looper->Run() == 0) {
        if (window != nullptr)
            (void)window->Release();
        looper->Quit();
        (void)looper->Release();
        fLooper = nullptr;
        return -1;
    }
    return looper->PostMessage(int(kGoMessage));
}

int UIFilePanel::Go(UIWindowBase* window)
{
    if (OnMainThread(window))
        return -1;
    fResult.store(-1, std::memory_order_release);
    fWindow = window;
    const int result = GoFromAppThread();
    fResult.store(result, std::memory_order_release);
    return result;
}

int UIFilePanel::GoFromAppThread()
{
    if (OnMainThread(fWindow))
        return -1;
    fHasRun.store(true, std::memory_order_release);

    PlatformFileChooserRequest request;
    request.kind = fKind;
    request.title = fTitle;
    request.directory = fDirectory;
    request.saveName = fSaveName;
    for (const FilterGroup& group : fFilterGroups)
        request.filters.push_back({group.label, group.extensions});
    request.parentWindow = fWindow != nullptr ? fWindow->NativeWindowID() : 0;

    std::vector<std::string> paths;
    int status = PlatformChooseFile(request, &paths, [this] { return Cancelled(); });
    if (status == kChooserUnavailable && fWindow != nullptr && !Cancelled()) {
        UIFileBrowserRequest own;
        own.kind = fKind;
        own.directory = fDirectory;
        own.saveName = fSaveName;
        own.title = fTitle;
        own.extensions = fFileTypes;
        status = UIRunFileBrowser(fWindow, own, &paths) == 0 ? kChooserChosen : kChooserCancelled;
    }
    if (status != kChooserChosen || paths.empty() || paths.front().empty() || Cancelled())
        return -1;
    fSelectedFiles = std::move(paths);
    fChosenPath = fSelectedFiles.front();
    return 0;
}

void UIFilePanel::GetSelectedFiles(PList* list)
{
    list->MakeEmpty();
    for (const std::string& path : fSelectedFiles) {
        if (char* copy = DuplicateText(path))
            list->AddItem(copy);
        if ((fKind & kKindMultiple) == 0)
            break;
    }
}

const char* UIFilePanel::GetSaveFile() const
{
    const std::size_t slash = fChosenPath.rfind('/');
    return slash == std::string::npos ? nullptr : fChosenPath.c_str() + slash + 1;
}

const char* UIFilePanel::PanelDirectory()
{
    const std::size_t slash = fChosenPath.rfind('/');
    fLastFolder = slash == std::string::npos ? fChosenPath : fChosenPath.substr(0, slash);
    return fLastFolder.c_str();
}

bool filepanel_handler(void* cookie, PMessage* message)
{
    if (message->what != UIFilePanel::kGoMessage)
        return true;
    auto* panel = static_cast<UIFilePanel*>(cookie);
    PLooper* looper = panel->fLooper;
    UIWindowBase* window = panel->fWindow;
    const int result = panel->GoFromAppThread();
    panel->fResult.store(result, std::memory_order_release);
    panel->fFinished.store(true, std::memory_order_release);
    {
        std::unique_lock<std::recursive_mutex> guard(panel->fCallbackMutex);
        if (result == 0 && panel->fCallback && !panel->fCancel.load(std::memory_order_acquire)) {
            // The callback may delete the panel (its destructor takes the
            // lock again on this thread): the guard must not outlive it.
            std::function<void(UIFilePanel*)> callback = panel->fCallback;
            guard.release()->unlock();
            callback(panel);
        }
    }
    // From here on the panel may be gone.
    if (window != nullptr)
        (void)window->Release();
    (void)looper->PostMessage(int(PLooper::kQuitRequest));
    return true;
}

int open_filepanel_task(unsigned int, void* record)
{
    auto* task = static_cast<UIFilePanelTask*>(record);
    if (task == nullptr || task->panel == nullptr)
        return -1;
    task->result = task->panel->GoFromAppThread();
    return task->result;
}
