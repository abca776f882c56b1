// The curve editor's pointer gestures: hover, presses, point and curvature
// drags, the wheel, the point label and the pop-up help.

#include "editor/spectral/UICurveEditor.h"

#include "engine/partials/Conversions.h"
#include "engine/shaping/FreqEnvelopeArray.h"
#include "ui/sdl/UICursor.h"
#include "ui/window/TextLayer.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// Modifier bits are tested one at a time with &, so Shift and Control held together apply both
// effects in a drag.
constexpr int kShift = 1;
constexpr int kControl = 2;
constexpr float kScaleStrip = 10;
constexpr float kLabelOffsetX = 6;
constexpr float kLabelOffsetY = -4;
// Bound on the natural log of a segment's z: exp(2.5) is about 12.18 and exp(-2.5) about 0.082, so
// z is held between those two by SetCurvatureLog.
constexpr float kCurvatureLimit = 2.5f;

const char* const kTwelveNotes[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                      "F#", "G",  "G#", "A",  "A#", "B"};

// Halves away from zero; a zero result is +0.
float SnapTo(float y, float step)
{
    // With a step of 0.25, a y of 0.3 gives round(1.2) = 1 and so 0.25, while 0.375 gives
    // round(1.5) = 2 and so 0.5.
    const float snapped = std::round(y / step) * step;
    return snapped == 0 ? 0.0f : snapped;
}

// Both p and n count semitones, n being the whole one nearest to p. The sign comes from the branch
// and the floor works on a positive difference, so fractions of a cent are dropped: p = 68.75 with
// n = 69 gives "-25 cents", and equal values give "+0 cents".
void AppendCents(PString& out, float p, float n)
{
    char text[48];
    if (n > p)
        std::snprintf(text, sizeof text, "-%.0f cents", double(std::floor((n - p) * 100)));
    else
        std::snprintf(text, sizeof text, "+%.0f cents", double(std::floor((p - n) * 100)));
    out += text;
}

// (n + 360) mod 12 and div 12 for any n a float can reach: the note table
// is never indexed outside 0..11, however low the frequency typed.
int NoteIndex(long long n)
{
    // The second +12 and %12 are needed because % keeps the sign of its left side: for n = -361,
    // -1 % 12 is -1, which becomes 11.
    return int(((n + 360) % 12 + 12) % 12);
}

} // namespace

// --- hover ---------------------------------------------------------------------------------

void UICurveEditor::MouseMoved(PPoint point, UITransitMode mode, PMessage*)
{
    UIViewLock lock(ElementWindow());
    MultiSegmentCurve* shown = ResolveCurve();
    // Mode 3 is handled as the pointer having left: it switches the strip highlight off and forces
    // the index to -1, so the branch below clears the hovered point.
    const bool exited = int(mode) == 3;
    const std::uint8_t strip = !exited && point.x < fFrame.left + kScaleStrip ? 1 : 0;
    if (strip != scale_highlight) {
        scale_highlight = strip;
        Invalidate(false);
    }
    const int index = exited ? -1 : LocateCurvePoint(point.x, point.y);
    if (exited || index < 0 || live_mode || shown == nullptr) {
        if (hovered_point >= 0) {
            // The hovered index is kept between events while points can be removed, so it is
            // checked against the present count before it is used.
            if (shown != nullptr && hovered_point < shown->points.CountItems())
                shown->points[hovered_point].highlighted = false;
            hovered_point = -1;
            Invalidate(false);
            UICursor::SetTo(kCursorArrow, Window());
        }
        return;
    }
    // A point that is already lit needs no new cursor or redraw, so moves within the same point
    // end here.
    if (shown->points[index].highlighted)
        return;
    if (hovered_point >= 0 && hovered_point < shown->points.CountItems())
        shown->points[hovered_point].highlighted = false;
    shown->points[index].highlighted = true;
    hovered_point = index;
    // With CURVE_PIN_LAST_X a drag holds the last point at h_max, so the cursor offers vertical
    // movement for it.
    const bool vertical =
        index == 0 || ((flags & CURVE_PIN_LAST_X) != 0 && index == shown->points.CountItems() - 1);
    UICursor::SetTo(vertical ? kCursorResizeUpDown : kCursorResizeAll, Window());
    Invalidate(false);
}

