/*
 * Checks a pixel buffer that either owns its block of pixels or only views memory held elsewhere,
 * from construction through drawing access to failed allocation. The tests build a buffer on a
 * local array, a guarded canvas or its own allocation, call it, then compare both the returned
 * values and the raw pixels behind it. ExpectEdges and ExpectHoldsNothing state the two results
 * that recur: an exact rectangle, and a buffer with no pixels. Integer coordinates count from the
 * buffer's top-left pixel, while points and rectangles are in drawing coordinates and are shifted
 * by the origin. Cached image views stay alive for the whole process, so the images they are made
 * from are static.
 */
#include "framework/UtilityKit/PBufferWindow.h"

#include "framework/KernelKit/PStatus.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/NonFinite.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace
{

using test_support::GuardedCanvas;

using test_support::kInf;
using test_support::kNaN;

// Compares floats exactly, so an edge that came out as NaN fails even against NaN. The name tells
// table cases apart in the failure output, since they share these lines.
void ExpectEdges(const PRect& r, float left, float top, float right, float bottom, const char* name)
{
    EXPECT_EQ(r.left, left) << name;
    EXPECT_EQ(r.top, top) << name;
    EXPECT_EQ(r.right, right) << name;
    EXPECT_EQ(r.bottom, bottom) << name;
}

// A buffer that holds no pixels claims no size and hands out no pixel.
void ExpectHoldsNothing(const PBufferWindow& b, const char* name)
{
    // The fields are checked first, then each way of asking for a pixel, so a stale size or clip
    // left beside a null pointer shows up here.
    EXPECT_EQ(b.pixels, nullptr) << name;
    EXPECT_FALSE(b.owns_pixels) << name;
    EXPECT_EQ(b.width, 0) << name;
    EXPECT_EQ(b.height, 0) << name;
    EXPECT_EQ(b.BufferSize(), 0) << name;
    // Accepts both an invalid clip and an empty one such as the default (0, 0, 0, 0).
    EXPECT_FALSE(b.clip.IsValidAndNotEmpty()) << name;
    void* first = nullptr;
    // No real result is negative, because a skip counts pixels. Finding -7 afterwards proves that
    // the call left the output alone.
    int skip = -7;
    const PRect touched = b.PointerAndStep(PRect(-1e6f, -1e6f, 1e6f, 1e6f), &first, &skip);
    // The edges (0, 0, -1, -1) are an invalid rectangle, with right below left, and stand for
    // "nothing touched". That differs from (0, 0, 0, 0), which is empty but valid.
    ExpectEdges(touched, 0, 0, -1, -1, name);
    EXPECT_EQ(first, nullptr) << name;
    EXPECT_EQ(skip, -7) << name;
    // The origin is the point that maps to column 0, row 0, the first pixel any non-empty buffer
    // would hand out. With width and height 0 even that point must miss.
    EXPECT_EQ(b.PointerForPoint(b.origin.x, b.origin.y), nullptr) << name;
    EXPECT_EQ(b.PointerForPointNoClipping(b.origin.x, b.origin.y), nullptr) << name;
    EXPECT_EQ(b.GetPixel(0, 0), 0u) << name;
}

TEST(PBufferWindow, DefaultIsAnEmptyView)
{
    const PBufferWindow b;
    EXPECT_EQ(b.origin.x, 0.0f);
    EXPECT_EQ(b.origin.y, 0.0f);
    ExpectEdges(b.clip, 0, 0, 0, 0, "default");
    EXPECT_EQ(b.bytes_per_pixel, 0);
    EXPECT_EQ(b.InitCheck(), kStatusOk);
    ExpectHoldsNothing(b, "default");
}

TEST(PBufferWindow, ViewsOnOutsidePixelsNeverOwnThem)
{
    std::uint32_t pixels[4 * 3] = {};
    // Right and bottom edges are exclusive: 14 - 10 gives 4 columns and 23 - 20 gives 3 rows,
    // matching the 12 array elements.
    const PBufferWindow whole(PRect(10, 20, 14, 23), 4, pixels);
    EXPECT_EQ(whole.origin.x, 10.0f);
    EXPECT_EQ(whole.origin.y, 20.0f);
    EXPECT_EQ(whole.width, 4);
    EXPECT_EQ(whole.height, 3);
    EXPECT_EQ(whole.bytes_per_pixel, 4);
    EXPECT_EQ(whole.pixels, pixels);
    EXPECT_FALSE(whole.owns_pixels);
    ExpectEdges(whole.ClippingRectangle(), 10, 20, 14, 23, "clip = frame");
    ExpectEdges(whole.FrameRectangle(), 10, 20, 14, 23, "frame");
    // Bytes, not pixels: 4 bytes x 4 columns x 3 rows = 48.
    EXPECT_EQ(whole.BufferSize(), 4 * 4 * 3);

    const PBufferWindow clipped(PRect(10, 20, 14, 23), PRect(11, 21, 13, 22), 4, pixels);
    ExpectEdges(clipped.ClippingRectangle(), 11, 21, 13, 22, "own clip");
    EXPECT_FALSE(clipped.owns_pixels);

    // Widths are truncated toward zero.
    PBufferWindow repointed;
    repointed.SetTo(PRect(0, 0, 3.9f, 2.5f), PRect(0, 0, 3, 2), 4, pixels);
    // Rounding to nearest would have turned 3.9 into 4. Truncation keeps the buffer from claiming
    // a column that the frame covers only in part.
    EXPECT_EQ(repointed.width, 3);
    EXPECT_EQ(repointed.height, 2);
    EXPECT_EQ(repointed.pixels, pixels);
    EXPECT_FALSE(repointed.owns_pixels);

    // The frame alone would give 10 x 10. The null pointer overrides it, so that no later call
    // computes an address from null.
    const PBufferWindow onNothing(PRect(5, 5, 15, 15), 4, nullptr);
    ExpectHoldsNothing(onNothing, "null pixels");
}

TEST(PBufferWindow, AllocatingConstructorOwnsZeroedPixels)
{
    PBufferWindow b(PRect(5, 6, 8, 10), 4);
    ASSERT_EQ(b.InitCheck(), kStatusOk);
    ASSERT_NE(b.pixels, nullptr);
    EXPECT_TRUE(b.owns_pixels);
    EXPECT_EQ(b.origin.x, 5.0f);
    EXPECT_EQ(b.origin.y, 6.0f);
    EXPECT_EQ(b.width, 3);
    EXPECT_EQ(b.height, 4);
    ExpectEdges(b.clip, 5, 6, 8, 10, "clip");
    // Indexes the block directly, bypassing GetPixel, so the zeroing itself is tested and not the
    // accessor's zero for a miss.
    for (int i = 0; i < 3 * 4; i++)
        EXPECT_EQ(b.pixels[i], 0u) << i;

    // A zero-width frame is no failure: the buffer has that size.
    PBufferWindow thin(PRect(3, 4, 3, 14), 4);
    EXPECT_EQ(thin.InitCheck(), kStatusOk);
    EXPECT_EQ(thin.width, 0);
    EXPECT_EQ(thin.height, 10);
    // Zero pixels need no block, so a null pointer together with kStatusOk is a legal state.
    // InitCheck, not the pointer, tells whether creation failed.
    EXPECT_EQ(thin.pixels, nullptr);

    // Re-allocating frees the old block (a leak shows under the sanitizers).
    ASSERT_EQ(b.SetTo(PRect(0, 0, 2, 2), 4), kStatusOk);
    EXPECT_EQ(b.width, 2);
    EXPECT_TRUE(b.owns_pixels);
}

TEST(PBufferWindow, CopiesAreViewsAndMovesHandOwnershipOver)
{
    PBufferWindow owner(PRect(0, 0, 4, 4), 4);
    ASSERT_EQ(owner.InitCheck(), kStatusOk);
    // Narrowed before the copy is made, so the copy's clip can be told apart from one rebuilt from
    // the frame.
    owner.clip = PRect(1, 1, 3, 3);

    const PBufferWindow copy(owner);
    EXPECT_EQ(copy.pixels, owner.pixels);
    EXPECT_FALSE(copy.owns_pixels);
    EXPECT_TRUE(owner.owns_pixels);
    ExpectEdges(copy.clip, 1, 1, 3, 3, "copied clip");
    // Writes through the owner and reads through the copy, which proves that both use one block.
    // It follows that a copy must not be used after its owner has released the pixels.
    owner.SetPixel(2, 1, 0xFF112233u);
    EXPECT_EQ(copy.GetPixel(2, 1), 0xFF112233u);

    // Exactly one buffer may hold the ownership flag for a block, otherwise both destructors would
    // free it. The moved-from object is read on purpose here, and its cleared flag is the point of
    // the check.
    PBufferWindow moved(std::move(owner));
    EXPECT_TRUE(moved.owns_pixels);
    EXPECT_FALSE(owner.owns_pixels);
    EXPECT_EQ(moved.GetPixel(2, 1), 0xFF112233u);

    PBufferWindow assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(assigned.owns_pixels);
    EXPECT_FALSE(moved.owns_pixels);

    // Assigning a view of its own pixels to the owner keeps them alive and
    // owned.
    PBufferWindow narrowed(assigned);
    narrowed.clip = PRect(0, 0, 2, 2);
    // Both sides point at the same block. An assignment that freed the old pixels before looking
    // at the source would leave the owner on freed memory, and one that copied the source's flag
    // would leave the block with no owner.
    assigned = narrowed;
    EXPECT_TRUE(assigned.owns_pixels);
    ExpectEdges(assigned.clip, 0, 0, 2, 2, "view assigned to its owner");
    // Column 2 lies outside the new clip, which ends at 2, yet it still reads back: GetPixel is
    // bounded by the buffer, not by the clip.
    EXPECT_EQ(assigned.GetPixel(2, 1), 0xFF112233u);
    // The source is a view, so it has no ownership to hand over. Taking its false flag would leak
    // the block.
    assigned = std::move(narrowed);
    EXPECT_TRUE(assigned.owns_pixels);
    EXPECT_EQ(assigned.GetPixel(2, 1), 0xFF112233u);
}

TEST(PBufferWindow, RepointingAnOwnerReleasesItsPixels)
{
    // Declared outside the inner scope so that it outlives the buffer and can be read after the
    // destructor has run.
    std::uint32_t outside[2 * 2] = {1, 2, 3, 4};
    {
        PBufferWindow b(PRect(0, 0, 8, 8), 4);
        ASSERT_TRUE(b.owns_pixels);
        // The overload that takes a pixel pointer makes a view. The two-argument one used
        // elsewhere allocates.
        b.SetTo(PRect(0, 0, 2, 2), PRect(0, 0, 2, 2), 4, outside);
        // The destructor must not free the outside pixels.
        EXPECT_FALSE(b.owns_pixels);
        // Index 1 * 2 + 1 = 3 holds the value 4, so the read comes from the new pixels and uses
        // the new row length of 2.
        EXPECT_EQ(b.GetPixel(1, 1), 4u);
    }
    EXPECT_EQ(outside[3], 4u);
}

TEST(PBufferWindow, PixelAccessOutsideTheBufferReadsZeroAndWritesNothing)
{
    GuardedCanvas canvas(5, 4, 0xFF000000u);
    PBufferWindow view = canvas.View();
    struct Case {
        int x, y;
    };
    // One step past each side, then far out on both axes. Each axis needs its own check: {5, 0} as
    // y * width + x is 5, which is the valid first pixel of row 1.
    const Case outside[] = {{-1, 0}, {5, 0}, {0, 4}, {0, -1}, {-100000, 100000}};
    for (const Case& c : outside) {
        EXPECT_EQ(view.GetPixel(c.x, c.y), 0u) << c.x << "," << c.y;
        view.SetPixel(c.x, c.y, 0x12345678u);
    }
    // A write that wrapped into a neighbouring row would stay within the canvas, so the canvas
    // pixels are checked as well as the guards.
    EXPECT_EQ(canvas.CountChanged(0xFF000000u), 0);
    EXPECT_TRUE(canvas.GuardsIntact());

    // The clipping rectangle does not limit SetPixel.
    PBufferWindow clipped = canvas.View(PRect(1, 1, 2, 2));
    // (4, 3) is the last pixel of the 5 x 4 canvas and well outside the clip, which covers only
    // pixel (1, 1).
    clipped.SetPixel(4, 3, 0x12345678u);
    EXPECT_EQ(canvas.At(4, 3), 0x12345678u);
    EXPECT_EQ(clipped.GetPixel(4, 3), 0x12345678u);
}

TEST(PBufferWindow, PixelAtAPointUsesDrawingCoordinates)
{
    std::uint32_t pixels[4 * 3] = {};
    // Each pixel carries its own index, so a wrong row or column yields a wrong value.
    for (int i = 0; i < 4 * 3; i++)
        pixels[i] = 0xFF000000u | std::uint32_t(i);
    const PBufferWindow b(PRect(100, 50, 104, 53), 4, pixels);
    // Subtracting the origin gives (1.7, 2.2), which rounds down to column 1, row 2, index 9.
    EXPECT_EQ(b.GetPixel(PPoint(101.7f, 52.2f)), pixels[2 * 4 + 1]);
    EXPECT_EQ(b.GetPixel(PPoint(100, 50)), pixels[0]);
    // 99.99 is -0.01 from the left edge. Truncating toward zero would make that column 0, so it
    // must be rejected or rounded down first. 104 and 53 are the exclusive far edges, and NaN
    // fails every ordered comparison.
    const PPoint outside[] = {{99.99f, 50}, {104, 50}, {100, 53}, {kNaN, 51}, {-kInf, 51}};
    for (const PPoint& p : outside)
        EXPECT_EQ(b.GetPixel(p), 0u) << p.x << "," << p.y;
}

TEST(PBufferWindow, PointerForPointFollowsTheClippingRectangle)
{
    std::vector<std::uint32_t> pixels(100 * 100);
    const PBufferWindow b(PRect(0, 0, 100, 100), PRect(10, 10, 50, 50), 4, pixels.data());
    // The clip covers 10 up to but not including 50 on both axes: 9.99 and 50 miss, while 49.5
    // falls in column 49.
    EXPECT_EQ(b.PointerForPoint(9.99f, 20), nullptr);
    EXPECT_EQ(b.PointerForPoint(49.5f, 20), &pixels[20 * 100 + 49]);
    EXPECT_EQ(b.PointerForPoint(50, 20), nullptr);
    EXPECT_EQ(b.PointerForPoint(20, 50), nullptr);
    EXPECT_EQ(b.PointerForPoint(kNaN, 20), nullptr);
    EXPECT_EQ(b.PointerForPoint(20, kInf), nullptr);
    // Without clipping the frame decides.
    EXPECT_EQ(b.PointerForPointNoClipping(9.99f, 20), &pixels[20 * 100 + 9]);
    EXPECT_EQ(b.PointerForPointNoClipping(99.9f, 99.9f), &pixels[99 * 100 + 99]);
    EXPECT_EQ(b.PointerForPointNoClipping(100, 0), nullptr);
    EXPECT_EQ(b.PointerForPointNoClipping(-0.01f, 0), nullptr);
    // 1e30 does not fit an int, and converting such a float is undefined in C++, so the range has
    // to be settled before any conversion.
    EXPECT_EQ(b.PointerForPointNoClipping(1e30f, 0), nullptr);

    // Points below the origin's axes round down: -19.5 is in column 0 of a
    // buffer starting at -20.
    const PBufferWindow shifted(PRect(-20, -10, 80, 90), 4, pixels.data());
    EXPECT_EQ(shifted.PointerForPoint(-19.5f, -9.2f), &pixels[0]);
    // -0.5 + 20 = 19.5 gives column 19, and 0.5 + 10 = 10.5 gives row 10. Truncating -0.5 to 0
    // before adding the origin would give column 20.
    EXPECT_EQ(shifted.PointerForPoint(-0.5f, 0.5f), &pixels[10 * 100 + 19]);
}

TEST(PBufferWindow, PointerAndStepTouchesEveryPartlyCoveredPixel)
{
    struct Case {
        const char* name;
        PPoint origin;
        // Set on the buffer directly, in drawing coordinates like the origin, so it does not
        // follow when the origin changes.
        PRect clip;
        PRect r;
        // The requested rectangle widened to whole pixels, then cut to the clip and the buffer.
        // 10.2 to 20.1 becomes 10 to 21, because left and top round down while right and bottom
        // round up.
        PRect touched;
        // The skip is the number of pixels from the end of the touched run in one row to its start
        // in the next: 100 - (21 - 10) = 89 for the first case, and 0 when whole rows are touched.
        int column, row, skip; // of the first pixel, when touched
    };
    // A default PRect is invalid, and the loop below uses that to choose which outputs to expect.
    const PRect none;
    // Reaches far past the 100 x 100 buffer, so in these cases the buffer's own size has to do the
    // cutting.
    const PRect large(-1000, -1000, 1000, 1000);
    // Zero-width and inverted rectangles touch nothing, but a sliver from 10.2 to 10.3 touches one
    // whole pixel. With the origin at -20, 0.5 to 3 maps to columns 20 to 23, so the skip is 97.
    // At 3e7 adjacent floats are 2 apart, too coarse to name single pixels, so nothing is touched.
    // A NaN in the rectangle, clip or origin has the same result.
    const Case cases[] = {
        {"fractional edges", {0, 0}, large, {10.2f, 5.7f, 20.1f, 6.3f}, {10, 5, 21, 7}, 10, 5, 89},
        {"zero width", {0, 0}, large, {10.2f, 5, 10.2f, 6}, none, 0, 0, 0},
        {"one pixel", {0, 0}, large, {10.2f, 5, 10.3f, 6}, {10, 5, 11, 6}, 10, 5, 99},
        {"inverted", {0, 0}, large, {20, 5, 10, 6}, none, 0, 0, 0},
        {"outside the clip", {0, 0}, {10, 10, 50, 50}, {60, 60, 70, 70}, none, 0, 0, 0},
        {"cut to the clip",
         {0, 0},
         {10, 10, 50, 50},
         {0, 0, 200, 200},
         {10, 10, 50, 50},
         10,
         10,
         60},
        {"empty clip", {0, 0}, {10, 10, 10, 50}, {0, 0, 200, 200}, none, 0, 0, 0},
        {"huge", {0, 0}, large, {-1e30f, -1e30f, 1e30f, 1e30f}, {0, 0, 100, 100}, 0, 0, 0},
        {"infinite", {0, 0}, large, {-kInf, -kInf, kInf, kInf}, {0, 0, 100, 100}, 0, 0, 0},
        {"NaN left", {0, 0}, large, {kNaN, 0, 5, 5}, none, 0, 0, 0},
        {"NaN bottom", {0, 0}, large, {0, 0, 5, kNaN}, none, 0, 0, 0},
        {"NaN clip", {0, 0}, {kNaN, 0, 50, 50}, {0, 0, 5, 5}, none, 0, 0, 0},
        {"shifted origin, corner",
         {-20, 30},
         large,
         {-25.5f, 29, -10.5f, 31.5f},
         {-20, 30, -10, 32},
         0,
         0,
         90},
        {"shifted origin, inside",
         {-20, 30},
         large,
         {0.5f, 40.2f, 3, 41},
         {0, 40, 3, 41},
         20,
         10,
         97},
        {"NaN origin", {kNaN, 0}, large, {0, 0, 5, 5}, none, 0, 0, 0},
        {"origin beyond float precision",
         {3e7f, 0},
         {3e7f, 0, 3e7f + 100, 100},
         {3e7f, 0, 3e7f + 100, 100},
         none,
         0,
         0,
         0},
    };
    std::vector<std::uint32_t> pixels(100 * 100);
    for (const Case& c : cases) {
        PBufferWindow b(PRect(0, 0, 100, 100), 4, pixels.data());
        // Owners set both directly; the clip may then reach past the frame.
        b.origin = c.origin;
        b.clip = c.clip;
        // A real address that no case expects as its first pixel, so it can be mistaken neither
        // for a result nor for a null written on failure.
        void* const untouched = &pixels[1];
        void* first = untouched;
        int skip = -7;
        const PRect touched = b.PointerAndStep(c.r, &first, &skip);
        ExpectEdges(touched, c.touched.left, c.touched.top, c.touched.right, c.touched.bottom,
                    c.name);
        if (c.touched.IsValid()) {
            // The pointer counts from the buffer's first pixel, not from drawing position (0, 0):
            // in the inside case 10 * 100 + 20 = 1020.
            EXPECT_EQ(first, &pixels[std::size_t(c.row) * 100 + std::size_t(c.column)]) << c.name;
            EXPECT_EQ(skip, c.skip) << c.name;
        } else {
            // When nothing is touched both outputs keep their old values, so callers must test the
            // returned rectangle before using them.
            EXPECT_EQ(first, untouched) << c.name;
            EXPECT_EQ(skip, -7) << c.name;
        }
        // Starts with edges that no case expects, so a call that fails to write the rectangle is
        // noticed, including when nothing is touched.
        PRect fast(1, 2, 3, 4);
        // Must agree with PointerAndStep in every case, and must accept null for the outputs the
        // caller does not want.
        b.PointerAndStepFast(c.r, fast, nullptr, nullptr);
        ExpectEdges(fast, touched.left, touched.top, touched.right, touched.bottom, c.name);
    }
}

TEST(PBufferWindow, FractionalOriginNeverReachesPastTheBuffer)
{
    // Buffers drawn into sit at whole pixels; one that does not must still
    // keep the touched run inside its rows.
    std::vector<std::uint32_t> pixels(10 * 10);
    const PBufferWindow b(PRect(0.5f, 0.5f, 10.5f, 10.5f), 4, pixels.data());
    void* first = nullptr;
    // Starts at -1 because the expected value is 0. A zero start would hide a missing write.
    int skip = -1;
    const PRect touched = b.PointerAndStep(PRect(-100, -100, 100, 100), &first, &skip);
    // The edges come back on the buffer's own half-pixel grid. Rounding outward to whole
    // coordinates would give 0 to 11, which is 11 columns in a 10-column row.
    ExpectEdges(touched, 0.5f, 0.5f, 10.5f, 10.5f, "whole buffer");
    EXPECT_EQ(first, pixels.data());
    EXPECT_EQ(skip, 0);
    // Relative to the origin this is 9.4 to 9.7, which widens to column 9 alone. Adding 0.5 back
    // gives 9.5 to 10.5, and the pixel index is 9 * 10 + 9 = 99.
    const PRect inner = b.PointerAndStep(PRect(9.9f, 9.9f, 10.2f, 10.2f), &first, &skip);
    ExpectEdges(inner, 9.5f, 9.5f, 10.5f, 10.5f, "last pixel");
    EXPECT_EQ(first, &pixels[99]);
}

TEST(PBufferWindow, RotateClockwiseTurnsTheImageAQuarter)
{
    // A B C        D A
    // D E F  --->  E B
    //              F C
    std::uint32_t source[3 * 2] = {'A', 'B', 'C', 'D', 'E', 'F'};
    std::uint32_t rotated[2 * 3] = {};
    const PBufferWindow from(PRect(0, 0, 3, 2), 4, source);
    // Width and height are swapped against the source. Pixel (x, y) lands at (source height - 1 -
    // y, x), so D at (0, 1) goes to (0, 0) and C at (2, 0) goes to (1, 2).
    PBufferWindow to(PRect(0, 0, 2, 3), 4, rotated);
    from.RotateClockwise(&to);
    const std::uint32_t expected[2 * 3] = {'D', 'A', 'E', 'B', 'F', 'C'};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(rotated[i], expected[i]) << i;

    // A destination too small takes what fits.
    std::uint32_t small[2 * 2] = {};
    PBufferWindow cut(PRect(0, 0, 2, 2), 4, small);
    from.RotateClockwise(&cut);
    // The 2 x 2 result is D A over E B. The third row, F C, is dropped instead of being written
    // past the array.
    EXPECT_EQ(small[0], 'D');
    EXPECT_EQ(small[3], 'B');
    // There is nothing to compare: the call only has to return.
    from.RotateClockwise(nullptr);
}

TEST(PBufferWindow, SelectedAndDisabledImagesKeepTheirShape)
{
    struct Case {
        // Selecting keeps the alpha byte and replaces the colour with 1E96FF. Disabling keeps the
        // colour and halves alpha, rounding down: 0xFF becomes 0x7F and 0x01 becomes 0.
        std::uint32_t pixel, selected, disabled;
    };
    const Case cases[] = {
        {0x00000000u, 0x001E96FFu, 0x00000000u}, // transparent stays transparent
        {0x00ABCDEFu, 0x001E96FFu, 0x00ABCDEFu}, {0x80112233u, 0x801E96FFu, 0x40112233u},
        {0xFF445566u, 0xFF1E96FFu, 0x7F445566u}, {0x01FFFFFFu, 0x011E96FFu, 0x00FFFFFFu},
    };
    constexpr int kCount = sizeof(cases) / sizeof(cases[0]);
    // Both functions change pixels in place, so each gets its own copy of the input.
    std::uint32_t a[kCount], b[kCount];
    for (int i = 0; i < kCount; i++)
        a[i] = b[i] = cases[i].pixel;
    PBufferWindow selected(PRect(0, 0, kCount, 1), 4, a);
    PBufferWindow disabled(PRect(0, 0, kCount, 1), 4, b);
    // The result is the argument itself, not a new buffer, so there is nothing extra to delete.
    EXPECT_EQ(MakeSelected(&selected), &selected);
    EXPECT_EQ(MakeDisabled(&disabled), &disabled);
    for (int i = 0; i < kCount; i++) {
        EXPECT_EQ(a[i], cases[i].selected) << i;
        EXPECT_EQ(b[i], cases[i].disabled) << i;
    }

    // An empty buffer and a null pointer are both handed straight back.
    PBufferWindow empty;
    EXPECT_EQ(MakeSelected(&empty), &empty);
    EXPECT_EQ(MakeDisabled(nullptr), nullptr);
}

TEST(PBufferWindow, CloneOwnsAnIndependentCopy)
{
    std::uint32_t pixels[3 * 2] = {1, 2, 3, 4, 5, 6};
    const PBufferWindow view(PRect(7, 8, 10, 10), PRect(8, 8, 10, 9), 4, pixels);
    // The parameter is a non-const pointer although the source must stay unchanged. The cast is
    // valid only while the function does not write to the view, which is itself a const object.
    PBufferWindow* clone = DuplicateBufferWindow(const_cast<PBufferWindow*>(&view));
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->owns_pixels);
    // The source is only a view, yet the clone gets its own block. This is the difference from the
    // copy constructor, which shares pixels.
    EXPECT_NE(clone->pixels, pixels);
    EXPECT_EQ(clone->origin.x, 7.0f);
    EXPECT_EQ(clone->origin.y, 8.0f);
    ExpectEdges(clone->clip, 8, 8, 10, 9, "clone's clip");
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(clone->pixels[i], pixels[i]) << i;
    clone->SetPixel(1, 1, 0xFFFFFFFFu);
    // Pixel (1, 1) is index 1 * 3 + 1 = 4. The original keeps its 5 after the clone was
    // overwritten there.
    EXPECT_EQ(pixels[4], 5u);
    delete clone;

    const PBufferWindow empty;
    PBufferWindow* emptyClone = empty.CloneWithImageData();
    // Cloning an empty buffer still yields an object that the caller must delete. Null comes back
    // only for a null argument below.
    ASSERT_NE(emptyClone, nullptr);
    ExpectHoldsNothing(*emptyClone, "clone of an empty buffer");
    delete emptyClone;
    EXPECT_EQ(DuplicateBufferWindow(nullptr), nullptr);
}

