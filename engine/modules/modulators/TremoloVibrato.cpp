/*
 * Implements two bases for modulation modules: TremoloVibrato gives partials their own LFO phases,
 * with rate and depth from keyframed curves over frequency, while TremoloVibratoCC computes one
 * LFO factor per voice and render. In both, RenderPartials passes the list on, prepares the
 * modulation once and calls a virtual hook for each set. Starting a voice only resets its small
 * record, which the next render acts upon. Loading tries parameter records on a scratch parameter
 * before the live ones are read. Loading or resetting keyframes ends in PrepareWorkingCurves,
 * which gives rendering the room it interpolates into.
 */
#include "engine/modules/modulators/TremoloVibrato.h"

#include "engine/modules/ModuleSupport.h"
#include "engine/modules/sources/SourcePitch.h"
#include "engine/parameters/MIDIParameterContext.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"
#include "framework/UtilityKit/PRandom.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

// --- Shared helpers --------------------------------------------------------------

namespace
{

// The context of a scratch parameter: it reaches a scratch roster (or none)
// and nothing else, so reading a record into it adopts automations only
// into that roster.
class ScratchContext : public MIDIParameterContext
{
public:
    // Does not own the roster; whoever creates the context must keep the roster alive for as long
    // as it is in use.
    explicit ScratchContext(VirtualControllerRoster* roster) : fRoster(roster) {}
    MIDIControllerHandler const* ControllerHandler() const override { return nullptr; }
    VirtualControllerRoster* VirtualControllers() const override { return fRoster; }
    std::uint8_t MIDIChannel() const override { return 0; }
    PString Location(MIDIParameter const&) const override { return PString(); }
    void ParameterDestroyed(MIDIParameter*) override {}

private:
    VirtualControllerRoster* fRoster;
};

// Refuses NaN as well as the infinities. A NaN would slip through ordinary range tests, because
// comparisons with it come out false.
bool Finite(float value)
{
    return std::isfinite(value);
}

// Empties a working curve: no points (value 0 everywhere), no random values.
void EmptyCurve(FreqEnvelope& envelope)
{
    // Setting the counts to 0, rather than assigning a new curve, is meant to keep the storage
    // that PrepareWorkingCurves has reserved.
    envelope.curve.points.SetCount(0);
    envelope.curve.random_values.SetCount(0);
    envelope.curve.randomized = false;
}

// Makes room in `array` for `count` elements; its contents are dropped.
template <typename T> void Reserve(TArray<T>& array, int count)
{
    array.SetCount(0);
    // Only storage is made: the count remains 0, and a request for 0 elements asks for none.
    if (count > 0)
        array.check_if_resizing_is_needed_and_resize(count);
}

// The most points and random values any keyframe of the array holds.
void LargestKeyframe(FreqEnvelopeArray const& array, int& points, int& randomValues)
{
    // The point count starts from a fixed minimum, so a timeline with small keyframes, or with
    // none, still gets that much room. The random values have no such minimum. The two maxima may
    // come from different keyframes.
    points = TremoloVibrato::kWorkingCurvePoints;
    randomValues = 0;
    for (FreqEnvelope const& keyframe : array.envelopes) {
        points = std::max(points, keyframe.curve.points.CountItems());
        randomValues = std::max(randomValues, keyframe.curve.random_values.CountItems());
    }
}

// Builds a timeline whose single keyframe has the same value at all frequencies. Reset uses it for
// both the depth and the rate and moves the result in whole, which discards the former keyframes.
TArray<FreqEnvelope> ConstantTimeline(float value)
{
    FreqEnvelope keyframe;
    keyframe.ResetTo(value);
    keyframe.SetFreqMapping(FreqMappingHertz);
    keyframe.position = 0.0f;
    TArray<FreqEnvelope> keyframes(1, 128);
    keyframes.AddItem(std::move(keyframe));
    return keyframes;
}

// Checks the keyframe positions as well as the curves. A timeline without keyframes passes, as it
// holds nothing to refuse.
bool TimelineIsFinite(FreqEnvelopeArray const& array)
{
    for (FreqEnvelope const& keyframe : array.envelopes) {
        if (!CurveIsFinite(keyframe.curve) || !Finite(keyframe.position))
            return false;
    }
    return true;
}

} // namespace

