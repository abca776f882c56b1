#include "engine/partials/Partials.h"
#include "engine/shaping/PartialBreakpointArray.h"
#include "framework/UtilityKit/PBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

// Feeds arbitrary bytes to the 'PBrk' reader. It must fail without touching
// the timeline (an owner's set first) or the buffer position, or give a
// timeline whose interpolation data fits its slot counts, whose record reads
// back to the same bytes, and which renders into a voice sized as an owner
// sizes it.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<uint8_t> Flat(const PartialBreakpointArray& array)
{
    PBuffer buffer;
    array.Flatten(buffer);
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    Partials own;
    PartialBreakpointArray array;
    array.breakpoints.AddItem(&own);
    array.RenderInterpolationData(-1);
    const std::vector<uint8_t> before = Flat(array);
    if (array.Unflatten(input) != 0) {
        Check(input.Position() == 0);
        Check(Flat(array) == before);
        Check(array.breakpoints.ItemAt(0) == &own);
        return 0;
    }

    const int biggest = array.GetBiggestInterpolatedSlotCount();
    Check(biggest >= 0);
    for (int k = 0; k < array.breakpoints.CountItems(); k++) {
        const Partials* p = array.breakpoints.ItemAt(k);
        Check(p != nullptr && p != &own);
        Check(p->morph_values.CountItems() >= (p->morph_slot_count + 7) / 8 * 32);
        Check(p->morph_phases.CountItems() >= (p->morph_slot_count + 7) / 8 * 16);
        if (k + 1 < array.breakpoints.CountItems())
            Check(p->morph_slot_count <= biggest);
    }

    const std::vector<uint8_t> written = Flat(array);
    std::vector<uint8_t> copy = written;
    PBuffer again(copy.data(), static_cast<int>(copy.size()));
    PartialBreakpointArray second;
    Check(second.Unflatten(again) == 0);
    Check(again.Remaining() == 0);
    Check(Flat(second) == written);

    if (array.breakpoints.IsEmpty())
        return 0;
    Partials voice;
    voice.SetupAndClear(array.breakpoints.ItemAt(0), biggest);
    voice.SetBaseFrequency(440.0f, 44100.0f, true);
    float out[16] = {};
    for (float x :
         {-1.0f, 0.0f, 0.25f, 0.5f, 0.999f, 1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        array.InterpolateIntoNext(x, voice, x == 0.0f);
        Check(voice.count <= biggest);
        voice.UpdateDeltaPhases_Next(44100.0f);
        voice.ComputeDeltaValues(16);
        voice.RenderFloat(16, out);
        voice.MoveNextStateToCurrentState();
    }

    // The editing paths on what was read.
    Partials preview;
    array.InterpolateNoiseSegments(0.5f, preview, false);
    const int inserted = array.AddPartials(0.5f, false, true);
    Check(inserted >= 0 && inserted < array.breakpoints.CountItems());
    array.CheckConsistency();
    array.RenderInterpolationData(-1);
    return 0;
}
