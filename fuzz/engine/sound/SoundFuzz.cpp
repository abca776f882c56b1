#include "engine/sound/Sound.h"
#include "framework/UtilityKit/PBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

// Feeds arbitrary bytes to the 'Pres' reader of a free sound. It must fail
// with the graph empty and the buffer position back, or give a sound that
// renders and whose record reads back to the same bytes.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<uint8_t> Flat(Sound& sound)
{
    PBuffer buffer;
    sound.Flatten(buffer);
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    Sound sound;
    sound.sampling_rate = 44100;
    const int polyphony = sound.polyphony;
    if (sound.Unflatten(input) != 0) {
        Check(input.Position() == 0);
        Check(sound.queues.CountItems() == 0);
        Check(sound.polyphony == polyphony);
    }

    float out[64] = {};
    sound.RenderFloatAdd(0, 64, out);

    const std::vector<uint8_t> written = Flat(sound);
    std::vector<uint8_t> copy = written;
    PBuffer again(copy.data(), static_cast<int>(copy.size()));
    Sound reread;
    Check(reread.Unflatten(again) == 0);
    Check(Flat(reread) == written);
    return 0;
}
