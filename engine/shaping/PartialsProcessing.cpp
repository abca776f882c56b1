// Per-partial processing of the modifier modules. Every operation here runs
// on the audio thread once per slice and voice: no allocation, no locks, no
// I/O. The loops walk the oscillator store block by block and touch only the
// live lanes, so the zeroed lanes past `count` stay zero.

#include "engine/partials/Partials.h"

#include "engine/partials/LookupTables.h"
#include "engine/shaping/FreqEnvelope.h"
#include "engine/shaping/LFO.h"
#include "engine/shaping/MultiSegmentCurve.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include <limits>
#include <type_traits>

namespace
{

constexpr int kBlockFloats = Partials::kBlockFloats;

// Calls function(row pointer, live lanes) for every block holding live
// partials; lane l of block b is partial b * 8 + l.
template <typename Function> void ForEachRow(Partials& set, int row, Function&& function)
{
    float* store = set.simd.Data();
    for (int first = 0; first < set.count; first += Partials::kLanes)
        function(store + (first / Partials::kLanes) * kBlockFloats + row * Partials::kLanes,
                 std::min(Partials::kLanes, set.count - first));
}

// Calls function(block pointer, live lanes, index of lane 0).
template <typename Function> void ForEachBlock(Partials& set, Function&& function)
{
    float* store = set.simd.Data();
    for (int first = 0; first < set.count; first += Partials::kLanes)
        function(store + (first / Partials::kLanes) * kBlockFloats,
                 std::min(Partials::kLanes, set.count - first), first);
}

float* RowOf(float* block, int row)
{
    return block + row * Partials::kLanes;
}

bool ValidSlot(int slot)
{
    return slot >= 0 && slot < Partials::kExtraDataSlots;
}

// Partials that have a record; the set keeps at least `count` records, and
// this keeps the slot operations inside the records if it ever did not.
int PartialsWithRecords(const Partials& set)
{
    return std::min(set.count, set.partial_records.CountItems());
}

// Where mask: a, else b (SSE2).
__m128 SelectLanes(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// The x at which a curve over frequency is read for a partial of harmonic
// number f: f itself (harmonic mapping) or f in Hz (Hertz mapping). False
// for any other mapping.
bool MappedX(FreqMapping mapping, float f, float baseFrequency, float& x)
{
    if (mapping == FreqMappingHarmonic) {
        x = f;
        return true;
    }
    if (mapping == FreqMappingHertz) {
        x = f * baseFrequency;
        return true;
    }
    return false;
}

// The values of an envelope for the partials of a set, read in partial
// order (see MultiSegmentCurveReader); 0 for a mapping that is neither
// harmonic nor Hertz.
class EnvelopeReader
{
public:
    EnvelopeReader(const FreqEnvelope& envelope, float baseFrequency)
        : fReader(envelope.curve), fMapping(envelope.freq_mapping), fBase(baseFrequency)
    {
        // The usual curve over frequency is flat (one point, or none): one
        // value for every partial.
        const MultiSegmentCurve& curve = envelope.curve;
        const int points = curve.points.CountItems();
        const bool random = curve.randomized && curve.random_values.CountItems() > 0 &&
                            curve.one_per_density != 0.0f;
        if (fMapping != FreqMappingHarmonic && fMapping != FreqMappingHertz) {
            fConstant = true;
        } else if (points == 0 || (points == 1 && !random)) {
            fConstant = true;
            fValue = points == 0 ? 0.0f : curve.points.Data()[0].y;
        }
    }

    float At(float f)
    {
        if (fConstant)
            return fValue;
        float x = 0.0f;
        if (!MappedX(fMapping, f, fBase, x))
            return 0.0f;
        return fReader.GetValue(x);
    }

    bool Constant() const { return fConstant; }
    float ConstantValue() const { return fValue; }

    // out[l] = At(f[l]) for l below lanes.
    void Values(const float* f, float* out, int lanes)
    {
        if (fConstant) {
            for (int l = 0; l < lanes; l++)
                out[l] = fValue;
            return;
        }
        float x[Partials::kLanes];
        const float scale = fMapping == FreqMappingHertz ? fBase : 1.0f;
        if (fMapping == FreqMappingHertz) {
            for (int l = 0; l < lanes; l++)
                x[l] = f[l] * scale;
        } else {
            for (int l = 0; l < lanes; l++)
                x[l] = f[l];
        }
        fReader.GetValues(x, out, lanes);
    }

private:
    MultiSegmentCurveReader fReader;
    FreqMapping fMapping;
    float fBase;
    bool fConstant = false;
    float fValue = 0.0f; // every partial's value when fConstant
};

// Fast log2 from the float's bit pattern: the exponent and mantissa read as
// an integer, corrected by a rational fit over the mantissa. Within about
// 1e-4 of log2 for positive normal numbers.
float FastLog2(float x)
{
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const float mantissa = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F000000u);
    const float y = static_cast<float>(bits) * 1.1920929e-7f;
    return y - 124.22552f - 1.4980303f * mantissa - 1.72588f / (0.35208872f + mantissa);
}

// Octave position of a frequency in Hz, on the same [1, 2) scale as the
// harmonic form: C4 (261.6 Hz) maps to 1 and each octave above C5 is folded
// back into C4..C5. 0 Hz and below cannot be lifted into that octave (the
// doubling would never end), nor can infinity be lowered: false.
bool HertzOctavePosition(float hz, float& position)
{
    if (!(hz > 0.0f) || !std::isfinite(hz))
        return false;
    if (hz >= 523.25116f) {
        while (hz >= 2093.0046f)
            hz *= 0.125f;
        while (hz >= 523.25116f)
            hz *= 0.5f;
    } else {
        while (hz < 261.62558f)
            hz *= 2.0f;
    }
    position = 1.0f + FastLog2(hz * 0.003822256f);
    return true;
}

// The peak shape of band-pass and resonance at x within [lo, hi] of a band
// of `width` around `centre`: the position folded about the centre, so the
// shape is 1 there and 0 at both edges. Kinds other than 0..2 are handled
// by the callers. A band of width 0 holds only the centre, whose value is
// the shape's limit, 1, instead of 0 / 0.
float PeakShape(CurveType kind, float x, float centre, float lo, float width, float power)
{
    if (width == 0.0f)
        return 1.0f;
    if (kind == CurveSinc)
        return MultiSegmentCurve::CalculateSinc((x - centre) * 2.0f / width);
    const float folded = x <= centre ? x : 2.0f * centre - x;
    const float t = (std::max(lo, folded) - lo) * 2.0f / width;
    if (kind == CurveExponential)
        return MultiSegmentCurve::CalculateExponentialCurvePoint(t, power);
    return MultiSegmentCurve::CalculateExponentialConnectedCurvePoint(t, power);
}

bool SlopeKind(CurveType kind)
{
    return kind == CurveExponential || kind == CurveExponentialConnected || kind == CurveSinc ||
           kind == CurveBrickwall;
}

} // namespace

