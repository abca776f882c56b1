/*
 * Turns eight level parameters, four damping parameters and a few switches into a spectrum of
 * harmonics and hands it to the sounding voices. PrepareHarmonics sizes the tables, the mix array
 * and the voice sets ahead of playing. While rendering, ReadInputs samples the parameters for a
 * note, BuildWaveform mixes the tables into the shared fWaveform, and RenderPartials copies that
 * into the voice's own set. Because fWaveform, the tables and the build cache are shared, a build
 * for one voice replaces what the previous one left. Presets, random generation and mutation only
 * change the inputs, which later builds pick up.
 */
#include "engine/modules/sources/SimpleWaveforms.h"

#include "engine/modules/ModuleSupport.h"
#include "engine/modules/sources/SourcePitch.h"
#include "engine/modules/sources/SourceVoice.h"
#include "engine/sound/Sound.h"
#include "framework/ApplicationKit/DataItem.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// AdjustParametersToAvoidClipping measures the waveform of this note.
constexpr std::int8_t kAdjustNote = 60;

// The series constants: each table's entries sum (in magnitude, over the
// table) to this, except the saw, whose generator counts downwards.
constexpr float kTriangleLevel = 1.0f;
constexpr float kSawLevel = -4.0f;
constexpr float kSquareLevel = 4.0f;
constexpr float kEvenLevel = 10.0f;
constexpr float kOddLevel = 10.0f;
constexpr float kOctavesLevel = 2.0f;
constexpr float kFifthsLevel = 2.0f;

// Makes room for `floats` store floats and `records` partial records
// without changing what the set holds.
void ReserveSet(Partials& set, int floats, int records)
{
    // The resize call is given the shortfall, not the target: a set holding 100 floats that needs
    // 132 passes 32. A set that already holds enough is left alone.
    if (set.simd.CountItems() < floats)
        set.simd.check_if_resizing_is_needed_and_resize(floats - set.simd.CountItems());
    if (set.partial_records.CountItems() < records)
        set.partial_records.check_if_resizing_is_needed_and_resize(
            records - set.partial_records.CountItems());
}

} // namespace

SimpleWaveforms::SimpleWaveforms()
{
    kind = kKindSource;
    processor_class = kClassSimpleWaveforms;
    flags = 0x147;
    help_text = "Use standard waveforms as the source for harmonics.\nMix the waveforms or use "
                "MIDI CC's or automation to control them.";
    // Reset comes first because it sets harmonic_count and the parameter values that the build
    // inside PrepareHarmonics reads. fPreparedCount is still 0 here, so that build takes place and
    // the module can render as soon as it is constructed.
    Reset();
    PrepareHarmonics(harmonic_count);
}

SimpleWaveforms::~SimpleWaveforms() = default;

void SimpleWaveforms::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
    buffer += static_cast<std::uint32_t>(harmonic_count);
    buffer += DataItem(ignore_negative.Value());
    // The three on/off settings share one word, so even flip together with randomized phases is
    // stored as 0x1 | 0x4 = 5.
    std::uint32_t switches = 0;
    if (even_flip_sign.Value() != 0)
        switches |= kSwitchEvenFlipSign;
    if (odd_flip_sign.Value() != 0)
        switches |= kSwitchOddFlipSign;
    if (randomize_phases.Value() != 0)
        switches |= kSwitchRandomizePhases;
    buffer += switches;
    buffer += static_cast<std::int32_t>(octave_adjustment.Value());
    buffer += kPresetParameterCount;
    // The order is part of the record format. UnflattenPreset reads the seven levels, then the
    // even and odd damping, then the octaves damping, then the two fifths values, and stops early
    // for smaller parameter counts, so a new parameter belongs at the end, with a higher count.
    MIDIParameter const* stored[kPresetParameterCount] = {
        &sine,    &triangle,     &saw,         &square,          &even_harmonics, &odd_harmonics,
        &octaves, &even_damping, &odd_damping, &octaves_damping, &fifths,         &fifths_damping};
    for (MIDIParameter const* parameter : stored)
        (void)parameter->Flatten(buffer);
}

