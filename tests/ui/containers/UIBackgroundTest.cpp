#include "ui/containers/UIBackground.h"

#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/BlendByHand.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/colour/UIColorManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

namespace
{

using test_support::InputTestClock;
using test_support::TestWindow;
using test_support::WaitForInputIdle;

constexpr int kBackgroundCanvasSize = 48;
constexpr std::uint32_t kBackdrop = 0xFF204060u;
// The background's frame on the canvas.
constexpr int kL = 4, kT = 6, kR = 40, kB = 30;

class BackgroundCanvas
{
public:
    BackgroundCanvas()
    {
        EXPECT_EQ(buffer.SetTo(PRect(0, 0, kBackgroundCanvasSize, kBackgroundCanvasSize), 4), 0);
        for (int y = 0; y < kBackgroundCanvasSize; y++)
            for (int x = 0; x < kBackgroundCanvasSize; x++)
                buffer.SetPixel(x, y, kBackdrop);
    }
    void Draw(UIBackground& background, PRect frame = PRect(kL, kT, kR, kB))
    {
        background.SetFrame(frame);
        background.Render(&buffer);
    }
    // True when no pixel of the canvas changed.
    bool Untouched()
    {
        for (int y = 0; y < kBackgroundCanvasSize; y++)
            for (int x = 0; x < kBackgroundCanvasSize; x++)
                if (buffer.GetPixel(x, y) != kBackdrop)
                    return false;
        return true;
    }
    PBufferWindow buffer;
};

class UIBackgroundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (ui_color_manager != nullptr)
            GTEST_SKIP() << "expects no process-wide colour table";
    }
};

// Without a colour table tokens (and 0 unless blended) paint the fallback
// grey; plain ARGB values paint as they are.
TEST_F(UIBackgroundTest, FlatModesWithoutAColourTable)
{
    struct Case {
        const char* name;
        unsigned int color;
        int style;
        bool drawn;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"plain colour", 0xFF112233u, 0, true, 0xFF112233u},
        {"token", 0x020000u, 0, true, 0xFF303030u},
        {"zero written", 0, 0, true, 0xFF303030u},
        {"zero alpha-only", 0, 2, true, 0},
        {"zero blended", 0, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BackgroundCanvas canvas;
        UIBackground background(c.color, c.style);
        background.fResizeCorner = true;
        canvas.Draw(background);
        if (!c.drawn) {
            EXPECT_TRUE(canvas.Untouched());
            continue;
        }
        EXPECT_FALSE(canvas.Untouched());
        if (c.style == 0) {
            EXPECT_EQ(canvas.buffer.GetPixel(kL, kT), c.expected);
        }
        EXPECT_EQ(canvas.buffer.GetPixel(kL - 1, kT), kBackdrop);
        EXPECT_EQ(canvas.buffer.GetPixel(kR, kB - 1), kBackdrop);
    }
}

// Mode 3: the frame less its last row in the main colour, the last row
// written in the line colour; a frame one pixel high is the line alone.
TEST_F(UIBackgroundTest, BottomLineModeWritesTheLastRow)
{
    BackgroundCanvas canvas;
    UIBackground background(0xFF112233u, 0);
    EXPECT_EQ(background.SetBottomLineColor(0xFF00FF00u), &background);
    EXPECT_EQ(background.Mode(), UIBackground::kModeBottomLine);
    canvas.Draw(background);
    EXPECT_EQ(canvas.buffer.GetPixel(kL + 3, kB - 2), 0xFF112233u);
    EXPECT_EQ(canvas.buffer.GetPixel(kL + 3, kB - 1), 0xFF00FF00u);
    EXPECT_EQ(canvas.buffer.GetPixel(kL + 3, kB), kBackdrop);

    BackgroundCanvas thin;
    thin.Draw(background, PRect(kL, 10, kR, 11));
    EXPECT_EQ(thin.buffer.GetPixel(kL + 3, 10), 0xFF00FF00u);
    EXPECT_EQ(thin.buffer.GetPixel(kL + 3, 9), kBackdrop);
}

