// The 'Part' record of a partial set.

#include "engine/partials/Partials.h"

#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <cmath>
#include <cstring>

namespace
{

// Record layout facts the reader checks counts against.
constexpr int kTripleBytes = 12;
// Tag and version: all that every form of the record is sure to hold.
constexpr int kRecordMinBytes = 8;

// Reads fields in order; once a field is cut off by the end of the buffer,
// it and every later field read as 0 (the record's older forms simply end
// early), so no later field picks up bytes of a cut-off one.
class FieldReader
{
public:
    explicit FieldReader(PBuffer& buffer) : fBuffer(buffer) {}

    template <typename T> T Read()
    {
        T value{};
        if (fEnded || fBuffer.Remaining() < static_cast<int>(sizeof(T))) {
            fEnded = true;
            return value;
        }
        fBuffer -= value;
        return value;
    }
    void Skip(int bytes)
    {
        if (fEnded || fBuffer.Remaining() < bytes) {
            fEnded = true;
            return;
        }
        fBuffer.SetPosition(fBuffer.Position() + bytes);
    }
    int Remaining() const { return fEnded ? 0 : fBuffer.Remaining(); }

private:
    PBuffer& fBuffer;
    bool fEnded = false;
};

// Early records name a waveform instead of listing partials, and describe
// it after the noise segments: the harmonic count, 4 unused bytes, a shape
// parameter, three unused floats and six unused integers.
enum WaveformKind : int32_t {
    kWaveformSine = 1,
    kWaveformSquare = 2,
    kWaveformSawtooth = 3,
    kWaveformTriangle = 4,
    kWaveformXCube = 5,
    kWaveformSawtoothInverse = 13,
    kWaveformSemiCircle = 14,
    kWaveformAsymmetricSquare = 103,   // parameter: duty, 0 to 1
    kWaveformAsymmetricTriangle = 104, // parameter: shape, 2 symmetric
};
constexpr int kWaveformDescriptionBytes = 4 + 4 + 4 + 3 * 4 + 6 * 4;

bool IsWaveformKind(int32_t kind)
{
    switch (kind) {
    case kWaveformSine:
    case kWaveformSquare:
    case kWaveformSawtooth:
    case kWaveformTriangle:
    case kWaveformXCube:
    case kWaveformSawtoothInverse:
    case kWaveformSemiCircle:
    case kWaveformAsymmetricSquare:
    case kWaveformAsymmetricTriangle:
        return true;
    default:
        return false;
    }
}

bool UsesParameter(int32_t kind)
{
    return kind == kWaveformAsymmetricSquare || kind == kWaveformAsymmetricTriangle;
}

} // namespace

void Partials::Flatten(PBuffer& buffer) const
{
    buffer += static_cast<int32_t>(kRecordTag);
    buffer += kRecordVersion;
    buffer += int32_t{0}; // waveform kind: records list their partials
    buffer += custom_frequency ? base_frequency : 1.0f;
    seed.Flatten(buffer);
    buffer += harmonic_mode;
    buffer += editor_setting;
    buffer += keyframe_position;
    buffer += static_cast<int32_t>(keyframe_flag ? 1 : 0);
    buffer += noise_set;
    buffer += int32_t{0};
    buffer += int32_t{0};
    buffer += 0.0f;
    buffer += 0.0f;
    buffer += 0.0f;
    buffer += static_cast<int32_t>(noise_segments.CountItems());
    for (int n = 0; n < noise_segments.CountItems(); n++) {
        // The list is public; a null entry is written as an empty segment so
        // that the announced count still holds.
        if (const NoiseSegment* segment = noise_segments.ItemAt(n))
            segment->Flatten(buffer);
        else
            NoiseSegment().Flatten(buffer);
    }

    // Only live partials are written, so the count must be taken over them
    // too: records past the count (a set shrunk by SetPartialCount) would
    // otherwise announce triples that never follow. Generated noise partials
    // come back from the segments and the seed.
    int32_t m = 0;
    for (int i = 0; i < count; i++)
        if (!partial_records[i].noise_partial)
            m++;
    buffer += m;
    // Readers take phases in cycles; a set that is rendering holds them in
    // table units.
    const float phaseScale = phases_in_table_units ? 1.0f / kTableLength : 1.0f;
    for (int i = 0; i < count; i++) {
        if (partial_records[i].noise_partial)
            continue;
        buffer += Row(kFrequencyRow, i);
        buffer += Row(kAmplitudeRow, i);
        buffer += Row(kPhaseRow, i) * phaseScale;
    }
}