// Works in two stages: the fixed fields go into locals, where a bad one refuses the record with
// the module untouched, and only then are members assigned and the parameters read straight into
// place. The checked reader and the direct buffer calls take turns on the same buffer, so the
// reads must stay in record order.
int SimpleWaveforms::UnflattenPreset(PBuffer& buffer)
{
    const int start = buffer.Position();
    if (ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                               nullptr) != 0)
        return -1;

    // Everything before the parameters is read and checked before anything
    // changes.
    PCheckedReader in(buffer);
    std::uint32_t count = 0;
    if (!in.Get(count) || count < 1 || count > static_cast<std::uint32_t>(kMaxHarmonicCount))
        return RefuseRecord(buffer, start);

    // The setting is either a data-item record or, in older records, a
    // plain 32-bit value.
    std::int32_t ignore = 0;
    // Peeks at the next four bytes without moving the read position, so whichever branch follows
    // still reads its value from the start. With fewer than four bytes left nothing is copied and
    // magic stays 0.
    std::uint32_t magic = 0;
    if (buffer.Remaining() >= 4)
        std::memcpy(&magic, buffer.Data() + buffer.Position(), sizeof(magic));
    if (magic == DataItem::kFlatMagic) {
        DataItem item;
        if (item.Unflatten(buffer) != 0 || item.BaseType() != DataItem::kDataInt32)
            return RefuseRecord(buffer, start);
        ignore = item.GetInt32();
    } else if (!in.Get(ignore)) {
        return RefuseRecord(buffer, start);
    }

    std::uint32_t switches = 0;
    std::int32_t octave = 0;
    std::uint32_t parameterCount = 0;
    // The three results are not tested one by one; Failed() is asked once after them, before any
    // of the values is used.
    in.Get(switches);
    in.Get(octave);
    in.Get(parameterCount);
    if (in.Failed())
        return RefuseRecord(buffer, start);
    // An octave out of range does not refuse the record, unlike a bad harmonic count: a stored 5
    // simply becomes 0.
    if (octave < kLowestOctave || octave > kHighestOctave)
        octave = 0;

    // Members change from here on. The count was checked against kMaxHarmonicCount, so the cast to
    // a signed value cannot overflow.
    harmonic_count = static_cast<std::int32_t>(count);
    ignore_negative.SetInt32(ignore);
    even_flip_sign.SetInt32((switches & kSwitchEvenFlipSign) != 0 ? 1 : 0);
    odd_flip_sign.SetInt32((switches & kSwitchOddFlipSign) != 0 ? 1 : 0);
    randomize_phases.SetInt32((switches & kSwitchRandomizePhases) != 0 ? 1 : 0);
    octave_adjustment.SetInt32(octave);

    MIDIParameter* levels[] = {&sine,           &triangle,      &saw,    &square,
                               &even_harmonics, &odd_harmonics, &octaves};
    int status = UnflattenParameters(buffer, levels, 7);
    // The thresholds are running totals of the parameters read so far: 7 levels, 9 with the even
    // and odd damping, 10 with the octaves damping, 12 with the fifths pair. Parameters that a
    // shorter record does not carry keep their present values, since nothing is reset here.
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
        if (UnflattenParameters(buffer, fifthSeries, 2) != 0)
            status = -1;
    }
    // Runs even when a parameter was refused, because harmonic_count has already changed and the
    // tables and voice sets must be able to hold it.
    PrepareHarmonics(harmonic_count);
    return status;
}

void SimpleWaveforms::SetMaximumInstanceCount(int count)
{
    // The base class goes first, then this module's array. PrepareVoices must come last because it
    // walks the resized array and equips each record in it.
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(simple_waveforms_instances, count);
    simple_waveforms_instance_count = count < 0 ? 0 : count;
    PrepareVoices();
}

void SimpleWaveforms::InitializeInstance(int voice)
{
    if (SimpleWaveformsInstance* instance = SimpleWaveformsInstanceAt(voice)) {
        // The value -1 matches neither setting of the switch (0 or 1), so the next note start in
        // RenderPartials takes a fresh copy of the waveform instead of continuing the phases left
        // in the voice's set. The set itself is kept.
        instance->last_note = -1;
        instance->randomize_phases = -1;
    }
    PartialProcessor::InitializeInstance(voice);
}

void SimpleWaveforms::Reset()
{
    // No preparation is needed for the default count: the constructor has already prepared it, and
    // fPreparedCount never shrinks.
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
    // Each level and damping is drawn from its own full range, so the levels may come out
    // negative. The harmonic count and the octave setting are not touched.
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
    randomize_phases.SetInt32(0);
    // Must follow the draws, since it measures the waveform that the new values produce.
    AdjustParametersToAvoidClipping();
    return true;
}

