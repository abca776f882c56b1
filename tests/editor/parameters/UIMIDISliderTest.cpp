#include "editor/parameters/UIMIDISlider.h"

#include "editor/shell/EditorSharedPreferences.h"
#include "engine/parameters/MIDIParameter.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/editor/parameters/ParameterRowFixtures.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/ui/ShownWindowFixture.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/window/UIFlyingTextControl.h"

#include <gtest/gtest.h>

#include "tests/support/Assignments.h"
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::LoneParameter;
using test_support::ParameterSound;
using test_support::UnderViewLock;

constexpr std::uint32_t kSliderBlue = 0xFF0060D0;   // the set value
constexpr std::uint32_t kSliderOrange = 0xFFFF8000; // the current value

// Whether two colours differ by at most 2 in every channel (the fills
// blend by 256ths).
bool SliderNear(std::uint32_t a, std::uint32_t b)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int x = int((a >> shift) & 0xFF), y = int((b >> shift) & 0xFF);
        if (x - y > 2 || y - x > 2)
            return false;
    }
    return true;
}

// --- value mapping -----------------------------------------------------------------------------

TEST(UIMIDISliderMapping, ExponentComesFromTheDisplayFormat)
{
    const struct {
        const char* format;
        float exponent;
    } cases[] = {
        {"%.3Lf", 2}, {"%.3Mf", 3}, {"%.3Nf", 4},  {"%.ALf", 2}, {"%.AMf", 3},
        {"%.ANf", 4}, {"%.3f", 1},  {"%.3Lf ", 1}, {"", 1},      {"%.0f%%", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(UIMIDISlider::ExponentForFormat(PString(c.format)), c.exponent);
    }
}

// The slider's frame starts at x = 0 and is 102 wide: the track runs from
// x = 1 to x = 101, so x = 1 + 100 f is the place f.
TEST(UIMIDISliderMapping, PointerAndValueBothWays)
{
    struct Case {
        const char* name;
        const char* format;
        float minimum, maximum;
        float x;     // pointer
        float value; // the value under it
        float shown; // a value to draw
        float place; // its place along the slider
    };
    const Case cases[] = {
        {"linear middle", "%.1f", 0, 100, 51, 50, 25, 0.25f},
        {"linear ends held", "%.1f", 0, 100, 300, 100, 0, 0},
        {"linear before the start", "%.1f", 0, 100, -40, 0, 100, 1},
        {"offset range", "%.1f", 20, 100, 51, 60, 60, 0.5f},
        {"negative range", "%.1f", -50, -10, 26, -40, -30, 0.5f},
        {"reversed range", "%.1f", 100, 0, 26, 75, 25, 0.75f},
        // The place of a value outside the range is not clamped.
        {"linear beyond the end", "%.1f", 20, 100, 101, 100, 140, 1.5f},
        // Squared: the middle is a quarter of the maximum.
        {"squared", "%.3Lf", 0, 100, 51, 25, 25, 0.5f},
        // Cubed: the middle is an eighth.
        {"cubed middle", "%.3Mf", 0, 1000, 51, 125, 125, 0.5f},
        {"cubed quarter", "%.3Mf", 0, 1000, 26, 15.625f, 1000, 1},
        {"cubed place held", "%.3Mf", 0, 1000, 500, 1000, 8000, 1},
        {"fourth power", "%.ANf", 0, 16, 51, 1, 1, 0.5f},
        // The power mapping takes 0 as its start: a minimum above 0 holds
        // the low places.
        {"cubed with a minimum", "%.3Mf", 10, 1000, 11, 10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parameter = LoneParameter(c.format, c.minimum, c.maximum, c.minimum);
        UIMIDISlider slider(*parameter, false);
        EXPECT_NEAR(slider.ValueAtX(c.x, 0, 102), c.value, 1e-3);
        EXPECT_NEAR(slider.PlaceOfValue(c.shown), c.place, 1e-5);
    }
}

TEST(UIMIDISliderMapping, PowerConversionsAreInverse)
{
    auto parameter = LoneParameter("%.3Mf", 0, 8, 0);
    UIMIDISlider slider(*parameter, false);
    // 8^(1/3) = 2: the place 0.75 is (1.5)^3.
    EXPECT_NEAR(slider.ConvertPercentToValue(0.75f), 3.375f, 1e-5);
    EXPECT_NEAR(slider.ConvertValueToPercent(3.375f), 0.75f, 1e-6);
    EXPECT_FLOAT_EQ(slider.ConvertPercentToValue(-1), 0);
    EXPECT_FLOAT_EQ(slider.ConvertPercentToValue(2), 8);
    EXPECT_FLOAT_EQ(slider.ConvertValueToPercent(100), 1);
}

// Ranges and sizes that would divide by zero, or take roots of negative
// numbers, give finite values within the range.
TEST(UIMIDISliderMapping, DegenerateRangesGiveFiniteValues)
{
    struct Case {
        const char* name;
        const char* format;
        float minimum, maximum;
        float width;
        float x;
        float value; // under the pointer
        float shown;
        float place;
    };
    const Case cases[] = {
        {"one value", "%.1f", 5, 5, 102, 51, 5, 5, 0},
        {"one value with an exponent", "%.3Mf", 0, 0, 102, 51, 0, 0, 0},
        // A negative maximum has no real root: the slider maps linearly.
        {"negative maximum with an exponent", "%.3Mf", -100, -10, 102, 51, -55, -55, 0.5f},
        {"maximum 0 with an exponent", "%.3Lf", -10, 0, 102, 51, -5, -5, 0.5f},
        {"no room", "%.1f", 0, 100, 2, 51, 0, 50, 0.5f},
        {"no frame", "%.1f", 0, 100, 0, 51, 0, 50, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parameter = LoneParameter(c.format, c.minimum, c.maximum, c.minimum);
        UIMIDISlider slider(*parameter, false);
        const float value = slider.ValueAtX(c.x, 0, c.width);
        const float place = slider.PlaceOfValue(c.shown);
        EXPECT_TRUE(std::isfinite(value));
        EXPECT_TRUE(std::isfinite(place));
        EXPECT_NEAR(value, c.value, 1e-4);
        EXPECT_NEAR(place, c.place, 1e-5);
        EXPECT_TRUE(std::isfinite(slider.ConvertValueToPercent(c.shown)));
        EXPECT_TRUE(std::isfinite(slider.ConvertPercentToValue(0.5f)));
    }
}

TEST(UIMIDISliderMapping, RightButtonValueIsZeroWithinTheRange)
{
    const struct {
        float minimum, maximum, value;
    } cases[] = {{20, 100, 20}, {-50, -10, -10}, {-10, 10, 0}, {10, -10, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.minimum) + ".." + std::to_string(c.maximum));
        auto parameter = LoneParameter("%.1f", c.minimum, c.maximum, 5);
        UIMIDISlider slider(*parameter, false);
        EXPECT_FLOAT_EQ(slider.ResetValue(), c.value);
    }
}

// The set value snaps to the snapping step (halves away from zero) and
// then moves one increment.
TEST(UIMIDISliderMapping, WheelStepsSnapThenStep)
{
    struct Case {
        const char* name;
        float minimum, maximum, fine, coarse;
        float value, delta;
        int modifiers;
        float result;
    };
    const Case cases[] = {
        {"up", 0, 10, 0.1f, 1, 3.46f, 1, 0, 4},
        {"up with shift", 0, 10, 0.1f, 1, 3.46f, 1, 1, 3.6f},
        {"down", 0, 10, 0.1f, 1, 3.46f, -1, 0, 2},
        {"down with shift", 0, 10, 0.1f, 1, 3.46f, -3, 1, 3.4f},
        {"a delta of 0 steps up", 0, 10, 0.1f, 1, 3.5f, 0, 0, 5},
        {"negative values snap away from zero", -10, 10, 0.1f, 1, -3.5f, 1, 0, -3},
        {"held at the maximum", 0, 10, 0.1f, 1, 9.7f, 1, 0, 10},
        {"held at the minimum", 0, 10, 0.1f, 1, 0.2f, -1, 0, 0},
        // Coarse no larger than fine: shift snaps finer, steps the same.
        {"coarse equals fine", 0, 10, 0.1f, 0.1f, 3.456f, 1, 1, 3.56f},
        // No coarse step: the fine step serves; neither: no change.
        {"coarse step 0", 0, 10, 0.5f, 0, 3.2f, 1, 0, 3.5f},
        {"no step at all", 0, 10, 0, 0, 3.2f, 1, 0, 3.2f},
        {"negative coarse step", 0, 10, 0, -1, 3.2f, -1, 0, 3.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parameter = LoneParameter("%.2f", c.minimum, c.maximum, c.value, c.fine, c.coarse);
        UIMIDISlider slider(*parameter, false);
        const float result = slider.WheelStepValue(c.value, c.delta, c.modifiers);
        EXPECT_TRUE(std::isfinite(result));
        EXPECT_NEAR(result, c.result, 1e-4);
    }
}

// --- texts -----------------------------------------------------------------------------------

TEST(UIMIDISliderTexts, CurrentValueTextAndHelp)
{
    DefaultFontEngine engine;
    auto withUnit = LoneParameter("%.1f", 0, 100, 42.25f);
    auto bare =
        std::make_unique<MIDIParameter>("Bare", "%.0f", "Hz", 0, 100, 1, 10, 7, nullptr, "Help.");
    UIMIDISlider plain(*withUnit, false);
    UIMIDISlider unit(*bare, false);
    EXPECT_FALSE(plain.IsCached());
    plain.UpdateCurrentValue();
    unit.UpdateCurrentValue();
    EXPECT_TRUE(plain.IsCached());
    EXPECT_STREQ(plain.Text().String(), "[m]42.2[/m]");
    EXPECT_STREQ(unit.Text().String(), "[m]7 [n]Hz[/n][/m]");

    unit.HelpWillShow(PPoint());
    EXPECT_STREQ(unit.HelpText(), "Value of '[b]Bare[/b]'\n(Independent of MIDI CC's)\n\nHelp."
                                  "\n\nUse left Shift for fine control,\nor right Shift for even "
                                  "finer control.");
    bare->AddMIDIController(1, -1); // replaces
    unit.HelpWillShow(PPoint());
    EXPECT_STREQ(unit.HelpText(),
                 "Current value of '[b]Bare[/b]'\ndetermined by MIDI CC's\n\nHelp.");
    EditAssignmentAt(*bare, 0,
                     [](MIDIControllerInfo& info) { info.mode = MIDIControllerInfo::kModeAdd; });
    unit.HelpWillShow(PPoint());
    EXPECT_STREQ(unit.HelpText(),
                 "Initial and current value of '[b]Bare[/b]'\n(Current value is determined by "
                 "MIDI CC's)\n\nHelp.\n\nUse left Shift for fine control,\nor right Shift for "
                 "even finer control.");
}

// --- drawing ---------------------------------------------------------------------------------

// The slider drawn at (10, 10), 102 x 24, into a guarded canvas; the
// set value 50 of 0..100 reaches x = 10 + 51.
class UIMIDISliderDrawing : public ::testing::Test
{
protected:
    std::uint32_t Draw(UIMIDISlider& slider, int x, int y)
    {
        slider.SetFrame(PRect(10, 10, 112, 34));
        slider.CalculatePreferredSize();
        PBufferWindow view = canvas.View();
        slider.Render(&view);
        EXPECT_TRUE(canvas.GuardsIntact());
        return canvas.At(x, y);
    }

    DefaultFontEngine engine;
    test_support::GuardedCanvas canvas{140, 50, 0xFF000000};
};

TEST_F(UIMIDISliderDrawing, LooksFollowTheAssignments)
{
    auto parameter = LoneParameter("%.1f", 0, 100, 50);
    UIMIDISlider slider(*parameter, false);
    // No assignment: the set value's bar, nothing past it.
    EXPECT_TRUE(SliderNear(Draw(slider, 20, 30), kSliderBlue));
    EXPECT_FALSE(SliderNear(Draw(slider, 100, 30), kSliderBlue));
    EXPECT_EQ(canvas.At(5, 20), 0xFF000000u) << "outside the frame";

    // An assignment that adds: the current value as a band in the middle,
    // the set value as strips at the top and bottom.
    parameter->AddMIDIController(1, -1);
    EditAssignmentAt(*parameter, 0,
                     [](MIDIControllerInfo& info) { info.mode = MIDIControllerInfo::kModeAdd; });
    slider.MarkStale();
    EXPECT_TRUE(SliderNear(Draw(slider, 20, 11), kSliderBlue));
    EXPECT_TRUE(SliderNear(Draw(slider, 20, 32), kSliderBlue));
    EXPECT_TRUE(SliderNear(Draw(slider, 20, 22), kSliderOrange));

    // A replacing assignment: the current value alone.
    EditAssignmentAt(*parameter, 0, [](MIDIControllerInfo& info) {
        info.mode = MIDIControllerInfo::kModeReplace;
    });
    slider.MarkStale();
    EXPECT_TRUE(SliderNear(Draw(slider, 30, 11), kSliderOrange));
    EXPECT_TRUE(SliderNear(Draw(slider, 30, 32), kSliderOrange));
}

TEST_F(UIMIDISliderDrawing, ValuesOutsideTheRangeStayInsideTheFrame)
{
    for (float value : {-1e30f, 1e30f, NAN, INFINITY}) {
        SCOPED_TRACE(value);
        auto parameter = LoneParameter("%.1f", 0, 100, 0);
        parameter->SetValue(value);
        UIMIDISlider slider(*parameter, false);
        Draw(slider, 0, 0);
        for (int y = 0; y < 50; y++) {
            EXPECT_EQ(canvas.At(120, y), 0xFF000000u);
            EXPECT_EQ(canvas.At(2, y), 0xFF000000u);
        }
    }
}

// --- input -----------------------------------------------------------------------------------

// A test window whose keyboard holds, while the pointer was last polled
// at an x, the modifier keys given for that x, and before the first poll
// the keys of the press.
class SliderModifierWindow : public test_support::TestWindow
{
public:
    SliderModifierWindow(float width, float height) : TestWindow(width, height) {}
    void GetMouse(PPoint* point, unsigned int* buttons) override
    {
        TestWindow::GetMouse(point, buttons);
        std::lock_guard<std::mutex> guard(fMutex);
        fPolledX = int(point->x);
    }
    int CurrentModifiers() override
    {
        std::lock_guard<std::mutex> guard(fMutex);
        const auto found = fHeld.find(fPolledX);
        return found != fHeld.end() ? found->second : fPressModifiers;
    }
    void Hold(std::map<int, int> held, int pressModifiers)
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fHeld = std::move(held);
        fPressModifiers = pressModifiers;
        fPolledX = -1;
    }

private:
    std::mutex fMutex;
    std::map<int, int> fHeld;
    int fPressModifiers = 0;
    int fPolledX = -1;
};

// A slider at (10, 10), 102 wide, in a shown window: its track runs from
// x = 11 to x = 111, so a range of 0..100 reads x - 11. The change
// function logs the set value.
class UIMIDISliderWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new SliderModifierWindow(300, 120);
        ASSERT_NE(window->Run(), 0);
        holder = std::make_unique<test_support::TestWindowHolder>(window);
        window->SetInputClock(clock.Clock());
        root = new UIElement(PRect(0, 0, 300, 120), "root", 0, 0, UIElement::kNoLimit, 0,
                             UIElement::kNoLimit, 0, 0);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
    }

    void TearDown() override
    {
        midi_slider_precision_mode = 0;
        holder.reset(); // the window and its sliders go before the sound
    }

    void Settle() { test_support::SettleWindow(window); }

    UIMIDISlider* Add(MIDIParameter& parameter)
    {
        auto* slider = new UIMIDISlider(parameter, false);
        slider->CalculatePreferredSize();
        float height = 0;
        slider->GetPreferredSize(nullptr, &height);
        slider->SetFrame(PRect(10, 10, 112, 10 + height));
        slider->fChangeFunction = [this](UIMIDISlider* s) {
            changes.push_back(s->Parameter()->Value());
            shown.push_back(s->IsShowingSetValue());
            locked.push_back(UIWindowBase::HoldsAnyViewLock());
        };
        UnderViewLock(window, [&] { root->AddElement(slider); });
        return slider;
    }

    // A press, moves each with the modifier keys given, the release.
    void Drag(PPoint press, int pressModifiers, const std::vector<std::pair<float, int>>& moves)
    {
        std::map<int, int> held{{int(press.x), pressModifiers}};
        window->Press(press, 1, pressModifiers).Move(press);
        float x = press.x;
        for (const auto& [to, modifiers] : moves) {
            window->Move(PPoint(x = to, press.y));
            held[int(to)] = modifiers;
        }
        window->ReleaseButtons(PPoint(x, press.y));
        window->Hold(held, pressModifiers);
        Settle();
        window->Hold({}, 0);
    }

    DefaultFontEngine engine;
    ParameterSound sound;
    test_support::InputTestClock clock;
    SliderModifierWindow* window = nullptr;
    std::unique_ptr<test_support::TestWindowHolder> holder;
    UIElement* root = nullptr;
    std::vector<float> changes;
    std::vector<bool> shown;
    std::vector<bool> locked; // whether each report came with a view lock held
};

