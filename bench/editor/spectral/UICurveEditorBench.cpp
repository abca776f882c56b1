// The curve editor's redraw: one call renders a 1200 x 400 editor whose
// curve holds 1,000 points (filled columns, outline, handles and the
// percent scale), as every drag step and live frame repaints it.
//
// UICurveEditor/Redraw: items are redraws.
//   "vs_background_fill" is its time over an opaque fill of the same
//   rectangle, measured side by side: what the curve costs over the least
//   a redraw does.

#include "bench/support/PairedRatio.h"
#include "editor/spectral/SpectralEditorColors.h"
#include "editor/spectral/UICurveEditor.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/DefaultFontEngine.h"
#include "ui/colour/UIColorManager.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{

constexpr int kCurveEditorWidth = 1200;
constexpr int kCurveEditorHeight = 400;
constexpr int kPoints = 1000;

void BM_Redraw(benchmark::State& state)
{
    // The editor's colour entries with their defaults, so that the redraw
    // takes the paths real colours take (an opaque line).
    UIColorManager::Acquire(nullptr, nullptr);
    RegisterSpectralEditorColors();
    {
        test_support::DefaultFontEngine fonts;
        PBufferWindow buffer;
        if (buffer.SetTo(PRect(0, 0, kCurveEditorWidth, kCurveEditorHeight), 4) != 0) {
            state.SkipWithError("no buffer");
            UIColorManager::Release(nullptr);
            return;
        }
        // A fixed wavy curve over 0..20000 Hz, alternating curve types.
        MultiSegmentCurve curve;
        for (int i = 0; i < kPoints; i++) {
            const float x = 20000.0f * float(i) / float(kPoints - 1);
            const float y = 0.5f + 0.4f * std::sin(float(i) * 0.37f);
            curve.AddPoint(x, y, 1.0f + float(i % 3) * 0.5f, CurveType(i % 2), false);
        }
        auto editor = std::make_unique<UICurveEditor>(&curve, 0.0f, 20000.0f, 0.0f, 1.0f);
        editor->value_kind = VALUE_PERCENT;
        editor->SetFrame(PRect(0, 0, kCurveEditorWidth, kCurveEditorHeight));
        const PRect rect(0, 0, kCurveEditorWidth, kCurveEditorHeight);
        bench_support::PairedRatio paired(state);
        paired.AddReference(
            [&] { p_bufferfill_rectangle(&buffer, rect, kDrawModeOpaque, 0xFF202020u); });
        paired.Run([&] { editor->Render(&buffer); });
        if (auto ratio = paired.TimeRatio(0))
            state.counters["vs_background_fill"] = *ratio;
        state.SetItemsProcessed(state.iterations());
    }
    UIColorManager::Release(nullptr);
}
BENCHMARK(BM_Redraw)->Name("UICurveEditor/Redraw");

} // namespace
