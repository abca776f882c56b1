#pragma once

// Shared by the self-drawn text rows of the outline list (UIStringItem.cpp,
// UIListRows.cpp): measuring a line, the line's block in the row, colours
// as drawn and the clipping of a row's drawing.

#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PRect.h"
#include "ui/elements/UIElement.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIListItem.h"

#include <cmath>
#include <cstdint>

namespace list_row_detail
{

struct LineMetrics {
    float width = 0;
    float height = 0;
    float lineHeight = 0; // ascent - descent + gap of the line's font
};

inline LineMetrics MeasureLine(PText2& line)
{
    LineMetrics metrics;
    int width = 0, height = 0;
    line.GetTransformedExtents(&width, &height);
    metrics.width = float(width);
    metrics.height = float(height);
    if (PFont* font = line.Font())
        metrics.lineHeight = float(font->GetHeight(nullptr, nullptr, nullptr));
    return metrics;
}

// A line's block: its text with 20 % of the line height above and below and
// one pixel more.
inline float BlockHeight(const LineMetrics& m)
{
    return std::floor(0.4f * m.lineHeight) + m.height + 1;
}

inline float BlockTop(const LineMetrics& m)
{
    return std::floor(0.2f * m.lineHeight) + 1;
}

// A colour token or ARGB value as drawn; a token nothing resolves is none.
inline std::uint32_t RowDrawableColour(std::uint32_t colour)
{
    const std::uint32_t resolved = p_resolve_color(colour);
    return p_is_color_token(resolved) ? 0 : resolved;
}

// Restores a buffer's clipping rectangle when the drawing ends.
class ClipScope
{
public:
    ClipScope(PBufferWindow* buffer, PRect area) : fBuffer(buffer), fSaved(buffer->clip)
    {
        const PRect narrowed = fSaved & area;
        fBuffer->clip = narrowed.IsValid() ? narrowed : PRect(0, 0, 0, 0);
    }
    ~ClipScope() { fBuffer->clip = fSaved; }
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    PBufferWindow* fBuffer;
    PRect fSaved;
};

// Lays `element` out at its preferred size: a container measures and
// arranges its children, a leaf measures itself.
inline void SizeToPreferred(UIElement* element)
{
    float width = 0, height = 0;
    if (element->GroupKind() != UI_GROUP_NONE) {
        element->CalculateLayoutBottomToTop();
        element->GetPreferredSize(&width, &height);
        element->CalculateLayoutTopToBottom(width, height);
    } else {
        element->CalculatePreferredSize();
        element->GetPreferredSize(&width, &height);
    }
    element->ResizeTo(width, height, false);
}

// After a change of a row's text or font. A row that sizes itself to its
// text (UI_ALLOW_H_RESIZE for the width, UI_ALLOW_V_RESIZE for the height)
// is measured again and takes the text's size on those sides, and its list
// lays out again; the row is redrawn either way.
inline void FollowTextChange(UIListItem& row, PText2& text)
{
    const UIFlags flags = row.Flags();
    if ((flags & (UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE)) != 0) {
        row.CalculatePreferredSize();
        const LineMetrics measured = MeasureLine(text);
        const PRect frame = row.Frame();
        row.ResizeTo((flags & UI_ALLOW_H_RESIZE) != 0 ? measured.width : frame.Width(),
                     (flags & UI_ALLOW_V_RESIZE) != 0 ? measured.height : frame.Height(), true);
        if (UIList* list = row.List()) {
            list->CalculateLayoutBottomToTop();
            float listWidth = 0, listHeight = 0;
            list->GetPreferredSize(&listWidth, &listHeight);
            list->CalculateLayoutTopToBottom(listWidth, listHeight);
        }
    }
    row.Invalidate(false);
}

} // namespace list_row_detail
