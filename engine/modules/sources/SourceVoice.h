#pragma once

#include "engine/graph/PartialList.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/partials/Partials.h"
#include "framework/ApplicationKit/TData.h"
#include "framework/UtilityKit/TArray.h"

#include <cstdint>
#include <memory>

class PartialBreakpointArray;
class Sound;

// What the source modules do alike with the partial set of one voice:
// the frame of rendering it, starting it on the running phases or on a
// timeline, following a glide, bending it by the pitch wheel, and handing
// it on as the only item of the voice's output list; also their voice
// records, their octave setting and the one-cycle peak of a spectrum. The
// pitch itself comes from SourcePitch.
//
// Threads: the audio thread, under the mutex of the sound, except where a
// function says otherwise. Nothing on the audio thread allocates: the
// voice's set must already hold room for what is copied.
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

// --- Voice records -----------------------------------------------------------
//
// A source's per-voice record holds `last_note` (-1: none), `partials` (the
// voice's set) and `output_list` (never owning its item, the set).

// The partials a set holds room for without growing: whole blocks of its
// store and its records.
int Room(Partials const& set);

// Gives the record its set and its output list when it has none yet. Not on
// the audio thread.
template <typename Record> void MakeVoiceParts(Record& record)
{
    if (!record.partials)
        record.partials = std::make_unique<Partials>();
    if (!record.output_list)
        record.output_list = std::make_unique<PartialList>();
}

// The partials of the voice's set once it has started a note; 0 before
// that, without a set or without a record.
template <typename Record> int CountStartedPartials(Record const* record)
{
    if (record == nullptr || record->last_note == -1 || !record->partials)
        return 0;
    return record->partials->GetPartialCount();
}

// The partials of all records that have started a note.
template <typename Record> int SumStartedPartials(TArray<Record> const& records)
{
    int sum = 0;
    for (int i = 0; i < records.CountItems(); i++)
        sum += CountStartedPartials(&records[i]);
    return sum;
}

// The records that have started a note.
template <typename Record> int CountStartedVoices(TArray<Record> const& records)
{
    int voices = 0;
    for (int i = 0; i < records.CountItems(); i++) {
        if (records[i].last_note != -1)
            voices++;
    }
    return voices;
}

// --- Rendering a voice (audio thread) --------------------------------------------

// The frame of a source's RenderPartials: nothing without the voice's
// record, base record, set and list; a new note (not -1, not the record's
// last) becomes the last note and `start(set, note)` fills the set;
// otherwise `carryOn(set, note)` does; then the set is handed on as the
// only item of the voice's output list (silent while the module is muted).
template <typename Record, typename Start, typename CarryOn>
void Render(PartialProcessor const& module, Record* record, int voice, PartialList** out,
            Start&& start, CarryOn&& carryOn)
{
    PartialProcessor::ProcessorInstance const* base = module.InstanceAt(voice);
    if (record == nullptr || base == nullptr || !record->partials || !record->output_list)
        return;
    Partials& set = *record->partials;
    const std::int8_t note = base->note;
    if (note != -1 && note != record->last_note) {
        record->last_note = note;
        start(set, note);
    } else {
        carryOn(set, note);
    }
    HandOn(set, module.muted != 0, *record->output_list, out);
}

// Gives the set base frequency N(-1) for its next state: what a voice that
// lost its note plays.
void FallToNoNote(Sound* sound, float rate, Partials& set);

// A voice without a new note: a voice whose note went (none while the
// record still holds one) forgets it; `writeNext(set)` writes the next
// rows, after which a voice that lost its note falls to N(-1) and a glide
// is followed (times `octave`).
template <typename Record, typename WriteNext>
void CarryOnReleasing(Record& record, std::int8_t note, Sound* sound, std::uint64_t time,
                      float octave, float rate, WriteNext&& writeNext)
{
    Partials& set = *record.partials;
    const bool released = note == -1 && record.last_note != -1;
    if (released)
        record.last_note = -1;
    writeNext(set);
    // After the next rows are written, so that the increments follow them.
    if (released)
        FallToNoNote(sound, rate, set);
    FollowGlide(sound, time, octave, rate, set);
}

// A note start on a timeline: with `running` the morph at the voice's
// position goes into the set's next rows and its phases run on; otherwise
// the set takes `first`'s settings and `slots` zeroed partials and the
// morph with its phases. Then the base frequency `start` (when usable)
// for the next state: a set just cleared has no current frequencies yet.
void StartOnTimeline(PartialBreakpointArray& timeline, Partials& set, Partials* first, int slots,
                     bool running, std::uint64_t time, std::int8_t note, float start, float rate);

// --- Settings ------------------------------------------------------------------------

// "Octave Offset": -4..+4 octaves on the note, applied when a note starts.
class OctaveAdjustment : public TData<int>
{
public:
    static constexpr int kLowest = -4;
    static constexpr int kHighest = 4;
    explicit OctaveAdjustment(char const* help =
                                  "Octave adjustment relative to the note frequency\nIt is applied "
                                  "when a note is pressed.")
        : TData<int>(0, kLowest, kHighest, 1, 1, "%+d", "", help)
    {
    }
};

// --- One cycle of a waveform -----------------------------------------------------------

// The largest sample, at least 0, of one cycle of a harmonic spectrum in
// editing form (phases in cycles) taken at 1024 evenly spaced points: the
// set rendered at 10 Hz and 10240 samples per second. Every harmonic counts,
// also those a 1024-point cycle cannot carry (above 512): at those points
// harmonic k at phase p takes the values of harmonic k mod 1024, and one
// that still lies above 512 those of 1024 - (k mod 1024) at phase 1/2 - p. The set is used up.
// Allocates: not on the audio thread.
float OneCyclePeak(Partials& cycle);

} // namespace SourceVoice
