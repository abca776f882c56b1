// The partial editor's redraw: one call renders a 1200 x 400 editor on a
// partial source of 1,024 partials (background, waveform preview, amplitude
// scale and every bar with its sub-pixel top), as each drag step, wheel
// step and ruler frame repaints it.
//
// UIPartialEditor/Redraw: the preview is current, as between edits. Goal:
//   under 4 ms. "vs_background_fill" is its time over an opaque fill of the
//   same rectangle, measured side by side: what the partials cost over the
//   least a redraw does.
// UIPartialEditor/RedrawAfterEdit: the same after an edit, which renders
//   the 2,048-sample preview of the 1,024 partials again. Same reference.

#include "bench/support/EditorRedraw.h"
#include "editor/spectral/UIPartialEditor.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/partials/Partials.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace partial_editor_bench
{

constexpr int kPartialEditorWidth = 1200;
constexpr int kPartialEditorHeight = 400;
constexpr int kPartials = 1024;

// 1,024 harmonics falling off with a ripple, every fifth selected; the
// axis shows them all (maximum 1024).
void FillBenchPartials(SourcePartials& source)
{
    Partials& set = source.partials;
    set.Reset();
    for (int k = 1; k <= kPartials; k++)
        set.AddPartial(float(k), (0.6f + 0.4f * std::sin(float(k) * 0.21f)) / std::sqrt(float(k)),
                       0);
    set.RecalculateAmplitudes();
    for (int i = 0; i < set.GetPartialCount(); i++)
        set.partial_records[i].selected = i % 5 == 0;
}

void RunPartialEditorRedraw(benchmark::State& state, bool afterEdit)
{
    SourcePartials source;
    FillBenchPartials(source);
    const PRect rect(0, 0, kPartialEditorWidth, kPartialEditorHeight);
    bench_support::RunEditorRedraw(
        state, rect,
        [&] {
            auto editor = std::make_unique<UIPartialEditor>(&source);
            editor->SetFrame(rect);
            editor->RecalculateAmplitudeZoom();
            editor->hovered_partial = 40;
            return editor;
        },
        [afterEdit](UIPartialEditor& editor) {
            if (afterEdit)
                editor.MarkPreviewStale();
        });
}

void BM_PartialEditorRedraw(benchmark::State& state)
{
    RunPartialEditorRedraw(state, false);
}
BENCHMARK(BM_PartialEditorRedraw)->Name("UIPartialEditor/Redraw")->Unit(benchmark::kMicrosecond);

void BM_PartialEditorRedrawAfterEdit(benchmark::State& state)
{
    RunPartialEditorRedraw(state, true);
}
BENCHMARK(BM_PartialEditorRedrawAfterEdit)
    ->Name("UIPartialEditor/RedrawAfterEdit")
    ->Unit(benchmark::kMicrosecond);

} // namespace partial_editor_bench
