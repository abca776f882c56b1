// The partial editor's tracking steps: the partial drag with the selection
// following it, and the band selection with its scrolling at the edges;
// and the two FrequencyScaleTarget operations that read or set the axis.

#include "editor/spectral/UIPartialEditor.h"

#include "engine/partials/Partials.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

// Within this many pixels of an edge the band scrolls the view.
constexpr float kScrollEdge = 10;
constexpr double kScrollRate = 0.004;
// The record slot a drag step tags the partials with while it re-sorts them
// (its value is put back before the step ends).
constexpr int kTagSlot = Partials::kExtraDataSlots - 1;
// Tags are whole numbers held exactly by a float.
constexpr int kMostTaggedPartials = 1 << 24;

// Below 0 one turn is added, then the remainder is taken; 360 and above one
// turn is taken away, then the remainder when still above 360. So 720 gives
// 360.
float WrapPhase(float degrees)
{
    if (degrees < 0) {
        degrees += 360;
        if (degrees < 0) {
            degrees = std::fmod(degrees, 360.0f);
            if (degrees < 0)
                degrees += 360;
        }
    } else if (degrees >= 360) {
        degrees -= 360;
        if (degrees > 360)
            degrees = std::fmod(degrees, 360.0f);
    }
    return std::isfinite(degrees) ? degrees : 0.0f;
}

// What a follower's start value becomes when the pressed partial went from
// `from` to `to`: scaled by to / from, or moved by to - from when from is 0
// or the ratio is no finite number (a start value of 0 Hz or amplitude 0,
// which "add zero harmonics" makes, or one too small to divide by). Never
// infinite or undefined: a follower whose result would be is left at its
// start value.
float Follow(float start, float from, float to, bool additive)
{
    float result = start + (to - from);
    if (!additive && from != 0) {
        const float ratio = to / from;
        if (std::isfinite(ratio))
            result = start * ratio;
    }
    return std::isfinite(result) ? result : start;
}

} // namespace

// --- partial drag ----------------------------------------------------------------------------

void UIPartialEditor::ResortKeepingDragged(Partials& set, PartialDragRecord& record)
{
    const int count = set.GetPartialCount();
    if (count > kMostTaggedPartials)
        return;
    // Scratch made at the press; a set grown since then (nothing should
    // grow it meanwhile) gets it now.
    if (drag_saved_slot.Capacity() < count)
        drag_saved_slot.resize(count);
    if (drag_new_index.Capacity() < count)
        drag_new_index.resize(count);
    drag_saved_slot.SetCount(count);
    drag_new_index.SetCount(count);
    float* saved = drag_saved_slot.Data();
    std::int32_t* moved = drag_new_index.Data();
    StructuralEdit([&] {
        // Each partial carries its index into the sort and the merge; the
        // tag slot gets its value back afterwards.
        for (int i = 0; i < count; i++) {
            Partial& p = set.partial_records[i];
            saved[i] = p.extra_data[kTagSlot];
            p.extra_data[kTagSlot] = float(i);
            moved[i] = -1;
        }
        set.Sort();
        set.CheckConsistency();
        const int kept = std::min(set.GetPartialCount(), count);
        for (int j = 0; j < kept; j++) {
            Partial& p = set.partial_records[j];
            const int from = int(p.extra_data[kTagSlot]);
            if (from >= 0 && from < count) {
                moved[from] = j;
                p.extra_data[kTagSlot] = saved[from];
            }
        }
    });
    auto follow = [&](int index) { return index >= 0 && index < count ? moved[index] : -1; };
    record.index = follow(record.index);
    for (OtherSelectedPartial& other : record.others)
        other.index = follow(other.index);
}

