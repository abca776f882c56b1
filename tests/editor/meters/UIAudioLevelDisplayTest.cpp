#include "editor/meters/UIAudioLevelDisplay.h"

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/colour/UIColorManager.h"
#include "ui/window/UIWindowInspection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

using test_support::GuardedCanvas;

constexpr std::uint32_t kMeterBackdrop = 0xFF123456u;
constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kRed = 0xFFFF0000u;

// The sound manager's meters as the meter sees them.
struct Meters {
    std::atomic<float> left{0}, right{0}, leftPeak{0}, rightPeak{0};
    std::atomic<bool> clip{false};

    void Connect(UIAudioLevelDisplay& meter)
    {
        meter.fLeftLevel = &left;
        meter.fRightLevel = &right;
        meter.fLeftPeak = &leftPeak;
        meter.fRightPeak = &rightPeak;
        meter.fClip = &clip;
    }
};

// A -60..+12 dB meter 144 pixels wide and 20 high (half height 9: the left
// bar on rows 0-8, the right bar on rows 10-18): half a dB per column.
class MeterDrawing : public ::testing::Test
{
protected:
    static constexpr int kWidth = 144;
    static constexpr int kHeight = 20;

    MeterDrawing() : canvas(kWidth, kHeight, kMeterBackdrop)
    {
        meters.Connect(meter);
        meter.SetFrame(PRect(0, 0, kWidth, kHeight));
    }
    void Draw()
    {
        PBufferWindow view = canvas.View();
        meter.Render(&view);
        ASSERT_TRUE(canvas.GuardsIntact());
    }
    // Columns of a bar row that are not black, counted from the left and
    // required to be contiguous.
    int Lit(int row)
    {
        int lit = 0;
        while (lit < kWidth && canvas.At(lit, row) != kBlack)
            lit++;
        for (int x = lit; x < kWidth; x++)
            EXPECT_EQ(canvas.At(x, row), kBlack) << "column " << x << " row " << row;
        return lit;
    }

    UIAudioLevelDisplay meter{-60, 12};
    Meters meters;
    GuardedCanvas canvas;
};

// Column i shows -60 + i / 2 dB: green below -12 dB (columns 0-95), green
// turning yellow up to -6 dB (96-107), yellow turning red up to 0 dB
// (108-119), red from there. The overlay's alpha is int((d + 12) x 42.4)
// or int((d + 6) x 42.4), one per half dB step written out here; a channel
// becomes (top x a + base x (256 - a)) >> 8.
TEST_F(MeterDrawing, ColumnsAreColouredByTheirLevel)
{
    meters.left = 10.0f; // +20 dB: every column
    meters.right = 10.0f;
    Draw();
    const int alphas[12] = {0, 21, 42, 63, 84, 106, 127, 148, 169, 190, 212, 233};
    for (int x = 0; x < kWidth; x++) {
        std::uint32_t expected = kRed;
        if (x < 96) {
            expected = kGreen;
        } else if (x < 108) {
            const int a = alphas[x - 96];
            const auto red = std::uint32_t((255 * a) >> 8);
            expected = 0xFF00FF00u | red << 16;
        } else if (x < 120) {
            const int a = alphas[x - 108];
            const auto green = std::uint32_t((255 * (256 - a)) >> 8);
            expected = 0xFFFF0000u | green << 8;
        }
        SCOPED_TRACE("column " + std::to_string(x));
        EXPECT_EQ(canvas.At(x, 0), expected);
        EXPECT_EQ(canvas.At(x, 8), expected);
        EXPECT_EQ(canvas.At(x, 9), kBlack); // between the bars
        EXPECT_EQ(canvas.At(x, 10), expected);
        EXPECT_EQ(canvas.At(x, 18), expected);
        EXPECT_EQ(canvas.At(x, 19), kBlack);
    }
}

