#pragma once

#include "engine/shaping/MultiSegmentCurve.h"
#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"
#include "ui/elements/UIElement.h"

#include <cstdint>
#include <functional>
#include <memory>

class PBufferWindow;
class TextLayer;

// UITransferFunction: the element that shows and edits the transfer curve of
// a controller assignment (input 0..1 along x, share of the range 0..1 along
// y). Handles are dragged (pushing their neighbours, so the x order holds),
// created and removed with Control or a double click; the curvature of a
// segment follows a vertical drag or the wheel; a right click toggles the
// segment's type, with Control resets its curvature, and on a handle opens
// the point value editor. Its static drawing routines also draw the curve
// thumbnails of the controller rows and dialogs.
//
// The element owns its curve; the owner learns of every change through
// fCurveChangedFunction and reads the curve back with Curve() there.
//
// Threads: presses and drags run on the window's input thread, wheel turns
// on the main thread, each under the window's view lock, which they take
// themselves; the function members are called with it held. The point value
// editor is a layer of its own that may outlive the element: its fields do
// nothing once the element is gone.
class UITransferFunction : public UIElement
{
public:
    using CurveChangedFunction = std::function<void(UITransferFunction*)>;
    // The value label's text for an input value x (0..1).
    using ValueLabelFunction = std::function<void(float x, PString& text)>;
    // The ranges the point value editor shows x and y in.
    using ValueRangeFunction =
        std::function<void(float& xMin, float& xMax, float& yMin, float& yMax)>;

    static constexpr int kControlKey = 2; // modifier bit of a press
    // Curvatures are stepped as logarithms within this bound.
    static constexpr float kCurvatureLogLimit = 2.5f;
    // Pixels of vertical drag per factor e of curvature.
    static constexpr float kCurvatureDragPixels = 20.0f;
    static constexpr float kCurvatureWheelStep = 0.1f;

    static constexpr const char* kHelpText =
        "[b]Create/delete end-points[/b]: [d1]Ctrl-click or double-click\n[b]Edit end-point "
        "value[/b]:[t1]Right-click on end-point\n[b]Change curve type[/b]:[t1]Right-click\n[b]Reset "
        "curve[/b]:[t1]Ctrl+Right-click\n[b]Change curvature:[/b][t1]Drag vertically or use the "
        "mouse wheel\n";
    static constexpr const char* kShortHelpText =
        "[b]Create/delete end-points[/b]: [d1]Ctrl-click or double-click\n[b]Change curve "
        "type[/b]:[t1]Right-click\n[b]Reset curve[/b]:[t1]Ctrl+Right-click\n[b]Change "
        "curvature:[/b][t1]Drag vertically or use the mouse wheel";

    explicit UITransferFunction(MultiSegmentCurve const& curve);
    ~UITransferFunction() override;
    UITransferFunction(const UITransferFunction&) = delete;
    UITransferFunction& operator=(const UITransferFunction&) = delete;

    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseMoved(PPoint point, UITransitMode mode, PMessage* message) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;

    // Replaces the curve with a copy and invalidates; calls nothing.
    void SetCurve(MultiSegmentCurve const& curve);
    MultiSegmentCurve& Curve() { return fCurve; }
    MultiSegmentCurve const& Curve() const { return fCurve; }

    void SetCentreLine(bool on);
    bool CentreLine() const { return fCentreLine; }
    float HandleRadius() const { return fHandleRadius; }
    int HighlightedIndex() const { return fHighlighted; }
    // The cursor shape this element last set (kCursorArrow before any).
    int CursorShapeShown() const { return fCursorShape; }

    // Over the element's frame, unclamped: (x - left) / W and
    // (bottom - y) / H.
    float XToPercent(float x) const;
    float YToPercent(float y) const;
    // The first point whose handle square holds (x, y), else -1.
    int LocateCurvePoint(float x, float y) const;

    // The editor of point `index` (clamped into the curve): "CC Value:" and
    // "Assigned Value:" fields in the ranges of fValueRangeFunction. A new
    // element owned by the caller; null for a curve without points.
    UIElement* GenerateCurveValueEditor(int index);

    // What the point value editor's fields store: the typed value clamped
    // to [minimum, maximum] and mapped onto 0..1 (0 for an empty range). A
    // typed x pushes the neighbours as a drag does; the first point stays at
    // x 0, the last at 1. Calls the curve-changed function. False when the
    // index is outside the curve or the value is not a number.
    bool SetPointX(int index, float value, float minimum, float maximum);
    bool SetPointY(int index, float value, float minimum, float maximum);

    // Steps the curvature of the segment that starts at `segment` by `step`
    // in the logarithm (negated for a falling segment), within e^+-2.5. A
    // curvature that is not a positive number counts as 1. True when it
    // changed (the curve-changed function was called).
    bool StepCurvature(int segment, float step);

    // The handle square of a point in `rect`: centred on the point's pixel,
    // `radius` on each side, shifted (not clipped) into the rectangle.
    static PRect HandleSquare(PRect rect, CurvePoint const& point, float radius);
    // A curvature as a logarithm to step from; a non-positive or non-finite
    // one (a damaged record, a typed value) counts as 1.
    static float CurvatureLog(float z);

    // Draws `curve` into `rect` of the buffer: the background and curve
    // colours may be colour tokens or ARGB values; the two handle colours are
    // ARGB; a handle radius of 0 draws no handles.
    static void RenderTransferFunction(PBufferWindow* window, PRect rect,
                                       MultiSegmentCurve const& curve, std::uint32_t background,
                                       std::uint32_t curveColour, float handleRadius,
                                       std::uint32_t highlightedHandleColour,
                                       std::uint32_t handleColour, bool centreLine);
    // A plus mark 10 pixels wide with 2-pixel bars, its left-top at `p`.
    static void RenderSmallPlusSign(PBufferWindow* window, PPoint p, std::uint32_t colour);

    // Set by the owner; empty ones are skipped.
    CurveChangedFunction fCurveChangedFunction;
    ValueLabelFunction fValueLabelFunction;
    ValueRangeFunction fValueRangeFunction;

private:
    bool IsFalling(int segment) const;
    // The segment under the pointer's x, -1 when the pointer is in none.
    int SegmentAt(float x) const;
    void CurveChanged();
    void SetCursorShape(int shape);
    void ShowLabel(float x, PPoint at);
    void RemoveLabel();
    PString LabelText(float x) const;
    void DragPoint(int index, PPoint press);
    void DragCurvature(int segment, PPoint press);
    void GetValueRanges(float& xMin, float& xMax, float& yMin, float& yMax) const;

    MultiSegmentCurve fCurve;
    float fHandleRadius = 3.0f;
    bool fCentreLine = false;
    int fHighlighted = -1;
    int fCursorShape = 0;
    TextLayer* fLabel = nullptr; // owned; only while a press lasts
    // Held by the element; the point value editor's fields keep a weak
    // reference and do nothing once it has expired.
    std::shared_ptr<char> fLifeToken;
};
