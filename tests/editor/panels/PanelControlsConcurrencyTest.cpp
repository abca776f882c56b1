// The module panels' controls report on the window's input thread without
// the view lock (a press on a button or a chooser, a parameter row's drag)
// while the main thread draws the panel at every tick: every panel changes
// the elements the drawing reads only under the view lock, which the
// drawing holds. The window counts the elements the reporting thread
// invalidates without the lock (each change of a drawn element invalidates
// it), which shows an unlocked change every time; ThreadSanitizer sees the
// races themselves. The test's thread stands for the input thread; before
// each report it waits for a tick through a count that orders nothing, so
// that no lock of the test's own puts a report in order with a drawing.

#include "editor/panels/UIPartialProcessor.h"
#include "editor/panels/copies/UIRingModulator.h"
#include "editor/panels/envelopes/UIADSREnvelope.h"
#include "editor/panels/envelopes/UIADSREnvelopeEditor.h"
#include "editor/panels/envelopes/UIDecay.h"
#include "editor/panels/filters/UIFilterCC.h"
#include "editor/panels/filters/UIResonanceCC.h"
#include "editor/panels/sources/UIFrequencyModulator.h"
#include "editor/panels/sources/UINoise.h"
#include "editor/panels/sources/UISimpleWaveforms.h"
#include "editor/panels/sources/UIWaveformsWithTimeline.h"
#include "engine/modules/copies/RingModulator.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "engine/modules/envelopes/Decay.h"
#include "engine/modules/filters/FilterCC.h"
#include "engine/modules/filters/ResonanceCC.h"
#include "engine/modules/sources/FrequencyModulator.h"
#include "engine/modules/sources/Noise.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "engine/modules/sources/WaveformsWithTimeline.h"
#include "tests/engine/modules/DecayAndEnvelopeSound.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/PartialSourceSound.h"
#include "tests/support/ui/LockCheckingWindow.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/containers/UIBackground.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIUniversalController.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Named: the batched test build compiles several test files together.
namespace panel_controls_concurrency_test
{

using test_support::ManagedSound;
using test_support::SourceModuleSound;

constexpr int kReports = 12;
constexpr float kRate = 48000;

// `panel` (taken over) in a window whose main thread draws it at every
// tick; `report` runs kReports times on this thread, each after a tick, and
// changes no element without the view lock.
void ReportWhileDrawn(UIPartialProcessor* panel, const std::function<void(int)>& report)
{
    std::unique_ptr<UIPartialProcessor> owned(panel);
    auto* window = new test_support::LockCheckingWindow(1000, 700);
    test_support::TestWindowHolder holder(window);
    ASSERT_NE(window->Run(), 0);
    auto* root = new UIBackground(0xFF202020u, 0);
    root->SetGroupKind(UI_GROUP_VERTICAL);
    window->SetRootElement(root, false, true, false);
    window->OpenWindow();
    ASSERT_TRUE(window->LockViewHierarchy());
    root->AddElement(owned.release());
    window->UnlockViewHierarchy();
    root->InvalidateLayout();

    test_support::TickThread ticks(window, true);
    ASSERT_TRUE(ticks.WaitForPassesAbove(2));
    window->WatchCallingThread();
    for (int i = 0; i < kReports; i++) {
        ASSERT_TRUE(ticks.WaitForAnotherPassUnordered());
        report(i);
    }
    ASSERT_TRUE(ticks.WaitForAnotherPassUnordered());
    ticks.Stop();
    EXPECT_EQ(window->UnlockedInvalidations(), 0);
}

template <class Chooser> void Pick(Chooser* chooser)
{
    ASSERT_NE(chooser, nullptr);
    chooser->fChangeFunction(chooser, 0);
}

void Press(UIButton* button)
{
    ASSERT_NE(button, nullptr);
    button->DoPress(1);
}

// A source module alone in a sound, its panel and a report of a control.
template <class Module, class Panel> void SourceCase(const std::function<void(Panel*, int)>& report)
{
    SourceModuleSound<Module> sound{kRate};
    auto* panel = new Panel(sound.source, nullptr);
    ReportWhileDrawn(panel, [&](int i) { report(panel, i); });
}

// A module behind the default sound's source, its panel and a report.
template <class Module, class Panel>
void ModifierCase(const std::function<void(Module*, Panel*, int)>& report)
{
    ManagedSound sound{int(kRate)};
    Module* module = sound.Add(new Module());
    ASSERT_NE(module, nullptr);
    auto* panel = new Panel(module, nullptr);
    ReportWhileDrawn(panel, [&](int i) { report(module, panel, i); });
}

struct Case {
    const char* control;
    std::function<void()> run;
};

TEST(PanelControlsConcurrency, ControlsReportedOnTheInputThreadWhileThePanelIsDrawn)
{
    test_support::DefaultFontEngine fonts;
    using Waveforms = UISimpleWaveforms;
    using Morpher = UIWaveformsWithTimeline;
    const Case cases[] = {
        {"Waveforms flip",
         [] {
             SourceCase<SimpleWaveforms, Waveforms>(
                 [](Waveforms* p, int) { Pick(p->EvenFlipChooser()); });
         }},
        {"Waveforms wipe",
         [] {
             SourceCase<SimpleWaveforms, Waveforms>(
                 [](Waveforms* p, int) { Pick(p->WipeChooser()); });
         }},
        {"Waveforms randomize",
         [] {
             SourceCase<SimpleWaveforms, Waveforms>(
                 [](Waveforms* p, int) { Pick(p->RandomizeChooser()); });
         }},
        {"Waveforms auto adjust",
         [] {
             SourceCase<SimpleWaveforms, Waveforms>(
                 [](Waveforms* p, int) { Press(p->AutoAdjustButton()); });
         }},
        {"Waveforms generate",
         [] {
             SourceCase<SimpleWaveforms, Waveforms>(
                 [](Waveforms* p, int) { Press(p->GenerateButton()); });
         }},
        {"Wave Morpher flag",
         [] {
             SourceCase<WaveformsWithTimeline, Morpher>(
                 [](Morpher* p, int) { Pick(p->FlagChooser(Morpher::kWipe)); });
         }},
        {"Wave Morpher auto adjust",
         [] {
             SourceCase<WaveformsWithTimeline, Morpher>(
                 [](Morpher* p, int) { Press(p->AutoAdjustButton()); });
         }},
        {"Wave Morpher generate",
         [] {
             SourceCase<WaveformsWithTimeline, Morpher>(
                 [](Morpher* p, int) { Press(p->GenerateButton()); });
         }},
        {"Noise mode",
         [] { SourceCase<Noise, UINoise>([](UINoise* p, int) { Pick(p->ModeChooser()); }); }},
        {"FM ratio preset",
         [] {
             SourceCase<FrequencyModulator, UIFrequencyModulator>(
                 [](UIFrequencyModulator* p, int) { Pick(p->RatioChooser()); });
         }},
        {"Decay editing mode",
         [] {
             ModifierCase<Decay, UIDecay>([](Decay*, UIDecay* p, int i) {
                 Press(i % 2 == 0 ? p->PartialsButton() : p->FrequencyButton());
             });
         }},
        {"Decay live view",
         [] {
             ModifierCase<Decay, UIDecay>([](Decay*, UIDecay* p, int) { Press(p->LiveButton()); });
         }},
        {"Filter CC shape",
         [] {
             ModifierCase<FilterCC, UIFilterCC>(
                 [](FilterCC*, UIFilterCC* p, int) { Pick(p->ShapeChooser()); });
         }},
        {"Filter CC mode",
         [] {
             ModifierCase<FilterCC, UIFilterCC>(
                 [](FilterCC*, UIFilterCC* p, int) { Pick(p->ModeChooser()); });
         }},
        {"Resonance CC mode",
         [] {
             ModifierCase<ResonanceCC, UIResonanceCC>(
                 [](ResonanceCC*, UIResonanceCC* p, int) { Pick(p->ModeChooser()); });
         }},
        {"Ring Modulator unit",
         [] {
             ModifierCase<RingModulator, UIRingModulator>(
                 [](RingModulator*, UIRingModulator* p, int) { Pick(p->MappingChooser()); });
         }},
        {"ADSR handle",
         [] {
             ModifierCase<ADSREnvelopeProcessor, UIADSREnvelope>([](ADSREnvelopeProcessor*,
                                                                    UIADSREnvelope* p, int i) {
                 // The decay's end taken (a press that ends at once),
                 // then stepped: each step reports the edit, as a drag
                 // does, without the view lock.
                 UIADSREnvelopeEditor* editor = p->Editor();
                 if (i == 0) {
                     PPoint handle;
                     {
                         UIViewLock lock(editor->ElementWindow());
                         handle = editor->HandlePositions()[UIADSREnvelopeEditor::kDecayEnd - 1];
                     }
                     editor->MouseDown(handle, 1, 0, 1);
                 }
                 editor->MouseWheel(PPoint(), i % 2 == 0 ? 1.0f : -1.0f, 0);
             });
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.control);
        c.run();
    }
}

} // namespace panel_controls_concurrency_test
