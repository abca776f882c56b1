#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/shaping/FreqEnvelope.h"
#include "engine/shaping/FreqEnvelopeArray.h"

#include <cstdint>

// The shape of the two drawn filters, Filter and Octave Filter: a timeline
// of keyframe curves of gain over frequency (keyframes) and the timeline
// parameter that picks, for each note, the position between them (0 to
// 100 %). Each render interpolates the curve at the voice's position and
// applies it to every set that passes (ApplyCurve, the subclass's rule).
//
// No per-voice state of its own: the keyframe array remembers the last
// position per voice for the panel's live view.
//
// Threads: as PartialProcessor (under the mutex of its sound). Panels edit
// `keyframes` under that mutex and call KeyframesChanged afterwards.
class TimelineFilter : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetVersion = 1;

    ~TimelineFilter() override;

    void FlattenPreset(PBuffer& buffer) const override;
    // -1 for another tag or version, a record cut short, a parameter count
    // above 1, a refused timeline parameter or keyframe record, or a
    // keyframe record without keyframes; the module is then unchanged and
    // the position back where the record starts.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Multiplies every set of the input list by the curve at the voice's
    // timeline position and passes the list on. Audio thread: allocates
    // nothing (see KeyframesChanged).
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    // Sizes the working curve as well (off the audio thread).
    void SetMaximumInstanceCount(int count) override;
    // One keyframe at 0 with the initial curve, mapping Hertz; the timeline
    // parameter loses its controller assignments (its value stays).
    void Reset() override;
    // Random generation leaves these modules as they are: false.
    bool Generate() override;
    // Options 1 to 3 move the keyframes' point levels, inner point
    // positions and curvatures (levels may exceed 1).
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // "Envelopes Amplitudes", "Envelopes Frequencies" (enabled) and
    // "Envelopes Curves" (disabled); the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    // Makes the working curve that rendering fills large enough for every
    // keyframe (points and random values), so that rendering allocates
    // nothing. Call it after changing the keyframes, off the audio thread;
    // the module calls it itself after its own changes.
    void KeyframesChanged();

    FreqEnvelopeArray keyframes;
    MIDIParameter timeline;

protected:
    TimelineFilter(std::uint32_t tag, char const* timelineName, char const* timelineHelp);

    // The keyframe curve a reset starts from.
    virtual void InitialCurve(MultiSegmentCurve& curve) const = 0;
    // Applies the curve to one set (audio thread, no allocation).
    virtual void ApplyCurve(Partials& set, FreqEnvelope const& curve) const = 0;
    // The third field of the record, and what a read record holds there
    // (called only once the whole record is accepted).
    virtual std::uint32_t ThirdField() const { return 0; }
    virtual void TakeThirdField(std::int32_t) {}

private:
    std::uint32_t fTag;
    // What RenderPartials interpolates into; kept so that its storage stays.
    FreqEnvelope fWorking;
};
