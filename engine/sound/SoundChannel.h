#pragma once

#include <cstdint>

class PBuffer;
class Sound;
class SoundManager;

// A slot of the sound manager: a channel byte and the sound it plays. Bytes 0
// to 15 are playing channels (MIDI notes on any channel go to the first of
// them in the manager's list); bytes above 15 are private channels (the
// editor's previews use 16), addressed only by their byte and never saved.
//
// Ownership: the channel's sound belongs to it once the channel is in a
// manager: SetSound and Unflatten delete the sound they replace, and the
// manager deletes the sound, then the channel, when it drops the channel.
// The destructor itself deletes nothing, so that a channel built by hand
// around a sound that lives elsewhere stays harmless.
//
// Threads: the editor and the host's main thread call these; the audio
// thread reads `sound` under the manager's mutex. SetSound,
// SetupSoundAfterUnflatten and UnflattenSound take the manager's mutex
// themselves (never call them while holding it); Unflatten expects the
// caller to hold it when the channel is in a manager (the manager's record
// reader does).
class SoundChannel
{
public:
    static constexpr std::uint32_t kRecordTag = 0x5343686E; // 'SChn'
    static constexpr std::int32_t kRecordVersion = 1;
    // Tag, version and channel byte.
    static constexpr int kRecordHeaderBytes = 9;

    SoundChannel() = default;
    SoundChannel(std::uint8_t byte, Sound* channelSound) : midi_channel(byte), sound(channelSound)
    {
    }
    SoundChannel(SoundChannel const&) = delete;
    SoundChannel& operator=(SoundChannel const&) = delete;

    // Takes the sound (takes ownership) and attaches it to the manager; the
    // sound held before, when it is another object, is deleted once the
    // audio thread can no longer reach it. Without a manager the sound is
    // only stored (and the previous one deleted).
    void SetSound(Sound* newSound);
    // Attaches the current sound to the manager again (references, rate,
    // channel, parameter registration). Nothing without a manager or sound.
    void SetupSoundAfterUnflatten();
    // The current sound reads a 'Pres' record (Sound::Unflatten) and is
    // attached again. 0, or -1 without a sound or when the record fails
    // (the sound is then left as its reader leaves it: an empty graph).
    [[nodiscard]] int UnflattenSound(PBuffer& buffer);

    // The 'SChn' record, version 1: tag, version, channel byte, then the
    // sound's 'Pres' record. 0, or -1 without a sound or when the buffer
    // could not take the header (its position is then back).
    [[nodiscard]] int Flatten(PBuffer& buffer) const;
    // Reads a 'SChn' record: the channel byte and a new sound, which
    // replaces (and deletes) the sound held before and is attached to the
    // manager. 0, or -1 for a wrong tag or version, a record cut short or a
    // failed sound record. A failed sound record leaves the new sound (with
    // an empty graph) on the channel; a failure before it leaves the channel
    // unchanged. The caller holds the manager's mutex when there is one.
    [[nodiscard]] int Unflatten(PBuffer& buffer);

    // Under the sound's mutex: voices sounding; of those, the ones held.
    int CountActiveSounds() const;
    int CountActiveNotesHeld() const;

    std::uint8_t midi_channel = 0;         // the channel byte
    Sound* sound = nullptr;                // see Ownership above
    SoundManager* sound_manager = nullptr; // null when in none
};
