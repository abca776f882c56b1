/*
 * Checks how a labelled row measures its label and child, places them in a given width and draws
 * the label. Expected values are built from the font engine's own text widths and button height,
 * not from fixed pixel counts. In the two-pass tests CalculateLayoutBottomToTop gathers the size
 * limits, then CalculateLayoutTopToBottom gets a width and settles whether the label stands in
 * front, above or is hidden. The group remembers that choice and its next measuring pass uses it,
 * so the order of calls matters. Drawing tests render into a GuardedCanvas and read the pixels
 * back.
 */
#include "ui/elements/UILabelGroup.h"

#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/widgets/UIString.h"

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/NonFinite.h"
#include "tests/support/NullElementWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::GuardedCanvas;
using test_support::NullElementWindow;

using test_support::kInf;
using test_support::kNaN;

// Counts redraws, can refuse its lock and dims disabled elements to a
// colour of its own.
class StandInWindow : public NullElementWindow
{
public:
    // A false result stands for a view hierarchy that could not be locked; the label test expects
    // the old text to survive it.
    bool LockViewHierarchy() override { return !refuseLock; }
    // Counts calls whatever their rectangle, so a test expecting one redraw also notices a doubled
    // one.
    void Invalidate(PRect, int, UIElement*) override { redraws++; }
    std::uint32_t MakeDisabledColor(std::uint32_t) override { return kDisabledColor; }

    // Opaque green without red, the reverse of the label colour in the disabled drawing test, so
    // the sums of the two channels tell which colour was used.
    static constexpr std::uint32_t kDisabledColor = 0xFF00FF00u;
    bool refuseLock = false;
    int redraws = 0;
};

// A child whose preferred size is its minimum (the base measuring).
UIElement* Box(float minWidth, float maxWidth, float height)
{
    // The same height goes in as minimum and maximum, which fixes it, while the width may stretch
    // from minWidth to maxWidth. Callers hand the element to a group or column and do not delete
    // it themselves.
    return new UIElement(UI_FLAGS_NONE, minWidth, maxWidth, height, height, 0, 0);
}

// Holds the measures the expectations are made of. Where they add 8 to a label's width, that is
// the gap expected between the label and the child.
class UILabelGroupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This reference is given back in TearDown, so a test may use fFont but must not release
        // it.
        fFont = fEngine->GetSystemFont();
        fButtonHeight = fEngine->GetStandardButtonHeight(nullptr, nullptr);
    }
    // Runs after the locals of the test body are gone and before the fixture's members are
    // destroyed, so the font is released while the engine still exists.
    void TearDown() override { fFont->Release(); }

    // The label's width as the font engine measures the text.
    float LabelWidth(const char* text) const
    {
        return float(fEngine.Measure(text, int(std::strlen(text)), fFont));
    }

    // The child's offset from the group's left-top.
    static PPoint ChildOffset(const UIElement& group)
    {
        // Both frames are in the same coordinates, so the difference does not depend on where the
        // group was moved: a group at x 10 with a child at x 110 gives 100. The group must have a
        // child.
        return group.ChildAt(0)->Frame().LeftTop() - group.Frame().LeftTop();
    }

    DefaultFontEngine fEngine;
    PFont* fFont = nullptr;
    float fButtonHeight = 0;
};

