#pragma once

#include "editor/spectral/KeyframeStrip.h"
#include "editor/spectral/SpectralEditorView.h"
#include "framework/UtilityKit/PPoint.h"
#include "ui/elements/UIElement.h"

#include <cstdint>
#include <functional>
#include <mutex>

class Partials;
class PartialBreakpointArray;
class PText2;
class TextLayer;
class UIPartialEditor;

// KeyframeTimeline: the keyframe strip under a spectral editor, over a
// timeline of partial sets (a PartialBreakpointArray). It draws the
// keyframes as marks from 0 to 100 percent, and its presses select, create,
// delete and move keyframes and, held off the keyframes, preview the morph
// at the pointer over the editor. The keyframe shown is the active one
// (Partials::keyframe_flag). This class does all the drawing, geometry, hit
// testing, hovering and the gestures' course; the strips below say where
// the keyframes come from, which presses count and whom an edit is told.
//
// A drag holds the keyframe it grabbed (its Partials), not its index: the
// list may be re-sorted under it. After the drag has re-sorted the
// keyframes, the editor is pointed at the dragged keyframe's new index.
//
// Threads: presses, drags and previews run on the window's input thread
// and block it until the release; hover where the toolkit delivers it,
// drawing on the main thread. The label and the preview change under the
// window's view-hierarchy lock. Positions are written in place; adding,
// removing and re-sorting keyframes (which the audio thread walks) run
// under the sound's mutex (StructuralEdit). Lock order: the view-hierarchy
// lock, then the sound's mutex.
class KeyframeTimeline : public UIElement
{
public:
    static constexpr int kShiftKey = 1;
    static constexpr int kControlKey = 2;
    // The lowest position a drag leaves a keyframe at (never onto keyframe 0).
    static constexpr float kLowestDragPosition = 0.001f;

    ~KeyframeTimeline() override;
    KeyframeTimeline(const KeyframeTimeline&) = delete;
    KeyframeTimeline& operator=(const KeyframeTimeline&) = delete;

    // The keyframes; null while the source has none.
    virtual PartialBreakpointArray* Keyframes() const = 0;

    void SetLiveMode(bool on);
    bool LiveMode() const { return fLiveMode; }
    // Marks keyframe `index` active and every other inactive, and hands the
    // index on (the module's current index, or the select function).
    void SetActivePartials(int index);
    float PercentToX(float percent) const;
    float XToPercent(float x) const;
    int LocateKeyframeIndex(PPoint point) const;
    int HoveredIndex() const { return fHovered; }
    // The index of the first active keyframe, or -1.
    int ActiveIndex() const;
    int KeyframeCount() const;
    // While a press previews: the layer and its element; else 0 and null.
    layer_id PreviewLayer() const { return fPreviewLayer; }
    UIElement* PreviewElement() const { return fPreview; }
    TextLayer* PositionLabel() const { return fLabel; }

    // The edits of a press, callable without a pointer. Create answers the
    // keyframe made active (0 when nothing could be added there); Delete
    // refuses keyframe 0 (answering -1 and showing "Envelope at zero
    // cannot be removed"), else answers the keyframe before the deleted one.
    int CreateKeyframe(float position, bool copy);
    int DeleteKeyframe(int index);
    void SelectKeyframe(int index);

    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override;
    void HelpWillShow(PPoint point) override;
    void DetachedFromWindow() override;

    // Told, on the thread that made it and under the view-hierarchy lock,
    // after every edit that reached the keyframes or changed the active one.
    std::function<void(KeyframeTimeline*)> on_change;
    // Told under the view-hierarchy lock each time the preview was computed
    // at a position (PreviewElement shows it).
    std::function<void(KeyframeTimeline*, float)> on_preview;

protected:
    KeyframeTimeline();

    // --- what the strips differ in ---------------------------------------------
    // Whether a press counts as a single click.
    virtual bool IsSingleClick(int buttons, int clicks) const
    {
        return buttons == 1 && clicks == 1;
    }
    // The keyframe a press counts as on (-1: off them), given the hit.
    virtual int PressedKeyframe(int hit, int /*buttons*/, int /*modifiers*/) const { return hit; }
    // Before a press is classified.
    virtual void PressStarts() {}
    // Tells the editor (or the owner) that keyframe `index` is the one to show.
    virtual void ShowKeyframe(int index) = 0;
    // Hands the active index on for SetActivePartials.
    virtual void StoreActiveIndex(int index) = 0;
    // Adds a keyframe and tells the editor; returns its index.
    virtual int AddKeyframe(float position, bool copy) = 0;
    // Removes keyframe `index` (not 0) with whatever follows in the source,
    // and makes keyframe index - 1 the one shown.
    virtual void RemoveKeyframe(int index) = 0;
    // After each drag step moved a keyframe; and after the release, to put
    // the keyframes back in order (under the view-hierarchy lock).
    virtual void KeyframeMoved() {}
    virtual void DragEnded() = 0;
    // The preview element at a position and where it shows (window
    // coordinates), or null; then its update at each step.
    virtual UIElement* CreatePreview(float position, PPoint& corner) = 0;
    virtual void UpdatePreview(UIElement* preview, float position) = 0;
    virtual std::uint32_t PreviewPositionHint() const { return 0; }
    // The mutex of the sound that plays the keyframes; null for none.
    virtual std::mutex* SoundMutex() const = 0;

