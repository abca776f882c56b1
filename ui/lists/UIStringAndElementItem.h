#pragma once

#include "ui/lists/UIListItem.h"

#include <cstdint>
#include <memory>

class PFont;
class PText2;

// UIStringAndElementItem: the list row of one line of text with any element
// (a slider, a button group, ...) below it, indented with the text. The
// text's colour and the row's background follow the row's selection; the
// striped lists' alternate shade, the drop-target hatching and the expand
// triangle are drawn as on a plain text row.
//
// Owns its text and, as its child, the element assigned to it. Threads:
// those of its list (UIList).
class UIStringAndElementItem : public UIListItem
{
public:
    static constexpr std::uint32_t kSelectedTextColor = 0xFA0000;
    static constexpr std::uint32_t kBackgroundColor = 0xF60000;
    static constexpr std::uint32_t kSelectedBackgroundColor = 0xF70000;
    // Blended over the background of a striped list's alternate rows.
    static constexpr std::uint32_t kAlternateShade = 0x20808080;

    // A null font takes the system font. The text is also the row's search
    // text.
    UIStringAndElementItem(const char* text, PFont* font, std::uint32_t color);
    ~UIStringAndElementItem() override;

    const char* Text() const;
    PFont* Font() const;
    void SetText(const char* text);
    void SetFont(PFont* font);
    // Take effect at the next drawing.
    void SetColors(std::uint32_t textNormal, std::uint32_t textSelected);
    void SetBackgroundColors(std::uint32_t backgroundNormal, std::uint32_t backgroundSelected);
    // Takes ownership of `element`, which is laid out at its preferred size
    // and shown below the text; the row then takes its new size. An element
    // assigned before is removed and deleted. `flag` and `value` are kept
    // for the owner and change nothing here. An element that already has a
    // parent is refused (and not kept).
    void AssignElement(UIElement* element, bool flag, float value);
    UIElement* AssignedElement() const { return fAssigned; }
    bool AssignedFlag() const { return fAssignedFlag; }
    float AssignedValue() const { return fAssignedValue; }
    // From the last measuring: the text's top below the row's top, and the
    // height of the text's block, where the element begins.
    float TextTop() const { return fTextTop; }
    float TextBlockHeight() const { return fTextBlockHeight; }

    void Render(PBufferWindow* buffer) override;
    void CalculatePreferredSize() override;
    // The text as help when the list's edge cuts it off; no help otherwise.
    void HelpWillShow(PPoint point) override;

private:
    // Places the assigned element and the child element in the row.
    void PlaceElements(PRect row, float indent);

    std::unique_ptr<PText2> fText;
    std::uint32_t fTextColor;
    std::uint32_t fSelectedTextColor = kSelectedTextColor;
    std::uint32_t fBackgroundColor = kBackgroundColor;
    std::uint32_t fSelectedBackgroundColor = kSelectedBackgroundColor;
    float fTextTop = 0;
    float fTextBlockHeight = 0;
    UIElement* fAssigned = nullptr; // owned as a child
    bool fAssignedFlag = false;
    float fAssignedValue = 0;
};