// The expected offset is the larger of the divider and w + 8. A divider of 100 is taken as it is;
// w - 4 would cut into the label, and 0, -1 and NaN give no usable place, so these four end at w +
// 8.
TEST_F(UILabelGroupTest, ChildStartsAtGivenDividerButNeverOverlapsTheLabel)
{
    const float w = LabelWidth("Volume");
    // The two assertions keep the cases meaningful: w - 4 stays positive, and 100 really lies
    // beyond w + 8.
    ASSERT_GT(w, 8);
    ASSERT_LT(w + 8, 100);
    struct Case {
        float divider;
        float expected;
    };
    for (Case c :
         {Case{100, 100}, Case{w - 4, w + 8}, Case{0, w + 8}, Case{-1, w + 8}, Case{kNaN, w + 8}}) {
        SCOPED_TRACE(c.divider);
        UILabelGroup group("Volume", c.divider, Box(50, 400, 20), 0, nullptr, 0xFFFFFFFF);
        // A position away from the origin reveals a mix-up between offsets inside the group and
        // the coordinates of its frame.
        group.MoveTo(PPoint(10, 5), false);
        group.CalculateLayout(300, 0);
        EXPECT_EQ(ChildOffset(group), PPoint(c.expected, 0));
        EXPECT_EQ(group.ActualDivider(), c.expected);
        // The child gets what the divider leaves. For a divider of 100 that is 200, inside its
        // limits of 50 to 400, so no clamping blurs the result.
        EXPECT_EQ(group.ChildAt(0)->Frame().Width(), 300 - c.expected);
    }
}

// Label in front, measured without a previous arrangement: height from the
// standard button, minimum width from the options.
TEST_F(UILabelGroupTest, FirstMeasureFollowsTheOptions)
{
    const float w = LabelWidth("Volume");
    struct Case {
        int options;
        float minWidth;
        float givenPreferredWidth; // set before the first measure; -1 none
    };
    // Option 0x2 drops the label from the minimum width, leaving the child's 150; 0x4 lets the two
    // be stacked, so the wider one counts. With 0 or 0x1 alone the minimum is still label, gap and
    // child.
    for (Case c : {Case{0, w + 8 + 150, -1}, Case{0x2, 150, -1}, Case{0x4, std::max(w, 150.0f), -1},
                   Case{0x1, w + 8 + 150, -1}, Case{0, w + 8 + 150, 500}}) {
        SCOPED_TRACE(c.options);
        // The child comes before the divider here, while other tests pass the divider first; the
        // group can be constructed either way.
        UILabelGroup group("Volume", Box(150, 400, 10), -1, c.options, nullptr, 0xFFFFFFFF);
        // Measuring replaces a preferred width set beforehand: the last case sets 500 and still
        // expects w + 8 + 150.
        group.SetPreferredSize(c.givenPreferredWidth, -1);
        group.CalculateLayoutBottomToTop();
        float minWidth = 0, minHeight = 0, prefWidth = 0, prefHeight = 0;
        group.GetSizeLimits(&minWidth, nullptr, &minHeight, nullptr, nullptr, nullptr);
        group.GetPreferredSize(&prefWidth, &prefHeight);
        EXPECT_EQ(minWidth, c.minWidth);
        EXPECT_EQ(prefWidth, w + 8 + 150);
        EXPECT_EQ(minHeight, std::max(fButtonHeight, 10.0f));
        EXPECT_EQ(prefHeight, std::max(fButtonHeight, 10.0f));
    }
}

