#include "ui/window/UIWindowBase.h"

#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

using test_support::EventLog;
using test_support::InputWindow;
using test_support::PointerElement;
using test_support::UnderViewLock;
using test_support::WaitForInputIdle;

namespace
{

using Lines = std::vector<std::string>;

// Tracks the pointer in its press handler without touching itself after the
// tracking started, so that other threads may delete it meanwhile.
class TrackingElement : public UIElement
{
public:
    TrackingElement(PRect frame, EventLog* log)
        : UIElement(frame, "tracker", PointerElement::kTarget, 0, kNoLimit, 0, kNoLimit, 0, 0),
          fLog(log)
    {
    }
    void MouseDown(PPoint point, int, int, int) override
    {
        EventLog* log = fLog;
        UIWindowBase* window = Window();
        log->Add("tracker down " + test_support::At(point));
        window->TrackMouse(
            [log](PPoint position) { log->Add("tracker track " + test_support::At(position)); },
            true);
        log->Add("tracker down end");
    }
    void MouseUp(PPoint point) override { fLog->Add("tracker up " + test_support::At(point)); }

private:
    EventLog* fLog;
};

// Quits (and so destroys) its window from its press handler.
class ClosingElement : public UIElement
{
public:
    ClosingElement(PRect frame, EventLog* log, std::promise<void>* done)
        : UIElement(frame, "closer", PointerElement::kTarget, 0, kNoLimit, 0, kNoLimit, 0, 0),
          fLog(log), fDone(done)
    {
    }
    void MouseDown(PPoint, int, int, int) override
    {
        EventLog* log = fLog;
        std::promise<void>* done = fDone;
        log->Add("closer down");
        Window()->Quit(); // deletes this element and the window
        log->Add("closer quit returned");
        done->set_value();
    }

private:
    EventLog* fLog;
    std::promise<void>* fDone;
};

// While a press handler tracks on the input thread, the main thread pumps
// moves (inert) and renders, and another thread adds, subscribes, removes
// and deletes elements; the release still comes after the handler.
TEST(WindowInputConcurrencyTest, TrackingWhileMainThreadRendersAndTreesChange)
{
    EventLog log;
    InputWindow w(&log);
    std::atomic<int> tracked{0};
    w.a->onDown = [&](PPoint) {
        w.window->TrackMouse(
            [&](PPoint) {
                tracked++;
                if (w.window->LockViewHierarchy()) {
                    w.a->Invalidate(false);
                    w.window->UnlockViewHierarchy();
                }
            },
            false);
    };
    w.window->Press(PPoint(20, 20));
    w.window->ReplayScript();

    // The churn happens in a container of its own: a removal forgets the
    // pressed element when it lies under the parent of the removed child.
    UIElement* box = w.Add(new UIElement(PRect(110, 10, 190, 90), "box", 0, 0, UIElement::kNoLimit,
                                         0, UIElement::kNoLimit, 0, 0));
    std::atomic<bool> stop{false};
    EventLog churnLog;
    std::thread churn([&] {
        for (int i = 0; !stop.load() || i < 20; i++) {
            auto* element = new PointerElement(PRect(110, 10, 150, 50), "churn", &churnLog);
            UnderViewLock(w.window, [&] { box->AddElement(element); });
            w.window->SubscribeToGlobalEvents(element, true, true, true);
            w.window->SendExitedElement(element);
            UnderViewLock(w.window, [&] { box->RemoveElement(element, false); });
        }
    });
    for (int i = 0; i < 40; i++) {
        w.window->Move(PPoint(float(20 + i % 7), 20)).Move(PPoint(120, float(20 + i % 5)));
        w.window->ReplayScript();
        w.window->RunMainThreadPass();
    }
    stop = true;
    churn.join();
    w.window->ReleaseButtons(PPoint(30, 30));
    w.window->ReplayScript();
    WaitForInputIdle(w.window);

    EXPECT_EQ(log.Lines(), (Lines{"a down 20,20 b1 m0 c1", "a down end", "a up 30,30"}));
    EXPECT_GT(tracked.load(), 0);
    EXPECT_EQ(w.window->TrackingDepth(), 0);
    w.window->Quit();
}

// An element deleted while its handler tracks gets no release, and a press
// queued behind that handler for an element deleted meanwhile reaches
// nothing.
TEST(WindowInputConcurrencyTest, ElementsDeletedWhileTrackingOrQueuedAreNotCalled)
{
    EventLog log;
    InputWindow w(&log);
    auto* tracker = w.Add(new TrackingElement(PRect(110, 10, 150, 50), &log));
    w.window->Press(PPoint(120, 20)).Press(PPoint(70, 20));
    w.window->ReplayScript();
    // The second press waits in the queue behind the tracking handler.
    UnderViewLock(w.window, [&] { w.root->RemoveElement(tracker, false); });
    UnderViewLock(w.window, [&] { w.root->RemoveElement(w.b, false); });
    w.window->ReleaseButtons(PPoint(120, 20));
    w.window->ReplayScript();
    WaitForInputIdle(w.window);

    EXPECT_EQ(log.Lines(),
              (Lines{"tracker down 120,20", "tracker track 70,20", "tracker down end"}));
    EXPECT_EQ(w.window->PressedElement(), nullptr);
    w.window->Quit();
}

// Quitting the window while a handler tracks with the button held ends the
// loop and waits for the handler before the elements go.
TEST(WindowInputConcurrencyTest, QuitWhileTrackingEndsTheLoop)
{
    EventLog log;
    InputWindow w(&log);
    w.a->onDown = [&](PPoint) { w.window->TrackMouse([](PPoint) {}, true); };
    w.window->Press(PPoint(20, 20));
    w.window->ReplayScript();
    w.window->Quit();
    EXPECT_EQ(log.Lines(), (Lines{"a down 20,20 b1 m0 c1", "a down end"}));
}

// A handler that destroys its own window returns into an input thread that
// touches nothing of the window any more.
TEST(WindowInputConcurrencyTest, WindowDestroyedInsideItsOwnPressHandler)
{
    EventLog log;
    std::promise<void> done;
    InputWindow w(&log);
    w.Add(new ClosingElement(PRect(110, 10, 150, 50), &log, &done));
    // Straight to the entry point: a replay would still wait on the window
    // that the handler destroys.
    w.window->HandleMouseDown(120, 20, 0, 1, 1);
    done.get_future().wait();
    EXPECT_EQ(log.Lines(), (Lines{"closer down", "closer quit returned"}));
}

} // namespace

namespace
{

// Another thread that is about to take away what a press handler uses ends
// the handler's tracking and waits for it: when InterruptInput returns the
// handler has returned, though the button is still held.
TEST(WindowInputConcurrencyTest, InterruptInputEndsTheTrackingOfThePressBeingHandled)
{
    EventLog log;
    InputWindow w(&log);
    std::atomic<int> polls{0};
    w.a->onDown = [&](PPoint) { w.window->TrackMouse([&](PPoint) { polls++; }, false); };
    w.window->Press(PPoint(20, 20));
    w.window->ReplayScript();
    while (polls.load() == 0)
        std::this_thread::yield();

    w.window->InterruptInput();
    EXPECT_EQ(w.window->PendingInputRecords(), 0);
    const Lines lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "a down end"), lines.end());

    // Later presses track again.
    polls.store(0);
    w.window->ReleaseButtons(PPoint(20, 20));
    w.window->ReplayScript();
    WaitForInputIdle(w.window);
    w.window->Quit();
}

} // namespace
