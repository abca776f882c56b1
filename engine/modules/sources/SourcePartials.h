#pragma once

#include "engine/graph/PartialProcessor.h"
#include "engine/modules/sources/SourceVoice.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/partials/Partials.h"
#include "engine/shaping/PartialBreakpointArray.h"
#include "framework/ApplicationKit/TData.h"
#include "framework/UtilityKit/TArray.h"

#include <cstdint>
#include <memory>

// Source module "Partial Editor" (class 1): plays a partial set drawn in the
// partial editor, imported, or built from standard waveforms. The set is
// keyframe 0 of a timeline of further sets; the "Source Partials Timeline"
// parameter gives each voice its position on it, and the voice plays the
// morph between the neighbouring keyframes at that position, pitched by its
// note.
//
// Content: `partials` (the module's own set, always the timeline's first
// keyframe), the timeline, and `preview_partials`, a set of someone else's
// that, when given, is played instead of the timeline (the partial editor's
// quick preview).
//
// Memory: every voice's set is sized off the audio thread for the largest
// morph the timeline can produce and for the preview set
// (SetMaximumInstanceCount, PartialsChanged, UnflattenPreset, Reset,
// SetPreviewPartials). Rendering never allocates: a voice plays at most what
// its set was sized for, so content that grew without PartialsChanged
// plays in part until then.
//
// Threads: as PartialProcessor (under the mutex of its sound). Editors
// change the own set and the keyframes under that mutex and then call
// PartialsChanged.
class SourcePartials : public PartialProcessor
{
public:
    static constexpr std::uint32_t kPresetTag = 0x53726350; // 'SrcP'
    static constexpr std::uint32_t kPresetVersion = 2;
    static constexpr std::uint32_t kOldestPresetVersion = 1;
    static constexpr std::uint32_t kNewestPresetVersion = 2;
    static constexpr int kLowestOctave = -4;
    static constexpr int kHighestOctave = 4;
    // The editing unit: harmonic numbers ("Highest Harmonic To Edit:") or Hz
    // ("Highest Frequency To Edit:").
    static constexpr std::int8_t kEditInHz = 0;
    static constexpr std::int8_t kEditInHarmonics = 1;
    // AddZeroHarmonicsUntil stops at this many partials in the edited set.
    static constexpr int kMaxEditedPartials = 32768;
    // The one mutation option.
    static constexpr std::int32_t kOptionPartialAmplitudes = 1;

    // The state of one voice. The set and the list are created by
    // SetMaximumInstanceCount, never while rendering; the list never owns
    // its item, the voice's set.
    struct SourcePartialInstance {
        std::int8_t last_note = -1; // -1 (255): none
        std::unique_ptr<Partials> partials;
        std::unique_ptr<PartialList> output_list;
        // The next note start takes its phases from the timeline.
        std::uint8_t phase_setup_needed = 1;
    };

    SourcePartials();
    ~SourcePartials() override;

