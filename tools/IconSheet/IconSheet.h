#pragma once

#include <cstdint>
#include <vector>

class PBufferWindow;

// Contact sheets of the icon provider: every icon code (the templates' codes
// in table order, then the wave pictures) at one size, in a grid of cells
// on a dark ground, each icon over a lighter square that marks its icon box,
// so that cut-off or off-centre artwork shows.

inline constexpr int kIconSheetColumns = 12;

// The codes a sheet shows, in cell order (left to right, top to bottom).
std::vector<std::uint32_t> IconSheetCodes();

// Draws the sheet of all codes at `size` pixels into `sheet`, which it sets
// to the sheet's size. 0, or -1 when the sheet cannot be allocated or an
// icon does not rasterise (those cells stay empty and are counted in
// *failed when failed is not null).
[[nodiscard]] int RenderIconSheet(int size, PBufferWindow* sheet, int* failed);

// Draws the embedded images side by side into `sheet`. 0, or -1.
[[nodiscard]] int RenderEmbeddedSheet(PBufferWindow* sheet, int* failed);
