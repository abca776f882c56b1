/*
 * Exercises a capped list of recent texts that lives in a settings message and is reached through
 * handlers attached to a Context. The fixture owns the message, a root Context over it and a fake
 * menu presenter; tests add texts through handlers, then compare the stored fields or the entries
 * the presenter was given. Storage and Entries() run oldest first, while menus run newest first,
 * so expected lists differ in direction. The later tests need no fixture: one carries the list
 * through flattened bytes, the other feeds a three-way merge with literal lists.
 */
#include "ui/widgets/RecentItemsHandler.h"
#include "ui/widgets/RecentItemsMenu.h"

#include "framework/ApplicationKit/PMessage.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/widgets/UIMenuPresenter.h"
#include "ui/widgets/UIPopUp.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Answers a fixed pick (-1: dismissed) and notes what the menu showed.
class RecentsPresenter : public UIMenuPresenter
{
public:
    // The pick is a position in the whole menu, counting the disabled header and the separator, so
    // with entries present 0 is the header and 1 the newest text.
    std::vector<int> Present(UIWindowBase*, PPoint,
                             const std::vector<UIMenuEntry>& entries) override
    {
        shown.clear();
        // Each entry becomes one string that also carries its kind and enabled state, so a single
        // vector comparison checks order, separators and disabling together.
        for (const UIMenuEntry& entry : entries)
            shown.push_back(entry.separator ? std::string("---")
                                            : std::string(entry.title.String()) +
                                                  (entry.enabled ? "" : " (off)"));
        return pick < 0 ? std::vector<int>() : std::vector<int>{pick};
    }
    int pick = -1;
    // Holds only the latest menu, and keeps it after Go returns so that a test can compare it
    // then.
    std::vector<std::string> shown;
};

// The root Context works on the address of fSettings, so TearDown releases it while that member is
// still alive.
class RecentItemsHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fRoot = new Context(&fSettings, "root");
        fPresenter = std::make_shared<RecentsPresenter>();
        UISetMenuPresenter(fPresenter);
    }
    void TearDown() override
    {
        // The presenter is installed globally; taking it out here keeps a later test from reaching
        // this fixture's one.
        UISetMenuPresenter(nullptr);
        fRoot->Release();
    }

    // The stored "recent" fields, oldest first.
    std::vector<std::string> Stored()
    {
        // Reads the message directly instead of asking a handler, and only for the name "find". A
        // missing "find_shared" message gives an empty list, the same result as a message without
        // "recent" fields.
        std::vector<std::string> texts;
        PMessage shared;
        if (fSettings.FindMessage("find_shared", &shared) != 0)
            return texts;
        const char* text = nullptr;
        for (int n = 0; shared.FindString("recent", &text, n) == 0; n++)
            texts.emplace_back(text);
        return texts;
    }

    // Go off the main thread, as the input thread calls it.
    std::string GoPicking(RecentItemsHandler* handler, int pick)
    {
        fPresenter->pick = pick;
        test_support::TestWindow window(200, 100);
        UIElement element(PRect(0, 0, 10, 10), "e", 0, 0, 100, 0, 100, 0, 0);
        // A marker for a null answer, which keeps it distinct from an empty text.
        std::string answer = "(null)";
        std::thread input([&] {
            const char* text = handler->Go(PPoint(1, 1), &window, &element);
            if (text != nullptr)
                answer = text;
        });
        // The join must come before the return: the thread uses the local window and element and
        // writes answer by reference.
        input.join();
        return answer;
    }

    PMessage fSettings;
    Context* fRoot = nullptr;
    std::shared_ptr<RecentsPresenter> fPresenter;
};

using Texts = std::vector<std::string>;

