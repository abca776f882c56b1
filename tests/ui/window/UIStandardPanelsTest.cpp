// The window's standard panels in a window without a display: where a modal
// bubble goes and which side its arrow takes, the margins, flags and button
// row of each kind, the size outputs, the centred panel over its veil, the
// text entry's report, and the drag of a movable panel with a scripted
// pointer.

#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/containers/UIRoundedBackground.h"
#include "ui/elements/UIElement.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITextControl.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

using test_support::TestWindow;
using test_support::TestWindowHolder;
using test_support::WaitForInputIdle;
using test_support::WaitUntil;

// The window's size, used by the fixture and by the edge checks. The anchors in the placement
// tables are picked for 400 x 300 and the flips depend on it, so changing either value means
// working the tables out again.
constexpr float kPanelWidth = 400;
constexpr float kPanelHeight = 300;

// An element of exactly this size.
UIElement* Fixed(float width, float height)
{
    // Minimum and maximum are equal in both directions, so a panel's expected size is simply the
    // content plus its margins.
    return new UIElement(PRect(0, 0, width, height), nullptr, 0, width, width, height, height, 0,
                         0);
}

// A shown window of known size with a plain root, plus helpers that each take the hierarchy lock
// for one question about a layer. Since every helper locks for itself, tests use the window's own
// accessors directly when they hold the lock across several reads.
class PanelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new TestWindow(kPanelWidth, kPanelHeight);
        holder = std::make_unique<TestWindowHolder>(window);
        root = new UIElement(PRect(0, 0, kPanelWidth, kPanelHeight), "root", 0, 0,
                             UIElement::kNoLimit, 0, UIElement::kNoLimit, 0, 0);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
    }

    // Answers null when the lock can't be had. The element is used after the lock is released, so
    // it must not be kept past the layer's removal. The position is written only if the caller
    // passes a place for it.
    UIElement* LayerRoot(layer_id id, PPoint* position = nullptr)
    {
        UIElement* element = nullptr;
        if (window->LockViewHierarchy()) {
            element = window->LayerInfo(id, position, nullptr, nullptr, nullptr);
            window->UnlockViewHierarchy();
        }
        return element;
    }
    PRect LayerFrame(layer_id id)
    {
        UIElement* element = LayerRoot(id);
        // A missing root gives a rectangle of negative size, which can't be mistaken for the frame
        // of a real panel.
        return element != nullptr ? element->Frame() : PRect(0, 0, -1, -1);
    }
    std::uint32_t Flags(layer_id id)
    {
        std::uint32_t flags = 0;
        if (window->LockViewHierarchy()) {
            flags = window->LayerFlags(id);
            window->UnlockViewHierarchy();
        }
        return flags;
    }
    bool Exists(layer_id id)
    {
        bool exists = false;
        if (window->LockViewHierarchy()) {
            exists = window->IsLayerValid(id);
            window->UnlockViewHierarchy();
        }
        return exists;
    }

    // Declared before the holder and so destroyed after it. The button row test also measures a
    // label with it.
    test_support::DefaultFontEngine fonts;
    TestWindow* window = nullptr;
    std::unique_ptr<TestWindowHolder> holder;
    UIElement* root = nullptr;
};

// --- placement ----------------------------------------------------------------------------

struct PlacementCase {
    const char* name;
    PRect anchor;
    // The side of the anchor on which the panel is asked to stand: 0 right, 1 below, 2 left, 3
    // above. A flip goes to the opposite side, which is two steps away: 0 with 2, and 1 with 3.
    int side;
    bool keepBelow;
    bool title;
    float contentHeight;
    // The side the bubble reports after any flip. The margins below follow this one, not the side
    // asked for: 10 all round, but 26 at the edge facing the anchor for sides 0 and 2, and 16
    // there for sides 1 and 3.
    int finalSide;
    // Margins the final side asks for.
    float left, top, right, bottom;
    // Where the arrow's tip must land (window pixels); x < -1000: not
    // checked.
    PPoint tip;
};

