/*
 * Converts 8-bit colours between RGB and two hue-based forms, HSV and HLS, working in floats and
 * truncating back to bytes through one clamping helper. Hue runs round a circle of 255 steps in
 * all of them, and both forward conversions share the same hue calculation. Greys are handled
 * first in each direction, since they have no hue and would make the spread a zero divisor. The
 * packed variants only unpack, convert and repack, carrying the top byte through. Because of the
 * truncation a round trip may come back slightly darker.
 */
#include "framework/UtilityKit/PColorConversion.h"

namespace
{

// Truncates toward zero into a byte. Converting a float outside the byte's
// range (or a NaN) straight to unsigned char is undefined, and rounding can
// push a level of exactly 1 a hair above 255, so clamp first.
unsigned char ToByte(float x)
{
    if (!(x > 0.0f))
        return 0;
    if (x >= 255.0f)
        return 255;
    return static_cast<unsigned char>(x);
}

// The hue on the 0..255 circle from the components and their spread
// (max - min > 0). Red is tested first, then green.
float HueOf(float r, float g, float b, float max, float d)
{
    // Comparing floats for equality is sound here because max is an unchanged copy of one of the
    // three components.
    float h;
    if (r == max)
        h = (g - b) / d;
    else if (g == max)
        h = (b - r) / d + 2.0f;
    else
        h = (r - g) / d + 4.0f;
    // A sixth of the circle is 42.5, so pure green gives 2 * 42.5 = 85. Magenta (255, 0, 255)
    // takes the red branch, gives -1 and so -42.5, and wraps to 212.5.
    h *= 42.5f;
    if (h < 0.0f)
        h += 255.0f;
    else if (h > 255.0f)
        h -= 255.0f;
    return h;
}

float Max3(float a, float b, float c)
{
    float m = a > b ? a : b;
    return m > c ? m : c;
}

float Min3(float a, float b, float c)
{
    float m = a < b ? a : b;
    return m < c ? m : c;
}

} // namespace

void RGBtoHSV(unsigned char red, unsigned char green, unsigned char blue, unsigned char* hue,
              unsigned char* saturation, unsigned char* value)
{
    const float r = red, g = green, b = blue;
    const float max = Max3(r, g, b);
    const float min = Min3(r, g, b);
    *value = ToByte(max);
    // Black leaves here, before max is used as a divisor.
    if (max == 0.0f) {
        *hue = 0;
        *saturation = 0;
        return;
    }
    // For (200, 100, 50) this is 150 * 255 / 200 = 191.25, stored as 191.
    const float s = (max - min) * 255.0f / max;
    *saturation = ToByte(s);
    if (max == min) { // saturation 0, so no hue

        *hue = 0;
        return;
    }
    *hue = ToByte(HueOf(r, g, b, max, max - min));
}

void HSVtoRGB(unsigned char hue, unsigned char saturation, unsigned char value, unsigned char* red,
              unsigned char* green, unsigned char* blue)
{
    if (saturation == 0) {
        *red = *green = *blue = value;
        return;
    }
    // Splits the circle into six sectors: i is the sector and f the position within it. Hue 85
    // gives exactly 2.0, so i = 2 and f = 0, which at full saturation and value is pure green.
    const float h = static_cast<float>(hue) * 6.0f / 255.0f;
    const int i = static_cast<int>(h); // 0..6; 6 only for hue 255, which wraps to red
    const float f = h - static_cast<float>(i);
    const float v = static_cast<float>(value) / 255.0f;
    const float s = static_cast<float>(saturation) / 255.0f;
    // p is the lowest component; across a sector q falls from v to p while t rises from p to v.
    // Each case below gives one component v, one p and one the moving level, so neighbouring
    // sectors meet without a jump.
    const float p = (1.0f - s) * v;
    const float q = (1.0f - s * f) * v;
    const float t = (1.0f - s * (1.0f - f)) * v;
    float r, g, b;
    switch (i) {
    case 1:
        r = q, g = v, b = p;
        break;
    case 2:
        r = p, g = v, b = t;
        break;
    case 3:
        r = p, g = q, b = v;
        break;
    case 4:
        r = t, g = p, b = v;
        break;
    case 5:
        r = v, g = p, b = q;
        break;
    default: // 0 and 6
        r = v, g = t, b = p;
        break;
    }
    *red = ToByte(r * 255.0f);
    *green = ToByte(g * 255.0f);
    *blue = ToByte(b * 255.0f);
}

