/*
 * Paints a panel as a flat fill, a gradient or a fill with a bottom line, and lets presses on it
 * resize or move the window. Render resolves the main colour first and then paints in layers,
 * fill, hatch, resize handle and window frame, each over the one before. MouseDown chooses between
 * ResizeLoop and MoveLoop, which track the pointer and derive each new window geometry from the
 * one at the press. Cursor changes in both go through one setter shared by all backgrounds.
 */
#include "ui/containers/UIBackground.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PGradientFill.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "framework/UtilityKit/PColorConversion.h"
#include "ui/colour/UIColorManager.h"
#include "ui/sdl/UICursor.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{

// Painted for tokens when no colour manager exists (tools, early start-up).
constexpr std::uint32_t kBackgroundFallbackColor = 0xFF303030u;
// The light tone is used for the top and left edges and the dark one for the bottom and right,
// both blended at alpha 0xA0 so that the fill shows through.
constexpr std::uint32_t kBackgroundFrameLight = 0xA0FFFFFFu;
constexpr std::uint32_t kBackgroundFrameDark = 0xA0000000u;
// Cursor shapes travel as plain numbers so that a replacement setter needs no cursor type; the
// default setter casts them, so they have to match CursorShape.
constexpr int kBackgroundCursorArrow = 0;
constexpr int kBackgroundCursorResizeAll = 3;
constexpr int kBackgroundCursorHand = 6;

void BackgroundDefaultCursor(int shape, UIWindowBase* window)
{
    UICursor::SetTo(CursorShape(shape), window);
}

// Atomic because the setter may be replaced while another thread reads it. It starts with the
// default and SetCursorSetter swaps null for the default, so it can be called without a check.
std::atomic<UIBackground::CursorSetter> sBackgroundCursorSetter{&BackgroundDefaultCursor};

void BackgroundSetCursor(int shape, UIWindowBase* window)
{
    sBackgroundCursorSetter.load(std::memory_order_acquire)(shape, window);
}

// Tokens and 0 go through the colour manager; plain ARGB values pass.
std::uint32_t BackgroundResolve(std::uint32_t value)
{
    // The limit means that a plain colour needs a non-zero alpha byte: 0x01000000 passes as a
    // colour, 0x00FFFFFF is looked up.
    if (value > 0xFFFFFFu || ui_color_manager == nullptr)
        return value;
    return ui_color_manager->GetRGBColor(value);
}

// The window's pixels per point; a broken factor counts as 1 rather than
// sending the window to infinity.
float BackgroundScale(UIWindowBase* window)
{
    const float scale = window->ScaleFactor();
    return std::isfinite(scale) && scale > 0 ? scale : 1.0f;
}

PPoint BackgroundScreenPoint(UIWindowBase* window, PPoint point, float scale)
{
    // The window's frame is in points and the pointer in pixels, so only the frame is scaled: a
    // left edge of 100 at scale 2 and a pointer at 30 give 230.
    const PRect frame = window->Frame();
    return PPoint(point.x + frame.left * scale, point.y + frame.top * scale);
}

} // namespace

UIBackground::UIBackground(unsigned int color, int style)
    : UIElement(PRect(0, 0, 100, 100), nullptr, UI_WILL_DRAW, 1, kNoLimit, 1, kNoLimit, 0, 0),
      fStyle(style), fMode(kModeFlat), fColor(color), fSecondColor(0)
{
}

UIBackground::UIBackground(unsigned int color1, unsigned int color2, bool vertical)
    : UIElement(PRect(0, 0, 100, 100), nullptr, UI_WILL_DRAW, 1, kNoLimit, 1, kNoLimit, 0, 0),
      fStyle(0), fMode(vertical ? kModeVerticalGradient : kModeHorizontalGradient), fColor(color1),
      fSecondColor(color2)
{
}

UIBackground::~UIBackground() = default;

// The second colour is shared with the gradients, so calling this on a gradient turns it into a
// fill with a line. Returning the object allows the call to be chained to the constructor.
UIBackground* UIBackground::SetBottomLineColor(unsigned int color)
{
    fSecondColor = color;
    fMode = kModeBottomLine;
    return this;
}

void UIBackground::SetCursorSetter(CursorSetter setter)
{
    // Null brings the default back; the release here pairs with the acquire at the call, so
    // whatever the new setter relies on is visible to the thread using it.
    sBackgroundCursorSetter.store(setter != nullptr ? setter : &BackgroundDefaultCursor,
                                  std::memory_order_release);
}

