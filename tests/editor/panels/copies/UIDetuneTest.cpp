// The Detune panel and its editor over a real Detune module behind a sine
// in a sound of the sound manager, in a display-less window. Scripted
// pointer paths drag the editor's lines (ratio, amplitude, with Shift and
// Ctrl), the entry layer takes typed values, the count selector and the
// phase chooser reach the module, settings loaded behind the panel's back
// are shown, and a line dragged outwards widens the detune spread measured
// in the spectrum of what the sound manager renders.
//
// The expected values are worked out from the editor's frame and the axis
// ends by hand: with the ratios 1.02 and 0.98 the axis runs from
// 0.95 x 0.98 = 0.931 to 1.05 x 1.02 = 1.071, 0.14 over the frame's width.

#include "editor/panels/copies/UIDetune.h"
#include "editor/panels/copies/UIDetuneEditor.h"

#include "editor/parameters/UIMIDIParameter.h"
#include "editor/shell/EditorSharedPreferences.h"
#include "editor/spectral/FrequencyScale.h"
#include "engine/modules/copies/Detune.h"
#include "engine/partials/Conversions.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/engine/modules/DecayAndEnvelopeSound.h"
#include "tests/engine/modules/SourcePartialsSound.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ParamCaseName.h"
#include "tests/support/ui/AmplitudeDisplaySettings.h"
#include "tests/support/ui/ElementSearch.h"
#include "tests/support/ui/LockGateWindow.h"
#include "tests/support/ui/ShownWindowFixture.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/containers/UIBackground.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Named: the batched test build compiles several test files together.
namespace detune_panel_test
{

using test_support::ManagedSound;
using test_support::TestWindow;

constexpr int kRate = 48000;
constexpr int kShift = UIDetuneEditor::kShiftKey;
constexpr int kControl = UIDetuneEditor::kControlKey;
constexpr int kOption = UIDetuneEditor::kOptionKey;

// A sine at the source, the Detune module behind it at full detune (each
// oscillator sounds at its own ratio), and the display settings restored
// after each test: linear amplitudes over 60 dB topped at 0 dB.
class DetuneSound : public ::testing::Test
{
protected:
    void SetUp() override
    {
        amplitudeDisplay.Apply();
        sound.PlayHarmonics(1, true);
        module = sound.Add(new Detune());
        ASSERT_NE(module, nullptr);
        module->detune.SetValue(100);
        module->phase_mode = Detune::kPhaseSame;
    }
    void TearDown() override
    {
        if (window != nullptr)
            window->Quit();
        amplitudeDisplay.Restore();
    }
    // The module's oscillators, set as the panel sets them.
    void SetOscillators(std::vector<float> const& ratios, std::vector<float> const& levels)
    {
        std::lock_guard<std::mutex> lock(sound.sound->mutex);
        module->SetOscillatorCount(int(ratios.size()));
        for (std::size_t i = 0; i < ratios.size(); i++) {
            module->factors[i] = ratios[i];
            module->levels[i] = i < levels.size() ? levels[i] : 1.0f;
        }
    }
    // The window's top layer, its content; null without one.
    UIElement* TopLayer()
    {
        if (!window->LockViewHierarchy())
            return nullptr;
        UIElement* content =
            window->LayerInfo(window->TopLayer(), nullptr, nullptr, nullptr, nullptr);
        window->UnlockViewHierarchy();
        return content;
    }

    test_support::DefaultFontEngine fonts;
    test_support::InputTestClock clock;
    ManagedSound sound{kRate};
    Detune* module = nullptr; // owned by the sound
    TestWindow* window = nullptr;
    UIElement* root = nullptr;
    test_support::AmplitudeDisplaySettings amplitudeDisplay;
};

// The editor alone at (10, 10)-(410, 210) over the module: W 400, H 200,
// 198/1.2 = 165 pixels an amplitude unit; ratios 1.02 and 0.98 at
// amplitude 0.5 (82.5 pixels high) unless a case says otherwise.
class DetuneEditorInWindow : public DetuneSound
{
protected:
    static constexpr float L = 10;
    static constexpr float W = 400;
    static constexpr float B = 210;

