// Buttons as a panel draws them.
//
// ButtonPanel/FullRender: a 1200 x 800 window holding 200 buttons (push
// buttons, toggles, check boxes, radio check boxes, radio rows in button
// groups and icon tool buttons), laid out once and then redrawn whole, as
// after a change of theme. "ms_per_render" is the time of one full render;
// it must stay well below a 60 Hz frame (16 ms).
//
// ButtonLabel/Shortened: one button whose label is too wide for it, drawn
// again and again. Beside it, run in alternating batches
// (bench/support/PairedRatio.h): the same button with a label that fits
// ("of_fitting_label": time of the shortened one over it), and the same
// button shortened anew at every drawing because its width changes by a
// pixel each time ("of_reshortening": time of the kept shortening over it).

#include "bench/support/MemoryWindow.h"
#include "bench/support/PairedRatio.h"
#include "bench/support/UIScreenTree.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/colour/UIColorManager.h"
#include "ui/elements/UIElement.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIButtonGroup.h"
#include "ui/widgets/UICheckBox.h"
#include "ui/window/UIWindowBase.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{

constexpr int kButtonCanvasWidth = 1200;
constexpr int kButtonCanvasHeight = 800;

using bench_support::MemoryWindow;

// The colour table and the fonts the buttons draw with, for the scope.
struct ButtonLook {
    ButtonLook() { UIColorManager::Acquire(nullptr, "Dark"); }
    ~ButtonLook() { UIColorManager::Release(nullptr); }
    ButtonLook(const ButtonLook&) = delete;
    ButtonLook& operator=(const ButtonLook&) = delete;
    bench_support::ScreenFont font;
};

UIElement* Row(UIElement* panel)
{
    auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0.5f);
    row->SetInsideMargins(4, 4, 4, 4);
    panel->AddElement(row);
    return row;
}

// 200 buttons: 40 push buttons, 40 toggles (every third on), 40 check boxes
// (every other on), 20 radio check boxes, in rows of ten; ten radio rows of
// three in button groups, four to a row; 30 tool buttons, fifteen to a row.
// Nineteen rows that fill most of the window. Returns the count.
int BuildButtonPanel(UIElement* panel)
{
    static const char* const kLabels[] = {"Save",  "Load preset", "Random", "Bank A", "Reset",
                                          "Morph", "Harmonics",   "Copy",   "Paste",  "Undo"};
    static const std::uint32_t kIcons[] = {IconCode("link"), IconCode("magn"), IconCode("wren"),
                                           IconCode("ref2"), IconCode("scri")};
    char text[48];
    int count = 0;
    int inRow = 0;
    int perRow = 10;
    UIElement* row = nullptr;
    auto add = [&](UIElement* element, int buttons) {
        if (row == nullptr || inRow == perRow) {
            row = Row(panel);
            inRow = 0;
        }
        row->AddElement(element);
        inRow++;
        count += buttons;
    };
    for (int i = 0; i < 40; i++)
        add(new UIButton(kLabels[i % 10], 0u), 1);
    for (int i = 0; i < 40; i++) {
        std::snprintf(text, sizeof(text), "Partial %d", i + 1);
        auto* toggle = new UIButton(text, 0u);
        toggle->SetBehaviour(UIButton::kToggle);
        toggle->SetState(i % 3 == 0 ? 1 : 0);
        add(toggle, 1);
    }
    for (int i = 0; i < 40; i++) {
        std::snprintf(text, sizeof(text), "Option %d", i + 1);
        auto* box = new UICheckBox(text, 0u);
        box->SetState(i % 2);
        add(box, 1);
    }
    for (int i = 0; i < 20; i++) {
        std::snprintf(text, sizeof(text), "Mode %d", i + 1);
        auto* radio = new UICheckBox(text, 0u, nullptr, true);
        radio->SetState(i % 4 == 0 ? 1 : 0);
        add(radio, 1);
    }
    row = nullptr;
    perRow = 4;
    for (int g = 0; g < 10; g++) {
        auto* group = new UIButtonGroup(0, true, false, 0, 0, 240, false, false);
        group->SetSizeLimits(-1, 280, -1, -1, 0, 0);
        for (const char* label : {"Sine", "Saw", "Square"}) {
            auto* member = new UIButton(label, 0u);
            member->SetState(label[1] == 'a' ? 1 : 0);
            group->AddElement(member);
        }
        add(group, 3);
    }
    row = nullptr;
    perRow = 15;
    for (int i = 0; i < 30; i++)
        add(new UIButton(kIcons[i % 5], i % 2 == 0, nullptr, 0, 1.0f, 0, 0), 1);
    return count;
}

void BM_ButtonPanel(benchmark::State& state)
{
    ButtonLook look;
    if (look.font.Font() == nullptr) {
        state.SkipWithError("no font");
        return;
    }
    auto* window = new MemoryWindow(kButtonCanvasWidth, kButtonCanvasHeight);
    auto* root = new bench_support::ScreenPanel(UI_GROUP_VERTICAL, 1, 0xFF202020u);
    const int buttons = BuildButtonPanel(root);
    root->CalculateLayout(kButtonCanvasWidth, kButtonCanvasHeight);
    window->SetRootElement(root, false, true, false);
    window->Invalidate();
    window->Pass();

    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        window->Invalidate();
        window->Pass();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(window->BufferWindow()->pixels);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kButtonCanvasWidth) *
                            kButtonCanvasHeight);
    state.counters["buttons"] = buttons;
    state.counters["ms_per_render"] =
        state.iterations() > 0 ? 1000.0 * seconds / double(state.iterations()) : 0.0;
    window->Quit();
}

BENCHMARK(BM_ButtonPanel)->Name("ButtonPanel/FullRender")->Unit(benchmark::kMillisecond);

void BM_ButtonShortenedLabel(benchmark::State& state)
{
    ButtonLook look;
    if (look.font.Font() == nullptr) {
        state.SkipWithError("no font");
        return;
    }
    const int width = 160;
    const int height = 24;
    std::vector<std::uint32_t> pixels(std::size_t(width) * height, 0xFF000000u);
    PBufferWindow buffer(PRect(0, 0, width, height), 4, pixels.data());

    auto make = [](const char* label) {
        auto* button = new UIButton(label, 0u);
        button->CalculatePreferredSize();
        button->SetFrame(PRect(4, 2, 124, 22));
        return std::unique_ptr<UIButton>(button);
    };
    auto shortened = make("Additive resynthesis of the whole sample bank");
    auto fitting = make("Resynthesis");
    auto reshortened = make("Additive resynthesis of the whole sample bank");

    bench_support::PairedRatio paired(state);
    paired.AddReference([&] { fitting->Render(&buffer); });
    int flip = 0;
    paired.AddReference([&] {
        flip ^= 1;
        reshortened->SetFrame(PRect(4, 2, float(124 + flip), 22));
        reshortened->Render(&buffer);
    });
    paired.Run([&] {
        shortened->Render(&buffer);
        benchmark::DoNotOptimize(pixels.data());
    });
    if (!shortened->IsLabelShortened()) {
        state.SkipWithError("the label was not shortened");
        return;
    }
    if (auto ratio = paired.TimeRatio(0))
        state.counters["of_fitting_label"] = *ratio;
    if (auto ratio = paired.TimeRatio(1))
        state.counters["of_reshortening"] = *ratio;
    state.counters["us_per_render"] = 1e6 * paired.SubjectSecondsPerCall();
}

BENCHMARK(BM_ButtonShortenedLabel)->Name("ButtonLabel/Shortened");

} // namespace
