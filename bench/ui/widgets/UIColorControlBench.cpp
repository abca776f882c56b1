// What one slider step of a colour selector costs on a settings screen of
// about a hundred colour controls at 1200 x 800, the redraw that follows it
// included: a step rewrites the colour-table entry and marks the window for
// redrawing, and the window's next tick draws what was marked, once for all
// the steps since the last tick. A pointer reports faster than the window
// ticks (a 240 Hz mouse against 60 ticks a second gives four steps a tick),
// so the benchmarks run 1 and 4 steps a tick.
//
// ColourSelector/TokenStep: the edited entry colours swatches all over the
// screen, so the window redraws whole; the ratio counter compares it side by
// side (bench/support/PairedRatio.h) with redrawing the whole window after
// every step, as the selector once did. ColourSelector/PlainStep: a control
// with its own colour redraws only the swatch and the slider.

#include "bench/support/MemoryWindow.h"
#include "bench/support/PairedRatio.h"
#include "bench/support/UIScreenTree.h"
#include "ui/colour/UIColorManager.h"
#include "ui/widgets/UIColorControl.h"
#include "ui/widgets/UISliderControl.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{

using bench_support::MemoryWindow;

constexpr int kColorCanvasWidth = 1200;
constexpr int kColorCanvasHeight = 800;
constexpr int kColumns = 4;
constexpr int kRowsPerColumn = 25;
// "Global selection active".
constexpr std::uint32_t kEditedToken = 0xF10000;

// The settings screen: columns of colour controls in token mode, one per
// colour entry of the table (the default table and theme hold well over a
// hundred), as the settings panel builds them. The first control edits
// "Global selection active", which a dozen entries take their colour from;
// with `tokens` false it holds a plain colour instead. Returns the root;
// `controls` receives the controls in order.
UIElement* BuildSettingsScreen(UIColorManager* manager, bool tokens,
                               std::vector<UIColorControl*>* controls)
{
    std::vector<std::uint32_t> entries{kEditedToken};
    for (int i = 0; i < manager->CountColors() && int(entries.size()) < kColumns * kRowsPerColumn;
         i++) {
        std::uint32_t token = 0;
        manager->ColorAt(i, nullptr, &token);
        if ((token & 0xFFFF) == 0 && token != kEditedToken)
            entries.push_back(token);
    }
    auto* root = new bench_support::ScreenPanel(UI_GROUP_HORIZONTAL, 0, 0xFF1F1F1Fu);
    root->SetInsideMargins(8, 8, 8, 8);
    root->SetMinimumViewDistance(12);
    std::size_t index = 0;
    for (int c = 0; c < kColumns; c++) {
        auto* column = new UIElement(UI_GROUP_VERTICAL, nullptr, 1, 0);
        column->SetMinimumViewDistance(4);
        root->AddElement(column);
        for (int r = 0; r < kRowsPerColumn && index < entries.size(); r++, index++) {
            auto* control = new UIColorControl(manager, 0, 22, false, true, true, "Color", -1);
            if (tokens || index > 0)
                control->SetColorToken(entries[index]);
            else
                control->SetColor(0xFF3366CC, false);
            column->AddElement(control);
            controls->push_back(control);
        }
    }
    return root;
}

// The screen in a window with the first control's selector open; the
// brightness slider is what the steps move.
struct SelectorScreen {
    explicit SelectorScreen(bool tokens)
    {
        manager = UIColorManager::Default();
        fEditedValue = manager->GetRGBColor(kEditedToken);
        window = new MemoryWindow(kColorCanvasWidth, kColorCanvasHeight);
        UIElement* root = BuildSettingsScreen(manager, tokens, &controls);
        root->CalculateLayout(kColorCanvasWidth, kColorCanvasHeight);
        window->SetRootElement(root, false, true, false);
        window->Invalidate();
        window->Pass();
        UIColorControl* edited = controls[0];
        const PRect swatch = edited->SwatchRect();
        edited->MouseDown(PPoint(swatch.left + 2, swatch.top + 2), 1, 0, 1);
        if (window->CountLayers() > 0 && window->LockViewHierarchy()) {
            UIElement* bubble = window->LayerAt(window->CountLayers() - 1)->root;
            for (int i = 0; bubble != nullptr && i < bubble->CountChildren(); i++) {
                auto* candidate = dynamic_cast<UISliderControl*>(bubble->ChildAt(i));
                if (candidate != nullptr && candidate->LabelFormat().String()[0] == 'B')
                    slider = candidate;
            }
            window->UnlockViewHierarchy();
        }
        window->Pass();
    }
    ~SelectorScreen()
    {
        window->Quit();
        manager->SetRGBColor(kEditedToken, fEditedValue);
    }
    SelectorScreen(const SelectorScreen&) = delete;
    SelectorScreen& operator=(const SelectorScreen&) = delete;

