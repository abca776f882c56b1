#include "editor/parameters/UIMIDIParameter.h"

#include "editor/parameters/UIMIDISlider.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "tests/editor/parameters/ParameterRowFixtures.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/ShownWindowFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace
{

using test_support::DefaultFontEngine;
using test_support::ParameterSound;
using test_support::UnderViewLock;
using test_support::WaitUntil;

// MIDI messages seen by the learn listener of the test below.
std::atomic<int> sRowHeard{0};

// A deadlock leaves threads that can never be joined: end the run loudly.
void RowJoinOrAbort(std::thread& thread, std::atomic<bool>& done, const char* what)
{
    if (!WaitUntil([&done] { return done.load(); })) {
        ADD_FAILURE() << what << " never finished: deadlock";
        std::abort();
    }
    thread.join();
}

class UIMIDIParameterConcurrency : public test_support::ShownWindowTest
{
protected:
    UIMIDIParameterConcurrency() : ShownWindowTest(400, 200) {}

    void TearDown() override { holder.reset(); }

    // Adds a row under the view lock and lays the window out, as a module
    // panel being built does.
    UIMIDIParameter* AddRow(MIDIParameter& parameter)
    {
        auto* row = new UIMIDIParameter(parameter, 80);
        {
            UIViewLock lock(window);
            root->SetGroupKind(UI_GROUP_VERTICAL);
            root->AddElement(row);
            root->InvalidateLayout();
        }
        window->RunMainThreadPass();
        return row;
    }

    DefaultFontEngine engine;
    ParameterSound sound;
};

// Rows come and go in a shown window while the roster's animation timer
// repaints the automated ones and its worker publishes controller changes
// queued from an audio thread: nobody waits for anybody for good, and no
// row is called once it is gone.
TEST_F(UIMIDIParameterConcurrency, RowsComeAndGoWhileTheRosterAnimatesAndPublishes)
{
    MIDIParameterRoster* roster = sound.Roster();
    ASSERT_NE(roster, nullptr);
    auto automated = sound.Make("%.1f", 0, 100, 20);
    automated->AddMIDIController(kControllerAutomation, 1);
    automated->AddMIDIController(1, -1);
    auto followed = sound.Make("%.1f", 0, 100, 40);
    followed->AddMIDIController(1, -1);
    roster->AddParameter(automated);
    roster->AddParameter(followed);

    std::atomic<bool> stop{false};
    std::atomic<bool> audioDone{false};
    std::thread audio([&] {
        while (!stop.load()) {
            roster->ControllerChangedAsync(1, 0, 60);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        audioDone.store(true);
    });

    // A row that stays, so the animation always has one to repaint.
    UIMIDIParameter* staying = AddRow(*automated);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    int rounds = 0;
    while (std::chrono::steady_clock::now() < end) {
        UIMIDIParameter* row = AddRow(rounds % 2 == 0 ? *automated : *followed);
        if (rounds % 3 == 0) {
            // Removed and deleted by the tree under the view lock.
            ASSERT_TRUE(window->LockViewHierarchy());
            root->RemoveElement(row, false);
            window->UnlockViewHierarchy();
        } else {
            // Taken out, then deleted outside any window.
            ASSERT_TRUE(window->LockViewHierarchy());
            root->RemoveElementButDontDelete(row, false);
            window->UnlockViewHierarchy();
            delete row;
        }
        rounds++;
    }
    EXPECT_GT(rounds, 10);
    EXPECT_TRUE(WaitUntil([&] { return !staying->Slider()->IsCached(); }));

    stop.store(true);
    RowJoinOrAbort(audio, audioDone, "the audio thread");
    // The staying row goes with the window, while the roster still runs.
    holder.reset();
    EXPECT_TRUE(roster->UIIsListEmpty());
    roster->RemoveParameter(automated);
    roster->RemoveParameter(followed);
}

// A MIDI learn listener registered by a row is not called once the row is
// gone, while MIDI keeps arriving; a thread waiting for the learn is let
// go and told that the row went.
TEST_F(UIMIDIParameterConcurrency, DestroyedRowEndsItsLearn)
{
    auto parameter = sound.Make("%.1f", 0, 100, 20);
    UIMIDIParameter* row = AddRow(*parameter);
    std::shared_ptr<UIMIDIParameterLearnState> state = row->LearnState();
    sRowHeard.store(0);
    ASSERT_EQ(row->StartMIDILearnListening([](void*, unsigned int) {
        sRowHeard.fetch_add(1);
        return kMIDIInputWithhold;
    }),
              0);

    std::atomic<bool> waiterDone{false};
    std::atomic<bool> toldGone{false};
    std::thread waiter([&] {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->condition.wait(lock, [&] { return state->counter > 0 && state->done; });
        state->counter--;
        toldGone.store(state->rowGone);
        waiterDone.store(true);
    });

    std::atomic<bool> stop{false};
    std::atomic<bool> audioDone{false};
    std::thread audio([&] {
        while (!stop.load()) {
            sound.manager.HandleExternalMIDIEvent(0x90 | 60 << 8 | 100 << 16);
            sound.manager.HandleExternalMIDIEvent(0x80 | 60 << 8 | 0 << 16);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        audioDone.store(true);
    });
    EXPECT_TRUE(WaitUntil([] { return sRowHeard.load() > 0; }));

    ASSERT_TRUE(window->LockViewHierarchy());
    root->RemoveElement(row, false);
    window->UnlockViewHierarchy();
    RowJoinOrAbort(waiter, waiterDone, "the learn's waiter");
    EXPECT_TRUE(toldGone.load());
    const int heard = sRowHeard.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sRowHeard.load(), heard);
    stop.store(true);
    RowJoinOrAbort(audio, audioDone, "the audio thread");
}

// The wheel's delayed reset shows the slider's usual look again after its
// three seconds; a slider whose window closed meanwhile is left alone.
TEST_F(UIMIDIParameterConcurrency, WheelResetSurvivesAClosedWindow)
{
    auto kept = sound.Make("%.1f", 0, 100, 20);
    auto closed = sound.Make("%.1f", 0, 100, 20);
    UIMIDIParameter* row = AddRow(*kept);

    auto* other = new test_support::TestWindow(300, 100);
    ASSERT_NE(other->Run(), 0);
    auto* otherRoot = new UIElement(PRect(0, 0, 300, 100), "root", 0, 0, UIElement::kNoLimit, 0,
                                    UIElement::kNoLimit, 0, 0);
    other->SetRootElement(otherRoot, false, true, false);
    other->OpenWindow();
    auto* slider = new UIMIDISlider(*closed, false);
    slider->SetFrame(PRect(10, 10, 110, 30));
    UnderViewLock(other, [&] { otherRoot->AddElement(slider); });

    const auto start = std::chrono::steady_clock::now();
    const PRect frame = row->Slider()->Frame();
    window->Wheel(PPoint(frame.left + 5, frame.top + 5), 1, 0).ReplayScript();
    other->Wheel(PPoint(50, 20), 1, 0).ReplayScript();
    EXPECT_TRUE(row->Slider()->IsWheelBurst());
    EXPECT_TRUE(slider->IsWheelBurst());
    other->Quit(); // the slider goes with its window

    EXPECT_TRUE(WaitUntil([&] { return !row->Slider()->IsWheelBurst(); }));
    EXPECT_FALSE(row->Slider()->IsShowingSetValue());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
    EXPECT_FLOAT_EQ(kept->Value(), 21);
    EXPECT_FLOAT_EQ(closed->Value(), 21);
}

} // namespace
