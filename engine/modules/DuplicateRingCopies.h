#pragma once

#include "engine/partials/Partials.h"

#include <cstdint>
#include <memory>
#include <vector>

class PartialProcessor;

// The copies that Duplicate and Ring Modulator keep for one voice: copy k
// belongs to position k of the input list and lives on from slice to slice,
// so that its oscillators run on smoothly.
//
// The copies are made when the polyphony is set (Prepare), with room for
// kPreparedPartials partials each, so that a voice's first render takes a
// prepared copy instead of allocating one. Starting a voice forgets the
// copies in use (Clear) without freeing them. Only an input list longer
// than the prepared positions, or a set larger than the prepared room,
// makes a render allocate, once per voice.
//
// Threads: as the module that holds it; Prepare off the audio thread,
// everything else on it.
class DuplicateRingCopies
{
public:
    static constexpr int kPreparedPositions = 2;
    static constexpr int kPreparedPartials = 512;

    DuplicateRingCopies() = default;
    DuplicateRingCopies(DuplicateRingCopies&&) noexcept = default;
    DuplicateRingCopies& operator=(DuplicateRingCopies&&) noexcept = default;
    ~DuplicateRingCopies();

    // Makes `positions` empty copies with room for `partials` partials
    // each, none in use. Allocates.
    void Prepare(int positions, int partials);
    // No copy in use any more; the prepared ones stay.
    void Clear() { fInUse = 0; }

    // Brings the copy of `position` up to date with `set`: a copy with live
    // partials takes the set's partial records, settings and next state and
    // keeps its own current phases, amplitudes and frequencies; a copy
    // without them, or a new one, becomes a full copy of the set. A new copy
    // is put in use at the end (positions are refreshed in order, so
    // `position` is at most the count in use). Null for a position beyond
    // that.
    Partials* Refresh(int position, Partials const& set);

    // Copies in use: at most the longest input list rendered since Clear.
    int Count() const { return fInUse; }
    // Copies made, in use or not.
    int Prepared() const { return static_cast<int>(fCopies.size()); }
    Partials* At(int position) const;

private:
    std::vector<std::unique_ptr<Partials>> fCopies;
    int fInUse = 0;
};

// The sampling rate a module works at for a set: its sound's, or without a
// sound the rate the set was last set up for.
float SamplingRateFor(PartialProcessor const& module, Partials const& set);
