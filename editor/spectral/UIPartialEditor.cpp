// The partial editor: binding, the axis maximum, the coordinate mapping, the
// waveform preview and drawing.

#include "editor/spectral/UIPartialEditor.h"

#include "editor/shell/EditorSharedPreferences.h"
#include "editor/spectral/SpectralEditorView.h"
#include "editor/spectral/UICurveEditor.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/partials/Conversions.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PColorSpace.h"
#include "framework/RenderingKit/PLineDrawing.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include <algorithm>
#include <cmath>

namespace
{

// The editor and the view copy differ in one bit: 0x5A ^ 0x4A = 0x10, the help text flag, which
// only an editor built on a module asks for.
constexpr UIFlags kEditorFlags = UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS |
                                 UI_SHOW_HELP_TEXT | UI_WILL_DRAW; // 0x5A
constexpr UIFlags kViewFlags =
    UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW; // 0x4A

// These are tokens, not colours. RenderBody passes the first four through p_resolve_color before
// drawing, while the two scale tokens go unresolved to UICurveEditor.
constexpr std::uint32_t kBackgroundToken = 0x100000;
constexpr std::uint32_t kBandToken = 0x110000;
constexpr std::uint32_t kUnselectedToken = 0x170000;
constexpr std::uint32_t kSelectedToken = 0x180000;
constexpr std::uint32_t kScaleToken = 0x1D0000;
constexpr std::uint32_t kScaleHoverToken = 0x1E0000;

using spectral_view::ScopedClip;

} // namespace

// --- construction and binding -------------------------------------------------------

UIPartialEditor::UIPartialEditor(SourcePartials* sourceIn)
    : SpectralEditorBase(PRect(0, 0, 1, 1), kEditorFlags),
      preview_buffer(kPreviewSamples, TArray<float>::kDefaultGrowthStep)
{
    // The count has to be kPreviewSamples from here on, because UpdatePreview and the fill below
    // write through Data() without checking a size.
    preview_buffer.SetCount(kPreviewSamples);
    std::fill(preview_buffer.Data(), preview_buffer.Data() + kPreviewSamples, 0.0f);
    SetSourcePartials(sourceIn, true);
    AddLayoutRule(UI_SET_MINH, 20);
    spectral_view::AcceptDrops(fAcceptedDropKinds);
}

// Leaves source null, so ActivePartials returns null and the view would draw no bars and a silent
// preview until SetSourcePartials is called.
UIPartialEditor::UIPartialEditor(UIPartialEditor* other)
    : SpectralEditorBase(kViewFlags, *other),
      preview_buffer(kPreviewSamples, TArray<float>::kDefaultGrowthStep)
{
    maximum_amplitude = other->maximum_amplitude;
    preview_buffer.SetCount(kPreviewSamples);
    std::fill(preview_buffer.Data(), preview_buffer.Data() + kPreviewSamples, 0.0f);
    spectral_view::AcceptDrops(fAcceptedDropKinds);
}

UIPartialEditor::~UIPartialEditor() = default;

// The argument is the module's own set, but later reads go through ActivePartials, which may give
// a keyframe's set instead.
void UIPartialEditor::SetSourcePartials(SourcePartials* sourceIn, bool reset)
{
    if (sourceIn == nullptr)
        return;
    source = sourceIn;
    // The hovered index counts into the previous set and could mark an unrelated bar in the new
    // one.
    hovered_partial = -1;
    preview_valid = 0;
    ShowBoundSet(&source->partials, reset);
}

// The index is stored unchecked. If no keyframe answers to it, ActivePartials returns null and
// drawing shows no bars.
void UIPartialEditor::SetActiveBreakpoint(int index)
{
    if (source != nullptr)
        source->active_keyframe = index;
    hovered_partial = -1;
    preview_valid = 0;
    Invalidate();
}

Partials* UIPartialEditor::ActivePartials() const
{
    return source != nullptr ? source->GetActivePartials() : nullptr;
}

// The pointer refers to a member of the Sound, so it is fetched for each edit and must not be kept
// beyond the sound's life.
std::mutex* UIPartialEditor::SoundMutex() const
{
    Sound* sound = source != nullptr ? source->GetSound() : nullptr;
    return sound != nullptr ? &sound->mutex : nullptr;
}

// Must not be called from inside a StructuralEdit: it takes the sound's mutex itself, and a
// std::mutex cannot be locked twice by one thread.
void UIPartialEditor::NotifyPartialsChanged()
{
    if (source == nullptr)
        return;
    StructuralEdit([this] {
        // The sum of the amplitudes that rendering divides by, and the lanes
        // past the last partial, follow every edit.
        if (Partials* set = ActivePartials(); set != nullptr)
            set->RecalculateAmplitudes();
        source->PartialsChanged(false);
    });
    // Reported outside the StructuralEdit, so a listener may run an edit of its own that takes the
    // sound's mutex.
    ReportChange();
}

