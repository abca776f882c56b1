#include "framework/RenderingKit/PLineDrawing.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PLineDrawingPrivate.h"
#include "framework/UtilityKit/PBufferKernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace
{

// Beyond this floats no longer hold every whole pixel; the fills touch
// nothing there either.
constexpr double kExactFloatRange = 16777216.0;

} // namespace

namespace p_line_drawing_private
{

namespace
{

double Fraction(double v)
{
    return v - std::floor(v);
}

} // namespace

bool PlanLineWalk(const PBufferWindow& buffer, float x1, float y1, float x2, float y2,
                  LineWalk* walk)
{
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
        return false;
    const PRect clip = buffer.clip;
    // Also false for NaN edges.
    if (!(clip.left < clip.right && clip.top < clip.bottom))
        return false;
    if (!(std::fabs(clip.left) <= kExactFloatRange && std::fabs(clip.right) <= kExactFloatRange &&
          std::fabs(clip.top) <= kExactFloatRange && std::fabs(clip.bottom) <= kExactFloatRange))
        return false;

    // Rejected only when both ends lie beyond one edge by more than a band
    // can reach, so a line just outside the clipping rectangle still draws
    // the partial pixels that fall inside it: a repaint of part of a window
    // then gives the same pixels as a repaint of the whole.
    const double left = double(clip.left) - kLineReach;
    const double top = double(clip.top) - kLineReach;
    const double right = double(clip.right) + kLineReach;
    const double bottom = double(clip.bottom) + kLineReach;
    if ((x1 > right && x2 > right) || (x1 < left && x2 < left) || (y1 > bottom && y2 > bottom) ||
        (y1 < top && y2 < top))
        return false;

    LineWalk w;
    double major1 = x1, minor1 = y1, major2 = x2, minor2 = y2;
    double majorLo = left, majorHi = right, minorLo = top, minorHi = bottom;
    // A tie is x-major.
    w.steep = std::fabs(double(y2) - y1) > std::fabs(double(x2) - x1);
    if (w.steep) {
        std::swap(major1, minor1);
        std::swap(major2, minor2);
        std::swap(majorLo, minorLo);
        std::swap(majorHi, minorHi);
    }
    if (major2 < major1) {
        std::swap(major1, major2);
        std::swap(minor1, minor2);
    }
    const double run = major2 - major1;
    w.gradient = run == 0 ? 0 : (minor2 - minor1) / run;

    w.xend = std::floor(major1 + 0.5);
    w.yend = minor1 + w.gradient * (w.xend - major1);
    w.xgap = 1 - Fraction(major1 + 0.5);
    w.xend2 = std::floor(major2 + 0.5);
    w.yend2 = minor2 + w.gradient * (w.xend2 - major2);
    w.xgap2 = Fraction(major2 + 0.5);

    auto nearClip = [&](double major, double minor) {
        return major >= majorLo && major <= majorHi && minor >= minorLo && minor <= minorHi;
    };
    w.drawFirst = nearClip(w.xend, w.yend);
    w.drawSecond = nearClip(w.xend2, w.yend2);

    // The body, cut to the positions whose minor coordinate lies near the
    // clipping rectangle; one more position on each side covers rounding.
    double first = std::max(w.xend + 1, std::floor(majorLo));
    double last = std::min(w.xend2 - 1, std::ceil(majorHi));
    if (w.gradient != 0) {
        double a = w.xend + (minorLo - w.yend) / w.gradient;
        double b = w.xend + (minorHi - w.yend) / w.gradient;
        if (a > b)
            std::swap(a, b);
        first = std::max(first, std::floor(a) - 1);
        last = std::min(last, std::ceil(b) + 1);
    } else if (!(w.yend >= minorLo && w.yend <= minorHi)) {
        last = first - 1;
    }
    // Both bounds now lie within the clipping rectangle's reach, so they fit
    // a long long. Written so that NaN walks nothing.
    if (first <= last) {
        w.bodyFirst = (long long)first;
        w.bodyLast = (long long)last;
    }
    *walk = w;
    return true;
}

} // namespace p_line_drawing_private

