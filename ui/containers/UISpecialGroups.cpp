/*
 * Lays out the children of three kinds of group: rows that wrap and grow downwards, columns at tab
 * stops, and a stack that shows one chosen child. Measuring goes bottom to top and leaves size
 * limits and preferred sizes in the element's fields; placing goes top to bottom and reads the
 * frame, so the frame has to be current by then. A placing pass that returns true asks for another
 * round of measuring and placing, and a nested true is handed upwards at once, leaving later
 * children where they were. The selector repeats such rounds itself for a container child, up to a
 * fixed bound.
 */
#include "ui/containers/UISpecialGroups.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/colour/UIColorManager.h"

#include <algorithm>
#include <cmath>

namespace
{

// A child that lays out children of its own runs its own passes; a leaf is
// measured.
bool IsContainer(UIElement* element)
{
    return element->GroupKind() != UI_GROUP_NONE || element->CountChildren() > 0;
}

float PreferredWidthOf(UIElement* element)
{
    float width = 0;
    element->GetPreferredSize(&width, nullptr);
    return width;
}

} // namespace

// --- UIHorizontalGroupWithVerticalExpansion ----------------------------------

UIHorizontalGroupWithVerticalExpansion::UIHorizontalGroupWithVerticalExpansion(float defaultWidth,
                                                                               UIHGWVE_Flags flags)
    : UIElement(kGroupKind, nullptr, 0, 0),
      fDefaultWidth(std::isfinite(defaultWidth) ? std::clamp(defaultWidth, 0.0f, kNoLimit) : 0.0f),
      fOptions(flags)
{
}

// A hidden child keeps its place unless it carries the exclusion flag. Both passes must ask this
// same question, or their rows and pairs would fall apart differently.
bool UIHorizontalGroupWithVerticalExpansion::TakesPart(UIElement* child) const
{
    return !((child->Flags() & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN) != 0 &&
             child->IsHiddenComparedTo(const_cast<UIHorizontalGroupWithVerticalExpansion*>(this)));
}

// A leaf that already has a positive preferred width keeps it once the group's own preferred width
// is set, while a container is measured again on every call. Negative sizes come out as 0, so an
// unset size cannot pull the row backwards.
void UIHorizontalGroupWithVerticalExpansion::MeasureChild(UIElement* child,
                                                          bool preferredWidthUnset, float* width,
                                                          float* height)
{
    if (IsContainer(child)) {
        child->CalculateLayoutBottomToTop();
    } else if (preferredWidthUnset || PreferredWidthOf(child) <= 0) {
        // A partner is measured like any leaf. Taking its current frame as
        // its preferred size would feed back whatever frame it had before
        // (the construction default, or a stretch by an earlier layout) into
        // the row and make the group grow with every pass.
        child->CalculatePreferredSize();
    }
    child->GetPreferredSize(width, height);
    *width = std::max(0.0f, *width);
    *height = std::max(0.0f, *height);
}

