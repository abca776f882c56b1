// The keyframe strips' shared mapping, drawing and position label.

#include "editor/spectral/KeyframeStrip.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PGradientFill.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/colour/UIColor.h"
#include "ui/window/TextLayer.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace keyframe_strip
{

float PercentToX(const PRect& frame, float percent)
{
    return frame.left + percent * (frame.Width() - 1);
}

float XToPercent(const PRect& frame, float x)
{
    const float span = frame.Width() - 1;
    if (!(span > 0))
        return 0;
    const float p = (x - frame.left) / span;
    return std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f;
}

bool RenderGround(PBufferWindow* buffer, const PRect& frame, bool enabled, PText2* text)
{
    const std::uint32_t background = p_resolve_color(kBackgroundToken);
    const std::uint32_t light = OverlayColor(background, 0x50FFFFFFu);
    const float L = frame.left;
    const float top = frame.top;
    const float B = frame.bottom;
    if (!enabled) {
        p_bufferfill_rectangle(buffer, frame, kDrawModeOpaque, light);
        text->SetText("Not Available");
        // 5 pixels down, unless that would cut the text off at the bottom
        // of a strip only a line high.
        const float room = (B - top - float(text->Height())) / 2;
        text->Render(buffer, PPoint(L + 5, top + std::clamp(room, 0.0f, 5.0f)), 0);
        return false;
    }
    p_bufferfill_rectangle(buffer, PRect(L, top, frame.right, top + 1), kDrawModeOpaque, light);
    // Every further row holds the same gradient: drawn once into the first
    // row inside the clipping, then copied into the others.
    void* first = nullptr;
    const PRect rows = buffer->PointerAndStep(PRect(L, top + 1, frame.right, B), &first, nullptr);
    if (!rows.IsValidAndNotEmpty())
        return true;
    draw_gradient_hline(*buffer, L, frame.right, rows.top, background, light);
    if (buffer->bytes_per_pixel != 4) {
        for (float y = rows.top + 1; y < rows.bottom; y++)
            draw_gradient_hline(*buffer, L, frame.right, y, background, light);
        return true;
    }
    auto* row = static_cast<std::uint32_t*>(first);
    const auto count = std::size_t(rows.Width());
    for (int r = 1; r < int(rows.Height()); r++)
        std::memcpy(row + std::ptrdiff_t(r) * buffer->width, row, count * sizeof *row);
    return true;
}

MarkColours ResolveMarkColours()
{
    return {p_resolve_color(kKeyframeToken), p_resolve_color(kActiveToken)};
}

void RenderMark(PBufferWindow* buffer, const PRect& frame, const MarkColours& colours, int column,
                bool active, bool hovered)
{
    std::uint32_t colour = active ? colours.active : colours.keyframe;
    if (hovered)
        colour = OverlayColor(colour, kOrange);
    const float X = float(column);
    const float T = frame.top;
    const float B = frame.bottom;
    // Five columns: the middle one whole, its neighbours a pixel shorter at
    // each end, the outer ones two. Narrow rectangles cost more to fill one
    // by one than to write pixel by pixel.
    void* first = nullptr;
    const PRect box = buffer->PointerAndStep(PRect(X - 2, T, X + 3, B), &first, nullptr);
    if (!box.IsValidAndNotEmpty())
        return;
    if (buffer->bytes_per_pixel != 4) {
        const PRect parts[] = {PRect(X, T, X + 1, B), PRect(X - 1, T + 1, X + 2, B - 1),
                               PRect(X - 2, T + 2, X + 3, B - 2)};
        for (const PRect& part : parts)
            if (part.IsValidAndNotEmpty())
                p_bufferfill_rectangle(buffer, part, kDrawModeOpaque, colour);
        return;
    }
    auto* row = static_cast<std::uint32_t*>(first);
    const int columns = int(box.Width());
    const int rows = int(box.Height());
    const int left = int(box.left - X); // -2 .. 2: the first column's offset from the middle
    const int down = int(box.top - T);  // rows of the mark above the box
    const int height = int(B - T);
    for (int y = 0; y < rows; y++, row += buffer->width) {
        const int r = y + down;
        // A column d away from the middle covers rows d .. height - d.
        const int reach = std::min(r, height - 1 - r);
        for (int x = 0; x < columns; x++)
            if (std::abs(x + left) <= reach)
                row[x] = colour;
    }
}

void ShowLabel(UIWindowBase* window, TextLayer*& label, PPoint at, float position,
               std::uint32_t background, bool dragStyle)
{
    if (window == nullptr)
        return;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", double(position) * 100);
    constexpr std::uint32_t white = 0xFFFFFFFFu;
    if (label != nullptr) {
        if (!label->IsLayerValid()) {
            // The window dropped it (an outside click): not brought back here.
            RemoveLabel(label);
            return;
        }
        label->SetPos(at);
        label->SetText(text, background, white);
        return;
    }
    if (dragStyle)
        label = new TextLayer(window, at, text, background, nullptr, white,
                              TEXT_LAYER_BOTTOM_CENTER, 0, 0x40FFFFFFu, 1, 1);
    else
        label = new TextLayer(window, at, text, background, nullptr, white,
                              TEXT_LAYER_BOTTOM_CENTER, 3, 0, 0, 3);
}

void RemoveLabel(TextLayer*& label)
{
    delete label;
    label = nullptr;
}

bool Hover(UIWindowBase* window, TextLayer*& label, const PRect& frame, PPoint point, int hit,
           int column, float position, int& hovered)
{
    const float x = std::clamp(point.x, frame.left, frame.right);
    if (hit >= 0) {
        // A label already shown follows the pointer; a new one starts over
        // the keyframe. Either shows the keyframe's position.
        const float at = label != nullptr ? x : float(column);
        ShowLabel(window, label, PPoint(at, frame.top), position, kOrange, false);
    } else {
        ShowLabel(window, label, PPoint(x, frame.top), XToPercent(frame, x), kBlue, false);
    }
    if (hit == hovered)
        return false;
    hovered = hit;
    return true;
}

} // namespace keyframe_strip