void UIPartialEditor::DragPartialStep(PartialDragRecord& record, PPoint p)
{
    UIViewLock lock(ElementWindow());
    Partials* set = ActivePartials();
    if (set == nullptr || record.last == nullptr)
        return;
    const int count = set->GetPartialCount();
    auto live = [&](int index) { return index >= 0 && index < count; };
    UIWindowBase* window = Window();
    const int modifiers = window != nullptr ? window->CurrentModifiers() : 0;
    const PPoint last = *record.last;
    bool changed = false;
    bool moved = false;

    const float w = fFrame.Width();
    if (record.frequency_may_change && p.x != last.x && w > 0) {
        const float q = view_from + (view_to - view_from) * (record.x + (p.x - record.press.x)) / w;
        float f = ProportionToFrequency(std::clamp(q, 0.0f, 1.0f));
        if ((modifiers & UIPartialEditor::kShiftKey) != 0)
            f = std::floor(f + 0.5f);
        if (!(f >= 0) || !std::isfinite(f))
            f = 0;
        if (live(record.index))
            set->SetFrequency(record.index, f);
        for (const OtherSelectedPartial& other : record.others)
            if (live(other.index))
                set->SetFrequency(
                    other.index,
                    std::max(0.0f, Follow(other.frequency, record.frequency, f, record.additive)));
        changed = true;
        moved = true;
    }

    if (record.value_may_change && p.y != last.y) {
        const float h = record.height - (p.y - record.press.y);
        float v = HeightToValue(h);
        if (!std::isfinite(v))
            v = 0;
        if (edit_target == 1) {
            if ((modifiers & UIPartialEditor::kShiftKey) != 0)
                v = std::floor((v + 45) / 90) * 90;
            v = WrapPhase(v);
            if (live(record.index))
                set->SetPhaseDegrees(record.index, v);
            for (const OtherSelectedPartial& other : record.others)
                if (live(other.index))
                    set->SetPhaseDegrees(other.index,
                                         WrapPhase(Follow(other.phase, record.value, v, false)));
        } else {
            v = std::max(v, 0.0f);
            if (live(record.index))
                set->SetAmplitude(record.index, v);
            for (const OtherSelectedPartial& other : record.others)
                if (live(other.index))
                    set->SetAmplitude(other.index, std::max(0.0f, Follow(other.amplitude,
                                                                         record.value, v, false)));
        }
        changed = true;
    }

    *record.last = p;
    if (!changed)
        return;
    // Moved frequencies are put back in order at once (drawing and the hit
    // test rely on it), merging equal ones; the dragged partials are found
    // again wherever that put them.
    if (moved)
        ResortKeepingDragged(*set, record);
    preview_valid = 0;
    Invalidate(false);
}

// --- band selection --------------------------------------------------------------------------

void UIPartialEditor::BandSelectionStep(BandRecord& record, PPoint p)
{
    UIViewLock lock(ElementWindow());
    const float w = fFrame.Width();
    if (!(w > 0))
        return;
    const float c =
        std::clamp(view_from + (p.x - fFrame.left) * (view_to - view_from) / w, 0.0f, 1.0f);
    band_start = std::min(record.anchor, c);
    band_end = std::max(record.anchor, c);
    if (Partials* set = ActivePartials(); set != nullptr) {
        const float fp = ProportionToFrequency(record.previous);
        const float fc = ProportionToFrequency(c);
        const float low = std::min(fp, fc);
        const float high = std::max(fp, fc);
        // Away from the anchor selects what the pointer crosses, back
        // towards it deselects.
        const bool select = c > record.anchor ? c >= record.previous : record.previous >= c;
        for (int i = 0; i < set->GetPartialCount(); i++) {
            Partial& partial = set->partial_records[i];
            const float f = set->GetFrequency(i);
            if (!partial.noise_partial && f >= low && f <= high)
                partial.selected = select;
        }
    }
    record.previous = c;
    Invalidate(false);

    const float span = view_to - view_from;
    bool scrolled = false;
    if (p.x > fFrame.right - kScrollEdge && view_to < 1) {
        view_to = float(std::min(double(view_to) + double(p.x - fFrame.right + kScrollEdge) *
                                                       double(span) * kScrollRate,
                                 1.0));
        view_from = view_to - span;
        scrolled = true;
    }
    if (p.x < fFrame.left + kScrollEdge && view_from > 0) {
        view_from = float(std::max(double(view_from) + double(p.x - fFrame.left - kScrollEdge) *
                                                           double(span) * kScrollRate,
                                   0.0));
        view_to = view_from + span;
        scrolled = true;
    }
    if (scrolled) {
        // The ruler shows the range the editor scrolled to (its SetFromTo
        // hands the same range back).
        if (ruler != nullptr)
            ruler->SetFromTo(view_from, view_to, false);
        Invalidate(false);
    }
}
