// Text objects answering their extents, as element layout asks for them many
// times per pass.
//
// Text/Extents/Cached asks a laid-out three-line label for its width and
// height; items are queries. "speedup_vs_layout" compares it, side by side
// (bench/support/PairedRatio.h), with laying the label out again for every
// query (what each query would cost without the cached layout): three lines
// measured through the glyph cache.

#include "bench/support/PairedRatio.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"

#include <benchmark/benchmark.h>

namespace
{

const char kLabel[] = "Partial 12 of 64\nGain -6.5 dB, pan 0.25\nEnvelope: attack 12 ms";

void BM_Extents(benchmark::State& state)
{
    PFontEngine::Acquire();
    PFontEngine* engine = PFontEngine::Default();
    engine->LoadAvailableFonts(PString());
    engine->AssignFontForFunction("system", PString("Roboto"));
    PFont* font = engine->GetFont("system", 0, 13, 0);
    if (font == nullptr) {
        state.SkipWithError("no font");
        PFontEngine::Release();
        return;
    }
    {
        PText2 cached(kLabel, font, 0xFFFFFFFFu);
        PText2 fresh(kLabel, font, 0xFFFFFFFFu);
        int width = 0;
        int height = 0;
        bench_support::PairedRatio paired(state);
        paired.AddReference([&] {
            fresh.ClearCachedFontSizes();
            fresh.GetExtents(&width, &height);
            benchmark::DoNotOptimize(width + height);
        });
        paired.Run([&] {
            cached.GetExtents(&width, &height);
            benchmark::DoNotOptimize(width + height);
        });
        state.SetItemsProcessed(state.iterations());
        if (const auto speedup = paired.Speedup(0))
            state.counters["speedup_vs_layout"] = *speedup;
    }
    font->Release();
    PFontEngine::Release();
}

BENCHMARK(BM_Extents)->Name("Text/Extents/Cached");

} // namespace
