// The partial editor's mouse editing: the hit test, presses (select,
// remove, add, the value dialog and the context menu), the set-up and end
// of the drags, the band and the pencil, hover and the wheel.

#include "editor/spectral/UIPartialEditor.h"

#include "editor/shell/EditorSharedPreferences.h"
#include "editor/spectral/SpectralEditorView.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/partials/Partials.h"
#include "ui/sdl/UICursor.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{

// A partial is under the pointer within this many pixels of its bar, and
// its tip within this many of the bar's top centre.
constexpr float kHitDistance = 4;

// Shift without Option: the modifiers that toggle one partial in the
// selection.
bool TogglesSelection(int modifiers)
{
    // Masking with both keys before comparing makes Shift+Option fail the test, while other
    // modifiers such as Control have no influence on it.
    return (modifiers & (UIPartialEditor::kShiftKey | UIPartialEditor::kOptionKey)) ==
           UIPartialEditor::kShiftKey;
}

// A phase in degrees brought into 0..360: one turn added or taken away,
// then the remainder when that is not enough.
float WrapWheelPhase(float degrees)
{
    // 365 becomes 5 and -30 becomes 330. Exactly 360 is kept and does not turn into 0.
    if (degrees < 0)
        degrees += 360;
    else if (degrees > 360)
        degrees -= 360;
    // Reached only when one turn was not enough: 800 becomes 440 and then 80. fmod keeps the sign,
    // so -800 goes to -440, then -80, and needs the last turn added to end at 280.
    if (degrees < 0 || degrees > 360) {
        degrees = std::fmod(degrees, 360.0f);
        if (degrees < 0)
            degrees += 360;
    }
    return degrees;
}

using spectral_view::DeselectPartialsAndNoiseSegments;

} // namespace

// --- hit test --------------------------------------------------------------------------------

int UIPartialEditor::FindClosestPartial(PPoint point, int& closeness)
{
    // Returns the index of the nearest bar within reach, or -1. `closeness` tells what was hit: 0
    // nothing, 1 the bar's body, 2 its tip. PressOrDrag and MouseMoved rely on that to choose what
    // a drag may change. Callers hold the view lock.
    closeness = 0;
    const Partials* set = ActivePartials();
    if (set == nullptr)
        return -1;
    const float b = fFrame.bottom;
    int best = -1;
    float bestDistance = 0;
    PPoint bestTip;
    // The bars as drawn.
    ForEachBarInView(*set, [&](int i, float x, float h) {
        // A bar counts as at least one pixel high, so a partial of amplitude 0 can still be hit
        // and pulled up.
        const float top = b - std::max(1.0f, std::floor(h));
        const float d = PRect(x, top, x + 1, b).Distance(point);
        // The strict comparison lets the bar visited first win when two are equally near.
        if (d <= kHitDistance && (best < 0 || d < bestDistance)) {
            best = i;
            bestDistance = d;
            bestTip = PPoint(x + 0.5f, top);
        }
    });
    // With a bar 50 pixels high, a pointer 3 pixels above its top gives 2 and one halfway down
    // gives 1. A bar only a pixel or two high is nearly all tip.
    if (best >= 0)
        closeness = bestTip.Distance(point) <= kHitDistance ? 2 : 1;
    return best;
}

// --- presses ---------------------------------------------------------------------------------

bool UIPartialEditor::MouseDownVerticalTicks(PPoint, int, int, int)
{
    UIViewLock lock(ElementWindow());
    // A negative value counts as off here, so the first click turns degrees on. Only the labels
    // change; the partials are not touched.
    if (edit_target == 1)
        use_degrees_for_labels = use_degrees_for_labels <= 0 ? 1 : 0;
    else
        use_dB_for_amplitude = use_dB_for_amplitude == 0 ? 1 : 0;
    Invalidate(false);
    return true;
}

