#include "ui/widgets/UIRoundedRectangle.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PCircleDrawing.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PGradientFill.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/colour/UIColor.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr unsigned kMostEdgeWidth = 8;

// Alpha of the white laid over the fill colour at the top of a shade and of
// the black at its bottom, for styles 1 to 3.
constexpr std::uint32_t kShadeAlpha[3] = {0x13, 0x23, 0x43};

// Value levels of the glass colours, styles 4 to 6: the upper half runs from
// a to b, the lower half from c to d.
struct GlassLevels {
    std::uint32_t a, b, c, d;
};
constexpr GlassLevels kGlassLevels[3] = {
    {0xF6, 0x66, 0xC6, 0x66}, {0xE6, 0x56, 0xA6, 0x46}, {0xD6, 0x46, 0x86, 0x26}};
constexpr std::uint32_t kDarkerStep = 16;

// A single-pixel corner is the fill colour at this alpha (or the fill's
// alpha scaled by it).
constexpr std::uint8_t kPixelCornerAlpha = 0x50;

// A square corner of the shaded and glass styles is a colour-copying disc
// large enough to cover its whole box. 200 covers boxes up to 141 pixels; a
// larger box needs a larger disc, or its far corner stays unpainted.
constexpr float kSquareCornerRadius = 200.0f;

// What the fill paints: style 0 the solid colour; the shades one gradient
// (the upper pair) over the whole height; the glass styles the upper pair
// above the middle row and the lower pair from it down.
struct Paint {
    unsigned style = kRoundedFillSolid;
    std::uint32_t solid = 0;
    std::uint32_t upperTop = 0;
    std::uint32_t upperBottom = 0;
    std::uint32_t lowerTop = 0;
    std::uint32_t lowerBottom = 0;

    bool IsShade() const
    {
        return style >= kRoundedFillLightShade && style <= kRoundedFillStrongShade;
    }
    bool IsGlass() const { return style >= kRoundedFillGlass; }
};

// The HSV colour (hue, saturation, alpha of `hsv`; value `level`) as ARGB.
std::uint32_t GlassColour(std::uint32_t hsv, std::uint32_t level)
{
    return ConvertHSVToRGB((hsv & 0xFFFFFF00u) | level);
}

Paint MakePaint(unsigned style, std::uint32_t fill, bool darker)
{
    Paint paint;
    paint.style = style > kRoundedFillDarkestGlass ? kRoundedFillStrongShade : style;
    paint.solid = fill;
    if (paint.IsShade()) {
        const std::uint32_t alpha = kShadeAlpha[paint.style - kRoundedFillLightShade] << 24;
        paint.upperTop = OverlayColor(fill, alpha | 0x00FFFFFFu);
        paint.upperBottom = OverlayColor(fill, alpha);
    } else if (paint.IsGlass()) {
        const GlassLevels& levels = kGlassLevels[paint.style - kRoundedFillGlass];
        // The lowest level (0x26) stays above the step, so nothing wraps.
        const std::uint32_t down = darker ? kDarkerStep : 0;
        const std::uint32_t hsv = ConvertRGBToHSV(fill);
        paint.upperTop = GlassColour(hsv, levels.a - down);
        paint.upperBottom = GlassColour(hsv, levels.b - down);
        paint.lowerTop = GlassColour(hsv, levels.c - down);
        paint.lowerBottom = GlassColour(hsv, levels.d - down);
    }
    return paint;
}

// The vertical gradient over `piece` from c1 at row `top` to c2 at `bottom`.
void FillGradient(PBufferWindow* buffer, PRect piece, float x, float top, std::uint32_t c1,
                  float bottom, std::uint32_t c2)
{
    p_fill_gradient_rectangle_all_channels(*buffer, piece, PPoint(x, top), c1, PPoint(x, bottom),
                                           c2);
}

// Puts the clipping rectangle back however the drawing ends.
class ClipRestorer
{
public:
    explicit ClipRestorer(PBufferWindow* buffer) : fBuffer(buffer), fSaved(buffer->clip) {}
    ~ClipRestorer() { fBuffer->clip = fSaved; }
    ClipRestorer(const ClipRestorer&) = delete;
    ClipRestorer& operator=(const ClipRestorer&) = delete;

private:
    PBufferWindow* fBuffer;
    PRect fSaved;
};

