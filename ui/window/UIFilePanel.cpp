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

// What one Show hands its looper: a copy of the request, and the panel for
// as long as it is there. The looper's handler holds `mutex` while it
// writes the answer into the panel and calls the callback; the destructor
// takes it to detach, so it waits for a callback in progress (recursive: the
// callback may delete the panel).
struct UIFilePanel::Run {
    std::recursive_mutex mutex;
    UIFilePanel* panel = nullptr; // guarded by mutex; null once detached
    // Shared with the panel drawn in the window, whose asker polls it.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> delivered{false}; // 'GO!!' reached the handler
    PLooper* looper = nullptr;
    UIWindowBase* window = nullptr; // one reference held while running
    bool windowReleased = false;    // guarded by mutex
    PlatformFileChooserRequest request;
    std::vector<std::string> fileTypes;
};

UIFilePanel::~UIFilePanel()
{
    EndRuns();
}

void UIFilePanel::EndRuns()
{
    for (Shown& shown : fShown) {
        bool mainThread = false;
        {
            std::lock_guard<std::recursive_mutex> guard(shown.run->mutex);
            shown.run->panel = nullptr;
            shown.run->cancel->store(true, std::memory_order_release);
            // The window is asked only while the run holds it: after that
            // it may be gone, and the looper is all but ended anyway.
            if (!shown.run->windowReleased)
                mainThread = OnMainThread(shown.run->window);
        }
        PLooper* looper = shown.looper;
        if (looper->Thread() == PThread::FindCurrent()) {
            // Deleted from the callback: the thread cannot wait for itself.
            // It quits after this delivery; the last reference frees it.
            looper->Quit();
            (void)looper->Release();
        } else if (mainThread) {
            // The run is detached and ends at its next poll; its looper
            // quits by itself and goes with the last reference.
            (void)looper->Release();
        } else {
            // Waits for the delivery (the chooser sees the cancel within a
            // poll) and the thread, then drops our reference. A 'GO!!' the
            // quit dropped undelivered leaves its cookie to us.
            looper->Quit();
            // The thread has ended: when 'GO!!' never reached the handler,
            // its quit never came either, and the creator's reference is
            // still ours to drop (the last: it frees the looper).
            if (!shown.run->delivered.load(std::memory_order_acquire)) {
                delete shown.cookie;
                (void)looper->Release();
            }
        }
    }
    fShown.clear();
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

void UIFilePanel::BuildRun(Run* run) const
{
    run->window = fWindow;
    run->request.kind = fKind;
    run->request.title = fTitle;
    run->request.directory = fDirectory;
    run->request.saveName = fSaveName;
    for (const FilterGroup& group : fFilterGroups)
        run->request.filters.push_back({group.label, group.extensions});
    run->request.parentWindow = fWindow != nullptr ? fWindow->NativeWindowID() : 0;
    run->fileTypes = fFileTypes;
}

int UIFilePanel::Choose(const Run& run, std::vector<std::string>* paths,
                        const std::function<bool()>& cancelled)
{
    int status = PlatformChooseFile(run.request, paths, cancelled);
    if (status == kChooserUnavailable && run.window != nullptr && !cancelled()) {
        UIFileBrowserRequest own;
        own.kind = run.request.kind;
        own.directory = run.request.directory;
        own.saveName = run.request.saveName;
        own.title = run.request.title;
        own.extensions = run.fileTypes;
        own.cancel = run.cancel;
        status = UIRunFileBrowser(run.window, own, paths) == 0 ? kChooserChosen : kChooserCancelled;
    }
    if (status != kChooserChosen || paths->empty() || paths->front().empty() || cancelled())
        return -1;
    return 0;
}

int UIFilePanel::Show(UIWindowBase* window)
{
    // One chooser at a time: an earlier run must have answered.
    if (!fShown.empty() && !fFinished.load(std::memory_order_acquire))
        return -1;
    // Loopers of earlier runs whose threads have ended are let go (one
    // still in its callback stays until the destructor).
    for (auto it = fShown.begin(); it != fShown.end();) {
        if (!it->looper->IsRunning()) {
            it->looper->Quit();
            it = fShown.erase(it);
        } else {
            ++it;
        }
    }
    fResult.store(-1, std::memory_order_release);
    fHasRun.store(false, std::memory_order_release);
    fFinished.store(false, std::memory_order_release);
    fWindow = window;
    auto run = std::make_shared<Run>();
    run->panel = this;
    BuildRun(run.get());

    auto* looper = new PLooper("filepanell");
    looper->Acquire(); // ours, for EndRuns
    run->looper = looper;
    // The handler's cookie keeps the run alive until the handler is done
    // with it; a 'GO!!' never delivered leaves it to the looper's message.
    auto* cookie = new std::shared_ptr<Run>(run);
    looper->AddMessageHandler(PLooper::kAnyMessage, filepanel_handler, cookie);
    // The window stays allocated while the chooser polls it.
    if (window != nullptr)
        window->Acquire();
    if (looper->Run() == 0) {
        if (window != nullptr)
            (void)window->Release();
        delete cookie;
        looper->Quit();
        (void)looper->Release();
        return -1;
    }
    fShown.push_back({looper, run, cookie});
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
    Run run;
    BuildRun(&run);
    std::vector<std::string> paths;
    UIWindowBase* window = fWindow;
    if (Choose(run, &paths, [window] { return window != nullptr && window->IsQuitting(); }) != 0)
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
    // The run is ours from here: the cookie goes with this delivery.
    auto* holder = static_cast<std::shared_ptr<UIFilePanel::Run>*>(cookie);
    const std::shared_ptr<UIFilePanel::Run> run = std::move(*holder);
    delete holder;
    UIFilePanel::Run* r = run.get();
    if (r == nullptr)
        return true;
    r->delivered.store(true, std::memory_order_release);
    PLooper* looper = r->looper;
    std::vector<std::string> paths;
    int result = -1;
    if (!r->cancel->load(std::memory_order_acquire)) {
        {
            std::lock_guard<std::recursive_mutex> guard(r->mutex);
            if (r->panel != nullptr)
                r->panel->fHasRun.store(true, std::memory_order_release);
        }
        result = UIFilePanel::Choose(*r, &paths, [r] {
            return r->cancel->load(std::memory_order_acquire) ||
                   (r->window != nullptr && r->window->IsQuitting());
        });
    }
    {
        std::lock_guard<std::recursive_mutex> guard(r->mutex);
        UIFilePanel* panel = r->panel;
        if (panel != nullptr) {
            if (result == 0) {
                panel->fSelectedFiles = std::move(paths);
                panel->fChosenPath = panel->fSelectedFiles.front();
            }
            panel->fResult.store(result, std::memory_order_release);
            panel->fFinished.store(true, std::memory_order_release);
            // Under the run's lock: a destructor on another thread waits
            // for the callback; one from the callback itself goes on (the
            // lock is recursive) and detaches the run.
            if (result == 0 && panel->fCallback) {
                const std::function<void(UIFilePanel*)> callback = panel->fCallback;
                callback(panel);
            }
        }
    }
    // From here on the panel may be gone.
    {
        std::lock_guard<std::recursive_mutex> guard(r->mutex);
        r->windowReleased = true;
    }
    if (r->window != nullptr)
        (void)r->window->Release();
    // Quit here rather than by a posted quit request: a destructor's Quit
    // on another thread empties the queue, and the dropped request would
    // have kept the creator's reference (a leaked looper).
    if (looper != nullptr)
        looper->Quit();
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
