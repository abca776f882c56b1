#include "ui/window/UIWindowBase.h"

#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

using test_support::EventLog;
using test_support::InputWindow;
using test_support::PointerElement;
using test_support::ScriptStep;
using test_support::WaitForInputIdle;

namespace
{

using Lines = std::vector<std::string>;

class WindowInputTest : public ::testing::Test
{
protected:
    void TearDown() override { w.window->Quit(); }
    // Replays the script and waits until every press and release is handled.
    void Replay()
    {
        w.window->ReplayScript();
        WaitForInputIdle(w.window);
    }

    EventLog log;
    InputWindow w{&log};
};

// A release that arrives while the press handler tracks is queued behind the
// press: the element gets it on the input thread after its handler returned,
// and the moves it tracked meanwhile hover nothing.
TEST_F(WindowInputTest, ReleaseReachesTrackingHandlerOnlyAfterItReturned)
{
    w.a->onDown = [this](PPoint) {
        w.window->TrackMouse([this](PPoint point) { log.Add("track " + test_support::At(point)); },
                             true);
    };
    w.window->Press(PPoint(20, 20))
        .Move(PPoint(25, 20))
        .Move(PPoint(30, 22))
        .ReleaseButtons(PPoint(30, 22));
    Replay();

    EXPECT_EQ(log.Lines(), (Lines{"a down 20,20 b1 m0 c1", "track 25,20", "track 30,22",
                                  "a down end", "a up 30,22"}));
    const std::string test = test_support::CurrentThreadName();
    for (const std::string& thread : log.Threads()) {
        EXPECT_EQ(thread, "processorthread");
        EXPECT_NE(thread, test);
    }
    EXPECT_EQ(w.window->TrackingDepth(), 0);
    EXPECT_EQ(w.window->PressedElement(), nullptr);
}

// The record a press handler receives: the middle button arrives as the
// right one, the Option key held at the time joins the modifiers, and the
// platform's click count restarts at a press more than 5 pixels away.
TEST_F(WindowInputTest, PressCarriesButtonsOptionAndRestartedClickCount)
{
    w.window->SetCurrentModifiers(0x4 | 0x1);
    w.window->Press(PPoint(20, 20), 4, 0x2).ReleaseButtons(PPoint(20, 20));
    Replay();
    EXPECT_EQ(log.Lines(), (Lines{"a down 20,20 b2 m6 c1", "a down end", "a up 20,20"}));
    w.window->SetCurrentModifiers(0);

    struct Case {
        PPoint second;
        int clicks;
    };
    const Case cases[] = {
        {PPoint(25, 25), 2}, {PPoint(15, 15), 2}, {PPoint(26, 20), 1},
        {PPoint(20, 26), 1}, {PPoint(14, 20), 1}, {PPoint(20, 14), 1},
    };
    for (const Case& c : cases) {
        log.Clear();
        w.window->Press(PPoint(20, 20), 1, 0, 1)
            .ReleaseButtons(PPoint(20, 20))
            .Press(c.second, 1, 0, 2)
            .ReleaseButtons(c.second);
        Replay();
        const Lines lines = log.Lines();
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[3],
                  "a down " + test_support::At(c.second) + " b1 m0 c" + std::to_string(c.clicks))
            << test_support::At(c.second);
    }
}

// TrackMouseButton waits the callback's answer in whole 10 ms steps while
// the button stays down: 25,000 µs is two steps, 9,999 µs none.
TEST_F(WindowInputTest, TrackMouseButtonWaitsInWholeSteps)
{
    std::promise<void> third;
    w.a->onDown = [&](PPoint) {
        int calls = 0;
        w.window->TrackMouseButton([&](PPoint) {
            calls++;
            if (calls <= 3)
                log.Add("call");
            if (calls == 1) {
                w.clock.LogSleeps(true);
                return 25000;
            }
            if (calls == 2)
                return 9999;
            if (calls == 3) {
                w.clock.LogSleeps(false);
                third.set_value();
            }
            return 0;
        });
    };
    w.window->Press(PPoint(20, 20));
    w.window->ReplayScript();
    third.get_future().wait();
    w.window->ReleaseButtons(PPoint(20, 20));
    Replay();
    EXPECT_EQ(log.Lines(), (Lines{"a down 20,20 b1 m0 c1", "call", "sleep 10000", "sleep 10000",
                                  "call", "call", "a down end", "a up 20,20"}));
}

