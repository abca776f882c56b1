/*
 * Checks with GoogleTest how the curve editor turns values into pixels and back, draws curves and
 * value scales, and stores what its menus and typed input change. The scale and axis tests call
 * static functions with plain numbers, while the mapping tests share a fixture that owns one curve
 * and an editor with a 400 by 200 pixel frame. The drawing tests render into an off-screen buffer
 * and read the pixels back. Edits are checked on the curve or keyframe array itself, because the
 * editor works on data it is handed by pointer. The dB and degree switches are globals that
 * outlive a test, so a test that sets one puts it back to 0.
 */
#include "editor/spectral/UICurveEditor.h"

#include "engine/shaping/FreqEnvelopeArray.h"
#include "framework/ApplicationKit/TData.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/DefaultFontEngine.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UICheckBox.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIURLString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Every ordered comparison with NaN is false, so it shows which branch a search or a range check
// falls into when no condition holds.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// --- label steps and the decimal scale ---------------------------------------------------

TEST(CurveEditorScales, FindDeltaForLabelsTakesTheNextStepOfTheList)
{
    // A delta equal to a step moves on to the following one: 0.001 gives 0.002 and 0.5 gives 1.
    // Zero and negative deltas take the smallest step, 0.001, while 12000 and NaN end at the
    // largest, 10000. Negative decimals count the trailing zeros of the step, so 200 gives -2 and
    // 10000 gives -4.
    struct Case {
        float in;
        float step;
        int decimals;
    } const cases[] = {
        {0.0007f, 0.001f, 3}, {0, 0.001f, 3},   {-5, 0.001f, 3},   {0.001f, 0.002f, 3},
        {0.03f, 0.05f, 2},    {0.3f, 0.5f, 1},  {0.5f, 1, 0},      {7, 10, -1},
        {120, 200, -2},       {4999, 5000, -3}, {5000, 10000, -4}, {12000, 10000, -4},
        {kNaN, 10000, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        float delta = c.in;
        // No case expects 99, so a call that left decimals unwritten would fail.
        int decimals = 99;
        UICurveEditor::FindDeltaForLabels(delta, decimals);
        EXPECT_EQ(delta, c.step);
        EXPECT_EQ(decimals, c.decimals);
    }
}

TEST(CurveEditorScales, DecimalScaleOverAHundredInTwoHundredPixels)
{
    // Raw delta 100 / (200 / 15 x 0.7) = 10.7: step 20, whole numbers.
    UICurveEditor::ScaleMark marks[32];
    const PRect rect(0, 0, 50, 200);
    // Steps of 20 from 0 to 100 give six marks, both ends included.
    const int count = UICurveEditor::LayoutVerticalScale(rect, 15, 0, 100, marks, 32);
    ASSERT_EQ(count, 6);
    for (int i = 0; i < count; i++) {
        SCOPED_TRACE(i);
        const float v = 20.0f * float(i);
        // 200 pixels over 100 units make 2 pixels per unit, counted up from the bottom: the mark
        // for 20 sits at 200 - 40 = 160.
        float y = 200 - std::floor(v * 2 + 0.5f);
        // The mark for 100 would land on y 0, the very edge of the rect; it is expected one pixel
        // lower, at 1.
        if (y <= 0)
            y = 1;
        EXPECT_EQ(marks[i].y, y);
        EXPECT_EQ(std::string(marks[i].label.String()), std::to_string(int(v)));
    }
}

// Labels a string height apart at every height, also for ranges the step
// list does not reach (no upper limit, +300 dB typed) and a string height
// of 0; the number of marks stays bounded.
TEST(CurveEditorScales, LabelsNeverOverlapAndStayBounded)
{
    // The last range is only 0.0001 wide, less than the smallest label step of 0.001, and 3e38 is
    // close to the largest float, so both ends of the step list are passed.
    struct Range {
        float min;
        float max;
    } const ranges[] = {{0, 1},     {0, 100},   {-1, 1},     {0, 2e5f},
                        {0, 1e15f}, {0, 3e38f}, {-50, 1e9f}, {0.5f, 0.5001f}};
    const float heights[] = {50, 51, 73, 100, 199, 480, 1000, 2048, 4000};
    const float stringHeights[] = {0, 11, 15, 23};
    // One element more than the limit, matching the bound on the count checked below; the layout
    // is told this size and must not write past it.
    std::vector<UICurveEditor::ScaleMark> marks(UICurveEditor::kMaxScaleMarks + 1);
    for (const Range& r : ranges)
        for (float H : heights)
            for (float sh : stringHeights) {
                SCOPED_TRACE(testing::Message()
                             << r.min << ".." << r.max << " H " << H << " sh " << sh);
                // The top is at 10 rather than 0, so a layout that forgot the rect's offset would
                // not go unnoticed in a rect starting at the origin.
                const PRect rect(0, 10, 60, 10 + H);
                const int count = UICurveEditor::LayoutVerticalScale(
                    rect, sh, r.min, r.max, marks.data(), int(marks.size()));
                EXPECT_LE(count, UICurveEditor::kMaxScaleMarks + 1);
                // Marks run from the bottom up, so each y is smaller than the one before. The gap
                // must be at least the string height, or one pixel when that height is 0.
                for (int i = 1; i < count; i++)
                    ASSERT_GE(marks[i - 1].y - marks[i].y, std::max(sh, 1.0f) - 0.0f)
                        << "marks " << i - 1 << " and " << i;
            }
}

// An empty range, a reversed one and ends that are NaN or infinite must all return 0 marks, since
// no finite scale can be divided out of them.
TEST(CurveEditorScales, BadRangesDrawNoMarks)
{
    UICurveEditor::ScaleMark marks[4];
    const PRect rect(0, 0, 50, 200);
    EXPECT_EQ(UICurveEditor::LayoutVerticalScale(rect, 15, 1, 1, marks, 4), 0);
    EXPECT_EQ(UICurveEditor::LayoutVerticalScale(rect, 15, 1, 0, marks, 4), 0);
    EXPECT_EQ(UICurveEditor::LayoutVerticalScale(rect, 15, 0, kNaN, marks, 4), 0);
    EXPECT_EQ(UICurveEditor::LayoutVerticalScale(rect, 15, 0,
                                                 std::numeric_limits<float>::infinity(), marks, 4),
              0);
}

// --- static axis conversions ----------------------------------------------------------------

TEST(CurveEditorScales, AxisConversionsMatchTheirFormulas)
{
    // The left edge is at 100, yet no expected x contains it: these conversions work relative to
    // the rect's left side.
    const PRect rect(100, 0, 500, 300); // W 400, H 300
    const double W = 400;
    // Logarithmic axes start at 1, so a maximum of 10000 spans 4 decades and 1024 spans 10
    // octaves. The last two arguments cut out a part of that span: 0.2 to 0.7 of 10 octaves shows
    // octaves 2 to 7, and 64, at octave 6, lands at 4/5 of 400 = 320. Value 0 has no logarithm and
    // is treated as 0.01, two decades left of the rect. An empty range or width must give a fixed
    // result instead of dividing by zero.
    struct Case {
        const char* name;
        float got;
        double want;
    } const cases[] = {
        {"lin", UICurveEditor::ValueToLinearX(250, rect, 100, 600), W * 150 / 500},
        {"lin^-1", UICurveEditor::LinearXToValue(100, rect, 100, 600), 100 + 500 * 0.25},
        {"log10", UICurveEditor::ValueToLog10X(100, rect, 10000), W * 2 / 4},
        {"log10 floor", UICurveEditor::ValueToLog10X(0, rect, 10000), W * -2 / 4},
        {"log10^-1", UICurveEditor::Log10XToValue(300, rect, 10000), std::pow(10.0, 3)},
        {"log10 view", UICurveEditor::ValueToLog10X(1000, rect, 10000, 0.5f, 1),
         W * (3 - 0.5 * 4) / (0.5 * 4)},
        {"log10 view^-1", UICurveEditor::Log10XToValue(200, rect, 10000, 0.5f, 1),
         std::pow(10.0, 2 + 2 * 0.5)},
        {"log10 linear x", UICurveEditor::Log10XToLinearX(300, rect, 10000), 1000.0 / 10000 * W},
        {"log2", UICurveEditor::ValueToLog2X(32, rect, 1024), W * 5 / 10},
        {"log2^-1", UICurveEditor::Log2XToValue(40, rect, 1024), 2.0},
        {"log2 view", UICurveEditor::ValueToLog2X(64, rect, 1024, 0.2f, 0.7f),
         W * (6 - 2.0) / (0.5 * 10)},
        {"log2 view^-1", UICurveEditor::Log2XToValue(100, rect, 1024, 0.2f, 0.7f),
         std::pow(2.0, 2 + 5 * 0.25)},
        {"log2 linear x", UICurveEditor::Log2XToLinearX(200, rect, 1024), 32.0 / 1024 * W},
        {"y", UICurveEditor::ValueToY(0.25f, rect, -1, 1), 300 * 1.25 / 2},
        {"empty range", UICurveEditor::ValueToLinearX(5, rect, 3, 3), 0},
        {"empty width", UICurveEditor::LinearXToValue(5, PRect(0, 0, 0, 10), 3, 9), 3},
    };
    // The tolerance grows with the expected value, and its constant part covers the cases that
    // expect 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.got, c.want, std::fabs(c.want) * 1e-5 + 1e-4);
    }
}

