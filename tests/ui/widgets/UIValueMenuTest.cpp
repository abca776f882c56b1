#include "ui/widgets/UIValueMenu.h"

#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/MenuPresenterScope.h"
#include "tests/support/ui/ShownWindowFixture.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/widgets/UIPopUp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{

using test_support::InputTestClock;
using test_support::PathPresenter;
using test_support::PlainElement;
using test_support::PresenterScope;
using test_support::TestWindow;
using test_support::UnderViewLock;

using IntMenu = UIUniversalMenu<int>;

// A, a separator, a heading "Group", B; separators and headings carry values
// of their own.
void AddGroupedEntries(IntMenu* menu)
{
    menu->AddEntry("A", 10);
    menu->AddEntry("--", -1);
    menu->AddEntry("--Group", -2);
    menu->AddEntry("B", 20);
}

std::string Label(const UIButton& button)
{
    return button.Label().String();
}

TEST(UIValueMenu, StepsSkipSeparatorsAndHeadings)
{
    struct Case {
        const char* name;
        int flags;
        int start;
        bool next;
        int value;
        const char* label;
    };
    const Case cases[] = {
        {"next from A skips to B", 9, 10, true, 20, "B"},
        {"previous from A stays", 9, 10, false, 10, "A"},
        {"next from B stays", 9, 20, true, 20, "B"},
        {"previous from B skips to A", 9, 20, false, 10, "A"},
        {"reversed: next from A stays", 9 | IntMenu::kReversed, 10, true, 10, "A"},
        {"reversed: previous from A goes to B", 9 | IntMenu::kReversed, 10, false, 20, "B"},
        {"a value no entry holds stays", 9, 15, true, 15, "<Invalid>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntMenu menu(c.flags);
        AddGroupedEntries(&menu);
        menu.SetValue(c.start);
        c.next ? menu.SetNextValue() : menu.SetPrevValue();
        EXPECT_EQ(menu.Value(), c.value);
        EXPECT_EQ(Label(menu), c.label);
    }
}

// The pop-up: the current value marked, a separator, a disabled heading
// without its dashes, and the other item.
TEST(UIValueMenu, GenerateMenuShowsSeparatorsHeadingsAndTheMark)
{
    IntMenu menu(13);
    AddGroupedEntries(&menu);
    menu.SetValue(10);
    menu.GenerateMenu();
    UIPopUp* popUp = menu.PopUp();
    ASSERT_EQ(popUp->CountItems(), 4);
    struct Row {
        const char* label;
        bool separator;
        bool enabled;
        bool marked;
    };
    const Row rows[] = {
        {"A", false, true, true},
        {"-", true, false, false},
        {"Group", false, false, false},
        {"B", false, true, false},
    };
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        UIMenuItem* item = popUp->ItemAt(i);
        EXPECT_EQ(std::string(item->Label().String()), rows[i].label);
        EXPECT_EQ(item->IsSeparator(), rows[i].separator);
        EXPECT_EQ(item->IsEnabled(), rows[i].enabled);
        EXPECT_EQ(item->IsMarked(), rows[i].marked);
    }
    IntMenu empty(9);
    empty.SetValue(3);
    EXPECT_EQ(Label(empty), "<Invalid>");
    empty.GenerateMenu();
    EXPECT_EQ(empty.PopUp()->CountItems(), 0);
}

// The first SetValue sizes the button on the longest label (the earlier of
// two equally long ones) and keeps that width for shorter labels.
TEST(UIValueMenu, FirstSetValueSizesOnTheLongestLabel)
{
    test_support::DefaultFontEngine engine;
    IntMenu sized(9);
    sized.AddEntry("Off", 0);
    sized.AddEntry("Sustain", 64);
    sized.AddEntry("Breath!", 2);
    sized.AddEntry("Mod", 1);

    IntMenu reference(9);
    reference.AddEntry("Sustain", 64);
    reference.SetValue(64);
    reference.CalculatePreferredSize();
    float refWidth = 0, refHeight = 0;
    reference.GetPreferredSize(&refWidth, &refHeight);

    sized.SetValue(0);
    EXPECT_EQ(Label(sized), "Off");
    sized.CalculatePreferredSize();
    float width = 0, height = 0;
    sized.GetPreferredSize(&width, &height);
    ASSERT_GT(refWidth, 0.0f);
    EXPECT_EQ(width, refWidth);
}

