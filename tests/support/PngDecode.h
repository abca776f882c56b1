/*
 * Turns a PNG file into a Picture in three passes: walk the chunks to collect the size and the
 * compressed data, inflate that data in one go, then undo each row's filter and pack its pixels.
 * Rows must be handled from top to bottom, because a filter may refer to the row above as already
 * restored.
 */
#pragma once

// Reads the PNG files the tools write (vaxo-host's screenshots), for the
// tests that look at them.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test_support
{

// A PNG of 8-bit RGBA, decoded with zlib alone (all five row filters),
// independently of the tools' encoder.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0xAARRGGBB
    // Rows lie one after another from the top: with a width of 4, At(1, 2) reads index 9. The
    // caller keeps x and y inside the picture.
    std::uint32_t At(int x, int y) const
    {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

inline std::uint32_t PngBigEndian(const unsigned char* p)
{
    // Widened before the shift, since a byte of 0x80 or more shifted by 24 would not fit an int.
    // The bytes 0, 0, 1, 0 give 256.
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The picture's size is set before the pixels are decoded, so its content counts only when this
// returns true. A file that cannot be opened reads as empty and fails the signature check.
inline bool DecodePng(const std::string& path, Picture* picture)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || !std::equal(kSignature, kSignature + 8, bytes.begin()))
        return false;
    std::vector<unsigned char> compressed;
    // A chunk is 12 bytes plus its data: length, type and a closing checksum, of 4 bytes each.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length = PngBigEndian(&bytes[at]);
        if (at + 12 + length > bytes.size())
            return false;
        const std::string type(bytes.begin() + long(at) + 4, bytes.begin() + long(at) + 8);
        const unsigned char* data = &bytes[at + 8];
        if (type == "IHDR") {
            picture->width = int(PngBigEndian(data));
            picture->height = int(PngBigEndian(data + 4));
            if (data[8] != 8 || data[9] != 6 || data[12] != 0) // 8-bit RGBA, not interlaced
                return false;
        } else if (type == "IDAT") {
            // The image data may be split over several IDAT chunks, which together form one zlib
            // stream.
            compressed.insert(compressed.end(), data, data + length);
        }
        at += 12 + length;
    }
    const std::size_t stride = std::size_t(picture->width) * 4;
    // Each row has a filter byte in front: 2 by 3 pixels need (8 + 1) * 3 = 27 bytes.
    std::vector<unsigned char> raw((stride + 1) * std::size_t(picture->height));
    uLongf size = uLongf(raw.size());
    if (picture->width <= 0 || picture->height <= 0 ||
        uncompress(raw.data(), &size, compressed.data(), uLong(compressed.size())) != Z_OK ||
        size != raw.size())
        return false;
    // The zeros stand in for the row above the first one.
    std::vector<unsigned char> previous(stride, 0), row(stride);
    picture->pixels.resize(std::size_t(picture->width) * std::size_t(picture->height));
    for (int y = 0; y < picture->height; y++) {
        const unsigned char* line = &raw[std::size_t(y) * (stride + 1)];
        for (std::size_t i = 0; i < stride; i++) {
            // The restored bytes to the left, above, and above left; left means 4 bytes back, the
            // same channel of the neighbouring pixel.
            const int a = i >= 4 ? row[i - 4] : 0, b = previous[i],
                      c = i >= 4 ? previous[i - 4] : 0;
            int predictor = 0;
            switch (line[0]) {
            case 0:
                predictor = 0;
                break;
            case 1:
                predictor = a;
                break;
            case 2:
                predictor = b;
                break;
            case 3:
                predictor = (a + b) / 2;
                break;
            case 4: {
                // Picks the neighbour closest to a + b - c, ties going to a, then b. With a = 10,
                // b = 20, c = 15 the estimate is 15 and c wins.
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b),
                          pc = std::abs(p - c);
                predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default:
                return false;
            }
            // The sum wraps modulo 256, as the filters require: 200 + 100 gives 44.
            row[i] = static_cast<unsigned char>(line[1 + i] + predictor);
        }
        for (int x = 0; x < picture->width; x++) {
            const unsigned char* p = &row[std::size_t(x) * 4];
            // The file's order is R, G, B, A: the bytes 11 22 33 FF (hex) become 0xFF112233.
            picture->pixels[std::size_t(y) * std::size_t(picture->width) + std::size_t(x)] =
                std::uint32_t(p[3]) << 24 | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 |
                p[2];
        }
        previous = row;
    }
    return true;
}

} // namespace test_support