void FillEdgeStrips(PBufferWindow* buffer, const PRect strips[4], int mode, std::uint32_t colour)
{
    for (int i = 0; i < 4; i++)
        p_bufferfill_rectangle(buffer, strips[i], mode, colour);
}

void DrawSquare(PBufferWindow* buffer, PRect rect, float w, std::uint32_t edgeColour,
                const Paint& paint, int mode, bool fills)
{
    if (w > 0.0f) {
        const float l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
        const PRect strips[4] = {PRect(l, t, r, t + w), PRect(l, b - w, r, b),
                                 PRect(l, t + w, l + w, b - w), PRect(r - w, t + w, r, b - w)};
        FillEdgeStrips(buffer, strips, mode, edgeColour);
        rect.InsetBy(w, w);
    }
    if (!fills)
        return;
    const float l = rect.left, t = rect.top, b = rect.bottom;
    if (paint.IsShade()) {
        FillGradient(buffer, rect, l, t, paint.upperTop, b, paint.upperBottom);
    } else if (paint.IsGlass()) {
        const float middle = std::floor((t + b) * 0.5f);
        FillGradient(buffer, PRect(l, t, rect.right, middle), l, t, paint.upperTop, middle,
                     paint.upperBottom);
        FillGradient(buffer, PRect(l, middle, rect.right, b), l, middle, paint.lowerTop, b,
                     paint.lowerBottom);
    } else {
        p_bufferfill_rectangle(buffer, rect, mode, paint.solid);
    }
}

// A corner box and the inner corner point its disc is centred on.
struct Corner {
    PRect box;
    PPoint centre;
    bool left;
    bool rounded;
};

// Runs `draw` for each corner with the clipping rectangle narrowed to the
// corner's box, then returns it to `limit`.
template <class Draw>
void ForEachCorner(PBufferWindow* buffer, PRect limit, const Corner (&corners)[4], Draw draw)
{
    for (const Corner& corner : corners) {
        const PRect clip = limit & corner.box;
        if (!clip.IsValidAndNotEmpty())
            continue;
        buffer->clip = clip;
        draw(corner);
    }
    buffer->clip = limit;
}