    void SetUp() override
    {
        DetuneSound::SetUp();
        window = new TestWindow(420, 220);
        root = test_support::ShowWithPlainRoot(window, clock, 420, 220);
        editor = new UIDetuneEditor(module->factors, module->levels, 0);
        editor->fSoundMutex = [this] { return &sound.sound->mutex; };
        ASSERT_TRUE(window->LockViewHierarchy());
        root->AddElement(editor);
        editor->SetFrame(PRect(L, 10, L + W, B));
        window->UnlockViewHierarchy();
        Show({1.02f, 0.98f}, {0.5f, 0.5f});
    }
    void Show(std::vector<float> const& ratios, std::vector<float> const& levels)
    {
        SetOscillators(ratios, levels);
        ASSERT_TRUE(window->LockViewHierarchy());
        editor->SetSourcePartials(module->factors, module->levels, module->oscillator_count);
        window->UnlockViewHierarchy();
    }
    // The column of ratio r and the top of a line of amplitude a.
    float X(float r) const { return editor->RatioToX(r); }
    static float Top(float a) { return B - std::floor(165 * a); }

    UIDetuneEditor* editor = nullptr; // in the window
};

// --- dragging a line ----------------------------------------------------------------------

struct DragCase {
    std::string name;
    std::vector<float> ratios;
    int index;
    bool atTop;                // pressed at the line's top, else 10 pixels above its foot
    std::vector<PPoint> moves; // offsets from the press; the last one holds
    int pressModifiers;
    int held;
    float ratio;     // the oscillator's afterwards
    float amplitude; // the oscillator's afterwards
};

class DetuneEditorDrag : public DetuneEditorInWindow, public testing::WithParamInterface<DragCase>
{
};

// After the release the stored values are the dragged ones and the axis is
// fitted to them.
TEST_P(DetuneEditorDrag, LineFollowsThePointer)
{
    DragCase const& c = GetParam();
    Show(c.ratios, {0.5f, 0.5f});
    const float r0 = module->factors[c.index];
    const PPoint press(X(r0), c.atTop ? Top(0.5f) : B - 10);
    std::vector<PPoint> path = {press};
    for (PPoint const& d : c.moves)
        path.push_back(PPoint(press.x + d.x, press.y + d.y));
    test_support::PressAlong(window, path, c.pressModifiers, c.held);
    EXPECT_NEAR(module->factors[c.index], c.ratio, 1e-4);
    EXPECT_NEAR(module->levels[c.index], c.amplitude, 1e-4);
    EXPECT_EQ(editor->SelectedOscillator(), c.index);
    float hi = 0;
    for (int i = 0; i < module->oscillator_count; i++)
        hi = std::max(hi, module->factors[i]);
    EXPECT_NEAR(editor->RangeMax(), 1.05f * std::max(hi, 1.0f), 1e-5) << "fitted at the release";
}

// 0.14 / 400 = 0.00035 a pixel; dragging up 33 pixels from 82.5 gives
// 115.5 / 165 = 0.7.
const DragCase kDragCases[] = {
    {"RightRaisesTheRatio",
     {1.02f, 0.98f},
     0,
     false,
     {{3, 0}, {10, 0}, {40, 0}},
     0,
     0,
     1.034f,
     0.5f},
    {"LeftLowersTheRatio",
     {1.02f, 0.98f},
     1,
     false,
     {{-3, 0}, {-10, 0}, {-60, 0}},
     0,
     0,
     0.959f,
     0.5f},
    {"TopUpRaisesTheAmplitude", {1.02f, 0.98f}, 0, true, {{0, -8}, {0, -33}}, 0, 0, 1.02f, 0.7f},
    {"TopDiagonallyMovesBoth", {1.02f, 0.98f}, 0, true, {{8, -8}, {20, -33}}, 0, 0, 1.027f, 0.7f},
    {"ControlAtThePressMovesOnlyTheAmplitude",
     {1.02f, 0.98f},
     0,
     false,
     {{8, -8}, {40, -33}},
     kControl,
     kControl,
     1.02f,
     0.7f},
    {"ControlDuringTheDragPutsTheRatioBack",
     {1.02f, 0.98f},
     0,
     false,
     {{10, 0}, {40, 0}},
     0,
     kControl,
     1.02f,
     0.5f},
    {"ShiftSnapsToAWholeRatio", {1.02f, 0.98f}, 0, false, {{6, 0}, {10, 0}}, 0, kShift, 1.0f, 0.5f},
    // 0.6225 / 400 a pixel: 0.45 + 8 x 0.00156 = 0.462 rounds to 0, which
    // is held to the lowest ratio (0.3 would stand in the scale strip).
    {"ShiftBelowAHalfHoldsTheLowestRatio",
     {0.45f, 1.0f},
     0,
     false,
     {{6, 0}, {8, 0}},
     0,
     kShift,
     UIDetuneEditor::kLowestRatio,
     0.5f},
    {"AmplitudeHeldToOne", {1.02f, 0.98f}, 0, true, {{0, -8}, {0, -120}}, 0, 0, 1.02f, 1.0f},
    {"AmplitudeHeldToZero", {1.02f, 0.98f}, 0, true, {{0, 8}, {0, 85}}, 0, 0, 1.02f, 0.0f},
};

INSTANTIATE_TEST_SUITE_P(Cases, DetuneEditorDrag, testing::ValuesIn(kDragCases),
                         test_support::CaseName<DragCase>);

// A press that misses every line deselects; a press on the scale strip
// switches the amplitude unit and selects nothing.
TEST_F(DetuneEditorInWindow, PressesSelectAndTheScaleStripSwitchesTheUnit)
{
    test_support::ClickAt(window, PPoint(X(0.98f), B - 10));
    EXPECT_EQ(editor->SelectedOscillator(), 1);
    test_support::ClickAt(window, PPoint(X(0.98f) + 30, B - 10));
    EXPECT_EQ(editor->SelectedOscillator(), -1);
    test_support::ClickAt(window, PPoint(X(0.98f), B - 10));
    test_support::ClickAt(window, PPoint(L + 3, B - 10));
    EXPECT_EQ(use_dB_for_amplitude, 1);
    EXPECT_EQ(editor->SelectedOscillator(), 1) << "the strip leaves the selection";
    test_support::ClickAt(window, PPoint(L + 3, 50));
    EXPECT_EQ(use_dB_for_amplitude, 0);
    EXPECT_EQ(module->factors[1], 0.98f) << "clicks store nothing";
}

// Hovering a line lights it and sets the cursor for the part under the
// pointer; the scale strip lights the scale.
TEST_F(DetuneEditorInWindow, HoverLightsTheLineAndSetsTheCursor)
{
    struct Step {
        PPoint point;
        int hovered;
        int cursor;
        bool scale;
    } const steps[] = {
        {PPoint(X(1.02f), B - 10), 0, 1, false},     {PPoint(X(1.02f), Top(0.5f)), 0, 3, false},
        {PPoint(X(0.98f) + 1, B - 40), 1, 1, false}, {PPoint(X(0.98f) + 40, B - 40), -1, 0, false},
        {PPoint(L + 2, B - 40), -1, 0, true},
    };
    for (Step const& s : steps) {
        window->Move(s.point);
        test_support::ReplayAndWait(window);
        EXPECT_EQ(editor->HoveredOscillator(), s.hovered) << test_support::At(s.point);
        EXPECT_EQ(editor->CursorState(), s.cursor) << test_support::At(s.point);
        EXPECT_EQ(editor->ScaleHover(), s.scale) << test_support::At(s.point);
    }
}

// --- the entry layer ------------------------------------------------------------------------

struct TypedCase {
    std::string name;
    int decibels;
    const char* label;
    const char* text;
    float ratio;     // oscillator 0's afterwards
    float amplitude; // oscillator 0's afterwards
};

class DetuneEditorTyped : public DetuneEditorInWindow, public testing::WithParamInterface<TypedCase>
{
};

// A right click opens the layer of the line; each field stores at Enter
// and then shows what was stored; the axis is fitted to it.
TEST_P(DetuneEditorTyped, FieldStoresTheTypedValueWithinItsLimits)
{
    TypedCase const& c = GetParam();
    use_dB_for_amplitude = c.decibels;
    const int layers = test_support::CountLayers(window);
    test_support::ClickAt(window, PPoint(X(1.02f), B - 10), 0, 2);
    ASSERT_EQ(test_support::CountLayers(window), layers + 1);
    UITextControl* field = test_support::FieldLabelled(TopLayer(), c.label);
    ASSERT_NE(field, nullptr) << c.label;
    field->SetText(c.text);
    field->DoOnEnter();
    EXPECT_NEAR(module->factors[0], c.ratio, 1e-5);
    EXPECT_NEAR(module->levels[0], c.amplitude, 1e-5);
    EXPECT_EQ(module->factors[1], 0.98f);
    EXPECT_NEAR(editor->RangeMax(), 1.05f * std::max(c.ratio, 1.0f), 1e-5);
    const bool ratioField = std::string(c.label) == "Frequency:";
    const float shown = c.decibels != 0 && !ratioField ? GainTodB(c.amplitude / 1.2f, -100)
                                                       : (ratioField ? c.ratio : c.amplitude);
    EXPECT_NEAR(PString(field->Text()).ToFloat(), shown, 1e-4) << field->Text();
}

const TypedCase kTypedCases[] = {
    {"Ratio", 0, "Frequency:", "1.25", 1.25f, 0.5f},
    {"RatioAboveFourHeldToFour", 0, "Frequency:", "5", 4.0f, 0.5f},
    {"NegativeRatioHeldToTheLowest", 0, "Frequency:", "-2", UIDetuneEditor::kLowestRatio, 0.5f},
    {"TextThatIsNoNumberHeldToTheLowest", 0, "Frequency:", "abc", UIDetuneEditor::kLowestRatio,
     0.5f},
    {"RatioThatIsNaNChangesNothing", 0, "Frequency:", "nan", 1.02f, 0.5f},
    {"Amplitude", 0, "Amplitude:", "0.25", 1.02f, 0.25f},
    {"AmplitudeAboveOneHeldToOne", 0, "Amplitude:", "3", 1.02f, 1.0f},
    {"NegativeAmplitudeHeldToZero", 0, "Amplitude:", "-1", 1.02f, 0.0f},
    // 1.2 x 10^(-6.0206 / 20) = 0.6.
    {"AmplitudeInDecibels", 1, "Amplitude (dB):", "-6.0206", 1.02f, 0.6f},
    // Above the top the maximum 1.2 would be stored: held to 1.
    {"DecibelsAboveTheTopHeldToOne", 1, "Amplitude (dB):", "12", 1.02f, 1.0f},
};

INSTANTIATE_TEST_SUITE_P(Cases, DetuneEditorTyped, testing::ValuesIn(kTypedCases),
                         test_support::CaseName<TypedCase>);

// An Option click opens the layer too; a plain click does not; the layer
// of an editor without amplitudes has its amplitude field disabled.
TEST_F(DetuneEditorInWindow, OptionClickOpensTheLayerAndAmplitudesMayBeMissing)
{
    const int layers = test_support::CountLayers(window);
    test_support::ClickAt(window, PPoint(X(1.02f), B - 10));
    EXPECT_EQ(test_support::CountLayers(window), layers);
    test_support::ClickAt(window, PPoint(X(1.02f), B - 10), kOption);
    EXPECT_EQ(test_support::CountLayers(window), layers + 1);
    UITextControl* frequency = test_support::FieldLabelled(TopLayer(), "Frequency:");
    ASSERT_NE(frequency, nullptr);
    EXPECT_NEAR(PString(frequency->Text()).ToFloat(), 1.02f, 1e-5);
    window->CloseTopModalLayer();

    ASSERT_TRUE(window->LockViewHierarchy());
    editor->SetSourcePartials(module->factors, nullptr, 2);
    UIElement* content = editor->GeneratePartialEditor(0);
    window->UnlockViewHierarchy();
    ASSERT_NE(content, nullptr);
    UITextControl* amplitude = test_support::FieldLabelled(content, "Amplitude:");
    ASSERT_NE(amplitude, nullptr);
    EXPECT_FALSE(amplitude->IsEnabled());
    amplitude->SetText("0.1");
    amplitude->DoOnEnter();
    EXPECT_EQ(module->levels[0], 0.5f) << "no amplitudes, nothing stored";
    EXPECT_EQ(editor->GeneratePartialEditor(2), nullptr) << "no oscillator 2";
    delete content;
}

// --- the panel --------------------------------------------------------------------------------

// The panel over the module in a 900 x 360 window, which can hold a thread
// where it asks for the view lock.
class DetunePanelInWindow : public DetuneSound
{
protected:
    void SetUp() override
    {
        DetuneSound::SetUp();
        gate = new test_support::LockGateWindow(900, 360);
        window = gate;
        ASSERT_NE(window->Run(), 0);
        auto* background = new UIBackground(0xFF202020u, 0);
        background->SetGroupKind(UI_GROUP_VERTICAL);
        root = background;
        window->SetRootElement(root, false, true, false);
        window->SetInputClock(clock.Clock());
        window->OpenWindow();
        panel = new UIDetune(module, nullptr);
        ASSERT_TRUE(window->LockViewHierarchy());
        root->AddElement(panel);
        window->UnlockViewHierarchy();
        root->InvalidateLayout();
        (void)window->RunMainThreadPass();
    }
    // The selector set to `count` as a user sets it; the change reaches the
    // module on the window's looper (this thread is the window's main
    // thread, which never waits for the sound's mutex): waits for `held`.
    void Count(int count, int held)
    {
        UIValueSelector<int>* box = panel->CountSelector();
        box->SetValue(count);
        box->fChangedFunction(box);
        EXPECT_TRUE(test_support::WaitUntil([&] {
            return Locked([&] {
                return module->oscillator_count == held && panel->Editor()->Count() == held;
            });
        })) << count;
    }
    // `read` under the window's view-hierarchy lock.
    template <typename Read> bool Locked(Read&& read)
    {
        if (!window->LockViewHierarchy())
            return false;
        const bool result = read();
        window->UnlockViewHierarchy();
        return result;
    }

