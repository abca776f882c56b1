// Translation of SDL events on SDL's dummy video driver: presses, releases,
// moves and wheel turns reach the window's input entry points, keys and
// drops become looper messages, and the toolkit user events run their
// requests on the main thread.

#include "tests/support/ui/SDLEventFixtures.h"
#include "ui/sdl/UICursor.h"
#include "ui/sdl/UIKeyCodes.h"
#include "ui/sdl/UIWindowSDL.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using test_support::EventsTest;
using test_support::kDropMessage;
using test_support::kKeyMessage;
using test_support::Posted;

// --- codes -----------------------------------------------------------------------------

TEST(SDLKeyCodes, KeysConvertToTheToolkitCodesAndCharacters)
{
    // Each row gives SDL's key code, the toolkit code and the character, where 0 means none.
    // Letters take the capital as code and the small letter as character. The function keys count
    // up from 4097 to 4111 for F15; F16 lies past that range and keeps SDL's own code. Keypad
    // digits also keep SDL's code but still yield their character, while the keypad's operators
    // turn into plain ones.
    const struct {
        SDL_Keycode sym;
        int key;
        int character;
    } cases[] = {
        {SDLK_BACKSPACE, 8, 0},
        {SDLK_TAB, 9, 0},
        {SDLK_RETURN, 13, 0},
        {SDLK_ESCAPE, 27, 0},
        {SDLK_SPACE, 32, ' '},
        {SDLK_DELETE, 127, 0},
        {SDLK_CAPSLOCK, 0, 0},
        {SDLK_SCROLLLOCK, 0, 0},
        {SDLK_NUMLOCKCLEAR, 0, 0},
        {SDLK_LSHIFT, 0, 0},
        {SDLK_RCTRL, 0, 0},
        {SDLK_LALT, 0, 0},
        {SDLK_RGUI, 0, 0},
        {SDLK_F1, 4097, 0},
        {SDLK_F12, 4108, 0},
        {SDLK_F13, 4109, 0},
        {SDLK_F15, 4111, 0},
        {SDLK_PRINTSCREEN, 8205, 0},
        {SDLK_PAUSE, 8207, 0},
        {SDLK_INSERT, 5, 0},
        {SDLK_HOME, 1, 0},
        {SDLK_END, 4, 0},
        {SDLK_PAGEUP, 11, 0},
        {SDLK_PAGEDOWN, 12, 0},
        {SDLK_LEFT, 28, 0},
        {SDLK_RIGHT, 29, 0},
        {SDLK_UP, 30, 0},
        {SDLK_DOWN, 31, 0},
        {SDLK_KP_DIVIDE, '/', '/'},
        {SDLK_KP_MULTIPLY, '*', '*'},
        {SDLK_KP_MINUS, '-', '-'},
        {SDLK_KP_PLUS, '+', '+'},
        {SDLK_KP_ENTER, 13, 0},
        {SDLK_KP_PERIOD, '.', '.'},
        {SDLK_KP_0, SDLK_KP_0, '0'},
        {SDLK_KP_1, SDLK_KP_1, '1'},
        {SDLK_KP_9, SDLK_KP_9, '9'},
        {SDLK_KP_EQUALS, SDLK_KP_EQUALS, '='},
        {SDLK_KP_AMPERSAND, SDLK_KP_AMPERSAND, '&'},
        {SDLK_a, 'A', 'a'},
        {SDLK_z, 'Z', 'z'},
        {SDLK_0, '0', '0'},
        {SDLK_AT, '@', '@'},
        {SDLK_LEFTBRACKET, '[', '['},
        {SDLK_BACKQUOTE, '`', '`'},
        {'{', '{', 0},
        {SDLK_F16, SDLK_F16, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convert_to_TAVRIN_SDL(unsigned(c.sym)), c.key) << SDL_GetKeyName(c.sym);
        EXPECT_EQ(convert_to_TAVRIN_char_SDL(unsigned(c.sym)), c.character)
            << SDL_GetKeyName(c.sym);
    }
}

TEST(SDLKeyCodes, ModifiersAndButtonsMapBitByBit)
{
    // A modifier with two sides sets one bit for its side and one shared by both: left shift is
    // 0x80 + 0x01 and right shift 0x100 + 0x01. Held together with caps lock they give 0x80 +
    // 0x100 + 0x01 + 0x10 = 0x191, the shared bit counted once.
    const struct {
        unsigned sdl;
        int mask;
    } modifiers[] = {
        {KMOD_NONE, 0},
        {KMOD_LSHIFT, 0x81},
        {KMOD_RSHIFT, 0x101},
        {KMOD_LCTRL, 0x202},
        {KMOD_RCTRL, 0x402},
        {KMOD_LALT, 0x804},
        {KMOD_RALT, 0x1004},
        {KMOD_LGUI, 0x2008},
        {KMOD_RGUI, 0x4008},
        {KMOD_CAPS, 0x10},
        {KMOD_MODE, 0x20},
        {KMOD_NUM, 0x40},
        {KMOD_LSHIFT | KMOD_RSHIFT | KMOD_CAPS, 0x191},
    };
    for (const auto& c : modifiers)
        EXPECT_EQ(p_modifiers_from_sdl(c.sdl), c.mask) << std::hex << c.sdl;

    // SDL numbers the middle button 2 and the right one 3, whereas the toolkit uses 2 for the
    // right and 4 for the middle, so the values cannot be passed through. Extra buttons and
    // unknown numbers become 0.
    const int buttons[][2] = {{SDL_BUTTON_LEFT, 1}, {SDL_BUTTON_RIGHT, 2}, {SDL_BUTTON_MIDDLE, 4},
                              {SDL_BUTTON_X1, 0},   {SDL_BUTTON_X2, 0},    {0, 0}};
    for (const auto& c : buttons)
        EXPECT_EQ(p_button_from_sdl(c[0]), c[1]) << c[0];
    // Toolkit buttons add up as bits: left 1 and middle 4 make 5. The extra button contributes
    // nothing, which leaves 2 for the right one.
    EXPECT_EQ(p_buttons_from_sdl_state(SDL_BUTTON_LMASK | SDL_BUTTON_MMASK), 5);
    EXPECT_EQ(p_buttons_from_sdl_state(SDL_BUTTON_RMASK | SDL_BUTTON_X1MASK), 2);
}

