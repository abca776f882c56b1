#include "ui/window/UIWindowBase.h"

#include "tests/support/ui/TestWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

using test_support::RecordingElement;
using test_support::TestWindow;

namespace
{

using W = UIWindowBase;

// A layer tree: a painted root with a few painted children.
UIElement* LayerTree(int seed)
{
    const float width = float(30 + seed % 50);
    const float height = float(20 + seed % 40);
    auto* root = new RecordingElement(PRect(0, 0, width, height), 0xFF000000u | unsigned(seed));
    for (int i = 0; i < 3; i++) {
        const float x = float(i * 8);
        root->AddElement(
            new RecordingElement(PRect(x, 0, x + 6, 6), 0xFF100000u | unsigned(seed + i)));
    }
    return root;
}

// One thread adds and removes thousands of layers (by id and from the top,
// with and without the close callback, some closing a related layer along),
// a second adds and removes elements inside whatever layer trees exist at the
// time and in the root tree and resizes the top layer by id without holding
// the lock, and a third runs the window's ticks, which lay
// out and draw the root and every layer. Layer removal lets go of the view
// lock between taking the record out of the list and freeing its tree, so
// the element thread must find its layer again under the lock each time; the
// render must never see a tree that is half added, half removed or freed.
TEST(WindowLayersConcurrency, LayerAndElementChurnDuringRenderingIsClean)
{
    constexpr int kRounds = 2000;
    auto* window = new TestWindow(160, 100);
    test_support::TestWindowHolder holder(window);
    auto* root = new RecordingElement(PRect(0, 0, 1, 1), 0xFF0000FFu, "root");
    window->SetRootElement(root, false, true, false);

    test_support::TickThread ticks(window, true);

    std::atomic<int> closeCalls{0};
    std::atomic<int> elementsAddedToLayers{0};
    std::thread elementChurn([&] {
        std::vector<UIElement*> rootChildren;
        // A fixed amount of work, yielding between changes: a loop that takes
        // the lock back at once would starve the other two threads.
        for (int i = 0; i < kRounds; i++) {
            std::this_thread::yield();
            if (!window->LockViewHierarchy())
                continue;
            const int count = window->CountLayers();
            if (count > 0) {
                W::layer_info* layer = window->LayerAt(i % count);
                UIElement* layerRoot = layer != nullptr ? layer->root : nullptr;
                if (layerRoot != nullptr) {
                    const float x = float(i % 40);
                    layerRoot->AddElement(
                        new RecordingElement(PRect(x, 8, x + 5, 13), 0xFF00FF00u | unsigned(i)));
                    elementsAddedToLayers++;
                    if (layerRoot->CountChildren() > 6)
                        (void)layerRoot->RemoveElement(layerRoot->ChildAt(0), true);
                }
            }
            test_support::ChurnChild(root, rootChildren, i, PRect(0, 0, 160, 100), 12, 30);
            window->UnlockViewHierarchy();
            // Resizing takes the lock itself; by then the layer may be gone.
            window->ResizeLayer(window->TopLayer(), float(20 + i % 30), -1);
        }
    });

    std::vector<layer_id> live;
    for (int i = 0; i < kRounds; i++) {
        std::uint32_t flags = i % 7 == 0   ? std::uint32_t(W::LAYER_TOPMOST)
                              : i % 5 == 0 ? std::uint32_t(W::LAYER_ABOVE_NORMAL)
                                           : 0u;
        // Every fourth layer takes the previous one with it when it goes.
        layer_id related = 0;
        if (i % 4 == 0 && !live.empty()) {
            flags |= W::LAYER_CLOSE_RELATED_ON_CLOSE;
            related = live.back();
        }
        UIElement* tree = LayerTree(i);
        const layer_id id = window->AddLayer(tree, PPoint(float(i % 130), float(i % 80)), 1, flags,
                                             0, false, 0, related);
        if (id == 0) {
            ADD_FAILURE() << "AddLayer refused round " << i;
            break;
        }
        if (window->LockViewHierarchy()) {
            window->LayerByID(id)->closeCallback = [&closeCalls](layer_id) { closeCalls++; };
            window->UnlockViewHierarchy();
        }
        live.push_back(id);
        if (live.size() > 5) {
            switch (i % 3) {
            case 0:
                window->RemoveLayer(live.front(), true, true);
                break;
            case 1:
                window->RemoveLayer(live.front(), true, false);
                break;
            default:
                window->RemoveTopLayer(true);
                break;
            }
            // RemoveTopLayer took whichever layer was on top.
            if (window->LockViewHierarchy()) {
                std::erase_if(live, [&](layer_id l) { return !window->IsLayerValid(l); });
                window->UnlockViewHierarchy();
            }
        }
        if (i % 200 == 0) {
            EXPECT_TRUE(ticks.WaitForPassesAbove(i / 200));
        }
    }
    elementChurn.join();
    window->RemoveAllLayers();
    if (window->LockViewHierarchy()) {
        root->RemoveAllChildElements(true, true);
        window->UnlockViewHierarchy();
    }
    ticks.Stop();
    EXPECT_GT(ticks.Passes(), 0);
    EXPECT_GT(closeCalls.load(), 0);
    EXPECT_GT(elementsAddedToLayers.load(), 0);
    EXPECT_EQ(window->CountLayers(), 0);
    EXPECT_EQ(window->CountChildren(), 0);
}

} // namespace
