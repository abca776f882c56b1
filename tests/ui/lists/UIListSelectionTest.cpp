#include "ui/lists/UIList.h"

#include "ui/lists/UIListItem.h"

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::TestWindow;

// A self-drawn row 10 pixels high named after its one-letter name.
class SelectionRow : public UIListItem
{
public:
    SelectionRow(const char* name, int kind) : UIListItem(nullptr, nullptr)
    {
        SetName(name);
        fKind = kind;
    }
    void CalculatePreferredSize() override { SetPreferredSize(10, 10); }
};

// What the hook and the publisher heard, in order: "h<code>:<index>" and
// "e<bit>:<value>".
std::vector<std::string>* sSelectionLog = nullptr;

void LogHook(UIList*, int code, int index)
{
    if (sSelectionLog != nullptr)
        sSelectionLog->push_back("h" + std::to_string(code) + ":" + std::to_string(index));
}

// Rows, in list order:
//   0 A (kind 0)
//   1   a (kind 1, under A)
//   2   b (kind 0, under A)
//   3   d (kind 0, under A)
//   4 B (kind 1)
//   5   c (kind 0, under B)
class ListSelectionTest : public ::testing::Test
{
protected:
    ListSelectionTest() { Build(0); }
    ~ListSelectionTest() override { sSelectionLog = nullptr; }

    void Build(int flags)
    {
        if (list)
            list->Unsubscribe(this);
        rows.clear();
        list = std::make_unique<UIList>(flags, &LogHook);
        list->SetFrame(PRect(0, 0, 100, 100));
        Add("A", 0, nullptr);
        Add("a", 1, "A");
        Add("b", 0, "A");
        Add("d", 0, "A");
        Add("B", 1, nullptr);
        Add("c", 0, "B");
        list->Subscribe(this, 0xFFFF, [this](Publisher*, std::uint32_t events, void*, int value) {
            log.push_back("e" + std::to_string(events) + ":" + std::to_string(value));
        });
        sSelectionLog = &log;
    }
    void Add(const char* name, int kind, const char* parent)
    {
        UIListItem* row = new SelectionRow(name, kind);
        list->AddItem(row, -1, parent != nullptr ? rows.at(parent) : nullptr);
        rows[name] = row;
    }
    // Selects the named rows directly, without any report.
    void Preselect(const std::string& names)
    {
        for (char name : names)
            rows.at(std::string(1, name))->Select();
    }
    // The selected rows' names in list order.
    std::string Selected()
    {
        std::string names;
        for (UIListItem* row : list->GetSelectedItems())
            names += row != nullptr ? row->Name() : "?";
        return names;
    }
    std::string Log()
    {
        std::string text;
        for (const std::string& entry : log)
            text += (text.empty() ? "" : " ") + entry;
        return text;
    }

    DefaultFontEngine engine;
    std::unique_ptr<UIList> list;
    std::map<std::string, UIListItem*> rows;
    std::vector<std::string> log;
};

// One press through SelectItem with notify: the row's policy decides which
// other rows lose their selection, and the hook and publisher hear it.
struct PolicyCase {
    const char* name;
    int listFlags;
    const char* before; // selected before the press
    const char* pressed;
    int selectionFlags;
    bool extend;
    bool keepOthers;
    const char* after;
    const char* log;
};