// --- pointer -----------------------------------------------------------------------------

TEST_F(EventsTest, PressAndReleaseArriveOnceEachOnTheInputThread)
{
    // In the log line b is the button, m the modifier mask in decimal and c the click count. Left
    // control is 0x202, or 514; emulation turns the press into button 2 and drops 0x002, which
    // leaves 512. Setting 1 reacts to control and not to the left GUI key; setting 2 reacts to the
    // right GUI key, 0x4008 becoming 0x4000, or 16384. A real right press keeps its 514.
    const struct {
        int sdlButton;
        unsigned modState;
        int emulate;
        std::string down;
    } cases[] = {
        {SDL_BUTTON_LEFT, KMOD_NONE, 0, "e down 30,40 b1 m0 c1"},
        // The window passes the middle button on as 4; elements take it as
        // the second button.
        {SDL_BUTTON_MIDDLE, KMOD_NONE, 0, "e down 30,40 b2 m0 c1"},
        {SDL_BUTTON_RIGHT, KMOD_NONE, 0, "e down 30,40 b2 m0 c1"},
        {SDL_BUTTON_LEFT, KMOD_LSHIFT, 0, "e down 30,40 b1 m129 c1"},
        // Right-click emulation clears the either-side bit only.
        {SDL_BUTTON_LEFT, KMOD_LCTRL, 1, "e down 30,40 b2 m512 c1"},
        {SDL_BUTTON_LEFT, KMOD_LGUI, 1, "e down 30,40 b1 m8200 c1"},
        {SDL_BUTTON_LEFT, KMOD_RGUI, 2, "e down 30,40 b2 m16384 c1"},
        {SDL_BUTTON_RIGHT, KMOD_LCTRL, 1, "e down 30,40 b2 m514 c1"},
    };
    // The handler outlasts the pass: the release must still come after it.
    element->onDown = [](PPoint) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    for (const auto& c : cases) {
        log.Clear();
        // SDL's button events carry no modifiers, so the state has to be in place before the press
        // is translated.
        SDL_SetModState(SDL_Keymod(c.modState));
        sdl_emulate_right_click = c.emulate;
        PushButton(SDL_MOUSEBUTTONDOWN, 30, 40, c.sdlButton);
        PushButton(SDL_MOUSEBUTTONUP, 30, 40, c.sdlButton);
        // Press and release are queued together, so this order shows that the release waits for
        // the handler to return and does not overtake it.
        const std::vector<std::string> expected = {c.down, "e down end", "e up 30,40"};
        EXPECT_EQ(Settle(), expected) << c.down;
        // The thread is checked for every logged line, so a handler run directly from the main
        // thread's pass would fail here even with the right text.
        for (const std::string& thread : log.Threads())
            EXPECT_EQ(thread, "processorthread") << c.down;
    }
}

