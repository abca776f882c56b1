/*
 * Checks three kinds of list row (image, check box, string with element) by drawing a real list in
 * a test window and comparing pixels, frames and state with values worked out by hand. The fixture
 * opens the window, and a case calls MakeList for a fresh list, Add to insert and lay out a row,
 * then Draw or Press before it reads anything back. Text sizes come from the same font engine the
 * rows use, so expected heights follow the system font instead of being fixed numbers. Drag
 * pictures reach the test through the window's own record, which is shared under a mutex. The last
 * test needs no window and follows the ownership of a row's image through construction and
 * SetImage.
 */
#include "ui/lists/UIImageItem.h"
#include "ui/lists/UIStringAndElementItem.h"
#include "ui/lists/UIStringCheckBoxItem.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/BlendByHand.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/lists/UIList.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UICheckBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::NearColour;

// Differs from the row background, so a pixel the list failed to paint shows up as backdrop
// instead of passing for an empty row.
constexpr std::uint32_t kRowKindsBackdrop = 0xFF101010u;
constexpr std::uint32_t kRowKindsBackground = 0xFF000000u;
// Has green but neither red nor blue, which lets the selection test tell text pixels from
// background by comparing those two channels.
constexpr std::uint32_t kRowKindsSelectedBackground = 0xFF004000u;
constexpr std::uint32_t kRowKindsText = 0xFFFF0000u;
constexpr std::uint32_t kRowKindsSelectedText = 0xFF0000FFu;
constexpr std::uint32_t kRowKindsImage = 0xFF00C0C0u;
constexpr std::uint32_t kRowKindsImageCorner = 0xFFFFFF00u;
constexpr std::uint32_t kRowKindsElementPaint = 0xFF8000FFu;
// The list's left offset (the indent of a top-level row).
constexpr float kRowKindsIndent = 10;

// An image in one colour with a marked top-left pixel, made on the heap as
// the rows expect.
PBufferWindow* RowKindsImage(int width, int height)
{
    auto* image = new PBufferWindow;
    // The right and bottom edges are exclusive: a width of 13 gives pixels 0 to 12, as the drag
    // test checks through BufferWidth and the pixel at (12, 8).
    EXPECT_EQ(image->SetTo(PRect(0, 0, float(width), float(height)), 4), 0);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            image->SetPixel(x, y, kRowKindsImage);
    // Set after the fill, which would otherwise overwrite it. The mark shows which pixel is the
    // image's origin, so a shifted or cropped copy is noticed.
    image->SetPixel(0, 0, kRowKindsImageCorner);
    return image;
}

// An element of a fixed preferred size that paints its frame.
class RowKindsElement : public UIElement
{
public:
    // The frame starts at 1 by 1 with a minimum of 0 and no maximum, so a later frame of the full
    // size can come only from the row's layout using the preferred size.
    RowKindsElement(float width, float height)
        : UIElement(PRect(0, 0, 1, 1), "element", UI_WILL_DRAW, 0, kNoLimit, 0, kNoLimit, 0, 0),
          fWidth(width), fHeight(height)
    {
    }
    void CalculatePreferredSize() override { SetPreferredSize(fWidth, fHeight); }
    void Render(PBufferWindow* buffer) override
    {
        // Opaque drawing leaves the exact paint colour in the window, so a test can count these
        // pixels with == and compare the count with width times height.
        p_bufferfill_rectangle(buffer, fFrame, kDrawModeOpaque, kRowKindsElementPaint);
    }

private:
    float fWidth, fHeight;
};

// Keeps what the last drag handed to the window.
class RowKindsWindow : public test_support::TestWindow
{
public:
    RowKindsWindow() : TestWindow(220, 200) {}
    void Drag(PMessage*, PBufferWindow* image, PPoint offset, PBufferWindow*,
              PBufferWindow*) override
    {
        // Tests read these members from their own thread, so writer and reader both take the
        // mutex.
        std::lock_guard<std::mutex> guard(mutex);
        drags++;
        // The clone keeps the pixels readable after this call, whatever becomes of the image that
        // was passed in. Without an image the earlier clone is dropped, so a stale picture cannot
        // satisfy a later check.
        dragImage.reset(image != nullptr ? image->CloneWithImageData() : nullptr);
        grabOffset = offset;
    }

