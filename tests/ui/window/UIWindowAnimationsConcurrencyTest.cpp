#include "ui/window/UIWindowBase.h"

#include "framework/KernelKit/PThread.h"
#include "framework/KernelKit/PTime.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowAnimationFixtures.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using test_support::TestWindow;
using test_support::UnderViewLock;
using test_support::WaitUntil;

namespace
{

using W = UIWindowBase;
using ull = unsigned long long;

constexpr ull kStart = test_support::kAnimationStart;
constexpr ull kPeriod = 16666;

TestWindow* NewWindow()
{
    return test_support::NewRootedWindow(120, 90);
}

// Real time, but cycles a few hundred microseconds apart so that the
// threads meet often.
W::AnimationClock FastClock()
{
    W::AnimationClock clock;
    clock.sleepUntil = [](ull) { p_snooze(200); };
    return clock;
}

// A clock whose time moves only when the thread sleeps: each sleep jumps to
// the deadline the thread asked for, and is recorded.
struct VirtualClock {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<ull> now{kStart};
    std::vector<ull> sleeps;
    std::vector<ull> elapsed;
    std::string stepThreadName;
    int idleWaits = 0;

    W::AnimationClock Install()
    {
        W::AnimationClock clock;
        clock.now = [this] { return now.load(); };
        clock.sleepUntil = [this](ull deadline) {
            std::lock_guard<std::mutex> guard(mutex);
            sleeps.push_back(deadline);
            now = deadline;
        };
        clock.willWait = [this] {
            std::lock_guard<std::mutex> guard(mutex);
            idleWaits++;
            changed.notify_all();
        };
        return clock;
    }
    bool WaitForIdle(int count)
    {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, std::chrono::microseconds(test_support::kWaitLimit),
                                [&] { return idleWaits >= count; });
    }
    void RecordStep(ull time)
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (stepThreadName.empty()) {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            stepThreadName = name;
        }
        elapsed.push_back(time);
    }
};

// The thread wakes for the first animation, steps it once per period until
// its end (the last step at exactly its duration), then waits without
// sleeping in cycles until the next animation wakes it.
TEST(WindowAnimationsConcurrency, ThreadStepsEveryPeriodAndWaitsWhileIdle)
{
    VirtualClock clock;
    TestWindow* window = NewWindow();
    test_support::TestWindowHolder holder(window);
    window->SetAnimationClock(clock.Install());

    ASSERT_NE(window->AddAnimation(100000,
                                   [&clock](ull elapsed) {
                                       clock.RecordStep(elapsed);
                                       return true;
                                   }),
              nullptr);
    ASSERT_TRUE(clock.WaitForIdle(1));
    {
        std::lock_guard<std::mutex> guard(clock.mutex);
        EXPECT_EQ(clock.stepThreadName, "anim");
        const std::vector<ull> steps = {0, 16666, 33332, 49998, 66664, 83330, 99996, 100000};
        EXPECT_EQ(clock.elapsed, steps);
        std::vector<ull> deadlines;
        for (ull k = 1; k <= 8; k++)
            deadlines.push_back(kStart + k * kPeriod);
        EXPECT_EQ(clock.sleeps, deadlines);
        clock.elapsed.clear();
    }

    const ull woken = clock.now.load();
    int calls = 0;
    ASSERT_NE(window->AddAnimation(0,
                                   [&clock, &calls](ull elapsed) {
                                       clock.RecordStep(elapsed);
                                       return ++calls < 2;
                                   }),
              nullptr);
    ASSERT_TRUE(clock.WaitForIdle(2));
    std::lock_guard<std::mutex> guard(clock.mutex);
    EXPECT_EQ(clock.elapsed, (std::vector<ull>{0, kPeriod}));
    ASSERT_EQ(clock.sleeps.size(), 10u);
    EXPECT_EQ(clock.sleeps[8], woken + kPeriod);
    EXPECT_EQ(clock.sleeps[9], woken + 2 * kPeriod);
}

// Quit ends the thread, also when its caller holds the view lock that the
// thread waits for; the records left go with the window.
TEST(WindowAnimationsConcurrency, QuitEndsTheThreadAndFreesTheAnimations)
{
    for (bool holdViewLock : {false, true}) {
        SCOPED_TRACE(holdViewLock ? "caller holds the view lock" : "caller holds no lock");
        TestWindow* window = NewWindow();
        auto token = std::make_shared<int>(0);
        std::atomic<int> steps{0};
        ASSERT_NE(window->AddAnimation(0,
                                       [token, &steps](ull) {
                                           steps++;
                                           return true;
                                       }),
                  nullptr);
        ASSERT_TRUE(WaitUntil([&] { return steps.load() >= 2; }));
        EXPECT_TRUE(window->IsAnimationThreadRunning());
        if (holdViewLock) {
            ASSERT_TRUE(window->LockViewHierarchy());
            window->Quit();
        } else {
            window->Acquire();
            window->Quit();
            EXPECT_FALSE(window->IsAnimationThreadRunning());
            window->Release();
        }
        EXPECT_EQ(token.use_count(), 1);
    }
}

// An element removes its animation when it leaves the window. Another
// thread adds and deletes such elements while the thread steps them: no
// step may come after the element is gone.
struct ElementProbe {
    std::atomic<int> steps{0};
    std::atomic<int> lateSteps{0};
    std::atomic<bool> gone{false};
};

