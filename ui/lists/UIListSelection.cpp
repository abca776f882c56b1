/*
 * Keeps track of which rows of a list are selected and reports changes through a hook call, a
 * published event, or both. The plain operations change rows directly, while SelectItem applies
 * the pressed row's own policy to decide which other rows lose their selection. Hooks may remove
 * rows while a loop is running, so indexes and row pointers are looked up again after such calls.
 * A caller that asks for no notification leaves one code and index behind, which DeferredHookCall
 * delivers later. Selecting a row can also open a layer beside it, and CheckRowLayer closes that
 * layer when the row moves or its panel fades.
 */
#include "ui/lists/UIList.h"
#include "ui/lists/UIListItem.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>

namespace
{

// Selection flags: the policies SelectItem applies.
constexpr int kPolicyExtendable = 0;
constexpr int kPolicyAll = 1;
constexpr int kPolicySameKind = 2;
constexpr int kPolicyOtherKind = 3;
constexpr int kPolicySameParentExtendable = 4;
constexpr int kPolicySameParent = 5;
constexpr int kPolicySameParentSameKind = 6;
constexpr int kPolicySameParentOtherKind = 7;
// With this policy SelectItem announces the press of an unselected row but changes no row's state
// and opens no layer.
constexpr int kPolicyReportOnly = -2;

// Below this opacity (the window's layer scale, 0 to 1) the panel holding
// the list is fading in or out: no row layer is opened from it.
constexpr float kLayerOpenOpacity = 0.1f;
// Below this one a row layer opened from the panel is closed.
constexpr float kLayerKeepOpacity = 0.7f;

// Whether `policy` deselects `other` when `row` becomes selected.
bool PolicyNames(int policy, bool extend, const UIListItem* row, const UIListItem* other)
{
    // Two rows whose ParentItem is null compare as having the same parent, so the parent policies
    // treat such rows as one group.
    const bool sameKind = other->Kind() == row->Kind();
    const bool sameParent = other->ParentItem() == row->ParentItem();
    switch (policy) {
    case kPolicyAll:
        return true;
    case kPolicySameKind:
        return sameKind;
    case kPolicyOtherKind:
        return !sameKind;
    // The only case here that reads extend: an extending press keeps the sibling rows, a plain one
    // drops them.
    case kPolicySameParentExtendable:
        return !extend && sameParent;
    case kPolicySameParent:
        return sameParent;
    case kPolicySameParentSameKind:
        return sameParent && sameKind;
    case kPolicySameParentOtherKind:
        return sameParent && !sameKind;
    default:
        return false;
    }
}

} // namespace

// --- plain operations ----------------------------------------------------------------

void UIList::Select(int index, bool notify)
{
    // Selects one row without applying its policy, so rows selected earlier stay selected. With
    // notify only the event goes out; without it the hook code is parked for DeferredHookCall,
    // which then sends both hook call and event.
    UIListItem* row = ItemAt(index);
    if (row == nullptr)
        return;
    row->Select();
    if (notify) {
        PublishEvent(kEventSelected, index);
    } else {
        fPendingHookCode = kHookSelected;
        fPendingIndex = index;
    }
}

// Shared loop behind SelectRange and DeselectRange. The ends may come in either order and are
// clamped: with 5 rows, a = 7 and b = 2 become 4 and 2, and rows 2 to 4 change. It reports nothing
// itself.
void UIList::SetRowsSelected(int a, int b, bool select, bool shownOnly)
{
    const int count = CountItems();
    if (count == 0)
        return;
    a = std::clamp(a, 0, count - 1);
    b = std::clamp(b, 0, count - 1);
    for (int i = std::min(a, b); i <= std::max(a, b) && i < CountItems(); i++) {
        UIListItem* row = ItemAt(i);
        if (row == nullptr || (shownOnly && !row->IsVisible()))
            continue;
        if (select)
            row->Select();
        else
            row->Deselect();
    }
}

void UIList::SelectRange(int first, int last, bool notify)
{
    if (CountItems() == 0)
        return;
    SetRowsSelected(first, last, true, false);
    // Index -1 tells listeners that the event stands for a group of rows and not for a single one.
    if (notify)
        PublishEvent(kEventSelected, -1);
}

