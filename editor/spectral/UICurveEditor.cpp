// The curve editor: construction, binding, the axis mapping and drawing.

#include "editor/spectral/UICurveEditor.h"

#include "engine/parameters/MIDIParameter.h"
#include "engine/shaping/FreqEnvelopeArray.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PLineDrawing.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/colour/UIColor.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>

// Maps, draws and hit-tests a curve over a zoomable horizontal axis and a linear vertical one.
// AxisPositionOf and AxisValueAt hold the horizontal mapping and its inverse; the member
// conversions pass them the editor's fields as an Axis, so drawing and pointer handling agree.
// Render first settles which curve is current, then calls RenderTransferFunction once for an
// edited curve or once per active slot in live mode, and draws the value scale last. The setters
// only store state and, with few exceptions, invalidate. The live redraw belongs to a window, so
// it is dropped on detaching and added again on attaching.
int use_db_for_percent = 0;
int use_quarternotes_for_labels = 0;

namespace
{

constexpr UIFlags kCurveEditorFlags = UI_WILL_DRAW | UI_SHOW_HELP_TEXT |
                                      UI_REQUIRES_MOUSE_DOWN_EVENTS |
                                      UI_REQUIRES_MOUSE_MOVED_EVENTS;
constexpr UIFlags kCurveViewFlags =
    UI_WILL_DRAW | UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_REQUIRES_MOUSE_MOVED_EVENTS;
// The low 16 bits of a token stay free for a modifier (bits 8 to 15) and its amount (bits 0 to 7):
// 0x260000 | 0x0D00 | 0xC0 gives 0x260DC0.
constexpr std::uint32_t kFillToken = 0x260000;
constexpr std::uint32_t kLineToken = 0x270000;
constexpr std::uint32_t kHoverToken = 0x280000;
constexpr std::uint32_t kHandleToken = 0x290000;
// Modifier 13: white, or black on a light colour, with the amount as alpha.
constexpr std::uint32_t kContrastModifier = 0x0D00;
constexpr std::uint32_t kScaleLabelAlpha = 0xC0;
// Modifier 3: the colour with the amount as alpha.
constexpr std::uint32_t kAlphaModifier = 0x0300;
constexpr std::uint32_t kScaleBackingAlpha = 0xB0;

// Half the width of the letter "o" in the default font, so that handles grow with the text size: a
// width of 7 gives 4. Without a font engine, or for a width under 5, it is 3.
float HandleRadius()
{
    PFontEngine* engine = PFontEngine::Default();
    if (engine == nullptr)
        return 3;
    std::int32_t width = 0;
    std::int32_t height = 0;
    engine->GetTextSize("o", &width, &height, nullptr);
    return width < 5 ? 3.0f : float((width + 1) / 2);
}

// This and the next three predicates choose the formula in AxisPositionOf and AxisValueAt. A kind
// that none of them accepts maps to 0 in both directions, so a new kind has to be added to one of
// them.
bool IsLog10(FrequencyScaleKind kind)
{
    return kind == kFrequencyScaleLog10;
}

bool IsLog2(FrequencyScaleKind kind)
{
    return kind == kFrequencyScaleLog2Hz || kind == kFrequencyScaleLog2A ||
           kind == kFrequencyScaleLog2C;
}

bool IsLinear(FrequencyScaleKind kind)
{
    return kind == kFrequencyScaleLinear || kind == kFrequencyScaleHarmonics ||
           kind == kFrequencyScaleTime;
}

// Folded kinds always show hMin to hMax in full: neither direction of the mapping reads the axis's
// from and to for them.
bool IsFolded(FrequencyScaleKind kind)
{
    return kind == kFrequencyScaleHarmonicOctave || kind == kFrequencyScaleNoteOctave;
}

// The mapping shared by drawing, hit tests and pointer conversions; an
// empty range maps everything to 0 instead of dividing by zero.
float AxisPositionOf(const UICurveEditor::Axis& axis, float v, float W)
{
    const float span = axis.hMax - axis.hMin;
    if (IsLinear(axis.kind)) {
        // The visible ends as values. With hMin 0, hMax 1000, from 0.25 and to 0.75 they are 250
        // and 750, so in a width of 200 the value 500 lands at (500 - 250) * 200 / 500 = 100.
        const float fromV = axis.hMin + axis.from * span;
        const float toV = axis.hMin + axis.to * span;
        return toV != fromV ? (v - fromV) * W / (toV - fromV) : 0;
    }
    if (IsLog10(axis.kind) || IsLog2(axis.kind)) {
        const bool ten = IsLog10(axis.kind);
        // Logarithmic kinds run over exponents from 0 to log(hMax), so from = 0 stands for the
        // value 1 and hMin plays no part. With hMax 10000, from 0.5, to 1 and W 200, the value
        // 1000 lands at 200 * (3 - 2) / 2 = 100.
        const float lg = ten ? std::log10(axis.hMax) : std::log2(axis.hMax);
        // Zero and negative values have no logarithm: they are placed where 0.01 would be, which
        // is left of the value 1.
        const float lv = ten ? std::log10(std::max(v, 0.01f)) : std::log2(std::max(v, 0.01f));
        const float den = (axis.to - axis.from) * lg;
        // An hMax of 1 makes the denominator 0, and one of 0 or less makes it infinite or NaN;
        // both give position 0.
        return den != 0 && std::isfinite(den) ? W * (lv - axis.from * lg) / den : 0;
    }
    if (IsFolded(axis.kind))
        return span != 0 ? (v - axis.hMin) * W / span : 0;
    return 0;
}

// The inverse of AxisPositionOf and to be changed together with it. Pixels outside 0 to W
// extrapolate, since nothing is clamped here; a frame without width gives the value at the start
// of the view.
float AxisValueAt(const UICurveEditor::Axis& axis, float px, float W)
{
    const float span = axis.hMax - axis.hMin;
    const float p = W > 0 ? px / W : 0;
    if (IsLinear(axis.kind)) {
        const float fromV = axis.hMin + axis.from * span;
        const float toV = axis.hMin + axis.to * span;
        return fromV + (toV - fromV) * p;
    }
    if (IsLog10(axis.kind) || IsLog2(axis.kind)) {
        const bool ten = IsLog10(axis.kind);
        const float lg = ten ? std::log10(axis.hMax) : std::log2(axis.hMax);
        // The pixel interpolates the exponent, not the value: with hMax 10000, from 0.5, to 1 and
        // the middle pixel, e = 2 + 2 * 0.5 = 3, which is the value 1000.
        const float e = axis.from * lg + (axis.to - axis.from) * lg * p;
        return ten ? std::pow(10.0f, e) : std::exp2(e);
    }
    if (IsFolded(axis.kind))
        return axis.hMin + span * p;
    return 0;
}

std::uint32_t FullSaturation(std::uint32_t colour)
{
    const std::uint32_t hsv = ConvertRGBToHSV(colour);
    // Keeps the upper two bytes of the packed HSV colour and sets the lower two to 255.
    return ConvertHSVToRGB((hsv & 0xFFFF0000u) | 0xFFFFu);
}

void Blend(PBufferWindow* window, PRect r, std::uint32_t colour)
{
    // The top byte is the alpha; the blending mode is needed only when it is below 255.
    p_bufferfill_rectangle(window, r, (colour >> 24) < 0xFF ? kDrawModeBlend : kDrawModeOpaque,
                           colour);
}

} // namespace