// A case flips when the panel would leave the window on the side asked for. Beside the anchor the
// panel is 100 + 26 + 10 = 136 wide: from x 70 it ends at 206 and fits, from x 350 it would end at
// 486, so it goes left to 330 - 136 = 194. Below, it is 50 + 16 + 10 = 76 high: from y 260 it
// would end at 336, so it goes above to 240 - 76 = 164.
TEST_F(PanelsTest, ModalBubbleTakesItsSideMarginsAndPlace)
{
    // Content 100 wide; its height as given. Window 400 x 300.
    const PlacementCase cases[] = {
        {"right of anchor", PRect(50, 100, 70, 120), 0, false, false, 50, 0, 26, 10, 10, 10,
         PPoint(70, 110)},
        {"right flips to left at the right edge", PRect(330, 100, 350, 120), 0, false, false, 50, 2,
         10, 10, 26, 10, PPoint(330, 110)},
        {"below", PRect(100, 20, 140, 40), 1, false, false, 50, 1, 10, 16, 10, 10, PPoint(120, 40)},
        {"below flips above at the bottom", PRect(100, 240, 140, 260), 1, false, false, 50, 3, 10,
         10, 10, 16, PPoint(120, 240)},
        {"left flips to right at the left edge", PRect(10, 100, 30, 120), 2, false, false, 50, 0,
         26, 10, 10, 10, PPoint(30, 110)},
        {"left of anchor", PRect(300, 100, 320, 120), 2, false, false, 50, 2, 10, 10, 26, 10,
         PPoint(300, 110)},
        {"above flips below at the top", PRect(100, 30, 140, 50), 3, false, false, 50, 1, 10, 16,
         10, 10, PPoint(120, 50)},
        {"above", PRect(100, 200, 140, 220), 3, false, false, 50, 3, 10, 10, 10, 16,
         PPoint(120, 200)},
        {"a title narrows the top margin on the right", PRect(50, 100, 70, 120), 0, false, true, 50,
         0, 26, 2, 10, 10, PPoint(-2000, 0)},
        {"a title narrows the top margin on the left", PRect(300, 100, 320, 120), 2, false, true,
         50, 2, 10, 2, 26, 10, PPoint(-2000, 0)},
        {"a title leaves a top arrow's margin", PRect(100, 20, 140, 40), 1, false, true, 50, 1, 10,
         16, 10, 10, PPoint(-2000, 0)},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        const layer_id id = window->OpenStandardModalLayer(
            c.anchor, UISide(c.side), Fixed(100, c.contentHeight), c.title ? "Title" : nullptr,
            UIWindowBase::MODAL_NO_BUTTONS, 0, nullptr, true, false, c.keepBelow, false, -1, -1,
            nullptr, nullptr);
        // 0 is the id that means no layer was opened.
        ASSERT_NE(id, 0);
        auto* bubble = dynamic_cast<UIBubbleLayer*>(LayerRoot(id));
        ASSERT_NE(bubble, nullptr);
        EXPECT_EQ(int(bubble->ArrowSide()), c.finalSide);
        float l = 0, t = 0, r = 0, b = 0;
        bubble->GetInsideMargins(&l, &t, &r, &b);
        EXPECT_EQ(l, c.left);
        EXPECT_EQ(t, c.top);
        EXPECT_EQ(r, c.right);
        EXPECT_EQ(b, c.bottom);
        const PRect frame = bubble->Frame();
        // A title takes room of its own that depends on the font, so the exact size is checked
        // only without one.
        if (!c.title) {
            EXPECT_EQ(frame.Width(), 100 + c.left + c.right);
            EXPECT_EQ(frame.Height(), c.contentHeight + c.top + c.bottom);
        }
        if (c.tip.x > -1000) {
            // The arrow's offset counts from the bubble's top left corner. For the anchor (50,
            // 100, 70, 120) on side 0 the sum must be (70, 110), the middle of the anchor's right
            // edge.
            const PPoint tip = frame.LeftTop() + bubble->ArrowOffset();
            EXPECT_EQ(tip.x, c.tip.x);
            EXPECT_EQ(tip.y, c.tip.y);
        }
        EXPECT_GE(frame.left, 0);
        EXPECT_GE(frame.top, 0);
        EXPECT_LE(frame.right, kPanelWidth);
        EXPECT_LE(frame.bottom, kPanelHeight);
        // Removed at once so that each case opens its bubble in a window without layers.
        window->RemoveLayer(id, true, false);
    }
}

