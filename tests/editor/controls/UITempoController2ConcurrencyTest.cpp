#include "editor/controls/UITempoController2.h"

#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

using test_support::TestWindow;
using test_support::UnderViewLock;

// Drags and taps change the tempo on the input thread, and a typed entry
// ends on a thread of its own, while the main thread draws the control at
// every tick: the tempo and its text change only under the view lock,
// which the drawing holds (ThreadSanitizer checks the rest).
TEST(UITempoConcurrency, InputWhileTheMainThreadDraws)
{
    test_support::DefaultFontEngine engine;
    test_support::InputTestClock clock;
    auto* window = new TestWindow(300, 100);
    test_support::TestWindowHolder holder(window);
    ASSERT_NE(window->Run(), 0);
    window->SetInputClock(clock.Clock());
    UIElement* root = test_support::PlainElement(PRect(0, 0, 300, 100), "root");
    window->SetRootElement(root, false, true, false);
    window->OpenWindow();

    auto* control = new UITempoController2();
    control->SetFrame(PRect(10, 50, 170, 80));
    std::atomic<std::int64_t> tapNow{0};
    control->SetTapClock([&tapNow] { return tapNow.load(); });
    std::atomic<int> reports{0};
    control->fChangeFunction = [&reports](UITempoController2*) { ++reports; };
    UnderViewLock(window, [&] { root->AddElement(control); });

    test_support::TickThread ticks(window, true);
    // One beat up every 4 pixels: 40 pixels make 130.
    const PPoint press(50, 75);
    window->Press(press).Move(press);
    for (int i = 1; i <= 40; i++)
        window->Move(PPoint(50, float(75 - i)));
    window->ReleaseButtons(PPoint(50, 35));
    window->ReplayScript();
    test_support::WaitForInputIdle(window);
    EXPECT_EQ(reports.load(), 10);

    // Five taps 250 ms apart: 240.
    for (int i = 0; i < 5; i++) {
        tapNow += 250000;
        window->Press(PPoint(50, 60), 2).ReleaseButtons(PPoint(50, 60));
        window->ReplayScript();
        test_support::WaitForInputIdle(window);
    }
    EXPECT_EQ(reports.load(), 11);

    // The typed entry opens on the input thread, is set up by the main
    // thread and is accepted from another one.
    window->Press(PPoint(50, 60)).ReleaseButtons(PPoint(50, 60));
    window->Press(PPoint(50, 60), 1, 0, 2).ReleaseButtons(PPoint(50, 60));
    window->ReplayScript();
    test_support::WaitForInputIdle(window);
    ASSERT_TRUE(test_support::WaitUntil([&] { return window->GetCurrentTextEditorHandle(); }));
    std::thread accept([window] { window->EndEditing(true); });
    accept.join();
    EXPECT_EQ(reports.load(), 12);

    EXPECT_TRUE(ticks.WaitForPassesAbove(ticks.Passes() + 2));
    ticks.Stop();
    ASSERT_TRUE(window->LockViewHierarchy());
    EXPECT_FLOAT_EQ(control->Tempo(), 240);
    EXPECT_STREQ(control->TempoAsText().String(), "240.00 BPM");
    root->RemoveAllChildElements(false, true);
    window->UnlockViewHierarchy();
}

} // namespace
