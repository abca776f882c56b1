/*
 * Checks how a button group restyles its buttons, arranges its children in wrapping rows and
 * reacts to clicks and disabling. The bottom-up pass restyles the buttons and works out the
 * group's sizes; the top-down placement then gives the children their positions in a given width.
 * The order matters, because the placement may need more rows than the first pass planned and so
 * change the height. The last test puts a group in a window and sends it a scripted click, reading
 * the states once the input has been handled.
 */
#include "ui/widgets/UIButtonGroup.h"

#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/colour/UIColorManager.h"
#include "ui/widgets/UIButton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::PlainElement;

// Keeps the colour manager acquired from before each test body until after it. The font engine is
// a member, so it exists before SetUp and goes only after TearDown, and the widgets made in a test
// body live entirely within both.
class UIButtonGroupTest : public ::testing::Test
{
protected:
    void SetUp() override { UIColorManager::Acquire(nullptr, "no such theme"); }
    void TearDown() override { UIColorManager::Release(nullptr); }

    DefaultFontEngine engine;
};

// What the restyling gives each child: behaviour (with the row bits), the
// radio flags, the layout code, the colours and the extra width.
TEST_F(UIButtonGroupTest, RestylingSetsBehaviourRowBitsAndColours)
{
    struct Child {
        long long behaviour;
        // Compared after masking the button's flags with 0x504, so other flags may differ without
        // failing the test.
        UIFlags radioFlags;
    };
    struct Case {
        const char* name;
        int arrangement;
        bool radio;
        bool acrossGroups;
        bool resetTextColor;
        bool keepExtraWidth;
        std::vector<Child> children;
        int layout;
        std::uint32_t selectedColor;
        std::uint32_t textColor;
        std::uint32_t selectedTextColor;
        // Preferred width minus label width. Taking the difference cancels the measured text, so
        // the table needs no font-dependent label widths.
        float extraWidth;
    };
    const float half = std::floor(PFontEngine::Unit(1) * 0.5f);
    // The position in the row shows in the high bits: 0x20000 for the first button, 0x40000 for
    // one in the middle, 0x80000 for the last. Two buttons therefore get no middle bit, and a
    // single one is both first and last: 0x1A0020 is 0x20000 + 0x80000 + 0x100000 + 0x20. The flat
    // look's layout 161 is the usual 33 plus 128.
    const Case cases[] = {
        {"radio row",
         0,
         true,
         false,
         false,
         false,
         {{0x20020, 0x4}, {0x40020, 0x4}, {0x80020, 0x4}},
         33,
         0xC00000,
         1,
         0xF40000,
         half},
        {"single radio across groups, resetting its text colour",
         1,
         true,
         true,
         true,
         true,
         {{0x1A0020, 0x504}},
         33,
         0xC00000,
         1,
         0xF40000,
         30},
        {"toggles keep only their 0x40",
         0,
         false,
         false,
         true,
         false,
         {{0x20041, 0}, {0x80041, 0}},
         33,
         0xC00000,
         1,
         0xF40000,
         half},
        {"flat look",
         UIButtonGroup::kFlatLook,
         false,
         false,
         false,
         false,
         {{0x20041, 0}, {0x40041, 0}, {0x80041, 0}},
         161,
         1,
         0xF30000,
         0xF10000,
         half},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIButtonGroup group(c.arrangement, c.radio, c.acrossGroups, 4, 2, 300, c.resetTextColor,
                            c.keepExtraWidth);
        std::vector<UIButton*> buttons;
        for (std::size_t i = 0; i < c.children.size(); i++) {
            auto* button = new UIButton("Bank", 0u);
            // Starts from 0x40 + 0x08 + 0x01, so the restyling has bits to clear. Radio buttons
            // lose all three and gain 0x20, while toggles lose just 0x08.
            button->SetBehaviour(0x49);
            group.AddElement(button);
            buttons.push_back(button);
        }
        // Twice: the second restyling overwrites what was changed after the
        // first.
        for (int pass = 0; pass < 2; pass++) {
            // The restyling has no call of its own here: it happens as part of this pass, so the
            // pass must run before anything is read from the buttons.
            group.CalculateLayoutBottomToTop();
            for (std::size_t i = 0; i < buttons.size(); i++) {
                SCOPED_TRACE(i);
                UIButton* b = buttons[i];
                EXPECT_EQ(b->Behaviour(), c.children[i].behaviour);
                EXPECT_EQ(b->Flags() & 0x504, c.children[i].radioFlags);
                EXPECT_EQ(b->Layout(), c.layout);
                EXPECT_EQ(b->SelectedColor(), c.selectedColor);
                EXPECT_EQ(b->TextColor(), c.textColor);
                EXPECT_EQ(b->SelectedTextColor(), c.selectedTextColor);
                float labelWidth = 0, width = 0;
                b->GetLabelXYWH(nullptr, nullptr, &labelWidth, nullptr);
                b->GetPreferredSize(&width, nullptr);
                EXPECT_EQ(width - labelWidth, c.extraWidth);
                // Spoils the result for the next round. If only the first pass restyled, the
                // second round would find 0x49 instead of, say, 0x20020. The selected colour is
                // spoilt too, except under the flat look, where the second round tests the
                // behaviour alone.
                b->SetBehaviour(0x49);
                if ((c.arrangement & UIButtonGroup::kFlatLook) == 0)
                    b->SetSelectedColor(0xFF123456);
            }
        }
    }
}