// --- the editor's mapping -------------------------------------------------------------------

class CurveEditorMapping : public ::testing::Test
{
protected:
    // Puts a single point of value 0.5 at position 0 and shows positions 0 to 1000 and values 0 to
    // 1. Position p is then at x = 20 + 0.4 p and value v at y = 210 - 200 v, which the pixel
    // numbers in the tests rely on.
    void SetUp() override
    {
        curve.AddPoint(0, 0.5f, 1, CurveExponentialConnected, false);
        editor = std::make_unique<UICurveEditor>(&curve, 0, 1000, 0, 1);
        editor->label_formatter = nullptr;
        editor->SetFrame(PRect(20, 10, 420, 210)); // W 400, H 200
    }

    // Members are destroyed in reverse order, so the editor goes before the curve it points to,
    // and both go before the fonts. Keep this order of declaration.
    test_support::DefaultFontEngine fonts;
    MultiSegmentCurve curve;
    std::unique_ptr<UICurveEditor> editor;
};

TEST_F(CurveEditorMapping, EveryKindMapsBothWays)
{
    // The view limits are fractions of the whole axis. Harmonics 1 to 65 seen from 0 to 0.5 show 1
    // to 33, so 17 is in the middle, at 200 pixels. On the log10 axis 0.25 to 0.75 shows decades 1
    // to 3. The harmonic octave case is different: its view of 0.3 to 0.4 has no effect, and 1.25
    // lies at a quarter of the full range 1 to 2.
    struct Case {
        FrequencyScaleKind kind;
        float hMin, hMax, from, to;
        float value;
        double px; // written from the mapping's definition
    } const cases[] = {
        {kFrequencyScaleLinear, 0, 1000, 0.25f, 0.75f, 500, 400 * 250.0 / 500},
        {kFrequencyScaleHarmonics, 1, 65, 0, 0.5f, 17, 400 * 16.0 / 32},
        {kFrequencyScaleTime, 0, 2, 0.5f, 1, 1.5f, 400 * 0.5 / 1},
        {kFrequencyScaleLog10, 0, 10000, 0, 1, 100, 400 * 2.0 / 4},
        {kFrequencyScaleLog10, 0, 10000, 0.25f, 0.75f, 1000, 400 * (3 - 1.0) / 2},
        {kFrequencyScaleLog2Hz, 0, 1024, 0, 1, 32, 400 * 5.0 / 10},
        {kFrequencyScaleLog2A, 0, 1024, 0.5f, 1, 128, 400 * (7 - 5.0) / 5},
        {kFrequencyScaleLog2C, 0, 1024, 0, 1, 2, 400 * 1.0 / 10},
        {kFrequencyScaleHarmonicOctave, 1, 2, 0.3f, 0.4f, 1.25f, 400 * 0.25},
        {kFrequencyScaleNoteOctave, 1, 2, 0, 1, 1.5f, 400 * 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " value " << c.value);
        editor->scale_kind = c.kind;
        editor->h_min = c.hMin;
        editor->h_max = c.hMax;
        editor->view_from = c.from;
        editor->view_to = c.to;
        // Unlike the static conversions, the editor returns positions that include the left edge
        // of its frame, 20.
        EXPECT_NEAR(editor->ValueToPosition(c.value, 0.5f).x, 20 + c.px, 1e-3);
        EXPECT_NEAR(editor->XToValue(float(20 + c.px)), c.value, c.value * 1e-5);
    }
    // The range left over from the last case is 1 to 2, so the expected 0 is not a value on that
    // axis: for this kind the editor answers with the frame's left edge and 0 instead of a
    // conversion.
    editor->scale_kind = FrequencyScaleKind(7);
    EXPECT_EQ(editor->ValueToPosition(3, 0).x, 20);
    EXPECT_EQ(editor->XToValue(100), 0);
}

