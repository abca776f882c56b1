#pragma once

#include "editor/spectral/SpectralEditorBase.h"
#include "editor/spectral/SpectralEditorView.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/TArray.h"
#include "ui/elements/UIElement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class Partials;
enum class PartialCommand;
struct PartialIdentity;
class PBufferWindow;
class PMessage;
class PText2;
class SourcePartials;

// UIPartialEditor: the graphic editor of a partial source module. It shows
// the partials of the module's active set (SourcePartials::GetActivePartials,
// its own set or the active keyframe's) as one-pixel bars over a frequency
// axis, their heights the amplitudes (linear or in decibels, as the shared
// display settings say) or, while phases are edited, the start phases.
// Behind the bars it draws 2,048 samples of the sound the partials make (at
// a 220 Hz fundamental and 44.1 kHz) and a vertical value scale. The
// FrequencyScale ruler under it zooms and scrolls the axis through
// FrequencyScaleTarget; the editor hands the ruler the axis maximum.
//
// The set is read anew at every use: the module may return null (no
// keyframe at the active index), and every operation that walks partials
// then does nothing. Hidden partials (Partial::noise_partial, made from
// noise segments) are never drawn, hit or edited.
//
// Threads: presses and their tracking on the window's input thread, keys
// and messages on its looper, drawing on the main thread, all under the
// window's view-hierarchy lock. Values are written into the set in place;
// edits that change the number of partials (and so may reallocate what the
// audio thread reads) run under the sound's mutex (StructuralEdit), and so
// does the module's notification (NotifyPartialsChanged). Lock order: the
// view-hierarchy lock, then the sound's mutex.
class UIPartialEditor : public SpectralEditorBase
{
public:
    // The preview's fundamental and rate, and the highest frequency it plays (Hz).
    static constexpr float kPreviewFundamental = 220;
    static constexpr float kPreviewRate = 44100;
    static constexpr int kPreviewLimitHz = 22050;

    // Steps of the refresh after an edit, in the order they run.
    enum RefreshStep : int {
        kRefreshCheckConsistency = 0x01, // Partials::CheckConsistency
        kRefreshAmplitudeZoom = 0x02,    // RecalculateAmplitudeZoom
        kRefreshMaxFrequency = 0x04,     // RecalculateMaxFrequency
        kRefreshPreview = 0x08,          // the preview is marked stale
        kRefreshNotify = 0x10,           // SourcePartials::PartialsChanged (false)
        kRefreshInvalidate = 0x20,       // Invalidate
        kRefreshAll = 0x3F,
    };

    // Handed to the partial drag's tracking operation, captured at the press.
    struct OtherSelectedPartial {
        int index = 0;
        float frequency = 0;
        float amplitude = 0;
        float phase = 0; // degrees
    };
    struct PartialDragRecord {
        PPoint press;
        int index = -1;
        float frequency = 0;
        float value = 0; // amplitude, or phase in degrees while phases are edited
        float x = 0;     // bar offset within the frame, unrounded
        float height = 0;
        PPoint* last = nullptr;
        bool frequency_may_change = false;
        bool value_may_change = false;
        TArray<OtherSelectedPartial> others;
        bool additive = false; // Option held at the press
        UIPartialEditor* editor = nullptr;
    };
    // Handed to the band selection's tracking operation.
    struct BandRecord {
        float anchor = 0;   // proportion of the whole axis
        float previous = 0; // proportion of the whole axis
        UIPartialEditor* editor = nullptr;
    };
    // Handed to the pencil's tracking operation, captured at the press.
    struct PencilRecord {
        UIPartialEditor* editor = nullptr;
        PPoint previous;
        int direction = 0;
        float previous_proportion = 0;
        float previous_value = 0;
        float previous_height = 0;
        bool line_mode = false;     // Shift at the press
        bool selected_only = false; // Option at the press
    };

    explicit UIPartialEditor(SourcePartials* source);
    // A view copy of another editor's axes and zoom, without a module
    // (SetSourcePartials binds one before it is drawn).
    explicit UIPartialEditor(UIPartialEditor* other);
    ~UIPartialEditor() override;
    UIPartialEditor(const UIPartialEditor&) = delete;
    UIPartialEditor& operator=(const UIPartialEditor&) = delete;

