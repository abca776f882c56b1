// The keyframe strip's redraw: one call renders a 1200 x 18 strip over a
// timeline of 256 partial-set keyframes (the gradient ground and every
// keyframe's mark, one of them active), as each drag step
// and hover change repaints it.
//
// KeyframeTimeline/Redraw256: "vs_background_fill" is its time over an
//   opaque fill of the same rectangle, measured side by side: what the
//   ground and the marks cost over the least a redraw does;
//   "vs_no_keyframes" over the same strip without keyframes: what the 256
//   marks cost over the ground.

#include "bench/support/PairedRatio.h"
#include "editor/spectral/PartialTimeline.h"
#include "editor/spectral/SpectralEditorColors.h"
#include "engine/partials/Partials.h"
#include "engine/shaping/PartialBreakpointArray.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/DefaultFontEngine.h"
#include "ui/colour/UIColorManager.h"

#include <benchmark/benchmark.h>

namespace keyframe_timeline_bench
{

constexpr int kStripWidth = 1200;
constexpr int kStripHeight = 18;
constexpr int kKeyframes = 256;

void BM_KeyframeTimelineRedraw(benchmark::State& state)
{
    UIColorManager::Acquire(nullptr, nullptr);
    RegisterSpectralEditorColors();
    {
        test_support::DefaultFontEngine fonts;
        PBufferWindow buffer;
        if (buffer.SetTo(PRect(0, 0, kStripWidth, kStripHeight), 4) != 0) {
            state.SkipWithError("no buffer");
            UIColorManager::Release(nullptr);
            return;
        }
        const PRect rect(0, 0, kStripWidth, kStripHeight);
        // Keyframe 0 belongs to the caller (the array never deletes it); the
        // others to the array.
        Partials own;
        PartialBreakpointArray array;
        array.breakpoints.AddItem(&own);
        for (int i = 1; i < kKeyframes; i++) {
            auto* keyframe = new Partials;
            keyframe->keyframe_position = float(i) / kKeyframes;
            keyframe->keyframe_flag = i == 100;
            array.breakpoints.AddItem(keyframe);
        }
        PartialBreakpointArray empty;

        GenericTimeline strip(&array);
        strip.SetFrame(rect);
        GenericTimeline ground(&empty);
        ground.SetFrame(rect);
        strip.Render(&buffer);

        bench_support::PairedRatio paired(state);
        paired.AddReference(
            [&] { p_bufferfill_rectangle(&buffer, rect, kDrawModeOpaque, 0xFF202020u); });
        paired.AddReference([&] { ground.Render(&buffer); });
        paired.Run([&] { strip.Render(&buffer); });
        if (auto ratio = paired.TimeRatio(0))
            state.counters["vs_background_fill"] = *ratio;
        if (auto ratio = paired.TimeRatio(1))
            state.counters["vs_no_keyframes"] = *ratio;
        state.SetItemsProcessed(state.iterations());
    }
    UIColorManager::Release(nullptr);
}
BENCHMARK(BM_KeyframeTimelineRedraw)
    ->Name("KeyframeTimeline/Redraw256")
    ->Unit(benchmark::kMicrosecond);

} // namespace keyframe_timeline_bench
