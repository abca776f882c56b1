// The older slider's model and input: construction, values and places, the
// texts, presses with their tracking, the typed entry and the wheel.

#include "ui/widgets/UISliderControl2.h"

#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "ui/widgets/UISliderControlPrivate.h"
#include "ui/widgets/UIValueText.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr int kOlderSliderEditOptions = 0x603;
constexpr float kOlderSliderEditWidth = 64;
// A Shift drag moves the handle this share of the track per pixel.
constexpr float kOlderSliderFinePerPixel = 0.001f;
// A right-button drag of a range moves the handle this share of the
// pointer's way.
constexpr float kOlderSliderRangeFine = 0.02f;
// Of two handles at one place, a press on the left takes the first.
constexpr float kOlderSliderFirstBias = 0.001f;
// Modifier bits for a single-value press: Shift turns the drag into a slow relative one, Control
// swaps the places a press jumps to. The wheel tests Shift too.
constexpr int kOlderSliderShift = 0x1;
constexpr int kOlderSliderControl = 0x2;

bool IsOlderSliderRightButton(int buttons)
{
    return (buttons & 2) != 0;
}

} // namespace

// Shared between the slider and the callback of a typed entry, so it can outlive the slider. The
// callback reaches the slider only through the pointer here, which the destructor sets to null.
struct UISliderControl2::Link {
    std::atomic<UISliderControl2*> slider{nullptr};
    UITypedEntry entry;
};

// --- construction --------------------------------------------------------------------------

UISliderControl2::UISliderControl2(const char* name, const char* format, float minimum,
                                   float maximum, const char* minimumLabel,
                                   const char* maximumLabel, int flags)
    : UIBackground(0xF00000, 0)
{
    fLink = std::make_shared<Link>();
    fLink->slider.store(this);
    SetFlags(UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW);
    fWeight = -2;
    fMinimum = minimum;
    fMaximum = maximum;
    fFlags = flags;
    // Must come after fFlags is set, because the setter reads kKeepEndLabelCase from it.
    SetMinMaxLabels(minimumLabel, maximumLabel);

    // fFormat stays free of the name: the typed entry fills its box with it and parses the answer
    // by it. Only the label gets the name in front.
    fFormat = format; // null gives the empty text
    PString label;
    if (name != nullptr && name[0] != '\0') {
        label = name;
        if (label >> ":")
            label += " ";
        else if (!(label >> " "))
            label += ": ";
        label += fFormat;
    } else {
        label = fFormat;
    }
    SetLabels(label.String(), nullptr);

    PFontEngine* engine = PFontEngine::Default();
    // Stays null without kSmallValueText, and the text object is then made with a null font. The
    // release below therefore tests for null.
    PFont* valueFont =
        (flags & kSmallValueText) != 0
            ? engine->GetFont("system", 0,
                              slider_detail::SmallValueTextSize(engine->GetSystemFontHeight()), 0)
            : nullptr;
    // Four fifths of the system font height, rounded down: a height of 21 gives 16.8 and so 16.
    const float endSize = std::floor(0.8f * float(engine->GetSystemFontHeight()));
    PFont* endFont = engine->GetFont("system", kFontMedium, endSize, 0);
    fValueText = std::make_unique<PText2>("a", valueFont, 0xFF000000);
    fSecondValueText = std::make_unique<PText2>("a", nullptr, 0xFF000000);
    fEndLabelText = std::make_unique<PText2>("a", endFont, 0xFF000000);
    if (valueFont != nullptr)
        valueFont->Release();
    if (endFont != nullptr)
        endFont->Release();
    fValueText->SetColor(0xE60000);
    fSecondValueText->SetColor(0xE60000);
    fEndLabelText->SetColor(0xE70000);

    // Comes last because it runs CalculatePreferredSize, which asks fEndLabelText for its height;
    // the text objects must exist by then.
    SetLength(fFrame.Width());
}

UISliderControl2::~UISliderControl2()
{
    // Deferred work finds the link empty from here on.
    fLink->slider.store(nullptr);
    // Our own entry only: its end would come to a slider that is gone.
    fLink->entry.Drop();
}

void UISliderControl2::SetLength(float length)
{
    // A length below 40 is not raised to 40 but replaced by the default: 39 becomes 260. A NaN
    // fails the comparison and ends up there as well.
    fLength = length >= 40 ? length : 260;
    CalculatePreferredSize();
    InvalidateLayout();
}

