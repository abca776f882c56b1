#include "framework/RenderingKit/PGradientFill.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/UtilityKit/PBufferKernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace
{

// A channel's whole 16.16 range is below 2^24, so from this many pixels on
// every step is 0 and every further pixel changes nothing: distances,
// spans and offsets are held at it before they become integers.
constexpr double kFarPixels = double(1 << 30);

// Columns of colours the horizontal gradient prepares at a time.
constexpr int kChunkColumns = 512;

constexpr int kChannelShifts[4] = {24, 16, 8, 0};

int ChannelOf(std::uint32_t color, int shift)
{
    return int((color >> shift) & 0xFFu);
}

// Distances, offsets and counts in pixels, as whole numbers for the 16.16
// arithmetic: negative ones and NaN give 0, far ones kFarPixels.
std::int64_t WholePixels(double pixels)
{
    if (!(pixels > 0.0))
        return 0;
    return std::int64_t(std::min(pixels, kFarPixels));
}

// One axis of the two-point gradient (rows of the vertical one, columns of
// the horizontal one). Lines are whole pixel rows or columns in drawing
// coordinates. The line holding the upper point has k = 0 steps, the next
// k = 1, ...; lines before it take the start colour and lines from the one
// holding the lower point on the end colour. Anchoring the steps at whole
// lines keeps every line filled once also when the points are fractional,
// and a clipped repaint on the same steps as the whole gradient.
struct AxisGradient {
    double firstLine = 0.0;
    double endLine = 0.0;
    std::int64_t n = 1;
    std::uint32_t startColor = 0;
    std::uint32_t endColor = 0;
    std::int64_t start[4] = {};
    std::int64_t step[4] = {};

    // False for points that are not finite.
    bool SetTo(float a1, std::uint32_t c1, float a2, std::uint32_t c2)
    {
        if (!std::isfinite(a1) || !std::isfinite(a2))
            return false;
        if (a1 == a2)
            a2 += 1.0f;
        const bool firstIsUpper = a1 <= a2;
        const float upper = firstIsUpper ? a1 : a2;
        const float lower = firstIsUpper ? a2 : a1;
        startColor = firstIsUpper ? c1 : c2;
        endColor = firstIsUpper ? c2 : c1;
        // Points less than a pixel apart (or so far out that adding 1 left
        // them equal) spread the steps over 10 lines, of which only the first
        // lies before the lower point's line.
        n = WholePixels(double(lower - upper));
        if (n == 0)
            n = 10;
        firstLine = std::floor(double(upper));
        endLine = std::floor(double(lower));
        for (int c = 0; c < 4; c++) {
            const int from = ChannelOf(startColor, kChannelShifts[c]);
            const int to = ChannelOf(endColor, kChannelShifts[c]);
            start[c] = std::int64_t(from) << 16;
            // Truncates toward zero, so n steps never pass the end value.
            step[c] = std::int64_t(to - from) * 65536 / n;
        }
        return true;
    }

    // The colour after k steps, k held to 0..n.
    std::uint32_t Stepped(double k) const
    {
        const std::int64_t steps = std::min(WholePixels(k), n);
        std::uint32_t color = 0;
        for (int c = 0; c < 4; c++)
            color |= std::uint32_t((start[c] + steps * step[c]) >> 16) << kChannelShifts[c];
        return color;
    }

    std::uint32_t AtLine(double line) const
    {
        if (line < firstLine)
            return startColor;
        if (line >= endLine)
            return endColor;
        return Stepped(line - firstLine);
    }
};

int GradientMode(std::uint32_t c1)
{
    return (c1 >> 24) < 255 ? kDrawModeBlend : kDrawModeOpaque;
}

// A 16.16 channel ramp along a row from `from` at x1: (to - from) x 65536 /
// span per pixel, starting `offset` pixels in (the clipped part of the row),
// the whole part held between from and to. A span of 0 (the row lies within
// one whole step) does not step.
class ChannelRamp
{
public:
    ChannelRamp(int from, int to, std::int64_t span, float offset)
        : fLow(std::min(from, to)), fHigh(std::max(from, to))
    {
        fStep = span == 0 ? 0 : std::int64_t(to - from) * 65536 / span;
        fValue = std::int64_t(from) << 16;
        if (fStep != 0) {
            // The advance in single precision, truncated; far offsets are
            // held where the clamp below decides the value anyway.
            const double advance = std::trunc(double(float(fStep) * offset));
            const double limit = kFarPixels * 65536.0;
            fValue += std::int64_t(std::clamp(std::isnan(advance) ? 0.0 : advance, -limit, limit));
        }
    }

    // The current whole part, then one step on.
    std::uint32_t Next()
    {
        const std::int64_t whole = std::clamp<std::int64_t>(fValue >> 16, fLow, fHigh);
        fValue += fStep;
        return std::uint32_t(whole);
    }

private:
    std::int64_t fValue;
    std::int64_t fStep;
    std::int64_t fLow;
    std::int64_t fHigh;
};

// The clipped pixels of the row (x1, y, x2, y + 1) and what its ramps need.
struct ClippedRow {
    std::uint32_t* pixels = nullptr;
    int count = 0;
    std::int64_t span = 0; // trunc(x2) - trunc(x1)
    float offset = 0.0f;   // touched.left - x1
};

bool ClipRow(PBufferWindow& buffer, float x1, float x2, float y, ClippedRow& row)
{
    void* first = nullptr;
    const PRect touched = buffer.PointerAndStep(PRect(x1, y, x2, y + 1.0f), &first, nullptr);
    if (!touched.IsValid())
        return false;
    row.pixels = static_cast<std::uint32_t*>(first);
    row.count = touched.IntegerWidth();
    // x2 > x1 here (or the row would be empty), so the span is not negative.
    row.span = WholePixels(std::trunc(double(x2)) - std::trunc(double(x1)));
    row.offset = touched.left - x1;
    return true;
}

// One HCL component `offset` pixels on; a component that does not change
// stays exact also at offsets that would multiply into NaN.
float HclComponent(float from, float step, float offset)
{
    return step == 0.0f ? from : from + step * offset;
}

std::uint32_t HclAt(const ui_hcl_color& from, const ui_hcl_color& step, double offset)
{
    const float k = float(offset);
    return ui_hcl_color::HCLToRGB(HclComponent(from.h, step.h, k), HclComponent(from.c, step.c, k),
                                  HclComponent(from.l, step.l, k),
                                  HclComponent(from.alpha, step.alpha, k));
}

ui_hcl_color HclStep(const ui_hcl_color& c1, const ui_hcl_color& c2, float pixels)
{
    return ui_hcl_color{(c2.h - c1.h) / pixels, (c2.c - c1.c) / pixels, (c2.l - c1.l) / pixels,
                        (c2.alpha - c1.alpha) / pixels};
}

// The HCL gradients. Steps are counted from the first column (row) that r
// covers, so a repaint clipped on the left (top) continues the gradient
// instead of restarting it. Across, the first touched row is worked out
// pixel by pixel and copied into the others; down, each row is one colour.
PRect HclGradient(PBufferWindow& buffer, PRect r, const ui_hcl_color& c1, const ui_hcl_color& c2,
                  bool vertical)
{
    void* first = nullptr;
    const PRect touched = buffer.PointerAndStep(r, &first, nullptr);
    if (!touched.IsValid())
        return touched;
    const ui_hcl_color step = HclStep(c1, c2, vertical ? r.Height() : r.Width());
    const double skipped = vertical ? double(touched.top) - std::floor(double(r.top))
                                    : double(touched.left) - std::floor(double(r.left));
    const int columns = touched.IntegerWidth();
    const int rows = touched.IntegerHeight();
    auto* row = static_cast<std::uint32_t*>(first);
    if (vertical) {
        for (int j = 0; j < rows; j++, row += buffer.width)
            simd_fill_scanline_opaque(row, columns, HclAt(c1, step, skipped + j));
        return touched;
    }
    for (int i = 0; i < columns; i++)
        row[i] = HclAt(c1, step, skipped + i);
    for (int j = 1; j < rows; j++)
        simd_copy_scanline(row, row + std::ptrdiff_t(j) * buffer.width, columns);
    return touched;
}

PRect GeneralGradient(PBufferWindow& buffer, PRect r, PPoint p1, std::uint32_t c1, PPoint p2,
                      std::uint32_t c2)
{
    void* first = nullptr;
    const PRect touched = buffer.PointerAndStep(r, &first, nullptr);
    if (!touched.IsValid())
        return touched;
    // In double, from finite points that differ in both x and y: the squared
    // length is positive and finite, and the projections of pixel centres
    // (whole numbers and halves) are exact, so pixels at the same distance
    // along the gradient get the same t.
    const double dx = double(p2.x) - double(p1.x);
    const double dy = double(p2.y) - double(p1.y);
    const double length2 = dx * dx + dy * dy;
    const bool blend = (c1 >> 24) < 255;
    const std::uint32_t alpha = c1 & 0xFF000000u;
    const int red = ChannelOf(c1, 16), green = ChannelOf(c1, 8), blue = ChannelOf(c1, 0);
    const int redDelta = ChannelOf(c2, 16) - red;
    const int greenDelta = ChannelOf(c2, 8) - green;
    const int blueDelta = ChannelOf(c2, 0) - blue;
    const int columns = touched.IntegerWidth();
    const int rows = touched.IntegerHeight();
    auto* row = static_cast<std::uint32_t*>(first);
    for (int j = 0; j < rows; j++, row += buffer.width) {
        const double py = double(touched.top) + j + 0.5;
        const double rowStart = (double(touched.left) + 0.5 - p1.x) * dx + (py - p1.y) * dy;
        for (int i = 0; i < columns; i++) {
            const double t = (rowStart + i * dx) / length2;
            // t <= 0 gives f = 0, which is c1 exactly, and t >= 1 gives
            // f = 65536, which is c2 exactly; below 1, t x 65536 stays below
            // 65536, so the clamp changes nothing else.
            const int f = int(std::clamp(t * 65536.0, 0.0, 65536.0));
            // The shift of a negative product is arithmetic: a floor.
            const std::uint32_t rgb = std::uint32_t(red + ((f * redDelta) >> 16)) << 16 |
                                      std::uint32_t(green + ((f * greenDelta) >> 16)) << 8 |
                                      std::uint32_t(blue + ((f * blueDelta) >> 16));
            row[i] = blend ? OverlayColor(row[i], alpha | rgb) : 0xFF000000u | rgb;
        }
    }
    return touched;
}

} // namespace

