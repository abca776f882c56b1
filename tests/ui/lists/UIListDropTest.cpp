#include "ui/lists/UIList.h"

#include "framework/ApplicationKit/PMessage.h"
#include "tests/support/BlendByHand.h"
#include "tests/support/ui/ListWindowFixtures.h"
#include "ui/colour/UIColor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using test_support::ListWindowTest;

constexpr std::uint32_t kRowsCode = 0x55496C69;  // 'UIli'
constexpr std::uint32_t kFilesCode = 0x5F445250; // '_DRP'
constexpr std::uint32_t kOtherCode = 0x54455354; // 'TEST'

// The drag message a row of the list would carry.
PMessage RowsMessage(std::vector<UIListItem*> rows)
{
    PMessage message(kRowsCode);
    for (UIListItem* row : rows)
        message.AddPointer("itemptr", row);
    return message;
}

// What the item-dropped hook saw last.
struct DroppedRecord {
    int calls = 0;
    int rows = -1;
    int insertIndex = -2;
    bool below = false;
    PPoint point;
};
DroppedRecord sDropped;
void RecordDrop(UIList* list, PPoint point, PList* rows, PMessage*)
{
    sDropped.calls++;
    sDropped.rows = rows != nullptr ? rows->CountItems() : -1;
    sDropped.insertIndex = list->InsertIndex();
    sDropped.below = list->InsertToBottom();
    sDropped.point = point;
}

// Refuses to move the row named "r4".
bool RefuseR4(UIList*, UIListItem* row, int)
{
    return std::string(row->Name()) != "r4";
}

class ListDropTest : public ListWindowTest
{
protected:
    void SetUp() override { sDropped = DroppedRecord(); }

    void Hover(PPoint point, PMessage* message, UITransitMode mode = UI_TRANSIT_INSIDE)
    {
        list->MouseMoved(point, mode, message);
    }
    void Drop(PMessage message, PPoint point)
    {
        message.AddPoint("drop_point", point);
        ASSERT_TRUE(window->LockViewHierarchy());
        list->MessageDropped(point, &message);
        window->UnlockViewHierarchy();
    }
    // "index above" or "index below", or "none".
    std::string Line()
    {
        if (list->InsertIndex() < 0)
            return "none";
        return std::to_string(list->InsertIndex()) + (list->InsertToBottom() ? " below" : " above");
    }
};