// One group goes through a narrow pass, a repeated one, a new measuring and a wide pass, each
// building on the arrangement the previous step left.
TEST_F(UILabelGroupTest, NarrowRowPutsLabelAboveAndBackInFront)
{
    const float w = LabelWidth("Volume");
    UILabelGroup group("Volume", Box(150, 400, 20), -1, 0x1 | 0x4, nullptr, 0xFFFFFFFF);
    group.MoveTo(PPoint(10, 5), false);
    group.CalculateLayoutBottomToTop();

    // Room beside the child: half the label.
    const float narrow = 150 + std::floor(w / 2);
    EXPECT_TRUE(group.CalculateLayoutTopToBottom(narrow, 100));
    EXPECT_TRUE(group.IsLabelShown());
    EXPECT_TRUE(group.IsLabelAbove());
    EXPECT_EQ(ChildOffset(group), PPoint(0, fButtonHeight));
    EXPECT_EQ(group.ChildAt(0)->Frame().Width(), narrow);
    // The same width again changes nothing, so the result is false. True reports a switch between
    // label in front, above and hidden.
    EXPECT_FALSE(group.CalculateLayoutTopToBottom(narrow, 100));

    // Measured in the arrangement the last pass chose.
    group.CalculateLayoutBottomToTop();
    float minWidth = 0, minHeight = 0, maxHeight = 0, prefHeight = 0;
    group.GetSizeLimits(&minWidth, nullptr, &minHeight, &maxHeight, nullptr, nullptr);
    group.GetPreferredSize(nullptr, &prefHeight);
    // Stacked parts share the width, so the larger minimum counts and the gap of 8 drops out;
    // their heights add up instead.
    EXPECT_EQ(minWidth, std::max(150.0f, w));
    EXPECT_EQ(minHeight, fButtonHeight + 20);
    EXPECT_EQ(maxHeight, fButtonHeight + 20);
    EXPECT_EQ(prefHeight, fButtonHeight + 20);

    EXPECT_TRUE(group.CalculateLayoutTopToBottom(300, 100));
    EXPECT_FALSE(group.IsLabelAbove());
    EXPECT_EQ(ChildOffset(group), PPoint(w + 8, 0));
}

TEST_F(UILabelGroupTest, NarrowRowHidesLabelAndGivesChildTheWholeWidth)
{
    const float w = LabelWidth("Volume");
    UILabelGroup group("Volume", Box(150, 400, 20), -1, 0x1 | 0x2, nullptr, 0xFFFFFFFF);
    group.CalculateLayoutBottomToTop();
    const float narrow = 150 + std::floor(w / 2);
    EXPECT_TRUE(group.CalculateLayoutTopToBottom(narrow, 40));
    EXPECT_FALSE(group.IsLabelShown());
    EXPECT_EQ(ChildOffset(group), PPoint(0, 0));
    EXPECT_EQ(group.ChildAt(0)->Frame().Width(), narrow);

    // The label is white on a black ground, so a single drawn pixel of it would count as changed.
    GuardedCanvas canvas(200, 60, 0xFF000000);
    PBufferWindow view = canvas.View();
    group.Render(&view);
    EXPECT_EQ(canvas.CountChanged(0xFF000000), 0);
}