// Decides under the view lock what the press means, then lets go of it before PressOrDrag or
// TrackBand, which wait for the mouse and take the lock again for short spans. The scale strip
// comes first, then the pencil. The pencil takes only button 1, so other buttons still reach the
// menu in that mode.
void UIPartialEditor::MouseDown(PPoint point, int buttons, int modifiers, int clicks)
{
    if (point.x < fFrame.left + kScaleStripWidth) {
        MouseDownVerticalTicks(point, buttons, modifiers, clicks);
        return;
    }
    if (buttons == 1 && edit_mode == 1) {
        MouseDownPencilMode(point, buttons, modifiers, clicks);
        return;
    }
    enum class Next { kNothing, kPressOrDrag, kBand, kMenu };
    Next next = Next::kNothing;
    int index = -1;
    int closeness = 0;
    {
        UIViewLock lock(ElementWindow());
        Partials* set = ActivePartials();
        if (set == nullptr)
            return;
        index = FindClosestPartial(point, closeness);
        if (index >= 0) {
            Partial& record = set->partial_records[index];
            if (!record.selected) {
                // A plain button 1 press replaces the selection. Shift, or another button, adds
                // the partial to what is already selected.
                if (buttons == 1 && !TogglesSelection(modifiers))
                    DeselectPartialsAndNoiseSegments(*set);
                record.selected = true;
                Invalidate(false);
            } else if (TogglesSelection(modifiers)) {
                // Ends the press here, without a drag, so the change is reported now; otherwise
                // PressOrDrag would do that.
                record.selected = false;
                Invalidate(false);
                ReportChange();
                return;
            }
            if (clicks > 1 || (modifiers & UIPartialEditor::kControlKey) != 0) {
                // Removal shifts the indices behind it, so the hovered index is dropped before the
                // refresh.
                StructuralEdit([set, index] { set->RemovePartial(index); });
                hovered_partial = -1;
                EditRefresh(kRefreshPreview | kRefreshNotify | kRefreshInvalidate);
                return;
            }
            next = buttons == 1 ? Next::kPressOrDrag : Next::kMenu;
        } else if (buttons == 1 &&
                   (clicks >= 2 || (modifiers & UIPartialEditor::kControlKey) != 0) &&
                   edit_target == 0) {
            // Only while amplitudes are edited; with phases the same press falls through to the
            // band. Closeness 2 treats the new partial as grabbed by its tip, so one movement can
            // set its height as well.
            index = AddPartialAtPoint(point);
            closeness = 2;
            next = index >= 0 ? Next::kPressOrDrag : Next::kNothing;
        } else if (buttons == 1) {
            // Shift keeps the present selection, so the band extends it.
            if ((modifiers & UIPartialEditor::kShiftKey) == 0) {
                DeselectPartialsAndNoiseSegments(*set);
                StructuralEdit([set] { set->CheckConsistency(); });
            }
            next = Next::kBand;
        } else {
            next = Next::kMenu;
        }
        if (next == Next::kMenu) {
            // The pop-up is built under the lock, on this input thread.
            OpenContextMenu(point, index);
            return;
        }
    }
    if (next == Next::kPressOrDrag)
        PressOrDrag(point, index, closeness, modifiers);
    else if (next == Next::kBand)
        TrackBand(point, modifiers);
}

