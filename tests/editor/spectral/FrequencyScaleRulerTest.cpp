#include "editor/spectral/FrequencyScale.h"

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using test_support::InputTestClock;
using test_support::TestWindow;

// Records every call the ruler makes, in order, as text.
class RecordingTarget : public FrequencyScaleTarget
{
public:
    RecordingTarget() = default;
    virtual ~RecordingTarget() = default;
    void SetFrom(float from) override { Add("from " + Text(from)); }
    void SetTo(float to) override { Add("to " + Text(to)); }
    void SetFromTo(float from, float to, bool animating) override
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fLastFrom = from;
        fLastTo = to;
        if (!(from < to))
            fReversed++;
        if (!animating)
            fCalls.push_back("fromto " + Text(from) + " " + Text(to));
    }
    void SetFrequencyScaleKind(FrequencyScaleKind kind) override
    {
        Add("kind " + std::to_string(int(kind)));
    }
    void SetHorizontalRange(float minimum, float maximum) override
    {
        Add("range " + Text(minimum) + " " + Text(maximum));
    }
    float HorizontalRangeMax() override { return fMax; }

    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> guard(fMutex);
        return fCalls;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fCalls.clear();
    }
    static std::string Text(float value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g", double(value));
        return text;
    }

    float fMax = 64;
    float fLastFrom = -1;
    float fLastTo = -1;
    int fReversed = 0;

private:
    void Add(std::string call)
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fCalls.push_back(std::move(call));
    }
    std::mutex fMutex;
    std::vector<std::string> fCalls;
};

using Calls = std::vector<std::string>;

// A ruler 400 pixels wide at (0, 10) in a window whose input and animation
// clocks are virtual. The animation tests hold the view lock and step the
// animations by hand, so the window's animation thread never steps them.
class RulerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new TestWindow(400, 60);
        window->SetInputClock(inputClock.Clock());
        UIWindowBase::AnimationClock clock;
        clock.now = [this] { return now; };
        clock.sleepUntil = [](unsigned long long) { std::this_thread::yield(); };
        window->SetAnimationClock(clock);
        root = new UIElement(PRect(0, 0, 400, 60), "root", 0, 0, UIElement::kNoLimit, 0,
                             UIElement::kNoLimit, 0, 0);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        ruler = new FrequencyScale(20000, kFrequencyScaleLinear, &target);
        ruler->fZoomable = true;
        ASSERT_TRUE(window->LockViewHierarchy());
        root->AddElement(ruler);
        ruler->SetFrame(PRect(0, 10, 400, 30));
        window->UnlockViewHierarchy();
    }
    void TearDown() override { window->Quit(); }

    // Steps the animations until the ruler's has ended; the number of
    // frames, or -1 past 1000.
    int Frames()
    {
        int frames = 0;
        while (ruler->IsAnimating()) {
            if (++frames > 1000)
                return -1;
            now += FrequencyScale::kAnimationFramePeriod;
            window->RenderAllAnimations();
        }
        return frames;
    }
    void Range(float from, float to)
    {
        ruler->SetFromTo(from, to, false);
        target.Clear();
    }
    // Replays the script and waits until every press and release is handled.
    void Replay()
    {
        window->ReplayScript();
        test_support::WaitForInputIdle(window);
    }
    // Opens the entry of `kind` with a right click (kinds not switched), the
    // count bound to `harmonics`, and answers the entry's content. Under the
    // view lock.
    UIElement* OpenEntry(FrequencyScaleKind kind, int* harmonics)
    {
        ruler->fSwitchKindOnRightClick = false;
        ruler->fHarmonicCountEntry = true;
        ruler->fDurationEntry = true;
        ruler->fBoundHarmonicCount = harmonics;
        ruler->SetKind(kind);
        ruler->MouseDown(PPoint(300, 20), 2, 0, 1);
        return window->LayerInfo(window->TopLayer(), nullptr, nullptr, nullptr, nullptr);
    }

    test_support::DefaultFontEngine fonts;
    InputTestClock inputClock;
    unsigned long long now = 1000000;
    RecordingTarget target;
    TestWindow* window = nullptr;
    UIElement* root = nullptr;
    FrequencyScale* ruler = nullptr;
};

constexpr int kShift = 1;
constexpr int kCtrl = 2;
constexpr int kOption = 4;

