#pragma once

#include "editor/panels/UIPartialProcessor.h"
#include "engine/modules/filters/FilterCC.h"
#include "engine/shaping/MultiSegmentCurve.h"

class UICurveEditor;
class UIMIDIParameter;
class UIUniversalController;

// The "Filter CC" module's panel: the mode chooser (harmonics or Hertz),
// the rows "Frequency", "Bandwidth" and "Curve", the filter-type and shape
// choosers and a small preview of the filter's shape (approximate, not
// editable; it follows the type, the shape and the "Curve" row).
//
// Threads and ownership as its base; the panel owns the preview curve. The
// handlers run on the window's input thread without the view lock; the
// preview is rebuilt, the rows refreshed and enabled under the window's
// view lock, which they take themselves; the ranges change under both that
// lock and the sound's mutex (lock order: the view lock, then the sound's
// mutex).
class UIFilterCC : public UIPartialProcessor
{
public:
    static constexpr float kPreviewSize = 120;

    UIFilterCC(FilterCC* module, UIWorkspace* workspace);
    ~UIFilterCC() override;

    // Rows, choosers and the preview show the module's settings; the
    // frequency rows take the ranges of its mapping, keeping their values.
    void ProcessorInternalsChanged() override;
    // The mode chooser's work: the module's mapping becomes `mapping`; for
    // Hertz and harmonics the cutoff and the bandwidth take its ranges and
    // keep their pitch, converted at the reference fundamental
    // (FrequencyUnits.h). Other mappings are only stored.
    void SetFreqMapping(FreqMapping mapping);

    // The preview of a filter type, shape and "Curve" value on the axes 0..2
    // by 0..2; a type outside 0..3 leaves the curve as it was.
    static void ConvertFilterToMultiSegmentCurve(MultiSegmentCurve* curve,
                                                 FilterCC::FilterType type, CurveType shape,
                                                 float curveShape);

    FilterCC* Module() const { return fModule; }
    UIMIDIParameter* FrequencyRow() const { return fRows[0]; }
    UIMIDIParameter* BandwidthRow() const { return fRows[1]; }
    UIMIDIParameter* CurveRow() const { return fRows[2]; }
    UIUniversalController* TypeChooser() const { return fType; }
    UIUniversalController* ShapeChooser() const { return fShape; }
    UIUniversalController* ModeChooser() const { return fMode; }
    UICurveEditor* Preview() const { return fPreview; }
    MultiSegmentCurve const& PreviewCurve() const { return fPreviewCurve; }

private:
    void RebuildPreview();
    void FollowShape();

    FilterCC* fModule = nullptr; // not owned
    MultiSegmentCurve fPreviewCurve;
    UIMIDIParameter* fRows[3] = {}; // in the column, as the choosers and the preview
    UIUniversalController* fType = nullptr;
    UIUniversalController* fShape = nullptr;
    UIUniversalController* fMode = nullptr;
    UICurveEditor* fPreview = nullptr;
};
