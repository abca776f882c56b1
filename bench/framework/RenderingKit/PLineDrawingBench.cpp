// Anti-aliased curves as the editors draw them: an envelope of 2000 points
// (a polyline of 1999 segments of a smooth curve, about 0.6 pixels apart)
// across a 1200 x 300 buffer, blended (mode 1) with
// draw_antialiased_line_width at widths 1, 2 and 3. Items processed are
// segments, so the rate reads as segments per second.
//
// "PerColumn" draws the same curve sampled once per column (1199 segments
// one column wide), which takes the one-column path of the wide line.

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PLineDrawing.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

constexpr int kLineCanvasWidth = 1200;
constexpr int kLineCanvasHeight = 300;

struct Point {
    float x;
    float y;
};

// A smooth envelope-like curve: a fast rise, a sagging decay and a ripple,
// kept inside the buffer.
std::vector<Point> Envelope(int points)
{
    std::vector<Point> curve(std::size_t(points), Point{0, 0});
    for (int i = 0; i < points; i++) {
        const double t = double(i) / double(points - 1);
        const double level =
            (1 - std::exp(-t * 25)) * (0.35 + 0.6 * std::exp(-t * 3)) + 0.04 * std::sin(t * 40);
        curve[std::size_t(i)] =
            Point{float(t * (kLineCanvasWidth - 1)), float(kLineCanvasHeight - 10 - level * 270)};
    }
    return curve;
}

void BM_Curve(benchmark::State& state, int points, bool perColumn)
{
    const int lineWidth = int(state.range(0));
    PBufferWindow buffer(PRect(0, 0, kLineCanvasWidth, kLineCanvasHeight), 4);
    if (buffer.InitCheck() != 0) {
        state.SkipWithError("no memory for the buffer");
        return;
    }
    p_bufferfill_rectangle(&buffer, buffer.FrameRectangle(), kDrawModeOpaque, 0xFF202428u);
    std::vector<Point> curve = Envelope(points);
    if (perColumn)
        for (std::size_t i = 0; i < curve.size(); i++)
            curve[i].x = float(i);
    const long long segments = (long long)curve.size() - 1;
    for (auto _ : state) {
        for (std::size_t i = 1; i < curve.size(); i++)
            draw_antialiased_line_width(&buffer, curve[i - 1].x, curve[i - 1].y, curve[i].x,
                                        curve[i].y, 0xC0FFB040u, lineWidth, kDrawModeBlend);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * segments);
}

void BM_Envelope(benchmark::State& state)
{
    BM_Curve(state, 2000, false);
}

void BM_PerColumn(benchmark::State& state)
{
    BM_Curve(state, kLineCanvasWidth, true);
}

} // namespace

BENCHMARK(BM_Envelope)->Arg(1)->Arg(2)->Arg(3);
BENCHMARK(BM_PerColumn)->Arg(1)->Arg(2)->Arg(3);
