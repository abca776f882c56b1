#include "ui/containers/UIRoundedBackground.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PCircleDrawing.h"
#include "framework/RenderingKit/PGradientFill.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/colour/UIColorManager.h"
#include "ui/window/UIWindowBase.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

constexpr float kRoundedSizeMax = UIElement::kNoLimit;
constexpr std::uint32_t kRoundedBevelLight = 0x60FFFFFF;
constexpr std::uint32_t kRoundedBevelDark = 0x60000000;
// Presses this close to the lower right corner resize a window frame.
constexpr float kRoundedResizeZone = 16;
constexpr int kRoundedPollMicroseconds = 10000;

// The four corner squares in the order they are cut and edged: top left,
// top right, bottom left, bottom right; with the centre of each circle.
struct RoundedCorner {
    PRect square;
    PPoint centre;
};

void RoundedCorners(PRect r, float radius, RoundedCorner out[4])
{
    out[0] = {PRect(r.left, r.top, r.left + radius, r.top + radius),
              PPoint(r.left + radius, r.top + radius)};
    out[1] = {PRect(r.right - radius, r.top, r.right, r.top + radius),
              PPoint(r.right - radius, r.top + radius)};
    out[2] = {PRect(r.left, r.bottom - radius, r.left + radius, r.bottom),
              PPoint(r.left + radius, r.bottom - radius)};
    out[3] = {PRect(r.right - radius, r.bottom - radius, r.right, r.bottom),
              PPoint(r.right - radius, r.bottom - radius)};
}

// Narrows the clipping rectangle to `square` for one corner; restores it on
// scope exit. A corner outside the clip leaves an invalid clip, so nothing
// is drawn there.
class RoundedClip
{
public:
    RoundedClip(PBufferWindow* buffer, PRect square) : fBuffer(buffer), fSaved(buffer->clip)
    {
        PRect narrowed = fSaved & square;
        if (!narrowed.IsValidAndNotEmpty())
            narrowed = PRect(0, 0, -1, -1);
        fBuffer->clip = narrowed;
    }
    ~RoundedClip() { fBuffer->clip = fSaved; }
    RoundedClip(const RoundedClip&) = delete;
    RoundedClip& operator=(const RoundedClip&) = delete;
    bool Empty() const { return !fBuffer->clip.IsValidAndNotEmpty(); }

private:
    PBufferWindow* fBuffer;
    PRect fSaved;
};

// Cuts one corner (the clip narrowed to its square) in the alpha channel:
// the disc keeps its colours, its outside goes transparent. The circle's
// alpha-only mode writes the disc's coverage as the alpha, which would turn
// the corners of a translucent fill opaque, so the coverage scales the
// alpha the fill left instead (an opaque fill comes out as the mode writes
// it).
void CutCorner(PBufferWindow* buffer, const RoundedCorner& corner, float r)
{
    const PRect c = buffer->clip;
    const int left = int(std::floor(c.left));
    const int top = int(std::floor(c.top));
    const int width = int(std::ceil(c.right)) - left;
    const int height = int(std::ceil(c.bottom)) - top;
    if (width <= 0 || height <= 0)
        return;
    // The clip lies within the buffer, so this is at most the buffer's size.
    std::vector<std::uint8_t> before(std::size_t(width) * std::size_t(height), 255);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (const std::uint32_t* p = buffer->PointerForPoint(float(left + x), float(top + y)))
                before[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                    std::uint8_t(*p >> 24);
    render_filled_circle_with_options(buffer, true, corner.centre.x, corner.centre.y, r, -1, 0, 2,
                                      kCircleGradientNone, 0, 0, 0, 0, false);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            std::uint32_t* p = buffer->PointerForPoint(float(left + x), float(top + y));
            const std::uint32_t fill = before[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            if (p == nullptr || fill == 255)
                continue;
            const std::uint32_t cut = *p >> 24;
            *p = (*p & 0xFFFFFFu) | ((cut * fill + 127) / 255) << 24;
        }
    }
}

