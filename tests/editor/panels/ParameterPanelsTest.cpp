// The parameter panels, each inserted through the workspace's factory into a
// sound: every control changed as a user changes it (the wheel over a row,
// a value box or the delay's entry, a click on a chooser's button or a
// check box) changes its module, and the change is heard in what the sound
// renders afterwards. The Noise panel's mapping rules, the panels' refresh
// after outside changes and the routers' bare panels.

#include "tests/editor/panels/PanelInSound.h"

#include "editor/controls/UIDurationEntry.h"
#include "editor/panels/copies/UIDelay.h"
#include "editor/panels/copies/UIDuplicatePartials.h"
#include "editor/panels/copies/UIPartialScope.h"
#include "editor/panels/copies/UIPartialViewer.h"
#include "editor/panels/copies/UIRingModulator.h"
#include "editor/panels/graph/UIAdder.h"
#include "editor/panels/graph/UISplitter.h"
#include "editor/panels/modulators/UIIrregulator.h"
#include "editor/panels/shapers/UIInharmonicity.h"
#include "editor/panels/sources/UIFrequencyModulator.h"
#include "editor/panels/sources/UINoise.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "editor/parameters/UIMIDISlider.h"
#include "editor/spectral/FrequencyScale.h"
#include "engine/graph/Adder.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/graph/Splitter.h"
#include "engine/modules/copies/Delay.h"
#include "engine/modules/copies/DuplicatePartials.h"
#include "engine/modules/copies/RingModulator.h"
#include "engine/modules/modulators/Irregulator.h"
#include "engine/modules/shapers/Harmonizer.h"
#include "engine/modules/shapers/Inharmonicity.h"
#include "engine/modules/sources/FrequencyModulator.h"
#include "engine/modules/sources/Noise.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/partials/LookupTables.h"
#include "engine/sound/SoundChannel.h"
#include "tests/support/ParamCaseName.h"
#include "tests/support/ui/ElementSearch.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "framework/UtilityKit/PRandom.h"
#include "ui/widgets/UIButtonGroup.h"
#include "ui/widgets/UICheckBox.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace parameter_panels_test
{

using test_support::CollectElements;
using namespace panel_in_sound;

// The module's panel in the sound, played as one note held for 0.3 s with
// the pitch bent up half-way through, and its release; every voice is
// ended afterwards.
class PanelInSound : public PanelSoundFixture
{
public:
    std::vector<float> Play()
    {
        std::vector<float> out;
        w.manager.HandleExternalMIDIEvent(0x90u | 57u << 8 | 100u << 16);
        Render(28, out);
        w.manager.HandleExternalMIDIEvent(0xE0u | 0u << 8 | 100u << 16);
        Render(28, out);
        w.manager.HandleExternalMIDIEvent(0x80u | 57u << 8 | 64u << 16);
        Render(20, out);
        w.manager.HandleExternalMIDIEvent(0xE0u | 0u << 8 | 64u << 16);
        w.manager.HandleExternalMIDIEvent(0xB0u | 120u << 8);
        RenderUnheard(8);
        return out;
    }
};

// The chooser of `panel` with a state labelled `label`, picked as a user
// picks it: its button or its check box clicked, or its menu's pick.
template <typename Chooser> bool PickIn(PanelInSound& p, UIElement* panel, const char* label)
{
    std::vector<Chooser*> choosers;
    CollectElements(panel, choosers);
    for (Chooser* chooser : choosers) {
        for (int i = 0; i < chooser->CountStates(); i++) {
            if (chooser->StateAt(i)->text != label)
                continue;
            if (chooser->Presentation() == Chooser::kButtonGroupPresentation) {
                std::vector<UIButton*> buttons;
                CollectElements(static_cast<UIElement*>(chooser->ButtonGroup()), buttons);
                for (UIButton* button : buttons)
                    if (button->Label() == label) {
                        Click(p, button);
                        return true;
                    }
            }
            if (chooser->Presentation() == Chooser::kCheckBoxPresentation) {
                Click(p, chooser->CheckBox());
                return true;
            }
            // A menu field: what its item's pick does.
            chooser->SetValueInternal(chooser->StateAt(i)->value);
            p.w.Pass();
            return true;
        }
    }
    return false;
}

bool Pick(PanelInSound& p, UIElement* panel, const char* label)
{
    return PickIn<UIUniversalController>(p, panel, label) ||
           PickIn<UIUniversalControllerT<int>>(p, panel, label) ||
           PickIn<UIUniversalControllerT<float>>(p, panel, label);
}

MIDIParameter* ParameterNamed(PartialProcessor* module, const char* name)
{
    for (int i = 0; i < module->parameters.CountItems(); i++)
        if (module->parameters.ItemAt(i)->Name() == name)
            return module->parameters.ItemAt(i);
    return nullptr;
}

enum class Control {
    kRow,      // the wheel over the row named `control`, towards `amount`
    kPick,     // the chooser state labelled `control`
    kCheckBox, // the panel's check box
    kBox,      // the wheel over the panel's value box, `amount` notches' way
    kDuration, // the wheel over the delay's entry
};

struct ControlCase {
    const char* name;
    ProcessorClass module;
    Control control;
    const char* target = nullptr;
    float amount = 0; // kRow: the value the wheel heads for; kBox: direction
    // What the module shows afterwards; null: the row's value reached.
    std::function<bool(PartialProcessor*)> changed;
    ProcessorClass behind = ProcessorClass(0);
    // kPick: the chooser to pick in, where several show the state.
    std::function<UIElement*(UIPartialProcessor*)> chooser = nullptr;
    // False for a setting whose effect is random itself: two plays differ
    // either way, so only the module's change is shown.
    bool heard = true;
};

template <typename M> std::function<bool(PartialProcessor*)> Check(std::function<bool(M*)> check)
{
    return [check](PartialProcessor* module) { return check(static_cast<M*>(module)); };
}

const ControlCase kControlCases[] = {
    {"InharmonicityRow", kClassInharmonicity, Control::kRow, "Inharmonicity", 0.0f, nullptr},
    {"InharmonicityPiano", kClassInharmonicity, Control::kCheckBox, nullptr, 0,
     Check<Inharmonicity>([](Inharmonicity* m) { return m->piano == 1; })},
    {"GainRow", kClassVolume, Control::kRow, "Gain", -60.0f, nullptr},
    {"NoiseMode", kClassNoise, Control::kPick, "Frequency", 0,
     Check<Noise>([](Noise* m) {
         return m->frequency_mapping == Noise::kMappingHertz && m->center_frequency.Value() == 100.0f;
     })},
    {"NoiseCenterRow", kClassNoise, Control::kRow, "Center Frequency", 40.0f, nullptr},
    {"NoiseBandwidthRow", kClassNoise, Control::kRow, "Bandwidth", 60.0f, nullptr},
    {"NoiseAmplitudeRow", kClassNoise, Control::kRow, "Amplitude", 0.0f, nullptr},
    {"NoisePartialCount", kClassNoise, Control::kBox, nullptr, -1,
     Check<Noise>([](Noise* m) { return m->PreparedPartials() < 200; })},
    {"NoiseSpectrum", kClassNoise, Control::kPick, "Brown (6 dB/octave)", 0,
     Check<Noise>([](Noise* m) { return m->noise_type.Value() == Noise::kBrown; })},
    {"NoisePitchBend", kClassNoise, Control::kPick, "Yes", 0,
     Check<Noise>([](Noise* m) { return m->pitch_bend_disabled.Value() == 1; }),
     ProcessorClass(0),
     [](UIPartialProcessor* panel) -> UIElement* {
         return static_cast<UINoise*>(panel)->PitchBendChooser();
     }},
    {"NoiseRandomize", kClassNoise, Control::kPick, "No", 0,
     Check<Noise>([](Noise* m) { return m->randomize.Value() == 0; }), ProcessorClass(0),
     [](UIPartialProcessor* panel) -> UIElement* {
         return static_cast<UINoise*>(panel)->RandomizeChooser();
     },
     false},
    {"DelayEntry", kClassDelay, Control::kDuration, nullptr, 0,
     Check<Delay>([](Delay* m) { return m->DelayValue() > 0.05f; })},
    // 0.01 s become 0.01 quarter notes (a negative setting).
    {"DelayUnit", kClassDelay, Control::kPick, "Quarter Notes", 0,
     Check<Delay>([](Delay* m) { return std::fabs(m->DelayValue() + 0.01f) < 1e-5f; })},
    {"HarmonizerAmountRow", kClassHarmonizer, Control::kRow, "Amount", 100.0f, nullptr,
     kClassInharmonicity},
    {"HarmonizerSnap", kClassHarmonizer, Control::kPick, "Quarter Harmonics", 0,
     Check<Harmonizer>([](Harmonizer* m) { return m->snap.Value() == 4; }), kClassInharmonicity},
    {"JitterRow", kClassIrregulator, Control::kRow, "Jitter", 20.0f, nullptr},
    {"JitterDeviationRow", kClassIrregulator, Control::kRow, "Jitter Deviation", 20.0f, nullptr},
    {"JitterRateRow", kClassIrregulator, Control::kRow, "Jitter Rate", 10.0f, nullptr},
    {"JitterRateDeviationRow", kClassIrregulator, Control::kRow, "Jitter Rate Deviation", 10.0f, nullptr},
    {"ShimmerRow", kClassIrregulator, Control::kRow, "Shimmer", 100.0f, nullptr},
    {"ShimmerDeviationRow", kClassIrregulator, Control::kRow, "Shimmer Deviation", 100.0f, nullptr},
    {"ShimmerRateRow", kClassIrregulator, Control::kRow, "Shimmer Rate", 10.0f, nullptr},
    {"ShimmerRateDeviationRow", kClassIrregulator, Control::kRow, "Shimmer Rate Deviation", 10.0f, nullptr},
    {"IrregulatorShape", kClassIrregulator, Control::kPick, "Random Sine 1", 0,
     Check<Irregulator>([](Irregulator* m) { return m->lfo_shape.Value() == 5; })},
    {"DuplicateMultiplier", kClassDuplicatePartials, Control::kPick, "3/2 (Perfect Fifth)", 0,
     Check<DuplicatePartials>([](DuplicatePartials* m) { return m->multiplier.Value() == 1.5f; })},
    {"DuplicateMixRow", kClassDuplicatePartials, Control::kRow, "Mix", 0.0f, nullptr},
    {"DuplicateDetuneRow", kClassDuplicatePartials, Control::kRow, "Detune", 2.0f, nullptr},
    {"CompressionRow", kClassCompressor, Control::kRow, "Compression", 100.0f, nullptr},
    {"RingModulatorUnit", kClassRingModulator, Control::kPick, "Hertz", 0,
     Check<RingModulator>([](RingModulator* m) {
         return m->freq_mapping == RingModulator::kMappingHertz && m->modulator.Value() == 10.0f &&
                m->modulator.Maximum() == 8000.0f;
     })},
    {"RingModulatorRow", kClassRingModulator, Control::kRow, "Modulator", 2.0f, nullptr},
    {"FMRatioRow", kClassFrequencyModulator, Control::kRow, "Ratio (Fc/Fm)", 1.0f, nullptr},
    {"FMRatioPreset", kClassFrequencyModulator, Control::kPick, "5/2", 0,
     Check<FrequencyModulator>([](FrequencyModulator* m) { return m->ratio.Value() == 2.5f; })},
    {"FMIndexRow", kClassFrequencyModulator, Control::kRow, "Index", 20.0f, nullptr},
};

class PanelControl : public testing::TestWithParam<ControlCase>
{
};

TEST_P(PanelControl, ChangesItsModuleAudibly)
{
    const ControlCase& c = GetParam();
    // Random modules draw from the process-wide generator: each case starts
    // it from the same state, so that what it hears does not depend on the
    // tests that ran before it.
    rnd_context seed{0x2001DEC171800ABCull, 0x1969FEB24FEB6030ull};
    rnd_setseed_global(&seed);
    PanelInSound p;
    ASSERT_NE(p.source, nullptr);
    UIPartialProcessor* panel = p.Insert(c.module, c.behind);
    ASSERT_NE(panel, nullptr);
    PartialProcessor* module = p.module;

    const std::vector<float> before1 = p.Play();
    const std::vector<float> before2 = p.Play();

    switch (c.control) {
    case Control::kRow: {
        std::vector<UIMIDIParameter*> rows;
        CollectElements(panel, rows);
        UIMIDIParameter* row = nullptr;
        for (UIMIDIParameter* candidate : rows)
            if (candidate->Parameter()->Name() == c.target)
                row = candidate;
        ASSERT_NE(row, nullptr) << "no row " << c.target;
        MIDIParameter* parameter = row->Parameter();
        const float start = parameter->Value();
        const float direction = c.amount > start ? 1.0f : -1.0f;
        auto reached = [&] {
            return direction > 0 ? parameter->Value() >= c.amount : parameter->Value() <= c.amount;
        };
        WheelUntil(p, Centre(row->Slider()->Frame()), direction, reached);
        EXPECT_TRUE(reached()) << c.target << " stopped at " << parameter->Value();
        break;
    }
    case Control::kPick:
        ASSERT_TRUE(Pick(p, c.chooser ? c.chooser(panel) : panel, c.target))
            << "no chooser shows " << c.target;
        break;
    case Control::kCheckBox: {
        std::vector<UICheckBox*> boxes;
        CollectElements(panel, boxes);
        ASSERT_EQ(boxes.size(), 1u);
        Click(p, boxes[0]);
        break;
    }
    case Control::kBox: {
        std::vector<UIValueSelector<int>*> boxes;
        CollectElements(panel, boxes);
        ASSERT_EQ(boxes.size(), 1u);
        UIValueSelector<int>* box = boxes[0];
        WheelUntil(p, Centre(box->Frame()), c.amount, [&] { return c.changed(module); });
        break;
    }
    case Control::kDuration: {
        std::vector<UIDurationEntry*> entries;
        CollectElements(panel, entries);
        ASSERT_EQ(entries.size(), 1u);
        WheelUntil(p, Centre(entries[0]->ValueBox()->Frame()), 1.0f,
                   [&] { return c.changed(module); });
        break;
    }
    }
    if (c.changed) {
        EXPECT_TRUE(c.changed(module)) << "the module did not change";
    }

    if (!c.heard)
        return;
    const std::vector<float> after1 = p.Play();
    const std::vector<float> after2 = p.Play();
    // Well above the difference between two plays of one setting (random
    // modules differ from play to play).
    const double noise = std::max(Difference(before1, before2), Difference(after1, after2));
    const double heard = std::min(Difference(before1, after1), Difference(before2, after2));
    EXPECT_GT(heard, std::max(0.004, 3 * noise)) << "noise " << noise;
}

INSTANTIATE_TEST_SUITE_P(EveryControl, PanelControl, testing::ValuesIn(kControlCases),
                         test_support::CaseName<ControlCase>);

// --- the Noise panel's mapping -------------------------------------------------------

struct MappingCase {
    const char* name;
    FreqMapping from;
    FreqMapping to;
    float center, bandwidth; // afterwards; NaN: unchanged
    const char* format;
    const char* unit;
    float maximum;
};

const MappingCase kMappingCases[] = {
    {"HarmonicsToHertz", FreqMappingHarmonic, FreqMappingHertz, 100.0f, 50.0f, "%.Af",
     "Hz", 24000.0f},
    {"HertzToHarmonics", FreqMappingHertz, FreqMappingHarmonic, 6.0f, 6.0f, "%.1f", "",
     200.0f},
    {"HertzToHertz", FreqMappingHertz, FreqMappingHertz, 100.0f, 50.0f, "%.Af", "Hz",
     24000.0f},
    // Any other mapping is only stored: the harmonics' ranges and values stay.
    {"HarmonicsToOther", FreqMappingHarmonic, FreqMapping(1), std::numeric_limits<float>::quiet_NaN(),
     std::numeric_limits<float>::quiet_NaN(), "%.1f", "", 200.0f},
};

class NoiseMapping : public testing::TestWithParam<MappingCase>
{
};

TEST_P(NoiseMapping, SetsRangesAndStandardValues)
{
    const MappingCase& c = GetParam();
    PanelInSound p;
    auto* panel = dynamic_cast<UINoise*>(p.Insert(kClassNoise));
    ASSERT_NE(panel, nullptr);
    Noise* noise = panel->Module();
    panel->SetFreqMapping(c.from);
    noise->center_frequency.SetValue(12.0f);
    noise->bandwidth.SetValue(13.0f);
    panel->SetFreqMapping(c.to);
    EXPECT_EQ(noise->frequency_mapping, std::int32_t(c.to));
    EXPECT_EQ(noise->center_frequency.Value(), std::isnan(c.center) ? 12.0f : c.center);
    EXPECT_EQ(noise->bandwidth.Value(), std::isnan(c.bandwidth) ? 13.0f : c.bandwidth);
    for (MIDIParameter* parameter : {&noise->center_frequency, &noise->bandwidth}) {
        SCOPED_TRACE(parameter->Name().String());
        EXPECT_EQ(parameter->DisplayFormat(), c.format);
        EXPECT_EQ(parameter->Unit(), c.unit);
        EXPECT_EQ(parameter->Maximum(), c.maximum);
    }
    EXPECT_EQ(noise->center_frequency.Minimum(), 0.0f);
    EXPECT_EQ(noise->bandwidth.Minimum(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Mappings, NoiseMapping, testing::ValuesIn(kMappingCases),
                         test_support::CaseName<MappingCase>);

// Settings loaded from outside keep their band: the refresh re-ranges for
// the loaded mapping without resetting the values, and every control shows
// the module.
TEST(NoiseModulePanel, RefreshKeepsLoadedValues)
{
    PanelInSound p;
    auto* panel = dynamic_cast<UINoise*>(p.Insert(kClassNoise));
    ASSERT_NE(panel, nullptr);
    Noise* noise = panel->Module();
    noise->frequency_mapping = Noise::kMappingHertz;
    noise->center_frequency.SetValue(440.0f);
    noise->bandwidth.SetValue(80.0f);
    noise->SetPartialCount(50);
    noise->noise_type.SetInt32(Noise::kSinc);
    panel->ProcessorInternalsChanged();
    EXPECT_EQ(noise->center_frequency.Value(), 440.0f);
    EXPECT_EQ(noise->bandwidth.Value(), 80.0f);
    EXPECT_EQ(noise->center_frequency.Maximum(), 24000.0f);
    EXPECT_EQ(panel->ModeChooser()->GetValue(), Noise::kMappingHertz);
    EXPECT_EQ(panel->PartialCountBox()->fValue, 50);
    EXPECT_EQ(panel->SpectrumChooser()->GetValue(), Noise::kSinc);
}

// --- refresh, enabling and the panels without controls ------------------------------

TEST(InharmonicityPanel, RowIsDisabledExactlyWhileThePianoFlagIsSet)
{
    PanelInSound p;
    auto* panel = dynamic_cast<UIInharmonicity*>(p.Insert(kClassInharmonicity));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->InharmonicityRow()->Slider()->IsEnabled());
    Click(p, panel->PianoBox());
    EXPECT_EQ(panel->Module()->piano, 1);
    EXPECT_FALSE(panel->InharmonicityRow()->Slider()->IsEnabled());
    Click(p, panel->PianoBox());
    EXPECT_EQ(panel->Module()->piano, 0);
    EXPECT_TRUE(panel->InharmonicityRow()->Slider()->IsEnabled());
    // Set from outside: the refresh follows.
    panel->Module()->piano = 1;
    panel->ProcessorInternalsChanged();
    EXPECT_EQ(panel->PianoBox()->State(), 1);
    EXPECT_FALSE(panel->InharmonicityRow()->Slider()->IsEnabled());
}

// The controls that a refresh must bring in line: the FM rows after a
// preset, the Delay's entry and the Duplicate's detune after loaded
// settings.
TEST(ParameterPanels, RefreshShowsSettingsReplacedFromOutside)
{
    {
        PanelInSound p;
        auto* panel = dynamic_cast<UIFrequencyModulator*>(p.Insert(kClassFrequencyModulator));
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(Pick(p, panel, "1/3"));
        EXPECT_FLOAT_EQ(panel->Module()->ratio.Value(), 1.0f / 3.0f);
        // The row was told: its slider shows the preset.
        EXPECT_FLOAT_EQ(panel->RatioRow()->Parameter()->Value(), 1.0f / 3.0f);
    }
    {
        PanelInSound p;
        auto* panel = dynamic_cast<UIDelay*>(p.Insert(kClassDelay));
        ASSERT_NE(panel, nullptr);
        panel->Module()->SetDelay(0.25f);
        panel->ProcessorInternalsChanged();
        EXPECT_FLOAT_EQ(panel->Entry()->GetDuration(), 0.25f);
    }
}

TEST(ParameterPanels, RoutersShowOnlyTheirImageButton)
{
    for (ProcessorClass id : {kClassAdder, kClassSplitter}) {
        PartialProcessor* module = CreateProcessorForClass(id);
        ASSERT_NE(module, nullptr);
        UIPartialProcessor* panel = id == kClassAdder
                                        ? static_cast<UIPartialProcessor*>(
                                              new UIAdder(static_cast<Adder*>(module), nullptr))
                                        : new UISplitter(static_cast<Splitter*>(module), nullptr);
        EXPECT_EQ(panel->Body(), nullptr);
        EXPECT_EQ(panel->Header(), nullptr);
        EXPECT_EQ(panel->CountChildren(), 1);
        delete panel;
        module->Release();
    }
}

// The viewer's panel: the ruler drives the viewer's axis (switched by a
// right click on the ruler), and its range is half the sampling rate.
TEST(PartialScopePanel, RulerDrivesTheViewer)
{
    PanelInSound p;
    auto* panel = dynamic_cast<UIPartialScope*>(p.Insert(kClassPartialScope));
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->Viewer(), nullptr);
    EXPECT_EQ(panel->Ruler()->Target(), panel->Viewer());
    EXPECT_TRUE(panel->Ruler()->fZoomable);
    EXPECT_FALSE(panel->Ruler()->fHarmonicCountEntry);
    EXPECT_FLOAT_EQ(panel->Ruler()->Max(), float(kRate / 2));
    test_support::ClickAt(p.w.window, Centre(panel->Ruler()->Frame()), 0, 2);
    p.w.Pass();
    EXPECT_NE(panel->Viewer()->Kind(), kFrequencyScaleLinear);
    EXPECT_EQ(panel->Viewer()->Kind(), panel->Ruler()->Kind());
}

} // namespace parameter_panels_test
