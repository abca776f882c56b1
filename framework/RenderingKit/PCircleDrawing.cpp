#include "framework/RenderingKit/PCircleDrawing.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/UtilityKit/PBufferKernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace
{

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kTwoPi = 6.28318530718f;

// trunc(k x 255) limited to 0..255; NaN counts as no coverage.
std::uint32_t Coverage(float k)
{
    if (!(k > 0.0f))
        return 0;
    if (k >= 1.0f)
        return 255;
    return std::uint32_t(k * 255.0f);
}

// floor(a x b / 256) of two bytes.
std::uint32_t ScaleAlpha(std::uint32_t a, std::uint32_t b)
{
    return a * b >> 8;
}

std::uint32_t WithAlpha(std::uint32_t colour, std::uint32_t alpha)
{
    return (colour & 0x00FFFFFFu) | alpha << 24;
}

// A channel value truncated into 0..255; NaN gives 0.
std::uint32_t ClampChannel(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= 255.0f)
        return 255;
    return std::uint32_t(value);
}

// The whole pixels a circle's loops visit, already clipped: the touched
// rectangle (drawing coordinates) and the address of its top-left pixel.
struct PixelBox {
    PRect touched;
    std::uint32_t* first = nullptr;
    int columns = 0;
    int rows = 0;
};

// The pixels from floor(low) up to floor(high) - 1 on each axis, within the
// frame and, with limitToClip, the clipping rectangle taken as floats. Without
// the flag they are still cut to the pixels the clipping rectangle touches:
// no pixel beyond them would be drawn, and so no radius, however large, makes
// the loops longer than the clipping rectangle. False when nothing remains
// or a bound is NaN.
bool FindPixelBox(const PBufferWindow* buffer, bool limitToClip, float lowX, float lowY,
                  float highX, float highY, PixelBox& box)
{
    if (buffer == nullptr || std::isnan(lowX) || std::isnan(lowY) || std::isnan(highX) ||
        std::isnan(highY))
        return false;
    const PRect frame = buffer->FrameRectangle();
    lowX = std::max(lowX, frame.left);
    lowY = std::max(lowY, frame.top);
    highX = std::min(highX, frame.right);
    highY = std::min(highY, frame.bottom);
    if (limitToClip) {
        lowX = std::max(lowX, buffer->clip.left);
        lowY = std::max(lowY, buffer->clip.top);
        highX = std::min(highX, buffer->clip.right);
        highY = std::min(highY, buffer->clip.bottom);
    }
    const PRect wanted(std::floor(lowX), std::floor(lowY), std::floor(highX), std::floor(highY));
    void* first = nullptr;
    buffer->PointerAndStepFast(wanted, box.touched, &first, nullptr);
    if (!box.touched.IsValidAndNotEmpty())
        return false;
    box.first = static_cast<std::uint32_t*>(first);
    box.columns = box.touched.IntegerWidth();
    box.rows = box.touched.IntegerHeight();
    return box.columns > 0 && box.rows > 0;
}

bool FindCircleBox(const PBufferWindow* buffer, bool limitToClip, float cx, float cy, float radius,
                   PixelBox& box)
{
    if (std::isnan(cx) || std::isnan(cy) || std::isnan(radius))
        return false;
    return FindPixelBox(buffer, limitToClip, cx - radius - 1.0f, cy - radius - 1.0f,
                        cx + radius + 1.0f, cy + radius + 1.0f, box);
}

enum class PixelOp { Write, Blend, Mode };

// What a pixel drawn "in the caller's mode" becomes: modes 0 and 1 run their
// kernel directly, the others go through p_bufferfill_rectangle.
PixelOp OpForMode(int mode)
{
    if (mode == kDrawModeOpaque)
        return PixelOp::Write;
    if (mode == kDrawModeBlend)
        return PixelOp::Blend;
    return PixelOp::Mode;
}

