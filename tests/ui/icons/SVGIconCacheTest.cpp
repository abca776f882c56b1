/*
 * Checks the icons that GetCachedSVGImage draws on demand and keeps, keyed by code, colour, height
 * and width. A request first has its colour token and its relative size resolved, and the look-up
 * uses the results, so different requests can share one image. The fixture pins both inputs, a
 * button height of 30 and a one-token resolver, and puts the former ones back afterwards. The
 * cache is shared by the whole process, so tests compare its count with the one they started from.
 * Sizes are passed height first, then width.
 */
#include "ui/icons/Bitmaps.h"

#include "ui/icons/SVGIconTemplates.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>

namespace
{

constexpr std::uint32_t kIconColor = 0xFF1E90C8u;

float ButtonHeight30()
{
    return 30.0f;
}

float ButtonHeightNaN()
{
    return std::numeric_limits<float>::quiet_NaN();
}

// A table of one token, as the colour manager would resolve it.
std::uint32_t ResolveWhiteToken(std::uint32_t token)
{
    return token == 0xF30000u ? 0xFFFFFFFFu : token;
}

// Installs a button height and a colour resolver for one test.
class SVGIconCacheTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Each setter returns the function it replaces, which TearDown needs since both settings
        // are global.
        fHeightBefore = p_set_icon_button_height_source(&ButtonHeight30);
        fResolverBefore = p_set_color_resolver(&ResolveWhiteToken);
    }
    void TearDown() override
    {
        p_set_icon_button_height_source(fHeightBefore);
        p_set_color_resolver(fResolverBefore);
    }

    PIconButtonHeightFunction fHeightBefore = nullptr;
    PColorResolverFunction fResolverBefore = nullptr;
};

TEST_F(SVGIconCacheTest, SameRequestSameImageOtherKeysNewImages)
{
    // The five keys of this test must be new to the cache: if an earlier test had asked for one of
    // them, the counts below would fall short.
    const int before = CountCachedSVGImages();
    PBufferWindow* first = GetCachedSVGImage(IconCode("down"), kIconColor, 24, 24);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width, 24);
    EXPECT_EQ(first->height, 24);
    EXPECT_EQ(first->GetPixel(12, 8), kIconColor); // the arrow's shaft
    EXPECT_EQ(GetCachedSVGImage(IconCode("down"), kIconColor, 24, 24), first);
    EXPECT_EQ(CountCachedSVGImages(), before + 1);

    // Each request differs from the first in one part of the key: colour, width, height, then
    // code.
    PBufferWindow* others[] = {
        GetCachedSVGImage(IconCode("down"), 0xFF00FF00u, 24, 24),
        GetCachedSVGImage(IconCode("down"), kIconColor, 24, 32),
        GetCachedSVGImage(IconCode("down"), kIconColor, 32, 24),
        GetCachedSVGImage(IconCode("up!!"), kIconColor, 24, 24),
    };
    for (PBufferWindow* other : others) {
        ASSERT_NE(other, nullptr);
        EXPECT_NE(other, first);
        EXPECT_NE(other->pixels, nullptr);
    }
    EXPECT_EQ(others[1]->width, 32);
    EXPECT_EQ(others[1]->height, 24);
    EXPECT_EQ(CountCachedSVGImages(), before + 5);
}

TEST_F(SVGIconCacheTest, SmallHeightsAreOffsetsToTheButtonHeight)
{
    // Requested height and width, expected height and width with a button
    // height of 30.
    const int cases[][4] = {{0, 0, 30, 30}, {-4, 0, 26, 26}, {7, 0, 37, 37},
                            {8, 0, 8, 8},   {0, 16, 30, 16}, {-29, 0, 1, 1}};
    // Heights up to 7 are added to the button height, while 8 is already a size of its own. A
    // width of 0 takes the resolved height, so {-4, 0} gives 30 - 4 = 26 both ways. The last case,
    // 30 - 29 = 1, is the smallest height that still gives an image.
    for (const auto& c : cases) {
        PBufferWindow* image = GetCachedSVGImage(IconCode("down"), kIconColor, c[0], c[1]);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->height, c[2]) << c[0] << ", " << c[1];
        EXPECT_EQ(image->width, c[3]) << c[0] << ", " << c[1];
    }
}