    UIDetune* panel = nullptr;                    // in the window
    test_support::LockGateWindow* gate = nullptr; // the window
};

// Raising the count shows the further oscillators with the ratios the
// module holds for them and fits the axis; the count is held to 0..8.
TEST_F(DetunePanelInWindow, CountSelectorShowsTheOscillatorsAndFitsTheAxis)
{
    UIDetuneEditor* editor = panel->Editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Count(), Detune::kDefaultOscillatorCount);
    EXPECT_EQ(panel->CountSelector()->fValue, Detune::kDefaultOscillatorCount);
    EXPECT_EQ(editor->Ratios(), module->factors);
    EXPECT_EQ(editor->Amplitudes(), module->levels);
    struct Step {
        int count;
        int held;
        double left;
        double right;
    } const steps[] = {
        // The table's last two factors are 1.16 and 0.83.
        {8, 8, 0.95 * 0.83, 1.05 * 1.16},
        {0, 0, 0.95, 1.05},
        {12, 8, 0.95 * 0.83, 1.05 * 1.16},
        {1, 1, 0.95, 1.05 * 1.0199122},
    };
    for (Step const& s : steps) {
        Count(s.count, s.held);
        EXPECT_EQ(module->oscillator_count, s.held) << s.count;
        EXPECT_EQ(editor->Count(), s.held) << s.count;
        EXPECT_NEAR(editor->RangeMax(), s.right, 1e-5) << s.count;
        EXPECT_NEAR(editor->From() * editor->RangeMax(), s.left, 1e-5) << s.count;
        EXPECT_NEAR(panel->Ruler()->Max(), s.right, 1e-5) << "the ruler follows";
        EXPECT_EQ(panel->Ruler()->From(), editor->From());
    }
    panel->SetOscillatorCount(-3);
    EXPECT_EQ(module->oscillator_count, 0);
}

