/*
 * Checks UIMenuSelector first as a bare value model, then as a control in a live window. The model
 * tests build selectors on the stack, fill their tables or ranges, and compare values, captions
 * and menu text. The input tests share a fixture that runs a window with a replaceable clock, puts
 * one selector at a time under test at a fixed frame, and plays presses, wheel notches and typed
 * keys at it. What a selector reports goes as text lines into one event log, so order and number
 * of reports are checked together. Menus are answered by presenter objects instead of a user, and
 * changes to the element tree are made under UIViewLock.
 */
#include "ui/widgets/UIMenuSelector.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PThread.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/MenuPresenterScope.h"
#include "tests/support/ui/ShownWindowFixture.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/window/UIFlyingTextControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::EventLog;
using test_support::kEscape;
using test_support::kReturn;
using test_support::PathPresenter;
using test_support::PresenterScope;
using test_support::TitlePresenter;

using Lines = std::vector<std::string>;

std::string SelectorCaption(const UIMenuSelector& selector)
{
    return selector.Caption().String();
}

// "name=value" for every entry of the table.
std::string SelectorTable(const UIMenuSelector& selector)
{
    std::string out;
    for (int i = 0; i < selector.Count(); i++) {
        const UIMenuSelector::Entry* entry = selector.EntryAt(i);
        out +=
            (i > 0 ? " " : "") + std::string(entry->name) + "=" + std::to_string(entry->intValue);
    }
    return out;
}

// "Label", "Label*" (marked), "-" (separator), "(Label)" (disabled).
std::string SelectorMenuItems(UIPopUp* menu)
{
    // The loop ends at the null that ItemAt gives past the last item. A separator shows up through
    // its own label "-", and the IsSeparator test keeps it out of the brackets whether or not it
    // is enabled. The mark is added after the brackets, so a disabled and marked item would read
    // "(Label)*".
    std::string out;
    for (int i = 0; UIMenuItem* item = menu->ItemAt(i); i++) {
        std::string text = item->Label().String();
        if (!item->IsSeparator() && !item->IsEnabled())
            text = "(" + text + ")";
        if (item->IsMarked())
            text += "*";
        out += (i > 0 ? " " : "") + text;
    }
    return out;
}

// --- the table and its fillers ------------------------------------------------------------

