#pragma once

#include "editor/spectral/SpectralEditorBase.h"
#include "editor/spectral/SpectralEditorView.h"
#include "engine/partials/NoiseSegment.h"
#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/TArray.h"
#include "ui/elements/UIElement.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class NoisePartials;
class Partials;
class PBufferWindow;
class PMessage;
class PText2;

// UINoiseEditor: the graphic editor of the noise sections (NoiseSegment) of
// a "Noise Editor" source module. It draws the sections of the module's
// active set (its own set, or the active keyframe's) as filled envelopes
// over a frequency axis, with 2,048 samples of the resulting sound (at a
// 220 Hz fundamental and 44.1 kHz) and an amplitude scale behind them, and
// lets the user draw, select, move, reshape and edit sections. The
// FrequencyScale ruler under it zooms and scrolls the axis through
// FrequencyScaleTarget; the editor hands the ruler the axis maximum. It is
// the noise twin of UIPartialEditor and uses its colours and conventions.
//
// The set is read anew at every use: the module returns null when no
// keyframe lies at the active index, and every operation then does nothing.
//
// Threads: presses and their tracking on the window's input thread, pointer
// movement and drawing on the main thread, all under the window's
// view-hierarchy lock. Every change of the sections runs under the sound's
// mutex (Edit), and so does the module's rebuild that follows it
// (CommitToModule), which replaces the partials the audio thread copies
// from. The wheel arrives on the main thread, which must not wait for that
// mutex: its edit runs on the window's looper, as a task that takes the
// view lock of the window it was posted to first and only then checks that
// the editor still exists (life_token; the editor is deleted under that
// lock), as do the handlers of its menus and value editor. Drawing never
// changes the set: the preview renders a copy, taken only when the mutex
// is free at once. Lock order: the view-hierarchy lock, then the sound's
// mutex.
class UINoiseEditor : public SpectralEditorBase
{
public:
    // Holds back a set's reports of segment edits (Partials::noise_edited)
    // for a scope. Under the sound's mutex.
    class QuietSegmentEdits
    {
    public:
        explicit QuietSegmentEdits(Partials* set);
        ~QuietSegmentEdits();
        QuietSegmentEdits(const QuietSegmentEdits&) = delete;
        QuietSegmentEdits& operator=(const QuietSegmentEdits&) = delete;

    private:
        Partials* fSet;
        void (*fHandler)(Partials&, void*) = nullptr;
    };

    // Height of the top zone of a section (drags there scale amplitudes too).
    static constexpr float kTopZoneHeight = 10;
    // The partial count of a section drawn by hand.
    static constexpr int kDrawnPartialCount = 100;

    // Parts of a section under the pointer (FindClosestNoiseSegment).
    enum SectionPart : int { kPartNone = 0, kPartBody = 1, kPartTop = 2 };

    explicit UINoiseEditor(NoisePartials* source);
    // A view copy of another editor's axes and zoom, without a module
    // (SetSourcePartials binds one before it is drawn).
    explicit UINoiseEditor(UINoiseEditor* other);
    ~UINoiseEditor() override;
    UINoiseEditor(const UINoiseEditor&) = delete;
    UINoiseEditor& operator=(const UINoiseEditor&) = delete;

    // --- binding ------------------------------------------------------------
    // A null `source` unbinds the editor (it then draws an empty axis).
    void SetSourcePartials(NoisePartials* source, bool reset);
    // Makes keyframe `index` the active set and shows it.
    void SetActiveBreakpoint(int index);
    // The set being edited; null without a module or keyframe.
    Partials* ActivePartials() const override;
    // The sound's mutex of the module; null when it is in no sound.
    std::mutex* SoundMutex() const;
    // Runs an edit of the sections under the sound's mutex. The set's
    // report of each segment operation to the module is held back meanwhile:
    // the module would rebuild every keyframe once per operation, while the
    // audio thread waits; the edit's commit rebuilds once instead.
    template <typename EditFunction> void Edit(EditFunction&& edit)
    {
        spectral_view::RunLocked(SoundMutex(), [this, &edit] {
            QuietSegmentEdits quiet(ActivePartials());
            edit();
        });
    }
    // The module rebuilt from the sections (NoisePartials::PartialsChanged
    // (false)) under the sound's mutex; then on_change.
    void CommitToModule();
    // Rebuilds the module from the sections under the sound's mutex (what
    // CommitToModule does, without on_change): the sound follows a drag.
    void RebuildModule();
    // The waveform preview is rendered again before the next paint.
    void MarkWaveformStale() { waveform_valid = 0; }
    void ReportChange()
    {
        if (on_change)
            on_change(this);
    }

    // --- range and scaling --------------------------------------------------------
    float CalculateMaximumAmplitude() const override;
    bool HasSource() const override;
    // The partials' highest frequency and the sections' highest edge.
    float HighestFrequency(const Partials& set) const override;

