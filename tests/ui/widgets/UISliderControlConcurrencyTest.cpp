#include "ui/widgets/UISliderControl.h"

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{

using test_support::TestWindow;
using test_support::UnderViewLock;

// A drag moves the handles on the input thread while the main thread draws
// the slider at every tick: the handles change only under the view lock,
// which the drawing holds (ThreadSanitizer checks the rest).
TEST(UISliderConcurrency, DragWhileTheMainThreadDraws)
{
    test_support::DefaultFontEngine engine;
    test_support::InputTestClock clock;
    auto* window = new TestWindow(300, 60);
    test_support::TestWindowHolder holder(window);
    ASSERT_NE(window->Run(), 0);
    window->SetInputClock(clock.Clock());
    UIElement* root = test_support::PlainElement(PRect(0, 0, 300, 60), "root");
    window->SetRootElement(root, false, true, false);
    window->OpenWindow();

    for (const bool range : {false, true}) {
        SCOPED_TRACE(range ? "range" : "single");
        auto* slider = new UISliderControl(200, "Level", "%.0f %%", 0, 100, "0", "100", nullptr, 0);
        slider->SetFrame(PRect(10, 10, 210, 10 + slider->BarHeight()));
        if (range) {
            slider->SetRangeEditingMode(true);
            slider->SetRangeValues(30, 60);
        }
        std::atomic<int> reports{0};
        slider->fChangeFunction = [&reports](UISliderControl*, ui_action) { ++reports; };
        UnderViewLock(window, [&] { root->AddElement(slider); });

        test_support::TickThread ticks(window, true);
        // Press on the first handle (x = 11 + 60), then sweep the bar.
        const PPoint press(71, 15);
        window->Press(press).Move(press);
        constexpr int kSteps = 40;
        for (int i = 1; i <= kSteps; i++)
            window->Move(PPoint(float(11 + (i * 37) % 200), 15));
        window->Move(PPoint(171, 15)).ReleaseButtons(PPoint(171, 15));
        window->ReplayScript();
        test_support::WaitForInputIdle(window);
        EXPECT_TRUE(ticks.WaitForPassesAbove(ticks.Passes() + 2));
        ticks.Stop();

        ASSERT_TRUE(window->LockViewHierarchy());
        EXPECT_FLOAT_EQ(slider->RangeMinimumValue(), 80);
        EXPECT_FALSE(slider->IsTracking());
        root->RemoveAllChildElements(false, true);
        window->UnlockViewHierarchy();
        EXPECT_GT(reports.load(), kSteps / 2);
    }
}

} // namespace
