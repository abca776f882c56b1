#include "ui/widgets/UIButtonList2.h"

#include "framework/ApplicationKit/PMessage.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/MenuPresenterScope.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIMenuPresenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{

using test_support::PlainElement;
using test_support::PresenterScope;
using test_support::TestWindow;
using test_support::TestWindowHolder;
using test_support::WaitForInputIdle;

constexpr std::uint32_t kChordPicked = 0x43687264u;   // 'Chrd'
constexpr std::uint32_t kChordReleased = 0x43726C73u; // 'Crls'
// Items 60 x 20 with 4 pixels between buttons and rows: an item and its
// "+" take 84 pixels of a row, an item alone 64; a row is 24 high.
constexpr int kChordWidth = 60;
constexpr int kChordHeight = 20;
constexpr int kChordSpacing = 4;

// The row of each item's button and then of the trailing "+" ("+r"), in
// rows of 24 pixels from the list's top; and each item button's column.
std::string ChordRows(UIButtonList2* list)
{
    const float top = list->Frame().top;
    std::string rows;
    for (int i = 0; i < list->CountItems(); i++) {
        rows += (rows.empty() ? "" : " ") +
                std::to_string(int(list->ItemButtonAt(i)->Frame().top - top) / 24);
    }
    if (UIButton* trailing = list->InsertButtonAt(list->CountItems()))
        rows += " +" + std::to_string(int(trailing->Frame().top - top) / 24);
    return rows;
}

// The labels the item buttons show, in list order, with '*' after a lit one.
std::string ChordButtons(UIButtonList2* list)
{
    std::string text;
    for (int i = 0; i < list->CountItems(); i++) {
        UIButton* button = list->ItemButtonAt(i);
        text += (text.empty() ? "" : " ") + std::string(button->Label().String());
        if (button->State() != 0)
            text += '*';
    }
    return text;
}

// The positions whose "+" is lit.
std::string LitInserts(UIButtonList2* list)
{
    std::string text;
    for (int i = 0; i <= list->CountItems(); i++) {
        UIButton* insert = list->InsertButtonAt(i);
        if (insert != nullptr && insert->State() != 0)
            text += (text.empty() ? "" : " ") + std::to_string(i);
    }
    return text;
}

UIButtonList2* NewChordList(bool editable, PMessage* selection = nullptr,
                            PMessage* release = nullptr)
{
    return new UIButtonList2(editable, false, false, false, kChordWidth, kChordHeight, selection,
                             release, kChordSpacing);
}

// The widths at which the n-th item first fits in a row: an item ending at
// x may be followed on its row while x <= right - 16 - spacing - width.
TEST(UIButtonList2Flow, WrapsAtEveryRowBreak)
{
    struct Case {
        bool editable;
        float width;
        const char* rows;
        float neededHeight;
    };
    const Case cases[] = {
        // Editable: k items fill a row while 84 k <= width - 80.
        {true, 163, "0 1 2 3 4 +5", 144},
        {true, 164, "0 0 1 1 2 +2", 72},
        {true, 247, "0 0 1 1 2 +2", 72},
        {true, 248, "0 0 0 1 1 +1", 48},
        // Not editable: 64 k <= width - 80, and no trailing "+".
        {false, 143, "0 1 2 3 4", 120},
        {false, 144, "0 0 1 1 2", 72},
        {false, 207, "0 0 1 1 2", 72},
        {false, 208, "0 0 0 1 1", 48},
    };
    test_support::DefaultFontEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + (c.editable ? " editable" : ""));
        std::unique_ptr<UIButtonList2> list(NewChordList(c.editable));
        list->SetFrame(PRect(10, 5, 10 + c.width, 300));
        for (const char* name : {"C", "Dm", "Em", "F", "G"})
            list->AddItem(name, nullptr, 0, false);
        EXPECT_EQ(ChordRows(list.get()), c.rows);
        EXPECT_FLOAT_EQ(list->NeededHeight(), c.neededHeight);
        // Buttons made anew take the same places.
        list->GenerateChildButtons();
        EXPECT_EQ(ChordRows(list.get()), c.rows);
        // Each row starts at the left edge; a "+" sits centred on its item.
        const float first = c.editable ? 10 + 16 + kChordSpacing : 10;
        EXPECT_EQ(list->ItemButtonAt(0)->Frame(), PRect(first, 5, first + 60, 25));
        if (c.editable) {
            EXPECT_EQ(list->InsertButtonAt(0)->Frame(), PRect(10, 7, 26, 23));
        }
        // The second item, on the first row or at the start of the next.
        const bool sameRow = std::string(c.rows).rfind("0 0", 0) == 0;
        const float second = sameRow ? first + 60 + kChordSpacing : 10;
        const float secondTop = sameRow ? 5 : 5 + 24;
        UIElement* next = c.editable ? static_cast<UIElement*>(list->InsertButtonAt(1))
                                     : list->ItemButtonAt(1);
        EXPECT_FLOAT_EQ(next->Frame().left, second);
        EXPECT_FLOAT_EQ(next->Frame().top, secondTop + (c.editable ? 2 : 0));
    }
}

