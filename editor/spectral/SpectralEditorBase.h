#pragma once

#include "editor/spectral/FrequencyScale.h"
#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "ui/elements/UIElement.h"

#include <cstdint>

class Partials;
class PText2;

// What the partial editor and the noise editor hold and do alike: the view
// of the frequency axis the FrequencyScale ruler zooms and scrolls, the
// axis maximum handed to that ruler, the amplitude zoom, the rubber band
// and the mapping between proportions, pixels, frequencies and amplitudes
// within the element's frame. Everything runs under the window's
// view-hierarchy lock.
class SpectralEditorBase : public UIElement, public FrequencyScaleTarget
{
public:
    // The modifier bits of the pointer events the editors read.
    static constexpr int kShiftKey = 1;
    static constexpr int kControlKey = 2;
    static constexpr int kOptionKey = 4;

    // Samples of the waveform preview.
    static constexpr int kPreviewSamples = 2048;
    // Width of the scale strip at the left edge (unit switch).
    static constexpr float kScaleStripWidth = 10;

    ~SpectralEditorBase() override;
    SpectralEditorBase(const SpectralEditorBase&) = delete;
    SpectralEditorBase& operator=(const SpectralEditorBase&) = delete;

    // The set being edited; null without a module or keyframe.
    virtual Partials* ActivePartials() const = 0;

    // --- FrequencyScaleTarget -------------------------------------------------
    void SetFrom(float from) override;
    void SetTo(float to) override;
    void SetFromTo(float from, float to, bool now) override;
    void SetFrequencyScaleKind(FrequencyScaleKind kind) override;
    void SetHorizontalRange(float minimum, float maximum) override;
    float HorizontalRangeMax() override;
    bool AcceptsFrequencyScaleKind(FrequencyScaleKind kind) const override;

    // --- range and scaling ------------------------------------------------------
    // The axis maximum: the explicit one when above 0, else the one taken
    // from the active set (cached; at least 10 Hz, rounded up); 1 without a
    // module. A missing keyframe gives an uncached 10.
    float CalculateMaximumFrequency();
    // Computes the maximum again and hands it to the ruler.
    void RecalculateMaxFrequency();
    // The amplitude zoom for the frame's height now.
    void RecalculateAmplitudeZoom();
    // The largest amplitude the zoom must show.
    virtual float CalculateMaximumAmplitude() const = 0;

    // --- conversions (element frame) ---------------------------------------------
    float ProportionToFrequency(float p);
    float FrequencyToProportion(float f);
    float ProportionToPixelsWithoutRounding(float q) const;
    float ProportionToPixels(float q) const;
    float ProportionToPixelsRulerWithoutRounding(float q) const;
    float ProportionToPixels_SelectionProportion(float p) const;
    // `from` or `to` below 0 stand for the view's own.
    float PixelsToProportion(float dx, float from, float to, bool clamp) const;
    float PixelsToProportionRuler(float dx) const;
    float AmplitudeToPixelsWithoutRounding(float a) const;
    float AmplitudeToPixels(float a) const;
    float PixelsToAmplitude(float h) const;

    // --- context menu -------------------------------------------------------------
    // The context menu's content for item `index` (-1: pressed on empty
    // space) pressed at `point`.
    virtual UIElement* GenerateContextMenu(PPoint point, int index) = 0;
    // Opens that menu at the press point (nothing without a window).
    void OpenContextMenu(PPoint point, int index);

    // --- hover ------------------------------------------------------------------------
    // The hover's first steps: the pointer leaving the element (the arrow
    // cursor, the scale strip no longer lit) or over the scale strip (lit).
    // True when that is all the hover has to do.
    bool HoverLeavingOrOverScale(PPoint point, UITransitMode transit);
    // The scale strip no longer lit, the pointer being elsewhere.
    void UnlightScaleStrip();

    // --- members --------------------------------------------------------------------
    FrequencyScale* ruler = nullptr; // not owned; set by the panel
    float explicit_maximum = 0;      // SetHorizontalRange; used when above 0
    float cached_maximum = 0;        // from the set; 0: compute again
    FrequencyScaleKind scale_kind = kFrequencyScaleHarmonics;
    float view_from = 0;
    float view_to = 1;
    float amplitude_scale = 1;   // pixels per amplitude unit
    float zoom_height = 0;       // frame height at the last amplitude zoom
    float maximum_amplitude = 1; // largest amplitude then
    float band_start = 0;        // rubber band, proportions of the whole axis
    float band_end = 0;
    std::int32_t cursor_shape = -1;
    std::uint8_t scale_hover = 0;
    PText2* scale_text = nullptr; // owned

protected:
    SpectralEditorBase(PRect frame, UIFlags flags);
    // A view copy of another editor's axes and zoom (its amplitude maximum
    // left at 1).
    SpectralEditorBase(UIFlags flags, const SpectralEditorBase& other);

    // What follows a new binding: the band cleared; a set in hertz (`own`,
    // the module's own set; null without one) edited up to its highest
    // frequency to edit; with `reset` the whole axis shown and zoom and
    // maximum computed again; then a repaint.
    void ShowBoundSet(const Partials* own, bool reset);

    // Whether a module is bound.
    virtual bool HasSource() const = 0;
    // The highest frequency of `set` the axis must reach.
    virtual float HighestFrequency(const Partials& set) const;
};