// Draws the pixels of one box row, gathering neighbours that get the same
// operation and colour into one kernel call. Every pixel gets at most one
// operation, so the runs change no result.
class RunWriter
{
public:
    RunWriter(PBufferWindow* buffer, const PixelBox& box, int mode)
        : fBuffer(buffer), fBox(box), fMode(mode)
    {
    }
    ~RunWriter() { Flush(); }

    void BeginRow(int row)
    {
        Flush();
        fRow = fBox.first + std::ptrdiff_t(row) * fBuffer->width;
        fTop = fBox.touched.top + float(row);
    }

    void Put(int column, PixelOp op, std::uint32_t colour) { PutRun(column, 1, op, colour); }

    // Columns [column, column + count) of the row.
    void PutRun(int column, int count, PixelOp op, std::uint32_t colour)
    {
        if (count <= 0)
            return;
        if (fCount > 0 && column == fStart + fCount && op == fOp && colour == fColour) {
            fCount += count;
            return;
        }
        Flush();
        fStart = column;
        fCount = count;
        fOp = op;
        fColour = colour;
    }

    void Flush()
    {
        if (fCount <= 0)
            return;
        // The rim's pixels come one by one; for them the scalar kernel, equal
        // to the vector ones bit for bit, saves the dispatch.
        switch (fOp) {
        case PixelOp::Write:
            simd_fill_scanline_opaque(fRow + fStart, fCount, fColour);
            break;
        case PixelOp::Blend:
            if (fCount == 1)
                p_scalar_fill_scanline_alpha(fRow + fStart, 1, fColour);
            else
                simd_fill_scanline_alpha(fRow + fStart, fCount, fColour);
            break;
        case PixelOp::Mode: {
            const float left = fBox.touched.left + float(fStart);
            p_bufferfill_rectangle(fBuffer, PRect(left, fTop, left + float(fCount), fTop + 1.0f),
                                   fMode, fColour);
            break;
        }
        }
        fCount = 0;
    }

    RunWriter(const RunWriter&) = delete;
    RunWriter& operator=(const RunWriter&) = delete;

private:
    PBufferWindow* fBuffer;
    const PixelBox& fBox;
    int fMode;
    std::uint32_t* fRow = nullptr;
    float fTop = 0.0f;
    int fStart = 0;
    int fCount = 0;
    PixelOp fOp = PixelOp::Write;
    std::uint32_t fColour = 0;
};

float PixelCentre(float edge, int index)
{
    return edge + float(index) + 0.5f;
}

// Columns [begin, end) of a box row.
struct ColumnSpan {
    int begin = 0;
    int end = 0;
};

// Distances of a box row's pixel centres from a circle's centre, and the
// spans of pixels within a given distance. Along a row d only falls towards
// the column nearest the centre and only rises beyond it (rounding to float
// keeps that order, as every step of d is monotonic), so the pixels within a
// distance form one span. Its ends are found from the exact circle and then
// confirmed with d itself, so a span holds exactly the pixels whose d passes
// the test, and the disc's inside costs no square roots.
class RowDistances
{
public:
    RowDistances(const PixelBox& box, float cx, float cy) : fBox(box), fCx(cx), fCy(cy)
    {
        // The column nearest the centre, or the box's end nearest it.
        const double nearest = double(cx) - double(box.touched.left) - 0.5;
        fNearest = int(std::clamp(nearest, 0.0, double(box.columns - 1)) + 0.5);
    }

    void SetRow(int row)
    {
        fDy = PixelCentre(fBox.touched.top, row) - fCy;
        fDySquared = fDy * fDy;
    }

    float Distance(int column) const
    {
        const float dx = PixelCentre(fBox.touched.left, column) - fCx;
        return std::sqrt(dx * dx + fDySquared);
    }