void UISliderControl2::SetThickness(float thickness)
{
    // Written as a negated comparison so that a NaN is turned away together with negative values.
    if (!(thickness >= 0))
        return;
    fThickness = thickness;
    // Set before CalculatePreferredSize runs, which would otherwise overwrite the thickness and
    // both offsets with the standard button's.
    fFixedThickness = true;
    // Centres the text across the bar in whole pixels: thickness 30 and text height 17 give 6.5,
    // so 6.
    fTextOffset = std::floor((thickness - float(fValueText->Height())) * 0.5f);
    fLabelOffset = std::floor((thickness - float(fEndLabelText->Height())) * 0.5f);
    CalculatePreferredSize();
    InvalidateLayout();
}

void UISliderControl2::CalculatePreferredSize()
{
    if (!fFixedThickness) {
        float offset = 0;
        fThickness = PFontEngine::Default()->GetStandardButtonHeight(&offset, nullptr);
        fTextOffset = offset;
        fLabelOffset = std::floor((fThickness - float(fEndLabelText->Height())) * 0.5f);
    }
    // The size across the track is pinned, with minimum and maximum equal to the thickness. Along
    // the track only the preferred size is set, which leaves the layout its own limits there.
    if (IsVertical()) {
        fPreferredHeight = fLength;
        fPreferredWidth = fMinWidth = fMaxWidth = fThickness;
    } else {
        fPreferredWidth = fLength;
        fPreferredHeight = fMinHeight = fMaxHeight = fThickness;
    }
    ApplyLayoutPostProcessing();
}

// --- values and places ---------------------------------------------------------------------

float UISliderControl2::Clamped(float value) const
{
    return slider_detail::ClampedToRange(value, fMinimum, fMaximum);
}

float UISliderControl2::PositionFor(float value) const
{
    return slider_detail::PlaceInRange(value, fMinimum, fMaximum);
}

// Rounds to the nearest step, counted from the minimum and not from zero: with minimum 1 and step
// 2, 4.2 lies 1.6 steps up, rounds to 2 and gives 5. The clamp is needed where the range is no
// whole number of steps: from 0 to 10 with step 4, the value 10 rounds to 12 and is brought back
// to 10. Without a step the value passes through unclamped.
float UISliderControl2::SnappedValue(float value) const
{
    if (!(fStep > 0))
        return value;
    return Clamped(fMinimum + std::round((value - fMinimum) / fStep) * fStep);
}

float UISliderControl2::TrackLength() const
{
    return IsVertical() ? fFrame.Height() : fFrame.Width();
}

// The track takes only fThickness from the frame's left or top edge. In a frame larger than that,
// MouseDown ignores presses beyond it.
PRect UISliderControl2::TrackRect() const
{
    if (IsVertical())
        return PRect(fFrame.left, fFrame.top, fFrame.left + fThickness, fFrame.bottom);
    return PRect(fFrame.left, fFrame.top, fFrame.right, fFrame.top + fThickness);
}

bool UISliderControl2::RoundsToWhole() const
{
    return slider_detail::RoundsToWhole(fLabelFormat.String());
}

// Values and handle places are left as they are. The new limits take effect when a value is next
// set or a handle next moved.
void UISliderControl2::SetMinMaxValues(float minimum, float maximum)
{
    fMinimum = minimum;
    fMaximum = maximum;
    Invalidate(false);
}

// Mode 3 moves the handle silently, mode 1 moves it and reports, and an even mode reports but
// leaves the handle where it was. The report goes out even when the value is unchanged, unlike in
// SetValue2.
void UISliderControl2::SetValue(float value, int mode)
{
    if (std::isnan(value))
        return;
    fValue = Clamped(value);
    if ((mode & 1) != 0)
        fPosition = PositionFor(fValue);
    if (mode != 3)
        Report(kActionPress);
    Invalidate(false);
}

void UISliderControl2::SetValue2(float value, int mode)
{
    // Comes before the checks, so even a NaN or an unchanged value switches the slider to range
    // mode.
    fFlags |= kRangeMode;
    if (std::isnan(value))
        return;
    value = Clamped(value);
    // An unchanged value ends here, before the handle is placed or anything is reported.
    if (value == fSecondValue)
        return;
    fSecondValue = value;
    if ((mode & 1) != 0)
        fSecondPosition = PositionFor(value);
    if (mode != 3)
        Report(kActionPress);
    Invalidate(false);
}