// Paging, scrolling and zooming: where the animation goes and on which frame
// it arrives. The snapping distance is 1 % of the span, each frame covers
// 20 % of what is left: a move of d arrives on the first frame n with
// 0.8^n x d <= span / 100.
TEST_F(RulerTest, GesturesAnimateTowardsTheirTargets)
{
    struct Case {
        const char* name;
        float from, to;
        int buttons; // 0: wheel
        float x;     // press
        float delta; // wheel
        int modifiers;
        float targetFrom, targetTo;
        int frames;
    };
    const Case cases[] = {
        // 0.8^21 x 0.2 = 0.0018 <= 0.002 < 0.8^20 x 0.2
        {"page right", 0.2f, 0.4f, 1, 300, 0, 0, 0.4f, 0.6f, 21},
        // Clamped at the ends: a move of half the span, 0.8^18 x 0.1 <= 0.002.
        {"page left to the start", 0.1f, 0.3f, 1, 20, 0, 0, 0, 0.2f, 18},
        {"page right to the end", 0.7f, 0.9f, 1, 380, 0, 0, 0.8f, 1, 18},
        // 0.8^15 x 0.25 = 0.0088 <= 0.01 < 0.8^14 x 0.25
        {"zoom in", 0, 1, 0, 200, 1, kCtrl, 0.25f, 0.75f, 15},
        // 0.8^18 x 0.1 = 0.0018 <= 0.002 < 0.8^17 x 0.1
        {"zoom out", 0.4f, 0.6f, 0, 200, -1, kCtrl, 0.3f, 0.7f, 18},
        {"zoom out of everything", 0, 1, 0, 200, -1, kCtrl, 0, 1, 1},
        {"scroll up", 0.2f, 0.4f, 0, 200, 1, 0, 0.3f, 0.5f, 18},
        {"scroll down past 0", 0.1f, 0.3f, 0, 200, -1, 0, 0, 0.2f, 0},
    };
    ASSERT_TRUE(window->LockViewHierarchy());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Range(c.from, c.to);
        if (c.buttons != 0)
            ruler->MouseDown(PPoint(c.x, 20), c.buttons, c.modifiers, 1);
        else
            ruler->MouseWheel(PPoint(c.x, 20), c.delta, c.modifiers);
        EXPECT_NEAR(ruler->TargetFrom(), c.targetFrom, 1e-6);
        EXPECT_NEAR(ruler->TargetTo(), c.targetTo, 1e-6);
        const int frames = Frames();
        if (c.frames > 0) {
            EXPECT_EQ(frames, c.frames);
        }
        EXPECT_EQ(ruler->From(), ruler->TargetFrom());
        EXPECT_EQ(ruler->To(), ruler->TargetTo());
        EXPECT_EQ(target.fLastFrom, ruler->From());
        EXPECT_EQ(target.fLastTo, ruler->To());
    }
    window->UnlockViewHierarchy();
}

// A second wheel step during an animation starts from where the first was
// going, not from what is shown.
TEST_F(RulerTest, WheelDuringAnimationRetargetsFromTheTargets)
{
    ASSERT_TRUE(window->LockViewHierarchy());
    ruler->MouseWheel(PPoint(200, 20), 1, kCtrl);
    for (int i = 0; i < 3; i++) {
        now += FrequencyScale::kAnimationFramePeriod;
        window->RenderAllAnimations();
    }
    EXPECT_GT(ruler->To(), 0.75f);
    ruler->MouseWheel(PPoint(200, 20), 1, kCtrl);
    EXPECT_FLOAT_EQ(ruler->TargetFrom(), 0.375f);
    EXPECT_FLOAT_EQ(ruler->TargetTo(), 0.625f);
    EXPECT_GT(Frames(), 0);
    EXPECT_FLOAT_EQ(ruler->To() - ruler->From(), 0.25f);
    window->UnlockViewHierarchy();
}

// Zooming in for ever stops at the minimum span, also at either end of the
// axis; the animation keeps arriving and every range drawn stays ordered.
TEST_F(RulerTest, ZoomStopsAtTheMinimumSpan)
{
    ASSERT_TRUE(window->LockViewHierarchy());
    const float centres[] = {0.5f, 0.0002f, 0.9999f};
    for (const float centre : centres) {
        SCOPED_TRACE(centre);
        Range(std::max(centre - 0.1f, 0.0f), std::min(centre + 0.1f, 1.0f));
        for (int i = 0; i < 40; i++) {
            ruler->MouseWheel(PPoint(200, 20), 1, kCtrl);
            ASSERT_GE(Frames(), 0);
        }
        EXPECT_GE(ruler->To() - ruler->From(), FrequencyScale::kMinimumSpan * 0.999f);
        EXPECT_GE(ruler->From(), 0.0f);
        EXPECT_LE(ruler->To(), 1.0f);
        window->Invalidate();
        window->RunMainThreadPass();
    }
    EXPECT_EQ(target.fReversed, 0);
    window->UnlockViewHierarchy();
}

