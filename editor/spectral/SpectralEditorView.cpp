// What the spectral editors draw alike: the axes, the waveform preview and
// the amplitude scale.

#include "editor/spectral/SpectralEditorView.h"

#include "editor/shell/EditorSharedPreferences.h"
#include "editor/spectral/UICurveEditor.h"
#include "engine/partials/Conversions.h"
#include "engine/partials/Partials.h"
#include "framework/KernelKit/PLock.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PLineDrawing.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/containers/UIBorder.h"
#include "ui/elements/UIElement.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIURLString.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace spectral_view
{

namespace
{

constexpr std::uint32_t kWaveformToken = 0x120000;
constexpr std::uint32_t kScaleToken = 0x1D0000;
constexpr std::uint32_t kScaleHoverToken = 0x1E0000;
constexpr std::uint32_t kDropKind = 0x5F445250; // '_DRP'
constexpr std::uint32_t kMenuItemColour = 0xF30000;

// Mapping onto a rectangle one unit wide makes the curve editor's pixel mappings answer a
// proportion of the view instead of a column.
const PRect kUnitRect(0, 0, 1, 1);

} // namespace

// HeightOf and AmplitudeOf divide by this span, so a setting of zero or less must not reach them.
float DecibelSpan()
{
    return number_of_decibels_to_display > 0 ? float(number_of_decibels_to_display) : 60.0f;
}

float FrequencyAt(FrequencyScaleKind kind, float p, float maximum)
{
    switch (kind) {
    case kFrequencyScaleLinear:
    case kFrequencyScaleHarmonics:
        // With a maximum of 8000, p = 0.25 gives 2000 Hz.
        return maximum * p;
    case kFrequencyScaleLog10:
        // log(maximum) would be 0 or negative: the whole axis is one value.
        if (!(maximum > 1))
            return maximum;
        // This is maximum to the power p: a maximum of 10000 gives 100 at p = 0.5, and 1 rather
        // than 0 at p = 0.
        return std::pow(10.0f, std::log10(maximum) * p);
    case kFrequencyScaleLog2Hz:
    case kFrequencyScaleLog2A:
    case kFrequencyScaleLog2C:
        // The negated test also catches a NaN maximum, which is handed back as it is.
        if (!(maximum > 1))
            return maximum;
        // The base cancels out, so this is the same curve as the log10 case: a maximum of 1024
        // gives 32 at p = 0.5.
        return std::exp2(std::log2(maximum) * p);
    default:
        return 0;
    }
}

float ViewPositionOf(FrequencyScaleKind kind, float f, float maximum, float from, float to)
{
    switch (kind) {
    case kFrequencyScaleLinear:
    case kFrequencyScaleHarmonics:
        // The linear mapping takes the view's edges in Hz, so the proportions are multiplied out
        // here; the logarithmic mappings below take the maximum and the bare proportions.
        return UICurveEditor::ValueToLinearX(f, kUnitRect, from * maximum, to * maximum);
    case kFrequencyScaleLog10:
        if (!(maximum > 1))
            return 0;
        return UICurveEditor::ValueToLog10X(f, kUnitRect, maximum, from, to);
    case kFrequencyScaleLog2Hz:
    case kFrequencyScaleLog2A:
    case kFrequencyScaleLog2C:
        if (!(maximum > 1))
            return 0;
        return UICurveEditor::ValueToLog2X(f, kUnitRect, maximum, from, to);
    default:
        return 0;
    }
}

float ProportionAtOffset(PRect frame, float dx, float from, float to, bool clamp)
{
    const float w = frame.Width();
    // For a frame 200 wide showing 0.25 to 0.75, dx = 50 gives 0.25 + 0.5 * 50 / 200 = 0.375.
    // Without clamping, an offset outside the frame gives a proportion outside from..to.
    float p = w > 0 ? from + (to - from) * dx / w : from;
    if (clamp)
        p = std::clamp(p, 0.0f, 1.0f);
    return p;
}

float OffsetOfProportion(PRect frame, float p, float from, float to)
{
    const float span = to - from;
    if (!(span != 0))
        return 0;
    // Undoes ProportionAtOffset: 0.375 in a view of 0.25 to 0.75 on 200 pixels gives 50. Adding a
    // half and flooring rounds the same way left of the frame, where a cast to int would round
    // toward zero.
    return std::floor((p - from) / span * frame.Width() + 0.5f);
}

float RulerProportionAtOffset(PRect frame, float dx)
{
    const float w = frame.Width();
    return w > 0 ? std::clamp(dx / w, 0.0f, 1.0f) : 0.0f;
}

float HighestPartialFrequency(const Partials& set)
{
    float highest = 0;
    for (int i = 0; i < set.GetPartialCount(); i++) {
        // Frequencies that are no finite number are left out: an axis
        // ending at infinity would put everything at 0.
        const float f = set.GetFrequency(i);
        if (std::isfinite(f))
            highest = std::max(highest, f);
    }
    return highest;
}

float HeightOf(const AmplitudeAxis& axis, float a)
{
    if (use_dB_for_amplitude == 0)
        return a * axis.scale;
    const float n = DecibelSpan();
    const float d = GainTodB(a / axis.maximum, -100);
    // Written as a negated test so that a NaN level also ends at height 0.
    if (!(d >= -n))
        return 0;
    // The top two pixels stay free, and y grows downward. With top 0, bottom and zoom_height 102
    // and a span of 60, the maximum (0 dB) lies at y = 2, height 100; half of it (about -6 dB)
    // lies near y = 12, height 90.
    const float y = axis.top + 2 - d * (axis.zoom_height - 2) / n;
    // When the zoom was made for a taller frame than the present one, a quiet level can fall below
    // the bottom edge; it counts as height 0 rather than a negative one.
    return y > axis.bottom ? 0 : axis.bottom - y;
}

float AmplitudeOf(const AmplitudeAxis& axis, float h)
{
    if (use_dB_for_amplitude == 0)
        return axis.scale != 0 ? h / axis.scale : 0;
    const float n = DecibelSpan();
    // A zoom height of 2 or less would make the division below divide by zero or flip its sign, so
    // 10 pixels stand in.
    const float range = axis.zoom_height - 2 > 0 ? axis.zoom_height - 2 : 10;
    // Height 100 with a range of 100 and a span of 60 gives 60 - 60 = 0 dB, the maximum again.
    // This undoes HeightOf as long as bottom - top equals zoom_height.
    return dBToGain(h / (range / n) - n, -100) * axis.maximum;
}

ScopedClip::ScopedClip(PBufferWindow* buffer, PRect area) : fBuffer(buffer), fSaved(buffer->clip)
{
    PRect narrowed = fSaved & area;
    // Where the areas don't overlap, one fixed rectangle with its right and bottom before its left
    // and top replaces whatever the intersection produced.
    if (!narrowed.IsValidAndNotEmpty())
        narrowed = PRect(0, 0, -1, -1);
    fBuffer->clip = narrowed;
}

ScopedClip::~ScopedClip()
{
    // Puts back the clip found at construction, so nested scopes on one buffer must end in reverse
    // order, as local variables do.
    fBuffer->clip = fSaved;
}

void RenderPreview(const Partials& set, float* out, bool normalise)
{
    std::fill(out, out + kPreviewSamples, 0.0f);
    Partials copy(Partials::NoPartials{});
    set.CopyTo(copy, kPreviewLimitHz, kPreviewFundamental, true);
    if (normalise)
        copy.RecalculateAmplitudes();
    copy.SetBaseFrequency(kPreviewFundamental, kPreviewRate, true);
    copy.CopyToNextState(copy);
    copy.RenderFloat(kPreviewSamples, out);
}

void DrawWaveform(PBufferWindow* buffer, PRect frame, const float* samples)
{
    // Samples within -1 to 1 stay in the upper half: a height of 400 gives an amplitude of 90
    // around a centre at 100, so the line runs from 10 to 190.
    const float amplitude = frame.Height() * 0.5f * 0.45f;
    if (amplitude < 10)
        return;
    const std::uint32_t colour = p_resolve_color(kWaveformToken);
    const float centre = std::floor(frame.top + frame.Height() * 0.25f);
    // Samples per pixel. Dividing by the amplitude stretches the wave sideways as it grows in
    // height, which keeps its proportions: amplitude 90 advances about 1.11 samples per pixel, so
    // 2048 samples cover about 1843 pixels.
    const float step = 100 / amplitude;
    auto yOf = [&](float v) { return std::floor(centre - v * amplitude + 0.5f); };
    float position = 0;
    float previous = yOf(samples[0]);
    for (float x = frame.left + 1; x < frame.right; x += 1) {
        position += step;
        const int index = int(position + 0.5f);
        // A wide frame runs out of samples before it runs out of pixels; the test must come before
        // samples[index] is read.
        if (index >= kPreviewSamples)
            break;
        const float y = yOf(samples[index]);
        draw_antialiased_line_width(buffer, x - 1, previous, x, y, colour, 1, kDrawModeBlend);
        previous = y;
    }
}

void DrawAmplitudeScale(PBufferWindow* buffer, PRect frame, bool hover, float scale, PText2* text)
{
    if (frame.Height() < 60)
        return;
    const std::uint32_t colour = hover ? kScaleHoverToken : kScaleToken;
    if (use_dB_for_amplitude != 0) {
        const float top = float(dB_for_maximum_amplitude);
        UICurveEditor::RenderVerticalScale(buffer, frame, colour, top - DecibelSpan(), top, " dB",
                                           text);
    } else if (scale > 0) {
        // A height of 300 at 150 pixels per unit labels the scale from 0 to 2. The test above
        // keeps a zero scale out of this division.
        UICurveEditor::RenderVerticalScale(buffer, frame, colour, 0, frame.Height() / scale,
                                           nullptr, text);
    }
}

void DeselectPartialsAndNoiseSegments(Partials& set)
{
    set.DeselectAll();
    for (int n = 0; n < set.noise_segments.CountItems(); n++)
        if (NoiseSegment* segment = set.noise_segments.ItemAt(n); segment != nullptr)
            segment->selected = false;
}

UIElement* MenuLink(const char* text, std::function<void()> action)
{
    auto* link = new UIURLString(text, static_cast<PMessage*>(nullptr), nullptr, kMenuItemColour);
    // The handler owns the moved action, so it lives as long as the handler does. An empty action
    // would throw std::bad_function_call on the press.
    link->OnPress([action = std::move(action)](UIURLString*) { action(); });
    return link;
}

UIElement* MenuSeparator()
{
    return new UIBorder(BorderSeparatorKind(1), 1, 64000);
}

void CloseMenuLater(UIWindowBase* window)
{
    if (window == nullptr)
        return;
    (void)window->PostLambda([window] {
        // Taken when the posted lambda runs, not when the request is made.
        AutoLock lock(window->ViewHierarchyLocker());
        window->RemoveTopLayer(true);
    });
}

float TextWidth(const char* text)
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (PFontEngine* engine = PFontEngine::Default(); engine != nullptr)
        engine->GetTextSize(text, &width, &height, nullptr);
    return float(width);
}

void ShowNumber(UITextControl* field, float value)
{
    char text[64];
    // The largest float prints 39 digits before the point and six after; with sign and terminator
    // that is 48 characters, so the buffer holds any value.
    std::snprintf(text, sizeof text, "%f", double(value));
    field->SetText(text);
}

void AcceptDrops(std::uint32_t (&kinds)[4])
{
    for (std::uint32_t& kind : kinds)
        if (kind == 0 || kind == kDropKind) {
            kind = kDropKind;
            // Without the break every free slot would be filled. A repeated call stops at the slot
            // filled before, and four slots taken by other kinds stay as they are.
            break;
        }
}

void ForwardDrop(UIElement* editor, PPoint point, PMessage* message)
{
    UIElement* panel = editor->Parent();
    // A parent chain that ends early leaves panel null, and the drop is then ignored.
    for (int i = 0; i < 2 && panel != nullptr; i++)
        panel = panel->Parent();
    if (panel != nullptr)
        panel->MessageDropped(point, message);
}

} // namespace spectral_view