// Keeps the hue and alpha of the main colour but forces saturation to 150 and value to 255, giving
// a bright line even on a dark fill. Green is capped, so a pure green hue comes out with green 230
// instead of 255.
std::uint32_t UIBackground::DerivedLineColor(std::uint32_t mainColor)
{
    unsigned char hue = 0, saturation = 0, value = 0;
    RGBtoHSV((unsigned char)(mainColor >> 16), (unsigned char)(mainColor >> 8),
             (unsigned char)mainColor, &hue, &saturation, &value);
    unsigned char red = 0, green = 0, blue = 0;
    HSVtoRGB(hue, 150, 255, &red, &green, &blue);
    green = std::min<unsigned char>(green, 230);
    return (mainColor & 0xFF000000u) | std::uint32_t(red) << 16 | std::uint32_t(green) << 8 |
           std::uint32_t(blue);
}

bool UIBackground::IsInResizeCorner(PPoint point) const
{
    const PRect f = Frame();
    return PRect(f.right - kCornerSize, f.bottom - kCornerSize, f.right, f.bottom).Contains(point);
}

// --- drawing -----------------------------------------------------------------------

void UIBackground::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr)
        return;
    const PRect f = Frame();

    std::uint32_t color = fColor;
    bool transparent = false;
    // Only a token can turn out transparent here, since a plain colour above 0xFFFFFF has a
    // non-zero alpha byte.
    if (fColor <= 0xFFFFFFu) {
        if (ui_color_manager != nullptr) {
            color = ui_color_manager->GetRGBColor(fColor);
            transparent = (color >> 24) == 0;
        } else {
            color = kBackgroundFallbackColor;
        }
    }
    // A blended background with nothing to blend draws nothing, grip included.
    if (fStyle == kDrawModeBlend && fHatchColor == 0 && (fColor == 0 || transparent))
        return;

    switch (fMode) {
    case kModeFlat:
        // A token that resolves to alpha 0 is still written in opaque style, where the fill
        // replaces the pixels instead of blending with them.
        if (!transparent || fStyle == kDrawModeOpaque)
            p_bufferfill_rectangle(buffer, f, fStyle, color);
        break;
    // Gradients take no draw mode, so fStyle has no say in how they are filled.
    case kModeVerticalGradient:
        p_fill_gradient_rectangle_all_channels(*buffer, f, PPoint(f.left, f.top), color,
                                               PPoint(f.left, f.bottom),
                                               BackgroundResolve(fSecondColor));
        break;
    case kModeBottomLine: {
        // The fill stops one point short, so the line does not cover any of it: with a bottom of
        // 100 the fill ends at 99 and the line takes 99 to 100.
        p_bufferfill_rectangle(buffer, PRect(f.left, f.top, f.right, f.bottom - 1), fStyle, color);
        // The derived line starts from the resolved colour, so it follows a token when its colour
        // changes.
        const std::uint32_t line = fSecondColor == kDerivedLineColor
                                       ? DerivedLineColor(color)
                                       : BackgroundResolve(fSecondColor);
        p_bufferfill_rectangle(buffer, PRect(f.left, f.bottom - 1, f.right, f.bottom),
                               kDrawModeOpaque, line);
        break;
    }
    default:
        p_fill_gradient_rectangle_all_channels(*buffer, f, PPoint(f.left, f.top), color,
                                               PPoint(f.right, f.top),
                                               BackgroundResolve(fSecondColor));
        break;
    }

    if (fHatchColor != 0)
        p_bufferfill_hatch(buffer, f, kDrawModeOpaque, fHatchColor, Unit(1) > 22);
    if (fResizeCorner)
        RenderResizeHandle(buffer, PPoint(f.right, f.bottom));
    if (fWindowFrame) {
        p_bufferfill_rectangle(buffer, PRect(f.left, f.top, f.right, f.top + 1), kDrawModeBlend,
                               kBackgroundFrameLight);
        p_bufferfill_rectangle(buffer, PRect(f.left, f.top, f.left + 1, f.bottom), kDrawModeBlend,
                               kBackgroundFrameLight);
        p_bufferfill_rectangle(buffer, PRect(f.left, f.bottom - 1, f.right, f.bottom),
                               kDrawModeBlend, kBackgroundFrameDark);
        p_bufferfill_rectangle(buffer, PRect(f.right - 1, f.top, f.right, f.bottom), kDrawModeBlend,
                               kBackgroundFrameDark);
        // A window of fixed size gets no grip.
        if (fMinWidth != fMaxWidth || fMinHeight != fMaxHeight) {
            // Draws 15 dots in a triangle against the bottom right corner, 5 in the lowest row and
            // 1 in the highest. They sit 2 points apart, from right - 3 to right - 11, and light
            // and dark alternate with the parity of i + j.
            for (int i = 0; i <= 4; i++) {
                for (int j = 0; i + j <= 4; j++) {
                    const float x = f.right - 3 - 2 * i;
                    const float y = f.bottom - 3 - 2 * j;
                    p_bufferfill_rectangle(buffer, PRect(x, y, x + 1, y + 1), kDrawModeBlend,
                                           (i + j) % 2 == 0 ? kBackgroundFrameLight
                                                            : kBackgroundFrameDark);
                }
            }
        }
    }
}