TEST_F(PanelsTest, ModalBubbleEdgeCasesOfPlacement)
{
    {
        SCOPED_TRACE("keep below shrinks the panel to the window's height");
        // Content 150 high: 176 with margins from y 220 would reach 396.
        const layer_id id =
            window->OpenStandardModalLayer(PRect(100, 200, 140, 220), UISide(1), Fixed(100, 150),
                                           nullptr, UIWindowBase::MODAL_NO_BUTTONS, 0, nullptr,
                                           true, false, true, false, -1, -1, nullptr, nullptr);
        auto* bubble = dynamic_cast<UIBubbleLayer*>(LayerRoot(id));
        ASSERT_NE(bubble, nullptr);
        // Above the anchor there would be room, as 200 - 176 = 24, so a plain side 1 could flip.
        // With keep below set the side stays 1 and the height gives way, here from 176 to 80.
        EXPECT_EQ(int(bubble->ArrowSide()), 1);
        EXPECT_EQ(bubble->Frame().top, 220);
        EXPECT_EQ(bubble->Frame().Height(), 300 - 220);
        EXPECT_NE(Flags(id) & UIWindowBase::LAYER_BUBBLE_FIT_HEIGHT, 0u);
        window->RemoveLayer(id, true, false);
    }
    {
        SCOPED_TRACE("an anchor above the window places the panel at y 0");
        const layer_id id = window->OpenStandardModalLayer(
            PRect(100, -80, 140, -40), UISide(1), Fixed(100, 50), true, -1, -1, nullptr, nullptr);
        // Below this anchor the panel would start at y -40. It is pushed down to the window's
        // edge.
        EXPECT_EQ(LayerFrame(id).top, 0);
        window->RemoveLayer(id, true, false);
    }
    {
        SCOPED_TRACE("no side: centred on the anchor, no arrow");
        // 120 x 70 with margins of 10, centred on (150, 150).
        const layer_id id = window->OpenStandardModalLayer(
            PRect(100, 100, 200, 200), UISide(-1), Fixed(100, 50), true, -1, -1, nullptr, nullptr);
        // With no arrow to make room for, the width is 120 and not the 136 of a bubble beside its
        // anchor. The expected corner is (90, 115).
        const PRect frame = LayerFrame(id);
        EXPECT_EQ(frame.left, 150 - 60);
        EXPECT_EQ(frame.top, 150 - 35);
        EXPECT_EQ(frame.Width(), 120);
        window->RemoveLayer(id, true, false);
    }
    {
        SCOPED_TRACE("a side plus 0x10 puts the arrow at the middle of its edge");
        // 0x11 is side 1, below, plus the 0x10 bit. The anchor's centre is at x (150 + 190) / 2 =
        // 170 and the panel is 120 wide, so it spans 110 to 230.
        const layer_id id = window->OpenStandardModalLayer(
            PRect(150, 20, 190, 40), UISide(0x11), Fixed(100, 50), true, -1, -1, nullptr, nullptr);
        auto* bubble = dynamic_cast<UIBubbleLayer*>(LayerRoot(id));
        ASSERT_NE(bubble, nullptr);
        EXPECT_EQ(bubble->ArrowOffsetFraction(), 0.5f);
        const PRect frame = bubble->Frame();
        // Two separate demands that meet at 170: the arrow points at the anchor's centre, and the
        // panel itself is centred there.
        EXPECT_EQ(frame.left + bubble->ArrowOffset().x, 170);
        EXPECT_EQ(frame.left + frame.Width() / 2, 170);
        window->RemoveLayer(id, true, false);
    }
    {
        SCOPED_TRACE("at the right edge the panel shifts in and its arrow slides");
        const layer_id id = window->OpenStandardModalLayer(
            PRect(360, 20, 380, 40), UISide(1), Fixed(100, 50), true, -1, -1, nullptr, nullptr);
        auto* bubble = dynamic_cast<UIBubbleLayer*>(LayerRoot(id));
        ASSERT_NE(bubble, nullptr);
        // The panel is 120 wide and held to the right edge, so it spans 280 to 400. The anchor's
        // centre is at 370, which puts the arrow 90 pixels in from the panel's left.
        const PRect frame = bubble->Frame();
        EXPECT_EQ(frame.right, kPanelWidth);
        EXPECT_GT(bubble->ArrowOffsetFraction(), 0.0f);
        // The tip still points at the anchor's bottom centre.
        EXPECT_EQ(frame.left + bubble->ArrowOffset().x, 370);
        window->RemoveLayer(id, true, false);
    }
}

// --- flags, buttons, sizes -------------------------------------------------------------