    std::mutex mutex;
    int drags = 0;
    std::unique_ptr<PBufferWindow> dragImage;
    PPoint grabOffset;
};

// A shown window whose root holds a list at (0, 0, 200, 180) with a left
// offset of 10, an indent of 16 per level and rows 2 apart.
class ListRowKindsTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        PFont* font = engine->GetSystemFont();
        std::int32_t ascent = 0, minusDescent = 0, gap = 0;
        font->GetHeight(&ascent, &minusDescent, &gap);
        // The font reference is given back once the three numbers have been read.
        font->Release();
        // The descent comes out negative.
        fLineHeight = float(ascent - minusDescent + gap);

        window = new RowKindsWindow;
        holder = std::make_unique<test_support::TestWindowHolder>(window);
        window->SetInputClock(clock.Clock());
        window->SetRootElement(test_support::PlainElement(PRect(0, 0, 220, 200), "root"), false,
                               true, false);
        window->OpenWindow();
        MakeList(0);
    }

    // Swaps in an empty list with the given flags, so the cases of one test do not see each
    // other's rows or selection. The removal and the insertion happen under one view lock, so
    // nothing that takes the lock sees the root without a list. SetUp calls it once, and cases
    // that need other flags or a clean list call it again.
    void MakeList(int flags)
    {
        UIViewLock lock(window);
        if (list != nullptr)
            window->RootElement()->RemoveElement(list, false);
        list = new UIList(flags);
        list->SetOffsets(kRowKindsIndent, 16, 2);
        window->RootElement()->AddElement(list);
        list->SetFrame(PRect(0, 0, 200, 180));
    }
    template <typename Row> Row* Add(Row* row)
    {
        UIViewLock lock(window);
        list->AddItem(row);
        // Lays the list out at once, so callers can use the row's Frame() for a press position
        // without drawing first.
        list->RecalculateList(true);
        // The caller gets its own row type back and can go on to that type's setters without a
        // cast.
        return row;
    }

    // Width and height of a text in the system font.
    static PPoint Extents(const char* text)
    {
        PText2 oracle(text, nullptr, kRowKindsText);
        int width = 0, height = 0;
        oracle.GetExtents(&width, &height);
        return PPoint(float(width), float(height));
    }
    // The expected height of a row's text part: two fifths of the line height rounded down, the
    // text's own height, and one pixel. With a line height of 16 and a text 15 high that is 6 + 15
    // + 1 = 22.
    float Block(const char* text) const
    {
        return std::floor(0.4f * fLineHeight) + Extents(text).y + 1;
    }

    // The whole window drawn again over a backdrop.
    void Draw()
    {
        // Wipes the pixels of the previous pass, so what the tests read afterwards was painted by
        // this one.
        window->FillBuffer(kRowKindsBackdrop);
        {
            // The lock covers just the invalidation and is released before the pass below does the
            // drawing.
            UIViewLock lock(window);
            window->Invalidate();
        }
        window->RunMainThreadPass();
    }
    // The leftmost column in `area` with a pixel that `ink` accepts; -1 none.
    int LeftmostInk(PRect area, const std::function<bool(std::uint32_t)>& ink)
    {
        // Goes column by column, so the first hit is the leftmost one whatever its height. The
        // right and bottom edges are excluded, as in CountInk.
        for (int x = int(area.left); x < int(area.right); x++)
            for (int y = int(area.top); y < int(area.bottom); y++)
                if (ink(window->Pixel(x, y)))
                    return x;
        return -1;
    }
    int CountInk(PRect area, const std::function<bool(std::uint32_t)>& ink)
    {
        int count = 0;
        for (int y = int(area.top); y < int(area.bottom); y++)
            for (int x = int(area.left); x < int(area.right); x++)
                count += ink(window->Pixel(x, y)) ? 1 : 0;
        return count;
    }

    // A press released where it started, or held and moved 10 pixels to the
    // right (a drag) and released after the press handler returned.
    void Press(PPoint point, int modifiers = 0, bool drag = false)
    {
        // Queues the press; nothing is delivered until ReplayScript runs, so the steps that follow
        // can still be added to the script.
        window->Press(point, 1, modifiers, 1);
        if (drag) {
            // The second step is what the handler reads after deciding
            // that the press is a drag.
            window->Move(point + PPoint(10, 0)).Move(point + PPoint(10, 0));
            window->ReplayScript();
            // The moves must be used up before the release is queued, or the button could be up
            // before the handler has decided that this is a drag.
            ASSERT_TRUE(
                test_support::WaitUntil([this] { return window->PendingInputRecords() == 0; }));
            window->ReleaseButtons(point + PPoint(10, 0));
        } else {
            window->ReleaseButtons(point);
        }
        window->ReplayScript();
        // Returns once no input record is pending, so callers can look at selection and drag
        // results straight away.
        ASSERT_TRUE(test_support::WaitUntil([this] { return window->PendingInputRecords() == 0; }));
    }

    // Members are destroyed in reverse order, so the font engine and the clock outlive the holder
    // and the window it was given.
    DefaultFontEngine engine;
    float fLineHeight = 0;
    test_support::InputTestClock clock;
    RowKindsWindow* window = nullptr;
    std::unique_ptr<test_support::TestWindowHolder> holder;
    UIList* list = nullptr; // owned by the root
};

