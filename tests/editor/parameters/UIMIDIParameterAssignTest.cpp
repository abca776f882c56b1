#include "editor/parameters/UIMIDIParameter.h"

#include "editor/parameters/MIDILearn.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/VirtualControllerInstance.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "tests/editor/parameters/AssignDialogFixture.h"
#include "tests/editor/parameters/ParameterRowFixtures.h"
#include "tests/support/Assignments.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/ElementSearch.h"
#include "tests/support/ui/ShownWindowFixture.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIValueMenu.h"
#include "ui/widgets/UIValueSelector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace assign_dialog_test
{

using test_support::CollectElements;
using test_support::CountLayers;
using test_support::DefaultFontEngine;
using test_support::ParameterSound;
using test_support::WaitUntil;

constexpr unsigned int Message(unsigned status, unsigned data1, unsigned data2)
{
    return status | data1 << 8 | data2 << 16;
}

class AssignDialogTest : public test_support::AssignDialogWindow
{
protected:
    std::vector<UIUniversalMenu<unsigned char>*> ControllerMenus(UIElement* dialog)
    {
        UIViewLock lock(window);
        std::vector<UIUniversalMenu<unsigned char>*> menus;
        CollectElements(dialog, menus);
        return menus;
    }

    UIValueSelector<float>* InitialValueBox(UIElement* dialog)
    {
        UIViewLock lock(window);
        std::vector<UIValueSelector<float>*> boxes;
        CollectElements(dialog, boxes);
        return boxes.empty() ? nullptr : boxes.front();
    }

    // Waits until the dialog shows `lines` assignment lines.
    bool WaitForLines(UIElement* dialog, size_t lines)
    {
        return WaitUntil([&] {
            return Buttons(dialog, "Remove MIDI CC").size() +
                       Buttons(dialog, "Remove automation").size() ==
                   lines;
        });
    }
};

// "Add MIDI CC" adds CC 1 on any channel, replacing the value over the
// whole range, and lights "M"; removing the last assignment turns "M" off
// and leaves the initial value and the add controls.
TEST_F(AssignDialogTest, AddAndRemoveFollowTheMButton)
{
    MIDIParameter* parameter = sound.Make("%.1f", -20, 80, 10);
    UIMIDIParameter* row = AddRow(*parameter);
    UIElement* dialog = OpenDialog(row);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(Buttons(dialog, "Add MIDI CC").size(), 1u);
    ASSERT_EQ(Buttons(dialog, "Add MIDI CC By Learning").size(), 1u);
    EXPECT_EQ(Buttons(dialog, "Remove MIDI CC").size(), 0u);
    ASSERT_NE(InitialValueBox(dialog), nullptr);
    EXPECT_TRUE(InitialValueBox(dialog)->IsEnabled());
    EXPECT_EQ(row->AssignButton()->State(), 0);

    Buttons(dialog, "Add MIDI CC")[0]->DoPress(1);
    ASSERT_TRUE(WaitForLines(dialog, 1));
    ASSERT_EQ(parameter->CountMIDIControllers(), 1);
    const MIDIControllerInfo added = AssignmentAt(*parameter, 0);
    EXPECT_EQ(added.controller, 1);
    EXPECT_EQ(added.channel, -1);
    EXPECT_EQ(added.mode, MIDIControllerInfo::kModeReplace);
    EXPECT_FLOAT_EQ(added.minimum, -20);
    EXPECT_FLOAT_EQ(added.maximum, 80);
    EXPECT_EQ(added.disabled, 0);
    EXPECT_EQ(row->AssignButton()->State(), 1);
    EXPECT_FALSE(InitialValueBox(dialog)->IsEnabled()) << "replace mode ignores it";
    ASSERT_EQ(ControllerMenus(dialog).size(), 1u);
    EXPECT_EQ(ControllerMenus(dialog)[0]->Value(), 1);

    Buttons(dialog, "Remove MIDI CC")[0]->DoPress(1);
    ASSERT_TRUE(WaitForLines(dialog, 0));
    EXPECT_EQ(parameter->CountMIDIControllers(), 0);
    EXPECT_EQ(row->AssignButton()->State(), 0);
    EXPECT_TRUE(InitialValueBox(dialog)->IsEnabled());
    EXPECT_EQ(Buttons(dialog, "Add MIDI CC").size(), 1u);
}

// Opening the dialog changes nothing: a set value outside the range and
// the assignments stay as they were.
TEST_F(AssignDialogTest, OpeningWritesNothing)
{
    MIDIParameter* parameter = sound.Make("%.1f", 0, 100, 20);
    parameter->SetValue(150);
    parameter->AddMIDIController(6, 3, [](MIDIControllerInfo& info) {
        info.minimum = -500; // outside the range: GetValue clamps
        info.maximum = 33.3f;
        info.disabled = 1;
        info.mode = MIDIControllerInfo::kModeAdd;
    });
    const MIDIControllerInfo before = AssignmentAt(*parameter, 0);
    UIMIDIParameter* row = AddRow(*parameter);
    UIElement* dialog = OpenDialog(row);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitForLines(dialog, 1));
    EXPECT_FLOAT_EQ(parameter->Value(), 150);
    const MIDIControllerInfo after = AssignmentAt(*parameter, 0);
    EXPECT_EQ(after.controller, before.controller);
    EXPECT_EQ(after.channel, before.channel);
    EXPECT_EQ(after.disabled, before.disabled);
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_FLOAT_EQ(after.minimum, before.minimum);
    EXPECT_FLOAT_EQ(after.maximum, before.maximum);
    EXPECT_EQ(after.key, before.key);
}

