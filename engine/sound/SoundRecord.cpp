// The sound's 'Pres' record, module presets and the sample writer.
//
// Record, version 6 (little-endian words): tag, version, next queue id,
// polyphony, pitch-bend range, voices mode, portamento time, portamento
// shape, volume (f32), cents per octave (f32), shape factor (f32),
// portamento enabled, two reserved words; the automation roster's 'VCC!'
// record when the sound belongs to a sound manager; the queue count and the
// 'Queu' records. Older versions carry fewer header fields, and versions 1
// to 4 put the automation record after the queues.

#include "engine/sound/Sound.h"

#include "engine/audiofile/AudioFormat.h"
#include "engine/audiofile/WAVFile.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/sound/SoundManager.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{

using Guard = std::lock_guard<std::mutex>;

constexpr std::int32_t kOldestRecordVersion = 1;

// The smallest queue record: tag, version, id and module count.
constexpr int kMinQueueRecordBytes = 16;

// The header settings a record may carry. Read into a copy of the sound's
// own values, so that fields an older version lacks keep what the sound had,
// and applied only once the whole record has been read.
struct Header {
    std::int32_t next_queue_id = 1;
    std::int32_t polyphony = Sound::kDefaultPolyphony;
    std::int32_t pitch_bend_range = 2;
    std::int32_t voices_mode = 0;
    std::int32_t portamento_time = 100;
    std::int32_t portamento_shape = 0;
    float preset_volume = 1.0f;
    float cents_per_octave = 1200.0f;
    float portamento_shape_factor = 50.0f;
    std::int32_t portamento_enabled = 0;
};

Header HeaderOf(Sound const& sound)
{
    Header header;
    header.next_queue_id = sound.next_queue_id;
    header.polyphony = sound.polyphony;
    header.pitch_bend_range = sound.pitch_bend_range;
    header.voices_mode = sound.voices_mode;
    header.portamento_time = sound.portamento_time;
    header.portamento_shape = sound.portamento_shape;
    header.preset_volume = sound.preset_volume;
    header.cents_per_octave = sound.cents_per_octave;
    header.portamento_shape_factor = sound.portamento_shape_factor;
    header.portamento_enabled = sound.portamento_enabled;
    return header;
}

void ApplyHeader(Sound& sound, Header const& header)
{
    sound.next_queue_id = header.next_queue_id;
    sound.polyphony = header.polyphony;
    sound.pitch_bend_range = header.pitch_bend_range;
    sound.voices_mode = header.voices_mode;
    sound.portamento_time = header.portamento_time;
    sound.portamento_shape = header.portamento_shape;
    sound.preset_volume = header.preset_volume;
    sound.cents_per_octave = header.cents_per_octave;
    sound.portamento_shape_factor = header.portamento_shape_factor;
    sound.portamento_enabled = header.portamento_enabled;
}

// The header fields of a version, after its tag and version word. False
// when the record ends inside them.
bool ReadHeader(PCheckedReader& in, std::int32_t version, Header& header)
{
    if (version == 1) {
        // A name and a second text that later versions dropped.
        PString discarded;
        in.GetText(discarded);
        in.GetText(discarded);
    }
    std::int32_t polyphony = 0;
    in.Get(header.next_queue_id);
    in.Get(polyphony);
    header.polyphony = std::clamp(polyphony, 1, Sound::kMaxPolyphony);
    if (version <= 3) {
        header.voices_mode = 0;
        header.pitch_bend_range = 2;
        return !in.Failed();
    }
    std::int32_t reserved = 0;
    in.Get(header.pitch_bend_range);
    in.Get(header.voices_mode);
    in.Get(header.portamento_time);
    in.Get(header.portamento_shape);
    in.Get(header.preset_volume);
    if (version <= 5) {
        in.Get(reserved);
        header.cents_per_octave = 1200.0f;
        return !in.Failed();
    }
    in.Get(header.cents_per_octave);
    in.Get(header.portamento_shape_factor);
    in.Get(header.portamento_enabled);
    in.Get(reserved);
    in.Get(reserved);
    return !in.Failed();
}

std::int32_t IDFromConnection(ProcessorQueue const* entry)
{
    return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(entry));
}

// Replaces the queue ids that a module's record left in a connection list
// by the first queue of the graph that carries the id, and drops the ids
// that no queue carries (0 is an empty entry).
void ResolveConnections(Sound const& sound, TList<ProcessorQueue*>& list)
{
    for (int i = 0; i < list.CountItems(); i++) {
        const std::int32_t id = IDFromConnection(list.ItemAt(i));
        list.ReplaceItem(i, id != 0 ? sound.FindQueueByID(id) : nullptr);
    }
    for (int i = list.CountItems() - 1; i >= 0; i--) {
        if (list.ItemAt(i) == nullptr)
            list.RemoveItem(i);
    }
}

