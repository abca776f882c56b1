/*
 * Checks the canvas, picks a scene by name and paints one of them straight into the canvas's
 * pixels. The containers scene is handed on whole. The primitives scene clears the background and
 * then fills a grid of cells, with one helper for each family of drawing calls. A helper gets the
 * canvas and its cell, lays a panel or checker first and draws its samples over it at fixed
 * offsets from the cell's corner. A small picture with varied alpha is made before the cells,
 * because the image copies and the drawing lists both read it.
 */
#include "tools/SceneRender/PrimitivesScene.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PCircleDrawing.h"
#include "framework/RenderingKit/PDirectRenderer.h"
#include "framework/RenderingKit/PGradientFill.h"
#include "framework/RenderingKit/PImageCopy.h"
#include "framework/RenderingKit/PLineDrawing.h"
#include "tools/SceneRender/ContainersScene.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{

constexpr std::uint32_t kPrimitivesBackground = 0xFF303030u; // opaque dark grey
// Sixteen levels lighter than the background, so the edge of a cell stays visible.
constexpr std::uint32_t kPanel = 0xFF404040u;

// The scene is a 4 x 4 grid of 160 x 120 cells, each showing one family of
// primitives on a panel a little inside it.
constexpr int kCellWidth = 160;
// With cells 160 wide, four columns and four rows span 640 x 480 pixels.
constexpr int kCellHeight = 120;

// Column and row count from 0. Cell(1, 0) runs from (166, 6) to (314, 114), so a cell spans 148 x
// 108 and neighbours are 12 pixels apart. The offsets used in the helpers below are chosen for
// that size.
PRect Cell(int column, int row)
{
    const auto left = float(column * kCellWidth);
    const auto top = float(row * kCellHeight);
    return PRect(left + 6, top + 6, left + kCellWidth - 6, top + kCellHeight - 6);
}

// A view of the canvas's pixels clipped to r: for the primitives that write
// every pixel of their clipping rectangle.
PBufferWindow ClippedView(PBufferWindow& canvas, PRect r)
{
    // The view gets the canvas's own pixel pointer, so drawing through it lands in the canvas with
    // nothing to copy back, and it must not be used after the canvas's pixels are gone. The frame
    // stays that of the canvas, which keeps coordinates the same in both; just the clipping
    // rectangle is narrower.
    return PBufferWindow(canvas.FrameRectangle(), r, 4, canvas.pixels);
}

// Two greys in 6-pixel squares, so that blending and the alpha modes show.
void Checker(PBufferWindow& canvas, PRect r)
{
    p_bufferfill_rectangle(&canvas, r, kDrawModeOpaque, 0xFF909090u);
    // The darker grey is already down, so only squares whose column and row add up to an odd
    // number are painted. The fmin calls trim the last ones: in a cell 148 wide, the square
    // starting at 144 is 4 wide instead of 6.
    for (float y = r.top; y < r.bottom; y += 6)
        for (float x = r.left; x < r.right; x += 6)
            if ((int(x - r.left) / 6 + int(y - r.top) / 6) % 2 == 1)
                p_bufferfill_rectangle(
                    &canvas, PRect(x, y, std::fmin(x + 6, r.right), std::fmin(y + 6, r.bottom)),
                    kDrawModeOpaque, 0xFFD0D0D0u);
}

// Fill modes 0 to 3 (and 7, which draws nothing) over the checker.
void FillModes(PBufferWindow& canvas, PRect cell)
{
    Checker(canvas, cell);
    // Paired by index with the modes below. The entries for modes 2 and 3 have zero in their
    // colour channels and differ from zero in alpha alone, 0x40 and 0x80.
    const std::uint32_t colors[5] = {0xC0E04040u, 0x80E04040u, 0x40000000u, 0x80000000u,
                                     0xFFFFFFFFu};
    const int modes[5] = {0, 1, 2, 3, 7};
    for (int i = 0; i < 5; i++) {
        // Strips 24 wide at a step of 29 leave 5 pixels of checker between them. The fifth ends at
        // 4 + 116 + 24 = 144, still inside the 148 of the cell.
        const float left = cell.left + 4 + float(i) * 29;
        p_bufferfill_rectangle(&canvas, PRect(left, cell.top + 8, left + 24, cell.bottom - 8),
                               modes[i], colors[i]);
    }
    // Fractional edges cover every pixel they touch.
    p_bufferfill_rectangle(
        &canvas, PRect(cell.left + 10.5f, cell.top + 2.25f, cell.right - 10.5f, cell.top + 5.75f),
        kDrawModeBlend, 0xA02060E0u);
}

