/*
 * Shows an integer as formatted text that can be changed by wheel, by vertical drag or by typing
 * after a double click. These routes all end in SetValue, which clamps the number, rebuilds the
 * label and then calls the change function. Mouse input counts only over the text itself, as
 * measured by ValueRect. MouseDown gives up its view lock before starting a drag or a typed entry,
 * and their callbacks lock again for themselves. A typed entry can outlast the controller, so its
 * callback holds the shared Link and not the controller.
 */
#include "ui/widgets/UIGenericValueController.h"

#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PNumberFormat.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/elements/UIFlags.h"
#include "ui/sdl/UICursor.h"
#include "ui/widgets/UITypedEntry.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

constexpr UIFlags kGenericValueFlags = UI_WILL_DRAW | UI_SHOW_HELP_TEXT |
                                       UI_REQUIRES_MOUSE_DOWN_EVENTS |
                                       UI_REQUIRES_MOUSE_MOVED_EVENTS;

// Finds only these four exact spellings. TextFor and EndTypedEntry both rely on this test, which
// keeps the scaling of shown and typed numbers in step.
bool GenericValueHasPercentCode(const char* format)
{
    for (const char* code : {"%.3p", "%.2p", "%.1p", "%.0p"})
        if (std::strstr(format, code) != nullptr)
            return true;
    return false;
}

} // namespace

// The typed entry's end reaches the controller through this: `controller`
// is cleared by the destructor, which runs under the view lock when the
// controller is in a window.
struct UIGenericValueController::Link {
    std::atomic<UIGenericValueController*> controller{nullptr};
    // The entry lives in the shared link, so it stays valid for a callback that holds the link
    // after the controller is gone.
    UITypedEntry entry;
};

UIGenericValueController::UIGenericValueController(int minimum, int maximum, int step,
                                                   const char* format, int options)
    : UIElement(PRect(0, 0, 32, 32), nullptr, kGenericValueFlags, 1, 64000, 1, 64000, -2, 0),
      fMinimum(minimum), fMaximum(maximum), fStep(step), fOptions(options),
      fFormat(format != nullptr ? format : "")
{
    PFont* font = PFontEngine::Default()->GetSystemHeaderFont();
    fLabel = std::make_unique<PText2>("0", font, 0xFF000000u);
    if (font != nullptr)
        font->Release();
    AddLayoutRule_NoResize();
    fLink = std::make_shared<Link>();
    fLink->controller.store(this);
}

UIGenericValueController::~UIGenericValueController()
{
    // Cleared before the entry is dropped, so an entry that ends during or after the drop finds no
    // controller and leaves.
    fLink->controller.store(nullptr);
    DropOwnEdit();
}

void UIGenericValueController::DetachedFromWindow()
{
    DropOwnEdit();
    UIElement::DetachedFromWindow();
}

int UIGenericValueController::Clamped(long long value) const
{
    // The limits may come in either order: 10 and 0 still mean 0 to 10, and 15 becomes 10. The
    // long long parameter lets callers pass sums that would not fit an int.
    const long long low = std::min(fMinimum, fMaximum);
    const long long high = std::max(fMinimum, fMaximum);
    return int(std::clamp(value, low, high));
}

PString UIGenericValueController::TextFor(int value) const
{
    const char* format = fFormat.String();
    std::string shown;
    if (GenericValueHasPercentCode(format)) {
        // Percent codes show the numbers times 100.
        shown = fFormat.FormatData(float(value), float(fMinimum)).String();
    } else {
        // The minimum goes along as a second argument, so a format can show it beside the value.
        const PFormatArgument arguments[2] = {PFormatArgument::Number(value),
                                              PFormatArgument::Number(fMinimum)};
        char text[256];
        const int status = p_format_numbers(text, sizeof text, format, arguments, 2,
                                            PNumberFormatRules{}, nullptr);
        // Text cut to fit the buffer is still shown; any other failure gives an empty string.
        if (status != kNumberFormatOK && status != kNumberFormatClipped)
            return PString();
        shown = text;
    }
    // Appends the s to the end of the whole text: "%d item" gives "1 item", but "0 items" and "3
    // items". Formats without a plain %d or %+d are left as they are.
    if ((fOptions & kPlural) != 0 && value != 1 && value != -1 &&
        (std::strstr(format, "%d") != nullptr || std::strstr(format, "%+d") != nullptr))
        shown += "s";
    return PString(shown.c_str());
}

const char* UIGenericValueController::LabelText() const
{
    return fLabel->Text();
}

void UIGenericValueController::SetValue(int value)
{
    fValue = Clamped(value);
    fLabel->SetText(TextFor(fValue));
    Invalidate();
    InvalidateLayout();
    if (fChangeFunction) {
        // Runs a copy, because the function may replace fChangeFunction or destroy the controller
        // while it is running. For the same reason nothing here may touch the object after the
        // call.
        const ChangeFunction change = fChangeFunction;
        change(this);
    }
}

PRect UIGenericValueController::ValueRect() const
{
    int width = 0, height = 0;
    fLabel->GetExtents(&width, &height);
    PRect rect = fFrame;
    // Only the width shrinks to the text; the height stays the frame's. A frame from 10 to 110
    // with a 40 pixel label ends at 50.
    rect.right = rect.left + float(width);
    return rect;
}

