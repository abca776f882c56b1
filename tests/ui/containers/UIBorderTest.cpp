/*
 * Renders borders onto a small canvas of one backdrop colour and compares single pixels with
 * blends worked out by hand; further tests cover layout, measuring and colour ramps. The fixture's
 * Draw clears the canvas, sets the shared frame and renders, so earlier drawing never shows
 * through. Tests that need another frame set it and call Clear themselves. Right and bottom edges
 * are exclusive throughout: the last pixel of a frame is at right - 1 and bottom - 1.
 */
#include "ui/containers/UIBorder.h"

#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/BlendByHand.h"
#include "tests/support/ColourConstants.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/colour/UIColorManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

using test_support::TestWindow;

constexpr int kBorderCanvasSize = 64;
// Red, green and blue all differ, so channels swapped in a blend would show.
constexpr std::uint32_t kBorderBackground = 0xFF204060u;
// The border's frame on the canvas: 40 x 30.
constexpr int kBorderLeft = 8, kBorderTop = 10, kBorderRight = 48, kBorderBottom = 40;

using test_support::BlendByHand;

class UIBorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip returns from SetUp, and gtest then leaves out the test body, so the buffer is
        // not used before SetTo.
        if (ui_color_manager != nullptr)
            GTEST_SKIP() << "expects no process-wide colour table";
        ASSERT_EQ(buffer.SetTo(PRect(0, 0, kBorderCanvasSize, kBorderCanvasSize), 4), 0);
        Clear();
    }
    void Clear()
    {
        for (int y = 0; y < kBorderCanvasSize; y++)
            for (int x = 0; x < kBorderCanvasSize; x++)
                buffer.SetPixel(x, y, kBorderBackground);
    }
    // Clearing first matters because borders blend: a second Draw in one test would otherwise mix
    // with the first result.
    void Draw(UIBorder& border)
    {
        Clear();
        border.SetFrame(PRect(kBorderLeft, kBorderTop, kBorderRight, kBorderBottom));
        border.Render(&buffer);
    }
    std::uint32_t At(int x, int y) { return buffer.GetPixel(x, y); }

    PBufferWindow buffer;
};

using test_support::kRed;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;
using test_support::kWhite;

// One ARGB colour: the bands overlap at the corners, which a translucent
// colour shows as blended twice.
TEST_F(UIBorderTest, OneColourBandsOverlapAtTheCorners)
{
    const std::uint32_t colour = 0x80FF0000u;
    UIBorder border(colour, 2);
    Draw(border);
    const std::uint32_t once = BlendByHand(kBorderBackground, colour);
    EXPECT_EQ(At(kBorderLeft, kBorderTop), BlendByHand(once, colour));
    EXPECT_EQ(At(kBorderRight - 1, kBorderBottom - 1), BlendByHand(once, colour));
    // Row 1 is the second row of the top band and row 2 lies just past it, which pins the width at
    // 2.
    EXPECT_EQ(At(kBorderLeft + 10, kBorderTop + 1), once);
    EXPECT_EQ(At(kBorderLeft + 1, kBorderTop + 10), once);
    EXPECT_EQ(At(kBorderLeft + 10, kBorderTop + 2), kBorderBackground);
    EXPECT_EQ(At(kBorderLeft - 1, kBorderTop), kBorderBackground);

    // A value in the token range is drawn as it is: alpha 0 blends to nothing.
    UIBorder token(0x00FF00u, 2);
    Draw(token);
    EXPECT_EQ(At(kBorderLeft, kBorderTop), kBorderBackground);
    EXPECT_EQ(At(kBorderLeft + 10, kBorderTop), kBorderBackground);
}

// Per-side colours: the top and bottom lines own the corners; a side colour
// 0 leaves that side blank.
TEST_F(UIBorderTest, FourColoursTopAndBottomOwnTheCorners)
{
    // The order is width, left, top, right, bottom, so the right side is the one with colour 0.
    UIBorder border(1, kBlue, kGreen, 0, kRed);
    Draw(border);
    // Opaque colours blend too: A = 255 leaves 1/256 of the pixel.
    const std::uint32_t green = BlendByHand(kBorderBackground, kGreen);
    const std::uint32_t red = BlendByHand(kBorderBackground, kRed);
    EXPECT_EQ(At(kBorderLeft, kBorderTop), green);
    // The right side is blank, yet its corners are coloured, because the top and bottom lines span
    // the full width.
    EXPECT_EQ(At(kBorderRight - 1, kBorderTop), green);
    EXPECT_EQ(At(kBorderLeft, kBorderBottom - 1), red);
    EXPECT_EQ(At(kBorderRight - 1, kBorderBottom - 1), red);
    EXPECT_EQ(At(kBorderLeft, kBorderTop + 5), BlendByHand(kBorderBackground, kBlue));
    EXPECT_EQ(At(kBorderRight - 1, kBorderTop + 5), kBorderBackground);
    EXPECT_EQ(At(kBorderLeft + 1, kBorderTop + 5), kBorderBackground);
}

