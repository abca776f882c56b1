/*
 * Checks which element, layer or drop target a point in a window leads to, and what a press does
 * to the layers on its way. The tests build small trees and layer stacks from frames in window
 * coordinates and mostly compare names, an empty one meaning that nothing was found. FindElement
 * takes a hover and a press switch: hover and plain searches leave the layers as they are, while a
 * press can close, raise or start moving one, so the order of searches within a test matters.
 * FindElementRecursively searches one tree by itself and also reports a depth.
 */
#include "ui/window/UIWindowBase.h"

#include "framework/KernelKit/PThread.h"
#include "tests/support/NonFinite.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/containers/UITabGroup.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using test_support::PlainElement;
using test_support::TestWindow;

namespace
{

using W = UIWindowBase;

constexpr UIFlags kMove = UI_REQUIRES_MOUSE_MOVED_EVENTS;
constexpr UIFlags kDown = UI_REQUIRES_MOUSE_DOWN_EVENTS;
constexpr UIFlags kTarget = kMove | kDown;
constexpr std::uint32_t kListDrop = 0x55496C69; // 'UIli'
constexpr std::uint32_t kFileDrop = 0x5F445250; // '_DRP'
using test_support::kNaN;

// What a search looks for: hover targets, press targets or any element.
enum Search { kHoverSearch, kPressSearch, kPlainSearch };

// Turns both a null element and one without a name into "", so that a miss can stand in a table as
// a string. An element meant to be found therefore needs a name.
std::string NameOf(const UIElement* element)
{
    return element != nullptr && element->Name() != nullptr ? element->Name() : "";
}

// Accepts drops of one kind.
class DropElement : public UIElement
{
public:
    DropElement(PRect frame, const char* name, std::uint32_t kind)
        : UIElement(frame, name, 0, 0, kNoLimit, 0, kNoLimit, 0, 0)
    {
        // Put in the third slot, so a search that looked at the first slot alone would miss it.
        fAcceptedDropKinds[2] = kind;
    }
};

// Wants hovers and presses, but takes presses only in its left half.
class LeftHalfElement : public UIElement
{
public:
    LeftHalfElement(PRect frame, const char* name)
        : UIElement(frame, name, kTarget | UI_ASK_ACCEPTS_MOUSE_DOWN, 0, kNoLimit, 0, kNoLimit, 0,
                    0)
    {
    }
    // For the frame (0, 0, 50, 50) used below the border is x = 25: a press at x = 10 is taken,
    // one at x = 40 refused.
    bool AcceptsMouseDown(PPoint point) override
    {
        return point.x < Frame().left + Frame().Width() / 2;
    }
};

// Its one tab covers the top 10 pixels.
class OneTabGroup : public UITabGroup
{
public:
    OneTabGroup(PRect frame, const char* name)
        : UITabGroup(frame, name, kTarget, 0, kNoLimit, 0, kNoLimit, 0, 0)
    {
        // The kind alone does not make an element a tab group: a plain element given the same kind
        // is passed over in the recursive search below.
        SetGroupKind(kTabGroupKind);
    }
    bool WasClickOnTab(PPoint point) override { return point.y < Frame().top + 10; }
};

// Records the layers whose empty background was pressed.
class PanelWindow : public TestWindow
{
public:
    PanelWindow() : TestWindow(200, 100) {}
    std::vector<layer_id> moved;

protected:
    // Replaces the real move, so the layer stays where it is. The id is kept rather than the
    // pointer, which need not outlive the layer.
    void StartPanelMove(layer_info* layer) override { moved.push_back(layer->id); }
};

// A shown 200 x 100 window whose root (a hover and press target) holds
// "button" at (10, 10, 50, 50) and nothing else.
class HitTestingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new PanelWindow;
        // Made 10 x 10, but it fills the window once it is the root element: the tests find it at
        // points such as (80, 30).
        root = PlainElement(PRect(0, 0, 10, 10), "root", kTarget);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        Add(root, PlainElement(PRect(10, 10, 50, 50), "button", kTarget));
    }
    void TearDown() override { window->Quit(); }

    // Returns the child, so calls can be nested: Add(Add(t, a), b) puts b inside a.
    static UIElement* Add(UIElement* parent, UIElement* child)
    {
        parent->AddElement(child);
        return child;
    }
    // A layer with `layerFlags` whose root, with `rootFlags`, covers `frame`.
    layer_id AddLayer(PRect frame, std::uint32_t layerFlags, UIFlags rootFlags = 0,
                      unsigned int group = 0, UIElement** layerRoot = nullptr)
    {
        // The root is made at the origin with the frame's size, and the layer's position moves it
        // into place: (20, 60, 80, 90) becomes a 60 x 30 root at (20, 60). Children added
        // afterwards take window coordinates.
        UIElement* element =
            PlainElement(PRect(0, 0, frame.Width(), frame.Height()), "layer root", rootFlags);
        if (layerRoot != nullptr)
            *layerRoot = element;
        return window->AddLayer(element, frame.LeftTop(), 1, layerFlags, 0, false, group, 0);
    }
    // Index 0 is the bottom of the stack. Raising or removing a layer shifts the indices, so tests
    // keep ids and look the index up when they need it. A layer that is gone gives -1.
    int IndexOfLayer(layer_id id)
    {
        for (int i = 0; i < window->CountLayers(); i++) {
            if (window->LayerAt(i)->id == id)
                return i;
        }
        return -1;
    }

    PanelWindow* window = nullptr;
    UIElement* root = nullptr;
};