// Each line shows its controller: a learnable controller that the menu does
// not list (its table name begins with '#') shows "<Invalid>".
TEST_F(AssignDialogTest, ControllerMenusShowTheirControllers)
{
    struct MenuCase {
        std::uint8_t controller;
        const char* shown;
    };
    const MenuCase cases[] = {
        {6, "<Invalid>"},    {0, "<Invalid>"},          {101, "<Invalid>"},
        {128, "Pitch Bend"}, {129, "Note On Velocity"}, {kControllerKeyPressure, "Key Pressure"},
    };
    MIDIParameter* parameter = sound.Make("%.1f", 0, 100, 20);
    for (MenuCase const& c : cases)
        parameter->AddMIDIController(c.controller, -1);
    UIMIDIParameter* row = AddRow(*parameter);
    UIElement* dialog = OpenDialog(row);
    ASSERT_TRUE(WaitForLines(dialog, std::size(cases)));
    const auto menus = ControllerMenus(dialog);
    ASSERT_EQ(menus.size(), std::size(cases));
    UIViewLock lock(window);
    for (size_t i = 0; i < menus.size(); i++) {
        EXPECT_EQ(menus[i]->Value(), cases[i].controller);
        EXPECT_STREQ(menus[i]->Label().String(), cases[i].shown) << int(cases[i].controller);
    }
}

// The lines name assignments by key: after an assignment was removed
// elsewhere, the next line's buttons still act on their own assignment,
// and the stale line's removal removes nothing else.
TEST_F(AssignDialogTest, LinesActOnTheirOwnAssignments)
{
    MIDIParameter* parameter = sound.Make("%.1f", 0, 100, 20);
    const std::uint32_t first = parameter->AddMIDIController(1, -1);
    parameter->AddMIDIController(2, -1);
    parameter->AddMIDIController(3, -1);
    UIMIDIParameter* row = AddRow(*parameter);
    UIElement* dialog = OpenDialog(row);
    ASSERT_TRUE(WaitForLines(dialog, 3));
    const std::vector<UIButton*> removes = Buttons(dialog, "Remove MIDI CC");
    const std::vector<UIButton*> enables = Buttons(dialog, "Enable/disable MIDI CC");
    ASSERT_EQ(enables.size(), 3u);

    ASSERT_TRUE(parameter->RemoveMIDIController(first)); // the dialog is not told
    {
        UIViewLock lock(window);
        enables[1]->SetState(0); // as a press of a toggle does
    }
    enables[1]->DoPress(1);
    ASSERT_EQ(parameter->CountMIDIControllers(), 2);
    EXPECT_EQ(AssignmentAt(*parameter, 0).controller, 2);
    EXPECT_EQ(AssignmentAt(*parameter, 0).disabled, 1);
    EXPECT_EQ(AssignmentAt(*parameter, 1).disabled, 0);

    // The line of the assignment that went rebuilds the dialog.
    removes[0]->DoPress(1);
    ASSERT_TRUE(WaitForLines(dialog, 2));
    EXPECT_EQ(parameter->CountMIDIControllers(), 2);

    // A pick in the menu changes that line's controller.
    UIUniversalMenu<unsigned char>* menu = ControllerMenus(dialog)[1];
    {
        UIViewLock lock(window);
        menu->SetValue(74);
    }
    menu->CallAllSubscribers();
    EXPECT_EQ(AssignmentAt(*parameter, 1).controller, 74);
    EXPECT_EQ(AssignmentAt(*parameter, 0).controller, 2);
}