TEST_F(PanelsTest, EachPanelKindHasItsLayerFlags)
{
    struct Case {
        const char* name;
        // A function rather than an id, so that each panel opens only when its turn comes, after
        // the one before has been removed.
        std::function<layer_id()> open;
        std::uint32_t flags;
    };
    const PRect anchor(100, 100, 120, 120);
    // Each option adds its own bits to the base of its kind. The second case comes to 0x1504 |
    // 0x80 | 0x40 | 0x2000 = 0x35C4, and the centred modal's base is the plain one with 0x8000
    // added.
    const std::vector<Case> cases = {
        {"plain modal",
         [&] {
             return window->OpenStandardModalLayer(anchor, UISide(0), Fixed(50, 20), false, -1, -1,
                                                   nullptr, nullptr);
         },
         0x1504},
        {"modal closing on outside clicks, resizable, kept below",
         [&] {
             return window->OpenStandardModalLayer(anchor, UISide(1), Fixed(50, 20), true, -1, -1,
                                                   nullptr, nullptr, nullptr, false, true, true);
         },
         0x1504 | 0x80 | 0x40 | 0x2000},
        {"centred modal",
         [&] {
             return window->OpenStandardModalLayer2(
                 Fixed(50, 20), nullptr, UIWindowBase::MODAL_NO_BUTTONS, 0, nullptr, true, false,
                 false, false, -1, -1, nullptr, nullptr);
         },
         0x9504 | 0x80},
        {"movable panel",
         [&] {
             return window->OpenStandardMovableLayer(PPoint(10, 10), Fixed(50, 20), "T", false,
                                                     true, 0xFF404040, 0, 4, 0xFF000000, 1);
         },
         0x160},
        {"movable panel with a close button",
         [&] {
             return window->OpenStandardMovableLayer(PPoint(10, 10), Fixed(50, 20), "T", true, true,
                                                     0xFF404040, 0, 4, 0xFF000000, 1);
         },
         0x160 | 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const layer_id id = c.open();
        ASSERT_NE(id, 0);
        // Compared as a whole and not by mask, so a bit too many fails as well as one missing.
        EXPECT_EQ(Flags(id), c.flags);
        // Clears everything and not just the id, because a centred modal brings a veil layer with
        // it.
        window->RemoveAllLayers();
    }
}

TEST_F(PanelsTest, ButtonRowIsCancelThenOKOfEqualWidthAtTheRight)
{
    int calls = 0;
    const layer_id id = window->OpenStandardModalLayer(
        PRect(100, 100, 120, 120), UISide(0), Fixed(200, 40), "Question",
        UIWindowBase::ModalButtons(UIWindowBase::MODAL_OK | UIWindowBase::MODAL_CANCEL), 0,
        [&calls] { calls++; }, true, false, false, false, -1, -1, nullptr, nullptr);
    UIElement* bubble = LayerRoot(id);
    ASSERT_NE(bubble, nullptr);
    // The row is the bubble's last child whatever stands above it, so counting from the end spares
    // the test from knowing about the title and the gaps.
    UIElement* row = bubble->ChildAt(bubble->CountChildren() - 1);
    ASSERT_NE(row, nullptr);
    // Filler, Cancel, OK. The flexible filler comes first, which pushes both buttons to the right.
    ASSERT_EQ(row->CountChildren(), 3);
    auto* cancel = dynamic_cast<UIButton*>(row->ChildAt(1));
    auto* ok = dynamic_cast<UIButton*>(row->ChildAt(2));
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(ok, nullptr);
    EXPECT_STREQ(cancel->Label().String(), "Cancel");
    EXPECT_STREQ(ok->Label().String(), "OK");
    // The bubble's user data is the way to the OK button for code that holds only the layer; the
    // OK test below relies on it.
    EXPECT_EQ(bubble->UserData(), ok);
    EXPECT_EQ(cancel->Frame().Width(), ok->Frame().Width());
    // Wider than the bare label, so the common width includes some padding.
    EXPECT_GT(cancel->Frame().Width(), float(fonts.Measure("Cancel", 6, nullptr)));
    EXPECT_LE(cancel->Frame().right, ok->Frame().left);
    // The filler takes what is left: OK ends at the right margin.
    EXPECT_EQ(ok->Frame().right, bubble->Frame().right - 10);
    EXPECT_GT(row->ChildAt(0)->Frame().Width(), 1);

    // Cancel closes the layer without running the OK callback.
    cancel->DoPress(1);
    EXPECT_FALSE(Exists(id));
    EXPECT_EQ(calls, 0);
}

TEST_F(PanelsTest, OKCallsItsCallbackOnceAndAnEmptyOneOnlyCloses)
{
    for (bool withCallback : {true, false}) {
        SCOPED_TRACE(withCallback ? "with a callback" : "with an empty callback");
        int calls = 0;
        bool existedDuringCall = false;
        std::function<void()> onOK;
        // Declared ahead of the callback, which captures it by reference. The id is assigned only
        // when the panel opens, and the callback reads it later, at the press.
        layer_id id = 0;
        if (withCallback)
            onOK = [&] {
                calls++;
                // The callback runs while the layer is still there; it is removed after the call
                // returns. Code in a callback may therefore still read the panel's fields.
                existedDuringCall = Exists(id);
            };
        id = window->OpenStandardModalLayer(PRect(100, 100, 120, 120), UISide(0), Fixed(50, 20),
                                            nullptr, UIWindowBase::MODAL_OK, 0, onOK, true, false,
                                            false, false, -1, -1, nullptr, nullptr);
        // The static cast holds because the panel was opened with MODAL_OK, which is what puts a
        // UIButton in the user data.
        auto* ok = static_cast<UIButton*>(LayerRoot(id)->UserData());
        ASSERT_NE(ok, nullptr);
        ok->DoPress(1);
        EXPECT_FALSE(Exists(id));
        EXPECT_EQ(calls, withCallback ? 1 : 0);
        // Without a callback nothing sets the flag, so it must still be false and the press has
        // done no more than close the panel.
        EXPECT_EQ(existedDuringCall, withCallback);
    }
}

TEST_F(PanelsTest, SizeOutputsFollowThePanelAndNoCallbackWithoutThem)
{
    // Both start at -1, a size no panel has, so a value that was never written shows.
    float width = -1, height = -1;
    // 100 x 50 wanted, anything from 10 x 10 to 300 x 200 allowed.
    auto* content = new UIElement(PRect(0, 0, 100, 50), nullptr, 0, 10, 300, 10, 200, 1, 0);
    content->SetPreferredSize(100, 50);
    // These rules and the preferred size hold the content at 100 x 50 when it is measured,
    // although its limits would let it take other sizes.
    content->AddLayoutRule(UI_SET_PREFW, 100);
    content->AddLayoutRule(UI_SET_PREFH, 50);
    const layer_id id = window->OpenStandardModalLayer(PRect(100, 100, 120, 120), UISide(0),
                                                       content, true, -1, -1, &width, &height);
    // On side 0 the margins add 26 + 10 across and 10 + 10 down, so 100 x 50 becomes 136 x 70. The
    // outputs are already set when the open call returns.
    EXPECT_EQ(width, 136);
    EXPECT_EQ(height, 70);
    // The outputs follow at once, without a main thread pass. They hold the size of the whole
    // panel, margins included, not that of the content.
    window->ResizeLayer(id, 180, 90);
    EXPECT_EQ(width, 180);
    EXPECT_EQ(height, 90);
    // The relayout pass measures the panel again: back to its preferred
    // size, and the outputs follow.
    ASSERT_TRUE(window->LockViewHierarchy());
    // Marks the layout as stale under the lock. The measuring happens in the main thread pass
    // below, which is run only after the lock has been released.
    content->InvalidateLayout(UI_LAYOUT_FIT_WINDOW);
    window->UnlockViewHierarchy();
    window->RunMainThreadPass();
    EXPECT_EQ(width, 136);
    EXPECT_EQ(height, 70);

    float onlyHeight = -1;
    // Only the height output is given, which shows that either one works alone. The content with
    // its margins of 10 is 120 wide, less than the minimum of 200 asked for, and 70 high.
    const layer_id second = window->OpenStandardModalLayer2(
        Fixed(100, 50), nullptr, UIWindowBase::MODAL_NO_BUTTONS, 0, nullptr, true, false, false,
        false, 200, -1, nullptr, &onlyHeight);
    EXPECT_EQ(onlyHeight, 70);
    EXPECT_EQ(LayerFrame(second).Width(), 200); // min width raised it

    const layer_id none = window->OpenStandardModalLayer(
        PRect(10, 10, 20, 20), UISide(1), Fixed(20, 20), true, -1, -1, nullptr, nullptr);
    ASSERT_TRUE(window->LockViewHierarchy());
    // The callback on the layer exists only for the sake of the outputs, so a panel opened without
    // them has an empty one.
    EXPECT_FALSE(bool(window->LayerByID(none)->sizeCallback));
    EXPECT_TRUE(bool(window->LayerByID(id)->sizeCallback));
    window->UnlockViewHierarchy();
    // The layers hold the addresses of this test's local floats. They are removed here, before
    // those locals go out of scope.
    window->RemoveAllLayers();
}

TEST_F(PanelsTest, CentredModalSitsOverAVeilThatFadesAfterIt)
{
    const layer_id id = window->OpenStandardModalLayer2(
        Fixed(100, 50), "Centred", UIWindowBase::MODAL_NO_BUTTONS, 0, nullptr, false, false, false,
        false, -1, -1, nullptr, nullptr);
    ASSERT_NE(id, 0);
    // One call opens two layers: the veil at index 0, behind, and the panel at index 1, in front.
    ASSERT_EQ(window->CountLayers(), 2);
    layer_id veil = 0;
    ASSERT_TRUE(window->LockViewHierarchy());
    // The call returns the panel's id only, so the veil's is read here. The checks after the
    // panel's removal need it.
    veil = window->LayerAt(0)->id;
    // The veil carries no other flag and has no root element. Code that walks the layers must
    // therefore accept a null root.
    EXPECT_EQ(window->LayerAt(0)->flags, std::uint32_t(UIWindowBase::LAYER_DIM_VEIL));
    EXPECT_EQ(window->LayerAt(0)->root, nullptr);
    EXPECT_EQ(window->LayerAt(1)->id, id);
    // This link from panel to veil is what ties the two together when the panel is removed by its
    // own id.
    EXPECT_EQ(window->LayerAt(1)->relatedLayer, veil);
    window->UnlockViewHierarchy();
    EXPECT_EQ(Flags(id), 0x9504u);

    // Centred, less the bubble's arrow offset, which for the arrow as built
    // (top edge, no size) is the corner radius across.
    auto* bubble = dynamic_cast<UIBubbleLayer*>(LayerRoot(id));
    ASSERT_NE(bubble, nullptr);
    const PRect frame = bubble->Frame();
    // The half width is floored, so an odd width still gives a whole pixel. For a bubble 120 wide
    // the left edge would be at 200 - 60 = 140, less the corner radius.
    EXPECT_EQ(frame.left, kPanelWidth / 2 - std::floor(frame.Width() / 2) - bubble->fCornerRadius);
    EXPECT_EQ(frame.top, kPanelHeight / 2 - std::floor(frame.Height() / 2));

    // Looks the veil up by id on each poll, under the lock, because the layer may vanish between
    // two polls. -1 means it is gone or the lock could not be had, and no fade value is negative.
    auto veilOpacity = [&] {
        float opacity = -1;
        if (window->LockViewHierarchy()) {
            if (UIWindowBase::layer_info* layer = window->LayerByID(veil); layer != nullptr)
                opacity = layer->opacity;
            window->UnlockViewHierarchy();
        }
        return opacity;
    };
    // The veil fades in to 0.4. The two bounds leave room for rounding in the float steps while
    // still failing if the fade stops short or overshoots.
    EXPECT_TRUE(WaitUntil([&] { return veilOpacity() > 0.39f; }));
    EXPECT_LE(veilOpacity(), 0.4001f);

    window->RemoveLayer(id, true, true);
    // The panel is gone as soon as the call returns. The veil outlasts it, which is why its end is
    // waited for and not checked at once.
    EXPECT_FALSE(Exists(id));
    // The veil stays for its fade, then goes with no layer left.
    EXPECT_TRUE(WaitUntil([&] { return !Exists(veil); }));
    EXPECT_EQ(window->CountLayers(), 0);
}

// With an edge colour of 1 no bubble is built: the content group becomes the layer's root and the
// button row is added to it. The content must be a container that can take these extra children,
// here a vertical group.
TEST_F(PanelsTest, EdgeColourOneMakesTheContentThePanel)
{
    UIElement* content = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    content->AddElement(Fixed(120, 40));
    const layer_id id =
        window->OpenStandardModalLayer2(content, "ignored", UIWindowBase::MODAL_CANCEL, 1, nullptr,
                                        true, false, false, false, -1, -1, nullptr, nullptr);
    ASSERT_NE(id, 0);
    EXPECT_EQ(LayerRoot(id), content);
    // Content, gap, then the row with the filler and Cancel.
    ASSERT_EQ(content->CountChildren(), 3);
    // With only Cancel asked for, the row is the filler and then Cancel, so the button keeps index
    // 1.
    auto* cancel = dynamic_cast<UIButton*>(content->ChildAt(2)->ChildAt(1));
    ASSERT_NE(cancel, nullptr);
    cancel->DoPress(1);
    EXPECT_FALSE(Exists(id));
}

// --- text entry -----------------------------------------------------------------------------

UITextControl* FindField(UIElement* element)
{
    if (element == nullptr)
        return nullptr;
    if (auto* field = dynamic_cast<UITextControl*>(element))
        return field;
    for (int i = 0; i < element->CountChildren(); i++)
        if (UITextControl* field = FindField(element->ChildAt(i)))
            return field;
    return nullptr;
}

TEST_F(PanelsTest, TextEntryReportsItsTextOnceWhateverClosesIt)
{
    // Three ways out: Enter in the field, closing the top modal, and removal of all layers. The
    // text must be reported on each of them.
    enum Closing { kEnter, kCloseTopModal, kRemoveAll };
    for (Closing closing : {kEnter, kCloseTopModal, kRemoveAll}) {
        SCOPED_TRACE(int(closing));
        // Made anew for each round and captured by reference. The layer is gone before the round
        // ends, so the callback does not outlive the list.
        std::vector<std::string> reports;
        const layer_id id = window->OpenStandardModalTextEditingLayer2(
            "Name", "old", 0, PRect(0, 0, -1, -1), UISide(1),
            [&reports](PString text) { reports.emplace_back(text.String()); });
        ASSERT_NE(id, 0);
        UITextControl* field = FindField(LayerRoot(id));
        ASSERT_NE(field, nullptr);
        EXPECT_STREQ(field->Text(), "old");
        EXPECT_NE(Flags(id) & UIWindowBase::LAYER_CLOSE_ON_OUTSIDE_CLICK, 0u);
        // Changes the text after opening, so the report must come from the field as it stands at
        // closing time and not from the initial "old".
        field->SetText("edited");
        if (closing == kEnter)
            field->DoOnEnter();
        else if (closing == kCloseTopModal)
            window->CloseTopModalLayer();
        else
            window->RemoveAllLayers();
        EXPECT_FALSE(Exists(id));
        // Exactly one report. Enter both accepts the text and closes the layer, so reporting at
        // each of those two steps would give "edited" twice.
        EXPECT_EQ(reports, std::vector<std::string>{"edited"});
    }
}

TEST_F(PanelsTest, TextEntryWithoutCallbackJustCloses)
{
    // Null for the title as well as for the callback, and a minimum field width of 200, which the
    // field may exceed.
    const layer_id id = window->OpenStandardModalTextEditingLayer2(
        nullptr, "x", 200, PRect(10, 10, 30, 30), UISide(1), nullptr);
    UITextControl* field = FindField(LayerRoot(id));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->Frame().Width() >= 200, true);
    field->DoOnEnter();
    EXPECT_FALSE(Exists(id));
}

