#include "framework/RenderingKit/PColorSpace.h"

#include "tests/support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace
{

using test_support::kNaN;

TEST(PColorSpaceTest, OverlayMixesByTheTopAlphaAndKeepsTheBaseAlpha)
{
    // (255 x 128 + 0 x 128) >> 8 = 127.
    EXPECT_EQ(OverlayColor(0xFF000000, 0x80FFFFFF), 0xFF7F7F7Fu);
    // Opaque top: (255 x 255 + 0 x 1) >> 8 = 254, one short.
    EXPECT_EQ(OverlayColor(0x40000000, 0xFFFFFFFF), 0x40FEFEFEu);
    // Transparent top leaves the base exactly.
    EXPECT_EQ(OverlayColor(0x12345678, 0x00FFFFFF), 0x12345678u);
    // Channels apart: red (0x10 x 0x40 + 0xF0 x 0xC0) >> 8 = 0xB8, green
    // (0x80 x 0x40 + 0x20 x 0xC0) >> 8 = 0x38, blue (0xFF x 0x40) >> 8 = 0x3F.
    EXPECT_EQ(OverlayColor(0x99F02000, 0x401080FF), 0x99B8383Fu);
}

// Pure red is H 0, S 255, V 255; a third of the hue circle (85) is green.
TEST(PColorSpaceTest, ColourValueTurnsItsHue)
{
    EXPECT_EQ(std::uint32_t(ui_color(0x40FF0000).ChangeHueRGB(85)), 0x4000FF00u);
    EXPECT_EQ(std::uint32_t(ui_color(0x4000FF00).ChangeHueRGB(-85)), 0x40FF0000u);
    EXPECT_EQ(ui_color(0x80123456).Alpha(), 0x80);
    EXPECT_EQ(ui_color(0x80123456).Blue(), 0x56);
}

TEST(PColorSpaceTest, SrgbTransferFollowsTheStandardAndClamps)
{
    // ((0.5 + 0.055) / 1.055) ^ 2.4 = 0.21404114.
    EXPECT_NEAR(srgb_to_linear_double(0.5), 0.21404114, 1e-8);
    EXPECT_NEAR(srgb_to_linear_float(0.5f), 0.21404114f, 1e-6f);
    EXPECT_DOUBLE_EQ(srgb_to_linear_double(0.04), 0.04 / 12.92);
    EXPECT_NEAR(linear_to_srgb_double(0.21404114), 0.5, 1e-8);
    EXPECT_NEAR(linear_to_srgb_float(0.21404114f), 0.5f, 1e-6f);
    EXPECT_DOUBLE_EQ(linear_to_srgb_double(0.003), 12.92 * 0.003);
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
    return x < 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

TEST(PColorSpaceTest, EightBitEncodingFindsTheNearestCode)
{
    for (int k = 0; k < 256; k++) {
        EXPECT_EQ(linear_to_srgb_8bit(srgb_to_linear_double(k / 255.0)), k);
        EXPECT_EQ(linear_to_srgb_8bit(Decoded(k)), k);
    }
    for (int k = 0; k < 255; k++) {
        const double low = Decoded(k), high = Decoded(k + 1);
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
TEST(PColorSpaceTest, OklabMatchesThePublishedValues)
{
    struct Case {
        RGB rgb;
        Lab lab;
    };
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
        const RGB back = oklab_to_linear_srgb(lab);
        EXPECT_NEAR(back.r, c.rgb.r, 1e-4f);
        EXPECT_NEAR(back.g, c.rgb.g, 1e-4f);
        EXPECT_NEAR(back.b, c.rgb.b, 1e-4f);
    }
}

TEST(PColorSpaceTest, HclOfWhiteIsFullLightnessWithoutChroma)
{
    const ui_hcl_color white = ui_hcl_color::RGBToHCL(ui_color(0xFFFFFFFF));
    EXPECT_NEAR(white.l, 1.0f, 1e-4f);
    EXPECT_LT(white.c, 1e-3f);
    EXPECT_EQ(white.alpha, 1.0f);
    EXPECT_GE(white.h, 0.0f);
    EXPECT_LT(white.h, 360.0f);

    // Truncation may land one step below 255.
    const ui_color back = white.HCLToRGB();
    EXPECT_EQ(back.Alpha(), 255);
    for (std::uint8_t channel : {back.Red(), back.Green(), back.Blue()})
        EXPECT_GE(channel, 254);

    ui_hcl_color fromHsv;
    fromHsv.SetHSV(0, 0, 255);
    EXPECT_NEAR(fromHsv.l, white.l, 1e-6f);
    EXPECT_NEAR(fromHsv.c, white.c, 1e-6f);
    EXPECT_EQ(fromHsv.alpha, 1.0f);
}

TEST(PColorSpaceTest, HclRoundTripsAnOpaqueColourAndPlacesTheHue)
{
    // Red in Oklab lies at atan2(0.125846, 0.224863) = 29.23 degrees, chroma
    // 0.25768; green at 180 - 37.50 = 142.50 degrees.
    const ui_hcl_color red = ui_hcl_color::RGBToHCL(ui_color(0x80FF0000));
    EXPECT_NEAR(red.h, 29.23f, 0.05f);
    EXPECT_NEAR(red.c, 0.25768f, 1e-3f);
    EXPECT_NEAR(red.alpha, 128.0f / 255.0f, 1e-6f);
    const ui_hcl_color green = ui_hcl_color::RGBToHCL(ui_color(0xFF00FF00));
    EXPECT_NEAR(green.h, 142.50f, 0.05f);

    const ui_color back = ui_hcl_color::HCLToRGB(red.h, red.c, red.l, 1.0f);
    EXPECT_EQ(back.Alpha(), 0xFF);
    EXPECT_GE(back.Red(), 254);
    EXPECT_LE(back.Green(), 1);
    EXPECT_LE(back.Blue(), 1);
}

TEST(PColorSpaceTest, HclOutsideTheGamutClampsAndNaNGivesZero)
{
    EXPECT_EQ(std::uint32_t(ui_hcl_color::HCLToRGB(0.0f, 0.0f, 2.0f, 5.0f)), 0xFFFFFFFFu);
    EXPECT_EQ(std::uint32_t(ui_hcl_color::HCLToRGB(0.0f, 0.0f, -1.0f, -1.0f)), 0x00000000u);
    EXPECT_EQ(std::uint32_t(ui_hcl_color::HCLToRGB(kNaN, kNaN, kNaN, kNaN)), 0x00000000u);
    EXPECT_EQ(ui_hcl_color::HCLToRGB(kNaN, 0.1f, 0.5f, 1.0f).Alpha(), 255);
}

} // namespace
