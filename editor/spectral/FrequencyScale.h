#pragma once

#include "framework/UtilityKit/PString.h"
#include "ui/elements/UIElement.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class PBufferWindow;
class PText2;

// The kinds of horizontal axis the spectral editors draw along. Values 5 to
// 9 name no kind; a kind outside the list draws nothing but its background.
enum FrequencyScaleKind : std::int32_t {
    kFrequencyScaleLinear = 0,
    kFrequencyScaleLog10 = 1,
    kFrequencyScaleLog2Hz = 2,
    kFrequencyScaleLog2A = 3,
    kFrequencyScaleLog2C = 4,
    kFrequencyScaleHarmonics = 10,
    kFrequencyScaleHarmonicOctave = 11,
    kFrequencyScaleNoteOctave = 12,
    kFrequencyScaleTime = 13,
};

// Kinds 1 to 4: mapped by a logarithm, and never zoomed by the ruler.
bool IsLogarithmicFrequencyScaleKind(FrequencyScaleKind kind);

// What a ruler drives: an editor that shows a part (from..to, proportions of
// the whole axis) of an axis of some kind and value range. The editor keeps
// its own copies and never calls the ruler back. Implementations derive from
// UIElement first; the ruler never owns its target, so the destructor is
// protected and not virtual (nobody deletes through this interface).
class FrequencyScaleTarget
{
public:
    virtual void SetFrom(float from) = 0;
    virtual void SetTo(float to) = 0;
    // `animating`: the call comes from a frame of the ruler's zoom animation
    // (false: from a drag).
    virtual void SetFromTo(float from, float to, bool animating) = 0;
    virtual void SetFrequencyScaleKind(FrequencyScaleKind kind) = 0;
    // The value at proportion 0 and the range maximum M (proportion 1).
    virtual void SetHorizontalRange(float minimum, float maximum) = 0;
    virtual float HorizontalRangeMax() = 0;
    // Whether the target can show an axis of `kind`: the ruler switches
    // only between the kinds its target accepts. Every kind by default.
    virtual bool AcceptsFrequencyScaleKind(FrequencyScaleKind kind) const;

protected:
    FrequencyScaleTarget() = default;
    FrequencyScaleTarget(const FrequencyScaleTarget&) = default;
    FrequencyScaleTarget& operator=(const FrequencyScaleTarget&) = default;
    ~FrequencyScaleTarget() = default;
};

// --- labels and steps --------------------------------------------------------------
// Each replaces the whole content of `out`, except the A and C octave labels,
// which leave it alone for a frequency that is no octave start.

// A value of a linear axis with `digits` as the scale chose them (3 to -4).
void CreateFreqLabel(float value, int digits, PString& out);
// Note name (entry noteIndex modulo 12, also for negative indices) and
// octave number in scientific pitch notation; "?" above 532480 Hz or for a
// frequency that is no number.
void CreateFreqLabelLog2(float frequency, PString& out, int noteIndex);
// "A<n>" when the frequency lies within 0.001 of 440 x 2^(n - 4), -4 <= n <= 15.
void CreateFreqLabelLog2A(float frequency, PString& out);
// "C<n>" when the frequency lies within 0.001 of 261.63 x 2^(n - 4).
void CreateFreqLabelLog2C(float frequency, PString& out);
// Hertz below 1000, else "1.23k".
void CreateFreqLabelLog2Hz(float frequency, PString& out);
// Milliseconds, no decimals; `digits` is ignored.
void CreateTimeLabel(float milliseconds, int digits, PString& out);
// The minor tick step of a major step of the 1-2-5 series (exact
// comparison); 100000 for anything else.
float FindFreqTickDelta(float major);

// --- mapping ------------------------------------------------------------------------
// The value at proportion p (0..1) of the width for an axis of range maximum
// `max` showing from..to. Kinds 11 and 12 span one octave, 1 to 2, whatever
// the range. An empty or reversed range, a logarithmic axis with max <= 1 or
// values that are no numbers give the value at from (never a division by 0).
float FrequencyScaleValueAt(FrequencyScaleKind kind, float p, float max, float from, float to);
// The inverse: the proportion of the width at which `value` lies (outside
// 0..1 for values outside the visible range); 0 where the mapping is
// undefined as above.
float FrequencyScaleProportionOf(FrequencyScaleKind kind, float value, float max, float from,
                                 float to);

// One mark of a drawn scale: a tick at column x (absolute, whole pixels),
// tall or short, and the label drawn at (x, top + 4) when not empty.
struct FrequencyScaleMark {
    int x = 0;
    bool tall = false;
    std::string label;
};

// The text widths the layout of a scale depends on: "9999" (label_width),
// "+11/12" (kind 11) and "C#" (kind 12) in the font of the labels.
struct FrequencyScaleMetrics {
    float labelWidth = 0;
    float harmonicLabelWidth = 0;
    float noteLabelWidth = 0;
};

