#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/partials/Partials.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The copies that Duplicate, Ring Modulator and Detune keep for one voice
// (Detune one such list per oscillator): copy k belongs to position k of
// the input list and lives on from slice to slice, so that its oscillators
// run on smoothly.
//
// Every copy is made off the audio thread (Prepare): when the polyphony is
// set, and whenever the sound's graph is edited, for as many sets of as
// many partials as can reach the module (GraphCapacity); starting a voice
// forgets the copies in use (Clear) without freeing them. Rendering never
// allocates: should a set still outgrow the room (a source enlarged behind
// the graph's back, before Sound::UpdateCapacities), it gets no copy
// (Refresh returns null), and Skipped() counts it.
//
// Memory: a copy holds its partials' oscillator rows and records, about 100
// bytes a partial (Bytes(), RoomBytes()).
//
// Threads: as the module that holds it; Prepare off the audio thread,
// everything else on it.
class DuplicateRingCopies
{
public:
    // What Duplicate and Ring Modulator prepare: two input sets (two
    // sources joined by an adder) of up to 512 partials, which takes a
    // harmonic set to the Nyquist frequency from a fundamental near 47 Hz
    // at 48 kHz and holds every source's default count.
    static constexpr int kPreparedPositions = 2;
    static constexpr int kPreparedPartials = 512;

    DuplicateRingCopies() = default;
    DuplicateRingCopies(DuplicateRingCopies&&) noexcept = default;
    DuplicateRingCopies& operator=(DuplicateRingCopies&&) noexcept = default;
    ~DuplicateRingCopies();

    // Makes `positions` empty copies with room for `partials` partials
    // each, none in use, and an output list with room for the input sets
    // and their copies; nothing when they are made so already. Allocates.
    void Prepare(int positions, int partials);
    // The bytes Prepare(positions, partials) makes, worked out without
    // allocating.
    static std::size_t RoomBytes(int positions, int partials);
    // Puts the input sets into the output list, which then takes the
    // copies (AddItem within the prepared room); null without a list.
    PartialList* StartOutput(PartialList const& in);
    // The list a module hands on: the input sets followed by their copies.
    // Prepared with room for 2 x Prepared() items (a further copy per set
    // for Detune's oscillators is its own list). Never owns its items.
    // Null only in a record moved from.
    PartialList* Output() { return fOutput.get(); }
    // No copy in use any more; the prepared ones stay.
    void Clear() { fInUse = 0; }

    // Brings the copy of `position` up to date with `set`: a copy in use
    // that holds as many live partials as the set takes the set's settings
    // and next state (CopyNextState) and keeps its own current phases,
    // amplitudes, frequencies and partial records; any other becomes a full
    // copy of the set's live partials (*filled then true). Partials the set
    // keeps past its count (those a source leaves out above half the
    // sampling rate) play no part. A new copy is put in use at the end
    // (positions are refreshed in order, so `position` is at most the count
    // in use).
    // Null, with the set counted in Skipped(), for a position beyond that or
    // beyond the prepared ones, or a set the copy has no room for.
    Partials* Refresh(int position, Partials const& set, bool* filled = nullptr);

    // Copies in use: at most the longest input list rendered since Clear.
    int Count() const { return fInUse; }
    // Copies made, in use or not.
    int Prepared() const { return static_cast<int>(fCopies.size()); }
    // The partials each copy has room for.
    int Room() const { return fRoom; }
    Partials* At(int position) const;
    // Bytes the copies take.
    std::size_t Bytes() const;
    // Sets that got no copy since Prepare.
    std::uint32_t Skipped() const { return fSkipped; }

private:
    std::vector<std::unique_ptr<Partials>> fCopies;
    std::unique_ptr<PartialList> fOutput = std::make_unique<PartialList>();
    int fInUse = 0;
    int fRoom = 0;
    std::uint32_t fSkipped = 0;
};

// Copies the live partials of `set` (records, oscillator rows, properties)
// into `copy` without allocating: false, with `copy` unchanged, when `copy`
// has no room for them.
bool CopyLivePartials(Partials const& set, Partials& copy);
// Takes the settings and next state (increments, deltas, next amplitudes
// and frequencies) of the live partials of `set` into `copy`, which keeps its
// current phases, amplitudes, frequencies and records; its lanes past the
// count are cleared. False, with `copy` unchanged, unless it holds as many
// live partials as `set`.
bool CopyNextState(Partials const& set, Partials& copy);
// Bytes a set's storage takes.
std::size_t PartialsBytes(Partials const& set);

// The sampling rate a module works at for a set: its sound's, or without a
// sound the rate the set was last set up for.
float SamplingRateFor(PartialProcessor const& module, Partials const& set);

// The room Duplicate and Ring Modulator prepare in every voice: copies for
// `positions` input sets of up to `partials` partials each. The bounds keep
// a hostile call from asking for absurd sizes; what a sound may really
// take is bounded by kMaxSoundRoomBytes before any room is made.
struct CopyRoom {
    static constexpr int kMostPositions = 4096;
    static constexpr int kMostPartials = 32768;
    std::int32_t positions = DuplicateRingCopies::kPreparedPositions;
    std::int32_t partials = DuplicateRingCopies::kPreparedPartials;
};

// What Duplicate and Ring Modulator do to their per-voice records, each of
// which holds its `copies`: prepare the copies of every voice for a room
// (held to 1..kMostPositions and 1..kMostPartials), size the records and
// prepare theirs (off the audio thread), and forget a voice's copies.
template <typename Instance>
void PrepareCopyRecords(TArray<Instance>& records, CopyRoom& room, int positions, int partials)
{
    room.positions = std::clamp(positions, 1, CopyRoom::kMostPositions);
    room.partials = std::clamp(partials, 1, CopyRoom::kMostPartials);
    for (Instance& record : records)
        record.copies.Prepare(room.positions, room.partials);
}

template <typename Instance>
void PrepareCopyInstances(PartialProcessor& module, TArray<Instance>& records,
                          std::int32_t& recordCount, CopyRoom& room, int count)
{
    module.PartialProcessor::SetMaximumInstanceCount(count);
    PartialProcessor::ResizeInstanceArray(records, count);
    recordCount = count < 0 ? 0 : count;
    PrepareCopyRecords(records, room, room.positions, room.partials);
}

// Bytes PrepareCopyRecords would make for `in` at `voices` voices.
inline std::size_t CopyRecordBytesFor(GraphCapacity in, int voices)
{
    const int positions = std::clamp<int>(in.sets, 1, CopyRoom::kMostPositions);
    const int partials = std::clamp<int>(in.partials, 1, CopyRoom::kMostPartials);
    return static_cast<std::size_t>(std::max(voices, 0)) *
           DuplicateRingCopies::RoomBytes(positions, partials);
}

// The room for `in`: as many copies as sets, as large as the largest; a
// module nothing reaches keeps the default room.
template <typename Instance>
void PrepareCopyRecordsFor(TArray<Instance>& records, CopyRoom& room, GraphCapacity in)
{
    if (in.sets <= 0 || in.partials <= 0)
        return;
    PrepareCopyRecords(records, room, in.sets, in.partials);
}

template <typename Instance> std::size_t CopyRecordBytes(TArray<Instance> const& records)
{
    std::size_t bytes = 0;
    for (Instance const& record : records)
        bytes += record.copies.Bytes();
    return bytes;
}

template <typename Instance>
void ClearCopyInstance(PartialProcessor& module, Instance* record, int voice)
{
    if (record != nullptr)
        record->copies.Clear();
    module.PartialProcessor::InitializeInstance(voice);
}
