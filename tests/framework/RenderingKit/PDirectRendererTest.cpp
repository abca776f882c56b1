/*
 * Checks a drawing list whose items give each coordinate as a value plus an anchor: an edge, the
 * centre or a percentage of the frame, another item, or the item itself. Adding an item only
 * records it. A call to SetFrameRectangle with a different frame, to CalculateCoords or to SetText
 * turns the values into X1 .. Y2, which the tests read through ItemAt or see as pixels after
 * Render. Most drawing tests therefore build the list on a dummy 1 x 1 frame, add items, set the
 * real frame and then render. The canvases have guards around their pixels, so writes outside the
 * buffer show up as well as wrong colours inside it. The text tests compare against sizes measured
 * separately through the font engine.
 */
#include "framework/RenderingKit/PDirectRenderer.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PText2.h"

#include "tests/support/DefaultFontEngine.h"

#include "tests/support/ColourConstants.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace
{

using test_support::GuardedCanvas;

using R = PDirectRenderer;
using test_support::kBlack;
// Red, green and blue all differ from each other and from zero, so a painted pixel cannot pass for
// a black background pixel.
constexpr std::uint32_t kOpaquePaint = 0xFF336699u;
using test_support::kInf;
using test_support::kNaN;

// Adds a filled rectangle placed by four values on the frame's left and top.
int AddPlain(PDirectRenderer& list, float x1, float y1, float x2, float y2)
{
    // The y values use kAnchorLeft too: one constant stands for the near edge on both axes, left
    // for x and top for y. The result is the new item's index, or -1 when the list is full.
    return list.AddFilledRect(x1, R::kAnchorLeft, y1, R::kAnchorLeft, x2, R::kAnchorLeft, y2,
                              R::kAnchorLeft, kOpaquePaint, kDrawModeOpaque);
}

TEST(PDirectRenderer, AddRefusesTheThirtySecondItemWithADistinctFailure)
{
    PDirectRenderer list(PRect(0, 0, 10, 10));
    // An accepted item returns the number of items before it, so the indices run 0 .. 30. Because
    // 0 is a valid index, a refusal needs a value of its own, and callers have to test for -1
    // rather than for zero.
    for (int i = 0; i < 31; i++)
        ASSERT_EQ(AddPlain(list, float(i), 0, float(i) + 1, 1), i);
    EXPECT_EQ(AddPlain(list, 0, 0, 1, 1), -1);
    EXPECT_EQ(list.AddPixel(0, 0, 0, 0, kOpaquePaint, 0), -1);
    GuardedCanvas image(2, 2, kOpaquePaint);
    PBufferWindow view = image.View();
    // The refusal is also tried with an image the list is asked to copy, since that path has more
    // to do than recording four coordinates. The count below must still be 31.
    EXPECT_EQ(list.AddRaster(0, 0, 0, 0, &view, true, 0), -1);
    EXPECT_EQ(list.CountItems(), 31);
    // Index 31 is one past the last item and gives null instead of a stale or unused record.
    EXPECT_EQ(list.ItemAt(31), nullptr);
}

TEST(PDirectRenderer, AnchorsPlaceValuesOnTheFrame)
{
    // One anchor serves both axes of a case. The frame is 100 wide and 20 high, so x and y show
    // the same rule at two scales.
    struct Case {
        const char* name;
        std::uint16_t anchor;
        float value;
        float x; // on the frame's 10 .. 110
        float y; // on the frame's 20 .. 40
    };
    // With the top two bits set, the low bits are a percentage: 0xC032 is 0x32 = 50 and 0xC07F is
    // 0x7F = 127. Only the percentage part is rounded down, before the value is added: 127 % of 20
    // is 25.4, giving 20 + 25 = 45, while the value 0.5 in the 29 percent case survives as 25.5.
    // Percentages above 100 land beyond the frame.
    const Case cases[] = {
        {"right", 0x8000, 0, 110, 40},
        {"centre", 0x4000, -1, 59, 29},
        {"50 percent", 0xC032, 0, 60, 30},
        {"left", 0x0000, 5, 15, 25},
        // 29 % of 100 is 29 exactly; of 20 it is 5.8, rounded down.
        {"29 percent", 0xC01D, 0.5f, 39.5f, 25.5f},
        {"127 percent", 0xC07F, 0, 137, 45},
    };
    PDirectRenderer list(PRect(10, 20, 110, 40));
    for (const Case& c : cases) {
        // The pixel supplies a valid item index for the two direct calculations and stays in the
        // list, so that the loop below can compare the same cases through the items. Item i
        // therefore has to match cases[i].
        const int index = list.AddPixel(c.value, c.anchor, c.value, c.anchor, kOpaquePaint, 0);
        float x = 0;
        float y = 0;
        list.CalculateXCoord(index, c.value, c.anchor, &x);
        list.CalculateYCoord(index, c.value, c.anchor, &y);
        EXPECT_EQ(x, c.x) << c.name;
        EXPECT_EQ(y, c.y) << c.name;
    }
    // The same through the items, which resolve on a new frame.
    list.SetFrameRectangle(PRect(0, 0, 1, 1));
    // The list was built on this very frame, and setting an equal frame resolves nothing. The
    // detour over a 1 x 1 frame makes this call a real change, without which the items would keep
    // the coordinates of that other frame.
    list.SetFrameRectangle(PRect(10, 20, 110, 40));
    for (int i = 0; i < list.CountItems(); i++) {
        EXPECT_EQ(list.ItemAt(i)->X1, cases[i].x) << cases[i].name;
        EXPECT_EQ(list.ItemAt(i)->Y1, cases[i].y) << cases[i].name;
        // A pixel ends where it starts.
        EXPECT_EQ(list.ItemAt(i)->X2, cases[i].x) << cases[i].name;
    }
}

TEST(PDirectRenderer, ItemsAnchorToOtherItemsAndToThemselves)
{
    // On the frame (10, 20, 110, 40). 0: inset by 5 horizontally.
    PDirectRenderer anchored(PRect(0, 0, 1, 1));
    anchored.AddFilledRect(5, R::kAnchorLeft, 0, R::kAnchorLeft, -5, R::kAnchorRight, 0,
                           R::kAnchorRight, kOpaquePaint, 0);
    // 1: from item 0's right, 30 wide by its own left.
    anchored.AddFilledRect(0, R::AnchorOfItem(0) | R::kAnchorRight, 2, R::kAnchorLeft, 30,
                           R::kAnchorSelf, 4, R::kAnchorLeft, kOpaquePaint, 0);
    // 2: 30 wide ending at the frame's right, 6 high ending at its bottom.
    anchored.AddFilledRect(-30, R::kAnchorSelf | R::kAnchorRight, -6,
                           R::kAnchorSelf | R::kAnchorRight, 0, R::kAnchorRight, 0, R::kAnchorRight,
                           kOpaquePaint, 0);
    // 3: anchored to items that do not exist: they read as unused records.
    anchored.AddFilledRect(3, R::AnchorOfItem(20), 4, R::AnchorOfItem(125), 7,
                           R::AnchorOfItem(125) | R::kAnchorRight, 8,
                           R::AnchorOfItem(30) | R::kAnchorCenter, kOpaquePaint, 0);
    // 4: centred on item 1 horizontally.
    anchored.AddPixel(0, R::AnchorOfItem(1) | R::kAnchorCenter, 0, R::kAnchorLeft, kOpaquePaint, 0);
    // Items resolve in index order within one pass, so item 1 already reads the new right edge of
    // item 0, and item 4 the new centre of item 1.
    anchored.SetFrameRectangle(PRect(10, 20, 110, 40));

    struct Expected {
        float x1, y1, x2, y2;
    };
    // Item 0 is 10 + 5 = 15 to 110 - 5 = 105. Item 1 starts at that 105 and, anchored to itself,
    // ends at 105 + 30 = 135. Item 2 goes the other way: its right edge is 110 and its left is 110
    // - 30 = 80, so the far edge has to be known before the near one. Item 3 keeps its bare values
    // because an unused record reads as 0. Item 4 lies at (105 + 135) / 2 = 120.
    const Expected expected[] = {
        {15, 20, 105, 40}, {105, 22, 135, 24}, {80, 34, 110, 40}, {3, 4, 7, 8}, {120, 20, 120, 20},
    };
    for (int i = 0; i < 5; i++) {
        const R::Item* item = anchored.ItemAt(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->X1, expected[i].x1) << i;
        EXPECT_EQ(item->Y1, expected[i].y1) << i;
        EXPECT_EQ(item->X2, expected[i].x2) << i;
        EXPECT_EQ(item->Y2, expected[i].y2) << i;
    }
}

TEST(PDirectRenderer, LaterItemsAreReadAsResolvedInThePreviousPass)
{
    PDirectRenderer list(PRect(0, 0, 1, 1));
    // Item 0 refers forward to item 1, which does not exist yet at this point. That is allowed,
    // because the anchor is looked up when the coordinates are resolved and not when the item is
    // added.
    list.AddPixel(1, R::AnchorOfItem(1), 0, 0, kOpaquePaint, 0);
    list.AddPixel(0, R::kAnchorRight, 0, 0, kOpaquePaint, 0);
    list.SetFrameRectangle(PRect(0, 0, 50, 10));
    // Item 1 was still unresolved (0) when item 0 read it.
    EXPECT_EQ(list.ItemAt(0)->X1, 1);
    // CalculateCoords resolves even though the frame has not changed. In this second pass item 0
    // finds item 1 at 50 and becomes 50 + 1 = 51, so a forward reference lags one pass behind.
    list.CalculateCoords();
    EXPECT_EQ(list.ItemAt(0)->X1, 51);
}

TEST(PDirectRenderer, SameFrameTwiceResolvesOnce)
{
    PDirectRenderer list(PRect(0, 0, 1, 1));
    list.SetFrameRectangle(PRect(10, 20, 110, 40));
    // The item is added after the frame was set and so has no resolved coordinates yet. Setting
    // the same frame again does not supply them, which is why code that adds items under an
    // unchanged frame has to call CalculateCoords itself.
    list.AddPixel(5, R::kAnchorLeft, 5, R::kAnchorLeft, kOpaquePaint, 0);
    list.SetFrameRectangle(PRect(10, 20, 110, 40));
    EXPECT_EQ(list.ItemAt(0)->X1, 0) << "resolved again by an unchanged frame";
    list.SetFrameRectangle(PRect(0, 0, 100, 40));
    EXPECT_EQ(list.ItemAt(0)->X1, 5);
    EXPECT_EQ(list.FrameRectangle(), PRect(0, 0, 100, 40));
}

TEST(PDirectRenderer, PhysicalExtentsMeasureFromTheItemsThemselves)
{
    struct Case {
        const char* name;
        PRect items[2]; // (0, 0, -1, -1): no item
        float width;
        float height;
    };
    const PRect none;
    // The extent is the largest far edge minus the smallest near edge over the items alone. In the
    // negative case that is -20 - -50 = 30 wide; a maximum that started at 0 would give 50
    // instead. The straddling pair spans -5 .. 12 and -2 .. 9, hence 17 x 11. An empty list gives
    // 0 x 0.
    const Case cases[] = {
        {"empty", {none, none}, 0, 0},
        {"negative", {{-50, -30, -20, -10}, {-40, -25, -35, -12}}, 30, 20},
        {"far out", {{20000, 12000, 20100, 12020}, none}, 100, 20},
        {"straddling", {{-5, 3, 7, 9}, {10, -2, 12, 4}}, 17, 11},
    };
    for (const Case& c : cases) {
        PDirectRenderer list(PRect(3, 4, 300, 40));
        for (const PRect& r : c.items)
            if (r.IsValid())
                AddPlain(list, r.left, r.top, r.right, r.bottom);
        // Starting at -1 proves that both results are written even for an empty list, where 0 is
        // expected.
        float width = -1;
        float height = -1;
        list.GetPhysicalExtents(&width, &height);
        EXPECT_EQ(width, c.width) << c.name;
        EXPECT_EQ(height, c.height) << c.name;
        // Resolved against the list's own frame again.
        if (list.CountItems() > 0) {
            // Measuring resolves the items on another frame, so the list has to resolve them once
            // more on its own, whose left is 3. Otherwise the next Render would draw them at the
            // measuring position.
            EXPECT_EQ(list.ItemAt(0)->X1, c.items[0].left + 3) << c.name;
        }
        EXPECT_EQ(list.FrameRectangle(), PRect(3, 4, 300, 40)) << c.name;
    }

    // Items on the frame's far edges measure on the frame (0, 0, 0, 0).
    PDirectRenderer list(PRect(0, 0, 200, 30));
    // With every frame edge at 0 the item runs from -40 to 0 and from -12 to 12, which gives 40 x
    // 24 whatever the size of the real frame. Back on the frame of width 200 its left edge is 200
    // - 40 = 160.
    list.AddFilledRect(-40, R::kAnchorRight, -12, R::kAnchorCenter, 0, R::kAnchorRight, 12,
                       R::kAnchorCenter, kOpaquePaint, 0);
    float width = 0;
    float height = 0;
    list.GetPhysicalExtents(&width, &height);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 24);
    EXPECT_EQ(list.ItemAt(0)->X1, 160);
}