// The 1 by 1 frame is a placeholder. The curve is not owned and may be null: drawing and hit tests
// then do nothing.
UICurveEditor::UICurveEditor(MultiSegmentCurve* curveIn, float hMin, float hMax, float vMin,
                             float vMax)
    : UIElement(PRect(0, 0, 1, 1), nullptr, kCurveEditorFlags, 1, 64000, 1, 64000, 0, 0),
      curve(curveIn), h_min(hMin), h_max(hMax), v_min(vMin), v_max(vMax),
      handle_radius(HandleRadius()), label_format("%.0f ▸ %.3f"),
      scale_text(new PText2("", nullptr, 0xA0FFFFFFu))
{
    label_formatter = [this](float x, PString& out) { DefaultLabelFormatter(x, out); };
}

// Neither the curve nor the keyframe array is taken from `other`, so the copy draws nothing until
// SetCurve. Its label_formatter stays empty as well, unlike in the other constructor.
UICurveEditor::UICurveEditor(UICurveEditor* other)
    : UIElement(other->Frame(), nullptr, kCurveViewFlags, 1, 64000, 1, 64000, 0, 0),
      h_min(other->h_min), h_max(other->h_max), v_min(other->v_min), v_max(other->v_max),
      scale_kind(other->scale_kind), handle_radius(HandleRadius()), label_format("%.0f ▸ %.3f"),
      scale_text(new PText2("", nullptr, 0xA0FFFFFFu)), fShowsScale(false)
{
}

