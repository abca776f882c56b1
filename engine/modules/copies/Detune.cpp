/*
 * Adds pitch-shifted copies of every incoming partial set to a voice's signal and rebalances the
 * levels so the sum stays put. Off the audio thread, SetMaximumInstanceCount and PrepareForInput
 * both end in PrepareVoices, which sizes each voice's copies and output list. For a note,
 * InitializeInstance empties the copies, NoteOn then picks their start phases, and RenderPartials
 * refreshes, detunes and scales them through Copy. The oscillator tables, phase mode and two
 * parameters are shared by all voices. Changes of the count go through SetOscillatorCount so that
 * the capacities behind the module follow.
 */
#include "engine/modules/copies/Detune.h"

#include "engine/modules/ModuleSupport.h"
#include "engine/modules/sources/SourcePitch.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"
#include "framework/UtilityKit/PRandom.h"

#include <algorithm>
#include <cmath>

namespace
{

// GetMutateOptions hands these numbers out and Mutate gets them back, so both must agree.
// kOptionOscillators is also the upper bound passed to ForEachOptionTakingEffect: a new option
// needs that bound raised.
constexpr std::int32_t kOptionDetune = 1;
constexpr std::int32_t kOptionMix = 2;
constexpr std::int32_t kOptionOscillators = 3;

} // namespace

Detune::Detune()
{
    kind = kKindModifier;
    processor_class = kClassDetune;
    flags = 0x147;
    help_text =
        "Detune mixes 1 to 8 detuned oscillators in the signal. Here you have\nMIDI controlled "
        "depth, mix and phase control for the detuned oscillators.\nIt is very useful for creating "
        "supersaw/hypersaw presets and making 'thin' sounds 'fat'.\nAny waveforms are usable, not "
        "just sawtooth, but sawtooth and square\nsounds the best of the basic waveforms because of "
        "the strong harmonics.\n\n[b]Warning![/b] Detune multiplies the number of partials used!";
    // Fills the factor and level tables, which start as zeros. The count already has its default
    // from the member initializer, so no capacity change is announced from the constructor.
    Reset();
}

Detune::~Detune() = default;

// --- Record ---------------------------------------------------------------------

void Detune::FlattenPreset(PBuffer& buffer) const
{
    // The order written here is the order UnflattenPreset reads: count, phase mode, factors,
    // levels, detune, mix. Changing it needs a new version number.
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
    // The count is a public field, so it is held to the table size before it bounds the loops
    // below. Only the entries in use are stored.
    const int count = std::clamp(oscillator_count, 0, kTableSize);
    buffer += static_cast<std::uint32_t>(count);
    buffer += static_cast<std::uint32_t>(phase_mode);
    for (int j = 0; j < count; j++)
        buffer += factors[j];
    for (int j = 0; j < count; j++)
        buffer += levels[j];
    (void)detune.Flatten(buffer);
    (void)mix.Flatten(buffer);
}

// Works in two stages: the tables go into local arrays and the parameter records through a trial
// pass, and only then is the module written. Every refusal after the header goes through
// RefuseRecord with the start position.
int Detune::UnflattenPreset(PBuffer& buffer)
{
    const int start = buffer.Position();
    std::uint32_t version = 0;
    if (ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                               &version) != 0)
        return -1;

    // Everything is read and checked before anything changes; the count
    // indexes fixed tables of kTableSize entries.
    PCheckedReader in(buffer);
    std::uint32_t count = 0;
    std::uint32_t mode = 0;
    in.Get(count);
    in.Get(mode);
    // The count is unsigned, so a negative number stored in the record shows up as a huge one and
    // is refused here, before it can index the local tables.
    if (in.Failed() || count > static_cast<std::uint32_t>(kTableSize) ||
        mode > static_cast<std::uint32_t>(kPhaseOffset))
        return RefuseRecord(buffer, start);
    float newFactors[kTableSize];
    float newLevels[kTableSize];
    const int k = static_cast<int>(count);
    for (int j = 0; j < k; j++) {
        in.Get(newFactors[j]);
        // Written as a negated comparison so that a NaN is refused too; the second test catches
        // infinity.
        if (!(newFactors[j] > 0.0f) || !std::isfinite(newFactors[j]))
            return RefuseRecord(buffer, start);
    }
    for (int j = 0; j < k; j++) {
        newLevels[j] = 1.0f; // older records have no levels
        if (version >= 3)
            in.Get(newLevels[j]);
        if (!(newLevels[j] >= 0.0f && newLevels[j] <= 1.0f))
            return RefuseRecord(buffer, start);
    }
    // Catches a record that ended inside the tables before the parameter records are tried.
    if (in.Failed())
        return RefuseRecord(buffer, start);

    // The first records carried a position, read into a parameter of its
    // own and dropped.
    MIDIParameter position{"Position", "%.Af", "%",  0.0f,    100.0f,
                           0.1f,       1.0f,   0.0f, nullptr, "Position"};
    // Version 1 has a third record, the position. It stands last in both arrays below, so a count
    // of 2 simply leaves it out.
    const int parameterCount = version == 1 ? 3 : 2;
    const int parameterStart = buffer.Position();
    MIDIParameter const* stored[] = {&detune, &mix, &position};
    if (CheckParameterRecords(buffer, stored, parameterCount) != 0)
        return RefuseRecord(buffer, start);
    // The trial pass and the real one must start at the same byte, hence the return to the
    // remembered position.
    buffer.SetPosition(parameterStart);
    MIDIParameter* readInto[] = {&detune, &mix, &position};
    if (UnflattenParameters(buffer, readInto, parameterCount) != 0)
        return RefuseRecord(buffer, start); // the trial read them: not reached

    // Nothing can be refused from here on. Table entries past the record's count keep their former
    // values: a record of 3 oscillators leaves entries 3 to 7 alone, and they sound if the count
    // is raised later.
    SetOscillatorCount(static_cast<int>(count));
    phase_mode = static_cast<std::int32_t>(mode);
    std::copy(newFactors, newFactors + k, factors);
    std::copy(newLevels, newLevels + k, levels);
    return 0;
}