// The tab of height 10 from black to blue: row k has blue floor(25.5 k) and
// the rounded corners take their alpha from the 4 x 4 table.
TEST(PDirectRenderer, TabShadesItsRowsAndRoundsItsUpperCorners)
{
    const std::uint32_t table[16] = {0,   40,  178, 255, 40,  240, 255, 255,
                                     176, 255, 255, 255, 242, 255, 255, 255};
    for (int k = 0; k < 16; k++)
        EXPECT_EQ(rounded_edge_alpha_4x4[k], table[k]) << k;

    constexpr std::uint32_t kBackground = 0x11223344u;
    GuardedCanvas canvas(26, 14, kBackground);
    PBufferWindow view = canvas.View();
    render_tab(&view, 2, 1, 22, 11, 0xFF000000u, 0xFF0000FFu, 0.0f, kDrawModeOpaque);
    EXPECT_TRUE(canvas.GuardsIntact());
    for (int y = 0; y < 14; y++)
        for (int x = 0; x < 26; x++) {
            const int k = y - 1;
            std::uint32_t expected = kBackground;
            if (k >= 0 && k < 10 && x >= 2 && x < 22) {
                // The step is 255 / 10 = 25.5 per row, so the last row, k = 9, has blue 229: the
                // end colour itself is not reached.
                const auto blue = std::uint32_t(std::floor(25.5 * k));
                std::uint32_t alpha = 255;
                if (k < 4 && x < 6)
                    alpha = table[4 * k + (x - 2)];
                else if (k < 4 && x >= 18)
                    alpha = table[4 * k + 3 - (x - 18)];
                // In opaque mode the pixel is replaced, alpha included, and not blended. The
                // outermost corner pixel at (2, 1) has table alpha 0 and blue 0, so 0x00000000 is
                // expected there and not the background. The right corner reads the same table
                // mirrored: x = 21 uses column 0 and x = 18 column 3.
                expected = alpha << 24 | blue;
            }
            ASSERT_EQ(canvas.At(x, y), expected) << x << "," << y;
        }

    // Through a drawing list, clipped so that the left corner falls outside.
    GuardedCanvas clipped(26, 14, kBackground);
    PBufferWindow narrow = clipped.View(PRect(4, 0, 26, 14));
    PDirectRenderer list(PRect(2, 1, 22, 11));
    list.AddTab(0, R::kAnchorLeft, 0, R::kAnchorLeft, 0, R::kAnchorRight, 0, R::kAnchorRight,
                0xFF000000u, 0xFF0000FFu, 7.0f, kDrawModeOpaque);
    // The list was constructed on its final frame, so no SetFrameRectangle call would resolve the
    // tab; this call has to do it before Render.
    list.CalculateCoords();
    EXPECT_EQ(list.Render(&narrow), PRect(4, 0, 26, 14));
    for (int y = 0; y < 14; y++)
        for (int x = 0; x < 26; x++) {
            // Clipping must cut pixels off without moving the shading or the corner table, so the
            // unclipped canvas serves as the reference from column 4 on. The list's tab also
            // passes 7.0 where the direct call passed 0.0, and the pixels must be the same.
            const std::uint32_t expected = x < 4 ? kBackground : canvas.At(x, y);
            ASSERT_EQ(clipped.At(x, y), expected) << x << "," << y;
        }
    EXPECT_TRUE(clipped.GuardsIntact());
}