// Plays through the row breaks without moving a child, to learn how high the rows get at the
// current width. The placing pass repeats the same breaks, so a change to the breaking rule has to
// be made in both.
void UIHorizontalGroupWithVerticalExpansion::CalculateLayoutBottomToTop()
{
    // Read before the end of this method overwrites fPreferredWidth; a negative value means that
    // no width has been set yet.
    const bool preferredWidthUnset = fPreferredWidth < 0;
    float width = fFrame.Width();
    // A frame this narrow counts as not laid out yet; breaking rows against it would put nearly
    // every child on a row of its own.
    if (width < 10)
        width = fDefaultWidth;
    // Counted from the frame's left edge, as x is. Width 200 with margins of 10 gives 190. Margins
    // wider than the frame leave no content, and each row then holds a single child or pair.
    const float rightLimit = fMarginLeft + std::max(0.0f, width - (fMarginLeft + fMarginRight));
    const bool pairs = (fOptions & UIHGWVE_PAIRS) != 0;

    float x = fMarginLeft;
    float y = fMarginTop;
    float rowHeight = 0;
    const int count = CountChildren();
    int position = 0; // among the children that take part
    for (int i = 0; i < count; i++) {
        UIElement* child = ChildAt(i);
        if (!TakesPart(child))
            continue;
        float childWidth = 0;
        float childHeight = 0;
        MeasureChild(child, preferredWidthUnset, &childWidth, &childHeight);

        UIElement* partner = nullptr;
        int partnerIndex = i + 1;
        // The partner is the next child that takes part, skipping excluded ones. A last child
        // without a partner falls through to the single-child case below.
        if (pairs && position % 2 == 0) {
            while (partnerIndex < count && !TakesPart(ChildAt(partnerIndex)))
                partnerIndex++;
            if (partnerIndex < count)
                partner = ChildAt(partnerIndex);
        }
        if (partner == nullptr) {
            // With limit 190, left margin 10, spacing 5 and children 80 wide, x runs 10, 95, 180;
            // the third child would end at 260, so it opens a new row.
            if (x > fMarginLeft && x + childWidth > rightLimit) {
                y += rowHeight + fSpacing;
                x = fMarginLeft;
                rowHeight = 0;
            }
            rowHeight = std::max(rowHeight, childHeight);
            x += childWidth + fSpacing;
            position++;
            continue;
        }
        float partnerWidth = 0;
        float partnerHeight = 0;
        MeasureChild(partner, preferredWidthUnset, &partnerWidth, &partnerHeight);
        // A pair breaks as a unit: both widths and the gap between them must fit, or both move to
        // the next row.
        if (x > fMarginLeft && x + childWidth + fSpacing + partnerWidth > rightLimit) {
            y += rowHeight + fSpacing;
            x = fMarginLeft;
            rowHeight = 0;
        }
        x += partnerWidth + fSpacing;
        rowHeight = std::max({rowHeight, partnerHeight, childHeight});
        x += childWidth + fSpacing;
        position += 2;
        i = partnerIndex; // the partner is not visited again
    }

    // Rows break only after a child was placed in them (x beyond the left
    // margin): a child wider than the content opens no empty row.
    const float contentHeight = y + rowHeight;
    // Equal limits fix the height, since the rows need exactly this much at the measured width.
    fMinHeight = contentHeight;
    fMaxHeight = contentHeight;
    fPreferredWidth = preferredWidthUnset ? fDefaultWidth : fFrame.Width();
    fPreferredHeight = contentHeight;
    ApplyLayoutPostProcessing();
}

// The width argument is ignored: rows break against the frame. The result is true when the height
// does not suit the rows, either because they run out of room or because some is left over.
bool UIHorizontalGroupWithVerticalExpansion::CalculateLayoutTopToBottom(float /*width*/,
                                                                        float height)
{
    const float available = std::max(0.0f, height - (fMarginTop + fMarginBottom));
    const bool pairs = (fOptions & UIHGWVE_PAIRS) != 0;
    // The same right limit as the measuring pass (inside the right margin),
    // so that both passes break the rows at the same children.
    const float right = fFrame.right - fMarginRight;
    float x = fMarginLeft;
    float y = fMarginTop;
    float rowHeight = 0;
    const int count = CountChildren();
    int position = 0;
    for (int i = 0; i < count; i++) {
        UIElement* child = ChildAt(i);
        if (!TakesPart(child))
            continue;
        float childWidth = 0;
        float childHeight = 0;
        child->GetPreferredSize(&childWidth, &childHeight);
        childWidth = std::max(0.0f, childWidth);
        childHeight = std::max(0.0f, childHeight);

        bool newRow = false;
        if (!pairs) {
            // x is relative to the frame while the right limit is absolute, hence the added left
            // edge.
            newRow = fFrame.left + x + childWidth > right;
        } else if (position % 2 == 0) {
            // Only the first of a pair may break the row, after looking ahead to its partner. At
            // odd positions newRow stays false, which keeps the partner beside it.
            int next = i + 1;
            while (next < count && !TakesPart(ChildAt(next)))
                next++;
            float nextWidth = 0;
            if (next < count) {
                ChildAt(next)->GetPreferredSize(&nextWidth, nullptr);
                newRow =
                    fFrame.left + x + childWidth + fSpacing + std::max(0.0f, nextWidth) > right;
            } else {
                newRow = fFrame.left + x + childWidth > right;
            }
        }
        position++;
        // A row always takes its first child, however wide: breaking before
        // it would only leave an empty row.
        if (newRow && x > fMarginLeft) {
            y += rowHeight + fSpacing;
            rowHeight = 0;
            x = fMarginLeft;
            if (y >= available)
                return true;
        }
        if (IsContainer(child) && child->CalculateLayoutTopToBottom(childWidth, childHeight))
            return true;
        child->MoveTo(PPoint(fFrame.left + x, fFrame.top + y), false);
        child->ResizeTo(childWidth, childHeight, false);
        // Advances by the size the child really has after resizing, which need not be the size
        // asked for.
        x += child->Frame().Width() + fSpacing;
        rowHeight = std::max(rowHeight, child->Frame().Height());
    }
    // With height 100 and margins of 10 and 10, 80 is available: rows ending at 60 return true,
    // rows ending at 80 or lower down return false.
    return y + rowHeight < available;
}

