// The slider's presses: setting the value under the pointer, following the
// pointer until the release (one handle, a range, or three parts), and the
// typed entry a double click opens.

#include "framework/ApplicationKit/PMessage.h"
#include "ui/widgets/UISliderControl.h"
#include "ui/widgets/UISliderControlPrivate.h"
#include "ui/widgets/UIValueText.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>

namespace
{

// The typed entry's editor options: one line, select all, no frame of its
// own.
constexpr int kSliderEditOptions = 0x603;
// The typed entry's box is this wide, centred on the bar.
constexpr float kSliderEditWidth = 64;
// A right-button drag moves the handle by this share of the pointer's
// movement.
constexpr float kSliderFineFactor = 0.02f;
// Of two handles at one place, a press on the left takes the first: it
// counts as lying this share of the width left of its place.
constexpr float kSliderFirstHandleBias = 0.001f;

bool IsSliderRightButton(int buttons)
{
    return (buttons & 1) == 0 && (buttons & 2) != 0;
}

// Follows the pointer until the release: each new horizontal place, scaled
// down around the press for a fine (right-button) drag, goes to `moved`,
// which answers false once the slider is gone. Answers whether it is still
// there.
template <class Moved>
bool FollowSliderPointer(UIWindowBase* window, PPoint press, bool fine, Moved moved)
{
    float lastX = press.x;
    bool gone = false;
    window->TrackMouse(
        [&](PPoint position) {
            if (gone)
                return;
            if (fine)
                position = press + (position - press) * kSliderFineFactor;
            if (position.x == lastX)
                return;
            lastX = position.x;
            gone = !moved(position);
        },
        false);
    return !gone;
}

} // namespace

// --- geometry ------------------------------------------------------------------------------

float UISliderControl::PointerPosition(PPoint point) const
{
    const float width = fFrame.Width();
    if (!(width > 0))
        return 0;
    const float p = (point.x - fFrame.left - 1) / width;
    return std::isnan(p) ? 0 : std::clamp(p, 0.0f, 1.0f);
}

bool UISliderControl::InBar(PPoint point) const
{
    return point.x >= fFrame.left && point.x < fFrame.left + fFrame.Width() &&
           point.y >= fFrame.top && point.y < fFrame.top + fBarHeight;
}

bool UISliderControl::ChooseSecondHandle(PPoint point) const
{
    const float width = fFrame.Width();
    const float d = point.x - fFrame.left - 1;
    const bool first = std::fabs(fSecondPosition * width - d) >=
                       std::fabs((fPosition - kSliderFirstHandleBias) * width - d);
    return !first;
}

bool UISliderControl::KeepHandlesOrdered(bool secondMoved)
{
    if (fPosition <= fSecondPosition)
        return false;
    // In both modes the first handle lies left of the second; the second
    // value of three parts counts from the right end.
    if (secondMoved) {
        fPosition = fSecondPosition;
        fSliderValue = ValueAt(fPosition);
    } else {
        fSecondPosition = fPosition;
        fSecondValue =
            fRangeEditingMode ? ValueAt(fSecondPosition) : ThreePartValueAt(fSecondPosition);
    }
    return true;
}

// --- presses -------------------------------------------------------------------------------

void UISliderControl::MouseDown(PPoint point, int buttons, int modifiers, int clicks)
{
    if ((fSliderFlags & kIgnoreInput) != 0)
        return;
    bool idle = false;
    if (!fTracking.compare_exchange_strong(idle, true))
        return;
    UIWindowBase* window = Window();
    const std::shared_ptr<Link> link = fLink;
    if (window != nullptr) {
        if (fRangeEditingMode || fThreePartMode)
            TrackTwoHandles(window, point, buttons, clicks);
        else
            TrackSingle(window, point, buttons, modifiers, clicks);
    }
    // A slider deleted by its own report is not touched again.
    slider_detail::ViewLockScope lock(window);
    if (link->slider.load() == this)
        fTracking.store(false);
}

void UISliderControl::TrackSingle(UIWindowBase* window, PPoint point, int buttons, int modifiers,
                                  int clicks)
{
    if (!InBar(point))
        return;
    if (clicks >= 2) {
        StartTypedEntry(window, false);
        return;
    }
    const bool right = IsSliderRightButton(buttons);
    const bool control = (modifiers & 0x2) != 0;
    const float start = right ? (control ? 1.0f : 0.5f) : (control ? 0.0f : PointerPosition(point));

    float value = 0, second = 0;
    auto moveTo = [&](float position) {
        {
            slider_detail::ViewLockScope lock(window);
            fPosition = position;
            fSliderValue = ValueAt(position);
            value = fSliderValue;
            second = fSecondValue;
            Invalidate(false);
        }
        window->UpdateIfNeeded();
    };
    moveTo(start);
    if (!ReportToAll(kActionPress, Post::kSingle, 1, value, second))
        return;

    const bool present = FollowSliderPointer(window, point, right, [&](PPoint position) {
        moveTo(PointerPosition(position));
        return ReportToAll(kActionChange, Post::kSingle, 0, value, second);
    });
    if (!present)
        return;
    (void)ReportToFirst(kActionRelease, Post::kSingle, 2, value, second);
}