// The size pass asks for exactly the rows' height, at the width the list
// gets: a column that narrows it lays it out again at the new width.
TEST(UIButtonList2Flow, SizePassAsksForTheRowsAtTheGivenWidth)
{
    test_support::DefaultFontEngine engine;
    auto* list = NewChordList(true);
    for (const char* name : {"C", "Dm", "Em", "F", "G"})
        list->AddItem(name, nullptr, 0, false);

    list->CalculateLayoutBottomToTop();
    float prefWidth = 0, prefHeight = 0, minHeight = 0, maxHeight = 0;
    list->GetPreferredSize(&prefWidth, nullptr);
    EXPECT_FLOAT_EQ(prefWidth, 600);

    std::unique_ptr<UIElement> column(new UIElement(UI_GROUP_VERTICAL, "column", 0, 0));
    column->SetInsideMargins(0, 0, 0, 0);
    column->AddElement(list);
    for (float width : {164.0f, 248.0f, 163.0f}) {
        SCOPED_TRACE(width);
        column->SetFrame(PRect(0, 0, width, 400));
        column->InvalidateLayout();
        column->CalculateLayout(width, 400);
        EXPECT_FLOAT_EQ(list->Frame().Width(), width);
        const float needed = list->NeededHeight();
        list->GetSizeLimits(nullptr, nullptr, &minHeight, &maxHeight, nullptr, nullptr);
        list->GetPreferredSize(&prefWidth, &prefHeight);
        EXPECT_FLOAT_EQ(minHeight, needed);
        EXPECT_FLOAT_EQ(maxHeight, needed);
        EXPECT_FLOAT_EQ(prefHeight, needed);
        EXPECT_FLOAT_EQ(list->Frame().Height(), needed);
        // The last row holds the trailing "+" inside the frame.
        EXPECT_LE(list->InsertButtonAt(5)->Frame().bottom, list->Frame().bottom);
    }
}

// A new button size holds through later layouts; the "+" buttons stay
// centred on the taller rows.
TEST(UIButtonList2Flow, ButtonSizeLastsThroughLaterLayouts)
{
    test_support::DefaultFontEngine engine;
    std::unique_ptr<UIButtonList2> list(NewChordList(true));
    list->SetFrame(PRect(0, 0, 400, 300));
    list->AddItem("C", nullptr, 0, false);
    list->AddItem("G", nullptr, 0, false);
    list->SetButtonSize(40, 30);
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(list->CountChildren(), 5);
        EXPECT_EQ(list->ItemButtonAt(0)->Frame(), PRect(20, 0, 60, 30));
        EXPECT_EQ(list->InsertButtonAt(1)->Frame(), PRect(64, 7, 80, 23));
        EXPECT_EQ(list->ItemButtonAt(1)->Frame(), PRect(84, 0, 124, 30));
        EXPECT_FLOAT_EQ(list->NeededHeight(), 34);
        list->LayoutChildButtons();
    }
}

