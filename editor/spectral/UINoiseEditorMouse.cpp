// The noise editor's mouse editing: the hit test, presses, the drawing of
// a section, the section drag, the band, hover and the wheel.

#include "editor/spectral/UINoiseEditor.h"

#include "editor/shell/EditorSharedPreferences.h"
#include "editor/spectral/SpectralEditorView.h"
#include "engine/modules/sources/NoisePartials.h"
#include "engine/partials/Partials.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "ui/sdl/UICursor.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{

constexpr std::uint32_t kStrokeToken = 0x190000;
// Within this many pixels of an edge the band scrolls the view.
constexpr float kBandScrollEdge = 10;
// Scroll speed of the band: the share of the visible span moved per poll for each pixel past the
// inner border of the edge zone.
constexpr double kBandScrollRate = 0.004;

} // namespace

// --- hit test and selection --------------------------------------------------------------

int UINoiseEditor::FindClosestNoiseSegment(PPoint point, int& part)
{
    // Picks, among the sections that span the pointer's frequency and reach at least its
    // amplitude, the one with the lowest envelope there, so a low section in front of a tall one
    // stays reachable. With envelopes of 0.3 and 0.8, a pointer at 0.2 hits the first, at 0.5 the
    // second and at 0.9 none. On equal envelopes the earlier section in the list wins.
    part = kPartNone;
    const Partials* set = ActivePartials();
    if (set == nullptr)
        return -1;
    const float f = FrequencyAtPoint(point);
    const float a = AmplitudeAtPoint(point);
    int best = -1;
    float bestEnvelope = 0;
    for (int n = 0; n < set->noise_segments.CountItems(); n++) {
        const NoiseSegment* segment = set->noise_segments.ItemAt(n);
        // A section without points (a damaged preset) cannot be hit.
        if (segment == nullptr || segment->points.CountItems() == 0)
            continue;
        const float low = segment->LowEdge();
        const float high = segment->HighEdge();
        // The range is half open, so where 100-200 Hz meets 200-400 Hz, a pointer at 200 belongs
        // to the upper section alone. A section whose edges coincide would never pass that test
        // and is hit at exactly its one frequency.
        if (low != high ? !(low <= f && f < high) : f != low)
            continue;
        const float e = segment->GetAmplitude(f);
        // Written as a negated comparison so that an amplitude that is not a number counts as a
        // miss.
        if (!(a <= e))
            continue;
        if (best < 0 || e < bestEnvelope) {
            best = n;
            bestEnvelope = e;
        }
    }
    // The top zone is measured in pixels and converted to an amplitude at the present zoom, so it
    // keeps its height on screen. In a section lower than the zone, the whole height counts as
    // top.
    if (best >= 0)
        part = a > bestEnvelope - PixelsToAmplitude(kTopZoneHeight) ? kPartTop : kPartBody;
    return best;
}

// Sets the flag and nothing more: repainting and telling on_change are left to the caller.
void UINoiseEditor::SelectNoiseSegment(int index, bool selected)
{
    Partials* set = ActivePartials();
    if (set == nullptr)
        return;
    if (NoiseSegment* segment = set->noise_segments.ItemAt(index); segment != nullptr)
        segment->selected = selected;
}

// Clears the flags of the noise sections without repainting or telling on_change, as
// SelectNoiseSegment does.
void UINoiseEditor::DeselectAllNoiseSegments()
{
    Partials* set = ActivePartials();
    if (set == nullptr)
        return;
    for (int n = 0; n < set->noise_segments.CountItems(); n++)
        if (NoiseSegment* segment = set->noise_segments.ItemAt(n); segment != nullptr)
            segment->selected = false;
}

// --- presses ---------------------------------------------------------------------------------

void UINoiseEditor::MouseDownVerticalTicks(PPoint, int, int, int)
{
    UIViewLock lock(ElementWindow());
    use_dB_for_amplitude = use_dB_for_amplitude == 0 ? 1 : 0;
    Invalidate(false);
}

