#include "editor/spectral/UICurveEditor.h"

#include "engine/modules/filters/Filter.h"
#include "engine/shaping/FreqEnvelopeArray.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>

namespace
{

using test_support::InputTestClock;
using test_support::TestWindow;

constexpr int kShiftHeld = 1;
constexpr int kControlHeld = 2;

// An editor at (10, 10)-(410, 210) in a window on a virtual input clock:
// W 400, H 200, x from 0 to 100 (4 pixels a unit), y from 0 to 1.
// The pointer's value: x = (px - 10) / 4, y = (210 - py) / 200.
class CurveGestures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new TestWindow(420, 220);
        window->SetInputClock(inputClock.Clock());
        root = new UIElement(PRect(0, 0, 420, 220), "root", 0, 0, UIElement::kNoLimit, 0,
                             UIElement::kNoLimit, 0, 0);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        curve.AddPoint(0, 0.5f, 1, CurveExponentialConnected, false);
        curve.AddPoint(50, 0.5f, 1, CurveExponentialConnected, false);
        curve.AddPoint(100, 0.5f, 1, CurveExponentialConnected, false);
        editor = new UICurveEditor(&curve, 0, 100, 0, 1);
        editor->sound_mutex = &soundMutex;
        editor->on_change = [this](UICurveEditor*) { changes++; };
        ASSERT_TRUE(window->LockViewHierarchy());
        root->AddElement(editor);
        editor->SetFrame(PRect(10, 10, 410, 210));
        window->UnlockViewHierarchy();
    }
    void TearDown() override { window->Quit(); }

    static PPoint At(float x, float y) { return PPoint(10 + 4 * x, 210 - 200 * y); }
    void Replay()
    {
        window->ReplayScript();
        test_support::WaitForInputIdle(window);
    }
    // A press at `from` dragged through `to` (in three steps) and released,
    // with `held` held during the drag; the second press of a double click
    // when `clicks` is 2 (the window counts a click only after a first one
    // at the same place).
    void Drag(PPoint from, PPoint to, int held = 0, int clicks = 1)
    {
        if (clicks > 1)
            window->Press(from).ReleaseButtons(from);
        window->Press(from, 1, 0, clicks);
        window->SetCurrentModifiers(held);
        for (int i = 1; i <= 3; i++)
            window->Move(PPoint(from.x + (to.x - from.x) * float(i) / 3,
                                from.y + (to.y - from.y) * float(i) / 3));
        window->ReleaseButtons(to);
        Replay();
        window->SetCurrentModifiers(0);
    }
    void DoubleClick(PPoint p)
    {
        window->Press(p).ReleaseButtons(p).Press(p, 1, 0, 2).ReleaseButtons(p);
        Replay();
    }

    test_support::DefaultFontEngine fonts;
    InputTestClock inputClock;
    TestWindow* window = nullptr;
    UIElement* root = nullptr;
    MultiSegmentCurve curve;
    UICurveEditor* editor = nullptr;
    std::mutex soundMutex;
    int changes = 0;
};

TEST_F(CurveGestures, DraggingAHandleMovesThePoint)
{
    Drag(At(50, 0.5f), At(60, 0.8f));
    ASSERT_EQ(curve.points.CountItems(), 3);
    EXPECT_FLOAT_EQ(curve.points[1].x, 60);
    EXPECT_FLOAT_EQ(curve.points[1].y, 0.8f);
    EXPECT_GT(changes, 0);
}

TEST_F(CurveGestures, DraggingPastANeighbourPushesItAlong)
{
    Drag(At(50, 0.5f), At(100, 0.5f) + PPoint(30, 0));
    ASSERT_EQ(curve.points.CountItems(), 3);
    EXPECT_EQ(curve.points[1].x, 100);
    EXPECT_EQ(curve.points[2].x, 100);
    Drag(At(100, 0.5f) - PPoint(3, 0), At(0, 0.5f) + PPoint(3, -50)); // the middle point again
    for (int i = 1; i < 3; i++)
        EXPECT_LE(curve.points[i - 1].x, curve.points[i].x);
}

