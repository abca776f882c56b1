#include "engine/parameters/EngineClock.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "framework/UtilityKit/PBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

// Feeds arbitrary bytes to the 'VCC!' reader. It must refuse them, leaving
// the ten macros and the buffer position where it was, or give a roster that
// writes a record it reads back to the same bytes, and whose automations run
// on engine time without faults. Seeds: corpus/make_seeds.py.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

class FuzzClock : public EngineClock
{
public:
    std::int64_t GetCurrentTimeInMicrosecs() const override { return now; }
    std::int64_t now = 0;
};

std::vector<uint8_t> Flat(VirtualControllerRoster const& roster)
{
    PBuffer buffer;
    Check(roster.Flatten(buffer) == 0);
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    FuzzClock clock;
    VirtualControllerRoster roster(&clock);
    roster.CreateVirtualController(kVirtualControllerLFO, nullptr);
    if (roster.Unflatten(input) != 0) {
        Check(input.Position() == 0);
        Check(roster.CountInstances() == VirtualControllerRoster::kMacroCount);
        Check(roster.NextID() == 1);
        return 0;
    }

    const std::vector<uint8_t> written = Flat(roster);
    std::vector<uint8_t> copy = written;
    PBuffer again(copy.data(), static_cast<int>(copy.size()));
    VirtualControllerRoster reread(&clock);
    Check(reread.Unflatten(again) == 0);
    Check(again.Position() == static_cast<int>(copy.size()));
    Check(Flat(reread) == written);
    Check(reread.CountInstances() == roster.CountInstances());

    // Run every automation for a few notes, forward and with the clock
    // stepping back.
    const std::int64_t times[] = {0, 1, 999, 125000, 4000000, 3000, INT64_MAX / 2};
    for (std::int64_t time : times) {
        clock.now = time;
        roster.KeyPressed(static_cast<uint8_t>(time % 128));
        roster.KeyReleased(static_cast<uint8_t>(time % 61));
        for (int i = 0; i < roster.CountInstances(); i++) {
            VirtualControllerReference instance(roster.InstanceAt(i));
            for (uint8_t note : {0, 60, 127, 255})
                (void)roster.GetVirtualControllerValue(instance->id, note);
            (void)roster.GetVirtualControllerValue(instance.get(), time);
            (void)roster.GetVirtualControllerInstanceName(instance->id);
        }
    }
    roster.AllKeysReleased();
    roster.RemoveVirtualControllersNotInArray(TArray<int>());
    Check(roster.CountInstances() >= VirtualControllerRoster::kMacroCount);
    return 0;
}