void BordersAndHatches(PBufferWindow& canvas, PRect cell)
{
    p_bufferfill_rectangle(&canvas, cell, kDrawModeOpaque, kPanel);
    for (int i = 0; i < 4; i++) {
        // Nested squares: each one moves in by 4 on all sides, from 60 wide at i = 0 to 36 wide at
        // i = 3.
        const float inset = float(i) * 4;
        // The alpha is OR-ed with the 0x80 already in the colour, not added to it, so it does not
        // rise steadily: i = 0 to 3 gives 0x80, 0xBF, 0xFE and 0xBD. An OR also cannot carry out
        // of the top byte.
        p_bufferfill_border(&canvas,
                            PRect(cell.left + 4 + inset, cell.top + 4 + inset,
                                  cell.left + 64 - inset, cell.top + 64 - inset),
                            i % 2 == 0 ? kDrawModeOpaque : kDrawModeBlend,
                            0x80FFC040u | std::uint32_t(i * 0x3F) << 24);
    }
    p_bufferfill_hatch(&canvas, PRect(cell.left + 70, cell.top + 4, cell.right - 4, cell.top + 50),
                       kDrawModeOpaque, 0xFF60C0FFu, false);
    p_bufferfill_hatch(&canvas,
                       PRect(cell.left + 70, cell.top + 54, cell.right - 4, cell.bottom - 4),
                       kDrawModeBlend, 0xC0FF8060u, true);
    // A border one pixel high gets its row twice, which shows in mode 1.
    p_bufferfill_border(&canvas, PRect(cell.left + 4, cell.top + 72, cell.left + 64, cell.top + 73),
                        kDrawModeBlend, 0x80FFFFFFu);
    // Each step moves the antialiased plots by a further twelfth of a pixel along their own axis,
    // from 0 to 11/12, so the split of coverage between two neighbouring pixels can be followed
    // from left to right. The plain plots above them stay on whole pixels.
    for (int i = 0; i < 12; i++) {
        const float x = cell.left + 6 + float(i) * 5;
        p_plot(&canvas, x, cell.top + 80, kDrawModeOpaque, 0xFFFFFFFFu);
        p_plot_antialias_y(&canvas, x, cell.top + 86 + float(i) / 12, kDrawModeBlend, 0xFFFFFF00u);
        p_plot_antialias_x(&canvas, x + float(i) / 12, cell.top + 94, kDrawModeBlend, 0xFF00FFFFu);
    }
}

// Widths 1 to 5 (and 7, drawn as 5) at several slopes, then sampled curves
// of one-column segments.
void AntialiasedLines(PBufferWindow& canvas, PRect cell)
{
    p_bufferfill_rectangle(&canvas, cell, kDrawModeOpaque, kPanel);
    // A shallow, a steep and a diagonal line per width.
    const float lines[3][4] = {{1, 5, 21, 11.5f}, {4, 16, 11.4f, 37}, {13, 17, 21, 25}};
    // Six columns for five widths: the sixth passes 7 to show how a width above the largest is
    // drawn.
    for (int w = 1; w <= 6; w++) {
        // Columns are 24 apart. The last begins at 3 + 120 = 123, and its diagonal line ends 25
        // further on, at 148, exactly the cell's right edge.
        const float ox = cell.left + 3 + float(w - 1) * 24;
        for (const auto& l : lines)
            draw_antialiased_line_width(&canvas, ox + l[0], cell.top + l[1], ox + l[2],
                                        cell.top + l[3], 0xFFF0F0A0u, w == 6 ? 7 : w,
                                        kDrawModeBlend);
    }
    for (int w = 1; w <= 3; w++) {
        const float base = cell.top + 50 + float(w - 1) * 20;
        // The wave swings 7 pixels either side of its base and gets longer with the width: one
        // period is 2 * pi * 7, about 44 columns, for w = 1 and about 57 for w = 3.
        auto curve = [base, w](float x) { return base + 7 * std::sin(x / (6.0f + float(w))); };
        // Each segment ends at curve(x + 1), where the next one begins, so the 140 pieces form a
        // connected curve. Both ends are blended, which makes the joints between segments visible
        // if they are covered twice.
        for (int x = 0; x < 140; x++) {
            const float x1 = cell.left + 4 + float(x);
            draw_antialiased_line_width(&canvas, x1, curve(float(x)), x1 + 1, curve(float(x + 1)),
                                        0xFF80E0FFu, w, kDrawModeBlend);
        }
    }
}