void Partials::MultiplyWithValue(float factor)
{
    if (factor == 1.0f)
        return;
    if (factor == 0.0f) {
        ZeroAllAmplitudes();
        return;
    }
    ApplyTremoloCC(factor);
}

void Partials::ApplyTremoloCC(float factor)
{
    ForEachRow(*this, kNextAmplitudeRow, [factor](float* row, int lanes) {
        for (int l = 0; l < lanes; l++)
            row[l] *= factor;
    });
}

void Partials::ZeroAllAmplitudes()
{
    ForEachRow(*this, kNextAmplitudeRow, [](float* row, int lanes) {
        for (int l = 0; l < lanes; l++)
            row[l] = 0.0f;
    });
}

void Partials::ApplyPitchBend(float factor)
{
    if (factor == 1.0f)
        return;
    ForEachRow(*this, kNextFrequencyRow, [factor](float* row, int lanes) {
        for (int l = 0; l < lanes; l++)
            row[l] *= factor;
    });
}

void Partials::ApplyPitchBendOnThis(float factor)
{
    if (factor == 1.0f)
        return;
    ForEachRow(*this, kFrequencyRow, [factor](float* row, int lanes) {
        for (int l = 0; l < lanes; l++)
            row[l] *= factor;
    });
}

void Partials::ApplyInharmonicity(float coefficient)
{
    ForEachRow(*this, kNextFrequencyRow, [coefficient](float* row, int lanes) {
        for (int l = 0; l < lanes; l++)
            row[l] *= std::sqrt(1.0f + coefficient * row[l] * row[l]);
    });
}

void Partials::OffsetPhases(float offset)
{
    ForEachBlock(*this, [offset](float* block, int lanes, int) {
        float* phase = RowOf(block, kPhaseRow);
        const float* frequency = RowOf(block, kNextFrequencyRow);
        for (int l = 0; l < lanes; l++) {
            float p = phase[l] + frequency[l] * offset;
            if (p >= kTableLength)
                p -= kTableLength;
            else if (p < 0.0f)
                p += kTableLength;
            if (p < 0.0f || p > kTableLength) {
                p = std::fmod(p, kTableLength);
                if (p < 0.0f)
                    p += kTableLength;
            }
            // The kernels convert phases to table indices; an infinite or
            // NaN phase would index far outside the sine table.
            phase[l] = std::isfinite(p) ? p : 0.0f;
        }
    });
}

void Partials::ApplyOctaveFilterCC(float l1, float l2, float l3, float l4, float l5)
{
    // A finite f of 1 or more folds onto its own mantissa: the octave
    // position 1 + M / 2^23. 1 is M = 0, 1.5 the top bit alone, the
    // quarters and eighths the top two and three bits with nothing below;
    // so the level follows from how many low bits of M are zero, tested
    // without branches. Below 1 (and 0, negatives, infinities, NaN) no
    // position matches: l5.
    ForEachBlock(*this, [=](float* block, int lanes, int) {
        float* amplitude = RowOf(block, kNextAmplitudeRow);
        const float* frequency = RowOf(block, kNextFrequencyRow);
        for (int l = 0; l < lanes; l++) {
            const float f = frequency[l];
            const uint32_t mantissa = std::bit_cast<uint32_t>(f) & 0x007FFFFFu;
            float level = (mantissa & 0x000FFFFFu) == 0 ? l4 : l5;
            level = (mantissa & 0x001FFFFFu) == 0 ? l3 : level;
            level = (mantissa & 0x003FFFFFu) == 0 ? l2 : level;
            level = mantissa == 0 ? l1 : level;
            const bool placed = f >= 1.0f && f <= std::numeric_limits<float>::max();
            amplitude[l] *= placed ? level : l5;
        }
    });
}

