/*
 * Places a value on a linear or decibel scale, draws it as a bar with text, and turns presses,
 * drags and wheel turns back into values. Both directions go through the same pair of conversions,
 * so the drawn bar end and the pointer agree up to pixel rounding and snapping. Input ends in
 * Store and then Report, so the change function finds the new value already in place. With a bound
 * variable, that variable leads: drawing reloads fValue from it, and Store writes to both.
 */
#include "ui/widgets/UILightWeightSlider.h"

#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/widgets/UIRoundedRectangle.h"
#include "ui/widgets/UISliderControlPrivate.h"
#include "ui/widgets/UIValueText.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

constexpr std::uint32_t kLightCornerToken = 0x870000; // a size entry
constexpr std::uint32_t kLightEdgeToken = 0x880000;
constexpr std::uint32_t kLightDefaultCorner = 5;
constexpr std::uint32_t kLightEmptyAlpha = 0x80;
// A drag with Shift moves the value by this share of the pointer's way.
constexpr float kLightFineFactor = 0.02f;
constexpr int kLightShift = 0x1;
constexpr int kLightControl = 0x2;

std::uint32_t LightWithAlpha(std::uint32_t color, std::uint32_t alpha)
{
    return (alpha << 24) | (color & 0x00FFFFFFu);
}

// Tests one bit, so a press of the left button together with others still counts as left.
bool IsLightLeftButton(int buttons)
{
    return (buttons & 1) != 0;
}

// A place, for the pixel arithmetic: NaN (an empty scale) counts as 0.
float LightPlace(float position)
{
    return std::isnan(position) ? 0.0f : position;
}

} // namespace

// Constructor and destructor are defined here because the header only declares PText2, and
// destroying the unique_ptr needs the complete type.
UILightWeightSlider::UILightWeightSlider() = default;
UILightWeightSlider::~UILightWeightSlider() = default;

// --- scale ---------------------------------------------------------------------------------

float UILightWeightSlider::LevelOf(float gain) const
{
    return UIGainTodB(gain, fFloorLevel);
}

// In level mode fMinimum plays no part: the scale runs from fFloorLevel. With a floor of -60 and a
// maximum gain of 1 (0 dB), a gain of 0.1 (-20 dB) lies at 40 / 60, about 0.67.
float UILightWeightSlider::ConvertValueToNormalizedValue(float value) const
{
    if (fLevelMode)
        return (LevelOf(value) - fFloorLevel) / (LevelOf(fMaximum) - fFloorLevel);
    return (value - fMinimum) / (fMaximum - fMinimum);
}

float UILightWeightSlider::ConvertNormalizedValueToValue(float position) const
{
    if (fLevelMode) {
        // The same scale backwards: with a floor of -60 and a maximum of 0 dB, position 0.5 gives
        // -30 dB, a gain of about 0.032.
        const float level = position * (LevelOf(fMaximum) - fFloorLevel) + fFloorLevel;
        return UIdBToGain(level, fFloorLevel);
    }
    return position * (fMaximum - fMinimum) + fMinimum;
}

bool UILightWeightSlider::IsEmpty() const
{
    return fEmptyOutsideRange && (fValue < fMinimum || fValue > fMaximum);
}

// Rounds down, not to the nearest: 3.9 becomes 3 and -3.2 becomes -4. On -4..4 a drag therefore
// reaches 4 only at the far right end.
float UILightWeightSlider::Snapped(float value, bool wheel) const
{
    if (fMaximum - fMinimum > 20)
        return std::floor(value);
    // The wheel moves by whole steps on this range and keeps the fraction: 0.5 goes to 1.5.
    if (!wheel && fMinimum == -4 && fMaximum == 4)
        return std::floor(value);
    return value;
}

// --- drawing -------------------------------------------------------------------------------

