/*
 * Shows a curve of points joined by bendable segments and lets the pointer edit it. Pointer places
 * are turned into fractions of the frame, the edit is written to fCurve, and CurveChanged and
 * Invalidate then tell the owner and ask for a redraw. MouseDown decides under the view lock what
 * a press means and releases the lock before handing over to DragPoint or DragCurvature, whose
 * tracking callbacks take it again for each move. Two invariants tie the methods together: the
 * points stay in x order, with the edits here holding the first at 0 and the last at 1, and
 * fHighlighted names the point whose highlighted flag is set. The value editor's fields reach back
 * through a weak life token, so they can tell when this element is gone.
 */
#include "editor/parameters/UITransferFunction.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/sdl/UICursor.h"
#include "ui/widgets/UITextControl.h"
#include "ui/window/TextLayer.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>

// Named: the batched build compiles several editors together.
namespace transfer_function_view
{

// Moves are requested as well as presses because handles light up while the pointer merely passes
// over them.
constexpr UIFlags kElementFlags =
    UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW; // 0x4A

constexpr std::uint32_t kBackgroundToken = 0x260000;  // "Transfer Function Background"
constexpr std::uint32_t kCurveToken = 0x270000;       // "Transfer Function"
constexpr std::uint32_t kHighlightedToken = 0x280000; // "Transfer Function Highlighted Handle"
constexpr std::uint32_t kHandleToken = 0x290000;      // "Transfer Function Handle"
// The top byte is the overlay's opacity: 0x40 of 0xFF mixes about a quarter of white into the
// background.
constexpr std::uint32_t kCentreLineOverlay = 0x40FFFFFFu;

constexpr std::uint32_t kLabelBackground = 0xFFFFFF00u;
constexpr std::uint32_t kLabelEdge = 0x80FFFFFFu;
constexpr float kLabelOffsetX = 6;
constexpr float kLabelOffsetY = -4;

constexpr int kTextFieldFlags = 195;
constexpr const char* kXLabel = "CC Value:";
constexpr const char* kYLabel = "Assigned Value:";

// Without a font engine the width is 0, so callers must get by with that; ComputeHandleRadius then
// falls back to 3.
float SystemTextWidth(const char* text)
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (PFontEngine* engine = PFontEngine::Default(); engine != nullptr)
        engine->GetTextSize(text, &width, &height, nullptr);
    return float(width);
}

// Half the width of an "o", rounded up, so handles grow with the system font: a width of 7 gives
// (7 + 1) / 2 = 4. Below 5 the radius is held at 3, which keeps a handle large enough to hit.
float ComputeHandleRadius()
{
    const float width = SystemTextWidth("o");
    return width < 5 ? 3.0f : float((int(width) + 1) / 2);
}

// Maps a typed value onto 0..1 of [minimum, maximum] (either order); an
// empty range has no scale and gives 0.
float ShareOfRange(float value, float minimum, float maximum)
{
    // std::clamp needs its bounds in ascending order, so they are sorted for it, while the
    // division below keeps the caller's order. That makes a reversed range work: 32 in 128..0
    // gives (32 - 128) / (0 - 128) = 0.75.
    const float low = std::min(minimum, maximum);
    const float high = std::max(minimum, maximum);
    const float clamped = std::clamp(value, low, high);
    // NaN passes the inequality, so the second test is what stops a NaN or infinite bound, or a
    // difference too large for a float.
    if (!(maximum != minimum) || !std::isfinite(maximum - minimum))
        return 0.0f;
    return std::clamp((clamped - minimum) / (maximum - minimum), 0.0f, 1.0f);
}

PString FormatNumber(float value)
{
    return PStringF("%.4f", double(value));
}

} // namespace transfer_function_view

// --- construction ----------------------------------------------------------------------------

UITransferFunction::UITransferFunction(MultiSegmentCurve const& curve)
    : UIElement(PRect(0, 0, 1, 1), nullptr, transfer_function_view::kElementFlags, 1, kNoLimit, 1,
                kNoLimit, 0, 0),
      fCurve(curve), fHandleRadius(transfer_function_view::ComputeHandleRadius()),
      fLifeToken(std::make_shared<char>(0))
{
    SetHelpText(kHelpText);
}

