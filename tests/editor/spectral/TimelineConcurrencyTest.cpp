#include "editor/spectral/Timeline.h"

#include "editor/spectral/UICurveEditor.h"
#include "engine/shaping/FreqEnvelopeArray.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace
{

// A stand-in for the audio thread evaluates the keyframes under the sound's
// mutex while the timeline adds and removes keyframes (each a reallocation
// or a move of what it reads). Under ThreadSanitizer an edit made outside
// the lock shows as a race; everywhere the evaluation must always find a
// consistent array.
TEST(TimelineConcurrency, StructuralEditsTakeTheSoundLock)
{
    FreqEnvelopeArray array;
    for (int i = 0; i < 2; i++) {
        FreqEnvelope keyframe;
        keyframe.ResetTo(float(i + 1));
        keyframe.position = float(i);
        keyframe.selected = i == 0;
        array.envelopes.AddItem(keyframe);
    }
    UICurveEditor editor(&array.envelopes[0].curve, 0, 100, 0, 10);
    editor.SetCurve(&array.envelopes[0].curve, &array);
    Timeline timeline(&array, &editor);
    timeline.SetFrame(PRect(0, 0, 101, 10));
    std::mutex sound;
    timeline.sound_mutex = &sound;

    std::atomic<bool> stop{false};
    std::atomic<int> evaluations{0};
    std::atomic<int> outOfRange{0};
    std::thread audio([&] {
        FreqEnvelope out;
        while (!stop.load()) {
            std::lock_guard<std::mutex> guard(sound);
            array.GetEnvelopeLowLevel(0.5f, out);
            const float v = out.GetValue(50);
            if (!(v >= 1 && v <= 2))
                outOfRange++;
            evaluations++;
        }
    });
    for (int round = 0; round < 200; round++) {
        // EXPECT, not ASSERT: the audio thread must be joined.
        const int index = timeline.CreateKeyframe(0.1f + 0.8f * float(round % 7) / 7, false);
        EXPECT_GT(index, 0);
        if (round % 2 == 1 && index > 0) {
            EXPECT_GE(timeline.DeleteKeyframe(index), 0);
        }
    }
    const bool evaluated = test_support::WaitUntil([&] { return evaluations.load() > 0; });
    stop = true;
    audio.join();
    EXPECT_TRUE(evaluated);
    EXPECT_EQ(outOfRange.load(), 0);
    EXPECT_EQ(array.envelopes.CountItems(), 102);
    EXPECT_EQ(editor.ResolveCurve(), &array.envelopes[timeline.SelectedIndex()].curve);
}

} // namespace
