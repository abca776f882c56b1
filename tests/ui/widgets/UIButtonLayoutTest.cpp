/*
 * Checks the sizes, inner positions and preset settings of buttons and check boxes. The expected
 * values do not come from the toolkit under test: DirectRoboto reads the same font through
 * FreeType and derives line, text and button heights from it, and the tests build their numbers
 * from those. Measure runs a button's size calculation and collects the limits and preferred size
 * for comparison. The fixture stops a test early if the font cannot be opened, since the
 * expectations would then rest on zeros.
 */
#include "ui/widgets/UIButton.h"

#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/DefaultFontEngine.h"
#include "ui/colour/UIColorManager.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UICheckBox.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

namespace
{

using test_support::DefaultFontEngine;

// The system font (Roboto Regular at 12 points, 72 dpi) measured with
// FreeType directly from the system's file, the one the program embeds, and
// the toolkit's metric conventions worked out by hand: a line gap of at
// least two pixels, the button height L + floor(0.35 L) and the text
// offset that centres a line in it.
class DirectRoboto
{
public:
    DirectRoboto()
    {
        // Two install locations of the same font; the first one that can be opened is used, and an
        // empty fPath afterwards means neither was found.
        const char* const paths[] = {
            "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf",
            "/usr/share/fonts/truetype/roboto/unhinted/Roboto-Regular.ttf",
        };
        for (const char* path : paths) {
            if (std::ifstream(path).good()) {
                fPath = path;
                break;
            }
        }
        // Each step runs only if the one before it succeeded, and after a failure the metrics stay
        // 0. The size is given in 1/64 points, and at 72 dpi a point is a pixel, so 12 * 64 asks
        // for 12 pixels.
        if (fPath.empty() || FT_Init_FreeType(&fLibrary) != 0 ||
            FT_New_Face(fLibrary, fPath.c_str(), 0, &fFace) != 0 ||
            FT_Set_Char_Size(fFace, 0, 12 * 64, 72, 72) != 0)
            return;
        const FT_Size_Metrics& m = fFace->size->metrics;
        ascent = int(m.ascender >> 6);
        descent = -int(m.descender >> 6);
        const FT_Pos leading = m.height - (m.ascender - m.descender);
        gap = std::max(2, leading >= 0 ? int(leading >> 6) : 0);
        line = float(ascent + descent + gap);
        buttonHeight = line + std::floor(0.35f * line);
        textHeight = float(ascent + descent);
        textOffset = std::floor((buttonHeight - textHeight) / 2);
    }
    ~DirectRoboto()
    {
        // The face has to go before the library, because closing the library also destroys the
        // faces opened from it. The null checks cover a constructor that returned early.
        if (fFace != nullptr)
            FT_Done_Face(fFace);
        if (fLibrary != nullptr)
            FT_Done_FreeType(fLibrary);
    }
    // A copy would hold the same FreeType handles and free them a second time.
    DirectRoboto(const DirectRoboto&) = delete;
    DirectRoboto& operator=(const DirectRoboto&) = delete;

    bool IsOpen() const { return fFace != nullptr; }

    // The sum of the glyphs' advances in whole pixels (ASCII texts).
    float Width(const char* text) const
    {
        // The fraction of each advance is dropped before adding, not once at the end, and no
        // kerning is applied. A glyph that fails to load adds nothing. The texts must be ASCII
        // because a negative char would turn into a huge character code.
        long sum = 0;
        for (const char* c = text; *c != '\0'; c++) {
            if (FT_Load_Glyph(fFace, FT_Get_Char_Index(fFace, FT_ULong(*c)), FT_LOAD_DEFAULT) == 0)
                sum += long(fFace->glyph->advance.x >> 6);
        }
        return float(sum);
    }