// WaitForMouseClick answers the next press after the release; moves while it
// waits hover only in the variant that enables them. The press it waited for
// is still delivered, after the handler, to the element under it.
TEST_F(WindowInputTest, WaitForMouseClickAnswersTheNextPress)
{
    for (const bool enableMoves : {false, true}) {
        log.Clear();
        w.a->onDown = [this, enableMoves](PPoint) {
            const PPoint click = enableMoves ? w.window->WaitForMouseClickEnableMouseMoved()
                                             : w.window->WaitForMouseClick();
            log.Add("click " + test_support::At(click));
        };
        w.window->Press(PPoint(20, 20))
            .Move(PPoint(70, 20))
            .ReleaseButtons(PPoint(70, 20))
            .Press(PPoint(80, 30))
            .ReleaseButtons(PPoint(80, 30))
            .Move(PPoint(150, 80));
        Replay();
        Lines expected{"a down 20,20 b1 m0 c1"};
        if (enableMoves)
            expected.push_back("b entered 70,20");
        const Lines tail{"click 80,30",           "a down end", "a up 70,20",
                         "b down 80,30 b1 m0 c1", "b down end", "b up 80,30"};
        expected.insert(expected.end(), tail.begin(), tail.end());
        if (enableMoves)
            expected.push_back("b exited 150,80");
        EXPECT_EQ(log.Lines(), expected) << (enableMoves ? "moves enabled" : "moves ignored");
    }
}

// IsHold and IsDrag against scripted pointers; the answer is taken before
// any remaining release.
TEST_F(WindowInputTest, HoldAndDragDetection)
{
    enum Question { kHold, kDrag };
    struct Case {
        const char* what;
        Question question;
        std::vector<ScriptStep> steps; // after the press at (20, 20)
        bool expected;
        bool releaseAfter;
    };
    auto move = [](float x, float y) {
        ScriptStep step;
        step.kind = ScriptStep::kMove;
        step.point = PPoint(x, y);
        return step;
    };
    auto release = [](float x, float y) {
        ScriptStep step;
        step.kind = ScriptStep::kRelease;
        step.point = PPoint(x, y);
        return step;
    };
    const Case cases[] = {
        {"hold still", kHold, {}, true, true},
        {"hold, one pixel", kHold, {move(21, 20)}, false, true},
        {"hold, released", kHold, {release(20, 20)}, false, false},
        {"drag 6 on x", kDrag, {move(26, 20)}, true, true},
        {"drag 6 on y", kDrag, {move(20, 14)}, true, true},
        {"drag 5, released", kDrag, {move(25, 25), release(25, 25)}, false, false},
        {"drag seen with the release", kDrag, {release(30, 20)}, true, false},
        {"drag, held still", kDrag, {}, true, true},
    };
    for (const Case& c : cases) {
        std::promise<bool> answer;
        std::int64_t started = 0;
        w.a->onDown = [&](PPoint) {
            started = w.clock.Now();
            answer.set_value(c.question == kHold ? w.window->IsHold() : w.window->IsDrag());
        };
        std::future<bool> result = answer.get_future();
        w.window->Press(PPoint(20, 20));
        for (const ScriptStep& step : c.steps) {
            if (step.kind == ScriptStep::kMove)
                w.window->Move(step.point);
            else
                w.window->ReleaseButtons(step.point);
        }
        w.window->ReplayScript();
        EXPECT_EQ(result.get(), c.expected) << c.what;
        if (c.releaseAfter)
            w.window->ReleaseButtons(PPoint(20, 20));
        Replay();
        if (std::string(c.what) == "drag, held still") {
            EXPECT_GE(w.clock.Now() - started, UIWindowBase::DragMaxWaitDuration());
        }
        if (std::string(c.what) == "hold still") {
            EXPECT_EQ(w.clock.Now() - started, 150 * 4000);
        }
    }
}