    // The pixels within `limit` inside `bounds`, which holds the nearest
    // column unless it is empty.
    ColumnSpan Within(float limit, ColumnSpan bounds) const
    {
        if (bounds.begin >= bounds.end || !(Distance(fNearest) <= limit))
            return ColumnSpan{fNearest, fNearest};
        const double reach = std::sqrt(std::max(0.0, double(limit) * limit - double(fDy) * fDy));
        const double offset = double(fCx) - double(fBox.touched.left) - 0.5;
        // First column within the limit: step from the estimate until the
        // test flips. Each loop ends at the bounds or at the nearest column.
        int first = Estimate(offset - reach, bounds.begin, fNearest);
        if (Distance(first) <= limit) {
            while (first > bounds.begin && Distance(first - 1) <= limit)
                first--;
        } else {
            while (!(Distance(first) <= limit))
                first++;
        }
        int last = Estimate(offset + reach, fNearest, bounds.end - 1);
        if (Distance(last) <= limit) {
            while (last + 1 < bounds.end && Distance(last + 1) <= limit)
                last++;
        } else {
            while (!(Distance(last) <= limit))
                last--;
        }
        return ColumnSpan{first, last + 1};
    }

private:
    static int Estimate(double column, int low, int high)
    {
        if (std::isnan(column))
            return low;
        // low >= 0, so adding one half and truncating rounds.
        return int(std::clamp(column, double(low), double(high)) + 0.5);
    }

    const PixelBox& fBox;
    float fCx;
    float fCy;
    float fDy = 0.0f;
    float fDySquared = 0.0f;
    int fNearest = 0;
};

// The colour ramp of the ring's gradient kinds.
class Gradient
{
public:
    Gradient(int kind, float g1, std::uint32_t colour1, float g2, std::uint32_t colour2)
        : fKind(kind), fG1(g1), fRgb1(colour1 & 0x00FFFFFFu), fRgb2(colour2 & 0x00FFFFFFu)
    {
        if (kind < kCircleGradientVertical)
            return;
        const float span = g2 - g1;
        fStep = !(g2 > g1) || !std::isfinite(g1) || !std::isfinite(g2);
        for (int c = 0; c < 3; c++) {
            const int shift = 16 - 8 * c;
            fStart[c] = float((colour1 >> shift) & 0xFFu);
            fSlope[c] = (float((colour2 >> shift) & 0xFFu) - fStart[c]) / span;
            // A span too small for the slopes to stay finite is a step too.
            fStep = fStep || !std::isfinite(fSlope[c]);
        }
        fG2 = g2;
    }

    bool IsRamp() const
    {
        return fKind >= kCircleGradientVertical && fKind <= kCircleGradientAntiDiagonal;
    }

    float Position(float px, float py) const
    {
        switch (fKind) {
        case kCircleGradientVertical:
            return py;
        case kCircleGradientHorizontal:
            return px;
        case kCircleGradientDiagonal:
            return py + px;
        default:
            return px - py;
        }
    }

    // Red, green and blue at position p, packed 0x00RRGGBB.
    std::uint32_t ColourAt(float p) const
    {
        if (p < fG1)
            return fRgb1;
        if (fStep || p > fG2)
            return fRgb2;
        const float along = p - fG1;
        return ClampChannel(fStart[0] + along * fSlope[0]) << 16 |
               ClampChannel(fStart[1] + along * fSlope[1]) << 8 |
               ClampChannel(fStart[2] + along * fSlope[2]);
    }

private:
    int fKind;
    float fG1;
    float fG2 = 0.0f;
    std::uint32_t fRgb1;
    std::uint32_t fRgb2;
    bool fStep = true;
    float fStart[3] = {};
    float fSlope[3] = {};
};

