/*
 * Drives a window's layers through adding, stacking, placing, moving, resizing, removing and
 * drawing, and then a text that floats in a layer of its own. The fixture gives each test a 100 x
 * 80 window with a blue root that is already drawn. Tests change the layers, then read the dirty
 * rectangle to see what would be redrawn, or run a pass and compare pixels. A Tick between steps
 * draws what earlier steps left dirty, so that the next rectangle belongs to the one change under
 * test.
 */
#include "ui/window/UIWindowBase.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PFont.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/window/TextLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

// The window tests' support: TestWindow, the test elements and colours.
using test_support::DefaultFontEngine;
using test_support::PlainElement;
using test_support::RecordingElement;
using test_support::TestWindow;
using test_support::kBlue;
using test_support::kRed;
using test_support::kStale;

namespace
{

using W = UIWindowBase;

// Subscribes to the window's global presses while attached, and counts
// 'Hide' events; the counters outlive the element.
class Subscriber : public UIElement
{
public:
    // The two counters belong to the test, which must keep them alive as long as the element.
    Subscriber(PRect frame, int* detached, int* hidden)
        : UIElement(frame, "subscriber", 0, 0, kNoLimit, 0, kNoLimit, 0, 0), fDetached(detached),
          fHidden(hidden)
    {
    }
    // Subscribes on attachment, so a test can tell from IsSubscribedToGlobalEvents that the tree
    // really joined the window.
    void AttachedToWindow() override
    {
        if (Window() != nullptr)
            Window()->SubscribeToGlobalEvents(this, 1);
    }
    // Does not unsubscribe, so when a subscription is gone after a removal, it was not this
    // element that ended it.
    void DetachedFromWindow() override { (*fDetached)++; }
    void EventOccured(int code) override
    {
        if (code == kEventHide)
            (*fHidden)++;
    }

private:
    int* fDetached;
    int* fHidden;
};

// Paints its whole frame, or only its left half.
class HalfPainter : public UIElement
{
public:
    explicit HalfPainter(PRect frame)
        : UIElement(frame, "half", UI_WILL_DRAW, 0, kNoLimit, 0, kNoLimit, 0, 0)
    {
    }
    void Render(PBufferWindow* buffer) override
    {
        PRect area = Frame();
        // With a frame from 10 to 30 the right edge becomes 10 + 20 / 2 = 20. The pixels from 20
        // to 30 are left as they were, so old contents of the buffer would show there.
        if (!whole)
            area.right = area.left + area.Width() / 2;
        p_bufferfill_rectangle(buffer, area, 0, kRed);
    }
    bool whole = true;
};

// A 100 x 80 window whose root paints it blue; the first tick drew it.
class WindowLayersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new TestWindow(100, 80);
        // Built 10 x 10, but as the window's root it covers the full 100 x 80, which the clamping
        // and pixel tests count on.
        root = new RecordingElement(PRect(0, 0, 10, 10), kBlue, "root");
        window->SetRootElement(root, false, true, false);
        window->RunMainThreadPass();
        window->ClearRecords();
    }
    void TearDown() override
    {
        // Null when a test has quit and released the window itself.
        if (window != nullptr)
            window->Quit();
    }

    // Takes the flags and the position hint before the opacity, unlike AddLayer, and puts the
    // layer in group 0.
    layer_id Add(UIElement* layerRoot, PPoint point, std::uint32_t flags = 0,
                 std::uint32_t hint = 0, float opacity = 1, layer_id related = 0)
    {
        return window->AddLayer(layerRoot, point, opacity, flags, hint, false, 0, related);
    }

    // Lets the tick draw what is dirty and forgets the records.
    void Tick()
    {
        window->RunMainThreadPass();
        window->ClearRecords();
    }

    TestWindow* window = nullptr;
    RecordingElement* root = nullptr;
};

