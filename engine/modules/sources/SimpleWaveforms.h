#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/modules/sources/SourceVoice.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/partials/Partials.h"
#include "framework/ApplicationKit/TData.h"
#include "framework/UtilityKit/TArray.h"

#include <cstdint>
#include <memory>

// Source module "Waveforms" (class 21): a harmonic spectrum mixed from eight
// standard harmonic series (sine, triangle, saw, square, even, odd, octave
// and fifth harmonics) at levels that are modulatable parameters. The
// default sound holds one.
//
// The spectrum is built into one waveform set shared by all voices (it holds
// the spectrum of the voice rendered last); a build cache skips the work
// while nothing changed. Each voice copies it into its own set, whose "next"
// rows the oscillator bank ramps to.
//
// Memory: the harmonic tables, the mix array, the waveform set and every
// voice's set are sized for `harmonic_count` off the audio thread
// (construction, SetHarmonicCount, UnflattenPreset, SetMaximumInstanceCount).
// Rendering never allocates: it plays at most the prepared number of
// harmonics, so a count written straight into `harmonic_count` takes effect
// once it has been prepared (SetHarmonicCount).
//
// Threads: as PartialProcessor (under the mutex of its sound). Rendering,
// PitchWheel and the preparing calls all touch the shared tables and sets,
// so they must not overlap: the editor calls SetHarmonicCount,
// RenderCurrentWaveformIfChanged and AdjustParametersToAvoidClipping under
// the sound's mutex (or before the module joins a sound).
class SimpleWaveforms : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x57617665; // 'Wave'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;
    static constexpr std::uint32_t kPresetParameterCount = 12;
    static constexpr int kDefaultHarmonicCount = 100;
    // A record asking for more harmonics than this is refused: every voice
    // would hold that many partials.
    static constexpr int kMaxHarmonicCount = 32768;
    static constexpr int kLowestOctave = -4;
    static constexpr int kHighestOctave = 4;

    // Bits of the record's switches word.
    static constexpr std::uint32_t kSwitchEvenFlipSign = 0x1;
    static constexpr std::uint32_t kSwitchOddFlipSign = 0x2;
    static constexpr std::uint32_t kSwitchRandomizePhases = 0x4;

    // The state of one voice. The set and the list are created by
    // SetMaximumInstanceCount, never while rendering; the list never owns
    // its item, the voice's set.
    struct SimpleWaveformsInstance {
        std::int8_t last_note = -1;         // -1 (255): none
        std::int32_t randomize_phases = -1; // with which the set was filled; -1: none
        std::unique_ptr<Partials> partials;
        std::unique_ptr<PartialList> output_list;
    };

    SimpleWaveforms();
    ~SimpleWaveforms() override;

    void FlattenPreset(PBuffer& buffer) const override;
    // -1 for another tag or version, a record cut short before the
    // parameters, or a harmonic count outside 1..kMaxHarmonicCount (the
    // module is then unchanged); -1 also when a parameter record is refused
    // (the parameters read before it keep their new values).
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Fills the voice's set with the spectrum for its note (rebuilt when a
    // note starts or a value changed) and hands it on as the only item of
    // the voice's output list. Audio thread: allocates nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    // Bends the voice's current base frequency by the wheel (bend ranges,
    // -1..+1 per MIDI channel).
    void PitchWheel(int voice, std::uint64_t time, float value) override;
    // Also creates every voice's set and output list, sized for the
    // prepared harmonic count. Not on the audio thread.
    void SetMaximumInstanceCount(int count) override;
    // Last note none and no phase setting yet, then the base record.
    void InitializeInstance(int voice) override;
    void Reset() override;
    bool Generate() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Appends new options; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;
    // The harmonic count for a voice that has started a note.
    int CountVoicePartials(int voice) const override;

    // Sets the harmonic count (held to 1..kMaxHarmonicCount) and sizes the
    // tables and sets for it. May allocate: not on the audio thread.
    void SetHarmonicCount(int count);
    // Builds the spectrum for a note into `set` unless nothing it depends on
    // changed since the last build into that set (`force` builds anyway).
    // Sizes the tables for `harmonic_count` first, so it may allocate when
    // the count grew: the panel's preview calls it, not the audio thread.
    void RenderCurrentWaveformIfChanged(Partials* set, std::int8_t note, bool force);
    // Rescales the levels of Sine, Triangle, Saw, Square, Even Harm., Odd
    // Harm. and Octaves so that one cycle of the waveform for note 60 peaks
    // at 1; a waveform that never goes above 0 changes nothing.
    void AdjustParametersToAvoidClipping();
    // harmonic_count times the voices that have started a note.
    int CountAllPartials() const;
    // The size of the seven harmonic tables (0 until the first build; at
    // least 1000 after it).
    int TableSize() const { return fTableSize; }
    // The harmonic count rendering can play without allocating.
    int PreparedHarmonicCount() const { return fPreparedCount; }
    static constexpr int kMinimumTableSize = 1000;

    // The record of a voice, the index clamped into the array; null while
    // the array is empty.
    SimpleWaveformsInstance* SimpleWaveformsInstanceAt(int voice);
    SimpleWaveformsInstance const* SimpleWaveformsInstanceAt(int voice) const;

    std::int32_t harmonic_count = kDefaultHarmonicCount;
    TData<int> ignore_negative{
        0, "Ignore negative amplitudes (displayed as purple).", {{0, "No"}, {1, "Yes"}}};
    TData<int> randomize_phases{0, "Randomize phases for harmonics.", {{0, "No"}, {1, "Yes"}}};

    MIDIParameter sine{"Sine", "%.2f", "%",  -100.0f, 100.0f,
                       1.0f,   1.0f,   0.0f, this,    "Amplitude of sine wave"};
    MIDIParameter triangle{"Triangle", "%.2f", "%",  -100.0f, 100.0f,
                           1.0f,       1.0f,   0.0f, this,    "Amplitude of triangle wave"};
    MIDIParameter saw{"Saw", "%.2f", "%",    -100.0f, 100.0f,
                      1.0f,  1.0f,   100.0f, this,    "Amplitude of sawtooth wave"};
    MIDIParameter square{"Square", "%.2f", "%",  -100.0f, 100.0f,
                         1.0f,     1.0f,   0.0f, this,    "Amplitude of square wave"};
    MIDIParameter even_harmonics{
        "Even Harm.", "%.2f", "%",  -100.0f, 100.0f,
        1.0f,         1.0f,   0.0f, this,    "Amplitude of even harmonics"};
    MIDIParameter odd_harmonics{"Odd Harm.", "%.2f", "%",  -100.0f, 100.0f,
                                1.0f,        1.0f,   0.0f, this,    "Amplitude of odd harmonics"};
    MIDIParameter octaves{
        "Octaves", "%.2f", "%",  -100.0f, 100.0f,
        1.0f,      1.0f,   0.0f, this,    "Amplitude of octaves harmonics (1, 2, 4, 8, etc)"};
    MIDIParameter fifths{
        "Fifths", "%.2f", "%",  -100.0f, 100.0f,
        1.0f,     1.0f,   0.0f, this,    "Amplitude of fifths harmonics (3, 6, 12, 24, etc)"};
    MIDIParameter octaves_damping{
        "Octaves Damping", "%.4f", "", 0.0f, 3.0f, 0.001f, 0.1f, 1.0f, this, kDampingHelp};
    MIDIParameter fifths_damping{"Fifths Damping", "%.4f", "",   0.0f, 3.0f,
                                 0.001f,           0.1f,   1.0f, this, kDampingHelp};
    MIDIParameter even_damping{"Even Damping", "%.4f", "",   0.0f, 3.0f,
                               0.001f,         0.1f,   1.0f, this, kDampingHelp};
    MIDIParameter odd_damping{"Odd Damping", "%.4f", "",   0.0f, 3.0f,
                              0.001f,        0.1f,   1.0f, this, kDampingHelp};

    TData<int> even_flip_sign{
        0, "Flip the sign of every 2nd even harmonic.", {{0, "No"}, {1, "Yes"}}};
    TData<int> odd_flip_sign{
        0, "Flip the sign of every 2nd odd harmonic.", {{0, "No"}, {1, "Yes"}}};
    SourceVoice::OctaveAdjustment octave_adjustment;

    TArray<SimpleWaveformsInstance> simple_waveforms_instances{0, 128};
    std::int32_t simple_waveforms_instance_count = 0;

