// The ADSR Envelope, Decay and Random Decay panels, each inserted through
// the workspace's factory into a sound: what each shows, how its controls
// and the ADSR editor's handles reach the module and the rows, the ADSR
// status line, and the Decay panel's two editing modes.

#include "tests/editor/workspace/WorkspaceFixture.h"

#include "editor/panels/envelopes/UIADSREnvelope.h"
#include "editor/panels/envelopes/UIDecay.h"
#include "editor/panels/envelopes/UIRandomDecay.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "editor/spectral/FrequencyScale.h"
#include "editor/spectral/UICurveEditor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "engine/modules/envelopes/Decay.h"
#include "engine/modules/envelopes/RandomDecay.h"
#include "engine/partials/LookupTables.h"
#include "engine/sound/SoundChannel.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace envelope_panels_test
{

using test_support::WorkspaceInWindow;

// A sound with the default source shown by a workspace in a test window.
class EnvelopePanels : public ::testing::Test
{
protected:
    // A fatal assertion in here also skips the test's body, so the tests can use `sound` and
    // `source` without checking them again. The workspace is shown last, once the sound and its
    // first processor are known to exist.
    void SetUp() override
    {
        p_build_lookup_tables();
        w.manager.CreatePresetWithAPartialSource();
        // Half of this rate is the 24000 Hz upper end that the Decay tests expect from the ruler
        // and the editor.
        w.manager.SetSamplingRate(48000);
        SoundChannel* first = w.manager.channels.ItemAt(0);
        sound = first != nullptr ? first->sound : nullptr;
        ASSERT_NE(sound, nullptr);
        ProcessorQueue* queue = sound->queues.ItemAt(0);
        source = queue != nullptr ? queue->FirstProcessor() : nullptr;
        ASSERT_NE(source, nullptr);
        w.Show(sound);
    }

    // The caller names the panel type, while the module type is deduced from the argument. The
    // module goes in relative to `source`, and one pass runs before the panel is handed back, so
    // its frames can be read. The cast gives null when the factory made another kind of panel,
    // which is why each test asserts the result first. The tests never delete the module they pass
    // in.
    template <typename Panel, typename Module> Panel* Insert(Module* made)
    {
        module = made;
        UIPartialProcessor* panel = w.workspace->InsertProcessor(made, source, nullptr, nullptr);
        w.Pass();
        return dynamic_cast<Panel*>(panel);
    }

    // Redraws finish on a worker thread, so their effect has to be polled for. A condition that
    // already holds returns at once; one that never does gives up after 5000 sleeps of 1 ms, a
    // little over five seconds.
    static bool WaitUntil(const std::function<bool()>& condition)
    {
        for (int i = 0; i < 5000 && !condition(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Asked once more after the loop, so a change that arrives during the last sleep still
        // counts.
        return condition();
    }

    WorkspaceInWindow w;
    Sound* sound = nullptr;
    PartialProcessor* source = nullptr;
    PartialProcessor* module = nullptr;
};

TEST_F(EnvelopePanels, ADSRPanelShowsEightRowsTheResetChooserAndTheEditor)
{
    auto* adsr = new ADSREnvelopeProcessor();
    UIADSREnvelope* panel = Insert<UIADSREnvelope>(adsr);
    ASSERT_NE(panel, nullptr);
    // In row order, since the loop uses the row index to look up the name: a new row needs its
    // name at the same position here.
    const char* names[] = {"Attack Time", "Attack Shape",  "Attack Level", "Decay Time",
                           "Decay Shape", "Sustain Level", "Release Time", "Release Shape"};
    for (int i = 0; i < UIADSREnvelope::kRowCount; i++) {
        ASSERT_NE(panel->RowAt(i), nullptr);
        EXPECT_EQ(std::string(panel->RowAt(i)->Parameter()->Name().String()), names[i]);
        EXPECT_EQ(panel->RowAt(i)->Parameter()->Owner(), adsr);
    }
    // One past the last row gives null, so the valid indexes end at kRowCount - 1.
    EXPECT_EQ(panel->RowAt(UIADSREnvelope::kRowCount), nullptr);
    ASSERT_NE(panel->Editor(), nullptr);
    EXPECT_EQ(panel->Editor()->Module(), adsr);
    ASSERT_NE(panel->ResetChooser(), nullptr);
    // The editor got room beside the column.
    EXPECT_GT(panel->Editor()->Frame().Width(), 50);
    EXPECT_GT(panel->Editor()->Frame().left, panel->RowAt(0)->Frame().right);
}

// Attack Level scales the curve the editor draws unscaled: its row asks
// for no redraw, every other row does.
TEST_F(EnvelopePanels, EveryRowButAttackLevelAsksTheWorkerForARedraw)
{
    UIADSREnvelope* panel = Insert<UIADSREnvelope>(new ADSREnvelopeProcessor());
    ASSERT_NE(panel, nullptr);
    // An empty function is how a row declares that it wants no redraw.
    EXPECT_FALSE(panel->RowAt(UIADSREnvelope::kAttackLevelRow)->fChangeFunction);
    for (int i = 0; i < UIADSREnvelope::kRowCount; i++) {
        if (i == UIADSREnvelope::kAttackLevelRow)
            continue;
        SCOPED_TRACE(i);
        UIMIDIParameter* row = panel->RowAt(i);
        ASSERT_TRUE(row->fChangeFunction);
        // Read before the function is called, since the worker may finish before the next line
        // runs. Any higher count passes, so the test does not depend on how many redraws one call
        // causes.
        const int before = panel->WorkerRedraws();
        row->fChangeFunction(row);
        EXPECT_TRUE(WaitUntil([&] { return panel->WorkerRedraws() > before; }));
    }
}

TEST_F(EnvelopePanels, DecayEndAtTheTopShowsDecayInactiveAndBelowClearsIt)
{
    auto* adsr = new ADSREnvelopeProcessor();
    UIADSREnvelope* panel = Insert<UIADSREnvelope>(adsr);
    ASSERT_NE(panel, nullptr);
    UIADSREnvelopeEditor* editor = panel->Editor();
    // Taken while the status line has its initial text and compared at the end, to prove that
    // showing and clearing the message leaves the width alone.
    const float statusWidth = panel->Status()->Frame().Width();
    // The pass comes first so that the handles reflect the latest layout, and the lock is held
    // only while the positions are read. Index 2 is the decay end; index 4, used further down, is
    // the release start.
    auto decayEnd = [&] {
        w.Pass();
        UIViewLock lock(w.window);
        return editor->HandlePositions()[2];
    };
    const PPoint start = decayEnd();
    // The drag ends at y 0, the window's top edge, so it overshoots the editor's range and the
    // level has to stop at exactly 1.
    test_support::PressAlong(w.window, {start, start + PPoint(0, -10), PPoint(start.x, 0)});
    w.Pass();
    EXPECT_FLOAT_EQ(adsr->sustain_level.Value(), 1.0f);
    EXPECT_STREQ(panel->Status()->Text(), UIADSREnvelope::kDecayInactiveText);

    // At full sustain the decay end sits beside the attack end, which the
    // press reaches first: the release start brings the level down.
    const PPoint top = [&] {
        w.Pass();
        UIViewLock lock(w.window);
        return editor->HandlePositions()[4];
    }();
    // Half of the height less 6 stands for half of the level range: an editor 206 high gives 100
    // pixels, which takes the level from 1.0 to about 0.5.
    const float down = (editor->Frame().Height() - 6) * 0.5f;
    test_support::PressAlong(w.window, {top, top + PPoint(0, 10), top + PPoint(0, down)});
    w.Pass();
    EXPECT_NEAR(adsr->sustain_level.Value(), 0.5f, 0.01f);
    EXPECT_STREQ(panel->Status()->Text(), "");
    EXPECT_FLOAT_EQ(panel->Status()->Frame().Width(), statusWidth);
}

TEST_F(EnvelopePanels, LiveModeHidesTheHandlesAndOutsideChangesReachTheChooser)
{
    auto* adsr = new ADSREnvelopeProcessor();
    UIADSREnvelope* panel = Insert<UIADSREnvelope>(adsr);
    ASSERT_NE(panel, nullptr);
    panel->EnableLiveMode(true);
    EXPECT_TRUE(panel->Editor()->IsLiveView());
    if (panel->LiveButton() != nullptr) {
        EXPECT_EQ(panel->LiveButton()->State(), 1);
    }
    panel->EnableLiveMode(false);
    EXPECT_FALSE(panel->Editor()->IsLiveView());

    // Set on the module directly, past the rows and handles, so the panel learns of it only
    // through ProcessorInternalsChanged below.
    adsr->always_start_attack_from_zero.SetInt32(1);
    adsr->sustain_level.SetDefaultValueAndCheckRange(1.0f);
    const int before = panel->WorkerRedraws();
    {
        // Released before the wait, so that waiting does not keep other threads from the view
        // lock.
        UIViewLock lock(w.window);
        panel->ProcessorInternalsChanged();
    }
    EXPECT_TRUE(WaitUntil([&] { return panel->WorkerRedraws() > before; }));
    EXPECT_STREQ(panel->Status()->Text(), UIADSREnvelope::kDecayInactiveText);
}

TEST_F(EnvelopePanels, DecayWithHarmonicMappingOpensInPartialsMode)
{
    auto* decay = new Decay();
    // Set before the panel exists: the opening mode has to come from the module's stored mapping,
    // not from a click.
    decay->keyframes.SetFreqMapping(FreqMappingHarmonic);
    UIDecay* panel = Insert<UIDecay>(decay);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->EditingMode(), kFrequencyEditingPartials);
    EXPECT_EQ(panel->PartialsButton()->State(), 1);
    EXPECT_EQ(panel->FrequencyButton()->State(), 0);
    EXPECT_EQ(panel->Ruler()->Kind(), kFrequencyScaleHarmonics);
    EXPECT_FLOAT_EQ(panel->Ruler()->Max(), UIDecay::kMaximumHarmonic);
    EXPECT_FALSE(panel->Ruler()->fSwitchKindOnRightClick);
    EXPECT_FLOAT_EQ(panel->Editor()->h_max, UIDecay::kMaximumHarmonic);
    EXPECT_EQ(std::string(panel->Editor()->label_format.String()), UIDecay::kPartialsFormat);
}

TEST_F(EnvelopePanels, DecayModesSwitchMappingAndRangesButNotThePoints)
{
    auto* decay = new Decay();
    // Moves a point to a chosen height, so that a curve reset by a mode switch would be noticed.
    decay->keyframes.envelopes[0].curve.points[0].y = 0.4f;
    UIDecay* panel = Insert<UIDecay>(decay);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->EditingMode(), kFrequencyEditingHertz);
    EXPECT_FLOAT_EQ(panel->Editor()->h_max, 24000.0f);
    // Decay rates run from 0 to 1, whatever the LFO display setting says.
    EXPECT_FLOAT_EQ(panel->Editor()->v_min, 0.0f);
    EXPECT_FLOAT_EQ(panel->Editor()->v_max, 1.0f);

    // A copy, not a reference, or the final loop would compare the curve with itself.
    const MultiSegmentCurve before = decay->keyframes.envelopes[0].curve;
    test_support::ClickAt(w.window, [&] {
        const PRect r = panel->PartialsButton()->Frame();
        return PPoint((r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f);
    }());
    w.Pass();
    EXPECT_EQ(panel->EditingMode(), kFrequencyEditingPartials);
    EXPECT_EQ(decay->keyframes.GetFreqMapping(), FreqMappingHarmonic);
    EXPECT_FLOAT_EQ(panel->Editor()->h_max, UIDecay::kMaximumHarmonic);

    test_support::ClickAt(w.window, [&] {
        const PRect r = panel->FrequencyButton()->Frame();
        return PPoint((r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f);
    }());
    w.Pass();
    EXPECT_EQ(panel->EditingMode(), kFrequencyEditingHertz);
    EXPECT_EQ(decay->keyframes.GetFreqMapping(), FreqMappingHertz);
    EXPECT_FLOAT_EQ(panel->Ruler()->Max(), 24000.0f);
    EXPECT_EQ(panel->Ruler()->Kind(), kFrequencyScaleLinear);
    EXPECT_EQ(std::string(panel->Editor()->label_format.String()), UIDecay::kFrequencyFormat);
    const MultiSegmentCurve& after = decay->keyframes.envelopes[0].curve;
    ASSERT_EQ(after.points.CountItems(), before.points.CountItems());
    for (int i = 0; i < after.points.CountItems(); i++) {
        // Exact equality on purpose: switching to partials and back must not convert the points,
        // not even with a small rounding error.
        EXPECT_EQ(after.points[i].x, before.points[i].x);
        EXPECT_EQ(after.points[i].y, before.points[i].y);
    }
}

TEST_F(EnvelopePanels, DecayWithoutASamplingRateRangesToTwentyFourKilohertz)
{
    // Cleared before the panel is made, because half of a zero rate would leave the frequency axis
    // without any range.
    sound->sampling_rate = 0;
    UIDecay* panel = Insert<UIDecay>(new Decay());
    ASSERT_NE(panel, nullptr);
    EXPECT_FLOAT_EQ(panel->MaximumFrequency(), UIDecay::kFallbackMaximumFrequency);
    EXPECT_FLOAT_EQ(panel->Editor()->h_max, UIDecay::kFallbackMaximumFrequency);
    sound->sampling_rate = 48000;
}

TEST_F(EnvelopePanels, RandomDecayShowsItsTwoRows)
{
    auto* random = new RandomDecay();
    UIRandomDecay* panel = Insert<UIRandomDecay>(random);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->AverageRow(), nullptr);
    ASSERT_NE(panel->DifferenceRow(), nullptr);
    // Comparing addresses shows that the row edits the module's own parameter, not one with equal
    // values.
    EXPECT_EQ(panel->AverageRow()->Parameter(), &random->average_decay_rate);
    EXPECT_EQ(panel->DifferenceRow()->Parameter(), &random->max_difference);
    // The rows are stacked, and may share an edge: a bottom of 40 over a top of 40 passes, a
    // bottom of 41 does not.
    EXPECT_LT(panel->AverageRow()->Frame().bottom, panel->DifferenceRow()->Frame().top + 1);
}

} // namespace envelope_panels_test
