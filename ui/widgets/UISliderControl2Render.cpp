// The older slider's drawing: the track in its colour mode, the handle
// marks, the end labels and the two value texts.

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PGradientFill.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PColorConversion.h"
#include "ui/widgets/UIRoundedRectangle.h"
#include "ui/widgets/UISliderControl2.h"
#include "ui/widgets/UISliderControlPrivate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// The entries below are table keys, not ARGB colours: they have no alpha of their own and must
// pass through p_resolve_color before anything is painted or compared.
constexpr std::uint32_t kOlderCornerToken = 0x870000; // a size entry
constexpr std::uint32_t kOlderEdgeToken = 0x880000;
constexpr std::uint32_t kOlderValueTextToken = 0xE60000;
constexpr std::uint32_t kOlderEndLabelToken = 0xE70000;
// What lies behind a translucent track: the window's background.
constexpr std::uint32_t kOlderGroundToken = 0xF00000;
// Mode 6's colour after the second handle: the first colour's entry with
// its hue turned.
constexpr std::uint32_t kOlderAfterRangeToken = 0xE50BDE;
// Used when the corner entry does not resolve; Render still caps it at half the track's thickness.
constexpr std::uint32_t kOlderDefaultCorner = 5;
constexpr std::uint32_t kOlderBlack = 0xFF000000;
constexpr std::uint32_t kOlderGrey = 0xFF666666;
// The top byte is alpha, so these two lines tint the part's colour instead of covering it: 0x22 is
// about 13 percent black and 0x44 about 27 percent white.
constexpr std::uint32_t kOlderShadeTop = 0x22000000;
constexpr std::uint32_t kOlderShadeBottom = 0x44FFFFFF;
constexpr std::uint32_t kOlderDisabledAlpha = 0x60;
// An end label of exactly this text gets a dot further in.
constexpr const char* kOlderTwoDots = "['2DOT']";
constexpr const char* kOlderOneDot = "['1dot']";

// Halves whatever alpha the colour has, so a translucent colour stays proportionally fainter: 0xFF
// becomes 0x7F, and 0 stays 0. The red, green and blue bytes are kept.
std::uint32_t OlderHalfAlpha(std::uint32_t color)
{
    return (((color >> 24) >> 1) << 24) | (color & 0x00FFFFFFu);
}

// Replaces the alpha outright, unlike OlderHalfAlpha. The alpha must fit a byte, as higher bits
// are lost in the shift.
std::uint32_t OlderWithAlpha(std::uint32_t color, std::uint32_t alpha)
{
    return (alpha << 24) | (color & 0x00FFFFFFu);
}

// A handle's pixel offset along the track; places outside 0..1 (and NaN)
// are held at the ends, so that the conversion stays defined.
int OlderHandleOffset(float position, float length)
{
    // NaN needs its own test because std::clamp would hand it through, and converting NaN to int
    // is undefined.
    const float p = std::isnan(position) ? 0.0f : std::clamp(position, 0.0f, 1.0f);
    // Adding 0.4 rounds up only from a fraction of about 0.6: 129.5 gives 129, while 129.7 gives
    // 130. RenderTrack and TrackColorAt both work from this whole number, so their boundaries fall
    // on the same pixel.
    return int(std::floor(p * length + 0.4f));
}

void OlderFilled(PBufferWindow* buffer, PRect rect, int radius, std::uint32_t color)
{
    ui_render_rounded_rectangle(buffer, rect, 0, 0, unsigned(radius), color, kRoundedFillSolid,
                                false, false, kRoundedCornersAll);
}

// The zero fill colour has no alpha and only the one-pixel border carries a colour, so this is
// called after the fills it outlines.
void OlderEdged(PBufferWindow* buffer, PRect rect, int radius, std::uint32_t color)
{
    ui_render_rounded_rectangle(buffer, rect, 1, color, unsigned(radius), 0, kRoundedFillSolid,
                                false, false, kRoundedCornersAll);
}

