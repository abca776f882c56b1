// The Filter and Octave Filter panels over their modules in a workspace:
// what the editor, the ruler and the keyframes' mapping show after each
// mode button, the harmonic count entry, the time-mode layer, and a curve
// point dragged in the panel heard in the rendered filter's response.

#include "tests/editor/panels/filters/CurvePanelFixture.h"

#include "editor/panels/filters/UIFilter.h"
#include "editor/panels/filters/UIOctaveFilter.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "editor/spectral/FrequencyScale.h"
#include "editor/spectral/Timeline.h"
#include "editor/spectral/UICurveEditor.h"
#include "engine/modules/filters/Filter.h"
#include "engine/modules/filters/OctaveFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace filter_panel_test
{

using curve_panel_test::CurvePanelSound;

struct ModeStep {
    const char* click; // "fren", "prtl" or null for the panel as built
    int mode;
    FrequencyScaleKind kind;
    bool zoomable;
    bool switchKind;
    bool boundCount;
    float max;
    float hMin;
    float hMax;
    FreqMapping mapping;
    const char* label;
};

void CheckSteps(CurvePanelSound& s, UITimelineFilterPanel* panel, int* harmonicCount,
                std::vector<ModeStep> const& steps)
{
    FreqEnvelopeArray& keyframes = panel->Module()->keyframes;
    const std::vector<float> xs = [&] {
        std::vector<float> v;
        for (CurvePoint const& p : keyframes.envelopes[1].curve.points)
            v.push_back(p.x);
        return v;
    }();
    for (ModeStep const& step : steps) {
        SCOPED_TRACE(step.click != nullptr ? step.click : "built");
        if (step.click != nullptr)
            s.Click(std::string(step.click) == "fren" ? panel->FrequencyButton()
                                                      : panel->PartialsButton());
        EXPECT_EQ(panel->EditingMode(), step.mode);
        FrequencyScale* ruler = panel->Ruler();
        EXPECT_EQ(ruler->Kind(), step.kind);
        EXPECT_EQ(panel->Editor()->scale_kind, step.kind);
        EXPECT_EQ(ruler->fZoomable, step.zoomable);
        EXPECT_EQ(ruler->fSwitchKindOnRightClick, step.switchKind);
        EXPECT_EQ(ruler->fBoundHarmonicCount, step.boundCount ? harmonicCount : nullptr);
        EXPECT_FLOAT_EQ(ruler->Max(), step.max);
        EXPECT_FLOAT_EQ(ruler->From(), 0);
        EXPECT_FLOAT_EQ(ruler->To(), 1);
        EXPECT_FLOAT_EQ(panel->Editor()->h_min, step.hMin);
        EXPECT_FLOAT_EQ(panel->Editor()->h_max, step.hMax);
        for (int i = 0; i < keyframes.envelopes.CountItems(); i++)
            EXPECT_EQ(keyframes.envelopes[i].freq_mapping, step.mapping) << "keyframe " << i;
        EXPECT_STREQ(panel->Editor()->label_format.String(), step.label);
        const bool harmonic = step.mapping == FreqMappingHarmonic;
        EXPECT_EQ(panel->FrequencyButton()->State(), harmonic ? 0 : 1);
        EXPECT_EQ(panel->PartialsButton()->State(), harmonic ? 1 : 0);
        // A mode converts no point.
        std::vector<float> now;
        for (CurvePoint const& p : keyframes.envelopes[1].curve.points)
            now.push_back(p.x);
        EXPECT_EQ(now, xs);
    }
}

// Two keyframes, the second with a point at 3 (partials) or 1.5 (octave).
template <class Module> Module* TwoKeyframes(float inner)
{
    auto* module = new Module();
    module->Reset();
    const int second = module->keyframes.AddEnvelope(1.0f, true, false);
    EXPECT_EQ(second, 1);
    module->keyframes.envelopes[second].curve.AddPoint(inner, 0.5f, 1.0f, CurveExponentialConnected,
                                                       false);
    module->KeyframesChanged();
    return module;
}

TEST(FilterPanels, ModeButtonsSetTheAxisAndEveryKeyframesMappingWithoutMovingPoints)
{
    CurvePanelSound s;
    auto* filter = TwoKeyframes<Filter>(3);
    auto* panel = s.Insert<UIFilter>(filter);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(filter->harmonic_range, 200);
    const char* hz = "%.0f Hz ▸ %.1f %%";
    const char* x = "%.1fx ▸ %.1f %%";
    CheckSteps(s, panel, &filter->harmonic_range,
               {
                   {nullptr, 0, kFrequencyScaleLinear, true, true, false, 24000, 0, 24000,
                    FreqMappingHertz, hz},
                   {"prtl", 1, kFrequencyScaleHarmonics, true, false, true, 200, 0, 200,
                    FreqMappingHarmonic, x},
                   {"prtl", 1, kFrequencyScaleHarmonics, true, false, true, 200, 0, 200,
                    FreqMappingHarmonic, x},
                   {"fren", 0, kFrequencyScaleLinear, true, true, false, 24000, 0, 24000,
                    FreqMappingHertz, hz},
               });

    // The octave filter's axis is one octave whatever the mode; only the
    // frequency mode's label ends in a blank (the note name follows).
    auto* octave = TwoKeyframes<OctaveFilter>(1.5f);
    auto* octavePanel = s.Insert<UIOctaveFilter>(octave);
    ASSERT_NE(octavePanel, nullptr);
    EXPECT_EQ(octavePanel->Editor()->flags, 0x1Fu);
    CheckSteps(s, octavePanel, nullptr,
               {
                   {nullptr, 2, kFrequencyScaleNoteOctave, false, false, false, 2, 1, 2,
                    FreqMappingHertz, "%.3f ▸ %.1f %% "},
                   {"prtl", 3, kFrequencyScaleHarmonicOctave, false, false, false, 2, 1, 2,
                    FreqMappingHarmonic, "%.3f ▸ %.1f %%"},
                   {"fren", 2, kFrequencyScaleNoteOctave, false, false, false, 2, 1, 2,
                    FreqMappingHertz, "%.3f ▸ %.1f %% "},
               });
}

TEST(FilterPanels, OpenInTheModeOfTheKeyframesAndFollowTheModuleWhenItChanges)
{
    CurvePanelSound s;
    auto* filter = new Filter();
    filter->Reset();
    filter->keyframes.SetFreqMapping(FreqMappingHarmonic);
    filter->harmonic_range = 64;
    auto* panel = s.Insert<UIFilter>(filter);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->EditingMode(), CurvePanelParts::kEditPartials);
    EXPECT_FLOAT_EQ(panel->Editor()->h_max, 64);
    EXPECT_EQ(panel->Editor()->flags, 0x0Du);
    EXPECT_EQ(panel->Editor()->value_kind, VALUE_PERCENT);
    EXPECT_STREQ(panel->Editor()->value_name.String(), "Amplitude");
    EXPECT_EQ(panel->Editor()->Curve(), &filter->keyframes.envelopes[0].curve);
    EXPECT_TRUE(panel->Parts().TimelineRowShown());

    // The ruler's "Harmonic Count:" entry writes the module's count and
    // the editor's axis at once.
    {
        UIViewLock lock(s.w.window);
        panel->Ruler()->ApplyHarmonicCount(32);
    }
    EXPECT_EQ(filter->harmonic_range, 32);
    EXPECT_FLOAT_EQ(panel->Editor()->h_max, 32);

    // Settings replaced from outside (a module preset, a reset): the panel
    // takes the mode of the new keyframes and binds their first curve.
    {
        std::lock_guard<std::mutex> lock(s.sound->mutex);
        filter->Reset();
    }
    panel->ProcessorInternalsChanged();
    EXPECT_EQ(panel->EditingMode(), CurvePanelParts::kEditFrequency);
    EXPECT_EQ(panel->Editor()->Curve(), &filter->keyframes.envelopes[0].curve);
    EXPECT_EQ(panel->FrequencyButton()->State(), 1);

    // Without keyframes (an empty array reports harmonics) the panel shows
    // no curve and edits nothing.
    {
        std::lock_guard<std::mutex> lock(s.sound->mutex);
        filter->keyframes.envelopes.SetCount(0);
    }
    panel->ProcessorInternalsChanged();
    EXPECT_EQ(panel->EditingMode(), CurvePanelParts::kEditPartials);
    EXPECT_EQ(panel->Editor()->Curve(), nullptr);
    s.Click(panel->Editor());
    s.w.Pass();
    EXPECT_EQ(filter->keyframes.envelopes.CountItems(), 0);
}

