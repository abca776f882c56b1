#pragma once

#include "framework/UtilityKit/TArray.h"

#include <cstdint>

class PBuffer;

// One point of a noise band: frequency in the units of the owning partial set
// (multiples of the base frequency in harmonic mode, else Hz), linear
// amplitude.
struct FreqAmpl {
    float frequency;
    float amplitude;
};

// A band of noise drawn in the noise editor: a polyline of (frequency,
// amplitude) points, lowest frequency first, and the number of partials the
// band is rendered into. A partial set owns its segments (Partials::
// noise_segments) and regenerates its partials from them with its stored
// seed.
//
// Threads: no lock of its own; the owning set's user serialises edits with
// rendering.
class NoiseSegment
{
public:
    static constexpr uint32_t kRecordTag = 0x4E536567; // 'NSeg'
    static constexpr int32_t kRecordVersion = 1;
    // Tag, version, selection, partial count, four reserved words and the
    // point count: a record is never shorter.
    static constexpr int kRecordHeaderBytes = 36;
    static constexpr int kPointBytes = 8;

    NoiseSegment() = default;

    // n points spread evenly from low to high, all at the amplitude. One
    // point lies at low; n <= 0 leaves no points.
    void Init(int n, float low, float high, float amplitude);
    // The polyline's amplitude at a frequency: the end values beyond the
    // edges, linear between points; 0 when no pair of points encloses it.
    float GetAmplitude(float frequency) const;
    // The largest point amplitude, at least 0.
    float GetMaxAmplitude() const;
    void MultiplyAmplitudes(float factor);
    // Ascending frequency; points with a NaN frequency go last.
    void Sort();
    // Takes over the other segment's points that lie outside this segment's
    // span, then sorts. The other segment is not changed.
    void JoinWith(const NoiseSegment* other);

    // First and last point's frequency; 0 for a segment without points.
    float LowEdge() const;
    float HighEdge() const;

    void Flatten(PBuffer& buffer) const;
    // 0 on success; -1 on a short or foreign record, with the segment and the
    // buffer position unchanged.
    [[nodiscard]] int Unflatten(PBuffer& buffer);

    TArray<FreqAmpl> points{0, 128};
    int32_t partial_count = 100;
    bool selected = false;
};