namespace
{

using p_line_drawing_private::LineWalk;
using p_line_drawing_private::PlanLineWalk;

// The largest band: wider lines draw this one.
constexpr int kMaxWidth = 5;

std::uint32_t WithCoverage(std::uint32_t color, double coverage)
{
    const double alpha = std::clamp(coverage, 0.0, 1.0) * 255.0;
    return (color & 0x00FFFFFFu) | std::uint32_t(alpha) << 24;
}

// Where a line's pixels go. Every run is a whole-pixel rectangle one pixel
// across, filled as p_bufferfill_rectangle fills it: clipped to the clipping
// rectangle rounded out to whole pixels and to the buffer, then the mode's
// kernel. In a buffer with a whole origin (every buffer drawn into) that
// clipping is worked out once per line and each run goes straight to the
// scalar kernel, which gives the same pixels as the dispatched one; any
// other buffer takes p_bufferfill_rectangle itself.
class PixelTarget
{
public:
    PixelTarget(PBufferWindow* buffer, int mode) : fBuffer(buffer), fMode(mode)
    {
        const PBufferWindow& b = *buffer;
        const double ox = b.origin.x;
        const double oy = b.origin.y;
        fDirect = b.pixels != nullptr && b.bytes_per_pixel == 4 && std::floor(ox) == ox &&
                  std::floor(oy) == oy && std::fabs(ox) + b.width <= kExactFloatRange &&
                  std::fabs(oy) + b.height <= kExactFloatRange && b.clip.left < b.clip.right &&
                  b.clip.top < b.clip.bottom;
        if (!fDirect)
            return;
        // In drawing coordinates, half-open.
        fLeft = std::max(ox, std::floor(double(b.clip.left)));
        fTop = std::max(oy, std::floor(double(b.clip.top)));
        fRight = std::min(ox + b.width, std::ceil(double(b.clip.right)));
        fBottom = std::min(oy + b.height, std::ceil(double(b.clip.bottom)));
        fOriginX = ox;
        fOriginY = oy;
    }

    // `count` pixels from minor coordinate `minor` at major position
    // `major`, whole numbers all.
    void Run(bool steep, double major, double minor, int count, std::uint32_t color) const
    {
        if (!fDirect) {
            const PRect r =
                steep ? PRect(float(minor), float(major), float(minor + count), float(major + 1))
                      : PRect(float(major), float(minor), float(major + 1), float(minor + count));
            p_bufferfill_rectangle(fBuffer, r, fMode, color);
            return;
        }
        const double majorLo = steep ? fTop : fLeft;
        const double majorHi = steep ? fBottom : fRight;
        const double minorLo = steep ? fLeft : fTop;
        const double minorHi = steep ? fRight : fBottom;
        const double from = std::max(minor, minorLo);
        const double to = std::min(minor + count, minorHi);
        // Written so that NaN draws nothing.
        if (!(major >= majorLo && major < majorHi && from < to))
            return;
        const std::ptrdiff_t stride = fBuffer->width;
        const auto n = int(to - from);
        if (steep) {
            Fill(fBuffer->pixels + std::ptrdiff_t(major - fOriginY) * stride +
                     std::ptrdiff_t(from - fOriginX),
                 n, color);
            return;
        }
        std::uint32_t* pixel = fBuffer->pixels + std::ptrdiff_t(from - fOriginY) * stride +
                               std::ptrdiff_t(major - fOriginX);
        for (int i = 0; i < n; i++, pixel += stride)
            Fill(pixel, 1, color);
    }

