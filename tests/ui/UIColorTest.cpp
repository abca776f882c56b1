/*
 * Checks colour helpers from packed integer arithmetic up to floating-point colour spaces. Integer
 * results are compared exactly, because the bits lost by truncating shifts are part of what
 * callers get; floating-point ones mostly get a tolerance. Packed colours hold alpha in the high
 * byte, then red, green and blue, or hue, saturation and value. The tests share only a NaN
 * constant and a reference decoder, so they can run in any order.
 */
#include "ui/UIColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace
{

// NaN fails every ordered comparison, so a clamp that tests only x < 0 or x > 1 would let it
// through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(UIColorTest, OverlayMixesByTheTopAlphaAndKeepsTheBaseAlpha)
{
    // (255 x 128 + 0 x 128) >> 8 = 127.
    EXPECT_EQ(OverlayColor(0xFF000000, 0x80FFFFFF), 0xFF7F7F7Fu);
    // Opaque top: (255 x 255 + 0 x 1) >> 8 = 254, one short.
    EXPECT_EQ(OverlayColor(0x40000000, 0xFFFFFFFF), 0x40FEFEFEu);
    // Transparent top leaves the base exactly.
    EXPECT_EQ(OverlayColor(0x12345678, 0x00FFFFFF), 0x12345678u);
    // The low byte of the third argument becomes the alpha, 0x1234 giving 0x34; the channels mix
    // as before.
    EXPECT_EQ(OverlayColorAndSetAlpha(0xFF000000, 0x80FFFFFF, 0x1234), 0x347F7F7Fu);
    // 0xFFFFFFFF is a special value that keeps the base's alpha 0x40; its low byte would have
    // given 0xFF.
    EXPECT_EQ(OverlayColorAndSetAlpha(0x40000000, 0x80FFFFFF, 0xFFFFFFFF), 0x407F7F7Fu);
}

TEST(UIColorTest, ChannelArithmetic)
{
    // Absolute differences are summed, so red's -16 and green's +16 do not cancel. The alphas 0xFF
    // and 0x00 add nothing.
    EXPECT_EQ(ColorDistance(0xFF102030, 0x00201000), 16u + 16u + 48u);
    // The plain product 255 x 128 >> 8 would be 127, so an opaque colour has to take the new alpha
    // unchanged.
    EXPECT_EQ(MultiplyAlpha(0xFF123456, 0x80), 0x80123456u);
    EXPECT_EQ(MultiplyAlpha(0x80123456, 0x80), 0x40123456u); // 128 x 128 >> 8
    // The weights 76, 152 and 28 add up to 256, which lets white reach 255. The primaries are
    // truncated one by one, so their results add up to only 253.
    EXPECT_EQ(ConvertToGreyscale(0xFFFFFFFF), 255u);         // 65,280 >> 8
    EXPECT_EQ(ConvertToGreyscale(0xFF00FF00), 151u);         // 152 x 255 >> 8
    EXPECT_EQ(ConvertToGreyscale(0xFFFF0000), 75u);          // 76 x 255 >> 8
    EXPECT_EQ(ConvertToGreyscale(0xFF0000FF), 27u);          // 28 x 255 >> 8
}

TEST(UIColorTest, AutoColorSwitchesToBlackFromLuminance0x8C00)
{
    // The luminance is the weighted sum before the shift by 8: a grey g gives 256 x g, which puts
    // the two greys on either side of the limit.
    EXPECT_EQ(GetAutoColorForBackground(0xFF8B8B8B), 0xFFFFFFFFu); // lum 0x8B00
    EXPECT_EQ(GetAutoColorForBackground(0xFF8C8C8C), 0xFF000000u); // lum 0x8C00
    // Red reaches 76 x 255 = 0x4BB4, below the limit; green reaches 152 x 255 = 0x9768, above it.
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
    // The "packed" rows take hue, saturation and value but return RGB: 0x400000FF is H 0, S 0, V
    // 255, thus white, and 255 more saturation makes it red. Saturation and value stop at their
    // ends while hue wraps: 170 + 171 = 341, less 256 is 85, green.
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
        {ui_color(0x40FF0000).ChangeHueRGB(85), 0x4000FF00, "ui_color: hue + 85"},
        {ui_color(0x4000FF00).ChangeHueRGB(-85), 0x40FF0000, "ui_color: hue - 85"},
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
    // The factor m is 256 x target over the weighted sum, for the dark colour 76 x 10 + 152 x 20 +
    // 28 x 30 = 4,640. Products are truncated, 165.5 to 165, and capped: 255 x 1.1068 = 282
    // becomes 255. Black's sum is 0, which cannot be a divisor.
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
        // The function changes its arguments in place, so it gets copies and the table stays
        // constant.
        unsigned char r = c.in[0], g = c.in[1], b = c.in[2];
        SetAutoBrightness(r, g, b, c.target);
        EXPECT_EQ(r, c.out[0]) << c.what;
        EXPECT_EQ(g, c.out[1]) << c.what;
        EXPECT_EQ(b, c.out[2]) << c.what;
    }
}

