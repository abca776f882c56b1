/*
 * Manages the settings of a source that mixes standard harmonic series: a harmonic count, twelve
 * level and damping parameters, and a few switches. FlattenPreset and UnflattenPreset share one
 * record layout, in which a parameter count lets shorter records load as well. Generate draws
 * random settings, while Mutate changes existing ones by the option numbers that GetMutateOptions
 * hands out. Each voice also has a small record that InitializeInstance returns to its "nothing
 * yet" state.
 */
#include "engine/modules/SimpleWaveforms.h"

#include "engine/modules/ModuleSupport.h"
#include "framework/ApplicationKit/DataItem.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <cstring>

SimpleWaveforms::SimpleWaveforms()
{
    kind = kKindSource;
    processor_class = kClassSimpleWaveforms;
    flags = 0x147;
    help_text = "Use standard waveforms as the source for harmonics.\nMix the waveforms or use "
                "MIDI CC's or automation to control them.";
    Reset();
}

SimpleWaveforms::~SimpleWaveforms() = default;

void SimpleWaveforms::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
    buffer += static_cast<std::uint32_t>(harmonic_count);
    // Written as a data item, whose leading magic lets UnflattenPreset tell it from the plain
    // 32-bit value of older records.
    buffer += DataItem(ignore_negative.Value());
    // Three switches share one word: even flip and random phases on, odd flip off, gives 0x1 | 0x4
    // = 0x5.
    std::uint32_t switches = 0;
    if (even_flip_sign.Value() != 0)
        switches |= kSwitchEvenFlipSign;
    if (odd_flip_sign.Value() != 0)
        switches |= kSwitchOddFlipSign;
    if (randomize_phases.Value() != 0)
        switches |= kSwitchRandomizePhases;
    buffer += switches;
    buffer += static_cast<std::int32_t>(octave_adjustment.Value());
    // Tells the reader which parameter groups follow, so it has to agree with the length of the
    // list below.
    buffer += kPresetParameterCount;
    // The order is part of the format: seven levels, the even and odd dampings, the octave
    // damping, then the two fifths parameters. UnflattenPreset reads the same groups in the same
    // order.
    MIDIParameter const* stored[kPresetParameterCount] = {
        &sine,    &triangle,     &saw,         &square,          &even_harmonics, &odd_harmonics,
        &octaves, &even_damping, &odd_damping, &octaves_damping, &fifths,         &fifths_damping};
    for (MIDIParameter const* parameter : stored)
        (void)parameter->Flatten(buffer);
}

