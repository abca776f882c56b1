// Rounded rectangles drawn by ui_render_rounded_rectangle into a 1200 x 800
// buffer: radius 6, a one-pixel edge, the light shade (style 1), at button
// size (120 x 24) and panel size (600 x 400). Items processed are
// rectangles. Each call draws at the next of 64 fixed positions.
//
// The references are p_bufferfill_rectangle over the same rectangle, blended
// (mode 1) and written (mode 0), run side by side with the subject
// (bench/support/PairedRatio.h): "of_blend_fill" and "of_write_fill" are the
// rounded rectangle's speed as a fraction of each fill's.

#include "bench/support/PairedRatio.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/widgets/UIRoundedRectangle.h"

#include <benchmark/benchmark.h>

#include <array>
#include <random>

namespace
{

constexpr int kBoxCanvasWidth = 1200;
constexpr int kBoxCanvasHeight = 800;
constexpr std::uint32_t kFill = 0xFF3A6EA5u;
constexpr std::uint32_t kEdge = 0xFF101010u;

std::array<PRect, 64> Places(float width, float height)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> x(0, kBoxCanvasWidth - int(width));
    std::uniform_int_distribution<int> y(0, kBoxCanvasHeight - int(height));
    std::array<PRect, 64> places{};
    for (PRect& place : places) {
        const float left = float(x(random));
        const float top = float(y(random));
        place = PRect(left, top, left + width, top + height);
    }
    return places;
}

void BM_RoundedRectangle(benchmark::State& state, float width, float height)
{
    PBufferWindow buffer(PRect(0, 0, kBoxCanvasWidth, kBoxCanvasHeight), 4);
    if (buffer.InitCheck() != 0) {
        state.SkipWithError("no memory for the buffer");
        return;
    }
    p_bufferfill_rectangle(&buffer, buffer.FrameRectangle(), kDrawModeOpaque, 0xFF202020u);
    const std::array<PRect, 64> places = Places(width, height);
    std::size_t nextShape = 0;
    std::size_t nextBlend = 0;
    std::size_t nextWrite = 0;

    bench_support::PairedRatio paired(state);
    paired.AddReference([&] {
        p_bufferfill_rectangle(&buffer, places[nextBlend++ % places.size()], kDrawModeBlend, kFill);
        benchmark::ClobberMemory();
    });
    paired.AddReference([&] {
        p_bufferfill_rectangle(&buffer, places[nextWrite++ % places.size()], kDrawModeOpaque,
                               kFill);
        benchmark::ClobberMemory();
    });
    paired.Run([&] {
        ui_render_rounded_rectangle(&buffer, places[nextShape++ % places.size()], 1, kEdge, 6,
                                    kFill, kRoundedFillLightShade, false, false,
                                    kRoundedCornersAll);
        benchmark::ClobberMemory();
    });
    state.SetItemsProcessed(state.iterations());
    if (const auto fraction = paired.Speedup(0))
        state.counters["of_blend_fill"] = *fraction;
    if (const auto fraction = paired.Speedup(1))
        state.counters["of_write_fill"] = *fraction;
}

BENCHMARK_CAPTURE(BM_RoundedRectangle, Button120x24, 120.0f, 24.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RoundedRectangle, Panel600x400, 600.0f, 400.0f)->Unit(benchmark::kMicrosecond);

} // namespace
