#pragma once

#include <cstddef>
#include <cstdint>

class PartialProcessor;

// The most a voice's list can carry at one point of a sound's graph: how
// many partial sets, and how many partials the largest of them holds. The
// sound works it out for every module's input whenever its graph is edited
// (Sound::UpdateCapacitiesInternal), from the sources' prepared sizes and
// what adders, splitters and copying modules make of them; modules that
// keep per-partial copies size their room from it there, off the audio
// thread, so rendering never meets a list larger than its room.
struct GraphCapacity {
    // Bounds of the pass itself, far beyond any sound that can be refused
    // in time: they only keep the sums from overflowing.
    static constexpr std::int32_t kMostSets = 1 << 16;
    static constexpr std::int32_t kMostPartials = 1 << 20;

    std::int32_t partials = 0; // in the largest set
    std::int32_t sets = 0;

    bool operator==(GraphCapacity const&) const = default;

    // Both lists can arrive (an adder joins them into one).
    GraphCapacity Joined(GraphCapacity other) const;
    // Either list can arrive (a queue fed by several without an adder).
    GraphCapacity Either(GraphCapacity other) const;
    // `copies` more sets for every set, each as large as the largest.
    GraphCapacity WithCopies(std::int32_t copies) const;
};

// What the rooms of one sound's copying modules may take together. A graph
// edit, a record or a polyphony that would need more leaves the sound
// refused (Sound::CapacityStatus): it stays silent, with a message, rather
// than play sets its modules have no room for.
inline constexpr std::size_t kMaxSoundRoomBytes = std::size_t{1} << 30; // 1 GiB

// Status of a sound whose needs exceed kMaxSoundRoomBytes.
inline constexpr int kCapacityExceeded = -2;

// The set a source module hands on for a voice, as large as it is prepared
// to make it; {0, 0} for modules that are no source.
GraphCapacity SourceOutputCapacity(PartialProcessor const& source);

// The per-partial extra-data slots a module reserves in every set it
// processes (Partials::AcquireExtraDataIndex), by its class. A set keeps its
// reservations from module to module, so the modules one set passes through
// must not ask for more than Partials::kExtraDataSlots together: the sound
// refuses such a graph (Sound::CapacityStatus) rather than leave a module
// without its slots, which would pass the sets on unchanged.
int ExtraDataSlotsOf(PartialProcessor const& module);