// Gradients run top to bottom (mode 1) or left to right (mode 2).
TEST_F(UIBackgroundTest, GradientsRunAlongTheirAxis)
{
    for (bool vertical : {true, false}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        BackgroundCanvas canvas;
        UIBackground background(0xFF000000u, 0xFF0000FFu, vertical);
        EXPECT_EQ(background.Mode(), vertical ? 1 : 2);
        canvas.Draw(background);
        const auto blue = [&](int x, int y) { return canvas.buffer.GetPixel(x, y) & 0xFFu; };
        if (vertical) {
            EXPECT_LT(blue(kL + 5, kT), blue(kL + 5, kB - 1));
            EXPECT_EQ(blue(kL, kT + 9), blue(kR - 1, kT + 9));
        } else {
            EXPECT_LT(blue(kL, kT + 5), blue(kR - 1, kT + 5));
            EXPECT_EQ(blue(kL + 9, kT), blue(kL + 9, kB - 1));
        }
    }
}

// With a colour table: a token without an entry resolves to its own value,
// alpha 0, and counts as transparent.
TEST(UIBackgroundColourTableTest, TransparentTokensBehaveLikeNone)
{
    UIColorManager::Acquire(nullptr, "no such theme");
    struct Case {
        const char* name;
        unsigned int color;
        int style;
        bool drawn;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"zero written", 0, 0, true, 0x00000000u},
        {"zero blended", 0, 1, false, 0},
        {"unknown token blended", 0x123456u, 1, false, 0},
        {"unknown token alpha-only", 0x123456u, 2, false, 0},
        {"unknown token scaled", 0x123456u, 3, false, 0},
        {"unknown token written", 0x123456u, 0, true, 0x00123456u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BackgroundCanvas canvas;
        UIBackground background(c.color, c.style);
        canvas.Draw(background);
        if (c.drawn)
            EXPECT_EQ(canvas.buffer.GetPixel(kL + 2, kT + 2), c.expected);
        else
            EXPECT_TRUE(canvas.Untouched());
    }
    UIColorManager::Release(nullptr);
}

// Blue (hue 170 of 256) at saturation 150 and value 255: v (1 - s) =
// 255 x 105 / 255 = 105 for red and green, 255 for blue. Green (hue 85) gives
// green 255, capped to 230.
TEST_F(UIBackgroundTest, DerivedLineColourTakesTheHueAtFixedSaturationAndValue)
{
    const std::uint32_t fromBlue = UIBackground::DerivedLineColor(0xFF0000FFu);
    EXPECT_EQ(fromBlue >> 24, 0xFFu);
    EXPECT_EQ(fromBlue & 0xFFu, 0xFFu);
    EXPECT_NEAR(double((fromBlue >> 16) & 0xFFu), 105, 1);
    EXPECT_NEAR(double((fromBlue >> 8) & 0xFFu), 105, 1);

    const std::uint32_t fromGreen = UIBackground::DerivedLineColor(0x8000FF00u);
    EXPECT_EQ(fromGreen >> 24, 0x80u);
    EXPECT_EQ((fromGreen >> 8) & 0xFFu, 230u);

    BackgroundCanvas canvas;
    UIBackground background(0xFF0000FFu, 0);
    background.SetBottomLineColor(UIBackground::kDerivedLineColor);
    canvas.Draw(background);
    EXPECT_EQ(canvas.buffer.GetPixel(kL, kB - 1), fromBlue);
}

using test_support::BlendByHand;