    int ascent = 0;
    int descent = 0;
    int gap = 0;
    float line = 0;
    float buttonHeight = 0;
    float textHeight = 0;
    float textOffset = 0;

private:
    std::string fPath;
    FT_Library fLibrary = nullptr;
    FT_Face fFace = nullptr;
};

// The tables below fill this by position, so the order of the fields must stay: minimum and
// maximum width, minimum and maximum height, then the preferred size.
struct Size {
    float minWidth, maxWidth, minHeight, maxHeight, width, height;
};

// Runs the size calculation before reading, so the getters report its results. The two weights are
// fetched only because the getter returns them together with the limits, and are then dropped.
Size Measure(UIButton& button)
{
    button.CalculatePreferredSize();
    Size s{};
    float weight = 0, ortho = 0;
    button.GetSizeLimits(&s.minWidth, &s.maxWidth, &s.minHeight, &s.maxHeight, &weight, &ortho);
    button.GetPreferredSize(&s.width, &s.height);
    return s;
}

class UIButtonLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp keeps the test body from running, so a missing font shows up
        // as this one message and not as many wrong sizes.
        ASSERT_TRUE(roboto.IsOpen()) << "Roboto Regular (fonts-roboto-unhinted) is missing";
        UIColorManager::Acquire(nullptr, "no such theme");
    }
    void TearDown() override { UIColorManager::Release(nullptr); }

    DefaultFontEngine engine;
    DirectRoboto roboto;
};

