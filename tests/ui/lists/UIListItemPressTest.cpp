/*
 * Drives presses, clicks and drags on the rows of a UIList and checks three results: the selection
 * left behind, the hook calls and events reported, and what a drag hands to the window. The
 * fixture puts a small tree of rows in a test window and replays scripted input through it. It
 * waits until the input records are drained, then compares short strings. Hook and event reports
 * go into one mutex-guarded log shared by the tests, and drags are kept by the window under a
 * mutex of its own. A last test calls a row directly, without a window, to see its wheel and
 * trackpad input passed on to the list.
 */
#include "ui/lists/UIListItem.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/BlendByHand.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/lists/UIList.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::TestWindow;

constexpr int kShift = 1, kControl = 2, kOption = 4;
constexpr unsigned int kLeft = 1, kRight = 2;
constexpr std::uint32_t kRowPaint = 0xFFCC0000;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
// Row height plus spacing gives the 22 pixel step between rows: row 4 starts at 4 * 22 = 88. The
// points pressed and the drag offsets expected below depend on it.
constexpr float kRowHeight = 20, kSpacing = 2, kIndent = 16;

// A self-drawn row 20 high (room for the expand triangle) that paints its first 20 pixels, so a
// drag image shows where the row was drawn.
class PressRow : public UIListItem
{
public:
    explicit PressRow(const char* name) : UIListItem(nullptr, nullptr) { SetName(name); }
    void CalculatePreferredSize() override { SetPreferredSize(10, kRowHeight); }
    void Render(PBufferWindow* buffer) override
    {
        // Only 20 pixels of a 200 pixel wide row are painted, so the drag image has a painted part
        // and a blank part that can be told apart.
        p_bufferfill_rectangle(buffer,
                               PRect(fFrame.left, fFrame.top, fFrame.left + 20, fFrame.bottom),
                               kDrawModeOpaque, kRowPaint);
    }
};

// Keeps what each drag handed to the window.
class DragRecordingWindow : public TestWindow
{
public:
    DragRecordingWindow() : TestWindow(220, 200) {}
    // Copies the message and clones the image, so a test can look at them after the call has
    // returned. A null message is kept as an empty one and a null image as a null pointer. Each
    // drag replaces the record of the one before; only the count adds up.
    void Drag(PMessage* message, PBufferWindow* image, PPoint offset, PBufferWindow*,
              PBufferWindow*) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        drags++;
        dragged = message != nullptr ? *message : PMessage();
        dragImage.reset(image != nullptr ? image->CloneWithImageData() : nullptr);
        grabOffset = offset;
    }

    // Guards the fields below. It is not recursive, so a test must not hold it while it calls
    // Drags() or starts another press that may drag.
    std::mutex mutex;
    int drags = 0;
    PMessage dragged;
    std::unique_ptr<PBufferWindow> dragImage;
    PPoint grabOffset;
};

// What the list's hook and publisher heard, in order: "h<code>:<index>" and
// "e<bit>:<value>". Written on the window's input thread.
std::mutex sPressLogMutex;
// Guarded by sPressLogMutex. Press() empties it just before the press under test, so it holds the
// reports of that press alone.
std::vector<std::string> sPressLog;
// Called on hook code 4, for hooks that change the list meanwhile.
std::function<void(UIList*, int)> sOtherButtonAction;

// Takes the log mutex itself, so it must not be called with that mutex held.
void PressLog(const std::string& entry)
{
    std::lock_guard<std::mutex> guard(sPressLogMutex);
    sPressLog.push_back(entry);
}

void PressHook(UIList* list, int code, int index)
{
    // Logged before the action runs, so the hook call is on record even when the action removes
    // the row. The log mutex is free again by then.
    PressLog("h" + std::to_string(code) + ":" + std::to_string(index));
    if (code == UIList::kHookOtherButton && sOtherButtonAction)
        sOtherButtonAction(list, index);
}

