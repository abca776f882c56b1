// The outline list's two costs that users feel.
//
// ListLayout/10000Rows: RecalculateList over a list of 10,000 text rows (a
// hundred parents with 99 children each, every third parent collapsed) in
// a 1200 x 800 window: the single pass that runs after every expand,
// filter and scroll step. "ms_per_layout" should stay under 2 ms; "rows"
// and "visible_rows" say what it walked and placed.
//
// ListScroll/Redraw: a 1200 x 800 window whose only element is a list of
// 1,000 text rows, scrolled by one smooth-scroll step (4 pixels, back and
// forth) and then drawn as the host's tick draws it: the pending area only.
// "ms_per_step" is the time of the position change (which lays the list
// out) plus the render; "redrawn_fraction" is the share of the window's
// pixels the window redrew.

#include "bench/support/MemoryWindow.h"
#include "bench/support/UIScreenTree.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/colour/UIColorManager.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIListItem.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace
{

constexpr int kListBenchWidth = 1200;
constexpr int kListBenchHeight = 800;

using bench_support::MemoryWindow;

// The colour table and the fonts the rows draw with, for the scope.
struct ListLook {
    ListLook() { UIColorManager::Acquire(nullptr, "Dark"); }
    ~ListLook() { UIColorManager::Release(nullptr); }
    ListLook(const ListLook&) = delete;
    ListLook& operator=(const ListLook&) = delete;
    bench_support::ScreenFont font;
};

// `parents` top-level rows with `children` rows each; every third parent
// collapsed when asked. Updates stay off while filling, as owners fill.
void FillList(UIList* list, int parents, int children, bool collapseSome)
{
    char text[64];
    list->EnableUpdates(false);
    for (int p = 0; p < parents; p++) {
        std::snprintf(text, sizeof text, "Bank %d", p);
        UIListItem* parent = list->AddItem(text);
        for (int c = 0; c < children; c++) {
            std::snprintf(text, sizeof text, "Preset %d.%d", p, c);
            list->AddItem(text, -1, parent);
        }
        if (collapseSome && p % 3 == 2)
            parent->SetExpanded(false);
    }
    list->EnableUpdates(true);
}

// A window whose only element is an empty list filling it.
MemoryWindow* NewListWindow(UIList** list)
{
    auto* window = new MemoryWindow(kListBenchWidth, kListBenchHeight);
    auto* root = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    *list = new UIList(0);
    (*list)->SetFrame(PRect(0, 0, kListBenchWidth, kListBenchHeight));
    root->SetFrame((*list)->Frame());
    root->AddElementWithoutSettingHiddenCounter(*list);
    window->SetRootElement(root, false, true, false);
    return window;
}

void BM_ListLayout(benchmark::State& state)
{
    ListLook look;
    if (look.font.Font() == nullptr) {
        state.SkipWithError("no font");
        return;
    }
    UIList* list = nullptr;
    MemoryWindow* window = NewListWindow(&list);
    FillList(list, 100, 99, true);
    int visible = 0;
    for (int i = 0; i < list->CountItems(); i++)
        visible += list->ItemAt(i) != nullptr && list->ItemAt(i)->IsVisible() ? 1 : 0;

    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        list->RecalculateList(true);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * list->CountItems());
    state.counters["rows"] = list->CountItems();
    state.counters["visible_rows"] = visible;
    state.counters["ms_per_layout"] =
        state.iterations() > 0 ? 1000.0 * seconds / double(state.iterations()) : 0.0;
    window->Quit();
}

BENCHMARK(BM_ListLayout)->Name("ListLayout/10000Rows")->Unit(benchmark::kMillisecond);

void BM_ListScrollRedraw(benchmark::State& state)
{
    ListLook look;
    if (look.font.Font() == nullptr) {
        state.SkipWithError("no font");
        return;
    }
    UIList* list = nullptr;
    MemoryWindow* window = NewListWindow(&list);
    FillList(list, 10, 99, false);
    window->Invalidate();
    window->Pass();
    // The rows' text must have reached the pixels, or the timing below
    // measures an empty window.
    std::uint32_t* pixels = window->BufferWindow()->PointerForPointNoClipping(0, 0);
    const std::uint32_t background = pixels != nullptr ? pixels[0] : 0;
    int inked = 0;
    for (int i = 0; pixels != nullptr && i < kListBenchWidth * 40; i++)
        inked += pixels[i] != background ? 1 : 0;
    if (inked == 0) {
        state.SkipWithError("the list drew nothing");
        window->Quit();
        return;
    }

    const double windowPixels = double(kListBenchWidth) * kListBenchHeight;
    double seconds = 0;
    double redrawn = 0;
    float step = 4;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        PPoint position = list->DataPosition();
        position.y += step;
        step = -step;
        list->SetDataPosition(position, true);
        const PRect dirty = window->DirtyRect();
        window->Pass();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (dirty.IsValid())
            redrawn += double(dirty.Width()) * double(dirty.Height()) / windowPixels;
        benchmark::DoNotOptimize(window->BufferWindow()->pixels);
    }
    const double n = state.iterations() > 0 ? double(state.iterations()) : 1.0;
    state.counters["rows"] = list->CountItems();
    state.counters["ms_per_step"] = 1000.0 * seconds / n;
    state.counters["redrawn_fraction"] = redrawn / n;
    window->Quit();
}

BENCHMARK(BM_ListScrollRedraw)->Name("ListScroll/Redraw")->Unit(benchmark::kMillisecond);

} // namespace
