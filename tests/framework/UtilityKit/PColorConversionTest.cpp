#include "framework/UtilityKit/PColorConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

struct Triple {
    int a, b, c;
};

struct ConversionCase {
    const char* name;
    Triple in;
    Triple out;
};

// Expected values worked by hand from the byte hue circle (a sixth is 42.5).
const ConversionCase kRGBtoHSV[] = {
    {"Red", {255, 0, 0}, {0, 255, 255}},
    {"Green", {0, 255, 0}, {85, 255, 255}},
    {"Blue", {0, 0, 255}, {170, 255, 255}},
    {"Grey", {128, 128, 128}, {0, 0, 128}},
    {"Black", {0, 0, 0}, {0, 0, 0}},
    {"White", {255, 255, 255}, {0, 0, 255}},
    // (0 - 1) / 255 x 42.5 = -0.17, plus 255 = 254.8.
    {"NegativeHueWraps", {255, 0, 1}, {254, 255, 255}},
    // Red and green tie; red is tested first: 1 x 42.5.
    {"YellowTieTakesRed", {255, 255, 0}, {42, 255, 255}},
    // Green and blue tie; green is tested first: (1 + 2) x 42.5 = 127.5.
    {"CyanTieTakesGreen", {0, 255, 255}, {127, 255, 255}},
    {"Magenta", {255, 0, 255}, {212, 255, 255}},
    // saturation (100 - 50) x 255 / 100 = 127.5.
    {"HalfSaturation", {100, 50, 50}, {0, 127, 100}},
};

const ConversionCase kHSVtoRGB[] = {
    {"Red", {0, 255, 255}, {255, 0, 0}},
    {"Green", {85, 255, 255}, {0, 255, 0}},
    {"Blue", {170, 255, 255}, {0, 0, 255}},
    {"Hue255IsSectorSix", {255, 255, 255}, {255, 0, 0}},
    {"GreyTakesValue", {123, 0, 77}, {77, 77, 77}},
    {"Black", {40, 255, 0}, {0, 0, 0}},
};

const ConversionCase kRGBtoHLS[] = {
    {"Red", {255, 0, 0}, {0, 127, 255}},
    {"Green", {0, 255, 0}, {85, 127, 255}},
    // L = 64: 255 x 128 / 128.
    {"DarkBlue", {0, 0, 128}, {170, 64, 255}},
    {"White", {255, 255, 255}, {0, 255, 0}},
    {"Grey", {128, 128, 128}, {0, 128, 0}},
    {"Black", {0, 0, 0}, {0, 0, 0}},
    // L = 191.5: 255 x 127 / (511 - 383) = 253.01.
    {"LightUsesUpperFormula", {255, 128, 128}, {0, 191, 253}},
    // L = 254.5: 255 x 1 / (511 - 509) = 127.5; red wins the tie, hue 42.5.
    {"NearWhiteUpperFormula", {255, 255, 254}, {42, 254, 127}},
};

const ConversionCase kHLStoRGB[] = {
    {"GreyTakesLightness", {200, 99, 0}, {99, 99, 99}},
    // m2 = (255 + 255 - 255) / 255 = 1 and m1 = 2 - 1 = 1.
    {"WhiteAtFullLightness", {17, 255, 255}, {255, 255, 255}},
    {"BlackAtZeroLightness", {17, 0, 255}, {0, 0, 0}},
    // m2 = (128 + 255 - 128) / 255 = 1: red is in the flat top at hue 85.
    {"RedChannelAtPlateau", {0, 128, 255}, {255, -1, -1}},
};

using ColorFn = void (*)(unsigned char, unsigned char, unsigned char, unsigned char*,
                         unsigned char*, unsigned char*);

void ExpectConversion(ColorFn fn, const ConversionCase& c)
{
    unsigned char x = 0xAA, y = 0xAA, z = 0xAA;
    fn(static_cast<unsigned char>(c.in.a), static_cast<unsigned char>(c.in.b),
       static_cast<unsigned char>(c.in.c), &x, &y, &z);
    if (c.out.a >= 0) {
        EXPECT_EQ(x, c.out.a) << c.name;
    }
    if (c.out.b >= 0) {
        EXPECT_EQ(y, c.out.b) << c.name;
    }
    if (c.out.c >= 0) {
        EXPECT_EQ(z, c.out.c) << c.name;
    }
}

