/*
 * Turns a plain button into a check box, radio button or prefixed check box purely by configuring
 * it during construction. Each constructor lets UIButton take the message, code or function, then
 * calls one of two set-up methods, which choose behaviour, layout, size limits and flags.
 */
#include "ui/widgets/UICheckBox.h"

#include <cstring>

UICheckBox::UICheckBox(const char* label, PMessage* message, UIButtonPressHook hook, bool radio)
    : UIButton(label, message, hook)
{
    SetUpBox(radio);
}

UICheckBox::UICheckBox(const char* label, unsigned int what, UIButtonPressHook hook, bool radio)
    : UIButton(label, what, hook)
{
    SetUpBox(radio);
}

UICheckBox::UICheckBox(const char* label, ChangeFunction function, bool radio)
    : UIButton(label, std::move(function))
{
    SetUpBox(radio);
}

// The button itself gets no label; the text goes through SetUpPrefix to the selected label
// instead.
UICheckBox::UICheckBox(float divider, const char* label, PMessage* message, UIButtonPressHook hook)
    : UIButton(static_cast<const char*>(nullptr), message, hook)
{
    SetUpPrefix(divider, label);
}

UICheckBox::UICheckBox(float divider, const char* label, unsigned int what, UIButtonPressHook hook)
    : UIButton(static_cast<const char*>(nullptr), what, hook)
{
    SetUpPrefix(divider, label);
}

UICheckBox::~UICheckBox() = default;

void UICheckBox::SetUpBox(bool radio)
{
    SetBehaviour(static_cast<long long>(radio ? kStaysOn : kToggle));
    SetLayout(radio ? kRadioLook : kCheckBoxLook);
    SetSizeLimits(-1, -1, -1, -1, -2, 0);
    fFlags |= UI_ADJUST_MAXIMUM_WIDTH | UI_ADJUST_MAXIMUM_HEIGHT;
    if (radio)
        fFlags |= UI_RADIO_BUTTON;
}

void UICheckBox::SetUpPrefix(float divider, const char* label)
{
    // The selected label goes into the second text once the behaviour
    // asks for it.
    SetBehaviour(static_cast<long long>(kSelectedLabelInSecondText | kToggle));
    SetLayout(kPrefixCheckBoxLook);
    PString prefix(label != nullptr ? label : "");
    // The length is tested first, so an empty text is not indexed at -1. "Name" becomes "Name:",
    // "Name:" stays, and a null or empty label becomes ":".
    const int length = prefix.Length();
    if (length == 0 || prefix.String()[length - 1] != ':')
        prefix += ":";
    SetSelectedLabel(prefix.String());
    SetSizeLimits(-1, -1, -1, -1, -2, 0);
    fFlags |= UI_ADJUST_MAXIMUM_WIDTH | UI_ADJUST_MAXIMUM_HEIGHT;
    SetDivider(divider);
}