    template <typename Edit> void StructuralEdit(Edit&& edit)
    {
        spectral_view::RunLocked(SoundMutex(), edit);
    }
    // Every keyframe's active flag becomes (its index == index).
    void MarkActive(int index);
    // Where a keyframe is in the list now; -1 when it is gone.
    int IndexOf(const Partials* keyframe) const;
    // Sorts the keyframes by position (stable) and repairs the list
    // (PartialBreakpointArray::CheckConsistency). Caller holds the sound's mutex.
    void SortKeyframes();
    // The morph of the keyframes at `position` into `set`, built as
    // keyframe 0 is: the partials with their phases, or (`noise`) the blend
    // of the keyframes' noise sections. Under the sound's mutex.
    void FillMorph(Partials& set, float position, bool noise);
    void ReportChange()
    {
        if (on_change)
            on_change(this);
    }

private:
    // Keyframe `index`'s position; 0 outside the list.
    static float PositionAt(const PartialBreakpointArray* array, int index);
    void Activate(int index);
    void DragKeyframe(Partials* keyframe);
    void Preview(PPoint press);
    int Column(int index) const;

    PText2* fText; // owned
    int fHovered = -1;
    TextLayer* fLabel = nullptr; // owned
    bool fLiveMode = false;
    UIElement* fPreview = nullptr; // owned by its layer while it shows
    layer_id fPreviewLayer = 0;
};

// PartialTimeline: the strip under a partial editor; its keyframes are the
// timeline of the editor's SourcePartials module. A press with the right
// button or with Shift counts as off the keyframes (so it previews, or with
// Control adds a keyframe copied from the one before).
class PartialTimeline : public KeyframeTimeline
{
public:
    explicit PartialTimeline(UIPartialEditor* editor);

    PartialBreakpointArray* Keyframes() const override;
    UIPartialEditor* Editor() const { return fEditor; }

protected:
    bool IsSingleClick(int buttons, int clicks) const override;
    int PressedKeyframe(int hit, int buttons, int modifiers) const override;
    void ShowKeyframe(int index) override;
    void StoreActiveIndex(int index) override;
    int AddKeyframe(float position, bool copy) override;
    void RemoveKeyframe(int index) override;
    void DragEnded() override;
    UIElement* CreatePreview(float position, PPoint& corner) override;
    void UpdatePreview(UIElement* preview, float position) override;
    std::mutex* SoundMutex() const override;

private:
    UIPartialEditor* fEditor; // not owned
};

// GenericTimeline: a strip over any timeline of partial sets; every edit
// goes through the function members its owner sets (an empty one is
// skipped; a preview needs both preview functions).
class GenericTimeline : public KeyframeTimeline
{
public:
    explicit GenericTimeline(PartialBreakpointArray* array);

    PartialBreakpointArray* Keyframes() const override { return fArray; }

    std::function<void(int index)> select_function;
    std::function<int(float position, bool shift)> add_function;
    std::function<void(int index)> remove_function;
    std::function<void(float position, UIElement* preview)> preview_update_function;
    std::function<UIElement*(float position)> preview_create_function;
    // After a drag has re-sorted the keyframes (under `sound_mutex`).
    std::function<void()> keyframes_changed_function;
    // The mutex of the sound that plays the array (not owned; null: none).
    // The add and remove functions, and the re-sort after a drag with the
    // keyframes-changed function, run under it: they must not take it again.
    std::mutex* sound_mutex = nullptr;

protected:
    void PressStarts() override;
    void ShowKeyframe(int index) override;
    void StoreActiveIndex(int index) override;
    int AddKeyframe(float position, bool copy) override;
    void RemoveKeyframe(int index) override;
    void DragEnded() override;
    UIElement* CreatePreview(float position, PPoint& corner) override;
    void UpdatePreview(UIElement* preview, float position) override;
    std::uint32_t PreviewPositionHint() const override { return 0x780; }
    std::mutex* SoundMutex() const override { return sound_mutex; }

private:
    PartialBreakpointArray* fArray; // not owned
};
