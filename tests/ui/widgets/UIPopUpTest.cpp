/*
 * Tests the pop-up menu in three stages: the item list by itself, Go2 with a scripted answer in
 * place of a user, and the drawn menu worked by keys and mouse. Go2 waits for its presenter, so
 * the later stages run it on a second thread while the test thread acts as the window's main
 * thread. With the drawn menu, a test opens it and waits for its input grab, sends events, then
 * joins the thread and compares the item Go2 answered. Both later stages share one menu of Copy,
 * Paste, More and Disabled, so rows 0 to 3 mean the same items throughout.
 */
#include "ui/widgets/UIPopUp.h"

#include "framework/ApplicationKit/PMessage.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ui/MenuPresenterScope.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/sdl/UIKeyCodes.h"
#include "ui/widgets/UIMenuLayer.h"
#include "ui/widgets/UIMenuPresenter.h"
#include "ui/window/UIWindowInspection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using test_support::TestWindow;

namespace
{

constexpr unsigned kOpen = 0x4F50454Eu;      // 'OPEN'
constexpr unsigned kZero = 0x5A45524Fu;      // 'ZERO'
// No item is built with this code, so looking it up has to answer null.
constexpr unsigned kPopUpNone = 0x4E4F4E45u; // 'NONE'
constexpr unsigned kPast = 0x50415354u;      // 'PAST'

struct Kind {
    const char* label;
    bool separator;
    bool enabled;
};

void ExpectItems(UIPopUp& menu, const std::vector<Kind>& expected)
{
    // Asserted before the loop so that the indices fit both lists. A failed ASSERT returns from
    // this helper only; the calling test carries on.
    ASSERT_EQ(menu.CountItems(), int(expected.size()));
    for (size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE(i);
        UIMenuItem* item = menu.ItemAt(int(i));
        ASSERT_NE(item, nullptr);
        EXPECT_STREQ(item->Label().String(), expected[i].label);
        EXPECT_EQ(item->IsSeparator(), expected[i].separator);
        EXPECT_EQ(item->IsEnabled(), expected[i].enabled);
        // Each item points back to the menu that lists it, also after removals and rebuilds.
        EXPECT_EQ(item->Owner(), &menu);
    }
}

TEST(PopUpModel, ItemListSyntaxGivesItemsSeparatorsAndDisabledItems)
{
    UIPopUp menu;
    // Split at the bars this gives "a", "-", "-b" and an empty last entry. A lone dash is a
    // separator, which reads as disabled; a dash in front of text disables the item and is dropped
    // from its label; the closing bar still adds an item.
    menu.AddItems("a|-|-b|");
    ExpectItems(menu,
                {{"a", false, true}, {"-", true, false}, {"b", false, false}, {"", false, true}});

    UIPopUp fromArray;
    TArray<const char*> entries;
    for (const char* entry : {"Copy", "-", "-Paste", "Clear"})
        entries.AddItem(entry);
    // Array entries follow the same dash rules, one entry to an item.
    fromArray.AddItems(entries);
    ExpectItems(fromArray, {{"Copy", false, true},
                            {"-", true, false},
                            {"Paste", false, false},
                            {"Clear", false, true}});

    TArray<PString> strings;
    for (const char* entry : {"-Off", "On"})
        strings.AddItem(PString(entry));
    UIPopUp fromStrings(strings);
    ExpectItems(fromStrings, {{"Off", false, false}, {"On", false, true}});

    UIPopUp none;
    // The cast selects the overload that takes a string; a null list adds nothing.
    none.AddItems(static_cast<const char*>(nullptr));
    EXPECT_EQ(none.CountItems(), 0);
}

TEST(PopUpModel, TitlesOfNullInvalidAndSeparatorLabels)
{
    struct Case {
        const char* name;
        std::unique_ptr<UIMenuItem> item;
        const char* label;
        bool separator;
    };
    // Filled by push_back because an initializer list copies its elements, and a Case holding a
    // unique_ptr cannot be copied.
    std::vector<Case> cases;
    cases.push_back({"null", std::make_unique<UIMenuItem>(nullptr, 0u), "<NULL>", false});
    // These two bytes spell a character that fits in one, which UTF-8 forbids. The whole label is
    // replaced, including the valid "a" in front.
    cases.push_back({"overlong", std::make_unique<UIMenuItem>("a\xC0\xAF", 0u), "<Error>", false});
    cases.push_back(
        {"surrogate", std::make_unique<UIMenuItem>("\xED\xA0\x80", 0u), "<Error>", false});
    // The lead byte E2 calls for three bytes, but the string ends after two. The "utf-8" case
    // completes the same start with AC and is accepted.
    cases.push_back({"truncated", std::make_unique<UIMenuItem>("x\xE2\x82", 0u), "<Error>", false});
    cases.push_back({"stray byte", std::make_unique<UIMenuItem>("\xFF", 0u), "<Error>", false});
    // The literal is split in two because "e" is a hex digit: written together, the compiler would
    // read it as part of the \x9F escape.
    cases.push_back({"utf-8",
                     std::make_unique<UIMenuItem>("Gr\xC3\xBC\xC3\x9F"
                                                  "e \xE2\x82\xAC",
                                                  0u),
                     "Gr\xC3\xBC\xC3\x9F"
                     "e \xE2\x82\xAC",
                     false});
    // A dash makes a separator only when the item has nothing else. With a shortcut, a callback
    // (even an empty one) or data, the same label gives an ordinary item.
    cases.push_back({"dash", std::make_unique<UIMenuItem>("-", 0u), "-", true});
    cases.push_back({"dash with shortcut", std::make_unique<UIMenuItem>("-", 0u, 'x'), "-", false});
    cases.push_back({"dash callback",
                     std::make_unique<UIMenuItem>("-", UIMenuItem::Callback(), false), "-", false});
    cases.push_back({"dash data", std::make_unique<UIMenuItem>("-", DataItem(5)), "-", false});
    cases.push_back({"null callback",
                     std::make_unique<UIMenuItem>(nullptr, UIMenuItem::Callback(), true), "<NULL>",
                     false});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.item->Label().String(), c.label);
        EXPECT_EQ(c.item->IsSeparator(), c.separator);
        EXPECT_TRUE(c.item->Frame() == PRect(0, 0, 0, 0));
    }

    // A separator ignores the setters and answers false.
    UIMenuItem separator("-", 0u);
    separator.SetEnabled(true);
    separator.SetMarked(true);
    separator.SetLabel("Other");
    EXPECT_FALSE(separator.IsEnabled());
    EXPECT_FALSE(separator.IsMarked());
    EXPECT_STREQ(separator.Label().String(), "-");

    UIMenuItem plain("Plain", kOpen);
    ASSERT_NE(plain.Message(), nullptr);
    EXPECT_EQ(plain.Message()->what, kOpen);
    // A label set later goes through the same UTF-8 check as one given to the constructor.
    plain.SetLabel("\x80");
    EXPECT_STREQ(plain.Label().String(), "<Error>");
    plain.SetMessage(nullptr);
    EXPECT_EQ(plain.Message(), nullptr);
    // A code of 0 means no message object at all, not a message whose code is 0.
    EXPECT_EQ(UIMenuItem("No message", 0u).Message(), nullptr);
}

