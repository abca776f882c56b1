#include "ui/containers/UIBubbleLayer.h"

#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/BlendByHand.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowAnimationFixtures.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

namespace
{

constexpr std::uint32_t kBody = 0xFF3060A0;
constexpr std::uint32_t kEdge = 0xFFFF0000;

std::unique_ptr<UIBubbleLayer> Bubble(float width, float height, UISide side, float offset,
                                      float size)
{
    auto bubble = std::make_unique<UIBubbleLayer>(kBody, 0);
    bubble->ResizeTo(width, height, false);
    bubble->SetArrowPosition(side, offset, size);
    return bubble;
}

struct BubbleCanvas {
    PBufferWindow buffer;
    BubbleCanvas()
    {
        EXPECT_EQ(buffer.SetTo(PRect(0, 0, 40, 40), 4), 0);
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 40; x++)
                buffer.SetPixel(x, y, 0x11223344);
    }
    std::uint32_t operator()(int x, int y) const { return buffer.GetPixel(x, y); }
};

using test_support::NearColour;

} // namespace

TEST(UIBubbleLayerTest, TipPositionPerSide)
{
    // Radius 6, arrow size 8: the free length is the side less 2 x 14.
    struct Case {
        int side;
        float offset;
        float x, y;
    };
    const Case cases[] = {
        {1, 0.5f, 6 + 8 + 36, 0}, {1, 0, 14, 0},      {1, 1, 86, 0},   {3, 0.5f, 50, 60},
        {0, 0.5f, 0, 14 + 16},    {2, 0.5f, 100, 30}, {2, 1, 100, 46}, {0, 0.25f, 0, 14 + 8},
        {7, 0.5f, 0, 0},          {-1, 0.5f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " offset " << c.offset);
        auto bubble = Bubble(100, 60, UISide(c.side), c.offset, 8);
        const PPoint tip = bubble->ArrowOffset();
        EXPECT_EQ(tip.x, c.x);
        EXPECT_EQ(tip.y, c.y);
    }
}

TEST(UIBubbleLayerTest, SlidingTheArrowClampsAndKeepsToItsAxis)
{
    struct Case {
        int side;
        bool horizontal; // SetArrowOffsetH, else SetArrowOffsetV
        float delta;
        float offset; // after sliding from 0.5
    };
    // 100 x 60, radius 6, arrow 8: free lengths 72 (across) and 32 (down).
    const Case cases[] = {
        {1, true, 18, (36 + 18) / 72.0f},
        {3, true, -36, 0},
        {1, true, 100, 1},
        {1, true, -100, 0},
        {0, true, 10, 0.5f},
        {2, true, 10, 0.5f},
        {0, false, 8, 0.75f},
        {2, false, 40, 1},
        {1, false, 8, 0.5f},
        {3, false, 8, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " delta " << c.delta);
        auto bubble = Bubble(100, 60, UISide(c.side), 0.5f, 8);
        if (c.horizontal)
            bubble->SetArrowOffsetH(c.delta);
        else
            bubble->SetArrowOffsetV(c.delta);
        EXPECT_FLOAT_EQ(bubble->ArrowOffsetFraction(), c.offset);
    }
    // No free length between the corners: the place is 0.
    auto narrow = Bubble(20, 60, UI_SIDE_TOP, 0.5f, 8);
    narrow->SetArrowOffsetH(3);
    EXPECT_EQ(narrow->ArrowOffsetFraction(), 0);
}

TEST(UIBubbleLayerTest, ArrowOfSizeZeroIsOneLineOverTheEdge)
{
    BubbleCanvas canvas;
    auto bubble = Bubble(40, 30, UI_SIDE_TOP, 0.5f, 0);
    bubble->fEdgeStyle = 0;
    bubble->Render(&canvas.buffer);
    // Tip at 6 + floor(0.5 x 28) = 20; the line spans 19 and 20 of row 0.
    EXPECT_EQ(canvas(19, 0), kBody);
    EXPECT_EQ(canvas(20, 0), kBody);
}