int Partials::Unflatten(PBuffer& buffer)
{
    // Everything is read and checked before the set changes, so a damaged
    // record leaves the set (and the buffer position) as they were.
    PCheckedReader in(buffer);
    int32_t version = 0;
    if (in.GetRecordHeader(kRecordTag, 1, kRecordVersion, kRecordMinBytes, version) != 0)
        return -1;
    FieldReader reader(buffer);

    const int32_t waveformKind = reader.Read<int32_t>();
    const float baseFrequency = reader.Read<float>();
    rnd_context readSeed{};
    readSeed.s0 = reader.Read<uint64_t>();
    readSeed.s1 = reader.Read<uint64_t>();
    const int32_t readHarmonicMode = reader.Read<int32_t>();
    const float readEditorSetting = reader.Read<float>();
    // Version 1 has none of these; they take their defaults.
    float readKeyframePosition = 0.0f;
    bool readKeyframeFlag = false;
    int32_t readNoiseSet = 0;
    if (version == 2) {
        readKeyframePosition = reader.Read<float>();
        readKeyframeFlag = reader.Read<int32_t>() != 0;
        readNoiseSet = reader.Read<int32_t>();
        reader.Skip(2 * 4 + 3 * 4);
    }

    TObjectList<NoiseSegment*> segments;
    if (reader.Remaining() >= 4) {
        const int32_t n = reader.Read<int32_t>();
        if (n < 0 || n > reader.Remaining() / NoiseSegment::kRecordHeaderBytes)
            return in.Reject();
        for (int k = 0; k < n; k++) {
            auto* segment = new NoiseSegment;
            segments.AddItem(segment);
            if (segment->Unflatten(buffer) != 0)
                return in.Reject();
        }
    }

    TArray<freq_ampl_phase> triples;
    int32_t harmonics = 0;
    float parameter = 0.0f;
    if (waveformKind != 0) {
        // No form of the record ends inside the description: a cut one is
        // damage, not an older form.
        if (reader.Remaining() < kWaveformDescriptionBytes)
            return in.Reject();
        harmonics = reader.Read<int32_t>();
        reader.Skip(4);
        parameter = reader.Read<float>();
        reader.Skip(3 * 4 + 6 * 4);
        // The count alone decides how much the generator allocates, and the
        // record's size does not bound it: a count beyond
        // kMaxWaveformHarmonics is refused. A parameter that is not finite
        // would make every amplitude NaN.
        if (IsWaveformKind(waveformKind) &&
            (harmonics < 0 || harmonics > kMaxWaveformHarmonics ||
             (UsesParameter(waveformKind) && !std::isfinite(parameter))))
            return in.Reject();
    } else if (reader.Remaining() >= 4) {
        const int32_t m = reader.Read<int32_t>();
        if (m < 0 || m > reader.Remaining() / kTripleBytes)
            return in.Reject();
        triples.resize(m);
        for (int k = 0; k < m; k++) {
            freq_ampl_phase triple{};
            triple.frequency = reader.Read<float>();
            triple.amplitude = reader.Read<float>();
            triple.phase = reader.Read<float>();
            triples.AddItem(triple);
        }
    }

    // The record is whole: the set takes it over.
    base_frequency = baseFrequency;
    custom_frequency = baseFrequency != 1.0f;
    seed = readSeed;
    harmonic_mode = readHarmonicMode;
    editor_setting = readEditorSetting;
    keyframe_position = readKeyframePosition;
    keyframe_flag = readKeyframeFlag;
    noise_set = readNoiseSet;
    count = 0;
    cleared_count = 0;
    partial_records.SetCount(0);
    if (simd.CountItems() > 0)
        std::memset(simd.Data(), 0, sizeof(float) * static_cast<size_t>(simd.CountItems()));
    noise_segments.MakeEmpty();
    noise_segments.SwapLists(&segments);

    if (waveformKind != 0) {
        // The generators start from Reset, which also drops the segments
        // just read and the custom base frequency. An unknown kind leaves
        // the set without partials.
        switch (waveformKind) {
        case kWaveformSine:
            SetSine(harmonics);
            break;
        case kWaveformSquare:
            SetSquare(harmonics);
            break;
        case kWaveformSawtooth:
            SetSawtooth(harmonics);
            break;
        case kWaveformTriangle:
            SetTriangle(harmonics);
            break;
        case kWaveformXCube:
            SetXCube(harmonics);
            break;
        case kWaveformSawtoothInverse:
            SetSawtoothInverse(harmonics);
            break;
        case kWaveformSemiCircle:
            SetSemiCircle(harmonics);
            break;
        case kWaveformAsymmetricSquare:
            SetAsymmetricSquare(harmonics, parameter);
            break;
        case kWaveformAsymmetricTriangle:
            SetAsymmetricTriangle(harmonics, parameter);
            break;
        default:
            break;
        }
    } else {
        for (const freq_ampl_phase& triple : triples)
            AddPartial(triple.frequency, triple.amplitude, triple.phase);
        ClearRemainingSIMDData(true);
        RecalculateAmplitudes();
    }
    if (noise_set != 0)
        RenderNoiseSegmentsToPartials();
    phases_in_table_units = false;
    CheckConsistency();
    return 0;
}
