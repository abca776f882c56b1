#include "ui/icons/Bitmaps.h"

#include "ui/icons/IconRLE.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include <cstddef>
#include <cstring>
#include <mutex>

namespace
{

#include "ui/icons/EmbeddedBitmaps.inc"

enum BitmapKind {
    kInPlace = 0, // the stored pixels, used as they are
    kTinted = 1,  // the stored alpha under the RGB of a colour token
    kPacked = 2,  // an icon RLE stream that expands to header and pixels
};

// One row of the embedded images. `image` is made on first use and kept.
struct all_bitmaps {
    std::uint32_t code;
    const unsigned char* data;
    PBufferWindow* image;
    int kind;
    int tintOrLength; // tint token (kTinted) or stream length (kPacked)
};

all_bitmaps sBitmaps[] = {
    {IconCode("Splt"), kSplitImage.data, nullptr, kInPlace, 0},
    {IconCode("Addr"), kAdderImage.data, nullptr, kInPlace, 0},
    {IconCode("EDIT"), kEditImage.data, nullptr, kTinted, 0x080000},
    {IconCode("PRST"), kPresetsImage.data, nullptr, kTinted, 0x080000},
    {IconCode("SETT"), kSettingsImage.data, nullptr, kTinted, 0x080000},
    {IconCode("EDI1"), kEditImage.data, nullptr, kTinted, 0xF10000},
    {IconCode("PRS1"), kPresetsImage.data, nullptr, kTinted, 0xF10000},
    {IconCode("SET1"), kSettingsImage.data, nullptr, kTinted, 0xF10000},
    {IconCode("LOGO"), kLogoStream, nullptr, kPacked, kLogoStreamLength},
};

// Guards the `image` of every row (first-use creation).
std::mutex sBitmapsLock;

constexpr std::size_t kHeaderSize = 18;

int HeaderWidth(const unsigned char* header)
{
    return header[12] | header[13] << 8;
}

int HeaderHeight(const unsigned char* header)
{
    return header[14] | header[15] << 8;
}

// A new image owning a copy of the header's pixels, each given the RGB of
// `rgb` when tint is set; null when memory is short.
PBufferWindow* CopyImage(const unsigned char* header, bool tint, std::uint32_t rgb)
{
    const int width = HeaderWidth(header);
    const int height = HeaderHeight(header);
    auto* image = new PBufferWindow();
    if (image->SetTo(PRect(0, 0, float(width), float(height)), 4) != kStatusOk) {
        delete image;
        return nullptr;
    }
    const unsigned char* from = header + kHeaderSize;
    for (int i = 0; i < width * height; i++, from += 4) {
        const std::uint32_t pixel = std::uint32_t(from[0]) | std::uint32_t(from[1]) << 8 |
                                    std::uint32_t(from[2]) << 16 | std::uint32_t(from[3]) << 24;
        image->pixels[i] = tint ? (pixel & 0xFF000000u) | (rgb & 0x00FFFFFFu) : pixel;
    }
    return image;
}

// Caller holds sBitmapsLock.
PBufferWindow* MakeImageLocked(const all_bitmaps& row)
{
    switch (row.kind) {
    case kInPlace:
        return MakeTGAToBufferWindow(row.data);
    case kTinted:
        return CopyImage(row.data, true, p_resolve_color(std::uint32_t(row.tintOrLength)));
    case kPacked: {
        // The expanded bytes are only read while copying; the copy puts the
        // pixels on a 4-byte boundary.
        PBuffer expanded;
        if (RLEDecompress(row.data, row.tintOrLength, expanded) != kStatusOk ||
            expanded.Position() < int(kHeaderSize))
            return nullptr;
        const unsigned char* header = expanded.Data();
        if (std::size_t(expanded.Position()) !=
            kHeaderSize + std::size_t(HeaderWidth(header)) * std::size_t(HeaderHeight(header)) * 4)
            return nullptr;
        return CopyImage(header, false, 0);
    }
    default:
        return nullptr;
    }
}

} // namespace

PBufferWindow* GetCachedImage(std::uint32_t code)
{
    for (all_bitmaps& row : sBitmaps) {
        if (row.code != code)
            continue;
        const std::lock_guard<std::mutex> hold(sBitmapsLock);
        if (row.image == nullptr)
            row.image = MakeImageLocked(row);
        return row.image;
    }
    return nullptr;
}