TEST(PDirectRenderer, TabShorterThanOneRowOrNotANumberDrawsNothing)
{
    GuardedCanvas canvas(16, 16, kBlack);
    PBufferWindow view = canvas.View();
    // The height is 0.9 here and negative in the next call. The following two have a top or bottom
    // that is not a number, which has to be caught before it becomes a row index, and the last
    // passes no buffer at all.
    render_tab(&view, 0, 5, 16, 5.9f, kOpaquePaint, kOpaquePaint, 0, 0);
    render_tab(&view, 0, 5, 16, 2, kOpaquePaint, kOpaquePaint, 0, 0);
    render_tab(&view, 0, kNaN, 16, 12, kOpaquePaint, kOpaquePaint, 0, 0);
    render_tab(&view, 0, 2, 16, kNaN, kOpaquePaint, kOpaquePaint, 0, 0);
    render_tab(nullptr, 0, 2, 16, 10, kOpaquePaint, kOpaquePaint, 0, 0);
    EXPECT_EQ(canvas.CountChanged(kBlack), 0);
    // Three rows: all of them corner rows.
    render_tab(&view, 0, 0, 16, 3, 0xFF00FF00u, 0xFF00FF00u, 0, 0);
    // Row 2 takes its alpha from table entry 4 x 2 + 0 = 8, which is 176 = 0xB0. A tab lower than
    // the corner uses the first rows of the table unscaled.
    EXPECT_EQ(canvas.At(0, 2), 0xB000FF00u);
    EXPECT_EQ(canvas.At(8, 2), 0xFF00FF00u);
    EXPECT_EQ(canvas.At(8, 3), kBlack);
}

