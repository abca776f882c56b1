#pragma once

#include "framework/UtilityKit/PString.h"

#include <cstdint>

class MIDIControllerHandler;
class MIDIParameter;
class VirtualControllerRoster;

// What a parameter reaches through its module's sound: the sound manager's
// MIDI controller state and automations, the MIDI channel of the sound's
// channel, and the parameter roster it is registered with. The engine hands
// one to every parameter of a module that joins a sound of a sound manager
// (MIDIParameter::SetContext) and takes it back (null) before the module
// leaves the sound or the context goes away.
//
// Threads: ControllerHandler and VirtualControllers are called on the audio
// thread for every modulated value and must neither lock nor allocate; the
// others run on user-interface threads.
class MIDIParameterContext
{
public:
    virtual ~MIDIParameterContext() = default;

    // Null when the manager has none.
    virtual MIDIControllerHandler const* ControllerHandler() const = 0;
    virtual VirtualControllerRoster* VirtualControllers() const = 0;
    // The MIDI channel byte of the sound channel that holds the sound; 0
    // without one.
    virtual std::uint8_t MIDIChannel() const = 0;
    // The owning module's name and index in its sound.
    virtual PString Location(MIDIParameter const& parameter) const = 0;
    // The parameter is being destroyed: unregister it from the parameter
    // roster (which drops the automations local to it).
    virtual void ParameterDestroyed(MIDIParameter* parameter) = 0;
};