TEST(FilterPanels, InLiveModeTheCurveAndTheTimelineTakeNoEdits)
{
    CurvePanelSound s;
    auto* filter = new Filter();
    filter->Reset();
    auto* panel = s.Insert<UIFilter>(filter);
    ASSERT_NE(panel, nullptr);
    {
        UIViewLock lock(s.w.window);
        panel->EnableLiveMode(true);
    }
    EXPECT_TRUE(panel->Editor()->live_mode);
    EXPECT_TRUE(panel->KeyframeTimeline()->LiveMode());
    // A Control-click that would add a point, and a double click on the
    // timeline that would add a keyframe.
    const PPoint inCurve = CurvePanelSound::Centre(panel->Editor());
    test_support::ClickAt(s.w.window, inCurve, 2);
    s.w.Pass();
    const PPoint inTimeline = CurvePanelSound::Centre(panel->KeyframeTimeline());
    s.w.window->Press(inTimeline, 1, 0, 2).ReleaseButtons(inTimeline);
    test_support::ReplayAndWait(s.w.window);
    s.w.Pass();
    EXPECT_EQ(filter->keyframes.envelopes[0].curve.points.CountItems(), 1);
    EXPECT_EQ(filter->keyframes.envelopes.CountItems(), 1);
    {
        UIViewLock lock(s.w.window);
        panel->EnableLiveMode(false);
    }
    EXPECT_FALSE(panel->Editor()->live_mode);
    test_support::ClickAt(s.w.window, inCurve, 2);
    s.w.Pass();
    EXPECT_EQ(filter->keyframes.envelopes[0].curve.points.CountItems(), 2);
}