TEST_F(SVGIconCacheTest, EveryCodeComesInItsColourAtEverySize)
{
    // Every code of the templates and of the wave pictures: the icon box is
    // filled exactly (1.5 times as wide for the waves), something is drawn
    // (alpha worth half a row of whole pixels: a 45-degree stroke on the
    // pixel grid has as many half-covered pixels as whole ones), and what is
    // drawn is the colour (within the rounding of un-premultiplied edge
    // pixels).
    std::set<std::uint32_t> codes;
    // A set, because a code may have more than one row in the table, as 'pian' does.
    for (int i = 0; i < kSVGIconRowCount; i++)
        codes.insert(all_svgs[i].code);
    for (const std::uint32_t wave :
         {IconCode("!sin"), IconCode("!si2"), IconCode("!si3"), IconCode("!siR"), IconCode("!rnd"),
          IconCode("!sad"), IconCode("!sau"), IconCode("!sqr"), IconCode("!tri")})
        codes.insert(wave);
    for (const std::uint32_t code : codes) {
        for (const int size : {16, 24, 48}) {
            // The first character of a code sits in its highest byte, so the shifts spell the name
            // in reading order for the trace.
            const char name[] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code),
                                 0};
            SCOPED_TRACE(testing::Message() << name << " at " << size);
            PBufferWindow* image = GetCachedSVGImage(code, kIconColor, size, 0);
            ASSERT_NE(image, nullptr);
            ASSERT_NE(image->pixels, nullptr);
            // A leading '!' marks the wide pictures: sizes 16, 24 and 48 give widths of 24, 36 and
            // 72.
            const int width = (code >> 24) == '!' ? size + size / 2 : size;
            EXPECT_EQ(image->width, width);
            EXPECT_EQ(image->height, size);
            EXPECT_EQ(image->clip, PRect(0, 0, float(width), float(size)));
            int mass = 0;
            int offColor = 0;
            for (int y = 0; y < size; y++) {
                for (int x = 0; x < width; x++) {
                    const std::uint32_t pixel = image->GetPixel(x, y);
                    mass += int(pixel >> 24);
                    // Fainter pixels count towards the mass but not the colour check, as
                    // un-premultiplying a small alpha magnifies the rounding error.
                    if ((pixel >> 24) < 0x80)
                        continue;
                    for (const int shift : {0, 8, 16}) {
                        const int channel = int((pixel >> shift) & 0xFF);
                        // Each channel may be off by 2: the low one, 0xC8 = 200, passes from 198
                        // to 202.
                        offColor +=
                            std::abs(channel - int((kIconColor >> shift) & 0xFF)) > 2 ? 1 : 0;
                    }
                }
            }
            // At size 16 this asks for 8 * 255 = 2040.
            EXPECT_GE(mass, size / 2 * 255);
            EXPECT_EQ(offColor, 0);
        }
    }
}

TEST_F(SVGIconCacheTest, ButtonHeightComesFromTheDefaultFontEngine)
{
    // Without a source of its own the cache asks the default font engine; TearDown still restores
    // the source saved in SetUp.
    p_set_icon_button_height_source(nullptr);
    // The engine has to be acquired before Default() is used, and stays in use until the Release
    // below.
    PFontEngine::Acquire();
    PFontEngine* engine = PFontEngine::Default();
    engine->LoadAvailableFonts(PString("/nonexistent/Fonts"));
    engine->AssignFontForFunction("system", PString("Roboto"));
    const float button = engine->GetStandardButtonHeight(nullptr, nullptr);
    // Not the stand-in: the 12-pixel system font's line and a third of it.
    ASSERT_GT(button, 12.0f);
    for (const int offset : {0, -4, 7}) {
        PBufferWindow* image = GetCachedSVGImage(IconCode("down"), kIconColor, offset, 0);
        ASSERT_NE(image, nullptr);
        // The fraction of the button height is dropped: a height of 18.75 would give 18, 14 and 25
        // for the three offsets.
        EXPECT_EQ(image->height, int(button) + offset);
        EXPECT_EQ(image->width, int(button) + offset);
    }
    PFontEngine::Release();

    // An engine without faces measures 0: the stand-in of 20 pixels holds.
    PBufferWindow* image = GetCachedSVGImage(IconCode("down"), kIconColor, 0, 0);
    ASSERT_NE(image, nullptr);
    // The same relative request gave the engine's height above and gives 20 now, so the button
    // height is read at each request and the key holds the resolved size, not the offset.
    EXPECT_EQ(image->height, 20);
}

TEST_F(SVGIconCacheTest, TokensAreResolvedBeforeTheLookUp)
{
    PBufferWindow* byToken = GetCachedSVGImage(IconCode("down"), 0xF30000u, 0, 0);
    ASSERT_NE(byToken, nullptr);
    EXPECT_EQ(byToken->width, 30);
    // The shaft pixel (12, 8) of the 24-pixel icon, scaled by 30 / 24.
    EXPECT_EQ(byToken->GetPixel(15, 10), 0xFFFFFFFFu);
    // The same pointer for the spelled-out request: token 0xF30000 has become 0xFFFFFFFF and size
    // 0, 0 has become 30, 30 before the key was formed.
    EXPECT_EQ(GetCachedSVGImage(IconCode("down"), 0xFFFFFFFFu, 30, 30), byToken);
}