// The bits are tested in a fixed order, however the caller combines them. The repair comes first
// so that zoom, axis maximum and module all see the repaired set. For example, 0x28 only marks the
// preview stale and repaints.
void UIPartialEditor::EditRefresh(int steps)
{
    if ((steps & kRefreshCheckConsistency) != 0)
        if (Partials* set = ActivePartials(); set != nullptr)
            StructuralEdit([set] { set->CheckConsistency(); });
    if ((steps & kRefreshAmplitudeZoom) != 0)
        RecalculateAmplitudeZoom();
    if ((steps & kRefreshMaxFrequency) != 0)
        RecalculateMaxFrequency();
    if ((steps & kRefreshPreview) != 0)
        preview_valid = 0;
    if ((steps & kRefreshNotify) != 0)
        NotifyPartialsChanged();
    if ((steps & kRefreshInvalidate) != 0)
        Invalidate();
}

// --- zoom and range ---------------------------------------------------------------------

float UIPartialEditor::CalculateMaximumAmplitude() const
{
    if (source == nullptr)
        return 1;
    // The floor keeps the maximum above zero for a silent set: amplitudes of 0.002 and 0.005 still
    // give 0.01. Without a module the result is 1 instead.
    float largest = 0.01f;
    if (const Partials* set = ActivePartials(); set != nullptr)
        for (int i = 0; i < set->GetPartialCount(); i++) {
            const float a = set->GetAmplitude(i);
            // An amplitude that is no finite number would make every bar
            // height 0 or undefined; it is left out of the zoom.
            if (std::isfinite(a))
                largest = std::max(largest, a);
        }
    return largest;
}

bool UIPartialEditor::HasSource() const
{
    return source != nullptr;
}

bool UIPartialEditor::HasSelectedPartials() const
{
    const Partials* set = ActivePartials();
    if (set == nullptr)
        return false;
    for (int i = 0; i < set->GetPartialCount(); i++)
        if (set->partial_records[i].selected)
            return true;
    return false;
}

// --- conversions ------------------------------------------------------------------------------

float UIPartialEditor::PhaseToPixelsWithoutRounding(float degrees) const
{
    // A full cycle spans the frame height less 2 pixels: in a frame 202 high, 90 degrees gives 90
    // / 360 * 200 = 50. Frames lower than 2 pixels give 0, not a negative height.
    return degrees / 360 * std::max(fFrame.Height() - 2, 0.0f);
}

float UIPartialEditor::PhaseToPixels(float degrees) const
{
    return std::floor(PhaseToPixelsWithoutRounding(degrees));
}

float UIPartialEditor::PixelsToPhase(float y) const
{
    const float h = fFrame.Height() - 2;
    // Uses the same height less 2 as PhaseToPixels, so 50 pixels in a frame 202 high give 90
    // degrees again. The 10 avoids a division by zero in a collapsed frame. The result is not held
    // to 0..360.
    return y * 360 / (h > 0 ? h : 10);
}

float UIPartialEditor::BarHeight(const Partials& set, int i) const
{
    // Left unrounded because RenderBody draws the fractional part as a fainter pixel on top of the
    // bar.
    return edit_target == 1 ? PhaseToPixelsWithoutRounding(set.GetPhaseDegrees(i))
                            : AmplitudeToPixelsWithoutRounding(set.GetAmplitude(i));
}

// --- drawing
// --------------------------------------------------------------------------------------

void UIPartialEditor::Render(PBufferWindow* buffer)
{
    const PRect frame = fFrame;
    // The amplitude zoom depends on the frame height, so a resize is caught here, before any bar
    // is measured.
    if (zoom_height != frame.Height())
        RecalculateAmplitudeZoom();
    // The phase scale reaches 2 pixels below the frame, down to the bars'
    // zero line; all else stays inside it.
    if (edit_target == 1) {
        PRect scale = frame;
        scale.bottom += 2;
        ScopedClip clip(buffer, scale);
        RenderBody(buffer);
    } else {
        ScopedClip clip(buffer, frame);
        RenderBody(buffer);
    }
}

