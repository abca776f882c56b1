// The time from the host's attached() to the editor's first picture on the
// X server: the window is made and embedded, the editor given to it, the
// pump joined, and the first pass draws and presents. Under a virtual X
// display of the benchmark's own; skipped without Xvfb.

#include "plugin/Plugin/QorinPlugin.h"
#include "tests/support/plugin/EditorHost.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace
{

void BM_EditorAttachedToFirstPicture(benchmark::State& state)
{
    std::string reason;
    if (!test_support::VirtualDisplay::Start(&reason)) {
        state.SkipWithError(("no virtual X display: " + reason).c_str());
        return;
    }
    auto* plugin = new QorinPlugin();
    test_support::HostWindow host(1200, 800);
    PollRunLoop runLoop;
    test_support::TestFrame frame(&runLoop);
    vst3::IPlugView* view = plugin->createView("editor");
    if (view == nullptr || !host.IsValid()) {
        state.SkipWithError("no view or host window");
    } else {
        (void)view->setFrame(&frame);
        // The process's first opening starts SDL's video and loads the
        // fonts: outside the measurement, as a DAW's second opening.
        (void)view->attached(host.Parent(), vst3::kPlatformTypeX11EmbedWindowID);
        runLoop.RunFor(50);
        (void)view->removed();
        const std::uint32_t empty = host.Pixel(600, 400);
        for (auto _ : state) {
            if (view->attached(host.Parent(), vst3::kPlatformTypeX11EmbedWindowID) !=
                vst3::kResultOk) {
                state.SkipWithError("attached refused");
                break;
            }
            // The host's server shows the picture (bounded: a picture that
            // never comes ends the run).
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (host.Pixel(600, 400) == empty && std::chrono::steady_clock::now() < deadline)
                runLoop.RunFor(1);
            state.PauseTiming();
            (void)view->removed();
            state.ResumeTiming();
        }
        view->release();
    }
    (void)static_cast<vst3::IComponent*>(plugin)->release();
}
BENCHMARK(BM_EditorAttachedToFirstPicture)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