TEST_F(RulerTest, OptionClickAndDoubleClicksResetAtOnce)
{
    ASSERT_TRUE(window->LockViewHierarchy());
    Range(0.3f, 0.5f);
    ruler->MouseWheel(PPoint(200, 20), 1, kCtrl);
    ruler->MouseDown(PPoint(160, 20), 1, kOption, 1);
    EXPECT_FALSE(ruler->IsAnimating());
    EXPECT_EQ(ruler->From(), 0.0f);
    EXPECT_EQ(ruler->To(), 1.0f);
    EXPECT_EQ(target.Calls(), (Calls{"from 0", "to 1"}));

    // Edge columns at 0.25..0.5: EL = floor(99.5) = 99, ER = floor(199.5) = 199.
    struct Case {
        float x;
        Calls calls;
        float from, to;
    };
    const Case cases[] = {
        {95, {"from 0"}, 0, 0.5f}, {204, {"to 1"}, 0.25f, 1}, {150, {"from 0", "to 1"}, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        Range(0.25f, 0.5f);
        ruler->MouseDown(PPoint(c.x, 20), 1, 0, 2);
        EXPECT_EQ(target.Calls(), c.calls);
        EXPECT_EQ(ruler->From(), c.from);
        EXPECT_EQ(ruler->To(), c.to);
        EXPECT_FALSE(ruler->IsAnimating());
    }
    window->UnlockViewHierarchy();
}

// Right clicks: kind switching comes first; the entries only where it is
// off. Rulers that do not zoom ignore presses and the wheel.
TEST_F(RulerTest, RightClickSwitchesKindsFirst)
{
    struct Case {
        FrequencyScaleKind kind;
        bool switching, harmonics;
        FrequencyScaleKind after;
    };
    const Case cases[] = {
        {kFrequencyScaleLinear, true, false, kFrequencyScaleLog10},
        {kFrequencyScaleLog10, true, false, kFrequencyScaleLog2Hz},
        {kFrequencyScaleLog2Hz, true, false, kFrequencyScaleLog2A},
        {kFrequencyScaleLog2A, true, false, kFrequencyScaleLog2C},
        {kFrequencyScaleLog2C, true, false, kFrequencyScaleLinear},
        {kFrequencyScaleHarmonics, true, true, kFrequencyScaleLinear},
        {kFrequencyScaleTime, true, false, kFrequencyScaleLinear},
        {kFrequencyScaleHarmonics, false, true, kFrequencyScaleHarmonics},
    };
    ASSERT_TRUE(window->LockViewHierarchy());
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        ruler->SetKind(c.kind);
        ruler->fSwitchKindOnRightClick = c.switching;
        ruler->fHarmonicCountEntry = c.harmonics;
        Range(0.2f, 0.4f);
        ruler->MouseDown(PPoint(300, 20), 2, 0, 1);
        EXPECT_EQ(ruler->Kind(), c.after);
        if (c.switching) {
            EXPECT_EQ(target.Calls(),
                      (Calls{"kind " + std::to_string(int(c.after)), "from 0", "to 1"}));
        } else {
            EXPECT_EQ(target.Calls(), Calls{}); // the entry opened; nothing set yet
        }
    }

    // A logarithmic kind, or a ruler that does not zoom: no paging, no wheel.
    for (const bool zoomable : {true, false}) {
        ruler->SetKind(zoomable ? kFrequencyScaleLog2Hz : kFrequencyScaleLinear);
        ruler->fZoomable = zoomable;
        Range(0.2f, 0.4f);
        ruler->MouseDown(PPoint(300, 20), 1, 0, 1);
        ruler->MouseWheel(PPoint(300, 20), 1, kCtrl);
        ruler->MouseDown(PPoint(150, 20), 1, kOption, 1);
        EXPECT_FALSE(ruler->IsAnimating());
        EXPECT_EQ(target.Calls(), Calls{});
    }
    window->UnlockViewHierarchy();
}

