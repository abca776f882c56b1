#pragma once

#include <cstdint>

class PartialList;
class PartialProcessor;
class Partials;
class Sound;

// What the source modules do alike with the partial set of one voice:
// starting it on the running phases, following a glide, bending it by the
// pitch wheel, and handing it on as the only item of the voice's output
// list. The pitch itself comes from SourcePitch.
//
// Threads: the audio thread, under the mutex of the sound. Nothing here
// allocates: the voice's set must already hold room for what is copied.
namespace SourceVoice
{

// A finite frequency above 0 Hz.
bool IsUsableFrequency(float frequency);

// The leading partials of `source` that stay below `limitHz` at base
// frequency `factor` (all of them without a limit): what CopyTo keeps.
int CountBelowLimit(Partials const& source, int limitHz, float factor);

// A new note on a set that is already playing: the running phases go on.
// The count follows the new note's limit; partials a higher note left out
// start at their own phases (in table units, as the running ones are).
void ContinueRunningPhases(Partials const& source, Partials& set, int limitHz, float start);

// Copies the next rows of `source` and then sets the base frequency
// `start` (when usable): the phase increments follow from the next rows.
void FinishNoteStart(Partials const& source, Partials& set, float start, float rate);

// During a glide: the set's base frequency follows the glide (times the
// octave factor) when that is a usable frequency.
void FollowGlide(Sound* sound, std::uint64_t time, float octave, float rate, Partials& set);

// Silences the set when `muted`, then makes it the only item of `list`
// (which does not own it) and hands the list on through `out` when given.
void HandOn(Partials& set, bool muted, PartialList& list, PartialList** out);

// Bends the current base frequency of the voice's set (null: none) by the
// wheel (bend ranges, -1..+1 per MIDI channel) for the note of the voice's
// base record; nothing changes without a base record or when the bend gives
// no usable frequency.
void BendByWheel(PartialProcessor const& module, int voice, Partials* set, int octaveAdjustment,
                 std::uint64_t time, float wheel);

} // namespace SourceVoice
