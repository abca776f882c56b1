#include "editor/spectral/UICurveEditor.h"

#include "engine/shaping/FreqEnvelopeArray.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace
{

// Adding and removing points reallocates the point arrays the audio thread
// walks: the editor does it under the sound's mutex, which a render thread
// holds for each block here, as Sound::Render does. Under ThreadSanitizer an
// unlocked edit shows as a race.
TEST(CurveEditorConcurrency, StructuralEditsTakeTheSoundsMutex)
{
    FreqEnvelopeArray array;
    for (int i = 0; i < 2; i++) {
        FreqEnvelope keyframe;
        keyframe.position = float(i);
        keyframe.curve.AddPoint(0, 0.5f, 1, CurveExponentialConnected, false);
        keyframe.curve.AddPoint(100, 0.5f, 1, CurveExponentialConnected, false);
        array.envelopes.AddItem(keyframe);
    }
    array.envelopes[0].selected = true;
    std::mutex soundMutex;
    UICurveEditor editor(nullptr, 0, 100, 0, 1);
    editor.label_formatter = nullptr;
    editor.SetFrame(PRect(0, 0, 400, 200)); // 4 pixels a unit
    editor.SetCurve(&array.envelopes[0].curve, &array);
    editor.sound_mutex = &soundMutex;
    int structureChanges = 0;
    editor.on_structure_change = [&](UICurveEditor*) { structureChanges++; };

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread render([&] {
        FreqEnvelope out;
        while (!stop.load()) {
            std::lock_guard<std::mutex> guard(soundMutex);
            array.GetEnvelopeLowLevel(0.5f, out);
            volatile float sink = out.curve.GetValue(37);
            (void)sink;
            blocks++;
        }
    });
    // Edits overlap the blocks only once the render thread runs.
    ASSERT_TRUE(test_support::WaitUntil([&] { return blocks.load() > 0; }));
    constexpr int kCtrl = 2;
    for (int round = 0; round < 200; round++) {
        // Control-click on empty space adds a point, on its handle removes it.
        const float x = 4.0f * float(10 + round % 80);
        editor.MouseDown(PPoint(x, 150), 1, kCtrl, 1);
        editor.MouseDown(PPoint(x, 150), 1, kCtrl, 1);
        if (round % 50 == 0)
            editor.RemoveAllPoints();
    }
    stop = true;
    render.join();
    EXPECT_GE(structureChanges, 400);
    EXPECT_EQ(array.envelopes[0].curve.points.CountItems(),
              array.envelopes[1].curve.points.CountItems());
}

} // namespace
