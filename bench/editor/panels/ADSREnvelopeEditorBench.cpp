// The ADSR editor's work per step of a handle drag.
//
// UIADSREnvelopeEditor/DragStep: one step of dragging the decay-end handle
//   of a 600 x 300 editor: Decay Time and Sustain Level set, the curve
//   generated again for the width (one point per column) and the editor
//   drawn. "vs_render" is its time over drawing the same editor without
//   generating its points, side by side: what the generation adds to a
//   redraw.

#include "bench/support/PairedRatio.h"
#include "editor/panels/envelopes/UIADSREnvelopeEditor.h"
#include "editor/spectral/SpectralEditorColors.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/DefaultFontEngine.h"
#include "ui/colour/UIColorManager.h"
#include "ui/colour/UIEditorColorDefaults.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace adsr_editor_bench
{

void BM_ADSREditorDragStep(benchmark::State& state)
{
    UIColorManager::Acquire(nullptr, nullptr);
    RegisterSpectralEditorColors();
    if (UIColorManager* colors = UIColorManager::Default(); colors != nullptr)
        for (UIColorDefault const& entry : ui_workspace_color_defaults())
            colors->RegisterRGBColor(entry.token, entry.value, entry.name);
    {
        test_support::DefaultFontEngine fonts;
        const PRect rect(0, 0, 600, 300);
        PBufferWindow buffer;
        if (buffer.SetTo(rect, 4) != 0) {
            state.SkipWithError("no buffer");
            UIColorManager::Release(nullptr);
            return;
        }
        ADSREnvelopeProcessor module;
        module.attack_time.SetValue(40);
        module.decay_time.SetValue(200);
        module.release_time.SetValue(400);
        auto editor = std::make_unique<UIADSREnvelopeEditor>(&module);
        editor->SetFrame(rect);
        editor->Render(&buffer);
        int step = 0;
        bench_support::PairedRatio paired(state);
        paired.AddReference([&] { editor->Render(&buffer); });
        paired.Run([&] {
            step = (step + 1) % 100;
            module.decay_time.SetDefaultValueAndCheckRange(200.0f + float(step));
            module.sustain_level.SetDefaultValueAndCheckRange(0.5f + 0.004f * float(step));
            editor->RequestRegeneration();
            editor->Render(&buffer);
        });
        if (auto ratio = paired.TimeRatio(0))
            state.counters["vs_render"] = *ratio;
        state.SetItemsProcessed(state.iterations());
    }
    UIColorManager::Release(nullptr);
}
BENCHMARK(BM_ADSREditorDragStep)
    ->Name("UIADSREnvelopeEditor/DragStep")
    ->Unit(benchmark::kMicrosecond);

} // namespace adsr_editor_bench
