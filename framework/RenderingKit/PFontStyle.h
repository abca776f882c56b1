#pragma once

#include <cstdint>

// Style bits of a font. Underline, no anti-aliasing, condensed and half
// width never select a face of their own; they take part in a font's identity
// and, for condensed and half width, in its glyph width.
using PFontStyle = std::uint32_t;

inline constexpr PFontStyle kFontBold = 0x1;
inline constexpr PFontStyle kFontItalic = 0x2;
inline constexpr PFontStyle kFontUnderline = 0x4;
inline constexpr PFontStyle kFontNoAntialiasing = 0x10;
inline constexpr PFontStyle kFontCondensed = 0x20;
inline constexpr PFontStyle kFontHalfWidth = 0x40;
inline constexpr PFontStyle kFontBlack = 0x80;
inline constexpr PFontStyle kFontMedium = 0x100;
inline constexpr PFontStyle kFontLight = 0x200;
inline constexpr PFontStyle kFontThin = 0x400;
