// One pass of the main-thread loop over an SDL window showing the
// editor-like screen of bench/support/UIScreenTree.h, on SDL's dummy video
// driver with the software renderer: drain the events, render the dirty
// rectangle, upload it into the streaming texture, copy and present.
//
// WindowSDLPass/Full/W/H: the whole window dirty (after a resize or a change
// of theme) at W x H pixels. WindowSDLPass/Cell/W/H: one cell's worth of the
// window dirty (a value changing), the pass of an ordinary frame. Items are
// pixels of the window; "passes" is passes per second.

#include "bench/support/UIScreenTree.h"
#include "framework/ApplicationKit/PApplication.h"
#include "ui/elements/UIElement.h"
#include "ui/sdl/UIWindowSDL.h"

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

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
            if (window->StreamingTexture() == nullptr) {
                state.SkipWithError("no texture");
            } else {
                for (auto _ : state) {
                    if (wholeWindow)
                        window->Invalidate();
                    else
                        window->Invalidate(cell, 0, nullptr);
                    SDLMainLoop_HandleEventsFromPluginAndRender(application.get());
                }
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
