/*
 * Fades the partials of a voice one by one, each by its own factor per sample, read from a curve
 * over frequency. The first render after a note-on or an initialisation picks the voice's curve
 * and stores a gain of 1 and a factor in two extra-data slots of each partial. Every render then
 * raises the factors to the span's length, folds them into the gains, scales the amplitudes and
 * finishes the voice once its sets have died away. Code that changes the keyframes or the number
 * of voices ends with PrepareWorkingCurves, so that rendering can blend keyframes without growing
 * an array.
 */
#include "engine/modules/envelopes/Decay.h"

#include "engine/modules/ModuleSupport.h"
#include "engine/modules/sources/SourcePitch.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

// The curve of a new module: rate 0 over every frequency.
constexpr float kInitialRate = 0.0f;

// The capacities a working curve needs to take a copy or a blend of any
// keyframe without growing.
struct CurveSizes {
    int points = 0;
    int randomValues = 0;
};

// The two maxima are taken separately and may come from different keyframes: one with 12 points
// and 0 random values and one with 4 and 30 give 12 and 30. Without keyframes both stay 0.
CurveSizes LargestKeyframe(FreqEnvelopeArray const& keyframes)
{
    CurveSizes sizes;
    for (FreqEnvelope const& keyframe : keyframes.envelopes) {
        sizes.points = std::max(sizes.points, keyframe.curve.points.CountItems());
        sizes.randomValues =
            std::max(sizes.randomValues, keyframe.curve.random_values.CountItems());
    }
    return sizes;
}

bool Fits(FreqEnvelope const& curve, CurveSizes const& sizes)
{
    // Capacity counts here, not the present number of items, because the blend overwrites the
    // contents.
    return curve.curve.points.Capacity() >= sizes.points &&
           curve.curve.random_values.Capacity() >= sizes.randomValues;
}

template <typename T> void Reserve(TArray<T>& array, int capacity)
{
    if (array.Capacity() >= capacity)
        return;
    // The old items are dropped before growing. Nothing is lost, since CurveForVoice has a working
    // curve filled again before it hands it out.
    array.SetCount(0);
    array.check_if_resizing_is_needed_and_resize(capacity);
}

// The rate the curve gives a partial at its next frequency (a harmonic
// number), read as the curve's mapping says; 0 for another mapping.
float RateAt(FreqEnvelope const& curve, Partials const& set, int i)
{
    // For a harmonic number of 3 over a base frequency of 110, the harmonic mapping looks up 3 and
    // the hertz mapping 330.
    const float harmonic = set.GetNextFrequency(i);
    switch (curve.freq_mapping) {
    case FreqMappingHarmonic:
        return curve.GetValue(harmonic);
    case FreqMappingHertz:
        return curve.GetValue(harmonic * set.base_frequency);
    default:
        return 0.0f;
    }
}

// Gains from 1 and each partial's factor from `rate` (partial index ->
// rate), in the module's two slots of every set of the list.
template <typename RateOf>
void StartGains(PartialProcessor* module, PartialList& list, float exponent, RateOf&& rateOf)
{
    for (Partials* set : list) {
        int gainSlot = -1;
        int factorSlot = -1;
        if (set == nullptr || !Decay::AcquireSlots(module, *set, gainSlot, factorSlot))
            continue;
        Partial* records = set->partial_records.Data();
        // The smaller of the two counts bounds the loop, so that no record beyond the array is
        // touched.
        const int n = std::min(set->GetPartialCount(), set->partial_records.CountItems());
        for (int i = 0; i < n; i++) {
            records[i].extra_data[gainSlot] = 1.0f;
            // The factor is fixed here for the whole note: later changes to the curve or to a
            // partial's frequency are heard only when the rates are computed again.
            records[i].extra_data[factorSlot] = Decay::CalcDecayCoef(exponent, rateOf(*set, i));
        }
    }
}

} // namespace

Decay::Decay()
{
    kind = kKindModifier;
    processor_class = kClassDecay;
    flags = 0xC7;
    help_text =
        "Each partial has its own decay rate when using this module.\nIf the decay is 0%, there is "
        "no decay, the partial is sustained.\nThe bigger the decay rate the faster the decay "
        "is.\nDecay is set up as a function of [i]absolute[/i] or [i]partial[/i] frequency.\nTime "
        "cannot be used, only MIDI CC to set up the decay envelopes.";
    // Must run before the module is used: it supplies the one keyframe and ties the keyframes to
    // the timeline.
    Reset();
}