// The row's height from its text and image, and where the image lands,
// read from the drawn pixels at the image's column.
TEST_F(ListRowKindsTest, ImageRowHeightAndImagePlacement)
{
    struct ImageCase {
        const char* name;
        const char* text;
        int imageHeight;
        float position;
        float rowHeight;     // expected
        float imageTopInRow; // expected
    };
    const float block = Block("Osc");
    // A row is as high as the larger of its text block and the image plus 2. An image 40 high
    // without text gives 42: position 0 puts it 1 below the row's top, position 1 puts it against
    // the bottom at 42 - 40 = 2. A position of 7 must land where 1 does.
    const std::vector<ImageCase> cases = {
        {"NullTextTallImageTop", nullptr, 40, 0, 42, 1},
        {"NullTextTallImageBottom", nullptr, 40, 1, 42, 2},
        {"TextShortImageTop", "Osc", 6, 0, std::max(block, 8.0f), 1},
        {"TextShortImageBottom", "Osc", 6, 1, std::max(block, 8.0f), std::max(block, 8.0f) - 6},
        {"PositionBeyondOneStaysInTheRow", "Osc", 6, 7, std::max(block, 8.0f),
         std::max(block, 8.0f) - 6},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        MakeList(0);
        auto* row =
            Add(new UIImageItem(c.text, RowKindsImage(12, c.imageHeight), true, c.position));
        row->SetColors(kRowKindsText, kRowKindsSelectedText, kRowKindsBackground,
                       kRowKindsSelectedBackground);
        // A null text reads back as an empty string, not as null.
        EXPECT_STREQ(row->Text(), c.text != nullptr ? c.text : "");
        Draw();
        // Read after drawing, when the layout is up to date.
        const PRect frame = row->Frame();
        EXPECT_EQ(frame.Height(), c.rowHeight);
        // Down the image's middle column: the image's first and last rows.
        const int x = int(kRowKindsIndent) + 6;
        // If no image pixel is found both stay -1, and the comparison with the expected top fails.
        int first = -1, last = -1;
        for (int y = int(frame.top); y < int(frame.bottom); y++) {
            if (NearColour(window->Pixel(x, y), kRowKindsImage)) {
                if (first < 0)
                    first = y;
                last = y;
            }
        }
        EXPECT_EQ(first, int(frame.top + c.imageTopInRow));
        EXPECT_EQ(last - first + 1, c.imageHeight);
        EXPECT_TRUE(NearColour(window->Pixel(int(kRowKindsIndent), first), kRowKindsImageCorner));
        // Column 199 is the last one of a list 200 wide, so the background must reach the right
        // edge and not end with the content.
        EXPECT_TRUE(NearColour(window->Pixel(199, int(frame.top)), kRowKindsBackground));
        // Text (when any) only right of the image and its gap.
        const PRect textArea(kRowKindsIndent + 12, frame.top, 200, frame.bottom);
        // The area starts at column 22, right behind the image. Columns 22 to 31 are the gap of 10
        // and must be plain background, so the first text pixel may appear at 32 at the earliest.
        const int textInk =
            CountInk(textArea, [](std::uint32_t p) { return !NearColour(p, kRowKindsBackground); });
        EXPECT_EQ(textInk > 0, c.text != nullptr);
        if (c.text != nullptr) {
            EXPECT_GE(
                LeftmostInk(textArea,
                            [](std::uint32_t p) { return !NearColour(p, kRowKindsBackground); }),
                int(kRowKindsIndent) + 12 + 10);
        }
    }
}