// The line goes above a row while the pointer is in its upper half and below
// it in the lower half; gaps find the row 4 pixels away; below every row it
// stays at the last row; leaving hides it but keeps the last index.
TEST_F(ListDropTest, InsertionLineFollowsTheRowHalvesAndLeavesWithThePointer)
{
    MakeList(UIList::kAcceptsDrops);
    AddRows({"r0", "r1", "r2", "r3", "r4"});
    PMessage message = RowsMessage({});
    struct Case {
        const char* name;
        PPoint point;
        const char* line;
    };
    const Case cases[] = {
        {"UpperHalfOfFirst", InRow(0, 2), "0 above"},
        {"LowerHalfOfFirst", InRow(0, 7), "0 below"},
        {"UpperHalfOfMiddle", InRow(2, 4), "2 above"},
        {"ExactMiddleCountsAsLower", InRow(2, 5), "2 below"},
        {"GapFindsTheRowBelow", InRow(0, 11), "1 above"},
        {"BelowAllRowsStaysAtTheLast", PPoint(50, 90), "4 below"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hover(c.point, &message);
        EXPECT_EQ(Line(), c.line);
    }
    Hover(InRow(3, 1), &message, UI_TRANSIT_EXITED);
    EXPECT_EQ(Line(), "none");
    EXPECT_EQ(list->LastInsertIndex(), 4);
}

// Only 'UIli', and '_DRP' with both 0x8 and 0x40, show the line; without
// 0x8 nothing does.
TEST_F(ListDropTest, OnlyAcceptedCodesShowTheLine)
{
    struct Case {
        const char* name;
        int flags;
        std::uint32_t code;
        bool shown;
    };
    const Case cases[] = {
        {"RowsWithDrops", UIList::kAcceptsDrops, kRowsCode, true},
        {"RowsWithoutDrops", 0, kRowsCode, false},
        {"FilesWithDropsOnly", UIList::kAcceptsDrops, kFilesCode, false},
        {"FilesWithBoth", UIList::kAcceptsDrops | UIList::kAcceptsFileDrops, kFilesCode, true},
        {"OtherCode", UIList::kAcceptsDrops | UIList::kAcceptsFileDrops, kOtherCode, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeList(c.flags);
        AddRows({"r0", "r1"});
        PMessage message(c.code);
        Hover(InRow(1, 2), &message);
        EXPECT_EQ(Line(), c.shown ? "1 above" : "none");
    }
}

// With "under_parent" the line snaps to the nearest child of that parent,
// even over a row of another branch.
TEST_F(ListDropTest, UnderParentSnapsTheLineToTheNearestSibling)
{
    MakeList(UIList::kAcceptsDrops);
    Add("A");
    Add("a1", "A");
    Add("a2", "A");
    Add("B");
    Add("b1", "B");
    PMessage message = RowsMessage({rows.at("a1")});
    message.AddPointer("under_parent", rows.at("A"));
    // Over b1 (visible row 4): a2 ends at 34, nearer than a1's end at 22.
    Hover(InRow(4, 2), &message);
    EXPECT_EQ(Line(), "2 below");
    // A null parent means the top-level rows: over a1 the nearest is A.
    PMessage topLevel = RowsMessage({rows.at("A")});
    topLevel.AddPointer("under_parent", nullptr);
    Hover(InRow(1, 8), &topLevel);
    EXPECT_EQ(Line(), "0 below");
}

// Drop-target mode: a row with children (0x800) or whose kind has bit 0
// (0x20000) is the target itself, else its parent; a top-level leaf gives
// none, and so does the pointer leaving.
TEST_F(ListDropTest, DropTargetIsTheRowOrItsParent)
{
    struct Case {
        const char* name;
        int flags;
        const char* row;
        int target;
    };
    const Case cases[] = {
        {"ParentRowItself", UIList::kDropOntoParents, "A", 0},
        {"LeafGivesItsParent", UIList::kDropOntoParents, "a1", 0},
        {"TopLevelLeafGivesNone", UIList::kDropOntoParents, "B", -1},
        {"KindBit0Itself", UIList::kDropOntoKindBit0, "a2", 2},
        {"OtherKindGivesParent", UIList::kDropOntoKindBit0, "a1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeList(c.flags);
        Add("A");
        Add("a1", "A");
        Add("a2", "A", 1);
        Add("B");
        PMessage message(kOtherCode); // the code plays no part here
        int visible = 0;
        while (list->VisibleItemAt(visible) != rows.at(c.row))
            visible++;
        Hover(InRow(visible, 5), &message);
        EXPECT_EQ(list->DropTargetIndex(), c.target);
        EXPECT_EQ(Line(), "none");
        Hover(InRow(visible, 5), &message, UI_TRANSIT_EXITED);
        EXPECT_EQ(list->DropTargetIndex(), -1);
    }
}

struct MoveCase {
    const char* name;
    std::vector<const char*> dragged;
    PPoint drop;
    const char* order;
    int target;           // told to itemsMovedFunction
    const char* snapping; // a row of kind 3 with drag flag 4, or null
};

// Rows dropped on their own list: the target is the row under the line (the
// one after it when the line is below), counting hidden rows; rows keep
// their children; drag flag 4 snaps to the next row of the same kind.
TEST_F(ListDropTest, RowsDroppedOnTheirListMoveBeforeTheRowUnderTheLine)
{
    const MoveCase cases[] = {
        {"BelowRow2MovesBeforeRow3", {"r0"}, InRow(2, 8), "r1 r2 r0 r3 r4 r5", 3, nullptr},
        {"BelowTheLastMovesToTheEnd", {"r1"}, InRow(5, 8), "r0 r2 r3 r4 r5 r1", -1, nullptr},
        {"TwoRowsUpKeepTheirOrder", {"r4", "r5"}, InRow(1, 2), "r0 r4 r5 r1 r2 r3", 1, nullptr},
        {"TwoRowsDownKeepTheirOrder", {"r0", "r2"}, InRow(4, 2), "r1 r3 r0 r2 r4 r5", 4, nullptr},
        {"OntoItselfStays", {"r2"}, InRow(2, 2), "r0 r1 r2 r3 r4 r5", 2, nullptr},
        // r3 is the next row of kind 3 after r1.
        {"SnapsToTheNextRowOfItsKind", {"r5"}, InRow(1, 2), "r0 r1 r2 r5 r3 r4", 1, "r5"},
        {"NoRowOfItsKindAfterGoesToTheEnd", {"r0"}, InRow(4, 2), "r1 r2 r3 r4 r5 r0", 4, "r0"},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        MakeList(UIList::kAcceptsDrops);
        AddRows({"r0", "r1", "r2", "r3", "r4", "r5"});
        rows.at("r3")->fKind = 3;
        if (c.snapping != nullptr) {
            rows.at(c.snapping)->fKind = 3;
            rows.at(c.snapping)->SetDragFlags(UIListItem::kDragPlaceAtSameKind);
        }
        int told = -2;
        std::string toldRows;
        list->itemsMovedFunction = [&](PList* moved, int target) {
            told = target;
            toldRows = std::to_string(moved->CountItems());
        };
        std::vector<UIListItem*> dragged;
        for (const char* name : c.dragged)
            dragged.push_back(rows.at(name));
        Drop(RowsMessage(dragged), c.drop);
        EXPECT_EQ(Order(), c.order);
        EXPECT_EQ(told, c.target);
        EXPECT_EQ(toldRows, std::to_string(c.dragged.size()));
        EXPECT_EQ(Line(), "none");
    }
}

TEST_F(ListDropTest, MovesCountHiddenRowsAndCarryChildren)
{
    MakeList(UIList::kAcceptsDrops);
    Add("A");
    Add("a1", "A");
    Add("a2", "A");
    AddRows({"B", "C", "D"});
    ASSERT_TRUE(window->LockViewHierarchy());
    list->ExpandItem(rows.at("A"), false);
    window->UnlockViewHierarchy();
    // Visible: A B C D. Below B (list index 3) is C at index 4.
    Drop(RowsMessage({rows.at("D")}), InRow(1, 8));
    EXPECT_EQ(Order(), "A (a1) (a2) B D C");
    // A moves with its hidden children, below the last row.
    Drop(RowsMessage({rows.at("A")}), InRow(3, 8));
    EXPECT_EQ(Order(), "B D C A (a1) (a2)");
    EXPECT_EQ(rows.at("a1")->ParentItem(), rows.at("A"));
}

// The hook refuses r4, which stays; r5 still lands where the line was.
TEST_F(ListDropTest, RefusedRowStaysWhileTheOthersMove)
{
    MakeList(UIList::kAcceptsDrops);
    AddRows({"r0", "r1", "r2", "r3", "r4", "r5"});
    list->SetItemMovedHookFunction(RefuseR4);
    Drop(RowsMessage({rows.at("r4"), rows.at("r5")}), InRow(1, 2));
    EXPECT_EQ(Order(), "r0 r5 r1 r2 r3 r4");
}

// A row deleted after the drag started is skipped, not touched; rows of no
// list here go to the item-dropped hook; MoveItems ignores strangers and a
// target past the end means the end.
TEST_F(ListDropTest, RowsGoneOrForeignAreNeverMovedHere)
{
    MakeList(UIList::kAcceptsDrops);
    AddRows({"r0", "r1", "r2", "r3"});
    list->SetItemDroppedHookFunction(RecordDrop);
    UIListItem* gone = rows.at("r1");
    ASSERT_TRUE(window->LockViewHierarchy());
    list->RemoveItem(gone, false);
    window->UnlockViewHierarchy();
    // Visible now: r0 r2 r3.
    Drop(RowsMessage({gone, rows.at("r3")}), InRow(0, 2));
    EXPECT_EQ(Order(), "r3 r0 r2");
    EXPECT_EQ(sDropped.calls, 0);

    test_support::ListTestRow stranger("s", 10, 0);
    Drop(RowsMessage({&stranger}), InRow(1, 8));
    EXPECT_EQ(sDropped.calls, 1);
    EXPECT_EQ(sDropped.rows, 1);
    EXPECT_EQ(sDropped.insertIndex, 1);
    EXPECT_TRUE(sDropped.below);
    EXPECT_EQ(Line(), "none");

    TList<UIListItem*> mixed;
    mixed.AddItem(&stranger);
    mixed.AddItem(rows.at("r3"));
    ASSERT_TRUE(window->LockViewHierarchy());
    list->MoveItems(&mixed, 99, true);
    window->UnlockViewHierarchy();
    EXPECT_EQ(Order(), "r0 r2 r3");
}

// '_DRP' reaches the item-dropped hook, with no rows, only with both 0x8 and
// 0x40; drops without a point, outside the list, of other codes or with no
// rows change nothing.
TEST_F(ListDropTest, FileAndBadDropsFollowTheFlags)
{
    struct Case {
        const char* name;
        int flags;
        std::uint32_t code;
        bool withPoint;
        PPoint point;
        int calls;
    };
    const Case cases[] = {
        {"FilesWithBoth", UIList::kAcceptsDrops | UIList::kAcceptsFileDrops, kFilesCode, true,
         InRow(1, 2), 1},
        {"FilesWithDropsOnly", UIList::kAcceptsDrops, kFilesCode, true, InRow(1, 2), 0},
        {"FilesWithFileFlagOnly", UIList::kAcceptsFileDrops, kFilesCode, true, InRow(1, 2), 0},
        {"NoDropPoint", UIList::kAcceptsDrops, kRowsCode, false, InRow(1, 2), 0},
        {"OutsideTheList", UIList::kAcceptsDrops, kRowsCode, true, PPoint(210, 5), 0},
        {"RowsMessageWithoutRows", UIList::kAcceptsDrops, kRowsCode, true, InRow(1, 2), 0},
        {"OtherCode", UIList::kAcceptsDrops, kOtherCode, true, InRow(1, 2), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sDropped = DroppedRecord();
        MakeList(c.flags);
        AddRows({"r0", "r1"});
        list->SetItemDroppedHookFunction(RecordDrop);
        PMessage message(c.code);
        if (c.withPoint)
            message.AddPoint("drop_point", c.point);
        ASSERT_TRUE(window->LockViewHierarchy());
        list->MessageDropped(c.point, &message);
        window->UnlockViewHierarchy();
        EXPECT_EQ(sDropped.calls, c.calls);
        if (c.calls > 0) {
            EXPECT_EQ(sDropped.rows, 0);
            EXPECT_EQ(sDropped.insertIndex, 1);
            EXPECT_FALSE(sDropped.below);
        }
        EXPECT_EQ(Order(), "r0 r1");
    }
}

// itemDropFunction takes every accepted drop first (with the row at the
// point) and clears the drop target; the element's drop hook comes next.
TEST_F(ListDropTest, DropFunctionAndDropHookComeFirst)
{
    MakeList(UIList::kDropOntoParents);
    Add("A");
    Add("a1", "A");
    PMessage hovering(kRowsCode);
    Hover(InRow(1, 5), &hovering);
    ASSERT_EQ(list->DropTargetIndex(), 0);
    std::string seen;
    list->itemDropFunction = [&seen](UIList*, PMessage*, UIListItem* row) {
        seen += row != nullptr ? row->Name() : "null";
    };
    int hooked = 0;
    list->OnDrop([&hooked](UIElement*, PMessage*) { hooked++; });
    Drop(RowsMessage({rows.at("A")}), InRow(1, 5));
    Drop(RowsMessage({rows.at("A")}), PPoint(50, 90));
    EXPECT_EQ(seen, "a1null");
    EXPECT_EQ(list->DropTargetIndex(), -1);
    EXPECT_EQ(hooked, 0);
    list->itemDropFunction = nullptr;
    Drop(RowsMessage({rows.at("A")}), InRow(1, 5));
    EXPECT_EQ(hooked, 1);
    EXPECT_EQ(Order(), "A a1");
}

// The line is a bar across the list in the spacing below (or above) the
// row, yellow on a dark background and black on a light one, blended over
// what was there (an opaque picture: within one step of the line's colour).
TEST_F(ListDropTest, InsertionBarFillsTheSpacingAtTheLine)
{
    MakeList(UIList::kAcceptsDrops);
    AddRows({"r0", "r1", "r2"});
    const std::uint32_t line =
        ConvertToGreyscale(list->BackgroundColor()) < 96 ? 0xFFFFD800u : 0xFF000000u;
    auto lineAt = [&](int x, int y) { return test_support::NearColour(window->Pixel(x, y), line); };
    window->FillBuffer(test_support::kStale);
    PMessage message = RowsMessage({});
    Hover(InRow(1, 8), &message); // below r1: y 22..24
    ASSERT_TRUE(window->LockViewHierarchy());
    window->Invalidate();
    window->UnlockViewHierarchy();
    window->RunMainThreadPass();
    EXPECT_TRUE(lineAt(100, 22));
    EXPECT_TRUE(lineAt(100, 23));
    EXPECT_FALSE(lineAt(100, 10)) << "the gap above r1 has no line";
    EXPECT_FALSE(lineAt(205, 22)) << "the bar ends at the list's right";

    window->FillBuffer(test_support::kStale);
    Hover(InRow(2, 2), &message); // above r2: the same gap
    window->RunMainThreadPass();
    EXPECT_TRUE(lineAt(100, 22));
    window->FillBuffer(test_support::kStale);
    Hover(InRow(2, 2), &message, UI_TRANSIT_EXITED);
    window->RunMainThreadPass();
    EXPECT_FALSE(lineAt(100, 22));
}

} // namespace
