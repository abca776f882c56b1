// Editing the module graph of a sound: queues, insertion, removal,
// connections, the lookups the editor draws the graph with, and the
// registration of module parameters with the sound manager's roster.
//
// Connection lists are compared by pointer everywhere; a pointer is only
// followed after it was found among `queues`, so a stale or foreign entry
// can never be dereferenced here.

#include "engine/sound/Sound.h"

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/partials/Partials.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace
{

bool IsAdder(PartialProcessor const* processor)
{
    return processor->processor_class == kClassAdder;
}

bool IsSplitter(PartialProcessor const* processor)
{
    return processor->processor_class == kClassSplitter;
}

bool IsRouter(PartialProcessor const* processor)
{
    return IsAdder(processor) || IsSplitter(processor);
}

void ReplaceFirst(TList<ProcessorQueue*>& list, ProcessorQueue* newQueue, ProcessorQueue* oldQueue)
{
    const int index = list.IndexOf(oldQueue);
    if (index >= 0)
        list.ReplaceItem(index, newQueue);
}

void RemoveFirst(TList<ProcessorQueue*>& list, ProcessorQueue* queue)
{
    const int index = list.IndexOf(queue);
    if (index >= 0)
        list.RemoveItem(index);
}

void RemoveEvery(TList<ProcessorQueue*>& list, ProcessorQueue* queue)
{
    for (int index = list.IndexOf(queue); index >= 0; index = list.IndexOf(queue))
        list.RemoveItem(index);
}

void SetOnly(TList<ProcessorQueue*>& list, ProcessorQueue* queue)
{
    list.MakeEmpty();
    if (queue != nullptr)
        list.AddItem(queue);
}

MIDIParameterRoster* RosterOf(Sound const& sound)
{
    SoundManager const* manager = sound.channel != nullptr ? sound.channel->sound_manager : nullptr;
    return manager != nullptr ? manager->GetMIDIParameterRoster() : nullptr;
}

void RegisterParameters(Sound& sound, PartialProcessor* processor)
{
    MIDIParameterRoster* roster = RosterOf(sound);
    if (processor == nullptr || roster == nullptr)
        return;
    for (MIDIParameter* parameter : processor->parameters) {
        if (parameter == nullptr)
            continue;
        roster->AddParameter(parameter);
        parameter->SetContext(&sound);
    }
}

void UnregisterParameters(Sound& sound, PartialProcessor* processor)
{
    if (processor == nullptr)
        return;
    MIDIParameterRoster* roster = RosterOf(sound);
    for (MIDIParameter* parameter : processor->parameters) {
        if (parameter == nullptr)
            continue;
        // Also when the sound has left its channel meanwhile: a parameter
        // must never keep a context that may go away before it.
        if (parameter->Context() == &sound)
            parameter->SetContext(nullptr);
        if (roster != nullptr)
            roster->RemoveParameter(parameter);
    }
}

// The position of every queue of the graph, for lookups by pointer in
// O(log n): the record reader checks graphs of any size it can hold.
class QueueIndex
{
public:
    explicit QueueIndex(TObjectList<ProcessorQueue*> const& queues)
    {
        fEntries.reserve(static_cast<std::size_t>(queues.CountItems()));
        for (int i = 0; i < queues.CountItems(); i++) {
            if (queues.ItemAt(i) != nullptr)
                fEntries.emplace_back(queues.ItemAt(i), i);
        }
        std::sort(fEntries.begin(), fEntries.end(), [](Entry const& a, Entry const& b) {
            return std::less<ProcessorQueue const*>()(a.first, b.first);
        });
    }

    // -1 for a pointer that is no queue of the graph.
    int Find(ProcessorQueue const* queue) const
    {
        auto it = std::lower_bound(fEntries.begin(), fEntries.end(), queue,
                                   [](Entry const& entry, ProcessorQueue const* key) {
                                       return std::less<ProcessorQueue const*>()(entry.first, key);
                                   });
        return it != fEntries.end() && it->first == queue ? it->second : -1;
    }

private:
    using Entry = std::pair<ProcessorQueue const*, int>;
    std::vector<Entry> fEntries;
};

// Calls `function` for every queue that the walk reaches from `queue` when
// it enters at module `first`: the targets of the last module and of every
// splitter on the way (a splitter inside a queue fans out too). Entries are
// handed over as they are; the caller checks them against the graph.
template <typename Function>
void ForEachLiveTarget(ProcessorQueue const* queue, int first, Function&& function)
{
    const int count = queue->processors.CountItems();
    for (int i = std::max(first, 0); i < count; i++) {
        PartialProcessor const* processor = queue->processors.ItemAt(i);
        if (processor == nullptr ||
            (i != count - 1 && processor->kind != PartialProcessor::kKindSplitter))
            continue;
        for (ProcessorQueue* target : processor->targets) {
            if (target != nullptr)
                function(target);
        }
    }
}

// Kahn's order over the queues: `visit` receives the position (in
// `queues`) of every queue once every queue that feeds it has been
// visited, so that what can reach a queue is known when it is visited.
// Returns how many were settled; those left over sit on a loop or behind
// one. Work and memory grow with the queues and connections only.
template <typename Visit>
int VisitInConnectionOrder(TObjectList<ProcessorQueue*> const& queues, QueueIndex const& index,
                           Visit&& visit)
{
    const int count = queues.CountItems();
    std::vector<std::int64_t> feeders(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; i++) {
        if (queues.ItemAt(i) == nullptr)
            continue;
        ForEachLiveTarget(queues.ItemAt(i), 0, [&](ProcessorQueue* target) {
            const int position = index.Find(target);
            if (position >= 0)
                feeders[static_cast<std::size_t>(position)]++;
        });
    }
    std::vector<int> ready;
    for (int i = 0; i < count; i++) {
        if (feeders[static_cast<std::size_t>(i)] == 0)
            ready.push_back(i);
    }
    int settled = 0;
    while (!ready.empty()) {
        const int position = ready.back();
        ready.pop_back();
        settled++;
        ProcessorQueue const* queue = queues.ItemAt(position);
        if (queue == nullptr)
            continue;
        visit(position);
        ForEachLiveTarget(queue, 0, [&](ProcessorQueue* target) {
            const int next = index.Find(target);
            if (next >= 0 && --feeders[static_cast<std::size_t>(next)] == 0)
                ready.push_back(next);
        });
    }
    return settled;
}

// Whether the walk, entering `start` at module `first`, can reach `goal`.
// Each queue is expanded at most once, so the search is bounded by the
// number of queues and connections whatever the graph holds.
bool Reaches(TObjectList<ProcessorQueue*> const& queues, ProcessorQueue const* start, int first,
             ProcessorQueue const* goal)
{
    if (start == nullptr || goal == nullptr)
        return false;
    QueueIndex index(queues);
    std::vector<char> visited(static_cast<std::size_t>(queues.CountItems()), 0);
    std::vector<int> pending;
    bool found = false;
    auto visit = [&](ProcessorQueue* target) {
        if (target == goal)
            found = true;
        const int position = index.Find(target);
        if (position >= 0 && visited[static_cast<std::size_t>(position)] == 0) {
            visited[static_cast<std::size_t>(position)] = 1;
            pending.push_back(position);
        }
    };
    ForEachLiveTarget(start, first, visit);
    while (!found && !pending.empty()) {
        const int position = pending.back();
        pending.pop_back();
        ForEachLiveTarget(queues.ItemAt(position), 0, visit);
    }
    return found;
}

// Whether `queue` is a queue of this graph: only those are followed.
bool Holds(Sound const& sound, ProcessorQueue const* queue)
{
    return queue != nullptr && sound.queues.HasItem(const_cast<ProcessorQueue*>(queue));
}

// Whether the module is one of the graph's, by its address alone: an
// editor's menu may name a module that has left the graph, and been freed,
// since the menu was built, so the pointer is compared before it is
// followed.
bool HoldsModule(Sound const& sound, PartialProcessor const* module)
{
    if (module == nullptr)
        return false;
    for (ProcessorQueue* queue : sound.queues)
        if (queue != nullptr && queue->processors.HasItem(const_cast<PartialProcessor*>(module)))
            return true;
    return false;
}

// In a removed router's place: T0's first module is fed by S0 and S0's last
// module feeds T0, each where the removed queue was listed.
void Bridge(Sound const& sound, ProcessorQueue* removed, ProcessorQueue* source,
            ProcessorQueue* target)
{
    // A bridge from a queue to itself would be a loop; the graph never
    // holds one, so such lists are damaged and left alone.
    if (!Holds(sound, source) || !Holds(sound, target) || source == target || source == removed ||
        target == removed)
        return;
    if (PartialProcessor* first = target->FirstProcessor())
        ReplaceFirst(first->sources, source, removed);
    if (PartialProcessor* last = source->LastProcessor())
        ReplaceFirst(last->targets, target, removed);
}

// `removed` no longer feeds `target`.
void DropSourceEntry(Sound const& sound, ProcessorQueue* target, ProcessorQueue* removed)
{
    if (!Holds(sound, target) || target->FirstProcessor() == nullptr)
        return;
    RemoveFirst(target->FirstProcessor()->sources, removed);
}

// `source` no longer feeds `removed`.
void DropTargetEntry(Sound const& sound, ProcessorQueue* source, ProcessorQueue* removed)
{
    if (!Holds(sound, source) || source->LastProcessor() == nullptr)
        return;
    RemoveFirst(source->LastProcessor()->targets, removed);
}

// A new queue of the graph holding only `processor`.
ProcessorQueue* GiveNewQueue(Sound& sound, PartialProcessor* processor)
{
    auto* queue = new ProcessorQueue();
    sound.AddProcessorQueueInternal(queue);
    queue->AddProcessor(processor, nullptr);
    return queue;
}

} // namespace

