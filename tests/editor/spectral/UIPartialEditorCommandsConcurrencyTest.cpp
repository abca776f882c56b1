#include "editor/spectral/UIPartialEditor.h"

#include "editor/spectral/PartialCommands.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/partials/LookupTables.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/PartialSourceSound.h"
#include "tests/support/RenderingThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

// Named: the batched test build compiles several test files together.
namespace partial_editor_commands_concurrency_test
{

// The menu's duplicating and removing commands, the value dialog's
// frequency entries (which sort and merge) and pencil strokes, while the
// audio thread renders the sound and starts notes: each edit and the
// module's update after it run under the sound's mutex, which rendering
// holds for each block. Under ThreadSanitizer an unlocked edit shows as a
// race; without it the rendering stays finite and the set whole.
TEST(PartialEditorCommandsConcurrency, CommandsEntriesAndPencilWhileTheSoundRenders)
{
    test_support::PartialSourceSound played(48000);
    SoundManager& manager = played.manager;
    Sound* sound = played.sound;
    SourcePartials* source = played.source;
    {
        std::lock_guard<std::mutex> lock(sound->mutex);
        source->partials.SetSawtooth(5);
        source->PartialsChanged(true);
    }
    // 400 x 200, the axis from 0 to 10 harmonics: harmonic f at x = 40 f.
    UIPartialEditor editor(source);
    editor.SetFrame(PRect(0, 0, 400, 200));
    editor.SetSourcePartials(source, true);
    editor.SetHorizontalRange(0, 10);
    editor.scale_kind = kFrequencyScaleLinear;

    // A note starts now and then: starts copy the whole set.
    test_support::RenderingThread render(manager, 256, [](SoundManager& m, unsigned block) {
        if (block % 8 == 0) {
            m.HandleExternalMIDIEvent(0x80u | 57u << 8 | 64u << 16);
            m.HandleExternalMIDIEvent(0x90u | 57u << 8 | 100u << 16);
        }
    });
    ASSERT_TRUE(test_support::WaitUntil([&] { return render.Rounds() > 0; }));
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
    render.Stop();
    EXPECT_TRUE(render.AllFinite());
    Partials* set = source->GetActivePartials();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->GetPartialCount(), 5);
    for (int i = 0; i < 5; i++) {
        EXPECT_FLOAT_EQ(set->GetFrequency(i), float(i + 1));
        EXPECT_FALSE(set->partial_records[i].selected);
    }
}

} // namespace partial_editor_commands_concurrency_test
