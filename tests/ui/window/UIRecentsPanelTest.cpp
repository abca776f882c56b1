// The recents panel: its entries newest first and at most max_count, its
// lines, the remove buttons, choosing an entry, and callbacks of an older
// panel after a newer one was built (run under ASan, a freed entry shows).

#include "ui/window/UIRecentsPanel.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/elements/UIElement.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{

using test_support::TestWindow;
using test_support::TestWindowHolder;

// One recent entry as a test writes it. Only the three trailing texts may be left out, and null
// stands for absent. The date is signed here, but the sort compares it as unsigned.
struct Item {
    const char* info;
    std::int64_t date;
    const char* path = nullptr;
    const char* info2 = nullptr;
    const char* info3 = nullptr;
};

// The message is a plain local in its callers and is gone when they return. Button presses come
// later, so the paths they report can't be read out of it at that point.
PMessage Describe(const std::vector<Item>& items)
{
    PMessage message(0);
    // Parallel arrays: an absent optional text still takes its index, as
    // an empty text.
    for (const Item& item : items) {
        message.AddString("info", item.info);
        message.AddInt64("date", item.date);
        message.AddString("path", item.path != nullptr ? item.path : "");
        message.AddString("info2", item.info2 != nullptr ? item.info2 : "");
        message.AddString("info3", item.info3 != nullptr ? item.info3 : "");
    }
    return message;
}

// Builds a shown window with a plain root, opens recents panels in it and records every path the
// two callbacks receive. The helpers find buttons by child position, so a change to the panel's
// structure must be followed in Labels, EntryButton and RemoveButton together.
class RecentsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new TestWindow(500, 400);
        holder = std::make_unique<TestWindowHolder>(window);
        auto* root = new UIElement(PRect(0, 0, 500, 400), "root", 0, 0, UIElement::kNoLimit, 0,
                                   UIElement::kNoLimit, 0, 0);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
    }

    // Opens a panel; answers its layer (the top one).
    layer_id Open(const std::vector<Item>& items, int maxCount, bool withRemove)
    {
        PMessage message = Describe(items);
        // Stays empty unless remove buttons are wanted. An empty function gives a panel without
        // them, as LinesOfAnEntry checks.
        std::function<void(const char*)> onRemove;
        if (withRemove)
            onRemove = [this](const char* path) { removed.emplace_back(path); };
        window->OpenRecentsPanel(
            nullptr, PRect(10, 100, 50, 130), &message, maxCount, "Recent",
            [this](const char* path) { opened.emplace_back(path); }, onRemove);
        return window->TopLayer();
    }
    // The panel group inside the layer's bubble.
    UIElement* Panel(layer_id id)
    {
        // The layer is looked up under the hierarchy lock, but the pointer is used after it is
        // released. It is good only while the layer stands, so a test must not keep it past a
        // press that closes the panel.
        UIElement* bubble = nullptr;
        if (window->LockViewHierarchy()) {
            bubble = window->LayerInfo(id, nullptr, nullptr, nullptr, nullptr);
            window->UnlockViewHierarchy();
        }
        return bubble != nullptr && bubble->CountChildren() > 0 ? bubble->ChildAt(0) : nullptr;
    }
    // The entry buttons' labels, top to bottom.
    std::vector<std::string> Labels(UIElement* panel)
    {
        std::vector<std::string> labels;
        // Children 0 and 1 are the title and the gap, so entries start at index 2. A child without
        // an entry button, such as the "None" line, is skipped. The panel must not be null.
        for (int i = 2; i < panel->CountChildren(); i++)
            if (UIButton* button = EntryButton(panel->ChildAt(i)))
                labels.emplace_back(button->Label().String());
        return labels;
    }
    // Handles both shapes of an entry. Without remove buttons the group's first child is the entry
    // button itself; with them it is a row that holds the entry button at 0 and the remove button
    // at 1.
    static UIButton* EntryButton(UIElement* group)
    {
        if (group == nullptr || group->CountChildren() == 0)
            return nullptr;
        UIElement* first = group->ChildAt(0);
        if (auto* button = dynamic_cast<UIButton*>(first))
            return button;
        return first->CountChildren() > 0 ? dynamic_cast<UIButton*>(first->ChildAt(0)) : nullptr;
    }
    // Answers null when the first child is not a row of two. Unlike EntryButton it does not check
    // the group, which must exist and have a child.
    static UIButton* RemoveButton(UIElement* group)
    {
        UIElement* first = group->ChildAt(0);
        return first->CountChildren() > 1 ? dynamic_cast<UIButton*>(first->ChildAt(1)) : nullptr;
    }
    bool Exists(layer_id id)
    {
        bool exists = false;
        if (window->LockViewHierarchy()) {
            exists = window->IsLayerValid(id);
            window->UnlockViewHierarchy();
        }
        return exists;
    }

    // Declared before the holder, so it is constructed before SetUp builds any widget and is
    // destroyed after the holder.
    test_support::DefaultFontEngine fonts;
    TestWindow* window = nullptr;
    std::unique_ptr<TestWindowHolder> holder;
    std::vector<std::string> opened;
    std::vector<std::string> removed;
};

