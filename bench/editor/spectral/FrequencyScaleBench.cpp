// The frequency ruler's redraw while it zooms: one call draws the scale of
// a 1200 x 20 ruler for the next range of a zoom that narrows from the whole
// axis to the ruler's minimum span and widens again, as the zoom animation
// repaints it frame after frame.
//
// FrequencyScale/ZoomRedraw/<kind>: items are redraws.
//   "vs_background_fill" is its time over a fill of the same rectangle,
//   measured side by side: the cost of the ticks and labels over the least
//   a redraw does.

#include "bench/support/PairedRatio.h"
#include "editor/spectral/FrequencyScale.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/DefaultFontEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

constexpr int kScaleWidth = 1200;
constexpr int kScaleHeight = 20;
constexpr int kZoomFrames = 64;

// The ranges of one zoom in and out around 0.37, each frame 20 % of the way
// as the animation moves.
std::vector<std::pair<float, float>> ZoomRanges()
{
    std::vector<std::pair<float, float>> ranges;
    const float centre = 0.37f;
    float span = 1;
    for (int i = 0; i < kZoomFrames; i++) {
        const float target = i < kZoomFrames / 2 ? FrequencyScale::kMinimumSpan : 1.0f;
        span += 0.2f * (target - span);
        float from = std::max(centre - span / 2, 0.0f);
        float to = std::min(from + span, 1.0f);
        ranges.emplace_back(from, to);
    }
    return ranges;
}

void BM_ZoomRedraw(benchmark::State& state)
{
    const auto kind = FrequencyScaleKind(state.range(0));
    test_support::DefaultFontEngine fonts;
    PBufferWindow buffer;
    if (buffer.SetTo(PRect(0, 0, kScaleWidth, kScaleHeight), 4) != 0) {
        state.SkipWithError("no buffer");
        return;
    }
    {
        const PRect rect(0, 0, kScaleWidth, kScaleHeight);
        PText2 text("", nullptr, 0xFF000000u);
        const auto ranges = ZoomRanges();
        size_t frame = 0;
        bench_support::PairedRatio paired(state);
        paired.AddReference(
            [&] { p_bufferfill_rectangle(&buffer, rect, kDrawModeOpaque, 0xFF202020u); });
        paired.Run([&] {
            const auto& range = ranges[frame++ % ranges.size()];
            FrequencyScale::RenderScaleFromTo(&buffer, rect, kind, 20000, 0xFF202020u, 0xFFE0E0E0u,
                                              range.first, range.second, &text);
        });
        if (auto ratio = paired.TimeRatio(0))
            state.counters["vs_background_fill"] = *ratio;
        state.SetItemsProcessed(state.iterations());
    }
}
BENCHMARK(BM_ZoomRedraw)
    ->Name("FrequencyScale/ZoomRedraw")
    ->Arg(kFrequencyScaleLinear)
    ->Arg(kFrequencyScaleHarmonics)
    ->Arg(kFrequencyScaleTime);

} // namespace