TEST_F(CurveEditorMapping, PointerConversionsAndHitTest)
{
    EXPECT_EQ(editor->ValueToPosition(250, 0.25f).y, 210 - 50);
    // y 60 is 150 pixels above the bottom at 210, and 150 / 200 = 0.75.
    EXPECT_FLOAT_EQ(editor->YToValue(60), 0.75f);
    EXPECT_FLOAT_EQ(editor->XToValue(-50), 0); // limited to the frame
    EXPECT_FLOAT_EQ(editor->XToValue(900), 1000);
    // Position 500 with value 1 maps to (220, 10), the top edge of the frame.
    curve.AddPoint(500, 1, 1, CurveExponential, false);
    // The first point sits on the left edge: its square is pushed inside.
    const float r = editor->handle_radius;
    // The point itself is at x 20. A square centred there would reach only to 20 + r, so a hit at
    // 20 + 2r proves that hit testing uses the shifted square.
    EXPECT_EQ(editor->LocateCurvePoint(20 + 2 * r, 110), 0);
    EXPECT_EQ(editor->LocateCurvePoint(220, 10 + r), 1); // top edge, pushed down
    // Between the two points nothing is hit, which is reported as -1.
    EXPECT_EQ(editor->LocateCurvePoint(300, 100), -1);
}

TEST_F(CurveEditorMapping, AutomaticRangeFollowsTheLargestValue)
{
    // With this flag the upper value limit is the larger of the floor and the largest point value
    // plus 2 percent: 1.5 stays under the floor of 2, while 3 gives 3 x 1.02 = 3.06.
    editor->flags = CURVE_AUTO_RANGE;
    editor->auto_range_floor = 2;
    curve.points[0].y = 1.5f;
    editor->RecalculateBiggestValue(false);
    EXPECT_EQ(editor->v_max, 2);
    curve.AddPoint(10, 3, 1, CurveExponential, false);
    editor->RecalculateBiggestValue(false);
    EXPECT_FLOAT_EQ(editor->v_max, 3.06f);
    // A negative floor cannot serve as an upper limit. Setting a curve replaces it by 1, and the
    // largest value of 0.5 then leaves the limit at 1.
    editor->auto_range_floor = -1;
    curve.ResetTo(0, 0.5f, 1, CurveExponential);
    editor->SetCurve(&curve, nullptr);
    EXPECT_EQ(editor->auto_range_floor, 1);
    EXPECT_EQ(editor->v_max, 1);
}