// Lit columns: floor((dB + 60) x 2 + 0.5), none below the scale, all above.
TEST_F(MeterDrawing, BarLengthFollowsTheLevel)
{
    struct Case {
        float left, right;
        int leftLit, rightLit;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {1.0f, 0.1f, 120, 80},   // 0 dB; -20 dB
        {2.0f, 0.0005f, 132, 0}, // +6.02 dB; -66 dB, below the scale
        {10.0f, 0.0f, 144, 0},   // above the scale; silence
        {0.0f, 0.0f, 0, 0},      // idle
        {nan, -1.0f, 0, 0},      // values the audio side never means
        {inf, 0.001f, 0, 0},     // -60 dB itself lights nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + " / " + std::to_string(c.right));
        meters.left = c.left;
        meters.right = c.right;
        Draw();
        EXPECT_EQ(Lit(0), c.leftLit);
        EXPECT_EQ(Lit(8), c.leftLit);
        EXPECT_EQ(Lit(10), c.rightLit);
        EXPECT_EQ(Lit(18), c.rightLit);
        EXPECT_EQ(Lit(9), 0);
        EXPECT_EQ(Lit(19), 0);
        EXPECT_EQ(meter.fIdle.load(), c.left == 0.0f && c.right == 0.0f);
    }
}

TEST_F(MeterDrawing, ClipFlagDrawsARedBarAtTheRightEdge)
{
    meters.clip = true;
    Draw();
    for (int y = 0; y < kHeight; y++) {
        SCOPED_TRACE("row " + std::to_string(y));
        EXPECT_EQ(canvas.At(kWidth - 1, y), kRed);
        EXPECT_EQ(canvas.At(kWidth - 2, y), kRed);
        EXPECT_EQ(canvas.At(kWidth - 3, y), kBlack);
    }
    meters.clip = false;
    Draw();
    EXPECT_EQ(canvas.At(kWidth - 1, 0), kBlack);
}

// Each step of the worker multiplies the levels by 0.85; a level that can
// no longer light a column (below -60 dB here) falls to exactly 0, and the
// render after that finds the meter idle. Renders leave the levels alone:
// the fall does not speed up when something else redraws the meter.
TEST_F(MeterDrawing, StepsDecayTheLevelsUntilTheMeterIsIdle)
{
    meters.left = 1.0f;
    meters.right = 0.5f;
    Draw();
    Draw();
    EXPECT_FLOAT_EQ(meters.left.load(), 1.0f);
    meter.StepLevels();
    EXPECT_FLOAT_EQ(meters.left.load(), 0.85f);
    EXPECT_FLOAT_EQ(meters.right.load(), 0.425f);
    meter.StepLevels();
    EXPECT_FLOAT_EQ(meters.left.load(), 0.7225f);
    Draw();
    EXPECT_FALSE(meter.fIdle.load());

    meters.left = 0.0011f; // x 0.85 is below 0.001 (-60 dB)
    meters.right = 0.0f;
    meter.StepLevels();
    EXPECT_EQ(meters.left.load(), 0.0f);
    Draw();
    EXPECT_TRUE(meter.fIdle.load());

    // From 0 dB, silence is reached after a bounded number of steps
    // (log(0.001) / log(0.85) = 42.5).
    meters.left = 1.0f;
    int steps = 0;
    do {
        meter.StepLevels();
        steps++;
    } while (meters.left.load() != 0.0f && steps < 100);
    EXPECT_EQ(steps, 43); // 0.85^42 still lights a column, 0.85^43 falls to 0
}

// The meter follows the sound for as long as it plays: a step that changes
// what it shows redraws it at the next pass, but as an ambient redraw,
// which a driver waiting for the window to settle does not wait for.
TEST(MeterInAWindow, ALevelChangeRedrawsWithoutUnsettlingTheWindow)
{
    Meters meters;
    test_support::TestWindowHolder window(new test_support::TestWindow(200, 50));
    UIElement* root = test_support::PlainElement(PRect(0, 0, 200, 50), "root");
    window->SetRootElement(root, false, true, false);
    window->OpenWindow();
    auto* meter = new UIAudioLevelDisplay(-60, 12);
    meters.Connect(*meter);
    root->AddElement(meter);
    meter->SetFrame(PRect(10, 10, 154, 30));
    (void)window->RunMainThreadPass();
    ASSERT_EQ(ui_window_unsettled(window.get()), "");

    meters.left = 1.0f;
    meter->StepLevels();
    EXPECT_TRUE(window->DirtyRect().IsValid());
    EXPECT_EQ(ui_window_unsettled(window.get()), "");
    EXPECT_TRUE(window->RunMainThreadPass());
}