PRect p_fill_gradient_rectangle_all_channels(PBufferWindow& buffer, PRect r, PPoint p1,
                                             std::uint32_t c1, PPoint p2, std::uint32_t c2)
{
    if (!std::isfinite(p1.x) || !std::isfinite(p1.y) || !std::isfinite(p2.x) ||
        !std::isfinite(p2.y))
        return PRect();
    if (p1.x == p2.x)
        return p_fill_vertical_gradient_rectangle_all_channels(buffer, r, p1, c1, p2, c2);
    if (p1.y == p2.y)
        return p_fill_horizontal_gradient_rectangle_all_channels(buffer, r, p1, c1, p2, c2);
    return GeneralGradient(buffer, r, p1, c1, p2, c2);
}

PRect p_fill_vertical_gradient_rectangle_all_channels(PBufferWindow& buffer, PRect r, PPoint p1,
                                                      std::uint32_t c1, PPoint p2, std::uint32_t c2)
{
    AxisGradient gradient;
    if (!gradient.SetTo(p1.y, c1, p2.y, c2))
        return PRect();
    const PRect touched = buffer.PointerAndStep(r, nullptr, nullptr);
    if (!touched.IsValid())
        return touched;
    const int mode = GradientMode(c1);
    const double top = touched.top;
    const double bottom = touched.bottom;
    const double gradientTop = std::clamp(gradient.firstLine, top, bottom);
    const double gradientBottom = std::clamp(gradient.endLine, gradientTop, bottom);
    if (gradientTop > top)
        p_bufferfill_rectangle(&buffer,
                               PRect(touched.left, touched.top, touched.right, float(gradientTop)),
                               mode, gradient.startColor);
    // Whole rows of the buffer (|y| < 2^24), so the loop counts exactly.
    for (double y = gradientTop; y < gradientBottom; y += 1.0)
        p_bufferfill_rectangle(&buffer,
                               PRect(touched.left, float(y), touched.right, float(y + 1.0)), mode,
                               gradient.Stepped(y - gradient.firstLine));
    if (gradientBottom < bottom)
        p_bufferfill_rectangle(
            &buffer, PRect(touched.left, float(gradientBottom), touched.right, touched.bottom),
            mode, gradient.endColor);
    return touched;
}

