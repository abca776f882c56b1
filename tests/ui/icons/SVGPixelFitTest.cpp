#include "ui/icons/SVGPixelFit.h"

#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/icons/Bitmaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace
{

// A template head with its placeholders, as the icon table writes them.
const std::string kHead =
    "<svg width=\"%d\" height=\"%d\" fill=\"#%02X%02X%02X\" viewBox=\"0 0 24 24\">";
const std::string kTail = "\" /></svg>";

std::string Template(const std::string& head, const std::string& d)
{
    return head + "<path d=\"" + d + kTail;
}

} // namespace

// Expected paths worked by hand: the view box scaled by s = min(width,
// height) / 24 and centred, each corner's pixel position rounded to the
// nearest whole pixel and turned back into view-box units.
TEST(SVGPixelFit, MovesCornersOntoWholePixels)
{
    const std::string minus = "M19 13H5V11H19V13z";
    const struct {
        const char* name;
        std::string svg;
        int width, height;
        const char* fitted;
    } cases[] = {
        // s = 2/3: x 19 -> 12.67 -> 13 -> 19.5, 5 -> 3.33 -> 3 -> 4.5;
        // y 13 -> 8.67 -> 9 -> 13.5, 11 -> 7.33 -> 7 -> 10.5.
        {"minus at 16", Template(kHead, minus), 16, 16,
         "M19.5 13.5L4.5 13.5L4.5 10.5L19.5 10.5L19.5 13.5Z"},
        // Whole already at 24 and 48.
        {"minus at 24", Template(kHead, minus), 24, 24, "M19 13L5 13L5 11L19 11L19 13Z"},
        {"minus at 48", Template(kHead, minus), 48, 48, "M19 13L5 13L5 11L19 11L19 13Z"},
        // 33 x 16: s = 2/3, the box centred 8.5 pixels in: x 19 -> 21.17
        // -> 21 -> 18.75, 5 -> 11.83 -> 12 -> 5.25.
        {"minus, wide image", Template(kHead, minus), 33, 16,
         "M18.75 13.5L5.25 13.5L5.25 10.5L18.75 10.5L18.75 13.5Z"},
        // A view box of 48 at -12 drawn at 32: s = 2/3 again, offset 8.
        {"minus, other view box",
         Template("<svg viewBox=\"-12 -12 48 48\" width=\"%d\" height=\"%d\">", minus), 32, 32,
         "M19.5 13.5L4.5 13.5L4.5 10.5L19.5 10.5L19.5 13.5Z"},
        // The chevron at 16: corners to pixels (5, 6) (8, 9) (11, 6) (12, 7)
        // (8, 11) (4, 7) (5, 6); every 45-degree edge stays 45 degrees.
        {"chevron at 16",
         Template(kHead, "M7.41 8.58L12 13.17L16.59 8.58L18 10L12 16L6 10L7.41 8.58z"), 16, 16,
         "M7.5 9L12 13.5L16.5 9L18 10.5L12 16.5L6 10.5L7.5 9Z"},
        // Two subpaths, the first open and implicitly closed; L after M and
        // commas as separators.
        {"two subpaths", Template(kHead, "M2,2 22,2 22,4M2 20H22V22H2Z"), 16, 16,
         "M1.5 1.5L22.5 1.5L22.5 4.5ZM1.5 19.5L22.5 19.5L22.5 22.5L1.5 22.5Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        ASSERT_TRUE(p_fit_svg_template_to_pixels(c.svg.c_str(), c.width, c.height, &out));
        const std::size_t at = c.svg.find("<path d=\"") + 9;
        EXPECT_EQ(out, c.svg.substr(0, at) + c.fitted + kTail);
    }
}

TEST(SVGPixelFit, LeavesPicturesItCannotFitAsDrawn)
{
    const struct {
        const char* name;
        std::string svg;
        int size;
    } cases[] = {
        // At 24 the chevron's inner corners would round to (7, 9) and
        // (12, 13): a 45-degree edge turned 4 in 5.
        {"45 degrees would bend",
         Template(kHead, "M7.41 8.58L12 13.17L16.59 8.58L18 10L12 16L6 10L7.41 8.58z"), 24},
        // At 10 the minus is 0.83 pixels high and would round to nothing.
        {"stroke would vanish", Template(kHead, "M19 13H5V11H19V13z"), 10},
        {"curve", Template(kHead, "M4 4C8 8 12 8 16 4Z"), 16},
        {"relative line", Template(kHead, "M4 4l8 0V8z"), 16},
        {"line before any move", Template(kHead, "L4 4H8V8z"), 16},
        {"odd coordinate", Template(kHead, "M4 4L8"), 16},
        {"number after Z", Template(kHead, "M4 4H8V8Z 3"), 16},
        {"not a number", Template(kHead, "M4 4H8Vx"), 16},
        {"two paths", Template(kHead, "M4 4H8V8z\" /><path d=\"M1 1H2V2z"), 16},
        {"no view box", Template("<svg width=\"%d\" height=\"%d\">", "M4 4H8V8z"), 16},
        {"bad view box", Template("<svg viewBox=\"0 0 0 24\">", "M4 4H8V8z"), 16},
        {"unclosed path", kHead + "<path d=\"M4 4H8V8z", 16},
        {"size 0", Template(kHead, "M4 4H8V8z"), 0},
        {"negative size", Template(kHead, "M4 4H8V8z"), -16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "untouched";
        EXPECT_FALSE(p_fit_svg_template_to_pixels(c.svg.c_str(), c.size, c.size, &out));
        EXPECT_EQ(out, "untouched");
    }
    std::string out;
    EXPECT_FALSE(p_fit_svg_template_to_pixels(nullptr, 16, 16, &out));
    EXPECT_FALSE(
        p_fit_svg_template_to_pixels(Template(kHead, "M4 4H8V8z").c_str(), 16, 16, nullptr));
}

// The icons the provider fits, as it hands them out: at 16 pixels their
// two-unit strokes straddled pixel edges (the minus at most alpha 151).
// Fitted, each has pixels of full alpha, and the plus and minus, all
// horizontal and vertical edges, have no partial pixels at all.
TEST(SVGPixelFit, FittedIconsDrawWholePixelStrokes)
{
    const struct {
        const char* name;
        std::uint32_t code;
        bool square; // horizontal and vertical edges only
    } icons[] = {{"add!", IconCode("add!"), true},  {"remo", IconCode("remo"), true},
                 {"coll", IconCode("coll"), false}, {"expa", IconCode("expa"), false},
                 {"chck", IconCode("chck"), false}, {"lsv^", IconCode("lsv^"), false}};
    for (const auto& icon : icons)
        for (const int size : {16, 20, 24, 32, 48}) {
            SCOPED_TRACE(std::string(icon.name) + " at " + std::to_string(size));
            const PBufferWindow* image = GetCachedSVGImage(icon.code, 0xFFFFFFFFu, size, 0);
            ASSERT_NE(image, nullptr);
            ASSERT_NE(image->pixels, nullptr);
            std::uint32_t most = 0;
            int partial = 0;
            for (int y = 0; y < size; y++)
                for (int x = 0; x < size; x++) {
                    const std::uint32_t alpha = image->GetPixel(x, y) >> 24;
                    most = std::max(most, alpha);
                    partial += alpha != 0 && alpha < 240 ? 1 : 0;
                }
            EXPECT_GE(most, 240u);
            if (icon.square) {
                EXPECT_EQ(partial, 0);
            }
        }
}
