#pragma once

#include "framework/UtilityKit/PString.h"

#include <atomic>
#include <cstdint>

class PartialProcessor;

// A value of a processing module that a player can change while a sound
// plays: its set value, range and presentation. Modules ask it for the
// current value of a voice's note on the audio thread.
//
// This is the value part; controller assignments join it with the MIDI
// controller state.
class MIDIParameter
{
public:
    // The note number GetValue takes when there is no note.
    static constexpr std::uint8_t kNoNote = 255;

    // The set value and the default value start at `defaultValue`, without a
    // range check.
    MIDIParameter(PString const& name, PString const& displayFormat, PString const& unit, float minimum,
                  float maximum, float fineStep, float coarseStep, float defaultValue,
                  PartialProcessor* owner, char const* helpText);
    MIDIParameter(MIDIParameter const&) = delete;
    MIDIParameter& operator=(MIDIParameter const&) = delete;

    // The current value for a note (kNoNote for none), within the range.
    // Any thread; no lock, no allocation.
    float GetValue(std::uint8_t note) const;

    // The set value: what the user edits. SetValue keeps it as given.
    float Value() const { return fValue.load(std::memory_order_relaxed); }
    void SetValue(float value) { fValue.store(value, std::memory_order_relaxed); }
    // Sets the set value, raised to the minimum and then lowered to the
    // maximum.
    void SetDefaultValueAndCheckRange(float value);
    // Back to the value given at construction; returns it.
    float RestoreDefaultValue();

    PString const& Name() const { return fName; }
    PString const& DisplayFormat() const { return fDisplayFormat; }
    PString const& Unit() const { return fUnit; }
    PString const& HelpText() const { return fHelpText; }
    float Minimum() const { return fMinimum; }
    float Maximum() const { return fMaximum; }
    float DefaultValue() const { return fDefaultValue; }
    float FineStep() const { return fFineStep; }
    float CoarseStep() const { return fCoarseStep; }
    PartialProcessor* Owner() const { return fOwner; }

private:
    PString fName;
    PString fDisplayFormat;
    PString fUnit;
    PString fHelpText;
    float fMinimum;
    float fMaximum;
    // Written by the user-interface thread, read by the audio thread.
    std::atomic<float> fValue;
    float fDefaultValue;
    float fFineStep;
    float fCoarseStep;
    PartialProcessor* fOwner;
};