// The count box dragged with the secondary button, as a user drags it:
// sideways the whole range over 200 pixels, held to 0..8; the module and
// the editor follow once the drag ends.
TEST_F(DetunePanelInWindow, DraggingTheCountBoxSetsTheOscillators)
{
    UIValueSelector<int>* box = panel->CountSelector();
    PPoint centre;
    ASSERT_TRUE(Locked([&] {
        const PRect f = box->Frame();
        centre = PPoint((f.left + f.right) / 2, (f.top + f.bottom) / 2);
        return true;
    }));
    struct Drag {
        float dx;
        int held;
    } const drags[] = {{-400, 0}, {50, 2}, {300, 8}};
    for (Drag const& d : drags) {
        window->Press(centre, 2, 0, 1)
            .Move(centre + PPoint(d.dx / 2, 0))
            .Move(centre + PPoint(d.dx, 0))
            .ReleaseButtons(centre + PPoint(d.dx, 0));
        test_support::ReplayAndWait(window);
        EXPECT_TRUE(test_support::WaitUntil([&] {
            return Locked([&] {
                return module->oscillator_count == d.held && panel->Editor()->Count() == d.held;
            });
        })) << d.dx
            << ": " << module->oscillator_count;
    }
}

// The body holds one "Synth Background" that fills it, over a row of the
// control column, a two-pixel spacer and the editor group: the editor
// starts two pixels after the column (a ten-pixel separator stood there).
TEST_F(DetunePanelInWindow, TheColumnAndTheEditorShareOneBackgroundTwoPixelsApart)
{
    ASSERT_TRUE(window->LockViewHierarchy());
    UIElement* body = panel->Body();
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->CountChildren(), 1);
    auto* background = dynamic_cast<UIBackground*>(body->ChildAt(0));
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->Frame(), body->Frame());
    ASSERT_EQ(background->CountChildren(), 1);
    UIElement* row = background->ChildAt(0);
    ASSERT_EQ(row->CountChildren(), 3);
    EXPECT_EQ(row->ChildAt(1)->Frame().Width(), 2.0f);
    EXPECT_EQ(row->ChildAt(2)->Frame().left - row->ChildAt(0)->Frame().right, 2.0f);
    EXPECT_EQ(panel->Editor()->Parent(), row->ChildAt(2));
    window->UnlockViewHierarchy();
}

