/*
 * Sets up, stores and varies an attack, decay, sustain and release envelope, and keeps one state
 * record per voice. The constructor ends in Reset, so a new module starts from parameter defaults
 * with velocity already assigned to the attack level. FlattenPreset and UnflattenPreset share one
 * record layout, and Mutate and GetMutateOptions share one numbering, so each pair has to change
 * together. SetMaximumInstanceCount sizes the voice records that InitializeInstance later returns
 * to their starting state.
 */
#include "engine/modules/ADSREnvelopeProcessor.h"

#include "engine/modules/ModuleSupport.h"
#include "framework/ApplicationKit/DataItem.h"
#include "framework/KernelKit/PLock.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"
#include "framework/UtilityKit/PRandom.h"
#include "plugin/MIDIParameters/MIDIControllers.h"

namespace
{

// The velocity assignment that Reset gives Attack Level: velocity replaces
// the level between 0.22 and 1 along a curve bent by this curvature.
constexpr float kVelocityMinimum = 0.22f;
constexpr float kVelocityMaximum = 1.0f;
constexpr float kVelocityCurvature = 2.45f;

// The time parameters mutate within a span up to 1000 ms and stay there.
constexpr float kMutatedTimeLowest = 1.0f;
constexpr float kMutatedTimeHighest = 1000.0f;

} // namespace

ADSREnvelopeProcessor::ADSREnvelopeProcessor()
{
    kind = kKindModifier;
    processor_class = kClassADSREnvelope;
    flags = 0x1CF;
    help_text = "This is a traditional parametric envelope that defines the attack, decay\nand "
                "release of the sound. You can assign a MIDI CC to any parameters\nwhich modifies "
                "or replaces the time, shape or level of the envelope.";
    // The parameters are members and so already constructed here. A virtual call inside a
    // constructor runs this class's version, even when a derived class overrides Reset.
    Reset();
}

ADSREnvelopeProcessor::~ADSREnvelopeProcessor() = default;

void ADSREnvelopeProcessor::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
    buffer += DataItem(always_start_attack_from_zero);
    // Three reserved words hold the place between the start setting and the count; the reader
    // consumes and discards them for version 2.
    for (int i = 0; i < 3; i++)
        buffer += std::uint32_t(0);
    buffer += kPresetParameterCount;
    // The order is the file format. Attack level and hold time come last because the reader takes
    // the first seven records unconditionally and these two only when the count covers them.
    MIDIParameter const* stored[kPresetParameterCount] = {
        &attack_time,  &attack_shape,  &decay_time,   &decay_shape, &sustain_level,
        &release_time, &release_shape, &attack_level, &hold_time};
    for (MIDIParameter const* parameter : stored)
        (void)parameter->Flatten(buffer);
}

int ADSREnvelopeProcessor::UnflattenPreset(PBuffer& buffer)
{
    const int start = buffer.Position();
    std::uint32_t version = 0;
    if (ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                               &version) != 0)
        return -1;

    // The fixed fields are read before anything changes, so that a record
    // cut short there leaves the module as it was.
    int startSetting = always_start_attack_from_zero;
    // In a version 1 record the count follows the header directly, with neither start setting nor
    // reserved words between them.
    if (version >= 2) {
        DataItem item;
        if (item.Unflatten(buffer) != 0 || item.BaseType() != DataItem::kDataInt32) {
            buffer.SetPosition(start);
            return -1;
        }
        startSetting = item.GetInt32();
    }
    PCheckedReader in(buffer);
    std::uint32_t reserved = 0;
    std::uint32_t count = 0;
    if (version >= 2) {
        for (int i = 0; i < 3; i++)
            in.Get(reserved);
    }
    in.Get(count);
    if (in.Failed()) {
        // Rewinds to before the header, so the caller finds the buffer where it was on entry.
        buffer.SetPosition(start);
        return -1;
    }

    always_start_attack_from_zero = startSetting;
    MIDIParameter* first[kAlwaysStoredParameters] = {&attack_time,  &attack_shape,  &decay_time,
                                                     &decay_shape,  &sustain_level, &release_time,
                                                     &release_shape};
    // From here on nothing is rolled back: a failure is reported, but neither the start setting
    // nor the buffer position is restored.
    int status = UnflattenParameters(buffer, first, kAlwaysStoredParameters);
    // The count only decides whether the last two records are read: 8 gives seven parameters, 9 or
    // more gives nine. They are tried even if the first seven failed, and success here does not
    // clear that earlier failure.
    if (count >= kPresetParameterCount) {
        MIDIParameter* last[2] = {&attack_level, &hold_time};
        if (UnflattenParameters(buffer, last, 2) != 0)
            status = -1;
    }
    return status;
}

void ADSREnvelopeProcessor::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(adsr_instances, count);
    // A negative request is recorded as zero, so -3 gives 0.
    adsr_instance_count = count < 0 ? 0 : count;
}

void ADSREnvelopeProcessor::InitializeInstance(int voice)
{
    // The index is clamped, so with 4 records voice 9 resets record 3. Null comes back only while
    // the array is empty, and the base record is still initialized then.
    if (ADSRInstance* instance = ADSRInstanceAt(voice)) {
        instance->start_pending = 1;
        instance->time = 0;
        instance->level = 0.0;
        instance->note_on_time = 0;
        instance->note = -1;
    }
    PartialProcessor::InitializeInstance(voice);
}