// Hovering: entered, inside, exited; the same pixel twice is one move; a
// disabled element hears only its exit; beyond 50 pixels outside the window
// nothing is told unless something is hovered.
TEST_F(WindowInputTest, HoverEntersStaysAndLeaves)
{
    auto* c = w.Add(new PointerElement(PRect(110, 10, 150, 50), "c", &log));
    c->SetEnabled(false);
    auto* g = w.Add(new PointerElement(PRect(0, 90, 5, 95), "g", &log, 0));
    w.window->SubscribeToGlobalEvents(g, false, true, false);

    w.window->Move(PPoint(20, 20))
        .Move(PPoint(21, 20))
        .Move(PPoint(21, 20))
        .Move(PPoint(70, 20))
        .Move(PPoint(120, 20))
        .Move(PPoint(180, 80))
        .Move(PPoint(260, 20))
        .Move(PPoint(20, 20))
        .Move(PPoint(200, 160));
    Replay();
    EXPECT_EQ(log.Lines(), (Lines{
                               "g global move 20,20",
                               "a entered 20,20",
                               "g global move 21,20",
                               "a inside 21,20",
                               "g global move 70,20",
                               "a exited 70,20",
                               "b entered 70,20",
                               "g global move 120,20",
                               "b exited 120,20",
                               "g global move 180,80",
                               "c exited 180,80",
                               "g global move 20,20",
                               "a entered 20,20",
                               "g global move 200,160",
                               "a exited 200,160",
                           }));
    EXPECT_EQ(w.window->HoveredElement(), nullptr);
}

// The global press and release subscribers hear every press and release
// first (disabled ones not); a press on a disabled element reaches only
// them, and so does its release.
TEST_F(WindowInputTest, GlobalSubscribersAndDisabledTarget)
{
    auto* c = w.Add(new PointerElement(PRect(110, 10, 150, 50), "c", &log));
    c->SetEnabled(false);
    auto* g = w.Add(new PointerElement(PRect(0, 90, 5, 95), "g", &log, 0));
    auto* off = w.Add(new PointerElement(PRect(5, 90, 9, 95), "off", &log, 0));
    off->SetEnabled(false);
    w.window->SubscribeToGlobalEvents(g, true, false, true);
    w.window->SubscribeToGlobalEvents(off, true, true, true);

    w.window->Press(PPoint(120, 20), 1, 0, 1)
        .ReleaseButtons(PPoint(120, 20))
        .Press(PPoint(30, 30), 1, 0, 1)
        .ReleaseButtons(PPoint(31, 30));
    Replay();
    EXPECT_EQ(log.Lines(), (Lines{"g global down 120,20 b1 c1", "g global up 120,20",
                                  "g global down 30,30 b1 c1", "a down 30,30 b1 m0 c1",
                                  "a down end", "g global up 31,30", "a up 31,30"}));

    log.Clear();
    w.window->UnsubscribeFromGlobalEvents(g);
    w.window->Press(PPoint(30, 30)).ReleaseButtons(PPoint(30, 30));
    Replay();
    EXPECT_EQ(log.Lines(), (Lines{"a down 30,30 b1 m0 c1", "a down end", "a up 30,30"}));
}

