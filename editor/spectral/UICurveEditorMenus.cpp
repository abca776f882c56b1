// The curve editor's pop-ups: the context pop-up of a segment and the value
// editor of one end point, and the edits they make.

#include "editor/spectral/UICurveEditor.h"

#include "engine/partials/Conversions.h"
#include "engine/shaping/FreqEnvelopeArray.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIURLString.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

constexpr float kTwoPi = 6.2831855f;
// The selector's smallest cycle makes 500 pairs on a harmonic axis and
// about 1000 on a 96 kHz one.
constexpr int kMaxRampPairs = 4096;

UIURLString* Link(const char* text, std::function<void()> action)
{
    return new UIURLString(
        text, [action = std::move(action)](UIURLString*) { action(); }, false);
}

} // namespace

void UICurveEditor::OpenPopUp(UIElement* content, PPoint point)
{
    UIWindowBase* window = Window();
    if (content == nullptr)
        return;
    if (window == nullptr) {
        delete content;
        return;
    }
    window->OpenStandardModalLayer(PRect(point.x, point.y, point.x, point.y), UISide(0), content,
                                   true, -1, -1, nullptr, nullptr);
}

void UICurveEditor::StructuralEdit(const std::function<void()>& edit)
{
    std::unique_lock<std::mutex> sound;
    if (sound_mutex != nullptr)
        sound = std::unique_lock<std::mutex>(*sound_mutex);
    edit();
    if (on_structure_change)
        on_structure_change(this);
}

// --- edits ------------------------------------------------------------------------------------

void UICurveEditor::RemoveAllPoints()
{
    MultiSegmentCurve* shown = ResolveCurve();
    if (shown == nullptr)
        return;
    StructuralEdit([&] {
        if (envelope_array != nullptr) {
            envelope_array->RemoveAllPointsFromAllCurves();
        } else if (shown->points.CountItems() > 0) {
            const CurvePoint first = shown->points[0];
            shown->ResetTo(first.x, first.y, first.z, first.type);
        }
    });
    hovered_point = -1;
    Invalidate(false);
}

void UICurveEditor::MakePhaseRamp(bool increasing, float step)
{
    MultiSegmentCurve* shown = ResolveCurve();
    // A keyframe's points must match the others'; a ramp would break that.
    if (shown == nullptr || envelope_array != nullptr || shown->points.CountItems() == 0 ||
        !(step > 0))
        return;
    const float limit = scale_kind == kFrequencyScaleHarmonics ? 500.0f : h_max;
    StructuralEdit([&] {
        const CurvePoint first = shown->points[0];
        shown->ResetTo(first.x, increasing ? 0.0f : 1.0f, 1.0f, first.type);
        // Counted, not accumulated: at most `limit / step` pairs, and a step
        // too small to advance a float cannot loop for ever.
        const int pairs = int(std::min(std::ceil(limit / step), float(kMaxRampPairs)));
        float d = step;
        for (int k = 1; k <= pairs && d < limit; k++, d += step) {
            shown->AddPoint(d, increasing ? 1.0f : 0.0f, 1.0f, CurveExponential, false);
            shown->AddPoint(d, increasing ? 0.0f : 1.0f, 1.0f, CurveExponential, false);
        }
    });
    hovered_point = -1;
    Invalidate(false);
}

void UICurveEditor::ToggleCurveType(int index)
{
    MultiSegmentCurve* shown = ResolveCurve();
    if (shown == nullptr || index < 0 || index >= shown->points.CountItems())
        return;
    CurvePoint& p = shown->points[index];
    if (p.type == CurveExponential)
        p.type = CurveExponentialConnected;
    else if (p.type == CurveExponentialConnected)
        p.type = CurveExponential;
    if (envelope_array != nullptr)
        envelope_array->SetCurveTypesInAllCurves(index, p.type);
    Invalidate(false);
}

void UICurveEditor::SetSegmentLinear(int index)
{
    MultiSegmentCurve* shown = ResolveCurve();
    if (shown == nullptr || index < 0 || index >= shown->points.CountItems())
        return;
    shown->points[index].z = 1.0f;
    Invalidate(false);
}

void UICurveEditor::EnterPosition(int index, float value)
{
    MultiSegmentCurve* shown = ResolveCurve();
    if (shown == nullptr || index < 0 || index >= shown->points.CountItems())
        return;
    // The time axis is shown and typed in milliseconds and stored in
    // seconds.
    if (scale_kind == kFrequencyScaleTime)
        value *= 0.001f;
    if (!std::isfinite(value))
        value = 0;
    bool corrected = false;
    if (index >= 1 && value < shown->points[index - 1].x) {
        value = shown->points[index - 1].x;
        corrected = true;
    }
    if (index < shown->points.CountItems() - 1 && value > shown->points[index + 1].x) {
        value = shown->points[index + 1].x;
        corrected = true;
    }
    if (corrected)
        if (UIWindowBase* window = Window())
            window->AddAnimatedInfoMessageV2("Rearranging points not possible here", nullptr, true);
    shown->points[index].x = value;
    Invalidate(false);
}