TEST_F(CurveGestures, DoubleClickCreatesAndDragsAPointInEveryKeyframe)
{
    FreqEnvelopeArray array;
    for (int i = 0; i < 2; i++) {
        FreqEnvelope keyframe;
        keyframe.position = float(i);
        keyframe.curve = curve;
        array.envelopes.AddItem(keyframe);
    }
    array.envelopes[1].selected = true;
    editor->SetCurve(&array.envelopes[1].curve, &array);
    Drag(At(25, 0.2f), At(30, 0.9f), 0, 2);
    const MultiSegmentCurve& edited = array.envelopes[1].curve;
    ASSERT_EQ(edited.points.CountItems(), 4);
    EXPECT_FLOAT_EQ(edited.points[1].x, 30);
    EXPECT_FLOAT_EQ(edited.points[1].y, 0.9f);
    EXPECT_EQ(edited.points[1].z, 1);
    EXPECT_EQ(edited.points[1].type, CurveExponentialConnected);
    EXPECT_EQ(array.envelopes[0].curve.points.CountItems(), 4);
    // Control-click on it removes it from both.
    window->Press(At(30, 0.9f), 1, kControlHeld, 1).ReleaseButtons(At(30, 0.9f));
    Replay();
    EXPECT_EQ(array.envelopes[0].curve.points.CountItems(), 3);
    EXPECT_EQ(array.envelopes[1].curve.points.CountItems(), 3);
}

// Drawn on a Filter module's keyframe: what the module evaluates afterwards
// is the curve the pointer drew, and the handles show where it put them.
TEST_F(CurveGestures, TheModuleReadsBackWhatWasDrawn)
{
    Filter filter;
    filter.Reset();
    filter.keyframes.envelopes[0].selected = true;
    ASSERT_TRUE(window->LockViewHierarchy());
    editor->SetCurve(&filter.keyframes.envelopes[0].curve, &filter.keyframes);
    editor->on_structure_change = [&filter](UICurveEditor*) { filter.KeyframesChanged(); };
    window->UnlockViewHierarchy();
    // A point made by a double click at (110, 60) and dragged to (150, 110),
    // another made at (290, 170) and left there; the first point (x 0) is
    // then dragged down to (10, 130).
    Drag(PPoint(110, 60), PPoint(150, 110), 0, 2);
    DoubleClick(PPoint(290, 170));
    Drag(PPoint(12, 10), PPoint(10, 130));
    FreqEnvelope evaluated;
    filter.keyframes.GetEnvelopeLowLevel(0, evaluated);
    const MultiSegmentCurve& read = evaluated.curve;
    struct Expected {
        float x, y;
    } const expected[] = {{0, 0.4f}, {35, 0.5f}, {70, 0.2f}};
    ASSERT_EQ(read.points.CountItems(), 3);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(read.points[i].x, expected[i].x);
        EXPECT_FLOAT_EQ(read.points[i].y, expected[i].y);
    }
    // Between the points the module's value is the straight-line shape of
    // type 1 at curvature 1: halfway from 35 to 70 it is the mean.
    EXPECT_NEAR(read.GetValue(52.5f), 0.35f, 1e-5);

    window->Invalidate();
    window->RunMainThreadPass();
    const std::uint32_t handle = p_resolve_color(0x290000);
    const std::uint32_t hovered = p_resolve_color(0x280000);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.x);
        const std::uint32_t pixel =
            window->Pixel(int(10 + 4 * e.x) + (e.x == 0 ? 1 : 0), int(210 - 200 * e.y));
        EXPECT_TRUE(pixel == handle || pixel == hovered) << std::hex << pixel;
    }
}

TEST_F(CurveGestures, DeletingKeepsTheFirstAndPinnedLastPoints)
{
    editor->flags = CURVE_PIN_LAST_X;
    for (PPoint p : {At(0, 0.5f) + PPoint(3, 0), At(100, 0.5f) - PPoint(3, 0)})
        DoubleClick(p);
    EXPECT_EQ(curve.points.CountItems(), 3);
    DoubleClick(At(50, 0.5f));
    EXPECT_EQ(curve.points.CountItems(), 2);
}

