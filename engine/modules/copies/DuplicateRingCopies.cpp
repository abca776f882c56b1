/*
 * Holds copies of partial sets that are allocated ahead and then reused slice after slice. Prepare
 * makes the storage; on each slice StartOutput lists the input sets, and Refresh brings the copies
 * up to date one position at a time. The count in use divides copies with a running state from
 * those that must first be filled in full, and it selects between CopyNextState and
 * CopyLivePartials. Both of these check the sizes before they write, so a refusal leaves the copy
 * as it was.
 */
#include "engine/modules/copies/DuplicateRingCopies.h"

#include "engine/graph/PartialProcessor.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"

#include <cstring>

DuplicateRingCopies::~DuplicateRingCopies() = default;

void DuplicateRingCopies::Prepare(int positions, int partials)
{
    positions = positions > 0 ? positions : 0;
    partials = partials > 0 ? partials : 0;
    // Reset ahead of the early return, so even a call with unchanged sizes forgets the copies in
    // use and the skipped count.
    fInUse = 0;
    fSkipped = 0;
    if (Prepared() == positions && fRoom == partials)
        return;
    if (!fOutput)
        fOutput = std::make_unique<PartialList>();
    // The list is emptied before the old copies are freed below, so it keeps no pointers to them.
    // Pointers handed out earlier by Refresh or At end here.
    fOutput->MakeEmptyAndSetSize(std::max(2 * positions, PList::kInlineSlots));
    fRoom = partials;
    fCopies.clear();
    fCopies.reserve(static_cast<std::size_t>(positions));
    for (int k = 0; k < positions; k++) {
        auto copy = std::make_unique<Partials>(Partials::NoPartials{});
        // Room for exactly the partials (the store made in whole blocks),
        // then none live.
        copy->simd.setsize((partials + Partials::kLanes - 1) / Partials::kLanes *
                           Partials::kBlockFloats);
        copy->partial_records.setsize(partials);
        copy->Reset();
        fCopies.push_back(std::move(copy));
    }
}

// Follows the allocations of Prepare and must change along with them. The casts come before the
// products so that large rooms are not multiplied in int. The three pointers per position are the
// owning one and two slots in the output list.
std::size_t DuplicateRingCopies::RoomBytes(int positions, int partials)
{
    positions = positions > 0 ? positions : 0;
    partials = partials > 0 ? partials : 0;
    const std::size_t blocks =
        (static_cast<std::size_t>(partials) + Partials::kLanes - 1) / Partials::kLanes;
    const std::size_t copy = sizeof(Partials) + blocks * Partials::kBlockFloats * sizeof(float) +
                             static_cast<std::size_t>(partials) * sizeof(Partial);
    return static_cast<std::size_t>(positions) *
           (copy + sizeof(std::unique_ptr<Partials>) + 2 * sizeof(void*));
}

PartialList* DuplicateRingCopies::StartOutput(PartialList const& in)
{
    // A list that would outgrow its storage with the copies passes on as
    // it is (counted), as before the room caught up with it.
    const int sets = in.CountItems();
    const int heap = fOutput ? fOutput->HeapCapacity() : 0;
    const int room = heap > 0 ? heap : PList::kInlineSlots;
    // No more copies than the prepared ones can be appended, hence the minimum. Three sets with
    // two prepared copies need five slots; with fewer, all three sets count as skipped and the
    // caller gets null.
    if (!fOutput || sets + std::min(sets, Prepared()) > room) {
        fSkipped += static_cast<std::uint32_t>(in.CountItems());
        return nullptr;
    }
    fOutput->MakeEmpty();
    for (int k = 0; k < in.CountItems(); k++)
        fOutput->AddItem(in.ItemAt(k));
    return fOutput.get();
}

Partials* DuplicateRingCopies::At(int position) const
{
    // A copy that is prepared but not in use counts as absent, since it may still hold partials
    // from before Clear.
    if (position < 0 || position >= fInUse)
        return nullptr;
    return fCopies[static_cast<std::size_t>(position)].get();
}