// --- presses --------------------------------------------------------------------------------

void UICurveEditor::MouseDown(PPoint point, int buttons, int modifiers, int clicks)
{
    UIWindowBase* window = Window();
    int dragPoint = -1;
    int dragSegment = -1;
    bool created = false;
    {
        // The lock covers just this block. By its end the press is reduced to dragPoint,
        // dragSegment and created, and the drag methods take the lock themselves for each step.
        UIViewLock lock(ElementWindow());
        MultiSegmentCurve* shown = ResolveCurve();
        if (live_mode || (flags & CURVE_NOT_EDITABLE) != 0 || shown == nullptr ||
            shown->points.CountItems() == 0)
            return;
        const int hit = LocateCurvePoint(point.x, point.y);
        bool inside = false;
        const int segment = shown->LocateCurvePointIndex(XToValue(point.x), inside);
        // Any button other than 1 never starts a drag. On a point it opens the value editor;
        // elsewhere Control resets the segment's z to 1, and without Control the segment's context
        // pop-up opens.
        if (buttons != 1) {
            if (hit >= 0) {
                OpenPopUp(GenerateCurveValueEditor(hit), point);
            } else if ((modifiers & kControl) != 0) {
                if (segment >= 0 && shown->points[segment].z != 1.0f) {
                    shown->points[segment].z = 1.0f;
                    if (on_change)
                        on_change(this);
                }
            } else if (segment >= 0) {
                OpenPopUp(GenerateCurveContextMenu(shown->points[segment], segment), point);
            }
            Invalidate(false);
            return;
        }
        // The label goes up at the press, before it is known what the press will do. The ways out
        // below this line therefore all pass through RemoveLabel.
        if ((modifiers & kControl) != 0 || hit >= 0)
            ShowLabel(hit, point);
        const bool control = (modifiers & kControl) != 0;
        if (clicks > 1 || control) {
            if (hit >= 0) {
                const int count = shown->points.CountItems();
                const bool allowLast = (flags & CURVE_PIN_LAST_X) == 0;
                // The first point can never be deleted, and the last one just when its x is not
                // pinned. With three points and CURVE_PIN_LAST_X set, index 1 alone can go.
                if (hit > 0 && (hit < count - 1 || allowLast)) {
                    StructuralEdit([&] {
                        // With an envelope array the point leaves every keyframe at once, which
                        // keeps their point counts equal.
                        if (envelope_array != nullptr)
                            envelope_array->RemovePointFromAllCurves(hit, allowLast);
                        else
                            shown->RemovePoint(hit, allowLast);
                    });
                    if (hovered_point >= shown->points.CountItems())
                        hovered_point = -1;
                }
                Invalidate(false);
                RemoveLabel();
                return;
            }
            float x = XToValue(point.x);
            if (scale_kind == kFrequencyScaleHarmonics && (modifiers & kShift) != 0)
                x = std::floor(x + 0.5f);
            const float y = YToValue(point.y);
            int index = 0;
            // The old highlight is cleared before the insertion, because a new point shifts the
            // indices behind it and hovered_point would then name a different point.
            if (hovered_point >= 0 && hovered_point < shown->points.CountItems())
                shown->points[hovered_point].highlighted = false;
            // The point is added to the shown curve alone for now. The other keyframes receive it
            // when the drag ends, or in the branch without a window below.
            StructuralEdit(
                [&] { index = shown->AddPoint(x, y, 1.0f, CurveExponentialConnected, true); });
            hovered_point = index;
            Invalidate(false);
            UICursor::SetTo(kCursorResizeAll, window);
            dragPoint = index;
            created = true;
        } else {
            dragPoint = hit;
            // A curvature drag needs a press that missed the points and lies inside a segment;
            // otherwise -1 means that there is nothing to bend.
            dragSegment = hit < 0 && inside ? segment : -1;
        }
    }
    if (window == nullptr) {
        // Nothing to track without a window; the new point still goes to
        // every keyframe, or their point counts would part.
        if (created) {
            UIViewLock lock(ElementWindow());
            MultiSegmentCurve* shown = ResolveCurve();
            if (envelope_array != nullptr && shown != nullptr)
                StructuralEdit([&] { envelope_array->AddPointInOtherCurves(shown, dragPoint); });
        }
        RemoveLabel();
        return;
    }
    // A new point goes to DragPoint without the IsDrag test, since DragPoint also completes the
    // creation by adding the point to the other keyframes.
    if (created) {
        DragPoint(dragPoint, true, point);
    } else if (window->IsDrag()) {
        if (dragPoint >= 0)
            DragPoint(dragPoint, false, point);
        else if (dragSegment >= 0)
            DragCurvature(dragSegment, point);
    } else if (clicks <= 1 && point.x < fFrame.left + kScaleStrip) {
        // A single click on the scale strip that did not turn into a drag switches the display
        // unit for the value kind. Stored values stay as they are; labels, snapping and typed
        // values follow the switch.
        UIViewLock lock(ElementWindow());
        bool toggled = true;
        switch (value_kind) {
        case VALUE_PERCENT:
            use_db_for_percent = use_db_for_percent != 0 ? 0 : 1;
            break;
        case VALUE_PHASE:
            use_degrees_for_labels = use_degrees_for_labels <= 0 ? 1 : 0;
            break;
        case VALUE_HERTZ:
            use_quarternotes_for_labels = use_quarternotes_for_labels != 0 ? 0 : 1;
            break;
        default:
            toggled = false;
            break;
        }
        if (toggled)
            Invalidate(false);
    }
    RemoveLabel();
}