TEST(UIBubbleLayerTest, ArrowCoversTheEdgeAndCarriesItAlongItsSides)
{
    struct Case {
        int edgeWidth;
        int x, y;
        std::uint32_t expected;
    };
    // 40 x 40 frame, arrow on top of size 8 at offset 0.5: the body starts at
    // row 8, the tip at x 20. Row 7 (k = w, d = 0) spans 12..27 with n = 8;
    // its end runs are w + floor(w / 2) pixels of edge colour.
    const Case cases[] = {
        {1, 12, 7, kEdge}, {1, 13, 7, kBody}, {1, 27, 7, kEdge}, {1, 26, 7, kBody},
        {1, 20, 7, kBody}, {1, 19, 0, kEdge}, {1, 20, 0, kEdge}, {1, 11, 7, 0},
        {1, 20, 8, kBody}, {1, 30, 8, kEdge}, {1, 20, 6, kBody}, {1, 21, 1, kEdge},
        {2, 12, 7, kEdge}, {2, 14, 7, kEdge}, {2, 15, 7, kBody}, {2, 25, 7, kEdge},
        {2, 24, 7, kBody}, {2, 20, 9, kBody}, {2, 30, 9, kEdge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.edgeWidth << " at " << c.x << "," << c.y);
        BubbleCanvas canvas;
        auto bubble = Bubble(40, 40, UI_SIDE_TOP, 0.5f, 8);
        bubble->fEdgeStyle = 1;
        bubble->fEdgeColor = kEdge;
        bubble->fEdgeWidth = c.edgeWidth;
        bubble->Render(&canvas.buffer);
        EXPECT_PRED2(NearColour, canvas(c.x, c.y), c.expected);
    }
}

TEST(UIBubbleLayerTest, BodyCornersAndArrowStripPerSide)
{
    // Radius 6, arrow size 8 on each side of a 40 x 40 frame: the strip on
    // the arrow's side is cleared, the body's corners are cut next to it.
    struct Case {
        int side;
        int clearX, clearY; // in the strip, away from the arrow
        int cornerX, cornerY;
        float cx, cy;
    };
    const Case cases[] = {
        {0, 2, 2, 8, 0, 14, 6},
        {1, 2, 2, 0, 8, 6, 14},
        {2, 37, 2, 31, 0, 26, 6},
        {3, 2, 37, 0, 31, 6, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        BubbleCanvas canvas;
        auto bubble = Bubble(40, 40, UISide(c.side), 0.5f, 8);
        bubble->Render(&canvas.buffer);
        EXPECT_EQ(canvas(c.clearX, c.clearY), 0u);
        EXPECT_EQ(canvas(c.cornerX, c.cornerY) >> 24, 0u);
        // One pixel into the corner along the diagonal: partly covered.
        const int x = c.cornerX + (c.cx > c.cornerX ? 1 : -1);
        const int y = c.cornerY + (c.cy > c.cornerY ? 1 : -1);
        const float dx = x + 0.5f - c.cx, dy = y + 0.5f - c.cy;
        const float d = std::sqrt(dx * dx + dy * dy);
        const std::uint32_t alpha =
            d >= 6.5f ? 0 : (d <= 5.5f ? 255 : std::uint32_t((6.5f - d) * 255.0f));
        EXPECT_EQ(canvas(x, y), (alpha << 24) | (kBody & 0xFFFFFF));
    }
}

TEST(UIBubbleLayerTest, TransparentBlendDrawsNothingAndGripNeedsResizing)
{
    {
        BubbleCanvas canvas;
        auto bubble = std::make_unique<UIBubbleLayer>(0x000000FFu, 1);
        bubble->ResizeTo(40, 40, false);
        bubble->fResizeHandle = true;
        bubble->Render(&canvas.buffer);
        EXPECT_EQ(canvas(20, 20), 0x11223344u);
        EXPECT_EQ(canvas(20, 0), 0x11223344u);
    }
    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed);
        BubbleCanvas canvas;
        auto bubble = Bubble(40, 40, UI_SIDE_TOP, 0.5f, 8);
        bubble->fResizeHandle = true;
        if (fixed)
            bubble->SetSizeLimits(40, 40, 40, 40, 0, 0);
        bubble->Render(&canvas.buffer);
        // (R - 3, B - 3) is a light dot, (R - 5, B - 3) a dark one.
        EXPECT_EQ(canvas(37, 37) == kBody, fixed);
        EXPECT_EQ(canvas(35, 37) == kBody, fixed);
        EXPECT_EQ(canvas(36, 37), kBody);
        if (!fixed) {
            EXPECT_GT(canvas(37, 37) & 0xFF, kBody & 0xFF);
            EXPECT_LT(canvas(35, 37) & 0xFF, kBody & 0xFF);
        }
    }
}

