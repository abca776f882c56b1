#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/UtilityKit/PBuffer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

// Feeds arbitrary bytes to the 'SChn' reader of a channel of a sound
// manager, under the manager's mutex as the manager's reader calls it. It
// must fail (-1) with the channel holding a sound attached to it, or read a
// channel whose sound renders and whose record reads back to the same
// bytes.
//
// The manager lives for the whole run: it starts the parameter roster's
// worker and timer threads.
namespace
{

// Reports the failed condition before ending the run.
#define Check(condition) CheckAt((condition), #condition, __LINE__)
void CheckAt(bool condition, char const* text, int line)
{
    if (condition)
        return;
    std::fprintf(stderr, "check failed at line %d: %s\n", line, text);
    std::abort();
}

struct Fixture {
    SoundManager manager;
    SoundChannel* channel = nullptr;
    SoundChannel* reread = nullptr;
    Fixture()
    {
        manager.SetSamplingRate(44100);
        channel = new SoundChannel(0, new Sound());
        reread = new SoundChannel(0, new Sound());
        manager.AddChannel(channel);
        manager.AddChannel(reread);
    }
};

Fixture& Shared()
{
    static Fixture* fixture = new Fixture();
    return *fixture;
}

int Read(SoundManager& manager, SoundChannel& channel, std::vector<uint8_t>& bytes)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    std::lock_guard<std::mutex> lock(manager.mutex);
    return channel.Unflatten(buffer);
}

std::vector<uint8_t> Flat(SoundChannel const& channel)
{
    PBuffer buffer;
    Check(channel.Flatten(buffer) == 0);
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fixture& fixture = Shared();
    SoundChannel& channel = *fixture.channel;
    std::vector<uint8_t> bytes(data, data + size);
    const int status = Read(fixture.manager, channel, bytes);
    Check(status == 0 || status == -1);
    Check(channel.sound != nullptr && channel.sound->channel == &channel);

    Sound& sound = *channel.sound;
    sound.SetNoteOnTime(0, 60, 1.0f, 0);
    float out[64] = {};
    {
        std::lock_guard<std::mutex> lock(sound.mutex);
        for (int voice = 0; voice < sound.voices.CountItems(); voice++)
            sound.RenderFloatAdd(voice, 0, 64, out);
    }
    sound.AllSoundsOff();
    if (status != 0)
        return 0;

    std::vector<uint8_t> written = Flat(channel);
    std::vector<uint8_t> copy = written;
    Check(Read(fixture.manager, *fixture.reread, copy) == 0);
    Check(Flat(*fixture.reread) == written);
    return 0;
}