// The value scale is the editor's own: turning its pop-up help off keeps
// it, and only the copy view (a keyframe preview) goes without.
TEST_F(CurveEditorMapping, ValueScaleDoesNotFollowTheHelpFlag)
{
    // Renders only the scale over a black buffer and counts the pixels that changed, so the
    // comparison needs no knowledge of fonts or label places. The buffer is larger than the frame
    // on every side.
    auto scalePixels = [](UICurveEditor& shown) {
        PBufferWindow buffer{PRect(0, 0, 440, 220), 4};
        EXPECT_EQ(buffer.InitCheck(), 0);
        for (int y = 0; y < 220; y++)
            for (int x = 0; x < 440; x++)
                buffer.SetPixel(x, y, 0xFF000000u);
        shown.RenderVerticalScale(&buffer);
        int drawn = 0;
        for (int y = 0; y < 220; y++)
            for (int x = 0; x < 440; x++)
                drawn += buffer.GetPixel(x, y) != 0xFF000000u;
        return drawn;
    };
    editor->value_kind = VALUE_PERCENT;
    const int withHelp = scalePixels(*editor);
    EXPECT_GT(withHelp, 0);
    // Clears just the help bit and leaves the other flags alone, so any change in the count would
    // come from that bit.
    editor->SetFlags(editor->Flags() & ~UI_SHOW_HELP_TEXT);
    EXPECT_EQ(scalePixels(*editor), withHelp);
    UICurveEditor view(editor.get());
    // The view gets the same value kind as the editor, which did draw a scale with it, so an empty
    // result cannot be blamed on the kind.
    view.value_kind = VALUE_PERCENT;
    EXPECT_EQ(scalePixels(view), 0);
}

// --- drawing --------------------------------------------------------------------------------

class CurveDrawing : public ::testing::Test
{
protected:
    static constexpr std::uint32_t kFill = 0xFF000000;
    static constexpr std::uint32_t kLine = 0xFF00FF00;
    // The filled height of column x (green pixels from the bottom).
    int ColumnHeight(int x)
    {
        int h = 0;
        // The bounds test comes first, so a column filled to the top ends the loop before a row of
        // -1 is read. Counting stops at the first pixel of another colour; anything above a gap is
        // not included.
        for (int y = buffer.height - 1; y >= 0 && buffer.GetPixel(x, y) == kLine; y--)
            h++;
        return h;
    }
    void Draw(PRect rect, const MultiSegmentCurve& curve, UICurveEditor::Axis axis)
    {
        UICurveEditor::RenderTransferFunction(&buffer, rect, &curve, axis, kFill, kLine, 0, 0, 1, 0,
                                              0, false);
    }

    // With 100 rows, one pixel stands for 0.01 of the value range 0 to 1. GoogleTest builds a new
    // fixture for each test, so no drawing carries over between tests.
    PBufferWindow buffer{PRect(0, 0, 64, 100), 4};
};

TEST_F(CurveDrawing, ColumnsShowTheCurveAcrossTheVisibleRange)
{
    // Checked first and fatal, because the pixel reads below mean nothing without a usable buffer.
    ASSERT_EQ(buffer.InitCheck(), 0);
    MultiSegmentCurve ramp;
    ramp.AddPoint(0, 0, 1, CurveExponential, false);
    ramp.AddPoint(630, 1, 1, CurveExponential, false);
    // 64 columns over 0..630: column k shows k x 64/63 x 630/64 = 10 k,
    // whose value 10 k / 630 fills floor(100 k / 63), at least 1 pixel.
    Draw(PRect(0, 0, 64, 100), ramp, {kFrequencyScaleLinear, 0, 630, 0, 1});
    // Column 17 expects floor(1700 / 63) = 26 pixels, and column 0 has value 0 but still shows
    // one. The small addition keeps a quotient that rounds to just below a whole number from
    // losing a pixel.
    for (int k : {0, 1, 17, 40, 62, 63}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(ColumnHeight(k), std::max(1, int(std::floor(100.0 * k / 63 + 1e-4))));
    }
}

// A frame one column wide has no second end to divide by; its column
// shows the start of the range.
TEST_F(CurveDrawing, OneColumnFrameShowsTheStart)
{
    MultiSegmentCurve ramp;
    ramp.AddPoint(0, 0.5f, 1, CurveExponential, false);
    ramp.AddPoint(100, 1, 1, CurveExponential, false);
    Draw(PRect(10, 0, 11, 100), ramp, {kFrequencyScaleLinear, 0, 100, 0, 1});
    // The value at position 0 is 0.5, half of the 100 rows. The rect's right edge, 11, is
    // exclusive, so the next column must stay untouched.
    EXPECT_EQ(ColumnHeight(10), 50);
    EXPECT_EQ(ColumnHeight(11), 0);
}

TEST_F(CurveDrawing, ValuesBelowTheMinimumKeepOnePixel)
{
    MultiSegmentCurve low;
    low.AddPoint(0, -3, 1, CurveExponential, false);
    Draw(PRect(0, 0, 64, 100), low, {kFrequencyScaleLinear, 0, 100, 0, 1});
    EXPECT_EQ(ColumnHeight(5), 1);
    // An infinite value must be held to the rect's height before it becomes a pixel row; the
    // column is full and no more.
    MultiSegmentCurve huge;
    huge.AddPoint(0, std::numeric_limits<float>::infinity(), 1, CurveExponential, false);
    Draw(PRect(0, 0, 64, 100), huge, {kFrequencyScaleLinear, 0, 100, 0, 1});
    EXPECT_EQ(ColumnHeight(5), 100);
}