UITransferFunction::~UITransferFunction()
{
    // Expires the weak copies held by the value editor's fields, whose callbacks then return
    // before they use this object.
    fLifeToken.reset();
    RemoveLabel();
}

void UITransferFunction::SetCurve(MultiSegmentCurve const& curve)
{
    fCurve = curve;
    // The old index may lie past the end of the new, shorter curve; -1 means that no handle is
    // highlighted.
    if (fHighlighted >= fCurve.points.CountItems())
        fHighlighted = -1;
    Invalidate();
}

void UITransferFunction::SetCentreLine(bool on)
{
    if (fCentreLine == on)
        return;
    fCentreLine = on;
    Invalidate();
}

// --- geometry --------------------------------------------------------------------------------

float UITransferFunction::XToPercent(float x) const
{
    // The result is a fraction, not a number up to 100: with the frame at 100 and 200 wide, x =
    // 150 gives 0.25. It is not clamped, so a place outside the frame gives less than 0 or more
    // than 1, and a frame without width gives a value that is not finite. Code that stores the
    // result has to check both.
    return (x - fFrame.left) / fFrame.Width();
}

float UITransferFunction::YToPercent(float y) const
{
    // Window y grows downwards and curve y upwards, hence the distance from the bottom edge.
    return (fFrame.bottom - y) / fFrame.Height();
}

// Both the drawing and LocateCurvePoint place handles through this method, so a change here moves
// what is seen and what can be grabbed. The centre is rounded to a whole pixel to keep the edges
// sharp.
PRect UITransferFunction::HandleSquare(PRect rect, CurvePoint const& point, float radius)
{
    const float cx = std::floor(rect.Width() * point.x + rect.left + 0.5f);
    const float cy = std::floor(rect.bottom - rect.Height() * point.y + 0.5f);
    PRect square(cx - radius, cy - radius, cx + radius, cy + radius);
    // A square that sticks out is shifted, not cut, so end points keep a full-sized handle: with
    // the left edge at 10 and a radius of 4, a point at x = 0 spans 10..18 instead of 6..14.
    if (square.left < rect.left)
        square.OffsetBy(rect.left - square.left, 0);
    else if (square.right > rect.right)
        square.OffsetBy(rect.right - square.right, 0);
    if (square.top < rect.top)
        square.OffsetBy(0, rect.top - square.top);
    else if (square.bottom > rect.bottom)
        square.OffsetBy(0, rect.bottom - square.bottom);
    return square;
}

int UITransferFunction::LocateCurvePoint(float x, float y) const
{
    const PPoint point(x, y);
    // Where handles overlap, the lowest index wins.
    for (int i = 0; i < fCurve.points.CountItems(); i++)
        if (HandleSquare(fFrame, fCurve.points[i], fHandleRadius).Contains(point))
            return i;
    return -1;
}

// Curvature is changed on a logarithmic scale, so equal steps multiply z by equal factors in
// either direction. The fallback of 0 is the logarithm of 1, so an unusable z is handled as if it
// were 1, the value a new point starts with.
float UITransferFunction::CurvatureLog(float z)
{
    // ln of 0 or of a negative number would poison every later step.
    if (!std::isfinite(z) || !(z > 0))
        return 0.0f;
    return std::log(z);
}

bool UITransferFunction::IsFalling(int segment) const
{
    const int count = fCurve.points.CountItems();
    if (segment < 0 || segment >= count)
        return false;
    // The segment of the last point takes the first point as its far end. A level segment counts
    // as not falling.
    const int next = segment + 1 < count ? segment + 1 : 0;
    return fCurve.points[segment].y > fCurve.points[next].y;
}

// A segment is known by the index of the point that stores its z and type. An x for which the
// curve reports no segment gives -1, which callers treat as nothing to bend.
int UITransferFunction::SegmentAt(float x) const
{
    bool inside = false;
    const int segment = fCurve.LocateCurvePointIndex(XToPercent(x), inside);
    return inside ? segment : -1;
}

