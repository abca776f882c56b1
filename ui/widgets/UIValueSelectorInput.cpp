// The value selector's input: presses and what they track, the wheel and
// the trackpad, the value menu and typed entry, and when the changed and
// finished functions are called.

#include "framework/ApplicationKit/DataItem.h"
#include "framework/KernelKit/TimerThread.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/sdl/UICursor.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/widgets/UIValueSelectorPrivate.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>

using value_selector_detail::Saturate;

namespace
{

// The wheel's finishing tasks on the window's low-resolution timer.
constexpr std::uint32_t kWheelFinishGroup = 0x76736C77; // 'vslw'

// The typed entry's editor options: one line, select all, no frame of its
// own.
constexpr int kEditOptions = 0x603;

} // namespace

// --- helpers -----------------------------------------------------------------------------

template <typename T> bool UIValueSelector<T>::Report(const SelectorFunction& function)
{
    // An unset function counts as a report the selector survived, so callers go on as usual.
    if (!function)
        return true;
    // A copy: the call may replace the function or delete the selector,
    // either of which destroys the member while it runs.
    SelectorFunction copy = function;
    // Taken before the call: if the function deletes the selector, fLink goes with it, and only
    // this local reference can still answer the question below.
    std::shared_ptr<Link> link = fLink;
    copy(this);
    // The destructor stores null in the link, so a mismatch means that this object has gone.
    // Callers must then return without touching a member.
    return link->selector.load() == this;
}

template <typename T> float UIValueSelector<T>::DisplayFactor() const
{
    // Formats matching one of these codes are dragged in hundredfold units: a stored 0.5 is
    // handled as 50 by PlainDrag, which divides by the same factor before SetValue.
    for (const char* code : {"%.3p", "%.2p", "%.1p", "%.0p"})
        if (fFormat / code)
            return 100.0f;
    return 1.0f;
}

template <typename T> bool UIValueSelector<T>::InBox(PPoint point) const
{
    float x = 0, y = 0, w = 0, h = 0;
    GetBoxXYWH(&x, &y, &w, &h);
    const float left = fFrame.left + x;
    const float top = fFrame.top + y;
    // Left and top edges belong to the box, right and bottom edges do not, so two boxes that touch
    // never both claim a point.
    return point.x >= left && point.x < left + w && point.y >= top && point.y < top + h;
}

template <typename T> bool UIValueSelector<T>::InArrowZone(PPoint point) const
{
    float x = 0, y = 0, w = 0, h = 0;
    GetBoxXYWH(&x, &y, &w, &h);
    // The zone is as wide as the box is high, less 4, measured from the right end after cutting
    // the box to the frame. With a right end of 200 and a height of 20 it begins beyond 184. Only
    // x is tested; MouseDown has checked InBox before.
    const float right = std::min(fFrame.left + x + w, fFrame.right);
    return point.x > right - (h - 4);
}

template <typename T> T UIValueSelector<T>::Stepped(T x, int direction) const
{
    // The range is not applied here, since SetValue does that afterwards. For int the sum is
    // formed in double: 2147483647 plus 1 would overflow in int, but is held at the largest int
    // this way.
    if constexpr (std::is_floating_point_v<T>)
        return direction > 0 ? x + fIncrement : x - fIncrement;
    else
        return Saturate<T>(double(x) + double(direction) * double(fIncrement));
}

template <typename T> T UIValueSelector<T>::ParseTyped(const PString& text) const
{
    // The parser's result is returned as it is, so a float parser may hand back a NaN; the typed
    // entry checks for that before applying it.
    if ((fOptions & kVSTextFunctions) != 0 && fTextParserFunction)
        return fTextParserFunction(text);
    return Saturate<T>(double(fFormat.GetFormattedData(text.String())));
}

// --- presses -----------------------------------------------------------------------------

