/*
 * Gives each partial of a voice its own randomly drawn decay rate and then lowers the partials'
 * gains span by span. A flag per voice ties the steps together: InitializeInstance and NoteOn
 * clear it, and the next RenderPartials with an input list draws the rates, stores a gain and a
 * factor in the extra-data slots of each set and raises the flag. Later spans skip the draw and go
 * straight to Decay::DecayList, whose result can end the voice. Presets hold the two parameters
 * behind a header and a count, and a refused record leaves both parameters as they were.
 */
#include "engine/modules/envelopes/RandomDecay.h"

#include "engine/modules/envelopes/Decay.h"
#include "engine/modules/ModuleSupport.h"
#include "engine/modules/sources/SourcePitch.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PRandom.h"

#include <algorithm>

RandomDecay::RandomDecay()
{
    kind = kKindModifier;
    processor_class = kClassRandomDecay;
    flags = 0x147;
    help_text = "Each partial has its own decay rate which is set up randomly.\n";
    Reset();
}

RandomDecay::~RandomDecay() = default;

// --- Voices --------------------------------------------------------------------

void RandomDecay::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    // The flags are resized along with the base's voices, since RenderPartials needs both an
    // instance and a flag for the voice it renders. A negative count is recorded as 0.
    ResizeInstanceArray(rates_computed, count);
    rates_computed_count = count < 0 ? 0 : count;
}

std::uint8_t* RandomDecay::RatesComputedAt(int voice)
{
    return ClampedInstance(rates_computed, voice);
}

void RandomDecay::InitializeInstance(int voice)
{
    if (std::uint8_t* flag = RatesComputedAt(voice))
        *flag = 0;
    PartialProcessor::InitializeInstance(voice);
}

void RandomDecay::NoteOn(int voice, std::uint64_t time, std::int8_t note, float velocity,
                         bool legato)
{
    PartialProcessor::NoteOn(voice, time, note, velocity, legato);
    // This happens whatever `legato` says, so a legato note also gets new rates and its gains
    // start again at 1.
    if (std::uint8_t* flag = RatesComputedAt(voice))
        *flag = 0;
}

// --- Rendering -----------------------------------------------------------------

void RandomDecay::RenderPartials(int voice, std::uint64_t, std::uint64_t length, PartialList* in,
                                 PartialList** out)
{
    // The list is handed on before the early return, so the caller gets its output even when the
    // voice has no instance or no flag. The decay further down works in place on these same sets.
    if (out != nullptr)
        *out = in;
    ProcessorInstance* base = InstanceAt(voice);
    std::uint8_t* computed = RatesComputedAt(voice);
    if (in == nullptr || base == nullptr || computed == nullptr)
        return;

    if (*computed == 0) {
        const auto key = static_cast<std::uint8_t>(base->note);
        const float average = average_decay_rate.GetValue(key);
        const float difference = max_difference.GetValue(key);
        // The exponent depends on the sampling rate alone, so one value serves all partials of the
        // draw.
        const float exponent = Decay::DecayExponent(SourcePitch::SamplingRate(GetSound()));
        for (Partials* set : *in) {
            int gainSlot = -1;
            int factorSlot = -1;
            if (set == nullptr || !Decay::AcquireSlots(this, *set, gainSlot, factorSlot))
                continue;
            Partial* records = set->partial_records.Data();
            // Taking the smaller of the two counts keeps the loop inside the record array if the
            // partial count is the larger one.
            const int n = std::min(set->GetPartialCount(), set->partial_records.CountItems());
            // With the defaults, average 0.2 and difference 0.1, the rate is 0.1 + 0.2 * rndflt():
            // a draw of 0.5 gives 0.2 and one of 0.75 gives 0.25. A difference of 0.5 around the
            // same average starts from -0.3, so the sum itself can leave 0..1.
            for (int i = 0; i < n; i++) {
                // CalcDecayCoef holds the rate to 0..1.
                const float rate = average - difference + 2.0f * difference * rndflt();
                records[i].extra_data[gainSlot] = 1.0f;
                records[i].extra_data[factorSlot] = Decay::CalcDecayCoef(exponent, rate);
            }
        }
        *computed = 1;
    }

    // This runs in the span of the draw too, so the decay begins with the first span of the note
    // and not one span late.
    if (Decay::DecayList(this, *in, length)) {
        base->note_off_note = -1;
        base->finished = true;
    }
}

// --- Settings ------------------------------------------------------------------

void RandomDecay::Reset()
{
    average_decay_rate.RestoreDefaultValue();
    max_difference.RestoreDefaultValue();
}

void RandomDecay::FlattenPreset(PBuffer& buffer) const
{
    // UnflattenPreset reads in exactly this order: header, count, average, difference.
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
    buffer += kPresetParameterCount;
    (void)average_decay_rate.Flatten(buffer);
    (void)max_difference.Flatten(buffer);
}

int RandomDecay::UnflattenPreset(PBuffer& buffer)
{
    const int start = buffer.Position();
    if (ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                               nullptr) != 0)
        return -1;
    std::uint32_t count = 0;
    // The size is tested before the extraction, so a record that ends right after its header is
    // refused with the position put back to the start.
    if (buffer.Remaining() < static_cast<int>(sizeof count)) {
        buffer.SetPosition(start);
        return -1;
    }
    buffer -= count; // the two parameters are always stored
    // The trial read moves the position past both records, so the real read has to come back to
    // this point.
    const int parameterStart = buffer.Position();
    MIDIParameter const* stored[] = {&average_decay_rate, &max_difference};
    // Both records on trial first: a damaged second one must not leave the
    // first one changed.
    if (CheckParameterRecords(buffer, stored, 2) != 0) {
        buffer.SetPosition(start);
        return -1;
    }
    buffer.SetPosition(parameterStart);
    MIDIParameter* readInto[] = {&average_decay_rate, &max_difference};
    if (UnflattenParameters(buffer, readInto, 2) != 0) {
        buffer.SetPosition(start);
        return -1; // the trial read them: not reached
    }
    return 0;
}

// --- Generation and mutation -----------------------------------------------------

bool RandomDecay::Generate()
{
    // The average takes its limits from the parameter and follows any change of its range, while
    // the difference is drawn up to a limit of its own, half of its 0..1 range.
    DrawParameter(average_decay_rate, average_decay_rate.Minimum(), average_decay_rate.Maximum());
    DrawParameter(max_difference, 0.0f, kGeneratedDifferenceLimit);
    return true;
}

void RandomDecay::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // Option 1 is Average Decay Rate, 2 Max. Difference From Average.
    MutateParametersByOptionNumber(*this, options, amount);
}

void RandomDecay::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
