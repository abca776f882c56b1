/*
 * Lays out and draws a list row of one or two lines of text, with an optional child element over
 * it. The sign of fSecondLinePlacement selects the arrangement: 0 stacks the lines, a positive
 * value shifts the second line right by that amount, and a negative one shifts the first line
 * right instead. CalculatePreferredSize and Render both branch on it and have to stay in step; the
 * first stores the line tops that the second draws with. Text and font changes go through
 * ResizeAfterChange, whereas the colour setters just store values for the next drawing.
 */
#include "ui/lists/UIStringItem.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIListRowPrivate.h"

#include <algorithm>
#include <cmath>

using list_row_detail::BlockHeight;
using list_row_detail::BlockTop;
using list_row_detail::ClipScope;
using list_row_detail::LineMetrics;
using list_row_detail::MeasureLine;
using list_row_detail::RowDrawableColour;

namespace
{

constexpr UIFlags kStringItemFlags =
    UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT | UI_WILL_DRAW | UI_SHOW_HELP_TEXT;
// A starting colour for the second line's text object; Render sets the real one before drawing.
constexpr std::uint32_t kNewLineColour = 0xFF000000;

} // namespace

UIStringItem::UIStringItem(const char* text, PFont* font) : UIListItem(nullptr, nullptr)
{
    Init(text, font);
}

UIStringItem::UIStringItem(const PString& text, PFont* font) : UIListItem(nullptr, nullptr)
{
    Init(text.String(), font);
}

// Shared by both constructors. It leaves fFirstLine set even for null text, and the other methods
// use that pointer without a check.
void UIStringItem::Init(const char* text, PFont* font)
{
    SetFlags(Flags() | kStringItemFlags);
    fSearchText = PString(text != nullptr ? text : "");
    fFirstLine = std::make_unique<PText2>(text != nullptr ? text : "", font, kTextColor);
}

UIStringItem::~UIStringItem() = default;

const char* UIStringItem::Text() const
{
    return fFirstLine->Text();
}

const char* UIStringItem::Text2() const
{
    // Null tells the caller that there is no second line; a second line without text gives an
    // empty string.
    return fSecondLine != nullptr ? fSecondLine->Text() : nullptr;
}

PFont* UIStringItem::Font() const
{
    return fFirstLine->Font();
}

PFont* UIStringItem::Font2() const
{
    return fSecondLine != nullptr ? fSecondLine->Font() : nullptr;
}

void UIStringItem::SetText(const char* text)
{
    fFirstLine->SetText(text != nullptr ? text : "");
    // With a second line the row takes its full preferred size, which covers both lines; a single
    // line is sized by its own extents.
    ResizeAfterChange(fSecondLine == nullptr);
}

void UIStringItem::SetText2(float placement, const char* text, PFont* font)
{
    // The second line comes into being on first use. From then on Text2 and Font2 no longer return
    // null, and measuring and drawing take their two-line branches.
    if (fSecondLine == nullptr)
        fSecondLine = std::make_unique<PText2>(text != nullptr ? text : "", font, kNewLineColour);
    else
        fSecondLine->SetText(text != nullptr ? text : "");
    fSecondLinePlacement = placement;
    ResizeAfterChange(true);
}

void UIStringItem::SetFont(PFont* font)
{
    fFirstLine->SetFont(font);
    ResizeAfterChange(true);
}

void UIStringItem::SetColors(std::uint32_t normal, std::uint32_t selected)
{
    // Sets both lines, so a separate colour for the second line has to be given after this call or
    // it is overwritten.
    fFirstLineColor = normal;
    fFirstLineSelectedColor = selected;
    fSecondLineColor = normal;
    fSecondLineSelectedColor = selected;
}

void UIStringItem::SetColors2ndLine(std::uint32_t normal, std::uint32_t selected)
{
    // Here 0 means "leave as it is", so passing 0 and a colour changes just the selected state.
    if (normal != 0)
        fSecondLineColor = normal;
    if (selected != 0)
        fSecondLineSelectedColor = selected;
}

void UIStringItem::SetBackgroundColors(std::uint32_t normal, std::uint32_t selected)
{
    fBackgroundColor = normal;
    fSelectedBackgroundColor = selected;
}

