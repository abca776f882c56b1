/*
 * Stateless lookups turn SDL keycodes, modifier states and mouse buttons into the toolkit's own
 * codes, and key codes into display names. A key press can be read along two paths: as a key code
 * that identifies the key, where letters become upper case, and as the character it types, where
 * they stay lower case. Both paths go through KeypadOperator and so agree on the keypad's
 * operators. The name writer expects codes from the first path, not SDL keycodes. p_modifiers
 * alone asks SDL for live state; the other functions work from their arguments.
 */
#include "ui/sdl/UIKeyCodes.h"

#include <SDL.h>

#include <cstdio>

namespace
{

// The keypad's four operator keys stand for their characters, as key codes
// and as typed characters alike; 0 for other keys.
int KeypadOperator(unsigned keycode)
{
    // 0 can mean "no operator" because none of the four characters is 0; both callers test the
    // result as a condition and go on to their own switch.
    switch (SDL_Keycode(keycode)) {
    case SDLK_KP_DIVIDE:
        return '/';
    case SDLK_KP_MULTIPLY:
        return '*';
    case SDLK_KP_MINUS:
        return '-';
    case SDLK_KP_PLUS:
        return '+';
    default:
        return 0;
    }
}

} // namespace

int p_modifiers_from_sdl(unsigned sdlModifiers)
{
    // The keys that exist on both sides carry two bits, the general one and the side's, so callers
    // can test either. Left shift with caps lock gives 0x1 | 0x80 | 0x10 = 0x91; both shifts
    // together give 0x181. SDL modifier bits without a row here are dropped.
    static const struct {
        unsigned sdl;
        int mask;
    } kTable[] = {
        {KMOD_LSHIFT, UI_MOD_SHIFT | UI_MOD_LEFT_SHIFT},
        {KMOD_RSHIFT, UI_MOD_SHIFT | UI_MOD_RIGHT_SHIFT},
        {KMOD_LCTRL, UI_MOD_CONTROL | UI_MOD_LEFT_CONTROL},
        {KMOD_RCTRL, UI_MOD_CONTROL | UI_MOD_RIGHT_CONTROL},
        {KMOD_LALT, UI_MOD_OPTION | UI_MOD_LEFT_OPTION},
        {KMOD_RALT, UI_MOD_OPTION | UI_MOD_RIGHT_OPTION},
        {KMOD_LGUI, UI_MOD_COMMAND | UI_MOD_LEFT_COMMAND},
        {KMOD_RGUI, UI_MOD_COMMAND | UI_MOD_RIGHT_COMMAND},
        {KMOD_CAPS, UI_MOD_CAPS_LOCK},
        {KMOD_MODE, UI_MOD_MODE},
        {KMOD_NUM, UI_MOD_NUM_LOCK},
    };
    int mask = 0;
    for (const auto& entry : kTable) {
        if ((sdlModifiers & entry.sdl) != 0)
            mask |= entry.mask;
    }
    return mask;
}

int p_modifiers()
{
    // Linux has no second, native reading of the modifier keys: SDL's
    // keyboard state is the only source.
    return p_modifiers_from_sdl(unsigned(SDL_GetModState()));
}

// The tests run from ranges to single keys, and a keycode that none of them claims is returned
// unchanged.
int convert_to_TAVRIN_SDL(unsigned keycode)
{
    if (keycode >= unsigned(SDLK_F1) && keycode <= unsigned(SDLK_F12))
        return UI_KEY_F1 + int(keycode - unsigned(SDLK_F1));
    // SDL's keycodes for F13 to F15 do not follow on from F12, so they need a range of their own;
    // the toolkit's codes do follow on, which the 12 provides: F13 becomes 0x1001 + 12 = 0x100D.
    if (keycode >= unsigned(SDLK_F13) && keycode <= unsigned(SDLK_F15))
        return UI_KEY_F1 + 12 + int(keycode - unsigned(SDLK_F13));
    // SDL names letter keys by their lower-case character; the toolkit's key code is the
    // upper-case one, whatever shift or caps lock say: 'a' (97) becomes 'A' (65).
    if (keycode >= 'a' && keycode <= 'z')
        return int(keycode) - 'a' + 'A';
    if (const int character = KeypadOperator(keycode))
        return character;
    switch (SDL_Keycode(keycode)) {
    case SDLK_CAPSLOCK:
    case SDLK_SCROLLLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
        // These keys change state rather than act as keys of their own, so they share the code for
        // "ignored".
        return 0;
    case SDLK_PRINTSCREEN:
        return UI_KEY_PRINT_SCREEN;
    case SDLK_PAUSE:
        return UI_KEY_PAUSE;
    case SDLK_INSERT:
        return UI_KEY_INSERT;
    case SDLK_HOME:
        return UI_KEY_HOME;
    case SDLK_END:
        return UI_KEY_END;
    case SDLK_PAGEUP:
        return UI_KEY_PAGE_UP;
    case SDLK_PAGEDOWN:
        return UI_KEY_PAGE_DOWN;
    case SDLK_LEFT:
        return UI_KEY_LEFT;
    case SDLK_RIGHT:
        return UI_KEY_RIGHT;
    case SDLK_UP:
        return UI_KEY_UP;
    case SDLK_DOWN:
        return UI_KEY_DOWN;
    // The keypad's enter gets the code of the main return key, 13, so the two cannot be told apart
    // afterwards.
    case SDLK_KP_ENTER:
        return '\r';
    case SDLK_KP_PERIOD:
        return '.';
    default:
        break;
    }
    // Backspace, tab, return, escape, space and delete among them.
    return int(keycode);
}

