#include "framework/RenderingKit/PSmallBitmapCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{

// Any distinct address serves as a face key: the cache never looks inside.
FT_FaceRec_* FakeFace(int n)
{
    static char faces[4];
    return reinterpret_cast<FT_FaceRec_*>(&faces[n]);
}

constexpr std::int32_t kRoom = PSmallBitmapCache::kBlockSize - PSmallBitmapCache::kBlockTail;

std::vector<std::uint8_t> SeededImageBytes(std::int64_t bytes, std::uint8_t seed)
{
    std::vector<std::uint8_t> image(static_cast<std::size_t>(bytes));
    for (std::size_t i = 0; i < image.size(); i++)
        image[i] = static_cast<std::uint8_t>(seed + i * 7);
    return image;
}

TEST(SmallBitmapCacheTest, StoresAndFindsGlyphsPerFaceWidthAndSize)
{
    PSmallBitmapCache cache;
    const std::vector<std::uint8_t> bits = SeededImageBytes(6, 1);
    // A 3 x 2 image, placed far beyond what 8 bits hold.
    ASSERT_NE(cache.AddBitmap(FakeFace(0), 0, 12, 'A', -200, 300, 7, 0, bits.data(), 3, 2, 3),
              nullptr);
    std::int32_t left = 0, top = 0, advanceX = 0, advanceY = 0;
    PBufferWindow* view =
        cache.GetBitmap(FakeFace(0), 0, 12, 'A', &left, &top, &advanceX, &advanceY);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(left, -200);
    EXPECT_EQ(top, 300);
    EXPECT_EQ(advanceX, 7);
    EXPECT_EQ(advanceY, 0);
    EXPECT_EQ(view->BufferWidth(), 3);
    EXPECT_EQ(view->BufferHeight(), 2);
    EXPECT_EQ(view->bytes_per_pixel, 1);
    EXPECT_EQ(view->ClippingRectangle(), PRect(0, 0, 3, 2));
    const auto* stored = reinterpret_cast<const std::uint8_t*>(view->pixels);
    EXPECT_EQ(std::vector<std::uint8_t>(stored, stored + 6), bits);

    // Every key part counts.
    EXPECT_EQ(cache.GetBitmap(FakeFace(1), 0, 12, 'A', nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(cache.GetBitmap(FakeFace(0), 9, 12, 'A', nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(cache.GetBitmap(FakeFace(0), 0, 13, 'A', nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(cache.GetBitmap(FakeFace(0), 0, 12, 'B', nullptr, nullptr, nullptr, nullptr),
              nullptr);

    // Codes beyond ASCII are listed in ascending order, one record each.
    for (std::int32_t code : {0x2192, 0x2190, 0x10FFFF, 0x25B8})
        ASSERT_NE(
            cache.AddBitmap(FakeFace(0), 0, 12, code, 0, 0, code & 0xFF, 0, bits.data(), 3, 2, 3),
            nullptr);
    PSmallBitmapCache::glyph_cache_info* glyphs = cache.Glyphs(FakeFace(0), 0, 12);
    ASSERT_NE(glyphs, nullptr);
    ASSERT_EQ(glyphs->CountUnicodeGlyphs(), 4);
    EXPECT_EQ(glyphs->CountASCIIGlyphs(), 1);
    const std::int32_t order[] = {0x2190, 0x2192, 0x25B8, 0x10FFFF};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(glyphs->others.ItemAt(i)->code, order[i]);
        ASSERT_NE(glyphs->LookUp(order[i]), nullptr);
        EXPECT_EQ(glyphs->LookUp(order[i])->advance_x, order[i] & 0xFF);
    }
    EXPECT_EQ(glyphs->LookUp(0x2191), nullptr);
    EXPECT_EQ(glyphs->LookUp(-1), nullptr);
    EXPECT_EQ(glyphs->LookUp(0), nullptr);
    EXPECT_EQ(cache.CountFaces(), 1);
}

TEST(SmallBitmapCacheTest, CopiesRowsByPitchInEitherDirection)
{
    // Rows of 2 bytes in rows of 4 (padding 0xEE); the same image stored
    // bottom row first with a negative pitch.
    const std::uint8_t padded[] = {1, 2, 0xEE, 0xEE, 3, 4, 0xEE, 0xEE, 5, 6, 0xEE, 0xEE};
    const std::uint8_t upward[] = {5, 6, 0xEE, 0xEE, 3, 4, 0xEE, 0xEE, 1, 2, 0xEE, 0xEE};
    const std::vector<std::uint8_t> expected = {1, 2, 3, 4, 5, 6};
    PSmallBitmapCache cache;
    const std::uint8_t* down =
        cache.AddBitmap(FakeFace(0), 0, 12, 'a', 0, 0, 2, 0, padded, 2, 3, 4);
    const std::uint8_t* up = cache.AddBitmap(FakeFace(0), 0, 12, 'b', 0, 0, 2, 0, upward, 2, 3, -4);
    ASSERT_NE(down, nullptr);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(down, down + 6), expected);
    EXPECT_EQ(std::vector<std::uint8_t>(up, up + 6), expected);
    EXPECT_EQ(up, down + 6); // packed one after the other
}

TEST(SmallBitmapCacheTest, RefusesImpossibleImages)
{
    PSmallBitmapCache cache;
    const std::uint8_t bits[16] = {};
    struct Bad {
        std::int32_t code, width, rows, pitch;
        const void* bits;
    } bad[] = {
        {0, 2, 2, 2, bits},
        {-5, 2, 2, 2, bits},
        {'a', -1, 2, 2, bits},
        {'a', 2, -1, 2, bits},
        {'a', 4, 2, 3, bits},
        {'a', 4, 2, -3, bits},
        {'a', 2, 2, 2, nullptr},
        {'a', 1 << 15, 1 << 15, 1 << 15, bits}, // beyond the image limit, never read
    };
    for (const Bad& b : bad)
        EXPECT_EQ(cache.AddBitmap(FakeFace(0), 0, 12, b.code, 0, 0, 1, 0, b.bits, b.width, b.rows,
                                  b.pitch),
                  nullptr)
            << b.code << " " << b.width << "x" << b.rows << " pitch " << b.pitch;
    EXPECT_EQ(cache.CountASCIIGlyphs() + cache.CountUnicodeGlyphs(), 0);

    // An empty image (a space) is a glyph with an advance and no bits.
    ASSERT_NE(cache.AddBitmap(FakeFace(0), 0, 12, ' ', 0, 0, 4, 0, nullptr, 0, 0, 0), nullptr);
    std::int32_t advance = 0;
    PBufferWindow* view =
        cache.GetBitmap(FakeFace(0), 0, 12, ' ', nullptr, nullptr, &advance, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(advance, 4);
    EXPECT_EQ(view->pixels, nullptr);
}

TEST(SmallBitmapCacheTest, BlocksKeepTheirTailAndLargeImagesGetTheirOwn)
{
    PSmallBitmapCache cache;
    // Fill the first block to exactly its tail: the second image still fits.
    const std::vector<std::uint8_t> first = SeededImageBytes(kRoom - 100, 3);
    const std::vector<std::uint8_t> exact = SeededImageBytes(100, 5);
    std::uint8_t* a = cache.AddBitmap(FakeFace(0), 0, 12, 'a', 0, 0, 1, 0, first.data(),
                                      kRoom - 100, 1, kRoom - 100);
    std::uint8_t* b =
        cache.AddBitmap(FakeFace(0), 0, 12, 'b', 0, 0, 1, 0, exact.data(), 100, 1, 100);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b, a + (kRoom - 100));
    // One byte more than is left starts a new block.
    const std::uint8_t one = 9;
    std::uint8_t* c = cache.AddBitmap(FakeFace(0), 0, 12, 'c', 0, 0, 1, 0, &one, 1, 1, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c < a || c >= a + PSmallBitmapCache::kBlockSize);

    // A 300 x 200 image is more than a block holds: stored whole elsewhere
    // (AddressSanitizer reports any copy past its allocation), and the
    // current block goes on filling.
    const std::vector<std::uint8_t> large = SeededImageBytes(300 * 200, 11);
    std::uint8_t* d =
        cache.AddBitmap(FakeFace(0), 0, 300, 'W', -20, 250, 280, 0, large.data(), 300, 200, 300);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(d, d + large.size()), large);
    std::uint8_t* e = cache.AddBitmap(FakeFace(0), 0, 12, 'e', 0, 0, 1, 0, &one, 1, 1, 1);
    EXPECT_EQ(e, c + 1);
    for (char code : {'a', 'b', 'c', 'e'})
        EXPECT_NE(cache.GetBitmap(FakeFace(0), 0, 12, code, nullptr, nullptr, nullptr, nullptr),
                  nullptr);
    std::int32_t top = 0;
    PBufferWindow* view =
        cache.GetBitmap(FakeFace(0), 0, 300, 'W', nullptr, &top, nullptr, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(top, 250);
    EXPECT_EQ(view->BufferWidth(), 300);
    EXPECT_EQ(cache.CountASCIIGlyphs(), 5);
    EXPECT_EQ(cache.CountFaces(), 2);
}

} // namespace
