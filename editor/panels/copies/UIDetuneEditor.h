#pragma once

#include "editor/spectral/FrequencyScale.h"
#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "ui/elements/UIElement.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class PBufferWindow;
class PMessage;
class PText2;

// UIDetuneEditor: the Detune panel's graph of its oscillators. Each
// oscillator is a one-pixel vertical line at its frequency ratio (1.0 is the
// input's own frequency), as high as its amplitude (linear or in decibels,
// as the shared display settings say), over a reference line at ratio 1.0
// and amplitude 1.0. The user drags a line (its ratio, or with Ctrl or at
// its top its amplitude), or opens a small entry layer for it. The axis is
// fitted to the oscillators (from 95 % of the lowest ratio, at most 0.95, to
// 105 % of the highest, at least 1.05) at construction, on SetSourcePartials
// and after every drag and typed value, never during a drag; the
// FrequencyScale ruler under it shows the same range.
//
// The ratios and amplitudes are the module's arrays, held by address and not
// owned; the amplitudes may be null (every line then reads as 1 and no
// amplitude is edited). Stored ratios are held to at least kLowestRatio and
// stored amplitudes to 0..kHighestAmplitude: the module refuses records
// with a ratio of 0 or a level above 1, so a sound saved with such a value
// could not be loaded again.
//
// Threads: presses, drags, typed values and hover on the window's input
// thread (and the entry layer's Enter where the window delivers keys),
// drawing where the toolkit renders, all under the window's view-hierarchy
// lock except while a press waits in IsDrag or TrackMouse. The audio thread
// reads the arrays while it renders: every store runs under the mutex that
// fSoundMutex answers (the sound's; none for a module in no sound). Lock
// order: the view-hierarchy lock, then the sound's mutex.
class UIDetuneEditor : public UIElement, public FrequencyScaleTarget
{
public:
    // Modifier bits of the pointer events.
    static constexpr int kShiftKey = 1;
    static constexpr int kControlKey = 2;
    static constexpr int kOptionKey = 4;
    // Width of the scale strip at the left edge (unit switch).
    static constexpr float kScaleStripWidth = 10;
    // How far from a line a press or the pointer still hits it.
    static constexpr float kHitDistance = 4;
    // The smallest ratio and the largest amplitude stored.
    static constexpr float kLowestRatio = 0.01f;
    static constexpr float kHighestAmplitude = 1.0f;
    // The part of a line a point hit (FindClosestPartial).
    enum LinePart : int { kPartNone = 0, kPartLine = 1, kPartTop = 2 };

    UIDetuneEditor(float* ratios, float* amplitudes, int count);
    ~UIDetuneEditor() override;
    UIDetuneEditor(const UIDetuneEditor&) = delete;
    UIDetuneEditor& operator=(const UIDetuneEditor&) = delete;

    // Shows another set of oscillators, or the same arrays with a new count
    // (a negative count counts as 0): the axis is fitted again, the hovered
    // line forgotten; the selected one stays.
    void SetSourcePartials(float* ratios, float* amplitudes, int count);

    // --- fits ---------------------------------------------------------------
    // The horizontal fit: M and from, handed to the ruler; to stays.
    void RecalculateMaxFrequency();
    // The vertical fit for the frame's height now.
    void RecalculateAmplitudeZoom();
    // M: 1.05 x the highest ratio, or 1.05 when it is below 1.
    float CalculateMaximumFrequency() const;
    // 1.2 x the largest of 1 and every amplitude.
    float CalculateMaximumAmplitude() const;

    // --- mapping (element frame) ---------------------------------------------
    // The column (absolute, whole pixels) of ratio r.
    float RatioToX(float r) const;
    // The height above the bottom edge of amplitude a, unrounded, and back.
    float AmplitudeToPixelsWithoutRounding(float a) const;
    float PixelsToAmplitude(float h) const;
    // The oscillator whose line lies within kHitDistance of the point (the
    // nearest; the first on a tie), -1 for none; `part` a LinePart.
    int FindClosestPartial(PPoint point, int& part);