// Top: A, sub "S" (A, B, A), A, separator, B.
std::unique_ptr<UIPopUp> MarkedTree(UIPopUp** submenu)
{
    // Each call appends, so the top level has A at 0, S at 1, A at 2, the separator at 3 and B at
    // 4. The submenu pointer handed out is borrowed: it dies with the returned menu.
    auto menu = std::make_unique<UIPopUp>();
    menu->AddItems("A");
    auto* sub = new UIPopUp();
    sub->AddItems("A|B|A");
    menu->AddSubMenu("S", sub);
    menu->AddItems("A|-|B");
    *submenu = sub;
    return menu;
}

TEST(PopUpModel, SetMarkedMarksEveryMatchAndSetMarkedFirstOnePerLevel)
{
    struct Case {
        const char* name;
        bool firstOnly;
        std::vector<bool> top; // A, S, A, -, B
        std::vector<bool> sub; // A, B, A
    };
    // The first match is sought anew in each level: the submenu's A at 0 is marked although the
    // top level already had its match. Its A at 2 stays unmarked.
    const Case cases[] = {
        {"every match", false, {true, false, true, false, false}, {true, false, true}},
        {"first per level", true, {true, false, false, false, false}, {true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIPopUp* sub = nullptr;
        // A fresh tree for each case, so marks from one cannot leak into the next.
        auto menu = MarkedTree(&sub);
        menu->ItemAt(4)->SetMarked(true); // cleared by the call
        sub->ItemAt(1)->SetMarked(true);
        if (c.firstOnly)
            menu->SetMarkedFirst("A");
        else
            menu->SetMarked("A");
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(menu->ItemAt(i)->IsMarked(), c.top[size_t(i)]) << "top " << i;
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(sub->ItemAt(i)->IsMarked(), c.sub[size_t(i)]) << "sub " << i;
    }

    // A separator compares as "-" but is never marked.
    UIPopUp* sub = nullptr;
    auto menu = MarkedTree(&sub);
    menu->SetMarked("-");
    EXPECT_EQ(menu->FindMarked(), nullptr);
    // The same text that gave no mark above does find the separator here, at index 3.
    EXPECT_EQ(menu->FindItem("-"), menu->ItemAt(3));

    // UnmarkAllItems leaves submenus alone.
    menu->SetMarked("B");
    menu->UnmarkAllItems();
    EXPECT_FALSE(menu->ItemAt(4)->IsMarked());
    EXPECT_TRUE(sub->ItemAt(1)->IsMarked());
}

TEST(PopUpModel, FindMarkedSearchesSubmenusButNeverReportsASubmenuItem)
{
    UIPopUp* sub = nullptr;
    auto menu = MarkedTree(&sub);
    menu->ItemAt(1)->SetMarked(true); // the submenu item itself
    // The marked submenu item is passed over and its submenu searched instead, where nothing is
    // marked yet.
    EXPECT_EQ(menu->FindMarked(), nullptr);

    sub->ItemAt(2)->SetMarked(true);
    EXPECT_EQ(menu->FindMarked(), sub->ItemAt(2));
    menu->ItemAt(4)->SetMarked(true);
    EXPECT_EQ(menu->FindMarked(), sub->ItemAt(2)); // depth first, display order
    // The argument is the top-level index to start from. Starting at 2 skips S at 1 together with
    // the marked item inside it, -3 starts from the beginning, and 5 lies past the last of five
    // items, so nothing is found.
    EXPECT_EQ(menu->FindMarked(2), menu->ItemAt(4));
    EXPECT_EQ(menu->FindMarked(-3), sub->ItemAt(2));
    EXPECT_EQ(menu->FindMarked(5), nullptr);
    EXPECT_EQ(sub->Parent(), menu.get());
    EXPECT_EQ(menu->Parent(), nullptr);
    EXPECT_EQ(menu->ItemAt(1)->SubMenu(), sub);
}

TEST(PopUpModel, ListOperationsAndRebuildAfterRemoveAll)
{
    UIPopUp menu;
    menu.AddItems("One|Two");
    // Position 0 puts the item in front, and 99, far past the end, appends it: "One|Two" becomes
    // Zero, One, Two, Three.
    UIMenuItem* first = menu.AddItem(new UIMenuItem("Zero", kZero), 0);
    UIMenuItem* last = menu.AddItem(new UIMenuItem("Three", 0u), 99);
    EXPECT_EQ(menu.AddItem(nullptr), nullptr);
    // Listing an item twice is refused with a null answer, and the list stays at four items.
    EXPECT_EQ(menu.AddItem(first), nullptr); // already listed
    ExpectItems(menu, {{"Zero", false, true},
                       {"One", false, true},
                       {"Two", false, true},
                       {"Three", false, true}});
    EXPECT_EQ(menu.IndexOf(last), 3);
    EXPECT_EQ(menu.ItemAt(menu.CountItems()), nullptr);
    EXPECT_EQ(menu.ItemAt(-1), nullptr);
    EXPECT_EQ(menu.FindItemByWhat(kZero), first);
    EXPECT_EQ(menu.FindItemByWhat(kPopUpNone), nullptr);
    EXPECT_EQ(menu.FindItem("Two"), menu.ItemAt(2));

    UIPopUp other;
    UIMenuItem* foreign = other.AddItem(new UIMenuItem("Foreign", 0u));
    EXPECT_EQ(menu.IndexOf(foreign), -1);
    // Removing through the wrong menu, or by an index outside the list, changes nothing: the
    // counts stay at 4 and 1.
    menu.RemoveItem(foreign);
    menu.RemoveItem(7);
    menu.RemoveItem(-1);
    EXPECT_EQ(menu.CountItems(), 4);
    EXPECT_EQ(other.CountItems(), 1);

    menu.RemoveItem(1);
    // Removing index 1 moved this item from 3 to 2; removal by pointer finds it wherever it
    // stands.
    menu.RemoveItem(last);
    ExpectItems(menu, {{"Zero", false, true}, {"Two", false, true}});

    // The menu was never shown, so its items are deleted and not parked: the pointer `first` must
    // not be used from here on.
    menu.RemoveAllItems();
    EXPECT_EQ(menu.CountItems(), 0);
    menu.AddItems("New|-New too");
    ExpectItems(menu, {{"New", false, true}, {"New too", false, false}});
    EXPECT_EQ(menu.CountParkedItems(), 0); // not shown: deleted at once
}

TEST(PopUpModel, DeletingAnItemTakesItOutOfItsMenu)
{
    UIPopUp menu;
    menu.AddItems("a|b|c");
    UIMenuItem* middle = menu.ItemAt(1);
    // The item's destructor takes it out of the list, so "c" moves from index 2 to 1 and no dead
    // pointer stays behind.
    delete middle;
    ExpectItems(menu, {{"a", false, true}, {"c", false, true}});

    auto* sub = new UIPopUp();
    sub->AddItems("x");
    UIMenuItem* holder = menu.AddSubMenu("Sub", sub);
    // The count returns to 2, the "a" and "c" left from above. The pointer `sub` is dead after
    // this as well.
    delete holder; // with its submenu
    EXPECT_EQ(menu.CountItems(), 2);
}

// --- showing -----------------------------------------------------------------------

// Answers a given path (of indices, or of titles looked up in what it is
// shown), or dismisses; records what it was shown.
class ScriptedPopUpPresenter : public UIMenuPresenter
{
public:
    explicit ScriptedPopUpPresenter(std::vector<int> path) : fPath(std::move(path)) {}
    explicit ScriptedPopUpPresenter(std::vector<std::string> titles) : fTitles(std::move(titles)) {}
    std::vector<int> Present(UIWindowBase*, PPoint point,
                             const std::vector<UIMenuEntry>& entries) override
    {
        // Present runs on the thread that called Go2 while the test reads the records from its
        // own, so both sides take the lock.
        std::lock_guard<std::mutex> guard(fMutex);
        fShown = entries;
        fPoint = point;
        fCalls++;
        // The fixed path goes back unchecked, even when it fits no entry. That is what lets a test
        // hand Go2 a bad path.
        if (fTitles.empty())
            return fPath;
        std::vector<int> path;
        const std::vector<UIMenuEntry>* level = &entries;
        // Each title is looked up in one level, then the search moves into the submenu of the row
        // it found: "More", "Deep" finds row 2, then row 0 below it, giving {2, 0}. A missing
        // title answers an empty path, which counts as dismissed.
        for (const std::string& title : fTitles) {
            int found = -1;
            for (size_t i = 0; i < level->size() && found < 0; i++)
                if (title == (*level)[i].title.String())
                    found = int(i);
            if (found < 0)
                return {};
            path.push_back(found);
            level = &(*level)[size_t(found)].submenu;
        }
        return path;
    }
    int Calls()
    {
        std::lock_guard<std::mutex> guard(fMutex);
        return fCalls;
    }
    std::vector<UIMenuEntry> Shown()
    {
        std::lock_guard<std::mutex> guard(fMutex);
        return fShown;
    }

private:
    std::mutex fMutex;
    std::vector<int> fPath;
    std::vector<std::string> fTitles;
    std::vector<UIMenuEntry> fShown;
    PPoint fPoint;
    int fCalls = 0;
};

using test_support::PresenterScope;

// Go2 on a thread other than the window's main thread, as the input thread
// calls it.
UIMenuItem* Go2OnThread(UIPopUp& menu, UIWindowBase* window, UIElement* element)
{
    UIMenuItem* picked = nullptr;
    std::thread thread([&] { picked = menu.Go2(PPoint(10, 10), window, element); });
    // The join makes the result readable here, and it waits for Go2. Use this only with presenters
    // that answer by themselves, or the test hangs.
    thread.join();
    return picked;
}

// The thread that runs the tests is the window's main thread, where Go2 refuses to show a menu, so
// showings go through a second thread.
class PopUpShowing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fWindow = new TestWindow(300, 200);
        fHolder = std::make_unique<test_support::TestWindowHolder>(fWindow);
        fWindow->SetRootElement(test_support::PlainElement(PRect(0, 0, 300, 200), "root"), false,
                                true, false);
        fWindow->OpenWindow();
        // Never added to the window; it only serves as the element argument that Go2 requires.
        fElement.reset(test_support::PlainElement(PRect(0, 0, 10, 10), "anchor"));
        // Copy (callback), Paste (plain), More > Deep, Disabled.
        fMenu.AddItem(new UIMenuItem(
            "Copy", [this](UIMenuItem* item) { fItemCallback = item; }, false));
        // The one top-level item that carries a message, so a test can still identify it after a
        // rebuild. The lower-case shortcut also matters to the drawn menu's key test.
        fMenu.AddItem(new UIMenuItem("Paste", kPast, 'v'));
        auto* sub = new UIPopUp();
        sub->AddItems("Deep");
        fMenu.AddSubMenu("More", sub);
        fMenu.AddItems("-Disabled");
    }

    TestWindow* fWindow = nullptr;
    // Members are destroyed in reverse order, so the menu and the anchor go before the holder of
    // the window.
    std::unique_ptr<test_support::TestWindowHolder> fHolder;
    std::unique_ptr<UIElement> fElement;
    UIPopUp fMenu;
    UIMenuItem* fItemCallback = nullptr;
};

