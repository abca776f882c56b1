/*
 * Keeps a number on its step and inside its range, copies it to a bound variable and data item,
 * and shows it as the label of a button or as bare text. Construction over a variable or data
 * fills in range, steps, format and unit first, because sizing, snapping, clamping and labelling
 * read them. Each accepted value is then snapped, clamped, written to the bindings and turned into
 * the label, in that order. Drawing and measuring follow the bare-text path only if the
 * constructor prepared that text. A shared link tells deferred work whether the selector still
 * exists.
 */
#include "ui/widgets/UIValueSelector.h"

#include "framework/ApplicationKit/DataItem.h"
#include "framework/ApplicationKit/TData.h"
#include "framework/KernelKit/PTime.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "ui/colour/UIColorManager.h"
#include "ui/sdl/UICursor.h"
#include "ui/widgets/UIValueSelectorPrivate.h"
#include "ui/window/UIWindowBase.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{

// Atomic because the clock may be replaced on one thread while another reads it; null selects
// p_system_time.
std::atomic<std::int64_t (*)()> sClock{nullptr};

// Both ends of a range in order, whichever way the creator gave them.
template <typename T> T ClampToRange(T value, T minimum, T maximum)
{
    // With minimum 0 and maximum 10, 12 gives 10. With the ends swapped the tests below trade
    // their roles, so 12 still gives 10 and -3 gives 0. A NaN fails every comparison and would
    // come back unchanged, which is why SetValue stops it earlier.
    if (minimum < maximum) {
        if (value < minimum)
            return minimum;
        if (value > maximum)
            return maximum;
        return value;
    }
    // Equal ends, or a reversed range.
    if (value < maximum)
        return maximum;
    if (value > minimum)
        return minimum;
    return value;
}

} // namespace

void UIValueSelectorSetClock(std::int64_t (*nowMicroseconds)())
{
    sClock.store(nowMicroseconds);
}

std::int64_t value_selector_detail::Now()
{
    // Loaded once, so that the null test and the call use the same pointer even if the clock is
    // replaced in between.
    std::int64_t (*now)() = sClock.load();
    return now != nullptr ? now() : p_system_time();
}

// One timestamp for each value type: float selectors do not hold back int selectors. It starts at
// 0, so the first event passes once the clock reads 30 ms or more.
template <typename T> std::atomic<std::int64_t> UIValueSelector<T>::last_wheel_timestamp{0};

// --- snapping ----------------------------------------------------------------------

template <> float UIValueSelector<float>::Snap(float x, float quantum)
{
    // A NaN or infinite value has no remainder; the range clamps the
    // infinities and SetValue refuses a NaN.
    if (!std::isfinite(x))
        return x;
    // The sign of the quantum is dropped, and zero, NaN or an infinity counts as 1, so fmod has a
    // usable divisor.
    const float s = std::isfinite(quantum) && quantum != 0 ? std::fabs(quantum) : 1.0f;
    const float magnitude = std::fabs(x);
    const float r = std::fmod(magnitude, s);
    // An exact multiple stays, whatever half a quantum is.
    if (r == 0)
        return x == 0 ? 0.0f : x;
    // Works on the magnitude, so both signs round alike: with a quantum of 5, 7 has remainder 2
    // and becomes 5, while 7.5 has remainder 2.5 and becomes 10, and -7.5 becomes -10.
    const float snapped = r < s * 0.5f ? magnitude - r : magnitude + (s - r);
    const float result = x >= 0 ? snapped : -snapped;
    return result == 0 ? 0.0f : result; // never -0
}

template <> int UIValueSelector<int>::Snap(int x, int quantum)
{
    // In 64 bits: the magnitude of INT_MIN and a step away from zero near
    // the ends of int would overflow.
    const std::int64_t s = quantum == 0 ? 1 : std::llabs(std::int64_t(quantum));
    const std::int64_t magnitude = std::llabs(std::int64_t(x));
    const std::int64_t r = magnitude % s;
    // An exact multiple stays: with a step of 1 half a step is 0, and the
    // remainder test alone would move every value one away from zero.
    if (r == 0)
        return x;
    // With a quantum of 10, 14 becomes 10, 15 becomes 20 and -15 becomes -20. Rounding away from
    // zero can pass the end of int: 2147483647 has remainder 7 and gives 2147483650, so the result
    // is saturated on its way back.
    const std::int64_t snapped = r < s / 2 ? magnitude - r : magnitude + (s - r);
    return value_selector_detail::Saturate<int>(double(x >= 0 ? snapped : -snapped));
}