// A drag of an image row carries the image itself, held where the press
// met it, or at its centre when the press lay on the text; a row without
// an image leaves the list's default picture.
TEST_F(ListRowKindsTest, ImageRowDragPictureAndHotSpot)
{
    struct DragCase {
        const char* name;
        bool withImage;
        std::function<PPoint(UIImageItem*)> at;
        std::function<PPoint(UIImageItem*)> grab; // expected
        int imageWidth;                           // expected
    };
    // The image is 13 by 9, so its centre in whole pixels is (6, 4), the grab point for a press on
    // the text at column 10 + 13 + 10 + 3 = 36. Without an image the grab point is the press
    // measured from the row's own corner, and the picture is as wide as the list, 200.
    const std::vector<DragCase> cases = {
        {"ImageTopLeftPixel", true, [](UIImageItem* r) { return r->ImageRectangle().LeftTop(); },
         [](UIImageItem*) { return PPoint(0, 0); }, 13},
        {"InsideTheImage", true,
         [](UIImageItem* r) { return r->ImageRectangle().LeftTop() + PPoint(4, 3); },
         [](UIImageItem*) { return PPoint(4, 3); }, 13},
        {"OnTheText", true,
         [](UIImageItem* r) { return PPoint(kRowKindsIndent + 13 + 10 + 3, r->Frame().top + 5); },
         [](UIImageItem*) { return PPoint(6, 4); }, 13},
        {"NoImage", false, [](UIImageItem* r) { return PPoint(60, r->Frame().top + 3); },
         [](UIImageItem* r) { return PPoint(60, 3) - PPoint(r->Frame().left, 0); }, 200},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        MakeList(UIList::kDraggableRows);
        auto* row =
            Add(new UIImageItem("Wave", c.withImage ? RowKindsImage(13, 9) : nullptr, true, 0.5f));
        // Worked out before the press, from the layout Add has just made.
        const PPoint at = c.at(row);
        Press(at, 0, true);
        // Taken only after Press has returned: Drag needs the same mutex, so holding it earlier
        // would keep the drag from completing while Press waits for the input to drain.
        std::lock_guard<std::mutex> guard(window->mutex);
        ASSERT_EQ(window->drags, 1);
        // The window is shared by all the cases while the list is replaced, so the count has to
        // start again from zero.
        window->drags = 0;
        EXPECT_EQ(window->grabOffset, c.grab(row));
        ASSERT_NE(window->dragImage, nullptr);
        EXPECT_EQ(window->dragImage->BufferWidth(), c.imageWidth);
        if (c.withImage) {
            EXPECT_EQ(window->dragImage->BufferHeight(), 9);
            // The first and the last pixel together show that the whole image was carried, neither
            // scaled nor cut.
            EXPECT_EQ(window->dragImage->GetPixel(0, 0), kRowKindsImageCorner);
            EXPECT_EQ(window->dragImage->GetPixel(12, 8), kRowKindsImage);
        }
        // The constructor was told to own its image in both variants, yet a row that got no image
        // must report that it owns none.
        bool owned = false;
        EXPECT_EQ(row->Image(&owned) != nullptr, c.withImage);
        EXPECT_EQ(owned, c.withImage) << "the drag leaves the image with the row";
    }
}

