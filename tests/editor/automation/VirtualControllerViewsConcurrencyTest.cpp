#include "editor/automation/VirtualControllerViews.h"

#include "editor/spectral/UICurveEditor.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/shaping/MultiSegmentCurve.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/DefaultFontEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace automation_views_concurrency_test
{

// The envelope panel edits its own copy of the curve and hands whole new
// curves to the roster: the audio thread's values and another thread's
// previews never read a curve while points are added, moved or removed.
TEST(VirtualControllerViewsConcurrency, EnvelopeEditsWhileValuesAndPreviewsAreRead)
{
    test_support::DefaultFontEngine engine;
    VirtualControllerRoster roster(nullptr);
    const std::int32_t id =
        roster.CreateVirtualController(kVirtualControllerCustomEnvelope, nullptr);
    VirtualControllerReference instance(roster.FindController(id));
    instance->SetTrigger(kTriggerFreeRunning);
    std::unique_ptr<UIElement> element(VirtualControllerViews::GenerateUI(roster, id));
    auto* panel = dynamic_cast<VirtualControllerPanel*>(element.get());
    ASSERT_NE(panel, nullptr);
    UICurveEditor* editor = panel->CurveEditor();
    ASSERT_NE(editor, nullptr);

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        float sum = 0;
        while (!stop.load())
            sum += roster.GetVirtualControllerValue(id, 60);
        EXPECT_TRUE(sum == sum) << "a value was not a number";
    });
    std::thread preview([&] {
        PBufferWindow image(PRect(0, 0, 120, 32), 4);
        while (!stop.load())
            VirtualControllerViews::RenderImage(roster, id, &image, PRect(0, 0, 120, 32),
                                                0xFF000000, 0xFF00FF00);
    });
    for (int round = 0; round < 200; round++) {
        editor->MakePhaseRamp(round % 2 == 0, 0.25f + 0.05f * float(round % 5));
        editor->EnterValue(1, float(round % 100));
        editor->EnterPosition(1, 100.0f);
        if (round % 7 == 0)
            editor->RemoveAllPoints();
        panel->SetEnvelopeDuration(1.0f + float(round % 4));
    }
    stop.store(true);
    audio.join();
    preview.join();

    // The roster's curve is the last one the editor showed.
    for (float seconds : {0.0f, 0.3f, 1.1f, 2.5f, 4.9f}) {
        const auto elapsed = static_cast<std::int64_t>(seconds * 1e6f);
        EXPECT_NEAR(roster.GetVirtualControllerValue(instance.get(), elapsed),
                    (panel->EditedCurve()->GetValue(seconds) + 1.0f) / 2.0f, 1e-5f)
            << seconds;
    }
}

} // namespace automation_views_concurrency_test
