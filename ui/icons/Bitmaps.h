#pragma once

#include <cstddef>
#include <cstdint>

class PBufferWindow;

// The icon provider: every icon of the interface is asked for by a
// four-character code, a colour (token or plain ARGB) and a size, and comes
// back as a PBufferWindow of 0xAARRGGBB pixels that the caller copies into
// its own buffer. SVG templates (SVGIconTemplates.cpp) are formatted with the
// colour and size and rasterised by nanosvg, which SDL2_image carries; codes
// beginning with '!' are small wave pictures drawn here.
//
// Threads: any. The process-wide icon cache is guarded by one lock of its own
// (a leaf: nothing else is locked while it is held). Rasterising happens
// outside it; the result is swapped in under it, and a thread that finds its
// key inserted meanwhile drops its own picture, so one key has one image.
// Rasterisations themselves take turns under a second leaf lock (SDL's
// surfaces share state); the embedded images' first use has a third. The
// button height is asked of the font engine (its measure lock) before the
// cache lock is taken.
// Links SDL2_image: the library vaxo_bitmaps, apart from vaxo_engine.

// A four-character icon code as a 32-bit word, first character in the most
// significant byte, as a character constant would give it: IconCode("add!")
// == 0x61646421.
constexpr std::uint32_t IconCode(const char (&text)[5])
{
    return std::uint32_t(std::uint8_t(text[0])) << 24 | std::uint32_t(std::uint8_t(text[1])) << 16 |
           std::uint32_t(std::uint8_t(text[2])) << 8 | std::uint32_t(std::uint8_t(text[3]));
}

// The printf arguments a template expects, in order. R, G, B are the
// channels of the resolved colour, written as "#%02X%02X%02X"; sizes are
// written by "%d".
enum SVGParameterOrder : std::uint32_t {
    kSVGOrderColorHeightWidth = 0,  // R, G, B, height, width
    kSVGOrderHeightWidth = 1,       // height, width
    kSVGOrderWidthHeight = 2,       // width, height
    kSVGOrderWidthHeightColor = 3,  // width, height, R, G, B
    kSVGOrderWidthHeightColor2 = 4, // width, height, R, G, B, R, G, B
};

// Icons are at most this many pixels on a side (the wave icons' width comes
// on top, 1.5 times). Larger requests are refused rather than allocated.
inline constexpr int kMaxIconSide = 2048;

// The template text with the order's arguments in place of its "%d" and
// "%02X" placeholders ("%%" gives '%'). 0, or kStatusBadValue when the
// template's placeholders are not exactly those of the order (another
// conversion, one too few or too many) or the order is unknown; `out` is
// then empty. `out` is written NUL-terminated within outSize bytes;
// kStatusNoMemory when the text does not fit.
[[nodiscard]] int p_format_svg_template(const char* svgTemplate, std::uint32_t order, int height,
                                        int width, std::uint32_t color, char* out,
                                        std::size_t outSize);

// Formats one template (colour tokens resolved first) and rasterises it into
// `out`, which then owns width x height pixels, 4 bytes each, origin (0, 0),
// clipping rectangle the whole image. Returns 0, or on failure leaves `out`
// empty (no pixels and no size) and returns kStatusBadValue (a size outside
// 1..kMaxIconSide, a template that does not format or parse) or
// kStatusNoMemory. Failures also print one line on standard output.
[[nodiscard]] int p_render_svg_template(const char* svgTemplate, std::uint32_t order, int height,
                                        int width, std::uint32_t color, PBufferWindow& out);

// The same as a new heap image the caller owns, never null: on failure an
// empty one, with the status in *status when status is not null.
PBufferWindow* RenderSVGImage(const char* svgTemplate, std::uint32_t order, int height, int width,
                              std::uint32_t color, int* status = nullptr);

// The icon for a code, a colour and a size, from the process-wide cache; the
// image stays valid, and unchanged, for the life of the process.
// - A height of 7 or less is an offset to the standard button height (0
//   gives the button height itself); a width of 0 becomes the height.
// - The colour is resolved first (p_resolve_color), so a theme change shows
//   in new requests only. 'xxxx' stands for 'dbas'.
// - Null for a code that no template has and that does not begin with '!'
//   (nothing is cached). A size outside 1..kMaxIconSide, or a failed
//   rasterisation, gives the process-wide empty image (no pixels, draws
//   nothing), is not cached and sets *status when status is not null.
PBufferWindow* GetCachedSVGImage(std::uint32_t code, std::uint32_t color, int height, int width,
                                 int* status = nullptr);

// Draws one of the own wave icons ('!sin', '!sqr', ...) as a new heap image
// the caller owns: width + width / 2 by height pixels, transparent apart from
// the curve. A '!' code without a picture gives the transparent image; a size
// outside 1..kMaxIconSide the empty one.
PBufferWindow* RenderOwnImage(std::uint32_t code, int width, int height, std::uint32_t color);

// The standard button height the icon sizes of 7 and less are offsets to:
// by default PFontEngine::GetStandardButtonHeight of the default font
// engine (20 pixels while it has no face to measure). Tests install a fixed
// metric here. Returns the previous source; null restores the font engine.
using PIconButtonHeightFunction = float (*)();
PIconButtonHeightFunction p_set_icon_button_height_source(PIconButtonHeightFunction source);

// How many images the SVG icon cache holds (for diagnostics and tests).
int CountCachedSVGImages();

// One of the nine embedded images ('Splt', 'Addr', 'EDIT', 'PRST', 'SETT',
// 'EDI1', 'PRS1', 'SET1', 'LOGO'); null for any other code, and for an
// image that cannot be made (no memory). Made on first use and kept for the
// life of the process: 'Splt' and 'Addr' are views on the program's data;
// 'EDIT', 'PRST' and 'SETT' are tinted with the colour 0x080000 and the
// '...1' forms with "Global selection active" (0xF10000), both resolved at
// first use and not renewed after a theme change; 'LOGO' is 256 x 256,
// expanded from its run-length stream.
PBufferWindow* GetCachedImage(std::uint32_t code);
