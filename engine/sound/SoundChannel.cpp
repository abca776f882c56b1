#include "engine/sound/SoundChannel.h"

#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <mutex>

void SoundChannel::SetSound(Sound* newSound)
{
    SoundManager::ChangeScope change(sound_manager, this);
    Sound* old = nullptr;
    if (sound_manager == nullptr) {
        old = sound;
        sound = newSound;
        if (newSound != nullptr)
            newSound->SetSoundChannel(this);
    } else {
        // The audio thread reads `sound` under the manager's mutex.
        std::lock_guard<std::mutex> lock(sound_manager->mutex);
        old = sound;
        sound = newSound;
        sound_manager->AttachSound(this, newSound);
    }
    // Unreachable by rendering now. Deleted while it still names this
    // channel, through which its modules unregister their parameters.
    if (old != nullptr && old != newSound)
        delete old;
}

void SoundChannel::SetupSoundAfterUnflatten()
{
    if (sound_manager == nullptr || sound == nullptr)
        return;
    std::lock_guard<std::mutex> lock(sound_manager->mutex);
    sound_manager->AttachSound(this, sound);
}

int SoundChannel::UnflattenSound(PBuffer& buffer)
{
    if (sound == nullptr)
        return -1;
    SoundManager::ChangeScope change(sound_manager, this);
    // Sound::Unflatten takes the sound's mutex, which keeps rendering out
    // while the graph is replaced.
    if (sound->Unflatten(buffer) != 0)
        return -1;
    SetupSoundAfterUnflatten();
    return 0;
}

int SoundChannel::Flatten(PBuffer& buffer) const
{
    if (sound == nullptr)
        return -1;
    PCheckedWriter out(buffer);
    out.Put(kRecordTag).Put(kRecordVersion).Put(midi_channel);
    if (out.Failed())
        return out.Finish();
    sound->Flatten(buffer);
    return out.Finish();
}

int SoundChannel::Unflatten(PBuffer& buffer)
{
    SoundManager::ChangeScope change(sound_manager, this);
    PCheckedReader in(buffer);
    if (in.GetRecordHeader(kRecordTag, kRecordVersion, kRecordHeaderBytes) != 0)
        return -1;
    std::uint8_t byte = 0;
    in.Get(byte);

    auto* readSound = new Sound();
    Sound* old = sound;
    midi_channel = byte;
    sound = readSound;
    // The sound's modules reach the manager's rosters through its channel
    // while their records are read.
    readSound->SetSoundChannel(this);
    // The caller holds the manager's mutex, so nothing renders the old
    // sound. Not leaked: the channel owns it.
    if (old != nullptr && old != readSound)
        delete old;

    if (readSound->Unflatten(buffer) != 0)
        return -1;
    if (sound_manager != nullptr)
        sound_manager->AttachSound(this, readSound);
    return 0;
}

int SoundChannel::CountActiveSounds() const
{
    return sound != nullptr ? sound->CountActiveInstances() : 0;
}

int SoundChannel::CountActiveNotesHeld() const
{
    return sound != nullptr ? sound->CountActiveNotesHeld() : 0;
}