TEST_F(ListSelectionTest, SelectionPoliciesDeselectAndReportAsTheyName)
{
    const int single = UIList::kSingleSelection;
    const int report = UIList::kReportDeselections;
    // Indices: A0 a1 b2 d3 B4 c5; kinds A0 a1 b0 d0 B1 c0; a b d under A.
    const std::vector<PolicyCase> cases = {
        {"Extendable plain click replaces silently", 0, "AB", "a", 0, false, false, "a",
         "h2:1 e2:1"},
        {"Extendable with reporting flag reports each", report, "AB", "a", 0, false, false, "a",
         "h3:0 h3:4 h2:1 e2:1"},
        {"Extendable control-click adds", 0, "A", "a", 0, true, false, "Aa", "h2:1 e2:1"},
        {"Extendable control-click in single list replaces", single, "A", "a", 0, true, false, "a",
         "h2:1 e2:1"},
        {"All even with control held", 0, "Ac", "a", 1, true, false, "a", "h3:0 h3:5 h2:1 e2:1"},
        {"Same kind", 0, "ABc", "b", 2, false, false, "bB", "h3:0 h3:5 h2:2 e2:2"},
        {"Other kind", 0, "ABc", "b", 3, false, false, "Abc", "h3:4 h2:2 e2:2"},
        {"Same parent", 0, "Aac", "b", 4, false, false, "Abc", "h3:1 h2:2 e2:2"},
        {"Same parent keeps them when extending", 0, "Aac", "b", 4, true, false, "Aabc",
         "h2:2 e2:2"},
        {"Same parent even when extending", 0, "ac", "b", 5, true, false, "bc", "h3:1 h2:2 e2:2"},
        {"Same parent same kind", 0, "adc", "b", 6, false, false, "abc", "h3:3 h2:2 e2:2"},
        {"Same parent other kind", 0, "adc", "b", 7, false, false, "bdc", "h3:1 h2:2 e2:2"},
        {"Report only never selects", 0, "a", "b", -2, false, false, "a", "h2:2 e2:2"},
        {"Never select does nothing", 0, "a", "b", -1, false, false, "a", ""},
        {"Unknown policy does nothing", 0, "a", "b", 9, false, false, "a", ""},
        {"Control-click on selected row deselects it", 0, "ab", "b", 0, true, false, "a",
         "h3:2 e4:2"},
        {"Click on one of several reduces without reporting the click", 0, "abB", "b", 0, false,
         false, "b", "h3:1 h3:4 e4:-1"},
        {"Click on the only selected row is a press again", 0, "b", "b", 0, false, false, "b",
         "h5:2 e16:2"},
        {"Keeping the others is a press again", 0, "ab", "b", 0, false, true, "ab", "h5:2 e16:2"},
        {"Report-only row pressed again keeps the others", 0, "ab", "b", -2, false, false, "ab",
         "h5:2 e16:2"},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.listFlags);
        Preselect(c.before);
        UIListItem* row = rows.at(c.pressed);
        row->SetSelectionFlags(static_cast<signed char>(c.selectionFlags));
        log.clear();
        list->SelectItem(row, c.extend, true, false, c.keepOthers);
        EXPECT_EQ(Selected(), c.after);
        EXPECT_EQ(Log(), c.log);
    }
}

TEST_F(ListSelectionTest, UnselectableRowIsReportedButStaysUnselected)
{
    Preselect("A");
    rows["b"]->MakeSelectable(false);
    list->SelectItem(rows["b"], false, true, false, false);
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(Log(), "h2:2 e2:2");
}

TEST_F(ListSelectionTest, PendingNotificationWaitsForDeferredCallAndRepeats)
{
    // Nothing is pending at first: no hook call with a made-up code.
    EXPECT_EQ(list->PendingHookCode(), -1);
    list->DeferredHookCall();
    EXPECT_EQ(Log(), "");

    list->SelectItem(rows["b"], false, false, false, false);
    EXPECT_EQ(Selected(), "b");
    EXPECT_EQ(Log(), "");
    list->DeferredHookCall();
    list->DeferredHookCall();
    EXPECT_EQ(Log(), "h2:2 e2:2 h2:2 e2:2");

    // A control-click deselection is pending with its own event bit.
    log.clear();
    list->SelectItem(rows["b"], true, false, false, false);
    list->DeferredHookCall();
    EXPECT_EQ(Log(), "h3:2 e4:2");

    // A row that never selects leaves nothing pending.
    log.clear();
    rows["a"]->SetSelectionFlags(UIListItem::kNeverSelect);
    list->SelectItem(rows["a"], false, false, false, false);
    list->DeferredHookCall();
    EXPECT_EQ(Log(), "");

    // Select without notify records, with notify publishes only.
    list->Select(5, false);
    list->DeferredHookCall();
    EXPECT_EQ(Log(), "h2:5 e2:5");
    log.clear();
    list->Select(0, true);
    EXPECT_EQ(Log(), "e2:0");
}

