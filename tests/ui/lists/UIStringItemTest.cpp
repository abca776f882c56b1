/*
 * Checks text rows of a list in three areas: their preferred size, what their setters keep, and
 * what they draw. Expected sizes are computed from the system font's metrics and from separate
 * text objects, so they hold for whichever font the engine supplies. The drawing tests build a
 * striped list with two rows, let it lay them out, render the rows straight onto a larger canvas
 * and compare single pixels. Layout has to come before rendering, because the rows get their
 * frames from the list.
 */
#include "ui/lists/UIStringItem.h"

#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/lists/UIList.h"

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::GuardedCanvas;

constexpr std::uint32_t kRowBackdrop = 0xFF101010u;
constexpr std::uint32_t kRowBackground = 0xFF204060u;
constexpr std::uint32_t kRowSelected = 0xFF3070F0u;
constexpr std::uint32_t kRowText = 0xFFFFFFFFu;
// kRowBackground under 0x20808080: each channel (0x80 x 0x20 + c x 0xE0) >> 8.
constexpr std::uint32_t kRowStriped = 0xFF2C4864u;

// Supplies the system font and the expected vertical measures. The font is held from SetUp to
// TearDown, so it is released while the engine member still exists.
class TextRowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fFont = engine->GetSystemFont();
        std::int32_t ascent = 0, minusDescent = 0, gap = 0;
        // With ascent 12, descent -4 and gap 1, the line height is 12 + 4 + 1 = 17.
        fFont->GetHeight(&ascent, &minusDescent, &gap);
        // The descent comes out negative.
        fLineHeight = float(ascent - minusDescent + gap);
    }
    void TearDown() override { fFont->Release(); }

    // Width and height of a text in the system font, as a text object of
    // its own lays it out.
    PPoint Extents(const char* text) const
    {
        PText2 oracle(text, fFont, kRowText);
        int width = 0, height = 0;
        oracle.GetExtents(&width, &height);
        return PPoint(float(width), float(height));
    }
    // Expected height of a one-line row: the text plus its margins. With a line height and text
    // height of 17 this is floor(6.8) + 17 + 1 = 24.
    float Block(const char* text) const
    {
        return std::floor(0.4f * fLineHeight) + Extents(text).y + 1;
    }
    // Expected top of the first line; a line height of 17 gives floor(3.4) + 1 = 4.
    float Top() const { return std::floor(0.2f * fLineHeight) + 1; }

    DefaultFontEngine engine;
    PFont* fFont = nullptr;
    float fLineHeight = 0;
};