void DrawRing(PBufferWindow* buffer, const PixelBox& box, float cx, float cy, float radius,
              float ringWidth, std::uint32_t colour, int mode, const Gradient& gradient,
              int gradientKind, std::uint32_t colour1, bool clearInside)
{
    const float outer = radius + 0.5f;
    const float outerFade = radius - 0.5f;
    const float innerFade = radius - ringWidth + 0.5f;
    const float inner = radius - ringWidth - 0.5f;
    const std::uint32_t colourAlpha = colour >> 24;
    const std::uint32_t colour1Alpha = colour1 >> 24;
    const PixelOp ringOp = OpForMode(mode);
    RunWriter writer(buffer, box, mode);
    for (int j = 0; j < box.rows; j++) {
        writer.BeginRow(j);
        const float py = PixelCentre(box.touched.top, j);
        const float dy = py - cy;
        // The vertical gradient's colour is the same along the row.
        const std::uint32_t rowRgb =
            gradientKind == kCircleGradientVertical ? gradient.ColourAt(py) : 0;
        for (int i = 0; i < box.columns; i++) {
            const float px = PixelCentre(box.touched.left, i);
            const float dx = px - cx;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d > outer) {
                if (mode != kDrawModeBlend)
                    writer.Put(i, PixelOp::Write, 0);
                continue;
            }
            if (d < inner) {
                if (clearInside)
                    writer.Put(i, PixelOp::Write, 0);
                continue;
            }
            std::uint32_t a = 255;
            if (d > outerFade) {
                a = 255 - Coverage(d - outerFade);
            } else if (d < innerFade) {
                a = 255 - Coverage(innerFade - d);
                if (mode == kDrawModeOpaque && !clearInside) {
                    // Blended, so the hole's edge keeps what lies beneath.
                    writer.Put(i, PixelOp::Blend, WithAlpha(colour, a));
                    continue;
                }
            }
            std::uint32_t drawn;
            if (gradientKind == kCircleGradientNone) {
                drawn = WithAlpha(colour, ScaleAlpha(a, colourAlpha));
            } else if (gradient.IsRamp()) {
                const std::uint32_t rgb = gradientKind == kCircleGradientVertical
                                              ? rowRgb
                                              : gradient.ColourAt(gradient.Position(px, py));
                drawn = rgb | ScaleAlpha(a, colour1Alpha) << 24;
            } else {
                drawn = WithAlpha(colour, a);
            }
            writer.Put(i, ringOp, drawn);
        }
    }
}

void DrawDisc(PBufferWindow* buffer, const PixelBox& box, float cx, float cy, float radius,
              std::uint32_t colour, int mode)
{
    const float full = radius - 0.5f;
    const float reach = radius + 0.5f;
    const std::uint32_t colourAlpha = colour >> 24;
    // Pixels beyond the disc: untouched in mode 1, written 0 in mode 0, and
    // alpha 0 in the alpha modes.
    const bool clearsOutside = mode != kDrawModeBlend;
    const PixelOp outsideOp = mode == kDrawModeOpaque ? PixelOp::Write : PixelOp::Mode;
    RunWriter writer(buffer, box, mode);
    RowDistances distances(box, cx, cy);
    for (int j = 0; j < box.rows; j++) {
        writer.BeginRow(j);
        distances.SetRow(j);
        const ColumnSpan covered = distances.Within(reach, ColumnSpan{0, box.columns});
        const ColumnSpan inside = distances.Within(full, covered);
        if (covered.begin >= covered.end) {
            if (clearsOutside)
                writer.PutRun(0, box.columns, outsideOp, 0);
            continue;
        }
        if (clearsOutside)
            writer.PutRun(0, covered.begin, outsideOp, 0);
        const auto edge = [&](int i) {
            const std::uint32_t k = Coverage(reach - distances.Distance(i));
            if (mode == kDrawModeBlend)
                writer.Put(i, PixelOp::Blend, WithAlpha(colour, ScaleAlpha(k, colourAlpha)));
            else if (mode == kDrawModeOpaque)
                writer.Put(i, PixelOp::Write, WithAlpha(colour, k));
            else
                writer.Put(i, PixelOp::Mode, k << 24);
        };
        const int insideBegin = inside.begin < inside.end ? inside.begin : covered.end;
        const int insideEnd = inside.begin < inside.end ? inside.end : covered.end;
        for (int i = covered.begin; i < insideBegin; i++)
            edge(i);
        const std::uint32_t insideColour = mode == kDrawModeBlend    ? colour
                                           : mode == kDrawModeOpaque ? WithAlpha(colour, 255)
                                                                     : 0xFF000000u;
        writer.PutRun(insideBegin, insideEnd - insideBegin,
                      mode == kDrawModeBlend ? PixelOp::Blend : outsideOp, insideColour);
        for (int i = insideEnd; i < covered.end; i++)
            edge(i);
        if (clearsOutside)
            writer.PutRun(covered.end, box.columns - covered.end, outsideOp, 0);
    }
}

} // namespace

