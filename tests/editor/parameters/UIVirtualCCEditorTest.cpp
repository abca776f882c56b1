/*
 * Checks the editor of an automation assigned to a parameter, from the controls it builds to what
 * they store. An AutomatedParameter supplies the parameter, the roster, the automation's id and
 * the assignment's key; the editor is built into a container, its controls are found by label or
 * type and driven through their handlers, and the assignment is read back by its key. The first
 * tests need no window. The later ones use a shown window, where renaming opens a layer above the
 * editor, and some delete the editor or its button while that layer is still open.
 */
#include "editor/automation/VirtualControllerViews.h"
#include "editor/parameters/ControllerSetup.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "tests/editor/parameters/ParameterRowFixtures.h"
#include "tests/support/Assignments.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/ElementSearch.h"
#include "tests/support/ui/LockGateWindow.h"
#include "tests/support/ui/ShownWindowFixture.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIURLString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace automation_editor_test
{

using test_support::CollectElements;
using test_support::DefaultFontEngine;
using test_support::ParameterSound;

// The label belongs to the group and the box is the group's first child. The result is nullptr if
// no group matches, and also if the first match holds something other than a float selector, as
// the search stops there.
UIValueSelector<float>* BoxLabelled(UIElement* tree, const char* label)
{
    std::vector<UILabelGroup*> groups;
    CollectElements(tree, groups);
    for (UILabelGroup* group : groups)
        if (std::strcmp(group->Label(), label) == 0)
            return dynamic_cast<UIValueSelector<float>*>(group->ChildAt(0));
    return nullptr;
}

// Here the label belongs to the chooser itself. Tests also take nullptr as proof that a chooser
// was not built.
UIUniversalController* ChooserLabelled(UIElement* tree, const char* label)
{
    std::vector<UIUniversalController*> choosers;
    CollectElements(tree, choosers);
    for (UIUniversalController* chooser : choosers)
        if (chooser->Label() == label)
            return chooser;
    return nullptr;
}

// An automation of the kind assigned to a parameter of a sound, in the mode.
struct AutomatedParameter {
    AutomatedParameter(const char* unit, float minimum, float maximum, VirtualControllerType kind,
                       std::uint8_t mode)
    {
        // Each step needs the one before: the parameter gives the roster, the roster the
        // automation's id, and assigning that id gives the key by which the assignment is edited
        // and read.
        parameter = sound.Make("%.1f", minimum, maximum, minimum, 0.1f, 1.0f, unit);
        roster = parameter->ReachableVirtualControllers();
        id = roster != nullptr ? roster->CreateVirtualController(kind, nullptr) : -1;
        key = parameter->AddMIDIController(254, id);
        (void)parameter->EditMIDIController(key,
                                            [mode](MIDIControllerInfo& info) { info.mode = mode; });
    }

    MIDIControllerInfo Assignment() const
    {
        // A snapshot, so tests ask again after each change. The result of the lookup is dropped,
        // so this cannot tell whether the assignment still exists; tests that care ask the
        // parameter.
        MIDIControllerInfo info;
        (void)parameter->CopyMIDIController(key, info);
        return info;
    }

    // Declared first and so destroyed last. It makes the parameter, which is held here only as a
    // plain pointer.
    ParameterSound sound;
    MIDIParameter* parameter = nullptr;
    VirtualControllerRoster* roster = nullptr;
    std::int32_t id = -1;
    std::uint32_t key = 0;
};

constexpr std::uint32_t kPlusColour = 0xFFFF8080u;

std::unique_ptr<UIElement> Container()
{
    return std::make_unique<UIElement>(UI_GROUP_VERTICAL, nullptr, 0, 0);
}

TEST(UIVirtualCCEditorBuild, TitlePanelBoxesAndChoosers)
{
    DefaultFontEngine engine;
    AutomatedParameter automated("", 0, 100, kVirtualControllerLFO, MIDIControllerInfo::kModeAdd);
    ASSERT_NE(automated.roster, nullptr);
    auto container = Container();
    // This child has to be gone after the build, as the title is expected at index 0 and the panel
    // at index 1.
    container->AddElement(new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0)); // emptied first
    UIMIDIParameter::CreateVirtualCCEditor(*automated.parameter, container.get(), automated.key,
                                           nullptr, nullptr);
    ASSERT_GE(container->CountChildren(), 5);
    std::vector<UIURLString*> links;
    CollectElements(container->ChildAt(0), links);
    ASSERT_EQ(links.size(), 1u);
    // The first LFO of a new roster gets this name, which the rename tests start from as well.
    EXPECT_STREQ(links[0]->Text(), "LFO #1");
    EXPECT_NE(dynamic_cast<VirtualControllerPanel*>(container->ChildAt(1)), nullptr);
    EXPECT_NE(BoxLabelled(container.get(), "Maximum value corresponds to:"), nullptr);
    EXPECT_NE(BoxLabelled(container.get(), "Minimum value corresponds to:"), nullptr);
    EXPECT_NE(ChooserLabelled(container.get(), "Trigger:"), nullptr);
    EXPECT_NE(ChooserLabelled(container.get(), "Mode:"), nullptr);

    // A gone assignment, or a parameter without a roster, leaves the
    // container empty.
    ASSERT_TRUE(automated.parameter->RemoveMIDIController(automated.key));
    // The container still holds the editor built above, so a count of 0 shows that old controls
    // are cleared even when nothing replaces them.
    UIMIDIParameter::CreateVirtualCCEditor(*automated.parameter, container.get(), automated.key,
                                           nullptr, nullptr);
    EXPECT_EQ(container->CountChildren(), 0);
    auto lone = test_support::LoneParameter("%.1f", 0, 1, 0);
    // The assignment itself exists, but without a roster its id 1 cannot be resolved to an
    // automation.
    const std::uint32_t loneKey = lone->AddMIDIController(254, 1);
    UIMIDIParameter::CreateVirtualCCEditor(*lone, container.get(), loneKey, nullptr, nullptr);
    EXPECT_EQ(container->CountChildren(), 0);
}

