#include "ui/widgets/UIButton.h"

#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/colour/UIColorManager.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UICheckBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

using test_support::DefaultFontEngine;
using test_support::GuardedCanvas;

// The default colour table's values (no theme).
constexpr std::uint32_t kWindowBackground = 0xFF1F1F1F; // "Window background"
constexpr std::uint32_t kSelection = 0xFF089EFD;    // "Global selection active"
constexpr std::uint32_t kButtonText = 0xFFECECEC;   // "Button text"
constexpr std::uint32_t kSelectedText = 0xFFFFFFFF; // "Text on active selection"
constexpr std::uint32_t kLabel = 0xFFCCCCCC;        // "Label color"
constexpr std::uint32_t kButtonEdge = 0xFF747474;   // "Button edge"
constexpr std::uint32_t kCanvasColour = 0xFF000000;

// The second colour over the first by the second's alpha, the first's alpha
// kept: (top x a + bottom x (256 - a)) >> 8 per channel.
std::uint32_t Over(std::uint32_t bottom, std::uint32_t top)
{
    const std::uint32_t a = top >> 24;
    std::uint32_t result = bottom & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t b = (bottom >> shift) & 0xFF;
        const std::uint32_t t = (top >> shift) & 0xFF;
        result |= ((t * a + b * (256 - a)) >> 8) << shift;
    }
    return result;
}

// Channels within one step of each other (blending kernels round their own
// way).
bool Near(std::uint32_t a, std::uint32_t b, int tolerance = 1)
{
    for (int shift = 0; shift <= 24; shift += 8) {
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    }
    return true;
}

std::string Hex(std::uint32_t color)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", color);
    return text;
}

// Blending an opaque colour may land one step off it.
#define EXPECT_COLOR(actual, expected)                                                             \
    EXPECT_TRUE(Near((actual), (expected))) << Hex(actual) << " expected " << Hex(expected)

class UIButtonRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UIColorManager::Acquire(nullptr, "no such theme");
        B = engine->GetStandardButtonHeight(nullptr, nullptr);
        ASSERT_GT(B, 10);
    }
    void TearDown() override { UIColorManager::Release(nullptr); }

    // Measures the button, gives it the frame and draws it on the canvas.
    void Draw(UIButton& button, PRect frame)
    {
        button.CalculatePreferredSize();
        button.SetFrame(frame);
        PBufferWindow view = canvas.View();
        button.Render(&view);
        EXPECT_TRUE(canvas.GuardsIntact());
    }

    DefaultFontEngine engine;
    GuardedCanvas canvas{200, 80, kCanvasColour};
    float B = 0;
};

// The value look's two arrows at the box's right end: rows of the upper
// arrow run up from y0, those of the lower one down from y0 + 3, each row 1
// further right and 2 narrower; the arrow named by the highlight is lit.
TEST_F(UIButtonRenderTest, ValueArrowsLightTheHighlightedOne)
{
    const std::uint32_t plain = Over(kWindowBackground, 0x60FFFFFF);
    for (int highlight = 0; highlight <= 2; highlight++) {
        SCOPED_TRACE(highlight);
        UIButton button("", 0u);
        button.SetLayout(40);
        button.SetBehaviour(UIButton::kBoxSpansFrame);
        button.SetArrowHighlight(highlight);
        const PRect frame(10, 10, 110, 10 + B);
        Draw(button, frame);
        const float x0 = frame.right - B + 5;
        const float width = frame.right - 4 - x0;
        const float y0 = std::floor(B / 2) + frame.top - 2;
        ASSERT_GT(width, 2);
        int rows = 0;
        for (float w = width, x = x0, k = 0; w > 0; w -= 2, x += 1, k += 1, rows++) {
            for (float px = x; px < x + w; px++) {
                EXPECT_COLOR(canvas.At(int(px), int(y0 - k)), highlight == 1 ? kSelection : plain);
                EXPECT_COLOR(canvas.At(int(px), int(y0 + 3 + k)),
                             highlight == 2 ? kSelection : plain);
            }
            EXPECT_NE(canvas.At(int(x - 1), int(y0 - k)), plain);
            EXPECT_NE(canvas.At(int(x + w), int(y0 + 3 + k)), plain);
        }
        EXPECT_EQ(float(rows), std::ceil(width / 2));
    }
}

