/*
 * Holds the record, range, random-setting and mutation code that the filter modules share. Reading
 * a record goes from the header through the setting words to the parameters, and the caller's
 * settings are filled in last, after everything has been accepted. The mutation helpers work as a
 * chain: MutateEffectiveOptions cuts the amount and picks the options, and its callback can pass
 * each number to MutateNumberedParameter.
 */
#include "engine/modules/filters/FilterSupport.h"

#include "engine/modules/ModuleSupport.h"
#include "engine/parameters/MIDIParameter.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"
#include "framework/UtilityKit/PRandom.h"

int UnflattenParametersOrKeep(PBuffer& buffer, MIDIParameter* const* parameters, int count)
{
    const int start = buffer.Position();
    if (CheckParameterRecords(buffer, parameters, count) != 0)
        return -1;
    // The trial has moved the position past the records, so the real read must start again from
    // here.
    buffer.SetPosition(start);
    // The records read whole on trial; they read the same way for real.
    if (UnflattenParameters(buffer, parameters, count) != 0) {
        buffer.SetPosition(start);
        return -1;
    }
    return 0;
}

void FlattenModuleRecord(PBuffer& buffer, std::uint32_t tag, std::uint32_t version,
                         std::initializer_list<std::uint32_t> words,
                         std::initializer_list<MIDIParameter const*> parameters)
{
    PCheckedWriter out(buffer);
    out.Put(tag);
    out.Put(version);
    for (const std::uint32_t word : words)
        out.Put(word);
    for (MIDIParameter const* parameter : parameters) {
        // Flatten writes to the buffer itself, so its result is merged into the writer's state;
        // after a failure the remaining parameters are skipped.
        if (!out.Failed())
            out.Merge(parameter->Flatten(buffer));
    }
    (void)out.Finish();
}

int UnflattenFilterRecord(PBuffer& buffer, std::uint32_t tag, std::uint32_t oldest,
                          std::uint32_t newest, int filterTypes, FilterRecordSettings& settings,
                          MIDIParameter* const* parameters, int count)
{
    const int start = buffer.Position();
    if (ReadModulePresetHeader(buffer, tag, oldest, newest, nullptr) != 0)
        return -1;
    PCheckedReader in(buffer);
    // Starting from the caller's value means that a record without a filter type hands the same
    // value back at the end.
    std::int32_t type = settings.filter_type;
    std::int32_t mapping = 0;
    std::int32_t curveType = 0;
    std::uint32_t reserved = 0;
    if (filterTypes > 0)
        in.Get(type);
    in.Get(mapping);
    in.Get(curveType);
    // The reserved words are read to step over them, and their values are not tested.
    in.Get(reserved);
    in.Get(reserved);
    // With four filter types, 0 to 3 pass while -1 and 4 are refused.
    const bool typeAccepted = filterTypes <= 0 || (type >= 0 && type < filterTypes);
    // The parameters must come last in this condition: evaluation stops at the first refusal, so
    // they are not touched unless all the words before them were accepted.
    if (in.Failed() || !typeAccepted || !IsFilterMapping(mapping) || !IsCurveType(curveType) ||
        UnflattenParametersOrKeep(buffer, parameters, count) != 0) {
        buffer.SetPosition(start);
        return -1;
    }
    settings.filter_type = type;
    settings.mapping = mapping;
    settings.curve_type = curveType;
    return 0;
}

void ApplyFrequencyRanges(FreqMapping mapping, MIDIParameter& frequency, MIDIParameter& bandwidth)
{
    if (mapping == FreqMappingHertz) {
        frequency.SetRangeAndFormat(0.0f, 24000.0f, 0.1f, 1.0f, "%.Af", "Hz");
        bandwidth.SetRangeAndFormat(1.0f, 24000.0f, 0.1f, 1.0f, "%.Af", "Hz");
    } else if (mapping == FreqMappingHarmonic) {
        frequency.SetRangeAndFormat(0.0f, 200.0f, 0.1f, 1.0f, "%.1f", "");
        bandwidth.SetRangeAndFormat(1.0f, 200.0f, 0.1f, 1.0f, "%.1f", "");
    }
}

FreqMapping GenerateFrequencySettings(MIDIParameter& frequency, MIDIParameter& bandwidth)
{
    // A draw of 0.3 chooses harmonics and one of 0.8 chooses Hertz.
    const bool harmonic = rndflt() < 0.6f;
    const FreqMapping mapping = harmonic ? FreqMappingHarmonic : FreqMappingHertz;
    ApplyFrequencyRanges(mapping, frequency, bandwidth);
    if (harmonic) {
        DrawParameter(frequency, 2.0f, 30.0f);
        DrawParameter(bandwidth, 2.0f, 20.0f);
    } else {
        DrawParameter(frequency, 20.0f, 10000.0f);
        DrawParameter(bandwidth, 20.0f, 2000.0f);
    }
    return mapping;
}

bool UsableMutationAmount(float& amount)
{
    // The negated comparison also catches NaN, for which every ordering test is false; `amount <=
    // 0.0f` would let it through.
    if (!(amount > 0.0f))
        return false;
    if (amount > 1.0f)
        amount = 1.0f;
    return true;
}

void MutateEffectiveOptions(TList<ProcessorParameterMutateOption*>& options, float amount,
                            std::function<void(std::int32_t, float)> const& mutate)
{
    // The call cuts the local `amount` in place, so an amount of 2.5 reaches the callback as 1.
    if (!UsableMutationAmount(amount))
        return;
    for (ProcessorParameterMutateOption const* option : options) {
        if (option != nullptr && MutateOptionTakesEffect(*option))
            mutate(option->number, amount);
    }
}

bool MutateNumberedParameter(PartialProcessor& module, std::int32_t number, float amount)
{
    // Numbers count from 1 and the list from 0, so number 1 is item 0; in a module with three
    // parameters, 0 and 4 are both refused.
    if (number < 1 || number > module.parameters.CountItems())
        return false;
    MIDIParameter* parameter = module.parameters.ItemAt(number - 1);
    if (parameter == nullptr)
        return false;
    MutateParameter(*parameter, amount);
    return true;
}
