/*
 * Lays out and draws a list row that has one line of text at the top and, optionally, an assigned
 * element directly below it. CalculatePreferredSize measures the text and stores the block height
 * and text top; Render and PlaceElements work from those stored numbers, so a measuring has to
 * come before drawing. Changing the text, the font or the assigned element leads back to sizing,
 * while the colour setters just store values for the next Render. The inherited child element is
 * handled separately from the assigned one: it lies at its own offset over the row instead of
 * being stacked under the text.
 */
#include "ui/lists/UIStringAndElementItem.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIListRowPrivate.h"

#include <algorithm>

using list_row_detail::BlockHeight;
using list_row_detail::BlockTop;
using list_row_detail::ClipScope;
using list_row_detail::LineMetrics;
using list_row_detail::MeasureLine;
using list_row_detail::RowDrawableColour;
using list_row_detail::SizeToPreferred;

namespace
{

// The maximum-size flags are not among these, so unless they are set elsewhere
// CalculatePreferredSize raises the maxima itself.
constexpr UIFlags kStringAndElementRowFlags =
    UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT | UI_WILL_DRAW | UI_SHOW_HELP_TEXT;

} // namespace

UIStringAndElementItem::UIStringAndElementItem(const char* text, PFont* font, std::uint32_t color)
    : UIListItem(nullptr, nullptr),
      fText(std::make_unique<PText2>(text != nullptr ? text : "", font, color)), fTextColor(color)
{
    SetFlags(Flags() | kStringAndElementRowFlags);
    fSearchText = PString(text != nullptr ? text : "");
}

UIStringAndElementItem::~UIStringAndElementItem() = default;

const char* UIStringAndElementItem::Text() const
{
    return fText->Text();
}

PFont* UIStringAndElementItem::Font() const
{
    return fText->Font();
}

void UIStringAndElementItem::SetText(const char* text)
{
    fText->SetText(text != nullptr ? text : "");
    list_row_detail::FollowTextChange(*this, *fText);
}

void UIStringAndElementItem::SetFont(PFont* font)
{
    fText->SetFont(font);
    list_row_detail::FollowTextChange(*this, *fText);
}

void UIStringAndElementItem::SetColors(std::uint32_t textNormal, std::uint32_t textSelected)
{
    fTextColor = textNormal;
    fSelectedTextColor = textSelected;
}

void UIStringAndElementItem::SetBackgroundColors(std::uint32_t backgroundNormal,
                                                 std::uint32_t backgroundSelected)
{
    fBackgroundColor = backgroundNormal;
    fSelectedBackgroundColor = backgroundSelected;
}

void UIStringAndElementItem::AssignElement(UIElement* element, bool flag, float value)
{
    // Stored before the early return below, so assigning the same element again still updates the
    // flag and the value.
    fAssignedFlag = flag;
    fAssignedValue = value;
    if (element == fAssigned)
        return;
    // The element shown before would otherwise stay in the row, drawn
    // where it was last placed, over the rows below the new size.
    if (fAssigned != nullptr) {
        UIElement* old = fAssigned;
        // Cleared before the removal, so that any measuring that runs meanwhile does not count the
        // element that is leaving.
        fAssigned = nullptr;
        (void)RemoveElement(old, false);
    }
    if (element != nullptr) {
        // Sized before the row is measured, because CalculatePreferredSize adds the element's
        // frame height and not its preferred height.
        SizeToPreferred(element);
        // AddElement takes the window's view-hierarchy lock itself.
        if (AddElement(element, -1) != nullptr)
            fAssigned = element;
    }

    // The row is measured even when the new element is null or was refused; fAssigned is then null
    // and the row shrinks back to its text.
    CalculatePreferredSize();
    float width = 0, height = 0;
    GetPreferredSize(&width, &height);
    ResizeTo(width, height, true);
    // A new height shifts the rows that follow, so the list is laid out again, but not while it
    // has no window or has its updates switched off.
    if (fList != nullptr && fList->Window() != nullptr && fList->UpdatesEnabled())
        fList->RecalculateList(false);
}