void UISliderControl2::SetRangeValues(float a, float b)
{
    fFlags |= kRangeMode;
    if (std::isnan(a) || std::isnan(b))
        return;
    // The second handle takes b as given; the first never passes it.
    const float high = Clamped(b);
    // Ends given in the wrong order collapse to one value: with a as 8 and b as 5, both handles go
    // to 5.
    const float low = std::min(Clamped(a), high);
    if (low != fValue) {
        fValue = low;
        fPosition = PositionFor(low);
    }
    if (high != fSecondValue) {
        fSecondValue = high;
        fSecondPosition = PositionFor(high);
    }
    Invalidate(false);
}

void UISliderControl2::SetValueInternal(float position)
{
    if (std::isnan(position))
        return;
    fPosition = std::clamp(position, 0.0f, 1.0f);
    // The value snaps to the step while the place stays as given.
    fValue = SnappedValue(ValueAt(fPosition));
    Invalidate(false);
}

float UISliderControl2::Value() const
{
    // Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2. The stored value keeps its
    // fraction.
    return RoundsToWhole() ? std::floor(fValue + 0.5f) : fValue;
}

void UISliderControl2::SetStep(float step)
{
    // Zero means no step; negative numbers and NaN end up there too.
    fStep = step > 0 ? step : 0;
}

void UISliderControl2::SetMinimumDistance(float distance)
{
    // Zero turns off the pushing apart in MoveRangeHandle; negative numbers and NaN count as zero.
    fMinimumDistance = distance > 0 ? distance : 0;
}

// --- texts and look ------------------------------------------------------------------------

void UISliderControl2::SetMinMaxLabels(const char* minimumLabel, const char* maximumLabel)
{
    fMinimumLabel = minimumLabel;
    fMaximumLabel = maximumLabel;
    if ((fFlags & kKeepEndLabelCase) == 0) {
        fMinimumLabel = fMinimumLabel.UpperCase();
        fMaximumLabel = fMaximumLabel.UpperCase();
    }
    Invalidate(false);
}

void UISliderControl2::SetLabels(const char* labelFormat, const char* secondLabelFormat)
{
    fLabelFormat = labelFormat;
    fSecondLabelFormat = secondLabelFormat;
    // Made from the formats they follow at every change, so that a range
    // never shows the label it had before.
    fRangeLabelFormat = UISliderControl::RangeFormatFor(fLabelFormat);
    fSecondRangeLabelFormat = UISliderControl::RangeFormatFor(fSecondLabelFormat);
    Invalidate(false);
}

void UISliderControl2::SetColors(std::uint32_t first, std::uint32_t second)
{
    fFirstColor = first;
    fSecondColor = second;
    Invalidate(false);
}

void UISliderControl2::SetColorMode(SliderColorMode mode, std::uint32_t parameter1,
                                    std::uint32_t parameter2)
{
    fColorMode = mode;
    fColorParameter1 = parameter1;
    fColorParameter2 = parameter2;
    Invalidate(false);
}

// A range with two different values gets the pair text. A single value is first offered to
// fValueTextFunction, and when that returns false the label format is used. A range whose ends are
// equal shows one value by the label format, without asking the function.
PString UISliderControl2::ValueText() const
{
    if (IsRangeMode() && fValue != fSecondValue)
        return UISliderControl::RenderRangeLabel(fLabelFormat, fValue, fSecondValue);
    if (!IsRangeMode() && fValueTextFunction) {
        // Zeroed beforehand and terminated again afterwards, so that the text ends inside the
        // buffer even if the function fills it to the last byte.
        char text[kTextBufferSize] = {};
        if (fValueTextFunction(text, sizeof text, fValue)) {
            text[sizeof text - 1] = '\0';
            return PString(text);
        }
    }
    return UISliderControl::RenderLabel(fLabelFormat, fValue);
}

PString UISliderControl2::SecondValueText() const
{
    if (fSecondLabelFormat.IsEmpty())
        return PString();
    // Both ends are shown as distances from the maximum, which swaps their order: on 0 to 100, the
    // range 20 to 70 gives 30 and 80.
    if (IsRangeMode() && fValue != fSecondValue)
        return UISliderControl::RenderRangeLabel(fSecondLabelFormat, fMaximum - fSecondValue,
                                                 fMaximum - fValue);
    // A single value is mirrored, using the handle's place: a quarter of the way along 0 to 100
    // shows 75.
    float value = IsRangeMode() ? fSecondValue : fMinimum + Span() * (1 - fPosition);
    // No "-0" for a value a hair below zero.
    if (value > -0.2f && value < 0 && std::strstr(fSecondLabelFormat.String(), "%.0f") != nullptr)
        value = 0;
    return UISliderControl::RenderLabel(fSecondLabelFormat, value);
}