UICurveEditor::~UICurveEditor()
{
    // Cleared first, so that a step of the live animation that still runs returns false.
    live_mode = false;
    RemoveLabel();
    if (Window() != nullptr && live_window != nullptr && live_animation != nullptr)
        live_window->RemoveAnimation(live_animation);
    delete scale_text;
}

void UICurveEditor::AttachedToWindow()
{
    // Live mode outlasts a move to another window (its panel's live button
    // still shows it): the redraw starts again in the new one.
    if (live_mode)
        StartLiveAnimation();
    UIElement::AttachedToWindow();
}

void UICurveEditor::DetachedFromWindow()
{
    // The live animation's step refers to this editor: it must not outlive
    // the editor's place in the window (an editor removed from its panel is
    // destroyed later, outside any window). Live mode itself stays.
    if (live_window != nullptr && live_animation != nullptr)
        live_window->RemoveAnimation(live_animation);
    // Has to be null again: StartLiveAnimation does nothing while a handle is set, and the redraw
    // would not resume in the next window.
    live_animation = nullptr;
    live_window = nullptr;
    RemoveLabel();
    UIElement::DetachedFromWindow();
}

void UICurveEditor::StartLiveAnimation()
{
    UIWindowBase* window = Window();
    // Without a window there is nothing to animate; AttachedToWindow calls again once live mode is
    // on and a window exists. The second test keeps a single animation running.
    if (window == nullptr || live_animation != nullptr)
        return;
    live_window = window;
    // Redraws the live display for as long as live mode lasts: ambient, so
    // that a driver waiting for the window does not wait for it.
    live_animation = window->AddAmbientAnimation([this](unsigned long long) {
        Invalidate(Frame(), false, UIWindowBase::kInvalidateAmbient);
        return live_mode;
    });
}

void UICurveEditor::SetFrom(float from)
{
    // A fraction of the axis, not a value on it: 0 is its start and 1 its end.
    view_from = from;
    Invalidate(false);
}

void UICurveEditor::SetTo(float to)
{
    view_to = to;
    Invalidate(false);
}

void UICurveEditor::SetFromTo(float from, float to, bool animating)
{
    view_from = from;
    view_to = to;
    if (animating)
        Invalidate(Frame(), false, 1);
    else
        Invalidate(false);
}

void UICurveEditor::SetFrequencyScaleKind(FrequencyScaleKind kind)
{
    scale_kind = kind;
    Invalidate(false);
}

void UICurveEditor::SetHorizontalRange(float minimum, float maximum)
{
    h_min = minimum;
    h_max = maximum;
    Invalidate(false);
}

// Stores the range without invalidating, so it shows at the next redraw.
void UICurveEditor::SetVerticalRange(float minimum, float maximum)
{
    v_min = minimum;
    v_max = maximum;
}