bool UILightWeightSlider::Render(PRect rect, PBufferWindow* target)
{
    // Written as negated comparisons so that a NaN size is turned away too.
    if (target == nullptr || !(rect.Width() > 0) || !(rect.Height() > 0))
        return true;
    std::uint32_t fill = p_resolve_color(fFillColor);
    std::uint32_t bar = p_resolve_color(fBarColor);
    std::uint32_t text = p_resolve_color(fTextColor);
    // Must come before IsEmpty and the bar's place are worked out, or the drawing would show the
    // previous value.
    if (fBoundVariable != nullptr)
        fValue = *fBoundVariable;
    // Unresolved (no colour table), the token itself comes back.
    std::uint32_t corner = p_resolve_color(kLightCornerToken);
    if (corner == kLightCornerToken)
        corner = kLightDefaultCorner;
    // Limited to half the height: a slider 8 high gets a radius of 4 instead of the default 5.
    const auto radius = unsigned(std::min<std::uint32_t>(corner, std::uint32_t(rect.Height() / 2)));
    const std::uint32_t edge = p_resolve_color(kLightEdgeToken);

    const bool empty = IsEmpty();
    if (empty) {
        fill = LightWithAlpha(fill, kLightEmptyAlpha);
        bar = LightWithAlpha(bar, kLightEmptyAlpha);
        text = LightWithAlpha(text, kLightEmptyAlpha);
    }
    ui_render_rounded_rectangle(target, rect, 0, 0, radius, fill, kRoundedFillSolid, false, false,
                                kRoundedCornersAll);

    // The bar ends in a straight cut at its place: the rounded end lies
    // beyond the clip.
    const float position = LightPlace(ConvertValueToNormalizedValue(empty ? fMinimum : fValue));
    // Rounded to a whole pixel: position 0.5 in a rectangle 100 wide starting at 10 gives 60. With
    // a radius of 5 the bar is drawn to 65 and clipped at 60.
    const float x = std::floor(position * rect.Width() + 0.5f) + rect.left;
    {
        PRect clip = target->clip;
        clip.right = std::min(clip.right, x);
        slider_detail::NarrowedClip narrowed(target, clip);
        ui_render_rounded_rectangle(
            target,
            PRect(rect.left, rect.top, std::min(x + float(radius), rect.right), rect.bottom), 0, 0,
            radius, bar, kRoundedFillSolid, false, false, kRoundedCornersAll);
    }
    // Drawn after the bar and outside its narrowed clip, so the outline runs round the whole
    // slider.
    ui_render_rounded_rectangle(target, rect, 1, edge, radius, 0, kRoundedFillSolid, false, false,
                                kRoundedCornersAll);

    // The font size comes from the height at the first drawing; later drawings reuse the text
    // object and change only its colour and text.
    if (fText == nullptr) {
        PFontEngine* engine = PFontEngine::Default();
        const float pixels = std::max(1.0f, rect.Height() - 2);
        PFont* font = engine->GetFont("system", kFontMedium, -pixels, 0);
        fText = std::make_unique<PText2>("slider", font, 0xFF000000);
        if (font != nullptr)
            font->Release();
    }
    fText->SetColor(text);

    fText->SetText(ValueText());
    if (fFormat.IsEmpty()) {
        fText->Render(target, PPoint(rect.left + 3, rect.top), 1);
        return true;
    }
    // One text object serves both texts, so the value's width must be taken before the label
    // replaces it.
    const float width = float(fText->Width());
    fText->Render(target, PPoint(rect.right - width - 3, rect.top), 1);

    PRect clip = target->clip;
    // Keeps a long label off the value: with the right edge at 200 and a value 40 wide, the value
    // starts at 157 and the label is cut at 154.
    clip.right = std::min(clip.right, rect.right - width - 6);
    slider_detail::NarrowedClip narrowed(target, clip);
    fText->SetText(fLabel);
    fText->Render(target, PPoint(rect.left + 3, rect.top), 1);
    return true;
}

PString UILightWeightSlider::ValueText() const
{
    // Tested first, so an empty format wins even in level mode, and the label then formats the raw
    // gain, not decibels.
    if (fFormat.IsEmpty())
        return UISliderControl::RenderLabel(fLabel, fValue);
    if (fLevelMode) {
        // Zero and negative gains have no logarithm; the negated test also catches NaN.
        if (!(fValue > 0))
            return PString("-\xE2\x88\x9E dB");
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%+.1f dB", double(LevelOf(fValue)));
        return PString(buffer);
    }
    if (IsEmpty())
        return PString("(empty)");
    return UISliderControl::RenderLabel(fFormat, fValue);
}

// --- input ---------------------------------------------------------------------------------

void UILightWeightSlider::Store(UIWindowBase* window, PRect rect, float value)
{
    slider_detail::ViewLockScope lock(window);
    fValue = value;
    // Without this write the next Render would load the old value back and undo the change.
    if (fBoundVariable != nullptr)
        *fBoundVariable = value;
    if (window != nullptr)
        window->Invalidate(rect, 0, nullptr);
}

