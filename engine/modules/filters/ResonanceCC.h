#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/shaping/FreqEnvelope.h"
#include "engine/shaping/MultiSegmentCurve.h"

#include <cstdint>

// Modifier module "Resonance CC" (class 15): raises or lowers a band around
// a centre frequency, a resonant peak, set by modulatable parameters and
// working on harmonic numbers or on frequencies in Hertz.
// Partials::ApplyResonance does the filtering.
//
// Threads: as PartialProcessor (under the mutex of its sound); panels call
// UpdateMIDIParameterRangesForFreqMapping under that mutex too.
class ResonanceCC : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x52657343; // 'ResC'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;

    // The standard settings a panel offers for each mapping.
    static constexpr float DefaultFrequency = 6.0f;
    static constexpr float DefaultBandwidth = 3.0f;
    static constexpr float DefaultAbsoluteFrequency = 4000.0f;
    static constexpr float DefaultAbsoluteBandwidth = 500.0f;

    ResonanceCC();
    ~ResonanceCC() override;

    void FlattenPreset(PBuffer& buffer) const override;
    // -1 for another tag or version, a record cut short, a mapping or curve
    // type outside the ones listed here, or a refused parameter record; the
    // module is then unchanged and the position back where the record
    // starts. Applies the ranges of the mapping read.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Shapes every set of the input list with the parameters' values for
    // the voice's note and passes the list on. Audio thread: allocates
    // nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    // Harmonics, sinc peak; parameters at their defaults (centre at
    // harmonic 6, bandwidth 3, +3 dB) with the harmonic ranges.
    void Reset() override;
    // A random mapping, centre, bandwidth, gain and peak shape; values stay
    // inside the ranges of the mapping drawn. True.
    bool Generate() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Center Frequency, Resonator Bandwidth, Gain and Curve, all enabled;
    // the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    // Gives Center Frequency and Resonator Bandwidth the range, steps and
    // presentation of the current mapping (see ApplyFrequencyRanges); set
    // values are kept.
    void UpdateMIDIParameterRangesForFreqMapping();

    FreqMapping freq_mapping = FreqMappingHarmonic;
    CurveType curve_type = CurveSinc;
    MIDIParameter center_frequency{
        "Center Frequency",          "%.3f", "", 0.0f, 24000.0f, 0.001f, 0.01f, 6.0f, this,
        "Resonance center frequency"};
    MIDIParameter bandwidth{
        "Resonator Bandwidth", "%.3f", "", 1.0f, 24000.0f, 0.001f, 0.01f, 3.0f, this,
        "Resonance bandwidth"};
    MIDIParameter gain{"Gain", "%.2f", "dB", -30.0f, 30.0f,
                       0.01f,  0.1f,   3.0f, this,   "Resonance gain in decibels"};
    MIDIParameter curve{"Curve", "%.1p", "",   0.0f, 1.0f,
                        0.01f,   0.1f,   0.2f, this, "Resonance shape"};
};