// --- UITabulatorGroup ----------------------------------------------------------

UITabulatorGroup::UITabulatorGroup() : UIElement(kGroupKind, nullptr, 0, 0), fTabStops(16, 128) {}

// The width follows from the last tab stop and the child standing there, the height from the
// tallest child. Without stops, or with another group kind, the widths are summed as in a plain
// row.
void UITabulatorGroup::CalculateLayoutBottomToTop()
{
    float largestMinWidth = 0, largestMinHeight = 0, largestMaxWidth = 0, largestMaxHeight = 0;
    float largestPrefWidth = 0, largestPrefHeight = 0, sumMinWidth = 0, sumMinHeight = 0;
    float sumMaxWidth = 0, sumMaxHeight = 0, sumPrefWidth = 0, sumPrefHeight = 0, sumWeights = 0;
    float smallestMaxWidth = kNoLimit, smallestMaxHeight = kNoLimit;
    CalculateChildrenAndCollectMinMaxSizes(
        fPreferredWidth < 0, largestMinWidth, largestMinHeight, largestMaxWidth, largestMaxHeight,
        largestPrefWidth, largestPrefHeight, sumMinWidth, sumMinHeight, sumMaxWidth, sumMaxHeight,
        sumPrefWidth, sumPrefHeight, sumWeights, smallestMaxWidth, smallestMaxHeight);
    const float horizontal = fMarginLeft + fMarginRight;
    const float vertical = fMarginTop + fMarginBottom;

    int takingPart = 0;
    for (int i = 0; i < CountChildren(); i++) {
        UIElement* child = ChildAt(i);
        if (!((child->Flags() & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN) != 0 &&
              child->IsHiddenComparedTo(this)))
            takingPart++;
    }

    const int stops = fTabStops.CountItems();
    if (fGroupKind == kGroupKind && stops > 0) {
        const int lastIndex = stops - 1;
        const float lastStop = float(fTabStops[lastIndex]);
        fMinWidth = lastStop;
        // No child stands at the last stop, so the last column is open-ended. With stops 0, 100
        // and 250, two children give a preferred width of 450; a third child preferring 80 gives
        // 330, before the gaps are added.
        if (CountChildren() < stops) {
            fMaxWidth = kNoLimit;
            fPreferredWidth = lastStop + 200;
        } else {
            float childMax = 0;
            float childPreferred = 0;
            ChildAt(lastIndex)->GetSizeLimits(nullptr, &childMax, nullptr, nullptr, nullptr,
                                              nullptr);
            ChildAt(lastIndex)->GetPreferredSize(&childPreferred, nullptr);
            fMaxWidth = std::min(kNoLimit, lastStop + childMax);
            fPreferredWidth = lastStop + std::max(0.0f, childPreferred);
        }
    } else {
        fMinWidth = sumMinWidth + horizontal;
        fMaxWidth = std::min(kNoLimit, sumMaxWidth + horizontal);
        fPreferredWidth = sumPrefWidth + horizontal;
    }

    fMinHeight = largestMinHeight + vertical;
    // The smallest child maximum applies, but never less than the largest minimum: minima 20 and
    // 40 with maxima 30 and 100 give 40 here, and 100 without the flag.
    if ((fFlags & UI_MAXIMUM_HEIGHT_IS_MINIMUM_OF_MAXHS) != 0)
        fMaxHeight = std::max(smallestMaxHeight + vertical, largestMinHeight + vertical);
    else
        fMaxHeight = largestMaxHeight + vertical;
    fMaxHeight = std::min(kNoLimit, fMaxHeight);
    fPreferredHeight = largestPrefHeight + vertical;

    if (takingPart > 1) {
        const float gaps = float(takingPart - 1) * fSpacing;
        fMinWidth += gaps;
        fMaxWidth = std::min(kNoLimit, fMaxWidth + gaps);
        fPreferredWidth += gaps;
    }
    ApplyLayoutPostProcessing();
}

