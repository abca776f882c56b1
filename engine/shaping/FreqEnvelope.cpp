#include "engine/shaping/FreqEnvelope.h"

#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <cstring>
#include <utility>

namespace
{

// Copies the elements of `from` into the storage `to` already has. TArray's
// own assignment always takes new storage, which the audio thread must not.
template <typename T> void CopyElements(const TArray<T>& from, TArray<T>& to)
{
    if (&from == &to)
        return;
    const int count = from.CountItems();
    to.SetCount(0);
    if (count > 0) {
        // Grows only when the capacity is short; a first growth takes at
        // least the growth step, so later copies of similar size fit.
        to.check_if_resizing_is_needed_and_resize(count);
        std::memcpy(static_cast<void*>(to.Data()), from.Data(), sizeof(T) * size_t(count));
    }
    to.SetCount(count);
}

void CopyCurve(const MultiSegmentCurve& from, MultiSegmentCurve& to)
{
    CopyElements(from.points, to.points);
    CopyElements(from.random_values, to.random_values);
    to.random_amount = from.random_amount;
    to.random_damping = from.random_damping;
    to.random_count = from.random_count;
    to.randomized = from.randomized;
    to.random_seed = from.random_seed;
    to.density = from.density;
    to.one_per_density = from.one_per_density;
}

} // namespace

FreqEnvelope& FreqEnvelope::operator=(const FreqEnvelope& other)
{
    if (this != &other) {
        CopyCurve(other.curve, curve);
        freq_mapping = other.freq_mapping;
        position = other.position;
        selected = other.selected;
    }
    return *this;
}

int FreqEnvelope::Flatten(PBuffer& buffer) const
{
    PCheckedWriter out(buffer);
    out.Put(kRecordTag);
    out.Put(kRecordVersion);
    out.Put(static_cast<int32_t>(freq_mapping));
    out.Put(position);
    out.Put(static_cast<uint32_t>(selected ? 1 : 0));
    // The curve goes only after a whole header: a header cut short is
    // dropped anyway.
    if (!out.Failed())
        out.Merge(curve.Flatten(buffer));
    return out.Finish();
}

int FreqEnvelope::Unflatten(PBuffer& buffer)
{
    PCheckedReader in(buffer);
    if (in.GetRecordHeader(kRecordTag, kRecordVersion, kRecordHeaderBytes) != 0)
        return -1;
    int32_t mapping = 0;
    float readPosition = 0.0f;
    uint32_t selectedWord = 0;
    in.Get(mapping);
    in.Get(readPosition);
    in.Get(selectedWord);

    // Read aside, so that a refused curve leaves this envelope as it was.
    MultiSegmentCurve readCurve;
    if (readCurve.Unflatten(buffer) != 0)
        return in.Reject();
    curve = std::move(readCurve);
    // Every 32-bit value is a valid FreqMapping (fixed underlying type);
    // unknown mappings are kept so that the record survives a round trip.
    freq_mapping = static_cast<FreqMapping>(mapping);
    position = readPosition;
    selected = selectedWord != 0;
    return 0;
}

void FreqEnvelope::ResetTo(float value)
{
    curve.ResetTo(0.0f, value, 1.0f, CurveExponentialConnected);
}

void FreqEnvelope::Mutate(float amount, int what, bool limitToOne)
{
    curve.Mutate(amount, what, limitToOne);
}
