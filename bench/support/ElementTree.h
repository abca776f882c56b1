#pragma once

// Walks over a whole element tree, for the layout benchmarks.

#include "ui/elements/UIElement.h"

namespace bench_support
{

// The elements of the tree under `e`, `e` included.
inline int CountElements(const UIElement& e)
{
    int count = 1;
    for (int i = 0; i < e.CountChildren(); i++)
        count += CountElements(*e.ChildAt(i));
    return count;
}

// Invalidates the layout of every element under `e`, as a change of the
// font size does, so that the next layout measures every leaf again.
inline void InvalidateAll(UIElement& e)
{
    e.InvalidateLayout();
    for (int i = 0; i < e.CountChildren(); i++)
        InvalidateAll(*e.ChildAt(i));
}

} // namespace bench_support
