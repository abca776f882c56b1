/*
 * Renders a rounded panel into a small off-screen pixel buffer and compares single pixels, or the
 * whole buffer, with values worked out by hand. The tests build a panel through one helper, set
 * its public fields, render once and read the buffer back, so the fields must be set before the
 * render. Corner expectations come from a separate coverage formula, which keeps them independent
 * of the drawing code. The last two tests draw nothing and check the event flags and the press
 * callback directly.
 */
#include "ui/containers/UIRoundedBackground.h"

#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/BlendByHand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{

constexpr std::uint32_t kPanelFill = 0xFF204060;
// Differs from the panel colours in alpha as well as in colour, so a pixel that was never written
// can be told from one written with alpha 0.
constexpr std::uint32_t kUnder = 0x12345678;

// A 40 x 30 buffer filled with kUnder and the element's frame at (0, 0).
struct RoundedCanvas {
    PBufferWindow buffer;
    RoundedCanvas()
    {
        // A constructor cannot use ASSERT_EQ, which returns from the enclosing function, so a
        // failed allocation is reported but does not stop the test.
        EXPECT_EQ(buffer.SetTo(PRect(0, 0, 40, 30), 4), 0);
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 40; x++)
                buffer.SetPixel(x, y, kUnder);
    }
    // Returns a copy in row order, so a snapshot taken before a render stays unchanged and two
    // canvases can be compared with ==.
    std::vector<std::uint32_t> Pixels() const
    {
        std::vector<std::uint32_t> out;
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 40; x++)
                out.push_back(buffer.GetPixel(x, y));
        return out;
    }
};

// The caller owns the returned panel and wraps it in a unique_ptr. Its 40 x 30 size matches the
// canvas, so the right column is 39 and the bottom row 29.
UIRoundedBackground* Panel(std::uint32_t color, int style)
{
    auto* panel = new UIRoundedBackground(color, style);
    panel->ResizeTo(40, 30, false);
    return panel;
}

// The alpha a pixel of a rounded corner gets: its centre's distance from the
// circle's centre, fading over one pixel around the radius.
std::uint32_t CornerAlpha(int x, int y, float cx, float cy, float r)
{
    // Adding 0.5 measures from the middle of the pixel. For pixel (1, 2) and centre (6, 6) the
    // offsets are -4.5 and -3.5, so d is about 5.70.
    const float d =
        std::sqrt((x + 0.5f - cx) * (x + 0.5f - cx) + (y + 0.5f - cy) * (y + 0.5f - cy));
    if (d >= r + 0.5f)
        return 0;
    if (d <= r - 0.5f)
        return 255;
    // The two returns above keep the product between 0 and 255. With r = 6 and d = 5.70 it is
    // about 203.8, which the cast truncates to 203; rounding here would break the exact
    // comparisons.
    return std::uint32_t((r + 0.5f - d) * 255.0f);
}

using test_support::NearColour;

} // namespace

TEST(UIRoundedBackgroundTest, CornersAreCutInTheAlphaChannelOnly)
{
    RoundedCanvas canvas;
    std::unique_ptr<UIRoundedBackground> panel(Panel(kPanelFill, 0));
    panel->Render(&canvas.buffer);

    struct Probe {
        int x, y;
        float cx, cy;
    };
    // Pixels of each corner square, with the centre of its circle (radius 6).
    const Probe probes[] = {
        {0, 0, 6, 6},   {1, 2, 6, 6},   {2, 1, 6, 6},   {5, 5, 6, 6},     {39, 0, 34, 6},
        {37, 1, 34, 6}, {0, 29, 6, 24}, {2, 28, 6, 24}, {39, 29, 34, 24}, {36, 27, 34, 24},
    };
    for (const Probe& probe : probes) {
        SCOPED_TRACE(testing::Message() << probe.x << "," << probe.y);
        const std::uint32_t alpha = CornerAlpha(probe.x, probe.y, probe.cx, probe.cy, 6);
        // The expected colour bits are the panel's even where alpha is 0: pixel (0, 0) must become
        // 0x00204060, with nothing of kUnder blended in.
        EXPECT_EQ(canvas.buffer.GetPixel(probe.x, probe.y),
                  (alpha << 24) | (kPanelFill & 0xFFFFFF));
    }
    EXPECT_EQ(canvas.buffer.GetPixel(20, 15), kPanelFill);
    EXPECT_EQ(canvas.buffer.GetPixel(6, 0), kPanelFill); // just past the corner square
}

