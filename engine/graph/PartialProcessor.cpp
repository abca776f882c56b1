#include "engine/graph/PartialProcessor.h"

#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <cstdint>

namespace
{

// Connections travel as queue ids; until the sound resolves them the lists
// hold the id itself in place of the pointer.
ProcessorQueue* QueueFromID(std::int32_t id)
{
    return reinterpret_cast<ProcessorQueue*>(static_cast<std::intptr_t>(id));
}

std::int32_t IDOf(ProcessorQueue const* queue)
{
    return queue != nullptr ? queue->id : 0;
}

void WriteConnections(PBuffer& buffer, TList<ProcessorQueue*> const& list)
{
    buffer += static_cast<std::int32_t>(list.CountItems());
    for (int i = 0; i < list.CountItems(); i++)
        buffer += IDOf(list.ItemAt(i));
}

// Reads a connection count and steps over its ids. False when the count is
// cut short or names more ids than the buffer holds.
bool SkipConnections(PCheckedReader& in, PBuffer& buffer, std::uint32_t& count)
{
    if (!in.Get(count))
        return false;
    if (count > static_cast<std::uint32_t>(buffer.Remaining() / 4))
        return false;
    buffer.SetPosition(buffer.Position() + static_cast<int>(count) * 4);
    return true;
}

// Appends `count` ids that SkipConnections already found in the buffer.
void AppendConnections(PBuffer& buffer, std::uint32_t count, TList<ProcessorQueue*>& list)
{
    for (std::uint32_t i = 0; i < count; i++) {
        std::int32_t id = 0;
        buffer -= id;
        list.AddItem(QueueFromID(id));
    }
}

template <typename Instance> Instance* ClampedRecord(TArray<Instance>& array, int voice)
{
    // The array clamps the index itself; only an empty one has no record.
    return array.IsEmpty() ? nullptr : &array[voice];
}

} // namespace

PartialProcessor::PartialProcessor() = default;

PartialProcessor::~PartialProcessor()
{
    // Derived modules have destroyed their own parameters by now (each took
    // itself out of `parameters`); what is still listed belongs to someone
    // else and must not stay registered with a module that is gone.
    if (parameters.IsEmpty() || queue == nullptr || queue->sound == nullptr)
        return;
    SoundChannel const* channel = queue->sound->channel;
    SoundManager const* manager = channel != nullptr ? channel->sound_manager : nullptr;
    MIDIParameterRoster* roster = manager != nullptr ? manager->GetMIDIParameterRoster() : nullptr;
    if (roster == nullptr)
        return;
    for (int i = 0; i < parameters.CountItems(); i++) {
        MIDIParameter* parameter = parameters.ItemAt(i);
        if (parameter == nullptr)
            continue;
        parameter->SetContext(nullptr);
        roster->RemoveParameter(parameter);
    }
}

void PartialProcessor::Release()
{
    // acq_rel: whoever deletes sees every write made under the other
    // references.
    if (reference_count.fetch_sub(1, std::memory_order_acq_rel) - 1 < 1)
        delete this;
}

// --- Record ------------------------------------------------------------------

void PartialProcessor::Flatten(PBuffer& buffer) const
{
    buffer += kRecordTag;
    buffer += kRecordVersion;
    buffer += kind;
    buffer += processor_class;
    buffer += muted;
    buffer += window_frame;
    WriteConnections(buffer, sources);
    WriteConnections(buffer, targets);
    FlattenPreset(buffer);
}

int PartialProcessor::Unflatten(PBuffer& buffer)
{
    // The whole fixed part and both connection lists are checked before the
    // module changes, so a refused record leaves it as it was.
    PCheckedReader in(buffer);
    if (in.GetRecordHeader(kRecordTag, static_cast<std::int32_t>(kRecordVersion),
                           kRecordFixedBytes) != 0)
        return -1;
    std::int32_t readKind = 0;
    std::int32_t readClass = 0;
    std::int32_t readMuted = 0;
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    in.Get(readKind);
    in.Get(readClass);
    in.Get(readMuted);
    in.Get(left);
    in.Get(top);
    in.Get(right);
    in.Get(bottom);
    // A record made for another module would give this object a kind or
    // class its own code does not implement.
    if (in.Failed() || readKind != kind || readClass != processor_class)
        return in.Reject();

    const int sourcesAt = buffer.Position() + 4;
    std::uint32_t sourceCount = 0;
    if (!SkipConnections(in, buffer, sourceCount))
        return in.Reject();
    const int targetsAt = buffer.Position() + 4;
    std::uint32_t targetCount = 0;
    if (!SkipConnections(in, buffer, targetCount))
        return in.Reject();
    const int presetAt = buffer.Position();

    muted = readMuted;
    window_frame = PRect(left, top, right, bottom);
    buffer.SetPosition(sourcesAt);
    AppendConnections(buffer, sourceCount, sources);
    buffer.SetPosition(targetsAt);
    AppendConnections(buffer, targetCount, targets);
    buffer.SetPosition(presetAt);
    return UnflattenPreset(buffer);
}

