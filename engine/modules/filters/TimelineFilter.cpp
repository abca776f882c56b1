/*
 * Scales partial sets by a gain curve that is interpolated between keyframes at a voice's timeline
 * position; a subclass supplies the starting curve and the rule that applies a curve to a set.
 * Loading, resetting and changing the voice count end in KeyframesChanged, which sizes the single
 * working curve. RenderPartials refills that curve for the voice at hand and passes it to
 * ApplyCurve, so its contents hold good only within one render call. Loading works on local copies
 * first and touches the module once the whole record has been accepted.
 */
#include "engine/modules/filters/TimelineFilter.h"

#include "engine/modules/filters/FilterSupport.h"
#include "engine/modules/ModuleSupport.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <algorithm>
#include <utility>

namespace
{

// Consecutive option numbers, shared by GetMutateOptions and Mutate. They are not the bits defined
// below: option 3, for instance, leads to bit 4.
enum MutateOption : std::int32_t {
    kMutateLevels = 1,
    kMutatePositions = 2,
    kMutateCurvatures = 3,
};

// MultiSegmentCurve::Mutate's bits for the options.
constexpr int kWhatLevels = 1;
constexpr int kWhatPositions = 2;
constexpr int kWhatCurvatures = 4;

} // namespace

TimelineFilter::TimelineFilter(std::uint32_t tag, char const* timelineName,
                               char const* timelineHelp)
    : timeline(timelineName, "%.1f", "%", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, this, timelineHelp),
      fTag(tag)
{
    // Reset cannot be called from here: InitialCurve is pure virtual until the subclass is
    // constructed. The starting keyframe has to come from a later Reset or from a loaded record.
    kind = kKindModifier;
}

TimelineFilter::~TimelineFilter() = default;

void TimelineFilter::FlattenPreset(PBuffer& buffer) const
{
    PCheckedWriter out(buffer);
    out.Put(fTag);
    out.Put(kPresetVersion);
    out.Put(ThirdField());
    // Carries no information, but UnflattenPreset steps over these eight bytes, so they must stay
    // in place.
    out.Put(std::uint64_t{0});
    out.Put(std::uint32_t{1}); // the timeline parameter
    // The nested records go straight into the buffer instead of through the writer, so the failure
    // test has to be made here by hand.
    if (!out.Failed())
        out.Merge(timeline.Flatten(buffer));
    if (!out.Failed())
        out.Merge(keyframes.Flatten(buffer));
    (void)out.Finish();
}

int TimelineFilter::UnflattenPreset(PBuffer& buffer)
{
    // A refusal after the header check puts the buffer back to this position.
    const int start = buffer.Position();
    if (ReadModulePresetHeader(buffer, fTag, kPresetVersion, kPresetVersion, nullptr) != 0)
        return -1;
    PCheckedReader in(buffer);
    std::int32_t third = 0;
    std::uint64_t reserved = 0;
    std::uint32_t count = 0;
    in.Get(third);
    in.Get(reserved);
    in.Get(count);
    // One parameter is all the module has; a larger count would leave the
    // keyframes out of step.
    if (in.Failed() || count > 1) {
        buffer.SetPosition(start);
        return -1;
    }

    // The whole record is checked before anything changes: the parameter
    // on trial, the keyframes into an array of their own (a refused
    // keyframe record leaves default keyframes in the array that reads
    // it). A timeline without keyframes would leave rendering without a
    // curve.
    MIDIParameter* stored[1] = {&timeline};
    const int parameterStart = buffer.Position();
    // With a count of 0 no parameter record follows and the timeline keeps its present state. With
    // 1 the trial also moves the buffer on to the keyframes.
    if (count > 0 && CheckParameterRecords(buffer, stored, 1) != 0) {
        buffer.SetPosition(start);
        return -1;
    }
    FreqEnvelopeArray read;
    if (read.Unflatten(buffer) != 0 || read.envelopes.IsEmpty()) {
        buffer.SetPosition(start);
        return -1;
    }
    // The parameter is read for real only now that the keyframes have passed. The position
    // therefore jumps back to its record and afterwards returns here, behind the whole module
    // record.
    const int end = buffer.Position();
    if (count > 0) {
        buffer.SetPosition(parameterStart);
        if (timeline.Unflatten(buffer) != 0) {
            buffer.SetPosition(start);
            return -1;
        }
        buffer.SetPosition(end);
    }

    // Only the curves are taken over from the local array; the position parameter must be this
    // module's own timeline.
    keyframes.envelopes = std::move(read.envelopes);
    keyframes.position_parameter = &timeline;
    TakeThirdField(third);
    KeyframesChanged();
    return 0;
}

