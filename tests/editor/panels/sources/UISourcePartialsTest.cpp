// The partial source panel over a sound of one partial source in a test
// window: its tool bar's controls and what each does to the module or the
// editor, the waveform presets heard in what the manager renders, the quick
// preview on channel 16 heard and silent once its panel goes, and the
// time-mode layer's cases.

#include "tests/editor/workspace/WorkspaceFixture.h"

#include "editor/keyboard/UIKeyboard.h"
#include "editor/panels/TimeModeMenu.h"
#include "editor/panels/sources/QuickPreview.h"
#include "editor/panels/sources/UISourcePartials.h"
#include "editor/spectral/FrequencyScale.h"
#include "editor/spectral/UIPartialEditor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/VirtualControllerInstance.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/partials/LookupTables.h"
#include "engine/shaping/PartialBreakpointArray.h"
#include "engine/sound/SoundChannel.h"
#include "tests/support/PartialSourceSound.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ui/ElementSearch.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIURLString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/window/UIFilePanel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace source_panel_test
{

using test_support::WorkspaceInWindow;

constexpr int kRate = 48000;

// A workspace showing a sound of one partial source (a sine at harmonic 1)
// that nothing plays until the test sends a note.
struct SourcePanel {
    SourcePanel()
    {
        p_build_lookup_tables();
        p_build_lookup_tables();
        source = new SourcePartials();
        source->Reset();
        sound = w.ShowSourceAlone(source, kRate);
        panel = dynamic_cast<UISourcePartials*>(w.PanelOf(source));
    }

    void Click(UIElement* element, unsigned buttons = 1)
    {
        const PRect f = element->Frame();
        test_support::ClickAt(
            w.window, PPoint((f.left + f.right) * 0.5f, (f.top + f.bottom) * 0.5f), 0, buttons);
        w.Pass();
    }

    UIElement* TopLayer() { return w.TopLayer(); }
    void CloseLayers() { w.CloseLayers(); }

    // The next `frames` the manager renders, block by block as a host asks.
    void Render(float* out, int frames)
    {
        for (int at = 0; at < frames; at += 256) {
            const int n = std::min(256, frames - at);
            w.manager.RenderFloat(time, n, out + at);
            time += std::uint64_t(n);
        }
    }

    // The RMS of the next `frames` the manager renders.
    double Level(int frames)
    {
        std::vector<float> out(std::size_t(frames), 0.0f);
        Render(out.data(), frames);
        double sum = 0;
        for (float s : out)
            sum += double(s) * s;
        return std::sqrt(sum / frames);
    }

    // Harmonics 1..n of A3 (220 Hz) in a held note on channel 0.
    std::vector<double> PlayedHarmonics(int n)
    {
        w.manager.HandleExternalMIDIEvent(0x90u | 57u << 8 | 100u << 16);
        std::vector<float> out(std::size_t(kRate) / 2, 0.0f);
        Render(out.data(), int(out.size()));
        w.manager.HandleExternalMIDIEvent(0xB0u | 123u << 8);
        (void)Level(kRate / 2);
        // The last 4,800 samples: 22 whole periods.
        return test_support::HarmonicLevels(out.data() + out.size() - 4800, 4800, 220.0, kRate, n);
    }

    WorkspaceInWindow w;
    Sound* sound = nullptr;
    SourcePartials* source = nullptr;
    UISourcePartials* panel = nullptr;
    std::uint64_t time = 0;
};

bool ContainsText(UIElement* tree, const std::string& text)
{
    std::vector<UIString*> strings;
    test_support::CollectElements(tree, strings);
    for (UIString* s : strings)
        if (s->Text() != nullptr && text == s->Text())
            return true;
    return false;
}

TEST(UISourcePartials, TheFactoryBuildsItWithTheEditorRulerAndStrip)
{
    SourcePanel p;
    ASSERT_NE(p.panel, nullptr);
    EXPECT_EQ(p.panel->source, p.source);
    ASSERT_NE(p.panel->partial_editor, nullptr);
    EXPECT_EQ(p.panel->partial_editor->source, p.source);
    EXPECT_NE(p.panel->ruler, nullptr);
    EXPECT_EQ(p.panel->partial_editor->ruler, p.panel->ruler);
    EXPECT_NE(p.panel->timeline, nullptr);
    // Laid out: the editor above its ruler, the strip below both.
    const PRect editor = p.panel->partial_editor->Frame();
    const PRect ruler = p.panel->ruler->Frame();
    const PRect strip = p.panel->timeline_row->Frame();
    EXPECT_GT(editor.Height(), 0);
    EXPECT_LE(editor.bottom, ruler.top + 0.5f);
    EXPECT_LE(ruler.bottom, strip.top + 0.5f);
}

// Each tool-bar control, clicked, and what it leaves in the editor.
struct ToolCase {
    const char* name;
    UIButton* UISourcePartials::*button;
    std::function<bool(UISourcePartials&)> done;
};

TEST(UISourcePartials, EachToolBarControlSetsTheEditor)
{
    const ToolCase cases[] = {
        {"phases", &UISourcePartials::phase_button,
         [](UISourcePartials& p) { return p.partial_editor->edit_target == 1; }},
        {"amplitudes", &UISourcePartials::amplitude_button,
         [](UISourcePartials& p) { return p.partial_editor->edit_target == 0; }},
        {"pencil", &UISourcePartials::pencil_button,
         [](UISourcePartials& p) { return p.partial_editor->edit_mode == 1; }},
        {"select", &UISourcePartials::select_button,
         [](UISourcePartials& p) { return p.partial_editor->edit_mode == 0; }},
        {"lock", &UISourcePartials::lock_button,
         [](UISourcePartials& p) { return p.partial_editor->lock_frequency == 1; }},
        {"unlock", &UISourcePartials::lock_button,
         [](UISourcePartials& p) { return p.partial_editor->lock_frequency == 0; }},
    };
    SourcePanel p;
    ASSERT_NE(p.panel, nullptr);
    // The initial states follow the editor.
    EXPECT_EQ(p.panel->amplitude_button->State(), 1);
    EXPECT_EQ(p.panel->phase_button->State(), 0);
    EXPECT_EQ(p.panel->select_button->State(), 1);
    EXPECT_EQ(p.panel->lock_button->State(), 0);
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.name);
        p.Click(p.panel->*(c.button));
        EXPECT_TRUE(c.done(*p.panel));
    }
    // The radio pairs keep one member on.
    EXPECT_EQ(p.panel->amplitude_button->State() + p.panel->phase_button->State(), 1);
    EXPECT_EQ(p.panel->select_button->State() + p.panel->pencil_button->State(), 1);
}