// Reads the record into a throwaway parameter with the range and steps of `like`, so the live
// parameter is not touched. On success the buffer stands behind the record, which lets the caller
// go on to the next field; on failure it is back at the record's start.
int CheckParameterRecord(PBuffer& buffer, MIDIParameter const& like)
{
    std::unique_ptr<VirtualControllerRoster> roster;
    // The trial gets a roster only if the real parameter can reach one, so that both readings meet
    // the same conditions for automations.
    if (like.ReachableVirtualControllers() != nullptr)
        roster = std::make_unique<VirtualControllerRoster>(nullptr);
    ScratchContext scratchContext(roster.get());
    // Destroyed before the roster and the context it reaches.
    MIDIParameter scratch(like.Name(), like.DisplayFormat(), like.Unit(), like.Minimum(),
                          like.Maximum(), like.FineStep(), like.CoarseStep(), like.DefaultValue(),
                          nullptr, "");
    scratch.SetContext(&scratchContext);
    const int start = buffer.Position();
    if (scratch.Unflatten(buffer) != 0) {
        // A wrong tag or version is consumed by the parameter's reader.
        buffer.SetPosition(start);
        return -1;
    }
    scratch.SetContext(nullptr);
    return 0;
}

// Covers the points and the random values; a curve with neither counts as finite.
bool CurveIsFinite(MultiSegmentCurve const& curve)
{
    for (CurvePoint const& point : curve.points) {
        if (!Finite(point.x) || !Finite(point.y) || !Finite(point.z))
            return false;
    }
    for (float value : curve.random_values) {
        if (!Finite(value))
            return false;
    }
    return true;
}

LFOShape DrawLFOShape()
{
    // The cast cuts off the fraction, so a draw of 3.7 gives shape 3. The clamp keeps the result
    // below kShapeCount, including for a draw of exactly 10.
    const int drawn = static_cast<int>(GetRandomValueBetween(0.0f, 10.0f, nullptr));
    return static_cast<LFOShape>(std::clamp(drawn, 0, LFO::kShapeCount - 1));
}

// --- Tremolo and Vibrato ---------------------------------------------------------------

TremoloVibrato::TremoloVibrato(std::uint32_t tag, float resetDepth)
    : fTag(tag), fResetDepth(resetDepth)
{
    kind = kKindModifier;
    flags = 0xC7;
    // Called from a constructor, this runs the version of this class even if a subclass overrides
    // Reset. It needs fResetDepth, which the initialiser list has already set.
    Reset();
}

TremoloVibrato::~TremoloVibrato() = default;

// The arrays merely point at the timelines, which are members of this same object, so the pointers
// must lead here and not to the parameters of another module.
void TremoloVibrato::AttachTimelines()
{
    depth_envelopes.position_parameter = &depth_timeline;
    rate_envelopes.position_parameter = &rate_timeline;
}

void TremoloVibrato::FlattenPreset(PBuffer& buffer) const
{
    PCheckedWriter out(buffer);
    WriteModulePresetHeader(buffer, fTag, kPresetVersion);
    out.Put(static_cast<std::uint32_t>(harmonic_range));
    // This field and the next two carry no value, but the reader steps over the same 8, 4 and 8
    // bytes, so their sizes and order must stay.
    out.Put(std::uint64_t{0});
    out.Put(std::uint32_t{0});
    out.Put(std::uint64_t{0});
    out.Put(static_cast<std::uint32_t>(reserved_value));
    out.Put(static_cast<std::uint32_t>(lfo_shape));
    // A count precedes each timeline parameter; the reader accepts 0 or 1 and expects a record
    // only after a 1.
    out.Put(std::uint32_t{1});
    out.Merge(rate_timeline.Flatten(buffer));
    out.Put(std::uint32_t{1});
    out.Merge(depth_timeline.Flatten(buffer));
    out.Merge(rate_envelopes.Flatten(buffer));
    out.Merge(depth_envelopes.Flatten(buffer));
    out.Merge(phase_envelope.Flatten(buffer));
    // A record the buffer could not take whole is dropped by its reader.
    (void)out.Finish();
}

