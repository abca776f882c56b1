// A settings screen as the editor generates it: 40 rows of every kind of
// preference item (on/off, ranges, choices, bit masks, own formats, texts,
// signed 8-bit choices) under four group headings, laid out in a root the
// size of a window.
//
// Settings/GenerateAndLayout: the rows are generated and laid out from
// scratch, as when the screen opens. Settings/Relayout: the same page laid
// out again at alternating widths, as a window resize does.
//
// "passes" is the number of rounds (a bottom-up and a top-down pass each)
// one layout took. The choosers may ask for another round when they switch
// presentation or label placement; a page that keeps asking is a layout
// loop, and the benchmark fails when the rounds exceed kMaxPasses.

#include "bench/support/ElementTree.h"
#include "bench/support/UIScreenTree.h"
#include "framework/ApplicationKit/Object.h"
#include "framework/UtilityKit/PString.h"
#include "ui/elements/UIElement.h"
#include "ui/widgets/PreferenceCollection.h"
#include "ui/widgets/UIString.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace
{

constexpr float kWindowWidth = 900;
constexpr float kWindowHeight = 1400;
constexpr float kDivider = 170;
constexpr int kRowsPerGroup = 10;
constexpr int kGroups = 4;
// One round, plus one for choosers that switch; more means a loop.
constexpr int kMaxPasses = 3;

const char* const kGroupNames[kGroups] = {"Editing", "Help", "Presets", "Experimental Features"};

// Forty items, ten per group, every kind in each group.
class BenchSettings : public Object
{
public:
    BenchSettings()
    {
        for (int g = 0; g < kGroups; g++) {
            const char* group = kGroupNames[g];
            for (int r = 0; r < kRowsPerGroup; r++) {
                const int i = g * kRowsPerGroup + r;
                std::snprintf(fLabels[i], sizeof fLabels[i], "Setting %d", i + 1);
                fItems[i] = MakeItem(r % 8, group, fLabels[i], i);
            }
        }
    }

private:
    std::unique_ptr<PreferenceCollectionItem> MakeItem(int kind, const char* group,
                                                       const char* label, int i)
    {
        auto fn = [](std::int32_t value) { benchmark::DoNotOptimize(value); };
        switch (kind) {
        case 0:
            return std::make_unique<PreferenceCollectionItem>(this, &fInts[i], group, label, fn,
                                                              "On or off");
        case 1:
            return std::make_unique<PreferenceCollectionItem>(this, &fInts[i], group, label, 1, 128,
                                                              "A count");
        case 2:
            return std::make_unique<PreferenceCollectionItem>(this, &fInts[i], group, label, "Low",
                                                              0, "Medium", 1, "High", 2, nullptr);
        case 3:
            return std::make_unique<PreferenceCollectionItem>(this, &fFloats[i], group, label,
                                                              "%.2f", 0.0f, 1.0f, "A level");
        case 4:
            return std::make_unique<PreferenceCollectionItem>(
                this, &fInts[i], group, label, true, "Bass", 1, "Mid", 2, "High", 4, nullptr);
        case 5:
            return std::make_unique<PreferenceCollectionItem>(this, &fInts[i], group, label, fn,
                                                              "%d ms", 0, 2000, nullptr);
        case 6:
            return std::make_unique<PreferenceCollectionItem>(this, &fTexts[i], group, label,
                                                              "A name");
        default:
            return std::make_unique<PreferenceCollectionItem>(this, &fBytes[i], group, label, "Off",
                                                              0, "2x", 1, "4x", 2, nullptr);
        }
    }

    static constexpr int kItems = kGroups * kRowsPerGroup;
    std::array<int, kItems> fInts{};
    std::array<float, kItems> fFloats{};
    std::array<signed char, kItems> fBytes{};
    std::array<PString, kItems> fTexts{};
    char fLabels[kItems][16] = {};
    std::array<std::unique_ptr<PreferenceCollectionItem>, kItems> fItems;
};

// The page's root: counts the rounds of each layout through its top-down
// pass, which CalculateLayout runs once per round.
class CountingRoot : public UIElement
{
public:
    CountingRoot() : UIElement(UI_GROUP_VERTICAL, "settings", 0.0f, 0.0f) {}
    bool CalculateLayoutTopToBottom(float width, float height) override
    {
        fPasses++;
        return UIElement::CalculateLayoutTopToBottom(width, height);
    }
    int fPasses = 0;
};

std::unique_ptr<CountingRoot> BuildPage(BenchSettings& settings)
{
    auto root = std::make_unique<CountingRoot>();
    root->SetMinimumViewDistance(6);
    root->SetInsideMargins(12, 12, 12, 12);
    PreferenceCollection* collection = PreferenceCollection::Of(&settings);
    for (const char* group : kGroupNames) {
        auto* section = new UIElement(UI_GROUP_VERTICAL, nullptr, 0.0f, 0.0f);
        section->SetMinimumViewDistance(4);
        section->AddElement(new UIString(group, nullptr, 0xFF0000, true));
        for (int i = 0; collection != nullptr; i++) {
            PreferenceCollectionItem* item = collection->ItemAt(i, group);
            if (item == nullptr)
                break;
            if (UIElement* row = item->GenerateUI(kDivider))
                section->AddElement(row);
        }
        root->AddElement(section);
    }
    return root;
}

// Reports the rounds of the last layout; false (and the benchmark fails)
// past the bound.
bool CheckPasses(benchmark::State& state, int passes, int* most)
{
    *most = passes > *most ? passes : *most;
    if (passes <= kMaxPasses)
        return true;
    char text[96];
    std::snprintf(text, sizeof text, "layout took %d passes (at most %d allowed)", passes,
                  kMaxPasses);
    state.SkipWithError(text);
    return false;
}

void BM_GenerateAndLayout(benchmark::State& state)
{
    bench_support::ScreenFont font;
    BenchSettings settings;
    int most = 0;
    long long passes = 0;
    int elements = 0;
    for (auto _ : state) {
        std::unique_ptr<CountingRoot> root = BuildPage(settings);
        root->CalculateLayout(kWindowWidth, kWindowHeight);
        benchmark::DoNotOptimize(root->Frame());
        passes += root->fPasses;
        elements = bench_support::CountElements(*root);
        if (!CheckPasses(state, root->fPasses, &most))
            break;
    }
    state.counters["passes"] =
        benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kAvgIterations);
    state.counters["most_passes"] = most;
    state.counters["elements"] = elements;
}

void BM_Relayout(benchmark::State& state)
{
    bench_support::ScreenFont font;
    BenchSettings settings;
    std::unique_ptr<CountingRoot> root = BuildPage(settings);
    root->CalculateLayout(kWindowWidth, kWindowHeight);
    float width = kWindowWidth;
    int most = 0;
    long long passes = 0;
    for (auto _ : state) {
        // A new width measures the containers again, as a resize does; the
        // page is first invalidated whole, as a change of font size does,
        // so the choosers build their presentations again too.
        bench_support::InvalidateAll(*root);
        root->fPasses = 0;
        width = width == kWindowWidth ? kWindowWidth - 200 : kWindowWidth;
        root->CalculateLayout(width, kWindowHeight);
        benchmark::DoNotOptimize(root->Frame());
        passes += root->fPasses;
        if (!CheckPasses(state, root->fPasses, &most))
            break;
    }
    state.counters["passes"] =
        benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kAvgIterations);
    state.counters["most_passes"] = most;
    state.counters["elements"] = bench_support::CountElements(*root);
}

BENCHMARK(BM_GenerateAndLayout)->Name("Settings/GenerateAndLayout")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Relayout)->Name("Settings/Relayout")->Unit(benchmark::kMicrosecond);

} // namespace