// --- reporting -----------------------------------------------------------------------------

void UISliderControl2::Report(ui_action action)
{
    if (!fChangeFunction)
        return;
    // A copy: the call may replace the function.
    const ChangeFunction function = fChangeFunction;
    function(this, action);
}

// --- presses -------------------------------------------------------------------------------

void UISliderControl2::MouseDown(PPoint point, int buttons, int modifiers, int clicks)
{
    // Read-only sliders take no press. In the others fBusy admits one press at a time: the
    // exchange succeeds for one caller, and a press that arrives while another is being tracked
    // returns at once.
    if ((fFlags & kReadOnly) != 0)
        return;
    bool idle = false;
    if (!fBusy.compare_exchange_strong(idle, true))
        return;
    UIWindowBase* window = Window();
    if (window != nullptr && TrackRect().Contains(point)) {
        if (IsRangeMode())
            PressRange(window, point, buttons);
        else if (clicks >= 2)
            StartTypedEntry(window);
        else
            PressSingle(window, point, buttons, modifiers);
    }
    fBusy.store(false);
}

// Without Shift the handle jumps first and then follows the pointer. The left button jumps to the
// pointer, or to the minimum with Control; the right button jumps to the middle, or to the maximum
// with Control. With Shift nothing jumps and no press is reported; the drag moves the handle from
// where it stood.
void UISliderControl2::PressSingle(UIWindowBase* window, PPoint point, int buttons, int modifiers)
{
    const PRect track = TrackRect();
    const float length = TrackLength();
    const bool vertical = IsVertical();
    float valueAtPress = 0, positionAtPress = 0;
    {
        slider_detail::ViewLockScope lock(window);
        valueAtPress = fValue;
        positionAtPress = fPosition;
    }
    const bool fine = (modifiers & kOlderSliderShift) != 0;
    // The place under a point, 0 to 1.
    auto placeOf = [&](PPoint p) {
        if (!(length > 0))
            return 0.0f;
        // A vertical track counts from the bottom: with top 100 and length 200, y 250 gives (300 -
        // 250) / 200 = 0.25.
        const float place =
            vertical ? (track.top + length - p.y) / length : (p.x - track.left) / length;
        return std::isnan(place) ? 0.0f : std::clamp(place, 0.0f, 1.0f);
    };
    auto moveTo = [&](float position) {
        {
            // The lock covers only the change of value and place. It is gone before the window
            // updates and before the caller reports.
            slider_detail::ViewLockScope lock(window);
            fValue = SnappedValue(ValueAt(position));
            // With a step the handle sits at the snapped value and so moves in jumps; without one
            // it keeps the pointer's exact place.
            fPosition = fStep > 0 ? PositionFor(fValue) : position;
            Invalidate(false);
        }
        window->UpdateIfNeeded();
    };

    if (!fine) {
        const bool control = (modifiers & kOlderSliderControl) != 0;
        float position = 0;
        if (IsOlderSliderRightButton(buttons))
            position = control ? 1.0f : 0.5f;
        else
            position = control ? 0.0f : placeOf(point);
        moveTo(position);
        Report(kActionPress);
    }

    window->TrackMouse(
        [&](PPoint p) {
            float position = 0;
            if (fine) {
                // Measured from the press and not from the previous point, so rounding does not
                // add up over the drag: 50 pixels along the track are 0.05 of it.
                const float way = vertical ? point.y - p.y : p.x - point.x;
                position = std::clamp(positionAtPress + kOlderSliderFinePerPixel * way, 0.0f, 1.0f);
            } else {
                position = placeOf(p);
            }
            moveTo(position);
            Report(kActionChange);
        },
        true);

    float value = 0;
    {
        slider_detail::ViewLockScope lock(window);
        value = fValue;
    }
    // Compares with the value before the press, not after the jump. A drag that ends where it
    // began reports no release unless kAlwaysReportRelease is set.
    if (value != valueAtPress || (fFlags & kAlwaysReportRelease) != 0) {
        // Cleared before the report, so that the change function finds the slider no longer busy.
        fBusy.store(false);
        Report(kActionRelease);
    }
}