int TremoloVibrato::UnflattenPreset(PBuffer& buffer)
{
    const int start = buffer.Position();
    if (ReadModulePresetHeader(buffer, fTag, kPresetVersion, kPresetVersion, nullptr) != 0)
        return -1;

    // Everything is read and checked before anything changes.
    PCheckedReader in(buffer);
    std::uint32_t range = 0;
    std::uint64_t reserved64 = 0;
    std::uint32_t reserved32 = 0;
    std::uint32_t value = 0;
    std::uint32_t shape = 0;
    std::uint32_t rateCount = 0;
    std::uint32_t depthCount = 0;
    in.Get(range);
    in.Get(reserved64);
    in.Get(reserved32);
    in.Get(reserved64);
    in.Get(value);
    in.Get(shape);
    in.Get(rateCount);
    // One test covers the whole group of reads above. A count above 1 is refused because only one
    // parameter could be taken from the records, and the fields behind them would be read from the
    // wrong place.
    if (in.Failed() || rateCount > 1)
        return RefuseRecord(buffer, start);
    // Remembered for the second, real reading; the check that follows moves the buffer past the
    // record.
    const int rateRecord = buffer.Position();
    if (rateCount == 1 && CheckParameterRecord(buffer, rate_timeline) != 0)
        return RefuseRecord(buffer, start);
    // The parameter check has moved the buffer on by itself, so reading continues with a new
    // reader from the present position.
    PCheckedReader afterRate(buffer);
    afterRate.Get(depthCount);
    if (afterRate.Failed() || depthCount > 1)
        return RefuseRecord(buffer, start);
    const int depthRecord = buffer.Position();
    if (depthCount == 1 && CheckParameterRecord(buffer, depth_timeline) != 0)
        return RefuseRecord(buffer, start);

    FreqEnvelopeArray rates;
    FreqEnvelopeArray depths;
    FreqEnvelope phases;
    // The order is that of FlattenPreset: rates, depths, phases. They go into local objects, so a
    // refusal at this point has not altered the module.
    if (rates.Unflatten(buffer) != 0 || depths.Unflatten(buffer) != 0 ||
        phases.Unflatten(buffer) != 0)
        return RefuseRecord(buffer, start);
    // A single NaN or infinity in a curve could spread through the interpolation into rates,
    // depths or phases, so it refuses the whole record.
    if (!TimelineIsFinite(rates) || !TimelineIsFinite(depths) || !CurveIsFinite(phases.curve))
        return RefuseRecord(buffer, start);
    const int end = buffer.Position();

    // The parameter records read exactly as they were checked.
    int status = 0;
    // With a count of 0 there is no record to return to, and the timeline keeps its present state.
    if (rateCount == 1) {
        buffer.SetPosition(rateRecord);
        status |= rate_timeline.Unflatten(buffer);
    }
    if (depthCount == 1) {
        buffer.SetPosition(depthRecord);
        status |= depth_timeline.Unflatten(buffer);
    }
    // The second reading left the buffer in the middle of the record; the next reader must start
    // behind the curves.
    buffer.SetPosition(end);

    // The field is stored unsigned and turned back into a signed number here: 0xFFFFFFFF becomes
    // -1 and, like 0, is replaced by the default.
    const auto readRange = static_cast<std::int32_t>(range);
    harmonic_range = readRange > 0 ? readRange : kDefaultHarmonicRange;
    reserved_value = static_cast<std::int32_t>(value);
    // Numbers that are no shape are kept: they evaluate to 0 (no LFO).
    lfo_shape = static_cast<LFOShape>(static_cast<std::int32_t>(shape));
    rate_envelopes.envelopes = std::move(rates.envelopes);
    depth_envelopes.envelopes = std::move(depths.envelopes);
    phase_envelope = std::move(phases);
    AttachTimelines();
    // Has to follow the moves above, because it measures the keyframes now in place; loaded ones
    // may have more points than the former ones.
    PrepareWorkingCurves();
    return status == 0 ? 0 : -1;
}