// Hard-edged stroked lines fanning out, clipped to an inner rectangle, and
// one-pixel Wu lines in both modes.
void StrokedLines(PBufferWindow& canvas, PRect cell)
{
    p_bufferfill_rectangle(&canvas, cell, kDrawModeOpaque, kPanel);
    const PPoint centre(cell.left + 36, cell.top + 34);
    // The lines reach 40 from the centre, past this rectangle on all four sides (to the right, 36
    // + 40 = 76 against 70), so the clipping shows all the way round.
    const PRect limit(cell.left + 4, cell.top + 4, cell.left + 70, cell.top + 62);
    for (int i = 0; i < 16; i++) {
        const double angle = double(i) * 0.3927; // 22.5 degrees
        // End points are rounded to whole pixels, as the centre already is. For i = 1 the offset
        // is (36.96, 15.31), which becomes (37, 15).
        const PPoint end(centre.x + float(std::lround(40 * std::cos(angle))),
                         centre.y + float(std::lround(40 * std::sin(angle))));
        p_stroke_line(canvas, limit, centre, end, i % 2 == 0 ? kDrawModeOpaque : kDrawModeBlend,
                      i % 2 == 0 ? 0xFFFF9040u : 0x8040FF90u);
    }
    const PPoint other(cell.left + 110, cell.top + 34);
    for (int i = 0; i < 12; i++) {
        // The extra 0.1 radian, nearly 6 degrees, keeps every line of this fan off the horizontal
        // and the vertical. The ends are left unrounded, unlike those of the stroked fan.
        const double angle = double(i) * 0.5236 + 0.1; // 30 degrees
        draw_antialiased_line(&canvas, other.x, other.y, other.x + float(30 * std::cos(angle)),
                              other.y + float(30 * std::sin(angle)), 0xFFFFFFFFu, kDrawModeBlend);
    }
    for (int i = 0; i < 6; i++) {
        // Each line drops 3.5 pixels over a width of 140, one row in 40 columns, so the shift of
        // coverage between rows is drawn out. The spacing of 5.3 starts each line at a different
        // fraction of a pixel.
        const float y = cell.top + 72 + float(i) * 5.3f;
        draw_antialiased_line(&canvas, cell.left + 4, y, cell.right - 4, y + 3.5f, 0xFF40A0FFu,
                              i < 3 ? kDrawModeBlend : kDrawModeOpaque);
    }
}

// Discs and rings: plain, the ring gradients, a cleared hole, and a disc in
// mode 0 that clears its square around it.
void DiscsAndRings(PBufferWindow& canvas, PRect cell)
{
    Checker(canvas, cell);
    const float top = cell.top + 20;
    // The argument after the radius tells the shapes apart: -1 gives a full disc, a positive
    // number a ring. Centres are 34 apart and shapes 28 across, which leaves 6 pixels between
    // them, so the square cleared around a shape in mode 0 does not reach into its neighbours.
    render_filled_circle_with_options(&canvas, true, cell.left + 20, top, 14, -1, 0xFFE04080u,
                                      kDrawModeBlend, 0, 0, 0, 0, 0, false);
    render_filled_circle_with_options(&canvas, true, cell.left + 54, top, 14, 3, 0xC0FFFFFFu,
                                      kDrawModeBlend, 0, 0, 0, 0, 0, false);
    render_filled_circle_with_options(&canvas, true, cell.left + 88, top, 14, -1, 0xFF40E0A0u,
                                      kDrawModeOpaque, 0, 0, 0, 0, 0, false);
    render_filled_circle_with_options(&canvas, true, cell.left + 122, top, 14, 4, 0xFFFFE040u,
                                      kDrawModeOpaque, 0, 0, 0, 0, 0, true);
    // One ring for each of the gradient kinds 1 to 4, which differ in the direction the two
    // colours run.
    for (int kind = 1; kind <= 4; kind++) {
        const float cx = cell.left + 20 + float(kind - 1) * 34;
        const float cy = cell.top + 60;
        // The gradient's limits are given as canvas coordinates along its own axis: y for kind 1,
        // x for kind 2, x + y for kind 3 and x - y for kind 4. In the cell at column 0, row 1, the
        // kind 3 ring is centred on (94, 186), so its limits are 280 - 12 = 268 and 292. For kind
        // 4 the same sum gives negative limits, -70 and -46.
        const float span = kind == 1 ? cy : kind == 2 ? cx : kind == 3 ? cx + cy : cx - cy;
        render_filled_circle_with_options(&canvas, true, cx, cy, 14, 6, 0xFFFFFFFFu, kDrawModeBlend,
                                          kind, span - 12, 0xFFFF4040u, span + 12, 0xFF4040FFu,
                                          false);
    }
    // Gradient kind 7: the main colour with the bare coverage.
    render_filled_circle_with_options(&canvas, false, cell.left + 20, cell.top + 93, 10, 2,
                                      0x40FFFFFFu, kDrawModeBlend, 7, 0, 0, 0, 0, false);
    // Alpha masks: mode 2 sets the alpha to the disc, mode 3 multiplies it.
    p_bufferfill_rectangle(&canvas,
                           PRect(cell.left + 42, cell.top + 80, cell.left + 96, cell.bottom - 2),
                           kDrawModeOpaque, 0xFF2080C0u);
    // Both masks act on the opaque blue rectangle just filled, so it has to come first. The discs
    // span 44 to 66 and 72 to 94 across, inside the rectangle's 42 to 96. They pass colour 0,
    // since alpha is what these modes change.
    render_filled_circle_with_options(&canvas, true, cell.left + 55, cell.top + 93, 11, -1, 0,
                                      kDrawModeAlphaOnly, 0, 0, 0, 0, 0, false);
    render_filled_circle_with_options(&canvas, true, cell.left + 83, cell.top + 93, 11, -1, 0,
                                      kDrawModeMultiplyAlpha, 0, 0, 0, 0, 0, false);
}

