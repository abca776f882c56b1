/*
 * Holds the common work of the modules: preset headers, parameter records, random settings and
 * mutation. Mutation options are numbered from 1 along a module's parameter list;
 * AppendParameterMutateOptions hands the numbers out and MutateParametersByOptionNumber turns them
 * back into parameters. A reader that must not change a module halfway runs CheckParameterRecords
 * first, rewinds, and then calls UnflattenParameters.
 */
#include "engine/modules/ModuleSupport.h"

#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterContext.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"
#include "framework/UtilityKit/PRandom.h"
#include "framework/UtilityKit/PString.h"

#include <memory>

// The tag comes first because ReadModulePresetHeader tests it before it looks at the version.
void WriteModulePresetHeader(PBuffer& buffer, std::uint32_t tag, std::uint32_t version)
{
    buffer += tag;
    buffer += version;
}

int ReadModulePresetHeader(PBuffer& buffer, std::uint32_t tag, std::uint32_t oldest,
                           std::uint32_t newest, std::uint32_t* version)
{
    PCheckedReader in(buffer);
    std::uint32_t readTag = 0;
    std::uint32_t readVersion = 0;
    if (!in.Get(readTag) || readTag != tag)
        return in.Reject();
    if (!in.Get(readVersion) || readVersion < oldest || readVersion > newest)
        return in.Reject();
    // Reached only when both checks have passed, so a refusal leaves the caller's *version
    // untouched.
    if (version != nullptr)
        *version = readVersion;
    return 0;
}

int RefuseRecord(PBuffer& buffer, int start)
{
    buffer.SetPosition(start);
    return -1;
}

int FlattenParameters(PBuffer& buffer, MIDIParameter* const* parameters, int count)
{
    int status = 0;
    // A failure does not end the loop: the remaining parameters are still tried, and the -1 is
    // kept to the end.
    for (int i = 0; i < count; i++) {
        if (parameters[i]->Flatten(buffer) != 0)
            status = -1;
    }
    return status;
}

int UnflattenParameters(PBuffer& buffer, MIDIParameter* const* parameters, int count)
{
    int status = 0;
    for (int i = 0; i < count; i++) {
        if (parameters[i]->Unflatten(buffer) != 0)
            status = -1;
    }
    return status;
}

void DrawParameter(MIDIParameter& parameter, float low, float high)
{
    parameter.SetDefaultValueAndCheckRange(GetRandomValueBetween(low, high, nullptr));
}

bool CoinFlip()
{
    return rndflt() > 0.5f;
}

ProcessorParameterMutateOption* AppendMutateOption(TList<ProcessorParameterMutateOption*>& options,
                                                   PString const& name, std::int32_t number,
                                                   std::int32_t enabled)
{
    auto* option = new ProcessorParameterMutateOption;
    option->name = name;
    option->number = number;
    option->enabled = enabled;
    options.AddItem(option);
    return option;
}

void AppendParameterMutateOptions(PartialProcessor const& module,
                                  TList<ProcessorParameterMutateOption*>& options)
{
    // The number is the list index plus 1, so parameter 0 gets option 1.
    for (int i = 0; i < module.parameters.CountItems(); i++)
        AppendMutateOption(options, module.parameters.ItemAt(i)->Name(), i + 1, 1);
}

bool MutateOptionTakesEffect(ProcessorParameterMutateOption const& option)
{
    return option.enabled != 0 || option.name.Contains('|');
}

void MutateParameterWithin(MIDIParameter& parameter, float amount, float span)
{
    // With amount 0.5, span 200 and value 10, half is 50 and the draw covers -40..60. In a range
    // of 0..200 the part below 0 is brought back into the range, so a value near an edge tends to
    // stay near it.
    const float half = 0.5f * amount * span;
    const float value = parameter.Value();
    parameter.SetDefaultValueAndCheckRange(
        GetRandomValueBetween(value - half, value + half, nullptr));
}

void MutateParameter(MIDIParameter& parameter, float amount)
{
    MutateParameterWithin(parameter, amount, parameter.Maximum() - parameter.Minimum());
}