// --- keyframes ------------------------------------------------------------------------------

FreqEnvelopeArray ThreeKeyframes()
{
    // Builds keyframes at positions 0, 0.5 and 1 whose curves are flat at 0.1, 0.2 and 0.3. A
    // value read back therefore tells which keyframe it came from, even after they have moved.
    // None is selected here; the tests do that themselves.
    FreqEnvelopeArray array;
    for (int i = 0; i < 3; i++) {
        FreqEnvelope keyframe;
        keyframe.position = 0.5f * float(i);
        keyframe.curve.AddPoint(0, 0.1f * float(i + 1), 1, CurveExponentialConnected, false);
        keyframe.curve.AddPoint(100, 0.1f * float(i + 1), 1, CurveExponentialConnected, false);
        array.envelopes.AddItem(keyframe);
    }
    return array;
}

// After the timeline reorders or reallocates the keyframes, the editor
// edits the selected keyframe's curve, never the old address.
TEST_F(CurveEditorMapping, EditsFollowTheSelectedKeyframe)
{
    FreqEnvelopeArray array = ThreeKeyframes();
    // The editor finds its keyframe again through this mark, which travels with the keyframe when
    // the array is reordered.
    array.envelopes[1].selected = true;
    editor->SetCurve(&array.envelopes[1].curve, &array);
    // Shift-drag of keyframe 1 past keyframe 2: their places swap.
    std::swap(array.envelopes[1], array.envelopes[2]);
    // The address given to SetCurve now holds the former keyframe 2, so following the pointer
    // would edit the wrong curve. The 0.3 checked below shows that this neighbour was left alone.
    EXPECT_EQ(editor->ResolveCurve(), &array.envelopes[2].curve);
    editor->EnterValue(0, 0.9f);
    EXPECT_EQ(array.envelopes[2].curve.points[0].y, 0.9f);
    EXPECT_FLOAT_EQ(array.envelopes[1].curve.points[0].y, 0.3f);
    // Many inserts: the keyframe storage moves.
    for (int i = 0; i < 64; i++)
        array.envelopes.AddItem(FreqEnvelope());
    EXPECT_EQ(editor->ResolveCurve(), &array.envelopes[2].curve);
    // No selection: the first keyframe rather than a stale pointer.
    array.envelopes[2].selected = false;
    // The curve handed over belongs to a different array, so it matches no keyframe of the array
    // given with it and the first one is used.
    FreqEnvelopeArray other = ThreeKeyframes();
    editor->SetCurve(&other.envelopes[0].curve, &array);
    EXPECT_EQ(editor->ResolveCurve(), &array.envelopes[0].curve);
}

// Live mode shows the sounding voices' envelopes, rebuilding a slot's only
// when its position moved, and counts each slot down; presses do nothing.
TEST_F(CurveEditorMapping, LiveModeDrawsTheSoundingVoices)
{
    FreqEnvelopeArray array = ThreeKeyframes();
    array.envelopes[0].selected = true;
    editor->SetCurve(&array.envelopes[0].curve, &array);
    editor->SetLiveMode(true);
    FreqEnvelopeArray::LiveSlot& slot = array.live_slots[3];
    // Position 1 is exactly that of the third keyframe, so the envelope built for the slot must
    // have its value, 0.3, without any blending.
    slot.live_position = 1;
    slot.live_countdown = 2;
    PBufferWindow buffer(PRect(0, 0, 440, 220), 4);
    editor->Render(&buffer);
    // Rendering writes back into the slot: the position its envelope was built for, and the
    // countdown, here from 2 to 1.
    EXPECT_EQ(slot.shown_position, 1);
    EXPECT_EQ(slot.live_countdown, 1);
    ASSERT_EQ(slot.live_envelope.curve.points.CountItems(), 2);
    EXPECT_FLOAT_EQ(slot.live_envelope.curve.points[0].y, 0.3f); // the keyframe at 1
    // Two more passes with only one count left: the countdown has to stop at 0 and not go
    // negative.
    editor->Render(&buffer);
    editor->Render(&buffer);
    EXPECT_EQ(slot.live_countdown, 0);
    // No handle is drawn in live mode.
    const PPoint handle = editor->ValueToPosition(100, 0.1f);
    EXPECT_NE(buffer.GetPixel(int(handle.x) - 1, int(handle.y)), 0x290000u);
    // The keyframe still having its two points afterwards shows that the click added and removed
    // nothing.
    editor->MouseDown(PPoint(200, 100), 1, 2, 1); // Control-click
    EXPECT_EQ(array.envelopes[0].curve.points.CountItems(), 2);
    editor->SetLiveMode(false);
}

// --- menu actions and typed values -----------------------------------------------------------