    void Plot(bool steep, double major, double minor, double coverage, std::uint32_t color) const
    {
        Run(steep, major, minor, 1, WithCoverage(color, coverage));
    }

private:
    void Fill(std::uint32_t* pixels, int n, std::uint32_t color) const
    {
        switch (fMode) {
        case kDrawModeOpaque:
            p_scalar_fill_scanline_opaque(pixels, n, color);
            break;
        case kDrawModeBlend:
            p_scalar_fill_scanline_alpha(pixels, n, color);
            break;
        case kDrawModeAlphaOnly:
            p_scalar_fill_scanline_alpha_only(pixels, n, color);
            break;
        case kDrawModeMultiplyAlpha:
            p_fill_scanline_multiply_alpha_only(pixels, color, n);
            break;
        default:
            break;
        }
    }

    PBufferWindow* fBuffer;
    int fMode;
    bool fDirect = false;
    double fLeft = 0;
    double fTop = 0;
    double fRight = 0;
    double fBottom = 0;
    double fOriginX = 0;
    double fOriginY = 0;
};

// The band of `width` pixels at one major position around minor coordinate
// `minor`. `gap` weights the near partial pixel (and at width 1 both): the
// share of an end's pixel the line reaches into; 1 in the body.
void Band(const PixelTarget& target, bool steep, double major, double minor, double gap, int width,
          std::uint32_t color)
{
    const double ip = std::floor(minor);
    const double f = minor - ip;
    if (width <= 1) {
        target.Plot(steep, major, ip, (1 - f) * gap, color);
        target.Plot(steep, major, ip + 1, f * gap, color);
        return;
    }
    const double firstRow = ip - width / 2;
    target.Plot(steep, major, firstRow, (1 - f) * gap, color);
    target.Run(steep, major, firstRow + 1, width - 1, color | 0xFF000000u);
    target.Plot(steep, major, firstRow + width, f, color);
}

// The two ends, then the body, each position a band.
void Walk(const PixelTarget& target, const LineWalk& w, int width, std::uint32_t color)
{
    if (w.drawFirst)
        Band(target, w.steep, w.xend, w.yend, w.xgap, width, color);
    if (w.drawSecond)
        Band(target, w.steep, w.xend2, w.yend2, w.xgap2, width, color);
    for (long long m = w.bodyFirst; m <= w.bodyLast; m++)
        Band(target, w.steep, double(m), w.yend + w.gradient * (double(m) - w.xend), 1, width,
             color);
}

} // namespace

void draw_antialiased_line(PBufferWindow* buffer, float x1, float y1, float x2, float y2,
                           std::uint32_t color, int mode)
{
    LineWalk w;
    if (buffer == nullptr || !PlanLineWalk(*buffer, x1, y1, x2, y2, &w))
        return;
    Walk(PixelTarget(buffer, mode), w, 1, color);
}

void draw_antialiased_line_width(PBufferWindow* buffer, float x1, float y1, float x2, float y2,
                                 std::uint32_t color, int width, int mode)
{
    if (buffer == nullptr || !std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) ||
        !std::isfinite(y2))
        return;
    width = std::clamp(width, 1, kMaxWidth);

    // One column of a sampled curve: no walk and no division. The rows are
    // those the band of a longer line takes at the same minor coordinate, so
    // a curve drawn of short and long segments shows no steps.
    if (x2 - x1 == 1.0f && std::fabs(y2 - y1) <= 1.0f) {
        const double c = (double(y1) + double(y2)) / 2;
        const double floorC = std::floor(c);
        const std::uint32_t a = std::uint32_t((1 - (c - floorC)) * 255);
        const std::uint32_t rgb = color & 0x00FFFFFFu;
        const double firstRow = floorC - width / 2;
        // Spanning x1 to x2: one column when x1 is whole, else the two it
        // straddles.
        const bool oneColumn = std::floor(x1) == x1;
        const PixelTarget target(buffer, mode);
        auto rows = [&](double top, int count, std::uint32_t alpha) {
            if (oneColumn)
                target.Run(false, x1, top, count, rgb | alpha << 24);
            else
                p_bufferfill_rectangle(buffer, PRect(x1, float(top), x2, float(top + count)), mode,
                                       rgb | alpha << 24);
        };
        rows(firstRow, 1, a);
        if (width > 1)
            rows(firstRow + 1, width - 1, 255);
        rows(firstRow + width, 1, 255 - a);
        return;
    }

    if (x1 == x2 && y1 == y2)
        return;
    LineWalk w;
    if (!PlanLineWalk(*buffer, x1, y1, x2, y2, &w))
        return;
    Walk(PixelTarget(buffer, mode), w, width, color);
}

