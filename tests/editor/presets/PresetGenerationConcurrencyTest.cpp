#include "editor/presets/PresetGeneration.h"

#include "editor/shell/QorinEditor.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/UtilityKit/PRandom.h"
#include "tests/editor/shell/EditorWindowFixture.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/RenderingThread.h"

#include <memory>
#include <string>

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

} // namespace preset_generation_concurrency_test