class AnimatedElement : public UIElement
{
public:
    explicit AnimatedElement(std::shared_ptr<ElementProbe> probe)
        : UIElement(PRect(0, 0, 8, 8), "animated", 0, 0, kNoLimit, 0, kNoLimit, 0, 0),
          fProbe(std::move(probe))
    {
    }
    ~AnimatedElement() override { fProbe->gone = true; }
    void AttachedToWindow() override
    {
        fAnimationWindow = Window();
        fAnimation = fAnimationWindow->AddAnimation(0, [this](ull) {
            fTicks++;
            if (fProbe->gone)
                fProbe->lateSteps++;
            fProbe->steps++;
            return true;
        });
    }
    void DetachedFromWindow() override
    {
        if (fAnimationWindow != nullptr)
            fAnimationWindow->RemoveAnimation(fAnimation);
        fAnimationWindow = nullptr;
    }

private:
    std::shared_ptr<ElementProbe> fProbe;
    UIWindowBase* fAnimationWindow = nullptr;
    void* fAnimation = nullptr;
    int fTicks = 0;
};

TEST(WindowAnimationsConcurrency, ElementsRemovedWhileSteppedAreNeverSteppedAfterwards)
{
    constexpr int kRounds = 60;
    TestWindow* window = NewWindow();
    test_support::TestWindowHolder holder(window);
    window->SetAnimationClock(FastClock());
    UIElement* root = window->RootElement();
    auto probe = std::make_shared<ElementProbe>();

    std::thread worker([&] {
        for (int i = 0; i < kRounds; i++) {
            auto* element = new AnimatedElement(probe);
            probe->gone = false;
            const int before = probe->steps.load();
            UnderViewLock(window, [&] { root->AddElement(element); });
            if (!WaitUntil([&] { return probe->steps.load() > before; }))
                break;
            UnderViewLock(window, [&] { root->RemoveElement(element, false); });
        }
    });
    worker.join();
    EXPECT_GE(probe->steps.load(), kRounds);
    EXPECT_EQ(probe->lateSteps.load(), 0);
}

// Four threads at once: one adds animations whose steps write to memory it
// frees right after removing them; one adds layers, animates them (fades
// that remove them at the end, fades in, moves) and removes or hides some
// of them itself; one steps all animations directly without holding the
// view lock; one runs the window's ticks. The thread steps too. A step must
// never run after its removal returned, a layer removed by any path must
// take its animations along, and no thread may take the view lock while
// holding the animation lock (RemoveLayer takes them the other way round).
TEST(WindowAnimationsConcurrency, StepsRacingRemovalsAndLayerChurnAreClean)
{
    constexpr int kRounds = 400;
    TestWindow* window = NewWindow();
    test_support::TestWindowHolder holder(window);
    window->SetAnimationClock(FastClock());
    std::atomic<bool> stop{false};
    std::atomic<int> steps{0};
    std::atomic<int> finished{0};

    std::thread ticker([&] {
        window->SetMainThread(PThread::FindCurrent());
        while (!stop.load()) {
            window->RunMainThreadPass();
            p_snooze(100);
        }
    });
    std::thread stepper([&] {
        while (!stop.load()) {
            window->RenderAllAnimations();
            p_snooze(150);
        }
    });
    std::thread remover([&] {
        for (int i = 0; i < kRounds * 4; i++) {
            auto* counter = new int(0);
            W::animation_info* handle = window->AddAnimation(0, [counter, &steps](ull) {
                ++*counter;
                steps++;
                return true;
            });
            if (i % 3 == 0)
                p_snooze(300);
            window->RemoveAnimation(handle);
            delete counter;
        }
        finished++;
    });
    std::thread layers([&] {
        for (int i = 0; i < kRounds; i++) {
            const layer_id id =
                window->AddLayer(test_support::PanelElement(PRect(0, 0, 30, 20)),
                                 PPoint(float(i % 50), float(i % 40)), 1, 0, 0, false, 0, 0);
            const ull duration = 500 + ull(i % 7) * 400;
            switch (i % 4) {
            case 0:
                window->AnimateLayer(id, duration, true, 1, 0, false, false, PRect(), PRect(), true,
                                     true, i % 8 == 0);
                break;
            case 1:
                window->AnimateLayer(id, duration, true, 0, 1, false, false, PRect(), PRect(),
                                     false, false, false);
                window->AnimateLayer(id, duration, true, 1, 0, false, false, PRect(), PRect(), true,
                                     true, false);
                break;
            case 2:
                window->AnimateLayer(id, duration, false, 0, 0, true, i % 8 == 2,
                                     PRect(0, 0, 30, 20), PRect(40, 30, 90, 60), false, false,
                                     true);
                p_snooze(200);
                window->RemoveLayer(id, true, true);
                break;
            default:
                window->AnimateLayer(id, duration, true, 0, 1, false, false, PRect(), PRect(),
                                     false, false, false);
                if (window->LockViewHierarchy()) {
                    window->HideLayer(id);
                    window->UnlockViewHierarchy();
                }
                window->RemoveLayer(id, true, false);
                break;
            }
        }
        finished++;
    });
    // Threads that wait on each other's locks never finish: fail loudly
    // instead of hanging the suite.
    if (!WaitUntil([&] { return finished.load() == 2; }, 6 * test_support::kWaitLimit)) {
        ADD_FAILURE() << "the view lock and the animation lock deadlocked";
        std::abort();
    }
    remover.join();
    layers.join();
    // Fade-outs still running remove their layers.
    EXPECT_TRUE(WaitUntil([&] { return window->GetActiveAnimation() == nullptr; }));
    stop = true;
    ticker.join();
    stepper.join();
    EXPECT_GT(steps.load(), 0);
}

} // namespace
