#pragma once

#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"
#include "ui/elements/UIElement.h"

#include <functional>

class UIMenuField;
class UIMenuItem;
class UIPopUp;
class UITextControl;

// UIMenuWithTextEntry: a text value chosen from a menu of presets or typed.
// A horizontal group of a menu field, whose menu lists the presets, a
// separator and a last item ("Other..." unless another caption is given),
// and a one-line text field that shows only while the value is none of the
// presets. Choosing the last item makes the value the custom text given at
// construction and shows the field; Enter in the field takes its text.
//
// Every menu item carries its value as a text payload: the payload it was
// given, else its label; the last item carries "other".
//
// Ownership: the group owns its two children through the element tree, and
// the menu field owns its menu. Its parent owns the group.
//
// Threads: picks arrive on the window's input thread (the menu field's
// press, without the view lock; the handler takes it to change the
// children), Enter on the thread that ends the edit. The filler runs on the
// input thread before the menu opens, and once on the constructing thread.
// The change function is called without the view lock.
class UIMenuWithTextEntry : public UIElement
{
public:
    using ChangeFunction = std::function<void(UIMenuWithTextEntry*)>;
    using Filler = std::function<void(UIPopUp*)>;

    // The payload of the last item.
    static constexpr const char* kOtherPayload = "other";

    UIMenuWithTextEntry(const TArray<PString>& items, const PString& value,
                        const PString& customText, const PString& otherLabel);
    UIMenuWithTextEntry(const TArray<const char*>& items, const PString& value,
                        const PString& customText, const PString& otherLabel);
    // The menu is rebuilt through the filler each time it opens, and once
    // here.
    UIMenuWithTextEntry(Filler filler, const PString& value, const PString& customText,
                        const PString& otherLabel);
    ~UIMenuWithTextEntry() override;
    UIMenuWithTextEntry(const UIMenuWithTextEntry&) = delete;
    UIMenuWithTextEntry& operator=(const UIMenuWithTextEntry&) = delete;

    // Gives the items without a text payload their label as payload and
    // marks every item whose payload is the value; true when any matched.
    bool MarkTheValueItem(UIPopUp* menu);
    // Adds the menu field and the text field, the text field hidden unless
    // `showTextField`. Once, by the constructors.
    void SetupUI(bool showTextField);

    const PString& Value() const { return fValue; }
    // Called after every change by the user.
    void SetChangeFunction(ChangeFunction function) { fChange = std::move(function); }
    UIMenuField* MenuField() const { return fMenuField; }
    UITextControl* TextField() const { return fTextField; }

private:
    void InitMenuField();
    // The constructors' set-up around a menu of presets (owned).
    void SetupWithMenu(UIPopUp* menu);
    // The separator and the last item after the presets; whether a preset
    // matched the value.
    bool FinishMenu(UIPopUp* menu);
    void Rebuild(UIPopUp* menu);
    void Picked(UIMenuItem* item);
    void EnterPressed();
    void Report();

    PString fValue;
    PString fOtherLabel;
    PString fCustomText;
    ChangeFunction fChange;
    Filler fFiller;
    UIMenuField* fMenuField = nullptr;   // child
    UITextControl* fTextField = nullptr; // child
};