void UINoiseEditor::MouseDown(PPoint point, int buttons, int modifiers, int clicks)
{
    // The order of these tests decides who gets a press: the scale strip first, then the pencil,
    // then Control, and only what is left selects, drags or opens a menu.
    if (point.x < fFrame.left + kScaleStripWidth) {
        MouseDownVerticalTicks(point, buttons, modifiers, clicks);
        return;
    }
    // The pencil claims button 1 alone. Another button without Control falls through, so the
    // context menus stay available while the pencil is chosen.
    if (buttons == 1 && pencil_mode == 1) {
        MouseDownPencilMode(point, buttons, modifiers, clicks);
        return;
    }
    if ((modifiers & kControlKey) != 0) {
        MouseDownDrawNoise(point, buttons, modifiers, clicks);
        return;
    }
    UIWindowBase* window = Window();
    int index = -1;
    int part = kPartNone;
    {
        // The lock covers only the hit test and the change of selection. It is given up before
        // IsDrag and TrackMouse, which follow the pointer for as long as the button is held, while
        // drawing and hover on the main thread need the same lock.
        UIViewLock lock(ElementWindow());
        Partials* set = ActivePartials();
        if (set == nullptr)
            return;
        index = FindClosestNoiseSegment(point, part);
        if (index >= 0) {
            NoiseSegment* segment = set->noise_segments.ItemAt(index);
            if (segment == nullptr)
                return;
            // A press on a section already selected keeps the whole selection, so several can be
            // dragged together. With A and B selected, pressing A keeps both, pressing C leaves C
            // alone, Shift and C gives all three, and Shift and A drops A and ends the press
            // there.
            if (!segment->selected) {
                if ((modifiers & kShiftKey) == 0)
                    spectral_view::DeselectPartialsAndNoiseSegments(*set);
                segment->selected = true;
                Invalidate(false);
            } else if ((modifiers & kShiftKey) != 0) {
                segment->selected = false;
                Invalidate(false);
                ReportChange();
                return;
            }
            // Tested before the button, so Option opens the value editor with any button. By now
            // the section is selected, which is why the change is reported here too.
            if ((modifiers & kOptionKey) != 0) {
                OpenNoiseValueEditor(point, index);
                ReportChange();
                return;
            }
            if (buttons != 1) {
                OpenContextMenu(point, index);
                ReportChange();
                return;
            }
        } else if (buttons == 1) {
            if ((modifiers & kShiftKey) == 0)
                spectral_view::DeselectPartialsAndNoiseSegments(*set);
        } else {
            // The selection is left as it is, since the menu opened here acts on it.
            OpenContextMenu(point, -1);
            return;
        }
    }
    if (window == nullptr)
        return;
    const bool drag = window->IsDrag();
    if (index >= 0) {
        // A plain click: the selection was already changed above, so there is nothing left but to
        // report it.
        if (!drag) {
            UIViewLock lock(ElementWindow());
            ReportChange();
            return;
        }
        // The record lives on this stack frame and the tracking callback refers to it, so it must
        // outlast TrackMouse; FinishSectionDrag then reads it after the last step.
        SectionDragRecord record;
        {
            UIViewLock lock(ElementWindow());
            BeginSectionDrag(record, point, index, part);
        }
        // The lock was free between the hit test and here, so the set may have changed;
        // BeginSectionDrag leaves the index at -1 when it no longer names a section.
        if (record.index < 0)
            return;
        // Every poll: the step does nothing while the pointer rests, and the
        // first poll applies the movement that made the drag (IsDrag took it).
        window->TrackMouse([this, &record](PPoint p) { SectionDragStep(record, p); }, false);
        UIViewLock lock(ElementWindow());
        FinishSectionDrag(record);
        return;
    }
    if (!drag) {
        UIViewLock lock(ElementWindow());
        // A click on empty space takes away a band that is still set. Without one, a repaint is
        // needed only when the press cleared the selection, which Shift prevents.
        if (band_end > band_start || band_start != 0) {
            band_start = 0;
            band_end = 0;
            Invalidate(false);
        } else if ((modifiers & kShiftKey) == 0) {
            Invalidate(false);
        }
        ReportChange();
        return;
    }
    BandRecord record;
    {
        UIViewLock lock(ElementWindow());
        // The anchor is kept as a proportion of the whole axis, not as a pixel, so it stays at its
        // frequency while BandStep scrolls the view beneath it.
        record.anchor = PixelsToProportion(point.x - fFrame.left, -1, -1, true);
    }
    // Every poll, also while the pointer rests: the band scrolls at the edges.
    window->TrackMouse([this, &record](PPoint p) { BandStep(record, p); }, false);
    UIViewLock lock(ElementWindow());
    // The band is shown only during the drag; the selection it made stays.
    band_start = 0;
    band_end = 0;
    Invalidate(false);
    ReportChange();
}

