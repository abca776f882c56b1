// The Tremolo and Vibrato panels over their modules in a workspace: what
// the editor, the timeline row and the three curves' mappings show after
// each target and mode button, which timeline the time-mode layer
// controls, the LFO shape chooser, and a depth dragged in the panel heard
// as the modulation depth of the rendered note.

#include "tests/editor/panels/filters/CurvePanelFixture.h"

#include "editor/panels/modulators/UITremolo.h"
#include "editor/panels/modulators/UIVibrato.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "editor/shell/EditorSharedPreferences.h"
#include "editor/spectral/FrequencyScale.h"
#include "editor/spectral/Timeline.h"
#include "editor/spectral/UICurveEditor.h"
#include "engine/modules/modulators/Tremolo.h"
#include "engine/modules/modulators/Vibrato.h"
#include "ui/widgets/UIURLString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tremolo_panel_test
{

using curve_panel_test::CurvePanelSound;

// A reset Tremolo module in `s`'s sound, with its panel in the workspace.
UITremolo* InsertTremolo(CurvePanelSound& s, Tremolo*& module)
{
    module = new Tremolo();
    module->Reset();
    return s.Insert<UITremolo>(module);
}

enum Click { kBuilt, kRate, kDepth, kPhase, kFrequency, kPartials };

struct TargetStep {
    Click click;
    EditingTarget target;
    bool timelineRow;
    float vMax; // < 0: the "max_lfo_rate" setting
    std::uint32_t flags;
    CurveValueKind kind;
    int mode;
    FreqMapping rate, depth, phase; // the three curves' mappings
    const char* label;
};

TEST(LFOCurvePanels, TargetAndModeButtonsShowEachCurveInItsOwnMode)
{
    CurvePanelSound s;
    Tremolo* tremolo = nullptr;
    UITremolo* panel = InsertTremolo(s, tremolo);
    ASSERT_NE(panel, nullptr);
    const auto H = FreqMappingHertz;
    const auto X = FreqMappingHarmonic;
    const std::vector<TargetStep> steps = {
        {kBuilt, 0, true, -1, 0x0D, VALUE_HERTZ, 0, H, H, H, "%.0f Hz ▸ %.3f Hz"},
        {kPhase, 2, false, 1, 0x01, VALUE_PHASE, 0, H, H, H, "%.0f Hz ▸ %.3f Rad"},
        {kPartials, 2, false, 1, 0x01, VALUE_PHASE, 1, H, H, X, "%.1fx ▸ %.3f Rad"},
        {kDepth, 1, true, 1, 0x01, VALUE_PERCENT, 0, H, H, X, "%.0f Hz ▸ %.1f %%"},
        {kPartials, 1, true, 1, 0x01, VALUE_PERCENT, 1, H, X, X, "%.1fx ▸ %.1f %%"},
        // The rate opens in its own mode.
        {kRate, 0, true, -1, 0x0D, VALUE_HERTZ, 0, H, X, X, "%.0f Hz ▸ %.3f Hz"},
        {kPartials, 0, true, -1, 0x0D, VALUE_HERTZ, 1, X, X, X, "%.1fx ▸ %.3f Hz"},
        {kFrequency, 0, true, -1, 0x0D, VALUE_HERTZ, 0, H, X, X, "%.0f Hz ▸ %.3f Hz"},
        {kDepth, 1, true, 1, 0x01, VALUE_PERCENT, 1, H, X, X, "%.1fx ▸ %.1f %%"},
    };
    const char* names[] = {"Tremolo LFO Rate", "Tremolo LFO Depth", "Tremolo Phase"};
    for (TargetStep const& step : steps) {
        SCOPED_TRACE(testing::Message() << "click " << step.click << ", target " << step.target);
        switch (step.click) {
        case kRate:
        case kDepth:
        case kPhase:
            s.Click(panel->TargetButton(step.click - kRate));
            break;
        case kFrequency:
            s.Click(panel->FrequencyButton());
            break;
        case kPartials:
            s.Click(panel->PartialsButton());
            break;
        case kBuilt:
            break;
        }
        UICurveEditor* editor = panel->Editor();
        EXPECT_EQ(panel->Target(), step.target);
        for (EditingTarget t = 0; t < 3; t++)
            EXPECT_EQ(panel->TargetButton(t)->State(), t == step.target ? 1 : 0);
        EXPECT_EQ(panel->Parts().TimelineRowShown(), step.timelineRow);
        // The rate's top is the setting, or above it for a higher point.
        if (step.vMax < 0) {
            EXPECT_GE(editor->v_max, max_lfo_rate);
        } else {
            EXPECT_FLOAT_EQ(editor->v_max, step.vMax);
        }
        EXPECT_FLOAT_EQ(editor->v_min, 0);
        EXPECT_EQ(editor->flags, step.flags);
        EXPECT_EQ(editor->value_kind, step.kind);
        EXPECT_STREQ(editor->value_name.String(), names[step.target]);
        EXPECT_EQ(panel->EditingMode(), step.mode);
        EXPECT_EQ(panel->Ruler()->Kind(),
                  step.mode == 1 ? kFrequencyScaleHarmonics : kFrequencyScaleLinear);
        EXPECT_FLOAT_EQ(editor->h_max, step.mode == 1 ? 200 : 24000);
        EXPECT_EQ(tremolo->rate_envelopes.GetFreqMapping(), step.rate);
        EXPECT_EQ(tremolo->depth_envelopes.GetFreqMapping(), step.depth);
        EXPECT_EQ(tremolo->phase_envelope.freq_mapping, step.phase);
        EXPECT_STREQ(editor->label_format.String(), step.label);
        MultiSegmentCurve* shown = step.target == 0   ? &tremolo->rate_envelopes.envelopes[0].curve
                                   : step.target == 1 ? &tremolo->depth_envelopes.envelopes[0].curve
                                                      : &tremolo->phase_envelope.curve;
        EXPECT_EQ(editor->Curve(), shown);
        EXPECT_EQ(editor->envelope_array, step.target == 0   ? &tremolo->rate_envelopes
                                          : step.target == 1 ? &tremolo->depth_envelopes
                                                             : nullptr);
        if (step.target != 2) {
            EXPECT_EQ(panel->KeyframeTimeline()->KeyframeArray(), editor->envelope_array);
        }
    }
}

TEST(LFOCurvePanels, TheTimeModeLayerControlsTheTimelineOfTheShownTarget)
{
    CurvePanelSound s;
    auto* vibrato = new Vibrato();
    vibrato->Reset();
    auto* panel = s.Insert<UIVibrato>(vibrato);
    ASSERT_NE(panel, nullptr);
    EXPECT_STREQ(panel->Editor()->value_name.String(), "Vibrato LFO Rate");
    struct Case {
        EditingTarget target;
        MIDIParameter* parameter;
    };
    for (Case c : {Case{1, &vibrato->depth_timeline}, Case{0, &vibrato->rate_timeline}}) {
        SCOPED_TRACE(c.target);
        s.Click(panel->TargetButton(c.target));
        s.Click(panel->TimeModeButton());
        UIElement* layer = s.TopLayer();
        ASSERT_NE(layer, nullptr);
        std::vector<UIMIDIParameter*> rows;
        test_support::CollectElements(layer, rows);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]->Parameter(), c.parameter);
        s.CloseLayers();
    }
    // The phase has no timeline: its row and button are hidden, and the
    // menu offers no row.
    s.Click(panel->TargetButton(2));
    EXPECT_EQ(panel->Editor()->value_kind, VALUE_PHASE);
    EXPECT_STREQ(panel->Editor()->value_name.String(), "Vibrato Phase");
    UIElement* menu = panel->CreateTimeModeMenu();
    ASSERT_NE(menu, nullptr);
    std::vector<UIMIDIParameter*> rows;
    test_support::CollectElements(menu, rows);
    EXPECT_TRUE(rows.empty());
    delete menu;
}