void UILightWeightSlider::Report(ui_action action, float value)
{
    if (!fChangeFunction)
        return;
    // A copy: the call may replace the function.
    const ChangeFunction function = fChangeFunction;
    function(this, action, value);
}

bool UILightWeightSlider::MouseDown(PRect rect, UIWindowBase* window, PPoint point, int buttons,
                                    int clicks)
{
    if (IsEmpty())
        return true;
    // A gain of 1 is 0 dB. This is tested before the buttons and modifiers, so any double click in
    // level mode resets.
    if (clicks >= 2 && fLevelMode) {
        Store(window, rect, 1.0f);
        Report(kActionChange, 1.0f);
        return true;
    }
    const bool left = IsLightLeftButton(buttons);
    // Takes every press without the left button once the function is set; the jumps below then
    // remain for Control with the left button.
    if (!left && fOtherButtonFunction) {
        const OtherButtonFunction function = fOtherButtonFunction;
        function(this, 1, 0);
        return true;
    }
    const int modifiers = window != nullptr ? window->CurrentModifiers() : 0;
    const bool control = (modifiers & kLightControl) != 0;
    if (control || !left) {
        // Control with the left button goes to the start, the other button to the middle, and both
        // together to the end: 0, 5 and 10 on a range of 0..10. These values are not snapped.
        const float position = left ? 0.0f : control ? 1.0f : 0.5f;
        const float value = ConvertNormalizedValueToValue(position);
        Store(window, rect, value);
        Report(kActionChange, value);
        return true;
    }

    const float width = rect.Width();
    float start = fValue;
    PPoint anchor = point;
    const bool fine = (modifiers & kLightShift) != 0;
    if (!fine) {
        const float position =
            width > 0 ? std::clamp((point.x - rect.left) / width, 0.0f, 1.0f) : 0.0f;
        // On 0..100 and 200 pixels, a press 51 pixels in gives 0.255, then 25.5, snapped to 25.
        start = Snapped(ConvertNormalizedValueToValue(position), false);
        Store(window, rect, start);
        Report(kActionPress, start);
    } else {
        // The drag starts from the bar's end, wherever the press was.
        anchor.x = std::floor(LightPlace(ConvertValueToNormalizedValue(fValue)) * width + 0.5f) +
                   rect.left;
    }
    if (window == nullptr)
        return true;
    Track(window, rect, anchor, fine);
    // Compared with the value at the start of the drag, so a press that ends on that same value
    // reports no release.
    if (fValue != start)
        Report(kActionRelease, fValue);
    return true;
}

void UILightWeightSlider::Track(UIWindowBase* window, PRect rect, PPoint anchor, bool fine)
{
    const float width = rect.Width();
    const float offset = 0;
    // The function works on references to this call's locals; anchor and fine carry the drag's
    // state from one move to the next.
    window->TrackMouse(
        [&](PPoint p) {
            PPoint effective = p;
            if ((window->CurrentModifiers() & kLightShift) != 0) {
                if (!fine) {
                    // Shift went down during the drag: slow movement starts from the pointer's
                    // present place, so the bar does not jump. From there 100 pixels of pointer
                    // travel move it by 2.
                    anchor.x = p.x;
                    fine = true;
                }
                effective = anchor + (p - anchor) * kLightFineFactor;
            } else {
                // Forgets the slow drag, so pressing Shift again takes a new anchor.
                fine = false;
            }
            const float position =
                width > 0 ? std::clamp((effective.x - rect.left - offset) / width, 0.0f, 1.0f)
                          : 0.0f;
            const float value = Snapped(ConvertNormalizedValueToValue(position), false);
            Store(window, rect, value);
            Report(kActionChange, value);
        },
        true);
}

bool UILightWeightSlider::MouseWheel(PRect rect, UIWindowBase* window, PPoint /*point*/,
                                     float delta)
{
    if (IsEmpty() || std::isnan(delta))
        return true;
    const float span = fMaximum - fMinimum;
    // The wheel changes the gain itself in level mode, not the decibels. Only the sign of delta
    // counts, and 0 goes up.
    const float step = fLevelMode ? 0.05f : span >= 2 ? 1.0f : 0.01f;
    float value = Snapped(delta >= 0 ? fValue + step : fValue - step, true);
    // std::clamp requires its lower bound first, while the range's ends may be set in either
    // order.
    const float low = std::min(fMinimum, fMaximum), high = std::max(fMinimum, fMaximum);
    value = std::clamp(value, low, high);
    Store(window, rect, value);
    Report(kActionRelease, value);
    return true;
}