// --- drawing ---------------------------------------------------------------------------------

void UITransferFunction::Render(PBufferWindow* buffer)
{
    if (buffer == nullptr)
        return;
    using namespace transfer_function_view;
    // The curve is drawn in the largest square that fits, anchored at the top left corner; any
    // remaining strip of a longer side is left unpainted here.
    const float side = std::min(fFrame.Width(), fFrame.Height());
    const PRect square(fFrame.left, fFrame.top, fFrame.left + side, fFrame.top + side);
    RenderTransferFunction(buffer, square, fCurve, kBackgroundToken, kCurveToken, fHandleRadius,
                           p_resolve_color(kHighlightedToken), p_resolve_color(kHandleToken),
                           fCentreLine);
}

// Paints one pixel column at a time, then the handles on top. The background and curve colours
// arrive as tokens and are resolved here, whereas the two handle colours must already be resolved.
void UITransferFunction::RenderTransferFunction(PBufferWindow* window, PRect rect,
                                                MultiSegmentCurve const& curve,
                                                std::uint32_t background,
                                                std::uint32_t curveColour, float handleRadius,
                                                std::uint32_t highlightedHandleColour,
                                                std::uint32_t handleColour, bool centreLine)
{
    const float W = rect.Width();
    const float H = rect.Height();
    // Written as !(W > 0) so that NaN is refused too; W is a divisor in the loop below.
    if (window == nullptr || !(W > 0) || !(H > 0) || !std::isfinite(W) || !std::isfinite(H))
        return;
    const std::uint32_t bg = p_resolve_color(background);
    const std::uint32_t fg = p_resolve_color(curveColour);
    const std::uint32_t light = OverlayColor(bg, transfer_function_view::kCentreLineOverlay);
    // Height of the centre line above the bottom edge, rounded to a whole pixel: H = 101 gives 51.
    const float mid = std::floor(0.5f * H + 0.5f);
    const float left = rect.left;
    const float top = rect.top;
    const float bottom = rect.bottom;
    // Only the columns the buffer can show are walked: a rectangle far
    // wider than the buffer costs no more than the buffer's width.
    const PRect frame = window->ClippingRectangle();
    float x = left;
    // Rounding up the distance from left keeps the columns on the same grid as without clipping,
    // so each one samples the same place of the curve. With left at 10 and the clip at 12.5,
    // drawing starts at 13.
    if (frame.left > x)
        x = left + std::ceil(frame.left - left);
    const float end = std::min(rect.right, frame.right);
    for (; x < end; x += 1) {
        // Each column samples the curve at its left edge, so the first one reads 0 and the last
        // one just below 1.
        const float v = curve.GetValue((x - left) / W);
        const float h = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) * H : 0.0f;
        // At least one pixel is filled, which keeps the curve visible where its value is 0.
        const float n = std::max(1.0f, std::floor(h));
        p_bufferfill_rectangle(window, PRect(x, bottom - n, x + 1, bottom), kDrawModeOpaque, fg);
        p_bufferfill_rectangle(window, PRect(x, top, x + 1, bottom - n), kDrawModeOpaque, bg);
        // Reduces to n < mid: the line is drawn only in columns whose fill ends below it, so it
        // seems to run behind the curve.
        if (centreLine && bottom - n > bottom - mid)
            p_bufferfill_rectangle(window, PRect(x, bottom - mid - 1, x + 1, bottom - mid),
                                   kDrawModeOpaque, light);
        // Smooths the top edge by blending the leftover fraction into the pixel above the fill.
        // With h = 30.25, n is 30 and the opacity is int(0.25 * 255) = 63. Where n was raised to 1
        // the difference is not positive and nothing is added. It has to follow the background
        // fill, which would otherwise cover it.
        if (h - n > 0) {
            const auto a = std::uint32_t(int((h - n) * 255));
            p_bufferfill_rectangle(window, PRect(x, bottom - n - 1, x + 1, bottom - n),
                                   kDrawModeOpaque, OverlayColor(bg, a << 24 | (fg & 0xFFFFFFu)));
        }
    }
    // A radius of 0 or less draws the curve alone, without handles.
    if (!(handleRadius > 0))
        return;
    for (int i = 0; i < curve.points.CountItems(); i++) {
        const CurvePoint& point = curve.points[i];
        p_bufferfill_rectangle(window, HandleSquare(rect, point, handleRadius), kDrawModeOpaque,
                               point.highlighted ? highlightedHandleColour : handleColour);
    }
}

