#include "editor/presets/PresetGeneration.h"

#include "editor/shell/QorinEditor.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/UtilityKit/PRandom.h"
#include "tests/editor/shell/EditorWindowFixture.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/RenderingThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

// Generation and mutation while the audio thread plays: under
// ThreadSanitizer every change to a module the engine renders must be made
// under the sound's mutex, and a generation must publish a finished sound.

namespace preset_generation_concurrency_test
{

using test_support::EditorInWindow;
using test_support::RenderingThread;
using test_support::RestrikeNote;
using test_support::WaitUntil;

constexpr std::int64_t kGenerationWaitLimit = 60000000; // microseconds

TEST(PresetGenerationConcurrency, MutationAndGenerationWhileTheSoundPlays)
{
    EditorInWindow fixture;
    fixture.manager.SetSamplingRate(2000);
    fixture.manager.CreatePresetWithPartialSourceFilterADS();
    QorinEditor* editor = fixture.editor;
    editor->generation_layout = preset_generation::kAllConfigurations;

    RenderingThread audio(fixture.manager, 64, RestrikeNote);
    ASSERT_TRUE(WaitUntil([&] { return audio.Rounds() > 2; }));
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE(round);
        // With a window the level is measured on a worker and the sound
        // published on the window's looper.
        editor->GenerateNewPreset();
        // A generation renders the sound to measure its level: under
        // ThreadSanitizer on two busy cores that alone may take many seconds.
        ASSERT_TRUE(WaitUntil([&] { return !editor->GenerationRunning(); }, kGenerationWaitLimit));
        fixture.Settle();
        EXPECT_EQ(std::string(editor->CurrentPresetCopy().name.String()), "Generated");
        editor->UpdateMutationOptions();
        editor->MutateCurrentPreset(1.0f);
    }
    audio.Stop();
    EXPECT_TRUE(audio.AllFinite());
}

// The editor may go while a generation is measured: the worker is stopped
// and joined, and nothing is published into an editor that is gone.
TEST(PresetGenerationConcurrency, EditorClosingDuringAGenerationIsSafe)
{
    for (int round = 0; round < 3; round++) {
        auto fixture = std::make_unique<EditorInWindow>();
        fixture->manager.SetSamplingRate(48000);
        fixture->manager.CreatePresetWithPartialSourceFilterADS();
        fixture->editor->GenerateNewPreset();
        // A second request while one is measured is refused.
        fixture->editor->GenerateNewPreset();
        fixture.reset();
    }
}

// Tells the test when a change of the sound starts, then lets the editor
// hear of it as it would.
class ChangeSignal final : public SoundWatcher
{
public:
    explicit ChangeSignal(QorinEditor* editor) : fEditor(editor) {}
    void SoundWillChange(SoundManager&, SoundChannel* channel) override
    {
        started.store(true);
        fEditor->SoundWillChange(channel);
    }
    void SoundChanged(SoundManager&) override { fEditor->SoundChanged(); }
    std::atomic<bool> started{false};

private:
    QorinEditor* fEditor;
};

// Ends the test program if the guarded steps never finish: a deadlock
// would otherwise hang the run until ctest's timeout, with no word of where.
class DeadlockGuard
{
public:
    explicit DeadlockGuard(char const* what)
        : fThread([this, what] {
              std::unique_lock<std::mutex> lock(fMutex);
              if (!fDone.wait_for(lock, std::chrono::seconds(60), [this] { return fFinished; })) {
                  std::fprintf(stderr, "deadlock: %s\n", what);
                  std::_Exit(1);
              }
          })
    {
    }
    ~DeadlockGuard()
    {
        {
            std::lock_guard<std::mutex> lock(fMutex);
            fFinished = true;
        }
        fDone.notify_all();
        fThread.join();
    }
    DeadlockGuard(DeadlockGuard const&) = delete;
    DeadlockGuard& operator=(DeadlockGuard const&) = delete;

private:
    std::mutex fMutex;
    std::condition_variable fDone;
    bool fFinished = false;
    std::thread fThread;
};

// "Generate New Preset!" reports under its window's view lock. Pressed
// while the last generation's sound is being published on the looper (the
// publishing holds the run and waits for that lock), the new request lets
// go of the lock while it drops the last run, so both finish.
TEST(PresetGenerationConcurrency, AGenerationPressedWhileTheLastOneWaitsToBePublished)
{
    EditorInWindow fixture;
    fixture.manager.SetSamplingRate(2000);
    fixture.manager.CreatePresetWithPartialSourceFilterADS();
    QorinEditor* editor = fixture.editor;
    editor->generation_layout = preset_generation::kAllConfigurations;
    ChangeSignal signal(editor);
    fixture.manager.SetSoundWatcher(&signal);
    struct WatcherBack {
        SoundManager& manager;
        ~WatcherBack() { manager.SetSoundWatcher(nullptr); }
    } watcherBack{fixture.manager};
    UIWindowBase* window = fixture.window;

    ASSERT_TRUE(window->LockViewHierarchy());
    {
        DeadlockGuard guard("a generation pressed while the last one is published");
        editor->GenerateNewPresetFromWindow(window);
        // The looper publishes the measured sound and waits for the lock
        // this thread holds.
        const bool publishing = WaitUntil([&] { return signal.started.load(); }, kGenerationWaitLimit);
        EXPECT_TRUE(publishing);
        if (publishing)
            editor->GenerateNewPresetFromWindow(window);
        window->UnlockViewHierarchy();
        EXPECT_TRUE(WaitUntil([&] { return !editor->GenerationRunning(); }, kGenerationWaitLimit));
        fixture.Settle();
    }
    EXPECT_EQ(std::string(editor->CurrentPresetCopy().name.String()), "Generated");
}

} // namespace preset_generation_concurrency_test
