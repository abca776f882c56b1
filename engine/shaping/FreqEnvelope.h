#pragma once

#include "engine/shaping/MultiSegmentCurve.h"

#include <cstdint>

class PBuffer;

// How the x axis of a curve over frequency relates to a partial. Stored as
// a signed 32-bit value; the editors set only these two, and the partial
// operations leave the partials alone for any other value.
enum FreqMapping : int32_t {
    FreqMappingHertz = 0,    // x is the frequency in Hz
    FreqMappingHarmonic = 3, // x is the harmonic number
};

// FreqEnvelope: a curve over frequency (a gain, a decay rate, a tremolo or
// vibrato depth or rate per partial) with the mapping of its x axis, and its
// place on a keyframe timeline (see FreqEnvelopeArray).
//
// Threads: no lock. Modules evaluate envelopes on the audio thread and
// editors change them; the owner serialises the two (the sound's mutex).
class FreqEnvelope
{
public:
    static constexpr uint32_t kRecordTag = 0x46456E76; // 'FEnv'
    static constexpr int32_t kRecordVersion = 1;
    // Tag, version, mapping, position and the selection word.
    static constexpr int kRecordHeaderBytes = 20;
    // The shortest record: the header and a curve without points.
    static constexpr int kMinRecordBytes = kRecordHeaderBytes +
                                           MultiSegmentCurve::kRecordHeaderBytes +
                                           MultiSegmentCurve::kRecordTrailerBytes;

    FreqEnvelope() = default;
    FreqEnvelope(const FreqEnvelope& other) = default;
    FreqEnvelope(FreqEnvelope&& other) noexcept = default;
    // Copies curve (points, random values, randomisation fields), mapping,
    // position and selection into this envelope's own storage: once that
    // storage is large enough, assignment allocates nothing, so the audio
    // thread may assign into a working envelope it keeps.
    FreqEnvelope& operator=(const FreqEnvelope& other);
    FreqEnvelope& operator=(FreqEnvelope&& other) noexcept = default;
    virtual ~FreqEnvelope() = default;

    // Writes the 'FEnv' record: 0, or -1 when the buffer cannot grow (its
    // position is then back where it was).
    [[nodiscard]] virtual int Flatten(PBuffer& buffer) const;
    // Reads an 'FEnv' record. -1 for a wrong tag, a version other than 1 or
    // a curve record that is refused or cut short; the envelope and the
    // buffer position are then unchanged.
    [[nodiscard]] virtual int Unflatten(PBuffer& buffer);

    // The curve becomes the constant `value`: one point at x 0 (curvature
    // 1, CurveExponentialConnected); randomisation off.
    void ResetTo(float value);
    float GetValue(float x) const { return curve.GetValue(x); }
    void SetFreqMapping(FreqMapping mapping) { freq_mapping = mapping; }
    // See MultiSegmentCurve::Mutate.
    void Mutate(float amount, int what, bool limitToOne);

    MultiSegmentCurve curve;
    FreqMapping freq_mapping = FreqMappingHertz;
    // The keyframe's place on the timeline, 0 to 1.
    float position = 0.0f;
    // The keyframe shown and edited in the curve editor.
    bool selected = false;
};
