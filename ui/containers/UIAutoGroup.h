#pragma once

#include "framework/UtilityKit/TArray.h"
#include "framework/UtilityKit/TList.h"
#include "ui/elements/UIElement.h"

// UIAutoGroup: flows its elements into rows like words on a page, and
// rebuilds its own child tree (a vertical column of horizontal rows, or a
// single row) whenever the number of elements per row changes. The elements
// keep their identity; the row containers the group makes are named
// "UIAutoGroup" and are thrown away at the next rebuild. An element of that
// name that a caller adds is dissolved the same way: its children flow in
// its place.
//
// Threads: both passes run under the window's view-hierarchy lock; a
// rebuild changes the element tree inside the top-to-bottom pass.
class UIAutoGroup : public UIElement
{
public:
    static constexpr const char* kMarkerName = "UIAutoGroup";
    // Keep the group's own width limits instead of the first child's.
    static constexpr int kOwnWidthLimits = 0x1;
    // Pad the last row with invisible spacers (sized as the last element)
    // up to the element count of the row above, so its columns line up.
    static constexpr int kPadLastRow = 0x2;

    UIAutoGroup(float defaultWidth, int options);

    // Elements go to `elements`; containers named kMarkerName (after their
    // own descendants) to `containers`.
    static void AddChildrenToList(UIElement* element, TList<UIElement*>* elements,
                                  TList<UIElement*>* containers);
    // Distributes the elements into rows of at most `width` (a row always
    // takes its first element), appending one count per row.
    void LayoutElements(const TList<UIElement*>& elements, float width, TArray<int>& rowCounts,
                        float* height) const;

    void CalculateLayoutBottomToTop() override;
    bool CalculateLayoutTopToBottom(float width, float height) override;

    const TArray<int>& RowCounts() const { return fRowCounts; }

private:
    float fDefaultWidth;
    int fOptions;
    TArray<int> fRowCounts;
};
