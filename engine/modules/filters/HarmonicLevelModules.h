#pragma once

#include "engine/graph/PartialList.h"

#include <cstdint>

class MIDIParameter;
class PartialProcessor;
class PBuffer;

// What the three harmonic level modules (Octave Filter CC, Harmonic Modifier
// and Even/Odd Harmonics Filter) share: their record after the frame, the
// note their levels are read for, and the random drawing of the levels.
// Free functions without state; the drawing uses the process-wide generator.

// The modes of the modules that have one: "Change" multiplies every
// amplitude by its level, "Replace" writes the levels as amplitudes.
inline constexpr std::int32_t kHarmonicLevelModeChange = 0;
inline constexpr std::int32_t kHarmonicLevelModeReplace = 1;
inline constexpr char const* kHarmonicLevelModeNames[] = {"Change", "Replace"};

// The most levels a module has (the Harmonic Modifier's).
inline constexpr int kMaxHarmonicLevels = 13;

// The record after tag and version: the mode (u32, only when `mode` is
// given), the number of levels (u32), then each level's 'MPar' record.
void FlattenHarmonicLevels(PBuffer& buffer, std::int32_t const* mode, MIDIParameter const* levels,
                           int count);
// The whole module-preset record: tag and version, then what
// FlattenHarmonicLevels writes.
void FlattenHarmonicLevelPreset(PBuffer& buffer, std::uint32_t tag, std::uint32_t version,
                                std::int32_t const* mode, MIDIParameter const* levels, int count);
// Reads the whole module-preset record: -1, with the position back at the
// record and mode and levels as they were, for another tag, a version
// outside [oldest, newest], or what UnflattenHarmonicLevels refuses.
[[nodiscard]] int UnflattenHarmonicLevelPreset(PBuffer& buffer, std::uint32_t tag,
                                               std::uint32_t oldest, std::uint32_t newest,
                                               std::int32_t* mode, MIDIParameter* levels,
                                               int count);

// Reads what FlattenHarmonicLevels writes, at the buffer's position, all or
// nothing: 0 with the mode (any stored value above 0 is "Replace") and the
// levels taken; otherwise -1 with the position back at `recordStart` and
// mode and levels as they were. Refused: a record cut short, a stored count
// other than `count`, a level record that is refused. `levels` is an array
// of `count` (at most kMaxHarmonicLevels) parameters.
[[nodiscard]] int UnflattenHarmonicLevels(PBuffer& buffer, int recordStart, std::int32_t* mode,
                                          MIDIParameter* levels, int count);

// The note a voice's levels are read for: the note of the voice's base
// record, 0 when it has none (or the module has no records yet).
std::uint8_t HarmonicLevelNote(PartialProcessor const& module, int voice);
// The values of the `count` levels for the voice's note (HarmonicLevelNote)
// into `values`. Audio thread: allocates nothing.
void ReadHarmonicLevels(PartialProcessor const& module, int voice, MIDIParameter const* levels,
                        int count, float* values);

// The rendering of a harmonic level module: reads the `Count` levels for
// the voice's note, calls `apply(set, values)` for every set of `in` (null:
// none), and hands the list on through `out` when given. Audio thread:
// allocates nothing.
template <int Count, typename Apply>
void ApplyHarmonicLevels(PartialProcessor const& module, int voice, MIDIParameter const* levels,
                         PartialList* in, PartialList** out, Apply apply)
{
    if (in != nullptr) {
        float values[Count];
        ReadHarmonicLevels(module, voice, levels, Count, values);
        for (Partials* set : *in) {
            if (set != nullptr)
                apply(*set, values);
        }
    }
    if (out != nullptr)
        *out = in;
}

// Every level to a uniform random value over its whole range.
void DrawHarmonicLevels(MIDIParameter* levels, int count);
