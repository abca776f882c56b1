#include "ui/icons/SVGIconTemplates.h"

#include "ui/icons/Bitmaps.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{

std::uint32_t Code(const std::string& text)
{
    return std::uint32_t(std::uint8_t(text[0])) << 24 | std::uint32_t(std::uint8_t(text[1])) << 16 |
           std::uint32_t(std::uint8_t(text[2])) << 8 | std::uint32_t(std::uint8_t(text[3]));
}

std::string Name(std::uint32_t code)
{
    return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

// The codes of the interface by the argument order of their first row.
const std::vector<std::string> kOrder0 = {
    "add!", "clea", "penc", "arrw", "dbas", "hear", "coll", "expa", "powr", "remo",
    "rem!", "clos", "zomo", "zoom", "clsC", "clsO", "lokF", "play", "plaF", "plaO",
    "knob", "pow2", "slid", "sliq", "mini", "maxi", "gear", "pia2", "kno2", "lock"};
const std::vector<std::string> kOrder3 = {
    "phi_", "pian", "equa", "plus", "note", "prtl", "(at)", "vol!", "freq", "ampl", "hist", "fold",
    "fren", "info", "dele", "del!", "volm", "volo", "volu", "impo", "expo", "live", "timl", "metr",
    "save", "star", "clou", "clup", "cldn", "warn", "chck", "pick", "down", "up!!", "dice", "fil0",
    "fil1", "fil2", "fil3", "fil4", "fil5", "fil6", "fil7", "fil8", "fil9", "out0", "out1", "out2",
    "out3", "out4", "out5", "out6", "out7", "out8", "out9", "menu", "circ", "lst<", "lst>", "ls^v",
    "lsv^", "subd", "lst^", "lstv", "refr", "morv", "morh", "arr>", "arr<", "arr^", "arrv", "wren",
    "link", "ref2", "scri", "magn", "ch?F", "ch1F", "ch1O", "ch0F", "ch0O", "radO", "radi", "foru",
    "mail", "book", "upda", "peop", "timr", "DL!!", "micr", "mic2", "AI!!"};

} // namespace

TEST(SVGIconTemplates, EveryCodeHasItsRowInItsOrder)
{
    // 126 rows of 124 codes: 'pian' and 'info' have a second, shadowed row.
    EXPECT_EQ(kSVGIconRowCount, 126);
    std::set<std::uint32_t> codes;
    for (int i = 0; i < kSVGIconRowCount; i++)
        codes.insert(all_svgs[i].code);
    EXPECT_EQ(codes.size(), 124u);
    const struct {
        const std::vector<std::string>* names;
        std::uint32_t order;
    } groups[] = {{&kOrder0, kSVGOrderColorHeightWidth},
                  {&kOrder3, kSVGOrderWidthHeightColor},
                  {nullptr, kSVGOrderWidthHeightColor2}};
    for (const auto& group : groups) {
        const std::vector<std::string> names =
            group.names != nullptr ? *group.names : std::vector<std::string>{"Vaxo"};
        for (const std::string& name : names) {
            const SVGIconRow* row = FindSVGIconRow(Code(name));
            ASSERT_NE(row, nullptr) << name;
            EXPECT_EQ(row->order, group.order) << name;
        }
    }
    // 'clea' and 'clos' show one picture.
    EXPECT_EQ(std::strcmp(FindSVGIconRow(Code("clea"))->svg, FindSVGIconRow(Code("clos"))->svg), 0);
}

