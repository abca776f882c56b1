#pragma once

#include "ui/widgets/UIButton.h"

// UICheckBox: a button preset as a check box (a square box with a check
// icon, the label right of it, toggling on every click) or, with `radio`, as
// a radio button (a round icon; a click turns it on and its siblings off).
// The divider forms show a prefix label ending in a colon before the box.
// Input, state, reporting, drawing and sizing are the button's; this class
// only chooses the behaviour, the layout code, the size limits and the
// element flags. Ownership and threads as for UIButton.
class UICheckBox : public UIButton
{
public:
    UICheckBox(const char* label, PMessage* message, UIButtonPressHook hook = nullptr,
               bool radio = false);
    UICheckBox(const char* label, unsigned int what, UIButtonPressHook hook = nullptr,
               bool radio = false);
    UICheckBox(const char* label, ChangeFunction function, bool radio = false);
    // The label, with a colon appended unless it ends in one, is shown in
    // front of the box, which starts at the divider.
    UICheckBox(float divider, const char* label, PMessage* message,
               UIButtonPressHook hook = nullptr);
    UICheckBox(float divider, const char* label, unsigned int what,
               UIButtonPressHook hook = nullptr);
    ~UICheckBox() override;

private:
    void SetUpBox(bool radio);
    void SetUpPrefix(float divider, const char* label);
};