// Rows, 22 pixels apart from the list's top at 0:
//   0 A
//   1   a
//   2     a1
//   3   b
//   4 B
//   5 C
class ListRowPressTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        window = new DragRecordingWindow;
        holder = std::make_unique<test_support::TestWindowHolder>(window);
        window->SetInputClock(clock.Clock());
        window->SetRootElement(test_support::PlainElement(PRect(0, 0, 220, 200), "root"), false,
                               true, false);
        window->OpenWindow();
        {
            std::lock_guard<std::mutex> guard(sPressLogMutex);
            sPressLog.clear();
        }
        sOtherButtonAction = nullptr;
        // Needs the root element set above, because the new list is added to it.
        Build(0);
    }
    void TearDown() override
    {
        sOtherButtonAction = nullptr;
        // The subscription is keyed by the fixture, so it is taken back while the fixture still
        // exists.
        if (list != nullptr)
            list->Unsubscribe(this);
    }

    // A new list with the flags in place of the last one.
    void Build(int flags)
    {
        // Held over the whole exchange, so nobody else who takes the view lock sees a list that is
        // only partly filled.
        UIViewLock lock(window);
        if (list != nullptr) {
            list->Unsubscribe(this);
            window->RootElement()->RemoveElement(list, false);
        }
        // The names must lead to the rows of the new list only; pointers taken from the map before
        // a Build() are out of date.
        rows.clear();
        list = new UIList(flags, &PressHook);
        list->SetOffsets(10, kIndent, kSpacing);
        window->RootElement()->AddElement(list);
        list->SetFrame(PRect(0, 0, 200, 180));
        Add("A", nullptr);
        Add("a", "A");
        Add("a1", "a");
        Add("b", "A");
        Add("B", nullptr);
        Add("C", nullptr);
        // Lays the rows out. PointIn() and TriangleCentre() read the frames, so they give usable
        // points only after this.
        list->RecalculateList(true);
        // The mask covers the low 16 event bits, which includes every event expected here, from 1
        // to 64. Subscribing after the rows are in keeps their adding out of the event reports.
        list->Subscribe(this, 0xFFFF, [](Publisher*, std::uint32_t events, void*, int value) {
            PressLog("e" + std::to_string(events) + ":" + std::to_string(value));
        });
    }
    // A parent must have been added before its children, since rows.at() throws for an unknown
    // name. Names are case-sensitive keys, so "A" and "a" are two rows; a repeated name would hide
    // the earlier row from the tests.
    void Add(const char* name, const char* parent)
    {
        UIListItem* row = new PressRow(name);
        list->AddItem(row, -1, parent != nullptr ? rows.at(parent) : nullptr);
        rows[name] = row;
    }
    // Away from any triangle.
    PPoint PointIn(const char* name) { return PPoint(150, rows.at(name)->Frame().top + 5); }
    // The triangle's position does not include the row's indentation, so that is added here. For
    // "b", at level 1 and index 3, the centre is moved 16 pixels to the right and 66 down.
    PPoint TriangleCentre(const char* name)
    {
        UIListItem* row = rows.at(name);
        PRect triangle;
        row->GetTrianglePosition(&triangle);
        return PPoint(float(row->OutlineLevel()) * kIndent + (triangle.left + triangle.right) / 2,
                      row->Frame().top + (triangle.top + triangle.bottom) / 2);
    }

    // One press, released where it started, or moved 10 pixels while the
    // button is held (a drag) and released after the handler returned. A
    // double or triple click follows a single click at the same place,
    // whose reports are not kept.
    void Press(PPoint point, unsigned int buttons, int modifiers = 0, int clicks = 1,
               bool drag = false)
    {
        if (clicks > 1) {
            // The window counts a repeated click only where the last
            // press was.
            window->Press(point, buttons, modifiers, 1).ReleaseButtons(point);
            window->ReplayScript();
            // A failed ASSERT leaves only this helper; the calling test goes on with its own
            // checks.
            ASSERT_TRUE(
                test_support::WaitUntil([this] { return window->PendingInputRecords() == 0; }));
        }
        {
            std::lock_guard<std::mutex> guard(sPressLogMutex);
            sPressLog.clear();
        }
        window->Press(point, buttons, modifiers, clicks);
        if (drag) {
            // The second step is what the handler reads after deciding
            // that the press is a drag.
            window->Move(point + PPoint(10, 0)).Move(point + PPoint(10, 0));
            window->ReplayScript();
            ASSERT_TRUE(
                test_support::WaitUntil([this] { return window->PendingInputRecords() == 0; }));
            // Queued only after the press and both moves have been handled, so the drag has run
            // its course with the button still down.
            window->ReleaseButtons(point + PPoint(10, 0));
        } else {
            window->ReleaseButtons(point);
        }
        window->ReplayScript();
        ASSERT_TRUE(test_support::WaitUntil([this] { return window->PendingInputRecords() == 0; }));
        // Checked after every press: no row may be left marked as handling a mouse press.
        EXPECT_EQ(UIListItem_in_mousedown.load(), nullptr);
    }
    void Press(const char* name, unsigned int buttons, int modifiers = 0, int clicks = 1,
               bool drag = false)
    {
        Press(PointIn(name), buttons, modifiers, clicks, drag);
    }
    // Takes names separated by spaces; an empty string just clears the selection. Clearing goes
    // without hook calls, and whatever the selecting reports is wiped when Press() empties the
    // log.
    void Preselect(const std::string& names)
    {
        UIViewLock lock(window);
        list->DeselectAllWithoutHookCallback();
        std::string name;
        // The added space ends the last name: "a B" selects a at the first space and B at the
        // added one.
        for (char c : names + " ") {
            if (c == ' ') {
                if (!name.empty())
                    rows.at(name)->Select();
                name.clear();
            } else {
                name += c;
            }
        }
    }
    std::string Selected()
    {
        UIViewLock lock(window);
        std::string names;
        for (UIListItem* row : list->GetSelectedItems()) {
            if (row != nullptr)
                names += (names.empty() ? "" : " ") + std::string(row->Name());
        }
        return names;
    }
    std::string Log()
    {
        std::lock_guard<std::mutex> guard(sPressLogMutex);
        std::string text;
        for (const std::string& entry : sPressLog)
            text += (text.empty() ? "" : " ") + entry;
        return text;
    }
    // Counts since the window was made. Neither Build() nor Press() sets it back, so a test with
    // several presses sees their sum.
    int Drags()
    {
        std::lock_guard<std::mutex> guard(window->mutex);
        return window->drags;
    }

    // Members are destroyed in reverse order, so the font engine and the clock declared before the
    // holder outlive it.
    DefaultFontEngine engine;
    test_support::InputTestClock clock;
    DragRecordingWindow* window = nullptr;
    std::unique_ptr<test_support::TestWindowHolder> holder;
    UIList* list = nullptr; // owned by the root
    std::map<std::string, UIListItem*> rows;
};

