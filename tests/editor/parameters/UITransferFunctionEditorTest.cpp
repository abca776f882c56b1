/*
 * Checks the transfer function editor that CreateTransferFunctionEditor builds for one controller
 * assignment of a parameter, along with the assignment thumbnails and the Controller Setup layer.
 * Most tests follow one path: Assign stores a known assignment and returns its key, Open builds
 * the editor for that key and picks out its widgets, the test works a widget or its callback, and
 * Stored reads the result back from the parameter. Two fixtures share the sound and fonts; the
 * second adds a window, for mouse input and for layers. The window tests change or search the
 * window's element tree between LockViewHierarchy and UnlockViewHierarchy.
 */
#include "editor/parameters/ControllerSetup.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "editor/parameters/UITransferFunction.h"

#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/sound/Sound.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "tests/editor/parameters/ParameterRowFixtures.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/ElementSearch.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/colour/UIColorManager.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/window/UIWindowBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace transfer_function_editor_test
{

using test_support::CollectElements;
using test_support::ParameterSound;

// An assignment with this controller number is an automation: its channel field holds the number
// of a virtual controller in the roster, and the editor shows no curve for it.
constexpr std::uint8_t kAutomation = 254;

// A curve of two points at x = 0 and x = 1. With curvature 1 the exponential segment is straight,
// so Line(0, 1) gives 0.5 at x = 0.5, which the expected labels and values below rely on.
MultiSegmentCurve Line(float y0, float y1)
{
    MultiSegmentCurve curve;
    curve.AddPoint(0, y0, 1, CurveExponential, false);
    curve.AddPoint(1, y1, 1, CurveExponential, false);
    return curve;
}

// The editor built into a container of its own, and its parts.
struct Editor {
    // Owns the whole tree. The raw pointers below point into it and hold only as long as the
    // container lives.
    std::unique_ptr<UIElement> container;
    UITransferFunction* curve = nullptr;
    UIValueSelector<float>* maxBox = nullptr;
    UIValueSelector<float>* minBox = nullptr;
    UIUniversalControllerT<int>* mode = nullptr;
    // The text of every UIString in the tree, in the order CollectElements finds them; for a curve
    // editor that is the title, then the two ends of the x axis.
    std::vector<std::string> texts;

    // The box inside the label group of that label.
    static UIValueSelector<float>* Box(UIElement* tree, const char* label)
    {
        // CollectElements searches the whole subtree, so a group that encloses both boxes is found
        // too. The size check below passes over it, and only a group with a single box can match.
        std::vector<UILabelGroup*> groups;
        CollectElements(tree, groups);
        for (UILabelGroup* group : groups) {
            std::vector<UIValueSelector<float>*> boxes;
            CollectElements(group, boxes);
            if (std::string(group->Label()) == label && boxes.size() == 1)
                return boxes.front();
        }
        return nullptr;
    }
};

// Does not fail when parts are absent: whatever the builder leaves out stays null, or is empty for
// the texts. Tests that need a part assert on it first, and the tests for an editor that is not
// built rely on the nulls.
Editor Open(MIDIParameter& parameter, std::uint32_t key, UIButton* button = nullptr)
{
    Editor editor;
    editor.container = std::make_unique<UIElement>(UI_GROUP_VERTICAL, nullptr, 0, 0);
    UIMIDIParameter::CreateTransferFunctionEditor(parameter, editor.container.get(), key, button,
                                                  nullptr);
    std::vector<UITransferFunction*> curves;
    CollectElements(editor.container.get(), curves);
    // Exactly one is accepted, so a second curve editor in the tree would show up as null, not as
    // an arbitrary pick.
    editor.curve = curves.size() == 1 ? curves.front() : nullptr;
    editor.maxBox = Editor::Box(editor.container.get(), "Max:");
    editor.minBox = Editor::Box(editor.container.get(), "Min:");
    std::vector<UIUniversalControllerT<int>*> modes;
    CollectElements(editor.container.get(), modes);
    editor.mode = modes.size() == 1 ? modes.front() : nullptr;
    std::vector<UIString*> strings;
    CollectElements(editor.container.get(), strings);
    for (UIString* text : strings)
        editor.texts.push_back(text->Text());
    return editor;
}

// Sets an assignment up as the test says (the first one of a parameter is
// made to replace; the setup turns it into what the test needs).
std::uint32_t Assign(MIDIParameter& parameter, std::uint8_t controller, std::uint8_t mode,
                     float minimum, float maximum, MultiSegmentCurve const& curve)
{
    // The lambda works on the assignment while it is being added, so its values take the place of
    // whatever AddMIDIController chose. The returned key is what the editor and Stored use to find
    // this assignment again.
    return parameter.AddMIDIController(controller, -1, [&](MIDIControllerInfo& info) {
        info.mode = mode;
        info.minimum = minimum;
        info.maximum = maximum;
        info.transfer_function = curve;
    });
}

MIDIControllerInfo Stored(MIDIParameter& parameter, std::uint32_t key)
{
    // A copy, so it does not follow later edits: call Stored again after each one. The check is an
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    MIDIControllerInfo info;
    EXPECT_TRUE(parameter.CopyMIDIController(key, info));
    return info;
}

void ExpectLine(MultiSegmentCurve const& curve, float y0, float y1)
{
    // Guards the indexing below. A failed ASSERT leaves only this helper, and the calling test
    // goes on.
    ASSERT_EQ(curve.points.CountItems(), 2);
    EXPECT_EQ(curve.points[0].x, 0.0f);
    EXPECT_FLOAT_EQ(curve.points[0].y, y0);
    EXPECT_EQ(curve.points[1].x, 1.0f);
    EXPECT_FLOAT_EQ(curve.points[1].y, y1);
    EXPECT_EQ(curve.points[0].type, CurveExponential);
    EXPECT_EQ(curve.points[0].z, 1.0f);
}

// Members are destroyed in reverse order, so the fonts outlive the sound and its parameters.
class TransferFunctionEditor : public ::testing::Test
{
protected:
    test_support::DefaultFontEngine fonts;
    ParameterSound sound;
};

// In add mode the limits lie evenly about zero. A range of 20 to 100 gives -100 to 100; -96 to 0
// has no positive maximum, so its span of 96 is used; 10 to -10 gives 20, the span without its
// sign. In replace mode the limits are the parameter's own.
TEST_F(TransferFunctionEditor, BoxRangesFollowTheModeAndTheParametersSpan)
{
    struct Case {
        const char* name;
        float minimum, maximum;
        std::uint8_t mode;
        float lower, upper;
    } const cases[] = {
        {"AddOverZeroToHundred", 0, 100, MIDIControllerInfo::kModeAdd, -100, 100},
        // As far as the maximum either way (a mode change gives the span).
        {"AddOverTwentyToHundred", 20, 100, MIDIControllerInfo::kModeAdd, -100, 100},
        {"ReplaceOverTwentyToHundred", 20, 100, MIDIControllerInfo::kModeReplace, 20, 100},
        // A maximum at or below zero leaves no room that way: the span.
        {"AddOverALevelUpToZero", -96, 0, MIDIControllerInfo::kModeAdd, -96, 96},
        {"AddOverAFallingRange", 10, -10, MIDIControllerInfo::kModeAdd, -20, 20},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        MIDIParameter* parameter = sound.Make("%.1f", c.minimum, c.maximum, c.minimum);
        // Each case stores the same range of 0 to 1, so the expected limits can only come from the
        // parameter and the mode, not from the assignment.
        const std::uint32_t key = Assign(*parameter, 64, c.mode, 0, 1, Line(0, 1));
        Editor editor = Open(*parameter, key);
        ASSERT_NE(editor.maxBox, nullptr);
        ASSERT_NE(editor.minBox, nullptr);
        for (UIValueSelector<float>* box : {editor.maxBox, editor.minBox}) {
            EXPECT_EQ(box->fMinimum, c.lower);
            EXPECT_EQ(box->fMaximum, c.upper);
            EXPECT_EQ(box->fStep, 0.1f);
            EXPECT_EQ(box->fIncrement, 1.0f);
            EXPECT_EQ(box->fFormat, PString("%.1f"));
        }
        ASSERT_NE(editor.curve, nullptr);
        // The centre line marks where an added amount turns from negative to positive, so it
        // belongs to add mode alone.
        EXPECT_EQ(editor.curve->CentreLine(), c.mode == MIDIControllerInfo::kModeAdd);
    }
}

TEST_F(TransferFunctionEditor, ModeChangeResetsRangesValuesAndCurve)
{
    // With a minimum of 0 the span equals the maximum and the two could be mixed up unnoticed.
    // With 20 they differ: the span is 80, the maximum 100.
    for (float low : {0.0f, 20.0f}) {
        SCOPED_TRACE(low);
        const float span = 100 - low;
        MIDIParameter* parameter = sound.Make("%.1f", low, 100, low);
        // The range of -3 to 7 and the curve from 0.1 to 0.3 match no default of either mode, so a
        // value that was not reset stands out.
        const std::uint32_t key =
            Assign(*parameter, 7, MIDIControllerInfo::kModeAdd, -3, 7, Line(0.1f, 0.3f));
        Editor editor = Open(*parameter, key);
        ASSERT_NE(editor.mode, nullptr);
        EXPECT_EQ(editor.mode->GetValue(), MIDIControllerInfo::kModeAdd);
        ASSERT_EQ(editor.mode->CountStates(), 2);
        EXPECT_EQ(editor.mode->StateAt(0)->text, PString("Replace"));
        EXPECT_EQ(editor.mode->StateAt(1)->text, PString("Add"));

        // A click on the mode already chosen changes nothing.
        editor.mode->SetValueInternal(MIDIControllerInfo::kModeAdd);
        // A reset would have left the add mode's default curve here, 0.25 to 0.75.
        ExpectLine(Stored(*parameter, key).transfer_function, 0.1f, 0.3f);

        editor.mode->SetValueInternal(MIDIControllerInfo::kModeReplace);
        MIDIControllerInfo stored = Stored(*parameter, key);
        EXPECT_EQ(stored.mode, MIDIControllerInfo::kModeReplace);
        EXPECT_EQ(stored.maximum, 100.0f);
        EXPECT_EQ(stored.minimum, low);
        ExpectLine(stored.transfer_function, 0, 1);
        // These are the pointers taken when the editor was opened, so a mode change has to update
        // the existing widgets and not build new ones.
        EXPECT_EQ(editor.maxBox->fMinimum, low);
        EXPECT_EQ(editor.maxBox->fValue, 100.0f);
        EXPECT_EQ(editor.minBox->fValue, low);
        EXPECT_FALSE(editor.curve->CentreLine());
        ExpectLine(editor.curve->Curve(), 0, 1);

        editor.mode->SetValueInternal(MIDIControllerInfo::kModeAdd);
        stored = Stored(*parameter, key);
        EXPECT_EQ(stored.mode, MIDIControllerInfo::kModeAdd);
        EXPECT_EQ(stored.maximum, span);
        EXPECT_EQ(stored.minimum, -span);
        // A height y stands for minimum + y x (maximum - minimum). With a span of 80 the range is
        // -80 to 80, so 0.25 gives -40 and 0.75 gives 40: half the span either way, with no change
        // at the middle of the curve.
        ExpectLine(stored.transfer_function, 0.25f, 0.75f);
        for (UIValueSelector<float>* box : {editor.maxBox, editor.minBox}) {
            EXPECT_EQ(box->fMinimum, -span);
            EXPECT_EQ(box->fMaximum, span);
        }
        EXPECT_EQ(editor.maxBox->fValue, span);
        EXPECT_EQ(editor.minBox->fValue, -span);
        EXPECT_TRUE(editor.curve->CentreLine());
        ExpectLine(editor.curve->Curve(), 0.25f, 0.75f);
    }
}

// The label shows the controller's value at x and the parameter's value there. Half of 127 is
// 63.5, shown as 64; half of 16383 is 8191.5, shown as 8192. The straight curve over 0 to 10 gives
// 5.00 in both cases.
TEST_F(TransferFunctionEditor, ValueLabelAxisAndTitleUseTheControllersRange)
{
    struct Case {
        const char* name;
        std::uint8_t controller;
        const char* label; // at x = 0.5
        const char* axisMaximum;
    } const cases[] = {
        {"SevenBitCC", 64, "64 ▸ 5.00 dB", "127"},
        {"FourteenBitPair", 1, "8192 ▸ 5.00 dB", "16383"},
        {"MPEDimension", 74, "8192 ▸ 5.00 dB", "16383"},
        {"PitchBend", 128, "8192 ▸ 5.00 dB", "16383"},
        {"NoteOnVelocity", 129, "64 ▸ 5.00 dB", "127"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        MIDIParameter* parameter = sound.Make("%.2f", 0, 10, 0, 0.01f, 1, "dB");
        const std::uint32_t key =
            Assign(*parameter, c.controller, MIDIControllerInfo::kModeReplace, 0, 10, Line(0, 1));
        Editor editor = Open(*parameter, key);
        ASSERT_NE(editor.curve, nullptr);
        ASSERT_TRUE(editor.curve->fValueLabelFunction);
        PString label;
        editor.curve->fValueLabelFunction(0.5f, label);
        EXPECT_EQ(std::string(label.String()), c.label);
        ASSERT_EQ(editor.texts.size(), 3u);
        EXPECT_EQ(editor.texts[0],
                  std::string("Effect of '") + GetControllerName(c.controller) + "' on 'Depth'");
        EXPECT_EQ(editor.texts[1], "0");
        EXPECT_EQ(editor.texts[2], c.axisMaximum);
        // Starts at -1, which is none of the expected values, so an output the callback does not
        // set fails the check.
        float xMin = -1, xMax = -1, yMin = -1, yMax = -1;
        editor.curve->fValueRangeFunction(xMin, xMax, yMin, yMax);
        EXPECT_EQ(xMin, 0);
        // Read from the same text as the axis label, so the label and the range the curve works
        // with cannot drift apart.
        EXPECT_EQ(xMax, std::stof(c.axisMaximum));
        EXPECT_EQ(yMin, 0);
        EXPECT_EQ(yMax, 10);
    }
}

// The boxes show their values within their ranges and snapped to the
// step, but what the editor shows must not reach the assignment by merely
// being shown.
TEST_F(TransferFunctionEditor, OpeningLeavesTheAssignmentAsItWas)
{
    MIDIParameter* parameter = sound.Make("%.1f", 0, 100, 50);
    (void)Assign(*parameter, 1, MIDIControllerInfo::kModeReplace, 0, 100, Line(0, 1));
    MultiSegmentCurve odd = Line(0.2f, 0.9f);
    odd.AddPoint(0.4f, 0.7f, -1, CurveSinc, false); // a damaged curvature
    // Values that the boxes cannot show as they are: 0.123 is off the step of 0.1 and 1000 is
    // above the limit of 100. If a box wrote its shown value back, the flattened bytes would
    // differ.
    const std::uint32_t key =
        Assign(*parameter, 64, MIDIControllerInfo::kModeAdd, 0.123f, 1000, odd);
    // The flattened parameter covers both assignments, so the comparison also catches a change to
    // the one that was not opened.
    PBuffer before;
    ASSERT_EQ(parameter->Flatten(before), 0);
    {
        // The scope ends before the second Flatten, so closing the editor is covered as well as
        // opening it.
        Editor editor = Open(*parameter, key);
        ASSERT_NE(editor.maxBox, nullptr);
        EXPECT_EQ(editor.maxBox->fValue, 100.0f) << "shown clamped";
    }
    PBuffer after;
    ASSERT_EQ(parameter->Flatten(after), 0);
    // The lengths must agree first, because memcmp reads that many bytes from both buffers.
    ASSERT_EQ(before.Position(), after.Position());
    EXPECT_EQ(0, std::memcmp(before.Data(), after.Data(), std::size_t(before.Position())));
}

TEST_F(TransferFunctionEditor, EditsGoToTheAssignmentByItsKeyAndRedrawTheButton)
{
    MIDIParameter* parameter = sound.Make("%.1f", 0, 100, 50);
    // Added first, so an edit that went to the first assignment instead of the one with the key
    // would change this curve.
    const std::uint32_t other =
        Assign(*parameter, 1, MIDIControllerInfo::kModeReplace, 0, 100, Line(0, 1));
    const std::uint32_t key =
        Assign(*parameter, 64, MIDIControllerInfo::kModeAdd, -100, 100, Line(0.25f, 0.75f));
    // Declared before the editor, so it is destroyed after it: the editor is given this button to
    // redraw.
    std::unique_ptr<UIButton> button(PrepareSmallIconButton(IconCode("plus"), 0xB20000, nullptr));
    PBufferWindow* icon = button->Image();
    Editor editor = Open(*parameter, key, button.get());
    ASSERT_NE(editor.curve, nullptr);

    // The value is set before the callback is called, since the callback is passed nothing but the
    // box. The same holds for the curve below.
    editor.maxBox->SetValue(40);
    editor.maxBox->fChangedFunction(editor.maxBox);
    editor.minBox->SetValue(-20);
    editor.minBox->fChangedFunction(editor.minBox);
    editor.curve->Curve().points[1].y = 0.5f;
    // Highlighting belongs to the display. The curve handed to the assignment must have it
    // cleared, as checked below.
    editor.curve->Curve().points[1].highlighted = true;
    editor.curve->fCurveChangedFunction(editor.curve);
    MIDIControllerInfo stored = Stored(*parameter, key);
    EXPECT_EQ(stored.maximum, 40.0f);
    EXPECT_EQ(stored.minimum, -20.0f);
    ExpectLine(stored.transfer_function, 0.25f, 0.5f);
    EXPECT_FALSE(stored.transfer_function.points[1].highlighted);
    // The other assignment is untouched, and the label reads the new range.
    ExpectLine(Stored(*parameter, other).transfer_function, 0, 1);
    PString label;
    // At x = 1 the controller is at 127 and the curve at 0.5. Over the new range that is -20 + 0.5
    // x 60 = 10; with the old range of -100 to 100 it would read 0.
    editor.curve->fValueLabelFunction(1, label);
    EXPECT_EQ(std::string(label.String()), "127 ▸ 10.0 ");

    // The button shows the curve now, in an image of its own.
    ASSERT_NE(button->Image(), nullptr);
    EXPECT_NE(button->Image(), icon);
    EXPECT_EQ(button->SelectedImage(), button->Image());

    // Removed elsewhere: the edits find nothing to change.
    ASSERT_TRUE(parameter->RemoveMIDIController(key));
    // The widgets outlive the assignment, so each callback has to look the key up again and do
    // nothing when it is gone. It must neither bring the assignment back nor fall on the remaining
    // one.
    editor.maxBox->SetValue(10);
    editor.maxBox->fChangedFunction(editor.maxBox);
    editor.curve->fCurveChangedFunction(editor.curve);
    editor.mode->SetValueInternal(MIDIControllerInfo::kModeReplace);
    EXPECT_EQ(parameter->CountMIDIControllers(), 1);
    ExpectLine(Stored(*parameter, other).transfer_function, 0, 1);
}

TEST_F(TransferFunctionEditor, BuildsNothingWithoutRosterOrAssignment)
{
    // A parameter of no sound has no roster.
    auto lone = test_support::LoneParameter("%.1f", 0, 1, 0.5f);
    std::uint32_t key = lone->AddMIDIController(64, -1);
    // The Editor is a temporary that lives to the end of the statement, long enough for its
    // children to be counted.
    EXPECT_EQ(Open(*lone, key).container->CountChildren(), 0);

    // Except the editor's own attack level: no roster, no module, no mode.
    MIDIParameter attack("Attack Level", "%.3p", "%", 0, 1, 0.001f, 0.01f, 1, nullptr, "");
    key = attack.AddMIDIController(129, -1);
    Editor editor = Open(attack, key);
    EXPECT_NE(editor.curve, nullptr);
    EXPECT_NE(editor.maxBox, nullptr);
    EXPECT_EQ(editor.mode, nullptr);

    // A key that names nothing, or an old container's children.
    MIDIParameter* parameter = sound.Make("%.1f", 0, 100, 50);
    // The container starts with a child, so a count of 0 shows that the builder empties it even
    // when the key leads to no assignment. This parameter has no assignments yet, so no key can
    // match.
    Editor empty;
    empty.container = std::make_unique<UIElement>(UI_GROUP_VERTICAL, nullptr, 0, 0);
    empty.container->AddElement(new UIString("old", false));
    UIMIDIParameter::CreateTransferFunctionEditor(*parameter, empty.container.get(), 12345, nullptr,
                                                  nullptr);
    EXPECT_EQ(empty.container->CountChildren(), 0);

    // An automation goes to the automation editor: no curve here.
    key = parameter->AddMIDIController(kAutomation, 0);
    EXPECT_EQ(Open(*parameter, key).curve, nullptr);
}

// --- what is heard --------------------------------------------------------------------------

// The editor in a window, its curve editor at (10, 10)-(170, 170), for a
// parameter of a sound that receives the manager's MIDI.
class TransferFunctionEditorInWindow : public TransferFunctionEditor
{
protected:
    void SetUp() override
    {
        window = new test_support::TestWindow(400, 300);
        window->SetInputClock(clock.Clock());
        root = new UIElement(PRect(0, 0, 400, 300), "root", 0, 0, UIElement::kNoLimit, 0,
                             UIElement::kNoLimit, 0, 0);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
    }
    void TearDown() override
    {
        window->Quit();
        // Runs before the fixture's members are destroyed, so no parameter still refers to the
        // sound's context when the sound goes. Parameters that never had a context are cleared
        // too.
        for (auto& parameter : sound.parameters)
            parameter->SetContext(nullptr);
    }

    // The window is given this clock in SetUp. As a fixture member it lasts until after TearDown
    // has quit the window.
    test_support::InputTestClock clock;
    test_support::TestWindow* window = nullptr;
    UIElement* root = nullptr;
};

TEST_F(TransferFunctionEditorInWindow, DrawnCurveChangesTheValueAController)
{
    MIDIParameter* parameter = sound.Make("%.1f", 0, 100, 50);
    ASSERT_NE(sound.module, nullptr);
    parameter->SetContext(sound.module->GetSound());
    constexpr std::uint8_t kController = 91; // a plain 7-bit controller
    const std::uint32_t key =
        Assign(*parameter, kController, MIDIControllerInfo::kModeReplace, 0, 100, Line(0, 1));
    auto valueAt = [&](int cc) {
        // The message is packed from the lowest byte up: status 0xB0 (control change on the first
        // channel), controller number, value. For a value of 64 that is 0x405BB0.
        sound.manager.HandleExternalMIDIEvent(0xB0u | kController << 8 | unsigned(cc) << 16);
        // In replace mode the set value of 50 plays no part: controller value 0 gives 0, not 50.
        return parameter->GetValue(60);
    };
    struct Case {
        int cc;
        float before, after; // 100 x cc / 127, then half of it
    } const cases[] = {
        {0, 0, 0},
        {32, 25.19685f, 12.59843f},
        {64, 50.39370f, 25.19685f},
        {96, 75.59055f, 37.79528f},
        {127, 100, 50},
    };
    for (Case const& c : cases)
        EXPECT_NEAR(valueAt(c.cc), c.before, 1e-3f) << c.cc;

    // Built and searched while it is still outside the window; the lock is taken just before it
    // joins the window's tree.
    auto* container = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    UIMIDIParameter::CreateTransferFunctionEditor(*parameter, container, key, nullptr, nullptr);
    std::vector<UITransferFunction*> curves;
    CollectElements(container, curves);
    ASSERT_EQ(curves.size(), 1u);
    ASSERT_TRUE(window->LockViewHierarchy());
    root->AddElement(container);
    // Not laid out: the groups on the way span the window, so that the
    // press finds the curve editor.
    for (UIElement* group = curves.front()->Parent(); group != root; group = group->Parent())
        group->SetFrame(PRect(0, 0, 400, 300));
    // 160 units high from y = 10, so half height, a curve value of 0.5, lies at y = 90, where the
    // drag ends.
    curves.front()->SetFrame(PRect(10, 10, 170, 170));
    window->UnlockViewHierarchy();

    // The last point dragged from the top right corner down to half height.
    const PPoint last(169, 11);
    window->Press(last);
    // Four steps of 19.75 lead from 11 down to 90: 30.75, 50.5, 70.25, 90. Only y changes, so the
    // point stays at the right edge.
    for (int i = 1; i <= 4; i++)
        window->Move(PPoint(169, 11 + 79.0f * float(i) / 4));
    window->ReleaseButtons(PPoint(169, 90));
    window->ReplayScript();
    // The drag has to be fully handled before the assignment is read, or the checks below could
    // see a curve from halfway through it.
    test_support::WaitForInputIdle(window);

    ExpectLine(Stored(*parameter, key).transfer_function, 0, 0.5f);
    for (Case const& c : cases)
        EXPECT_NEAR(valueAt(c.cc), c.after, 1e-3f) << c.cc;
}

} // namespace transfer_function_editor_test

namespace transfer_function_editor_test
{

// --- thumbnails and the Controller Setup layer ------------------------------------------------

TEST_F(TransferFunctionEditor, ThumbnailsAreImagesOfTheButtonsOwn)
{
    // Serves only to give the expected side of the first case, as the buttons below are made with
    // the same icon.
    PBufferWindow* clea = GetCachedSVGImage(IconCode("clea"), 0xF10000, 0, 0);
    ASSERT_NE(clea, nullptr);
    MIDIControllerInfo info;
    info.controller = 64;
    info.mode = MIDIControllerInfo::kModeAdd;
    info.transfer_function = Line(0, 1);
    constexpr std::uint32_t kPlus = 0xFFFF8080u;
    struct Case {
        const char* name;
        std::uint8_t controller;
        std::uint8_t mode;
        bool plusInAddMode;
        // A side of 0 takes the size of the icon the button already has. A side of 1048576 is cut
        // to 512, which keeps the image buffer small.
        int side, expectedSide;
        bool plus;
    } const cases[] = {
        {"IconSized", 64, MIDIControllerInfo::kModeAdd, true, 0, clea->BufferWidth(), true},
        {"GivenSide", 64, MIDIControllerInfo::kModeAdd, false, 24, 24, false},
        {"ReplaceHasNoMark", 64, MIDIControllerInfo::kModeReplace, true, 24, 24, false},
        {"HugeSideIsBounded", 64, MIDIControllerInfo::kModeReplace, false, 1 << 20, 512, false},
        {"AutomationWithoutRoster", kAutomation, MIDIControllerInfo::kModeAdd, true, 24, 24, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<UIButton> button(
            PrepareSmallIconButton(IconCode("clea"), 0xB20000, nullptr));
        PBufferWindow* icon = button->Image();
        // One pixel from the middle of the icon, to be compared after drawing. It shows whether
        // the thumbnail was drawn into the shared icon.
        const std::uint32_t iconPixel =
            icon->GetPixel(icon->BufferWidth() / 2, icon->BufferHeight() / 2);
        info.controller = c.controller;
        info.mode = c.mode;
        controller_setup::RenderAssignmentThumbnail(button.get(), info, nullptr, 0xFF000000u,
                                                    c.plusInAddMode, c.side);
        PBufferWindow* image = button->Image();
        ASSERT_NE(image, nullptr);
        EXPECT_NE(image, icon) << "the cached icon is never drawn into";
        // The icon is read after the button has let go of it, which works because the cache keeps
        // it, not the button.
        EXPECT_EQ(icon->GetPixel(icon->BufferWidth() / 2, icon->BufferHeight() / 2), iconPixel);
        EXPECT_EQ(button->SelectedImage(), image);
        EXPECT_EQ(image->BufferWidth(), c.expectedSide);
        EXPECT_EQ(image->BufferHeight(), c.expectedSide);
        // The plus needs both add mode and the flag: GivenSide has only the mode and
        // ReplaceHasNoMark only the flag, and neither shows it. The pixel at (6, 3) lies on the
        // mark.
        EXPECT_EQ(image->GetPixel(6, 3) == kPlus, c.plus);
        // Drawn again: the button frees the image it owned before (the
        // leak checkers see the rest).
        controller_setup::RenderAssignmentThumbnail(button.get(), info, nullptr, 0, false, 16);
        EXPECT_EQ(button->Image()->BufferWidth(), 16);
    }
}

TEST_F(TransferFunctionEditorInWindow, ControllerSetupOpensOnTheButtonAndReportsItsClose)
{
    MIDIParameter* parameter = sound.Make("%.1f", 0, 100, 50);
    const std::uint32_t key =
        Assign(*parameter, 64, MIDIControllerInfo::kModeReplace, 0, 100, Line(0, 1));
    // Counts the calls of the close callback. Both lambdas hold it by reference, so it must
    // outlive the layer.
    int closed = 0;

    // A button in no window opens nothing.
    std::unique_ptr<UIButton> loose(PrepareSmallIconButton(IconCode("plus"), 0xB20000, nullptr));
    controller_setup::OpenControllerSetup(*parameter, key, loose.get(), nullptr,
                                          [&closed] { closed++; });
    EXPECT_EQ(test_support::CountLayers(window), 0);
    EXPECT_EQ(closed, 0);

    UIButton* button = PrepareSmallIconButton(IconCode("plus"), 0xB20000, nullptr);
    ASSERT_TRUE(window->LockViewHierarchy());
    root->AddElement(button);
    button->SetFrame(PRect(20, 20, 40, 40));
    window->UnlockViewHierarchy();
    controller_setup::OpenControllerSetup(*parameter, key, button, nullptr,
                                          [&closed] { closed++; });
    ASSERT_EQ(test_support::CountLayers(window), 1);
    // The asserts come before the lock. From here to the unlock only EXPECT is used, because a
    // failed ASSERT would return with the hierarchy still locked.
    ASSERT_TRUE(window->LockViewHierarchy());
    UIElement* layer = window->LayerInfo(window->TopLayer(), nullptr, nullptr, nullptr, nullptr);
    std::vector<UITransferFunction*> curves;
    CollectElements(layer, curves);
    std::vector<UIString*> strings;
    CollectElements(layer, strings);
    bool titled = false;
    for (UIString* text : strings)
        titled = titled || std::string(text->Text()) == "Controller Setup";
    EXPECT_EQ(curves.size(), 1u);
    EXPECT_TRUE(titled);
    window->RemoveTopLayer(true);
    window->UnlockViewHierarchy();
    // Exactly one call, from the layer that was opened: the attempt with the loose button must not
    // report a close.
    EXPECT_EQ(closed, 1);
}

} // namespace transfer_function_editor_test

namespace transfer_function_editor_test
{

// An automation's thumbnail is the icon of its kind, drawn through the
// roster; without a roster only the background shows.
TEST_F(TransferFunctionEditor, AutomationThumbnailShowsItsKindsIcon)
{
    VirtualControllerRoster* roster = sound.manager.GetVirtualControllerRoster();
    ASSERT_NE(roster, nullptr);
    // The icon's colour entry needs the colour table.
    UIColorManager::Acquire(nullptr, "no such theme");
    MIDIControllerInfo info;
    info.controller = kAutomation;
    info.mode = MIDIControllerInfo::kModeReplace;
    // For an automation the channel names the virtual controller, and the roster uses it to find
    // the kind whose icon is drawn.
    info.channel = roster->CreateVirtualController(kVirtualControllerLFO, nullptr);
    ASSERT_GT(info.channel, 0);
    // Draws a thumbnail on opaque black and counts the pixels that differ from it, out of 24 x 24
    // = 576.
    auto drawn = [&](VirtualControllerRoster* through) {
        std::unique_ptr<UIButton> button(
            PrepareSmallIconButton(IconCode("clea"), 0xB20000, nullptr));
        // The plus flag is on, but the assignment is in replace mode, so no mark is drawn that
        // would add to the count.
        controller_setup::RenderAssignmentThumbnail(button.get(), info, through, 0xFF000000u, true,
                                                    24);
        PBufferWindow* image = button->Image();
        int changed = 0;
        for (int y = 0; y < image->BufferHeight(); y++)
            for (int x = 0; x < image->BufferWidth(); x++)
                changed += image->GetPixel(x, y) != 0xFF000000u ? 1 : 0;
        return changed;
    };
    // A count of 0 shows that the background fills the whole image, so whatever the next call
    // counts comes from the icon alone.
    EXPECT_EQ(drawn(nullptr), 0);
    EXPECT_GT(drawn(roster), 0);
    // Gives back the colour table acquired above, under the same null argument.
    UIColorManager::Release(nullptr);
}

} // namespace transfer_function_editor_test