TEST(PDirectRenderer, RenderDrawsEachRectangularKindWhereItsCoordinatesSay)
{
    constexpr std::uint32_t A = 0xFF0000AAu, B = 0xFF00BB00u, C = 0xFFCC0000u, D = 0xFFDDDDDDu;
    constexpr std::uint32_t o = kBlack;
    struct Case {
        const char* name;
        void (*add)(PDirectRenderer&);
        std::uint32_t rows[5][6]; // the canvas's pixels (1, 1) .. (6, 5)
    };
    // Far edges are exclusive: a fill from 2 to 4 covers columns 2 and 3, and a horizontal line
    // from 1 to 5 covers columns 1 .. 4. The four colours go clockwise in both corner kinds, but
    // from different places: top, right, bottom, left for the sides, and top left, top right,
    // bottom right, bottom left for the corners. The blended pixel is (0xFF x 0x80) >> 8 = 0x7F
    // over black.
    const Case cases[] = {
        {"pixel",
         [](PDirectRenderer& l) { l.AddPixel(2, 0, 1, 0, A, 0); },
         {{o, A, o, o, o, o}, {o}, {o}, {o}, {o}}},
        {"horizontal line",
         [](PDirectRenderer& l) { l.AddHLine(1, 0, 2, 0, 5, 0, A, 0); },
         {{o}, {A, A, A, A, o, o}, {o}, {o}, {o}}},
        {"vertical line",
         [](PDirectRenderer& l) { l.AddVLine(3, 0, 2, 0, 5, 0, A, 0); },
         {{o}, {o, o, A, o, o, o}, {o, o, A, o, o, o}, {o, o, A, o, o, o}, {o}}},
        {"outline",
         [](PDirectRenderer& l) { l.AddRect(1, 0, 1, 0, 5, 0, 5, 0, A, 0); },
         {{A, A, A, A, o, o}, {A, o, o, A, o, o}, {A, o, o, A, o, o}, {A, A, A, A, o, o}, {o}}},
        {"filled",
         [](PDirectRenderer& l) { l.AddFilledRect(2, 0, 2, 0, 4, 0, 4, 0, A, 0); },
         {{o}, {o, A, A, o, o, o}, {o, A, A, o, o, o}, {o}, {o}}},
        {"without corners",
         [](PDirectRenderer& l) { l.AddRectWithoutCorners(1, 0, 1, 0, 6, 0, 5, 0, A, B, C, D, 0); },
         {{o, A, A, A, o, o}, {D, o, o, o, B, o}, {D, o, o, o, B, o}, {o, C, C, C, o, o}, {o}}},
        {"corners",
         [](PDirectRenderer& l) { l.AddRectCorners(1, 0, 1, 0, 6, 0, 5, 0, A, B, C, D, 0); },
         {{A, o, o, o, B, o}, {o}, {o}, {D, o, o, o, C, o}, {o}}},
        {"blended pixel",
         [](PDirectRenderer& l) { l.AddPixel(1, 0, 1, 0, 0x80FF0000u, 1); },
         {{0xFF7F0000u, o, o, o, o, o}, {o}, {o}, {o}, {o}}},
        {"kind 7 and a null image draw nothing",
         [](PDirectRenderer& l) { l.AddRaster(2, 0, 2, 0, nullptr, false, 0); },
         {{o}, {o}, {o}, {o}, {o}}},
    };
    for (const Case& c : cases) {
        GuardedCanvas canvas(8, 7, kBlack);
        PBufferWindow view = canvas.View();
        PDirectRenderer list(PRect(0, 0, 1, 1));
        c.add(list);
        list.SetFrameRectangle(PRect(0, 0, 8, 7));
        list.Render(&view);
        EXPECT_TRUE(canvas.GuardsIntact()) << c.name;
        for (int y = 0; y < 7; y++)
            for (int x = 0; x < 8; x++) {
                const bool inside = x >= 1 && x <= 6 && y >= 1 && y <= 5;
                // Zero can stand for an entry left out of the table because no case expects a
                // pixel whose value is 0. The border around the 6 x 5 area is compared as well, so
                // a drawing that is one pixel too large fails.
                const std::uint32_t want = inside ? c.rows[y - 1][x - 1] : kBlack;
                // Rows written as {o} leave the rest zero-initialised.
                EXPECT_EQ(canvas.At(x, y), want == 0 ? kBlack : want)
                    << c.name << " at " << x << "," << y;
            }
    }
}