template <typename T>
void UIValueSelector<T>::MouseDown(PPoint point, int buttons, int modifiers, int clicks)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    // The bare text has no arrows: a single button-1 press drags, and any other press opens the
    // menu if there is a function to fill it, else typed entry. A range with its ends reversed
    // takes no press at all.
    if (IsPlain()) {
        if (fMinimum > fMaximum)
            return;
        if (buttons == 1 && clicks == 1)
            PlainDrag(point, modifiers);
        else if (fMenuFunction)
            OpenValueMenu();
        else
            StartTypedEntry();
        return;
    }
    if (!InBox(point))
        return;
    window->DisableHelpUntilNextClick(true);
    // Buttons other than the first are settled here, wherever in the box they land, so the arrows
    // answer to button 1 only.
    if (buttons != 1) {
        if ((fOptions & kVSNoSecondaryDrag) == 0)
            SecondaryDrag();
        return;
    }
    // Tested before typed entry, so that quick presses on an arrow, which arrive as double clicks,
    // step and do not open the editor.
    if (InArrowZone(point)) {
        ArrowStepping(point);
        return;
    }
    if (clicks == 2 || (fOptions & kVSEditOnDoubleClick) == 0)
        StartTypedEntry();
}

template <typename T> void UIValueSelector<T>::MouseUp(PPoint /*point*/)
{
    // Touches only a lit arrow, so a release with nothing to put out causes no redraw.
    if (ArrowHighlight() > 0) {
        SetArrowHighlight(0);
        Invalidate(false);
    }
}

template <typename T> void UIValueSelector<T>::PlainDrag(PPoint point, int modifiers)
{
    UIWindowBase* window = Window();
    const double factor = DisplayFactor();
    // Read once at the press. Each move is computed from this start and the press point, not from
    // the previous move, so rounding and snapping do not add up during the drag.
    double start = double(StartValue()) * factor;
    if constexpr (!std::is_floating_point_v<T>)
        start = double(Saturate<T>(start));
    const bool fine = (modifiers & 0x1) != 0;
    bool gone = false;
    UICursor::SetTo(kCursorResizeUpDown, window);
    window->TrackMouse(
        [&](PPoint position) {
            // The tracking may call again after a report has deleted the selector. This flag lives
            // on the stack and can still be read then, while members cannot.
            if (gone)
                return;
            const double d = double(point.y) - double(position.y); // upward positive
            // Four pixels make one unit, rounded down: 8 pixels up from 10 give 12. The fine drag
            // moves 0.05 a pixel without rounding down, so the same 8 pixels give 10.4 before
            // snapping.
            const double v = fine ? d * 0.05 + start : std::floor(d * 0.25 + start);
            if constexpr (std::is_floating_point_v<T>)
                SetValue(T(v / factor));
            else
                SetValue(Saturate<T>(double(Saturate<T>(v)) / factor));
            // This drag reports every move, whatever kVSReportWhileTracking says.
            gone = !Report(fChangedFunction);
        },
        true);
    if (gone)
        return;
    // Reached only if the selector outlived the drag. The finished report comes last because it
    // may delete the selector, and nothing is touched after it.
    UICursor::SetTo(kCursorArrow, window);
    (void)Report(fFinishedFunction);
}

template <typename T> void UIValueSelector<T>::SecondaryDrag()
{
    UIWindowBase* window = Window();
    UICursor::SetTo(kCursorResizeLeftRight, window);
    PPoint origin;
    unsigned int buttons = 0;
    // Distances are measured from where the pointer is now, as the press point is not passed in.
    window->GetMouse(&origin, &buttons);
    const double start = double(StartValue());
    bool gone = false;
    window->TrackMouse(
        [&](PPoint position) {
            if (gone)
                return;
            const double dx = double(position.x) - double(origin.x);
            const double dy = double(position.y) - double(origin.y);
            // The longer axis decides anew at each move, and a tie goes to the vertical one. Over
            // a range of 0 to 100 starting at 50, 20 pixels to the right give 0.1 of the range and
            // thus 60; 20 pixels up give 0.01 and thus 51.
            const double f = std::fabs(dy) < std::fabs(dx) ? dx * 0.005 : dy * -0.0005;
            SetValue(Saturate<T>(f * (double(fMaximum) - double(fMinimum)) + start));
            if ((fOptions & kVSReportWhileTracking) != 0)
                gone = !Report(fChangedFunction);
        },
        true);
    if (gone)
        return;
    UICursor::SetTo(kCursorArrow, window);
    Invalidate(false);
    // The changed function is called once more at the end even if it was called during the drag,
    // and the finished function follows only if the selector survived that call.
    if (Report(fChangedFunction))
        (void)Report(fFinishedFunction);
}

