#pragma once

#include <cstdint>

// The colour arithmetic the toolkit shares: packed 8-bit HSV operations on
// 0xAARRGGBB values, alpha overlay, luminance tests, the sRGB transfer
// functions, Oklab and its polar form ui_hcl_color. The HSV conversions
// themselves are RGBtoHSV and friends (framework/UtilityKit/PColorConversion.h):
// hue, saturation and value each run from 0 to 255.
//
// Luminance throughout is lum = 76 R + 152 G + 28 B over the 8-bit channels
// (0 to 65,280; the weights add up to 256), so lum >> 8 is an 8-bit
// brightness.
//
// Pure functions and value types; any thread may call them.
// GetAutoColorForBackground alone consults the process-wide colour manager
// (through the drawing code's token resolver, framework/RenderingKit/
// PColorResolver.h).

// One 32-bit ARGB colour.
struct ui_color {
    std::uint32_t color = 0;

    constexpr ui_color() = default;
    constexpr ui_color(std::uint32_t argb) : color(argb) {}
    constexpr operator std::uint32_t() const { return color; }

    constexpr std::uint8_t Alpha() const { return static_cast<std::uint8_t>(color >> 24); }
    constexpr std::uint8_t Red() const { return static_cast<std::uint8_t>(color >> 16); }
    constexpr std::uint8_t Green() const { return static_cast<std::uint8_t>(color >> 8); }
    constexpr std::uint8_t Blue() const { return static_cast<std::uint8_t>(color); }

    // Turns the hue by `delta` steps of the 256-step circle (wrapping) and
    // returns the changed colour; alpha stays.
    ui_color& ChangeHueRGB(signed char delta);
};

// Linear-light sRGB, and Oklab.
struct RGB {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};
struct Lab {
    float L = 0.0f;
    float a = 0.0f;
    float b = 0.0f;
};

// Polar Oklab: hue in degrees (0 to below 360), chroma, lightness (Oklab L,
// 0 to 1) and alpha (0 to 1), in this order.
struct ui_hcl_color {
    float h = 0.0f;
    float c = 0.0f;
    float l = 0.0f;
    float alpha = 0.0f;

    static void RGBToHCL(ui_color color, float* hue, float* chroma, float* lightness,
                         float* opacity);
    static ui_hcl_color RGBToHCL(ui_color color);
    // Channels outside the sRGB gamut are clamped; a NaN component gives 0
    // for the channels it reaches, and alpha is clamped to 0..1 first.
    static ui_color HCLToRGB(float hue, float chroma, float lightness, float opacity);
    static ui_color HCLToRGB(ui_hcl_color color);
    ui_color HCLToRGB() const { return HCLToRGB(*this); }

    // Sets all four fields from the opaque colour of an 8-bit HSV triple.
    void SetHSV(unsigned char hue, unsigned char saturation, unsigned char value);
};

// 76 R + 152 G + 28 B of the colour's channels.
constexpr std::uint32_t p_color_luminance(std::uint32_t color)
{
    return 76 * ((color >> 16) & 0xFF) + 152 * ((color >> 8) & 0xFF) + 28 * (color & 0xFF);
}

// `top` over `base` with top's alpha; the result keeps base's alpha.
std::uint32_t OverlayColor(std::uint32_t base, std::uint32_t top);
// As OverlayColor; the result's alpha is the low byte of `alpha`, or base's
// alpha when `alpha` is 0xFFFFFFFF.
std::uint32_t OverlayColorAndSetAlpha(std::uint32_t base, std::uint32_t top, std::uint32_t alpha);
// |dR| + |dG| + |dB|.
std::uint32_t ColorDistance(std::uint32_t a, std::uint32_t b);
// Alpha becomes (factor x A) >> 8, or `factor` itself for an opaque colour.
std::uint32_t MultiplyAlpha(std::uint32_t color, std::uint8_t factor);
// The 8-bit brightness lum >> 8 (a number, not a colour).
std::uint32_t ConvertToGreyscale(std::uint32_t color);
// Opaque white on dark backgrounds (lum below 0x8C00), opaque black on light
// ones. Tokens are resolved through the colour manager while one exists.
std::uint32_t GetAutoColorForBackground(std::uint32_t color);

// 0xAARRGGBB to packed 0xAAHHSSVV and back.
std::uint32_t ConvertRGBToHSV(std::uint32_t color);
std::uint32_t ConvertHSVToRGB(std::uint32_t hsv);

// ARGB in and out. Results clamp to 0..255: saturation plus or minus n, or
// set to n; value plus n, or set to n.
std::uint32_t SaturateColor(std::uint32_t color, int n);
std::uint32_t DesaturateColor(std::uint32_t color, int n);
std::uint32_t SetSaturation(std::uint32_t color, int n);
std::uint32_t AddColorValue(std::uint32_t color, int n);
std::uint32_t SetColorValue(std::uint32_t color, int n);

// Packed HSV in, ARGB out (the top byte passes through). MaximizeSaturationHSV
// limits S to at most n; ChangeHueHSV turns the hue by n, wrapping.
std::uint32_t SaturateColorHSV(std::uint32_t hsv, int n);
std::uint32_t DesaturateColorHSV(std::uint32_t hsv, int n);
std::uint32_t SetSaturationHSV(std::uint32_t hsv, int n);
std::uint32_t MaximizeSaturationHSV(std::uint32_t hsv, int n);
std::uint32_t ChangeHueHSV(std::uint32_t hsv, int n);

// Scales r, g and b in place so that their brightness approaches `target`,
// lifting all three channels first where scaling alone would overshoot
// (a strong pure colour). Black stays black.
void SetAutoBrightness(unsigned char& r, unsigned char& g, unsigned char& b, unsigned char target);

// sRGB transfer (IEC 61966-2-1). Inputs at or below 0 give 0, at or above 1
// give 1, and NaN gives 0.
float srgb_to_linear_float(float x);
double srgb_to_linear_double(double x);
float linear_to_srgb_float(float x);
double linear_to_srgb_double(double x);
// The nearest 8-bit sRGB code of a linear value, found by bisection over
// the exact decoded values of the 256 codes, so that
// linear_to_srgb_8bit(srgb_to_linear_double(k / 255.0)) == k for every k.
// A tie goes to the lower code.
std::uint8_t linear_to_srgb_8bit(double x);

// Oklab with its published single-precision matrices.
Lab linear_srgb_to_oklab(RGB c);
RGB oklab_to_linear_srgb(Lab c);
