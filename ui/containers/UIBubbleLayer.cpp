/*
 * Draws a rounded box with an optional arrow on one side and an optional grip of dots in the lower
 * right corner, and posts a message to its window when pressed. The arrow is described by a side,
 * a size and an offset that is a fraction of the room along that side; ArrowOffset turns the
 * fraction into a pixel position and OffsetForTip turns a position back. Render takes the arrow's
 * strip from inside the frame, draws the body in the rest, then builds the arrow line by line over
 * both.
 */
#include "ui/containers/UIBubbleLayer.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/colour/UIColorManager.h"
#include "ui/containers/UIRoundedBackground.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr float kBubbleSizeMax = UIElement::kNoLimit;
// White and black at the same alpha, shared by the body's bevel and the grip's dots.
constexpr std::uint32_t kBubbleBevelLight = 0xA0FFFFFF;
constexpr std::uint32_t kBubbleBevelDark = 0xA0000000;
// Wider edges than this are drawn at this width along the arrow.
constexpr int kBubbleEdgeWidthMax = 64;
constexpr int kBubbleGripRows = 5;

// Relies on the four side values being contiguous in the enum, from left to bottom; any other
// value means no arrow.
bool BubbleHasArrow(UISide side)
{
    return side >= UI_SIDE_LEFT && side <= UI_SIDE_BOTTOM;
}

// The arrow size as drawn and measured: a negative or non-finite size (a
// caller's arithmetic gone wrong) reaches out nowhere, and no size exceeds
// the largest element, so the arrow's line loop stays bounded.
float BubbleArrowSize(float size)
{
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(size > 0))
        return 0;
    return size > kBubbleSizeMax ? kBubbleSizeMax : size;
}

float BubbleClampUnit(float value)
{
    if (!(value > 0)) // also NaN
        return 0;
    return value > 1 ? 1 : value;
}

} // namespace

// The other constructors end up here, so each bubble starts with the same size limits.
UIBubbleLayer::UIBubbleLayer(PRect frame, const char* name, std::uint32_t color, int style)
    : UIElement(frame, name, UI_WILL_DRAW, 1, kBubbleSizeMax, 1, kBubbleSizeMax, 0, 0),
      fStyle(style), fFillColor(color)
{
}

UIBubbleLayer::UIBubbleLayer(const char* name, std::uint32_t color, int style)
    : UIBubbleLayer(PRect(0, 0, 100, 100), name, color, style)
{
}

UIBubbleLayer::UIBubbleLayer(std::uint32_t color, int style)
    : UIBubbleLayer(PRect(0, 0, 100, 100), "", color, style)
{
}

UIBubbleLayer::UIBubbleLayer(std::uint32_t color1, std::uint32_t color2, bool vertical, int style)
    : UIBubbleLayer(PRect(0, 0, 100, 100), "", color1, style)
{
    // The first colour is already stored as the fill colour by the delegated constructor, which
    // also serves the arrow in Render.
    fSecondColor = color2;
    fMode = vertical ? 1 : 2;
}

UIBubbleLayer::~UIBubbleLayer() = default;

UIFlags UIBubbleLayer::DoSendMessageForClicks(std::uint32_t code)
{
    // The flag and the code change together: without the flag presses would not be requested, and
    // without a code MouseDown posts nothing. Passing 0 clears the flag even if something else had
    // set it.
    fClickMessage = code;
    if (code != 0)
        SetFlags(Flags() | UI_REQUIRES_MOUSE_DOWN_EVENTS);
    else
        SetFlags(Flags() & ~UI_REQUIRES_MOUSE_DOWN_EVENTS);
    return Flags();
}

void UIBubbleLayer::SetArrowPosition(UISide side, float offset, float size)
{
    // The values are stored as given; the size is cleaned up whenever it is read, the offset is
    // not clamped here.
    fArrowSide = side;
    fArrowOffset = offset;
    fArrowSize = size;
}