// The selections before and after are written as Preselect() reads them and Selected() returns
// them, the log as Log() joins it. The press gets the fixture as an argument, so the lambdas in
// the table need no capture.
struct PressCase {
    const char* name;
    int listFlags;
    const char* before;
    std::function<void(ListRowPressTest&)> press;
    const char* after;
    const char* log;
};

TEST_F(ListRowPressTest, PressesSelectInvokeAndReportByButtonClicksAndKeys)
{
    using T = ListRowPressTest;
    const int single = UIList::kSingleSelection;
    // Hook code n goes with event 1 << (n - 1), as in "h6:0 e32:0"; expanding or collapsing all
    // children has event 64 and no hook call. The value is mostly the row's index. A shift-click
    // from a to B selects rows 1 to 4 but reports only the clicked row, 4.
    const std::vector<PressCase> cases = {
        {"Triangle toggles the row", 0, "", [](T& t) { t.Press(t.TriangleCentre("A"), kLeft); }, "",
         "h6:0 e32:0"},
        {"Control on the triangle expands or collapses all children", 0, "",
         [](T& t) { t.Press(t.TriangleCentre("A"), kLeft, kControl); }, "", "e64:0"},
        {"Triangle place of a row without children selects", 0, "",
         [](T& t) { t.Press(t.TriangleCentre("b"), kLeft); }, "b", "h2:3 e2:3"},
        {"Left click reports once, at the end", 0, "A", [](T& t) { t.Press("B", kLeft); }, "B",
         "h2:4 e2:4"},
        {"Control-click adds", 0, "A", [](T& t) { t.Press("B", kLeft, kControl); }, "A B",
         "h2:4 e2:4"},
        {"Control-click on a selected row deselects it", 0, "A B",
         [](T& t) { t.Press("B", kLeft, kControl); }, "A", "h3:4 e4:4"},
        {"Shift extends over visible rows", 0, "a", [](T& t) { t.Press("B", kLeft, kShift); },
         "a a1 b B", "h2:4 e2:4"},
        {"Shift in a single-selection list replaces", single, "a",
         [](T& t) { t.Press("B", kLeft, kShift); }, "B", "h2:4 e2:4"},
        {"Click on one of several without a drag reduces the selection", 0, "a B",
         [](T& t) { t.Press("B", kLeft); }, "B", "h3:1 e4:-1"},
        {"Option-click keeps the others", 0, "a B", [](T& t) { t.Press("B", kLeft, kOption); },
         "a B", "h5:4 e16:4"},
        {"Left double click invokes", 0, "", [](T& t) { t.Press("C", kLeft, 0, 2); }, "C",
         "h1:5 e1:5"},
        {"Right double click invokes", 0, "", [](T& t) { t.Press("C", kRight, 0, 2); }, "",
         "h1:5 e1:5"},
        {"Right double click counts as a right click", UIList::kRightDoubleClickIsClick, "",
         [](T& t) { t.Press("C", kRight, 0, 2); }, "", "h4:5 e8:5"},
        {"Right click reports without selecting", 0, "A", [](T& t) { t.Press("C", kRight); }, "A",
         "h4:5 e8:5"},
        {"Right click selects first when asked", UIList::kSelectOnOtherButton, "A",
         [](T& t) { t.Press("C", kRight); }, "C", "h4:5 e8:5"},
        {"Triple click does nothing", 0, "A", [](T& t) { t.Press("C", kRight, 0, 3); }, "A", ""},
    };
    for (const PressCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh list for each case, so a branch collapsed or a row selected by one case cannot
        // affect the next. It must come before Preselect(), which looks the rows up by name.
        Build(c.listFlags);
        Preselect(c.before);
        c.press(*this);
        EXPECT_EQ(Selected(), c.after);
        EXPECT_EQ(Log(), c.log);
    }
    // The count runs over the whole table, so this one check covers every case.
    EXPECT_EQ(Drags(), 0);
}

