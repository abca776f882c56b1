/*
 * Keeps the horizontal view, axis maximum and amplitude zoom shared by the spectral editors, and
 * converts between proportions, pixels, frequencies and amplitudes from them. The setters store a
 * view value and ask for a repaint, and the conversions read the stored state at each call. The
 * axis maximum is worked out on demand and cached, so a changed set shows on the axis only after
 * RecalculateMaxFrequency. The amplitude zoom is likewise a snapshot of frame height and largest
 * amplitude that RecalculateAmplitudeZoom must refresh. Binding a set with a reset runs both.
 */
#include "editor/spectral/SpectralEditorBase.h"

#include "editor/spectral/SpectralEditorView.h"
#include "engine/partials/Partials.h"
#include "framework/RenderingKit/PText2.h"
#include "ui/sdl/UICursor.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>

SpectralEditorBase::SpectralEditorBase(PRect frame, UIFlags flags)
    : UIElement(frame, nullptr, flags, 1, kNoLimit, 1, kNoLimit, 0, 0),
      scale_text(new PText2("", nullptr, 0xFF000000u))
{
}

// The ruler is not taken over and stays null, so RecalculateMaxFrequency on the copy leaves the
// other editor's ruler alone. The text object is created anew because each editor deletes its own.
SpectralEditorBase::SpectralEditorBase(UIFlags flags, const SpectralEditorBase& other)
    : UIElement(other.Frame(), nullptr, flags, 1, kNoLimit, 1, kNoLimit, 0, 0),
      explicit_maximum(other.explicit_maximum), cached_maximum(other.cached_maximum),
      scale_kind(other.scale_kind), view_from(other.view_from), view_to(other.view_to),
      amplitude_scale(other.amplitude_scale), zoom_height(other.zoom_height),
      scale_text(new PText2("", nullptr, 0xFF000000u))
{
}

SpectralEditorBase::~SpectralEditorBase()
{
    delete scale_text;
}

// --- FrequencyScaleTarget --------------------------------------------------------------

void SpectralEditorBase::SetFrom(float from)
{
    view_from = from;
    Invalidate();
}

void SpectralEditorBase::SetTo(float to)
{
    view_to = to;
    Invalidate();
}

void SpectralEditorBase::SetFromTo(float from, float to, bool now)
{
    view_from = from;
    view_to = to;
    if (now)
        Invalidate(Frame(), false, 1);
    else
        Invalidate();
}

void SpectralEditorBase::SetFrequencyScaleKind(FrequencyScaleKind kind)
{
    scale_kind = kind;
    Invalidate();
}

// The minimum is ignored. Zero or a negative maximum is stored but not in force, so the axis falls
// back to the maximum taken from the set.
void SpectralEditorBase::SetHorizontalRange(float, float maximum)
{
    // A maximum that is no finite number would put everything at one end of
    // the axis (or nowhere); it clears the explicit maximum instead.
    explicit_maximum = std::isfinite(maximum) ? maximum : 0;
}

float SpectralEditorBase::HorizontalRangeMax()
{
    // The maximum in force: an explicit one that is no positive number (a
    // NaN, say) is not in force, and the ruler would show it as its
    // harmonic count.
    return CalculateMaximumFrequency();
}

bool SpectralEditorBase::AcceptsFrequencyScaleKind(FrequencyScaleKind kind) const
{
    // The folded kinds (harmonic or note in one octave, time) map nothing.
    return (kind >= kFrequencyScaleLinear && kind <= kFrequencyScaleLog2C) ||
           kind == kFrequencyScaleHarmonics;
}

// --- binding ---------------------------------------------------------------------------------

void SpectralEditorBase::ShowBoundSet(const Partials* own, bool reset)
{
    band_start = 0;
    band_end = 0;
    // Taken before the maximum goes to the ruler, so that the ruler shows
    // the axis the set is drawn on.
    if (own != nullptr && own->harmonic_mode == 0 && std::isfinite(own->editor_setting) &&
        own->editor_setting > 0)
        explicit_maximum = own->editor_setting;
    // Without a reset the view, the zoom and the cached maximum stay as they were, so the user's
    // place on the axis survives the new binding.
    if (reset) {
        view_from = 0;
        view_to = 1;
        RecalculateAmplitudeZoom();
        RecalculateMaxFrequency();
    }
    Invalidate();
}

// --- range and scaling ---------------------------------------------------------------------

float SpectralEditorBase::HighestFrequency(const Partials& set) const
{
    return spectral_view::HighestPartialFrequency(set);
}

// The explicit maximum wins over the cache, and the cache over a fresh scan of the active set. A
// highest frequency of 440.3 gives 441, and one of 7.2 gives 10.
float SpectralEditorBase::CalculateMaximumFrequency()
{
    if (explicit_maximum > 0)
        return explicit_maximum;
    if (cached_maximum > 0)
        return cached_maximum;
    if (!HasSource())
        return 1;
    const Partials* set = ActivePartials();
    const float highest = set != nullptr ? HighestFrequency(*set) : 0;
    const float maximum = std::ceil(std::max(highest, 10.0f));
    // Caching the 10 here would keep it in force after a keyframe appears.
    if (set == nullptr)
        return maximum; // no keyframe at the active index: not cached
    cached_maximum = maximum;
    return maximum;
}

