/*
 * Evaluates a curve made of points, where each point's type and z shape the segment up to the next
 * point, and adds an optional interpolated random offset on top. Single reads go from GetValue
 * through LocateCurvePointIndex and InterpolateCurve to AddRandomOffset. MultiSegmentCurveReader
 * answers whole arrays of positions with the same rules, but examines the points once in its
 * constructor, so the curve must stay unedited while a reader is in use. The random offsets are
 * derived data: SetupRandomValues rebuilds them from stored seeds and settings, which is why
 * Flatten and Unflatten carry only the seeds.
 */
#include "engine/shaping/MultiSegmentCurve.h"

#include "engine/partials/Conversions.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <utility>

// --- Shapes -------------------------------------------------------------------

float MultiSegmentCurve::CalculateExponentialCurvePoint(float t, float z)
{
    // A negative base with a fractional exponent would give NaN, so positions before the segment
    // are held at 0.
    return std::pow(std::max(t, 0.0f), z);
}

float MultiSegmentCurve::CalculateExponentialConnectedCurvePoint(float t, float z)
{
    // The two halves meet exactly only in real arithmetic; with z = 1 the
    // upper half would round 1 - (1 - t) away from t, so a straight segment
    // is computed as such.
    if (z == 1.0f)
        return t;
    // Each half is a power curve scaled to half size, the upper one turned around the centre. With
    // z = 2, t = 0.25 gives 0.5 x 0.25 = 0.125 and t = 0.75 gives 1 - 0.125 = 0.875. Neither half
    // clamps t, so callers keep it within 0..1; beyond that a base turns negative.
    if (t < 0.5f)
        return 0.5f * std::pow(2.0f * t, z);
    return 1.0f - 0.5f * std::pow(2.0f - 2.0f * t, z);
}

float MultiSegmentCurve::CalculateSinc(float u)
{
    // The negated test also sends NaN to 0.
    if (!(u >= -1.0f && u <= 1.0f))
        return 0.0f;
    return SincFast(u);
}

float MultiSegmentCurve::CalculateSincCurvePoint(float t)
{
    // Shifts the argument so that t = 0 reads the sinc at -1 and t = 1 reads it at 0, its centre.
    // The down shape walks the other side, from 0 to 1.
    return CalculateSinc(t - 1.0f);
}

float MultiSegmentCurve::CalculateSincDownCurvePoint(float t)
{
    return CalculateSinc(t);
}

// --- Evaluation -----------------------------------------------------------------

float MultiSegmentCurve::InterpolateCurve(int i, float x) const
{
    const int count = points.CountItems();
    if (i < 0 || i >= count)
        return 0.0f;
    const CurvePoint& p = points.Data()[i];
    // The last point has no right neighbour, so it stands for its own value and its type and z
    // have no effect.
    if (i == count - 1)
        return p.y;
    const CurvePoint& q = points.Data()[i + 1];
    const float width = q.x - p.x;
    // Two points at the same x form a vertical step; returning here keeps the division below from
    // dividing by zero.
    if (width == 0.0f)
        return p.y;
    // The position within the segment: x = 3 between points at 2 and 6 gives t = 0.25.
    const float t = (x - p.x) / width;
    switch (p.type) {
    case CurveExponential:
        if (p.z == 1.0f)
            return p.y + (q.y - p.y) * std::max(t, 0.0f);
        return p.y + (q.y - p.y) * CalculateExponentialCurvePoint(t, p.z);
    case CurveExponentialConnected:
        return p.y + (q.y - p.y) * CalculateExponentialConnectedCurvePoint(t, p.z);
    case CurveSinc:
        return p.y + (q.y - p.y) * CalculateSincCurvePoint(t);
    case CurveBrickwall:
        return q.y;
    case CurveSincDown:
        return q.y + (p.y - q.y) * CalculateSincDownCurvePoint(t);
    case CurveBrickwallDown:
        return p.y;
    // The power runs backwards from the right end: going from 1 to 0 with z = 2, t = 0.5 gives
    // 0.5^2 = 0.25.
    case CurveExponentialDown:
        return q.y + (p.y - q.y) * std::pow(std::max(1.0f - t, 0.0f), p.z);
    }
    // Reached by type numbers without a case, which Unflatten can bring in because it casts the
    // stored number unchecked.
    return 0.0f;
}

