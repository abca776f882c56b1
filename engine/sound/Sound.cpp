#include "engine/sound/Sound.h"

#include "engine/graph/PartialProcessor.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"

#include <algorithm>

namespace
{

// The built-in envelope's settings: a short fade in and out around a full
// sustain, so a graph without an envelope of its own neither clicks nor
// hangs on.
struct EnvelopeDefault {
    char const* name;
    float value;
};
constexpr EnvelopeDefault kBuiltinEnvelopeDefaults[] = {
    {"Attack Time", 10.0f},  {"Attack Level", 1.0f},   {"Attack Shape", 25.0f},
    {"Decay Time", 0.0f},    {"Decay Shape", 80.0f},   {"Sustain Level", 1.0f},
    {"Release Time", 10.0f}, {"Release Shape", 80.0f},
};

constexpr int kPortamentoTableSteps = 4096;

// Portamento curve numbers as the sound record stores them.
constexpr std::int32_t kPortamentoExponential = 1;
constexpr std::int32_t kPortamentoUnchanged = 2;
constexpr std::int32_t kPortamentoExponentialConnected = 3;

void ResizeVoices(TArray<Sound::SoundInstance>& voices, int count)
{
    // Records that stay keep their state; new ones start silent.
    while (voices.CountItems() < count)
        voices.AddItem(Sound::SoundInstance());
    voices.SetCount(count);
}

} // namespace

Sound::Sound()
{
    ResizeVoices(voices, polyphony);
    voice_count = polyphony;

    builtin_queue.id = 0;
    builtin_queue.sound = this;

    builtin_envelope = new ADSREnvelopeProcessor();
    // The envelope finds its sound through its queue, although the queue
    // does not list it: it is part of no graph walk and no record.
    builtin_envelope->queue = &builtin_queue;
    for (EnvelopeDefault const& setting : kBuiltinEnvelopeDefaults) {
        for (MIDIParameter* parameter : builtin_envelope->parameters) {
            if (parameter != nullptr && parameter->Name() == setting.name) {
                parameter->SetDefaultValueAndCheckRange(setting.value);
                break;
            }
        }
    }
    builtin_envelope->always_start_attack_from_zero.SetInt32(0);
    // None of its parameters may ever reach the parameter roster: the user
    // neither sees nor automates them.
    builtin_envelope->parameters.MakeEmpty();
    builtin_envelope->SetMaximumInstanceCount(polyphony);
}

Sound::~Sound()
{
    if (SoundManager* manager = GetSoundManager())
        manager->CheckInsideChange("a sound deleted");
    // A module that someone else still holds (a reference of its own)
    // outlives its queue: as Reset does, every module's parameters let go
    // of this sound and of the roster first, so that none is left pointing
    // at a sound that is gone or listed in the roster after its module.
    for (ProcessorQueue* queue : queues) {
        if (queue == nullptr)
            continue;
        for (PartialProcessor* processor : queue->processors)
            UnregisterMIDIParameters(processor);
    }
    // Everything is torn down here, while the sound is whole, because
    // deleting the queues destroys the modules' parameters, which call back
    // into this sound (ParameterDestroyed).
    if (builtin_envelope != nullptr) {
        builtin_envelope->Release();
        builtin_envelope = nullptr;
    }
    portamento_table.values.freemem();
    // builtin_queue holds no modules; its destructor releases none.
    error = PString();
    error_processor = nullptr;
    note_stack.freemem();
    render_result = nullptr;
    queues.MakeEmpty();
    voices.freemem();
    voice_count = 0;
}

// --- Voices ------------------------------------------------------------------

Sound::SoundInstance& Sound::VoiceAt(int voice)
{
    // An empty array answers with a harmless spare record.
    return voices[voice];
}

bool Sound::EndSound(int voice, bool force, PartialProcessor* /*processor*/)
{
    if (voices.IsEmpty())
        return false;
    voice = std::clamp(voice, 0, voices.CountItems() - 1);
    SoundInstance& instance = voices[voice];
    if (!force) {
        const std::int32_t before = instance.stoppers_left--;
        if (before > 1)
            return false;
    }
    instance.ended = true;
    instance.active = false;
    for (ProcessorQueue* queue : queues) {
        if (queue == nullptr)
            continue;
        for (PartialProcessor* processor : queue->processors) {
            if (processor != nullptr)
                processor->SoundEnded(voice);
        }
    }
    // The built-in envelope is in no queue; its voice is silent as well.
    if (builtin_envelope != nullptr)
        builtin_envelope->SoundEnded(voice);
    return true;
}

