/*
 * Makes partials waver in frequency and amplitude by drawing tables of random depths and rates and
 * handing them to Partials::ApplyIrregulator for each set. RenderPartials evaluates the eight
 * parameters for the voice's note, compares them with two keys and redraws a pair of tables when
 * its key differs. Loading and resetting write -1 into the keys, which forces a redraw at the next
 * render. A flag per voice, cleared by InitializeInstance and set at the end of a render, decides
 * whether the LFO phases start again at 0.
 */
#include "engine/modules/modulators/Irregulator.h"

#include "engine/modules/filters/FilterSupport.h"
#include "engine/modules/ModuleSupport.h"
#include "engine/partials/Partials.h"
#include "engine/shaping/LFO.h"
#include "framework/ApplicationKit/DataItem.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"
#include "framework/UtilityKit/PRandom.h"

#include <algorithm>
#include <iterator>

namespace
{

// The shapes the module offers, in the order of its chooser.
constexpr int kShapes[] = {kLFOSine, kLFORandomSine1, kLFORandomSine2};

// The offered numbers are not consecutive (the chooser lists 0, 5 and 6), so a plain range check
// would let others through.
bool IsOfferedShape(int shape)
{
    return std::find(std::begin(kShapes), std::end(kShapes), shape) != std::end(kShapes);
}

// A shape of the three, by the integer part of a random value in [0, 3).
int DrawShape()
{
    constexpr int kCount = static_cast<int>(std::size(kShapes));
    // The cast cuts off the fraction: 0.4 gives entry 0 and 2.7 gives entry 2. The clamp keeps the
    // index inside the table even for a draw of exactly 3.
    const int drawn = static_cast<int>(GetRandomValueBetween(0.0f, float(kCount), nullptr));
    return kShapes[std::clamp(drawn, 0, kCount - 1)];
}

// Fills both tables with `kTableSize` draws around their averages.
void DrawTables(TArray<float>& depths, TArray<float>& rates, float depth, float deviation,
                float rate, float rateDeviation, MIDIParameter const& depthRange,
                MIDIParameter const& rateRange)
{
    // The storage is made at construction: no allocation here.
    depths.SetCount(Irregulator::kTableSize);
    rates.SetCount(Irregulator::kTableSize);
    // With average 3, deviation 1 and a draw of 0.75 the entry becomes (0.75 - 0.5) x 2 x 1 + 3 =
    // 3.5. With average 1, deviation 5 and a draw of 0 it would be -4, which the clamp lifts to
    // the minimum of 0.
    for (float& entry : depths)
        entry = std::clamp((rndflt_local(nullptr) - 0.5f) * 2.0f * deviation + depth,
                           depthRange.Minimum(), depthRange.Maximum());
    // The range here is that of the rate parameter, whose minimum of 0.1 Hz keeps a large
    // deviation from producing a rate of zero or below.
    for (float& entry : rates)
        entry = std::clamp((rndflt_local(nullptr) - 0.5f) * 2.0f * rateDeviation + rate,
                           rateRange.Minimum(), rateRange.Maximum());
}

// True when the four values equal the key exactly; the key then is them.
bool SameKey(float (&key)[4], float const (&values)[4])
{
    // The comparison is exact, so even the smallest change of a value counts as a new key.
    return std::equal(std::begin(key), std::end(key), std::begin(values));
}

// Four times -1 marks the tables as stale, because the range of none of the eight parameters
// reaches below 0.
void SetKey(float (&key)[4], float a, float b, float c, float d)
{
    key[0] = a;
    key[1] = b;
    key[2] = c;
    key[3] = d;
}

} // namespace

Irregulator::Irregulator()
{
    kind = kKindModifier;
    processor_class = kClassIrregulator;
    flags = 0x167;
    help_text = "This module introduces random fluctuations in partial frequencies\n(jitter) and "
                "amplitudes (shimmer) to make sounds more natural.";
    // The parameters exist by now, since member initialisers run before the constructor body.
    Reset();
}

Irregulator::~Irregulator() = default;

