// The curve editor's pop-ups: the context pop-up of a segment and the value
// editor of one end point, and the edits they make.

#include "editor/spectral/UICurveEditor.h"

#include "framework/RenderingKit/PFontEngine.h"

#include "engine/partials/Conversions.h"
#include "engine/shaping/FreqEnvelopeArray.h"
#include "framework/ApplicationKit/TData.h"
#include "framework/RenderingKit/PText2.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UICheckBox.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIURLString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

// Radians in one cycle. Phase is stored in cycles, so this converts it for display and typed
// radians back.
constexpr float kTwoPi = 6.2831855f;
// The selector's smallest cycle makes 500 pairs on a harmonic axis and
// about 1000 on a 96 kHz one.
constexpr int kMaxRampPairs = 4096;
constexpr std::uint32_t kLabelColour = 0xFF0000;

// The wrapper drops the sender argument, so the actions can be plain functions without parameters.
UIURLString* Link(const char* text, std::function<void()> action)
{
    return new UIURLString(
        text, [action = std::move(action)](UIURLString*) { action(); }, false);
}

} // namespace

// Takes over content: it is deleted here when there is no window to show it in. Null is accepted,
// since GenerateCurveValueEditor returns it for a curve without points.
void UICurveEditor::OpenPopUp(UIElement* content, PPoint point)
{
    UIWindowBase* window = Window();
    if (content == nullptr)
        return;
    if (window == nullptr) {
        delete content;
        return;
    }
    // The anchor is an empty rectangle at the pointer, so the pop-up is placed by the press and
    // not by the editor's frame.
    window->OpenStandardModalLayer(PRect(point.x, point.y, point.x, point.y), UISide(0), content,
                                   true, -1, -1, nullptr, nullptr);
}

// Wraps the callbacks of pop-up controls, which hold a bare this and may run after the editor is
// gone. The weak pointer does not keep the token alive, so its expiry tells that the editor has
// ended. The return type is deduced, so this definition must stand above its uses.
template <typename Action> auto UICurveEditor::WhileAlive(Action action)
{
    // The window is fetched when the callback is made, because asking the editor for it later
    // would already need a living editor.
    return [window = ElementWindow(), alive = std::weak_ptr<char>(fLifeToken),
            action = std::move(action)](auto&&... arguments) {
        UIViewLock lock(window);
        if (!alive.expired())
            action(std::forward<decltype(arguments)>(arguments)...);
    };
}

TData<float>& UICurveEditor::LastFullCycleSetting()
{
    // Made on first use and kept for the process: every phase pop-up of
    // every editor reads and writes it.
    static TData<float>* setting =
        new TData<float>(8.0f, 1.0f, 100.0f, 0.1f, 1.0f, "%.2f", "harmonics",
                         "Full cycle (in harmonics or frequency)");
    return *setting;
}

// Runs an edit that adds, removes or regenerates data while sound_mutex is held. The mutex is not
// recursive and stays locked through on_structure_change, so neither the edit nor that callback
// may lock it or come back here. Without a mutex the edit runs unlocked.
void UICurveEditor::StructuralEdit(const std::function<void()>& edit)
{
    std::unique_lock<std::mutex> sound;
    if (sound_mutex != nullptr)
        sound = std::unique_lock<std::mutex>(*sound_mutex);
    // The edit comes first, so on_structure_change sees the finished curve.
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
            // The first point is copied by value, because ResetTo is about to replace the list it
            // sits in. The curve is left with that one point.
            const CurvePoint first = shown->points[0];
            shown->ResetTo(first.x, first.y, first.z, first.type);
        }
    });
    // The old hover index may name a point that no longer exists, so the hover is dropped.
    hovered_point = -1;
    Invalidate(false);
}

