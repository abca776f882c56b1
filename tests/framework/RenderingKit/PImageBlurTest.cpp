/*
 * Checks the box blur against a slow model that works each channel mean straight from its
 * definition. Tests paint a random or plain image into a guarded canvas, blur it through a
 * PBufferWindow over the same pixels, then read the canvas back and compare. The model takes a
 * radius, while the raw passes take a window size, which is the radius plus 2, so a raw call with
 * size 5 is matched with a model call of radius 3. The failure test switches on a setting that
 * outlives the blur calls and must switch it off again before it ends.
 */
#include "framework/RenderingKit/PImageCopy.h"

#include "tests/support/ColourConstants.h"
#include "tests/support/GuardedCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace
{

using test_support::GuardedCanvas;

using test_support::kBlack;
using test_support::kWhite;

using Image = std::vector<std::uint32_t>;

// The standard fixes the number sequence of mt19937, so a seed gives the same pixels on every run
// and a failure can be repeated. The whole 32-bit output becomes the pixel, which makes alpha as
// random as the colours.
Image RandomImage(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    Image image(std::size_t(width * height));
    for (std::uint32_t& pixel : image)
        pixel = std::uint32_t(random());
    return image;
}

// Half-width of the window for the size radius + 2 over a line of n pixels.
int ReferenceHalf(int radius, int n)
{
    // Widened before the addition, since radius + 2 overflows int for radii next to INT_MAX.
    const long long size = (long long)radius + 2;
    // A window longer than the line shrinks to half the line: radius 30 over 13 pixels gives size
    // 32 and so half-width 6. The size is capped at 255 before it is compared, so radius 260 over
    // 300 pixels passes on to the return below.
    if (std::min(size, 255LL) > n)
        return n / 2;
    // Radius 3 gives size 5 and half-width 2. Radius 2 gives size 4 and half-width 2 as well, so
    // an even size covers one pixel more than its number. From size 256 up the half-width stays
    // 127, a window of 255 pixels.
    return size < 256 ? int(size / 2) : 127;
}

// One pass worked from the definition: every channel the mean of the
// pixels k - h .. k + h of the line that exist, rounded half up.
Image ReferencePass(const Image& in, int width, int height, int radius, bool alongRows)
{
    Image out(in.size());
    const int n = alongRows ? width : height;
    const int h = ReferenceHalf(radius, n);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const int k = alongRows ? x : y;
            std::uint32_t result = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                long long sum = 0;
                long long count = 0;
                for (int i = k - h; i <= k + h; i++) {
                    // A position off the line is left out of both the sum and the count, so edges
                    // are not darkened by imaginary black pixels. Position k itself is on the
                    // line, which keeps the count at 1 or more for the division.
                    if (i < 0 || i >= n)
                        continue;
                    const std::uint32_t p =
                        alongRows ? in[std::size_t(y * width + i)] : in[std::size_t(i * width + x)];
                    sum += (p >> shift) & 0xFF;
                    count++;
                }
                // Rounds half up in integers: a sum of 255 over 2 pixels gives (510 + 2) / 4 =
                // 128, and over 3 pixels (510 + 3) / 6 = 85.
                result |= std::uint32_t((2 * sum + count) / (2 * count)) << shift;
            }
            out[std::size_t(y * width + x)] = result;
        }
    return out;
}

// Rows first, then columns on the already rounded rows. Each pass rounds to whole channel values,
// so the opposite order can differ by one and would not serve as an exact reference.
Image ReferenceBlur(const Image& in, int width, int height, int radius)
{
    return ReferencePass(ReferencePass(in, width, height, radius, true), width, height, radius,
                         false);
}

// The image is packed row by row with no gap, and (left, top) is where its first pixel lands on
// the canvas.
void Paint(GuardedCanvas& canvas, const Image& image, int left, int top, int width, int height)
{
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            canvas.At(left + x, top + y) = image[std::size_t(y * width + x)];
}

// Collects pixels in the same row order that Paint uses, so the result compares directly with an
// Image of that width and height.
Image Read(GuardedCanvas& canvas, int left, int top, int width, int height)
{
    Image image;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            image.push_back(canvas.At(left + x, top + y));
    return image;
}