// The buttons that open layers, and a line each layer shows.
TEST(UISourcePartials, LayerButtonsOpenTheirLayers)
{
    struct LayerCase {
        const char* name;
        UIButton* UISourcePartials::*button;
        unsigned buttons;
        const char* text;
    };
    const LayerCase cases[] = {
        {"set up", &UISourcePartials::setup_button, 1, "Set Up Partials"},
        {"time mode", &UISourcePartials::timeline_button, 1,
         "['info']  [d1]The timeline can be controlled by MIDI CC's or automation."},
        {"preview options", &UISourcePartials::preview_button, 2, "Quick Partial Preview Options"},
    };
    SourcePanel p;
    ASSERT_NE(p.panel, nullptr);
    for (const LayerCase& c : cases) {
        SCOPED_TRACE(c.name);
        p.Click(p.panel->*(c.button), c.buttons);
        UIElement* layer = p.TopLayer();
        ASSERT_NE(layer, nullptr);
        EXPECT_TRUE(ContainsText(layer, c.text));
        p.CloseLayers();
    }
    // The right click opened options only: no preview started, the toggle
    // still off.
    EXPECT_EQ(p.w.manager.FindChannel(quick_preview::kChannel), nullptr);
    EXPECT_EQ(p.panel->preview_button->State(), 0);
}

