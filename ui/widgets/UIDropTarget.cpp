/*
 * Draws a hatched drop area and tracks the drag hovering over it. MouseMoved turns a drag's entry
 * or exit into a drop state, Render picks the hatch colour from that state, and MessageDropped
 * resets it before the base class handles the drop. The two constructors fix the mode: one makes a
 * text label, the other a pair of arrow icons and sets fArrowMode, which Render, MouseDown and
 * CalculatePreferredSize consult. Arrow changes reach the owner through the open and close
 * functions, from a click, from SetArrowState or, for an arrow still open, from the destructor.
 */
#include "ui/widgets/UIDropTarget.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PImageCopy.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/icons/Bitmaps.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr std::uint32_t kArrowIcon = 0x6462613Cu; // 'dba<'
// The icon catalogue has no 'dba<' template; its down arrow stands in, so
// that arrow mode shows something to click.
constexpr std::uint32_t kArrowIconFallback = 0x646F776Eu; // 'down'
constexpr std::uint32_t kOpenArrowToken = 0xF10000u;
constexpr UIFlags kDropTargetFlags =
    UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW;

float DropTargetButtonHeight()
{
    return PFontEngine::Default()->GetStandardButtonHeight(nullptr, nullptr);
}

// A token that stays a token (no colour manager) is drawn in opaque black.
std::uint32_t DropTargetDrawable(std::uint32_t color)
{
    color = p_resolve_color(color);
    return p_is_color_token(color) ? 0xFF000000u : color;
}

} // namespace

UIDropTarget::UIDropTarget(const char* label, std::uint32_t kind1, std::uint32_t kind2,
                           std::uint32_t kind3, std::uint32_t kind4)
    : UIElement(PRect(0, 0, 32, 32), nullptr, kDropTargetFlags, 1, 64000, 1, 64000, 0, 0)
{
    // Black is only a starting colour: Render sets the label's colour from fTextColor before each
    // drawing.
    fLabel = std::make_unique<PText2>(label != nullptr ? label : "", nullptr, 0xFF000000u);
    InitCommon(kind1, kind2, kind3, kind4);
}

UIDropTarget::UIDropTarget(std::uint32_t kind1, std::uint32_t kind2, std::uint32_t kind3,
                           std::uint32_t kind4)
    : UIElement(PRect(0, 0, 32, 32), nullptr, kDropTargetFlags, 1, 64000, 1, 64000, 0, 0)
{
    fArrowMode = true;
    // The icons are nine tenths of a button high, rounded down: a 25 pixel button gives 22.
    const int height = int(std::floor(0.9f * DropTargetButtonHeight()));
    fClosedImage = GetCachedSVGImage(kArrowIcon, fTextColor, height, 0);
    fOpenImage = GetCachedSVGImage(kArrowIcon, DropTargetDrawable(kOpenArrowToken), height, 0);
    if (fClosedImage == nullptr)
        fClosedImage = GetCachedSVGImage(kArrowIconFallback, fTextColor, height, 0);
    if (fOpenImage == nullptr)
        fOpenImage =
            GetCachedSVGImage(kArrowIconFallback, DropTargetDrawable(kOpenArrowToken), height, 0);
    InitCommon(kind1, kind2, kind3, kind4);
}

void UIDropTarget::InitCommon(std::uint32_t kind1, std::uint32_t kind2, std::uint32_t kind3,
                              std::uint32_t kind4)
{
    // Zero kinds are skipped and the rest packed to the front, so kinds 5, 0, 7, 0 fill the first
    // two slots with 5 and 7.
    int slot = 0;
    for (std::uint32_t kind : {kind1, kind2, kind3, kind4}) {
        if (kind != 0)
            fAcceptedDropKinds[slot++] = kind;
    }
    SetHelpText("Drop Target");
}

UIDropTarget::~UIDropTarget()
{
    // Members are still intact while the destructor's body runs, so the close function can read
    // this object. The 0 tells it the target is going away; the other calls to it pass 1.
    if (fArrowState != 0 && fCloseFunction)
        fCloseFunction(this, 0);
}

bool UIDropTarget::Accepts(std::uint32_t code) const
{
    for (std::uint32_t kind : fAcceptedDropKinds) {
        if (kind == code)
            return true;
    }
    return false;
}

void UIDropTarget::SetColors(std::uint32_t background, std::uint32_t border, std::uint32_t text)
{
    // Colours are stored as given and resolved in Render, so a token is looked up afresh at each
    // drawing.
    fBackgroundColor = background;
    fBorderColor = border;
    fTextColor = text;
    Invalidate();
}

void UIDropTarget::SetLabel(const char* text)
{
    if (fLabel == nullptr)
        fLabel = std::make_unique<PText2>("", nullptr, 0xFF000000u);
    fLabel->SetText(text != nullptr ? text : "");
    // The preferred width depends on the text, so a redraw alone would not be enough.
    InvalidateLayout();
}

void UIDropTarget::SetArrowState(int state)
{
    if (state == fArrowState)
        return;
    // The new state is stored before the callback runs, so the callback reads it through
    // ArrowState, and a nested call with the same state returns at once instead of recursing.
    fArrowState = state;
    if (state != 0) {
        if (fOpenFunction)
            fOpenFunction(this);
    } else if (fCloseFunction) {
        fCloseFunction(this, 1);
    }
    Invalidate();
}