// The sign fills a box of 10 by 10 pixels whose top left corner is p; its arms are 2 pixels thick
// and cross in the middle.
void UITransferFunction::RenderSmallPlusSign(PBufferWindow* window, PPoint p, std::uint32_t colour)
{
    if (window == nullptr)
        return;
    p_bufferfill_rectangle(window, PRect(p.x + 4, p.y, p.x + 6, p.y + 10), kDrawModeOpaque, colour);
    p_bufferfill_rectangle(window, PRect(p.x, p.y + 4, p.x + 10, p.y + 6), kDrawModeOpaque, colour);
}

// --- changes ---------------------------------------------------------------------------------

void UITransferFunction::CurveChanged()
{
    // The pointer handlers call this with the view lock held, so the owner's function runs under
    // that lock.
    if (fCurveChangedFunction) {
        // A copy: the call may replace the function.
        const CurveChangedFunction function = fCurveChangedFunction;
        function(this);
    }
}

// Takes a value in the caller's units and range. False means that the index or the number was
// refused and nothing changed; true means that the owner has been told.
bool UITransferFunction::SetPointX(int index, float value, float minimum, float maximum)
{
    const int count = fCurve.points.CountItems();
    if (index < 0 || index >= count || std::isnan(value))
        return false;
    float x = transfer_function_view::ShareOfRange(value, minimum, maximum);
    // The end points keep their x whatever was typed, so the curve goes on covering the full 0..1.
    // The call still counts as a change.
    if (index == 0)
        x = 0;
    else if (index == count - 1)
        x = 1;
    // The typed x pushes its neighbours as a drag does, so the points stay
    // in x order (the curve's search relies on it).
    for (int i = 0; i < index; i++)
        if (fCurve.points[i].x > x)
            fCurve.points[i].x = x;
    // With points at 0, 0.3, 0.6 and 1, moving index 1 to 0.7 also lifts index 2 to 0.7 and leaves
    // the last at 1.
    for (int i = index + 1; i < count; i++)
        if (fCurve.points[i].x < x)
            fCurve.points[i].x = x;
    fCurve.points[index].x = x;
    Invalidate();
    CurveChanged();
    return true;
}

bool UITransferFunction::SetPointY(int index, float value, float minimum, float maximum)
{
    if (index < 0 || index >= fCurve.points.CountItems() || std::isnan(value))
        return false;
    // Height has no order to keep, so the neighbours are left alone and the end points can be set
    // as well.
    fCurve.points[index].y = transfer_function_view::ShareOfRange(value, minimum, maximum);
    Invalidate();
    CurveChanged();
    return true;
}

bool UITransferFunction::StepCurvature(int segment, float step)
{
    if (segment < 0 || segment >= fCurve.points.CountItems())
        return false;
    // A falling segment takes the step with the opposite sign, the same rule that DragCurvature
    // applies through its factor.
    if (IsFalling(segment))
        step = -step;
    CurvePoint& point = fCurve.points[segment];
    const float z = std::exp(
        std::clamp(CurvatureLog(point.z) + step, -kCurvatureLogLimit, kCurvatureLogLimit));
    // Once the limit is reached, further steps give the same z; returning here spares the owner a
    // notification and the view a redraw.
    if (z == point.z)
        return false;
    point.z = z;
    Invalidate();
    CurveChanged();
    return true;
}

// --- pointer ---------------------------------------------------------------------------------