// What SetMaximumPolyphony does once it holds the mutex, for a reader that
// already holds it: voices, every module and the built-in envelope take the
// sound's polyphony.
void ResizeForPolyphony(Sound& sound)
{
    const int count = sound.polyphony;
    // Records that stay keep their state; new ones start silent.
    while (sound.voices.CountItems() < count)
        sound.voices.AddItem(Sound::SoundInstance());
    sound.voices.SetCount(count);
    sound.voice_count = count;
    for (ProcessorQueue* queue : sound.queues) {
        if (queue == nullptr)
            continue;
        for (PartialProcessor* processor : queue->processors) {
            if (processor != nullptr)
                processor->SetMaximumInstanceCount(count);
        }
    }
    if (sound.builtin_envelope != nullptr)
        sound.builtin_envelope->SetMaximumInstanceCount(count);
    // The modules' voice lists may have been replaced.
    sound.render_result = nullptr;
}

// A float sample scaled to 16 bits: truncated toward zero and saturated. NaN
// gives silence.
std::int16_t ToSample(float value)
{
    const float scaled = value * 32767.0f;
    if (std::isnan(scaled))
        return 0;
    if (scaled >= 32767.0f)
        return 32767;
    if (scaled <= -32768.0f)
        return -32768;
    return static_cast<std::int16_t>(scaled);
}

