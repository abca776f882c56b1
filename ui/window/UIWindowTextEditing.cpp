// Text editing of the window: one edit at a time, drawn by the window over
// the edited control and fed by an input grab on the main thread.
//
// Nothing here waits for the main thread. Ending an edit only marks the
// control closed, removes its grab and invalidates its rectangle, so every
// path that ends an edit (a press, a layer's removal, Quit, a new edit) is
// safe with the view lock held, at any depth, while the main thread's tick
// waits for that lock.

#include "ui/window/UIWindowBase.h"

#include "framework/KernelKit/PTime.h"
#include "ui/window/UIFlyingTextControl.h"

#include <mutex>
#include <string>
#include <utility>

namespace
{

// Longest text of a window's edit, terminating byte included: the buffer
// holds at most 4094 bytes.
constexpr int kEditMaxLength = 4095;

// A new edit waits for a closing one at most this long (200 x 10 ms). A
// close never waits on the main thread, so the wait is short in practice;
// the bound keeps a stuck close from stopping the caller.
constexpr int kCloseWaits = 200;
constexpr std::int64_t kCloseWaitStep = 10000;

// The base window's clipboard: a text shared by the process's windows.
std::mutex& ClipboardMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& ClipboardText()
{
    static std::string text;
    return text;
}

} // namespace

void UIWindowBase::StartEditing(PRect rect, const char* text, EditCloseHandler onClose,
                                EditChangeHandler onChange, bool firstFlag, PFont* /*font*/,
                                bool secondFlag, int options)
{
    if (TextEditingState() == 1)
        EndEditing(true);
    if (TextEditingState() == 2) {
        // The closing thread may want the view lock for its redraw: the
        // wait must not keep it.
        const int levels = ReleaseViewLockForWait();
        for (int i = 0; i < kCloseWaits && TextEditingState() == 2; i++)
            (void)p_snooze(kCloseWaitStep);
        if (levels > 0)
            RetakeViewLock(levels);
    }

    const int flags =
        options | ((options & 1) << 9) | (int(firstFlag) << 6) | (int(secondFlag) << 12);
    auto control = std::make_shared<UIFlyingTextControl>(
        rect, text, kEditMaxLength, flags, uiwindow_ftc_enterhook, uiwindow_ftc_modhook, this);
    std::shared_ptr<UIFlyingTextControl> replaced;
    {
        std::lock_guard<std::mutex> guard(fEditLock);
        fEditCloseHandler = std::move(onClose);
        fEditChangeHandler = std::move(onChange);
        replaced = std::move(fEditControl);
        fEditControl = control;
    }
    // Only a second edit started by another thread at the same moment
    // leaves one here; it goes without a report.
    if (replaced)
        replaced->ForceClose(false);
    // Open before the grab exists, so that the first key's change report
    // finds the window editing.
    fEditingState.store(1, std::memory_order_release);
    control->GoNonBlocking(this, uiwindow_ftc_closes_callback, this);
}

std::shared_ptr<UIFlyingTextControl> UIWindowBase::TakeEditControl()
{
    std::lock_guard<std::mutex> guard(fEditLock);
    return std::move(fEditControl);
}

void UIWindowBase::EndEditing(bool accept)
{
    EndEditingFor(nullptr, accept);
}

void UIWindowBase::EndEditingFor(const UIFlyingTextControl* only, bool accept)
{
    if (TextEditingState() != 0)
        TextEditingWillClose();
    std::int32_t expected = 1;
    if (fEditingState.compare_exchange_strong(expected, 2, std::memory_order_acq_rel)) {
        std::shared_ptr<UIFlyingTextControl> control;
        EditCloseHandler handler;
        {
            std::lock_guard<std::mutex> guard(fEditLock);
            if (only != nullptr && fEditControl.get() != only) {
                // A late hook of a replaced control: the running edit stays.
                fEditingState.store(1, std::memory_order_release);
                return;
            }
            control = std::move(fEditControl);
            handler = fEditCloseHandler;
        }
        PString text;
        if (control) {
            text = control->Text();
            control->ForceClose(accept);
        }
        fEditingState.store(0, std::memory_order_release);
        if (handler)
            handler(text, accept);
        return;
    }
    if (expected == 0 && only == nullptr) {
        if (std::shared_ptr<UIFlyingTextControl> control = TakeEditControl())
            control->ForceClose(accept);
    }
}