void UICurveEditor::SetCurve(MultiSegmentCurve* curveIn, FreqEnvelopeArray* array)
{
    // The curve and its array change together under the view lock, so that a render cannot resolve
    // the new curve against the old array.
    UIViewLock lock(ElementWindow());
    curve = curveIn;
    envelope_array = array;
    // The range is settled before the single Invalidate below, hence the false.
    if ((flags & CURVE_AUTO_RANGE) != 0)
        RecalculateBiggestValue(false);
    Invalidate(false);
}

// Compares the stored pointer only by address and never follows it, because it may point into
// storage the array has given up. The result is written back to `curve`, which other methods such
// as LocateCurvePoint read directly. An empty array gives null.
MultiSegmentCurve* UICurveEditor::ResolveCurve()
{
    if (envelope_array == nullptr)
        return curve;
    TArray<FreqEnvelope>& keyframes = envelope_array->envelopes;
    const int count = keyframes.CountItems();
    for (int i = 0; i < count; i++) {
        if (keyframes[i].selected) {
            curve = &keyframes[i].curve;
            return curve;
        }
    }
    for (int i = 0; i < count; i++)
        if (curve == &keyframes[i].curve)
            return curve;
    curve = count > 0 ? &keyframes[0].curve : nullptr;
    return curve;
}

// Fits v_max to the highest point with 2 percent of headroom, but not below auto_range_floor: a
// highest value of 2 gives 2.04, while 0.5 with a floor of 1 gives 1. v_min is left alone, and a
// curve without points keeps the current range.
void UICurveEditor::RecalculateBiggestValue(bool invalidate)
{
    if (curve == nullptr || curve->points.CountItems() == 0)
        return;
    float m = curve->points[0].y;
    for (const CurvePoint& p : curve->points)
        m = std::max(m, p.y);
    // A negative floor means "not set" and becomes 1 for good at the first calculation.
    if (auto_range_floor < 0)
        auto_range_floor = 1;
    const float newMax = std::max(auto_range_floor, 1.02f * m);
    if (newMax != v_max) {
        v_max = newMax;
        if (invalidate)
            Invalidate(false);
    }
}

void UICurveEditor::SetLiveMode(bool on)
{
    if (live_mode == on)
        return;
    // Set before the animation is added, because its step returns this member and a false would
    // end the redraw.
    live_mode = on;
    if (on) {
        StartLiveAnimation();
    } else {
        live_animation = nullptr;
    }
    Invalidate(false);
}

// --- conversions -----------------------------------------------------------------------------

float UICurveEditor::XToPercent(float x) const
{
    const float W = fFrame.Width();
    return W > 0 ? (x - fFrame.left) / W : 0;
}

float UICurveEditor::YToPercent(float y) const
{
    const float H = fFrame.Height();
    return H > 0 ? (fFrame.bottom - y) / H : 0;
}

// Not clamped: a pointer above or below the frame gives a value beyond the range. With v_min -1
// and v_max 1, a quarter of the way up gives -0.5.
float UICurveEditor::YToValue(float y) const
{
    return v_min + YToPercent(y) * (v_max - v_min);
}

// Takes a value and returns its height above the frame's bottom, not a y coordinate: in a frame
// 200 high with the range 0 to 1, 0.25 gives 50. ValueToPosition gives the coordinate.
float UICurveEditor::ValueToY(float y) const
{
    return v_max != v_min ? fFrame.Height() * (y - v_min) / (v_max - v_min) : 0;
}

float UICurveEditor::AxisPosition(float v, float W) const
{
    return AxisPositionOf(Axis{scale_kind, h_min, h_max, view_from, view_to}, v, W);
}

float UICurveEditor::AxisValue(float px, float W) const
{
    return AxisValueAt(Axis{scale_kind, h_min, h_max, view_from, view_to}, px, W);
}