// ApplyToSets receives a function that prepares the curve and returns the function for a single
// set, so one interpolation serves all the sets of the call.
void TimelineFilter::RenderPartials(int voice, std::uint64_t time, std::uint64_t, PartialList* in,
                                    PartialList** out)
{
    // Without keyframes the list passes untouched.
    ApplyToSets(keyframes.envelopes.IsEmpty() ? nullptr : in, [&] {
        ProcessorInstance const* instance = InstanceAt(voice);
        const std::int8_t note = instance != nullptr ? instance->note : std::int8_t{-1};
        keyframes.GetEnvelope(time, fWorking, note, voice);
        return [this](Partials& set) { ApplyCurve(set, fWorking); };
    });
    // Passes on the real input list, not the null that stood in for it above when there are no
    // keyframes.
    PassOn(in, out);
}

void TimelineFilter::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    KeyframesChanged();
}

void TimelineFilter::Reset()
{
    FreqEnvelope first;
    InitialCurve(first.curve);
    first.freq_mapping = FreqMappingHertz;
    first.position = 0.0f;
    TArray<FreqEnvelope> fresh;
    fresh.AddItem(first);
    keyframes.envelopes = std::move(fresh);
    timeline.ResetMIDIControllers();
    keyframes.position_parameter = &timeline;
    KeyframesChanged();
}

bool TimelineFilter::Generate()
{
    return false;
}

void TimelineFilter::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateEffectiveOptions(options, amount, [this](std::int32_t number, float usable) {
        switch (number) {
        case kMutateLevels:
            keyframes.Mutate(usable, kWhatLevels, false);
            break;
        case kMutatePositions:
            keyframes.Mutate(usable, kWhatPositions, false);
            break;
        case kMutateCurvatures:
            keyframes.Mutate(usable, kWhatCurvatures, false);
            break;
        default:
            break;
        }
    });
}

void TimelineFilter::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendMutateOption(options, "Envelopes Amplitudes", kMutateLevels, 1);
    AppendMutateOption(options, "Envelopes Frequencies", kMutatePositions, 1);
    AppendMutateOption(options, "Envelopes Curves", kMutateCurvatures, 0);
}

void TimelineFilter::KeyframesChanged()
{
    // FreqEnvelopeArray fills the working curve by copying or blending
    // keyframes into the storage it already has; 128 points is what the
    // array itself promises to fit without growing.
    int points = 128;
    int randomValues = 0;
    for (FreqEnvelope const& keyframe : keyframes.envelopes) {
        // Keyframes of 40 and 200 points ask for 200, keyframes of 40 and 60 points for the
        // minimum of 128.
        points = std::max(points, keyframe.curve.points.CountItems());
        randomValues = std::max(randomValues, keyframe.curve.random_values.CountItems());
    }
    // The counts stay at 0 after this; only storage is prepared, and GetEnvelope fills it during a
    // render.
    fWorking.curve.points.SetCount(0);
    fWorking.curve.points.check_if_resizing_is_needed_and_resize(points);
    fWorking.curve.random_values.SetCount(0);
    if (randomValues > 0)
        fWorking.curve.random_values.check_if_resizing_is_needed_and_resize(randomValues);
}
