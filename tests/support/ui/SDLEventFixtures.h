#pragma once

// A running SDL window on the dummy driver for the event translation tests:
// one element over the whole window that logs its pointer calls, a record
// of the key, drop and close messages its looper received, and helpers that
// push synthetic SDL events.

#include "tests/support/ui/SDLTestEnvironment.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/sdl/UIWindowSDL.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support
{

inline constexpr std::uint32_t kKeyMessage = 0x5F4B5944u;  // '_KYD'
inline constexpr std::uint32_t kDropMessage = 0x5F445250u; // '_DRP'

// A looper message as the tests read it.
struct Posted {
    std::uint32_t what = 0;
    int key = 0;
    int character = 0;
    std::string mappedChar;
    int modifiers = 0;
    std::vector<std::string> files;
    PPoint dropPoint;
};

// Records the wheel and trackpad calls besides what PointerElement logs.
class WheelElement : public PointerElement
{
public:
    using PointerElement::PointerElement;
    void Trackpad(PPoint, float dx, float dy, int modifiers) override
    {
        log->Add("trackpad " + std::to_string(int(dx)) + " " + std::to_string(int(dy)) + " m" +
                 std::to_string(modifiers));
    }
    EventLog* log = nullptr;
};

// A running window with one element over all of it, and the messages its
// looper received. The pointer is scripted: it rests at kPointer in the
// window.
class EventsTest : public SDLWindowTest
{
protected:
    static constexpr int kPointer = 100;

    static std::uint32_t ScriptedPointer(int* x, int* y)
    {
        *x = sPointerX.load();
        *y = sPointerY.load();
        return 0;
    }

    void SetUp() override
    {
        SDLWindowTest::SetUp();
        previousMouseSource = UIWindowSDL::SetGlobalMouseSource(&ScriptedPointer);
        sdl_emulate_right_click = 0;
        sdl_invert_scrolling_direction = 0;
        SDL_SetModState(KMOD_NONE);
        window = NewWindow();
        ASSERT_NE(window->SDLWindow(), nullptr);
        for (std::uint32_t what : {kKeyMessage, kDropMessage, std::uint32_t(PLooper::kQuitRequest)})
            ASSERT_EQ(window->AddMessageHandler(what, &EventsTest::Record, this), 0);
        // Before Run, which sizes the window to its root.
        auto* root = new UIElement(PRect(0, 0, 320, 240), "root", 0, 0, UIElement::kNoLimit, 0,
                                   UIElement::kNoLimit, 0, 0);
        element = new WheelElement(PRect(0, 0, 320, 240), "e", &log);
        element->log = &log;
        root->AddElement(element);
        window->SetRootElement(root, false, true, false);
        window->SetInitialFrameSize(320, 240);
        ASSERT_NE(window->Run(), 0);
        int x = 0, y = 0;
        SDL_GetWindowPosition(window->SDLWindow(), &x, &y);
        sPointerX = x + kPointer;
        sPointerY = y + kPointer;
        Pass();
        WaitForInputIdle(window);
        log.Clear();
    }
    void TearDown() override
    {
        if (window != nullptr) {
            WaitForInputIdle(window);
            window->Quit();
        }
        sdl_emulate_right_click = 0;
        sdl_invert_scrolling_direction = 0;
        (void)UIWindowSDL::SetGlobalMouseSource(previousMouseSource);
        SDLWindowTest::TearDown();
    }

    static bool Record(void* cookie, PMessage* message)
    {
        auto* test = static_cast<EventsTest*>(cookie);
        Posted posted;
        posted.what = message->what;
        if (message->what == kKeyMessage) {
            posted.key = message->FindInt32("key");
            posted.character = message->FindInt32("char");
            const char* text = message->FindString("mappedchar");
            posted.mappedChar = text != nullptr ? text : "<none>";
            posted.modifiers = message->FindInt32("modifiers");
        }
        for (int i = 0; i < message->CountNames("file"); i++)
            posted.files.emplace_back(message->FindString("file", i));
        posted.dropPoint = message->FindPoint("drop_point");
        std::lock_guard<std::mutex> guard(test->postedMutex);
        test->posted.push_back(posted);
        return false; // a close request does not close the window here
    }

    std::vector<Posted> PostedMessages()
    {
        std::lock_guard<std::mutex> guard(postedMutex);
        return posted;
    }

    // Runs passes until `count` messages arrived (or a generous time ran
    // out: the test then fails on what it got).
    std::vector<Posted> WaitForMessages(std::size_t count)
    {
        for (int i = 0; i < 5000 && PostedMessages().size() < count; i++) {
            Pass();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return PostedMessages();
    }

    // Lets every key timer started so far run out, and its request arrive.
    void DrainKeyTimers()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Pass();
        Pass();
    }

    void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    void PushButton(std::uint32_t type, int x, int y, int button, int clicks = 1)
    {
        SDL_Event event{};
        event.type = type;
        event.button.windowID = window->SDLWindowID();
        event.button.button = std::uint8_t(button);
        event.button.state = type == SDL_MOUSEBUTTONUP ? SDL_RELEASED : SDL_PRESSED;
        event.button.clicks = std::uint8_t(clicks);
        event.button.x = x;
        event.button.y = y;
        Push(event);
    }
    // A move to (x, y) with SDL's button-state mask `held`.
    void PushMove(int x, int y, std::uint32_t held = 0)
    {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = window->SDLWindowID();
        event.motion.state = held;
        event.motion.x = x;
        event.motion.y = y;
        Push(event);
    }
    void PushKey(std::uint32_t type, SDL_Keycode sym, std::uint16_t mod)
    {
        SDL_Event event{};
        event.type = type;
        event.key.windowID = window->SDLWindowID();
        event.key.keysym.sym = sym;
        event.key.keysym.mod = mod;
        Push(event);
    }
    void PushText(const char* text)
    {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = window->SDLWindowID();
        std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
        Push(event);
    }
    // Like SDL, hands the loop a copy of the text that the loop frees.
    void PushDrop(std::uint32_t type, const char* file = nullptr)
    {
        SDL_Event event{};
        event.type = type;
        event.drop.windowID = window->SDLWindowID();
        event.drop.file = file != nullptr ? SDL_strdup(file) : nullptr;
        Push(event);
    }
    void PushWheel(int x, int y, float preciseX, float preciseY, std::uint32_t direction)
    {
        SDL_Event event{};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = window->SDLWindowID();
        event.wheel.x = x;
        event.wheel.y = y;
        event.wheel.preciseX = preciseX;
        event.wheel.preciseY = preciseY;
        event.wheel.direction = direction;
        Push(event);
    }
    void PushUserEvent(std::int32_t code, void* data1 = nullptr, void* data2 = nullptr)
    {
        SDL_Event event{};
        event.type = ToolkitEventType();
        event.user.windowID = window->SDLWindowID();
        event.user.code = code;
        event.user.data1 = data1;
        event.user.data2 = data2;
        Push(event);
    }
    void PushWindowEvent(std::uint8_t id)
    {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = window->SDLWindowID();
        event.window.event = id;
        Push(event);
    }
    // The element's log once the input thread is idle.
    std::vector<std::string> Settle()
    {
        Pass();
        WaitForInputIdle(window);
        return log.Lines();
    }

    static inline std::atomic<int> sPointerX{0};
    static inline std::atomic<int> sPointerY{0};
    UIWindowSDL::GlobalMouseFunction previousMouseSource = nullptr;
    EventLog log;
    UIWindowSDL* window = nullptr;
    WheelElement* element = nullptr;
    std::mutex postedMutex;
    std::vector<Posted> posted;
};

} // namespace test_support