// Runs from the member initialisers while the object is still being built, so it must read nothing
// but the constant shape table. The result is constructed directly in the member, and `this` is
// merely handed on.
MIDIParameter Irregulator::MakeParameter(int index)
{
    ParameterShape const& shape = kParameterShapes[index];
    return MIDIParameter(shape.name, "%.1f", shape.unit, shape.minimum, shape.maximum, 0.1f, 1.0f,
                         shape.default_value, this, shape.help);
}

void Irregulator::FlattenPreset(PBuffer& buffer) const
{
    PCheckedWriter out(buffer);
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
    // Stored as a typed item, which lets the reader verify that it holds an int32 before using the
    // number.
    buffer += DataItem(static_cast<int>(lfo_shape.Value()));
    out.Put(kPresetParameterCount);
    for (MIDIParameter const* parameter : fStored)
        out.Merge(parameter->Flatten(buffer));
    // A record the buffer could not take whole is refused by its reader.
    (void)out.Finish();
}

int Irregulator::UnflattenPreset(PBuffer& buffer)
{
    const int start = buffer.Position();
    if (ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                               nullptr) != 0)
        return -1;
    DataItem shape;
    if (shape.Unflatten(buffer) != 0 || shape.BaseType() != DataItem::kDataInt32 ||
        !IsOfferedShape(shape.GetInt32()))
        return RefuseRecord(buffer, start);
    PCheckedReader in(buffer);
    std::uint32_t count = 0;
    // Always eight records follow, whatever the count says.
    if (!in.Get(count))
        return RefuseRecord(buffer, start);
    if (UnflattenParametersOrKeep(buffer, fStored.data(), kPresetParameterCount) != 0)
        return RefuseRecord(buffer, start);
    // Set only after the parameters have been accepted, so that a refused record leaves the shape
    // as it was.
    lfo_shape.SetInt32(shape.GetInt32());
    // Loaded values may equal those the tables were drawn from; without this, the old random
    // tables would stay in use after a load.
    SetKey(jitter_key, -1.0f, -1.0f, -1.0f, -1.0f);
    SetKey(shimmer_key, -1.0f, -1.0f, -1.0f, -1.0f);
    return 0;
}

void Irregulator::GenerateFrequencyArrays(float depth, float deviation, float rate,
                                          float rateDeviation)
{
    DrawTables(jitter_depths, jitter_rates, depth, deviation, rate, rateDeviation, jitter,
               jitter_rate);
    // The order must be the one in which RenderPartials lists its values, or the comparison would
    // fail and the tables would be redrawn at render after render.
    SetKey(jitter_key, depth, deviation, rate, rateDeviation);
}

void Irregulator::GenerateAmplitudeArrays(float depth, float deviation, float rate,
                                          float rateDeviation)
{
    DrawTables(shimmer_depths, shimmer_rates, depth, deviation, rate, rateDeviation, shimmer,
               shimmer_rate);
    SetKey(shimmer_key, depth, deviation, rate, rateDeviation);
}