void UISliderControl::TrackTwoHandles(UIWindowBase* window, PPoint point, int buttons, int clicks)
{
    if (!InBar(point))
        return;
    const bool second = ChooseSecondHandle(point);
    // Range editing has no typed entry: a double click is a press.
    if (!fRangeEditingMode && clicks >= 2) {
        StartTypedEntry(window, second);
        return;
    }
    if (!MoveHandle(window, second, PointerPosition(point), true))
        return;
    float atPress = 0, secondAtPress = 0;
    {
        slider_detail::ViewLockScope lock(window);
        atPress = fSliderValue;
        secondAtPress = fSecondValue;
    }

    const bool right = IsSliderRightButton(buttons);
    const bool present = FollowSliderPointer(window, point, right, [&](PPoint position) {
        return MoveHandle(window, second, PointerPosition(position), false);
    });
    if (!present)
        return;

    float value = 0, secondValue = 0;
    {
        slider_detail::ViewLockScope lock(window);
        value = fSliderValue;
        secondValue = fSecondValue;
    }
    if (value != atPress || secondValue != secondAtPress ||
        (fSliderFlags & kAlwaysReportRelease) != 0) {
        const ui_action action = second ? kActionRelease | kActionSecondHandle : kActionRelease;
        (void)ReportToFirst(action, Post::kPair, 2, value, secondValue);
    }
}

bool UISliderControl::MoveHandle(UIWindowBase* window, bool second, float position, bool press)
{
    float value = 0, secondValue = 0;
    bool pushed = false;
    {
        slider_detail::ViewLockScope lock(window);
        if (second) {
            fSecondPosition = position;
            fSecondValue = fRangeEditingMode ? ValueAt(position) : ThreePartValueAt(position);
        } else {
            fPosition = position;
            fSliderValue = ValueAt(position);
        }
        pushed = KeepHandlesOrdered(second);
        value = fSliderValue;
        secondValue = fSecondValue;
        Invalidate(false);
    }
    window->UpdateIfNeeded();

    const ui_action own = press ? kActionPress : kActionChange;
    const ui_action action = second ? ui_action(own | kActionSecondHandle) : own;
    if (!CallFunctionAndHook(action, value, secondValue))
        return false;
    // A range reports the handle pushed ahead as a change of its own.
    if (fRangeEditingMode && pushed && !press) {
        const ui_action other = second ? kActionChange : kActionSecondHandle;
        if (!CallFunctionAndHook(other, value, secondValue))
            return false;
    }
    PostChange(Post::kPair, press ? 1 : 0, value, secondValue);
    return true;
}

// --- typed entry ---------------------------------------------------------------------------

void UISliderControl::StartTypedEntry(UIWindowBase* window, bool second)
{
    PRect grown = fFrame;
    grown.InsetBy(-1, -1);
    Invalidate(grown, false, 0);

    const bool threePart = fThreePartMode;
    const PString start = RenderLabel(fFormat, threePart && second ? fSecondValue : fSliderValue);
    PRect box = fFrame;
    box.InsetBy(2, 2);
    PRect rect(0, 0, kSliderEditWidth, box.Height());
    rect.left = box.left + std::floor((box.Width() - kSliderEditWidth) * 0.5f);
    rect.right = rect.left + kSliderEditWidth;
    rect.top = box.top;
    rect.bottom = box.bottom;

    const std::shared_ptr<Link> link = fLink;
    link->entry.Start(window, rect, start.String(), kSliderEditOptions,
                      [link, window, threePart, second](const PString& text, bool accepted) {
                          FinishTypedEntry(link, window, text, accepted, threePart, second);
                      });
}

void UISliderControl::FinishTypedEntry(const std::shared_ptr<Link>& link, UIWindowBase* window,
                                       const PString& text, bool accepted, bool threePart,
                                       bool second)
{
    // The slider is looked up and touched only under the view lock, and
    // only while the window still holds it.
    auto findUnderLock = [&]() -> UISliderControl* {
        UISliderControl* slider = link->slider.load();
        return slider != nullptr && window->HasElement(slider) ? slider : nullptr;
    };
    auto invalidateLast = [&]() {
        slider_detail::ViewLockScope lock(window);
        if (!lock.Held())
            return;
        if (UISliderControl* slider = findUnderLock())
            slider->Invalidate(false);
    };
    if (!accepted || text.IsEmpty()) {
        invalidateLast();
        return;
    }

    slider_detail::ViewLockScope lock(window);
    if (!lock.Held())
        return;
    UISliderControl* slider = findUnderLock();
    if (slider == nullptr)
        return;
    const float typed = slider->Clamped(ValueForString(text.String(), slider->fFormat.String()));
    if (!threePart) {
        slider->fSliderValue = typed;
        slider->fPosition = slider->PositionFor(typed);
    } else if (!second) {
        slider->fSliderValue = typed;
        slider->fPosition = slider->PositionFor(typed);
        (void)slider->KeepHandlesOrdered(false);
    } else if (typed != slider->fSecondValue) {
        slider->fSecondValue = typed;
        slider->fSecondPosition = slider->ThreePartPositionFor(typed);
        (void)slider->KeepHandlesOrdered(true);
    }
    const float value = slider->fSliderValue;
    const float secondValue = slider->fSecondValue;
    slider->Invalidate(false);
    lock.Release();

    const ui_action action =
        threePart && second ? kActionPress | kActionSecondHandle : kActionPress;
    if (!slider->CallFunctionAndHook(action, value, secondValue))
        return;
    slider_detail::ViewLockScope after(window);
    if (!after.Held() || findUnderLock() != slider)
        return;
    PMessage message;
    const bool post =
        !threePart && slider->FillMessage(&message, Post::kSingle, 1, value, secondValue);
    Context* context = slider->GetContext();
    slider->Invalidate(false);
    after.Release();
    if (post)
        (void)window->PostMessage(&message, context);
}