    // One drag step of the slider, as its tracking makes it: the handle
    // moves under the view lock, then the change is reported.
    void Step()
    {
        fPosition = fPosition > 0.9f ? 0.1f : fPosition + 0.01f;
        if (window->LockViewHierarchy()) {
            slider->SetValueInternal(fPosition);
            window->UnlockViewHierarchy();
        }
        slider->fChangeFunction(slider, kActionChange);
    }
    // The area the next tick will draw, in pixels.
    double MarkedPixels()
    {
        double pixels = 0;
        if (window->LockViewHierarchy()) {
            const PRect dirty = window->DirtyRect() & window->Bounds();
            if (window->NeedsRedraw() && dirty.IsValid())
                pixels = double(dirty.Width()) * double(dirty.Height());
            window->UnlockViewHierarchy();
        }
        return pixels;
    }

    UIColorManager* manager = nullptr;
    MemoryWindow* window = nullptr;
    std::vector<UIColorControl*> controls;
    UISliderControl* slider = nullptr;
    float fPosition = 0.5f;
    std::uint32_t fEditedValue = 0;
};

void BM_TokenStep(benchmark::State& state)
{
    bench_support::ScreenFont font;
    const int stepsPerTick = int(state.range(0));
    SelectorScreen screen(true);
    if (screen.slider == nullptr || !screen.slider->fChangeFunction) {
        state.SkipWithError("no selector slider");
        return;
    }
    double pixels = 0;
    std::int64_t ticks = 0;
    bench_support::PairedRatio paired(state);
    // As the selector once did: the whole window drawn after every step.
    paired.AddReference([&] {
        for (int i = 0; i < stepsPerTick; i++) {
            screen.Step();
            screen.window->Invalidate();
            screen.window->Pass();
        }
    });
    paired.Run([&] {
        for (int i = 0; i < stepsPerTick; i++)
            screen.Step();
        pixels += screen.MarkedPixels();
        ticks++;
        screen.window->Pass();
        benchmark::DoNotOptimize(screen.window->BufferWindow()->pixels);
    });
    state.counters["controls"] = double(screen.controls.size());
    state.counters["steps_per_tick"] = stepsPerTick;
    state.counters["pixels_per_step"] = ticks > 0 ? pixels / double(ticks * stepsPerTick) : 0;
    state.counters["us_per_step"] = 1e6 * paired.SubjectSecondsPerCall() / stepsPerTick;
    if (auto ratio = paired.TimeRatio(0))
        state.counters["of_redraw_each_step"] = *ratio;
}

BENCHMARK(BM_TokenStep)
    ->Name("ColourSelector/TokenStep")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMicrosecond);

void BM_PlainStep(benchmark::State& state)
{
    bench_support::ScreenFont font;
    SelectorScreen screen(false);
    if (screen.slider == nullptr || !screen.slider->fChangeFunction) {
        state.SkipWithError("no selector slider");
        return;
    }
    double pixels = 0;
    for (auto _ : state) {
        screen.Step();
        state.PauseTiming();
        pixels += screen.MarkedPixels();
        state.ResumeTiming();
        screen.window->Pass();
        benchmark::DoNotOptimize(screen.window->BufferWindow()->pixels);
    }
    state.counters["pixels_per_step"] =
        state.iterations() > 0 ? pixels / double(state.iterations()) : 0;
}

BENCHMARK(BM_PlainStep)->Name("ColourSelector/PlainStep")->Unit(benchmark::kMicrosecond);

} // namespace
