#include "engine/shaping/FreqEnvelopeArray.h"

#include "engine/parameters/MIDIParameter.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

// Gives `array` exactly `count` elements whose values the caller overwrites,
// keeping its storage when it is large enough (the audio thread blends into
// a working envelope it keeps). Contents are not preserved on growth.
template <typename T> void SetCountForOverwrite(TArray<T>& array, int count)
{
    if (count > array.Capacity()) {
        array.SetCount(0);
        array.check_if_resizing_is_needed_and_resize(count);
    }
    array.SetCount(count);
}

// The random value of `curve` at x, read as evaluation reads it: linear
// between neighbouring values (value k sits at x = k x density), the first
// value before the start, the last one past the end, 0 without values.
float RandomValueAt(const MultiSegmentCurve& curve, double x)
{
    const int count = curve.random_values.CountItems();
    if (count == 0)
        return 0.0f;
    const float* values = curve.random_values.Data();
    const double a = x * double(curve.one_per_density);
    // Also catches NaN, before any conversion to an integer.
    if (!(a > 0.0))
        return values[0];
    if (a >= double(count - 1))
        return values[count - 1];
    const int i = static_cast<int>(a);
    const float fraction = static_cast<float>(a - i);
    return values[i] + fraction * (values[i + 1] - values[i]);
}

// The layout under which `out`'s blended random values are read: the
// density (and count) of the table they were laid out by. Without it `out`
// would read them with whatever density it happened to hold before.
void TakeRandomLayout(const MultiSegmentCurve& from, MultiSegmentCurve& out, int valueCount)
{
    out.density = from.density;
    out.one_per_density = from.one_per_density;
    out.random_count = from.random_count;
    SetCountForOverwrite(out.random_values, valueCount);
    out.randomized = true;
}

void BlendRandomValues(const MultiSegmentCurve& a, const MultiSegmentCurve& b, float t,
                       MultiSegmentCurve& out)
{
    if (!a.randomized && !b.randomized) {
        out.EnableRandomization(false, false);
        return;
    }
    const float u = 1.0f - t;
    const int countA = a.random_values.CountItems();
    const int countB = b.random_values.CountItems();

    if (a.randomized != b.randomized) {
        const MultiSegmentCurve& only = a.randomized ? a : b;
        const float weight = a.randomized ? u : t;
        const int count = a.randomized ? countA : countB;
        TakeRandomLayout(only, out, count);
        const float* from = only.random_values.Data();
        float* to = out.random_values.Data();
        for (int k = 0; k < count; k++)
            to[k] = from[k] * weight;
        return;
    }

    if (a.random_count == b.random_count) {
        // Value by value; the tables normally have the same length, and an
        // index past a shorter one reads its last value (an empty one 0).
        const int count = std::max(countA, countB);
        TakeRandomLayout(a, out, count);
        const float* valuesA = a.random_values.Data();
        const float* valuesB = b.random_values.Data();
        float* to = out.random_values.Data();
        for (int k = 0; k < count; k++) {
            const float va = countA > 0 ? valuesA[std::min(k, countA - 1)] : 0.0f;
            const float vb = countB > 0 ? valuesB[std::min(k, countB - 1)] : 0.0f;
            to[k] = u * va + t * vb;
        }
        return;
    }

    // Different counts: the shorter table is resampled at the x positions
    // of the longer one's values. The result has the longer one's length
    // and density.
    const bool aIsLonger = countA >= countB;
    const MultiSegmentCurve& longer = aIsLonger ? a : b;
    const MultiSegmentCurve& shorter = aIsLonger ? b : a;
    const int count = longer.random_values.CountItems();
    TakeRandomLayout(longer, out, count);
    const float* from = longer.random_values.Data();
    float* to = out.random_values.Data();
    for (int k = 0; k < count; k++) {
        const float own = from[k];
        const float stretched = RandomValueAt(shorter, double(k) * double(longer.density));
        const float va = aIsLonger ? own : stretched;
        const float vb = aIsLonger ? stretched : own;
        to[k] = u * va + t * vb;
    }
}

void BlendInto(const FreqEnvelope& a, const FreqEnvelope& b, float t, FreqEnvelope& out)
{
    const int count = a.curve.points.CountItems();
    if (count != b.curve.points.CountItems()) {
        out = a;
        return;
    }
    SetCountForOverwrite(out.curve.points, count);
    const CurvePoint* pointsA = a.curve.points.Data();
    const CurvePoint* pointsB = b.curve.points.Data();
    CurvePoint* pointsOut = out.curve.points.Data();
    const float u = 1.0f - t;
    for (int i = 0; i < count; i++) {
        CurvePoint blended;
        blended.x = u * pointsA[i].x + t * pointsB[i].x;
        blended.y = u * pointsA[i].y + t * pointsB[i].y;
        blended.z = u * pointsA[i].z + t * pointsB[i].z;
        blended.type = pointsA[i].type;
        blended.highlighted = false;
        pointsOut[i] = blended;
    }
    out.freq_mapping = a.freq_mapping;
    BlendRandomValues(a.curve, b.curve, t, out.curve);
}

} // namespace