TEST(UISourcePartials, SetWaveformReplacesTheActiveSetAndIsHeard)
{
    SourcePanel p;
    ASSERT_NE(p.panel, nullptr);
    const std::vector<double> sine = p.PlayedHarmonics(4);
    ASSERT_GT(sine[0], 0.01);
    EXPECT_LT(sine[2], sine[0] * 0.01);

    p.w.editor->last_waveform_preset_selected = int(IconCode("squa"));
    p.w.editor->num_harmonics = 20;
    p.Click(p.panel->setup_button);
    UIElement* layer = p.TopLayer();
    ASSERT_NE(layer, nullptr);
    std::vector<UIButton*> buttons;
    test_support::CollectElements(layer, buttons);
    UIButton* set = nullptr;
    for (UIButton* b : buttons)
        if (b->Label() == "Set Waveform")
            set = b;
    ASSERT_NE(set, nullptr);
    p.Click(set);
    // The layer stays open.
    EXPECT_EQ(p.TopLayer(), layer);
    p.CloseLayers();

    // A square: odd harmonics at 1/k, even ones silent.
    const std::vector<double> square = p.PlayedHarmonics(4);
    ASSERT_GT(square[0], 0.01);
    EXPECT_NEAR(square[2] / square[0], 1.0 / 3.0, 0.05);
    EXPECT_LT(square[1], square[0] * 0.01);
}

// A layer left open after its panel went: its actions reach nothing.
// A layer holds what its panel shows (the timeline parameter's row, the
// module's settings): removing the module or replacing the sound closes it
// before the module goes, and the window draws on without it.
TEST(UISourcePartials, ItsLayersCloseWhenTheModuleOrTheSoundGoes)
{
    {
        SourcePanel p;
        ASSERT_NE(p.panel, nullptr);
        p.Click(p.panel->timeline_button);
        ASSERT_NE(p.TopLayer(), nullptr);
        p.w.workspace->RemoveProcessor(p.panel);
        EXPECT_EQ(p.TopLayer(), nullptr);
        p.w.Pass();
    }
    {
        SourcePanel p;
        ASSERT_NE(p.panel, nullptr);
        p.Click(p.panel->setup_button);
        ASSERT_NE(p.TopLayer(), nullptr);
        // As the editor replacing its sound lets go of the canvas.
        p.w.window->RemoveLayersOpenedFrom(p.w.workspace);
        {
            UIViewLock lock(p.w.window);
            p.w.workspace->Clear();
        }
        EXPECT_EQ(p.TopLayer(), nullptr);
        p.w.Pass();
    }
}

// The asymmetric square takes the duty cycle in percent.
TEST(UISourcePartials, AsymmetricSquareUsesTheDutyCycleOverAHundred)
{
    SourcePanel p;
    ASSERT_NE(p.panel, nullptr);
    p.w.editor->duty_cycle = 30.0f;
    p.w.editor->num_harmonics = 16;
    p.panel->SetWaveform(IconCode("sqdu"));
    Partials expected;
    expected.SetAsymmetricSquare(16, 0.3f);
    Partials* set = p.source->GetActivePartials();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->GetPartialCount(), expected.GetPartialCount());
    for (int i = 0; i < set->GetPartialCount(); i++)
        EXPECT_NEAR(set->GetAmplitude(i), expected.GetAmplitude(i), 1e-6) << i;
    // An unknown code generates nothing.
    p.panel->SetWaveform(IconCode("xxxx"));
    EXPECT_EQ(p.source->GetActivePartials()->GetPartialCount(), expected.GetPartialCount());
}

TEST(UISourcePartials, QuickPreviewPlaysOnItsOwnChannelAndStopsWhenItsPanelGoes)
{
    SourcePanel p;
    ASSERT_NE(p.panel, nullptr);
    // Nothing plays before: channel 0 has no note.
    EXPECT_LT(p.Level(kRate / 10), 1e-6);
    p.Click(p.panel->preview_button);
    EXPECT_EQ(p.panel->preview_button->State(), 1);
    SoundChannel* channel = p.w.manager.FindChannel(quick_preview::kChannel);
    ASSERT_NE(channel, nullptr);
    EXPECT_NE(channel->sound, p.sound);
    EXPECT_EQ(p.w.manager.channels.ItemAt(0)->CountActiveSounds(), 0);
    EXPECT_GT(p.Level(kRate / 2), 0.01);

    // An edit is heard at once in the live preview: an empty set is silent.
    {
        p.panel->partial_editor->StructuralEdit([&] { p.source->partials.SetPartialCount(0); });
        p.panel->partial_editor->ReportChange();
    }
    (void)p.Level(kRate / 20);
    EXPECT_LT(p.Level(kRate / 10), 1e-4);
    p.panel->SetWaveform(IconCode("sine"));
    EXPECT_GT(p.Level(kRate / 2), 0.01);

    // The panel goes (the workspace cleared): the preview's notes end.
    p.w.workspace->Clear();
    p.w.Pass();
    (void)p.Level(kRate / 2);
    EXPECT_LT(p.Level(kRate / 10), 1e-5);
}

