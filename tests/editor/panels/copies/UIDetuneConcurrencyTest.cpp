// The Detune panel's edits between real threads (run under ThreadSanitizer
// too): an audio thread renders the sound manager block after block,
// playing and releasing notes, while the test's thread changes the
// oscillator count, drags lines, types ratios and amplitudes and switches
// the phase mode, as the panel's controls do. Everything rendered stays
// finite, and afterwards the module renders the count it was left with.
// And the count selector's changes arrive on the input thread while the
// main thread draws the panel.

#include "editor/panels/copies/UIDetune.h"
#include "editor/panels/copies/UIDetuneEditor.h"

#include "engine/modules/copies/Detune.h"
#include "tests/engine/modules/DecayAndEnvelopeSound.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/RenderingThread.h"
#include "tests/support/ui/LockCheckingWindow.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/containers/UIBackground.h"
#include "ui/widgets/UIValueSelector.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace detune_concurrency_test
{

using test_support::ManagedSound;
using test_support::RenderingThread;
using test_support::WaitUntil;

TEST(DetunePanelThreads, EditsWhileTheAudioThreadRendersStayConsistent)
{
    test_support::DefaultFontEngine fonts;
    ManagedSound sound(48000);
    sound.PlayHarmonics(4, false);
    Detune* module = sound.Add(new Detune());
    ASSERT_NE(module, nullptr);
    module->detune.SetValue(100);
    auto panel = std::make_unique<UIDetune>(module, nullptr);
    UIDetuneEditor* editor = panel->Editor();
    ASSERT_NE(editor, nullptr);
    editor->SetFrame(PRect(0, 0, 400, 200));
    editor->RecalculateAmplitudeZoom();

    // A note on every 16 blocks, released 8 blocks later: voices start and
    // stop while the count changes.
    RenderingThread audio(
        sound.manager, ManagedSound::kBlock, [](SoundManager& manager, unsigned round) {
            if (round % 16 == 0)
                manager.HandleExternalMIDIEvent(
                    test_support::MIDIMessage(0x90, 57 + round / 16 % 12, 100));
            else if (round % 16 == 8)
                manager.HandleExternalMIDIEvent(test_support::MIDIMessage(0xB0, 123, 0));
        });
    ASSERT_TRUE(WaitUntil([&] { return audio.Rounds() > 4; }));

    for (int i = 0; i < 600; i++) {
        panel->SetOscillatorCount(i % (Detune::kTableSize + 1));
        const int count = module->oscillator_count;
        if (count > 0) {
            const int k = i % count;
            UIDetuneEditor::DragRecord record = editor->BeginDrag(
                PPoint(editor->RatioToX(module->factors[k]), 190), k, UIDetuneEditor::kPartTop, 0);
            editor->DragStep(record, PPoint(record.press.x + float(i % 7 - 3), 180 - i % 5), 0);
            editor->FinishDrag();
            (void)editor->CommitTypedRatio(count - 1, 0.9f + 0.01f * float(i % 20));
            (void)editor->CommitTypedAmplitude(count - 1, 0.25f + 0.05f * float(i % 10));
        }
        panel->SetPhaseMode(i % 3);
    }
    panel->SetOscillatorCount(3);
    const std::int64_t rounds = audio.Rounds();
    ASSERT_TRUE(WaitUntil([&] { return audio.Rounds() > rounds + 32; }));
    audio.Stop();
    EXPECT_TRUE(audio.AllFinite());
    EXPECT_EQ(module->oscillator_count, 3);
    EXPECT_EQ(editor->Count(), 3);
    for (int i = 0; i < Detune::kTableSize; i++) {
        EXPECT_GE(module->factors[i], UIDetuneEditor::kLowestRatio) << i;
        EXPECT_GE(module->levels[i], 0.0f) << i;
        EXPECT_LE(module->levels[i], 1.0f) << i;
    }
    EXPECT_EQ(module->SkippedSets(), 0u) << "every set found room";
}

// A press on the count selector reports on the input thread, without the
// view lock, while the main thread draws the panel at every tick: the
// editor and the ruler change only under the view lock, which the drawing
// holds (ThreadSanitizer checks it, and the window counts the elements this
// thread invalidates without the lock). The test's thread is that input
// thread; before each change it waits for a tick through a count that
// orders nothing, so that no order between the two comes from the test.
TEST(DetunePanelThreads, CountChangedOnTheInputThreadWhileThePanelIsDrawn)
{
    test_support::DefaultFontEngine fonts;
    ManagedSound sound(48000);
    Detune* module = sound.Add(new Detune());
    ASSERT_NE(module, nullptr);
    auto* window = new test_support::LockCheckingWindow(900, 360);
    test_support::TestWindowHolder holder(window);
    ASSERT_NE(window->Run(), 0);
    auto* root = new UIBackground(0xFF202020u, 0);
    root->SetGroupKind(UI_GROUP_VERTICAL);
    window->SetRootElement(root, false, true, false);
    window->OpenWindow();
    auto* panel = new UIDetune(module, nullptr);
    UIValueSelector<int>* box = panel->CountSelector();
    box->SetValue(Detune::kTableSize);
    ASSERT_TRUE(window->LockViewHierarchy());
    root->AddElement(panel);
    window->UnlockViewHierarchy();
    root->InvalidateLayout();

    test_support::TickThread ticks(window, true);
    ASSERT_TRUE(ticks.WaitForPassesAbove(2));
    window->WatchCallingThread();
    for (int i = 0; i < 12; i++) {
        ASSERT_TRUE(ticks.WaitForAnotherPassUnordered());
        box->fChangedFunction(box);
    }
    ASSERT_TRUE(ticks.WaitForAnotherPassUnordered());
    ticks.Stop();
    EXPECT_EQ(window->UnlockedInvalidations(), 0);
    EXPECT_EQ(module->oscillator_count, Detune::kTableSize);
    EXPECT_EQ(panel->Editor()->Count(), Detune::kTableSize);
}

} // namespace detune_concurrency_test
