/*
 * Asks for text icons through the installed source and compares them with the provider's cached
 * SVG images. The fixture replaces two global hooks before each test and puts the earlier ones
 * back afterwards.
 */
#include "ui/icons/TextIcons.h"
#include "ui/icons/Bitmaps.h"
#include "framework/RenderingKit/PTextEmbeds.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include <gtest/gtest.h>

namespace
{

float FixedButtonHeight()
{
    return 20;
}

class TextIconsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fButtonBefore = p_set_icon_button_height_source(&FixedButtonHeight);
        // Has to come before the install: the setter returns the source it replaces, and
        // afterwards that would be the new one.
        fSourceBefore = p_set_text_icon_source(nullptr);
        p_install_text_icon_source();
    }
    void TearDown() override
    {
        p_set_text_icon_source(fSourceBefore);
        p_set_icon_button_height_source(fButtonBefore);
    }

    PIconButtonHeightFunction fButtonBefore = nullptr;
    PTextIconSourceFunction fSourceBefore = nullptr;
};

TEST_F(TextIconsTest, TextIconsComeFromTheProviderAtTheRunHeight)
{
    PBufferWindow icon;
    ASSERT_EQ(p_text_icon(IconCode("down"), 0xFFFF0000u, 16, &icon), 0);
    // The side follows the requested 16, not the button height of 20.
    EXPECT_EQ(icon.BufferWidth(), 16);
    EXPECT_EQ(icon.BufferHeight(), 16);
    // Equal pointers show that the icon borrows the cache's pixels, so it must not free them.
    EXPECT_EQ(icon.pixels, GetCachedSVGImage(IconCode("down"), 0xFFFF0000u, 16, 0)->pixels);
    EXPECT_FALSE(icon.owns_pixels);
}

TEST_F(TextIconsTest, UnknownCodesAndTinyHeightsGiveNoIcon)
{
    const struct {
        std::uint32_t code;
        int height;
    } cases[] = {{IconCode("zzzz"), 16},
                 {IconCode("down"), 7},
                 {IconCode("down"), 0},
                 {IconCode("down"), -3}};
    // "down" is drawn at 16 in the test above, so here its height alone causes the failure.
    for (const auto& c : cases) {
        PBufferWindow icon;
        EXPECT_LT(p_text_icon(c.code, 0xFFFFFFFFu, c.height, &icon), 0)
            << std::hex << c.code << " " << std::dec << c.height;
        EXPECT_EQ(icon.pixels, nullptr);
    }
}

} // namespace
