// The 'Part' record of a partial set.

#include "engine/partials/Partials.h"

#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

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

// Early records name a waveform instead of listing partials.
bool IsWaveformKind(int32_t kind)
{
    switch (kind) {
    case 1:   // sine
    case 2:   // square
    case 3:   // sawtooth
    case 4:   // triangle
    case 5:   // x cubed
    case 13:  // inverse sawtooth
    case 14:  // semicircle
    case 103: // asymmetric square
    case 104: // asymmetric triangle
        return true;
    default:
        return false;
    }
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
    if (waveformKind != 0) {
        // Harmonic count, 4 bytes, a parameter, three floats, six integers:
        // the recipe of an early waveform record, all skipped (see below).
        reader.Skip(4 + 4 + 4 + 3 * 4 + 6 * 4);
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
        // Building the named waveform needs the waveform generators, which
        // this set does not have yet; such a record reads as an empty set.
        // The generators start from Reset, which also drops the segments
        // just read and the custom base frequency, so that part is done.
        if (IsWaveformKind(waveformKind))
            Reset();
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