// The options' keyboard while the preview plays: another note is stored
// and heard at once (A2 at 110 Hz, then A3 at 220 Hz).
TEST(UISourcePartials, ChoosingAnotherPreviewNoteRestartsThePreviewOnIt)
{
    SourcePanel p;
    ASSERT_NE(p.panel, nullptr);
    p.w.editor->quick_preview_note = 45;
    p.Click(p.panel->preview_button);
    auto fundamental = [&](double hz) {
        std::vector<float> out(std::size_t(kRate) / 2, 0.0f);
        p.Render(out.data(), int(out.size()));
        return test_support::HarmonicLevels(out.data() + out.size() - 4800, 4800, hz, kRate, 1)[0];
    };
    EXPECT_GT(fundamental(110.0), 0.01);
    UIElement* options = p.panel->CreateQuickPreviewOptions(true);
    std::vector<UIKeyboard*> keyboards;
    test_support::CollectElements(options, keyboards);
    ASSERT_EQ(keyboards.size(), 1u);
    UIKeyboard* keyboard = keyboards[0];
    EXPECT_EQ(keyboard->CountSelectedNotes(), 1);
    EXPECT_EQ(keyboard->GetFirstSelectedNote(), 45);
    keyboard->SetNote(45, false);
    keyboard->SetNote(57, true);
    keyboard->fChangedFunction(keyboard);
    EXPECT_EQ(p.w.editor->quick_preview_note, 57);
    const double a3 = fundamental(220.0);
    EXPECT_GT(a3, 0.01);
    EXPECT_LT(fundamental(110.0), a3 * 0.01);
    delete options;
}

// After the module changed from outside (a preset), the ruler reaches its
// partials again.
// The "Octave Offset:" box of the "Set Up Partials" layer, turned by the
// wheel as a user turns it: the module plays an octave higher per step,
// and the layer's box stays within -4..+4.
TEST(UISourcePartials, TheOctaveOffsetIsHeard)
{
    SourcePanel p;
    ASSERT_NE(p.panel, nullptr);
    p.Click(p.panel->setup_button);
    UIElement* layer = p.TopLayer();
    ASSERT_NE(layer, nullptr);
    std::vector<UIValueSelector<int>*> boxes;
    test_support::CollectElements(layer, boxes);
    UIValueSelector<int>* octave = nullptr;
    for (UIValueSelector<int>* box : boxes)
        if (box->fMinimum == -4 && box->fMaximum == 4)
            octave = box;
    ASSERT_NE(octave, nullptr);
    const PRect f = octave->Frame();
    const PPoint middle((f.left + f.right) / 2, (f.top + f.bottom) / 2);
    p.w.window->Move(middle).Wheel(middle, 1);
    test_support::ReplayAndWait(p.w.window);
    p.w.Pass();
    EXPECT_EQ(p.source->octave_adjustment.Value(), 1);
    EXPECT_EQ(octave->fValue, 1);
    p.CloseLayers();
    // A3 an octave up: the sine at 440 Hz, none left at 220.
    const std::vector<double> up = p.PlayedHarmonics(2);
    EXPECT_LT(up[0], up[1] * 0.01);
    EXPECT_GT(up[1], 0.01);
}