Decay::~Decay() = default;

// --- Rates ---------------------------------------------------------------------

float Decay::CalcDecayCoef(float exponent, float rate)
{
    // Below 0 the partial would grow without end; NaN counts as 0.
    rate = rate > 0.0f ? std::min(rate, 1.0f) : 0.0f;
    // Rate 0 gives exactly 1, so such a partial is sustained without end.
    const float perSample = 1.0f - kLossPerSampleAtFullRate * rate;
    if (exponent == 1.0f)
        return perSample;
    // This is perSample to the power of exponent. With an exponent of 0.5, two samples together
    // lose what one loses at the reference rate.
    return std::exp(std::log(perSample) * exponent);
}

float Decay::DecayExponent(float samplingRate)
{
    // Written as a negation so that NaN takes the fallback too, as do 0 and negative rates.
    if (!(samplingRate > 0.0f))
        samplingRate = SourcePitch::kFallbackSamplingRate;
    // Keeps the fade equally long in seconds at any sampling rate: twice the reference rate gives
    // 0.5, so each sample loses less.
    return kReferenceRate / samplingRate;
}

bool Decay::ApplyDecayOverSpan(Partials& set, int gainSlot, int factorSlot, std::uint64_t length)
{
    // Returning false means "still sounding", so unusable slots can't end a voice.
    if (gainSlot < 0 || gainSlot >= Partials::kExtraDataSlots || factorSlot < 0 ||
        factorSlot >= Partials::kExtraDataSlots)
        return false;
    constexpr int kLanes = Partials::kLanes;
    Partial* records = set.partial_records.Data();
    const int n = std::min(set.GetPartialCount(), set.partial_records.CountItems());
    float largest = 0.0f;
    for (int first = 0; first < n; first += kLanes) {
        const int lanes = std::min(kLanes, n - first);
        // factor^length by squaring, in double precision and lane by lane
        // across a block of partials: about log2(length) products per
        // partial instead of one per sample, and the result is the exact
        // power rounded once to float.
        double base[kLanes];
        double power[kLanes];
        for (int l = 0; l < kLanes; l++) {
            // Lanes beyond the last partial hold 1, which stays 1 under squaring, so the inner
            // loops can always run the full width.
            base[l] = l < lanes ? records[first + l].extra_data[factorSlot] : 1.0;
            power[l] = 1.0;
        }
        // For a length of 5, binary 101, power takes factor^1, skips factor^2 and takes factor^4,
        // giving factor^5. A length of 0 leaves power at 1 and the gain as it was.
        for (std::uint64_t bits = length; bits != 0; bits >>= 1) {
            // Unrolled so that the block's values stay in registers.
            if ((bits & 1) != 0) {
#pragma GCC unroll 8
                for (int l = 0; l < kLanes; l++)
                    power[l] *= base[l];
            }
#pragma GCC unroll 8
            for (int l = 0; l < kLanes; l++)
                base[l] *= base[l];
        }
        float* amplitude =
            set.simd.Data() + Partials::StoreIndex(Partials::kNextAmplitudeRow, first);
        for (int l = 0; l < lanes; l++) {
            float& gain = records[first + l].extra_data[gainSlot];
            gain = static_cast<float>(gain * power[l]);
            // The amplitude takes the whole gain since the start, not just this span's share, so
            // each call needs amplitudes that don't yet contain the decay. If every span halves
            // the gain, an incoming 0.8 leaves as 0.4, then as 0.2.
            amplitude[l] *= gain;
            largest = std::max(largest, gain);
        }
    }
    // One partial that is still audible keeps the set alive. A set without partials leaves largest
    // at 0 and counts as died away.
    return largest < kSilentGain;
}

// StartGains and DecayList both come through here, and must pass the same owner, so that the gains
// written at the start are found again at every span.
bool Decay::AcquireSlots(PartialProcessor* owner, Partials& set, int& gainSlot, int& factorSlot)
{
    gainSlot = set.AcquireExtraDataIndex(owner, kGainKey);
    factorSlot = set.AcquireExtraDataIndex(owner, kFactorKey);
    return gainSlot >= 0 && factorSlot >= 0;
}