void UIWindowBase::EndEditingAsync()
{
    fEditingState.store(2, std::memory_order_release);
    if (std::shared_ptr<UIFlyingTextControl> control = TakeEditControl())
        control->ForceCloseAsync();
    fEditingState.store(0, std::memory_order_release);
}

void UIWindowBase::DropEditForDestruction()
{
    fEditingState.store(2, std::memory_order_release);
    if (std::shared_ptr<UIFlyingTextControl> control = TakeEditControl())
        control->CloseInternal(false, false);
    fEditingState.store(0, std::memory_order_release);
}

std::shared_ptr<UIFlyingTextControl> UIWindowBase::CurrentEditControl()
{
    std::lock_guard<std::mutex> guard(fEditLock);
    return fEditControl;
}

void* UIWindowBase::GetCurrentTextEditorHandle()
{
    std::lock_guard<std::mutex> guard(fEditLock);
    if (!fEditControl || !fEditControl->IsSetUp())
        return nullptr;
    return fEditControl.get();
}

PRect UIWindowBase::GetTextEditingRectangle()
{
    if (TextEditingState() != 1)
        return PRect(0, 0, 0, 0);
    std::lock_guard<std::mutex> guard(fEditLock);
    return fEditControl ? fEditControl->Rect() : PRect(0, 0, 0, 0);
}

PString UIWindowBase::GetCurrentlyEditedText()
{
    if (TextEditingState() != 1)
        return PString("");
    std::lock_guard<std::mutex> guard(fEditLock);
    return fEditControl ? fEditControl->Text() : PString("");
}

PString UIWindowBase::GetClipboardText()
{
    std::lock_guard<std::mutex> guard(ClipboardMutex());
    return PString(ClipboardText());
}

void UIWindowBase::SetClipboardText(const char* text)
{
    std::lock_guard<std::mutex> guard(ClipboardMutex());
    ClipboardText() = text != nullptr ? text : "";
}

void UIWindowBase::PlatformTextInputStarted(PRect /*rect*/) {}

void UIWindowBase::PlatformTextInputEnded() {}

void UIWindowBase::RenderTextEdit(PRect area, PBufferWindow* buffer)
{
    if (TextEditingState() == 0 || buffer == nullptr)
        return;
    std::shared_ptr<UIFlyingTextControl> control = CurrentEditControl();
    if (control)
        control->Render(buffer, area);
}

// --- the joints ---------------------------------------------------------------------

void uiwindow_ftc_enterhook(UIFlyingTextControl* control, void* window)
{
    if (control == nullptr || window == nullptr)
        return;
    static_cast<UIWindowBase*>(window)->EndEditingFor(control, true);
}

void uiwindow_ftc_modhook(UIFlyingTextControl* control, char key, void* window)
{
    if (control == nullptr || window == nullptr)
        return;
    auto* self = static_cast<UIWindowBase*>(window);
    if (self->TextEditingState() != 1)
        return;
    UIWindowBase::EditChangeHandler handler;
    {
        std::lock_guard<std::mutex> guard(self->fEditLock);
        // A replaced control's late report would hand the new edit's
        // handler a text that is not its own.
        if (self->fEditControl.get() != control)
            return;
        handler = self->fEditChangeHandler;
    }
    if (handler)
        handler(control->Text(), key);
}

bool uiwindow_ftc_closes_callback(void* window, bool accept)
{
    if (window != nullptr)
        static_cast<UIWindowBase*>(window)->EndEditing(accept);
    return true;
}
