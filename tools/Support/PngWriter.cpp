/*
 * Turns 32-bit pixels into a PNG file in memory and saves it. The encoder filters all rows into
 * one raw buffer, deflates that in a single zlib call, and wraps the result in chunks that each
 * carry their own length and checksum. The finished bytes reach the caller's vector in one last
 * step, after the calls that can report failure.
 */
#include "tools/Support/PngWriter.h"

#include "framework/UtilityKit/PSaveFile.h"

#include <zlib.h>

#include <cstddef>

namespace
{

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr unsigned char kFilterSub = 1;
constexpr std::size_t kBytesPerPixel = 4;

// PNG numbers are big-endian: 640 is stored as 00 00 02 80.
void PutU32(std::vector<unsigned char>& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<unsigned char>(value >> shift));
}

// Length, type, data and the CRC of type and data.
void PutChunk(std::vector<unsigned char>& bytes, const char* type, const unsigned char* data,
              std::size_t length)
{
    PutU32(bytes, std::uint32_t(length));
    // Marks the place after the length field, which the checksum leaves out; it covers the four
    // type bytes and the data.
    const std::size_t start = bytes.size();
    bytes.insert(bytes.end(), type, type + 4);
    // IEND passes a null pointer with length 0, so the data is touched only when there is some.
    if (length > 0)
        bytes.insert(bytes.end(), data, data + length);
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), bytes.data() + start, uInt(length + 4));
    PutU32(bytes, std::uint32_t(crc));
}

} // namespace

int p_encode_png(const std::uint32_t* pixels, int width, int height, int stride,
                 std::vector<unsigned char>* out)
{
    if (pixels == nullptr || out == nullptr || width < 1 || height < 1 || stride < width)
        return -1;
    // One filter byte and four bytes per pixel a row; zlib takes the whole
    // image in one call, so it must fit its length type (and a chunk's 31
    // bits once deflated).
    const std::size_t rowBytes = 1 + std::size_t(width) * kBytesPerPixel;
    // A 640 x 480 picture has rows of 1 + 2560 = 2561 bytes, 1,229,280 in all. Dividing the
    // product back shows whether the multiplication overflowed.
    const std::size_t rawBytes = rowBytes * std::size_t(height);
    if (rawBytes / rowBytes != std::size_t(height) || rawBytes > 0x40000000u)
        return -1;

    std::vector<unsigned char> raw(rawBytes);
    for (int y = 0; y < height; y++) {
        // The stride counts pixels, not bytes, and may exceed the width; the extra pixels are
        // skipped.
        const std::uint32_t* row = pixels + std::size_t(y) * std::size_t(stride);
        unsigned char* line = raw.data() + std::size_t(y) * rowBytes;
        line[0] = kFilterSub;
        // Sub: each byte less the same byte of the pixel to its left.
        unsigned char left[kBytesPerPixel] = {0, 0, 0, 0};
        for (int x = 0; x < width; x++) {
            const std::uint32_t p = row[x];
            // Reorders the word into PNG's byte order: 0xFF102030 becomes 10 20 30 FF.
            const unsigned char rgba[kBytesPerPixel] = {
                static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 24)};
            // Differences wrap modulo 256, which a decoder undoes by adding: 14 after 10 is stored
            // as 4, and 5 after 250 as 11. `left` starts at zero in each row, so the first pixel
            // is stored as it is.
            for (std::size_t c = 0; c < kBytesPerPixel; c++) {
                line[1 + std::size_t(x) * kBytesPerPixel + c] =
                    static_cast<unsigned char>(rgba[c] - left[c]);
                left[c] = rgba[c];
            }
        }
    }

    // Goes in as the buffer's capacity, the worst case for this input, and comes back as the
    // deflated size. IDAT must therefore use this count and not packed.size().
    uLongf packedBytes = compressBound(uLong(rawBytes));
    std::vector<unsigned char> packed(packedBytes);
    if (compress2(packed.data(), &packedBytes, raw.data(), uLong(rawBytes), Z_BEST_COMPRESSION) !=
        Z_OK)
        return -1;

    std::vector<unsigned char> file(kSignature, kSignature + sizeof kSignature);
    std::vector<unsigned char> header;
    PutU32(header, std::uint32_t(width));
    PutU32(header, std::uint32_t(height));
    // 8 bits a channel, colour type 6 (RGBA), deflate, adaptive filtering,
    // no interlace.
    const unsigned char rest[5] = {8, 6, 0, 0, 0};
    header.insert(header.end(), rest, rest + sizeof rest);
    PutChunk(file, "IHDR", header.data(), header.size());
    PutChunk(file, "IDAT", packed.data(), packedBytes);
    PutChunk(file, "IEND", nullptr, 0);
    out->insert(out->end(), file.begin(), file.end());
    return 0;
}

int p_write_png(const char* path, const PBufferWindow& image)
{
    // The encoder reads whole 32-bit words, so other pixel sizes are refused.
    if (path == nullptr || image.bytes_per_pixel != 4)
        return -1;
    std::vector<unsigned char> bytes;
    // The width doubles as the stride, as the buffer's rows follow each other without gaps.
    if (p_encode_png(image.pixels, image.width, image.height, image.width, &bytes) != 0)
        return -1;
    return p_save_file_atomically(path, bytes.data(), bytes.size());
}
