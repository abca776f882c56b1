// One step of a partial drag in a 1200 x 400 partial editor over a source
// of 1,024 partials, all selected, as the pointer moves one pixel: the
// pressed partial's new frequency, the 1,023 followers, the re-sorting that
// keeps the set ascending and finds the dragged partials again, and the
// engine update the module gets (SourcePartials::PartialsChanged, which
// rebuilds the keyframe data the voices play).
//
// UIPartialEditor/DragStep: items are steps. Goal: under 1 ms.
//   "vs_engine_update" is its time over the engine update alone on the
//   same source, measured side by side: what the editor adds to it.

#include "bench/support/PairedRatio.h"
#include "editor/spectral/UIPartialEditor.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/PartialSourceSound.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <vector>

namespace partial_editor_drag_bench
{

constexpr int kPartials = 1024;
constexpr int kPressed = 511; // harmonic 512

void BM_DragStep(benchmark::State& state)
{
    test_support::DefaultFontEngine fonts;
    test_support::PartialSourceSound played(48000);
    Sound* sound = played.sound;
    SourcePartials* source = played.source;
    {
        std::lock_guard<std::mutex> lock(sound->mutex);
        source->partials.SetSawtooth(kPartials);
        for (int i = 0; i < source->partials.GetPartialCount(); i++)
            source->partials.partial_records[i].selected = true;
        source->PartialsChanged(true);
    }
    Partials* set = source->GetActivePartials();
    if (set == nullptr || set->GetPartialCount() != kPartials) {
        state.SkipWithError("the source does not hold 1,024 partials");
        return;
    }
    auto editor = std::make_unique<UIPartialEditor>(source);
    editor->SetFrame(PRect(0, 0, 1200, 400));
    editor->RecalculateAmplitudeZoom();
    editor->RecalculateMaxFrequency();

    // The record the press makes: harmonic 512 grabbed on its bar, the
    // others following by the ratio, the axis held for the drag.
    UIPartialEditor::PartialDragRecord record;
    PPoint last;
    record.index = kPressed;
    record.frequency = set->GetFrequency(kPressed);
    record.value = set->GetAmplitude(kPressed);
    record.x = editor->FrequencyToProportion(record.frequency) * 1200;
    record.height = editor->BarHeight(*set, kPressed);
    record.press = PPoint(record.x, 300);
    last = record.press;
    record.last = &last;
    record.frequency_may_change = true;
    for (int i = 0; i < kPartials; i++)
        if (i != kPressed)
            record.others.AddItem(
                {i, set->GetFrequency(i), set->GetAmplitude(i), set->GetPhaseDegrees(i)});
    record.editor = editor.get();
    editor->drag_saved_slot.resize(kPartials);
    editor->drag_new_index.resize(kPartials);
    set->ReserveSortScratch(kPartials);
    editor->explicit_maximum = editor->CalculateMaximumFrequency();

    bench_support::PairedRatio paired(state);
    paired.AddReference([&] { editor->NotifyPartialsChanged(); });
    // Back and forth by one pixel, so that every step moves the partials.
    float offset = 1;
    paired.Run([&] {
        editor->DragPartialStep(record, record.press + PPoint(offset, 0));
        offset = -offset;
        editor->NotifyPartialsChanged();
    });
    if (record.index != kPressed)
        state.SkipWithError("the pressed partial was lost");
    if (auto ratio = paired.TimeRatio(0))
        state.counters["vs_engine_update"] = *ratio;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DragStep)->Name("UIPartialEditor/DragStep")->Unit(benchmark::kMicrosecond);

} // namespace partial_editor_drag_bench