// Works in stored units: phase is in cycles, so 0.25 is 90 degrees, and percent is a fraction, so
// 0.1 is 10%. In dB mode the value goes to dB, is rounded to a whole dB and is turned back into a
// gain, with -100 as the floor both ways.
float UICurveEditor::SnapValue(float y) const
{
    switch (value_kind) {
    case VALUE_PHASE:
        return SnapTo(y, 0.25f);
    case VALUE_HERTZ:
        return SnapTo(y, 1);
    case VALUE_PERCENT:
        if (use_db_for_percent != 0)
            return dBToGain(SnapTo(GainTodB(y, -100), 1), -100);
        return SnapTo(y, 0.1f);
    default:
        return y;
    }
}

// Needs a window, which MouseDown has checked. Each move writes straight into the curve, and the
// steps after TrackMouse close the drag: range update first, then the copy of a new point to the
// other keyframes.
void UICurveEditor::DragPoint(int index, bool created, PPoint press)
{
    UIWindowBase* window = Window();
    {
        UIViewLock lock(ElementWindow());
        if (label_formatter)
            ShowLabel(index, press);
    }
    window->DisableHelpUntilNextClick();
    window->TrackMouse(
        [this, window, index](PPoint point) {
            UIViewLock lock(ElementWindow());
            // The curve is looked up again on every move and the index is checked again, since
            // either may have changed between two moves.
            MultiSegmentCurve* shown = ResolveCurve();
            if (shown == nullptr || index >= shown->points.CountItems())
                return;
            // Modifiers are read on each move, so pressing or releasing a key in the middle of a
            // drag takes effect at once.
            const int modifiers = window->CurrentModifiers();
            const int last = shown->points.CountItems() - 1;
            float x = XToValue(point.x);
            if (scale_kind == kFrequencyScaleHarmonics && (modifiers & kShift) != 0)
                x = std::floor(x + 0.5f);
            float y = YToValue(point.y);
            if ((modifiers & kControl) != 0)
                y = SnapValue(y);
            if ((modifiers & kShift) != 0 && v_max != v_min) {
                // Screen position of the value 0. With a bottom of 200, a height of 200 and a
                // range of -1 to 1 it is 200 - 200 * 1 / 2 = 100, so with Shift held a pointer at
                // 85 is within 20 and gives y = 0. The test for equal limits avoids a division by
                // zero.
                const float zeroY = fFrame.bottom - fFrame.Height() * (0 - v_min) / (v_max - v_min);
                if (std::fabs(point.y - zeroY) < 20)
                    y = 0;
            }
            if (index == 0 && (flags & CURVE_PIN_FIRST_X) != 0)
                x = h_min;
            if (index == last && index != 0 && (flags & CURVE_PIN_LAST_X) != 0)
                x = h_max;
            // Pins and clamping come after the harmonic snap, so a value rounded past the end of
            // the axis is brought back. The limits are sorted because std::clamp requires its
            // lower bound not to exceed the upper one.
            x = std::clamp(x, std::min(h_min, h_max), std::max(h_min, h_max));
            if ((flags & CURVE_NO_UPPER_LIMIT) != 0)
                y = std::max(y, v_min);
            else
                y = std::clamp(y, std::min(v_min, v_max), std::max(v_min, v_max));
            // Neighbours are pushed along rather than blocking the drag, which keeps x in
            // ascending order and the index valid. Dragging index 1 of 1, 2, 3, 4 to 3.5 leaves 1,
            // 3.5, 3.5, 4; points pushed this way do not spring back when the pointer returns.
            for (int i = 0; i < index; i++)
                if (shown->points[i].x > x)
                    shown->points[i].x = x;
            for (int i = index + 1; i <= last; i++)
                if (shown->points[i].x < x)
                    shown->points[i].x = x;
            shown->points[index].x = x;
            shown->points[index].y = y;
            // Linked ends share one y, so moving either end writes the other as well.
            if ((flags & CURVE_LINKED_ENDS) != 0) {
                if (index == 0)
                    shown->points[last].y = y;
                else if (index == last)
                    shown->points[0].y = y;
            }
            if (on_change)
                on_change(this);
            window->EnableUpdates2(false, false);
            Invalidate(false);
            if (label_formatter)
                ShowLabel(index, point);
            window->EnableUpdates2(true, true);
        },
        true);
    UIViewLock lock(ElementWindow());
    // The range is recomputed once, after the drag, and not on each move.
    if ((flags & CURVE_AUTO_RANGE) != 0)
        RecalculateBiggestValue(true);
    MultiSegmentCurve* shown = ResolveCurve();
    if (created && envelope_array != nullptr && shown != nullptr)
        StructuralEdit([&] { envelope_array->AddPointInOtherCurves(shown, index); });
}