void UIPartialEditor::RenderBody(PBufferWindow* buffer)
{
    const PRect frame = fFrame;
    // The alpha is forced to opaque because this colour also serves below as the base that the bar
    // tips are mixed with.
    const std::uint32_t background = p_resolve_color(kBackgroundToken) | 0xFF000000u;
    p_bufferfill_rectangle(buffer, frame, kDrawModeOpaque, background);

    // An empty band, with both ends equal, draws nothing.
    if (band_end > band_start) {
        const float x0 = frame.left + ProportionToPixels_SelectionProportion(band_start);
        const float x1 = frame.left + ProportionToPixels_SelectionProportion(band_end);
        p_bufferfill_rectangle(buffer, PRect(x0, frame.top, x1, frame.bottom) & frame,
                               kDrawModeOpaque, p_resolve_color(kBandToken));
    }

    {
        // While phases are edited the outer clip is 2 pixels taller, so the waveform needs this
        // narrower one. The block ends it before the scale is drawn, which may use those 2 pixels.
        ScopedClip clip(buffer, frame);
        RenderWaveform(buffer);
    }
    if (edit_target == 1) {
        RenderVerticalTicksForPhaseEditing(buffer);
    } else {
        RenderVerticalTicks(buffer);
    }

    ScopedClip clip(buffer, frame);
    if (const Partials* set = ActivePartials(); set != nullptr) {
        const std::uint32_t unselected = p_resolve_color(kUnselectedToken);
        const std::uint32_t selected = p_resolve_color(kSelectedToken);
        const float b = frame.bottom;
        ForEachBarInView(*set, [&](int i, float x, float h) {
            std::uint32_t colour =
                (set->partial_records[i].selected ? selected : unselected) | 0xFF000000u;
            const float whole = std::floor(h);
            // At least one pixel high, so a partial of zero amplitude or phase stays visible.
            const PRect bar(x, b - std::max(1.0f, whole), x + 1, b);
            if (i == hovered_partial) {
                colour = OverlayColor(colour, 0x60FFFFFFu) | 0xFF000000u;
                // Drawn before the bar itself: a half-transparent strip 3 pixels wide, whose
                // middle column the opaque bar then covers.
                p_bufferfill_rectangle(buffer, PRect(bar.left - 1, bar.top, bar.right + 1, b),
                                       kDrawModeBlend, (colour & 0xFFFFFFu) | 0x80000000u);
            }
            p_bufferfill_rectangle(buffer, bar, kDrawModeOpaque, colour);
            const float fraction = h - whole;
            // A height of 10.5 gives a solid bar of 10 pixels and one pixel above it with alpha
            // 127. Below a height of 1 this is skipped, since the bar was already raised to a full
            // pixel.
            if (h >= 1 && fraction > 0) {
                const std::uint32_t alpha = std::uint32_t(int(fraction * 255)) << 24;
                p_bufferfill_rectangle(buffer, PRect(x, bar.top - 1, x + 1, bar.top),
                                       kDrawModeOpaque,
                                       OverlayColor(background, (colour & 0xFFFFFFu) | alpha));
            }
        });
    }

    if (pencil_line_visible != 0) {
        const std::uint32_t colour = p_resolve_color(pencil_line_colour);
        // Starts at 1 because each segment joins a point to the one before it; a single point
        // draws nothing.
        for (int i = 1; i < pencil_line.CountItems(); i++) {
            const PPoint a = pencil_line[i - 1];
            const PPoint c = pencil_line[i];
            draw_antialiased_line_width(buffer, a.x, a.y, c.x, c.y, colour, 3, kDrawModeBlend);
        }
    }
}

// Renders only when an edit or a new binding has cleared preview_valid, so plain repaints reuse
// the samples.
void UIPartialEditor::UpdatePreview()
{
    if (preview_valid != 0)
        return;
    float* out = preview_buffer.Data();
    if (Partials* set = ActivePartials(); set != nullptr) {
        // Rendering divides by the amplitude sum, so it is brought up to date first, even if the
        // edit has not gone through NotifyPartialsChanged yet.
        set->RecalculateAmplitudes();
        spectral_view::RenderPreview(*set, out);
    } else {
        std::fill(out, out + kPreviewSamples, 0.0f);
    }
    // Set for the silent case too, so a missing set does not refill the buffer at each repaint.
    preview_valid = 1;
}

void UIPartialEditor::RenderWaveform(PBufferWindow* buffer)
{
    UpdatePreview();
    spectral_view::DrawWaveform(buffer, fFrame, preview_buffer.Data());
}

void UIPartialEditor::RenderVerticalTicks(PBufferWindow* buffer)
{
    spectral_view::DrawAmplitudeScale(buffer, fFrame, scale_hover != 0, amplitude_scale,
                                      scale_text);
}

void UIPartialEditor::RenderVerticalTicksForPhaseEditing(PBufferWindow* buffer)
{
    PRect rect = fFrame;
    // Matches the 2 extra pixels that Render adds to its clip in phase mode; change both together.
    rect.bottom += 2;
    const std::uint32_t colour = scale_hover != 0 ? kScaleHoverToken : kScaleToken;
    UICurveEditor::RenderVerticalScaleForPhase(buffer, rect, colour, use_degrees_for_labels > 0,
                                               scale_text);
}

// --- other element operations --------------------------------------------------------------------

void UIPartialEditor::MessageDropped(PPoint point, PMessage* message)
{
    spectral_view::ForwardDrop(this, point, message);
}

void UIPartialEditor::HelpWillShow(PPoint)
{
    SetHelpText("");
}

// Nothing to finish here: partial drags, the band and the pencil are followed by their own
// tracking operations.
void UIPartialEditor::MouseUp(PPoint) {}
