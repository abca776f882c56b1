#pragma once

#include <cstdint>

// The engine's time: sample frames rendered so far x 1,000,000 / sampling
// rate, in microseconds, 0 while no rate is set. Automations run on it rather
// than on the wall clock, so a render gives the same values however fast it
// runs (offline bounces, tests). The sound manager provides the real one.
//
// Threads: read on the audio thread and on the MIDI path; implementations
// neither lock nor allocate.
class EngineClock
{
public:
    virtual ~EngineClock() = default;
    virtual std::int64_t GetCurrentTimeInMicrosecs() const = 0;
};