// The transfer button opens "Controller Setup" for its assignment; when
// that closes, the button shows the mode and the initial value is enabled
// exactly when nothing replaces it.
TEST_F(AssignDialogTest, ControllerSetupCloseFollowsTheMode)
{
    MIDIParameter* parameter = sound.Make("%.1f", 0, 100, 20);
    parameter->AddMIDIController(
        1, -1, [](MIDIControllerInfo& info) { info.mode = MIDIControllerInfo::kModeAdd; });
    const std::uint32_t second = parameter->AddMIDIController(2, -1);
    UIMIDIParameter* row = AddRow(*parameter);
    UIElement* dialog = OpenDialog(row);
    ASSERT_TRUE(WaitForLines(dialog, 2));
    const std::string transferHelp = "Transfer function.\nSpecify how the linearly changing MIDI "
                                     "controller affects this parameter.";
    const std::vector<UIButton*> transfers = Buttons(dialog, transferHelp.c_str());
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[1]->State(), 1) << "adds";
    EXPECT_TRUE(InitialValueBox(dialog)->IsEnabled());

    const int layers = CountLayers(window);
    transfers[1]->DoPress(1);
    ASSERT_EQ(CountLayers(window), layers + 1);
    // As the setup's mode chooser does.
    ASSERT_TRUE(parameter->EditMIDIController(
        second, [](MIDIControllerInfo& info) { info.mode = MIDIControllerInfo::kModeReplace; }));
    window->RemoveLayer(window->TopLayer(), true, true);
    EXPECT_EQ(CountLayers(window), layers);
    UIViewLock lock(window);
    EXPECT_EQ(transfers[1]->State(), 0);
    EXPECT_FALSE(InitialValueBox(dialog)->IsEnabled());
}

// Labels of a menu's items, "-" for a separator, a submenu's after ">".
std::vector<std::string> MenuLabels(UIPopUp* menu)
{
    std::vector<std::string> labels;
    for (int i = 0; UIMenuItem* item = menu->ItemAt(i); i++) {
        if (item->IsSeparator()) {
            labels.push_back("-");
            continue;
        }
        labels.push_back(item->Label().String());
        if (UIPopUp* sub = item->SubMenu()) {
            for (int j = 0; UIMenuItem* inner = sub->ItemAt(j); j++)
                labels.push_back(std::string(">") + inner->Label().String());
        }
    }
    return labels;
}

// An automation line shows its automation in a menu of every automation
// (its own marked) and the kinds to make a new one of; the row hands that
// menu to "Controller Setup" only while the dialog lasts.
TEST_F(AssignDialogTest, AutomationMenusListAutomationsAndKinds)
{
    VirtualControllerRoster* roster = sound.manager.GetVirtualControllerRoster();
    ASSERT_NE(roster, nullptr);
    const std::int32_t lfo = roster->CreateVirtualController(kVirtualControllerLFO, nullptr);
    ASSERT_GT(lfo, 0);
    MIDIParameter* parameter = sound.Make("%.1f", 0, 100, 20);
    parameter->AddMIDIController(kControllerAutomation, lfo);
    UIMIDIParameter* row = AddRow(*parameter);
    const layer_id before = window->TopLayer();
    UIElement* dialog = OpenDialog(row);
    ASSERT_TRUE(WaitForLines(dialog, 1));

    std::vector<UIMenuField*> fields;
    {
        UIViewLock lock(window);
        CollectElements(dialog, fields);
    }
    ASSERT_EQ(fields.size(), 2u) << "the line's menu and \"Add Automation\"";
    UIMenuField* line = fields[0];
    EXPECT_EQ(std::string(line->MenuLabel().String()),
              std::string(roster->GetVirtualControllerInstanceName(lfo).String()));
    EXPECT_EQ(std::string(fields[1]->MenuLabel().String()), "Add Automation");
    EXPECT_EQ(row->fAutomationMenuField, line);

    line->fOpeningFunction(line->Menu());
    const std::vector<std::string> labels = MenuLabels(line->Menu());
    const int instances = roster->CountInstances();
    ASSERT_EQ(labels.size(), size_t(instances) + 6);
    EXPECT_EQ(labels[size_t(instances)], "-");
    const std::vector<std::string> kinds(labels.end() - 5, labels.end());
    EXPECT_EQ(kinds, (std::vector<std::string>{"New Automation", ">LFO", ">Random Sample And Hold",
                                               ">Custom Envelope", ">Passing Time"}));
    int marked = 0;
    for (int i = 0; UIMenuItem* item = line->Menu()->ItemAt(i); i++) {
        if (item->IsMarked()) {
            marked++;
            EXPECT_EQ(std::string(item->Label().String()),
                      std::string(roster->GetVirtualControllerInstanceName(lfo).String()));
        }
    }
    EXPECT_EQ(marked, 1);

    window->RemoveLayer(window->TopLayer(), true, true);
    EXPECT_EQ(window->TopLayer(), before);
    UIViewLock lock(window);
    EXPECT_EQ(row->fAutomationMenuField, nullptr) << "no field of a dialog that went";
}

