#pragma once

#include "editor/shell/EditorSharedPreferences.h"
#include "editor/spectral/FrequencyScale.h"
#include "engine/shaping/MultiSegmentCurve.h"
#include "framework/UtilityKit/PString.h"
#include "ui/elements/UIElement.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class FreqEnvelopeArray;
class PBufferWindow;
class PText2;
class TextLayer;
template <typename T> class TData;
class UIWindowBase;

// Behaviour bits of UICurveEditor::flags.
inline constexpr std::uint32_t CURVE_PIN_FIRST_X = 0x01;
inline constexpr std::uint32_t CURVE_PIN_LAST_X = 0x02;
inline constexpr std::uint32_t CURVE_NO_UPPER_LIMIT = 0x04;
inline constexpr std::uint32_t CURVE_AUTO_RANGE = 0x08;
inline constexpr std::uint32_t CURVE_LINKED_ENDS = 0x10;
inline constexpr std::uint32_t CURVE_NOT_EDITABLE = 0x20;

// What the vertical axis of a curve editor holds.
enum CurveValueKind : std::int32_t {
    VALUE_PLAIN = 0,
    VALUE_PERCENT = 1, // linear gain, shown as percent or dB
    VALUE_HERTZ = 2,   // a rate, shown in Hz or as note values
    VALUE_PHASE = 3,   // a fraction of a cycle, shown in radians or degrees
};

// Display switches shared by every curve editor and its pop-ups; the scale
// strip toggles them. Plain ints written on the input thread and read by
// the renders: a torn read shows one frame in the other unit at worst.
// use_degrees_for_labels is the editor's saved preference, shared with
// the partial and noise editors.
extern int use_db_for_percent;
extern int use_quarternotes_for_labels;

// UICurveEditor: the graphic editor of one MultiSegmentCurve over a
// frequency, harmonic or time axis that a FrequencyScale ruler zooms and
// scrolls. Embedding panels configure it by writing the public members
// after construction and bind the curve with SetCurve.
//
// When the curve is a keyframe of a FreqEnvelopeArray the editor does not
// trust its curve pointer across edits of the array: the keyframe timeline
// may reorder or reallocate the keyframes, so before every render and edit
// the pointer is taken again from the selected keyframe (ResolveCurve).
//
// Threads: presses and their tracking on the window's input thread, hover,
// wheel and help where the toolkit delivers them, rendering on the main
// thread, the live animation on the animation thread (it only
// invalidates). Members are read and written under the window's
// view-hierarchy lock. Moving points writes the curve in place without
// another lock (the audio thread reads a float at worst half-updated, as
// with every parameter); edits that change the number of points (and so may
// reallocate what the audio thread reads) take `sound_mutex` when it is set.
// Lock order: the view-hierarchy lock, then `sound_mutex`.
//
// The pop-ups (the context pop-up and the value editor) are layers of the
// window and may outlive the editor: its panel can be rebuilt while one is
// open. Their actions take the view lock of the editor's window and go on
// only while the editor still exists (WhileAlive; the editor is deleted
// under that lock).
class UICurveEditor : public UIElement, public FrequencyScaleTarget
{
public:
    UICurveEditor(MultiSegmentCurve* curve, float hMin, float hMax, float vMin, float vMax);
    // A view of another editor's axes without a curve (SetCurve binds one);
    // no scale, labels or help.
    explicit UICurveEditor(UICurveEditor* other);
    ~UICurveEditor() override;
    UICurveEditor(const UICurveEditor&) = delete;
    UICurveEditor& operator=(const UICurveEditor&) = delete;

    // --- FrequencyScaleTarget ----------------------------------------------
    void SetFrom(float from) override;
    void SetTo(float to) override;
    void SetFromTo(float from, float to, bool animating) override;
    void SetFrequencyScaleKind(FrequencyScaleKind kind) override;
    void SetHorizontalRange(float minimum, float maximum) override;
    float HorizontalRangeMax() override { return h_max; }

