#include "editor/spectral/PartialTimeline.h"

#include "editor/spectral/UIPartialEditor.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/PartialSourceSound.h"
#include "tests/support/RenderingThread.h"

#include <gtest/gtest.h>

#include <mutex>

// Named: the batched test build compiles several test files together.
namespace partial_timeline_concurrency_test
{

// The partial strip adds and deletes keyframes of a source while an audio
// thread renders it and starts a note every four blocks (a start reads the
// whole timeline). Adding and deleting reallocate the keyframe list and the
// morph the voices read: both run under the sound's mutex, as does the
// module's update after them. Under ThreadSanitizer an edit outside it
// shows as a race; without it the rendering stays finite and the timeline
// whole.
TEST(PartialTimelineWhileRendering, KeyframesComeAndGoUnderTheSoundsMutex)
{
    test_support::PartialSourceSound played(48000.0f);
    SourcePartials* source = played.source;
    {
        std::lock_guard<std::mutex> lock(played.sound->mutex);
        source->partials.SetSawtooth(8);
        source->timeline_parameter.SetValue(60);
        source->PartialsChanged(true);
    }
    UIPartialEditor editor(source);
    editor.SetFrame(PRect(0, 0, 400, 200));
    PartialTimeline strip(&editor);
    strip.SetFrame(PRect(0, 210, 401, 230));

    test_support::RenderingThread render(played.manager, 256, [](SoundManager& m, unsigned block) {
        if (block % 4 == 0) {
            m.HandleExternalMIDIEvent(0x80u | 57u << 8 | 64u << 16);
            m.HandleExternalMIDIEvent(0x90u | 57u << 8 | 100u << 16);
        }
    });
    ASSERT_TRUE(test_support::WaitUntil([&] { return render.Rounds() > 0; }));
    for (int round = 0; round < 40; round++) {
        const std::int64_t rounds = render.Rounds();
        EXPECT_EQ(strip.CreateKeyframe(0.5f, false), 1);
        EXPECT_EQ(strip.CreateKeyframe(0.8f, true), 2);
        strip.SelectKeyframe(1);
        ASSERT_TRUE(test_support::WaitUntil([&] { return render.Rounds() > rounds + 1; }));
        EXPECT_EQ(strip.DeleteKeyframe(2), 1);
        EXPECT_EQ(strip.DeleteKeyframe(1), 0);
    }
    render.Stop();
    EXPECT_TRUE(render.AllFinite());
    EXPECT_EQ(source->timeline.breakpoints.CountItems(), 1);
    EXPECT_EQ(source->timeline.breakpoints.ItemAt(0), &source->partials);
    EXPECT_EQ(source->active_keyframe, 0);
}

} // namespace partial_timeline_concurrency_test
