#pragma once

#include "engine/graph/PartialList.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/partials/Partials.h"
#include "framework/ApplicationKit/TData.h"
#include "framework/UtilityKit/PRandom.h"
#include "framework/UtilityKit/TArray.h"

#include <cstdint>
#include <memory>

// Source module "Noise" (class 23): band-limited noise made of many partials
// placed in a band around a centre frequency, white, pink, brown or under a
// sinc. Centre and bandwidth are harmonic numbers of the note (the band
// follows the key) or Hertz (the band stays put). One noise set, rebuilt
// whenever its inputs change, is the model that every voice copies.
//
// Memory: the noise set and every voice's set hold room for the largest band
// the partial count can produce (RoomForCount), the noise set also the
// scratch to sort it; all of it is made off the audio thread
// (SetMaximumInstanceCount, SetPartialCount, UnflattenPreset, Reset,
// Generate, Mutate). Rendering never allocates: a partial count raised
// behind the module's back plays at the count the sets were sized for.
//
// Threads: as PartialProcessor (under the mutex of its sound).
class Noise : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x4E6F6973; // 'Nois'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;
    static constexpr std::uint32_t kPresetParameterCount = 3;

    static constexpr std::int32_t kMappingHertz = 0;
    static constexpr std::int32_t kMappingHarmonics = 3;
    static constexpr int kWhite = 0;
    static constexpr int kPink = 1;
    static constexpr int kBrown = 2;
    static constexpr int kSinc = 3;
    static constexpr int kMinPartialCount = 1;
    static constexpr int kMaxPartialCount = 2000;

    // Constructed defaults (and Reset's).
    static constexpr int kDefaultNoiseType = kWhite;
    static constexpr float kDefaultCenter = 6.0f;
    static constexpr float kDefaultBandwidth = 6.0f;
    static constexpr float kDefaultAmplitude = 0.5f;
    static constexpr int kDefaultPartialCount = 200;
    static constexpr std::int32_t kDefaultMapping = kMappingHarmonics;

    // Mutation options, in the order GetMutateOptions appends them.
    enum Option : std::int32_t {
        kOptionCenter = 1,
        kOptionBandwidth = 2,
        kOptionAmplitude = 3,
        kOptionShape = 4,
        kOptionDensity = 5,
    };

    // The state of one voice. The set and the list are created by
    // SetMaximumInstanceCount, never while rendering; the list never owns
    // its item, the voice's set.
    struct NoiseInstance {
        std::int8_t last_note = -1; // -1 (255): none
        std::unique_ptr<Partials> partials;
        std::unique_ptr<PartialList> output_list;
    };

    Noise();
    ~Noise() override;

    void FlattenPreset(PBuffer& buffer) const override;
    // The whole record is checked before anything changes: -1, with the
    // module and the buffer position unchanged, for another tag or version,
    // a record cut short, a mapping other than Hertz or harmonics, a noise
    // type outside 0..3, a partial count outside 1..2000, a parameter count
    // other than 3 or a parameter record refused.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Starts the voice from the noise set at a note start, then hands on the
    // noise set's current values as the voice's next state. Audio thread:
    // allocates nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    // Bends the voice unless "Disable pitch bend" is Yes. In the Hertz
    // mapping the band moves by the bend's interval (base frequency bent /
    // unbent note frequency), since its partials are already in Hz.
    void PitchWheel(int voice, std::uint64_t time, float value) override;
    // Also creates every voice's set and output list. Not on the audio
    // thread.
    void SetMaximumInstanceCount(int count) override;
    // Last note none, then the base record.
    void InitializeInstance(int voice) override;
    // Settings and parameters back to the constructed defaults, the ranges
    // for the harmonic mapping.
    void Reset() override;
    // Type, count, mapping, and the three parameters within the mapping's
    // ranges; true.
    bool Generate() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Appends new options; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;
    // The partials of the voice's set once it has started a note.
    int CountVoicePartials(int voice) const override;

    // Re-ranges Center Frequency and Bandwidth for the frequency mapping
    // (other mappings: unchanged). The values are not clamped.
    void UpdateMIDIParameterRangesForFreqMapping();
    // Rebuilds `set` from the settings and the parameters' values for the
    // note, unless nothing changed since the last build (or `force`).
    // Allocates nothing when the set holds RoomForCount of the partial count.
    void RenderCurrentNoisePartialsIfChanged(Partials* set, std::int8_t note, bool force);
    // The partial count times the voices that have started a note.
    int CountAllPartials() const;
    // Sets the partial count (held to 1..2000) and sizes the sets for it.
    // Not on the audio thread.
    void SetPartialCount(int count);
    // The most partials a band of `count` can hold: evenly spaced bands take
    // count + 1, the octave-spaced ones up to twice the count.
    static int RoomForCount(int count);
    // The partial count the sets were last sized for.
    int PreparedPartials() const { return fPreparedPartials; }

    // The record of a voice, the index clamped into the array; null while
    // the array is empty.
    NoiseInstance* NoiseInstanceAt(int voice);
    NoiseInstance const* NoiseInstanceAt(int voice) const;

    Partials noise_partials;
    TData<int> noise_type{kDefaultNoiseType,
                          "Select the noise spectrum.",
                          {{kWhite, "White"},
                           {kPink, "Pink (3 dB/octave)"},
                           {kBrown, "Brown (6 dB/octave)"},
                           {kSinc, "Sinc"}}};
    TData<int> partial_count{kDefaultPartialCount,
                             kMinPartialCount,
                             kMaxPartialCount,
                             1,
                             1,
                             "%d",
                             "",
                             "Set number of harmonics to use for noise generation."};
    std::int32_t frequency_mapping = kDefaultMapping;
    MIDIParameter center_frequency{"Center Frequency", "%.3f", "",    0.0f, 24000.0f,
                                   0.001f,             0.01f,  kDefaultCenter, this,
                                   "Noise center frequency"};
    MIDIParameter bandwidth{"Bandwidth", "%.3f", "",   1.0f,  24000.0f, 0.001f, 0.01f,
                            kDefaultBandwidth, this, "Noise bandwidth"};
    MIDIParameter amplitude{"Amplitude", "%.1p", "%",  0.0f,  1.0f, 0.001f, 0.1f,
                            kDefaultAmplitude, this, "Noise amplitude"};
    TData<int> pitch_bend_disabled{
        0, "Disable pitch bend for the noise generator.", {{0, "No"}, {1, "Yes"}}};
    TData<int> randomize{1,
                         "Slightly randomize frequencies to reduce the 'machine gun' effect.",
                         {{0, "No"}, {1, "Yes"}}};

    TArray<NoiseInstance> noise_instances{0, 128};
    std::int32_t noise_instance_count = 0;

private:
    struct Build {
        float center = 0.0f;
        float bandwidth = 0.0f;
        float amplitude = 0.0f;
        std::int32_t count = 0;
        std::int32_t type = 0;
        std::int32_t mapping = 0;
        std::int32_t randomize = 0;
        bool operator==(Build const&) const = default;
    };

    // Sizes the noise set and every voice's set for the partial count,
    // creates missing voice sets and lists, and builds the noise set.
    void PrepareSets();
    // The partial count the sets were sized for, at most.
    int PlayableCount() const;

    Build fLastBuild;
    rnd_context fGenerator{0, 0};
    std::int32_t fPreparedPartials = 0;
};
