/*
 * Lays out and draws a list row with one text, an optional second text and up to two tool buttons.
 * CalculatePreferredSize measures the texts, has PlaceButtons set the horizontal offsets, and
 * stores positions relative to the row. Render measures no text and only adds the row's place and
 * indent to those offsets, so a measuring pass must come first. The text and font setters end in
 * FollowChange, which measures again if the row may resize; the colour setters only store, and
 * their values show at the next drawing.
 */
#include "editor/controls/UIOptionsListItem.h"

#include "editor/panels/UIToolButtons.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PString.h"
#include "ui/icons/Bitmaps.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIListRowPrivate.h"
#include "ui/widgets/UIButton.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace
{

using list_row_detail::BlockHeight;
using list_row_detail::BlockTop;
using list_row_detail::ClipScope;
using list_row_detail::LineMetrics;
using list_row_detail::MeasureLine;
using list_row_detail::RowDrawableColour;

// UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT | UI_WILL_DRAW, and
// UI_SHOW_HELP_TEXT for the names the row cuts off.
constexpr UIFlags kRowFlags =
    UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT | UI_WILL_DRAW | UI_SHOW_HELP_TEXT;
static_assert(kRowFlags == (0xC0040 | 0x10));

// The tool buttons' icon size: a line of the system font and two pixels.
int ButtonIconSize()
{
    // Without a font engine the size is 0. The system font is released only after it has been
    // measured, and the sum is cut to whole pixels: a height of 14.6 gives 16.
    PFontEngine* engine = PFontEngine::Default();
    if (engine == nullptr)
        return 0;
    PFont* system = engine->GetSystemFont();
    const float height = engine->GetStandardStringHeight(system);
    if (system != nullptr)
        system->Release();
    return int(height + 2);
}

// Gives a button its preferred size.
void SizeButton(UIButton* button)
{
    // The preferred size must be calculated before it is read, and the resize makes it the
    // button's frame, from which PlaceButtons takes widths and heights.
    button->CalculatePreferredSize();
    float width = 0;
    float height = 0;
    button->GetPreferredSize(&width, &height);
    button->ResizeTo(width, height, false);
}

} // namespace

UIOptionsListItem::UIOptionsListItem(const char* text, UIOptionsListItemFlags flags,
                                     std::uint32_t colour, std::uint32_t selectedColour,
                                     PFont* font)
    : UIListItem(nullptr, nullptr), fOptionFlags(flags)
{
    SetFlags(Flags() | kRowFlags);
    // A null text counts as empty, so fText is always created; the methods below use it without a
    // null test.
    const char* shown = text != nullptr ? text : "";
    fSearchText = PString(shown);
    fText = std::make_unique<PText2>(shown, font, kTextColour);
    const int size = ButtonIconSize();
    // Without its flag a button is not created and its pointer stays null, which the layout and
    // the drawing test for.
    if ((flags & kOptionsItemStar) != 0) {
        fStarButton = CreateToolButton(IconCode("star"), IconCode("star"), false, nullptr, size,
                                       colour, selectedColour);
        AddElement(fStarButton);
    }
    if ((flags & kOptionsItemClip) != 0) {
        fClipButton = CreateToolButton(IconCode("clup"), IconCode("clup"), false, nullptr, size,
                                       colour, selectedColour);
        AddElement(fClipButton);
    }
}

UIOptionsListItem::~UIOptionsListItem() = default;

const char* UIOptionsListItem::Text() const
{
    return fText->Text();
}

const char* UIOptionsListItem::Text2() const
{
    return fSecondText != nullptr ? fSecondText->Text() : nullptr;
}

void UIOptionsListItem::SetText(const char* text)
{
    fText->SetText(text != nullptr ? text : "");
    FollowChange();
}

void UIOptionsListItem::SetFont(PFont* font)
{
    fText->SetFont(font);
    FollowChange();
}

void UIOptionsListItem::SetText2(float offset, const char* text, PFont* font)
{
    const char* shown = text != nullptr ? text : "";
    // The first call creates the second text with the given font; later calls replace its string
    // and its offset.
    if (fSecondText == nullptr)
        fSecondText = std::make_unique<PText2>(shown, font, kNewSecondTextColour);
    else
        fSecondText->SetText(shown);
    // The sign picks the arrangement. 0 puts the second text below the first, a positive offset
    // puts it that far to the right of the first text's start, and a negative one puts it at the
    // left and moves the first text right by the offset's size.
    fSecondTextOffset = offset;
    FollowChange();
}

void UIOptionsListItem::SetColors(std::uint32_t normal, std::uint32_t selected)
{
    // Sets the colours of both texts, so a different colour for the second one must be given
    // through SetColors2ndLine after this call.
    fTextColours[0] = normal;
    fTextColours[1] = selected;
    fSecondTextColours[0] = normal;
    fSecondTextColours[1] = selected;
}

