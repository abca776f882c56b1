/*
 * Flows elements into rows and keeps a matching tree of row containers below the group. Both
 * layout passes first flatten the current tree into a plain element list, then distribute that
 * list: the bottom-up pass at the default width to estimate a size, the top-to-bottom pass at the
 * width really given. The latter compares the new row counts with fRowCounts, which describes the
 * tree last built, and rebuilds only on a difference. fRowCounts must therefore change together
 * with the tree.
 */
#include "ui/containers/UIAutoGroup.h"

#include "ui/containers/UIBackground.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

bool IsMarker(UIElement* element)
{
    // The text is compared, not the pointer, so an element given an equal name elsewhere counts as
    // a container too; one without a name is an ordinary element.
    return element->Name() != nullptr &&
           std::strcmp(element->Name(), UIAutoGroup::kMarkerName) == 0;
}

// An element of weight -2 flows with its preferred size, any other with its
// minimum size.
void FlowSize(UIElement* element, float* width, float* height)
{
    float minWidth = 0, minHeight = 0, weight = 0;
    element->GetSizeLimits(&minWidth, nullptr, &minHeight, nullptr, &weight, nullptr);
    if (weight == -2) {
        // Whichever size is taken, negative values are raised to 0 below, so that an element
        // cannot make its row narrower.
        element->GetPreferredSize(width, height);
    } else {
        *width = minWidth;
        *height = minHeight;
    }
    *width = std::max(0.0f, *width);
    *height = std::max(0.0f, *height);
}

} // namespace

// A default width that is not finite becomes 1, and others are clamped to the range from 1 to
// kNoLimit. The row counts start without a row, while a flow yields at least one, so the first
// top-to-bottom pass always builds the tree.
UIAutoGroup::UIAutoGroup(float defaultWidth, int options)
    : UIElement(PRect(0, 0, 1, 1), nullptr,
                UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE | UI_ADJUST_MINIMUM_WIDTH |
                    UI_ADJUST_MINIMUM_HEIGHT,
                1, kNoLimit, 1, 1024, 0, 0),
      fDefaultWidth(std::isfinite(defaultWidth) ? std::clamp(defaultWidth, 1.0f, kNoLimit) : 1.0f),
      fOptions(options), fRowCounts(16, 128)
{
    SetGroupKind(UI_GROUP_AUTO);
}

void UIAutoGroup::AddChildrenToList(UIElement* element, TList<UIElement*>* elements,
                                    TList<UIElement*>* containers)
{
    // Walking depth first in child order gives back the order in which the elements were flowed,
    // so repeated rebuilds do not shuffle them.
    for (int i = 0; i < element->CountChildren(); i++) {
        UIElement* child = element->ChildAt(i);
        if (IsMarker(child)) {
            AddChildrenToList(child, elements, containers);
            containers->AddItem(child);
        } else {
            elements->AddItem(child);
        }
    }
}

void UIAutoGroup::LayoutElements(const TList<UIElement*>& elements, float width,
                                 TArray<int>& rowCounts, float* height) const
{
    // An empty list still yields one row, with count 0 and height 0.
    rowCounts.AddItem(0);
    TArray<float> rowHeights;
    rowHeights.AddItem(0);
    float rowWidth = 0;
    for (int i = 0; i < elements.CountItems(); i++) {
        float w = 0, h = 0;
        FlowSize(elements.ItemAt(i), &w, &h);
        // Both references are fetched afresh for each element, because adding a row below may move
        // the arrays' storage.
        int& count = rowCounts[rowCounts.CountItems() - 1];
        float& rowHeight = rowHeights[rowHeights.CountItems() - 1];
        // Only the very first element gets here, since later rows start with a count of 1. With
        // width 100, spacing 10 and elements 40, 40 and 30 wide, the second fits (40 + 10 + 40 =
        // 90), the third does not (90 + 10 + 30 = 130), and the counts are 2 and 1. An element
        // wider than the width gets a row too.
        if (count == 0) {
            count = 1;
            rowHeight = h;
            rowWidth = w;
        } else if (rowWidth + fSpacing + w <= width) {
            count++;
            rowHeight = std::max(rowHeight, h);
            rowWidth += fSpacing + w;
        } else {
            rowCounts.AddItem(1);
            rowHeights.AddItem(h);
            rowWidth = w;
        }
    }
    if (height != nullptr) {
        float sum = 0;
        for (int i = 0; i < rowHeights.CountItems(); i++)
            sum += rowHeights[i];
        *height = sum;
    }
}