// A pointer that leaves the window with the button down releases the
// pressed element at the first move outside; the real release later reaches
// only the global subscribers. DisableMouseUpDispatch drops a pending
// release.
TEST_F(WindowInputTest, LeavingTheWindowOrDisablingDropsTheRelease)
{
    auto* g = w.Add(new PointerElement(PRect(0, 90, 5, 95), "g", &log, 0));
    w.window->SubscribeToGlobalEvents(g, false, false, true);

    w.window->Press(PPoint(20, 20))
        .Move(PPoint(220, 20))
        .Move(PPoint(230, 20))
        .ReleaseButtons(PPoint(240, 20));
    Replay();
    EXPECT_EQ(log.Lines(),
              (Lines{"a down 20,20 b1 m0 c1", "a down end", "a up 220,20", "g global up 240,20"}));

    log.Clear();
    w.a->onDown = [this](PPoint) { w.window->DisableMouseUpDispatch(); };
    w.window->Press(PPoint(20, 20)).ReleaseButtons(PPoint(20, 20));
    Replay();
    EXPECT_EQ(log.Lines(), (Lines{"a down 20,20 b1 m0 c1", "a down end", "g global up 20,20"}));
}

// SendExitedElement tells the hovered element when it lies in the subtree;
// the wheel reaches the enabled element under the pointer with the Option
// key added.
TEST_F(WindowInputTest, ExitNoticesAndWheel)
{
    w.window->Move(PPoint(20, 20));
    w.window->ReplayScript();
    log.Clear();
    w.window->SendExitedElement(w.b);
    w.window->SendExitedElement(w.root);
    w.window->SendExitedElement(nullptr);
    EXPECT_EQ(log.Lines(), (Lines{"a exited 0,0", "a exited 0,0"}));
    EXPECT_EQ(w.window->HoveredElement(), w.a);

    log.Clear();
    w.b->SetEnabled(false);
    w.window->SetCurrentModifiers(0x4);
    w.window->Wheel(PPoint(20, 20), 1.5f, 0x1)
        .Wheel(PPoint(70, 20), 2.0f)
        .Wheel(PPoint(150, 80), 3.0f);
    w.window->ReplayScript();
    EXPECT_EQ(log.Lines(), (Lines{"a wheel 20,20 1.500000 m5"}));
}

// Focus: the handler hears every change; the focus element is stored.
TEST_F(WindowInputTest, FocusChangesReachTheHandler)
{
    std::vector<std::pair<UIWindowBase*, bool>> heard;
    w.window->HandleFocusChanged(true); // no handler: nothing
    w.window->SetFocusChangedHandler(
        [&heard](UIWindowBase* window, bool focused) { heard.emplace_back(window, focused); });
    w.window->HandleFocusChanged(false);
    w.window->HandleFocusChanged(true);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], std::make_pair(static_cast<UIWindowBase*>(w.window), false));
    EXPECT_EQ(heard[1], std::make_pair(static_cast<UIWindowBase*>(w.window), true));

    EXPECT_EQ(w.window->FocusElement(), nullptr);
    w.window->SetFocusElement(w.b);
    EXPECT_EQ(w.window->FocusElement(), w.b);
}

// Takes what its switches say and records everything it is offered.
class RecordingGrab : public UIInputGrab
{
public:
    explicit RecordingGrab(EventLog* log, bool takes) : fLog(log), fTakes(takes) {}
    bool GrabMouseDown(PPoint point, int buttons, int, int) override
    {
        fLog->Add("grab down " + test_support::At(point) + " b" + std::to_string(buttons));
        return fTakes;
    }
    bool GrabMouseUp(PPoint point) override
    {
        fLog->Add("grab up " + test_support::At(point));
        return fTakes;
    }
    bool GrabMouseMoved(PPoint) override { return fTakes; }
    bool GrabMouseWheel(PPoint, float) override
    {
        fLog->Add("grab wheel");
        return fTakes;
    }

private:
    EventLog* fLog;
    bool fTakes;
};