bool p_clip_line_against_rectangle(PRect r, PPoint* p1, PPoint* p2)
{
    if (p1 == nullptr || p2 == nullptr)
        return false;
    const double left = r.left, top = r.top, right = r.right, bottom = r.bottom;
    const double ax = p1->x, ay = p1->y, bx = p2->x, by = p2->y;
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) ||
        !std::isfinite(bottom) || !std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) ||
        !std::isfinite(by) || left > right || top > bottom)
        return false;
    constexpr double kEpsilon = 1.0 / 4096;
    const double dx = bx - ax;
    const double dy = by - ay;
    auto inside = [&](double x, double y) {
        return x >= left && x <= right && y >= top && y <= bottom;
    };

    if (std::fabs(dx) <= kEpsilon && std::fabs(dy) <= kEpsilon) {
        if (!inside(ax, ay))
            return false;
        *p2 = *p1;
        return true;
    }
    if (std::fabs(dx) <= kEpsilon) {
        if (ax < left || ax > right || (ay < top && by < top) || (ay > bottom && by > bottom))
            return false;
        p1->y = float(std::clamp(ay, top, bottom));
        p2->y = float(std::clamp(by, top, bottom));
        p2->x = p1->x;
        return true;
    }
    if (std::fabs(dy) <= kEpsilon) {
        if (ay < top || ay > bottom || (ax < left && bx < left) || (ax > right && bx > right))
            return false;
        p1->x = float(std::clamp(ax, left, right));
        p2->x = float(std::clamp(bx, left, right));
        p2->y = p1->y;
        return true;
    }

    // The part inside is the parameter range [enter, leave] of p1 + t x d:
    // the latest crossing into each edge's half-plane and the earliest
    // crossing out, both within the segment. Both ends come from the one
    // line equation, so a segment through a corner keeps its single point
    // and a crossing rounded just off an edge cannot pick the wrong edge.
    double enter = 0;
    double leave = 1;
    auto edge = [&](double towardOutside, double room) {
        // Inside this edge while towardOutside x t <= room; towardOutside is
        // never 0 here.
        const double t = room / towardOutside;
        if (towardOutside < 0)
            enter = std::max(enter, t);
        else
            leave = std::min(leave, t);
    };
    edge(-dx, ax - left);
    edge(dx, right - ax);
    edge(-dy, ay - top);
    edge(dy, bottom - ay);
    if (!(enter <= leave))
        return false;
    auto place = [&](double t, PPoint* p) {
        // Clamped so rounding cannot leave the rectangle; whole edges are
        // floats, so the float of a clamped value stays inside too.
        p->x = float(std::clamp(ax + t * dx, left, right));
        p->y = float(std::clamp(ay + t * dy, top, bottom));
    };
    if (leave < 1)
        place(leave, p2);
    if (enter > 0)
        place(enter, p1);
    return true;
}

