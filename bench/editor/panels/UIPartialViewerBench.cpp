// The partial viewer's refresh: one call renders a 1200 x 300 viewer with a
// sampled set of 1,024 partials (four voices of 256 harmonics), as each set
// the sampling thread delivers repaints it: background, amplitude scale and
// one line per partial.
//
// UIPartialViewer/Refresh: "vs_background_fill" is its time over an opaque
//   fill of the same rectangle, measured side by side: what the partials
//   and the scale cost over the least a refresh does.

#include "bench/support/EditorRedraw.h"
#include "editor/panels/copies/UIPartialViewer.h"
#include "engine/modules/copies/PartialScope.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace partial_viewer_bench
{

constexpr int kViewerWidth = 1200;
constexpr int kViewerHeight = 300;
constexpr int kVoices = 4;
constexpr int kPartialsPerVoice = 256;

// Four voices a fifth apart, each with 256 harmonics falling off; the
// largest frequency sets the axis (the module is in no sound).
std::vector<PartialScope::Record> BenchSet()
{
    std::vector<PartialScope::Record> records;
    for (int voice = 0; voice < kVoices; voice++) {
        const float fundamental = 55.0f * std::pow(1.5f, float(voice));
        for (int k = 1; k <= kPartialsPerVoice; k++)
            records.push_back({fundamental * float(k), 0.5f / std::sqrt(float(k)), voice});
    }
    return records;
}

void BM_PartialViewerRefresh(benchmark::State& state)
{
    PartialScope module;
    const std::vector<PartialScope::Record> records = BenchSet();
    const PRect rect(0, 0, kViewerWidth, kViewerHeight);
    bench_support::RunEditorRedraw(
        state, rect,
        [&] {
            auto viewer = std::make_unique<UIPartialViewer>(&module);
            viewer->SetFrame(rect);
            viewer->SetSampledSet(records.data(), int(records.size()));
            return viewer;
        },
        [](UIPartialViewer&) {});
    state.counters["partials"] = double(records.size());
}
BENCHMARK(BM_PartialViewerRefresh)->Name("UIPartialViewer/Refresh")->Unit(benchmark::kMicrosecond);

} // namespace partial_viewer_bench