TEST_F(CurveEditorMapping, PhaseRampsFromTheMenu)
{
    editor->value_kind = VALUE_PHASE;
    editor->scale_kind = kFrequencyScaleHarmonics;
    // A start value that is neither 0 nor 1, so the ramp has to overwrite it.
    curve.points[0].y = 0.7f;
    editor->MakePhaseRamp(true, 8);
    // The start point is followed by two points for each full cycle. The last multiple of 8 not
    // above 500 is 496 = 62 x 8, which gives 125 points.
    ASSERT_EQ(curve.points.CountItems(), 1 + 2 * 62); // 8, 16, ... 496
    EXPECT_EQ(curve.points[0].y, 0);
    // Each pair shares one position, with the high point first: the phase climbs to 1 and drops to
    // 0 at the same place. Swapping the two would turn the jump around.
    for (int k = 1; k <= 62; k++) {
        SCOPED_TRACE(k);
        const CurvePoint& high = curve.points[2 * k - 1];
        const CurvePoint& low = curve.points[2 * k];
        EXPECT_EQ(high.x, 8.0f * float(k));
        EXPECT_EQ(high.y, 1);
        EXPECT_EQ(low.x, 8.0f * float(k));
        EXPECT_EQ(low.y, 0);
        EXPECT_EQ(high.type, CurveExponential);
    }
    // The falling ramp starts at 1. Its first cycle would end beyond the limit, so the start point
    // is all that remains.
    editor->MakePhaseRamp(false, 600); // past the limit of 500
    ASSERT_EQ(curve.points.CountItems(), 1);
    EXPECT_EQ(curve.points[0].y, 1);
    // A step too small to advance a float ends anyway.
    editor->MakePhaseRamp(true, 1e-30f);
    EXPECT_LE(curve.points.CountItems(), 1 + 2 * 4096);
}

TEST_F(CurveEditorMapping, CurveTypeAndResetFromTheMenu)
{
    FreqEnvelopeArray array = ThreeKeyframes();
    array.envelopes[0].selected = true;
    editor->SetCurve(&array.envelopes[0].curve, &array);
    // Keyframe 0 is the one being edited, but the point's type changes in all three keyframes,
    // from the connected to the plain exponential type.
    editor->ToggleCurveType(0);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(array.envelopes[i].curve.points[0].type, CurveExponential);
    // Brickwall is set on the edited keyframe only. Toggling does not turn it into another type;
    // the other two keyframes take it over.
    array.envelopes[0].curve.points[0].type = CurveBrickwall;
    editor->ToggleCurveType(0);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(array.envelopes[i].curve.points[0].type, CurveBrickwall);
    array.envelopes[0].curve.points[0].z = 3;
    editor->SetSegmentLinear(0);
    EXPECT_EQ(array.envelopes[0].curve.points[0].z, 1);
    editor->MakePhaseRamp(true, 10); // not on keyframes
    EXPECT_EQ(array.envelopes[0].curve.points.CountItems(), 2);
    // Removing all points still leaves one in each keyframe's curve, and it reaches the unselected
    // keyframes too.
    editor->RemoveAllPoints();
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(array.envelopes[i].curve.points.CountItems(), 1);
}

TEST_F(CurveEditorMapping, TypedValuesAreStoredInTheCurvesUnits)
{
    // Point 1 now has neighbours at 0 and 800, the limits for the positions typed further down.
    curve.AddPoint(500, 0.5f, 1, CurveExponential, false);
    curve.AddPoint(800, 0.5f, 1, CurveExponential, false);
    // Percent is divided by 100 and held between 0 and 100, so 1e6 is stored as 100. In dB,
    // -6.0206 becomes 10^(-6.0206 / 20) = 0.5. Phase is stored in full turns: 90 / 360 = 0.25 in
    // degrees and pi / (2 pi) = 0.5 in radians, with 400 degrees limited to 1. The plain kind
    // keeps -7 as typed.
    struct Case {
        CurveValueKind kind;
        int dB;
        int degrees;
        float typed;
        float stored;
    } const cases[] = {
        {VALUE_PERCENT, 0, 0, 50, 0.5f}, {VALUE_PERCENT, 0, 0, 1e6f, 100},
        {VALUE_PERCENT, 0, 0, -20, 0},   {VALUE_PERCENT, 1, 0, -6.0206f, 0.5f},
        {VALUE_PERCENT, 1, 0, -120, 0},  {VALUE_PHASE, 0, 1, 90, 0.25f},
        {VALUE_PHASE, 0, 1, 400, 1},     {VALUE_PHASE, 0, 0, 3.14159265f, 0.5f},
        {VALUE_HERTZ, 0, 0, 7, 1},       {VALUE_PLAIN, 0, 0, -7, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " " << c.typed);
        editor->value_kind = c.kind;
        use_db_for_percent = c.dB;
        use_degrees_for_labels = c.degrees;
        editor->EnterValue(1, c.typed);
        EXPECT_NEAR(curve.points[1].y, c.stored, 1e-4);
    }
    // The switches are shared by the whole program, so they go back to 0 before other tests read
    // them.
    use_db_for_percent = 0;
    use_degrees_for_labels = 0;

    // Positions stay between the neighbours.
    editor->EnterPosition(1, 900);
    EXPECT_EQ(curve.points[1].x, 800);
    editor->EnterPosition(1, -5);
    EXPECT_EQ(curve.points[1].x, 0);
    editor->EnterPosition(1, 300);
    EXPECT_EQ(curve.points[1].x, 300);
    // The time axis is typed in milliseconds and stored in seconds.
    editor->scale_kind = kFrequencyScaleTime;
    editor->EnterPosition(1, 250);
    EXPECT_FLOAT_EQ(curve.points[1].x, 0.25f);
}