void UITransferFunction::SetCursorShape(int shape)
{
    fCursorShape = shape;
    UICursor::SetTo(CursorShape(shape), Window());
}

void UITransferFunction::MouseMoved(PPoint point, UITransitMode mode, PMessage*)
{
    UIViewLock lock(ElementWindow());
    const bool exited = int(mode) == 3;
    // Leaving the element counts as being over no handle, wherever the last point lies, so the
    // highlight is cleared below.
    const int index = exited ? -1 : LocateCurvePoint(point.x, point.y);
    const int count = fCurve.points.CountItems();
    if (index >= 0) {
        // Moving within the handle that is already lit needs no redraw or cursor change.
        if (fCurve.points[index].highlighted)
            return;
        // The old flag is cleared before the new one is set, so that one handle at most is lit.
        // The bounds check covers an index left over from a longer curve.
        if (fHighlighted >= 0 && fHighlighted < count)
            fCurve.points[fHighlighted].highlighted = false;
        fCurve.points[index].highlighted = true;
        fHighlighted = index;
        // The end points get the vertical cursor because a drag can change only their y.
        SetCursorShape(index == 0 || index == count - 1 ? kCursorResizeUpDown : kCursorResizeAll);
        Invalidate();
        return;
    }
    if (fHighlighted >= 0) {
        if (fHighlighted < count)
            fCurve.points[fHighlighted].highlighted = false;
        fHighlighted = -1;
        Invalidate();
        SetCursorShape(kCursorArrow);
    }
}

PString UITransferFunction::LabelText(float x) const
{
    PString text;
    if (fValueLabelFunction)
        fValueLabelFunction(x, text);
    return text;
}

void UITransferFunction::ShowLabel(float x, PPoint at)
{
    UIWindowBase* window = Window();
    if (!fValueLabelFunction || window == nullptr)
        return;
    const PString text = LabelText(x);
    // The first call creates the label and later ones reuse it, as happens when DragPoint follows
    // MouseDown within one press.
    if (fLabel == nullptr) {
        fLabel = new TextLayer(window, at, text.String(), transfer_function_view::kLabelBackground,
                               nullptr, 0, TEXT_LAYER_TOP_LEFT, 4,
                               transfer_function_view::kLabelEdge, 2, 4);
        return;
    }
    // An empty text leaves the previous wording in place while the label still moves.
    if (!text.IsEmpty())
        fLabel->SetText(text.String(), transfer_function_view::kLabelBackground, 0);
    fLabel->SetPos(at);
}

void UITransferFunction::RemoveLabel()
{
    // Deleting null does nothing, so this may be called whether or not a label was shown. Clearing
    // the pointer lets the next ShowLabel create a new one.
    delete fLabel;
    fLabel = nullptr;
}

