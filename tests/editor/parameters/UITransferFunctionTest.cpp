/*
 * Checks the transfer-function curve editor in three ways: its drawing into a bare pixel buffer,
 * its mouse handlers called directly on an element outside a window, and pointer gestures replayed
 * through an open window. Both fixtures place the editor at (10, 10)-(170, 170), so 160 pixels
 * make one curve unit, with y growing upwards, and they count the calls of fCurveChangedFunction
 * to tell an edit from a mere look. In the window tests a gesture is scripted, replayed until
 * input is idle, and only then is the curve read, under the view lock.
 */
#include "editor/parameters/UITransferFunction.h"

#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/ui/ElementSearch.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/sdl/UICursor.h"
#include "ui/widgets/UITextControl.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace transfer_function_test
{

using test_support::GuardedCanvas;

constexpr std::uint32_t kBackground = 0xFF102030u;
constexpr std::uint32_t kCurve = 0xFF00AAAAu;
constexpr std::uint32_t kHandle = 0xFFFFE22Bu;
constexpr std::uint32_t kHighlighted = 0xFFFF4C28u;
// kRight is passed as the button and kControl as the modifiers, in different argument places. That
// both are 2 links them in no way.
constexpr int kRight = 2;
constexpr int kControl = 2;

// `top` laid over `base` at alpha t, channel by channel: (top t + base
// (256 - t)) / 256, base's alpha kept.
std::uint32_t Blend(std::uint32_t base, std::uint32_t top, std::uint32_t t)
{
    // Green of the antialiased pixel tested below is (170 x 122 + 32 x 134) >> 8 = 97. The shift
    // drops the fraction, where rounding would give 98, so the expected colours hold only for
    // drawing that truncates the same way.
    std::uint32_t out = base & 0xFF000000u;
    for (int shift : {0, 8, 16}) {
        const std::uint32_t b = (base >> shift) & 0xFF;
        const std::uint32_t c = (top >> shift) & 0xFF;
        out |= (((c * t + b * (256 - t)) >> 8) & 0xFF) << shift;
    }
    return out;
}

// Two points of equal y give a constant curve, so a test may sample any column and expect the same
// height.
MultiSegmentCurve Flat(float y)
{
    MultiSegmentCurve curve;
    curve.AddPoint(0, y, 1, CurveExponential, false);
    curve.AddPoint(1, y, 1, CurveExponential, false);
    return curve;
}

// Points are added in the order given, and callers list them by rising x. Each starts as
// CurveExponential with curvature 1, whose logarithm is 0.
MultiSegmentCurve Points(std::vector<std::pair<float, float>> const& points)
{
    MultiSegmentCurve curve;
    for (auto [x, y] : points)
        curve.AddPoint(x, y, 1, CurveExponential, false);
    return curve;
}

// --- drawing ---------------------------------------------------------------------------------

struct ColumnCase {
    const char* name;
    float value;
    // Lights row 79 of 160, just above the middle, where the column leaves it empty.
    bool centreLine;
    // Expected colours of rows 78, 79 and 80 and of the bottom rows 158, 159
    // of a 160-pixel column.
    std::uint32_t row78, row79, row80, row158, row159;
};

TEST(UITransferFunctionDrawing, ColumnsFillFromTheBottomWithAnAntialiasedTop)
{
    // White at 64 of 256, a quarter: the background's blue of 48 becomes (255 x 64 + 48 x 192) >>
    // 8 = 99.
    const std::uint32_t light = Blend(kBackground, 0xFFFFFFu, 0x40);
    const std::uint32_t fraction = Blend(kBackground, kCurve, 122);
    const ColumnCase cases[] = {
        // 80 pixels of curve, nothing above them.
        {"Half", 0.5f, false, kBackground, kBackground, kCurve, kCurve, kCurve},
        // h = 80.48: the pixel above carries alpha (int)(0.48 x 255) = 122.
        {"HalfAndABit", 0.503f, false, kBackground, fraction, kCurve, kCurve, kCurve},
        // Nothing at all still shows one pixel at the bottom.
        {"Zero", 0.0f, false, kBackground, kBackground, kBackground, kBackground, kCurve},
        // Below half height the middle row is lit where the column is empty.
        {"CentreLineOverEmptyColumn", 0.25f, true, kBackground, light, kBackground, kCurve,
         kCurve},
        // ... and covered where the curve reaches it.
        {"CentreLineUnderTheCurve", 0.75f, true, kCurve, kCurve, kCurve, kCurve, kCurve},
        {"NoCentreLineWithoutTheFlag", 0.25f, false, kBackground, kBackground, kBackground, kCurve,
         kCurve},
    };
    for (ColumnCase const& c : cases) {
        SCOPED_TRACE(c.name);
        // The canvas starts in a third colour, neither background nor curve, so a sampled pixel
        // that the drawing skips fails too.
        GuardedCanvas canvas(160, 160, 0xFF777777u);
        PBufferWindow view = canvas.View();
        // With a handle radius of 0 no handles are drawn, so the two handle colours can be 0 as
        // well.
        UITransferFunction::RenderTransferFunction(&view, PRect(0, 0, 160, 160), Flat(c.value),
                                                   kBackground, kCurve, 0, 0, 0, c.centreLine);
        for (int x : {0, 80, 159}) {
            SCOPED_TRACE(x);
            // The tallest case, 0.75 x 160 = 120 pixels, begins at row 40, so row 0 shows the
            // background in each of them.
            EXPECT_EQ(canvas.At(x, 0), c.value > 0.99f ? kCurve : kBackground);
            EXPECT_EQ(canvas.At(x, 78), c.row78);
            EXPECT_EQ(canvas.At(x, 79), c.row79);
            EXPECT_EQ(canvas.At(x, 80), c.row80);
            EXPECT_EQ(canvas.At(x, 158), c.row158);
            EXPECT_EQ(canvas.At(x, 159), c.row159);
        }
        EXPECT_TRUE(canvas.GuardsIntact());
    }
}

TEST(UITransferFunctionDrawing, HandlesSitInsideTheRectangleAndShowTheHighlight)
{
    GuardedCanvas canvas(100, 100, 0);
    PBufferWindow view = canvas.View();
    // The end points sit on corners of the rectangle, where three quarters of a centred handle
    // would fall outside. The middle one needs no moving.
    MultiSegmentCurve curve = Points({{0, 0}, {0.5f, 0.5f}, {1, 1}});
    curve.points[1].highlighted = true;
    UITransferFunction::RenderTransferFunction(&view, PRect(0, 0, 100, 100), curve, kBackground,
                                               kCurve, 3, kHighlighted, kHandle, false);
    // The first handle, centred on (0, 100), is moved in to (0, 94)-(6, 100).
    EXPECT_EQ(canvas.At(0, 99), kHandle);
    EXPECT_EQ(canvas.At(5, 94), kHandle);
    EXPECT_NE(canvas.At(6, 93), kHandle);
    // The middle one, centred on (50, 50): (47, 47)-(53, 53).
    EXPECT_EQ(canvas.At(47, 47), kHighlighted);
    // The square is half open: pixels 47 to 52 are covered, six each way for a radius of 3, and 53
    // is outside.
    EXPECT_EQ(canvas.At(52, 52), kHighlighted);
    EXPECT_NE(canvas.At(53, 53), kHighlighted);
    // The last, centred on (100, 0): (94, 0)-(100, 6).
    EXPECT_EQ(canvas.At(99, 0), kHandle);
    EXPECT_EQ(canvas.At(94, 5), kHandle);
    EXPECT_TRUE(canvas.GuardsIntact());

    // A radius of 0 draws none; a rectangle reaching far past the buffer
    // stays inside it.
    GuardedCanvas plain(40, 40, 0);
    PBufferWindow small = plain.View();
    // Two million pixels wide and starting above the buffer, the rectangle has to be cut to the 40
    // x 40 pixels before anything is written.
    UITransferFunction::RenderTransferFunction(&small, PRect(-1e6f, -5, 1e6f, 45), curve,
                                               kBackground, kCurve, 0, kHighlighted, kHandle, true);
    EXPECT_TRUE(plain.GuardsIntact());
    for (int y = 0; y < 40; y++)
        EXPECT_NE(plain.At(20, y), kHighlighted);
}

TEST(UITransferFunctionDrawing, SmallPlusSign)
{
    GuardedCanvas canvas(20, 20, 0);
    PBufferWindow view = canvas.View();
    UITransferFunction::RenderSmallPlusSign(&view, PPoint(2, 2), 0xFFFF8080u);
    // The two bars of 2 x 10 pixels cross in a 2 x 2 square at (6, 6)-(8, 8), which counts once:
    // 20 + 20 - 4 = 36.
    EXPECT_EQ(canvas.CountChanged(0), 2 * 10 + 2 * 10 - 4);
    EXPECT_EQ(canvas.At(6, 2), 0xFFFF8080u);  // vertical bar (6..8, 2..12)
    EXPECT_EQ(canvas.At(2, 6), 0xFFFF8080u);  // horizontal bar (2..12, 6..8)
    EXPECT_EQ(canvas.At(11, 7), 0xFFFF8080u);
    EXPECT_EQ(canvas.At(5, 5), 0u);
}

// --- element without a window ---------------------------------------------------------------

// An editor over (10, 10)-(170, 170): 160 pixels a unit both ways.
class TransferFunctionElement : public ::testing::Test
{
protected:
    // Without a window there is no layout to place the element, so the frame is set by hand before
    // any position is tested.
    void SetUp() override
    {
        editor = std::make_unique<UITransferFunction>(Points({{0, 0}, {0.5f, 0.5f}, {1, 1}}));
        editor->SetFrame(PRect(10, 10, 170, 170));
        editor->fCurveChangedFunction = [this](UITransferFunction*) { changes++; };
    }
    // Gives the live point, not a copy: a test can set a field behind the editor's back, with no
    // change reported. Call it again after SetCurve instead of keeping the reference.
    CurvePoint& Point(int i) { return editor->Curve().points[i]; }

    // Declared before the editor and so destroyed after it.
    test_support::DefaultFontEngine fonts;
    std::unique_ptr<UITransferFunction> editor;
    int changes = 0;
};

TEST_F(TransferFunctionElement, HandleHitsAreHalfOpenSquaresMovedIntoTheFrame)
{
    // The element picks its own radius, so the expected hits below are written in terms of r.
    const float r = editor->HandleRadius();
    ASSERT_GE(r, 3.0f);
    EXPECT_STREQ(editor->HelpText(), UITransferFunction::kHelpText);
    struct Case {
        const char* name;
        float x, y;
        // Index of the point hit, or -1. The first point's centre (10, 170) is a corner of the
        // frame, so its square moves to (10, 170 - 2r)-(10 + 2r, 170); the last one's moves to
        // (170 - 2r, 10)-(170, 10 + 2r).
        int expected;
    } const cases[] = {
        {"MiddleCentre", 90, 90, 1},
        {"MiddleTopLeftCorner", 90 - r, 90 - r, 1},
        {"MiddleRightEdgeIsOutside", 90 + r, 90, -1},
        {"MiddleBottomEdgeIsOutside", 90, 90 + r, -1},
        {"FirstMovedInside", 10 + 2 * r - 0.5f, 169, 0},
        {"LeftOfTheFrame", 9, 169, -1},
        {"LastMovedInside", 170 - 2 * r, 10, 2},
        {"Nowhere", 40, 40, -1},
    };
    for (Case const& c : cases)
        EXPECT_EQ(editor->LocateCurvePoint(c.x, c.y), c.expected) << c.name;
    // (50 - 10) / 160 = 0.25 from the left edge; y counts from the bottom, so the same distance
    // from the top is 1 - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(editor->XToPercent(50), 0.25f);
    EXPECT_FLOAT_EQ(editor->YToPercent(50), 0.75f);
}

TEST_F(TransferFunctionElement, HoverHighlightsOnePointAndPicksTheCursor)
{
    // The inner point can move both ways and gets the all-round cursor. The end points keep their
    // x, so theirs shows up and down only.
    editor->MouseMoved(PPoint(90, 90), UITransitMode(1), nullptr);
    EXPECT_EQ(editor->HighlightedIndex(), 1);
    EXPECT_TRUE(Point(1).highlighted);
    EXPECT_EQ(editor->CursorShapeShown(), kCursorResizeAll);
    // The pointer jumps from one handle straight to another, so this single move must clear the
    // old flag as well as set the new one.
    editor->MouseMoved(PPoint(169, 11), UITransitMode(1), nullptr); // the last point
    EXPECT_EQ(editor->HighlightedIndex(), 2);
    EXPECT_FALSE(Point(1).highlighted);
    EXPECT_TRUE(Point(2).highlighted);
    EXPECT_EQ(editor->CursorShapeShown(), kCursorResizeUpDown);
    editor->MouseMoved(PPoint(11, 169), UITransitMode(1), nullptr); // the first point
    EXPECT_EQ(editor->CursorShapeShown(), kCursorResizeUpDown);
    editor->MouseMoved(PPoint(40, 40), UITransitMode(1), nullptr);
    EXPECT_EQ(editor->HighlightedIndex(), -1);
    for (int i = 0; i < 3; i++)
        EXPECT_FALSE(Point(i).highlighted);
    EXPECT_EQ(editor->CursorShapeShown(), kCursorArrow);
    EXPECT_EQ(changes, 0) << "hovering changes no curve";
}

TEST_F(TransferFunctionElement, RightClicksToggleTheTypeAndControlResetsTheCurvature)
{
    // x is (40 - 10) / 160 = 0.1875, left of the middle point at 0.5. A segment's type and
    // curvature are kept in its left point, here Point(0).
    const PPoint inFirstSegment(40, 150);
    ASSERT_EQ(editor->LocateCurvePoint(inFirstSegment.x, inFirstSegment.y), -1);
    EXPECT_EQ(Point(0).type, CurveExponential);
    editor->MouseDown(inFirstSegment, kRight, 0, 1);
    EXPECT_EQ(Point(0).type, CurveExponentialConnected);
    editor->MouseDown(inFirstSegment, kRight, 0, 1);
    EXPECT_EQ(Point(0).type, CurveExponential);
    Point(0).type = CurveSinc; // other types are left alone
    editor->MouseDown(inFirstSegment, kRight, 0, 1);
    EXPECT_EQ(Point(0).type, CurveSinc);
    // Each of the three clicks is reported, including the one that left CurveSinc as it was.
    EXPECT_EQ(changes, 3);

    Point(0).type = CurveExponential;
    Point(0).z = 3.7f;
    editor->MouseDown(inFirstSegment, kRight, kControl, 1);
    EXPECT_EQ(Point(0).z, 1.0f);
    EXPECT_EQ(Point(0).type, CurveExponential) << "Control resets, it does not toggle";
    EXPECT_EQ(Point(1).z, 1.0f);
}

TEST_F(TransferFunctionElement, WheelStepsTheCurvatureWithinLimits)
{
    const PPoint rising(130, 60); // in the second segment, rising
    // A step of -1 adds 0.1 to the logarithm of the curvature, so 25 steps reach the limit of 2.5
    // and the last five must be held there.
    for (int i = 0; i < 30; i++)
        editor->MouseWheel(rising, -1, 0);
    EXPECT_FLOAT_EQ(Point(1).z, std::exp(2.5f));
    const int changed = changes;
    editor->MouseWheel(rising, -1, 0);
    EXPECT_EQ(changes, changed) << "at the limit nothing changes";
    // From 2.5 to -2.5 takes 50 steps; the other ten press against the lower limit.
    for (int i = 0; i < 60; i++)
        editor->MouseWheel(rising, 1, 0);
    EXPECT_FLOAT_EQ(Point(1).z, std::exp(-2.5f));

    // A falling segment turns the other way.
    editor->SetCurve(Points({{0, 1}, {1, 0}}));
    // The new curve is a single segment with curvature 1, so one step shows the sign alone: -0.1
    // here, where a rising segment gives +0.1.
    editor->MouseWheel(rising, -1, 0);
    EXPECT_FLOAT_EQ(Point(0).z, std::exp(-0.1f));
}

// A damaged record or a typed value can leave a curvature that is no
// positive number; its logarithm would make every later step NaN.
TEST_F(TransferFunctionElement, CurvatureThatIsNoPositiveNumberStepsFromOne)
{
    const float nan = std::nanf("");
    for (float z : {0.0f, -2.0f, nan, INFINITY}) {
        SCOPED_TRACE(z);
        // The bad value is written into a fresh curve for each round. (90, 90) is the middle of
        // its only segment, clear of both handles.
        editor->SetCurve(Points({{0, 0}, {1, 1}}));
        Point(0).z = z;
        editor->MouseWheel(PPoint(90, 90), -1, 0);
        // One step from logarithm 0 gives e^0.1, as if the curvature had been 1. Infinity belongs
        // here too, since no step could bring its logarithm back.
        EXPECT_FLOAT_EQ(Point(0).z, std::exp(0.1f));
        EXPECT_FLOAT_EQ(UITransferFunction::CurvatureLog(z), 0.0f);
    }
}

TEST_F(TransferFunctionElement, PointValueEditorShowsRangesAndKeepsTheOrder)
{
    editor->SetCurve(Points({{0, 0}, {0.25f, 0.2f}, {0.5f, 0.5f}, {0.75f, 0.6f}, {1, 1}}));
    // With these ranges x 0.5 becomes 63.5, shown rounded as 64, and y 0.5 becomes -10 + 0.5 x 20
    // = 0.
    editor->fValueRangeFunction = [](float& xMin, float& xMax, float& yMin, float& yMax) {
        xMin = 0;
        xMax = 127;
        yMin = -10;
        yMax = 10;
    };
    std::unique_ptr<UIElement> dialog(editor->GenerateCurveValueEditor(2));
    ASSERT_NE(dialog, nullptr);
    UITextControl* x = test_support::FieldLabelled(dialog.get(), "CC Value:");
    UITextControl* y = test_support::FieldLabelled(dialog.get(), "Assigned Value:");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(x->String(), PString("64.0000"));
    EXPECT_EQ(y->String(), PString("0.0000"));
    EXPECT_TRUE(x->IsEnabled());

    // A typed x pushes the neighbours it passes, as a drag does.
    x->SetText("120");
    x->DoOnEnter();
    // 120 / 127 is about 0.945, past Point(3) at 0.75, which is carried along to the same x. The
    // last point holds its place at 1.
    EXPECT_FLOAT_EQ(Point(2).x, 120.0f / 127);
    EXPECT_FLOAT_EQ(Point(3).x, 120.0f / 127);
    EXPECT_EQ(Point(4).x, 1.0f);
    x->SetText("5");
    x->DoOnEnter();
    // 5 / 127 is about 0.039, so this time Point(1) at 0.25 is passed and pushed down.
    EXPECT_FLOAT_EQ(Point(1).x, 5.0f / 127);
    EXPECT_FLOAT_EQ(Point(2).x, 5.0f / 127);
    EXPECT_EQ(Point(0).x, 0.0f);
    for (int i = 1; i < 5; i++)
        EXPECT_LE(Point(i - 1).x, Point(i).x);
    // Out of range: clamped; text that is no number reads as 0.
    y->SetText("25");
    y->DoOnEnter();
    EXPECT_FLOAT_EQ(Point(2).y, 1.0f);
    y->SetText("abc");
    y->DoOnEnter();
    // 0 on a scale from -10 to 10 is stored as (0 + 10) / 20 = 0.5, not as the bottom of the
    // range.
    EXPECT_FLOAT_EQ(Point(2).y, 0.5f);
    // Two entries in x and two in y, one report each.
    EXPECT_EQ(changes, 4);

    // The end points keep their x; their field is disabled.
    std::unique_ptr<UIElement> first(editor->GenerateCurveValueEditor(-3));
    EXPECT_FALSE(test_support::FieldLabelled(first.get(), "CC Value:")->IsEnabled());
    // True says that the request was valid, not that the point moved. An index past the end and a
    // NaN give false, as checked below.
    EXPECT_TRUE(editor->SetPointX(4, 30, 0, 127));
    EXPECT_EQ(Point(4).x, 1.0f);

    // An empty range has no scale: 0 is stored, no division.
    EXPECT_TRUE(editor->SetPointY(2, 7, 3, 3));
    EXPECT_EQ(Point(2).y, 0.0f);
    EXPECT_FALSE(editor->SetPointY(9, 1, 0, 1));
    EXPECT_FALSE(editor->SetPointX(2, std::nanf(""), 0, 1));

    // Fields of an editor that has gone do nothing.
    editor.reset();
    // The dialog outlives the editor, so y is a live field whose handler must notice that its
    // curve is gone. No expectation follows, as the check is that Enter does not reach the freed
    // editor.
    y->SetText("3");
    y->DoOnEnter();
}

// --- pointer in a window ---------------------------------------------------------------------

// The editor at (10, 10)-(170, 170) of a window on a virtual input clock.
class TransferFunctionGestures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new test_support::TestWindow(200, 200);
        window->SetInputClock(clock.Clock());
        root = new UIElement(PRect(0, 0, 200, 200), "root", 0, 0, UIElement::kNoLimit, 0,
                             UIElement::kNoLimit, 0, 0);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        editor = new UITransferFunction(
            Points({{0, 0}, {0.25f, 0.25f}, {0.5f, 0.5f}, {0.75f, 0.75f}, {1, 1}}));
        editor->fCurveChangedFunction = [this](UITransferFunction*) { changes++; };
        // Records the x of each label request, so a test can see that a label was asked for during
        // a drag.
        editor->fValueLabelFunction = [this](float x, PString& text) {
            labels.push_back(x);
            text = PStringF("%.2f", double(x));
        };
        // The window is open by now, so the tree is changed under the view lock.
        ASSERT_TRUE(window->LockViewHierarchy());
        root->AddElement(editor);
        editor->SetFrame(PRect(10, 10, 170, 170));
        window->UnlockViewHierarchy();
    }
    void TearDown() override { window->Quit(); }

    // Turns a curve position into window pixels, the reverse of XToPercent and YToPercent: At(0.5,
    // 0.5) is (90, 90).
    static PPoint At(float x, float y) { return PPoint(10 + 160 * x, 170 - 160 * y); }
    void Replay()
    {
        // A curve read before this returns could still show the state from before the gesture.
        window->ReplayScript();
        test_support::WaitForInputIdle(window);
    }
    void Drag(PPoint from, PPoint to)
    {
        window->Press(from);
        // Four moves at quarter distances, the last one on the target, so the editor sees a path
        // and not a single jump.
        for (int i = 1; i <= 4; i++)
            window->Move(PPoint(from.x + (to.x - from.x) * float(i) / 4,
                                from.y + (to.y - from.y) * float(i) / 4));
        window->ReleaseButtons(to);
        Replay();
    }
    std::vector<float> Xs()
    {
        std::vector<float> xs;
        // EXPECT is used because gtest's ASSERT macros return without a value and do not compile
        // in a function that returns one.
        EXPECT_TRUE(window->LockViewHierarchy());
        for (int i = 0; i < editor->Curve().points.CountItems(); i++)
            xs.push_back(editor->Curve().points[i].x);
        window->UnlockViewHierarchy();
        return xs;
    }

    test_support::DefaultFontEngine fonts;
    test_support::InputTestClock clock;
    test_support::TestWindow* window = nullptr;
    UIElement* root = nullptr;
    UITransferFunction* editor = nullptr;
    int changes = 0;
    std::vector<float> labels;
};