// A press tracked on the input thread follows the window's own events, not
// SDL's global pointer state, which belongs to the main thread (here, with
// events pushed rather than sent, that state never sees the press at all).
TEST_F(EventsTest, APressTrackedOnTheInputThreadFollowsTheWindowsEvents)
{
    (void)UIWindowSDL::SetGlobalMouseSource(nullptr);
    // Set by the press handler on the input thread and polled by the main thread, hence atomic;
    // the list of points is shared the same way and has a mutex.
    std::atomic<bool> tracking{false};
    std::mutex seenMutex;
    std::vector<PPoint> seen;
    element->onDown = [&](PPoint) {
        tracking = true;
        // Tracking holds the press handler, and with it the input thread, until the release comes.
        // The main thread must therefore keep running passes, or neither the moves nor the release
        // would get through.
        window->TrackMouse(
            [&](PPoint point) {
                std::lock_guard<std::mutex> guard(seenMutex);
                seen.push_back(point);
            },
            true);
    };
    auto seenCount = [&] {
        std::lock_guard<std::mutex> guard(seenMutex);
        return seen.size();
    };
    // Runs passes while it waits, because the awaited condition depends on events that only the
    // main thread translates. It gives up after 5000 rounds of at least a millisecond, so a
    // failure ends the test instead of hanging it. The condition is tested once more at the end,
    // to count what the last round achieved.
    auto passUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 5000 && !done(); i++) {
            Pass();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    PushButton(SDL_MOUSEBUTTONDOWN, 30, 40, SDL_BUTTON_LEFT);
    ASSERT_TRUE(passUntil([&] { return tracking.load(); }));
    PushMove(60, 70, SDL_BUTTON_LMASK);
    ASSERT_TRUE(passUntil([&] { return seenCount() >= 1; })) << "the held press saw no move";
    // Pushed only after the first move was seen: moves queued together may be merged, and the test
    // expects both points.
    PushMove(80, 90, SDL_BUTTON_LMASK);
    ASSERT_TRUE(passUntil([&] { return seenCount() >= 2; }));
    PushButton(SDL_MOUSEBUTTONUP, 80, 90, SDL_BUTTON_LEFT);
    ASSERT_TRUE(passUntil([&] {
        const std::vector<std::string> lines = log.Lines();
        return !lines.empty() && lines.back() == "e up 80,90";
    })) << "the release did not end the press";
    {
        std::lock_guard<std::mutex> guard(seenMutex);
        EXPECT_EQ(seen, (std::vector<PPoint>{PPoint(60, 70), PPoint(80, 90)}));
    }
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"e down 30,40 b1 m0 c1", "e down end",
                                                     "e up 80,90"}));

    // One pointer for all the windows: a release that another window hears
    // (a grab moved on to it) ends the press all the same.
    UIWindowSDL* other = NewWindow("other");
    ASSERT_NE(other->SDLWindow(), nullptr);
    // The second window gets a root element and is set running so that it takes part in input like
    // the first one.
    other->SetRootElement(new UIElement(PRect(0, 0, 320, 240), "other root", 0, 0,
                                        UIElement::kNoLimit, 0, UIElement::kNoLimit, 0, 0),
                          false, true, false);
    ASSERT_NE(other->Run(), 0);
    // The handler is still installed and sets this flag again; without the reset the wait below
    // would end before the new press had begun.
    tracking = false;
    log.Clear();
    PushButton(SDL_MOUSEBUTTONDOWN, 30, 40, SDL_BUTTON_LEFT);
    ASSERT_TRUE(passUntil([&] { return tracking.load(); }));
    // Built by hand because PushButton takes no window, and this release has to name the other
    // one.
    SDL_Event release{};
    release.type = SDL_MOUSEBUTTONUP;
    release.button.windowID = other->SDLWindowID();
    release.button.button = SDL_BUTTON_LEFT;
    release.button.state = SDL_RELEASED;
    release.button.x = 5;
    release.button.y = 5;
    Push(release);
    // Only the end of the press handler is awaited, since the release went to a window in which
    // this element does not live.
    EXPECT_TRUE(passUntil([&] {
        const std::vector<std::string> lines = log.Lines();
        return !lines.empty() && lines.back() == "e down end";
    })) << "a release heard by another window did not end the press";
    // Should it not have, the press ends here, not in a hang.
    PushButton(SDL_MOUSEBUTTONUP, 30, 40, SDL_BUTTON_LEFT);
    Pass();
    // The handler refers to locals of this test, so the input thread has to be done with it before
    // they go.
    test_support::WaitForInputIdle(window);
    other->Quit();
}

TEST_F(EventsTest, AChildViewPressHidesItsSDLCopyOnce)
{
    SDL_Event event{};
    // The toolkit's own press event, with which a child view reports a click. SDL then delivers
    // the same click as an ordinary press, and the window must not count it twice.
    event.type = UI_SDL_MOUSEBUTTONDOWN;
    event.button.windowID = window->SDLWindowID();
    event.button.button = SDL_BUTTON_LEFT;
    event.button.clicks = 1;
    event.button.x = 50;
    event.button.y = 60;
    Push(event);
    event.type = UI_SDL_MOUSEBUTTONUP;
    Push(event);
    PushButton(SDL_MOUSEBUTTONDOWN, 52, 58, SDL_BUTTON_LEFT); // the copy
    PushButton(SDL_MOUSEBUTTONUP, 52, 58, SDL_BUTTON_LEFT);
    // At the very spot of the first press, yet it gets through: the earlier copy has used up the
    // suppression, which covers one press only.
    PushButton(SDL_MOUSEBUTTONDOWN, 50, 60, SDL_BUTTON_LEFT, 2); // a click of its own
    PushButton(SDL_MOUSEBUTTONUP, 50, 60, SDL_BUTTON_LEFT);
    // The copy's release finds no pressed element.
    const std::vector<std::string> expected = {
        "e down 50,60 b1 m0 c1", "e down end", "e up 50,60",
        "e down 50,60 b1 m0 c2", "e down end", "e up 50,60",
    };
    EXPECT_EQ(Settle(), expected);
}