// Button value 1 adds, removes, moves and bends; any other value opens the value editor on a
// handle or changes the segment under the pointer. Control, or a second click, turns a press of
// button 1 into adding or removing a point.
void UITransferFunction::MouseDown(PPoint point, int buttons, int modifiers, int clicks)
{
    using namespace transfer_function_view;
    UIWindowBase* window = Window();
    const bool control = (modifiers & kControlKey) != 0;
    // These carry the decision out of the locked block, since the drags must start after the lock
    // is released.
    int dragPoint = -1;
    int dragSegment = -1;
    bool created = false;
    {
        UIViewLock lock(ElementWindow());
        const int count = fCurve.points.CountItems();
        if (count == 0)
            return;
        const int hit = LocateCurvePoint(point.x, point.y);
        if (buttons != 1) {
            if (hit >= 0) {
                if (window != nullptr) {
                    if (UIElement* editor = GenerateCurveValueEditor(hit); editor != nullptr)
                        (void)window->OpenStandardModalLayer(
                            PRect(point.x, point.y, point.x, point.y), UISide(0), editor, nullptr,
                            UIWindowBase::MODAL_NO_BUTTONS, 0, std::function<void()>(), true,
                            false, false, false, -1, -1, nullptr, nullptr);
                }
                return;
            }
            bool inside = false;
            CurvePoint* start = fCurve.LocateCurvePoint(XToPercent(point.x), inside);
            if (start == nullptr)
                return;
            // Control straightens out the stored curvature to 1, whose logarithm is 0. Otherwise
            // the press switches between the two exponential types; a segment of another type
            // keeps its type.
            if (control)
                start->z = 1.0f;
            else if (start->type == CurveExponential)
                start->type = CurveExponentialConnected;
            else if (start->type == CurveExponentialConnected)
                start->type = CurveExponential;
            CurveChanged();
            Invalidate();
            return;
        }
        // On a handle the label gets the point's own x rather than the pointer's, so grabbing a
        // handle off its centre still reports the stored value.
        if ((control || hit >= 0) && fValueLabelFunction) {
            float x = XToPercent(point.x);
            if (hit == 0)
                x = 0;
            else if (hit == count - 1)
                x = 1;
            else if (hit > 0)
                x = fCurve.points[hit].x;
            ShowLabel(x, PPoint(point.x + kLabelOffsetX, point.y + kLabelOffsetY));
        }
        if (clicks > 1 || control) {
            if (hit >= 0) {
                // Keeps the first and the last point.
                fCurve.RemovePoint(hit, false);
                // The removal shortens the list, so an index that now lies past its end is
                // dropped.
                if (fHighlighted >= fCurve.points.CountItems())
                    fHighlighted = -1;
                CurveChanged();
                Invalidate();
                // This path returns early and does not reach the removal at the end of the method.
                RemoveLabel();
                return;
            }
            const float x = std::clamp(XToPercent(point.x), 0.0f, 1.0f);
            const float y = std::clamp(YToPercent(point.y), 0.0f, 1.0f);
            // std::clamp lets NaN through, and a frame without size can produce it as 0 / 0. Such
            // a point must not enter the curve.
            if (!std::isfinite(x) || !std::isfinite(y)) {
                RemoveLabel();
                return;
            }
            // Done before the insertion, because afterwards the old index may name a different
            // point.
            if (fHighlighted >= 0 && fHighlighted < count)
                fCurve.points[fHighlighted].highlighted = false;
            fHighlighted = fCurve.AddPoint(x, y, 1.0f, CurveExponentialConnected, true);
            CurveChanged();
            Invalidate();
            SetCursorShape(kCursorResizeAll);
            // The new point is dragged by the same press that created it.
            dragPoint = fHighlighted;
            created = true;
        } else {
            dragPoint = hit;
            // A handle takes precedence; the segment beneath is looked up only when none was hit.
            dragSegment = hit < 0 ? SegmentAt(point.x) : -1;
        }
    }
    if (window == nullptr) {
        UIViewLock lock(ElementWindow());
        RemoveLabel();
        return;
    }
    // A new point follows the pointer at once, while an existing point or a segment waits until
    // the window reports a drag. A plain click therefore leaves the curve as it is and shows the
    // short help.
    if (created) {
        DragPoint(dragPoint, point);
    } else if (window->IsDrag()) {
        if (dragPoint >= 0)
            DragPoint(dragPoint, point);
        else if (dragSegment >= 0)
            DragCurvature(dragSegment, point);
    } else if (clicks <= 1 && !control) {
        window->ExecuteFromMainThread(
            [window, point] { window->ShowHelpText(kShortHelpText, point, nullptr); });
    }
    UIViewLock lock(ElementWindow());
    RemoveLabel();
}