// After a narrow pass hid the label or put it above a child of fixed width,
// an invalidated group is measured with the label in front again, with room
// for the label beside the child.
TEST_F(UILabelGroupTest, InvalidatedGroupMeasuresTheLabelInFrontAgain)
{
    const float w = LabelWidth("Volume");
    // Keeps the label narrower than the child, so that the maximum of the stacked arrangement is
    // the child's 150 and not the label's width.
    ASSERT_LT(w, 150);
    for (int options : {0x1 | 0x2, 0x1 | 0x4}) {
        SCOPED_TRACE(options);
        UILabelGroup group("Volume", Box(150, 150, 20), -1, options, nullptr, 0xFFFFFFFF);
        group.CalculateLayoutBottomToTop();
        EXPECT_TRUE(group.CalculateLayoutTopToBottom(150 + std::floor(w / 2), 60));
        // Measured in the narrow arrangement, the group allows no more than the child's 150. A
        // parent keeping to that maximum would never offer the width that brings the label back in
        // front.
        group.CalculateLayoutBottomToTop();
        float maxWidth = 0;
        group.GetSizeLimits(nullptr, &maxWidth, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(maxWidth, 150);

        // Drops the remembered arrangement. The next measuring alone must restore the label, which
        // is why its state is checked before another width is handed out.
        group.InvalidateLayout();
        group.CalculateLayoutBottomToTop();
        float prefWidth = 0;
        group.GetSizeLimits(nullptr, &maxWidth, nullptr, nullptr, nullptr, nullptr);
        group.GetPreferredSize(&prefWidth, nullptr);
        EXPECT_EQ(prefWidth, w + 8 + 150);
        EXPECT_EQ(maxWidth, w + 8 + 150);
        EXPECT_TRUE(group.IsLabelShown());
        EXPECT_FALSE(group.IsLabelAbove());
        group.CalculateLayout(prefWidth, 60);
        EXPECT_EQ(ChildOffset(group), PPoint(w + 8, 0));
    }
}

// With w at 40 the wanted divider is 100 and the row 210 wide, which leaves 60 beside the child's
// minimum of 150. The label and its gap need 48, so the shrinking group moves its divider to 60.
// The other keeps 100, and its child extends 40 past the row.
TEST_F(UILabelGroupTest, NarrowRowGivesUpWantedDividerWhileLabelFits)
{
    const float w = LabelWidth("Volume");
    // Room beside the child: the label and 20 pixels, the wanted divider 40
    // more. Without option 0x1 the wanted divider is kept.
    UILabelGroup shrinking("Volume", w + 60, Box(150, 400, 20), 0x1, nullptr, 0xFFFFFFFF);
    UILabelGroup keeping("Volume", w + 60, Box(150, 400, 20), 0x4, nullptr, 0xFFFFFFFF);
    for (UILabelGroup* group : {&shrinking, &keeping}) {
        group->CalculateLayoutBottomToTop();
        // False for both: moving the divider is not reported as a change while the label stays in
        // front.
        EXPECT_FALSE(group->CalculateLayoutTopToBottom(150 + w + 20, 40));
    }
    EXPECT_EQ(ChildOffset(shrinking), PPoint(w + 20, 0));
    EXPECT_EQ(ChildOffset(keeping), PPoint(w + 60, 0));
    EXPECT_EQ(keeping.ChildAt(0)->Frame().Width(), 150);
}

// A divider of -2 asks for an automatic one. Such rows agree on the widest divider in the column;
// a fixed row counts towards that width but keeps its own value.
TEST_F(UILabelGroupTest, AutomaticDividersLineUpAcrossRows)
{
    const float shortWidth = LabelWidth("Pan");
    const float longWidth = LabelWidth("Resonance");
    ASSERT_LT(shortWidth, longWidth);
    // Fixed dividers above and below the widest automatic one; the fixed
    // row has an empty label.
    for (float fixed : {longWidth + 40, 8.0f}) {
        SCOPED_TRACE(fixed);
        // If the long label were 70 wide, the fixed dividers would be 110 and 8, and the automatic
        // rows would end at 110 and 78.
        const float widest = std::max(longWidth + 8, fixed);
        UIElement column(UI_GROUP_VERTICAL, "column", 0, 0);
        column.AddElement("Pan", Box(50, 400, 20), -2);
        column.AddElement("Resonance", Box(50, 400, 20), -2);
        // The cast cuts off fractions, so the later comparison with `fixed` needs a text width
        // that is a whole number.
        column.AddElement("", Box(50, 400, 20), int(fixed));
        // Claims the label group's kind without being one.
        column.AddElement(Box(50, 400, 20)->SetGroupKind(UI_GROUP_LABEL));
        column.MoveTo(PPoint(3, 7), false);
        column.CalculateLayout(400, 0);

        // The casts are limited to the three rows made from a label; the fourth child is a plain
        // element that the column must not treat as a label group.
        for (int row = 0; row < 2; row++) {
            auto* group = static_cast<UILabelGroup*>(column.ChildAt(row));
            EXPECT_EQ(group->RequestedDivider(), widest);
            EXPECT_EQ(ChildOffset(*group).x, widest);
        }
        auto* fixedRow = static_cast<UILabelGroup*>(column.ChildAt(2));
        EXPECT_EQ(fixedRow->RequestedDivider(), fixed);
        EXPECT_EQ(ChildOffset(*fixedRow).x, fixed);
    }
}

// The infinite divider and the odd widths, also passed as heights, must still give a finite
// position and a child between 150 and 400 wide, even if it does not fit the row.
TEST_F(UILabelGroupTest, HostileSizesKeepTheChildWithinItsLimits)
{
    for (float width : {kNaN, -kInf, -100.0f, 0.0f, kInf, 1e30f}) {
        for (int options : {0, 0x1 | 0x4, 0x1 | 0x2}) {
            SCOPED_TRACE(std::to_string(width) + " options " + std::to_string(options));
            UILabelGroup group("Volume", kInf, Box(150, 400, 20), options, nullptr, 0xFFFFFFFF);
            group.CalculateLayoutBottomToTop();
            group.CalculateLayoutTopToBottom(width, width);
            const PRect child = group.ChildAt(0)->Frame();
            EXPECT_TRUE(std::isfinite(child.left) && std::isfinite(child.top));
            EXPECT_LE(child.left, UIElement::kNoLimit);
            EXPECT_GE(child.Width(), 150);
            EXPECT_LE(child.Width(), 400);
            EXPECT_EQ(child.Height(), 20);
        }
    }
}

// The gap of 8 is measured even without a child, and the placing pass has nothing to report.
TEST_F(UILabelGroupTest, WithoutChildMeasuresTheLabelAndPlacesNothing)
{
    const float w = LabelWidth("Volume");
    UILabelGroup group(PString("Volume"), 0xFFFFFFFF);
    group.CalculateLayoutBottomToTop();
    float prefWidth = 0, prefHeight = 0;
    group.GetPreferredSize(&prefWidth, &prefHeight);
    EXPECT_EQ(prefWidth, w + 8);
    EXPECT_EQ(prefHeight, fButtonHeight);
    EXPECT_FALSE(group.CalculateLayoutTopToBottom(200, 30));
}

TEST_F(UILabelGroupTest, SetLabelRedrawsOnlyForNewTextItCouldStore)
{
    StandInWindow window;
    UILabelGroup group("Volume", -1, Box(50, 400, 20), 0, nullptr, 0xFFFFFFFF);
    // Without a window there would be no lock to refuse and no redraw to count.
    UIElement::SetWindowAndCallAttachedToWindowRecursive(&group, &window);

    // Setting the text already shown must not cost a redraw.
    group.SetLabel("Volume", true);
    EXPECT_EQ(window.redraws, 0);
    group.SetLabel("Gain", true);
    EXPECT_STREQ(group.Label(), "Gain");
    EXPECT_EQ(window.redraws, 1);

    // A refused lock leaves both the text and the redraw count as they were, so the caller sees no
    // half-done change.
    window.refuseLock = true;
    group.SetLabel("Level", true);
    EXPECT_STREQ(group.Label(), "Gain");
    EXPECT_EQ(window.redraws, 1);

    window.refuseLock = false;
    // Null empties the label, and false as second argument stores the text without asking for a
    // redraw.
    group.SetLabel(nullptr, false);
    EXPECT_STREQ(group.Label(), "");
    EXPECT_EQ(window.redraws, 1);
    // Undoes the manual attaching while both the window and the group still exist.
    UIElement::ResetWindowAndCallDetachedFromWindowRecursive(&group);
}

TEST_F(UILabelGroupTest, DisabledGroupDrawsInWindowOverlayColor)
{
    StandInWindow window;
    UILabelGroup group("Volume", -1, Box(50, 400, 20), 0x100, nullptr, 0xFFFF0000);
    UIElement::SetWindowAndCallAttachedToWindowRecursive(&group, &window);
    group.MoveTo(PPoint(4, 4), false);
    // Ink of each colour channel over the canvas.
    auto ink = [&group](bool enabled) {
        group.SetEnabled(enabled);
        GuardedCanvas canvas(120, 40, 0xFF000000);
        PBufferWindow view = canvas.View();
        group.Render(&view);
        EXPECT_TRUE(canvas.GuardsIntact());
        std::uint32_t red = 0, green = 0;
        for (int y = 0; y < 40; y++) {
            for (int x = 0; x < 120; x++) {
                red += (canvas.At(x, y) >> 16) & 0xFF;
                green += (canvas.At(x, y) >> 8) & 0xFF;
            }
        }
        return std::vector<std::uint32_t>{red, green};
    };
    const std::vector<std::uint32_t> enabled = ink(true);
    EXPECT_GT(enabled[0], 0u);
    EXPECT_EQ(enabled[1], 0u);
    const std::vector<std::uint32_t> disabled = ink(false);
    // No red at all may remain: the window's colour replaces the label's own and is not mixed with
    // it.
    EXPECT_EQ(disabled[0], 0u);
    EXPECT_GT(disabled[1], 0u);
    UIElement::ResetWindowAndCallDetachedFromWindowRecursive(&group);
}

// Without option 0x100 the label sits as the text of a standard button does:
// lower by the button's text offset.
TEST_F(UILabelGroupTest, LabelSitsAtTheButtonTextOffset)
{
    float textOffset = 0;
    fEngine->GetStandardButtonHeight(&textOffset, nullptr);
    ASSERT_GT(textOffset, 0);
    // The offset is compared in whole pixel rows, so a fraction would be lost in the cast below.
    ASSERT_EQ(textOffset, std::floor(textOffset));
    // The first row of ink.
    auto inkTop = [](int options) {
        UILabelGroup group("Volume", -1, Box(50, 400, 20), options, nullptr, 0xFFFFFFFF);
        group.MoveTo(PPoint(4, 6), false);
        GuardedCanvas canvas(120, 60, 0xFF000000);
        PBufferWindow view = canvas.View();
        group.Render(&view);
        for (int y = 0; y < 60; y++) {
            for (int x = 0; x < 120; x++) {
                if (canvas.At(x, y) != 0xFF000000)
                    return y;
            }
        }
        // Means no ink was found; the assertion on asText rejects it, as it does ink above the
        // group's top at 6.
        return -1;
    };
    const int asText = inkTop(0x100);
    ASSERT_GE(asText, 6);
    // If the text option put the first ink in row 9 and the offset were 3, the default must start
    // in row 12.
    EXPECT_EQ(inkTop(0), asText + int(textOffset));
}

// A caption and the text of the element beside it share one baseline,
// whichever of the two is larger; beside an element without text, a caption
// of any size sits on the baseline of a standard button's text.
TEST_F(UILabelGroupTest, CaptionSharesTheBaselineOfTheTextBesideIt)
{
    constexpr std::uint32_t kGround = 0xFF000000, kCaption = 0xFFFF0000, kText = 0xFF00FF00;
    // The last row holding ink of `colour` ("H" has no descender: its last
    // row lies on the baseline).
    auto inkBottom = [](GuardedCanvas& canvas, std::uint32_t colour) {
        // Picks the channel that tells the two colours apart: green for the child's text, red for
        // the caption.
        const int shift = colour == kText ? 8 : 16;
        int bottom = -1;
        // Rows are scanned downwards, so the last match is the lowest. The threshold of half
        // intensity ignores faint smoothed edges that could shift the result by a row.
        for (int y = 0; y < 90; y++)
            for (int x = 0; x < 320; x++)
                if (((canvas.At(x, y) >> shift) & 0xFFu) >= 0x80u)
                    bottom = y;
        return bottom;
    };
    auto font = [this](float size) { return fEngine->GetFont("system", 0, size, 0); };
    struct Case {
        const char* name;
        float captionSize; // 0: the label group's default font
        float textSize;    // 0: a child without text
        int options;
    };
    const Case cases[] = {
        {"large caption, small text", 22, 10, 0},
        {"small caption, large text", 9, 26, 0},
        {"as high as the text", 22, 10, UILabelGroup::kLabelHeightOfText},
        {"small caption, large text, as high as the text", 9, 26,
         UILabelGroup::kLabelHeightOfText},
        {"the default font, text beside it", 0, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PFont* captionFont = c.captionSize > 0 ? font(c.captionSize) : nullptr;
        PFont* textFont = font(c.textSize);
        auto* text = new UIString("HH", textFont, kText, false);
        UILabelGroup group("HH", -1, text, c.options, captionFont, kCaption);
        // The test gives up its fonts before layout and drawing, so the group and the string must
        // hold references of their own.
        if (captionFont != nullptr)
            captionFont->Release();
        textFont->Release();
        group.MoveTo(PPoint(4, 6), false);
        group.CalculateLayout(300, 0);
        GuardedCanvas canvas(320, 90, kGround);
        PBufferWindow view = canvas.View();
        group.Render(&view);
        // The child is rendered by its own call onto the same canvas, which puts both inks in one
        // set of rows.
        text->Render(&view);
        const int caption = inkBottom(canvas, kCaption);
        // Also rules out -1, so the comparison below cannot succeed because neither text was
        // drawn.
        ASSERT_GT(caption, 6);
        EXPECT_EQ(caption, inkBottom(canvas, kText));
        EXPECT_LE(text->Frame().bottom, group.Frame().bottom) << "the group holds its child";
        EXPECT_TRUE(canvas.GuardsIntact());
    }
    // Beside a box: the standard button's baseline, as a label in the
    // system font has it.
    auto boxCaption = [&](PFont* captionFont) {
        UILabelGroup group("HH", -1, Box(50, 400, 20), 0, captionFont, kCaption);
        group.MoveTo(PPoint(4, 6), false);
        group.CalculateLayout(300, 0);
        GuardedCanvas canvas(320, 90, kGround);
        PBufferWindow view = canvas.View();
        group.Render(&view);
        return inkBottom(canvas, kCaption);
    };
    PFont* large = font(20);
    // Null selects the default font. Equal bottom rows show that the caption's size does not move
    // its baseline.
    EXPECT_EQ(boxCaption(large), boxCaption(nullptr));
    large->Release();
}

TEST_F(UILabelGroupTest, ElementAddsTextAndLabelledChildren)
{
    UIElement panel(UI_GROUP_VERTICAL, "panel", 0, 0);
    UIElement* knob = Box(40, 40, 40);
    // Returns the panel itself, which allows calls to be chained.
    EXPECT_EQ(panel.AddElement("Title"), &panel);
    EXPECT_EQ(panel.AddElement("Cutoff", knob, 90), &panel);
    ASSERT_EQ(panel.CountChildren(), 2);

    auto* title = dynamic_cast<UIString*>(panel.ChildAt(0));
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title->Text(), "Title");
    EXPECT_EQ(title->Color(), 0xFF0000u);

    auto* group = dynamic_cast<UILabelGroup*>(panel.ChildAt(1));
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->Label(), "Cutoff");
    EXPECT_EQ(group->GivenDivider(), 90);
    EXPECT_EQ(group->ChildAt(0), knob);
    EXPECT_EQ(group->GroupKind(), UI_GROUP_LABEL);
    EXPECT_EQ(group->Flags(), 0xC3040u);
    // No layout was requested, so these are starting values and not the knob's 40 by 40. PRect
    // merely holds four numbers for one comparison, in the order minimum and maximum width, then
    // minimum and maximum height.
    float limits[4] = {};
    float weight = -1, ortho = -1;
    group->GetSizeLimits(&limits[0], &limits[1], &limits[2], &limits[3], &weight, &ortho);
    EXPECT_EQ(PRect(limits[0], limits[1], limits[2], limits[3]), PRect(1, 64000, 1, 1024));
    EXPECT_EQ(weight, 0);
    EXPECT_EQ(ortho, 0);

    // The panel cannot be labelled inside itself.
    EXPECT_EQ(panel.AddElement("Self", &panel, 0), nullptr);
    // The refused call must leave the tree untouched: no third child and no parent for the panel,
    // as a loop would keep a recursive walk from ending.
    EXPECT_EQ(panel.CountChildren(), 2);
    EXPECT_EQ(panel.Parent(), nullptr);
}

} // namespace