TEST_F(UIMIDISliderWindow, DragsFollowThePointer)
{
    struct Case {
        const char* name;
        bool precision;
        float press;
        int pressModifiers;
        std::vector<std::pair<float, int>> moves;
        std::vector<float> changes;
    };
    constexpr int kShift = 0x1 | 0x80;
    constexpr int kRight = 0x1 | 0x100;
    const Case cases[] = {
        {"absolute", false, 61, 0, {{86, 0}, {290, 0}}, {50, 75, 100}},
        // Precision mode: the press jumps, the moves go a tenth of the
        // pointer's way from the first tracked position.
        {"precision", true, 61, 0, {{71, 0}, {121, 0}}, {50, 50, 55}},
        // A Shift press keeps the value; Shift moves a twentieth.
        {"shift press", false, 61, kShift, {{161, kShift}}, {25}},
        // Right Shift: a thousandth.
        {"right shift", false, 61, 0, {{71, kRight}, {571, kRight}}, {50, 50, 50.5f}},
        // Letting go of Shift without precision mode: back under the pointer.
        {"shift released", false, 61, kShift, {{161, kShift}, {31, 0}}, {25, 20}},
        // ... and with it: relative at a tenth from where fine started.
        {"shift released, precision", true, 61, kShift, {{161, kShift}, {261, 0}}, {25, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        midi_slider_precision_mode = c.precision ? 1 : 0;
        auto parameter = sound.Make("%.1f", 0, 100, 20);
        UIMIDISlider* slider = Add(*parameter);
        changes.clear();
        Drag(PPoint(c.press, 15), c.pressModifiers, c.moves);
        ASSERT_EQ(changes.size(), c.changes.size());
        for (std::size_t i = 0; i < changes.size(); i++)
            EXPECT_NEAR(changes[i], c.changes[i], 1e-3) << "change " << i;
        EXPECT_FALSE(slider->IsShowingSetValue());
        EXPECT_FALSE(slider->IsCached());
        UnderViewLock(window, [&] { root->RemoveAllChildElements(false, true); });
    }
}

TEST_F(UIMIDISliderWindow, RightButtonResetsAndWheelSteps)
{
    auto parameter = sound.Make("%.2f", -10, 10, 3.46f, 0.1f, 1);
    UIMIDISlider* slider = Add(*parameter);
    window->Wheel(PPoint(50, 15), 1, 0);
    Settle();
    EXPECT_NEAR(parameter->Value(), 4, 1e-5);
    EXPECT_TRUE(slider->IsShowingSetValue());
    EXPECT_TRUE(slider->IsWheelBurst());
    window->Wheel(PPoint(50, 15), -1, 1);
    Settle();
    EXPECT_NEAR(parameter->Value(), 3.9f, 1e-5);

    window->Press(PPoint(50, 15), 2).ReleaseButtons(PPoint(50, 15));
    Settle();
    EXPECT_FLOAT_EQ(parameter->Value(), 0);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_FLOAT_EQ(changes.back(), 0);
}

// Presses and the wheel leave a value that a controller replaces alone;
// a press says why.
TEST_F(UIMIDISliderWindow, ReplacedValueRefusesEveryInput)
{
    auto parameter = sound.Make("%.1f", 0, 100, 20);
    parameter->AddMIDIController(1, -1); // the first assignment replaces
    EditAssignmentAt(*parameter, 0, [](MIDIControllerInfo& info) {
        info.disabled = 1;
    }); // and still counts when disabled
    Add(*parameter);
    const layer_id before = window->TopLayer();
    Drag(PPoint(61, 15), 0, {{90, 0}});
    EXPECT_NE(window->TopLayer(), before) << "the refusal's bubble";
    window->Wheel(PPoint(50, 15), 1, 0);
    window->Press(PPoint(50, 15), 2).ReleaseButtons(PPoint(50, 15));
    Settle();
    EXPECT_FLOAT_EQ(parameter->Value(), 20);
    EXPECT_TRUE(changes.empty());
}

// A drag of a value with an assignment that adds shows the set value alone
// until the release.
TEST_F(UIMIDISliderWindow, DragShowsTheSetValueUntilTheRelease)
{
    auto parameter = sound.Make("%.1f", 0, 100, 20);
    parameter->AddMIDIController(1, -1);
    EditAssignmentAt(*parameter, 0,
                     [](MIDIControllerInfo& info) { info.mode = MIDIControllerInfo::kModeAdd; });
    UIMIDISlider* slider = Add(*parameter);
    Drag(PPoint(61, 15), 0, {{71, 0}});
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_NEAR(changes[0], 50, 1e-4);
    EXPECT_NEAR(changes[1], 60, 1e-4);
    EXPECT_EQ(shown, (std::vector<bool>{false, true}));
    EXPECT_FALSE(slider->IsShowingSetValue());
}

constexpr int kSliderReturn = 13;
constexpr int kSliderEscape = 27;

TEST_F(UIMIDISliderWindow, DoubleClickTypesAValueWithinTheRange)
{
    struct Case {
        const char* name;
        const char* typed;
        int key;
        float value;
        std::size_t changes;
    };
    // 0..1 at 0.5; the first press of the double click sets 0.5 again.
    const Case cases[] = {
        {"typed", "0.25", kSliderReturn, 0.25f, 2},
        {"held at the maximum", "500", kSliderReturn, 1, 2},
        {"held at the minimum", "-3", kSliderReturn, 0, 2},
        {"too large for a float", "1e99", kSliderReturn, 1, 2},
        {"not a number", "nan", kSliderReturn, 0.5f, 1},
        {"cancelled", "0.25", kSliderEscape, 0.5f, 1},
        {"empty", "", kSliderReturn, 0.5f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parameter = sound.Make("%.2f", 0, 1, 0.5f);
        UIMIDISlider* slider = Add(*parameter);
        changes.clear();
        const PPoint at(61, 15);
        window->Press(at).ReleaseButtons(at).Press(at, 1, 0, 2).ReleaseButtons(at);
        Settle();
        window->RunMainThreadPass(); // the entry's set-up
        std::shared_ptr<UIFlyingTextControl> edit = window->CurrentEditControl();
        ASSERT_NE(edit, nullptr);
        EXPECT_STREQ(window->GetCurrentlyEditedText().String(), "0.50");
        if (c.typed[0] != '\0')
            edit->GrabText(c.typed);
        else
            edit->GrabKey(8, 0, 0); // the selected text goes
        edit->GrabKey(c.key, 0, 0);
        Settle();
        EXPECT_EQ(window->TextEditingState(), 0);
        EXPECT_FLOAT_EQ(parameter->Value(), c.value);
        EXPECT_EQ(changes.size(), c.changes);
        // A typed value is reported under the view lock, where the slider
        // cannot be deleted between the check and the report.
        if (c.changes == 2) {
            EXPECT_TRUE(locked.back());
        }
        EXPECT_FALSE(slider->IsCached());
        UnderViewLock(window, [&] { root->RemoveAllChildElements(false, true); });
    }
}

// A slider deleted while its entry is open ends the entry; a late key
// reaches nobody.
TEST_F(UIMIDISliderWindow, DeletingTheSliderDuringTypedEntryIsClean)
{
    auto parameter = sound.Make("%.1f", 0, 100, 20);
    Add(*parameter);
    const PPoint at(61, 15);
    window->Press(at).ReleaseButtons(at).Press(at, 1, 0, 2).ReleaseButtons(at);
    Settle();
    window->RunMainThreadPass();
    std::shared_ptr<UIFlyingTextControl> edit = window->CurrentEditControl();
    ASSERT_NE(edit, nullptr);
    changes.clear();
    ASSERT_TRUE(window->LockViewHierarchy());
    root->RemoveAllChildElements(false, true);
    window->UnlockViewHierarchy();
    EXPECT_EQ(window->TextEditingState(), 0);
    edit->GrabText("7");
    edit->GrabKey(kSliderReturn, 0, 0);
    Settle();
    EXPECT_TRUE(changes.empty());
    EXPECT_FLOAT_EQ(parameter->Value(), 50);
}

} // namespace