// Plain and shaded balls, and a rounded end drawn in the colours of the
// gradient it continues.
void BallsAndCorner(PBufferWindow& canvas, PRect cell)
{
    p_bufferfill_rectangle(&canvas, cell, kDrawModeOpaque, kPanel);
    // The first two balls differ only in the last argument, so plain and shaded can be compared at
    // the same size and colour.
    render_filled_circle(&canvas, cell.left + 26, cell.top + 28, 20, 0xFF3070E0u, false);
    render_filled_circle(&canvas, cell.left + 74, cell.top + 28, 20, 0xFF3070E0u, true);
    // Centre and radius both end in a half here, which puts the top and bottom of the ball on
    // whole rows: 28.5 - 16.5 = 12 and 28.5 + 16.5 = 45.
    render_filled_circle(&canvas, cell.left + 122, cell.top + 28.5f, 16.5f, 0xFFE07030u, true);
    const PRect bar(cell.left + 20, cell.top + 60, cell.left + 100, cell.bottom - 6);
    // The bar must be drawn before its round ends, because they take their colours from its
    // pixels. The gradient runs downwards, so each row of an end has a colour of its own to pick
    // up.
    p_fill_gradient_rectangle_all_channels(canvas, bar, PPoint(bar.left, bar.top), 0xFFF0D040u,
                                           PPoint(bar.left, bar.bottom), 0xFF803000u);
    // Half the bar's height, 42 / 2 = 21, so that a round end centred on the middle row meets the
    // bar's top and bottom edges without a step.
    const float radius = (bar.bottom - bar.top) / 2;
    // Right end: the colour of the bar's last column; left end: of its first.
    render_filled_circle_with_options_copy_colours(&canvas, true, bar.right, bar.top + radius,
                                                   radius, -1);
    render_filled_circle_with_options_copy_colours(&canvas, true, bar.left, bar.top + radius,
                                                   radius, 1);
}

// An angular sweep in a clipped square, and a second one over the frame but
// held by the view's clipping rectangle.
void Sweeps(PBufferWindow& canvas, PRect cell)
{
    p_bufferfill_rectangle(&canvas, cell, kDrawModeOpaque, kPanel);
    // Each sweep gets a view of its own, since the primitive fills the whole clipping rectangle;
    // given the canvas itself it would overwrite the other cells. The square runs from 6 to 72,
    // which puts the centre of 39 in its middle.
    PBufferWindow first =
        ClippedView(canvas, PRect(cell.left + 6, cell.top + 6, cell.left + 72, cell.top + 72));
    render_filled_circle_make_transparent_between_angles(&first, true, cell.left + 39,
                                                         cell.top + 39, 4.5f, 5.5f, 0xFF2060A0u,
                                                         0xFF202020u, 30, 8, -12, 0);
    PBufferWindow second =
        ClippedView(canvas, PRect(cell.left + 80, cell.top + 6, cell.right - 6, cell.top + 72));
    // The two angles come larger first here, 2.0 and then 1.0, while the other two calls pass them
    // rising. Swapping them would turn this into another case.
    render_filled_circle_make_transparent_between_angles(&second, false, cell.left + 113,
                                                         cell.top + 39, 2.0f, 1.0f, 0xFFFFD000u,
                                                         0x00000000u, 0, -20, 0, -60);
    PBufferWindow third =
        ClippedView(canvas, PRect(cell.left + 6, cell.top + 78, cell.right - 6, cell.bottom - 6));
    // A narrow sweep of 0.08 radian that stops just short of a full turn (2 * pi is about 6.283),
    // in a view much wider than it is high.
    render_filled_circle_make_transparent_between_angles(&third, true, cell.left + 74,
                                                         cell.top + 93, 6.2f, 6.28f, 0xFF000000u,
                                                         0xFF000000u, 40, 40, 40, 0);
}

