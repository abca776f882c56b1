#pragma once

#include "engine/PartialProcessor.h"
#include "framework/ApplicationKit/TData.h"
#include "plugin/MIDIParameters/MIDIParameter.h"

#include <cstdint>

// Source module "Waveforms" (class 21): a harmonic spectrum mixed from eight
// standard harmonic series (sine, triangle, saw, square, even, odd, octave
// and fifth harmonics) at levels that are modulatable parameters. The
// default sound holds one.
//
// Threads: as PartialProcessor (under the mutex of its sound).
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

    // The state of one voice.
    struct SimpleWaveformsInstance {
        std::int8_t last_note = -1;         // -1 (255): none
        std::int32_t randomize_phases = -1; // with which the set was filled; -1: none
    };

    SimpleWaveforms();
    ~SimpleWaveforms() override;

    void FlattenPreset(PBuffer& buffer) const override;
    // -1 for another tag or version, a record cut short before the
    // parameters, or a harmonic count outside 1..kMaxHarmonicCount (the
    // module is then unchanged); -1 also when a parameter record is refused
    // (the parameters read before it keep their new values).
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    void SetMaximumInstanceCount(int count) override;
    // Last note none and no phase setting yet, then the base record.
    void InitializeInstance(int voice) override;
    void Reset() override;
    bool Generate() override;
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Appends new options; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;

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
    TData<int> octave_adjustment{0,
                                 kLowestOctave,
                                 kHighestOctave,
                                 1,
                                 1,
                                 "%+d",
                                 "",
                                 "Octave adjustment relative to the note frequency\nIt is "
                                 "applied when a note is pressed."};

    TArray<SimpleWaveformsInstance> simple_waveforms_instances{0, 128};
    std::int32_t simple_waveforms_instance_count = 0;

private:
    static constexpr char const* kDampingHelp =
        "Partial amplitudes exponential damping\n0: all partials have the same amplitude\n1: "
        "1/N damping in amplitudes\n2: 1/N^2 damping in amplitudes\n3: 1/N^3 damping in "
        "amplitudes";
};