void TremoloVibrato::RenderPartials(int voice, std::uint64_t time, std::uint64_t length,
                                    PartialList* in, PartialList** out)
{
    // Set before any check, so the list goes on unchanged when the voice has no record or no
    // instance.
    if (out != nullptr)
        *out = in;
    VibratoInstance* record = VibratoInstanceAt(voice);
    ProcessorInstance const* base = InstanceAt(voice);
    if (in == nullptr || record == nullptr || base == nullptr)
        return;
    // Returns before phases_set is marked, so a pending restart waits until there are sets to
    // carry it out on.
    if (in->CountItems() == 0)
        return;
    // Evaluated once: every set of the voice plays at the same positions.
    EmptyCurve(working_rate);
    // The working curves are shared by all voices and still hold what the last render left in
    // them.
    EmptyCurve(working_depth);
    rate_envelopes.GetEnvelope(time, working_rate, base->note, voice);
    depth_envelopes.GetEnvelope(time, working_depth, base->note, voice);
    // Read before the loop and marked as done after it, so all sets of this render are treated
    // alike.
    const bool restart = record->phases_set == 0;
    const float samples = static_cast<float>(length);
    for (Partials* set : *in) {
        if (set == nullptr)
            continue;
        // The slot belongs to the set and must be looked up for each one; it has to be known
        // before the phases can be initialised in it.
        const int slot = set->AcquireExtraDataIndex(this, 0);
        // Every set of the voice restarts, not only the first: partials of a
        // second set would otherwise run on from an earlier note.
        if (restart)
            set->InitializeExtraDataAsPhase(slot, phase_envelope);
        Modulate(*set, working_depth, working_rate, slot, samples);
    }
    record->phases_set = 1;
}

void TremoloVibrato::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(vibrato_instances, count);
    vibrato_instance_count = count < 0 ? 0 : count;
}

// Drops the contents of the working curves, which costs nothing, since a render empties and
// refills them before use.
void TremoloVibrato::PrepareWorkingCurves()
{
    int points = 0;
    int values = 0;
    LargestKeyframe(rate_envelopes, points, values);
    Reserve(working_rate.curve.points, points);
    Reserve(working_rate.curve.random_values, values);
    // Overwrites both numbers, so the sizes for the rate must have been used by now.
    LargestKeyframe(depth_envelopes, points, values);
    Reserve(working_depth.curve.points, points);
    Reserve(working_depth.curve.random_values, values);
}

void TremoloVibrato::InitializeInstance(int voice)
{
    // The phases are kept in the partial sets, out of reach from here; the cleared flag makes the
    // next render with sets initialise them from phase_envelope.
    if (VibratoInstance* record = VibratoInstanceAt(voice))
        record->phases_set = 0;
    PartialProcessor::InitializeInstance(voice);
}

void TremoloVibrato::NoteOn(int voice, std::uint64_t time, std::int8_t note, float velocity,
                            bool legato)
{
    PartialProcessor::NoteOn(voice, time, note, velocity, legato);
    // Legato notes restart the phases too.
    if (VibratoInstance* record = VibratoInstanceAt(voice))
        record->phases_set = 0;
}

void TremoloVibrato::Reset()
{
    phase_envelope.ResetTo(0.0f);
    harmonic_range = kDefaultHarmonicRange;
    depth_envelopes.envelopes = ConstantTimeline(fResetDepth);
    rate_envelopes.envelopes = ConstantTimeline(kDefaultRateHz);
    reserved_value = 1;
    // This and the next line deal with controller assignments only; no new timeline position is
    // set here.
    depth_timeline.ResetMIDIControllers();
    rate_timeline.ResetMIDIControllers();
    AttachTimelines();
    // Must come after the new keyframes are in place, as their sizes decide how much room is made.
    PrepareWorkingCurves();
}

