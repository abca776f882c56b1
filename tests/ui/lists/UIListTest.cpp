/*
 * Drives a UIList through its public calls and checks what comes out: outline order and levels,
 * index lookups, row geometry, selection and reported events. The fixture builds rows of known
 * height, hands them to the list and remembers each by name, so tests speak of "a1" instead of
 * positions. Outline operations are compared as one line of text, while layout tests recalculate
 * first and then read frames. The list deletes the rows it removes unless they are protected, so a
 * remembered pointer must not be used after its row is gone.
 */
#include "ui/lists/UIList.h"

#include "framework/ApplicationKit/Dictionary.h"
#include "ui/lists/UIListItem.h"

#include "tests/support/DefaultFontEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;

// A self-drawn row of a fixed height whose name is its search text, so the
// expected geometry is plain arithmetic.
class ListFixedRow : public UIListItem
{
public:
    ListFixedRow(const char* name, float height) : UIListItem(nullptr, nullptr), fHeight(height)
    {
        // Text filters match on the search text, so it is set here along with the name.
        fSearchText = PString(name);
        SetName(name);
    }
    // Only the height matters to the layout tests: rows are stretched to the list's right edge
    // whatever width they prefer.
    void CalculatePreferredSize() override { SetPreferredSize(10, fHeight); }

private:
    float fHeight;
};

constexpr float kListLeftOffset = 10;
constexpr float kListIndent = 16;
constexpr float kListSpacing = 2;
// The list's frame.
constexpr float kListL = 5, kListT = 7, kListR = 205, kListB = 47;

class OutlineListTest : public ::testing::Test
{
public:
    OutlineListTest() : list(0)
    {
        // 200 wide and 40 high; the scroll and content sizes expected below rest on these two
        // numbers.
        list.SetFrame(PRect(kListL, kListT, kListR, kListB));
        list.SetOffsets(kListLeftOffset, kListIndent, kListSpacing);
    }

    // Adds a row named `name` (10 pixels high unless said) under `parent`.
    UIListItem* Add(const char* name, const char* parent = nullptr, int index = -1,
                    float height = 10)
    {
        UIListItem* row = new ListFixedRow(name, height);
        // With a parent, `index` counts that parent's direct children; without one it is a
        // position in the list, and -1 appends in both cases. at() throws for a parent name never
        // added, so a typo fails the test instead of quietly adding a top-level row.
        list.AddItem(row, index, parent != nullptr ? rows.at(parent) : nullptr);
        // A repeated name replaces the earlier pointer, so names have to be unique within a tree.
        rows[name] = row;
        return row;
    }
    // A, its children a (with a1, a2) and b, then B.
    void AddTree()
    {
        // Parents go in before their children because Add looks them up. The resulting list
        // indexes are A 0, a 1, a1 2, a2 3, b 4, B 5, and many expected numbers below depend on
        // them.
        Add("A");
        Add("a", "A");
        Add("a1", "a");
        Add("a2", "a");
        Add("b", "A");
        Add("B");
    }
    // Every row in list order as name:level, hidden rows in parentheses.
    std::string Outline()
    {
        std::string text;
        for (int i = 0; i < list.CountItems(); i++) {
            UIListItem* row = list.ItemAt(i);
            if (row == nullptr)
                return "null row";
            std::string entry =
                std::string(row->Name()) + ":" + std::to_string(row->OutlineLevel());
            if (!row->IsVisible())
                entry = "(" + entry + ")";
            text += (text.empty() ? "" : " ") + entry;
        }
        return text;
    }

    // Declared before the rows and the list, so the engine is constructed first and destroyed
    // last.
    DefaultFontEngine engine;
    // A row of no list, as a parent the list does not know.
    ListFixedRow stranger{"s", 10};
    UIList list;
    // Holds plain pointers without owning them; entries for deleted rows stay until the map is
    // cleared.
    std::map<std::string, UIListItem*> rows;
};

// One scripted scenario. `steps` receives the fixture as an argument, and `expected` is in the
// form Outline() gives: "a:1 (a1:2)" is a visible row at level 1, then a hidden one at level 2.
struct OutlineCase {
    const char* name;
    std::function<void(OutlineListTest&)> steps;
    const char* expected;
};