TEST_F(ListSelectionTest, RangeSelectsVisibleRowsFromNearestSelection)
{
    // Nothing selected: only the row itself.
    list->SelectItemRange(rows["b"], false);
    EXPECT_EQ(Selected(), "b");

    // From b down to c, skipping the hidden d.
    list->FilteringChangedLambda([this](UIListItem* row) { return row == rows["d"]; });
    log.clear();
    list->SelectItemRange(rows["c"], false);
    EXPECT_EQ(Selected(), "bBc");
    EXPECT_EQ(Log(), "");
    list->DeferredHookCall();
    EXPECT_EQ(Log(), "h2:5 e2:5");

    // The nearest selected row is used: A is nearer to a than c.
    list->FilteringChangedLambda(nullptr);
    list->DeselectAllWithoutHookCallback();
    Preselect("Ac");
    list->SelectItemRange(rows["a"], false);
    EXPECT_EQ(Selected(), "Aac");
    // A row of another list is ignored.
    SelectionRow stranger("s", 0);
    list->SelectItemRange(&stranger, false);
    EXPECT_EQ(Selected(), "Aac");
}

struct PlainCase {
    const char* name;
    const char* before;
    std::function<void(UIList&)> action;
    const char* after;
    const char* log;
};

TEST_F(ListSelectionTest, PlainOperationsSelectAndReportAsDocumented)
{
    const std::vector<PlainCase> cases = {
        {"Select notifies without hook", "", [](UIList& l) { l.Select(2, true); }, "b", "e2:2"},
        {"Select outside the list", "", [](UIList& l) { l.Select(6, true); }, "", ""},
        {"Range clamps and takes either order", "", [](UIList& l) { l.SelectRange(99, 3, true); },
         "dBc", "e2:-1"},
        {"Range without notify", "", [](UIList& l) { l.SelectRange(-5, 1, false); }, "Aa", ""},
        {"Deselect always publishes", "ab", [](UIList& l) { l.Deselect(1); }, "b", "e4:1"},
        {"Deselect range", "abdB", [](UIList& l) { l.DeselectRange(2, 3, true); }, "aB", "e4:-1"},
        {"Select all reports only rows not yet selected", "ad", [](UIList& l) { l.SelectAll(); },
         "AabdBc", "h2:0 h2:2 h2:4 h2:5 e2:-1"},
        {"Deselect all keeps one", "abB", [](UIList& l) { l.DeselectAll(2); }, "b",
         "h3:1 h3:4 e4:-1"},
        {"Deselect all with nothing selected is silent", "", [](UIList& l) { l.DeselectAll(-1); },
         "", ""},
        {"Deselect all without hook is silent", "abB",
         [](UIList& l) { l.DeselectAllWithoutHookCallback(); }, "", ""},
    };
    for (const PlainCase& c : cases) {
        SCOPED_TRACE(c.name);
        list->DeselectAllWithoutHookCallback();
        Preselect(c.before);
        log.clear();
        c.action(*list);
        EXPECT_EQ(Selected(), c.after);
        EXPECT_EQ(Log(), c.log);
    }

    // An unselectable row is still reported by SelectAll though it stays
    // unselected.
    list->DeselectAllWithoutHookCallback();
    rows["c"]->MakeSelectable(false);
    log.clear();
    list->SelectAll();
    EXPECT_EQ(Selected(), "AabdB");
    EXPECT_EQ(Log(), "h2:0 h2:1 h2:2 h2:3 h2:4 h2:5 e2:-1");

    EXPECT_EQ(list->CountSelectedItems(), 5);
    EXPECT_EQ(list->CurrentSelection(0), 0);
    EXPECT_EQ(list->CurrentSelection(4), 4);
    EXPECT_EQ(list->CurrentSelection(5), -1);
    EXPECT_EQ(list->CurrentSelection(-1), -1);
    EXPECT_EQ(list->SelectedItemAt(2), rows["b"]);
    EXPECT_EQ(list->SelectedItemAt(9), nullptr);
    TList<UIListItem*> selected = list->GetSelectedItems();
    ASSERT_EQ(selected.CountItems(), 5);
    EXPECT_EQ(selected.ItemAt(1), rows["a"]);

    UIList empty(0);
    empty.SelectRange(0, 5, true);
    empty.DeselectRange(0, 5, true);
    EXPECT_EQ(empty.CountSelectedItems(), 0);
}