// --- titled background and movable panel ------------------------------------------------

TEST_F(PanelsTest, TitledBackgroundHasCloseButtonThenTitle)
{
    // The background is built but put in no layer, so the test owns it and frees it through the
    // unique_ptr.
    UIRoundedBackground* background = window->PrepareBackgroundWithTitle(
        false, Fixed(80, 40), "Panel", true, true, true, 0xFF303030, 0, 5, 0xFF000000, 2);
    std::unique_ptr<UIElement> owned(background);
    EXPECT_EQ(background->Mode(), 0); // colour2 0: flat
    EXPECT_TRUE(background->fWindowDrag);
    // Dragging the window starts with a press on the background, which has to ask for mouse-down
    // events to get one.
    EXPECT_NE(background->Flags() & UI_REQUIRES_MOUSE_DOWN_EVENTS, 0u);
    EXPECT_TRUE(background->fResizeHandle);
    EXPECT_EQ(background->fEdgeWidth, 2.0f);
    // The title bar, then the content. The bar exists as a child of its own, so the content sits
    // at index 1 and not 0.
    ASSERT_EQ(background->CountChildren(), 2);
    UIElement* bar = background->ChildAt(0);
    ASSERT_EQ(bar->CountChildren(), 2);
    auto* close = dynamic_cast<UIButton*>(bar->ChildAt(0));
    ASSERT_NE(close, nullptr);
    EXPECT_STREQ(close->HelpText(), "Close");
    auto* title = dynamic_cast<UIString*>(bar->ChildAt(1));
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title->Text(), "Panel");
    // Laid out at its preferred size.
    float width = 0, height = 0;
    // Nothing has laid the element out from outside, so the frame must already hold the preferred
    // size when the function returns it.
    background->GetPreferredSize(&width, &height);
    EXPECT_EQ(background->Frame().Width(), width);
    EXPECT_EQ(background->Frame().Height(), height);
}