bool Decay::DecayList(PartialProcessor* owner, PartialList& list, std::uint64_t length)
{
    // The voice dies away with its last set, not its first: a list joined
    // from several sources often holds an empty set (a source with no
    // partials yet), which would otherwise end the voice at once.
    bool decayed = false;
    bool allDiedAway = true;
    for (Partials* set : list) {
        int gainSlot = -1;
        int factorSlot = -1;
        // A skipped set neither ends the voice nor keeps it alive; if all are skipped, the result
        // is false.
        if (set == nullptr || !AcquireSlots(owner, *set, gainSlot, factorSlot))
            continue;
        decayed = true;
        // The loop goes on after a set that still sounds, because the remaining sets need their
        // amplitudes scaled as well.
        if (!ApplyDecayOverSpan(*set, gainSlot, factorSlot, length))
            allDiedAway = false;
    }
    return decayed && allDiedAway;
}

// --- Voices --------------------------------------------------------------------

void Decay::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(decay_instances, count);
    decay_instance_count = count < 0 ? 0 : count;
    // Comes after the resize, so that newly added voices get their capacities too.
    PrepareWorkingCurves();
}

void Decay::InitializeInstance(int voice)
{
    if (DecayInstance* record = DecayInstanceAt(voice))
        record->rates_computed = 0;
    PartialProcessor::InitializeInstance(voice);
}

void Decay::NoteOn(int voice, std::uint64_t time, std::int8_t note, float velocity, bool legato)
{
    PartialProcessor::NoteOn(voice, time, note, velocity, legato);
    // Legato makes no difference here: any note-on sends the gains back to 1 at the next render.
    if (DecayInstance* record = DecayInstanceAt(voice))
        record->rates_computed = 0;
}

void Decay::PrepareWorkingCurves()
{
    const CurveSizes sizes = LargestKeyframe(keyframes);
    for (DecayInstance& record : decay_instances) {
        Reserve(record.working_curve.curve.points, sizes.points);
        Reserve(record.working_curve.curve.random_values, sizes.randomValues);
    }
}

FreqEnvelope const* Decay::CurveForVoice(int voice, DecayInstance& record, std::int8_t note)
{
    if (keyframes.envelopes.IsEmpty())
        return nullptr;
    // The capacities are checked at each use because the blend runs while rendering, where the
    // working curve must not grow.
    if (Fits(record.working_curve, LargestKeyframe(keyframes))) {
        keyframes.GetEnvelope(0, record.working_curve, note, voice);
        return &record.working_curve;
    }
    // The same choice of keyframe as the blend's at its ends; between two
    // keyframes the earlier one, unblended.
    const float position = timeline.GetValue(static_cast<std::uint8_t>(note)) * 0.01f;
    // The last match wins, which relies on keyframes in ascending position: with 0, 0.4 and 0.8, a
    // position of 0.5 picks 0.4. The first one stands when all lie later.
    FreqEnvelope const* chosen = &keyframes.envelopes[0];
    for (FreqEnvelope const& keyframe : keyframes.envelopes) {
        if (keyframe.position <= position)
            chosen = &keyframe;
    }
    return chosen;
}

// --- Rendering -----------------------------------------------------------------

void Decay::RenderPartials(int voice, std::uint64_t, std::uint64_t length, PartialList* in,
                           PartialList** out)
{
    // Set before any return, so the list is passed on even for a voice without a record. The sets
    // themselves are changed in place.
    if (out != nullptr)
        *out = in;
    ProcessorInstance* base = InstanceAt(voice);
    DecayInstance* record = DecayInstanceAt(voice);
    if (in == nullptr || base == nullptr || record == nullptr)
        return;

    // The rates wait until the first render because they depend on the partials' frequencies,
    // which arrive with the input list.
    if (record->rates_computed == 0) {
        FreqEnvelope const* curve = CurveForVoice(voice, *record, base->note);
        const float exponent = DecayExponent(SourcePitch::SamplingRate(GetSound()));
        StartGains(this, *in, exponent, [curve](Partials const& set, int i) {
            return curve != nullptr ? RateAt(*curve, set, i) : kInitialRate;
        });
        record->rates_computed = 1;
    }

    // Runs on the first render as well, so the starting span already decays by its full length.
    if (DecayList(this, *in, length)) {
        base->note_off_note = -1;
        base->finished = true;
    }
}