// The "Square" entry of the shape chooser open on top; not "Sine Squared"
// nor "Square Root Sine".
UIURLString* SquareEntry(CurvePanelSound& s)
{
    UIElement* layer = s.TopLayer();
    if (layer == nullptr)
        return nullptr;
    std::vector<UIURLString*> links;
    test_support::CollectElements(layer, links);
    EXPECT_EQ(links.size(), 10u);
    for (UIURLString* link : links) {
        const std::string text = link->Text() != nullptr ? link->Text() : "";
        if (text.size() >= 8 && text.compare(text.size() - 8, 8, "] Square") == 0)
            return link;
    }
    return nullptr;
}

TEST(LFOCurvePanels, TheShapeButtonOpensTheChooserWhichStoresTheShape)
{
    CurvePanelSound s;
    Tremolo* tremolo = nullptr;
    UITremolo* panel = InsertTremolo(s, tremolo);
    ASSERT_NE(panel, nullptr);
    s.Click(panel->ShapeButton());
    UIURLString* square = SquareEntry(s);
    ASSERT_NE(square, nullptr);
    s.Click(square);
    EXPECT_TRUE(test_support::WaitUntil([&] { return s.TopLayer() == nullptr; }));
    EXPECT_EQ(tremolo->lfo_shape, kLFOSquare);
}

