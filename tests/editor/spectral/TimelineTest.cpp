/*
 * Drives a Timeline with scripted pointer input in a test window and checks what the gestures do
 * to the keyframe array, the curve editor and the callbacks. A helper scripts presses, moves and
 * releases, Replay plays them and waits for the input to settle, and the test then reads the
 * results. The editor and the timeline both work on the fixture's one array, and the editor points
 * at a curve inside it, so the tests check again and again that this pointer follows the selected
 * keyframe. The callbacks record structure changes, whether the sound mutex was held during them,
 * and the reported selections.
 */
#include "editor/spectral/Timeline.h"

#include "editor/spectral/UICurveEditor.h"
#include "engine/shaping/FreqEnvelopeArray.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/colour/UIColor.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace
{

using test_support::InputTestClock;
using test_support::TestWindow;

// Modifier bits: they can be or-ed, so Control with Shift is 3.
constexpr int kTimelineShiftHeld = 1;
constexpr int kTimelineControlHeld = 2;

// A curve editor at (10, 10)-(410, 110) over a timeline at (10, 120)-(411,
// 140) in a window on a virtual input clock. The strip is 401 columns wide,
// so position p sits at column 10 + 400 p. The keyframes start at 0, 0.25,
// 0.5 and 0.75; keyframe i's curve is the constant 10 (i + 1), so a curve
// tells which keyframe it came from.
class TimelineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new TestWindow(420, 160);
        window->SetInputClock(inputClock.Clock());
        root = new UIElement(PRect(0, 0, 420, 160), "root", 0, 0, UIElement::kNoLimit, 0,
                             UIElement::kNoLimit, 0, 0);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        // The array must be filled before the editor is built, because the editor takes the
        // address of keyframe 0's curve.
        SetPositions({0, 0.25f, 0.5f, 0.75f});
        editor = new UICurveEditor(&array.envelopes[0].curve, 0, 100, 0, 100);
        editor->SetCurve(&array.envelopes[0].curve, &array);
        timeline = new Timeline(&array, editor);
        timeline->sound_mutex = &soundMutex;
        // Runs inside the timeline's edit, so the probe sees the mutex as it is at that moment: a
        // successful try_lock means that the edit did not hold it.
        timeline->on_structure_change = [this](Timeline*) {
            // Asked from another thread: try_lock by the owner is undefined.
            bool free = true;
            std::thread probe([&] {
                free = soundMutex.try_lock();
                if (free)
                    soundMutex.unlock();
            });
            // The join comes before `free` is read or goes out of scope, since the probe thread
            // writes to it by reference.
            probe.join();
            structureChanges++;
            // Latches: one change made without the lock leaves this false for the rest of the
            // test.
            lockedDuringChange = lockedDuringChange && !free;
        };
        timeline->on_selection_change = [this](Timeline*, int index) { reported.push_back(index); };
        ASSERT_TRUE(window->LockViewHierarchy());
        root->AddElement(editor);
        root->AddElement(timeline);
        editor->SetFrame(PRect(10, 10, 410, 110));
        timeline->SetFrame(PRect(10, 120, 411, 140));
        window->UnlockViewHierarchy();
    }
    // Google Test calls this even when an ASSERT in SetUp has failed; the window exists by then
    // because SetUp creates it first.
    void TearDown() override { window->Quit(); }

    // Rewrites the array directly, without the timeline, so it neither counts as a structure
    // change nor takes the sound mutex. Keyframe 0 ends up as the one selected.
    void SetPositions(std::initializer_list<float> positions)
    {
        while (array.envelopes.CountItems() > 0)
            array.envelopes.RemoveItem(array.envelopes.CountItems() - 1);
        int i = 0;
        for (float p : positions) {
            FreqEnvelope keyframe;
            keyframe.ResetTo(float(10 * (i + 1)));
            keyframe.position = p;
            keyframe.selected = i == 0;
            array.envelopes.AddItem(keyframe);
            i++;
        }
    }
    // For example, 0.375 gives column 160; row 130 is the middle of the strip.
    static PPoint At(float position) { return PPoint(10 + 400 * position, 130); }
    // Tests look at the results only after this returns: the script has been played, the input is
    // idle and the main thread has done a pass.
    void Replay()
    {
        window->ReplayScript();
        test_support::WaitForInputIdle(window);
        window->RunMainThreadPass();
    }
    void Click(PPoint p, int modifiers = 0)
    {
        window->Press(p, 1, modifiers, 1).ReleaseButtons(p);
        Replay();
    }
    void DoubleClick(PPoint p)
    {
        // The last argument of the second press is the click count; the first press and release
        // are sent too, as with a real double click.
        window->Press(p).ReleaseButtons(p).Press(p, 1, 0, 2).ReleaseButtons(p);
        Replay();
    }
    // Moves along the row of `from` in three equal steps: from column 210 to 60 the pointer passes
    // 160 and 110.
    void Drag(PPoint from, PPoint to, int held)
    {
        // The press is not given `held`, because a Control-press on a keyframe deletes it instead
        // of starting a drag.
        window->Press(from);
        window->SetCurrentModifiers(held);
        for (int i = 1; i <= 3; i++)
            window->Move(PPoint(from.x + (to.x - from.x) * float(i) / 3, from.y));
        window->ReleaseButtons(to);
        Replay();
        // Cleared only after the replay, so that `held` is in force while the moves are handled.
        window->SetCurrentModifiers(0);
    }
    std::vector<float> Positions()
    {
        std::vector<float> out;
        for (const FreqEnvelope& e : array.envelopes)
            out.push_back(e.position);
        return out;
    }
    // The index of every keyframe whose flag is set.
    std::vector<int> Selected()
    {
        std::vector<int> out;
        for (int i = 0; i < array.envelopes.CountItems(); i++)
            if (array.envelopes[i].selected)
                out.push_back(i);
        return out;
    }
    // The keyframes' curves start out constant, so the sample at 50 identifies the keyframe being
    // edited whatever its index is now.
    float EditedValue() { return editor->ResolveCurve()->GetValue(50); }

    // Declared first, so it is constructed before the other members and destroyed after them.
    test_support::DefaultFontEngine fonts;
    InputTestClock inputClock;
    TestWindow* window = nullptr;
    UIElement* root = nullptr;
    // The editor and the timeline keep working on this object by address; TearDown quits the
    // window before it is destroyed.
    FreqEnvelopeArray array;
    UICurveEditor* editor = nullptr;
    Timeline* timeline = nullptr;
    std::mutex soundMutex;
    int structureChanges = 0;
    // Starts true, so it says something only in a test that also shows that a change took place.
    bool lockedDuringChange = true;
    std::vector<int> reported;
};

