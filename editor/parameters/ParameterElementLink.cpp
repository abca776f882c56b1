#include "editor/parameters/ParameterElementLink.h"

#include "framework/KernelKit/PLock.h"
#include "ui/window/UIWindowBase.h"

#include <thread>

namespace
{

// How often a busy view lock is tried again. The lock is mostly held by a
// render or a layout, a few milliseconds at most.
constexpr std::chrono::milliseconds kLinkRetryInterval{1};

} // namespace

void ParameterElementLink::Attach(UIElement* element, UIWindowBase* window)
{
    std::lock_guard<std::mutex> guard(fMutex);
    if (!fAlive)
        return;
    fElement = element;
    fWindow = window;
}

void ParameterElementLink::Detach()
{
    std::lock_guard<std::mutex> guard(fMutex);
    fWindow = nullptr;
}

void ParameterElementLink::Drop()
{
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fAlive = false;
        fElement = nullptr;
        fWindow = nullptr;
    }
    fDropped.notify_all();
}

bool ParameterElementLink::RunLocked(const std::function<void(UIElement*, UIWindowBase*)>& work,
                                     std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(fMutex);
            if (fElement == nullptr || fWindow == nullptr)
                return false;
            shared_mutex* viewLock = fWindow->ViewHierarchyLocker();
            // A caller holding the lock already (a report made under it, as
            // the wheel's are) runs the work at once: try_lock refuses the
            // holder too, and waiting would never end but by the patience.
            if (viewLock->IsLockedByCurrentThread()) {
                work(fElement, fWindow);
                return true;
            }
            if (!viewLock->MayLock())
                return false;
            if (viewLock->try_lock()) {
                work(fElement, fWindow);
                viewLock->unlock();
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kLinkRetryInterval);
    }
}

bool ParameterElementLink::WaitWhileAlive(std::chrono::microseconds duration)
{
    std::unique_lock<std::mutex> lock(fMutex);
    fDropped.wait_for(lock, duration, [this] { return !fAlive; });
    return fAlive;
}

shared_mutex* ParameterElementLink::ViewLock()
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fWindow != nullptr ? fWindow->ViewHierarchyLocker() : nullptr;
}

bool ParameterElementLink::MayLockView()
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fElement != nullptr && fWindow != nullptr && fWindow->ViewHierarchyLocker()->MayLock();
}

bool ParameterElementLink::IsAlive()
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fAlive;
}