void UIStringItem::ResizeAfterChange(bool useExtents)
{
    // A row that may resize in neither direction keeps its size and is merely redrawn.
    if ((fFlags & (UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE)) != 0) {
        CalculatePreferredSize();
        // Start from the present frame, so that a direction the row may not resize in stays
        // unchanged.
        float width = fFrame.Width();
        float height = fFrame.Height();
        float measuredWidth = fPreferredWidth;
        float measuredHeight = fPreferredHeight;
        // The first line's bare extents replace the preferred size, and with it anything the
        // measuring adds, such as the list's width.
        if (useExtents) {
            const LineMetrics first = MeasureLine(*fFirstLine);
            measuredWidth = first.width;
            measuredHeight = first.height;
        }
        if ((fFlags & UI_ALLOW_H_RESIZE) != 0)
            width = measuredWidth;
        if ((fFlags & UI_ALLOW_V_RESIZE) != 0)
            height = measuredHeight;
        ResizeTo(width, height, true);
        if (fList != nullptr) {
            // The row's new size affects its neighbours: the list first gathers sizes upwards,
            // then hands its own preferred size back down to place the rows.
            fList->CalculateLayoutBottomToTop();
            float listWidth = 0, listHeight = 0;
            fList->GetPreferredSize(&listWidth, &listHeight);
            fList->CalculateLayoutTopToBottom(listWidth, listHeight);
        }
    }
    // Needed even when no size changed, since the text or font on screen is out of date.
    Invalidate(false);
}

// The caller must have checked that there is a child. Only a child whose preferred width or height
// is still negative gets measured, so calling this again at each drawing costs little.
void UIStringItem::SizeChildElement()
{
    UIElement* child = fChildElement;
    float width = 0, height = 0;
    child->GetPreferredSize(&width, &height);
    if (width >= 0 && height >= 0)
        return;
    // A group gets its size from its members, so it needs a layout pass up and another down; a
    // plain element can measure itself.
    if (child->GroupKind() != UI_GROUP_NONE) {
        child->CalculateLayoutBottomToTop();
        child->GetPreferredSize(&width, &height);
        child->CalculateLayoutTopToBottom(width, height);
    } else {
        child->CalculatePreferredSize();
        child->GetPreferredSize(&width, &height);
    }
    child->ResizeTo(width, height, false);
}

void UIStringItem::CalculatePreferredSize()
{
    const LineMetrics first = MeasureLine(*fFirstLine);
    const float p = fSecondLinePlacement;
    LineMetrics second;
    if (fSecondLine != nullptr)
        second = MeasureLine(*fSecondLine);

    float width = first.width;
    if (fList != nullptr) {
        // Inside a list the row spans the data width, and the placement has no say in the width.
        width = fList->DataRectangle().Width();
    } else if (fSecondLine != nullptr) {
        // The line that is shifted right determines the width. With a first line of 80 and a
        // second of 50, a placement of -60 gives 80 + 60 = 140, 0 gives 80, and 60 gives 60 + 50 =
        // 110.
        if (p < 0)
            width = first.width - p;
        else if (p == 0)
            width = std::max(first.width, second.width);
        else
            width = p + second.width;
    }

    float height = BlockHeight(first);
    fFirstLineTop = BlockTop(first);
    if (fSecondLine != nullptr) {
        // Side by side, the taller block sets the height: blocks of 20 and 26 give 26. Stacked,
        // the same blocks give 20 + 26 - 6 = 40.
        if (p != 0) {
            height = std::max(height, BlockHeight(second));
            fSecondLineTop = BlockTop(second);
        } else {
            // The second block begins 6 pixels before the first one ends.
            height = BlockHeight(first) + BlockHeight(second) - 6;
            // The second line's top is pushed down by the first line's height and a whole-pixel
            // share of its line height. With a block top of 3, a line height of 16 and a height of
            // 13, this is 3 + 6 + 13 - 4 = 18.
            fSecondLineTop =
                BlockTop(second) + std::floor(0.4f * first.lineHeight) + first.height - 4;
        }
    }

    if (fChildElement != nullptr) {
        // Must run before the size is read, or an unmeasured child would contribute negative
        // numbers.
        SizeChildElement();
        float childWidth = 0, childHeight = 0;
        fChildElement->GetPreferredSize(&childWidth, &childHeight);
        const float indent = fList != nullptr ? IndentX() : 0;
        width = std::max(width, indent + fChildElementPosition.x + childWidth);
        // The child lies over the row at its own offset, so it extends the row only where it
        // sticks out: at y 5 with height 40 it raises a height of 20 to 45.
        height = std::max(height, fChildElementPosition.y + childHeight);
    }

    SetPreferredSizeAndAdjustedLimits(width, height);
    // A row's maximum never falls below its minimum.
    if ((fFlags & UI_ADJUST_MAXIMUM_WIDTH) == 0)
        fMaxWidth = std::max(fMaxWidth, fMinWidth);
    // With the flag set, the maximum is left as the call above made it.
    if ((fFlags & UI_ADJUST_MAXIMUM_HEIGHT) == 0)
        fMaxHeight = std::max(fMaxHeight, fMinHeight);
    ApplyLayoutPostProcessing();
}