// Clicks select, Control-clicks deselect: every row kind draws its text
// and background in the selected colours exactly while it is selected.
TEST_F(ListRowKindsTest, SelectionSwitchesTextAndBackgroundColours)
{
    struct KindCase {
        const char* name;
        // Builds the row and gives it the shared colours. The casts in the textTop functions rely
        // on being paired with the make function of the same case.
        std::function<UIListItem*(ListRowKindsTest&)> make;
        std::function<float(UIListItem*)> textLeft;
        std::function<float(UIListItem*)> textTop;
    };
    const char* text = "Pulse";
    const std::vector<KindCase> cases = {
        {"StringAndElement",
         [text](ListRowKindsTest& t) -> UIListItem* {
             auto* row = t.Add(new UIStringAndElementItem(text, nullptr, kRowKindsText));
             row->SetColors(kRowKindsText, kRowKindsSelectedText);
             row->SetBackgroundColors(kRowKindsBackground, kRowKindsSelectedBackground);
             return row;
         },
         [](UIListItem*) { return kRowKindsIndent; },
         [](UIListItem* r) { return static_cast<UIStringAndElementItem*>(r)->TextTop(); }},
        {"Image",
         [text](ListRowKindsTest& t) -> UIListItem* {
             auto* row = t.Add(new UIImageItem(text, RowKindsImage(8, 8), true, 0));
             row->SetColors(kRowKindsText, kRowKindsSelectedText, kRowKindsBackground,
                            kRowKindsSelectedBackground);
             return row;
         },
         [](UIListItem*) { return kRowKindsIndent + 8 + 10; },
         [](UIListItem* r) { return static_cast<UIImageItem*>(r)->TextTop(); }},
        {"CheckBox",
         [text](ListRowKindsTest& t) -> UIListItem* {
             auto* row = t.Add(new UIStringCheckBoxItem(text, nullptr, nullptr));
             row->SetColors(kRowKindsText, kRowKindsSelectedText, kRowKindsBackground,
                            kRowKindsSelectedBackground);
             return row;
         },
         [](UIListItem*) { return kRowKindsIndent; },
         [](UIListItem* r) { return static_cast<UIStringCheckBoxItem*>(r)->TextTop(); }},
    };
    const PPoint size = Extents(text);
    // Compares channels instead of exact colours, so blended glyph edges count too: a half-covered
    // red pixel on black is about 128 against 0, well above the margin of 32. Both backgrounds
    // have equal red and blue and match neither test.
    auto reddish = [](std::uint32_t p) { return int((p >> 16) & 0xFF) > int(p & 0xFF) + 32; };
    auto bluish = [](std::uint32_t p) { return int(p & 0xFF) > int((p >> 16) & 0xFF) + 32; };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        MakeList(0);
        UIListItem* row = c.make(*this);
        // The second round checks that a row which was selected and deselected once can go through
        // both changes again.
        for (int round = 0; round < 2; round++) {
            for (bool selected : {true, false}) {
                SCOPED_TRACE(selected ? "selected" : "deselected");
                // Modifier 2 is the Control key: a plain click selects, a Control-click on the
                // selected row deselects it.
                Press(PPoint(150, row->Frame().top + 4), selected ? 0 : 2);
                EXPECT_EQ(row->IsSelected(), selected);
                Draw();
                const PRect frame = row->Frame();
                const float left = c.textLeft(row), top = frame.top + c.textTop(row);
                // Starts exactly at the text, because the image beside it has a bluish body and a
                // reddish corner that would be counted as ink.
                const PRect area(left, top, left + size.x, top + size.y);
                EXPECT_EQ(CountInk(area, reddish) > 0, !selected);
                EXPECT_EQ(CountInk(area, bluish) > 0, selected);
                EXPECT_TRUE(
                    NearColour(window->Pixel(199, int(frame.top) + 1),
                               selected ? kRowKindsSelectedBackground : kRowKindsBackground));
            }
        }
    }
}

