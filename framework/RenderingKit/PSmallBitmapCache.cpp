/*
 * Stores rendered glyph images and finds them again by face, width, size and character code.
 * AddBitmap finds or creates the entry for a key, takes room for the image through Reserve, copies
 * the rows in without padding and only then records the glyph in the entry's table. GetBitmap
 * follows the same key to the record and points the one shared view at the stored bytes, so a hit
 * copies no pixels. Image bytes are released only by the destructor, which walks both block chains
 * of each entry.
 */
#include "framework/RenderingKit/PSmallBitmapCache.h"

#include <cstdlib>
#include <cstring>

namespace
{

// The tail's first 8 bytes hold the address of the next block in the chain.
std::uint8_t* NextBlock(const std::uint8_t* block, std::int64_t size)
{
    std::uint8_t* next = nullptr;
    // Copied bytewise because the tail of a large block can be unaligned: an image of 40001 bytes
    // makes a block of 40025, with its tail at offset 40009.
    std::memcpy(&next, block + size - PSmallBitmapCache::kBlockTail, sizeof(next));
    return next;
}

void SetNextBlock(std::uint8_t* block, std::int64_t size, std::uint8_t* next)
{
    std::memcpy(block + size - PSmallBitmapCache::kBlockTail, &next, sizeof(next));
}

// A block of size bytes with its tail zeroed, or null.
std::uint8_t* NewBlock(std::int64_t size)
{
    auto* block = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
    // The zeroed tail reads back as a null next pointer, which ends the chain; the image area
    // stays uninitialised.
    if (block)
        std::memset(block + size - PSmallBitmapCache::kBlockTail, 0, PSmallBitmapCache::kBlockTail);
    return block;
}

// A large block holds its size in its first 8 bytes, then the image, then
// the tail; the size locates the tail when the chain is walked.
void FreeLargeChain(std::uint8_t* block)
{
    while (block) {
        std::int64_t size = 0;
        std::memcpy(&size, block, sizeof(size));
        // The link lies inside the block, so it has to be read before the block is freed.
        std::uint8_t* next = NextBlock(block, size);
        std::free(block);
        block = next;
    }
}

} // namespace

PSmallBitmapCache::glyph_cache_item* PSmallBitmapCache::glyph_cache_info::LookUp(std::int32_t code)
{
    if (code < 0)
        return nullptr;
    // Code 0 marks a free slot, so looking up code 0 finds nothing.
    if (code < 128)
        return ascii[code].code > 0 ? &ascii[code] : nullptr;
    // Kept in ascending order: the first record not below the code.
    int low = 0, high = others.CountItems();
    while (low < high) {
        int middle = low + (high - low) / 2;
        const glyph_cache_item* item = others.ItemAt(middle);
        if (item && item->code < code)
            low = middle + 1;
        else
            high = middle;
    }
    // When every stored code is smaller, low equals the count, hence the null test before the code
    // is read.
    glyph_cache_item* item = others.ItemAt(low);
    return item && item->code == code ? item : nullptr;
}

PSmallBitmapCache::glyph_cache_item* PSmallBitmapCache::glyph_cache_info::Add(std::int32_t code)
{
    if (code <= 0)
        return nullptr;
    if (code < 128) {
        ascii[code] = glyph_cache_item();
        ascii[code].code = code;
        return &ascii[code];
    }
    int low = 0, high = others.CountItems();
    while (low < high) {
        int middle = low + (high - low) / 2;
        const glyph_cache_item* item = others.ItemAt(middle);
        // With <= a duplicate lands after its equals, while LookUp stops at the first of them, so
        // the earlier record is the one found.
        if (item && item->code <= code)
            low = middle + 1;
        else
            high = middle;
    }
    auto* item = new glyph_cache_item;
    item->code = code;
    others.AddItem(item, low);
    return item;
}