namespace
{

// Numbers of the on/off options among those GetMutateOptions hands out.
constexpr std::int32_t kOptionEvenFlipSign = 7;
// Options 7, 10 and 13 are the null slots at indexes 6, 9 and 12 of byNumber in Mutate.
// Renumbering one means changing both places, or the default case there would dereference null.
constexpr std::int32_t kOptionOddFlipSign = 10;
constexpr std::int32_t kOptionWipeNegative = 13;

} // namespace

void SimpleWaveforms::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // Option n's parameter; null for the on/off options.
    MIDIParameter* const byNumber[] = {
        &sine,          &triangle,    &saw,    &square,  &even_harmonics,  &even_damping, nullptr,
        &odd_harmonics, &odd_damping, nullptr, &octaves, &octaves_damping, nullptr};
    const int known = static_cast<int>(sizeof(byNumber) / sizeof(byNumber[0]));
    // Option numbers start at 1, so number 8 reaches byNumber[7], which is odd_harmonics. The
    // default case relies on numbers staying within 1..known and on each null slot having its own
    // case above it.
    ForEachOptionTakingEffect(options, known, [&](std::int32_t number) {
        switch (number) {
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
            MutateParameter(*byNumber[number - 1], amount);
            break;
        }
    });
    // Runs whether or not an option took effect, so even a call that mutates nothing can rescale
    // the levels.
    AdjustParametersToAvoidClipping();
}

void SimpleWaveforms::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    // These numbers are the contract with Mutate: each must be the one-based position of its
    // parameter in byNumber. Fifths and its damping are not offered, so mutation leaves them as
    // they are.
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
    return ClampedInstance(simple_waveforms_instances, voice);
}

SimpleWaveforms::SimpleWaveformsInstance const*
SimpleWaveforms::SimpleWaveformsInstanceAt(int voice) const
{
    return ClampedInstance(simple_waveforms_instances, voice);
}

// --- Preparation (off the audio thread) ----------------------------------------

int SimpleWaveforms::RenderedHarmonicCount() const
{
    // Holds the count to what has been prepared: with 100 prepared and 500 written straight into
    // harmonic_count, 100 are played. The inner max keeps the upper bound from falling below the
    // lower one, which std::clamp does not allow.
    return std::clamp(harmonic_count, 1, std::max(fPreparedCount, 1));
}

void SimpleWaveforms::SetHarmonicCount(int count)
{
    // Lowering the count frees nothing; the tables and sets stay at the largest size prepared so
    // far, so raising it again up to that size needs no new build here.
    harmonic_count = std::clamp(count, 1, kMaxHarmonicCount);
    PrepareHarmonics(harmonic_count);
}

void SimpleWaveforms::PrepareHarmonics(int count)
{
    count = std::clamp(count, 1, kMaxHarmonicCount);
    if (count > fPreparedCount) {
        // The mix array and the waveform set reach their size for `count`
        // here; the build below grows the tables.
        if (fMix.CountItems() < count + 8)
            fMix.check_if_resizing_is_needed_and_resize(count + 8 - fMix.CountItems());
        // Built for its side effect of growing the tables and fWaveform to `count`. Note -1 stands
        // for no particular key, and the build is forced so that the cache cannot skip it.
        BuildWaveform(fWaveform, -1, true, count);
        // Has to be set before PrepareVoices, which uses it as the least number of records to
        // reserve, and after the build, so that it does not promise a size that is not there yet.
        fPreparedCount = count;
        PrepareVoices();
        // Whatever grew the count (the panel, a module preset), the rooms
        // behind the source must take the larger set before it plays.
        OutputCapacityChanged();
        return;
    }
    PrepareVoices();
}

void SimpleWaveforms::PrepareVoices()
{
    // Every voice's set must take a copy of the waveform set (CopyTo
    // copies the whole store and every record) without growing.
    const int floats = fWaveform.simd.CountItems();
    // The waveform set may last have been built with fewer harmonics than were prepared. Taking
    // the larger number keeps room in the voices for a later return to the prepared count.
    const int records = std::max(fWaveform.partial_records.CountItems(), fPreparedCount);
    for (int i = 0; i < simple_waveforms_instances.CountItems(); i++) {
        SimpleWaveformsInstance& record = simple_waveforms_instances[i];
        SourceVoice::MakeVoiceParts(record);
        ReserveSet(*record.partials, floats, records);
    }
}

