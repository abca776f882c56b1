#pragma once

#include "ui/lists/UIListItem.h"

#include <cstdint>
#include <memory>

class PFont;
class PText2;
class UIButton;
class UICheckBox;

// UIStringCheckBoxItem: the list row of a line of text preceded by an
// optional check box and an optional button, in that order from the
// row's indent. The text's colour and the row's background follow the
// row's selection.
//
// Owns its text and, as its children, the check box and the button.
// Threads: those of its list (UIList).
class UIStringCheckBoxItem : public UIListItem
{
public:
    static constexpr std::uint32_t kTextColor = 0xF90000;
    static constexpr std::uint32_t kSelectedTextColor = 0xFA0000;
    static constexpr std::uint32_t kBackgroundColor = 0xF60000;
    static constexpr std::uint32_t kSelectedBackgroundColor = 0xF70000;

    // Takes ownership of `box` and `button` (either may be null), which
    // keep their preferred sizes. The text, in the system font, is also
    // the row's search text.
    UIStringCheckBoxItem(const char* text, UICheckBox* box, UIButton* button);
    ~UIStringCheckBoxItem() override;

    const char* Text() const;
    PFont* Font() const;
    void SetText(const char* text);
    void SetFont(PFont* font);
    // Take effect at the next drawing.
    void SetColors(std::uint32_t textNormal, std::uint32_t textSelected,
                   std::uint32_t backgroundNormal, std::uint32_t backgroundSelected);
    UICheckBox* CheckBox() const { return fCheckBox; }
    UIButton* Button() const { return fButton; }
    // The text's width, room for the box and a button of the standard
    // height, and a margin: where text beside the row's controls ends.
    float GetEndOfStringOffset();
    // The text's left edge from the row's left edge: the indent, then the
    // check box (as wide as the standard button height) and the button.
    float TextStart() const;
    // From the last measuring: the text's top below the row's top.
    float TextTop() const { return fTextTop; }

    void Render(PBufferWindow* buffer) override;
    void CalculatePreferredSize() override;

private:
    std::unique_ptr<PText2> fText;
    std::uint32_t fTextColor = kTextColor;
    std::uint32_t fSelectedTextColor = kSelectedTextColor;
    std::uint32_t fBackgroundColor = kBackgroundColor;
    std::uint32_t fSelectedBackgroundColor = kSelectedBackgroundColor;
    float fTextTop = 0;
    UICheckBox* fCheckBox = nullptr; // owned as a child
    UIButton* fButton = nullptr;     // owned as a child
};