// With Option the pencil opens the value editor of the section under the pointer and never draws:
// on empty space such a press does nothing. Unlike the normal press it leaves the selection alone.
void UINoiseEditor::MouseDownPencilMode(PPoint point, int buttons, int modifiers, int clicks)
{
    if ((modifiers & kOptionKey) == 0) {
        MouseDownDrawNoise(point, buttons, modifiers, clicks);
        return;
    }
    UIViewLock lock(ElementWindow());
    int part = kPartNone;
    const int index = FindClosestNoiseSegment(point, part);
    if (index >= 0)
        OpenNoiseValueEditor(point, index);
}

// --- drawing a section --------------------------------------------------------------------

void UINoiseEditor::MouseDownDrawNoise(PPoint point, int, int modifiers, int)
{
    // Drawing has three stages: the stroke is set up under the lock, tracked with the lock taken
    // anew for each position, and turned into a section under it again. Without a window nothing
    // is tracked and FinishStroke gets an empty stroke.
    UIWindowBase* window = Window();
    StrokeRecord record;
    {
        UIViewLock lock(ElementWindow());
        if (ActivePartials() == nullptr)
            return;
        if (window != nullptr)
            UICursor::SetTo(kCursorPencil, window);
        cursor_shape = kCursorPencil;
        stroke_active = 1;
        stroke_kind = 1;
        stroke.SetCount(0);
        stroke_colour = p_resolve_color(kStrokeToken);
        // The press is held to the element's frame, as StrokeStep does with later points, so a
        // stroke that leaves the editor runs along its border.
        record.press = PPoint(std::clamp(point.x, fFrame.left, fFrame.right),
                              std::clamp(point.y, fFrame.top, fFrame.bottom));
        record.last = record.press;
        record.direction = 0;
        record.line = (modifiers & kShiftKey) != 0;
        // The stroke holds the positions the pointer moved to; the press
        // point is only where a straight line starts and the first point
        // the direction is taken from.
    }
    if (window != nullptr)
        window->TrackMouse(
            [this, &record](PPoint p) {
                UIViewLock lock(ElementWindow());
                StrokeStep(record, p);
            },
            true);
    // The join follows the keys held at the release, not those of the press.
    const int held = window != nullptr ? window->CurrentModifiers() : 0;
    UIViewLock lock(ElementWindow());
    FinishStroke((held & kOptionKey) != 0);
}

// Adds one pointer position to the stroke, or in line mode rebuilds it as press point and current
// point, so the line can swing freely to either side of the press.
void UINoiseEditor::StrokeStep(StrokeRecord& record, PPoint point)
{
    const PPoint p(std::clamp(point.x, fFrame.left, fFrame.right),
                   std::clamp(point.y, fFrame.top, fFrame.bottom));
    if (record.line) {
        stroke.SetCount(0);
        stroke.AddItem(record.press);
        stroke.AddItem(p);
    } else {
        // A stroke that turns back is not followed: a section has one
        // amplitude per frequency.
        if ((record.direction < 0 && p.x > record.last.x) ||
            (record.direction > 0 && p.x < record.last.x))
            return;
        stroke.AddItem(p);
    }
    // The direction is settled by the first horizontal movement. From a press at x = 100, a point
    // at 120 makes it rightward, 115 is then dropped and 130 accepted; a point straight above the
    // last one passes in either direction.
    if (p.x < record.last.x)
        record.direction = -1;
    else if (p.x > record.last.x)
        record.direction = 1;
    if (!record.line)
        record.last = p;
    waveform_valid = 0;
    Invalidate(false);
}