TEST_F(MeterDrawing, NothingIsDrawnWithoutInputs)
{
    UIAudioLevelDisplay bare(-60, 12);
    bare.SetFrame(PRect(0, 0, kWidth, kHeight));
    PBufferWindow view = canvas.View();
    bare.Render(&view);
    EXPECT_EQ(canvas.CountChanged(kMeterBackdrop), 0);
    // A scale of no range draws the black frame and no bar.
    UIAudioLevelDisplay flat(0, 0);
    meters.Connect(flat);
    meters.left = 1.0f;
    flat.SetFrame(PRect(0, 0, kWidth, kHeight));
    flat.Render(&view);
    EXPECT_EQ(canvas.CountChanged(kBlack), 0);
    EXPECT_TRUE(canvas.GuardsIntact());
}

// --- press and help ------------------------------------------------------------------------

TEST(UIAudioLevelDisplayPress, ClickClearsClipAndPeaksAndTheHelpFollows)
{
    UIAudioLevelDisplay meter(-50, 12);
    meter.HelpWillShow(PPoint(1, 1));
    EXPECT_EQ(meter.HelpText(), nullptr); // no clip flag to report on

    Meters meters;
    meters.Connect(meter);
    meters.clip = true;
    meters.leftPeak = 1.5f;
    meters.rightPeak = 2.0f; // 20 log10(2) = 6.02 dB
    meter.HelpWillShow(PPoint(1, 1));
    ASSERT_NE(meter.HelpText(), nullptr);
    EXPECT_STREQ(meter.HelpText(), "Clipping!\nDecrease volume by 6.0 dB!");

    meter.MouseDown(PPoint(1, 1), 1, 0, 1);
    EXPECT_FALSE(meters.clip.load());
    EXPECT_EQ(meters.leftPeak.load(), 0.0f);
    EXPECT_EQ(meters.rightPeak.load(), 0.0f);
    meter.HelpWillShow(PPoint(1, 1));
    EXPECT_STREQ(meter.HelpText(), "No clipping");
}

TEST(UIAudioLevelDisplayPress, DoubleClickSwitchesBetweenNarrowAndWide)
{
    test_support::DefaultFontEngine engine;
    const float h = engine->GetStandardButtonHeight(nullptr, nullptr);
    ASSERT_GT(h, 0);
    UIAudioLevelDisplay meter(-50, 12);
    Meters meters;
    meters.Connect(meter);
    meters.clip = true;
    const float widths[] = {2 * h, 6 * h, 2 * h};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        if (i > 0)
            meter.MouseDown(PPoint(1, 1), 1, 0, 2);
        meter.CalculatePreferredSize();
        float width = 0, height = 0, minW = 0, maxW = 0, minH = 0, maxH = 0;
        meter.GetPreferredSize(&width, &height);
        meter.GetSizeLimits(&minW, &maxW, &minH, &maxH, nullptr, nullptr);
        EXPECT_EQ(width, widths[i]);
        EXPECT_EQ(height, h);
        EXPECT_EQ(minW, widths[i]);
        EXPECT_EQ(maxW, widths[i]);
        EXPECT_EQ(minH, h);
        EXPECT_EQ(maxH, h);
    }
    EXPECT_TRUE(meters.clip.load()); // the second press of a double click clears nothing

    // The volume pop-up forces its meter's size.
    UIAudioLevelDisplay forced(-60, 12);
    forced.AddLayoutRuleForceWidth(216);
    forced.AddLayoutRuleForceHeight(13);
    forced.CalculatePreferredSize();
    float width = 0, height = 0;
    forced.GetPreferredSize(&width, &height);
    EXPECT_EQ(width, 216);
    EXPECT_EQ(height, 13);
}

// --- the decibel scale ---------------------------------------------------------------------