// --- Voices ---------------------------------------------------------------------

void Detune::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(detune_instances, count);
    detune_instance_count = count < 0 ? 0 : count;
    // Needed after the resize because a new voice record has no output list, and RenderPartials
    // passes the input through unchanged without one.
    PrepareVoices();
}

void Detune::PrepareCopies(int sets, int partials)
{
    fPreparedSets = std::clamp(sets, 1, kMaxPreparedSets);
    fPreparedPartials = std::clamp(partials, 1, kMaxPreparedPartials);
    PrepareVoices();
}

GraphCapacity Detune::OutputCapacity(GraphCapacity in) const
{
    return in.WithCopies(std::clamp(oscillator_count, 0, kTableSize));
}

void Detune::SetOscillatorCount(int count)
{
    // The comparison is made after clamping, so asking for 12 when the count is 8 announces
    // nothing. The new count is stored before the call, so OutputCapacity already answers with it.
    const std::int32_t before = oscillator_count;
    oscillator_count = static_cast<std::int32_t>(std::clamp(count, 0, kTableSize));
    if (oscillator_count != before)
        OutputCapacityChanged();
}

// Uses the same clamps as PrepareCopies and the full table of eight rather than the current count,
// so the estimate matches what PrepareVoices sets up.
std::size_t Detune::RoomBytesFor(GraphCapacity in, int voices) const
{
    const int sets = std::clamp<int>(in.sets, 1, kMaxPreparedSets);
    const int partials = std::clamp<int>(in.partials, 1, kMaxPreparedPartials);
    // Room for each input set plus its eight copies: 2 sets make 2 x 9 = 18 pointers, 144 bytes
    // where a pointer takes 8.
    const std::size_t list = static_cast<std::size_t>(sets) * (kTableSize + 1) * sizeof(void*);
    return static_cast<std::size_t>(std::max(voices, 0)) *
           (kTableSize * DuplicateRingCopies::RoomBytes(sets, partials) + list);
}

void Detune::PrepareForInput(GraphCapacity in)
{
    PartialProcessor::PrepareForInput(in);
    // With no input reaching the module, the sizes prepared earlier stay.
    if (in.sets > 0 && in.partials > 0)
        PrepareCopies(in.sets, in.partials);
}

void Detune::PrepareVoices()
{
    for (int v = 0; v < detune_instances.CountItems(); v++) {
        DetuneInstance& instance = detune_instances[v];
        if (!instance.output_list)
            instance.output_list = std::make_unique<PartialList>();
        // Every input set the voice detunes and all their copies.
        instance.output_list->resize(fPreparedSets * (kTableSize + 1));
        for (DuplicateRingCopies& copies : instance.copies)
            copies.Prepare(fPreparedSets, fPreparedPartials);
    }
}