void UINoiseEditor::FinishStroke(bool join)
{
    Partials* set = ActivePartials();
    const int n = stroke.CountItems();
    // A section needs two stroke points. A click that never moved yields none and a freehand
    // stroke with one movement only one, so neither adds a section.
    if (set != nullptr && n > 1) {
        auto segment = std::make_unique<NoiseSegment>();
        segment->partial_count = kDrawnPartialCount;
        segment->selected = false;
        // A stroke drawn from right to left is read from its end, so the points go in by rising
        // frequency whichever way the pointer went.
        const bool backwards = stroke[0].x > stroke[n - 1].x;
        for (int k = 0; k < n; k++) {
            const PPoint p = stroke[backwards ? n - 1 - k : k];
            const FreqAmpl point{FrequencyAtPoint(p), AmplitudeAtPoint(p)};
            // Nothing that is no number goes into the model.
            if (!std::isfinite(point.frequency) || !std::isfinite(point.amplitude))
                continue;
            segment->points.AddItem(point);
        }
        // Neighbours at one frequency (one pixel column) keep the louder.
        for (int k = 1; k < segment->points.CountItems();) {
            // Merges a run of equal frequencies into its first point: (200, 0.3), (200, 0.5),
            // (210, 0.4) becomes (200, 0.5), (210, 0.4). The amplitude is taken over before
            // RemoveItem because `here` refers into the array, and k stays put after a removal so
            // that a third equal point meets the same survivor.
            FreqAmpl& before = segment->points[k - 1];
            const FreqAmpl& here = segment->points[k];
            if (here.frequency == before.frequency) {
                before.amplitude = std::max(before.amplitude, here.amplitude);
                segment->points.RemoveItem(k);
            } else {
                k++;
            }
        }
        segment->Sort();
        // Points that were not finite have been skipped, so the section may be empty; the
        // unique_ptr then frees it. Otherwise release hands it over to the set.
        if (segment->points.CountItems() > 0) {
            NoiseSegment* added = segment.release();
            Edit([set, added, join] { set->AddNoiseSegment(added, join); });
        }
    }
    CommitToModule();
    // Reached whether or not a section was made, so the stroke and the pencil cursor set up by the
    // press do not outlive it.
    stroke_active = 0;
    stroke.SetCount(0);
    waveform_valid = 0;
    Invalidate(false);
    if (UIWindowBase* window = Window())
        UICursor::SetTo(kCursorArrow, window);
    cursor_shape = kCursorArrow;
}

// --- section drag -------------------------------------------------------------------------

void UINoiseEditor::BeginSectionDrag(SectionDragRecord& record, PPoint point, int index, int part)
{
    // Set to -1 first, so that an early return tells the caller that no drag began.
    record.index = -1;
    Partials* set = ActivePartials();
    if (set == nullptr || index < 0 || index >= set->noise_segments.CountItems())
        return;
    record.index = index;
    record.press = point;
    record.previous = point;
    // Only a press in the top zone lets vertical movement change amplitudes; from the body the
    // drag is purely horizontal.
    record.amplitude_may_change = part == kPartTop;
    record.f0 = FrequencyAtPoint(point);
    record.a0 = AmplitudeAtPoint(point);
    // The press is also kept as unrounded pixels on the present zoom. The steps add the pointer's
    // total movement to these, so a pointer back at the press point gives back the original
    // frequency and amplitude, without a jump from rounding.
    record.x0 = ProportionToPixelsWithoutRounding(FrequencyToProportion(record.f0));
    record.h0 = AmplitudeToPixelsWithoutRounding(record.a0);
    record.frequency_ratio = 1;
    record.amplitude_ratio = 1;
    record.frequency_offset = 0;
    // All sections are copied, not just the one pressed, because the selected ones move along with
    // it. Slots stay in list order, so slot n belongs to section n.
    record.snapshot.clear();
    record.snapshot.resize(std::size_t(set->noise_segments.CountItems()));
    for (int n = 0; n < set->noise_segments.CountItems(); n++)
        if (const NoiseSegment* segment = set->noise_segments.ItemAt(n); segment != nullptr)
            record.snapshot[std::size_t(n)] = segment->points;
}

