// The gallery's page of the keyframe timeline: the keyframes of a real
// Filter module under its curve editor (the third keyframe selected and
// shown), and the strip in live mode and disabled.

#include "editor/spectral/SpectralEditorColors.h"
#include "editor/spectral/Timeline.h"
#include "editor/spectral/UICurveEditor.h"
#include "engine/modules/filters/Filter.h"
#include "tools/Gallery/Gallery.h"

#include <mutex>

namespace
{

constexpr float kTimelinePageWidth = 560;
constexpr float kTimelinePageEditorHeight = 140;
constexpr float kTimelinePageStripHeight = 18;

// Created on the first call and shared by the curve editor and the strip below it. Both must be
// given this same mutex, or an edit in one would not exclude an edit in the other.
std::mutex& GalleryTimelineMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The module outlives every page built from it: the gallery may build the
// page more than once and the editors only observe its keyframes.
Filter& GalleryTimelineFilter()
{
    // The lambda runs once, on the first call, and the module is never deleted. Edits made on the
    // page therefore persist when the page is built again; the keyframes do not return to the
    // values set here.
    static Filter* filter = [] {
        auto* made = new Filter();
        made->Reset();
        FreqEnvelopeArray& keyframes = made->keyframes;
        // The curve needs its second point before keyframes are added, because the loop below
        // writes to points[1] of each added keyframe.
        keyframes.envelopes[0].curve.ResetTo(0, 1, 1, CurveExponentialConnected);
        keyframes.envelopes[0].curve.AddPoint(20000, 0.2f, 1, CurveExponentialConnected, false);
        // Low-pass moving up the spectrum along the timeline.
        const float positions[] = {0.3f, 0.55f, 0.85f};
        const float corners[] = {3000, 8000, 15000};
        for (int i = 0; i < 3; i++) {
            const int k = keyframes.AddEnvelope(positions[i], true, false);
            // A negative index means no keyframe was added, and it must not be used to index the
            // envelopes.
            if (k < 0)
                continue;
            MultiSegmentCurve& curve = keyframes.envelopes[k].curve;
            // Moves the curve's last point: keyframe 0.3 ends at 3000 with 0.2, keyframe 0.55 at
            // 8000 with 0.45, and keyframe 0.85 at 15000 with 0.7.
            curve.points[1].x = corners[i];
            curve.points[1].y = 0.2f + 0.25f * float(i);
        }
        // All flags are cleared first so that exactly one keyframe ends up selected, whatever
        // adding them left behind.
        for (FreqEnvelope& keyframe : keyframes.envelopes)
            keyframe.selected = false;
        // Index 2 is the keyframe at 0.55, after those at 0 and 0.3. FilterModuleTimeline opens
        // its editor on the same index, so the two have to change together.
        keyframes.envelopes[2].selected = true;
        // The points and flags were written directly into the array, so the module has to be told
        // once they are all in place.
        made->KeyframesChanged();
        return made;
    }();
    return *filter;
}

// Equal minimum and maximum sizes keep the strip from stretching. The editor may be null, as it is
// for the strips that show only a state.
Timeline* TimelineStrip(FreqEnvelopeArray* array, UICurveEditor* editor)
{
    auto* strip = new Timeline(array, editor);
    strip->SetSizeLimits(kTimelinePageWidth, kTimelinePageWidth, kTimelinePageStripHeight,
                         kTimelinePageStripHeight, 0, 0);
    return strip;
}

UIElement* FilterModuleTimeline()
{
    Filter& filter = GalleryTimelineFilter();
    FreqEnvelopeArray& keyframes = filter.keyframes;
    auto* editor = new UICurveEditor(&keyframes.envelopes[2].curve, 0, 20000, 0, 1);
    editor->SetSizeLimits(kTimelinePageWidth, kTimelinePageWidth, kTimelinePageEditorHeight,
                          kTimelinePageEditorHeight, 0, 0);
    editor->flags = CURVE_PIN_FIRST_X | CURVE_PIN_LAST_X;
    editor->value_kind = VALUE_PERCENT;
    editor->label_format.SetText("%.0f Hz %.1f%%");
    // The constructor received the curve alone; this call also gives the editor the array the
    // curve belongs to.
    editor->SetCurve(&keyframes.envelopes[2].curve, &keyframes);
    editor->sound_mutex = &GalleryTimelineMutex();
    // Capturing the filter by reference is sound because it is never destroyed, so it outlives the
    // editor and the strip that hold these callbacks.
    editor->on_structure_change = [&filter](UICurveEditor*) { filter.KeyframesChanged(); };
    editor->SetName("timeline-curve");

    Timeline* strip = TimelineStrip(&keyframes, editor);
    strip->SetName("keyframe-timeline");
    strip->sound_mutex = &GalleryTimelineMutex();
    strip->on_structure_change = [&filter](Timeline*) { filter.KeyframesChanged(); };
    strip->on_selection_change = [&keyframes](Timeline* changed, int index) {
        GalleryReport(changed->Name(), "selected=%d keyframes=%d", index,
                      keyframes.envelopes.CountItems());
    };
    auto* column = GalleryColumn({editor, strip});
    // No gap between the two, so the strip sits directly under the curve it belongs to.
    column->SetMinimumViewDistance(0);
    return GalleryCaptioned("Filter keyframes at 0, 30, 55 and 85 %, the third selected", column);
}

UIElement* TimelineStates()
{
    // Both strips show the same keyframes as the section above, not copies, but have no editor and
    // no callbacks, so they report nothing.
    FreqEnvelopeArray& keyframes = GalleryTimelineFilter().keyframes;
    Timeline* live = TimelineStrip(&keyframes, nullptr);
    live->SetLiveMode(true);
    Timeline* disabled = TimelineStrip(&keyframes, nullptr);
    disabled->SetEnabled(false);
    return GalleryColumn(
        {GalleryCaptioned("Live mode: no markers", live), GalleryCaptioned("Disabled", disabled)});
}

UIElement* BuildKeyframeTimelinePage()
{
    // Done before any editor or strip is constructed, so the colours are registered by the time
    // they are needed.
    RegisterSpectralEditorColors();
    UIElement* page = GalleryPageColumn("Keyframe timeline");
    page->AddElement(GallerySection("Engine keyframes", FilterModuleTimeline()));
    page->AddElement(GallerySection("States", TimelineStates()));
    return page;
}

const GalleryPageEntry sKeyframeTimeline("keyframe-timeline", "Keyframe timeline",
                                         BuildKeyframeTimelinePage, 276);

} // namespace