// --- Queues ------------------------------------------------------------------

void Sound::AddProcessorQueue(ProcessorQueue* queue)
{
    std::lock_guard<std::mutex> lock(mutex);
    AddProcessorQueueInternal(queue);
    (void)UpdateCapacitiesInternal();
}

void Sound::AddProcessorQueueInternal(ProcessorQueue* queue)
{
    if (queue == nullptr)
        return;
    constexpr std::int32_t kLastID = std::numeric_limits<std::int32_t>::max();
    if (queue->id == 0) {
        queue->id = next_queue_id;
        if (next_queue_id < kLastID)
            next_queue_id++;
    } else if (queue->id >= next_queue_id && queue->id < kLastID) {
        // A queue that brings its own id: later queues must not take it.
        next_queue_id = queue->id + 1;
    }
    if (!queues.HasItem(queue))
        queues.AddItem(queue);
    queue->sound = this;
    for (PartialProcessor* processor : queue->processors) {
        if (processor == nullptr)
            continue;
        processor->queue = queue;
        if (polyphony >= 1) {
            processor->SetMaximumInstanceCount(polyphony);
            RegisterParameters(*this, processor);
        }
    }
}

ProcessorQueue* Sound::FindQueueByID(int id) const
{
    for (ProcessorQueue* queue : queues) {
        if (queue != nullptr && queue->id == id)
            return queue;
    }
    return nullptr;
}