// The line and the gradient go through the stroked line and the two-point
// gradient with the resolved coordinates.
TEST(PDirectRenderer, LinesAndGradientsDrawAtTheirResolvedCoordinates)
{
    GuardedCanvas canvas(16, 14, kBlack);
    PBufferWindow view = canvas.View();
    PDirectRenderer list(PRect(0, 0, 1, 1));
    // A vertical gradient from black at the item's top to white at its
    // bottom, over (4, 2, 14, 12).
    list.AddShadedFilledRect(0, R::kAnchorLeft, 0, R::kAnchorLeft, 0, R::kAnchorRight, 0,
                             R::kAnchorRight, kBlack, 0xFFFFFFFFu, 0, R::kAnchorSelf, 0,
                             R::kAnchorSelf, 0, R::kAnchorSelf, 0, R::kAnchorSelf | R::kAnchorRight,
                             kDrawModeBlend);
    // A stroked line across row 0 from column 2 to 6 (frame-relative -2 .. 2).
    list.AddLine(-2, R::kAnchorLeft, -2, R::kAnchorLeft, 2, R::kAnchorLeft, -2, R::kAnchorLeft,
                 kOpaquePaint, kDrawModeOpaque);
    list.SetFrameRectangle(PRect(4, 2, 14, 12));
    list.Render(&view);
    EXPECT_TRUE(canvas.GuardsIntact());
    for (int y = 0; y < 14; y++)
        for (int x = 0; x < 16; x++) {
            std::uint32_t expected = kBlack;
            // The stroked line includes its end column 6, unlike the half-open rectangles. Its row
            // is the frame's top 2 plus -2 = 0, so negative values place items outside the frame
            // and they are still drawn.
            if (y == 0 && x >= 2 && x <= 6)
                expected = kOpaquePaint;
            if (x >= 4 && x < 14 && y >= 2 && y < 12)
                // 16.16 steps of 255 / 10 per row: floor(25.5 k) in row k.
                expected = 0xFF000000u | std::uint32_t(std::floor(25.5 * (y - 2))) * 0x010101u;
            ASSERT_EQ(canvas.At(x, y), expected) << x << "," << y;
        }
}

