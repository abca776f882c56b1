// The icon provider's cache against the work it saves: a request found among
// 500 cached icons (the last inserted, so the linear search walks them all)
// and the rasterisations a request that misses performs.

#include "bench/support/PairedRatio.h"
#include "ui/icons/Bitmaps.h"
#include "ui/icons/SVGIconTemplates.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace
{

constexpr int kCachedIcons = 500;
constexpr int kSize = 24;

// Fills the process-wide cache up to kCachedIcons images, adding one code in
// new colours; returns the colour of the last one inserted, whose search
// walks the whole cache.
std::uint32_t FillCache()
{
    static const std::uint32_t last = [] {
        std::uint32_t color = 0xFF000000u;
        while (CountCachedSVGImages() < kCachedIcons)
            benchmark::DoNotOptimize(GetCachedSVGImage(IconCode("down"), ++color, kSize, kSize));
        return color;
    }();
    return last;
}

void Rasterise(const SVGIconRow& row, std::uint32_t color)
{
    std::unique_ptr<PBufferWindow> image(
        RenderSVGImage(row.svg, row.order, kSize, kSize, color, nullptr));
    benchmark::DoNotOptimize(image->pixels);
}

void BM_IconCacheHit(benchmark::State& state)
{
    const std::uint32_t color = FillCache();
    const SVGIconRow* row = FindSVGIconRow(IconCode("down"));
    if (row == nullptr) {
        state.SkipWithError("no 'down' template");
        return;
    }
    bench_support::PairedRatio paired(state);
    paired.AddReference([row, color] { Rasterise(*row, color); });
    paired.Run([color] {
        benchmark::DoNotOptimize(GetCachedSVGImage(IconCode("down"), color, kSize, kSize));
    });
    state.SetItemsProcessed(state.iterations());
    // 500 unless other benchmarks of the run cached icons before.
    state.counters["entries"] = CountCachedSVGImages();
    if (const auto speedup = paired.Speedup(0))
        state.counters["x_rasterise"] = *speedup;
}
BENCHMARK(BM_IconCacheHit)->Name("IconCache/Hit/500Entries");

// What a miss of the 'down' template costs besides the search: formatting,
// parsing and rasterising it, and the image.
void BM_IconCacheMissSVG(benchmark::State& state)
{
    const SVGIconRow* row = FindSVGIconRow(IconCode("gear"));
    if (row == nullptr) {
        state.SkipWithError("no 'gear' template");
        return;
    }
    for (auto _ : state)
        Rasterise(*row, 0xFF1E90C8u);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IconCacheMissSVG)->Name("IconCache/MissRasterise/SVGGear24");

// A miss of a wave picture: the curve is measured against every pixel.
void BM_IconCacheMissWave(benchmark::State& state)
{
    for (auto _ : state) {
        std::unique_ptr<PBufferWindow> image(
            RenderOwnImage(IconCode("!sin"), kSize, kSize, 0xFF1E90C8u));
        benchmark::DoNotOptimize(image->pixels);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IconCacheMissWave)->Name("IconCache/MissRasterise/WaveSine24");

} // namespace
