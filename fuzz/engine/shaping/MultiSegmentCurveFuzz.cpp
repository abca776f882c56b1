#include "engine/partials/LookupTables.h"
#include "engine/shaping/MultiSegmentCurve.h"
#include "framework/UtilityKit/PBuffer.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Feeds arbitrary bytes to the 'Mcrv' reader. It must refuse them without
// touching the curve or the buffer position, or give a curve that writes
// back the bytes it read and survives what the editors and the audio thread
// do with a curve: evaluation everywhere, point search, editing, mutation
// and re-randomisation. Seeds: tests/fixtures/curve/*.mcrv.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<uint8_t> Flat(const MultiSegmentCurve& curve)
{
    PBuffer buffer;
    Check(curve.Flatten(buffer) == 0);
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    p_build_lookup_tables();
    std::vector<uint8_t> bytes(data, data + size);
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    MultiSegmentCurve curve;
    curve.AddPoint(0.5f, 0.25f, 2.0f, CurveSinc, false);
    const std::vector<uint8_t> before = Flat(curve);
    if (curve.Unflatten(input) != 0) {
        Check(input.Position() == 0);
        Check(Flat(curve) == before);
        return 0;
    }

    // Written back, the record equals what was read, with the flag word
    // normalised to 0 or 1.
    std::vector<uint8_t> consumed(bytes.begin(), bytes.begin() + input.Position());
    const size_t flag = 12 + 16 * static_cast<size_t>(curve.points.CountItems());
    Check(flag + 4 <= consumed.size());
    const bool on =
        (consumed[flag] | consumed[flag + 1] | consumed[flag + 2] | consumed[flag + 3]) != 0;
    consumed[flag] = on ? 1 : 0;
    consumed[flag + 1] = consumed[flag + 2] = consumed[flag + 3] = 0;
    const std::vector<uint8_t> written = Flat(curve);
    Check(written == consumed);
    Check(curve.random_values.CountItems() <= MultiSegmentCurve::kMaxRandomValues);

    float sink = 0;
    const int n = curve.points.CountItems();
    for (int i = 0; i < n; i++) {
        const float x = curve.points.Data()[i].x;
        for (float probe : {x, x - 0.5f, x + 0.5f, std::nextafter(x, 1e30f)}) {
            sink += curve.GetValue(probe);
            sink += curve.InterpolateCurve(i, probe);
            bool inside = false;
            const int at = curve.LocateCurvePointIndex(probe, inside);
            Check(at >= -1 && at < n);
        }
    }
    for (float probe : {-1e30f, 0.0f, 1e30f, NAN, INFINITY, -INFINITY})
        sink += curve.GetValue(probe);
    (void)sink;

    MultiSegmentCurve copy = curve;
    copy.EnableRandomization(true, false);
    copy.Mutate(0.7f, 7, true);
    (void)copy.AddPoint(0.25f, 0.5f, 1.0f, CurveExponentialConnected, true);
    copy.RemovePoint(1, false);
    (void)copy.GetValue(0.25f);
    copy.ResetTo(0.0f, 1.0f, 1.0f, CurveExponential);
    Check(copy.points.CountItems() == 1);
    return 0;
}