// Takes the log of the curvature, so 0 means z = 1 and equal steps scale z by equal factors. It
// reads curve directly, and both callers call ResolveCurve first. The result is true just when z
// changed, which is also when on_change runs.
bool UICurveEditor::SetCurvatureLog(int segment, float a)
{
    if (curve == nullptr || segment < 0 || segment >= curve->points.CountItems() ||
        !std::isfinite(a))
        return false;
    const float z = std::exp(std::clamp(a, -kCurvatureLimit, kCurvatureLimit));
    CurvePoint& p = curve->points[segment];
    // At the limit, further movement gives the same z again, and stopping here spares a callback
    // and a redraw.
    if (z == p.z)
        return false;
    p.z = z;
    if (on_change)
        on_change(this);
    Invalidate(false);
    return true;
}

void UICurveEditor::DragCurvature(int segment, PPoint press)
{
    UIWindowBase* window = Window();
    float a0 = 0;
    float sign = 1;
    {
        UIViewLock lock(ElementWindow());
        MultiSegmentCurve* shown = ResolveCurve();
        if (shown == nullptr || segment < 0 || segment + 1 >= shown->points.CountItems())
            return;
        // The lower bound of 1e-6 keeps log away from zero and negative input.
        a0 = std::log(std::max(shown->points[segment].z, 1e-6f));
        // The sign flips on a falling segment, so the curve bends the same way on screen as on a
        // rising one for the same pointer movement.
        sign = shown->points[segment].y > shown->points[segment + 1].y ? -1.0f : 1.0f;
    }
    UICursor::SetTo(kCursorResizeUpDown, window);
    window->TrackMouse(
        [this, segment, press, a0, sign](PPoint point) {
            UIViewLock lock(ElementWindow());
            ResolveCurve();
            // The new value comes from the start value and the whole distance since the press, so
            // going back to the press point restores the start. Twenty units change the log by 1:
            // from z = 1 on a rising segment, 40 units towards larger y give exp(2), about 7.39.
            SetCurvatureLog(segment, a0 + (point.y - press.y) * sign / 20);
        },
        true);
    UICursor::SetTo(kCursorArrow, window);
}