// Compares the canvas with an icon placed at (x, y): fully covered icon
// pixels show `expected(icon pixel)`, uncovered ones leave the canvas alone.
template <typename Expected>
void ExpectIconAt(GuardedCanvas& canvas, PBufferWindow* icon, int x, int y, Expected expected)
{
    ASSERT_NE(icon, nullptr);
    int covered = 0;
    for (int iy = 0; iy < icon->height; iy++) {
        for (int ix = 0; ix < icon->width; ix++) {
            const std::uint32_t pixel = icon->GetPixel(ix, iy);
            const std::uint32_t shown = canvas.At(x + ix, y + iy);
            if ((pixel >> 24) == 0xFF) {
                covered++;
                EXPECT_TRUE(Near(shown, expected(pixel)))
                    << ix << "," << iy << " " << Hex(shown) << " " << Hex(expected(pixel));
            } else if ((pixel >> 24) == 0) {
                EXPECT_EQ(Hex(shown), Hex(kCanvasColour)) << ix << "," << iy;
            }
        }
    }
    EXPECT_GT(covered, 0);
}

// Check boxes and radio buttons copy their icons into the box, sized to it:
// the off icons in the label colour, the on icons in the selected
// background; disabled, the same icons at the disabled alpha, the on icon in
// the disabled look of the selected background.
TEST_F(UIButtonRenderTest, CheckBoxAndRadioIconsFillTheBox)
{
    struct Case {
        const char* name;
        bool radio;
        int state;
        bool enabled;
        std::uint32_t icon;
        std::uint32_t color;
    };
    const Case cases[] = {
        {"check box off", false, 0, true, IconCode("ch0O"), kLabel},
        {"check box on", false, 1, true, IconCode("ch1F"), kSelection},
        {"radio off", true, 0, true, IconCode("radO"), kLabel},
        {"radio on", true, 1, true, IconCode("radi"), kSelection},
        {"disabled check box off", false, 0, false, IconCode("ch0O"), kLabel},
        {"disabled radio on", true, 1, false, IconCode("radi"),
         0x80000000u | (kSelection & 0xFFFFFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas = GuardedCanvas(200, 80, kCanvasColour);
        UICheckBox box("Loop", 0u, nullptr, c.radio);
        box.SetState(c.state);
        box.SetEnabled(c.enabled);
        box.CalculatePreferredSize();
        float width = 0;
        box.GetPreferredSize(&width, nullptr);
        Draw(box, PRect(10, 10, 10 + width, 10 + B));
        float x = 0, y = 0, side = 0;
        box.GetBoxXYWH(&x, &y, &side, nullptr);
        PBufferWindow* icon = GetCachedSVGImage(c.icon, c.color, int(side), 0);
        ExpectIconAt(canvas, icon, int(10 + x), int(10 + y), [&](std::uint32_t pixel) {
            return c.enabled ? pixel : Over(kCanvasColour, (pixel & 0xFFFFFF) | 0x80000000u);
        });
        // Nothing left of the box; the label right of it.
        for (int row = 10; row < int(10 + B); row++)
            EXPECT_COLOR(canvas.At(10, row), kCanvasColour);
        float labelX = 0;
        box.GetLabelXYWH(&labelX, nullptr, nullptr, nullptr);
        EXPECT_GE(labelX, x + side);
        int labelPixels = 0;
        for (int row = 10; row < int(10 + B); row++)
            for (int col = int(10 + labelX); col < int(10 + width); col++)
                labelPixels += canvas.At(col, row) != kCanvasColour ? 1 : 0;
        EXPECT_GT(labelPixels, 0);
    }
}

// The down arrow of the menu look: one unit high, in the label colour, at
// the box's right end, centred.
TEST_F(UIButtonRenderTest, DownArrowSitsAtTheBoxsRightEnd)
{
    UIButton button("Menu", 0u);
    button.SetLayout(39);
    button.SetBehaviour(UIButton::kBoxSpansFrame);
    const PRect frame(10, 10, 150, 10 + B);
    Draw(button, frame);
    const int unit = int(PFontEngine::Unit(1));
    PBufferWindow* arrow = GetCachedSVGImage(IconCode("arrv"), kButtonText, unit, 0);
    ASSERT_NE(arrow, nullptr);
    const int x = int(frame.right) - arrow->width;
    const int y = int(frame.top + std::floor((B - float(arrow->height)) / 2));
    int covered = 0;
    for (int iy = 0; iy < arrow->height; iy++) {
        for (int ix = 0; ix < arrow->width; ix++) {
            if ((arrow->GetPixel(ix, iy) >> 24) == 0xFF) {
                covered++;
                EXPECT_COLOR(canvas.At(x + ix, y + iy), kButtonText) << ix << "," << iy;
            }
        }
    }
    EXPECT_GT(covered, 0);
}

// The mouse-over mark: a small downward triangle in the box's bottom-right
// corner, s = floor(h / 10) x 2, in the label colour or, with 0x2000000
// while on, the selection colour; only while hovered.
TEST_F(UIButtonRenderTest, MouseOverMarkShowsWhileHovered)
{
    struct Case {
        const char* name;
        long long behaviour;
        int state;
        bool hover;
        std::uint32_t color; // 0: no mark
    };
    const Case cases[] = {
        {"hovered", 0x1000004, 0, true, kButtonText},
        {"not hovered", 0x1000004, 0, false, 0},
        {"on", 0x1000001, 1, true, kSelectedText},
        {"on, selection colour", 0x3000001, 1, true, kSelection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas = GuardedCanvas(200, 80, kCanvasColour);
        UIButton button("", 0u);
        button.SetBehaviour(c.behaviour);
        button.SetState(c.state);
        if (c.hover)
            button.MouseMoved(PPoint(20, 20), UI_TRANSIT_ENTERED, nullptr);
        const PRect frame(10, 10, 110, 10 + B);
        Draw(button, frame);
        const float s = std::floor(B / 10) * 2;
        ASSERT_GE(s, 2);
        int rows = 0;
        for (float w = s + 1, x = frame.right - s - 1, y = frame.bottom - s / 2 - 1;
             w > 0 && y < frame.bottom; w -= 2, x += 1, y += 1, rows++) {
            for (float px = x; px < x + w; px++) {
                if (c.color != 0)
                    EXPECT_COLOR(canvas.At(int(px), int(y)), c.color);
                else
                    EXPECT_NE(Hex(canvas.At(int(px), int(y))), Hex(kButtonText));
            }
        }
        EXPECT_EQ(float(rows), s / 2 + 1);
    }
}

// A row segment followed by another draws a translucent white line over
// its right edge, between the top and bottom pixel rows.
TEST_F(UIButtonRenderTest, RowSeparatorMarksAllButTheLastSegment)
{
    struct Case {
        const char* name;
        long long rowBits;
        bool separator;
    };
    const Case cases[] = {
        {"first", UIButton::kRowFirst, true},
        {"middle", UIButton::kRowMiddle, true},
        {"last", UIButton::kRowLast, false},
        {"only", UIButton::kRowFirst | UIButton::kRowLast, false},
    };
    const std::uint32_t lined = Over(kButtonEdge, 0x30FFFFFF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas = GuardedCanvas(200, 80, kCanvasColour);
        UIButton button("", 0u);
        button.SetBehaviour(UIButton::kReportAtRelease | c.rowBits);
        const PRect frame(10, 10, 110, 10 + B);
        Draw(button, frame);
        const int x = int(frame.right) - 1;
        const int middle = int(frame.top + B / 2);
        if (c.separator) {
            EXPECT_COLOR(canvas.At(x, int(frame.top)), kButtonEdge);
            for (int y = int(frame.top) + 1; y < int(frame.bottom) - 1; y++)
                EXPECT_TRUE(Near(canvas.At(x, y), lined)) << y << " " << Hex(canvas.At(x, y));
            EXPECT_COLOR(canvas.At(x, int(frame.bottom) - 1), kButtonEdge);
        } else {
            EXPECT_COLOR(canvas.At(x, middle), kButtonEdge);
        }
    }
}

// Disabled looks: the edge in the window's disabled look (alpha 128 by
// default); the normal image at half alpha when no disabled image is set,
// the disabled image as it is otherwise.
TEST_F(UIButtonRenderTest, DisabledLooksDimEdgesAndImages)
{
    // An edge alone: no fill.
    UIButton button("", 0u);
    button.SetColor(0)->SetDisabledColor(0)->SetFillStyle(0, 0);
    const PRect frame(10, 10, 110, 10 + B);
    Draw(button, frame);
    EXPECT_COLOR(canvas.At(60, 10), kButtonEdge);
    canvas = GuardedCanvas(200, 80, kCanvasColour);
    button.SetEnabled(false);
    Draw(button, frame);
    EXPECT_TRUE(
        Near(canvas.At(60, 10), Over(kCanvasColour, 0x80000000u | (kButtonEdge & 0xFFFFFF))))
        << Hex(canvas.At(60, 10));

    auto solid = [](std::uint32_t color) {
        auto* image = new PBufferWindow(PRect(0, 0, 4, 4), 4);
        for (int i = 0; i < 16; i++)
            image->pixels[i] = color;
        return image;
    };
    struct Case {
        const char* name;
        bool enabled;
        bool disabledImage;
        std::uint32_t shown;
    };
    const Case cases[] = {
        {"enabled", true, false, 0xFF00FF00},
        {"disabled, no disabled image", false, false, Over(kCanvasColour, 0x8000FF00)},
        {"disabled image", false, true, 0xFFFF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas = GuardedCanvas(200, 80, kCanvasColour);
        UIButton graphic(static_cast<const char*>(nullptr), 0u);
        graphic.SetLayout(148);
        graphic.SetImageWithOwnerShip(solid(0xFF00FF00), true, nullptr, false,
                                      c.disabledImage ? solid(0xFFFF0000) : nullptr, true);
        graphic.SetEnabled(c.enabled);
        Draw(graphic, PRect(20, 20, 24, 24));
        EXPECT_TRUE(Near(canvas.At(21, 21), c.shown)) << Hex(canvas.At(21, 21));
        EXPECT_COLOR(canvas.At(19, 21), kCanvasColour);
    }
}

// A label wider than the room is shortened with "..." (at the end in mode 0,
// at the start otherwise) and comes back whole once the button is wide
// enough; while on, the selected label is the one shortened.
// A shortcut text sits at the box's right end at half alpha; the label,
// centred where there is room, stays left of it with a gap.
TEST_F(UIButtonRenderTest, ShortcutTextLeavesTheLabelItsOwnRoom)
{
    for (const char* label : {"Save", "Save as"}) {
        SCOPED_TRACE(label);
        canvas = GuardedCanvas(200, 80, kCanvasColour);
        UIButton button(label, 0u);
        button.SetTextColor(0xFFFF0000, 0xFFFF0000);
        button.SetShortcutDisplay(PString("Ctrl+Shift+S"));
        button.CalculatePreferredSize();
        float width = 0, height = 0;
        button.GetPreferredSize(&width, &height);
        Draw(button, PRect(10, 10, 10 + width, 10 + height));
        // Red at full strength is only the label's (the shortcut is at half
        // alpha); the shortcut starts at the first column with ink beyond
        // the label's last strong column and its anti-aliased fringe.
        auto maxRed = [&](int x) {
            int most = 0;
            for (int y = 12; y < int(10 + height) - 2; y++) // inside the edges
                most = std::max(most, int((canvas.At(x, y) >> 16) & 0xFF));
            return most;
        };
        // The box's own red, left of the label.
        const int ground = maxRed(14);
        int labelRight = -1, shortcutLeft = 1000;
        for (int x = 10; x < int(10 + width); x++)
            if (maxRed(x) > 0xC0)
                labelRight = x;
        for (int x = labelRight + 3; x < int(10 + width) && shortcutLeft == 1000; x++)
            if (maxRed(x) > ground + 0x20)
                shortcutLeft = x;
        ASSERT_GE(labelRight, 0);
        ASSERT_LT(shortcutLeft, 1000);

        EXPECT_GE(shortcutLeft - labelRight, 6) << labelRight << " " << shortcutLeft;
    }
}

TEST_F(UIButtonRenderTest, LongLabelsAreShortenedAndRestored)
{
    const char* const label = "A label far too long for its button";
    for (int mode = 0; mode <= 1; mode++) {
        SCOPED_TRACE(mode);
        UIButton button(label, 0u);
        button.SetStringWidthLimitMode(mode);
        Draw(button, PRect(10, 10, 90, 10 + B));
        ASSERT_TRUE(button.IsLabelShortened());
        const std::string shown = button.LabelText()->Text();
        if (mode == 0) {
            EXPECT_EQ(shown.substr(shown.size() - 3), "...");
            EXPECT_EQ(shown.substr(0, 7), "A label");
        } else {
            EXPECT_EQ(shown.substr(0, 3), "...");
            EXPECT_EQ(shown.substr(shown.size() - 6), "button");
        }
        EXPECT_LE(button.LabelText()->Width(), 80);
        // The same drawing again keeps it; a wide frame brings it back.
        Draw(button, PRect(10, 10, 90, 10 + B));
        EXPECT_EQ(std::string(button.LabelText()->Text()), shown);
        canvas = GuardedCanvas(400, 80, kCanvasColour);
        Draw(button, PRect(10, 10, 390, 10 + B));
        EXPECT_FALSE(button.IsLabelShortened());
        EXPECT_STREQ(button.LabelText()->Text(), label);
        canvas = GuardedCanvas(200, 80, kCanvasColour);
    }

    UIButton toggle("Off", 0u);
    toggle.SetBehaviour(UIButton::kToggle);
    toggle.SetSelectedLabel("Selected label far too long for it");
    toggle.SetState(1);
    Draw(toggle, PRect(10, 10, 90, 10 + B));
    ASSERT_TRUE(toggle.IsLabelShortened());
    EXPECT_EQ(std::string(toggle.LabelText()->Text()).substr(0, 8), "Selected");
    toggle.SetState(0);
    Draw(toggle, PRect(10, 10, 90, 10 + B));
    EXPECT_FALSE(toggle.IsLabelShortened());
    EXPECT_STREQ(toggle.LabelText()->Text(), "Off");
}

// The hover background shows the mouse-over colour only while the pointer,
// as the window reports it, lies in the frame; with the hover flag set but
// the pointer elsewhere it is the normal (here clear) background.
TEST_F(UIButtonRenderTest, HoverBackgroundFollowsThePointer)
{
    auto* window = new test_support::TestWindow(200, 80);
    test_support::TestWindowHolder holder(window);
    UIElement* root = test_support::PlainElement(PRect(0, 0, 200, 80), "root");
    window->SetRootElement(root, false, true, false);
    window->OpenWindow();
    auto* button = new UIButton("", 0u);
    button->MakeHoverBackground(0xFF336699, 0, false);
    button->SetFrame(PRect(10, 10, 110, 10 + B));
    root->AddElement(button);
    button->SetFrame(PRect(10, 10, 110, 10 + B));

    auto drawn = [&]() {
        window->RunMainThreadPass();
        window->FillBuffer(test_support::kStale);
        window->Invalidate();
        window->RunMainThreadPass();
        return window->Pixel(12, 12);
    };
    EXPECT_EQ(Hex(drawn()), Hex(test_support::kStale));
    window->Move(PPoint(150, 60));
    window->ReplayScript();
    ASSERT_TRUE(window->LockViewHierarchy());
    button->MouseMoved(PPoint(20, 20), UI_TRANSIT_ENTERED, nullptr);
    window->UnlockViewHierarchy();
    ASSERT_TRUE(button->IsHovered());
    EXPECT_EQ(Hex(drawn()), Hex(test_support::kStale));
    window->Move(PPoint(20, 20));
    window->ReplayScript();
    EXPECT_COLOR(drawn(), 0xFF336699u);
}

} // namespace

#undef EXPECT_COLOR