// Builds a sawtooth in phase, one full cycle per step. Increasing with a step of 8 gives (first.x,
// 0), (8, 1), (8, 0), (16, 1), (16, 0) and so on; decreasing swaps the 0 and the 1. The test
// !(step > 0) turns away a NaN as well as zero and negative steps.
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
        // Both bounds matter: the count ends the loop, and d < limit keeps points off the limit
        // itself. For a limit of 500 and a step of 8 there are 63 pairs allowed, but the 63rd
        // would lie at 504, so the last is at 496.
        for (int k = 1; k <= pairs && d < limit; k++, d += step) {
            // Two points share each x: the first ends the running cycle and the second starts the
            // next, which makes the vertical jump. Their order decides the direction of the jump.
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
    // The swap works between two types; a point of any other type keeps the one it has.
    CurvePoint& p = shown->points[index];
    if (p.type == CurveExponential)
        p.type = CurveExponentialConnected;
    else if (p.type == CurveExponentialConnected)
        p.type = CurveExponential;
    // The type is written to the same index in every keyframe. No points are added or removed, so
    // this goes through on_change and not StructuralEdit.
    if (envelope_array != nullptr)
        envelope_array->SetCurveTypesInAllCurves(index, p.type);
    if (on_change)
        on_change(this);
    Invalidate(false);
}

void UICurveEditor::SetSegmentLinear(int index)
{
    MultiSegmentCurve* shown = ResolveCurve();
    if (shown == nullptr || index < 0 || index >= shown->points.CountItems())
        return;
    // A z of 1 has a log of 0, the middle of the curvature range, and is also what Control with a
    // right click sets.
    shown->points[index].z = 1.0f;
    if (on_change)
        on_change(this);
    Invalidate(false);
}

// Takes the number as typed. Unlike a drag, which pushes the neighbours along, a typed position
// stops at them, so the order of x is kept without moving any other point.
void UICurveEditor::EnterPosition(int index, float value)
{
    MultiSegmentCurve* shown = ResolveCurve();
    if (shown == nullptr || index < 0 || index >= shown->points.CountItems())
        return;
    // The time axis is shown and typed in milliseconds and stored in
    // seconds.
    if (scale_kind == kFrequencyScaleTime)
        value *= 0.001f;
    // Input that is not finite becomes 0, and the neighbour checks below still apply to it.
    if (!std::isfinite(value))
        value = 0;
    bool corrected = false;
    if (index >= 1 && value < shown->points[index - 1].x) {
        value = shown->points[index - 1].x;
        corrected = true;
    }
    // For points at 1, 2 and 3, typing 5 for the middle one stores 3 and reports the correction.
    // The first and last points each have a neighbour on one side to check.
    if (index < shown->points.CountItems() - 1 && value > shown->points[index + 1].x) {
        value = shown->points[index + 1].x;
        corrected = true;
    }
    if (corrected)
        if (UIWindowBase* window = Window())
            window->AddAnimatedInfoMessageV2("Rearranging points not possible here", nullptr, true);
    shown->points[index].x = value;
    if (on_change)
        on_change(this);
    Invalidate(false);
}

// Turns the typed number from the unit on display into the stored one, the reverse of what
// GenerateCurveValueEditor shows. The unit switches are read now, so the number is taken in the
// unit that is current when it is entered.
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
        // Without dB the entry is a percentage with 10000 as its ceiling rather than v_max: 250 is
        // stored as 2.5, and 20000 is cut to 10000 and stored as 100. The lower end is v_min.
        y = use_db_for_percent != 0 ? dBToGain(v, -100)
                                    : std::max(v_min * 100, std::min(v, 10000.0f)) * 0.01f;
        break;
    case VALUE_HERTZ:
        y = std::clamp(v, std::min(v_min, v_max), std::max(v_min, v_max));
        break;
    case VALUE_PHASE:
        // A phase outside one cycle is clamped, not wrapped: 180 degrees gives 0.5, while 450
        // gives 1 and not 0.25.
        y = std::clamp(use_degrees_for_labels > 0 ? v / 360 : v / kTwoPi, 0.0f, 1.0f);
        break;
    default:
        break;
    }
    const int last = shown->points.CountItems() - 1;
    shown->points[index].y = y;
    // Linked ends stay equal for typed values too, as they do in a drag.
    if ((flags & CURVE_LINKED_ENDS) != 0) {
        if (index == 0)
            shown->points[last].y = y;
        else if (index == last)
            shown->points[0].y = y;
    }
    // Runs after the store, so that the range takes the new value into account.
    if ((flags & CURVE_AUTO_RANGE) != 0)
        RecalculateBiggestValue(false);
    if (on_change)
        on_change(this);
    Invalidate(false);
}

