// One pass of the main-thread loop over an SDL window showing the
// editor-like screen of bench/support/UIScreenTree.h, on SDL's dummy video
// driver through the window surface (the default path): drain the events,
// render the dirty rectangle, copy it into the window surface and present
// that rectangle.
//
// WindowSDLPass/Full/W/H: the whole window dirty (after a resize or a change
// of theme) at W x H pixels. WindowSDLPass/Cell/W/H: one cell's worth of the
// window dirty (a value changing), the pass of an ordinary frame. Items are
// pixels of the window; "passes" is passes per second.
//
// The Cell pass also runs side by side with a plain copy of one whole frame
// of the window's size (bench/support/PairedRatio.h): "of_frame_copy" is the
// cell pass's time over the copy's, which a pass that sends only what
// changed keeps well below 1 however large the window.

#include "bench/support/PairedRatio.h"
#include "bench/support/UIScreenTree.h"
#include "framework/ApplicationKit/PApplication.h"
#include "ui/elements/UIElement.h"
#include "ui/sdl/UIWindowSDL.h"

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

void BM_WindowSDLPass(benchmark::State& state, bool wholeWindow)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no SDL video");
        return;
    }
    sdl_force_using_software_renderer = true;
    {
        bench_support::ScreenFont screenFont;
        auto application = std::make_unique<PApplication>("sdl-pass-bench", false);
        if (screenFont.Font() == nullptr) {
            state.SkipWithError("no font");
        } else {
            UIWindowSDL* window = MakeWindow(PRect(0, 0, float(width), float(height)), "bench",
                                             "bench", 1, 0, application.get());
            int elements = 0;
            UIElement* root = bench_support::BuildScreen(screenFont.Font(), &elements);
            // Laid out once at the window's size; the timed passes only draw.
            root->CalculateLayout(float(width), float(height));
            window->SetRootElement(root, false, true, false);
            SDLMainLoop_HandleEventsFromPluginAndRender(application.get());
            const PRect cell(300, 200, 500, 224);
            const bool ready = (window->UsesWindowSurface() || window->SDLRenderer() != nullptr) &&
                               window->BitmapWidth() >= width &&
                               window->BitmapHeight() >= height;
            if (!ready) {
                state.SkipWithError("no way to present or no buffer");
            } else if (wholeWindow) {
                for (auto _ : state) {
                    window->Invalidate();
                    SDLMainLoop_HandleEventsFromPluginAndRender(application.get());
                }
            } else {
                // One frame's worth of pixels copied row by row, as an
                // upload of the whole window would.
                const std::size_t rowBytes = std::size_t(width) * 4;
                std::vector<std::uint32_t> from(std::size_t(width) * std::size_t(height),
                                                0xFF336699u);
                std::vector<std::uint32_t> to(from.size());
                bench_support::PairedRatio paired(state);
                paired.AddReference([&] {
                    for (int y = 0; y < height; y++)
                        std::memcpy(to.data() + std::size_t(y) * std::size_t(width),
                                    from.data() + std::size_t(y) * std::size_t(width), rowBytes);
                    benchmark::DoNotOptimize(to.data());
                    benchmark::ClobberMemory();
                });
                paired.Run([&] {
                    window->Invalidate(cell, 0, nullptr);
                    SDLMainLoop_HandleEventsFromPluginAndRender(application.get());
                });
                if (const auto ratio = paired.TimeRatio(0))
                    state.counters["of_frame_copy"] = *ratio;
            }
            if (ready) {
                state.SetItemsProcessed(state.iterations() * std::int64_t(width) * height);
                state.counters["passes"] =
                    benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
                state.counters["elements"] = elements;
            }
            window->Quit();
        }
        application.reset();
    }
    SDL_Quit();
}

BENCHMARK_CAPTURE(BM_WindowSDLPass, Full, true)
    ->Name("WindowSDLPass/Full")
    ->Args({1200, 800})
    ->Args({2400, 1600})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WindowSDLPass, Cell, false)
    ->Name("WindowSDLPass/Cell")
    ->Args({1200, 800})
    ->Args({2400, 1600})
    ->Unit(benchmark::kMillisecond);

} // namespace
