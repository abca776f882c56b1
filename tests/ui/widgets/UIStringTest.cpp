#include "ui/widgets/UIString.h"

#include "framework/KernelKit/PThread.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PText2.h"

#include "tests/support/ColourConstants.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace
{

using test_support::DefaultFontEngine;
using test_support::GuardedCanvas;
using test_support::TestWindow;

constexpr const char* kWords = "wave wave wave wave";
using test_support::kBlack;
using test_support::kWhite;
constexpr std::uint32_t kTextRed = 0xFFFF0000;
constexpr std::uint32_t kShadowBlue = 0xFF0000FF;
// How far below the colour drawn blending an opaque colour can leave a
// channel (the kernels scale by 255 / 256, more than once at glyph edges).
constexpr std::uint32_t kBlendLoss = 3;
// The colour table's normal text colour, a token.
constexpr std::uint32_t kTextToken = 0xF30000;

// The pixels that differ from `background` inside `area`; invalid when none.
PRect InkBounds(const std::function<std::uint32_t(int, int)>& pixel, PRect area,
                std::uint32_t background)
{
    PRect ink;
    bool any = false;
    for (int y = int(area.top); y < int(area.bottom); y++) {
        for (int x = int(area.left); x < int(area.right); x++) {
            if (pixel(x, y) == background)
                continue;
            if (!any) {
                ink = PRect(float(x), float(y), float(x), float(y));
                any = true;
            }
            ink.left = std::min(ink.left, float(x));
            ink.top = std::min(ink.top, float(y));
            ink.right = std::max(ink.right, float(x));
            ink.bottom = std::max(ink.bottom, float(y));
        }
    }
    return ink;
}

class UIStringTest : public ::testing::Test
{
protected:
    void SetUp() override { fFont = fEngine->GetSystemFont(); }
    void TearDown() override { fFont->Release(); }

    float Measure(const char* text) const
    {
        return float(fEngine.Measure(text, int(std::strlen(text)), fFont));
    }

    // The size the text object lays the text out in at a wrap width (0:
    // none): what a label must ask for.
    PPoint TextSize(const char* text, int wrapWidth) const
    {
        PText2 oracle(text, fFont, kBlack);
        oracle.fWrapWidth = std::int16_t(wrapWidth);
        oracle.ClearCachedFontSizes();
        int width = 0, height = 0;
        oracle.GetExtents(&width, &height);
        return PPoint(float(width), float(height));
    }

    // The standard button height and text offset of the system font, from
    // its metrics: L = ascent + descent + gap, B = L + floor(0.35 L), the
    // offset centring ascent + descent in B.
    void ButtonMetrics(float* height, float* offset) const
    {
        std::int32_t ascent = 0, minusDescent = 0, gap = 0;
        fFont->GetHeight(&ascent, &minusDescent, &gap);
        const float text = float(ascent - minusDescent);
        const float line = text + float(gap);
        *height = line + std::floor(0.35f * line);
        *offset = std::floor((*height - text) / 2);
    }

    // The measured size of the words with the given wrap mode, the element
    // being `frameWidth` wide.
    static PPoint Measured(std::int32_t wrapMode, float frameWidth)
    {
        UIString label(kWords, nullptr, kBlack, false);
        label.ResizeTo(frameWidth, 20, false);
        label.fWrapMode = wrapMode;
        label.CalculatePreferredSize();
        float width = 0, height = 0;
        label.GetPreferredSize(&width, &height);
        return PPoint(width, height);
    }

    // Where the label draws ink on a black canvas, its frame at (4, 6).
    static PRect InkOf(UIString& label, int width = 300, int height = 80)
    {
        label.MoveTo(PPoint(4, 6), false);
        GuardedCanvas canvas(width, height, kBlack);
        PBufferWindow view = canvas.View();
        label.Render(&view);
        EXPECT_TRUE(canvas.GuardsIntact());
        return InkBounds([&](int x, int y) { return canvas.At(x, y); },
                         PRect(0, 0, float(width), float(height)), kBlack);
    }

    DefaultFontEngine fEngine;
    PFont* fFont = nullptr;
};

TEST_F(UIStringTest, ConstructorsSetFlagsColourShadowAndMeasureResizingLabels)
{
    struct Case {
        const char* what;
        UIString* label;
        UIFlags flags;
        std::uint32_t color;
        UIShadowType shadow;
        std::uint32_t shadowColor;
        bool measured;
    };
    const Case cases[] = {
        {"font and colour", new UIString("Gain", fFont, 0xFF102030, false), 0xC3040, 0xFF102030,
         UI_SHADOW_NONE, 0, true},
        {"button height", new UIString("Gain", true), 0xC3040, 0xFF0000, UI_SHADOW_NONE, 0, true},
        {"shadowed", new UIString("Gain", kTextRed, UI_SHADOW_DROP, kShadowBlue, nullptr, 7, 0x8),
         0x48, kTextRed, UI_SHADOW_DROP, kShadowBlue, false},
        {"shadowed, resizing",
         new UIString("Gain", kTextRed, UI_SHADOW_OUTLINE, kShadowBlue, nullptr, 0, 0x1000), 0x1040,
         kTextRed, UI_SHADOW_OUTLINE, kShadowBlue, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<UIString> label(c.label);
        EXPECT_STREQ(label->Text(), "Gain");
        EXPECT_EQ(label->Flags(), c.flags);
        EXPECT_EQ(label->Color(), c.color);
        EXPECT_EQ(label->ShadowType(), c.shadow);
        EXPECT_EQ(label->ShadowColor(), c.shadowColor);
        EXPECT_EQ(label->Frame(), PRect(0, 0, 64, 10));
        EXPECT_NE(label->Font(), nullptr);
        EXPECT_EQ(label->Opacity(), 255u);
        EXPECT_EQ(label->Alignment(), 0);
        float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0, weight = 0, ortho = -1;
        label->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight, &weight, &ortho);
        EXPECT_EQ(weight, -2);
        EXPECT_EQ(ortho, 0);
        float width = 0, height = 0;
        label->GetPreferredSize(&width, &height);
        EXPECT_EQ(width, c.measured ? Measure("Gain") : -1);
    }
}

// Room for two of the four words a line: the text wraps into two lines at a
// wrap width in pixels, or at the element's own width for a wrap mode of 1.
TEST_F(UIStringTest, WrapModeBreaksTheTextIntoLines)
{
    const float oneLine = Measured(0, 10).x;
    const float oneLineHeight = Measured(0, 10).y;
    ASSERT_EQ(oneLine, Measure(kWords));
    const float twoWords = Measure("wave wave");
    const int room = int(twoWords) + 2;
    ASSERT_LT(room, Measure("wave wave wave"));

    struct Case {
        const char* what;
        std::int32_t wrapMode;
        float frameWidth;
        bool wraps;
    };
    const Case cases[] = {
        {"pixels", room, 10, true},
        {"own width", 1, float(room), true},
        {"no wrapping", 0, float(room), false},
        {"negative", -5, float(room), false},
        {"beyond 16 bits", std::numeric_limits<std::int32_t>::max(), 10, false},
        {"own width, huge frame", 1, 1e30f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PPoint size = Measured(c.wrapMode, c.frameWidth);
        if (c.wraps) {
            EXPECT_EQ(size, TextSize(kWords, room));
            EXPECT_GE(size.y, 2 * oneLineHeight - 1);
        } else {
            EXPECT_GE(size.x, oneLine);
            EXPECT_EQ(size.y, oneLineHeight);
        }
    }

    // An empty frame still wraps, one word a line.
    const PPoint tight = Measured(1, 0);
    EXPECT_LT(tight.x, twoWords);
    EXPECT_GE(tight.y, 4 * oneLineHeight - 3);
}

// The layout measures a label from its declared limits: a non-zero initial
// size wins for the preferred size while the minimum keeps to the text.
TEST_F(UIStringTest, InitialSizeReplacesPreferredSizeButNotTheMinimum)
{
    const PPoint text = TextSize("Gain", 0);
    struct Case {
        const char* what;
        float weight;
        int initialWidth;
        int initialHeight;
        PPoint preferred;
        PPoint minimum;
    };
    const Case cases[] = {
        {"none", 0, 0, 0, text, text},
        {"width", 0, 200, 0, PPoint(200, text.y), text},
        {"height", 0, 0, 40, PPoint(text.x, 40), text},
        // Weight -2 fixes the size to the preferred one, limits included.
        {"fixed size", -2, 200, 40, PPoint(200, 40), PPoint(200, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UIString label("Gain", fFont, kBlack, false);
        label.SetSizeLimits(-1, -1, -1, -1, c.weight, 0);
        label.SetInitialSize(c.initialWidth, c.initialHeight);
        label.CalculateLayoutBottomToTop();
        float width = 0, height = 0, minWidth = 0, minHeight = 0;
        label.GetPreferredSize(&width, &height);
        label.GetSizeLimits(&minWidth, nullptr, &minHeight, nullptr, nullptr, nullptr);
        EXPECT_EQ(PPoint(width, height), c.preferred);
        EXPECT_EQ(PPoint(minWidth, minHeight), c.minimum);
    }
}

// A label made to follow its frame wraps at the width the layout gives it;
// while it has never been measured it assumes at least 600 pixels.
TEST_F(UIStringTest, AutoLayoutLabelWrapsAtTheFrameAndFirstAtNoLessThan600Pixels)
{
    std::string longText;
    for (int i = 0; i < 40; i++)
        longText += "wave ";
    longText += "end";
    const char* text = longText.c_str();
    ASSERT_GT(Measure(text), 700);

    UIString label(text, fFont, kWhite, false);
    label.MakeAutoLayoutToFrame();
    EXPECT_EQ(label.Flags(), 0x80003040u);
    EXPECT_EQ(label.GroupKind(), UI_GROUP_WRAPPING_LABEL);
    EXPECT_EQ(label.fWrapMode, 1);
    float limits[6] = {};
    label.GetSizeLimits(&limits[0], &limits[1], &limits[2], &limits[3], &limits[4], &limits[5]);
    EXPECT_EQ(limits[1], 64000);
    EXPECT_EQ(limits[3], 64000);
    EXPECT_EQ(limits[4], 0);
    EXPECT_EQ(limits[5], 0.5f);

    struct Case {
        const char* what;
        bool measuredBefore;
        float frameWidth;
        int wrapsAt;
    };
    const Case cases[] = {
        {"first pass, narrow frame", false, 64, 600},
        {"first pass, wide frame", false, 700, 700},
        {"measured, narrow frame", true, 64, 64},
        {"measured, wide frame", true, 300, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        label.ResizeTo(c.frameWidth, 10, false);
        label.SetPreferredSize(c.measuredBefore ? 50.0f : -1.0f, 10);
        label.CalculateLayoutBottomToTop();
        const PPoint expected = TextSize(text, c.wrapsAt);
        float width = 0, height = 0, minHeight = 0, maxHeight = 0;
        label.GetPreferredSize(&width, &height);
        label.GetSizeLimits(nullptr, nullptr, &minHeight, &maxHeight, nullptr, nullptr);
        EXPECT_EQ(PPoint(width, height), expected);
        EXPECT_EQ(minHeight, expected.y);
        EXPECT_EQ(maxHeight, expected.y);
    }

    // The top-down pass lays the text out at the width it is given, and the
    // label draws it so: within 300 pixels, over several lines. The lines at
    // 300 need more height than the bottom-up pass measured at 700, so it
    // asks for the passes again; once measured at 300, it does not.
    label.ResizeTo(700, 200, false);
    label.SetPreferredSize(-1, -1);
    label.CalculateLayoutBottomToTop();
    EXPECT_TRUE(label.CalculateLayoutTopToBottom(300, 200));
    label.ResizeTo(300, 200, false);
    label.CalculateLayoutBottomToTop();
    EXPECT_FALSE(label.CalculateLayoutTopToBottom(300, 200));
    float height = 0;
    label.GetPreferredSize(nullptr, &height);
    EXPECT_EQ(height, TextSize(text, 300).y);
    const PRect ink = InkOf(label, 720, 220);
    ASSERT_TRUE(ink.IsValid());
    EXPECT_LE(ink.right - 4, 300);
    EXPECT_GE(ink.Height(), TextSize(text, 300).y - TextSize("wave", 0).y);
}

TEST_F(UIStringTest, AutoLayoutLabelGetsTheHeightOfItsLinesInOneLayout)
{
    // A label built at its default frame, in a column 300 pixels wide: one
    // layout gives it the height of its lines at 300 pixels, not of the
    // lines at the width it had before.
    const char* text = "wave after wave after wave after wave after wave after wave after wave "
                       "after wave after wave after wave after wave";
    UIElement column(UI_GROUP_VERTICAL, "column", 0, 0);
    auto* label = new UIString(text, false);
    label->MakeAutoLayoutToFrame();
    column.AddElement(label);
    column.CalculateLayout(300, 400);
    EXPECT_EQ(label->Frame().Width(), 300);
    EXPECT_EQ(label->Frame().Height(), TextSize(text, 300).y);
}

TEST_F(UIStringTest, ButtonHeightSizesAndPlacesTheTextAsOnAButton)
{
    float buttonHeight = 0, offset = 0;
    ButtonMetrics(&buttonHeight, &offset);
    ASSERT_GT(offset, 0);
    const char* tall = "a\nb\nc";
    ASSERT_GE(TextSize(tall, 0).y, buttonHeight);

    struct Case {
        const char* text;
        bool buttonHeight;
        float height;
    };
    const Case cases[] = {
        {"Gain", false, TextSize("Gain", 0).y},
        {"Gain", true, buttonHeight},
        {tall, false, TextSize(tall, 0).y},
        {tall, true, TextSize(tall, 0).y + offset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.buttonHeight ? ", button height" : ""));
        UIString label(c.text, fFont, kWhite, c.buttonHeight);
        float width = 0, height = 0;
        label.GetPreferredSize(&width, &height);
        EXPECT_EQ(height, c.height);
    }

    UIString plain("Gain", fFont, kWhite, false);
    UIString onButton("Gain", fFont, kWhite, true);
    const PRect asText = InkOf(plain);
    ASSERT_TRUE(asText.IsValid());
    EXPECT_EQ(InkOf(onButton).top, asText.top + offset);
    EXPECT_EQ(InkOf(onButton).left, asText.left);
}

TEST_F(UIStringTest, AlignmentAndStringOffsetMoveTheText)
{
    const float textWidth = Measure("Gain");
    constexpr float kFrameWidth = 121;
    struct Case {
        int alignment;
        PPoint offset;
        PPoint moved;
    };
    const Case cases[] = {
        {0, PPoint(0, 0), PPoint(0, 0)},
        {1, PPoint(0, 0), PPoint(std::floor((kFrameWidth - textWidth) * 0.5f + 0.5f), 0)},
        {2, PPoint(0, 0), PPoint(kFrameWidth - textWidth, 0)},
        {2, PPoint(-3, 5), PPoint(kFrameWidth - textWidth - 3, 5)},
        {7, PPoint(0, 0), PPoint(0, 0)},
    };
    UIString reference("Gain", fFont, kWhite, false);
    const PRect left = InkOf(reference);
    ASSERT_TRUE(left.IsValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        UIString label("Gain", fFont, kWhite, false);
        label.ResizeTo(kFrameWidth, 20, false);
        label.SetAlignment(c.alignment);
        EXPECT_EQ(label.SetStringOffset(c.offset.x, c.offset.y), &label);
        EXPECT_EQ(InkOf(label).LeftTop(), left.LeftTop() + c.moved);
    }
}

TEST_F(UIStringTest, SetColorFadesTheShadowWithTheTextButCountsTokensOpaque)
{
    struct Case {
        const char* what;
        std::uint32_t shadowColor;
        std::uint32_t color;
        std::uint32_t shadowAfter;
    };
    const Case cases[] = {
        {"opaque", 0x400000FF, 0xFF123456, 0xFF0000FF},
        {"alpha 0xAB", kShadowBlue, 0xAB123456, 0x030000FF},
        {"alpha 0xAA", kShadowBlue, 0xAA123456, 0x000000FF},
        {"transparent", kShadowBlue, 0x00000001, 0x000000FF},
        {"token", 0x200000FF, kTextToken, 0xFF0000FF},
        // A token shadow would become an unrelated ARGB colour.
        {"token shadow", 0xF00000, 0x80123456, 0xF00000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UIString label("Gain", 0xFF010101, UI_SHADOW_DROP, c.shadowColor, fFont, 0, 0);
        EXPECT_EQ(label.SetColor(c.color), &label);
        EXPECT_EQ(label.Color(), c.color);
        EXPECT_EQ(label.ShadowColor(), c.shadowAfter);
    }

    // The same colour again changes nothing; the setter without redraw
    // leaves the shadow alone.
    UIString label("Gain", kTextRed, UI_SHADOW_DROP, kShadowBlue, fFont, 0, 0);
    label.SetColor(kTextRed);
    label.SetColorNoInvalidate(0x10203040);
    EXPECT_EQ(label.Color(), 0x10203040u);
    EXPECT_EQ(label.ShadowColor(), kShadowBlue);
}

// --- in a window ------------------------------------------------------------------------

// A 300 x 120 window whose plain root leaves its children where they are put.
class UIStringWindowTest : public UIStringTest
{
protected:
    void SetUp() override
    {
        UIStringTest::SetUp();
        window = new TestWindow(300, 120);
        root = test_support::PlainElement(PRect(0, 0, 10, 10), "root");
        window->SetRootElement(root, false, true, false);
        window->RunMainThreadPass();
    }
    void TearDown() override
    {
        window->Quit();
        UIStringTest::TearDown();
    }

    // Adds the label at `frame` and draws the window.
    UIString* Show(UIString* label, PRect frame)
    {
        root->AddElement(label);
        label->SetFrame(frame);
        window->Invalidate();
        window->RunMainThreadPass();
        return label;
    }

    // The ink of the label in the window: the pixels that differ from its
    // background fill, read at the frame's corner (a blend of an opaque fill
    // may round a channel down by one).
    PRect WindowInk(const UIString& label)
    {
        const PRect frame = label.Frame();
        return InkBounds([this](int x, int y) { return window->Pixel(x, y); }, frame,
                         window->Pixel(int(frame.left), int(frame.top)));
    }

    // Calls `visit` with each pixel of the frame.
    void ForEachPixel(PRect frame, const std::function<void(std::uint32_t)>& visit)
    {
        for (int y = int(frame.top); y < int(frame.bottom); y++)
            for (int x = int(frame.left); x < int(frame.right); x++)
                visit(window->Pixel(x, y));
    }

    TestWindow* window = nullptr;
    UIElement* root = nullptr;
};

// Shadow copies widen the ink by their offsets; the adaptive shadow shows
// only over a light background.
TEST_F(UIStringWindowTest, ShadowKindsDrawTheirCopiesAroundTheText)
{
    ASSERT_EQ(p_resolve_color(kTextToken), kTextToken) << "a colour manager is installed";
    struct Case {
        const char* what;
        UIShadowType kind;
        std::uint32_t background;
        std::uint32_t color;
        float left, top, right, bottom; // growth of the ink over the plain text's
    };
    const Case cases[] = {
        {"none", UI_SHADOW_NONE, kWhite, kTextRed, 0, 0, 0, 0},
        {"adaptive, light", UI_SHADOW_ADAPTIVE, kWhite, kTextRed, 0, 0, 1, 1},
        {"adaptive, dark", UI_SHADOW_ADAPTIVE, kBlack, kTextRed, 0, 0, 0, 0},
        {"outline", UI_SHADOW_OUTLINE, kBlack, kTextRed, 1, 1, 1, 1},
        {"drop", UI_SHADOW_DROP, kWhite, kTextRed, 0, 0, 2, 2},
        {"thick outline", UI_SHADOW_THICK_OUTLINE, kWhite, kTextRed, 2, 2, 2, 2},
        // Tokens are drawn (black without a colour manager) and keep the
        // shadow.
        {"drop, token colour", UI_SHADOW_DROP, kWhite, kTextToken, 0, 0, 2, 2},
    };
    const PRect frame(20, 20, 20 + Measure("Gain") + 12, 20 + TextSize("Gain", 0).y + 12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto ink = [&](UIShadowType kind) {
            auto* label = new UIString("Gain", kWhite, kind, kShadowBlue, fFont, 0, 0);
            label->SetColor(c.color);
            label->SetBackgroundColor(c.background);
            label->SetStringOffset(4, 4);
            Show(label, frame);
            const PRect bounds = WindowInk(*label);
            root->RemoveElement(label, false);
            return bounds;
        };
        const PRect plain = ink(UI_SHADOW_NONE);
        ASSERT_TRUE(plain.IsValid());
        const PRect shadowed = ink(c.kind);
        EXPECT_EQ(shadowed, PRect(plain.left - c.left, plain.top - c.top, plain.right + c.right,
                                  plain.bottom + c.bottom));
    }

    // A token colour without a colour manager is opaque black.
    auto* label = new UIString("Gain", fFont, kTextToken, false);
    label->SetBackgroundColor(kWhite);
    Show(label, frame);
    std::uint32_t darkest = 0xFFFFFF;
    ForEachPixel(frame, [&](std::uint32_t p) { darkest = std::min(darkest, p & 0xFFFFFF); });
    EXPECT_LE(darkest, 0x030303u);
}

// Over a dark background the adaptive look lifts the dim grey label colour.
TEST_F(UIStringWindowTest, AdaptiveShadowLiftsDimGreyOverDarkBackgrounds)
{
    const PRect frame(20, 20, 20 + Measure("Gain") + 12, 20 + TextSize("Gain", 0).y + 12);
    struct Case {
        std::uint32_t color;
        bool enabled;
        std::uint32_t drawn;
    };
    const Case cases[] = {
        {0xFF787878, true, 0xFFBBBBBB},
        {0xFF787878, false, 0xFF808080},
        {0xFF787879, true, 0xFF787879},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drawn);
        auto* label = new UIString("Gain", c.color, UI_SHADOW_ADAPTIVE, kShadowBlue, fFont, 0, 0);
        label->SetBackgroundColor(kBlack);
        label->SetEnabled(c.enabled);
        Show(label, frame);
        // Grey text over black: every pixel grey, the brightest one the
        // colour drawn (blending may take a few steps off); a blue shadow
        // would show.
        std::uint32_t brightest = 0;
        int coloured = 0;
        ForEachPixel(frame, [&](std::uint32_t p) {
            const std::uint32_t red = (p >> 16) & 0xFF;
            brightest = std::max(brightest, red);
            coloured += (p & 0xFF) > red + 2 ? 1 : 0;
        });
        const std::uint32_t drawnRed = (c.drawn >> 16) & 0xFF;
        EXPECT_LE(brightest, drawnRed);
        EXPECT_GE(brightest + kBlendLoss, drawnRed);
        EXPECT_EQ(coloured, 0);
        root->RemoveElement(label, false);
    }
}

// Same text: nothing; without relayout: the text changes, nothing is
// redrawn; relayout at the frame's size: redrawn; at another size: laid out
// as well; a lock reserved for another thread: nothing changes.
TEST_F(UIStringWindowTest, SetTextRedrawsAndAsksForLayoutOnlyAsNeeded)
{
    auto* resizing = new UIString("wave", fFont, kWhite, false);
    auto* fixed = new UIString("wave", kWhite, UI_SHADOW_NONE, 0, fFont, 0, 0);
    const PPoint size = TextSize("wave", 0);
    Show(resizing, PRect(10, 10, 10 + size.x, 10 + size.y));
    Show(fixed, PRect(10, 50, 80, 70));
    ASSERT_EQ(Measure("evaw"), Measure("wave"));

    PThread other([] {});
    ASSERT_EQ(other.WaitFor(), 0);
    struct Step {
        UIString* label;
        const char* text;
        bool relayout;
        bool reserved;
        const char* shown;
        bool redraw;
        bool layout;
    };
    const Step steps[] = {
        {resizing, "wave", true, false, "wave", false, false},
        {resizing, "wave wave", false, false, "wave wave", false, false},
        {resizing, "evaw", true, false, "evaw", true, false},
        {resizing, "wave wave", true, true, "evaw", false, false},
        {resizing, "wave wave", true, false, "wave wave", true, true},
        {fixed, "a much longer text", true, false, "a much longer text", true, false},
        {fixed, nullptr, false, false, "", false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text != nullptr ? step.text : "null");
        window->RunMainThreadPass();
        ASSERT_FALSE(window->DirtyRect().IsValid());
        ASSERT_FALSE(window->IsLayoutPending());
        window->AllowLockingForOneThread(step.reserved ? other.ID() : 0);
        step.label->SetText(step.text, step.relayout);
        window->AllowLockingForOneThread(0);
        EXPECT_STREQ(step.label->Text(), step.shown);
        EXPECT_EQ(window->DirtyRect().IsValid(), step.redraw);
        if (step.redraw) {
            EXPECT_EQ(window->DirtyRect() | step.label->Frame(), window->DirtyRect());
        }
        EXPECT_EQ(window->IsLayoutPending(), step.layout);
    }
}

TEST_F(UIStringWindowTest, SetFontResizesTheLabelAndAsksForLayout)
{
    auto* label = Show(new UIString("wave", fFont, kWhite, false), PRect(10, 10, 20, 20));
    window->RunMainThreadPass();
    PFont* big = fEngine->GetFont(nullptr, 0, 30, 0);
    ASSERT_NE(big, nullptr);
    label->SetFont(big);
    EXPECT_EQ(label->Font(), big);
    int width = 0, height = 0;
    fEngine->GetTextExtents("wave", 4, big, &width, &height);
    EXPECT_EQ(label->Frame().Width(), float(width));
    EXPECT_TRUE(window->IsLayoutPending());
    EXPECT_TRUE(window->DirtyRect().IsValid());
    big->Release();
}

// Entering and leaving redraw the label, which shows the hover colour in
// between; a press while hovered calls the click function.
TEST_F(UIStringWindowTest, HoverColourAndClickFollowThePointer)
{
    auto* label = Show(new UIString("Gain", fFont, kWhite, false), PRect(20, 20, 80, 40));
    label->SetBackgroundColor(kBlack);
    label->SetFlags(label->Flags() | UI_REQUIRES_MOUSE_MOVED_EVENTS |
                    UI_REQUIRES_MOUSE_DOWN_EVENTS);
    std::atomic<int> clicks{0};
    label->fClickFunction = [&](UIString* clicked) {
        EXPECT_EQ(clicked, label);
        clicks++;
    };
    window->OpenWindow();
    // White text, or the hover colour's red 0x9B.
    auto hoverShown = [&] {
        window->RunMainThreadPass();
        std::uint32_t brightest = 0;
        ForEachPixel(label->Frame(),
                     [&](std::uint32_t p) { brightest = std::max(brightest, (p >> 16) & 0xFF); });
        const bool white = brightest + kBlendLoss >= 0xFF;
        EXPECT_TRUE(white || (brightest <= 0x9B && brightest + kBlendLoss >= 0x9B)) << brightest;
        return !white;
    };
    EXPECT_FALSE(hoverShown());

    struct Step {
        PPoint move;
        bool hovered;
    };
    for (const Step step : {Step{PPoint(30, 30), true}, Step{PPoint(200, 100), false}}) {
        window->RunMainThreadPass();
        window->Move(step.move).ReplayScript();
        EXPECT_EQ(label->IsHovered(), step.hovered);
        EXPECT_TRUE(window->DirtyRect().IsValid());
        EXPECT_EQ(hoverShown(), step.hovered);
        // A press on the label counts only while the pointer hovers it.
        window->Press(PPoint(30, 30)).ReleaseButtons(PPoint(30, 30)).ReplayScript();
        test_support::WaitForInputIdle(window);
        EXPECT_EQ(clicks.load(), 1);
    }
}

TEST_F(UIStringTest, PressCallsTheFunctionForItsClickCount)
{
    struct Case {
        const char* what;
        bool single, multi, click, hovered;
        int clicks;
        int buttons;
        const char* called;
    };
    const Case cases[] = {
        {"single", true, true, true, true, 1, 1, "single 0"},
        {"single, secondary", true, false, false, false, 1, 2, "single 1"},
        {"double", true, true, true, true, 2, 1, "multi 0"},
        {"triple, secondary", false, true, false, false, 3, 2, "multi 1"},
        {"click, hovered", false, false, true, true, 1, 1, "click"},
        {"click, not hovered", false, false, true, false, 1, 1, ""},
        {"double falls to click", true, false, true, true, 2, 1, "click"},
        {"single falls to click", false, true, true, true, 1, 1, "click"},
        {"nothing applies", true, false, false, true, 2, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UIString label("Gain", fFont, kWhite, false);
        std::string called;
        if (c.single)
            label.fSingleClickFunction = [&](UIString*, bool other) {
                called = std::string("single ") + (other ? "1" : "0");
            };
        if (c.multi)
            label.fMultiClickFunction = [&](UIString*, bool other) {
                called = std::string("multi ") + (other ? "1" : "0");
            };
        if (c.click)
            label.fClickFunction = [&](UIString*) { called = "click"; };
        if (c.hovered)
            label.MouseMoved(PPoint(1, 1), UI_TRANSIT_ENTERED, nullptr);
        label.MouseMoved(PPoint(1, 1), UI_TRANSIT_INSIDE, nullptr);
        label.MouseDown(PPoint(1, 1), c.buttons, 0, c.clicks);
        EXPECT_EQ(called, c.called);
    }

    // A function may delete the label it was called for.
    auto* doomed = new UIString("Gain", fFont, kWhite, false);
    doomed->fSingleClickFunction = [](UIString* label, bool) { delete label; };
    doomed->MouseDown(PPoint(1, 1), 1, 0, 1);
}

} // namespace