// --- construction ----------------------------------------------------------------------

template <typename T> void UIValueSelector<T>::ConstructCommon(UIVSFlags options)
{
    // The link is made before anything can be deferred. Its holders keep it alive by shared
    // ownership, so they can still ask it for the selector after the selector has been destroyed.
    fLink = std::make_shared<Link>();
    fLink->selector.store(this);
    SetBehaviour(kBoxSpansFrame);
    SetLayout(kValueLook);
    // The minimum height follows the content but the minimum width does not;
    // CalculatePreferredSize reads these flags for the bare text.
    SetFlags((Flags() & ~UI_ADJUST_MINIMUM_WIDTH) | UI_ADJUST_MINIMUM_HEIGHT);
    fOptions = options;
}

template <typename T>
UIValueSelector<T>::UIValueSelector(UIVSFlags options) : UIButton("100000", 0u)
{
    ConstructCommon(options);
    // Only this constructor prepares the bare text. IsPlain asks for both the option and the text,
    // so setting the option later leaves the button look in place.
    if ((options & kVSPlainText) != 0) {
        PFontEngine* engine = PFontEngine::Default();
        PFont* font = (options & kVSRegularFont) != 0 ? engine->GetSystemFont()
                                                      : engine->GetSystemHeaderFont();
        fPlainText = std::make_unique<PText2>("0", font, 0xFF000000u);
        // The engine's font reference is given back here once the text has been built with it; the
        // medium font below is handled the same way.
        if (font != nullptr)
            font->Release();
        // The bare text changes colour under the pointer, so it needs move events even while no
        // button is held.
        SetFlags(Flags() | UI_REQUIRES_MOUSE_MOVED_EVENTS);
    }
    PFont* medium = PFontEngine::Default()->GetSystemMediumFont();
    SetFont(medium, nullptr);
    if (medium != nullptr)
        medium->Release();
}

template <typename T>
UIValueSelector<T>::UIValueSelector(TData<T>& data, UIVSFlags options) : UIButton("100000", 0u)
{
    ConstructCommon(options);
    // Set before StartValue is called below, which then reads the item and not the default fValue.
    fDataItem = &data;
    PFont* medium = PFontEngine::Default()->GetSystemMediumFont();
    SetFont(medium, nullptr);
    if (medium != nullptr)
        medium->Release();
    fMinimum = data.Minimum();
    fMaximum = data.Maximum();
    fStep = data.Step();
    fIncrement = data.LargeStep();
    fFormat = data.Format();
    fUnit = data.Unit();
    fMinWidth = 1;
    fMaxWidth = kNoLimit;
    // Needs the range, format and unit set above. SetValue then replaces this widest label with
    // the one for the real value, and writes the snapped and clamped value back to the item.
    SetLabel(GetLabelForMaximumWidthValue(), true);
    SetValue(StartValue());
    SetHelpText(data.Help());
}

template <typename T> UIValueSelector<T>::~UIValueSelector()
{
    // Deferred work finds the link empty from here on.
    fLink->selector.store(nullptr);
    DropOwnEdit();
}

template <typename T>
UIValueSelector<T>* CreateValueSelector(T* variable, T minimum, T maximum, T step, T increment,
                                        const char* format, const char* unit, const char* helpText)
{
    auto* selector = new UIValueSelector<T>(0);
    selector->AddLayoutRule_NoResizeVertically();
    // The members are filled in directly, with no relabelling between them; the label is made
    // once, after the last one it depends on.
    selector->fMinimum = minimum;
    selector->fMaximum = maximum;
    selector->fStep = step;
    selector->fIncrement = increment;
    selector->fFormat = format != nullptr ? format : "";
    selector->fUnit = unit != nullptr ? unit : "";
    float weight = 0;
    float ortho = 0;
    // The weights are read first because SetSizeLimits takes them together with the widths;
    // passing them back leaves them as they were.
    selector->GetSizeLimits(nullptr, nullptr, nullptr, nullptr, &weight, &ortho);
    selector->SetSizeLimits(1, UIElement::kNoLimit, -1, -1, weight, ortho);
    selector->SetLabel(selector->GetLabelForMaximumWidthValue(), true);
    selector->SetHelpText(helpText != nullptr ? helpText : "");
    // Bound only after sizing, and then read through SetValue, which also writes back: with a
    // range of 0 to 10 and a step of 5, a variable holding 12 is changed to 10. A null variable
    // leaves the widest label showing until the first SetValue.
    selector->fVariable = variable;
    if (variable != nullptr)
        selector->SetValue(*variable);
    return selector;
}