void UIOptionsListItem::SetColors2ndLine(std::uint32_t normal, std::uint32_t selected)
{
    // 0 means "leave as it is" here, so either colour can be changed alone.
    if (normal != 0)
        fSecondTextColours[0] = normal;
    if (selected != 0)
        fSecondTextColours[1] = selected;
}

void UIOptionsListItem::SetBackgroundColors(std::uint32_t normal, std::uint32_t selected)
{
    fBackgroundColours[0] = normal;
    fBackgroundColours[1] = selected;
}

void UIOptionsListItem::FollowChange()
{
    // Only a row with a resize flag takes its new preferred size, and only along the flagged axes;
    // the other side keeps its present length.
    if ((fFlags & (UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE)) != 0) {
        CalculatePreferredSize();
        float width = fFrame.Width();
        float height = fFrame.Height();
        if ((fFlags & UI_ALLOW_H_RESIZE) != 0)
            width = fPreferredWidth;
        if ((fFlags & UI_ALLOW_V_RESIZE) != 0)
            height = fPreferredHeight;
        ResizeTo(width, height, true);
        if (fList != nullptr) {
            // The order matters: the pass from the bottom gathers the preferred sizes, the row's
            // new one included, and the pass from the top then hands out the list's resulting
            // size.
            fList->CalculateLayoutBottomToTop();
            float listWidth = 0;
            float listHeight = 0;
            fList->GetPreferredSize(&listWidth, &listHeight);
            fList->CalculateLayoutTopToBottom(listWidth, listHeight);
        }
    }
    // Also reached when the row keeps its size, because the text itself has changed.
    Invalidate(false);
}

// Both buttons are sized before anything is placed, since the offsets of the clip button and the
// text build on their widths. An absent button counts as width 0.
void UIOptionsListItem::PlaceButtons(float firstLineHeight, float firstTextWidth)
{
    float starWidth = 0;
    float clipWidth = 0;
    if (fStarButton != nullptr) {
        SizeButton(fStarButton);
        starWidth = fStarButton->Frame().Width();
        // Centred on the first line, also under a taller second text.
        fStarY = std::floor((firstLineHeight - fStarButton->Frame().Height()) * 0.5f);
    }
    if (fClipButton != nullptr) {
        SizeButton(fClipButton);
        clipWidth = fClipButton->Frame().Width();
        fClipY = std::floor((firstLineHeight - fClipButton->Frame().Height()) * 0.5f);
    }
    const bool star = fStarButton != nullptr;
    const bool clip = fClipButton != nullptr;
    // Buttons in front: star, clip, text. The text keeps kTextGap from the clip button but
    // kButtonGap from a star that stands alone, and starts at 0 with no button at all.
    if ((fOptionFlags & kOptionsItemButtonsFirst) != 0) {
        fStarX = 0;
        fClipX = star ? starWidth + kButtonGap : 0;
        if (clip)
            fTextX = fClipX + clipWidth + kTextGap;
        else
            fTextX = star ? starWidth + kButtonGap : 0;
        return;
    }
    // Buttons after the text: the text keeps the indent and the buttons
    // follow its first line, star first.
    fTextX = 0;
    fStarX = firstTextWidth + kTextGap;
    fClipX = star ? fStarX + starWidth + kButtonGap : fStarX;
}

void UIOptionsListItem::CalculatePreferredSize()
{
    const LineMetrics first = MeasureLine(*fText);
    LineMetrics second;
    if (fSecondText != nullptr)
        second = MeasureLine(*fSecondText);
    const float offset = fSecondTextOffset;

    const float firstBand = BlockHeight(first);
    float height = firstBand;
    fTextY = BlockTop(first);
    if (fSecondText != nullptr) {
        if (offset != 0) {
            // Side by side, the taller of the two bands sets the row's height, and each text keeps
            // its own top.
            height = std::max(firstBand, BlockHeight(second));
            fSecondTextY = BlockTop(second);
        } else {
            // The second band begins 6 pixels before the first one ends.
            height = firstBand + BlockHeight(second) - 6;
            // With bands of 20 and 18 pixels the row is 20 + 18 - 6 = 32 high, and the second band
            // starts at 14.
            fSecondTextY = firstBand + BlockTop(second) - 6;
        }
    }

    // Must run before the width is worked out: the branch for a row outside a list reads fTextX,
    // fClipX and fStarX.
    PlaceButtons(firstBand, first.width);

    float width = first.width;
    // The width runs to the end of the text on the right. With an offset of -60 and a first text
    // of 80 it is 80 + 60 = 140; with +60 it is 60 plus the second text's width.
    if (fSecondText != nullptr) {
        if (offset < 0)
            width = first.width - offset;
        else if (offset > 0)
            width = offset + second.width;
        else
            width = std::max(first.width, second.width);
    }
    // In a list the row spans the list's data rectangle, and the width measured above is dropped.
    if (fList != nullptr) {
        width = fList->DataRectangle().Width();
    } else {
        // Outside a list the row is as wide as what it shows: the buttons'
        // room and the texts.
        width += fTextX;
        // Buttons behind the text end the row. The clip button stands after the star, so when it
        // exists its right edge is the one that counts; a longer second text can still reach
        // further.
        if ((fOptionFlags & kOptionsItemButtonsFirst) == 0) {
            if (fClipButton != nullptr)
                width = std::max(width, fClipX + fClipButton->Frame().Width());
            else if (fStarButton != nullptr)
                width = std::max(width, fStarX + fStarButton->Frame().Width());
        }
    }

    SetPreferredSizeAndAdjustedLimits(width, height);
    ApplyLayoutPostProcessing();
}