// A translucent fill keeps its alpha inside the corner discs, and the fading
// rim scales it: a layer's corners must not come out more opaque than its
// middle.
TEST(UIRoundedBackgroundTest, CornersOfATranslucentFillScaleItsAlpha)
{
    PBufferWindow buffer;
    ASSERT_EQ(buffer.SetTo(PRect(0, 0, 40, 30), 4), 0); // transparent, as a layer starts
    std::unique_ptr<UIRoundedBackground> panel(Panel(0x80204060u, 0));
    panel->Render(&buffer);

    EXPECT_EQ(buffer.GetPixel(20, 15), 0x80204060u);
    const int probes[][2] = {{5, 5}, {0, 0}, {1, 2}, {2, 1}, {3, 1}};
    for (const auto& probe : probes) {
        const int x = probe[0], y = probe[1];
        SCOPED_TRACE(testing::Message() << x << "," << y);
        // Scales the coverage by the fill's alpha, and the added 127 rounds to the nearest
        // integer. Pixel (1, 2) has coverage 203, giving (203 * 128 + 127) / 255 = 102, while full
        // coverage gives back 128.
        const std::uint32_t alpha = (CornerAlpha(x, y, 6, 6, 6) * 0x80 + 127) / 255;
        EXPECT_EQ(buffer.GetPixel(x, y), (alpha << 24) | 0x204060u);
    }
}

TEST(UIRoundedBackgroundTest, EdgeStyles)
{
    struct Case {
        int edgeStyle;
        std::uint32_t top, left; // pixels (20, 0) and (0, 15)
    };
    // Opaque edge colours replace the fill; style 2 is a bevel in its own
    // colours, style 3 (and 0) none.
    const Case cases[] = {
        {0, kPanelFill, kPanelFill},
        {1, 0xFFFF0000, 0xFFFF0000},
        {3, kPanelFill, kPanelFill},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edgeStyle);
        RoundedCanvas canvas;
        std::unique_ptr<UIRoundedBackground> panel(Panel(kPanelFill, 0));
        panel->fEdgeStyle = c.edgeStyle;
        panel->fEdgeColor = 0xFFFF0000;
        panel->Render(&canvas.buffer);
        EXPECT_PRED2(NearColour, canvas.buffer.GetPixel(20, 0), c.top);
        EXPECT_PRED2(NearColour, canvas.buffer.GetPixel(0, 15), c.left);
        // The edge width is left at its default here, and row 1 must already show the plain fill.
        EXPECT_EQ(canvas.buffer.GetPixel(20, 1), kPanelFill);
        EXPECT_PRED2(NearColour, canvas.buffer.GetPixel(20, 29), c.top);
    }
}

TEST(UIRoundedBackgroundTest, BevelIsLightAtTheTopAndDarkAtTheBottom)
{
    RoundedCanvas canvas;
    std::unique_ptr<UIRoundedBackground> panel(Panel(0xFF808080, 0));
    panel->fEdgeStyle = 2;
    panel->fEdgeWidth = 2;
    panel->Render(&canvas.buffer);
    // The panel is grey, so one channel is enough to tell lighter from darker.
    const auto red = [&](int x, int y) { return (canvas.buffer.GetPixel(x, y) >> 16) & 0xFF; };
    // 0x60 white or black over 0x80: 0x80 + (0x7F * 0x60 / 255) and
    // 0x80 - 0x80 * 0x60 / 255, give or take the rounding of the blend.
    for (int y : {0, 1}) {
        // The light value is about 175.8 and the dark one about 79.8, so the tolerance of 1
        // accepts rounding either way.
        EXPECT_NEAR(red(20, y), 0x80 + 0x7F * 0x60 / 255.0, 1.0);
        EXPECT_NEAR(red(0 + y, 15), 0x80 + 0x7F * 0x60 / 255.0, 1.0);
        EXPECT_NEAR(red(20, 29 - y), 0x80 - 0x80 * 0x60 / 255.0, 1.0);
        EXPECT_NEAR(red(39 - y, 15), 0x80 - 0x80 * 0x60 / 255.0, 1.0);
    }
    // With an edge width of 2 the bevel takes rows 0 and 1, and row 2 must be untouched fill.
    EXPECT_EQ(red(20, 2), 0x80u);
}

