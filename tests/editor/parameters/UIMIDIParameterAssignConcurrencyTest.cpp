#include "editor/parameters/UIMIDIParameter.h"

#include "editor/parameters/MIDILearn.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/MIDIParameter.h"
#include "tests/editor/parameters/AssignDialogFixture.h"
#include "tests/editor/parameters/ParameterRowFixtures.h"
#include "tests/support/Assignments.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/ElementSearch.h"
#include "tests/support/ui/ShownWindowFixture.h"
#include "ui/widgets/UIButton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace assign_concurrency_test
{

using test_support::CollectElements;
using test_support::CountLayers;
using test_support::DefaultFontEngine;
using test_support::ParameterSound;
using test_support::WaitUntil;

constexpr unsigned int Message(unsigned status, unsigned data1, unsigned data2)
{
    return status | data1 << 8 | data2 << 16;
}

// An audio thread: renders blocks and dispatches `message` (data 2 moving)
// through the manager's MIDI path until stopped.
class AudioThread
{
public:
    AudioThread(SoundManager& manager, unsigned int message) : fManager(manager)
    {
        fThread = std::thread([this, message] {
            constexpr int kBlock = 64;
            std::vector<float> left(kBlock), right(kBlock);
            unsigned long long time = 0;
            unsigned value = 0;
            while (!fStop.load()) {
                fManager.HandleExternalMIDIEvent(message | (value++ & 0x7F) << 16);
                fManager.RenderFloatStereo(time, kBlock, left.data(), right.data());
                time += kBlock;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            fDone.store(true);
        });
    }

    ~AudioThread()
    {
        fStop.store(true);
        // A deadlock leaves a thread that can never be joined: end loudly.
        if (!WaitUntil([this] { return fDone.load(); })) {
            ADD_FAILURE() << "the audio thread never finished: deadlock";
            std::abort();
        }
        fThread.join();
    }

private:
    SoundManager& fManager;
    std::atomic<bool> fStop{false};
    std::atomic<bool> fDone{false};
    std::thread fThread;
};

// A listener that stays inside the dispatch for a while, so that a removal
// meets it there.
struct SlowListener {
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};

    static MIDIInputResult Listen(void* user, unsigned int)
    {
        auto* self = static_cast<SlowListener*>(user);
        self->inside.store(true);
        self->calls.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        self->inside.store(false);
        return kMIDIInputGoOn;
    }
};

// What a learn's end relies on: once RemoveMIDIInputCallback returns, the
// listener is neither running nor called again, so its user data (a learn
// context) may go; a context's destruction during a dispatch waits it out.
TEST(MIDILearnListenerRemoval, RemovalWaitsOutTheDispatchInFlight)
{
    ParameterSound sound;
    const int listeners = sound.manager.CountMIDIInputCallbacks();
    for (int round = 0; round < 5; round++) {
        SlowListener listener;
        sound.manager.AddMIDIInputCallback(&SlowListener::Listen, &listener);
        {
            AudioThread audio(sound.manager, Message(0xB0, 1, 0));
            ASSERT_TRUE(WaitUntil([&] { return listener.inside.load(); }));
            sound.manager.RemoveMIDIInputCallback(&SlowListener::Listen, &listener);
            EXPECT_FALSE(listener.inside.load()) << "removed while it still ran";
            const int calls = listener.calls.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(listener.calls.load(), calls) << "called after its removal";
        }
        // A context listening on a busy MIDI path goes in the middle of it.
        AudioThread audio(sound.manager, Message(0xB0, 1, 0));
        auto context = std::make_unique<MIDILearnContext>(&sound.manager);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        context.reset();
    }
    EXPECT_EQ(sound.manager.CountMIDIInputCallbacks(), listeners);
}

class AssignDialogConcurrency : public test_support::AssignDialogWindow
{
};

// Learns and unassignments one after the other while an audio thread
// renders and moves CC 74 through the manager: every learn ends with CC 74
// assigned, and no listener is left behind.
TEST_F(AssignDialogConcurrency, LearnAndUnassignWhileTheAudioThreadDispatches)
{
    MIDIParameter* parameter = sound.Make("%.1f", 0, 100, 20);
    UIMIDIParameter* row = AddRow(*parameter);
    const int listeners = sound.manager.CountMIDIInputCallbacks();
    UIElement* dialog = OpenDialog(row);
    ASSERT_NE(dialog, nullptr);
    {
        AudioThread audio(sound.manager, Message(0xB0, 74, 0));
        for (int round = 0; round < 8; round++) {
            SCOPED_TRACE(round);
            UIButton* learn = Button(dialog, "Add MIDI CC By Learning");
            ASSERT_NE(learn, nullptr);
            learn->DoPress(1);
            ASSERT_TRUE(WaitUntil([&] { return parameter->CountMIDIControllers() == 1; }));
            EXPECT_EQ(AssignmentAt(*parameter, 0).controller, 74);
            // The rebuilt dialog shows the line; its removal unassigns.
            ASSERT_TRUE(WaitUntil([&] { return Button(dialog, "Remove MIDI CC") != nullptr; }));
            ASSERT_TRUE(WaitUntil([&] { return DialogLearn(row) == nullptr; }));
            Button(dialog, "Remove MIDI CC")->DoPress(1);
            ASSERT_EQ(parameter->CountMIDIControllers(), 0);
            ASSERT_TRUE(WaitUntil([&] { return Button(dialog, "Remove MIDI CC") == nullptr; }));
        }
    }
    EXPECT_EQ(sound.manager.CountMIDIInputCallbacks(), listeners);
    EXPECT_EQ(row->AssignButton()->State(), 0);
}

// A row destroyed during a learn (its panel rebuilt while MIDI arrives)
// leaves no listener, lets the learn's waiter go, and the learn layer's
// later close adds nothing anywhere.
TEST_F(AssignDialogConcurrency, DestroyedRowEndsTheDialogLearn)
{
    MIDIParameter* parameter = sound.Make("%.1f", 0, 100, 20);
    UIMIDIParameter* row = AddRow(*parameter);
    const int listeners = sound.manager.CountMIDIInputCallbacks();
    UIElement* dialog = OpenDialog(row);
    const int layers = CountLayers(window);
    {
        // Only note-offs: the learn never completes.
        AudioThread audio(sound.manager, Message(0x80, 60, 0));
        Button(dialog, "Add MIDI CC By Learning")->DoPress(1);
        std::shared_ptr<MIDILearnContext> learn = DialogLearn(row);
        ASSERT_NE(learn, nullptr);
        EXPECT_EQ(sound.manager.CountMIDIInputCallbacks(), listeners + 1);

        ASSERT_TRUE(window->LockViewHierarchy());
        root->RemoveElement(row, false);
        window->UnlockViewHierarchy();
        EXPECT_EQ(sound.manager.CountMIDIInputCallbacks(), listeners);
        EXPECT_EQ(learn->WaitForResult(), -1);

        // The user closes the learn layer and the dialog of the row that went.
        window->RemoveLayer(window->TopLayer(), true, true);
        window->RemoveLayer(window->TopLayer(), true, true);
        EXPECT_EQ(CountLayers(window), layers - 1);
        EXPECT_TRUE(WaitUntil([&] { return learn.use_count() == 1; }))
            << "the waiter and the layer let go of the learn";
    }
    EXPECT_EQ(parameter->CountMIDIControllers(), 0);
    EXPECT_EQ(sound.manager.CountMIDIInputCallbacks(), listeners);
}

} // namespace assign_concurrency_test
