#pragma once

// Finding elements in a built tree (a menu, a dialog, a panel) by type and
// by what they show, and counting a window's layers.

#include "ui/elements/UIElement.h"
#include "ui/widgets/UITextControl.h"
#include "ui/window/UIWindowBase.h"

#include <vector>

namespace test_support
{

// Every element of `tree` (itself included) that is a T, depth first.
template <typename T> void CollectElements(UIElement* tree, std::vector<T*>& out)
{
    if (tree == nullptr)
        return;
    if (auto* item = dynamic_cast<T*>(tree))
        out.push_back(item);
    for (int i = 0; i < tree->CountChildren(); i++)
        CollectElements(tree->ChildAt(i), out);
}

// The first text field of `dialog` labelled `label`; null without one.
inline UITextControl* FieldLabelled(UIElement* dialog, const char* label)
{
    std::vector<UITextControl*> fields;
    CollectElements(dialog, fields);
    for (UITextControl* field : fields)
        if (field->Label() == label)
            return field;
    return nullptr;
}

// The number of layers `window` shows, counted under its view-hierarchy
// lock; -1 when the lock is refused (the window is closing).
inline int CountLayers(UIWindowBase* window)
{
    if (!window->LockViewHierarchy())
        return -1;
    const int count = window->CountLayers();
    window->UnlockViewHierarchy();
    return count;
}

} // namespace test_support