void UINoiseEditor::SectionDragStep(SectionDragRecord& record, PPoint point)
{
    if (point == record.previous)
        return;
    UIViewLock lock(ElementWindow());
    if (!lock.IsLocked() && ElementWindow() != nullptr) {
        record.previous = point;
        return;
    }
    const float w = fFrame.Width();
    // Turns the movement since the press into a place on the whole axis. With a view of 0.2 to
    // 0.6, a width of 800, x0 = 400 and the pointer 100 pixels to the right, p is 0.2 + 0.4 * 500
    // / 800 = 0.45. The clamp stops the target at the ends of the axis.
    if (point.x != record.previous.x && w > 0) {
        const float p = std::clamp(view_from + (view_to - view_from) *
                                                   (record.x0 + point.x - record.press.x) / w,
                                   0.0f, 1.0f);
        const float f = ProportionToFrequency(p);
        // From the axis' very start (f0 = 0) no ratio leads anywhere: the
        // sections move by the difference instead.
        const float ratio = f / record.f0;
        // The ratio is relative to the press, not to the last step: 440 Hz under a pointer that
        // pressed at 220 gives 2. Ratio and offset exclude each other, so setting one puts the
        // other back to its neutral value.
        if (record.f0 > 0 && std::isfinite(ratio)) {
            record.frequency_ratio = ratio;
            record.frequency_offset = 0;
        } else if (std::isfinite(f - record.f0)) {
            record.frequency_ratio = 1;
            record.frequency_offset = f - record.f0;
        }
    }
    if (record.amplitude_may_change && point.y != record.previous.y) {
        // Window y grows downwards, hence the minus: 20 pixels up from a press at height 50 asks
        // for the amplitude at height 70.
        const float a = PixelsToAmplitude(record.h0 - (point.y - record.press.y));
        // Pressed at amplitude 0 (the bottom row of a low section) there is
        // nothing to scale: the amplitudes stay.
        const float ratio = a / record.a0;
        if (record.a0 > 0 && std::isfinite(ratio) && ratio >= 0)
            record.amplitude_ratio = ratio;
    }
    Partials* set = ActivePartials();
    // The sections were replaced meanwhile (the panel rebound the editor):
    // the snapshot no longer fits them.
    if (set == nullptr || set->noise_segments.CountItems() != int(record.snapshot.size())) {
        record.previous = point;
        return;
    }
    const int i = record.index;
    // Each step starts again from the points at the press and applies the whole movement once.
    // Ratios of 1.1 and then 1.2 therefore end at 1.2 times the original, where applying them on
    // top of each other would give 1.32.
    Edit([&] {
        for (int n = 0; n < set->noise_segments.CountItems(); n++)
            if (NoiseSegment* segment = set->noise_segments.ItemAt(n); segment != nullptr)
                segment->points = record.snapshot[std::size_t(n)];
        // Applies one movement by whichever kind is in force, an offset when it is not 0 and the
        // ratio otherwise, then the amplitude ratio. The pressed section and the selected group
        // share it, so both follow the same rule.
        auto move = [&](auto&& byRatio, auto&& byOffset, auto&& scale) {
            if (record.frequency_offset != 0)
                byOffset(record.frequency_offset);
            else
                byRatio(record.frequency_ratio);
            scale(record.amplitude_ratio);
        };
        move([&](float r) { set->MoveNoiseSegmentWithValue(i, r); },
             [&](float o) { set->MoveNoiseSegmentByOffset(i, o); },
             [&](float r) { set->MultiplyNoiseSegmentWithValue(i, r); });
        // The pressed section has just been moved by index. If it is selected, the group calls
        // below would move it again, so a ratio of 2 would act as 4; its flag is taken off for
        // them and put back afterwards.
        NoiseSegment* pressed = set->noise_segments.ItemAt(i);
        const bool wasSelected = pressed != nullptr && pressed->selected;
        if (pressed != nullptr)
            pressed->selected = false;
        move([&](float r) { set->MoveSelectedNoiseSegmentsWithValue(r); },
             [&](float o) { set->MoveSelectedNoiseSegmentsByOffset(o); },
             [&](float r) { set->MultiplySelectedNoiseSegmentsWithValue(r); });
        if (pressed != nullptr)
            pressed->selected = wasSelected;
    });
    // The sound follows the drag.
    RebuildModule();
    record.previous = point;
    // Neither the axis range nor the amplitude zoom is recalculated during the drag: x0 and h0 are
    // pixels on the zoom of the press and would no longer fit. FinishSectionDrag does both.
    waveform_valid = 0;
    Invalidate(false);
}

