// The curve editor's redraw: one call renders a 1200 x 400 editor whose
// curve holds 1,000 points (filled columns, outline, handles and the
// percent scale), as every drag step and live frame repaints it.
//
// UICurveEditor/Redraw: items are redraws.
//   "vs_background_fill" is its time over an opaque fill of the same
//   rectangle, measured side by side: what the curve costs over the least
//   a redraw does.

#include "bench/support/PairedRatio.h"
#include "editor/spectral/UICurveEditor.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/colour/UIColorManager.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{

constexpr int kWidth = 1200;
constexpr int kHeight = 400;
constexpr int kPoints = 1000;

// The editor's colour tokens with the defaults the workspace gives them, so
// that the redraw takes the paths real colours take (an opaque line).
void RegisterEditorColours()
{
    UIColorManager* colours = UIColorManager::Default();
    colours->RegisterRGBColor(0x1D0000, 0x60FFFFFFu, "Vertical Scale Label");
    colours->RegisterRGBColor(0x260000, 0xFF14232Au, "Transfer Function Background");
    colours->RegisterRGBColor(0x270000, 0xFF00AAAAu, "Transfer Function");
    colours->RegisterRGBColor(0x280000, 0xFFFF4C28u, "Transfer Function Highlighted Handle");
    colours->RegisterRGBColor(0x290000, 0xFFFFE22Bu, "Transfer Function Handle");
}

void BM_Redraw(benchmark::State& state)
{
    UIColorManager::Acquire(nullptr, "Dark");
    RegisterEditorColours();
    PFontEngine::Acquire();
    PFontEngine* engine = PFontEngine::Default();
    engine->LoadAvailableFonts(PString());
    engine->AssignFontForFunction("system", PString("Roboto"));
    {
        PBufferWindow buffer;
        if (buffer.SetTo(PRect(0, 0, kWidth, kHeight), 4) != 0) {
            state.SkipWithError("no buffer");
            PFontEngine::Release();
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
        editor->SetFrame(PRect(0, 0, kWidth, kHeight));
        const PRect rect(0, 0, kWidth, kHeight);
        bench_support::PairedRatio paired(state);
        paired.AddReference(
            [&] { p_bufferfill_rectangle(&buffer, rect, kDrawModeOpaque, 0xFF202020u); });
        paired.Run([&] { editor->Render(&buffer); });
        if (auto ratio = paired.TimeRatio(0))
            state.counters["vs_background_fill"] = *ratio;
        state.SetItemsProcessed(state.iterations());
    }
    PFontEngine::Release();
    UIColorManager::Release(nullptr);
}
BENCHMARK(BM_Redraw)->Name("UICurveEditor/Redraw");

} // namespace
