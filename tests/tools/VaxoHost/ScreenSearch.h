// Searches in a screenshot of vaxo-host's window for what a user looks at:
// areas of one colour, the squares of free junctions, the inside of a
// pop-up layer and the lines of text in it, the red icons of the panels'
// headers. Everything below the status line (whose meters and counters
// change as a note plays) starts at row 30.

#pragma once

#include "tests/support/PngDecode.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace screen_search
{

using test_support::Picture;

// Below the status line.
constexpr int kContentTop = 30;

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1; // inclusive
    bool Empty() const { return right < left; }
    int CentreX() const { return (left + right) / 2; }
    int CentreY() const { return (top + bottom) / 2; }
    void Add(int x, int y)
    {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
};

// Every pixel of exactly this colour in the rectangle.
inline Box Find(const Picture& picture, std::uint32_t colour, int left, int top, int right,
                int bottom)
{
    Box box;
    for (int y = std::max(top, 0); y < bottom && y < picture.height; y++)
        for (int x = std::max(left, 0); x < right && x < picture.width; x++)
            if ((picture.At(x, y) | 0xFF000000u) == colour)
                box.Add(x, y);
    return box;
}

// The separate four-way connected regions of pixels `is` accepts below the
// status line, in the order the rows are scanned.
template <class Matches>
std::vector<Box> Regions(const Picture& picture, Matches is)
{
    std::vector<Box> regions;
    std::vector<char> seen(std::size_t(picture.width) * std::size_t(picture.height), 0);
    for (int y = kContentTop; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++) {
            if (seen[std::size_t(y * picture.width + x)] || !is(x, y))
                continue;
            Box box;
            std::vector<std::pair<int, int>> open{{x, y}};
            seen[std::size_t(y * picture.width + x)] = 1;
            while (!open.empty()) {
                const auto [px, py] = open.back();
                open.pop_back();
                box.Add(px, py);
                for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const int nx = px + dx, ny = py + dy;
                    if (nx < 0 || ny < kContentTop || nx >= picture.width || ny >= picture.height)
                        continue;
                    char& mark = seen[std::size_t(ny * picture.width + nx)];
                    if (!mark && is(nx, ny)) {
                        mark = 1;
                        open.push_back({nx, ny});
                    }
                }
            }
            regions.push_back(box);
        }
    return regions;
}

// The separate squares of exactly this colour (free junctions), top to
// bottom.
inline std::vector<Box> Squares(const Picture& picture, std::uint32_t colour)
{
    std::vector<Box> squares = Regions(
        picture, [&](int x, int y) { return (picture.At(x, y) | 0xFF000000u) == colour; });
    std::sort(squares.begin(), squares.end(),
              [](const Box& a, const Box& b) { return a.top < b.top; });
    return squares;
}

// Where two pictures differ from row `top` down (by default below the
// status line).
inline Box Changed(const Picture& a, const Picture& b, int top = kContentTop)
{
    Box box;
    for (int y = top; y < a.height && y < b.height; y++)
        for (int x = 0; x < a.width && x < b.width; x++)
            if (a.At(x, y) != b.At(x, y))
                box.Add(x, y);
    return box;
}

inline bool MenuEdgeBlue(std::uint32_t c)
{
    const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    return r < 40 && g > 110 && g < 190 && b > 220;
}

// The inside of the pop-up layer that opened right of `x` (or anywhere for
// 0): its edge, drawn in the theme's selection blue, is the pair of long
// vertical lines and the pair of long horizontal lines between them.
inline Box MenuInside(const Picture& picture, int x)
{
    Box box;
    for (int px = std::max(x, 0); px < picture.width; px++) {
        int count = 0;
        for (int y = kContentTop; y < picture.height; y++)
            count += MenuEdgeBlue(picture.At(px, y)) ? 1 : 0;
        if (count >= 60) {
            box.left = std::min(box.left, px);
            box.right = std::max(box.right, px);
        }
    }
    if (box.right - box.left < 40)
        return Box();
    for (int y = kContentTop; y < picture.height; y++) {
        int count = 0;
        for (int px = box.left; px <= box.right; px++)
            count += MenuEdgeBlue(picture.At(px, y)) ? 1 : 0;
        if (count >= (box.right - box.left) / 2) {
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    }
    if (box.bottom - box.top < 20)
        return Box();
    box.left += 4;
    box.top += 4;
    box.right -= 4;
    box.bottom -= 4;
    return box;
}

inline bool Bright(std::uint32_t pixel)
{
    return ((pixel >> 16) & 0xFF) > 190 && ((pixel >> 8) & 0xFF) > 190 && (pixel & 0xFF) > 190;
}

// The lines of bright text in the area, top to bottom: bands of rows
// holding bright pixels, each with the horizontal extent of those pixels.
// A line of text is taller than a layer's rounded corners (`minHeight`).
inline std::vector<Box> TextLines(const Picture& picture, const Box& area, int minHeight = 7)
{
    std::vector<Box> lines;
    Box line;
    for (int y = area.top; y <= area.bottom + 1; y++) {
        Box row;
        if (y <= area.bottom)
            for (int x = area.left; x <= area.right; x++)
                if (Bright(picture.At(x, y)))
                    row.Add(x, y);
        if (!row.Empty()) {
            line.Add(row.left, y);
            line.Add(row.right, y);
        } else if (!line.Empty()) {
            if (line.bottom - line.top >= minHeight)
                lines.push_back(line);
            line = Box();
        }
    }
    return lines;
}

// The red of the icons (close and delete) in the panels' headers, not the
// pure red of a source's header stripe.
inline bool HeaderRed(std::uint32_t c)
{
    const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    return r > 220 && g >= 40 && g <= 110 && b >= 40 && b <= 110;
}

// Every pixel of the headers' icon red between rows `top` and `bottom`.
inline Box FindDeleteIcons(const Picture& picture, int top, int bottom)
{
    Box box;
    for (int y = std::max(top, kContentTop); y < bottom && y < picture.height; y++)
        for (int x = 0; x < picture.width; x++)
            if (HeaderRed(picture.At(x, y)))
                box.Add(x, y);
    return box;
}

} // namespace screen_search