// An embedded image: 18-byte header, then width x height pixels (blue,
// green, red, alpha), top row first. Placed two bytes into word storage so
// that the pixels are 4-byte aligned, as the program's images are.
struct EmbeddedImage {
    std::vector<std::uint32_t> storage;
    // Points into storage. A copied EmbeddedImage would still point at the first one's storage, so
    // use the object where it was built.
    unsigned char* data;

    EmbeddedImage(int width, int height, std::uint32_t firstPixel)
        : storage(std::size_t(width) * std::size_t(height) + 6, 0)
    {
        // The 2-byte offset plus the 18-byte header puts the first pixel at byte 20, a multiple of
        // 4. The 6 extra words give 24 bytes, enough for those 20.
        data = reinterpret_cast<unsigned char*>(storage.data()) + 2;
        // Type 2 (uncompressed true colour), 32 bits, top-left origin.
        data[2] = 2;
        data[12] = static_cast<unsigned char>(width & 0xFF);
        data[13] = static_cast<unsigned char>(width >> 8);
        data[14] = static_cast<unsigned char>(height & 0xFF);
        data[15] = static_cast<unsigned char>(height >> 8);
        data[16] = 32;
        // 0x20 marks the top row as first, and the low 8 is the number of alpha bits.
        data[17] = 0x28;
        for (int i = 0; i < width * height; i++) {
            // Values count up from firstPixel in row order, so a test can predict any pixel from
            // its index.
            const std::uint32_t p = firstPixel + std::uint32_t(i);
            unsigned char* at = data + 18 + 4 * i;
            at[0] = static_cast<unsigned char>(p);       // blue
            at[1] = static_cast<unsigned char>(p >> 8);  // green
            at[2] = static_cast<unsigned char>(p >> 16); // red
            at[3] = static_cast<unsigned char>(p >> 24); // alpha
        }
    }
};