void TremoloVibrato::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // Option numbers 1 to 6, as GetMutateOptions hands them out.
    struct Target {
        FreqEnvelopeArray* array;
        int what;
    };
    // Option n is entry n - 1, and the second value is a bit for levels (1), positions (2) or
    // curvatures (4). Option 5 thus leads to entry 4, the positions of the rate curves.
    const Target byNumber[] = {{&depth_envelopes, 1}, {&depth_envelopes, 2}, {&depth_envelopes, 4},
                               {&rate_envelopes, 1},  {&rate_envelopes, 2},  {&rate_envelopes, 4}};
    const int known = static_cast<int>(sizeof(byNumber) / sizeof(byNumber[0]));
    // The limit of 6 goes along with the options, because the index in the function below is good
    // only for numbers 1 to 6.
    ForEachOptionTakingEffect(options, known, [&byNumber, amount](std::int32_t number) {
        Target const& target = byNumber[number - 1];
        target.array->Mutate(amount, target.what, false);
    });
}

void TremoloVibrato::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    // The numbers are indexes into the table in Mutate, so a new or moved option has to be changed
    // in both places.
    AppendMutateOption(options, "LFO Depth Envelope Depth", 1, 1);
    AppendMutateOption(options, "LFO Depth Envelope Frequency", 2, 1);
    AppendMutateOption(options, "LFO Depth Envelope Curves", 3, 0);
    AppendMutateOption(options, "LFO Rate Envelope Rate", 4, 1);
    AppendMutateOption(options, "LFO Rate Envelope Frequency", 5, 1);
    AppendMutateOption(options, "LFO Rate Envelope Curves", 6, 0);
}

// Callers test the result for null before using it.
TremoloVibrato::VibratoInstance* TremoloVibrato::VibratoInstanceAt(int voice)
{
    return ClampedInstance(vibrato_instances, voice);
}

TremoloVibrato::VibratoInstance const* TremoloVibrato::VibratoInstanceAt(int voice) const
{
    return ClampedInstance(vibrato_instances, voice);
}

// --- Tremolo CC and Vibrato CC -----------------------------------------------------------

TremoloVibratoCC::TremoloVibratoCC(std::uint32_t tag, char const* rateName, char const* rateHelp,
                                   char const* depthName, char const* depthHelp)
    : rate(rateName, "%.3f", "Hz", 0.0f, 20.0f, 0.001f, 1.0f, 4.0f, this, rateHelp),
      depth(depthName, "%.3f", "%", 0.0f, 100.0f, 0.1f, 1.0f, 0.1f, this, depthHelp), fTag(tag)
{
    kind = kKindModifier;
    flags = 0x147;
    // Needs rate and depth to exist already, and brings them to their defaults of 4 Hz and 0.1 %.
    Reset();
}

TremoloVibratoCC::~TremoloVibratoCC() = default;

void TremoloVibratoCC::FlattenPreset(PBuffer& buffer) const
{
    PCheckedWriter out(buffer);
    WriteModulePresetHeader(buffer, fTag, kPresetVersion);
    // Trigger and shape come first, so that the reader can check them before it reaches the two
    // parameter records.
    out.Put(static_cast<std::uint32_t>(trigger));
    out.Put(static_cast<std::uint32_t>(lfo_shape));
    out.Merge(rate.Flatten(buffer));
    out.Merge(depth.Flatten(buffer));
    (void)out.Finish();
}

