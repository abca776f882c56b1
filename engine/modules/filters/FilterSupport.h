#pragma once

#include "engine/graph/PartialList.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/shaping/FreqEnvelope.h"
#include "engine/shaping/MultiSegmentCurve.h"

#include <cstdint>
#include <functional>
#include <initializer_list>

class MIDIParameter;
class PBuffer;

// What the spectral filter modules (Filter, Octave Filter, Filter CC,
// Resonance CC) share beyond ModuleSupport: reading and writing their
// records, the frequency ranges of the two mappings, the drawing of random
// frequency settings, the walk over mutate options and the walk over the
// sets of a rendered list. Apart from the rendering helpers (audio thread),
// called off the audio thread, under the mutex of the module's sound (or
// before the module joins one).

// Reads `count` 'MPar' records into the parameters, all or none: every
// record is checked on trial first (CheckParameterRecords), so that a
// refused one leaves every parameter, and the automations they reach, as
// they were. 0, or -1 with the position back where the records start.
[[nodiscard]] int UnflattenParametersOrKeep(PBuffer& buffer, MIDIParameter* const* parameters,
                                            int count);

// The settings a Filter CC or Resonance CC record keeps before its
// parameters.
struct FilterRecordSettings {
    std::int32_t filter_type = 0;
    std::int32_t mapping = 0;
    std::int32_t curve_type = 0;
};

// Writes a module record of the filters and shapers: tag, version, `words`
// (32 bits each), then the parameters' 'MPar' records in the order given.
void FlattenModuleRecord(PBuffer& buffer, std::uint32_t tag, std::uint32_t version,
                         std::initializer_list<std::uint32_t> words,
                         std::initializer_list<MIDIParameter const*> parameters);

// Reads the record of Filter CC and Resonance CC (FlattenModuleRecord with
// the words: filter type where there is one, mapping, curve type and two
// reserved words of 0): the header
// (ReadModulePresetHeader, versions oldest..newest); the filter type when
// `filterTypes` is above 0 (it must lie in 0..filterTypes - 1), the
// mapping (IsFilterMapping) and the curve type (IsCurveType); the two
// reserved words; then `count` parameter records, all or none
// (UnflattenParametersOrKeep). 0 with `settings` filled (the filter type
// left as it was without one), or -1 with the position back where the
// record starts and the parameters unchanged.
[[nodiscard]] int UnflattenFilterRecord(PBuffer& buffer, std::uint32_t tag, std::uint32_t oldest,
                                        std::uint32_t newest, int filterTypes,
                                        FilterRecordSettings& settings,
                                        MIDIParameter* const* parameters, int count);

// Frequency parameters in Hertz: 0..24000 (bandwidth 1..24000), steps 0.1
// and 1, "%.Af", "Hz"; in harmonic numbers 0..200 (bandwidth 1..200), steps
// 0.1 and 1, "%.1f", no unit. Any other mapping changes nothing. Set values
// are kept.
void ApplyFrequencyRanges(FreqMapping mapping, MIDIParameter& frequency, MIDIParameter& bandwidth);

// A random frequency setting: harmonics with probability 0.6 (frequency in
// 2..30, bandwidth in 2..20), else Hertz (20..10000 and 20..2000). The
// ranges of the drawn mapping are applied before the values are set, so
// that Hertz values are not cut to the harmonic ranges. Returns the mapping.
FreqMapping GenerateFrequencySettings(MIDIParameter& frequency, MIDIParameter& bandwidth);

// Mutation amounts run from 0.01 to 1; a larger one counts as 1. False for
// amounts that are not above 0 (and NaN), which change nothing.
bool UsableMutationAmount(float& amount);

// The mutation walk of the filter modules: with a usable amount (cut to 1,
// see UsableMutationAmount), calls `mutate(number, amount)` for every
// option that takes effect (MutateOptionTakesEffect), in list order.
void MutateEffectiveOptions(TList<ProcessorParameterMutateOption*>& options, float amount,
                            std::function<void(std::int32_t, float)> const& mutate);

// Option `number` mutates the module's parameter of that number (counted
// from 1 in the order of its parameter list, as AppendParameterMutateOptions
// numbers them). False, with nothing changed, for a number without one.
bool MutateNumberedParameter(PartialProcessor& module, std::int32_t number, float amount);

// The note a voice's parameter values are read for: the voice's note, or 0
// without a voice or a note.
inline std::uint8_t NoteOrZero(PartialProcessor::ProcessorInstance const* instance)
{
    return instance != nullptr && instance->note >= 0 ? static_cast<std::uint8_t>(instance->note)
                                                      : std::uint8_t{0};
}

// The rendering walk of the filter modules (audio thread): without a list
// nothing; otherwise `prepare` once, then the function it returns for every
// set of the list.
template <typename Prepare> void ApplyToSets(PartialList* list, Prepare&& prepare)
{
    if (list == nullptr)
        return;
    auto apply = prepare();
    for (Partials* set : *list) {
        if (set != nullptr)
            apply(*set);
    }
}

// ApplyToSets for the modules whose values follow the voice's note:
// `prepare` gets the note to read them for (NoteOrZero of the instance).
template <typename Prepare>
void ApplyToSetsAtNote(PartialList* list, PartialProcessor::ProcessorInstance const* instance,
                       Prepare&& prepare)
{
    ApplyToSets(list, [&] { return prepare(NoteOrZero(instance)); });
}

// Hands the input list on unchanged, as every filter module does.
inline void PassOn(PartialList* in, PartialList** out)
{
    if (out != nullptr)
        *out = in;
}

// The curve types a record may hold.
inline bool IsCurveType(std::int32_t value)
{
    return value >= CurveExponential && value <= CurveBrickwall;
}

// True for the two mappings the filters work in.
inline bool IsFilterMapping(std::int32_t mapping)
{
    return mapping == FreqMappingHertz || mapping == FreqMappingHarmonic;
}