void SpectralEditorBase::RecalculateMaxFrequency()
{
    // Zero marks the cache as empty, which forces the scan below unless an explicit maximum is in
    // force.
    cached_maximum = 0;
    const float maximum = CalculateMaximumFrequency();
    if (ruler != nullptr) {
        ruler->SetMax(maximum);
        ruler->Invalidate();
    }
}

void SpectralEditorBase::RecalculateAmplitudeZoom()
{
    const float h = fFrame.Height();
    maximum_amplitude = CalculateMaximumAmplitude();
    // Two pixels of the height are left out: a height of 102 and a largest amplitude of 2 give 50
    // pixels per unit. A frame of height 2 or less counts as 10 pixels, which keeps the scale from
    // becoming zero or negative.
    amplitude_scale = (h - 2 > 0 ? h - 2 : 10) / maximum_amplitude;
    zoom_height = h;
}

// --- conversions ------------------------------------------------------------------------------

float SpectralEditorBase::ProportionToFrequency(float p)
{
    return spectral_view::FrequencyAt(scale_kind, p, CalculateMaximumFrequency());
}

// The result depends on the visible range, whereas ProportionToFrequency takes no account of it,
// so the two are no inverses while the view is zoomed.
float SpectralEditorBase::FrequencyToProportion(float f)
{
    return spectral_view::ViewPositionOf(scale_kind, f, CalculateMaximumFrequency(), view_from,
                                         view_to);
}

float SpectralEditorBase::ProportionToPixelsWithoutRounding(float q) const
{
    return q * fFrame.Width();
}

// Rounds to the nearest pixel: 0.333 of a width of 200 is 66.6 and gives 67. The result is an
// offset, without the frame's left edge added.
float SpectralEditorBase::ProportionToPixels(float q) const
{
    return std::floor(q * fFrame.Width() + 0.5f);
}

float SpectralEditorBase::ProportionToPixelsRulerWithoutRounding(float q) const
{
    return q * fFrame.Width();
}

float SpectralEditorBase::ProportionToPixels_SelectionProportion(float p) const
{
    return spectral_view::OffsetOfProportion(fFrame, p, view_from, view_to);
}

float SpectralEditorBase::PixelsToProportion(float dx, float from, float to, bool clamp) const
{
    return spectral_view::ProportionAtOffset(fFrame, dx, from < 0 ? view_from : from,
                                             to < 0 ? view_to : to, clamp);
}

float SpectralEditorBase::PixelsToProportionRuler(float dx) const
{
    return spectral_view::RulerProportionAtOffset(fFrame, dx);
}

float SpectralEditorBase::AmplitudeToPixelsWithoutRounding(float a) const
{
    return spectral_view::HeightOf(
        {amplitude_scale, maximum_amplitude, zoom_height, fFrame.top, fFrame.bottom}, a);
}

// Rounds down, not to the nearest pixel as ProportionToPixels does, so 12.9 gives 12.
float SpectralEditorBase::AmplitudeToPixels(float a) const
{
    return std::floor(AmplitudeToPixelsWithoutRounding(a));
}

float SpectralEditorBase::PixelsToAmplitude(float h) const
{
    return spectral_view::AmplitudeOf(
        {amplitude_scale, maximum_amplitude, zoom_height, fFrame.top, fFrame.bottom}, h);
}

// --- context menu ----------------------------------------------------------------------------

void SpectralEditorBase::OpenContextMenu(PPoint point, int index)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    // The rectangle has no size, so the press point alone places the menu. The menu is generated
    // only once a window is known to exist.
    window->OpenStandardModalLayer(PRect(point.x, point.y, point.x, point.y), UISide(0),
                                   GenerateContextMenu(point, index), true, -1, -1, nullptr,
                                   nullptr);
}

// --- hover -----------------------------------------------------------------------------------

bool SpectralEditorBase::HoverLeavingOrOverScale(PPoint point, UITransitMode transit)
{
    const int mode = int(transit);
    if (mode == 3) {
        UICursor::SetTo(kCursorArrow, Window());
        cursor_shape = kCursorArrow;
        UnlightScaleStrip();
        return true;
    }
    // Forgets the remembered cursor by going back to the value a new editor starts with.
    if (mode == 2)
        cursor_shape = -1;
    if (point.x < fFrame.left + kScaleStripWidth) {
        // Repaints only when the strip's state changes, not at each pointer move over it.
        if (scale_hover == 0) {
            scale_hover = 1;
            Invalidate(false);
        }
        return true;
    }
    // A strip that is still lit stays lit here; the caller puts it out with UnlightScaleStrip.
    return false;
}

void SpectralEditorBase::UnlightScaleStrip()
{
    if (scale_hover != 0) {
        scale_hover = 0;
        Invalidate(false);
    }
}