int PSmallBitmapCache::glyph_cache_info::CountASCIIGlyphs() const
{
    int count = 0;
    for (const glyph_cache_item& item : ascii)
        count += item.code > 0 ? 1 : 0;
    return count;
}

PSmallBitmapCache::PSmallBitmapCache() = default;

PSmallBitmapCache::~PSmallBitmapCache()
{
    // Entries hold raw pointers, so their tables and both chains are released by hand before the
    // array itself goes; the face is not released.
    for (face_cache_item& entry : fFaces) {
        delete entry.glyphs;
        for (std::uint8_t* block = entry.first_block; block;) {
            std::uint8_t* next = NextBlock(block, entry.block_size);
            std::free(block);
            block = next;
        }
        FreeLargeChain(entry.large_blocks);
    }
    fFaces.freemem();
}

int PSmallBitmapCache::FindEntry(FT_FaceRec_* face, float width, float size) const
{
    for (int i = 0; i < fFaces.CountItems(); i++) {
        const face_cache_item& entry = fFaces[i];
        // Floats are compared exactly, so sizes 12 and 12.5 have separate tables and blocks.
        if (entry.face == face && entry.width == width && entry.size == size)
            return i;
    }
    return -1;
}

int PSmallBitmapCache::FindOrAddEntry(FT_FaceRec_* face, float width, float size)
{
    int index = FindEntry(face, width, size);
    if (index >= 0)
        return index;
    face_cache_item entry;
    entry.face = face;
    entry.width = width;
    entry.size = size;
    // The table has its own allocation, so pointers given out by Glyphs do not depend on where the
    // array keeps its entries. Blocks wait until the first image needs one.
    entry.glyphs = new glyph_cache_info;
    fFaces.AddItem(entry);
    return fFaces.CountItems() - 1;
}

PSmallBitmapCache::glyph_cache_info* PSmallBitmapCache::Glyphs(FT_FaceRec_* face, float width,
                                                               float size)
{
    int index = FindEntry(face, width, size);
    return index >= 0 ? fFaces[index].glyphs : nullptr;
}

std::uint8_t* PSmallBitmapCache::Reserve(face_cache_item& entry, std::int64_t n)
{
    // The largest image that shares a block is 32768 - 16 = 32752 bytes.
    if (n > entry.block_size - kBlockTail) {
        // Too big for a block: a block of its own on the large chain.
        std::int64_t size = n + std::int64_t(sizeof(std::int64_t)) + kBlockTail;
        std::uint8_t* block = NewBlock(size);
        if (!block)
            return nullptr;
        std::memcpy(block, &size, sizeof(size));
        // The new block goes to the head of the large chain; cursor and remaining are untouched,
        // so the current shared block goes on filling.
        SetNextBlock(block, size, entry.large_blocks);
        entry.large_blocks = block;
        return block + sizeof(std::int64_t);
    }
    if (!entry.first_block) {
        std::uint8_t* block = NewBlock(entry.block_size);
        if (!block)
            return nullptr;
        entry.first_block = entry.cursor = block;
        entry.remaining = entry.block_size;
    } else if (entry.remaining - kBlockTail < n) {
        std::uint8_t* block = NewBlock(entry.block_size);
        // Returning before any field changes leaves the entry usable after a failed allocation.
        if (!block)
            return nullptr;
        // The current block's tail starts where its remaining bytes end.
        std::uint8_t* current = entry.cursor + entry.remaining - entry.block_size;
        // After 1000 bytes are used, cursor is start + 1000 and remaining is 31768, so their sum
        // less 32768 gives the start again. This must happen before cursor moves, or the old block
        // could not be linked to the new one.
        SetNextBlock(current, entry.block_size, block);
        entry.cursor = block;
        entry.remaining = entry.block_size;
    }
    std::uint8_t* room = entry.cursor;
    entry.cursor += n;
    // The cast loses nothing, as n is at most 32752 here. With n of 0 nothing is consumed, and the
    // next image gets the same address.
    entry.remaining -= static_cast<std::int32_t>(n);
    return room;
}

