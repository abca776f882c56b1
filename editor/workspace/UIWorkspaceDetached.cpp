#include "editor/panels/UIPartialProcessor.h"
#include "editor/shell/QorinEditor.h"
#include "editor/workspace/UIWorkspace.h"
#include "editor/workspace/UIWorkspacePrivate.h"
#include "engine/graph/PartialProcessor.h"
#include "framework/ApplicationKit/PLooper.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PLock.h"
#include "ui/containers/UIBackground.h"
#include "ui/sdl/UIScreen.h"
#include "ui/sdl/UIWindowSDL.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/window/UIWindowBase.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <vector>

// Modules in windows of their own.
//
// A detached panel is the root element of its window; a placeholder stands
// in its place on the canvas. The panel comes home in one of two ways: its
// window's close handler (the user closed the window, or the panel's detach
// button asked it to), on that window's looper thread; or the workspace
// itself (Clear, RemoveProcessor, the destructor), on the caller's thread,
// at once. Both go through PutBack, which takes the two windows' view locks
// one after the other, never one inside the other, and the registry below
// decides which of them does it. The workspace never waits for a looper to
// hand a panel back: a caller holding the canvas's view lock (a 'DelP'
// handled on a window thread) would keep that looper from ever finishing.

namespace
{

constexpr std::uint32_t kQuitRequest = 0x5F515251; // '_QRQ'
constexpr std::uint32_t kStretchBackground = 0x020000;
constexpr const char* kStretchName = "stretch";
constexpr float kBarHeight = 14.0f;
// How long a teardown waits for a close handler that is already bringing
// the same panel home (it holds no lock the waiter holds meanwhile).
constexpr auto kHandBackLimit =
    std::chrono::milliseconds(UIWorkspace::kDetachedHandBackMilliseconds);
// How long a close request waits for the workspace to finish taking the
// panel out of the window (a few lock hand-overs; the limit only keeps a
// stalled canvas from holding the window forever).
constexpr auto kQuitWaitLimit = std::chrono::seconds(10);

// Which workspace a detached window belongs to, and whether its close
// handler is bringing the panel home right now. The mutex is a leaf: never
// held while a view lock or a looper lock is taken.
struct Registry {
    struct Entry {
        UIWindowBase* window = nullptr;
        UIWorkspace* workspace = nullptr;
        UIPartialProcessor* panel = nullptr;
        bool returning = false;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Entry> entries;

