// The slider's drawing: the bar in its colour mode, the handle marks, the
// end texts, the value text and the right text.

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PGradientFill.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PColorConversion.h"
#include "ui/widgets/UIRoundedRectangle.h"
#include "ui/widgets/UISliderControl.h"
#include "ui/widgets/UISliderControlPrivate.h"

#include <algorithm>
#include <cmath>

namespace
{

// Colour-table entries of the bar.
constexpr std::uint32_t kSliderTextToken = 0xE60000;
constexpr std::uint32_t kSliderCornerToken = 0x870000; // a size entry
constexpr std::uint32_t kSliderEdgeToken = 0x880000;
// What lies behind a translucent bar: the window's background.
constexpr std::uint32_t kSliderGroundToken = 0xF00000;
// The selected-range entry with its hue turned (modifier 11, amount 0xE6).
constexpr std::uint32_t kSliderOutsideToken = 0xE50BE6;
// Used when the corner entry does not resolve; Render still limits it to half the bar's height.
constexpr int kSliderDefaultCorner = 5;
constexpr std::uint32_t kSliderHandleBlack = 0xFF000000;
constexpr std::uint32_t kSliderHandleGrey = 0xFF666666;
// Both bevel shades are translucent and go over a segment's flat colour, so they darken or lighten
// whatever colour the segment has.
constexpr std::uint32_t kSliderBevelTop = 0x22000000;
constexpr std::uint32_t kSliderBevelBottom = 0x44FFFFFF;
constexpr std::uint32_t kSliderDisabledTextAlpha = 0x60;

// Half the alpha of a colour, its colour bits kept.
std::uint32_t SliderHalfAlpha(std::uint32_t color)
{
    // Shifting down by 25 bits in all and back up by 24 drops the lowest alpha bit: 0xFF123456
    // becomes 0x7F123456.
    return (((color >> 24) >> 1) << 24) | (color & 0x00FFFFFFu);
}

std::uint32_t SliderWithAlpha(std::uint32_t color, std::uint32_t alpha)
{
    return (alpha << 24) | (color & 0x00FFFFFFu);
}

// The pixel offset of a handle: a place outside 0..1 (or NaN, which no
// value should give) is held at the ends so the cast stays defined.
int SliderHandleOffset(float position, float width)
{
    // NaN is tested first because std::clamp would hand it through unchanged.
    const float p = std::isnan(position) ? 0.0f : std::clamp(position, 0.0f, 1.0f);
    // Adding 0.4 rounds up only from a fraction of 0.6: at width 101 a position of 0.5 gives 50.5
    // and lands on column 50, while 50.6 would land on 51.
    return int(std::floor(p * width + 0.4f));
}

using SliderClip = slider_detail::NarrowedClip;

void SliderFilled(PBufferWindow* buffer, PRect rect, int radius, std::uint32_t color)
{
    ui_render_rounded_rectangle(buffer, rect, 0, 0, unsigned(radius), color, kRoundedFillSolid,
                                false, false, kRoundedCornersAll);
}

// The colour goes in as a one-pixel border with a fill of 0, where SliderFilled passes no border
// and a solid fill.
void SliderEdged(PBufferWindow* buffer, PRect rect, int radius, std::uint32_t color)
{
    ui_render_rounded_rectangle(buffer, rect, 1, color, unsigned(radius), 0, kRoundedFillSolid,
                                false, false, kRoundedCornersAll);
}

} // namespace

