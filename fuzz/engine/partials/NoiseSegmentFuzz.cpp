/*
 * Takes a noise record through reading, a byte-for-byte round trip, and editing and rendering
 * inside a Partials set. A refused record ends the run after the check that the segment and
 * position are unchanged. An accepted one is added twice, as the segment first read and as its
 * reread twin, so rendering works on overlapping input.
 */
#include "engine/partials/NoiseSegment.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

// Feeds arbitrary bytes to the 'NSeg' reader, then uses what it read the way
// the noise editor does: joins it into a set, reshapes it and renders it.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<uint8_t> Flat(const NoiseSegment& segment)
{
    PBuffer buffer;
    segment.Flatten(buffer);
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    NoiseSegment segment;
    // A marker value: a refused read that had already stored its own count would be caught by the
    // check below.
    segment.partial_count = 7;
    if (segment.Unflatten(input) != 0) {
        Check(input.Position() == 0);
        Check(segment.partial_count == 7 && segment.points.IsEmpty());
        return 0;
    }
    const std::vector<uint8_t> written = Flat(segment);
    std::vector<uint8_t> copy = written;
    PBuffer again(copy.data(), static_cast<int>(copy.size()));
    NoiseSegment reread;
    Check(reread.Unflatten(again) == 0);
    Check(Flat(reread) == written);

    (void)segment.GetAmplitude(segment.LowEdge() * 0.5f + segment.HighEdge() * 0.5f);
    Partials p;
    p.Reset();
    p.noise_set = 1;
    // The set gets heap copies, so scaling them leaves the local segment as read, and its low edge
    // still serves the calls below.
    p.AddNoiseSegment(new NoiseSegment(segment), false);
    p.AddNoiseSegment(new NoiseSegment(reread), true);
    p.ScaleNoiseSegmentWithValue(0, 1.5f);
    (void)p.SetNoiseSegmentMinFrequency(0, segment.LowEdge() - 1.0f);
    (void)p.SetNoiseSegmentMaxAmplitude(0, 0.5f);
    p.RenderNoiseSegmentsToPartials();
    Check(p.GetPartialCount() <= Partials::kMaxNoisePartials);
    // The negated less-than accepts equal neighbours and also NaN, which a plain >= would reject.
    for (int i = 1; i < p.GetPartialCount(); i++)
        Check(!(p.GetFrequency(i) < p.GetFrequency(i - 1)));
    p.ConvertNoiseSegmentToSinc(0);
    p.ConvertNoiseSegmentToBrown(0);
    return 0;
}
