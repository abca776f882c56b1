// One keystroke in a list filterer over 10,000 rows.
//
// ListFilterer/Keystroke/10000Rows: a list of a hundred parents with 99
// children each in a 1200 x 800 window, filtered through the filterer's
// field; each call is one keystroke, alternating between "Preset 4" (about
// a tenth of the rows match) and "Preset 42" (about one in a hundred), so
// every call decides every row's visibility again and lays the list out.
// "keystroke_vs_relayout" is the median of paired ratios against the
// relayout alone (RecalculateList over the same list), measured side by side;
// it shows what the filtering itself adds to the pass a keystroke cannot
// avoid. "ms_per_keystroke" is the subject's mean time.

#include "bench/support/MemoryWindow.h"
#include "bench/support/PairedRatio.h"
#include "bench/support/UIScreenTree.h"
#include "ui/colour/UIColorManager.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIListFilterer.h"
#include "ui/lists/UIListItem.h"
#include "ui/widgets/UITextControl.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace
{

constexpr int kFilterBenchWidth = 1200;
constexpr int kFilterBenchHeight = 800;

struct FilterBenchLook {
    FilterBenchLook() { UIColorManager::Acquire(nullptr, "Dark"); }
    ~FilterBenchLook() { UIColorManager::Release(nullptr); }
    FilterBenchLook(const FilterBenchLook&) = delete;
    FilterBenchLook& operator=(const FilterBenchLook&) = delete;
    bench_support::ScreenFont font;
};

void BM_ListFiltererKeystroke(benchmark::State& state)
{
    FilterBenchLook look;
    if (look.font.Font() == nullptr) {
        state.SkipWithError("no font");
        return;
    }
    auto* window = new bench_support::MemoryWindow(kFilterBenchWidth, kFilterBenchHeight);
    auto* root = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    auto* list = new UIList(0);
    list->SetFrame(PRect(0, 0, kFilterBenchWidth, kFilterBenchHeight));
    root->SetFrame(list->Frame());
    root->AddElementWithoutSettingHiddenCounter(list);
    window->SetRootElement(root, false, true, false);

    char text[64];
    list->EnableUpdates(false);
    for (int p = 0; p < 100; p++) {
        std::snprintf(text, sizeof text, "Bank %d", p);
        UIListItem* parent = list->AddItem(text);
        for (int c = 0; c < 99; c++) {
            std::snprintf(text, sizeof text, "Preset %d.%d", p, c);
            list->AddItem(text, -1, parent);
        }
    }
    list->EnableUpdates(true);
    list->RecalculateList(true);

    auto filterer = std::make_unique<UIListFilterer>(list);
    UITextControl* field = filterer->Field();
    bool longer = false;
    bool filtered = true;

    bench_support::PairedRatio paired(state);
    paired.AddReference([list] { list->RecalculateList(false); });
    paired.Run([&] {
        longer = !longer;
        field->SetText(longer ? "Preset 42" : "Preset 4");
        field->DoOnTyping();
        filtered = filtered && list->FilterText()[0] != '\0';
    });

    if (!filtered)
        state.SkipWithError("the keystroke did not filter");
    if (auto ratio = paired.TimeRatio(0))
        state.counters["keystroke_vs_relayout"] = *ratio;
    state.counters["ms_per_keystroke"] = 1000.0 * paired.SubjectSecondsPerCall();
    state.counters["rows"] = list->CountItems();
    state.SetItemsProcessed(state.iterations() * list->CountItems());
    filterer.reset();
    window->Quit();
}

} // namespace

BENCHMARK(BM_ListFiltererKeystroke)
    ->Name("ListFilterer/Keystroke/10000Rows")
    ->Unit(benchmark::kMillisecond);