// Turns positions into pixel offsets and resolves the colours once, then hands the same numbers to
// RenderBar and RenderTexts, so that the texts judge their contrast against the handle places the
// bar was drawn with.
void UISliderControl::Render(PBufferWindow* buffer)
{
    // Written as a negated comparison so that a NaN size is turned away too; the ramps later
    // divide by this width.
    if (buffer == nullptr || !(fFrame.Width() > 0) || !(fBarHeight > 0))
        return;
    const PRect bar(fFrame.left, fFrame.top, fFrame.right, fFrame.top + fBarHeight);
    const float width = fFrame.Width();
    const bool twoHandles = fRangeEditingMode || fThreePartMode;
    const int x1 = SliderHandleOffset(fPosition, width);
    // With one handle x2 equals x1, so code that looks at both offsets sees an empty middle part.
    const int x2 = twoHandles ? SliderHandleOffset(fSecondPosition, width) : x1;

    std::uint32_t selected = p_resolve_color(fSelectedRangeColor);
    std::uint32_t background = p_resolve_color(fBackgroundColor);
    std::uint32_t edge = p_resolve_color(kSliderEdgeToken);
    // A disabled slider dims these three colours here; RenderTexts dims its text colours
    // separately.
    if (!IsEnabled()) {
        selected = SliderHalfAlpha(selected);
        background = SliderHalfAlpha(background);
        edge = SliderHalfAlpha(edge);
    }
    // Unresolved (no colour table), the token itself comes back.
    std::uint32_t corner = p_resolve_color(kSliderCornerToken);
    if (corner == kSliderCornerToken)
        corner = kSliderDefaultCorner;
    // Keeps the rounding within half the bar's height: a corner of 5 stays 5 on a bar 20 high but
    // becomes 4 on one 8 high. The comparison is unsigned, so a huge table entry is cut down
    // before the cast to int.
    const int radius = int(std::min<std::uint32_t>(corner, std::uint32_t(fBarHeight / 2)));

    {
        // The bar stays inside the element, handle marks included.
        SliderClip clip(buffer, bar);
        RenderBar(buffer, bar, x1, x2, selected, background, edge, radius);
    }
    // Runs after the clip's block has ended, since small value text starts one pixel above the
    // bar.
    RenderTexts(buffer, bar, x1, x2, selected, background);
}

// Works out the fill colour at one x from the mode and the handle offsets, without reading the
// buffer. RenderTexts passes it on as fillAt to choose readable text colours. The rim, the bevel
// shades and the handle marks are left out, and a mode added to RenderBar needs a case here as
// well, or its texts are judged against the plain background.
std::uint32_t UISliderControl::BarColorAt(float x, PRect bar, int x1, int x2,
                                          std::uint32_t selected, std::uint32_t background) const
{
    const float column = std::floor(x - bar.left);
    const float width = bar.Width();
    // The share of the way across the area inside the rim: at width 102, column 1 gives 0, column
    // 51 gives 0.5 and column 101 gives 1. The floor of 1 on the divisor keeps a bar of two pixels
    // or less from dividing by zero.
    const float inside = std::clamp((column - 1) / std::max(1.0f, width - 2), 0.0f, 1.0f);
    switch (fColorMode) {
    case kSliderColorSelectedRange:
        // A range whose handles share a column still counts as two columns wide: with both at 40,
        // columns 40 and 41 are selected. RenderBar widens its fill by the same rule.
        if (fRangeEditingMode)
            return column >= float(x1) && column < float(x2 > x1 ? x2 : x1 + 2) ? selected
                                                                                : background;
        return column < float(x1) ? selected : background;
    case kSliderColorHueRamp: {
        unsigned char red = 0, green = 0, blue = 0;
        HSVtoRGB(static_cast<unsigned char>(inside * 255), fColorParameter1 & 0xFF,
                 fColorParameter2 & 0xFF, &red, &green, &blue);
        return 0xFF000000u | (std::uint32_t(red) << 16) | (std::uint32_t(green) << 8) | blue;
    }
    case kSliderColorGreyRamp:
        // The multiplication copies one grey level into red, green and blue: halfway, 127 (0x7F)
        // gives 0xFF7F7F7F.
        return 0xFF000000u | 0x010101u * std::uint32_t(inside * 255);
    case kSliderColorBevel:
        // The offsets are shifted by one because the bevel's segments start inside the one-pixel
        // rim.
        if (fRangeEditingMode && column >= float(1 + x1) && column < float(1 + x2))
            return selected;
        return background;
    case kSliderColorTwoColors:
    case kSliderColorTrafficLight:
        if (column < float(1 + x1))
            return fColorMode == kSliderColorTrafficLight
                       ? slider_detail::TrafficLightColor(fPosition)
                       : fColorParameter1;
        return fColorParameter2;
    case kSliderColorOutsideRange:
        if (column < float(x1))
            return selected;
        return column >= float(x2) ? p_resolve_color(kSliderOutsideToken) : background;
    case kSliderColorHCLRamp: {
        ui_hcl_color hcl;
        hcl.SetHSV(0, 80, 206);
        // The right end would be hue 360, which fmod brings back to 0. The other components keep
        // what SetHSV gave them.
        hcl.h = std::fmod(inside * 360, 360.0f);
        return std::uint32_t(hcl.HCLToRGB().color);
    }
    default:
        return background;
    }
}

