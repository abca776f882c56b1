#include "ui/icons/SVGPixelFit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <vector>

namespace
{

struct Corner {
    double x;
    double y;
};

using Subpath = std::vector<Corner>;

// The templates write their coordinates with two decimals, so a 45-degree
// edge may be off by a hundredth of a unit in either direction.
constexpr double kToleranceUnits = 0.02;

bool IsSeparator(char c)
{
    return c == ' ' || c == ',' || c == '\n' || c == '\r' || c == '\t';
}

void SkipSeparators(std::string_view text, std::size_t* at)
{
    while (*at < text.size() && IsSeparator(text[*at]))
        (*at)++;
}

// Read without the C library's locale: a host may have set one whose decimal
// point is a comma.
bool ReadNumber(std::string_view text, std::size_t* at, double* value)
{
    SkipSeparators(text, at);
    const char* begin = text.data() + *at;
    const char* end = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(begin, end, *value);
    if (result.ec != std::errc() || !std::isfinite(*value))
        return false;
    *at += std::size_t(result.ptr - begin);
    return true;
}

// The text between `key` and the next '"', where `key` occurs exactly once.
bool FindAttribute(std::string_view svg, std::string_view key, std::size_t* begin, std::size_t* end)
{
    const std::size_t found = svg.find(key);
    if (found == std::string_view::npos || svg.find(key, found + 1) != std::string_view::npos)
        return false;
    const std::size_t close = svg.find('"', found + key.size());
    if (close == std::string_view::npos)
        return false;
    *begin = found + key.size();
    *end = close;
    return true;
}

bool ReadViewBox(std::string_view svg, double (&box)[4])
{
    std::size_t begin = 0, end = 0;
    if (!FindAttribute(svg, "viewBox=\"", &begin, &end))
        return false;
    const std::string_view values = svg.substr(begin, end - begin);
    std::size_t at = 0;
    for (double& value : box) {
        if (!ReadNumber(values, &at, &value))
            return false;
    }
    SkipSeparators(values, &at);
    return at == values.size() && box[2] > 0 && box[3] > 0;
}

// The path's subpaths as lists of corners. False for anything but absolute
// M, L, H, V and Z (curves, arcs and relative commands are not fitted).
bool ReadPath(std::string_view d, std::vector<Subpath>* subpaths)
{
    char command = 0;
    Corner current{0, 0};
    Corner start{0, 0};
    bool open = false;
    std::size_t at = 0;
    for (;;) {
        SkipSeparators(d, &at);
        if (at == d.size())
            break;
        const char c = d[at];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            at++;
            if (c == 'Z' || c == 'z') {
                if (!open)
                    return false;
                // A command after Z starts a new subpath where the last began.
                current = start;
                open = false;
                command = 0;
            } else if (c == 'M' || c == 'L' || c == 'H' || c == 'V') {
                command = c;
            } else {
                return false;
            }
            continue;
        }
        Corner next = current;
        bool read = false;
        switch (command) {
        case 'M':
        case 'L':
            read = ReadNumber(d, &at, &next.x) && ReadNumber(d, &at, &next.y);
            break;
        case 'H':
            read = ReadNumber(d, &at, &next.x);
            break;
        case 'V':
            read = ReadNumber(d, &at, &next.y);
            break;
        default:
            break;
        }
        if (!read)
            return false;
        if (command == 'M') {
            subpaths->push_back({next});
            start = next;
            open = true;
            // Further pairs after M are lines.
            command = 'L';
        } else {
            if (subpaths->empty())
                return false;
            if (!open) {
                subpaths->push_back({current});
                start = current;
                open = true;
            }
            subpaths->back().push_back(next);
        }
        current = next;
    }
    return !subpaths->empty();
}

// -1, 0 or 1; within the tolerance of 0 counts as 0.
int Sign(double v, double tolerance)
{
    return v > tolerance ? 1 : v < -tolerance ? -1 : 0;
}

// Whether the fitted edge (fx, fy), whole pixels, keeps the direction of the
// drawn one (dx, dy).
bool KeepsDirection(double dx, double dy, double fx, double fy, double tolerance)
{
    const int sx = Sign(dx, tolerance);
    const int sy = Sign(dy, tolerance);
    if (sx == 0 && sy == 0)
        return true;
    if (Sign(fx, 0.5) != sx || Sign(fy, 0.5) != sy)
        return false;
    const bool diagonal = std::fabs(std::fabs(dx) - std::fabs(dy)) <= tolerance;
    return !diagonal || std::fabs(fx) == std::fabs(fy);
}

void AppendNumber(std::string* text, double value)
{
    char digits[32];
    const std::to_chars_result result =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 9);
    text->append(digits, result.ptr);
}

} // namespace

bool p_fit_svg_template_to_pixels(const char* svgTemplate, int width, int height, std::string* out)
{
    if (svgTemplate == nullptr || out == nullptr || width < 1 || height < 1)
        return false;
    const std::string_view svg(svgTemplate);
    double box[4];
    std::size_t begin = 0, end = 0;
    if (!ReadViewBox(svg, box) || svg.find("<path") != svg.rfind("<path") ||
        !FindAttribute(svg, " d=\"", &begin, &end))
        return false;
    std::vector<Subpath> subpaths;
    if (!ReadPath(svg.substr(begin, end - begin), &subpaths))
        return false;

    const double scale = std::min(double(width) / box[2], double(height) / box[3]);
    const double offsetX = (double(width) - box[2] * scale) / 2 - box[0] * scale;
    const double offsetY = (double(height) - box[3] * scale) / 2 - box[1] * scale;
    const double tolerance = kToleranceUnits * scale;
    std::string path;
    for (const Subpath& subpath : subpaths) {
        const std::size_t n = subpath.size();
        std::vector<Corner> drawn(n), fitted(n);
        for (std::size_t i = 0; i < n; i++) {
            drawn[i] = {offsetX + subpath[i].x * scale, offsetY + subpath[i].y * scale};
            fitted[i] = {std::floor(drawn[i].x + 0.5), std::floor(drawn[i].y + 0.5)};
        }
        // Every edge, the closing one too: a fill closes each subpath.
        for (std::size_t i = 0; i < n; i++) {
            const std::size_t j = (i + 1) % n;
            if (!KeepsDirection(drawn[j].x - drawn[i].x, drawn[j].y - drawn[i].y,
                                fitted[j].x - fitted[i].x, fitted[j].y - fitted[i].y, tolerance))
                return false;
        }
        for (std::size_t i = 0; i < n; i++) {
            path += i == 0 ? "M" : "L";
            AppendNumber(&path, (fitted[i].x - offsetX) / scale);
            path += ' ';
            AppendNumber(&path, (fitted[i].y - offsetY) / scale);
        }
        path += 'Z';
    }
    *out = std::string(svg.substr(0, begin)) + path + std::string(svg.substr(end));
    return true;
}