bool UIAutoGroup::CalculateLayoutTopToBottom(float width, float height)
{
    TList<UIElement*> elements;
    TList<UIElement*> containers;
    AddChildrenToList(this, &elements, &containers);
    TArray<int> counts(16, 128);
    LayoutElements(elements, width, counts, nullptr);

    // Equal counts mean the rows already have the right shape. At width 150 the elements 40, 40
    // and 30 need 130 with spacing 10, so counts of 2 and 1 turn into a single 3 and force a
    // rebuild.
    bool same = counts.CountItems() == fRowCounts.CountItems();
    for (int i = 0; same && i < counts.CountItems(); i++)
        same = counts[i] == fRowCounts[i];
    const PRect place(fFrame.left, fFrame.top, fFrame.left + width, fFrame.top + height);
    if (same) {
        if (UIElement* first = ChildAt(0)) {
            first->SetFrame(place);
            first->CalculateLayoutBottomToTop();
            first->CalculateLayoutTopToBottom(width, height);
        }
        // False tells that the tree was kept; a rebuild returns true.
        return false;
    }

    // The old tree is taken apart completely before new rows are made, so each element is free for
    // a new parent and none hangs below a container when those are deleted at the end.
    DetachAllChildren();
    for (int i = 0; i < containers.CountItems(); i++)
        containers.ItemAt(i)->DetachAllChildren();
    fRowCounts = counts;

    UIElement* column = nullptr;
    if (counts.CountItems() > 1) {
        // Rows sit edge to edge: the flow's height counts no gaps between them.
        column = new UIElement(UI_GROUP_VERTICAL, kMarkerName, 0, 0);
        column->SetMinimumViewDistance(0);
        column->SetInsideMargins(0, 0, 0, 0);
    }
    UIElement* top = column;
    // Runs on across the rows, handing out the flat list in order.
    int next = 0;
    for (int row = 0; row < counts.CountItems(); row++) {
        auto* line = new UIElement(UI_GROUP_HORIZONTAL, kMarkerName, 0, 0);
        line->SetMinimumViewDistance(fSpacing);
        line->SetInsideMargins(0, 0, 0, 0);
        for (int k = 0; k < counts[row] && next < elements.CountItems(); k++)
            line->AddElement(elements.ItemAt(next++));
        // Only the last row is padded: every earlier row is full by
        // construction unless a wide element broke it early, and padding
        // those would push the wide element's row wider than the width.
        if ((fOptions & kPadLastRow) != 0 && row > 0 && row == counts.CountItems() - 1 &&
            elements.CountItems() > 0) {
            // With counts of 3 and 1 the loop below adds two spacers, each with the limits and
            // preferred size of the last element, so they share the row's width as that element
            // does.
            UIElement* model = elements.ItemAt(elements.CountItems() - 1);
            float minW = 0, maxW = 0, minH = 0, maxH = 0, weight = 0, ortho = 0;
            float prefW = 0, prefH = 0;
            model->GetSizeLimits(&minW, &maxW, &minH, &maxH, &weight, &ortho);
            model->GetPreferredSize(&prefW, &prefH);
            for (int k = counts[row]; k < counts[row - 1]; k++) {
                auto* spacer = new UIBackground(0, 0);
                // The marker name makes the next flattening treat a spacer as a container: it is
                // not flowed as an element and is deleted at the next rebuild.
                spacer->SetName(kMarkerName);
                spacer->SetSizeLimits(minW, maxW, minH, maxH, weight, ortho);
                spacer->SetPreferredSize(prefW, prefH);
                line->AddElement(spacer);
            }
        }
        if (column != nullptr) {
            column->AddElement(line);
        } else {
            top = line;
        }
    }
    if (top != nullptr) {
        AddElement(top);
        top->SetFrame(place);
        // Sizes are collected upwards first, because the downward pass shares out the width by the
        // limits of the freshly built rows.
        top->CalculateLayoutBottomToTop();
        top->CalculateLayoutTopToBottom(width, height);
    }
    // This also deletes containers of that name added by a caller, who must not hold on to them
    // after a layout.
    for (int i = 0; i < containers.CountItems(); i++)
        delete containers.ItemAt(i);
    return true;
}

void UIAutoGroup::CalculateLayoutBottomToTop()
{
    float a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0, i = 0, j = 0, k = 0, l = 0, m = 0,
          n = kNoLimit, o = kNoLimit;
    CalculateChildrenAndCollectMinMaxSizes(fPreferredWidth < 0, a, b, c, d, e, f, g, h, i, j, k, l,
                                           m, n, o);
    UIElement* first = ChildAt(0);
    if (fPreferredWidth >= 0) {
        if (first != nullptr)
            first->CalculateLayoutBottomToTop();
        // The group is created 1 wide, so a wider frame means it has been given a real size, which
        // then becomes the preferred one.
        if (fFrame.Width() > 1) {
            fPreferredWidth = fFrame.Width();
            fPreferredHeight = fFrame.Height();
        }
    } else {
        // Only an estimate: the elements are flowed at the default width without touching the tree
        // or fRowCounts.
        TList<UIElement*> elements;
        TList<UIElement*> containers;
        AddChildrenToList(this, &elements, &containers);
        TArray<int> counts(16, 128);
        float height = 0;
        LayoutElements(elements, fDefaultWidth, counts, &height);
        fPreferredWidth = fDefaultWidth;
        fPreferredHeight = height;
    }
    // Height limits come from the first child in either case, width limits only without
    // kOwnWidthLimits. The preferred size is raised to the child's minimum regardless, so a
    // default width of 100 over a child needing 140 gives 140.
    if (first != nullptr) {
        float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
        first->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight, nullptr, nullptr);
        if ((fOptions & kOwnWidthLimits) == 0) {
            fMinWidth = minWidth;
            fMaxWidth = maxWidth;
        }
        fMinHeight = minHeight;
        fMaxHeight = maxHeight;
        fPreferredWidth = std::max(fPreferredWidth, minWidth);
        fPreferredHeight = std::max(fPreferredHeight, minHeight);
    }
    ApplyLayoutPostProcessing();
}
