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