// The panel may be deleted while its chooser stays open (the canvas
// emptied under it): an entry clicked then closes the chooser and changes
// nothing.
TEST(LFOCurvePanels, AChooserOutlivingItsPanelChangesNothing)
{
    CurvePanelSound s;
    Tremolo* tremolo = nullptr;
    UITremolo* panel = InsertTremolo(s, tremolo);
    const LFOShape before = tremolo->lfo_shape;
    ASSERT_NE(before, kLFOSquare);
    ASSERT_NE(panel, nullptr);
    s.Click(panel->ShapeButton());
    UIURLString* square = SquareEntry(s);
    ASSERT_NE(square, nullptr);
    {
        UIViewLock lock(s.w.window);
        s.w.workspace->Clear();
    }
    ASSERT_NE(s.TopLayer(), nullptr);
    s.Click(square);
    EXPECT_TRUE(test_support::WaitUntil([&] { return s.TopLayer() == nullptr; }));
    EXPECT_EQ(tremolo->lfo_shape, before);
}

// The modulation depth of a rendered note: (max - min) / (max + min) of its
// peak level in windows of 5 ms.
double ModulationDepth(std::vector<float> const& out, int from)
{
    double top = 0, bottom = 1e9;
    const int window = curve_panel_test::kRate / 200;
    for (int at = from; at + window <= int(out.size()); at += window) {
        float peak = 0;
        for (int i = at; i < at + window; i++)
            peak = std::max(peak, std::fabs(out[std::size_t(i)]));
        top = std::max(top, double(peak));
        bottom = std::min(bottom, double(peak));
    }
    return top + bottom > 0 ? (top - bottom) / (top + bottom) : 0;
}

TEST(LFOCurvePanels, ADepthDraggedInThePanelChangesTheRenderedModulationDepth)
{
    CurvePanelSound s;
    Tremolo* tremolo = nullptr;
    UITremolo* panel = InsertTremolo(s, tremolo);
    ASSERT_NE(panel, nullptr);
    // Two periods of the 4 Hz LFO after the note settled.
    const int start = curve_panel_test::kRate / 10;
    const int length = start + curve_panel_test::kRate / 2;
    const std::vector<float> before = s.Play(length);
    EXPECT_NEAR(ModulationDepth(before, start), 0.2, 0.05);

    s.Click(panel->TargetButton(1));
    MultiSegmentCurve& depth = tremolo->depth_envelopes.envelopes[0].curve;
    UICurveEditor* editor = panel->Editor();
    PPoint from, to;
    {
        UIViewLock lock(s.w.window);
        from = editor->ValueToPosition(depth.points[0].x, depth.points[0].y);
        to = editor->ValueToPosition(depth.points[0].x, 0.5f);
    }
    s.Drag(from, to);
    EXPECT_NEAR(depth.points[0].y, 0.5f, 0.05f);
    const std::vector<float> after = s.Play(length);
    EXPECT_NEAR(ModulationDepth(after, start), depth.points[0].y, 0.05);
}

} // namespace tremolo_panel_test