void UIDropTarget::Render(PBufferWindow* buffer)
{
    const PRect frame = fFrame;
    const std::uint32_t background = DropTargetDrawable(fBackgroundColor);
    p_bufferfill_rectangle(buffer, frame, kDrawModeOpaque, background);
    p_bufferfill_border(buffer, frame, kDrawModeOpaque, DropTargetDrawable(fBorderColor));
    PRect inner = frame;
    // Leaves the one pixel border outside the hatched area, which is painted after it.
    inner.InsetBy(1, 1);
    // Keeps the index inside the three entries of fHatchColors.
    const int state = std::clamp(fDropState, 0, 2);
    p_bufferfill_hatch(buffer, inner, kDrawModeBlend, fHatchColors[state],
                       PFontEngine::Unit(1) > 22);

    if (fLabel != nullptr && !fArrowMode) {
        fLabel->SetColor(DropTargetDrawable(fTextColor));
        const PRect oldClip = buffer->clip;
        // An empty intersection leaves nothing to draw into.
        buffer->clip = oldClip & frame;
        const int width = fLabel->Width();
        const int height = fLabel->Height();
        // Centres the label. One wider than the frame starts at the left edge and loses its right
        // end to the clip. One that is too tall may start at most 2 pixels above the frame: height
        // 20 with a label of 30 gives -5, held to -2.
        const float dx = std::max(std::floor((frame.Width() - float(width)) / 2), 0.0f);
        const float dy = std::max(std::floor((frame.Height() - float(height)) / 2), -2.0f);
        const PPoint where(frame.left + dx, frame.top + dy);
        // Paints plain background over the hatching behind the text, so this has to come before
        // the label is rendered.
        p_bufferfill_rectangle(
            buffer, PRect(where.x, where.y, where.x + float(width), where.y + float(height)),
            kDrawModeOpaque, background);
        fLabel->Render(buffer, where, 0);
        // The buffer belongs to the caller, so its clip must be put back for whatever is drawn
        // next.
        buffer->clip = oldClip;
    }

    if (fArrowMode) {
        PBufferWindow* image = fArrowState != 0 ? fOpenImage : fClosedImage;
        if (image != nullptr && image->BufferWidth() > 0) {
            // The vertical margin is used for the left side too, which insets the icon equally
            // from the left and top: a 24 pixel frame and a 20 pixel icon give 2 for both.
            const float d = std::floor((frame.Height() - float(image->BufferHeight())) / 2);
            const PRect r(frame.left + d, frame.top + d,
                          frame.left + d + float(image->BufferWidth()),
                          frame.top + d + float(image->BufferHeight()));
            p_copy_image_fast(*buffer, *image, r, kCopyModeBlend);
        }
    }
}

void UIDropTarget::CalculatePreferredSize()
{
    const float button = DropTargetButtonHeight();
    if (fLabel != nullptr && !fArrowMode) {
        fLabelWidth = fLabel->Width();
        fLabelHeight = fLabel->Height();
        fPreferredHeight = button;
        // The padding scales with the font unit: at a unit of 20, a 60 pixel label asks for 50 +
        // 60 = 110.
        fPreferredWidth = 2.5f * PFontEngine::Unit(1) + float(fLabelWidth);
    } else if (fArrowMode) {
        fLabelWidth = 0;
        fLabelHeight = 0;
        fPreferredWidth = fPreferredHeight = button;
        // Arrow mode also caps the maximum, so together with the minimum set below the element
        // stays a square of button size.
        fMaxWidth = fMaxHeight = button;
    } else {
        fLabelWidth = 0;
        fLabelHeight = 0;
    }
    fMinWidth = fPreferredWidth;
    fMinHeight = fPreferredHeight;
}

void UIDropTarget::MouseMoved(PPoint, UITransitMode mode, PMessage* message)
{
    // Without a message nothing is being dragged, and plain mouse movement leaves the state alone.
    if (message == nullptr)
        return;
    // The kind is checked once, on entry; movement inside the frame returns early and keeps the
    // result until exit or drop.
    if (mode == UI_TRANSIT_ENTERED)
        fDropState = Accepts(message->what) ? kDropAccepted : kDropRefused;
    else if (mode == UI_TRANSIT_EXITED)
        fDropState = kDropNeutral;
    else
        return;
    Invalidate();
    if (UIWindowBase* window = Window())
        window->OSXHack_RedrawWindowDuringDragging();
}

void UIDropTarget::MessageDropped(PPoint point, PMessage* message)
{
    // Resets the state here, so the hatching goes neutral without waiting for an exit event. The
    // message is passed on whether or not its kind was accepted.
    fDropState = kDropNeutral;
    Invalidate();
    UIElement::MessageDropped(point, message);
}

void UIDropTarget::MouseDown(PPoint point, int, int, int)
{
    if (fArrowMode) {
        // Toggles the state directly rather than through SetArrowState, in the same order: store,
        // call back, redraw. A change to that order belongs in both places.
        if (fArrowState != 0) {
            fArrowState = 0;
            if (fCloseFunction)
                fCloseFunction(this, 1);
        } else {
            fArrowState = 1;
            if (fOpenFunction)
                fOpenFunction(this);
        }
        Invalidate();
    }
    HelpWillShow(point);
    UIWindowBase* window = Window();
    if (window != nullptr && (HelpText() != nullptr || HelpElement() != nullptr))
        window->ShowHelpText(HelpText(), point, HelpElement());
    ResetHelpElement();
}
