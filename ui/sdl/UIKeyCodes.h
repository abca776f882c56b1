#pragma once

// The toolkit's keyboard and pointer codes, translated from SDL's: key codes
// and typed characters of key presses, the modifier mask and the button
// mask. The whole toolkit reads modifiers through p_modifiers.

#include <cstdint>

// Modifier mask bits.
enum UIModifier : int {
    UI_MOD_SHIFT = 0x1,
    UI_MOD_CONTROL = 0x2,
    UI_MOD_OPTION = 0x4,
    UI_MOD_COMMAND = 0x8,
    UI_MOD_CAPS_LOCK = 0x10,
    UI_MOD_MODE = 0x20,
    UI_MOD_NUM_LOCK = 0x40,
    UI_MOD_LEFT_SHIFT = 0x80,
    UI_MOD_RIGHT_SHIFT = 0x100,
    UI_MOD_LEFT_CONTROL = 0x200,
    UI_MOD_RIGHT_CONTROL = 0x400,
    UI_MOD_LEFT_OPTION = 0x800,
    UI_MOD_RIGHT_OPTION = 0x1000,
    UI_MOD_LEFT_COMMAND = 0x2000,
    UI_MOD_RIGHT_COMMAND = 0x4000,
};

// Toolkit key codes that differ from the SDL keycode.
enum UIKeyCode : int {
    UI_KEY_HOME = 1,
    UI_KEY_END = 4,
    UI_KEY_INSERT = 5,
    UI_KEY_PAGE_UP = 11,
    UI_KEY_PAGE_DOWN = 12,
    UI_KEY_LEFT = 28,
    UI_KEY_RIGHT = 29,
    UI_KEY_UP = 30,
    UI_KEY_DOWN = 31,
    UI_KEY_F1 = 0x1001, // F1 to F15 follow on
    UI_KEY_PRINT_SCREEN = 0x200D,
    UI_KEY_PAUSE = 0x200F,
};

// The modifier mask of SDL's modifier state (an SDL_Keymod).
int p_modifiers_from_sdl(unsigned sdlModifiers);
// The current modifier mask (SDL's keyboard state of the moment). Any
// thread.
int p_modifiers();
// The toolkit key code of an SDL keycode; 0 for keys the toolkit ignores
// (the modifier and lock keys).
int convert_to_TAVRIN_SDL(unsigned keycode);
// The character a key types by itself; 0 for none.
int convert_to_TAVRIN_char_SDL(unsigned keycode);
// Whether a key only changes the modifiers that hovering reads (shift,
// control and option on either side; command does not count).
bool p_is_hover_modifier_key(unsigned keycode);
// SDL's button number (1 left, 2 middle, 3 right) as the toolkit's button
// mask (1 left, 2 right, 4 middle); 0 for other buttons.
int p_button_from_sdl(int sdlButton);
// SDL's button-state mask as the toolkit's button mask.
int p_buttons_from_sdl_state(std::uint32_t sdlState);

// The bytes a key name may need, its terminating zero included: "[%d]" of
// the most negative int is the longest.
inline constexpr int kKeyNameSize = 14;
// Writes the display name of a toolkit key code ("F2", "Page Up", "a",
// "[500]" for a code without a name) into `buffer`, which must hold
// kKeyNameSize bytes; never more than that is written. Nothing for a null
// buffer.
void p_get_key_name(int key, char* buffer);
