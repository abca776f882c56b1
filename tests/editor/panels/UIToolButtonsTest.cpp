#include "editor/panels/UIToolButtons.h"

#include "framework/RenderingKit/PFont.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/DefaultFontEngine.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

// Without a colour table the tokens reach the icon cache as they are; the
// cache keys on the colour, so an image asked for with the same code,
// colour and size is the very one the button shows.
constexpr std::uint32_t kIconToken = 0xB00C00;
constexpr std::uint32_t kSelectedToken = 0xF10000;

float FixedButtonHeight()
{
    return 24.0f;
}

class ToolButtons : public ::testing::Test
{
protected:
    void SetUp() override { previous = p_set_icon_button_height_source(&FixedButtonHeight); }
    void TearDown() override { p_set_icon_button_height_source(previous); }

    // Measured and post-processed as a layout would.
    static void Measure(UIButton& button, float* width, float* height)
    {
        button.CalculatePreferredSize();
        button.ApplyLayoutPostProcessing();
        float minW = 0, maxW = 0, minH = 0, maxH = 0;
        button.GetPreferredSize(width, height);
        button.GetSizeLimits(&minW, &maxW, &minH, &maxH, nullptr, nullptr);
        EXPECT_EQ(minW, *width);
        EXPECT_EQ(maxW, *width);
        EXPECT_EQ(minH, *height);
        EXPECT_EQ(maxH, *height);
    }

    test_support::DefaultFontEngine engine;
    PIconButtonHeightFunction previous = nullptr;
};

TEST_F(ToolButtons, IconButtonsTakeTheirImagesBehaviourAndSize)
{
    struct Case {
        std::uint32_t icon;
        std::uint32_t selectedIcon;
        bool push;
        int size;
        std::uint32_t colour, selectedColour;
        // What the button must show.
        std::uint32_t expectedColour, expectedSelectedColour;
        int pixels;
    };
    const Case cases[] = {
        {IconCode("info"), IconCode("info"), true, -4, 0, 0, kIconToken, kSelectedToken, 20},
        {IconCode("powr"), IconCode("powr"), false, -5, 0xFF112233u, 0xFF445566u, 0xFF112233u,
         0xFF445566u, 19},
        {IconCode("timl"), IconCode("timl"), true, 30, 0, 0xFF445566u, kIconToken, 0xFF445566u, 30},
        // 'clea' shows a fixed light red when selected, whatever is asked.
        {IconCode("clea"), IconCode("clea"), true, -1, 0, 0xFF445566u, kIconToken, 0xFFFF6060u, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icon);
        const std::uint32_t icon = c.icon;
        const std::uint32_t selected = c.selectedIcon;
        std::unique_ptr<UIButton> button(
            CreateToolButton(icon, selected, c.push, "Help", c.size, c.colour, c.selectedColour));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->Behaviour(), c.push ? 4 : 1);
        EXPECT_EQ(button->Layout(), 148);
        ASSERT_NE(button->Image(), nullptr);
        EXPECT_EQ(button->Image(), GetCachedSVGImage(icon, c.expectedColour, c.size, 0));
        EXPECT_EQ(button->SelectedImage(),
                  GetCachedSVGImage(selected, c.expectedSelectedColour, c.size, 0));
        EXPECT_EQ(button->DisabledImage(), nullptr);
        EXPECT_EQ(button->Image()->BufferWidth(), c.pixels);
        EXPECT_STREQ(button->HelpText(), "Help");
        float width = 0, height = 0, ortho = 0;
        Measure(*button, &width, &height);
        EXPECT_EQ(width, float(c.pixels));
        EXPECT_EQ(height, float(c.pixels));
        button->GetSizeLimits(nullptr, nullptr, nullptr, nullptr, nullptr, &ortho);
        EXPECT_EQ(ortho, 0.5f);
    }
}

// Codes without an SVG template fall back to the embedded images; codes
// with neither leave a button without images, and no help is no help.
TEST_F(ToolButtons, CodesWithoutIconsFallBackToEmbeddedImages)
{
    UIButton button("X", 0u);
    SetupToolButton(&button, IconCode("Splt"), IconCode("Addr"), false, nullptr, -4, 0, 0);
    EXPECT_EQ(button.Image(), GetCachedImage(IconCode("Splt")));
    EXPECT_EQ(button.SelectedImage(), GetCachedImage(IconCode("Addr")));
    EXPECT_EQ(button.DisabledImage(), nullptr);
    EXPECT_EQ(button.HelpText(), nullptr);
    ASSERT_NE(button.Image(), nullptr);
    float width = 0, height = 0;
    Measure(button, &width, &height);
    EXPECT_EQ(width, float(button.Image()->BufferWidth()));

    UIButton unknown("X", 0u);
    SetupToolButton(&unknown, IconCode("zzz?"), IconCode("zzz?"), true, "", -4, 0, 0);
    EXPECT_EQ(unknown.Image(), nullptr);
    EXPECT_EQ(unknown.Behaviour(), 4);
    SetupToolButton(nullptr, IconCode("info"), IconCode("info"), true, "", -4, 0, 0);
}

// A code with neither an icon nor an embedded image, or a size no icon can
// have, leaves a "?" button as large as the icon would have been, never
// one sized from a missing image.
TEST_F(ToolButtons, ButtonsWithoutAnyImageShowAQuestionMarkOfTheIconSize)
{
    struct Case {
        std::uint32_t icon;
        int size;
        float side;
    };
    const Case cases[] = {
        {IconCode("zzz?"), -4, 20},       // standard height 24 - 4
        {IconCode("zzz?"), 30, 30},       // pixels
        {IconCode("info"), 100000, 2048}, // no icon that large: the largest side
        {0u, -5, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::unique_ptr<UIButton> button(
            CreateToolButton(c.icon, c.icon, false, "Help", c.size, 0, 0));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->Image(), nullptr);
        EXPECT_EQ(button->SelectedImage(), nullptr);
        EXPECT_EQ(button->Label(), PString("?"));
        EXPECT_EQ(button->Behaviour(), 1);
        EXPECT_STREQ(button->HelpText(), "Help");
        float width = 0, height = 0;
        Measure(*button, &width, &height);
        EXPECT_EQ(width, c.side);
        EXPECT_EQ(height, c.side);
    }
}

TEST_F(ToolButtons, TextButtonsAreAsWideAsTheirLabelAndOneButtonHigh)
{
    UIButton button("X", 0u);
    SetupTextToolButton(&button, "Mono", false, "Switch to mono");
    EXPECT_EQ(button.Label(), PString("Mono"));
    EXPECT_EQ(button.Behaviour(), 1);
    EXPECT_EQ(button.Layout(), 161);
    EXPECT_EQ(button.TextColor(), 0xB20000u);
    EXPECT_EQ(button.SelectedTextColor(), 0xF10000u);
    EXPECT_STREQ(button.HelpText(), "Switch to mono");

    PFont* bold = engine->GetFont("systembold", 0, 0, 0);
    ASSERT_NE(bold, nullptr);
    const int labelWidth = engine.Measure("Mono", 4, bold);
    bold->Release();
    float width = 0, height = 0;
    Measure(button, &width, &height);
    EXPECT_GE(width, float(labelWidth));
    EXPECT_LT(width, float(labelWidth) + 40); // the label's room, not a stretched box
    EXPECT_EQ(height, engine->GetStandardButtonHeight(nullptr, nullptr));

    UIButton push("X", 0u);
    SetupTextToolButton(&push, "A", true, nullptr);
    EXPECT_EQ(push.Behaviour(), 4);
    EXPECT_EQ(push.HelpText(), nullptr);
}

} // namespace