TEST(RecentItemSort, NewestFirstAsUnsignedDates)
{
    struct Case {
        std::int64_t a, b;
        int expected;
    };
    // The result is that of a sort comparator: 1 puts a after b. With 100 and 300 the answer is 1,
    // so 300 comes first and the order is descending by date.
    const Case cases[] = {
        {100, 300, 1},
        {300, 100, -1},
        {200, 200, 0},
        // -1 is the largest unsigned date: newer than any other.
        {5, -1, 1},
        {-1, 5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
        recent_item a, b;
        a.date = c.a;
        b.date = c.b;
        const recent_item* pa = &a;
        const recent_item* pb = &b;
        // The comparator takes pointers to pointers, the form needed to sort an array of item
        // pointers rather than the items themselves.
        EXPECT_EQ(uiwindow_sort_recent_item(&pa, &pb), c.expected);
    }
}

TEST_F(RecentsTest, EntriesAppearNewestFirstUpToMaxCount)
{
    // Given out of order on purpose. With a maximum of 2 the first two as given would be "hundred"
    // and "three"; expecting "three" and "two" shows that the sort comes before the cut, so the
    // oldest entry is the one dropped.
    const std::vector<Item> items = {{"hundred", 100}, {"three", 300}, {"two", 200}};
    layer_id id = Open(items, 10, false);
    EXPECT_EQ(Labels(Panel(id)), (std::vector<std::string>{"three", "two", "hundred"}));
    window->RemoveAllLayers();
    id = Open(items, 2, false);
    EXPECT_EQ(Labels(Panel(id)), (std::vector<std::string>{"three", "two"}));
    window->RemoveAllLayers();
    // A maximum of 0 is a real limit that yields no entries, not a sign for "unlimited".
    id = Open(items, 0, false);
    EXPECT_TRUE(Labels(Panel(id)).empty());
}

TEST_F(RecentsTest, EmptyDescriptionShowsTitleGapAndNone)
{
    const layer_id id = Open({}, 5, true);
    UIElement* panel = Panel(id);
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->CountChildren(), 3);
    auto* title = dynamic_cast<UIString*>(panel->ChildAt(0));
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title->Text(), "Recent");
    // The middle child is the gap, which a failed cast to UIString tells apart from a line of
    // text.
    EXPECT_EQ(dynamic_cast<UIString*>(panel->ChildAt(1)), nullptr);
    auto* none = dynamic_cast<UIString*>(panel->ChildAt(2));
    ASSERT_NE(none, nullptr);
    EXPECT_STREQ(none->Text(), "None");
}

TEST_F(RecentsTest, LinesOfAnEntry)
{
    // The first item has every text and the second lacks info2 and info3. The dates 100 and 50
    // keep them in this order, so children 2 and 3 of the panel match the items as written.
    const layer_id id = Open({{"name", 100, "/p", "x", "more"}, {"plain", 50, "/q"}}, 5, false);
    UIElement* panel = Panel(id);
    EXPECT_EQ(Labels(panel), (std::vector<std::string>{"name  (x)", "plain"}));
    // Button, the info3 line, the date line and a gap; without info3 one
    // line fewer.
    UIElement* first = panel->ChildAt(2);
    ASSERT_EQ(first->CountChildren(), 4);
    // Each text line is a group of its own with the string at index 1, hence the two ChildAt
    // steps.
    auto* info3 = dynamic_cast<UIString*>(first->ChildAt(1)->ChildAt(1));
    ASSERT_NE(info3, nullptr);
    EXPECT_STREQ(info3->Text(), "more");
    auto* date = dynamic_cast<UIString*>(first->ChildAt(2)->ChildAt(1));
    ASSERT_NE(date, nullptr);
    // "Last opened YYYY-MM-DD hh:mm:ss"
    EXPECT_EQ(std::string(date->Text()).rfind("Last opened ", 0), 0u);
    // 12 characters of "Last opened " and 19 of date and time. Only the length is checked, not the
    // digits.
    EXPECT_EQ(std::string(date->Text()).size(), 12u + 19u);
    EXPECT_EQ(panel->ChildAt(3)->CountChildren(), 3);
    EXPECT_EQ(RemoveButton(first), nullptr);
}