// The volume pop-up's scale: -60..+12 dB over 144 pixels, margin 16, two
// pixels per dB: a tick every 6 pixels from x 22, tall and labelled every
// 12 pixels, and the two ends.
TEST(UIHorizontaldBScaleTicks, TicksEveryThreeDecibelsLabelledEverySix)
{
    UIHorizontaldBScale scale(-60, 12, 144, 16, 2);
    const std::vector<UIHorizontaldBScale::Tick> ticks = scale.Ticks();
    std::vector<std::string> labels;
    std::vector<int> labelled, shortTicks;
    for (const auto& tick : ticks) {
        if (tick.tall) {
            labels.push_back(tick.label);
            labelled.push_back(tick.x);
        } else {
            EXPECT_TRUE(tick.label.empty());
            shortTicks.push_back(tick.x);
        }
    }
    const std::vector<std::string> expectedLabels = {
        "-54", "-48", "-42", "-36", "-30", "-24", "-18", "-12", "-6", "0", "+6", "-∞", "+12 dB"};
    EXPECT_EQ(labels, expectedLabels);
    const std::vector<int> expectedLabelled = {28,  40,  52,  64,  76, 88, 100,
                                               112, 124, 136, 148, 16, 160};
    EXPECT_EQ(labelled, expectedLabelled);
    const std::vector<int> expectedShort = {22, 34, 46, 58, 70, 82, 94, 106, 118, 130, 142, 154};
    EXPECT_EQ(shortTicks, expectedShort);

    float width = 0;
    scale.CalculatePreferredSize();
    scale.GetPreferredSize(&width, nullptr);
    EXPECT_EQ(width, 176); // 2 x margin + width
}

TEST(UIHorizontaldBScaleTicks, ScalesWithoutZeroLabelTheirStepsAsThey)
{
    UIHorizontaldBScale scale(-50, 12, 124, 0, 2);
    std::vector<std::string> labels;
    for (const auto& tick : scale.Ticks())
        if (tick.tall)
            labels.push_back(tick.label);
    const std::vector<std::string> expected = {"-44", "-38", "-32", "-26", "-20", "-14",
                                               "-8",  "-2",  "+4",  "+10", "-∞",  "+12 dB"};
    EXPECT_EQ(labels, expected);
}

// Steps that would never reach the end, or land on each other, leave only
// the two ends; a width that is no length leaves nothing.
TEST(UIHorizontaldBScaleTicks, DegenerateGeometryEndsAtOnce)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float width, margin, pixelsPerdB;
        std::size_t ticks;
    };
    const Case cases[] = {
        {144, 16, 0, 2}, {144, 16, -2, 2}, {144, 16, nan, 2}, {144, 16, 0.1f, 2},
        {nan, 16, 2, 0}, {inf, 16, 2, 0},  {144, nan, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " " + std::to_string(c.margin) + " " +
                     std::to_string(c.pixelsPerdB));
        UIHorizontaldBScale scale(-60, 12, c.width, c.margin, c.pixelsPerdB);
        EXPECT_EQ(scale.Ticks().size(), c.ticks);
    }
}

// Labels measured at `perByte` pixels a byte, as PlaceLabels places them on
// the pop-up's scale of 2 pixels a dB (frame 176 wide).
std::vector<UIHorizontaldBScale::Label> LabelsAt(int perByte)
{
    UIHorizontaldBScale scale(-60, 12, 144, 16, 2);
    return UIHorizontaldBScale::PlaceLabels(scale.Ticks(), 176, [perByte](char const* text) {
        return perByte * int(std::string(text).size());
    });
}

std::vector<std::string> Texts(const std::vector<UIHorizontaldBScale::Label>& labels)
{
    std::vector<std::string> texts;
    for (const auto& label : labels)
        texts.push_back(label.text);
    return texts;
}

// Narrow labels all fit; wider ones thin out to every second, counted from
// 0 dB; the ends stay, the right one moved in to end inside the frame.
TEST(UIHorizontaldBScaleLabels, ThinOutToWhatFitsFromZero)
{
    EXPECT_EQ(Texts(LabelsAt(1)),
              (std::vector<std::string>{"-∞", "-54", "-48", "-42", "-36", "-30", "-24", "-18",
                                        "-12", "-6", "0", "+6", "+12 dB"}));
    const auto thinned = LabelsAt(4);
    EXPECT_EQ(Texts(thinned),
              (std::vector<std::string>{"-∞", "-48", "-36", "-24", "-12", "0", "+12 dB"}));
    ASSERT_EQ(thinned.size(), 7u);
    EXPECT_EQ(thinned.front().left, 8);  // "-∞" (16 wide) centred on 16
    EXPECT_EQ(thinned[1].left, 34);      // "-48" (12 wide) centred on 40
    EXPECT_EQ(thinned.back().left, 152); // 24 wide, ends at the frame's 176
    // Room for one label between the ends, the one that touches neither.
    EXPECT_EQ(Texts(LabelsAt(12)), (std::vector<std::string>{"-∞", "-30", "+12 dB"}));
    EXPECT_EQ(Texts(LabelsAt(16)), (std::vector<std::string>{"-∞", "+12 dB"}));
}