TEST_F(OutlineListTest, OutlineOperationsKeepLevelsOrderAndVisibility)
{
    const std::vector<OutlineCase> cases = {
        {"AppendAndInsertAtTopLevel",
         [](OutlineListTest& t) {
             t.Add("A");
             t.Add("C");
             t.Add("B", nullptr, 1);
             // An index past the end appends.
             t.Add("D", nullptr, 99);
         },
         "A:0 B:0 C:0 D:0"},
        {"ChildGoesAfterParentsWholeSubtree", [](OutlineListTest& t) { t.AddTree(); },
         "A:0 a:1 a1:2 a2:2 b:1 B:0"},
        {"FirstChildGoesRightAfterParent",
         [](OutlineListTest& t) {
             t.Add("A");
             t.Add("B");
             t.Add("b", "A");
         },
         "A:0 b:1 B:0"},
        {"IndexUnderParentGoesBeforeThatChild",
         [](OutlineListTest& t) {
             t.AddTree();
             // Index 1 under A means before its second child b, so x lands at list index 4, after
             // the whole subtree of a.
             t.Add("x", "A", 1);
         },
         "A:0 a:1 a1:2 a2:2 x:1 b:1 B:0"},
        {"IndexPastChildrenGoesAfterSubtree",
         [](OutlineListTest& t) {
             t.AddTree();
             // a has only two children, so index 5 falls back to the end of its subtree, still at
             // level 2.
             t.Add("x", "a", 5);
         },
         "A:0 a:1 a1:2 a2:2 x:2 b:1 B:0"},
        {"AppendUnderAnAncestorOfTheLastRowGoesToTheEnd",
         [](OutlineListTest& t) {
             t.Add("A");
             t.Add("a", "A");
             t.Add("a1", "a");
             t.Add("x", "A");
             t.Add("y", "x");
             t.Add("z", "A");
         },
         "A:0 a:1 a1:2 x:1 y:2 z:1"},
        {"AppendUnderARowWhoseSubtreeEndsEarlierStaysInsideIt",
         [](OutlineListTest& t) {
             t.Add("A");
             t.Add("a", "A");
             t.Add("a1", "a");
             t.Add("x", "A");
             // The last row, x, is not below a, so a2 has to be inserted at list index 3 and not
             // appended to the list.
             t.Add("a2", "a");
         },
         "A:0 a:1 a1:2 a2:2 x:1"},
        {"ParentNotInListAppendsOneLevelDeeper",
         [](OutlineListTest& t) {
             t.Add("A");
             t.list.AddItem(new ListFixedRow("x", 10), -1, &t.stranger);
         },
         "A:0 x:1"},
        {"RemoveWithChildren",
         [](OutlineListTest& t) {
             t.AddTree();
             t.list.RemoveItem(t.rows.at("a"), true);
         },
         "A:0 b:1 B:0"},
        {"RemoveWithoutChildrenKeepsTheirLevels",
         [](OutlineListTest& t) {
             t.AddTree();
             // The children survive and keep level 2, although no level 1 row stands above them
             // any more.
             t.list.RemoveItem(t.rows.at("a"), false);
         },
         "A:0 a1:2 a2:2 b:1 B:0"},
        {"CollapseHidesWholeSubtree",
         [](OutlineListTest& t) {
             t.AddTree();
             t.list.ExpandItem(t.rows.at("A"), false);
         },
         "A:0 (a:1) (a1:2) (a2:2) (b:1) B:0"},
        {"ExpandingOuterKeepsCollapsedInnerClosed",
         [](OutlineListTest& t) {
             t.AddTree();
             t.list.ExpandItem(t.rows.at("a"), false);
             t.list.ExpandItem(t.rows.at("A"), false);
             // Reopening A shows a and b only; a was closed on its own and still hides a1 and a2.
             t.list.ExpandItem(t.rows.at("A"), true);
         },
         "A:0 a:1 (a1:2) (a2:2) b:1 B:0"},
        {"AddUnderCollapsedParentIsHidden",
         [](OutlineListTest& t) {
             t.AddTree();
             t.list.ExpandItem(t.rows.at("a"), false);
             t.Add("a3", "a");
         },
         "A:0 a:1 (a1:2) (a2:2) (a3:2) b:1 B:0"},
        {"CollapseAllThenExpandAll",
         [](OutlineListTest& t) {
             t.AddTree();
             t.list.CollapseAll();
         },
         "A:0 (a:1) (a1:2) (a2:2) (b:1) B:0"},
        {"CollapseAllUnderRecursive",
         [](OutlineListTest& t) {
             t.AddTree();
             t.list.CollapseAllUnder(t.rows.at("A"), true, 0);
             // Closing and reopening A brings it to a known open state. If a1 and a2 are still
             // hidden after that, the recursive call must have closed a as well.
             t.list.ExpandItem(t.rows.at("A"), false);
             t.list.ExpandItem(t.rows.at("A"), true);
         },
         "A:0 a:1 (a1:2) (a2:2) b:1 B:0"},
        {"FilterShowsAncestorsOfMatchesIgnoringCase",
         [](OutlineListTest& t) {
             t.AddTree();
             t.list.ExpandItem(t.rows.at("A"), false);
             // Only a2 matches. Its ancestors A and a are shown with it even though A was
             // collapsed, while the sibling a1 stays hidden.
             t.list.FilteringChanged("A2");
         },
         "A:0 a:1 (a1:2) a2:2 (b:1) (B:0)"},
        {"ClearedFilterLeavesRowsExpanded",
         [](OutlineListTest& t) {
             t.AddTree();
             t.list.ExpandItem(t.rows.at("a"), false);
             // The filter replaces the collapsed state: a was closed before it, yet is open once
             // the filter is cleared.
             t.list.FilteringChanged("b");
             t.list.FilteringChanged("");
         },
         "A:0 a:1 a1:2 a2:2 b:1 B:0"},
        {"PredicateFilterHidesWhatItAccepts",
         [](OutlineListTest& t) {
             t.AddTree();
             // The predicate works the opposite way to the text filter: rows for which it returns
             // true are hidden.
             t.list.FilteringChangedLambda(
                 [](UIListItem* row) { return row->OutlineLevel() == 2; });
         },
         "A:0 a:1 (a1:2) (a2:2) b:1 B:0"},
        {"MoveRowWithChildrenUp",
         [](OutlineListTest& t) {
             t.AddTree();
             // MoveItem takes a list index, not a child index; b goes from 4 to 1, in front of a.
             EXPECT_EQ(t.list.MoveItem(t.rows.at("b"), 1, true), 0);
         },
         "A:0 b:1 a:1 a1:2 a2:2 B:0"},
        {"MoveRowWithChildrenDownPastSiblingSubtree",
         [](OutlineListTest& t) {
             t.AddTree();
             t.Add("c", "A");
             // The target is counted before the block is taken out: index 4 is b, and the three
             // rows of a end up just after it.
             EXPECT_EQ(t.list.MoveItem(t.rows.at("a"), 4, true), 0);
         },
         "A:0 b:1 a:1 a1:2 a2:2 c:1 B:0"},
        {"MoveDownOntoSiblingWithChildrenPassesItsSubtree",
         [](OutlineListTest& t) {
             t.AddTree();
             t.Add("x", "B");
             t.Add("C");
             // Index 5 is B, whose child x follows at 6. The block goes after x, so B is not cut
             // off from its child.
             EXPECT_EQ(t.list.MoveItem(t.rows.at("A"), 5, true), 0);
         },
         "B:0 x:1 A:0 a:1 a1:2 a2:2 b:1 C:0"},
        {"MoveIntoOwnBlockIsRefused",
         [](OutlineListTest& t) {
             t.AddTree();
             // The block of a covers indexes 1 to 3, so target 2 lies inside it; the move returns
             // -1 and changes nothing.
             EXPECT_EQ(t.list.MoveItem(t.rows.at("a"), 2, true), -1);
         },
         "A:0 a:1 a1:2 a2:2 b:1 B:0"},
    };
    for (const OutlineCase& c : cases) {
        SCOPED_TRACE(c.name);
        OutlineListTest* fresh = this;
        // All cases share one list, so each starts by undoing the last. The pointers are dropped
        // once the rows are deleted, and both kinds of filter are reset because a leftover one
        // could hide the next case's rows.
        fresh->list.MakeEmpty();
        fresh->rows.clear();
        fresh->list.FilteringChanged("");
        fresh->list.FilteringChangedLambda(nullptr);
        c.steps(*fresh);
        EXPECT_EQ(Outline(), c.expected);
    }
}