TEST_F(EventsTest, ASyntheticPressIsALeftPressNotTheChildViewsCopy)
{
    // The child view's press at the same spot just before: the synthetic
    // press is a press of its own all the same.
    SDL_Event event{};
    event.type = UI_SDL_MOUSEBUTTONDOWN;
    event.button.windowID = window->SDLWindowID();
    event.button.button = SDL_BUTTON_LEFT;
    event.button.clicks = 1;
    event.button.x = 30;
    event.button.y = 40;
    Push(event);
    event.type = UI_SDL_MOUSEBUTTONUP;
    Push(event);
    // Fractions are cut off on the way: 30.7, 40.2 arrives as 30,40, the very position of the
    // child view's press, which is what could get it mistaken for a copy.
    window->PostMouseDownMessage(PPoint(30.7f, 40.2f));
    PushButton(SDL_MOUSEBUTTONUP, 30, 40, SDL_BUTTON_LEFT);
    window->PostMouseDownMessage(PPoint(NAN, 1e30f)); // reaches no element
    // Two equal groups, one for the child view's press and one for the synthetic press. The last
    // request, with a NaN and a huge coordinate, must add no third.
    const std::vector<std::string> expected = {
        "e down 30,40 b1 m0 c1", "e down end", "e up 30,40",
        "e down 30,40 b1 m0 c1", "e down end", "e up 30,40",
    };
    EXPECT_EQ(Settle(), expected);
}

