#include "engine/modules/sources/FrequencyModulator.h"

#include "engine/modules/ModuleSupport.h"
#include "engine/modules/sources/SourcePitch.h"
#include "engine/modules/sources/SourceVoice.h"
#include "engine/sound/Sound.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{

// Gives the set room for the largest spectrum: `floats` store floats (what a
// CopyTo from the working set copies) and a record per partial, without
// changing what it holds.
void ReserveSpectrum(Partials& set, int floats)
{
    if (set.simd.Capacity() < floats)
        set.simd.check_if_resizing_is_needed_and_resize(floats - set.simd.CountItems());
    const int records = FrequencyModulator::kMaxSpectrumPartials;
    if (set.partial_records.Capacity() < records)
        set.partial_records.check_if_resizing_is_needed_and_resize(
            records - set.partial_records.CountItems());
}

} // namespace

FrequencyModulator::FrequencyModulator()
{
    kind = kKindSource;
    processor_class = kClassFrequencyModulator;
    flags = 0x147;
    help_text = "Frequency modulation (FM) is a form of sound synthesis whereby the frequency of a "
                "waveform\nis changed by modulating its frequency with a modulator. The frequency "
                "of an oscillator is\naltered in accordance with the amplitude of a modulating "
                "signal.\nFM synthesis can create both harmonic and inharmonic sounds. To "
                "synthesize harmonic sounds,\nthe modulating signal must have a harmonic "
                "relationship to the original carrier signal.\nAs the amount of frequency "
                "modulation increases, the sound grows progressively complex.\nThrough the use of "
                "modulators with frequencies that are non-integer multiples of the carrier\nsignal "
                "(i.e.inharmonic), inharmonic bell-like and percussive spectra can be created.";
    // The first partial gives the store its full growth step; the records
    // are reserved for the largest spectrum. Rebuilds then never allocate.
    BuildSpectrum(working, ratio.Value(), index.Value());
    ReserveSpectrum(working, working.simd.CountItems());
    Reset();
}

FrequencyModulator::~FrequencyModulator() = default;

// --- Record ---------------------------------------------------------------------

void FrequencyModulator::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
    buffer += static_cast<std::uint32_t>(partial_budget);
    buffer += kPresetParameterCount;
    (void)ratio.Flatten(buffer);
    (void)index.Flatten(buffer);
}

int FrequencyModulator::UnflattenPreset(PBuffer& buffer)
{
    const int start = buffer.Position();
    if (ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                               nullptr) != 0)
        return -1;
    PCheckedReader in(buffer);
    std::uint32_t budget = 0;
    std::uint32_t count = 0; // always 2 stored; read and dropped
    in.Get(budget);
    in.Get(count);
    if (in.Failed())
        return RefuseRecord(buffer, start);
    const int parameterStart = buffer.Position();
    MIDIParameter const* stored[] = {&ratio, &index};
    // Both parameter records on trial first: a damaged index record must
    // not leave the ratio changed.
    if (CheckParameterRecords(buffer, stored, 2) != 0)
        return RefuseRecord(buffer, start);
    buffer.SetPosition(parameterStart);
    MIDIParameter* readInto[] = {&ratio, &index};
    if (UnflattenParameters(buffer, readInto, 2) != 0)
        return RefuseRecord(buffer, start); // the trial read them: not reached
    partial_budget = static_cast<std::int32_t>(budget);
    return 0;
}

// --- Voices ---------------------------------------------------------------------

void FrequencyModulator::SetMaximumInstanceCount(int count)
{
    PartialProcessor::SetMaximumInstanceCount(count);
    ResizeInstanceArray(frequency_modulator_instances, count);
    frequency_modulator_instance_count = count < 0 ? 0 : count;
    PrepareVoices();
}

void FrequencyModulator::PrepareVoices()
{
    const int floats = working.simd.CountItems();
    for (int i = 0; i < frequency_modulator_instances.CountItems(); i++) {
        FrequencyModulatorInstance& record = frequency_modulator_instances[i];
        SourceVoice::MakeVoiceParts(record);
        ReserveSpectrum(*record.partials, floats);
    }
}

void FrequencyModulator::InitializeInstance(int voice)
{
    if (FrequencyModulatorInstance* record = FrequencyModulatorInstanceAt(voice))
        record->last_note = -1;
    PartialProcessor::InitializeInstance(voice);
}

FrequencyModulator::FrequencyModulatorInstance*
FrequencyModulator::FrequencyModulatorInstanceAt(int voice)
{
    return ClampedInstance(frequency_modulator_instances, voice);
}

FrequencyModulator::FrequencyModulatorInstance const*
FrequencyModulator::FrequencyModulatorInstanceAt(int voice) const
{
    return ClampedInstance(frequency_modulator_instances, voice);
}