int SimpleWaveforms::UnflattenPreset(PBuffer& buffer)
{
    // Remembered ahead of the header so that refuse can put the buffer back to the start of the
    // record.
    const int start = buffer.Position();
    if (ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                               nullptr) != 0)
        return -1;

    // Everything before the parameters is read and checked before anything
    // changes.
    auto refuse = [&buffer, start]() {
        buffer.SetPosition(start);
        return -1;
    };
    PCheckedReader in(buffer);
    std::uint32_t count = 0;
    // The count is read as unsigned, so a stored -1 arrives as 4294967295 and fails the upper
    // limit.
    if (!in.Get(count) || count < 1 || count > static_cast<std::uint32_t>(kMaxHarmonicCount))
        return refuse();

    // The setting is either a data-item record or, in older records, a
    // plain 32-bit value.
    std::int32_t ignore = 0;
    std::uint32_t magic = 0;
    // Looks at the next four bytes without moving the position, since either form of the setting
    // still has to be read from its beginning. With fewer than four bytes left, magic stays 0.
    if (buffer.Remaining() >= 4)
        std::memcpy(&magic, buffer.Data() + buffer.Position(), sizeof(magic));
    if (magic == DataItem::kFlatMagic) {
        DataItem item;
        // A data item of another type is refused, as GetInt32 is meant for a 32-bit integer.
        if (item.Unflatten(buffer) != 0 || item.BaseType() != DataItem::kDataInt32)
            return refuse();
        ignore = item.GetInt32();
    } else if (!in.Get(ignore)) {
        return refuse();
    }

    std::uint32_t switches = 0;
    std::int32_t octave = 0;
    std::uint32_t parameterCount = 0;
    in.Get(switches);
    in.Get(octave);
    in.Get(parameterCount);
    // One check covers the three reads above, because the reader remembers a failure.
    if (in.Failed())
        return refuse();
    // An octave outside -4..4 does not refuse the record; a stored 7 simply loads as 0.
    if (octave < kLowestOctave || octave > kHighestOctave)
        octave = 0;

    // From here on the module changes, and a parameter that fails later does not undo these
    // assignments.
    harmonic_count = static_cast<std::int32_t>(count);
    ignore_negative.SetInt32(ignore);
    even_flip_sign.SetInt32((switches & kSwitchEvenFlipSign) != 0 ? 1 : 0);
    odd_flip_sign.SetInt32((switches & kSwitchOddFlipSign) != 0 ? 1 : 0);
    randomize_phases.SetInt32((switches & kSwitchRandomizePhases) != 0 ? 1 : 0);
    octave_adjustment.SetInt32(octave);

    MIDIParameter* levels[] = {&sine,           &triangle,      &saw,    &square,
                               &even_harmonics, &odd_harmonics, &octaves};
    // The seven levels are read whatever parameterCount says; only the groups after them depend on
    // it.
    int status = UnflattenParameters(buffer, levels, 7);
    // Each threshold is the total once its group is included: 7 + 2 = 9, then 10, then 12. A count
    // of 11 therefore reads ten parameters, and those not read keep their current values.
    if (parameterCount >= 9) {
        MIDIParameter* dampings[] = {&even_damping, &odd_damping};
        if (UnflattenParameters(buffer, dampings, 2) != 0)
            status = -1;
    }
    if (parameterCount >= 10) {
        MIDIParameter* octaveDamping[] = {&octaves_damping};
        if (UnflattenParameters(buffer, octaveDamping, 1) != 0)
            status = -1;
    }
    if (parameterCount >= 12) {
        MIDIParameter* fifthSeries[] = {&fifths, &fifths_damping};
        // A failure in one group does not stop the next from being tried, but status stays -1 once
        // set.
        if (UnflattenParameters(buffer, fifthSeries, 2) != 0)
            status = -1;
    }
    return status;
}

void SimpleWaveforms::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(simple_waveforms_instances, count);
    simple_waveforms_instance_count = count < 0 ? 0 : count;
}

void SimpleWaveforms::InitializeInstance(int voice)
{
    // With an empty voice array there is no record to clear, and only the base class's part runs.
    if (SimpleWaveformsInstance* instance = SimpleWaveformsInstanceAt(voice)) {
        instance->last_note = -1;
        instance->randomize_phases = -1;
    }
    PartialProcessor::InitializeInstance(voice);
}

// Restores the settings only; the voice records are left to InitializeInstance.
void SimpleWaveforms::Reset()
{
    harmonic_count = kDefaultHarmonicCount;
    ignore_negative.SetInt32(0);
    for (MIDIParameter* parameter :
         {&sine, &triangle, &saw, &square, &even_harmonics, &odd_harmonics, &octaves, &fifths,
          &octaves_damping, &fifths_damping, &even_damping, &odd_damping})
        parameter->RestoreDefaultValue();
    even_flip_sign.SetInt32(0);
    odd_flip_sign.SetInt32(0);
    octave_adjustment.SetInt32(0);
    randomize_phases.SetInt32(0);
}

bool SimpleWaveforms::Generate()
{
    // Draws across the parameter's own limits, so levels can come out negative (-100 to 100) while
    // dampings stay within 0 to 3.
    auto overRange = [](MIDIParameter& parameter) {
        DrawParameter(parameter, parameter.Minimum(), parameter.Maximum());
    };
    overRange(sine);
    overRange(triangle);
    overRange(saw);
    overRange(square);
    overRange(even_harmonics);
    overRange(even_damping);
    even_flip_sign.SetInt32(CoinFlip() ? 1 : 0);
    overRange(odd_harmonics);
    overRange(odd_damping);
    odd_flip_sign.SetInt32(CoinFlip() ? 1 : 0);
    overRange(octaves);
    overRange(octaves_damping);
    overRange(fifths);
    overRange(fifths_damping);
    ignore_negative.SetInt32(CoinFlip() ? 1 : 0);
    // Phases are switched back to fixed rather than drawn. The harmonic count and octave
    // adjustment keep their values.
    randomize_phases.SetInt32(0);
    return true;
}

