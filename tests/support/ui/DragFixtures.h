#pragma once

// Shared by the tests of drags within an SDL window: a scripted pointer, a
// drop target that records what it gets, and a window holding it.

#include "framework/ApplicationKit/PMessage.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ui/SDLTestEnvironment.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/sdl/UIWindowSDL.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support
{

inline constexpr std::uint32_t kDragKind = 0x54455354u; // 'TEST'

struct ScriptedPointer {
    int x = 0;
    int y = 0;
    std::uint32_t buttons = 0;
};
inline ScriptedPointer sPointer;
inline std::uint32_t ScriptedMouseState(int* x, int* y)
{
    if (x != nullptr)
        *x = sPointer.x;
    if (y != nullptr)
        *y = sPointer.y;
    return sPointer.buttons;
}

// Takes drops of kDragKind and notes what hovers over it.
class DropTarget : public UIElement
{
public:
    explicit DropTarget(PRect frame)
        : UIElement(frame, "target", UI_REQUIRES_MOUSE_MOVED_EVENTS, 0, kNoLimit, 0, kNoLimit, 0, 0)
    {
        fAcceptedDropKinds[0] = kDragKind;
    }
    void MessageDropped(PPoint point, PMessage* message) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        PPoint dropPoint(-1, -1);
        (void)message->FindPoint("drop_point", &dropPoint);
        const char* name = nullptr;
        (void)message->FindString("name", &name);
        drops.push_back(At(point) + " " + At(dropPoint) + " " + (name != nullptr ? name : ""));
    }
    void MouseMoved(PPoint, UITransitMode, PMessage* message) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        hoveredWith = message != nullptr ? message->what : 0;
    }
    static std::string At(PPoint p)
    {
        return std::to_string(int(p.x)) + "," + std::to_string(int(p.y));
    }

    std::mutex mutex;
    std::vector<std::string> drops;
    std::uint32_t hoveredWith = 0;
};

inline std::atomic<int> sPosted{0};
inline bool CountPosted(void*, PMessage* message)
{
    PPoint point;
    if (message->FindPoint("drop_point", &point) == 0)
        sPosted++;
    return true;
}

// A 320 x 240 window at (10, 10) on the screen: the pointer's screen
// position is the window's plus 10. Its root holds the drop target and
// the element "source" whose press starts a drag.
class WindowDragTest : public SDLWindowTest
{
protected:
    void SetUp() override
    {
        SDLWindowTest::SetUp();
        sPointer = ScriptedPointer();
        sPosted = 0;
        fMouseBefore = UIWindowSDL::SetGlobalMouseSource(&ScriptedMouseState);
        window = NewWindow();
        ASSERT_NE(window->SDLWindow(), nullptr);
        // The window's size: Run sizes the window from its root.
        auto* root = new UIElement(PRect(0, 0, 320, 240), "root", 0, 320, 320, 240, 240, 0, 0);
        // Its children keep their places.
        root->SetGroupKind(UI_GROUP_NONE);
        window->SetRootElement(root, false, true, false);
        target = new DropTarget(PRect(200, 100, 300, 200));
        root->AddElement(target);
        source = new PointerElement(PRect(10, 10, 60, 60), "source", &log);
        root->AddElement(source);
        (void)window->AddMessageHandler(kDragKind, CountPosted, nullptr);
        window->Run();
        Pass();
        ASSERT_EQ(image.SetTo(PRect(0, 0, 20, 10), 4), 0);
        for (int i = 0; i < 200; i++)
            image.pixels[i] = 0xFF3366CCu;
    }
    void TearDown() override
    {
        if (window != nullptr)
            window->Quit();
        UIWindowSDL::SetGlobalMouseSource(fMouseBefore);
        SDLWindowTest::TearDown();
    }

    void PointerAt(int x, int y, std::uint32_t buttons)
    {
        sPointer.x = x + 10;
        sPointer.y = y + 10;
        sPointer.buttons = buttons;
    }
    // Drags from another thread (as a press handler would), held down at
    // (x, y), and lets the main thread start it.
    void StartDrag(int x, int y, const char* name = "one")
    {
        PointerAt(x, y, SDL_BUTTON_LMASK);
        PMessage message(kDragKind);
        message.AddString("name", name);
        std::thread([&]() {
            window->Drag(&message, &image, PPoint(5, 4), nullptr, nullptr);
        }).join();
        Pass();
    }
    void MoveTo(int x, int y)
    {
        PointerAt(x, y, SDL_BUTTON_LMASK);
        EXPECT_TRUE(window->CaptureMouseMoved(PPoint(float(x), float(y))));
    }
    void ReleaseAt(int x, int y)
    {
        PointerAt(x, y, 0);
        EXPECT_TRUE(window->CaptureMouseReleased());
    }
    PRect DragLayerFrame()
    {
        PRect frame(0, 0, -1, -1);
        if (window->LockViewHierarchy()) {
            if (UIWindowBase::layer_info* layer = window->LayerAt(0); layer != nullptr) {
                EXPECT_NE(layer->flags & UIWindowBase::LAYER_IGNORES_MOUSE, 0u);
                frame = layer->root->Frame();
            }
            window->UnlockViewHierarchy();
        }
        return frame;
    }
    std::vector<std::string> Drops()
    {
        std::lock_guard<std::mutex> guard(target->mutex);
        return target->drops;
    }

    EventLog log;
    UIWindowSDL* window = nullptr;
    DropTarget* target = nullptr;
    PointerElement* source = nullptr;
    PBufferWindow image;
    UIWindowSDL::GlobalMouseFunction fMouseBefore = nullptr;
};

} // namespace test_support
