// The Edit screen's canvas at work, in a 1200 x 800 window drawing into
// memory.
//
// Workspace/EditScreenRedraw: the whole editor window (status line and the
//   workspace with 34 modules) invalidated and drawn again. Goal: under
//   8 ms. "vs_empty_edit_screen" is its time over the same window showing
//   an empty sound, measured side by side.
// Workspace/EditScreenRedrawShapingPanels: the same with one module of each
//   envelope, filter, modulation and detune class (18 panels, with their
//   curve views, rulers and timelines) in three queues after partial
//   sources, joined by adders. Goal: under 8 ms. Same reference. In both,
//   "panels_on_screen" counts the panels the window shows.
// Workspace/RegenerateUI: a full rebuild of a 100-module canvas (panel
//   neighbours, layout tree, both passes, connections, child elements).
//   Goal: under 20 ms. "vs_layout_only" is its time over the layout
//   computation alone (graph, tree, passes), side by side.
// Workspace/HoverMove: the pointer moves onto a connection and off it, and
//   the window draws what changed. "vs_full_redraw" is its time over a full
//   redraw of the same window, side by side; "dirty_fraction" is the share
//   of the window's pixels the hover redraws.

#include "bench/support/EditorInMemory.h"
#include "bench/support/MemoryWindow.h"
#include "bench/support/PairedRatio.h"
#include "bench/support/UIScreenTree.h"
#include "editor/panels/UIPartialProcessor.h"
#include "editor/shell/QorinEditor.h"
#include "editor/workspace/UIWorkspace.h"
#include "editor/workspace/WorkspaceLayout.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace
{

constexpr int kWidth = 1200;
constexpr int kHeight = 800;

using bench_support::MemoryWindow;

// Modifiers that take any partial set, cycled to fill a graph.
constexpr ProcessorClass kModifiers[] = {kClassFilter,        kClassADSREnvelope, kClassTremolo,
                                         kClassVibrato,       kClassVolume,       kClassDetune,
                                         kClassInharmonicity, kClassPWM};

// `count` modules: sources of four modules each in queues of their own,
// every fourth chain joined with the next by an adder.
void FillSound(Sound* sound, int count)
{
    int placed = 0;
    PartialProcessor* previousEnd = nullptr;
    int chain = 0;
    while (placed < count) {
        PartialProcessor* last = CreateProcessorForClass(kClassSimpleWaveforms);
        (void)sound->InsertProcessorAfter(last, nullptr, nullptr);
        placed++;
        for (int i = 0; i < 3 && placed < count; i++, placed++) {
            PartialProcessor* m = CreateProcessorForClass(kModifiers[(placed + i) % 8]);
            (void)sound->InsertProcessorAfter(m, last, nullptr);
            last = m;
        }
        if (chain % 2 == 1 && previousEnd != nullptr && placed < count) {
            PartialProcessor* adder = CreateProcessorForClass(kClassAdder);
            (void)sound->InsertProcessorAfter(adder, previousEnd, nullptr);
            (void)sound->ConnectProcessors(adder, last);
            placed++;
        }
        previousEnd = last;
        chain++;
    }
}

// One module of each envelope, filter, modulation and detune class.
constexpr ProcessorClass kShapingClasses[] = {kClassADSREnvelope,
                                              kClassDecay,
                                              kClassRandomDecay,
                                              kClassInstrumentEnvelope,
                                              kClassFilter,
                                              kClassOctaveFilter,
                                              kClassFilterCC,
                                              kClassResonanceCC,
                                              kClassOctaveFilterCC,
                                              kClassHarmonicsSetterCC,
                                              kClassEvenOddHarmonicsCC,
                                              kClassTremolo,
                                              kClassVibrato,
                                              kClassTremoloCC,
                                              kClassVibratoCC,
                                              kClassPitchBendCC,
                                              kClassPWM,
                                              kClassDetune};
constexpr int kShapingCount = int(sizeof(kShapingClasses) / sizeof(kShapingClasses[0]));

// Three partial sources, each followed by a third of kShapingClasses in a
// queue, the three queues joined by adders: three columns side by side.
void FillSoundWithShapingPanels(Sound* sound, int)
{
    PartialProcessor* joined = nullptr;
    constexpr int kPerQueue = (kShapingCount + 2) / 3;
    for (int queue = 0; queue < 3; queue++) {
        PartialProcessor* last = CreateProcessorForClass(kClassSimpleWaveforms);
        (void)sound->InsertProcessorAfter(last, nullptr, nullptr);
        for (int i = queue * kPerQueue; i < std::min(kShapingCount, (queue + 1) * kPerQueue); i++) {
            PartialProcessor* m = CreateProcessorForClass(kShapingClasses[i]);
            if (m == nullptr)
                continue;
            (void)sound->InsertProcessorAfter(m, last, nullptr);
            last = m;
        }
        if (joined != nullptr) {
            PartialProcessor* adder = CreateProcessorForClass(kClassAdder);
            (void)sound->InsertProcessorAfter(adder, joined, nullptr);
            (void)sound->ConnectProcessors(adder, last);
            last = adder;
        }
        joined = last;
    }
}

// An editor as the unit makes it, its window built, showing a sound of
// `modules` modules (made by `fill`).
class WorkspaceBenchEditor
{
public:
    explicit WorkspaceBenchEditor(int modules, void (*fill)(Sound*, int) = FillSound)
    {
        Sound* sound = fSounds.CreatePresetWithAPartialSource();
        if (sound != nullptr) {
            std::vector<PartialProcessor*> all;
            sound->ForEachProcessor([&all](PartialProcessor* p) { all.push_back(p); });
            for (PartialProcessor* p : all) {
                sound->RemoveProcessor(p);
                p->Release();
            }
            fill(sound, modules);
        }
        bench_support::EditorSetup setup;
        setup.width = kWidth;
        setup.height = kHeight;
        setup.beforeBuild = [](QorinEditor& editor) { editor.auto_center = 16; };
        fShown = std::make_unique<bench_support::EditorInMemory>(fSounds, setup);
    }

    MemoryWindow* Window() const { return fShown->Window(); }
    UIWorkspace* Workspace() const { return fShown->Editor()->Workspace(); }

private:
    SoundManager fSounds;
    std::unique_ptr<bench_support::EditorInMemory> fShown;
};

// The whole window of `editor` invalidated and drawn again, against the
// same for an empty sound, when the workspace shows `panels` panels; the
// counters say by how much and how many panels the window shows.
void RunEditScreenRedraw(benchmark::State& state, WorkspaceBenchEditor& editor, int panels)
{
    WorkspaceBenchEditor empty(0);
    if (editor.Workspace() == nullptr || editor.Workspace()->Panels().CountItems() != panels) {
        state.SkipWithError("the workspace does not show every module");
        return;
    }
    MemoryWindow* window = editor.Window();
    MemoryWindow* reference = empty.Window();
    bench_support::PairedRatio paired(state);
    paired.AddReference([reference] {
        reference->Invalidate();
        reference->Pass();
    });
    paired.Run([window] {
        window->Invalidate();
        window->Pass();
    });
    if (auto ratio = paired.TimeRatio(0))
        state.counters["vs_empty_edit_screen"] = *ratio;
    int shown = 0;
    const PRect bounds = window->Bounds();
    for (int i = 0; i < panels; i++)
        if ((editor.Workspace()->Panels().ItemAt(i)->Frame() & bounds).IsValidAndNotEmpty())
            shown++;
    state.counters["panels_on_screen"] = shown;
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_EditScreenRedraw(benchmark::State& state)
{
    WorkspaceBenchEditor editor(34);
    RunEditScreenRedraw(state, editor, 34);
}
BENCHMARK(BM_EditScreenRedraw)->Name("Workspace/EditScreenRedraw")->Unit(benchmark::kMillisecond);

void BM_EditScreenRedrawShapingPanels(benchmark::State& state)
{
    WorkspaceBenchEditor editor(0, FillSoundWithShapingPanels);
    RunEditScreenRedraw(state, editor, kShapingCount + 5);
}
BENCHMARK(BM_EditScreenRedrawShapingPanels)
    ->Name("Workspace/EditScreenRedrawShapingPanels")
    ->Unit(benchmark::kMillisecond);

void BM_RegenerateUI(benchmark::State& state)
{
    WorkspaceBenchEditor editor(100);
    UIWorkspace* workspace = editor.Workspace();
    if (workspace == nullptr || workspace->Panels().CountItems() != 100) {
        state.SkipWithError("the workspace does not show 100 modules");
        return;
    }
    std::vector<PartialProcessor*> processors;
    for (int i = 0; i < workspace->Panels().CountItems(); i++)
        processors.push_back(workspace->Panels().ItemAt(i)->Processor());
    Sound* sound = workspace->GetSound();
    WorkspaceLayout layout;
    bench_support::PairedRatio paired(state);
    paired.AddReference([&layout, sound, &processors] {
        layout.BuildGraph(sound, processors);
        layout.BuildTree();
        layout.SizePass(layout.Root(), 320, 40, 32, [](int) {
            WorkspaceLayout::LeafMetrics m;
            m.referenceWidth = 320;
            m.referenceHeight = 160;
            return m;
        });
        layout.PositionPass(layout.Root(), PPoint(16, 16), 40, 32, [](int, PRect) {});
    });
    paired.Run([workspace] { workspace->RegenerateUI(); });
    if (auto ratio = paired.TimeRatio(0))
        state.counters["vs_layout_only"] = *ratio;
}
BENCHMARK(BM_RegenerateUI)->Name("Workspace/RegenerateUI")->Unit(benchmark::kMillisecond);

void BM_HoverMove(benchmark::State& state)
{
    WorkspaceBenchEditor editor(34);
    UIWorkspace* workspace = editor.Workspace();
    MemoryWindow* window = editor.Window();
    if (workspace == nullptr || workspace->Layout().segments.empty()) {
        state.SkipWithError("no connection to hover");
        return;
    }
    // A connection inside the window, and a spot away from every one.
    PPoint on;
    bool found = false;
    for (LayoutSegment const& s : workspace->Layout().segments) {
        PPoint mid((s.start.x + s.end.x) * 0.5f, (s.start.y + s.end.y) * 0.5f);
        if (mid.x > 0 && mid.y > 40 && mid.x < kWidth && mid.y < kHeight) {
            on = mid;
            found = true;
            break;
        }
    }
    if (!found) {
        state.SkipWithError("no connection on screen");
        return;
    }
    PPoint off(2, kHeight - 2);
    // The dirty area of one hover step, as the window will draw it.
    workspace->MouseMoved(off, UITransitMode(0), nullptr);
    window->Pass();
    workspace->MouseMoved(on, UITransitMode(0), nullptr);
    PRect dirty;
    if (window->LockViewHierarchy()) {
        dirty = window->DirtyRect();
        window->UnlockViewHierarchy();
    }
    window->Pass();
    workspace->MouseMoved(off, UITransitMode(0), nullptr);
    window->Pass();

    bool onConnection = false;
    bench_support::PairedRatio paired(state);
    paired.AddReference([window] {
        window->Invalidate();
        window->Pass();
    });
    paired.Run([&] {
        onConnection = !onConnection;
        workspace->MouseMoved(onConnection ? on : off, UITransitMode(0), nullptr);
        window->Pass();
    });
    if (auto ratio = paired.TimeRatio(0))
        state.counters["vs_full_redraw"] = *ratio;
    double area = dirty.IsValid() ? double(dirty.Width()) * double(dirty.Height()) : 0.0;
    state.counters["dirty_fraction"] = area / (double(kWidth) * double(kHeight));
}
BENCHMARK(BM_HoverMove)->Name("Workspace/HoverMove")->Unit(benchmark::kMicrosecond);

} // namespace