std::uint32_t FrequencyModulator::CountAllPartials() const
{
    const auto voices =
        static_cast<std::uint32_t>(SourceVoice::CountStartedVoices(frequency_modulator_instances));
    return static_cast<std::uint32_t>(partial_budget) * voices;
}

// --- The spectrum -----------------------------------------------------------------

void FrequencyModulator::BuildSpectrum(Partials& set, float ratioValue, float indexValue)
{
    set.SetupFM(ratioValue, indexValue, kSeriesLimit);
    // A partial at 0 Hz would only add an offset (and one below, folded
    // from a sideband, cannot occur); the rest goes in frequency order, so
    // that a voice's copy can stop at the first partial past its limit.
    struct Entry {
        float frequency;
        float amplitude;
        float phase;
    };
    std::array<Entry, kMaxSpectrumPartials> entries;
    int kept = 0;
    const int count = std::min(set.GetPartialCount(), kMaxSpectrumPartials);
    for (int i = 0; i < count; i++) {
        const float frequency = set.GetFrequency(i);
        if (frequency > 0.0f && std::isfinite(frequency))
            entries[static_cast<std::size_t>(kept++)] = {frequency, set.GetAmplitude(i),
                                                         set.GetPhaseInternal(i)};
    }
    std::sort(entries.begin(), entries.begin() + kept,
              [](Entry const& a, Entry const& b) { return a.frequency < b.frequency; });
    set.Reset();
    for (int i = 0; i < kept; i++) {
        Entry const& entry = entries[static_cast<std::size_t>(i)];
        set.AddPartial(entry.frequency, entry.amplitude, entry.phase);
    }
    set.RecalculateAmplitudes();
    set.SetOnePerSumOfAmplitudes(1.0f);
}

void FrequencyModulator::RenderCurrentWaveformIfChanged(Partials* target, std::int8_t note,
                                                        bool force)
{
    const auto key = static_cast<std::uint8_t>(note);
    const float ratioValue = ratio.GetValue(key);
    const float indexValue = index.GetValue(key);
    if (!force && partial_budget == key_budget && ratioValue == key_ratio &&
        indexValue == key_index)
        return;
    // The key describes what the working set holds: a forced build into it
    // (a note start) must not leave a key that makes another voice's
    // spectrum look current, and a build elsewhere must not make it look
    // rebuilt.
    if (target == &working) {
        key_budget = partial_budget;
        key_ratio = ratioValue;
        key_index = indexValue;
    }
    if (target != nullptr)
        BuildSpectrum(*target, ratioValue, indexValue);
}

// --- Rendering (audio thread) -----------------------------------------------------

void FrequencyModulator::RenderPartials(int voice, std::uint64_t time, std::uint64_t,
                                        PartialList*, PartialList** out)
{
    Sound* sound = GetSound();
    const float rate = SourcePitch::SamplingRate(sound);
    auto start = [&](Partials& set, std::int8_t note) {
        const float frequency = SourcePitch::StartFrequency(sound, note, time);
        RenderCurrentWaveformIfChanged(&working, note, true);
        // Partials at or above half the sampling rate would only be
        // silenced by the oscillators: they are left out.
        working.CopyTo(set, static_cast<int>(rate / 2.0f), frequency, true);
        SourceVoice::FinishNoteStart(working, set, frequency, rate);
    };
    auto carryOn = [&](Partials& set, std::int8_t note) {
        RenderCurrentWaveformIfChanged(&working, note, false);
        working.CopyToNextState(set);
        // A smaller spectrum than the note started with: the lanes it no
        // longer reaches fade out.
        for (int i = working.GetPartialCount(); i < set.GetPartialCount(); i++)
            set.SetNextAmplitude(i, 0.0f);
        SourceVoice::FollowGlide(sound, time, 1.0f, rate, set);
    };
    SourceVoice::Render(*this, FrequencyModulatorInstanceAt(voice), voice, out, start, carryOn);
}

void FrequencyModulator::PitchWheel(int voice, std::uint64_t time, float value)
{
    if (FrequencyModulatorInstance* record = FrequencyModulatorInstanceAt(voice))
        SourceVoice::BendByWheel(*this, voice, record->partials.get(), 0, time, value);
}

// --- Settings -----------------------------------------------------------------------

void FrequencyModulator::Reset()
{
    partial_budget = kDefaultBudget;
    ratio.RestoreDefaultValue();
    index.RestoreDefaultValue();
}

bool FrequencyModulator::Generate()
{
    DrawParameter(ratio, 0.1f, 20.0f);
    DrawParameter(index, 0.1f, 50.0f);
    return true;
}

void FrequencyModulator::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    // Option 1 is the ratio, 2 the index.
    MutateParametersByOptionNumber(*this, options, amount);
}

void FrequencyModulator::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