// A hook that invokes the same list once more from inside.
int sNestedInvocations = 0;
void InvokeAgainHook(UIList* list, int code, int index)
{
    LogHook(list, code, index);
    if (code == UIList::kHookInvoked && sNestedInvocations++ == 0)
        list->InvokeItem(list->ItemAt(index));
}

TEST_F(ListSelectionTest, InvokingReportsAndMayNestFromTheHook)
{
    list->InvokeItem(rows["b"]);
    SelectionRow stranger("s", 0);
    list->InvokeItem(&stranger);
    EXPECT_EQ(Log(), "h1:2 e1:2 h1:-1 e1:-1");

    log.clear();
    sNestedInvocations = 0;
    list->SetHookFunction(&InvokeAgainHook);
    list->InvokeItem(rows["d"]);
    EXPECT_EQ(Log(), "h1:3 h1:3 e1:3 e1:3");
}

// --- row layers -------------------------------------------------------------------

struct LayerRecord {
    int opened = 0;
    std::vector<layer_id> closed;
    UIListItem* openedFor = nullptr;
    layer_id next = 40;
};
LayerRecord* sLayers = nullptr;

layer_id OpenRowLayer(UIList*, UIListItem* row)
{
    if (sLayers == nullptr)
        return 0;
    sLayers->opened++;
    sLayers->openedFor = row;
    return sLayers->next;
}

// Also called when a list with an open layer goes at the test's end.
void CloseRowLayer(UIList*, layer_id layer)
{
    if (sLayers != nullptr)
        sLayers->closed.push_back(layer);
}

TEST_F(ListSelectionTest, RowLayerOpensOnSelectionAndClosesWhenRowLosesIt)
{
    LayerRecord layers;
    sLayers = &layers;
    list->SetLayerHookFunctions(&OpenRowLayer, &CloseRowLayer);

    // Policy 0 opens layers only in a window; other policies do anywhere.
    list->SelectItem(rows["a"], false, true, true, false);
    EXPECT_EQ(layers.opened, 0);
    rows["b"]->SetSelectionFlags(1);
    list->SelectItem(rows["b"], false, true, true, false);
    EXPECT_EQ(layers.opened, 1);
    EXPECT_EQ(layers.openedFor, rows["b"]);
    EXPECT_EQ(list->OpenLayer(), 40);

    // Pressing it again closes and reopens.
    layers.next = 41;
    list->SelectItem(rows["b"], false, true, true, false);
    EXPECT_EQ(layers.closed, std::vector<layer_id>({40}));
    EXPECT_EQ(list->OpenLayer(), 41);

    // Removing the row keeps the layer; expanding closes it.
    list->RemoveItem(rows["b"], false);
    EXPECT_EQ(list->OpenLayer(), 41);
    list->ExpandItem(rows["A"], false);
    EXPECT_EQ(layers.closed, std::vector<layer_id>({40, 41}));
    EXPECT_EQ(list->OpenLayer(), 0);

    // The events of moving, removing and hiding close it too.
    for (int code : {0x44726167, UIElement::kEventRemoved, UIElement::kEventHide}) {
        rows["B"]->SetSelectionFlags(1);
        rows["B"]->Deselect();
        list->SelectItem(rows["B"], false, true, true, false);
        ASSERT_NE(list->OpenLayer(), 0);
        list->EventOccured(code);
        EXPECT_EQ(list->OpenLayer(), 0);
    }
    sLayers = nullptr;
}