void Irregulator::RenderPartials(int voice, std::uint64_t, std::uint64_t length, PartialList* in,
                                 PartialList** out)
{
    // Comes before the early return, so the list reaches the next module even when this voice
    // cannot be processed.
    PassOn(in, out);
    ProcessorInstance const* base = InstanceAt(voice);
    std::uint8_t* phasesSet = ClampedInstance(phases_set, voice);
    if (in == nullptr || base == nullptr || phasesSet == nullptr)
        return;
    // Parameters are evaluated for a note number. A voice without a current note uses its
    // note_off_note, and note 0 if it has neither.
    std::uint8_t note = 0;
    if (base->note >= 0)
        note = static_cast<std::uint8_t>(base->note);
    else if (base->note_off_note >= 0)
        note = static_cast<std::uint8_t>(base->note_off_note);

    const float jitterValues[4] = {jitter.GetValue(note), jitter_deviation.GetValue(note),
                                   jitter_rate.GetValue(note),
                                   jitter_rate_deviation.GetValue(note)};
    // The tables belong to the module, not to the voice: when two voices' notes give different
    // values, each render of one replaces the tables the other used.
    if (!SameKey(jitter_key, jitterValues))
        GenerateFrequencyArrays(jitterValues[0], jitterValues[1], jitterValues[2], jitterValues[3]);
    const float shimmerValues[4] = {shimmer.GetValue(note), shimmer_deviation.GetValue(note),
                                    shimmer_rate.GetValue(note),
                                    shimmer_rate_deviation.GetValue(note)};
    if (!SameKey(shimmer_key, shimmerValues))
        GenerateAmplitudeArrays(shimmerValues[0], shimmerValues[1], shimmerValues[2],
                                shimmerValues[3]);

    const auto shape = static_cast<LFOShape>(lfo_shape.Value());
    // Limited before the cast, because a 64-bit length above 0x7FFFFFFF would not fit into an int.
    const int samples = static_cast<int>(std::min<std::uint64_t>(length, 0x7FFFFFFF));
    // Read once before the loop and marked as done only after it, so that all sets of this render
    // get the same answer.
    const bool restart = *phasesSet == 0;
    for (Partials* set : *in) {
        if (set == nullptr)
            continue;
        // Slots belong to a set and have to be looked up for each one: key 0 holds the frequency
        // phases, key 1 the amplitude phases.
        const int frequencySlot = set->AcquireExtraDataIndex(this, 0);
        const int amplitudeSlot = set->AcquireExtraDataIndex(this, 1);
        // Every set of the voice restarts, not only the first: a second
        // set's partials would otherwise run on from an earlier voice.
        if (restart) {
            set->InitializeExtraDataAs(frequencySlot, 0.0f);
            set->InitializeExtraDataAs(amplitudeSlot, 0.0f);
        }
        set->ApplyIrregulator(jitter_depths, jitter_rates, shimmer_depths, shimmer_rates,
                              frequencySlot, amplitudeSlot, samples, shape);
    }
    *phasesSet = 1;
}

void Irregulator::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(phases_set, count);
    phases_set_count = count < 0 ? 0 : count;
}

void Irregulator::InitializeInstance(int voice)
{
    // The phases themselves live in the partial sets, which are not at hand here. Clearing the
    // flag leaves the restart to the next render.
    if (std::uint8_t* phasesSet = ClampedInstance(phases_set, voice))
        *phasesSet = 0;
    PartialProcessor::InitializeInstance(voice);
}

void Irregulator::Reset()
{
    for (MIDIParameter* parameter : fStored)
        parameter->RestoreDefaultValue();
    lfo_shape.SetInt32(kLFOSine);
    SetKey(jitter_key, -1.0f, -1.0f, -1.0f, -1.0f);
    SetKey(shimmer_key, -1.0f, -1.0f, -1.0f, -1.0f);
}

bool Irregulator::Generate()
{
    for (MIDIParameter* parameter : fStored) {
        // Deep shimmer sounds broken rather than alive: its depths stay
        // within 0..40.
        const bool shimmerDepth = parameter == &shimmer || parameter == &shimmer_deviation;
        // "Shimmer" is thus drawn from 0 to 40 although its range goes to 100, while "Jitter Rate"
        // uses its full range of 0.1 to 10.
        DrawParameter(*parameter, parameter->Minimum(),
                      shimmerDepth ? 40.0f : parameter->Maximum());
    }
    // The keys need no reset: if the drawn values differ from them, the next render redraws the
    // tables by itself.
    lfo_shape.SetInt32(DrawShape());
    return true;
}

void Irregulator::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // Options 1 to 8 are the parameters in the order they are declared.
    MutateEffectiveOptions(options, amount, [this](std::int32_t number, float usable) {
        if (number == kMutateShape) {
            // A shape cannot change by degrees, so it is drawn anew only from this amount upwards;
            // the draw may return the current shape.
            if (usable >= kDiscreteMutationAmount)
                lfo_shape.SetInt32(DrawShape());
        } else {
            (void)MutateNumberedParameter(*this, number, usable);
        }
    });
}

void Irregulator::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
    AppendMutateOption(options, "LFO Shape", kMutateShape, 0);
}
