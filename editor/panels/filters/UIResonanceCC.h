#pragma once

#include "editor/panels/UIPartialProcessor.h"
#include "engine/modules/filters/ResonanceCC.h"
#include "engine/shaping/MultiSegmentCurve.h"

class UICurveEditor;
class UIMIDIParameter;
class UIUniversalController;

// The "Resonance CC" module's panel: the mode chooser (harmonics or Hertz),
// the rows "Center Frequency", "Resonator Bandwidth", "Gain" and "Curve",
// the shape chooser and a small preview of the resonant peak (approximate,
// not editable; it follows the shape, the gain and the curve).
//
// Threads and ownership as UIFilterCC.
class UIResonanceCC : public UIPartialProcessor
{
public:
    static constexpr float kPreviewSize = 120;
    static constexpr int kRowCount = 4;

    UIResonanceCC(ResonanceCC* module, UIWorkspace* workspace);
    ~UIResonanceCC() override;

    void ProcessorInternalsChanged() override;
    // As UIFilterCC::SetFreqMapping, for the centre and the bandwidth.
    void SetFreqMapping(FreqMapping mapping);

    // The preview of a peak of a shape, "Curve" value and gain (dB) on the
    // axes 0..2 by 0..2: +6 dB or more reaches the top, -6 dB or less the
    // bottom, 0 dB is the middle line.
    static void ConvertResonantPeakToMultiSegmentCurve(MultiSegmentCurve* curve, CurveType shape,
                                                       float curveShape, float gainDb);

    ResonanceCC* Module() const { return fModule; }
    // Center Frequency, Resonator Bandwidth, Gain, Curve.
    UIMIDIParameter* Row(int index) const;
    UIUniversalController* ShapeChooser() const { return fShape; }
    UIUniversalController* ModeChooser() const { return fMode; }
    UICurveEditor* Preview() const { return fPreview; }
    MultiSegmentCurve const& PreviewCurve() const { return fPreviewCurve; }

private:
    void RebuildPreview();
    void FollowShape();

    ResonanceCC* fModule = nullptr; // not owned
    MultiSegmentCurve fPreviewCurve;
    UIMIDIParameter* fRows[kRowCount] = {}; // in the column, as the choosers and the preview
    UIUniversalController* fShape = nullptr;
    UIUniversalController* fMode = nullptr;
    UICurveEditor* fPreview = nullptr;
};