void ADSREnvelopeProcessor::Reset()
{
    for (MIDIParameter* parameter :
         {&attack_time, &attack_shape, &decay_time, &decay_shape, &sustain_level, &release_time,
          &release_shape, &attack_level, &hold_time})
        parameter->RestoreDefaultValue();
    always_start_attack_from_zero = kDefaultAlwaysStartAttackFromZero;

    attack_level.ResetMIDIControllers();
    // Held while the new assignment is shaped: the audio thread may already
    // walk the array.
    AutoLock lock(&attack_level.Lock());
    MIDIControllerInfo* info = attack_level.AddMIDIController(kControllerNoteOnVelocity, -1);
    if (info == nullptr)
        return;
    info->mode = MIDIControllerInfo::kModeReplace;
    info->minimum = kVelocityMinimum;
    info->maximum = kVelocityMaximum;
    // The curve runs from (0, 0) to (1, 1), so the lowest velocity gives the minimum level and
    // full velocity the maximum.
    info->transfer_function.ResetTo(0.0f, 0.0f, kVelocityCurvature, CurveExponential);
    info->transfer_function.AddPoint(1.0f, 1.0f, 1.0f, CurveExponential, false);
}

bool ADSREnvelopeProcessor::Generate()
{
    // Favours short attacks: one branch stays within 15 ms, while the other spans the full second
    // and can still land on a short one.
    if (rndflt() < 0.4f)
        DrawParameter(attack_time, 1.0f, 15.0f);
    else
        DrawParameter(attack_time, 1.0f, 1000.0f);
    DrawParameter(attack_level, 0.9f, 1.0f);
    DrawParameter(decay_time, 1.0f, 1000.0f);
    DrawParameter(sustain_level, 0.7f, 1.0f);
    DrawParameter(release_time, 1.0f, 2000.0f);
    // Shapes are not randomised but put back to their defaults. Hold time and the start setting
    // are left untouched.
    for (MIDIParameter* shape : {&attack_shape, &decay_shape, &release_shape})
        shape->SetDefaultValueAndCheckRange(shape->DefaultValue());
    return true;
}

void ADSREnvelopeProcessor::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // Option numbers 1 to 8, as GetMutateOptions hands them out.
    MIDIParameter* const byNumber[] = {&attack_time, &attack_shape,  &attack_level, &decay_time,
                                       &decay_shape, &sustain_level, &release_time, &release_shape};
    const int known = static_cast<int>(sizeof(byNumber) / sizeof(byNumber[0]));
    for (int i = 0; i < options.CountItems(); i++) {
        ProcessorParameterMutateOption const* option = options.ItemAt(i);
        if (option == nullptr || !MutateOptionTakesEffect(*option))
            continue;
        if (option->number < 1 || option->number > known)
            continue;
        // Numbers start at 1 and the table at 0, hence the range check above and the subtraction
        // here.
        MIDIParameter* parameter = byNumber[option->number - 1];
        if (parameter == &attack_time || parameter == &decay_time || parameter == &release_time) {
            // The span is centred on the present value. With minimum 0 and amount 0.2, half is
            // 100, so 50 ms draws from -50 to 150 and is then held to at least 1. A time of 5000
            // ms draws from 4900 to 5100 and ends at 1000.
            const float half = (kMutatedTimeHighest - parameter->Minimum()) * amount * 0.5f;
            const float value = parameter->Value();
            float mutated = GetRandomValueBetween(value - half, value + half, nullptr);
            mutated = mutated < kMutatedTimeLowest
                          ? kMutatedTimeLowest
                          : (mutated > kMutatedTimeHighest ? kMutatedTimeHighest : mutated);
            parameter->SetDefaultValueAndCheckRange(mutated);
        } else {
            MutateParameter(*parameter, amount);
        }
    }
}

void ADSREnvelopeProcessor::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    // The numbers are what ties an option to its parameter in Mutate's table, so a new option
    // needs the matching place there. Hold time has no option and is never mutated.
    AppendMutateOption(options, attack_time.Name(), 1, 1);
    AppendMutateOption(options, attack_shape.Name(), 2, 0);
    AppendMutateOption(options, attack_level.Name(), 3, 1);
    AppendMutateOption(options, decay_time.Name(), 4, 1);
    AppendMutateOption(options, decay_shape.Name(), 5, 0);
    AppendMutateOption(options, sustain_level.Name(), 6, 0);
    AppendMutateOption(options, release_time.Name(), 7, 1);
    AppendMutateOption(options, release_shape.Name(), 8, 0);
}

ADSREnvelopeProcessor::ADSRInstance* ADSREnvelopeProcessor::ADSRInstanceAt(int voice)
{
    return ClampedInstance(adsr_instances, voice);
}

ADSREnvelopeProcessor::ADSRInstance const* ADSREnvelopeProcessor::ADSRInstanceAt(int voice) const
{
    return ClampedInstance(adsr_instances, voice);
}
