// The noise editor: binding, the axis maximum, the coordinate mapping, the
// waveform preview and drawing.

#include "editor/spectral/UINoiseEditor.h"

#include "editor/spectral/SpectralEditorView.h"
#include "engine/modules/sources/NoisePartials.h"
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
#include <cstdio>

namespace
{

// Shows and edits the noise sections of the partial set that is active in a NoisePartials source.
// Each paint puts down the background, the selected band, a waveform preview, the amplitude scale,
// the section envelopes and finally a stroke in progress, so the order of the calls decides what
// covers what. The preview samples are cached: binding another source or keyframe clears
// waveform_valid, and the next paint renders them again if it can get the sound's mutex. Changes
// reach the module by a rebuild that is handed the same mutex.
constexpr UIFlags kNoiseEditorFlags = UI_REQUIRES_MOUSE_MOVED_EVENTS |
                                      UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_SHOW_HELP_TEXT |
                                      UI_WILL_DRAW;
constexpr UIFlags kNoiseViewFlags =
    UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW;

// These are tokens, not pixel values. They go through p_resolve_color at each paint, so a resolved
// colour is not kept between paints.
constexpr std::uint32_t kNoiseBackgroundToken = 0x100000;
constexpr std::uint32_t kNoiseBandToken = 0x110000;
constexpr std::uint32_t kNoiseUnselectedToken = 0x170000;
constexpr std::uint32_t kNoiseSelectedToken = 0x180000;
constexpr std::uint32_t kNoiseFillToken = 0x1A0000;
constexpr std::uint32_t kNoiseFillSelectedToken = 0x1B0000;
// A section's "%d partials" label shows where its fill rises above this.
constexpr float kNoiseLabelHeight = 20;

} // namespace

// --- construction and binding -------------------------------------------------------

UINoiseEditor::UINoiseEditor(NoisePartials* sourceIn)
    : SpectralEditorBase(PRect(0, 0, 1, 1), kNoiseEditorFlags),
      waveform(kPreviewSamples, TArray<float>::kDefaultGrowthStep),
      section_text(new PText2("", nullptr, 0xFF000000u))
{
    // UpdateWaveform writes kPreviewSamples values straight into Data(), so the array must have
    // its full count from the start. The zeros give a defined preview until the first rendering.
    waveform.SetCount(kPreviewSamples);
    std::fill(waveform.Data(), waveform.Data() + kPreviewSamples, 0.0f);
    SetSourcePartials(sourceIn, true);
    AddLayoutRule(UI_SET_MINH, 20);
    spectral_view::AcceptDrops(fAcceptedDropKinds);
}

// Builds a further view on the base state of `other`. The sample buffer and the text object are
// created anew instead of shared, as each editor deletes its own section_text. Unlike the other
// constructor, this one sets no minimum height and does not ask for help text.
UINoiseEditor::UINoiseEditor(UINoiseEditor* other)
    : SpectralEditorBase(kNoiseViewFlags, *other),
      waveform(kPreviewSamples, TArray<float>::kDefaultGrowthStep),
      section_text(new PText2("", nullptr, 0xFF000000u))
{
    waveform.SetCount(kPreviewSamples);
    std::fill(waveform.Data(), waveform.Data() + kPreviewSamples, 0.0f);
    spectral_view::AcceptDrops(fAcceptedDropKinds);
}

UINoiseEditor::~UINoiseEditor()
{
    delete section_text;
}

// The source is kept as a plain pointer and is not deleted by this class, so it must outlive the
// binding. Null is allowed and unbinds the editor; the preview then becomes a flat line.
void UINoiseEditor::SetSourcePartials(NoisePartials* sourceIn, bool reset)
{
    source = sourceIn;
    waveform_valid = 0;
    ShowBoundSet(source != nullptr ? &source->partials : nullptr, reset);
}

void UINoiseEditor::SetActiveBreakpoint(int index)
{
    if (source == nullptr)
        return;
    // The index is stored before the active set is fetched, so the set whose segments are rendered
    // is the one that belongs to the new keyframe. The index is not checked here.
    Edit([this, index] {
        source->active_keyframe = index;
        if (Partials* set = source->GetActivePartials(); set != nullptr)
            set->RenderNoiseSegmentsToPartials();
    });
    waveform_valid = 0;
    Invalidate();
}