// Creates an empty file "<path>.<pid>-<n>" that did not exist before. The
// mode 0666 lets the process's mask decide, as for any new file.
bool CreateTemporaryBeside(char const* path, std::string& temporary)
{
    static std::atomic<unsigned> sCounter{0};
    for (int attempt = 0; attempt < 100; attempt++) {
        temporary = std::string(path) + "." + std::to_string(getpid()) + "-" +
                    std::to_string(sCounter.fetch_add(1, std::memory_order_relaxed));
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

// --- The sound record ---------------------------------------------------------

void Sound::Flatten(PBuffer& buffer)
{
    Guard guard(mutex);
    buffer += kRecordTag;
    buffer += kRecordVersion;
    buffer += next_queue_id;
    buffer += polyphony;
    buffer += pitch_bend_range;
    buffer += voices_mode;
    buffer += portamento_time;
    buffer += portamento_shape;
    buffer += volume_ref != nullptr ? *volume_ref : 1.0f;
    buffer += cents_per_octave;
    buffer += portamento_shape_factor;
    buffer += portamento_enabled;
    buffer += static_cast<std::int32_t>(0);
    buffer += static_cast<std::int32_t>(0);
    if (VirtualControllerRoster* roster = GetVirtualControllerRoster())
        (void)roster->Flatten(buffer);
    buffer += static_cast<std::int32_t>(queues.CountItems());
    for (ProcessorQueue const* queue : queues)
        queue->Flatten(buffer);
}

int Sound::Unflatten(PBuffer& buffer)
{
    SoundManager::ChangeScope change(GetSoundManager(), channel);
    Guard guard(mutex);
    VirtualControllerRoster* roster = GetVirtualControllerRoster();
    ResetInternal();
    if (roster != nullptr)
        roster->Reset();

    // Any failure leaves the sound as a reset sound would be: no graph (so no
    // connection list keeps a queue id where a pointer belongs), a fresh
    // roster and the settings it had before the call.
    const Header before = HeaderOf(*this);
    PCheckedReader in(buffer);
    auto fail = [&]() {
        ResetInternal();
        if (roster != nullptr)
            roster->Reset();
        ApplyHeader(*this, before);
        return in.Reject();
    };

    std::int32_t version = 0;
    if (in.GetRecordHeader(kRecordTag, kOldestRecordVersion,
                           static_cast<std::int32_t>(kRecordVersion), 8, version) != 0)
        return fail();
    Header header = before;
    if (!ReadHeader(in, version, header))
        return fail();

    const bool rosterFirst = version >= 5;
    if (rosterFirst && roster != nullptr && roster->Unflatten(buffer) != 0)
        return fail();

    std::uint32_t count = 0;
    if (!in.Get(count) ||
        count > static_cast<std::uint32_t>(buffer.Remaining() / kMinQueueRecordBytes))
        return fail();
    // All queues are read before any joins the graph, so that the ids they
    // carry are known when queues without one are given theirs.
    std::vector<std::unique_ptr<ProcessorQueue>> read;
    read.reserve(count);
    std::int64_t largestID = 0;
    for (std::uint32_t i = 0; i < count; i++) {
        auto queue = std::make_unique<ProcessorQueue>();
        // Modules reach the sound (and through it the automations) while
        // their own data is read.
        queue->sound = this;
        const int status = queue->Unflatten(buffer);
        largestID = std::max<std::int64_t>(largestID, queue->id);
        read.push_back(std::move(queue));
        if (status != 0)
            return fail();
    }

    // New queues must never take an id that a queue read here carries.
    next_queue_id = static_cast<std::int32_t>(std::min<std::int64_t>(
        std::max<std::int64_t>(header.next_queue_id, largestID + 1), INT32_MAX));
    for (std::unique_ptr<ProcessorQueue>& queue : read)
        AddProcessorQueueInternal(queue.release());
    header.next_queue_id = next_queue_id;

    for (ProcessorQueue* queue : queues) {
        if (queue == nullptr)
            continue;
        for (PartialProcessor* processor : queue->processors) {
            if (processor == nullptr)
                continue;
            ResolveConnections(*this, processor->sources);
            ResolveConnections(*this, processor->targets);
        }
    }
    if (HasCycleInternal())
        return fail();

    if (!rosterFirst && roster != nullptr && roster->Unflatten(buffer) != 0)
        return fail();

    const int polyphonyBefore = polyphony;
    ApplyHeader(*this, header);
    if (polyphony != polyphonyBefore)
        ResizeForPolyphony(*this);
    GeneratePortamentoTable();
    if (UpdateCapacitiesInternal() != 0) {
        // Refused as a whole: played, it would pass sets on unchanged.
        const PString message = capacity_message;
        (void)fail();
        capacity_message = message;
        return kCapacityExceeded;
    }
    return 0;
}

void Sound::FlattenProcessorPreset(PartialProcessor* processor, PBuffer& buffer)
{
    if (processor == nullptr)
        return;
    Guard guard(mutex);
    processor->FlattenPreset(buffer);
}

int Sound::UnflattenProcessorPreset(PartialProcessor* processor, PBuffer& buffer)
{
    if (processor == nullptr)
        return -1;
    Guard guard(mutex);
    // Automations embedded in the module's parameters are taken as the
    // module's own while the flag is set. A free sound has no roster; its
    // module still reads its settings.
    VirtualControllerRoster* roster = GetVirtualControllerRoster();
    if (roster != nullptr)
        roster->SetLoadingModulePreset(true);
    buffer.SetPosition(0);
    const int status = processor->UnflattenPreset(buffer);
    if (roster != nullptr)
        roster->SetLoadingModulePreset(false);
    // A preset may change what the module makes (a source's partial count,
    // Detune's oscillators) or keeps (a Delay's time): rooms follow.
    if (status == 0 && processor->queue != nullptr && processor->queue->sound == this)
        (void)UpdateCapacitiesInternal();
    return status;
}

// --- The sample writer --------------------------------------------------------

int Sound::SaveSamples(int count, char const* path)
{
    static constexpr int kBlock = 200;
    static constexpr std::int32_t kFallbackRate = 44100;
    if (path == nullptr || path[0] == '\0' || count < 0)
        return kAudioFileError;

    // The samples go to a temporary file beside the target, which replaces
    // the target only once it is complete.
    std::string temporary;
    if (!CreateTemporaryBeside(path, temporary))
        return kAudioFileError;

    // A sound that was never given a rate still writes a file that players
    // open.
    const AudioFormat format{kAudioFormatPCM, 1, 16,
                             sampling_rate > 0 ? sampling_rate : kFallbackRate};
    int status = kAudioFileOk;
    {
        WAVFile file(temporary.c_str(), kAudioFileModeCreate);
        status = file.InitCheck();
        if (status == kAudioFileOk)
            status = file.Init(format);
        float block[kBlock];
        std::int16_t samples[kBlock];
        std::uint64_t time = 0;
        for (int remaining = count; status == kAudioFileOk && remaining > 0;
             remaining -= kBlock, time += kBlock) {
            const int length = std::min(kBlock, remaining);
            std::fill(block, block + kBlock, 0.0f);
            {
                Guard guard(mutex);
                for (int voice = 0; voice < voices.CountItems(); voice++) {
                    if (voices[voice].active)
                        RenderFloatAdd(voice, time, length, block);
                }
            }
            for (int i = 0; i < length; i++)
                samples[i] = ToSample(block[i]);
            status = file.WriteFrames(samples, length);
        }
        if (status == kAudioFileOk && file.WriteWAV() != 0)
            status = kAudioFileError;
    }
    if (status == kAudioFileOk && std::rename(temporary.c_str(), path) != 0)
        status = kAudioFileError;
    if (status != kAudioFileOk)
        std::remove(temporary.c_str());
    return status;
}
