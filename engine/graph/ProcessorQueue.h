#pragma once

#include "framework/UtilityKit/TList.h"

#include <cstdint>

class PBuffer;
class PartialProcessor;
class Sound;

// A chain of modules that a voice's partial sets pass through in order: the
// unit of connection in a sound's graph, identified within its sound by `id`.
// The queue holds one reference to each of its modules and releases them
// when it is destroyed; removing a module does not release it.
//
// Threads: used under the mutex of the sound that holds it.
class ProcessorQueue
{
public:
    static constexpr std::uint32_t kRecordTag = 0x51756575; // 'Queu'
    static constexpr std::uint32_t kRecordVersion = 1;

    ProcessorQueue() = default;
    ~ProcessorQueue();
    ProcessorQueue(ProcessorQueue const&) = delete;
    ProcessorQueue& operator=(ProcessorQueue const&) = delete;

    // Inserts right behind `after` when it is in the queue, else appends;
    // then calls the module's AddedToQueue. Takes the caller's reference.
    void AddProcessor(PartialProcessor* processor, PartialProcessor* after);
    // Inserts at position 0 without AddedToQueue. Takes the caller's
    // reference.
    void AddProcessorAsFirst(PartialProcessor* processor);
    // Takes the module out when it is here (its queue cleared); the caller
    // keeps the reference.
    void RemoveProcessor(PartialProcessor* processor);

    // The 'Queu' record: id, module count, per module its class number and
    // its processor record.
    void Flatten(PBuffer& buffer) const;
    // Reads a queue record into this empty queue. 0, or -1 for a wrong tag
    // or version, a count the buffer cannot hold, a class number without a
    // module, or a module whose own record fails. Modules read before a
    // failure stay in the queue.
    [[nodiscard]] int Unflatten(PBuffer& buffer);

    PartialProcessor* FirstProcessor() const { return processors.FirstItem(); }
    PartialProcessor* LastProcessor() const { return processors.LastItem(); }
    int CountProcessors() const { return processors.CountItems(); }

    std::int32_t id = 0;
    TList<PartialProcessor*> processors;
    Sound* sound = nullptr;
};
