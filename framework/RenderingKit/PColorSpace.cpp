/*
 * Converts colours between sRGB codes, linear light and Oklab, the last both as Lab and as hue,
 * chroma and lightness. On the way to the polar form each channel is decoded to linear light,
 * mixed into Lab and turned into an angle and a length; the way back reverses these steps and ends
 * in clamped, truncated bytes. The float and double transfer functions share one template, and the
 * 8-bit encoder searches a table filled by the double decoder, so a change to that decoder moves
 * the encoder with it.
 */
#include "framework/RenderingKit/PColorSpace.h"

#include "framework/UtilityKit/PColorConversion.h"

#include <array>
#include <cmath>
#include <numbers>

namespace
{

constexpr std::uint32_t Pack(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// The decoded values of the 256 sRGB codes, exactly as srgb_to_linear_double
// gives them, so that encoding a decoded code finds that code again.
const std::array<double, 256>& SRGB_8BIT_TO_LINEAR_DOUBLE()
{
    // Built on the first call and kept; the language runs the initialiser of a local static once,
    // even when several threads arrive together.
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; i++)
            t[i] = srgb_to_linear_double(i / 255.0);
        return t;
    }();
    return table;
}

// Truncating float to byte for 0..1 levels; NaN and negatives give 0.
std::uint32_t UnitToByte(float x)
{
    if (!(x > 0.0f))
        return 0;
    const float scaled = x * 255.0f;
    // The comparison comes before the cast because converting an infinite or too large float to an
    // integer is undefined. A level of 0.5 scales to 127.5 and gives 127.
    return scaled >= 255.0f ? 255u : static_cast<std::uint32_t>(scaled);
}

// Both transfer directions in the precision of T, clamped: 0 or less (and
// NaN) gives 0, 1 or more gives 1.
template <typename T> T SrgbToLinear(T x)
{
    if (!(x > T(0)))
        return T(0);
    if (x >= T(1))
        return T(1);
    return x < T(0.04045) ? x / T(12.92) : std::pow((x + T(0.055)) / T(1.055), T(2.4));
}

template <typename T> T LinearToSrgb(T x)
{
    if (!(x > T(0)))
        return T(0);
    if (x >= T(1))
        return T(1);
    return x < T(0.0031308) ? T(12.92) * x : T(1.055) * std::pow(x, T(1) / T(2.4)) - T(0.055);
}

} // namespace

ui_color& ui_color::ChangeHueRGB(signed char delta)
{
    const std::uint32_t hsv = RGBtoHSV_uint32(color);
    // A negative delta becomes a huge unsigned number, and the mask brings the sum back onto the
    // circle: hue 5 with delta -10 gives 251.
    const std::uint32_t hue = (((hsv >> 16) & 0xFF) + static_cast<std::uint32_t>(delta)) & 0xFF;
    color = HSVtoRGB_uint32((hsv & 0xFF00FFFFu) | (hue << 16));
    return *this;
}

float srgb_to_linear_float(float x)
{
    return SrgbToLinear(x);
}

double srgb_to_linear_double(double x)
{
    return SrgbToLinear(x);
}

float linear_to_srgb_float(float x)
{
    return LinearToSrgb(x);
}

double linear_to_srgb_double(double x)
{
    return LinearToSrgb(x);
}

std::uint8_t linear_to_srgb_8bit(double x)
{
    if (!(x > 0.0))
        return 0;
    if (x >= 1.0)
        return 255;
    const std::array<double, 256>& table = SRGB_8BIT_TO_LINEAR_DOUBLE();
    // table[0] is 0 < x, so the largest i with table[i] <= x exists; and
    // table[255] is 1 > x, so i stays below 255.
    int i = 0;
    // Builds i from its highest bit down, keeping a bit while the entry it leads to is not above
    // x. This needs the table to be ascending; i + bit is at most 255.
    for (int bit = 128; bit != 0; bit >>= 1) {
        if (table[i + bit] <= x)
            i += bit;
    }
    // x lies between entries i and i + 1, and the nearer one wins. For x = 0.5 these are about
    // 0.4969 (187) and 0.5029 (188), so the result is 188.
    return static_cast<std::uint8_t>(table[i + 1] - x < x - table[i] ? i + 1 : i);
}