TEST_F(EventsTest, TheShowHelpRequestOpensTheBubbleOfTheElementUnderThePointer)
{
    int hooks = 0;
    // The element belongs to a live tree that the input thread also uses, so the hook is installed
    // under the hierarchy lock.
    ASSERT_TRUE(window->LockViewHierarchy());
    // The help content is supplied only when the bubble is about to open, so the hook running is
    // also the proof that the request found this element.
    element->OnHelpWillShow([&hooks](UIElement* shown, PPoint) {
        hooks++;
        shown->SetHelpElement(
            new UIElement(PRect(0, 0, 30, 20), "content", 0, 30, 30, 20, 20, 0, 0));
    });
    window->UnlockViewHierarchy();
    window->SetHelpMode(2, 0, nullptr);
    PushUserEvent(UIWindowSDL::kShowHelp);
    Pass();
    // At least once, not exactly once: the hook may be asked again while the bubble is being
    // opened.
    EXPECT_GE(hooks, 1);
    EXPECT_TRUE(window->IsHelpTextActive());
    // The lock is held while the layer is looked up and its element read, so the bubble cannot be
    // taken away between the two steps.
    ASSERT_TRUE(window->LockViewHierarchy());
    const layer_id layer = window->HelpLayer();
    UIElement* bubble = window->LayerInfo(layer, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(bubble, nullptr);
    // The bubble opens 16 to the right of and 16 below the scripted pointer.
    EXPECT_EQ(bubble->Frame().LeftTop(), PPoint(kPointer + 16, kPointer + 16));
    window->UnlockViewHierarchy();
    // A press hides it on the input thread.
    PushButton(SDL_MOUSEBUTTONDOWN, 30, 40, SDL_BUTTON_LEFT);
    PushButton(SDL_MOUSEBUTTONUP, 30, 40, SDL_BUTTON_LEFT);
    // The pass only hands the press over; the bubble goes when the input thread handles it, so the
    // test waits for that before looking.
    Settle();
    EXPECT_FALSE(window->IsHelpTextActive());
}

TEST_F(EventsTest, HostileCoordinatesReachNoElement)
{
    // The extremes of int overflow as soon as an offset is added or a sign is changed, so they
    // probe the arithmetic as well as the hit test.
    PushButton(SDL_MOUSEBUTTONDOWN, INT_MAX, INT_MIN, SDL_BUTTON_LEFT);
    PushButton(SDL_MOUSEBUTTONUP, INT_MIN, INT_MAX, SDL_BUTTON_LEFT);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = window->SDLWindowID();
    motion.motion.x = INT_MIN;
    motion.motion.y = INT_MAX;
    Push(motion);
    EXPECT_TRUE(Settle().empty());

    motion.motion.x = 5;
    motion.motion.y = 6;
    Push(motion);
    // An ordinary move still works afterwards. It arrives as entered because the hostile positions
    // never put the pointer over the element.
    EXPECT_EQ(Settle(), std::vector<std::string>{"e entered 5,6"});
}

TEST_F(EventsTest, WheelTurnsAndTrackpadScrollsReachTheWindow)
{
    // Vertical turns keep their sign and horizontal ones change it: 3 to the side arrives as -3.
    // SDL's flipped direction and the invert setting each turn the sign once, so 2 becomes -2 with
    // either of them. A turn of 0 is still delivered.
    const struct {
        int x, y;
        float preciseX, preciseY;
        std::uint32_t direction;
        int invert;
        const char* expected;
    } cases[] = {
        {0, 2, 0, 2, SDL_MOUSEWHEEL_NORMAL, 0, " 2.000000 m0"},
        {3, 0, 3, 0, SDL_MOUSEWHEEL_NORMAL, 0, " -3.000000 m0"},
        {0, 2, 0, 2, SDL_MOUSEWHEEL_FLIPPED, 0, " -2.000000 m0"},
        {0, 2, 0, 2, SDL_MOUSEWHEEL_NORMAL, 1, " -2.000000 m0"},
        {0, 0, 0, 0, SDL_MOUSEWHEEL_NORMAL, 0, " 0.000000 m0"},
    };
    for (const auto& c : cases) {
        log.Clear();
        sdl_invert_scrolling_direction = c.invert;
        PushWheel(c.x, c.y, c.preciseX, c.preciseY, c.direction);
        const std::vector<std::string> lines = Settle();
        ASSERT_EQ(lines.size(), 1u) << c.expected;
        EXPECT_EQ(lines[0].substr(0, 8), "e wheel ") << lines[0];
        // The position after the prefix is not compared: the search starts at index 8, behind "e
        // wheel ", and finds the space in front of the amount.
        EXPECT_EQ(lines[0].substr(lines[0].find(' ', 8)), c.expected);
    }

    // Fractional amounts on both axes: a trackpad from now on, mouse
    // wheels included.
    sdl_invert_scrolling_direction = 0;
    // This part has to follow the table, since after a fractional amount the window reports whole
    // wheel turns as trackpad scrolls too.
    log.Clear();
    PushWheel(0, 0, 1.5f, 4.5f, SDL_MOUSEWHEEL_NORMAL);
    PushWheel(0, 1, 0, 1, SDL_MOUSEWHEEL_NORMAL);
    PushWheel(0, 0, NAN, NAN, SDL_MOUSEWHEEL_NORMAL);
    // Amounts are cut to whole numbers and the horizontal one changes sign: 1.5 and 4.5 become -1
    // and 4. NaN becomes 0 on both axes.
    const std::vector<std::string> expected = {"trackpad -1 4 m0", "trackpad 0 1 m0",
                                               "trackpad 0 0 m0"};
    EXPECT_EQ(Settle(), expected);
}

TEST_F(EventsTest, ACaptureTakesTheMovesAndTheReleaseFromTheElements)
{
    std::vector<std::string> captured;
    window->RegisterMouseMoveCallback(
        true,
        [&](UIWindowSDL*, PPoint point) { captured.push_back("move " + test_support::At(point)); },
        [&](UIWindowSDL*) { captured.push_back("release"); });
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = window->SDLWindowID();
    // All three moves and the release are queued before the first pass, so that the merging of
    // waiting moves can be seen.
    for (int x : {30, 31, 32}) {
        motion.motion.x = x;
        motion.motion.y = 40;
        Push(motion);
    }
    PushButton(SDL_MOUSEBUTTONUP, 32, 40, SDL_BUTTON_LEFT);
    // The elements must hear nothing at all, not even the release: the capture was registered with
    // true and takes that as well.
    EXPECT_TRUE(Settle().empty());
    // The first move flushes those queued behind it: the latest position
    // only is followed.
    EXPECT_EQ(captured, (std::vector<std::string>{"move 30,40", "release"}));
    EXPECT_FALSE(window->IsCaptureActive());

    // Without a capture the element has them again.
    Push(motion);
    // The event still holds the last position of the loop, 32,40. The element sees it as an entry
    // because the captured moves never reached it.
    EXPECT_EQ(Settle(), std::vector<std::string>{"e entered 32,40"});
}

// --- keys --------------------------------------------------------------------------------

TEST_F(EventsTest, KeysArriveAsKeyMessagesWithTheirTextAndModifiers)
{
    // The character follows the key alone, so shift and 'a' give 'a' with the mapped text "A". The
    // text may be several bytes: right alt and 'e' bring one accented letter in two bytes of
    // UTF-8. Keys without text arrive with an empty mapped string.
    const struct {
        SDL_Keycode sym;
        std::uint16_t mod;
        const char* text; // null: no text input follows
        int key;
        int character;
        const char* mapped;
        int modifiers;
    } cases[] = {
        {SDLK_a, KMOD_NONE, "a", 'A', 'a', "a", 0},
        {SDLK_a, KMOD_LSHIFT, "A", 'A', 'a', "A", 0x81},
        {SDLK_e, KMOD_RALT, "\xC3\xA9", 'E', 'e', "\xC3\xA9", 0x1004},
        {SDLK_c, KMOD_LCTRL, nullptr, 'C', 'c', "", 0x202},
        {SDLK_LEFT, KMOD_NONE, nullptr, 28, 0, "", 0},
        {SDLK_F5, KMOD_LGUI, nullptr, 0x1005, 0, "", 0x2008},
        {SDLK_KP_7, KMOD_NUM, "7", SDLK_KP_7, '7', "7", 0x40},
        {SDLK_KP_ENTER, KMOD_NONE, nullptr, 13, 0, "", 0},
        {SDLK_ESCAPE, KMOD_NONE, nullptr, 27, 0, "", 0},
        {SDLK_SPACE, KMOD_NONE, " ", ' ', ' ', " ", 0},
    };
    // Messages pile up over the cases, so each round waits for the running total and looks at the
    // last one.
    std::size_t count = 0;
    for (const auto& c : cases) {
        // Modifier and lock keys post nothing.
        PushKey(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT);
        PushKey(SDL_KEYDOWN, SDLK_CAPSLOCK, KMOD_CAPS);
        PushKey(SDL_KEYDOWN, c.sym, c.mod);
        if (c.text != nullptr)
            PushText(c.text);
        // The key's release posts nothing; if it did, the count of the next round would be wrong.
        PushKey(SDL_KEYUP, c.sym, c.mod);
        const std::vector<Posted> messages = WaitForMessages(++count);
        ASSERT_EQ(messages.size(), count) << SDL_GetKeyName(c.sym);
        const Posted& m = messages.back();
        EXPECT_EQ(m.what, kKeyMessage);
        EXPECT_EQ(m.key, c.key) << SDL_GetKeyName(c.sym);
        EXPECT_EQ(m.character, c.character) << SDL_GetKeyName(c.sym);
        EXPECT_EQ(m.mappedChar, c.mapped) << SDL_GetKeyName(c.sym);
        EXPECT_EQ(m.modifiers, c.modifiers) << SDL_GetKeyName(c.sym);
    }
    // A key is posted by its text or by its timer. Letting the timers run out before the last
    // count brings a second posting by a late timer to light.
    DrainKeyTimers();
    EXPECT_EQ(PostedMessages().size(), count);
}

TEST_F(EventsTest, EveryKeyIsPostedOnceAndTextWithoutAKeyIsDropped)
{
    PushText("x");                           // no key waits for it
    PushKey(SDL_KEYDOWN, SDLK_a, KMOD_NONE); // its text never comes
    PushKey(SDL_KEYDOWN, SDLK_b, KMOD_NONE); // completes the 'a'
    PushText("b");
    PushText("y");
    PushKey(SDL_KEYDOWN, SDLK_UP, KMOD_NONE); // posted by its timer
    // Six events make three messages: 'a' without text, pushed out by the next key press, 'b' with
    // its text, and the up key. Both "x" and "y" come while no key is waiting and are lost.
    const std::vector<Posted> messages = WaitForMessages(3);
    DrainKeyTimers();
    ASSERT_EQ(PostedMessages().size(), 3u);
    EXPECT_EQ(messages[0].key, 'A');
    EXPECT_EQ(messages[0].mappedChar, "");
    EXPECT_EQ(messages[1].key, 'B');
    EXPECT_EQ(messages[1].mappedChar, "b");
    EXPECT_EQ(messages[2].key, UI_KEY_UP);
    EXPECT_EQ(messages[2].mappedChar, "");
}

TEST_F(EventsTest, ModifierKeysRunHoverAgainAtThePointer)
{
    // Places the last pointer event at 20,20, away from the scripted position, so the checks below
    // can tell which of the two the hover uses.
    PushMove(20, 20);
    Settle();
    const std::string at = std::to_string(kPointer) + "," + std::to_string(kPointer);

    // Shift, control and alt make the window hover again, on press and on release alike; the GUI
    // key and caps lock leave the elements alone.
    const struct {
        SDL_Keycode sym;
        std::uint32_t type;
        bool hover;
    } cases[] = {
        {SDLK_LSHIFT, SDL_KEYDOWN, true}, {SDLK_RSHIFT, SDL_KEYUP, true},
        {SDLK_LCTRL, SDL_KEYDOWN, true},  {SDLK_RALT, SDL_KEYUP, true},
        {SDLK_LGUI, SDL_KEYDOWN, false},  {SDLK_CAPSLOCK, SDL_KEYDOWN, false},
    };
    for (const auto& c : cases) {
        log.Clear();
        PushKey(c.type, c.sym, KMOD_NONE);
        const std::vector<std::string> lines = Settle();
        if (c.hover) {
            ASSERT_FALSE(lines.empty()) << SDL_GetKeyName(c.sym);
            // The last line must name the scripted pointer's position: the window asks where the
            // pointer is now and does not reuse the 20,20 of the last move.
            EXPECT_NE(lines.back().find(" " + at), std::string::npos) << lines.back();
        } else {
            EXPECT_TRUE(lines.empty()) << SDL_GetKeyName(c.sym);
        }
    }
    DrainKeyTimers();
    EXPECT_TRUE(PostedMessages().empty());
}

// --- drops -------------------------------------------------------------------------------

TEST_F(EventsTest, DropsArriveAsDropMessagesWithTheirItemsInOrder)
{
    // Arrays and not string literals, because the file member of SDL's drop event points to char
    // that is not const.
    char one[] = "/tmp/one.wav";
    char two[] = "/tmp/two words.vaxo";
    char three[] = "some text";
    // The events build up one list: a begin clears it, a file adds a name and the complete event
    // posts it. So in "cut short" the second begin discards the first file and only the second
    // arrives. Text and null names add nothing, and a list that stays empty posts no message.
    const struct {
        const char* name;
        std::vector<std::pair<std::uint32_t, char*>> events;
        std::vector<std::string> files; // empty: no message
    } cases[] = {
        {"one file",
         {{SDL_DROPBEGIN, nullptr}, {SDL_DROPFILE, one}, {SDL_DROPCOMPLETE, nullptr}},
         {one}},
        {"several",
         {{SDL_DROPBEGIN, nullptr},
          {SDL_DROPFILE, one},
          {SDL_DROPFILE, two},
          {SDL_DROPTEXT, three},
          {SDL_DROPCOMPLETE, nullptr}},
         {one, two}},
        // Dropped text is no file name.
        {"text alone",
         {{SDL_DROPBEGIN, nullptr}, {SDL_DROPTEXT, three}, {SDL_DROPCOMPLETE, nullptr}},
         {}},
        // A drop cut short leaves nothing behind for the next one.
        {"cut short",
         {{SDL_DROPBEGIN, nullptr},
          {SDL_DROPFILE, one},
          {SDL_DROPBEGIN, nullptr},
          {SDL_DROPFILE, two},
          {SDL_DROPCOMPLETE, nullptr}},
         {two}},
        // Without a begin after the last completed drop.
        {"no begin", {{SDL_DROPFILE, three}, {SDL_DROPCOMPLETE, nullptr}}, {three}},
        {"nothing",
         {{SDL_DROPBEGIN, nullptr}, {SDL_DROPFILE, nullptr}, {SDL_DROPCOMPLETE, nullptr}},
         {}},
    };
    std::size_t count = 0;
    for (const auto& c : cases) {
        for (const auto& event : c.events)
            PushDrop(event.first, event.second);
        // SDL's drop events bring no position, so the expected point is read from SDL's own mouse
        // state.
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        if (c.files.empty()) {
            // There is no message to wait for here. The pass works off the events, and one posted
            // by mistake shows in the counts that follow.
            Pass();
            continue;
        }
        const std::vector<Posted> messages = WaitForMessages(++count);
        ASSERT_EQ(messages.size(), count) << c.name;
        EXPECT_EQ(messages.back().what, kDropMessage);
        EXPECT_EQ(messages.back().files, c.files) << c.name;
        EXPECT_EQ(messages.back().dropPoint, PPoint(float(x), float(y))) << c.name;
    }
    Pass();
    EXPECT_EQ(PostedMessages().size(), count);
}

// --- window events and requests ---------------------------------------------------

TEST_F(EventsTest, CloseFocusAndEnterReachTheirTargets)
{
    std::vector<bool> focus;
    window->SetFocusChangedHandler(
        [&focus](UIWindowBase*, bool focused) { focus.push_back(focused); });
    // Entering: hovering runs where the pointer is now.
    sPointerX += 20;
    sPointerY += 10;
    PushWindowEvent(SDL_WINDOWEVENT_ENTER);
    // Waits for the input side to finish and takes the log; hovering has to use the pointer as
    // just shifted, 20 to the right and 10 down.
    const std::vector<std::string> lines = Settle();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(" " + std::to_string(kPointer + 20) + "," +
                                std::to_string(kPointer + 10)),
              std::string::npos)
        << lines.back();
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    const std::vector<Posted> messages = WaitForMessages(1);
    EXPECT_EQ(focus, (std::vector<bool>{true, false}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].what, PLooper::kQuitRequest);
    // The close event only posts a quit request to the looper. Whether the window goes is up to
    // whoever handles that message, so here it is still valid and open.
    EXPECT_TRUE(IsValidWindow(window));
    EXPECT_TRUE(window->IsOpen());
}