TEST(BoxBlur, EachPixelIsTheRoundedMeanOfASymmetricWindow)
{
    // Odd sizes and radii up to beyond the widest window, so that the
    // windows are cut at both ends and the half-width caps apply.
    const struct {
        int width, height;
    } sizes[] = {{13, 7}, {1, 9}, {40, 3}, {300, 2}};
    for (const auto& size : sizes)
        for (int radius : {1, 2, 3, 4, 7, 12, 30, 260}) {
            // The seed mixes radius and width, so the cases do not share one picture, yet each can
            // be rebuilt from the radius and size that the failure message prints.
            const Image image =
                RandomImage(size.width, size.height, unsigned(radius * 97 + size.width));
            GuardedCanvas canvas(size.width, size.height, 0);
            Paint(canvas, image, 0, 0, size.width, size.height);
            PBufferWindow view = canvas.View();
            // The blur works in place, so the reference below is computed from the untouched image
            // and not from the canvas.
            p_blur_image(view, PRect(0, 0, float(size.width), float(size.height)), radius);
            EXPECT_EQ(Read(canvas, 0, 0, size.width, size.height),
                      ReferenceBlur(image, size.width, size.height, radius))
                << size.width << "x" << size.height << " radius " << radius;
            EXPECT_TRUE(canvas.GuardsIntact());
        }
}

TEST(BoxBlur, UniformColoursStayExactThroughRepeatedBlurs)
{
    std::mt19937 random(7);
    const std::uint32_t colours[] = {kWhite,
                                     0u,
                                     0x80FF7F01u,
                                     std::uint32_t(random()),
                                     std::uint32_t(random()),
                                     std::uint32_t(random())};
    // The mean of equal values is that value, for windows cut at the edges too. Eight passes let a
    // rounding error of one unit add up, and INT_MAX exercises the sum radius + 2 at its overflow
    // limit.
    for (std::uint32_t colour : colours)
        for (int radius : {1, 4, 9, 200, INT_MAX}) {
            GuardedCanvas canvas(23, 17, colour);
            PBufferWindow view = canvas.View();
            for (int pass = 0; pass < 8; pass++)
                p_blur_image(view, PRect(0, 0, 23, 17), radius);
            EXPECT_EQ(canvas.CountChanged(colour), 0)
                << std::hex << colour << std::dec << " radius " << radius;
        }
}

TEST(BoxBlur, SinglePixelSpreadsSymmetrically)
{
    // Radius 1: windows of three. R 255, G 100, B 2 alone among black:
    // across, 85, 33.3 -> 33, 0.67 -> 1; down, 28.3 -> 28, 11, 0.33 -> 0.
    GuardedCanvas canvas(7, 7, kBlack);
    canvas.At(3, 3) = 0xFFFF6402u;
    PBufferWindow view = canvas.View();
    p_blur_image(view, PRect(0, 0, 7, 7), 1);
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 7; x++) {
            // A window of three reaches one pixel each way, and the two passes together make the
            // lit area a 3 x 3 square. The expected 0xFF1C0B00 is 28, 11 and 0 in hexadecimal.
            const bool near = std::abs(x - 3) <= 1 && std::abs(y - 3) <= 1;
            EXPECT_EQ(canvas.At(x, y), near ? 0xFF1C0B00u : kBlack) << x << "," << y;
        }

    // In the corner the windows hold only the pixels that exist: white at
    // (0, 0) gives 255 / 2 -> 128 and 255 / 3 = 85 across, then 128 / 2 =
    // 64, 128 / 3 -> 43, 85 / 2 -> 43 and 85 / 3 -> 28 down.
    GuardedCanvas corner(5, 5, kBlack);
    corner.At(0, 0) = kWhite;
    PBufferWindow cornerView = corner.View();
    p_blur_image(cornerView, PRect(0, 0, 5, 5), 1);
    EXPECT_EQ(corner.At(0, 0), 0xFF404040u);
    EXPECT_EQ(corner.At(1, 0), 0xFF2B2B2Bu);
    EXPECT_EQ(corner.At(0, 1), 0xFF2B2B2Bu);
    EXPECT_EQ(corner.At(1, 1), 0xFF1C1C1Cu);
    // Only the 2 x 2 block at the corner is within reach of the white pixel.
    EXPECT_EQ(corner.CountChanged(kBlack), 4);
}

TEST(BoxBlur, RadiusZeroOrBelowChangesNothing)
{
    const Image image = RandomImage(9, 6, 3);
    // INT_MIN is included because subtracting from it, or negating it, overflows.
    for (int radius : {0, -1, INT_MIN}) {
        GuardedCanvas canvas(9, 6, 0);
        Paint(canvas, image, 0, 0, 9, 6);
        PBufferWindow view = canvas.View();
        p_blur_image(view, PRect(0, 0, 9, 6), radius);
        EXPECT_EQ(Read(canvas, 0, 0, 9, 6), image) << radius;
    }
}