template <typename T> void UIValueSelector<T>::ArrowStepping(PPoint point)
{
    UIWindowBase* window = Window();
    // Kept to decide at the end whether anything is reported: pressing the up arrow at the maximum
    // changes nothing and ends silently.
    const T before = StartValue();
    float x = 0, y = 0, w = 0, h = 0;
    GetBoxXYWH(&x, &y, &w, &h);
    // The lower half of the box steps down. At a height of 21 the border lies 10 below the top,
    // and the border itself counts as down.
    const bool down = point.y >= fFrame.top + y + std::floor(h * 0.5f);
    SetArrowHighlight(down ? 2 : 1);
    Invalidate(false);
    int interval = 40;
    bool gone = false;
    window->TrackMouseButton([&](PPoint) -> int {
        if (gone)
            return 1000000; // nothing left to do but wait for the release
        // Moves to a multiple of the increment first, so that steps land on round values: with an
        // increment of 10, 12 becomes 10 and a step up gives 20. SetValue then applies the step
        // and the range.
        fValue = Snap(fValue, fIncrement);
        SetValue(Stepped(fValue, down ? -1 : 1));
        if ((fOptions & kVSReportWhileTracking) != 0)
            gone = !Report(fChangedFunction);
        if (!gone)
            Invalidate(false);
        // 200 ms after the first step, then 10 ms less per step down to 50.
        interval = interval == 40 ? 20 : interval < 7 ? 5 : interval - 1;
        return interval * 10000;
    });
    if (gone)
        return;
    // Read before the reports, which might change the value or delete the selector.
    const T after = StartValue();
    SetArrowHighlight(0);
    if (after != before) {
        if (!Report(fChangedFunction) || !Report(fFinishedFunction))
            return;
    }
    // Checked and used under one hold of the lock, under which the
    // selector would be deleted.
    UIViewLock lock(window);
    if (window->HasElement(this))
        Invalidate(false);
}

// The menu is asked for through UIPopUp::Go2 (the window's OpenPopUp), on
// the input thread, which waits for the pick; the main thread answers it.
template <typename T> void UIValueSelector<T>::OpenValueMenu()
{
    UIWindowBase* window = Window();
    UIPopUp menu;
    // Copied for the same reason as in Report: the function may replace the member while it runs.
    MenuFunction fill = fMenuFunction;
    fill(&menu);
    UIMenuItem* item = menu.Go2(PPoint(fFrame.left, fFrame.bottom), window, this);
    // Done before the result is looked at, so it happens whether or not an item was picked.
    window->DisableHelpUntilNextClick(false);
    if (item == nullptr)
        return;
    // The item comes from the local menu, so its data is read while that menu still exists. The
    // number passes through a signed type, so 4294967295 gives -1 for float as well as int.
    const std::uint32_t data = item->Data().GetUInt32();
    if constexpr (std::is_floating_point_v<T>)
        SetValue(T(std::int32_t(data)));
    else
        SetValue(T(std::int32_t(data)));
    (void)Report(fChangedFunction);
}

// --- typed entry -------------------------------------------------------------------------