// The two-point gradient: vertical, horizontal, diagonal, and diagonal with a
// translucent first colour over the checker.
void TwoPointGradients(PBufferWindow& canvas, PRect cell)
{
    Checker(canvas, cell);
    const float w = 33;
    const float top = cell.top + 4;
    const float bottom = cell.bottom - 4;
    // This one rectangle is shifted in place by 36 for each sample, so the calls below depend on
    // their order. The four start at 4, 40, 76 and 112, and the last ends at 145 of 148.
    PRect r(cell.left + 4, top, cell.left + 4 + w, bottom);
    // Both gradient points lie 10 pixels inside the rectangle, so there are rows before the first
    // point and after the second.
    p_fill_gradient_rectangle_all_channels(canvas, r, PPoint(r.left, top + 10), 0xFF000000u,
                                           PPoint(r.left, bottom - 10), 0xFFFFFFFFu);
    r.OffsetBy(w + 3, 0);
    p_fill_gradient_rectangle_all_channels(canvas, r, PPoint(r.left + 4, top), 0xFFFF0000u,
                                           PPoint(r.right - 4, top), 0xFF0000FFu);
    r.OffsetBy(w + 3, 0);
    p_fill_gradient_rectangle_all_channels(canvas, r, PPoint(r.left, top), 0xFF00FF00u,
                                           PPoint(r.right, bottom), 0xFFFF00FFu);
    r.OffsetBy(w + 3, 0);
    p_fill_gradient_rectangle_all_channels(canvas, r, PPoint(r.right, top), 0x80FFFF00u,
                                           PPoint(r.left, bottom), 0xFF0000FFu);
}

// Gradient rows, alpha rows in modes 1 and 0, and the alpha ramp rectangle.
void GradientRows(PBufferWindow& canvas, PRect cell)
{
    Checker(canvas, cell);
    const std::uint32_t pairs[6][2] = {
        {0xFF000000u, 0xFFFF0000u}, {0xFFFF0000u, 0xFF00FF00u}, {0xFF00FF00u, 0xFF0000FFu},
        {0xFFFFFFFFu, 0xFF000000u}, {0xFF204080u, 0xFFF0C020u}, {0xFF0000FFu, 0xFF0000FFu},
    };
    // Every colour pair fills a band of 4 rows at a step of 5, leaving one row of checker between
    // bands. Each band is 7 pixels shorter than the one above, which varies the length the colours
    // are spread over. The last pair has equal ends, the case with no colour difference.
    for (int i = 0; i < 6; i++)
        for (int row = 0; row < 4; row++)
            draw_gradient_hline(canvas, cell.left + 4, cell.right - 4 - float(i) * 7,
                                cell.top + 4 + float(i * 5 + row), pairs[i][0], pairs[i][1]);
    // Two bands of ten equal rows: alpha rising from 0 to 255 with blending, then from 255 to
    // 0x120 in opaque mode. 0x120 is 288, above what an 8-bit alpha can hold, so the second band
    // covers an end value out of range.
    for (int row = 0; row < 10; row++) {
        draw_gradient_hline_with_alpha(canvas, cell.left + 4, cell.right - 4,
                                       cell.top + 36 + float(row), 0xFFFFFFFFu, 0, 255,
                                       kDrawModeBlend);
        draw_gradient_hline_with_alpha(canvas, cell.left + 4, cell.right - 4,
                                       cell.top + 50 + float(row), 0xFF40E040u, 255, 0x120,
                                       kDrawModeOpaque);
    }
    // The left and right edges are fractional on purpose of coverage: 4.4 and 4.6 fall on either
    // side of half a pixel. Alpha runs from 16 to 240, short of both extremes.
    p_bufferfill_hgradient_rectangle(
        canvas, PRect(cell.left + 4.4f, cell.top + 64, cell.right - 4.6f, cell.bottom - 4),
        kDrawModeBlend, 0xFFE04020u, 16, 240);
}