TEST_F(RecentItemsHandlerTest, AddKeepsOrderIgnoresCaseTwinsAndDropsTheOldest)
{
    auto* handler = new RecentItemsHandler("find", fRoot);
    handler->AddItem("alpha");
    handler->AddItem("Beta");
    handler->AddItem("ALPHA"); // a twin: alpha keeps its place
    // Empty and null texts are accepted calls that add nothing.
    handler->AddItem("");
    handler->AddItem(nullptr);
    EXPECT_EQ(Stored(), (Texts{"alpha", "Beta"}));

    // Two stored texts plus fourteen new ones make sixteen against a maximum of fifteen, so only
    // alpha, the oldest, goes and Beta becomes the first.
    for (int i = 0; i < 14; i++)
        handler->AddItem(("t" + std::to_string(i)).c_str());
    Texts expected = {"Beta"};
    for (int i = 0; i < 14; i++)
        expected.push_back("t" + std::to_string(i));
    EXPECT_EQ(Stored(), expected); // the sixteenth pushed out the oldest
}

TEST_F(RecentItemsHandlerTest, MenusListTheNewestFirst)
{
    auto* handler = new RecentItemsHandler("find", fRoot);
    UIPopUp menu;
    // An item left from before shows that SetupMenu replaces the content: the count afterwards is
    // 1, the header alone, not 2.
    menu.AddItem(new UIMenuItem("stale", nullptr, 0, 4));
    handler->SetupMenu(&menu);
    ASSERT_EQ(menu.CountItems(), 1);
    EXPECT_STREQ(menu.ItemAt(0)->Label().String(), "Recent entries:");

    // Even with no entries, Go presents a menu with the header, one separator and the clear
    // command.
    EXPECT_EQ(GoPicking(handler, -1), "(null)");
    EXPECT_EQ(fPresenter->shown, (Texts{"Recent entries: (off)", "---", "Clear recent entries"}));

    handler->AddItem("old");
    handler->AddItem("mid");
    handler->AddItem("new");
    handler->SetupMenu(&menu);
    ASSERT_EQ(menu.CountItems(), 4);
    EXPECT_STREQ(menu.ItemAt(1)->Label().String(), "new");
    EXPECT_STREQ(menu.ItemAt(3)->Label().String(), "old");

    EXPECT_EQ(GoPicking(handler, 1), "new");
    EXPECT_EQ(fPresenter->shown,
              (Texts{"Recent entries: (off)", "new", "mid", "old", "---", "Clear recent entries"}));
    EXPECT_EQ(GoPicking(handler, 3), "old");
    EXPECT_EQ(GoPicking(handler, 0), "(null)"); // the disabled header
    // Three entries put the header at 0, the texts at 1 to 3, the separator at 4 and the clear
    // command at 5. Picking it empties the stored list and still answers null, so a caller sees no
    // text chosen.
    EXPECT_EQ(GoPicking(handler, 5), "(null)"); // clear
    EXPECT_TRUE(Stored().empty());
    EXPECT_EQ(GoPicking(handler, -1), "(null)");
    EXPECT_EQ(fPresenter->shown, (Texts{"Recent entries: (off)", "---", "Clear recent entries"}));
}

// Sharing goes by name under the same parent: the first handler's menu shows what the second
// added, without any call to refresh it, while a handler of another name stays empty.
TEST_F(RecentItemsHandlerTest, HandlersOfOneNameShareTheList)
{
    auto* first = new RecentItemsHandler("find", fRoot);
    auto* second = new RecentItemsHandler("find", fRoot);
    auto* other = new RecentItemsHandler("other", fRoot);
    first->AddItem("one");
    second->AddItem("two");
    EXPECT_EQ(GoPicking(first, 1), "two");
    EXPECT_EQ(fPresenter->shown,
              (Texts{"Recent entries: (off)", "two", "one", "---", "Clear recent entries"}));
    EXPECT_TRUE(other->Entries().empty());
}

} // namespace

namespace
{

TEST_F(RecentItemsHandlerTest, MenuFieldRefillsItsMenuFromTheHandlerOnOpening)
{
    RecentItemsMenu field("find", fRoot);
    ASSERT_NE(field.Handler(), nullptr);
    field.Handler()->AddItem("first");
    field.Handler()->AddItem("second");
    ASSERT_TRUE(field.fOpeningFunction);
    // Calling the function directly takes the place of a user opening the field; the count of 3 is
    // the header plus two texts.
    field.fOpeningFunction(field.Menu());
    ASSERT_EQ(field.Menu()->CountItems(), 3);
    EXPECT_STREQ(field.Menu()->ItemAt(1)->Label().String(), "second");
    EXPECT_STREQ(field.Menu()->ItemAt(2)->Label().String(), "first");
}

} // namespace

