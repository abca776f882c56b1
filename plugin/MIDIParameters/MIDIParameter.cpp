/*
 * Holds one adjustable value whose stored number may lie outside its range; the limits are applied
 * when GetValue reads it, not when SetValue stores it.
 */
#include "plugin/MIDIParameters/MIDIParameter.h"

#include <algorithm>
#include <cmath>

MIDIParameter::MIDIParameter(PString const& name, PString const& displayFormat, PString const& unit,
                             float minimum, float maximum, float fineStep, float coarseStep,
                             float defaultValue, PartialProcessor* owner, char const* helpText)
    : fName(name),
      fDisplayFormat(displayFormat),
      fUnit(unit),
      fHelpText(helpText),
      fMinimum(minimum),
      fMaximum(maximum),
      fValue(defaultValue),
      fDefaultValue(defaultValue),
      fFineStep(fineStep),
      fCoarseStep(coarseStep),
      fOwner(owner)
{
}

float MIDIParameter::GetValue(std::uint8_t) const
{
    // Loaded once, so the NaN test and the limits see the same number even if another thread
    // stores a new one meanwhile.
    const float value = Value();
    if (std::isnan(value))
        return fMinimum;
    // Lowered to the maximum last, so a range given upside down still
    // yields one of its ends.
    return std::min(std::max(value, fMinimum), fMaximum);
}

// Leaves fDefaultValue alone. NaN passes both comparisons and is stored; GetValue then answers the
// minimum.
void MIDIParameter::SetDefaultValueAndCheckRange(float value)
{
    if (value < fMinimum)
        value = fMinimum;
    if (value > fMaximum)
        value = fMaximum;
    SetValue(value);
}

float MIDIParameter::RestoreDefaultValue()
{
    SetValue(fDefaultValue);
    return fDefaultValue;
}