// --- Building the spectrum --------------------------------------------------------

SimpleWaveforms::BuildInputs SimpleWaveforms::ReadInputs(std::int8_t note) const
{
    // The note is reinterpreted as an unsigned key, so -1 (no note) becomes 255.
    const auto key = static_cast<std::uint8_t>(note);
    BuildInputs inputs{};
    // The order must follow the Table enum shifted by one: index 0 is Sine, and index table + 1 is
    // the level of that table. BuildWaveform relies on this when it mixes.
    MIDIParameter const* levels[kLevelCount] = {&sine,           &triangle,      &saw,     &square,
                                                &even_harmonics, &odd_harmonics, &octaves, &fifths};
    // Percentages become factors: 100 gives 1.0 and -50 gives -0.5, so a negative level turns its
    // series upside down in the mix.
    for (int i = 0; i < kLevelCount; i++)
        inputs.levels[i] = levels[i]->GetValue(key) / 100.0f;
    inputs.evenDamping = even_damping.GetValue(key);
    inputs.oddDamping = odd_damping.GetValue(key);
    inputs.octavesDamping = octaves_damping.GetValue(key);
    inputs.fifthsDamping = fifths_damping.GetValue(key);
    // Switches are reduced to 0 or 1 so that the cache comparisons in BuildWaveform see no
    // difference between two nonzero values.
    inputs.evenFlip = even_flip_sign.Value() != 0 ? 1 : 0;
    inputs.oddFlip = odd_flip_sign.Value() != 0 ? 1 : 0;
    inputs.ignoreNegative = ignore_negative.Value() != 0 ? 1 : 0;
    inputs.randomizePhases = randomize_phases.Value() != 0 ? 1 : 0;
    return inputs;
}

void SimpleWaveforms::BuildTable(Table table, int size, BuildInputs const& inputs)
{
    // Triangle, saw and square depend on the size alone, so nothing is recorded for them. The four
    // damped series note the damping and flip they were built with, which BuildWaveform compares
    // to decide whether a table is stale; octaves and fifths have no flip and store 0.
    TArray<float>& entries = fTables[table];
    switch (table) {
    case kTriangle:
        Partials::GenerateTriangle(entries, size, kTriangleLevel);
        break;
    case kSaw:
        Partials::GenerateSawUp(entries, size, kSawLevel);
        break;
    case kSquare:
        Partials::GenerateSquare(entries, size, kSquareLevel);
        break;
    case kEven:
        Partials::GenerateEvenHarmonics(entries, size, inputs.evenDamping, inputs.evenFlip != 0,
                                        kEvenLevel);
        fTableBuilds[kEven] = {inputs.evenDamping, inputs.evenFlip};
        break;
    case kOdd:
        Partials::GenerateOddHarmonics(entries, size, inputs.oddDamping, inputs.oddFlip != 0,
                                       kOddLevel);
        fTableBuilds[kOdd] = {inputs.oddDamping, inputs.oddFlip};
        break;
    case kOctaves:
        Partials::GenerateOctavesHarmonics(entries, size, inputs.octavesDamping, kOctavesLevel);
        fTableBuilds[kOctaves] = {inputs.octavesDamping, 0};
        break;
    case kFifths:
        Partials::GenerateFifthsHarmonics(entries, size, inputs.fifthsDamping, kFifthsLevel);
        fTableBuilds[kFifths] = {inputs.fifthsDamping, 0};
        break;
    default:
        break;
    }
}