int MultiSegmentCurve::LocateCurvePointIndex(float x, bool& inside) const
{
    inside = false;
    const int count = points.CountItems();
    if (count == 0)
        return -1;
    if (count == 1)
        return 0;
    const CurvePoint* p = points.Data();
    // Segments are half open, so a position on a shared x belongs to the later point: with points
    // at 0, 1, 1, 2, x = 1 gives index 2. The walk needs no sorted points; the first matching
    // segment wins.
    for (int i = 0; i < count - 1; i++) {
        if (p[i].x <= x && x < p[i + 1].x) {
            inside = true;
            return i;
        }
    }
    // Positions before the first point, at or past the last one, and NaN all end here, with inside
    // still false.
    return count - 1;
}

int MultiSegmentCurve::LocateIndex(float x, bool& inside) const
{
    return LocateCurvePointIndex(x, inside);
}

CurvePoint* MultiSegmentCurve::LocateCurvePoint(float x, bool& inside)
{
    const int i = LocateCurvePointIndex(x, inside);
    return i < 0 ? nullptr : points.Data() + i;
}

const CurvePoint* MultiSegmentCurve::LocateCurvePoint(float x, bool& inside) const
{
    const int i = LocateCurvePointIndex(x, inside);
    return i < 0 ? nullptr : points.Data() + i;
}

float MultiSegmentCurve::GetValue(float x) const
{
    const int count = points.CountItems();
    if (count == 0)
        return 0.0f;
    float value;
    if (count == 1) {
        value = points.Data()[0].y;
    } else {
        bool inside = false;
        const int i = LocateCurvePointIndex(x, inside);
        // Outside the curve the last point's value holds on both sides, so a position before the
        // first point also reads the last y, not the first.
        value = inside ? InterpolateCurve(i, x) : points.Data()[count - 1].y;
    }
    return AddRandomOffset(value, x);
}

float MultiSegmentCurve::AddRandomOffset(float value, float x) const
{
    const int n = random_values.CountItems();
    // A curve switched on without values, or with density 0 (whose step
    // would be a division by zero), adds nothing.
    if (!randomized || n == 0 || one_per_density == 0.0f)
        return value;
    // The position counted in random values. With density 10, x = 25 gives a = 2.5, the midpoint
    // between r[2] and r[3].
    const float a = x * one_per_density;
    // Compared as floats before any conversion: a huge or NaN position must
    // not reach the float-to-int conversion. NaN and a < 0 add nothing.
    if (!(a >= 0.0f))
        return value;
    const float* r = random_values.Data();
    // Past the last value the offset stays constant. This test also keeps r[i + 1] below within
    // the array, and with a single value it takes every remaining position.
    if (a >= static_cast<float>(n - 1))
        return value + r[n - 1];
    const int i = static_cast<int>(a);
    return value + r[i] + (a - static_cast<float>(i)) * (r[i + 1] - r[i]);
}

// --- Reader ---------------------------------------------------------------------