void Detune::InitializeInstance(int voice)
{
    if (DetuneInstance* instance = DetuneInstanceAt(voice)) {
        // NoteOn sets the offsets afterwards; calling it before this method would lose them.
        std::fill(instance->phase_offsets, instance->phase_offsets + kTableSize, 0.0f);
        // The copies stay allocated for the next note: freeing them here
        // would free on the audio thread.
        for (DuplicateRingCopies& copies : instance->copies)
            copies.Clear();
    }
    PartialProcessor::InitializeInstance(voice);
}

void Detune::NoteOn(int voice, std::uint64_t time, std::int8_t note, float velocity, bool legato)
{
    PartialProcessor::NoteOn(voice, time, note, velocity, legato);
    DetuneInstance* instance = DetuneInstanceAt(voice);
    if (instance == nullptr)
        return;
    // Offsets are in table units: 0.2 of a cycle is 0.2 x 16384 = 3276.8. They are set for every
    // note, legato or not, but Copy applies them only when it fills a copy anew, so copies that
    // keep running are not shifted. In mode kPhaseSame they are stored and ignored.
    for (int j = 0; j < kTableSize; j++)
        instance->phase_offsets[j] =
            phase_mode == kPhaseRandom ? rndflt() * Partials::kTableLength : kFixedPhaseOffsets[j];
}

Detune::DetuneInstance* Detune::DetuneInstanceAt(int voice)
{
    return ClampedInstance(detune_instances, voice);
}

Detune::DetuneInstance const* Detune::DetuneInstanceAt(int voice) const
{
    return ClampedInstance(detune_instances, voice);
}

int Detune::CountCopies(int voice) const
{
    DetuneInstance const* instance = DetuneInstanceAt(voice);
    if (instance == nullptr)
        return 0;
    int copies = 0;
    for (DuplicateRingCopies const& list : instance->copies)
        copies += list.Count();
    return copies;
}

std::size_t Detune::CopyBytes() const
{
    std::size_t bytes = 0;
    for (DetuneInstance const& instance : detune_instances)
        for (DuplicateRingCopies const& copies : instance.copies)
            bytes += copies.Bytes();
    return bytes;
}

float Detune::AppliedFactor(int oscillator, float detunePercent) const
{
    if (oscillator < 0 || oscillator >= kTableSize)
        return 1.0f;
    // Squaring makes low settings gentle. At 50 percent d is 0.5, so a factor of 1.16 becomes 1 +
    // 0.25 x 0.16 = 1.04; at 0 every factor is 1, at 100 the table value applies in full.
    const float d = detunePercent * 0.01f;
    return 1.0f + d * d * (factors[oscillator] - 1.0f);
}

// --- Rendering (audio thread) -----------------------------------------------------

void Detune::RenderPartials(int voice, std::uint64_t, std::uint64_t, PartialList* in,
                            PartialList** out)
{
    // Set first so that each early return below hands on the input as it came.
    if (out != nullptr)
        *out = in;
    DetuneInstance* instance = DetuneInstanceAt(voice);
    ProcessorInstance const* base = InstanceAt(voice);
    const int oscillators = std::clamp(oscillator_count, 0, kTableSize);
    if (in == nullptr || instance == nullptr || base == nullptr || !instance->output_list ||
        oscillators == 0)
        return;
    // A note of -1 would turn into 255 in the unsigned type, so it is looked up as note 0.
    const auto note = static_cast<std::uint8_t>(base->note == -1 ? 0 : base->note);
    const float detunePercent = detune.GetValue(note);
    const float m = mix.GetValue(note) * 0.01f;
    // The negated test also stops on a NaN. Leaving here keeps the input at full level.
    if (!(m > 0.0f))
        return;
    const int sets = in->CountItems();
    // The first oscillator's room speaks for all eight, since PrepareVoices gives each the same
    // size.
    if (sets > instance->copies[0].Prepared()) {
        // The prepared list holds the input sets the voice can detune with
        // all their copies; rather than grow it here, every set passes as
        // it is.
        fSkippedSets.fetch_add(static_cast<std::uint32_t>(sets), std::memory_order_relaxed);
        return;
    }

    // The input keeps 1 / total of its level and copy j gets level_j x m /
    // total: the sum stays where it was.
    float gains[kTableSize];
    float total = 1.0f;
    for (int j = 0; j < oscillators; j++) {
        // Clamping lets a NaN through, so the finite test has to come first; such a level silences
        // its oscillator.
        gains[j] = std::isfinite(levels[j]) ? std::clamp(levels[j], 0.0f, 1.0f) * m : 0.0f;
        total += gains[j];
    }
    // With six oscillators at level 1 and a mix of 50 percent, total is 1 + 6 x 0.5 = 4: each copy
    // gets 0.125 and the input 0.25, which add up to 1.
    for (int j = 0; j < oscillators; j++)
        gains[j] /= total;
    const float rate = SourcePitch::SamplingRate(GetSound());
    PartialList& list = *instance->output_list;
    list.MakeEmpty();
    // All inputs go in before any copy, null entries included, so input set i keeps position i in
    // the output.
    for (int i = 0; i < sets; i++)
        list.AddItem(in->ItemAt(i));
    for (int i = 0; i < sets; i++) {
        Partials* source = in->ItemAt(i);
        if (source == nullptr)
            continue;
        bool detuned = false;
        for (int j = 0; j < oscillators; j++) {
            Partials* copy =
                Copy(*instance, *source, i, j, AppliedFactor(j, detunePercent), gains[j], rate);
            if (copy == nullptr)
                break; // every copy has the same room
            list.AddItem(copy);
            detuned = true;
        }
        // The input is scaled only after its copies are made: they are taken from it at full level
        // and their gains already contain the division by total. Scaling it earlier would divide
        // the copies twice. A set without copies stays at full level.
        if (detuned)
            source->MultiplyWithValue(1.0f / total);
        else
            fSkippedSets.fetch_add(1, std::memory_order_relaxed);
    }
    if (out != nullptr)
        *out = &list;
}

