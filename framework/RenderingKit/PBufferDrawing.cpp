#include "framework/RenderingKit/PBufferDrawing.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>

namespace
{

// Widths beyond this cover any buffer that fits in memory; capping keeps the
// arithmetic below finite.
constexpr double kMaxCurveWidth = 1.0e7;

// Mixes `color` into `pixel` by `amount` (0..1): each colour channel moves
// towards the colour's, the alpha channel towards opaque.
std::uint32_t MixPixel(std::uint32_t pixel, std::uint32_t color, double amount)
{
    if (amount >= 1.0)
        return color | 0xFF000000u;
    std::uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double from = double((pixel >> shift) & 0xFFu);
        const double to = double((color >> shift) & 0xFFu);
        result |= std::uint32_t(from + (to - from) * amount + 0.5) << shift;
    }
    const double alpha = double(pixel >> 24);
    result |= std::uint32_t(alpha + (255.0 - alpha) * amount + 0.5) << 24;
    return result;
}

// The blend amount of a colour in the given mode: opaque modes ignore its
// alpha.
double ColorAlpha(std::uint32_t color, int mode)
{
    return mode == kDrawModeBlend ? double(color >> 24) / 255.0 : 1.0;
}

// The pixels whose centres (i + 0.5) lie in [low, high], clipped to
// [lower, upper): the first one and one past the last. Both NaN-free.
void CenterRange(double low, double high, int lower, int upper, int& first, int& end)
{
    const double a = std::clamp(std::ceil(low - 0.5), double(lower), double(upper));
    const double b = std::clamp(std::floor(high - 0.5) + 1.0, double(lower), double(upper));
    first = int(a);
    end = std::max(first, int(b));
}

// The whole pixels of the buffer inside its clipping rectangle, in drawing
// coordinates: columns [x0, x1), rows [y0, y1).
bool DrawablePixels(PBufferWindow const& buffer, int& x0, int& y0, int& x1, int& y1)
{
    const PRect frame = buffer.FrameRectangle();
    const PRect clip = buffer.clip;
    const auto edge = [](double value) {
        return int(std::clamp(value, double(INT_MIN / 2), double(INT_MAX / 2)));
    };
    x0 = edge(std::ceil(std::max(double(clip.left), double(frame.left))));
    y0 = edge(std::ceil(std::max(double(clip.top), double(frame.top))));
    x1 = edge(std::floor(std::min(double(clip.right), double(frame.right))));
    y1 = edge(std::floor(std::min(double(clip.bottom), double(frame.bottom))));
    return buffer.pixels != nullptr && x1 > x0 && y1 > y0;
}

bool IsFinite(line_def const& s)
{
    return std::isfinite(s.x1) && std::isfinite(s.y1) && std::isfinite(s.x2) && std::isfinite(s.y2);
}

// Beside the segment the distance comes from the cross product rather than
// from the projected point, which would cancel badly for segments far longer
// than the window (a curve point thrown far off by a hostile value).
double DistanceToSegment(double px, double py, line_def const& s)
{
    const double dx = double(s.x2) - s.x1;
    const double dy = double(s.y2) - s.y1;
    const double ax = px - s.x1;
    const double ay = py - s.y1;
    const double along = ax * dx + ay * dy;
    const double lengthSquared = dx * dx + dy * dy;
    if (along <= 0.0 || lengthSquared <= 0.0)
        return std::sqrt(ax * ax + ay * ay);
    if (along >= lengthSquared) {
        const double bx = px - s.x2;
        const double by = py - s.y2;
        return std::sqrt(bx * bx + by * by);
    }
    return std::fabs(ax * dy - ay * dx) / std::sqrt(lengthSquared);
}

} // namespace