ProcessorQueue* Sound::BreakQueue(ProcessorQueue* queue, PartialProcessor* processor)
{
    std::lock_guard<std::mutex> lock(mutex);
    ProcessorQueue* tail = BreakQueuePrivate(queue, processor);
    (void)UpdateCapacitiesInternal();
    return tail;
}

ProcessorQueue* Sound::BreakQueuePrivate(ProcessorQueue* queue, PartialProcessor* processor)
{
    if (queue == nullptr || processor == nullptr || !queues.HasItem(queue))
        return queue;
    const int index = queue->processors.IndexOf(processor);
    if (index < 0 || index == queue->processors.CountItems() - 1)
        return queue;

    auto* tail = new ProcessorQueue();
    while (queue->processors.CountItems() > index + 1) {
        PartialProcessor* moved = queue->processors.RemoveItem(index + 1);
        tail->processors.AddItem(moved);
        if (moved != nullptr)
            moved->queue = tail;
    }
    AddProcessorQueueInternal(tail);

    // Whatever the moved modules fed now hangs on the tail. Queues fed by a
    // splitter that stays in front keep their entry.
    ForEachLiveTarget(tail, 0, [&](ProcessorQueue* target) {
        if (target != tail && Holds(*this, target) && target->FirstProcessor() != nullptr)
            ReplaceFirst(target->FirstProcessor()->sources, tail, queue);
    });
    return tail;
}

// --- Insertion ---------------------------------------------------------------

