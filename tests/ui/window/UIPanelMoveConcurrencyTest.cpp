// A panel drag on its own thread while the window closes: the drag must end
// and be joined before the layers and the window go (run under TSan and
// ASan). The pointer is held down and keeps moving for as long as the
// window asks, so the drag never ends by itself.

#include "tests/support/BoundedWait.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/elements/UIElement.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{

using test_support::TestWindow;
using test_support::WaitUntil;

// A pointer held down on the panel that drifts a pixel at every poll.
class HeldPointerWindow : public TestWindow
{
public:
    HeldPointerWindow() : TestWindow(300, 200) {}
    ~HeldPointerWindow() override
    {
        // The drag polls GetMouse, which goes with this part.
        EndInput();
    }
    void GetMouse(PPoint* point, unsigned int* buttons) override
    {
        const int step = fPolls.fetch_add(1) % 40;
        *point = PPoint(float(60 + step), float(50 + step / 2));
        *buttons = 1;
    }
    int Polls() const { return fPolls.load(); }

private:
    std::atomic<int> fPolls{0};
};

struct DraggedWindow {
    HeldPointerWindow* window = nullptr;
    layer_id panel = 0;
};

// A window whose movable panel is being dragged.
DraggedWindow StartDrag(bool resizeCorner)
{
    DraggedWindow dragged;
    dragged.window = new HeldPointerWindow;
    auto* root = new UIElement(PRect(0, 0, 300, 200), "root", 0, 0, UIElement::kNoLimit, 0,
                               UIElement::kNoLimit, 0, 0);
    dragged.window->SetRootElement(root, false, true, false);
    dragged.window->OpenWindow();
    auto* content = new UIElement(PRect(0, 0, 100, 60), nullptr, 0, 20, 200, 20, 150, 1, 0);
    dragged.panel = dragged.window->OpenStandardMovableLayer(
        PPoint(40, 30), content, nullptr, false, true, 0xFF505050, 0, 6, 0xFF000000, 1);
    // The press goes through the input thread's search, as a click does.
    const PPoint press = resizeCorner ? PPoint(40 + 20 - 3, 30 + 20 - 3) : PPoint(50, 40);
    dragged.window->HandleMouseDown(int(press.x), int(press.y), 0, 1, 1);
    return dragged;
}

TEST(PanelMoveConcurrency, ClosingTheWindowEndsAndJoinsTheDrag)
{
    for (int round = 0; round < 10; round++) {
        SCOPED_TRACE(round);
        const bool resize = round % 2 == 1;
        DraggedWindow dragged = StartDrag(resize);
        HeldPointerWindow* window = dragged.window;
        ASSERT_TRUE(WaitUntil([&] { return window->IsPanelMoveRunning(); }));
        // Some steps move or resize the panel first.
        const int polls = window->Polls();
        ASSERT_TRUE(WaitUntil([&] { return window->Polls() > polls + 5; }));
        window->Quit(); // frees the window
    }
}

TEST(PanelMoveConcurrency, PanelRemovedDuringTheDragThenWindowCloses)
{
    for (int round = 0; round < 10; round++) {
        SCOPED_TRACE(round);
        DraggedWindow dragged = StartDrag(round % 2 == 1);
        HeldPointerWindow* window = dragged.window;
        ASSERT_TRUE(WaitUntil([&] { return window->IsPanelMoveRunning(); }));
        window->RemoveLayer(dragged.panel, true, true);
        // The drag finds its layer gone at its next step and ends.
        EXPECT_TRUE(WaitUntil([&] { return !window->IsPanelMoveRunning(); }));
        window->Quit();
    }
}

TEST(PanelMoveConcurrency, DestroyedWithoutQuitStillJoinsTheDrag)
{
    DraggedWindow dragged = StartDrag(false);
    ASSERT_TRUE(WaitUntil([&] { return dragged.window->IsPanelMoveRunning(); }));
    // The destructor's EndInput ends the drag before GetMouse and the
    // layers go.
    delete dragged.window;
}

} // namespace
