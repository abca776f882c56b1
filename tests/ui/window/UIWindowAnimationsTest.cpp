/*
 * Steps window animations by hand at chosen times and checks what each step receives, changes and
 * leaves behind. The fixture's clock reads a variable that moves only when a test sets it, so
 * expected opacities and frames can be worked out exactly. A typical test adds a layer, starts an
 * animation on it, moves time with StepAt, then reads the layer and the active animation back.
 * Times count in microseconds from a common start. Loops over cases share one window, so each case
 * has to leave no layer or animation to the next.
 */
#include "ui/window/UIWindowAnimations.h"

#include "framework/KernelKit/PTime.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowAnimationFixtures.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

using test_support::PanelElement;
using test_support::TestWindow;

namespace
{

using W = UIWindowBase;
using ull = unsigned long long;

constexpr ull kStart = test_support::kAnimationStart;

// The data must point to an int that outlives the animation. Returning true keeps an animation of
// duration 0 running.
bool CountStep(void* data, ull)
{
    ++*static_cast<int*>(data);
    return true;
}

// Never touches its data, which lets a test pass a value that can't be dereferenced.
bool IgnoreData(void*, ull)
{
    return true;
}

// A 100 x 80 window whose animations the test steps by hand at times it
// sets: the test holds the view lock throughout, so the window's own thread
// (started by the first animation) never gets to a step.
class WindowAnimationsTest : public ::testing::Test
{
protected:
    // The clock goes in before any animation exists, so no step sees real time. The closing Tick
    // clears what creating the window recorded.
    void SetUp() override
    {
        window = test_support::NewRootedWindow(100, 80);
        W::AnimationClock clock;
        clock.now = [this] { return now.load(); };
        // Ignores the deadline and really sleeps for a millisecond: virtual time would never reach
        // a deadline by itself.
        clock.sleepUntil = [](ull) { p_snooze(1000); };
        window->SetAnimationClock(clock);
        ASSERT_TRUE(window->LockViewHierarchy());
        Tick();
    }
    // Quits with the view lock still held; there is no unlock to pair with the one taken in SetUp.
    void TearDown() override { window->Quit(); }

    // The offset counts from kStart, not from the previous step. Time stays there afterwards, so
    // an animation added next without a start time begins at that moment.
    void StepAt(ull offset)
    {
        now = kStart + offset;
        window->RenderAllAnimations();
    }
    void Tick()
    {
        window->RunMainThreadPass();
        window->ClearRecords();
    }
    // Splits a frame in window coordinates into a position and an element at the origin: (10, 10,
    // 50, 40) becomes position (10, 10) and element (0, 0, 40, 30). The corner has to be read
    // before OffsetTo overwrites it.
    layer_id AddPanel(PRect frame, std::uint32_t flags = 0, layer_id related = 0)
    {
        const PPoint at = frame.LeftTop();
        frame.OffsetTo(0, 0);
        return window->AddLayer(PanelElement(frame), at, 1, flags, 0, false, 0, related);
    }
    float Opacity(layer_id id)
    {
        // Lies outside the range 0 to 1, so a lookup that writes nothing can't pass for a real
        // opacity.
        float opacity = -1;
        window->LayerInfo(id, nullptr, &opacity, nullptr, nullptr);
        return opacity;
    }
    PRect LayerFrame(layer_id id)
    {
        UIElement* root = window->LayerInfo(id, nullptr, nullptr, nullptr, nullptr);
        return root != nullptr ? root->Frame() : PRect();
    }
    void Fade(layer_id id, ull duration, float from, float to, bool removeAtEnd)
    {
        window->AnimateLayer(id, duration, true, from, to, false, false, PRect(), PRect(),
                             removeAtEnd, true, false);
    }