private:
    // The seven level series beside Sine, in mixing order.
    enum Table { kTriangle, kSaw, kSquare, kEven, kOdd, kOctaves, kFifths, kTableCount };
    static constexpr int kLevelCount = 8; // Sine and the seven tables

    // What a build depends on, read for one note.
    struct BuildInputs {
        float levels[kLevelCount];
        float evenDamping;
        float oddDamping;
        float octavesDamping;
        float fifthsDamping;
        std::int32_t evenFlip;
        std::int32_t oddFlip;
        std::int32_t ignoreNegative;
        std::int32_t randomizePhases;
    };
    // The damping and flip a damped table was built with.
    struct TableBuild {
        float damping = 0.0f;
        std::int32_t flip = 0;
    };

    BuildInputs ReadInputs(std::int8_t note) const;
    // The build itself with `count` harmonics; allocates only when the
    // tables, the mix array or the set are smaller than `count` needs.
    void BuildWaveform(Partials& set, std::int8_t note, bool force, int count);
    void BuildTable(Table table, int size, BuildInputs const& inputs);
    // Sizes tables, mix array, waveform set and voice sets for `count`.
    void PrepareHarmonics(int count);
    void PrepareVoices();
    int RenderedHarmonicCount() const;

    Partials fWaveform;
    // The last build: into which set, with which inputs. All zero at first,
    // so the first render builds.
    Partials const* fBuiltSet = nullptr;
    std::int32_t fBuiltCount = 0;
    std::int32_t fBuiltIgnoreNegative = 0;
    std::int32_t fBuiltRandomizePhases = 0;
    float fBuiltLevels[kLevelCount] = {};
    TableBuild fTableBuilds[kTableCount] = {};
    TArray<float> fTables[kTableCount];
    std::int32_t fTableSize = 0;
    TArray<float> fMix;
    std::int32_t fPreparedCount = 0;

    static constexpr char const* kDampingHelp =
        "Partial amplitudes exponential damping\n0: all partials have the same amplitude\n1: "
        "1/N damping in amplitudes\n2: 1/N^2 damping in amplitudes\n3: 1/N^3 damping in "
        "amplitudes";
};