// HCL gradients, horizontal and vertical, through the hue circle and across
// lightness.
void HclGradients(PBufferWindow& canvas, PRect cell)
{
    p_bufferfill_rectangle(&canvas, cell, kDrawModeOpaque, kPanel);
    // Red and blue differ only in hue, 20 against 260. That is 240 degrees one way round the
    // circle and 120 the other, so the colours in between reveal which way the gradient goes. Dark
    // and light share hue 140 and differ mainly in lightness.
    const ui_hcl_color red{20, 0.15f, 0.65f, 1};
    const ui_hcl_color blue{260, 0.15f, 0.65f, 1};
    const ui_hcl_color dark{140, 0.05f, 0.2f, 1};
    const ui_hcl_color light{140, 0.12f, 0.9f, 1};
    p_bufferfill_hgradient_rectangle(
        canvas, PRect(cell.left + 4, cell.top + 4, cell.right - 4, cell.top + 34), red, blue);
    // Hues 0 and 359 are almost a full circle apart when counted upwards but a single degree the
    // other way, which makes this strip the sharpest test of the direction.
    p_bufferfill_hgradient_rectangle(
        canvas, PRect(cell.left + 4, cell.top + 38, cell.right - 4, cell.top + 50),
        ui_hcl_color{0, 0.1f, 0.7f, 0.2f}, ui_hcl_color{359, 0.1f, 0.7f, 1});
    p_bufferfill_vgradient_rectangle(
        canvas, PRect(cell.left + 4, cell.top + 54, cell.left + 70, cell.bottom - 4), dark, light);
    p_bufferfill_vgradient_rectangle(
        canvas, PRect(cell.left + 74, cell.top + 54, cell.right - 4, cell.bottom - 4), blue, red);
}

// The alpha-only vertical ramp fading what is already drawn.
void AlphaRamps(PBufferWindow& canvas, PRect cell)
{
    Checker(canvas, cell);
    const PRect left(cell.left + 4, cell.top + 4, cell.left + 70, cell.bottom - 4);
    const PRect right(cell.left + 78, cell.top + 4, cell.right - 4, cell.bottom - 4);
    // Both areas are filled with opaque colour first, because the ramps below change alpha alone
    // and need colour to act on.
    p_bufferfill_rectangle(&canvas, left, kDrawModeOpaque, 0xFFC03060u);
    p_fill_gradient_rectangle_all_channels(canvas, right, PPoint(right.left, right.top),
                                           0xFF30C060u, PPoint(right.right, right.top),
                                           0xFF3060C0u);
    // The left area goes from full alpha to none, the right one the other way, from 40 to 255, so
    // falling and rising ramps are both covered.
    p_bufferfill_vgradient_rectangle_alphaonly(canvas, left, 255, 0);
    p_bufferfill_vgradient_rectangle_alphaonly(canvas, right, 40, 255);
}

// A small picture with a varied alpha, for the copies.
void MakePicture(PBufferWindow& picture)
{
    // The picture must be at least 2 pixels wide and high, because the scales divide by width - 1
    // and height - 1.
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++) {
            // Alpha goes from 80 in the first column to 80 + 175 = 255 in the last, so no pixel is
            // fully transparent. Each channel stays within 0 to 255, which lets them be packed by
            // shifts without masking.
            const auto alpha = std::uint32_t(80 + (x * 175) / (picture.width - 1));
            const auto red = std::uint32_t((x * 255) / (picture.width - 1));
            const auto green = std::uint32_t((y * 255) / (picture.height - 1));
            // Blue alternates between 0 and 200 in 5-pixel squares, which gives the copies sharp
            // edges as well as smooth ramps.
            const std::uint32_t blue = ((x / 5 + y / 5) % 2) * 200;
            picture.SetPixel(x, y, alpha << 24 | red << 16 | green << 8 | blue);
        }
}