bool Sound::InsertProcessorAfter(PartialProcessor* processor, PartialProcessor* after,
                                 PartialProcessor* before)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (processor == nullptr)
        return false;
    if ((after != nullptr && !HoldsModule(*this, after)) ||
        (before != nullptr && !HoldsModule(*this, before)))
        return false;
    ProcessorQueue* afterQueue = after != nullptr ? after->queue : nullptr;
    ProcessorQueue* beforeQueue = before != nullptr ? before->queue : nullptr;
    // Neighbours must be modules of this graph.
    if ((after != nullptr && !Holds(*this, afterQueue)) ||
        (before != nullptr && !Holds(*this, beforeQueue)))
        return false;
    // A module already in a queue would end up in two; only a router next
    // to a plain module may keep its own queue (below).
    ProcessorQueue* ownQueue = processor->queue;
    const bool mayKeepQueue = after != nullptr && !IsRouter(after) && IsRouter(processor) &&
                              (before == nullptr || IsRouter(before));
    if (ownQueue != nullptr && !mayKeepQueue)
        return false;

    ProcessorQueue* newQueue = nullptr;
    if (after == nullptr) {
        if (before == nullptr) {
            GiveNewQueue(*this, processor);
        } else if (beforeQueue->FirstProcessor() != before) {
            return false; // nothing to insert in front of
        } else if (IsAdder(before)) {
            newQueue = GiveNewQueue(*this, processor);
            SetOnly(processor->targets, beforeQueue);
            before->sources.AddItem(newQueue);
        } else {
            beforeQueue->AddProcessorAsFirst(processor);
        }
    } else if (!IsRouter(after) && !IsRouter(processor)) {
        // The new module takes over the chain's end behind `after`.
        afterQueue->AddProcessor(processor, after);
        processor->sources.MakeEmpty();
        processor->targets = after->targets;
        after->targets.MakeEmpty();
    } else if (before != nullptr && beforeQueue == afterQueue) {
        // Both neighbours in one queue. Wiring a new queue to that queue on
        // both sides would connect it to itself, so the queue is split (for
        // a router) or the module joins it (a plain module behind a router).
        const int afterIndex = afterQueue->processors.IndexOf(after);
        const int beforeIndex = afterQueue->processors.IndexOf(before);
        if (beforeIndex <= afterIndex)
            return false;
        if (!IsRouter(processor)) {
            afterQueue->AddProcessor(processor, after);
            processor->sources.MakeEmpty();
            processor->targets.MakeEmpty();
        } else {
            ProcessorQueue* tail = BreakQueuePrivate(afterQueue, after);
            newQueue = GiveNewQueue(*this, processor);
            SetOnly(processor->sources, afterQueue);
            SetOnly(processor->targets, tail);
            // A splitter keeps its other branches; the new queue carries on
            // with the list itself, as the rest of the queue did.
            if (IsSplitter(after))
                after->targets.AddItem(newQueue, 0);
            else
                SetOnly(after->targets, newQueue);
            SetOnly(before->sources, newQueue);
        }
    } else if (IsRouter(after)) {
        if (!IsRouter(processor) && before != nullptr && !IsRouter(before)) {
            beforeQueue->AddProcessorAsFirst(processor);
            processor->sources.AddItem(afterQueue);
            before->sources.MakeEmpty();
        } else {
            newQueue = GiveNewQueue(*this, processor);
            SetOnly(processor->sources, afterQueue);
            SetOnly(processor->targets, beforeQueue);
            if (before != nullptr) {
                ReplaceFirst(after->targets, newQueue, beforeQueue);
                ReplaceFirst(before->sources, newQueue, afterQueue);
            } else {
                after->targets.AddItem(newQueue);
            }
        }
    } else if (before == nullptr || IsRouter(before)) {
        // A plain module followed by a new router (or one that has a queue).
        if (ownQueue != nullptr) {
            // Its queue must be another one of this graph, and the new
            // connections must not close a loop.
            if (!Holds(*this, ownQueue) || ownQueue == afterQueue || ownQueue == beforeQueue ||
                Reaches(queues, ownQueue, 0, afterQueue) ||
                (before != nullptr && (Reaches(queues, beforeQueue, 0, ownQueue) ||
                                       Reaches(queues, beforeQueue, 0, afterQueue))))
                return false;
            newQueue = ownQueue;
        } else {
            newQueue = GiveNewQueue(*this, processor);
        }
        processor->sources.AddItem(afterQueue);
        if (before != nullptr) {
            processor->targets.AddItem(beforeQueue);
            ReplaceFirst(before->sources, newQueue, afterQueue);
            ReplaceFirst(after->targets, newQueue, beforeQueue);
        } else {
            after->targets.AddItem(newQueue);
        }
    } else {
        // A plain module, a new router, a plain module of another queue.
        newQueue = GiveNewQueue(*this, processor);
        SetOnly(processor->sources, afterQueue);
        SetOnly(processor->targets, beforeQueue);
        ReplaceFirst(before->sources, newQueue, afterQueue);
        ReplaceFirst(after->targets, newQueue, beforeQueue);
    }

    processor->SetMaximumInstanceCount(polyphony);
    RegisterParameters(*this, processor);
    if (UpdateCapacitiesInternal() != 0) {
        // Refused: the graph goes back to what it was, which fitted. The
        // message stays for the editor to show.
        const PString message = capacity_message;
        RemoveProcessorInternal(processor);
        (void)UpdateCapacitiesInternal();
        if (capacity_status == 0)
            capacity_message = message;
        return false;
    }
    return true;
}

