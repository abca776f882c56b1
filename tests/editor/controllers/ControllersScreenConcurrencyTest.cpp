#include "tests/editor/controllers/ControllersScreenFixture.h"

#include "engine/parameters/MIDIControllers.h"
#include "engine/sound/SoundManager.h"
#include "tests/support/BoundedWait.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

namespace controllers_screen_concurrency_test
{

using controllers_screen_test::ControllersScreenTest;

// A deadlock leaves threads that can never be joined: end the run loudly.
void JoinOrAbort(std::thread& thread, std::atomic<bool>& done, char const* what)
{
    if (!test_support::WaitUntil([&done] { return done.load(); })) {
        ADD_FAILURE() << what << " never finished: deadlock";
        std::abort();
    }
    thread.join();
}

using ControllersScreenConcurrency = ControllersScreenTest;

// The screen is filled again and again, and its lines remove and switch
// assignments (each removal starting a rebuild of its own), while an audio
// thread sends the followed controllers through the sound manager's MIDI
// path and the roster's worker tells the screen's sliders: nobody waits for
// anybody for good, and no line acts on an assignment that has gone.
TEST_F(ControllersScreenConcurrency, RebuildsRemovalsAndEnablesWhileControllersArrive)
{
    fFirst->AddMIDIController(1, -1);
    fSecond->AddMIDIController(1, -1);
    fSecond->AddMIDIController(kControllerAutomation, 1);
    Open(0);

    std::atomic<bool> stop{false};
    std::atomic<bool> audioDone{false};
    std::thread audio([&] {
        unsigned int value = 0;
        while (!stop.load()) {
            // Control change 1 and 2 on channel 1, pitch bend now and then.
            fSoundManager.HandleExternalMIDIEvent(0xB0u | 1u << 8 | (value & 0x7Fu) << 16);
            fSoundManager.HandleExternalMIDIEvent(0xB0u | 2u << 8 | (value & 0x7Fu) << 16);
            if (value % 8 == 0)
                fSoundManager.HandleExternalMIDIEvent(0xE0u | (value & 0x7Fu) << 16);
            value++;
            std::this_thread::yield();
        }
        audioDone.store(true);
    });

    std::atomic<bool> editsDone{false};
    std::thread edits([&] {
        for (int round = 0; round < 60 && !stop.load(); round++) {
            // Keep something to remove.
            if (fFirst->CountMIDIControllers() < 3)
                fFirst->AddMIDIController(std::uint8_t(2 + round % 3), -1);
            // Found and pressed under the view lock: a rebuild may replace
            // the controls meanwhile.
            if (Window()->LockViewHierarchy()) {
                Line const line = LineAt(round % 2);
                if (line.enable != nullptr) {
                    line.enable->SetStateInternal(round % 2);
                    line.enable->DoPress(1);
                    if (round % 3 == 0)
                        line.remove->DoPress(1);
                }
                Window()->UnlockViewHierarchy();
            }
        }
        editsDone.store(true);
    });

    for (int round = 0; round < 60; round++) {
        fEditor->UpdateControllerList();
        fEditor->SetMainScreen(round % 2 == 0 ? QorinEditor::kControllersScreen
                                              : QorinEditor::kEditScreen);
    }
    JoinOrAbort(edits, editsDone, "the line presses");
    stop.store(true);
    JoinOrAbort(audio, audioDone, "the audio thread");
    // The rebuilds started by the removals find the editor closing.
    CloseEditor();
}

// A rebuild started just before the editor goes finds nothing to rebuild,
// whether the editor takes its tree with it or leaves it in a window (the
// unit's order when a second editor replaces the first).
TEST_F(ControllersScreenConcurrency, ARebuildStartedAsTheEditorGoesTouchesNothingOfIt)
{
    for (int round = 0; round < 10; round++) {
        bool const treeStays = round % 2 == 1;
        SCOPED_TRACE(round);
        fFirst->AddMIDIController(1, -1);
        Open(0);
        ASSERT_TRUE(Window()->LockViewHierarchy());
        Line const line = LineAt(0);
        ASSERT_NE(line.remove, nullptr);
        line.remove->DoPress(1); // the rebuild waits for the lock
        Window()->UnlockViewHierarchy();
        if (treeStays) {
            std::lock_guard<std::mutex> link(fEditor->fWindowLinkMutex);
            fEditor->SetWindow(nullptr);
        }
        CloseEditor();
        // Long enough for a waiting rebuild to try again.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fWindow.reset();
    }
}

} // namespace controllers_screen_concurrency_test