void UIList::Deselect(int index)
{
    UIListItem* row = ItemAt(index);
    if (row == nullptr)
        return;
    row->Deselect();
    PublishEvent(kEventDeselected, index);
}

void UIList::DeselectRange(int first, int last, bool notify)
{
    if (CountItems() == 0)
        return;
    SetRowsSelected(first, last, false, false);
    if (notify)
        PublishEvent(kEventDeselected, -1);
}

void UIList::SelectAll()
{
    // CountItems is read on every pass because the hook can shorten the list.
    for (int i = 0; i < CountItems(); i++) {
        UIListItem* row = ItemAt(i);
        if (row == nullptr)
            continue;
        // Here the hook runs before the row is selected, and only for rows that were not selected
        // yet. The single event after the loop covers them all.
        if (fHook != nullptr && !row->IsSelected()) {
            CallHook(kHookSelected, i);
            // The hook may have removed rows.
            row = ItemAt(i);
            if (row == nullptr)
                continue;
        }
        row->Select();
    }
    PublishEvent(kEventSelected, -1);
}

// Each deselected row gets its own hook call, made after the row has changed, and one event
// follows if anything changed. Since rows count from 0, a negative keepIndex spares none.
void UIList::DeselectAll(int keepIndex)
{
    bool changed = false;
    for (int i = 0; i < CountItems(); i++) {
        UIListItem* row = ItemAt(i);
        if (row == nullptr || i == keepIndex || !row->IsSelected())
            continue;
        row->Deselect();
        changed = true;
        CallHook(kHookDeselected, i);
    }
    if (changed)
        PublishEvent(kEventDeselected, -1);
}

// Publishes no event either, so a caller that needs listeners to know must tell them itself.
void UIList::DeselectAllWithoutHookCallback()
{
    for (UIListItem* row : fRows) {
        if (row != nullptr && row->IsSelected())
            row->Deselect();
    }
}

// Finds the list index of the n-th selected row, counting from 0 in list order. With rows 1, 4 and
// 6 selected, n = 1 gives 4 and n = 3 gives -1.
int UIList::CurrentSelection(int n) const
{
    if (n < 0)
        return -1;
    int seen = 0;
    for (int i = 0; i < CountItems(); i++) {
        UIListItem* row = ItemAt(i);
        // The counter grows only for selected rows, because the && chain stops before seen++ for
        // others.
        if (row != nullptr && row->IsSelected() && seen++ == n)
            return i;
    }
    return -1;
}

int UIList::CountSelectedItems() const
{
    int count = 0;
    for (UIListItem* row : fRows) {
        if (row != nullptr && row->IsSelected())
            count++;
    }
    return count;
}

UIListItem* UIList::SelectedItemAt(int n) const
{
    // A missing n-th selection arrives at ItemAt as index -1.
    return ItemAt(CurrentSelection(n));
}

TList<UIListItem*> UIList::GetSelectedItems() const
{
    TList<UIListItem*> selected;
    for (UIListItem* row : fRows) {
        if (row != nullptr && row->IsSelected())
            selected.AddItem(row);
    }
    return selected;
}

void UIList::RecordPress(PPoint point, int buttons)
{
    fLastPressPoint = point;
    fLastPressButtons = buttons;
}

// --- the press handlers' operations ------------------------------------------------------

void UIList::ReportSelection(int code, std::uint32_t event, int index, bool notify)
{
    // There is one pending slot, so a later unreported change replaces an earlier one.
    if (!notify) {
        fPendingHookCode = code;
        fPendingIndex = index;
        return;
    }
    CallHook(code, index);
    PublishEvent(event, index);
}

// Callers close the previous layer first, because fOpenLayer is overwritten here. The row must not
// be null.
void UIList::OpenLayerFor(UIListItem* row)
{
    if (fOpenLayerHook == nullptr)
        return;
    // The row and positions are recorded even when the hook opens nothing,
    // so the Render check compares with the latest selection.
    fOpenLayer = fOpenLayerHook(this, row);
    fLayerRow = row;
    fLayerRowPosition = row->Frame().LeftTop();
    fLayerContentPosition = DataPosition();
}

