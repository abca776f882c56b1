// Presses on real SDL windows on a virtual X server of the test's own,
// given by xdotool as a user gives them: a window that goes under a press
// made in it leaves no button held behind, so the next press, in any
// window, is heard.

#include "framework/ApplicationKit/PApplication.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/VirtualDisplay.h"
#include "ui/elements/UIElement.h"
#include "ui/sdl/UIWindowSDL.h"
#include "ui/sdl/UIWindowSDLPrivate.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{

// Counts the presses it hears.
class PressCounter : public UIElement
{
public:
    explicit PressCounter(PRect frame)
        : UIElement(frame, "presses", UI_REQUIRES_MOUSE_DOWN_EVENTS, 0, kNoLimit, 0, kNoLimit, 0, 0)
    {
    }
    void MouseDown(PPoint, int, int, int) override { presses.fetch_add(1); }
    std::atomic<int> presses{0};
};

class PressTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string reason;
        if (!test_support::VirtualDisplay::Start(&reason))
            GTEST_SKIP() << "no virtual X display: " << reason;
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdotool is not installed";
        // Another test of this process may have chosen SDL's dummy driver.
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        fonts = std::make_unique<test_support::DefaultFontEngine>();
        application = std::make_unique<PApplication>("press-test", false);
    }
    void TearDown() override
    {
        for (UIWindowSDL* window : {first, second})
            if (window != nullptr)
                window->Quit();
        application.reset();
        fonts.reset();
        SDL_Quit();
    }

    UIWindowSDL* Open(PRect frame, const char* name, PressCounter** counter)
    {
        UIWindowSDL* window = MakeWindow(frame, name, name, 1, 0, application.get());
        *counter = new PressCounter(PRect(0, 0, frame.Width(), frame.Height()));
        window->SetRootElement(*counter, false, true, false);
        window->OpenWindow();
        return window;
    }

    void Pass() { SDLMainLoop_HandleEventsFromPluginAndRender(application.get()); }

    // Runs xdotool with `arguments`; passes meanwhile answer the server.
    static bool XDoTool(const std::string& arguments)
    {
        return std::system(("xdotool " + arguments).c_str()) == 0;
    }

    bool PressedBy(PressCounter* counter, int count)
    {
        return test_support::WaitUntil([&] {
            Pass();
            return counter->presses.load() >= count;
        });
    }

    std::unique_ptr<test_support::DefaultFontEngine> fonts;
    std::unique_ptr<PApplication> application;
    UIWindowSDL* first = nullptr;
    UIWindowSDL* second = nullptr;
};

// The second window goes while the button pressed in it is held (as a
// detached panel's window does when its attach button is pressed); the
// button comes up over the desktop, where no window of ours hears it.
TEST_F(PressTest, AWindowThatGoesUnderItsPressLeavesNoButtonHeld)
{
    PressCounter* canvas = nullptr;
    PressCounter* panel = nullptr;
    first = Open(PRect(0, 0, 300, 200), "canvas", &canvas);
    second = Open(PRect(400, 0, 700, 200), "panel", &panel);
    const std::string secondID = std::to_string(second->NativeWindowID());
    const std::string firstID = std::to_string(first->NativeWindowID());
    ASSERT_TRUE(test_support::WaitUntil([&] {
        Pass();
        return XDoTool("search --onlyvisible --name '^panel$' >/dev/null") &&
               XDoTool("search --onlyvisible --name '^canvas$' >/dev/null");
    }));

    ASSERT_TRUE(XDoTool("mousemove --sync --window " + secondID + " 50 50 mousedown 1"));
    ASSERT_TRUE(PressedBy(panel, 1));
    second->Quit();
    second = nullptr;
    Pass();
    ASSERT_TRUE(XDoTool("mousemove --sync 1500 1100 mouseup 1"));
    Pass();

    ASSERT_TRUE(XDoTool("mousemove --sync --window " + firstID + " 50 50 click 1"));
    EXPECT_TRUE(PressedBy(canvas, 1)) << "the press after the window went was lost";
}

} // namespace