// A change made on the main thread is a task on the looper. The panel
// deleted (the module removed, say) while that task waits for the view
// lock: the task finds the panel gone and changes nothing.
TEST_F(DetunePanelInWindow, ChangeTaskFindsThePanelGoneOnceItHasTheLock)
{
    struct Case {
        const char* control;
        std::function<void(UIDetune*)> change;
    } const cases[] = {
        {"count",
         [](UIDetune* p) {
             UIValueSelector<int>* box = p->CountSelector();
             box->SetValue(7);
             box->fChangedFunction(box);
         }},
        {"phase", [](UIDetune* p) { p->PhaseChooser()->SetValueInternal(Detune::kPhaseRandom); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.control);
        if (panel == nullptr) {
            panel = new UIDetune(module, nullptr);
            ASSERT_TRUE(window->LockViewHierarchy());
            root->AddElement(panel);
            window->UnlockViewHierarchy();
        }
        const int count = module->oscillator_count;
        const int phase = module->phase_mode;
        gate->Arm(1, window->Thread());
        c.change(panel);
        ASSERT_TRUE(gate->WaitUntilHolding());
        ASSERT_TRUE(window->LockViewHierarchy());
        ASSERT_EQ(root->RemoveElement(panel, false), 0);
        panel = nullptr;
        window->UnlockViewHierarchy();
        gate->Open();
        test_support::SettleWindow(window);
        EXPECT_EQ(module->oscillator_count, count);
        EXPECT_EQ(module->phase_mode, phase);
    }
}

// The phase chooser sets the module's mode; an unknown mode is ignored.
TEST_F(DetunePanelInWindow, PhaseChooserSetsTheMode)
{
    EXPECT_EQ(panel->PhaseChooser()->GetValue(), Detune::kPhaseSame);
    panel->PhaseChooser()->SetValueInternal(Detune::kPhaseRandom);
    EXPECT_TRUE(test_support::WaitUntil(
        [&] { return Locked([&] { return module->phase_mode == Detune::kPhaseRandom; }); }));
    panel->SetPhaseMode(7);
    EXPECT_EQ(module->phase_mode, Detune::kPhaseRandom);
    panel->SetPhaseMode(Detune::kPhaseOffset);
    EXPECT_EQ(module->phase_mode, Detune::kPhaseOffset);
}

// Settings loaded into the module behind the panel's back (a module
// preset) are shown by every control once the panel is told.
TEST_F(DetunePanelInWindow, LoadedSettingsAreShown)
{
    Detune other;
    other.SetOscillatorCount(3);
    other.factors[0] = 1.5f;
    other.factors[1] = 0.7f;
    other.factors[2] = 1.1f;
    other.phase_mode = Detune::kPhaseRandom;
    other.detune.SetValue(50);
    PBuffer buffer;
    other.FlattenPreset(buffer);
    buffer.SetPosition(0);
    ASSERT_EQ(sound.sound->UnflattenProcessorPreset(module, buffer), 0);
    ASSERT_TRUE(window->LockViewHierarchy());
    panel->ProcessorInternalsChanged();
    window->UnlockViewHierarchy();
    UIDetuneEditor* editor = panel->Editor();
    EXPECT_EQ(editor->Count(), 3);
    EXPECT_NEAR(editor->RangeMax(), 1.575, 1e-5);
    EXPECT_NEAR(editor->From() * editor->RangeMax(), 0.665, 1e-5);
    EXPECT_NEAR(panel->Ruler()->Max(), 1.575, 1e-5);
    EXPECT_EQ(panel->CountSelector()->fValue, 3);
    EXPECT_EQ(panel->PhaseChooser()->GetValue(), Detune::kPhaseRandom);
    EXPECT_FLOAT_EQ(panel->DetuneRow()->Parameter()->Value(), 50);
}

// The local maxima of the spectrum between `low` and `high` Hz above
// `floor`.
std::vector<double> Peaks(test_support::Spectrum const& spectrum, double low, double high,
                          double floor)
{
    std::vector<double> peaks;
    const double bin = spectrum.BinHz();
    for (double hz = low; hz <= high; hz += bin) {
        const double level = spectrum.Level(hz);
        if (level > floor && level > spectrum.Level(hz - bin) && level >= spectrum.Level(hz + bin))
            peaks.push_back(hz);
    }
    return peaks;
}

// A held A4 (440 Hz): the frequencies of the peaks between 300 and 600 Hz
// at least a third as loud as the input, centre of each lobe.
std::vector<double> HeardPeaks(ManagedSound& sound)
{
    sound.NoteOn(69);
    sound.Render(50);
    const std::size_t start = sound.out.size();
    constexpr int kMeasured = 65536; // 0.73 Hz bins
    sound.Render(kMeasured / ManagedSound::kBlock + 1);
    (void)sound.NoteOff(69);
    sound.manager.HandleExternalMIDIEvent(0xB0u | 123u << 8);
    sound.Render(20);
    const test_support::Spectrum spectrum(sound.out.data() + start, kMeasured, 1, kRate);
    std::vector<double> peaks;
    if (!spectrum.Valid())
        return peaks;
    for (double hz : Peaks(spectrum, 300, 600, spectrum.Level(440) / 3))
        peaks.push_back(spectrum.Frequency(hz));
    return peaks;
}

// The spread of the copies is heard: dragging the upper line outwards by
// 60 pixels raises its ratio by 60 x (axis span / width), and the
// rendered spectrum's highest peak moves to 440 Hz times the new ratio.
TEST_F(DetunePanelInWindow, LineDraggedOutwardsWidensTheSpreadHeard)
{
    SetOscillators({1.02f, 0.98f}, {1.0f, 1.0f});
    ASSERT_TRUE(window->LockViewHierarchy());
    panel->ProcessorInternalsChanged();
    UIDetuneEditor* editor = panel->Editor();
    const PRect frame = editor->Frame();
    const float x = editor->RatioToX(1.02f);
    window->UnlockViewHierarchy();
    ASSERT_GT(frame.Width(), 100);
    ASSERT_GT(frame.Height(), 20);

    const std::vector<double> before = HeardPeaks(sound);
    ASSERT_EQ(before.size(), 3u) << "the input and two copies";
    EXPECT_NEAR(before.back() - before.front(), 440 * 0.04, 0.5);

    const PPoint press(x, frame.bottom - 5);
    test_support::PressAlong(window, {press, PPoint(x + 10, press.y), PPoint(x + 60, press.y)});
    const float expected = 1.02f + 60 * (1.071f - 0.931f) / frame.Width();
    ASSERT_NEAR(module->factors[0], expected, 1e-4);

    const std::vector<double> after = HeardPeaks(sound);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_NEAR(after.back(), 440 * expected, 0.5);
    EXPECT_NEAR(after.front(), 440 * 0.98, 0.5);
    EXPECT_GT(after.back() - after.front(), before.back() - before.front() + 5);
}

} // namespace detune_panel_test