// The search through the root tree and layers that neither close nor raise:
// rows worked out from the frames and flags set up below.
TEST_F(HitTestingTest, SearchMatrixThroughLayersAndTree)
{
    // Disabled and hidden elements differ: a press passes over both and reaches the root, while a
    // hover still finds the disabled one.
    UIElement* disabled = Add(root, PlainElement(PRect(60, 10, 100, 50), "disabled", kTarget));
    disabled->SetEnabled(false);
    Add(root, PlainElement(PRect(110, 10, 150, 50), "hidden", kTarget))->Hide();
    Add(root, PlainElement(PRect(160, 10, 190, 50), "passive"));
    Add(root, PlainElement(PRect(100, 60, 140, 90), "under", kTarget));

    UIElement* panel = nullptr;
    ASSERT_NE(AddLayer(PRect(20, 60, 80, 90), 0, 0, 0, &panel), 0);
    Add(panel, PlainElement(PRect(25, 65, 45, 85), "panelButton", kTarget));
    // A layer without a root element, which the search has to step over.
    ASSERT_NE(window->AddLayer(nullptr, PPoint(), 0.5f, W::LAYER_DIM_VEIL, 0, false, 0, 0), 0);
    ASSERT_NE(AddLayer(PRect(100, 60, 140, 90), W::LAYER_IGNORES_MOUSE, kTarget), 0);
    ASSERT_NE(AddLayer(PRect(150, 60, 190, 90), 0, kTarget, 2), 0);
    // Group 1 shares no bit with the last layer's group 2, so that layer is passed over. The 3 set
    // at the end does share one, 3 & 2 = 2, and the layer is found.
    window->SetCurrentLayerGroup(1);
    ASSERT_EQ(window->CountLayers(), 4);

    struct Case {
        const char* what;
        PPoint point;
        Search search;
        const char* expected;
    };
    // The right and bottom edges lie outside a frame, so x = 50 misses the button that ends there.
    // The point (70, 70) is inside the first layer but beside its button: the layer's root is no
    // press target, yet the window's root below is not reached, so a press finds nothing and a
    // plain search the layer's root.
    const Case cases[] = {
        {"button, press", PPoint(30, 30), kPressSearch, "button"},
        {"button, hover", PPoint(30, 30), kHoverSearch, "button"},
        {"root background", PPoint(5, 5), kPressSearch, "root"},
        {"disabled, press", PPoint(80, 30), kPressSearch, "root"},
        {"disabled, hover", PPoint(80, 30), kHoverSearch, "disabled"},
        {"hidden, press", PPoint(130, 30), kPressSearch, "root"},
        {"hidden, hover", PPoint(130, 30), kHoverSearch, "root"},
        {"child that is no target", PPoint(170, 30), kPressSearch, "root"},
        {"its edge belongs to the next pixel", PPoint(50, 30), kPressSearch, "root"},
        {"button in a layer", PPoint(30, 70), kPressSearch, "panelButton"},
        {"layer background hides the root", PPoint(70, 70), kPressSearch, ""},
        {"layer background, plain search", PPoint(70, 70), kPlainSearch, "layer root"},
        {"layer ignoring the mouse", PPoint(120, 75), kPressSearch, "under"},
        {"layer of another group", PPoint(170, 75), kPressSearch, "root"},
        {"NaN", PPoint(kNaN, 30), kPressSearch, ""},
        {"NaN in a layer", PPoint(30, kNaN), kHoverSearch, ""},
        {"right of the window", PPoint(250, 30), kPressSearch, ""},
        {"above the window", PPoint(30, -1), kHoverSearch, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameOf(window->FindElement(c.point, c.search == kHoverSearch,
                                             c.search == kPressSearch)),
                  c.expected)
            << c.what;
    // None of the layers has a flag to close or be raised, so the presses above must have left the
    // stack alone.
    EXPECT_EQ(window->CountLayers(), 4);

    // Layers of the current group or of group 0 are searched.
    window->SetCurrentLayerGroup(3);
    EXPECT_EQ(NameOf(window->FindElement(PPoint(170, 75), false, true)), "layer root");
}

TEST_F(HitTestingTest, HiddenClosedOrReservedWindowFindsNothing)
{
    // Shows that the point is good, so the null answers below come from the reservation and the
    // hiding.
    ASSERT_EQ(NameOf(window->FindElement(PPoint(30, 30), false, true)), "button");

    // Serves only to supply the id of another thread. It has ended already, so it cannot compete
    // for the window while that is reserved for it.
    PThread other([] {});
    ASSERT_EQ(other.WaitFor(), 0);
    window->AllowLockingForOneThread(other.ID());
    // Starts as true and must stay so: the refused drop search returns before it writes the flag.
    bool inside = true;
    EXPECT_EQ(window->FindElement(PPoint(30, 30), false, true), nullptr);
    EXPECT_EQ(window->FindDropTarget(PPoint(30, 30), 0, inside), nullptr);
    EXPECT_TRUE(inside);
    window->AllowLockingForOneThread(0);

    window->Hide();
    EXPECT_EQ(window->FindElement(PPoint(30, 30), false, true), nullptr);
    EXPECT_EQ(window->FindElement(PPoint(30, 30), false, false), nullptr);
}

// Each case fills a tree "t" at (0, 0, 100, 100), a hover and press target,
// that is searched on its own.
TEST_F(HitTestingTest, RecursiveSearchRules)
{
    using Fill = std::function<void(UIElement*)>;
    const Fill half = [](UIElement* t) {
        Add(t, new LeftHalfElement(PRect(0, 0, 50, 50), "half"));
    };
    const Fill tabs = [](UIElement* t) { Add(t, new OneTabGroup(PRect(0, 0, 50, 50), "tabs")); };
    struct Case {
        const char* what;
        Fill fill;
        PPoint point;
        bool forPress;
        const char* expected;
    };
    // The deepest target wins, and at equal depth the one tested later. The tree itself is a
    // target, so "t" is the answer when its children give none, unless the point lies outside its
    // visible area.
    const Case cases[] = {
        {"later sibling at the same depth wins",
         [](UIElement* t) {
             Add(t, PlainElement(PRect(0, 0, 50, 50), "first", kTarget));
             Add(t, PlainElement(PRect(10, 10, 60, 60), "second", kTarget));
         },
         PPoint(20, 20), true, "second"},
        {"deeper earlier child beats a shallower later one",
         [](UIElement* t) {
             // "deep" lies at depth 2 and "shallow" at depth 1. The later sibling is still tested
             // but cannot replace a deeper find.
             Add(Add(t, PlainElement(PRect(0, 0, 50, 50), "a")),
                 PlainElement(PRect(0, 0, 40, 40), "deep", kTarget));
             Add(t, PlainElement(PRect(10, 10, 60, 60), "shallow", kTarget));
         },
         PPoint(20, 20), true, "deep"},
        {"child outside the visible area is still found",
         [](UIElement* t) {
             // The visible area limits the element that has it, not its children: (30, 30) is
             // outside it, but the child there is found.
             t->SetVisibleAreaRectangle(PRect(0, 0, 10, 10));
             Add(t, PlainElement(PRect(20, 20, 40, 40), "child", kTarget));
         },
         PPoint(30, 30), true, "child"},
        {"outside the visible area the element itself is no target",
         [](UIElement* t) { t->SetVisibleAreaRectangle(PRect(0, 0, 10, 10)); }, PPoint(30, 30),
         true, ""},
        {"stop flag on an ancestor ends the search at a press target",
         [](UIElement* t) {
             t->SetFlags(UI_STOP_MOUSE_DOWN_SEARCH);
             Add(Add(t, PlainElement(PRect(0, 0, 50, 50), "stopper", kDown)),
                 PlainElement(PRect(0, 0, 40, 40), "deeper", kTarget));
         },
         PPoint(20, 20), true, "stopper"},
        {"stop flag on the element itself",
         [](UIElement* t) {
             // Here the flag is on the target itself, which shuts out both the child inside it and
             // the sibling after it.
             Add(Add(t, PlainElement(PRect(0, 0, 50, 50), "stopper",
                                     kDown | UI_STOP_MOUSE_DOWN_SEARCH)),
                 PlainElement(PRect(0, 0, 40, 40), "deeper", kTarget));
             Add(t, PlainElement(PRect(0, 0, 40, 40), "later", kTarget));
         },
         PPoint(20, 20), true, "stopper"},
        {"horizontal stop skips later children",
         [](UIElement* t) {
             Add(t, PlainElement(PRect(0, 0, 50, 50), "first",
                                 kTarget | UI_STOP_MOUSE_DOWN_SEARCH_HORIZONTALLY));
             Add(t, PlainElement(PRect(0, 0, 50, 50), "second", kTarget));
         },
         PPoint(20, 20), true, "first"},
        {"containing child without target ends the search",
         [](UIElement* t) {
             // The first child holds the point but yields no target, and that alone keeps the
             // later siblings from being tested. The scroll-group border in the next row is the
             // exception.
             Add(t, PlainElement(PRect(0, 0, 50, 50), "empty"));
             Add(t, PlainElement(PRect(0, 0, 50, 50), "second", kTarget));
         },
         PPoint(20, 20), true, "t"},
        {"scroll-group border lets the search go on",
         [](UIElement* t) {
             Add(t, PlainElement(PRect(0, 0, 50, 50), "border",
                                 UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING));
             Add(t, PlainElement(PRect(0, 0, 50, 50), "second", kTarget));
         },
         PPoint(20, 20), true, "second"},
        {"refused press", half, PPoint(40, 20), true, "t"},
        {"accepted press", half, PPoint(10, 20), true, "half"},
        {"hover is not asked", half, PPoint(40, 20), false, "half"},
        {"tab group on a tab", tabs, PPoint(20, 5), true, "tabs"},
        {"tab group off its tabs", tabs, PPoint(20, 20), true, "t"},
        {"element of the tab kind that is no tab group",
         [](UIElement* t) {
             Add(t, PlainElement(PRect(0, 0, 50, 50), "fake", kTarget))
                 ->SetGroupKind(UITabGroup::kTabGroupKind);
         },
         PPoint(20, 20), true, "t"},
    };
    for (const Case& c : cases) {
        UIElement* tree = PlainElement(PRect(0, 0, 100, 100), "t", kTarget);
        c.fill(tree);
        Add(root, tree);
        // Starts negative, so that the check below can tell a find, which must report 0 or more,
        // from a miss, which must leave it negative.
        int depth = -5;
        UIElement* found = window->FindElementRecursively(c.point, PPoint(), tree, 0, &depth,
                                                          !c.forPress, c.forPress, 0);
        EXPECT_EQ(NameOf(found), c.expected) << c.what;
        EXPECT_EQ(depth >= 0, found != nullptr) << c.what << " depth " << depth;
        ASSERT_EQ(root->RemoveElement(tree, false), 0);
    }
}

TEST_F(HitTestingTest, StoppedSearchReportsItsDepthAndAttachedElementsComeAfterChildren)
{
    UIElement* t = Add(root, PlainElement(PRect(100, 0, 200, 100), "t", UI_STOP_MOUSE_DOWN_SEARCH));
    Add(t, PlainElement(PRect(100, 0, 150, 50), "stopper", kDown));
    int depth = -1;
    EXPECT_EQ(NameOf(window->FindElementRecursively(PPoint(120, 20), PPoint(), t, 0, &depth, false,
                                                    true, 0)),
              "stopper");
    // The stopper lies at depth 1. A stopped search reports 10000 instead, which no other element
    // in a tree of this size could exceed.
    EXPECT_EQ(depth, 10000);

    // The attached element at the same depth comes after the children and
    // wins; a horizontal stop in the children does not keep it from search.
    UIElement* u = Add(root, PlainElement(PRect(100, 0, 200, 100), "u", kTarget));
    Add(u, PlainElement(PRect(100, 0, 150, 50), "child",
                        kTarget | UI_STOP_MOUSE_DOWN_SEARCH_HORIZONTALLY));
    Add(u, PlainElement(PRect(100, 0, 150, 50), "skipped", kTarget));
    UIElement* plugin = PlainElement(PRect(100, 0, 150, 50), "attached", kTarget);
    u->AddPluginElement(plugin, nullptr);
    EXPECT_EQ(NameOf(window->FindElementRecursively(PPoint(120, 20), PPoint(), u, 0, &depth, false,
                                                    true, 0)),
              "attached");
    // "child" and "attached" are both one level below "u", so the tie goes to the one tested
    // later.
    EXPECT_EQ(depth, 1);
    // Its visible-area rectangle limits where an attached element is tested.
    plugin->SetVisibleAreaRectangle(PRect(140, 40, 150, 50));
    // (120, 20) lies outside the new visible area, so "attached" drops out and "child" wins again.
    // "skipped" is still shut out by the horizontal stop.
    EXPECT_EQ(NameOf(window->FindElementRecursively(PPoint(120, 20), PPoint(), u, 0, &depth, false,
                                                    true, 0)),
              "child");
    u->RemovePluginElement(plugin, true);
}

// A press at (30, 30) on "button", outside the modal layer.
TEST_F(HitTestingTest, PressOutsideModalLayer)
{
    struct Case {
        const char* what;
        std::uint32_t flags;
        bool layerBelow; // a plain layer under the modal one
        bool forPress;
        bool closed;
        const char* expected;
    };
    constexpr std::uint32_t kModal = W::LAYER_MODAL;
    constexpr std::uint32_t kOutside = W::LAYER_CLOSE_ON_OUTSIDE_CLICK;
    constexpr std::uint32_t kPass = W::LAYER_PASS_CLOSING_CLICK;
    constexpr std::uint32_t kAll = W::LAYER_CLOSE_ALL_ON_OUTSIDE_CLICK;
    // A press that closes the modal layer goes on to the button only with kPass, and if another
    // layer lies below, only with kAll as well. A modal layer that stays open needs kPass alone,
    // even above another layer.
    const Case cases[] = {
        {"closes, consumes", kModal | kOutside, false, true, true, ""},
        {"closes, passes from the lowest layer", kModal | kOutside | kPass, false, true, true,
         "button"},
        {"closes, passes not from a higher layer", kModal | kOutside | kPass, true, true, true, ""},
        {"stays, consumes", kModal, false, true, false, ""},
        {"stays, passes", kModal | kPass, true, true, false, "button"},
        {"closes all, consumes", kModal | kOutside | kAll, true, true, true, ""},
        {"closes all, passes", kModal | kOutside | kAll | kPass, true, true, true, "button"},
        {"hover closes nothing", kModal | kOutside, false, false, false, "button"},
    };
    for (const Case& c : cases) {
        // Lies away from the pressed point, so it matters only through its place in the stack.
        // Without it the id is 0, which is not a valid layer.
        const layer_id below = c.layerBelow ? AddLayer(PRect(150, 60, 190, 90), 0) : 0;
        const layer_id modal = AddLayer(PRect(100, 10, 160, 50), c.flags, kTarget);
        EXPECT_EQ(NameOf(window->FindElement(PPoint(30, 30), !c.forPress, c.forPress)), c.expected)
            << c.what;
        EXPECT_EQ(window->IsLayerValid(modal), !c.closed) << c.what;
        // The lower layer has no flags, so it must survive even the rows that close all.
        EXPECT_EQ(window->IsLayerValid(below), c.layerBelow) << c.what;
        window->RemoveAllLayers();
    }
}

TEST_F(HitTestingTest, OutsidePressClosesTheStackOfClosableModalLayers)
{
    // The stack from the bottom is plain, lowerModal, topModal, above. The close-all flag on
    // topModal is enough to take lowerModal along, which has no such flag itself. The two layers
    // that are not modal stay, and without the pass flag the press finds nothing.
    constexpr std::uint32_t kClosable =
        W::LAYER_MODAL | W::LAYER_CLOSE_ON_OUTSIDE_CLICK | W::LAYER_CLOSE_ALL_ON_OUTSIDE_CLICK;
    const layer_id plain = AddLayer(PRect(150, 60, 190, 90), 0);
    const layer_id lowerModal =
        AddLayer(PRect(0, 60, 40, 90), W::LAYER_MODAL | W::LAYER_CLOSE_ON_OUTSIDE_CLICK);
    const layer_id topModal = AddLayer(PRect(100, 10, 160, 50), kClosable, kTarget);
    const layer_id above = AddLayer(PRect(60, 60, 90, 90), 0);

    EXPECT_EQ(window->FindElement(PPoint(30, 30), false, true), nullptr);
    EXPECT_FALSE(window->IsLayerValid(topModal));
    EXPECT_FALSE(window->IsLayerValid(lowerModal));
    EXPECT_TRUE(window->IsLayerValid(plain));
    EXPECT_TRUE(window->IsLayerValid(above));
}

// The closing layers' callbacks run during the press search and may change
// what lay under the point: the answer comes from what they left.
TEST_F(HitTestingTest, OutsidePressAnswersFromWhatTheCloseCallbacksLeft)
{
    constexpr std::uint32_t kClosable = W::LAYER_MODAL | W::LAYER_CLOSE_ON_OUTSIDE_CLICK |
                                        W::LAYER_CLOSE_ALL_ON_OUTSIDE_CLICK |
                                        W::LAYER_PASS_CLOSING_CLICK;
    UIElement* panelRoot = nullptr;
    const layer_id panel = AddLayer(PRect(0, 60, 80, 100), 0, kTarget, 0, &panelRoot);
    UIElement* knob = Add(panelRoot, PlainElement(PRect(10, 70, 30, 90), "knob", kTarget));
    ASSERT_EQ(NameOf(window->FindElement(PPoint(20, 80), false, false)), "knob");

    // The callback deletes the element the search had found.
    layer_id modal = AddLayer(PRect(100, 10, 160, 50), kClosable, kTarget);
    // Runs inside FindElement, while the press is still being answered, and deletes the element
    // under the point.
    window->LayerByID(modal)->closeCallback = [panelRoot, knob](layer_id) {
        (void)panelRoot->RemoveElement(knob, true);
    };
    // The answer has to be searched for after the callbacks: one kept from before would point to
    // the deleted knob. The layer's own root is a target and takes its place.
    EXPECT_EQ(NameOf(window->FindElement(PPoint(20, 80), false, true)), "layer root");
    EXPECT_FALSE(window->IsLayerValid(modal));

    // The callback removes the layer the press landed in.
    modal = AddLayer(PRect(100, 10, 160, 50), kClosable, kTarget);
    window->LayerByID(modal)->closeCallback = [this, panel](layer_id) {
        window->RemoveLayer(panel, true, true);
    };
    // The window's root also covers (20, 80), but a press whose layer has vanished does not fall
    // through to it.
    EXPECT_EQ(window->FindElement(PPoint(20, 80), false, true), nullptr);
    EXPECT_EQ(window->CountLayers(), 0);
}

TEST_F(HitTestingTest, PressInsideLayerClosesRaisesOrMovesIt)
{
    // Closes on a press inside, even on a target.
    const layer_id closing = AddLayer(PRect(100, 10, 160, 50), W::LAYER_CLOSE_ON_CLICK, kTarget);
    // The hover shows that the layer's root is a target and that only a press closes. The press
    // after it is consumed, although it hit a target.
    EXPECT_EQ(window->FindElement(PPoint(120, 20), true, false), window->LayerAt(0)->root);
    EXPECT_TRUE(window->IsLayerValid(closing));
    EXPECT_EQ(window->FindElement(PPoint(120, 20), false, true), nullptr);
    EXPECT_FALSE(window->IsLayerValid(closing));

    // Raised to the top, and its element found.
    const layer_id raised = AddLayer(PRect(100, 10, 160, 50), W::LAYER_RAISE_ON_CLICK, kTarget);
    const layer_id other = AddLayer(PRect(150, 60, 190, 90), 0);
    ASSERT_EQ(IndexOfLayer(raised), 0);
    // A plain search finds the root without raising its layer. The press below moves it from index
    // 0 to 1 and pushes the other layer down to 0.
    EXPECT_EQ(window->FindElement(PPoint(120, 20), false, false), window->LayerAt(0)->root);
    EXPECT_EQ(IndexOfLayer(raised), 0);
    EXPECT_EQ(NameOf(window->FindElement(PPoint(120, 20), false, true)), "layer root");
    EXPECT_EQ(IndexOfLayer(raised), 1);
    EXPECT_EQ(IndexOfLayer(other), 0);
    window->RemoveAllLayers();

    // The empty background of a movable panel starts moving it; a target on
    // it does not.
    UIElement* panelRoot = nullptr;
    // The layer's root has no mouse flags, so pressing it beside the grip counts as pressing empty
    // background.
    const layer_id panel = AddLayer(PRect(100, 10, 160, 50), W::LAYER_MOVABLE, 0, 0, &panelRoot);
    Add(panelRoot, PlainElement(PRect(100, 10, 120, 30), "grip", kTarget));
    EXPECT_EQ(window->FindElement(PPoint(150, 40), true, false), nullptr);
    EXPECT_TRUE(window->moved.empty());
    // Nothing is found, but the move has started. The press on the grip adds no second entry, as
    // the count below shows.
    EXPECT_EQ(window->FindElement(PPoint(150, 40), false, true), nullptr);
    EXPECT_EQ(NameOf(window->FindElement(PPoint(110, 20), false, true)), "grip");
    ASSERT_EQ(window->moved.size(), 1u);
    EXPECT_EQ(window->moved[0], panel);
}

TEST_F(HitTestingTest, DropTargets)
{
    Add(root, new DropElement(PRect(60, 10, 100, 50), "rootTarget", kListDrop));
    UIElement* layerRoot = nullptr;
    const layer_id layer = AddLayer(PRect(100, 10, 160, 50), 0, kTarget, 0, &layerRoot);
    Add(layerRoot, new DropElement(PRect(110, 20, 130, 40), "layerTarget", kListDrop));
    // Only drops count: a closing layer and a mouse-ignoring one are passed over.
    AddLayer(PRect(60, 10, 100, 50), W::LAYER_IGNORES_MOUSE);
    const layer_id fading = AddLayer(PRect(60, 60, 100, 90), 0);
    // At this opacity the layer counts as closing, and the search goes through it to the root
    // tree. That has no drop target at (80, 70), so the flag becomes false and not true, as it
    // would over a layer's background.
    window->LayerByID(fading)->opacity = 0.1f;

    struct Case {
        const char* what;
        PPoint point;
        std::uint32_t kind;
        const char* expected;
        int inside; // as written: 0 false, 1 true; -1 not written
    };
    const Case cases[] = {
        {"root tree target", PPoint(80, 30), kListDrop, "rootTarget", 0},
        {"other kind", PPoint(80, 30), kFileDrop, "", 0},
        {"press target is no drop target", PPoint(30, 30), kListDrop, "", 0},
        {"layer target", PPoint(120, 30), kListDrop, "layerTarget", -1},
        {"layer background", PPoint(150, 45), kListDrop, "", 1},
        {"under a closing layer", PPoint(80, 70), kListDrop, "", 0},
        {"NaN", PPoint(kNaN, kNaN), kListDrop, "", 0},
        {"outside the window", PPoint(-10, 30), kListDrop, "", 0},
    };
    for (const Case& c : cases) {
        // Preset to the other answer, so that the write shows.
        bool inside = c.inside != 1;
        EXPECT_EQ(NameOf(window->FindDropTarget(c.point, c.kind, inside)), c.expected) << c.what;
        if (c.inside >= 0) {
            EXPECT_EQ(inside, c.inside == 1) << c.what;
        }
    }
    // A target found in a layer leaves the flag unwritten, so the caller's own starting value
    // survives and says nothing about the find.
    bool untouched = false;
    ASSERT_NE(window->FindDropTarget(PPoint(120, 30), kListDrop, untouched), nullptr);
    EXPECT_FALSE(untouched);

    // Across layers only the current group counts, group 0 included; inside
    // one layer a group of 0 or one sharing a bit does.
    window->SetCurrentLayerGroup(1);
    // The layer has group 0. An element search would still include it, but the drop search passes
    // over it and ends in the root tree, where no target lies at (120, 30).
    bool inside = true;
    EXPECT_EQ(window->FindDropTarget(PPoint(120, 30), kListDrop, inside), nullptr);
    EXPECT_FALSE(inside);
    const int index = IndexOfLayer(layer);
    // Asked directly, the same layer does give its target, since its elements have group 0 as
    // well.
    EXPECT_EQ(NameOf(window->FindDropTargetInLayer(index, PPoint(120, 30), kListDrop)),
              "layerTarget");
    // An index below or beyond the stack gives null, so a caller may pass on the -1 of a failed
    // lookup.
    EXPECT_EQ(window->FindDropTargetInLayer(-1, PPoint(120, 30), kListDrop), nullptr);
    EXPECT_EQ(window->FindDropTargetInLayer(99, PPoint(120, 30), kListDrop), nullptr);
}

} // namespace