TEST_F(RecentsTest, RemovingAnEntryCallsOnRemoveOnceAndShrinksThePanel)
{
    const layer_id id = Open({{"a", 100, "/a"}, {"b", 200, "/b"}}, 5, true);
    // Run before the frame is read, so that the height taken as "before" and the one read after
    // the removal both follow a main thread pass.
    window->RunMainThreadPass();
    UIElement* panel = Panel(id);
    ASSERT_EQ(panel->CountChildren(), 4);
    PRect before;
    ASSERT_TRUE(window->LockViewHierarchy());
    before = window->LayerInfo(id, nullptr, nullptr, nullptr, nullptr)->Frame();
    window->UnlockViewHierarchy();

    // Child 2 is the newest entry, "b" with date 200, although it was added second.
    UIButton* remove = RemoveButton(panel->ChildAt(2));
    ASSERT_NE(remove, nullptr);
    EXPECT_STREQ(remove->HelpText(), "Remove entry");
    remove->DoPress(1);
    // Comparing the whole list also catches a second call. The entry button shares the row with
    // the remove button, so the next check makes sure that the press did not open the path as
    // well.
    EXPECT_EQ(removed, std::vector<std::string>{"/b"});
    EXPECT_TRUE(opened.empty());
    // The entry is gone from the panel right after the press, before any main thread pass; the
    // smaller frame is checked only after one.
    EXPECT_EQ(Labels(panel), std::vector<std::string>{"a"});
    window->RunMainThreadPass();
    ASSERT_TRUE(window->LockViewHierarchy());
    const PRect after = window->LayerInfo(id, nullptr, nullptr, nullptr, nullptr)->Frame();
    window->UnlockViewHierarchy();
    EXPECT_LT(after.Height(), before.Height());
    EXPECT_TRUE(Exists(id));
}

TEST_F(RecentsTest, ChoosingAnEntryOpensItsPathAndClosesThePanel)
{
    for (bool withPath : {true, false}) {
        SCOPED_TRACE(withPath ? "with a path" : "without a path");
        opened.clear();
        PMessage message(0);
        message.AddString("info", "entry");
        message.AddInt64("date", 10);
        // Here the "path" field is left out altogether, whereas Describe would add an empty text.
        // The callback must still get "" and not null, because it builds a std::string from the
        // pointer.
        if (withPath)
            message.AddString("path", "/songs/entry.vxo");
        window->OpenRecentsPanel(
            nullptr, PRect(10, 100, 50, 130), &message, 5, "Recent",
            [this](const char* path) { opened.emplace_back(path); }, nullptr);
        const layer_id id = window->TopLayer();
        UIButton* button = EntryButton(Panel(id)->ChildAt(2));
        ASSERT_NE(button, nullptr);
        button->DoPress(1);
        EXPECT_EQ(opened, std::vector<std::string>{withPath ? "/songs/entry.vxo" : ""});
        EXPECT_FALSE(Exists(id));
        EXPECT_EQ(window->CountLayers(), 0);
    }
}

TEST_F(RecentsTest, OlderPanelStillServesItsOwnEntriesAfterANewerOpening)
{
    // All button pointers are taken while this is the only panel. The dates keep the given order,
    // so child 2 is "/old/1" and child 3 is "/old/2".
    const layer_id older = Open({{"old one", 100, "/old/1"}, {"old two", 90, "/old/2"}}, 5, true);
    UIElement* olderPanel = Panel(older);
    UIButton* olderRemove = RemoveButton(olderPanel->ChildAt(3));
    UIButton* olderChoose = EntryButton(olderPanel->ChildAt(2));
    // The newer opening replaced every entry in the old design.
    Open({{"new", 500, "/new"}}, 5, true);
    Open({}, 5, true);
    // Remove comes before choose, since choosing closes the older panel and its buttons go with
    // it.
    olderRemove->DoPress(1);
    EXPECT_EQ(removed, std::vector<std::string>{"/old/2"});
    olderChoose->DoPress(1);
    EXPECT_EQ(opened, std::vector<std::string>{"/old/1"});
    EXPECT_FALSE(Exists(older));
    // Three panels were open and only the one whose entry was chosen closes; the two newer ones
    // stay.
    EXPECT_EQ(window->CountLayers(), 2);
}

} // namespace