// The "Set Up Partials" layer shows the "Duty Cycle:" row only with the
// asymmetric square and the "Asymmetry:" row only with the asymmetric
// triangle; a hidden row takes no room, and the choice is kept.
TEST(UISourcePartials, TheSetUpRowsFollowTheChosenWaveform)
{
    SourcePanel p;
    ASSERT_NE(p.panel, nullptr);
    p.w.editor->last_waveform_preset_selected = int(IconCode("sine"));
    p.Click(p.panel->setup_button);
    UIElement* layer = p.TopLayer();
    ASSERT_NE(layer, nullptr);
    // The row that holds the string `label`.
    auto rowOf = [layer](const char* label) -> UIElement* {
        std::vector<UIString*> strings;
        test_support::CollectElements(layer, strings);
        for (UIString* s : strings)
            if (s->Text() != nullptr && std::string(label) == s->Text())
                return s->Parent();
        return nullptr;
    };
    UIElement* duty = rowOf("Duty Cycle:");
    UIElement* asymmetry = rowOf("Asymmetry:");
    UIElement* harmonics = rowOf("Number of harmonics:");
    ASSERT_TRUE(duty != nullptr && asymmetry != nullptr && harmonics != nullptr);
    std::vector<UIUniversalController*> choosers;
    test_support::CollectElements(layer, choosers);
    ASSERT_FALSE(choosers.empty());
    UIUniversalController* waveform = choosers.front();

    struct Case {
        unsigned preset;
        bool duty;
        bool asymmetry;
    } const cases[] = {{IconCode("sine"), false, false}, {IconCode("sqdu"), true, false},
                       {IconCode("atri"), false, true},  {IconCode("squa"), false, false},
                       {IconCode("sqdu"), true, false},  {IconCode("sine"), false, false}};
    float lowestTop = 1e9f, highestTop = -1e9f;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.preset);
        {
            AutoLock lock(p.w.window->ViewHierarchyLocker());
            waveform->SetValueInternal(int(c.preset));
        }
        p.w.Pass();
        AutoLock lock(p.w.window->ViewHierarchyLocker());
        EXPECT_EQ(!duty->IsHiddenComparedTo(nullptr), c.duty);
        EXPECT_EQ(!asymmetry->IsHiddenComparedTo(nullptr), c.asymmetry);
        EXPECT_EQ(p.w.editor->last_waveform_preset_selected, int(c.preset));
        // One optional row shown pushes the harmonics row down by a row.
        const float top = harmonics->Frame().top;
        if (!c.duty && !c.asymmetry)
            lowestTop = std::min(lowestTop, top);
        else
            highestTop = std::max(highestTop, top);
    }
    EXPECT_GT(highestTop, lowestTop + 10);
    p.CloseLayers();
}

TEST(UISourcePartials, ProcessorInternalsChangedRereadsTheModule)
{
    SourcePanel p;
    ASSERT_NE(p.panel, nullptr);
    const float before = p.panel->ruler->Max();
    {
        std::lock_guard<std::mutex> lock(p.sound->mutex);
        p.source->partials.SetSawtooth(60);
        p.source->PartialsChanged(true);
    }
    {
        UIViewLock lock(p.w.window);
        p.panel->ProcessorInternalsChanged();
    }
    EXPECT_GE(p.panel->ruler->Max(), 60.0f);
    EXPECT_GT(p.panel->ruler->Max(), before);
}

TEST(UISourcePartials, SwitchingThePreviewOffEndsItsNotes)
{
    SourcePanel p;
    ASSERT_NE(p.panel, nullptr);
    p.Click(p.panel->preview_button);
    EXPECT_GT(p.Level(kRate / 2), 0.01);
    p.Click(p.panel->preview_button);
    EXPECT_EQ(p.panel->preview_button->State(), 0);
    (void)p.Level(kRate / 2);
    EXPECT_LT(p.Level(kRate / 10), 1e-5);
    // The preview sound stays in place.
    EXPECT_NE(p.w.manager.FindChannel(quick_preview::kChannel), nullptr);
}