// --- pressing ----------------------------------------------------------------------

void UIBackground::MouseDown(PPoint point, int, int, int)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    // The resize handle is tested before the window frame, and the platform's own resizing is
    // preferred to the loop where the window offers it.
    if (fResizeCorner && IsInResizeCorner(point)) {
        if (window->HasPlatformSmoothResize()) {
            window->PlatformSmoothResize();
            return;
        }
        ResizeLoop(window, point);
        return;
    }
    if (!fWindowFrame)
        return;
    // With a window frame the whole surface is a grab area: the bottom right corner resizes and
    // the rest moves the window.
    const PRect f = Frame();
    if (point.y > f.bottom - kCornerSize && point.x > f.right - kCornerSize)
        ResizeLoop(window, point);
    else
        MoveLoop(window, point);
}

// Both loops work in screen pixels: while the window moves, the pointer's
// window position moves with it, so only the screen position is steady.
void UIBackground::ResizeLoop(UIWindowBase* window, PPoint press)
{
    // Scale, start size and press position are read once. Each step is measured from them, so the
    // size returns to its start when the pointer does, even after running into a limit.
    const float scale = BackgroundScale(window);
    const PRect start = window->Frame();
    const float startWidth = start.Width();
    const float startHeight = start.Height();
    const PPoint pressScreen = BackgroundScreenPoint(window, press, scale);
    BackgroundSetCursor(kBackgroundCursorResizeAll, window);
    // The callback refers to this function's locals, so it may only be called until TrackMouse
    // returns.
    window->TrackMouse(
        [&](PPoint position) {
            const PPoint screen = BackgroundScreenPoint(window, position, scale);
            // The limits are asked for at each step, so a change during the drag takes effect at
            // once.
            float minWidth = -1, maxWidth = -1, minHeight = -1, maxHeight = -1;
            window->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight);
            // Unset (negative) limits bound nothing; a window keeps at least
            // one point each way.
            minWidth = std::max(minWidth, 1.0f);
            minHeight = std::max(minHeight, 1.0f);
            // Written as a negated comparison so that a limit that is not a number also counts as
            // unset.
            if (!(maxWidth >= 0))
                maxWidth = kNoLimit;
            if (!(maxHeight >= 0))
                maxHeight = kNoLimit;
            // The pixel distance is divided by the scale to get points: from 400 wide at scale 2,
            // a pull of 100 pixels gives 450. The maximum is applied last, so it wins over a
            // larger minimum.
            const float width = std::min(
                maxWidth, std::max(minWidth, startWidth + (screen.x - pressScreen.x) / scale));
            const float height = std::min(
                maxHeight, std::max(minHeight, startHeight + (screen.y - pressScreen.y) / scale));
            window->ResizeTo(width, height, true);
            window->Invalidate(window->Bounds(), 1, nullptr);
        },
        true);
    BackgroundSetCursor(kBackgroundCursorArrow, window);
}

void UIBackground::MoveLoop(UIWindowBase* window, PPoint press)
{
    const float scale = BackgroundScale(window);
    const PRect start = window->Frame();
    // The new position is the old corner plus the distance pulled, in points: a left edge at 100
    // and a pull of 60 pixels at scale 2 give 130.
    const PPoint origin(start.left, start.top);
    const PPoint pressScreen = BackgroundScreenPoint(window, press, scale);
    BackgroundSetCursor(kBackgroundCursorHand, window);
    window->TrackMouse(
        [&](PPoint position) {
            const PPoint screen = BackgroundScreenPoint(window, position, scale);
            window->MoveTo(PPoint(origin.x + (screen.x - pressScreen.x) / scale,
                                  origin.y + (screen.y - pressScreen.y) / scale));
        },
        true);
    // The arrow is set whatever the cursor was before the press.
    BackgroundSetCursor(kBackgroundCursorArrow, window);
}