TEST(PDirectRenderer, RasterItemsCopyOwnedImagesAndCentreOnTheirAnchor)
{
    GuardedCanvas picture(4, 2, 0xFF00FF00u);
    PBufferWindow image = picture.View();
    // The list lives on the heap so that it can be destroyed before its copy draws. The picture
    // and its view have to outlive both lists, since the shared item keeps the caller's pointer.
    auto list = std::make_unique<PDirectRenderer>(PRect(0, 0, 1, 1));
    const int owned = list->AddRaster(0, R::kAnchorCenter, 1, R::kAnchorLeft, &image, true, 0);
    const int shared = list->AddRaster(0, R::kAnchorLeft, 4, R::kAnchorLeft, &image, false, 0);
    ASSERT_EQ(owned, 0);
    ASSERT_EQ(shared, 1);
    auto* copy = static_cast<PBufferWindow*>(list->GetRendererObject(R::kItemRaster, 0));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->pixels, image.pixels);
    EXPECT_EQ(list->GetRendererObject(R::kItemRaster, 1), &image);
    // An index past the raster items and a kind that the item does not have both give null, so a
    // caller can cast the result once it has checked for null.
    EXPECT_EQ(list->GetRendererObject(R::kItemRaster, 2), nullptr);
    EXPECT_EQ(list->GetRendererObject(R::kItemFilledRect, 0), nullptr);

    // Later changes to the picture reach only the shared item.
    picture.At(0, 0) = 0xFFFF0000u;
    list->SetFrameRectangle(PRect(0, 0, 10, 8));
    // Centred on 5: 5 - floor(4 / 2) = 3.
    EXPECT_EQ(list->ItemAt(owned)->X1, 3);
    EXPECT_EQ(list->ItemAt(owned)->X2, 7);
    EXPECT_EQ(list->ItemAt(owned)->Y2, 3);

    // A copied list owns copies of its own: it draws after the first is gone.
    PDirectRenderer duplicate(*list);
    // Copying follows the ownership of each item: the owned image is duplicated, so neither list
    // depends on the other's pixels, while the shared one keeps pointing at the caller's view.
    EXPECT_NE(duplicate.GetRendererObject(R::kItemRaster, 0), copy);
    EXPECT_EQ(duplicate.GetRendererObject(R::kItemRaster, 1), &image);
    list.reset();
    GuardedCanvas canvas(10, 8, kBlack);
    PBufferWindow view = canvas.View();
    // No frame is set on the duplicate: the resolved coordinates came over with the items.
    duplicate.Render(&view);
    EXPECT_EQ(canvas.At(3, 1), 0xFF00FF00u);
    EXPECT_EQ(canvas.At(6, 2), 0xFF00FF00u);
    EXPECT_EQ(canvas.At(0, 4), 0xFFFF0000u);
    EXPECT_EQ(canvas.At(1, 4), 0xFF00FF00u);
    // Two separate 4 x 2 images make 16 pixels, one at (3, 1) and the other at (0, 4). The red
    // pixel shows up only in the second, because the first was copied before the picture changed.
    EXPECT_EQ(canvas.CountChanged(kBlack), 16);
    EXPECT_TRUE(canvas.GuardsIntact());
}

// Coordinates that are not numbers, infinite or far beyond any buffer, in
// each coordinate of each kind, draw nothing outside the clipping rectangle.
TEST(PDirectRenderer, HostileCoordinatesDrawNothingOutsideTheClip)
{
    // Besides NaN and the infinities there are finite values that fit no 32-bit integer.
    // Converting any of these to int is undefined in C++, so they have to be limited or rejected
    // while still floating point.
    const float bad[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 3e9f, -3e9f};
    GuardedCanvas picture(3, 3, kOpaquePaint);
    PBufferWindow image = picture.View();
    const PRect clip(4, 5, 20, 18);
    for (int kind : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12})
        for (float value : bad)
            for (int slot = 0; slot < 8; slot++) {
                // Without the bad value the first four slots form an ordinary box inside the clip,
                // so each run tests one bad coordinate among good ones. Slots 4 .. 7 matter only
                // to the kinds that take more values; for the others the bad value still reaches
                // the percentage pixel added after the switch.
                float v[8] = {6, 7, 15, 14, 8, 9, 12, 11};
                v[slot] = value;
                PDirectRenderer list(PRect(0, 0, 1, 1));
                switch (kind) {
                case 0:
                    list.AddPixel(v[0], 0, v[1], 0, kOpaquePaint, 0);
                    break;
                case 1:
                    list.AddHLine(v[0], 0, v[1], 0, v[2], 0, kOpaquePaint, 0);
                    break;
                case 2:
                    list.AddVLine(v[0], 0, v[1], 0, v[3], 0, kOpaquePaint, 0);
                    break;
                case 3:
                    list.AddLine(v[0], 0, v[1], 0, v[2], 0, v[3], 0, kOpaquePaint, 1);
                    break;
                case 4:
                    list.AddRect(v[0], 0, v[1], 0, v[2], 0, v[3], 0, kOpaquePaint, 0);
                    break;
                case 5:
                    list.AddFilledRect(v[0], 0, v[1], 0, v[2], 0, v[3], 0, kOpaquePaint, 1);
                    break;
                case 8:
                    list.AddShadedFilledRect(v[0], 0, v[1], 0, v[2], 0, v[3], 0, kOpaquePaint,
                                             kBlack, v[4], 0, v[5], 0, v[6], 0, v[7], 0, 0);
                    break;
                case 9:
                    list.AddRaster(v[0], 0x4000, v[1], 0, &image, true, 1);
                    break;
                case 10:
                    list.AddRectWithoutCorners(v[0], 0, v[1], 0, v[2], 0, v[3], 0, kOpaquePaint,
                                               kOpaquePaint, kOpaquePaint, kOpaquePaint, 0);
                    break;
                case 11:
                    list.AddRectCorners(v[0], 0, v[1], 0, v[2], 0, v[3], 0, kOpaquePaint,
                                        kOpaquePaint, kOpaquePaint, kOpaquePaint, 0);
                    break;
                default:
                    list.AddTab(v[0], 0, v[1], 0, v[2], 0, v[3], 0, kOpaquePaint, kBlack, v[4], 0);
                    break;
                }
                // Percentages of a far frame too.
                list.AddPixel(50, 0xC032, v[slot], 0xC000 | 99, kOpaquePaint, 0);
                list.SetFrameRectangle(PRect(0, 0, 24, 24));
                GuardedCanvas canvas(24, 24, kBlack);
                // The clip is smaller than the canvas, which separates two failures: a write past
                // the buffer breaks the guards, and a write that ignores the clip changes a black
                // pixel inside the canvas.
                PBufferWindow view = canvas.View(clip);
                list.Render(&view);
                float width = 0;
                float height = 0;
                list.GetPhysicalExtents(&width, &height);
                // Items without usable coordinates must not leak into the measurement, since a
                // layout built on a NaN or infinite size could not recover from it.
                EXPECT_TRUE(std::isfinite(width) && std::isfinite(height));
                const std::string name = "kind " + std::to_string(kind) + " slot " +
                                         std::to_string(slot) + " value " + std::to_string(value);
                ASSERT_TRUE(canvas.GuardsIntact()) << name;
                // A stroked line may touch the column left of and the row
                // above the clip when it ends within half a pixel of it.
                const int slack = kind == 3 ? 1 : 0;
                for (int y = 0; y < 24; y++)
                    for (int x = 0; x < 24; x++) {
                        // For the line kind the slack admits column 3 and row 4. The right and
                        // bottom limits stay exact for each kind.
                        const bool inside = x >= 4 - slack && x < 20 && y >= 5 - slack && y < 18;
                        if (!inside) {
                            ASSERT_EQ(canvas.At(x, y), kBlack) << name << " at " << x << "," << y;
                        }
                    }
            }
}