    // --- drawing --------------------------------------------------------------
    void Render(PBufferWindow* buffer) override;
    void RenderVerticalTicks(PBufferWindow* buffer);

    // --- pointer --------------------------------------------------------------
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseUp(PPoint point) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;

    // What a drag records at the press; DragStep follows one pointer
    // position with the modifiers held then; FinishDrag fits the axes.
    struct DragRecord {
        int index = -1;
        PPoint press;
        PPoint last;
        float ratio = 0;     // at the press
        float amplitude = 1; // at the press
        float x = 0;         // the line's offset within the frame, unrounded
        float height = 0;    // the line's height at the press, unrounded
        bool moveRatio = false;
        bool moveAmplitude = false;
    };
    DragRecord BeginDrag(PPoint press, int index, int part, int modifiers) const;
    void DragStep(DragRecord& record, PPoint point, int modifiers);
    void FinishDrag();

    // --- entry layer ------------------------------------------------------------
    // The layer's content for oscillator `index`; null for an index out of
    // range. Opened beside the press point by OpenPartialEditor.
    UIElement* GeneratePartialEditor(int index);
    void OpenPartialEditor(PPoint point, int index);
    // What the fields store on Enter: a ratio held to kLowestRatio..
    // fHighestRatio, an amplitude (in the shown unit) held to
    // 0..kHighestAmplitude; a text that is no number reads as 0, a typed
    // NaN changes nothing. False when nothing was stored.
    bool CommitTypedRatio(int index, float typed);
    bool CommitTypedAmplitude(int index, float typed);

    // --- FrequencyScaleTarget ----------------------------------------------------
    void SetFrom(float from) override;
    void SetTo(float to) override;
    void SetFromTo(float from, float to, bool animating) override;
    // The axis is always linear: the kind is ignored.
    void SetFrequencyScaleKind(FrequencyScaleKind kind) override;
    void SetHorizontalRange(float minimum, float maximum) override;
    float HorizontalRangeMax() override;
    bool AcceptsFrequencyScaleKind(FrequencyScaleKind kind) const override;

    int Count() const { return fCount; }
    float* Ratios() const { return fRatios; }
    float* Amplitudes() const { return fAmplitudes; }
    float From() const { return fFrom; }
    float To() const { return fTo; }
    float RangeMax() const { return fMax; }
    float MaximumAmplitude() const { return fMaximumAmplitude; }
    float AmplitudeScale() const { return fAmplitudeScale; }
    int HoveredOscillator() const { return fHovered; }
    int SelectedOscillator() const { return fSelected; }
    bool ScaleHover() const { return fScaleHover; }
    int CursorState() const { return fCursorState; }

    // Limits of a typed ratio (the lowest is never below kLowestRatio).
    float fLowestRatio = kLowestRatio;
    float fHighestRatio = 4.0f;
    // The ruler under the editor; not owned, set by the panel.
    FrequencyScale* fRuler = nullptr;
    // The mutex every store runs under; unset or null: none.
    std::function<std::mutex*()> fSoundMutex;
    // Told after every store that reached the arrays, under the view lock.
    std::function<void()> fOnChange;

private:
    // The ratio and amplitude of oscillator i as drawn.
    float RatioAt(int i) const;
    float AmplitudeAt(int i) const;
    // Runs `edit` under the sound's mutex.
    void Store(const std::function<void()>& edit);
    void SetCursorShape(int shape);
    // The window's top layer hidden, unless it holds this editor.
    void HideTopLayer();

    float* fRatios = nullptr;     // not owned
    float* fAmplitudes = nullptr; // not owned, may be null
    int fCount = 0;
    float fMax = 1.05f;
    float fFrom = 0.6666f;
    float fTo = 1.0f;
    float fAmplitudeScale = 1;
    float fZoomHeight = 0;
    float fMaximumAmplitude = 1.0f;
    int fCursorState = -1;
    int fHovered = -1;
    int fSelected = -1;
    bool fScaleHover = false;
    std::unique_ptr<PText2> fScaleText;
    // Expires with the editor: the entry layer may outlive it.
    std::shared_ptr<char> fLifeToken = std::make_shared<char>(0);
};
