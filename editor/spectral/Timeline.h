#pragma once

#include "editor/spectral/KeyframeStrip.h"
#include "engine/shaping/FreqEnvelope.h"
#include "framework/UtilityKit/PString.h"
#include "ui/elements/UIElement.h"

#include <cstdint>
#include <functional>
#include <mutex>

class FreqEnvelopeArray;
class PBufferWindow;
class PText2;
class TextLayer;
class UICurveEditor;
class UIWindowBase;

// Timeline: the keyframe strip under a curve panel's editor. It edits the
// keyframes of a FreqEnvelopeArray (create, delete, select, move), loads the
// selected keyframe's curve into the panel's UICurveEditor, and while the
// button is held off the keyframes shows the curve the module would use at
// that point of the timeline (the preview). The selection lives in the
// keyframes' `selected` flags: exactly one keyframe carries it after every
// edit, and the curve editor follows that flag.
//
// Threads: presses, drags and the preview run on the window's input thread,
// hover where the toolkit delivers it, rendering on the main thread. The
// position label and the preview are changed under the window's
// view-hierarchy lock. Keyframe positions are written in place without
// another lock (the audio thread reads a float at worst half-updated, as
// with every parameter); edits that add, remove or reorder keyframes
// reallocate or move what the audio thread reads and take `sound_mutex`
// when it is set. Lock order: the view-hierarchy lock, then `sound_mutex`.
class Timeline : public UIElement
{
public:
    Timeline(FreqEnvelopeArray* array, UICurveEditor* editor);
    ~Timeline() override;
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    void SetLiveMode(bool on);
    bool LiveMode() const { return fLiveMode; }
    // The keyframe array the strip edits from now on (a panel that shows
    // several arrays in turn); the hover is forgotten. Under the view lock.
    void SetKeyframeArray(FreqEnvelopeArray* array);
    FreqEnvelopeArray* KeyframeArray() const { return fArray; }
    // Every keyframe's selected flag becomes (its index == index); the curve
    // editor is left alone.
    void SetActiveEnvelope(int index);
    // The window column of a timeline position, and back (clamped to 0..1).
    float PercentToX(float percent) const;
    float XToPercent(float x) const;
    // The keyframe under the point, or -1.
    int LocateKeyframeIndex(PPoint point) const;
    // The index of the keyframe whose selected flag is set, or -1.
    int SelectedIndex() const;
    int HoveredIndex() const { return fHovered; }
    // The preview layer while the button is held off the keyframes, else 0.
    layer_id PreviewLayer() const { return fPreviewLayer; }
    // The preview's curve editor while it shows, else null.
    UICurveEditor* PreviewEditor() const { return fPreview; }
    TextLayer* PositionLabel() const { return fLabel; }

    // Edits a press performs, callable without a pointer: each keeps exactly
    // one keyframe selected and loads it into the curve editor. Create
    // answers the new keyframe's index (-1 when the array has none to derive
    // it from); Delete refuses keyframe 0 (answering -1 and showing
    // "Envelope at zero cannot be removed").
    int CreateKeyframe(float position, bool copyPrevious);
    int DeleteKeyframe(int index);
    void SelectKeyframe(int index);

    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseMoved(PPoint point, UITransitMode mode, PMessage* message) override;
    void HelpWillShow(PPoint point) override;
    void DetachedFromWindow() override;

    static constexpr const char* kHelpText = keyframe_strip::kHelpText;
    static constexpr const char* kDisabledText = keyframe_strip::kDisabledText;
    static constexpr const char* kLiveModeText = keyframe_strip::kLiveModeText;
    static constexpr const char* kZeroKeyframeText = keyframe_strip::kZeroKeyframeText;

    // The sound's mutex (not owned; null: no lock, e.g. an array no audio
    // thread reads).
    std::mutex* sound_mutex = nullptr;
    // Called under `sound_mutex` right after keyframes were added, removed
    // or re-sorted, before the audio thread can see them: a module sizes
    // its working storage there (TimelineFilter::KeyframesChanged).
    std::function<void(Timeline*)> on_structure_change;
    // Called (under the view lock) whenever the selected keyframe or its
    // place in the array changed: after a select, create, delete, and after
    // a drag re-sorted the keyframes. The argument is the selected index.
    // Whoever keeps a pointer to a keyframe's curve takes it anew here.
    std::function<void(Timeline*, int)> on_selection_change;
    // Called under the view lock each time the preview was interpolated at
    // a position (PreviewEditor shows the result).
    std::function<void(Timeline*, float)> on_preview;

private:
    void StructuralEdit(const std::function<void()>& edit);
    // Loads keyframe `index` (clamped) into the curve editor and reports it.
    void LoadIntoEditor(int index);
    void DragKeyframe(int index);
    void Preview(PPoint press);
    void UpdatePreview(float position);
    void ShowLabel(PPoint at, float percent, std::uint32_t background, bool dragStyle);
    void RemoveLabel();
    int KeyframeColumn(int index) const;

    UICurveEditor* fEditor;    // not owned
    FreqEnvelopeArray* fArray; // not owned
    PText2* fText;             // owned
    int fHovered = -1;
    bool fLiveMode = false;
    TextLayer* fLabel = nullptr; // owned
    FreqEnvelope fPreviewEnvelope;
    UICurveEditor* fPreview = nullptr; // owned by its layer while it shows
    layer_id fPreviewLayer = 0;
};