PPoint UIBubbleLayer::ArrowOffset() const
{
    const PRect frame = Frame();
    const float r = float(fCornerRadius);
    const float s = BubbleArrowSize(fArrowSize);
    const bool vertical = fArrowSide == UI_SIDE_LEFT || fArrowSide == UI_SIDE_RIGHT;
    const float length = vertical ? frame.Height() : frame.Width();
    // The tip stays a corner radius plus an arrow size away from each end, so the arrow's base
    // does not run into the rounding. With width 200, radius 10, size 20 and offset 0.5, it lies
    // at 30 + floor(0.5 * 140) = 100, relative to the frame.
    const float p = r + s + std::floor(fArrowOffset * (length - 2 * r - 2 * s));
    switch (fArrowSide) {
    case UI_SIDE_LEFT:
        return PPoint(0, p);
    case UI_SIDE_TOP:
        return PPoint(p, 0);
    case UI_SIDE_RIGHT:
        return PPoint(frame.Width(), p);
    case UI_SIDE_BOTTOM:
        return PPoint(p, frame.Height());
    default:
        return PPoint(0, 0);
    }
}

float UIBubbleLayer::OffsetForTip(float position, float length) const
{
    const float r = float(fCornerRadius);
    const float s = BubbleArrowSize(fArrowSize);
    const float free = length - 2 * r - 2 * s;
    // With no room to slide there is nothing to divide by, so the offset becomes 0. Otherwise this
    // inverts ArrowOffset: position 100 in a length of 200 gives (100 - 30) / 140 = 0.5.
    if (!(free > 0))
        return 0;
    return BubbleClampUnit((position - r - s) / free);
}

void UIBubbleLayer::SetArrowOffsetH(float dx)
{
    if (fArrowSide != UI_SIDE_TOP && fArrowSide != UI_SIDE_BOTTOM)
        return;
    // Goes through pixels so that dx is a distance, not a fraction: from 100, moving by 14 gives
    // 84 / 140 = 0.6. Moves past either end stop at 0 or 1.
    fArrowOffset = OffsetForTip(ArrowOffset().x + dx, Frame().Width());
}

void UIBubbleLayer::SetArrowOffsetV(float dy)
{
    if (fArrowSide != UI_SIDE_LEFT && fArrowSide != UI_SIDE_RIGHT)
        return;
    fArrowOffset = OffsetForTip(ArrowOffset().y + dy, Frame().Height());
}

