#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/UtilityKit/PBuffer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Feeds arbitrary bytes to the 'SMgr' reader of a manager that plays the
// default sound. Whatever the bytes, the manager is left whole (after a
// failure its channels as they were or the default sound, every channel
// with an attached sound, the channel index within the channels), a note
// renders finite samples within full scale, and what it then writes reads
// back to the same bytes.
//
// The managers live for the whole run: each one starts the parameter
// roster's worker and timer threads.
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

SoundManager& Manager(int which)
{
    static SoundManager* managers[2] = {};
    if (managers[which] == nullptr) {
        managers[which] = new SoundManager();
        managers[which]->SetSamplingRate(44100);
        managers[which]->CreatePresetWithAPartialSource();
    }
    return *managers[which];
}

std::vector<uint8_t> Flat(SoundManager& manager)
{
    PBuffer buffer;
    Check(manager.Flatten(buffer) == 0);
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

// `before`: the channel count before the read. A failure leaves the
// channels as they were or replaces them by the default sound.
void CheckWhole(SoundManager& manager, int status, int before)
{
    const int count = manager.channels.CountItems();
    if (status != 0)
        Check(count >= 1 || before == 0);
    for (SoundChannel* channel : manager.channels) {
        Check(channel != nullptr && channel->sound != nullptr);
        Check(channel->sound_manager == &manager);
        Check(channel->sound->channel == channel);
        Check(channel->sound->tuning == &manager.tuning);
    }
    Check(manager.current_channel_index >= 0);
    Check(manager.current_channel_index <= (count > 0 ? count - 1 : 0));
    Check(std::isfinite(manager.master_volume) && manager.master_volume >= 0.0f);
    Check(std::isfinite(manager.tempo) && manager.tempo > 0.0f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SoundManager& manager = Manager(0);
    std::vector<uint8_t> bytes(data, data + size);
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    const int before = manager.channels.CountItems();
    const int status = manager.Unflatten(input);
    Check(status == 0 || status == -1);
    CheckWhole(manager, status, before);

    manager.KeyPress(0, 0, 60, 1.0f);
    float left[64], right[64];
    manager.RenderFloatStereo(0, 64, left, right);
    for (int i = 0; i < 64; i++)
        Check(std::isfinite(left[i]) && std::fabs(left[i]) <= 1.0f && right[i] == left[i]);
    manager.AllNotesOff(0);

    const std::vector<uint8_t> written = Flat(manager);
    std::vector<uint8_t> copy = written;
    PBuffer again(copy.data(), static_cast<int>(copy.size()));
    SoundManager& reread = Manager(1);
    Check(reread.Unflatten(again) == 0);
    CheckWhole(reread, 0, 0);
    Check(Flat(reread) == written);
    return 0;
}