// SDL's dummy driver makes no cursors: a stand-in cursor, and where the
// cursor request set it.
int sFakeCursor = 0;
std::atomic<bool> sCursorSetOnThisThread{false};
std::thread::id sCursorThread;

// The variable's address serves as a cursor that is not null and is easy to recognize. It is only
// compared, never read as an SDL cursor, so it must not reach SDL's real functions.
SDL_Cursor* FakeCreateSystem(SDL_SystemCursor)
{
    return reinterpret_cast<SDL_Cursor*>(&sFakeCursor);
}
SDL_Cursor* FakeCreateColor(SDL_Surface*, int, int)
{
    return reinterpret_cast<SDL_Cursor*>(&sFakeCursor);
}
void FakeFree(SDL_Cursor*) {}
// Setting any other cursor, null included, is ignored and leaves the recorded result as it was.
void EventsRecordingSet(SDL_Cursor* cursor)
{
    if (cursor == reinterpret_cast<SDL_Cursor*>(&sFakeCursor))
        sCursorSetOnThisThread = std::this_thread::get_id() == sCursorThread;
}
SDL_Cursor* NoCursor()
{
    return nullptr;
}

TEST_F(EventsTest, EveryRequestCodeRunsOnTheMainThread)
{
    SDL_Window* sdl = window->SDLWindow();
    UICursor::Backend backend;
    backend.createSystem = &FakeCreateSystem;
    backend.createColor = &FakeCreateColor;
    backend.free = &FakeFree;
    backend.set = &EventsRecordingSet;
    backend.get = &NoCursor;
    const UICursor::Backend before = UICursor::SetBackend(backend);
    sCursorThread = std::this_thread::get_id(); // the main thread's
    sCursorSetOnThisThread = false;
    int ran = 0;
    std::thread::id ranOn;
    // Each row makes a request and says how to tell that it was carried out. The rows share one
    // window and run in order: hiding comes before showing, and the second set of limits replaces
    // the first.
    const struct {
        const char* name;
        std::function<void()> request;
        std::function<bool()> done;
    } cases[] = {
        {"run queued functions",
         [&] {
             window->ExecuteFromMainThread([&] {
                 ran++;
                 // Noted inside the function, so the check compares the thread that really ran it
                 // with the one running the passes.
                 ranOn = std::this_thread::get_id();
             });
         },
         [&] { return ran == 1 && ranOn == std::this_thread::get_id(); }},
        {"title", [&] { window->SetTitle("renamed"); },
         [&] { return std::string(SDL_GetWindowTitle(sdl)) == "renamed"; }},
        {"hide", [&] { PushUserEvent(UIWindowSDL::kHideWindow); },
         [&] { return (SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN) != 0; }},
        {"show", [&] { PushUserEvent(UIWindowSDL::kShowWindow); },
         [&] { return (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) != 0; }},
        {"move", [&] { window->MoveTo(PPoint(40, 50)); },
         [&] {
             int x = 0, y = 0;
             SDL_GetWindowPosition(sdl, &x, &y);
             return x == 40 && y == 50;
         }},
        {"resize from another thread",
         [&] { std::thread([&] { window->ResizeTo(200, 150, false); }).join(); },
         [&] {
             int w = 0, h = 0;
             SDL_GetWindowSize(sdl, &w, &h);
             return w == 200 && h == 150;
         }},
        {"size limits",
         [&] {
             // The minimum travels in the first data pointer and the maximum in the second, each
             // as width * 65536 + height: 100 x 50 and 400 x 300.
             PushUserEvent(UIWindowSDL::kSizeLimits,
                           reinterpret_cast<void*>(std::intptr_t(100 * 65536 + 50)),
                           reinterpret_cast<void*>(std::intptr_t(400 * 65536 + 300)));
         },
         [&] {
             int minW = 0, minH = 0, maxW = 0, maxH = 0;
             SDL_GetWindowMinimumSize(sdl, &minW, &minH);
             SDL_GetWindowMaximumSize(sdl, &maxW, &maxH);
             return minW == 100 && minH == 50 && maxW == 400 && maxH == 300;
         }},
        // No maximum: the window may still grow.
        {"size limits without a maximum",
         [&] {
             PushUserEvent(UIWindowSDL::kSizeLimits,
                           reinterpret_cast<void*>(std::intptr_t(20 * 65536 + 0)), nullptr);
         },
         [&] {
             int minW = 0, minH = 0, maxW = 0, maxH = 0;
             SDL_GetWindowMinimumSize(sdl, &minW, &minH);
             SDL_GetWindowMaximumSize(sdl, &maxW, &maxH);
             // A height of 0 means no minimum and reaches SDL as 1, its smallest. The null pointer
             // unpacks to 0 x 0, no maximum, for which SDL gets a very large side instead.
             return minW == 20 && minH == 1 && maxW >= 8192 && maxH >= 8192;
         }},
        {"keyboard focus on", [&] { PushUserEvent(UIWindowSDL::kKeyboardFocus, this); },
         [&] { return window->IsKeyboardFocus(); }},
        {"raise", [&] { PushUserEvent(UIWindowSDL::kRaiseWindow); }, [] { return true; }},
        {"cursor shape",
         [&] {
             // The shape travels as a number in the first data pointer and the window in the
             // second.
             PushUserEvent(UIWindowSDL::kSetCursorShape,
                           reinterpret_cast<void*>(std::intptr_t(kCursorHand)), window);
         },
         // The request sets the cursor; recording the shape is the
         // poster's part.
         [&] { return sCursorSetOnThisThread.load(); }},
        {"SDL cursor", [&] { PushUserEvent(UIWindowSDL::kSetSDLCursor, nullptr, window); },
         [] { return true; }},
        // Asks for nothing here.
        {"others",
         [&] {
             // None of these codes may change the window or post a message; 99 and -1 stand for
             // codes the toolkit does not know.
             for (std::int32_t code : {1, 8, 9, 10, 15, 16, 17, 18, 19, 20, 21, 22, 99, -1})
                 PushUserEvent(code);
         },
         [&] { return IsValidWindow(window) && PostedMessages().empty(); }},
    };
    for (const auto& c : cases) {
        // One pass after each request has to be enough. The check follows directly, before the
        // next row can change the window again.
        c.request();
        Pass();
        EXPECT_TRUE(c.done()) << c.name;
    }
    // The stand-in cursors leave the cache before SDL's calls return.
    UICursor::EmptyCache();
    UICursor::SetBackend(before);
}

