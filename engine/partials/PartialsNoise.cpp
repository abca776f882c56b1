// The noise segments of a partial set: editing them and rendering them into
// partials.

#include "engine/partials/Partials.h"

#include <algorithm>
#include <cmath>

namespace
{

// One edit of a set's segments: the outermost edit on this thread tells the
// set's handler once, when it is done (a Selected variant edits many
// segments, a join removes some). The handler runs inside the edit, so
// segment edits it makes itself tell nobody.
thread_local int tEditDepth = 0;

class SegmentEdit
{
public:
    explicit SegmentEdit(Partials& set) : fSet(set) { tEditDepth++; }
    ~SegmentEdit()
    {
        if (tEditDepth == 1 && fSet.noise_edited != nullptr)
            fSet.noise_edited(fSet, fSet.noise_edited_cookie);
        tEditDepth--;
    }
    SegmentEdit(SegmentEdit const&) = delete;
    SegmentEdit& operator=(SegmentEdit const&) = delete;

private:
    Partials& fSet;
};

} // namespace

void Partials::AddNoiseSegment(NoiseSegment* segment, bool join)
{
    // A segment already in the list would end up owned twice.
    if (segment == nullptr || noise_segments.HasItem(segment))
        return;
    const SegmentEdit edit(*this);
    segment->Sort();
    if (join) {
        // The new segment's edges widen as it takes over points, so each
        // comparison uses them as they are at that moment.
        int k = 0;
        while (k < noise_segments.CountItems()) {
            NoiseSegment* existing = noise_segments.ItemAt(k);
            if (existing == nullptr) {
                k++;
                continue;
            }
            const float sl = segment->LowEdge();
            const float sh = segment->HighEdge();
            const float el = existing->LowEdge();
            const float eh = existing->HighEdge();
            bool overlaps;
            if (el != eh)
                overlaps = (el <= sl && eh > sl) || (el < sh && eh >= sh) || (el < sh && eh > sl);
            else
                overlaps = sl <= el && el < sh;
            if (!overlaps) {
                k++;
                continue;
            }
            segment->JoinWith(existing);
            noise_segments.RemoveItem(k); // deletes it
        }
    }
    noise_segments.AddItem(segment);
}

void Partials::RemoveNoiseSegment(int n)
{
    const SegmentEdit edit(*this);
    noise_segments.RemoveItem(n); // nothing for an index out of range
}

void Partials::RemoveSelectedNoiseSegments()
{
    const SegmentEdit edit(*this);
    int k = 0;
    while (k < noise_segments.CountItems()) {
        const NoiseSegment* segment = noise_segments.ItemAt(k);
        if (segment != nullptr && segment->selected)
            noise_segments.RemoveItem(k);
        else
            k++;
    }
}

template <typename Function> void Partials::ForSelectedSegments(Function&& function)
{
    const SegmentEdit edit(*this);
    for (int k = 0; k < noise_segments.CountItems(); k++)
        if (const NoiseSegment* segment = noise_segments.ItemAt(k); segment && segment->selected)
            function(k);
}

void Partials::MultiplyNoiseSegmentWithValue(int n, float factor)
{
    const SegmentEdit edit(*this);
    if (NoiseSegment* segment = Segment(n))
        segment->MultiplyAmplitudes(factor);
}

float Partials::MultiplySelectedNoiseSegmentsWithValue(float factor)
{
    ForSelectedSegments([&](int k) { MultiplyNoiseSegmentWithValue(k, factor); });
    return factor;
}

void Partials::ScaleNoiseSegmentWithValue(int n, float factor)
{
    const SegmentEdit edit(*this);
    NoiseSegment* segment = Segment(n);
    if (segment == nullptr || segment->points.IsEmpty())
        return;
    const float centre = (segment->LowEdge() + segment->HighEdge()) / 2.0f;
    for (FreqAmpl& point : segment->points)
        point.frequency = (point.frequency - centre) * factor + centre;
}

float Partials::ScaleSelectedNoiseSegmentsWithValue(float factor)
{
    ForSelectedSegments([&](int k) { ScaleNoiseSegmentWithValue(k, factor); });
    return factor;
}