// --- Removal -----------------------------------------------------------------

void Sound::RemoveProcessor(PartialProcessor* processor)
{
    std::lock_guard<std::mutex> lock(mutex);
    RemoveProcessorInternal(processor);
    (void)UpdateCapacitiesInternal();
}

void Sound::RemoveProcessorInternal(PartialProcessor* processor)
{
    if (processor == nullptr)
        return;
    ProcessorQueue* queue = processor->queue;
    if (!Holds(*this, queue) || !queue->processors.HasItem(processor))
        return;

    UnregisterParameters(*this, processor);

    TList<ProcessorQueue*> const& sources = processor->sources;
    TList<ProcessorQueue*> const& targets = processor->targets;
    ProcessorQueue* firstSource = sources.FirstItem();
    ProcessorQueue* firstTarget = targets.FirstItem();
    const int count = queue->processors.CountItems();
    const int index = queue->processors.IndexOf(processor);

    if (count == 1) {
        // Branches a router joined or forked beyond the first lose their
        // connection to the removed queue; their other connections stay.
        if (IsAdder(processor)) {
            if (sources.IsEmpty()) {
                if (targets.CountItems() == 1)
                    DropSourceEntry(*this, firstTarget, queue);
            } else {
                for (int i = 1; i < sources.CountItems(); i++)
                    DropTargetEntry(*this, sources.ItemAt(i), queue);
                Bridge(*this, queue, firstSource, firstTarget);
            }
        } else if (IsSplitter(processor)) {
            if (targets.IsEmpty()) {
                if (sources.CountItems() == 1)
                    DropTargetEntry(*this, firstSource, queue);
            } else {
                for (int i = 1; i < targets.CountItems(); i++)
                    DropSourceEntry(*this, targets.ItemAt(i), queue);
                Bridge(*this, queue, firstSource, firstTarget);
            }
        }

        PartialProcessor* feeding = FindInputOfInternal(processor);
        PartialProcessor* fed = FindOutputOfInternal(processor);
        queue->RemoveProcessor(processor);
        if (feeding != nullptr)
            RemoveFirst(feeding->targets, queue);
        if (fed != nullptr)
            RemoveFirst(fed->sources, queue);
        queues.RemoveItem(queue); // deletes it
        // No list may keep pointing at the deleted queue, whatever fed it.
        for (ProcessorQueue* other : queues) {
            if (other == nullptr)
                continue;
            for (PartialProcessor* module : other->processors) {
                if (module == nullptr)
                    continue;
                RemoveEvery(module->sources, queue);
                RemoveEvery(module->targets, queue);
            }
        }
    } else {
        // The queue stays; a module at one of its ends hands the queue's
        // connections to its neighbour. The queue can hold several inputs
        // only through an adder and several outputs only through a
        // splitter, so without the router the first branch stays.
        if (index == 0) {
            PartialProcessor* next = queue->processors.ItemAt(1);
            if (IsAdder(processor)) {
                for (int i = 1; i < sources.CountItems(); i++)
                    DropTargetEntry(*this, sources.ItemAt(i), queue);
                SetOnly(next->sources, firstSource);
            } else {
                next->sources = sources;
            }
        } else if (index == count - 1) {
            PartialProcessor* previous = queue->processors.ItemAt(count - 2);
            if (IsSplitter(processor)) {
                for (int i = 1; i < targets.CountItems(); i++)
                    DropSourceEntry(*this, targets.ItemAt(i), queue);
                SetOnly(previous->targets, firstTarget);
            } else {
                previous->targets = targets;
            }
        }
        queue->RemoveProcessor(processor);
    }

    // The module is out of the graph: nothing may reach a deleted queue
    // through it, nor an error or a result through it once it is released.
    processor->sources.MakeEmpty();
    processor->targets.MakeEmpty();
    if (error_processor == processor)
        error_processor = nullptr;
    render_result = nullptr;
}

// --- Connections -------------------------------------------------------------

