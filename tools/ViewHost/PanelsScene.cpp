/*
 * Opens a movable panel and prints its frame whenever a poll finds it changed. Opening keeps the
 * layer's id and polls once; later polls read the frame under the view lock and compare it with
 * the last one printed.
 */
#include "tools/ViewHost/PanelsScene.h"

#include "ui/elements/UIElement.h"
#include "ui/window/UIWindowBase.h"

#include <cstdio>

namespace
{

// Where the panel opens, and the size of its content (which takes no
// presses, so a press there drags the panel).
constexpr float kPanelLeft = 60;
constexpr float kPanelTop = 50;
constexpr float kContentWidth = 160;
constexpr float kContentHeight = 100;

// Main thread only.
layer_id sPanel = 0;
// Starts as an empty rectangle, right of -1 below left of 0, so the first real frame differs and
// is printed.
PRect sReported(0, 0, -1, -1);

} // namespace

void p_open_panels_scene(UIWindowBase* window)
{
    auto* content =
        new UIElement(PRect(0, 0, kContentWidth, kContentHeight), nullptr, 0, kContentWidth,
                      kContentWidth, kContentHeight, kContentHeight, 0, 0);
    sPanel =
        window->OpenStandardMovableLayer(PPoint(kPanelLeft, kPanelTop), content, "Drag me", false,
                                         true, 0xFF5A6270, 0xFF3A404A, 6, 0xFF202428, 1);
    p_watch_panels_scene(window);
}

void p_watch_panels_scene(UIWindowBase* window)
{
    if (sPanel == 0 || !window->LockViewHierarchy())
        return;
    // Stays invalid when the layer has no root to ask, and nothing is printed then.
    PRect frame(0, 0, -1, -1);
    if (UIElement* root = window->LayerInfo(sPanel, nullptr, nullptr, nullptr, nullptr))
        frame = root->Frame();
    window->UnlockViewHierarchy();
    if (!frame.IsValid() || frame == sReported)
        return;
    sReported = frame;
    std::printf("panel: %d %d %d %d\n", int(frame.left), int(frame.top), int(frame.right),
                int(frame.bottom));
    std::fflush(stdout);
}