PRect p_fill_horizontal_gradient_rectangle_all_channels(PBufferWindow& buffer, PRect r, PPoint p1,
                                                        std::uint32_t c1, PPoint p2,
                                                        std::uint32_t c2)
{
    AxisGradient gradient;
    if (!gradient.SetTo(p1.x, c1, p2.x, c2))
        return PRect();
    void* first = nullptr;
    const PRect touched = buffer.PointerAndStep(r, &first, nullptr);
    if (!touched.IsValid())
        return touched;
    const bool blend = GradientMode(c1) == kDrawModeBlend;
    const int columns = touched.IntegerWidth();
    const int rows = touched.IntegerHeight();
    auto* pixels = static_cast<std::uint32_t*>(first);
    const std::ptrdiff_t stride = buffer.width;
    // Every row has the same colours: they are worked out once per chunk of
    // columns and then copied, or blended run by run of equal colours, into
    // each row.
    std::uint32_t colors[kChunkColumns];
    for (int x0 = 0; x0 < columns; x0 += kChunkColumns) {
        const int count = std::min(kChunkColumns, columns - x0);
        for (int i = 0; i < count; i++)
            colors[i] = gradient.AtLine(double(touched.left) + x0 + i);
        for (int y = 0; y < rows; y++) {
            std::uint32_t* row = pixels + y * stride + x0;
            if (!blend) {
                simd_copy_scanline(colors, row, count);
                continue;
            }
            for (int i = 0; i < count;) {
                int end = i + 1;
                while (end < count && colors[end] == colors[i])
                    end++;
                simd_fill_scanline_alpha(row + i, end - i, colors[i]);
                i = end;
            }
        }
    }
    return touched;
}

