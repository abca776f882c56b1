/*
 * Keeps a voice's partial copies alive between renders, with fInUse marking how many at the front
 * of the vector are active. Prepare builds the copies, Refresh activates them one after another
 * and updates them, and At exposes only active ones. SamplingRateFor separately picks a usable
 * rate for a module and set.
 */
#include "engine/modules/DuplicateRingCopies.h"

#include "engine/graph/PartialProcessor.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"

DuplicateRingCopies::~DuplicateRingCopies() = default;

void DuplicateRingCopies::Prepare(int positions, int partials)
{
    fInUse = 0;
    fCopies.clear();
    fCopies.reserve(static_cast<std::size_t>(positions > 0 ? positions : 0));
    for (int k = 0; k < positions; k++) {
        auto copy = std::make_unique<Partials>();
        // Room for the partials, then none live: the first refresh copies
        // into the storage made here.
        copy->SetupAndClear(nullptr, partials);
        copy->Reset();
        fCopies.push_back(std::move(copy));
    }
}

Partials* DuplicateRingCopies::At(int position) const
{
    // A copy that is prepared but not yet in use also gives null.
    if (position < 0 || position >= fInUse)
        return nullptr;
    return fCopies[static_cast<std::size_t>(position)].get();
}

Partials* DuplicateRingCopies::Refresh(int position, Partials const& set)
{
    // A position equal to fInUse is allowed and activates the next copy; a larger one would leave
    // a gap of copies never filled.
    if (position < 0 || position > fInUse)
        return nullptr;
    if (position < fInUse) {
        Partials* copy = fCopies[static_cast<std::size_t>(position)].get();
        if (copy->GetPartialCount() > 0)
            set.CopyAllButPhaseAndAmplitudeAndFreqTo(*copy);
        else
            set.CopyTo(*copy, 0, 0.0f, false);
        return copy;
    }
    // Beyond the prepared positions a copy is made here, once per position.
    if (position >= static_cast<int>(fCopies.size()))
        fCopies.push_back(std::make_unique<Partials>());
    Partials* copy = fCopies[static_cast<std::size_t>(position)].get();
    // A reactivated copy may still hold the partials of an earlier note, so it is overwritten in
    // full.
    set.CopyTo(*copy, 0, 0.0f, false);
    fInUse++;
    return copy;
}

float SamplingRateFor(PartialProcessor const& module, Partials const& set)
{
    if (Sound const* sound = module.GetSound(); sound != nullptr && sound->sampling_rate > 0)
        return static_cast<float>(sound->sampling_rate);
    // The set stores the inverse of its rate, hence the division; the test keeps a zero from being
    // inverted.
    return set.one_per_rate > 0.0f ? 1.0f / set.one_per_rate : 44100.0f;
}
