#include "ui/lists/UIList.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "tests/support/BlendByHand.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ui/ListWindowFixtures.h"
#include "tests/support/ui/WindowAnimationFixtures.h"
#include "ui/lists/UIScrollGroup.h"
#include "ui/lists/UIScrollbar.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{

using test_support::ListWindowTest;
using Log = std::vector<std::string>;

constexpr int kShiftKey = 1;

class ListMouseTest : public ListWindowTest
{
protected:
    void Lock() { ASSERT_TRUE(window->LockViewHierarchy()); }
    void Unlock() { window->UnlockViewHierarchy(); }
    void SelectRows(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            rows.at(name)->Select();
    }
    // Plays the script and waits until the window has handled it.
    void Play()
    {
        window->ReplayScript();
        EXPECT_TRUE(test_support::WaitUntil([this] { return window->PendingInputRecords() == 0; }));
    }
};

// A press on the background reports itself with code 7 and event 128 (left)
// or 256 (any other button); with flag 0x2 it first deselects every row,
// one hook call each and one event 4 when any was selected.
TEST_F(ListMouseTest, BackgroundPressReportsAndDeselects)
{
    struct Case {
        const char* name;
        int flags;
        int buttons;
        bool withSelection;
        Log log;
        const char* selected;
    };
    const Case cases[] = {
        {"Left", 0, 1, true, {"h7:0", "e128:0"}, "r1 r3"},
        {"Right", 0, 2, true, {"h7:0", "e256:0"}, "r1 r3"},
        {"BothButtonsCountAsOther", 0, 3, false, {"h7:0", "e256:0"}, ""},
        {"DeselectingLeft",
         UIList::kDeselectOnBackgroundPress,
         1,
         true,
         {"h3:1", "h3:3", "e4:-1", "h7:0", "e128:0"},
         ""},
        {"DeselectingWithNothingSelected",
         UIList::kDeselectOnBackgroundPress,
         1,
         false,
         {"h7:0", "e128:0"},
         ""},
        {"RubberBandListWithRightButton",
         UIList::kRubberBand,
         2,
         true,
         {"h7:0", "e256:0"},
         "r1 r3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeList(c.flags);
        AddRows({"r0", "r1", "r2", "r3"});
        if (c.withSelection)
            SelectRows({"r1", "r3"});
        TakeLog();
        list->MouseDown(PPoint(60, 90), c.buttons, 0, 1);
        EXPECT_EQ(TakeLog(), c.log);
        EXPECT_EQ(Selected(), c.selected);
        EXPECT_EQ(list->LastPressButtons(), c.buttons);
        EXPECT_EQ(list->LastPressPoint(), PPoint(60, 90));
    }
}

struct BandCase {
    const char* name;
    int modifiers;
    std::vector<const char*> preselected;
    std::vector<PPoint> path; // press, moves; released at the last point
    const char* selected;
    Log log;
};

// The rubber band selects the rows it covers, deselects the rows it leaves
// and, at the release, reports what it changed against the selection before
// the press: code 3 per row it deselected, event 4, code 2 per row it
// selected, event 2; nothing when nothing changed. A pending notification
// of an earlier selection is not delivered again.
TEST_F(ListMouseTest, RubberBandSelectsWhatItCoversAndReportsTheChange)
{
    // Rows r0..r5 span y 0..70; below them the list's background.
    const BandCase cases[] = {
        {"DownThenBackUp",
         0,
         {},
         {InRow(1, 5), InRow(3, 5), InRow(2, 5)},
         "r1 r2",
         {"h2:1", "h2:2", "e2:-1"}},
        {"ClearsTheSelectionFirst",
         0,
         {"r4"},
         {InRow(1, 5), InRow(2, 5)},
         "r1 r2",
         {"h3:4", "e4:-1", "h2:1", "h2:2", "e2:-1"}},
        {"ShiftAddsToTheSelection",
         kShiftKey,
         {"r4"},
         {InRow(0, 5), InRow(1, 5)},
         "r0 r1 r4",
         {"h2:0", "h2:1", "e2:-1"}},
        {"RowAlreadySelectedIsNoChange",
         0,
         {"r1"},
         {InRow(1, 5), InRow(2, 5)},
         "r1 r2",
         {"h2:2", "e2:-1"}},
        // From the background below the rows the anchor is past the last row.
        {"FromBelowTheRowsUpwards",
         0,
         {},
         {PPoint(60, 90), InRow(3, 5)},
         "r3 r4 r5",
         {"h2:3", "h2:4", "h2:5", "e2:-1"}},
        // Leaving every row deselects what the band selected since it last
        // left them; coming back selects again.
        {"OutAndBackIn",
         0,
         {},
         {PPoint(60, 90), InRow(3, 5), InRow(4, 5), PPoint(60, 95), InRow(2, 5)},
         "r2 r3 r4 r5",
         {"h2:2", "h2:3", "h2:4", "h2:5", "e2:-1"}},
        {"EndingOutsideTheRows", 0, {}, {PPoint(60, 90), InRow(4, 5), PPoint(60, 95)}, "", {}},
        {"CrossingTheAnchorUpwards",
         0,
         {},
         {InRow(2, 5), InRow(4, 5), InRow(0, 5)},
         "r0 r1 r2",
         {"h2:0", "h2:1", "h2:2", "e2:-1"}},
        {"ChangingNothingReportsNothing", 0, {}, {PPoint(60, 90), PPoint(70, 95)}, "", {}},
    };
    rowsTakePresses = false;
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.name);
        MakeList(UIList::kRubberBand);
        AddRows({"r0", "r1", "r2", "r3", "r4", "r5"});
        Lock();
        for (const char* name : c.preselected)
            list->Select(list->IndexOf(rows.at(name)), false); // leaves a notification pending
        Unlock();
        TakeLog();
        window->Press(c.path[0], 1, c.modifiers);
        for (std::size_t i = 1; i < c.path.size(); i++)
            window->Move(c.path[i]);
        window->ReleaseButtons(c.path.back());
        Play();
        Lock();
        EXPECT_FALSE(list->RubberBandActive());
        EXPECT_EQ(Selected(), c.selected);
        Unlock();
        EXPECT_EQ(TakeLog(), c.log);
    }
}

