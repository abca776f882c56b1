// The window's text edit behind SDL's events on the dummy video driver:
// keys and typed text reach the edit, not the looper; SDL's text input runs
// while the edit does; the clipboard is SDL's.

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/SDLEventFixtures.h"
#include "ui/sdl/UIWindowSDL.h"
#include "ui/window/UIFlyingTextControl.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

namespace
{

using test_support::EventsTest;

class SDLTextInputTest : public EventsTest
{
protected:
    void Start(const char* text)
    {
        window->StartEditing(
            PRect(10, 10, 200, 30), text,
            [this](const PString& final, bool accepted) {
                closed.push_back(std::string(final.String()) +
                                 (accepted ? " accepted" : " cancelled"));
            },
            [](const PString&, char) {}, false, nullptr, false, 0);
        Pass(); // the main thread's set-up
    }

    test_support::DefaultFontEngine fonts;
    std::vector<std::string> closed;
};

TEST_F(SDLTextInputTest, KeysAndTextGoToTheEditAndNoneToTheLooper)
{
    const bool wasActive = SDL_IsTextInputActive() == SDL_TRUE;
    SDL_StopTextInput();
    Start("old");
    EXPECT_TRUE(SDL_IsTextInputActive());
    PushKey(SDL_KEYDOWN, SDLK_a, KMOD_NONE);
    PushText("a");
    PushKey(SDL_KEYDOWN, SDLK_e, KMOD_RALT);
    PushText("\xC3\xA9");
    PushKey(SDL_KEYDOWN, SDLK_F5, KMOD_NONE);
    PushKey(SDL_KEYDOWN, SDLK_BACKSPACE, KMOD_NONE);
    PushKey(SDL_KEYDOWN, SDLK_LEFT, KMOD_LSHIFT);
    PushKey(SDL_KEYDOWN, SDLK_c, KMOD_LCTRL);
    PushKey(SDL_KEYDOWN, SDLK_END, KMOD_NONE);
    PushKey(SDL_KEYDOWN, SDLK_v, KMOD_LCTRL);
    PushKey(SDL_KEYDOWN, SDLK_RETURN, KMOD_NONE);
    Pass();
    DrainKeyTimers();
    EXPECT_TRUE(PostedMessages().empty());
    EXPECT_EQ(closed, (std::vector<std::string>{"aa accepted"}));
    char* clipboard = SDL_GetClipboardText();
    EXPECT_STREQ(clipboard, "a");
    SDL_free(clipboard);
    // The edit switched text input on; its end switches it off again.
    Pass();
    EXPECT_FALSE(SDL_IsTextInputActive());
    if (wasActive)
        SDL_StartTextInput();

    // Without an edit the keys are the editor's again.
    PushKey(SDL_KEYDOWN, SDLK_ESCAPE, KMOD_NONE);
    EXPECT_EQ(WaitForMessages(1).size(), 1u);
}

TEST_F(SDLTextInputTest, APressOutsideAcceptsAndAPressInsideStaysInTheEdit)
{
    Start("abc");
    PushButton(SDL_MOUSEBUTTONDOWN, 20, 20, SDL_BUTTON_LEFT);
    PushButton(SDL_MOUSEBUTTONUP, 20, 20, SDL_BUTTON_LEFT);
    EXPECT_TRUE(Settle().empty());
    EXPECT_TRUE(closed.empty());
    PushButton(SDL_MOUSEBUTTONDOWN, 250, 100, SDL_BUTTON_LEFT);
    PushButton(SDL_MOUSEBUTTONUP, 250, 100, SDL_BUTTON_LEFT);
    const std::vector<std::string> lines = Settle();
    EXPECT_EQ(closed, (std::vector<std::string>{"abc accepted"}));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("e down", 0), 0u) << lines.front();
}

TEST_F(SDLTextInputTest, LosingTheFocusAcceptsTheEdit)
{
    Start("abc");
    PushText("d");
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    Pass();
    EXPECT_EQ(closed, (std::vector<std::string>{"d accepted"}));
    EXPECT_EQ(window->TextEditingState(), 0);
}

} // namespace