// Items are copied: a label from a temporary string stays readable.
TEST(UIButtonList2Items, LabelsAreCopiedAndOutOfRangeGivesNull)
{
    test_support::DefaultFontEngine engine;
    std::unique_ptr<UIButtonList2> list(NewChordList(false));
    int data[2] = {};
    list->AddItem(std::string("Am7").c_str(), &data[0], 7, true);
    {
        std::string temporary = "Cmaj9";
        list->AddItem(temporary.c_str(), &data[1], 9, false);
        temporary.assign(temporary.size(), 'x');
    }
    EXPECT_STREQ(list->StringItemAt(0), "Am7");
    EXPECT_STREQ(list->StringItemAt(1), "Cmaj9");
    EXPECT_EQ(list->ItemAt(1), &data[1]);
    EXPECT_EQ(ChordButtons(list.get()), "Am7 Cmaj9");
    for (int index : {-1, 2, 1000, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(list->ItemAt(index), nullptr);
        EXPECT_EQ(list->StringItemAt(index), nullptr);
        EXPECT_EQ(list->ItemButtonAt(index), nullptr);
        list->SetItem(index, "X", nullptr, 0, false);
    }
    EXPECT_EQ(list->CountItems(), 2);
    // SetItem shows the new label on the item's button.
    list->SetItem(0, "G7", &data[1], 1, false);
    EXPECT_STREQ(list->StringItemAt(0), "G7");
    EXPECT_EQ(list->ItemAt(0), &data[1]);
    EXPECT_EQ(ChordButtons(list.get()), "G7 Cmaj9");
}

// Answers a fixed path of titles and records the titles it was shown.
class ChordMenuPresenter : public UIMenuPresenter
{
public:
    std::vector<int> Present(UIWindowBase*, PPoint, const std::vector<UIMenuEntry>& entries) override
    {
        std::function<void()> whileShown;
        {
            std::lock_guard<std::mutex> guard(fMutex);
            whileShown.swap(fWhileShown);
        }
        if (whileShown)
            whileShown();
        std::lock_guard<std::mutex> guard(fMutex);
        fShown.clear();
        std::vector<int> path;
        for (std::size_t i = 0; i < entries.size(); i++) {
            fShown.push_back(entries[i].title.String());
            if (fAnswer == fShown.back())
                path.push_back(int(i));
        }
        return path;
    }
    void Answer(std::string title)
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fAnswer = std::move(title);
    }
    // Runs once, while the next menu is up.
    void WhileShown(std::function<void()> change)
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fWhileShown = std::move(change);
    }
    std::vector<std::string> Shown()
    {
        std::lock_guard<std::mutex> guard(fMutex);
        return fShown;
    }

private:
    std::mutex fMutex;
    std::string fAnswer;
    std::function<void()> fWhileShown;
    std::vector<std::string> fShown;
};

// A shown window holding an editable list of chords A, B, C (data pointers
// into `chords`) that logs its selection messages ("label@index of the data
// pointer") and release messages ("release").
class UIButtonList2Input : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new TestWindow(400, 200);
        holder = std::make_unique<TestWindowHolder>(window);
        ASSERT_NE(window->Run(), 0);
        UIElement* root = PlainElement(PRect(0, 0, 400, 200), "root");
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();

        PMessage selection(kChordPicked);
        selection.SetHandlerFunction([this](PMessage* message, void*) {
            const char* label = message->FindString("label");
            const auto* data = static_cast<const int*>(message->FindPointer("dataptr"));
            Log(std::string(label != nullptr ? label : "null") + "@" +
                (data != nullptr ? std::to_string(data - chords) : "null"));
            return true;
        });
        PMessage release(kChordReleased);
        release.SetHandlerFunction([this](PMessage*, void*) {
            Log("release");
            return true;
        });
        list = NewChordList(true, &selection, &release);
        ASSERT_TRUE(window->LockViewHierarchy());
        root->AddElement(list);
        list->SetFrame(PRect(10, 10, 390, 190));
        for (int i = 0; i < 3; i++)
            list->AddItem(kNames[i], &chords[i], 0, false);
        window->UnlockViewHierarchy();
    }

    void Log(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(logMutex);
        log.push_back(line);
    }
    std::vector<std::string> TakeLog()
    {
        std::lock_guard<std::mutex> guard(logMutex);
        std::vector<std::string> taken;
        taken.swap(log);
        return taken;
    }

    // Lets the looper handle what the press posted and what that posted.
    void Settle()
    {
        WaitForInputIdle(window);
        for (int round = 0; round < 3; round++) {
            std::promise<void> done;
            window->PostLambda([&done] { done.set_value(); });
            ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)),
                      std::future_status::ready);
        }
    }
    void Click(UIButton* button, unsigned int buttons = 1)
    {
        ASSERT_NE(button, nullptr);
        const PRect frame = button->Frame();
        const PPoint point((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
        window->Press(point, buttons).ReleaseButtons(point);
        window->ReplayScript();
        Settle();
    }
    // The list's own calls, as its owner makes them: under the view lock.
    template <typename F> void Locked(F call)
    {
        ASSERT_TRUE(window->LockViewHierarchy());
        call();
        window->UnlockViewHierarchy();
    }

    static constexpr const char* kNames[3] = {"A", "B", "C"};
    test_support::DefaultFontEngine engine;
    TestWindow* window = nullptr;
    std::unique_ptr<TestWindowHolder> holder;
    UIButtonList2* list = nullptr;
    int chords[8] = {};
    std::mutex logMutex;
    std::vector<std::string> log;
};

// The first click selects and reports the item; the second deselects it
// and reports nothing. Both releases are reported.
TEST_F(UIButtonList2Input, ClickingAnItemTwiceSelectsThenDeselects)
{
    Click(list->ItemButtonAt(1));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"B@1", "release"}));
    EXPECT_EQ(list->SelectedIndex(), 1);
    EXPECT_TRUE(list->IsItemSelected(1));
    EXPECT_EQ(ChordButtons(list), "A B* C");

    Click(list->ItemButtonAt(1));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"release"}));
    EXPECT_EQ(list->SelectedIndex(), -1);
    EXPECT_FALSE(list->IsItemSelected(1));
    EXPECT_EQ(ChordButtons(list), "A B C");

    // Another item after a first one moves the selection.
    Click(list->ItemButtonAt(0));
    Click(list->ItemButtonAt(2));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"A@0", "release", "C@2", "release"}));
    EXPECT_EQ(ChordButtons(list), "A B C*");
    EXPECT_FALSE(list->IsItemSelected(0));
}