TEST_F(SVGIconCacheTest, PlaceholderCodeGivesTheDatabaseIcon)
{
    // Comparing pointers shows that both codes share one cache entry, not merely the same drawing.
    EXPECT_EQ(GetCachedSVGImage(IconCode("xxxx"), kIconColor, 24, 24),
              GetCachedSVGImage(IconCode("dbas"), kIconColor, 24, 24));
}

TEST_F(SVGIconCacheTest, FirstRowOfACodeWins)
{
    // 'pian' has a row of the width-height-colour order before an older one.
    const SVGIconRow* row = FindSVGIconRow(IconCode("pian"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->order, std::uint32_t(kSVGOrderWidthHeightColor));
    int rows = 0;
    for (int i = 0; i < kSVGIconRowCount; i++)
        rows += all_svgs[i].code == IconCode("pian") ? 1 : 0;
    // With a single row left, the order check above would no longer show which row wins.
    EXPECT_EQ(rows, 2);
}

TEST_F(SVGIconCacheTest, UnknownCodesGiveNullAndCacheNothing)
{
    const int before = CountCachedSVGImages();
    EXPECT_EQ(GetCachedSVGImage(IconCode("zzzz"), kIconColor, 24, 24), nullptr);
    EXPECT_EQ(GetCachedSVGImage(0, kIconColor, 24, 24), nullptr);
    // An unknown code gives null even with an impossible size; the empty image is for known codes
    // only.
    EXPECT_EQ(GetCachedSVGImage(IconCode("zzzz"), kIconColor, 100000, 100000), nullptr);
    EXPECT_EQ(CountCachedSVGImages(), before);
}

// Unlike 'zzzz', an unknown code starting with '!' is not refused: it gets a blank image, 16 + 8 =
// 24 pixels wide.
TEST_F(SVGIconCacheTest, BangCodeWithoutAPictureIsATransparentWideImage)
{
    PBufferWindow* image = GetCachedSVGImage(IconCode("!zzz"), kIconColor, 16, 16);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->pixels, nullptr);
    EXPECT_EQ(image->width, 24);
    EXPECT_EQ(image->height, 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 24; x++)
            ASSERT_EQ(image->GetPixel(x, y), 0u) << x << ", " << y;
    // The blank image is cached like any other.
    EXPECT_EQ(GetCachedSVGImage(IconCode("!zzz"), kIconColor, 16, 16), image);
}

TEST_F(SVGIconCacheTest, HostileSizesGiveTheEmptyImageUncached)
{
    const int before = CountCachedSVGImages();
    // Height, width.
    const int sizes[][2] = {{100000, 0},  {24, 100000}, {24, -1},
                            {-100000, 0}, {-30, 0},     {kMaxIconSide + 1, 24}};
    // -30 fails because 30 - 30 leaves a height of 0, and kMaxIconSide + 1 is the first height
    // past the limit. A negative width is refused, not taken as an offset as a height would be.
    for (const auto& size : sizes) {
        // One code from the templates and one wave picture, as both kinds must refuse the same
        // sizes.
        for (const std::uint32_t code : {IconCode("down"), IconCode("!sin")}) {
            // Starts as success, so the bad value can only come from the call.
            int status = kStatusOk;
            PBufferWindow* image = GetCachedSVGImage(code, kIconColor, size[0], size[1], &status);
            ASSERT_NE(image, nullptr);
            // The result is not null but has no pixels, so callers must look at pixels before
            // drawing.
            EXPECT_EQ(image->pixels, nullptr) << size[0] << " x " << size[1];
            EXPECT_EQ(image->width, 0);
            EXPECT_EQ(image->height, 0);
            EXPECT_EQ(status, kStatusBadValue);
        }
    }
    // A metric gone wrong is no size either.
    p_set_icon_button_height_source(&ButtonHeightNaN);
    int status = kStatusOk;
    EXPECT_EQ(GetCachedSVGImage(IconCode("down"), kIconColor, 0, 0, &status)->pixels, nullptr);
    EXPECT_EQ(status, kStatusBadValue);
    // Covers the NaN request as well: no refused size may leave an entry behind.
    EXPECT_EQ(CountCachedSVGImages(), before);
}

} // namespace
