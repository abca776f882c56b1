#pragma once

#include "framework/UtilityKit/TArray.h"
#include "framework/UtilityKit/TList.h"

#include <cstdint>

class MIDIParameter;
class NoiseSegment;
class PBuffer;
class Partials;

// A partial of the first set of a pair and its partner in the second.
struct IndexPair {
    int32_t first;
    int32_t second;
};

// What one oscillator slot does across a pair of breakpoints: its start
// frequency and amplitude, their changes up to the next breakpoint, and its
// start phase and that phase's change (table units, 16384 per cycle). At a
// fraction t of the pair the slot plays start + t x change.
struct FADFDA {
    float frequency;
    float amplitude;
    float delta_frequency;
    float delta_amplitude;
    float phase;
    float delta_phase;
};

// A timeline of partial sets (breakpoints, each at a position from 0 to 1)
// morphed into a voice's set while it plays.
//
// The analysis (RenderInterpolationData) pairs the partials of neighbouring
// breakpoints (exact frequency first, then mutual nearest within
// max_partial_distance) and gives every partial an oscillator slot that it
// keeps for as long as it continues, so a gliding partial's oscillator runs on
// without a jump. Each breakpoint stores, for the pair it opens, start values
// and deltas per slot in blocks of eight; interpolation is then one
// multiply-add per value.
//
// Ownership: every breakpoint belongs to the array except the owner's own
// edited set, which the owner puts first. A first breakpoint the array did
// not create is taken for the owner's set: the array never deletes it,
// wherever sorting later moves it, and dropping it only takes it out of the
// list. A first breakpoint the array created itself (the first one read by
// Unflatten, the first one added to an empty list) is the array's; an owner
// that puts its own set in its place deletes the replaced one, as after
// Unflatten. The list holds no null entries.
//
// Threads: no lock. Editing and analysis (user-interface threads) and
// interpolation (the audio thread, in the owner's render call) never run at
// once on one array: the owner serialises them with the sound's mutex.
// Interpolation allocates nothing and writes nothing outside the voice set's
// store.
class PartialBreakpointArray
{
public:
    static constexpr uint32_t kRecordTag = 0x5042726B;  // 'PBrk'
    static constexpr uint32_t kOptionsTag = 0x5042726F; // 'PBro'
    static constexpr int32_t kRecordVersion = 1;
    // Tag, version, type, distance, reserved word, breakpoint count.
    static constexpr int kRecordHeaderBytes = 24;
    static constexpr int kOptionsBytes = 20;
    // A 'Part' record is never shorter (tag and version), which bounds the
    // breakpoint count a record can announce.
    static constexpr int kMinPartialsRecordBytes = 8;
    // Floats per block of eight slots: amplitudes, amplitude deltas,
    // frequencies, frequency deltas; and phases, phase deltas.
    static constexpr int kValuesPerBlock = 32;
    static constexpr int kPhasesPerBlock = 16;
    static constexpr int kBlendPoints = 160;

    PartialBreakpointArray() = default;
    ~PartialBreakpointArray();
    PartialBreakpointArray(const PartialBreakpointArray&) = delete;
    PartialBreakpointArray& operator=(const PartialBreakpointArray&) = delete;

    // Deletes every breakpoint but the first; the first stays in the list.
    void MakeEmpty();

    // The 'PBrk' record: options and every breakpoint's 'Part' record.
    // Unflatten returns -1, with the array and the buffer position unchanged,
    // for a foreign tag or version, a record cut short, a breakpoint count
    // the remaining bytes cannot hold or a breakpoint record that fails.
    // Otherwise the array's own breakpoints are deleted, the owner's set is
    // dropped from the list (not deleted), the loaded ones take their place
    // and the interpolation data is recomputed.
    void Flatten(PBuffer& buffer) const;
    [[nodiscard]] int Unflatten(PBuffer& buffer);
    // The 'PBro' record: interpolation type and distance alone. The reader
    // changes nothing on failure (-1) and recomputes nothing on success.
    void FlattenOptions(PBuffer& buffer) const;
    [[nodiscard]] int UnflattenOptions(PBuffer& buffer);