    // Live mode lasts while the editor moves between windows; the redraw
    // that shows it runs in the window that holds the editor.
    void AttachedToWindow() override;
    void DetachedFromWindow() override;
    void SetVerticalRange(float minimum, float maximum);
    // Under the window's view lock when the element is in a window.
    void SetCurve(MultiSegmentCurve* curve, FreqEnvelopeArray* array);
    void RecalculateBiggestValue(bool invalidate);
    MultiSegmentCurve* Curve() { return curve; }
    void SetLiveMode(bool on);
    // With a keyframe array: the selected keyframe's curve (else the bound
    // curve when it still is a keyframe's, else the first keyframe's). The
    // caller holds the view lock.
    MultiSegmentCurve* ResolveCurve();

    // --- conversions (element frame) ----------------------------------------
    float XToPercent(float x) const;
    float YToPercent(float y) const;
    float YToValue(float y) const;
    float ValueToY(float y) const;
    float XToValue(float x) const;
    PPoint ValueToPosition(float x, float y) const;
    int LocateCurvePoint(float x, float y);
    // Axis position (pixels from L) of an axis value in a frame of width W.
    float AxisPosition(float v, float W) const;
    // Axis value at pixel px from L in a frame of width W.
    float AxisValue(float px, float W) const;

    // --- drawing -------------------------------------------------------------
    void Render(PBufferWindow* buffer) override;
    void RenderVerticalScale(PBufferWindow* buffer);
    struct Axis {
        FrequencyScaleKind kind = kFrequencyScaleLinear;
        float hMin = 0;
        float hMax = 1;
        float from = 0;
        float to = 1;
    };
    static void RenderTransferFunction(PBufferWindow* window, PRect rect,
                                       const MultiSegmentCurve* curve, const Axis& axis,
                                       std::uint32_t fill, std::uint32_t line, float handleRadius,
                                       float vMin, float vMax, std::uint32_t hoverColour,
                                       std::uint32_t handleColour, bool middleLine);
    // The most columns RenderTransferFunction walks, whatever the frame.
    static constexpr int kMaxColumns = 16384;

    // --- gestures --------------------------------------------------------------
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseMoved(PPoint point, UITransitMode mode, PMessage* message) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void HelpWillShow(PPoint point) override;
    PString ComposeHelpText() const;
    // The point label for an index (or, for -1, the pointer's x).
    PString PointLabelText(int index, PPoint pointer);
    void DefaultLabelFormatter(float x, PString& out);
    // Curvature change on the logarithmic scale (ln z held to +-2.5): true
    // when the stored value changed.
    bool SetCurvatureLog(int segment, float a);

    // The phase ramps' cycle length, shared by every curve editor.
    static TData<float>& LastFullCycleSetting();

    // --- pop-ups ----------------------------------------------------------------
    UIElement* GenerateCurveContextMenu(CurvePoint& point, int index);
    UIElement* GenerateCurveValueEditor(int index);
    // What the context pop-up's items and the value editor's fields do,
    // callable without the pop-up.
    void RemoveAllPoints();
    void MakePhaseRamp(bool increasing, float step);
    void ToggleCurveType(int index);
    void SetSegmentLinear(int index);
    void EnterPosition(int index, float value);
    // The random-values section: amounts in the shown units (percent,
    // Hz, degrees or radians by value kind); each rebuilds the values while
    // randomisation is on.
    void SetRandomization(bool on);
    void SetRandomAmount(float shown);
    void SetRandomDensity(int density);
    void SetRandomDamping(float damping);
    void NewRandomSeed();
    // The factor from the stored amount to the shown one.
    float RandomAmountFactor() const;
    void EnterValue(int index, float value);

    // --- static value scales and axis conversions ----------------------------------
    // Steps of the decimal labels; see the list in the source.
    static void FindDeltaForLabels(float& delta, int& decimals);
    // At most this many marks in one drawn scale.
    static constexpr int kMaxScaleMarks = 1000;
    // `backing` (a colour; 0: none) is filled behind every label, so that the
    // label reads over whatever the scale is drawn on.
    static void RenderVerticalScale(PBufferWindow* window, PRect rect, std::uint32_t colour,
                                    float min, float max, const char* unit, PText2* text,
                                    std::uint32_t backing = 0);
    static void RenderVerticalScaleFordB(PBufferWindow* window, PRect rect, std::uint32_t colour,
                                         float min, float max, const char* unit, PText2* text,
                                         std::uint32_t backing = 0);
    static void RenderVerticalScaleForQuarterNotes(PBufferWindow* window, PRect rect,
                                                   std::uint32_t colour, float min, float max,
                                                   float tempo, PText2* text,
                                                   std::uint32_t backing = 0);
    static void RenderVerticalScaleForPhase(PBufferWindow* window, PRect rect, std::uint32_t colour,
                                            bool degrees, PText2* text, std::uint32_t backing = 0);
    // The values (y positions, texts) the decimal scale draws; the drawer
    // uses it, and tests read it.
    struct ScaleMark {
        float y = 0;
        PString label;
    };
    static int LayoutVerticalScale(PRect rect, float stringHeight, float min, float max,
                                   ScaleMark* marks, int capacity);