// Rows hidden in a collapsed branch lie under no band: sweeping over their
// parent selects it alone.
TEST_F(ListMouseTest, RubberBandLeavesRowsOfACollapsedBranchAlone)
{
    rowsTakePresses = false;
    MakeList(UIList::kRubberBand);
    Add("p");
    Add("c1", "p");
    Add("c2", "p");
    Add("r1");
    Lock();
    list->ExpandItem(rows.at("p"), false);
    Unlock();
    TakeLog();
    window->Press(PPoint(60, 90));
    window->Move(InRow(0, 5));
    window->ReleaseButtons(InRow(0, 5));
    Play();
    Lock();
    EXPECT_EQ(Order(), "p (c1) (c2) r1");
    EXPECT_EQ(Selected(), "p r1");
    Unlock();
    EXPECT_EQ(TakeLog(), (Log{"h2:0", "h2:3", "e2:-1"}));
}

// While tracked, the band is drawn over the list in the theme's band colour
// at alpha 0x60, cut at the list's frame; after the release it is gone.
TEST_F(ListMouseTest, BandIsDrawnWhileTrackedAndClippedToTheList)
{
    rowsTakePresses = false;
    MakeList(UIList::kRubberBand);
    AddRows({"r0"});
    const std::uint32_t colour = (p_resolve_color(0xF10000) & 0xFFFFFFu) | 0x60000000u;
    // Inside the band; left of it; below it; right of the list.
    const PPoint probes[] = {PPoint(100, 90), PPoint(39, 90), PPoint(100, 97), PPoint(205, 90)};
    // Each picture is drawn over an earlier one of a single colour.
    auto renderAll = [this, &probes] {
        window->FillBuffer(test_support::kStale);
        EXPECT_TRUE(window->LockViewHierarchy());
        window->Invalidate();
        window->UnlockViewHierarchy();
        window->RunMainThreadPass();
        std::vector<std::uint32_t> seen;
        for (PPoint p : probes)
            seen.push_back(window->Pixel(int(p.x), int(p.y)));
        return seen;
    };
    renderAll(); // the first pass sizes the buffer
    // Below the row: the band from (40, 80) to (215, 95) overlaps no row.
    window->Press(PPoint(40, 80));
    for (int i = 0; i < 3; i++)
        window->Move(PPoint(215, 95));
    window->ReleaseButtons(PPoint(215, 95));
    int moves = 0;
    std::vector<std::uint32_t> during;
    window->onPointerStep = [&](const test_support::ScriptStep& step) {
        // At the third move the first has been handled: the band reaches
        // (215, 95).
        if (step.kind == test_support::ScriptStep::kMove && ++moves == 3)
            during = renderAll();
    };
    Play();
    window->onPointerStep = nullptr;
    EXPECT_FALSE(list->RubberBandActive());
    const std::vector<std::uint32_t> after = renderAll();
    const std::uint32_t stale = test_support::kStale;
    EXPECT_EQ(during, (std::vector<std::uint32_t>{test_support::BlendByHand(stale, colour), stale,
                                                  stale, stale}));
    EXPECT_EQ(after, (std::vector<std::uint32_t>{stale, stale, stale, stale}));
}