// Updating only the next state lets a running copy keep its own phases. When the partial count
// changes, say from 40 to 38, the lanes no longer correspond and the copy is filled again in full,
// phases included.
Partials* DuplicateRingCopies::Refresh(int position, Partials const& set, bool* filled)
{
    if (filled != nullptr)
        *filled = false;
    if (position < 0 || position > fInUse || position >= Prepared()) {
        fSkipped++;
        return nullptr;
    }
    Partials* copy = fCopies[static_cast<std::size_t>(position)].get();
    // Only the live partials count: a source keeps the records of the
    // partials it leaves out above half the sampling rate, and the copy
    // holds none of them.
    if (position < fInUse && copy->GetPartialCount() > 0 &&
        copy->GetPartialCount() == set.GetPartialCount() && CopyNextState(set, *copy))
        return copy;
    if (!CopyLivePartials(set, *copy)) {
        fSkipped++;
        return nullptr;
    }
    if (filled != nullptr)
        *filled = true;
    // Only a newly filled position extends the range in use; filling an earlier one again leaves
    // the count alone.
    if (position == fInUse)
        fInUse++;
    return copy;
}

std::size_t DuplicateRingCopies::Bytes() const
{
    std::size_t bytes = fCopies.capacity() * sizeof(fCopies[0]) +
                        static_cast<std::size_t>(fOutput->HeapCapacity()) * sizeof(void*);
    for (auto const& copy : fCopies)
        bytes += sizeof(Partials) + PartialsBytes(*copy);
    return bytes;
}

bool CopyLivePartials(Partials const& set, Partials& copy)
{
    if (&set == &copy)
        return true;
    const int n = set.GetPartialCount();
    const int floats = set.BlockCount() * Partials::kBlockFloats;
    // The set's own arrays are checked too, since its count alone does not prove that the rows and
    // records to be read are there.
    if (n < 0 || copy.simd.Capacity() < floats || copy.partial_records.Capacity() < n ||
        set.simd.CountItems() < floats || set.partial_records.CountItems() < n)
        return false;
    set.CopyBasicPropertiesTo(&copy);
    // The copy carries no extra data entries, whatever the set has.
    copy.extra_data_users.SetCount(0);
    copy.simd.SetCount(floats);
    if (floats > 0)
        std::memcpy(copy.simd.Data(), set.simd.Data(), sizeof(float) * static_cast<size_t>(floats));
    copy.partial_records.SetCount(n);
    if (n > 0)
        std::memcpy(static_cast<void*>(copy.partial_records.Data()), set.partial_records.Data(),
                    sizeof(Partial) * static_cast<size_t>(n));
    copy.count = n;
    // The phases were copied as raw values, so the flag telling their unit has to come with them.
    copy.phases_in_table_units = set.phases_in_table_units;
    // Whole blocks were copied, so the last one can bring along lanes past `n`.
    copy.ClearRemainingSIMDData(true);
    return true;
}

bool CopyNextState(Partials const& set, Partials& copy)
{
    if (&set == &copy)
        return true;
    if (set.GetPartialCount() < 0 || copy.GetPartialCount() != set.GetPartialCount())
        return false;
    set.CopyNextStateTo(copy);
    // The set's lanes past its count may still hold what it left out.
    copy.ClearRemainingSIMDData(true);
    return true;
}

std::size_t PartialsBytes(Partials const& set)
{
    // Counts capacity and not items, because a prepared but empty copy takes its memory all the
    // same.
    return static_cast<std::size_t>(set.simd.Capacity()) * sizeof(float) +
           static_cast<std::size_t>(set.partial_records.Capacity()) * sizeof(Partial) +
           static_cast<std::size_t>(set.extra_data_users.Capacity()) * sizeof(ExtraDataEntry);
}

float SamplingRateFor(PartialProcessor const& module, Partials const& set)
{
    if (Sound const* sound = module.GetSound(); sound != nullptr && sound->sampling_rate > 0)
        return static_cast<float>(sound->sampling_rate);
    // A set with a `one_per_rate` of 1/48000 gives 48000; one without a positive value falls back
    // to 44100.
    return set.one_per_rate > 0.0f ? 1.0f / set.one_per_rate : 44100.0f;
}