void UINoiseEditor::FinishSectionDrag(SectionDragRecord& record)
{
    if (Partials* set = ActivePartials(); set != nullptr)
        Edit([set] {
            // The partials are made from the moved sections before RecalculateMaxFrequency, since
            // the highest frequency is taken from the partials as well as from the section edges.
            set->RenderNoiseSegmentsToPartials();
            set->Sort();
        });
    // CommitToModule rebuilds the partials again (as the module makes them).
    RecalculateMaxFrequency();
    // The steps only rebuilt the module; on_change is told here, once for the whole drag.
    CommitToModule();
    RecalculateAmplitudeZoom();
    waveform_valid = 0;
    Invalidate(false);
    record.snapshot.clear();
}

// --- band -----------------------------------------------------------------------------------

void UINoiseEditor::BandStep(BandRecord& record, PPoint point)
{
    UIViewLock lock(ElementWindow());
    const float w = fFrame.Width();
    if (!(w > 0))
        return;
    const float p =
        std::clamp(view_from + (point.x - fFrame.left) * (view_to - view_from) / w, 0.0f, 1.0f);
    // The pointer may be on either side of the anchor; the band is stored with its lower end
    // first, which the tests below rely on.
    band_start = std::min(record.anchor, p);
    band_end = std::max(record.anchor, p);
    if (Partials* set = ActivePartials(); set != nullptr) {
        const float lo = ProportionToFrequency(band_start);
        const float hi = ProportionToFrequency(band_end);
        for (int n = 0; n < set->noise_segments.CountItems(); n++) {
            NoiseSegment* segment = set->noise_segments.ItemAt(n);
            if (segment == nullptr)
                continue;
            const float first = segment->LowEdge();
            const float last = segment->HighEdge();
            // Selects what overlaps the band, and deselects what does not, so a section the band
            // withdraws from is dropped again. For 200-400 Hz a band of 100-200 only touches the
            // lower edge and misses, while one of no width at 200 hits through `lo >= first`. A
            // section with equal edges needs the band to begin at or below it and end above it.
            segment->selected = first != last ? lo < last && (hi > first || lo >= first)
                                              : lo <= first && first < hi;
        }
    }
    Invalidate(false);

    // The span is kept while scrolling: one end moves and the other follows from it, so the zoom
    // does not change when the movement stops at an end of the axis.
    const float span = view_to - view_from;
    bool scrolled = false;
    if (point.x > fFrame.right - kBandScrollEdge && view_to < 1) {
        // The speed grows with the distance past the border of the edge zone: at the frame's right
        // edge it is 10 * 0.004 = 4 % of the span per poll, 10 pixels further out 8 %.
        view_to =
            float(std::min(double(view_to) + double(point.x - fFrame.right + kBandScrollEdge) *
                                                 double(span) * kBandScrollRate,
                           1.0));
        view_from = view_to - span;
        scrolled = true;
    } else if (point.x < fFrame.left + kBandScrollEdge && view_from > 0) {
        // Here the distance is negative, so adding it moves the view towards 0.
        view_from =
            float(std::max(double(view_from) + double(point.x - fFrame.left - kBandScrollEdge) *
                                                   double(span) * kBandScrollRate,
                           0.0));
        view_to = view_from + span;
        scrolled = true;
    }
    if (scrolled) {
        // The ruler shows the range the editor scrolled to.
        if (ruler != nullptr)
            ruler->SetFromTo(view_from, view_to, false);
        Invalidate(false);
    }
}

// --- hover -----------------------------------------------------------------------------------

