#pragma once

#include "engine/shaping/FreqEnvelope.h"
#include "engine/shaping/MultiSegmentCurve.h"
#include "framework/UtilityKit/TArray.h"

#include <array>
#include <cstdint>

class MIDIParameter;
class PBuffer;

// FreqEnvelopeArray: a timeline of spectral envelopes. Keyframes sit at
// positions 0 to 1; between two keyframes the envelope is interpolated point
// by point. The position comes, per voice, from the owning module's timeline
// parameter (in percent).
//
// The owning module (Filter, Octave Filter, Tremolo, Vibrato, Decay) creates
// the array, links `position_parameter` and gives it its keyframes; a damaged
// record may still leave it without any, which evaluation tolerates.
//
// Threads: no lock of its own. The audio thread evaluates it (GetEnvelope)
// and the editors change it, both under the sound's mutex. Evaluation
// allocates nothing once the output envelope has been filled before (its
// storage then fits any keyframe of up to 128 points).
class FreqEnvelopeArray
{
public:
    static constexpr uint32_t kRecordTag = 0x46545645; // 'FTVE'
    static constexpr int32_t kRecordVersion = 1;
    // Tag, version, three reserved words and the keyframe count.
    static constexpr int kRecordHeaderBytes = 24;
    static constexpr int kMaxLiveSlots = 16;
    // Random values regenerated for all keyframes of one record together
    // (16 MiB of floats). A short keyframe record may ask for
    // MultiSegmentCurve::kMaxRandomValues of them; this keeps a record of
    // many such keyframes from taking memory in proportion to their number
    // instead of their bytes. Real timelines stay far below: a keyframe
    // with one value per Hz up to 24 kHz holds 24,001.
    static constexpr int kMaxRandomValuesPerRecord = 1 << 22;

    // The last position evaluated for one of the first voices, for the
    // editor's live view. Rendering stores `live_position` and restarts
    // `live_countdown`; the curve editor evaluates `live_envelope` when the
    // position differs from `shown_position`, draws it and counts down.
    struct LiveSlot {
        float live_position = 0.0f;
        int32_t live_countdown = 0;
        float shown_position = -1.0f;
        FreqEnvelope live_envelope;
    };

    FreqEnvelopeArray() = default;
    FreqEnvelopeArray(const FreqEnvelopeArray& other) = default;
    FreqEnvelopeArray& operator=(const FreqEnvelopeArray& other) = default;
    virtual ~FreqEnvelopeArray() = default;

    // Writes the 'FTVE' record with every keyframe's 'FEnv' record: 0, or -1
    // when the buffer cannot grow (its position is then back where it was).
    [[nodiscard]] virtual int Flatten(PBuffer& buffer) const;
    // Reads an 'FTVE' record. A wrong tag or version, a header cut short or
    // a keyframe count that the remaining bytes cannot hold: -1 with the
    // keyframes and the buffer position unchanged. Otherwise the keyframes
    // are replaced by exactly n new ones; a keyframe whose record is damaged
    // or cut short, and every keyframe after it (which can no longer be
    // located), stays a default keyframe (empty curve, mapping 0, position
    // 0); the result is then -1, else 0. A keyframe that would take the
    // random values of the record past kMaxRandomValuesPerRecord counts as
    // damaged.
    [[nodiscard]] virtual int Unflatten(PBuffer& buffer);

    // Nothing without a position parameter. Otherwise the position is the
    // parameter's value for `note` (-1, i.e. 255, for no note) in percent;
    // see the other overload. `time` is not used.
    void GetEnvelope(uint64_t time, FreqEnvelope& out, int8_t note, int voice);
    // Remembers the position in the voice's live slot (voices 0 to 15) and
    // evaluates the timeline there.
    void GetEnvelope(float position, FreqEnvelope& out, int voice);
    // `out` becomes the keyframe at or around `position`: a copy of the first
    // keyframe at or before it (or for a NaN position), of the last at or
    // after it, else the point-by-point blend of the two keyframes around
    // it. Without keyframes `out` is left as it was.
    void GetEnvelopeLowLevel(float position, FreqEnvelope& out) const;
    // `out` becomes (1 - t) a + t b point by point, with a's curve types,
    // a's mapping and blended random values; `out`'s position and selection
    // stay. A copy of `a` when the point counts differ.
    static void InterpolatePointByPoint(const FreqEnvelope& a, const FreqEnvelope& b, float t,
                                        FreqEnvelope& out);

    void SetFreqMapping(FreqMapping mapping);
    // The first keyframe's mapping; FreqMappingHarmonic without keyframes.
    FreqMapping GetFreqMapping() const;

    // Inserts a keyframe at `position` and returns its index: a copy of the
    // keyframe before it (with `copyPrevious`, or when that is the last),
    // else the blend of its two neighbours; before the first keyframe a copy
    // of the first at position 0. It takes the first keyframe's mapping and,
    // with `select`, becomes the only selected keyframe. -1 and nothing
    // inserted when there are no keyframes to derive it from.
    int AddEnvelope(float position, bool copyPrevious, bool select);
    // After point `index` was added to `curve` (the curve of one keyframe),
    // adds the matching point to every other keyframe's curve, splitting the
    // same segment at the same fraction (or, for a new last point, beyond
    // each curve's end). Nothing for index 0, an index outside `curve`, or a
    // null curve; keyframes without points are left alone.
    void AddPointInOtherCurves(const MultiSegmentCurve* curve, int index);
    // MultiSegmentCurve::RemovePoint on every keyframe's curve.
    void RemovePointFromAllCurves(int index, bool allowLast);
    // Every keyframe's curve becomes its own first point (randomisation off).
    void RemoveAllPointsFromAllCurves();
    // Point `index` (clamped into each curve) of every keyframe takes `type`.
    void SetCurveTypesInAllCurves(int index, CurveType type);
    // MultiSegmentCurve::Mutate on every keyframe's curve.
    void Mutate(float amount, int what, bool limitToOne);
    // Repairs the keyframe list after edits: positions clamped into [0, 1]
    // (NaN becomes 0) and sorted; at most one keyframe at 0 and one at 1,
    // and at most two at any other position.
    void CheckConsistency();

    // Not owned; set by the owning module.
    MIDIParameter* position_parameter = nullptr;
    // Ascending position after CheckConsistency.
    TArray<FreqEnvelope> envelopes;
    int32_t live_slot_count = kMaxLiveSlots;
    // Editor redraws for which a voice's evaluated envelope stays visible.
    int32_t live_hold = 10;
    std::array<LiveSlot, kMaxLiveSlots> live_slots;
};