TEST_F(PopUpShowing, Go2CarriesOutThePickThroughTheRightCallback)
{
    UIMenuItem* menuCallback = nullptr;
    fMenu.SetMenuCallback([&](UIMenuItem* item) { menuCallback = item; });
    UIMenuItem* deep = fMenu.ItemAt(2)->SubMenu()->ItemAt(0);
    struct Case {
        const char* name;
        std::vector<int> path;
        UIMenuItem* answer;
        UIMenuItem* itemCallback;
        UIMenuItem* menuCallback;
    };
    // An item with its own callback is handled there: Go2 answers null and the menu callback stays
    // silent. Without one, the item goes to the menu callback and is also the answer. Paths that
    // end on a disabled or submenu item, leave the list, or go below an item without a submenu act
    // like a dismissal.
    const Case cases[] = {
        {"item callback", {0}, nullptr, fMenu.ItemAt(0), nullptr},
        {"menu callback", {1}, fMenu.ItemAt(1), nullptr, fMenu.ItemAt(1)},
        {"inside a submenu", {2, 0}, deep, nullptr, deep},
        {"dismissed", {}, nullptr, nullptr, nullptr},
        {"disabled", {3}, nullptr, nullptr, nullptr},
        {"a submenu item", {2}, nullptr, nullptr, nullptr},
        {"out of range", {9}, nullptr, nullptr, nullptr},
        {"too deep", {1, 0}, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresenterScope scope(std::make_shared<ScriptedPopUpPresenter>(c.path));
        // Cleared for each case, so a call from the case before cannot pass for one from this.
        fItemCallback = nullptr;
        menuCallback = nullptr;
        EXPECT_EQ(Go2OnThread(fMenu, fWindow, fElement.get()), c.answer);
        EXPECT_EQ(fItemCallback, c.itemCallback);
        EXPECT_EQ(menuCallback, c.menuCallback);
    }

    PresenterScope scope(
        std::make_shared<ScriptedPopUpPresenter>(std::vector<std::string>{"More", "Deep"}));
    EXPECT_EQ(Go2OnThread(fMenu, fWindow, fElement.get()), deep);
}

TEST_F(PopUpShowing, PresenterSeesTheMenuAsItIsAndNothingWithoutElementOrOffMain)
{
    auto presenter = std::make_shared<ScriptedPopUpPresenter>(std::vector<int>{1});
    PresenterScope scope(presenter);
    // Marked before the showing, because the presenter receives entries that describe the menu at
    // that moment.
    fMenu.ItemAt(1)->SetMarked(true);
    ASSERT_EQ(Go2OnThread(fMenu, fWindow, fElement.get()), fMenu.ItemAt(1));
    const std::vector<UIMenuEntry> shown = presenter->Shown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_STREQ(shown[1].title.String(), "Paste");
    EXPECT_EQ(shown[1].shortcut, 'v');
    EXPECT_TRUE(shown[1].marked);
    EXPECT_TRUE(shown[2].hasSubmenu);
    ASSERT_EQ(shown[2].submenu.size(), 1u);
    EXPECT_STREQ(shown[2].submenu[0].title.String(), "Deep");
    EXPECT_FALSE(shown[3].enabled);

    // Each of the three refused calls below must return before reaching the presenter, so this
    // number may not grow.
    const int calls = presenter->Calls();
    EXPECT_EQ(Go2OnThread(fMenu, fWindow, nullptr), nullptr);
    EXPECT_EQ(Go2OnThread(fMenu, nullptr, fElement.get()), nullptr);
    // The main thread is the host's: no menu, no wait.
    EXPECT_EQ(fMenu.Go2(PPoint(), fWindow, fElement.get()), nullptr);
    EXPECT_EQ(presenter->Calls(), calls);
}

TEST_F(PopUpShowing, ItemsAddedAfterRemoveAllAreShownNextTime)
{
    // Index 0 is Copy in the first showing and Fresh in the second, so the same answer proves that
    // the second read the new list.
    auto presenter = std::make_shared<ScriptedPopUpPresenter>(std::vector<int>{0});
    PresenterScope scope(presenter);
    (void)Go2OnThread(fMenu, fWindow, fElement.get());
    fMenu.RemoveAllItems();
    fMenu.AddItems("Fresh|Another");
    UIMenuItem* picked = Go2OnThread(fMenu, fWindow, fElement.get());
    ASSERT_NE(picked, nullptr);
    EXPECT_STREQ(picked->Label().String(), "Fresh");
    ASSERT_EQ(presenter->Shown().size(), 2u);
}

// The item Go2 answers stays valid after a rebuild by its handling, until
// the next Go2.
TEST_F(PopUpShowing, AnsweredItemOutlivesARebuildUntilTheNextShowing)
{
    PresenterScope scope(std::make_shared<ScriptedPopUpPresenter>(std::vector<int>{1}));
    UIMenuItem* picked = Go2OnThread(fMenu, fWindow, fElement.get());
    ASSERT_NE(picked, nullptr);
    fMenu.RemoveAllItems();
    // Parking counts the four top-level items; Deep stays inside its submenu item and is not
    // counted by itself.
    EXPECT_EQ(fMenu.CountParkedItems(), 4);
    EXPECT_STREQ(picked->Label().String(), "Paste"); // parked, not freed
    ASSERT_NE(picked->Message(), nullptr);
    EXPECT_EQ(picked->Message()->what, kPast);
    // Gives the next showing an item at index 1 to answer. That showing frees the parked items, so
    // `picked` is dead once it has run.
    fMenu.AddItems("x|y");
    (void)Go2OnThread(fMenu, fWindow, fElement.get());
    EXPECT_EQ(fMenu.CountParkedItems(), 0);
}

// --- the drawn menu ------------------------------------------------------------------

// The drawn presenter, keeping its session for the test to look at.
class ExposedLayerPresenter : public UIMenuPresenter
{
public:
    std::vector<int> Present(UIWindowBase* window, PPoint point,
                             const std::vector<UIMenuEntry>& entries) override
    {
        auto session = UIMenuLayerPresenter::Open(window, point, entries);
        {
            // The lock covers only the store. Held through the wait below, it would block
            // Session(), which the test thread polls to learn that the menu is up.
            std::lock_guard<std::mutex> guard(fMutex);
            fSession = session;
        }
        return UIMenuLayerPresenter::WaitAndClose(session);
    }
    std::shared_ptr<UIMenuLayerPresenter::Session> Session()
    {
        std::lock_guard<std::mutex> guard(fMutex);
        // The returned shared_ptr keeps the session alive after the menu has closed, so it can
        // still be asked whether it finished.
        return fSession;
    }

private:
    std::mutex fMutex;
    std::shared_ptr<UIMenuLayerPresenter::Session> fSession;
};

// Adds the drawn presenter to the shared menu and runs Go2 on a member thread, so a test can act
// while the menu is open. Each Open needs its Finish before the next, since assigning to a
// joinable std::thread ends the program.
class DrawnMenu : public PopUpShowing
{
protected:
    void SetUp() override
    {
        PopUpShowing::SetUp();
        fPresenter = std::make_shared<ExposedLayerPresenter>();
        UISetMenuPresenter(fPresenter);
    }
    void TearDown() override
    {
        // Still joinable when a test stopped early on a failed assertion. Escape closes the menu
        // so that the join can return; destroying a joinable thread would end the program.
        if (fThread.joinable()) {
            Key(27);
            fThread.join();
        }
        UISetMenuPresenter(nullptr);
    }

    // Opens the menu at `point` on another thread; true once it shows.
    bool Open(PPoint point)
    {
        fPicked = nullptr;
        fDone = false;
        // The point is captured by value because Open returns while this thread is still running.
        // The fixture itself stays valid, as TearDown joins before it is destroyed.
        fThread = std::thread([this, point] {
            fPicked = fMenu.Go2(point, fWindow, fElement.get());
            fDone = true;
        });
        return test_support::WaitUntil([this] {
            // On a second Open the presenter still holds the previous, finished session. Asking
            // for an unfinished one and for the input grab keeps events from being sent before the
            // new menu can take them.
            auto session = fPresenter->Session();
            return session && !UIMenuLayerPresenter::IsFinished(session) && fWindow->HasInputGrab();
        });
    }
    UIMenuItem* Finish()
    {
        // Blocks until the menu has ended, so the test must have picked or dismissed first.
        fThread.join();
        return fPicked;
    }
    void Key(int key, int character = 0)
    {
        fWindow->OfferToInputGrabs(
            [&](UIInputGrab& grab) { return grab.GrabKey(key, character, 0); });
    }
    PRect Row(int level, int row)
    {
        // Frames are read under the view hierarchy lock. Level 0 is the menu itself and level 1
        // the submenu opened from it.
        fWindow->LockViewHierarchy();
        const PRect frame = UIMenuLayerPresenter::RowFrame(fPresenter->Session(), level, row);
        fWindow->UnlockViewHierarchy();
        return frame;
    }
    std::vector<PRect> Levels()
    {
        fWindow->LockViewHierarchy();
        auto frames = UIMenuLayerPresenter::LevelFrames(fPresenter->Session());
        fWindow->UnlockViewHierarchy();
        return frames;
    }
    void Click(PPoint point)
    {
        // The pointer moves to the spot first, so the menu sees the hover, the press and the
        // release in the order a real click gives them.
        fWindow->HandleMouseMove(int(point.x), int(point.y), 0, nullptr);
        fWindow->HandleMouseDown(int(point.x), int(point.y), 0, 1, 1);
        fWindow->HandleMouseUp(int(point.x), int(point.y));
    }
    static PPoint Centre(PRect r)
    {
        // Rounded down because the mouse handlers take whole numbers: a row from 20 to 35 has its
        // middle at 27.5 and is clicked at 27.
        return PPoint(std::floor((r.left + r.right) / 2), std::floor((r.top + r.bottom) / 2));
    }

    std::shared_ptr<ExposedLayerPresenter> fPresenter;
    std::thread fThread;
    // A plain pointer written by the Go2 thread; it may be read only after the join in Finish.
    UIMenuItem* fPicked = nullptr;
    std::atomic<bool> fDone{false};
};

TEST_F(DrawnMenu, KeysWalkIntoTheSubmenuAndReturnPicks)
{
    UIMenuItem* deep = fMenu.ItemAt(2)->SubMenu()->ItemAt(0);
    ASSERT_TRUE(Open(PPoint(20, 20)));
    EXPECT_EQ(fWindow->CountLayers(), 1);
    Key(UI_KEY_DOWN); // Copy
    Key(UI_KEY_DOWN); // Paste
    Key(UI_KEY_DOWN); // More (Disabled is skipped later)
    Key(UI_KEY_RIGHT);
    EXPECT_EQ(Levels().size(), 2u);
    Key(UI_KEY_LEFT);
    EXPECT_EQ(Levels().size(), 1u);
    // Return on an item with a submenu opens it instead of picking, so it takes a second Return to
    // finish.
    Key(13); // opens More and lights Deep
    ASSERT_EQ(Levels().size(), 2u);
    // The pixels read below exist only once a main thread pass has drawn the open levels.
    EXPECT_TRUE(fWindow->RunMainThreadPass());
    // Both levels are drawn, the lit rows in the selection blue (0x089EFD,
    // the table's "Global selection active") and a plain row not.
    auto near = [](std::uint32_t pixel, std::uint32_t color) {
        // Compares the three colour bytes one by one and leaves the top byte out. A difference of
        // 3 in a byte still passes, so 0x0B9EFD counts as near 0x089EFD and 0x0C9EFD does not.
        for (int shift = 0; shift <= 16; shift += 8)
            if (std::abs(int((pixel >> shift) & 0xFF) - int((color >> shift) & 0xFF)) > 3)
                return false;
        return true;
    };
    // Row 2 of the menu is More and row 0 of the submenu is Deep: the parent row stays lit while
    // its submenu is open.
    for (PRect lit : {Row(0, 2), Row(1, 0)}) {
        const int y = int((lit.top + lit.bottom) / 2);
        EXPECT_TRUE(near(fWindow->Pixel(int(lit.left) + 3, y), 0x089EFD))
            << std::hex << fWindow->Pixel(int(lit.left) + 3, y);
    }
    const PRect plain = Row(0, 0);
    EXPECT_FALSE(near(fWindow->Pixel(int(plain.left) + 3, int(plain.top) + 3), 0x089EFD));
    Key(13);
    EXPECT_EQ(Finish(), deep);
    // By the time Go2 has returned, the grab and the layer are already gone, without another main
    // thread pass.
    EXPECT_FALSE(fWindow->HasInputGrab());
    EXPECT_EQ(fWindow->CountLayers(), 0);
}

TEST_F(DrawnMenu, ClickPicksShortcutPicksAndEscapeOrOutsideDismiss)
{
    // A click on a row.
    ASSERT_TRUE(Open(PPoint(20, 20)));
    Click(Centre(Row(0, 1)));
    EXPECT_EQ(Finish(), fMenu.ItemAt(1));

    // The shortcut character.
    ASSERT_TRUE(Open(PPoint(20, 20)));
    // The item was given 'v' but the key sends 'V', so the shortcut matches regardless of case.
    Key('V', 'V');
    EXPECT_EQ(Finish(), fMenu.ItemAt(1));

    // A click on the disabled row does nothing; Escape dismisses.
    ASSERT_TRUE(Open(PPoint(20, 20)));
    Click(Centre(Row(0, 3)));
    // Asks the session instead of calling Finish, which would block for as long as the menu stays
    // open.
    EXPECT_FALSE(UIMenuLayerPresenter::IsFinished(fPresenter->Session()));
    Key(27);
    EXPECT_EQ(Finish(), nullptr);

    // A click outside dismisses, and reaches nothing else.
    ASSERT_TRUE(Open(PPoint(20, 20)));
    // Inside the 300 x 200 window but well away from the menu opened at 20, 20.
    Click(PPoint(290, 190));
    EXPECT_EQ(Finish(), nullptr);
    EXPECT_EQ(fWindow->CountLayers(), 0);
}

// The rows are no elements: the window's listing gives each as a target of
// its level, where a click reaches it, the disabled one taking no press.
TEST_F(DrawnMenu, RowsAreListedAsTargetsOfTheirLevel)
{
    ASSERT_TRUE(Open(PPoint(20, 20)));
    std::string listing;
    ASSERT_GT(ui_list_window_elements(fWindow, listing, 100, nullptr), 0);
    std::vector<std::string> targets;
    for (std::size_t at = 0; (at = listing.find("target ", at)) != std::string::npos;) {
        const std::size_t end = listing.find('\n', at);
        // Without the layer's id, which the process counts.
        const std::size_t depth = listing.find(' ', at + 7);
        targets.push_back(listing.substr(depth + 1, end - depth - 1));
        at = end;
    }
    auto line = [this](int row, const char* flags, const char* title) {
        const PRect r = Row(0, row);
        // Left and top are rounded down, right and bottom up, so the listed whole-number box
        // covers the entire row.
        return "1 row " + std::to_string(int(std::floor(r.left))) + " " +
               std::to_string(int(std::floor(r.top))) + " " +
               std::to_string(int(std::ceil(r.right))) + " " +
               std::to_string(int(std::ceil(r.bottom))) + " " + flags + " \"menu\" \"" + title +
               "\"";
    };
    // The three enabled rows carry the flags "ep"; the disabled one has "-" yet is still listed.
    const std::vector<std::string> expected = {line(0, "ep", "Copy"), line(1, "ep", "Paste"),
                                               line(2, "ep", "More"), line(3, "-", "Disabled")};
    EXPECT_EQ(targets, expected) << listing;
    Key(27);
    EXPECT_EQ(Finish(), nullptr);
}

TEST_F(DrawnMenu, HoverOpensTheSubmenuBesideItsRowAndAClickThereSelects)
{
    UIMenuItem* deep = fMenu.ItemAt(2)->SubMenu()->ItemAt(0);
    ASSERT_TRUE(Open(PPoint(20, 20)));
    const PPoint more = Centre(Row(0, 2));
    // A move without any press is enough to open the submenu.
    fWindow->HandleMouseMove(int(more.x), int(more.y), 0, nullptr);
    const std::vector<PRect> levels = Levels();
    ASSERT_EQ(levels.size(), 2u);
    // The submenu may overlap its parent's edge by up to 4 units.
    EXPECT_GE(levels[1].left, levels[0].right - 4); // right of its parent
    EXPECT_LE(levels[1].top, Row(0, 2).top);
    // Over the disabled row the submenu closes and nothing is lit, so
    // Return picks nothing.
    const PPoint disabled = Centre(Row(0, 3));
    fWindow->HandleMouseMove(int(disabled.x), int(disabled.y), 0, nullptr);
    EXPECT_EQ(Levels().size(), 1u);
    Key(13);
    EXPECT_FALSE(UIMenuLayerPresenter::IsFinished(fPresenter->Session()));
    // Crossing the disabled row closed the submenu, so it has to be opened again before a row of
    // level 1 can be asked for.
    fWindow->HandleMouseMove(int(more.x), int(more.y), 0, nullptr);
    Click(Centre(Row(1, 0)));
    EXPECT_EQ(Finish(), deep);
}

// Pressing on the opener and dragging onto a row picks it at the release;
// the opening release alone, or after a twitch, picks nothing.
TEST_F(DrawnMenu, ADragFromTheOpeningPressPicksAtTheRelease)
{
    ASSERT_TRUE(Open(PPoint(20, 20)));
    const PPoint first = Centre(Row(0, 0));
    // No press is sent in this whole test: the first release stands for the end of the press that
    // opened the menu. The second comes after a move of only 2 units and still picks nothing,
    // although the pointer is on an enabled row.
    fWindow->HandleMouseUp(int(first.x), int(first.y));
    fWindow->HandleMouseMove(int(first.x), int(first.y), 0, nullptr);
    fWindow->HandleMouseMove(int(first.x) + 2, int(first.y), 0, nullptr);
    fWindow->HandleMouseUp(int(first.x) + 2, int(first.y));
    EXPECT_FALSE(UIMenuLayerPresenter::IsFinished(fPresenter->Session()));
    const PPoint paste = Centre(Row(0, 1));
    // Moving down to the next row goes beyond a twitch, so the release that follows counts as a
    // pick.
    fWindow->HandleMouseMove(int(paste.x), int(paste.y), 0, nullptr);
    fWindow->HandleMouseUp(int(paste.x), int(paste.y));
    EXPECT_EQ(Finish(), fMenu.ItemAt(1));
}

// Near the bottom-right corner the menu flips above its point and the
// submenu opens left of its parent; both stay inside the window.
TEST_F(DrawnMenu, MenusStayInsideTheWindow)
{
    const PRect bounds = fWindow->Bounds();
    // Five units from the corner there is no room below or to the right, so both levels have to be
    // placed the other way.
    ASSERT_TRUE(Open(PPoint(bounds.right - 5, bounds.bottom - 5)));
    Key(UI_KEY_DOWN);
    Key(UI_KEY_DOWN);
    Key(UI_KEY_DOWN);
    Key(UI_KEY_RIGHT);
    const std::vector<PRect> levels = Levels();
    ASSERT_EQ(levels.size(), 2u);
    // Containment is checked on all four sides, since a flip that cures one edge could push a
    // level over the opposite one.
    for (const PRect& level : levels) {
        EXPECT_GE(level.left, bounds.left);
        EXPECT_GE(level.top, bounds.top);
        EXPECT_LE(level.right, bounds.right);
        EXPECT_LE(level.bottom, bounds.bottom);
    }
    EXPECT_LE(levels[0].bottom, bounds.bottom - 5); // flipped above the point
    EXPECT_LE(levels[1].right, levels[0].left + 4); // left of its parent
    // A single Escape ends the whole menu even with two levels open; it does not just close the
    // submenu.
    Key(27);
    EXPECT_EQ(Finish(), nullptr);
}

} // namespace