void UICurveEditor::EnterValue(int index, float v)
{
    MultiSegmentCurve* shown = ResolveCurve();
    if (shown == nullptr || index < 0 || index >= shown->points.CountItems())
        return;
    if (!std::isfinite(v))
        v = 0;
    float y = v;
    switch (value_kind) {
    case VALUE_PERCENT:
        y = use_db_for_percent != 0 ? dBToGain(v, -100)
                                    : std::max(v_min * 100, std::min(v, 10000.0f)) * 0.01f;
        break;
    case VALUE_HERTZ:
        y = std::clamp(v, std::min(v_min, v_max), std::max(v_min, v_max));
        break;
    case VALUE_PHASE:
        y = std::clamp(use_degrees_for_labels > 0 ? v / 360 : v / kTwoPi, 0.0f, 1.0f);
        break;
    default:
        break;
    }
    const int last = shown->points.CountItems() - 1;
    shown->points[index].y = y;
    if ((flags & CURVE_LINKED_ENDS) != 0) {
        if (index == 0)
            shown->points[last].y = y;
        else if (index == last)
            shown->points[0].y = y;
    }
    if ((flags & CURVE_AUTO_RANGE) != 0)
        RecalculateBiggestValue(false);
    Invalidate(false);
}

// --- pop-ups ----------------------------------------------------------------------------------

UIElement* UICurveEditor::GenerateCurveContextMenu(CurvePoint&, int index)
{
    auto* group = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    group->SetMinimumViewDistance(0);
    group->AddElement(Link("Remove All Envelope Points", [this] {
        UIViewLock lock(ElementWindow());
        RemoveAllPoints();
    }));
    if (value_kind == VALUE_PHASE) {
        auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
        const float step = scale_kind == kFrequencyScaleHarmonics ? 8.0f : 500.0f;
        row->AddElement(Link("Make Increasing Phases", [this, step] {
            UIViewLock lock(ElementWindow());
            MakePhaseRamp(true, step);
        }));
        row->AddElement(Link("/ Decreasing Phases", [this, step] {
            UIViewLock lock(ElementWindow());
            MakePhaseRamp(false, step);
        }));
        group->AddElement(row);
    }
    group->AddElement(Link("Clicked Curve: Change Curve Type", [this, index] {
        UIViewLock lock(ElementWindow());
        ToggleCurveType(index);
    }));
    group->AddElement(Link("Clicked Curve: Set To Linear", [this, index] {
        UIViewLock lock(ElementWindow());
        SetSegmentLinear(index);
    }));
    return group;
}

UIElement* UICurveEditor::GenerateCurveValueEditor(int index)
{
    MultiSegmentCurve* shown = ResolveCurve();
    if (shown == nullptr || shown->points.CountItems() == 0)
        return nullptr;
    index = std::clamp(index, 0, shown->points.CountItems() - 1);
    const CurvePoint& p = shown->points[index];
    float y = p.y;
    if (value_kind == VALUE_PERCENT)
        y = use_db_for_percent != 0 ? GainTodB(p.y, -100) : p.y * 100;
    else if (value_kind == VALUE_PHASE)
        y = use_degrees_for_labels > 0 ? p.y * 360 : p.y * kTwoPi;

    PString valueLabel;
    if (!value_name.IsEmpty()) {
        valueLabel = value_name;
        valueLabel += ":";
    } else {
        static const char* const kValueLabels[] = {
            "Amplitude:", "Percentage:", "Frequency (Hz):", "Phase:"};
        if (value_kind >= 0 && value_kind <= 3)
            valueLabel.SetText(kValueLabels[value_kind]);
    }
    const char* positionLabel = "Invalid!:";
    const char* positionHelp = "Invalid!:";
    if (scale_kind >= kFrequencyScaleLinear && scale_kind <= kFrequencyScaleLog2C) {
        positionLabel = "Frequency (Hz):";
        positionHelp = "Frequency in Hz";
    } else if (scale_kind == kFrequencyScaleHarmonics) {
        positionLabel = "Harmonic:";
        positionHelp = "Harmonic, multiple of fundamental frequency\nThis can be fractional.";
    } else if (scale_kind == kFrequencyScaleHarmonicOctave) {
        positionLabel = "Harmonic (Mapped):";
        positionHelp = "Harmonic mapped to a value between 1.0 and 2.0.\n1.0 represents harmonic "
                       "1,2,4,8, etc.\n1.25 (1+1/4) represents 5,10,20,40,etc\n1.5 (1+1/2) "
                       "represents 3,6,12,24,etc\n1.75 (1+3/4) represents 7,14,28,56,etc";
    } else if (scale_kind == kFrequencyScaleNoteOctave) {
        positionLabel = "Frequency (Mapped):";
        positionHelp = "Frequency mapped to a value between 1.0 and 2.0,\nwhere 1.0=Note C";
    } else if (scale_kind == kFrequencyScaleTime) {
        positionLabel = "Time";
        positionHelp = "Time in milliseconds";
    }

    auto* group = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    char text[64];
    // The time axis stores seconds; its field says milliseconds and shows
    // them.
    const float shownX = scale_kind == kFrequencyScaleTime ? p.x * 1000 : p.x;
    std::snprintf(text, sizeof text, "%.4f", double(shownX));
    auto* position = new UITextControl(positionLabel, -1, 0xC3);
    position->SetText(text);
    position->SetHelpText(positionHelp);
    position->OnEnter([this, index](UITextControl* field) {
        UIViewLock lock(ElementWindow());
        EnterPosition(index, PString(field->Text()).ToFloat());
    });
    group->AddElement(position);
    std::snprintf(text, sizeof text, "%.4f", double(y));
    auto* value = new UITextControl(valueLabel.String(), -1, 0xC3);
    value->SetText(text);
    value->SetHelpText("Value assigned");
    value->OnEnter([this, index](UITextControl* field) {
        UIViewLock lock(ElementWindow());
        EnterValue(index, PString(field->Text()).ToFloat());
    });
    group->AddElement(value);
    return group;
}