// A window frame: light top and left edges, dark bottom and right ones, and
// a grip of dots unless the element's size is fixed both ways.
TEST_F(UIBackgroundTest, WindowFrameEdgesAndGripHiddenAtFixedSize)
{
    constexpr std::uint32_t kMain = 0xFF101010u;
    constexpr std::uint32_t kLight = 0xA0FFFFFFu;
    constexpr std::uint32_t kDark = 0xA0000000u;
    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed size" : "resizable");
        BackgroundCanvas canvas;
        UIBackground background(kMain, 0);
        background.fWindowFrame = true;
        if (fixed)
            background.SetSizeLimits(36, 36, 24, 24, 0, 0);
        canvas.Draw(background);
        const auto at = [&](int x, int y) { return canvas.buffer.GetPixel(x, y); };
        EXPECT_EQ(at(kL + 5, kT), BlendByHand(kMain, kLight));
        EXPECT_EQ(at(kL, kT + 5), BlendByHand(kMain, kLight));
        EXPECT_EQ(at(kL + 5, kB - 1), BlendByHand(kMain, kDark));
        EXPECT_EQ(at(kR - 1, kT + 5), BlendByHand(kMain, kDark));
        // Dots at (R - 3 - 2i, B - 3 - 2j), i + j <= 4: light when even.
        EXPECT_EQ(at(kR - 3, kB - 3), fixed ? kMain : BlendByHand(kMain, kLight));
        EXPECT_EQ(at(kR - 5, kB - 3), fixed ? kMain : BlendByHand(kMain, kDark));
        EXPECT_EQ(at(kR - 11, kB - 3), fixed ? kMain : BlendByHand(kMain, kLight));
        EXPECT_EQ(at(kR - 13, kB - 3), kMain);
        EXPECT_EQ(at(kR - 4, kB - 3), kMain);
    }
}