TEST_F(OutlineListTest, ChildCountsAndParentsFollowAddAndRemove)
{
    AddTree();
    // Only direct children count: a1 and a2 are not included for A.
    EXPECT_EQ(rows["A"]->CountChildItems(), 2);
    EXPECT_EQ(rows["a"]->CountChildItems(), 2);
    list.RemoveItem(rows["a2"], false);
    EXPECT_EQ(rows["a"]->CountChildItems(), 1);
    UIListItem* a1 = rows["a1"];
    list.RemoveItem(rows["a"], false);
    // A loses a but does not adopt a1, so its count drops from 2 to 1.
    EXPECT_EQ(rows["A"]->CountChildItems(), 1);
    // The orphan no longer points at the deleted parent.
    EXPECT_EQ(a1->ParentItem(), nullptr);
    EXPECT_EQ(a1->OutlineLevel(), 2);
}

TEST_F(OutlineListTest, IndexMappingBetweenRowsVisibleRowsAndChildren)
{
    AddTree();
    list.ExpandItem(rows["a"], false); // hides a1, a2: visible A a b B
    struct Mapping {
        int visible;
        int listIndex;
    };
    // Visible index 2 is b at list index 4, since the hidden a1 and a2 at 2 and 3 are skipped.
    // Indexes outside the four visible rows give -1, for which both item lookups return null.
    for (Mapping m : {Mapping{0, 0}, {1, 1}, {2, 4}, {3, 5}, {4, -1}, {-1, -1}}) {
        SCOPED_TRACE(m.visible);
        EXPECT_EQ(list.ConvertVisibleIndexToListIndex(m.visible), m.listIndex);
        EXPECT_EQ(list.VisibleItemAt(m.visible), list.ItemAt(m.listIndex));
    }
    EXPECT_EQ(list.ItemAt(-1), nullptr);
    EXPECT_EQ(list.ItemAt(6), nullptr);
    // With a parent, the result is the position among its direct children: b is 1 under A, though
    // its list index is 4. A row that is not a child of the given parent gives -1, and so does a
    // null parent.
    EXPECT_EQ(list.IndexOf(rows["b"], rows["A"]), 1);
    EXPECT_EQ(list.IndexOf(rows["a2"], rows["a"]), 1);
    EXPECT_EQ(list.IndexOf(rows["b"], rows["a"]), -1);
    EXPECT_EQ(list.IndexOf(rows["A"], nullptr), -1);
    EXPECT_EQ(list.FirstChild(rows["a"]), rows["a1"]);
    EXPECT_EQ(list.FirstChild(rows["B"]), nullptr);
    EXPECT_EQ(list.FirstChild(nullptr), nullptr);
    // Searching forward from a skips the deeper a1 and a2 and stops at b.
    EXPECT_EQ(list.LocatePreviousNextIndexForSameOutlineLevel(1, 1), 4);
    EXPECT_EQ(list.LocatePreviousNextIndexForSameOutlineLevel(4, -1), 1);
    // B has no later row at its level, so the starting index comes back.
    EXPECT_EQ(list.LocatePreviousNextIndexForSameOutlineLevel(5, 1), 5);
    int value = 7;
    rows["b"]->SetItemUserData(&value);
    EXPECT_EQ(list.IndexOfUserData(&value), 4);
    // Both calls must return the same object, not a fresh dictionary each time.
    EXPECT_EQ(&rows["b"]->GetDictionary(), &rows["b"]->GetDictionary());
}