// The check box and the button stand in that order at the indent and the
// text follows them; a click on the box toggles it without selecting the
// row.
TEST_F(ListRowKindsTest, CheckBoxRowPlacesBoxButtonAndText)
{
    float buttonHeight = engine->GetStandardButtonHeight(nullptr, nullptr);
    struct PlacementCase {
        const char* name;
        bool box;
        bool button;
    };
    const std::vector<PlacementCase> cases = {
        {"Neither", false, false},
        {"BoxOnly", true, false},
        {"ButtonOnly", false, true},
        {"Both", true, true},
    };
    const char* text = "Harmonic";
    const PPoint size = Extents(text);
    // Full or blended magenta on black keeps red equal to blue and green at zero. The grey
    // backdrop has green in it and does not match.
    auto magenta = [](std::uint32_t p) {
        const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
        return r > 40 && g == 0 && r == b;
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        MakeList(0);
        auto* box = c.box ? new UICheckBox("", 0u) : nullptr;
        auto* button = c.button ? new UIButton("Edit", 0u) : nullptr;
        auto* row = Add(new UIStringCheckBoxItem(text, box, button));
        // Text and background have the same colours in both states, so the pixel search does not
        // depend on the selection.
        row->SetColors(0xFFFF00FFu, 0xFFFF00FFu, kRowKindsBackground, kRowKindsBackground);
        Draw();
        const PRect frame = row->Frame();
        // The row is never lower than a standard button, even when it has neither box nor button.
        EXPECT_EQ(frame.Height(), std::max(Block(text), buttonHeight));
        const float buttonWidth = button != nullptr ? button->Frame().Width() : 0;
        // The box takes a square column as wide as a button is high, and the button its own width.
        // With a button height of 20 and a button width of 40, a row with both starts its text at
        // 10 + 20 + 40 = 70.
        const float start = kRowKindsIndent + (c.box ? buttonHeight : 0) + buttonWidth;
        EXPECT_EQ(row->TextStart(), start);
        // This offset reserves two button heights whichever controls are present, so it is the
        // same in all four cases.
        EXPECT_EQ(row->GetEndOfStringOffset(), size.x + 2 * buttonHeight + 10);
        if (box != nullptr) {
            EXPECT_EQ(box->Frame().LeftTop(), PPoint(kRowKindsIndent, frame.top));
        }
        if (button != nullptr) {
            EXPECT_GT(buttonWidth, 0);
            EXPECT_EQ(button->Frame().LeftTop(),
                      PPoint(kRowKindsIndent + (c.box ? buttonHeight : 0), frame.top));
        }
        const float top = frame.top + row->TextTop();
        // Searches from column 0, so text drawn too far left, under the box or the button, is
        // caught as well.
        const int ink = LeftmostInk(PRect(0, top, 200, top + size.y), magenta);
        EXPECT_GE(ink, int(start));
        // The slack of 3 pixels allows for the blank edge on the left of the first letter.
        EXPECT_LE(ink, int(start) + 3);

        if (box != nullptr) {
            // The state is compared with itself before the click, so the test does not depend on
            // how a new check box starts out.
            const int before = box->State();
            const PRect boxFrame = box->Frame();
            Press(
                PPoint((boxFrame.left + boxFrame.right) / 2, (boxFrame.top + boxFrame.bottom) / 2));
            EXPECT_NE(box->State(), before);
            EXPECT_FALSE(row->IsSelected());
        }
    }
}

