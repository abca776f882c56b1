// The noise editor's redraw: one call renders a 1200 x 400 editor on a
// noise source of 64 sections (background, waveform preview, amplitude
// scale, every section's fill column by column, its label and outline), as
// each drag step, wheel step and ruler frame repaints it.
//
// UINoiseEditor/Redraw: the preview is current, as between edits.
//   "vs_background_fill" is its time over an opaque fill of the same
//   rectangle, measured side by side: what the sections cost over the least
//   a redraw does.
// UINoiseEditor/RedrawAfterEdit: the same after an edit, which renders the
//   2,048-sample preview of the sections' 6,400 partials again. Same
//   reference.

#include "bench/support/EditorRedraw.h"
#include "editor/spectral/UINoiseEditor.h"
#include "engine/modules/sources/NoisePartials.h"
#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace noise_editor_bench
{

constexpr int kNoiseEditorWidth = 1200;
constexpr int kNoiseEditorHeight = 400;
constexpr int kSections = 64;

// 64 sections of nine points, one a harmonic over an axis of 64, peaks
// rippling, every fifth selected.
void FillBenchSections(NoisePartials& source)
{
    Partials& set = source.partials;
    for (int k = 0; k < kSections; k++) {
        auto* segment = new NoiseSegment();
        const float low = float(k) + 0.1f;
        const float peak = 0.3f + 0.6f * std::fabs(std::sin(float(k) * 0.37f));
        segment->Init(9, low, low + 0.8f, peak);
        for (int i = 0; i < segment->points.CountItems(); i++) {
            const float t = float(i) / 8 * 2 - 1;
            segment->points[i].amplitude = peak * (1 - 0.6f * t * t);
        }
        segment->selected = k % 5 == 0;
        set.AddNoiseSegment(segment, false);
    }
    source.PartialsChanged(true);
}

void RunNoiseEditorRedraw(benchmark::State& state, bool afterEdit)
{
    p_build_lookup_tables();
    NoisePartials source;
    FillBenchSections(source);
    const PRect rect(0, 0, kNoiseEditorWidth, kNoiseEditorHeight);
    bench_support::RunEditorRedraw(
        state, rect,
        [&] {
            auto editor = std::make_unique<UINoiseEditor>(&source);
            editor->SetFrame(rect);
            editor->SetHorizontalRange(0, kSections);
            editor->RecalculateAmplitudeZoom();
            return editor;
        },
        [afterEdit](UINoiseEditor& editor) {
            if (afterEdit)
                editor.MarkWaveformStale();
        });
}

void BM_NoiseEditorRedraw(benchmark::State& state)
{
    RunNoiseEditorRedraw(state, false);
}
BENCHMARK(BM_NoiseEditorRedraw)->Name("UINoiseEditor/Redraw")->Unit(benchmark::kMicrosecond);

void BM_NoiseEditorRedrawAfterEdit(benchmark::State& state)
{
    RunNoiseEditorRedraw(state, true);
}
BENCHMARK(BM_NoiseEditorRedrawAfterEdit)
    ->Name("UINoiseEditor/RedrawAfterEdit")
    ->Unit(benchmark::kMicrosecond);

} // namespace noise_editor_bench