template <typename T> void UIValueSelector<T>::StartTypedEntry()
{
    UIWindowBase* window = Window();
    // One pixel larger than the frame on each side. This area is marked for redrawing both before
    // and after the editor starts.
    PRect grown = fFrame;
    grown.InsetBy(-1, -1);
    Invalidate(false);
    window->UpdateIfNeeded();
    Invalidate(grown, false, 0);

    // The text itself goes to the editor: no fixed buffer to outgrow.
    const PString start = (fOptions & kVSTextFunctions) != 0 && fValueTextFunction
                              ? fValueTextFunction(fValue)
                              : fFormat.FormatData(float(fValue), 0);
    PRect rect = fFrame;
    rect.top += 2;
    rect.bottom -= 2;
    const float lineHeight = PFontEngine::Default()->GetStandardStringHeight(nullptr) + 4;
    // A box too low for a line of text gets a taller editor around the same middle: at a height of
    // 12 and a line height of 18 the top moves up by 3 and the bottom lies 18 below it.
    if (rect.Height() < lineHeight) {
        rect.top -= std::floor((lineHeight - rect.Height()) * 0.5f);
        rect.bottom = rect.top + lineHeight;
    }

    // The callback holds the link and not the selector, because the entry may end after the
    // selector has been destroyed.
    std::shared_ptr<Link> link = fLink;
    link->entry.Start(window, rect, start.String(), kEditOptions,
                      [link, window](const PString& text, bool accepted) {
                          // A refused lock drops the typed value; nothing was applied, so
                          // nothing is reported.
                          if (!window->LockViewHierarchy())
                              return;
                          // Looked up under the view lock, so the selector cannot be deleted
                          // between this test and the uses of it up to the unlock.
                          UIValueSelector* selector = link->selector.load();
                          if (selector == nullptr || !window->HasElement(selector)) {
                              window->UnlockViewHierarchy();
                              return;
                          }
                          // Stays false for a cancelled entry, an empty text or a NaN; the box is
                          // then only redrawn and neither function is called.
                          bool applied = false;
                          if (accepted && !text.IsEmpty()) {
                              const T value = selector->ParseTyped(text);
                              if constexpr (std::is_floating_point_v<T>)
                                  applied = !std::isnan(value);
                              else
                                  applied = true;
                              if (applied)
                                  selector->SetValue(value);
                          }
                          selector->Invalidate(false);
                          // Copied while the lock still protects the selector and called after it
                          // is released, so a function may wait for another thread that needs the
                          // lock.
                          const SelectorFunction changed = selector->fChangedFunction;
                          const SelectorFunction finished = selector->fFinishedFunction;
                          window->UnlockViewHierarchy();
                          if (!applied)
                              return;
                          if (changed) {
                              changed(selector);
                              // The changed function may have deleted the selector or taken it out
                              // of the window, so it is looked up again before the finished
                              // function receives it.
                              if (link->selector.load() != selector ||
                                  !window->HasElement(selector))
                                  return;
                          }
                          if (finished)
                              finished(selector);
                      });
    Invalidate(grown, false, 0);
    window->UpdateIfNeeded();
}

template <typename T> void UIValueSelector<T>::DropOwnEdit()
{
    // Our own edit only: its end would come to a selector that is going.
    fLink->entry.Drop();
}

template <typename T> void UIValueSelector<T>::DetachedFromWindow()
{
    // An open editor belongs to the window being left, so it is ended before the button's own
    // detaching.
    DropOwnEdit();
    UIButton::DetachedFromWindow();
}

// --- wheel and trackpad ------------------------------------------------------------------

template <typename T>
void UIValueSelector<T>::MouseWheel(PPoint point, float delta, int /*modifiers*/)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    // The bare text takes the wheel over its whole frame, the button look only inside its box. As
    // with presses, the bare text ignores a range with its ends reversed.
    if (IsPlain()) {
        if (!fFrame.Contains(point) || fMinimum > fMaximum)
            return;
        WheelStep(delta, false);
        return;
    }
    if (!InBox(point))
        return;
    window->DisableHelpUntilNextClick(true);
    WheelStep(delta, true);
}

template <typename T>
void UIValueSelector<T>::Trackpad(PPoint point, float dx, float dy, int modifiers)
{
    const std::int64_t now = value_selector_detail::Now() / 1000;
    // A dropped event does not move the timestamp: after one accepted at 1000 ms, events at 1010
    // and 1020 are dropped and one at 1030 passes. Steady scrolling therefore still gets through.
    if (now - last_wheel_timestamp.load() < kTrackpadMinInterval)
        return;
    last_wheel_timestamp.store(now);
    // The two directions are added, so a sideways swipe steps as well, and equal opposite amounts
    // cancel out. The qualified name calls this class's handler directly, without virtual
    // dispatch.
    UIValueSelector::MouseWheel(point, dx + dy, modifiers);
}