bool Sound::ConnectProcessors(PartialProcessor* to, PartialProcessor* from)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!HoldsModule(*this, to) || !HoldsModule(*this, from))
        return false;
    ProcessorQueue* toQueue = to->queue;
    ProcessorQueue* fromQueue = from->queue;
    if (!Holds(*this, toQueue) || !Holds(*this, fromQueue) || toQueue == fromQueue)
        return false;
    // A second entry would make an adder wait for the same input twice.
    if (from->targets.HasItem(toQueue) || to->sources.HasItem(fromQueue))
        return false;
    // The new connection closes a loop when from's queue is reached from
    // to's queue already, through any branch.
    if (Reaches(queues, toQueue, 0, fromQueue))
        return false;
    to->sources.AddItem(fromQueue);
    from->targets.AddItem(toQueue);
    if (UpdateCapacitiesInternal() != 0) {
        const PString message = capacity_message;
        RemoveFirst(to->sources, fromQueue);
        RemoveFirst(from->targets, toQueue);
        (void)UpdateCapacitiesInternal();
        if (capacity_status == 0)
            capacity_message = message;
        return false;
    }
    return true;
}

PartialProcessor* Sound::FindInputOf(PartialProcessor* processor)
{
    std::lock_guard<std::mutex> lock(mutex);
    return FindInputOfInternal(processor);
}

PartialProcessor* Sound::FindInputOfInternal(PartialProcessor* processor) const
{
    if (processor == nullptr || processor->queue == nullptr)
        return nullptr;
    ProcessorQueue* queue = processor->queue;
    const int index = queue->processors.IndexOf(processor);
    if (index > 0)
        return queue->processors.ItemAt(index - 1);
    if (index < 0)
        return nullptr;
    for (ProcessorQueue* other : queues) {
        PartialProcessor* last = other != nullptr ? other->LastProcessor() : nullptr;
        if (last != nullptr && last->targets.HasItem(queue))
            return last;
    }
    return nullptr;
}

PartialProcessor* Sound::FindOutputOf(PartialProcessor* processor)
{
    std::lock_guard<std::mutex> lock(mutex);
    return FindOutputOfInternal(processor);
}

PartialProcessor* Sound::FindOutputOfInternal(PartialProcessor* processor) const
{
    if (processor == nullptr || processor->queue == nullptr)
        return nullptr;
    ProcessorQueue* queue = processor->queue;
    const int index = queue->processors.IndexOf(processor);
    if (index < 0)
        return nullptr;
    if (index < queue->processors.CountItems() - 1)
        return queue->processors.ItemAt(index + 1);
    for (ProcessorQueue* other : queues) {
        PartialProcessor* first = other != nullptr ? other->FirstProcessor() : nullptr;
        if (first != nullptr && first->sources.HasItem(queue))
            return first;
    }
    return nullptr;
}

bool Sound::DisconnectProcessors(PartialProcessor* source, PartialProcessor* target)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!DisconnectProcessorsInternal(source, target))
        return false;
    (void)UpdateCapacitiesInternal();
    return true;
}

bool Sound::DisconnectProcessorsInternal(PartialProcessor* source, PartialProcessor* target)
{
    if (source == target || !HoldsModule(*this, source) || !HoldsModule(*this, target))
        return false;
    ProcessorQueue* sourceQueue = source->queue;
    ProcessorQueue* targetQueue = target->queue;
    if (!Holds(*this, sourceQueue) || !Holds(*this, targetQueue) ||
        !sourceQueue->processors.HasItem(source) || !targetQueue->processors.HasItem(target))
        return false;
    if (sourceQueue == targetQueue) {
        // Neighbours in one queue: the queue is cut between them, and the
        // part behind goes on as a queue of its own that nothing feeds.
        const int sourceIndex = sourceQueue->processors.IndexOf(source);
        if (sourceQueue->processors.IndexOf(target) != sourceIndex + 1)
            return false;
        ProcessorQueue* tail = BreakQueuePrivate(sourceQueue, source);
        RemoveFirst(source->targets, tail);
        RemoveFirst(target->sources, sourceQueue);
    } else {
        if (!source->targets.HasItem(targetQueue) && !target->sources.HasItem(sourceQueue))
            return false;
        RemoveFirst(source->targets, targetQueue);
        RemoveFirst(target->sources, sourceQueue);
    }
    // The last walk's result may run through the connection.
    render_result = nullptr;
    return true;
}

bool Sound::ConnectionExistsBetween(PartialProcessor* from, PartialProcessor* to) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return ConnectionExistsBetweenInternal(from, to);
}

