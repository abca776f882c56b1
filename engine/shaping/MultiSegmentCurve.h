#pragma once

#include "framework/UtilityKit/PRandom.h"
#include "framework/UtilityKit/TArray.h"

#include <algorithm>
#include <cstdint>

class PBuffer;

// The shape of the segment that starts at a point. They come in rising and
// falling pairs for the two flanks of a peak: 0 with 6, 2 with 4, 3 with 5,
// and 1 with itself. Stored as a signed 32-bit value; values outside 0..6
// evaluate to 0.
enum CurveType : int32_t {
    CurveExponential = 0,          // y0 + (y1 - y0) max(t, 0)^z; linear when z is 1
    CurveExponentialConnected = 1, // two mirrored exponential halves meeting at t = 0.5
    CurveSinc = 2,                 // rises to y1 along the sinc flank
    CurveBrickwall = 3,            // y1 over the whole segment
    CurveSincDown = 4,             // falls from y0 along the sinc flank
    CurveBrickwallDown = 5,        // y0 over the whole segment
    CurveExponentialDown = 6,      // the mirror image of CurveExponential
};

// One breakpoint. `z` is the curvature of the segment starting here (an
// exponent for the exponential shapes, ignored by the others); the last
// point's `z` and `type` are not used. `highlighted` belongs to the curve
// editors and is never stored.
struct CurvePoint {
    float x = 0.0f;
    float y = 0.0f;
    float z = 1.0f;
    CurveType type = CurveExponential;
    bool highlighted = false;
};

// MultiSegmentCurve: the breakpoint curve used for spectral envelopes,
// controller transfer functions, automation envelopes and filter shapes.
// Points are kept in ascending x; each opens a segment of its own shape.
// Optionally a list of seeded random offsets (one per `density` x units,
// shrinking along x with `random_damping`) is added; the offsets are always
// regenerated from `random_seed`, so a stored curve reproduces exactly.
//
// Threads: no lock. The audio thread evaluates curves (GetValue and the
// static shapes; they allocate nothing, and the sinc shapes need the lookup
// tables of p_build_lookup_tables); editors change them. The owner serialises
// edits with rendering (the sound's mutex, or a parameter's lock).
class MultiSegmentCurve
{
public:
    static constexpr uint32_t kRecordTag = 0x4D637276; // 'Mcrv'
    static constexpr int32_t kRecordVersion = 1;
    // Tag, version and point count.
    static constexpr int kRecordHeaderBytes = 12;
    // x, y, z, type.
    static constexpr int kPointBytes = 16;
    // Flag, count, density, amount, damping and the two seed words.
    static constexpr int kRecordTrailerBytes = 36;
    // At most this many random values are generated, whatever the count
    // asks for (512 KiB of floats), so a damaged record cannot demand
    // gigabytes; positions past the last generated value read the last one.
    // The widest range an editor offers, 96 kHz at one value per Hz, needs
    // fewer.
    static constexpr int kMaxRandomValues = 1 << 17;

    MultiSegmentCurve() = default;
    // Copies points, random values and every randomisation field.
    MultiSegmentCurve(const MultiSegmentCurve& other) = default;
    MultiSegmentCurve& operator=(const MultiSegmentCurve& other) = default;
    MultiSegmentCurve(MultiSegmentCurve&& other) noexcept = default;
    MultiSegmentCurve& operator=(MultiSegmentCurve&& other) noexcept = default;

    // --- Evaluation (audio thread; no allocation) -------------------------

    // 0 without points, the only point's y for one point; otherwise the
    // segment holding x, or the last point's y when none does (x before the
    // first or at/after the last point). Adds the random offset when
    // randomised (nothing without random values or with density 0).
    float GetValue(float x) const;
    // `value` plus the random offset at x (GetValue's last step): `value`
    // itself when not randomised, without values, or with density 0.
    float AddRandomOffset(float value, float x) const;
    // The shape of the segment that starts at point i, at x. The value of
    // point i when the segment has no width or i is the last point; 0 for
    // an index without a point.
    float InterpolateCurve(int i, float x) const;
    // -1 without points, 0 for one point; otherwise the i with
    // x(i) <= x < x(i + 1) and inside = true, or the last index with
    // inside = false when no segment holds x.
    int LocateCurvePointIndex(float x, bool& inside) const;
    // The point at LocateCurvePointIndex; null for a curve without points.
    CurvePoint* LocateCurvePoint(float x, bool& inside);
    const CurvePoint* LocateCurvePoint(float x, bool& inside) const;
    // The same search as LocateCurvePointIndex.
    int LocateIndex(float x, bool& inside) const;

    // --- Editing ------------------------------------------------------------

    // Inserts in x order (after any point of equal x) and returns the index.
    int AddPoint(float x, float y, float z, CurveType type, bool highlighted);
    // Never removes the first point or an index past the end, and the last
    // point only when `allowLast` is set, so a curve never becomes empty
    // through this.
    void RemovePoint(int n, bool allowLast);
    // The curve becomes the single point; randomisation off.
    void ResetTo(float x, float y, float z, CurveType type);
    // Also sets one_per_density (0 for a density of 0, which adds no random
    // offset). The random values are not regenerated.
    void SetDensity(int value);
    // Stores all six and generates min(count, kMaxRandomValues) values:
    // value k = r_k x amount x (k + 1)^-damping with r_k drawn from a
    // generator started at (seed1, seed2). A count below 1 leaves none.
    void SetupRandomValues(int count, unsigned long long seed1, unsigned long long seed2,
                           int density, float amount, float damping);
    // SetupRandomValues with two fresh seed words from the process-wide
    // generator (each a 32-bit draw XOR 0xAAAAAAAA).
    void SetupNewRandomValues(int count, int density, float amount, float damping);
    // Switching on regenerates the values from the stored count, density,
    // amount and damping: from the stored seed unless `newSeed` is set or the
    // seed is all zero, else from a new seed. Switching off keeps them.
    void EnableRandomization(bool on, bool newSeed);
    // Varies the points with the process-wide generator. Bits of `what`:
    // 1 the levels (kept >= 0, and <= 1 with `limitToOne`), 2 the inner
    // points' x (kept between the neighbours), 4 the curvatures (kept in
    // [0, 1]). `amount` scales the spread.
    void Mutate(float amount, int what, bool limitToOne);

