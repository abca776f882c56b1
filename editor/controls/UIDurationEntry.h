#pragma once

#include "ui/elements/UIElement.h"

#include <functional>

class UIString;
class UIUniversalController;
template <typename T> class UIValueSelector;

// Options of a duration entry (bits).
using UIDurationEntryFlag = int;
// The time is shown and typed in milliseconds rather than seconds.
inline constexpr UIDurationEntryFlag kDurationInMilliseconds = 1;
// No unit chooser: the time unit is a fixed text and quarter notes are
// reached only through the duration given by the owner.
inline constexpr UIDurationEntryFlag kDurationFixedUnit = 2;

// UIDurationEntry: one duration that is either a time or a number of
// quarter notes, as a value box followed by a unit chooser ("Seconds" or
// "Milliseconds", and "Quarter Notes") or by a fixed unit text. The owner
// sees a single float: zero or positive = seconds, negative = minus the
// number of quarter notes. A duration of 0 tells no unit, so the entry
// keeps the unit it had.
//
// The value box is ranged, stepped and formatted for the unit in force;
// the wheel moves it by 1 in every unit. Changing the unit keeps the
// number and reads it in the new unit (0.5 s becomes 0.5 quarter notes).
//
// Ownership: the entry owns its children (as elements of its tree) and its
// change function. Its parent owns the entry.
//
// Threads: those of the owning window. Presses on the box and the chooser
// arrive on the input thread without the view lock, wheel steps on the
// main thread under it; a unit change takes the lock (when the window
// grants it) while it re-ranges the box. The change function is called
// after, without the entry holding the lock.
class UIDurationEntry : public UIElement
{
public:
    using ChangeFunction = std::function<void(float)>;

    static constexpr int kTimeState = 0;
    static constexpr int kQuarterNoteState = 1;

    // Ranges and steps in seconds, then in quarter notes. Null help text:
    // none.
    UIDurationEntry(float duration, UIDurationEntryFlag flags, float timeMinimum, float timeMaximum,
                    float timeStep, float quarterMinimum, float quarterMaximum, float quarterStep,
                    const char* helpText);
    ~UIDurationEntry() override;
    UIDurationEntry(const UIDurationEntry&) = delete;
    UIDurationEntry& operator=(const UIDurationEntry&) = delete;

    // Sets the duration and brings the box and the chooser in line; does
    // not call the change function. A NaN counts as 0; an infinite value
    // becomes the end of the range that the box then shows.
    void SetDuration(float duration);
    float GetDuration() const { return fDuration; }
    // The unit in force, also while the duration is 0.
    bool IsInQuarterNotes() const { return fInQuarterNotes; }
    UIDurationEntryFlag EntryFlags() const { return fEntryFlags; }

    UIValueSelector<float>* ValueBox() const { return fValueBox; }
    // Null with kDurationFixedUnit.
    UIUniversalController* UnitChooser() const { return fUnitChooser; }
    // Null without kDurationFixedUnit.
    UIString* UnitText() const { return fUnitText; }

    // Called with the new duration after every change made through the box
    // or the chooser; empty: nobody is told.
    ChangeFunction fChangeFunction;

private:
    bool InMilliseconds() const { return (fEntryFlags & kDurationInMilliseconds) != 0; }
    // The number the box shows for duration d in the unit in force, and the
    // duration a number of the box stands for.
    float ShownFor(float duration) const;
    float DurationFor(float shown) const;
    void RangeValueBox();
    void ValueBoxChanged(UIValueSelector<float>* box);
    void UnitChosen(int value);

    float fDuration = 1.0f;
    bool fInQuarterNotes = false;
    UIDurationEntryFlag fEntryFlags;
    UIValueSelector<float>* fValueBox = nullptr;   // a child
    UIUniversalController* fUnitChooser = nullptr; // a child, or null
    UIString* fUnitText = nullptr;                 // a child, or null
    float fTimeMinimum;
    float fTimeMaximum;
    float fTimeStep;
    float fQuarterMinimum;
    float fQuarterMaximum;
    float fQuarterStep;
};
