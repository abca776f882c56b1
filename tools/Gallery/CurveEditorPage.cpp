// The gallery's page of the curve editor: the keyframe curve of a real
// Filter module under its zoomable ruler (gain in percent), a phase curve
// over harmonics with the ramps of the context pop-up, and a rate curve in
// Hz with a highlighted handle and the middle line.

#include "editor/spectral/FrequencyScale.h"
#include "editor/spectral/SpectralEditorColors.h"
#include "editor/spectral/UICurveEditor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/filters/Filter.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "tools/Gallery/Gallery.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

constexpr float kEditorWidth = 560;
constexpr float kEditorHeight = 160;

UICurveEditor* SizedEditor(UICurveEditor* editor)
{
    editor->SetSizeLimits(kEditorWidth, kEditorWidth, kEditorHeight, kEditorHeight, 0, 0);
    return editor;
}

// A 100-harmonic sawtooth through a Filter whose first keyframe the page's
// editor edits, one note of 220 Hz held. It outlives every page built from
// it: the gallery may build the page more than once and the editors only
// observe the curve.
struct FilteredSawtooth {
    static constexpr int kRate = 48000;
    static constexpr int kNote = 57;     // 220 Hz
    static constexpr int kHarmonic = 27; // 5940 Hz, in the curve's dip

    SoundManager manager;
    Sound* sound = nullptr;
    Filter* filter = nullptr;
    std::uint64_t time = 0;
};

FilteredSawtooth& GallerySound()
{
    static FilteredSawtooth* played = [] {
        auto* made = new FilteredSawtooth();
        made->manager.SetSamplingRate(FilteredSawtooth::kRate);
        made->sound = made->manager.CreatePresetWithAPartialSource();
        ProcessorQueue* queue = made->sound != nullptr ? made->sound->queues.ItemAt(0) : nullptr;
        auto* waveforms =
            queue != nullptr ? dynamic_cast<SimpleWaveforms*>(queue->FirstProcessor()) : nullptr;
        made->filter = new Filter();
        Filter& filter = *made->filter;
        filter.Reset();
        MultiSegmentCurve& curve = filter.keyframes.envelopes[0].curve;
        curve.ResetTo(0, 1, 1, CurveExponentialConnected);
        curve.AddPoint(2500, 1, 2.5f, CurveExponentialConnected, false);
        curve.AddPoint(6000, 0.35f, 1, CurveExponentialConnected, false);
        curve.AddPoint(9000, 0.6f, 0.4f, CurveExponential, false);
        curve.AddPoint(20000, 0, 1, CurveExponential, false);
        filter.keyframes.envelopes[0].selected = true;
        filter.KeyframesChanged();
        if (waveforms == nullptr ||
            !made->sound->InsertProcessorAfter(made->filter, waveforms, nullptr)) {
            made->sound = nullptr; // the page still edits the curve; the level stays 0
            return made;
        }
        for (MIDIParameter* level :
             {&waveforms->sine, &waveforms->triangle, &waveforms->saw, &waveforms->square,
              &waveforms->even_harmonics, &waveforms->odd_harmonics, &waveforms->octaves,
              &waveforms->fifths})
            level->SetValue(0.0f);
        waveforms->saw.SetValue(100.0f);
        made->manager.HandleExternalMIDIEvent(0x90u | FilteredSawtooth::kNote << 8 | 100u << 16);
        return made;
    }();
    return *played;
}

// The amplitude of the held note's 27th harmonic in the sound as it renders
// now: a block is rendered on the calling thread and the harmonic taken out
// of it by a Goertzel filter over its last 4800 samples (an exact number
// of the harmonic's periods).
float RenderedHarmonicLevel(FilteredSawtooth& played)
{
    if (played.sound == nullptr)
        return 0;
    constexpr int kFrames = 9600;
    constexpr int kMeasured = 4800;
    std::vector<float> out(kFrames);
    played.manager.RenderFloatMono(played.time, kFrames, out.data());
    played.time += kFrames;
    const double frequency = 220.0 * FilteredSawtooth::kHarmonic;
    const double w = 2 * M_PI * frequency / FilteredSawtooth::kRate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int i = kFrames - kMeasured; i < kFrames; i++) {
        const double s0 = out[size_t(i)] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return float(2 * std::sqrt(std::max(power, 0.0)) / kMeasured);
}

UIElement* FilterEditor()
{
    FilteredSawtooth& played = GallerySound();
    Filter& filter = *played.filter;
    auto* editor =
        SizedEditor(new UICurveEditor(&filter.keyframes.envelopes[0].curve, 0, 20000, 0, 1));
    editor->flags = CURVE_PIN_FIRST_X | CURVE_PIN_LAST_X;
    editor->value_kind = VALUE_PERCENT;
    editor->label_format.SetText("%.0f Hz %.1f%%");
    editor->SetCurve(&filter.keyframes.envelopes[0].curve, &filter.keyframes);
    if (played.sound != nullptr)
        editor->sound_mutex = &played.sound->mutex;
    editor->on_structure_change = [&filter](UICurveEditor*) { filter.KeyframesChanged(); };
    editor->SetName("filter-curve");
    // Each drag step renders the sound on and reports the level of the
    // harmonic in the curve's dip.
    editor->on_change = [&played](UICurveEditor* changed) {
        GalleryReport(changed->Name(), "level=%.5f", double(RenderedHarmonicLevel(played)));
    };
    GalleryReport("filter-curve", "level=%.5f", double(RenderedHarmonicLevel(played)));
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
    auto* editor = SizedEditor(new UICurveEditor(&curve, 1, 64, 0, 1));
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
    auto* editor = SizedEditor(new UICurveEditor(&curve, 0, 2, 0, 10));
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