TEST_F(EventsTest, EventsForADeletedWindowAreDropped)
{
    UIWindowSDL* other = NewWindow("other");
    ASSERT_NE(other, nullptr);
    // Read while the window still exists, because the events below need its id after it has gone.
    const std::uint32_t id = other->SDLWindowID();
    other->Quit();
    char file[] = "/tmp/gone.wav";
    const std::uint32_t types[] = {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL,
                                   SDL_KEYDOWN,         SDL_TEXTINPUT,     SDL_DROPFILE,
                                   SDL_DROPCOMPLETE,    SDL_WINDOWEVENT};
    // One event of each kind goes to the dead id. The translation has to look the window up by id
    // and drop the event when there is none.
    for (std::uint32_t type : types) {
        SDL_Event event{};
        event.type = type;
        event.window.windowID = id;
        if (type == SDL_DROPFILE) {
            // SDL's drop event has its file pointer where the other events have the window id, so
            // the id is set through the drop's own member.
            event.drop.windowID = id;
            // By SDL's convention the receiver frees the name with SDL_free, so it must come from
            // SDL's allocator and not point at the local array.
            event.drop.file = SDL_strdup(file);
        } else if (type == SDL_KEYDOWN) {
            event.key.keysym.sym = SDLK_a;
        } else if (type == SDL_WINDOWEVENT) {
            event.window.event = SDL_WINDOWEVENT_CLOSE;
        }
        Push(event);
    }
    // A help request its timer posted just before the window went.
    SDL_Event help{};
    // The help request names its window by id, like SDL's own events, so a window deleted in the
    // meantime is found missing and no dead pointer is followed.
    help.type = ToolkitEventType();
    help.user.windowID = id;
    help.user.code = UIWindowSDL::kShowHelp;
    Push(help);
    EXPECT_TRUE(Settle().empty());
    // The key press must not have left a timer that posts later, so the timers run out before the
    // messages are counted.
    DrainKeyTimers();
    EXPECT_TRUE(PostedMessages().empty());
}

} // namespace