    static float ValueToLinearX(float v, PRect rect, float from, float to);
    static float LinearXToValue(float x, PRect rect, float from, float to);
    static float ValueToLog10X(float v, PRect rect, float max);
    static float Log10XToValue(float x, PRect rect, float max);
    static float ValueToLog10X(float v, PRect rect, float max, float from, float to);
    static float Log10XToValue(float x, PRect rect, float max, float from, float to);
    static float Log10XToLinearX(float x, PRect rect, float max);
    static float ValueToLog2X(float v, PRect rect, float max);
    static float Log2XToValue(float x, PRect rect, float max);
    static float ValueToLog2X(float v, PRect rect, float max, float from, float to);
    static float Log2XToValue(float x, PRect rect, float max, float from, float to);
    static float Log2XToLinearX(float x, PRect rect, float max);
    static float ValueToY(float v, PRect rect, float min, float max);

    // --- configuration, written by the embedding panel -------------------------
    std::uint32_t flags = 0;
    MultiSegmentCurve* curve = nullptr;          // not owned
    FreqEnvelopeArray* envelope_array = nullptr; // not owned
    float h_min = 0;
    float h_max = 1;
    float v_min = 0;
    float v_max = 1;
    FrequencyScaleKind scale_kind = kFrequencyScaleLinear;
    float handle_radius = 3;
    bool bipolar = false;
    std::int32_t hovered_point = -1;
    // Called after every edit of a point's place, value, curvature or type,
    // by the pointer or through the value editor and the context menu.
    std::function<void(UICurveEditor*)> on_change;
    std::function<void(float, PString&)> label_formatter;
    PString label_format;
    std::int32_t value_kind = VALUE_PLAIN;
    PString value_name;
    PText2* scale_text = nullptr; // owned
    std::uint8_t scale_highlight = 0;
    float view_from = 0;
    float view_to = 1;
    bool live_mode = false;
    void* live_animation = nullptr;
    UIWindowBase* live_window = nullptr;
    float auto_range_floor = -1;
    float* tempo = nullptr;
    // The sound's mutex, taken around edits that add or remove points (not
    // owned; null: no lock, e.g. a curve no audio thread reads).
    std::mutex* sound_mutex = nullptr;
    // Called under `sound_mutex` right after points were added or removed,
    // before the audio thread can see them: a module sizes its working
    // storage there (TimelineFilter::KeyframesChanged).
    std::function<void(UICurveEditor*)> on_structure_change;

private:
    // Adds the live redraw to the editor's window, unless it runs already.
    void StartLiveAnimation();
    // The value scale is drawn (not by the copy view).
    bool fShowsScale = true;
    // Runs an edit that adds or removes points under `sound_mutex`, then
    // on_structure_change.
    void StructuralEdit(const std::function<void()>& edit);
    void AddRandomSection(UIElement* group, MultiSegmentCurve* shown);
    void DragPoint(int index, bool created, PPoint press);
    void DragCurvature(int segment, PPoint press);
    void ShowLabel(int index, PPoint pointer);
    void RemoveLabel();
    void OpenPopUp(UIElement* content, PPoint point);
    // Wraps a pop-up's action: under the view lock of the window the editor
    // is in now, it runs only while the editor still exists.
    template <typename Action> auto WhileAlive(Action action);
    float SnapValue(float y) const;

    TextLayer* fLabel = nullptr;
    // Expires with the editor; the pop-ups' actions hold weak references.
    std::shared_ptr<char> fLifeToken = std::make_shared<char>(0);
};