bool Sound::ConnectionExistsBetweenInternal(PartialProcessor* from, PartialProcessor* to) const
{
    if (from == nullptr || to == nullptr)
        return false;
    if (from == to)
        return true;
    ProcessorQueue* fromQueue = from->queue;
    ProcessorQueue* toQueue = to->queue;
    if (fromQueue == nullptr || toQueue == nullptr)
        return false;
    const int toIndex = toQueue->processors.IndexOf(to);
    if (toIndex < 0)
        return false;
    if (fromQueue == toQueue && toIndex <= fromQueue->processors.IndexOf(from))
        return true;
    // Following inputs back from `from` meets `to` exactly when the walk
    // from `to` on reaches `from`'s queue; every branch counts, so a loop
    // through a later input of an adder is found too.
    return Reaches(queues, toQueue, toIndex, fromQueue);
}

bool Sound::HasCycleInternal() const
{
    const QueueIndex index(queues);
    return VisitInConnectionOrder(queues, index, [](int) {}) < queues.CountItems();
}

// --- Lookups -----------------------------------------------------------------

int Sound::GetProcessorIndex(PartialProcessor* processor, bool* only)
{
    std::lock_guard<std::mutex> lock(mutex);
    return GetProcessorIndexInternal(processor, only);
}

int Sound::GetProcessorIndexInternal(PartialProcessor* processor, bool* only) const
{
    int index = 0;
    int sameClass = 0;
    if (processor != nullptr) {
        for (ProcessorQueue* queue : queues) {
            if (queue == nullptr)
                continue;
            for (PartialProcessor* module : queue->processors) {
                if (module == nullptr || module->processor_class != processor->processor_class)
                    continue;
                sameClass++;
                if (module == processor && index == 0)
                    index = sameClass;
            }
        }
    }
    if (only != nullptr)
        *only = sameClass - (index > 0 ? 1 : 0) == 0;
    return index;
}

PString Sound::GetProcessorNameAndIndex(PartialProcessor* processor)
{
    std::lock_guard<std::mutex> lock(mutex);
    return GetProcessorNameAndIndexInternal(processor);
}

PString Sound::GetProcessorNameAndIndexInternal(PartialProcessor* processor) const
{
    if (processor == nullptr)
        return PString("Error");
    PString name = ProcessorNameByID(static_cast<ProcessorClass>(processor->processor_class));
    bool only = true;
    const int index = GetProcessorIndexInternal(processor, &only);
    if (!only) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " #%d", index);
        name += suffix;
    }
    return name;
}

void Sound::ForEachProcessor(std::function<void(PartialProcessor*)> const& function)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!function)
        return;
    for (ProcessorQueue* queue : queues) {
        if (queue == nullptr)
            continue;
        for (PartialProcessor* processor : queue->processors) {
            if (processor != nullptr)
                function(processor);
        }
    }
}

// --- Parameters --------------------------------------------------------------

void Sound::RegisterMIDIParameters(PartialProcessor* processor)
{
    RegisterParameters(*this, processor);
}

void Sound::UnregisterMIDIParameters(PartialProcessor* processor)
{
    UnregisterParameters(*this, processor);
}

// --- Reset -------------------------------------------------------------------

void Sound::Reset()
{
    SoundManager::ChangeScope change(GetSoundManager(), channel);
    std::lock_guard<std::mutex> lock(mutex);
    ResetInternal();
}

void Sound::ResetInternal()
{
    if (SoundManager* manager = GetSoundManager())
        manager->CheckInsideChange("a sound emptied");
    error = PString();
    error_processor = nullptr;
    // Parameters let go of this sound first: a module that outlives its
    // queue (someone holds a reference) must not stay registered, and a
    // parameter destroyed below must not call back into a sound whose lock
    // is held.
    for (ProcessorQueue* queue : queues) {
        if (queue == nullptr)
            continue;
        for (PartialProcessor* processor : queue->processors)
            UnregisterParameters(*this, processor);
    }
    // The last result names lists of the modules about to be released.
    render_result = nullptr;
    queues.MakeEmpty();
    note_stack.SetCount(0);
    capacity_status = 0;
    capacity_message = PString();
    room_bytes = 0;
}

// --- Capacity ----------------------------------------------------------------

int Sound::UpdateCapacities()
{
    std::lock_guard<std::mutex> lock(mutex);
    return UpdateCapacitiesInternal();
}

int Sound::UpdateCapacitiesInternal()
{
    return WeighCapacitiesInternal(polyphony, true);
}