int FreqEnvelopeArray::Flatten(PBuffer& buffer) const
{
    PCheckedWriter out(buffer);
    out.Put(kRecordTag);
    out.Put(kRecordVersion);
    out.Put(static_cast<uint32_t>(0));
    out.Put(0.0f);
    out.Put(static_cast<uint32_t>(0));
    out.Put(static_cast<int32_t>(envelopes.CountItems()));
    // Nothing more is written once the record is cut short: it is dropped.
    for (const FreqEnvelope& envelope : envelopes) {
        if (out.Failed())
            break;
        out.Merge(envelope.Flatten(buffer));
    }
    return out.Finish();
}

int FreqEnvelopeArray::Unflatten(PBuffer& buffer)
{
    PCheckedReader in(buffer);
    if (in.GetRecordHeader(kRecordTag, kRecordVersion, kRecordHeaderBytes) != 0)
        return -1;
    uint32_t reserved = 0;
    float reservedFloat = 0.0f;
    int32_t n = 0;
    in.Get(reserved);
    in.Get(reservedFloat);
    in.Get(reserved);
    in.Get(n);
    // Every keyframe record takes at least kMinRecordBytes, so a count the
    // remaining bytes cannot hold is refused before anything is allocated.
    if (n < 0 || n > buffer.Remaining() / FreqEnvelope::kMinRecordBytes)
        return in.Reject();

    TArray<FreqEnvelope> read(n, 128);
    bool damaged = false;
    int64_t randomValues = 0;
    for (int k = 0; k < n; k++) {
        FreqEnvelope* keyframe = read.AddItemDirect();
        // A refused record leaves the position at its start, and its length
        // is unknown: the keyframes after it cannot be located and stay
        // default keyframes too.
        if (damaged)
            continue;
        if (keyframe->Unflatten(buffer) != 0) {
            damaged = true;
            continue;
        }
        randomValues += keyframe->curve.random_values.CountItems();
        if (randomValues > kMaxRandomValuesPerRecord) {
            *keyframe = FreqEnvelope(); // releases the values
            damaged = true;
        }
    }
    envelopes = std::move(read);
    return damaged ? -1 : 0;
}

void FreqEnvelopeArray::GetEnvelope(uint64_t, FreqEnvelope& out, int8_t note, int voice)
{
    if (position_parameter == nullptr)
        return;
    // The int8 note -1 is the 255 that stands for no note.
    const float position = position_parameter->GetValue(static_cast<uint8_t>(note)) * 0.01f;
    GetEnvelope(position, out, voice);
}

void FreqEnvelopeArray::GetEnvelope(float position, FreqEnvelope& out, int voice)
{
    if (voice >= 0 && voice < std::min<int>(live_slot_count, kMaxLiveSlots)) {
        LiveSlot& slot = live_slots[size_t(voice)];
        slot.live_position = position;
        slot.live_countdown = live_hold;
    }
    GetEnvelopeLowLevel(position, out);
}

void FreqEnvelopeArray::GetEnvelopeLowLevel(float position, FreqEnvelope& out) const
{
    const int count = envelopes.CountItems();
    if (count == 0)
        return;
    const FreqEnvelope* keyframes = envelopes.Data();
    // Written as negations so that a NaN position takes the first keyframe
    // instead of falling through every comparison.
    if (!(position > keyframes[0].position)) {
        out = keyframes[0];
        return;
    }
    if (!(position < keyframes[count - 1].position)) {
        out = keyframes[count - 1];
        return;
    }
    for (int k = 1; k < count; k++) {
        const FreqEnvelope& after = keyframes[k];
        if (!(after.position >= position))
            continue;
        if (after.position == position) {
            out = after;
        } else {
            const FreqEnvelope& before = keyframes[k - 1];
            InterpolatePointByPoint(before, after,
                                    (position - before.position) / (after.position - before.position),
                                    out);
        }
        return;
    }
    // Unreachable for finite positions (the last keyframe qualifies); kept
    // for keyframe positions that compare with nothing.
    out = keyframes[count - 1];
}

void FreqEnvelopeArray::InterpolatePointByPoint(const FreqEnvelope& a, const FreqEnvelope& b,
                                                float t, FreqEnvelope& out)
{
    if (&out == &a || &out == &b) {
        // Blending in place would overwrite inputs still to be read when
        // storage has to grow; go through a copy (this allocates, which no
        // rendering path does: they blend keyframes into working envelopes).
        FreqEnvelope blended(out);
        BlendInto(a, b, t, blended);
        out = blended;
        return;
    }
    BlendInto(a, b, t, out);
}

void FreqEnvelopeArray::SetFreqMapping(FreqMapping mapping)
{
    for (FreqEnvelope& envelope : envelopes)
        envelope.freq_mapping = mapping;
}

FreqMapping FreqEnvelopeArray::GetFreqMapping() const
{
    if (envelopes.IsEmpty())
        return FreqMappingHarmonic;
    return envelopes.Data()[0].freq_mapping;
}