int MutateSwitch(int value, float amount)
{
    if (amount < kDiscreteMutationAmount)
        return value;
    return rndflt() > 0.5f ? 1 : 0;
}

int MutateChoice(int value, float amount, int lowest, int highest)
{
    // An empty choice, with highest below lowest, also keeps the value. For 0..3 the draw below
    // runs up to 4, which gives each of the four choices an equal share; with an upper bound of 3,
    // the last would hardly ever come up.
    if (amount < kDiscreteMutationAmount || highest < lowest)
        return value;
    // The draw gives lowest..highest, and highest + 1 on the rare draw of
    // exactly 1.
    const int choice = GetRandomValueBetween(lowest, highest + 1, nullptr);
    return choice > highest ? highest : choice;
}

void MutateParametersByOptionNumber(PartialProcessor& module,
                                    TList<ProcessorParameterMutateOption*>& options, float amount)
{
    ForEachOptionTakingEffect(
        options, module.parameters.CountItems(), [&module, amount](std::int32_t number) {
            // Undoes the numbering from 1: option 3 reaches item 2. Numbers outside the list have
            // been filtered out already, and the test covers a null entry within it.
            if (MIDIParameter* parameter = module.parameters.ItemAt(number - 1))
                MutateParameter(*parameter, amount);
        });
}

namespace
{

// Where a parameter read on trial reaches: an automation roster of its own,
// so that the record is parsed exactly as a parameter with a roster parses
// it (an automation assignment carries its automation's record only then),
// while whatever the trial adopts stays in this roster and goes with it.
class TrialParameterContext : public MIDIParameterContext
{
public:
    MIDIControllerHandler const* ControllerHandler() const override { return nullptr; }
    VirtualControllerRoster* VirtualControllers() const override { return &fRoster; }
    std::uint8_t MIDIChannel() const override { return 0; }
    PString Location(MIDIParameter const&) const override { return PString(); }
    void ParameterDestroyed(MIDIParameter*) override {}

private:
    // Mutable because VirtualControllers is const yet hands out a roster that the trial parameters
    // can add to.
    mutable VirtualControllerRoster fRoster{nullptr};
};

} // namespace

int CheckParameterRecords(PBuffer& buffer, MIDIParameter const* const* parameters, int count)
{
    const int start = buffer.Position();
    // Made on first need; it outlives every trial parameter, whose
    // automations it holds.
    std::unique_ptr<TrialParameterContext> context;
    for (int i = 0; i < count; i++) {
        MIDIParameter const& real = *parameters[i];
        // Built with the name, format, range, steps and default of the real parameter, so that the
        // record meets the same conditions; the real one is only read.
        MIDIParameter trial(real.Name(), real.DisplayFormat(), real.Unit(), real.Minimum(),
                            real.Maximum(), real.FineStep(), real.CoarseStep(), real.DefaultValue(),
                            nullptr, "");
        // A parameter that reaches no roster gets a trial without one too, since the roster
        // changes how much of the record is read.
        if (real.ReachableVirtualControllers() != nullptr) {
            if (!context)
                context = std::make_unique<TrialParameterContext>();
            trial.SetContext(context.get());
        }
        const int status = trial.Unflatten(buffer);
        // Detached on both outcomes, before the trial is destroyed at the end of this pass.
        trial.SetContext(nullptr);
        if (status != 0) {
            // Goes back to the first record even if a later one was refused, so the caller never
            // resumes in the middle.
            buffer.SetPosition(start);
            return -1;
        }
    }
    return 0;
}

// The sets are scaled in place and the same list is handed on, so whoever else holds it sees the
// new amplitudes. Null entries are skipped, and a null list is passed on as null.
void ScaleListAndPassOn(PartialList* in, float gain, PartialList** out)
{
    if (in != nullptr) {
        for (Partials* set : *in) {
            if (set != nullptr)
                set->MultiplyWithValue(gain);
        }
    }
    if (out != nullptr)
        *out = in;
}