// Stops belong to child indices, counting excluded children too. An excluded child does not
// advance x, so the next one starts in its place and widens up to its own end.
bool UITabulatorGroup::CalculateLayoutTopToBottom(float /*width*/, float height)
{
    const int count = CountChildren();
    if ((fFlags & UI_USE_PARENTS_DATAPOSITION) != 0) {
        for (int i = 0; i < count; i++) {
            UIElement* child = ChildAt(i);
            child->SetFlags(child->Flags() & ~UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT);
        }
    }
    const int stops = fTabStops.CountItems();
    // Without a stop there is no column to place anything in.
    if (fGroupKind != kGroupKind || stops == 0)
        return false;

    const float available = std::max(0.0f, height - (fMarginTop + fMarginBottom));
    float x = float(fTabStops[0]);
    for (int i = 0; i < count; i++) {
        UIElement* child = ChildAt(i);
        if ((child->Flags() & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN) != 0 &&
            child->IsHiddenComparedTo(this))
            continue;
        // With stops 0, 100, 250, spacing 5 and a frame 400 wide, the columns are 0 to 95, 100 to
        // 245 and 250 to 400. Children beyond the last stop get width 0.
        const float end =
            i < stops - 1 ? float(fTabStops[i + 1]) - fSpacing : fFrame.right - fFrame.left;
        const float columnWidth = std::max(0.0f, end - x);

        float minHeight = 0, maxHeight = 0, weight = 0, ortho = 0;
        child->GetSizeLimits(nullptr, nullptr, &minHeight, &maxHeight, &weight, &ortho);
        float childHeight = 0;
        // This weight keeps the preferred height; otherwise the child fills the available height
        // within its limits, the minimum winning over both.
        if (weight == -2)
            child->GetPreferredSize(nullptr, &childHeight);
        else
            childHeight = std::max(std::min(available, maxHeight), minHeight);
        childHeight = std::max(0.0f, childHeight);

        // ortho shares out the spare height: with 50 available and a child of 30, 0 puts it at the
        // top, 0.5 moves it down 10 and 1 moves it down 20.
        const float top = std::floor((available - childHeight) * ortho + fFrame.top) + fMarginTop;
        const float left = std::floor(fFrame.left + x);
        const PRect rect(left, top, std::floor(left + columnWidth), std::floor(top + childHeight));
        // Set before the nested pass, because groups such as those here place their children from
        // their own frame.
        child->SetFrame(rect);
        if (IsContainer(child) && child->CalculateLayoutTopToBottom(rect.Width(), rect.Height()))
            return true;
        child->ResizeTo(columnWidth, childHeight, false);
        child->MoveTo(PPoint(rect.left, rect.top), false);
        x += columnWidth + fSpacing;
    }
    return false;
}