void render_filled_circle_with_options(PBufferWindow* buffer, bool clipToClippingRectangle,
                                       float cx, float cy, float radius, float ringWidth,
                                       std::uint32_t colour, int mode, int gradientKind, float g1,
                                       std::uint32_t colour1, float g2, std::uint32_t colour2,
                                       bool clearInside)
{
    PixelBox box;
    if (!FindCircleBox(buffer, clipToClippingRectangle, cx, cy, radius, box))
        return;
    if (ringWidth >= 0.0f) {
        const Gradient gradient(gradientKind, g1, colour1, g2, colour2);
        DrawRing(buffer, box, cx, cy, radius, ringWidth, colour, mode, gradient, gradientKind,
                 colour1, clearInside);
    } else {
        DrawDisc(buffer, box, cx, cy, radius, colour, mode);
    }
}

void render_filled_circle_with_options_copy_colours(PBufferWindow* buffer,
                                                    bool clipToClippingRectangle, float cx,
                                                    float cy, float radius, float side)
{
    PixelBox box;
    if (!FindCircleBox(buffer, clipToClippingRectangle, cx, cy, radius, box))
        return;
    const float full = radius - 0.5f;
    const float reach = radius + 0.5f;
    const float sampleX = side < 0.0f ? cx - 1.0f : cx;
    RunWriter writer(buffer, box, kDrawModeBlend);
    RowDistances distances(box, cx, cy);
    for (int j = 0; j < box.rows; j++) {
        writer.BeginRow(j);
        distances.SetRow(j);
        // Read before the row is drawn: the sample may lie in it.
        const std::uint32_t rgb =
            buffer->GetPixel(PPoint(sampleX, box.touched.top + float(j))) & 0x00FFFFFFu;
        const ColumnSpan covered = distances.Within(reach, ColumnSpan{0, box.columns});
        const ColumnSpan inside = distances.Within(full, covered);
        const int insideBegin = inside.begin < inside.end ? inside.begin : covered.end;
        const int insideEnd = inside.begin < inside.end ? inside.end : covered.end;
        const auto edge = [&](int i) {
            writer.Put(i, PixelOp::Blend, WithAlpha(rgb, Coverage(reach - distances.Distance(i))));
        };
        for (int i = covered.begin; i < insideBegin; i++)
            edge(i);
        writer.PutRun(insideBegin, insideEnd - insideBegin, PixelOp::Blend, rgb | 0xFF000000u);
        for (int i = insideEnd; i < covered.end; i++)
            edge(i);
    }
}

namespace
{

// The ball's colour at distance e from the highlight point.
std::uint32_t ShadeColour(std::uint32_t rgb, float e, float radius)
{
    std::uint32_t w = 0;
    bool lighten = e <= radius;
    if (lighten) {
        // e <= radius <= 0 only at the highlight itself, where e / radius
        // tends to 0.
        const float ratio = radius > 0.0f ? 3.0f * e / radius : 0.0f;
        const float v = 250.0f * std::min(1.0f, 1.0f / (ratio + 0.5f) - 0.3f);
        w = v > 0.0f ? std::uint32_t(v) : 0;
    } else {
        // trunc(v) AND 255, taken modulo 256 so that no distance overflows
        // the conversion.
        const float v = (e - radius) * 30.0f;
        w = std::isfinite(v) ? std::uint32_t(std::fmod(std::trunc(double(v)), 256.0)) : 0;
    }
    std::uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t c = (rgb >> shift) & 0xFFu;
        const std::uint32_t shaded =
            lighten ? ((256 - w) * c + 255 * w) >> 8 : ((256 - w) * c) >> 8;
        result |= shaded << shift;
    }
    return result;
}

} // namespace

