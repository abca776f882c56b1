#include "editor/controls/UIOptionsListItem.h"

#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/lists/UIList.h"
#include "ui/widgets/UIButton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace options_list_item_test
{

using test_support::DefaultFontEngine;
using test_support::GuardedCanvas;

// Texts in red and green over blue backgrounds: an anti-aliased glyph's
// pixels lean to their text's colour and away from the other.
constexpr std::uint32_t kBackdrop = 0xFF101010u;
constexpr std::uint32_t kRowBackground = 0xFF000060u;
constexpr std::uint32_t kRowSelected = 0xFF0000C0u;
constexpr std::uint32_t kText = 0xFFFF0000u;
constexpr std::uint32_t kSelectedText = 0xFF00FF00u;

// The four tokens of the row as this test's plain colours.
std::uint32_t OptionsRowTestColours(std::uint32_t token)
{
    switch (token) {
    case 0xF60000:
        return kRowBackground;
    case 0xF70000:
        return kRowSelected;
    case 0xF90000:
        return kText;
    case 0xFA0000:
        return kSelectedText;
    default:
        return token;
    }
}

class OptionsRowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fFont = engine->GetSystemFont();
        std::int32_t ascent = 0, minusDescent = 0, gap = 0;
        fFont->GetHeight(&ascent, &minusDescent, &gap);
        fLineHeight = float(ascent - minusDescent + gap);
        fIconSize = float(int(engine->GetStandardStringHeight(fFont) + 2));
    }
    void TearDown() override
    {
        fFont->Release();
        p_set_color_resolver(fSavedResolver);
    }

    // A text's measured width and height in the system font, as a text
    // object of its own lays it out.
    PPoint Extents(const char* text) const
    {
        PText2 oracle(text, fFont, kText);
        int width = 0, height = 0;
        oracle.GetExtents(&width, &height);
        return PPoint(float(width), float(height));
    }
    float Band(const char* text) const
    {
        return std::floor(0.4f * fLineHeight) + Extents(text).y + 1;
    }
    float Top() const { return std::floor(0.2f * fLineHeight) + 1; }

    DefaultFontEngine engine;
    PFont* fFont = nullptr;
    float fLineHeight = 0;
    float fIconSize = 0;
    PColorResolverFunction fSavedResolver = p_set_color_resolver(OptionsRowTestColours);
};

