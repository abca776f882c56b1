#pragma once

#include "framework/RenderingKit/PColorSpace.h"

#include <cstdint>

// The colour arithmetic the toolkit shares: packed 8-bit HSV operations on
// 0xAARRGGBB values, alpha overlay and luminance tests. The colour value
// ui_color, OverlayColor, the sRGB transfer functions, Oklab and its polar
// form ui_hcl_color lie in the framework, beside the drawing code that uses
// them (framework/RenderingKit/PColorSpace.h). The HSV conversions themselves are
// RGBtoHSV and friends (framework/UtilityKit/PColorConversion.h): hue,
// saturation and value each run from 0 to 255.
//
// Luminance throughout is lum = 76 R + 152 G + 28 B over the 8-bit channels
// (0 to 65,280; the weights add up to 256), so lum >> 8 is an 8-bit
// brightness.
//
// Pure functions and value types; any thread may call them.
// GetAutoColorForBackground alone consults the process-wide colour manager
// (through the drawing code's token resolver, framework/RenderingKit/
// PColorResolver.h).

// 76 R + 152 G + 28 B of the colour's channels.
constexpr std::uint32_t p_color_luminance(std::uint32_t color)
{
    return 76 * ((color >> 16) & 0xFF) + 152 * ((color >> 8) & 0xFF) + 28 * (color & 0xFF);
}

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