PBufferWindow* PSmallBitmapCache::GetBitmap(FT_FaceRec_* face, float width, float size,
                                            std::int32_t code, std::int32_t* left,
                                            std::int32_t* top, std::int32_t* advanceX,
                                            std::int32_t* advanceY)
{
    glyph_cache_info* glyphs = Glyphs(face, width, size);
    glyph_cache_item* item = glyphs ? glyphs->LookUp(code) : nullptr;
    // A miss leaves the view and the outputs as they were.
    if (!item)
        return nullptr;
    PRect image(0, 0, static_cast<float>(item->width), static_cast<float>(item->rows));
    fView.SetTo(image, image, 1, item->bits);
    if (left)
        *left = item->left;
    if (top)
        *top = item->top;
    if (advanceX)
        *advanceX = item->advance_x;
    if (advanceY)
        *advanceY = item->advance_y;
    return &fView;
}

std::uint8_t* PSmallBitmapCache::AddBitmap(FT_FaceRec_* face, float width, float size,
                                           std::int32_t code, std::int32_t left, std::int32_t top,
                                           std::int32_t advanceX, std::int32_t advanceY,
                                           const void* bits, std::int32_t bitmapWidth,
                                           std::int32_t rows, std::int32_t pitch)
{
    if (code <= 0 || bitmapWidth < 0 || rows < 0)
        return nullptr;
    // Multiplied in 64 bits, so that 65536 x 65536 exceeds the limit instead of overflowing.
    const std::int64_t n = std::int64_t(bitmapWidth) * rows;
    // Widened so that negating the lowest 32-bit pitch cannot overflow.
    const std::int64_t rowStep = pitch;
    // An empty image skips the checks on bits and pitch, so a glyph with only an advance can be
    // cached.
    if (n > kMaxImageBytes ||
        (n > 0 && (!bits || (rowStep < 0 ? -rowStep : rowStep) < bitmapWidth)))
        return nullptr;
    // The reference holds to the end of the method because nothing below adds to fFaces.
    face_cache_item& entry = fFaces[FindOrAddEntry(face, width, size)];
    std::uint8_t* stored = Reserve(entry, n);
    if (!stored)
        return nullptr;
    if (n > 0) {
        const auto* source = static_cast<const std::uint8_t*>(bits);
        if (rowStep == bitmapWidth) {
            std::memcpy(stored, source, static_cast<std::size_t>(n));
        } else {
            // Bottom-up rows: the top row is the last one in memory.
            const std::uint8_t* row = rowStep < 0 ? source - rowStep * (rows - 1) : source;
            for (std::int32_t y = 0; y < rows; y++, row += rowStep)
                std::memcpy(stored + std::int64_t(y) * bitmapWidth, row,
                            static_cast<std::size_t>(bitmapWidth));
        }
    }
    // Recorded only once the image is in place, so a failed Reserve leaves an existing record of
    // this code intact. Add cannot return null, since codes below 1 were refused above.
    glyph_cache_item* item = entry.glyphs->Add(code);
    item->advance_x = advanceX;
    item->advance_y = advanceY;
    item->left = left;
    item->top = top;
    // An empty image records null bits, though the method still returns a non-null address to
    // signal success.
    item->bits = n > 0 ? stored : nullptr;
    item->width = bitmapWidth;
    item->rows = rows;
    return stored;
}

int PSmallBitmapCache::CountASCIIGlyphs() const
{
    int count = 0;
    for (const face_cache_item& entry : fFaces)
        count += entry.glyphs->CountASCIIGlyphs();
    return count;
}

// Counts records, not distinct codes: a code above 127 added twice counts twice, while an ASCII
// code reuses its slot and counts once per entry.
int PSmallBitmapCache::CountUnicodeGlyphs() const
{
    int count = 0;
    for (const face_cache_item& entry : fFaces)
        count += entry.glyphs->CountUnicodeGlyphs();
    return count;
}