// --- random values ---------------------------------------------------------------------------

float UICurveEditor::RandomAmountFactor() const
{
    switch (value_kind) {
    case VALUE_PERCENT:
        return 100;
    case VALUE_PHASE:
        return use_degrees_for_labels > 0 ? 360 : kTwoPi;
    default:
        return 1;
    }
}

namespace
{

// int(h_max / density) + 1, held to what the curve generates: a range
// without an upper end (or a density of 0) must not become an int it
// cannot hold.
int RandomCount(float hMax, int density)
{
    // A limit of 500 at density 1 gives 501 values, one for each step and one for the start; 24000
    // at 500 gives 49. Working in double lets an infinite limit reach the cap below instead of
    // overflowing.
    const double count = double(hMax) / double(std::max(density, 1)) + 1;
    // Written as a negation so that a NaN ends here too, along with negative counts.
    if (!(count >= 0))
        return 0;
    return int(std::min(count, double(MultiSegmentCurve::kMaxRandomValues)));
}

} // namespace

void UICurveEditor::SetRandomization(bool on)
{
    MultiSegmentCurve* shown = ResolveCurve();
    if (shown == nullptr)
        return;
    // Regenerating reallocates the values the audio thread adds.
    StructuralEdit([&] {
        // The count is set before the call, so the values are generated for the present axis
        // length and density.
        shown->random_count = RandomCount(h_max, shown->density);
        // The second argument is false here and true in NewRandomSeed, so changes to amount,
        // density or damping keep the seed in use.
        shown->EnableRandomization(on, false);
    });
    Invalidate(false);
}

void UICurveEditor::SetRandomAmount(float value)
{
    MultiSegmentCurve* shown = ResolveCurve();
    if (shown == nullptr || !std::isfinite(value))
        return;
    // The amount is stored even while random values are off; it then takes effect when they are
    // switched on. A number that is not finite is ignored and the old amount stays.
    shown->random_amount = value / RandomAmountFactor();
    if (shown->randomized)
        SetRandomization(true);
}

void UICurveEditor::SetRandomDensity(int density)
{
    MultiSegmentCurve* shown = ResolveCurve();
    if (shown == nullptr)
        return;
    // A new density also changes how many values are needed. Going from 1 to 10 on an axis up to
    // 500 takes the count from 501 to 51, which SetRandomization works out again.
    shown->SetDensity(density);
    if (shown->randomized)
        SetRandomization(true);
}

void UICurveEditor::SetRandomDamping(float damping)
{
    MultiSegmentCurve* shown = ResolveCurve();
    if (shown == nullptr || !std::isfinite(damping))
        return;
    // Damping has no display unit, so it is stored as given, without the factor used for the
    // amount.
    shown->random_damping = damping;
    if (shown->randomized)
        SetRandomization(true);
}

void UICurveEditor::NewRandomSeed()
{
    MultiSegmentCurve* shown = ResolveCurve();
    if (shown == nullptr)
        return;
    StructuralEdit([&] {
        shown->random_count = RandomCount(h_max, shown->density);
        // This switches random values on whatever their state was. The check box in the pop-up
        // keeps the button disabled while they are off.
        shown->EnableRandomization(true, true);
    });
    Invalidate(false);
}

// --- pop-ups ----------------------------------------------------------------------------------

