#pragma once

#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"
#include "ui/elements/UIElement.h"

#include <cstdint>
#include <functional>
#include <memory>

class PText2;
class UIWindowBase;

// UIGenericValueController: an integer shown as plain text by a format of
// the owner's ("%d bars"), changed by dragging up or down (four pixels a
// unit, twenty with Shift held at the press), by the wheel (one step) or by
// typing after a double click. The value is held within the range, whose
// ends may be given in either order. With kPlural an "s" follows the text
// of every value but 1 and -1 when the format shows a plain "%d" or "%+d".
//
// Formats go through the display formatter (PNumberFormat.h): the value and
// the minimum are its two numbers, so a format may show both, and a format
// it refuses shows nothing.
//
// Ownership: the controller owns its text and change function; its parent
// owns it. The window keeps the typed entry's end function; it reaches the
// controller only through a shared link that the destructor cuts.
//
// Threads: presses arrive on the window's input thread (a drag is followed
// there), moves and the wheel on the main thread with the view lock held,
// the typed entry's end on the thread that closes the edit, which takes the
// view lock. The change function is called by SetValue on any of these,
// with the view lock held except during a drag; it must not wait for the
// main thread.
class UIGenericValueController : public UIElement
{
public:
    static constexpr int kPlural = 0x1;
    static constexpr int kEditOptions = 1539;
    // Drag: units per pixel, and with Shift.
    static constexpr float kDragUnitsPerPixel = 0.25f;
    static constexpr float kFineDragUnitsPerPixel = 0.05f;
    // Colour tokens of the text, and under the pointer.
    static constexpr std::uint32_t kTextColor = 0xB20000;
    static constexpr std::uint32_t kHoverColor = 0xF10000;

    using ChangeFunction = std::function<void(UIGenericValueController*)>;

    UIGenericValueController(int minimum, int maximum, int step, const char* format, int options);
    ~UIGenericValueController() override;
    UIGenericValueController(const UIGenericValueController&) = delete;
    UIGenericValueController& operator=(const UIGenericValueController&) = delete;

    // Held within the range; shows it, asks for a new layout and calls the
    // change function.
    void SetValue(int value);
    int GetValue() const { return fValue; }
    // The frame up to the end of the text.
    PRect ValueRect() const;
    // The text a value shows.
    PString TextFor(int value) const;
    const char* LabelText() const;
    bool IsHovered() const { return fHover != 0; }

    void DetachedFromWindow() override;
    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void CalculatePreferredSize() override;

    // Set by the owner.
    ChangeFunction fChangeFunction;

    struct Link;

private:
    int Clamped(long long value) const;
    void Drag(UIWindowBase* window, PPoint press, int modifiers);
    void StartTypedEntry(UIWindowBase* window);
    static void EndTypedEntry(const std::shared_ptr<Link>& link, UIWindowBase* window,
                              const PString& text, bool accepted);
    void DropOwnEdit();

    int fValue = 0;
    int fMinimum = 0;
    int fMaximum = 0;
    int fStep = 1;
    int fOptions = 0;
    PString fFormat;
    std::unique_ptr<PText2> fLabel;
    std::uint8_t fHover = 0;
    std::shared_ptr<Link> fLink;
};