namespace
{

// Level index of ApplyHarmonicSetter: 0 to 7 for harmonics 1 to 8, 8 to 11
// for 12, 16, 24 and 32, 12 for everything else (compared exactly).
int HarmonicSetterIndex(float f)
{
    if (f >= 1.0f && f <= 8.0f && f == std::floor(f))
        return static_cast<int>(f) - 1;
    if (f == 12.0f)
        return 8;
    if (f == 16.0f)
        return 9;
    if (f == 24.0f)
        return 10;
    if (f == 32.0f)
        return 11;
    return 12;
}

constexpr int kHarmonicSetterOther = 12;

float OnePerSum(float sum)
{
    return sum > 0.0f ? 1.0f / sum : 1.0f;
}

} // namespace

void Partials::ApplyHarmonicSetter(bool replace, const float* levels)
{
    if (!levels)
        return;
    float sum = 0.0f;
    ForEachBlock(*this, [&](float* block, int lanes, int) {
        float* amplitude = RowOf(block, kNextAmplitudeRow);
        const float* frequency = RowOf(block, kNextFrequencyRow);
        for (int l = 0; l < lanes; l++) {
            const int index = HarmonicSetterIndex(frequency[l]);
            if (replace && index != kHarmonicSetterOther) {
                amplitude[l] = levels[index];
                sum += levels[index];
            } else {
                amplitude[l] *= levels[index];
            }
        }
    });
    if (replace)
        one_per_sum_of_amplitudes = OnePerSum(sum);
}

void Partials::ApplyEvenOddFilter(bool replace, float even, float odd, float other)
{
    float sum = 0.0f;
    ForEachBlock(*this, [&](float* block, int lanes, int) {
        float* amplitude = RowOf(block, kNextAmplitudeRow);
        const float* frequency = RowOf(block, kNextFrequencyRow);
        for (int l = 0; l < lanes; l++) {
            const float f = frequency[l];
            // Halving is exact, so a whole f is even exactly when f / 2 is
            // whole too; the test also sends infinities and NaN to `other`.
            const float half = 0.5f * f;
            float level = other;
            if (std::isfinite(f) && f == std::floor(f))
                level = half == std::floor(half) ? even : odd;
            if (replace) {
                amplitude[l] = level;
                sum += level;
            } else {
                amplitude[l] *= level;
            }
        }
    });
    if (replace)
        one_per_sum_of_amplitudes = OnePerSum(sum);
}

void Partials::ApplyRingModulation(float offsetHz)
{
    // The shift is in Hz and the rows in harmonics of the base frequency;
    // without a positive base there is no harmonic shift (a base of 0 can
    // come from a record) and dividing would write infinities.
    if (!(base_frequency > 0.0f) || !std::isfinite(base_frequency))
        return;
    const float offset = offsetHz / base_frequency;
    ForEachRow(*this, kNextFrequencyRow, [offset, offsetHz](float* row, int lanes) {
        if (offsetHz >= 0.0f) {
            for (int l = 0; l < lanes; l++)
                row[l] += offset;
        } else {
            for (int l = 0; l < lanes; l++)
                row[l] = std::fabs(row[l] + offset);
        }
    });
}

void Partials::ApplyRingModulationPartials(float offset)
{
    ForEachBlock(*this, [offset](float* block, int lanes, int) {
        float* frequency = RowOf(block, kNextFrequencyRow);
        float* amplitude = RowOf(block, kNextAmplitudeRow);
        if (offset >= 0.0f) {
            for (int l = 0; l < lanes; l++) {
                const float f = frequency[l] + offset;
                if (f >= kTableLength) {
                    frequency[l] = 0.0f;
                    amplitude[l] = 0.0f;
                } else {
                    frequency[l] = f;
                }
            }
        } else {
            for (int l = 0; l < lanes; l++)
                frequency[l] = std::fabs(frequency[l] + offset);
        }
    });
}

void Partials::ApplyPWMDuty(float duty, int type)
{
    if (type < 0 || type > 2)
        return;
    const float r = duty * kTableLength * 0.5f;
    const float* sine = sine_table;
    ForEachBlock(*this, [=](float* block, int lanes, int) {
        float* amplitude = RowOf(block, kNextAmplitudeRow);
        const float* frequency = RowOf(block, kNextFrequencyRow);
        for (int l = 0; l < lanes; l++) {
            const float f = frequency[l];
            // The product truncated toward zero, then its remainder by the
            // table length. |sin| is even, so the sign may go, which keeps
            // a negative product (negative duty) from indexing before the
            // table; the 64-bit truncation keeps products beyond 2^31 from
            // overflowing. Floats from 2^63 up (and infinity) are multiples
            // of 16384 and NaN has no index: both read entry 0.
            const float x = std::fabs(f * r);
            int index = 0;
            if (x < 0x1p63f)
                index = static_cast<int>(static_cast<int64_t>(x) & (kLookupTableSize - 1));
            float s = std::fabs(sine[index]);
            if (type == 1)
                s *= std::sqrt(f);
            else if (type == 2)
                s *= f;
            amplitude[l] *= s;
        }
    });
}

void Partials::Harmonize(float amount, int type)
{
    if (type != 1 && type != 2 && type != 4)
        return;
    const float keep = 1.0f - amount;
    const float scale = static_cast<float>(type);
    const float unscale = 1.0f / scale; // 1, 0.5 or 0.25: exact
    ForEachRow(*this, kNextFrequencyRow, [=](float* row, int lanes) {
        for (int l = 0; l < lanes; l++) {
            const float g = row[l] * scale;
            const float h = std::floor(g + 0.5f);
            row[l] = ((g - h) * keep + h) * unscale;
        }
    });
}

