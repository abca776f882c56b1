/*
 * Checks the routines that copy, blend, tint, grey and scale 32-bit pixels, comparing each result
 * with values worked out by hand or by a separate calculation. The usual path is to fill a source
 * whose pixels reveal where they came from, wrap it and a guarded canvas in PBufferWindow views,
 * call the routine and look at every canvas pixel that matters. Views carry an origin and a
 * clipping rectangle, so the tests convert between view coordinates and canvas columns. The raw
 * row routines take plain pointers with strides in bytes, and get sizes and strides that do not
 * fit as well as ones that do.
 */
#include "framework/RenderingKit/PImageCopy.h"

#include "tests/support/ColourConstants.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/NonFinite.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{

using test_support::GuardedCanvas;

using test_support::kBlack;
using test_support::kNaN;
using test_support::kWhite;

// A pixel that tells its own column and row (and carries a varied alpha).
std::uint32_t Tag(int x, int y)
{
    // Tag(2, 1) has alpha 17 + 6 + 5 = 28 and low bytes 2 and 1, giving 0x1C000201. On the
    // canvases here alpha stays far below 255 (at most 90 on the 12 x 9 one), so a tagged pixel
    // cannot be mistaken for opaque black. Columns and rows must stay below 256 to keep their
    // bytes apart.
    return 0x01000000u * std::uint32_t(17 + 3 * x + 5 * y) + std::uint32_t(x << 8 | y);
}

void FillTagged(GuardedCanvas& canvas, int width, int height)
{
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            canvas.At(x, y) = Tag(x, y);
}

// The frame places canvas pixel (0, 0) at (ox, oy), and the clip is given in those same
// coordinates, not in canvas columns and rows.
PBufferWindow ViewAt(GuardedCanvas& canvas, float ox, float oy, int width, int height, PRect clip)
{
    return PBufferWindow(PRect(ox, oy, ox + float(width), oy + float(height)), clip, 4,
                         &canvas.At(0, 0));
}

TEST(ImageCopy, ModeZeroCopiesEveryByteAndReturnsTheSourcePart)
{
    GuardedCanvas source(4, 3, 0);
    FillTagged(source, 4, 3);
    GuardedCanvas canvas(10, 8, kBlack);
    PBufferWindow destination = canvas.View();
    PBufferWindow image = source.View();
    // The returned rectangle lies in the source's coordinates, hence (0, 0, 4, 3) and not the
    // place on the destination.
    const PRect shown = p_copy_image_fast(destination, image, PRect(2, 3, 6, 6), kCopyModeCopy);
    EXPECT_EQ(shown, PRect(0, 0, 4, 3));
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(canvas.At(2 + x, 3 + y), Tag(x, y)) << x << "," << y;
    // 4 x 3 = 12 pixels, so nothing beyond the copied block was touched. This counts on no tagged
    // pixel being equal to the background.
    EXPECT_EQ(canvas.CountChanged(kBlack), 12);
    EXPECT_TRUE(canvas.GuardsIntact());
}

TEST(ImageCopy, BlendWeighsBySourceAlpha)
{
    GuardedCanvas source(2, 1, 0);
    source.At(0, 0) = kWhite;
    // Half-opaque red shows that alpha is blended along with the colours: the destination's alpha
    // drops from 255 towards the source's 128 and does not stay opaque.
    source.At(1, 0) = 0x80FF0000u;
    GuardedCanvas canvas(2, 1, kBlack);
    PBufferWindow destination = canvas.View();
    PBufferWindow image = source.View();
    p_copy_image_fast(destination, image, PRect(0, 0, 2, 1), kCopyModeBlend);
    // 0 + floor(255 x 255 / 256) = 254; alpha 255 stays.
    EXPECT_EQ(canvas.At(0, 0), 0xFFFEFEFEu);
    // Red floor(255 x 128 / 256) = 127; alpha 255 + floor(-127 x 128 / 256)
    // = 191.
    EXPECT_EQ(canvas.At(1, 0), 0xBF7F0000u);
}