int TremoloVibratoCC::UnflattenPreset(PBuffer& buffer)
{
    const int start = buffer.Position();
    if (ReadModulePresetHeader(buffer, fTag, kPresetVersion, kPresetVersion, nullptr) != 0)
        return -1;
    PCheckedReader in(buffer);
    std::uint32_t readTrigger = 0;
    std::uint32_t shape = 0;
    in.Get(readTrigger);
    in.Get(shape);
    // The start of the two parameter records: they are checked from here and then read for real
    // from here.
    const int records = buffer.Position();
    // The order of the conditions matters: checking the rate moves the buffer on to the depth
    // record. Since readTrigger is unsigned, a stored negative number appears as a very large one
    // and is refused by the same comparison.
    if (in.Failed() || readTrigger > kTriggerNoteOff || CheckParameterRecord(buffer, rate) != 0 ||
        CheckParameterRecord(buffer, depth) != 0) {
        buffer.SetPosition(start);
        return -1;
    }
    buffer.SetPosition(records);
    MIDIParameter* const both[] = {&rate, &depth};
    const int status = UnflattenParameters(buffer, both, 2);
    trigger = static_cast<std::int32_t>(readTrigger);
    // Numbers that are no shape are kept: they evaluate to 0 (no LFO).
    lfo_shape = static_cast<LFOShape>(static_cast<std::int32_t>(shape));
    return status;
}

// Works out the factor for one voice and render, and moves the LFO phase on as it does so; it must
// therefore run once per voice and render. A result of 1 leaves the sets as they are, and is
// returned while the event that triggers the LFO has not yet occurred.
float TremoloVibratoCC::AdvanceFactor(int voice, std::uint64_t time, std::uint64_t length)
{
    ProcessorInstance const* base = InstanceAt(voice);
    float* phase = ClampedInstance(voice_phases, voice);
    if (base == nullptr || phase == nullptr)
        return 1.0f;
    switch (trigger) {
    case kTriggerFreeRunning:
        // The first voice to render starts the shared phase at 0; later voices join it wherever it
        // stands.
        if (!free_running_started) {
            free_running_started = true;
            free_running_phase = 0.0f;
            free_running_time = time;
        }
        break;
    case kTriggerNoteOff:
        // The test uses the start time of the render, so a block that begins before the note-off
        // stays unmodulated to its end.
        if (base->note_off_note == -1 || time < base->note_off_time)
            return 1.0f;
        break;
    default: // note on, and a trigger a panel set out of range
        if (base->note == -1 || time < base->note_on_time)
            return 1.0f;
        break;
    }

    // With the free-running and note-off triggers the voice may have no current note; the
    // parameters are then evaluated for note 0.
    const auto note = static_cast<std::uint8_t>(base->note != -1 ? base->note : 0);
    const float hz = rate.GetValue(note);
    const float amount = depth.GetValue(note) * 0.01f;
    // Written as a negation so that a NaN rate ends up here too. Without an LFO the depth itself
    // sets the factor: 0 % gives 0, 50 % gives 1 (no change) and 100 % gives 2.
    if (!(hz > 0.0f))
        return 1.0f + 2.0f * (amount - 0.5f);

    // The step is taken in double precision: a free-running gap may span
    // hours of samples.
    const double step = static_cast<double>(hz) / SourcePitch::SamplingRate(GetSound());
    // The step is in cycles per sample: at 4 Hz and 48000 samples per second it is 4 / 48000, so
    // 12000 samples make one full cycle.
    float at = 0.0f;
    if (trigger == kTriggerFreeRunning) {
        // Voices rendered for the same time share one advance. The first moves the phase, at the
        // rate its own note gives, and the others find the time already equal and only read the
        // phase.
        if (time != free_running_time) {
            // Signed: a clock that went back (a new transport position) runs
            // the phase back instead of jumping by almost 2^64 samples.
            const auto elapsed =
                static_cast<double>(static_cast<std::int64_t>(time - free_running_time));
            // fmod keeps the sign of its argument: phase 0.25 and an advance of -0.5 cycles give
            // -0.25, which is left to WrapPhase to bring into range.
            free_running_phase = LFO::WrapPhase(
                static_cast<float>(std::fmod(free_running_phase + elapsed * step, 1.0)));
            free_running_time = time;
        }
        at = free_running_phase;
    } else {
        *phase = LFO::WrapPhase(
            static_cast<float>(std::fmod(*phase + static_cast<double>(length) * step, 1.0)));
        // The phase has already been moved on by the length of the render, so the LFO is evaluated
        // at the end of the block, not at its start.
        at = *phase;
    }
    // At a depth of 20 % an LFO value of -1 gives 1 + 0.2 x -1 = 0.8.
    return 1.0f + amount * LFO::GetValue(lfo_shape, at);
}

