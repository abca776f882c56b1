#include "ui/widgets/UIAudioPeakView.h"

#include "framework/RenderingKit/PFont.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/ui/TestWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace
{

using test_support::GuardedCanvas;
using test_support::TestWindow;
using test_support::TestWindowHolder;

constexpr std::uint32_t kPeakBackdrop = 0xFF123456u;
constexpr std::uint32_t kPeakBlack = 0xFF000000u;
constexpr std::uint32_t kPeakCell = 0xFF00B200u;
constexpr std::uint32_t kPeakHold = 0x8032FF00u;
constexpr float kPeakInf = std::numeric_limits<float>::infinity();
constexpr float kPeakNaN = std::numeric_limits<float>::quiet_NaN();

// The attenuation as written down for the meter: 20 log10(1 / x) in double,
// 1000 below the float 0.0001.
double PeakAttenuation(float x)
{
    return x < 0.0001f ? 1000.0 : 20.0 * std::log10(1.0 / double(x));
}

// k = int((attenuation x -0.0333 + 1) x n), at least 1.
int PeakCells(float level, int n)
{
    const double k = (PeakAttenuation(level) * -0.0333 + 1.0) * n;
    if (k < 2)
        return 1;
    return k >= n ? n : int(k);
}

TEST(UIAudioPeakViewMath, PcmtodBIsTheDistanceBelowFullScale)
{
    const float cases[] = {-1.0f, 0.0f, 0.00009f, 0.0001f, 0.00011f, 0.001f,
                           0.1f,  0.5f, 0.9f,     1.0f,    2.0f,     100.0f};
    for (float x : cases) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(pcmtodB(x), PeakAttenuation(x), 1e-4);
    }
    EXPECT_EQ(pcmtodB(1.0f), 0.0f);
    EXPECT_EQ(pcmtodB(-kPeakInf), 1000.0f);
}