// The opaque white source over black makes each expected colour channel the weight itself. At full
// opacity the two modes part: copying gives 255 exactly, while blending loses one unit to its
// division by 256.
TEST(ImageCopy, GlobalAlpha)
{
    struct Case {
        int mode;
        int alpha;
        std::uint32_t expected; // white 0xFFFFFFFF over black
    };
    // Alpha 128: F = floor(128 x 255 / 2) = 16320, each channel
    // floor(255 x 2F / 65536) = 127, in either mode.
    const Case cases[] = {
        {kCopyModeCopy, 255, kWhite},
        {kCopyModeBlend, 255, 0xFFFEFEFEu},
        {kCopyModeCopy, 0, kBlack},
        {kCopyModeBlend, -5, kBlack},
        {kCopyModeCopy, 128, 0xFF7F7F7Fu},
        {kCopyModeBlend, 128, 0xFF7F7F7Fu},
        // Beyond full opacity is full opacity.
        {kCopyModeCopy, 300, kWhite},
        {kCopyModeBlend, 511, 0xFFFEFEFEu},
    };
    // Fresh canvases for each case, as a result left by the case before would act as the
    // background of the next.
    for (const Case& c : cases) {
        GuardedCanvas source(3, 2, kWhite);
        GuardedCanvas canvas(3, 2, kBlack);
        PBufferWindow destination = canvas.View();
        PBufferWindow image = source.View();
        const PRect shown =
            p_copy_image_fast_global_alpha(destination, image, PRect(0, 0, 3, 2), c.mode, c.alpha);
        // The rectangle is the same for alpha 0 and below, where no pixel changes: it reports
        // which source part is visible, not whether anything was drawn.
        EXPECT_EQ(shown, PRect(0, 0, 3, 2));
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++)
                EXPECT_EQ(canvas.At(x, y), c.expected) << c.mode << " " << c.alpha;
    }
}

