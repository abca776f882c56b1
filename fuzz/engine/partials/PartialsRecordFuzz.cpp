#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Feeds arbitrary bytes to the 'Part' reader. It must fail without touching
// the set or the buffer position, or give a set whose record reads back to
// the same bytes.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<uint8_t> Flat(const Partials& p)
{
    PBuffer buffer;
    p.Flatten(buffer);
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    Partials p;
    const std::vector<uint8_t> before = Flat(p);
    if (p.Unflatten(input) != 0) {
        Check(input.Position() == 0);
        Check(Flat(p) == before);
        return 0;
    }
    Check(p.GetPartialCount() >= 0 && p.partial_records.CountItems() >= p.GetPartialCount());

    const std::vector<uint8_t> written = Flat(p);
    std::vector<uint8_t> copy = written;
    PBuffer again(copy.data(), static_cast<int>(copy.size()));
    Partials q;
    Check(q.Unflatten(again) == 0);
    Check(again.Remaining() == 0);
    Check(Flat(q) == written);

    // What was read must also render: the voice path converts the phases and
    // runs one slice.
    Partials voice;
    p.CopyTo(voice, 22050, 440.0f, true);
    voice.SetBaseFrequency(440.0f, 44100.0f, true);
    p.CopyToNextState(voice);
    voice.ComputeDeltaValues(16);
    float out[16] = {};
    voice.RenderFloat(16, out);
    return 0;
}
