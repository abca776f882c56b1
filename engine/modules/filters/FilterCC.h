#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/shaping/FreqEnvelope.h"
#include "engine/shaping/MultiSegmentCurve.h"

#include <cstdint>

// Modifier module "Filter CC" (class 22): a low-pass, high-pass, band-pass
// or band-reject filter over the partials, set by modulatable parameters
// (cutoff, bandwidth, slope shape) and working on harmonic numbers or on
// frequencies in Hertz. Partials::ApplyFilter does the filtering.
//
// Threads: as PartialProcessor (under the mutex of its sound); panels call
// UpdateMIDIParameterRangesForFreqMapping under that mutex too.
class FilterCC : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x46696C43; // 'FilC'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;

    enum FilterType : std::int32_t {
        kLowPass = 0,
        kHighPass = 1,
        kBandPass = 2,
        kBandReject = 3,
    };

    // The standard settings a panel offers for each mapping.
    static constexpr float DefaultFrequency = 6.0f;
    static constexpr float DefaultBandwidth = 3.0f;
    static constexpr float DefaultAbsoluteFrequency = 4000.0f;
    static constexpr float DefaultAbsoluteBandwidth = 500.0f;

    FilterCC();
    ~FilterCC() override;

    void FlattenPreset(PBuffer& buffer) const override;
    // -1 for another tag or version, a record cut short, a filter type,
    // mapping or curve type outside the ones listed here, or a refused
    // parameter record; the module is then unchanged and the position back
    // where the record starts. Applies the ranges of the mapping read.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Filters every set of the input list with the parameters' values for
    // the voice's note and passes the list on. Audio thread: allocates
    // nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    // Low-pass, harmonics, exponential slope; parameters at their defaults
    // (cutoff at harmonic 6, bandwidth 3) with the harmonic ranges.
    void Reset() override;
    // A random filter type, mapping, cutoff, bandwidth and slope shape;
    // values stay inside the ranges of the mapping drawn. True.
    bool Generate() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Frequency, Bandwidth, Curve and "Filter Type", all enabled; the
    // caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    // Gives Frequency and Bandwidth the range, steps and presentation of the
    // current mapping (see ApplyFrequencyRanges); set values are kept.
    void UpdateMIDIParameterRangesForFreqMapping();

    std::int32_t filter_type = kLowPass;
    FreqMapping freq_mapping = FreqMappingHarmonic;
    CurveType curve_type = CurveExponential;
    MIDIParameter frequency{"Frequency", "%.3f", "",   0.0f, 24000.0f,
                            0.001f,      0.01f,  6.0f, this, "Filter cutoff frequency"};
    MIDIParameter bandwidth{"Bandwidth",
                            "%.3f",
                            "",
                            1.0f,
                            24000.0f,
                            0.001f,
                            0.01f,
                            3.0f,
                            this,
                            "[b]LP/HP[/b]: transition band between passband and "
                            "stopband\n[b]BP/BR[/b]: bandwidth around center frequency"};
    MIDIParameter curve{"Curve", "%.1p", "",   0.0f, 1.0f,
                        0.01f,   0.1f,   0.2f, this, "Filter slope shape"};
};