TEST_F(TimelineFixture, PositionsMapToColumnsWithTheLastColumnAtOneHundredPercent)
{
    EXPECT_FLOAT_EQ(timeline->PercentToX(0), 10);
    EXPECT_FLOAT_EQ(timeline->PercentToX(1), 410);
    // (110 - 10) / 400 is 0.25. Columns beyond either end are clamped: 500 gives 1 and 0 gives 0.
    EXPECT_FLOAT_EQ(timeline->XToPercent(110), 0.25f);
    EXPECT_FLOAT_EQ(timeline->XToPercent(410), 1);
    EXPECT_FLOAT_EQ(timeline->XToPercent(500), 1);
    EXPECT_FLOAT_EQ(timeline->XToPercent(0), 0);
    // One column: no second end to divide by.
    timeline->SetFrame(PRect(10, 120, 11, 140));
    EXPECT_FLOAT_EQ(timeline->XToPercent(10), 0);
    EXPECT_FLOAT_EQ(timeline->XToPercent(300), 0);
}

TEST_F(TimelineFixture, HitTestSplitsTwoKeyframesAtOnePosition)
{
    SetPositions({0, 0.5f, 0.5f, 1});
    // Keyframes 1 and 2 both at column 210; keyframe 0 at 10, 3 at 410.
    struct Case {
        // Around column 210 a point 5.5 pixels to the left still hits and one 6 away misses. Of
        // the two keyframes there, the lower index gets the shared column and what lies left of
        // it, the higher one what lies right, so both can be grabbed. Column 5 hits keyframe 0
        // although it is left of the strip.
        float x;
        int expected;
    } const cases[] = {{210, 1},  {205, 1}, {204.5f, 1}, {204, -1}, {211, 2},  {215, 2},
                       {216, -1}, {5, 0},   {15, 0},     {16, -1},  {404, -1}, {405, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(timeline->LocateKeyframeIndex(PPoint(c.x, 130)), c.expected);
    }
}

TEST_F(TimelineFixture, CreatingSelectsTheNewKeyframeUnderTheSoundLock)
{
    struct Case {
        const char* how;
        int modifiers;
        bool doubleClick;
        float value; // blend of 20 and 30 halfway, or a copy of the one before
    } const cases[] = {
        {"ctrl-click", kTimelineControlHeld, false, 25},
        {"ctrl-shift-click copies", kTimelineControlHeld | kTimelineShiftHeld, false, 20},
        {"double click", 0, true, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // The case before left a fifth keyframe behind, so the array starts again from four.
        SetPositions({0, 0.25f, 0.5f, 0.75f});
        structureChanges = 0;
        if (c.doubleClick)
            DoubleClick(At(0.375f));
        else
            Click(At(0.375f), c.modifiers);
        // Fatal, because the checks below index the new keyframe. At 0.375 it sorts between 0.25
        // and 0.5, which makes it index 2.
        ASSERT_EQ(array.envelopes.CountItems(), 5);
        EXPECT_FLOAT_EQ(array.envelopes[2].position, 0.375f);
        EXPECT_EQ(Selected(), std::vector<int>{2});
        // Inserting can reallocate or shift the array, so the editor must hold the element's
        // present address and not an earlier one.
        EXPECT_EQ(editor->Curve(), &array.envelopes[2].curve);
        EXPECT_FLOAT_EQ(EditedValue(), c.value);
        // Exactly one change: in the double click, the first press must not create a keyframe as
        // well.
        EXPECT_EQ(structureChanges, 1);
        EXPECT_TRUE(lockedDuringChange);
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported.back(), 2);
    }
}

TEST_F(TimelineFixture, DeletingSelectsTheKeyframeBeforeAndKeyframeZeroStays)
{
    SetPositions({0, 0.2f, 0.4f, 0.6f, 0.8f});
    Click(At(0.6f), kTimelineControlHeld); // keyframe 3 of 5
    EXPECT_EQ(Positions(), (std::vector<float>{0, 0.2f, 0.4f, 0.8f}));
    EXPECT_EQ(Selected(), std::vector<int>{2});
    EXPECT_EQ(editor->Curve(), &array.envelopes[2].curve);
    // The removed keyframe held 40; 30 belongs to the one before it, which kept index 2.
    EXPECT_FLOAT_EQ(EditedValue(), 30);
    EXPECT_TRUE(lockedDuringChange);

    // By now this is index 3, the last keyframe. The first press selects it, and the deletion
    // moves the selection back to 2.
    DoubleClick(At(0.8f));
    EXPECT_EQ(Positions(), (std::vector<float>{0, 0.2f, 0.4f}));
    EXPECT_EQ(Selected(), std::vector<int>{2});

    // Taken after the real deletions, so that the two refused ones on keyframe 0 can be shown to
    // report no change.
    const int changes = structureChanges;
    Click(At(0), kTimelineControlHeld);
    DoubleClick(At(0));
    EXPECT_EQ(Positions(), (std::vector<float>{0, 0.2f, 0.4f}));
    EXPECT_EQ(structureChanges, changes);
}

TEST_F(TimelineFixture, ClickingAKeyframeSelectsAndLoadsIt)
{
    // Three pixels off the centre, at column 213, is still a hit on keyframe 2.
    Click(At(0.5f) + PPoint(3, 0));
    EXPECT_EQ(Selected(), std::vector<int>{2});
    EXPECT_EQ(editor->Curve(), &array.envelopes[2].curve);
    EXPECT_FLOAT_EQ(EditedValue(), 30);
    // Keyframe 0 never moves: a drag from it only selects it.
    Drag(At(0), At(0.6f), 0);
    EXPECT_EQ(Positions(), (std::vector<float>{0, 0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(Selected(), std::vector<int>{0});
    EXPECT_FLOAT_EQ(EditedValue(), 10);
}

// Keyframe 2 (at 0.5, curve 30) dragged to 0.125 and to 0.95.
TEST_F(TimelineFixture, DraggingStopsAtPushesOrPassesTheNeighbours)
{
    struct Case {
        const char* how;
        int held;
        float to;
        std::vector<float> positions;
        int selected; // where keyframe 2 (curve 30) ends up
    } const cases[] = {
        {"plain, left", 0, 0.125f, {0, 0.25f, 0.25f, 0.75f}, 2},
        {"plain, right", 0, 0.95f, {0, 0.25f, 0.75f, 0.75f}, 2},
        {"ctrl pushes", kTimelineControlHeld, 0.125f, {0, 0.125f, 0.125f, 0.75f}, 2},
        {"ctrl pushes right", kTimelineControlHeld, 0.95f, {0, 0.25f, 0.95f, 0.95f}, 2},
        {"shift passes", kTimelineShiftHeld, 0.125f, {0, 0.125f, 0.25f, 0.75f}, 1},
        {"shift passes right", kTimelineShiftHeld, 0.95f, {0, 0.25f, 0.75f, 0.95f}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        SetPositions({0, 0.25f, 0.5f, 0.75f});
        // Forgets the reports of earlier cases, so that the last entry must come from this drag.
        reported.clear();
        Drag(At(0.5f), At(c.to), c.held);
        // The floats are compared exactly. The targets fall on whole columns: 0.95 is column 390,
        // and (390 - 10) / 400 gives the same float back.
        EXPECT_EQ(Positions(), c.positions);
        EXPECT_EQ(Selected(), std::vector<int>{c.selected});
        // The curve editor edits the dragged keyframe at its new place.
        EXPECT_EQ(editor->Curve(), &array.envelopes[c.selected].curve);
        // The index may have changed, but the value 30 shows that it is still the dragged
        // keyframe.
        EXPECT_FLOAT_EQ(EditedValue(), 30);
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported.back(), c.selected);
        EXPECT_EQ(timeline->PositionLabel(), nullptr);
    }
}

// After a Shift drag re-sorted the keyframes, an edit made through the curve
// editor lands on the keyframe that was dragged, not on the one now sitting
// where it used to be.
TEST_F(TimelineFixture, CurveEditsAfterAReorderReachTheDraggedKeyframe)
{
    // The order of the curve values is now 10, 30, 20, 40: the dragged keyframe has index 1 and
    // its former left neighbour index 2.
    Drag(At(0.5f), At(0.125f), kTimelineShiftHeld);
    ASSERT_EQ(Selected(), std::vector<int>{1});
    editor->EnterValue(0, 0.7f);
    EXPECT_FLOAT_EQ(array.envelopes[1].curve.GetValue(50), 0.7f);
    EXPECT_FLOAT_EQ(array.envelopes[2].curve.GetValue(50), 20);
}

TEST_F(TimelineFixture, ClickAndHoldPreviewsTheInterpolatedCurve)
{
    std::vector<float> values;
    // Latches false if a step finds a preview without a layer.
    bool layerShown = true;
    timeline->on_preview = [&](Timeline* t, float) {
        UICurveEditor* preview = t->PreviewEditor();
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->handle_radius, 0);
        values.push_back(preview->Curve()->GetValue(50));
    };
    window->onPointerStep = [&](const test_support::ScriptStep&) {
        // Sampled while the button is held (the release clears it).
        if (timeline->PreviewEditor() != nullptr)
            layerShown = layerShown && timeline->PreviewLayer() != 0;
    };
    // Off the keyframes at 0.625, then 0.125 and 0.9.
    window->Press(At(0.625f)).Move(At(0.125f)).Move(At(0.9f)).ReleaseButtons(At(0.9f));
    Replay();
    // One preview for the press and one for each move; the release adds none. Fatal, because the
    // values are indexed next.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_FLOAT_EQ(values[0], 35); // halfway between 30 and 40
    EXPECT_FLOAT_EQ(values[1], 15); // halfway between 10 and 20
    EXPECT_FLOAT_EQ(values[2], 40); // the last keyframe beyond it
    EXPECT_TRUE(layerShown);
    EXPECT_EQ(timeline->PreviewLayer(), 0u);
    EXPECT_EQ(timeline->PreviewEditor(), nullptr);
    EXPECT_EQ(timeline->PositionLabel(), nullptr);
    // Previewing must leave the positions, the selection and the structure as they were.
    EXPECT_EQ(Positions(), (std::vector<float>{0, 0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(Selected(), std::vector<int>{0});
    EXPECT_EQ(structureChanges, 0);
}

TEST_F(TimelineFixture, LiveModeAndDisabledStripRefuseEdits)
{
    for (int disabled = 0; disabled < 2; disabled++) {
        SCOPED_TRACE(disabled);
        // The first round is live and enabled, the second is disabled and not live, so each state
        // has to refuse the edits by itself.
        timeline->SetLiveMode(disabled == 0);
        timeline->SetEnabled(disabled == 0);
        // The press answers with the reason in pop-up help. (The window
        // hands no press to a disabled element; a direct call stands in.)
        if (disabled == 0)
            Click(At(0.375f), kTimelineControlHeld);
        else
            timeline->MouseDown(At(0.375f), 1, kTimelineControlHeld, 1);
        window->RunMainThreadPass();
        EXPECT_TRUE(window->IsHelpTextActive());
        // Hidden again so that the second round must bring up help of its own.
        window->HideHelpText(true);
        // On keyframe 2, where a double click would otherwise delete it.
        DoubleClick(At(0.5f));
        window->Move(At(0.3f));
        Replay();
        EXPECT_EQ(array.envelopes.CountItems(), 4);
        EXPECT_EQ(timeline->PositionLabel(), nullptr);
    }
}

TEST_F(TimelineFixture, HoverLabelsThePositionUnderThePointer)
{
    // Column 130 is 20 away from keyframe 1 at 110, too far to hit it, yet the label still
    // appears.
    window->Move(At(0.3f));
    Replay();
    EXPECT_EQ(timeline->HoveredIndex(), -1);
    EXPECT_NE(timeline->PositionLabel(), nullptr);
    window->Move(At(0.25f) + PPoint(2, 0));
    Replay();
    EXPECT_EQ(timeline->HoveredIndex(), 1);
    window->Move(PPoint(200, 60)); // into the curve editor: the strip is left
    Replay();
    EXPECT_EQ(timeline->HoveredIndex(), -1);
    EXPECT_EQ(timeline->PositionLabel(), nullptr);
}

TEST_F(TimelineFixture, RendersMarkersInTheirColoursAndNotAvailableWhenDisabled)
{
    window->Invalidate();
    window->RunMainThreadPass();
    const std::uint32_t background = p_resolve_color(0x2A0000);
    const std::uint32_t light = OverlayColor(background, 0x50FFFFFFu);
    // Keyframe 0 at column 10 is selected and keyframe 1 at column 110 is not, hence the two
    // different colours. The OR sets the top byte on both sides, so only the lower 24 bits are
    // compared.
    EXPECT_EQ(window->Pixel(10, 130) | 0xFF000000u, p_resolve_color(0x2C0000) | 0xFF000000u);
    EXPECT_EQ(window->Pixel(110, 130) | 0xFF000000u, p_resolve_color(0x2B0000) | 0xFF000000u);
    // Halfway between the first two keyframes, so no marker covers the sampled pixel.
    EXPECT_EQ(window->Pixel(60, 120) | 0xFF000000u, light | 0xFF000000u);
    // Live mode hides the markers.
    timeline->SetLiveMode(true);
    window->Invalidate();
    window->RunMainThreadPass();
    EXPECT_NE(window->Pixel(110, 130) | 0xFF000000u, p_resolve_color(0x2B0000) | 0xFF000000u);
    // Live mode is switched off first, so that the last sample shows the disabled state alone.
    timeline->SetLiveMode(false);
    timeline->SetEnabled(false);
    // Pixels show the last drawn frame, so a change of state needs an invalidation and a main
    // thread pass before sampling.
    window->Invalidate();
    window->RunMainThreadPass();
    EXPECT_EQ(window->Pixel(400, 138) | 0xFF000000u, light | 0xFF000000u);
}

} // namespace