    // --- binding ------------------------------------------------------------
    // `source` must not be null (a null one is ignored).
    void SetSourcePartials(SourcePartials* source, bool reset);
    void SetActiveBreakpoint(int index);
    // The set being edited; null without a module or keyframe.
    Partials* ActivePartials() const override;
    // The sound's mutex of the module; null when it is in no sound.
    std::mutex* SoundMutex() const;
    // Runs an edit that adds or removes partials under the sound's mutex.
    template <typename Edit> void StructuralEdit(Edit&& edit)
    {
        spectral_view::RunLocked(SoundMutex(), edit);
    }
    // After an edit, under the sound's mutex: the active set's amplitude sum
    // recomputed, then SourcePartials::PartialsChanged (false).
    void NotifyPartialsChanged();
    // Calls on_change when one is set.
    void ReportChange()
    {
        if (on_change)
            on_change(this);
    }
    // The steps (RefreshStep bits) of the refresh after an edit.
    void EditRefresh(int steps);
    void MarkPreviewStale() { preview_valid = 0; }

    // --- zoom and range ---------------------------------------------------------
    float CalculateMaximumAmplitude() const override;
    bool HasSource() const override;
    bool HasSelectedPartials() const;

    // --- conversions (element frame) ---------------------------------------------
    float PhaseToPixelsWithoutRounding(float degrees) const;
    float PhaseToPixels(float degrees) const;
    float PixelsToPhase(float y) const;
    // The bar height of partial i (phase or amplitude axis), unrounded.
    float BarHeight(const Partials& set, int i) const;
    // The bars of the partials in view (noise partials and values that are
    // no numbers left out), in frequency order: `bar` gets each one's index,
    // its column as drawn (a partial at the very end of the view in the
    // last column) and its height held to the frame, unrounded.
    template <typename Bar> void ForEachBarInView(const Partials& set, Bar&& bar);

    // --- drawing -----------------------------------------------------------------
    void Render(PBufferWindow* buffer) override;
    // Render's steps inside the clipping it sets.
    void RenderBody(PBufferWindow* buffer);
    void RenderWaveform(PBufferWindow* buffer);
    void RenderVerticalTicks(PBufferWindow* buffer);
    void RenderVerticalTicksForPhaseEditing(PBufferWindow* buffer);
    // Renders the preview buffer again when it is stale.
    void UpdatePreview();
    const float* PreviewSamples() const { return preview_buffer.Data(); }

    // --- other element operations ---------------------------------------------------
    void MessageDropped(PPoint point, PMessage* message) override;
    void HelpWillShow(PPoint point) override;
    void MouseUp(PPoint point) override;

    // --- mouse editing --------------------------------------------------------------
    int FindClosestPartial(PPoint point, int& closeness);
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseDownPencilMode(PPoint point, int buttons, int modifiers, int clicks);
    bool MouseDownVerticalTicks(PPoint point, int buttons, int modifiers, int clicks);
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    // The tracking operations, one call per pointer position.
    void DragPartialStep(PartialDragRecord& record, PPoint point);
    void BandSelectionStep(BandRecord& record, PPoint point);
    void PencilStep(PencilRecord& record, PPoint point);

    // --- context menu and value dialog ------------------------------------------------
    // Opens the value dialog of partial `index` at the press point.
    void OpenPartialValueEditor(PPoint point, int index);
    UIElement* GeneratePartialEditor(int index);

    // --- members --------------------------------------------------------------------------
    SourcePartials* source = nullptr; // not owned
    std::int32_t edit_mode = 0;       // 0 select and edit, 1 pencil
    std::int32_t edit_target = 0;     // 0 amplitudes, 1 phases
    std::int32_t lock_frequency = 0;  // non-zero: drags keep frequencies
    std::int32_t hovered_partial = -1;
    std::uint8_t preview_valid = 0;
    // Told after every edit that reached the module and after every click
    // or band that changed the selection, on the thread that made it, with
    // the view-hierarchy lock held (the source panel's views follow it).
    std::function<void(UIPartialEditor*)> on_change;
    TArray<float> preview_buffer; // kPreviewSamples, 32-byte aligned
    std::uint8_t pencil_line_visible = 0;
    std::uint32_t pencil_line_colour = 0xFFFF8080u;
    TArray<PPoint> pencil_line; // window pixels