// The pop-up's scale in the real font at the font sizes of the settings
// (p = floor(0.3 x unit) pixels per dB): no two labels touch, every label
// lies inside the scale, and the ends are labelled, and 0 dB from 3 pixels
// a dB up (below, it stands too near the right end's label).
TEST(UIHorizontaldBScaleLabels, PopUpLabelsNeverTouchAndStayInside)
{
    test_support::DefaultFontEngine engine;
    for (float pixelsPerdB : {2.0f, 3.0f, 4.0f, 5.0f, 7.0f}) {
        SCOPED_TRACE(pixelsPerdB);
        const float width = 72 * pixelsPerdB;
        UIHorizontaldBScale scale(-60, 12, width, 16, pixelsPerdB);
        const auto labels = scale.Labels();
        ASSERT_FALSE(labels.empty());
        for (std::size_t i = 0; i < labels.size(); i++) {
            SCOPED_TRACE(labels[i].text);
            EXPECT_GT(labels[i].width, 0);
            EXPECT_GE(labels[i].left, 0);
            EXPECT_LE(labels[i].left + labels[i].width, int(width + 32));
            if (i > 0) {
                EXPECT_GE(labels[i].left, labels[i - 1].left + labels[i - 1].width +
                                              UIHorizontaldBScale::kLabelGap);
            }
        }
        const auto texts = Texts(labels);
        EXPECT_EQ(texts.front(), "-∞");
        EXPECT_EQ(texts.back(), "+12 dB");
        if (pixelsPerdB >= 3) {
            EXPECT_NE(std::find(texts.begin(), texts.end(), "0"), texts.end());
        }
    }
}

// Ticks in the scale's colour from the frame's top: 2 pixels short, 4 tall.
TEST(UIHorizontaldBScaleDrawing, DrawsTicksAndLabelsBelowThem)
{
    test_support::DefaultFontEngine engine;
    // The default table without a theme: "Normal text" is opaque white.
    UIColorManager::Acquire(nullptr, "no such theme");
    UIHorizontaldBScale scale(-60, 12, 144, 16, 2);
    scale.SetFrame(PRect(0, 0, 180, 20));
    GuardedCanvas canvas(180, 20, kMeterBackdrop);
    PBufferWindow view = canvas.View();
    scale.Render(&view);
    ASSERT_TRUE(canvas.GuardsIntact());
    const std::uint32_t tick = 0xFFFFFFFFu;
    for (int x : {22, 34, 154}) {
        EXPECT_EQ(canvas.At(x, 0), tick) << x;
        EXPECT_EQ(canvas.At(x, 1), tick) << x;
        EXPECT_EQ(canvas.At(x, 2), kMeterBackdrop) << x;
    }
    for (int x : {16, 28, 136, 160})
        EXPECT_EQ(canvas.At(x, 3), tick) << x;
    EXPECT_EQ(canvas.At(19, 0), kMeterBackdrop);
    // Labels below row 4 around each tall tick.
    auto inked = [&](int from, int to) {
        int count = 0;
        for (int y = 4; y < 20; y++)
            for (int x = from; x < to; x++)
                count += canvas.At(x, y) != kMeterBackdrop ? 1 : 0;
        return count;
    };
    EXPECT_GT(inked(130, 142), 0); // "0"
    EXPECT_GT(inked(150, 180), 0); // "+12 dB"
    EXPECT_EQ(inked(0, 4), 0);     // "-∞" is centred on 16
    UIColorManager::Release(nullptr);
}

} // namespace
