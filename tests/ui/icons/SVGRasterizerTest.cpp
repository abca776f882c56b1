/*
 * Checks the steps that turn a printf-style SVG template into an image: filling in the
 * placeholders, drawing into a PBufferWindow the caller supplies, and handing back a newly
 * allocated one. The formatter and the renderer take the height before the width, whatever order
 * the template prints them in. A failure is expected to give both a status and an empty result,
 * which is an empty string or an image with no pixels and zero sides.
 */
#include "ui/icons/Bitmaps.h"

#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace
{

// A square over the middle half of a 24-unit view box, in the template form
// of the width-height-colour order.
constexpr const char* kSquare =
    "<svg width=\"%d\" height=\"%d\" fill=\"#%02X%02X%02X\" viewBox=\"0 0 24 24\">"
    "<path d=\"M6,6H18V18H6Z\" /></svg>";

// Red and blue differ, so an image whose channels were not exchanged shows.
constexpr std::uint32_t kRasterColor = 0xFF1E90C8u;

void ExpectEmpty(const PBufferWindow& image)
{
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 0);
}

} // namespace

// Height and width differ, as do the three channels, so two exchanged arguments change the text.
// The alpha byte 0xFF of the colour must not appear in it. The last order passes the colour twice,
// giving eight arguments in all, and its %% has to come out as a single percent sign.
TEST(SVGTemplateFormat, EveryOrderPutsItsArgumentsInPlace)
{
    struct Case {
        std::uint32_t order;
        const char* svgTemplate;
        const char* expected;
    };
    // Height 16, width 24, colour 0x0A0B0C.
    const Case cases[] = {
        {kSVGOrderColorHeightWidth, "%02X%02X%02X h%d w%d", "0A0B0C h16 w24"},
        {kSVGOrderHeightWidth, "h%d w%d", "h16 w24"},
        {kSVGOrderWidthHeight, "w%d h%d", "w24 h16"},
        {kSVGOrderWidthHeightColor, "w%d h%d #%02X%02X%02X", "w24 h16 #0A0B0C"},
        {kSVGOrderWidthHeightColor2, "w%d h%d %02X%02X%02X %02X%02X%02X 100%%",
         "w24 h16 0A0B0C 0A0B0C 100%"},
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_EQ(
            p_format_svg_template(c.svgTemplate, c.order, 16, 24, 0xFF0A0B0Cu, out, sizeof out),
            kStatusOk)
            << c.svgTemplate;
        EXPECT_STREQ(out, c.expected);
    }
}

TEST(SVGTemplateFormat, RefusesPlaceholdersThatDoNotMatchTheOrder)
{
    // The order supplies two integers and then three channels, and each template departs from that
    // in one way. A plain printf call would read arguments that were not passed or misread their
    // types, so the mismatch has to be found beforehand.
    const char* templates[] = {
        "w%d h%d #%02X%02X",        // one channel too few
        "w%d h%d #%02X%02X%02X %d", // one argument too many
        "w%d h%d #%02X%02X%s",      // another conversion
        "w%02X h%d #%02X%02X%02X",  // a channel where a size belongs
        "w%d h%d #%02X%02X%02X%",   // a lone '%' at the end
    };
    for (const char* t : templates) {
        // Filled beforehand, so the check below shows that a refusal clears the buffer instead of
        // leaving the old text.
        char out[64] = "untouched";
        EXPECT_EQ(p_format_svg_template(t, kSVGOrderWidthHeightColor, 16, 24, kRasterColor, out,
                                        sizeof out),
                  kStatusBadValue)
            << t;
        EXPECT_STREQ(out, "") << t;
    }
    char out[64];
    // The template alone would suit kSVGOrderWidthHeight, so it is the order value 5 that makes
    // this call fail.
    EXPECT_EQ(p_format_svg_template("w%d h%d", 5, 16, 24, kRasterColor, out, sizeof out),
              kStatusBadValue);
    EXPECT_EQ(
        p_format_svg_template(nullptr, kSVGOrderHeightWidth, 16, 24, kRasterColor, out, sizeof out),
        kStatusBadValue);
    // "h16 w24" needs seven characters and a terminator, eight bytes in all, so six cannot hold
    // it. The result must be empty rather than cut short, and the status differs from that of a
    // bad template.
    char tiny[6];
    EXPECT_EQ(p_format_svg_template("h%d w%d", kSVGOrderHeightWidth, 16, 24, kRasterColor, tiny,
                                    sizeof tiny),
              kStatusNoMemory);
    EXPECT_STREQ(tiny, "");
}