TEST_F(CurveGestures, SnappingWithControlAndShift)
{
    struct Case {
        CurveValueKind kind;
        int dB;
        float y; // pointer value
        float snapped;
    } const cases[] = {
        {VALUE_PERCENT, 0, 0.64f, 0.6f},
        {VALUE_PHASE, 0, 0.3f, 0.25f},
        {VALUE_PERCENT, 1, 0.4f, std::pow(10.0f, -8.0f / 20)},
        {VALUE_PLAIN, 0, 0.64f, 0.64f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        editor->value_kind = c.kind;
        use_db_for_percent = c.dB;
        Drag(At(50, 0.5f), At(50, c.y), kControlHeld);
        EXPECT_NEAR(curve.points[1].y, c.snapped, 1e-4);
        Drag(At(50, curve.points[1].y), At(50, 0.5f));
    }
    use_db_for_percent = 0;
    // On a harmonic axis Shift snaps x to a whole harmonic and y near 0.
    editor->scale_kind = kFrequencyScaleHarmonics;
    Drag(At(50, 0.5f), At(61.6f, 0.05f), kShiftHeld);
    EXPECT_EQ(curve.points[1].x, 62);
    EXPECT_EQ(curve.points[1].y, 0);
}

TEST_F(CurveGestures, DraggingASegmentBendsIt)
{
    curve.points[1].y = 1; // segment 0 rises, segment 1 falls
    // Down 20 pixels on a rising segment: ln z grows by 1.
    Drag(At(25, 0.1f), At(25, 0.1f) + PPoint(0, 20));
    EXPECT_NEAR(curve.points[0].z, std::exp(1.0f), 1e-4);
    // The same on the falling segment bends the other way.
    Drag(At(75, 0.1f), At(75, 0.1f) + PPoint(0, 20));
    EXPECT_NEAR(curve.points[1].z, std::exp(-1.0f), 1e-4);
    // Far past the limit: held at ln z = 2.5.
    Drag(At(25, 0.1f), At(25, 0.1f) + PPoint(0, 200));
    EXPECT_NEAR(curve.points[0].z, std::exp(2.5f), 1e-3);
}

TEST_F(CurveGestures, WheelBendsAndStopsAtTheLimit)
{
    curve.points[1].y = 1;
    ASSERT_TRUE(window->LockViewHierarchy());
    editor->MouseWheel(At(25, 0.1f), 1, 0);
    EXPECT_NEAR(std::log(curve.points[0].z), -0.1f, 1e-5);
    editor->MouseWheel(At(75, 0.1f), 1, 0);
    EXPECT_NEAR(std::log(curve.points[1].z), 0.1f, 1e-5);
    for (int i = 0; i < 40; i++)
        editor->MouseWheel(At(25, 0.1f), -1, 0);
    const int before = changes;
    editor->MouseWheel(At(25, 0.1f), -1, 0);
    EXPECT_EQ(changes, before);
    EXPECT_NEAR(std::log(curve.points[0].z), 2.5f, 1e-5);
    editor->flags = CURVE_NOT_EDITABLE;
    editor->MouseWheel(At(25, 0.1f), 1, 0);
    EXPECT_EQ(changes, before);
    window->UnlockViewHierarchy();
}

TEST_F(CurveGestures, RightButtonStraightensOrOpensPopUps)
{
    curve.points[0].z = 4;
    ASSERT_TRUE(window->LockViewHierarchy());
    editor->MouseDown(At(25, 0.9f), 2, kControlHeld, 1);
    EXPECT_EQ(curve.points[0].z, 1);
    const int layers = window->CountLayers();
    editor->MouseDown(At(25, 0.9f), 2, 0, 1);
    EXPECT_EQ(window->CountLayers(), layers + 1);
    window->CloseTopModalLayer();
    editor->MouseDown(At(50, 0.5f), 2, kControlHeld, 1); // a handle: the value editor
    EXPECT_EQ(window->CountLayers(), layers + 1);
    window->CloseTopModalLayer();
    window->UnlockViewHierarchy();
}

TEST_F(CurveGestures, ScaleStripTogglesTheDisplaySwitch)
{
    editor->value_kind = VALUE_PERCENT;
    window->Press(PPoint(13, 30)).ReleaseButtons(PPoint(13, 30));
    Replay();
    EXPECT_EQ(use_db_for_percent, 1);
    editor->value_kind = VALUE_PLAIN;
    window->Press(PPoint(13, 30)).ReleaseButtons(PPoint(13, 30));
    Replay();
    EXPECT_EQ(use_db_for_percent, 1);
    use_db_for_percent = 0;
}

// Hovering highlights one handle at a time and the scale strip; leaving
// the element clears both.
TEST_F(CurveGestures, HoverHighlightsHandlesAndTheScaleStrip)
{
    ASSERT_TRUE(window->LockViewHierarchy());
    editor->MouseMoved(At(50, 0.5f), UITransitMode(1), nullptr);
    EXPECT_EQ(editor->hovered_point, 1);
    EXPECT_TRUE(curve.points[1].highlighted);
    editor->MouseMoved(At(100, 0.5f) - PPoint(2, 0), UITransitMode(1), nullptr);
    EXPECT_EQ(editor->hovered_point, 2);
    EXPECT_FALSE(curve.points[1].highlighted);
    EXPECT_TRUE(curve.points[2].highlighted);
    editor->MouseMoved(PPoint(15, 40), UITransitMode(1), nullptr);
    EXPECT_EQ(editor->scale_highlight, 1);
    EXPECT_EQ(editor->hovered_point, -1);
    EXPECT_FALSE(curve.points[2].highlighted);
    editor->MouseMoved(At(50, 0.5f), UITransitMode(1), nullptr);
    editor->MouseMoved(At(50, 0.5f), UITransitMode(3), nullptr);
    EXPECT_EQ(editor->scale_highlight, 0);
    EXPECT_EQ(editor->hovered_point, -1);
    EXPECT_FALSE(curve.points[1].highlighted);
    window->UnlockViewHierarchy();
}

TEST_F(CurveGestures, HelpListsTheGesturesOfTheAxisAndValue)
{
    ASSERT_TRUE(window->LockViewHierarchy());
    editor->scale_kind = kFrequencyScaleHarmonics;
    editor->value_kind = VALUE_PERCENT;
    use_db_for_percent = 1;
    const std::string help = editor->ComposeHelpText().String();
    use_db_for_percent = 0;
    window->UnlockViewHierarchy();
    EXPECT_EQ(help.rfind("[b]Create/delete end-points[/b]: [d1]Ctrl-click or double-click\n", 0),
              0u);
    EXPECT_NE(help.find("[b]Snap to harmonic : [/b][t1]Hold Shift\n"), std::string::npos);
    EXPECT_NE(help.find("[b]Snap to whole dB: [/b][t1]Hold Control\n"), std::string::npos);
}

// The live animation redraws the editor each frame while live mode is on;
// removing the editor from the window ends it with the editor's place, but
// not live mode, which its panel's live button still shows: back in a
// window, the editor is live again.
TEST_F(CurveGestures, LiveAnimationEndsWhenTheEditorLeavesTheWindow)
{
    ASSERT_TRUE(window->LockViewHierarchy());
    editor->SetLiveMode(true);
    EXPECT_NE(editor->live_animation, nullptr);
    EXPECT_EQ(editor->live_window, window);
    root->RemoveElementButDontDelete(editor, false);
    EXPECT_EQ(editor->live_animation, nullptr);
    EXPECT_EQ(editor->live_window, nullptr);
    EXPECT_TRUE(editor->live_mode);
    root->AddElement(editor);
    EXPECT_NE(editor->live_animation, nullptr);
    EXPECT_EQ(editor->live_window, window);
    EXPECT_TRUE(editor->live_mode);
    root->RemoveElementButDontDelete(editor, false);
    editor->SetLiveMode(false);
    root->AddElement(editor);
    EXPECT_EQ(editor->live_animation, nullptr);
    root->RemoveElementButDontDelete(editor, false);
    window->UnlockViewHierarchy();
    delete editor;
}

TEST_F(CurveGestures, LiveModeAndNotEditableIgnorePresses)
{
    editor->flags = CURVE_NOT_EDITABLE;
    Drag(At(50, 0.5f), At(60, 0.8f), 0, 2);
    EXPECT_EQ(curve.points.CountItems(), 3);
    EXPECT_EQ(curve.points[1].y, 0.5f);
    ASSERT_TRUE(window->LockViewHierarchy());
    EXPECT_STREQ(editor->ComposeHelpText().String(), "Not editable");
    window->UnlockViewHierarchy();
}

} // namespace
