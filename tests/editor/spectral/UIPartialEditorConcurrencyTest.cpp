#include "editor/spectral/UIPartialEditor.h"

#include "editor/spectral/PartialCommands.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/PartialSourceSound.h"
#include "tests/support/RenderingThread.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

// Named: the batched test build compiles several test files together.
namespace partial_editor_concurrency_test
{

// The partial editor on a sawtooth of five harmonics, 400 x 200 (harmonic
// f at x = 40 f, 198 pixels for the loudest), while an audio thread renders
// the sound and starts a note every eight blocks (starts copy the whole
// set). The module's contract: its sets are edited under the sound's mutex
// (adding and removing may reallocate them), and so is its update
// afterwards, which rebuilds what the voices play; rendering holds the
// mutex for each block. Under ThreadSanitizer an edit or update outside it
// shows as a race; without it the rendering stays finite and the set whole.
class EditingWhileRendering : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> lock(sound->mutex);
            source->partials.SetSawtooth(5);
            source->PartialsChanged(true);
        }
        editor.SetFrame(PRect(0, 0, 400, 200));
        editor.SetSourcePartials(source, true);
    }

    void StartRendering()
    {
        render = std::make_unique<test_support::RenderingThread>(played.manager, 256,
                                                                 test_support::RestrikeNote);
        ASSERT_TRUE(test_support::WaitUntil([&] { return render->Rounds() > 0; }));
    }

    // Stops the audio thread and expects what it rendered finite and the
    // sawtooth back as it was.
    void ExpectTheSawtoothAfterFiniteRendering()
    {
        render->Stop();
        EXPECT_TRUE(render->AllFinite());
        Partials* set = source->GetActivePartials();
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->GetPartialCount(), 5);
        for (int i = 0; i < 5; i++) {
            EXPECT_FLOAT_EQ(set->GetFrequency(i), float(i + 1));
            EXPECT_FALSE(set->partial_records[i].selected);
        }
    }

    test_support::PartialSourceSound played{48000};
    Sound* sound = played.sound;
    SourcePartials* source = played.source;
    UIPartialEditor editor{source};
    std::unique_ptr<test_support::RenderingThread> render;
};

// Control-click between two harmonics adds a partial there, on its tip
// removes it again; the wheel over it first changes its level.
TEST_F(EditingWhileRendering, AddingAndRemovingPartials)
{
    ASSERT_NO_FATAL_FAILURE(StartRendering());
    for (int round = 0; round < 300; round++) {
        const PPoint at(40.0f * float(1 + round % 8) + 20, 150);
        editor.MouseDown(at, 1, UIPartialEditor::kControlKey, 1);
        editor.MouseWheel(at, 1, 0);
        editor.MouseDown(at, 1, UIPartialEditor::kControlKey, 1);
    }
    ExpectTheSawtoothAfterFiniteRendering();
}

// The menu's duplicating and removing commands, the value dialog's
// frequency entries (which sort and merge) and pencil strokes, on an axis
// from 0 to 10 harmonics.
TEST_F(EditingWhileRendering, CommandsEntriesAndPencil)
{
    editor.SetHorizontalRange(0, 10);
    editor.scale_kind = kFrequencyScaleLinear;
    ASSERT_NO_FATAL_FAILURE(StartRendering());
    for (int round = 0; round < 200; round++) {
        // Copies of every partial, two octaves up, selected; then gone.
        editor.RunPartialCommand(PartialCommand::SelectAll, 0, -1);
        editor.RunPartialCommand(PartialCommand::DuplicateAndMultiply, 4, -1);
        editor.RunPartialCommand(PartialCommand::RemoveSelected, 0, -1);
        // The top partial typed past the end and back.
        Partials* set = source->GetActivePartials();
        ASSERT_NE(set, nullptr);
        PartialIdentity top = PartialIdentity::Of(set, set->GetPartialCount() - 1);
        editor.CommitPartialFrequency(top, 9.5f);
        editor.CommitPartialFrequency(top, 5.0f);
        // A pencil stroke over all of them.
        UIPartialEditor::PencilRecord record;
        editor.BeginPencilStroke(record, PPoint(20, 100), 0);
        editor.PencilStep(record, PPoint(380, 50 + float(round % 50)));
        editor.EndPencilStroke();
    }
    ExpectTheSawtoothAfterFiniteRendering();
}

} // namespace partial_editor_concurrency_test