void RenderCurveWithAntialiasing_XOrdered(PBufferWindow* window, TArray<line_def> const& segments,
                                          float width, std::uint32_t color, int mode)
{
    int clipX0, clipY0, clipX1, clipY1;
    if (window == nullptr || segments.IsEmpty() ||
        !DrawablePixels(*window, clipX0, clipY0, clipX1, clipY1))
        return;
    const double alpha = ColorAlpha(color, mode);
    if (alpha <= 0.0)
        return;
    const double halfWidth =
        std::isnan(width) ? 0.0 : std::clamp(double(width), 0.0, kMaxCurveWidth) * 0.5;
    // Pixels whose centre lies farther than this from every segment get no
    // coverage.
    const double reach = halfWidth + 0.5;

    // Coverage is collected per pixel first (the largest over all segments)
    // and mixed in once, so that overlapping segment ends do not darken the
    // joints. The area is the segments' bounds clipped to the window, never
    // more than the window itself.
    double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
    for (line_def const& s : segments) {
        if (!IsFinite(s))
            continue;
        minX = std::min({minX, double(s.x1), double(s.x2)});
        maxX = std::max({maxX, double(s.x1), double(s.x2)});
        minY = std::min({minY, double(s.y1), double(s.y2)});
        maxY = std::max({maxY, double(s.y1), double(s.y2)});
    }
    if (minX > maxX)
        return;
    int areaX0, areaX1, areaY0, areaY1;
    CenterRange(minX - reach, maxX + reach, clipX0, clipX1, areaX0, areaX1);
    CenterRange(minY - reach, maxY + reach, clipY0, clipY1, areaY0, areaY1);
    const int areaWidth = areaX1 - areaX0;
    const int areaHeight = areaY1 - areaY0;
    if (areaWidth <= 0 || areaHeight <= 0)
        return;
    TArray<float> coverage;
    const long long areaPixels = (long long)areaWidth * areaHeight;
    if (areaPixels > INT_MAX)
        return;
    coverage.resize(int(areaPixels));
    coverage.SetCount(int(areaPixels));
    std::fill(coverage.begin(), coverage.end(), 0.0f);
    float* cover = coverage.Data();

    for (line_def const& s : segments) {
        if (!IsFinite(s))
            continue;
        const double dx = double(s.x2) - s.x1;
        const double dy = double(s.y2) - s.y1;
        int column0, column1;
        CenterRange(std::min(s.x1, s.x2) - reach, std::max(s.x1, s.x2) + reach, clipX0,
                    clipX1, column0, column1);
        column0 = std::max(column0, areaX0);
        column1 = std::min(column1, areaX1);
        for (int px = column0; px < column1; px++) {
            const double cx = px + 0.5;
            // The part of the segment within `reach` of this column's centre
            // horizontally; only its rows can be near enough.
            double low = 0.0, high = 1.0;
            if (dx != 0.0) {
                const double ta = (cx - reach - s.x1) / dx;
                const double tb = (cx + reach - s.x1) / dx;
                low = std::max(0.0, std::min(ta, tb));
                high = std::min(1.0, std::max(ta, tb));
            } else if (std::fabs(s.x1 - cx) > reach) {
                continue;
            }
            if (low > high)
                continue;
            const double ya = s.y1 + dy * low;
            const double yb = s.y1 + dy * high;
            int row0, row1;
            CenterRange(std::min(ya, yb) - reach, std::max(ya, yb) + reach, clipY0, clipY1,
                        row0, row1);
            row0 = std::max(row0, areaY0);
            row1 = std::min(row1, areaY1);
            for (int py = row0; py < row1; py++) {
                const double amount =
                    std::clamp(reach - DistanceToSegment(cx, py + 0.5, s), 0.0, 1.0);
                float& slot = cover[std::ptrdiff_t(py - areaY0) * areaWidth + (px - areaX0)];
                slot = std::max(slot, float(amount));
            }
        }
    }

    for (int py = areaY0; py < areaY1; py++) {
        std::uint32_t* row =
            window->pixels + std::ptrdiff_t(py - int(window->origin.y)) * window->width;
        const int originX = int(window->origin.x);
        const float* rowCover = cover + std::ptrdiff_t(py - areaY0) * areaWidth;
        for (int px = areaX0; px < areaX1; px++) {
            const float amount = rowCover[px - areaX0];
            if (amount > 0.0f)
                row[px - originX] = MixPixel(row[px - originX], color, amount * alpha);
        }
    }
}
