#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/modules/sources/SourceVoice.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/partials/Partials.h"
#include "engine/shaping/PartialBreakpointArray.h"
#include "framework/ApplicationKit/TData.h"
#include "framework/UtilityKit/TArray.h"
#include "framework/UtilityKit/TList.h"

#include <cstdint>
#include <memory>

// Source module "Wave Morpher" (class 35): a timeline of keyframes, each a
// harmonic spectrum mixed from the eight standard series of the Waveforms
// source by its own option set; the "Wave Morpher Timeline" parameter moves
// every voice along the timeline, and the voice plays the morph between the
// neighbouring keyframes at its position, pitched by its note. A new module
// morphs from a sine to a saw over the two seconds after each note-on, by a
// Passing Time automation it creates when it first joins a sound.
//
// Content: the timeline (every keyframe owned by it) and the option sets,
// one per keyframe, paired by index: option set k describes keyframe k.
//
// Memory: the keyframes, the morph data and every voice's set are sized off
// the audio thread (construction, Reset, PartialsChanged, UnflattenPreset,
// Generate, Mutate, SetMaximumInstanceCount). Rendering never allocates: a
// voice plays at most what its set was sized for.
//
// Threads: as PartialProcessor (under the mutex of its sound). The panel
// edits option sets and keyframes under that mutex and then calls
// PartialsChanged.
class WaveformsWithTimeline : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x57615461; // 'WaTa'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;
    static constexpr int kDefaultHarmonicCount = 100;
    // As many as the Waveforms source plays; a record asking for more is
    // refused.
    static constexpr int kMaxHarmonicCount = 32768;
    // Keyframes times harmonics a record may ask for: every keyframe and
    // every voice holds that many partials, which a short record must not
    // make the module allocate.
    static constexpr int kMaxTimelinePartials = 1 << 18;
    static constexpr int kLowestOctave = -4;
    static constexpr int kHighestOctave = 4;
    static constexpr int kMinimumTableSize = 1000;
    // The seconds of the Passing Time automation a new module follows.
    static constexpr float kMorphSeconds = 2.0f;

    // The settings of one keyframe: eight levels (percent), four dampings
    // and three switches, as the Waveforms source has them, but plain
    // values rather than modulatable parameters.
    class WaveformOptions
    {
    public:
        static constexpr std::uint32_t kRecordVersion = 1;
        // Version, position, eight levels, four dampings, three switches.
        static constexpr int kRecordBytes = 4 + 4 + 8 * 4 + 4 * 4 + 3 * 4;

        WaveformOptions();
        WaveformOptions(WaveformOptions const&) = delete;
        WaveformOptions& operator=(WaveformOptions const&) = delete;

        // The twelve values and three switches of `other` (null: none).
        void Setup(WaveformOptions const* other);
        // Each value a + (b - a) x x, the switches from a (null: nothing).
        void SetupInterpolate(float x, WaveformOptions const* a, WaveformOptions const* b);
        void Flatten(PBuffer& buffer) const;
        // 0, or -1 with the set and the buffer position unchanged for a
        // record cut short or of another version. A value that is not a
        // finite number reads as its default, a position as 0 (then held to
        // 0..1), a switch other than 0 as 1.
        [[nodiscard]] int Unflatten(PBuffer& buffer);

        // Sine, Triangle, Saw, Square, Even, Odd, Octaves, Fifths.
        static constexpr int kLevelCount = 8;
        TData<float>* Level(int index);
        TData<float> const* Level(int index) const;

        float position = 0.0f;
        TData<float> sine{0.0f, -100.0f, 100.0f, 1.0f, 1.0f, "%.2f", "%", "Amplitude of sine wave"};
        TData<float> triangle{0.0f, -100.0f, 100.0f, 1.0f,
                              1.0f, "%.2f",  "%",    "Amplitude of triangle wave"};
        TData<float> saw{100.0f, -100.0f, 100.0f, 1.0f,
                         1.0f,   "%.2f",  "%",    "Amplitude of sawtooth wave"};
        TData<float> square{0.0f, -100.0f, 100.0f, 1.0f,
                            1.0f, "%.2f",  "%",    "Amplitude of square wave"};
        TData<float> even{0.0f, -100.0f, 100.0f, 1.0f,
                          1.0f, "%.2f",  "%",    "Amplitude of even harmonics"};
        TData<float> odd{0.0f, -100.0f, 100.0f, 1.0f, 1.0f, "%.2f", "%", "Amplitude of odd harmonics"};
        TData<float> octaves{0.0f, -100.0f, 100.0f, 1.0f, 1.0f, "%.2f", "%",
                             "Amplitude of octaves harmonics (1, 2, 4, 8, etc)"};
        TData<float> fifths{0.0f, -100.0f, 100.0f, 1.0f, 1.0f, "%.2f", "%",
                            "Amplitude of fifths harmonics (3, 6, 12, 24, etc)"};
        TData<float> octaves_damping{1.0f, 0.0f, 3.0f, 0.001f, 0.1f, "%.4f", "", kDampingHelp};
        TData<float> fifths_damping{1.0f, 0.0f, 3.0f, 0.001f, 0.1f, "%.4f", "", kDampingHelp};
        TData<float> even_damping{1.0f, 0.0f, 3.0f, 0.001f, 0.1f, "%.4f", "", kDampingHelp};
        TData<float> odd_damping{1.0f, 0.0f, 3.0f, 0.001f, 0.1f, "%.4f", "", kDampingHelp};
        TData<int> even_flip_sign{
            0, "Flip the sign of every 2nd even harmonic.", {{0, "No"}, {1, "Yes"}}};
        TData<int> odd_flip_sign{
            0, "Flip the sign of every 2nd odd harmonic.", {{0, "No"}, {1, "Yes"}}};
        TData<int> ignore_negative{
            0, "Ignore negative amplitudes (displayed as purple).", {{0, "No"}, {1, "Yes"}}};

        static constexpr char const* kDampingHelp =
            "Partial amplitudes exponential damping\n0: all partials have the same amplitude\n1: "
            "1/N damping in amplitudes\n2: 1/N^2 damping in amplitudes\n3: 1/N^3 damping in "
            "amplitudes";

    private:
        // The twelve values in record order: levels, then octaves, fifths,
        // even and odd damping.
        TData<float>* Value(int index);
        TData<float> const* Value(int index) const;
    };

    // The state of one voice. The set and the list are created by
    // SetMaximumInstanceCount, never while rendering; the list never owns
    // its item, the voice's set.
    struct WaveformsWithTimelineInstance {
        std::int8_t last_note = -1; // -1 (255): none
        std::unique_ptr<Partials> partials;
        std::unique_ptr<PartialList> output_list;
        // The set holds running phases from the timeline.
        std::uint8_t set_up = 0;
    };

    WaveformsWithTimeline();
    ~WaveformsWithTimeline() override;

    // Tag, version, harmonic count, octave, the timeline parameter's 'MPar'
    // record, the keyframe count, every option set with its keyframe's
    // position, the timeline's 'PBro' record.
    void FlattenPreset(PBuffer& buffer) const override;
    // The whole record is read before anything changes: -1, with the module
    // and the buffer position unchanged, for another tag or version, a
    // record cut short, a harmonic count outside 1..kMaxHarmonicCount, no
    // keyframe, more keyframes than the bytes hold or than
    // kMaxTimelinePartials allows, or a nested record refused. An octave
    // outside -4..4 reads as 0; keyframe positions are held to 0..1 and to
    // the order of the keyframes.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Fills the voice's set with the morph at its position for its note
    // and hands it on as the only item of the voice's output list. Audio
    // thread: allocates nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    // Bends the voice's current base frequency by the wheel (bend ranges,
    // -1..+1 per MIDI channel).
    void PitchWheel(int voice, std::uint64_t time, float value) override;
    // Also creates every voice's set and output list, sized for the morph.
    // Not on the audio thread.
    void SetMaximumInstanceCount(int count) override;
    // Last note none, then the base record.
    void InitializeInstance(int voice) override;
    // Harmonic count 100, octave 0, a sine keyframe at 0 and a saw keyframe
    // at 1, active keyframe 0; the timeline parameter's controllers are
    // replaced by a new two-second Passing Time automation when the module
    // is in a sound (none otherwise). The parameter keeps its value.
    void Reset() override;
    // On the first placement after construction only: the timeline
    // parameter follows a new two-second Passing Time automation of the
    // sound's roster (none when the queue is in no sound yet).
    void AddedToQueue() override;
    // Random levels, dampings and switches for every option set, then the
    // levels rescaled against clipping.
    bool Generate() override;
    // Every option that takes effect moves its value in every option set;
    // then the levels are rescaled against clipping. An amount above 1 is
    // held to 1; below 0 or NaN changes nothing.
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Appends new options; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;
    // The partials of the voice's set once it has started a note.
    int CountVoicePartials(int voice) const override;

    // After the panel changed option sets or keyframes: rebuilds the active
    // keyframe's spectrum (all: every keyframe's), the largest amplitude
    // and the morph, and sizes the voices. Not on the audio thread.
    void PartialsChanged(bool all);
    // The active keyframe's set or option set; null when the index lies
    // outside the timeline.
    Partials* GetActivePartials();
    WaveformOptions* GetActiveWaveformOptions();
    // Builds the spectrum of an option set (null: nothing) into a set:
    // harmonic_count harmonics, phases 0 (`zero_phases`) or drawn from a
    // generator seeded per set. May allocate: not on the audio thread.
    void RenderCurrentWaveformIfChanged(Partials* set, WaveformOptions const* options,
                                        bool zero_phases);
    // Divides Sine, Triangle, Saw, Square, Even, Odd and Octaves of the
    // option set by the peak of one cycle of its waveform (not clamped to
    // their ranges); a waveform that never rises above 0 changes nothing.
    void AdjustParametersToAvoidClipping(WaveformOptions* options);
    // harmonic_count times the voices that have started a note.
    int CountAllPartials() const;
    // The partials each voice's set can hold without growing.
    int PreparedVoicePartials() const { return fPreparedPartials; }

    // The record of a voice, the index clamped into the array; null while
    // the array is empty.
    WaveformsWithTimelineInstance* WaveformsWithTimelineInstanceAt(int voice);
    WaveformsWithTimelineInstance const* WaveformsWithTimelineInstanceAt(int voice) const;

    MIDIParameter timeline_parameter{"Wave Morpher Timeline", "%.1f", "%", 0.0f, 100.0f, 0.1f,
                                     1.0f, 0.0f, this, "Wave Morpher timeline"};
    std::uint8_t automation_pending = 0;
    PartialBreakpointArray timeline;
    TObjectList<WaveformOptions*> waveform_options; // owning, in keyframe order
    std::int32_t active_keyframe = 0;
    float largest_amplitude = 0.0f;
    std::int32_t harmonic_count = kDefaultHarmonicCount;
    SourceVoice::OctaveAdjustment octave_adjustment;

    TArray<WaveformsWithTimelineInstance> waveforms_with_timeline_instances{0, 128};
    std::int32_t waveforms_with_timeline_instance_count = 0;

private:
    // The seven level series beside Sine, in mixing order.
    enum Table { kTriangle, kSaw, kSquare, kEven, kOdd, kOctaves, kFifths, kTableCount };

    // A sine keyframe at 0 and a saw keyframe at 1, nothing else.
    void SetDefaultContent();
    // Every keyframe from its option set, the largest amplitude, the morph,
    // the voices.
    void RebuildAll();
    void Recompute();
    void PrepareVoices();
    // Replaces the controllers of the timeline parameter by a new Passing
    // Time automation of the sound's roster (only removes them without one).
    void InstallMorphAutomation();

    TArray<float> fTables[kTableCount];
    TArray<float> fMix;
    std::int32_t fPreparedPartials = 0;
};