    // Atomic because the window's animation thread may read it through the clock while the test
    // sets it.
    std::atomic<ull> now{kStart};
    TestWindow* window = nullptr;
};

// startOffset and times count from kStart, while expected counts from the animation's own start:
// with a start offset of 50000, a step at 120000 receives 70000.
struct StepCase {
    const char* name;
    ull startOffset;
    ull duration;
    int falseAtCall; // 0: the step always goes on
    std::vector<ull> times;
    std::vector<ull> expected; // elapsed times the step received
};

// A step past the end is cut to the duration, and none follows: with 300000, the step at 310000
// receives 300000 and 400000 brings no call. Before a future start there are no calls either.
TEST_F(WindowAnimationsTest, StepsReceiveTimeSinceStartAndTheLastExactlyTheDuration)
{
    const StepCase cases[] = {
        {"late last step", 0, 300000, 0, {290000, 310000, 400000}, {290000, 300000}},
        {"future start",
         50000,
         100000,
         0,
         {0, 49999, 50000, 120000, 200000, 300000},
         {0, 70000, 100000}},
        {"no end runs until false", 0, 0, 3, {10, 20, 30, 40}, {10, 20, 30}},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        now = kStart;
        std::vector<ull> received;
        W::animation_info* handle =
            window->AddAnimation(kStart + c.startOffset, c.duration, [&received, &c](ull elapsed) {
                received.push_back(elapsed);
                // The size is at least 1 here, so a falseAtCall of 0 never matches and the step
                // always returns true.
                return int(received.size()) != c.falseAtCall;
            });
        ASSERT_NE(handle, nullptr);
        for (ull t : c.times)
            StepAt(t);
        EXPECT_EQ(received, c.expected);
        EXPECT_FALSE(window->IsValidAnimation(handle));
    }
}

TEST_F(WindowAnimationsTest, StepsRemovingAnimationsFreeEachOnceAndSkipTheRemoved)
{
    std::string log;
    // Declared ahead of the lambdas, which capture them by reference: a handle is known only once
    // AddAnimation returns, and steps run later.
    W::animation_info *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    // a removes itself, b a later animation, d an earlier one.
    a = window->AddAnimation(0, [&](ull) {
        log += 'a';
        window->RemoveAnimation(a);
        return true;
    });
    b = window->AddAnimation(0, [&](ull) {
        log += 'b';
        window->RemoveAnimation(c);
        return true;
    });
    c = window->AddAnimation(0, [&](ull) {
        log += 'c';
        return true;
    });
    d = window->AddAnimation(0, [&](ull) {
        log += 'd';
        window->RemoveAnimation(b);
        return true;
    });
    // The first pass logs a, b and d: a drops itself although it returns true, b drops c before
    // its turn, and d drops b. The second pass reaches only d, which removes the already freed b
    // again without harm.
    StepAt(1);
    StepAt(2);
    EXPECT_EQ(log, "abdd");
    EXPECT_EQ(window->GetActiveAnimation(), d);
    for (W::animation_info* gone : {a, b, c})
        EXPECT_FALSE(window->IsValidAnimation(gone));
}

TEST_F(WindowAnimationsTest, AddIfEmptyAndOpaqueDataOfPlainCallbacks)
{
    int count = 0;
    W::animation_info* first = window->AddAnimationIfEmpty(CountStep, 0, &count, nullptr);
    ASSERT_NE(first, nullptr);
    W::animation_info* found = nullptr;
    EXPECT_EQ(window->AddAnimationIfEmpty(CountStep, 0, &count, &found), nullptr);
    EXPECT_EQ(found, first);
    EXPECT_EQ(window->GetActiveAnimation(), first);

    // Data that is no pointer at all: neither merging nor the removal by
    // layer may read it.
    void* notAPointer = reinterpret_cast<void*>(std::uintptr_t(0x10));
    // Same callback, duration and data, yet the two must stay separate records.
    W::animation_info* one = window->AddAnimation(IgnoreData, 500000, notAPointer);
    W::animation_info* two = window->AddAnimation(IgnoreData, 500000, notAPointer);
    EXPECT_NE(one, two);
    window->RemoveAnimationForLayer(notAPointer);
    EXPECT_TRUE(window->IsValidAnimation(one));
    EXPECT_TRUE(window->IsValidAnimation(two));
    // One count shows that the refused second call left no record behind; otherwise CountStep
    // would run twice.
    StepAt(1);
    EXPECT_EQ(count, 1);
}

TEST_F(WindowAnimationsTest, FadeInTakingOverAFadeOutContinuesFromTheCurrentOpacity)
{
    const layer_id id = AddPanel(PRect(10, 10, 50, 40));
    Fade(id, 300000, 1, 0, true);
    W::animation_info* fadeOut = window->GetActiveAnimation();
    StepAt(150000);
    EXPECT_FLOAT_EQ(Opacity(id), 0.5f);
    EXPECT_TRUE(window->IsLayerClosing(id));

    // The new fade runs from here to 350000. It starts at the current 0.5 rather than the
    // requested 0, so halfway it shows 0.5 + 0.5 x 0.5 = 0.75.
    now = kStart + 150000;
    Fade(id, 200000, 0, 1, false);
    EXPECT_EQ(window->GetActiveAnimation(), fadeOut); // merged, not added
    StepAt(250000);                                   // half of the new 200 ms
    EXPECT_FLOAT_EQ(Opacity(id), 0.75f);
    EXPECT_FALSE(window->IsLayerClosing(id));
    StepAt(350000);
    EXPECT_FLOAT_EQ(Opacity(id), 1.0f);
    // The fade-in decided the end: the layer it brought back stays.
    EXPECT_TRUE(window->IsLayerValid(id));
    EXPECT_FALSE(W::IsLayerAnimating(window->LayerByID(id)));
    EXPECT_EQ(window->GetActiveAnimation(), nullptr);
}

TEST_F(WindowAnimationsTest, FadeOutRemovesTheLayerAtItsLastStep)
{
    struct Case {
        const char* name;
        std::uint32_t flags;
        PRect redrawn;
    } cases[] = {
        {"plain layer redraws its place", 0, PRect(10, 10, 50, 40)},
        {"modal layer redraws the window", W::LAYER_MODAL, PRect(0, 0, 100, 80)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        now = kStart;
        const layer_id id = AddPanel(PRect(10, 10, 50, 40), c.flags);
        Fade(id, 100000, 1, 0, true);
        EXPECT_TRUE(W::IsLayerAnimating(window->LayerByID(id)));
        StepAt(50000);
        EXPECT_FLOAT_EQ(Opacity(id), 0.5f);
        // Clears what the half-way step recorded, so the dirty rectangle compared below comes from
        // the last step alone.
        Tick();
        StepAt(100000);
        EXPECT_FALSE(window->IsLayerValid(id));
        EXPECT_EQ(window->GetActiveAnimation(), nullptr);
        EXPECT_EQ(window->DirtyRect(), c.redrawn);
        Tick();
    }
}

TEST_F(WindowAnimationsTest, MovesFollowEaseOutOrLinearTime)
{
    struct Case {
        const char* name;
        bool easeOut;
        PRect atHalfTime;
    } cases[] = {
        // 1 - (1 - 0.5)^2 = 0.75 of the way: floor(0.5 + 0.75 x 40) = 30 ...
        {"ease out", true, PRect(30, 15, 70, 35)},
        {"linear", false, PRect(20, 10, 60, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        now = kStart;
        const layer_id id = AddPanel(PRect(0, 0, 40, 20));
        window->AnimateLayer(id, 100000, false, 0, 0, true, false, PRect(0, 0, 40, 20),
                             PRect(40, 20, 80, 40), false, false, c.easeOut);
        // The top edge follows the same rule: floor(0.5 + 0.75 x 20) = 15 when easing out,
        // floor(0.5 + 0.5 x 20) = 10 when linear.
        StepAt(50000);
        EXPECT_EQ(LayerFrame(id), c.atHalfTime);
        StepAt(100000);
        EXPECT_EQ(LayerFrame(id), PRect(40, 20, 80, 40));
        window->RemoveLayer(id, true, false);
    }
}

TEST_F(WindowAnimationsTest, LayerRemovalsDropTheLayersAnimations)
{
    enum Action { kRemove, kHide, kCloseRelated };
    struct Case {
        const char* name;
        Action action;
    } cases[] = {{"remove", kRemove}, {"hide", kHide}, {"related veil", kCloseRelated}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Added first because the panel needs its id as the related layer. Closing the panel then
        // closes the veil too, which the third case uses by animating the veil but removing the
        // panel.
        const layer_id veil =
            window->AddLayer(nullptr, PPoint(0, 0), 0, W::LAYER_DIM_VEIL, 0, false, 0, 0);
        const layer_id panel =
            AddPanel(PRect(10, 10, 50, 40), W::LAYER_CLOSE_RELATED_ON_CLOSE, veil);
        const layer_id animated = c.action == kCloseRelated ? veil : panel;
        Fade(animated, 500000, 0, 0.4f, false);
        ASSERT_NE(window->GetActiveAnimation(), nullptr);
        if (c.action == kHide) {
            window->HideLayer(animated);
            EXPECT_FALSE(W::IsLayerAnimating(window->LayerByID(animated)));
            // Half of the fade's time: had it survived hiding, the opacity would now be 0.2
            // instead of 0.
            StepAt(250000);
            EXPECT_EQ(Opacity(animated), 0.0f);
        } else {
            window->RemoveLayer(panel, true, false);
            EXPECT_FALSE(window->IsLayerValid(animated));
        }
        EXPECT_EQ(window->GetActiveAnimation(), nullptr);
        // Hiding keeps the layers in the window, so they are cleared before the next case.
        window->RemoveAllLayers();
    }
}

TEST_F(WindowAnimationsTest, AnimationsOfARemovedLayerNeverReachALaterLayer)
{
    const layer_id closing = AddPanel(PRect(0, 0, 40, 20));
    Fade(closing, 100000, 1, 0, true);
    // Starts after the fade's end, so it is not merged into it.
    window->AnimateLayer(closing, kStart + 200000, 100000, false, 0, 0, true, false,
                         PRect(0, 0, 40, 20), PRect(50, 50, 90, 70), false, false, false);
    StepAt(100000);
    EXPECT_FALSE(window->IsLayerValid(closing));
    EXPECT_EQ(window->GetActiveAnimation(), nullptr);

    // Its record's memory is likely to hold the next layer.
    const layer_id next = AddPanel(PRect(0, 0, 40, 20));
    // Halfway through the dropped move, which would have run from 200000 to 300000: a surviving
    // record would put the new layer at (25, 25).
    StepAt(250000);
    EXPECT_EQ(LayerFrame(next), PRect(0, 0, 40, 20));
    EXPECT_FLOAT_EQ(Opacity(next), 1.0f);
}

// For a layer animation, duration 0 means an immediate jump to the end value, whereas a plain
// callback with duration 0 runs until it returns false. The layer is added with opacity 0, so the
// 1 read back must come from the step.
TEST_F(WindowAnimationsTest, LayerAnimationOfDurationZeroEndsAtItsFirstStep)
{
    const layer_id id =
        window->AddLayer(PanelElement(PRect(0, 0, 20, 20)), PPoint(5, 5), 0, 0, 0, false, 0, 0);
    Fade(id, 0, 0, 1, false);
    StepAt(0);
    EXPECT_FLOAT_EQ(Opacity(id), 1.0f);
    EXPECT_EQ(window->GetActiveAnimation(), nullptr);
    EXPECT_FALSE(W::IsLayerAnimating(window->LayerByID(id)));
}

TEST_F(WindowAnimationsTest, AnimatingAMissingLayerDoesNothing)
{
    Fade(987654321, 100000, 0, 1, true);
    EXPECT_EQ(window->GetActiveAnimation(), nullptr);
}

// The stop condition accepts a distance of 0.00015 and rejects 0.0003, on either side of the
// target and for negative targets too.
TEST(WindowAnimationHelpers, StopConditionAndApproximation)
{
    struct Case {
        float value, target;
        bool reached;
    } cases[] = {
        {0.99985f, 1, true},   {0.9997f, 1, false},  {-0.0001f, 0, true},   {-0.0003f, 0, false},
        {0.0001f, 0, true},    {1.0001f, 1, true},   {1.0003f, 1, false},   {-0.99985f, -1, true},
        {-0.9997f, -1, false}, {-1.0001f, -1, true}, {-1.0003f, -1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(W::AnimationStopCondition(c.value, c.target), c.reached)
            << c.value << " towards " << c.target;

    // Carried from one call to the next, each covering a fifth of the remaining distance: 0 + 10/5
    // = 2, 2 + 8/5 = 3.6, 3.6 + 6.4/5 = 4.88.
    float value = 0;
    const float expected[] = {2.0f, 3.6f, 4.88f};
    for (float step : expected) {
        W::AnimationApproximateTarget(value, 10);
        EXPECT_FLOAT_EQ(value, step);
    }
}

} // namespace