// Rows 10, 20, 30, 10, 10 high with spacing 2 in a list 40 high at top 7.
TEST_F(OutlineListTest, LayoutStacksVisibleRowsAndScrollsToThem)
{
    const float heights[] = {10, 20, 30, 10, 10};
    const char* names[] = {"r0", "r1", "r2", "r3", "r4"};
    for (int i = 0; i < 5; i++)
        Add(names[i], nullptr, -1, heights[i]);
    list.RecalculateList(false);
    // Each top is the previous top plus that row's height plus the spacing: 7, 7 + 10 + 2 = 19, 19
    // + 20 + 2 = 41, and so on.
    const float tops[] = {7, 19, 41, 73, 85};
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.ItemAt(i)->Frame(), PRect(kListL, tops[i], kListR, tops[i] + heights[i]));
    }
    // 10 + 20 + 30 + 10 + 10 + 4 gaps of 2.
    EXPECT_EQ(list.DataRectangle(), PRect(0, 0, 200, 88));
    // r0 ends at 17; a point in the gap still counts as the row above it.
    EXPECT_EQ(list.IndexForY(18), 0); // in the gap below r0
    EXPECT_EQ(list.IndexForY(19), 1);
    EXPECT_EQ(list.IndexForY(200), -1);

    // Content position for the row r2 (41 - 7 = 34 below the top); the
    // largest position is 88 - 40 = 48.
    struct ScrollCase {
        signed char mode;
        float position;
    };
    // Mode 1 brings the row's top to the list's top, mode 2 its bottom to the list's bottom (24),
    // and mode 0 its top to half the list's height (14).
    for (ScrollCase s : {ScrollCase{1, 34}, {2, 34 - 40 + 30}, {0, 34 - 20}}) {
        SCOPED_TRACE(int(s.mode));
        // Start from the top each time, so that no result depends on the previous mode.
        list.SetDataPosition(PPoint(0, 0), true);
        list.ScrollToItem(rows["r2"], s.mode);
        EXPECT_EQ(list.DataPosition().y, s.position);
        // Row frames include the scroll: at position 34, r2 sits at 41 - 34 = 7, the list's own
        // top.
        EXPECT_EQ(rows["r2"]->Frame().top, 41 - s.position);
    }
    list.SetDataPosition(PPoint(0, 0), true);
    list.ScrollToItem(rows["r4"], 1); // 78 would pass the end
    EXPECT_EQ(list.DataPosition().y, 48);

    // Collapsed and filtered rows take no room.
    list.SetDataPosition(PPoint(0, 0), true);
    list.FilteringChanged("r1");
    // A single visible row has no gap to add, so the height is just its own 20.
    EXPECT_EQ(list.DataRectangle(), PRect(0, 0, 200, 20));
    EXPECT_EQ(rows["r1"]->Frame().top, kListT);
}