    // --- conversions (element frame) ---------------------------------------------
    // The frequency and amplitude under a window point (proportion held to
    // the axis).
    float FrequencyAtPoint(PPoint point);
    float AmplitudeAtPoint(PPoint point) const;

    // --- drawing -----------------------------------------------------------------
    void Render(PBufferWindow* buffer) override;
    void RenderWaveform(PBufferWindow* buffer);
    void RenderVerticalTicks(PBufferWindow* buffer);
    void RenderNoiseEnvelopes(PBufferWindow* buffer, unsigned unselected, unsigned selected);
    // Renders the preview again when it is stale, from a copy of the set.
    void UpdateWaveform();
    const float* WaveformSamples() const { return waveform.Data(); }

    // --- element operations ----------------------------------------------------------
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseUp(PPoint point) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void MessageDropped(PPoint point, PMessage* message) override;
    void HelpWillShow(PPoint point) override;

    // --- editing ---------------------------------------------------------------------
    void MouseDownPencilMode(PPoint point, int buttons, int modifiers, int clicks);
    void MouseDownDrawNoise(PPoint point, int buttons, int modifiers, int clicks);
    void MouseDownVerticalTicks(PPoint point, int buttons, int modifiers, int clicks);
    // Section index under the point, or -1; `part` a SectionPart.
    int FindClosestNoiseSegment(PPoint point, int& part);
    void SelectNoiseSegment(int index, bool selected);
    void DeselectAllNoiseSegments();
    // The value editor of section `index` (a new container element).
    UIElement* GenerateNoiseEditor(int index);
    void OpenNoiseValueEditor(PPoint point, int index);
    // The context menus: `index` the section pressed on, -1 empty space.
    UIElement* GenerateContextMenu(PPoint point, int index) override;
    // The menu's commands (also reached by tests without a window).
    enum class SectionCommand { Remove, Sinc, Rectangle, Pink, Brown, RemoveSelected };
    void RunSectionCommand(SectionCommand command, int index);
    // The value editor's commits; each returns the value that took effect.
    float CommitMinFrequency(int index, float value);
    float CommitMaxFrequency(int index, float value);
    float CommitMaxAmplitude(int index, float value);
    void CommitPartialCount(int index, int count);
    // What follows a field's commit: zoom and range, the module told, the
    // whole window repainted.
    void CommitFieldEdit();

    // Handed to the tracking operations, one call per pointer position.
    struct StrokeRecord {
        PPoint press;
        PPoint last;
        int direction = 0;
        bool line = false; // Shift at the press
    };
    struct SectionDragRecord {
        int index = -1;
        PPoint press;
        PPoint previous;
        float f0 = 0;
        float a0 = 0;
        float x0 = 0;
        float h0 = 0;
        bool amplitude_may_change = false;
        float frequency_ratio = 1;
        float amplitude_ratio = 1;
        // Used instead of the ratio while the press lay at frequency 0.
        float frequency_offset = 0;
        // Every section's points at the press, in list order.
        std::vector<TArray<FreqAmpl>> snapshot;
    };
    struct BandRecord {
        float anchor = 0; // proportion of the whole axis
    };
    void StrokeStep(StrokeRecord& record, PPoint point);
    // Turns the stroke into a section (join: Option held at the release).
    void FinishStroke(bool join);
    void BeginSectionDrag(SectionDragRecord& record, PPoint point, int index, int part);
    void SectionDragStep(SectionDragRecord& record, PPoint point);
    void FinishSectionDrag(SectionDragRecord& record);
    void BandStep(BandRecord& record, PPoint point);
    // The wheel's edit, on the thread that may wait for the sound's mutex.
    void ApplyWheel(PPoint point, float delta, int modifiers);

    // --- members ------------------------------------------------------------------------
    NoisePartials* source = nullptr; // not owned
    std::int32_t pencil_mode = 0;    // 1 while the panel's pencil tool is chosen
    std::int32_t lock_frequency = 0; // only changes the hover cursor
    std::uint8_t waveform_valid = 0;
    TArray<float> waveform; // kPreviewSamples, 32-byte aligned
    std::uint8_t stroke_active = 0;
    std::uint32_t stroke_colour = 0xFFFF8080u;
    std::int32_t stroke_kind = 0;
    TArray<PPoint> stroke; // window pixels
    // Scratch of the section fill: the height of each column (kept, so that
    // painting allocates nothing once it has drawn the widest section).
    TArray<std::int32_t> column_heights;
    PText2* section_text = nullptr; // owned
    // Told after every edit that reached the module and after every click
    // or band that changed the selection, on the thread that made it, with
    // the view-hierarchy lock held.
    std::function<void(UINoiseEditor*)> on_change;
    // Expires with the editor: the menus and the value editor live in
    // layers of their own and may outlast it, and the wheel's task may run
    // after it. Checked only with the view lock held.
    std::shared_ptr<char> life_token = std::make_shared<char>(0);
};