// Returns the new partial's index, or -1 when nothing could be added. The caller holds the view
// lock. The new partial ends up as the only selected one.
int UIPartialEditor::AddPartialAtPoint(PPoint point)
{
    Partials* set = ActivePartials();
    if (set == nullptr)
        return -1;
    float a = PixelsToAmplitude(fFrame.bottom - point.y);
    if (!std::isfinite(a) || a < 0)
        a = 0;
    float f = ProportionToFrequency(PixelsToProportion(point.x - fFrame.left, -1, -1, true));
    // An unusable amplitude is replaced by 0, but an unusable frequency cancels the whole step,
    // before anything has been deselected.
    if (!std::isfinite(f) || f < 0)
        return -1;
    // When all these conditions hold, a partial lands on a whole number: 3.4 becomes 3 and 3.5
    // becomes 4.
    if ((scale_kind == kFrequencyScaleLinear || scale_kind == kFrequencyScaleHarmonics) &&
        lock_frequency != 0 && source->editing_unit == SourcePartials::kEditInHarmonics)
        f = std::floor(f + 0.5f);
    int index = -1;
    DeselectPartialsAndNoiseSegments(*set);
    StructuralEdit([&] {
        set->AddPartial(f, a, 0, false, true, false);
        set->Sort();
        // Sorting may have moved the new partial, so it is looked up by its frequency only
        // afterwards.
        index = set->FindPartialIndex(f);
        if (index >= 0 && index < set->GetPartialCount())
            set->partial_records[index].selected = true;
        else
            index = -1;
    });
    hovered_partial = -1;
    EditRefresh(kRefreshPreview | kRefreshNotify | kRefreshInvalidate);
    return index;
}

// DragPartialStep passes the bar's height at the press plus the distance the pointer has risen
// since, in pixels.
float UIPartialEditor::HeightToValue(float height) const
{
    return edit_target == 1 ? PixelsToPhase(height) : PixelsToAmplitude(height);
}

// Waits to learn whether the press becomes a drag. A plain click only reports the selection and,
// with Option, opens the value editor. A drag records the starting state, lets DragPartialStep do
// the tracking, and afterwards sorts, recalculates and notifies once.
void UIPartialEditor::PressOrDrag(PPoint point, int index, int closeness, int modifiers)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    // Asked before the view lock is taken, since it may wait for the mouse. The set and the index
    // are therefore checked again below.
    const bool drag = window->IsDrag();
    PartialDragRecord record;
    PPoint last = point;
    float savedMaximum = 0;
    {
        UIViewLock lock(ElementWindow());
        Partials* set = ActivePartials();
        // Nothing else edits the set while this thread waits, but a set
        // replaced meanwhile (the panel's rebinding) is not pressed on.
        if (set == nullptr || index < 0 || index >= set->GetPartialCount())
            return;
        if (!drag) {
            ReportChange();
            if ((modifiers & UIPartialEditor::kOptionKey) != 0)
                OpenPartialValueEditor(point, index);
            return;
        }
        // With frequencies free, the body moves only the frequency and the tip moves both. With
        // frequencies locked, or while phases are edited, any part of the bar moves the value.
        record.frequency_may_change = lock_frequency == 0 && edit_target == 0;
        record.value_may_change = closeness == 2 || !record.frequency_may_change;
        record.press = point;
        record.index = index;
        // The steps work from these starting values and the whole distance from the press, so
        // rounding does not add up from step to step.
        record.frequency = set->GetFrequency(index);
        record.value = edit_target == 1 ? set->GetPhaseDegrees(index) : set->GetAmplitude(index);
        record.x = FrequencyToProportion(record.frequency) * fFrame.Width();
        record.height = BarHeight(*set, index);
        // Points to a local of this method, which holds because the record is only used until
        // TrackMouse returns.
        record.last = &last;
        for (int i = 0; i < set->GetPartialCount(); i++) {
            const Partial& p = set->partial_records[i];
            // The pressed partial is moved through record.index, so listing it here would move it
            // twice.
            if (i == index || !p.selected || p.noise_partial)
                continue;
            record.others.AddItem(OtherSelectedPartial{
                i, set->GetFrequency(i), set->GetAmplitude(i), set->GetPhaseDegrees(i)});
        }
        // Fixed for the whole drag, while Shift is read again at each step. If the pressed partial
        // goes from 100 to 150, a follower at 200 goes to 300 by ratio, or to 250 when additive.
        record.additive = (modifiers & UIPartialEditor::kOptionKey) != 0;
        record.editor = this;
        // The steps re-sort the set: their scratch is made now.
        const int count = set->GetPartialCount();
        drag_saved_slot.resize(count);
        drag_new_index.resize(count);
        StructuralEdit([set, count] { set->ReserveSortScratch(count); });
        // The axis keeps its scale while partials go beyond its end.
        savedMaximum = explicit_maximum;
        // Holds only during the tracking. The old value must be back before
        // RecalculateMaxFrequency below runs.
        explicit_maximum = CalculateMaximumFrequency();
    }
    // Every poll: the step itself does nothing while the pointer rests, and
    // the first poll already applies the movement that made the drag.
    window->TrackMouse([this, &record](PPoint p) { DragPartialStep(record, p); }, false);
    UIViewLock lock(ElementWindow());
    explicit_maximum = savedMaximum;
    if (record.frequency_may_change) {
        if (Partials* set = ActivePartials(); set != nullptr)
            StructuralEdit([set] {
                set->Sort();
                set->CheckConsistency();
            });
        RecalculateMaxFrequency();
    }
    // The steps keep record.index up to date through their re-sorts. It is -1 if a merge swallowed
    // the dragged partial, which then simply means nothing is hovered.
    hovered_partial = record.index;
    NotifyPartialsChanged();
    RecalculateAmplitudeZoom();
    Invalidate(false);
}

