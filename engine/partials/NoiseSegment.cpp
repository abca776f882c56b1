#include "engine/partials/NoiseSegment.h"

#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <algorithm>
#include <cmath>

void NoiseSegment::Init(int n, float low, float high, float amplitude)
{
    points.SetCount(0);
    if (n <= 0)
        return;
    points.check_if_resizing_is_needed_and_resize(n);
    // One point has no spacing; it sits at the low edge.
    const float step = n > 1 ? (high - low) / static_cast<float>(n - 1) : 0.0f;
    for (int k = 0; k < n; k++)
        points.AddItem({low + static_cast<float>(k) * step, amplitude});
}

float NoiseSegment::GetAmplitude(float frequency) const
{
    const int n = points.CountItems();
    if (n == 0)
        return 0.0f;
    const FreqAmpl* p = points.Data();
    if (frequency <= p[0].frequency)
        return p[0].amplitude;
    if (frequency >= p[n - 1].frequency)
        return p[n - 1].amplitude;
    for (int k = 0; k + 1 < n; k++) {
        const FreqAmpl& a = p[k];
        const FreqAmpl& b = p[k + 1];
        if (frequency >= a.frequency && frequency <= b.frequency) {
            if (a.frequency == b.frequency)
                return a.amplitude;
            const float t = (frequency - a.frequency) / (b.frequency - a.frequency);
            return a.amplitude + t * (b.amplitude - a.amplitude);
        }
    }
    return 0.0f;
}

float NoiseSegment::GetMaxAmplitude() const
{
    float peak = 0.0f;
    for (const FreqAmpl& point : points)
        peak = std::max(peak, point.amplitude);
    return peak;
}

void NoiseSegment::MultiplyAmplitudes(float factor)
{
    for (FreqAmpl& point : points)
        point.amplitude *= factor;
}

void NoiseSegment::Sort()
{
    // NaN frequencies (from a damaged record) sort last, so the comparison
    // stays a strict weak order and the sort cannot run off the array.
    std::stable_sort(points.begin(), points.end(), [](const FreqAmpl& a, const FreqAmpl& b) {
        if (std::isnan(a.frequency))
            return false;
        return std::isnan(b.frequency) || a.frequency < b.frequency;
    });
}

float NoiseSegment::LowEdge() const
{
    return points.IsEmpty() ? 0.0f : points.Data()[0].frequency;
}

float NoiseSegment::HighEdge() const
{
    return points.IsEmpty() ? 0.0f : points.Data()[points.CountItems() - 1].frequency;
}

void NoiseSegment::JoinWith(const NoiseSegment* other)
{
    if (other == nullptr || other == this)
        return;
    const float tl = LowEdge();
    const float th = HighEdge();
    const float ol = other->LowEdge();
    const float oh = other->HighEdge();
    const FreqAmpl* o = other->points.Data();
    const int on = other->points.CountItems();

    // What lies above this segment: the other's points from the first at or
    // above the high edge to its last.
    auto takeAbove = [&]() {
        int k = 0;
        while (k < on && !(o[k].frequency >= th))
            k++;
        for (; k < on; k++)
            points.AddItem(o[k]);
    };
    // What lies below: the other's points from its first while below the low
    // edge.
    auto takeBelow = [&]() {
        for (int k = 0; k < on && o[k].frequency < tl; k++)
            points.AddItem(o[k]);
    };

    if (tl >= ol && th <= oh) {
        takeAbove();
        takeBelow();
    } else if (tl <= ol && th >= oh) {
        return;
    } else if (ol <= tl && oh > tl) {
        takeBelow();
    } else if (ol <= th && oh >= th) {
        takeAbove();
    } else {
        return;
    }
    Sort();
}

void NoiseSegment::Flatten(PBuffer& buffer) const
{
    buffer += static_cast<int32_t>(kRecordTag);
    buffer += kRecordVersion;
    buffer += static_cast<int32_t>(selected ? 1 : 0);
    buffer += partial_count;
    buffer += int32_t{0};
    buffer += int32_t{0};
    buffer += 0.0f;
    buffer += 0.0f;
    buffer += static_cast<int32_t>(points.CountItems());
    for (const FreqAmpl& point : points) {
        buffer += point.frequency;
        buffer += point.amplitude;
    }
}

int NoiseSegment::Unflatten(PBuffer& buffer)
{
    // The header is fixed; the point count is then checked against what
    // remains before anything is allocated.
    PCheckedReader in(buffer);
    if (in.GetRecordHeader(kRecordTag, kRecordVersion, kRecordHeaderBytes) != 0)
        return -1;
    int32_t selectedWord = 0;
    int32_t partialCount = 0;
    int32_t reserved = 0;
    float reservedFloat = 0.0f;
    int32_t n = 0;
    in.Get(selectedWord);
    in.Get(partialCount);
    in.Get(reserved);
    in.Get(reserved);
    in.Get(reservedFloat);
    in.Get(reservedFloat);
    in.Get(n);
    if (n < 0 || n > buffer.Remaining() / kPointBytes)
        return in.Reject();

    TArray<FreqAmpl> read(n, 128);
    for (int k = 0; k < n; k++) {
        FreqAmpl point{0.0f, 0.0f};
        in.Get(point.frequency);
        in.Get(point.amplitude);
        read.AddItem(point);
    }
    points = std::move(read);
    selected = selectedWord != 0;
    partial_count = partialCount;
    return 0;
}