// Colour lists: ring k takes entry k of each side's list.
TEST_F(UIBorderTest, ColourListsColourEachRing)
{
    // Each side counts in its own range of values: left in blue, top in green, right in red from
    // 1, bottom in red from 4. A pixel therefore tells both its side and its ring.
    unsigned int left[] = {0xFF000001u, 0xFF000002u, 0xFF000003u};
    unsigned int top[] = {0xFF000100u, 0xFF000200u, 0xFF000300u};
    unsigned int right[] = {0xFF010000u, 0xFF020000u, 0xFF030000u};
    unsigned int bottom[] = {0xFF040000u, 0xFF050000u, 0xFF060000u};
    UIBorder border(3, left, top, right, bottom);
    // The lists are copies: the caller's arrays may go.
    left[0] = top[0] = right[0] = bottom[0] = kWhite;
    Draw(border);
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        const auto on = [](std::uint32_t c) { return BlendByHand(kBorderBackground, c); };
        EXPECT_EQ(At(kBorderLeft + k, kBorderTop + 10), on(0xFF000001u + unsigned(k)));
        EXPECT_EQ(At(kBorderLeft + 10, kBorderTop + k), on(0xFF000100u + (unsigned(k) << 8)));
        // Right and bottom rings count inwards from the exclusive edge: for k = 0, 1, 2 the
        // columns are 47, 46 and 45.
        EXPECT_EQ(At(kBorderRight - 1 - k, kBorderTop + 10), on(0xFF010000u + (unsigned(k) << 16)));
        EXPECT_EQ(At(kBorderLeft + 10, kBorderBottom - 1 - k),
                  on(0xFF040000u + (unsigned(k) << 16)));
        // On the diagonal each ring's corner takes the top list's colour, not the left one's.
        EXPECT_EQ(At(kBorderLeft + k, kBorderTop + k), on(0xFF000100u + (unsigned(k) << 8)));
    }
    EXPECT_EQ(At(kBorderLeft + 3, kBorderTop + 10), kBorderBackground);

    // Width 0 draws nothing; null lists leave their sides blank.
    UIBorder none(0, left, top, right, bottom);
    // The first entries are white by now, so a stray line would stand out from the backdrop.
    Draw(none);
    EXPECT_EQ(At(kBorderLeft, kBorderTop), kBorderBackground);
    UIBorder nullLists(2, nullptr, top, nullptr, nullptr);
    Draw(nullLists);
    // Row 1 is ring 1 and takes top[1]. The third entry goes unused at width 2.
    EXPECT_EQ(At(kBorderLeft + 10, kBorderTop + 1), BlendByHand(kBorderBackground, 0xFF000200u));
    EXPECT_EQ(At(kBorderLeft, kBorderTop + 10), kBorderBackground);
}

// A separator strip is 12 pixels thick; only lines 5 and 6 show.
TEST_F(UIBorderTest, SeparatorShowsTwoLinesInATwelvePixelStrip)
{
    UIBorder separator(kBorderSeparatorHorizontal, 1, 64000);
    separator.SetFrame(PRect(4, 20, 60, 32));
    // Draw would put the separator into the shared 40 x 30 frame, so this test clears and renders
    // by itself.
    Clear();
    separator.Render(&buffer);
    for (int row = 0; row < 12; row++) {
        SCOPED_TRACE(row);
        // A half-transparent black line lies directly above a half-transparent white one; the
        // other ten rows must stay untouched.
        const std::uint32_t expected = row == 5   ? BlendByHand(kBorderBackground, 0x80000000u)
                                       : row == 6 ? BlendByHand(kBorderBackground, 0x80FFFFFFu)
                                                  : kBorderBackground;
        EXPECT_EQ(At(30, 20 + row), expected);
    }
    EXPECT_EQ(At(3, 25), kBorderBackground);

    // A thickness of 30 asked for by the caller does not hold: after measuring, the preferred
    // height and both height limits are 12.
    separator.SetSizeLimits(-1, -1, 30, 30, 0, 0);
    separator.CalculatePreferredSize();
    float width = 0, height = 0;
    separator.GetPreferredSize(&width, &height);
    EXPECT_EQ(height, 12);
    float minH = 0, maxH = 0;
    separator.GetSizeLimits(nullptr, nullptr, &minH, &maxH, nullptr, nullptr);
    EXPECT_EQ(minH, 12);
    EXPECT_EQ(maxH, 12);

    UIBorder vertical(kBorderSeparatorVertical, 5, 80);
    vertical.CalculatePreferredSize();
    vertical.GetPreferredSize(&width, &height);
    // For a vertical separator the fixed thickness is the width.
    EXPECT_EQ(width, 12);
}