TEST(PBufferWindow, EmbeddedImagesAreViewedInPlace)
{
    // 258 = 0x0102 columns: both bytes of the little-endian width count.
    const EmbeddedImage image(258, 2, 0x80102030u);
    PBufferWindow* view = MakeTGAToBufferWindow(image.data);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->width, 258);
    EXPECT_EQ(view->height, 2);
    EXPECT_EQ(view->bytes_per_pixel, 4);
    // The address is compared, not just the contents, to show that no pixel was copied.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(view->pixels), image.data + 18);
    EXPECT_FALSE(view->owns_pixels);
    EXPECT_EQ(view->origin.x, 0.0f);
    ExpectEdges(view->clip, 0, 0, 258, 2, "image clip");
    EXPECT_EQ(view->GetPixel(0, 0), 0x80102030u);
    // Index 1 * 258 + 1 = 259. Dropping the high byte would give a width of 2 and a different
    // pixel here.
    EXPECT_EQ(view->GetPixel(1, 1), 0x80102030u + 259u);
    // Frees only the view object. The pixels stay with the image because the view does not own
    // them.
    delete view;

    PBufferWindow placed;
    // Set before the call, since the view is placed by the origin it already has.
    placed.origin = PPoint(7, 8);
    TGAToBufferWindow(image.data, &placed);
    EXPECT_EQ(placed.origin.x, 7.0f);
    EXPECT_EQ(placed.origin.y, 8.0f);
    EXPECT_EQ(placed.width, 258);
    EXPECT_EQ(placed.height, 2);
    // The clip is set from (0, 0) and the image size and does not follow the origin (7, 8). A
    // caller who places a view this way has to set the clip as well.
    ExpectEdges(placed.clip, 0, 0, 258, 2, "clip of a placed view");
    EXPECT_EQ(reinterpret_cast<unsigned char*>(placed.pixels), image.data + 18);
    EXPECT_FALSE(placed.owns_pixels);
}

