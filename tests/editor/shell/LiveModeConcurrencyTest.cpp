#include "editor/shell/QorinEditor.h"

#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ui/TestWindow.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using test_support::TestWindow;

// Packed as the plug-in hands them over: status | note << 8 | velocity << 16.
constexpr std::uint32_t LiveNoteOn(int channel, int note, int velocity)
{
    return 0x90u | std::uint32_t(channel) | std::uint32_t(note) << 8 |
           std::uint32_t(velocity) << 16;
}
constexpr std::uint32_t LiveNoteOff(int channel, int note)
{
    return 0x80u | std::uint32_t(channel) | std::uint32_t(note) << 8 | 64u << 16;
}

// One note event as the audio thread delivers it to the editor.
struct LiveNoteEvent {
    bool press;
    std::uint32_t message;
};

// An editor whose window's looper runs and routes every code to the
// editor's handler, as the plug-in unit sets it up. The test thread plays
// the status-line updater (DeliverLiveMode); note events come from a thread
// of their own, as from the host's audio thread.
class LiveModeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        fRoot = std::make_unique<Context>(&fSettings, "TestUnit");
        fWindow = MakeWindow();
        fEditor = new QorinEditor(fRoot.get(), nullptr, nullptr, nullptr, nullptr, fWindow);
        fEditor->auto_enable_live_mode = 1;
        Route(fWindow);
    }
    void TearDown() override
    {
        // The windows go first: quitting drops what is queued for the
        // editor's handler and waits for a delivery in progress.
        Link(nullptr);
        for (TestWindow* window : fWindows)
            window->Quit();
        (void)fEditor->Release();
        fRoot.reset();
    }

    TestWindow* MakeWindow()
    {
        auto* window = new TestWindow(200, 100);
        fWindows.push_back(window);
        return window;
    }
    void Route(TestWindow* window)
    {
        (void)window->AddMessageHandler(PLooper::kAnyMessage,
                                        QorinEditor::mainwindow_message_handler, fEditor);
        EXPECT_NE(window->Run(), 0);
    }
    // What the unit does when the view closes (null) or opens again.
    void Link(UIWindowBase* window)
    {
        std::lock_guard<std::mutex> link(fEditor->fWindowLinkMutex);
        fEditor->SetWindow(window);
    }

    void PlayOnAudioThread(std::vector<LiveNoteEvent> const& events)
    {
        std::thread audio([this, events] {
            for (LiveNoteEvent const& event : events) {
                if (event.press)
                    fEditor->KeyPress(event.message);
                else
                    fEditor->KeyRelease(event.message);
            }
        });
        audio.join();
    }
    // One updater round, then waits until the window's looper has handled
    // everything posted before.
    void DeliverAndSettle(TestWindow* window)
    {
        fEditor->DeliverLiveMode();
        Settle(window);
    }
    static void Settle(TestWindow* window)
    {
        std::atomic<bool> reached{false};
        ASSERT_EQ(window->PostLambda([&reached] { reached.store(true); }), 0);
        ASSERT_TRUE(test_support::WaitUntil([&reached] { return reached.load(); }));
    }
    int Switches() const { return fEditor->fLiveModeSwitches.load(); }
    bool Shown() const { return fEditor->fLiveModeShown.load(); }

    PMessage fSettings;
    std::unique_ptr<Context> fRoot;
    std::vector<TestWindow*> fWindows;
    TestWindow* fWindow = nullptr;
    QorinEditor* fEditor = nullptr;
};