// The list shown in a pop-up layer of a scripted window.
class ListInLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new TestWindow(200, 200);
        holder = std::make_unique<test_support::TestWindowHolder>(window);
        window->SetRootElement(test_support::PlainElement(PRect(0, 0, 200, 200), "root"), false,
                               true, false);
        window->OpenWindow();
        list = new UIList(0, nullptr);
        list->SetFrame(PRect(0, 0, 100, 30));
        for (const char* name : {"r0", "r1", "r2", "r3", "r4"})
            rows.push_back(list->AddItem(new SelectionRow(name, 0)));
        layer = window->AddLayer(list, PPoint(10, 10), 1, 0, 0, false, 0, 0);
        ASSERT_NE(layer, 0);
        {
            UIViewLock lock(window);
            list->RecalculateList(true);
        }
        sLayers = &record;
        list->SetLayerHookFunctions(&OpenRowLayer, &CloseRowLayer);
    }
    void TearDown() override { sLayers = nullptr; }

    // Selects a row with a layer, as a press does.
    void SelectWithLayer(int index)
    {
        UIViewLock lock(window);
        list->SelectItem(rows[std::size_t(index)], false, true, true, false);
    }
    void SetOpacity(float opacity)
    {
        UIViewLock lock(window);
        window->LayerByID(layer)->opacity = opacity;
    }
    // What the window's next tick does before the list draws.
    void Redraw()
    {
        UIViewLock lock(window);
        list->Render(nullptr);
    }

    DefaultFontEngine engine;
    TestWindow* window = nullptr;
    std::unique_ptr<test_support::TestWindowHolder> holder;
    UIList* list = nullptr;
    std::vector<UIListItem*> rows;
    layer_id layer = 0;
    LayerRecord record;
};

TEST_F(ListInLayerTest, FadingOrScrolledPanelClosesTheRowLayer)
{
    SelectWithLayer(1);
    ASSERT_EQ(record.opened, 1);
    Redraw();
    EXPECT_TRUE(record.closed.empty());

    // Still mostly opaque: kept.
    SetOpacity(0.75f);
    Redraw();
    EXPECT_TRUE(record.closed.empty());
    SetOpacity(0.65f);
    Redraw();
    EXPECT_EQ(record.closed.size(), 1u);

    // Scrolling the panel's content moves the row away from its layer.
    SetOpacity(1);
    SelectWithLayer(2);
    Redraw();
    ASSERT_EQ(record.closed.size(), 1u);
    {
        UIViewLock lock(window);
        list->SetDataPosition(PPoint(0, 12), true);
    }
    Redraw();
    EXPECT_EQ(record.closed.size(), 2u);

    // A panel fading almost out opens no layer at all.
    SetOpacity(0.05f);
    SelectWithLayer(3);
    EXPECT_EQ(record.opened, 2);
}

TEST_F(ListInLayerTest, ListInTheRootTreeKeepsItsLayerWhenScrolled)
{
    UIList* rootList = new UIList(0, nullptr);
    rootList->SetFrame(PRect(0, 0, 100, 30));
    for (const char* name : {"r0", "r1", "r2", "r3", "r4"})
        rootList->AddItem(new SelectionRow(name, 0));
    rootList->SetLayerHookFunctions(&OpenRowLayer, &CloseRowLayer);
    UIViewLock lock(window);
    window->RootElement()->AddElement(rootList);
    rootList->SelectItem(rootList->ItemAt(1), false, true, true, false);
    ASSERT_EQ(record.opened, 1);
    rootList->SetDataPosition(PPoint(0, 12), true);
    rootList->Render(nullptr);
    EXPECT_TRUE(record.closed.empty());
}

} // namespace