TEST(PColorConversionTest, RGBtoHSVTable)
{
    for (const auto& c : kRGBtoHSV)
        ExpectConversion(RGBtoHSV, c);
}

TEST(PColorConversionTest, HSVtoRGBTable)
{
    for (const auto& c : kHSVtoRGB)
        ExpectConversion(HSVtoRGB, c);
}

TEST(PColorConversionTest, RGBtoHLSTable)
{
    for (const auto& c : kRGBtoHLS)
        ExpectConversion(RGBtoHLS, c);
}

TEST(PColorConversionTest, HLStoRGBTable)
{
    for (const auto& c : kHLStoRGB)
        ExpectConversion(HLStoRGB, c);
}

TEST(PColorConversionTest, PackedFormsKeepAlpha)
{
    EXPECT_EQ(RGBtoHSV_uint32(0x80FF0000u), 0x8000FFFFu);
    EXPECT_EQ(HSVtoRGB_uint32(0x8000FFFFu), 0x80FF0000u);
    EXPECT_EQ(RGBtoHSV_uint32(0x120000FFu), 0x12AAFFFFu);
    EXPECT_EQ(HSVtoRGB_uint32(0xFF7B004Du), 0xFF4D4D4Du);
}

// Hue is quantised to 255 steps and every step truncates, so a round trip
// may move a component by up to 6 per hue step plus truncation; a wrong
// sector would move it by far more.
TEST(PColorConversionTest, RoundTripsStayClose)
{
    constexpr int kTolerance = 8;
    int worstHSV = 0, worstHLS = 0;
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) {
                unsigned char h, s, v, l, r2, g2, b2;
                const auto R = static_cast<unsigned char>(r), G = static_cast<unsigned char>(g),
                           B = static_cast<unsigned char>(b);
                RGBtoHSV(R, G, B, &h, &s, &v);
                HSVtoRGB(h, s, v, &r2, &g2, &b2);
                worstHSV =
                    std::max({worstHSV, std::abs(r2 - r), std::abs(g2 - g), std::abs(b2 - b)});
                RGBtoHLS(R, G, B, &h, &l, &s);
                HLStoRGB(h, l, s, &r2, &g2, &b2);
                worstHLS =
                    std::max({worstHLS, std::abs(r2 - r), std::abs(g2 - g), std::abs(b2 - b)});
            }
    EXPECT_LE(worstHSV, kTolerance);
    EXPECT_LE(worstHLS, kTolerance);
}

struct LevelCase {
    const char* name;
    float m1, m2, hue;
    int expected;
};

const LevelCase kLevels[] = {
    {"RisingEdgeMidway", 0.0f, 1.0f, 21.25f, 127},
    {"Plateau", 0.0f, 1.0f, 100.0f, 255},
    {"FallingEdgeMidway", 0.0f, 1.0f, 148.75f, 127},
    {"Floor", 0.0f, 1.0f, 200.0f, 0},
    {"AboveCircleWrapsOnce", 0.0f, 1.0f, 300.0f, 255}, // 45: plateau
    {"NegativeWrapsOnce", 0.0f, 1.0f, -10.0f, 0},      // 245: floor
    // Levels outside 0..1 would convert out of the byte's range.
    {"LevelAboveOneClamps", 2.0f, 3.0f, 0.0f, 255},
    {"NegativeLevelClamps", -1.0f, -1.0f, 0.0f, 0},
    {"NaNLevelGivesZero", NAN, NAN, 100.0f, 0},
    {"NaNHueGivesFloor", 0.25f, 1.0f, NAN, 63},
};

TEST(PColorConversionTest, HLSValueTable)
{
    for (const auto& c : kLevels)
        EXPECT_EQ(HLSValue(c.m1, c.m2, c.hue), c.expected) << c.name;
}

} // namespace