TEST_F(CurveEditorMapping, LinkedEndsShareTypedValues)
{
    // The new point is the last one, so indices 0 and 1 are the two linked ends. A value typed at
    // either end must reach the other.
    curve.AddPoint(1000, 0.5f, 1, CurveExponential, false);
    editor->flags = CURVE_LINKED_ENDS;
    editor->EnterValue(1, 0.8f);
    EXPECT_EQ(curve.points[0].y, 0.8f);
    editor->EnterValue(0, 0.2f);
    EXPECT_EQ(curve.points[1].y, 0.2f);
}

// The random-values section: amounts typed in the shown unit, the count
// from the range and the density, and the controls disabled while off.
TEST_F(CurveEditorMapping, RandomValuesFromTheMenu)
{
    editor->scale_kind = kFrequencyScaleHarmonics;
    editor->h_max = 64;
    editor->value_kind = VALUE_PERCENT;
    curve.density = 0; // outside 1..100: the pop-up starts from 1
    // The caller owns the returned pop-up, so it is held in a unique_ptr. Building it already
    // corrects the curve's density.
    std::unique_ptr<UIElement> menu(editor->GenerateCurveContextMenu(curve.points[0], 0));
    EXPECT_EQ(curve.density, 1);
    auto* check = dynamic_cast<UICheckBox*>(
        menu->FindChildElement([](UIElement* e) { return dynamic_cast<UICheckBox*>(e); }));
    ASSERT_NE(check, nullptr);
    auto* density = dynamic_cast<UIValueSelector<int>*>(menu->FindChildElement(
        [](UIElement* e) { return dynamic_cast<UIValueSelector<int>*>(e) != nullptr; }));
    ASSERT_NE(density, nullptr);
    // The curve is not randomized yet, so its density cannot be edited from the pop-up.
    EXPECT_FALSE(density->IsEnabled());

    editor->SetRandomAmount(50);
    EXPECT_EQ(curve.random_amount, 0.5f);
    editor->SetRandomDensity(4);
    // Setting an amount and a density only stores them; values are not made until randomization is
    // switched on.
    EXPECT_FALSE(curve.randomized);
    editor->SetRandomization(true);
    EXPECT_TRUE(curve.randomized);
    // One value at every fourth harmonic from 0 to 64, both ends included: 17.
    EXPECT_EQ(curve.random_count, 64 / 4 + 1);
    EXPECT_EQ(curve.random_values.CountItems(), 17);
    // A copy, not a reference, so it keeps the old seed. A difference in either half is enough to
    // count as new.
    const rnd_context seed = curve.random_seed;
    editor->NewRandomSeed();
    EXPECT_TRUE(curve.random_seed.s0 != seed.s0 || curve.random_seed.s1 != seed.s1);
    editor->value_kind = VALUE_PHASE;
    use_degrees_for_labels = 1;
    editor->SetRandomAmount(90);
    EXPECT_FLOAT_EQ(curve.random_amount, 0.25f);
    use_degrees_for_labels = 0;
    // A range without an upper end asks for no more values than a curve
    // makes.
    editor->h_max = std::numeric_limits<float>::infinity();
    editor->SetRandomization(true);
    EXPECT_EQ(curve.random_count, MultiSegmentCurve::kMaxRandomValues);
    editor->SetRandomization(false);
    EXPECT_FALSE(curve.randomized);
}

