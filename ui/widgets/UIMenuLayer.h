#pragma once

#include "ui/widgets/UIMenuPresenter.h"

class PBufferWindow;

// UIMenuLayerPresenter: the menu drawn by the toolkit. Each open level (the
// menu, and each submenu cascaded beside its item) is a window layer; the
// menu's input goes through a main-thread input grab, never through the
// window's input thread, which is normally the one waiting in Go2. The
// pointer highlights rows, a click picks an enabled row, a click outside or
// Escape dismisses; Up and Down move the highlight, Right and Return open a
// submenu, Left closes one, Return picks, and an item's shortcut character
// picks it. Levels are placed inside the window: flipped to the other side
// of their anchor, or shifted, when they would leave it.
//
// Threads: Present on the waiting thread; the grab and the drawing on the
// main thread. The open levels are guarded by the window's view lock; the
// answer is handed over through a UIAnswerWait.
class UIMenuLayerPresenter : public UIMenuPresenter
{
public:
    std::vector<int> Present(UIWindowBase* window, PPoint point,
                             const std::vector<UIMenuEntry>& entries) override;

    // Hooks for tests and the gallery: a presentation's session, shown
    // without waiting. Open answers a handle; Close removes what it showed.
    struct Session;
    static std::shared_ptr<Session> Open(UIWindowBase* window, PPoint point,
                                         const std::vector<UIMenuEntry>& entries);
    // Waits (see UIAnswerWait) and answers the path; empty when dismissed or
    // when the window quit. Then removes the layers and the grab.
    static std::vector<int> WaitAndClose(const std::shared_ptr<Session>& session);
    static void Close(const std::shared_ptr<Session>& session);
    static bool IsFinished(const std::shared_ptr<Session>& session);
    // The frames of the open levels, top menu first (window pixels); under
    // the view lock. For tests.
    static std::vector<PRect> LevelFrames(const std::shared_ptr<Session>& session);
    // The frame of a row of an open level; invalid when none.
    static PRect RowFrame(const std::shared_ptr<Session>& session, int level, int row);
    // Draws the menu as it would show at `point` inside `bounds`, with the
    // rows of `highlights` lit, level by level (a lit submenu row shows its
    // submenu): a still for pictures. Main thread.
    static void DrawStill(PBufferWindow* buffer, PRect bounds, PPoint point,
                          const std::vector<UIMenuEntry>& entries,
                          const std::vector<int>& highlights);
    // Highlights a row of an open level and opens its submenu, as the
    // pointer would (main thread or under the view lock).
    static void Highlight(const std::shared_ptr<Session>& session, int level, int row);
};