    // A default set (fundamental and 99 silent harmonics) at the position,
    // inserted after the last breakpoint below it, else appended. The caller
    // recomputes.
    Partials* AddNewPartials(float position, bool flag);
    // A breakpoint at the position, copied from the breakpoint before it
    // (copy, or when it would be last) or morphed from its neighbours;
    // recomputes and returns its index. 0 (nothing changed) for a position at
    // or before the first breakpoint's, a NaN position or an empty array.
    int AddPartials(float position, bool copy, bool flag);
    // Takes breakpoint `index` out of the list and deletes it, unless it is
    // the owner's set (only taken out). False, with nothing changed, for an
    // index outside the list. The caller recomputes.
    bool RemoveBreakpoint(int index);
    // Clamps positions into [0, 1] (NaN to 0), sorts stably and drops
    // surplus breakpoints at equal positions. Dropped breakpoints of the
    // array's are deleted; the owner's set is only taken out of the list. The
    // caller recomputes.
    void CheckConsistency();

    // Recomputes every pair's interpolation data and biggest_slot_count; the
    // argument is not used (callers pass -1).
    void RenderInterpolationData(int unused = -1);
    // The analysis of a single breakpoint (the same set as both arguments):
    // every partial in its own slot, no deltas.
    void AnalyzeBreakpointFillInterpolationData(Partials* a, Partials* b);
    // Pairs the partials of two sets; fills the pairs, the indices of a's
    // partials that end and of b's that begin, ascending. Noise sets are
    // regenerated and phases brought to editing form first. A partial is
    // paired at most once.
    void MatchPartialFrequencies(Partials* a, Partials* b, TArray<IndexPair>& pairs,
                                 TArray<int32_t>& ending, TArray<int32_t>& beginning);
    // a's interpolation data from the two slot lists (a partial index per
    // slot, or -1); entries outside a set's partials count as empty.
    void FillInterpolationData(Partials* a, Partials* b, const TArray<int32_t>& slotsA,
                               const TArray<int32_t>& slotsB);

    int GetBiggestInterpolatedSlotCount() const { return biggest_slot_count; }
    // The largest morph_slot_count over all breakpoints; 0 for none.
    int GetBiggestInterpolatedPartialCount() const;

    // Render path (audio thread). Fills out's next amplitudes and frequencies
    // (and with phase its phases) for a timeline position and sets its count
    // to the pair's slot count, at most what out's store and records hold:
    // an edit during a held note that needs more slots than the voice was
    // sized for drops the extra slots until the next note. An empty timeline
    // fades out to silence.
    void InterpolateIntoNext(float position, Partials& out, bool withPhase);
    // The same at the position parameter's value for the note (percent);
    // nothing without a parameter. The time is not used.
    void InterpolateIntoNext(uint64_t time, Partials& out, signed char note);
    void InterpolateIntoNextWithPhase(uint64_t time, Partials& out, signed char note);
    // Fills out from one breakpoint's data at fraction t (clamped into
    // [0, 1]) and returns the number of slots filled.
    int DoInterpolate(float t, Partials* breakpoint, Partials& out, bool withPhase);

    // Replaces out's noise segments by the blend of the neighbouring noise
    // breakpoints at the position (none for an empty timeline). Sorts the
    // breakpoints' segments by their lowest frequency. The flag is not used.
    void InterpolateNoiseSegments(float position, Partials& out, bool flag);
    // The blend of a's and b's noise segments at fraction t into out; out may
    // be a or b. The flag is not used.
    void DoInterpolateNoise(float t, Partials* a, Partials* b, Partials& out, bool flag);
    // out gets 160 points between the blended edges of a and b.
    static void DoInterpolateNoiseSegment(float t, NoiseSegment* a, NoiseSegment* b,
                                          NoiseSegment* out);

    MIDIParameter* position_parameter = nullptr; // not owned
    TList<Partials*> breakpoints;
    int32_t interpolation_type = 1; // 0 "Simple", 1 "Advanced"
    float max_partial_distance = 0.05f;
    int32_t biggest_slot_count = 0;

private:
    // Where a position falls: the breakpoint whose data to use, the fraction
    // of its pair, and whether the position lies before the first breakpoint
    // (or the timeline has a single one) or at or after the last.
    struct Span {
        int index;
        float t;
        bool before;
        bool after;
    };
    Span Locate(float position) const;
    // Breakpoint k; the list holds no nulls and callers stay in range, so a
    // miss is a programmer error and stops the process.
    Partials& At(int k) const;
    // Notes a first breakpoint that the array did not create as the owner's.
    void NoteOwnerSet();
    void DeleteIfOwned(Partials* breakpoint);
    void MatchPrepared(const Partials& a, const Partials& b, TArray<IndexPair>& pairs,
                       TArray<int32_t>& ending, TArray<int32_t>& beginning) const;
    static void PrepareForAnalysis(Partials& p);
    static void AnalyzeSingle(Partials& p);

    Partials* fOwnerSet = nullptr;     // never deleted by the array
    Partials* fCreatedFirst = nullptr; // a first breakpoint the array made
};
