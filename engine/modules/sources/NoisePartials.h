#pragma once

#include "engine/graph/PartialList.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/partials/Partials.h"
#include "engine/shaping/PartialBreakpointArray.h"
#include "framework/UtilityKit/TArray.h"

#include <cstdint>
#include <memory>

// Source module "Noise Editor" (class 32): plays the noise bands (noise
// segments) drawn in the noise editor. The own set derives its partials from
// its segments and its stored seed; every voice plays a copy at its note's
// pitch, or at a fixed fundamental. An optional timeline of keyframe sets
// (the own set first) gives each voice the morph at its "Noise Timeline"
// position instead.
//
// Memory: the own set is rebuilt from its segments and every voice's set is
// sized off the audio thread (SetMaximumInstanceCount, PartialsChanged,
// EnableTimeline, SetPreviewPartials, UnflattenPreset, Reset, Mutate, and
// every segment edit). Rendering never allocates and never rebuilds.
//
// Segment edits: the own set and the keyframes tell the module of every edit
// made through Partials' segment operations (Partials::noise_edited), and
// the module rebuilds there and then, on the editing thread, so that the
// next note plays the new bands with no further call. Structural changes
// the sets cannot report (keyframes added to or removed from the timeline,
// partials or seeds changed directly) still need PartialsChanged.
//
// Threads: as PartialProcessor (under the mutex of its sound). Editors
// change the segments and keyframes under that mutex; the rebuild that an
// edit sets off runs under it too.
class NoisePartials : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x4E736550; // 'NseP'
    static constexpr std::uint32_t kPresetVersion = 1;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 1;
    static constexpr float kDefaultFixedFundamental = 1000.0f;
    // The range the panel edits the fixed fundamental in.
    static constexpr float kHighestFixedFundamental = 10000.0f;
    // The timeline's options: "Simple" interpolation, partials matched
    // within 0.05.
    static constexpr std::int32_t kTimelineInterpolation = 0;
    static constexpr float kTimelineMaxPartialDistance = 0.05f;

    enum Option : std::int32_t {
        kOptionNoiseAmplitudes = 1,
        kOptionNoiseFrequencies = 2,
    };

    // The state of one voice. The set and the list are created by
    // SetMaximumInstanceCount, never while rendering; the list never owns
    // its item, the voice's set.
    struct NoisePartialInstance {
        std::int8_t last_note = -1; // -1 (255): none
        std::unique_ptr<Partials> partials;
        std::unique_ptr<PartialList> output_list;
        // Started once: a later note start keeps the running phases.
        std::uint8_t set_up = 0;
    };

    NoisePartials();
    ~NoisePartials() override;

    void FlattenPreset(PBuffer& buffer) const override;
    // The whole record is read before anything changes: -1, with the module
    // and the buffer position unchanged, for another tag or version, a
    // record cut short, a fixed fundamental that is not a number in
    // 0..10000 Hz, a nested record refused or a timeline without keyframes.
    // An active keyframe outside the timeline reads as 0.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Audio thread: allocates nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    // Bends the voice from its note's frequency while "Enable Pitch Bend" is
    // Yes, even with a fixed fundamental.
    void PitchWheel(int voice, std::uint64_t time, float value) override;
    // Also creates every voice's set and output list. Not on the audio
    // thread.
    void SetMaximumInstanceCount(int count) override;
    // Last note none, then the base record.
    void InitializeInstance(int voice) override;
    // The own set emptied of partials and segments, the timeline switched
    // off. Pitch-bend and fundamental settings stay.
    void Reset() override;
    // Draws nothing: the preset generator applies a module preset instead.
    bool Generate() override;
    // "Noise Amplitudes" and "Noise Frequencies" move every segment of every
    // keyframe; the sets are rebuilt so that the next note plays the result.
    // An amount outside 0..1 is held to it; NaN changes nothing.
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Appends new options; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;
    // The partials of the voice's set once it has started a note.
    int CountVoicePartials(int voice) const override;

    // After edits of segments or keyframes: rebuilds every keyframe from its
    // segments, recomputes the morph and sizes the voices' sets. Not on the
    // audio thread.
    void PartialsChanged(bool all);
    // The own set while the timeline is off; else the keyframe at the
    // active index (null outside the timeline).
    Partials* GetActivePartials();
    // The partials of all voices that have started a note.
    int CountAllPartials() const;
    // Switches the timeline and its "Noise Timeline" parameter on or off;
    // nothing when already so. Not on the audio thread.
    void EnableTimeline(bool on);
    // Plays `set` (not owned; null: the own set again) instead of the own
    // set while there is no timeline, and sizes the voices for it.
    void SetPreviewPartials(Partials* set);
    // The number of partials each voice's set can hold without growing.
    int PreparedVoicePartials() const { return fPreparedPartials; }

    // The record of a voice, the index clamped into the array; null while
    // the array is empty.
    NoisePartialInstance* NoisePartialInstanceAt(int voice);
    NoisePartialInstance const* NoisePartialInstanceAt(int voice) const;

    Partials partials;
    Partials* preview_partials = nullptr; // not owned
    std::unique_ptr<PartialBreakpointArray> timeline;
    std::unique_ptr<MIDIParameter> timeline_parameter;
    std::int32_t active_keyframe = 0;
    // "Enable Pitch Bend:" ("Select if pitch bend affects the noise").
    std::int32_t pitch_bend_enabled = 0;
    // "Set Fundamental:" and its frequency in Hz.
    std::int32_t fixed_fundamental_enabled = 0;
    float fixed_fundamental = kDefaultFixedFundamental;

    TArray<NoisePartialInstance> noise_partial_instances{0, 128};
    std::int32_t noise_partial_instance_count = 0;

private:
    std::unique_ptr<MIDIParameter> MakeTimelineParameter();
    // A new timeline with the own set as its only keyframe.
    std::unique_ptr<PartialBreakpointArray> MakeTimeline();
    void PrepareVoices();
    // Partials::noise_edited of the own set and the keyframes.
    static void SegmentsEdited(Partials& set, void* cookie);
    void ListenToSegments(Partials& set);
    void StartVoice(NoisePartialInstance& record, std::int8_t note, float start, float rate,
                    std::uint64_t time);

    std::int32_t fPreparedPartials = 0;
    // Set while the module edits segments itself (Mutate): it rebuilds once
    // when done instead of once per edit.
    bool fEditingSegments = false;
};