// One part of a shaded track: the colour, a dark band along the top and a
// light line along the bottom.
void OlderShadedPart(PBufferWindow* buffer, float from, float to, float top, float bottom,
                     std::uint32_t color)
{
    // A part is empty when a handle sits at the minimum or both handles coincide, and with the
    // handle at the maximum the last part would start past its own end. The negated test also
    // rejects NaN.
    if (!(to > from))
        return;
    // The colour goes down first because the two translucent lines are laid over it.
    p_bufferfill_rectangle(buffer, PRect(from, top, to, bottom), 0, color);
    p_bufferfill_rectangle(buffer, PRect(from, top, to, top + 2), 1, kOlderShadeTop);
    p_bufferfill_rectangle(buffer, PRect(from, bottom - 1, to, bottom), 1, kOlderShadeBottom);
}

} // namespace

// Works out the handle offsets and resolved colours once and gives the same set to RenderTrack and
// RenderTexts. The texts choose their colours from what TrackColorAt says was painted, so both
// steps must see identical inputs.
void UISliderControl2::Render(PBufferWindow* buffer)
{
    // Written as negated comparisons so that a NaN size is turned away along with zero and
    // negative ones.
    if (buffer == nullptr || !(fFrame.Width() > 0) || !(fFrame.Height() > 0))
        return;
    const PRect track = TrackRect();
    const float length = TrackLength();
    const int p1 = OlderHandleOffset(fPosition, length);
    // Computed in single-value mode too, but the drawing reads it only when range mode is on.
    const int p2 = OlderHandleOffset(fSecondPosition, length);

    std::uint32_t first = p_resolve_color(fFirstColor);
    std::uint32_t second = p_resolve_color(fSecondColor);
    std::uint32_t edge = p_resolve_color(kOlderEdgeToken);
    // Dimming happens before both drawing steps, so the text contrast is judged against the halved
    // fill as laid over the window's background.
    if (!IsEnabled()) {
        first = OlderHalfAlpha(first);
        second = OlderHalfAlpha(second);
        edge = OlderHalfAlpha(edge);
    }
    // Unresolved (no colour table), the token itself comes back.
    std::uint32_t corner = p_resolve_color(kOlderCornerToken);
    if (corner == kOlderCornerToken)
        corner = kOlderDefaultCorner;
    const float thin = std::min(track.Width(), track.Height());
    // The radius never exceeds half the thin side: with the default corner of 5, a track 20 thick
    // keeps 5 and one 8 thick gets 4.
    const int radius = int(std::min<std::uint32_t>(corner, std::uint32_t(thin / 2)));
    {
        // Nothing of the track, its marks included, lands outside it.
        slider_detail::NarrowedClip clip(buffer, track);
        RenderTrack(buffer, track, p1, p2, first, second, edge, radius);
    }
    // Drawn after the track's clip has ended, because the small value text starts one pixel above
    // the track and would lose its top row inside it.
    RenderTexts(buffer, track, p1, p2, first, second);
}

