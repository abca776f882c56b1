// The key timer's thread against the main thread: a key press waits for its
// text on a thread of its own, which may wake after the text came or after
// the window went.

#include "tests/support/ui/SDLEventFixtures.h"
#include "ui/sdl/UIWindowSDL.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{

using test_support::EventsTest;
using test_support::kKeyMessage;
using test_support::Posted;

TEST_F(EventsTest, EachKeyIsPostedOnceWhetherItsTextOrItsTimerComesFirst)
{
    constexpr int kKeys = 40;
    for (int i = 0; i < kKeys; i++) {
        PushKey(SDL_KEYDOWN, SDLK_q, KMOD_NONE);
        Pass();
        // Around the timer's 10 ms, on both sides of it.
        std::this_thread::sleep_for(std::chrono::microseconds(500 * (i % 30)));
        PushText("q");
        Pass();
    }
    const std::vector<Posted> messages = WaitForMessages(kKeys);
    DrainKeyTimers();
    ASSERT_EQ(PostedMessages().size(), std::size_t(kKeys));
    for (const Posted& message : messages) {
        EXPECT_EQ(message.what, kKeyMessage);
        EXPECT_EQ(message.key, 'Q');
        EXPECT_TRUE(message.mappedChar == "q" || message.mappedChar.empty()) << message.mappedChar;
    }
}

TEST_F(EventsTest, KeyTimersOutliveTheirWindows)
{
    for (int i = 0; i < 10; i++) {
        UIWindowSDL* other = NewWindow("other");
        ASSERT_NE(other, nullptr);
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.windowID = other->SDLWindowID();
        event.key.keysym.sym = SDLK_DOWN;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        Pass(); // starts the key's timer
        other->Quit();
    }
    DrainKeyTimers();
    EXPECT_TRUE(PostedMessages().empty());
    EXPECT_EQ(SDLCountWindows(), 1);
}

} // namespace