float UICurveEditor::XToValue(float x) const
{
    const float W = fFrame.Width();
    // A drag past the frame's side holds the end value of the view. The inner max keeps the
    // clamp's upper bound from falling below its lower one, which std::clamp does not allow.
    return AxisValue(std::clamp(x - fFrame.left, 0.0f, std::max(W, 0.0f)), W);
}

PPoint UICurveEditor::ValueToPosition(float x, float y) const
{
    const float H = fFrame.Height();
    // Only y is rounded to a whole pixel; x keeps its fraction.
    const float py = v_max != v_min ? std::floor(H * (y - v_min) / (v_max - v_min) + 0.5f) : 0.0f;
    return PPoint(fFrame.left + AxisPosition(x, fFrame.Width()), fFrame.bottom - py);
}

// Returns the first point whose handle square, edges included, holds the position, so the lower
// index wins where handles overlap. Returns -1 for none. It reads `curve` as it stands, so with a
// keyframe array ResolveCurve must have run before.
int UICurveEditor::LocateCurvePoint(float x, float y)
{
    if (curve == nullptr)
        return -1;
    const float r = handle_radius;
    const int count = curve->points.CountItems();
    for (int i = 0; i < count; i++) {
        const PPoint c = ValueToPosition(curve->points[i].x, curve->points[i].y);
        float left = c.x - r;
        float top = c.y - r;
        // The square is pushed inside the frame so that a point on the border keeps a full-sized
        // target: with r = 3, a point on the left edge is hit from 0 to 6 pixels instead of -3 to
        // 3.
        if (left < fFrame.left)
            left = fFrame.left;
        if (top < fFrame.top)
            top = fFrame.top;
        if (left + 2 * r > fFrame.right)
            left = fFrame.right - 2 * r;
        if (top + 2 * r > fFrame.bottom)
            top = fFrame.bottom - 2 * r;
        if (x >= left && x <= left + 2 * r && y >= top && y <= top + 2 * r)
            return i;
    }
    return -1;
}

// --- drawing -------------------------------------------------------------------------------

