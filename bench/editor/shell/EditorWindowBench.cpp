// The editor's main window in a 1200 x 800 window drawing into memory, with
// a sound manager that plays nothing and the status-line updater running as
// in the plug-in.
//
// EditorWindow/IdlePass: the host's main-thread pass when nothing changed.
//   "vs_empty_window" is its time over an empty window's pass, measured
//   side by side (1 would be no work beyond the window's own).
// EditorWindow/FullRedraw: the whole window invalidated and drawn again.
//   Items are pixels.
// EditorWindow/StatusRefresh: one round of the updater with a changed
//   tempo: counts taken, labels written under the locks.

#include "bench/support/EditorInMemory.h"
#include "bench/support/MemoryWindow.h"
#include "bench/support/PairedRatio.h"
#include "bench/support/UIScreenTree.h"
#include "editor/shell/QorinEditor.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "ui/elements/UIElement.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>

namespace
{

constexpr int kEditorWidth = 1200;
constexpr int kEditorHeight = 800;

using bench_support::MemoryWindow;

// An editor as the unit makes it, its window built; not the first run, so
// no welcome panel covers the window.
class BenchEditor
{
public:
    BenchEditor() : fShown(fSounds, Setup()) {}

    MemoryWindow* Window() const { return fShown.Window(); }
    QorinEditor* Editor() const { return fShown.Editor(); }
    SoundManager& Sounds() { return fSounds; }

private:
    static bench_support::EditorSetup Setup()
    {
        bench_support::EditorSetup setup;
        setup.width = kEditorWidth;
        setup.height = kEditorHeight;
        return setup;
    }

    SoundManager fSounds;
    bench_support::EditorInMemory fShown;
};

void BM_EditorIdlePass(benchmark::State& state)
{
    BenchEditor editor;
    auto* empty = new MemoryWindow(kEditorWidth, kEditorHeight);
    empty->SetRootElement(new UIElement(UI_GROUP_VERTICAL, nullptr, 1, 0), false, true, false);
    empty->Pass();
    empty->Pass();
    bench_support::PairedRatio paired(state);
    paired.AddReference([empty] { empty->Pass(); });
    MemoryWindow* window = editor.Window();
    paired.Run([window] { window->Pass(); });
    if (auto ratio = paired.TimeRatio(0))
        state.counters["vs_empty_window"] = *ratio;
    empty->Quit();
}
BENCHMARK(BM_EditorIdlePass)->Name("EditorWindow/IdlePass");

void BM_EditorFullRedraw(benchmark::State& state)
{
    BenchEditor editor;
    MemoryWindow* window = editor.Window();
    UIElement* root = window->RootElement();
    if (root == nullptr || root->Frame().Width() < kEditorWidth - 1 ||
        root->Frame().Height() < kEditorHeight - 1) {
        state.SkipWithError("the editor does not fill the window");
        return;
    }
    for (auto _ : state) {
        window->Invalidate();
        window->Pass();
    }
    state.SetItemsProcessed(state.iterations() * kEditorWidth * kEditorHeight);
}
BENCHMARK(BM_EditorFullRedraw)->Name("EditorWindow/FullRedraw")->Unit(benchmark::kMillisecond);

void BM_EditorStatusRefresh(benchmark::State& state)
{
    BenchEditor editor;
    QorinEditor* shell = editor.Editor();
    float tempo = 120.0f;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(editor.Sounds().mutex);
            editor.Sounds().tempo = tempo;
        }
        tempo = tempo < 200.0f ? tempo + 0.25f : 120.0f;
        shell->RefreshStatusLine();
    }
}
BENCHMARK(BM_EditorStatusRefresh)->Name("EditorWindow/StatusRefresh");

} // namespace