TEST_F(TransferFunctionGestures, DraggedPointPushesItsNeighboursAndTheEndsStay)
{
    // The point at 0.75 dragged past the left edge: every earlier point but
    // the first follows it to 0.
    Drag(At(0.75f, 0.75f), PPoint(0, 60));
    // Window x 0 is 10 pixels left of the frame and would map to -0.0625, so it is held at 0.
    EXPECT_EQ(Xs(), (std::vector<float>{0, 0, 0, 0, 1}));
    EXPECT_GT(changes, 0);
    EXPECT_FALSE(labels.empty()) << "the value label follows the drag";
    // The last point dragged anywhere keeps x 1, the first keeps x 0.
    Drag(At(1, 1) + PPoint(-1, 1), At(0.3f, 0.9f));
    // Both presses on the end points start one pixel inside the frame, where their moved-in
    // handles lie. A pixel is 1 / 160 = 0.00625 in y, within the tolerance of 0.01 below.
    Drag(At(0, 0) + PPoint(1, -1), At(0.6f, 0.1f));
    const std::vector<float> xs = Xs();
    EXPECT_EQ(xs.front(), 0.0f);
    EXPECT_EQ(xs.back(), 1.0f);
    ASSERT_TRUE(window->LockViewHierarchy());
    EXPECT_NEAR(editor->Curve().points[4].y, 0.9f, 0.01f);
    EXPECT_NEAR(editor->Curve().points[0].y, 0.1f, 0.01f);
    window->UnlockViewHierarchy();
    EXPECT_EQ(test_support::CountLayers(window), 0) << "the label went with the press";
}

