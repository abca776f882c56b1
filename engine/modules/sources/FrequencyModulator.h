#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/TArray.h"

#include <cstdint>
#include <memory>

// Source module "FM" (class 36): the spectrum of a sine carrier frequency-
// modulated by a sine at the carrier's frequency divided by the ratio, with
// the sidebands at 1 +- k / ratio harmonics and amplitudes J_k(index),
// computed rather than run as operators.
//
// The spectrum is built into one working set shared by all voices, sorted
// by frequency and without partials at 0 Hz (or below), which would only
// add an offset. A rebuild key (budget, ratio, index) skips the rebuild on
// continuing notes while nothing changed; a note start always rebuilds.
// Each voice copies the working set into its own set at its pitch, leaving
// out what would reach half the sampling rate.
//
// Memory: the working set and every voice's set are sized for the largest
// spectrum (kMaxSpectrumPartials) off the audio thread (construction,
// SetMaximumInstanceCount), so rendering never allocates.
//
// Its record carries the same tag as the Waveforms source's; sounds tell the
// two apart by the class number stored around the record.
//
// Threads: as PartialProcessor (under the mutex of its sound). Rendering and
// RenderCurrentWaveformIfChanged share the working set and the key.
class FrequencyModulator : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x57617665; // 'Wave'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;
    static constexpr std::uint32_t kPresetParameterCount = 2;
    static constexpr std::int32_t kConstructedBudget = 100;
    static constexpr std::int32_t kDefaultBudget = 200;
    // The series limit handed to Partials::SetupFM: orders below 150.
    static constexpr int kSeriesLimit = 300;
    // The carrier and two sidebands for each of the orders 1 to 149.
    static constexpr int kMaxSpectrumPartials = 1 + 2 * (kSeriesLimit / 2 - 1);

    // The state of one voice. The set and the list are created by
    // SetMaximumInstanceCount, never while rendering; the list never owns
    // its item, the voice's set.
    struct FrequencyModulatorInstance {
        std::int8_t last_note = -1; // -1 (255): none
        std::unique_ptr<Partials> partials;
        std::unique_ptr<PartialList> output_list;
    };

    FrequencyModulator();
    ~FrequencyModulator() override;

    void FlattenPreset(PBuffer& buffer) const override;
    // -1 for another tag or version, a record cut short, or a refused
    // parameter record; the module is then unchanged.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Fills the voice's set with the spectrum at its note's pitch and hands
    // it on as the only item of the voice's output list. Audio thread:
    // allocates nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    // Bends the voice's current base frequency by the wheel (bend ranges,
    // -1..+1 per MIDI channel).
    void PitchWheel(int voice, std::uint64_t time, float value) override;
    // Also creates every voice's set and output list, sized for the largest
    // spectrum. Not on the audio thread.
    void SetMaximumInstanceCount(int count) override;
    // Last note none, then the base record.
    void InitializeInstance(int voice) override;
    void Reset() override;
    bool Generate() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Appends new options; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    // The budget times the voices whose record holds a note.
    std::uint32_t CountAllPartials() const;
    // Builds the spectrum for the note's ratio and index into `target`;
    // without `force` only when the budget, ratio or index differ from the
    // key. The key takes them when the target is the working set (forced or
    // not), so it always describes what that set holds. A target smaller
    // than the largest spectrum may grow: the audio thread passes only the
    // working set.
    void RenderCurrentWaveformIfChanged(Partials* target, std::int8_t note, bool force);
    // The spectrum of a ratio and an index as harmonic numbers of the
    // carrier: Partials::SetupFM, then sorted by frequency without partials
    // at or below 0 Hz, normalisation factor 1. Allocates nothing once the
    // set holds room for kMaxSpectrumPartials.
    static void BuildSpectrum(Partials& set, float ratio, float index);

    // The record of a voice, the index clamped into the array; null while
    // the array is empty.
    FrequencyModulatorInstance* FrequencyModulatorInstanceAt(int voice);
    FrequencyModulatorInstance const* FrequencyModulatorInstanceAt(int voice) const;

    // The working set: the spectrum of the last build.
    Partials working;
    // Does not limit the spectrum; kept in the record and the key.
    std::int32_t partial_budget = kConstructedBudget;
    MIDIParameter ratio{"Ratio (Fc/Fm)", "%.4f", "",   0.1f, 20.0f,
                        0.0001f,         0.1f,   4.0f, this, "Carrier/modulator frequency ratio"};
    MIDIParameter index{"Index", "%.Af", "", 0.1f, 50.0f, 0.01f, 0.1f, 2.0f, this,
                        "Modulation index"};

    // The values of the last rebuild on a continuing note.
    std::int32_t key_budget = 0;
    float key_ratio = 0.0f;
    float key_index = 0.0f;

    TArray<FrequencyModulatorInstance> frequency_modulator_instances{0, 128};
    std::int32_t frequency_modulator_instance_count = 0;

private:
    void PrepareVoices();
};