TEST_F(PanelsTest, MovablePanelOpensAtItsPlaceAndItsCloseButtonRemovesIt)
{
    const layer_id id = window->OpenStandardMovableLayer(
        PPoint(40, 30), Fixed(80, 40), "Panel", true, true, 0xFF505050, 0, 6, 0xFF000000, 1);
    ASSERT_NE(id, 0);
    auto* background = dynamic_cast<UIRoundedBackground*>(LayerRoot(id));
    ASSERT_NE(background, nullptr);
    // The point given is the panel's top left corner in the window, with no anchor, arrow or flip
    // involved.
    EXPECT_EQ(background->Frame().LeftTop(), PPoint(40, 30));
    // The second colour is 0 here too, which gave mode 0, flat, when the background was prepared
    // directly. The movable panel asks for the gradient regardless.
    EXPECT_EQ(background->Mode(), 1); // always a gradient
    // A press on this background drags the layer, not the window, so the window drag must be off.
    EXPECT_FALSE(background->fWindowDrag);
    // Child 0 of the background is the title bar and child 0 of the bar is the close button.
    auto* close = dynamic_cast<UIButton*>(background->ChildAt(0)->ChildAt(0));
    ASSERT_NE(close, nullptr);
    close->DoPress(1);
    EXPECT_FALSE(Exists(id));
}