// A grab sees the pointer before the elements: what it takes reaches no
// element and never the input thread; what it declines goes on as usual, and
// once it is removed it is asked nothing.
TEST_F(WindowInputTest, InputGrabsAreAskedTopFirst)
{
    auto declining = std::make_shared<RecordingGrab>(&log, false);
    auto taking = std::make_shared<RecordingGrab>(&log, true);
    w.window->PushInputGrab(declining);
    w.window->PushInputGrab(taking);
    w.window->Press(PPoint(20, 20)).ReleaseButtons(PPoint(20, 20)).Wheel(PPoint(20, 20), 1.0f);
    Replay();
    EXPECT_EQ(log.Lines(), (Lines{"grab down 20,20 b1", "grab up 20,20", "grab wheel"}));
    EXPECT_EQ(w.window->PendingInputRecords(), 0);

    log.Clear();
    w.window->RemoveInputGrab(taking.get());
    w.window->Press(PPoint(20, 20)).ReleaseButtons(PPoint(20, 20));
    Replay();
    // The grab is asked on the main thread, the element answers on the input
    // thread: each in its own order.
    Lines grabbed, reached;
    for (const std::string& line : log.Lines())
        (line.rfind("grab", 0) == 0 ? grabbed : reached).push_back(line);
    EXPECT_EQ(grabbed, (Lines{"grab down 20,20 b1", "grab up 20,20"}));
    EXPECT_EQ(reached, (Lines{"a down 20,20 b1 m0 c1", "a down end", "a up 20,20"}));
    w.window->RemoveInputGrab(declining.get());
    EXPECT_FALSE(w.window->HasInputGrab());
}

} // namespace