TEST_F(TransferFunctionGestures, DoubleClicksAddAndRemoveButKeepTheFirstPoint)
{
    const PPoint first = At(0, 0) + PPoint(1, -1);
    // The last argument of Press is the click count: a double click is an ordinary press and
    // release, then a press with count 2.
    window->Press(first).ReleaseButtons(first).Press(first, 1, 0, 2).ReleaseButtons(first);
    Replay();
    EXPECT_EQ(Xs(), (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));

    const PPoint inner = At(0.5f, 0.5f);
    window->Press(inner).ReleaseButtons(inner).Press(inner, 1, 0, 2).ReleaseButtons(inner);
    Replay();
    EXPECT_EQ(Xs(), (std::vector<float>{0, 0.25f, 0.75f, 1}));

    // Control-click on empty space adds a point there (type 1, curvature 1).
    const PPoint empty = At(0.5f, 0.9f);
    // The pixel is (90, 26), giving (90 - 10) / 160 = 0.5 and (170 - 26) / 160 = 0.9. The removal
    // above left no point at x 0.5, and the order by x puts the new one at index 2, after 0.25.
    window->Press(empty, 1, kControl, 1).ReleaseButtons(empty);
    Replay();
    ASSERT_TRUE(window->LockViewHierarchy());
    ASSERT_EQ(editor->Curve().points.CountItems(), 5);
    // Copied under the lock, so the checks can run after its release.
    CurvePoint const added = editor->Curve().points[2];
    window->UnlockViewHierarchy();
    EXPECT_FLOAT_EQ(added.x, 0.5f);
    EXPECT_FLOAT_EQ(added.y, 0.9f);
    EXPECT_EQ(added.type, CurveExponentialConnected);
    EXPECT_EQ(added.z, 1.0f);
}