TEST(UIColorTest, SrgbTransferFollowsTheStandardAndClamps)
{
    // ((0.5 + 0.055) / 1.055) ^ 2.4 = 0.21404114.
    EXPECT_NEAR(srgb_to_linear_double(0.5), 0.21404114, 1e-8);
    EXPECT_NEAR(srgb_to_linear_float(0.5f), 0.21404114f, 1e-6f);
    // 0.04 is below 0.04045, on the straight part of the curve, so a plain division is the whole
    // result. The same holds for 0.003 below in the other direction.
    EXPECT_DOUBLE_EQ(srgb_to_linear_double(0.04), 0.04 / 12.92);
    EXPECT_NEAR(linear_to_srgb_double(0.21404114), 0.5, 1e-8);
    EXPECT_NEAR(linear_to_srgb_float(0.21404114f), 0.5f, 1e-6f);
    EXPECT_DOUBLE_EQ(linear_to_srgb_double(0.003), 12.92 * 0.003);
    // NaN has to end at 0 just as negative input does, in both directions and both precisions.
    for (double x : {-1.0, 0.0, static_cast<double>(kNaN)}) {
        EXPECT_EQ(srgb_to_linear_double(x), 0.0);
        EXPECT_EQ(linear_to_srgb_double(x), 0.0);
        EXPECT_EQ(srgb_to_linear_float(static_cast<float>(x)), 0.0f);
        EXPECT_EQ(linear_to_srgb_float(static_cast<float>(x)), 0.0f);
    }
    EXPECT_EQ(srgb_to_linear_double(1.5), 1.0);
    EXPECT_EQ(linear_to_srgb_float(1.5f), 1.0f);
}