MultiSegmentCurveReader::MultiSegmentCurveReader(const MultiSegmentCurve& curve)
    : fCurve(curve), fPoints(curve.points.Data()), fCount(curve.points.CountItems())
{
    // Equal neighbours count as ordered, while a NaN x or fewer than two points does not. Locate's
    // binary search and the counting in SegmentOf depend on this, so GetValues reads curves that
    // fail it one position at a time.
    fInOrder = fCount >= 2;
    for (int i = 0; fInOrder && i < fCount - 1; i++)
        fInOrder = fPoints[i].x <= fPoints[i + 1].x;
    fRandom =
        curve.randomized && curve.random_values.CountItems() > 0 && curve.one_per_density != 0.0f;
    // True when every segment can be written as start + rise x max(t, 0), the one form the
    // four-lane loop computes. Brickwalls fit with a rise of 0. The first segment that does not
    // fit ends the loop, leaving the tables partly filled, so they may be read only while this is
    // true.
    fStraight = fInOrder && fCount <= kCountedPoints;
    for (int i = 0; fStraight && i < fCount - 1; i++) {
        const CurvePoint& p = fPoints[i];
        const CurvePoint& q = fPoints[i + 1];
        fLeft[i] = p.x;
        fWidth[i] = q.x - p.x;
        switch (p.type) {
        case CurveExponential:
        case CurveExponentialConnected:
            // Both are straight at z = 1; inside the segment t >= 0, so the
            // connected shape's t is max(t, 0) too.
            fStraight = p.z == 1.0f;
            fStart[i] = p.y;
            fRise[i] = q.y - p.y;
            break;
        case CurveBrickwall:
            fStart[i] = q.y;
            fRise[i] = 0.0f;
            break;
        case CurveBrickwallDown:
            fStart[i] = p.y;
            fRise[i] = 0.0f;
            break;
        default:
            fStraight = false;
            break;
        }
    }
}

bool MultiSegmentCurveReader::Locate(float x)
{
    // In ascending order the segments [x(i), x(i + 1)) do not overlap, so
    // the one found here is the one GetValue's walk finds first.
    if (!(fPoints[0].x <= x && x < fPoints[fCount - 1].x))
        return false;
    // The first point above x closes the segment, so the one before it opens it. The range test
    // above guarantees that both exist, and points sharing an x resolve to the last of them, as in
    // the curve's own walk.
    const CurvePoint* above = std::upper_bound(
        fPoints, fPoints + fCount, x, [](float v, CurvePoint const& p) { return v < p.x; });
    fSegment = static_cast<int>(above - fPoints) - 1;
    return true;
}