// Every visible destination pixel shows the source pixel it would show
// without clipping, wherever the buffers sit; nothing is read or written
// outside either buffer.
TEST(ImageCopy, ClippedCopiesShowTheUnclippedMapping)
{
    struct Case {
        const char* name;
        PPoint destinationOrigin;
        PRect destinationClip;
        PPoint sourceOrigin;
        PRect sourceClip;
        PRect r;
    };
    // Both buffers have the same size, so the cases differ only in origins, clips and r.
    constexpr int kW = 12;
    constexpr int kH = 9;
    const Case cases[] = {
        {"whole", {0, 0}, {0, 0, 12, 9}, {0, 0}, {0, 0, 12, 9}, {0, 0, 12, 9}},
        {"destination clip", {0, 0}, {3, 2, 7, 6}, {0, 0}, {0, 0, 12, 9}, {1, 1, 13, 10}},
        {"hanging off the frame", {0, 0}, {0, 0, 12, 9}, {0, 0}, {0, 0, 12, 9}, {-5, -4, 7, 5}},
        {"beyond the far edges", {0, 0}, {0, 0, 12, 9}, {0, 0}, {0, 0, 12, 9}, {8, 6, 20, 15}},
        {"source clip", {0, 0}, {0, 0, 12, 9}, {0, 0}, {4, 3, 9, 7}, {2, 2, 14, 11}},
        {"source clip at the corner", {0, 0}, {0, 0, 12, 9}, {0, 0}, {9, 6, 12, 9}, {0, 0, 8, 8}},
        {"non-zero origins",
         {100, -40},
         {102, -38, 109, -33},
         {-7, 3},
         {-5, 4, 2, 10},
         {98, -42, 120, -20}},
        {"fractional r", {0, 0}, {0, 0, 12, 9}, {0, 0}, {0, 0, 12, 9}, {2.5f, 1.25f, 8.5f, 7.75f}},
        {"both clips", {20, 20}, {21, 22, 27, 26}, {50, 60}, {53, 61, 60, 66}, {18, 19, 40, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedCanvas source(kW, kH, 0);
        FillTagged(source, kW, kH);
        GuardedCanvas canvas(kW, kH, kBlack);
        // The origins are applied through the frames, so canvas and source pixels can be addressed
        // from 0 while the copy itself works in shifted coordinates.
        PBufferWindow destination =
            ViewAt(canvas, c.destinationOrigin.x, c.destinationOrigin.y, kW, kH, c.destinationClip);
        PBufferWindow image =
            ViewAt(source, c.sourceOrigin.x, c.sourceOrigin.y, kW, kH, c.sourceClip);
        p_copy_image_fast(destination, image, c.r, kCopyModeCopy);

        // Worked independently: the pixels r touches inside the
        // destination's clip, each showing the source pixel under
        // floor(x + dx), floor(y + dy) when that lies in the source's clip.
        const double dx = std::floor(double(c.sourceClip.left) - c.r.left);
        const double dy = std::floor(double(c.sourceClip.top) - c.r.top);
        for (int row = 0; row < kH; row++) {
            for (int column = 0; column < kW; column++) {
                // In the case with non-zero origins, canvas pixel (2, 2) is at (102, -38). The
                // offsets -103 and 46 take it to (-1, 8), which is column 6, row 5 of the source.
                const double x = c.destinationOrigin.x + column;
                const double y = c.destinationOrigin.y + row;
                // The low edges round down and the high ones up, so a partly covered pixel counts
                // as touched: r from 2.5 to 8.5 touches columns 2 to 8.
                const bool touched =
                    x >= std::floor(std::max<double>(c.r.left, c.destinationClip.left)) &&
                    x < std::ceil(std::min<double>(c.r.right, c.destinationClip.right)) &&
                    y >= std::floor(std::max<double>(c.r.top, c.destinationClip.top)) &&
                    y < std::ceil(std::min<double>(c.r.bottom, c.destinationClip.bottom));
                const double sx = x + dx;
                const double sy = y + dy;
                // A touched pixel can still lack a source. With the offset -3, column 2 would show
                // source column -1, so it stays black and the copy begins at column 3.
                const bool readable = sx >= c.sourceClip.left && sx < c.sourceClip.right &&
                                      sy >= c.sourceClip.top && sy < c.sourceClip.bottom;
                const std::uint32_t expected = touched && readable ? Tag(int(sx - c.sourceOrigin.x),
                                                                         int(sy - c.sourceOrigin.y))
                                                                   : kBlack;
                // Every canvas pixel is checked, so stray writes inside the canvas show up here
                // and those around it in the guard check below.
                EXPECT_EQ(canvas.At(column, row), expected) << column << "," << row;
            }
        }
        EXPECT_TRUE(canvas.GuardsIntact());
    }
}

TEST(ImageCopy, NothingVisibleReturnsTheEmptyRectangle)
{
    GuardedCanvas source(4, 4, kWhite);
    GuardedCanvas canvas(10, 10, kBlack);
    PBufferWindow destination = canvas.View(PRect(2, 2, 8, 8));
    PBufferWindow image = source.View();
    // The first two only touch the clip's edges, where right and bottom are exclusive. The third
    // has no width, and the last has a left edge that compares false with every number.
    const PRect outside[] = {PRect(8, 8, 12, 12), PRect(-4, 0, 2, 4), PRect(3, 3, 3, 7),
                             PRect(kNaN, 0, 4, 4)};
    for (PRect r : outside) {
        EXPECT_FALSE(p_copy_image_fast(destination, image, r, kCopyModeCopy).IsValid());
        EXPECT_FALSE(p_copy_image_fast_global_alpha(destination, image, r, 0, 128).IsValid());
    }
    // One count after the loop is enough, since nothing restores the canvas between the calls.
    EXPECT_EQ(canvas.CountChanged(kBlack), 0);
}

TEST(ImageCopy, BuffersThatCannotTakePartDrawNothing)
{
    GuardedCanvas canvas(6, 6, kBlack);
    PBufferWindow destination = canvas.View();
    GuardedCanvas source(6, 6, kWhite);
    // Three ways for a buffer to be unusable: one built with no arguments, one with a single byte
    // per pixel, and one with a proper frame but a null pixel pointer.
    PBufferWindow empty;
    PBufferWindow bytes(PRect(0, 0, 6, 6), 1, &source.At(0, 0));
    PBufferWindow noPixels(PRect(0, 0, 6, 6), 4, nullptr);
    const PRect r(0, 0, 6, 6);
    for (PBufferWindow* image : {&empty, &bytes, &noPixels}) {
        p_copy_image_fast(destination, *image, r, kCopyModeCopy);
        p_copy_without_alpha(destination, *image, r);
        p_copy_alpha_only(destination, *image, r);
    }
    PBufferWindow image = source.View();
    p_copy_image_fast(empty, image, r, kCopyModeCopy);
    p_copy_image_fast(bytes, image, r, kCopyModeCopy);
    // A coverage map needs one byte per pixel, the destination four.
    p_copy_pixelmap(destination, image, r, kWhite, 0);
    p_copy_pixelmap(bytes, bytes, r, kWhite, 0);
    EXPECT_EQ(canvas.CountChanged(kBlack), 0);
    EXPECT_EQ(source.CountChanged(kWhite), 0);
}

TEST(ImageCopy, ColourAndAlphaOnlyCopies)
{
    GuardedCanvas source(3, 3, 0x12345678u);
    GuardedCanvas canvas(5, 5, 0xAABBCCDDu);
    // The clip ends at row 4, so it cuts the bottom row off the second copy but leaves the first
    // one whole.
    PBufferWindow destination = canvas.View(PRect(0, 0, 5, 4));
    PBufferWindow image = source.View();
    p_copy_without_alpha(destination, image, PRect(1, 1, 4, 4));
    p_copy_alpha_only(destination, image, PRect(2, 2, 5, 5));
    // Alpha stays 0xAA because this pixel is reached by the colour copy alone.
    EXPECT_EQ(canvas.At(1, 1), 0xAA345678u);
    EXPECT_EQ(canvas.At(2, 2), 0x12345678u); // both
    // The reverse case: only the alpha copy reaches column 4, so the colour stays 0xBBCCDD.
    EXPECT_EQ(canvas.At(4, 2), 0x12BBCCDDu);
    EXPECT_EQ(canvas.At(4, 4), 0xAABBCCDDu); // below the clipping rectangle
    EXPECT_EQ(canvas.At(0, 0), 0xAABBCCDDu);
    // The colour copy covers 3 x 3 = 9 pixels and the alpha copy, after clipping, 3 x 2 = 6. The 2
    // x 2 = 4 they share would otherwise be counted twice.
    EXPECT_EQ(canvas.CountChanged(0xAABBCCDDu), 9 + 6 - 4);
    EXPECT_TRUE(canvas.GuardsIntact());
}

// A coverage map of one byte per pixel with guard bytes around it.
struct Coverage {
    // Bytes kept on each side of the map, so that a small overrun still lands inside the vector
    // and picks up a recognisable coverage.
    static constexpr int kMargin = 64;
    static constexpr std::uint8_t kGuard = 0xA5;
    int width;
    int height;
    std::vector<std::uint8_t> bytes;

    // The vector starts out filled with the guard value, and the loop then clears just the map
    // between the two margins.
    Coverage(int w, int h) : width(w), height(h), bytes(std::size_t(w * h + 2 * kMargin), kGuard)
    {
        for (int i = 0; i < w * h; i++)
            bytes[std::size_t(kMargin + i)] = 0;
    }
    // Rows are packed with no gap, so a step past the end of a row reads the next row. Only
    // positions before the first pixel or after the last meet the guard bytes.
    std::uint8_t& At(int x, int y) { return bytes[std::size_t(kMargin + y * width + x)]; }
    // The view points into the vector, so the Coverage object must outlive it and its bytes must
    // not be resized meanwhile.
    PBufferWindow View(PPoint origin, PRect clip)
    {
        return PBufferWindow(
            PRect(origin.x, origin.y, origin.x + float(width), origin.y + float(height)), clip, 1,
            &At(0, 0));
    }
};

TEST(ImageCopy, PixelmapBlendsCoverageTimesColourAlpha)
{
    Coverage coverage(5, 3);
    coverage.At(0, 0) = 255;
    coverage.At(1, 0) = 128;
    for (int x = 0; x < 5; x++)
        coverage.At(x, 2) = 255;
    GuardedCanvas canvas(8, 8, 0);
    // The canvas at origin (10, 20), its clip cutting the map's last column;
    // the map at origin (-3, 7) with its clipping rectangle the frame.
    PBufferWindow destination = ViewAt(canvas, 10, 20, 8, 8, PRect(10, 20, 15, 28));
    PBufferWindow map = coverage.View(PPoint(-3, 7), PRect(-3, 7, 2, 10));
    // The expected values follow from coverage and colour alone. The last argument, 12345 here and
    // 0 in other calls, does not enter them.
    p_copy_pixelmap(destination, map, PRect(11, 22, 16, 25), 0x80FFFFFFu, 12345);
    // Coverage 255 at alpha 0x80: W = 127, target alpha 0x80 | 0x7F = 0xFF,
    // every channel floor(255 x 127 / 256) = 126.
    EXPECT_EQ(canvas.At(1, 2), 0x7E7E7E7Eu);
    // Coverage 128: W = 64, T = 0xC0; colour 63, alpha floor(192 x 64 / 256) = 48.
    EXPECT_EQ(canvas.At(2, 2), 0x303F3F3Fu);
    for (int x = 1; x < 5; x++)
        EXPECT_EQ(canvas.At(x, 4), 0x7E7E7E7Eu) << x;
    EXPECT_EQ(canvas.At(5, 4), 0u); // outside the clip
    // Two pixels from the map's first row and four from its last. Those with coverage 0 leave the
    // canvas as it was.
    EXPECT_EQ(canvas.CountChanged(0), 6);
    EXPECT_TRUE(canvas.GuardsIntact());
}

TEST(ImageCopy, PixelmapNeverReadsOutsideTheMap)
{
    // Full coverage everywhere makes the drawn square uniform, so a guard byte read in place of a
    // map byte would show as a weaker pixel.
    Coverage coverage(4, 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            coverage.At(x, y) = 255;
    GuardedCanvas canvas(12, 12, 0);
    PBufferWindow destination = canvas.View();
    PBufferWindow map = coverage.View(PPoint(0, 0), PRect(0, 0, 4, 4));
    // r is larger than the map: only its 4 x 4 pixels are drawn, the guard
    // bytes around it would show as coverage 0xA5. Coverage 255 in opaque
    // white: W = 254, every channel floor(255 x 254 / 256) = 253.
    p_copy_pixelmap(destination, map, PRect(3, 3, 12, 12), kWhite, 0);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 12; x++) {
            // The 4 x 4 map starts at (3, 3), so columns and rows 3 to 6 are drawn and the rest of
            // r stays empty.
            const bool inside = x >= 3 && x < 7 && y >= 3 && y < 7;
            EXPECT_EQ(canvas.At(x, y), inside ? 0xFDFDFDFDu : 0u) << x << "," << y;
        }
    EXPECT_TRUE(canvas.GuardsIntact());
}

TEST(ImageCopy, BufferToBufferSteps)
{
    std::vector<std::uint8_t> from(32);
    // Values start at 1 so that no copied byte looks like the zeros the target begins with.
    for (std::size_t i = 0; i < from.size(); i++)
        from[i] = std::uint8_t(i + 1);
    for (int size : {1, 2, 3, 4}) {
        std::vector<std::uint8_t> to(32, 0);
        // Three elements read every 8 bytes and written every 5.
        p_copy_buffer_to_buffer(from.data(), 8, to.data(), 5, 3, size);
        for (int i = 0; i < 32; i++) {
            // Splits a target position into the element it belongs to and the byte within its
            // 5-byte step. For i = 12 that is element 2, offset 2, so with size 3 or more the byte
            // comes from source position 18 and holds 19. Bytes past the element's size must stay
            // 0.
            const int element = i / 5;
            const int offset = i % 5;
            const std::uint8_t expected =
                element < 3 && offset < size ? std::uint8_t(element * 8 + offset + 1) : 0;
            EXPECT_EQ(to[std::size_t(i)], expected) << size << " " << i;
        }
    }
    std::vector<std::uint8_t> to(32, 0);
    // Element counts of 0 and -3, a null source and an element size of 0 must each leave the
    // target unwritten.
    p_copy_buffer_to_buffer(from.data(), 4, to.data(), 4, 0, 4);
    p_copy_buffer_to_buffer(from.data(), 4, to.data(), 4, -3, 4);
    p_copy_buffer_to_buffer(nullptr, 4, to.data(), 4, 3, 4);
    p_copy_buffer_to_buffer(from.data(), 4, to.data(), 4, 3, 0);
    EXPECT_EQ(to, std::vector<std::uint8_t>(32, 0));
}

TEST(ImageCopy, AlphaBlendRowsUseStridesAndTheSmallerSize)
{
    // Source 3 x 3 in rows of 5 pixels, destination 4 x 2 in rows of 4.
    std::vector<std::uint32_t> source(15);
    for (int i = 0; i < 15; i++)
        source[std::size_t(i)] = 0xFF000000u | std::uint32_t(i + 1);
    std::vector<std::uint32_t> destination(8, 0);
    // Strides are in bytes: 20 for the rows of 5 pixels and 16 for those of 4. The area copied is
    // the smaller width and the smaller height, 3 x 2.
    ARGB_AlphaBlend_ARGB(false, 255, source.data(), 20, 3, 3, destination.data(), 16, 4, 2);
    // The second row starts with 6, since the source's stride skips values 4 and 5. The fourth
    // column lies beyond the source's width and stays 0.
    const std::vector<std::uint32_t> expected = {0xFF000001u, 0xFF000002u, 0xFF000003u, 0,
                                                 0xFF000006u, 0xFF000007u, 0xFF000008u, 0};
    EXPECT_EQ(destination, expected);
}

TEST(ImageCopy, AlphaBlendRefusesSizesThatDoNotFit)
{
    struct Case {
        const char* name;
        int alpha;
        int sourceStride, sourceWidth, sourceHeight;
        int destinationStride, destinationWidth, destinationHeight;
        bool nullSource;
    };
    // Each case spoils one argument of a working 4 x 4 call. Rows of 4 pixels need 16 bytes, so
    // strides of 12 and 8 are too short, and 17 is long enough but no whole number of pixels. The
    // width INT_MAX is there because its size in bytes overflows an int.
    const Case cases[] = {
        {"alpha 0", 0, 16, 4, 4, 16, 4, 4, false},
        {"negative alpha", -1, 16, 4, 4, 16, 4, 4, false},
        {"zero width", 255, 16, 0, 4, 16, 4, 4, false},
        {"negative height", 255, 16, 4, -4, 16, 4, 4, false},
        {"negative destination width", 255, 16, 4, 4, 16, -4, 4, false},
        {"short source stride", 255, 12, 4, 4, 16, 4, 4, false},
        {"short destination stride", 255, 16, 4, 4, 8, 4, 4, false},
        {"negative stride", 255, -16, 4, 4, 16, 4, 4, false},
        {"stride between pixels", 255, 17, 4, 4, 16, 4, 4, false},
        {"width beyond any stride", 255, 16, INT_MAX, 4, 16, 4, 4, false},
        {"null source", 255, 16, 4, 4, 16, 4, 4, true},
    };
    std::vector<std::uint32_t> source(16, kWhite);
    for (const Case& c : cases) {
        // Both settings are run, as the arguments have to be refused whether or not pixels would
        // be blended.
        for (bool blend : {false, true}) {
            std::vector<std::uint32_t> destination(16, kBlack);
            ARGB_AlphaBlend_ARGB(blend, c.alpha, c.nullSource ? nullptr : source.data(),
                                 c.sourceStride, c.sourceWidth, c.sourceHeight, destination.data(),
                                 c.destinationStride, c.destinationWidth, c.destinationHeight);
            EXPECT_EQ(destination, std::vector<std::uint32_t>(16, kBlack)) << c.name;
        }
    }
    std::vector<std::uint32_t> destination(16, kBlack);
    // There are no pixels to compare with a null destination, so the check is that the call
    // returns.
    ARGB_AlphaBlend_ARGB(false, 255, source.data(), 16, 4, 4, nullptr, 16, 4, 4);
}

TEST(Greyscale, WeightsAndOpaqueResult)
{
    struct Case {
        std::uint32_t pixel;
        std::uint32_t grey;
    };
    // g = (76 R + 152 G + 28 B) >> 8.
    const Case cases[] = {
        {0x80FF0000u, 0xFF4B4B4Bu}, // 76 x 255 >> 8 = 75
        {0x0000FF00u, 0xFF979797u}, // 152 x 255 >> 8 = 151
        {0x120000FFu, 0xFF1B1B1Bu}, // 28 x 255 >> 8 = 27
        {0x00FFFFFFu, 0xFFFFFFFFu}, // 256 x 255 >> 8
        {0x00000000u, 0xFF000000u},
    };
    for (const Case& c : cases) {
        std::uint32_t pixel = c.pixel;
        p_greyscale_scanline(&pixel, 0, 1);
        EXPECT_EQ(pixel, c.grey) << std::hex << c.pixel;
    }
}

TEST(Greyscale, WorksInsideRectangleAndClip)
{
    GuardedCanvas canvas(8, 6, 0x80FF0000u);
    PBufferWindow view = ViewAt(canvas, 10, 10, 8, 6, PRect(12, 10, 18, 14));
    // The clip covers (12, 10) to (18, 14), and r cuts it down to (12, 12) to (16, 14). The result
    // is in the view's coordinates, which puts it at canvas columns 2 to 5 and rows 2 to 3.
    EXPECT_EQ(p_greyscale(&view, PRect(0, 12, 16, 30)), PRect(12, 12, 16, 14));
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 8; x++) {
            const bool inside = x >= 2 && x < 6 && y >= 2 && y < 4;
            EXPECT_EQ(canvas.At(x, y), inside ? 0xFF4B4B4Bu : 0x80FF0000u) << x << "," << y;
        }
    EXPECT_FALSE(p_greyscale(&view, PRect(0, 0, 5, 5)).IsValid());
    EXPECT_FALSE(p_greyscale(nullptr, PRect(0, 0, 5, 5)).IsValid());
    // Still the 4 x 2 = 8 pixels of the first call, so the call on a rectangle away from the view
    // drew nothing.
    EXPECT_EQ(canvas.CountChanged(0x80FF0000u), 8);
    EXPECT_TRUE(canvas.GuardsIntact());
}

// Images are packed, so each stride is the width times 4 bytes. The lower limit of 1 keeps the
// vector from being empty and the stride from being 0 when a target size is 0.
std::vector<std::uint32_t> ScaleNN(const std::vector<std::uint32_t>& source, int sw, int sh, int dw,
                                   int dh)
{
    std::vector<std::uint32_t> destination(std::size_t(std::max(dw * dh, 1)), 0);
    ARGB_ScaleNN(source.data(), sw * 4, sw, sh, destination.data(), std::max(dw, 1) * 4, dw, dh);
    return destination;
}

TEST(ScaleNN, UpAndDown)
{
    const std::vector<std::uint32_t> two = {1, 2, 3, 4};
    // Each source pixel becomes a 2 x 2 block, with no mixing of neighbours.
    EXPECT_EQ(ScaleNN(two, 2, 2, 4, 4),
              (std::vector<std::uint32_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
    std::vector<std::uint32_t> four(16);
    for (int i = 0; i < 16; i++)
        four[std::size_t(i)] = std::uint32_t(i);
    // Source pixels (0, 0), (2, 0), (0, 2), (2, 2).
    EXPECT_EQ(ScaleNN(four, 4, 4, 2, 2), (std::vector<std::uint32_t>{0, 2, 8, 10}));
    // 3 to 2: steps of 1.5 pixels.
    EXPECT_EQ(ScaleNN({7, 8, 9}, 3, 1, 2, 1), (std::vector<std::uint32_t>{7, 8}));
}

TEST(ScaleNN, EmptyAndHostileSizesDrawNothing)
{
    const std::vector<std::uint32_t> source(16, kWhite);
    std::vector<std::uint32_t> destination(16, 0);
    // A copy taken before the calls. White source pixels over zeros make any drawing visible in
    // the comparison.
    const auto untouched = destination;
    ARGB_ScaleNN(source.data(), 16, 4, 4, destination.data(), 16, 0, 4);
    ARGB_ScaleNN(source.data(), 16, 4, 4, destination.data(), 16, 4, 0);
    ARGB_ScaleNN(source.data(), 16, 0, 4, destination.data(), 16, 4, 4);
    ARGB_ScaleNN(source.data(), 16, 4, 0, destination.data(), 16, 4, 4);
    ARGB_ScaleNN(source.data(), 16, -4, 4, destination.data(), 16, 4, 4);
    // A source stride of 8 bytes, then target strides of 12 and 18: the first two are shorter than
    // the 16 bytes a row needs, and 18 is not a whole number of pixels.
    ARGB_ScaleNN(source.data(), 8, 4, 4, destination.data(), 16, 4, 4);
    ARGB_ScaleNN(source.data(), 16, 4, 4, destination.data(), 12, 4, 4);
    ARGB_ScaleNN(source.data(), 16, 4, 4, destination.data(), 18, 4, 4);
    ARGB_ScaleNN(nullptr, 16, 4, 4, destination.data(), 16, 4, 4);
    ARGB_ScaleNN(source.data(), 16, 4, 4, nullptr, 16, 4, 4);
    EXPECT_EQ(destination, untouched);
    ARGBScaleNNScanlineRenderer(source.data(), 0, destination.data(), 4, -65536);
    EXPECT_EQ(destination, untouched);
}

TEST(ScaleNN, StepsOfWideImagesDoNotOverflow)
{
    // 70000 << 16 exceeds 32 bits; pixel x of 2 shows source pixel 35000 x.
    std::vector<std::uint32_t> wide(70000);
    // Each pixel holds its own index, so the scaled output names the source pixels that were
    // picked.
    for (std::size_t i = 0; i < wide.size(); i++)
        wide[i] = std::uint32_t(i);
    // Cut to 32 bits, 70000 << 16 would become 4464 << 16, and the second pixel would show source
    // pixel 2232 where 35000 belongs.
    EXPECT_EQ(ScaleNN(wide, 70000, 1, 2, 1), (std::vector<std::uint32_t>{0, 35000}));
    // And tall: one column of 70000 rows into 3.
    EXPECT_EQ(ScaleNN(wide, 1, 70000, 1, 3), (std::vector<std::uint32_t>{0, 23333, 46666}));
}

} // namespace