TEST(UISourcePartials, TimeModeMenuCases)
{
    SourcePanel p;
    ASSERT_NE(p.panel, nullptr);
    struct MenuCase {
        const char* name;
        EditingTarget target;
        MIDIParameter* parameter;
        const char* text;
    };
    MIDIParameter decay("Decay Rate Timeline", "%.1f", "%", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, nullptr,
                        "Decay Rate Timeline");
    const MenuCase cases[] = {
        {"phase", 2, &p.source->timeline_parameter, "not possible to edit"},
        {"no parameter", 1, nullptr, "Internal error, non-existent midi parameter!"},
        {"decay", 1, &decay, "['info']  [d1]The timeline can be controlled by MIDI CCs only."},
        {"timeline", 1, &p.source->timeline_parameter,
         "        By default it consists of a single frame without any CC assigned."},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        UIElement* menu = CreateTimeModeMenuGeneric(p.source, c.target, c.parameter);
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(ContainsText(menu, c.text));
        delete menu;
    }
}

// The time-mode layer's interpolation settings write the module's keyframe
// timeline and analyse it again: a partial that glides from harmonic 1 to
// 1.03 keeps one oscillator while the greatest partial distance (5 %) spans
// the glide, and needs two (one ending, one beginning) at 1 %.
TEST(UISourcePartials, TheTimeModeLayersInterpolationSettingsReanalyseTheKeyframes)
{
    SourcePanel p;
    ASSERT_NE(p.panel, nullptr);
    PartialBreakpointArray& keyframes = p.source->timeline;
    {
        std::lock_guard<std::mutex> lock(p.sound->mutex);
        p.source->partials.SetPartialCount(0);
        p.source->partials.AddPartial(1.0f, 1.0f, 0.0f);
        Partials* end = keyframes.AddNewPartials(1.0f, false);
        ASSERT_NE(end, nullptr);
        end->SetPartialCount(0);
        end->AddPartial(1.03f, 1.0f, 0.0f);
        p.source->PartialsChanged(true);
    }
    ASSERT_EQ(keyframes.GetBiggestInterpolatedSlotCount(), 1);

    std::unique_ptr<UIElement> menu(p.panel->CreateTimeModeMenu());
    ASSERT_NE(menu, nullptr);
    std::vector<UIUniversalControllerT<int>*> kinds;
    test_support::CollectElements(menu.get(), kinds);
    std::vector<UIValueSelector<float>*> distances;
    test_support::CollectElements(menu.get(), distances);
    ASSERT_EQ(kinds.size(), 1u);
    ASSERT_EQ(distances.size(), 1u);
    EXPECT_EQ(kinds[0]->GetValue(), keyframes.interpolation_type);
    EXPECT_FLOAT_EQ(distances[0]->fValue, keyframes.max_partial_distance);

    kinds[0]->SetValueInternal(0);
    EXPECT_EQ(keyframes.interpolation_type, 0) << "\"Simple\" is stored";
    distances[0]->SetValue(0.01f);
    distances[0]->fChangedFunction(distances[0]);
    EXPECT_FLOAT_EQ(keyframes.max_partial_distance, 0.01f);
    EXPECT_EQ(keyframes.GetBiggestInterpolatedSlotCount(), 2);
    distances[0]->SetValue(0.05f);
    distances[0]->fChangedFunction(distances[0]);
    EXPECT_EQ(keyframes.GetBiggestInterpolatedSlotCount(), 1);
}

TEST(UISourcePartials, HereLinkAssignsPassingTimeAndLeavesOneLine)
{
    SourcePanel p;
    ASSERT_NE(p.panel, nullptr);
    MIDIParameter& parameter = p.source->timeline_parameter;
    ASSERT_EQ(parameter.CountMIDIControllers(), 0);
    p.Click(p.panel->timeline_button);
    UIElement* layer = p.TopLayer();
    ASSERT_NE(layer, nullptr);
    std::vector<UIURLString*> links;
    test_support::CollectElements(layer, links);
    UIURLString* here = nullptr;
    for (UIURLString* link : links)
        if (link->Text() != nullptr && std::string(link->Text()) == "[b]here[/b]")
            here = link;
    ASSERT_NE(here, nullptr);
    p.Click(here);
    EXPECT_EQ(parameter.CountMIDIControllers(), 1);
    EXPECT_TRUE(parameter.IncludesController(254));
    EXPECT_FALSE(ContainsText(
        layer, "        By default it consists of a single frame without any CC assigned."));
    EXPECT_TRUE(ContainsText(
        layer, "['info']  [d1]The timeline can be controlled by MIDI CC's or automation."));
    links.clear();
    test_support::CollectElements(layer, links);
    EXPECT_TRUE(links.empty());
    p.CloseLayers();
}

