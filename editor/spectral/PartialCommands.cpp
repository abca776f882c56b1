/*
 * Carries out menu commands and typed values on a plain partial set, and keeps hold of one partial
 * while the set changes around it. ApplyPartialCommand works on the selected flags or from the
 * pressed partial, and sorts after it has moved frequencies. The typed setters check index and
 * value before they write; a typed frequency also runs the repair and hands back the partial's new
 * index. PartialIdentity remembers a set and a frequency, so a partial whose index went stale in
 * such an edit can be found again.
 */
#include "editor/spectral/PartialCommands.h"

#include "engine/partials/Conversions.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/TArray.h"

#include <cmath>

namespace
{

// Frequency times a factor, or false when the product is not a frequency
// (0 or below, or not finite); the caller mutes or drops the partial.
bool Multiplied(float frequency, float factor, float& result)
{
    result = frequency * factor;
    // The finite test catches overflow and NaN, the comparison zero and negatives: 3 times -1
    // gives -3 and false. The result is written either way, so callers must go by the return
    // value.
    return std::isfinite(result) && result > 0.0f;
}

bool Offset(float frequency, float offset, float& result)
{
    result = frequency + offset;
    return std::isfinite(result) && result > 0.0f;
}

bool IsEvenHarmonic(float frequency)
{
    // A whole half means even: 6 gives 3 and passes, 5 gives 2.5 and fails.
    const float x = frequency * 0.5f;
    return x > 0.0f && x - std::floor(x) == 0.0f;
}

bool IsOddHarmonic(float frequency)
{
    // 3 gives 1 and passes. 1 gives 0 and fails the test for x above 0, so the fundamental does
    // not count as an odd harmonic.
    const float x = (frequency - 1.0f) * 0.5f;
    return x > 0.0f && x - std::floor(x) == 0.0f;
}

void Duplicate(Partials& set, bool multiply, float value)
{
    // The moved copies are gathered apart and added in one go, after the selection has been read.
    // With an offset of -2, a copy of 5 lands on 3, while a copy of 2 lands on 0 and is dropped.
    TArray<freq_ampl_phase> copies;
    set.GetSelectedPartials(copies, true);
    TArray<freq_ampl_phase> kept;
    for (const freq_ampl_phase& copy : copies) {
        freq_ampl_phase moved = copy;
        const bool valid = multiply ? Multiplied(copy.frequency, value, moved.frequency)
                                    : Offset(copy.frequency, value, moved.frequency);
        if (valid)
            kept.AddItem(moved);
    }
    set.AddPartialsFromArray(kept, true);
}

} // namespace

// Judges by the command alone, not by whether anything was selected. A new command that changes
// partials has to be listed here, or the default reports it as a change of selection.
bool PartialCommandEdits(PartialCommand command)
{
    switch (command) {
    case PartialCommand::RemoveSelected:
    case PartialCommand::ZeroAmplitudes:
    case PartialCommand::SetPhases:
    case PartialCommand::RandomizePhases:
    case PartialCommand::SnapToHarmonics:
    case PartialCommand::MultiplyFrequencies:
    case PartialCommand::OffsetHarmonics:
    case PartialCommand::DuplicateAndMultiply:
    case PartialCommand::DuplicateAndOffset:
        return true;
    default:
        return false;
    }
}

void ApplyPartialCommand(Partials& set, PartialCommand command, float value, int pressed)
{
    // Read once before the command runs; the loops that use it only set flags, so the count holds
    // for them.
    const int count = set.GetPartialCount();
    const bool onPartial = pressed >= 0 && pressed < count;
    switch (command) {
    case PartialCommand::RemoveSelected:
        set.RemoveSelectedPartials();
        set.RemoveSelectedNoiseSegments();
        break;
    case PartialCommand::ZeroAmplitudes:
        set.DoForSelected([&](Partial&, int i) { set.SetAmplitude(i, 0.0f); });
        break;
    case PartialCommand::SetPhases:
        set.DoForSelected([&](Partial&, int i) { set.SetPhaseDegrees(i, value); });
        break;
    case PartialCommand::RandomizePhases:
        set.DoForSelected([&](Partial&, int i) { set.SetPhaseRandom(i); });
        break;
    case PartialCommand::SnapToHarmonics:
        set.DoForSelected([&](Partial&, int i) { set.SnapToHarmonics(i, value); });
        // Snapping keeps the selected partials in order among themselves
        // but may carry one past an unselected neighbour.
        set.Sort();
        break;
    case PartialCommand::MultiplyFrequencies:
    case PartialCommand::OffsetHarmonics: {
        const auto move = command == PartialCommand::MultiplyFrequencies ? Multiplied : Offset;
        // A move that fails mutes the partial where it stands: offset -3 on frequency 3 gives 0,
        // so the frequency stays 3 and the amplitude becomes 0.
        set.DoForSelected([&](Partial&, int i) {
            float f = 0.0f;
            if (move(set.GetFrequency(i), value, f))
                set.SetFrequency(i, f);
            else
                set.SetAmplitude(i, 0.0f);
        });
        // Sorting waits until the loop is done, because it would shift the indices the loop works
        // with. It is needed when a selected 2 is doubled next to an unselected 3: the 4 would
        // otherwise stand before the 3.
        set.Sort();
        break;
    }
    case PartialCommand::DuplicateAndMultiply:
        Duplicate(set, true, value);
        break;
    case PartialCommand::DuplicateAndOffset:
        Duplicate(set, false, value);
        break;
    case PartialCommand::SelectAll:
        for (int i = 0; i < count; i++)
            set.partial_records[i].selected = true;
        break;
    case PartialCommand::DeselectAll:
        set.DeselectAll();
        break;
    case PartialCommand::SelectEverySecond:
        if (onPartial)
            set.SelectEvery2nd(pressed);
        break;
    case PartialCommand::DeselectEverySecond:
        if (onPartial)
            set.DeselectEvery2nd(pressed);
        break;
    case PartialCommand::SelectOctaves:
        if (onPartial)
            set.SelectEveryOctave(pressed);
        break;
    case PartialCommand::DeselectOctaves:
        if (onPartial)
            set.DeselectEveryOctave(pressed);
        break;
    case PartialCommand::SelectEvenHarmonics:
        // This loop and the similar ones below add to the selection and clear nothing, so their
        // results can be combined.
        for (int i = 0; i < count; i++)
            if (IsEvenHarmonic(set.GetFrequency(i)))
                set.partial_records[i].selected = true;
        break;
    case PartialCommand::SelectOddHarmonics:
        for (int i = 0; i < count; i++)
            if (IsOddHarmonic(set.GetFrequency(i)))
                set.partial_records[i].selected = true;
        break;
    case PartialCommand::SelectInharmonic:
        for (int i = 0; i < count; i++) {
            const float f = set.GetFrequency(i);
            // 2.5 gives 1.25 in the even test and 0.75 in the odd test, so it is selected.
            if (f > 1.0f && !IsEvenHarmonic(f) && !IsOddHarmonic(f))
                set.partial_records[i].selected = true;
        }
        break;
    case PartialCommand::SelectBelowThreshold:
        for (int i = 0; i < count; i++)
            if (GainTodB(set.GetAmplitude(i), -100.0f) < value)
                set.partial_records[i].selected = true;
        break;
    }
}