// Paints in layers: the background over the whole bar, then the mode's own fill, then an edge
// where the mode has one, and the handle marks last. The order matters, as each layer covers part
// of the one before.
void UISliderControl::RenderBar(PBufferWindow* buffer, PRect bar, int x1, int x2,
                                std::uint32_t selected, std::uint32_t background,
                                std::uint32_t edge, int radius)
{
    const float left = bar.left, top = bar.top, right = bar.right, bottom = bar.bottom;
    const float width = bar.Width();
    const float r = float(radius);
    // Modes that fill only inside the rim leave this background showing around them, rounded
    // corners included.
    SliderFilled(buffer, bar, radius, background);

    auto selectedToFirstHandle = [&]() {
        // The fill runs one radius past the handle and the clip cuts it off there, so the left end
        // is rounded and the handle's side is straight: with x1 = 40 and radius 5 it is drawn to
        // 45 and shown to 40. Near the right end it stops at the bar's edge, so its corners match
        // the bar's.
        SliderClip clip(buffer, PRect(left, top, left + float(x1), bottom));
        SliderFilled(buffer, PRect(left, top, std::min(left + float(x1) + r, right), bottom),
                     radius, selected);
    };
    // The ramps fill the bar inside its one-pixel rim, as the grey ramp
    // does, so that both ends look alike.
    auto columns = [&](float step, auto colorAt) {
        float h = 0;
        for (float x = left + 1; x < right - 1; x += 1, h += step)
            p_bufferfill_rectangle(buffer, PRect(x, top + 1, x + 1, bottom - 1), 0, colorAt(h));
    };

    switch (fColorMode) {
    case kSliderColorSelectedRange: {
        selectedToFirstHandle();
        if (fRangeEditingMode) {
            // At least two columns, so that a range with both handles at one place can still be
            // seen.
            const float xs = float(x2 > x1 ? x2 : x1 + 2);
            SliderClip clip(buffer, PRect(left + float(x1), top, left + xs, bottom));
            // Reaches one radius beyond the clip on both sides, which hides the rounded corners
            // unless the range touches an end of the bar.
            SliderFilled(buffer,
                         PRect(std::max(left + float(x1) - r, left), top,
                               std::min(left + xs + r, right), bottom),
                         radius, selected);
        }
        // Drawn after the fills, which reach the bar's outermost pixels and would cover it.
        SliderEdged(buffer, bar, radius, edge);
        return; // no handle marks
    }
    case kSliderColorHueRamp: {
        const auto saturation = static_cast<unsigned char>(fColorParameter1 & 0xFF);
        const auto value = static_cast<unsigned char>(fColorParameter2 & 0xFF);
        // The step spreads the hue byte over the full width: at width 102 it is 2.5, and the 100
        // columns inside the rim run from 0 to 247.5.
        columns(255 / width, [&](float h) {
            unsigned char red = 0, green = 0, blue = 0;
            // The cap keeps the cast to a byte in range should the summed steps pass 255.
            HSVtoRGB(static_cast<unsigned char>(std::min(h, 255.0f)), saturation, value, &red,
                     &green, &blue);
            return 0xFF000000u | (std::uint32_t(red) << 16) | (std::uint32_t(green) << 8) | blue;
        });
        break;
    }
    case kSliderColorGreyRamp:
        p_fill_gradient_rectangle_all_channels(
            *buffer, PRect(left + 1, top + 1, right - 1, bottom - 1), PPoint(left + 1, top + 1),
            0xFF000000, PPoint(right - 1, top + 1), 0xFFFFFFFF);
        break;
    case kSliderColorBevel: {
        const float y1 = top + 1, y2 = bottom - 1;
        // The flat colour goes down first, then the dark shade over its top two rows and the light
        // one over its last row. On a bar from 0 to 16 those are rows 1, 2 and 14.
        auto segment = [&](float from, float to, std::uint32_t color) {
            p_bufferfill_rectangle(buffer, PRect(from, y1, to, y2), 0, color);
            p_bufferfill_rectangle(buffer, PRect(from, y1, to, top + 3), 1, kSliderBevelTop);
            p_bufferfill_rectangle(buffer, PRect(from, bottom - 2, to, y2), 1, kSliderBevelBottom);
        };
        float from = left + 1;
        segment(from, left + 1 + float(x1), background);
        from = left + 1 + float(x1);
        // Only a range has a middle part in the selected colour. Otherwise both sides are
        // background and the handle marks alone show the value.
        if (fRangeEditingMode) {
            segment(from, left + 1 + float(x2), selected);
            from = left + 1 + float(x2);
        }
        segment(from, right - 1, background);
        break;
    }
    case kSliderColorTwoColors:
    case kSliderColorTrafficLight: {
        // The traffic light's colour follows the handle's position and fills the whole left part;
        // it does not vary from column to column.
        const std::uint32_t leftColor = fColorMode == kSliderColorTrafficLight
                                            ? slider_detail::TrafficLightColor(fPosition)
                                            : fColorParameter1;
        p_bufferfill_rectangle(buffer, PRect(left + 1, top + 1, left + 1 + float(x1), bottom - 1),
                               0, leftColor);
        p_bufferfill_rectangle(buffer, PRect(left + 1 + float(x1), top + 1, right - 1, bottom - 1),
                               0, fColorParameter2);
        break;
    }
    case kSliderColorOutsideRange: {
        selectedToFirstHandle();
        {
            // The mirror image of the first handle's fill: it starts one radius left of x2 and is
            // clipped at x2, giving a straight left side and rounded right corners. Between x1 and
            // x2 the background stays.
            SliderClip clip(buffer, PRect(left + float(x2), top, right, bottom));
            SliderFilled(buffer, PRect(std::max(left + float(x2) - r, left), top, right, bottom),
                         radius, p_resolve_color(kSliderOutsideToken));
        }
        SliderEdged(buffer, bar, radius, edge);
        break;
    }
    case kSliderColorHCLRamp: {
        ui_hcl_color hcl;
        hcl.SetHSV(0, 80, 206);
        columns(360 / width, [&](float h) {
            // The one hcl object is reused for each column, with only its hue replaced.
            hcl.h = std::fmod(h, 360.0f);
            return std::uint32_t(hcl.HCLToRGB().color);
        });
        break;
    }
    default:
        break;
    }

    if ((fSliderFlags & kNoHandleMarks) != 0)
        return;
    // A handle at the right end would fall just past the bar; it is kept
    // on its last columns, so that it stays visible and nothing is drawn
    // outside the element.
    const float lastHandle = right - 2;
    // For a bar 100 wide with the handle at its end, left + 101 becomes left + 98. That leaves
    // column 98 for the black line and 99 for the grey line to its right.
    const float hx = std::min(left + 1 + float(x1), lastHandle);
    p_bufferfill_rectangle(buffer, PRect(hx, top + 1, hx + 1, bottom - 1), 0, kSliderHandleBlack);
    p_bufferfill_rectangle(buffer, PRect(hx - 1, top + 2, hx, bottom - 2), 0, kSliderHandleGrey);
    if (fRangeEditingMode || fThreePartMode) {
        // Both handles of a range or of three parts can be taken, so both
        // are marked, their grey lines on their outer sides.
        const float hx2 = std::min(left + 1 + float(x2), lastHandle);
        p_bufferfill_rectangle(buffer, PRect(hx2, top + 1, hx2 + 1, bottom - 1), 0,
                               kSliderHandleBlack);
        p_bufferfill_rectangle(buffer, PRect(hx2 + 1, top + 2, hx2 + 2, bottom - 2), 0,
                               kSliderHandleGrey);
    } else {
        // A single handle gets a grey line on this side too, so its mark is symmetrical.
        p_bufferfill_rectangle(buffer, PRect(hx + 1, top + 2, hx + 2, bottom - 2), 0,
                               kSliderHandleGrey);
    }
}