// With the "+" before B chosen, two insertions land before B in order; the
// buttons after them answer for their new places.
TEST_F(UIButtonList2Input, InsertPositionTakesItemsInOrder)
{
    Click(list->InsertButtonAt(1));
    EXPECT_TRUE(list->IsInsertMode());
    EXPECT_EQ(list->SelectedIndex(), 1);
    EXPECT_EQ(LitInserts(list), "1");
    Locked([&] {
        list->InsertItem("X", &chords[5], 0, false);
        list->InsertItem("Y", &chords[6], 0, false);
    });
    EXPECT_EQ(ChordButtons(list), "A X Y B C");
    EXPECT_EQ(list->SelectedIndex(), 3);
    EXPECT_EQ(LitInserts(list), "3");
    EXPECT_EQ(ChordRows(list), "0 0 0 0 1 +1");
    EXPECT_EQ(list->ItemAt(1), &chords[5]);
    EXPECT_EQ(list->ItemAt(2), &chords[6]);
    EXPECT_TRUE(TakeLog().empty());

    Click(list->ItemButtonAt(3));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"B@1", "release"}));
    EXPECT_FALSE(list->IsInsertMode());
    EXPECT_EQ(LitInserts(list), "");
    // A second click on a chosen "+" leaves insert mode.
    Click(list->InsertButtonAt(0));
    Click(list->InsertButtonAt(0));
    EXPECT_FALSE(list->IsInsertMode());
    EXPECT_EQ(list->SelectedIndex(), -1);
    EXPECT_EQ(LitInserts(list), "");
    EXPECT_EQ(ChordButtons(list), "A X Y B C");
}

// What InsertItem and DeleteItem do depends on what is chosen.
TEST_F(UIButtonList2Input, InsertAndDeleteFollowTheChoice)
{
    struct Case {
        const char* name;
        const char* choose; // "item N", "plus N" or "" for nothing
        const char* afterInsert;
        const char* afterDelete; // DeleteItem on a fresh list with the same choice
    };
    const Case cases[] = {
        {"nothing chosen", "", "A B C", "A B C"},
        {"item selected", "item 1", "A X C", "A C"},
        {"insert position", "plus 1", "A X B C", "A B C"},
        {"trailing insert position", "plus 3", "A B C X", "A B C"},
    };
    auto choose = [&](const std::string& what) {
        if (what.rfind("item ", 0) == 0)
            Click(list->ItemButtonAt(what[5] - '0'));
        else if (what.rfind("plus ", 0) == 0)
            Click(list->InsertButtonAt(what[5] - '0'));
    };
    auto reset = [&] {
        Locked([&] {
            list->Reset();
            for (int i = 0; i < 3; i++)
                list->AddItem(kNames[i], &chords[i], 0, false);
        });
        TakeLog();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        choose(c.choose);
        Locked([&] { list->InsertItem("X", &chords[7], 0, false); });
        std::string shown = ChordButtons(list);
        shown.erase(std::remove(shown.begin(), shown.end(), '*'), shown.end());
        EXPECT_EQ(shown, c.afterInsert);

        reset();
        choose(c.choose);
        Locked([&] { list->DeleteItem(); });
        shown = ChordButtons(list);
        shown.erase(std::remove(shown.begin(), shown.end(), '*'), shown.end());
        EXPECT_EQ(shown, c.afterDelete);
        // Two buttons an item, and the trailing "+".
        EXPECT_EQ(list->CountChildren(), 2 * list->CountItems() + 1);
    }
}