// Each row plays its events on the audio thread, then runs one updater
// round; the window must have been told exactly the switches listed.
TEST_F(LiveModeTest, SequencesSwitchTheWindowOnlyAtSilenceBoundaries)
{
    struct Step {
        std::vector<LiveNoteEvent> events;
        int switches; // total handled so far
        bool shown;
    };
    struct Case {
        char const* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"first press switches on once",
         {{{{true, LiveNoteOn(0, 60, 100)}}, 1, true}, {{}, 1, true}}},
        {"a second key while one is held adds nothing",
         {{{{true, LiveNoteOn(0, 60, 100)}}, 1, true}, {{{true, LiveNoteOn(0, 64, 90)}}, 1, true}}},
        {"releasing one of two held keys changes nothing",
         {{{{true, LiveNoteOn(0, 60, 100)}, {true, LiveNoteOn(0, 64, 90)}}, 1, true},
          {{{false, LiveNoteOff(0, 60)}}, 1, true},
          {{{false, LiveNoteOff(0, 64)}}, 2, false}}},
        {"note-on with velocity 0 releases",
         {{{{true, LiveNoteOn(3, 60, 100)}}, 1, true}, {{{true, LiveNoteOn(3, 60, 0)}}, 2, false}}},
        {"the same key on two channels is two notes",
         {{{{true, LiveNoteOn(0, 60, 100)}, {true, LiveNoteOn(15, 60, 100)}}, 1, true},
          {{{false, LiveNoteOff(0, 60)}}, 1, true},
          {{{false, LiveNoteOff(15, 60)}}, 2, false}}},
        {"a release of a key never pressed is ignored",
         {{{{false, LiveNoteOff(0, 61)}}, 0, false},
          {{{true, LiveNoteOn(0, 60, 100)}, {false, LiveNoteOff(0, 61)}}, 1, true}}},
        {"a repeated press needs one release",
         {{{{true, LiveNoteOn(0, 60, 100)}, {true, LiveNoteOn(0, 60, 80)}}, 1, true},
          {{{false, LiveNoteOff(0, 60)}}, 2, false}}},
        {"every press after silence switches on again",
         {{{{true, LiveNoteOn(0, 60, 100)}}, 1, true},
          {{{false, LiveNoteOff(0, 60)}}, 2, false},
          {{{true, LiveNoteOn(0, 62, 100)}}, 3, true},
          {{{false, LiveNoteOff(0, 62)}}, 4, false},
          {{{true, LiveNoteOn(0, 64, 100)}}, 5, true}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        fWindows.clear();
        SetUp();
        int index = 0;
        for (Step const& step : c.steps) {
            SCOPED_TRACE(index++);
            PlayOnAudioThread(step.events);
            DeliverAndSettle(fWindow);
            EXPECT_EQ(Switches(), step.switches);
            EXPECT_EQ(Shown(), step.shown);
        }
    }
}

TEST_F(LiveModeTest, NothingIsPostedWhileTheAutomaticModeIsOff)
{
    fEditor->auto_enable_live_mode = 0;
    PlayOnAudioThread({{true, LiveNoteOn(0, 60, 100)}});
    DeliverAndSettle(fWindow);
    PlayOnAudioThread({{false, LiveNoteOff(0, 60)}});
    DeliverAndSettle(fWindow);
    EXPECT_EQ(Switches(), 0);
}

// With the view closed the notes still count but nothing is posted; the
// window linked next is told the state it missed.
TEST_F(LiveModeTest, ClosedViewCountsNotesAndTheReopenedOneCatchesUp)
{
    PlayOnAudioThread({{true, LiveNoteOn(0, 60, 100)}});
    DeliverAndSettle(fWindow);
    ASSERT_EQ(Switches(), 1);

    Link(nullptr);
    PlayOnAudioThread({{false, LiveNoteOff(0, 60)}});
    DeliverAndSettle(fWindow);
    EXPECT_EQ(Switches(), 1);
    EXPECT_TRUE(Shown());

    TestWindow* reopened = MakeWindow();
    Route(reopened);
    Link(reopened);
    DeliverAndSettle(reopened);
    EXPECT_EQ(Switches(), 2);
    EXPECT_FALSE(Shown());

    // Closed again while silent, a press meanwhile, then the same window
    // linked once more.
    Link(nullptr);
    PlayOnAudioThread({{true, LiveNoteOn(0, 67, 100)}});
    fEditor->DeliverLiveMode();
    Link(reopened);
    DeliverAndSettle(reopened);
    EXPECT_EQ(Switches(), 3);
    EXPECT_TRUE(Shown());
}

// The engine's count overrules the editor's bits: notes switched off by a
// controller (no note-off reaches the editor) do not keep the display live.
TEST_F(LiveModeTest, NotesTheEngineNoLongerHoldsEndLiveMode)
{
    SoundManager manager;
    manager.SetSamplingRate(48000);
    (void)manager.CreatePresetWithAPartialSource();
    auto* editor = new QorinEditor(fRoot.get(), &manager, nullptr, nullptr, nullptr, fWindow);
    editor->auto_enable_live_mode = 1;
    (void)fWindow->RemoveMessageHandler(PLooper::kAnyMessage,
                                        QorinEditor::mainwindow_message_handler, fEditor);
    (void)fWindow->AddMessageHandler(PLooper::kAnyMessage, QorinEditor::mainwindow_message_handler,
                                     editor);

    std::thread audio([&manager, editor] {
        manager.HandleExternalMIDIEvent(LiveNoteOn(0, 60, 100));
        editor->KeyPress(LiveNoteOn(0, 60, 100));
    });
    audio.join();
    editor->DeliverLiveMode();
    Settle(fWindow);
    EXPECT_EQ(editor->fLiveModeSwitches.load(), 1);
    EXPECT_TRUE(editor->fLiveModeShown.load());

    // All notes off (controller 123): the engine releases, the editor hears
    // of no note-off.
    std::thread allOff([&manager] {
        manager.HandleExternalMIDIEvent(0xB0u | 123u << 8);
        // The release takes effect as the next block reaches it.
        float block[64];
        manager.RenderFloat(0, 64, block);
    });
    allOff.join();
    editor->DeliverLiveMode();
    Settle(fWindow);
    EXPECT_EQ(editor->fLiveModeSwitches.load(), 2);
    EXPECT_FALSE(editor->fLiveModeShown.load());

    (void)fWindow->RemoveMessageHandler(PLooper::kAnyMessage,
                                        QorinEditor::mainwindow_message_handler, editor);
    {
        std::lock_guard<std::mutex> link(editor->fWindowLinkMutex);
        editor->SetWindow(nullptr);
    }
    (void)editor->Release();
}

// Notes from the audio thread, updater rounds and the unit re-linking the
// window all at once: no race (ThreadSanitizer), and once the notes stop
// and every key is up, the window ends told "off".
TEST_F(LiveModeTest, AudioUpdaterAndRelinkingRunTogether)
{
    TestWindow* other = MakeWindow();
    Route(other);
    std::atomic<bool> stop{false};
    std::thread audio([this, &stop] {
        for (int round = 0; !stop.load(); round++) {
            const int note = round % 128;
            const int channel = round % 16;
            fEditor->KeyPress(LiveNoteOn(channel, note, 1 + round % 127));
            if (round % 3 == 0)
                fEditor->KeyPress(LiveNoteOn(channel, note, 0));
            else
                fEditor->KeyRelease(LiveNoteOff(channel, note));
        }
    });
    std::thread updater([this, &stop] {
        while (!stop.load())
            fEditor->DeliverLiveMode();
    });
    UIWindowBase* const links[] = {nullptr, other, fWindow};
    for (int swap = 0; swap < 300; swap++)
        Link(links[swap % 3]);
    stop.store(true);
    audio.join();
    updater.join();
    EXPECT_EQ(fEditor->fHeldNoteCount.load(), 0);

    // Nothing is left stuck: the next press and release still switch.
    Settle(other);
    Link(fWindow);
    PlayOnAudioThread({{true, LiveNoteOn(0, 60, 100)}});
    DeliverAndSettle(fWindow);
    EXPECT_TRUE(Shown());
    PlayOnAudioThread({{false, LiveNoteOff(0, 60)}});
    DeliverAndSettle(fWindow);
    EXPECT_FALSE(Shown());
}

} // namespace