// Draws the end texts first, because their widths give the margins that the value text and the
// right text must keep clear of. The text objects are members reused on each drawing, so colour
// and text are set before each use.
void UISliderControl::RenderTexts(PBufferWindow* buffer, PRect bar, int x1, int x2,
                                  std::uint32_t selected, std::uint32_t background)
{
    const float left = bar.left, top = bar.top, right = bar.right;
    // Every text is drawn in a colour that reads over the fill under it.
    const std::uint32_t ground = p_resolve_color(kSliderGroundToken);
    auto fillAt = [&](float x) { return BarColorAt(x, bar, x1, x2, selected, background); };
    auto draw = [&](PText2* text, PPoint at) {
        // The colour is read from the text object at the moment of drawing, so a SetColor must
        // come before the call it is meant for.
        slider_detail::RenderOverFill(buffer, text, at, 1, text->Color(), ground, fillAt);
    };
    const bool onRamp = fColorMode == kSliderColorHueRamp || fColorMode == kSliderColorHCLRamp;
    const bool enabled = IsEnabled();
    // On the two colour ramps the texts start from fixed black instead of the table's text colour.
    const std::uint32_t textColor = onRamp ? kSliderHandleBlack : p_resolve_color(kSliderTextToken);
    std::uint32_t endColor = onRamp ? kSliderHandleBlack : p_resolve_color(fEndTextColor);
    if (!enabled)
        endColor = SliderWithAlpha(endColor, kSliderDisabledTextAlpha);
    fValueText->SetColor(textColor);
    fRightText->SetColor(textColor);
    fEndText->SetColor(endColor);

    float leftMargin = 0, rightMargin = 0;
    if (!fLeftEndText.IsEmpty()) {
        // One text object serves both ends, so the left text must be drawn and measured before the
        // right one replaces it.
        fEndText->SetText(fLeftEndText);
        draw(fEndText.get(), PPoint(left + 4, top + fEndTextOffset));
        // At least 24 pixels are kept free: a text 10 wide still reserves 24, one 30 wide reserves
        // 38.
        leftMargin = std::max(24.0f, float(fEndText->Width()) + 8);
    }
    if (!fRightEndText.IsEmpty()) {
        fEndText->SetText(fRightEndText);
        const float w = float(fEndText->Width());
        draw(fEndText.get(), PPoint(right - 4 - w, top + fEndTextOffset));
        rightMargin = std::max(24.0f, w + 8);
    }

    // A range whose two values are equal is labelled like a single value.
    const bool range = fRangeEditingMode && fSecondValue != fSliderValue;
    if (!enabled) {
        // A disabled slider shows just the part of its label before the first colon, so a format
        // starting "Gain:" is drawn as "Gain". Without a colon the whole label is drawn, value
        // included.
        const int colon = [&] {
            const char* text = fLabelFormat.String();
            for (int i = 0; text[i] != '\0'; ++i)
                if (text[i] == ':')
                    return i;
            return -1;
        }();
        if (colon >= 0) {
            PString name;
            name.SetText(fLabelFormat.String(), colon);
            fValueText->SetText(name);
        } else {
            fValueText->SetText(RenderLabel(fLabelFormat, fSliderValue));
        }
        fValueText->SetColor(SliderWithAlpha(textColor, kSliderDisabledTextAlpha));
        draw(fValueText.get(), PPoint(left + 4 + leftMargin, top + fValueTextOffset));
        // Puts the full text colour back after the dimmed drawing. The return that follows means a
        // disabled slider has no right text.
        fValueText->SetColor(textColor);
        return;
    }

    // Set even when kNoValueText suppresses the drawing, so the text object holds the current
    // label either way.
    fValueText->SetText(range ? RenderRangeLabel(fLabelFormat, fSliderValue, fSecondValue)
                              : RenderLabel(fLabelFormat, fSliderValue));
    if ((fSliderFlags & kNoValueText) == 0) {
        const float y = (fSliderFlags & kSmallValueText) != 0 ? top - 1 : top + fValueTextOffset;
        draw(fValueText.get(), PPoint(left + 4 + leftMargin, y));
    }
    if (fRightLabelFormat.IsEmpty())
        return;
    if (range) {
        // Counted back from the maximum, with the two values swapped so that the smaller number
        // comes first: for 20 to 70 with a maximum of 100 it passes 30 and 80.
        fRightText->SetText(
            RenderRangeLabel(fRightLabelFormat, fMaximum - fSecondValue, fMaximum - fSliderValue));
    } else {
        // Three parts show their own second value here. A single handle shows its mirror image:
        // with a minimum of 10, a Span() of 40 and position 0.25 the right text reads 40.
        const float shown = fThreePartMode ? fSecondValue : fMinimum + (1 - fPosition) * Span();
        fRightText->SetText(RenderLabel(fRightLabelFormat, shown));
    }
    const float w = float(fRightText->Width());
    // Right-aligned against the right end text's margin: a text 30 wide beside a margin of 24
    // starts 58 pixels left of the bar's end.
    draw(fRightText.get(), PPoint(right - 4 - w - rightMargin, top + fValueTextOffset));
}