void UITransferFunction::DragPoint(int index, PPoint press)
{
    using namespace transfer_function_view;
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    // The pointer may leave the frame during a drag; the label stays at the nearest place within
    // it, plus its offset.
    auto labelPoint = [this](PPoint p) {
        return PPoint(std::clamp(p.x, fFrame.left, fFrame.right) + kLabelOffsetX,
                      std::clamp(p.y, fFrame.top, fFrame.bottom) + kLabelOffsetY);
    };
    {
        UIViewLock lock(ElementWindow());
        const int last = fCurve.points.CountItems() - 1;
        if (fValueLabelFunction) {
            float x = XToPercent(press.x);
            if (index == 0)
                x = 0;
            else if (index == last)
                x = 1;
            ShowLabel(x, labelPoint(press));
        }
    }
    window->TrackMouse(
        [this, index, labelPoint](PPoint p) {
            UIViewLock lock(ElementWindow());
            const int count = fCurve.points.CountItems();
            // The lock is free between moves, so the curve may have become shorter since the
            // press; the index is checked again each time.
            if (index >= count)
                return;
            float px = XToPercent(p.x);
            float py = YToPercent(p.y);
            if (index == 0)
                px = 0;
            else if (index == count - 1)
                px = 1;
            // Skipping the move leaves the point at its last good place.
            if (!std::isfinite(px) || !std::isfinite(py))
                return;
            px = std::clamp(px, 0.0f, 1.0f);
            py = std::clamp(py, 0.0f, 1.0f);
            if (fValueLabelFunction && fLabel != nullptr) {
                const PString text = LabelText(px);
                if (!text.IsEmpty()) {
                    fLabel->SetText(text.String(), kLabelBackground, 0);
                    fLabel->SetPos(labelPoint(p));
                }
            }
            // Pushed neighbours do not spring back. With points at 0, 0.4, 0.6 and 1, dragging
            // index 1 to 0.7 moves index 2 to 0.7, and returning to 0.5 leaves index 2 there.
            for (int i = 0; i < index; i++)
                if (fCurve.points[i].x > px)
                    fCurve.points[i].x = px;
            for (int i = index + 1; i < count; i++)
                if (fCurve.points[i].x < px)
                    fCurve.points[i].x = px;
            fCurve.points[index].x = px;
            fCurve.points[index].y = py;
            CurveChanged();
            Invalidate();
        },
        true);
}

void UITransferFunction::DragCurvature(int segment, PPoint press)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    float start = 0;
    float factor = 1;
    {
        UIViewLock lock(ElementWindow());
        if (segment < 0 || segment >= fCurve.points.CountItems())
            return;
        // The direction and starting curvature are read once, before tracking, so every move is
        // measured against the state at the press.
        factor = IsFalling(segment) ? -1.0f : 1.0f;
        start = CurvatureLog(fCurve.points[segment].z);
        SetCursorShape(kCursorResizeUpDown);
    }
    window->TrackMouse(
        [this, segment, press, start, factor](PPoint p) {
            UIViewLock lock(ElementWindow());
            if (segment >= fCurve.points.CountItems())
                return;
            // The whole distance from the press is applied to the starting logarithm, so rounding
            // does not build up and returning to the press height restores the curvature, provided
            // it began within the limits. Moving down by kCurvatureDragPixels on a rising segment
            // multiplies z by e, about 2.718.
            const float L = std::clamp(start + factor * (p.y - press.y) / kCurvatureDragPixels,
                                       -kCurvatureLogLimit, kCurvatureLogLimit);
            if (!std::isfinite(L))
                return;
            const float c = std::exp(L);
            CurvePoint& point = fCurve.points[segment];
            // Purely sideways moves, and moves beyond the limit, end here without a notification.
            if (c == point.z)
                return;
            point.z = c;
            CurveChanged();
            Invalidate();
        },
        true);
    UIViewLock lock(ElementWindow());
    // MouseMoved goes back to the arrow only when a handle was highlighted, so the cursor set for
    // this drag has to be reset here.
    SetCursorShape(kCursorArrow);
}

void UITransferFunction::MouseWheel(PPoint point, float delta, int)
{
    UIViewLock lock(ElementWindow());
    const int segment = SegmentAt(point.x);
    if (segment < 0)
        return;
    // Only the sign of delta counts, not its size: a positive delta lowers the logarithm on a
    // rising segment and raises it on a falling one.
    StepCurvature(segment, delta > 0 ? -kCurvatureWheelStep : kCurvatureWheelStep);
}

// --- point value editor ----------------------------------------------------------------------

