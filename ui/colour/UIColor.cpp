/*
 * Computes derived colours on packed 32-bit values: blending, alpha, distance, contrast, and
 * shifts of hue, saturation and brightness. The ARGB saturation functions convert to packed HSV
 * and delegate to their HSV counterparts, which share WithSaturation. Those counterparts take HSV
 * but return ARGB, so their results must not be fed back in as HSV.
 */
#include "ui/colour/UIColor.h"

#include "framework/RenderingKit/PColorResolver.h"
#include "framework/UtilityKit/PColorConversion.h"

#include <cmath>
#include <cstdlib>

namespace
{

// Saturates instead of wrapping, so a sum such as 240 + 32 gives 255 and cannot spill into the
// neighbouring byte.
constexpr std::uint32_t ClampByte(int x)
{
    return x < 0 ? 0u : (x > 255 ? 255u : static_cast<std::uint32_t>(x));
}

// Packed 0xAAHHSSVV with one byte replaced, then back to ARGB.
std::uint32_t WithSaturation(std::uint32_t hsv, std::uint32_t s)
{
    // s must already be at most 255; larger values would set bits in the hue byte.
    return HSVtoRGB_uint32((hsv & 0xFFFF00FFu) | (s << 8));
}

std::uint32_t SaturationOf(std::uint32_t hsv)
{
    return (hsv >> 8) & 0xFF;
}

} // namespace

std::uint32_t OverlayColorAndSetAlpha(std::uint32_t base, std::uint32_t top, std::uint32_t alpha)
{
    const std::uint32_t mixed = OverlayColor(base, top);
    // All bits set means "keep the blended alpha". Other values replace it with their low byte, so
    // opaque is requested with 0xFF.
    if (alpha == 0xFFFFFFFFu)
        return mixed;
    return (mixed & 0x00FFFFFFu) | ((alpha & 0xFF) << 24);
}

std::uint32_t ColorDistance(std::uint32_t a, std::uint32_t b)
{
    // Channels are compared as int because an unsigned difference would wrap. Alpha is ignored,
    // and the sum runs from 0 to 765.
    auto delta = [a, b](int shift) {
        return static_cast<std::uint32_t>(std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                                   static_cast<int>((b >> shift) & 0xFF)));
    };
    return delta(16) + delta(8) + delta(0);
}

std::uint32_t MultiplyAlpha(std::uint32_t color, std::uint8_t factor)
{
    const std::uint32_t a = color >> 24;
    // The shift divides by 256, so 255 times 255 would give 254; the special case lets an opaque
    // colour take the factor exactly. Alpha 128 with factor 128 gives 64.
    const std::uint32_t alpha = a == 255 ? factor : (factor * a) >> 8;
    return (color & 0x00FFFFFFu) | (alpha << 24);
}

std::uint32_t ConvertToGreyscale(std::uint32_t color)
{
    // Yields a bare grey level, not a packed ARGB colour.
    return p_color_luminance(color) >> 8;
}

std::uint32_t GetAutoColorForBackground(std::uint32_t color)
{
    // Through the resolver that the live colour manager installs: unlike
    // ui_color_manager it may be read while another thread creates or
    // deletes the manager.
    color = p_resolve_color(color);
    // Darker backgrounds get opaque white, and those from 0x8C00 upwards opaque black.
    return p_color_luminance(color) < 0x8C00 ? 0xFFFFFFFFu : 0xFF000000u;
}

std::uint32_t ConvertRGBToHSV(std::uint32_t color)
{
    return RGBtoHSV_uint32(color);
}

std::uint32_t ConvertHSVToRGB(std::uint32_t hsv)
{
    return HSVtoRGB_uint32(hsv);
}

std::uint32_t SaturateColor(std::uint32_t color, int n)
{
    return SaturateColorHSV(RGBtoHSV_uint32(color), n);
}

std::uint32_t DesaturateColor(std::uint32_t color, int n)
{
    return DesaturateColorHSV(RGBtoHSV_uint32(color), n);
}

std::uint32_t SetSaturation(std::uint32_t color, int n)
{
    return SetSaturationHSV(RGBtoHSV_uint32(color), n);
}

std::uint32_t AddColorValue(std::uint32_t color, int n)
{
    const std::uint32_t hsv = RGBtoHSV_uint32(color);
    const std::uint32_t v = ClampByte(static_cast<int>(hsv & 0xFF) + n);
    return HSVtoRGB_uint32((hsv & 0xFFFFFF00u) | v);
}

std::uint32_t SetColorValue(std::uint32_t color, int n)
{
    return HSVtoRGB_uint32((RGBtoHSV_uint32(color) & 0xFFFFFF00u) | ClampByte(n));
}

std::uint32_t SaturateColorHSV(std::uint32_t hsv, int n)
{
    return WithSaturation(hsv, ClampByte(static_cast<int>(SaturationOf(hsv)) + n));
}

std::uint32_t DesaturateColorHSV(std::uint32_t hsv, int n)
{
    return WithSaturation(hsv, ClampByte(static_cast<int>(SaturationOf(hsv)) - n));
}

std::uint32_t SetSaturationHSV(std::uint32_t hsv, int n)
{
    return WithSaturation(hsv, ClampByte(n));
}

std::uint32_t MaximizeSaturationHSV(std::uint32_t hsv, int n)
{
    const std::uint32_t limit = ClampByte(n);
    const std::uint32_t s = SaturationOf(hsv);
    // Caps the saturation at n and never raises it: with n = 128, 200 becomes 128 and 50 stays 50.
    return WithSaturation(hsv, s < limit ? s : limit);
}

std::uint32_t ChangeHueHSV(std::uint32_t hsv, int n)
{
    // Hue is circular, so it wraps instead of clamping, also for negative n: 16 - 32 becomes 240.
    const std::uint32_t hue = (((hsv >> 16) & 0xFF) + static_cast<std::uint32_t>(n)) & 0xFF;
    return HSVtoRGB_uint32((hsv & 0xFF00FFFFu) | (hue << 16));
}

void SetAutoBrightness(unsigned char& r, unsigned char& g, unsigned char& b, unsigned char target)
{
    if (r == 0 && g == 0 && b == 0)
        return;
    // Each round lifts every channel by 20, so within 13 rounds all three
    // are 255 and the factor is at most 1.
    float m;
    for (;;) {
        // The weights add up to 256, so m scales the weighted brightness to target. Blue (0, 0,
        // 100) with target 128 is lifted three times to (60, 60, 160), where m is about 1.80, and
        // ends as (108, 108, 255).
        m = 256.0f * static_cast<float>(target) / static_cast<float>(76 * r + 152 * g + 28 * b);
        if (!(r * m > 300.0f || g * m > 300.0f || b * m > 300.0f))
            break;
        r = static_cast<unsigned char>(r > 235 ? 255 : r + 20);
        g = static_cast<unsigned char>(g > 235 ? 255 : g + 20);
        b = static_cast<unsigned char>(b > 235 ? 255 : b + 20);
    }
    // The loop accepts products up to 300, so values above 255 are cut off here.
    auto scale = [m](unsigned char x) {
        const float y = std::floor(static_cast<float>(x) * m);
        return static_cast<unsigned char>(y >= 255.0f ? 255 : (y > 0.0f ? y : 0));
    };
    r = scale(r);
    g = scale(g);
    b = scale(b);
}
