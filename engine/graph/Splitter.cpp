#include "engine/graph/Splitter.h"

#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/copies/DuplicateRingCopies.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{

// A running copy takes everything of its set but the oscillator state
// (phase, amplitude, frequency): the ramps and the next state, for the live
// blocks only, so that it follows the set's targets from its own phases.
void FollowTargets(Partials const& set, Partials& copy)
{
    set.CopyBasicPropertiesTo(&copy);
    const int blocks = std::min({copy.BlockCount(), set.BlockCount(),
                                 copy.simd.CountItems() / Partials::kBlockFloats,
                                 set.simd.CountItems() / Partials::kBlockFloats});
    static constexpr int kRowsFollowed[] = {
        Partials::kDeltaPhaseRow, Partials::kDeltaAmplitudeRow, Partials::kDeltaFrequencyRow,
        Partials::kNextAmplitudeRow, Partials::kNextFrequencyRow};
    float* to = copy.simd.Data();
    float const* from = set.simd.Data();
    for (int b = 0; b < blocks; b++) {
        const int block = b * Partials::kBlockFloats;
        for (int row : kRowsFollowed)
            std::memcpy(to + block + row * Partials::kLanes, from + block + row * Partials::kLanes,
                        sizeof(float) * Partials::kLanes);
    }
}

} // namespace

// --- SplitterInstance ----------------------------------------------------------

Splitter::SplitterInstance::~SplitterInstance()
{
    Clear();
}

Splitter::SplitterInstance::SplitterInstance(SplitterInstance&& other) noexcept
{
    *this = std::move(other);
}

Splitter::SplitterInstance& Splitter::SplitterInstance::operator=(SplitterInstance&& other) noexcept
{
    if (this != &other) {
        Clear();
        input = std::exchange(other.input, nullptr);
        copies.SwapLists(&other.copies);
        outputs.SwapLists(&other.outputs);
        room.SwapLists(&other.room);
        live.swap(other.live);
        room_copies = std::exchange(other.room_copies, 0);
        room_sets = std::exchange(other.room_sets, 0);
        room_partials = std::exchange(other.room_partials, 0);
        skipped = std::exchange(other.skipped, 0u);
    }
    return *this;
}

void Splitter::SplitterInstance::Clear()
{
    input = nullptr;
    // The copy and output lists only name the room's sets.
    outputs.MakeEmpty();
    copies.MakeEmpty();
    room.MakeEmpty();
    live.clear();
    room_copies = 0;
    room_sets = 0;
    room_partials = 0;
}

void Splitter::SplitterInstance::Forget()
{
    input = nullptr;
    for (PartialList* copy : copies) {
        if (copy != nullptr)
            copy->MakeEmpty(); // names, never owns: nothing is freed
    }
    for (PartialList* output : outputs) {
        if (output != nullptr)
            output->MakeEmpty();
    }
    std::fill(live.begin(), live.end(), std::uint8_t{0});
}

// --- Splitter ------------------------------------------------------------------

Splitter::Splitter()
{
    kind = kKindSplitter;
    processor_class = kClassSplitter;
}

Splitter::~Splitter() = default;

Splitter::SplitterInstance* Splitter::SplitterInstanceAt(int voice)
{
    // The array clamps the index itself; only an empty one has no record.
    return splitter_instances.IsEmpty() ? nullptr : &splitter_instances[voice];
}

std::uint64_t Splitter::Skipped() const
{
    std::uint64_t total = 0;
    for (SplitterInstance const& record : splitter_instances)
        total += record.skipped;
    return total;
}

void Splitter::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    count = count < 0 ? 0 : count;
    ResizeInstanceArray(splitter_instances, count);
    splitter_instance_count = count;
    // Fresh records get the room the last capacity pass asked for.
    PrepareForInput(fInputCapacity);
}

void Splitter::InitializeInstance(int voice)
{
    if (SplitterInstance* record = SplitterInstanceAt(voice))
        record->Forget();
    PartialProcessor::InitializeInstance(voice);
}

int Splitter::CopiesNeeded() const
{
    const int branches = targets.CountItems();
    const bool endsQueue = queue == nullptr || queue->LastProcessor() == this;
    return endsQueue ? std::max(branches - 1, 0) : branches;
}

std::size_t Splitter::RoomBytesFor(GraphCapacity in, int voices) const
{
    const int copies = std::clamp(CopiesNeeded(), 0, kMostCopies);
    if (copies == 0 || in.sets <= 0 || in.partials <= 0)
        return 0;
    const int sets = std::min<int>(in.sets, kMostSets);
    const int partials = std::min<int>(in.partials, kMostPartials);
    // Each set of the room, and a slot for it in a copy and an output list.
    return static_cast<std::size_t>(std::max(voices, 0)) * static_cast<std::size_t>(copies) *
           DuplicateRingCopies::RoomBytes(sets, partials);
}