Partials* UINoiseEditor::ActivePartials() const
{
    return source != nullptr ? source->GetActivePartials() : nullptr;
}

// Null when there is no source or the source has no sound. UpdateWaveform then reads the set
// without a lock.
std::mutex* UINoiseEditor::SoundMutex() const
{
    Sound* sound = source != nullptr ? source->GetSound() : nullptr;
    return sound != nullptr ? &sound->mutex : nullptr;
}

// Takes the noise_edited handler off the set for the lifetime of this object, so that a run of
// segment edits does not call it each time. Scopes may be nested: the inner one saves and restores
// an empty handler, the outer one brings back the real one. The set must live longer than the
// scope.
UINoiseEditor::QuietSegmentEdits::QuietSegmentEdits(Partials* set) : fSet(set)
{
    if (fSet != nullptr) {
        fHandler = fSet->noise_edited;
        fSet->noise_edited = nullptr;
    }
}

UINoiseEditor::QuietSegmentEdits::~QuietSegmentEdits()
{
    // Overwrites whatever was assigned in the meantime, so a new handler must not be installed
    // inside the scope.
    if (fSet != nullptr)
        fSet->noise_edited = fHandler;
}

// std::mutex is not recursive, so this must not be called by code that already holds the sound's
// mutex.
void UINoiseEditor::RebuildModule()
{
    if (source == nullptr)
        return;
    spectral_view::RunLocked(SoundMutex(), [this] { source->PartialsChanged(false); });
}

void UINoiseEditor::CommitToModule()
{
    // The module is rebuilt before the change is reported, so whoever reacts to the report finds
    // it up to date.
    RebuildModule();
    ReportChange();
}

// --- range and scaling ---------------------------------------------------------------------

bool UINoiseEditor::HasSource() const
{
    return source != nullptr;
}

// Takes the larger of the highest partial and the highest section edge, so the axis reaches both:
// partials up to 8000 and a section ending at 12000 give 12000. Edges that are not finite are
// ignored.
float UINoiseEditor::HighestFrequency(const Partials& set) const
{
    float highest = spectral_view::HighestPartialFrequency(set);
    for (int n = 0; n < set.noise_segments.CountItems(); n++) {
        const NoiseSegment* segment = set.noise_segments.ItemAt(n);
        // A section without points (a damaged preset) has no extent.
        if (segment == nullptr || segment->points.CountItems() == 0)
            continue;
        const float f = segment->HighEdge();
        if (std::isfinite(f))
            highest = std::max(highest, f);
    }
    return highest;
}

float UINoiseEditor::CalculateMaximumAmplitude() const
{
    // Starting at 1 keeps quiet sets from being blown up: peaks of 0.3 and 0.6 give 1, while a
    // peak of 2.5 gives 2.5.
    float largest = 1;
    if (const Partials* set = ActivePartials(); set != nullptr)
        for (int n = 0; n < set->noise_segments.CountItems(); n++)
            if (const NoiseSegment* segment = set->noise_segments.ItemAt(n); segment != nullptr) {
                // A peak that is no finite number would leave no height for
                // any other section; it is left out of the zoom.
                const float peak = segment->GetMaxAmplitude();
                if (std::isfinite(peak))
                    largest = std::max(largest, peak);
            }
    return largest;
}

// --- conversions ------------------------------------------------------------------------------

float UINoiseEditor::FrequencyAtPoint(PPoint point)
{
    return ProportionToFrequency(PixelsToProportion(point.x - fFrame.left, -1, -1, true));
}

float UINoiseEditor::AmplitudeAtPoint(PPoint point) const
{
    // Window coordinates grow downwards, amplitudes upwards, so the height is measured from the
    // bottom edge.
    return PixelsToAmplitude(fFrame.bottom - point.y);
}

// --- drawing -----------------------------------------------------------------------------------

