// The two layout passes over an element tree of about a thousand elements,
// shaped like an editor screen: sections of a header row (fixed, weighted and
// proportional cells), a body row of two columns of twenty rows each, and a
// matrix of eight rows by three cells. Items are elements laid out.
//
// Layout/Tree1000 lays the tree out at alternating widths, as a window resize
// does: containers are measured again, leaves keep their measured size.
// Layout/Tree1000/Remeasure invalidates every element first, as a change of
// the font size does, so that every leaf is measured as well. The leaves are
// plain elements sized by their minimum, as the base measures them.

#include "bench/support/ElementTree.h"
#include "ui/elements/UIElement.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

constexpr int kSections = 12;
constexpr int kColumnRows = 20;
constexpr int kMatrixRows = 8;
constexpr int kMatrixColumns = 3;

UIElement* AddGroup(UIElement& parent, UIGroupKind kind)
{
    auto* group = new UIElement(kind, nullptr, 0.0f, 0.0f);
    group->SetMinimumViewDistance(4);
    group->SetInsideMargins(2, 2, 2, 2);
    parent.AddElement(group);
    return group;
}

// A plain leaf measures its minimum as its preferred size.
void AddLeaf(UIElement& parent, float width, float height, float weight)
{
    parent.AddElement(new UIElement(UI_FLAGS_NONE, width, UIElement::kNoLimit, height,
                                    UIElement::kNoLimit, weight, 0.5f));
}

std::unique_ptr<UIElement> BuildLayoutScreen()
{
    auto root = std::make_unique<UIElement>(UI_GROUP_VERTICAL, "screen", 0.0f, 0.0f);
    root->SetMinimumViewDistance(6);
    for (int s = 0; s < kSections; s++) {
        UIElement* section = AddGroup(*root, UI_GROUP_VERTICAL);

        UIElement* header = AddGroup(*section, UI_GROUP_HORIZONTAL);
        AddLeaf(*header, 24, 24, -2);
        AddLeaf(*header, 120, 18, 0);
        AddLeaf(*header, 40, 18, 1);
        AddLeaf(*header, 60, 18, 2);
        AddLeaf(*header, 24, 24, -2);

        UIElement* body = AddGroup(*section, UI_GROUP_HORIZONTAL);
        for (int c = 0; c < 2; c++) {
            UIElement* column = AddGroup(*body, UI_GROUP_VERTICAL);
            for (int r = 0; r < kColumnRows; r++)
                AddLeaf(*column, static_cast<float>(80 + 7 * ((r + c) % 5)), 16, 0);
        }
        AddLeaf(*body, 30, 16, 1);

        UIElement* matrix = AddGroup(*section, UI_GROUP_VERTICAL_MATRIX);
        for (int r = 0; r < kMatrixRows; r++) {
            UIElement* row = AddGroup(*matrix, UI_GROUP_HORIZONTAL);
            for (int c = 0; c < kMatrixColumns; c++)
                AddLeaf(*row, static_cast<float>(30 + 11 * ((r * c) % 4)), 18, 0);
        }
    }
    return root;
}

void BM_LayoutTree(benchmark::State& state, bool remeasure)
{
    std::unique_ptr<UIElement> root = BuildLayoutScreen();
    const int elements = bench_support::CountElements(*root);
    root->CalculateLayout(1200, 4000);
    float width = 1200;
    for (auto _ : state) {
        if (remeasure)
            bench_support::InvalidateAll(*root);
        width = width == 1200 ? 1100 : 1200;
        root->CalculateLayout(width, 4000);
        benchmark::DoNotOptimize(root->Frame());
    }
    state.SetItemsProcessed(state.iterations() * elements);
    state.counters["elements"] = elements;
}

BENCHMARK_CAPTURE(BM_LayoutTree, Resize, false)->Name("Layout/Tree1000");
BENCHMARK_CAPTURE(BM_LayoutTree, Remeasure, true)->Name("Layout/Tree1000/Remeasure");

} // namespace