// Range mode holds every step inside the range, without wrapping round at
// the limits of the value type; only an integer format is taken.
TEST(UIValueMenu, RangeStepsClampWithoutWrapping)
{
    UIUniversalMenu<unsigned short> wide(13);
    ASSERT_EQ(wide.SetRange(0, 65535, 1, "%u Hz"), 0);
    wide.SetValue(0);
    wide.SetPrevValue();
    EXPECT_EQ(wide.Value(), 0);
    EXPECT_EQ(Label(wide), "0 Hz");
    wide.SetValue(65535);
    wide.SetNextValue();
    EXPECT_EQ(wide.Value(), 65535);
    EXPECT_EQ(Label(wide), "65535 Hz");

    UIUniversalMenu<unsigned char> small(13);
    ASSERT_EQ(small.SetRange(10, 250, 20, "CC %03d (100%%)"), 0);
    small.SetValue(245);
    small.SetNextValue();
    EXPECT_EQ(small.Value(), 250);
    small.SetValue(15);
    small.SetPrevValue();
    EXPECT_EQ(small.Value(), 10);
    EXPECT_EQ(Label(small), "CC 010 (100%)");
    small.SetValue(255);
    EXPECT_EQ(small.Value(), 250);

    UIUniversalMenu<int> signedMenu(13);
    ASSERT_EQ(signedMenu.SetRange(-5, 5, 3, "%+4d|"), 0);
    signedMenu.SetValue(-4);
    signedMenu.SetPrevValue();
    EXPECT_EQ(signedMenu.Value(), -5);
    EXPECT_EQ(Label(signedMenu), "  -5|");
    signedMenu.SetValue(4);
    EXPECT_EQ(Label(signedMenu), "  +4|");
    ASSERT_EQ(signedMenu.SetRange(-5, 5, 3, "%-10x|"), 0);
    signedMenu.SetValue(-5);
    EXPECT_EQ(Label(signedMenu), "fffffffb  |");
    signedMenu.SetValue(INT32_MAX);
    EXPECT_EQ(signedMenu.Value(), 5);

    for (const char* bad : {"%s", "%d %d", "%n", "no conversion", "%ld", "%.3d", "%999d"}) {
        SCOPED_TRACE(bad);
        UIUniversalMenu<int> menu(13);
        EXPECT_EQ(menu.SetRange(0, 10, 1, bad), -1);
        EXPECT_FALSE(menu.IsRangeMode());
    }
    EXPECT_EQ(signedMenu.SetRange(5, 4, 1, "%d"), -1);
}

// Long labels are cut at a character boundary to fit the entry record.
TEST(UIValueMenu, LongLabelsAreCutBetweenCharacters)
{
    IntMenu menu(9);
    std::string label(246, 'a');
    label += "\xC3\xA9"; // 248 bytes; the two-byte character straddles the limit
    menu.AddEntry(label.c_str(), 1);
    menu.AddEntry(nullptr, 2);
    EXPECT_EQ(std::string(menu.EntryAt(0)->label), std::string(246, 'a'));
    EXPECT_EQ(std::string(menu.EntryAt(1)->label), "");
    EXPECT_EQ(menu.EntryAt(2), nullptr);
}

// The menu's value is noted at every wait of the held window's virtual
// clock, so the times of the steps are known without real sleeping.
using HeldWindow = test_support::HeldButtonWindow;

class UIValueMenuInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new HeldWindow();
        UIWindowBase::InputClock inner = window->clock.Clock();
        window->SetInputClock({inner.now, [this, inner](std::int64_t microseconds) {
                                   NoteValue();
                                   inner.sleep(microseconds);
                               }});
        ASSERT_NE(window->Run(), 0);
        root = PlainElement(PRect(0, 0, 300, 100), "root");
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        menu = new IntMenu(13);
        for (int i = 0; i < 60; i++)
            menu->AddEntry(("Value " + std::to_string(i)).c_str(), i);
        menu->SetValue(0);
        menu->OnSelection([this](IntMenu* m) {
            std::lock_guard<std::mutex> guard(mutex);
            reports.push_back(m->Value());
            unlockedReports += UIWindowBase::HoldsAnyViewLock() ? 0 : 1;
        });
        menu->SetFrame(PRect(10, 10, 160, 34));
        UnderViewLock(window, [&] { root->AddElement(menu); });
    }
    void TearDown() override { window->Quit(); }

    // On the input thread, before each wait of the tracking loop.
    void NoteValue()
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (menu->Value() != lastValue) {
            lastValue = menu->Value();
            stepTimes.push_back((window->clock.Now() - start) / 1000);
        }
    }

    PRect Box()
    {
        float x = 0, y = 0, w = 0, h = 0;
        menu->GetBoxXYWH(&x, &y, &w, &h);
        const PRect frame = menu->Frame();
        return PRect(frame.left + x, frame.top + y, frame.left + x + w, frame.top + y + h);
    }
    PPoint UpperArrow()
    {
        const PRect box = Box();
        return PPoint(box.right - 3, box.top + 2);
    }
    PPoint LowerArrow()
    {
        const PRect box = Box();
        return PPoint(box.right - 3, box.bottom - 2);
    }
    PPoint Middle()
    {
        const PRect box = Box();
        return PPoint(box.left + 5, (box.top + box.bottom) / 2);
    }

    // A press held for `holdMs` of virtual time, then released.
    void Hold(PPoint point, std::int64_t holdMs)
    {
        start = window->clock.Now();
        test_support::HoldPress(window, point, start + holdMs * 1000);
    }
    void Settle() { test_support::SettleWindow(window); }
    std::vector<int> Reports()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return reports;
    }

    test_support::DefaultFontEngine engine;
    HeldWindow* window = nullptr;
    UIElement* root = nullptr;
    IntMenu* menu = nullptr;
    std::mutex mutex;
    std::vector<int> reports;
    // Reports made without the view lock, under which the menu could go
    // while its subscriber runs.
    int unlockedReports = 0;
    std::vector<std::int64_t> stepTimes; // ms after the press
    int lastValue = 0;
    std::int64_t start = 0;
};

// A held arrow steps at the press, then after 400, 200, 190, ... 60 ms and
// every 50 ms from then on; the subscribers hear once, at the release.
TEST_F(UIValueMenuInput, HeldArrowRepeatsFasterDownToFiftyMilliseconds)
{
    // Waits between steps: 400, 200, then 190 down to 60 in tens, then 50.
    std::vector<std::int64_t> expected = {0};
    std::vector<std::int64_t> waits = {400, 200};
    for (int w = 190; w >= 60; w -= 10)
        waits.push_back(w);
    waits.push_back(50);
    waits.push_back(50);
    for (std::int64_t w : waits)
        expected.push_back(expected.back() + w);
    // Held until just after the last expected step.
    Hold(UpperArrow(), expected.back() + 5);
    EXPECT_EQ(stepTimes, expected);
    EXPECT_EQ(menu->Value(), int(expected.size()));
    EXPECT_EQ(Reports(), std::vector<int>{int(expected.size())});
    EXPECT_EQ(menu->ArrowHighlight(), 0);
}

// A short click steps once; the lower arrow steps down; at the end of the
// list an arrow press changes nothing and reports nothing.
TEST_F(UIValueMenuInput, ArrowClicksStepOnceAndReportOnlyChanges)
{
    Hold(UpperArrow(), 100);
    EXPECT_EQ(menu->Value(), 1);
    Hold(LowerArrow(), 100);
    EXPECT_EQ(menu->Value(), 0);
    Hold(LowerArrow(), 100);
    EXPECT_EQ(menu->Value(), 0);
    EXPECT_EQ(Reports(), (std::vector<int>{1, 0}));
    EXPECT_EQ(unlockedReports, 0);
}