void UINoiseEditor::Render(PBufferWindow* buffer)
{
    const PRect frame = fFrame;
    spectral_view::ScopedClip clip(buffer, frame);
    const std::uint32_t background = p_resolve_color(kNoiseBackgroundToken) | 0xFF000000u;
    const std::uint32_t unselected = p_resolve_color(kNoiseUnselectedToken);
    const std::uint32_t selected = p_resolve_color(kNoiseSelectedToken);
    p_bufferfill_rectangle(buffer, frame, kDrawModeOpaque, background);

    // Drawn ahead of the waveform and the envelopes so that it lies behind them. An empty or
    // reversed band is skipped.
    if (band_end > band_start) {
        const float x0 = frame.left + ProportionToPixels_SelectionProportion(band_start);
        const float x1 = frame.left + ProportionToPixels_SelectionProportion(band_end);
        p_bufferfill_rectangle(buffer, PRect(x0, frame.top, x1, frame.bottom) & frame,
                               kDrawModeOpaque, p_resolve_color(kNoiseBandToken));
    }
    // The amplitude zoom depends on the frame height, so a resize is noticed here, before the
    // steps below turn amplitudes into pixels.
    if (zoom_height != frame.Height())
        RecalculateAmplitudeZoom();
    RenderWaveform(buffer);
    RenderVerticalTicks(buffer);
    RenderNoiseEnvelopes(buffer, unselected, selected);

    if (stroke_active == 0 || stroke_kind != 1 || stroke.CountItems() == 0)
        return;
    const std::uint32_t colour = stroke_colour | 0xFF000000u;
    const std::uint32_t under = OverlayColor(colour, 0x80FFFFFFu) | 0xFF000000u;
    const int n = stroke.CountItems();
    const float x0 = stroke[0].x;
    const float x1 = stroke[n - 1].x;
    // A stroke may run to the left. Multiplying the differences by this sign lets the same
    // comparisons serve both directions.
    const float step = x1 >= x0 ? 1 : -1;
    // The stroke only ever runs one way (a stroke that turns back is not
    // followed), so its points bracket the columns between its ends in
    // order.
    int k = 0;
    for (float x = x0; (x1 - x) * step >= 0; x += step) {
        // Moves on until point k + 1 is at or beyond column x. For points at 10, 20 and 30, column
        // 15 uses the first pair with t = 0.5, and column 25 the second pair.
        while (k + 1 < n && (stroke[k + 1].x - x) * step < 0)
            k++;
        float y = stroke[std::min(k + 1, n - 1)].y;
        // Two points in one column would divide by zero, so the height of the later one is used as
        // it is. A stroke of a single point fills one column.
        if (k + 1 < n && stroke[k + 1].x != stroke[k].x) {
            const float t = (x - stroke[k].x) / (stroke[k + 1].x - stroke[k].x);
            y = stroke[k].y + (stroke[k + 1].y - stroke[k].y) * std::clamp(t, 0.0f, 1.0f);
        }
        p_bufferfill_rectangle(buffer, PRect(x, std::floor(y + 0.5f), x + 1, frame.bottom),
                               kDrawModeOpaque, under);
    }
    // The line comes after all the columns, otherwise their opaque fill would cut into it.
    for (int i = 1; i < n; i++)
        draw_antialiased_line_width(buffer, stroke[i - 1].x, stroke[i - 1].y, stroke[i].x,
                                    stroke[i].y, colour, 3, kDrawModeBlend);
}

void UINoiseEditor::UpdateWaveform()
{
    if (waveform_valid != 0)
        return;
    float* out = waveform.Data();
    Partials* set = ActivePartials();
    // The flat line counts as valid, so it is not filled again until something clears the flag.
    if (set == nullptr) {
        std::fill(out, out + kPreviewSamples, 0.0f);
        waveform_valid = 1;
        return;
    }
    // The set is read only, under the sound's mutex so that no edit from
    // elsewhere (a preset, a mutation) rebuilds it meanwhile. The paint
    // runs on the main thread, which must not wait for a block to finish:
    // when the audio thread holds the mutex, the old samples stay and the
    // next paint tries again.
    std::mutex* m = SoundMutex();
    std::unique_lock<std::mutex> lock;
    if (m != nullptr) {
        lock = std::unique_lock<std::mutex>(*m, std::try_to_lock);
        if (!lock.owns_lock()) {
            Invalidate();
            return;
        }
    }
    // Scaled by the sum of the amplitudes, as the partial editor's preview
    // is: the module plays noise sets unscaled, and hundreds of partials
    // would fill the frame.
    spectral_view::RenderPreview(*set, out, true);
    // Set after the samples are complete. The early return above leaves it at 0, which is what
    // makes the next paint try again.
    waveform_valid = 1;
}