TEST(FilterPanels, TheTimeModeLayerControlsTheFilterTimeline)
{
    CurvePanelSound s;
    struct Case {
        PartialProcessor* module;
        MIDIParameter* timeline;
    };
    auto* filter = new Filter();
    filter->Reset();
    auto* octave = new OctaveFilter();
    octave->Reset();
    for (Case c : {Case{filter, &filter->timeline}, Case{octave, &octave->timeline}}) {
        auto* panel = dynamic_cast<UITimelineFilterPanel*>(
            s.w.workspace->InsertProcessor(c.module, s.source, nullptr, nullptr));
        ASSERT_NE(panel, nullptr);
        s.w.Pass();
        s.Click(panel->TimeModeButton());
        UIElement* layer = s.TopLayer();
        ASSERT_NE(layer, nullptr);
        std::vector<UIMIDIParameter*> rows;
        test_support::CollectElements(layer, rows);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]->Parameter(), c.timeline);
        s.CloseLayers();
    }
}

TEST(FilterPanels, ACurvePointDraggedInThePanelChangesTheRenderedResponse)
{
    // A sawtooth of 32 harmonics of 220 Hz through a flat filter whose
    // curve has points at 0, 2000, 6000 and 24000 Hz.
    CurvePanelSound s(32);
    auto* filter = new Filter();
    filter->Reset();
    MultiSegmentCurve& curve = filter->keyframes.envelopes[0].curve;
    for (float x : {2000.0f, 6000.0f, 24000.0f})
        curve.AddPoint(x, 1.0f, 1.0f, CurveExponentialConnected, false);
    filter->KeyframesChanged();
    auto* panel = s.Insert<UIFilter>(filter);
    ASSERT_NE(panel, nullptr);
    const std::vector<double> before = s.Harmonics(32);

    // The point at 2000 Hz dragged to the bottom of the editor.
    UICurveEditor* editor = panel->Editor();
    PPoint from, to;
    {
        UIViewLock lock(s.w.window);
        from = editor->ValueToPosition(2000, 1);
        to = PPoint(from.x, editor->Frame().bottom - 1);
    }
    s.Drag(from, to);
    ASSERT_EQ(curve.points.CountItems(), 4);
    EXPECT_FLOAT_EQ(curve.points[1].x, 2000);
    EXPECT_LT(curve.points[1].y, 0.05f);
    const std::vector<double> after = s.Harmonics(32);

    // 220 Hz (harmonic 1), 1980 Hz (9) and 6600 Hz (30): each changed by
    // the curve's gain there.
    for (int harmonic : {1, 9, 30}) {
        SCOPED_TRACE(harmonic);
        const float gain = curve.GetValue(float(harmonic * curve_panel_test::kFundamental));
        ASSERT_GT(before[harmonic - 1], 1e-4);
        EXPECT_NEAR(after[harmonic - 1] / before[harmonic - 1], gain, 0.05);
    }
    EXPECT_LT(after[8] / before[8], 0.1);
    EXPECT_GT(after[0] / before[0], 0.8);
    EXPECT_NEAR(after[29] / before[29], 1.0, 0.05);
}

} // namespace filter_panel_test