// Which presses open the pop-up; a pick (even of the current value) reports,
// a dismissal does not.
TEST_F(UIValueMenuInput, PressesOpenThePopUpAsTheOptionsSay)
{
    struct Case {
        const char* name;
        int buttons;
        int clicks;
        std::vector<int> path;
        int opens;
        std::vector<int> reports;
        int value;
    };
    const Case cases[] = {
        {"click picks", 1, 1, {5}, 1, {5}, 5},
        {"picking the current value reports", 1, 1, {5}, 1, {5, 5}, 5},
        {"dismissed", 1, 1, {}, 1, {5, 5}, 5},
        {"double click does nothing", 1, 2, {7}, 0, {5, 5}, 5},
        {"right button without the option", 2, 1, {7}, 0, {5, 5}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto presenter = std::make_shared<PathPresenter>(c.path);
        PresenterScope scope(presenter);
        window->Press(Middle(), unsigned(c.buttons), 0, c.clicks).ReleaseButtons(Middle());
        Settle();
        EXPECT_EQ(presenter->calls.load(), c.opens);
        EXPECT_EQ(Reports(), c.reports);
        EXPECT_EQ(menu->Value(), c.value);
    }
    EXPECT_EQ(menu->LastChosen(), 5);
    EXPECT_EQ(unlockedReports, 0);
}

// A wheel notch steps once and reports even when the value stays; the arrow
// it lights is put out later, not by holding the main thread: it is still lit
// when the wheel handler has returned.
TEST_F(UIValueMenuInput, WheelStepsWithoutHoldingTheMainThread)
{
    struct Notch {
        float delta;
        int value;
        int highlight;
    };
    const Notch notches[] = {{1, 1, 1}, {-1, 0, 2}, {-1, 0, 2}, {0, 0, 0}};
    std::vector<int> expectedReports;
    for (const Notch& n : notches) {
        SCOPED_TRACE(n.delta);
        // The view lock held across the notch keeps the timer task from
        // putting the arrow out before it is looked at.
        UIViewLock held(window);
        const int before = menu->ArrowHighlight();
        window->Wheel(Middle(), n.delta);
        window->ReplayScript();
        EXPECT_EQ(menu->Value(), n.value);
        if (n.delta != 0)
            EXPECT_EQ(menu->ArrowHighlight(), n.highlight);
        else
            EXPECT_EQ(menu->ArrowHighlight(), before);
        expectedReports.push_back(n.value);
        EXPECT_EQ(Reports(), expectedReports);
    }
    ASSERT_TRUE(test_support::WaitUntil([&] {
        UIViewLock lock(window);
        return menu->ArrowHighlight() == 0;
    }));
    // Outside the box: nothing.
    window->Wheel(PPoint(250, 80), 1);
    window->ReplayScript();
    EXPECT_EQ(menu->Value(), 0);
    EXPECT_EQ(Reports(), expectedReports);
}

// A subscriber may delete the menu it hears from (a list rebuilt on the
// choice): the subscribers after it are not called, and nothing of the menu
// is touched again.
TEST_F(UIValueMenuInput, ASubscriberThatDeletesTheMenuIsItsLast)
{
    bool later = false;
    menu->OnSelection([this](IntMenu* picked) {
        UIViewLock lock(window);
        EXPECT_EQ(root->RemoveElement(picked, true), 0);
    });
    menu->OnSelection([&later](IntMenu*) { later = true; });
    window->Wheel(Middle(), 1);
    window->ReplayScript();
    Settle();
    menu = nullptr;
    EXPECT_EQ(Reports(), std::vector<int>{1});
    EXPECT_FALSE(later);
}

// The highlight task of a menu that is deleted before it runs does nothing.
TEST_F(UIValueMenuInput, MenuDeletedBeforeItsHighlightTaskRuns)
{
    window->Wheel(Middle(), 1);
    window->ReplayScript();
    {
        UIViewLock lock(window);
        ASSERT_EQ(root->RemoveElement(menu, true), 0);
    }
    menu = nullptr;
    // Another element's wheel task would run within this wait; the deleted
    // menu's task must not touch it.
    auto* other = new IntMenu(13);
    other->AddEntry("x", 0);
    other->AddEntry("y", 1);
    other->SetValue(0);
    other->SetFrame(PRect(10, 10, 160, 34));
    {
        UIViewLock lock(window);
        root->AddElement(other);
    }
    window->Wheel(PPoint(20, 20), 1);
    window->ReplayScript();
    EXPECT_TRUE(test_support::WaitUntil([&] {
        UIViewLock lock(window);
        return other->ArrowHighlight() == 0;
    }));
}

} // namespace

namespace
{

// A menu deleted while its pop-up is open: the pick is dropped, nobody is
// told, and the pop-up it showed stays valid until it has closed.
TEST_F(UIValueMenuInput, MenuDeletedWhileItsPopUpIsOpen)
{
    auto presenter = std::make_shared<PathPresenter>(std::vector<int>{3});
    PresenterScope scope(presenter);
    presenter->onShow = [this] {
        UIViewLock lock(window);
        EXPECT_EQ(root->RemoveElement(menu, false), 0);
    };
    window->Press(Middle()).ReleaseButtons(Middle());
    Settle();
    menu = nullptr;
    EXPECT_TRUE(Reports().empty());
}

} // namespace
