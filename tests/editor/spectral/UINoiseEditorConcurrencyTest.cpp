// The noise editor editing and painting while an audio thread renders its
// module: every edit that rebuilds what the voices play runs under the
// sound's mutex, and the paint changes nothing the audio thread reads.

#include "editor/spectral/UINoiseEditor.h"

#include "editor/shell/EditorSharedPreferences.h"
#include "engine/modules/sources/NoisePartials.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/PartialSourceSound.h"
#include "tests/support/RenderingThread.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

// Named: the batched test build compiles several test files together.
namespace noise_editor_concurrency_test
{

// The noise editor, 400 x 200 over harmonics 0 to 20 (harmonic f at
// x = 20 f, amplitude 1 at 198 pixels), on a module whose sound an audio
// thread renders, starting a note every eight blocks (starts copy the whole
// set). Under ThreadSanitizer an edit outside the mutex shows as a race;
// without it the rendering stays finite and the sections as edited.
class NoiseEditingWhileRendering : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedDecibels = use_dB_for_amplitude;
        use_dB_for_amplitude = 0;
        editor.SetFrame(PRect(0, 0, 400, 200));
        editor.SetHorizontalRange(0, 20);
        editor.SetSourcePartials(source, true);
        render = std::make_unique<test_support::RenderingThread>(played.manager, 256,
                                                                 test_support::RestrikeNote);
        ASSERT_TRUE(test_support::WaitUntil([&] { return render->Rounds() > 0; }));
    }
    void TearDown() override { use_dB_for_amplitude = savedDecibels; }

    void Paint()
    {
        PBufferWindow buffer = canvas.View();
        editor.Render(&buffer);
    }

    test_support::DefaultFontEngine fonts;
    test_support::NoiseSourceSound played{48000};
    Sound* sound = played.sound;
    NoisePartials* source = played.source;
    UINoiseEditor editor{source};
    test_support::GuardedCanvas canvas{400, 200, 0xFF000000u};
    std::unique_ptr<test_support::RenderingThread> render;
    int savedDecibels = 0;
};

// Round after round a section is drawn, scaled by the wheel, dragged by its
// body and removed through the menu's command, with a paint after each.
TEST_F(NoiseEditingWhileRendering, DrawScaleDragAndRemove)
{
    for (int round = 0; round < 60; round++) {
        const float low = float(2 + round % 5);
        editor.stroke.SetCount(0);
        editor.stroke_active = 1;
        editor.stroke_kind = 1;
        UINoiseEditor::StrokeRecord stroke;
        stroke.press = PPoint(20 * low, 100);
        stroke.last = stroke.press;
        editor.stroke.AddItem(stroke.press);
        for (float f = low + 1; f <= low + 4; f += 1)
            editor.StrokeStep(stroke, PPoint(20 * f, 100));
        editor.FinishStroke(false);
        Paint();
        editor.MouseWheel(PPoint(20 * (low + 2), 190), 1, 0);
        Paint();
        UINoiseEditor::SectionDragRecord drag;
        int part = 0;
        const PPoint press(20 * (low + 2), 190);
        const int index = editor.FindClosestNoiseSegment(press, part);
        ASSERT_EQ(index, 0) << "round " << round;
        editor.BeginSectionDrag(drag, press, index, part);
        editor.SectionDragStep(drag, press + PPoint(20, 0));
        editor.FinishSectionDrag(drag);
        Paint();
        editor.SelectNoiseSegment(0, true);
        editor.RunSectionCommand(UINoiseEditor::SectionCommand::RemoveSelected, -1);
        Paint();
    }
    render->Stop();
    EXPECT_TRUE(render->AllFinite());
    EXPECT_TRUE(canvas.GuardsIntact());
    ASSERT_NE(source->GetActivePartials(), nullptr);
    EXPECT_EQ(source->GetActivePartials()->noise_segments.CountItems(), 0);
    EXPECT_EQ(source->GetActivePartials()->GetPartialCount(), 0);
}

} // namespace noise_editor_concurrency_test