namespace
{

// The list outlives every handler: stored with the parent's settings and
// read back, as the next session's instance does, it shows in the same
// order in a new handler of that name.
TEST(RecentItemsHandlerStore, ListSurvivesTheSettingsRoundTrip)
{
    // Declared outside the block so that only these bytes pass from the first settings message to
    // the restored one.
    std::vector<char> flat;
    {
        PMessage settings;
        auto* root = new Context(&settings, "root");
        auto* handler = new RecentItemsHandler("find", root);
        handler->AddItem("old");
        handler->AddItem("new");
        // The root is released before flattening, so the bytes hold what the message contains
        // after its contexts are let go.
        root->Release();
        flat.resize(settings.FlattenedSize());
        ASSERT_EQ(settings.Flatten(flat.data(), std::uint32_t(flat.size())), 0);
    }
    PMessage restored;
    ASSERT_EQ(restored.Unflatten(flat.data(), flat.size()), 0);
    // The same context and handler names as before are used, since the list is looked up by them.
    auto* root = new Context(&restored, "root");
    auto* handler = new RecentItemsHandler("find", root);
    const std::vector<PString> entries = handler->Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_STREQ(entries[0].String(), "old");
    EXPECT_STREQ(entries[1].String(), "new");
    root->Release();
}

} // namespace

namespace
{

std::vector<PString> RecentTexts(std::initializer_list<const char*> texts)
{
    std::vector<PString> list;
    for (const char* text : texts)
        list.emplace_back(text);
    return list;
}

// Joins with commas so that a merge result can be compared with one literal; an empty list gives
// an empty string.
std::string Joined(const std::vector<PString>& list)
{
    std::string text;
    for (const PString& entry : list)
        text += std::string(text.empty() ? "" : ",") + entry.String();
    return text;
}

// What another process did to the file since both read it, against what
// this process did to its list.
TEST(RecentItemsHandlerMerge, KeepsEveryProcesssAdditionsAndRemovals)
{
    // base is the list both processes once read, onDisk what the file holds now and ours this
    // process's list; a text's presence in base tells a removal from an addition.
    struct Case {
        const char* what;
        std::vector<PString> base, onDisk, ours;
        int maximum;
        const char* expected;
    };
    // Results keep the file's order, then append our additions. In "cleared elsewhere", a and b
    // are in base but gone from disk, so they go although ours still has them, while y is new and
    // stays. Case twins collapse to the spelling on disk. In "over the maximum", a,x1,x2,y1,y2 is
    // five texts for a limit of 4, so a is dropped from the old end.
    const Case cases[] = {
        {"nobody changed it", RecentTexts({"a", "b"}), RecentTexts({"a", "b"}), RecentTexts({"a", "b"}), 15, "a,b"},
        {"both added", RecentTexts({"a"}), RecentTexts({"a", "x"}), RecentTexts({"a", "y"}), 15, "a,x,y"},
        {"no file when read", RecentTexts({}), RecentTexts({"x"}), RecentTexts({"y"}), 15, "x,y"},
        {"both added one text", RecentTexts({}), RecentTexts({"Pad"}), RecentTexts({"pad"}), 15, "Pad"},
        {"cleared elsewhere", RecentTexts({"a", "b"}), RecentTexts({}), RecentTexts({"a", "b", "y"}), 15, "y"},
        {"cleared here", RecentTexts({"a", "b"}), RecentTexts({"a", "b", "x"}), RecentTexts({}), 15, "x"},
        {"oldest dropped elsewhere", RecentTexts({"a", "b"}), RecentTexts({"b", "x"}), RecentTexts({"a", "b"}), 15,
         "b,x"},
        {"over the maximum", RecentTexts({"a"}), RecentTexts({"a", "x1", "x2"}), RecentTexts({"a", "y1", "y2"}), 4,
         "x1,x2,y1,y2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Joined(RecentItemsHandler::MergeRecentLists(c.base, c.onDisk, c.ours, c.maximum)), c.expected);
    }
}

} // namespace