void Partials::CompressPartials(float amount)
{
    if (count <= 0)
        return;
    float before = 0.0f;
    ForEachRow(*this, kNextAmplitudeRow, [&before](float* row, int lanes) {
        for (int l = 0; l < lanes; l++)
            before += std::fabs(row[l]);
    });
    const float mean = before / static_cast<float>(count);
    float after = 0.0f;
    ForEachRow(*this, kNextAmplitudeRow, [&](float* row, int lanes) {
        for (int l = 0; l < lanes; l++) {
            float a = row[l];
            if (amount >= 0.0f) {
                a = a - (a - mean) * amount;
            } else {
                a = a >= mean ? a * (1.0f - amount) : a * (1.0f + amount);
                if (a < 0.0f)
                    a = 0.0f;
            }
            row[l] = a;
            after += std::fabs(a);
        }
    });
    if (after == 0.0f)
        return;
    const float ratio = before / after;
    if (ratio == 1.0f)
        return;
    ForEachRow(*this, kNextAmplitudeRow, [ratio](float* row, int lanes) {
        for (int l = 0; l < lanes; l++)
            row[l] = ratio == 0.0f ? 0.0f : row[l] * ratio;
    });
}

bool Partials::ApplyDecay(int levelSlot, int factorSlot, int samples)
{
    if (!ValidSlot(levelSlot) || !ValidSlot(factorSlot))
        return false;
    Partial* records = partial_records.Data();
    const int n = PartialsWithRecords(*this);
    float largest = -std::numeric_limits<float>::infinity();
    // Eight partials at a time with the sample loop outside: each level is
    // still multiplied by its factor once per sample, in order, so the
    // result is that of repeated multiplication, but the eight independent
    // products per step keep the multiplier busy instead of waiting on one
    // chain.
    for (int first = 0; first < n; first += Partials::kLanes) {
        const int lanes = std::min(Partials::kLanes, n - first);
        float level[Partials::kLanes] = {};
        float factor[Partials::kLanes] = {};
        for (int l = 0; l < lanes; l++) {
            level[l] = records[first + l].extra_data[levelSlot];
            factor[l] = records[first + l].extra_data[factorSlot];
        }
        for (int k = 0; k < samples; k++)
            for (int l = 0; l < Partials::kLanes; l++)
                level[l] *= factor[l];
        float* amplitude = simd.Data() + (first / Partials::kLanes) * kBlockFloats +
                           kNextAmplitudeRow * Partials::kLanes;
        for (int l = 0; l < lanes; l++) {
            if (samples > 0)
                records[first + l].extra_data[levelSlot] = level[l];
            amplitude[l] *= level[l];
            largest = std::max(largest, level[l]);
        }
    }
    return largest < 0.00001f;
}

void Partials::MultiplyWithEnvelope(const FreqEnvelope& envelope)
{
    const FreqMapping mapping = envelope.freq_mapping;
    if (mapping != FreqMappingHarmonic && mapping != FreqMappingHertz)
        return;
    EnvelopeReader values(envelope, base_frequency);
    ForEachBlock(*this, [&](float* block, int lanes, int) {
        float* amplitude = RowOf(block, kNextAmplitudeRow);
        float value[kLanes];
        values.Values(RowOf(block, kNextFrequencyRow), value, lanes);
        for (int l = 0; l < lanes; l++)
            amplitude[l] *= value[l];
    });
}

void Partials::AddEnvelope(const FreqEnvelope& envelope)
{
    MultiSegmentCurveReader values(envelope.curve);
    ForEachBlock(*this, [&](float* block, int lanes, int) {
        float* amplitude = RowOf(block, kNextAmplitudeRow);
        const float* frequency = RowOf(block, kFrequencyRow);
        for (int l = 0; l < lanes; l++)
            amplitude[l] += values.GetValue(frequency[l]);
    });
}