// The maximum box of a "dB" parameter stops at 0; opening the editor shows
// the held value and leaves the stored one until the user changes the box.
TEST(UIVirtualCCEditorBoxes, OpeningWritesNothingAndDecibelsStopAtZero)
{
    DefaultFontEngine engine;
    struct Case {
        const char* unit;
        std::uint8_t mode;
        float storedMaximum;
        float shownMaximum;
        // Range of the maximum box. Add mode allows plus or minus the width of the parameter's
        // range, replace mode the range itself, -60 to 12. For "dB" the upper end is cut to 0 in
        // both modes.
        float upper;
        float lower;
    };
    // Range -60 to 12: R = 72.
    const Case cases[] = {
        {"dB", MIDIControllerInfo::kModeAdd, 40, 0, 0, -72},
        {"dB", MIDIControllerInfo::kModeReplace, 6, 0, 0, -60},
        {"", MIDIControllerInfo::kModeAdd, 40, 40, 72, -72},
        {"", MIDIControllerInfo::kModeReplace, 6, 6, 12, -60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit '" << c.unit << "' mode " << int(c.mode));
        AutomatedParameter automated(c.unit, -60, 12, kVirtualControllerLFO, c.mode);
        const float stored = c.storedMaximum;
        // The planted minimum of -100 fits no box, so a box that stored its held value on opening
        // would be noticed.
        ASSERT_TRUE(automated.parameter->EditMIDIController(
            automated.key, [stored](MIDIControllerInfo& info) {
                info.maximum = stored;
                info.minimum = -100; // below every box's range
            }));
        auto container = Container();
        UIMIDIParameter::CreateVirtualCCEditor(*automated.parameter, container.get(), automated.key,
                                               nullptr, nullptr);
        UIValueSelector<float>* maximum =
            BoxLabelled(container.get(), "Maximum value corresponds to:");
        UIValueSelector<float>* minimum =
            BoxLabelled(container.get(), "Minimum value corresponds to:");
        ASSERT_NE(maximum, nullptr);
        ASSERT_NE(minimum, nullptr);
        EXPECT_FLOAT_EQ(maximum->fMaximum, c.upper);
        EXPECT_FLOAT_EQ(maximum->fMinimum, c.lower);
        EXPECT_FLOAT_EQ(maximum->fValue, c.shownMaximum);
        // In the first case the box shows 0 while the assignment must still hold 40.
        EXPECT_FLOAT_EQ(automated.Assignment().maximum, c.storedMaximum) << "opening wrote it";
        EXPECT_FLOAT_EQ(automated.Assignment().minimum, -100);

        // The user's change of one box writes that field only.
        maximum->SetValue(-3);
        maximum->fChangedFunction(maximum);
        EXPECT_FLOAT_EQ(automated.Assignment().maximum, -3);
        // Still the planted value and not the one the minimum box shows, so changing one box does
        // not store the other.
        EXPECT_FLOAT_EQ(automated.Assignment().minimum, -100);
        minimum->SetValue(-20);
        minimum->fChangedFunction(minimum);
        EXPECT_FLOAT_EQ(automated.Assignment().minimum, -20);
    }
}

// Both ways round the mode switch gives the ranges and values of the new
// mode, with plus or minus the width of the parameter's range in add mode
// (the maximum of a "dB" parameter still no higher than 0); the assignment
// takes the values the boxes show.
TEST(UIVirtualCCEditorBoxes, ModeSwitchSetsRangesAndValues)
{
    DefaultFontEngine engine;
    // What the boxes and the assignment must hold after a switch to the mode. In each step the
    // maximum goes to the top of its range and the minimum to the bottom.
    struct Step {
        int mode;
        float maximumLow, maximumHigh, minimumLow, minimumHigh;
        float maximum, minimum;
    };
    struct Case {
        const char* unit;
        float low, high;
        // Replace comes first because the editor opens in add mode, which makes both steps real
        // switches. A range of 20 to 100 is 80 wide, so add mode gives -80 to 80.
        Step steps[2];
    };
    const Case cases[] = {
        {"",
         20,
         100,
         {{MIDIControllerInfo::kModeReplace, 20, 100, 20, 100, 100, 20},
          {MIDIControllerInfo::kModeAdd, -80, 80, -80, 80, 80, -80}}},
        {"dB",
         -60,
         12,
         {{MIDIControllerInfo::kModeReplace, -60, 0, -60, 12, 0, -60},
          {MIDIControllerInfo::kModeAdd, -72, 0, -72, 72, 0, -72}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        AutomatedParameter automated(c.unit, c.low, c.high, kVirtualControllerPassingTime,
                                     MIDIControllerInfo::kModeAdd);
        auto container = Container();
        // A button is handed over here, unlike in the tests above, so that the mode switch has an
        // image to redraw.
        std::unique_ptr<UIButton> button(
            PrepareSmallIconButton(IconCode("clea"), 0xB20000, nullptr));
        UIMIDIParameter::CreateVirtualCCEditor(*automated.parameter, container.get(), automated.key,
                                               button.get(), nullptr);
        UIValueSelector<float>* maximum =
            BoxLabelled(container.get(), "Maximum value corresponds to:");
        UIValueSelector<float>* minimum =
            BoxLabelled(container.get(), "Minimum value corresponds to:");
        UIUniversalController* mode = ChooserLabelled(container.get(), "Mode:");
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(mode->GetValue(), MIDIControllerInfo::kModeAdd);
        // steps[1] describes add mode, so its ranges must hold before any switch as well.
        EXPECT_FLOAT_EQ(maximum->fMinimum, c.steps[1].maximumLow) << "opened in add mode";
        EXPECT_FLOAT_EQ(maximum->fMaximum, c.steps[1].maximumHigh);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.mode);
            // Sets the chooser and runs its handler, as a user's choice would. Boxes, assignment
            // and button are checked right after it returns.
            mode->SetValueInternal(step.mode);
            EXPECT_FLOAT_EQ(maximum->fMinimum, step.maximumLow);
            EXPECT_FLOAT_EQ(maximum->fMaximum, step.maximumHigh);
            EXPECT_FLOAT_EQ(minimum->fMinimum, step.minimumLow);
            EXPECT_FLOAT_EQ(minimum->fMaximum, step.minimumHigh);
            EXPECT_FLOAT_EQ(maximum->fValue, step.maximum);
            EXPECT_FLOAT_EQ(minimum->fValue, step.minimum);
            // Opening stores nothing, but a switch does: the assignment and the boxes must agree
            // from here on.
            const MIDIControllerInfo info = automated.Assignment();
            EXPECT_EQ(info.mode, step.mode);
            EXPECT_FLOAT_EQ(info.maximum, step.maximum);
            EXPECT_FLOAT_EQ(info.minimum, step.minimum);
            // The transfer button shows the automation's icon, marked with
            // the plus in add mode.
            ASSERT_NE(button->Image(), nullptr);
            // One pixel stands for the sign: (6, 3) lies in the upright bar of a plus drawn at (2,
            // 2). As both sides are compared, a plus left over in replace mode fails too.
            EXPECT_EQ(button->Image()->GetPixel(6, 3) == kPlusColour,
                      step.mode == MIDIControllerInfo::kModeAdd);
        }
        // An assignment removed elsewhere: the switch changes nothing of the
        // parameter.
        ASSERT_TRUE(automated.parameter->RemoveMIDIController(automated.key));
        // The chooser still carries the key of the removed assignment. A count of 0 shows that its
        // handler does not add the assignment again.
        mode->SetValueInternal(MIDIControllerInfo::kModeReplace);
        EXPECT_EQ(automated.parameter->CountMIDIControllers(), 0);
    }
}

TEST(UIVirtualCCEditorTrigger, StoredInTheAutomationWhereItHasOne)
{
    DefaultFontEngine engine;
    AutomatedParameter automated("", 0, 1, kVirtualControllerLFO, MIDIControllerInfo::kModeAdd);
    auto container = Container();
    UIMIDIParameter::CreateVirtualCCEditor(*automated.parameter, container.get(), automated.key,
                                           nullptr, nullptr);
    UIUniversalController* trigger = ChooserLabelled(container.get(), "Trigger:");
    ASSERT_NE(trigger, nullptr);
    // The trigger is a setting of the automation and not of the assignment, so it is read from the
    // automation that the roster finds by id.
    VirtualControllerReference instance(automated.roster->FindController(automated.id));
    EXPECT_EQ(trigger->GetValue(), instance->Trigger());
    for (int value : {kTriggerKeyRelease, kTriggerFreeRunning, kTriggerKeyPress}) {
        trigger->SetValueInternal(value);
        EXPECT_EQ(instance->Trigger(), value);
    }

    // A macro has no settings of its own, so no trigger either.
    const std::uint32_t macroKey =
        automated.parameter->AddMIDIController(254, VirtualControllerRoster::kFirstMacroID);
    // The container is filled afresh, so the trigger pointer from above must not be used after
    // this call.
    UIMIDIParameter::CreateVirtualCCEditor(*automated.parameter, container.get(), macroKey, nullptr,
                                           nullptr);
    EXPECT_EQ(ChooserLabelled(container.get(), "Trigger:"), nullptr);
    EXPECT_NE(ChooserLabelled(container.get(), "Mode:"), nullptr);
}

// --- renaming, in a window ---------------------------------------------------------------

class UIVirtualCCEditorRename : public test_support::ShownWindowTest
{
protected:
    UIVirtualCCEditorRename() : ShownWindowTest(640, 480) {}

    // The holder is inherited, and members of this class are destroyed before those of its base.
    // Releasing it here does so while the font engine below is still alive.
    void TearDown() override { holder.reset(); }
    // The window can hold a thread where it asks for the view lock.
    test_support::TestWindow* MakeWindow(float width, float height) override
    {
        // One object under two pointers: the fixture uses it as its window, and gate reaches the
        // calls that hold a thread.
        gate = new test_support::LockGateWindow(width, height);
        return gate;
    }

    // The editor in the window's root, with an automation menu beside it;
    // returns the title's link.
    UIURLString* Open(AutomatedParameter& automated)
    {
        {
            // The inner block gives the lock back before the main-thread pass below is run.
            UIViewLock lock(window);
            root->SetGroupKind(UI_GROUP_VERTICAL);
            menu = new UIMenuField(0, UIMenuField::PickFunction());
            // The menu starts with the automation's own name, so a rename that misses the menu
            // shows up as a difference.
            menu->SetMenuLabel("LFO #1");
            root->AddElement(menu);
            container = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
            root->AddElement(container);
            UIMIDIParameter::CreateVirtualCCEditor(*automated.parameter, container, automated.key,
                                                   nullptr, menu);
            // The link needs a layout before it has a frame that PressLink can aim at.
            root->InvalidateLayout();
        }
        window->RunMainThreadPass();
        std::vector<UIURLString*> links;
        CollectElements(container, links);
        return links.empty() ? nullptr : links.front();
    }

    // The rename layer's field after a press on the link.
    UITextControl* PressLink(UIURLString* link)
    {
        // Kept for the tests, which compare with it to see that the rename layer has closed.
        layersBefore = test_support::CountLayers(window);
        const PRect frame = link->Frame();
        link->MouseDown(PPoint(frame.left + 2, frame.top + 2), 1, 0, 1);
        // The lock is asked for only once the layer count is right, so neither way into the early
        // return leaves it held.
        if (test_support::CountLayers(window) != layersBefore + 1 || !window->LockViewHierarchy())
            return nullptr;
        std::vector<UITextControl*> fields;
        // Only the topmost layer, at index count - 1, is searched, so a text field of the editor
        // beneath cannot be taken for the rename field.
        CollectElements(window->LayerInfo(window->LayerAt(window->CountLayers() - 1), nullptr,
                                          nullptr, nullptr, nullptr),
                        fields);
        window->UnlockViewHierarchy();
        return fields.empty() ? nullptr : fields.front();
    }

    DefaultFontEngine engine;
    test_support::LockGateWindow* gate = nullptr; // the window
    UIMenuField* menu = nullptr;
    UIElement* container = nullptr;
    int layersBefore = 0;
};

TEST_F(UIVirtualCCEditorRename, EmptyNameShowsAsEmptyEverywhere)
{
    AutomatedParameter automated("", 0, 1, kVirtualControllerLFO, MIDIControllerInfo::kModeAdd);
    UIURLString* link = Open(automated);
    ASSERT_NE(link, nullptr);
    UITextControl* field = PressLink(link);
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(field->Text(), "LFO #1");
    field->SetText("");
    field->DoOnEnter();
    // An empty entry is stored as the text "(empty)", and the link takes it over, which leaves
    // something to press for the next rename.
    EXPECT_EQ(automated.roster->GetVirtualControllerInstanceName(automated.id), "(empty)");
    EXPECT_STREQ(link->Text(), "(empty)");
    EXPECT_EQ(menu->MenuLabel(), "(empty)");
    EXPECT_EQ(test_support::CountLayers(window), layersBefore) << "the rename layer closes";

    // The first field went with its layer, so the link is pressed again for a new one.
    field = PressLink(link);
    ASSERT_NE(field, nullptr);
    field->SetText("Wobble");
    field->DoOnEnter();
    EXPECT_STREQ(link->Text(), "Wobble");
    EXPECT_EQ(menu->MenuLabel(), "Wobble");
}

TEST_F(UIVirtualCCEditorRename, GoneAutomationChangesNothingAndCloses)
{
    AutomatedParameter automated("", 0, 1, kVirtualControllerLFO, MIDIControllerInfo::kModeAdd);
    UIURLString* link = Open(automated);
    ASSERT_NE(link, nullptr);
    UITextControl* field = PressLink(link);
    ASSERT_NE(field, nullptr);
    // An empty list of ids to keep removes every automation, here while the rename layer is open.
    automated.roster->RemoveVirtualControllersNotInArray(TArray<int>());
    field->SetText("Wobble");
    field->DoOnEnter();
    // Nothing was renamed, so neither the link nor the menu may take the typed name, yet Enter
    // still closes the layer.
    EXPECT_STREQ(link->Text(), "LFO #1");
    EXPECT_EQ(menu->MenuLabel(), "LFO #1");
    EXPECT_EQ(test_support::CountLayers(window), layersBefore);
}

// The editor under the rename layer deleted (its row rebuilt) while the
// Enter handler waits for the view lock, at each of its requests in turn:
// the automation is renamed, nothing of the deleted editor is touched and
// the rename layer closes.
TEST_F(UIVirtualCCEditorRename, EditorDeletedWhileEnterWaitsForTheLock)
{
    // The deletion could fall before any of the handler's lock requests, so each round holds a
    // different one. Each also starts with a new parameter and a newly built editor, as the
    // previous round deleted its own.
    for (int request = 1; request <= 4; request++) {
        SCOPED_TRACE(testing::Message() << "request " << request);
        AutomatedParameter automated("", 0, 1, kVirtualControllerLFO, MIDIControllerInfo::kModeAdd);
        UIURLString* link = Open(automated);
        ASSERT_NE(link, nullptr);
        UITextControl* field = PressLink(link);
        ASSERT_NE(field, nullptr);
        field->SetText("Wobble");
        // Armed after Open and PressLink, so that the lock requests they make are not counted.
        gate->Arm(request);
        std::atomic<bool> done{false};
        // Enter gets its own thread because it is stopped at the gate while this thread deletes
        // the editor.
        std::thread enter([field, &done] {
            field->DoOnEnter();
            done.store(true);
        });
        // A handler that makes fewer requests than this round's number is never held. done then
        // ends the wait, and the deletion simply comes after the handler.
        ASSERT_TRUE(test_support::WaitUntil([&] { return gate->IsHolding() || done.load(); }));
        ASSERT_TRUE(window->LockViewHierarchy());
        // Takes away the link, the menu and the container, but not the field, which belongs to the
        // layer above. Open sets the fixture's pointers anew in the next round.
        root->RemoveAllChildElements(false, true);
        window->UnlockViewHierarchy();
        // The view lock has been given back by now, so the held request can be granted once the
        // gate opens. Joining comes before the checks, which need the handler to have finished.
        gate->Open();
        enter.join();
        EXPECT_EQ(automated.roster->GetVirtualControllerInstanceName(automated.id), "Wobble");
        EXPECT_EQ(test_support::CountLayers(window), layersBefore);
    }
}

// --- the transfer button ------------------------------------------------------------------

// The "Controller Setup" layer open on a row's transfer button, and the
// button deleted meanwhile (the row rebuilt under the open layer): a mode
// switch stores the mode and redraws no button, in the automation editor as
// in the transfer-function editor.
TEST_F(UIVirtualCCEditorRename, ModeSwitchAfterTheTransferButtonWentRedrawsNoButton)
{
    struct Case {
        const char* editor;
        bool automation;
    } const cases[] = {{"automation", true}, {"transfer function", false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.editor);
        AutomatedParameter automated("", 0, 100, kVirtualControllerLFO,
                                     MIDIControllerInfo::kModeAdd);
        std::uint32_t key = automated.key;
        // The second case adds an assignment with -1 in place of an automation's id, which brings
        // up the transfer-function editor. It starts in add mode like the first, so choosing
        // replace is a real change.
        if (!c.automation)
            key = automated.parameter->AddMIDIController(
                64, -1, [](MIDIControllerInfo& info) { info.mode = MIDIControllerInfo::kModeAdd; });
        UIButton* button = PrepareSmallIconButton(IconCode("plus"), 0xB20000, nullptr);
        ASSERT_TRUE(window->LockViewHierarchy());
        root->AddElement(button);
        button->SetFrame(PRect(20, 20, 40, 40));
        window->UnlockViewHierarchy();
        controller_setup::OpenControllerSetup(*automated.parameter, key, button, nullptr, {});
        ASSERT_EQ(test_support::CountLayers(window), 1);

        ASSERT_TRUE(window->LockViewHierarchy());
        UIElement* layer =
            window->LayerInfo(window->TopLayer(), nullptr, nullptr, nullptr, nullptr);
        // The two editors use different chooser types; wrapping the choice in a function lets the
        // rest of the test treat them alike.
        std::function<void()> chooseReplace;
        if (c.automation) {
            UIUniversalController* mode = ChooserLabelled(layer, "Mode:");
            ASSERT_NE(mode, nullptr);
            chooseReplace = [mode] { mode->SetValueInternal(MIDIControllerInfo::kModeReplace); };
        } else {
            std::vector<UIUniversalControllerT<int>*> modes;
            CollectElements(layer, modes);
            // This chooser is found by its type and not by a label, so the layer must hold exactly
            // one of them.
            ASSERT_EQ(modes.size(), 1u);
            UIUniversalControllerT<int>* mode = modes.front();
            chooseReplace = [mode] { mode->SetValueInternal(MIDIControllerInfo::kModeReplace); };
        }
        // The button goes while the setup layer opened for it stays, so the pointer must not be
        // used below.
        ASSERT_EQ(root->RemoveElement(button, false), 0);
        window->UnlockViewHierarchy();

        // Run after the view lock is released. Nothing is expected of the button: the check is
        // that the handler stores the mode without reaching for the deleted element.
        chooseReplace();
        MIDIControllerInfo info;
        ASSERT_TRUE(automated.parameter->CopyMIDIController(key, info));
        EXPECT_EQ(info.mode, MIDIControllerInfo::kModeReplace);

        ASSERT_TRUE(window->LockViewHierarchy());
        // The next case expects exactly one layer after opening its own, so this one is taken away
        // first.
        window->RemoveTopLayer(true);
        window->UnlockViewHierarchy();
    }
}

} // namespace automation_editor_test