int Sound::WeighCapacitiesInternal(int voiceTotal, bool prepare)
{
    // Queues in the order of their connections, so that everything that
    // can reach a queue is known before it is visited. What reaches a queue
    // from several others is joined when it begins with an adder (all lists
    // arrive) and taken at its largest otherwise (the walk renders it once
    // per list).
    const QueueIndex index(queues);
    std::vector<GraphCapacity> arriving(static_cast<std::size_t>(queues.CountItems()));
    // The extra-data slots already reserved in a set that reaches a queue,
    // at most (joined sets keep their own reservations; copies take none).
    std::vector<int> slotsArriving(static_cast<std::size_t>(queues.CountItems()), 0);
    PartialProcessor* slotless = nullptr;

    struct Need {
        PartialProcessor* module;
        GraphCapacity in;
    };
    std::vector<Need> needs;
    std::size_t bytes = 0;
    Need largest{nullptr, {}};
    std::size_t largestBytes = 0;
    const int voiceCount = std::max(voiceTotal, 1);
    VisitInConnectionOrder(queues, index, [&](int position) {
        ProcessorQueue const* queue = queues.ItemAt(position);
        GraphCapacity capacity = arriving[static_cast<std::size_t>(position)];
        int slots = slotsArriving[static_cast<std::size_t>(position)];
        const int modules = queue->processors.CountItems();
        for (int i = 0; i < modules; i++) {
            PartialProcessor* module = queue->processors.ItemAt(i);
            if (module == nullptr)
                continue;
            // Muted modules count too: unmuting runs no pass.
            slots += ExtraDataSlotsOf(*module);
            if (slots > Partials::kExtraDataSlots && slotless == nullptr)
                slotless = module;
            needs.push_back({module, capacity});
            const std::size_t moduleBytes = module->RoomBytesFor(capacity, voiceCount);
            bytes = moduleBytes > SIZE_MAX - bytes ? SIZE_MAX : bytes + moduleBytes;
            if (moduleBytes > largestBytes) {
                largestBytes = moduleBytes;
                largest = {module, capacity};
            }
            capacity = module->OutputCapacity(capacity);
            if (i != modules - 1 && module->kind != PartialProcessor::kKindSplitter)
                continue;
            for (ProcessorQueue* target : module->targets) {
                const int next = target != nullptr ? index.Find(target) : -1;
                if (next < 0)
                    continue;
                GraphCapacity& into = arriving[static_cast<std::size_t>(next)];
                ProcessorQueue const* nextQueue = queues.ItemAt(next);
                PartialProcessor const* first =
                    nextQueue != nullptr ? nextQueue->FirstProcessor() : nullptr;
                into = first != nullptr && IsAdder(first) ? into.Joined(capacity)
                                                          : into.Either(capacity);
                int& slotsInto = slotsArriving[static_cast<std::size_t>(next)];
                slotsInto = std::max(slotsInto, slots);
            }
        }
    });

    if (slotless != nullptr) {
        const PString name = GetProcessorNameAndIndexInternal(slotless);
        capacity_message = PStringF("Too many modules that keep per-partial state in one chain: "
                                    "%s would need more than the %d slots a partial has",
                                    name.String(), Partials::kExtraDataSlots);
        if (SoundManager* manager = GetSoundManager())
            manager->last_error = capacity_message;
        if (!prepare)
            return kCapacityExceeded;
        capacity_status = kCapacityExceeded;
        return capacity_status;
    }
    if (bytes > kMaxSoundRoomBytes) {
        constexpr std::size_t kMiB = std::size_t{1} << 20;
        const PString name = GetProcessorNameAndIndexInternal(largest.module);
        capacity_message = PStringF(
            "Sound too large: its modules would need %zu MB (%s alone %zu MB for %d sets of up to "
            "%d partials at %d voices); the limit is %zu MB",
            (bytes + kMiB - 1) / kMiB, name.String(), (largestBytes + kMiB - 1) / kMiB,
            int(largest.in.sets), int(largest.in.partials), voiceCount, kMaxSoundRoomBytes / kMiB);
        if (SoundManager* manager = GetSoundManager())
            manager->last_error = capacity_message;
        if (!prepare)
            return kCapacityExceeded;
        // Rooms made for what cannot play any more would only hold memory;
        // they stay as they were until an edit fits again.
        capacity_status = kCapacityExceeded;
        return capacity_status;
    }
    if (!prepare)
        return 0;
    for (Need const& need : needs)
        need.module->PrepareForInput(need.in);
    capacity_status = 0;
    capacity_message = PString();
    room_bytes = bytes;
    // Rooms may have been replaced under the lists of the last walk.
    render_result = nullptr;
    return 0;
}