int FreqEnvelopeArray::AddEnvelope(float position, bool copyPrevious, bool select)
{
    const int count = envelopes.CountItems();
    if (count == 0)
        return -1;
    int before = -1;
    while (before + 1 < count && envelopes[before + 1].position < position)
        before++;

    FreqEnvelope added;
    int index = 0;
    if (before >= 0) {
        const FreqEnvelope& previous = envelopes[before];
        if (copyPrevious || before == count - 1) {
            added = previous;
        } else {
            const FreqEnvelope& next = envelopes[before + 1];
            InterpolatePointByPoint(previous, next,
                                    (position - previous.position) / (next.position - previous.position),
                                    added);
        }
        added.position = position;
        index = before + 1;
    } else {
        added = envelopes[0];
        added.position = 0.0f;
        index = 0;
    }
    added.freq_mapping = envelopes[0].freq_mapping;
    added.selected = false;
    if (select) {
        for (FreqEnvelope& envelope : envelopes)
            envelope.selected = false;
        added.selected = true;
    }
    envelopes.AddItem(std::move(added), index);
    return index;
}

void FreqEnvelopeArray::AddPointInOtherCurves(const MultiSegmentCurve* curve, int index)
{
    if (curve == nullptr || index <= 0 || index >= curve->points.CountItems())
        return;
    const int count = curve->points.CountItems();
    const CurvePoint added = curve->points[index];
    const CurvePoint split = curve->points[index - 1];
    const bool isLast = index == count - 1;
    float fraction = 0.0f;
    if (!isLast) {
        const float span = curve->points[index + 1].x - split.x;
        if (span != 0.0f)
            fraction = (added.x - split.x) / span;
    }
    for (FreqEnvelope& envelope : envelopes) {
        MultiSegmentCurve& other = envelope.curve;
        const int otherCount = other.points.CountItems();
        if (&other == curve || otherCount == 0)
            continue;
        if (!isLast) {
            // A curve with fewer points than it should have is read at its
            // last point, as the point list clamps its indexes.
            const float x0 = other.points[std::min(index - 1, otherCount - 1)].x;
            const float x1 = other.points[std::min(index, otherCount - 1)].x;
            (void)other.AddPoint(x0 + (x1 - x0) * fraction, added.y, split.z, split.type, false);
        } else {
            const float lastX = other.points[otherCount - 1].x;
            const float x = added.x > lastX ? added.x : lastX + 5.0f;
            (void)other.AddPoint(x, added.y, added.z, added.type, false);
        }
    }
}

void FreqEnvelopeArray::RemovePointFromAllCurves(int index, bool allowLast)
{
    for (FreqEnvelope& envelope : envelopes)
        envelope.curve.RemovePoint(index, allowLast);
}

void FreqEnvelopeArray::RemoveAllPointsFromAllCurves()
{
    for (FreqEnvelope& envelope : envelopes) {
        if (envelope.curve.points.IsEmpty())
            continue;
        const CurvePoint first = envelope.curve.points[0];
        envelope.curve.ResetTo(first.x, first.y, first.z, first.type);
    }
}

void FreqEnvelopeArray::SetCurveTypesInAllCurves(int index, CurveType type)
{
    for (FreqEnvelope& envelope : envelopes) {
        const int count = envelope.curve.points.CountItems();
        if (count > 0)
            envelope.curve.points[std::clamp(index, 0, count - 1)].type = type;
    }
}

void FreqEnvelopeArray::Mutate(float amount, int what, bool limitToOne)
{
    for (FreqEnvelope& envelope : envelopes)
        envelope.Mutate(amount, what, limitToOne);
}

void FreqEnvelopeArray::CheckConsistency()
{
    // NaN would break the ordering the sort relies on.
    for (FreqEnvelope& envelope : envelopes)
        envelope.position = std::isnan(envelope.position) ? 0.0f
                                                           : std::clamp(envelope.position, 0.0f, 1.0f);
    std::stable_sort(envelopes.begin(), envelopes.end(),
                     [](const FreqEnvelope& a, const FreqEnvelope& b) { return a.position < b.position; });

    // The repair removes, run by run of equal positions: all keyframes at 0
    // but the last one, all at 1 but the first one, and from any other run
    // of three or more everything but its ends. Done as one compaction, so
    // that a long list does not pay a shift per removed keyframe.
    const int count = envelopes.CountItems();
    FreqEnvelope* keyframes = envelopes.Data();
    int kept = 0;
    auto keep = [&](int index) {
        if (index != kept)
            keyframes[kept] = std::move(keyframes[index]);
        kept++;
    };
    int runStart = 0;
    while (runStart < count) {
        const float value = keyframes[runStart].position;
        int runEnd = runStart;
        while (runEnd + 1 < count && keyframes[runEnd + 1].position == value)
            runEnd++;
        if (value == 0.0f) {
            keep(runEnd);
        } else if (value == 1.0f) {
            keep(runStart);
        } else if (runEnd - runStart >= 2) {
            keep(runStart);
            keep(runEnd);
        } else {
            for (int k = runStart; k <= runEnd; k++)
                keep(k);
        }
        runStart = runEnd + 1;
    }
    while (envelopes.CountItems() > kept)
        envelopes.RemoveItem(envelopes.CountItems() - 1);
}