TEST(BoxBlur, PixelsOutsideTheRegionNeitherChangeNorContribute)
{
    constexpr std::uint32_t kOutside = 0xFFFF0000u;
    const Image inside = RandomImage(6, 5, 11);
    // The reference sees just the 6 x 5 block, so its lines end at the region's edges. A blur that
    // let the red surroundings into a window would give other values.
    const Image expected = ReferenceBlur(inside, 6, 5, 3);
    // The region given by r, then by the clipping rectangle with r larger
    // than the buffer.
    const PRect clips[] = {PRect(0, 0, 12, 10), PRect(3, 2, 9, 7)};
    const PRect rs[] = {PRect(3, 2, 9, 7), PRect(-50, -50, 50, 50)};
    for (int i = 0; i < 2; i++) {
        GuardedCanvas canvas(12, 10, kOutside);
        Paint(canvas, inside, 3, 2, 6, 5);
        PBufferWindow view = canvas.View(clips[i]);
        p_blur_image(view, rs[i], 3);
        EXPECT_EQ(Read(canvas, 3, 2, 6, 5), expected) << i;
        // 6 x 5 = 30 pixels differ from the surrounding colour, which shows that no pixel outside
        // the region was written.
        EXPECT_EQ(canvas.CountChanged(kOutside), 30) << i;
        EXPECT_TRUE(canvas.GuardsIntact());
    }
}

TEST(BoxBlur, BlurredCopyMatchesBlurringACopy)
{
    const Image image = RandomImage(16, 11, 5);
    const PRect r(2.5f, 1, 14, 9.5f); // touches columns 2 .. 13, rows 1 .. 9
    GuardedCanvas source(16, 11, 0);
    Paint(source, image, 0, 0, 16, 11);
    GuardedCanvas copy(16, 11, 0);
    Paint(copy, image, 0, 0, 16, 11);
    PBufferWindow copyView = copy.View();
    // Blurring a copy in place gives the expected pixels for the version that writes to a separate
    // destination.
    p_blur_image(copyView, r, 4);

    GuardedCanvas destination(16, 11, kBlack);
    PBufferWindow destinationView = destination.View();
    PBufferWindow sourceView = source.View();
    p_blur_image2(destinationView, sourceView, r, 4);
    for (int y = 0; y < 11; y++)
        for (int x = 0; x < 16; x++) {
            const bool inside = x >= 2 && x < 14 && y >= 1 && y < 10;
            EXPECT_EQ(destination.At(x, y), inside ? copy.At(x, y) : kBlack) << x << "," << y;
        }
    // The source must come through unchanged, although the blur needs intermediate results.
    EXPECT_EQ(Read(source, 0, 0, 16, 11), image);
    EXPECT_TRUE(destination.GuardsIntact());
}

TEST(BoxBlur, BlurredCopyStaysInsideBothBuffers)
{
    // The source covers only part of the destination and r: only what both
    // hold is written.
    const Image image = RandomImage(6, 4, 9);
    GuardedCanvas source(6, 4, 0);
    Paint(source, image, 0, 0, 6, 4);
    // The frame puts the source's first pixel at (5, 3) of the shared coordinates, so it spans
    // columns 5 to 10 and rows 3 to 6.
    PBufferWindow sourceView(PRect(5, 3, 11, 7), 4, &source.At(0, 0));
    GuardedCanvas destination(10, 10, kBlack);
    PBufferWindow destinationView = destination.View();
    p_blur_image2(destinationView, sourceView, PRect(-10, -10, 30, 30), 2);
    // The destination ends at column 9, which drops the source's sixth column. The reference is
    // built without that column, so it must not enter the windows either.
    Image cut;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 5; x++)
            cut.push_back(image[std::size_t(y * 6 + x)]);
    EXPECT_EQ(Read(destination, 5, 3, 5, 4), ReferenceBlur(cut, 5, 4, 2));
    EXPECT_EQ(destination.CountChanged(kBlack), 20);
    EXPECT_TRUE(destination.GuardsIntact());
}

TEST(BoxBlur, FailedScratchLeavesTheBufferAsItWas)
{
    const Image image = RandomImage(8, 8, 2);
    GuardedCanvas canvas(8, 8, 0);
    Paint(canvas, image, 0, 0, 8, 8);
    GuardedCanvas destination(8, 8, kBlack);
    PBufferWindow view = canvas.View();
    PBufferWindow destinationView = destination.View();
    // The setting holds for the calls that follow, not for one buffer, so it covers the in-place
    // blur, the copying blur and the raw two-pass call alike.
    SetBlurScratchFailureForTesting(true);
    p_blur_image(view, PRect(0, 0, 8, 8), 3);
    p_blur_image2(destinationView, view, PRect(0, 0, 8, 8), 3);
    ImageBlur(&canvas.At(0, 0), 8, &canvas.At(0, 0), 8, 8, 8, 5);
    // Reset before the checks, so that the tests run later in the same process get their scratch
    // memory again.
    SetBlurScratchFailureForTesting(false);
    EXPECT_EQ(Read(canvas, 0, 0, 8, 8), image);
    EXPECT_EQ(destination.CountChanged(kBlack), 0);
}