void render_filled_circle(PBufferWindow* buffer, float cx, float cy, float radius,
                          std::uint32_t colour, bool shaded)
{
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(radius))
        return;
    // The sample points x0 + i lie in the columns floor(x0) + i, so the loops
    // run over columns of the clipping rectangle (never over the radius) and
    // place each point at its column plus x0's fraction.
    const float x0 = cx - radius - 1.0f;
    const float y0 = cy - radius - 1.0f;
    const float xEnd = cx + radius + 1.0f;
    const float yEnd = cy + radius + 1.0f;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(xEnd) || !std::isfinite(yEnd))
        return;
    const float fractionX = x0 - std::floor(x0);
    const float fractionY = y0 - std::floor(y0);
    PixelBox box;
    if (!FindPixelBox(buffer, true, x0, y0, std::ceil(xEnd - fractionX) + 1.0f,
                      std::ceil(yEnd - fractionY) + 1.0f, box))
        return;
    const float full = radius - 0.5f;
    const float reach = radius + 0.5f;
    const float highlightX = cx - 0.3f * radius;
    const float highlightY = cy - 0.3f * radius;
    const std::uint32_t rgb = colour & 0x00FFFFFFu;
    RunWriter writer(buffer, box, kDrawModeBlend);
    for (int j = 0; j < box.rows; j++) {
        const float y = box.touched.top + float(j) + fractionY;
        if (!(y < yEnd))
            break;
        writer.BeginRow(j);
        const float dy = y - cy;
        for (int i = 0; i < box.columns; i++) {
            const float x = box.touched.left + float(i) + fractionX;
            if (!(x < xEnd))
                break;
            const float dx = x - cx;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (!(d <= reach))
                continue;
            const std::uint32_t alpha = d > full ? 255 - Coverage(d - full) : 255;
            std::uint32_t pixelRgb = rgb;
            if (shaded) {
                const float ex = x - highlightX;
                const float ey = y - highlightY;
                pixelRgb = ShadeColour(rgb, std::sqrt(ex * ex + ey * ey), radius);
            }
            writer.Put(i, PixelOp::Blend, pixelRgb | alpha << 24);
        }
    }
}

void render_filled_circle_make_transparent_between_angles(
    PBufferWindow* buffer, bool clipToClippingRectangle, float cx, float cy, float span,
    float endAngle, std::uint32_t colour, std::uint32_t otherColour, float redSlope,
    float greenSlope, float blueSlope, float alphaSlope)
{
    PixelBox box;
    if (!FindPixelBox(buffer, clipToClippingRectangle, -kInfinity, -kInfinity, kInfinity, kInfinity,
                      box))
        return;
    const float startAngle = endAngle - span;
    const float slopes[4] = {blueSlope, greenSlope, redSlope, alphaSlope};
    RunWriter writer(buffer, box, kDrawModeOpaque);
    for (int j = 0; j < box.rows; j++) {
        writer.BeginRow(j);
        const float dy = PixelCentre(box.touched.top, j) - cy;
        for (int i = 0; i < box.columns; i++) {
            const float dx = PixelCentre(box.touched.left, i) - cx;
            float angle = std::atan2(dy, dx);
            if (angle < 0.0f)
                angle += kTwoPi;
            if (angle >= kTwoPi)
                angle -= kTwoPi;
            const bool swept = (angle >= startAngle && angle < endAngle) ||
                               (angle >= startAngle + kTwoPi && angle < endAngle + kTwoPi);
            if (!swept) {
                writer.Put(i, PixelOp::Write, otherColour);
                continue;
            }
            float t = std::fmod(endAngle - angle, kTwoPi);
            if (t < 0.0f)
                t += kTwoPi;
            std::uint32_t pixel = 0;
            for (int c = 0; c < 4; c++) {
                const float channel = float((colour >> (8 * c)) & 0xFFu);
                pixel |= ClampChannel(channel + t * slopes[c]) << (8 * c);
            }
            writer.Put(i, PixelOp::Write, pixel);
        }
    }
}
