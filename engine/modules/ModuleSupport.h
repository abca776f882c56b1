#pragma once

#include "engine/graph/PartialProcessor.h"
#include "framework/UtilityKit/TArray.h"
#include "framework/UtilityKit/TList.h"

#include <cstdint>

class MIDIParameter;
class PBuffer;
class PString;

// What the processing modules share: the frame of their module-preset
// records, the clamped access to their per-voice arrays, and the random
// drawing of settings for generation and mutation. Free functions; they keep
// no state, and the random ones draw from the process-wide generator.

// --- Module-preset record ---------------------------------------------------

// Appends the 32-bit tag (the four characters as a big-endian number, stored
// in native order) and the version.
void WriteModulePresetHeader(PBuffer& buffer, std::uint32_t tag, std::uint32_t version);
// Reads the tag and the version at the buffer's position. 0 when the tag is
// `tag` and the version lies in [oldest, newest] (stored in *version when
// given); otherwise -1 with the position back where the record started, so
// that the module can refuse the record before changing anything.
[[nodiscard]] int ReadModulePresetHeader(PBuffer& buffer, std::uint32_t tag, std::uint32_t oldest,
                                         std::uint32_t newest, std::uint32_t* version);

// Puts the buffer back at `start`, where a record being read began, and
// gives -1: what a reader returns when it refuses the record.
[[nodiscard]] int RefuseRecord(PBuffer& buffer, int start);

// Appends the 'MPar' record of each parameter in order: 0, or -1 when the
// buffer could not take one of them.
[[nodiscard]] int FlattenParameters(PBuffer& buffer, MIDIParameter* const* parameters, int count);
// Reads `count` 'MPar' records into the parameters in order. Every record is
// attempted; the result is -1 when any of them was refused (a refused record
// leaves its parameter as it was), else 0.
[[nodiscard]] int UnflattenParameters(PBuffer& buffer, MIDIParameter* const* parameters, int count);

// --- Per-voice records ------------------------------------------------------

// The entry of a voice with the index clamped into the array (below 0 the
// first, beyond the end the last); null while the array is empty.
template <typename T> T* ClampedInstance(TArray<T>& array, int voice)
{
    const int count = array.CountItems();
    if (count <= 0)
        return nullptr;
    voice = voice < 0 ? 0 : (voice >= count ? count - 1 : voice);
    return &array[voice];
}

template <typename T> T const* ClampedInstance(TArray<T> const& array, int voice)
{
    const int count = array.CountItems();
    if (count <= 0)
        return nullptr;
    voice = voice < 0 ? 0 : (voice >= count ? count - 1 : voice);
    return &array[voice];
}

// --- Rendering --------------------------------------------------------------

// Multiplies the amplitudes of every set of `in` (null: none) by `gain` and
// hands the list on through `out` when given. Audio thread: allocates
// nothing.
void ScaleListAndPassOn(PartialList* in, float gain, PartialList** out);

// --- Generation -------------------------------------------------------------

// Sets the parameter to a uniform random value in [low, high], kept within
// its range.
void DrawParameter(MIDIParameter& parameter, float low, float high);
// True when a uniform random number in [0, 1) exceeds 0.5.
bool CoinFlip();

// --- Mutation ---------------------------------------------------------------

// Discrete settings change only from this amount on.
inline constexpr float kDiscreteMutationAmount = 0.5f;

// Appends a new option (owned by the list's user) and returns it.
ProcessorParameterMutateOption* AppendMutateOption(TList<ProcessorParameterMutateOption*>& options,
                                                   PString const& name, std::int32_t number,
                                                   std::int32_t enabled);
// One enabled option per parameter of the module, named after it and
// numbered from 1 in the order of the module's parameter list.
void AppendParameterMutateOptions(PartialProcessor const& module,
                                  TList<ProcessorParameterMutateOption*>& options);
// An option takes effect when enabled or when its name contains '|'.
bool MutateOptionTakesEffect(ProcessorParameterMutateOption const& option);
// Calls `mutate(number)` for every option of the list, in order, that takes
// effect and whose number lies in 1..known.
template <typename Mutate>
void ForEachOptionTakingEffect(TList<ProcessorParameterMutateOption*>& options, int known,
                               Mutate mutate)
{
    for (int i = 0; i < options.CountItems(); i++) {
        ProcessorParameterMutateOption const* option = options.ItemAt(i);
        if (option == nullptr || !MutateOptionTakesEffect(*option))
            continue;
        if (option->number < 1 || option->number > known)
            continue;
        mutate(option->number);
    }
}
// Moves the parameter to a uniform random value within value +- 0.5 x
// amount x span, kept within its range.
void MutateParameterWithin(MIDIParameter& parameter, float amount, float span);
// The same with the span of the parameter's range (maximum - minimum).
void MutateParameter(MIDIParameter& parameter, float amount);
// An on/off setting: below kDiscreteMutationAmount unchanged; otherwise 1
// when a uniform random number in [0, 1) exceeds 0.5, else 0.
int MutateSwitch(int value, float amount);
// A choice among lowest..highest: below kDiscreteMutationAmount unchanged;
// otherwise a uniform random choice.
int MutateChoice(int value, float amount, int lowest, int highest);
// Applies the options of AppendParameterMutateOptions: option n mutates the
// module's n-th parameter (MutateParameter); options that take no effect
// and numbers without a parameter are skipped.
void MutateParametersByOptionNumber(PartialProcessor& module,
                                    TList<ProcessorParameterMutateOption*>& options, float amount);

// Reads `count` 'MPar' records on trial, as the parameters in order would
// read them, without changing the parameters or anything they reach: 0 with
// the position after the last record, or -1 with the position back at the
// first. A reader checks its whole record this way before it changes
// anything, then reads the parameters for real (UnflattenParameters).
// Allocates: not on the audio thread.
[[nodiscard]] int CheckParameterRecords(PBuffer& buffer, MIDIParameter const* const* parameters,
                                        int count);