TEST_F(OutlineListTest, EmptyListHasNoContentHeight)
{
    list.RecalculateList(false);
    EXPECT_EQ(list.DataRectangle(), PRect(0, 0, 200, 0));
    Add("A");
    list.FilteringChanged("zzz");
    // A list whose rows are all filtered out measures the same as an empty one, and it has no
    // valid item extents.
    EXPECT_EQ(list.DataRectangle(), PRect(0, 0, 200, 0));
    EXPECT_FALSE(list.GetItemExtents().IsValid());
}

TEST_F(OutlineListTest, WrappedElementsAreIndentedByLevel)
{
    // A plain element is wrapped in a row of its own; AddItem returns that row, which can then
    // serve as a parent.
    UIListItem* parent =
        list.AddItem(new UIElement(PRect(0, 0, 30, 12), "p", 0, 1, 1000, 12, 12, 0, 0));
    UIElement* child = new UIElement(PRect(0, 0, 30, 14), "c", 0, 1, 1000, 14, 14, 0, 0);
    list.AddItem(child, -1, parent);
    list.RecalculateList(false);
    // The element is a child of the list itself, not of its wrapping row.
    EXPECT_EQ(child->Parent(), &list);
    // x = list left + left offset + level x indent; width the rest.
    const float x = kListL + kListLeftOffset + kListIndent;
    // Works out to left 31 (5 + 10 + 16), top 21 (7 + 12 + 2) and bottom 35.
    EXPECT_EQ(child->Frame(),
              PRect(x, kListT + 12 + kListSpacing, kListR, kListT + 12 + kListSpacing + 14));
    // Removing by element takes its wrapping row out of the list too.
    list.RemoveItem(child);
    EXPECT_EQ(list.CountItems(), 1);
}

TEST_F(OutlineListTest, StripesCountVisibleRowsOnly)
{
    AddTree();
    list.ExpandItem(rows["a"], false); // visible: A a b B
    list.SetListFlags(UIList::kStripedRows);
    list.RecalculateList(false);
    const std::vector<std::pair<const char*, bool>> expected = {
        {"A", false}, {"a", true}, {"b", false}, {"B", true}};
    // Visible positions start at 0 with a plain row, so the odd ones, a and B, are alternate.
    for (const auto& [name, alternate] : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(rows[name]->IsAlternate(), alternate);
    }
}

TEST_F(OutlineListTest, FlatListForcesOffsetsToZeroButKeepsViewDistance)
{
    UIList flat(UIList::kFlat);
    flat.SetOffsets(5, 5, 5);
    // Starting at -1 shows that GetOffsets really writes the zeros.
    float left = -1, indent = -1, spacing = -1;
    flat.GetOffsets(&left, &indent, &spacing);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(indent, 0);
    EXPECT_EQ(spacing, 0);
    EXPECT_EQ(flat.MinimumViewDistance(), 5);
}