// A right click offers "Remove Chord"; picking it removes the clicked item
// even while another is selected, and leaves nothing selected. Dismissing
// the menu removes nothing and selects the clicked item.
TEST_F(UIButtonList2Input, RightClickRemovesTheClickedItem)
{
    auto presenter = std::make_shared<ChordMenuPresenter>();
    PresenterScope scope(presenter);
    Click(list->ItemButtonAt(0));
    ASSERT_EQ(TakeLog(), (std::vector<std::string>{"A@0", "release"}));

    presenter->Answer("Remove Chord");
    Click(list->ItemButtonAt(2), 2);
    EXPECT_EQ(presenter->Shown(), (std::vector<std::string>{"Remove Chord"}));
    EXPECT_EQ(ChordButtons(list), "A B");
    EXPECT_EQ(list->SelectedIndex(), -1);
    EXPECT_FALSE(list->IsItemSelected(0));
    EXPECT_EQ(list->CountChildren(), 2 * 2 + 1);
    EXPECT_TRUE(TakeLog().empty());
    // The first item's next click selects it again.
    Click(list->ItemButtonAt(0));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"A@0", "release"}));

    presenter->Answer("");
    Click(list->ItemButtonAt(1), 2);
    EXPECT_EQ(ChordButtons(list), "A B*");
    EXPECT_EQ(list->SelectedIndex(), 1);
    EXPECT_TRUE(TakeLog().empty());
}

// The list may change while the menu is up: what the menu answers goes to
// the item that was clicked, wherever it is now, or to none when it is gone.
TEST_F(UIButtonList2Input, RightClickFindsItsItemAfterTheMenu)
{
    auto presenter = std::make_shared<ChordMenuPresenter>();
    PresenterScope scope(presenter);
    struct Case {
        const char* name;
        const char* answer;
        int select;     // clicked first (-1: none), so that DeleteItem takes it
        int rightClick; // the item the menu is for
        bool insertFirst;
        const char* buttons;
        int selected;
    };
    const Case cases[] = {
        {"an item before it removed", "Remove Chord", 0, 1, false, "C", -1},
        {"an item put before it", "Remove Chord", -1, 1, true, "D A C", -1},
        {"it removed itself", "Remove Chord", 1, 1, false, "A C", -1},
        {"dismissed after an item before it went", "", 0, 2, false, "B C*", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Locked([&] {
            list->Reset();
            for (int i = 0; i < 3; i++)
                list->AddItem(kNames[i], &chords[i], 0, false);
        });
        if (c.select >= 0)
            Click(list->ItemButtonAt(c.select));
        if (c.insertFirst)
            Click(list->InsertButtonAt(0));
        presenter->Answer(c.answer);
        presenter->WhileShown([&] {
            Locked([&] {
                if (c.insertFirst)
                    list->InsertItem("D", &chords[3], 0, false);
                else
                    list->DeleteItem();
            });
        });
        Click(list->ItemButtonAt(c.rightClick), 2);
        EXPECT_EQ(ChordButtons(list), c.buttons);
        EXPECT_EQ(list->SelectedIndex(), c.selected);
        TakeLog();
    }
}

// DeselectAll leaves no item lit, and the item's next click selects it.
TEST_F(UIButtonList2Input, DeselectAllClearsTheSelection)
{
    Click(list->ItemButtonAt(1));
    TakeLog();
    Locked([&] { list->DeselectAll(); });
    EXPECT_EQ(ChordButtons(list), "A B C");
    EXPECT_EQ(list->SelectedIndex(), -1);
    Click(list->ItemButtonAt(1));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"B@1", "release"}));
}

} // namespace