TEST(SVGIconTemplates, EveryRowDrawsInTheColourAtEverySize)
{
    constexpr std::uint32_t color = 0xFF1E90C8u;
    for (int i = 0; i < kSVGIconRowCount; i++) {
        const SVGIconRow& row = all_svgs[i];
        for (const int size : {16, 24, 48}) {
            PBufferWindow image;
            ASSERT_EQ(p_render_svg_template(row.svg, row.order, size, size, color, image),
                      kStatusOk)
                << Name(row.code) << " at " << size;
            // Something of the picture is drawn, in the colour (within the
            // rounding of un-premultiplying edge pixels), without flooding
            // the image.
            int covered = 0;
            int offColor = 0;
            for (int y = 0; y < size; y++) {
                for (int x = 0; x < size; x++) {
                    const std::uint32_t pixel = image.GetPixel(x, y);
                    if ((pixel >> 24) < 0x80)
                        continue;
                    covered++;
                    for (const int shift : {0, 8, 16}) {
                        const int channel = int((pixel >> shift) & 0xFF);
                        const int wanted = int((color >> shift) & 0xFF);
                        offColor += std::abs(channel - wanted) > 2 ? 1 : 0;
                    }
                }
            }
            EXPECT_GT(covered, size / 2) << Name(row.code) << " at " << size;
            EXPECT_LT(covered, size * size * 3 / 4) << Name(row.code) << " at " << size;
            EXPECT_EQ(offColor, 0) << Name(row.code) << " at " << size;
        }
    }
}

TEST(SVGIconTemplates, NoArtworkReachesBeyondTheIconBox)
{
    // Whatever of a picture lies outside its 24 x 24 view box is cut off in
    // the icon. Each template is drawn again with a view box twice as large
    // around the same centre, into an image twice as large: the icon box is
    // then the middle quarter, and nothing may show outside it.
    const std::string box = "viewBox=\"0 0 24 24\"";
    for (int i = 0; i < kSVGIconRowCount; i++) {
        const SVGIconRow& row = all_svgs[i];
        std::string wide = row.svg;
        const std::size_t at = wide.find(box);
        ASSERT_NE(at, std::string::npos) << Name(row.code);
        wide.replace(at, box.size(), "viewBox=\"-12 -12 48 48\"");
        for (const int size : {16, 24, 48}) {
            PBufferWindow image;
            ASSERT_EQ(p_render_svg_template(wide.c_str(), row.order, 2 * size, 2 * size,
                                            0xFF000000u, image),
                      kStatusOk)
                << Name(row.code);
            int outside = 0;
            for (int y = 0; y < 2 * size; y++) {
                for (int x = 0; x < 2 * size; x++) {
                    const bool inBox = x >= size / 2 && x < size / 2 + size && y >= size / 2 &&
                                       y < size / 2 + size;
                    outside += !inBox && (image.GetPixel(x, y) >> 24) != 0 ? 1 : 0;
                }
            }
            EXPECT_EQ(outside, 0) << Name(row.code) << " at " << size;
        }
    }
}

// Glyphs whose artwork stood off the icon's centre: the box of their drawn
// pixels (alpha above 0) must be centred within half a pixel at every size.
// The box, not the alpha's centroid, is what is centred: the open book's
// left page is solid and its right one an outline, and a play triangle's
// mass lies toward its upright edge, by design.
TEST(SVGIconTemplates, MovedGlyphsCentreTheirBox)
{
    const struct {
        const char* name;
        bool across; // the horizontal centre is checked as well as the vertical
    } glyphs[] = {{"play", true}, {"book", true}, {"impo", true}, {"mic2", false}};
    for (const auto& glyph : glyphs)
        for (const int size : {16, 20, 24, 32, 48}) {
            SCOPED_TRACE(std::string(glyph.name) + " at " + std::to_string(size));
            const SVGIconRow* row = FindSVGIconRow(Code(glyph.name));
            ASSERT_NE(row, nullptr);
            PBufferWindow image;
            ASSERT_EQ(p_render_svg_template(row->svg, row->order, size, size, 0xFFFFFFFFu, image),
                      kStatusOk);
            int left = size, right = -1, top = size, bottom = -1;
            for (int y = 0; y < size; y++)
                for (int x = 0; x < size; x++)
                    if ((image.GetPixel(x, y) >> 24) != 0) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            ASSERT_GE(right, left);
            // Pixel x covers x .. x + 1, so the box spans left .. right + 1.
            if (glyph.across) {
                EXPECT_NEAR((left + right + 1) / 2.0, size / 2.0, 0.5);
            }
            EXPECT_NEAR((top + bottom + 1) / 2.0, size / 2.0, 0.5);
        }
}