// The full cycle lives across pop-ups and is put back in range for the
// axis the pop-up opens on.
TEST_F(CurveEditorMapping, FullCycleSettingFollowsTheAxis)
{
    editor->value_kind = VALUE_PHASE;
    // A reference to the shared setting, so the checks see what building the pop-up wrote into it.
    // It also keeps its value between cases, which is why each case stores its own first.
    TData<float>& cycle = UICurveEditor::LastFullCycleSetting();
    struct Case {
        FrequencyScaleKind kind;
        float stored;
        // A setting that does not suit the axis is replaced by the default of that axis: 8 on
        // harmonics, 500 on the linear one. A suitable one, such as 2000 on the linear axis, is
        // kept.
        float opened;
    } const cases[] = {{kFrequencyScaleHarmonics, 8, 8},
                       {kFrequencyScaleLinear, 8, 500},
                       {kFrequencyScaleLinear, 2000, 2000},
                       {kFrequencyScaleHarmonics, 2000, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        editor->scale_kind = c.kind;
        cycle.SetFloat(c.stored);
        std::unique_ptr<UIElement> menu(editor->GenerateCurveContextMenu(curve.points[0], 0));
        EXPECT_EQ(cycle.Value(), c.opened);
    }
}

// The "%"/"dB" switch of the value editor changes the shared switch and
// rewrites the field in the new unit.
TEST_F(CurveEditorMapping, ValueEditorUnitSwitch)
{
    editor->value_kind = VALUE_PERCENT;
    curve.points[0].y = 0.5f;
    // The curve has a single point, so index 7 ends up at point 0, whose value is 0.5.
    std::unique_ptr<UIElement> popUp(editor->GenerateCurveValueEditor(7)); // held to the last
    auto* unit = dynamic_cast<UIUniversalController*>(popUp->FindChildElement(
        [](UIElement* e) { return dynamic_cast<UIUniversalController*>(e) != nullptr; }));
    ASSERT_NE(unit, nullptr);
    std::vector<UITextControl*> fields;
    // The predicate returns false for every element, so the search never stops early and serves as
    // a walk over the whole pop-up.
    popUp->FindChildElement([&](UIElement* e) {
        if (auto* field = dynamic_cast<UITextControl*>(e))
            fields.push_back(field);
        return false;
    });
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_STREQ(fields[1]->Text(), "50.0000");
    // The test calls the change handler itself, as a user's click would, after selecting the
    // second unit. The value 0.5 then reads 20 x log10(0.5) = -6.0206.
    unit->SetValue(1);
    unit->fChangeFunction(unit, ui_action(0));
    EXPECT_EQ(use_db_for_percent, 1);
    EXPECT_STREQ(fields[1]->Text(), "-6.0206");
    use_db_for_percent = 0;
}

// The editor may go while one of its pop-ups is open (its panel rebuilt):
// every control of both pop-ups then changes nothing.
TEST_F(CurveEditorMapping, PopUpsOutlivingTheEditorDoNothing)
{
    curve.AddPoint(500, 0.25f, 1, CurveExponential, false);
    editor->value_kind = VALUE_PHASE;
    editor->scale_kind = kFrequencyScaleHarmonics;
    editor->h_max = 64;
    std::unique_ptr<UIElement> menu(editor->GenerateCurveContextMenu(curve.points[0], 0));
    std::unique_ptr<UIElement> valueEditor(editor->GenerateCurveValueEditor(1));
    ASSERT_TRUE(menu != nullptr && valueEditor != nullptr);
    // Both pop-ups are still alive here. The curve belongs to the fixture and survives as well, so
    // it can be inspected for stray edits afterwards.
    editor.reset();

    int controls = 0;
    // Walks a pop-up and operates every control it recognises through that control's own handler.
    // Each element is counted first and the count is taken back in the last branch, so only
    // operated controls remain in it. A new kind of control in these pop-ups needs its own branch
    // to be covered.
    const auto pressEvery = [&controls](UIElement* popUp) {
        popUp->FindChildElement([&controls](UIElement* e) {
            controls++;
            if (auto* link = dynamic_cast<UIURLString*>(e))
                link->MouseDown(PPoint(), 1, 0, 1);
            else if (auto* button = dynamic_cast<UIButton*>(e))
                button->DoPress(1);
            else if (auto* field = dynamic_cast<UITextControl*>(e)) {
                // 90 differs from all stored positions and values, so an edit that got through
                // would show.
                field->SetText("90");
                field->DoOnEnter();
            } else if (auto* amount = dynamic_cast<UIValueSelector<float>*>(e)) {
                if (amount->fChangedFunction)
                    amount->fChangedFunction(amount);
            } else if (auto* density = dynamic_cast<UIValueSelector<int>*>(e)) {
                density->fChangedFunction(density);
            } else if (auto* unit = dynamic_cast<UIUniversalController*>(e)) {
                unit->SetValue(1);
                unit->fChangeFunction(unit, ui_action(0));
            } else {
                controls--;
            }
            return false;
        });
    };
    pressEvery(menu.get());
    pressEvery(valueEditor.get());
    // A lower bound on the controls operated, so the test cannot pass merely because the walk
    // found nothing to press.
    EXPECT_GE(controls, 14);
    // Fatal, because the checks that follow read point 1.
    ASSERT_EQ(curve.points.CountItems(), 2);
    EXPECT_EQ(curve.points[0].y, 0.5f);
    EXPECT_EQ(curve.points[1].x, 500);
    EXPECT_EQ(curve.points[1].y, 0.25f);
    EXPECT_FALSE(curve.randomized);
    use_degrees_for_labels = 0;
}

// --- labels ---------------------------------------------------------------------------------

TEST_F(CurveEditorMapping, DefaultLabelNamesNotesAndCents)
{
    curve.ResetTo(0, 0.5f, 1, CurveExponential);
    // The format takes the position first and the curve's value there second. The note name goes
    // on a second line, and 440 Hz is exactly A4, hence 0 cents.
    editor->label_format.SetText("%.0f Hz %.3f");
    PString out;
    editor->DefaultLabelFormatter(440, out);
    EXPECT_STREQ(out.String(), "440 Hz 0.500\nA4 +0 cents");
    // Far below any note the table is still indexed inside 0..11.
    editor->DefaultLabelFormatter(1e-20f, out);
    EXPECT_NE(std::string(out.String()).find("cents"), std::string::npos);
    // This format has room for the position only; for percent values the dB figure is appended,
    // 0.5 giving -6.02 dB.
    editor->label_format.SetText("%.1f %%");
    editor->value_kind = VALUE_PERCENT;
    editor->DefaultLabelFormatter(10, out);
    EXPECT_STREQ(out.String(), "10.0 % (-6.02 dB)");
    // A format reading a string argument is refused, not followed.
    editor->label_format.SetText("%s %s");
    editor->DefaultLabelFormatter(10, out);
    EXPECT_STREQ(out.String(), "");
}

} // namespace