void UIBubbleLayer::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr)
        return;
    // Colours are resolved at each draw, so a changed token shows at the next one.
    const std::uint32_t main = UIColorManager::ResolveWithDefault(fFillColor);
    const std::uint32_t second = UIColorManager::ResolveWithDefault(fSecondColor);
    // This leaves out everything, including edge, arrow and grip.
    if ((main >> 24) == 0 && fStyle == 1)
        return;

    const PRect frame = Frame();
    const float s = BubbleArrowSize(fArrowSize);
    PRect body = frame;
    // Starts out invalid, with right before left, so it counts as empty until a side assigns it.
    PRect strip(0, 0, -1, -1);
    switch (fArrowSide) {
    case UI_SIDE_LEFT:
        body.left += s;
        strip = PRect(frame.left, frame.top, frame.left + s, frame.bottom);
        break;
    case UI_SIDE_TOP:
        body.top += s;
        strip = PRect(frame.left, frame.top, frame.right, frame.top + s);
        break;
    case UI_SIDE_RIGHT:
        body.right -= s;
        strip = PRect(frame.right - s, frame.top, frame.right, frame.bottom);
        break;
    case UI_SIDE_BOTTOM:
        body.bottom -= s;
        strip = PRect(frame.left, frame.bottom - s, frame.right, frame.bottom);
        break;
    default:
        break;
    }
    ui_render_rounded_body(buffer, body, fCornerRadius, fMode, fStyle, main, second, fEdgeStyle,
                           fEdgeColor, float(fEdgeWidth), 1, kBubbleBevelLight, kBubbleBevelDark);

    if (BubbleHasArrow(fArrowSide)) {
        // Mode 0 writes instead of blending, so colour 0 makes the area beside the arrow
        // transparent. This has to come before the arrow's lines.
        if (strip.IsValidAndNotEmpty())
            p_bufferfill_rectangle(buffer, strip, 0, 0);
        const int w = fEdgeWidth < 0 ? 0 : std::min(fEdgeWidth, kBubbleEdgeWidthMax);
        const int size = int(s);
        // The arrow's sides run at 45 degrees, so an edge w thick cuts a line over about 1.41 w;
        // one and a half in whole pixels comes close, such as 3 for w = 2.
        const int h = w + w / 2;
        const PPoint tip = ArrowOffset();
        const float a = frame.left + tip.x;
        const float b = frame.top + tip.y;
        // The first w lines lie inside the body and paint over its edge, so the arrow opens into
        // the box. With size 20 and w = 2, the half-length n falls from 22 through 20 at the
        // body's border to 1 at the frame's edge.
        for (int k = 0; k < size + w; k++) {
            const float d = float(k - w);
            const float n = float(size + w - k);
            PRect line;
            bool across = false; // a row (top, bottom) rather than a column
            switch (fArrowSide) {
            case UI_SIDE_LEFT:
                line = PRect(body.left - 1 - d, b - n, body.left - d, b + n);
                break;
            case UI_SIDE_RIGHT:
                line = PRect(body.right + d, b - n, body.right + d + 1, b + n);
                break;
            case UI_SIDE_TOP:
                line = PRect(a - n, body.top - 1 - d, a + n, body.top - d);
                across = true;
                break;
            default:
                line = PRect(a - n, body.bottom + d, a + n, body.bottom + d + 1);
                across = true;
                break;
            }
            // The arrow takes the main colour even when the body has a gradient.
            p_bufferfill_rectangle(buffer, line, 0, main);
            if (fEdgeStyle != 1 || h <= 0)
                continue;
            // The edge is a short piece at each end of the line. Near the tip the line is shorter
            // than h, so both pieces are cut to it: at n = 1 the line is 2 long, and a piece of 3
            // would stick out.
            PRect head = line;
            PRect tail = line;
            if (across) {
                head.right = std::min(line.left + float(h), line.right);
                tail.left = std::max(line.right - float(h), line.left);
            } else {
                head.bottom = std::min(line.top + float(h), line.bottom);
                tail.top = std::max(line.bottom - float(h), line.top);
            }
            p_bufferfill_rectangle(buffer, head, 1, fEdgeColor);
            p_bufferfill_rectangle(buffer, tail, 1, fEdgeColor);
        }
    }

    float minW = 0, maxW = 0, minH = 0, maxH = 0, weight = 0, ortho = 0;
    GetSizeLimits(&minW, &maxW, &minH, &maxH, &weight, &ortho);
    // The grip appears just when the limits leave at least one direction free to change.
    if (fResizeHandle && (minW != maxW || minH != maxH)) {
        for (int i = 0; i < kBubbleGripRows; i++) {
            // Each row is one dot shorter than the last, 5 + 4 + 3 + 2 + 1 = 15 dots, forming a
            // triangle towards the corner. Dots are two pixels apart and alternate light and dark,
            // so they show on any fill.
            for (int j = 0; i + j < kBubbleGripRows; j++) {
                const float x = frame.right - 3 - 2 * float(i);
                const float y = frame.bottom - 3 - 2 * float(j);
                p_bufferfill_rectangle(buffer, PRect(x, y, x + 1, y + 1), 1,
                                       (i + j) % 2 == 0 ? kBubbleBevelLight : kBubbleBevelDark);
            }
        }
    }
}

void UIBubbleLayer::MouseDown(PPoint /*point*/, int /*buttons*/, int /*modifiers*/, int /*clicks*/)
{
    UIWindowBase* window = Window();
    // Any button at any point posts the message. A bubble outside a window has nowhere to post it
    // and ignores the press.
    if (fClickMessage != 0 && window != nullptr)
        window->PostMessage(fClickMessage, GetContext());
}