void DrawRounded(PBufferWindow* buffer, PRect rect, PRect limit, float w, std::uint32_t edgeColour,
                 float radius, const Paint& paint, int mode, bool fills, std::uint8_t cornerMask)
{
    const float l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    const float R = radius;
    const bool leftRounded = (cornerMask & kRoundedCornersLeft) != 0;
    const bool rightRounded = (cornerMask & kRoundedCornersRight) != 0;
    const Corner corners[4] = {
        {PRect(l, t, l + R, t + R), PPoint(l + R, t + R), true, leftRounded},
        {PRect(l, b - R, l + R, b), PPoint(l + R, b - R), true, leftRounded},
        {PRect(r - R, t, r, t + R), PPoint(r - R, t + R), false, rightRounded},
        {PRect(r - R, b - R, r, b), PPoint(r - R, b - R), false, rightRounded}};

    if (fills) {
        // Three bands leave the corner boxes out. Every gradient runs over
        // the whole height, so the bands join into one.
        const PRect middle(l, t + R, r, b - R);
        const PRect top(l + R, t, r - R, t + R);
        const PRect bottom(l + R, b - R, r - R, b);
        if (paint.IsShade()) {
            for (const PRect& band : {middle, top, bottom})
                FillGradient(buffer, band, l, t, paint.upperTop, b, paint.upperBottom);
        } else if (paint.IsGlass()) {
            const float y0 = std::floor((t + b) * 0.5f);
            for (const PRect& piece : {PRect(l, t + R, r, y0), top})
                FillGradient(buffer, piece, l, t, paint.upperTop, b, paint.upperBottom);
            for (const PRect& piece : {PRect(l, y0, r, b - R), bottom})
                FillGradient(buffer, piece, l, t, paint.lowerTop, b, paint.lowerBottom);
        } else {
            for (const PRect& band : {middle, top, bottom})
                p_bufferfill_rectangle(buffer, band, mode, paint.solid);
        }

        if (R == 1.0f) {
            const std::uint32_t faint = MultiplyAlpha(paint.solid, kPixelCornerAlpha);
            for (const PRect& pixel : {PRect(l, t, l + 1, t + 1), PRect(r - 1, t, r, t + 1),
                                       PRect(r - 1, b - 1, r, b), PRect(l, b - 1, l + 1, b)})
                p_bufferfill_rectangle(buffer, pixel, mode, faint);
        } else {
            const float squareRadius = std::max(kSquareCornerRadius, 2.0f * R);
            ForEachCorner(buffer, limit, corners, [&](const Corner& corner) {
                if (paint.IsShade() || paint.IsGlass()) {
                    // Each row repeats the band's colour next to the box: the
                    // column just right of a left corner, just left of a
                    // right one.
                    render_filled_circle_with_options_copy_colours(
                        buffer, true, corner.centre.x, corner.centre.y,
                        corner.rounded ? R : squareRadius, corner.left ? 1.0f : -1.0f);
                } else if (corner.rounded) {
                    render_filled_circle_with_options(buffer, true, corner.centre.x,
                                                      corner.centre.y, R, -1.0f, paint.solid, mode,
                                                      kCircleGradientNone, 0, 0, 0, 0, false);
                } else {
                    p_bufferfill_rectangle(buffer, corner.box, mode, paint.solid);
                }
            });
        }
    }

    if (!(w > 0.0f))
        return;
    PRect strips[4];
    switch (cornerMask) {
    case kRoundedCornersAll:
        strips[0] = PRect(l + R, t, r - R, t + w);
        strips[1] = PRect(l + R, b - w, r - R, b);
        strips[2] = PRect(l, t + R, l + w, b - R);
        strips[3] = PRect(r - w, t + R, r, b - R);
        break;
    case kRoundedCornersRight:
        strips[0] = PRect(l, t, r - R, t + w);
        strips[1] = PRect(l, b - w, r - R, b);
        strips[2] = PRect(l, t, l + w, b);
        strips[3] = PRect(r - w, t + R, r, b - R);
        break;
    case kRoundedCornersLeft:
        strips[0] = PRect(l + R, t, r, t + w);
        strips[1] = PRect(l + R, b - w, r, b);
        strips[2] = PRect(l, t + R, l + w, b - R);
        strips[3] = PRect(r - w, t, r, b);
        break;
    default:
        strips[0] = PRect(l, t, r, t + w);
        strips[1] = PRect(l, b - w, r, b);
        strips[2] = PRect(l, t, l + w, b);
        strips[3] = PRect(r - w, t, r, b);
        break;
    }
    FillEdgeStrips(buffer, strips, mode, edgeColour);
    if (R == 1.0f)
        return;
    // A square corner gets no arc: its strips already reach the corner.
    ForEachCorner(buffer, limit, corners, [&](const Corner& corner) {
        if (corner.rounded)
            render_filled_circle_with_options(buffer, true, corner.centre.x, corner.centre.y, R, w,
                                              edgeColour, mode, kCircleGradientNone, 0, 0, 0, 0,
                                              false);
    });
}

} // namespace

void ui_render_rounded_rectangle(PBufferWindow* buffer, PRect rect, unsigned edgeWidth,
                                 unsigned edgeColor, unsigned radius, unsigned fillColor,
                                 unsigned fillStyle, bool darker, bool opaque,
                                 std::uint8_t cornerMask)
{
    if (buffer == nullptr)
        return;
    // Everything is drawn within the rectangle as well as the clip: corner
    // boxes and bands of a radius beyond half the width or height reach past
    // the rectangle.
    const PRect limit = buffer->clip & rect;
    if (!limit.IsValidAndNotEmpty())
        return;
    const ClipRestorer restorer(buffer);
    buffer->clip = limit;

    const int mode = opaque ? kDrawModeOpaque : kDrawModeBlend;
    const float w = float(std::min(edgeWidth, kMostEdgeWidth));
    const Paint paint = MakePaint(fillStyle, fillColor, darker && radius > 0);
    // Blending a transparent solid colour changes no pixel.
    const bool fills = opaque || paint.style != kRoundedFillSolid || (fillColor >> 24) != 0;

    float R = float(radius);
    if (R >= 2.0f && paint.style != kRoundedFillSolid) {
        // The copying corners need a column of band between the left and
        // right corner boxes; where the boxes meet, they would copy whatever
        // lay beneath the shape.
        const float room = std::floor((rect.Width() - 1.0f) * 0.5f);
        if (R > room)
            R = std::max(1.0f, room);
    }
    if (R == 0.0f)
        DrawSquare(buffer, rect, w, edgeColor, paint, mode, fills);
    else
        DrawRounded(buffer, rect, limit, w, edgeColor, R, paint, mode, fills, cornerMask);
}
