#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"
#include "framework/ApplicationKit/TData.h"

#include <array>
#include <cstdint>

// Modifier module "Jitter&Shimmer CC" (class 29): slow random fluctuation of
// every partial. Jitter moves a partial's frequency up and down by some
// Hertz, shimmer its amplitude by some percent, each partial at its own
// depth and rate, following an LFO of its own.
//
// The depths and rates are drawn once around the averages of the eight
// parameters, with their deviations, into four tables of kTableSize entries
// (entry i for partial i, the last entry beyond), shared by all voices. The
// tables are rebuilt when the parameter values a voice renders with differ
// from those they were built from (the keys); holding the values steady
// keeps rendering free of rebuilds. Each partial's two LFO phases live in
// extra-data slots of its set (keys 0 and 1 of this module) and restart at 0
// when a voice starts.
//
// Threads: as PartialProcessor (under the mutex of its sound).
// RenderPartials (and the table rebuilds it makes) and InitializeInstance
// run on the audio thread and allocate nothing: the tables have their
// storage from construction.
class Irregulator : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x49727265; // 'Irre'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;
    static constexpr std::uint32_t kPresetParameterCount = 8;
    static constexpr int kTableSize = 1000;

    // Mutate option of the shape, after the eight parameters.
    static constexpr std::int32_t kMutateShape = 9;

    Irregulator();
    ~Irregulator() override;

    // The shape's data item, the parameter count 8 and the eight 'MPar'
    // records in the order of the members below.
    void FlattenPreset(PBuffer& buffer) const override;
    // -1, with the module and the buffer position unchanged, for another
    // tag or version, a record cut short, a shape that is no int item or not
    // one of the three offered, or a refused parameter record. The stored
    // count is not read: there are always eight. Success makes the next
    // render rebuild the tables.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Applies jitter and shimmer to every set of the input list and passes
    // the list on. After a voice start every set of the list restarts its
    // phases at 0. Audio thread: allocates nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    void SetMaximumInstanceCount(int count) override;
    // The voice's phases restart at 0 at its next render.
    void InitializeInstance(int voice) override;
    // Parameters at their defaults (assignments kept), Sine, tables to be
    // rebuilt.
    void Reset() override;
    // Jitter parameters and shimmer rates anywhere in their ranges,
    // "Shimmer" and "Shimmer Deviation" in 0..40, a shape of the three.
    // True.
    bool Generate() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // The eight parameters (enabled) and "LFO Shape" (not enabled); the
    // caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

    // Redraw the jitter (Hz) or shimmer (%) tables: depth i = (r - 0.5) x 2
    // x deviation + average, rate i likewise, each r a new draw of the
    // process-wide generator, clamped into the range of the average's or
    // the rate's parameter. The key becomes the four values. Audio thread:
    // allocates nothing.
    void GenerateFrequencyArrays(float jitter, float jitterDeviation, float jitterRate,
                                 float jitterRateDeviation);
    void GenerateAmplitudeArrays(float shimmer, float shimmerDeviation, float shimmerRate,
                                 float shimmerRateDeviation);

    // What tells the eight parameters apart, in the order of the members
    // below and of the record; all show one decimal and step by 0.1 and 1.
    struct ParameterShape {
        char const* name;
        char const* unit;
        float minimum;
        float maximum;
        float default_value;
        char const* help;
    };
    static constexpr ParameterShape kParameterShapes[kPresetParameterCount] = {
        {"Jitter", "+/- Hz", 0.0f, 20.0f, 3.0f, "Average fluctuation of partial frequencies (Hz)"},
        {"Jitter Deviation", "Hz", 0.0f, 20.0f, 1.0f,
         "Maximum deviation from average fluctuation (Hz)"},
        {"Jitter Rate", "Hz", 0.1f, 10.0f, 3.0f,
         "Average fluctuation rate of partial frequencies (Hz)"},
        {"Jitter Rate Deviation", "Hz", 0.0f, 10.0f, 1.0f,
         "Maximum deviation from average fluctuation rate (Hz)"},
        {"Shimmer", "%", 0.0f, 100.0f, 15.0f, "Average fluctuation of partial amplitudes (%)"},
        {"Shimmer Deviation", "%", 0.0f, 100.0f, 8.0f,
         "Maximum deviation from average fluctuation (%)"},
        {"Shimmer Rate", "Hz", 0.1f, 10.0f, 1.0f,
         "Average fluctuation rate of partial amplitudes (Hz)"},
        {"Shimmer Rate Deviation", "Hz", 0.0f, 10.0f, 0.5f,
         "Maximum deviation from average fluctuation rate (Hz)"},
    };

    MIDIParameter jitter = MakeParameter(0);
    MIDIParameter jitter_deviation = MakeParameter(1);
    MIDIParameter jitter_rate = MakeParameter(2);
    MIDIParameter jitter_rate_deviation = MakeParameter(3);
    MIDIParameter shimmer = MakeParameter(4);
    MIDIParameter shimmer_deviation = MakeParameter(5);
    MIDIParameter shimmer_rate = MakeParameter(6);
    MIDIParameter shimmer_rate_deviation = MakeParameter(7);

    // An LFOShape number.
    TData<int> lfo_shape{0,
                         "Select LFO shape. In most cases a random shape should be used.\n",
                         {{0, "Sine"}, {5, "Random Sine 1"}, {6, "Random Sine 2"}}};

    TArray<float> jitter_depths{kTableSize, 128};
    TArray<float> jitter_rates{kTableSize, 128};
    // The values of the four jitter parameters the tables were made from;
    // -1 before the first build.
    float jitter_key[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    TArray<float> shimmer_depths{kTableSize, 128};
    TArray<float> shimmer_rates{kTableSize, 128};
    float shimmer_key[4] = {-1.0f, -1.0f, -1.0f, -1.0f};

    // One entry per voice: whether the LFO phases of each voice have been set.
    TArray<std::uint8_t> phases_set{0, 128};
    std::int32_t phases_set_count = 0;

private:
    // The parameter kParameterShapes[index] describes, owned by this module.
    MIDIParameter MakeParameter(int index);
    // The eight parameters in record order.
    std::array<MIDIParameter*, kPresetParameterCount> const fStored{
        &jitter,  &jitter_deviation,  &jitter_rate,  &jitter_rate_deviation,
        &shimmer, &shimmer_deviation, &shimmer_rate, &shimmer_rate_deviation};
};