// Repeats RenderTrack's mode choices for a single point without painting. A change to a boundary
// or colour in one must be made in the other, or the texts pick their contrast against a colour
// that is not there.
std::uint32_t UISliderControl2::TrackColorAt(PPoint point, PRect track, int p1, int p2,
                                             std::uint32_t first, std::uint32_t second) const
{
    const bool vertical = IsVertical();
    const float length = vertical ? track.Height() : track.Width();
    // From the start of the track: the left end, or the bottom.
    const float along =
        vertical ? std::floor(track.bottom - point.y) : std::floor(point.x - track.left);
    // The ramps start one pixel inside the track, hence the 1 taken off: on a 260-pixel track,
    // column 66 gives 65 / 260 = 0.25. Text may reach beyond the track, so the result is clamped,
    // and the lower bound on the length prevents a division by zero.
    const float inside = std::clamp((along - 1) / std::max(1.0f, length), 0.0f, 1.0f);
    const bool range = IsRangeMode();
    auto hcl = [&](float start, float span) {
        ui_hcl_color color;
        color.SetHSV(0, 80, 206);
        color.h = std::fmod(start + inside * span, 360.0f);
        return std::uint32_t(color.HCLToRGB().color);
    };
    switch (int(fColorMode)) {
    case kSliderColorSelectedRange:
        // Handles that meet or cross still show a selection two pixels wide: p1 = p2 = 100 colours
        // columns 100 and 101. A vertical track has only the part below the first handle.
        if (!vertical && range)
            return along >= float(p1) && along < float(p2 > p1 ? p2 : p1 + 2) ? first : second;
        return along < float(p1) ? first : second;
    case kSliderColorHueRamp: {
        unsigned char red = 0, green = 0, blue = 0;
        HSVtoRGB(static_cast<unsigned char>(inside * 255), fColorParameter1 & 0xFF,
                 fColorParameter2 & 0xFF, &red, &green, &blue);
        return 0xFF000000u | (std::uint32_t(red) << 16) | (std::uint32_t(green) << 8) | blue;
    }
    case kSliderColorHCLRamp:
        return hcl(0, 360);
    case kSliderColorHCLRampUpper:
        return hcl(220, 140);
    case kSliderColorGreyRamp:
        // The multiplication copies one grey level into all three colour bytes: halfway along, 127
        // gives 0xFF7F7F7F.
        return 0xFF000000u | 0x010101u * std::uint32_t(inside * 255);
    case kSliderColorBevel:
    case kSliderColorOutsideRange: {
        const bool bevel = fColorMode == kSliderColorBevel;
        // Boundaries are shifted by the one-pixel margin: p1 = 100 and p2 = 180 make the middle
        // part columns 101 to 180. Without range mode, or with the second handle below the first,
        // b equals a and the middle part vanishes.
        const float a = float(1 + p1);
        const float b = range ? std::max(float(1 + p2), a) : a;
        if (along < a)
            return bevel ? second : first;
        if (along < b)
            return bevel ? first : second;
        return bevel ? second : p_resolve_color(kOlderAfterRangeToken);
    }
    case kSliderColorTwoColors:
    case kSliderColorTrafficLight:
        if (along < float(1 + p1))
            return fColorMode == kSliderColorTrafficLight
                       ? slider_detail::TrafficLightColor(fPosition)
                       : fColorParameter1;
        return fColorParameter2;
    // Matches RenderTrack, which for other modes leaves just the base fill in the second colour.
    default:
        return second;
    }
}

