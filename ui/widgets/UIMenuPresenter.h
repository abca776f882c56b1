#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "ui/widgets/UIPopUp.h"

#include <memory>
#include <vector>

class UIElement;
class UIWindowBase;

// UIMenuPresenter: what shows a menu on screen for the window's OpenPopUp.
// The default draws the menu as window layers (UIMenuLayer.h); tests
// install a scripted one. Present works from the entries copied when the
// menu opened, never from the live menu, which other threads may rebuild
// meanwhile.
//
// Threads: Present runs on the thread that opens the menu (never the main
// thread) with no view lock held, and blocks until the menu closes; it must
// also return when the window quits (see UIAnswerWait).
class UIMenuPresenter
{
public:
    virtual ~UIMenuPresenter() = default;
    // Answers the path to the picked entry: its index in the top menu, then
    // in that entry's submenu, and so on; empty when dismissed. `point` is
    // the menu's top-left corner in window pixels.
    virtual std::vector<int> Present(UIWindowBase* window, PPoint point,
                                     const std::vector<UIMenuEntry>& entries) = 0;
};

// The presenter of every window; null restores the drawn menu. Any thread.
void UISetMenuPresenter(std::shared_ptr<UIMenuPresenter> presenter);
std::shared_ptr<UIMenuPresenter> UIGetMenuPresenter();

// The window's OpenPopUp for every back end: resets the recorded selections,
// shows the menu through the presenter, records the pick in the menu that
// holds it and finds it by walking the menus. Null when the menu was
// dismissed, for a null menu or element, and on the main thread, which is
// the host's and must never wait for the menu's own input (that arrives on
// the main thread too). A picked entry that is a separator, disabled or a
// submenu, or a path that leads nowhere, counts as dismissed. An item that
// was removed while the menu was shown is still answered: it is parked, and
// valid (see UIPopUp).
UIMenuItem* UIOpenPopUp(UIWindowBase* window, PPoint point, UIPopUp* menu, UIElement* element);