TEST_F(RulerTest, EntriesSetTheRangeOfTheAxis)
{
    int harmonics = 0;
    ASSERT_TRUE(window->LockViewHierarchy());
    ruler->fBoundHarmonicCount = &harmonics;
    Range(0.2f, 0.4f);
    ruler->ApplyHarmonicCount(0);
    EXPECT_EQ(harmonics, 10);
    EXPECT_EQ(ruler->Max(), 10.0f);
    EXPECT_EQ(target.Calls(), (Calls{"range 0 10", "from 0", "to 1"}));
    ruler->ApplyHarmonicCount(256);
    EXPECT_EQ(harmonics, 256);

    Range(0.2f, 0.4f);
    ruler->ApplyDuration(1500);
    EXPECT_EQ(target.Calls(), (Calls{"range 0 1.5"}));
    EXPECT_EQ(ruler->From(), 0.2f);
    ruler->ApplyDuration(-1);
    EXPECT_FLOAT_EQ(ruler->Max(), 1.5f);
    window->UnlockViewHierarchy();
}

template <typename T> UIValueSelector<T>* FindSelector(UIElement* element)
{
    if (element == nullptr)
        return nullptr;
    if (auto* selector = dynamic_cast<UIValueSelector<T>*>(element))
        return selector;
    for (int i = 0; i < element->CountChildren(); i++)
        if (auto* selector = FindSelector<T>(element->ChildAt(i)))
            return selector;
    return nullptr;
}

