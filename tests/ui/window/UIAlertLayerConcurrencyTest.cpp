#include "ui/window/UIAlertLayer.h"

#include "framework/ApplicationKit/PAlert.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/AlertFixtures.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using test_support::AlertWindow;
using test_support::CentreOf;
using test_support::EventLog;
using test_support::WaitUntil;

namespace
{

constexpr int kNoAnswer = -100;

// Questions asked by other threads, answered on the main thread (the
// test's own, which runs the window's ticks).
class QuestionTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (fWindow != nullptr)
            fWindow->Quit();
        ui_set_alert_window(nullptr);
    }

    // Runs the main thread's ticks until the next panel is shown; false when
    // none came within the bound.
    bool TickUntilShown(int shownBefore)
    {
        return WaitUntil([&]() {
            fWindow->RunMainThreadPass();
            return shown.Count() > shownBefore;
        });
    }
    bool WaitForAnswer(std::atomic<int>& answer)
    {
        return WaitUntil([&]() { return answer.load() != kNoAnswer; });
    }
    void Click(PPoint point)
    {
        fWindow->HandleMouseDown(int(point.x), int(point.y), 0, 1, 1);
        fWindow->HandleMouseUp(int(point.x), int(point.y));
    }

    test_support::DefaultFontEngine engine;
    EventLog log;
    AlertWindow w{&log};
    test_support::TestWindow* fWindow = w.window;
    test_support::ShownAlerts shown;
};

// The usual road: an element's press handler (on the input thread) asks,
// and the input thread waits; the answering click must not need it.
TEST_F(QuestionTest, AQuestionOfAPressHandlerIsAnsweredByAClickOnTheMainThread)
{
    struct Case {
        int kind;
        int button;
    } cases[] = {{kQuestionOKCancel, 0}, {kQuestionYesNo, 1}, {kQuestionYesNoCancel, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::atomic<int> answer{kNoAnswer};
        w.a->onDown = [&](PPoint) {
            answer = ui_ask_question(fWindow, c.kind, "Save?", "The preset changed.");
        };
        const int before = shown.Count();
        fWindow->HandleMouseDown(20, 20, 0, 1, 1);
        ASSERT_TRUE(TickUntilShown(before));
        EXPECT_EQ(answer.load(), kNoAnswer);
        // The input thread is blocked: the click goes through the grab.
        Click(CentreOf(shown.Button(c.button)));
        ASSERT_TRUE(WaitForAnswer(answer));
        EXPECT_EQ(answer.load(), c.button);
        fWindow->HandleMouseUp(20, 20);
        ASSERT_TRUE(WaitUntil([&]() { return fWindow->PendingInputRecords() == 0; }));
        EXPECT_EQ(fWindow->CountLayers(), 0);
    }
}

// The main thread's tick takes the view lock: a caller holding it would
// wait for ever unless the wait lets go of it.
TEST_F(QuestionTest, AQuestionAskedWhileHoldingTheViewLockLetsGoForTheWait)
{
    std::atomic<int> answer{kNoAnswer};
    std::atomic<bool> heldAfter{false};
    const int before = shown.Count();
    std::thread asker([&]() {
        ASSERT_TRUE(fWindow->LockViewHierarchy());
        ASSERT_TRUE(fWindow->LockViewHierarchy());
        const int a = ui_ask_question(fWindow, kQuestionYesNo, "Replace?", "");
        heldAfter = fWindow->ViewHierarchyLocker()->IsLockedByCurrentThread();
        fWindow->UnlockViewHierarchy();
        fWindow->UnlockViewHierarchy();
        answer = a;
    });
    ASSERT_TRUE(TickUntilShown(before));
    fWindow->OfferToInputGrabs([](UIInputGrab& grab) { return grab.GrabKey(13, 13, 0); });
    ASSERT_TRUE(WaitForAnswer(answer));
    asker.join();
    EXPECT_EQ(answer.load(), 0);
    EXPECT_TRUE(heldAfter.load());
}

TEST_F(QuestionTest, QuitEndsAWaitingQuestionWithTheCancellingAnswer)
{
    std::atomic<int> answer{kNoAnswer};
    w.a->onDown = [&](PPoint) {
        answer = ui_ask_question(fWindow, kQuestionYesNoCancel, "Quit?", "");
    };
    const int before = shown.Count();
    fWindow->HandleMouseDown(20, 20, 0, 1, 1);
    ASSERT_TRUE(TickUntilShown(before));
    // Quit waits for the input thread, which waits for the answer.
    fWindow->Quit();
    fWindow = nullptr;
    ASSERT_TRUE(WaitForAnswer(answer));
    EXPECT_EQ(answer.load(), 2);
}

TEST_F(QuestionTest, TheMainThreadIsNeverMadeToWait)
{
    // Asked on the main thread: the cancelling answer at once, nothing shown.
    EXPECT_EQ(ui_ask_question(fWindow, kQuestionYesNoCancel, "Now?", ""), 2);
    EXPECT_EQ(ui_ask_question(fWindow, kQuestionOKCancel, "Now?", ""), 1);
    EXPECT_EQ(fWindow->CountQueuedTasks(), 0);
    EXPECT_EQ(fWindow->CountLayers(), 0);

    // An alert from another thread returns before anything is shown.
    ui_set_alert_window(fWindow);
    std::thread([]() { (void)PSimpleAlertImmediate("Saved", "All went well.", false); }).join();
    EXPECT_EQ(fWindow->CountLayers(), 0);
    fWindow->RunMainThreadPass();
    EXPECT_EQ(fWindow->CountLayers(), 2);
}

// The main thread asks without waiting: the question is shown there and
// then, and its answer comes to the callback; the same from another thread,
// shown at the main thread's next tick.
TEST_F(QuestionTest, AnAsynchronousQuestionIsShownAndAnswersItsCallback)
{
    using Ask = std::function<void(test_support::TestWindow*, std::function<void(int)>)>;
    struct Case {
        char const* name;
        Ask ask;
        bool shownAtOnce;
        int button;
    };
    const Case cases[] = {
        {"toolkit, main thread",
         [](test_support::TestWindow* window, std::function<void(int)> done) {
             ui_ask_question_async(window, kQuestionYesNoCancel, "Save?", "", std::move(done));
         },
         true, 1},
        {"window, main thread",
         [](test_support::TestWindow* window, std::function<void(int)> done) {
             window->AskQuestion(kQuestionOKCancel, "Delete?", "", std::move(done));
         },
         true, 0},
        {"framework, main thread",
         [](test_support::TestWindow*, std::function<void(int)> done) {
             POSSimpleQuestionAsync(kQuestionYesNo, "Replace?", "", std::move(done));
         },
         false, 1},
        {"toolkit, another thread",
         [](test_support::TestWindow* window, std::function<void(int)> done) {
             std::thread([&]() {
                 ui_ask_question_async(window, kQuestionYesNoCancel, "Save?", "",
                                       std::move(done));
             }).join();
         },
         false, 2},
    };
    ui_set_alert_window(fWindow);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> answer{kNoAnswer};
        std::atomic<int> calls{0};
        const int before = shown.Count();
        c.ask(fWindow, [&](int pressed) {
            answer = pressed;
            calls++;
        });
        EXPECT_EQ(answer.load(), kNoAnswer);
        if (c.shownAtOnce) {
            EXPECT_EQ(shown.Count(), before + 1);
        }
        ASSERT_TRUE(TickUntilShown(before));
        EXPECT_EQ(fWindow->CountLayers(), 2);
        Click(CentreOf(shown.Button(c.button)));
        ASSERT_TRUE(WaitUntil([&]() {
            fWindow->RunMainThreadPass();
            return answer.load() != kNoAnswer;
        }));
        EXPECT_EQ(answer.load(), c.button);
        EXPECT_EQ(calls.load(), 1);
        EXPECT_EQ(fWindow->CountLayers(), 0);
    }

    // The window goes while the question is shown, or before a queued one
    // is: the callback still gets its one answer, the cancelling one.
    std::atomic<int> shownAnswer{kNoAnswer};
    std::atomic<int> queuedAnswer{kNoAnswer};
    ui_ask_question_async(fWindow, kQuestionYesNoCancel, "Quit?", "",
                          [&](int pressed) { shownAnswer = pressed; });
    std::thread([&]() {
        ui_ask_question_async(fWindow, kQuestionOKCancel, "Later?", "",
                              [&](int pressed) { queuedAnswer = pressed; });
    }).join();
    fWindow->Quit();
    fWindow = nullptr;
    EXPECT_TRUE(WaitForAnswer(shownAnswer));
    EXPECT_TRUE(WaitForAnswer(queuedAnswer));
    EXPECT_EQ(shownAnswer.load(), 2);
    EXPECT_EQ(queuedAnswer.load(), 1);
}