// The child sits inside the insets: the width on every side for types 0 to
// 2, the margins for the rounded frame.
TEST_F(UIBorderTest, LayoutPlacesTheFirstChildInsideTheInsets)
{
    struct Case {
        const char* name;
        // Allocated in the table and deleted at the end of its loop turn. The loop uses only
        // EXPECT checks, so a failed one still reaches the delete.
        UIBorder* border;
        PRect expected; // for the border at (10, 20) laid out at 100 x 50
    };
    // The width 3 case needs one entry per ring, so the array must hold at least three.
    unsigned int lists[3] = {kRed, kGreen, kBlue};
    // Insets come off both ends: width 2 turns 10..110 into 12..108 and 20..70 into 22..68. The
    // rounded frame takes 5 off left and right and 3 off top and bottom, whatever its other
    // arguments.
    const Case cases[] = {
        {"one colour, width 2", new UIBorder(kRed, 2), PRect(12, 22, 108, 68)},
        {"four colours, width 0", new UIBorder(0, kRed, kRed, kRed, kRed), PRect(10, 20, 110, 70)},
        {"colour lists, width 3", new UIBorder(3, lists, lists, lists, lists),
         PRect(13, 23, 107, 67)},
        {"rounded, margins 5 and 3", new UIBorder(5.0f, 3.0f, 1, kRed, 4, kGreen, 0),
         PRect(15, 23, 105, 67)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* child = new UIElement(PRect(0, 0, 1, 1), "child", 0, 0, UIElement::kNoLimit, 0,
                                    UIElement::kNoLimit, 0, 0);
        // Only the first child is placed; this one's uneven frame would show any change.
        auto* second = new UIElement(PRect(1, 2, 3, 4), "second", 0, 0, UIElement::kNoLimit, 0,
                                     UIElement::kNoLimit, 0, 0);
        c.border->SetFrame(PRect(10, 20, 110, 70));
        c.border->AddElement(child);
        c.border->AddElement(second);
        EXPECT_FALSE(c.border->CalculateLayoutTopToBottom(100, 50));
        EXPECT_EQ(child->Frame(), c.expected);
        EXPECT_EQ(second->Frame(), PRect(1, 2, 3, 4));
        delete c.border;
    }
}

// Measuring: the border's limits and preferred size are the child's plus
// twice the width.
TEST_F(UIBorderTest, MeasuringAddsTheInsetsToTheChild)
{
    UIBorder border(kRed, 2);
    // The limits are width 20 to 200 and height 8 to 40. With 2 on each side, 4 is added to every
    // one: 24, 204, 12 and 44.
    auto* child = new UIElement(PRect(0, 0, 30, 10), "child", 0, 20, 200, 8, 40, 0, 0);
    border.AddElement(child);
    // Both values lie outside the limits, 300 above 200 and 5 below 8. Passed on unclamped they
    // would give 304 and 9, which the range checks reject.
    child->SetPreferredSize(300, 5);
    border.CalculateLayoutBottomToTop();
    float minW = 0, maxW = 0, minH = 0, maxH = 0, prefW = 0, prefH = 0;
    border.GetSizeLimits(&minW, &maxW, &minH, &maxH, nullptr, nullptr);
    border.GetPreferredSize(&prefW, &prefH);
    EXPECT_EQ(minW, 24);
    EXPECT_EQ(maxW, 204);
    EXPECT_EQ(minH, 12);
    EXPECT_EQ(maxH, 44);
    // The leaf took its frame's size (30 x 10) or its measured one; either
    // lies inside its limits once clamped.
    EXPECT_GE(prefW, 24);
    EXPECT_LE(prefW, 204);
    EXPECT_GE(prefH, 12);
    EXPECT_LE(prefH, 44);
}

// The partner of a line set draws only inside the line set's frame, only
// when both are in the same window, and the caller's clip comes back.
TEST_F(UIBorderTest, PartnerDrawsInsideTheFrameOfTheSameWindowOnly)
{
    auto* window = new TestWindow(kBorderCanvasSize, kBorderCanvasSize);
    auto* root = new UIElement(PRect(0, 0, kBorderCanvasSize, kBorderCanvasSize), "root", 0, 0,
                               UIElement::kNoLimit, 0, UIElement::kNoLimit, 0, 0);
    window->SetRootElement(root, false, true, false);
    auto* partner = new UIBorder(kRed, 4);
    partner->SetFrame(PRect(0, 0, kBorderCanvasSize, kBorderCanvasSize));
    // Colour 0 keeps the line set itself blank, so red on the canvas comes from the partner.
    unsigned int colours[1] = {0};
    auto* lines = new UIBorder(1, 0, colours, 0, 0, partner);
    lines->SetFrame(PRect(0, 0, 20, 20));
    root->AddElement(lines);
    root->AddElement(partner);
    // Sets both frames again after the adding, so the rendering below starts from known positions.
    partner->SetFrame(PRect(0, 0, kBorderCanvasSize, kBorderCanvasSize));
    lines->SetFrame(PRect(0, 0, 20, 20));

    const PRect clip(0, 0, kBorderCanvasSize, kBorderCanvasSize);
    buffer.clip = clip;
    Clear();
    // Only the line set is rendered; the partner is drawn through it.
    lines->Render(&buffer);
    EXPECT_EQ(buffer.clip, clip);
    // Both pixels lie in the partner's 4 pixel top band, but only x = 10 is also inside the line
    // set's 20 x 20 frame.
    EXPECT_EQ(At(10, 1), BlendByHand(kBorderBackground, kRed));
    EXPECT_EQ(At(30, 1), kBorderBackground);

    auto* outsider = new UIBorder(kRed, 4);
    outsider->SetFrame(PRect(0, 0, kBorderCanvasSize, kBorderCanvasSize));
    // Neither this border nor its partner is put into a window, so the pixel that was red above
    // must keep the backdrop.
    UIBorder detached(1, 0, colours, 0, 0, outsider);
    detached.SetFrame(PRect(0, 0, 20, 20));
    Clear();
    detached.Render(&buffer);
    EXPECT_EQ(At(10, 1), kBorderBackground);
    // Was never added to a parent, so the test deletes it itself.
    delete outsider;
    window->Quit();
}

TEST(UIBorderColourLinesTest, RunsLinearlyPerChannelAndTruncates)
{
    // A filler value in all five entries reveals any write beyond the requested count.
    std::vector<unsigned int> list(5, 0xDEADBEEFu);
    // Counts of zero and below must write nothing.
    generate_color_lines(list.data(), 0, kRed, kBlue);
    generate_color_lines(list.data(), -3, kRed, kBlue);
    EXPECT_EQ(list[0], 0xDEADBEEFu);

    // A single entry takes the start colour and the end colour is ignored.
    generate_color_lines(list.data(), 1, 0x11223344u, 0xFFFFFFFFu);
    EXPECT_EQ(list[0], 0x11223344u);
    EXPECT_EQ(list[1], 0xDEADBEEFu);

    // 255 / 2 = 127.5, 128 / 2 = 64, 64 / 2 = 32, 32 / 2 = 16.
    generate_color_lines(list.data(), 3, 0x00000000u, 0xFF804020u);
    EXPECT_EQ(list[0], 0x00000000u);
    EXPECT_EQ(list[1], 0x7F402010u);
    EXPECT_EQ(list[2], 0xFF804020u);
    // Count 3 includes both end colours and writes entries 0 to 2 only.
    EXPECT_EQ(list[3], 0xDEADBEEFu);

    // Falling channels: 0xF0 - 0x50 k.
    generate_color_lines(list.data(), 4, 0xFF0000F0u, 0xFF000000u);
    // The fall of 240 is split over 3 steps of 80: 240, 160, 80, 0. The step is negative here, so
    // the arithmetic must be signed, while the alpha, equal at both ends, stays 0xFF.
    EXPECT_EQ(list[1], 0xFF0000A0u);
    EXPECT_EQ(list[2], 0xFF000050u);
    EXPECT_EQ(list[3], 0xFF000000u);
}

} // namespace