Lab linear_srgb_to_oklab(RGB c)
{
    const float l = 0.4122214708f * c.r + 0.5363325363f * c.g + 0.0514459929f * c.b;
    const float m = 0.2119034982f * c.r + 0.6806995451f * c.g + 0.1073969566f * c.b;
    const float s = 0.0883024619f * c.r + 0.2817188376f * c.g + 0.6299787005f * c.b;
    // std::cbrt keeps the sign of a negative input, where std::pow with a fractional exponent
    // would give NaN.
    const float l_ = std::cbrt(l);
    const float m_ = std::cbrt(m);
    const float s_ = std::cbrt(s);
    return Lab{0.2104542553f * l_ + 0.7936177850f * m_ - 0.0040720468f * s_,
               1.9779984951f * l_ - 2.4285922050f * m_ + 0.4505937099f * s_,
               0.0259040371f * l_ + 0.7827717662f * m_ - 0.8086757660f * s_};
}

RGB oklab_to_linear_srgb(Lab c)
{
    const float l_ = c.L + 0.3963377774f * c.a + 0.2158037573f * c.b;
    const float m_ = c.L - 0.1055613458f * c.a - 0.0638541728f * c.b;
    const float s_ = c.L - 0.0894841775f * c.a - 1.2914855480f * c.b;
    const float l = l_ * l_ * l_;
    const float m = m_ * m_ * m_;
    const float s = s_ * s_ * s_;
    return RGB{4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s,
               -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s,
               -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s};
}

void ui_hcl_color::RGBToHCL(ui_color color, float* hue, float* chroma, float* lightness,
                            float* opacity)
{
    const RGB linear{srgb_to_linear_float(color.Red() / 255.0f),
                     srgb_to_linear_float(color.Green() / 255.0f),
                     srgb_to_linear_float(color.Blue() / 255.0f)};
    const Lab lab = linear_srgb_to_oklab(linear);
    float degrees = std::atan2(lab.b, lab.a) * 180.0f / std::numbers::pi_v<float>;
    // atan2 gives -180 to 180 degrees, so the negative half is moved up: -90 becomes 270. For
    // greys a and b are only rounding residue, so their hue carries no meaning.
    if (degrees < 0.0f)
        degrees += 360.0f;
    *hue = degrees;
    *chroma = std::sqrt(lab.a * lab.a + lab.b * lab.b);
    *lightness = lab.L;
    *opacity = color.Alpha() / 255.0f;
}

ui_hcl_color ui_hcl_color::RGBToHCL(ui_color color)
{
    ui_hcl_color result;
    RGBToHCL(color, &result.h, &result.c, &result.l, &result.alpha);
    return result;
}

ui_color ui_hcl_color::HCLToRGB(float hue, float chroma, float lightness, float opacity)
{
    // The hue needs no reduction to 0..360 first, since sine and cosine repeat.
    const float radians = hue * std::numbers::pi_v<float> / 180.0f;
    const RGB linear = oklab_to_linear_srgb(
        Lab{lightness, chroma * std::cos(radians), chroma * std::sin(radians)});
    // Linear channels below 0 or above 1, which strong chroma can produce, are clamped by the
    // transfer function before they become bytes.
    return ui_color(Pack(UnitToByte(opacity), UnitToByte(linear_to_srgb_float(linear.r)),
                         UnitToByte(linear_to_srgb_float(linear.g)),
                         UnitToByte(linear_to_srgb_float(linear.b))));
}

ui_color ui_hcl_color::HCLToRGB(ui_hcl_color color)
{
    return HCLToRGB(color.h, color.c, color.l, color.alpha);
}

void ui_hcl_color::SetHSV(unsigned char hue, unsigned char saturation, unsigned char value)
{
    unsigned char r, g, b;
    HSVtoRGB(hue, saturation, value, &r, &g, &b);
    *this = RGBToHCL(ui_color(Pack(255, r, g, b)));
}