TEST(PBufferWindow, CachedImageViewsAreMadeOncePerImage)
{
    // The cached views live for the whole process, and so must the images.
    static const EmbeddedImage first(2, 2, 0xFF000001u);
    static const EmbeddedImage second(1, 3, 0xFF000010u);
    PBufferWindow* a = TGAToBufferWindow(first.data);
    ASSERT_NE(a, nullptr);
    // The second call returns the same object, so callers share it and must not delete it.
    EXPECT_EQ(TGAToBufferWindow(first.data), a);
    PBufferWindow* b = TGAToBufferWindow(second.data);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    EXPECT_EQ(b->height, 3);
    // Index 1 * 2 + 1 = 3 added to 0xFF000001. Reading it after the second image was loaded shows
    // that the first view was not reused.
    EXPECT_EQ(a->GetPixel(1, 1), 0xFF000004u);
    EXPECT_TRUE(cached_bufferwindows.HasItem(a));
    EXPECT_TRUE(cached_bufferwindows.HasItem(b));
}

TEST(PBufferWindow, RefusedAllocationsLeaveAnEmptyBuffer)
{
    struct Case {
        const char* name;
        PRect frame;
        int bytesPerPixel;
        int status;
    };
    // 32768 x 32768 x 4 is exactly 2^32, which wraps to 0 in 32 bits and would look like a tiny
    // request. 16385 rows of 131072 bytes are one row more than 2 GiB. An impossible size gives
    // kStatusNoMemory, while a pixel size of zero or less gives kStatusBadValue.
    const Case cases[] = {
        {"4 GiB", {0, 0, 32768, 32768}, 4, kStatusNoMemory},
        {"one row over 2 GiB", {0, 0, 32768, 16385}, 4, kStatusNoMemory},
        {"huge", {0, 0, 1e30f, 1e30f}, 4, kStatusNoMemory},
        {"infinite", {-kInf, -kInf, kInf, kInf}, 4, kStatusNoMemory},
        {"huge bytes per pixel", {0, 0, 2, 2}, 0x7FFFFFFF, kStatusNoMemory},
        {"no bytes per pixel", {0, 0, 10, 10}, 0, kStatusBadValue},
        {"negative bytes per pixel", {0, 0, 10, 10}, -4, kStatusBadValue},
    };
    for (const Case& c : cases) {
        const PBufferWindow made(c.frame, c.bytesPerPixel);
        EXPECT_EQ(made.InitCheck(), c.status) << c.name;
        ExpectHoldsNothing(made, c.name);

        // SetTo reports the same and gives up what the buffer held.
        PBufferWindow reused(PRect(0, 0, 4, 4), 4);
        ASSERT_EQ(reused.InitCheck(), kStatusOk);
        EXPECT_EQ(reused.SetTo(c.frame, c.bytesPerPixel), c.status) << c.name;
        EXPECT_EQ(reused.InitCheck(), c.status) << c.name;
        ExpectHoldsNothing(reused, c.name);
        // Cloning a failed buffer must not retry the refused size. It yields an empty object.
        PBufferWindow* clone = reused.CloneWithImageData();
        ASSERT_NE(clone, nullptr);
        ExpectHoldsNothing(*clone, c.name);
        delete clone;
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Some compilers define these macros and others answer through __has_feature. That test sits in a
// nested #if because a compiler without __has_feature could not parse it on the #elif line.
#define VAXO_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VAXO_SANITIZED_ALLOCATOR 1
#endif
#endif

// The child limits itself to 512 MiB and then asks for 16384 x 16384 x 4 bytes = 1 GiB. Exit code
// 0 means the buffer reported kStatusNoMemory and is empty, 1 means it did not, and 2 means the
// limit could not be set. _Exit ends the child without running destructors or exit handlers.
TEST(PBufferWindow, FailedAllocationLeavesAnEmptyBuffer)
{
#ifdef VAXO_SANITIZED_ALLOCATOR
    GTEST_SKIP() << "the sanitizers' allocators do not fail softly under an address-space limit";
#else
    // In a child process whose address space is capped, a 1 GiB buffer
    // (within the size cap) cannot be had; the limit ends with the child.
    EXPECT_EXIT(
        {
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = rlim_t(512) << 20;
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                std::_Exit(2);
            PBufferWindow b(PRect(0, 0, 16384, 16384), 4);
            const bool empty = b.pixels == nullptr && b.width == 0 && b.height == 0 &&
                               !b.owns_pixels && b.PointerForPoint(0, 0) == nullptr;
            std::_Exit(b.InitCheck() == kStatusNoMemory && empty ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

} // namespace

#undef VAXO_SANITIZED_ALLOCATOR