namespace
{

// Each row starts with an empty element, which gives the controls of the pop-up the same indent.
UIElement* Row(UIElement* control)
{
    auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    row->AddElement(new UIElement(PRect(0, 0, 1, 1), nullptr, 0, 25, 25, 1, 1, 0, 0));
    row->AddElement(control);
    return row;
}

UIElement* LabelRow(const char* label, UIElement* control)
{
    // The divider is measured from one fixed word and not from the label given, so the fields of
    // all rows made here line up.
    const float divider = float(PText2("Maximum:", nullptr, 0xFF000000u).Width()) + 10;
    return Row(new UILabelGroup(label, divider, control, 0, nullptr, kLabelColour));
}

// Sets up the range, format and help. The value and the change callback are left to the caller,
// who should set them in that order so that filling in the value cannot set off an edit.
template <typename T>
UIValueSelector<T>* Selector(T minimum, T maximum, T step, T increment, const char* format,
                             const char* unit, const char* help)
{
    auto* selector = new UIValueSelector<T>(0u);
    selector->fMinimum = minimum;
    selector->fMaximum = maximum;
    selector->fStep = step;
    selector->fIncrement = increment;
    selector->fFormat = PString(format);
    selector->fUnit = PString(unit);
    selector->SetHelpText(help);
    selector->SetSizeLimits(1, 64000, 1, 64000, 0, 0);
    return selector;
}

} // namespace

void UICurveEditor::AddRandomSection(UIElement* group, MultiSegmentCurve* shown)
{
    const bool harmonic = scale_kind == kFrequencyScaleHarmonics;
    // A density that does not fit the axis is replaced before the selector shows it: 1 to 100
    // harmonics with 1 as the default, or 100 to 10000 Hz with 500. A density of 5 on a Hertz axis
    // thus becomes 500. The limits match those of the selectors below.
    if (harmonic && (shown->density < 1 || shown->density > 100))
        shown->SetDensity(1);
    else if (!harmonic && (shown->density < 100 || shown->density > 10000))
        shown->SetDensity(500);

    UIValueSelector<float>* amount = nullptr;
    // The range and unit chosen here must match RandomAmountFactor, which reads the same value
    // kind and degree switch to scale the number.
    switch (value_kind) {
    case VALUE_PERCENT:
        amount = Selector<float>(0, 100, 0.01f, 1, "%.2f", "%", "");
        break;
    case VALUE_HERTZ:
        amount = Selector<float>(0, 100, 0.1f, 1, "%.1f", "Hz", "");
        break;
    case VALUE_PHASE:
        amount = use_degrees_for_labels > 0
                     ? Selector<float>(0, 360, 0.01f, 1, "%.2f", "deg", "")
                     : Selector<float>(0, kTwoPi, 0.001f, 1, "%.3f", "rad", "");
        break;
    default:
        amount = new UIValueSelector<float>(0u);
        break;
    }
    amount->SetHelpText("Random values are assigned between zero and the maximum amount");
    // A stored amount of 0.25 shows as 90 in degrees and about 1.571 in radians.
    amount->SetValue(shown->random_amount * RandomAmountFactor());
    amount->fChangedFunction =
        WhileAlive([this](UIValueSelector<float>* s) { SetRandomAmount(s->fValue); });
    auto* density =
        harmonic ? Selector<int>(1, 100, 1, 1, "%d", "harmonics",
                                 "Random values will be generated at every Nth harmonics.\nFor "
                                 "inharmonic partials the value is interpolated.\n(N=1 to 100, "
                                 "default: every harmonic)")
                 : Selector<int>(100, 10000, 1, 1, "%d", "Hz",
                                 "Random values will be generated at every N Hertz and "
                                 "interpolated between.\n(N=100 Hz to 10000Hz, default: 500 Hz)");
    density->SetValue(shown->density);
    density->fChangedFunction =
        WhileAlive([this](UIValueSelector<int>* s) { SetRandomDensity(s->fValue); });
    auto* damping = Selector<float>(
        0, 2, 0.001f, 0.1f, "%.6f", "",
        "Set the damping factor.\nTypically higher frequencies/harmonics require smaller "
        "degree\nof randomness, you can fine tune that with the damping factor.");
    damping->SetValue(shown->random_damping);
    damping->fChangedFunction =
        WhileAlive([this](UIValueSelector<float>* s) { SetRandomDamping(s->fValue); });
    auto* seed =
        new UIButton("New Random Seed", WhileAlive([this](UIButton*) { NewRandomSeed(); }));
    seed->AddLayoutRule_NoResize();
    seed->SetHelpText("Randomize values\nYou can use the same seed for every envelope\nin the "
                      "timeline unless you change the random seed.");

    // The array is copied into the check box callback below, so the callback holds the four
    // pointers themselves and not a reference to this local.
    UIElement* controls[4] = {amount, density, damping, seed};
    auto* check =
        new UICheckBox("Add Random Values To Envelope", WhileAlive([this, controls](UIButton* box) {
                           const bool on = box->State() != 0;
                           // The values are switched first and the controls follow, so they can be
                           // used just while random values are on.
                           SetRandomization(on);
                           for (UIElement* control : controls)
                               control->SetEnabled(on);
                       }));
    check->SetHelpText(
        "You can add random values to the envelope.\nMake sure you set the density and amount.");
    check->SetState(shown->randomized ? 1 : 0);
    // The starting state is set here by hand, to match the check box without relying on its
    // callback.
    for (UIElement* control : controls)
        control->SetEnabled(shown->randomized);
    group->AddElement(check);
    group->AddElement(LabelRow("Amount:", amount));
    group->AddElement(LabelRow("Density:", density));
    group->AddElement(LabelRow("Damping:", damping));
    group->AddElement(Row(seed));
}

