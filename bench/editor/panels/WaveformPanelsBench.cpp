// The waveform panels' work per change of a control.
//
// UISimpleWaveforms/Refresh: one refresh of the Waveforms panel on a module
//   of 100 harmonics, as after every change of a control: the mix built,
//   1,024 samples of the oscillator bank rendered and handed to the
//   preview. "vs_build" is its time over the module's build of the same
//   mix alone, side by side: what the preview's period costs on top.
// UIWaveformsWithTimeline/ValueChange: one change of a value box of the
//   Wave Morpher, 16 keyframes of 100 harmonics: the current keyframe
//   rendered again, its preview refreshed. "vs_harmonic_count" is its time
//   over a change of the harmonic count, side by side, which renders every
//   keyframe again: a value box stays below 1 (about 0.67 with 16
//   keyframes; the morph's pairing, redone for every change, is most of
//   what both cost).

#include "bench/support/PairedRatio.h"
#include "editor/panels/sources/UISimpleWaveforms.h"
#include "editor/panels/sources/UIWaveformsWithTimeline.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/modules/sources/WaveformsWithTimeline.h"
#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"
#include "tests/support/DefaultFontEngine.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace waveform_panels_bench
{

constexpr int kKeyframes = 16;

void BM_SimpleWaveformsRefresh(benchmark::State& state)
{
    p_build_lookup_tables();
    test_support::DefaultFontEngine fonts;
    SimpleWaveforms module;
    module.square.SetValue(40);
    module.octaves.SetValue(-30);
    auto panel = std::make_unique<UISimpleWaveforms>(&module, nullptr);
    Partials set;
    bench_support::PairedRatio paired(state);
    paired.AddReference([&] { module.RenderCurrentWaveformIfChanged(&set, 60, true); });
    paired.Run([&] { panel->ProcessorInternalsChanged(); });
    if (auto ratio = paired.TimeRatio(0))
        state.counters["vs_build"] = *ratio;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimpleWaveformsRefresh)
    ->Name("UISimpleWaveforms/Refresh")
    ->Unit(benchmark::kMicrosecond);

void BM_WaveMorpherValueChange(benchmark::State& state)
{
    p_build_lookup_tables();
    test_support::DefaultFontEngine fonts;
    WaveformsWithTimeline module;
    auto panel = std::make_unique<UIWaveformsWithTimeline>(&module, nullptr);
    for (int k = 1; k < kKeyframes - 1; k++)
        (void)panel->AddKeyframe(float(k) / float(kKeyframes - 1), true);
    panel->SelectKeyframe(kKeyframes / 2);
    float level = 0;
    int count = 100;
    bench_support::PairedRatio paired(state);
    paired.AddReference([&] {
        count = count == 100 ? 101 : 100;
        panel->HarmonicCountChanged(count);
    });
    paired.Run([&] {
        level = level > 50 ? 0 : level + 1;
        panel->ValueChanged(UIWaveformsWithTimeline::kSquare, level);
    });
    if (auto ratio = paired.TimeRatio(0))
        state.counters["vs_harmonic_count"] = *ratio;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WaveMorpherValueChange)
    ->Name("UIWaveformsWithTimeline/ValueChange")
    ->Unit(benchmark::kMicrosecond);

} // namespace waveform_panels_bench