TEST(BoxBlur, UnusableBuffersAndArgumentsDrawNothing)
{
    GuardedCanvas canvas(8, 8, kWhite);
    // On a plain white canvas a blur would change nothing and go unnoticed. One black pixel makes
    // drawing visible.
    canvas.At(4, 4) = kBlack;
    PBufferWindow empty;
    PBufferWindow bytes(PRect(0, 0, 8, 8), 1, &canvas.At(0, 0));
    PBufferWindow view = canvas.View();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    p_blur_image(empty, PRect(0, 0, 8, 8), 3);
    p_blur_image(bytes, PRect(0, 0, 8, 8), 3);
    p_blur_image(view, PRect(nan, 0, 8, 8), 3);
    // The rectangle begins at the exclusive right and bottom edges, so it shares no pixel with the
    // buffer.
    p_blur_image(view, PRect(8, 8, 20, 20), 3);
    p_blur_image2(view, empty, PRect(0, 0, 8, 8), 3);
    p_blur_image2(empty, view, PRect(0, 0, 8, 8), 3);
    p_blur_image2(view, bytes, PRect(0, 0, 8, 8), 3);
    // With rows of eight, pixels + 32 is the start of row 4: the calls read from the upper half of
    // the canvas and would write to the lower half, where the black pixel is.
    std::uint32_t* pixels = &canvas.At(0, 0);
    // Steps shorter than the rows, sizes of 0 or less, null pointers.
    for (auto pass : {ImageBlurH, ImageBlurV, ImageBlur}) {
        pass(pixels + 32, 7, pixels, 8, 4, 8, 5);
        pass(pixels + 32, 8, pixels, 8, 4, 7, 5);
        pass(pixels + 32, 8, pixels, 0, 4, 8, 5);
        pass(pixels + 32, 8, pixels, 8, -4, 8, 5);
        // Source step and width are both -8, so a check that only compares the step with the width
        // would let them through.
        pass(pixels + 32, 8, pixels, -8, 4, -8, 5);
        pass(nullptr, 8, pixels, 8, 4, 8, 5);
        pass(pixels + 32, 8, nullptr, 8, 4, 8, 5);
    }
    EXPECT_EQ(canvas.CountChanged(kWhite), 1);
    EXPECT_EQ(canvas.At(4, 4), kBlack);
    EXPECT_TRUE(canvas.GuardsIntact());
}

TEST(BoxBlur, SinglePasses)
{
    // Size 3 over two pixels: one window of both, (0 + 255) / 2 -> 128.
    const std::uint32_t row[2] = {kBlack, kWhite};
    // The arguments run destination, destination step, source, source step, rows, columns, size,
    // with steps counted in pixels and not in bytes.
    std::uint32_t out[2] = {};
    ImageBlurH(out, 2, row, 2, 1, 2, 3);
    EXPECT_EQ(out[0], 0xFF808080u);
    EXPECT_EQ(out[1], 0xFF808080u);
    // Sizes of 1 and below copy; steps wider than the rows are kept.
    const Image image = RandomImage(5, 3, 4);
    for (int size : {1, 0, -7}) {
        // Rows of 7 receive 5 pixels each, so columns 5 and 6 must keep the zeros they start with.
        Image copy(7 * 3, 0);
        ImageBlurV(copy.data(), 7, image.data(), 5, 3, 5, size);
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 7; x++)
                EXPECT_EQ(copy[std::size_t(y * 7 + x)], x < 5 ? image[std::size_t(y * 5 + x)] : 0u);
    }
    // The vertical pass over columns is the horizontal pass over rows
    // turned; wider than one block of columns.
    const Image wide = RandomImage(600, 5, 6);
    Image down(wide.size());
    ImageBlurV(down.data(), 600, wide.data(), 600, 5, 600, 4);
    // Size 4 corresponds to radius 2 in the reference, which gives a half-width of 2 over the 5
    // rows.
    EXPECT_EQ(down, ReferencePass(wide, 600, 5, 2, false));
    // Both passes in place.
    Image inPlace = RandomImage(9, 9, 8);
    // Taken before the call, because the blur overwrites its own input.
    const Image expected = ReferenceBlur(inPlace, 9, 9, 3);
    ImageBlur(inPlace.data(), 9, inPlace.data(), 9, 9, 9, 5);
    EXPECT_EQ(inPlace, expected);
}

} // namespace