void UIStringItem::Render(PBufferWindow* buffer)
{
    PRect overlap;
    if (buffer == nullptr || fList == nullptr || !IsItemVisibleInList(&overlap))
        return;
    ClipScope clip(buffer, overlap);
    const PRect row = RowRectangle();
    const float x = IndentX();

    if (fChildElement != nullptr) {
        // The child may have been attached since the last measuring, so its size is made sure of
        // before it is moved to the row's current position.
        SizeChildElement();
        fChildElement->MoveTo(
            PPoint(row.left + x + fChildElementPosition.x, row.top + fChildElementPosition.y),
            false);
    }

    std::uint32_t background = RowDrawableColour(fSelected ? fSelectedBackgroundColor : fBackgroundColor);
    // A selected row is left out, so its selection colour appears without the stripe.
    if (!fSelected && fAlternate)
        background = OverlayColor(background, kAlternateShade);
    if (background != 0)
        p_bufferfill_rectangle(buffer, row, kDrawModeOpaque, background);

    RenderDropTarget(buffer);

    // Draws one line at an offset from the row's frame, in the colour for the current selection
    // state; a colour that resolves to 0 skips the line.
    auto draw = [&](PText2& line, std::uint32_t normal, std::uint32_t selected, float left,
                    float top) {
        const std::uint32_t colour = RowDrawableColour(fSelected ? selected : normal);
        if (colour == 0)
            return;
        line.SetColor(colour);
        line.Render(buffer, PPoint(fFrame.left + left, fFrame.top + top), 1);
    };
    const float p = fSecondLinePlacement;
    if (fSecondLine == nullptr) {
        draw(*fFirstLine, fFirstLineColor, fFirstLineSelectedColor, x, fFirstLineTop);
    } else if (p < 0) {
        // The placement is negative here, so subtracting it moves right: with an indent of 10 and
        // a placement of -60, the second line starts at 10 and the first at 70.
        draw(*fSecondLine, fSecondLineColor, fSecondLineSelectedColor, x, fSecondLineTop);
        draw(*fFirstLine, fFirstLineColor, fFirstLineSelectedColor, x - p, fFirstLineTop);
    } else {
        // With placement 0 both lines start at the indent and differ only in their tops; with 60
        // and an indent of 10, the second starts at 70.
        draw(*fFirstLine, fFirstLineColor, fFirstLineSelectedColor, x, fFirstLineTop);
        draw(*fSecondLine, fSecondLineColor, fSecondLineSelectedColor, x + p, fSecondLineTop);
    }

    // Drawn last so that neither the background nor the text covers it.
    UIListItem::RenderTriangle(buffer, row);
}

void UIStringItem::HelpWillShow(PPoint)
{
    if (fList == nullptr)
        return;
    const PRect row = RowRectangle();
    // Measures and offers the first line's text alone. In a row from 0 to 200 with an indent of
    // 20, text 185 wide would reach 205 and is shown as help; text of 180 ends exactly at 200 and
    // clears the help.
    const LineMetrics first = MeasureLine(*fFirstLine);
    if (row.left + IndentX() + first.width > row.right)
        SetHelpText(PString(fFirstLine->Text()));
    else
        SetHelpText(PString());
}