int sScripted = -1;
int ScriptedAnswer(UIWindowBase*, int, const char*, const char*)
{
    return sScripted;
}

TEST_F(QuestionTest, AScriptedAnswererAnswersWithoutShowingUnlessItDeclines)
{
    const UIQuestionAnswerer before = ui_set_question_answerer(ScriptedAnswer);
    sScripted = 1;
    std::atomic<int> answer{kNoAnswer};
    std::thread([&]() { answer = ui_ask_question(fWindow, kQuestionYesNo, "?", ""); }).join();
    EXPECT_EQ(answer.load(), 1);
    EXPECT_EQ(fWindow->CountQueuedTasks(), 0);

    // An answer outside the buttons (-1, or 2 of a Yes/No question) shows it.
    sScripted = 2;
    answer = kNoAnswer;
    const int shownBefore = shown.Count();
    std::thread asker([&]() { answer = ui_ask_question(fWindow, kQuestionYesNo, "?", ""); });
    ASSERT_TRUE(TickUntilShown(shownBefore));
    fWindow->OfferToInputGrabs([](UIInputGrab& grab) { return grab.GrabKey(27, 27, 0); });
    ASSERT_TRUE(WaitForAnswer(answer));
    asker.join();
    EXPECT_EQ(answer.load(), 1);
    ui_set_question_answerer(before);
}

// The framework's questions go to the alert window; without one they are
// a line and the cancelling answer.
TEST_F(QuestionTest, FrameworkQuestionsUseTheAlertWindow)
{
    std::atomic<int> answer{kNoAnswer};
    std::thread([&]() { answer = POSSimpleQuestionYesNoCancel("Keep?", ""); }).join();
    EXPECT_EQ(answer.load(), 2);

    ui_set_alert_window(fWindow);
    answer = kNoAnswer;
    const int before = shown.Count();
    std::thread asker([&]() { answer = POSSimpleQuestionYesNoCancel("Keep?", ""); });
    ASSERT_TRUE(TickUntilShown(before));
    Click(CentreOf(shown.Button(2)));
    ASSERT_TRUE(WaitForAnswer(answer));
    asker.join();
    EXPECT_EQ(answer.load(), 2);

    // A window that ends stops being the alert window.
    fWindow->Quit();
    fWindow = nullptr;
    EXPECT_EQ(ui_alert_window(), nullptr);
    EXPECT_EQ(POSSimpleQuestionOKCancel("Gone?", ""), 1);
}

} // namespace