// The dialog's learn: a moved controller is added on any channel and the
// learn layer closes; closing the layer first adds nothing and stops the
// listener; the learn after that is not ended by anything left over.
TEST_F(AssignDialogTest, LearnAddsTheMovedControllerOrNothing)
{
    MIDIParameter* parameter = sound.Make("%.1f", 0, 100, 20);
    UIMIDIParameter* row = AddRow(*parameter);
    UIElement* dialog = OpenDialog(row);
    const int listeners = sound.manager.CountMIDIInputCallbacks();
    const int layers = CountLayers(window);
    UIButton* learn = Buttons(dialog, "Add MIDI CC By Learning").at(0);

    learn->DoPress(1);
    ASSERT_EQ(CountLayers(window), layers + 1);
    EXPECT_EQ(sound.manager.CountMIDIInputCallbacks(), listeners + 1);
    for (int i = 0; i < 10; i++)
        sound.manager.HandleExternalMIDIEvent(Message(0xB0, 74, 5 * i));
    ASSERT_TRUE(WaitForLines(dialog, 1));
    EXPECT_TRUE(WaitUntil([&] { return CountLayers(window) == layers; }));
    EXPECT_EQ(sound.manager.CountMIDIInputCallbacks(), listeners);
    ASSERT_EQ(parameter->CountMIDIControllers(), 1);
    EXPECT_EQ(AssignmentAt(*parameter, 0).controller, 74);
    EXPECT_EQ(AssignmentAt(*parameter, 0).channel, -1);
    EXPECT_EQ(row->AssignButton()->State(), 1);

    // Closed by the user: nothing learnt, nothing added.
    learn = Buttons(dialog, "Add MIDI CC By Learning").at(0);
    learn->DoPress(1);
    ASSERT_EQ(CountLayers(window), layers + 1);
    std::shared_ptr<MIDILearnContext> closedLearn = DialogLearn(row);
    ASSERT_NE(closedLearn, nullptr);
    window->RemoveLayer(window->TopLayer(), true, true);
    EXPECT_EQ(CountLayers(window), layers);
    EXPECT_EQ(sound.manager.CountMIDIInputCallbacks(), listeners);
    EXPECT_EQ(closedLearn->WaitForResult(), -1) << "its waiter is let go";
    EXPECT_TRUE(WaitUntil([&] { return closedLearn.use_count() == 1; }))
        << "the waiter ended and let go of the learn";
    closedLearn.reset();
    Settle();
    EXPECT_EQ(parameter->CountMIDIControllers(), 1);

    // The next learn listens until a controller moves.
    learn->DoPress(1);
    ASSERT_EQ(CountLayers(window), layers + 1);
    Settle();
    EXPECT_EQ(CountLayers(window), layers + 1) << "not ended by the last one's post";
    sound.manager.HandleExternalMIDIEvent(Message(0x90, 60, 100));
    ASSERT_TRUE(WaitForLines(dialog, 2));
    EXPECT_EQ(AssignmentAt(*parameter, 1).controller, kControllerNoteOnVelocity);
    EXPECT_TRUE(WaitUntil([&] { return CountLayers(window) == layers; }));
}