    // Version 2: editing unit, octave adjustment, a reserved byte, 1 (the
    // timeline is present), the active keyframe, the timeline's 'PBrk'
    // record and the timeline parameter's 'MPar' record.
    void FlattenPreset(PBuffer& buffer) const override;
    // Reads versions 1 (the own set's 'Part' record after the reserved
    // byte) and 2. The whole record is read before anything changes: -1,
    // with the module and the buffer position unchanged, for another tag or
    // version, a record cut short, a nested record refused or a timeline
    // without keyframes. (A 'Part' record that ends after its tag and
    // version reads as its early forms do, by its own reader's rule.) An
    // octave outside -4..4 reads as 0 and an active keyframe outside the
    // timeline as 0.
    [[nodiscard]] int UnflattenPreset(PBuffer& buffer) override;
    // Fills the voice's set with the morph at its position (or the preview
    // set) for its note and hands it on as the only item of the voice's
    // output list. Audio thread: allocates nothing.
    void RenderPartials(int voice, std::uint64_t time, std::uint64_t length, PartialList* in,
                        PartialList** out) override;
    // Bends the voice's current base frequency by the wheel (bend ranges,
    // -1..+1 per MIDI channel).
    void PitchWheel(int voice, std::uint64_t time, float value) override;
    // Also creates every voice's set and output list, sized for the
    // content. Not on the audio thread.
    void SetMaximumInstanceCount(int count) override;
    // Last note none and phases to be set up, then the base record.
    void InitializeInstance(int voice) override;
    // Octave 0, the own set one sine at harmonic 1 (in harmonic numbers, not
    // a noise set), no keyframe but the own set, active keyframe 0. The
    // timeline parameter keeps its value and controllers.
    void Reset() override;
    // Draws nothing: the preset generator applies a module preset instead.
    bool Generate() override;
    // "Partial Amplitudes": every keyframe's amplitudes move by up to
    // amount / 2 of themselves (the first nine partials fully, partial i
    // beyond by 8 / i of that); the morph is recomputed so voices play the
    // result. An amount outside 0..1 is held to it; NaN changes nothing.
    void Mutate(TList<ProcessorParameterMutateOption*>& options, float amount) override;
    // Appends new options; the caller owns them.
    void GetMutateOptions(TList<ProcessorParameterMutateOption*>& options) override;
    // The partials of the voice's set once it has started a note.
    int CountVoicePartials(int voice) const override;

    // After edits of the own set or the keyframes: recomputes the morph
    // (every pair, whatever `all` says) and sizes the voices' sets for it.
    // Not on the audio thread.
    void PartialsChanged(bool all);
    // The keyframe at the active index; null when the index lies outside
    // the timeline.
    Partials* GetActivePartials();
    // Appends silent partials at every whole number above the edited set's
    // last frequency (above 0 for an empty set) up to and including
    // `highest`, until the set holds kMaxEditedPartials. The caller calls
    // PartialsChanged afterwards.
    void AddZeroHarmonicsUntil(float highest);
    // Removes partials from the last one down while their frequency lies
    // above `highest`. The caller calls PartialsChanged afterwards.
    void RemovePartialsAbove(float highest);
    // The partials of all voices that have started a note.
    int CountAllPartials() const;
    // Plays `set` (not owned; null: the timeline again) instead of the
    // timeline, and sizes the voices' sets for it. Not on the audio thread;
    // the set must outlive its use here.
    void SetPreviewPartials(Partials* set);
    // The number of partials each voice's set can hold without growing.
    int PreparedVoicePartials() const { return fPreparedPartials; }

    // The record of a voice, the index clamped into the array; null while
    // the array is empty.
    SourcePartialInstance* SourcePartialInstanceAt(int voice);
    SourcePartialInstance const* SourcePartialInstanceAt(int voice) const;

    // Declared before the timeline, which refers to it as keyframe 0.
    Partials partials;
    Partials* preview_partials = nullptr; // not owned
    PartialBreakpointArray timeline;
    MIDIParameter timeline_parameter{
        "Source Partials Timeline", "%.1f", "%", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, this,
        "Source Partials Timeline"};
    std::int32_t active_keyframe = 0;
    std::int8_t editing_unit = kEditInHarmonics;
    SourceVoice::OctaveAdjustment octave_adjustment{
        "Octave adjustment relative to the note frequency.\nIt is applied when a note is pressed."};

    TArray<SourcePartialInstance> source_partial_instances{0, 128};
    std::int32_t source_partial_instance_count = 0;

private:
    // Puts the own set back as the timeline's only keyframe, flagged, at
    // position 0.
    void KeepOwnSetOnly();
    // Recomputes the morph and sizes the voices.
    void Recompute();
    // Creates missing voice sets and lists and reserves room in every set
    // for the morph and the preview set.
    void PrepareVoices();
    // Fills V's set at a note start / for a continuing note.
    void StartVoiceFromSet(SourcePartialInstance& record, Partials const& source, float start,
                           float rate);
    void StartVoiceFromTimeline(SourcePartialInstance& record, std::int8_t note, float start,
                                float rate);

    std::int32_t fPreparedPartials = 0;
};