void UICurveEditor::RenderTransferFunction(PBufferWindow* window, PRect rect,
                                           const MultiSegmentCurve* curveIn, const Axis& axis,
                                           std::uint32_t fill, std::uint32_t line,
                                           float handleRadius, float vMin, float vMax,
                                           std::uint32_t hoverColour, std::uint32_t handleColour,
                                           bool middleLine)
{
    if (window == nullptr || curveIn == nullptr || !rect.IsValidAndNotEmpty() || vMax == vMin)
        return;
    const PRect saved = window->clip;
    PRect narrowed = saved & rect;
    // An empty overlap becomes an explicitly inverted rectangle, so that nothing is drawn.
    if (!narrowed.IsValidAndNotEmpty())
        narrowed = PRect(0, 0, -1, -1);
    window->clip = narrowed;

    fill = p_resolve_color(fill);
    line = p_resolve_color(line);
    // A fill of 0 leaves the background as it is, which lets Render lay several live curves over
    // each other.
    if (fill != 0)
        p_bufferfill_rectangle(window, rect, kDrawModeOpaque, fill);
    const float L = rect.left;
    const float B = rect.bottom;
    const float W = rect.Width();
    const float H = rect.Height();
    const int columns = std::min(int(W), kMaxColumns);
    // The first and last columns show the ends of the visible range. A frame
    // one column wide has no second end: its only column shows the start
    // (W / (W - 1) would divide by zero).
    const float stretch = columns > 1 ? W / float(columns - 1) : 0;
    const float hm = std::floor(H * 0.5f + 0.5f);
    const std::uint32_t outline = FullSaturation(line);
    MultiSegmentCurveReader reader(*curveIn);
    float previousTop = 0;
    bool previousDrawn = false;
    for (int k = 0; k < columns; k++) {
        const float x = L + float(k);
        // Asks for the value at the stretched pixel, not at x: with W = 100 the last column, k =
        // 99, reads position 100, the very end of the view.
        const float v = reader.GetValue(AxisValueAt(axis, float(k) * stretch, W));
        float h = (v - vMin) * H / (vMax - vMin);
        // Plus infinity fills the column; minus infinity and NaN give height 0.
        if (!std::isfinite(h))
            h = h > 0 ? H : 0;
        // One pixel of room on either side lets the outline leave the frame, where the clip cuts
        // it off, while huge values stay drawable.
        h = std::clamp(h, -1.0f, H + 1);
        // At least one row is filled, so a column at or below vMin still shows a base line.
        const float hf = std::max(1.0f, std::floor(h));
        Blend(window, PRect(x, B - hf, x + 1, B), line);
        if (middleLine)
            p_bufferfill_rectangle(window, PRect(x, B - hm - 1, x + 1, B - hm), kDrawModeOpaque,
                                   OverlayColor(fill, 0x40FFFFFF));
        // The fraction of a pixel left above the full rows becomes a fainter row: h = 40.5 fills
        // 40 rows and gives the next one an alpha of int(0.5 * 255) = 127.
        if (h - hf > 0) {
            const std::uint32_t alpha = std::uint32_t(int((h - hf) * 255)) << 24;
            Blend(window, PRect(x, B - hf - 1, x + 1, B - hf),
                  OverlayColor(fill, alpha | (line & 0xFFFFFF)));
        }
        const float top = B - h;
        if (previousDrawn)
            draw_antialiased_line_width(window, x - 1, previousTop, x, top, outline, 2, 1);
        previousTop = top;
        // A column below the range does not start an outline segment, so the outline is not drawn
        // along the bottom edge; the segment leading down to it still is.
        previousDrawn = h >= 0;
    }

    if (handleRadius > 0) {
        hoverColour = p_resolve_color(hoverColour);
        handleColour = p_resolve_color(handleColour);
        const float r = handleRadius;
        for (const CurvePoint& p : curveIn->points) {
            float cx = std::floor(L + AxisPositionOf(axis, p.x, W) + 0.5f);
            // A point left of the view is held at the left edge on logarithmic axes. A point at 0
            // counts as 0.01, so with hMax 10000 and W 200 it would lie at 200 * -2 / 4 = -100,
            // out of sight.
            if ((IsLog10(axis.kind) || IsLog2(axis.kind)) && cx < L)
                cx = L;
            const float cy = B - std::floor(H * (p.y - vMin) / (vMax - vMin) + 0.5f);
            if (!std::isfinite(cx) || !std::isfinite(cy))
                continue;
            p_bufferfill_rectangle(window, PRect(cx - r, cy - r, cx + r, cy + r), kDrawModeOpaque,
                                   p.highlighted ? hoverColour : handleColour);
        }
    }
    // The clip belongs to the window, not to this call: any new return after it was narrowed has
    // to restore it too.
    window->clip = saved;
}