// --- value and label ----------------------------------------------------------------------

template <typename T> void UIValueSelector<T>::SetValue(T v)
{
    if constexpr (std::is_floating_point_v<T>) {
        // A NaN (typed "nan", a broken preset) would reach the bound
        // variable and every later computation: it changes nothing.
        if (std::isnan(v))
            return;
    }
    // Clamping comes last because snapping can leave the range: with 0 to 8 and a step of 5, 8
    // snaps to 10 and is brought back to 8. The ends therefore stay reachable even when they are
    // no multiples of the step.
    fValue = ClampToRange(Snap(v, fStep), fMinimum, fMaximum);
    // The item is written as the type it is read back with: a negative int travels as its unsigned
    // bit pattern, -1 as 4294967295, and StartValue turns it back into -1.
    if (fDataItem != nullptr) {
        if constexpr (std::is_floating_point_v<T>)
            fDataItem->SetFloat(fValue);
        else
            fDataItem->SetUInt32(std::uint32_t(fValue));
    }
    if (fVariable != nullptr)
        *fVariable = fValue;
    // Made from the stored value and not from the argument, so the label shows what snapping and
    // clamping left.
    SetLabel(LabelFor(fValue), true);
}

template <typename T> void UIValueSelector<T>::UpdateValueFromData()
{
    if constexpr (std::is_floating_point_v<T>) {
        if (fDataItem != nullptr)
            SetValue(fDataItem->GetFloat());
    }
}

template <typename T> T UIValueSelector<T>::StartValue() const
{
    // A bound item may have been changed elsewhere since the last SetValue, so its value goes
    // before the selector's own.
    if (fDataItem == nullptr)
        return fValue;
    if constexpr (std::is_floating_point_v<T>)
        return fDataItem->GetFloat();
    else
        return T(std::int32_t(fDataItem->GetUInt32()));
}

template <typename T> PString UIValueSelector<T>::LabelFor(T x) const
{
    PString label;
    // The pieces are joined in a fixed order: value text, number, space, unit, plural s. With the
    // plural option and the unit "beat", 2 ends in "beats", and 1 and -1 end in "beat".
    if ((fOptions & kVSTextFunctions) != 0 && fValueTextFunction)
        label = fValueTextFunction(x);
    label += fFormat.FormatData(float(x), 0);
    if (!fUnit.IsEmpty()) {
        label += " ";
        label += fUnit;
        // A NaN counts as plural.
        if ((fOptions & kVSPluralUnit) != 0 && x != T(1) && x != T(-1))
            label += "s";
    }
    return label;
}

template <typename T> PString UIValueSelector<T>::GetLabelForMaximumWidthValue()
{
    // A side effect of sizing: fValue is snapped here, but neither the bindings nor the label are
    // updated.
    fValue = Snap(fValue, fStep);
    // Without value texts the two ends stand for the whole range. For -100 to 50 the minimum has
    // the longer label; at equal length the maximum's is taken.
    if ((fOptions & kVSTextFunctions) == 0) {
        PString atMaximum = LabelFor(fMaximum);
        PString atMinimum = LabelFor(fMinimum);
        return atMinimum.Length() > atMaximum.Length() ? atMinimum : atMaximum;
    }
    PString widest;
    if (!(fMinimum < fMaximum) || !fValueTextFunction)
        return widest;
    // The values from the minimum upward by the increment while below the
    // maximum. Counted from the minimum, not summed: a sum can stop growing
    // (a float increment below the value's precision) and never end; a
    // non-positive increment measures the minimum only; a huge range is
    // sampled so that sizing stays cheap.
    const double minimum = double(fMinimum);
    const double increment = double(fIncrement);
    double stride = 1;
    if (increment > 0) {
        // A range of 5000 increments gives 5000 / 1024, rounded up to a stride of 5, so every
        // fifth value is probed.
        const double count = (double(fMaximum) - minimum) / increment;
        if (count > kMaxWidestLabelProbes)
            stride = std::ceil(count / kMaxWidestLabelProbes);
    }
    for (int k = 0; k <= kMaxWidestLabelProbes; k++) {
        const double x = minimum + double(k) * stride * increment;
        // The minimum (k = 0) is measured in any case; the increment is tested only afterwards, so
        // a non-positive one stops at the second pass.
        if (k > 0 && (increment <= 0 || !(x < double(fMaximum))))
            break;
        PString text = fValueTextFunction(value_selector_detail::Saturate<T>(x));
        if (text.Length() > widest.Length())
            widest = text;
    }
    return widest;
}

