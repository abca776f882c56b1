#include "ui/widgets/UITextControl.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PText2.h"

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

using test_support::DefaultFontEngine;

class UITextControlLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override { fFont = fEngine->GetSystemFont(); }
    void TearDown() override { fFont->Release(); }

    float Measure(const char* text) const
    {
        return float(fEngine.Measure(text, int(std::strlen(text)), fFont));
    }
    float ButtonHeight() const { return fEngine->GetStandardButtonHeight(nullptr, nullptr); }

    DefaultFontEngine fEngine;
    PFont* fFont = nullptr;
};

TEST_F(UITextControlLayoutTest, AutomaticDividerPutsTheBoxEightPixelsRightOfTheCaption)
{
    struct Case {
        const char* name;
        int flags;
        float inset; // the framed box stands 1 pixel inside the frame
    };
    const Case cases[] = {{"plain", 0, 0}, {"framed", UITextControl::kFramed, 1}};
    const PRect frame(10, 20, 250, 44);
    const float caption = Measure("Name");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UITextControl field(120, "Name", -1, c.flags);
        field.SetFrame(frame);
        field.RecalculateTextView();
        const PRect box = field.TextBox();
        EXPECT_FLOAT_EQ(box.left, frame.left + caption + 8 + c.inset);
        EXPECT_FLOAT_EQ(box.top, frame.top + c.inset);
        EXPECT_FLOAT_EQ(box.right, frame.right - c.inset);
        EXPECT_FLOAT_EQ(box.bottom, frame.bottom - c.inset);
    }
}

TEST_F(UITextControlLayoutTest, FixedDividerAndCaptionAboveShiftTheBox)
{
    const PRect frame(0, 0, 200, 60);
    UITextControl atLeft(120, "Name", 70, 0);
    atLeft.SetFrame(frame);
    atLeft.RecalculateTextView();
    EXPECT_FLOAT_EQ(atLeft.TextBox().left, 70);

    UITextControl above(120, "Name", -1, UITextControl::kCaptionAbove);
    above.SetFrame(frame);
    above.RecalculateTextView();
    // The caption's height as its text object lays it out.
    PText2 oracle("Name", fFont, 0xFF000000);
    int w = 0, h = 0;
    oracle.GetExtents(&w, &h);
    // The caption block: the caption's height and 8 pixels.
    EXPECT_FLOAT_EQ(above.Divider(), float(h) + 8);
    EXPECT_EQ(above.TextBox(), PRect(0, float(h) + 8, 200, 60));
}

TEST_F(UITextControlLayoutTest, FixedHeightHoldsEveryHeightAtTheButtonHeight)
{
    UITextControl field(100, "Name", -1, UITextControl::kFixedHeight);
    field.CalculatePreferredSize();
    float minW = 0, maxW = 0, minH = 0, maxH = 0, weight = 0, ortho = 0;
    field.GetSizeLimits(&minW, &maxW, &minH, &maxH, &weight, &ortho);
    float prefW = 0, prefH = 0;
    field.GetPreferredSize(&prefW, &prefH);
    EXPECT_FLOAT_EQ(prefH, ButtonHeight());
    EXPECT_FLOAT_EQ(minH, ButtonHeight());
    EXPECT_FLOAT_EQ(maxH, ButtonHeight());
    // The width: the field's own and the caption's with its gap.
    EXPECT_FLOAT_EQ(prefW, 100 + Measure("Name") + 8);
    EXPECT_FLOAT_EQ(minW, Measure("Name") + 8 + 32);
}

TEST_F(UITextControlLayoutTest, ConstructionDropsBit0x80AndMakesACaptionOnlyForAText)
{
    UITextControl plain(5, 0);
    UITextControl empty(5, "", -1, 0);
    UITextControl labelOnly("Name", -1, 0x80 | UITextControl::kFramed);
    // 0x80 never stays in the flag word.
    EXPECT_EQ(labelOnly.FlagWord(), UITextControl::kFramed);
    EXPECT_EQ(labelOnly.Label(), "Name");
    EXPECT_EQ(plain.Label(), "");
    empty.SetFrame(PRect(0, 0, 100, 20));
    empty.RecalculateTextView();
    EXPECT_FLOAT_EQ(empty.TextBox().left, 0);
}

TEST_F(UITextControlLayoutTest, MoveToTheSamePlaceDoesNotEvenRecomputeTheBox)
{
    UITextControl field(100, 0);
    field.SetFrame(PRect(0, 0, 100, 20));
    field.RecalculateTextView();
    // The element moved behind the field's back: its box is stale until
    // the field itself moves or is resized.
    field.SetFrame(PRect(50, 50, 150, 70));
    field.MoveTo(PPoint(50, 50), false);
    EXPECT_EQ(field.TextBox(), PRect(0, 0, 100, 20));
    field.ResizeTo(100, 20, false);
    EXPECT_EQ(field.TextBox(), PRect(0, 0, 100, 20));

    field.MoveTo(PPoint(60, 40), false);
    EXPECT_EQ(field.TextBox(), PRect(60, 40, 160, 60));
    field.ResizeTo(80, 24, false);
    EXPECT_EQ(field.TextBox(), PRect(60, 40, 140, 64));
}

TEST_F(UITextControlLayoutTest, SetTextShowsTheTextAndNullChangesNothing)
{
    UITextControl field(100, 0);
    field.SetText("abc");
    EXPECT_STREQ(field.Text(), "abc");
    field.SetText(static_cast<const char*>(nullptr));
    EXPECT_EQ(field.String(), "abc");
}

} // namespace
