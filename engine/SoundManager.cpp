/*
 * Builds and tears down the engine root's MIDI helpers, and derives its clock from rendered frames
 * rather than wall time.
 */
#include "engine/SoundManager.h"

#include "plugin/MIDIParameters/MIDIControllerHandler.h"
#include "plugin/MIDIParameters/MIDIParameterRoster.h"
#include "plugin/MIDIParameters/VirtualControllerRoster.h"

SoundManager::SoundManager()
    : fVirtualControllers(std::make_unique<VirtualControllerRoster>(this)),
      fParameterRoster(std::make_unique<MIDIParameterRoster>(fVirtualControllers.get())),
      fControllerHandler(std::make_unique<MIDIControllerHandler>())
{
}

SoundManager::~SoundManager()
{
    fControllerHandler.reset();
    // Built with a raw pointer to the virtual controllers, so it goes before them.
    fParameterRoster.reset();
    fVirtualControllers.reset();
}

std::int64_t SoundManager::GetCurrentTimeInMicrosecs() const
{
    // The rate starts at 0, which must not reach the division.
    if (sampling_rate <= 0)
        return 0;
    // Multiplying first keeps fractions of a second: 22050 frames at 44100 give 500000.
    return static_cast<std::int64_t>(rendered_frames * 1000000ull /
                                     static_cast<std::uint64_t>(sampling_rate));
}