// The element sits below the text at the indent and the row grows by its
// height; assigning another replaces it, assigning none removes it.
TEST_F(ListRowKindsTest, ElementRowPlacesAndReplacesItsElement)
{
    const char* text = "Detune";
    const float block = Block(text);
    // One row serves all the cases in order, so that the second replaces the first case's element
    // and the third removes the second's.
    auto* row = Add(new UIStringAndElementItem(text, nullptr, kRowKindsText));
    row->SetBackgroundColors(kRowKindsBackground, kRowKindsSelectedBackground);
    struct AssignCase {
        const char* name;
        float width, height; // 0: no element
    };
    const std::vector<AssignCase> cases = {
        {"First", 60, 14},
        {"Replaced", 40, 20},
        {"Removed", 0, 0},
    };
    for (const AssignCase& c : cases) {
        SCOPED_TRACE(c.name);
        RowKindsElement* element = c.height > 0 ? new RowKindsElement(c.width, c.height) : nullptr;
        row->AssignElement(element, true, 0.25f);
        EXPECT_EQ(row->AssignedElement(), element);
        // The flag and the value are kept even when the element is null.
        EXPECT_TRUE(row->AssignedFlag());
        EXPECT_EQ(row->AssignedValue(), 0.25f);
        EXPECT_EQ(row->CountChildren(), element != nullptr ? 1 : 0);
        Draw();
        const PRect frame = row->Frame();
        EXPECT_EQ(row->TextBlockHeight(), block);
        EXPECT_EQ(frame.Height(), block + c.height);
        // Counts over the whole list: 60 * 14 = 840 pixels, then 40 * 20 = 800, then none. Paint
        // left by the previous element would make the number too high.
        const int painted = CountInk(PRect(0, 0, 200, 180),
                                     [](std::uint32_t p) { return p == kRowKindsElementPaint; });
        EXPECT_EQ(painted, int(c.width * c.height));
        if (element != nullptr) {
            EXPECT_EQ(element->Frame(),
                      PRect(kRowKindsIndent, frame.top + block, kRowKindsIndent + c.width,
                            frame.top + block + c.height));
            EXPECT_EQ(window->Pixel(int(kRowKindsIndent), int(frame.top + block)),
                      kRowKindsElementPaint);
        }
    }
}

TEST_F(ListRowKindsTest, ElementRowShowsHelpOnlyForTextCutOffByTheList)
{
    struct HelpCase {
        const char* name;
        const char* text;
        bool help;
    };
    const std::vector<HelpCase> cases = {
        {"ShortText", "Gain", false},
        {"TextPastTheEdge", "A row text that reaches well past the list's right edge", true},
    };
    for (const HelpCase& c : cases) {
        SCOPED_TRACE(c.name);
        MakeList(0);
        auto* row = Add(new UIStringAndElementItem(c.text, nullptr, kRowKindsText));
        // Confirms the premise first: with a font in which the long text fits or the short one
        // does not, the test stops here instead of blaming the row.
        ASSERT_EQ(kRowKindsIndent + Extents(c.text).x > 200, c.help);
        UIViewLock lock(window);
        row->HelpWillShow(PPoint(20, row->Frame().top + 2));
        if (c.help) {
            // Has to stop the test on null, since the string comparison below needs a real text.
            ASSERT_NE(row->HelpText(), nullptr);
            EXPECT_STREQ(row->HelpText(), c.text);
        } else {
            EXPECT_EQ(row->HelpText(), nullptr);
        }
    }
}