void UICurveEditor::Render(PBufferWindow* buffer)
{
    MultiSegmentCurve* shown = ResolveCurve();
    const Axis axis{scale_kind, h_min, h_max, view_from, view_to};
    if (!live_mode) {
        RenderTransferFunction(buffer, fFrame, shown, axis, kFillToken, kLineToken, handle_radius,
                               v_min, v_max, kHoverToken, kHandleToken, bipolar);
    } else if (envelope_array == nullptr) {
        // A radius of 0 draws no handles; all live displays pass it.
        RenderTransferFunction(buffer, fFrame, shown, axis, kFillToken, kLineToken, 0, v_min, v_max,
                               kHoverToken, kHandleToken, bipolar);
    } else {
        // Indexed by slot number, so kMaxLiveSlots must not exceed 16. Slots 9 to 15 repeat the
        // colours of slots 0 to 6.
        static constexpr std::uint32_t kVoiceColours[16] = {
            0x00A5FF, 0xBF00FF, 0xFF0061, 0xFFD800, 0x00FF19, 0x0F02FF, 0xFF05D1, 0xFF8C00,
            0xAAFF00, 0x00A5FF, 0xBF00FF, 0xFF0061, 0xFFD800, 0x00FF19, 0x0F02FF, 0xFF05D1};
        bool drawn = false;
        for (int i = 0; i < FreqEnvelopeArray::kMaxLiveSlots; i++) {
            FreqEnvelopeArray::LiveSlot& slot = envelope_array->live_slots[size_t(i)];
            if (slot.live_countdown <= 0)
                continue;
            // The morph is calculated again only when the slot's position has moved; otherwise the
            // envelope from an earlier render is reused.
            if (slot.live_position != slot.shown_position) {
                envelope_array->GetEnvelopeLowLevel(slot.live_position, slot.live_envelope);
                slot.shown_position = slot.live_position;
            }
            // Counts renders, not time: a slot left at 3 is drawn three more times and then
            // skipped.
            slot.live_countdown--;
            // Only the first curve drawn paints the background; a later fill would cover the
            // curves before it. The alpha of 0x40 keeps overlapping voices visible.
            RenderTransferFunction(buffer, fFrame, &slot.live_envelope.curve, axis,
                                   drawn ? 0 : kFillToken, 0x40000000u | kVoiceColours[i], 0, v_min,
                                   v_max, kHoverToken, kHandleToken, bipolar);
            drawn = true;
        }
        if (!drawn) {
            // The timeline's position for no note, in percent.
            const float position = envelope_array->position_parameter != nullptr
                                       ? envelope_array->position_parameter->GetValue(255) * 0.01f
                                       : 0.0f;
            FreqEnvelope temporary;
            envelope_array->GetEnvelopeLowLevel(position, temporary);
            RenderTransferFunction(buffer, fFrame, &temporary.curve, axis, kFillToken, kLineToken,
                                   0, v_min, v_max, kHoverToken, kHandleToken, bipolar);
        }
    }
    // Drawn last, so that the labels lie over the curve.
    RenderVerticalScale(buffer);
}

void UICurveEditor::RenderVerticalScale(PBufferWindow* buffer)
{
    if (scale_text == nullptr || !fShowsScale)
        return;
    PFontEngine* engine = PFontEngine::Default();
    const float sh = engine != nullptr ? engine->GetStandardStringHeight(nullptr) : 0;
    // Below three text lines of height the scale is left out.
    if (fFrame.Height() < 3 * sh)
        return;
    // The labels stand on the curve's area as often as on the fill: each gets
    // a backing of the fill's colour (modifier 3 sets its alpha), and its text
    // is black or white against the fill (modifier 13), full strength under
    // the pointer.
    const std::uint32_t colour =
        kFillToken | kContrastModifier | (scale_highlight != 0 ? 0xFFu : kScaleLabelAlpha);
    const std::uint32_t backing = kFillToken | kAlphaModifier | kScaleBackingAlpha;
    // The percent scale shows the gain times 100, while the dB one takes the raw gain. Kinds
    // without a case, such as VALUE_PLAIN, get no scale.
    switch (value_kind) {
    case VALUE_PERCENT:
        if (use_db_for_percent != 0)
            RenderVerticalScaleFordB(buffer, fFrame, colour, v_min, v_max, nullptr, scale_text,
                                     backing);
        else
            RenderVerticalScale(buffer, fFrame, colour, v_min * 100, v_max * 100, " %", scale_text,
                                backing);
        break;
    case VALUE_HERTZ:
        if (use_quarternotes_for_labels != 0)
            RenderVerticalScaleForQuarterNotes(buffer, fFrame, colour, v_min, v_max,
                                               tempo != nullptr ? *tempo : 120.0f, scale_text,
                                               backing);
        else
            RenderVerticalScale(buffer, fFrame, colour, v_min, v_max, " Hz", scale_text, backing);
        break;
    case VALUE_PHASE:
        RenderVerticalScaleForPhase(buffer, fFrame, colour, use_degrees_for_labels > 0, scale_text,
                                    backing);
        break;
    default:
        break;
    }
}