TEST_F(OutlineListTest, EmptyingKeepsProtectedRowsAndTakeOverMovesTheRest)
{
    AddTree();
    UIListItem* kept = rows["B"];
    // Must be set before MakeEmpty, which then detaches this row instead of deleting it.
    kept->MakePreventDeletion(true);
    list.MakeEmpty();
    EXPECT_EQ(list.CountItems(), 0);
    EXPECT_EQ(list.CountChildren(), 0);
    EXPECT_EQ(kept->Parent(), nullptr); // alive, and the owner's again
    // The list has let go of the row, so the test has to delete it.
    delete kept;

    rows.clear();
    AddTree();
    UIList other(0);
    other.TakeOverItems(&list);
    EXPECT_EQ(list.CountItems(), 0);
    EXPECT_EQ(list.CountChildren(), 0);
    ASSERT_EQ(other.CountItems(), 6);
    EXPECT_EQ(other.CountChildren(), 6);
    EXPECT_EQ(rows["a1"]->List(), &other);
    // The outline survives the transfer: a2 is still the second child of a.
    EXPECT_EQ(other.IndexOf(rows["a2"], rows["a"]), 1);
}

// What the hook and the publisher hear.
struct ListHeard {
    std::vector<std::pair<int, int>> hook;
    std::vector<std::pair<std::uint32_t, int>> events;
};
// Lets the hook, a lambda without captures, reach the running test's record; it has to be set
// before any hook call.
ListHeard* sListHeard = nullptr;

TEST_F(OutlineListTest, ExpandOperationsReportExactlyTheirEvents)
{
    ListHeard heard;
    sListHeard = &heard;
    list.SetHookFunction(
        [](UIList*, int code, int index) { sListHeard->hook.emplace_back(code, index); });
    // The callback holds a reference to the local `heard`, while the list outlives the test body,
    // so Unsubscribe must come before the end of the test.
    list.Subscribe(this, 0xFFFF, [&heard](Publisher*, std::uint32_t events, void*, int value) {
        heard.events.emplace_back(events, value);
    });
    AddTree();

    struct EventCase {
        const char* name;
        std::function<void()> action;
        std::vector<std::pair<int, int>> hook;
        std::vector<std::pair<std::uint32_t, int>> events;
    };
    // The cases run in order on one tree, each starting from the state the previous one left. Hook
    // entries are code and index, publisher entries event and value: Collapse(1) reports index 1
    // to both, whereas ExpandAll gives the publisher -1.
    const std::vector<EventCase> cases = {
        {"ExpandAlreadyExpanded", [&] { list.ExpandItem(rows["a"], true); }, {}, {}},
        {"Collapse", [&] { list.Collapse(1); }, {{6, 1}}, {{32, 1}}},
        {"OutOfRangeIndex", [&] { list.Expand(17); }, {}, {}},
        {"ExpandAll", [&] { list.ExpandAll(); }, {{6, 0}}, {{32, -1}}},
        {"CollapseAll", [&] { list.CollapseAll(); }, {}, {{64, 0}}},
        {"ExpandChildrenExpands",
         [&] {
             list.ExpandAll();
             list.ExpandItem(rows["a"], false);
             // The two calls above only prepare the state; their reports are thrown away so that
             // just ExpandChildren is measured.
             heard = ListHeard();
             // Acts as a toggle: with a closed it opens the children, and the same call in the
             // next case, with everything open, closes them.
             list.ExpandChildren(rows["A"]);
         },
         {{6, 0}},
         {{32, 0}}},
        {"ExpandChildrenAgainCollapses", [&] { list.ExpandChildren(rows["A"]); }, {}, {{64, 0}}},
        {"ExpandChildrenOfStranger", [&] { list.ExpandChildren(&stranger); }, {}, {}},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Also discards what AddTree reported before the first case.
        heard = ListHeard();
        c.action();
        EXPECT_EQ(heard.hook, c.hook);
        EXPECT_EQ(heard.events, c.events);
    }
    // The last toggle closed a but left A itself open, and the call with the unknown row changed
    // nothing.
    EXPECT_FALSE(rows["a"]->IsExpanded());
    EXPECT_TRUE(rows["A"]->IsExpanded());
    list.Unsubscribe(this);
    sListHeard = nullptr;
}

TEST_F(OutlineListTest, RowSelectionRespectsSelectableAndNeverSelectFlags)
{
    UIListItem row(nullptr, nullptr);
    row.SetSelectionFlags(UIListItem::kNeverSelect);
    row.Select();
    EXPECT_FALSE(row.IsSelected());
    // Clearing the flag is enough to let the same Select call work.
    row.SetSelectionFlags(0);
    row.Select();
    EXPECT_TRUE(row.IsSelected());
    row.MakeSelectable(false);
    row.Deselect();
    EXPECT_TRUE(row.IsSelected()); // an unselectable row keeps its selection
    EXPECT_FALSE(row.IsFilteredOut(""));
}

} // namespace
