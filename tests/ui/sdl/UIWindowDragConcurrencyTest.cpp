#include "ui/sdl/UIWindowSDLDrag.h"

#include "tests/support/ui/DragFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using test_support::kDragKind;
using test_support::WaitUntil;
using test_support::WindowDragTest;

namespace
{

TEST_F(WindowDragTest, DestroyingTheWindowDuringADragIsSafe)
{
    StartDrag(30, 30);
    MoveTo(100, 100);
    window->Quit();
    window = nullptr;
    Pass();
    EXPECT_FALSE(ui_drag_in_progress());
    // A drag of a new window starts cleanly.
    window = NewWindow();
    window->Run();
    Pass();
    StartDrag(30, 30);
    EXPECT_TRUE(ui_drag_in_progress());
    ReleaseAt(500, 500);
    EXPECT_FALSE(ui_drag_in_progress());
}

// Drag may come from any thread while the main thread follows the pointer:
// each drag replaces the one before, and the release drops the last one once.
TEST_F(WindowDragTest, DragsFromAnotherThreadReplaceEachOtherWhileThePointerMoves)
{
    PointerAt(30, 30, SDL_BUTTON_LMASK);
    std::atomic<bool> done{false};
    std::thread dragger([&]() {
        for (int i = 0; i < 50; i++) {
            PMessage message(kDragKind);
            message.AddString("name", i == 49 ? "last" : "early");
            window->Drag(&message, &image, PPoint(2, 2), nullptr, nullptr);
        }
        done = true;
    });
    int step = 0;
    ASSERT_TRUE(WaitUntil([&]() {
        Pass();
        if (window->IsCaptureActive())
            (void)window->CaptureMouseMoved(PPoint(float(30 + step % 100), 30));
        step++;
        return done.load();
    }));
    dragger.join();
    Pass();
    EXPECT_LE(window->CountLayers(), 1);
    ASSERT_TRUE(window->IsCaptureActive());
    ReleaseAt(250, 150);
    EXPECT_EQ(Drops(), std::vector<std::string>{"250,150 250,150 last"});
    EXPECT_EQ(window->CountLayers(), 0);
}

// A drag handed to the main thread by another thread dies with the window
// when the window goes before the main thread got to it.
TEST_F(WindowDragTest, AWindowQuitBeforeItsDragStartedDropsTheDrag)
{
    PointerAt(30, 30, SDL_BUTTON_LMASK);
    std::thread([&]() {
        PMessage message(kDragKind);
        window->Drag(&message, &image, PPoint(), nullptr, nullptr);
    }).join();
    window->Quit();
    window = nullptr;
    Pass();
    EXPECT_FALSE(ui_drag_in_progress());
}

} // namespace