// Follows a press on empty space. Without a drag it only clears a band still showing and reports,
// as MouseDown may have changed the selection already.
void UIPartialEditor::TrackBand(PPoint point, int modifiers)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    if (!window->IsDrag()) {
        UIViewLock lock(ElementWindow());
        if (band_end > band_start) {
            band_start = 0;
            band_end = 0;
            Invalidate(false);
        } else if ((modifiers & UIPartialEditor::kShiftKey) == 0) {
            Invalidate(false);
        }
        ReportChange();
        return;
    }
    BandRecord record;
    {
        UIViewLock lock(ElementWindow());
        // Kept as a proportion of the axis and not in pixels, so the anchor stays at its frequency
        // when the band scrolls the view.
        record.anchor = PixelsToProportion(point.x - fFrame.left, -1, -1, true);
        // Starting at the anchor makes the first step cover just the stretch from there to the
        // pointer.
        record.previous = record.anchor;
        record.editor = this;
    }
    // Every poll, also while the pointer rests: the band scrolls at the edges.
    window->TrackMouse([this, &record](PPoint p) { BandSelectionStep(record, p); }, false);
    UIViewLock lock(ElementWindow());
    // Only the band's outline goes away; the selected flags set by the steps stay.
    band_start = 0;
    band_end = 0;
    Invalidate(false);
    ReportChange();
}

// There is no drag test: the stroke begins with the press, so a single click also runs its start
// and its end. The lock is taken separately for the start, for each step and for the end, and is
// not held while waiting for the mouse.
void UIPartialEditor::MouseDownPencilMode(PPoint point, int, int modifiers, int)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    PencilRecord record;
    {
        UIViewLock lock(ElementWindow());
        if (ActivePartials() == nullptr)
            return;
        BeginPencilStroke(record, point, modifiers);
    }
    window->TrackMouse(
        [this, &record](PPoint p) {
            UIViewLock lock(ElementWindow());
            PencilStep(record, p);
        },
        true);
    UIViewLock lock(ElementWindow());
    EndPencilStroke();
}

// --- hover -----------------------------------------------------------------------------------

void UIPartialEditor::MouseMoved(PPoint point, UITransitMode transit, PMessage*)
{
    UIViewLock lock(ElementWindow());
    if (HoverLeavingOrOverScale(point, transit))
        return;
    UIWindowBase* window = Window();
    int closeness = 0;
    const int index = FindClosestPartial(point, closeness);
    int shape = kCursorArrow;
    if (index >= 0) {
        // The shapes announce what PressOrDrag will allow, so this choice must follow
        // frequency_may_change and value_may_change there.
        if (edit_mode == 1)
            shape = -1;
        else if (lock_frequency != 0 || edit_target == 1)
            shape = kCursorResizeUpDown;
        else if (closeness == 2)
            shape = kCursorResizeAll;
        else
            shape = kCursorResizeLeftRight;
        if (hovered_partial != index) {
            hovered_partial = index;
            Invalidate(false);
        }
    } else if (hovered_partial != -1) {
        hovered_partial = -1;
        Invalidate(false);
    }
    UnlightScaleStrip();
    if (shape != cursor_shape) {
        // -1 (over a partial in pencil mode) leaves the cursor as it is.
        if (shape >= 0)
            UICursor::SetTo(CursorShape(shape), window);
        // Stored for -1 too, so that moving from a partial to empty space counts as a change and
        // sets the arrow.
        cursor_shape = shape;
    }
}