template <typename T> void UIValueSelector<T>::WheelStep(float delta, bool buttonLook)
{
    if (buttonLook && delta != 0) {
        SetArrowHighlight(delta > 0 ? 1 : 2);
        Invalidate(false);
    }
    // Only the sign of the delta counts: a fast turn moves by one increment per event, as a slow
    // one does.
    if (delta != 0) {
        fValue = Snap(fValue, fIncrement);
        SetValue(Stepped(fValue, delta > 0 ? 1 : -1));
    }
    // Fetched before the report, after which the selector may no longer exist.
    UIWindowBase* window = Window();
    if (!Report(fChangedFunction) || window == nullptr)
        return;
    // The bare text has no arrow to put out, so without a finished function there is nothing to
    // schedule.
    if (!buttonLook && !fFinishedFunction)
        return;
    // The lit arrow stays for a moment before the finished report. The main
    // thread is the host's and must not sleep: the timer queues the end back
    // to it.
    std::shared_ptr<Link> link = fLink;
    // The tasks carry the link and the window but no selector pointer, since the selector may be
    // deleted during the delay. The timer callback itself only queues; the selector is touched on
    // the main thread.
    window->GetLowResTimer()->Execute(
        [link, window, buttonLook](int) {
            window->ExecuteFromMainThread(
                [link, window, buttonLook] { FinishWheelStep(link, window, buttonLook); });
            return false;
        },
        kWheelFinishGroup, kWheelFinishDelay, 0, 1, true);
}

template <typename T>
void UIValueSelector<T>::FinishWheelStep(const std::shared_ptr<Link>& link, UIWindowBase* window,
                                         bool buttonLook)
{
    // Without the lock the selector cannot be looked up, so the finish is given up, report
    // included.
    if (!window->LockViewHierarchy())
        return;
    // Static, with the selector found through the link: it may have been destroyed, or moved out
    // of this window, since the wheel turned. In either case nothing is reported.
    UIValueSelector* selector = link->selector.load();
    if (selector != nullptr && window->HasElement(selector)) {
        if (buttonLook)
            selector->SetArrowHighlight(0);
        // The arrow is put out first because the report may delete the selector; the redraw is
        // asked for only if it did not.
        if (selector->Report(selector->fFinishedFunction))
            selector->Invalidate(false);
    }
    // Releases the lock on both paths, including the one where the selector was not found.
    window->UnlockViewHierarchy();
}

// --- instances ---------------------------------------------------------------------------

#define VALUE_SELECTOR_INPUT_INSTANCE(T)                                                           \
    template bool UIValueSelector<T>::Report(const SelectorFunction&);                             \
    template float UIValueSelector<T>::DisplayFactor() const;                                      \
    template bool UIValueSelector<T>::InBox(PPoint) const;                                         \
    template bool UIValueSelector<T>::InArrowZone(PPoint) const;                                   \
    template T UIValueSelector<T>::Stepped(T, int) const;                                          \
    template T UIValueSelector<T>::ParseTyped(const PString&) const;                               \
    template void UIValueSelector<T>::MouseDown(PPoint, int, int, int);                            \
    template void UIValueSelector<T>::MouseUp(PPoint);                                             \
    template void UIValueSelector<T>::PlainDrag(PPoint, int);                                      \
    template void UIValueSelector<T>::SecondaryDrag();                                             \
    template void UIValueSelector<T>::ArrowStepping(PPoint);                                       \
    template void UIValueSelector<T>::OpenValueMenu();                                             \
    template void UIValueSelector<T>::StartTypedEntry();                                           \
    template void UIValueSelector<T>::DropOwnEdit();                                               \
    template void UIValueSelector<T>::DetachedFromWindow();                                        \
    template void UIValueSelector<T>::MouseWheel(PPoint, float, int);                              \
    template void UIValueSelector<T>::Trackpad(PPoint, float, float, int);                         \
    template void UIValueSelector<T>::WheelStep(float, bool);                                      \
    template void UIValueSelector<T>::FinishWheelStep(const std::shared_ptr<Link>&, UIWindowBase*, \
                                                      bool);

// The class instances in UIValueSelector.cpp cannot see the bodies in this file, so each member
// defined here is instantiated by name. A new one must be added to the macro, or code that uses it
// from another file will not link.
VALUE_SELECTOR_INPUT_INSTANCE(float)
VALUE_SELECTOR_INPUT_INSTANCE(int)
