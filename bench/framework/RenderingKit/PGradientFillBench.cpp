// The two-point gradient over a whole window's size (1200 x 800 pixels),
// from an opaque colour to another: along y (a fill per row), along x (the
// row's colours worked out once, then copied into every row) and along a
// diagonal (a projection per pixel). The bound is the plain opaque fill of
// the same rectangle, run side by side with the subject
// (bench/support/PairedRatio.h): "of_fill" is the gradient's speed as a
// fraction of the fill's. "Mpixels" is the rate in pixels drawn (items
// processed are pixels too).

#include "bench/support/PairedRatio.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PGradientFill.h"

#include <benchmark/benchmark.h>

namespace
{

constexpr int kGradientCanvasWidth = 1200;
constexpr int kGradientCanvasHeight = 800;

void BM_Gradient(benchmark::State& state, PPoint p1, PPoint p2)
{
    const PRect frame(0, 0, float(kGradientCanvasWidth), float(kGradientCanvasHeight));
    PBufferWindow buffer(frame, 4);
    if (buffer.InitCheck() != 0) {
        state.SkipWithError("no memory for the buffer");
        return;
    }
    bench_support::PairedRatio paired(state);
    paired.AddReference([&] {
        p_bufferfill_rectangle(&buffer, frame, kDrawModeOpaque, 0xFF336699u);
        benchmark::ClobberMemory();
    });
    paired.Run([&] {
        p_fill_gradient_rectangle_all_channels(buffer, frame, p1, 0xFF102030u, p2, 0xFFF0C080u);
        benchmark::ClobberMemory();
    });
    const long long pixels = (long long)kGradientCanvasWidth * kGradientCanvasHeight;
    state.SetItemsProcessed(state.iterations() * pixels);
    state.counters["Mpixels"] = benchmark::Counter(
        double(state.iterations()) * double(pixels) / 1e6, benchmark::Counter::kIsRate);
    if (const auto fraction = paired.Speedup(0))
        state.counters["of_fill"] = *fraction;
}

int RegisterGradients()
{
    const struct {
        const char* name;
        PPoint p2;
    } directions[] = {
        {"Gradient/Vertical/1200x800", PPoint(0, kGradientCanvasHeight)},
        {"Gradient/Horizontal/1200x800", PPoint(kGradientCanvasWidth, 0)},
        {"Gradient/Diagonal/1200x800", PPoint(kGradientCanvasWidth, kGradientCanvasHeight)}};
    for (const auto& direction : directions)
        benchmark::RegisterBenchmark(direction.name, BM_Gradient, PPoint(0, 0), direction.p2)
            ->Unit(benchmark::kMicrosecond);
    return 0;
}

const int sGradientsRegistered = RegisterGradients();

} // namespace