// The point passed in is not used. The callbacks keep the index and look the point up again when
// clicked, because the list may have changed while the pop-up was open; the methods they call
// check the index for the same reason.
UIElement* UICurveEditor::GenerateCurveContextMenu(CurvePoint&, int index)
{
    auto* group = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    group->SetMinimumViewDistance(0);
    group->AddElement(
        Link("Remove All Envelope Points", WhileAlive([this] { RemoveAllPoints(); })));
    if (value_kind == VALUE_PHASE) {
        auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
        // The cycle length is read at the click and not when the pop-up is built, so a change made
        // in the selector below counts.
        row->AddElement(Link("Make Increasing Phases", WhileAlive([this] {
                                 MakePhaseRamp(true, LastFullCycleSetting().Value());
                             })));
        row->AddElement(Link("/ Decreasing Phases", WhileAlive([this] {
                                 MakePhaseRamp(false, LastFullCycleSetting().Value());
                             })));
        group->AddElement(row);
        TData<float>& setting = LastFullCycleSetting();
        const bool harmonic = scale_kind == kFrequencyScaleHarmonics;
        const float cycle = setting.Value();
        // The setting is shared by harmonic and Hertz axes, so a value left by the other kind may
        // not fit. A cycle of 8 harmonics becomes 500 on a Hertz axis, while 100 is valid on both.
        // The negated test also replaces a NaN.
        if (harmonic && !(cycle >= 1 && cycle <= 100))
            setting.SetFloat(8);
        else if (!harmonic && !(cycle >= 100 && cycle <= 10000))
            setting.SetFloat(500);
        auto* selector =
            harmonic
                ? Selector<float>(1, 100, 0.1f, 1, "%.2f", "harmonics", "Full cycle (in harmonics)")
                : Selector<float>(100, 10000, 0.1f, 1, "%.2f", "Hz", "Full cycle (in Hertz)");
        selector->SetValue(setting.Value());
        // No WhileAlive is needed here: the callback touches the process-wide setting and nothing
        // of the editor.
        selector->fChangedFunction = [](UIValueSelector<float>* s) {
            LastFullCycleSetting().SetFloat(s->fValue);
        };
        group->AddElement(
            Row(new UILabelGroup("Full Cycle:", -1.0f, selector, 0, nullptr, kLabelColour)));
    }
    group->AddElement(Link("Clicked Curve: Change Curve Type",
                           WhileAlive([this, index] { ToggleCurveType(index); })));
    group->AddElement(Link("Clicked Curve: Set To Linear",
                           WhileAlive([this, index] { SetSegmentLinear(index); })));
    MultiSegmentCurve* shown = ResolveCurve();
    // Random values are spaced evenly in Hertz or harmonics, so the section appears for just the
    // linear and harmonic axes.
    if (shown != nullptr &&
        (scale_kind == kFrequencyScaleLinear || scale_kind == kFrequencyScaleHarmonics))
        AddRandomSection(group, shown);
    return group;
}