namespace
{

// A layer belongs to the element whose press opened it, and to what opened
// that element's layer in turn: RemoveLayersOpenedFrom closes exactly those,
// top first, and leaves the layers opened otherwise.
TEST_F(WindowInputTest, LayersOpenedFromAnElementCloseWithIt)
{
    layer_id fromA = 0;
    layer_id fromB = 0;
    UIElement* inA = nullptr;
    w.a->onDown = [&](PPoint) {
        UIElement* layer = test_support::PlainElement(PRect(0, 0, 40, 20), "from a");
        inA = test_support::PlainElement(PRect(0, 0, 10, 10), "inside");
        UIViewLock lock(w.window);
        layer->AddElement(inA);
        fromA = w.window->AddLayer(layer, PPoint(100, 60), 1, 0, 0, false, 0, 0);
    };
    w.b->onDown = [&](PPoint) {
        fromB = w.window->AddLayer(test_support::PlainElement(PRect(0, 0, 40, 20), "from b"),
                                   PPoint(100, 60), 1, 0, 0, false, 0, 0);
    };
    const layer_id loose =
        w.window->AddLayer(test_support::PlainElement(PRect(0, 0, 40, 20), "loose"), PPoint(0, 60),
                           1, 0, 0, false, 0, 0);
    test_support::ClickAt(w.window, PPoint(20, 20));
    test_support::ClickAt(w.window, PPoint(70, 20));
    ASSERT_NE(fromA, 0u);
    ASSERT_NE(fromB, 0u);
    // Opened from an element of the first layer.
    const layer_id nested =
        w.window->AddLayer(test_support::PlainElement(PRect(0, 0, 40, 20), "nested"), PPoint(0, 0),
                           1, 0, 0, false, 0, 0);
    w.window->SetLayerOpener(nested, inA);
    // A menu kept above the other layers, and a submenu opened from it that
    // is stacked below it.
    UIElement* menu = test_support::PlainElement(PRect(0, 0, 40, 20), "menu");
    UIElement* inMenu = test_support::PlainElement(PRect(0, 0, 10, 10), "item");
    {
        UIViewLock lock(w.window);
        menu->AddElement(inMenu);
    }
    const layer_id topmost = w.window->AddLayer(menu, PPoint(0, 0), 1, UIWindowBase::LAYER_TOPMOST, 0, false, 0, 0);
    w.window->SetLayerOpener(topmost, inA);
    const layer_id below =
        w.window->AddLayer(test_support::PlainElement(PRect(0, 0, 40, 20), "submenu"), PPoint(0, 0),
                           1, 0, 0, false, 0, 0);
    w.window->SetLayerOpener(below, inMenu);

    w.window->RemoveLayersOpenedFrom(w.a);
    EXPECT_FALSE(w.window->IsLayerValid(fromA));
    EXPECT_FALSE(w.window->IsLayerValid(nested));
    EXPECT_FALSE(w.window->IsLayerValid(topmost));
    EXPECT_FALSE(w.window->IsLayerValid(below));
    EXPECT_TRUE(w.window->IsLayerValid(fromB));
    EXPECT_TRUE(w.window->IsLayerValid(loose));

    w.window->RemoveLayersOpenedFrom(w.root);
    EXPECT_FALSE(w.window->IsLayerValid(fromB));
    EXPECT_TRUE(w.window->IsLayerValid(loose));
}

// A pop-up may outlive the element that opened it (a row rebuilt, a layer
// closed under it): it then belongs to what held that element, so that it
// still closes with it, however the element left.
TEST_F(WindowInputTest, LayersOutliveTheirOpenerButStillCloseWithWhatHeldIt)
{
    struct Case {
        const char* name;
        std::function<void(UIElement* group, UIElement* row)> leave;
    };
    const std::vector<Case> cases = {
        {"removed", [](UIElement* group, UIElement* row) { group->RemoveElement(row, false); }},
        {"all removed",
         [](UIElement* group, UIElement*) { group->RemoveAllChildElements(false, true); }},
        {"replaced",
         [](UIElement* group, UIElement* row) {
             ASSERT_EQ(group->ReplaceElement(
                           row, test_support::PlainElement(PRect(0, 0, 10, 10), "new row"), false),
                       0);
             delete row; // the caller's once replaced
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A pop-up opened from the first element, holding a row; a second
        // pop-up opened from that row.
        UIElement* group = test_support::PlainElement(PRect(0, 0, 40, 20), "pop-up");
        UIElement* row = test_support::PlainElement(PRect(0, 0, 10, 10), "row");
        layer_id popUp = 0;
        layer_id fromRow = 0;
        {
            UIViewLock lock(w.window);
            group->AddElement(row);
            popUp = w.window->AddLayer(group, PPoint(100, 60), 1, 0, 0, false, 0, 0);
            fromRow = w.window->AddLayer(test_support::PlainElement(PRect(0, 0, 40, 20), "setup"),
                                         PPoint(0, 0), 1, 0, 0, false, 0, 0);
        }
        w.window->SetLayerOpener(popUp, w.a);
        w.window->SetLayerOpener(fromRow, row);
        {
            UIViewLock lock(w.window);
            c.leave(group, row);
        }
        w.window->RemoveLayersOpenedFrom(w.a);
        EXPECT_FALSE(w.window->IsLayerValid(popUp));
        EXPECT_FALSE(w.window->IsLayerValid(fromRow));
    }

    // The pop-up itself closed: the one opened from its row passes to the
    // pop-up's opener.
    UIElement* group = test_support::PlainElement(PRect(0, 0, 40, 20), "pop-up");
    UIElement* row = test_support::PlainElement(PRect(0, 0, 10, 10), "row");
    layer_id popUp = 0;
    layer_id fromRow = 0;
    {
        UIViewLock lock(w.window);
        group->AddElement(row);
        popUp = w.window->AddLayer(group, PPoint(100, 60), 1, 0, 0, false, 0, 0);
        fromRow = w.window->AddLayer(test_support::PlainElement(PRect(0, 0, 40, 20), "setup"),
                                     PPoint(0, 0), 1, 0, 0, false, 0, 0);
    }
    w.window->SetLayerOpener(popUp, w.a);
    w.window->SetLayerOpener(fromRow, row);
    w.window->RemoveLayer(popUp, true, true);
    ASSERT_TRUE(w.window->IsLayerValid(fromRow));
    w.window->RemoveLayersOpenedFrom(w.a);
    EXPECT_FALSE(w.window->IsLayerValid(fromRow));
}

} // namespace
