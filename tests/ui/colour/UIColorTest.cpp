/*
 * Pins the colour arithmetic on packed 0xAARRGGBB words to results worked out by hand, without
 * building a colour manager. The functions take their input as arguments and share no state, so
 * the checks can run in any order. Most cases carry an alpha byte unlike that of the expected
 * default, which shows whether an operation passes alpha through or sets it.
 */
#include "ui/colour/UIColor.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{

TEST(UIColorTest, OverlaySetsTheAlphaItIsGiven)
{
    // (255 x 128 + 0 x 128) >> 8 = 127.
    EXPECT_EQ(OverlayColorAndSetAlpha(0xFF000000, 0x80FFFFFF, 0x1234), 0x347F7F7Fu);
    // The third argument 0xFFFFFFFF asks for the base colour's own alpha, here 0x40; above, 0x1234
    // is cut to its low byte 0x34.
    EXPECT_EQ(OverlayColorAndSetAlpha(0x40000000, 0x80FFFFFF, 0xFFFFFFFF), 0x407F7F7Fu);
}

TEST(UIColorTest, ChannelArithmetic)
{
    // The sum of the three channel differences: 0x10 to 0x20, 0x20 to 0x10 and 0x30 to 0. The
    // alphas 0xFF and 0 add nothing.
    EXPECT_EQ(ColorDistance(0xFF102030, 0x00201000), 16u + 16u + 48u);
    // An opaque colour takes the amount itself as alpha: the plain product 255 x 128 >> 8 would
    // give 0x7F.
    EXPECT_EQ(MultiplyAlpha(0xFF123456, 0x80), 0x80123456u);
    EXPECT_EQ(MultiplyAlpha(0x80123456, 0x80), 0x40123456u); // 128 x 128 >> 8
    EXPECT_EQ(ConvertToGreyscale(0xFFFFFFFF), 255u);         // 65,280 >> 8
    EXPECT_EQ(ConvertToGreyscale(0xFF00FF00), 151u);         // 152 x 255 >> 8
    EXPECT_EQ(ConvertToGreyscale(0xFFFF0000), 75u);          // 76 x 255 >> 8
    EXPECT_EQ(ConvertToGreyscale(0xFF0000FF), 27u);          // 28 x 255 >> 8
}

TEST(UIColorTest, AutoColorSwitchesToBlackFromLuminance0x8C00)
{
    // The weights 76, 152 and 28 add up to 256, so a grey's luminance is its channel value times
    // 256.
    EXPECT_EQ(GetAutoColorForBackground(0xFF8B8B8B), 0xFFFFFFFFu); // lum 0x8B00
    EXPECT_EQ(GetAutoColorForBackground(0xFF8C8C8C), 0xFF000000u); // lum 0x8C00
    EXPECT_EQ(GetAutoColorForBackground(0xFFFF0000), 0xFFFFFFFFu);
    EXPECT_EQ(GetAutoColorForBackground(0xFF00FF00), 0xFF000000u);
}

// Pure red is H 0, S 255, V 255; white is S 0, V 255; a third of the hue
// circle (85) is green. The alpha byte rides along.
TEST(UIColorTest, HsvOperationsClampAndWrap)
{
    struct Case {
        std::uint32_t result;
        std::uint32_t expected;
        const char* what;
    };
    // The functions whose names end in HSV take packed A, H, S, V but return RGB. Hue wraps in its
    // byte: 0xAA + 171 = 341, less 256 is 85, green.
    const Case cases[] = {
        {ConvertRGBToHSV(0x40FF0000), 0x4000FFFF, "red to HSV"},
        {ConvertHSVToRGB(0x4000FFFF), 0x40FF0000, "HSV to red"},
        {SaturateColor(0x40FFFFFF, 255), 0x40FF0000, "saturate white fully"},
        {SaturateColor(0x40FF0000, 100), 0x40FF0000, "saturation stops at 255"},
        {DesaturateColor(0x40FF0000, 255), 0x40FFFFFF, "desaturate red fully"},
        {DesaturateColor(0x40FF0000, 300), 0x40FFFFFF, "saturation stops at 0"},
        {SetSaturation(0x40FF0000, 0), 0x40FFFFFF, "set saturation 0"},
        {AddColorValue(0x40000000, 0x80), 0x40808080, "value of black raised"},
        {AddColorValue(0x40808080, 0x100), 0x40FFFFFF, "value stops at 255"},
        {SetColorValue(0x40FF0000, 0), 0x40000000, "value set to 0"},
        {SaturateColorHSV(0x400000FF, 255), 0x40FF0000, "packed: saturate"},
        {DesaturateColorHSV(0x4000FFFF, 255), 0x40FFFFFF, "packed: desaturate"},
        {SetSaturationHSV(0x400000FF, 255), 0x40FF0000, "packed: set saturation"},
        {MaximizeSaturationHSV(0x4000FFFF, 0), 0x40FFFFFF, "packed: limit below S"},
        {MaximizeSaturationHSV(0x4000FFFF, 255), 0x40FF0000, "packed: limit above S"},
        {ChangeHueHSV(0x4000FFFF, 85), 0x4000FF00, "packed: hue + 85"},
        {ChangeHueHSV(0x40AAFFFF, 171), 0x4000FF00, "packed: hue wraps past 255"},
        {ChangeHueHSV(0x4055FFFF, -85), 0x40FF0000, "packed: hue turned back"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
}

TEST(UIColorTest, AutoBrightnessScalesTowardsTheTarget)
{
    struct Case {
        unsigned char in[3];
        unsigned char target;
        unsigned char out[3];
        const char* what;
    };
    const Case cases[] = {
        // m = 256 x 50 / 25,600 = 0.5.
        {{100, 100, 100}, 50, {50, 50, 50}, "grey halved"},
        // m = 25,600 / 4,640 = 5.517: 55.2, 110.3, 165.5.
        {{10, 20, 30}, 100, {55, 110, 165}, "dark colour raised"},
        // Red alone would need 3.37 x 255; the channels are lifted by 20 until
        // (255, 220, 220): m = 65,280 / 58,980 = 1.1068, 220 m = 243.5.
        {{255, 0, 0}, 255, {255, 243, 243}, "strong colour lifted first"},
        {{0, 0, 0}, 200, {0, 0, 0}, "black stays black"},
    };
    for (const Case& c : cases) {
        // The function changes its arguments in place, so it works on copies of the constant case.
        // Fractions are cut off: 165.5 becomes 165.
        unsigned char r = c.in[0], g = c.in[1], b = c.in[2];
        SetAutoBrightness(r, g, b, c.target);
        EXPECT_EQ(r, c.out[0]) << c.what;
        EXPECT_EQ(g, c.out[1]) << c.what;
        EXPECT_EQ(b, c.out[2]) << c.what;
    }
}

} // namespace