namespace
{

// where mask: a, else b.
__m128 Select(__m128 mask, __m128 a, __m128 b)
{
    // Works bit by bit, so each lane of the mask must be all ones or all zeros, as the SSE
    // comparisons produce.
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

} // namespace

// Requires x to lie at or after the first point and before the last. It may update fSegment, so
// threads must not share a reader.
int MultiSegmentCurveReader::SegmentOf(float x)
{
    if (fCount <= kCountedPoints) {
        // The points at or below x past the first; in ascending order that
        // is the index of the segment [x(i), x(i + 1)) holding x, as Locate
        // finds it.
        int segment = 0;
        // The last point is left out, so the result is at most fCount - 2 and always has a right
        // neighbour.
        for (int i = 1; i < fCount - 1; i++)
            segment += fPoints[i].x <= x ? 1 : 0;
        return segment;
    }
    // The segment found last time is tried first, so a run of nearby positions needs no new
    // search.
    if (!(fPoints[fSegment].x <= x && x < fPoints[fSegment + 1].x))
        Locate(x);
    return fSegment;
}

float MultiSegmentCurveReader::InterpolateAt(int i, float x) const
{
    const CurvePoint& p = fPoints[i];
    const CurvePoint& q = fPoints[i + 1];
    // No test for zero width is needed: SegmentOf returns a segment with p.x <= x < q.x, whose
    // width is above 0. The cases must give the same values as InterpolateCurve, which handles the
    // remaining types.
    const float t = (x - p.x) / (q.x - p.x);
    switch (p.type) {
    case CurveExponential:
        if (p.z == 1.0f)
            return p.y + (q.y - p.y) * std::max(t, 0.0f);
        return p.y + (q.y - p.y) * MultiSegmentCurve::CalculateExponentialCurvePoint(t, p.z);
    case CurveExponentialConnected:
        return p.y +
               (q.y - p.y) * MultiSegmentCurve::CalculateExponentialConnectedCurvePoint(t, p.z);
    case CurveBrickwall:
        return q.y;
    case CurveBrickwallDown:
        return p.y;
    default:
        return fCurve.InterpolateCurve(i, x);
    }
}

void MultiSegmentCurveReader::GetValues(const float* x, float* out, int n)
{
    if (!fInOrder) {
        for (int i = 0; i < n; i++)
            out[i] = GetValue(x[i]);
        return;
    }
    const float first = fPoints[0].x;
    const float last = fPoints[fCount - 1].x;
    const float lastValue = fPoints[fCount - 1].y;
    int i = 0;
    if (fStraight) {
        // Each lane takes the coefficients of the last segment starting at
        // or below its x (the count SegmentOf makes), chosen by masks; a
        // zero-width segment is always passed over by the one after it.
        const __m128 low = _mm_set1_ps(first);
        const __m128 high = _mm_set1_ps(last);
        const __m128 outside = _mm_set1_ps(lastValue);
        for (; i + 4 <= n; i += 4) {
            const __m128 v = _mm_loadu_ps(x + i);
            __m128 left = _mm_set1_ps(fLeft[0]);
            __m128 width = _mm_set1_ps(fWidth[0]);
            __m128 start = _mm_set1_ps(fStart[0]);
            __m128 rise = _mm_set1_ps(fRise[0]);
            // Later segments overwrite earlier ones while they start at or below the lane. With
            // starts 0, 1 and 2, a lane at 1.5 takes segment 1 and keeps it.
            for (int k = 1; k < fCount - 1; k++) {
                const __m128 at = _mm_set1_ps(fLeft[k]);
                const __m128 m = _mm_cmple_ps(at, v);
                left = Select(m, at, left);
                width = Select(m, _mm_set1_ps(fWidth[k]), width);
                start = Select(m, _mm_set1_ps(fStart[k]), start);
                rise = Select(m, _mm_set1_ps(fRise[k]), rise);
            }
            // Lanes outside the curve may divide by a zero width or carry NaN here; the final
            // Select replaces their results with the last point's value.
            const __m128 t = _mm_max_ps(_mm_div_ps(_mm_sub_ps(v, left), width), _mm_setzero_ps());
            const __m128 value = _mm_add_ps(start, _mm_mul_ps(rise, t));
            // Also false for NaN, which reads the last point's value.
            const __m128 inside = _mm_and_ps(_mm_cmple_ps(low, v), _mm_cmplt_ps(v, high));
            _mm_storeu_ps(out + i, Select(inside, value, outside));
        }
    }
    // Handles the up to three positions left over by the groups of four, or all of them when the
    // curve is not straight.
    for (; i < n; i++) {
        const float xi = x[i];
        float value = lastValue;
        if (first <= xi && xi < last)
            value = InterpolateAt(SegmentOf(xi), xi);
        out[i] = value;
    }
    // Applied to every position, outside the curve too, as GetValue does. x is read again after
    // out has been filled, so the two arrays must not overlap.
    if (fRandom) {
        for (int k = 0; k < n; k++)
            out[k] = fCurve.AddRandomOffset(out[k], x[k]);
    }
}

// --- Editing ------------------------------------------------------------------

int MultiSegmentCurve::AddPoint(float x, float y, float z, CurveType type, bool highlighted)
{
    const int count = points.CountItems();
    const CurvePoint* p = points.Data();
    // Appending is the default: it serves an empty curve, an x at or past the last point, and NaN.
    // A new point sharing an existing x goes after it: adding 10 to 0, 10, 20 gives index 2.
    int index = count;
    if (count == 1) {
        index = x < p[0].x ? 0 : 1;
    } else if (count > 1) {
        if (x < p[0].x) {
            index = 0;
        } else {
            for (int i = 0; i < count - 1; i++) {
                if (p[i].x <= x && x < p[i + 1].x) {
                    index = i + 1;
                    break;
                }
            }
        }
    }
    points.AddItem(CurvePoint{x, y, z, type, highlighted}, index);
    return index;
}

void MultiSegmentCurve::RemovePoint(int n, bool allowLast)
{
    const int count = points.CountItems();
    // The first point cannot be removed, so this method never empties a curve.
    if (n <= 0 || n >= count)
        return;
    if (n == count - 1 && !allowLast)
        return;
    points.RemoveItem(n);
}

void MultiSegmentCurve::ResetTo(float x, float y, float z, CurveType type)
{
    points.SetCount(0);
    points.AddItem(CurvePoint{x, y, z, type, false});
    // Only the switch is cleared; the random values, seeds and settings stay for a later
    // EnableRandomization.
    randomized = false;
}

void MultiSegmentCurve::SetDensity(int value)
{
    density = value;
    // A reciprocal of 0 marks density 0, and both AddRandomOffset and the reader test for it to
    // skip the offset.
    one_per_density = value != 0 ? 1.0f / static_cast<float>(value) : 0.0f;
}

void MultiSegmentCurve::SetupRandomValues(int count, unsigned long long seed1,
                                          unsigned long long seed2, int densityValue, float amount,
                                          float damping)
{
    random_count = count;
    random_seed.s0 = seed1;
    random_seed.s1 = seed2;
    SetDensity(densityValue);
    random_amount = amount;
    random_damping = damping;

    // Only the table's length is limited. random_count keeps the number as given, so Flatten
    // writes back the caller's setting.
    const int n = std::clamp(count, 0, kMaxRandomValues);
    random_values.setsize(n);
    random_values.SetCount(n);
    // The generator runs on a copy, leaving random_seed at its starting point, so the same seeds
    // and settings rebuild the same values.
    rnd_context state{seed1, seed2};
    float* values = random_values.Data();
    for (int k = 0; k < n; k++) {
        const float r = rndflt_local(&state);
        // Later values shrink as a power of their place: with amount 0.5 and damping 1, the fourth
        // is r x 0.5 / 4 = 0.125 r. Counting from 1 avoids raising 0 to a negative power.
        values[k] = r * amount * std::pow(static_cast<float>(k + 1), -damping);
    }
}

void MultiSegmentCurve::SetupNewRandomValues(int count, int densityValue, float amount,
                                             float damping)
{
    const unsigned long long seed1 = rnd32bit() ^ 0xAAAAAAAAu;
    const unsigned long long seed2 = rnd32bit() ^ 0xAAAAAAAAu;
    SetupRandomValues(count, seed1, seed2, densityValue, amount, damping);
}

void MultiSegmentCurve::EnableRandomization(bool on, bool newSeed)
{
    randomized = on;
    if (!on)
        return;
    // Two zero seeds mean that none has been set, so new ones are drawn even when the caller asked
    // to keep the old. Either way the values are rebuilt from the current settings.
    if (!newSeed && (random_seed.s0 != 0 || random_seed.s1 != 0))
        SetupRandomValues(random_count, random_seed.s0, random_seed.s1, density, random_amount,
                          random_damping);
    else
        SetupNewRandomValues(random_count, density, random_amount, random_damping);
}

void MultiSegmentCurve::Mutate(float amount, int what, bool limitToOne)
{
    const int count = points.CountItems();
    if (count == 0)
        return;
    CurvePoint* p = points.Data();
    auto around = [](float v, float s) { return GetRandomValueBetween(v - s, v + s, nullptr); };
    auto mutateY = [&](CurvePoint& point) {
        // The bits of what choose the coordinates to change: 1 for y, 2 for x and 4 for z.
        if ((what & 1) == 0)
            return;
        // The spread is proportional to the value: y = 0.8 with amount 0.5 is drawn from 0.8 - 0.2
        // to 0.8 + 0.2.
        float y = around(point.y, 0.5f * point.y * amount);
        if (y < 0.0f)
            y = 0.0f;
        if (limitToOne && y > 1.0f)
            y = 1.0f;
        point.y = y;
    };
    auto mutateZ = [&](CurvePoint& point) {
        if ((what & 4) == 0)
            return;
        point.z = std::clamp(around(point.z, 0.5f * point.z * amount), 0.0f, 1.0f);
    };

    if ((what & 2) == 0) {
        for (int i = 0; i < count; i++) {
            mutateY(p[i]);
            mutateZ(p[i]);
        }
        return;
    }
    mutateY(p[0]);
    mutateZ(p[0]);
    for (int i = 1; i < count; i++) {
        mutateY(p[i]);
        // The first and last points keep their x, so the curve's span does not change.
        if (i < count - 1) {
            // The left neighbour has already moved and the right one has not. Clamping between
            // their current positions keeps ordered points in order. With neighbours at 0 and 10
            // and amount 0.2, a point at 4 is drawn from 3 to 5.
            const float low = p[i - 1].x;
            const float high = p[i + 1].x;
            const float x = around(p[i].x, 0.5f * (high - low) * amount);
            // Not std::clamp: it requires low <= high, which a curve read
            // from a damaged record need not satisfy.
            p[i].x = std::min(std::max(x, low), high);
        }
        mutateZ(p[i]);
    }
}

// --- Record -----------------------------------------------------------------

int MultiSegmentCurve::Flatten(PBuffer& buffer) const
{
    PCheckedWriter out(buffer);
    out.Put(kRecordTag);
    out.Put(kRecordVersion);
    out.Put(static_cast<int32_t>(points.CountItems()));
    // The highlighted flag is not stored; Unflatten clears it. Fields are written in the order
    // Unflatten reads them, so a change here needs the same change there and in the byte-count
    // constants it checks against.
    for (const CurvePoint& point : points) {
        out.Put(point.x);
        out.Put(point.y);
        out.Put(point.z);
        out.Put(static_cast<int32_t>(point.type));
    }
    out.Put(static_cast<int32_t>(randomized ? 1 : 0));
    out.Put(random_count);
    out.Put(density);
    out.Put(random_amount);
    out.Put(random_damping);
    out.Put(static_cast<unsigned long long>(random_seed.s0));
    out.Put(static_cast<unsigned long long>(random_seed.s1));
    return out.Finish();
}

int MultiSegmentCurve::Unflatten(PBuffer& buffer)
{
    PCheckedReader in(buffer);
    if (in.GetRecordHeader(kRecordTag, kRecordVersion, kRecordHeaderBytes + kRecordTrailerBytes) !=
        0)
        return -1;
    int32_t n = 0;
    in.Get(n);
    // The count is checked against what remains before anything is
    // allocated: a hostile count cannot ask for more than the record holds.
    if (n < 0 || n > (buffer.Remaining() - kRecordTrailerBytes) / kPointBytes)
        return in.Reject();

    // Points are collected in a local array, so a record rejected above leaves the curve as it
    // was.
    TArray<CurvePoint> read(n, 128);
    for (int k = 0; k < n; k++) {
        CurvePoint point;
        int32_t type = 0;
        in.Get(point.x);
        in.Get(point.y);
        in.Get(point.z);
        in.Get(type);
        point.type = static_cast<CurveType>(type);
        point.highlighted = false;
        read.AddItem(point);
    }
    int32_t randomizedWord = 0;
    int32_t count = 0;
    int32_t densityValue = 1;
    float amount = 1.0f;
    float damping = 0.0f;
    unsigned long long seed1 = 0;
    unsigned long long seed2 = 0;
    in.Get(randomizedWord);
    in.Get(count);
    in.Get(densityValue);
    in.Get(amount);
    in.Get(damping);
    in.Get(seed1);
    in.Get(seed2);

    points = std::move(read);
    randomized = randomizedWord != 0;
    random_count = count;
    random_amount = amount;
    random_damping = damping;
    random_seed.s0 = seed1;
    random_seed.s1 = seed2;
    SetDensity(densityValue);
    // With randomisation off, the old random_values remain but are not read, and
    // EnableRandomization rebuilds them from the loaded seeds and settings before they are used
    // again.
    if (randomized)
        SetupRandomValues(count, seed1, seed2, densityValue, amount, damping);
    return 0;
}
