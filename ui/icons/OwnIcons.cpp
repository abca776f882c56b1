#include "ui/icons/OwnIcons.h"

#include "ui/icons/Bitmaps.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PPoint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

// The geometry of a wave icon W x H. The curve is drawn with pixel (x, y)
// sampled at the point (x, y), so the image spans -0.5 .. W - 0.5 across and
// its centre is ((W - 1) / 2, (H - 1) / 2); the stroke reaches 1.5 from the
// curve (see RenderCurveWithAntialiasing). One period runs from x0 to
// S = x0 + 4q and between the rows top = M - r and bottom = M + r, all kept
// 1.5 from the edges so the whole stroke stays inside the image, the first
// and last rows and columns stay clear, and the picture sits on the centre.
// Whole q keeps the quarter points of the square and triangle waves on the
// same pixel phase as the ends.
struct WaveFrame {
    int q = 0;
    double r = 0;
    double x0 = 0;
    double S = 0;
    double M = 0;
    double top = 0;
    double bottom = 0;
};

WaveFrame FrameFor(int W, int H)
{
    WaveFrame f;
    f.q = std::max(0, (W - 4) / 4);
    f.r = std::max(0.0, double(H - 4) / 2);
    f.x0 = double(W - 1) / 2 - 2.0 * f.q;
    f.S = f.x0 + 4.0 * f.q;
    f.M = double(H - 1) / 2;
    f.top = f.M - f.r;
    f.bottom = f.M + f.r;
    return f;
}

// The polyline through (x0 + k, y(k / 4q)) for k = 0 .. 4q: y takes the
// phase 0 .. 1 of the period.
template <typename Function>
void AddPolyline(TArray<line_def>& segments, const WaveFrame& f, Function&& y)
{
    const int steps = 4 * f.q;
    float previousX = float(f.x0);
    float previousY = float(y(0.0));
    for (int k = 1; k <= steps; k++) {
        const float nextX = float(f.x0 + k);
        const float nextY = float(y(double(k) / steps));
        segments.AddItem(line_def{previousX, previousY, nextX, nextY});
        previousX = nextX;
        previousY = nextY;
    }
}

void AddSegment(TArray<line_def>& segments, double x1, double y1, double x2, double y2)
{
    segments.AddItem(line_def{float(x1), float(y1), float(x2), float(y2)});
}

void WaveSegments(std::uint32_t code, const WaveFrame& f, TArray<line_def>& segments)
{
    const double r = f.r;
    const double M = f.M;
    const double q = double(f.q);
    const double x0 = f.x0;
    // Too narrow for a period.
    if (f.q < 1)
        return;
    constexpr double kTurn = 2.0 * std::numbers::pi;
    switch (code) {
    case IconCode("!sin"):
        AddPolyline(segments, f, [&](double t) { return M - r * std::sin(kTurn * t); });
        break;
    case IconCode("!si2"):
        AddPolyline(segments, f, [&](double t) {
            const double s = std::sin(kTurn * t);
            return M - r * s * std::fabs(s);
        });
        break;
    case IconCode("!si3"):
        AddPolyline(segments, f, [&](double t) {
            const double s = std::sin(kTurn * t);
            return M - r * s * s * s;
        });
        break;
    case IconCode("!siR"):
        AddPolyline(segments, f, [&](double t) {
            const double s = std::sin(kTurn * t);
            return M - r * (s >= 0 ? std::sqrt(s) : -std::sqrt(-s));
        });
        break;
    case IconCode("!rnd"):
        // Two half-amplitude sines never leave M +- r.
        AddPolyline(segments, f, [&](double t) {
            return M + r / 2 * std::sin(2.3 * kTurn * t + 2) + r / 2 * std::sin(kTurn * t + 3);
        });
        break;
    case IconCode("!sad"):
        AddSegment(segments, x0, f.top, f.S, f.bottom);
        AddSegment(segments, x0, f.top, x0, M);
        AddSegment(segments, f.S, M, f.S, f.bottom);
        break;
    case IconCode("!sau"):
        AddSegment(segments, x0, f.bottom, f.S, f.top);
        AddSegment(segments, x0, f.bottom, x0, M);
        AddSegment(segments, f.S, M, f.S, f.top);
        break;
    case IconCode("!sqr"):
        AddSegment(segments, x0, f.top, x0, M);
        AddSegment(segments, x0, f.top, x0 + 2 * q, f.top);
        AddSegment(segments, x0 + 2 * q, f.top, x0 + 2 * q, f.bottom);
        AddSegment(segments, x0 + 2 * q, f.bottom, f.S, f.bottom);
        AddSegment(segments, f.S, f.bottom, f.S, M);
        break;
    case IconCode("!tri"):
        AddSegment(segments, x0, M, x0 + q, f.top);
        AddSegment(segments, x0 + q, f.top, x0 + 3 * q, f.bottom);
        AddSegment(segments, x0 + 3 * q, f.bottom, f.S, M);
        break;
    default:
        break;
    }
}

} // namespace

void RenderCurveWithAntialiasing(PBufferWindow* buffer, TArray<line_def> const& segments,
                                 float thickness, std::uint32_t color, int mode)
{
    if (buffer == nullptr || buffer->pixels == nullptr || segments.IsEmpty())
        return;
    const std::uint32_t rgb = color & 0x00FFFFFFu;
    for (int row = 0; row < buffer->height; row++) {
        const float y = buffer->origin.y + float(row);
        for (int column = 0; column < buffer->width; column++) {
            const float x = buffer->origin.x + float(column);
            float d = 1000000.0f;
            for (const line_def& s : segments)
                d = std::min(d, PPoint::DistanceFromLineSegmentToPoint(s.x1, s.y1, s.x2, s.y2, x, y,
                                                                       nullptr, nullptr));
            // NaN thickness or distances fail both tests and draw nothing.
            if (d < thickness - 0.5f) {
                p_plot(buffer, x, y, mode, color);
            } else if (d < thickness + 0.5f) {
                const float alpha = std::min(std::trunc((thickness + 0.5f - d) * 255.0f), 255.0f);
                p_plot(buffer, x, y, mode, (std::uint32_t(alpha) << 24) | rgb);
            }
        }
    }
}

PBufferWindow* RenderOwnImage(std::uint32_t code, int width, int height, std::uint32_t color)
{
    auto* image = new PBufferWindow();
    if (width < 1 || height < 1 || width > kMaxIconSide || height > kMaxIconSide)
        return image;
    const int W = width + width / 2;
    if (image->SetTo(PRect(0, 0, float(W), float(height)), 4) != 0)
        return image;
    TArray<line_def> segments;
    WaveSegments(code, FrameFor(W, height), segments);
    RenderCurveWithAntialiasing(image, segments, 1.0f, p_resolve_color(color), 0);
    return image;
}