TEST_F(UIBackgroundTest, ResizeCornerIsTheLowerRightSixteenPixelSquare)
{
    UIBackground background(0xFF000000u, 0);
    background.SetFrame(PRect(10, 20, 110, 70));
    struct Case {
        PPoint point;
        bool inside;
    };
    const Case cases[] = {
        {PPoint(94, 54), true},   {PPoint(109, 69), true},  {PPoint(93, 69), false},
        {PPoint(109, 53), false}, {PPoint(110, 69), false}, {PPoint(109, 70), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        EXPECT_EQ(background.IsInResizeCorner(c.point), c.inside);
    }
}

// --- the loops ---------------------------------------------------------------------

std::mutex sCursorMutex;
std::vector<int> sCursorShapes;

void RecordCursor(int shape, UIWindowBase*)
{
    std::lock_guard<std::mutex> guard(sCursorMutex);
    sCursorShapes.push_back(shape);
}

// Records the sizes and positions the loops ask for.
class RecordingWindow : public TestWindow
{
public:
    using TestWindow::TestWindow;
    void ResizeTo(float width, float height, bool toolkit) override
    {
        {
            std::lock_guard<std::mutex> guard(fRecordMutex);
            fSizes.push_back(PPoint(width, height));
        }
        TestWindow::ResizeTo(width, height, toolkit);
    }
    void MoveTo(PPoint point) override
    {
        {
            std::lock_guard<std::mutex> guard(fRecordMutex);
            fPositions.push_back(point);
        }
        TestWindow::MoveTo(point);
    }
    bool HasPlatformSmoothResize() override { return fSmooth.load(); }
    void PlatformSmoothResize() override { fSmoothCalls++; }
    std::atomic<bool> fSmooth{false};
    std::atomic<int> fSmoothCalls{0};
    std::vector<PPoint> Sizes()
    {
        std::lock_guard<std::mutex> guard(fRecordMutex);
        return fSizes;
    }
    std::vector<PPoint> Positions()
    {
        std::lock_guard<std::mutex> guard(fRecordMutex);
        return fPositions;
    }

private:
    std::mutex fRecordMutex;
    std::vector<PPoint> fSizes;
    std::vector<PPoint> fPositions;
};

class UIBackgroundLoopTest : public ::testing::Test
{
protected:
    void Open(float width, float height, float scale)
    {
        {
            std::lock_guard<std::mutex> guard(sCursorMutex);
            sCursorShapes.clear();
        }
        UIBackground::SetCursorSetter(&RecordCursor);
        window = new RecordingWindow(width, height, scale);
        window->SetInputClock(clock.Clock());
        background = new UIBackground(0xFF000000u, 0);
        background->SetFlags(background->Flags() | UI_REQUIRES_MOUSE_DOWN_EVENTS);
        window->SetRootElement(background, false, true, false);
        background->SetFrame(PRect(0, 0, width * scale, height * scale));
        window->OpenWindow();
    }
    void TearDown() override
    {
        if (window != nullptr)
            window->Quit();
        UIBackground::SetCursorSetter(nullptr);
    }
    std::vector<int> Cursors()
    {
        std::lock_guard<std::mutex> guard(sCursorMutex);
        return sCursorShapes;
    }

    InputTestClock clock;
    RecordingWindow* window = nullptr;
    UIBackground* background = nullptr;
};

// Dragging the corner resizes by the pointer's travel, kept within the
// window's size limits; the release restores the arrow.
TEST_F(UIBackgroundLoopTest, CornerDragResizesWithinTheLimits)
{
    Open(200, 100, 1);
    background->fResizeCorner = true;
    window->SetSizeLimits(150, 260, 80, 120);
    window->Press(PPoint(190, 90))
        .Move(PPoint(200, 95))
        .Move(PPoint(300, 200))
        .Move(PPoint(100, 10))
        .ReleaseButtons(PPoint(100, 10));
    window->ReplayScript();
    WaitForInputIdle(window);
    const std::vector<PPoint> expected = {PPoint(210, 105), PPoint(260, 120), PPoint(150, 80)};
    EXPECT_EQ(window->Sizes(), expected);
    EXPECT_EQ(Cursors(), (std::vector<int>{3, 0}));
    EXPECT_EQ(window->TrackingDepth(), 0);
}

// A window that resizes smoothly itself gets the press handed over; the
// background starts no loop of its own.
TEST_F(UIBackgroundLoopTest, SmoothResizeWindowTakesTheCornerPress)
{
    Open(200, 100, 1);
    background->fResizeCorner = true;
    window->fSmooth = true;
    window->Press(PPoint(195, 95)).Move(PPoint(220, 120)).ReleaseButtons(PPoint(220, 120));
    window->ReplayScript();
    WaitForInputIdle(window);
    EXPECT_EQ(window->fSmoothCalls.load(), 1);
    EXPECT_TRUE(window->Sizes().empty());
    EXPECT_TRUE(Cursors().empty());
}

// A press outside the corner, with no window frame, starts no loop.
TEST_F(UIBackgroundLoopTest, PressOutsideTheCornerIsIgnored)
{
    Open(200, 100, 1);
    background->fResizeCorner = true;
    window->Press(PPoint(183, 99)).Move(PPoint(190, 100)).ReleaseButtons(PPoint(190, 100));
    window->ReplayScript();
    WaitForInputIdle(window);
    EXPECT_TRUE(window->Sizes().empty());
    EXPECT_TRUE(window->Positions().empty());
    EXPECT_TRUE(Cursors().empty());
}

// A window frame moves the window by the pointer's travel on the screen,
// in points: at scale 2 a pixel of travel is half a point, and the pointer's
// window position shifts as the window moves.
TEST_F(UIBackgroundLoopTest, WindowFrameDragMovesTheWindowInScreenPoints)
{
    Open(100, 50, 2);
    background->fWindowFrame = true;
    window->MoveTo(PPoint(100, 50));
    // Press screen point: (50 + 200, 50 + 100) = (250, 150).
    // (70, 40) with the window at (100, 50): screen (270, 140): travel
    // (20, -10) pixels = (10, -5) points: to (110, 45).
    // (60, 60) with the window at (110, 45): screen (280, 150): travel
    // (30, 0) pixels = (15, 0) points: to (115, 50).
    window->Press(PPoint(50, 50))
        .Move(PPoint(70, 40))
        .Move(PPoint(60, 60))
        .ReleaseButtons(PPoint(60, 60));
    window->ReplayScript();
    WaitForInputIdle(window);
    const std::vector<PPoint> expected = {PPoint(100, 50), PPoint(110, 45), PPoint(115, 50)};
    EXPECT_EQ(window->Positions(), expected);
    EXPECT_EQ(Cursors(), (std::vector<int>{6, 0}));
    EXPECT_TRUE(window->Sizes().empty());
}

} // namespace