// Outside a list the row is as wide as its texts; its height is the first
// text's band, or both bands beside or under each other.
TEST_F(OptionsRowTest, PreferredSizeFollowsTheTexts)
{
    const char* first = "Glass Organ";
    const char* second = "Factory";
    const float w1 = Extents(first).x, w2 = Extents(second).x;
    struct Case {
        const char* name;
        bool twoTexts;
        float offset;
        float width;
        float height;
        float secondTop;
    };
    const Case cases[] = {
        {"one text", false, 0, w1, Band(first), 0},
        {"second text to the right", true, 90, 90 + w2, std::max(Band(first), Band(second)), Top()},
        {"first text to the right", true, -40, w1 + 40, std::max(Band(first), Band(second)), Top()},
        // The second band starts 6 pixels before the first one ends.
        {"stacked", true, 0, std::max(w1, w2), Band(first) + Band(second) - 6,
         Band(first) + Top() - 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIOptionsListItem row(first, 0, 0, 0, nullptr);
        if (c.twoTexts)
            row.SetText2(c.offset, second, nullptr);
        row.CalculatePreferredSize();
        float width = 0, height = 0;
        row.GetPreferredSize(&width, &height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(row.TextY(), Top());
        if (c.twoTexts) {
            EXPECT_EQ(row.SecondTextY(), c.secondTop);
        }
        EXPECT_EQ(row.StarButton(), nullptr);
        EXPECT_EQ(row.ClipButton(), nullptr);
        EXPECT_STREQ(row.Text(), first);
        // The minimum size follows the preferred one.
        float minWidth = 0, minHeight = 0;
        row.GetSizeLimits(&minWidth, nullptr, &minHeight, nullptr, nullptr, nullptr);
        EXPECT_EQ(minWidth, c.width);
        EXPECT_EQ(minHeight, c.height);
    }
}

// Star and paper clip as the flags ask, square icons one line of the system
// font and two pixels high; before the text with bit 2, each followed by 2
// pixels and the last by 4; centred on the first line also under a taller
// second text.
TEST_F(OptionsRowTest, ButtonsStandBeforeTheTextCentredOnTheFirstLine)
{
    const char* name = "Bell Pad";
    const float s = fIconSize;
    const float R1 = Band(name);
    struct Case {
        const char* name;
        UIOptionsListItemFlags flags;
        bool star, clip;
        float clipX, textX;
    };
    const Case cases[] = {
        {"star (the browser's rows)", 5, true, false, 0, s + 2},
        {"star and paper clip", 7, true, true, s + 2, s + 2 + s + 4},
        {"paper clip alone", 6, false, true, 0, s + 4},
        {"no buttons", 4, false, false, 0, 0},
    };
    for (bool stacked : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(stacked ? "stacked second text" : "one text");
            UIOptionsListItem row(name, c.flags, 0xFF666666, 0xF30000, nullptr);
            if (stacked)
                row.SetText2(0, "A second line in a taller font", nullptr);
            row.CalculatePreferredSize();
            ASSERT_EQ(row.StarButton() != nullptr, c.star);
            ASSERT_EQ(row.ClipButton() != nullptr, c.clip);
            EXPECT_EQ(row.TextX(), c.textX);
            for (UIButton* button : {row.StarButton(), row.ClipButton()}) {
                if (button == nullptr)
                    continue;
                EXPECT_EQ(button->Parent(), &row);
                EXPECT_EQ(button->Frame().Width(), s);
                EXPECT_EQ(button->Frame().Height(), s);
                // A toggle: the favourite mark stays on.
                EXPECT_EQ(button->Behaviour(), UIButton::kToggle);
            }
            if (c.star) {
                EXPECT_EQ(row.StarPosition().x, 0);
                EXPECT_EQ(row.StarPosition().y, std::floor((R1 - s) * 0.5f));
            }
            if (c.clip) {
                EXPECT_EQ(row.ClipPosition().x, c.clipX);
                EXPECT_EQ(row.ClipPosition().y, std::floor((R1 - s) * 0.5f));
            }
            // Outside a list the row makes room for its buttons.
            float width = 0;
            row.GetPreferredSize(&width, nullptr);
            EXPECT_EQ(width, stacked ? std::max(Extents(name).x,
                                                Extents("A second line in a taller font").x) +
                                           c.textX
                                     : Extents(name).x + c.textX);
        }
    }
}

// Without bit 2 the buttons follow the first text, star first.
TEST_F(OptionsRowTest, ButtonsFollowTheTextWithoutTheLeadingFlag)
{
    const char* name = "Choir";
    UIOptionsListItem row(name, 3, 0, 0, nullptr);
    row.CalculatePreferredSize();
    EXPECT_EQ(row.TextX(), 0);
    EXPECT_EQ(row.StarPosition().x, Extents(name).x + 4);
    EXPECT_EQ(row.ClipPosition().x, Extents(name).x + 4 + fIconSize + 2);
    float width = 0;
    row.GetPreferredSize(&width, nullptr);
    EXPECT_EQ(width, Extents(name).x + 4 + fIconSize + 2 + fIconSize);
}

// Rows in a list 160 wide with left offset 20 and indent 10, drawn on a
// canvas larger than the list.
class OptionsRowDrawingTest : public OptionsRowTest
{
protected:
    void SetUp() override
    {
        OptionsRowTest::SetUp();
        list = std::make_unique<UIList>(0);
        list->SetFrame(PRect(0, 0, 160, 80));
        list->SetOffsets(20, 10, 2);
        for (const char* text : {"Sine", "Pulse"}) {
            auto* row = new UIOptionsListItem(text, 5, 0xFF666666, 0xF30000, nullptr);
            list->AddItem(row);
            rows.push_back(row);
        }
        list->RecalculateList(false);
    }
    void Draw(GuardedCanvas& canvas)
    {
        PBufferWindow view = canvas.View();
        for (UIOptionsListItem* row : rows)
            row->Render(&view);
        EXPECT_TRUE(canvas.GuardsIntact());
        EXPECT_EQ(view.clip, PRect(0, 0, 180, 100));
    }
    // Pixels in the row's text area whose red and green lie near those of
    // `colour`: the glyphs of a text drawn in it.
    int Ink(GuardedCanvas& canvas, UIOptionsListItem* row, std::uint32_t colour)
    {
        auto near = [](std::uint32_t a, std::uint32_t b, int shift) {
            const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
            return d > -0x50 && d < 0x50;
        };
        const PRect frame = row->Frame();
        int ink = 0;
        for (int y = int(frame.top); y < int(frame.bottom); y++)
            for (int x = 20 + int(row->TextX()); x < 160; x++) {
                const std::uint32_t p = canvas.At(x, y);
                ink += near(p, colour, 16) && near(p, colour, 8) ? 1 : 0;
            }
        return ink;
    }

    std::unique_ptr<UIList> list;
    std::vector<UIOptionsListItem*> rows; // owned by the list
};

// A selected row fills with 0xF70000 and writes in 0xFA0000, an unselected
// one with 0xF60000 and 0xF90000; the star moves to the row's indent.
TEST_F(OptionsRowDrawingTest, SelectionChoosesTheColoursAndButtonsSitAtTheIndent)
{
    GuardedCanvas canvas(180, 100, kBackdrop);
    rows[1]->Select();
    Draw(canvas);
    const PRect first = rows[0]->Frame();
    const PRect second = rows[1]->Frame();
    EXPECT_EQ(canvas.At(159, int(first.top) + 1), kRowBackground);
    EXPECT_EQ(canvas.At(0, int(first.bottom) - 1), kRowBackground);
    EXPECT_EQ(canvas.At(159, int(second.top) + 1), kRowSelected);
    EXPECT_EQ(canvas.At(170, int(first.top) + 1), kBackdrop);
    EXPECT_GT(Ink(canvas, rows[0], kText), 0);
    EXPECT_EQ(Ink(canvas, rows[0], kSelectedText), 0);
    EXPECT_GT(Ink(canvas, rows[1], kSelectedText), 0);
    EXPECT_EQ(Ink(canvas, rows[1], kText), 0);
    for (UIOptionsListItem* row : rows) {
        const PRect star = row->StarButton()->Frame();
        EXPECT_EQ(star.left, 20);
        EXPECT_EQ(star.top, row->Frame().top + row->StarPosition().y);
    }
    // No ink of a row's text left of where the text starts.
    const PRect frame = rows[0]->Frame();
    for (int y = int(frame.top); y < int(frame.bottom); y++)
        for (int x = 0; x < 20 + int(rows[0]->TextX()); x++)
            EXPECT_EQ(canvas.At(x, y), kRowBackground) << x << "," << y;
}

// Colours given by the owner replace the tokens; 0 keeps a second line's.
TEST_F(OptionsRowDrawingTest, OwnColoursReplaceTheTokens)
{
    rows[0]->SetColors(0xFF00FF00u, 0xFF0000FFu);
    rows[0]->SetBackgroundColors(0xFF400000u, 0xFF004000u);
    rows[0]->SetColors2ndLine(0, 0xFFFF00FFu);
    GuardedCanvas canvas(180, 100, kBackdrop);
    Draw(canvas);
    EXPECT_EQ(canvas.At(159, int(rows[0]->Frame().top) + 1), 0xFF400000u);
    EXPECT_GT(Ink(canvas, rows[0], 0xFF00FF00u), 0);
}

// A row scrolled out of its list draws nothing.
TEST_F(OptionsRowDrawingTest, RowOutsideTheListDrawsNothing)
{
    GuardedCanvas canvas(180, 100, kBackdrop);
    list->SetFrame(PRect(0, 60, 160, 65));
    list->RecalculateList(false);
    list->SetDataPosition(PPoint(0, 200), true);
    ASSERT_LE(rows[0]->Frame().bottom, 60);
    PBufferWindow view = canvas.View();
    rows[0]->Render(&view);
    EXPECT_EQ(canvas.CountChanged(kBackdrop), 0);
}

// A name the row cuts off shows in full as help; one that fits shows none.
// The star stands before the text, so a name that would fit the row alone
// is cut off by the star's room.
TEST_F(OptionsRowDrawingTest, HelpShowsNamesTheRowCutsOff)
{
    UIOptionsListItem* row = rows[1];
    row->HelpWillShow(PPoint());
    EXPECT_EQ(row->HelpText(), nullptr);

    const float textWidth = Extents("Pulse").x;
    const float fitsWithoutStar = 20 + textWidth + 1;
    ASSERT_LT(fitsWithoutStar, 20 + row->TextX() + textWidth);
    list->SetFrame(PRect(0, 0, fitsWithoutStar, 80));
    list->RecalculateList(false);
    row->HelpWillShow(PPoint());
    ASSERT_NE(row->HelpText(), nullptr);
    EXPECT_STREQ(row->HelpText(), "Pulse");

    list->SetFrame(PRect(0, 0, 160, 80));
    list->RecalculateList(false);
    row->HelpWillShow(PPoint());
    EXPECT_TRUE(row->HelpText() == nullptr || row->HelpText()[0] == '\0');
}

// A row that sizes itself follows a new text; the text handed out is the
// row's own and follows it.
TEST_F(OptionsRowDrawingTest, SettingTheTextResizesARowThatSizesItself)
{
    UIOptionsListItem* row = rows[0];
    row->SetFlags(row->Flags() | UI_ALLOW_V_RESIZE);
    const char* before = row->Text();
    EXPECT_STREQ(before, "Sine");
    PFont* big = engine->GetFont("system", 0, 30, 0);
    row->SetFont(big);
    big->Release();
    EXPECT_GT(row->Frame().Height(), Band("Sine"));
    row->SetText("Triangle");
    EXPECT_STREQ(row->Text(), "Triangle");
    // Still laid out in the list: the second row moved down with it.
    EXPECT_EQ(rows[1]->Frame().top, row->Frame().bottom + 2);
}

// In a window the star is a toggle of its own: a click on it turns it on
// and leaves the row's selection alone; a click on the text selects the
// row.
TEST_F(OptionsRowTest, StarTogglesInAWindowAndTheTextSelects)
{
    auto* window = new test_support::TestWindow(240, 120);
    ASSERT_NE(window->Run(), 0);
    UIElement* root = test_support::PlainElement(PRect(0, 0, 240, 120), "root");
    window->SetRootElement(root, false, true, false);
    window->OpenWindow();
    auto* list = new UIList(UIList::kSingleSelection);
    auto* row = new UIOptionsListItem("Glass Organ", 5, 0xFF666666, 0xF30000, nullptr);
    ASSERT_TRUE(window->LockViewHierarchy());
    root->AddElement(list);
    list->SetFrame(PRect(0, 0, 200, 100));
    list->SetOffsets(10, 16, 2);
    list->AddItem(row);
    list->RecalculateList(false);
    window->UnlockViewHierarchy();
    window->RunMainThreadPass();

    const PRect star = row->StarButton()->Frame();
    ASSERT_EQ(star.left, 10);
    const PPoint onStar((star.left + star.right) / 2, (star.top + star.bottom) / 2);
    window->Press(onStar).ReleaseButtons(onStar);
    window->ReplayScript();
    test_support::WaitForInputIdle(window);
    EXPECT_EQ(row->StarButton()->State(), 1);
    EXPECT_FALSE(row->IsSelected());

    const PPoint onText(10 + row->TextX() + 5, (row->Frame().top + row->Frame().bottom) / 2);
    window->Press(onText).ReleaseButtons(onText);
    window->ReplayScript();
    test_support::WaitForInputIdle(window);
    EXPECT_TRUE(row->IsSelected());
    EXPECT_EQ(row->StarButton()->State(), 1);
    window->Quit();
}

} // namespace options_list_item_test
