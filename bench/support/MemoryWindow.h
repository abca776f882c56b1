/*
 * Calling Pass() drives a redraw: under the view hierarchy's lock it settles any pending layout,
 * then renders the dirty area through fBuffer, which is set up over the pixels in fPixels. The
 * size is fixed at construction, and the calls that would move, resize or show a real window do
 * nothing. Queries about window state return constants, so a run does not depend on a desktop.
 */
#pragma once

// A toolkit window for benchmarks, drawing into memory.

#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/window/UIWindowBase.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace bench_support
{

// A window with no display, of one size: the pixel buffer lives in memory
// and the benchmark's thread is its main thread. Only what a render pass
// reaches does anything; the pointer is outside the window.
class MemoryWindow : public UIWindowBase
{
public:
    MemoryWindow(int width, int height)
        : UIWindowBase(PRect(0, 0, float(width), float(height)), "bench window", "bench window", 0,
                       0),
          fWidth(width), fHeight(height),
          fPixels(std::size_t(width) * std::size_t(height), 0xFF000000u)
    {
        PRect frame(0, 0, float(width), float(height));
        // The buffer is handed the vector's own pointer, with 4 for the bytes of one uint32_t
        // pixel. Resizing fPixels later could move its storage and leave that pointer dangling.
        fBuffer.SetTo(frame, frame, 4, fPixels.data());
    }

    PRect Bounds() override { return PRect(0, 0, float(fWidth), float(fHeight)); }
    PRect Frame() override { return Bounds(); }
    void MoveTo(PPoint) override {}
    void ResizeTo(float, float, bool) override {}
    void SetSizeLimits(float, float, float, float) override {}
    // Equal limits leave no range to resize in: a 1200 by 800 window reports 1200 for both widths
    // and 800 for both heights. All four pointers are written, so none may be null.
    void GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight,
                       float* maxHeight) override
    {
        *minWidth = *maxWidth = float(fWidth);
        *minHeight = *maxHeight = float(fHeight);
    }
    const char* Title() override { return "bench window"; }
    void SetTitle(const char*) override {}
    void Activate() override {}
    void SetAlwaysOnTop(bool) override {}
    void OpenWindow() override {}
    void Hide() override {}
    bool IsHidden() override { return false; }
    bool IsMinimized() override { return false; }
    void RestoreFromMinimized() override {}
    bool IsActive() override { return true; }
    bool IsKeyboardFocus() override { return true; }
    void ForceKeyboardFocus(bool, bool) override {}
    void UpdateIfNeeded() override {}
    // The buffer is allocated once at the window's only size.
    void AllocateNewBitmap(int, int) override {}
    PBufferWindow* BufferWindow() override { return &fBuffer; }
    void PlatformInvalidate(PRect) override {}
    void PlatformBlit(PRect) override {}
    void DeleteWindow() override {}
    void GetMouse(PPoint* point, unsigned int* buttons) override
    {
        *point = PPoint(-100, -100);
        *buttons = 0;
    }
    void Drag(PMessage*, PBufferWindow*, PPoint, PBufferWindow*, PBufferWindow*) override {}
    // Frame() starts at 0, 0 just as Bounds() does, so window and screen coordinates coincide and
    // both conversions return the point unchanged.
    PPoint ConvertToScreen(PPoint point) override { return point; }
    PPoint ConvertFromScreen(PPoint point) override { return point; }
    using UIWindowBase::ConvertFromScreen;
    using UIWindowBase::ConvertToScreen;
    // Questions return 0 at once, so a dialog cannot stall a run.
    int SimpleQuestionOKCancel(const char*, const char*) override { return 0; }
    int SimpleQuestionYesNo(const char*, const char*) override { return 0; }
    int SimpleQuestionYesNoCancel(const char*, const char*) override { return 0; }
    void SimpleAlert(const char*, const char*, bool) override {}
    UIMenuItem* OpenPopUp(PPoint, UIPopUp*, UIElement*) override { return nullptr; }
    void PostMouseDownMessage(PPoint) override {}
    void* GetPlatformHandle() override { return this; }
    void* GetParentPlatformHandle() override { return nullptr; }
    void PlatformSmoothResize() override {}
    // Runs the function before returning, on the caller's thread, so any lock the caller holds is
    // still held inside it. An empty function throws std::bad_function_call.
    void ExecuteFromMainThread(std::function<void()> function) override { function(); }
    void SetTransparency(float) override {}
    void OSXHack_RedrawWindowDuringDragging() override {}
    bool IsMainThread() override { return true; }

    // What the host's tick does: pending layouts, then the dirty area.
    void Pass()
    {
        // Without the lock the whole pass is skipped, leaving layout and dirty area for a later
        // call.
        if (!LockViewHierarchy())
            return;
        if (IsLayoutPending())
            RecalculateLayout2();
        // Read after the layout, so that area the layout invalidates is drawn in this same pass.
        // The render is clipped to the buffer's frame because fPixels has no memory beyond it.
        PRect dirty = DirtyRect();
        if (dirty.IsValid())
            Render(dirty & fBuffer.FrameRectangle());
        UnlockViewHierarchy();
    }

private:
    int fWidth;
    int fHeight;
    // Declared before fBuffer so that the pixels exist first and are destroyed last.
    std::vector<std::uint32_t> fPixels;
    PBufferWindow fBuffer;
};

} // namespace bench_support