// Who owns the image after each way of handing it over; run under ASan, a
// leak or a double free fails the case.
TEST(ListImageRowOwnershipTest, ImagesAreKeptCopiedOrTakenOver)
{
    // The rows measure their text without a window here, so the engine is set up first and
    // outlives every row.
    DefaultFontEngine engine;
    struct OwnershipCase {
        const char* name;
        // Hands the caller's image to a row; returns whether the caller must
        // still free it.
        std::function<bool(UIImageItem&, PBufferWindow*)> hand;
        bool rowHoldsCallersImage;
        bool ownedAfter;
    };
    // A missing hand function means that the image goes in through the constructor, unowned.
    // SetImage without ownership makes a copy, with ownership it keeps the pointer. Setting the
    // image the row already owns must not free it while it is still needed: it is either kept, or
    // copied before the original goes. The copy-twice case changes the position from 0 to 0.5,
    // which shows that the second call took effect.
    const std::vector<OwnershipCase> cases = {
        {"ConstructedUnowned", nullptr, true, false},
        {"SetUnownedCopies",
         [](UIImageItem& r, PBufferWindow* image) {
             r.SetImage(image, false, 0.5f);
             return true;
         },
         false, true},
        {"SetOwnedTakesOver",
         [](UIImageItem& r, PBufferWindow* image) {
             r.SetImage(image, true, 0.5f);
             return false;
         },
         true, true},
        {"OwnedImageSetAgainOwnedIsKept",
         [](UIImageItem& r, PBufferWindow* image) {
             r.SetImage(image, true, 0.5f);
             r.SetImage(image, true, 0.5f);
             return false;
         },
         true, true},
        {"OwnImageSetUnownedIsCopiedFirst",
         [](UIImageItem& r, PBufferWindow* image) {
             r.SetImage(image, true, 0.5f);
             r.SetImage(image, false, 0.5f);
             return false;
         },
         false, true},
        {"CopyReplacedByAnotherCopy",
         [](UIImageItem& r, PBufferWindow* image) {
             r.SetImage(image, false, 0);
             r.SetImage(image, false, 0.5f);
             return true;
         },
         false, true},
    };
    for (const OwnershipCase& c : cases) {
        SCOPED_TRACE(c.name);
        PBufferWindow* image = RowKindsImage(5, 4);
        // Right for the constructor case, where the row merely borrows the image; a hand function
        // replaces it with its own answer.
        bool callerFrees = true;
        auto row = std::make_unique<UIImageItem>("x", c.hand ? nullptr : image, false, 0.5f);
        if (c.hand)
            callerFrees = c.hand(*row, image);
        bool owned = false;
        // An impossible value, so the check below fails if Image() does not fill it in.
        float position = -1;
        PBufferWindow* held = row->Image(&owned, &position);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(held == image, c.rowHoldsCallersImage);
        EXPECT_EQ(owned, c.ownedAfter);
        EXPECT_EQ(position, 0.5f);
        EXPECT_EQ(held->BufferWidth(), 5);
        EXPECT_EQ(held->GetPixel(0, 0), kRowKindsImageCorner);
        // When the row took the image over and then replaced it by a copy, the caller's pointer is
        // no longer valid, so callerFrees must also hold before the image is touched.
        if (held != image && callerFrees) {
            // A copy of the pixels: the caller's changes do not reach it.
            image->SetPixel(4, 3, kRowKindsBackground);
            EXPECT_EQ(held->GetPixel(4, 3), kRowKindsImage);
        }
        // A copy must survive the deletion of its source, so here the source goes first and the
        // copy is read afterwards. In the other branch the row goes first, because it may still
        // refer to the caller's image; a borrowed image is then freed here and an owned one has
        // gone with the row.
        if (callerFrees && !c.rowHoldsCallersImage) {
            delete image;
            EXPECT_EQ(held->GetPixel(1, 1), kRowKindsImage);
            row.reset();
        } else {
            row.reset();
            if (callerFrees)
                delete image;
        }
    }

    // Without an image the row is as high as its text; with one it grows.
    UIImageItem row("x", nullptr, false, 0);
    // The preferred size is worked out anew after each change of image and before it is read.
    row.CalculatePreferredSize();
    float width = 0, empty = 0, tall = 0;
    row.GetPreferredSize(&width, &empty);
    row.SetImage(RowKindsImage(3, 60), true, 0);
    row.CalculatePreferredSize();
    row.GetPreferredSize(&width, &tall);
    // The image's 60 plus 2, as in the placement test; the one-letter text is lower than that.
    EXPECT_EQ(tall, 62);
    // Setting null drops the owned image, and the height must return to exactly what it was
    // before.
    row.SetImage(nullptr, true, 0);
    EXPECT_EQ(row.Image(), nullptr);
    row.CalculatePreferredSize();
    row.GetPreferredSize(&width, &tall);
    EXPECT_EQ(tall, empty);
}

} // namespace
