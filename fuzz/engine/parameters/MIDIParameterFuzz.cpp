/*
 * Puts one parameter record through a read, a write and a second read, then evaluates the
 * parameter the bytes produced. The entry point calls ReadOnce twice on the same bytes, first with
 * a FuzzContext and then with a null one. ReadOnce compares flattened bytes instead of single
 * fields, so Flat gives both the snapshot that a refused read must match and the reference for the
 * second read. The context holds the clock, handler and roster, and both ways out of ReadOnce
 * detach the parameter from it.
 */
#include "engine/parameters/EngineClock.h"
#include "engine/parameters/MIDIControllerHandler.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterContext.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "framework/UtilityKit/PBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

// Feeds arbitrary bytes to the 'MPar' reader, once for a parameter inside a
// sound manager (automation instances embedded) and once for one outside.
// The reader must refuse them and leave the parameter and the roster as
// they were, or give a parameter whose record reads back to the same bytes
// and whose value stays within its range. Seeds: corpus/make_seeds.py.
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

class FuzzContext : public MIDIParameterContext
{
public:
    MIDIControllerHandler const* ControllerHandler() const override { return &handler; }
    VirtualControllerRoster* VirtualControllers() const override { return &roster; }
    std::uint8_t MIDIChannel() const override { return 0; }
    PString Location(MIDIParameter const&) const override { return PString("Fuzz"); }
    void ParameterDestroyed(MIDIParameter*) override {}

    // Declared before the roster, which takes its address, so the clock is constructed first and
    // destroyed last.
    FuzzClock clock;
    MIDIControllerHandler handler;
    mutable VirtualControllerRoster roster{&clock};
};

std::vector<uint8_t> Flat(MIDIParameter const& parameter)
{
    PBuffer buffer;
    Check(parameter.Flatten(buffer) == 0);
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

void ReadOnce(std::vector<uint8_t> const& bytes, FuzzContext* context)
{
    std::vector<uint8_t> copy = bytes;
    PBuffer input(copy.data(), static_cast<int>(copy.size()));
    MIDIParameter parameter("Fuzz", "%.2f", "", 0.0f, 100.0f, 1.0f, 10.0f, 50.0f, nullptr, "");
    parameter.SetContext(context);
    // Gives the parameter a controller before the snapshot, so a refused read that dropped or
    // replaced it would change the flattened bytes.
    parameter.AddMIDIController(7, 0);
    const std::vector<uint8_t> before = Flat(parameter);
    const int instances = context != nullptr ? context->roster.CountInstances() : 0;
    if (parameter.Unflatten(input) != 0) {
        Check(input.Position() == 0 || input.Position() == 4 || input.Position() == 8);
        Check(Flat(parameter) == before);
        Check(context == nullptr || context->roster.CountInstances() == instances);
        parameter.SetContext(nullptr);
        return;
    }

    const std::vector<uint8_t> written = Flat(parameter);
    std::vector<uint8_t> again = written;
    PBuffer reread(again.data(), static_cast<int>(again.size()));
    // Built with 0.0f where the first parameter had 50.0f, and without its controller, so state
    // the record fails to carry can show up as differing bytes.
    MIDIParameter second("Fuzz", "%.2f", "", 0.0f, 100.0f, 1.0f, 10.0f, 0.0f, nullptr, "");
    second.SetContext(context);
    Check(second.Unflatten(reread) == 0);
    Check(reread.Position() == static_cast<int>(again.size()));
    Check(Flat(second) == written);

    if (context != nullptr) {
        // The key goes down at 1000 and the values are read at 250000, so automations are
        // evaluated 249000 microseconds into the note.
        context->clock.now = 1000;
        context->roster.KeyPressed(60);
        context->clock.now = 250000;
    }
    // 200 and 255 lie above the highest MIDI note, 127. A NaN value fails both comparisons and
    // aborts too.
    for (uint8_t note : {0, 60, 127, 200, 255}) {
        const float value = parameter.GetValue(note);
        Check(value >= 0.0f && value <= 100.0f);
    }
    float low = 0;
    float high = 0;
    parameter.GetValueRange(low, high, 60);
    Check(low >= 0.0f && low <= 100.0f && high >= 0.0f && high <= 100.0f);
    VirtualControllerReference time(
        parameter.GetTimeController(context != nullptr ? &context->roster : nullptr));
    second.SetContext(nullptr);
    parameter.SetContext(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    FuzzContext context;
    ReadOnce(bytes, &context);
    ReadOnce(bytes, nullptr);
    return 0;
}