// The header font and its forced height.
TEST_F(UIButtonGroupTest, HeaderFontForcesTheButtonHeight)
{
    UIButtonGroup group(UIButtonGroup::kHeaderFont, true, false, 0, 0, 200, false, false);
    auto* button = new UIButton("Header", 0u);
    group.AddElement(button);
    group.CalculateLayoutBottomToTop();
    PFont* header = engine->GetSystemHeaderFont();
    EXPECT_EQ(button->LabelText()->Font(), header);
    // Pairs with the getter above, and comes after the comparison because the pointer is not used
    // again.
    header->Release();
    float height = 0;
    button->GetPreferredSize(nullptr, &height);
    // The expected height is asked from the engine instead of written as a number, so the test
    // holds whatever the font's metrics are.
    EXPECT_EQ(height, engine->GetStandardButtonHeight(nullptr, nullptr));
}

// Rows: children of 50 x 20 with gaps of 4 and 2. The bottom-up pass wraps
// only when the arrangement allows it, at the frame's width, or at the
// width field while no preferred width is known; the placement wraps
// whenever the next child does not fit.
TEST_F(UIButtonGroupTest, RowsWrapAndMinimumWidthsFollowTheArrangement)
{
    struct Case {
        const char* name;
        int arrangement;
        int count;
        float width; // the field and the frame
        float preferredWidth;
        float height;
        float minWidth;
        // Relative to the group's top left corner; the loop adds the group's own position of (10,
        // 30).
        std::vector<PPoint> places; // at the placement in `width`
        bool placementChangesHeight;
    };
    // The preferred width counts a gap after every child, the last included: 3 x 54 = 162 for one
    // row and 2 x 54 = 108 for two in a row. Heights count gaps only between rows: 20 + 2 + 20 =
    // 42 and 3 x 20 + 2 x 2 = 64. The minimum width depends on the arrangement and not on the
    // room: 150 is all three children without gaps, 75 is half of that, and 50 is one child.
    const Case cases[] = {
        {"one row, placed in less width",
         0,
         3,
         120,
         162,
         20,
         150,
         {PPoint(0, 0), PPoint(54, 0), PPoint(0, 22)},
         true},
        {"two rows", 1, 3, 120, 108, 42, 75, {PPoint(0, 0), PPoint(54, 0), PPoint(0, 22)}, false},
        {"one column", 2, 3, 60, 54, 64, 50, {PPoint(0, 0), PPoint(0, 22), PPoint(0, 44)}, false},
        {"room for all",
         1,
         3,
         300,
         162,
         20,
         75,
         {PPoint(0, 0), PPoint(54, 0), PPoint(108, 0)},
         false},
        {"empty", 1, 0, 120, 0, 0, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIButtonGroup group(c.arrangement, false, false, 4, 2, c.width, false, false);
        std::vector<UIElement*> children;
        for (int i = 0; i < c.count; i++) {
            // The placement tests the next child's current width: the
            // children have their size from an earlier layout.
            UIElement* child = PlainElement(PRect(0, 0, 50, 20));
            child->SetSizeLimits(50, 50, 20, 20, 0, 0);
            group.AddElement(child);
            children.push_back(child);
        }
        // Moves the group away from the origin, so that a placement which forgot to add the
        // group's position would fail.
        group.MoveTo(PPoint(10, 30), false);
        group.CalculateLayoutBottomToTop();
        float width = 0, height = 0, minWidth = 0, minHeight = 0, maxHeight = 0;
        group.GetPreferredSize(&width, &height);
        group.GetSizeLimits(&minWidth, nullptr, &minHeight, &maxHeight, nullptr, nullptr);
        EXPECT_EQ(width, c.preferredWidth);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(minHeight, c.height);
        EXPECT_EQ(maxHeight, c.height);
        EXPECT_EQ(minWidth, c.minWidth);
        EXPECT_EQ(group.LaidOutHeight(), c.height);

        // True only in the first case: the bottom-up pass planned one row of 20, but in a width of
        // 120 the third child would end at 108 + 50 = 158 and has to wrap. The height checks stand
        // above this call because it can replace the height they read.
        EXPECT_EQ(group.CalculateLayoutTopToBottom(c.width, c.height), c.placementChangesHeight);
        for (std::size_t i = 0; i < children.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(children[i]->Frame().LeftTop().x, 10 + c.places[i].x);
            EXPECT_EQ(children[i]->Frame().LeftTop().y, 30 + c.places[i].y);
            EXPECT_EQ(children[i]->Frame().Width(), 50);
        }
    }
}

// Once a preferred width is known, the frame's width alone decides the
// wrapping of the bottom-up pass.
TEST_F(UIButtonGroupTest, KnownPreferredWidthWrapsAtTheFrame)
{
    UIButtonGroup group(1, false, false, 4, 2, 120, false, false);
    for (int i = 0; i < 3; i++) {
        // The frames start at 1 x 1, so the 42 expected below can only come from the size limits;
        // children of that size would all fit in one row.
        UIElement* child = PlainElement(PRect(0, 0, 1, 1));
        child->SetSizeLimits(50, 50, 20, 20, 0, 0);
        group.AddElement(child);
    }
    group.CalculateLayoutBottomToTop();
    EXPECT_EQ(group.LaidOutHeight(), 42);
    // The width field is still 120, which would give two rows and 42 again. Wrapping at the new
    // frame width of 60 leaves one child in a row, hence 3 x 20 + 2 x 2 = 64.
    group.ResizeTo(60, 42, false);
    group.CalculateLayoutBottomToTop();
    EXPECT_EQ(group.LaidOutHeight(), 64);
}

// A click on a member of a radio group turns the others off and, with the
// reset flag, gives them back the default text colour; disabling the group
// disables every member.
TEST_F(UIButtonGroupTest, RadioGroupClickTurnsTheOthersOff)
{
    auto* window = new test_support::TestWindow(300, 100);
    test_support::TestWindowHolder holder(window);
    UIElement* root = PlainElement(PRect(0, 0, 300, 100), "root");
    window->SetRootElement(root, false, true, false);
    window->OpenWindow();
    auto* group = new UIButtonGroup(0, true, false, 2, 2, 300, true, false);
    std::vector<UIButton*> buttons;
    for (const char* label : {"Sine", "Saw", "Square"}) {
        auto* button = new UIButton(label, 0u);
        group->AddElement(button);
        buttons.push_back(button);
    }
    root->AddElement(group);
    // The order is needed: the first pass yields the height, the frame is set from it, and the
    // placement then gives the buttons the frames that the click below aims at.
    group->CalculateLayoutBottomToTop();
    group->SetFrame(PRect(0, 0, 300, group->LaidOutHeight()));
    group->CalculateLayoutTopToBottom(300, group->LaidOutHeight());
    // Both other members are switched on, so the click has to turn off more than one button. The
    // green text is a colour the reset must replace, with 1 expected afterwards.
    buttons[0]->SetState(1);
    buttons[2]->SetState(1);
    buttons[2]->SetTextColor(0xFF00FF00, 0);

    const PRect second = buttons[1]->Frame();
    const PPoint centre((second.left + second.right) / 2, (second.top + second.bottom) / 2);
    // Press and release are put into a script first and then replayed. The states may be read only
    // after the wait, when the input has been handled.
    window->Press(centre).ReleaseButtons(centre);
    window->ReplayScript();
    test_support::WaitForInputIdle(window);
    EXPECT_EQ(buttons[0]->State(), 0);
    EXPECT_EQ(buttons[1]->State(), 1);
    EXPECT_EQ(buttons[2]->State(), 0);
    EXPECT_EQ(buttons[2]->TextColor(), 1u);

    group->SetEnabled(false);
    EXPECT_FALSE(group->IsEnabled());
    for (UIButton* button : buttons)
        EXPECT_FALSE(button->IsEnabled());
}

} // namespace