void Partials::ApplyOctaveFilter(const FreqEnvelope& envelope)
{
    const FreqMapping mapping = envelope.freq_mapping;
    if (mapping != FreqMappingHarmonic && mapping != FreqMappingHertz)
        return;
    const float base = base_frequency;
    MultiSegmentCurveReader values(envelope.curve);
    // A lane without a position is read at 1 (any x would do) and keeps its
    // amplitude: the products are chosen, not skipped. The octave position
    // of a harmonic number is the number scaled by powers of two into
    // [1, 2) (values below 1 stay as they are); halving a normal number is
    // exact, so it is the number with its exponent set to that of 1. An
    // infinite number or NaN has no position. Harmonic positions
    // are made in SSE2 over all eight lanes of a block (the lanes past the
    // live ones are masked out), so the curve reads them from vector stores.
    const __m128i mantissa = _mm_set1_epi32(0x007FFFFF);
    const __m128i exponentOfOne = _mm_set1_epi32(0x3F800000);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 two = _mm_set1_ps(2.0f);
    ForEachBlock(*this, [&](float* block, int lanes, int) {
        float* amplitude = RowOf(block, kNextAmplitudeRow);
        const float* frequency = RowOf(block, kNextFrequencyRow);
        alignas(16) float position[kLanes];
        alignas(16) float value[kLanes];
        if (mapping == FreqMappingHarmonic) {
            __m128 placed[2];
            for (int h = 0; h < 2; h++) {
                const __m128 f = _mm_loadu_ps(frequency + 4 * h);
                const __m128 folded = _mm_castsi128_ps(
                    _mm_or_si128(_mm_and_si128(_mm_castps_si128(f), mantissa), exponentOfOne));
                const __m128 m = SelectLanes(_mm_cmpge_ps(f, two), folded, f);
                // Infinities and NaN fail the comparison.
                const __m128i lane = _mm_setr_epi32(4 * h, 4 * h + 1, 4 * h + 2, 4 * h + 3);
                placed[h] =
                    _mm_and_ps(_mm_cmple_ps(_mm_and_ps(f, magnitude), largest),
                               _mm_castsi128_ps(_mm_cmplt_epi32(lane, _mm_set1_epi32(lanes))));
                _mm_store_ps(position + 4 * h, SelectLanes(placed[h], m, one));
            }
            values.GetValues(position, value, kLanes);
            for (int h = 0; h < 2; h++) {
                const __m128 a = _mm_loadu_ps(amplitude + 4 * h);
                const __m128 v = _mm_load_ps(value + 4 * h);
                _mm_storeu_ps(amplitude + 4 * h, SelectLanes(placed[h], _mm_mul_ps(a, v), a));
            }
            return;
        }
        bool placed[kLanes];
        for (int l = 0; l < lanes; l++) {
            float m = 1.0f;
            placed[l] = HertzOctavePosition(frequency[l] * base, m);
            position[l] = m;
        }
        values.GetValues(position, value, lanes);
        for (int l = 0; l < lanes; l++)
            amplitude[l] = placed[l] ? amplitude[l] * value[l] : amplitude[l];
    });
}

void Partials::ApplyFilter(int type, FreqMapping mapping, float cutoff, float width, CurveType kind,
                           float power)
{
    if (type < 0 || type > 3 || !SlopeKind(kind))
        return;
    if (mapping != FreqMappingHarmonic && mapping != FreqMappingHertz)
        return;
    const float base = base_frequency;
    const float lo = cutoff - width * 0.5f;
    const float hi = cutoff + width * 0.5f;
    // The slope factor of low- and high-pass for a partial inside the
    // transition band; `t` runs from 0 at the stop edge to 1 at the cutoff.
    // A band of width 0 is the cutoff alone, which keeps the slope's value
    // at the cutoff (1) instead of 0 / 0.
    auto slope = [&](float x, float t) {
        if (width == 0.0f)
            return 1.0f;
        switch (kind) {
        case CurveExponential:
            return MultiSegmentCurve::CalculateExponentialCurvePoint(t, power);
        case CurveExponentialConnected:
            return MultiSegmentCurve::CalculateExponentialConnectedCurvePoint(t, power);
        default:
            return MultiSegmentCurve::CalculateSinc((x - cutoff) * 2.0f / width);
        }
    };
    ForEachBlock(*this, [&](float* block, int lanes, int) {
        float* amplitude = RowOf(block, kNextAmplitudeRow);
        const float* frequency = RowOf(block, kNextFrequencyRow);
        for (int l = 0; l < lanes; l++) {
            float x = 0.0f;
            MappedX(mapping, frequency[l], base, x);
            float& a = amplitude[l];
            switch (type) {
            case 0: // low-pass
                if (x < cutoff)
                    break;
                if (x > cutoff + width || kind == CurveBrickwall)
                    a = 0.0f;
                else
                    a *= slope(x, (cutoff + width - x) / width);
                break;
            case 1: // high-pass
                if (x > cutoff)
                    break;
                if (x < cutoff - width || kind == CurveBrickwall)
                    a = 0.0f;
                else
                    a *= slope(x, (x - (cutoff - width)) / width);
                break;
            case 2: // band-pass
                if (x < lo || x > hi)
                    a = 0.0f;
                else if (kind != CurveBrickwall)
                    a *= PeakShape(kind, x, cutoff, lo, width, power);
                break;
            default: // band-reject
                if (x < lo || x > hi)
                    break;
                if (kind == CurveBrickwall)
                    a = 0.0f;
                else
                    a *= 1.0f - PeakShape(kind, x, cutoff, lo, width, power);
                break;
            }
        }
    });
}

void Partials::ApplyResonance(FreqMapping mapping, float centre, float gainDb, float width,
                              CurveType kind, float power)
{
    if (gainDb == 0.0f || width == 0.0f || !SlopeKind(kind))
        return;
    if (mapping != FreqMappingHarmonic && mapping != FreqMappingHertz)
        return;
    const float base = base_frequency;
    const float peak = gainDb > -100.0f ? std::pow(10.0f, gainDb * 0.05f) - 1.0f : -1.0f;
    const float lo = centre - width * 0.5f;
    const float hi = centre + width * 0.5f;
    ForEachBlock(*this, [&](float* block, int lanes, int) {
        float* amplitude = RowOf(block, kNextAmplitudeRow);
        const float* frequency = RowOf(block, kNextFrequencyRow);
        for (int l = 0; l < lanes; l++) {
            float x = 0.0f;
            MappedX(mapping, frequency[l], base, x);
            if (x < lo || x > hi)
                continue;
            const float shape =
                kind == CurveBrickwall ? 1.0f : PeakShape(kind, x, centre, lo, width, power);
            amplitude[l] *= 1.0f + peak * shape;
        }
    });
}

