#pragma once

#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/TArray.h"
#include "framework/UtilityKit/TList.h"

#include <cstdint>

struct FT_FaceRec_;

// The font engine's glyph image cache: every glyph drawn so far, as a packed
// 8-bit coverage image with its placement and advance, kept per (face, glyph
// width, size) so that FreeType renders a glyph once and drawing it again is
// a lookup and a coverage blend. Glyphs are never forgotten.
//
// Images are packed into blocks of kBlockSize bytes from the system
// allocator. The last kBlockTail bytes of a block are its tail, zeroed when
// the block is made; its first 8 bytes point at the next block, so the
// blocks of an entry form a chain from `first_block`. An image too big for a
// block gets a block of its own size (plus the tail) on the separate chain
// `large_blocks`, so no copy ever runs past its block.
//
// Owned by PFontEngine and used only under its measure lock: the lists
// change under lookups, and the one view GetBitmap hands out is valid only
// until the next GetBitmap.
class PSmallBitmapCache
{
public:
    static constexpr std::int32_t kBlockSize = 32768;
    static constexpr std::int32_t kBlockTail = 16;
    // Images beyond this many bytes are refused: far more than a glyph at
    // the largest font size needs, far less than a hostile font could ask.
    static constexpr std::int64_t kMaxImageBytes = 16 * 1024 * 1024;

    // Placement is stored in 32 bits: at large sizes the left and top
    // offsets (and the advances) leave the range of 8 and 16 bits.
    struct glyph_cache_item {
        std::int32_t code = 0; // 0: slot not in use
        std::int32_t advance_x = 0;
        std::int32_t advance_y = 0;
        std::int32_t left = 0;        // image's left edge relative to the pen
        std::int32_t top = 0;         // image's top edge below the top of the line
        std::uint8_t* bits = nullptr; // rows packed, width bytes each
        std::int32_t width = 0;
        std::int32_t rows = 0;
    };

    struct glyph_cache_info {
        glyph_cache_item ascii[128];
        TObjectList<glyph_cache_item*> others; // ascending code; owned

        // The record of a code, or null.
        glyph_cache_item* LookUp(std::int32_t code);
        // The slot of an ASCII code (overwritten), or a new record inserted
        // after every record of an equal or smaller code.
        glyph_cache_item* Add(std::int32_t code);
        int CountASCIIGlyphs() const;
        int CountUnicodeGlyphs() const { return others.CountItems(); }
    };

    struct face_cache_item {
        FT_FaceRec_* face =
            nullptr;     // key; glyphs from fallback faces are kept under the font's face
        float width = 0; // key
        float size = 0;  // key
        glyph_cache_info* glyphs = nullptr; // owned
        std::uint8_t* first_block = nullptr;
        std::uint8_t* cursor = nullptr; // next free byte of the current block
        std::int32_t block_size = kBlockSize;
        std::int32_t remaining = 0;           // bytes left in the current block, its tail included
        std::uint8_t* large_blocks = nullptr; // chain of blocks of one image each
    };

    PSmallBitmapCache();
    ~PSmallBitmapCache();
    PSmallBitmapCache(const PSmallBitmapCache&) = delete;
    PSmallBitmapCache& operator=(const PSmallBitmapCache&) = delete;

    // The cache's view set to the glyph's image (origin (0, 0), clipping the
    // whole image) with the outputs filled; null when the glyph is not
    // cached. The view lasts until the next call.
    PBufferWindow* GetBitmap(FT_FaceRec_* face, float width, float size, std::int32_t code,
                             std::int32_t* left, std::int32_t* top, std::int32_t* advanceX,
                             std::int32_t* advanceY);
    // Stores a copy of an 8-bit image of bitmapWidth x rows whose rows start
    // pitch bytes apart (a negative pitch: rows stored bottom up, bits
    // pointing at the first row in memory). Returns the stored bits, or null
    // when nothing was stored: a code below 1, a negative size, a pitch
    // shorter than a row, an image beyond kMaxImageBytes or no memory.
    std::uint8_t* AddBitmap(FT_FaceRec_* face, float width, float size, std::int32_t code,
                            std::int32_t left, std::int32_t top, std::int32_t advanceX,
                            std::int32_t advanceY, const void* bits, std::int32_t bitmapWidth,
                            std::int32_t rows, std::int32_t pitch);

    // The glyph table of (face, width, size), or null; it lives as long as
    // the cache.
    glyph_cache_info* Glyphs(FT_FaceRec_* face, float width, float size);
    // Totals over every entry.
    int CountASCIIGlyphs() const;
    int CountUnicodeGlyphs() const;
    int CountFaces() const { return fFaces.CountItems(); }

private:
    int FindEntry(FT_FaceRec_* face, float width, float size) const;
    int FindOrAddEntry(FT_FaceRec_* face, float width, float size);
    // Room for n bytes in the entry's blocks, or null.
    static std::uint8_t* Reserve(face_cache_item& entry, std::int64_t n);

    TArray<face_cache_item> fFaces{0, 128};
    PBufferWindow fView;
};