    // Menus, commands and the value editor.
    // The context menu's content for partial `index` (-1: pressed on empty
    // space) pressed at `point`; OpenContextMenu opens it.
    UIElement* GenerateContextMenu(PPoint point, int index) override;
    // Runs a command of the context menu on the active set and commits it
    // (the editing ones under the sound's mutex); `index` as above.
    void RunPartialCommand(PartialCommand command, float value, int index);
    // The value editor's commits for the partial it was opened on, found
    // again by its identity; false (nothing changed) when the value is
    // refused or the partial is gone. The amplitude is in the shown unit
    // (decibels while use_dB_for_amplitude is set), the phase in degrees or
    // radians.
    bool CommitPartialFrequency(PartialIdentity& partial, float frequency);
    bool CommitPartialAmplitude(PartialIdentity& partial, float amplitude);
    bool CommitPartialPhase(PartialIdentity& partial, float phase, bool degrees);
    // What the pencil does before its tracking loop (the record, the line,
    // the cursor) and after it.
    void BeginPencilStroke(PencilRecord& record, PPoint point, int modifiers);
    void EndPencilStroke();
    // Expires with the editor. The menu's items and the value dialog live
    // in layers of their own and may outlast the editor (its panel removed
    // while they are open); their handlers hold a weak reference and do
    // nothing once it has expired. Checked under the view-hierarchy lock,
    // under which the editor is deleted.
    std::shared_ptr<char> life_token = std::make_shared<char>(0);

    // Mouse editing.
    // Press-or-drag on partial `index`: the value dialog on an Option click,
    // the partial drag when the press becomes a drag.
    void PressOrDrag(PPoint point, int index, int closeness, int modifiers);
    // A left press on empty space that selects nothing: the rubber band
    // when it becomes a drag.
    void TrackBand(PPoint point, int modifiers);
    // Adds a selected partial at the point (amplitudes only); its index, or
    // -1 when none was added.
    int AddPartialAtPoint(PPoint point);
    // The amplitude, or phase in degrees, of a bar `height` pixels high.
    float HeightToValue(float height) const;
    // After a drag step moved frequencies: sorts and repairs the set under
    // the sound's mutex and finds the dragged partials again (their indices
    // in the record follow them; a partial merged into another leaves the
    // drag with index -1).
    void ResortKeepingDragged(Partials& set, PartialDragRecord& record);
    // The re-sorting's scratch, kept between the steps of a drag so that
    // they allocate nothing: each partial's saved tag slot and its new index.
    TArray<float> drag_saved_slot;
    TArray<std::int32_t> drag_new_index;
    // The module's update after a wheel edit. It waits for the sound's
    // mutex, which rendering holds for a whole block, and the wheel arrives
    // on the host's main thread, which must not wait: the window's looper
    // runs it (once for a burst of notches), or this thread when the window
    // has no looper running. Under the view-hierarchy lock.
    void NotifyAfterWheel();
    bool wheel_update_pending = false;
};

template <typename Bar> void UIPartialEditor::ForEachBarInView(const Partials& set, Bar&& bar)
{
    const float f0 = ProportionToFrequency(view_from);
    const float f1 = ProportionToFrequency(view_to);
    const PRect frame = fFrame;
    const float lastColumn = std::max(frame.left, frame.right - 1);
    const int count = set.GetPartialCount();
    for (int i = 0; i < count; i++) {
        if (set.partial_records[i].noise_partial)
            continue;
        const float f = set.GetFrequency(i);
        if (f < f0)
            continue;
        if (f > f1)
            break;
        const float q = FrequencyToProportion(f);
        const float h = BarHeight(set, i);
        if (!std::isfinite(q) || std::isnan(h))
            continue;
        // Never taller than the frame: a stale zoom or a phase beyond a
        // cycle would otherwise reach over what lies above.
        const float x = std::min(frame.left + std::floor(q * frame.Width() + 0.5f), lastColumn);
        bar(i, x, std::clamp(h, 0.0f, frame.Height()));
    }
}