void UINoiseEditor::RenderWaveform(PBufferWindow* buffer)
{
    // This may return with the previous samples when the mutex is busy; they are drawn all the
    // same.
    UpdateWaveform();
    spectral_view::DrawWaveform(buffer, fFrame, waveform.Data());
}

void UINoiseEditor::RenderVerticalTicks(PBufferWindow* buffer)
{
    spectral_view::DrawAmplitudeScale(buffer, fFrame, scale_hover != 0, amplitude_scale,
                                      scale_text);
}

// Works in two passes over the sections: first the fills with their labels, then the outlines. The
// outline of a section is therefore not hidden by the fill of a later one that overlaps it.
void UINoiseEditor::RenderNoiseEnvelopes(PBufferWindow* buffer, unsigned unselectedColour,
                                         unsigned selectedColour)
{
    const Partials* set = ActivePartials();
    if (set == nullptr || set->noise_segments.CountItems() == 0)
        return;
    const PRect frame = fFrame;
    const float w = frame.Width();
    const float b = frame.bottom;
    const std::uint32_t background = p_resolve_color(kNoiseBackgroundToken);
    // The translucent fill is mixed with the background beforehand and then drawn opaque. Where
    // sections overlap, the later one's colour shows instead of a mixture, and the waveform is
    // covered.
    const std::uint32_t fill =
        OverlayColor(background, (p_resolve_color(kNoiseFillToken) & 0xFFFFFFu) | 0x60000000u) |
        0xFF000000u;
    const std::uint32_t fillSelected =
        OverlayColor(background,
                     (p_resolve_color(kNoiseFillSelectedToken) & 0xFFFFFFu) | 0x60000000u) |
        0xFF000000u;
    // The nearest pixel column for a frequency. The result can lie far outside the frame or be no
    // number at all, so each use below limits or tests it.
    auto column = [&](float f) {
        const float q = FrequencyToProportion(f);
        return frame.left + std::floor(q * w + 0.5f);
    };
    // Columns are held to a little beyond the frame: a section far outside
    // the view (zoomed in) would otherwise walk millions of columns.
    const float lowest = frame.left - 1;
    const float highest = frame.right + 1;
    const int count = set->noise_segments.CountItems();
    char label[32];

    for (int n = 0; n < count; n++) {
        const NoiseSegment* segment = set->noise_segments.ItemAt(n);
        // A single point encloses no area to fill. The second pass still draws it as an upright
        // line.
        if (segment == nullptr || segment->points.CountItems() < 2)
            continue;
        const float x0 = column(segment->LowEdge());
        const float x1 = column(segment->HighEdge());
        if (!std::isfinite(x0) || !std::isfinite(x1))
            continue;
        const std::uint32_t colour = segment->selected ? fillSelected : fill;
        float labelStart = -1;
        float labelEnd = -1;
        // One height a column (held to the frame), then the fill row by
        // row in runs of columns: a few wide spans instead of a one-pixel
        // span per column and row.
        const float first = std::max(x0, lowest);
        const float last = std::min({x1, highest, frame.right - 1});
        // The array is a member used again for each section, so the previous heights have to go
        // first.
        column_heights.SetCount(0);
        int tallest = 0;
        for (float x = first; x <= last; x += 1) {
            // The inverse of `column`: pixel to position in the view, then to frequency. With a
            // view from 0.25 to 0.75 on 400 pixels, column 100 is at 0.25 + 100 * 0.5 / 400 =
            // 0.375.
            const float f =
                ProportionToFrequency(view_from + (x - frame.left) * (view_to - view_from) / w);
            float h = std::floor(AmplitudeToPixelsWithoutRounding(segment->GetAmplitude(f)));
            // Also turns NaN into 0. Together with the cap below, it keeps the conversion to int
            // in range and the number of rows within the frame height.
            if (!(h > 0))
                h = 0;
            h = std::min(h, frame.Height());
            column_heights.AddItem(int(h));
            tallest = std::max(tallest, int(h));
            // Records the first and the last column that are tall enough for a label. Lower
            // columns between the two do not interrupt the range.
            if (h > kNoiseLabelHeight) {
                if (labelStart < 0)
                    labelStart = x;
                labelEnd = x;
            }
        }
        const int columns = column_heights.CountItems();
        // Heights of 3, 3, 1 and 3 give one span in the bottom row and two in each of the next two
        // rows: five rectangles for ten pixels.
        for (int row = 0; row < tallest; row++) {
            const float y = b - 1 - float(row);
            for (int c = 0; c < columns;) {
                if (column_heights[c] <= row) {
                    c++;
                    continue;
                }
                const int start = c;
                // Column `start` has already passed this test, so c moves on by at least one and
                // the span is never empty.
                while (c < columns && column_heights[c] > row)
                    c++;
                p_bufferfill_rectangle(buffer,
                                       PRect(first + float(start), y, first + float(c), y + 1),
                                       kDrawModeOpaque, colour);
            }
        }
        if (labelStart < 0)
            continue;
        std::snprintf(label, sizeof label, "%d partials", int(segment->partial_count));
        section_text->SetText(label);
        section_text->SetColor((segment->selected ? selectedColour : unselectedColour) |
                               0xFF000000u);
        // The text is cut off where the tall part of the fill ends. The clip is only ever
        // narrowed, and it is put back before the next section is drawn.
        const PRect saved = buffer->clip;
        if (labelEnd < buffer->clip.right)
            buffer->clip.right = labelEnd;
        section_text->Render(buffer, PPoint(labelStart + 2, b - section_text->Height()), 0);
        buffer->clip = saved;
    }

    for (int n = 0; n < count; n++) {
        const NoiseSegment* segment = set->noise_segments.ItemAt(n);
        if (segment == nullptr || segment->points.CountItems() == 0)
            continue;
        const std::uint32_t colour =
            (segment->selected ? selectedColour : unselectedColour) | 0xFF000000u;
        const int points = segment->points.CountItems();
        float px = 0;
        float py = 0;
        for (int i = 0; i < points; i++) {
            const FreqAmpl& point = segment->points[i];
            const float x = std::clamp(column(point.frequency), lowest, highest);
            float h = std::floor(AmplitudeToPixelsWithoutRounding(point.amplitude));
            // Tested after the clamp because NaN passes through it unchanged, whereas an infinite
            // column has already been held to the limit.
            if (!std::isfinite(x))
                break;
            if (!std::isfinite(h))
                h = 0;
            // Never taller than the frame: a stale zoom would draw over
            // what lies above.
            const float y = b - std::clamp(h, 0.0f, frame.Height());
            // The outline starts with an upright from the bottom edge to the first point and then
            // joins point to point. The line after the loop leads back down, and it is left out
            // for a single point, where it would repeat the upright.
            if (i == 0)
                draw_antialiased_line_width(buffer, x, b, x, y, colour, 2, kDrawModeBlend);
            else
                draw_antialiased_line_width(buffer, px, py, x, y, colour, 2, kDrawModeBlend);
            px = x;
            py = y;
        }
        if (points >= 2)
            draw_antialiased_line_width(buffer, px, py, px, b, colour, 2, kDrawModeBlend);
    }
}

void UINoiseEditor::MessageDropped(PPoint point, PMessage* message)
{
    spectral_view::ForwardDrop(this, point, message);
}

void UINoiseEditor::HelpWillShow(PPoint)
{
    // The text is set to empty each time help is about to show, so the editor offers none of its
    // own.
    SetHelpText("");
}

void UINoiseEditor::MouseUp(PPoint) {}