void SimpleWaveforms::BuildWaveform(Partials& set, std::int8_t note, bool force, int count)
{
    count = std::clamp(count, 1, kMaxHarmonicCount);
    // The build goes in stages: read the inputs, return if the cache matches, refresh stale
    // tables, grow the tables if the count needs it, mix, and write the result into the set. The
    // note matters only through the values ReadInputs returns, so two notes with equal values
    // share one build.
    const BuildInputs inputs = ReadInputs(note);
    auto tableChanged = [this, &inputs](Table table) {
        TableBuild const& built = fTableBuilds[table];
        switch (table) {
        case kEven:
            return built.damping != inputs.evenDamping || built.flip != inputs.evenFlip;
        case kOdd:
            return built.damping != inputs.oddDamping || built.flip != inputs.oddFlip;
        case kOctaves:
            return built.damping != inputs.octavesDamping;
        case kFifths:
            return built.damping != inputs.fifthsDamping;
        default:
            return false;
        }
    };

    // The cache describes the last build into one set; a build into
    // another set (the panel's preview) must not make this one look
    // current.
    if (!force && &set == fBuiltSet && count == fBuiltCount &&
        inputs.ignoreNegative == fBuiltIgnoreNegative &&
        inputs.randomizePhases == fBuiltRandomizePhases &&
        std::equal(inputs.levels, inputs.levels + kLevelCount, fBuiltLevels) &&
        !tableChanged(kEven) && !tableChanged(kOdd) && !tableChanged(kOctaves) &&
        !tableChanged(kFifths))
        return;
    // The cache is updated before the tables, but the dampings and flips are kept apart in
    // fTableBuilds, where only BuildTable writes them. The loop below can therefore still tell
    // which tables are stale.
    fBuiltSet = &set;
    fBuiltCount = count;
    fBuiltIgnoreNegative = inputs.ignoreNegative;
    fBuiltRandomizePhases = inputs.randomizePhases;
    std::copy(inputs.levels, inputs.levels + kLevelCount, fBuiltLevels);

    for (Table table : {kEven, kOdd, kOctaves, kFifths}) {
        if (tableChanged(table))
            BuildTable(table, fTableSize, inputs);
    }
    if (fTableSize < count) {
        // Rounds to a multiple of eight above the count: 1500 gives 1508 / 8 * 8 = 1504, while 100
        // gives 104 and is raised to the minimum of 1000. That minimum must itself stay a multiple
        // of eight, or the mixing loop could read past the end of a table.
        fTableSize = std::max((count + 8) / 8 * 8, kMinimumTableSize);
        for (int table = 0; table < kTableCount; table++)
            BuildTable(static_cast<Table>(table), fTableSize, inputs);
    }

    // Whole blocks of eight harmonics are mixed; the tables and the mix
    // array reach past the count by then.
    const int mixed = (count + 7) / 8 * 8;
    // For a count of 100, 104 entries are mixed into an array of 108, and SetHarmonics is then
    // given only the first 100. The mix array is always longer than the rounded-up count.
    const int mixSize = count + 8;
    if (fMix.CountItems() < mixSize)
        fMix.check_if_resizing_is_needed_and_resize(mixSize - fMix.CountItems());
    fMix.SetCount(mixSize);
    float* mix = fMix.Data();
    std::fill(mix, mix + mixSize, 0.0f);
    // Sine has no table: it adds only to the first harmonic. The tables are then added on top of
    // it.
    mix[0] = inputs.levels[0];
    for (int table = 0; table < kTableCount; table++) {
        const float level = inputs.levels[table + 1];
        if (level == 0.0f)
            continue;
        float const* entries = fTables[table].Data();
        for (int i = 0; i < mixed; i++)
            mix[i] += level * entries[i];
    }

    set.SetHarmonics(mix, count, inputs.randomizePhases != 0);
    // Negative amplitudes are judged after mixing, so a negative contribution from one series can
    // be cancelled by another. They are zeroed before the scaling call, which then works on the
    // amplitudes that remain.
    if (inputs.ignoreNegative != 0)
        set.ZeroNegativeAmplitudes();
    set.SetOnePerSumOfAmplitudes(1.0f);
}

void SimpleWaveforms::RenderCurrentWaveformIfChanged(Partials* set, std::int8_t note, bool force)
{
    if (set == nullptr)
        return;
    // When this prepares more harmonics it also builds into fWaveform, which leaves the cache
    // naming that set. A preview into another set is therefore really built afterwards, even
    // without `force`.
    if (harmonic_count > fPreparedCount)
        PrepareHarmonics(harmonic_count);
    BuildWaveform(*set, note, force, harmonic_count);
}

// --- Rendering (audio thread) -------------------------------------------------------

