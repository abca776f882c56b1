// A full render pass of a 1200 x 800 window, the whole window dirty, as after
// a resize or a change of theme. The tree is the editor-like screen of
// bench/support/UIScreenTree.h. Two layers sit above it: a panel of twenty
// cells and a bubble of four.
//
// WindowRender/Full renders root and layers; WindowRender/RootOnly the same
// window without its layers. Items are pixels of the window; "passes" is
// render passes per second; "redrawn_fraction" is the part of the window one
// pass drew over (1: the whole window).

#include "bench/support/MemoryWindow.h"
#include "bench/support/UIScreenTree.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/elements/UIElement.h"
#include "ui/window/UIWindowBase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace
{

constexpr int kRenderWidth = 1200;
constexpr int kRenderHeight = 800;

using bench_support::MemoryWindow;

void BM_WindowRender(benchmark::State& state, bool withLayers)
{
    bench_support::ScreenFont screenFont;
    PFont* font = screenFont.Font();
    if (font == nullptr) {
        state.SkipWithError("no font");
        return;
    }
    auto* window = new MemoryWindow(kRenderWidth, kRenderHeight);
    int elements = 0;
    UIElement* root = bench_support::BuildScreen(font, &elements);
    // Laid out once at the window's size; the timed passes only draw.
    root->CalculateLayout(kRenderWidth, kRenderHeight);
    window->SetRootElement(root, false, true, false);
    if (withLayers) {
        window->AddLayer(bench_support::BuildPanel(font, 20, &elements), PPoint(420, 200), 1, 0, 0,
                         false, 0, 0);
        window->AddLayer(bench_support::BuildPanel(font, 4, &elements), PPoint(900, 60), 1, 0, 0,
                         false, 0, 0);
    }
    window->Invalidate();
    window->Pass();
    // The root is laid out to the window, or the pass would draw less.
    if (root->Frame().Width() < kRenderWidth - 1 || root->Frame().Height() < kRenderHeight - 1) {
        state.SkipWithError("the root does not fill the window");
        window->Quit();
        return;
    }
    // How much of the window one pass draws over: the buffer is painted a
    // colour nothing in the tree uses first.
    PBufferWindow* buffer = window->BufferWindow();
    const int pixelCount = buffer->width * buffer->height;
    std::fill(buffer->pixels, buffer->pixels + pixelCount, 0xFFFF00FFu);
    window->Invalidate();
    window->Pass();
    const auto left = std::count(buffer->pixels, buffer->pixels + pixelCount, 0xFFFF00FFu);
    const double redrawn = 1.0 - double(left) / double(pixelCount);
    for (auto _ : state) {
        window->Invalidate();
        window->Pass();
        benchmark::DoNotOptimize(window->BufferWindow()->pixels);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kRenderWidth) * kRenderHeight);
    state.counters["passes"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["elements"] = elements;
    state.counters["redrawn_fraction"] = redrawn;
    state.counters["layers"] = window->CountLayers();
    window->Quit();
}

BENCHMARK_CAPTURE(BM_WindowRender, Full, true)->Name("WindowRender/Full");
BENCHMARK_CAPTURE(BM_WindowRender, RootOnly, false)->Name("WindowRender/RootOnly");

} // namespace