unsigned int RGBtoHSV_uint32(unsigned int color)
{
    unsigned char h, s, v;
    RGBtoHSV(static_cast<unsigned char>(color >> 16), static_cast<unsigned char>(color >> 8),
             static_cast<unsigned char>(color), &h, &s, &v);
    // Hue, saturation and value take the places of red, green and blue, the layout HSVtoRGB_uint32
    // unpacks.
    return (color & 0xFF000000u) | (static_cast<unsigned int>(h) << 16) |
           (static_cast<unsigned int>(s) << 8) | v;
}

unsigned int HSVtoRGB_uint32(unsigned int color)
{
    unsigned char r, g, b;
    HSVtoRGB(static_cast<unsigned char>(color >> 16), static_cast<unsigned char>(color >> 8),
             static_cast<unsigned char>(color), &r, &g, &b);
    return (color & 0xFF000000u) | (static_cast<unsigned int>(r) << 16) |
           (static_cast<unsigned int>(g) << 8) | b;
}

void RGBtoHLS(unsigned char red, unsigned char green, unsigned char blue, unsigned char* hue,
              unsigned char* lightness, unsigned char* saturation)
{
    const float r = red, g = green, b = blue;
    const float max = Max3(r, g, b);
    const float min = Min3(r, g, b);
    const float l = (max + min) / 2.0f;
    *lightness = ToByte(l);
    // Equal extremes mean grey; returning here also keeps HueOf from dividing by a zero spread.
    if (max == min) {
        *hue = 0;
        *saturation = 0;
        return;
    }
    // max > min here, so max + min > 0 and 511 - (max + min) >= 1.
    const float s = l < 128.0f ? 255.0f * (max - min) / (max + min)
                               : 255.0f * (max - min) / (511.0f - (max + min));
    *saturation = ToByte(s);
    *hue = ToByte(HueOf(r, g, b, max, max - min));
}

void HLStoRGB(unsigned char hue, unsigned char lightness, unsigned char saturation,
              unsigned char* red, unsigned char* green, unsigned char* blue)
{
    if (saturation == 0) {
        *red = *green = *blue = lightness;
        return;
    }
    const float l = lightness, s = saturation;
    // m2 is the highest and m1 the lowest component level, scaled to 0..1 (65025 is 255 * 255).
    // Lightness 127 with saturation 255 gives m2 of about 0.996 and m1 of about 0.
    const float m2 = l < 128.0f ? (s + 255.0f) * l / 65025.0f : (l + s - l * s / 255.0f) / 255.0f;
    const float m1 = l / 127.5f - m2;
    const float h = hue;
    // Red and blue read the same curve as green, shifted a third of the circle (85) either way.
    // For hue 0 red looks at 85, on the plateau, and blue at 170, where the curve is back at its
    // low level.
    float hr = h + 85.0f;
    if (hr > 255.0f)
        hr -= 255.0f;
    float hb = h - 85.0f;
    if (hb < 0.0f)
        hb += 255.0f;
    *red = HLSValue(m1, m2, hr);
    *green = HLSValue(m1, m2, h);
    *blue = HLSValue(m1, m2, hb);
}

// Evaluates one component's level along the hue circle: it climbs from m1 to m2 up to 42.5, holds
// m2 to 127.5, falls back by 170 and stays at m1 for the rest. The wrap corrects by a single turn,
// so hue must lie within one turn of the 0..255 range.
unsigned char HLSValue(float m1, float m2, float hue)
{
    if (hue > 255.0f)
        hue -= 255.0f;
    else if (hue < 0.0f)
        hue += 255.0f;
    float level;
    if (hue < 42.5f)
        level = m1 + (m2 - m1) * hue / 42.5f;
    else if (hue < 127.5f)
        level = m2;
    else if (hue < 170.0f)
        level = m1 + (m2 - m1) * (170.0f - hue) / 42.5f;
    else
        level = m1;
    return ToByte(level * 255.0f);
}