// Cells of a row for a level: the top 30 dB over the row, never fewer than
// one, never more than the row holds; out-of-range levels stay defined.
TEST(UIAudioPeakViewMath, LitCellsCoverTheTopThirtyDecibels)
{
    struct Case {
        const char* name;
        float level;
        int cells;
        int expected; // -1: by the formula
    };
    const Case cases[] = {
        {"silence", 0.0f, 15, 1},
        {"below 0.0001", 0.00005f, 15, 1},
        {"negative", -0.5f, 15, 1},
        {"30 dB down", std::pow(10.0f, -1.5f), 15, 1},
        {"27 dB down", std::pow(10.0f, -27.0f / 20), 15, -1},
        {"15 dB down", std::pow(10.0f, -15.0f / 20), 15, -1},
        {"6 dB down", 0.5f, 15, -1},
        {"3 dB down", std::pow(10.0f, -3.0f / 20), 49, -1},
        {"full scale", 1.0f, 15, 15},
        {"above full scale", 4.0f, 15, 15},
        {"infinite", kPeakInf, 15, 15},
        {"NaN", kPeakNaN, 15, 1},
        {"one cell", 1.0f, 1, 1},
        {"no cells", 1.0f, 0, 0},
        {"negative cell count", 1.0f, -3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int expected = c.expected >= 0 ? c.expected : PeakCells(c.level, c.cells);
        EXPECT_EQ(UIAudioPeakView::LitCells(c.level, c.cells), expected);
    }
}

// A view in a test window, its frame (10, 5) to (85, 42): the meter area
// from x 24 (61 pixels: 15 cells, 4 pixels apart) and from y 5, 23 pixels
// high: rows 6-15 (left) and 17-26 (right), the middle line 16, the label
// strip below from 27.
class UIAudioPeakViewDrawing : public ::testing::Test
{
protected:
    static constexpr int kLeft = 24;
    static constexpr int kTop = 5;
    static constexpr int kCells = 15;

    void SetUp() override
    {
        window = new TestWindow(120, 60);
        holder = std::make_unique<TestWindowHolder>(window);
        root = test_support::PlainElement(PRect(0, 0, 120, 60), "root");
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        view = new UIAudioPeakView(0, 0);
        root->AddElement(view);
        view->SetFrame(PRect(10, 5, 85, 42));
        window->RunMainThreadPass();
    }
    void Draw()
    {
        window->FillBuffer(kPeakBackdrop);
        window->Invalidate();
        window->RunMainThreadPass();
    }
    // What a row shows in each cell: 'x' lit, 'p' the peak, '.' dark; the
    // gaps between cells stay dark.
    std::string Row(int y)
    {
        std::string cells;
        for (int j = 0; j < kCells; j++) {
            const std::uint32_t c = window->Pixel(kLeft + 4 * j + 1, y);
            cells += c == kPeakCell ? 'x' : c == kPeakHold ? 'p' : c == kPeakBlack ? '.' : '?';
            EXPECT_EQ(window->Pixel(kLeft + 4 * j + 3, y), kPeakBlack) << "gap after cell " << j;
        }
        return cells;
    }
    static std::string Expected(int lit, int peak)
    {
        std::string cells;
        for (int j = 0; j < kCells; j++)
            cells += j == peak ? 'p' : j < lit ? 'x' : '.';
        return cells;
    }

    test_support::DefaultFontEngine engine;
    TestWindow* window = nullptr;
    std::unique_ptr<TestWindowHolder> holder;
    UIElement* root = nullptr;
    UIAudioPeakView* view = nullptr;
};

// The cells and the peak cell of both rows for levels fed once; the peak
// cell is never drawn past the last cell.
TEST_F(UIAudioPeakViewDrawing, RowsShowTheLevelsAndTheirPeaks)
{
    struct Case {
        const char* name;
        float left, right;
    };
    const Case cases[] = {
        {"silence", 0.0f, 0.0f},
        {"-20 dB and -6 dB", 0.1f, 0.5f},
        {"-3 dB and -30 dB", 0.7079f, 0.0316f},
        {"full scale", 1.0f, 1.0f},
        {"clipping", 1.8f, 3.0f},
        {"infinite and NaN", kPeakInf, kPeakNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(root->RemoveElement(view, true), 0);
        view = new UIAudioPeakView(0, 0);
        root->AddElement(view);
        view->SetFrame(PRect(10, 5, 85, 42));
        window->RunMainThreadPass();
        view->SetMax(c.left, c.right);
        Draw();
        const float right = std::isnan(c.right) ? 0.0f : c.right;
        const int leftLit = PeakCells(c.left, kCells);
        const int rightLit = PeakCells(right, kCells);
        const std::string upper = Expected(leftLit, std::min(leftLit, kCells - 1));
        const std::string lower = Expected(rightLit, std::min(rightLit, kCells - 1));
        for (int y = 6; y <= 15; y++)
            EXPECT_EQ(Row(y), upper) << "row " << y;
        for (int y = 17; y <= 26; y++)
            EXPECT_EQ(Row(y), lower) << "row " << y;
        EXPECT_EQ(Row(5), Expected(0, -1)) << "top line";
        EXPECT_EQ(Row(16), Expected(0, -1)) << "middle line";
        // The meter never reaches past its area into the window around it.
        EXPECT_EQ(window->Pixel(9, 20), kPeakBackdrop);
        EXPECT_EQ(window->Pixel(86, 20), kPeakBackdrop);
        EXPECT_EQ(window->Pixel(50, 43), kPeakBackdrop);
        EXPECT_EQ(window->Pixel(50, 4), kPeakBackdrop);
        // The label strips are painted: left of the rows and under them.
        EXPECT_NE(window->Pixel(12, 10), kPeakBackdrop);
        EXPECT_NE(window->Pixel(84, 40), kPeakBackdrop);
    }
}

// Each paint lets the levels fall by 0.6 and the peaks by 0.9; without new
// levels the rows fall back to their first cell, the peak behind them.
TEST_F(UIAudioPeakViewDrawing, PaintsLetTheMeterFallBack)
{
    view->SetMax(1.0f, 0.5f);
    view->SetMax(0.25f, 0.75f); // raises only the right channel
    EXPECT_EQ(view->Level(0), 1.0f);
    EXPECT_EQ(view->Level(2), 0.75f);
    Draw();
    EXPECT_FLOAT_EQ(view->Level(0), 0.6f);
    EXPECT_FLOAT_EQ(view->Level(1), 0.9f);
    EXPECT_FLOAT_EQ(view->Level(2), 0.45f);
    EXPECT_FLOAT_EQ(view->Level(3), 0.675f);
    float level = 0.6f, peak = 0.9f;
    for (int i = 0; i < 3; i++) {
        Draw();
        SCOPED_TRACE(i);
        const int lit = PeakCells(level, kCells);
        EXPECT_EQ(Row(10), Expected(lit, std::min(PeakCells(peak, kCells), kCells - 1)));
        level *= 0.6f;
        peak *= 0.9f;
    }
    for (int i = 0; i < 60; i++)
        Draw();
    EXPECT_EQ(Row(10), Expected(1, 1));
    EXPECT_EQ(Row(20), Expected(1, 1));
}

// Areas four pixels wide or narrower show no cells; a hidden view draws
// nothing; a huge frame stays inside the window.
TEST_F(UIAudioPeakViewDrawing, NarrowHiddenAndHugeViewsStayInBounds)
{
    for (float width : {14.0f, 15.0f, 16.0f, 18.0f}) {
        SCOPED_TRACE(width);
        view->SetFrame(PRect(10, 5, 10 + width, 42));
        view->SetMax(1.0f, 1.0f);
        Draw();
        for (int x = kLeft; x < 30; x++)
            EXPECT_NE(window->Pixel(x, 10), kPeakCell);
        EXPECT_EQ(window->Pixel(int(10 + width) + 1, 10), kPeakBackdrop);
    }
    view->SetFrame(PRect(10, 5, 85, 42));
    view->Hide();
    Draw();
    EXPECT_EQ(window->Pixel(30, 10), kPeakBackdrop);
    view->Show();

    GuardedCanvas canvas(60, 40, kPeakBackdrop);
    PBufferWindow buffer = canvas.View();
    view->SetFrame(PRect(-1e6f, -1e6f, 1e6f, 1e6f));
    view->SetMax(1.0f, 1.0f);
    view->Render(&buffer);
    EXPECT_TRUE(canvas.GuardsIntact());
}

TEST_F(UIAudioPeakViewDrawing, PreferredSizeAndAdjustedLimits)
{
    struct Case {
        float width, height;
        UIFlags flags;
        float prefW, prefH, minW, maxW, minH, maxH;
    };
    const float none = UIElement::kNoLimit;
    const Case cases[] = {
        {0, 0, 0, 200, 18, 1, none, 1, none},
        {-5, 40, 0, 200, 40, 1, none, 1, none},
        {300, 0, 0, 300, 18, 1, none, 1, none},
        {300, 40, UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MAXIMUM_HEIGHT, 300, 40, 64, none, 1, 32},
        {100, 20, UI_ADJUST_MINIMUM_HEIGHT | UI_ADJUST_MAXIMUM_WIDTH, 100, 20, 1, 1024, 10, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        UIAudioPeakView sized(c.width, c.height);
        sized.SetFlags(sized.Flags() | c.flags);
        sized.CalculatePreferredSize();
        float w = 0, h = 0, minW = 0, maxW = 0, minH = 0, maxH = 0, weight = 0, ortho = 0;
        sized.GetPreferredSize(&w, &h);
        sized.GetSizeLimits(&minW, &maxW, &minH, &maxH, &weight, &ortho);
        EXPECT_EQ(w, c.prefW);
        EXPECT_EQ(h, std::min(c.prefH, c.maxH));
        EXPECT_EQ(minW, c.minW);
        EXPECT_EQ(maxW, c.maxW);
        EXPECT_EQ(minH, c.minH);
        EXPECT_EQ(maxH, c.maxH);
    }
}

// The view and its texts hold the 9-point font while it lives and give
// every reference back.
TEST_F(UIAudioPeakViewDrawing, HoldsItsFontOnceAndReleasesIt)
{
    PFont* font = view->Font();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->Size(), UIAudioPeakView::kFontSize);
    const int before = font->ReferenceCount();
    auto* second = new UIAudioPeakView(0, 0);
    EXPECT_EQ(second->Font(), font);
    const int held = font->ReferenceCount();
    EXPECT_GT(held, before);
    second->FontSizeChanged(); // still 9 points: keeps it
    EXPECT_EQ(second->Font(), font);
    EXPECT_EQ(font->ReferenceCount(), held);
    delete second;
    EXPECT_EQ(font->ReferenceCount(), before);
}

// --- the level bar -------------------------------------------------------------

// A -50..+10 dB bar 120 pixels wide (half a dB per column) and 21 high:
// the left level on rows 0-9, the right on rows 10-19 (the half height 10
// counts from the top and again from row 11 ... 20 less one).
class UIAudioLevelBar : public ::testing::Test
{
protected:
    static constexpr int kWidth = 120;
    static constexpr float kMin = -50;
    static constexpr float kMax = 10;

    UIAudioLevelBar() : canvas(kWidth + 10, 25, kPeakBackdrop) {}
    void Draw(float left, float right, bool clipped, float minimum = kMin, float maximum = kMax)
    {
        PBufferWindow buffer = canvas.View();
        UIAudioLevelDisplay_Render(&buffer, PRect(0, 0, kWidth, 21), minimum, maximum, left, right,
                                   clipped);
        ASSERT_TRUE(canvas.GuardsIntact());
    }
    int Lit(int row)
    {
        int lit = 0;
        while (lit < kWidth && canvas.At(lit, row) != kPeakBlack)
            lit++;
        for (int x = lit; x < kWidth; x++)
            EXPECT_EQ(canvas.At(x, row), kPeakBlack) << "column " << x << " row " << row;
        return lit;
    }
    // Expected columns: floor(W x (clamped dB - min) / span + 0.5).
    static int Columns(double gain)
    {
        double dB = gain > 0 ? 20 * std::log10(gain) : kMin;
        dB = std::min<double>(kMax, std::max<double>(kMin, dB));
        return int(std::floor(kWidth * (dB - kMin) / (kMax - kMin) + 0.5));
    }

    GuardedCanvas canvas;
};

TEST_F(UIAudioLevelBar, BarLengthsFollowTheLevels)
{
    struct Case {
        const char* name;
        float left, right;
    };
    const Case cases[] = {
        {"silence", 0.0f, 0.0f},
        {"at the floor", 0.0031623f, 0.001f}, // -50 dB, -60 dB
        {"-20 dB and -6 dB", 0.1f, 0.5f},
        {"0 dB and +6 dB", 1.0f, 2.0f},
        {"at the top and above", 3.1623f, 1000.0f},
        {"NaN and infinity", kPeakNaN, kPeakInf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas = GuardedCanvas(kWidth + 10, 25, kPeakBackdrop);
        Draw(c.left, c.right, false);
        const int left = std::isnan(c.left) ? 0 : Columns(c.left);
        const int right = Columns(c.right);
        EXPECT_EQ(Lit(0), left);
        EXPECT_EQ(Lit(9), Lit(0));
        EXPECT_EQ(Lit(11), right);
        EXPECT_EQ(Lit(20), Lit(11));
        EXPECT_EQ(Lit(10), 0);
        for (int x = 0; x < kWidth; x++)
            EXPECT_EQ(canvas.At(x, 10), kPeakBlack);
        EXPECT_EQ(canvas.At(kWidth, 5), kPeakBackdrop);
    }
}

// Column x shows min + x x span / W dB: green below -12 dB, turning yellow
// up to -6 dB and red up to 0 dB, red above; the alphas written out as
// int((d + 12) x 42.4) and int((d + 6) x 42.4).
TEST_F(UIAudioLevelBar, ColumnsAreColouredByTheirLevel)
{
    Draw(1000.0f, 1000.0f, true);
    for (int x = 0; x < kWidth; x++) {
        const double d = kMin + x * 0.5;
        std::uint32_t expected = 0xFFFF0000u;
        if (d < -12) {
            expected = 0xFF00FF00u;
        } else if (d < -6) {
            const auto a = std::uint32_t(int((d + 12) * 42.4));
            expected = 0xFF00FF00u | (((255 * a) >> 8) << 16);
        } else if (d < 0) {
            const auto a = std::uint32_t(int((d + 6) * 42.4));
            expected = 0xFFFF0000u | (((255 * (256 - a)) >> 8) << 8);
        }
        SCOPED_TRACE("column " + std::to_string(x));
        EXPECT_EQ(canvas.At(x, 0), expected);
        EXPECT_EQ(canvas.At(x, 19), expected);
    }
}

// The clip strip shows at the right end where the bars leave it; a span
// that is empty, inverted or NaN draws black without bars.
TEST_F(UIAudioLevelBar, ClipStripAndDegenerateSpans)
{
    Draw(0.1f, 0.1f, true);
    for (int y = 0; y < 21; y++) {
        EXPECT_EQ(canvas.At(kWidth - 1, y), 0xFFFF0000u);
        EXPECT_EQ(canvas.At(kWidth - 2, y), 0xFFFF0000u);
        EXPECT_EQ(canvas.At(kWidth - 3, y), kPeakBlack);
    }
    const float spans[][2] = {{0, 0}, {10, -50}, {kPeakNaN, 0}, {-50, kPeakInf}};
    for (const auto& span : spans) {
        SCOPED_TRACE(std::to_string(span[0]) + ".." + std::to_string(span[1]));
        canvas = GuardedCanvas(kWidth + 10, 25, kPeakBackdrop);
        Draw(1.0f, 1.0f, false, span[0], span[1]);
        EXPECT_EQ(canvas.At(0, 0), kPeakBlack);
        EXPECT_EQ(canvas.At(kWidth / 2, 15), kPeakBlack);
    }
}

} // namespace
