#pragma once

#include "engine/graph/PartialProcessor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Forks the graph: every branch beyond the first receives copies of the list
// that reaches the splitter, kept per voice so each copy keeps its own
// running oscillator state.
//
// The copies live in a room made off the audio thread: the sound's capacity
// pass (PrepareForInput) says how many sets of how many partials can reach
// the splitter, and every voice record then holds a set for each copy and
// each of those positions. Fan-outs only copy into that room and a new note
// only forgets what the copies held (InitializeInstance), so the audio
// thread neither allocates nor frees here. A set the room cannot take (a
// source grown before the sound weighed it again) gets no copy: its branch
// sees a null set there, and Skipped() counts it.
//
// Threads: as every module, under the sound's mutex; PrepareForInput and
// SetMaximumInstanceCount off the audio thread.
class Splitter : public PartialProcessor
{
public:
    struct SplitterInstance {
        SplitterInstance() = default;
        ~SplitterInstance();
        SplitterInstance(SplitterInstance&& other) noexcept;
        SplitterInstance& operator=(SplitterInstance&& other) noexcept;
        SplitterInstance(SplitterInstance const&) = delete;
        SplitterInstance& operator=(SplitterInstance const&) = delete;

        // Frees the room with every copy and every list. Off the audio thread.
        void Clear();
        // Empties every copy and output list and marks the room's sets as
        // holding nothing, keeping all storage. Allocates and frees nothing.
        void Forget();

        // The list that reached a splitter at the end of its queue this
        // slice; null otherwise.
        PartialList* input = nullptr;
        // Copy k names, for each position of the list that reached the
        // splitter, the room's set (k, position); output k names the same
        // sets and is what a branch receives. Both are made with the room.
        TObjectList<PartialList*> copies;
        TObjectList<PartialList*> outputs;
        // room_copies x room_sets sets with space for room_partials
        // partials each, set (k, i) at k * room_sets + i; owned.
        TObjectList<Partials*> room;
        // Whether set (k, i) holds a running copy of position i.
        std::vector<std::uint8_t> live;
        std::int32_t room_copies = 0;
        std::int32_t room_sets = 0;
        std::int32_t room_partials = 0;
        std::uint32_t skipped = 0;
    };

    // Bounds that keep a hostile call from asking for absurd rooms; what a
    // sound really takes is held to kMaxSoundRoomBytes before any is made.
    static constexpr int kMostCopies = 256;
    static constexpr int kMostSets = 4096;
    static constexpr int kMostPartials = 32768;

    Splitter();
    ~Splitter() override;

    void SetMaximumInstanceCount(int count) override;
    void InitializeInstance(int voice) override;

    std::size_t RoomBytesFor(GraphCapacity in, int voices) const override;
    void PrepareForInput(GraphCapacity in) override;

    // The copies a fan-out makes with the splitter's present targets:
    // targets - 1 at the end of its queue (the first branch gets the list
    // itself), else one per target.
    int CopiesNeeded() const;

    // The fan-out, run by the graph walk when `list` reaches the splitter:
    // copy k follows `list` set by set, refreshed in place where it already
    // runs (it keeps its phases, amplitudes and frequencies and takes the
    // rest), a full copy otherwise. Surplus copies of an earlier, larger
    // fan-out are refreshed too: a branch may come back.
    void FanOut(int voice, PartialList* list);

    // Clamped like the base records; null while the array is empty.
    SplitterInstance* SplitterInstanceAt(int voice);
    // Sets and branches that got no copy for want of room, over all voices.
    std::uint64_t Skipped() const;

    TArray<SplitterInstance> splitter_instances{0, 128};
    std::int32_t splitter_instance_count = 0;

private:
    // Makes `record`'s room for `copies` copies of `sets` sets of
    // `partials` partials; nothing when it is made so already.
    static void PrepareRoom(SplitterInstance& record, int copies, int sets, int partials);
};