// A right click opens the entry of the kind as a modal layer, seeded from
// the target; each change of its selector applies at once.
TEST_F(RulerTest, RightClickOpensTheEntryOfTheKind)
{
    int harmonics = 0;
    ASSERT_TRUE(window->LockViewHierarchy());
    target.fMax = std::numeric_limits<float>::infinity(); // no count: seeded with 10
    const int layers = window->CountLayers();
    auto* count = FindSelector<int>(OpenEntry(kFrequencyScaleHarmonics, &harmonics));
    ASSERT_EQ(window->CountLayers(), layers + 1);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->fValue, 10);
    EXPECT_EQ(count->fMinimum, 10);
    EXPECT_EQ(count->fMaximum, 1000);
    Range(0.2f, 0.4f);
    count->SetValue(128);
    count->fChangedFunction(count);
    EXPECT_EQ(harmonics, 128);
    EXPECT_EQ(target.Calls(), (Calls{"range 0 128", "from 0", "to 1"}));
    window->CloseTopModalLayer();

    ruler->SetKind(kFrequencyScaleTime);
    ruler->SetMax(2);
    ruler->MouseDown(PPoint(300, 20), 2, 0, 1);
    auto* duration = FindSelector<float>(
        window->LayerInfo(window->TopLayer(), nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(duration, nullptr);
    EXPECT_EQ(duration->fValue, 2000.0f);
    Range(0.2f, 0.4f);
    duration->SetValue(250);
    duration->fChangedFunction(duration);
    EXPECT_EQ(target.Calls(), (Calls{"range 0 0.25"}));
    EXPECT_EQ(ruler->From(), 0.2f);
    window->CloseTopModalLayer();
    window->UnlockViewHierarchy();
}

// The ruler may go while its entry is open (its panel rebuilt): the
// entry's selector then sets nothing.
TEST_F(RulerTest, EntriesOutlivingTheRulerSetNothing)
{
    for (const FrequencyScaleKind kind : {kFrequencyScaleHarmonics, kFrequencyScaleTime}) {
        SCOPED_TRACE(int(kind));
        int harmonics = 0;
        ASSERT_TRUE(window->LockViewHierarchy());
        UIElement* entry = OpenEntry(kind, &harmonics);
        auto* count = FindSelector<int>(entry);
        auto* duration = FindSelector<float>(entry);
        ASSERT_TRUE(count != nullptr || duration != nullptr);
        root->RemoveElement(ruler, false); // deletes it
        target.Clear();
        if (count != nullptr)
            count->fChangedFunction(count);
        else
            duration->fChangedFunction(duration);
        EXPECT_EQ(target.Calls(), Calls{});
        EXPECT_EQ(harmonics, 0);
        window->CloseTopModalLayer();
        ruler = new FrequencyScale(20000, kFrequencyScaleLinear, &target);
        root->AddElement(ruler);
        ruler->SetFrame(PRect(0, 10, 400, 30));
        window->UnlockViewHierarchy();
    }
}

TEST_F(RulerTest, HelpTextFollowsKindAndOptions)
{
    const std::string zoom = "\n[b]Scroll[/b]:[t1]Mouse-wheel\n[b]Zoom[/b]:[t1]Ctrl+Mouse-wheel or "
                             "drag the\n[t1]edges of the blue rectangle\n[b]Reset Zoom[/b]: "
                             "[t1]Option+click or double-click";
    struct Case {
        FrequencyScaleKind kind;
        bool switching, harmonics, duration, zoomable;
        std::string text;
    };
    const Case cases[] = {
        {kFrequencyScaleTime, false, false, true, false,
         "[b][*1.2]Time[/*][/b] in[d1] milliseconds\nRight-click to set the duration"},
        {kFrequencyScaleHarmonics, true, false, false, true,
         "[b][*1.2]Partial Frequency[/*][/b][d1]" + zoom},
        {kFrequencyScaleHarmonics, false, true, false, false,
         "[b][*1.2]Partial Frequency[/*][/b][d1]\nRight-click to set the edited maximum partial "
         "frequency"},
        {kFrequencyScaleLog2A, true, false, false, true,
         "[b][*1.2]Frequency[/*][/b][d1] (log2(A+octave) scale)\nRight-click to switch scale "
         "between linear/log10/log2(Hz)/log2(A+octave)/log2(C+octave)"},
        {kFrequencyScaleLinear, false, false, false, true,
         "[b][*1.2]Frequency[/*][/b][d1] (linear scale)" + zoom},
        {kFrequencyScaleNoteOctave, false, false, false, false,
         "[b][*1.2]Frequency[/*][/b][d1] (log2(C+octave) scale)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        FrequencyScale scale(1, c.kind, nullptr);
        scale.fSwitchKindOnRightClick = c.switching;
        scale.fHarmonicCountEntry = c.harmonics;
        scale.fDurationEntry = c.duration;
        scale.fZoomable = c.zoomable;
        EXPECT_EQ(std::string(scale.ComposeHelpText().String()), c.text);
    }
}

// The cursor turns into the resize arrows within 5 pixels of an edge and back
// elsewhere and on exit. (Moves come on the input thread, as in the window.)
TEST_F(RulerTest, CursorShowsResizeNearTheEdges)
{
    Range(0.25f, 0.5f);
    std::vector<int> states;
    std::thread input([&] {
        const std::pair<float, UITransitMode> moves[] = {
            {150, UI_TRANSIT_ENTERED}, {95, UI_TRANSIT_INSIDE},  {104, UI_TRANSIT_INSIDE},
            {105, UI_TRANSIT_INSIDE},  {194, UI_TRANSIT_INSIDE}, {199, UI_TRANSIT_EXITED}};
        for (const auto& [x, mode] : moves) {
            UIViewLock lock(window);
            ruler->MouseMoved(PPoint(x, 20), mode, nullptr);
            states.push_back(ruler->CursorState());
        }
    });
    input.join();
    EXPECT_EQ(states, (std::vector<int>{0, 1, 1, 0, 1, 0}));
}

// Drags run on the input thread and follow a scripted pointer path.
TEST_F(RulerTest, DraggingTheLeftEdgeStopsShortOfTheRight)
{
    Range(0.25f, 0.5f);
    window->Press(PPoint(99, 20))
        .Move(PPoint(150, 20))
        .Move(PPoint(300, 20))
        .Move(PPoint(310, 20))
        .ReleaseButtons(PPoint(310, 20));
    Replay();
    EXPECT_EQ(target.Calls(), (Calls{"from 0.375", "from 0.499"}));
    EXPECT_FLOAT_EQ(ruler->From(), 0.499f);
    EXPECT_EQ(ruler->To(), 0.5f);
}

TEST_F(RulerTest, DraggingTheRightEdgeStopsShortOfTheLeft)
{
    Range(0.25f, 0.5f);
    window->Press(PPoint(200, 20))
        .Move(PPoint(300, 20))
        .Move(PPoint(10, 20))
        .ReleaseButtons(PPoint(10, 20));
    Replay();
    EXPECT_EQ(target.Calls(), (Calls{"to 0.75", "to 0.251"}));
}

TEST_F(RulerTest, DraggingTheRangeKeepsItsWidthAndStopsAtTheEnd)
{
    Range(0.25f, 0.5f);
    // The range starts at column 100. +100 pixels would put it at 0.5, but
    // one step moves it by at most its width less 0.001.
    window->Press(PPoint(150, 20))
        .Move(PPoint(250, 20))
        .Move(PPoint(450, 20))
        .Move(PPoint(500, 20))
        .ReleaseButtons(PPoint(500, 20));
    Replay();
    EXPECT_EQ(target.Calls(), (Calls{"fromto 0.499 0.749", "fromto 0.748 0.998", "fromto 0.75 1"}));
    EXPECT_EQ(ruler->From(), 0.75f);
    EXPECT_EQ(ruler->To(), 1.0f);
}

} // namespace