TEST_F(TextRowTest, PreferredSizeOfOneAndTwoLines)
{
    const char* first = "Wavetable";
    const char* second = "Hz";
    const float w1 = Extents(first).x, w2 = Extents(second).x;
    const float h1 = Extents(first).y;
    struct SizeCase {
        const char* name;
        bool twoLines;
        // Positive puts the second text that far right of the first one's start, negative puts it
        // that far to the left, and 0 stacks it below.
        float placement;
        float width;
        float height;
        float secondTop;
    };
    // Side by side, the taller block decides the height. Stacked, with line and text heights of
    // 17, the row is 24 + 24 - 6 = 42 high and the second line starts at 4 + 6 + 17 - 4 = 23.
    const std::vector<SizeCase> cases = {
        {"OneLine", false, 0, w1, Block(first), 0},
        {"SideBySide", true, 30, 30 + w2, std::max(Block(first), Block(second)), Top()},
        {"SecondFirst", true, -25, w1 + 25, std::max(Block(first), Block(second)), Top()},
        // The second block starts 6 pixels before the first one ends.
        {"Stacked", true, 0, std::max(w1, w2), Block(first) + Block(second) - 6,
         Top() + std::floor(0.4f * fLineHeight) + h1 - 4},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        UIStringItem row(first, nullptr);
        if (c.twoLines)
            row.SetText2(c.placement, second, nullptr);
        row.CalculatePreferredSize();
        float width = 0, height = 0;
        row.GetPreferredSize(&width, &height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(row.FirstLineTop(), Top());
        // The 0 given for the one-line case is only a filler, so it is not compared.
        if (c.twoLines) {
            EXPECT_EQ(row.SecondLineTop(), c.secondTop);
        }
    }
}

TEST_F(TextRowTest, TextSettersKeepSearchTextFontAndUnsetColours)
{
    UIList list(0);
    UIStringItem* row = new UIStringItem("Saw", nullptr);
    list.AddItem(row);
    row->SetText("Square");
    // The filter still matches the constructor's "Saw", ignoring case, although the row now shows
    // "Square".
    list.FilteringChanged("saw");
    EXPECT_TRUE(row->IsVisible());
    list.FilteringChanged("square");
    EXPECT_FALSE(row->IsVisible());

    PFont* big = engine->GetFont("system", 0, 30, 0);
    row->SetText2(0, "one", big);
    // A null font replaces the text and placement but leaves the earlier font in force.
    row->SetText2(5, "two", nullptr);
    EXPECT_STREQ(row->Text2(), "two");
    EXPECT_EQ(row->SecondLinePlacement(), 5);
    EXPECT_EQ(row->Font2(), big);
    // Gives back the test's own reference, after the last comparison with the pointer.
    big->Release();
}

// A list 120 wide at (0, 0) with left offset 20, indent 10, spacing 2, and
// text rows in plain colours, drawn on a canvas larger than the list.
class TextRowDrawingTest : public TextRowTest
{
protected:
    void SetUp() override
    {
        TextRowTest::SetUp();
        list = std::make_unique<UIList>(UIList::kStripedRows);
        list->SetFrame(PRect(0, 0, 120, 60));
        list->SetOffsets(20, 10, 2);
        for (const char* text : {"Sine", "Pulse"}) {
            auto* row = new UIStringItem(text, nullptr);
            row->SetColors(kRowText, kRowText);
            row->SetBackgroundColors(kRowBackground, kRowSelected);
            list->AddItem(row);
            rows.push_back(row);
        }
        // Gives the rows the frames that Draw and the tests rely on.
        list->RecalculateList(false);
    }
    void Draw(GuardedCanvas& canvas)
    {
        PBufferWindow view = canvas.View();
        for (UIStringItem* row : rows)
            row->Render(&view);
    }
    std::unique_ptr<UIList> list;
    std::vector<UIStringItem*> rows; // owned by the list
};

TEST_F(TextRowDrawingTest, RowsFillTheirBandAndDrawTextAtTheIndent)
{
    GuardedCanvas canvas(140, 80, kRowBackdrop);
    // Deselecting must bring back the striped background, not the selected colour.
    rows[1]->Select();
    rows[1]->Deselect();
    Draw(canvas);
    ASSERT_EQ(list->CountItems(), 2);
    const PRect first = rows[0]->Frame();
    const PRect second = rows[1]->Frame();
    ASSERT_EQ(second.top, first.bottom + 2);
    struct PixelCase {
        const char* name;
        int x, y;
        std::uint32_t colour;
    };
    // Frame bottoms are exclusive, so the pixel at first.bottom already belongs to the gap. For
    // the striped row, red 0x20 becomes (4096 + 32 x 224) >> 8 = 44, which is 0x2C.
    const std::vector<PixelCase> pixels = {
        {"FirstRowRightEdge", 119, int(first.top) + 1, kRowBackground},
        {"FirstRowLeftEdge", 0, int(first.bottom) - 1, kRowBackground},
        {"GapBetweenRows", 60, int(first.bottom), kRowBackdrop},
        {"StripedSecondRow", 119, int(second.top) + 1, kRowStriped},
        {"RightOfList", 125, int(first.top) + 1, kRowBackdrop},
        {"BelowRows", 60, int(second.bottom) + 3, kRowBackdrop},
    };
    for (const PixelCase& p : pixels) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(canvas.At(p.x, p.y), p.colour);
    }
    // Ink of the first row's text lies right of the indent, within the text.
    const float w = Extents("Sine").x;
    // The second counter also takes ink right of the text, not just left of the indent.
    int ink = 0, inkLeftOfIndent = 0;
    for (int y = int(first.top); y < int(first.bottom); y++) {
        for (int x = 0; x < 120; x++) {
            if (canvas.At(x, y) == kRowBackground)
                continue;
            ink++;
            if (x < 20 || x > 20 + int(w))
                inkLeftOfIndent++;
        }
    }
    // Without this, a row that drew no text would pass the next check.
    EXPECT_GT(ink, 10);
    EXPECT_EQ(inkLeftOfIndent, 0);
    EXPECT_TRUE(canvas.GuardsIntact());
}

TEST_F(TextRowDrawingTest, SelectedRowShowsSelectionEvenWhenStriped)
{
    GuardedCanvas canvas(140, 80, kRowBackdrop);
    // The second row is the striped one, so this shows selection winning over the stripe.
    rows[1]->Select();
    Draw(canvas);
    EXPECT_EQ(canvas.At(119, int(rows[1]->Frame().top) + 1), kRowSelected);
}

TEST_F(TextRowDrawingTest, RowOutsideTheListDrawsNothing)
{
    GuardedCanvas canvas(140, 80, kRowBackdrop);
    // Scrolled so far that the first row lies above the list's frame.
    list->SetFrame(PRect(0, 40, 120, 45));
    list->RecalculateList(false);
    list->SetDataPosition(PPoint(0, 100), true);
    UIListItem* row = rows[0];
    // Precondition: the row must end at or above the list's top edge at 40, or drawing something
    // would be correct.
    ASSERT_LE(row->Frame().bottom, 40);
    PBufferWindow view = canvas.View();
    row->Render(&view);
    EXPECT_EQ(canvas.CountChanged(kRowBackdrop), 0);
}

TEST_F(TextRowDrawingTest, HelpShowsTextCutOffByTheListEdge)
{
    auto* row = rows[1];
    // At the full width of 120 the text fits, so there is no help to show.
    row->HelpWillShow(PPoint());
    EXPECT_EQ(row->HelpText(), nullptr);
    // The text reaches past the right edge: 20 + w > width.
    const float width = 20 + Extents("Pulse").x - 1;
    // One pixel narrower than indent plus text is enough to cut the text off; the new layout must
    // reach the row before help is asked for again.
    list->SetFrame(PRect(0, 0, width, 60));
    list->RecalculateList(false);
    row->HelpWillShow(PPoint());
    ASSERT_NE(row->HelpText(), nullptr);
    EXPECT_STREQ(row->HelpText(), "Pulse");
}

} // namespace