// The picture copied, blended, and blended with global opacities.
void ImageCopies(PBufferWindow& canvas, PRect cell, PBufferWindow& picture)
{
    Checker(canvas, cell);
    // The target rectangles are built from the picture's own size, so the copies are not meant to
    // scale.
    const float w = float(picture.width);
    const float h = float(picture.height);
    const float x = cell.left + 6;
    p_copy_image_fast(canvas, picture, PRect(x, cell.top + 6, x + w, cell.top + 6 + h),
                      kCopyModeCopy);
    p_copy_image_fast(canvas, picture,
                      PRect(x + w + 8, cell.top + 6, x + 2 * w + 8, cell.top + 6 + h),
                      kCopyModeBlend);
    // Opacities out of 255: full, about 63 percent and about 25 percent. They act on top of the
    // picture's own alpha.
    const int alphas[3] = {255, 160, 64};
    for (int i = 0; i < 3; i++) {
        const float left = x + float(i) * (w + 4);
        p_copy_image_fast_global_alpha(canvas, picture,
                                       PRect(left, cell.top + 56, left + w, cell.top + 56 + h),
                                       kCopyModeBlend, alphas[i]);
    }
}

// A crisp patch and the same patch blurred.
void BlurredPatch(PBufferWindow& canvas, PRect cell)
{
    p_bufferfill_rectangle(&canvas, cell, kDrawModeOpaque, kPanel);
    // Both passes draw the same patch, the second 74 pixels to the right. Patches are 70 wide, so
    // 4 pixels separate them and the second ends exactly at the cell's right edge, 4 + 74 + 70 =
    // 148.
    for (int copy = 0; copy < 2; copy++) {
        const float left = cell.left + 4 + float(copy) * 74;
        const PRect patch(left, cell.top + 4, left + 70, cell.bottom - 4);
        p_bufferfill_rectangle(&canvas, patch, kDrawModeOpaque, 0xFF202840u);
        p_bufferfill_rectangle(&canvas, PRect(left + 8, cell.top + 12, left + 30, cell.top + 50),
                               kDrawModeOpaque, 0xFFF0F0F0u);
        render_filled_circle(&canvas, left + 48, cell.top + 36, 14, 0xFFE05020u, false);
        draw_antialiased_line_width(&canvas, left + 6, cell.bottom - 12, left + 64, cell.top + 62,
                                    0xFF60FF60u, 3, kDrawModeBlend);
        p_bufferfill_hatch(&canvas, PRect(left + 6, cell.top + 70, left + 64, cell.bottom - 18),
                           kDrawModeOpaque, 0xFFFFFF00u, true);
        // The blur works on pixels already in the canvas, so it must stay after everything else in
        // the patch. It runs on the second copy alone, leaving the first for comparison.
        if (copy == 1)
            p_blur_image(canvas, patch, 4);
    }
}

// Tab shapes through drawing lists: the shape, a shaded inner rectangle, a
// frame without corners, corner pixels, a line, a pixel and a picture, all
// anchored to the list's frame, drawn for three frames.
void DrawingLists(PBufferWindow& canvas, const PRect (&frames)[3], PBufferWindow& picture)
{
    using R = PDirectRenderer;
    // The 1 x 1 frame is a placeholder; the loop at the end sets a real one before each drawing.
    R list(PRect(0, 0, 1, 1));
    list.AddTab(0, R::kAnchorLeft, 0, R::kAnchorLeft, 0, R::kAnchorRight, 0, R::kAnchorRight,
                0xFF7090D0u, 0xFF203060u, 1.0f, kDrawModeOpaque);
    // Positions are pairs of offset and anchor, and the left and right anchors also serve as top
    // and bottom. In the first frame, (170, 370) to (310, 470), this rectangle goes from (176,
    // 378) to (304, 390): its height stays fixed while its width follows the frame.
    list.AddShadedFilledRect(6, R::kAnchorLeft, 8, R::kAnchorLeft, -6, R::kAnchorRight, 20,
                             R::kAnchorLeft, 0xFFFFE080u, 0xFFC04000u, 0, R::kAnchorSelf, 0,
                             R::kAnchorSelf, 0, R::kAnchorSelf | R::kAnchorRight, 0, R::kAnchorSelf,
                             kDrawModeOpaque);
    list.AddRectWithoutCorners(4, R::kAnchorLeft, 24, R::kAnchorLeft, -4, R::kAnchorRight, -4,
                               R::kAnchorRight, 0xFFFFFFFFu, 0xFF80FF80u, 0xFF8080FFu, 0xFFFF8080u,
                               kDrawModeOpaque);
    list.AddRectCorners(4, R::kAnchorLeft, 24, R::kAnchorLeft, -4, R::kAnchorRight, -4,
                        R::kAnchorRight, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                        kDrawModeOpaque);
    list.AddLine(8, R::kAnchorLeft, -8, R::kAnchorRight, -8, R::kAnchorRight, 28, R::kAnchorLeft,
                 0xFFFFFFFFu, kDrawModeOpaque);
    // A percentage is OR-ed into the anchor. In a frame 140 wide, 10 and 90 percent are 14 and 126
    // pixels from the left, and the line lies 10 above the bottom.
    list.AddHLine(0, R::kAnchorPercent | 10, -10, R::kAnchorRight, 0, R::kAnchorPercent | 90,
                  0x80FFFFFFu, kDrawModeBlend);
    list.AddVLine(0, R::kAnchorCenter, 26, R::kAnchorLeft, -6, R::kAnchorRight, 0xFFFFC000u,
                  kDrawModeOpaque);
    list.AddPixel(-2, R::kAnchorRight, 2, R::kAnchorLeft, 0xFFFF00FFu, kDrawModeOpaque);
    // Items are numbered from 0 in the order they are added, which makes this picture item 8.
    // Adding or removing an item above it means changing the number passed to AnchorOfItem below.
    list.AddRaster(0, R::kAnchorCenter, 4, R::kAnchorCenter, &picture, true, kCopyModeBlend);
    // Around the picture's lower right corner (right and bottom of item 8).
    const std::uint16_t pictureFar = R::AnchorOfItem(8) | R::kAnchorRight;
    // Offsets of -12 and -8 to 4 and 4 give a 16 x 12 rectangle across the picture's corner. It
    // moves with the picture, which is itself centred in the frame.
    list.AddRect(-12, pictureFar, -8, pictureFar, 4, pictureFar, 4, pictureFar, 0xFF00FFFFu,
                 kDrawModeOpaque);
    // The list is built once and its anchors are worked out against each frame in turn, so
    // SetFrameRectangle has to precede Render. The negative inset grows the panel 4 pixels beyond
    // the frame on every side.
    for (const PRect& frame : frames) {
        p_bufferfill_rectangle(&canvas, frame.InsetByTmp(-4, -4), kDrawModeOpaque, kPanel);
        list.SetFrameRectangle(frame);
        list.Render(&canvas);
    }
}

} // namespace