int convert_to_TAVRIN_char_SDL(unsigned keycode)
{
    // The gap between the two ranges leaves out 'A' to 'Z', as SDL reports letters in lower case.
    // Shift is not applied here: the key for 'a' gives 'a' even while shift is held.
    if ((keycode >= ' ' && keycode <= '@') || (keycode >= '[' && keycode <= 'z'))
        return int(keycode);
    // SDL orders the keypad digits 1 to 9 and then 0, so the offset works for nine of them (7
    // gives '1' + 6 = '7') and 0 has its own case below.
    if (keycode >= unsigned(SDLK_KP_1) && keycode <= unsigned(SDLK_KP_9))
        return '1' + int(keycode - unsigned(SDLK_KP_1));
    if (const int character = KeypadOperator(keycode))
        return character;
    switch (SDL_Keycode(keycode)) {
    case SDLK_KP_0:
        return '0';
    case SDLK_KP_PERIOD:
        return '.';
    case SDLK_KP_EQUALS:
        return '=';
    case SDLK_KP_AMPERSAND:
        return '&';
    default:
        return 0;
    }
}

bool p_is_hover_modifier_key(unsigned keycode)
{
    switch (SDL_Keycode(keycode)) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
        return true;
    default:
        return false;
    }
}

int p_button_from_sdl(int sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT:
        return 1;
    case SDL_BUTTON_RIGHT:
        return 2;
    case SDL_BUTTON_MIDDLE:
        return 4;
    default:
        return 0;
    }
}

int p_buttons_from_sdl_state(std::uint32_t sdlState)
{
    // SDL's state has middle at bit value 2 and right at 4, the reverse of the toolkit's mask, so
    // the bits cannot be passed through: left and right held, 5 in SDL, become 3.
    int buttons = 0;
    if ((sdlState & SDL_BUTTON_LMASK) != 0)
        buttons |= 1;
    if ((sdlState & SDL_BUTTON_RMASK) != 0)
        buttons |= 2;
    if ((sdlState & SDL_BUTTON_MMASK) != 0)
        buttons |= 4;
    return buttons;
}

void p_get_key_name(int key, char* buffer)
{
    struct KeyName {
        int key;
        const char* name;
    };
    // Searched before the ranges below, so an entry here wins over them. Several characters have
    // two codes: 187 is found here and 61 is printed as a character, and both read "=".
    static constexpr KeyName kNames[] = {
        {0, "Unknown"},
        {UI_KEY_HOME, "Home"},
        {UI_KEY_END, "End"},
        {UI_KEY_INSERT, "Insert"},
        {8, "Backspace"},
        {9, "Tab"},
        {UI_KEY_PAGE_UP, "Page Up"},
        {UI_KEY_PAGE_DOWN, "Page Down"},
        {13, "Return"},
        {26, "Substitute"},
        {27, "Escape"},
        {UI_KEY_LEFT, "Left"},
        {UI_KEY_RIGHT, "Right"},
        {UI_KEY_UP, "Up"},
        {UI_KEY_DOWN, "Down"},
        {32, "Space"},
        {127, "Delete"},
        {186, ";"},
        {187, "="},
        {188, ","},
        {189, "-"},
        {190, "."},
        {191, "/"},
        {192, "`"},
        {219, "["},
        {220, "\\"},
        {221, "]"},
        {222, "'"},
        {UI_KEY_PRINT_SCREEN, "Print"},
        {0x200E, "Scroll"},
        {UI_KEY_PAUSE, "Pause"},
    };
    if (buffer == nullptr)
        return;
    // snprintf bounds every form by the buffer's size, so no code, however
    // large or negative, writes past it.
    for (const KeyName& entry : kNames) {
        if (entry.key == key) {
            (void)std::snprintf(buffer, kKeyNameSize, "%s", entry.name);
            return;
        }
    }
    // Space (32) and delete (127) lie just outside this range because the table has already named
    // them. The function keys' upper bound is exclusive: 0x100F is still "F15", while 0x1010 is
    // written as "[4112]".
    if (key >= 33 && key <= 126)
        (void)std::snprintf(buffer, kKeyNameSize, "%c", char(key));
    else if (key >= UI_KEY_F1 && key < UI_KEY_F1 + 15)
        (void)std::snprintf(buffer, kKeyNameSize, "F%d", key - UI_KEY_F1 + 1);
    else
        (void)std::snprintf(buffer, kKeyNameSize, "[%d]", key);
}