// Text items measure their text in the default engine's fonts.
class PDirectRendererText : public ::testing::Test
{
protected:
    void SetUp() override { fFont = fEngine->GetFont("system", 0, 14, 0); }
    // GetFont hands out a reference that has to be given back. This runs before the fixture's
    // members are destroyed, so the engine still exists when the font is released.
    void TearDown() override { fFont->Release(); }

    // Width and height of one line of text as laid out: its advances, and
    // ascent + descent.
    void LineSize(const char* text, PFont* font, float* width, float* height) const
    {
        *width = float(fEngine.Measure(text, int(std::strlen(text)), font));
        // The descent comes as a negative number, so the subtraction adds the two: an ascent of 12
        // with a minusDescent of -3 makes a height of 15.
        std::int32_t ascent = 0, minusDescent = 0;
        font->GetHeight(&ascent, &minusDescent, nullptr);
        *height = float(ascent - minusDescent);
    }

    test_support::DefaultFontEngine fEngine;
    PFont* fFont = nullptr;
};

TEST_F(PDirectRendererText, TextItemsResolveToTheirMeasuredSize)
{
    PDirectRenderer list(PRect(0, 0, 1, 1));
    // 0: centred on the frame; 1: from the frame's left and top; 2: ends 4
    // before the frame's right (self-anchored far edge on the left).
    list.AddText(0, R::kAnchorCenter, 0, R::kAnchorCenter, kOpaquePaint, "Centred", fFont, 1);
    list.AddText(3, R::kAnchorLeft, 2, R::kAnchorLeft, kOpaquePaint, "Left", fFont, 1);
    list.AddText(0, R::kAnchorPercent | 50, 0, R::kAnchorRight, kOpaquePaint, "Half", fFont, 1);
    list.SetFrameRectangle(PRect(0, 0, 100, 20));

    struct Expected {
        const char* text;
        float x1, y1; // before the size is added
        bool centred;
    };
    const Expected expected[] = {{"Centred", 50, 10, true}, {"Left", 3, 2, false},
                                 {"Half", 50, 20, false}};
    for (int i = 0; i < 3; i++) {
        float w = 0, h = 0;
        LineSize(expected[i].text, fFont, &w, &h);
        // Half the size is rounded down to keep centred text on whole pixels: a width of 41 on the
        // centre 50 starts at 50 - 20 = 30 and ends at 71.
        const float x1 = expected[i].x1 - (expected[i].centred ? std::floor(w * 0.5f) : 0.0f);
        const float y1 = expected[i].y1 - (expected[i].centred ? std::floor(h * 0.5f) : 0.0f);
        const R::Item* item = list.ItemAt(i);
        EXPECT_EQ(item->kind, R::kItemText);
        EXPECT_EQ(item->X1, x1) << expected[i].text;
        EXPECT_EQ(item->Y1, y1) << expected[i].text;
        EXPECT_EQ(item->X2, x1 + w) << expected[i].text;
        EXPECT_EQ(item->Y2, y1 + h) << expected[i].text;
    }
    auto* second = static_cast<PText2*>(list.GetRendererObject(R::kItemText, 1));
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->Text(), "Left");
    EXPECT_EQ(list.GetRendererObject(R::kItemText, 3), nullptr);
}

