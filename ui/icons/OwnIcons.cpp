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

// The geometry of a wave icon W x H: one period from x = 1 to the right end
// S = 4q + 1, between the top row 1 and the bottom row B = 2r + 1 around the
// middle M = r + 1.
struct WaveFrame {
    int q;
    int r;
    float S;
    float B;
    float M;
};

WaveFrame FrameFor(int W, int H)
{
    WaveFrame f{};
    f.q = (W - 2) >> 2;
    f.r = (H - 2) >> 1;
    f.S = float(4 * f.q + 1);
    f.B = float(2 * f.r + 1);
    f.M = float(f.r + 1);
    return f;
}

// A polyline from (1, M) through (x, y(x)) for x = 2 .. S.
template <typename Function>
void AddPolyline(TArray<line_def>& segments, const WaveFrame& f, Function&& y)
{
    if (f.S < 2)
        return;
    float previousX = 1;
    float previousY = f.M;
    for (int x = 2; float(x) <= f.S; x++) {
        const float nextY = float(y(float(x)));
        segments.AddItem(line_def{previousX, previousY, float(x), nextY});
        previousX = float(x);
        previousY = nextY;
    }
}

void AddSegment(TArray<line_def>& segments, float x1, float y1, float x2, float y2)
{
    segments.AddItem(line_def{x1, y1, x2, y2});
}

// The sine of one period at x, in double precision.
double Sine(const WaveFrame& f, float x)
{
    return std::sin(2.0 * std::numbers::pi * double(x) / double(f.S));
}

void WaveSegments(std::uint32_t code, const WaveFrame& f, TArray<line_def>& segments)
{
    const double r = double(f.r);
    const double M = double(f.M);
    const float q = float(f.q);
    switch (code) {
    case IconCode("!sin"):
        AddPolyline(segments, f, [&](float x) { return M - r * Sine(f, x); });
        break;
    case IconCode("!si2"):
        AddPolyline(segments, f, [&](float x) {
            const double s = Sine(f, x);
            return M - r * s * std::fabs(s);
        });
        break;
    case IconCode("!si3"):
        AddPolyline(segments, f, [&](float x) {
            const double s = Sine(f, x);
            return M - r * s * s * s;
        });
        break;
    case IconCode("!siR"):
        AddPolyline(segments, f, [&](float x) {
            const double s = Sine(f, x);
            return M - r * (s >= 0 ? std::sqrt(s) : -std::sqrt(-s));
        });
        break;
    case IconCode("!rnd"):
        AddPolyline(segments, f, [&](float x) {
            // 4.6 pi x / S is formed as 2.3 x doubled in single precision.
            const double fast = double(2.3f * x * 2.0f) * std::numbers::pi / double(f.S);
            return M + M / 2 * std::sin(fast + 2) +
                   M / 2 * std::sin(2.0 * std::numbers::pi * double(x) / double(f.S) + 3);
        });
        break;
    case IconCode("!sad"):
        AddSegment(segments, 1, 1, f.S, f.B);
        AddSegment(segments, 1, 1, 1, f.M);
        AddSegment(segments, f.S, f.M, f.S, f.B);
        break;
    case IconCode("!sau"):
        AddSegment(segments, 1, f.B, f.S, 1);
        AddSegment(segments, 1, f.B, 1, f.M);
        AddSegment(segments, f.S, f.M, f.S, 1);
        break;
    case IconCode("!sqr"):
        AddSegment(segments, 1, 1, 1, f.M);
        AddSegment(segments, 1, 1, 2 * q + 1, 1);
        AddSegment(segments, 2 * q + 1, 1, 2 * q + 1, f.B);
        AddSegment(segments, 2 * q + 1, f.B, f.S, f.B);
        AddSegment(segments, f.S, f.B, f.S, f.M);
        break;
    case IconCode("!tri"):
        AddSegment(segments, 1, f.M, q, 1);
        AddSegment(segments, q, 1, 3 * q, f.B);
        AddSegment(segments, 3 * q, f.B, f.S, f.M);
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