void UIOptionsListItem::Render(PBufferWindow* buffer)
{
    PRect overlap;
    // A row outside a list, or scrolled out of view, draws nothing and leaves its buttons where
    // they were. Otherwise the overlap limits the drawing to the row's visible part.
    if (buffer == nullptr || fList == nullptr || !IsItemVisibleInList(&overlap))
        return;
    ClipScope clip(buffer, overlap);
    const PRect row = RowRectangle();
    const float indent = IndentX();

    for (auto [button, x, y] :
         {std::tuple(fStarButton, fStarX, fStarY), std::tuple(fClipButton, fClipX, fClipY)}) {
        if (button == nullptr)
            continue;
        const PRect frame = button->Frame();
        // A negative width or height means the button has no usable frame yet, so it gets its
        // preferred size here.
        if (frame.Width() < 0 || frame.Height() < 0)
            SizeButton(button);
        // The buttons are moved at every drawing, so they follow the row when its place or its
        // indent changes.
        button->MoveTo(PPoint(row.left + indent + x, fFrame.top + y), false);
    }

    // Index into the colour pairs: 0 normal, 1 selected.
    const int state = fSelected ? 1 : 0;
    // A background that resolves to 0 is not filled, and what lies beneath the row stays visible.
    if (const std::uint32_t background = RowDrawableColour(fBackgroundColours[state]);
        background != 0)
        p_bufferfill_rectangle(buffer, row, kDrawModeOpaque, background);

    // A text whose colour resolves to 0 is left out. The colour is set on the text object just
    // before each drawing, so it replaces the one given when the text was created.
    auto draw = [&](PText2& text, std::uint32_t colour, float x, float y) {
        const std::uint32_t drawn = RowDrawableColour(colour);
        if (drawn == 0)
            return;
        text.SetColor(drawn);
        text.Render(buffer, PPoint(fFrame.left + indent + x, fFrame.top + y), 1);
    };
    const float offset = fSecondTextOffset;
    if (fSecondText == nullptr) {
        draw(*fText, fTextColours[state], fTextX, fTextY);
    } else if (offset > 0) {
        draw(*fText, fTextColours[state], fTextX, fTextY);
        draw(*fSecondText, fSecondTextColours[state], fTextX + offset, fSecondTextY);
    } else if (offset < 0) {
        // The offset is negative, so subtracting it moves the first text right: -60 places it at
        // fTextX + 60.
        draw(*fSecondText, fSecondTextColours[state], fTextX, fSecondTextY);
        draw(*fText, fTextColours[state], fTextX - offset, fTextY);
    } else {
        draw(*fText, fTextColours[state], fTextX, fTextY);
        draw(*fSecondText, fSecondTextColours[state], fTextX, fSecondTextY);
    }

    // Drawn last, so that the background fill above cannot cover it.
    UIListItem::RenderTriangle(buffer, row);
}

void UIOptionsListItem::HelpWillShow(PPoint)
{
    if (fText->Text()[0] == '\0')
        return;
    const PRect row = RowRectangle();
    // Measured anew, as the layout does not keep the text's width. With a row from 0 to 100, an
    // indent of 10, fTextX 30 and a text 70 wide, the end at 110 passes the edge and the full name
    // is shown. When the text fits, the help text is emptied, which removes one left from an
    // earlier, narrower state.
    const LineMetrics first = MeasureLine(*fText);
    // The text starts after the buttons that stand before it: a name cut
    // off by the row's edge shows in full as help.
    if (row.left + IndentX() + fTextX + first.width > row.right)
        SetHelpText(PString(fText->Text()));
    else
        SetHelpText(PString());
}
