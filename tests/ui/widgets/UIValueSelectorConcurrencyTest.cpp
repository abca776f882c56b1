#include "ui/widgets/UIValueSelector.h"

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{

using test_support::TestWindow;

// Wheel steps on the main thread, whose finishing tasks come back through
// the timer thread, while another thread replaces the selector under the
// view lock: a finish must reach only a selector that is still there (a
// late one for a deleted selector shows under the sanitizers).
TEST(ValueSelectorConcurrency, WheelFinishesRaceTheSelectorsReplacement)
{
    test_support::DefaultFontEngine engine;
    auto* window = new TestWindow(200, 60);
    test_support::TestWindowHolder holder(window);
    UIElement* root = test_support::PlainElement(PRect(0, 0, 200, 60), "root");
    window->SetRootElement(root, false, true, false);
    window->OpenWindow();

    std::atomic<int> reports{0};
    auto make = [&] {
        auto* selector = new UIValueSelector<int>(0);
        selector->fMinimum = 0;
        selector->fMaximum = 100;
        selector->SetFrame(PRect(10, 10, 130, 34));
        auto check = [&](UIValueSelector<int>* s) {
            reports++;
            s->SetUserData(s); // touches the selector the report names
        };
        selector->fChangedFunction = check;
        selector->fFinishedFunction = check;
        return selector;
    };
    ASSERT_TRUE(window->LockViewHierarchy());
    root->AddElement(make());
    window->UnlockViewHierarchy();

    std::atomic<bool> stop{false};
    std::thread replacer([&] {
        for (int round = 0; round < 200 && !stop.load(); round++) {
            if (!window->LockViewHierarchy())
                break;
            root->RemoveAllChildElements(false, true);
            root->AddElement(make());
            window->UnlockViewHierarchy();
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 400; i++) {
        window->HandleMouseWheel(40, 20, 0, (i & 1) != 0 ? 1.0f : -1.0f);
        window->RunMainThreadPass();
    }
    replacer.join();
    // The finishes still due arrive or find their selector gone.
    for (int i = 0; i < 20; i++) {
        window->RunMainThreadPass();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(reports.load(), 0);
}

} // namespace