void UIStringAndElementItem::CalculatePreferredSize()
{
    const LineMetrics text = MeasureLine(*fText);
    fTextBlockHeight = BlockHeight(text);
    fTextTop = BlockTop(text);

    float width = text.width;
    if (fList != nullptr) {
        // Inside a list the row spans the list's data width, however long the text is;
        // HelpWillShow makes up for text that does not fit.
        width = fList->DataRectangle().Width();
    } else if (fAssigned != nullptr) {
        // Outside a list the wider of text and element counts: text of 80 with an element of 120
        // gives 120.
        float assignedWidth = 0, assignedHeight = 0;
        fAssigned->GetPreferredSize(&assignedWidth, &assignedHeight);
        width = std::max(width, assignedWidth);
    }
    // The two are stacked, so their heights add up: a text block of 20 and an element frame of 30
    // make 50.
    float height = fTextBlockHeight;
    if (fAssigned != nullptr)
        height += fAssigned->Frame().Height();

    if (fChildElement != nullptr) {
        float childWidth = 0, childHeight = 0;
        fChildElement->GetPreferredSize(&childWidth, &childHeight);
        // A negative preferred size means the child has not been measured yet, so it is sized and
        // then asked again.
        if (childWidth < 0 || childHeight < 0) {
            SizeToPreferred(fChildElement);
            fChildElement->GetPreferredSize(&childWidth, &childHeight);
        }
        // The child overlays the row at its own offset, hence a maximum and not a sum: at y 10
        // with height 60 it needs 70, which replaces a height of 50.
        width = std::max(width, IndentX() + fChildElementPosition.x + childWidth);
        height = std::max(height, fChildElementPosition.y + childHeight);
    }

    SetPreferredSizeAndAdjustedLimits(width, height);
    // A row's maximum never falls below its minimum.
    if ((fFlags & UI_ADJUST_MAXIMUM_WIDTH) == 0)
        fMaxWidth = std::max(fMaxWidth, fMinWidth);
    // Compared after the call above, which may have changed the minimum.
    if ((fFlags & UI_ADJUST_MAXIMUM_HEIGHT) == 0)
        fMaxHeight = std::max(fMaxHeight, fMinHeight);
    ApplyLayoutPostProcessing();
}

void UIStringAndElementItem::PlaceElements(PRect row, float indent)
{
    // Uses the block height of the last measuring. It is 0 until then, which would put the element
    // on top of the text.
    if (fAssigned != nullptr)
        fAssigned->MoveTo(PPoint(row.left + indent, row.top + fTextBlockHeight), false);
    if (fChildElement != nullptr) {
        float childWidth = 0, childHeight = 0;
        fChildElement->GetPreferredSize(&childWidth, &childHeight);
        if (childWidth < 0 || childHeight < 0)
            SizeToPreferred(fChildElement);
        fChildElement->MoveTo(
            PPoint(row.left + indent + fChildElementPosition.x, row.top + fChildElementPosition.y),
            false);
    }
}

void UIStringAndElementItem::Render(PBufferWindow* buffer)
{
    PRect overlap;
    if (buffer == nullptr || fList == nullptr || !IsItemVisibleInList(&overlap))
        return;
    ClipScope clip(buffer, overlap);
    const PRect row = RowRectangle();
    const float indent = IndentX();
    // Done at each drawing, because the row's rectangle may have changed since the last one and
    // the elements have to follow it.
    PlaceElements(row, indent);

    std::uint32_t background =
        RowDrawableColour(fSelected ? fSelectedBackgroundColor : fBackgroundColor);
    // The shade is blended over the resolved colour, and a selected row goes without it so that
    // its selection colour stays unmixed.
    if (!fSelected && fAlternate)
        background = OverlayColor(background, kAlternateShade);
    if (background != 0)
        p_bufferfill_rectangle(buffer, row, kDrawModeOpaque, background);

    RenderDropTarget(buffer);

    // The text comes after the background and the drop target, which would otherwise paint over
    // it. A resolved colour of 0 means no text is drawn.
    const std::uint32_t colour = RowDrawableColour(fSelected ? fSelectedTextColor : fTextColor);
    if (colour != 0) {
        fText->SetColor(colour);
        fText->Render(buffer, PPoint(row.left + indent, row.top + fTextTop), 1);
    }

    RenderTriangle(buffer, row);
}

void UIStringAndElementItem::HelpWillShow(PPoint)
{
    if (fList == nullptr)
        return;
    // With the row from 0 to 200, an indent of 20 and text 190 wide, the text would end at 210, so
    // it becomes the help. The other branch clears help left from a time when the text was cut
    // off.
    const PRect row = RowRectangle();
    const LineMetrics text = MeasureLine(*fText);
    if (row.left + IndentX() + text.width > row.right)
        SetHelpText(PString(fText->Text()));
    else
        SetHelpText(PString());
}