TEST(SVGRasterizer, SquareTakesTheColourAndLeavesTheCornersTransparent)
{
    for (const int size : {16, 24, 48}) {
        SCOPED_TRACE(size);
        PBufferWindow image;
        ASSERT_EQ(p_render_svg_template(kSquare, kSVGOrderWidthHeightColor, size, size,
                                        kRasterColor, image),
                  kStatusOk);
        ASSERT_NE(image.pixels, nullptr);
        EXPECT_TRUE(image.owns_pixels);
        EXPECT_EQ(image.width, size);
        EXPECT_EQ(image.height, size);
        EXPECT_EQ(image.bytes_per_pixel, 4);
        EXPECT_EQ(image.clip, PRect(0, 0, float(size), float(size)));
        // The square covers size / 4 .. 3 size / 4 on both axes.
        EXPECT_EQ(image.GetPixel(size / 2, size / 2), kRasterColor);
        // One pixel inside the left and bottom edges: at size 16 the square fills pixels 4 to 11,
        // and this reads (5, 10).
        EXPECT_EQ(image.GetPixel(size / 4 + 1, 3 * size / 4 - 2), kRasterColor);
        for (const int corner : {0, size - 1}) {
            EXPECT_EQ(image.GetPixel(corner, 0), 0u);
            EXPECT_EQ(image.GetPixel(corner, size - 1), 0u);
        }
    }
}

TEST(SVGRasterizer, WidthAndHeightKeepTheirPlaces)
{
    // A bar across the whole width of a wide image, in the order that puts
    // the height first.
    constexpr const char* bar =
        "<svg fill=\"#%02X%02X%02X\" height=\"%d\" viewBox=\"0 0 48 16\" width=\"%d\">"
        "<path d=\"M0,4H48V12H0Z\" /></svg>";
    // The view box matches the image, so one unit is one pixel and the bar fills rows 4 to 11.
    // Exchanged sides would give an image 16 wide and 48 high.
    PBufferWindow image;
    ASSERT_EQ(p_render_svg_template(bar, kSVGOrderColorHeightWidth, 16, 48, kRasterColor, image),
              kStatusOk);
    EXPECT_EQ(image.width, 48);
    EXPECT_EQ(image.height, 16);
    EXPECT_EQ(image.GetPixel(1, 8), kRasterColor);
    EXPECT_EQ(image.GetPixel(46, 8), kRasterColor);
    EXPECT_EQ(image.GetPixel(24, 1), 0u);
}

TEST(SVGRasterizer, RefusesHostileSizesWithAnEmptyImage)
{
    // Each pair is height, then width, so either side alone must be enough for a refusal.
    const int sizes[][2] = {{0, 16},
                            {16, 0},
                            {-5, 16},
                            {16, -1},
                            {100000, 16},
                            {16, 100000},
                            {kMaxIconSide + 1, kMaxIconSide + 1}};
    for (const auto& size : sizes) {
        PBufferWindow image(PRect(0, 0, 4, 4), 4); // owned pixels to be let go
        EXPECT_EQ(p_render_svg_template(kSquare, kSVGOrderWidthHeightColor, size[0], size[1],
                                        kRasterColor, image),
                  kStatusBadValue)
            << size[0] << " x " << size[1];
        ExpectEmpty(image);
    }
}

TEST(SVGRasterizer, BrokenTemplatesGiveAnEmptyImageAndAStatus)
{
    // The second template has the placeholders its order needs, so its fault lies in the unclosed
    // svg tag, while the third lacks a colour channel. Both kinds of fault must end in the same
    // status.
    const char* templates[] = {
        "not an svg document",
        "<svg width=\"%d\" height=\"%d\" fill=\"#%02X%02X%02X\"",
        "<svg width=\"%d\" height=\"%d\" fill=\"#%02X%02X\"><path d=\"M0,0H9V9Z\"/></svg>",
        "",
    };
    for (const char* t : templates) {
        int status = kStatusOk;
        std::unique_ptr<PBufferWindow> image(
            RenderSVGImage(t, kSVGOrderWidthHeightColor, 16, 16, kRasterColor, &status));
        // Even on failure the caller gets an image object to delete; only the status and the
        // missing pixels tell that nothing was drawn.
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(status, kStatusBadValue) << t;
        ExpectEmpty(*image);
    }
}

TEST(SVGRasterizer, RenderSVGImageHandsOverAnOwningImage)
{
    // Starts as an error, so the check fails if the call leaves the status unwritten.
    int status = kStatusError;
    std::unique_ptr<PBufferWindow> image(
        RenderSVGImage(kSquare, kSVGOrderWidthHeightColor, 24, 24, kRasterColor, &status));
    EXPECT_EQ(status, kStatusOk);
    ASSERT_NE(image->pixels, nullptr);
    EXPECT_TRUE(image->owns_pixels);
    EXPECT_EQ(image->GetPixel(12, 12), kRasterColor);
}