// --- the window's standard help layer --------------------------------------------------

class StandardHelpLayerTest : public ::testing::Test
{
protected:
    void SetUp() override { window = test_support::NewRootedWindow(400, 300); }
    void TearDown() override { window->Quit(); }

    struct Placed {
        PRect frame; // window pixels
        PPoint tip;  // window pixels
    };
    Placed Open(PPoint point, UISide side)
    {
        // A content of fixed size keeps the bubble's size free of fonts.
        auto* content = new UIElement(PRect(0, 0, 150, 40), "content", 0, 150, 150, 40, 40, 0, 0);
        const layer_id id =
            window->OpenStandardHelpLayer(point, side, PString(), content, 0, nullptr);
        EXPECT_NE(id, 0u);
        Placed placed;
        EXPECT_TRUE(window->LockViewHierarchy());
        PPoint position;
        auto* bubble = dynamic_cast<UIBubbleLayer*>(
            window->LayerInfo(id, &position, nullptr, nullptr, nullptr));
        EXPECT_NE(bubble, nullptr);
        if (bubble != nullptr) {
            const PRect frame = bubble->Frame();
            placed.frame = PRect(position.x, position.y, position.x + frame.Width(),
                                 position.y + frame.Height());
            const PPoint tip = bubble->ArrowOffset();
            placed.tip = PPoint(position.x + tip.x, position.y + tip.y);
        }
        window->UnlockViewHierarchy();
        return placed;
    }

    test_support::TestWindow* window = nullptr;
};

TEST_F(StandardHelpLayerTest, TipLandsOnThePointInsideTheWindow)
{
    for (int side : {0, 1, 2, 3}) {
        SCOPED_TRACE(side);
        const Placed placed = Open(PPoint(200, 150), UISide(side));
        EXPECT_EQ(placed.tip.x, 200);
        EXPECT_EQ(placed.tip.y, 150);
        EXPECT_GE(placed.frame.Width(), 150 + 24);
    }
}

TEST_F(StandardHelpLayerTest, BubbleSlidesAlongItsArrowAtTheWindowEdges)
{
    // Near the right edge the bubble ends at the window's right edge and the
    // arrow slides right to keep pointing at the point.
    Placed placed = Open(PPoint(385, 40), UI_SIDE_TOP);
    ASSERT_GT(placed.frame.Width(), 100);
    EXPECT_FLOAT_EQ(placed.frame.right, 400);
    EXPECT_EQ(placed.tip.x, 385);
    EXPECT_EQ(placed.tip.y, 40);

    // Near the left edge it starts at 0.
    placed = Open(PPoint(30, 250), UI_SIDE_BOTTOM);
    EXPECT_FLOAT_EQ(placed.frame.left, 0);
    EXPECT_EQ(placed.tip.x, 30);
    EXPECT_EQ(placed.tip.y, 250);

    // An arrow on the left near the bottom: the bubble is pulled up to end
    // at the bottom edge.
    placed = Open(PPoint(100, 295), UI_SIDE_LEFT);
    EXPECT_FLOAT_EQ(placed.frame.bottom, 300);
    EXPECT_EQ(placed.tip.x, 100);
}