namespace
{

// Numbers of the on/off options among those GetMutateOptions hands out.
constexpr std::int32_t kOptionEvenFlipSign = 7;
// The on/off numbers must fall on the null places of the table in Mutate.
constexpr std::int32_t kOptionOddFlipSign = 10;
constexpr std::int32_t kOptionWipeNegative = 13;

} // namespace

void SimpleWaveforms::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // Option n's parameter; null for the on/off options.
    MIDIParameter* const byNumber[] = {
        &sine,          &triangle,    &saw,    &square,  &even_harmonics,  &even_damping, nullptr,
        &odd_harmonics, &odd_damping, nullptr, &octaves, &octaves_damping, nullptr};
    // Thirteen entries, so the highest usable option number is 13.
    const int known = static_cast<int>(sizeof(byNumber) / sizeof(byNumber[0]));
    for (int i = 0; i < options.CountItems(); i++) {
        ProcessorParameterMutateOption const* option = options.ItemAt(i);
        if (option == nullptr || !MutateOptionTakesEffect(*option))
            continue;
        // Keeps the table index in range: numbers 0 and 14 are skipped, 1 and 13 pass.
        if (option->number < 1 || option->number > known)
            continue;
        switch (option->number) {
        case kOptionEvenFlipSign:
            even_flip_sign.SetInt32(MutateSwitch(even_flip_sign.Value(), amount));
            break;
        case kOptionOddFlipSign:
            odd_flip_sign.SetInt32(MutateSwitch(odd_flip_sign.Value(), amount));
            break;
        case kOptionWipeNegative:
            ignore_negative.SetInt32(MutateSwitch(ignore_negative.Value(), amount));
            break;
        default:
            // Numbers start at 1 and the table at 0, so option 8 takes entry 7, odd_harmonics. The
            // null entries are not reached here, because 7, 10 and 13 have cases of their own.
            MutateParameter(*byNumber[option->number - 1], amount);
            break;
        }
    }
}

// The literal numbers must follow the order of the table in Mutate; renumbering one side alone
// would change the wrong parameter. The last argument is 1 for parameters and 0 for on/off
// options.
void SimpleWaveforms::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendMutateOption(options, sine.Name(), 1, 1);
    AppendMutateOption(options, triangle.Name(), 2, 1);
    AppendMutateOption(options, saw.Name(), 3, 1);
    AppendMutateOption(options, square.Name(), 4, 1);
    AppendMutateOption(options, even_harmonics.Name(), 5, 1);
    AppendMutateOption(options, even_damping.Name(), 6, 1);
    AppendMutateOption(options, "Even Flip Sign", kOptionEvenFlipSign, 0);
    AppendMutateOption(options, odd_harmonics.Name(), 8, 1);
    AppendMutateOption(options, odd_damping.Name(), 9, 1);
    AppendMutateOption(options, "Odd Flip Sign", kOptionOddFlipSign, 0);
    AppendMutateOption(options, octaves.Name(), 11, 1);
    AppendMutateOption(options, octaves_damping.Name(), 12, 1);
    AppendMutateOption(options, "Wipe Negative Amplitudes", kOptionWipeNegative, 0);
}

SimpleWaveforms::SimpleWaveformsInstance* SimpleWaveforms::SimpleWaveformsInstanceAt(int voice)
{
    // Because the index is clamped, a null result means an empty array, not a voice out of range.
    return ClampedInstance(simple_waveforms_instances, voice);
}

SimpleWaveforms::SimpleWaveformsInstance const*
SimpleWaveforms::SimpleWaveformsInstanceAt(int voice) const
{
    return ClampedInstance(simple_waveforms_instances, voice);
}