void UICurveEditor::MouseWheel(PPoint point, float delta, int)
{
    UIViewLock lock(ElementWindow());
    MultiSegmentCurve* shown = ResolveCurve();
    if ((flags & CURVE_NOT_EDITABLE) != 0 || shown == nullptr)
        return;
    bool inside = false;
    const int segment = shown->LocateCurvePointIndex(XToValue(point.x), inside);
    if (!inside || segment < 0 || segment + 1 >= shown->points.CountItems())
        return;
    // One wheel event changes the log by 0.1, a factor of about 1.105 or 0.905 whatever the size
    // of delta. A positive delta acts like a drag towards smaller y, and falling segments are
    // mirrored as they are there.
    float step = delta > 0 ? -0.1f : 0.1f;
    if (shown->points[segment + 1].y < shown->points[segment].y)
        step = -step;
    SetCurvatureLog(segment, std::log(std::max(shown->points[segment].z, 1e-6f)) + step);
}

// --- point label ------------------------------------------------------------------------------

void UICurveEditor::DefaultLabelFormatter(float x, PString& out)
{
    // The value is read off the curve at x, not from a point, so the same label serves places
    // between points. Without a curve it is 0.
    const float raw = curve != nullptr ? curve->GetValue(x) : 0.0f;
    const float y = value_kind == VALUE_PERCENT ? raw * 100 : raw;
    const char* format = label_format.String();
    char text[256];
    if (value_kind == VALUE_PHASE) {
        if (use_degrees_for_labels > 0) {
            // The format is the panel's: FormatData refuses conversions
            // that would read arguments that are not there.
            const PString formatted = label_format.FormatData(x, y * 360);
            // The last three bytes of the formatted text give way to the degree sign; the length
            // test keeps the count from going negative.
            const int length = formatted.Length();
            out.SetText(formatted.String(), length >= 3 ? length - 3 : 0);
            out += "°";
        } else {
            out = label_format.FormatData(x, y * 2 * float(M_PI));
        }
        return;
    }
    const float shownX = scale_kind == kFrequencyScaleTime ? x * 1000 : x;
    out = label_format.FormatData(shownX, y);
    // The unit is recognised from the raw format: an escaped percent sign means that y is a
    // percentage, so its level in dB is added. A level at the -100 floor is written as minus
    // infinity.
    if (std::strstr(format, "%%") != nullptr) {
        const float g = GainTodB(y * 0.01f, -100);
        if (g <= -100)
            std::snprintf(text, sizeof text, " (-∞ dB)");
        else
            std::snprintf(text, sizeof text, " (%+.2f dB)", double(g));
        out += text;
    }
    if (x > 0 && std::strstr(format, " Hz ") != nullptr) {
        const float p = LinearFrequencyToPitch(x);
        const float n = std::floor(p + 0.5f);
        // The bound makes the conversion to long long well defined; values that are not finite or
        // are too large get no note name.
        if (std::isfinite(n) && std::fabs(n) < 1e6f) {
            const long long note = (long long)n;
            // Taking off the note index first makes the division exact, so negative notes fall in
            // the right octave. Note 69 gives (429 - 9) / 12 - 31 = 4, written A4; note -1 gives
            // (359 - 11) / 12 - 31 = -2, written B-2.
            const long long octave = (note + 360 - NoteIndex(note)) / 12 - 31;
            std::snprintf(text, sizeof text, "\n%s%lld ", kTwelveNotes[NoteIndex(note)], octave);
            out += text;
            AppendCents(out, p, n);
        }
    }
    if (x > 0 && std::strstr(format, "%% ") != nullptr) {
        // Here x runs from 1 to 2 over one octave, starting at C. An x of 1.5 gives s = 6 and the
        // text "F# +0 cents", with no octave number.
        const float s = (x - 1) * 12;
        const float n = std::floor(s + 0.5f);
        if (std::isfinite(n) && std::fabs(n) < 1e6f) {
            std::snprintf(text, sizeof text, "\n%s ", kTwelveNotes[NoteIndex((long long)n)]);
            out += text;
            AppendCents(out, s, n);
        }
    }
}