// --- Settings ------------------------------------------------------------------

void Decay::Reset()
{
    FreqEnvelope keyframe;
    keyframe.ResetTo(kInitialRate);
    keyframe.SetFreqMapping(FreqMappingHertz);
    keyframe.position = 0.0f;
    // Emptied first, so that a repeated Reset still leaves exactly one keyframe.
    keyframes.envelopes.SetCount(0);
    keyframes.envelopes.AddItem(std::move(keyframe));
    timeline.ResetMIDIControllers();
    keyframes.position_parameter = &timeline;
    PrepareWorkingCurves();
}

void Decay::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
    // UnflattenPreset reads these fields in the same order and widths and ignores the two zeros,
    // so a change here needs the matching change there.
    buffer += std::uint32_t(0);
    buffer += std::uint64_t(0);
    buffer += kPresetParameterCount;
    (void)timeline.Flatten(buffer);
    (void)keyframes.Flatten(buffer);
}

int Decay::UnflattenPreset(PBuffer& buffer)
{
    const int start = buffer.Position();
    if (ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                               nullptr) != 0)
        return -1;
    PCheckedReader in(buffer);
    std::uint32_t reserved = 0;
    std::uint64_t reservedWide = 0;
    std::uint32_t count = 0;
    in.Get(reserved);
    in.Get(reservedWide);
    in.Get(count);
    if (in.Failed())
        return RefuseRecord(buffer, start);

    // Everything is read on trial first: a record damaged anywhere leaves
    // the module as it was.
    const int parameterStart = buffer.Position();
    MIDIParameter const* stored[] = {&timeline};
    // Any count other than 0 stands for a single timeline record; with 0 the timeline keeps its
    // present value.
    if (count != 0 && CheckParameterRecords(buffer, stored, 1) != 0)
        return RefuseRecord(buffer, start);
    FreqEnvelopeArray read;
    if (read.Unflatten(buffer) != 0)
        return RefuseRecord(buffer, start);
    const int end = buffer.Position();

    if (count != 0) {
        // Goes back to read the timeline for real, now that the keyframes behind it are known to
        // be readable.
        buffer.SetPosition(parameterStart);
        MIDIParameter* readInto[] = {&timeline};
        if (UnflattenParameters(buffer, readInto, 1) != 0)
            return RefuseRecord(buffer, start); // the trial read it: not reached
    }
    // Skips the keyframes, already held in the local array, and leaves the buffer just behind the
    // record.
    buffer.SetPosition(end);
    keyframes.envelopes = std::move(read.envelopes);
    keyframes.position_parameter = &timeline;
    PrepareWorkingCurves();
    return 0;
}

// --- Generation and mutation -----------------------------------------------------

void Decay::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    ForEachOptionTakingEffect(options, kMutateCurves, [this, amount](std::int32_t number) {
        switch (number) {
        case kMutateRates:
            keyframes.Mutate(amount, 1, false);
            break;
        case kMutateFrequencies:
            keyframes.Mutate(amount, 2, false);
            break;
        case kMutateCurves:
            keyframes.Mutate(amount, 4, false);
            break;
        default:
            break;
        }
    });
    // Mutated keyframes may need more room than before, so the voices' curves are reserved again.
    PrepareWorkingCurves();
}

// The numbers given here are the ones the switch in Mutate acts on; a new option needs an entry in
// both.
void Decay::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendMutateOption(options, "Decay Envelope Rate", kMutateRates, 1);
    AppendMutateOption(options, "Decay Envelope Frequency", kMutateFrequencies, 1);
    AppendMutateOption(options, "Decay Envelope Curves", kMutateCurves, 0);
}

Decay::DecayInstance* Decay::DecayInstanceAt(int voice)
{
    return ClampedInstance(decay_instances, voice);
}

Decay::DecayInstance const* Decay::DecayInstanceAt(int voice) const
{
    return ClampedInstance(decay_instances, voice);
}