// The four straight strips of an edge of width `w` between the corners.
void RoundedStrips(PBufferWindow* buffer, PRect r, float radius, float w, std::uint32_t top,
                   std::uint32_t bottom, std::uint32_t left, std::uint32_t right)
{
    p_bufferfill_rectangle(buffer, PRect(r.left + radius, r.top, r.right - radius, r.top + w), 1,
                           top);
    p_bufferfill_rectangle(buffer, PRect(r.left + radius, r.bottom - w, r.right - radius, r.bottom),
                           1, bottom);
    p_bufferfill_rectangle(buffer, PRect(r.left, r.top + radius, r.left + w, r.bottom - radius), 1,
                           left);
    p_bufferfill_rectangle(buffer, PRect(r.right - w, r.top + radius, r.right, r.bottom - radius),
                           1, right);
}

void RoundedRing(PBufferWindow* buffer, const RoundedCorner& corner, float radius, float w,
                 int kind, std::uint32_t from, std::uint32_t to)
{
    RoundedClip clip(buffer, corner.square);
    if (clip.Empty())
        return;
    const PRect& s = corner.square;
    float g1 = 0, g2 = 1;
    if (kind == kCircleGradientDiagonal) {
        g1 = s.left + s.top;
        g2 = s.right + s.bottom;
    }
    render_filled_circle_with_options(buffer, true, corner.centre.x, corner.centre.y, radius, w,
                                      from, 1, kind, g1, from, g2, to, false);
}

bool RoundedIsResizable(const UIElement* element)
{
    float minW = 0, maxW = 0, minH = 0, maxH = 0, weight = 0, ortho = 0;
    element->GetSizeLimits(&minW, &maxW, &minH, &maxH, &weight, &ortho);
    return minW != maxW || minH != maxH;
}

// The polling move or resize of the window from a press at `press` (window
// coordinates), until the button is released. Screen positions come through
// the window's conversion, so the window's own movement does not feed back.
void RoundedTrackWindow(UIWindowBase* window, PPoint press, bool resize)
{
    const PPoint start = window->ConvertToScreen(press);
    const PRect startFrame = window->Frame();
    window->TrackMouseButton([&](PPoint point) {
        const PPoint now = window->ConvertToScreen(point);
        const float dx = now.x - start.x;
        const float dy = now.y - start.y;
        if (!std::isfinite(dx) || !std::isfinite(dy))
            return kRoundedPollMicroseconds;
        if (!resize) {
            window->MoveTo(PPoint(startFrame.left + dx, startFrame.top + dy));
            return kRoundedPollMicroseconds;
        }
        float minW = 0, maxW = 0, minH = 0, maxH = 0;
        window->GetSizeLimits(&minW, &maxW, &minH, &maxH);
        float width = startFrame.Width() + dx;
        float height = startFrame.Height() + dy;
        if (maxW > 0 && width > maxW)
            width = maxW;
        if (width < minW)
            width = minW;
        if (maxH > 0 && height > maxH)
            height = maxH;
        if (height < minH)
            height = minH;
        if (width >= 1 && height >= 1 &&
            (width != window->Frame().Width() || height != window->Frame().Height()))
            window->ResizeTo(width, height, false);
        return kRoundedPollMicroseconds;
    });
}

} // namespace

void ui_render_rounded_body(PBufferWindow* buffer, PRect rect, int radius, int mode, int style,
                            std::uint32_t color1, std::uint32_t color2, int edgeStyle,
                            std::uint32_t edgeColor, float edgeWidth, float bevelWidth,
                            std::uint32_t light, std::uint32_t dark)
{
    if (buffer == nullptr || !rect.IsValid())
        return;
    if (mode == 0)
        p_bufferfill_rectangle(buffer, rect, style, color1);
    else if (mode == 1)
        p_fill_gradient_rectangle_all_channels(*buffer, rect, PPoint(rect.left, rect.top), color1,
                                               PPoint(rect.left, rect.bottom), color2);
    else
        p_fill_gradient_rectangle_all_channels(*buffer, rect, PPoint(rect.left, rect.top), color1,
                                               PPoint(rect.right, rect.top), color2);

    // A negative radius squares the corners; one beyond any frame is held
    // to the element size limit so the corner arithmetic stays finite.
    const float r =
        float(radius < 0 ? 0 : (radius > int(kRoundedSizeMax) ? int(kRoundedSizeMax) : radius));
    RoundedCorner corners[4];
    RoundedCorners(rect, r, corners);
    if (r > 0) {
        for (const RoundedCorner& corner : corners) {
            RoundedClip clip(buffer, corner.square);
            if (clip.Empty())
                continue;
            CutCorner(buffer, corner, r);
        }
    }

    if (edgeStyle == 1) {
        const float w = std::isfinite(edgeWidth) ? edgeWidth : 0;
        if (w <= 0)
            return;
        RoundedStrips(buffer, rect, r, w, edgeColor, edgeColor, edgeColor, edgeColor);
        if (r > 0)
            for (const RoundedCorner& corner : corners)
                RoundedRing(buffer, corner, r, w, kCircleGradientNone, edgeColor, edgeColor);
    } else if (edgeStyle == 2) {
        const float w = std::isfinite(bevelWidth) ? bevelWidth : 0;
        if (w <= 0)
            return;
        RoundedStrips(buffer, rect, r, w, light, dark, light, dark);
        if (r > 0) {
            RoundedRing(buffer, corners[0], r, w, kCircleGradientAntiDiagonal, light, light);
            RoundedRing(buffer, corners[1], r, w, kCircleGradientDiagonal, light, dark);
            RoundedRing(buffer, corners[2], r, w, kCircleGradientDiagonal, light, dark);
            RoundedRing(buffer, corners[3], r, w, kCircleGradientAntiDiagonal, dark, dark);
        }
    }
}