TEST_F(ListRowPressTest, HookThatRemovesTheRowEndsThePress)
{
    // The hook runs on the input thread without the view lock, as a press's do.
    sOtherButtonAction = [](UIList* l, int index) {
        UIViewLock lock(l->Window());
        l->RemoveItem(l->ItemAt(index), true);
    };
    Press("C", kRight);
    EXPECT_EQ(Log(), "h4:5"); // no event for a row that is gone
    UIViewLock lock(window);
    EXPECT_EQ(list->CountItems(), 5);
}

TEST_F(ListRowPressTest, DragKeepsMultipleSelectionAndCarriesThePressedRow)
{
    Build(UIList::kDraggableRows);
    Preselect("a B");
    const PPoint at = PointIn("B");
    Press(at, kLeft, 0, 1, true);
    EXPECT_EQ(Selected(), "a B");
    // Nothing was pending: the press reports nothing.
    EXPECT_EQ(Log(), "");
    // Must come before the guard below, because Drags() locks the same mutex.
    ASSERT_EQ(Drags(), 1);
    std::lock_guard<std::mutex> guard(window->mutex);
    const PMessage& m = window->dragged;
    EXPECT_EQ(m.what, 0x55496C69u); // 'UIli'
    EXPECT_EQ(m.CountNames("itemptr"), 1);
    EXPECT_EQ(m.FindPointer("itemptr"), rows["B"]);
    EXPECT_EQ(m.FindInt32("old_index"), 4);
    EXPECT_EQ(m.CountNames("under_parent"), 0);
    // The press at (150, 93) less the row's corner at (0, 88).
    EXPECT_EQ(window->grabOffset, PPoint(150, 5));

    // The row drawn on white, at the image's corner.
    ASSERT_NE(window->dragImage, nullptr);
    const PBufferWindow& image = *window->dragImage;
    EXPECT_EQ(image.BufferWidth(), 200);
    EXPECT_EQ(image.BufferHeight(), 20);
    EXPECT_EQ(image.GetPixel(5, 5), kRowPaint);
    EXPECT_EQ(image.GetPixel(19, 19), kRowPaint);
    // Column 19 is the last one the row paints and 20 the first it leaves alone, where only the
    // white ground shows.
    EXPECT_EQ(image.GetPixel(20, 5), test_support::BlendByHand(0, kWhite));
    EXPECT_EQ(image.GetPixel(199, 0), test_support::BlendByHand(0, kWhite));
}