// FrequencyScale: the horizontal ruler under a spectral editor. It draws the
// ticks and labels of the editor's axis and drives the editor through its
// FrequencyScaleTarget: on a zoomable ruler of a linear kind the user drags
// the edges of the visible range, pages, scrolls and zooms with the wheel
// (animated); a right click switches between the five frequency kinds or
// opens an entry for the harmonic count or the duration. The owning panel
// sets the options by writing the public members after construction.
//
// Threads: presses and their drags on the window's input thread, wheel
// events there too, the zoom animation on the window's animation thread,
// rendering on the main thread. Every change of the range is made under the
// window's view-hierarchy lock (the animation thread holds it around each
// step; the input handlers take it), which is what keeps the floats below
// consistent between the threads; the target is called under it too.
class FrequencyScale : public UIElement
{
public:
    FrequencyScale(float max, FrequencyScaleKind kind, FrequencyScaleTarget* target);
    ~FrequencyScale() override;
    FrequencyScale(const FrequencyScale&) = delete;
    FrequencyScale& operator=(const FrequencyScale&) = delete;

    // The narrowest visible range a gesture of the ruler makes: zooming
    // further would leave no resolution in 32-bit proportions (and a range
    // that halves without end reaches width 0).
    static constexpr float kMinimumSpan = 0.001f;
    // The most marks one scale draws, whatever range or width it is given.
    static constexpr int kMaxMarks = 4096;
    // Frames of the zoom animation, about 60 a second.
    static constexpr unsigned long long kAnimationFramePeriod = 16667; // microseconds

    // Set one end (no clamping, no ordering check), invalidate and forward.
    void SetFrom(float from);
    void SetTo(float to);
    void SetFromTo(float from, float to, bool animating);
    float From() const { return fFrom; }
    float To() const { return fTo; }
    FrequencyScaleKind Kind() const { return fKind; }
    void SetKind(FrequencyScaleKind kind) { fKind = kind; }
    float Max() const { return fMax; }
    void SetMax(float max) { fMax = max; }
    FrequencyScaleTarget* Target() const { return fTarget; }
    // What the animation moves towards, and whether it runs.
    float TargetFrom() const { return fTargetFrom; }
    float TargetTo() const { return fTargetTo; }
    bool IsAnimating() const { return fAnimating; }
    // -1 before the first decision, then 0 (arrow) or 1 (resize left-right).
    int CursorState() const { return fCursorState; }

    float PixelsToProportionRuler(float x) const;
    float ProportionToPixelsRulerWithoutRounding(float proportion) const;

    // One frame of the zoom animation; true while it has to go on.
    bool AnimationStep(unsigned long long time);

    static void RenderScaleBackgroundFromTo(PBufferWindow* window, PRect rect,
                                            std::uint32_t background, std::uint32_t rangeColour,
                                            float from, float to);
    static void RenderScaleFromTo(PBufferWindow* window, PRect rect, FrequencyScaleKind kind,
                                  float max, unsigned int background, unsigned int colour,
                                  float from, float to, PText2* text);
    // The marks RenderScaleFromTo draws into `rect`, at most kMaxMarks.
    static std::vector<FrequencyScaleMark> LayoutScaleFromTo(PRect rect, FrequencyScaleKind kind,
                                                             float max, float from, float to,
                                                             const FrequencyScaleMetrics& metrics);
    // Where the labels of `marks` go in `rect`: each at its tick, an end
    // label that would reach past the ruler's end moved in until it fits,
    // and one that would then run into its neighbour left out (an empty
    // frame). `widths` holds each mark's label width (0: no label).
    static std::vector<PRect> PlaceLabels(PRect rect, const std::vector<FrequencyScaleMark>& marks,
                                          const std::vector<float>& widths, float height);
    // The process-wide label_width ("9999" in the default font), measured on
    // first use.
    static float LabelWidth();

    // The help text the ruler shows for its kind and options.
    PString ComposeHelpText() const;

    // What the entries apply on every change: a harmonic count of 0 or
    // less counts as 10; a duration that is no positive number is ignored.
    void ApplyHarmonicCount(int count);
    void ApplyDuration(float milliseconds);

    void DetachedFromWindow() override;
    void Render(PBufferWindow* buffer) override;
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseMoved(PPoint point, UITransitMode mode, PMessage* message) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void HelpWillShow(PPoint point) override;
    void CalculatePreferredSize() override;

    // --- options, written by the owning panel ----------------------------------
    bool fSwitchKindOnRightClick = true;
    bool fHarmonicCountEntry = false;
    bool fDurationEntry = false;
    bool fZoomable = false;
    int* fBoundHarmonicCount = nullptr; // not owned

private:
    enum DragKind { kDragLeftEdge, kDragRightEdge, kDragRange };

    bool Zooms() const;
    void SwitchKind(PPoint point);
    void ResetRange();
    void StopAnimation();
    void Page(bool towardsLow);
    void Drag(DragKind kind, PPoint press);
    void RetargetAnimation(float from, float to, float span);
    void OpenHarmonicCountLayer(PPoint point);
    void OpenDurationLayer(PPoint point);
    void SetCursorShape(int shape);

    FrequencyScaleKind fKind;
    FrequencyScaleTarget* fTarget; // not owned, may be null
    float fMax;
    std::unique_ptr<PText2> fLabelText;
    float fFrom = 0;
    float fTo = 1;
    std::function<bool(unsigned long long)> fAnimationStep;
    bool fAnimating = false;
    float fTargetFrom = 0;
    float fTargetTo = 0;
    float fSnapDistance = 0;
    void* fAnimation = nullptr; // the window's handle of the registered animation
    int fCursorState = -1;
    // Expires with the ruler. The entries are layers of the window and may
    // outlive it (its panel rebuilt while one is open); their selectors
    // hold weak references and check them under the view lock.
    std::shared_ptr<char> fLifeToken = std::make_shared<char>(0);
};