void SimpleWaveforms::RenderPartials(int voice, std::uint64_t time, std::uint64_t, PartialList*,
                                     PartialList** out)
{
    SimpleWaveformsInstance* record = SimpleWaveformsInstanceAt(voice);
    Sound* sound = GetSound();
    const float rate = SourcePitch::SamplingRate(sound);
    const float octave = SourcePitch::OctaveFactor(octave_adjustment.Value());
    // Read once, so the builds in both lambdas below use the same count, and never more than was
    // prepared.
    const int count = RenderedHarmonicCount();
    auto start = [&](Partials& set, std::int8_t note) {
        const float frequency = SourcePitch::StartFrequency(sound, note, time) * octave;
        // A note start builds even when the inputs are unchanged, whereas carryOn lets the cache
        // decide.
        BuildWaveform(fWaveform, note, true, count);
        const int randomize = randomize_phases.Value() != 0 ? 1 : 0;
        // Frequencies at or above half the sampling rate would only be
        // silenced by the oscillators: they are left out.
        const int limit = fWaveform.base_frequency == 1.0f ? static_cast<int>(rate / 2.0f) : 0;
        // Phases go on only if the set was filled under the same randomize setting, is not empty,
        // already has its phases in table units and has as many records as the new waveform. A
        // changed harmonic count or a freshly initialized voice therefore takes the full copy.
        if (record->randomize_phases == randomize && set.GetPartialCount() > 0 &&
            set.phases_in_table_units &&
            set.partial_records.CountItems() == fWaveform.partial_records.CountItems()) {
            // The running phases go on: after a higher note a lower one gets
            // back the harmonics the higher one left out. (The waveform set
            // keeps its phases in cycles, so theirs are folded.)
            SourceVoice::ContinueRunningPhases(fWaveform, set, limit, frequency);
        } else {
            fWaveform.CopyTo(set, limit, frequency, true);
            record->randomize_phases = randomize;
        }
        SourceVoice::FinishNoteStart(fWaveform, set, frequency, rate);
    };
    auto carryOn = [&](Partials& set, std::int8_t note) {
        // The copy to the next state happens even when the build was skipped. If two voices read
        // different values for their notes, each build replaces the other's spectrum in fWaveform,
        // so the cache misses on every turn.
        BuildWaveform(fWaveform, note, false, count);
        fWaveform.CopyToNextState(set);
        SourceVoice::FollowGlide(sound, time, octave, rate, set);
    };
    // Both lambdas capture locals by reference, so they must not be kept beyond this call.
    SourceVoice::Render(*this, record, voice, out, start, carryOn);
}

void SimpleWaveforms::PitchWheel(int voice, std::uint64_t time, float value)
{
    // While there are no voice records the bend is dropped.
    if (SimpleWaveformsInstance* record = SimpleWaveformsInstanceAt(voice))
        SourceVoice::BendByWheel(*this, voice, record->partials.get(), octave_adjustment.Value(),
                                 time, value);
}

// --- Levels and counts --------------------------------------------------------------

void SimpleWaveforms::AdjustParametersToAvoidClipping()
{
    // The measurement uses a temporary set, so no voice's partials are disturbed.
    Partials cycle;
    RenderCurrentWaveformIfChanged(&cycle, kAdjustNote, true);
    // The cache must not name a set that is about to go away: another set
    // could later take its address.
    fBuiltSet = nullptr;
    const float peak = SourceVoice::OneCyclePeak(cycle);
    // Written as a negated comparison so that NaN is rejected too. A peak of 0, as with every
    // level at zero, would otherwise lead to a division by zero below.
    if (!(peak > 0.0f) || !std::isfinite(peak))
        return;
    // One common divisor keeps the proportions between these levels as long as none meets its
    // range limit: with a peak of 0.8, a level of 40 becomes 50.
    for (MIDIParameter* level :
         {&sine, &triangle, &saw, &square, &even_harmonics, &odd_harmonics, &octaves})
        level->SetDefaultValueAndCheckRange(level->Value() / peak);
}

int SimpleWaveforms::CountAllPartials() const
{
    // Uses the requested count rather than the prepared one: three started voices at 100 harmonics
    // give 300.
    return harmonic_count * SourceVoice::CountStartedVoices(simple_waveforms_instances);
}

int SimpleWaveforms::CountVoicePartials(int voice) const
{
    SimpleWaveformsInstance const* record = SimpleWaveformsInstanceAt(voice);
    // An upper figure for the voice: harmonics left out at or above half the sampling rate are
    // still counted.
    return record != nullptr && record->last_note != -1 ? harmonic_count : 0;
}
