#pragma once

#include "engine/graph/PartialProcessor.h"

#include <cstdint>
#include <functional>

class MIDIParameter;
class PBuffer;

// What the parameter-driven partial shapers (Pitch Bend CC, PWM,
// Inharmonicity, Harmonizer, Compressor) share beyond ModuleSupport and
// FilterSupport: the note their parameters are read for, and the layout of
// their records (tag, version, at most one 32-bit setting, the parameters'
// 'MPar' records, and whatever a module keeps after them).

// The note a voice's parameters are read for: the voice's note; without one
// the note-off note when `orNoteOffNote`, and 0 otherwise or when that is
// missing too. Audio thread.
std::uint8_t ShaperNote(PartialProcessor::ProcessorInstance const* instance, bool orNoteOffNote);

// What a shaper record holds beside its parameters. The records are written
// by FlattenModuleRecord (FilterSupport.h), the setting as its one word.
struct ShaperRecordLayout {
    ShaperRecordLayout(std::uint32_t recordTag, std::uint32_t oldestVersion,
                       std::uint32_t newestVersion)
        : tag(recordTag), oldest(oldestVersion), newest(newestVersion)
    {
    }

    std::uint32_t tag;
    std::uint32_t oldest;
    std::uint32_t newest;
    // One 32-bit setting before the parameters, taken when `accept` says so
    // (null: no setting).
    bool (*accept)(std::int32_t) = nullptr;
    // Reads what follows the parameters for a record of `version` and says
    // whether it is good; it keeps what it read until the record is taken
    // (empty: nothing follows).
    std::function<bool(PBuffer&, std::uint32_t version)> trailer;
};

// Reads a shaper record all or nothing: the header, the setting (into
// *setting), the `count` parameter records (checked on trial first) and the
// trailer. 0 with the parameters read; -1 for another tag or version, a
// record cut short, a refused setting, parameter record or trailer, with the
// position back where the record starts and the parameters and *setting as
// they were. Allocates: not on the audio thread.
[[nodiscard]] int ReadShaperRecord(PBuffer& buffer, ShaperRecordLayout const& layout,
                                   std::int32_t* setting, MIDIParameter* const* parameters,
                                   int count);

// Sets the parameter's value to `value` kept within the interval its values
// play in (from the smaller of its bounds to the larger), for parameters
// built with the minimum above the maximum, whose values
// SetDefaultValueAndCheckRange would all pin to one bound. NaN gives the
// lower end.
void SetWithinPlayedInterval(MIDIParameter& parameter, float value);