void Partials::MoveNoiseSegmentWithValue(int n, float factor)
{
    const SegmentEdit edit(*this);
    if (NoiseSegment* segment = Segment(n))
        for (FreqAmpl& point : segment->points)
            point.frequency *= factor;
}

float Partials::MoveSelectedNoiseSegmentsWithValue(float factor)
{
    ForSelectedSegments([&](int k) { MoveNoiseSegmentWithValue(k, factor); });
    return factor;
}

void Partials::MoveNoiseSegmentByOffset(int n, float offset)
{
    const SegmentEdit edit(*this);
    if (NoiseSegment* segment = Segment(n))
        for (FreqAmpl& point : segment->points)
            point.frequency += offset;
}

float Partials::MoveSelectedNoiseSegmentsByOffset(float offset)
{
    ForSelectedSegments([&](int k) { MoveNoiseSegmentByOffset(k, offset); });
    return offset;
}

void Partials::ConvertNoiseSegment(int n, Shape shape)
{
    const SegmentEdit edit(*this);
    NoiseSegment* segment = Segment(n);
    if (segment == nullptr || segment->points.IsEmpty())
        return;
    const float peak = segment->GetMaxAmplitude();
    const float low = segment->LowEdge();
    const float high = segment->HighEdge();
    TArray<FreqAmpl>& points = segment->points;
    points.SetCount(0);
    if (shape == Shape::Rectangle) {
        points.AddItem({low, peak});
        points.AddItem({high, peak});
        return;
    }
    // The span is divided by 160, not 159: the last point lies one step
    // below the old high edge.
    constexpr int kPoints = 160;
    // sin(x)/x is lowest (about -0.21722892) near x = 4.5; the lift brings
    // the edges to 0 and the scale (1 / 1.21722892) the centre back to 1.
    constexpr float kSincWidth = 4.5f;
    constexpr float kSincLift = 0.21722892f;
    constexpr float kSincScale = 0.82153815f;
    const float top = std::max(20.0f * std::log10(peak), -100.0f);
    const float slopeDb = shape == Shape::Brown ? 6.0f : 3.0f;
    const float centre = (low + high) / 2.0f;
    points.check_if_resizing_is_needed_and_resize(kPoints);
    for (int k = 0; k < kPoints; k++) {
        const float f = low + static_cast<float>(k) * (high - low) / static_cast<float>(kPoints);
        float amplitude = 0.0f;
        if (shape == Shape::Sinc) {
            const float m = (f - centre) / (high - centre);
            if (m == 0.0f)
                amplitude = peak;
            else if (m >= -1.0f && m <= 1.0f)
                amplitude =
                    peak * (std::sin(kSincWidth * m) / (kSincWidth * m) + kSincLift) * kSincScale;
        } else {
            const float level = top - slopeDb * std::log2(f / low);
            if (level > -100.0f)
                amplitude = std::pow(10.0f, level / 20.0f);
        }
        points.AddItem({f, amplitude});
    }
}

void Partials::ConvertNoiseSegmentToBrown(int n)
{
    ConvertNoiseSegment(n, Shape::Brown);
}

void Partials::ConvertSelectedNoiseSegmentsToBrown()
{
    ForSelectedSegments([&](int k) { ConvertNoiseSegment(k, Shape::Brown); });
}

void Partials::ConvertNoiseSegmentToPink(int n)
{
    ConvertNoiseSegment(n, Shape::Pink);
}

void Partials::ConvertSelectedNoiseSegmentsToPink()
{
    ForSelectedSegments([&](int k) { ConvertNoiseSegment(k, Shape::Pink); });
}

void Partials::ConvertNoiseSegmentToSinc(int n)
{
    ConvertNoiseSegment(n, Shape::Sinc);
}

void Partials::ConvertSelectedNoiseSegmentsToSinc()
{
    ForSelectedSegments([&](int k) { ConvertNoiseSegment(k, Shape::Sinc); });
}

void Partials::ConvertNoiseSegmentToRectangle(int n)
{
    ConvertNoiseSegment(n, Shape::Rectangle);
}

void Partials::ConvertSelectedNoiseSegmentsToRectangle()
{
    ForSelectedSegments([&](int k) { ConvertNoiseSegment(k, Shape::Rectangle); });
}

float Partials::GetNoiseSegmentMaxAmplitude(int n) const
{
    const NoiseSegment* segment = Segment(n);
    return segment ? segment->GetMaxAmplitude() : 0.0f;
}

