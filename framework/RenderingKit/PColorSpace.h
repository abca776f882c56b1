#pragma once

#include <cstdint>

// Colour spaces the drawing code shares with the toolkit: the 32-bit ARGB
// colour value, the sRGB transfer functions, Oklab and its polar form
// ui_hcl_color (which the HCL gradient fills interpolate), and the alpha
// overlay of one colour on another. The toolkit's colour arithmetic
// (ui/colour/UIColor.h) builds on these.
//
// Pure functions and value types; any thread may call them.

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

// `top` over `base` with top's alpha t: each colour channel
// (top x t + base x (256 - t)) >> 8; the result keeps base's alpha.
constexpr std::uint32_t OverlayColor(std::uint32_t base, std::uint32_t top)
{
    const std::uint32_t t = top >> 24;
    const std::uint32_t rb =
        (((top & 0x00FF00FFu) * t + (base & 0x00FF00FFu) * (256 - t)) >> 8) & 0x00FF00FFu;
    const std::uint32_t g =
        (((top & 0x0000FF00u) * t + (base & 0x0000FF00u) * (256 - t)) >> 8) & 0x0000FF00u;
    return (base & 0xFF000000u) | rb | g;
}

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