TEST_F(ListRowPressTest, DragOfSelectedRowsOrWithParentFillsTheMessage)
{
    Build(UIList::kDraggableRows | UIList::kDragSelectedRows);
    Preselect("a b");
    // The control-press adds A to a and b before the drag starts, so three rows travel, in list
    // order.
    Press("A", kLeft, kControl, 1, true);
    {
        // The block frees the mutex before the next press, whose Drag() call needs it.
        std::lock_guard<std::mutex> guard(window->mutex);
        const PMessage& m = window->dragged;
        ASSERT_EQ(m.CountNames("itemptr"), 3);
        EXPECT_EQ(m.FindPointer("itemptr", 0), rows["A"]);
        EXPECT_EQ(m.FindPointer("itemptr", 1), rows["a"]);
        EXPECT_EQ(m.FindPointer("itemptr", 2), rows["b"]);
        EXPECT_EQ(m.FindInt32("old_index"), 0);
    }
    // The selection made by the press is reported after the drag.
    EXPECT_EQ(Log(), "h2:0 e2:0");

    Build(UIList::kDraggableRows);
    // With this mode the message also names the parent: a for a1, whose own index is 2.
    rows["a1"]->SetDragFlags(UIListItem::kDragModeWithParent);
    Press("a1", kLeft, 0, 1, true);
    std::lock_guard<std::mutex> guard(window->mutex);
    const PMessage& m = window->dragged;
    EXPECT_EQ(m.CountNames("itemptr"), 1);
    EXPECT_EQ(m.FindPointer("under_parent"), rows["a"]);
    EXPECT_EQ(m.FindInt32("old_index"), 2);
}

TEST_F(ListRowPressTest, RowsThatCannotBeDraggedOrVetoedDragsStartNone)
{
    Build(UIList::kDraggableRows);
    rows["C"]->SetDragFlags(UIListItem::kDragModeNone);
    Press("C", kLeft, 0, 1, true);
    EXPECT_EQ(Drags(), 0);
    EXPECT_EQ(Selected(), "C");
    // With no drag possible, the press and its moves end like a plain click, selection and report
    // included.
    EXPECT_EQ(Log(), "h2:5 e2:5");

    // A refused drag ends the press without its notification.
    int asked = 0;
    list->vetoingDragFunction = [&asked](UIList*, TList<UIListItem*>&, PMessage&, PBufferWindow&,
                                         PBufferWindow**, PBufferWindow**, bool*, PPoint*, PPoint) {
        asked++;
        return false;
    };
    Press("B", kLeft, 0, 1, true);
    // Asked once for the press, although two moves were scripted.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Drags(), 0);
    EXPECT_EQ(Selected(), "B");
    // The selection was made (and is pending), but never reported.
    EXPECT_EQ(Log(), "");
}

