#pragma once

class UIButton;

// Small icon buttons of the editor: a UIButton showing an icon (by its
// four-character code) at `size` pixels, with a second icon for its
// selected state; `push` makes it a push button, else a toggle. Colours are
// colour tokens; 0 takes the defaults.
UIButton* CreateToolButton(unsigned icon, unsigned selectedIcon, bool push, const char* help,
                           int size, unsigned colour, unsigned selectedColour);
void SetupToolButton(UIButton* button, unsigned icon, unsigned selectedIcon, bool push,
                     const char* help, int size, unsigned colour, unsigned selectedColour);
// The same with a text label in place of the icons.
void SetupTextToolButton(UIButton* button, const char* label, bool push, const char* help);