void Splitter::PrepareForInput(GraphCapacity in)
{
    PartialProcessor::PrepareForInput(in);
    const int copies = std::clamp(CopiesNeeded(), 0, kMostCopies);
    const int sets = std::clamp<int>(in.sets, 0, kMostSets);
    const int partials = std::clamp<int>(in.partials, 0, kMostPartials);
    for (SplitterInstance& record : splitter_instances)
        PrepareRoom(record, copies, sets, partials);
}

void Splitter::PrepareRoom(SplitterInstance& record, int copies, int sets, int partials)
{
    if (copies <= 0 || sets <= 0 || partials <= 0)
        copies = sets = partials = 0;
    if (record.room_copies == copies && record.room_sets == sets &&
        record.room_partials == partials && record.copies.CountItems() == copies)
        return;
    // The copies a playing voice runs on go with the old room; its branches
    // start again from full copies at the next fan-out.
    record.Clear();
    if (copies == 0)
        return;
    const int total = copies * sets;
    record.room.MakeEmptyAndSetSize(total);
    for (int i = 0; i < total; i++) {
        auto* set = new Partials();
        // Room for exactly the partials (the store in whole blocks), then
        // none live.
        set->simd.setsize((partials + Partials::kLanes - 1) / Partials::kLanes *
                          Partials::kBlockFloats);
        set->partial_records.setsize(partials);
        set->Reset();
        record.room.AddItem(set);
    }
    record.live.assign(static_cast<std::size_t>(total), std::uint8_t{0});
    record.copies.MakeEmptyAndSetSize(copies);
    record.outputs.MakeEmptyAndSetSize(copies);
    for (int k = 0; k < copies; k++) {
        auto* copy = new PartialList();
        copy->MakeEmptyAndSetSize(sets);
        record.copies.AddItem(copy);
        auto* output = new PartialList();
        output->MakeEmptyAndSetSize(sets);
        record.outputs.AddItem(output);
    }
    record.room_copies = copies;
    record.room_sets = sets;
    record.room_partials = partials;
}

void Splitter::FanOut(int voice, PartialList* list)
{
    SplitterInstance* record = SplitterInstanceAt(voice);
    if (record == nullptr)
        return;
    // At the end of its queue the first branch takes `list` itself; inside a
    // queue the queue goes on with it and every branch needs a copy.
    const bool endsQueue = queue == nullptr || queue->LastProcessor() == this;
    record->input = endsQueue ? list : nullptr;
    const int needed = CopiesNeeded();
    const int count = list != nullptr ? list->CountItems() : 0;
    if (needed > record->room_copies)
        record->skipped += static_cast<std::uint32_t>(needed - record->room_copies);

    // Every copy of the room follows the list, surplus ones too (a branch
    // may come back), so that no branch receives last slice's targets.
    // Nothing here grows a list: the copy and output lists were made with
    // room for room_sets items, and positions beyond it get no copy.
    const int copyCount = std::min(record->copies.CountItems(), record->outputs.CountItems());
    for (int k = 0; k < copyCount; k++) {
        PartialList* copy = record->copies.ItemAt(k);
        PartialList* output = record->outputs.ItemAt(k);
        if (copy == nullptr || output == nullptr)
            continue;
        copy->MakeEmpty();
        for (int i = 0; i < count; i++) {
            if (i >= record->room_sets) {
                record->skipped += static_cast<std::uint32_t>(count - i);
                break;
            }
            const std::size_t slot = static_cast<std::size_t>(k * record->room_sets + i);
            Partials const* set = list->ItemAt(i);
            Partials* twin = record->room.ItemAt(static_cast<int>(slot));
            if (set == nullptr || twin == nullptr) {
                copy->AddItem(nullptr); // the branch sees the list's gap
                record->live[slot] = 0;
                continue;
            }
            if (record->live[slot] != 0 && twin->GetPartialCount() == set->GetPartialCount()) {
                FollowTargets(*set, *twin);
            } else if (!CopyLivePartials(*set, *twin)) {
                record->skipped++;
                record->live[slot] = 0;
                copy->AddItem(nullptr);
                continue;
            }
            record->live[slot] = 1;
            copy->AddItem(twin);
        }
        // A position the list no longer holds starts afresh when it returns.
        for (int i = count; i < record->room_sets; i++)
            record->live[static_cast<std::size_t>(k * record->room_sets + i)] = 0;
        output->MakeEmpty();
        for (int i = 0; i < copy->CountItems(); i++)
            output->AddItem(copy->ItemAt(i));
    }
}
