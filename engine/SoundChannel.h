#pragma once

#include <cstdint>

class Sound;
class SoundManager;

// A MIDI channel's slot of the sound manager: the sound it plays and the
// manager it belongs to. The MIDI channel byte comes first.
class SoundChannel
{
public:
    SoundChannel() = default;
    SoundChannel(SoundChannel const&) = delete;
    SoundChannel& operator=(SoundChannel const&) = delete;

    std::uint8_t midi_channel = 0;
    Sound* sound = nullptr;                 // not owned here
    SoundManager* sound_manager = nullptr;  // null when in none
};