TEST(UISourcePartials, FinishSettingUpTimelineForTimeSetsOnePassingTimeController)
{
    SourcePanel p;
    ASSERT_NE(p.panel, nullptr);
    p.source->timeline_parameter.AddMIDIController(1, 0);
    p.panel->FinishSettingUpTimelineForTime(3.0f);
    EXPECT_EQ(p.source->active_keyframe, 0);
    VirtualControllerRoster* roster = p.source->GetVirtualControllerRoster();
    ASSERT_NE(roster, nullptr);
    VirtualControllerInstance* time = p.source->timeline_parameter.GetTimeController(roster);
    ASSERT_NE(time, nullptr);
    EXPECT_FLOAT_EQ(time->Setting(0), 3.0f);
    time->ReleaseReference();
    EXPECT_EQ(p.source->timeline_parameter.CountMIDIControllers(), 1);
    // A second call changes the duration of the same controller.
    p.panel->FinishSettingUpTimelineForTime(5.0f);
    time = p.source->timeline_parameter.GetTimeController(roster);
    ASSERT_NE(time, nullptr);
    EXPECT_FLOAT_EQ(time->Setting(0), 5.0f);
    time->ReleaseReference();
    EXPECT_EQ(p.source->timeline_parameter.CountMIDIControllers(), 1);
}

// The "CSV..." button's file panel, answered by a fake zenity first in PATH
// (VAXO_FILE_PANEL picks it) that prints the path in its reply file.
class SourcePanelFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* path = std::getenv("PATH");
        fPath.emplace("PATH", (fFolder.Path() + ":" + (path != nullptr ? path : "")).c_str());
        fDisplay.emplace("DISPLAY", ":77");
        fBackend.emplace("VAXO_FILE_PANEL", "zenity");
        const std::string script = fFolder.At("zenity");
        std::ofstream(script) << "#!/bin/sh\necho run >> '" << fFolder.At("runs") << "'\ncat '"
                              << fFolder.At("reply") << "'\n";
        chmod(script.c_str(), 0755);
    }

    UIButton* CSVButton(SourcePanel& p)
    {
        p.Click(p.panel->setup_button);
        std::vector<UIButton*> buttons;
        test_support::CollectElements(p.TopLayer(), buttons);
        for (UIButton* b : buttons)
            if (b->Label() == "CSV...")
                return b;
        return nullptr;
    }

    test_support::TempFolder fFolder{"vaxo-source-panel"};
    std::optional<test_support::ScopedEnv> fPath, fDisplay, fBackend;
};

TEST_F(SourcePanelFileTest, TheChosenSpectrumReachesThePanelOnTheWindowsThread)
{
    SourcePanel p;
    ASSERT_NE(p.panel, nullptr);
    const std::string chosen = fFolder.At("spectrum.TXT");
    std::ofstream(fFolder.At("reply")) << chosen << "\n";
    UIButton* csv = CSVButton(p);
    ASSERT_NE(csv, nullptr);
    p.Click(csv);
    ASSERT_NE(p.panel->file_panel, nullptr);
    // Text spectra are offered in either case of their extension.
    std::vector<std::string> types;
    for (const UIFilePanel::FilterGroup& group : p.panel->file_panel->FilterGroups())
        types.insert(types.end(), group.extensions.begin(), group.extensions.end());
    EXPECT_NE(std::find(types.begin(), types.end(), "txt"), types.end());
    EXPECT_NE(std::find(types.begin(), types.end(), "TXT"), types.end());
    // The answer goes through the window's looper into the setting.
    ASSERT_TRUE(test_support::WaitUntil([&] {
        UIViewLock lock(p.w.window);
        return std::string(p.w.editor->last_csv_path.String()) == chosen;
    }));
    p.CloseLayers();
}

} // namespace source_panel_test