TEST_F(TransferFunctionGestures, VerticalDragBendsTheSegment)
{
    // Between the handles of the segment from 0.25 to 0.5 (rising): 40
    // pixels down multiply the curvature by e^2.
    const PPoint from = At(0.375f, 0.1f);
    // 20 pixels make one unit of the logarithm. The drag runs from (70, 154) to (70, 194), below
    // the frame's edge at 170, so the segment must go on following the pointer outside the
    // element.
    Drag(from, from + PPoint(0, 40));
    ASSERT_TRUE(window->LockViewHierarchy());
    const float z = editor->Curve().points[1].z;
    window->UnlockViewHierarchy();
    EXPECT_NEAR(z, std::exp(2.0f), 1e-3f);
}

TEST_F(TransferFunctionGestures, RightClickOnAHandleOpensItsValueEditor)
{
    const PPoint handle = At(0.5f, 0.5f);
    window->Press(handle, kRight, 0, 1).ReleaseButtons(handle);
    Replay();
    ASSERT_EQ(test_support::CountLayers(window), 1);
    ASSERT_TRUE(window->LockViewHierarchy());
    UIElement* layer = window->LayerInfo(window->TopLayer(), nullptr, nullptr, nullptr, nullptr);
    UITextControl* y = test_support::FieldLabelled(layer, "Assigned Value:");
    window->UnlockViewHierarchy();
    ASSERT_NE(y, nullptr);
    // This fixture sets no fValueRangeFunction, so the field shows the stored value unscaled.
    EXPECT_EQ(y->String(), PString("0.5000"));
}

} // namespace transfer_function_test
