#pragma once

#include <cstdint>

// One row of the icon template table: a code, its SVG document with printf
// placeholders (see SVGParameterOrder in Bitmaps.h) and the order of their
// arguments. Rows are searched in table order; the first with the code wins.
struct SVGIconRow {
    std::uint32_t code;
    const char* svg;
    std::uint32_t order;
};

extern const SVGIconRow all_svgs[];
extern const int kSVGIconRowCount;

// The first row with the code, or null.
const SVGIconRow* FindSVGIconRow(std::uint32_t code);

// Whether the picture of the code has its corners moved onto whole pixels
// at each size before it is rasterised (p_fit_svg_template_to_pixels):
// straight-edged pictures whose strokes would straddle pixel edges at 16 or
// 20 pixels.
bool IsPixelFittedSVGIcon(std::uint32_t code);