// Builds the fields in display units, while the point keeps its stored ones. The callbacks hold
// the index and find the point anew on each use; the reference p serves the building alone.
UIElement* UICurveEditor::GenerateCurveValueEditor(int index)
{
    MultiSegmentCurve* shown = ResolveCurve();
    if (shown == nullptr || shown->points.CountItems() == 0)
        return nullptr;
    index = std::clamp(index, 0, shown->points.CountItems() - 1);
    const CurvePoint& p = shown->points[index];
    float y = p.y;
    // The same conversions as in EnterValue, the other way round: a stored 0.5 shows as 50 in
    // percent, 180 in degrees and about 3.1416 in radians.
    if (value_kind == VALUE_PERCENT)
        y = use_db_for_percent != 0 ? GainTodB(p.y, -100) : p.y * 100;
    else if (value_kind == VALUE_PHASE)
        y = use_degrees_for_labels > 0 ? p.y * 360 : p.y * kTwoPi;

    PString valueLabel;
    if (!value_name.IsEmpty()) {
        valueLabel = value_name;
        valueLabel += ":";
    } else {
        // Indexed by value_kind, so the order must follow the values 0 to 3 of that type. A kind
        // outside them leaves the label empty.
        static const char* const kValueLabels[] = {
            "Amplitude:", "Percentage:", "Frequency (Hz):", "Phase:"};
        if (value_kind >= 0 && value_kind <= 3)
            valueLabel.SetText(kValueLabels[value_kind]);
    }
    const char* positionLabel = "Invalid!:";
    const char* positionHelp = "Invalid!:";
    // A range test on the enumeration: it counts on the frequency scales lying together between
    // these two, so a kind added there would be labelled as Hertz.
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
    // Both fields share one divider, wide enough for either label and
    // "Percentage:", and take room for a long number after it.
    PFontEngine* engine = PFontEngine::Default();
    // Without a font engine each width is 0, and the divider falls back to its margin of 10.
    const auto widthOf = [engine](const char* textToMeasure) {
        std::int32_t width = 0;
        std::int32_t height = 0;
        if (engine != nullptr)
            engine->GetTextSize(textToMeasure, &width, &height, nullptr);
        return float(width);
    };
    const float divider =
        std::max({widthOf("Percentage:"), widthOf(valueLabel.String()), widthOf(positionLabel)}) +
        10;
    const float fieldWidth = divider + widthOf("21000.1234567") + 10;
    auto* position = new UITextControl(fieldWidth, positionLabel, divider, 0xC3);
    position->SetText(text);
    position->SetHelpText(positionHelp);
    position->OnEnter(WhileAlive([this, index](UITextControl* field) {
        // The text is read in display units; EnterPosition turns milliseconds into seconds for the
        // time axis and applies the neighbour limits.
        EnterPosition(index, PString(field->Text()).ToFloat());
    }));
    group->AddElement(position);
    std::snprintf(text, sizeof text, "%.4f", double(y));
    auto* value = new UITextControl(fieldWidth, valueLabel.String(), divider, 0xC3);
    value->SetText(text);
    value->SetHelpText("Value assigned");
    value->OnEnter(WhileAlive([this, index](UITextControl* field) {
        EnterValue(index, PString(field->Text()).ToFloat());
    }));
    // Other value kinds have a single unit, so their editor ends with the plain field.
    if (value_kind != VALUE_PERCENT && value_kind != VALUE_PHASE) {
        group->AddElement(value);
        return group;
    }
    // The unit switches write the process-wide display switches: every
    // curve editor's scale, snapping and value editor follow.
    auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    row->AddElement(value);
    auto* unit = new UIUniversalController(kUniSingleChoice, UniOption(0x404));
    group->AddElement(row);
    if (value_kind == VALUE_PERCENT) {
        unit->AddStates("%|0|dB|1|");
        // The current unit is set before the callback is attached, so showing it cannot count as a
        // switch by the user.
        unit->SetValue(use_db_for_percent != 0 ? 1 : 0);
        unit->fChangeFunction = WhileAlive([this, index, value](UIUniversalController* c,
                                                                ui_action) {
            // The switch is written before the point is looked up, so the new unit holds even when
            // the point has gone in the meantime.
            use_db_for_percent = c->GetValue();
            MultiSegmentCurve* now = ResolveCurve();
            if (now == nullptr || index >= now->points.CountItems())
                return;
            // The field is refilled from the stored value and not from its own text, so switching
            // back and forth adds no rounding. Text typed but not yet entered is replaced.
            const float stored = now->points[index].y;
            char shownText[64];
            std::snprintf(shownText, sizeof shownText, "%.4f",
                          double(use_db_for_percent != 0 ? GainTodB(stored, -100) : stored * 100));
            value->SetText(shownText);
            Invalidate(false);
        });
        row->AddElement(unit);
        return group;
    }
    unit->AddStates("Rad|0|Deg|1|");
    unit->SetValue(use_degrees_for_labels > 0 ? 1 : 0);
    row->AddElement(unit);
    auto* zero = new UIButton("0", WhileAlive([this, index, value](UIButton*) {
                                  MultiSegmentCurve* now = ResolveCurve();
                                  if (now == nullptr || index >= now->points.CountItems())
                                      return;
                                  now->points[index].y = 0;
                                  // Zero reads the same in radians and degrees, so no conversion
                                  // is needed.
                                  value->SetText("0.000000");
                                  Invalidate(false);
                              }));
    auto* half = new UIButton(
        use_degrees_for_labels > 0 ? "180°" : "π", WhileAlive([this, index, value](UIButton*) {
            MultiSegmentCurve* now = ResolveCurve();
            if (now == nullptr || index >= now->points.CountItems())
                return;
            // Half a cycle, which is 180 degrees or pi; the text below follows the unit in force
            // at the click.
            now->points[index].y = 0.5f;
            char shownText[64];
            std::snprintf(shownText, sizeof shownText, "%f",
                          use_degrees_for_labels > 0 ? 180.0 : double(kTwoPi) / 2);
            value->SetText(shownText);
            Invalidate(false);
        }));
    zero->AddLayoutRule_NoResize();
    half->AddLayoutRule_NoResize();
    // Attached after the half-cycle button is made, because the callback captures that button to
    // relabel it.
    unit->fChangeFunction = WhileAlive([this, index, value, half](UIUniversalController* c,
                                                                  ui_action) {
        use_degrees_for_labels = c->GetValue();
        MultiSegmentCurve* now = ResolveCurve();
        if (now == nullptr || index >= now->points.CountItems())
            return;
        char shownText[64];
        std::snprintf(shownText, sizeof shownText, "%f",
                      double(now->points[index].y * (use_degrees_for_labels > 0 ? 360 : kTwoPi)));
        value->SetText(shownText);
        half->SetLabel(use_degrees_for_labels > 0 ? "180°" : "π", true);
        Invalidate(false);
    });
    auto* buttons = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    buttons->SetMinimumViewDistance(0);
    buttons->AddElement(zero);
    buttons->AddElement(half);
    group->AddElement(buttons);
    return group;
}