void PartialProcessor::FlattenPreset(PBuffer&) const {}

int PartialProcessor::UnflattenPreset(PBuffer&)
{
    return 0;
}

// --- Voices ------------------------------------------------------------------

PartialProcessor::ProcessorInstance* PartialProcessor::InstanceAt(int voice)
{
    return ClampedRecord(instances, voice);
}

PartialProcessor::ProcessorInstance const* PartialProcessor::InstanceAt(int voice) const
{
    return const_cast<PartialProcessor*>(this)->InstanceAt(voice);
}

void PartialProcessor::ResetBeforeRendering(int voice)
{
    if (ProcessorInstance* record = InstanceAt(voice))
        record->rendered = false;
}

void PartialProcessor::RenderPartials(int, std::uint64_t, std::uint64_t, PartialList*,
                                      PartialList**)
{
}

void PartialProcessor::SoundEnded(int) {}

void PartialProcessor::SetMaximumInstanceCount(int count)
{
    count = count < 0 ? 0 : count;
    ResizeInstanceArray(instances, count);
    instance_count = count;
}

void PartialProcessor::InitializeInstance(int voice)
{
    if (ProcessorInstance* record = InstanceAt(voice))
        *record = ProcessorInstance();
}

void PartialProcessor::NoteOn(int voice, std::uint64_t time, std::int8_t note, float velocity,
                              bool legato)
{
    ProcessorInstance* record = InstanceAt(voice);
    if (record == nullptr)
        return;
    if (record->note_off_note != -1 && record->note_off_time == time)
        time++;
    record->note_on_time = time;
    record->note = note;
    record->velocity = velocity;
    record->legato = legato;
}

void PartialProcessor::NoteOff(int voice, std::uint64_t time, std::int8_t note, float velocity)
{
    ProcessorInstance* record = InstanceAt(voice);
    if (record == nullptr)
        return;
    if (record->note != -1 && record->note_on_time == time)
        time++;
    record->note_off_time = time;
    record->note_off_note = note;
    record->note_off_velocity = velocity;
}

void PartialProcessor::ControlChange(int, std::uint64_t, std::int8_t, float) {}

void PartialProcessor::PitchWheel(int, std::uint64_t, float) {}

void PartialProcessor::Reset() {}

void PartialProcessor::AddedToQueue() {}

bool PartialProcessor::Generate()
{
    return false;
}

void PartialProcessor::Mutate(TList<ProcessorParameterMutateOption*>&, float) {}

void PartialProcessor::GetMutateOptions(TList<ProcessorParameterMutateOption*>&) {}

// --- Graph -------------------------------------------------------------------

Sound* PartialProcessor::GetSound() const
{
    return queue != nullptr ? queue->sound : nullptr;
}

VirtualControllerRoster* PartialProcessor::GetVirtualControllerRoster() const
{
    Sound const* sound = GetSound();
    SoundChannel const* channel = sound != nullptr ? sound->channel : nullptr;
    SoundManager const* manager = channel != nullptr ? channel->sound_manager : nullptr;
    return manager != nullptr ? manager->GetVirtualControllerRoster() : nullptr;
}

void PartialProcessor::ReplaceSourceConnection(ProcessorQueue* newQueue, ProcessorQueue* oldQueue)
{
    const int index = sources.IndexOf(oldQueue);
    if (index >= 0)
        (void)sources.ReplaceItem(index, newQueue);
}

void PartialProcessor::ReplaceTargetConnection(ProcessorQueue* newQueue, ProcessorQueue* oldQueue)
{
    const int index = targets.IndexOf(oldQueue);
    if (index >= 0)
        (void)targets.ReplaceItem(index, newQueue);
}

// --- Capacity --------------------------------------------------------------------

GraphCapacity PartialProcessor::OutputCapacity(GraphCapacity in) const
{
    if (kind == kKindSource)
        return SourceOutputCapacity(*this);
    return in;
}

void PartialProcessor::OutputCapacityChanged()
{
    // A module read into a queue that has not joined its sound yet (a
    // sound record being read) waits for the pass at the end of the read.
    Sound* sound = GetSound();
    if (sound != nullptr && sound->queues.HasItem(queue))
        (void)sound->UpdateCapacitiesInternal();
}

void PartialProcessor::PrepareForInput(GraphCapacity in)
{
    fInputCapacity = in;
}
