/*
 * Keeps the state of one list row and draws the marks that depend on the list around it. The row
 * holds its own frame, outline level and flags, but asks the list for indents, spacing, triangle
 * images and the current insertion and drop positions each time it draws. State changes such as
 * Select go through RedrawRow, which invalidates only the part inside the list. Most methods
 * accept a row without a list and then draw nothing or return a neutral value.
 */
#include "ui/lists/UIListItem.h"

#include "framework/ApplicationKit/Dictionary.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PImageCopy.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/lists/UIList.h"

#include <cmath>
#include <cstdlib>

std::atomic<UIListItem*> UIListItem_in_mousedown{nullptr};

namespace
{

// Where the expand triangle sits relative to the row's indented left edge:
// a square of the standard string height, centred on the first line of a
// text row (its top margin is floor(0.2 x line height) + 1 above a text of
// ascent - descent + 1 rows).
PRect ComputeTriangleRect()
{
    PFontEngine* engine = PFontEngine::Default();
    if (engine == nullptr)
        return PRect(2, 0, 2, 0);
    PFont* font = engine->GetSystemFont();
    std::int32_t ascent = 0, minusDescent = 0, gap = 0;
    if (font != nullptr)
        font->GetHeight(&ascent, &minusDescent, &gap);
    const float side = std::trunc(engine->GetStandardStringHeight(font));
    if (font != nullptr)
        font->Release(); // GetSystemFont handed us a reference
    // GetHeight hands the descent out as a negative number.
    const float lineHeight = float(ascent - minusDescent + gap);
    // With ascent 12, negative descent -3, gap 1 and side 14, the line height is 16, so top =
    // floor((6 + 16 - 14) * 0.5) = 4 and the square runs from 4 to 18.
    const float top = std::floor(
        (std::floor(0.4f * lineHeight) + float(ascent - minusDescent + 1) - side) * 0.5f);
    return PRect(2, top, 2 + side, top + side);
}

constexpr std::uint32_t kDropTargetHatch = 0xC000AA00;
constexpr std::uint32_t kListBackgroundToken = 0xF60000;

} // namespace

// The triangle is measured here, once per row, from the system font at that moment.
UIListItem::UIListItem(UIList* list, UIElement* element)
    : UIElement(PRect(0, 0, 1, 1), "li", UI_REQUIRES_MOUSE_DOWN_EVENTS, 1, kNoLimit, 1, kNoLimit, 0,
                0),
      fElement(element), fList(list), fTriangleRect(ComputeTriangleRect())
{
}

UIListItem::~UIListItem()
{
    // compare_exchange_strong needs a variable it may overwrite, hence the copy of this. The
    // global is cleared only while it still names this row, so no pointer to a deleted row stays
    // behind and another row's entry is kept.
    UIListItem* self = this;
    UIListItem_in_mousedown.compare_exchange_strong(self, nullptr);
    if (fOwnsUserPath)
        std::free(fUserPath);
    fUserPath = nullptr;
    delete fDictionary;
}

UIListItem* UIListItem::SetItemUserData(const void* data)
{
    // Borrowed: the destructor does not free it, so the caller keeps the data alive as long as it
    // is used.
    fItemUserData = data;
    return this;
}

void UIListItem::SetUserPath(char* path, bool owned)
{
    // Passing the current pointer again frees nothing and only changes who owns it. An owned path
    // must come from malloc, because it is released with free.
    if (fOwnsUserPath && fUserPath != path)
        std::free(fUserPath);
    fUserPath = path;
    fOwnsUserPath = owned;
}

void UIListItem::GetTrianglePosition(PRect* rect) const
{
    if (rect != nullptr)
        *rect = fTriangleRect;
}

void UIListItem::SetTriangleXOffset(float x)
{
    fTriangleRect.OffsetTo(x, fTriangleRect.top);
}

void UIListItem::Select()
{
    if (fSelected || !fSelectable || fSelectionFlags == kNeverSelect)
        return;
    fSelected = true;
    RedrawRow();
}

void UIListItem::Deselect()
{
    if (!fSelected || !fSelectable || fSelectionFlags == kNeverSelect)
        return;
    fSelected = false;
    RedrawRow();
}

void UIListItem::SetEnabled(bool enabled)
{
    if (enabled == fItemEnabled)
        return;
    fItemEnabled = enabled;
    RedrawRow();
}

bool UIListItem::IsItemVisibleInList(PRect* overlap) const
{
    if (fList == nullptr) {
        // Without a list the caller still gets a defined rectangle rather than its old contents.
        if (overlap != nullptr)
            *overlap = PRect();
        return false;
    }
    const PRect meet = fFrame & fList->Frame();
    if (overlap != nullptr)
        *overlap = meet;
    return meet.IsValidAndNotEmpty();
}

