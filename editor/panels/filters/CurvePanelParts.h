#pragma once

#include "editor/spectral/FrequencyScale.h"

#include <cstdint>
#include <functional>
#include <mutex>

class FreqEnvelopeArray;
class MultiSegmentCurve;
class PartialProcessor;
class Timeline;
class UIBackground;
class UIButton;
class UICurveEditor;
class UIElement;
class UIPartialProcessor;

// The pieces the curve panels (Filter, Octave Filter, Tremolo, Vibrato)
// stack in their bodies: a tool bar, the curve editor over the frequency
// ruler, and the keyframe timeline with its time-mode button. The elements
// belong to the panel's tree; this only keeps pointers to them.
//
// Threads: built on the thread that builds the workspace; everything else
// on the window's threads under its view-hierarchy lock.
struct CurvePanelParts {
    // What the horizontal axis of a curve panel shows (its editing mode):
    // frequency in Hz (0 to half the sampling rate), partial numbers (0 to
    // the module's harmonic count), or either folded into one octave (1.0
    // to 2.0). Modes 1 and 3 go with the keyframes' harmonic mapping, 0 and
    // 2 with any other.
    static constexpr int kEditFrequency = 0;
    static constexpr int kEditPartials = 1;
    static constexpr int kEditFrequencyOctave = 2;
    static constexpr int kEditPartialsOctave = 3;

    UICurveEditor* editor = nullptr;
    FrequencyScale* ruler = nullptr;
    Timeline* timeline = nullptr;
    UIButton* time_mode_button = nullptr;
    UIButton* frequency_button = nullptr;
    UIButton* partials_button = nullptr;
    UIBackground* tool_bar = nullptr;
    UIElement* timeline_row = nullptr;

    // The editor on `curve` (hMin..hMax, vMin..vMax) with the minimum
    // height of 24, the ruler under it (maximum `max`, the editor's kind,
    // the harmonic-count entry on), the timeline on `array`, the time-mode
    // button and the tool bar holding the two mode buttons (icons 'fren'
    // and 'prtl') and a gap. The caller adds its own buttons to the bar.
    void Build(MultiSegmentCurve* curve, FreqEnvelopeArray* array, float hMin, float hMax,
               float vMin, float vMax, float max, FrequencyScaleKind kind,
               const char* frequencyHelp, const char* partialsHelp);
    // The tool bar, the editor, the ruler and the timeline row into the
    // panel's body, with the flags that let the ruler and the timeline
    // leave the layout when the panel is too low for them.
    void AssembleBody(UIBackground* body);
    // Shows or hides the timeline row; when that changed, the body is laid
    // out again inside its frame. Under the view lock.
    void ShowTimelineRow(UIElement* body, bool show);
    bool TimelineRowShown() const;
    // The mode buttons: frequency on unless `harmonic`, partials on when it.
    void ShowMapping(bool harmonic);
    // Live display on the editor, then on the timeline; the panel is
    // invalidated and its header's live-view button takes the state.
    void EnableLiveMode(UIPartialProcessor* panel, bool on);
    // The sound's mutex for the editor's and the timeline's structural
    // edits, and what the module needs to hear after them.
    void SetSoundMutex(std::mutex* mutex);
    // The panel's answers to its buttons: the time-mode button opens what
    // `timeModeMenu` makes (under the view lock) beside it; the mode buttons
    // pass `frequencyMode` and `partialsMode` to `setMode` under the view
    // lock.
    void ConnectButtons(std::function<UIElement*()> timeModeMenu,
                        std::function<void(int)> setMode, int frequencyMode, int partialsMode);

    // One mode's axis: the ruler's kind (sent on to the editor), its zoom
    // and kind switching, its bound harmonic count (`bindCount`: set to
    // `count`, else left alone), its maximum, a reset of the visible range
    // and the editor's horizontal range hMin..hMax.
    struct Axis {
        FrequencyScaleKind kind = kFrequencyScaleLinear;
        bool zoomable = true;
        bool switch_kind = true;
        bool bind_count = true;
        int* count = nullptr;
        float max = 1;
        float h_min = 0;
        float h_max = 1;
        // Octave modes set from and to directly before the reset.
        bool direct_from_to = false;
    };
    void ApplyAxis(const Axis& axis);
};

namespace curve_panel
{

// "Synth Background", registered by the workspace.
inline constexpr std::uint32_t kSynthBackground = 0x020000;
extern const char* const kTimeModeHelp;
// The help of the mode buttons: frequency in Hz, partial numbers.
extern const char* const kFrequencyModeHelp;
extern const char* const kPartialsModeHelp;

// Half the sampling rate of the module's sound, or 24000 without a sound
// or a rate.
float TopFrequency(PartialProcessor* module);
// The module's harmonic count as an axis length: at least 1.
float HarmonicAxis(int count);
// The mutex of the module's sound; null without one.
std::mutex* SoundMutexOf(PartialProcessor* module);
// The curve of the array's first keyframe; null without keyframes.
MultiSegmentCurve* FirstCurve(FreqEnvelopeArray& array);
// A fixed gap.
UIElement* FixedGap(float width, float height);
// A tool button of a radio group: it stays pressed when clicked again.
UIButton* CreateRadioToolButton(const char* label, unsigned icon, const char* help);
// Opens `content` in a standard modal layer beside the anchor (right, or
// left without room), without buttons; deleted when there is no window.
void OpenBeside(UIButton* anchor, UIElement* content, const char* title);

} // namespace curve_panel