Partials* Detune::Copy(DetuneInstance& instance, Partials const& source, int set, int oscillator,
                       float factor, float gain, float rate)
{
    // A copy that holds no partials, or another number than its input (a
    // new note left out others), is filled anew; otherwise its oscillators
    // go on from their own state.
    bool filled = false;
    Partials* copy = instance.copies[oscillator].Refresh(set, source, &filled);
    if (copy == nullptr)
        return nullptr;
    // The offset is added only once per fill; adding it on every render would make the phases jump
    // each time.
    if (filled) {
        copy->ConvertPhasesFromEditing();
        if (phase_mode != kPhaseSame)
            copy->OffsetPhases(instance.phase_offsets[oscillator]);
    }
    // The order matters: the phase increments are worked out from the frequencies, so the detuning
    // factor has to be applied before them.
    copy->ApplyPitchBend(factor);
    copy->UpdateDeltaPhases_Next(rate);
    copy->MultiplyWithValue(gain);
    return copy;
}

// --- Settings -----------------------------------------------------------------------

void Detune::Reset()
{
    SetOscillatorCount(kDefaultOscillatorCount);
    std::copy(kDefaultFactors, kDefaultFactors + kTableSize, factors);
    std::fill(levels, levels + kTableSize, 1.0f);
    detune.RestoreDefaultValue();
    mix.RestoreDefaultValue();
    phase_mode = kPhaseOffset;
}

std::int32_t Detune::DrawOscillatorCount()
{
    // The cast drops the fraction, so 5.7 gives 5, and 8 could come only from a draw of exactly 8.
    const auto drawn = static_cast<std::int32_t>(GetRandomValueBetween(1.0f, 8.0f, nullptr));
    return std::clamp(drawn, 1, kTableSize);
}

bool Detune::Generate()
{
    // Drawn first because the loop below runs to the new count. Entries beyond it keep their
    // earlier factors and levels.
    SetOscillatorCount(DrawOscillatorCount());
    for (int j = 0; j < oscillator_count; j++) {
        factors[j] = GetRandomValueBetween(0.85f, 1.15f, nullptr);
        levels[j] = GetRandomValueBetween(0.5f, 1.0f, nullptr);
    }
    DrawParameter(detune, detune.Minimum(), detune.Maximum());
    DrawParameter(mix, mix.Minimum(), mix.Maximum());
    phase_mode = kPhaseOffset;
    return true;
}

void Detune::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    ForEachOptionTakingEffect(options, kOptionOscillators, [&](std::int32_t number) {
        switch (number) {
        case kOptionDetune:
            MutateParameter(detune, amount);
            break;
        case kOptionMix:
            MutateParameter(mix, amount);
            break;
        // Oscillators added by a higher count take whatever factors and levels their table entries
        // already hold. Amounts below the threshold leave the count alone.
        default:
            // Factors and levels stay; only the count is drawn anew.
            if (amount >= kDiscreteMutationAmount)
                SetOscillatorCount(DrawOscillatorCount());
            break;
        }
    });
}

void Detune::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendMutateOption(options, detune.Name(), kOptionDetune, 1);
    AppendMutateOption(options, mix.Name(), kOptionMix, 1);
    AppendMutateOption(options, "Oscillators", kOptionOscillators, 1);
}