// The label's measured size, as the preferred size is built from it.
TEST_F(UIButtonLayoutTest, MeasuredSizesFollowTheLabelAndTheLook)
{
    const float W = roboto.Width("Save preset");
    const float H = roboto.textHeight;
    const float B = roboto.buttonHeight;
    const float L = roboto.line;
    const float labelX = std::floor(1.5f * L); // the check-box looks' label place
    const float A = float(roboto.ascent);
    // Real metrics, not the zeros of a face that did not open.
    ASSERT_GT(W, 40);
    ASSERT_GT(B, H + 2);

    struct Case {
        const char* name;
        // The table stores makers instead of buttons, so each button is created in its own turn of
        // the loop and freed at the end of that turn.
        std::function<UIButton*()> make;
        Size expected;
    };
    // Returns a maker, which needs a second pair of parentheses to build the button, as in
    // plain(33, 4)(). The inner lambda copies both arguments because they are gone once plain
    // returns. Clearing the rules, limits and weights removes the fixed size that a new button
    // has, as the second case shows, so the minimum and the preferred size can differ.
    auto plain = [](int layout, long long behaviour) {
        return [layout, behaviour] {
            auto* b = new UIButton("Save preset", 0u);
            b->SetLayout(layout);
            b->SetBehaviour(behaviour);
            b->ClearLayoutRules();
            b->SetSizeLimits(-1, -1, -1, -1, 0, 0);
            return b;
        };
    };
    // With the example metrics of a 17 pixel line, labelX is floor(25.5) = 25, so a check box is W
    // + 26 wide, and one without a label is 1 + 19 + 1 = 21. In the prefix form the divider alone
    // sets the width while the text fits before it; a longer text pushes the rest along, and its
    // own width counts instead.
    const Case cases[] = {
        // Label size plus the extra width (30) and height (B - H); the
        // minimum adds 10 and 4; the maximum is left alone.
        {"default look", plain(33, 4), {W + 10, 64000, H + 4, 64000, W + 30, B}},
        {"weight -2 and the no-resize rule fix every size",
         [] { return new UIButton("Save preset", 0u); },
         {W + 30, W + 30, B, B, W + 30, B}},
        {"size offsets replace the extra sizes",
         [&] {
             auto* b = plain(33, 4)();
             // The height offset comes first and the width offset second: 6 ends up in H + 6 and
             // 14 in W + 14. The minimum sizes do not change.
             b->SetPreferredSizeOffsets(6, 14);
             return b;
         },
         {W + 10, 64000, H + 4, 64000, W + 14, H + 6}},
        {"preferred width set to the minimum",
         [&] {
             auto* b = plain(33, 4)();
             // Only the preferred width drops, from W + 30 to W + 10; the height remains B. The
             // flag is added to the existing ones so that the others stay set.
             b->SetFlags(b->Flags() | UI_SET_PREFERRED_WIDTH_TO_MINIMUM);
             return b;
         },
         {W + 10, 64000, H + 4, 64000, W + 10, B}},
        {"menu look", plain(39, 0x200), {2 * A + W + 8, 64000, B, 64000, 2 * A + W + 8, B}},
        {"shortcut text beside the label",
         [&] {
             auto* b = plain(33, 4)();
             // The shortcut's own width and a gap of 12 are added to both the minimum and the
             // preferred width.
             b->SetShortcutDisplay(PString("Ctrl+S"));
             return b;
         },
         {W + roboto.Width("Ctrl+S") + 12 + 10, 64000, H + 4, 64000,
          W + roboto.Width("Ctrl+S") + 12 + 30, B}},
        {"two lines",
         [&] {
             // The added 0x100 selects the two-line form. Its second line raises the minimum
             // height by B, while the preferred height, B + H + (B - H), is simply 2 B. The width
             // still follows the longer first label.
             auto* b = plain(33, 0x104)();
             b->SetSelectedLabel("Bank A");
             return b;
         },
         {W + 10, 64000, B + H + 4, 64000, W + 30, B + H + (B - H)}},
        {"check box",
         [] { return new UICheckBox("Save preset", 0u); },
         {W + labelX + 1, W + labelX + 1, B, B, W + labelX + 1, B}},
        {"check box without a label",
         [] { return new UICheckBox("", 0u); },
         {1 + std::floor(L + 2) + 1, 1 + std::floor(L + 2) + 1, B, B, 1 + std::floor(L + 2) + 1,
          B}},
        {"radio button",
         [] { return new UICheckBox("Save preset", 0u, nullptr, true); },
         {W + labelX + 1, W + labelX + 1, B, B, W + labelX + 1, B}},
        {"prefix check box within its divider",
         [] { return new UICheckBox(100.0f, "Sync", 0u); },
         {100 + labelX, 100 + labelX, B, B, 100 + labelX, B}},
        {"prefix check box past a short divider",
         [&] { return new UICheckBox(10.0f, "Sync:", 0u); },
         {1 + roboto.Width("Sync:") + 1 + labelX, 1 + roboto.Width("Sync:") + 1 + labelX, B, B,
          1 + roboto.Width("Sync:") + 1 + labelX, B}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<UIButton> button(c.make());
        const Size s = Measure(*button);
        // Exact comparison works here because the expected values are small whole numbers, which a
        // float holds without rounding.
        EXPECT_EQ(s.minWidth, c.expected.minWidth);
        EXPECT_EQ(s.maxWidth, c.expected.maxWidth);
        EXPECT_EQ(s.minHeight, c.expected.minHeight);
        EXPECT_EQ(s.maxHeight, c.expected.maxHeight);
        EXPECT_EQ(s.width, c.expected.width);
        EXPECT_EQ(s.height, c.expected.height);
    }
}

// Where the check-box looks put their box and label: the box is one line
// and two pixels square, at x 1 (or after the prefix text or the divider)
// and centred on the button height; the label starts at 1.5 lines, at the
// text offset.
TEST_F(UIButtonLayoutTest, CheckBoxLooksPlaceTheBoxAndTheLabel)
{
    // With a 17 pixel line and a button height of 22, the box is 19 pixels square and sits at
    // floor((22 - 19) / 2) = 1 from the top.
    const float side = std::floor(roboto.line + 2);
    const float boxY = std::floor((roboto.buttonHeight - side) / 2);
    struct Case {
        const char* name;
        std::function<UIButton*()> make;
        float boxX;
        float labelX;
    };
    // Measured with the colon, although the cases pass "Sync", because the prefix form adds one
    // before the text is laid out. The box then stands 10 pixels after that width when the divider
    // of 20 is too short.
    const float prefix = roboto.Width("Sync:") + 10;
    const Case cases[] = {
        {"check box", [] { return new UICheckBox("Loop", 0u); }, 1, std::floor(1.5f * roboto.line)},
        {"radio button", [] { return new UICheckBox("Loop", 0u, nullptr, true); }, 1,
         std::floor(1.5f * roboto.line)},
        {"prefix within the divider", [] { return new UICheckBox(100.0f, "Sync", 0u); }, 100, 1},
        {"prefix past the divider", [] { return new UICheckBox(20.0f, "Sync", 0u); }, prefix, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<UIButton> button(c.make());
        button->CalculatePreferredSize();
        float x = 0, y = 0, w = 0, h = 0;
        button->GetBoxXYWH(&x, &y, &w, &h);
        EXPECT_EQ(x, c.boxX);
        EXPECT_EQ(y, boxY);
        EXPECT_EQ(w, side);
        EXPECT_EQ(h, side);
        float labelX = 0, labelY = 0;
        button->GetLabelXYWH(&labelX, &labelY, nullptr, nullptr);
        // In the prefix cases the label is the text to the left of the box, so it starts at 1 and
        // not at 1.5 lines.
        EXPECT_EQ(labelX, c.labelX);
        EXPECT_EQ(labelY, roboto.textOffset);
    }
}

// The prefix form shows its label with one colon, in the second text.
TEST_F(UIButtonLayoutTest, PrefixFormAppendsOneColon)
{
    // Pairs of the label passed in and the text shown. A label that already ends in a colon gets
    // no second one, and an empty label still shows a colon.
    const char* const labels[][2] = {{"Sync", "Sync:"}, {"Sync:", "Sync:"}, {"", ":"}};
    for (const auto& label : labels) {
        UICheckBox box(50.0f, label[0], 0u);
        ASSERT_NE(box.SecondText(), nullptr);
        EXPECT_STREQ(box.SecondText()->Text(), label[1]);
        EXPECT_STREQ(box.SelectedLabel().String(), label[1]);
        EXPECT_EQ(box.Behaviour(), 0x201);
        EXPECT_EQ(box.Layout(), 58);
    }
}

// Image looks and the frame fallback: an image-only button is its image's
// size; the image-left look adds the image and 6 pixels; a button whose
// label and images give nothing keeps its frame's size.
TEST_F(UIButtonLayoutTest, ImagesAndEmptyButtonsSize)
{
    const float W = roboto.Width("Save preset");
    const float B = roboto.buttonHeight;

    // The null label leaves no text to measure, so the size can come from the image alone.
    UIButton imageOnly(static_cast<const char*>(nullptr), 0u);
    imageOnly.SetLayout(20);
    imageOnly.SetImageWithOwnerShip(new PBufferWindow(PRect(0, 0, 24, 16), 4), true, nullptr, false,
                                    nullptr, false);
    Size s = Measure(imageOnly);
    EXPECT_EQ(s.width, 24);
    EXPECT_EQ(s.height, 16);

    UIButton imageLeft("Save preset", 0u);
    imageLeft.SetLayout(53 | UIButton::kLayoutImage | UIButton::kLayoutLabel);
    imageLeft.SetImageWithOwnerShip(new PBufferWindow(PRect(0, 0, 10, 10), 4), true, nullptr, false,
                                    nullptr, false);
    s = Measure(imageLeft);
    // w = W + 10 + 6 + 1, raised to the minimum w + 10.
    EXPECT_EQ(s.width, W + 17 + 10);
    // The image is only 10 pixels high, so the text still decides the height.
    EXPECT_EQ(s.height, B);
    float labelX = 0;
    imageLeft.GetLabelXYWH(&labelX, nullptr, nullptr, nullptr);
    // The image's 10 pixels plus the gap of 6.
    EXPECT_EQ(labelX, 16);

    UIButton empty("", 0u);
    // The frame does not start at 0, so the expected 37 x 23 are its width and height (42 - 5 and
    // 28 - 5) and cannot be mistaken for its right and bottom edges.
    empty.SetFrame(PRect(5, 5, 42, 28));
    s = Measure(empty);
    EXPECT_EQ(s.width, 37);
    EXPECT_EQ(s.height, 23);
}

// Tool buttons: a size of 7 or less is added to the button height; the
// element keeps the size while the icon is drawn at size x scale.
TEST_F(UIButtonLayoutTest, ToolButtonsAreForcedToTheirSize)
{
    const float B = roboto.buttonHeight;
    struct Case {
        int size;
        float scale;
        float side;
        int icon;
    };
    // Sizes 0 and -2 are relative and give B and B - 2, while 20 is taken as it is. With a scale
    // of 1.5 the icon is drawn 20 x 1.5 = 30 pixels high, yet the button still measures 20.
    const Case cases[] = {
        {0, 1.0f, B, int(B)},
        {20, 1.5f, 20, 30},
        {-2, 1.0f, B - 2, int(B) - 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        UIButton tool(IconCode("link"), true, "Link", c.size, c.scale, 0, 0);
        const Size s = Measure(tool);
        EXPECT_EQ(s.width, c.side);
        EXPECT_EQ(s.height, c.side);
        // A minimum and a maximum equal to the side show that the layout can neither squeeze the
        // width nor stretch the height.
        EXPECT_EQ(s.minWidth, c.side);
        EXPECT_EQ(s.maxHeight, c.side);
        ASSERT_NE(tool.Image(), nullptr);
        EXPECT_EQ(tool.Image()->height, c.icon);
        EXPECT_EQ(tool.Layout(), 20);
        EXPECT_EQ(tool.Behaviour(), 0x4004);
        EXPECT_STREQ(tool.HelpText(), "Link");
    }
}

// The presets' settings.
TEST_F(UIButtonLayoutTest, PresetsSetBehaviourLayoutAndFlags)
{
    UIButton hover("Hover", 0u);
    // Set before the preset, to show that the first call leaves this colour alone. The second
    // call, with false as its last argument, replaces it with the colour passed in and also clears
    // the selected colour, which is why that one is set to something other than 0 in between.
    hover.SetMouseOverColor(0xFF112233, 2);
    hover.MakeHoverBackground(2, -1, true);
    EXPECT_EQ(hover.Behaviour() & 0x4000, 0x4000);
    EXPECT_EQ(hover.MouseOverColor(), 0xFF112233u);
    hover.SetSelectedColor(0xC00000);
    hover.MakeHoverBackground(0xA30000, 3, false);
    EXPECT_EQ(hover.SelectedColor(), 0u);
    EXPECT_EQ(hover.MouseOverColor(), 0xA30000u);

    UIButton radio("One", 0u);
    radio.MakeRadioButton(1, nullptr, true, false);
    // Contains 0x20000, the bit that the group's restyling gives to the first button of a row. The
    // traditional radio button below has no such bit and carries all of the 0x504 flags, not just
    // 0x104.
    EXPECT_EQ(radio.Behaviour(), 0x20021);
    EXPECT_EQ(radio.Flags() & 0x504, 0x104u);
    EXPECT_EQ(radio.State(), 1);
    EXPECT_EQ(radio.SelectedColor(), 0xC00000u);
    EXPECT_EQ(radio.SelectedTextColor(), 0xF40000u);

    UIButton traditional("Two", 0u);
    traditional.MakeTraditionalRadioButton();
    EXPECT_EQ(traditional.Behaviour(), 0x21);
    EXPECT_EQ(traditional.Flags() & 0x504, 0x504u);
    EXPECT_EQ(traditional.Layout(), 57);

    UIButton operations("Ops", 0u);
    operations.MakeOperationsButton("Operations");
    // The default layout 33 plus 256. In the same way, the icon graphic's 148 further down is the
    // image-only layout 20 plus 128.
    EXPECT_EQ(operations.Layout(), 289);
    EXPECT_NE(operations.Flags() & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN, 0u);

    UIButton graphic(static_cast<const char*>(nullptr), 0u);
    graphic.MakeIconGraphics(IconCode("link"), 16, 1.0f, 0);
    EXPECT_EQ(graphic.Behaviour(), 0x81);
    EXPECT_EQ(graphic.Layout(), 148);
    // A fatal check, because the next line reads through the pointer.
    ASSERT_NE(graphic.Image(), nullptr);
    EXPECT_EQ(graphic.Image()->height, 16);
}

} // namespace