// Moves one handle and carries the other along where the minimum distance or the order demands it.
// The caller holds the view lock and does the repainting and reporting. Returns true only when the
// handles crossed and the other was brought to the same place; a push by the minimum distance
// alone returns false.
bool UISliderControl2::MoveRangeHandle(bool second, float position, bool keepOrder)
{
    const float d = fMinimumDistance;
    if (second) {
        fSecondValue = SnappedValue(ValueAt(position));
        fSecondPosition = position;
        // The moved handle pushes the other ahead of it, and at the end of the range it gives way
        // itself. With distance 10 on 0 to 100 and the first at 40, moving the second to 45 pushes
        // the first to 35. Moving the second to 4 would put the first at -6, so they end at 0 and
        // 10.
        if (d > 0 && fSecondValue - fValue < d) {
            fValue = fSecondValue - d;
            if (fValue < fMinimum) {
                fValue = fMinimum;
                fSecondValue = fMinimum + d;
            }
            fPosition = PositionFor(fValue);
            fSecondPosition = PositionFor(fSecondValue);
        }
    } else {
        fValue = SnappedValue(ValueAt(position));
        fPosition = position;
        if (d > 0 && fSecondValue - fValue < d) {
            fSecondValue = fValue + d;
            if (fSecondValue > fMaximum) {
                fSecondValue = fMaximum;
                fValue = fMaximum - d;
            }
            fPosition = PositionFor(fValue);
            fSecondPosition = PositionFor(fSecondValue);
        }
    }
    // Values were snapped above, so both places are taken from them again to keep the handles on
    // the steps.
    if (fStep > 0) {
        fPosition = PositionFor(fValue);
        fSecondPosition = PositionFor(fSecondValue);
    }
    if (!keepOrder || fPosition <= fSecondPosition)
        return false;
    // Crossed: the other handle comes along to the same place.
    if (second) {
        fPosition = fSecondPosition;
        fValue = fSecondValue;
    } else {
        fSecondPosition = fPosition;
        fSecondValue = fValue;
    }
    return true;
}

void UISliderControl2::PressRange(UIWindowBase* window, PPoint point, int buttons)
{
    // One pixel is left out at each end of the frame, matched by the -1 in placeOf: with left 10
    // and width 102, x 61 gives 50 / 100 = 0.5.
    const float length = fFrame.Width() - 2;
    auto placeOf = [&](float x) {
        if (!(length > 0))
            return 0.0f;
        const float place = (x - fFrame.left - 1) / length;
        return std::isnan(place) ? 0.0f : std::clamp(place, 0.0f, 1.0f);
    };
    bool second = false;
    float valueAtPress = 0, secondAtPress = 0;
    {
        slider_detail::ViewLockScope lock(window);
        valueAtPress = fValue;
        secondAtPress = fSecondValue;
        const float x = point.x - fFrame.left - 1;
        // The nearer handle wins, and the bias settles a tie. With length 100 and both at 0.5, a
        // press at 60 is 10.1 from the first and 10 from the second and takes the second; a press
        // at 40 is 9.9 and 10 away and takes the first.
        second = std::fabs(x - (fPosition - kOlderSliderFirstBias) * length) >
                 std::fabs(x - fSecondPosition * length);
        MoveRangeHandle(second, placeOf(point.x), false);
        Invalidate(false);
    }
    window->UpdateIfNeeded();
    // The handle is chosen once at the press, and this bit marks its reports for the whole drag,
    // even after it has pushed the other.
    const ui_action handle = second ? kActionSecondHandle : 0;
    Report(ui_action(kActionPress | handle));

    const bool fine = IsOlderSliderRightButton(buttons);
    float lastX = point.x;
    window->TrackMouse(
        [&](PPoint p) {
            // The right button's press still jumps to the pointer. After that, 100 pixels of
            // movement shift the handle by 2.
            const float x = fine ? point.x + (p.x - point.x) * kOlderSliderRangeFine : p.x;
            // Movement that leaves x unchanged, such as a purely vertical one, neither repaints
            // nor reports.
            if (x == lastX)
                return;
            lastX = x;
            bool crossed = false;
            {
                slider_detail::ViewLockScope lock(window);
                crossed = MoveRangeHandle(second, placeOf(x), true);
                Invalidate(false);
            }
            window->UpdateIfNeeded();
            Report(ui_action(kActionChange | handle));
            // The pushed handle gets a change report of its own. kActionChange is 0, so
            // kActionSecondHandle alone means a change of the second handle.
            if (crossed)
                Report(second ? kActionChange : kActionSecondHandle);
        },
        false);

    bool changed = false;
    {
        slider_detail::ViewLockScope lock(window);
        // Either value counts, since the drag may have pushed the handle that was not held.
        changed = fValue != valueAtPress || fSecondValue != secondAtPress;
    }
    if (changed || (fFlags & kAlwaysReportRelease) != 0) {
        fBusy.store(false);
        Report(ui_action(kActionRelease | handle));
    }
}