PString UICurveEditor::PointLabelText(int index, PPoint pointer)
{
    PString out;
    float x = 0;
    // An index past the end falls back to the last point; a negative one, as for a Control press
    // on empty space, takes x from the pointer.
    if (index >= 0 && curve != nullptr && curve->points.CountItems() > 0)
        x = curve->points[std::min(index, curve->points.CountItems() - 1)].x;
    else
        x = XToValue(pointer.x);
    if (IsLogarithmicFrequencyScaleKind(scale_kind))
        x = std::max(x, 1.0f);
    if (label_formatter)
        label_formatter(x, out);
    return out;
}

void UICurveEditor::ShowLabel(int index, PPoint pointer)
{
    UIWindowBase* window = Window();
    if (!label_formatter || window == nullptr)
        return;
    const PString text = PointLabelText(index, pointer);
    // The position is clamped to the frame before the offset is added, so the label stays by the
    // edge when a drag leaves the editor.
    const PPoint at(std::clamp(pointer.x, fFrame.left, fFrame.right) + kLabelOffsetX,
                    std::clamp(pointer.y, fFrame.top, fFrame.bottom) + kLabelOffsetY);
    // One label is made on first need and then reused. The editor owns it until RemoveLabel.
    if (fLabel == nullptr) {
        fLabel = new TextLayer(window, at, text.String(), 0xFFFFFF00u, nullptr, 0,
                               TEXT_LAYER_TOP_LEFT, 4, 0x80FFFFFFu, 2, 4);
        return;
    }
    // An empty text leaves the previous words standing, but the label still moves.
    if (!text.IsEmpty())
        fLabel->SetText(text.String(), 0xFFFFFF00u, 0);
    fLabel->SetPos(at);
}

void UICurveEditor::RemoveLabel()
{
    delete fLabel;
    // The null pointer is what makes the next ShowLabel build a new label.
    fLabel = nullptr;
}

// --- help -------------------------------------------------------------------------------------

PString UICurveEditor::ComposeHelpText() const
{
    if ((flags & CURVE_NOT_EDITABLE) != 0)
        return PString("Not editable");
    PString help("[b]Create/delete end-points[/b]: [d1]Ctrl-click or double-click\n"
                 "[b]Edit end-point value[/b]:[t1]Right-click on end-point\n"
                 "[b]Context pop-up\n(change curve type,...)[/b]:[t1]Right-click\n"
                 "[b]Reset curve[/b]:[t1]Ctrl+Right-click\n"
                 "[b]Change curvature:[/b][t1]Drag vertically or use the mouse wheel\n");
    if (scale_kind == kFrequencyScaleHarmonics)
        help += "[b]Snap to harmonic : [/b][t1]Hold Shift\n";
    // These lines describe the steps used by SnapValue for each value kind, so the two must change
    // together.
    switch (value_kind) {
    case VALUE_PHASE:
        help += "[b]Snap to 0, 90, 180, 270 deg: [/b][t1]Hold Control\n";
        break;
    case VALUE_HERTZ:
        help += "[b]Snap to whole Hz: [/b][t1]Hold Control\n";
        break;
    case VALUE_PERCENT:
        help += use_db_for_percent != 0 ? "[b]Snap to whole dB: [/b][t1]Hold Control\n"
                                        : "[b]Snap to 10%: [/b][t1]Hold Control\n";
        break;
    default:
        break;
    }
    return help;
}

void UICurveEditor::HelpWillShow(PPoint)
{
    // The text is composed each time help is about to show, because the unit switch and the flags
    // can change in between.
    SetHelpText(ComposeHelpText());
}
