// The ruler between the window's threads: wheel steps arrive on the input
// side while the window's animation thread steps the zoom, and a ruler may
// leave its window in the middle of an animation.

#include "editor/spectral/FrequencyScale.h"

#include "framework/KernelKit/PTime.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

using test_support::TestWindow;
using test_support::WaitUntil;

// Checks every range it is given; counts the frames.
class CheckingTarget : public FrequencyScaleTarget
{
public:
    CheckingTarget() = default;
    virtual ~CheckingTarget() = default;
    void SetFrom(float) override {}
    void SetTo(float) override {}
    void SetFromTo(float from, float to, bool animating) override
    {
        // Written as a negation so that a NaN end counts as bad too: each comparison with NaN is
        // false. The span must also be non-empty, so 0.5 to 0.5 is bad.
        if (!(from >= 0 && from < to && to <= 1))
            bad++;
        if (animating)
            frames++;
    }
    void SetFrequencyScaleKind(FrequencyScaleKind) override {}
    void SetHorizontalRange(float, float) override {}
    float HorizontalRangeMax() override { return 1; }

    // Atomic because the ruler reports from the input side and from the animation thread while the
    // test thread reads the counts.
    std::atomic<int> bad{0};
    std::atomic<int> frames{0};
};

TestWindow* NewWindow(FrequencyScale* ruler)
{
    auto* window = new TestWindow(400, 60);
    UIWindowBase::AnimationClock clock;
    // The wake-up time asked for is ignored: frames follow each other after a fixed nap, whatever
    // the real frame period.
    clock.sleepUntil = [](unsigned long long) { p_snooze(200); };
    window->SetAnimationClock(clock);
    auto* root = new UIElement(PRect(0, 0, 400, 60), "root", 0, 0, UIElement::kNoLimit, 0,
                               UIElement::kNoLimit, 0, 0);
    window->SetRootElement(root, false, true, false);
    window->OpenWindow();
    // The window is already open here, so its threads may be using the tree; the ruler goes in
    // under the view lock.
    if (window->LockViewHierarchy()) {
        root->AddElement(ruler);
        ruler->SetFrame(PRect(0, 10, 400, 30));
        window->UnlockViewHierarchy();
    }
    return window;
}

// A refused lock answers true, so a caller polling for the end asks again instead of taking the
// refusal for an animation that has ended.
bool Animating(TestWindow* window, FrequencyScale* ruler)
{
    if (!window->LockViewHierarchy())
        return true;
    const bool animating = ruler->IsAnimating();
    window->UnlockViewHierarchy();
    return animating;
}

TEST(FrequencyScaleConcurrency, WheelStepsDuringTheAnimationKeepTheRangeOrdered)
{
    test_support::DefaultFontEngine fonts;
    // Declared before the holder and so destroyed after it: the ruler in the window keeps a
    // pointer to this target.
    CheckingTarget target;
    auto* ruler = new FrequencyScale(20000, kFrequencyScaleLinear, &target);
    ruler->fZoomable = true;
    TestWindow* window = NewWindow(ruler);
    test_support::TestWindowHolder holder(window);

    std::thread input([&] {
        for (int i = 0; i < 200; i++) {
            // The direction flips every 25 steps: 0 to 24 go up, 25 to 49 down. Every third step
            // has no modifier and scrolls; the others carry 2 (Ctrl) and zoom. The pointer cycles
            // through x = 100 to 280.
            const float delta = (i / 25) % 2 == 0 ? 1.0f : -1.0f;
            window->Wheel(PPoint(100 + float(i % 7) * 30, 20), delta, i % 3 == 0 ? 0 : 2);
            window->ReplayScript();
            if (i % 10 == 0)
                std::this_thread::yield();
        }
    });
    // Joined before the wait, so no later wheel step can start the animation again once it is seen
    // to have ended.
    input.join();
    ASSERT_TRUE(WaitUntil([&] { return !Animating(window, ruler); }));
    EXPECT_EQ(target.bad.load(), 0);
    // Without a single animated frame, the check for bad ranges would say nothing about the two
    // threads together.
    EXPECT_GT(target.frames.load(), 0);
}

TEST(FrequencyScaleConcurrency, ARulerRemovedMidAnimationIsNeverSteppedAgain)
{
    test_support::DefaultFontEngine fonts;
    CheckingTarget target;
    for (int round = 0; round < 20; round++) {
        auto* ruler = new FrequencyScale(20000, kFrequencyScaleLinear, &target);
        ruler->fZoomable = true;
        TestWindow* window = NewWindow(ruler);
        test_support::TestWindowHolder holder(window);
        window->Wheel(PPoint(200, 20), 1, 2);
        window->ReplayScript();
        // The target is shared by all rounds, so its count is compared with this value and not
        // with zero.
        const int before = target.frames.load();
        ASSERT_TRUE(WaitUntil([&] { return target.frames.load() > before; }));
        ASSERT_TRUE(window->LockViewHierarchy());
        window->RootElement()->RemoveElement(ruler, false); // deletes it
        window->UnlockViewHierarchy();
        // Taken after the removal, so frames drawn before it do not count against the ruler.
        const int after = target.frames.load();
        // A few full cycles of the animation thread: a second animation
        // counts them.
        std::atomic<int> cycles{0};
        void* counter = window->AddAnimation(0, [&cycles](unsigned long long) {
            cycles++;
            return true;
        });
        ASSERT_NE(counter, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return cycles.load() >= 3; }));
        // The callback refers to this round's counter, so it has to go before the counter leaves
        // scope.
        window->RemoveAnimation(counter);
        EXPECT_EQ(target.frames.load(), after);
    }
}

} // namespace
