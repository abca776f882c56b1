#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "ui/elements/UIElementWindow.h"

#include <cstdint>

class UIElement;
class UIWindowBase;

// UIHelpWindow: one open pop-up help bubble. The bubble is a layer of the
// window (a rounded background holding the help text, or the element that
// stands for it) that ignores the pointer and fades in; the window creates
// the record when it shows help in a bubble and frees it right after Quit.
// The layer's tree belongs to the window; the record keeps only its id, so
// freeing the record never touches the window.
//
// Threads: built on the main thread, closed on the thread that hides the
// help, kept inside the window by the thread that resizes the window; each
// with the window's view lock held.
class UIHelpWindow
{
public:
    // Colours when no colour manager exists.
    static constexpr std::uint32_t kDefaultBackground = 0xFF91CCEA;
    static constexpr std::uint32_t kDefaultText = 0xFF000000;
    // Microseconds of the fade in and of the fade out.
    static constexpr unsigned long long kFadeTime = 300000;

    // `position` is the bubble's wished top-left corner; the bubble is kept
    // inside the window. With a text the bubble shows it; otherwise it takes
    // `content` (ownership passes to the layer when `content` has no
    // parent). A window that refuses the layer leaves the record closed.
    UIHelpWindow(UIWindowBase* window, PPoint position, const char* text, UIElement* content);
    ~UIHelpWindow() = default;
    UIHelpWindow(const UIHelpWindow&) = delete;
    UIHelpWindow& operator=(const UIHelpWindow&) = delete;

    // Closes the bubble: at once, or fading out from its present opacity
    // and removed (elements deleted) at the end of the fade.
    void Quit(bool immediately);
    // With the window's view lock held, after the window changed size:
    // moves the bubble back inside the window. False, and nothing moved,
    // when the window is now narrower or lower than the bubble (the owner
    // then closes it); true when it fits or there is no bubble.
    bool KeepInsideWindow();

    layer_id Layer() const { return fLayer; }
    // The top-left corner the bubble was placed at.
    PPoint Position() const { return fPosition; }
    // Whether the bubble took `content` (it is then the layer's, or was
    // deleted with a refused layer).
    bool TookContent() const { return fTookContent; }

private:
    UIWindowBase* fWindow;
    layer_id fLayer = 0;
    PPoint fPosition;
    bool fTookContent = false;
};