// --- UISelectorGroup -----------------------------------------------------------

UISelectorGroup::UISelectorGroup() : UIElement(kGroupKind, nullptr, 0, 0)
{
    SetFlags(Flags() | UI_WILL_DRAW);
}

// Until a child is chosen here, both layout passes do nothing. A null pointer or an element that
// is not a child leaves the present choice alone.
void UISelectorGroup::SetActiveChild(UIElement* child)
{
    if (child == nullptr || IndexOfChild(child) < 0)
        return;
    fActive = child;
    if (child->IsHiddenComparedTo(this))
        child->Show();
    for (int i = 0; i < CountChildren(); i++) {
        UIElement* other = ChildAt(i);
        if (other != child && !other->IsHiddenComparedTo(this))
            other->Hide();
    }
    InvalidateLayout();
}

void UISelectorGroup::SetActiveChild(int index)
{
    SetActiveChild(ChildAt(index));
}

int UISelectorGroup::ActiveChildIndex() const
{
    return fActive == nullptr ? -1 : IndexOfChild(fActive);
}

int UISelectorGroup::RemoveChild(UIElement* child)
{
    if (child == nullptr || IndexOfChild(child) < 0)
        return -1;
    // Cleared before the removal so that no pointer to the departed child remains. No sibling
    // takes over; the owner has to choose the next one.
    if (child == fActive)
        fActive = nullptr;
    return RemoveElement(child, true);
}

int UISelectorGroup::RemoveChild(int index)
{
    return RemoveChild(ChildAt(index));
}

void UISelectorGroup::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr || CountChildren() > 0 || ui_color_manager == nullptr)
        return;
    p_bufferfill_rectangle(buffer, fFrame, kDrawModeOpaque,
                           ui_color_manager->GetRGBColor(0xF00000));
}

// The group takes over the active child's limits and preferred size unchanged. Without a valid
// choice the earlier values stay.
void UISelectorGroup::CalculateLayoutBottomToTop()
{
    if (CountChildren() == 0)
        fActive = nullptr;
    // A child removed behind the group's back leaves a stale choice: ignored.
    if (fActive == nullptr || IndexOfChild(fActive) < 0)
        return;
    fActive->CalculateLayoutBottomToTop();
    fActive->GetSizeLimits(&fMinWidth, &fMaxWidth, &fMinHeight, &fMaxHeight, nullptr, nullptr);
    fActive->GetPreferredSize(&fPreferredWidth, &fPreferredHeight);
}

bool UISelectorGroup::CalculateLayoutTopToBottom(float width, float height)
{
    if (fActive == nullptr || IndexOfChild(fActive) < 0)
        return false;
    if (fActive->CalculateLayoutTopToBottom(width, height))
        return true;
    const PPoint origin(fFrame.left, fFrame.top);
    fActive->MoveTo(origin, false);
    if (IsContainer(fActive)) {
        // Each round measures the child again, holds the size to its new limits and places it; the
        // loop condition then tests whether that settled. Ten rounds bound a child that never
        // does.
        for (int round = 0; round < 10 && fActive->CalculateLayoutTopToBottom(width, height);
             round++) {
            fActive->CalculateLayoutBottomToTop();
            float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
            fActive->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight, nullptr, nullptr);
            // std::clamp needs its lower bound not to exceed the upper, so a maximum below the
            // minimum is raised to it: limits 100 and 50 give 100.
            width = std::clamp(width, minWidth, std::max(minWidth, maxWidth));
            height = std::clamp(height, minHeight, std::max(minHeight, maxHeight));
            fActive->CalculateLayoutTopToBottom(width, height);
        }
        fActive->MoveTo(origin, false);
    }
    // The child ends up filling the group's frame, whatever size the rounds above arrived at.
    fActive->ResizeTo(fFrame.Width(), fFrame.Height(), false);
    return false;
}
