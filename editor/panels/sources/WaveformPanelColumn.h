#pragma once

#include "framework/UtilityKit/TArray.h"

#include <cstdint>
#include <functional>
#include <memory>

class Partials;
class UIButton;
class UIElement;
class UILineSegmentView;
class UIPartialProcessor;

// What the Waveforms and Wave Morpher panels share: the controls column
// they fill, the body they lay out and the one-period preview they show.

namespace waveform_panel
{

// The preview's cycle: a fundamental of 10 Hz at 10240 samples per second,
// so that 1024 samples hold exactly one period.
inline constexpr int kCycleSamples = 1024;
inline constexpr float kCycleFundamental = 10.0f;
inline constexpr float kCycleRate = 10240.0f;

inline constexpr std::uint32_t kSynthBackground = 0x020000;
inline constexpr std::uint32_t kLabelColour = 0xFF0000; // "Label color"

inline constexpr const char* kAutoAdjustHelp =
    "Adjust gain levels to avoid clipping.\nPlease note that if the waveform clips in the "
    "preview,\nthat does not mean that the preset sound will also clip.\nOther modules and "
    "the preset volume will affect the volume.";
inline constexpr const char* kHarmonicsHelp = "Set the number of harmonics";

// The width of every label of the column: "Octaves Damping" in the default
// font, plus 16.
float ColumnLabelWidth();

// The column: "Synth Background", vertical, margins of 10, removed when
// sized below its minimum, as wide as it wants and at least 200 high.
UIElement* CreateColumn();
// `child` behind a label of the column's width.
UIElement* Labelled(const char* label, float labelWidth, UIElement* child);
// The fixed gap before the buttons and the filler after them.
UIElement* CreateGap();
UIElement* CreateFiller();
// A text button of the column's bottom: weight 0, not resized vertically.
UIButton* CreateColumnButton(const char* label, const char* help);
// The panel's preview of one period; presses pass through it.
UILineSegmentView* CreatePreviewView();
// The body's one row: column, separator, preview side.
void FillBody(UIElement* body, UIElement* column, UIElement* previewSide);

// The workspace keeps a panel at the proportions of its reference size:
// the panel's reference height grows to what the column needs, so that the
// column (which goes when sized below its minimum) is shown.
void KeepColumnShown(UIPartialProcessor* panel, UIElement* column);

// Runs a control's change where it may wait for the sound's mutex, which
// rendering holds for a whole block, and always under the window's
// view-hierarchy lock (the change updates the panel's elements; lock order:
// the view lock, then the sound's mutex). A change reported on the
// window's main thread (the wheel's, the host's thread, which must not
// wait) goes to the window's looper; the task takes the lock first and then
// skips the change when the panel (`alive`, which expires as the panel is
// deleted under that lock) has gone. Any other thread (a press's, on the
// input thread, which reports without the lock) runs it at once under the
// lock.
void RunOffMainThread(UIElement* control, const std::weak_ptr<char>& alive,
                      std::function<void()> change);

// Renders one period of `set`, harmonics in editing form (phases in
// cycles), into `samples` (kCycleSamples values); the set is left in
// rendering form, its phases in table units. The set is used up.
void RenderCycle(Partials& set, TArray<float>& samples);
// Hands one rendered period and the set's partials (rendering form) to the
// view, scaled to `fixedMaximum` (0: the set's largest amplitude), and
// invalidates it.
void ShowCycle(UILineSegmentView* view, const TArray<float>& samples, const Partials& set,
               float fixedMaximum);

} // namespace waveform_panel