bool UIListItem::IsFilteredOut(const char* filter) const
{
    if (filter == nullptr || filter[0] == '\0')
        return false;
    // A row stays when its search text contains the filter: "kick drum" passes "drum" and is
    // filtered out by "snare".
    return !fSearchText.Contains(PString(filter), false);
}

Dictionary& UIListItem::GetDictionary()
{
    // Created on first use and deleted with the row, so the returned reference must not outlive
    // it.
    if (fDictionary == nullptr)
        fDictionary = new Dictionary();
    return *fDictionary;
}

UIElement* UIListItem::AddChildElement(UIElement* element, PPoint position)
{
    fChildElement = element;
    fChildElementPosition = position;
    return AddElement(element, -1);
}

void UIListItem::RenderTriangle(PBufferWindow* target, PBufferWindow* image, PRect rect, bool)
{
    if (target == nullptr || image == nullptr)
        return;
    p_copy_image_fast(*target, *image, rect, kDrawModeBlend);
}

void UIListItem::RedrawRow()
{
    if (fList != nullptr) {
        // A row scrolled wholly out of the list has no valid overlap and costs no redraw.
        const PRect meet = fFrame & fList->Frame();
        if (meet.IsValid())
            Invalidate(meet);
        return;
    }
    Invalidate(false);
}

PRect UIListItem::RowRectangle() const
{
    if (fList == nullptr)
        return fFrame;
    const PRect list = fList->Frame();
    // Full list width, whatever the row's own left and right are; only top and bottom come from
    // the row.
    return PRect(list.left, fFrame.top, list.right, fFrame.bottom);
}

float UIListItem::IndentX() const
{
    if (fList == nullptr)
        return 0;
    float left = 0, indent = 0;
    fList->GetOffsets(&left, &indent, nullptr);
    // With left 4, indent 16 and outline level 2 this gives 36.
    return left + float(fOutlineLevel) * indent;
}

void UIListItem::RenderTriangle(PBufferWindow* buffer, PRect rowRect)
{
    if (buffer == nullptr || fList == nullptr)
        return;
    float indent = 0, spacing = 0;
    fList->GetOffsets(nullptr, &indent, &spacing);
    PRect rect = rowRect;
    // fExpandable gives a row a triangle even while it has no children.
    if (fChildCount > 0 || fExpandable) {
        // The shift stays in rect, so an insertion line drawn below for such a row starts at its
        // indent too.
        rect.left += float(fOutlineLevel) * indent;
        PBufferWindow* image = fExpanded ? fList->ExpandedTriangle() : fList->CollapsedTriangle();
        if (image != nullptr)
            RenderTriangle(buffer, image, fTriangleRect + rect.LeftTop(), false);
    }

    const int insert = fList->InsertIndex();
    if (insert < 0)
        return;
    const std::uint32_t background = p_resolve_color(kListBackgroundToken);
    const std::uint32_t line = UIList::InsertionLineColour(background);
    // Without a gap the line has to lie inside the row: for a row from 20 to 40 it covers 39 to 40
    // below, or 20 to 21 above.
    if (spacing <= 0) {
        if (fList->ItemAt(insert) != this)
            return;
        const bool below = fList->InsertToBottom();
        const PRect bar = below ? PRect(rect.left, rect.bottom - 1, rect.right, rect.bottom)
                                : PRect(rect.left, rect.top, rect.right, rect.top + 1);
        p_bufferfill_rectangle(buffer, bar, kDrawModeBlend, line);
        return;
    }
    // With a gap between rows the list draws the line in the gaps; only the
    // line above the first row lies inside a row.
    if (insert == 0 && !fList->InsertToBottom() && fList->ItemAt(0) == this)
        p_bufferfill_rectangle(buffer, PRect(rect.left, rect.top, rect.right, rect.top + spacing),
                               kDrawModeBlend, line);
}

// Leaves its output arguments untouched, so a caller must set them beforehand.
void UIListItem::PrepareDragBitmap(PBufferWindow*, bool*, PPoint*, PPoint) {}

void UIListItem::RenderDropTarget(PBufferWindow* buffer)
{
    if (buffer == nullptr || fList == nullptr)
        return;
    const int target = fList->DropTargetIndex();
    // Compared by position at each draw, so the mark follows the index and not a remembered row.
    if (target < 0 || fList->ItemAt(target) != this)
        return;
    float indent = 0;
    fList->GetOffsets(nullptr, &indent, nullptr);
    // Reaches one unit above and below the row: a frame of (0, 20, 200, 40) at level 1 with indent
    // 16 gives (16, 19, 199, 41).
    const PRect hatch(fFrame.left + float(fOutlineLevel) * indent, fFrame.top - 1, fFrame.right - 1,
                      fFrame.bottom + 1);
    p_bufferfill_hatch(buffer, hatch, kDrawModeBlend, kDropTargetHatch, PFontEngine::Unit(1) > 22);
}