namespace
{

// Phase + step, kept in [0, 1): LFO::WrapPhase, written out here so that
// the per-partial loops inline it (a call per partial and phase cost more
// than the arithmetic). The fractional part is taken toward minus infinity,
// so a negative rate runs the phase backwards inside the period instead of
// leaving it (a truncated fraction would be negative and read before the
// shape tables), and a NaN or infinite phase restarts at 0.
//
// std::floor is a library call at the baseline instruction set (rounding
// instructions came with SSE4.1), so the floor is made here from the
// truncating conversion. From 2^23 up every float is whole and wraps to 0,
// as are infinities and NaN (the comparison fails for them), which keeps
// the conversion in range. Four lanes at a time in SSE2, the baseline: the
// compiler's cost model at -O2 leaves the scalar form unvectorised.
[[gnu::always_inline]] inline __m128 AdvancePhases(__m128 phase, __m128 step)
{
    const __m128 next = _mm_add_ps(phase, step);
    const __m128 magnitude = _mm_and_ps(next, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    const __m128 x = _mm_and_ps(next, _mm_cmplt_ps(magnitude, _mm_set1_ps(8388608.0f)));
    const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    const __m128 whole =
        _mm_sub_ps(truncated, _mm_and_ps(_mm_cmpgt_ps(truncated, x), _mm_set1_ps(1.0f)));
    const __m128 wrapped = _mm_sub_ps(x, whole);
    const __m128 inside = _mm_and_ps(_mm_cmpge_ps(wrapped, _mm_setzero_ps()),
                                     _mm_cmplt_ps(wrapped, _mm_set1_ps(1.0f)));
    return _mm_and_ps(wrapped, inside);
}

// A table shape: the entry at int(p x 16384) for a phase p in [0, 1). Its
// own type, so that LFOLanes makes four indices in one vector.
struct TableLFO {
    float const* table;
    float operator()(float p) const { return table[int(p * float(kLookupTableSize))]; }
};

// Calls function(value) once, value being a callable that gives
// LFO::GetValue(shape, p) for a phase p already in [0, 1) (as AdvancePhases
// leaves it; LFO::GetValue's own wrap then changes nothing). The shape is
// resolved here, once per set, instead of once per partial and phase.

template <typename Function> void WithLFOShape(LFOShape shape, Function&& function)
{
    float const* table = nullptr;
    switch (shape) {
    case kLFOSine:
        table = sine_table;
        break;
    case kLFORandomSine1:
        table = random_sine_table;
        break;
    case kLFORandomSine2:
        table = random_sine_table2;
        break;
    case kLFOSineSquared:
        table = lfo_sine_squared_table;
        break;
    case kLFOSineCube:
        table = lfo_sine_cubed_table;
        break;
    case kLFOSquareRootSine:
        table = lfo_sine_square_root_table;
        break;
    case kLFOSquare:
        function([](float p) { return p < 0.5f ? 1.0f : -1.0f; });
        return;
    case kLFOSawUp:
        function([](float p) { return 2.0f * p - 1.0f; });
        return;
    case kLFOSawDown:
        function([](float p) { return 1.0f - 2.0f * p; });
        return;
    case kLFOTriangle:
        function([](float p) {
            if (p <= 0.25f)
                return 2.0f * p;
            return p <= 0.75f ? 1.0f - 2.0f * p : 2.0f * p - 2.0f;
        });
        return;
    }
    // Not a shape, or its table not built yet.
    if (table == nullptr) {
        function([](float) { return 0.0f; });
        return;
    }
    function(TableLFO{table});
}

// The phases of a block in SSE2 (the baseline), four lanes to a vector. The
// lanes are built in registers from the records and leave through a vector
// store that scalar loads then read: a lane array written lane by lane and
// read as a vector would stall on the store forward each time, which costs
// more than the arithmetic saved.

// The extra-data slot of partials first..first + 3, 0 from `live` on.
[[gnu::always_inline]] inline __m128 GatherSlot(const Partial* records, int first, int live,
                                                int slot)
{
    auto at = [&](int l) { return l < live ? records[first + l].extra_data[slot] : 0.0f; };
    const float a = at(0);
    const float b = at(1);
    const float c = at(2);
    const float d = at(3);
    return _mm_setr_ps(a, b, c, d);
}

// phase[0..7] = the slot's phases of the block's partials advanced by
// step x a x b (in that order, as the scalar form took it; each step first
// raised to 0 where `forward`); the steps come as two vectors.
[[gnu::always_inline]] inline void AdvanceBlock(float* phase, const Partial* records, int first,
                                                int live, int slot, __m128 stepLow, __m128 stepHigh,
                                                float a, float b, bool forward)
{
    const __m128 va = _mm_set1_ps(a);
    const __m128 vb = _mm_set1_ps(b);
    const __m128 steps[2] = {stepLow, stepHigh};
    for (int h = 0; h < 2; h++) {
        __m128 s = _mm_mul_ps(_mm_mul_ps(steps[h], va), vb);
        // max(s, 0) is s where s > 0 and 0 elsewhere, NaN included: as
        // std::max(0.0f, s).
        if (forward)
            s = _mm_max_ps(s, _mm_setzero_ps());
        const __m128 p = GatherSlot(records, first + 4 * h, live - 4 * h, slot);
        _mm_store_ps(phase + 4 * h, AdvancePhases(p, s));
    }
}

// The LFO's values at phase[0..3] (each in [0, 1)), in a vector built in
// registers.
template <typename Value>
[[gnu::always_inline]] inline __m128 LFOLanes(const float* phase, Value&& value)
{
    if constexpr (std::is_same_v<std::decay_t<Value>, TableLFO>) {
        // The truncating conversion of p x 16384, as the scalar form's.
        alignas(16) int32_t index[4];
        _mm_store_si128(
            reinterpret_cast<__m128i*>(index),
            _mm_cvttps_epi32(_mm_mul_ps(_mm_load_ps(phase), _mm_set1_ps(float(kLookupTableSize)))));
        const float* table = value.table;
        return _mm_setr_ps(table[index[0]], table[index[1]], table[index[2]], table[index[3]]);
    }
    const float a = value(phase[0]);
    const float b = value(phase[1]);
    const float c = value(phase[2]);
    const float d = value(phase[3]);
    return _mm_setr_ps(a, b, c, d);
}

// All ones in lanes 4h..4h + 3 of a block that are below `live`.
[[gnu::always_inline]] inline __m128 LiveLanes(int h, int live)
{
    return _mm_castsi128_ps(_mm_cmplt_epi32(_mm_setr_epi32(4 * h, 4 * h + 1, 4 * h + 2, 4 * h + 3),
                                            _mm_set1_epi32(live)));
}

// Calls body(block, first, live) for every block with partials that have
// records; for whole blocks `live` is a compile-time 8, so the per-lane
// tests and masks fold away.
template <typename Body> void ForEachLiveBlock(Partials& set, Body&& body)
{
    const int n = PartialsWithRecords(set);
    ForEachBlock(set, [&](float* block, int lanes, int first) {
        const int live = std::min(lanes, n - first);
        if (live == Partials::kLanes)
            body(block, first, std::integral_constant<int, Partials::kLanes>{});
        else if (live > 0)
            body(block, first, live);
    });
}

// The envelope's values at the block's frequencies as two vectors: the
// constant (the usual case) broadcast, else read into lanes.
void EnvelopeLanes(EnvelopeReader& reader, const float* frequency, int live, __m128& low,
                   __m128& high)
{
    if (reader.Constant()) {
        low = high = _mm_set1_ps(reader.ConstantValue());
        return;
    }
    float lanes[Partials::kLanes] = {};
    reader.Values(frequency, lanes, live);
    low = _mm_loadu_ps(lanes);
    high = _mm_loadu_ps(lanes + 4);
}

// One LFO per partial, phase in extra-data slot `slot`: calls
// modulate(frequency lanes, amplitude lanes, LFO values, depths, live mask)
// for each half of every block with live partials, once their phases have
// advanced by the rate envelope's values (vectors of four lanes; the
// depths are the depth envelope's values at the lanes' frequencies, read
// before any lane changes). The callee writes only where the mask is set.
template <typename Modulate>
void ForEachLFOPartial(Partials& set, const FreqEnvelope& rate, const FreqEnvelope& depth, int slot,
                       float samples, LFOShape shape, Modulate&& modulate)
{
    Partial* records = set.partial_records.Data();
    EnvelopeReader rates(rate, set.base_frequency);
    EnvelopeReader depths(depth, set.base_frequency);
    const float perHz = set.one_per_rate;
    WithLFOShape(shape, [&](auto value) {
        ForEachLiveBlock(set, [&](float* block, int first, auto live) {
            float* amplitude = RowOf(block, Partials::kNextAmplitudeRow);
            float* frequency = RowOf(block, Partials::kNextFrequencyRow);
            __m128 low, high;
            EnvelopeLanes(rates, frequency, live, low, high);
            alignas(16) float phase[Partials::kLanes];
            AdvanceBlock(phase, records, first, live, slot, low, high, perHz, samples, false);
            for (int l = 0; l < live; l++)
                records[first + l].extra_data[slot] = phase[l];
            __m128 d[2];
            EnvelopeLanes(depths, frequency, live, d[0], d[1]);
            for (int h = 0; h < 2; h++)
                modulate(frequency + 4 * h, amplitude + 4 * h, LFOLanes(phase + 4 * h, value), d[h],
                         LiveLanes(h, live));
        });
    });
}

} // namespace

void Partials::ApplyTremolo(const FreqEnvelope& depth, const FreqEnvelope& rate, int slot,
                            float samples, LFOShape shape)
{
    if (!ValidSlot(slot))
        return;
    ForEachLFOPartial(*this, rate, depth, slot, samples, shape,
                      [](const float*, float* amplitude, __m128 lfo, __m128 d, __m128 live) {
                          const __m128 a = _mm_loadu_ps(amplitude);
                          const __m128 factor = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(d, lfo));
                          _mm_storeu_ps(amplitude, SelectLanes(live, _mm_mul_ps(a, factor), a));
                      });
}