// Lays down the whole track in the second colour, then paints the mode over it. Modes that are
// complete return from the switch; the hue and HCL ramps break out of it to receive their handle
// marks. It relies on the clip set by Render, since some columns and marks may reach past the
// track.
void UISliderControl2::RenderTrack(PBufferWindow* buffer, PRect track, int p1, int p2,
                                   std::uint32_t first, std::uint32_t second, std::uint32_t edge,
                                   int radius)
{
    const float left = track.left, top = track.top, right = track.right, bottom = track.bottom;
    const float length = IsVertical() ? track.Height() : track.Width();
    const float r = float(radius);
    const float x1 = float(p1), x2 = float(p2);
    const bool range = IsRangeMode();
    OlderFilled(buffer, track, radius, second);

    // Paints one-pixel columns from one pixel inside the left end, passing each a value that grows
    // by step. The loop runs for the full length, so its last column lies beyond the track and is
    // removed by the clip.
    auto columns = [&](float start, float step, auto colorAt) {
        float hue = start;
        for (float i = 0; i < length; i += 1, hue += step) {
            const float x = left + 1 + i;
            p_bufferfill_rectangle(buffer, PRect(x, top + 1, x + 1, bottom - 1), 0, colorAt(hue));
        }
    };
    // One colour object serves the whole ramp and only its hue changes; fmod brings a sum that
    // reaches 360 back to 0.
    auto hcl = [&](float start, float step) {
        ui_hcl_color color;
        color.SetHSV(0, 80, 206);
        columns(start, step, [&](float hue) {
            color.h = std::fmod(hue, 360.0f);
            return std::uint32_t(color.HCLToRGB().color);
        });
    };

    // An int: the upper HCL ramp is no enumerator of its own.
    switch (int(fColorMode)) {
    case kSliderColorSelectedRange: {
        if (IsVertical()) {
            // The fill reaches one radius past the handle and is clipped at it, which hides the
            // rounded corners there and leaves a straight edge. At the track's own end the corners
            // remain.
            slider_detail::NarrowedClip clip(buffer, PRect(left, bottom - x1, right, bottom));
            OlderFilled(buffer, PRect(left, std::max(bottom - x1 - r, top), right, bottom), radius,
                        first);
        } else if (range) {
            // Both ends overshoot by the radius and are then clipped: handles at 100 and 180 with
            // radius 5 fill 95 to 185 but show 100 to 180. The overshoot is held within the track,
            // so a selection touching an end takes on its rounding.
            const float end = left + (p2 > p1 ? x2 : x1 + 2);
            slider_detail::NarrowedClip clip(buffer, PRect(left + x1, top, end, bottom));
            OlderFilled(buffer,
                        PRect(std::max(left + x1 - r, left), top, std::min(end + r, right), bottom),
                        radius, first);
        } else {
            slider_detail::NarrowedClip clip(buffer, PRect(left, top, left + x1, bottom));
            OlderFilled(buffer, PRect(left, top, std::min(left + x1 + r, right), bottom), radius,
                        first);
        }
        // The narrowed clips ended with their branches, so the outline goes round the entire track
        // and over the selection.
        OlderEdged(buffer, track, radius, edge);
        return;
    }
    case kSliderColorHueRamp: {
        const auto saturation = static_cast<unsigned char>(fColorParameter1 & 0xFF);
        const auto value = static_cast<unsigned char>(fColorParameter2 & 0xFF);
        columns(0, 255 / length, [&](float hue) {
            unsigned char red = 0, green = 0, blue = 0;
            // Repeated float additions can carry the hue slightly above 255, and converting such a
            // value to a byte is undefined once it reaches 256.
            HSVtoRGB(static_cast<unsigned char>(std::min(hue, 255.0f)), saturation, value, &red,
                     &green, &blue);
            return 0xFF000000u | (std::uint32_t(red) << 16) | (std::uint32_t(green) << 8) | blue;
        });
        break;
    }
    case kSliderColorHCLRamp:
        hcl(0, 360 / length);
        break;
    case kSliderColorHCLRampUpper:
        hcl(220, 140 / length);
        break;
    case kSliderColorGreyRamp:
        // Both gradient points share a row, so the grey changes only from left to right.
        p_fill_gradient_rectangle_all_channels(
            *buffer, PRect(left + 1, top + 1, right - 1, bottom - 1), PPoint(left + 1, top + 1),
            0xFF000000, PPoint(right - 1, top + 1), 0xFFFFFFFF);
        return;
    case kSliderColorBevel:
    case kSliderColorOutsideRange: {
        const bool bevel = fColorMode == kSliderColorBevel;
        const float a = left + 1 + x1;
        const float b = range ? std::max(left + 1 + x2, a) : a;
        OlderShadedPart(buffer, left + 1, a, top + 1, bottom - 1, bevel ? second : first);
        OlderShadedPart(buffer, a, b, top + 1, bottom - 1, bevel ? first : second);
        OlderShadedPart(buffer, b, right - 1, top + 1, bottom - 1,
                        bevel ? second : p_resolve_color(kOlderAfterRangeToken));
        return;
    }
    case kSliderColorTwoColors:
    case kSliderColorTrafficLight: {
        // The traffic-light colour follows the handle's position, not the column, so the whole
        // left part has one colour: at 0.25 it is red overlaid with yellow at alpha 127.
        const std::uint32_t leftColor = fColorMode == kSliderColorTrafficLight
                                            ? slider_detail::TrafficLightColor(fPosition)
                                            : fColorParameter1;
        p_bufferfill_rectangle(buffer, PRect(left + 1, top + 1, left + 1 + x1, bottom - 1), 0,
                               leftColor);
        p_bufferfill_rectangle(buffer, PRect(left + 1 + x1, top + 1, right - 1, bottom - 1), 0,
                               fColorParameter2);
        return;
    }
    default:
        return;
    }

    // The ramps carry handle marks.
    if ((fFlags & (kNoHandleMarks | kVertical)) != 0)
        return;
    // A handle at the maximum would fall just past the track: it keeps to
    // the track's last columns, so that it stays visible.
    const float last = right - 2;
    // On a 260-pixel track a handle at the maximum would start at column 261; it is held at 258,
    // which leaves column 259 for the grey line on its right.
    const float h1 = std::min(left + 1 + x1, last);
    p_bufferfill_rectangle(buffer, PRect(h1, top + 1, h1 + 1, bottom - 1), 0, kOlderBlack);
    p_bufferfill_rectangle(buffer, PRect(h1 - 1, top + 2, h1, bottom - 2), 0, kOlderGrey);
    // In a range each handle has its grey line only on the side facing away from the selection; a
    // single handle has one on both sides.
    if (range) {
        const float h2 = std::min(left + 1 + x2, last);
        p_bufferfill_rectangle(buffer, PRect(h2, top + 1, h2 + 1, bottom - 1), 0, kOlderBlack);
        p_bufferfill_rectangle(buffer, PRect(h2 + 1, top + 2, h2 + 2, bottom - 2), 0, kOlderGrey);
    } else {
        p_bufferfill_rectangle(buffer, PRect(h1 + 1, top + 2, h1 + 2, bottom - 2), 0, kOlderGrey);
    }
}