// --- wheel -----------------------------------------------------------------------------------

void UIPartialEditor::MouseWheel(PPoint point, float delta, int modifiers)
{
    // NaN would fail the test for "up" and be taken as a turn down.
    if (std::isnan(delta))
        return;
    UIViewLock lock(ElementWindow());
    Partials* set = ActivePartials();
    if (set == nullptr)
        return;
    int closeness = 0;
    const int index = FindClosestPartial(point, closeness);
    const float factor = (modifiers & UIPartialEditor::kShiftKey) != 0 ? 1.01f : 1.1f;
    const bool up = delta > 0;
    // Over empty space or a selected partial the whole selection is scaled. An unselected partial
    // under the pointer is changed alone, and the selection stays as it is.
    if (index < 0 || set->partial_records[index].selected) {
        // Dividing by the same factor lets a step down undo a step up, apart from rounding.
        const float scale = up ? factor : 1 / factor;
        if (edit_target == 1) {
            set->MultiplySelectedPhasesWithValue(scale, true);
        } else {
            set->MultiplySelectedNoiseSegmentsWithValue(scale);
            set->MultiplySelectedWithValue(scale, true);
        }
    } else if (edit_target == 1) {
        float phase = set->GetPhaseDegrees(index);
        // Multiplying can't leave 0, so a phase of 0 starts from 0.01 and becomes 0.011. Shift has
        // no effect in this branch. A phase of 350 goes to 385 and is wrapped to 25.
        if (up)
            phase = (phase == 0 ? 0.01f : phase) * 1.1f;
        else
            phase *= 0.9090909f;
        if (std::isfinite(phase))
            set->SetPhaseDegrees(index, WrapWheelPhase(phase));
    } else {
        float amplitude = set->GetAmplitude(index);
        if (up)
            amplitude = (amplitude == 0 ? 0.01f : amplitude) * factor;
        else
            amplitude /= factor;
        // A result that overflowed is dropped and the old amplitude kept.
        if (std::isfinite(amplitude))
            set->SetAmplitude(index, amplitude);
    }
    // kRefreshNotify is left out, because NotifyAfterWheel gathers the notifications of quick
    // turns.
    EditRefresh(kRefreshAmplitudeZoom | kRefreshMaxFrequency | kRefreshPreview |
                kRefreshInvalidate);
    NotifyAfterWheel();
}

// Several wheel turns share one notification: the first posts it to the window, and those that
// come before it has run return at the flag. Without a running window it is sent directly.
// MouseWheel calls this with the view lock held.
void UIPartialEditor::NotifyAfterWheel()
{
    UIWindowBase* window = Window();
    if (window == nullptr || !window->IsRunning()) {
        NotifyPartialsChanged();
        return;
    }
    if (wheel_update_pending)
        return;
    wheel_update_pending = true;
    const std::weak_ptr<char> alive = life_token;
    const int posted = window->PostLambda([this, alive, window] {
        UIViewLock lock(window);
        // The flag is a member too, so nothing is touched once the editor is gone.
        if (alive.expired())
            return;
        wheel_update_pending = false;
        NotifyPartialsChanged();
    });
    // A result other than 0 is taken as a failed post. The flag has to be cleared then, or later
    // turns would wait for a call that never comes.
    if (posted != 0) {
        wheel_update_pending = false;
        NotifyPartialsChanged();
    }
}