float Partials::GetNoiseSegmentMinFrequency(int n) const
{
    const NoiseSegment* segment = Segment(n);
    return segment ? segment->LowEdge() : 0.0f;
}

float Partials::GetNoiseSegmentMaxFrequency(int n) const
{
    const NoiseSegment* segment = Segment(n);
    return segment ? segment->HighEdge() : 0.0f;
}

float Partials::SetNoiseSegmentMaxAmplitude(int n, float value)
{
    const SegmentEdit edit(*this);
    value = std::max(value, 0.001f);
    NoiseSegment* segment = Segment(n);
    if (segment == nullptr)
        return value;
    const float peak = segment->GetMaxAmplitude();
    if (peak == 0.0f)
        return value;
    segment->MultiplyAmplitudes(value / peak);
    return value;
}

float Partials::SetNoiseSegmentMinFrequency(int n, float value)
{
    const SegmentEdit edit(*this);
    NoiseSegment* segment = Segment(n);
    if (segment == nullptr || segment->points.IsEmpty())
        return 0.0f;
    const float low = segment->LowEdge();
    const float high = segment->HighEdge();
    // An edge at or past the opposite one is refused; so is a segment of no
    // span, which has nothing to rescale.
    if (!(value < high) || !(high > low))
        return low;
    const float ratio = (high - value) / (high - low);
    for (FreqAmpl& point : segment->points)
        point.frequency = high - (high - point.frequency) * ratio;
    return value;
}

float Partials::SetNoiseSegmentMaxFrequency(int n, float value)
{
    const SegmentEdit edit(*this);
    NoiseSegment* segment = Segment(n);
    if (segment == nullptr || segment->points.IsEmpty())
        return 0.0f;
    const float low = segment->LowEdge();
    const float high = segment->HighEdge();
    if (!(value > low) || !(high > low))
        return high;
    const float ratio = (value - low) / (high - low);
    for (FreqAmpl& point : segment->points)
        point.frequency = (point.frequency - low) * ratio + low;
    return value;
}

void Partials::ResetBeforeNoiseRendering()
{
    partial_records.SetCount(0);
    count = 0;
    cleared_count = 0;
    if (simd.CountItems() > 0)
        std::fill(simd.begin(), simd.end(), 0.0f);
    extra_data_users.SetCount(0);
}

void Partials::RenderNoiseSegmentsToPartials()
{
    if (noise_set == 0)
        return;
    ResetBeforeNoiseRendering();
    // One generator for all segments, started from a copy of the stored
    // seed: later segments continue the sequence of earlier ones, and the
    // stored seed never moves, so every regeneration is identical.
    rnd_context generator = seed;
    for (int n = 0; n < noise_segments.CountItems(); n++)
        RenderNoiseSegment(n, &generator, true);
    Sort();
}

void Partials::RenderNoiseSegment(int n, rnd_context* generator, bool noiseFlag)
{
    const NoiseSegment* segment = Segment(n);
    if (segment == nullptr || segment->points.IsEmpty())
        return;
    const int partials = segment->partial_count;
    // A count below 1 renders nothing (a grid step from N - 1 <= 0 would walk
    // backwards for ever); a count of 1 is one partial spread over the span.
    if (partials < 1)
        return;
    const float low = segment->LowEdge();
    const float high = segment->HighEdge();
    float span = high - low;
    if (!(span > 0.0f))
        span = 1.0f;
    const float step = partials > 1 ? span / static_cast<float>(partials - 1) : span;
    const float jitter = 0.9f * step;
    float h = std::max(0.01f, low);
    int made = 0;
    // The amplitude follows the polyline at the grid position, not at the
    // jittered frequency. The tolerance lets the last grid point through
    // despite rounding in the repeated additions.
    while (h <= high || std::fabs(h - high) <= 0.0001f) {
        if (count >= kMaxNoisePartials)
            return;
        const float amplitude = segment->GetAmplitude(h);
        const float r1 = rndflt_local(generator);
        const float r2 = rndflt_local(generator);
        AddPartial(h + r1 * jitter, amplitude, r2, noiseFlag, false, false);
        if (++made >= partials)
            return;
        h += step;
    }
}
