#include "editor/spectral/UIPartialEditor.h"

#include "engine/graph/PartialProcessor.h"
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

namespace partial_editor_concurrency_test
{

// Gestures that add and remove partials while the sound renders. The
// module's contract: its sets are edited under the sound's mutex (adding
// and removing may reallocate them), and so is its update afterwards, which
// rebuilds what the voices play; rendering holds the mutex for each block.
// Under ThreadSanitizer an update outside it shows as a race; without it
// the rendering stays finite and the set whole.
TEST(PartialEditorConcurrency, AddingAndRemovingWhileTheSoundRenders)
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
    // 400 x 200: harmonic f at x = 40 f, 198 pixels for the loudest.
    UIPartialEditor editor(source);
    editor.SetFrame(PRect(0, 0, 400, 200));
    editor.SetSourcePartials(source, true);

    // A note starts now and then: starts copy the whole set.
    test_support::RenderingThread render(manager, 256, [](SoundManager& m, unsigned block) {
        if (block % 8 == 0) {
            m.HandleExternalMIDIEvent(0x80u | 57u << 8 | 64u << 16);
            m.HandleExternalMIDIEvent(0x90u | 57u << 8 | 100u << 16);
        }
    });
    ASSERT_TRUE(test_support::WaitUntil([&] { return render.Rounds() > 0; }));
    constexpr int kControl = 2;
    for (int round = 0; round < 300; round++) {
        // Control-click between two harmonics adds a partial there, on its
        // tip removes it again; the wheel over it first changes its level.
        const PPoint at(40.0f * float(1 + round % 8) + 20, 150);
        editor.MouseDown(at, 1, kControl, 1);
        editor.MouseWheel(at, 1, 0);
        editor.MouseDown(at, 1, kControl, 1);
    }
    render.Stop();
    EXPECT_TRUE(render.AllFinite());
    Partials* set = source->GetActivePartials();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->GetPartialCount(), 5);
    for (int i = 0; i < 5; i++)
        EXPECT_FLOAT_EQ(set->GetFrequency(i), float(i + 1));
}

} // namespace partial_editor_concurrency_test
