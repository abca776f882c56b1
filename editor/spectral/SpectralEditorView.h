#pragma once

#include "editor/spectral/FrequencyScale.h"
#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"

#include <cstdint>
#include <functional>
#include <mutex>

class Partials;
class PBufferWindow;
class PMessage;
class PText2;
class UIElement;
class UITextControl;
class UIWindowBase;

// What the partial editor and the noise editor draw alike: the frequency
// axis, the amplitude axis (linear or in decibels, as the shared display
// settings say), the waveform preview and the amplitude scale. Callers
// hold the window's view-hierarchy lock; nothing here keeps state.
namespace spectral_view
{

// Samples of the waveform preview, its fundamental and rate, and the
// highest frequency it plays (Hz).
constexpr int kPreviewSamples = 2048;
constexpr float kPreviewFundamental = 220;
constexpr float kPreviewRate = 44100;
constexpr int kPreviewLimitHz = 22050;

// The decibel span of the amplitude axis; a setting that is no positive
// span (a damaged preference) counts as the default 60.
float DecibelSpan();

// The frequency at proportion p of the whole axis of maximum `maximum`.
// Kinds other than 0 to 4 and 10 give 0; a logarithmic axis whose maximum
// is 1 or less (nothing to spread over) gives the maximum.
float FrequencyAt(FrequencyScaleKind kind, float p, float maximum);
// The view position (0 at the left edge of from..to, 1 at its right) of
// frequency f. 0 for the kinds above, for a logarithmic axis whose maximum
// is 1 or less and for an empty view.
float ViewPositionOf(FrequencyScaleKind kind, float f, float maximum, float from, float to);

// Pixel offsets within an editor's frame and proportions of the whole
// axis, for a view showing from..to: the proportion at offset dx (held to
// 0..1 with `clamp`; `from` for a frame without width), the offset of
// proportion p rounded to a whole pixel (0 for an empty view), and the
// ruler's mapping of dx over the whole axis (held to 0..1).
float ProportionAtOffset(PRect frame, float dx, float from, float to, bool clamp);
float OffsetOfProportion(PRect frame, float p, float from, float to);
float RulerProportionAtOffset(PRect frame, float dx);
// The highest finite frequency among the set's partials; 0 without any.
float HighestPartialFrequency(const Partials& set);

// The amplitude axis of an editor: pixels per amplitude unit (linear), the
// amplitude at the top, the frame height the zoom was made for and the
// frame's top and bottom edges.
struct AmplitudeAxis {
    float scale = 1;
    float maximum = 1;
    float zoom_height = 0;
    float top = 0;
    float bottom = 0;
};
// Height above the bottom edge of amplitude a, unrounded.
float HeightOf(const AmplitudeAxis& axis, float a);
// The amplitude at height h above the bottom edge.
float AmplitudeOf(const AmplitudeAxis& axis, float h);

// Narrows the clipping rectangle to `area` for a scope: a loud waveform, a
// band reaching past the view or a stale zoom would otherwise draw over the
// editor's neighbours.
class ScopedClip
{
public:
    ScopedClip(PBufferWindow* buffer, PRect area);
    ~ScopedClip();
    ScopedClip(const ScopedClip&) = delete;
    ScopedClip& operator=(const ScopedClip&) = delete;

private:
    PBufferWindow* fBuffer;
    PRect fSaved;
};

// kPreviewSamples samples of `set` played at the preview's fundamental and
// rate into `out` (zeroed first). Reads the set only: the copy it renders
// takes the set's amplitude sum as it is, or with `normalise` divides by
// its own sum of amplitudes (a noise set is played unnormalised).
void RenderPreview(const Partials& set, float* out, bool normalise = false);
// The preview's samples as a line across the upper half of `frame`.
void DrawWaveform(PBufferWindow* buffer, PRect frame, const float* samples);
// The amplitude scale along the left edge: decibels while the display is
// in decibels, else 0 to what the frame's height shows at `scale` pixels
// per unit. Nothing below 60 pixels.
void DrawAmplitudeScale(PBufferWindow* buffer, PRect frame, bool hover, float scale, PText2* text);

// Clears the selection of every partial and every noise section of `set`:
// a press that starts a new selection in either editor starts it for both
// (the wheel over empty space scales whatever is selected).
void DeselectPartialsAndNoiseSegments(Partials& set);

// Runs `edit` holding `mutex` (a sound's), or unlocked where there is none
// (a module in no sound).
template <typename Edit> void RunLocked(std::mutex* mutex, Edit&& edit)
{
    std::unique_lock<std::mutex> lock;
    if (mutex != nullptr)
        lock = std::unique_lock<std::mutex>(*mutex);
    edit();
}

// Context menus: an item (a link in the menu colour that runs `action`),
// a separator, and the menu's removal once the press that chose an item
// has returned (removing it from inside the handler would delete the link
// that runs it; a window that quits first drops the request).
UIElement* MenuLink(const char* text, std::function<void()> action);
UIElement* MenuSeparator();
void CloseMenuLater(UIWindowBase* window);

// Value editors: the width of `text` in the default font (0 without
// one), and a field showing `value` ("%f").
float TextWidth(const char* text);
void ShowNumber(UITextControl* field, float value);

// The drop kind the spectral editors accept, added to an element's kinds.
void AcceptDrops(std::uint32_t (&kinds)[4]);
// A drop on an editor goes to its module panel, three levels up.
void ForwardDrop(UIElement* editor, PPoint point, PMessage* message);

} // namespace spectral_view