void draw_gradient_hline(PBufferWindow& buffer, float x1, float x2, float y, std::uint32_t c1,
                         std::uint32_t c2)
{
    ClippedRow row;
    if (!ClipRow(buffer, x1, x2, y, row))
        return;
    ChannelRamp red(ChannelOf(c1, 16), ChannelOf(c2, 16), row.span, row.offset);
    ChannelRamp green(ChannelOf(c1, 8), ChannelOf(c2, 8), row.span, row.offset);
    ChannelRamp blue(ChannelOf(c1, 0), ChannelOf(c2, 0), row.span, row.offset);
    for (int i = 0; i < row.count; i++)
        row.pixels[i] = 0xFF000000u | red.Next() << 16 | green.Next() << 8 | blue.Next();
}

void draw_gradient_hline_with_alpha(PBufferWindow& buffer, float x1, float x2, float y,
                                    std::uint32_t color, std::uint32_t alpha1, std::uint32_t alpha2,
                                    int mode)
{
    ClippedRow row;
    if (!ClipRow(buffer, x1, x2, y, row))
        return;
    ChannelRamp alpha(int(alpha1 & 0xFFu), int(alpha2 & 0xFFu), row.span, row.offset);
    const std::uint32_t rgb = color & 0x00FFFFFFu;
    for (int i = 0; i < row.count; i++) {
        const std::uint32_t a = alpha.Next();
        if (mode != kDrawModeBlend) {
            row.pixels[i] = a << 24 | rgb;
            continue;
        }
        const std::uint32_t d = row.pixels[i];
        std::uint32_t mixed = 0xFF000000u;
        for (int shift = 0; shift <= 16; shift += 8)
            mixed |= (((256 - a) * ((d >> shift) & 0xFFu) + a * ((color >> shift) & 0xFFu)) >> 8)
                     << shift;
        row.pixels[i] = mixed;
    }
}

PRect p_bufferfill_hgradient_rectangle(PBufferWindow& buffer, PRect r, int mode,
                                       std::uint32_t color, unsigned short alpha1,
                                       unsigned short alpha2)
{
    const PRect touched = buffer.PointerAndStep(r, nullptr, nullptr);
    if (!touched.IsValid())
        return touched;
    const float left = std::floor(r.left + 0.5f);
    const float right = std::floor(r.right + 0.5f);
    const int rows = touched.IntegerHeight();
    for (int j = 0; j < rows; j++)
        draw_gradient_hline_with_alpha(buffer, left, right, touched.top + float(j), color, alpha1,
                                       alpha2, mode);
    return touched;
}

PRect p_bufferfill_hgradient_rectangle(PBufferWindow& buffer, PRect r, ui_hcl_color c1,
                                       ui_hcl_color c2)
{
    return HclGradient(buffer, r, c1, c2, false);
}

PRect p_bufferfill_vgradient_rectangle(PBufferWindow& buffer, PRect r, ui_hcl_color c1,
                                       ui_hcl_color c2)
{
    return HclGradient(buffer, r, c1, c2, true);
}

PRect p_bufferfill_vgradient_rectangle_alphaonly(PBufferWindow& buffer, PRect r,
                                                 unsigned short alpha1, unsigned short alpha2)
{
    void* first = nullptr;
    const PRect touched = buffer.PointerAndStep(r, &first, nullptr);
    if (!touched.IsValid())
        return touched;
    const int from = alpha1 & 0xFF;
    const int to = alpha2 & 0xFF;
    // A single-precision division by the height, which may be tiny: the step
    // is held to the whole range before it becomes an integer.
    const float range = float(to - from) * 65536.0f;
    const float exactStep = range / r.Height();
    const double limit = std::fabs(double(range));
    const auto step = std::int64_t(std::clamp(std::trunc(double(exactStep)), -limit, limit));
    const int low = std::min(from, to);
    const int high = std::max(from, to);
    const std::int64_t skipped = WholePixels(double(touched.top) - std::floor(double(r.top)));
    const int columns = touched.IntegerWidth();
    const int rows = touched.IntegerHeight();
    auto* row = static_cast<std::uint32_t*>(first);
    for (int j = 0; j < rows; j++, row += buffer.width) {
        const std::int64_t factor = ((std::int64_t(from) << 16) + (skipped + j) * step) >> 16;
        const auto f = std::uint32_t(std::clamp<std::int64_t>(factor, low, high));
        p_fill_scanline_multiply_alpha_only(row, f << 24, columns);
    }
    return touched;
}