// Returns 0 once the scene is drawn and -1 for a null argument, an unsuitable canvas, an unknown
// name or a failed picture buffer. On all of these the canvas is left as it was. For the
// containers scene the result is whatever that scene returns.
int RenderScene(const char* name, PBufferWindow* canvas)
{
    if (name == nullptr || canvas == nullptr)
        return -1;
    // The cells are placed in absolute coordinates and the views assume 4 bytes per pixel, so
    // another size, origin or pixel format is refused before anything is drawn.
    if (canvas->pixels == nullptr || canvas->bytes_per_pixel != 4 || canvas->width != kSceneWidth ||
        canvas->height != kSceneHeight || canvas->origin != PPoint(0, 0))
        return -1;
    if (std::strcmp(name, "containers") == 0)
        return RenderContainersScene(canvas);
    if (std::strcmp(name, "primitives") != 0)
        return -1;
    PBufferWindow picture;
    // Allocated before the first fill, so a failure here leaves no half-drawn scene behind.
    if (picture.SetTo(PRect(0, 0, 40, 30), 4) != 0)
        return -1;
    MakePicture(picture);

    // Has to come before the cells: it covers the margins between them, which the helpers leave
    // alone.
    p_bufferfill_rectangle(canvas, canvas->FrameRectangle(), kDrawModeOpaque,
                           kPrimitivesBackground);
    PBufferWindow& c = *canvas;
    FillModes(c, Cell(0, 0));
    BordersAndHatches(c, Cell(1, 0));
    AntialiasedLines(c, Cell(2, 0));
    StrokedLines(c, Cell(3, 0));
    DiscsAndRings(c, Cell(0, 1));
    BallsAndCorner(c, Cell(1, 1));
    Sweeps(c, Cell(2, 1));
    TwoPointGradients(c, Cell(3, 1));
    GradientRows(c, Cell(0, 2));
    HclGradients(c, Cell(1, 2));
    AlphaRamps(c, Cell(2, 2));
    ImageCopies(c, Cell(3, 2), picture);
    BlurredPatch(c, Cell(0, 3));
    // Three frames of different sizes, 140 x 100, 108 x 80 and 140 x 74, so that one list shows
    // how its anchors adapt.
    const PRect tabs[3] = {Cell(1, 3).InsetByTmp(4, 4), Cell(2, 3).InsetByTmp(20, 14),
                           PRect(Cell(3, 3).left + 4, Cell(3, 3).top + 30, Cell(3, 3).right - 4,
                                 Cell(3, 3).bottom - 4)};
    DrawingLists(c, tabs, picture);
    return 0;
}