// The list's own smooth wheel: a tick moves the content 14 pixels in all
// (4 + 3.5 + ... decaying by 0.5, less the first 0.5) and stops exactly at
// either end.
TEST_F(ListMouseTest, SmoothWheelTickMoves14PixelsAndStopsAtTheEnds)
{
    MakeList(UIList::kSmoothWheel);
    for (int i = 0; i < 20; i++)
        Add(("r" + std::to_string(i)).c_str());
    // 20 rows of 12 less one spacing: 238 high, shown 100: positions 0..138.
    // The window's animation thread may read the clock until the fixture
    // ends the window, after this body: the time outlives both.
    static std::atomic<unsigned long long> now;
    now = test_support::kAnimationStart;
    UIWindowBase::AnimationClock clock;
    clock.now = [] { return now.load(); };
    clock.sleepUntil = [](unsigned long long) { std::this_thread::yield(); };
    window->SetAnimationClock(clock);
    struct Case {
        const char* name;
        float from;
        float delta;
        float to;
    };
    const Case cases[] = {
        {"DownFromTheTop", 0, -1, 14},
        {"UpFromTheMiddle", 60, 1, 46},
        {"DownNearTheEndStopsAtIt", 130, -1, 138},
        {"UpNearTheStartStopsAtIt", 5, 1, 0},
    };
    Lock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list->SetDataPosition(PPoint(0, c.from), true);
        ASSERT_EQ(list->DataPosition().y, c.from);
        list->MouseWheel(PPoint(50, 50), c.delta, 0);
        ASSERT_NE(list->SmoothScroll().animation, nullptr);
        for (int i = 0; i < 40 && list->SmoothScroll().animation != nullptr; i++) {
            now += 16666;
            window->RenderAllAnimations();
        }
        EXPECT_EQ(list->SmoothScroll().animation, nullptr);
        EXPECT_EQ(list->DataPosition().y, c.to);
        EXPECT_EQ(list->SmoothScroll().speed, 0.0f);
        // Wheel ticks closer than 12 ms count once: space the cases.
        std::this_thread::sleep_for(std::chrono::milliseconds(13));
    }
    Unlock();
}