// --- dragging ---------------------------------------------------------------------------------

class LayerMovedContext : public Context
{
public:
    LayerMovedContext() : Context(nullptr, "panels test") {}
    int MessageReceived(PMessage* message) override
    {
        if (message->what == 0x6C61794D) // 'layM'
            moved++;
        return 0;
    }
    // Atomic because the drag runs on a thread of its own while the test thread reads the count.
    std::atomic<int> moved{0};
};

// Drags a movable panel with a scripted pointer. SetUp opens the panel, Drag plays one press, its
// moves and the release and waits for the drag to finish, and the tests then compare the layer's
// frame with the one saved at the start.
class PanelMoveTest : public PanelsTest
{
protected:
    void SetUp() override
    {
        // Must come first: it creates the window that the lines below configure.
        PanelsTest::SetUp();
        window->SetContext(&context);
        window->SetReplayAwaitsPolls(true);
        // The clock's second function returns at once whatever duration it is given, so waits that
        // go through it take no real time.
        window->SetInputClock({nullptr, [](std::int64_t) {}});
        // A 100 x 60 panel at (50, 40) whose content takes no presses.
        id = window->OpenStandardMovableLayer(PPoint(50, 40), Fixed(100, 60), nullptr, false, true,
                                              0xFF505050, 0, 6, 0xFF000000, 1);
        ASSERT_NE(id, 0);
        // The baseline for the tests. It is not updated by a drag, so expected positions and sizes
        // are worked out from the state before it.
        frame = LayerFrame(id);
        ASSERT_EQ(frame.LeftTop(), PPoint(50, 40));
    }
    // Runs before the members are destroyed. A drag still under way could otherwise send its
    // message to a context that is already gone.
    void TearDown() override
    {
        EXPECT_TRUE(WaitUntil([&] { return !window->IsPanelMoveRunning(); }));
    }
    // The first point is the press, the following ones are moves, and the last is also the place
    // of release. One point alone makes a press and release with no move between. The list must
    // not be empty.
    void Drag(const std::vector<PPoint>& points)
    {
        window->Press(points.front());
        for (std::size_t i = 1; i < points.size(); i++)
            window->Move(points[i]);
        window->ReleaseButtons(points.back());
        window->ReplayScript();
        // Two waits are needed. Idle input means the script has been consumed, but the drag runs
        // on its own thread and may still be applying the last step.
        WaitForInputIdle(window);
        ASSERT_TRUE(WaitUntil([&] { return !window->IsPanelMoveRunning(); }));
    }