    Entry* Find(UIPartialProcessor* panel)
    {
        for (Entry& e : entries)
            if (e.panel == panel)
                return &e;
        return nullptr;
    }
    void Erase(UIPartialProcessor* panel)
    {
        for (auto i = entries.begin(); i != entries.end(); ++i)
            if (i->panel == panel) {
                entries.erase(i);
                return;
            }
    }
};

Registry& Detached()
{
    static Registry* registry = new Registry();
    return *registry;
}

UIWorkspace::DetachedWindowFactory& Factory()
{
    static UIWorkspace::DetachedWindowFactory factory;
    return factory;
}

} // namespace

void UIWorkspace::SetDetachedWindowFactory(DetachedWindowFactory factory)
{
    Factory() = std::move(factory);
}

int UIWorkspace::CountDetachedWindows() const
{
    Registry& r = Detached();
    std::lock_guard<std::mutex> lock(r.mutex);
    int count = 0;
    for (Registry::Entry const& e : r.entries)
        count += e.workspace == this ? 1 : 0;
    return count;
}

void UIWorkspace::EditProcessor(UIPartialProcessor* panel)
{
    if (panel == nullptr || IndexOfPanel(panel) < 0)
        return;
    if (panel->fDetached != 0) {
        CloseDetachedWindow(panel);
        return;
    }
    UIWindowBase* canvasWindow = Window();
    PartialProcessor* processor = panel->fProcessor;

    // 1. A placeholder takes the panel's place on the canvas.
    auto* placeholder = new UIProcessorPlaceHolder(panel->Frame(), panel);
    PRect canvasFrame;
    {
        AutoLock lock(canvasWindow != nullptr ? canvasWindow->ViewHierarchyLocker() : nullptr);
        AutoDisableUpdates updates(canvasWindow);
        UIElement* parent = panel->Parent();
        if (parent == nullptr || parent->ReplaceElement(panel, placeholder, true) != 0) {
            delete placeholder;
            return;
        }
        panel->fDetached = 1;
        panel->fPlaceHolder = placeholder;
        if (panel->fDetachButton != nullptr)
            panel->fDetachButton->SetState(1);
        if (UIBackground* body = panel->fBody) {
            panel->fBodyFlagsBeforeDetaching = body->Flags();
            body->fResizeCorner = true;
            body->SetFlags(body->Flags() | UI_REQUIRES_MOUSE_DOWN_EVENTS);
        }
        canvasFrame = placeholder->Frame();
        placeholder->InvalidateLayout();
        placeholder->CalculateLayoutBottomToTop();
        placeholder->CalculateLayoutTopToBottom(canvasFrame.Width(), canvasFrame.Height());
    }

    // 2. The window.
    PRect r = processor->window_frame;
    PString title = ProcessorNameByID(static_cast<ProcessorClass>(processor->processor_class));
    UIWindowBase* window = nullptr;
    if (Factory())
        window = Factory()(r, title.String());
    else
        window = MakeWindow(r, "editor", title.String(), 1, 63,
                            canvasWindow != nullptr ? canvasWindow->Application() : nullptr);
    if (window == nullptr) {
        PutBack(panel, nullptr);
        return;
    }
    {
        Registry& reg = Detached();
        std::lock_guard<std::mutex> lock(reg.mutex);
        reg.entries.push_back({window, this, panel, false});
    }
    (void)window->AddMessageHandler(PLooper::kAnyMessage, editor_window_message_handler, window);
    (void)window->AddMessageHandler(kQuitRequest, editor_window_quitrequested_message_handler,
                                    window);
    window->SetHelpMode(2, 0, nullptr);
    if (canvasWindow != nullptr) {
        window->SetEditor(canvasWindow->Editor());
        window->SetApplication(canvasWindow->Application());
    }

    // 3. The panel becomes the window's root, with a bar to resize it by.
    bool filled = false;
    if (window->LockViewHierarchy()) {
        {
            AutoDisableUpdates updates(window);
            if (UIBackground* body = panel->fBody) {
                auto* bar = new UIBackground(kStretchBackground, 0);
                bar->AddLayoutRuleForceHeight(kBarHeight);
                bar->fResizeCorner = true;
                bar->SetFlags(bar->Flags() | UI_REQUIRES_MOUSE_DOWN_EVENTS);
                body->SetMinimumViewDistance(0);
                float minW = 0, maxW = 0, minH = 0, maxH = 0;
                body->GetSizeLimits(&minW, &maxW, &minH, &maxH, nullptr, nullptr);
                if (maxH < 500) {
                    auto* stretch = new UIBackground(kStretchBackground, 0);
                    stretch->SetSizeLimits(1, 64000, 1, 64000, 0, 0);
                    stretch->SetName(kStretchName);
                    body->AddElement(stretch);
                }
                body->AddElement(bar);
            }
            window->SetRootElement(panel, false, true, false);
        }
        // 4. Where it opens: the stored frame, or twice the canvas size.
        if (!r.IsValid())
            r = PRect(100, 100, 100 + 2 * canvasFrame.Width(), 100 + 2 * canvasFrame.Height());
        if (r.left < 8)
            r.OffsetBy(8 - r.left, 0);
        if (r.top < 30)
            r.OffsetBy(0, 30 - r.top);
        PRect screen = UIScreen::FramePoints(canvasWindow);
        if (screen.IsValid()) {
            r.right = std::min(r.right, screen.Width());
            r.bottom = std::min(r.bottom, screen.Height() - 50 - 38);
        }
        window->SetInitialFrame(r);
        window->UnlockViewHierarchy();
        filled = true;
    }
    if (!filled)
        return; // nothing to show in it: the window stays empty, the panel detached
    (void)window->Run();
    window->Show();
    if (fEditor != nullptr && fEditor->detached_editors_always_on_top != 0)
        window->SetAlwaysOnTop(true);
    window->Activate();
}

void UIWorkspace::PutBack(UIPartialProcessor* panel, UIWindowBase* window)
{
    // Out of its window, under that window's lock alone.
    if (window != nullptr) {
        AutoLock lock(window->ViewHierarchyLocker());
        AutoDisableUpdates updates(window);
        if (panel->fProcessor != nullptr)
            panel->fProcessor->window_frame = window->Frame();
        window->RemoveAllLayers();
        if (window->RootElement() == panel)
            window->SetRootElement(new UIString("Closing window...", nullptr, 0xFF0000, true),
                                   false, false, false);
    }
    // The bar, and the stretch when it was added.
    if (UIBackground* body = panel->fBody) {
        int n = body->CountChildren();
        if (n > 0) {
            UIElement* bar = body->ChildAt(n - 1);
            body->DetachItem(bar);
            delete bar;
        }
        UIElement* last =
            body->CountChildren() > 0 ? body->ChildAt(body->CountChildren() - 1) : nullptr;
        if (last != nullptr && last->Name() != nullptr &&
            std::string_view(last->Name()) == kStretchName) {
            body->DetachItem(last);
            delete last;
        }
    }

    // Onto the canvas, under the canvas's lock alone.
    UIWindowBase* canvasWindow = Window();
    AutoLock lock(canvasWindow != nullptr ? canvasWindow->ViewHierarchyLocker() : nullptr);
    AutoDisableUpdates updates(canvasWindow);
    UIProcessorPlaceHolder* placeholder = panel->fPlaceHolder;
    PRect r = placeholder != nullptr ? placeholder->Frame() : panel->Frame();
    panel->fDetached = 0;
    panel->fPlaceHolder = nullptr;
    if (placeholder != nullptr) {
        // The placeholder goes while the panel is in no window: its end then
        // has no window to ask to close.
        UIElement* parent = placeholder->Parent();
        int index = parent != nullptr ? parent->IndexOfChild(placeholder) : -1;
        if (parent != nullptr) {
            (void)parent->RemoveElement(placeholder, false);
            parent->AddElement(panel, index);
        } else {
            delete placeholder;
        }
    }
    panel->SetFrame(r);
    panel->CalculateLayoutTopToBottom(r.Width(), r.Height());
    if (panel->fDetachButton != nullptr)
        panel->fDetachButton->SetState(0);
    if (UIBackground* body = panel->fBody) {
        body->fResizeCorner = false;
        body->SetFlags((body->Flags() & ~UI_REQUIRES_MOUSE_DOWN_EVENTS) |
                       (panel->fBodyFlagsBeforeDetaching & UI_REQUIRES_MOUSE_DOWN_EVENTS));
    }
    Invalidate();
}

void UIWorkspace::CloseDetachedWindow(UIPartialProcessor* panel)
{
    if (panel == nullptr || panel->fDetached == 0)
        return;
    Registry& reg = Detached();
    UIWindowBase* window = nullptr;
    {
        std::unique_lock<std::mutex> lock(reg.mutex);
        Registry::Entry* entry = reg.Find(panel);
        if (entry == nullptr) {
            lock.unlock();
            // Detached without a window (it could not be filled): home all
            // the same.
            PutBack(panel, nullptr);
            return;
        }
        if (entry->returning) {
            // Its close handler is bringing it home: wait for that, bounded,
            // with the canvas's view lock let go so the handler can finish.
            lock.unlock();
            UIWindowBase* canvasWindow = Window();
            int levels = canvasWindow != nullptr ? canvasWindow->ReleaseViewLockForWait() : 0;
            lock.lock();
            reg.changed.wait_for(lock, kHandBackLimit,
                                 [&reg, panel] { return reg.Find(panel) == nullptr; });
            lock.unlock();
            if (canvasWindow != nullptr && levels > 0)
                canvasWindow->RetakeViewLock(levels);
            return;
        }
        // Claimed: the entry stays, marked, until the panel is home, so that
        // a close request arriving meanwhile waits instead of quitting the
        // window with the panel still in it.
        entry->returning = true;
        window = entry->window;
    }
    // A press being handled in that window (a slider's drag writing its
    // module's parameter) ends before the panel comes home, where the canvas
    // may delete it with its module at once (the sound replaced); asked again
    // after, for a press that began meanwhile. The claimed entry keeps the
    // window.
    StopDetachedInput(window);
    PutBack(panel, window);
    StopDetachedInput(window);
    // The window is empty now; it goes through its looper like any closed
    // window. Asked while the entry still stands: a close handler waiting on
    // it quits, and frees the window, as soon as the entry goes.
    window->Hide();
    (void)window->PostMessage(kQuitRequest);
    {
        std::lock_guard<std::mutex> lock(reg.mutex);
        reg.Erase(panel);
        reg.changed.notify_all();
    }
}

void UIWorkspace::StopDetachedInput(UIWindowBase* window)
{
    // The wait needs every view lock free (a press handler may want one). A
    // caller holding the canvas's sets it aside, as for a hand-back above;
    // one holding another window's lock is that window's own thread (its
    // detach button, its close), whose press is the caller's own: the
    // window's input then ends with its quit.
    UIWindowBase::ViewLockSetAside aside(Window());
    if (aside.IsSetAside() && !UIWindowBase::HoldsAnyViewLock())
        window->InterruptInput();
}

void UIWorkspace::CloseAllDetachedWindows()
{
    for (int i = 0; i < fPanels.CountItems(); i++)
        CloseDetachedWindow(fPanels.ItemAt(i));
    // Panels no longer listed (removed while detached) are not left behind.
    Registry& reg = Detached();
    for (;;) {
        UIPartialProcessor* panel = nullptr;
        {
            std::lock_guard<std::mutex> lock(reg.mutex);
            for (Registry::Entry const& e : reg.entries)
                if (e.workspace == this && !e.returning) {
                    panel = e.panel;
                    break;
                }
        }
        if (panel == nullptr)
            break;
        CloseDetachedWindow(panel);
    }
}

bool UIWorkspace::editor_window_message_handler(void*, PMessage*)
{
    return true;
}

bool UIWorkspace::editor_window_quitrequested_message_handler(void* cookie, PMessage*)
{
    auto* window = static_cast<UIWindowBase*>(cookie);
    Registry& reg = Detached();
    UIWorkspace* workspace = nullptr;
    UIPartialProcessor* panel = nullptr;
    {
        std::unique_lock<std::mutex> lock(reg.mutex);
        Registry::Entry* entry = nullptr;
        for (Registry::Entry& e : reg.entries)
            if (e.window == window)
                entry = &e;
        if (entry != nullptr && entry->returning) {
            // The workspace is taking the panel out right now: the window
            // quits only once it has (this looper holds no lock that the
            // workspace needs for it).
            UIPartialProcessor* returning = entry->panel;
            reg.changed.wait_for(lock, kQuitWaitLimit,
                                 [&reg, returning] { return reg.Find(returning) == nullptr; });
        } else if (entry != nullptr) {
            entry->returning = true;
            workspace = entry->workspace;
            panel = entry->panel;
        }
    }
    if (workspace != nullptr) {
        workspace->PutBack(panel, window);
        std::lock_guard<std::mutex> lock(reg.mutex);
        reg.Erase(panel);
        reg.changed.notify_all();
    }
    window->Hide();
    return true;
}
