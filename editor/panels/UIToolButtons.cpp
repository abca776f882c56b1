#include "editor/panels/UIToolButtons.h"

#include "ui/widgets/UIButton.h"

UIButton* CreateToolButton(unsigned icon, unsigned selectedIcon, bool push, const char* help,
                           int size, unsigned colour, unsigned selectedColour)
{
    auto* button = new UIButton("X", 0u);
    SetupToolButton(button, icon, selectedIcon, push, help, size, colour, selectedColour);
    return button;
}

void SetupToolButton(UIButton*, unsigned, unsigned, bool, const char*, int, unsigned, unsigned) {}

void SetupTextToolButton(UIButton*, const char*, bool, const char*) {}