TEST(UIRoundedBackgroundTest, VerticalAndHorizontalGradients)
{
    for (bool vertical : {true, false}) {
        SCOPED_TRACE(vertical);
        RoundedCanvas canvas;
        // The two colours differ only in blue, so that channel alone shows how far the gradient
        // has run. It must be exactly 0 at the first row or column, grow along the axis and stay
        // constant across it.
        auto panel = std::make_unique<UIRoundedBackground>(0xFF000000, 0xFF0000F0, vertical);
        panel->ResizeTo(40, 30, false);
        EXPECT_EQ(panel->Mode(), vertical ? 1 : 2);
        panel->Render(&canvas.buffer);
        const auto blue = [&](int x, int y) { return canvas.buffer.GetPixel(x, y) & 0xFF; };
        if (vertical) {
            EXPECT_EQ(blue(20, 0), 0u);
            EXPECT_LT(blue(20, 5), blue(20, 20));
            EXPECT_EQ(blue(5, 15), blue(35, 15));
        } else {
            EXPECT_EQ(blue(0, 15), 0u);
            EXPECT_LT(blue(10, 15), blue(30, 15));
            EXPECT_EQ(blue(20, 5), blue(20, 25));
        }
    }
}

TEST(UIRoundedBackgroundTest, TransparentBlendDrawsNothingNotEvenGripOrHole)
{
    RoundedCanvas canvas;
    // Values below 0x100 are plain colours: this one is blue of alpha 0.
    std::unique_ptr<UIRoundedBackground> panel(Panel(0x000000FF, 1));
    panel->fResizeHandle = true;
    panel->fHole = PRect(10, 10, 20, 20);
    panel->fEdgeStyle = 1;
    // Grip, hole and edge are all switched on before this snapshot, so a stray pixel from any of
    // them makes the comparison fail.
    const std::vector<std::uint32_t> before = canvas.Pixels();
    panel->Render(&canvas.buffer);
    EXPECT_EQ(canvas.Pixels(), before);
}

TEST(UIRoundedBackgroundTest, HoleIsClearedToTransparentWhite)
{
    RoundedCanvas canvas;
    std::unique_ptr<UIRoundedBackground> panel(Panel(kPanelFill, 0));
    panel->fHole = PRect(10, 10, 20, 20);
    panel->Render(&canvas.buffer);
    EXPECT_EQ(canvas.buffer.GetPixel(10, 10), 0x00FFFFFFu);
    // The hole's right and bottom are exclusive: 19 is the last cleared column and row, and 20 is
    // fill again.
    EXPECT_EQ(canvas.buffer.GetPixel(19, 19), 0x00FFFFFFu);
    EXPECT_EQ(canvas.buffer.GetPixel(20, 20), kPanelFill);
    EXPECT_EQ(canvas.buffer.GetPixel(9, 10), kPanelFill);
}

TEST(UIRoundedBackgroundTest, GripOnlyWhereTheSizeCanChange)
{
    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed);
        RoundedCanvas plain, gripped;
        std::unique_ptr<UIRoundedBackground> a(Panel(kPanelFill, 0)), b(Panel(kPanelFill, 0));
        // Both panels get the same limits, leaving the grip flag as their only difference. Minimum
        // equal to maximum, 40 and 30, means the size cannot change, so the images must then
        // match.
        for (UIRoundedBackground* panel : {a.get(), b.get()})
            if (fixed)
                panel->SetSizeLimits(40, 40, 30, 30, 0, 0);
        b->fResizeHandle = true;
        a->Render(&plain.buffer);
        b->Render(&gripped.buffer);
        EXPECT_EQ(plain.Pixels() == gripped.Pixels(), fixed);
    }
}

TEST(UIRoundedBackgroundTest, ClickMessageSwitchesMouseDownEvents)
{
    std::unique_ptr<UIRoundedBackground> panel(Panel(kPanelFill, 0));
    EXPECT_NE(panel->DoSendMessageForClicks(0x436C6B21) & UI_REQUIRES_MOUSE_DOWN_EVENTS, 0u);
    // Runs on the same panel after the call above, so it also shows that a zero message removes
    // the flag which the nonzero one set.
    EXPECT_EQ(panel->DoSendMessageForClicks(0) & UI_REQUIRES_MOUSE_DOWN_EVENTS, 0u);
}

TEST(UIRoundedBackgroundTest, PressCallsTheCallbackWithPointAndButtons)
{
    std::unique_ptr<UIRoundedBackground> panel(Panel(kPanelFill, 0));
    // Starts at values the press does not use, so a callback that never runs fails the checks
    // below.
    PPoint seen(-1, -1);
    int buttons = 0;
    panel->fPressCallback = [&](PPoint point, int mask) {
        seen = point;
        buttons = mask;
    };
    panel->MouseDown(PPoint(5, 7), 2, 0, 1); // no window: nothing is posted or moved
    EXPECT_EQ(seen.x, 5);
    EXPECT_EQ(seen.y, 7);
    EXPECT_EQ(buttons, 2);
}