TEST(UIMenuSelectorModel, FillersNameTheNotesAndRunUpwards)
{
    DefaultFontEngine engine;
    struct Case {
        const char* name;
        void (*fill)(UIMenuSelector*);
        int count;
        const char* first; // "name=value" of the first entries
    };
    const Case cases[] = {
        {"MIDI notes with sharps", [](UIMenuSelector* s) { s->AssignMIDINotes(60, 72, 0, 1); }, 13,
         "C4=60 C#4=61 D4=62"},
        {"MIDI notes with both names", [](UIMenuSelector* s) { s->AssignMIDINotes(60, 62, 0, 0); },
         3, "C4=60 C#4/Db4=61 D4=62"},
        {"MIDI notes with flats", [](UIMenuSelector* s) { s->AssignMIDINotes(60, 61, 0, 7); }, 2,
         "C4=60 Db4=61"},
        {"the lowest notes", [](UIMenuSelector* s) { s->AssignMIDINotes(-5, 1, 0, 1); }, 2,
         "C-1=0 C#-1=1"},
        {"last below first adds nothing",
         [](UIMenuSelector* s) { s->AssignMIDINotes(72, 60, 0, 1); }, 0, ""},
        {"pitch classes", [](UIMenuSelector* s) { s->AssignTwelveNotes(0); }, 12,
         "C=0 C#/Db=1 D=2"},
        {"scale degrees", [](UIMenuSelector* s) { s->AssignTwelveScaleDegrees(); }, 12,
         "I=0 II=1 III=2"},
        {"relative notes", [](UIMenuSelector* s) { s->AssignTwelveRelativeNotes(); }, 12,
         "I=-2 II=-3 III=-4"},
        {"relative notes with flats",
         [](UIMenuSelector* s) { s->AssignTwelveRelativeNotesWithBs(2); }, 4,
         "bI=-102 I=-2 bII=-103 II=-3"},
        {"more than twelve degrees are twelve",
         [](UIMenuSelector* s) { s->AssignTwelveRelativeNotesWithBs(40); }, 24, "bI=-102 I=-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh selector for every case, because the fillers append to the table. Its flags
        // start at 0, so the kTableRunsUp seen below can only come from the filler.
        UIMenuSelector selector("Key", nullptr, nullptr, 0);
        c.fill(&selector);
        EXPECT_EQ(selector.Count(), c.count);
        // rfind with position 0 matches only at the start, which makes this a prefix test. An
        // empty prefix matches any table, so for the case that adds nothing the count above is
        // what does the checking.
        EXPECT_EQ(SelectorTable(selector).rfind(c.first, 0), 0u) << SelectorTable(selector);
        EXPECT_EQ(selector.Kind(), UIMenuSelector::kIntPairs);
        // This and the kind hold even for the fill from 72 down to 60, which adds no entry: the
        // filler sets them regardless of how many notes it finds.
        EXPECT_NE(selector.SelectorFlags() & UIMenuSelector::kTableRunsUp, 0);
    }

    UIMenuSelector all("", nullptr, nullptr, 0);
    all.AssignMIDINotes(0, 127, 0, 1);
    EXPECT_EQ(std::string(all.EntryAt(127)->name), "G9");
    all.AssignTwelveScaleDegrees(); // a full table takes no more
    EXPECT_EQ(all.Count(), UIMenuSelector::kMaxEntries);
    // On a full table the return value is kMaxEntries itself, which is one past the last valid
    // index, and not a negative error code as the range setters give.
    EXPECT_EQ(all.AssignStringValuePair("extra", 1), UIMenuSelector::kMaxEntries);
}

// Captions join label and entry name as "label: name". Stepping from 61 gives 62 with no flag
// passed in, since the note filler has already made the table run upwards. The optional third
// argument of AssignStringValuePair is a short name that appears only behind a label: without one
// the caption is "Exponential", with the label "Curve" it is "Curve: Exp".
TEST(UIMenuSelectorModel, NoteTableCaptionsAndStepping)
{
    DefaultFontEngine engine;
    UIMenuSelector sharps("Key", nullptr, nullptr, 0);
    sharps.AssignMIDINotes(60, 72, 0, 1);
    sharps.SetInt(61);
    EXPECT_EQ(SelectorCaption(sharps), "Key: C#4");
    sharps.SetNextValue();
    EXPECT_EQ(sharps.GetInt(), 62);
    UIMenuSelector both("Key", nullptr, nullptr, 0);
    both.AssignMIDINotes(60, 72, 0, 0);
    both.SetInt(61);
    EXPECT_EQ(SelectorCaption(both), "Key: C#4/Db4");
    UIMenuSelector unlabelled("", nullptr, nullptr, 0);
    unlabelled.AssignStringValuePair("Exponential", 3, "Exp");
    unlabelled.SetInt(3);
    EXPECT_EQ(SelectorCaption(unlabelled), "Exponential");
    unlabelled.SetLabel("Curve");
    unlabelled.SetInt(3);
    EXPECT_EQ(SelectorCaption(unlabelled), "Curve: Exp");
}

// SetInt on a table never stores a number that has no entry; it selects the closest one. For 14
// the distances to 10 and 20 are 4 and 6, so 10 wins; for 15 both are 5 and the earlier entry,
// index 1, is kept. Values beyond either end land on the end entry.
TEST(UIMenuSelectorModel, SetIntTakesTheNearestEntryAndTheFirstOfATie)
{
    DefaultFontEngine engine;
    const struct {
        int in;
        int current;
        int value;
    } cases[] = {{14, 1, 10},  {16, 2, 20},      {15, 1, 10},
                 {-100, 0, 0}, {INT_MAX, 2, 20}, {20, 2, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        UIMenuSelector selector("N", nullptr, nullptr, 0);
        for (int v : {0, 10, 20})
            selector.AssignStringValuePair(std::to_string(v).c_str(), v);
        selector.SetInt(c.in);
        EXPECT_EQ(selector.Current(), c.current);
        EXPECT_EQ(selector.GetInt(), c.value);
    }
    UIMenuSelector floats("F", nullptr, nullptr, 0);
    floats.AssignStringFloatValuePair("half", 0.5f);
    floats.AssignStringFloatValuePair("one", 1.0f);
    // 0.8 is 0.3 away from "half" and 0.2 away from "one", so "one" is selected.
    floats.SetFloat(0.8f);
    EXPECT_EQ(floats.GetFloat(), 1.0f);
    // NaN is no nearer to one entry than to another, and the selection has to stay where it was
    // instead of falling back to the first entry.
    floats.SetFloat(NAN);
    EXPECT_EQ(floats.GetFloat(), 1.0f);
    UIMenuSelector empty("E", nullptr, nullptr, 0);
    empty.AssignStringValuePair("x", 1);
    // With the table emptied there is nothing to select: GetInt gives 0, neither the 3 asked for
    // nor the 1 that was in the table before.
    empty.Reset();
    empty.SetInt(3);
    EXPECT_EQ(empty.GetInt(), 0);
}

// Without kTableRunsUp the next value is the entry above; "-" and "-word"
// are passed over; where nothing is left the entry stays.
TEST(UIMenuSelectorModel, StepsPassOverSeparatorsAndDisabledNames)
{
    DefaultFontEngine engine;
    struct Case {
        const char* name;
        int flags;
        int start;
        bool next;
        int current;
    };
    // start and current are table indices, not values. Indices 1 and 2 hold "-" and "-word", so a
    // step from 3 has to run through both before it lands on 0, and the other way round.
    const Case cases[] = {
        {"next from the fourth lands on the first", 0, 3, true, 0},
        {"previous from the first lands on the fourth", 0, 0, false, 3},
        {"next from the first stays", 0, 0, true, 0},
        {"running up: next from the first", UIMenuSelector::kTableRunsUp, 0, true, 3},
        {"running up: next from the fourth stays", UIMenuSelector::kTableRunsUp, 3, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIMenuSelector selector("S", nullptr, nullptr, c.flags);
        selector.AssignStringValuePair("one", 1);
        selector.AssignStringValuePair("-", 2);
        selector.AssignStringValuePair("-word", 3);
        selector.AssignStringValuePair("four", 4);
        // Turns the start index into the value stored there, as SetInt looks for values: index 0
        // holds 1 and index 3 holds 4.
        selector.SetInt(c.start == 0 ? 1 : 4);
        c.next ? selector.SetNextValue() : selector.SetPrevValue();
        EXPECT_EQ(selector.Current(), c.current);
    }

    UIMenuSelector selector("S", nullptr, nullptr, 0);
    selector.AssignStringValuePair("one", 1);
    selector.AssignStringValuePair("-", 2);
    selector.AssignStringValuePair("-word", 3);
    selector.AssignStringValuePair("four", 4);
    selector.SetInt(4);
    selector.GenerateMenu();
    UIPopUp* built = selector.Menu();
    // The two dashes mean different things in the menu: "-" alone becomes a separator, while
    // "-word" loses its dash and becomes a disabled item.
    EXPECT_EQ(SelectorMenuItems(built), "one - (word) four*");
    selector.SetInt(1);
    selector.GenerateMenu(); // up to date: only the mark moves
    // The same menu object must be kept when the table has not changed, so a pointer obtained from
    // Menu() earlier remains usable after another GenerateMenu.
    EXPECT_EQ(selector.Menu(), built);
    EXPECT_EQ(SelectorMenuItems(built), "one* - (word) four");
}

// A range has no table to search, so values are clamped to its ends: 99 in 1 to 32 becomes 32.
// Special pairs only give a name to a number inside the range and leave the kind at kIntRange. A
// title used as a format may hold several %d, which all receive the current value, hence "4 of 4".
// Setting a range returns 0 when accepted and -1 when refused.
TEST(UIMenuSelectorModel, RangesClampAndShowTheirCaptions)
{
    DefaultFontEngine engine;
    struct Case {
        const char* name;
        const char* label;
        const char* title;
        int flags;
        bool plus;
        int value;
        int shown;
        const char* caption;
    };
    const Case cases[] = {
        {"labelled", "Voices", nullptr, 0, false, 8, 8, "Voices: 8"},
        {"clamped above", "Voices", nullptr, 0, false, 99, 32, "Voices: 32"},
        {"a special value's name", "Voices", nullptr, 0, false, 1, 1, "Voices: Mono"},
        {"with a sign", "Shift", nullptr, 0, true, 3, 3, "Shift: +3"},
        {"no label", "", nullptr, 0, true, 0, 0, "+0"},
        {"title as format", "Voices", "%d of %d", UIMenuSelector::kTitleFormat, false, 4, 4,
         "4 of 4"},
        {"a refused title format shows nothing", "Voices", "%s%n", UIMenuSelector::kTitleFormat,
         false, 4, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIMenuSelector selector(c.label, c.title, nullptr, c.flags);
        // The signed cases use -32 to 32 so that zero and positive values can show their plus. The
        // others start at 1, the value that is then named "Mono".
        ASSERT_EQ(selector.SetIntRange(c.plus ? -32 : 1, 32, 1, c.plus), 0);
        if (!c.plus)
            selector.AssignSpecialStringValuePair("Mono", 1);
        selector.SetInt(c.value);
        EXPECT_EQ(selector.GetInt(), c.shown);
        EXPECT_EQ(SelectorCaption(selector), c.caption);
        EXPECT_EQ(selector.Kind(), UIMenuSelector::kIntRange);
    }

    UIMenuSelector wide("W", nullptr, nullptr, 0);
    // The step is as large as an int allows, so a plain addition to INT_MAX - 1 or subtraction
    // from INT_MIN + 1 would overflow. Stepping has to stop at the ends of the range instead of
    // wrapping to the other side.
    ASSERT_EQ(wide.SetIntRange(INT_MIN, INT_MAX, INT_MAX), 0);
    wide.SetInt(INT_MAX - 1);
    wide.SetNextValue();
    EXPECT_EQ(wide.GetInt(), INT_MAX);
    wide.SetInt(INT_MIN + 1);
    wide.SetPrevValue();
    EXPECT_EQ(wide.GetInt(), INT_MIN);
    EXPECT_EQ(wide.SetIntRange(5, 4, 1), -1);

    UIMenuSelector detune("Detune", nullptr, nullptr, 0);
    ASSERT_EQ(detune.SetFloatRange(-1, 1, 0.5f, "%+.2f ct", true), 0);
    detune.SetFloat(0.3f);
    EXPECT_EQ(SelectorCaption(detune), "Detune: +0.30 ct");
    detune.SetNextValue(); // from the whole number below: 0 + 0.5
    EXPECT_FLOAT_EQ(detune.GetFloat(), 0.5f);
    detune.SetFloat(-0.7f);
    detune.SetPrevValue(); // from floor(-0.7 + 0.999) = 0
    EXPECT_FLOAT_EQ(detune.GetFloat(), -0.5f);
    detune.SetFloat(7);
    EXPECT_FLOAT_EQ(detune.GetFloat(), 1.0f);
    // A float format is checked before it is accepted: a string or integer conversion, %n, a
    // second %f or too much text each make the call fail. Two conversions are refused here,
    // although a title format for integers may repeat %d.
    for (const char* bad : {"%s", "%f %f", "%n", "%d%%%", "a format far too long %f"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(detune.SetFloatRange(0, 1, 1, bad), -1);
    }
    EXPECT_EQ(detune.SetFloatRange(1, 0, 1, "%f"), -1);
    EXPECT_EQ(detune.SetFloatRange(0, NAN, 1, "%f"), -1);
    // The refused calls must leave nothing behind. Both the value 1 and the earlier format with
    // its sign and " ct" are still in use, so validation has to come before any assignment.
    EXPECT_STREQ(SelectorCaption(detune).c_str(), "Detune: +1.00 ct");
}

// Names are stored in a bounded buffer and cut at a UTF-8 character boundary. The 126 letters fit,
// but only the first byte of the last character would, so the whole character is dropped and no
// broken sequence remains. A null name is stored as an empty one.
TEST(UIMenuSelectorModel, LongNamesAreCutBetweenCharacters)
{
    DefaultFontEngine engine;
    UIMenuSelector selector("S", nullptr, nullptr, 0);
    std::string name(126, 'a');
    name += "\xC3\xA9"; // 128 bytes: the two-byte character straddles the limit
    selector.AssignStringValuePair(name.c_str(), 1, nullptr);
    selector.AssignStringValuePair(nullptr, 2);
    EXPECT_EQ(std::string(selector.EntryAt(0)->name), std::string(126, 'a'));
    EXPECT_EQ(std::string(selector.EntryAt(1)->name), "");
}

// --- input ----------------------------------------------------------------------------------

EventLog* sSelectorHookLog = nullptr;

void SelectorTestHook(UIMenuSelector* selector, int index)
{
    sSelectorHookLog->Add("hook " + std::to_string(index) + " " + SelectorCaption(*selector));
}

// Runs a window with one selector under test. The test body scripts the input, while the tracking
// loop runs on the window's input thread; the mutex covers the step records both of them use.
// Tests that add several selectors in turn rely on Add to point the helpers at the newest.
class UIMenuSelectorInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sSelectorHookLog = &log;
        window = new test_support::HeldButtonWindow();
        UIWindowBase::InputClock inner = window->clock.Clock();
        // The clock is wrapped before Run, so no wait of the tracking loop escapes NoteStep. The
        // inner clock is captured by value because the local variable is gone once SetUp returns.
        window->SetInputClock({inner.now, [this, inner](std::int64_t microseconds) {
                                   NoteStep();
                                   inner.sleep(microseconds);
                               }});
        ASSERT_NE(window->Run(), 0);
        root = test_support::PlainElement(PRect(0, 0, 300, 100), "root");
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        presenter = std::make_shared<TitlePresenter>();
        scope = std::make_unique<PresenterScope>(presenter);
    }
    void TearDown() override
    {
        scope.reset();
        window->Quit();
        // Cleared after Quit, since SelectorTestHook uses the pointer without a null check and
        // would crash if it ran while the window was still shutting down.
        sSelectorHookLog = nullptr;
    }

    // A selector at (10, 10, 160, 34) that logs its changes.
    UIMenuSelector* Add(int flags, UIPopUp* menu = nullptr, const char* label = "Key")
    {
        auto* s = new UIMenuSelector(label, nullptr, menu, flags,
                                     UIMenuSelector::ChangeFunction([this](UIMenuSelector* m) {
                                         // The caption is read inside the callback, so the log
                                         // shows the state that the selector has already reached
                                         // when it reports.
                                         log.Add("changed " + SelectorCaption(*m));
                                     }));
        s->SetFrame(PRect(10, 10, 160, 34));
        UIViewLock lock(window);
        root->AddElement(s);
        selector = s;
        return s;
    }
    UIMenuSelector* AddNotes(int flags)
    {
        UIMenuSelector* s = Add(flags);
        // Sixty entries, from index 0 for note 60 to index 59 for note 119. That leaves enough
        // room above the start for the longest held press to step without reaching the end.
        s->AssignMIDINotes(60, 119, 0, 1);
        s->SetInt(60);
        return s;
    }

    // On the input thread, before each wait of the tracking loop.
    void NoteStep()
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Compares with the last index seen and records a time only when it moved. Since this runs
        // before the sleep, the time is that of the step and not of the end of the wait after it.
        // Clock values are microseconds, stored as milliseconds since the press.
        if (selector != nullptr && selector->Current() != lastCurrent) {
            lastCurrent = selector->Current();
            stepTimes.push_back((window->clock.Now() - start) / 1000);
        }
    }

    // This point and the two below are taken from PopupFrame at each call, so they follow the
    // current selector. The arrows are hit 3 units in from the right edge, near the top or the
    // bottom; Middle stays at the left, away from both.
    PPoint UpperArrow() const
    {
        const PRect box = selector->PopupFrame();
        return PPoint(box.right - 3, box.top + 2);
    }
    PPoint LowerArrow() const
    {
        const PRect box = selector->PopupFrame();
        return PPoint(box.right - 3, box.bottom - 2);
    }
    PPoint Middle() const
    {
        const PRect box = selector->PopupFrame();
        return PPoint(box.left + 5, (box.top + box.bottom) / 2);
    }

    void Hold(PPoint point, std::int64_t holdMs)
    {
        {
            // The records are reset before the press, so that the immediate first step counts as a
            // change at time 0. The inner block releases the mutex before HoldPress: NoteStep
            // needs it on the input thread, and tracking would stall if it were still held here.
            std::lock_guard<std::mutex> guard(mutex);
            start = window->clock.Now();
            lastCurrent = selector->Current();
            stepTimes.clear();
        }
        test_support::HoldPress(window, point, start + holdMs * 1000);
    }
    void Click(PPoint point, unsigned buttons = 1, int clicks = 1)
    {
        window->Press(point, buttons, 0, clicks).ReleaseButtons(point);
        Settle();
    }
    // Every queued press handled and every posted message delivered.
    void Settle() { test_support::SettleWindow(window); }
    std::shared_ptr<UIFlyingTextControl> OpenEdit(PPoint at, unsigned buttons = 1, int clicks = 1)
    {
        // The click only asks for the edit; the main thread pass sets it up. The result is null
        // when the press opened no entry, which some tests expect. The shared pointer keeps the
        // control alive even after editing has ended.
        Click(at, buttons, clicks);
        window->RunMainThreadPass(); // the edit's set-up
        return window->CurrentEditControl();
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    DefaultFontEngine engine;
    EventLog log;
    test_support::HeldButtonWindow* window = nullptr;
    UIElement* root = nullptr;
    UIMenuSelector* selector = nullptr;
    std::shared_ptr<TitlePresenter> presenter;
    std::unique_ptr<PresenterScope> scope;
    // Guards stepTimes, lastCurrent and start, which the test thread resets in Hold and the input
    // thread uses in NoteStep.
    std::mutex mutex;
    std::vector<std::int64_t> stepTimes; // ms after the press
    int lastCurrent = 0;
    std::int64_t start = 0;
};

// A held arrow steps at once, then after 400 and 200 ms, then 10 ms sooner
// each time down to 50 ms; the change is reported once, at the release.
TEST_F(UIMenuSelectorInput, HeldArrowRepeatsFasterDownToFiftyMilliseconds)
{
    AddNotes(UIMenuSelector::kArrowSteps);
    std::vector<std::int64_t> expected = {0, 400, 600};
    // The waits 190, 180 and so on down to 50 are 15 steps adding 1800 ms, which leads from 600 to
    // 2400. One more wait of 50 shows that the interval shrinks no further and gives 2450, the
    // nineteenth step.
    for (std::int64_t wait = 190; wait >= 50; wait -= 10)
        expected.push_back(expected.back() + wait);
    expected.push_back(expected.back() + 50);
    // Released 5 ms after the last expected step and 45 ms before the next would be due. Nineteen
    // steps from 60 end at 79.
    Hold(UpperArrow(), expected.back() + 5);
    EXPECT_EQ(stepTimes, expected);
    EXPECT_EQ(selector->GetInt(), 60 + int(expected.size()));
    EXPECT_EQ(log.Lines(), Lines{"changed " + SelectorCaption(*selector)});
    EXPECT_EQ(selector->ArrowHighlight(), 0);
}

// The lower half steps down; at the end of the table the arrow changes
// nothing and reports nothing; without kArrowSteps the right end is no
// arrow.
TEST_F(UIMenuSelectorInput, ArrowClicksReportOnlyChanges)
{
    AddNotes(UIMenuSelector::kArrowSteps | UIMenuSelector::kClickDoesNothing);
    // 100 ms is shorter than the first repeat delay of 400 ms, so each hold makes one step at
    // most. The values go 60, 61, 60, and the third hold finds the end of the table.
    Hold(UpperArrow(), 100);
    Hold(LowerArrow(), 100);
    Hold(LowerArrow(), 100);
    EXPECT_EQ(log.Lines(), (Lines{"changed Key: C#4", "changed Key: C4"}));
    log.Clear();
    // The new selector lies at the same frame as the first, which is still in the window and has
    // working arrows. An empty log therefore also shows that the press went to the newer one.
    AddNotes(UIMenuSelector::kClickDoesNothing);
    Hold(UpperArrow(), 100);
    EXPECT_TRUE(log.Lines().empty());
}

// What a press opens, by the flags, the buttons and the clicks.
TEST_F(UIMenuSelectorInput, PressesOpenTheMenusOrTheEntryAsTheFlagsSay)
{
    struct Case {
        const char* name;
        int flags;
        bool table;
        unsigned buttons;
        int clicks;
        int menus;
        bool edit;
    };
    constexpr int kOpens = UIMenuSelector::kClickOpensValueMenu;
    // The cases pair up to show precedence: kClickDoesNothing wins over kClickOpensValueMenu, a
    // value menu needs a table and otherwise gives way to the typed entry, and a double click
    // needs its own flag. Buttons value 2 is the right button, which opens a menu unless
    // kLeftButtonOnly is set.
    const Case cases[] = {
        {"a click opens the value menu", kOpens, true, 1, 1, 1, false},
        {"a click opens the entry without a table", kOpens, false, 1, 1, 0, true},
        {"a click opens the entry", 0, true, 1, 1, 0, true},
        {"a click does nothing", UIMenuSelector::kClickDoesNothing | kOpens, true, 1, 1, 0, false},
        {"a double click does nothing", kOpens, true, 1, 2, 0, false},
        {"a double click opens the entry", UIMenuSelector::kDoubleClickEdits, true, 1, 2, 0, true},
        {"the right button opens the value menu", 0, true, 2, 1, 1, false},
        {"the right button opens the given menu", 0, false, 2, 1, 1, false},
        {"the right button does nothing", UIMenuSelector::kLeftButtonOnly, true, 2, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The presenter counts over the whole test, so each case compares against the count from
        // before its own press.
        const int before = presenter->Calls();
        UIMenuSelector* s =
            c.table ? AddNotes(c.flags) : Add(c.flags, new UIPopUp(TArrayInit<const char*>({"A"})));
        if (!c.table) {
            ASSERT_EQ(s->SetIntRange(0, 10, 1), 0);
        }
        auto edit = OpenEdit(Middle(), c.buttons, c.clicks);
        EXPECT_EQ(presenter->Calls() - before, c.menus);
        EXPECT_EQ(edit != nullptr, c.edit);
        if (edit != nullptr)
            window->EndEditing(false);
        // Removing the selector under the lock leaves an empty root for the next case, which adds
        // its own at the same place.
        UIViewLock lock(window);
        root->RemoveAllChildElements(false, true);
    }
}

// A pick from the value menu reports through the change function, then the
// message (only without a hook), then the hook with index 0.
TEST_F(UIMenuSelectorInput, ValueMenuPickReportsThroughEveryChannel)
{
    PMessage message(0x53454C43); // 'SELC'
    message.SetHandlerFunction([this](PMessage*, void*) {
        log.Add("message");
        return true;
    });
    for (bool withHook : {false, true}) {
        SCOPED_TRACE(withHook);
        log.Clear();
        UIMenuSelector* s = AddNotes(UIMenuSelector::kClickOpensValueMenu);
        s->SetNotificationMessage(&message);
        if (withHook)
            s->SetHookFunction(SelectorTestHook);
        // The presenter picks the item by its title. E4 is four semitones above C4, hence the
        // value 64.
        presenter->Answer("E4");
        Click(Middle());
        EXPECT_EQ(s->GetInt(), 64);
        s->GenerateMenu(); // the mark follows before the next opening
        EXPECT_EQ(SelectorMenuItems(s->Menu()).substr(0, 20), "C4 C#4 D4 D#4 E4* F4");
        if (withHook)
            EXPECT_EQ(log.Lines(), (Lines{"changed Key: E4", "hook 0 Key: E4"}));
        else
            EXPECT_EQ(log.Lines(), (Lines{"changed Key: E4", "message"}));
        UIViewLock lock(window);
        root->RemoveAllChildElements(false, true);
    }
}

// The given menu shows its items behind the label on first use; a pick
// marks it, shows it under the title and calls the hook with its index.
TEST_F(UIMenuSelectorInput, GivenMenuPickSelectsTheItem)
{
    UIMenuSelector* s =
        Add(0, new UIPopUp(TArrayInit<const char*>({"Poly", "Mono", "Legato"})), "Mode");
    s->SetLabel("Mode"); // the title too
    s->SetHookFunction(SelectorTestHook);
    // Takes away the logging function that Add installed, so the hook's line is the only one the
    // log can receive.
    s->SetChangeFunction({});
    presenter->Answer("Mode: Legato");
    Click(Middle(), 2);
    EXPECT_EQ(presenter->Shown(), (Lines{"Mode: Poly", "Mode: Mono", "Mode: Legato"}));
    EXPECT_EQ(s->Selection(), 2);
    EXPECT_EQ(SelectorCaption(*s), "Mode: Legato");
    EXPECT_EQ(SelectorMenuItems(s->Menu()), "Mode: Poly Mode: Mono Mode: Legato*");
    EXPECT_EQ(log.Lines(), Lines{"hook 2 Mode: Legato"});
    presenter->Answer("");
    Click(Middle(), 2); // dismissed: nothing
    EXPECT_EQ(presenter->Shown().size(), 3u);
    EXPECT_EQ(log.Lines().size(), 1u);
}

// A wheel notch over the box steps and reports, even at the end of the
// table; its lit arrow is put out later, by the timer.
TEST_F(UIMenuSelectorInput, WheelReportsEvenAtTheEnd)
{
    AddNotes(0);
    const struct {
        float delta;
        int value;
    } notches[] = {{1, 61}, {-1, 60}, {-1, 60}};
    // Starting from 60, the third notch asks for a value below the table. The value stays at 60,
    // yet a third report is made, unlike an arrow press at the end.
    for (const auto& n : notches) {
        window->Wheel(Middle(), n.delta);
        window->ReplayScript();
        EXPECT_EQ(selector->GetInt(), n.value);
    }
    EXPECT_EQ(log.Lines(), (Lines{"changed Key: C#4", "changed Key: C4", "changed Key: C4"}));
    // The highlight changes on a timer, so it is polled, and each look is taken under the view
    // lock.
    EXPECT_TRUE(test_support::WaitUntil([&] {
        UIViewLock lock(window);
        return selector->ArrowHighlight() == 0;
    }));
    window->Wheel(PPoint(250, 80), 1); // outside
    window->ReplayScript();
    EXPECT_EQ(log.Lines().size(), 3u);
}

// Return reports in every case, even when the text was not changed or could not be read; Escape
// reports nothing. An unreadable text such as "many" or "nan" keeps the old value, a number out of
// range is clamped, and 0.25 is accepted although the step is 0.1, so typed numbers are not
// rounded to steps.
TEST_F(UIMenuSelectorInput, TypedEntrySetsRangesAndReports)
{
    struct Case {
        const char* name;
        bool floatRange;
        const char* typed; // null: the caption as it is
        int key;
        Lines expected;
    };
    const Case cases[] = {
        {"a number", false, "12", kReturn, {"changed Key: 12"}},
        {"the caption unchanged", false, nullptr, kReturn, {"changed Key: 8"}},
        {"clamped", false, "400", kReturn, {"changed Key: 32"}},
        {"no number changes nothing", false, "many", kReturn, {"changed Key: 8"}},
        {"cancelled", false, "12", kEscape, {}},
        {"a float", true, "0.25", kReturn, {"changed Key: 0.25"}},
        {"not a number", true, "nan", kReturn, {"changed Key: 0.50"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        UIMenuSelector* s = Add(0);
        if (c.floatRange) {
            ASSERT_EQ(s->SetFloatRange(0, 1, 0.1f, "%.2f"), 0);
            s->SetFloat(0.5f);
        } else {
            ASSERT_EQ(s->SetIntRange(1, 32, 1), 0);
            // Setting a value from code is silent: the change from the range's start to 8 is
            // absent from the expected lines, which hold only the report of the typed entry.
            s->SetInt(8);
        }
        auto edit = OpenEdit(Middle());
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(std::string(window->GetCurrentlyEditedText().String()),
                  c.floatRange ? "Key: 0.50" : "Key: 8");
        if (c.typed != nullptr) {
            edit->GrabKey(test_support::kEnd, 0, 0);
            // The entry opens with the full caption, label included. Twelve backspaces from the
            // end are more than the nine characters of "Key: 0.50", so the field is empty before
            // the new text goes in.
            for (int i = 0; i < 12; i++)
                edit->GrabKey(test_support::kBackspace, 0, 0);
            edit->GrabText(c.typed);
        }
        edit->GrabKey(c.key, 0, 0);
        EXPECT_EQ(log.Lines(), c.expected);
        EXPECT_EQ(window->TextEditingState(), 0);
        UIViewLock lock(window);
        root->RemoveAllChildElements(false, true);
    }
}

// An accepted entry that ends while the view lock is kept for another
// thread is not dropped: it is applied and reported once the lock is free.
TEST_F(UIMenuSelectorInput, TypedEntryKeptFromTheViewLockIsAppliedLater)
{
    UIMenuSelector* s = Add(0);
    ASSERT_EQ(s->SetIntRange(1, 32, 1), 0);
    s->SetInt(8);
    auto edit = OpenEdit(Middle());
    ASSERT_NE(edit, nullptr);
    edit->GrabKey(test_support::kEnd, 0, 0);
    for (int i = 0; i < 12; i++)
        edit->GrabKey(test_support::kBackspace, 0, 0);
    edit->GrabText("12");
    std::atomic<thread_id> elsewhere{0};
    // Takes the id of a thread that has already ended. Reserving the lock for it shuts out every
    // running thread, including this one.
    std::thread([&] { elsewhere = PThread::FindCurrent(); }).join();
    window->ViewHierarchyLocker()->AllowLockingForOneThread(elsewhere);
    // Return must come back without waiting for the view lock: it is freed only further down on
    // this same thread, so a blocking wait would hang the test.
    edit->GrabKey(kReturn, 0, 0);
    EXPECT_TRUE(log.Lines().empty()) << "nothing touched without the lock";
    window->ViewHierarchyLocker()->AllowLockingForOneThread(0);
    // The value is applied later from elsewhere, so the test waits for the report and then reads
    // the value under the lock.
    EXPECT_TRUE(test_support::WaitUntil([&] { return !log.Lines().empty(); }));
    EXPECT_EQ(log.Lines(), (Lines{"changed Key: 12"}));
    UIViewLock lock(window);
    EXPECT_EQ(s->GetInt(), 12);
}

// A selector deleted while its entry is open, or while its value menu is
// shown: the late end and the pick reach nobody.
TEST_F(UIMenuSelectorInput, DeletedWhileEditingOrWhileItsMenuIsOpen)
{
    UIMenuSelector* s = Add(0);
    ASSERT_EQ(s->SetIntRange(0, 10, 1), 0);
    auto edit = OpenEdit(Middle());
    ASSERT_NE(edit, nullptr);
    {
        UIViewLock lock(window);
        root->RemoveAllChildElements(false, true);
        // Stops NoteStep from reading a deleted selector, as it skips a null one.
        selector = nullptr;
    }
    EXPECT_EQ(window->TextEditingState(), 0);
    // Deleting the selector has already ended the editing, but the control is still alive through
    // the pointer held here. Its late text and Return must not call back into the deleted
    // selector.
    edit->GrabText("7");
    edit->GrabKey(kReturn, 0, 0);

    auto deleting = std::make_shared<PathPresenter>(std::vector<int>{3});
    // Takes the place of the fixture's presenter until the end of the test body, so it is gone
    // before TearDown removes the outer scope.
    PresenterScope deletingScope(deleting);
    AddNotes(UIMenuSelector::kClickOpensValueMenu);
    // Runs while the value menu is up and deletes its owner before the pick is handed back. The
    // selector's code must therefore not touch the object after the menu returns without checking
    // that it still exists.
    deleting->onShow = [this] {
        UIViewLock lock(window);
        root->RemoveAllChildElements(false, true);
        selector = nullptr;
    };
    Click(Middle());
    EXPECT_TRUE(log.Lines().empty());
}

} // namespace
