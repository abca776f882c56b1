// The controllers screen over a sound of three modules whose parameters
// hold 200 controller assignments between them, in an editor window
// drawing into memory.
//
// ControllersScreen/Update/<grouping>: the list emptied and filled again
// (UpdateControllerList), as a switch to the screen, a regrouping or a
// removal does: per parameter a row with its slider, per assignment a line
// of buttons and a controller menu (by module) or a heading, module and row
// (by controller). "vs_plain_rows" is its time over filling a list (of no
// window) with one plain text row per line the screen shows (its list rows,
// and by module also the 200 assignment lines inside them), side by side:
// the toolkit's own cost of that many rows (1 would be no work beyond
// that). Goal: under 50 ms.

#include "bench/support/EditorInMemory.h"
#include "bench/support/MemoryWindow.h"
#include "bench/support/PairedRatio.h"
#include "bench/support/UIScreenTree.h"
#include "editor/shell/QorinEditor.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIStringItem.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace controllers_screen_bench
{

constexpr int kAssignments = 200;
constexpr int kWindowWidth = 1200;
constexpr int kWindowHeight = 800;

using bench_support::MemoryWindow;

// The editor as the unit makes it, its window built over the sound and
// showing the controllers screen.
class BenchScreen
{
public:
    explicit BenchScreen(int sortBy)
    {
        if (fSounds.CreatePresetWithPartialSourceFilterADS() != nullptr)
            Assign();
        bench_support::EditorSetup setup;
        setup.width = kWindowWidth;
        setup.height = kWindowHeight;
        setup.preferences = {{"controller_list_sort_by", sortBy}};
        setup.screen = QorinEditor::kControllersScreen;
        fShown = std::make_unique<bench_support::EditorInMemory>(fSounds, setup);
    }

    QorinEditor* Editor() const { return fShown->Editor(); }
    int Assignments() const { return fAssigned; }

private:
    // 200 assignments over the parameters in turn: control changes 1 to
    // 31 and 64 to 95, now and then pitch bend or channel aftertouch.
    void Assign()
    {
        TList<MIDIParameter*> parameters;
        fSounds.GetMIDIParameterRoster()->GetParametersSortedByProcessor(parameters);
        if (parameters.CountItems() == 0)
            return;
        for (int i = 0; i < kAssignments; i++) {
            MIDIParameter* parameter = parameters.ItemAt(i % parameters.CountItems());
            std::uint8_t controller = std::uint8_t(1 + i % 31);
            if (i % 2 == 1)
                controller = std::uint8_t(64 + i % 32);
            if (i % 17 == 0)
                controller = i % 34 == 0 ? 128 : 131;
            (void)parameter->AddMIDIController(controller, -1);
            fAssigned++;
        }
    }

    SoundManager fSounds;
    std::unique_ptr<bench_support::EditorInMemory> fShown;
    int fAssigned = 0;
};

void BM_ControllersScreenUpdate(benchmark::State& state)
{
    BenchScreen screen(int(state.range(0)));
    QorinEditor* editor = screen.Editor();
    UIList* list = editor->ControllersList();
    if (list == nullptr || screen.Assignments() != kAssignments) {
        state.SkipWithError("no screen, or the assignments are missing");
        return;
    }
    int const rows = list->CountItems() + (state.range(0) == 0 ? kAssignments : 0);

    // The reference: as many plain rows appended to a list of no window.
    UIList plain(1);
    bench_support::PairedRatio paired(state);
    paired.AddReference([&plain, rows] {
        plain.EnableUpdates(false);
        plain.MakeEmpty();
        for (int i = 0; i < rows; i++)
            plain.AddItem(new UIStringItem("[b]Plain Row[/b]", nullptr));
        plain.EnableUpdates(true);
        plain.RecalculateList(true);
    });
    paired.Run([editor] { editor->UpdateControllerList(); });
    if (auto ratio = paired.TimeRatio(0))
        state.counters["vs_plain_rows"] = *ratio;
    state.counters["rows"] = rows;
    state.SetItemsProcessed(state.iterations() * kAssignments);
}
BENCHMARK(BM_ControllersScreenUpdate)
    ->Name("ControllersScreen/Update")
    ->ArgName("by_controller")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

} // namespace controllers_screen_bench