void TremoloVibratoCC::RenderPartials(int voice, std::uint64_t time, std::uint64_t length,
                                      PartialList* in, PartialList** out)
{
    if (out != nullptr)
        *out = in;
    // Without a list the voice's own phase stands still. The free-running one catches up later, as
    // it advances by the time that has passed and not by the length.
    if (in == nullptr)
        return;
    // Once per render: a list of several sets (after a Duplicate, or an
    // Adder) plays one LFO, not one running faster for every set.
    const float factor = AdvanceFactor(voice, time, length);
    // The factor is computed even when the list is empty, so the LFO keeps moving through
    // stretches without sets.
    for (Partials* set : *in) {
        if (set != nullptr)
            ApplyFactor(*set, factor);
    }
}

void TremoloVibratoCC::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(voice_phases, count);
    voice_phase_count = count < 0 ? 0 : count;
}

void TremoloVibratoCC::InitializeInstance(int voice)
{
    // Clears the phase of this voice only; the free-running phase belongs to the whole module and
    // goes on.
    if (float* phase = ClampedInstance(voice_phases, voice))
        *phase = 0.0f;
    PartialProcessor::InitializeInstance(voice);
}

void TremoloVibratoCC::NoteOn(int voice, std::uint64_t time, std::int8_t note, float velocity,
                              bool legato)
{
    PartialProcessor::NoteOn(voice, time, note, velocity, legato);
    // With the note-off trigger the restart is made in NoteOff instead, and the free-running LFO
    // does not use the voice phases.
    if (trigger == kTriggerNoteOn) {
        if (float* phase = ClampedInstance(voice_phases, voice))
            *phase = 0.0f;
    }
}

void TremoloVibratoCC::NoteOff(int voice, std::uint64_t time, std::int8_t note, float velocity)
{
    PartialProcessor::NoteOff(voice, time, note, velocity);
    // AdvanceFactor holds the factor at 1 until the note-off time; the restart here makes the LFO
    // set in from phase 0.
    if (trigger == kTriggerNoteOff) {
        if (float* phase = ClampedInstance(voice_phases, voice))
            *phase = 0.0f;
    }
}

// Leaves the free-running phase and its started flag alone, so a free-running LFO continues from
// where it was.
void TremoloVibratoCC::Reset()
{
    rate.RestoreDefaultValue();
    depth.RestoreDefaultValue();
    lfo_shape = kLFOSine;
    trigger = kDefaultTrigger;
}

void TremoloVibratoCC::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // Options 1 to 3: rate, depth and the LFO shape.
    ForEachOptionTakingEffect(options, 3, [this, amount](std::int32_t number) {
        // Rate and depth can move by any amount. The shape has no steps in between, so it is drawn
        // anew only when the amount reaches kDiscreteMutationAmount.
        if (number == 1)
            MutateParameter(rate, amount);
        else if (number == 2)
            MutateParameter(depth, amount);
        else if (number == 3 && amount >= kDiscreteMutationAmount)
            lfo_shape = DrawLFOShape();
    });
}

void TremoloVibratoCC::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    // The labels are the parameter names a subclass gave to the constructor, such as "Tremolo
    // Rate"; the numbers must match the cases in Mutate.
    AppendMutateOption(options, rate.Name(), 1, 1);
    AppendMutateOption(options, depth.Name(), 2, 1);
    AppendMutateOption(options, "LFO Shape", 3, 1);
}