namespace
{

// 22.10 fixed point of a drawing coordinate, truncated toward zero. The
// inputs lie within +-2^24, so 64 bits never overflow.
long long Fixed(double v)
{
    return (long long)std::trunc(v * 1024);
}

// n / d rounded toward minus infinity, for d > 0.
long long FloorDivide(long long n, long long d)
{
    const long long q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

// The first and last whole pixel index, counted from `origin`, of the pixels
// that reach into lo .. hi and lie in 0 .. count - 1; first > last when
// there are none (also when lo .. hi is empty). Worked in double so any
// finite edge is safe.
void PixelSpan(double origin, double lo, double hi, int count, long long* first, long long* last)
{
    const double from = std::max(0.0, std::floor(lo - origin));
    const double to = std::min(double(count) - 1, std::ceil(hi - origin) - 1);
    *first = 0;
    *last = -1;
    if (lo < hi && from <= to) {
        *first = (long long)from;
        *last = (long long)to;
    }
}

} // namespace

void p_stroke_line(PBufferWindow& buffer, PRect r, PPoint a, PPoint b, int mode,
                   std::uint32_t color)
{
    if ((mode != kDrawModeOpaque && mode != kDrawModeBlend) || buffer.pixels == nullptr ||
        buffer.bytes_per_pixel != 4 || buffer.width <= 0 || buffer.height <= 0)
        return;
    if (!(std::fabs(double(buffer.origin.x)) + buffer.width <= kExactFloatRange &&
          std::fabs(double(buffer.origin.y)) + buffer.height <= kExactFloatRange))
        return;
    const PRect& clip = buffer.clip;
    // Also false for NaN edges.
    if (!(clip.left <= clip.right && clip.top <= clip.bottom) || !std::isfinite(r.left) ||
        !std::isfinite(r.top) || !std::isfinite(r.right) || !std::isfinite(r.bottom))
        return;

    // The pixels that may be set, as indices into the buffer.
    long long left = 0, right = -1, top = 0, bottom = -1;
    PixelSpan(buffer.origin.x, std::max(double(clip.left), double(r.left)),
              std::min(double(clip.right), double(r.right)), buffer.width, &left, &right);
    PixelSpan(buffer.origin.y, std::max(double(clip.top), double(r.top)),
              std::min(double(clip.bottom), double(r.bottom)), buffer.height, &top, &bottom);
    if (left > right || top > bottom)
        return;

    // The line is worked out from its ends alone, never from the clipping:
    // a repaint of any part of the buffer then sets exactly the pixels of
    // the whole line there. Ends far beyond any buffer are first brought in
    // along the line, the same way for every buffer.
    auto within = [](PPoint p) {
        return std::fabs(p.x) <= kExactFloatRange && std::fabs(p.y) <= kExactFloatRange;
    };
    if (!within(a) || !within(b)) {
        const auto range = float(kExactFloatRange);
        if (!p_clip_line_against_rectangle(PRect(-range, -range, range, range), &a, &b))
            return;
    }
    const long long originX = Fixed(buffer.origin.x);
    const long long originY = Fixed(buffer.origin.y);
    long long x0 = (Fixed(a.x) - originX) >> 10;
    long long y0 = (Fixed(a.y) - originY) >> 10;
    long long x1 = (Fixed(b.x) - originX) >> 10;
    long long y1 = (Fixed(b.y) - originY) >> 10;

    std::uint32_t* const pixels = buffer.pixels;
    const long long stride = buffer.width;
    auto put = [&](long long px, long long py) {
        std::uint32_t& pixel = pixels[std::ptrdiff_t(py * stride + px)];
        pixel = mode == kDrawModeOpaque ? color : OverlayColor(pixel, color);
    };

    // Bresenham's line between the end pixels, in closed form: along the
    // major axis every position from one end pixel to the other, the minor
    // coordinate rounded from the straight line between them (a tie toward
    // the larger), so both end pixels are always reached and any position
    // can be computed without walking from the start. The ends are ordered
    // by the major axis, so a line and its reverse set the same pixels.
    // Deltas are below 2^27, so the products stay below 2^55.
    const bool steep = std::llabs(y1 - y0) > std::llabs(x1 - x0);
    if (steep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const long long majorLo = steep ? top : left;
    const long long majorHi = steep ? bottom : right;
    const long long minorLo = steep ? left : top;
    const long long minorHi = steep ? right : bottom;
    const long long dx = x1 - x0;
    const long long dy = y1 - y0;
    const long long from = std::max(x0, majorLo);
    const long long to = std::min(x1, majorHi);
    for (long long x = from; x <= to; x++) {
        const long long y = dx == 0 ? y0 : y0 + FloorDivide(2 * dy * (x - x0) + dx, 2 * dx);
        if (y < minorLo || y > minorHi)
            continue;
        if (steep)
            put(y, x);
        else
            put(x, y);
    }
}
