#include "engine/partials/LookupTables.h"
#include "engine/shaping/FreqEnvelope.h"
#include "framework/UtilityKit/PBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

// Feeds arbitrary bytes to the 'FEnv' reader: a refused record must leave
// the envelope and the position alone; an accepted one must survive a
// write and a second read unchanged, and evaluate anywhere.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<uint8_t> Flat(const FreqEnvelope& envelope)
{
    PBuffer buffer;
    Check(envelope.Flatten(buffer) == 0);
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    p_build_lookup_tables();
    std::vector<uint8_t> bytes(data, data + size);
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    FreqEnvelope envelope;
    envelope.ResetTo(0.5f);
    envelope.position = 0.75f;
    if (envelope.Unflatten(input) != 0) {
        Check(input.Position() == 0);
        Check(envelope.curve.points.CountItems() == 1 && envelope.position == 0.75f);
        return 0;
    }
    Check(input.Position() <= static_cast<int>(size));
    const std::vector<uint8_t> written = Flat(envelope);
    std::vector<uint8_t> copy = written;
    PBuffer again(copy.data(), static_cast<int>(copy.size()));
    FreqEnvelope reread;
    Check(reread.Unflatten(again) == 0);
    Check(again.Position() == static_cast<int>(copy.size()));
    Check(Flat(reread) == written);

    FreqEnvelope assigned;
    assigned = envelope;
    Check(Flat(assigned) == written);
    for (float x : {-1.0f, 0.0f, 1.0f, 55.5f, 440.0f, 1e9f})
        (void)envelope.GetValue(x);
    return 0;
}