void UITransferFunction::GetValueRanges(float& xMin, float& xMax, float& yMin, float& yMax) const
{
    // Defaults first: without a range function, or where it leaves a bound untouched, the editor
    // works in plain 0..1.
    xMin = 0;
    xMax = 1;
    yMin = 0;
    yMax = 1;
    if (fValueRangeFunction)
        fValueRangeFunction(xMin, xMax, yMin, yMax);
}

UIElement* UITransferFunction::GenerateCurveValueEditor(int index)
{
    using namespace transfer_function_view;
    const int count = fCurve.points.CountItems();
    if (count == 0)
        return nullptr;
    // An index out of range is moved to the nearest point, and the callbacks below capture this
    // corrected index.
    index = std::clamp(index, 0, count - 1);
    const CurvePoint& point = fCurve.points[index];
    float xMin = 0, xMax = 1, yMin = 0, yMax = 1;
    GetValueRanges(xMin, xMax, yMin, yMax);

    // Both fields use the same column, wide enough for the longest label, so their inputs line up.
    const float labelColumn =
        std::max({SystemTextWidth("Percentage:"), SystemTextWidth(kYLabel),
                  SystemTextWidth(kXLabel)}) +
        10;
    const float fieldWidth = SystemTextWidth("21000.1234567") + 10;
    const std::weak_ptr<char> alive = fLifeToken;

    auto* xField = new UITextControl(kXLabel, labelColumn, kTextFieldFlags);
    // The x is shown as the nearest whole number: 0.5 in a range of 0..127 gives floor(63.5 +
    // 0.5), shown as "64.0000".
    xField->SetText(FormatNumber(std::floor(point.x * (xMax - xMin) + xMin + 0.5f)));
    xField->SetHelpText("MIDI CC or automation value.\nThe first and last value must always exist.");
    xField->AddLayoutRule(UI_SET_PREFW, labelColumn + fieldWidth);
    // The ends are locked here because SetPointX would put them back at 0 and 1 anyway.
    xField->SetEnabled(index != 0 && index != count - 1);
    xField->OnEnter([this, alive, index](UITextControl* field) {
        // The lock is taken through the field's window because this element may already be gone;
        // the token has to be checked before any member is used.
        UIViewLock lock(field->ElementWindow());
        if (alive.expired() || field->WasCancelled())
            return;
        // The range is asked for again, since it may have changed after the editor was built.
        float lo = 0, hi = 1, unusedLow = 0, unusedHigh = 1;
        GetValueRanges(lo, hi, unusedLow, unusedHigh);
        // The field is rewritten from the stored point, so typing 200 in a range of 0..127 comes
        // back as 127. The curve keeps fractions that the display rounds away: 63.4 is stored as
        // typed but shown as 63.
        if (SetPointX(index, PString(field->Text()).ToFloat(), lo, hi))
            field->SetText(FormatNumber(
                std::floor(fCurve.points[index].x * (hi - lo) + lo + 0.5f)));
    });

    auto* yField = new UITextControl(kYLabel, labelColumn, kTextFieldFlags);
    // Unlike x, the y keeps its fraction, shown to four decimals.
    yField->SetText(FormatNumber(point.y * (yMax - yMin) + yMin));
    yField->SetHelpText("Value assigned to the MIDI CC or automation.");
    yField->AddLayoutRule(UI_SET_PREFW, labelColumn + fieldWidth);
    yField->OnEnter([this, alive, index](UITextControl* field) {
        UIViewLock lock(field->ElementWindow());
        if (alive.expired() || field->WasCancelled())
            return;
        float unusedLow = 0, unusedHigh = 1, lo = 0, hi = 1;
        GetValueRanges(unusedLow, unusedHigh, lo, hi);
        // The written-back text shows the height actually stored, after it was held within the
        // range.
        if (SetPointY(index, PString(field->Text()).ToFloat(), lo, hi))
            field->SetText(FormatNumber(fCurve.points[index].y * (hi - lo) + lo));
    });

    auto* group = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    group->AddElement(xField);
    group->AddElement(yField);
    return group;
}
