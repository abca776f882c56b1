// Discs drawn by render_filled_circle_with_options in mode 1 into a 1200 x
// 800 buffer: radius 4 (a rounded corner), 16 and 64, and a ring of width 2
// at radius 16. Items processed are discs, so items_per_second reads as discs
// per second. Each call draws at the next of 256 fixed positions spread over
// the buffer.
//
// The bound is p_bufferfill_rectangle in mode 1 over the circle's bounds
// (the same 2r + 2 square pixels the circle's loops visit), run side by side
// with the subject (bench/support/PairedRatio.h): "of_rect_fill" is the
// circle's speed as a fraction of that fill's.

#include "bench/support/PairedRatio.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PCircleDrawing.h"

#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>

namespace
{

constexpr int kCircleCanvasWidth = 1200;
constexpr int kCircleCanvasHeight = 800;
constexpr std::uint32_t kCircleColour = 0xC0336699u;

struct Centre {
    float x, y;
};

std::array<Centre, 256> Centres(float radius)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(radius + 1, float(kCircleCanvasWidth) - radius - 1);
    std::uniform_real_distribution<float> y(radius + 1, float(kCircleCanvasHeight) - radius - 1);
    std::array<Centre, 256> centres{};
    for (Centre& c : centres)
        c = Centre{x(random), y(random)};
    return centres;
}

void BM_Circle(benchmark::State& state, float radius, float ringWidth)
{
    PBufferWindow buffer(PRect(0, 0, kCircleCanvasWidth, kCircleCanvasHeight), 4);
    if (buffer.InitCheck() != 0) {
        state.SkipWithError("no memory for the buffer");
        return;
    }
    p_bufferfill_rectangle(&buffer, buffer.FrameRectangle(), kDrawModeOpaque, 0xFF202020u);
    const std::array<Centre, 256> centres = Centres(radius);
    std::size_t nextCircle = 0;
    std::size_t nextRect = 0;

    bench_support::PairedRatio paired(state);
    paired.AddReference([&] {
        const Centre c = centres[nextRect++ % centres.size()];
        p_bufferfill_rectangle(
            &buffer, PRect(c.x - radius - 1, c.y - radius - 1, c.x + radius + 1, c.y + radius + 1),
            kDrawModeBlend, kCircleColour);
        benchmark::ClobberMemory();
    });
    paired.Run([&] {
        const Centre c = centres[nextCircle++ % centres.size()];
        render_filled_circle_with_options(&buffer, true, c.x, c.y, radius, ringWidth, kCircleColour,
                                          kDrawModeBlend, kCircleGradientNone, 0, 0, 0, 0, false);
        benchmark::ClobberMemory();
    });
    state.SetItemsProcessed(state.iterations());
    if (const auto fraction = paired.Speedup(0))
        state.counters["of_rect_fill"] = *fraction;
}

int RegisterCircles()
{
    for (const int radius : {4, 16, 64})
        benchmark::RegisterBenchmark(("CircleDisc/Blend/Radius" + std::to_string(radius)).c_str(),
                                     BM_Circle, float(radius), -1.0f)
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("CircleRing/Blend/Radius16Width2", BM_Circle, 16.0f, 2.0f)
        ->Unit(benchmark::kMicrosecond);
    return 0;
}

const int sCirclesRegistered = RegisterCircles();

} // namespace