// The decoded codes, computed here from the standard's formula.
double Decoded(int k)
{
    const double x = k / 255.0;
    // Codes up to 10 take the straight part: 10 / 255 = 0.0392, but 11 / 255 = 0.0431.
    return x < 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

TEST(UIColorTest, EightBitEncodingFindsTheNearestCode)
{
    // Each code must survive a round trip. The second check uses the local formula, so an error
    // shared by the library's decoder and encoder would still show.
    for (int k = 0; k < 256; k++) {
        EXPECT_EQ(linear_to_srgb_8bit(srgb_to_linear_double(k / 255.0)), k);
        EXPECT_EQ(linear_to_srgb_8bit(Decoded(k)), k);
    }
    // Stops at 254 because each step needs the code above it.
    for (int k = 0; k < 255; k++) {
        const double low = Decoded(k), high = Decoded(k + 1);
        // Points a quarter of a step from either end keep clear of the midpoint, where rounding
        // error could tip the choice.
        const double quarter = (high - low) / 4;
        EXPECT_EQ(linear_to_srgb_8bit(low + quarter), k);
        EXPECT_EQ(linear_to_srgb_8bit(high - quarter), k + 1);
    }
    // An exact tie goes to the lower code: 0 and 1/(255 x 12.92) around
    // half of the first step.
    EXPECT_EQ(linear_to_srgb_8bit(Decoded(1) / 2), 0);
    EXPECT_EQ(linear_to_srgb_8bit(-0.5), 0);
    EXPECT_EQ(linear_to_srgb_8bit(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(linear_to_srgb_8bit(1.0), 255);
    EXPECT_EQ(linear_to_srgb_8bit(7.0), 255);
}

// Oklab of the linear sRGB primaries and white, as published with the
// transform.
TEST(UIColorTest, OklabMatchesThePublishedValues)
{
    struct Case {
        RGB rgb;
        Lab lab;
    };
    // The inputs are linear, but 0 and 1 are the same in linear and encoded sRGB, so these are
    // also the colours 0xFFFFFF, 0xFF0000 and so on.
    const Case cases[] = {
        {{1, 1, 1}, {1.0f, 0.0f, 0.0f}},
        {{1, 0, 0}, {0.627955f, 0.224863f, 0.125846f}},
        {{0, 1, 0}, {0.866440f, -0.233888f, 0.179498f}},
        {{0, 0, 1}, {0.452014f, -0.032457f, -0.311528f}},
    };
    for (const Case& c : cases) {
        const Lab lab = linear_srgb_to_oklab(c.rgb);
        EXPECT_NEAR(lab.L, c.lab.L, 1e-4f);
        EXPECT_NEAR(lab.a, c.lab.a, 1e-4f);
        EXPECT_NEAR(lab.b, c.lab.b, 1e-4f);
        // Converts the computed Lab back, not the table's, so forward and inverse transforms are
        // held to each other.
        const RGB back = oklab_to_linear_srgb(lab);
        EXPECT_NEAR(back.r, c.rgb.r, 1e-4f);
        EXPECT_NEAR(back.g, c.rgb.g, 1e-4f);
        EXPECT_NEAR(back.b, c.rgb.b, 1e-4f);
    }
}

TEST(UIColorTest, HclOfWhiteIsFullLightnessWithoutChroma)
{
    const ui_hcl_color white = ui_hcl_color::RGBToHCL(ui_color(0xFFFFFFFF));
    EXPECT_NEAR(white.l, 1.0f, 1e-4f);
    EXPECT_LT(white.c, 1e-3f);
    EXPECT_EQ(white.alpha, 1.0f);
    // White has almost no chroma, so its angle comes from rounding noise; only the range can be
    // checked.
    EXPECT_GE(white.h, 0.0f);
    EXPECT_LT(white.h, 360.0f);

    // Truncation may land one step below 255.
    const ui_color back = white.HCLToRGB();
    EXPECT_EQ(back.Alpha(), 255);
    for (std::uint8_t channel : {back.Red(), back.Green(), back.Blue()})
        EXPECT_GE(channel, 254);

    // Saturation 0 with value 255 is white too, and no alpha is passed, so SetHSV must make the
    // colour opaque.
    ui_hcl_color fromHsv;
    fromHsv.SetHSV(0, 0, 255);
    EXPECT_NEAR(fromHsv.l, white.l, 1e-6f);
    EXPECT_NEAR(fromHsv.c, white.c, 1e-6f);
    EXPECT_EQ(fromHsv.alpha, 1.0f);
}

TEST(UIColorTest, HclRoundTripsAnOpaqueColourAndPlacesTheHue)
{
    // Red in Oklab lies at atan2(0.125846, 0.224863) = 29.23 degrees, chroma
    // 0.25768; green at 180 - 37.50 = 142.50 degrees.
    const ui_hcl_color red = ui_hcl_color::RGBToHCL(ui_color(0x80FF0000));
    EXPECT_NEAR(red.h, 29.23f, 0.05f);
    EXPECT_NEAR(red.c, 0.25768f, 1e-3f);
    EXPECT_NEAR(red.alpha, 128.0f / 255.0f, 1e-6f);
    const ui_hcl_color green = ui_hcl_color::RGBToHCL(ui_color(0xFF00FF00));
    // Green's a is negative, so the angle needs the signs of both a and b; the ratio alone would
    // give -37.50.
    EXPECT_NEAR(green.h, 142.50f, 0.05f);

    // Alpha is passed as 1 instead of red.alpha, hence 0xFF below although the source had 0x80.
    const ui_color back = ui_hcl_color::HCLToRGB(red.h, red.c, red.l, 1.0f);
    EXPECT_EQ(back.Alpha(), 0xFF);
    EXPECT_GE(back.Red(), 254);
    EXPECT_LE(back.Green(), 1);
    EXPECT_LE(back.Blue(), 1);
}

TEST(UIColorTest, HclOutsideTheGamutClampsAndNaNGivesZero)
{
    // Without chroma, lightness 2 is cubed to 8 in each linear channel, far above 1; alpha 5 is
    // clamped as well.
    EXPECT_EQ(std::uint32_t(ui_hcl_color::HCLToRGB(0.0f, 0.0f, 2.0f, 5.0f)), 0xFFFFFFFFu);
    EXPECT_EQ(std::uint32_t(ui_hcl_color::HCLToRGB(0.0f, 0.0f, -1.0f, -1.0f)), 0x00000000u);
    EXPECT_EQ(std::uint32_t(ui_hcl_color::HCLToRGB(kNaN, kNaN, kNaN, kNaN)), 0x00000000u);
    // A NaN hue must not spread to the alpha, which is converted separately.
    EXPECT_EQ(ui_hcl_color::HCLToRGB(kNaN, 0.1f, 0.5f, 1.0f).Alpha(), 255);
}

} // namespace