// --- plain-text presentation -------------------------------------------------------------

template <typename T> void UIValueSelector<T>::Render(PBufferWindow* buffer)
{
    if (!IsPlain()) {
        UIButton::Render(buffer);
        return;
    }
    // The manager maps the stored colour first; the disabled look then replaces whatever top byte
    // came back.
    std::uint32_t color = fTextColors[fHovered != 0 ? 1 : 0];
    if (ui_color_manager != nullptr)
        color = ui_color_manager->GetRGBColor(color);
    if (!IsEnabled())
        color = (color & 0x00FFFFFFu) | 0x80000000u;
    // Taken from the label at each drawing, so SetValue does not have to know about the bare text.
    fPlainText->SetText(Label());
    fPlainText->SetColor(color);
    PPoint position(fFrame.left, fFrame.top);
    if ((fOptions & kVSRegularFont) != 0 && (fOptions & kVSButtonBaseline) != 0) {
        float offset = 0;
        (void)PFontEngine::Default()->GetStandardButtonHeight(&offset, LabelText()->Font());
        position.y += offset;
    }
    fPlainText->Render(buffer, position, 1);
}

template <typename T> void UIValueSelector<T>::CalculatePreferredSize()
{
    if (!IsPlain()) {
        UIButton::CalculatePreferredSize();
        return;
    }
    PFontEngine* engine = PFontEngine::Default();
    PFont* font =
        (fOptions & kVSRegularFont) != 0 ? engine->GetSystemFont() : engine->GetSystemHeaderFont();
    // Measures the widest label and not the current one, so the preferred width does not jump as
    // the value changes.
    PText2 widest(GetLabelForMaximumWidthValue(), font, 0xFF000000u);
    if (font != nullptr)
        font->Release();
    int w = 0;
    int h = 0;
    widest.GetTransformedExtents(&w, &h);
    float height = float(h);
    if ((fOptions & kVSRegularFont) == 0 || (fOptions & kVSButtonBaseline) != 0) {
        float offset = 0;
        const float standard = engine->GetStandardButtonHeight(&offset, LabelText()->Font());
        // With a standard height of 20, text 14 high gets 20, while text 24 high with an offset of
        // 3 gets 27, leaving room for the shift that Render adds for the button baseline.
        height = float(h) < standard ? standard : float(h) + offset;
    }
    fPreferredWidth = float(w);
    fPreferredHeight = height;
    if ((fFlags & UI_ADJUST_MINIMUM_WIDTH) != 0)
        fMinWidth = float(w);
    if ((fFlags & UI_ADJUST_MINIMUM_HEIGHT) != 0)
        fMinHeight = height;
    if ((fFlags & UI_ADJUST_MAXIMUM_WIDTH) != 0)
        fMaxWidth = float(w);
    if ((fFlags & UI_ADJUST_MAXIMUM_HEIGHT) != 0)
        fMaxHeight = height;
    ApplyLayoutPostProcessing();
}

template <typename T>
void UIValueSelector<T>::MouseMoved(PPoint point, UITransitMode transit, PMessage* drag)
{
    if (!IsPlain()) {
        UIButton::MouseMoved(point, transit, drag);
        return;
    }
    if (transit == 0)
        return;
    // Leaving always ends the hover look, but while something is dragged the cursor is left alone.
    if (transit == UI_TRANSIT_EXITED) {
        fHovered = 0;
        if (drag == nullptr)
            UICursor::SetTo(kCursorArrow, Window());
        Invalidate(false);
        return;
    }
    const std::uint8_t hovered = fFrame.Contains(point) ? 1 : 0;
    // Redraws only when the hover state flips, not at every move inside the frame.
    if (hovered != fHovered) {
        fHovered = hovered;
        Invalidate(false);
    }
}

// Instantiates the members defined in this file; those in UIValueSelectorInput.cpp have their own
// instances there, since their bodies are not visible here.
template class UIValueSelector<float>;
template class UIValueSelector<int>;

template UIValueSelector<float>* CreateValueSelector<float>(float*, float, float, float, float,
                                                            const char*, const char*, const char*);
template UIValueSelector<int>* CreateValueSelector<int>(int*, int, int, int, int, const char*,
                                                        const char*, const char*);
