#include "editor/controls/UIDurationEntry.h"

#include "framework/ApplicationKit/DataItem.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"

#include <cmath>

namespace
{

constexpr const char* kSecondsLabel = "Seconds";
constexpr const char* kMillisecondsLabel = "Milliseconds";
constexpr const char* kQuarterNotesLabel = "Quarter Notes";
// Quarter notes to three decimals; times with two, one or no decimals
// below 100, below 1000 and above, so that long times stay short.
constexpr const char* kQuarterNoteFormat = "%.3f";
constexpr const char* kTimeFormat = "%.Af";
constexpr float kWheelStep = 1.0f;
constexpr float kMillisecondsPerSecond = 1000.0f;
constexpr float kSecondsPerMillisecond = 0.001f;
constexpr std::uint32_t kUnitTextColour = 0xFF0000;
// A flat row of buttons: the chooser's look beside a value box.
constexpr UniOption kUnitChooserOptions = kUniButtonsOneRow | kUniButtonsFlat;
static_assert(kUnitChooserOptions == 0x404);

} // namespace

UIDurationEntry::UIDurationEntry(float duration, UIDurationEntryFlag flags, float timeMinimum,
                                 float timeMaximum, float timeStep, float quarterMinimum,
                                 float quarterMaximum, float quarterStep, const char* helpText)
    : UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0), fEntryFlags(flags), fTimeMinimum(timeMinimum),
      fTimeMaximum(timeMaximum), fTimeStep(timeStep), fQuarterMinimum(quarterMinimum),
      fQuarterMaximum(quarterMaximum), fQuarterStep(quarterStep)
{
    fValueBox = new UIValueSelector<float>(0);
    fValueBox->AddLayoutRule_NoResizeVertically();
    if (helpText != nullptr)
        fValueBox->SetHelpText(helpText);
    fValueBox->fChangedFunction = [this](UIValueSelector<float>* box) { ValueBoxChanged(box); };
    AddElement(fValueBox);

    const char* timeLabel = InMilliseconds() ? kMillisecondsLabel : kSecondsLabel;
    if ((flags & kDurationFixedUnit) != 0) {
        fUnitText = new UIString(timeLabel, nullptr, kUnitTextColour, true);
        AddElement(fUnitText);
    } else {
        fUnitChooser = new UIUniversalController(kUniSingleChoice, kUnitChooserOptions);
        fUnitChooser->AddState(timeLabel, kTimeState);
        fUnitChooser->AddState(kQuarterNotesLabel, kQuarterNoteState);
        fUnitChooser->SetValue(kTimeState);
        fUnitChooser->fChangeFunction = [this](UIUniversalController* chooser, ui_action) {
            UnitChosen(chooser->GetValue());
        };
        AddElement(fUnitChooser);
    }
    SetDuration(duration);
}

UIDurationEntry::~UIDurationEntry() = default;

float UIDurationEntry::ShownFor(float duration) const
{
    if (fInQuarterNotes)
        return -duration;
    return InMilliseconds() ? duration * kMillisecondsPerSecond : duration;
}

float UIDurationEntry::DurationFor(float shown) const
{
    if (fInQuarterNotes)
        return -shown;
    return InMilliseconds() ? shown * kSecondsPerMillisecond : shown;
}

void UIDurationEntry::RangeValueBox()
{
    UIValueSelector<float>* box = fValueBox;
    if (fInQuarterNotes) {
        box->fMinimum = fQuarterMinimum;
        box->fMaximum = fQuarterMaximum;
        box->fStep = fQuarterStep;
        box->fFormat = kQuarterNoteFormat;
    } else {
        const float scale = InMilliseconds() ? kMillisecondsPerSecond : 1.0f;
        box->fMinimum = fTimeMinimum * scale;
        box->fMaximum = fTimeMaximum * scale;
        box->fStep = fTimeStep * scale;
        box->fFormat = kTimeFormat;
    }
    box->fIncrement = kWheelStep;
    box->fUnit = "";
    float weight = 0;
    float ortho = 0;
    box->GetSizeLimits(nullptr, nullptr, nullptr, nullptr, &weight, &ortho);
    box->SetSizeLimits(1, UIElement::kNoLimit, -1, -1, weight, ortho);
    // Sized for the widest value of the range, so that the entry keeps its
    // width while the value changes.
    box->SetLabel(box->GetLabelForMaximumWidthValue(), true);
}

void UIDurationEntry::SetDuration(float duration)
{
    // A NaN tells neither unit nor length: it counts as 0.
    if (std::isnan(duration))
        duration = 0;
    fDuration = duration;
    if (duration != 0)
        fInQuarterNotes = duration < 0;
    RangeValueBox();
    fValueBox->SetValue(ShownFor(duration));
    // An infinite duration (a damaged setting) would reach the owner's next
    // computation: keep what the box shows instead, the end of the range.
    if (!std::isfinite(duration))
        fDuration = DurationFor(fValueBox->fValue);
    if (fUnitChooser != nullptr)
        fUnitChooser->SetValue(fInQuarterNotes ? kQuarterNoteState : kTimeState);
}

void UIDurationEntry::ValueBoxChanged(UIValueSelector<float>* box)
{
    const float shown = box->fDataItem != nullptr ? box->fDataItem->GetFloat() : box->fValue;
    if (fDuration != 0)
        fInQuarterNotes = fDuration < 0;
    fDuration = DurationFor(shown);
    if (fChangeFunction)
        fChangeFunction(fDuration);
}

void UIDurationEntry::UnitChosen(int value)
{
    const bool quarterNotes = value == kQuarterNoteState;
    float duration = 0;
    {
        UIViewLock lock(fWindow);
        duration = fDuration;
        if (quarterNotes != fInQuarterNotes) {
            // The number stays and is read in the new unit.
            duration = -duration;
            fInQuarterNotes = quarterNotes;
        }
        SetDuration(duration);
        // The new unit's range may not hold the number: the box shows it
        // clamped and snapped, and the owner gets what is shown rather than
        // a duration the entry no longer displays.
        if (fValueBox->fValue != ShownFor(duration))
            fDuration = DurationFor(fValueBox->fValue);
        duration = fDuration;
    }
    if (fChangeFunction)
        fChangeFunction(duration);
}