// Without flag 0x80000 the wheel goes to the vertical scroll bar, to the
// horizontal one only when there is no vertical one, and nowhere without
// bars; the trackpad goes to both.
TEST_F(ListMouseTest, WheelGoesToTheVerticalBarElseTheHorizontal)
{
    struct Case {
        const char* name;
        int horizontalMode;
        int verticalMode;
        bool horizontalMoves;
        bool verticalMoves;
    };
    const Case cases[] = {
        {"Both", 2, 2, false, true},
        {"VerticalOnly", 0, 2, false, true},
        {"HorizontalOnly", 2, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* target = new UIList(0);
        UIScrollGroup group(0, "group", c.horizontalMode, c.verticalMode, target, nullptr);
        group.SetFrame(PRect(0, 0, 116, 116));
        group.RecalculateElements(PRect(0, 0, 116, 116));
        target->MouseWheel(PPoint(5, 5), -1, 0);
        EXPECT_EQ(group.Scrollbar(0)->SmoothScroll().speed != 0, c.horizontalMoves);
        EXPECT_EQ(group.Scrollbar(1)->SmoothScroll().speed != 0, c.verticalMoves);
    }
    UIList alone(0);
    alone.MouseWheel(PPoint(5, 5), -1, 0); // no bars: ignored
    EXPECT_EQ(alone.DataPosition(), PPoint(0, 0));

    // The content is as wide as the list: only the vertical bar can move it.
    auto* target = new UIList(0);
    UIScrollGroup group(0, "group", 2, 2, target, nullptr);
    group.SetFrame(PRect(0, 0, 116, 116));
    group.RecalculateElements(PRect(0, 0, 116, 116));
    for (int i = 0; i < 20; i++)
        target->AddItem(new test_support::ListTestRow("r", 10, 0));
    target->RecalculateList(true);
    target->Trackpad(PPoint(5, 5), 7, 11, 0);
    EXPECT_EQ(target->DataPosition(), PPoint(0, 11));
}

// Auto-scroll: a drag within one standard button height inside the top or
// bottom edge scrolls towards the start or the end; in between a running
// motion coasts (mode 0) and none is started; sideways out of the list, or
// without a drag, the mode drops to 0 without asking for a motion.
TEST_F(ListMouseTest, AutoScrollFollowsTheDragNearTheEdges)
{
    MakeList(UIList::kAutoScrollDrags);
    for (int i = 0; i < 20; i++)
        Add(("r" + std::to_string(i)).c_str());
    PFont* font = PFontEngine::Default()->GetSystemFont();
    const float h = PFontEngine::Default()->GetStandardButtonHeight(nullptr, font);
    font->Release();
    ASSERT_GT(h, 2);
    ASSERT_LT(h, 40);
    PMessage drag(0x55496C69); // 'UIli'
    struct Step {
        const char* name;
        PPoint point;
        bool withDrag;
        int mode;
        bool running;
    };
    const Step steps[] = {
        {"MiddleStartsNothing", PPoint(50, 50), true, 0, false},
        {"TopBand", PPoint(50, 1), true, 1, true},
        {"JustBelowTheTopBand", PPoint(50, h), true, 0, true},
        {"BottomBand", PPoint(50, 99), true, 2, true},
        {"BottomEdgeItselfIsOutside", PPoint(50, 100), true, 0, true},
        {"BottomBandAgain", PPoint(50, 100 - h + 1), true, 2, true},
        {"RightOfTheList", PPoint(201, 99), true, 0, true},
        {"WithoutADrag", PPoint(50, 1), false, 0, true},
    };
    Lock();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        list->GlobalMouseMoved(s.point, s.withDrag ? &drag : nullptr);
        EXPECT_EQ(list->SmoothScroll().scrollMode, s.mode);
        EXPECT_EQ(list->SmoothScroll().animation != nullptr, s.running);
    }
    Unlock();

    MakeList(0); // not following drags
    Add("r0");
    Lock();
    list->GlobalMouseMoved(PPoint(50, 1), &drag);
    EXPECT_EQ(list->SmoothScroll().scrollMode, 0);
    EXPECT_EQ(list->SmoothScroll().animation, nullptr);
    Unlock();
}

} // namespace