    LayerMovedContext context;
    layer_id id = 0;
    PRect frame;
};

TEST_F(PanelMoveTest, MoveModeFollowsThePointer)
{
    // The panel moves by the pointer's way since the press: from (70, 50) to (130, 120) is 60
    // across and 70 down, so the corner goes from (50, 40) to (110, 110). The points between must
    // leave no trace in the result.
    Drag({PPoint(70, 50), PPoint(80, 55), PPoint(100, 90), PPoint(130, 120)});
    const PRect moved = LayerFrame(id);
    EXPECT_EQ(moved.LeftTop(), PPoint(50 + 60, 40 + 70));
    EXPECT_EQ(moved.Width(), frame.Width());
    EXPECT_EQ(moved.Height(), frame.Height());
    // Three moves, one message: it is sent for the drag as a whole.
    EXPECT_EQ(context.moved.load(), 1);
}

TEST_F(PanelMoveTest, ResizeModeNearTheBottomRightCornerClampedToLimits)
{
    // 5 pixels inside the corner.
    const PPoint corner(frame.right - 5, frame.bottom - 5);
    // A press this close to the bottom right corner resizes instead of moving. The top left corner
    // stays put and the pointer's way, 20 and 30, is added to the size.
    Drag({corner, corner + PPoint(20, 30)});
    PRect sized = LayerFrame(id);
    EXPECT_EQ(sized.LeftTop(), PPoint(50, 40));
    // The fixed content holds the panel to its own size: the limits clamp.
    float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
    LayerRoot(id)->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight, nullptr, nullptr);
    // The limits are read from the panel's root, margins and all, so the expectation holds
    // whatever they are: the wished size is raised to the minimum, then cut to the maximum.
    EXPECT_EQ(sized.Width(), std::min(std::max(frame.Width() + 20, minWidth), maxWidth));
    EXPECT_EQ(sized.Height(), std::min(std::max(frame.Height() + 30, minHeight), maxHeight));
    EXPECT_EQ(context.moved.load(), 1);
}

TEST_F(PanelMoveTest, ResizeModeGrowsAFlexiblePanel)
{
    // Removes the panel that SetUp opened at the same place, so that the press can only hit the
    // new one.
    window->RemoveAllLayers();
    // Limits of 20 to 150 across and 20 to 100 down, unlike Fixed, so there is room to grow.
    auto* flexible = new UIElement(PRect(0, 0, 100, 60), nullptr, 0, 20, 150, 20, 100, 1, 0);
    id = window->OpenStandardMovableLayer(PPoint(50, 40), flexible, nullptr, false, true,
                                          0xFF505050, 0, 6, 0xFF000000, 1);
    frame = LayerFrame(id);
    const PPoint corner(frame.right - 3, frame.bottom - 3);
    // Far past the content's maximum width (150 plus the margins of 1).
    Drag({corner, corner + PPoint(10, 10), corner + PPoint(300, 20)});
    const PRect sized = LayerFrame(id);
    EXPECT_EQ(sized.LeftTop(), PPoint(50, 40));
    // The pointer asks for 300 more, but the content stops at 150 and the margins add 1 on each
    // side.
    EXPECT_EQ(sized.Width(), 152);
    // Grows by 20, the distance of the last point from the press. Adding up the steps would give
    // 10 + 20 = 30, so this also shows that each step starts from the original size. The height is
    // not held back when the width reaches its limit.
    EXPECT_EQ(sized.Height(), frame.Height() + 20);
}

TEST_F(PanelMoveTest, ReleaseWithoutMovingSendsLayMOnlyInResizeMode)
{
    Drag({PPoint(70, 50)});
    EXPECT_EQ(LayerFrame(id).LeftTop(), PPoint(50, 40));
    // A click on the panel that moves nothing sends no message.
    EXPECT_EQ(context.moved.load(), 0);

    // The saved frame is still right here, because the first drag left the panel where it was.
    const PPoint corner(frame.right - 5, frame.bottom - 5);
    Drag({corner});
    // The count was 0 before this drag, so the one message comes from the resize, even though the
    // size has not changed.
    EXPECT_EQ(context.moved.load(), 1);
    EXPECT_EQ(LayerFrame(id), frame);
}

} // namespace