// Deselects the other selected rows that the policy names and returns whether there were any. With
// report the hook hears of each row while it is still selected; no event is published here, so
// that is left to the caller.
bool UIList::DeselectForPolicy(UIListItem* row, int policy, bool extend, bool report)
{
    bool any = false;
    for (int i = 0; i < CountItems(); i++) {
        UIListItem* other = ItemAt(i);
        if (other == nullptr || other == row || !other->IsSelected())
            continue;
        if (!PolicyNames(policy, extend, row, other))
            continue;
        any = true;
        if (report) {
            CallHook(kHookDeselected, i);
            // The hook may have removed rows.
            if (ItemAt(i) != other)
                continue;
        }
        other->Deselect();
    }
    return any;
}

// Handles a press on a row in three ways: an extending press on a selected row toggles it off, a
// plain press on a selected row drops the others or counts as pressed again, and an unselected row
// goes through its policy. keepOthers matters only in the second case.
void UIList::SelectItem(UIListItem* row, bool extend, bool notify, bool openLayer, bool keepOthers)
{
    if (row == nullptr)
        return;
    if (!notify) {
        // Clears the slot first, so that a path which returns without reporting leaves nothing for
        // DeferredHookCall to send.
        fPendingHookCode = -1;
        fPendingIndex = 0;
    }
    const int index = IndexOf(row);
    const int policy = row->SelectionFlags();

    if (row->IsSelected() && extend) {
        row->Deselect();
        CloseLayer();
        // A deselection is reported as one, with its own event bit.
        ReportSelection(kHookDeselected, kEventDeselected, index, notify);
        return;
    }

    if (row->IsSelected()) {
        // With rows 2 and 5 selected, a plain press on 5 deselects 2 and ends there; the next
        // press on 5 finds no others and is reported as pressed again. The hook calls and event
        // for the dropped rows go out even when notify is false.
        if (policy != kPolicyReportOnly && !keepOthers) {
            bool any = false;
            for (int i = 0; i < CountItems(); i++) {
                UIListItem* other = ItemAt(i);
                if (other == nullptr || other == row || !other->IsSelected())
                    continue;
                other->Deselect();
                any = true;
                CallHook(kHookDeselected, i);
            }
            if (any) {
                PublishEvent(kEventDeselected, -1);
                return;
            }
        }
        CloseLayer();
        if (openLayer)
            OpenLayerFor(row);
        ReportSelection(kHookPressedAgain, kEventPressedAgain, IndexOf(row), notify);
        return;
    }

    switch (policy) {
    case kPolicyExtendable: {
        if (!extend || (fListFlags & kSingleSelection) != 0) {
            // For this policy the dropped rows are reported only if the list asks for it and has a
            // hook.
            const bool report = (fListFlags & kReportDeselections) != 0 && fHook != nullptr;
            DeselectForPolicy(row, kPolicyAll, extend, report);
            // A row that was not in the list to begin with has index -1 and passes this test, so
            // only a row lost during the hook calls stops the selection.
            if (index >= 0 && IndexOf(row) < 0)
                return; // a hook removed the row
        }
        row->Select();
        CloseLayer();
        if (openLayer && fOpenLayerHook != nullptr && Window() != nullptr) {
            // A panel that is fading in or out gets no layer beside its row.
            const float opacity = PanelOpacity();
            // A negative opacity means it could not be determined and does not block the layer. An
            // opacity of 0.05 does.
            if (opacity < 0 || opacity >= kLayerOpenOpacity)
                OpenLayerFor(row);
        }
        // The index is looked up again, since hooks may have removed rows above this one.
        ReportSelection(kHookSelected, kEventSelected, IndexOf(row), notify);
        return;
    }
    case kPolicyAll:
    case kPolicySameKind:
    case kPolicyOtherKind:
    case kPolicySameParentExtendable:
    case kPolicySameParent:
    case kPolicySameParentSameKind:
    case kPolicySameParentOtherKind:
        DeselectForPolicy(row, policy, extend, true);
        if (index >= 0 && IndexOf(row) < 0)
            return; // a hook removed the row
        row->Select();
        CloseLayer();
        if (openLayer)
            OpenLayerFor(row);
        ReportSelection(kHookSelected, kEventSelected, IndexOf(row), notify);
        return;
    case kPolicyReportOnly:
        ReportSelection(kHookSelected, kEventSelected, index, notify);
        return;
    default:
        return;
    }
}