// --- typed entry ---------------------------------------------------------------------------

void UISliderControl2::StartTypedEntry(UIWindowBase* window)
{
    PRect grown = fFrame;
    grown.InsetBy(-1, -1);
    Invalidate(grown, false, 0);

    const PString start = UISliderControl::RenderLabel(fFormat, fValue);
    PRect box = fFrame;
    box.InsetBy(2, 2);
    PRect rect = box;
    // Centres the box in whole pixels: a frame 200 wide leaves 196 after the inset, and (196 - 64)
    // / 2 puts the box 66 from the inset edge.
    rect.left = box.left + std::floor((box.Width() - kOlderSliderEditWidth) * 0.5f);
    rect.right = rect.left + kOlderSliderEditWidth;

    // The callback holds its own reference to the link and captures no pointer to the slider,
    // which may be gone when the entry ends.
    const std::shared_ptr<Link> link = fLink;
    link->entry.Start(window, rect, start.String(), kOlderSliderEditOptions,
                      [link, window](const PString& text, bool accepted) {
                          FinishTypedEntry(link, window, text, accepted);
                      });
}

void UISliderControl2::FinishTypedEntry(const std::shared_ptr<Link>& link, UIWindowBase* window,
                                        const PString& text, bool accepted)
{
    slider_detail::ViewLockScope lock(window);
    if (!lock.Held())
        return;
    UISliderControl2* slider = link->slider.load();
    // Two separate tests: the slider may have been destroyed, or may still exist but no longer be
    // in this window.
    if (slider == nullptr || !window->HasElement(slider))
        return;
    if (!accepted || text.IsEmpty()) {
        slider->Invalidate(false);
        return;
    }
    const float typed = ValueForString(text.String(), slider->fFormat.String());
    // A text that reads as no number ("nan") leaves the value alone.
    if (std::isnan(typed)) {
        slider->Invalidate(false);
        return;
    }
    slider->fValue = slider->Clamped(typed);
    slider->fPosition = slider->PositionFor(slider->fValue);
    slider->Invalidate(false);
    // Released before reporting, so that the change function does not run under the lock taken
    // here.
    lock.Release();
    slider->Report(kActionRelease);

    // The change function may have removed or deleted the slider, so the link and the window are
    // asked again before it is touched.
    slider_detail::ViewLockScope after(window);
    if (after.Held() && link->slider.load() == slider && window->HasElement(slider))
        slider->Invalidate(false);
}

// --- wheel ---------------------------------------------------------------------------------

void UISliderControl2::MouseWheel(PPoint /*point*/, float delta, int modifiers)
{
    // Infinite and NaN amounts are dropped before they can reach the handle's place.
    if ((fFlags & kReadOnly) != 0 || !std::isfinite(delta))
        return;
    const bool up = delta >= 0;
    float position = 0;
    // With a step, one event moves one step whatever its amount. Without one the amount counts: 15
    // moves the handle by 0.05 of the track, or by 0.00375 with Shift.
    if (fStep > 0)
        position = PositionFor(Clamped(up ? fValue + fStep : fValue - fStep));
    else
        position = fPosition + ((modifiers & kOlderSliderShift) != 0 ? delta / 4000 : delta / 300);
    // Only the end being moved towards needs a limit.
    position = up ? std::min(position, 1.0f) : std::max(position, 0.0f);
    // A range's first handle stops at the second, so that the range never
    // turns inside out.
    if (IsRangeMode() && up)
        position = std::max(std::min(position, fSecondPosition), fPosition);
    fValue = SnappedValue(ValueAt(position));
    fPosition = fStep > 0 ? PositionFor(fValue) : position;
    Invalidate(false);
    Report(kActionChange);
    Invalidate(false);
}