// --- typed values ---------------------------------------------------------------------------

namespace
{

// The editor's repair step, on a set that the caller may have put out of
// order: sorted, then equal frequencies merged.
void Repair(Partials& set)
{
    set.Sort();
    set.CheckConsistency();
}

bool Valid(const Partials& set, int index)
{
    return index >= 0 && index < set.GetPartialCount();
}

} // namespace

bool SetTypedFrequency(Partials& set, int& index, float frequency)
{
    if (!Valid(set, index) || !std::isfinite(frequency) || !(frequency > 0.0f))
        return false;
    if (frequency > kMaxTypedFrequency)
        frequency = kMaxTypedFrequency;
    set.SetFrequency(index, frequency);
    Repair(set);
    // The repair may have moved or merged the partial, so the old index no longer counts. The
    // search uses the held value: a typed 250000 is stored and looked up as 100000.
    index = set.FindPartialIndex(frequency);
    return true;
}

bool SetTypedAmplitude(Partials& set, int index, float amplitude)
{
    if (!Valid(set, index) || !std::isfinite(amplitude))
        return false;
    if (amplitude < 0.0f) {
        // A sine half a cycle on is its own negative, so -0.25 at phase 0.1 sounds like 0.25 at
        // phase 0.6.
        amplitude = -amplitude;
        set.SetPhaseInternal(index, p_fold_phase_cycles(set.GetPhaseInternal(index) + 0.5f));
    }
    set.SetAmplitude(index, amplitude);
    return true;
}

bool SetTypedAmplitudeDb(Partials& set, int index, float typedDb, float dbForMaximum,
                         float maximumAmplitude)
{
    if (!Valid(set, index) || !std::isfinite(typedDb) || !std::isfinite(maximumAmplitude))
        return false;
    // With the loudest partial shown at -6, typing -18 gives -12 dB, about a quarter of
    // maximumAmplitude. Typing -3 gives 3, held to 0, which is the maximum itself.
    float db = typedDb - dbForMaximum;
    if (db > 0.0f)
        db = 0.0f;
    set.SetAmplitude(index, dBToGain(db, -100.0f) * std::fabs(maximumAmplitude));
    return true;
}

bool SetTypedPhase(Partials& set, int index, float value, bool degrees)
{
    if (!Valid(set, index) || !std::isfinite(value))
        return false;
    if (degrees)
        set.SetPhaseDegrees(index, value);
    else
        set.SetPhaseRadian(index, value);
    // Folding works on the internal phase in cycles, so it follows the setter that converts from
    // the typed unit.
    set.SetPhaseInternal(index, p_fold_phase_cycles(set.GetPhaseInternal(index)));
    return true;
}

// --- identity -------------------------------------------------------------------------------

PartialIdentity PartialIdentity::Of(const Partials* set, int index)
{
    // A null set or an index out of range returns this default, whose null set makes Resolve()
    // answer -1.
    PartialIdentity identity;
    if (set == nullptr || index < 0 || index >= set->GetPartialCount())
        return identity;
    identity.set = set;
    identity.index = index;
    identity.frequency = set->GetFrequency(index);
    return identity;
}

int PartialIdentity::Resolve(const Partials* active)
{
    // Only the pointers are compared at first; the partials are read through active once it is
    // known to be the same set.
    if (set == nullptr || active != set)
        return -1;
    // Exact equality works because the frequency was copied from the set. The remembered index is
    // tried first to spare a search; otherwise the index found is kept for the next call.
    if (index >= 0 && index < active->GetPartialCount() && active->GetFrequency(index) == frequency)
        return index;
    index = active->FindPartialIndex(frequency);
    return index;
}

void PartialIdentity::Follow(int newIndex)
{
    // The edit may have changed the frequency, so it is read again; with the old one the next
    // Resolve() would miss the partial. An index out of range ends the identity by clearing the
    // set.
    index = newIndex;
    if (set != nullptr && newIndex >= 0 && newIndex < set->GetPartialCount())
        frequency = set->GetFrequency(newIndex);
    else
        set = nullptr;
}