void Partials::ApplyVibrato(const FreqEnvelope& depth, const FreqEnvelope& rate, int slot,
                            float samples, LFOShape shape)
{
    if (!ValidSlot(slot))
        return;
    ForEachLFOPartial(*this, rate, depth, slot, samples, shape,
                      [](float* frequency, const float*, __m128 lfo, __m128 d, __m128 live) {
                          const __m128 f = _mm_loadu_ps(frequency);
                          const __m128 factor = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(d, lfo));
                          _mm_storeu_ps(frequency, SelectLanes(live, _mm_mul_ps(f, factor), f));
                      });
}

namespace
{

// A per-partial table read as entry i for partial i and the last entry past
// its end; an empty table has no entry to clamp to and reads 0. The clamp is
// set up once per set, so a read is a min and a load.
class ClampedTable
{
public:
    explicit ClampedTable(const TArray<float>& table)
    {
        if (table.CountItems() > 0) {
            fEntries = table.Data();
            fLast = table.CountItems() - 1;
        }
    }
    float operator[](int i) const { return fEntries[std::min(i, fLast)]; }

    // Entries first..first + 7 as two vectors: straight from the table
    // where all eight lie inside it, else clamped one by one.
    [[gnu::always_inline]] void Lanes(int first, __m128& low, __m128& high) const
    {
        if (first + Partials::kLanes - 1 <= fLast) {
            low = _mm_loadu_ps(fEntries + first);
            high = _mm_loadu_ps(fEntries + first + 4);
            return;
        }
        const ClampedTable& t = *this;
        low = _mm_setr_ps(t[first], t[first + 1], t[first + 2], t[first + 3]);
        high = _mm_setr_ps(t[first + 4], t[first + 5], t[first + 6], t[first + 7]);
    }

private:
    static constexpr float kEmpty = 0.0f;
    float const* fEntries = &kEmpty;
    int fLast = 0;
};

} // namespace