// Work that the dialog left pending finds it gone: a rebuild asked for
// while the view lock is busy, and a learn whose dialog closed before the
// controller moved.
TEST_F(AssignDialogTest, PendingWorkSurvivesTheClosedDialog)
{
    MIDIParameter* parameter = sound.Make("%.1f", 0, 100, 20);
    UIMIDIParameter* row = AddRow(*parameter);
    UIElement* dialog = OpenDialog(row);
    const int layers = CountLayers(window);
    const layer_id dialogLayer = window->TopLayer();
    UIButton* add = Buttons(dialog, "Add MIDI CC").at(0);
    ASSERT_TRUE(window->LockViewHierarchy());
    add->DoPress(1); // runs under the lock this thread holds; the rebuild waits for it
    window->RemoveLayer(dialogLayer, true, true);
    window->UnlockViewHierarchy();
    EXPECT_EQ(CountLayers(window), layers - 1);
    EXPECT_EQ(parameter->CountMIDIControllers(), 1);
    Settle();

    dialog = OpenDialog(row);
    const layer_id secondDialog = window->TopLayer();
    UIButton* learn = Buttons(dialog, "Add MIDI CC By Learning").at(0);
    learn->DoPress(1);
    ASSERT_EQ(CountLayers(window), layers + 1);
    std::shared_ptr<MIDILearnContext> pending = DialogLearn(row);
    ASSERT_NE(pending, nullptr);
    window->RemoveLayer(secondDialog, true, true); // the dialog goes, the learn stays
    for (int i = 0; i < 10; i++)
        sound.manager.HandleExternalMIDIEvent(Message(0xE0, 0, 64));
    EXPECT_EQ(pending->WaitForResult(), kControllerPitchBend);
    Settle();
    EXPECT_EQ(parameter->CountMIDIControllers(), 1) << "added when the layer closes";
    EXPECT_EQ(CountLayers(window), layers) << "the waiter leaves a layer it cannot place";
    // The learn layer closes by hand: the controller is added to the row.
    window->RemoveLayer(window->TopLayer(), true, true);
    Settle();
    ASSERT_EQ(parameter->CountMIDIControllers(), 2);
    EXPECT_EQ(AssignmentAt(*parameter, 1).controller, kControllerPitchBend);
    EXPECT_EQ(CountLayers(window), layers - 1);
}

// The dialog outlives its row when the row goes (its panel rebuilt, the
// sound replaced): each of its buttons then does nothing.
TEST_F(AssignDialogTest, TheButtonsOfADialogWhoseRowWentDoNothing)
{
    for (const char* label : {"Add MIDI CC", "Add MIDI CC By Learning"}) {
        SCOPED_TRACE(label);
        MIDIParameter* parameter = sound.Make("%.1f", 0, 100, 20);
        UIMIDIParameter* row = AddRow(*parameter);
        const int listeners = sound.manager.CountMIDIInputCallbacks();
        UIElement* dialog = OpenDialog(row);
        const int layers = CountLayers(window);
        ASSERT_TRUE(window->LockViewHierarchy());
        root->RemoveElement(row, true);
        window->UnlockViewHierarchy();

        Buttons(dialog, label).at(0)->DoPress(1);
        Settle();
        EXPECT_EQ(parameter->CountMIDIControllers(), 0);
        EXPECT_EQ(sound.manager.CountMIDIInputCallbacks(), listeners) << "a learn started";
        EXPECT_EQ(CountLayers(window), layers);
        window->RemoveLayer(window->TopLayer(), true, true);
    }
}

// The automation line's menu, opened after the row went, reads nothing of
// the row's parameter (its module may have gone with it): no automation is
// marked as the line's.
TEST_F(AssignDialogTest, TheAutomationMenuOfADialogWhoseRowWentReadsNoParameter)
{
    VirtualControllerRoster* roster = sound.manager.GetVirtualControllerRoster();
    ASSERT_NE(roster, nullptr);
    const std::int32_t lfo = roster->CreateVirtualController(kVirtualControllerLFO, nullptr);
    MIDIParameter* parameter = sound.Make("%.1f", 0, 100, 20);
    parameter->AddMIDIController(kControllerAutomation, lfo);
    UIMIDIParameter* row = AddRow(*parameter);
    UIElement* dialog = OpenDialog(row);
    ASSERT_TRUE(WaitForLines(dialog, 1));
    std::vector<UIMenuField*> fields;
    {
        UIViewLock lock(window);
        CollectElements(dialog, fields);
        root->RemoveElement(row, true);
    }
    ASSERT_FALSE(fields.empty());
    UIMenuField* line = fields[0];

    line->fOpeningFunction(line->Menu());
    for (int i = 0; UIMenuItem* item = line->Menu()->ItemAt(i); i++)
        EXPECT_FALSE(item->IsMarked()) << item->Label().String();
    window->RemoveLayer(window->TopLayer(), true, true);
}

} // namespace assign_dialog_test
