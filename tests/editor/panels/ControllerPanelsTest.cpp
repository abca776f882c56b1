// The controller panels of the filter and modulation modules, each inserted
// through the workspace's factory into a sound: every control changed as a
// user changes it (the wheel over a row, a chooser's button, the LFO shape
// chooser) changes its module, and the change is heard. The previews follow
// their rows and choosers; the Filter CC and Resonance CC mode switch
// converts the cutoff between harmonics and Hertz; the LFO shape chooser
// lists the shapes and stores the one clicked.

#include "tests/editor/panels/PanelInSound.h"

#include "editor/panels/filters/FrequencyUnits.h"
#include "editor/panels/filters/UIEvenOddHarmonicsCC.h"
#include "editor/panels/filters/UIFilterCC.h"
#include "editor/panels/filters/UIHarmonicsSetterCC.h"
#include "editor/panels/filters/UIOctaveFilterCC.h"
#include "editor/panels/filters/UIResonanceCC.h"
#include "editor/panels/modulators/LFOShapeEditor.h"
#include "editor/panels/modulators/UIPWM.h"
#include "editor/panels/modulators/UIPitchBendCC.h"
#include "editor/panels/modulators/UITremoloVibratoCC.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "editor/parameters/UIMIDISlider.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/partials/LookupTables.h"
#include "engine/sound/SoundChannel.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/UtilityKit/PRandom.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ParamCaseName.h"
#include "tests/support/ui/ElementSearch.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIButtonGroup.h"
#include "ui/widgets/UIURLString.h"
#include "ui/widgets/UIUniversalController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace controller_panels_test
{

using test_support::CollectElements;
using namespace panel_in_sound;

// The module's panel in the sound, played as one note held for 0.6 s and
// its release; every voice is ended afterwards.
class PanelInSound : public PanelSoundFixture
{
public:
    // Returns the take alone. Each take spans the same 112 + 56 steps of rendering, so two takes
    // can be set against each other by Difference. The messages are packed with the status in the
    // low byte, then the two data bytes: 57 << 8 is the note and 100 << 16 the velocity. Shifts
    // bind tighter than |, so no brackets are needed.
    std::vector<float> Play()
    {
        std::vector<float> out;
        w.manager.HandleExternalMIDIEvent(0x90u | 57u << 8 | 100u << 16);
        Render(112, out);
        w.manager.HandleExternalMIDIEvent(0x80u | 57u << 8 | 64u << 16);
        Render(56, out);
        // Controller 123 is All Notes Off and 120 All Sound Off. Without them and the unheard
        // rendering after them, a release still ringing would leak into the next take and count as
        // a difference.
        w.manager.HandleExternalMIDIEvent(0xB0u | 123u << 8);
        w.manager.HandleExternalMIDIEvent(0xB0u | 120u << 8);
        RenderUnheard(8);
        return out;
    }
};

// Matches the whole name and takes the first row that has it, so "Curve" does not find a longer
// name that contains it. Null when the panel has no such row; callers check before they use it.
UIMIDIParameter* RowNamed(UIElement* panel, const char* name)
{
    std::vector<UIMIDIParameter*> rows;
    CollectElements(panel, rows);
    for (UIMIDIParameter* row : rows)
        if (row->Parameter()->Name() == name)
            return row;
    return nullptr;
}

// Turns the wheel over the row's slider until its value reaches `target`.
bool WheelRowTo(PanelInSound& p, UIMIDIParameter* row, float target)
{
    MIDIParameter* parameter = row->Parameter();
    // Fixed once, from the side on which the value starts: a level going from 3 to 4 turns up, one
    // going to 0 turns down. A value already equal to the target gives -1, for which the condition
    // below holds at once.
    const float direction = target > parameter->Value() ? 1.0f : -1.0f;
    auto reached = [&] {
        // At or past the target counts, since a wheel step need not land on it exactly. Callers
        // may therefore rely on a bound, not on the value itself.
        return direction > 0 ? parameter->Value() >= target : parameter->Value() <= target;
    };
    WheelUntil(p, Centre(row->Slider()->Frame()), direction, reached);
    // Tested again here, so a wheel that stopped short of the target gives false and the caller's
    // expectation reports it.
    return reached();
}

// The button labelled `label` of a chooser of `panel`, clicked.
bool Pick(PanelInSound& p, UIElement* panel, const char* label)
{
    // Only choosers are searched, so "Frequency" finds the mode switch and not the row of the same
    // name. The first state with that text wins, over choosers in the order they were collected.
    std::vector<UIUniversalController*> choosers;
    CollectElements(panel, choosers);
    for (UIUniversalController* chooser : choosers) {
        for (int i = 0; i < chooser->CountStates(); i++) {
            if (chooser->StateAt(i)->text != label)
                continue;
            if (chooser->Presentation() == UIUniversalController::kButtonGroupPresentation) {
                // A chooser shown as a button group is driven by a real click, which tests the
                // path from the button to the module. If no button of the group carries the label,
                // control falls through to setting the value below.
                std::vector<UIButton*> buttons;
                CollectElements(static_cast<UIElement*>(chooser->ButtonGroup()), buttons);
                for (UIButton* button : buttons)
                    if (button->Label() == label) {
                        Click(p, button);
                        return true;
                    }
            }
            // A menu field: what its item's pick does.
            chooser->SetValueInternal(chooser->StateAt(i)->value);
            p.w.Pass();
            return true;
        }
    }
    // Reached when no chooser has a state with this text; a state that was found returns true on
    // either path, whether or not the module took the value.
    return false;
}

// The LFO shape chooser opened by the panel's shape button, its entry
// `name` clicked and the layer gone.
void ChooseShape(PanelInSound& p, UIPartialProcessor* panel, const char* name)
{
    // The ASSERT macros return from this function only. After a failure here the calling test runs
    // on to its own checks, so one cause can show as several failures.
    auto* lfoPanel = dynamic_cast<UITremoloVibratoCC*>(panel);
    ASSERT_NE(lfoPanel, nullptr);
    // Counted before the click, so that the waits and the last check are relative and hold with
    // other layers already open.
    const int layers = p.Layers();
    Click(p, lfoPanel->ShapeButton());
    ASSERT_TRUE(test_support::WaitUntil([&] { return p.Layers() == layers + 1; }));
    std::vector<UIURLString*> links;
    CollectElements(p.TopLayerRoot(), links);
    UIURLString* chosen = nullptr;
    // Entries read like "['!sqr':1.5] Square". Matching the end together with "] " keeps "Sine"
    // from taking "['!siR':1.5] Square Root Sine", which also ends in that word, and the end match
    // rules out "Sine Squared".
    for (UIURLString* link : links)
        if (std::string(link->Text()).ends_with(std::string("] ") + name))
            chosen = link;
    ASSERT_NE(chosen, nullptr) << "no entry " << name;
    Click(p, chosen);
    p.Settle();
    EXPECT_EQ(p.Layers(), layers);
}

enum class Control {
    kRow,   // the wheel over the row named `target`, towards `amount`
    kPick,  // the chooser button labelled `target`
    kShape, // the LFO shape chooser's entry `target`
};

// Filled by position in the table, so a case that sets a late field must spell out the ones before
// it: `nullptr, ProcessorClass(0), false` is there to reach `heard`. New fields belong at the end,
// with a default.
struct ControlCase {
    const char* name;
    ProcessorClass module;
    Control control;
    const char* target;
    // In the row's own unit, and read for kRow only; the pick and shape cases pass 0 as a
    // placeholder.
    float amount = 0;
    // What the module shows afterwards; null: the row's value reached.
    std::function<bool(PartialProcessor*)> changed = nullptr;
    // Sets the module up before the first play, where the control is
    // heard only with another setting (a tremolo with some depth).
    std::function<void(PartialProcessor*)> prepare = nullptr;
    // A module to insert along with the tested one, so that the tested one has something to work
    // on. Zero is handed to Insert when a case asks for none.
    ProcessorClass behind = ProcessorClass(0);
    // False ends the test after the check of the module's state, for changes that leave the sound
    // alone or whose takes differ anyway.
    bool heard = true;
    // The least share of the energy that must change: the 32nd harmonic of
    // a sawtooth holds little of it.
    double floor = 0.004;
};

// Lets a case test its own module type behind the common signature. The cast is unchecked, so M
// must be the type that the case's module class creates. M cannot be deduced from a lambda, which
// is why each use names it. The check is captured by value, as the argument is gone by the time
// the test calls the result.
template <typename M> std::function<bool(PartialProcessor*)> Check(std::function<bool(M*)> check)
{
    return [check](PartialProcessor* module) { return check(static_cast<M*>(module)); };
}

// The same wrapping for a setter, under the same rule: M has to match the module class of the
// case.
template <typename M> std::function<void(PartialProcessor*)> Prepare(std::function<void(M*)> set)
{
    return [set](PartialProcessor* module) { set(static_cast<M*>(module)); };
}

// Serves the vibrato cases too, as both module classes are a TremoloVibratoCC. The rate of 5 lies
// below the 12 that the rate cases wheel to, so they have a way to go. This constant and the next
// must stay above the table, which copies them: objects in one source file are initialised in the
// order they are defined.
const auto kDeepTremolo = Prepare<TremoloVibratoCC>([](TremoloVibratoCC* m) {
    m->depth.SetValue(60.0f);
    m->rate.SetValue(5.0f);
});
// The bend range scales the bend, so with the bend at its centre a new range would change nothing
// in the sound.
const auto kBent = Prepare<PitchBendCC>([](PitchBendCC* m) { m->pitch_bend.SetValue(100.0f); });

// One case per control, by the name its row or button shows. The targets of the level rows differ
// on purpose: those wheeled to 0 take a part of the sound away, those wheeled to 4 add to it.
const ControlCase kControlCases[] = {
    {"FilterCCFrequency", kClassFilterCC, Control::kRow, "Frequency", 2.0f},
    {"FilterCCBandwidth", kClassFilterCC, Control::kRow, "Bandwidth", 20.0f},
    {"FilterCCCurve", kClassFilterCC, Control::kRow, "Curve", 1.0f},
    {"FilterCCType", kClassFilterCC, Control::kPick, "HP", 0,
     Check<FilterCC>([](FilterCC* m) { return m->filter_type == FilterCC::kHighPass; })},
    {"FilterCCShape", kClassFilterCC, Control::kPick, "Brickwall", 0,
     Check<FilterCC>([](FilterCC* m) { return m->curve_type == CurveBrickwall; })},
    // The cutoff keeps its pitch: nothing to hear, the unit changes.
    {"FilterCCMode", kClassFilterCC, Control::kPick, "Frequency", 0,
     Check<FilterCC>([](FilterCC* m) {
         // The unit alone could change without the value. A number above 1000 proves the
         // conversion, because the harmonic range ends at 200; at 440 Hz a cutoff above about 2.3
         // harmonics gets there.
         return m->freq_mapping == FreqMappingHertz && m->frequency.Value() > 1000.0f;
     }),
     nullptr, ProcessorClass(0), false},
    {"ResonanceCenter", kClassResonanceCC, Control::kRow, "Center Frequency", 1.0f, nullptr,
     Prepare<ResonanceCC>([](ResonanceCC* m) { m->gain.SetValue(20.0f); })},
    {"ResonanceBandwidth", kClassResonanceCC, Control::kRow, "Resonator Bandwidth", 30.0f, nullptr,
     Prepare<ResonanceCC>([](ResonanceCC* m) { m->gain.SetValue(20.0f); })},
    {"ResonanceGain", kClassResonanceCC, Control::kRow, "Gain", 25.0f},
    {"ResonanceCurve", kClassResonanceCC, Control::kRow, "Curve", 1.0f, nullptr,
     Prepare<ResonanceCC>([](ResonanceCC* m) {
         m->gain.SetValue(20.0f);
         m->bandwidth.SetValue(8.0f);
         // A new module has the Sinc shape, whose curve row is disabled; the exponential shape
         // makes the row usable. The gain gives the curve a peak to act on.
         m->curve_type = CurveExponential;
     })},
    {"ResonanceShape", kClassResonanceCC, Control::kPick, "Brickwall", 0,
     Check<ResonanceCC>([](ResonanceCC* m) { return m->curve_type == CurveBrickwall; }),
     Prepare<ResonanceCC>([](ResonanceCC* m) { m->gain.SetValue(20.0f); })},
    {"ResonanceMode", kClassResonanceCC, Control::kPick, "Frequency", 0,
     Check<ResonanceCC>([](ResonanceCC* m) {
         // Same reasoning as for the filter's mode: 1000 is out of reach in harmonics, so the
         // centre frequency must have been converted.
         return m->freq_mapping == FreqMappingHertz && m->center_frequency.Value() > 1000.0f;
     }),
     nullptr, ProcessorClass(0), false},
    {"OctaveLevel1", kClassOctaveFilterCC, Control::kRow, "Level 1x (Octave)", 0.0f},
    {"OctaveLevel3", kClassOctaveFilterCC, Control::kRow, "Level 3/2x", 0.0f},
    {"OctaveLevel5", kClassOctaveFilterCC, Control::kRow, "Level 5/4x, 7/4x", 0.0f},
    {"OctaveLevel9", kClassOctaveFilterCC, Control::kRow, "Level 9/8x, 11/8x...", 4.0f},
    {"OctaveOthers", kClassOctaveFilterCC, Control::kRow, "All Other Levels", 4.0f},
    {"SetterLevel1", kClassHarmonicsSetterCC, Control::kRow, "Level 1x", 0.0f},
    {"SetterLevel2", kClassHarmonicsSetterCC, Control::kRow, "Level 2x", 0.0f},
    {"SetterLevel3", kClassHarmonicsSetterCC, Control::kRow, "Level 3x", 0.0f},
    {"SetterLevel4", kClassHarmonicsSetterCC, Control::kRow, "Level 4x", 0.0f},
    {"SetterLevel5", kClassHarmonicsSetterCC, Control::kRow, "Level 5x", 4.0f},
    {"SetterLevel6", kClassHarmonicsSetterCC, Control::kRow, "Level 6x", 4.0f},
    {"SetterLevel7", kClassHarmonicsSetterCC, Control::kRow, "Level 7x", 4.0f},
    {"SetterLevel8", kClassHarmonicsSetterCC, Control::kRow, "Level 8x", 4.0f},
    {"SetterLevel12", kClassHarmonicsSetterCC, Control::kRow, "Level 12x", 4.0f},
    {"SetterLevel16", kClassHarmonicsSetterCC, Control::kRow, "Level 16x", 4.0f},
    {"SetterLevel24", kClassHarmonicsSetterCC, Control::kRow, "Level 24x", 4.0f},
    {"SetterLevel32", kClassHarmonicsSetterCC, Control::kRow, "Level 32x", 4.0f, nullptr, nullptr,
     ProcessorClass(0), true, 0.002},
    {"SetterOthers", kClassHarmonicsSetterCC, Control::kRow, "All Other Levels", 4.0f},
    {"SetterMode", kClassHarmonicsSetterCC, Control::kPick, "Replace", 0,
     Check<HarmonicsSetterCC>([](HarmonicsSetterCC* m) { return m->mode == 1; }),
     Prepare<HarmonicsSetterCC>([](HarmonicsSetterCC* m) { m->levels[0].SetValue(3.0f); })},
    {"EvenHarmonics", kClassEvenOddHarmonicsCC, Control::kRow, "Even Harmonics", 0.0f},
    {"OddHarmonics", kClassEvenOddHarmonicsCC, Control::kRow, "Odd Harmonics", 0.0f},
    // Partials between the harmonics come from an Inharmonicity before it.
    {"OtherPartials", kClassEvenOddHarmonicsCC, Control::kRow, "Other Partials", 0.0f, nullptr,
     nullptr, kClassInharmonicity},
    {"EvenOddMode", kClassEvenOddHarmonicsCC, Control::kPick, "Replace", 0,
     Check<EvenOddHarmonicsCC>([](EvenOddHarmonicsCC* m) { return m->mode == 1; }),
     Prepare<EvenOddHarmonicsCC>([](EvenOddHarmonicsCC* m) { m->levels[0].SetValue(3.0f); })},
    {"TremoloRate", kClassTremoloCC, Control::kRow, "Tremolo Rate", 12.0f, nullptr, kDeepTremolo},
    {"TremoloDepth", kClassTremoloCC, Control::kRow, "Tremolo Depth", 80.0f},
    {"TremoloShape", kClassTremoloCC, Control::kShape, "Square", 0,
     Check<TremoloVibratoCC>([](TremoloVibratoCC* m) { return m->lfo_shape == kLFOSquare; }),
     kDeepTremolo},
    {"TremoloTrigger", kClassTremoloCC, Control::kPick, "Note Off", 0,
     Check<TremoloVibratoCC>([](TremoloVibratoCC* m) { return m->trigger == 2; }), kDeepTremolo},
    {"VibratoRate", kClassVibratoCC, Control::kRow, "Vibrato Rate", 12.0f, nullptr, kDeepTremolo},
    {"VibratoDepth", kClassVibratoCC, Control::kRow, "Vibrato Depth", 50.0f},
    {"VibratoShape", kClassVibratoCC, Control::kShape, "Saw Down", 0,
     Check<TremoloVibratoCC>([](TremoloVibratoCC* m) { return m->lfo_shape == kLFOSawDown; }),
     kDeepTremolo},
    {"VibratoTrigger", kClassVibratoCC, Control::kPick, "Free Running", 0,
     Check<TremoloVibratoCC>([](TremoloVibratoCC* m) { return m->trigger == 0; }), kDeepTremolo,
     // A free-running LFO plays each note from another phase.
     ProcessorClass(0), false},
    {"PitchBendRange", kClassPitchBendCC, Control::kRow, "Pitch Bend Range", 12.0f, nullptr, kBent},
    {"PitchBend", kClassPitchBendCC, Control::kRow, "Pitch Bend", 60.0f},
    {"PWMDutyCycle", kClassPWM, Control::kRow, "PWM Duty Cycle", 45.0f},
    {"PWMType", kClassPWM, Control::kPick, "Aggressive", 0,
     Check<PWM>([](PWM* m) { return m->pwm_type == PWM::kTypeAggressive; })},
};

class ControllerPanelControl : public testing::TestWithParam<ControlCase>
{
};

// Plays twice with the old setting, works the control as a user would, checks the module, then
// plays twice with the new setting. The repeats measure how much two takes differ by themselves,
// and the change must stand out from that.
TEST_P(ControllerPanelControl, ChangesItsModuleAudibly)
{
    const ControlCase& c = GetParam();
    // Seeded before the sound is built, so that whatever draws from the global generator, in setup
    // or in playing, starts from the same state in each run and in each case.
    rnd_context seed{0x2001DEC171800ABCull, 0x1969FEB24FEB6030ull};
    rnd_setseed_global(&seed);
    PanelInSound p;
    ASSERT_NE(p.source, nullptr);
    UIPartialProcessor* panel = p.Insert(c.module, c.behind);
    ASSERT_NE(panel, nullptr);
    PartialProcessor* module = p.module;
    if (c.prepare) {
        c.prepare(module);
        // The setter wrote to the module behind the panel's back. The refresh brings rows and
        // choosers in line, so the control then starts from the prepared values.
        panel->ProcessorInternalsChanged();
        p.w.Pass();
    }

    const std::vector<float> before1 = p.Play();
    const std::vector<float> before2 = p.Play();

    switch (c.control) {
    case Control::kRow: {
        UIMIDIParameter* row = RowNamed(panel, c.target);
        ASSERT_NE(row, nullptr) << "no row " << c.target;
        // An expectation rather than an assertion: a row that stopped short is reported with its
        // value, and the test still goes on to listen.
        EXPECT_TRUE(WheelRowTo(p, row, c.amount))
            << c.target << " stopped at " << row->Parameter()->Value();
        break;
    }
    case Control::kPick:
        ASSERT_TRUE(Pick(p, panel, c.target)) << "no chooser shows " << c.target;
        break;
    case Control::kShape:
        ChooseShape(p, panel, c.target);
        break;
    }
    // Row cases leave this null, since reaching the target value has already been checked on the
    // module's own parameter.
    if (c.changed) {
        EXPECT_TRUE(c.changed(module)) << "the module did not change";
    }
    if (!c.heard)
        return;
    const std::vector<float> after1 = p.Play();
    const std::vector<float> after2 = p.Play();
    // The larger of the two differences between takes that share a setting, so an uneven pair on
    // either side raises the bar.
    const double noise = std::max(Difference(before1, before2), Difference(after1, after2));
    // The smaller of the two differences across the change, first take with first and second with
    // second; one lucky pair is not enough.
    const double heard = std::min(Difference(before1, after1), Difference(before2, after2));
    // With noise 0.001 the floor of 0.004 decides, as three times the noise is only 0.003. With
    // noise 0.003 the change must exceed 0.009. The floor also keeps a noise of zero from letting
    // a trace of a difference pass.
    EXPECT_GT(heard, std::max(c.floor, 3 * noise)) << "noise " << noise;
}

INSTANTIATE_TEST_SUITE_P(EveryControl, ControllerPanelControl, testing::ValuesIn(kControlCases),
                         test_support::CaseName<ControlCase>);

// --- the mode switch: harmonics and Hertz ---------------------------------------------------

// A cutoff of 6 harmonics is 2640 Hz at the reference A4 (440 Hz in the
// sound's default tuning), and back.
struct UnitCase {
    const char* name;
    ProcessorClass module;
    FreqMapping from;
    float frequency, bandwidth; // set in `from`'s unit
    const char* pick;           // the mode chooser's button
    FreqMapping to;
    float expectedFrequency, expectedBandwidth;
    // The bandwidth's maximum is compared with this number as well, so a case can only describe
    // modules where both rows share it.
    float maximum; // of the frequency row afterwards
};

// Hertz are harmonics times 440: 3 x 440 = 1320 and 4400 / 440 = 10. Clamping works on each value
// by itself: 22 / 440 = 0.05 is kept as a frequency, while 110 / 440 = 0.25 becomes a bandwidth of
// 1. The last case clamps too, as 220 / 440 = 0.5 ends at 1.
const UnitCase kUnitCases[] = {
    {"FilterHarmonicsToHertz", kClassFilterCC, FreqMappingHarmonic, 6.0f, 3.0f, "Frequency",
     FreqMappingHertz, 2640.0f, 1320.0f, 24000.0f},
    {"FilterHertzToHarmonics", kClassFilterCC, FreqMappingHertz, 4400.0f, 880.0f, "Harmonics",
     FreqMappingHarmonic, 10.0f, 2.0f, 200.0f},
    // Kept inside the new unit's range: 100 harmonics are above 24 kHz, and
    // 110 Hz of bandwidth below the one-harmonic minimum.
    {"FilterClampedToHertzRange", kClassFilterCC, FreqMappingHarmonic, 100.0f, 1.0f, "Frequency",
     FreqMappingHertz, 24000.0f, 440.0f, 24000.0f},
    {"FilterClampedToHarmonicRange", kClassFilterCC, FreqMappingHertz, 22.0f, 110.0f, "Harmonics",
     FreqMappingHarmonic, 0.05f, 1.0f, 200.0f},
    // The chosen unit again: nothing is converted.
    {"FilterSameUnit", kClassFilterCC, FreqMappingHertz, 4000.0f, 500.0f, "Frequency",
     FreqMappingHertz, 4000.0f, 500.0f, 24000.0f},
    {"ResonanceHarmonicsToHertz", kClassResonanceCC, FreqMappingHarmonic, 2.5f, 4.0f, "Frequency",
     FreqMappingHertz, 1100.0f, 1760.0f, 24000.0f},
    {"ResonanceHertzToHarmonics", kClassResonanceCC, FreqMappingHertz, 1320.0f, 220.0f, "Harmonics",
     FreqMappingHarmonic, 3.0f, 1.0f, 200.0f},
};

class ModeSwitch : public testing::TestWithParam<UnitCase>
{
};

// One body serves both panels. It sets the starting unit and values directly, clicks the mode
// chooser, and reads unit, values and ranges back through pointers into the module.
TEST_P(ModeSwitch, ConvertsTheCurrentValues)
{
    const UnitCase& c = GetParam();
    PanelInSound p;
    UIPartialProcessor* panel = p.Insert(c.module);
    ASSERT_NE(panel, nullptr);
    MIDIParameter* frequency = nullptr;
    MIDIParameter* bandwidth = nullptr;
    FreqMapping* mapping = nullptr;
    if (auto* filter = dynamic_cast<UIFilterCC*>(panel)) {
        // The unit comes before the values, so that the ranges already belong to it: 4400 Hz would
        // lie far outside the 200 that harmonics allow.
        filter->SetFreqMapping(c.from);
        frequency = &filter->Module()->frequency;
        bandwidth = &filter->Module()->bandwidth;
        mapping = &filter->Module()->freq_mapping;
    } else if (auto* resonance = dynamic_cast<UIResonanceCC*>(panel)) {
        resonance->SetFreqMapping(c.from);
        frequency = &resonance->Module()->center_frequency;
        bandwidth = &resonance->Module()->bandwidth;
        mapping = &resonance->Module()->freq_mapping;
    }
    // The three pointers are set together, so this one check covers them; it fails for a panel of
    // neither type.
    ASSERT_NE(frequency, nullptr);
    frequency->SetValue(c.frequency);
    bandwidth->SetValue(c.bandwidth);
    panel->ProcessorInternalsChanged();
    p.w.Pass();
    ASSERT_TRUE(Pick(p, panel, c.pick));
    EXPECT_EQ(*mapping, c.to);
    // The tolerance is a thousandth of the expected value, so it suits both units: 2.64 around
    // 2640 Hz, but 0.00005 around 0.05 harmonics.
    EXPECT_NEAR(frequency->Value(), c.expectedFrequency, 1e-3f * c.expectedFrequency);
    EXPECT_NEAR(bandwidth->Value(), c.expectedBandwidth, 1e-3f * c.expectedBandwidth);
    // Compared exactly: the ranges are set for the new unit, not converted from the old one.
    EXPECT_EQ(frequency->Maximum(), c.maximum);
    EXPECT_EQ(bandwidth->Maximum(), c.maximum);
}

INSTANTIATE_TEST_SUITE_P(Units, ModeSwitch, testing::ValuesIn(kUnitCases),
                         test_support::CaseName<UnitCase>);

TEST(FrequencyUnits, ConversionKeepsBrokenInputSafe)
{
    // The arguments are value, old unit, new unit and fundamental, here 6 x 100 = 600.
    EXPECT_FLOAT_EQ(ConvertFrequencyValue(6.0f, FreqMappingHarmonic, FreqMappingHertz, 100.0f),
                    600.0f);
    // A value that is no number comes back as 0, so it cannot spread into the parameter.
    EXPECT_EQ(ConvertFrequencyValue(NAN, FreqMappingHarmonic, FreqMappingHertz, 440.0f), 0.0f);
    // A fundamental of zero or below has no meaningful ratio, so the value is handed back as it
    // came. The same goes below for a mapping that is neither harmonics nor Hertz.
    EXPECT_EQ(ConvertFrequencyValue(6.0f, FreqMappingHarmonic, FreqMappingHertz, 0.0f), 6.0f);
    EXPECT_EQ(ConvertFrequencyValue(6.0f, FreqMappingHertz, FreqMappingHarmonic, -1.0f), 6.0f);
    EXPECT_EQ(ConvertFrequencyValue(6.0f, FreqMapping(1), FreqMappingHertz, 440.0f), 6.0f);
    // With nothing to take a tuning from, the reference is A4 at 440 Hz.
    EXPECT_EQ(ReferenceFundamentalHz(nullptr), 440.0f);
}

// Any other mapping is only stored: ranges and values stay.
TEST(ModeSwitch, OtherMappingsAreOnlyStored)
{
    PanelInSound p;
    auto* panel = dynamic_cast<UIFilterCC*>(p.Insert(kClassFilterCC));
    ASSERT_NE(panel, nullptr);
    panel->Module()->frequency.SetValue(7.0f);
    // Mapping 1 is neither of the two convertible units. The value 7 and the maximum 200 below are
    // those of the harmonic range a new module starts in, and a conversion would have changed
    // both.
    panel->SetFreqMapping(FreqMapping(1));
    EXPECT_EQ(panel->Module()->freq_mapping, FreqMapping(1));
    EXPECT_EQ(panel->Module()->frequency.Value(), 7.0f);
    EXPECT_EQ(panel->Module()->frequency.Maximum(), 200.0f);
}

// --- the previews ----------------------------------------------------------------------------

struct PreviewPoint {
    // The z is the bend of the curve; for a shaped segment it is e^(5s - 2.5) of the curve setting
    // s.
    float x, y, z;
    int type;
};

void ExpectPoints(MultiSegmentCurve const& curve, std::vector<PreviewPoint> const& expected)
{
    // Fatal on purpose: the loop indexes the curve by the expected size and would run past a
    // shorter one. It ends only this helper, not the calling test.
    ASSERT_EQ(curve.points.CountItems(), int(expected.size()));
    for (std::size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE(i);
        const CurvePoint& point = curve.points[int(i)];
        EXPECT_FLOAT_EQ(point.x, expected[i].x);
        EXPECT_FLOAT_EQ(point.y, expected[i].y);
        // Compared with a tolerance, unlike x and y, because z may come out of an exponential.
        EXPECT_NEAR(point.z, expected[i].z, 1e-5f);
        EXPECT_EQ(int(point.type), expected[i].type);
    }
}

TEST(FilterPreview, PointsOfEveryFilterType)
{
    // e^(5 x 0.5 - 2.5) = 1 at s = 0.5; e^2.5 at s = 1.
    const float e1 = std::exp(2.5f);
    // The x axis runs from 0 to 2. Low pass holds 1 up to 0.5 and falls to 0 at 2; high pass rises
    // from 0 to 1 at 1.5 and stays there. The two band types turn at 1, between 0.2 and 1.8, and
    // are the ones with four points.
    struct {
        FilterCC::FilterType type;
        CurveType shape;
        float s;
        std::vector<PreviewPoint> points;
    } cases[] = {
        {FilterCC::kLowPass,
         CurveExponential,
         0.5f,
         {{0, 1, 1, 0}, {0.5f, 1, 1, 6}, {2, 0, 0.5f, 0}}},
        {FilterCC::kHighPass,
         CurveSinc,
         1.0f,
         {{0, 0, e1, 2}, {1.5f, 1, 0.5f, 0}, {2, 1, 0.5f, 0}}},
        {FilterCC::kBandPass,
         CurveExponential,
         0.5f,
         {{0.2f, 0, 1, 0}, {1, 1, 1, 6}, {1.8f, 0, 0.5f, 0}, {2, 0, 0.5f, 0}}},
        {FilterCC::kBandReject,
         CurveBrickwall,
         0.5f,
         {{0.2f, 1, 1, 3}, {1, 0, 1, 5}, {1.8f, 1, 0.5f, 0}, {2, 1, 0.5f, 0}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(int(c.type));
        MultiSegmentCurve curve;
        UIFilterCC::ConvertFilterToMultiSegmentCurve(&curve, c.type, c.shape, c.s);
        ExpectPoints(curve, c.points);
    }
    // Another type leaves the curve as it was.
    MultiSegmentCurve curve;
    // Fills the curve with the four points of a band pass first. The count would then give away an
    // unknown type that cleared the curve or added to it.
    UIFilterCC::ConvertFilterToMultiSegmentCurve(&curve, FilterCC::kBandPass, CurveSinc, 0.5f);
    UIFilterCC::ConvertFilterToMultiSegmentCurve(&curve, FilterCC::FilterType(9), CurveSinc, 0.5f);
    EXPECT_EQ(curve.points.CountItems(), 4);
}

TEST(ResonancePreview, PeakFollowsTheGainUpToSixDecibels)
{
    struct {
        float gainDb;
        // The expected heights fit 1 + gain / 6, held between 0 and 2: 3 dB gives 1.5, 12 dB would
        // give 3 and stops at 2, and -30 dB would give -4 and stops at 0.
        float peak;
    } cases[] = {{12.0f, 2.0f}, {6.0f, 2.0f}, {3.0f, 1.5f}, {0.0f, 1.0f}, {-30.0f, 0.0f}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.gainDb);
        MultiSegmentCurve curve;
        UIResonanceCC::ConvertResonantPeakToMultiSegmentCurve(&curve, CurveSinc, 0.5f, c.gainDb);
        // Just the middle point moves with the gain; both ends stay at 1, the level of the
        // untouched sound.
        ExpectPoints(curve, {{0, 1, 1, 2}, {1, c.peak, 1, 4}, {2, 1, 1, 2}});
    }
}

TEST(FilterPreview, FollowsTheRowsAndChoosers)
{
    PanelInSound p;
    auto* panel = dynamic_cast<UIFilterCC*>(p.Insert(kClassFilterCC));
    ASSERT_NE(panel, nullptr);
    // Copied as a number before the wheel turns, since the panel's curve itself changes with the
    // row.
    const float z = panel->PreviewCurve().points[0].z;
    ASSERT_TRUE(WheelRowTo(p, panel->CurveRow(), 0.9f));
    EXPECT_GT(panel->PreviewCurve().points[0].z, z) << "the curve row reshapes the preview";
    ASSERT_TRUE(Pick(p, panel, "BP"));
    EXPECT_EQ(panel->PreviewCurve().points.CountItems(), 4);
    EXPECT_FLOAT_EQ(panel->PreviewCurve().points[0].x, 0.2f);
    ASSERT_TRUE(Pick(p, panel, "Sinc"));
    EXPECT_EQ(panel->PreviewCurve().points[0].type, CurveSinc);
    // The curve setting has no meaning for Sinc, so its row is switched off; choosing Exponential
    // must switch it on again.
    EXPECT_FALSE(panel->CurveRow()->Slider()->IsEnabled());
    ASSERT_TRUE(Pick(p, panel, "Exponential"));
    EXPECT_TRUE(panel->CurveRow()->Slider()->IsEnabled());
    // Settings from outside: choosers, rows and preview follow.
    panel->Module()->filter_type = FilterCC::kHighPass;
    panel->Module()->curve_type = CurveBrickwall;
    // Plain writes to the module do not announce themselves. This call makes the panel read them
    // and redo choosers, preview and the row's enabled state together.
    panel->ProcessorInternalsChanged();
    EXPECT_EQ(panel->TypeChooser()->GetValue(), FilterCC::kHighPass);
    EXPECT_EQ(panel->ShapeChooser()->GetValue(), CurveBrickwall);
    // The band pass shown until now has its second point at 1, so 1.5 proves that the preview was
    // rebuilt as a high pass.
    EXPECT_FLOAT_EQ(panel->PreviewCurve().points[1].x, 1.5f);
    EXPECT_FALSE(panel->CurveRow()->Slider()->IsEnabled());
}

TEST(ResonancePreview, FollowsTheGainRow)
{
    PanelInSound p;
    auto* panel = dynamic_cast<UIResonanceCC*>(p.Insert(kClassResonanceCC));
    ASSERT_NE(panel, nullptr);
    // +3 dB in a new module: half-way up.
    EXPECT_FLOAT_EQ(panel->PreviewCurve().points[1].y, 1.5f);
    // 1 - 10 / 6 is below zero, so the peak sits at the bottom. The same holds from -6 dB down, so
    // a wheel step beyond -10 does not disturb the check.
    ASSERT_TRUE(WheelRowTo(p, panel->Row(2), -10.0f));
    EXPECT_FLOAT_EQ(panel->PreviewCurve().points[1].y, 0.0f);
    EXPECT_FALSE(panel->Row(3)->Slider()->IsEnabled()) << "Sinc has no curve setting";
}

// --- the LFO shape chooser -------------------------------------------------------------------

TEST(LFOShapeChooser, ListsTheTenShapesAndStoresTheOneClicked)
{
    PanelInSound p;
    auto* panel = dynamic_cast<UITremoloVibratoCC*>(p.Insert(kClassTremoloCC));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->ShapeButton()->Label(), "['!sin':1.5] Sine");
    // Kept as a number for the comparison after the choice, when the button has its longer label.
    const float sineWidth = panel->ShapeButton()->Frame().Width();
    Click(p, panel->ShapeButton());
    ASSERT_TRUE(test_support::WaitUntil([&] { return p.Layers() == 1; }));
    std::vector<UIURLString*> links;
    CollectElements(p.TopLayerRoot(), links);
    const char* expected[] = {
        "['!sin':1.5] Sine",          "['!tri':1.5] Triangle",         "['!sau':1.5] Saw Up",
        "['!sad':1.5] Saw Down",      "['!sqr':1.5] Square",           "['!si2':1.5] Sine Squared",
        "['!si3':1.5] Sine Cube",     "['!siR':1.5] Square Root Sine", "['!rnd':1.5] Random Sine 1",
        "['!rnd':1.5] Random Sine 2",
    };
    // Fatal, because both the loop and the click on links[4] index by the expected list.
    ASSERT_EQ(links.size(), std::size(expected));
    for (std::size_t i = 0; i < links.size(); i++)
        EXPECT_STREQ(links[i]->Text(), expected[i]) << i;
    // Index 4, counted from zero, is "Square". The click closes the layer that holds these
    // entries, so the list is not used after it.
    Click(p, links[4]);
    p.Settle();
    EXPECT_EQ(panel->Module()->lfo_shape, kLFOSquare);
    EXPECT_EQ(p.Layers(), 0) << "the chooser closes";
    EXPECT_EQ(panel->ShapeButton()->Label(), "['!sqr':1.5] Square");
    EXPECT_GT(panel->ShapeButton()->Frame().Width(), sineWidth) << "the layout follows the label";

    // A shape set from outside shows on the button after the refresh; so
    // does the trigger.
    panel->Module()->lfo_shape = kLFOTriangle;
    panel->Module()->trigger = TremoloVibratoCC::kTriggerNoteOff;
    // Until this refresh the button still shows the label of the shape clicked earlier, as the two
    // writes above went straight to the module.
    panel->ProcessorInternalsChanged();
    EXPECT_EQ(panel->ShapeButton()->Label(), "['!tri':1.5] Triangle");
    EXPECT_EQ(panel->TriggerChooser()->GetValue(), TremoloVibratoCC::kTriggerNoteOff);
}

// Opens the chooser by itself, without a module's panel: it writes to a local shape and a local
// button, which both live until the end of the test and so outlast the layer.
TEST(LFOShapeChooser, IconButtonsShowTheChosenShapesIcon)
{
    PanelInSound p;
    LFOShape shape = kLFOSine;
    UIButton button("X", 0u);
    const auto owner = std::make_shared<char>(0);
    UIElement* chooser = CreateLFOShapeEditor(&button, &shape, false, owner);
    p.w.window->OpenStandardModalLayer(PRect(10, 10, 20, 20), UISide(0), chooser, true, -1, -1,
                                       nullptr, nullptr);
    p.w.Pass();
    std::vector<UIURLString*> links;
    CollectElements(chooser, links);
    ASSERT_EQ(links.size(), 10u);
    // Index 7 is "Square Root Sine", the entry whose icon code is expected on the button below.
    Click(p, links[7]);
    p.Settle();
    EXPECT_EQ(shape, kLFOSquareRootSine);
    EXPECT_EQ(p.Layers(), 0);
    // Images are compared by identity. The cache is asked with the same icon, colour and offsets
    // as the chooser is expected to use; another colour or offset would be a different image and
    // fail.
    EXPECT_EQ(button.Image(),
              GetCachedSVGImage(IconCode("!siR"), p_resolve_color(0xB00C00), -5, 0));
    EXPECT_EQ(button.SelectedImage(), GetCachedSVGImage(IconCode("!siR"), 0xF10000, -5, 0));
    EXPECT_EQ(button.DisabledImage(), nullptr);
    EXPECT_EQ(button.Label(), "X") << "an icon button keeps its label";
}

// --- refresh of the plain panels --------------------------------------------------------------

TEST(ControllerPanels, RefreshShowsSettingsReplacedFromOutside)
{
    PanelInSound p;
    auto* setter = dynamic_cast<UIHarmonicsSetterCC*>(p.Insert(kClassHarmonicsSetterCC));
    ASSERT_NE(setter, nullptr);
    setter->Module()->mode = 1;
    setter->ProcessorInternalsChanged();
    EXPECT_EQ(setter->ModeChooser()->GetValue(), 1);
    // Row numbers start at zero: the single levels 1 to 8, 12, 16, 24 and 32 take rows 0 to 11,
    // which leaves 12 for the rest.
    EXPECT_EQ(setter->Row(12)->Parameter()->Name(), "All Other Levels");

    auto* evenOdd = dynamic_cast<UIEvenOddHarmonicsCC*>(p.Insert(kClassEvenOddHarmonicsCC));
    ASSERT_NE(evenOdd, nullptr);
    // Moves the chooser to 1 first. A chooser that ignored the refresh would then still show 1,
    // not the 0 expected below.
    ASSERT_TRUE(Pick(p, evenOdd, "Replace"));
    EXPECT_EQ(evenOdd->Module()->mode, 1);
    evenOdd->Module()->mode = 0;
    evenOdd->ProcessorInternalsChanged();
    EXPECT_EQ(evenOdd->ModeChooser()->GetValue(), 0);

    auto* pwm = dynamic_cast<UIPWM*>(p.Insert(kClassPWM));
    ASSERT_NE(pwm, nullptr);
    pwm->Module()->pwm_type = PWM::kTypeNormal;
    pwm->ProcessorInternalsChanged();
    EXPECT_EQ(pwm->TypeChooser()->GetValue(), PWM::kTypeNormal);
}

} // namespace controller_panels_test
