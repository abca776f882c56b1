/*
 * Drives the controllers screen in a live editor window and checks it against the assignments held
 * by the sound's parameters, in both directions. Most tests add assignments to the fixture's two
 * parameters, open the editor grouped by module (0) or by controller (1), then read the list as an
 * outline or operate its controls and read the assignments back. Assignments added after opening
 * need a refill before they show, so the order of adding and opening matters. Removals, menu picks
 * and learning finish later than the call that starts them, so their results are waited for. The
 * last test builds the menu entries without a window.
 */
#include "tests/editor/controllers/ControllersScreenFixture.h"

#include "editor/controllers/ControllersScreen.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/VirtualControllerInstance.h"
#include "tests/support/Assignments.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace controllers_screen_test
{

using Outline_t = std::vector<std::string>;

// Compares a whole outline line, indentation included, so a row counts only at the depth the
// caller spells out: two spaces for a row under its module.
bool Contains(Outline_t const& outline, std::string const& line)
{
    return std::find(outline.begin(), outline.end(), line) != outline.end();
}

// --- what the list shows ------------------------------------------------------------------

TEST_F(ControllersScreenTest, WithoutAssignmentsTheListShowsNothingUnlessEverythingIsAsked)
{
    struct Case {
        int showAll;
        bool empty;
    };
    // The same unassigned sound is opened twice: with 0 the outline must be empty, with 1 it must
    // match the roster completely.
    for (Case const c : {Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(c.showAll);
        Open(0, c.showAll);
        Outline_t const outline = ScreenOutline();
        EXPECT_EQ(outline.empty(), c.empty);
        if (!c.empty) {
            // Every parameter of the roster, under its module's heading,
            // with an empty group of lines.
            TList<MIDIParameter*> parameters;
            fRoster->GetParametersSortedByProcessor(parameters);
            Outline_t expected;
            std::string heading;
            for (MIDIParameter* parameter : parameters) {
                // A new heading starts where the location changes, which relies on the roster's
                // parameters arriving grouped by module. The empty() test gives the first
                // parameter a heading whatever its location is.
                if (expected.empty() || Location(parameter) != heading) {
                    heading = Location(parameter);
                    expected.push_back(heading);
                }
                expected.push_back("  " + Row(parameter));
                // The item that holds the assignment lines is present even without any assignment,
                // so it reads as a group of zero children one level below the row.
                expected.push_back("    lines 0");
            }
            EXPECT_EQ(outline, expected);
        }
        // Each case needs an editor built from its own stored settings, so the current one is
        // closed before the next Open.
        CloseEditor();
    }
}

TEST_F(ControllersScreenTest, TwoAssignmentsOfOneParameterAreTwoLinesOrTwoControllerGroups)
{
    fFirst->AddMIDIController(1, -1);
    fFirst->AddMIDIController(kControllerChannelAftertouch, -1);
    struct Case {
        int sortBy;
        Outline_t expected;
    };
    // Grouped by module, the parameter has one row with both lines beneath it. Grouped by
    // controller, the module and the row are repeated under each of the two headings, and no line
    // group follows.
    Case const cases[] = {
        {0, {Location(fFirst), "  " + Row(fFirst), "    lines 2"}},
        {1,
         {"heading CC 1: Modulation", "  " + Location(fFirst), "    " + Row(fFirst),
          "heading Channel Aftertouch", "  " + Location(fFirst), "    " + Row(fFirst)}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.sortBy);
        Open(c.sortBy);
        EXPECT_EQ(ScreenOutline(), c.expected);
        CloseEditor();
    }
}

TEST_F(ControllersScreenTest, TheChooserRegroupsAtOnceAndTheChoiceOutlivesTheEditor)
{
    fFirst->AddMIDIController(1, -1);
    fSecond->AddMIDIController(1, -1);
    Open(0);
    UIUniversalController* chooser = Chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->GetValue(), 0);
    chooser->SetValue(1);
    ASSERT_TRUE(chooser->fChangeFunction);
    // The change function is called by hand after SetValue, and the outline is read straight
    // afterwards without waiting: the regrouping has to be complete when the call returns.
    chooser->fChangeFunction(chooser, ui_action{});
    Outline_t const byController = ScreenOutline();
    ASSERT_FALSE(byController.empty());
    EXPECT_EQ(byController.front(), "heading CC 1: Modulation");

    CloseEditor();
    // Read after closing, so the message holds what the editor left in the settings. It is passed
    // on directly because Open() would store its own sort order over the choice under test.
    PMessage stored;
    ASSERT_EQ(fSettings->FindMessage("Editor", &stored), 0);
    OpenEditorWith(stored);
    ASSERT_NE(Chooser(), nullptr);
    EXPECT_EQ(Chooser()->GetValue(), 1);
    EXPECT_EQ(ScreenOutline(), byController);
}

TEST_F(ControllersScreenTest, ASwitchToTheScreenRefillsItButStayingOnItDoesNot)
{
    Open(0);
    EXPECT_TRUE(ScreenOutline().empty());
    fFirst->AddMIDIController(1, -1);
    // The assignment was added after the list had been filled, so its row can appear only if the
    // switch fills the list again.
    fEditor->SetMainScreen(QorinEditor::kControllersScreen);
    Outline_t const shown = ScreenOutline();
    EXPECT_TRUE(Contains(shown, "  " + Row(fFirst)));

    fSecond->AddMIDIController(2, -1);
    fEditor->SetMainScreen(QorinEditor::kControllersScreen);
    // The second parameter's new assignment is deliberately missing here: choosing the screen
    // already shown must leave the list alone. Leaving for the edit screen and coming back then
    // brings it in.
    EXPECT_EQ(ScreenOutline(), shown);
    fEditor->SetMainScreen(QorinEditor::kEditScreen);
    fEditor->SetMainScreen(QorinEditor::kControllersScreen);
    EXPECT_TRUE(Contains(ScreenOutline(), "  " + Row(fSecond)));
}

// --- the lines' controls ------------------------------------------------------------------

TEST_F(ControllersScreenTest, RemovingTheOnlyAssignmentTakesTheParameterOffAfterTheRebuild)
{
    fFirst->AddMIDIController(1, -1);
    Open(0);
    Line const line = LineAt(0);
    ASSERT_NE(line.remove, nullptr);
    line.remove->DoPress(1);
    // The assignment is gone as soon as the press returns, while the list catches up in a later
    // rebuild. That is why the count is checked at once and the outline is waited for.
    EXPECT_EQ(fFirst->CountMIDIControllers(), 0);
    EXPECT_TRUE(OutlineBecomes([](Outline_t const& outline) { return outline.empty(); }));
}

// Lines name their assignment by key: one removed elsewhere after the
// filling leaves the other lines acting on their own assignments, and its
// own line's controls do nothing.
TEST_F(ControllersScreenTest, LinesActOnTheirOwnAssignmentAfterAnotherWasRemovedElsewhere)
{
    std::uint32_t const a = fFirst->AddMIDIController(1, -1);
    std::uint32_t const b = fFirst->AddMIDIController(2, -1);
    std::uint32_t const c = fFirst->AddMIDIController(3, -1);
    Open(0);
    // Both lines are fetched while the list still shows a, b and c at 0, 1 and 2. Removing a
    // directly on the parameter then leaves these controls pointing at a list that is out of date.
    Line const lineA = LineAt(0);
    Line const lineC = LineAt(2);
    ASSERT_NE(lineA.enable, nullptr);
    ASSERT_NE(lineC.remove, nullptr);
    ASSERT_TRUE(fFirst->RemoveMIDIController(a));

    struct Press {
        char const* what;
        UIButton* button;
        int state;
    };
    // The enable of the gone line, then the removal of the last one.
    for (Press const& press : {Press{"enable of a gone line", lineA.enable, 0},
                               Press{"remove of the last line", lineC.remove, 0}}) {
        SCOPED_TRACE(press.what);
        press.button->SetStateInternal(press.state);
        press.button->DoPress(1);
    }
    ASSERT_EQ(fFirst->CountMIDIControllers(), 1);
    EXPECT_EQ(fFirst->MIDIControllerKeyAt(0), b);
    EXPECT_EQ(AssignmentAt(*fFirst, 0).disabled, 0);
    EXPECT_EQ(AssignmentIndex(*fFirst, c), -1);
    EXPECT_TRUE(
        OutlineBecomes([](Outline_t const& outline) { return Contains(outline, "    lines 1"); }));
}

TEST_F(ControllersScreenTest, TheEnableButtonAndTheMenuEditTheirAssignment)
{
    std::uint32_t const other = fFirst->AddMIDIController(1, -1);
    std::uint32_t const key = fFirst->AddMIDIController(2, -1);
    VirtualControllerInstance* created = nullptr;
    std::int32_t const id = fAutomations->CreateVirtualController(kVirtualControllerLFO, &created);
    ASSERT_GT(id, 0);
    Open(0);
    Line const line = LineAt(1);
    ASSERT_NE(line.menu, nullptr);

    // The button's state is the inverse of the stored flag: state 0 means not enabled, so disabled
    // becomes 1.
    line.enable->SetStateInternal(0);
    line.enable->DoPress(1);
    MIDIControllerInfo info;
    ASSERT_TRUE(fFirst->CopyMIDIController(key, info));
    EXPECT_EQ(info.disabled, 1);

    struct Pick {
        unsigned short code;
        std::uint8_t controller;
        std::int32_t channel;
    };
    // An automation's menu code is the base plus its id, and the pick splits it into the
    // automation controller with the id as channel. The plain code 7 that follows changes the
    // controller and keeps the channel, so the id from the first pick is still expected: the picks
    // depend on their order.
    for (Pick const pick : {Pick{static_cast<unsigned short>(kAutomationControllerBase + id),
                                 kControllerAutomation, id},
                            Pick{7, 7, id}}) {
        SCOPED_TRACE(pick.code);
        line.menu->SetValue(pick.code);
        line.menu->CallAllSubscribers();
        ASSERT_TRUE(fFirst->CopyMIDIController(key, info));
        EXPECT_EQ(info.controller, pick.controller);
        EXPECT_EQ(info.channel, pick.channel);
    }
    // The other line's assignment is as it was.
    ASSERT_TRUE(fFirst->CopyMIDIController(other, info));
    EXPECT_EQ(info.controller, 1);
    EXPECT_EQ(info.disabled, 0);
}

TEST_F(ControllersScreenTest, OpeningTheScreenWritesNoAssignment)
{
    fFirst->AddMIDIController(1, -1);
    // Taken before the editor exists, so a write made while the lines and their controls are being
    // filled in would show as a difference.
    TArray<MIDIControllerInfo> const before = fFirst->CopyMIDIControllers();
    Open(0);
    fEditor->SetMainScreen(QorinEditor::kControllersScreen);
    TArray<MIDIControllerInfo> const after = fFirst->CopyMIDIControllers();
    ASSERT_EQ(after.CountItems(), before.CountItems());
    EXPECT_EQ(after[0].controller, before[0].controller);
    EXPECT_EQ(after[0].minimum, before[0].minimum);
    EXPECT_EQ(after[0].maximum, before[0].maximum);
    EXPECT_EQ(after[0].mode, before[0].mode);
    EXPECT_EQ(after[0].disabled, before[0].disabled);
}

// --- headings: replace and learn ----------------------------------------------------------

TEST_F(ControllersScreenTest, AHeadingReplacesItsControllerEverywhereAndKeepsFollowingIt)
{
    fFirst->AddMIDIController(1, -1);
    fSecond->AddMIDIController(1, -1);
    // This second assignment sits on a parameter whose other assignment is replaced, which shows
    // that the match is made per controller and not per parameter.
    std::uint32_t const untouched = fSecond->AddMIDIController(2, -1);
    Open(1);
    std::vector<UIURLString*> headings = ScreenElements<UIURLString>();
    ASSERT_FALSE(headings.empty());
    UIURLString* heading = headings.front();
    ASSERT_STREQ(heading->Text(), "CC 1: Modulation");

    // Twice through the same heading: the second starts from the first's
    // result.
    for (unsigned short to : {7, 11}) {
        SCOPED_TRACE(to);
        int const layers = test_support::CountLayers(Window());
        heading->MouseDown(PPoint(), 1, 0, 1);
        ASSERT_EQ(test_support::CountLayers(Window()), layers + 1);
        std::vector<ControllerMenu*> menus = TopLayerElements<ControllerMenu>();
        ASSERT_EQ(menus.size(), 1u);
        // Picked on the window's thread, as the menu's own click is: the
        // pick closes the layer that owns the menu once it has returned.
        ControllerMenu* menu = menus.front();
        std::atomic<bool> picked{false};
        ASSERT_EQ(Window()->PostLambda([menu, to, &picked] {
            menu->SetValue(to);
            menu->CallAllSubscribers();
            picked.store(true);
        }),
                  0);
        ASSERT_TRUE(test_support::WaitUntil([&picked] { return picked.load(); }));
        EXPECT_TRUE(
            test_support::WaitUntil([&] { return test_support::CountLayers(Window()) == layers; }));
        // The closed layer is the signal that the replacement is done. In the second round the
        // parameters hold 7, so a heading still looking for 1 would match nothing and 11 would not
        // arrive.
        EXPECT_EQ(AssignmentAt(*fFirst, 0).controller, to);
        EXPECT_EQ(AssignmentAt(*fSecond, 0).controller, to);
        // The same heading object is read and clicked again in the next round, so its text must be
        // updated in place.
        EXPECT_STREQ(heading->Text(), GetControllerName(std::uint8_t(to)));
    }
    MIDIControllerInfo info;
    ASSERT_TRUE(fSecond->CopyMIDIController(untouched, info));
    EXPECT_EQ(info.controller, 2);
}

TEST_F(ControllersScreenTest, ClosingTheLearnLayerWithoutAControllerChangesNothing)
{
    fFirst->AddMIDIController(1, -1);
    Open(1);
    std::vector<UIURLString*> headings = ScreenElements<UIURLString>();
    ASSERT_FALSE(headings.empty());
    int const layers = test_support::CountLayers(Window());
    headings.front()->MouseDown(PPoint(), 1, 0, 1);
    ASSERT_EQ(test_support::CountLayers(Window()), layers + 1);

    UIButton* learn = TopLayerButton("MIDI Learn");
    ASSERT_NE(learn, nullptr);
    learn->DoPress(1);
    // Two layers are now stacked over the screen: the replace layer opened by the heading and the
    // learn layer on top of it.
    ASSERT_EQ(test_support::CountLayers(Window()), layers + 2);

    // Takes away just the topmost layer, the learn layer, before any controller has been sent.
    Window()->RemoveLayer(Window()->TopLayer(), true, true);
    EXPECT_EQ(test_support::CountLayers(Window()), layers + 1) << "the replace layer stays";
    EXPECT_EQ(AssignmentAt(*fFirst, 0).controller, 1);
    EXPECT_STREQ(headings.front()->Text(), "CC 1: Modulation");
}

// A controller moved while the learn layer is up replaces the heading's
// controller everywhere and closes both layers.
TEST_F(ControllersScreenTest, ALearntControllerReplacesTheHeadingsControllerEverywhere)
{
    fFirst->AddMIDIController(1, -1);
    fSecond->AddMIDIController(1, -1);
    Open(1);
    std::vector<UIURLString*> headings = ScreenElements<UIURLString>();
    ASSERT_FALSE(headings.empty());
    int const layers = test_support::CountLayers(Window());
    headings.front()->MouseDown(PPoint(), 1, 0, 1);
    UIButton* learn = TopLayerButton("MIDI Learn");
    ASSERT_NE(learn, nullptr);
    learn->DoPress(1);
    // The learn layer has to be up before the events are sent, since it is what turns an arriving
    // controller into a replacement.
    ASSERT_EQ(test_support::CountLayers(Window()), layers + 2);

    // Control change 7 on channel 1, moved far enough to lead.
    for (unsigned int value = 0; value < 16; value++)
        fSoundManager.HandleExternalMIDIEvent(0xB0u | 7u << 8 | value << 16);
    // Waits for both layers to go, from two above the starting count back to it, before reading
    // the assignments: by then both parameters must have been changed.
    EXPECT_TRUE(
        test_support::WaitUntil([&] { return test_support::CountLayers(Window()) == layers; }));
    EXPECT_EQ(AssignmentAt(*fFirst, 0).controller, 7);
    EXPECT_EQ(AssignmentAt(*fSecond, 0).controller, 7);
    EXPECT_STREQ(headings.front()->Text(), "CC 7: Volume");
}

// --- the menus' entries -------------------------------------------------------------------

TEST(ControllersScreenMenu, EntriesListAutomationsOtherSourcesAndTheOfferedControlChanges)
{
    VirtualControllerRoster roster(nullptr);
    struct Case {
        VirtualControllerRoster* roster;
        char const* what;
    };
    for (Case const c : {Case{nullptr, "no roster"}, Case{&roster, "the macros"}}) {
        SCOPED_TRACE(c.what);
        std::vector<controllers_screen::MenuEntry> const entries =
            controllers_screen::ControllerMenuEntries(c.roster);
        std::size_t const automations =
            c.roster != nullptr ? std::size_t(roster.CountInstances()) : 0;
        // A separator follows the automations only if there are some; the other one always stands
        // before the control changes. Without a roster that makes 0 + 1 + 6 + 62 = 69 entries.
        std::size_t const separators = automations > 0 ? 2 : 1;
        ASSERT_EQ(entries.size(), automations + separators + 6 + 62);
        // Index of the first entry after the automations, moved past their separator when there is
        // one. Without a roster it stays 0: pitch bend is at 0, the separator at 6 and the control
        // changes run from 7 to 68.
        std::size_t at = automations;
        if (automations > 0) {
            EXPECT_EQ(entries.front().code,
                      controllers_screen::ControllerCode(kAutomationControllerBase +
                                                         VirtualControllerRoster::kFirstMacroID));
            EXPECT_EQ(entries[at++].label, PString("--"));
        }
        EXPECT_EQ(entries[at].label, PString("Pitch Bend"));
        EXPECT_EQ(entries[at + 1].code, kControllerNoteNumber);
        EXPECT_EQ(entries[at + 6].label, PString("--"));
        for (std::size_t i = at + 7; i < entries.size(); i++) {
            // MIDI control change numbers have seven bits, so a code of 128 or more here would
            // belong to another kind of source.
            EXPECT_LT(entries[i].code, 128);
            EXPECT_NE(entries[i].label.String()[0], '#');
        }
    }
}

} // namespace controllers_screen_test
