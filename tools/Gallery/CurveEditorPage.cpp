// The gallery's page of the curve editor: the keyframe curve of a real
// Filter module under its zoomable ruler (gain in percent), a phase curve
// over harmonics with the ramps of the context pop-up, and a rate curve in
// Hz with a highlighted handle and the middle line.

#include "editor/spectral/FrequencyScale.h"
#include "editor/spectral/SpectralEditorColors.h"
#include "editor/spectral/UICurveEditor.h"
#include "engine/modules/filters/Filter.h"
#include "tools/Gallery/Gallery.h"

#include <cmath>
#include <mutex>

namespace
{

constexpr float kEditorWidth = 560;
constexpr float kEditorHeight = 160;

UICurveEditor* Sized(UICurveEditor* editor)
{
    editor->SetSizeLimits(kEditorWidth, kEditorWidth, kEditorHeight, kEditorHeight, 0, 0);
    return editor;
}

// The module outlives every page built from it: the gallery may build the
// page more than once and the editors only observe the curve.
Filter& GalleryFilter()
{
    static Filter* filter = [] {
        auto* made = new Filter();
        made->Reset();
        MultiSegmentCurve& curve = made->keyframes.envelopes[0].curve;
        curve.ResetTo(0, 1, 1, CurveExponentialConnected);
        curve.AddPoint(2500, 1, 2.5f, CurveExponentialConnected, false);
        curve.AddPoint(6000, 0.35f, 1, CurveExponentialConnected, false);
        curve.AddPoint(9000, 0.6f, 0.4f, CurveExponential, false);
        curve.AddPoint(20000, 0, 1, CurveExponential, false);
        made->keyframes.envelopes[0].selected = true;
        made->KeyframesChanged();
        return made;
    }();
    return *filter;
}

// The output level of a 220 Hz sawtooth (40 harmonics at 1/k) through the
// filter as the module renders it: every partial multiplied by the
// keyframe timeline evaluated at position 0. Read under the module's lock,
// as rendering would.
float SawtoothLevelThrough(Filter& filter, std::mutex& mutex)
{
    std::lock_guard<std::mutex> guard(mutex);
    FreqEnvelope envelope;
    filter.keyframes.GetEnvelopeLowLevel(0, envelope);
    double level = 0;
    for (int k = 1; k <= 40; k++)
        level += envelope.GetValue(220.0f * float(k)) / double(k);
    return float(level);
}

std::mutex& GalleryFilterMutex()
{
    static std::mutex mutex;
    return mutex;
}

UIElement* FilterEditor()
{
    Filter& filter = GalleryFilter();
    auto* editor = Sized(new UICurveEditor(&filter.keyframes.envelopes[0].curve, 0, 20000, 0, 1));
    editor->flags = CURVE_PIN_FIRST_X | CURVE_PIN_LAST_X;
    editor->value_kind = VALUE_PERCENT;
    editor->label_format.SetText("%.0f Hz %.1f%%");
    editor->SetCurve(&filter.keyframes.envelopes[0].curve, &filter.keyframes);
    editor->sound_mutex = &GalleryFilterMutex();
    editor->on_structure_change = [&filter](UICurveEditor*) { filter.KeyframesChanged(); };
    editor->SetName("filter-curve");
    // Each drag step reports the level the module now lets through.
    editor->on_change = [&filter](UICurveEditor* changed) {
        GalleryReport(changed->Name(), "level=%.4f",
                      double(SawtoothLevelThrough(filter, GalleryFilterMutex())));
    };
    GalleryReport("filter-curve", "level=%.4f",
                  double(SawtoothLevelThrough(filter, GalleryFilterMutex())));
    auto* ruler = new FrequencyScale(20000, kFrequencyScaleLinear, editor);
    ruler->fZoomable = true;
    ruler->AddLayoutRuleForceWidth(kEditorWidth);
    auto* column = GalleryColumn({editor, ruler});
    column->SetMinimumViewDistance(0);
    return GalleryCaptioned("Filter keyframe, 0 to 20 kHz, percent", column);
}

UIElement* PhaseEditor()
{
    static MultiSegmentCurve curve;
    curve.ResetTo(1, 0, 1, CurveExponential);
    auto* editor = Sized(new UICurveEditor(&curve, 1, 64, 0, 1));
    editor->scale_kind = kFrequencyScaleHarmonics;
    editor->value_kind = VALUE_PHASE;
    editor->MakePhaseRamp(true, 16);
    return GalleryCaptioned("Phase over 64 harmonics, rising ramps every 16", editor);
}

UIElement* RateEditor()
{
    static MultiSegmentCurve curve;
    curve.ResetTo(0, 6, 1, CurveExponentialConnected);
    curve.AddPoint(0.8f, 2, 1, CurveExponentialConnected, true);
    curve.AddPoint(2, 9, 1, CurveExponentialConnected, false);
    auto* editor = Sized(new UICurveEditor(&curve, 0, 2, 0, 10));
    editor->scale_kind = kFrequencyScaleTime;
    editor->value_kind = VALUE_HERTZ;
    editor->bipolar = true;
    editor->hovered_point = 1;
    return GalleryCaptioned("Rate in Hz over 2 s, middle line, hovered handle", editor);
}

UIElement* BuildCurveEditorPage()
{
    RegisterSpectralEditorColors();
    UIElement* page = GalleryPageColumn("Curve editor");
    page->AddElement(GallerySection("Engine curve", FilterEditor()));
    page->AddElement(GallerySection("Value kinds", GalleryColumn({PhaseEditor(), RateEditor()})));
    return page;
}

const GalleryPageEntry sCurveEditor("curve-editor", "Curve editor", BuildCurveEditorPage, 275);

} // namespace