TEST_F(ListRowPressTest, DragFunctionSuppliesMessageAndImage)
{
    Build(UIList::kDraggableRows);
    std::vector<UIListItem*> handed;
    list->dragFunction = [&handed](UIList*, TList<UIListItem*>& dragged, PMessage& message,
                                   PBufferWindow& image, bool* release, PPoint* offset, PPoint) {
        for (UIListItem* row : dragged)
            handed.push_back(row);
        message.AddInt32("mine", 7);
        // ASSERT may be used here because the lambda returns nothing; a failure would leave the
        // lambda, not the test.
        ASSERT_EQ(image.SetTo(PRect(0, 0, 4, 4), 4), 0);
        p_bufferfill_rectangle(&image, PRect(0, 0, 4, 4), kDrawModeOpaque, 0xFF0000FF);
        *release = true;
        *offset = PPoint(1, 2);
    };
    Press("B", kLeft, 0, 1, true);
    EXPECT_EQ(handed, std::vector<UIListItem*>({rows["B"]}));
    std::lock_guard<std::mutex> guard(window->mutex);
    EXPECT_EQ(window->dragged.FindInt32("mine"), 7);
    // The message holds what the function put in; the usual row entry is not added to it.
    EXPECT_EQ(window->dragged.CountNames("itemptr"), 0);
    ASSERT_NE(window->dragImage, nullptr);
    EXPECT_EQ(window->dragImage->BufferWidth(), 4);
    EXPECT_EQ(window->dragImage->GetPixel(3, 3), 0xFF0000FFu);
    EXPECT_EQ(window->grabOffset, PPoint(1, 2));
}

// Records the wheel and trackpad events that reach the list.
class WheelList : public UIList
{
public:
    WheelList() : UIList(0) {}
    // Writes the call down instead of scrolling. Coordinates are cut to whole numbers, while the
    // deltas keep the six decimals of std::to_string, so the expected text is built with the same
    // function.
    void MouseWheel(PPoint point, float delta, int modifiers) override
    {
        heard += "wheel " + std::to_string(int(point.x)) + "," + std::to_string(int(point.y)) +
                 " " + std::to_string(delta) + " " + std::to_string(modifiers) + ";";
    }
    void Trackpad(PPoint point, float dx, float dy, int modifiers) override
    {
        heard += "pad " + std::to_string(int(point.x)) + "," + std::to_string(int(point.y)) + " " +
                 std::to_string(dx) + " " + std::to_string(dy) + " " + std::to_string(modifiers) +
                 ";";
    }
    std::string heard;
};

TEST(ListRowWheelTest, WheelAndTrackpadGoToTheList)
{
    DefaultFontEngine engine;
    WheelList list;
    UIListItem* row = list.AddItem(new PressRow("r"));
    // Called on the row itself; the point, delta and modifiers must reach the list unchanged.
    row->MouseWheel(PPoint(3, 4), 1.5f, 2);
    row->Trackpad(PPoint(5, 6), -1, 2, 1);
    EXPECT_EQ(list.heard, "wheel 3,4 " + std::to_string(1.5f) + " 2;pad 5,6 " +
                              std::to_string(-1.0f) + " " + std::to_string(2.0f) + " 1;");
    PressRow alone("alone");
    alone.MouseWheel(PPoint(0, 0), 1, 0); // no list: nothing to reach
}

} // namespace