// Extends the selection from the nearest selected row to the given one. With rows 2 and 5 selected
// and row 8 pressed, 5 is nearest and rows 6, 7 and 8 are added; on equal distance the lower index
// wins.
void UIList::SelectItemRange(UIListItem* row, bool notify)
{
    const int target = IndexOf(row);
    if (target < 0)
        return;
    int nearest = -1;
    for (int i = 0; i < CountItems(); i++) {
        UIListItem* other = ItemAt(i);
        if (other == nullptr || !other->IsSelected())
            continue;
        if (nearest < 0 || std::abs(i - target) < std::abs(nearest - target))
            nearest = i;
    }
    if (nearest < 0) {
        if (!row->IsSelected())
            SelectItem(row, true, notify, true, false);
        return;
    }
    const int first = std::min(target, nearest);
    const int last = std::max(target, nearest);
    for (int i = first; i <= last && i < CountItems(); i++) {
        UIListItem* other = ItemAt(i);
        // Rows already selected must be skipped, because SelectItem with extend would toggle them
        // off. Hidden rows are left out.
        if (other != nullptr && other->IsVisible() && !other->IsSelected())
            SelectItem(other, true, notify, true, false);
    }
}

void UIList::InvokeItem(UIListItem* row)
{
    // The lock is recursive so that a hook can invoke another row on the same thread without
    // blocking itself; other threads wait until both hook and event are done.
    std::lock_guard<std::recursive_mutex> guard(fInvokeLock);
    const int index = IndexOf(row);
    CallHook(kHookInvoked, index);
    PublishEvent(kEventInvoked, index);
}

void UIList::DeferredHookCall()
{
    const int code = fPendingHookCode;
    const int index = fPendingIndex;
    if (code < 0)
        return;
    CallHook(code, index);
    // The position in this table is the hook code, so a new code needs its event at the matching
    // place. The range check below keeps other codes from indexing it.
    static constexpr std::uint32_t kEventOfCode[] = {
        0,
        kEventInvoked,
        kEventSelected,
        kEventDeselected,
        kEventOtherButton,
        kEventPressedAgain,
        kEventExpanded,
        kEventBackgroundLeft,
        kEventBackgroundOther,
    };
    if (code >= kHookInvoked && code <= kHookOther)
        PublishEvent(kEventOfCode[code], index);
}

// --- row layers ------------------------------------------------------------------------

float UIList::PanelOpacity()
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return -1;
    // The layer list belongs to the view lock; presses select without
    // holding it.
    UIViewLock lock(window);
    if (!lock.IsLocked())
        return -1;
    UIElement* top = FindRoot();
    if (top == window->RootElement())
        return -1;
    const layer_id layer = window->FindLayerByRootElement(top);
    float opacity = 1;
    if (layer == 0 || window->LayerInfo(layer, nullptr, &opacity, nullptr, nullptr) == nullptr)
        return -1;
    return opacity;
}

// Compares the row and scroll positions stored by OpenLayerFor with the present ones. Any
// difference closes the layer, since it was opened for the row's old place.
void UIList::CheckRowLayer()
{
    if (fOpenLayer == 0)
        return;
    const float opacity = PanelOpacity();
    // Without a known opacity the check ends here, so even a moved row does not close the layer.
    if (opacity < 0)
        return;
    const bool moved = fLayerRow == nullptr || DataPosition() != fLayerContentPosition ||
                       fLayerRow->Frame().LeftTop() != fLayerRowPosition;
    if (opacity < kLayerKeepOpacity || moved)
        CloseLayer();
}