void Partials::ApplyIrregulator(const TArray<float>& jitterDepth, const TArray<float>& jitterRate,
                                const TArray<float>& shimmerDepth, const TArray<float>& shimmerRate,
                                int jitterSlot, int shimmerSlot, int samples, LFOShape shape)
{
    if (!ValidSlot(jitterSlot) || !ValidSlot(shimmerSlot))
        return;
    Partial* records = partial_records.Data();
    const float perHz = one_per_rate;
    const float length = static_cast<float>(samples);
    // The jitter depth is in Hz and the rows in harmonics; without a
    // positive base (a record may carry 0) the division would write
    // infinities, so the frequencies are left alone.
    // One division per set instead of one per partial; the product differs
    // from the quotient by a rounding at most. A base so small that its
    // inverse overflows would turn a zero depth into NaN: left alone too.
    const float perBase =
        base_frequency > 0.0f && std::isfinite(base_frequency) ? 1.0f / base_frequency : 0.0f;
    const bool jitter = perBase > 0.0f && std::isfinite(perBase);
    const ClampedTable jitterDepths(jitterDepth);
    const ClampedTable jitterRates(jitterRate);
    const ClampedTable shimmerDepths(shimmerDepth);
    const ClampedTable shimmerRates(shimmerRate);
    const __m128 vPerBase = _mm_set1_ps(perBase);
    const __m128 percent = _mm_set1_ps(0.01f);
    const __m128 one = _mm_set1_ps(1.0f);
    // Block by block, as ForEachLFOPartial: both phases of eight partials
    // advanced in vectors, then read, stored and applied lane by lane.
    WithLFOShape(shape, [&](auto value) {
        ForEachLiveBlock(*this, [&](float* block, int first, auto live) {
            float* amplitude = RowOf(block, kNextAmplitudeRow);
            float* frequency = RowOf(block, kNextFrequencyRow);
            __m128 low, high;
            alignas(16) float shimmerPhase[kLanes];
            shimmerRates.Lanes(first, low, high);
            AdvanceBlock(shimmerPhase, records, first, live, shimmerSlot, low, high, perHz, length,
                         false);
            alignas(16) float jitterPhase[kLanes];
            jitterRates.Lanes(first, low, high);
            AdvanceBlock(jitterPhase, records, first, live, jitterSlot, low, high, perHz, length,
                         true);
            for (int l = 0; l < live; l++) {
                float* extra = records[first + l].extra_data;
                extra[shimmerSlot] = shimmerPhase[l];
                extra[jitterSlot] = jitterPhase[l];
            }
            __m128 jitterLevel[2];
            __m128 shimmerLevel[2];
            jitterDepths.Lanes(first, jitterLevel[0], jitterLevel[1]);
            shimmerDepths.Lanes(first, shimmerLevel[0], shimmerLevel[1]);
            for (int h = 0; h < 2; h++) {
                const __m128 mask = LiveLanes(h, live);
                const __m128 t = LFOLanes(shimmerPhase + 4 * h, value);
                const __m128 c = LFOLanes(jitterPhase + 4 * h, value);
                if (jitter) {
                    // max(x, 0) as std::max(0.0f, x): 0 also for NaN.
                    const __m128 f = _mm_loadu_ps(frequency + 4 * h);
                    const __m128 moved = _mm_max_ps(
                        _mm_add_ps(f, _mm_mul_ps(_mm_mul_ps(c, jitterLevel[h]), vPerBase)),
                        _mm_setzero_ps());
                    _mm_storeu_ps(frequency + 4 * h, SelectLanes(mask, moved, f));
                }
                const __m128 a = _mm_loadu_ps(amplitude + 4 * h);
                const __m128 factor =
                    _mm_add_ps(one, _mm_mul_ps(_mm_mul_ps(percent, shimmerLevel[h]), t));
                _mm_storeu_ps(amplitude + 4 * h, SelectLanes(mask, _mm_mul_ps(a, factor), a));
            }
        });
    });
}
