/*
 * Lays out and draws a list row in which an optional check box, an optional button and a line of
 * text stand side by side. TextStart adds up the space before the text, and Render steps back from
 * that point to place the two controls, so both must use the same widths. CalculatePreferredSize
 * also stores the text's top for Render, which is why measuring has to precede drawing. The
 * controls join the row as children in the constructor, and Render moves them along with the row.
 */
#include "ui/lists/UIStringCheckBoxItem.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIListRowPrivate.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UICheckBox.h"

#include <algorithm>

using list_row_detail::BlockHeight;
using list_row_detail::ClipScope;
using list_row_detail::LineMetrics;
using list_row_detail::MeasureLine;
using list_row_detail::RowDrawableColour;
using list_row_detail::SizeToPreferred;

namespace
{

constexpr UIFlags kCheckBoxRowFlags =
    UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT | UI_WILL_DRAW;
// Just the colour the text object starts with; Render sets the row's own colour before it draws
// the text.
constexpr std::uint32_t kCheckBoxRowNewTextColour = 0xFF000000;
// Between the text and whatever follows it.
constexpr float kCheckBoxRowEndMargin = 10;

// The standard button height, and the text's top inside a row of it.
float CheckBoxRowButtonHeight(float* textOffset)
{
    PFontEngine* engine = PFontEngine::Default();
    // Without a font engine both results are 0: the row is then as high as its text block, and the
    // check box takes no width in TextStart.
    if (engine == nullptr) {
        if (textOffset != nullptr)
            *textOffset = 0;
        return 0;
    }
    return engine->GetStandardButtonHeight(textOffset, nullptr);
}

} // namespace

UIStringCheckBoxItem::UIStringCheckBoxItem(const char* text, UICheckBox* box, UIButton* button)
    : UIListItem(nullptr, nullptr),
      fText(
          std::make_unique<PText2>(text != nullptr ? text : "", nullptr, kCheckBoxRowNewTextColour))
{
    SetFlags(Flags() | kCheckBoxRowFlags);
    fSearchText = PString(text != nullptr ? text : "");
    // A control that is already in a tree is refused and not kept.
    if (box != nullptr) {
        SizeToPreferred(box);
        if (AddElement(box) != nullptr)
            fCheckBox = box;
    }
    if (button != nullptr) {
        // Sized before it is added, since TextStart and Render take the button's width from its
        // frame.
        SizeToPreferred(button);
        if (AddElement(button) != nullptr)
            fButton = button;
    }
}

UIStringCheckBoxItem::~UIStringCheckBoxItem() = default;

const char* UIStringCheckBoxItem::Text() const
{
    return fText->Text();
}

PFont* UIStringCheckBoxItem::Font() const
{
    return fText->Font();
}

void UIStringCheckBoxItem::SetText(const char* text)
{
    fText->SetText(text != nullptr ? text : "");
    list_row_detail::FollowTextChange(*this, *fText);
}

void UIStringCheckBoxItem::SetFont(PFont* font)
{
    fText->SetFont(font);
    list_row_detail::FollowTextChange(*this, *fText);
}

void UIStringCheckBoxItem::SetColors(std::uint32_t textNormal, std::uint32_t textSelected,
                                     std::uint32_t backgroundNormal,
                                     std::uint32_t backgroundSelected)
{
    // Nothing is passed on to the text object here; Render picks one of each pair by the selection
    // state.
    fTextColor = textNormal;
    fSelectedTextColor = textSelected;
    fBackgroundColor = backgroundNormal;
    fSelectedBackgroundColor = backgroundSelected;
}

float UIStringCheckBoxItem::GetEndOfStringOffset()
{
    // Two button heights are counted whether or not the controls exist, and the indent is left
    // out. Text of 100 with a button height of 24 gives 100 + 48 + 10 = 158.
    const LineMetrics text = MeasureLine(*fText);
    return text.width + 2 * CheckBoxRowButtonHeight(nullptr) + kCheckBoxRowEndMargin;
}

float UIStringCheckBoxItem::TextStart() const
{
    // The check box counts as one standard button height, the button as its real frame width. With
    // an indent of 10, a button height of 24 and a button 60 wide, the text starts at 94; without
    // the check box it starts at 70.
    float start = IndentX();
    if (fCheckBox != nullptr)
        start += CheckBoxRowButtonHeight(nullptr);
    if (fButton != nullptr)
        start += fButton->Frame().Width();
    return start;
}

void UIStringCheckBoxItem::CalculatePreferredSize()
{
    const LineMetrics text = MeasureLine(*fText);
    // Also fills fTextTop, so the text's vertical position comes from the font engine's standard
    // button and not from the measured line.
    const float buttonHeight = CheckBoxRowButtonHeight(&fTextTop);
    const float width = fList != nullptr ? fList->DataRectangle().Width() : text.width;
    // The standard button height is the least the row gets; a larger font makes it grow, as a text
    // block of 30 against a button height of 24 gives 30.
    const float height = std::max(BlockHeight(text), buttonHeight);

    SetPreferredSizeAndAdjustedLimits(width, height);
    // A row's maximum never falls below its minimum.
    fMaxWidth = std::max(fMaxWidth, fMinWidth);
    // Has to follow the call that adjusts the limits, as the minimum may just have grown.
    fMaxHeight = std::max(fMaxHeight, fMinHeight);
    ApplyLayoutPostProcessing();
}

void UIStringCheckBoxItem::Render(PBufferWindow* buffer)
{
    PRect overlap;
    if (buffer == nullptr || fList == nullptr || !IsItemVisibleInList(&overlap))
        return;
    ClipScope clip(buffer, overlap);
    const PRect row = RowRectangle();
    const float textStart = TextStart();
    // Stays 0 without a button, so the check box then ends right at the text. With a text start of
    // 94, a button height of 24 and a button 60 wide, the check box lands at 10, which is the
    // indent, and the button at 34.
    const float buttonWidth = fButton != nullptr ? fButton->Frame().Width() : 0;
    if (fCheckBox != nullptr)
        fCheckBox->MoveTo(
            PPoint(row.left + textStart - CheckBoxRowButtonHeight(nullptr) - buttonWidth, row.top),
            false);
    if (fButton != nullptr)
        fButton->MoveTo(PPoint(row.left + textStart - buttonWidth, row.top), false);

    const std::uint32_t background =
        RowDrawableColour(fSelected ? fSelectedBackgroundColor : fBackgroundColor);
    // A colour that resolves to 0 leaves the row's background unpainted.
    if (background != 0)
        p_bufferfill_rectangle(buffer, row, kDrawModeOpaque, background);

    const std::uint32_t colour = RowDrawableColour(fSelected ? fSelectedTextColor : fTextColor);
    if (colour != 0) {
        // Set at each drawing, because the selection may have changed since the last one.
        fText->SetColor(colour);
        fText->Render(buffer, PPoint(row.left + textStart, row.top + fTextTop), 1);
    }

    RenderTriangle(buffer, row);
}
