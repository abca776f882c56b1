/*
 * Checks the embedded images that GetCachedImage hands out by code, against the raw tables
 * included into this test's own namespace. The suite installs ResolveTints before any of its tests
 * asks for an image, because an image keeps the tint it was made with. The tests then compare
 * sizes, pixels and pointers with the stored bytes, and take the logo's compressed stream through
 * RLEDecompress and back through RLECompress.
 */
#include "ui/icons/Bitmaps.h"

#include "ui/icons/IconRLE.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

#include "ui/icons/EmbeddedBitmaps.inc"

// The two tints the images are made with, as the toolkit would resolve them.
std::uint32_t ResolveTints(std::uint32_t token)
{
    if (token == 0x080000u)
        return 0xFF112233u;
    if (token == 0xF10000u)
        return 0xFF445566u;
    // Other values pass through unchanged.
    return token;
}

// Every image of this process is made under the same tints, whatever test
// asks first.
class EmbeddedImagesTest : public testing::Test
{
protected:
    // Done once for the suite rather than per test: restoring the resolver between tests would let
    // a later first request make its image under other tints.
    static void SetUpTestSuite() { sBefore = p_set_color_resolver(&ResolveTints); }
    static void TearDownTestSuite() { p_set_color_resolver(sBefore); }

    static PColorResolverFunction sBefore;
};

PColorResolverFunction EmbeddedImagesTest::sBefore = nullptr;

TEST_F(EmbeddedImagesTest, NineCodesEachWithOneLastingImage)
{
    struct Case {
        std::uint32_t code;
        int size;
    };
    const Case cases[] = {{IconCode("Splt"), 24}, {IconCode("Addr"), 24}, {IconCode("EDIT"), 24},
                          {IconCode("PRST"), 24}, {IconCode("SETT"), 24}, {IconCode("EDI1"), 24},
                          {IconCode("PRS1"), 24}, {IconCode("SET1"), 24}, {IconCode("LOGO"), 256}};
    for (const Case& c : cases) {
        PBufferWindow* image = GetCachedImage(c.code);
        ASSERT_NE(image, nullptr) << std::hex << c.code;
        ASSERT_NE(image->pixels, nullptr);
        EXPECT_EQ(image->width, c.size);
        EXPECT_EQ(image->height, c.size);
        EXPECT_EQ(image->clip, PRect(0, 0, float(c.size), float(c.size)));
        // A second request must give the same pointer, not an equal copy.
        EXPECT_EQ(GetCachedImage(c.code), image);
    }
    // 'dbas' is a code for GetCachedSVGImage; here it has no image, and the answer is null rather
    // than an empty window.
    EXPECT_EQ(GetCachedImage(IconCode("dbas")), nullptr);
    EXPECT_EQ(GetCachedImage(0), nullptr);
}

TEST_F(EmbeddedImagesTest, PlainImagesAreTheStoredPixelsInPlace)
{
    PBufferWindow* split = GetCachedImage(IconCode("Splt"));
    ASSERT_NE(split, nullptr);
    // The window points at the stored array and must not free it.
    EXPECT_FALSE(split->owns_pixels);
    // The branching point of the picture, in the script's orange.
    EXPECT_EQ(split->GetPixel(11, 12), 0xFFE0A030u);
    EXPECT_EQ(split->GetPixel(0, 0), 0u);
}

TEST_F(EmbeddedImagesTest, TintedImagesKeepTheStoredAlphaUnderTheTint)
{
    const struct {
        std::uint32_t code;
        const unsigned char* data;
        std::uint32_t rgb;
    } cases[] = {{IconCode("EDIT"), kEditImage.data, 0x112233u},
                 {IconCode("EDI1"), kEditImage.data, 0x445566u},
                 {IconCode("SETT"), kSettingsImage.data, 0x112233u},
                 {IconCode("PRS1"), kPresetsImage.data, 0x445566u}};
    for (const auto& c : cases) {
        PBufferWindow* image = GetCachedImage(c.code);
        ASSERT_NE(image, nullptr);
        int opaque = 0;
        for (int i = 0; i < 24 * 24; i++) {
            // Pixels follow an 18-byte header, four bytes each with alpha last: for i = 25, the
            // pixel (1, 1), the alpha is byte 18 + 100 + 3 = 121.
            const std::uint32_t alpha = c.data[18 + 4 * i + 3];
            const std::uint32_t pixel = image->GetPixel(i % 24, i / 24);
            // The tint is not premultiplied: alpha 128 under 0x112233 is 0x80112233, and a fully
            // transparent pixel still carries the tint in its low bits.
            ASSERT_EQ(pixel, alpha << 24 | c.rgb) << std::hex << c.code << " pixel " << i;
            opaque += alpha == 255 ? 1 : 0;
        }
        // Keeps the loop from passing on a blank picture, where every alpha would be 0.
        EXPECT_GT(opaque, 24) << std::hex << c.code;
    }
}

TEST_F(EmbeddedImagesTest, LogoStreamExpandsToHeaderAndPixels)
{
    PBuffer expanded;
    ASSERT_EQ(RLEDecompress(kLogoStream, kLogoStreamLength, expanded), kStatusOk);
    // 18 header bytes and 256 * 256 * 4 = 262144 bytes of pixels.
    ASSERT_EQ(expanded.Position(), 262162);
    const std::uint8_t* bytes = expanded.Data();
    EXPECT_EQ(bytes[2], 2);
    // Sizes are stored low byte first: 0x00, 0x01 reads as 0 | 1 << 8 = 256.
    EXPECT_EQ(bytes[12] | bytes[13] << 8, 256);
    EXPECT_EQ(bytes[14] | bytes[15] << 8, 256);
    EXPECT_EQ(bytes[16], 32);

    // The stream was written by the generating script's compressor; ours
    // writes the same bytes.
    PBuffer again;
    RLECompress(bytes, expanded.Position(), again);
    ASSERT_EQ(again.Position(), kLogoStreamLength);
    EXPECT_EQ(std::vector<std::uint8_t>(again.Data(), again.Data() + again.Position()),
              std::vector<std::uint8_t>(kLogoStream, kLogoStream + kLogoStreamLength));

    // The first bar of the logo, in the script's blue; the corner is empty.
    PBufferWindow* logo = GetCachedImage(IconCode("LOGO"));
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->GetPixel(30, 200), 0xFF3070D0u);
    EXPECT_EQ(logo->GetPixel(0, 0), 0u);
}

} // namespace