int Sound::CountSoundStoppersInTheGraph() const
{
    int count = 0;
    for (ProcessorQueue* queue : queues) {
        if (queue == nullptr)
            continue;
        for (PartialProcessor* processor : queue->processors) {
            if (processor != nullptr && processor->muted == 0 &&
                (processor->flags & PartialProcessor::kFlagSoundStopper) != 0)
                count++;
        }
    }
    return count;
}

bool Sound::NeedsBuiltinEnvelope() const
{
    bool source = false;
    for (ProcessorQueue* queue : queues) {
        if (queue == nullptr)
            continue;
        for (PartialProcessor* processor : queue->processors) {
            if (processor == nullptr)
                continue;
            if (processor->muted == 0 &&
                (processor->flags & PartialProcessor::kFlagSoundStopper) != 0)
                return false;
            if (processor->kind == PartialProcessor::kKindSource)
                source = true;
        }
    }
    return source;
}

void Sound::SetMaximumPolyphony(int n)
{
    n = std::clamp(n, 1, kMaxPolyphony);
    std::lock_guard<std::mutex> lock(mutex);
    // Weighed before any room grows: more voices need more of it.
    if (n > polyphony && WeighCapacitiesInternal(n, false) != 0)
        return;
    polyphony = n;
    ResizeVoices(voices, n);
    voice_count = n;
    for (ProcessorQueue* queue : queues) {
        if (queue == nullptr)
            continue;
        for (PartialProcessor* processor : queue->processors) {
            if (processor != nullptr)
                processor->SetMaximumInstanceCount(n);
        }
    }
    if (builtin_envelope != nullptr)
        builtin_envelope->SetMaximumInstanceCount(n);
    // The modules' voice lists may have been replaced.
    render_result = nullptr;
    (void)UpdateCapacitiesInternal();
}

void Sound::GeneratePortamentoTable()
{
    (void)BuildPortamentoTable(portamento_table, portamento_shape, portamento_shape_factor);
}

bool Sound::BuildPortamentoTable(FunctionTable& table, std::int32_t shape, float factor)
{
    switch (shape) {
    case kPortamentoExponential:
        table.SetExponential(kPortamentoTableSteps, factor * 0.01f);
        return true;
    case kPortamentoExponentialConnected:
        table.SetExponentialConnected(kPortamentoTableSteps, factor * 0.01f);
        return true;
    case kPortamentoUnchanged:
        return false;
    default:
        table.SetLinear(kPortamentoTableSteps);
        return true;
    }
}

// --- Where it lives ------------------------------------------------------------

SoundManager* Sound::GetSoundManager() const
{
    return channel != nullptr ? channel->sound_manager : nullptr;
}

MIDIParameterRoster* Sound::GetMIDIParameterRoster() const
{
    SoundManager* manager = GetSoundManager();
    return manager != nullptr ? manager->GetMIDIParameterRoster() : nullptr;
}

VirtualControllerRoster* Sound::GetVirtualControllerRoster() const
{
    SoundManager* manager = GetSoundManager();
    return manager != nullptr ? manager->GetVirtualControllerRoster() : nullptr;
}

MIDIControllerHandler const* Sound::ControllerHandler() const
{
    SoundManager* manager = GetSoundManager();
    return manager != nullptr ? manager->GetMIDIControllerHandler() : nullptr;
}

VirtualControllerRoster* Sound::VirtualControllers() const
{
    return GetVirtualControllerRoster();
}

std::uint8_t Sound::MIDIChannel() const
{
    return channel != nullptr ? channel->midi_channel : 0;
}

PString Sound::Location(MIDIParameter const& parameter) const
{
    // The caller may already hold `mutex` (an editor inside an edit), so the
    // lock-free form is used.
    return GetProcessorNameAndIndexInternal(parameter.Owner());
}

void Sound::ParameterDestroyed(MIDIParameter* parameter)
{
    if (parameter == nullptr)
        return;
    if (MIDIParameterRoster* roster = GetMIDIParameterRoster())
        roster->RemoveParameter(parameter);
}