// Measures by putting the label into fEndLabelText, which replaces the text held there, so it must
// run after the end labels are drawn. Narrow labels share a minimum of 24, and the steps meet:
// width 16 reserves 24, width 17 reserves 25.
float UISliderControl2::LabelReserve(const PString& label)
{
    if (label.IsEmpty())
        return 0;
    fEndLabelText->SetText(label);
    const float width = float(fEndLabelText->Width());
    return width < 17 ? 24 : width + 8;
}

void UISliderControl2::RenderTexts(PBufferWindow* buffer, PRect track, int p1, int p2,
                                   std::uint32_t first, std::uint32_t second)
{
    const float left = track.left, top = track.top;
    // Every text is drawn in a colour that reads over the fill under it; a
    // vertical track's text reads over the fill at its middle.
    const std::uint32_t ground = p_resolve_color(kOlderGroundToken);
    // Takes the text's current colour as the preferred one, so the colour must be set before each
    // call. RenderOverFill puts that colour back afterwards.
    auto draw = [&](PText2* text, PPoint at) {
        const float middle = at.y + std::floor(float(text->Height()) * 0.5f);
        auto fillAt = [&](float x) {
            return TrackColorAt(PPoint(x, middle), track, p1, p2, first, second);
        };
        slider_detail::RenderOverFill(buffer, text, at, 1, text->Color(), ground, fillAt);
    };
    const float length = TrackLength();
    const bool onRamp = fColorMode == kSliderColorHueRamp || fColorMode == kSliderColorHCLRamp ||
                        fColorMode == kSliderColorHCLRampUpper;
    const bool enabled = IsEnabled();
    const std::uint32_t textColor = onRamp ? kOlderBlack : p_resolve_color(kOlderValueTextToken);
    std::uint32_t endColor = onRamp ? kOlderBlack : p_resolve_color(kOlderEndLabelToken);
    if (!enabled)
        endColor = OlderWithAlpha(endColor, kOlderDisabledAlpha);
    fValueText->SetColor(textColor);
    fSecondValueText->SetColor(textColor);
    fEndLabelText->SetColor(endColor);

    // End labels, each with its dot further in when it asks for one.
    const float dotShift = std::floor(0.106f * length);
    const float labelY = top + fLabelOffset;
    if (!fMinimumLabel.IsEmpty()) {
        fEndLabelText->SetText(fMinimumLabel);
        draw(fEndLabelText.get(), PPoint(left + 4, labelY));
        if (fMinimumLabel == kOlderTwoDots) {
            // The same text object is reused, so the first dot text must be drawn before this
            // replaces it. On a 260-pixel track the shift is 27, placing the extra dot at left +
            // 31.
            fEndLabelText->SetText(kOlderOneDot);
            draw(fEndLabelText.get(), PPoint(left + 4 + dotShift, labelY));
        }
    }
    if (!fMaximumLabel.IsEmpty()) {
        fEndLabelText->SetText(fMaximumLabel);
        const float end = left + length - 4;
        // The width is read after SetText because the label is right-aligned, ending four pixels
        // before the track's end.
        draw(fEndLabelText.get(), PPoint(end - float(fEndLabelText->Width()), labelY));
        if (fMaximumLabel == kOlderTwoDots) {
            fEndLabelText->SetText(kOlderOneDot);
            draw(fEndLabelText.get(),
                 PPoint(end - dotShift - float(fEndLabelText->Width()), labelY));
        }
    }
    const float minimumReserve = LabelReserve(fMinimumLabel);
    const float maximumReserve = LabelReserve(fMaximumLabel);

    // A disabled slider shows only its name: a format of "Gain: %.1f" is cut at the colon to
    // "Gain". A format without a colon shows the full value text, and the second value text is
    // left out.
    if (!enabled) {
        const char* label = fLabelFormat.String();
        const char* colon = std::strchr(label, ':');
        if (colon != nullptr) {
            PString name;
            name.SetText(label, int(colon - label));
            fValueText->SetText(name);
        } else {
            fValueText->SetText(ValueText());
        }
        fValueText->SetColor(OlderWithAlpha(textColor, kOlderDisabledAlpha));
        draw(fValueText.get(), PPoint(left + 4 + minimumReserve, top + fTextOffset));
        // RenderOverFill restored the dimmed colour, so the normal one is set again here.
        fValueText->SetColor(textColor);
        return;
    }

    if ((fFlags & kNoValueText) == 0) {
        fValueText->SetText(ValueText());
        if (IsVertical()) {
            // The font that fits "100" into the frame stays the text's font.
            PFont* font = PFontEngine::Default()->GetFontForWidthAndHeight(
                "100", int(fFrame.Width()), int(fFrame.Height()), "system", kFontMedium);
            // A null font leaves the text with the font it had. The reference is released only
            // after the text has been given the font.
            if (font != nullptr) {
                fValueText->SetFont(font);
                font->Release();
            }
            const float w = float(fValueText->Width()), h = float(fValueText->Height());
            draw(fValueText.get(), PPoint(std::floor(fFrame.left + (fFrame.Width() - w) / 2),
                                          std::floor(fFrame.top + (fFrame.Height() - h) / 2)));
        } else {
            const float width = float(fValueText->Width());
            // Alone, the value is centred: width 61 on a 260-pixel track gives a gap of 99, and a
            // text too wide to centre keeps a gap of 4. With a second label it moves left, just
            // after the space reserved for the minimum label.
            const float gap = fSecondLabelFormat.IsEmpty()
                                  ? std::max(std::floor((length - width) / 2), 4.0f)
                                  : minimumReserve;
            const float y = (fFlags & kSmallValueText) != 0 ? top - 1 : top + fTextOffset;
            draw(fValueText.get(), PPoint(left + 1 + gap, y));
        }
    }

    if (fSecondLabelFormat.IsEmpty())
        return;
    fSecondValueText->SetText(SecondValueText());
    const float w = float(fSecondValueText->Width());
    // Right-aligned before the maximum label's space: on a 260-pixel track with 24 reserved, a
    // text 40 wide starts at left + 192.
    draw(fSecondValueText.get(), PPoint(left + length - 4 - maximumReserve - w, top + fTextOffset));
}