TEST_F(WindowLayersTest, LayersStackByFlagsThenByAddingOrderWithFreshIds)
{
    layer_id a = Add(PlainElement(PRect(0, 0, 5, 5)), PPoint());
    layer_id b = Add(PlainElement(PRect(0, 0, 5, 5)), PPoint(), W::LAYER_TOPMOST);
    layer_id c = Add(PlainElement(PRect(0, 0, 5, 5)), PPoint(), W::LAYER_ABOVE_NORMAL);
    layer_id d = Add(PlainElement(PRect(0, 0, 5, 5)), PPoint());
    ASSERT_GT(a, 0);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(d, a + 3);
    // From the bottom up: the normal layers in the order added, then above normal, then topmost,
    // although `b` was added second.
    const layer_id expected[] = {a, d, c, b};
    ASSERT_EQ(window->CountLayers(), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(window->LayerAt(i)->id, expected[i]) << i;
    EXPECT_EQ(window->LayerAt(4), nullptr);
    EXPECT_EQ(window->LayerAt(-1), nullptr);
    EXPECT_EQ(window->TopLayer(), b);

    // Removed ids are not handed out again.
    window->RemoveLayer(d, true, true);
    // Gets the id after `d`'s a + 3, although that layer is gone. In the stack it takes the place
    // `d` had, index 1, above `a` and below `c`.
    layer_id e = Add(PlainElement(PRect(0, 0, 5, 5)), PPoint());
    EXPECT_EQ(e, a + 4);
    EXPECT_FALSE(window->IsLayerValid(d));
    EXPECT_FALSE(window->IsLayerValid(layer_id(0)));
    EXPECT_EQ(window->LayerAt(1)->id, e);
}

TEST_F(WindowLayersTest, AddLayerPlacesAndClampsTheLayerInsideTheRootElement)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        PRect frame;
        PPoint point;
        std::uint32_t hint;
        PPoint expected;
    };
    // A layer is pushed back by its size: 80 - 30 gives y 50 and 100 - 40 gives x 60. An anchor
    // makes the point the right or bottom edge: 60 - 40 and 50 - 20 give (20, 30). A layer 120
    // wide in a root of 100 would land at -20, but the left bound wins with 0. A NaN coordinate
    // becomes 0.
    const Case cases[] = {
        {"inside", PRect(0, 0, 40, 20), PPoint(10, 10), 0, PPoint(10, 10)},
        {"below the bottom", PRect(0, 0, 40, 30), PPoint(10, 70), 0, PPoint(10, 50)},
        {"below, unclamped", PRect(0, 0, 40, 30), PPoint(10, 70), W::POS_NO_CLAMP_BOTTOM,
         PPoint(10, 70)},
        {"past the right", PRect(0, 0, 40, 20), PPoint(90, 0), 0, PPoint(60, 0)},
        {"anchored right and bottom", PRect(0, 0, 40, 20), PPoint(60, 50),
         W::POS_ANCHOR_RIGHT | W::POS_ANCHOR_BOTTOM, PPoint(20, 30)},
        {"wider than the root", PRect(0, 0, 120, 20), PPoint(30, 0), 0, PPoint(0, 0)},
        {"negative", PRect(0, 0, 10, 10), PPoint(-5, -7), 0, PPoint(0, 0)},
        {"negative, unclamped", PRect(0, 0, 10, 10), PPoint(-5, -7),
         W::POS_NO_CLAMP_LEFT | W::POS_NO_CLAMP_TOP, PPoint(-5, -7)},
        {"no clamping at all", PRect(0, 0, 40, 30), PPoint(90, 70), 0x780, PPoint(90, 70)},
        {"NaN point", PRect(0, 0, 10, 10), PPoint(nan, nan), 0, PPoint(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIElement* layerRoot = PlainElement(c.frame);
        UIElement* child = PlainElement(PRect(0, 0, 4, 4));
        layerRoot->AddElement(child);
        layer_id id = Add(layerRoot, c.point, 0, c.hint);
        ASSERT_NE(id, 0);
        PPoint position;
        // Opacity and `modal` start at values other than the expected ones, so LayerInfo has to
        // write both.
        float opacity = 0;
        bool modal = true;
        EXPECT_EQ(window->LayerInfo(id, &position, &opacity, nullptr, &modal), layerRoot);
        EXPECT_EQ(position.x, c.expected.x);
        EXPECT_EQ(position.y, c.expected.y);
        // Clamping moves a layer but does not shrink it, even the one wider than the root.
        EXPECT_EQ(layerRoot->Frame().Width(), c.frame.Width());
        EXPECT_FLOAT_EQ(opacity, 1.0f);
        EXPECT_FALSE(modal);
        // The whole tree moved along, once, and belongs to the window.
        EXPECT_EQ(child->Frame().LeftTop(), position);
        EXPECT_EQ(child->Window(), window);
        EXPECT_TRUE(child->IsAttached());
        // LayerForElement finds the layer from a child too, while FindLayerByRootElement matches
        // the root alone.
        EXPECT_EQ(window->LayerForElement(child), id);
        EXPECT_EQ(window->FindLayerByRootElement(layerRoot), id);
        EXPECT_EQ(window->FindLayerByRootElement(child), 0);
        // Frees the tree and leaves the window without layers for the next case.
        window->RemoveLayer(id, true, false);
    }
}

TEST_F(WindowLayersTest, AddLayerRefusesTreesWithAnOwnerAndClosedWindows)
{
    UIElement* layerRoot = PlainElement(PRect(0, 0, 10, 10));
    layer_id id = Add(layerRoot, PPoint());
    ASSERT_NE(id, 0);
    // A second layer over the same tree, or over the window's root, would
    // delete it twice.
    EXPECT_EQ(Add(layerRoot, PPoint()), 0);
    EXPECT_EQ(Add(root, PPoint()), 0);
    EXPECT_EQ(window->CountLayers(), 1);

    // The extra reference keeps the window object usable after Quit.
    window->Acquire();
    window->Quit();
    EXPECT_EQ(window->CountLayers(), 0);
    UIElement* late = PlainElement(PRect(0, 0, 10, 10));
    // A refused tree stays with the caller, not attached to the window, so the test deletes it.
    EXPECT_EQ(Add(late, PPoint()), 0);
    EXPECT_EQ(late->Window(), nullptr);
    delete late;
    window->Release();
    // Keeps TearDown from quitting the released window.
    window = nullptr;
}

TEST_F(WindowLayersTest, RemovingALayerDetachesHidesAndUnsubscribesItsTree)
{
    int detached = 0, hidden = 0;
    UIElement* layerRoot = PlainElement(PRect(0, 0, 40, 20));
    auto* inner = new Subscriber(PRect(0, 0, 10, 10), &detached, &hidden);
    layerRoot->AddElement(inner);
    layer_id id = Add(layerRoot, PPoint(10, 10));
    ASSERT_TRUE(window->IsSubscribedToGlobalEvents(inner, 1));
    // One of these points at an element inside the tree and the other at its root. Both must be
    // cleared, or they would dangle once the tree is deleted.
    window->SetPressedElement(inner);
    window->SetHoveredElement(layerRoot);
    std::vector<layer_id> closed;
    window->LayerByID(id)->closeCallback = [&closed](layer_id layer) { closed.push_back(layer); };
    Tick();

    // Kept elements: detached, unsubscribed and handed back.
    window->RemoveLayer(id, false, true);
    EXPECT_EQ(window->CountLayers(), 0);
    EXPECT_EQ(closed, std::vector<layer_id>{id});
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(detached, 1);
    EXPECT_FALSE(window->IsSubscribedToGlobalEvents(inner, 1));
    EXPECT_EQ(window->PressedElement(), nullptr);
    EXPECT_EQ(window->HoveredElement(), nullptr);
    EXPECT_EQ(inner->Window(), nullptr);
    EXPECT_EQ(window->DirtyRect(), PRect(10, 10, 50, 30));
    // A second removal of the gone id does nothing.
    window->RemoveLayer(id, true, true);
    EXPECT_EQ(closed.size(), 1u);
    // With false as the second argument of RemoveLayer the tree is the caller's again.
    delete layerRoot;
}

TEST_F(WindowLayersTest, RelatedLayersAreClosedOrNotifiedAndDetachedBeforeDeletion)
{
    // The veil goes with the dialog: its removal redraws the whole window.
    layer_id veil = Add(nullptr, PPoint(), W::LAYER_DIM_VEIL, 0, 0.5f);
    int detached = 0, hidden = 0;
    UIElement* dialogRoot = PlainElement(PRect(0, 0, 20, 20));
    layer_id dialog = Add(dialogRoot, PPoint(), W::LAYER_CLOSE_RELATED_ON_CLOSE, 0, 1, veil);
    Tick();
    window->RemoveLayer(dialog, true, true);
    EXPECT_EQ(window->CountLayers(), 0);
    // The dialog alone would have left 20 x 20 dirty, so the rest comes from the veil.
    EXPECT_EQ(window->DirtyRect(), PRect(0, 0, 100, 80));
    Tick();

    // A related layer removed without animation still has its subscribers
    // detached before it is deleted.
    UIElement* panelRoot = PlainElement(PRect(0, 0, 30, 30));
    auto* inner = new Subscriber(PRect(0, 0, 10, 10), &detached, &hidden);
    panelRoot->AddElement(inner);
    layer_id panel = Add(panelRoot, PPoint());
    ASSERT_TRUE(window->IsSubscribedToGlobalEvents(inner, 1));
    layer_id popup = Add(PlainElement(PRect(0, 0, 5, 5)), PPoint(), W::LAYER_CLOSE_RELATED_ON_CLOSE,
                         0, 1, panel);
    // Removing the popup takes the panel with it; the checks that follow look at the panel's
    // subscriber.
    window->RemoveLayer(popup, true, true);
    EXPECT_FALSE(window->IsLayerValid(panel));
    EXPECT_EQ(detached, 1);
    EXPECT_EQ(hidden, 1);
    EXPECT_FALSE(window->IsSubscribedToGlobalEvents(inner, 1));

    // Notifying instead: the related layer hears of it and stays.
    layer_id owner = Add(PlainElement(PRect(0, 0, 5, 5)), PPoint());
    std::vector<layer_id> told;
    window->LayerByID(owner)->closeCallback = [&told](layer_id layer) { told.push_back(layer); };
    // Both flags are set, and notifying wins over closing.
    layer_id child =
        Add(PlainElement(PRect(0, 0, 5, 5)), PPoint(),
            W::LAYER_NOTIFY_RELATED_ON_CLOSE | W::LAYER_CLOSE_RELATED_ON_CLOSE, 0, 1, owner);
    window->RemoveLayer(child, true, true);
    // The owner's callback gets the id of the layer that went, not its own.
    EXPECT_EQ(told, std::vector<layer_id>{child});
    EXPECT_TRUE(window->IsLayerValid(owner));
    // `told` ends with the test, before the window removes the owner.
    window->LayerByID(owner)->closeCallback = nullptr;

    // A related id of no layer removes only the layer itself.
    layer_id lone = Add(PlainElement(PRect(0, 0, 5, 5)), PPoint(), W::LAYER_CLOSE_RELATED_ON_CLOSE,
                        0, 1, 999999);
    // `owner` is the one layer left: the unknown related id neither stops the removal nor hits
    // another layer.
    window->RemoveLayer(lone, true, true);
    EXPECT_EQ(window->CountLayers(), 1);
}

TEST_F(WindowLayersTest, TopModalLayerClosesOnlyWhenClosable)
{
    layer_id plain = Add(PlainElement(PRect(0, 0, 5, 5)), PPoint());
    layer_id modal = Add(PlainElement(PRect(0, 0, 5, 5)), PPoint(), W::LAYER_MODAL);
    // Without the outside click flag the call leaves the modal layer alone; once the flag is set,
    // the same call removes it.
    window->CloseTopModalLayer();
    EXPECT_TRUE(window->IsLayerValid(modal));
    window->SetLayerFlags(modal, W::LAYER_MODAL | W::LAYER_CLOSE_ON_OUTSIDE_CLICK);
    EXPECT_EQ(window->LayerFlags(modal), W::LAYER_MODAL | W::LAYER_CLOSE_ON_OUTSIDE_CLICK);
    window->CloseTopModalLayer();
    EXPECT_FALSE(window->IsLayerValid(modal));
    EXPECT_EQ(window->LayerFlags(modal), 0u);
    window->RemoveTopLayer(true);
    EXPECT_FALSE(window->IsLayerValid(plain));
    EXPECT_EQ(window->TopLayer(), 0);
}

TEST_F(WindowLayersTest, ClosingStateFollowsOpacityAndItsLastChange)
{
    layer_id id = Add(PlainElement(PRect(0, 0, 5, 5)), PPoint());
    // The record can be held here because no layer is added or removed before its last use.
    W::layer_info* layer = window->LayerByID(id);
    struct Case {
        float opacity, change;
        bool closing;
    };
    // A falling opacity means closing, even at 1, and a rising one does not. With no change the
    // opacity itself decides: 0.1 counts as closing, 0.2 does not.
    const Case cases[] = {{1, 0, false}, {0.1f, 0, true},  {0.2f, 0, false},
                          {1, -1, true}, {0.5f, -1, true}, {0.5f, 1, false}};
    for (const Case& c : cases) {
        layer->opacity = c.opacity;
        layer->opacityChange = c.change;
        EXPECT_EQ(window->IsLayerClosing(id), c.closing) << c.opacity << " " << c.change;
    }
    EXPECT_FALSE(window->IsLayerClosing(id + 1000));
    EXPECT_FALSE(W::IsLayerAnimating(nullptr));
    // The loop leaves the layer at opacity 0.5 with a change of 1, and that alone does not make it
    // animating.
    EXPECT_FALSE(W::IsLayerAnimating(layer));
}

TEST_F(WindowLayersTest, MovingAndResizingRedrawBothPlaces)
{
    UIElement* layerRoot = PlainElement(PRect(0, 0, 20, 10));
    layer_id id = Add(layerRoot, PPoint(30, 30));
    Tick();
    window->MoveLayer(id, PPoint(30, 30));
    EXPECT_FALSE(window->DirtyRect().IsValid());
    window->MoveLayer(id, PPoint(35, 30));
    EXPECT_EQ(layerRoot->Frame(), PRect(35, 30, 55, 40));
    // The old and the new place together are (30, 30, 55, 40), and the move adds 10 on each side.
    EXPECT_EQ(window->DirtyRect(), PRect(20, 20, 65, 50));
    Tick();

    // A width of -1 keeps the old one, and the height of 50 puts the bottom at 30 + 50 = 80. Here
    // the dirty rectangle has no margin.
    window->ResizeLayer(id, -1, 50);
    EXPECT_EQ(layerRoot->Frame(), PRect(35, 30, 55, 80));
    EXPECT_EQ(window->DirtyRect(), PRect(35, 30, 55, 80));
    Tick();

    // A replaced root is detached, deleted and its successor put in its place.
    int detached = 0, hidden = 0;
    auto* next = new Subscriber(PRect(0, 0, 10, 60), &detached, &hidden);
    window->SetLayerRootElement(id, next);
    EXPECT_EQ(next->Frame().LeftTop(), PPoint(35, 30));
    EXPECT_EQ(window->LayerInfo(id, nullptr, nullptr, nullptr, nullptr), next);
    EXPECT_TRUE(window->IsSubscribedToGlobalEvents(next, 1));
    // The new root reaches down to y 90, but the window ends at 80. The old frame already covers
    // the part that can show, so it is the whole dirty area.
    EXPECT_EQ(window->DirtyRect(), PRect(35, 30, 55, 80));
}

TEST_F(WindowLayersTest, WindowResizeResizesOnlyLayersThatFollowTheWindow)
{
    UIElement* follower = PlainElement(PRect(0, 0, 100, 80));
    UIElement* fixed = PlainElement(PRect(0, 0, 20, 10));
    Add(follower, PPoint(), W::LAYER_RESIZE_WITH_WINDOW);
    Add(fixed, PPoint(5, 5));
    window->HandleFrameResized(120, 90, true);
    EXPECT_EQ(follower->Frame(), PRect(0, 0, 120, 90));
    EXPECT_EQ(fixed->Frame(), PRect(5, 5, 25, 15));
    EXPECT_TRUE(window->IsLayoutPending());
}

TEST_F(WindowLayersTest, LayoutRequestsOfALayerElementGoToItsLayer)
{
    UIElement* layerRoot = PlainElement(PRect(0, 0, 20, 10));
    UIElement* child = PlainElement(PRect(0, 0, 5, 5));
    layerRoot->AddElement(child);
    layer_id id = Add(layerRoot, PPoint(30, 30));
    Tick();
    child->InvalidateLayout();
    // The child's request ends up in its layer's record and also marks the window as having layout
    // to do. One pass clears both.
    EXPECT_TRUE(window->LayerByID(id)->relayout);
    EXPECT_TRUE(window->IsLayoutPending());
    window->RunMainThreadPass();
    EXPECT_FALSE(window->LayerByID(id)->relayout);
    EXPECT_FALSE(window->IsLayoutPending());
}

// --- drawing ----------------------------------------------------------------------

TEST_F(WindowLayersTest, LayersBlendOverTheRootAndAVeilDarkensWhatLiesBeneath)
{
    // Worked by hand from d + floor((s - d) * A / 256) per channel, and for a
    // global alpha g with F = floor(g * A / 2): d + floor((s - d) * 2F / 65536).
    // Opaque red over blue, alpha 255: red 254, blue 255 - 255 = 0.
    Add(new RecordingElement(PRect(0, 0, 10, 10), kRed), PPoint(0, 0));
    // At opacity 0.5 (g = 127, F = 16192): red 126, blue 255 - 127 = 128.
    Add(new RecordingElement(PRect(0, 0, 10, 10), kRed), PPoint(20, 0), 0, 0, 0.5f);
    // Both lie under a veil at 0.5 (black, A = 127), which takes floor(x *
    // 127 / 256) off every colour channel: blue 255 -> 128, red 254 -> 127,
    // 126 -> 63 and 128 -> 64; the alpha stays 255.
    layer_id veil = Add(nullptr, PPoint(), W::LAYER_DIM_VEIL, 0, 0.5f);
    // Above the veil: not darkened.
    Add(new RecordingElement(PRect(0, 0, 10, 10), kRed), PPoint(60, 0));
    // Hidden and out-of-group layers are not drawn.
    auto* hiddenOne = new RecordingElement(PRect(0, 0, 10, 10), kRed);
    layer_id hidden = Add(hiddenOne, PPoint(80, 0));
    window->HideLayer(hidden);
    auto* grouped = new RecordingElement(PRect(0, 0, 10, 10), kRed);
    ASSERT_NE(window->AddLayer(grouped, PPoint(80, 20), 1, 0, 0, false, 2, 0), 0);
    window->Invalidate();
    window->RunMainThreadPass();

    struct Probe {
        int x, y;
        std::uint32_t pixel;
    };
    // By the sums above, red 254 under the veil is 0x7F, 126 and 128 become 0x3F and 0x40, bare
    // blue becomes 0x80, and (65, 5) keeps 0xFE above the veil. The two points at x 85 show
    // darkened blue, as neither layer there is drawn.
    const Probe probes[] = {
        {5, 5, 0xFF7F0000},  {25, 5, 0xFF3F0040}, {65, 5, 0xFFFE0000},  {5, 50, 0xFF000080},
        {15, 5, 0xFF000080}, {85, 5, 0xFF000080}, {85, 25, 0xFF000080},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(window->Pixel(p.x, p.y), p.pixel) << p.x << "," << p.y;
    EXPECT_TRUE(hiddenOne->drawCount == 0);
    EXPECT_TRUE(grouped->drawCount == 0);

    // Joining the group redraws everything and shows the grouped layer;
    // removing the veil lifts the darkening.
    window->SetCurrentLayerGroup(3);
    window->RemoveLayer(veil, true, true);
    window->RunMainThreadPass();
    EXPECT_EQ(window->Pixel(85, 25), 0xFFFE0000u);
    EXPECT_EQ(window->Pixel(5, 50), kBlue);
    EXPECT_EQ(window->Pixel(5, 5), 0xFFFE0000u);
    EXPECT_EQ(window->Pixel(25, 5), 0xFF7E0080u);
}

TEST_F(WindowLayersTest, OnlyTheDirtyRectangleReachesTheWindowThroughALayer)
{
    auto* painter = new RecordingElement(PRect(0, 0, 40, 20), kRed);
    Add(painter, PPoint(10, 10));
    Tick();
    painter->ClearDrawn();
    root->ClearDrawn();
    // Marks the window's buffer, so that a pixel the pass does not write can be told from one
    // painted again in the same colour.
    window->FillBuffer(kStale);
    window->Invalidate(PRect(20, 15, 30, 20), 0, nullptr);
    ASSERT_TRUE(window->RunMainThreadPass());
    // The layer's tree is drawn whole into its bitmap; only the dirty part is
    // blended onto the window.
    ASSERT_EQ(painter->drawCount, 1);
    EXPECT_EQ(painter->drawn[0], PRect(10, 10, 50, 30));
    ASSERT_EQ(root->drawCount, 1);
    EXPECT_EQ(root->drawn[0], PRect(20, 15, 30, 20));
    // Checked pixel by pixel: 10 x 5 pixels are new and the rest still hold the mark.
    for (int y = 0; y < 80; y++) {
        for (int x = 0; x < 100; x++) {
            bool inside = x >= 20 && x < 30 && y >= 15 && y < 20;
            ASSERT_EQ(window->Pixel(x, y), inside ? 0xFFFE0000u : kStale) << x << "," << y;
        }
    }
}

TEST_F(WindowLayersTest, ALayerBitmapNeverShowsAnEarlierDrawing)
{
    auto* painter = new HalfPainter(PRect(0, 0, 20, 10));
    Add(painter, PPoint(10, 10));
    Tick();
    EXPECT_EQ(window->Pixel(25, 15), 0xFFFE0000u);
    // The right half was red in the bitmap's storage; it must not come back.
    painter->whole = false;
    window->Invalidate(PRect(10, 10, 30, 20), 0, nullptr);
    window->RunMainThreadPass();
    EXPECT_EQ(window->Pixel(15, 15), 0xFFFE0000u);
    EXPECT_EQ(window->Pixel(25, 15), kBlue);

    // A tree beyond the coordinates a bitmap can hold is not drawn, and the
    // last drawing is not blended in its place either.
    painter->whole = true;
    // The frame still covers the point probed below, so blue there means that the layer was
    // skipped, not that it moved away.
    painter->SetFrame(PRect(-3.0e7f, 10, 30, 20));
    window->Invalidate(PRect(10, 10, 30, 20), 0, nullptr);
    window->RunMainThreadPass();
    EXPECT_EQ(window->Pixel(15, 15), kBlue);
}

TEST_F(WindowLayersTest, AfterDrawCallbackRunsOnceAndMayRemoveItsLayer)
{
    layer_id id = Add(new RecordingElement(PRect(0, 0, 10, 10), kRed), PPoint(0, 0));
    std::vector<layer_id> calls;
    // The removal may destroy the callback with its captures, so the id is noted first.
    window->LayerByID(id)->afterDrawCallback = [this, &calls](layer_id layer) {
        calls.push_back(layer);
        window->RemoveLayer(layer, true, false);
    };
    window->RunMainThreadPass();
    EXPECT_EQ(calls, std::vector<layer_id>{id});
    EXPECT_FALSE(window->IsLayerValid(id));
    // The layer was drawn in this pass, yet none of its red is left at this point when the pass
    // ends.
    EXPECT_EQ(window->Pixel(5, 5), kBlue);
    window->RunMainThreadPass();
    EXPECT_EQ(calls.size(), 1u);
}

// --- floating text ---------------------------------------------------------------------

TEST_F(WindowLayersTest, TextLayerFloatsOnTopAnchoredAndGoesWithItsOwner)
{
    test_support::DefaultFontEngine engine;
    // The font's reference is given back at the end of the test, after the text that uses it is
    // gone.
    PFont* font = engine->GetSystemFont();
    layer_id id = 0;
    {
        TextLayer text(window, PPoint(50, 60), "Gain", 0xFF202020, font, 0,
                       TEXT_LAYER_BOTTOM_CENTER, 4, 0xFF444444, 1, 2);
        id = text.Layer();
        ASSERT_NE(id, 0);
        EXPECT_TRUE(text.IsLayerValid());
        EXPECT_EQ(window->LayerFlags(id), 0x818u);
        PPoint position;
        UIElement* background = window->LayerInfo(id, &position, nullptr, nullptr, nullptr);
        ASSERT_NE(background, nullptr);
        const float w = background->Frame().Width();
        const float h = background->Frame().Height();
        ASSERT_GT(w, 0);
        // Below these sizes the layer clears the window's edges: its left is at least 50 - 44 = 6
        // and its top lies below y 10, so clamping does not disturb the position checked next.
        ASSERT_LT(w, 90);
        ASSERT_LT(h, 50);
        // The point is the middle of the bottom edge; a layer of 41 x 20, for example, would stand
        // at (30, 40).
        EXPECT_EQ(position, PPoint(50 - std::floor(w / 2), 60 - h));
        // Later normal layers stay beneath it.
        Add(PlainElement(PRect(0, 0, 5, 5)), PPoint());
        EXPECT_EQ(window->TopLayer(), id);
        text.SetPos(PPoint(40, 50));
        window->LayerInfo(id, &position, nullptr, nullptr, nullptr);
        EXPECT_EQ(position, PPoint(40 - std::floor(w / 2), 50 - h));
        // A longer text widens the layer where it stands and redraws it.
        Tick();
        text.SetText("Gain at the output", 0, 0);
        EXPECT_GT(background->Frame().Width(), w);
        // The left edge stays where SetPos put it, although centring the wider text would move it.
        EXPECT_EQ(background->Frame().LeftTop(), position);
        const PRect shown = background->Frame() & window->Bounds();
        // The union equals the dirty rectangle just when that rectangle already contains the
        // visible part of the layer.
        EXPECT_EQ(window->DirtyRect() | shown, window->DirtyRect());
    }
    EXPECT_FALSE(window->IsLayerValid(id));
    // The plain layer added inside the block is left; the text's own layer went when the object
    // was destroyed.
    EXPECT_EQ(window->CountLayers(), 1);

    // Once the window dropped the layer, the text leaves it alone.
    TextLayer gone(window, PPoint(0, 0), "Pan", 0xFF202020, nullptr, 0, TEXT_LAYER_TOP_LEFT, 4,
                   0xFF444444, 1, 2);
    window->RemoveAllLayers();
    EXPECT_FALSE(gone.IsLayerValid());
    // With the layer gone, the three setters must neither fail nor make a new one.
    gone.SetText("Panorama", 0xFF303030, 0xFFFFFFFF);
    gone.SetTextColor(0xFFFFFFFF);
    gone.SetPos(PPoint(10, 10));
    EXPECT_EQ(window->CountLayers(), 0);
    font->Release();
}

} // namespace
