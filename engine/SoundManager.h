#pragma once

#include "framework/UtilityKit/PString.h"
#include "plugin/MIDIParameters/EngineClock.h"

#include <cstdint>
#include <memory>

class MIDIControllerHandler;
class MIDIParameterRoster;
class VirtualControllerRoster;

// The engine root: the automations, the parameter roster and the MIDI
// controller state that every sound's modules reach through their channel.
// Constructed in that order and destroyed in the reverse one.
class SoundManager : public EngineClock
{
public:
    SoundManager();
    ~SoundManager() override;
    SoundManager(SoundManager const&) = delete;
    SoundManager& operator=(SoundManager const&) = delete;

    VirtualControllerRoster* GetVirtualControllerRoster() const { return fVirtualControllers.get(); }
    MIDIParameterRoster* GetMIDIParameterRoster() const { return fParameterRoster.get(); }
    MIDIControllerHandler* GetMIDIControllerHandler() const { return fControllerHandler.get(); }

    // EngineClock: rendered frames x 1,000,000 / sampling rate.
    std::int64_t GetCurrentTimeInMicrosecs() const override;

    // The last wrong-connections message of a sound of this manager.
    PString last_error;
    float master_volume = 1.0f;
    float tempo = 120.0f;
    std::int32_t sampling_rate = 0;
    std::uint64_t rendered_frames = 0;

private:
    std::unique_ptr<VirtualControllerRoster> fVirtualControllers;
    std::unique_ptr<MIDIParameterRoster> fParameterRoster;
    std::unique_ptr<MIDIControllerHandler> fControllerHandler;
};