void UINoiseEditor::MouseMoved(PPoint point, UITransitMode transit, PMessage*)
{
    UIViewLock lock(ElementWindow());
    if (HoverLeavingOrOverScale(point, transit))
        return;
    UIWindowBase* window = Window();
    int part = kPartNone;
    const int index = FindClosestNoiseSegment(point, part);
    int shape = kCursorArrow;
    // The cursor announces what a press would do: all directions in the top zone, where a drag
    // also scales amplitudes, and left and right in the body.
    if (index >= 0) {
        if (pencil_mode == 1)
            shape = -1;
        else if (lock_frequency != 0)
            shape = kCursorResizeUpDown;
        else if (part == kPartTop)
            shape = kCursorResizeAll;
        else
            shape = kCursorResizeLeftRight;
    }
    UnlightScaleStrip();
    // -1 (over a section with the pencil) leaves the cursor as it is.
    if (shape >= 0 && shape != cursor_shape) {
        UICursor::SetTo(CursorShape(shape), window);
        // Remembered so that the cursor is set only when it changes. Code that sets it elsewhere
        // must keep cursor_shape in step, as the pencil stroke does at both its ends.
        cursor_shape = shape;
    }
}

// --- wheel -----------------------------------------------------------------------------------

void UINoiseEditor::MouseWheel(PPoint point, float delta, int modifiers)
{
    // A delta of 0 must stop here: ApplyWheel treats whatever is not above 0 as a turn downwards
    // and would shrink the sections.
    if (std::isnan(delta) || delta == 0)
        return;
    // The edit rebuilds the module under the sound's mutex, which rendering
    // holds for a whole block, and the wheel arrives on the host's main
    // thread, which must not wait: the window's looper makes the edit, or
    // this thread when the window has no looper running.
    UIWindowBase* window = Window();
    if (window == nullptr || !window->IsRunning()) {
        ApplyWheel(point, delta, modifiers);
        return;
    }
    // The lock first, then the check: the editor is deleted under the view
    // lock, so one found alive with the lock held stays alive until the
    // edit is done.
    const std::weak_ptr<char> alive = life_token;
    const int posted = window->PostLambda([this, alive, window, point, delta, modifiers] {
        UIViewLock lock(window);
        if (!alive.expired())
            ApplyWheel(point, delta, modifiers);
    });
    // A result other than 0 means the task was not queued; the edit is then made on this thread so
    // that the turn of the wheel is not lost.
    if (posted != 0)
        ApplyWheel(point, delta, modifiers);
}

void UINoiseEditor::ApplyWheel(PPoint point, float delta, int modifiers)
{
    UIViewLock lock(ElementWindow());
    Partials* set = ActivePartials();
    if (set == nullptr)
        return;
    // Only the sign of the delta counts, not its size. Downwards uses the reciprocal, so one turn
    // up and one down cancel out: 1.1 * (1 / 1.1) is 1, while a factor of 0.9 would leave 0.99.
    const float f = (modifiers & kShiftKey) != 0 ? 1.01f : 1.1f;
    const float g = delta > 0 ? f : 1 / f;
    int part = kPartNone;
    const int i = FindClosestNoiseSegment(point, part);
    // The hit test is made here and not when the wheel arrived, since the sections may have
    // changed before the task ran.
    const NoiseSegment* hit = i >= 0 ? set->noise_segments.ItemAt(i) : nullptr;
    Edit([&] {
        // Over empty space the wheel scales the amplitudes of the selected sections and ignores
        // Control and Option.
        if (hit == nullptr) {
            set->MultiplySelectedNoiseSegmentsWithValue(g);
        } else if (hit->selected) {
            // Over a selected section the whole selection changes, over an unselected one that
            // section alone, and the selection itself stays as it is. Control is tested before
            // Option, so it wins when both are held.
            if ((modifiers & kControlKey) != 0)
                set->ScaleSelectedNoiseSegmentsWithValue(g);
            else if ((modifiers & kOptionKey) != 0)
                set->MoveSelectedNoiseSegmentsWithValue(g);
            else
                set->MultiplySelectedNoiseSegmentsWithValue(g);
        } else {
            if ((modifiers & kControlKey) != 0)
                set->ScaleNoiseSegmentWithValue(i, g);
            else if ((modifiers & kOptionKey) != 0)
                set->MoveNoiseSegmentWithValue(i, g);
            else
                set->MultiplyNoiseSegmentWithValue(i, g);
        }
    });
    RecalculateAmplitudeZoom();
    RecalculateMaxFrequency();
    waveform_valid = 0;
    CommitToModule();
    Invalidate(false);
}
