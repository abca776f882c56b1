#pragma once

// Colour conversions between red-green-blue and hue-saturation-value or
// hue-lightness-saturation, all on 8-bit components. The hue circle of 360
// degrees maps onto 0 to 255, so a sixth of the circle is 42.5 and a third
// is 85. Arithmetic is single-precision and every byte result truncates
// toward zero. Pure functions; any thread may call them.

void RGBtoHSV(unsigned char red, unsigned char green, unsigned char blue, unsigned char* hue,
              unsigned char* saturation, unsigned char* value);
void HSVtoRGB(unsigned char hue, unsigned char saturation, unsigned char value, unsigned char* red,
              unsigned char* green, unsigned char* blue);

// 0xAARRGGBB to 0xAAHHSSVV and back; the alpha byte passes unchanged.
unsigned int RGBtoHSV_uint32(unsigned int color);
unsigned int HSVtoRGB_uint32(unsigned int color);

void RGBtoHLS(unsigned char red, unsigned char green, unsigned char blue, unsigned char* hue,
              unsigned char* lightness, unsigned char* saturation);
void HLStoRGB(unsigned char hue, unsigned char lightness, unsigned char saturation,
              unsigned char* red, unsigned char* green, unsigned char* blue);

// One component of HLStoRGB from the levels m1 and m2 (0 to 1) and a hue
// (0 to 255). Out-of-range levels give a result clamped to 0..255, and a
// NaN gives 0.
unsigned char HLSValue(float m1, float m2, float hue);