UIRoundedBackground::UIRoundedBackground(std::uint32_t color, int style)
    : UIElement(PRect(0, 0, 100, 100), nullptr, UI_WILL_DRAW, 1, kRoundedSizeMax, 1,
                kRoundedSizeMax, 0, 0),
      fStyle(style), fFillColor(color)
{
}

UIRoundedBackground::UIRoundedBackground(std::uint32_t color1, std::uint32_t color2, bool vertical)
    : UIElement(PRect(0, 0, 100, 100), nullptr, UI_WILL_DRAW, 1, kRoundedSizeMax, 1,
                kRoundedSizeMax, 0, 0),
      fStyle(0), fMode(vertical ? 1 : 2), fFillColor(color1), fSecondColor(color2)
{
}

UIRoundedBackground::~UIRoundedBackground()
{
    fPressCallback = nullptr;
}

UIFlags UIRoundedBackground::DoSendMessageForClicks(std::uint32_t code)
{
    fClickMessage = code;
    if (code != 0)
        SetFlags(Flags() | UI_REQUIRES_MOUSE_DOWN_EVENTS);
    else
        SetFlags(Flags() & ~UI_REQUIRES_MOUSE_DOWN_EVENTS);
    return Flags();
}

void UIRoundedBackground::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr)
        return;
    const std::uint32_t main =
        fFillColor > 0xFFFFFF ? fFillColor : UIColorManager::ResolveWithDefault(fFillColor);
    const std::uint32_t second = UIColorManager::ResolveWithDefault(fSecondColor);
    if ((main >> 24) == 0 && fStyle == 1)
        return;
    const PRect frame = Frame();
    ui_render_rounded_body(buffer, frame, fCornerRadius, fMode, fStyle, main, second, fEdgeStyle,
                           fEdgeColor, fEdgeWidth, fEdgeWidth, kRoundedBevelLight,
                           kRoundedBevelDark);
    if (fResizeHandle && RoundedIsResizable(this))
        RenderResizeHandle(buffer, PPoint(frame.right, frame.bottom));
    if (fHole.IsValid()) {
        const PRect hole = fHole & buffer->clip;
        if (hole.IsValid())
            p_bufferfill_rectangle(buffer, hole, 0, 0x00FFFFFF);
    }
}

void UIRoundedBackground::MouseDown(PPoint point, int buttons, int /*modifiers*/, int /*clicks*/)
{
    if (fPressCallback)
        fPressCallback(point, buttons);
    UIWindowBase* window = Window();
    if (fClickMessage != 0 && window != nullptr)
        window->PostMessage(fClickMessage, GetContext());
    if (!fWindowDrag || window == nullptr)
        return;
    const PRect frame = Frame();
    if (point.y > frame.bottom - kRoundedResizeZone && point.x > frame.right - kRoundedResizeZone) {
        if (window->HasPlatformSmoothResize())
            window->PlatformSmoothResize();
        else
            RoundedTrackWindow(window, point, true);
        return;
    }
    RoundedTrackWindow(window, point, false);
}
