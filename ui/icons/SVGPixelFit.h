#pragma once

#include <string>

// Grid fitting of straight-edged icon pictures. The artwork is drawn on a
// 24 x 24 view box, so it meets the pixel grid only at multiples of 24
// pixels: at 16 a two-unit stroke is 1.33 pixels wide and straddles pixel
// edges, and comes out as a grey smear. For a template of one path of
// straight lines (M, L, H, V and Z, absolute), this moves every corner onto
// the nearest whole pixel of the size it will be rasterised at, provided
// that keeps the picture's character: every horizontal, vertical and
// 45-degree edge stays so, and no edge shrinks to nothing or turns over.
// Otherwise the picture stays as drawn: at 24 pixels, say, the chevrons'
// inner corners lie 0.41 and 0.58 into their pixels, and rounding them
// would bend their 45-degree edges.
//
// The pixel position of a view-box point is worked out as nanosvg places
// it: the view box scaled by min(width / its width, height / its height)
// and centred (preserveAspectRatio xMidYMid meet, the default).
//
// Threads: any; no shared state.

// True with *out set to the template with its path's corners moved, for a
// picture rasterised at width x height pixels (its placeholders kept).
// False, *out untouched, when the template is not a view box with one such
// path, the size is not positive, or fitting would change an edge's
// direction.
[[nodiscard]] bool p_fit_svg_template_to_pixels(const char* svgTemplate, int width, int height,
                                                std::string* out);
