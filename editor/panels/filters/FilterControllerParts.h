#pragma once

#include "engine/shaping/FreqEnvelope.h"

#include "engine/shaping/MultiSegmentCurve.h"
#include <cstdint>
#include <functional>

class MIDIParameter;
class PartialProcessor;
class UICurveEditor;
class UIMIDIParameter;
class UIUniversalController;
class UIElement;
class shared_mutex;

// What the Filter CC and Resonance CC panels share: the mode switch between
// harmonic numbers and Hertz, the shape chooser and the small preview.

// The mode chooser's work. `stored` (the module's mapping member) becomes
// `mapping`; for Hertz and harmonics the frequency and the bandwidth then
// take the unit's ranges, and with `convert` their set
// values are converted from the unit before (at the reference fundamental
// of FrequencyUnits.h), so that a cutoff keeps sounding where it was.
// Other mappings are only stored. Runs under the module's sound mutex (the
// audio thread reads the ranges) and, outside it, the rows' window's view
// lock (the rows draw the ranges and formats; the chooser reports on the
// input thread without the lock), both taken here, the view lock first.
// The rows are told afterwards, still under the view lock.
void ApplyFrequencyUnits(PartialProcessor* module, FreqMapping& stored, FreqMapping mapping,
                         MIDIParameter& frequency, MIDIParameter& bandwidth, bool convert,
                         UIMIDIParameter* frequencyRow, UIMIDIParameter* bandwidthRow);

// The mode chooser: "Frequency" (0) and "Harmonics" (3).
UIUniversalController* MakeFrequencyModeChooser(FreqMapping value, const char* help);
// The shape chooser: "Exponential", "Exponential Connecting", "Sinc" and
// "Brickwall".
UIUniversalController* MakeFilterShapeChooser(int value);
// The non-editable preview editor on `curve` (owned by the caller), `size`
// pixels high and up to `size` wide.
UICurveEditor* MakeFilterPreview(MultiSegmentCurve* curve, float size, const char* help);
// The view lock of the window `element` is in (null outside a window):
// previews are rebuilt under it, as the main thread draws them.
shared_mutex* WindowViewLock(UIElement* element);
// Runs `build` on the preview's curve under the view lock of the
// preview's window, then, still under it, has the preview drawn again.
void RebuildFilterPreview(UICurveEditor* preview, const std::function<void()>& build);
// The controller panel's column: the mode chooser's line, then the rows
// (below `typeLine` where given) beside the preview, then the shape
// chooser's line. The labels end at `labelWidth`.
void AddFilterControllerLines(UIElement* column, float labelWidth, UIUniversalController* mode,
                              UIElement* typeLine, UIMIDIParameter* const* rows, int rowCount,
                              UICurveEditor* preview, UIUniversalController* shape);
// The falling flank that mirrors a rising shape (see CurveType): 6, 1, 4, 5
// for 0..3, any other value itself.
CurveType MirroredFilterShape(int shape);
// The "Curve" row only applies to the exponential shapes.
bool FilterShapeUsesCurve(int shape);
// The mode chooser of the harmonic level modules: "Change" (0) and
// "Replace" (1); a choice sets `mode` to whether the value is not 0.
UIUniversalController* MakeHarmonicLevelModeChooser(std::int32_t& mode);
