/*
 * Exercises the tempo control on two levels: the UITempoModel tests build it on the stack and call
 * it directly, the TempoWindowTest tests place it in a shown window and drive it with scripted
 * mouse and key input. Both compare the tempo, its text and the change reports sent through
 * fChangeFunction. Tap times come from a clock the tests move by hand, so no test waits for real
 * time to pass. In the window tests reports and cursor changes share one log, which checks their
 * order too. There the control is changed under the view lock, and results are read after
 * Settle().
 */
#include "editor/controls/UITempoController2.h"

#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/ui/ShownWindowFixture.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/window/UIFlyingTextControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::EventLog;
using test_support::UnderViewLock;
using Lines = std::vector<std::string>;

// NaN compares false with both limits, so a clamp alone would not settle its result; the
// infinities order like very large numbers and end at a limit.
constexpr float kTempoNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kTempoInf = std::numeric_limits<float>::infinity();

// Turns a tempo into a string with four decimals, so that reports can be compared exactly as text:
// 60,000,000 / 437,500 becomes "137.1429". Tempos end at 360, so at most eight characters and the
// terminator go into the buffer.
std::string TempoText(float tempo)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", double(tempo));
    return text;
}

// --- value and text ---------------------------------------------------------------------

TEST(UITempoModel, SetTempoClampsKeepsNaNAndReportsNothing)
{
    // Declared before the controls, so it is destroyed after them.
    DefaultFontEngine engine;
    struct Case {
        const char* name;
        float set;
        float tempo;
        const char* text;
    };
    const Case cases[] = {
        {"inside", 95.5f, 95.5f, "95.50 BPM"},
        {"below", 5, 10, "10.00 BPM"},
        {"above", 400, 360, "360.00 BPM"},
        {"negative", -20, 10, "10.00 BPM"},
        {"NaN keeps the tempo", kTempoNaN, 120, "120.00 BPM"},
        {"infinity clamps up", kTempoInf, 360, "360.00 BPM"},
        {"minus infinity clamps down", -kTempoInf, 10, "10.00 BPM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new control for each case: the NaN case then keeps the starting 120 and not a tempo
        // left by the case before it.
        UITempoController2 control;
        int reports = 0;
        control.fChangeFunction = [&reports](UITempoController2*) { reports++; };
        EXPECT_EQ(control.Tempo(), 120);
        control.SetTempo(c.set);
        EXPECT_FLOAT_EQ(control.Tempo(), c.tempo);
        EXPECT_STREQ(control.TempoAsText().String(), c.text);
        // Reports are for input by the user. The owner who calls SetTempo already knows the value
        // and must not be called back, even when it was clamped.
        EXPECT_EQ(reports, 0);
    }
}

// Owner formats are applied with the tempo as their one argument: any
// format that would read something else falls back to the default.
TEST(UITempoModel, OnlyFormatsWithOneFloatingConversionAreTaken)
{
    DefaultFontEngine engine;
    struct Case {
        const char* format;
        const char* text; // of 120
    };
    // A width of 6 pads 120 with three spaces, and "%%" is taken because it reads no argument. The
    // refused ones would misuse the single double passed: "%s" reads a pointer, "%d" an int, "%*f"
    // an extra int, "%Lf" a long double, and "%n" writes through a pointer. "%.200f" has the right
    // type but would print 204 characters.
    const Case cases[] = {
        {nullptr, "120.00 BPM"},
        {"%.1f", "120.0"},
        {"%6.0f bpm %%", "   120 bpm %"},
        {"%g", "120"},
        {"%s", "120.00 BPM"},
        {"%d BPM", "120.00 BPM"},
        {"%f %f", "120.00 BPM"},
        {"%*f", "120.00 BPM"},
        {"%.200f", "120.00 BPM"},
        {"%Lf", "120.00 BPM"},
        {"%n%f", "120.00 BPM"},
        {"no conversion", "120.00 BPM"},
        {"trailing %", "120.00 BPM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format != nullptr ? c.format : "(null)");
        UITempoController2 control(c.format);
        EXPECT_STREQ(control.TempoAsText().String(), c.text);
    }
}

// Parsing and limiting are separate steps: the parser hands back -3 or 0 as read, and only setting
// the tempo brings them into 10 to 360. Text without digits counts as read with value 0, while
// special values, hexadecimal and numbers out of a float's range are refused.
TEST(UITempoModel, TypedTextIsReadAsALeadingDecimalNumber)
{
    struct Case {
        const char* text;
        int status;
        float value; // when read
    };
    constexpr int ok = UITempoController2::kParseOK;
    constexpr int refused = UITempoController2::kParseRefused;
    // An exponent counts only with digits after it: "1.5E+1x" reads 15, but "1e" stops after the
    // 1. The hexadecimal prefix is refused only directly after the optional sign, so "00x5" reads
    // its zeros and stops at the x. Both overflow and underflow are refused, not turned into
    // infinity or 0.
    const Case cases[] = {
        {"95.5", ok, 95.5f},
        {"95.5 BPM", ok, 95.5f},
        {"  \t42", ok, 42},
        {"+7", ok, 7},
        {"-3", ok, -3},
        {"1e2", ok, 100},
        {"1.5E+1x", ok, 15},
        {"1e", ok, 1},
        {"2e+", ok, 2},
        {"5.", ok, 5},
        {".5", ok, 0.5f},
        {"abc", ok, 0},
        {"-", ok, 0},
        {".", ok, 0},
        {"", ok, 0},
        {"00x5", ok, 0},
        {"1e-999", refused, 0},
        {"1e999", refused, 0},
        {"nan", refused, 0},
        {"NaN(1)", refused, 0},
        {"-nan", refused, 0},
        {"inf", refused, 0},
        {"-Infinity", refused, 0},
        {" INF", refused, 0},
        {"0x1p3", refused, 0},
        {"0X10", refused, 0},
        {"-0x8", refused, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A marker no case reads: when text is refused, the caller's value must stay untouched.
        float value = -1234;
        EXPECT_EQ(UITempoController2::ParseTypedTempo(c.text, &value), c.status);
        EXPECT_EQ(value, c.status == ok ? c.value : -1234.0f);
    }
    // A null text is refused, unlike an empty one, which reads as 0.
    float value = 0;
    EXPECT_EQ(UITempoController2::ParseTypedTempo(nullptr, &value), refused);
}

// --- taps -----------------------------------------------------------------------------

// Taps from a run start 10 s into the clock; each case lists the time since
// the tap before (the first: since 0) and the tempo reported after each
// tap, if any. The tempo is 60,000,000 over the integer quotient of the last
// four intervals by 4.
TEST(UITempoModel, TapsSetTheTempoFromTheFifthTapOfARun)
{
    DefaultFontEngine engine;
    struct Case {
        const char* name;
        std::vector<std::int64_t> gaps;
        Lines reports;
        float tempo;
    };
    // In microseconds; one beat at 120 BPM.
    const std::int64_t half = 500000;
    // Five taps give the four intervals needed for a first report. In the second long run the
    // sixth tap leaves three of 500,000 and one of 250,000: 1,750,000 / 4 = 437,500, or 137.1429.
    // A restart makes its tap the first of a new run, so three more taps give only three intervals
    // and no report. Gaps of 2,000 would mean 30,000 BPM and clamp; a beat of zero length must end
    // at 360 as well.
    const Case cases[] = {
        {"500 ms apart: 120", {10000000, half, half, half, half}, {"120.0000"}, 120},
        {"250 ms apart: 240", {10000000, 250000, 250000, 250000, 250000}, {"240.0000"}, 240},
        // Beats of 437,500, 375,000, 312,500 and 250,000 us after the first.
        {"every further tap measures the last four intervals",
         {10000000, half, half, half, half, 250000, 250000, 250000, 250000},
         {"120.0000", "137.1429", "160.0000", "192.0000", "240.0000"},
         240},
        // (500,001 x 3 + 500,002) / 4 = 500,001.25, taken as 500,001.
        {"the quotient is rounded down",
         {10000000, 500001, 500001, 500001, 500002},
         {TempoText(float(60000000.0 / 500001.0))},
         float(60000000.0 / 500001.0)},
        {"a pause of 3,000,001 us restarts the run",
         {10000000, half, half, half, 3000001, half, half, half},
         {},
         100},
        {"the fifth tap of the new run counts again",
         {10000000, half, half, half, 3000001, half, half, half, half},
         {"120.0000"},
         120},
        // (3 x 500,000 + 3,000,000) / 4 = 1,125,000 us a beat.
        {"a pause of exactly 3,000,000 us does not",
         {10000000, half, half, half, 3000000},
         {TempoText(float(60000000.0 / 1125000.0))},
         float(60000000.0 / 1125000.0)},
        {"five taps within 10 ms clamp to 360",
         {10000000, 2000, 2000, 2000, 2000},
         {"360.0000"},
         360},
        {"five taps at one instant clamp to 360", {10000000, 0, 0, 0, 0}, {"360.0000"}, 360},
        {"taps 7 s apart never make a run",
         {10000000, 7000000, 7000000, 7000000, 7000000, 7000000, 7000000},
         {},
         100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UITempoController2 control;
        // Differs from the starting 120, so a run that never reports can be told from one that set
        // 120.
        control.SetTempo(100);
        std::int64_t now = 0;
        // The clock reads the local by reference: adding to `now` is all it takes to let time pass
        // for the control.
        control.SetTapClock([&now] { return now; });
        Lines reports;
        control.fChangeFunction = [&reports](UITempoController2* changed) {
            reports.push_back(TempoText(changed->Tempo()));
        };
        for (std::int64_t gap : c.gaps) {
            // The time moves before the tap, so the first one falls at 10,000,000 and each gap
            // lies before its own tap.
            now += gap;
            control.TapTempo(PPoint(0, 0), 2, 0, 1);
        }
        EXPECT_EQ(reports, c.reports);
        EXPECT_FLOAT_EQ(control.Tempo(), c.tempo);
    }
}

// --- drawing, size and help --------------------------------------------------------------

int TempoDarkestGreen(test_support::GuardedCanvas& canvas, int width, int height)
{
    // Looks for the darkest pixel because the solid core of a glyph shows the text's opacity,
    // while its anti-aliased edges are lighter at any opacity. One channel is enough for black on
    // white.
    int darkest = 255;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            darkest = std::min(darkest, int((canvas.At(x, y) >> 8) & 0xFF));
    return darkest;
}

// Without a colour table both tokens stand for black: enabled text reaches
// black on white, disabled text only half of it.
TEST(UITempoModel, DisabledTextIsDrawnAtHalfOpacity)
{
    DefaultFontEngine engine;
    constexpr int kWidth = 160, kHeight = 40;
    // Index 0 holds the enabled result, index 1 the disabled one.
    int darkest[2] = {};
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        test_support::GuardedCanvas canvas(kWidth, kHeight, 0xFFFFFFFF);
        PBufferWindow view = canvas.View();
        UITempoController2 control;
        control.SetFrame(PRect(4, 4, 150, 36));
        control.SetEnabled(enabled);
        control.Render(&view);
        EXPECT_TRUE(canvas.GuardsIntact());
        // Makes sure that text was drawn at all, before its darkness is judged.
        EXPECT_GT(canvas.CountChanged(0xFFFFFFFF), 50);
        // Nothing above or left of the frame: the text starts at its corner.
        for (int x = 0; x < kWidth; x++)
            EXPECT_EQ(canvas.At(x, 2), 0xFFFFFFFFu);
        darkest[enabled ? 0 : 1] = TempoDarkestGreen(canvas, kWidth, kHeight);
    }
    // Black at half opacity over white gives about 127; the bounds of 110 and 145 leave room for
    // rounding and edge smoothing. Enabled text must come close to 0.
    EXPECT_LT(darkest[0], 40);
    EXPECT_GT(darkest[1], 110);
    EXPECT_LT(darkest[1], 145);
}

// The width is measured on a fixed sample text and not on the current tempo, so a layout does not
// shift while the tempo changes.
TEST(UITempoModel, PreferredSizeFitsTheWidestTempoAtButtonHeight)
{
    DefaultFontEngine engine;
    UITempoController2 control;
    control.SetTempo(10); // the shown text plays no part
    control.CalculatePreferredSize();
    float width = 0, height = 0;
    control.GetPreferredSize(&width, &height);
    PFont* header = engine->GetSystemHeaderFont();
    // 10 is the length of the sample text in characters.
    EXPECT_EQ(width, float(engine.Measure("200.00 BPM", 10, header)));
    // The font came with a reference that the caller has to give back.
    header->Release();
    EXPECT_EQ(height, engine->GetStandardButtonHeight(nullptr, nullptr));
    // Measuring the sample must leave the shown text as it was.
    EXPECT_STREQ(control.TempoAsText().String(), "10.00 BPM");
}

// The help is put together when it is about to show, from the tempo and mode of that moment.
// HelpWillShow therefore has to run again after the mode changes before the new text can be read.
TEST(UITempoModel, HelpTextSpeaksOfHostMode)
{
    DefaultFontEngine engine;
    UITempoController2 control;
    control.SetTempo(98.25f);
    control.HelpWillShow(PPoint(0, 0));
    EXPECT_STREQ(control.HelpText(),
                 "[b]Tempo[/b] is 98.25 BPM.\n\nUse the mouse wheel or drag/Shift-drag for "
                 "setting the tempo.\nDouble-click to enter a value, right-click to set the tempo "
                 "by tapping.");
    control.SetHostMode(true);
    control.HelpWillShow(PPoint(0, 0));
    EXPECT_STREQ(control.HelpText(),
                 "[b]Tempo[/b] is 98.25 BPM (using host tempo).\n\nClick on  '['morh']'  to "
                 "override the host tempo.\nWhen the host tempo is used, parts and lines cannot "
                 "override the tempo.");
}

// --- in a window ------------------------------------------------------------------------

EventLog* sTempoCursorLog = nullptr;

// A free function cannot see the fixture, so it finds the log through the static pointer. While
// that is null, cursor changes are dropped.
void LogTempoCursor(int shape, UIWindowBase*)
{
    if (sTempoCursorLog != nullptr)
        sTempoCursorLog->Add("cursor " + std::to_string(shape));
}

// The control at (10, 10, 170, 40); its reports and cursor changes go to
// `calls`, its taps read `tapNow`.
class TempoWindowTest : public test_support::ShownWindowTest
{
protected:
    // Wider and higher than the control, which leaves room to move the pointer off it.
    TempoWindowTest() : ShownWindowTest(400, 100) {}

    void SetUp() override
    {
        // A failed assertion in the base SetUp leaves only that function; this check also stops
        // here, before the window and root are used.
        ASSERT_NO_FATAL_FAILURE(ShownWindowTest::SetUp());
        // Set before the cursor setter is installed, so the first cursor change already has a log
        // to go to.
        sTempoCursorLog = &calls;
        UITempoController2::SetCursorSetter(&LogTempoCursor);
        control = new UITempoController2();
        control->SetFrame(PRect(10, 10, 170, 40));
        control->SetTapClock([this] { return tapNow.load(); });
        control->fChangeFunction = [this](UITempoController2* changed) {
            calls.Add("fn " + TempoText(changed->Tempo()));
        };
        // The window is already shown, so its element tree may change only under the view lock.
        UnderViewLock(window, [&] { root->AddElement(control); });
    }

    void TearDown() override
    {
        // The setter and the log pointer are static and would outlive this fixture; both are
        // cleared before `calls` is destroyed.
        UITempoController2::SetCursorSetter(nullptr);
        sTempoCursorLog = nullptr;
    }

    // Sets a starting tempo as the owner would. Since this reports nothing, the log holds only
    // what the input that follows causes.
    void SetTempo(float tempo)
    {
        ASSERT_TRUE(window->LockViewHierarchy());
        control->SetTempo(tempo);
        window->UnlockViewHierarchy();
    }

    DefaultFontEngine engine;
    // Handed to the root in SetUp. A test that removes it must not use this pointer afterwards.
    UITempoController2* control = nullptr;
    // Atomic, because the test advances it while the control may read it on the thread that
    // handles input.
    std::atomic<std::int64_t> tapNow{0};
    EventLog calls;
};

// The right button taps, and so does the middle one, which the window
// reports as the right.
TEST_F(TempoWindowTest, RightAndMiddleClicksTap)
{
    const PPoint at(50, 20);
    for (unsigned int buttons : {2u, 4u, 2u, 4u, 2u}) {
        tapNow += 500000;
        window->Press(at, buttons).ReleaseButtons(at);
        // Each click has to be handled before the time moves on; otherwise several taps could read
        // the same later time.
        Settle();
    }
    // The tempo was 120 before, so this also shows that a completed run reports even when the
    // value stays the same.
    EXPECT_EQ(calls.Lines(), (Lines{"fn 120.0000"}));
    EXPECT_EQ(control->TapCount(), 5);

    // Disabled, the control ignores every input.
    calls.Clear();
    ASSERT_TRUE(window->LockViewHierarchy());
    control->SetEnabled(false);
    window->UnlockViewHierarchy();
    // Were it counted, this tap would make the last four intervals average 437,500 and set
    // 137.1429; the wheel and the drag of 20 pixels would each change the tempo too.
    tapNow += 250000;
    window->Press(at, 2).ReleaseButtons(at).Wheel(at, 1);
    window->Press(at, 1).Move(at).Move(PPoint(50, 0)).ReleaseButtons(PPoint(50, 0));
    Settle();
    // (The pointer leaving it still puts the arrow back.)
    EXPECT_EQ(calls.Lines(), (Lines{"cursor 0"}));
    EXPECT_EQ(control->TapCount(), 5);
    EXPECT_FLOAT_EQ(control->Tempo(), 120);
}

// A step starts from the whole part of the tempo and goes one beat in the direction of the turn,
// whatever its size: 120.7 becomes 120, then 121 or 119. From 10.5 down the result would be 9,
// which clamps to 10.
TEST_F(TempoWindowTest, WheelStepsWholeBeats)
{
    struct Case {
        const char* name;
        float start, delta, tempo;
    };
    const Case cases[] = {
        {"up from 120.7", 120.7f, 1, 121},          {"down from 120.7", 120.7f, -1, 119},
        {"a large turn is one step", 120, 30, 121}, {"up from 360 stays", 360, 1, 360},
        {"down from 10 stays", 10, -3, 10},         {"down from 10.5 stays", 10.5f, -1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetTempo(c.start);
        calls.Clear();
        window->Wheel(PPoint(50, 20), c.delta);
        Settle();
        EXPECT_FLOAT_EQ(control->Tempo(), c.tempo);
        // The wheel reports each turn, also at a limit where the tempo stays as it was; a drag
        // reports only changes.
        EXPECT_EQ(calls.Lines(), (Lines{"fn " + TempoText(c.tempo)}));
    }
}

// The pointer starts at y = 30; each case lists its y at each poll.
TEST_F(TempoWindowTest, DraggingUpAndDownChangesTheTempo)
{
    struct Case {
        const char* name;
        float start;
        int modifiers;
        std::vector<float> ys;
        Lines reports;
        float tempo;
    };
    // Without Shift 4 pixels make a beat and fractions are dropped: y = 29, 28 and 27 still give
    // 120, 26 gives 121. From 120.5, 8 pixels down are two beats, and 118.5 becomes 118. With
    // Shift a pixel is 1/20 beat and fractions stay. From 350, 40 pixels up reach 360, and pulling
    // further changes nothing, so nothing more is reported.
    const Case cases[] = {
        {"4 pixels up: one beat", 120, 0, {26}, {"fn 121.0000"}, 121},
        {"whole beats only", 120, 0, {29, 28, 27, 26, 22}, {"fn 121.0000", "fn 122.0000"}, 122},
        {"down", 120.5f, 0, {38}, {"fn 118.0000"}, 118},
        {"shift: 20 pixels a beat", 120, 1, {10}, {"fn 121.0000"}, 121},
        {"shift: one pixel", 120, 1, {29}, {"fn 120.0500"}, 120.05f},
        {"back to the start", 120, 1, {29, 30}, {"fn 120.0500", "fn 120.0000"}, 120},
        {"held at 360, reported once", 350, 0, {-10, -50, -100}, {"fn 360.0000"}, 360},
        {"no move, no report", 120, 0, {}, {}, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetTempo(c.start);
        calls.Clear();
        const PPoint press(50, 30);
        // The repeated press position is a poll without movement, which must not report.
        window->Press(press, 1, c.modifiers).Move(press);
        PPoint at = press;
        for (float y : c.ys) {
            at = PPoint(50, y);
            window->Move(at);
        }
        // Released where the last move ended, so the release adds no distance of its own.
        window->ReleaseButtons(at);
        Settle();
        // The cursor changes on the press and back on the release, so both entries are there even
        // for a drag that never moved.
        Lines expected{"cursor 2"};
        expected.insert(expected.end(), c.reports.begin(), c.reports.end());
        expected.push_back("cursor 0");
        EXPECT_EQ(calls.Lines(), expected);
        EXPECT_FLOAT_EQ(control->Tempo(), c.tempo);
    }
}

// The edit's key codes.
constexpr int kTempoReturn = 13;
constexpr int kTempoEscape = 27;
constexpr int kTempoBackspace = 8;

// The second click opens an editor over the control, the main thread sets it up, and Return passes
// the text through the parser and the limits. Text that is refused closes the editor just the
// same, without a report.
TEST_F(TempoWindowTest, DoubleClickTypesATempo)
{
    struct Case {
        const char* name;
        const char* typed; // null: the text is deleted
        int key;
        float tempo;
        Lines reports;
    };
    // "fast" reads as 0 and clamps up to 10. An empty entry is treated differently from the
    // parser's own 0 for empty text: it keeps the tempo, where 0 would have set the minimum.
    const Case cases[] = {
        {"a number", "95.5", kTempoReturn, 95.5f, {"fn 95.5000"}},
        {"with its unit", "95.5 BPM", kTempoReturn, 95.5f, {"fn 95.5000"}},
        {"only letters: the minimum", "fast", kTempoReturn, 10, {"fn 10.0000"}},
        {"too fast: the maximum", "1000", kTempoReturn, 360, {"fn 360.0000"}},
        {"nan is refused", "nan", kTempoReturn, 120, {}},
        {"inf is refused", "inf", kTempoReturn, 120, {}},
        {"hexadecimal is refused", "0x1p3", kTempoReturn, 120, {}},
        {"empty", nullptr, kTempoReturn, 120, {}},
        {"cancelled", "95.5", kTempoEscape, 120, {}},
    };
    const PPoint at(50, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to a known start, as an accepted case leaves its own tempo behind.
        SetTempo(120);
        // The first click of the two starts a drag of its own.
        window->Press(at).ReleaseButtons(at).Press(at, 1, 0, 2).ReleaseButtons(at);
        Settle();
        // Drops the cursor changes made by the clicks, leaving only what the typed entry reports.
        calls.Clear();
        window->RunMainThreadPass(); // the edit's set-up
        std::shared_ptr<UIFlyingTextControl> edit = window->CurrentEditControl();
        ASSERT_NE(edit, nullptr);
        // The editor opens with the bare number, without the unit shown in the control.
        EXPECT_STREQ(window->GetCurrentlyEditedText().String(), "120.00");
        // The control's frame of (10, 10, 170, 40), drawn in by 2 pixels on every side.
        EXPECT_EQ(window->GetTextEditingRectangle(), PRect(12, 12, 168, 38));
        // The text starts selected: typing replaces it.
        if (c.typed != nullptr)
            edit->GrabText(c.typed);
        else
            edit->GrabKey(kTempoBackspace, 0, 0);
        edit->GrabKey(c.key, 0, 0);
        Settle();
        // The entry is over after Return and Escape alike, whether or not the text was taken.
        EXPECT_EQ(window->TextEditingState(), 0);
        EXPECT_FLOAT_EQ(control->Tempo(), c.tempo);
        EXPECT_EQ(calls.Lines(), c.reports);
    }
}

// A control deleted while its typed entry is open ends the entry with it;
// a late key to the old editor reaches nobody.
TEST_F(TempoWindowTest, DeletingTheControlDuringTypedEntryIsClean)
{
    const PPoint at(50, 20);
    window->Press(at).ReleaseButtons(at).Press(at, 1, 0, 2).ReleaseButtons(at);
    Settle();
    window->RunMainThreadPass();
    // The shared pointer keeps the editor object alive after the window has dropped it, so the
    // late keys below still have a valid target.
    std::shared_ptr<UIFlyingTextControl> edit = window->CurrentEditControl();
    ASSERT_NE(edit, nullptr);
    calls.Clear();
    ASSERT_TRUE(window->LockViewHierarchy());
    root->RemoveAllChildElements(false, true);
    window->UnlockViewHierarchy();
    // Checked straight after the removal: taking the control out ends the entry by itself, with no
    // further input.
    EXPECT_EQ(window->TextEditingState(), 0);
    // A tempo that would be accepted and reported if it still reached the control, so an empty log
    // proves that it did not.
    edit->GrabText("90");
    edit->GrabKey(kTempoReturn, 0, 0);
    Settle();
    EXPECT_TRUE(calls.Lines().empty());
}

// A report may remove the control: the drag goes no further.
TEST_F(TempoWindowTest, ReportThatDeletesTheControlEndsTheDrag)
{
    // Replaces the fixture's report. The removal happens in the middle of the drag's own step, so
    // the drag code must not touch the control once this returns.
    control->fChangeFunction = [this](UITempoController2* changed) {
        calls.Add("fn " + TempoText(changed->Tempo()));
        EXPECT_EQ(UnderViewLock(window, [&] { return root->RemoveElement(changed, false); }), 0);
    };
    const PPoint press(50, 30);
    // The first 4 pixels report 121 and remove the control; the next 4 would have reported 122.
    window->Press(press).Move(press).Move(PPoint(50, 26)).Move(PPoint(50, 22));
    window->ReleaseButtons(PPoint(50, 22));
    Settle();
    // The cursor is put back although the control that changed it is gone.
    EXPECT_EQ(calls.Lines(), (Lines{"cursor 2", "fn 121.0000", "cursor 0"}));
    EXPECT_EQ(root->CountChildren(), 0);
}

TEST_F(TempoWindowTest, HoverFollowsThePointer)
{
    window->Move(PPoint(50, 20));
    window->ReplayScript();
    EXPECT_TRUE(control->IsHovered());
    window->Move(PPoint(300, 80));
    window->ReplayScript();
    EXPECT_FALSE(control->IsHovered());
    // Entering the control leaves the cursor alone; the single entry comes from leaving it.
    EXPECT_EQ(calls.Lines(), (Lines{"cursor 0"}));

    ASSERT_TRUE(window->LockViewHierarchy());
    control->SetEnabled(false);
    window->UnlockViewHierarchy();
    // The pointer was outside when the control was disabled, so this is a fresh entry, which a
    // disabled control must not take as hovering.
    window->Move(PPoint(50, 20));
    window->ReplayScript();
    EXPECT_FALSE(control->IsHovered());
}

} // namespace