    // --- Record 'Mcrv' ------------------------------------------------------

    // 0 on success; -1 when the buffer cannot grow (its position is then
    // back where it was).
    [[nodiscard]] int Flatten(PBuffer& buffer) const;
    // 0 on success: points replaced (highlights cleared), settings read and
    // the random values regenerated when randomised. -1 for a wrong tag or
    // version, a negative point count or a record cut short; the curve and
    // the buffer position are then unchanged.
    [[nodiscard]] int Unflatten(PBuffer& buffer);

    // --- Shapes over t in [0, 1] (no curve needed) --------------------------

    // max(t, 0)^z.
    static float CalculateExponentialCurvePoint(float t, float z);
    // 0.5 (2t)^z below t = 0.5, else 1 - 0.5 (2 - 2t)^z; t is not clamped.
    static float CalculateExponentialConnectedCurvePoint(float t, float z);
    // S(t - 1): rises from about 0 at t = 0 to 1 at t = 1.
    static float CalculateSincCurvePoint(float t);
    // S(t): falls from 1 at t = 0 to about 0 at t = 1.
    static float CalculateSincDownCurvePoint(float t);
    // S(u): the table sinc for u in [-1, 1], 0 outside (and for NaN).
    static float CalculateSinc(float u);

    TArray<CurvePoint> points{0, 128};
    // Offsets, one per density step of x, regenerated from random_seed.
    TArray<float> random_values{0, 128};
    float random_amount = 1.0f;
    float random_damping = 0.0f;
    int32_t random_count = 0;
    bool randomized = false;
    rnd_context random_seed{0, 0};
    int32_t density = 1;
    float one_per_density = 1.0f;
};

// Reads one curve at many x in a row, as a partial set's frequencies come
// (mostly rising): the values GetValue gives, but the segment search starts
// at the segment the previous x fell in, so a set costs about one
// comparison per partial instead of a walk over the points. Made on the
// stack per use (no allocation); the curve must not change while a reader
// is in use. Points out of x order (a damaged record) can put one x in two
// segments, where GetValue's first-match walk decides: such a curve is read
// through GetValue.
class MultiSegmentCurveReader
{
public:
    explicit MultiSegmentCurveReader(const MultiSegmentCurve& curve);

    float GetValue(float x)
    {
        if (!fInOrder) {
            if (fCount != 1)
                return fCurve.GetValue(x);
            return fRandom ? fCurve.AddRandomOffset(fPoints[0].y, x) : fPoints[0].y;
        }
        float value = fPoints[fCount - 1].y;
        if ((fPoints[fSegment].x <= x && x < fPoints[fSegment + 1].x) || Locate(x))
            value = Interpolate(x);
        return fRandom ? fCurve.AddRandomOffset(value, x) : value;
    }

    // out[i] = GetValue(x[i]) for i below n, the same values, but the walk
    // made once per call instead of once per value: curves of up to
    // kCountedPoints points find a segment by counting the points at or
    // below x (no branch that depends on x, which matters where the x do
    // not rise, as octave positions do), longer ones as GetValue does.
    void GetValues(const float* x, float* out, int n);

    static constexpr int kCountedPoints = 16;

private:
    // Moves fSegment to the segment holding x; false when none does.
    bool Locate(float x);
    // The segment of an x inside [x(0), x(last)) of an in-order curve.
    int SegmentOf(float x);
    // InterpolateCurve at segment i for x inside it, the usual shapes
    // computed here so that they inline.
    float InterpolateAt(int i, float x) const;

    // InterpolateCurve at fSegment, whose width is positive; the straight
    // segment, the usual one, computed here as InterpolateCurve does.
    float Interpolate(float x) const
    {
        const CurvePoint& p = fPoints[fSegment];
        if (p.type != CurveExponential || p.z != 1.0f)
            return fCurve.InterpolateCurve(fSegment, x);
        const CurvePoint& q = fPoints[fSegment + 1];
        const float t = (x - p.x) / (q.x - p.x);
        return p.y + (q.y - p.y) * std::max(t, 0.0f);
    }

    const MultiSegmentCurve& fCurve;
    const CurvePoint* fPoints = nullptr;
    int fCount = 0;
    int fSegment = 0;
    bool fInOrder = false; // two points or more, in ascending x
    bool fRandom = false;  // AddRandomOffset adds something
    // An in-order curve of up to kCountedPoints points whose every segment
    // is straight or flat (straight exponential or connected shapes,
    // brickwalls) is read four x at a time from these: segment i gives
    // fStart[i] + fRise[i] x max((x - fLeft[i]) / fWidth[i], 0), the
    // arithmetic InterpolateCurve does for those shapes.
    bool fStraight = false;
    float fLeft[kCountedPoints] = {};
    float fWidth[kCountedPoints] = {};
    float fStart[kCountedPoints] = {};
    float fRise[kCountedPoints] = {};
};
