/*
 * Drives one array through a read, a write-back comparison, evaluation, editing and repair,
 * aborting on the first broken rule. The same array carries through all steps, so each edit works
 * on what the earlier ones left. A refused read skips only the write-back comparison; the rest
 * still runs on whatever the array then holds.
 */
#include "engine/partials/LookupTables.h"
#include "engine/shaping/FreqEnvelopeArray.h"
#include "framework/UtilityKit/PBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

// Feeds arbitrary bytes to the 'FTVE' reader, then uses what it read the way
// the modules and the keyframe editor do: evaluates the timeline, inserts
// keyframes, matches points and repairs the list.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<uint8_t> Flat(const FreqEnvelopeArray& array)
{
    PBuffer buffer;
    Check(array.Flatten(buffer) == 0);
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

void CheckRepaired(const FreqEnvelopeArray& array)
{
    const int count = array.envelopes.CountItems();
    int run = 0;
    for (int k = 0; k < count; k++) {
        const float position = array.envelopes[k].position;
        Check(position >= 0.0f && position <= 1.0f);
        if (k > 0) {
            const float previous = array.envelopes[k - 1].position;
            Check(previous <= position);
            run = previous == position ? run + 1 : 1;
        } else {
            run = 1;
        }
        Check(run <= ((position == 0.0f || position == 1.0f) ? 1 : 2));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    p_build_lookup_tables();
    std::vector<uint8_t> bytes(data, data + size);
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    FreqEnvelopeArray array;
    const int status = array.Unflatten(input);
    Check(status == 0 || status == -1);
    Check(input.Position() <= static_cast<int>(size));
    if (status == 0) {
        const std::vector<uint8_t> written = Flat(array);
        std::vector<uint8_t> copy = written;
        PBuffer again(copy.data(), static_cast<int>(copy.size()));
        FreqEnvelopeArray reread;
        Check(reread.Unflatten(again) == 0);
        Check(Flat(reread) == written);
    }

    FreqEnvelope out;
    for (float position : {-0.5f, 0.0f, 0.1f, 0.33f, 0.5f, 0.9f, 1.0f, 2.0f})
        array.GetEnvelope(position, out, 3);
    for (float x : {0.0f, 1.0f, 100.0f, 1e6f})
        (void)out.GetValue(x);

    if (!array.envelopes.IsEmpty()) {
        MultiSegmentCurve& first = array.envelopes[0].curve;
        // Half a unit past the first point, or at 1 when the curve has none; the returned index is
        // then handed to the other curves.
        const int index = first.AddPoint(first.points.IsEmpty() ? 1.0f : first.points[0].x + 0.5f, 0.5f, 1.0f,
                                          CurveExponential, false);
        array.AddPointInOtherCurves(&first, index);
    }
    (void)array.AddEnvelope(0.4f, false, true);
    (void)array.AddEnvelope(-1.0f, true, false);
    // Must precede the check below, since the insert at -1 asks for a position outside the range
    // it accepts.
    array.CheckConsistency();
    CheckRepaired(array);
    array.SetCurveTypesInAllCurves(1, CurveSinc);
    array.GetEnvelopeLowLevel(0.45f, out);
    array.RemovePointFromAllCurves(1, true);
    array.RemoveAllPointsFromAllCurves();
    array.GetEnvelopeLowLevel(0.55f, out);
    return 0;
}