TEST_F(PDirectRendererText, SetTextResolvesAgainButSetFontWaits)
{
    PFont* big = fEngine->GetFont("system", 0, 30, 0);
    PDirectRenderer list(PRect(0, 0, 200, 40));
    list.AddText(0, R::kAnchorLeft, 0, R::kAnchorLeft, kOpaquePaint, "One", fFont, 1);
    list.AddFilledRect(0, R::kAnchorLeft, 0, R::kAnchorLeft, 5, R::kAnchorLeft, 5, R::kAnchorLeft,
                       kOpaquePaint, 0);
    list.AddText(0, R::kAnchorLeft, 0, R::kAnchorLeft, kOpaquePaint, "Two", fFont, 1);
    float w = 0, h = 0;

    list.SetText("Changed only here", 2);
    LineSize("One", fFont, &w, &h);
    // Item 0 was not changed, yet it now has its width: SetText resolves the whole list and not
    // just the item it was given.
    EXPECT_EQ(list.ItemAt(0)->X2, w);
    LineSize("Changed only here", fFont, &w, &h);
    EXPECT_EQ(list.ItemAt(2)->X2, w);
    // An index that names another kind of item is ignored, and the rectangle keeps its edge at 5.
    list.SetText("Not a text item", 1);
    EXPECT_EQ(list.ItemAt(1)->X2, 5);

    // An index of -1 addresses every text item. The new font leaves the old coordinates standing
    // until something resolves the list, here the SetText call below, which then measures both
    // texts in the larger font.
    list.SetFont(big, -1);
    EXPECT_EQ(list.ItemAt(2)->X2, w) << "resolved before the next recalculation";
    list.SetText("Every", -1);
    for (int i : {0, 2}) {
        LineSize("Every", big, &w, &h);
        EXPECT_EQ(list.ItemAt(i)->X2, w) << i;
        EXPECT_EQ(list.ItemAt(i)->Y2, h) << i;
    }
    list.SetText(nullptr, 0);
    // A null text counts as empty and takes no height either, although a font is still set.
    EXPECT_EQ(list.ItemAt(0)->X2, 0);
    EXPECT_EQ(list.ItemAt(0)->Y2, 0);
    big->Release();
}

TEST_F(PDirectRendererText, PhysicalExtentsIncludeText)
{
    PDirectRenderer list(PRect(0, 0, 60, 30));
    list.AddTab(0, R::kAnchorLeft, 0, R::kAnchorLeft, 0, R::kAnchorRight, 0, R::kAnchorRight,
                kOpaquePaint, kOpaquePaint, 0, 0);
    list.AddText(0, R::kAnchorCenter, 0, R::kAnchorCenter, kOpaquePaint, "A rather long label",
                 fFont, 1);
    float w = 0, h = 0;
    LineSize("A rather long label", fFont, &w, &h);
    float width = 0, height = 0;
    // The text then runs from -floor(w / 2) to w - floor(w / 2). The tab's point at 0 lies inside
    // that span, so the extents are exactly those of the text.
    list.GetPhysicalExtents(&width, &height);
    // On the frame (0, 0, 0, 0) the tab shrinks to a point and the text is
    // centred on it.
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
    EXPECT_EQ(list.ItemAt(1)->X1, 30 - std::floor(w * 0.5f)) << "resolved on the frame again";
}

TEST_F(PDirectRendererText, TextItemsDrawInTheirColourAndCopyWithTheList)
{
    constexpr std::uint32_t kInk = 0xFFFF0000u;
    auto list = std::make_unique<PDirectRenderer>(PRect(0, 0, 1, 1));
    const int index =
        list->AddText(4, R::kAnchorLeft, 3, R::kAnchorLeft, kInk, "Tab", nullptr, kDrawModeBlend);
    ASSERT_EQ(index, 0);
    list->SetFrameRectangle(PRect(0, 0, 80, 30));
    const PDirectRenderer copy(*list);
    ASSERT_NE(copy.GetRendererObject(R::kItemText, 0), list->GetRendererObject(R::kItemText, 0));
    // The box is copied by value, because the pointer from ItemAt dies with the list on the next
    // line.
    const R::Item box = *list->ItemAt(0);
    list.reset();

    GuardedCanvas canvas(80, 30, kBlack);
    PBufferWindow view = canvas.View();
    EXPECT_EQ(copy.Render(&view), view.clip);
    int red = 0;
    int outside = 0;
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 80; x++) {
            const std::uint32_t p = canvas.At(x, y);
            if (p == kBlack)
                continue;
            // Coverage blends red over black: no green or blue.
            EXPECT_EQ(p & 0x0000FFFFu, 0u) << x << "," << y;
            red++;
            // Glyph pixels may reach up to two columns past the measured advances on either side,
            // but must stay within the ascent and descent vertically.
            const bool inBox = float(x) >= box.X1 - 2 && float(x) < box.X2 + 2 &&
                               float(y) >= box.Y1 && float(y) < box.Y2;
            outside += inBox ? 0 : 1;
        }
    // Without a minimum count the checks in the loop would also pass on an untouched canvas.
    EXPECT_GT(red, 10);
    EXPECT_EQ(outside, 0);
    EXPECT_TRUE(canvas.GuardsIntact());
}

TEST_F(PDirectRendererText, RefusedTextItemAddsNothing)
{
    PDirectRenderer list(PRect(0, 0, 10, 10));
    for (int i = 0; i < 31; i++)
        ASSERT_EQ(list.AddText(0, 0, 0, 0, kOpaquePaint, "x", fFont, 0), i);
    // The count is taken after the 31 accepted items, which may hold references themselves. A
    // refused item has to leave it unchanged, or the font would outlive its last user.
    const int references = fFont->ReferenceCount();
    EXPECT_EQ(list.AddText(0, 0, 0, 0, kOpaquePaint, "x", fFont, 0), -1);
    EXPECT_EQ(fFont->ReferenceCount(), references);
    EXPECT_EQ(list.CountItems(), 31);
}

} // namespace