void UIGenericValueController::CalculatePreferredSize()
{
    int widest = 0;
    // Measures both ends because the smaller number can be the wider text, as with -100 and 5. The
    // label itself is used for measuring, so the current value's text must be restored afterwards.
    for (int end : {fMinimum, fMaximum}) {
        fLabel->SetText(TextFor(end));
        int width = 0, height = 0;
        fLabel->GetExtents(&width, &height);
        widest = std::max(widest, width);
    }
    fLabel->SetText(TextFor(fValue));
    fPreferredWidth = float(widest);
    fPreferredHeight = PFontEngine::Default()->GetStandardButtonHeight(nullptr, nullptr);
}

void UIGenericValueController::Render(PBufferWindow* buffer)
{
    fLabel->SetColor(p_resolve_color(fHover != 0 ? kHoverColor : kTextColor));
    fLabel->Render(buffer, fFrame.LeftTop(), 1);
}

void UIGenericValueController::MouseMoved(PPoint point, UITransitMode transit, PMessage* drag)
{
    if (transit == 0)
        return;
    if (transit == UI_TRANSIT_EXITED) {
        fHover = 0;
        // The cursor is left alone while something is being dragged.
        if (drag == nullptr)
            UICursor::SetTo(kCursorArrow, Window());
        Invalidate();
        return;
    }
    const std::uint8_t hover = ValueRect().Contains(point) ? 1 : 0;
    if (hover != fHover) {
        fHover = hover;
        Invalidate();
    }
}

void UIGenericValueController::MouseWheel(PPoint point, float delta, int)
{
    if (!ValueRect().Contains(point))
        return;
    // Adds in long long, so a step from a value near the int limits is clamped instead of
    // overflowing. Only the sign of delta matters: each event moves one step.
    SetValue(Clamped(delta < 0 ? (long long)fValue - fStep : (long long)fValue + fStep));
}

void UIGenericValueController::MouseDown(PPoint point, int, int modifiers, int clicks)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    {
        // The lock covers only the hit test and ends with this block, before the tracking or typed
        // entry begins.
        UIViewLock lock(window);
        if (!ValueRect().Contains(point))
            return;
    }
    if (clicks < 2)
        Drag(window, point, modifiers);
    else
        StartTypedEntry(window);
}

void UIGenericValueController::Drag(UIWindowBase* window, PPoint press, int modifiers)
{
    const int start = fValue;
    const float perPixel = (modifiers & 0x1) != 0 ? kFineDragUnitsPerPixel : kDragUnitsPerPixel;
    UICursor::SetTo(kCursorResizeUpDown, window);
    window->TrackMouse(
        [this, window, start, perPixel, press](PPoint where) {
            // Each position is measured from the press, not from the last move, so rounding never
            // builds up and returning to the press point restores the start value. Upward movement
            // is positive: from 10 at 0.5 units per pixel, 5 pixels up gives 12.5, so 12, and 5
            // down gives 7.5, so 7.
            const double delta = double(press.y) - double(where.y);
            const double next = std::floor(double(start) + delta * double(perPixel));
            // Held within int range as a double first, since converting a larger double would be
            // undefined.
            const int value =
                Clamped((long long)std::clamp(next, double(INT_MIN), double(INT_MAX)));
            // SetValue calls the change function even for an equal value, so moves that change
            // nothing stop here.
            if (value == fValue)
                return;
            UIViewLock lock(window);
            SetValue(value);
        },
        true);
    UICursor::SetTo(kCursorArrow, window);
}

void UIGenericValueController::StartTypedEntry(UIWindowBase* window)
{
    PRect frame;
    std::string text;
    {
        UIViewLock lock(window);
        frame = fFrame;
        text = fLabel->Text();
    }
    // The number without what the format puts after it.
    const std::size_t blank = text.find(' ');
    // "250 ms" is offered for editing as "250"; text without a blank is offered whole.
    if (blank != std::string::npos)
        text.erase(blank);
    const std::shared_ptr<Link> link = fLink;
    link->entry.Start(window, frame, text.c_str(), kEditOptions,
                      [link, window](const PString& typed, bool accepted) {
                          EndTypedEntry(link, window, typed, accepted);
                      });
}

void UIGenericValueController::EndTypedEntry(const std::shared_ptr<Link>& link,
                                             UIWindowBase* window, const PString& text,
                                             bool accepted)
{
    UIViewLock lock(window);
    if (!lock.IsLocked())
        return;
    // Read only once the lock is held, so a controller in this window cannot be destroyed between
    // this check and its use.
    UIGenericValueController* controller = link->controller.load();
    if (controller == nullptr || !window->HasElement(controller))
        return;
    if (accepted && !text.IsEmpty()) {
        char* end = nullptr;
        double number = std::strtod(text.String(), &end);
        // Text with no leading number, such as "abc", keeps the old value. NaN must be refused
        // here because clamping would not remove it.
        if (end != text.String() && !std::isnan(number)) {
            if (GenericValueHasPercentCode(controller->fFormat.String()))
                number *= 0.01;
            // Truncated toward zero, held within int before it is converted.
            number = std::trunc(std::clamp(number, double(INT_MIN), double(INT_MAX)));
            controller->SetValue(int(number));
            // The change function may have taken the controller away.
            if (link->controller.load() != controller || !window->HasElement(controller))
                return;
        }
    }
    controller->Invalidate();
}

void UIGenericValueController::DropOwnEdit()
{
    // Reached from both detaching and destruction, so it can run more than once for one
    // controller, and also when no entry was ever started.
    fLink->entry.Drop();
}
