/*
 * Checks a parameter row made of a label, an "M" button and a slider, first by itself and then
 * inside a shown window. The windowless tests compare the roster's subscribers and row list, and
 * the manager's input callbacks, around a row's lifetime. The window tests share a fixture that
 * adds a row to the root element, runs a pass so that it has a frame, and logs the values the row
 * reports; they then simulate input and settle the window before looking at results. The slider's
 * cached flag serves as the sign of whether a change has reached it.
 */
#include "editor/parameters/UIMIDIParameter.h"

#include "editor/parameters/UIMIDISlider.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "tests/editor/parameters/ParameterRowFixtures.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/ElementSearch.h"
#include "tests/support/ui/ShownWindowFixture.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::LoneParameter;
using test_support::ParameterSound;
using test_support::UnderViewLock;

// Takes the row's learn state through the untyped user pointer, so it may only be registered where
// that state is what gets passed. The tests send no notes; they need it just as something to
// register.
MIDIInputResult RowCountingListener(void* user, unsigned int)
{
    static_cast<UIMIDIParameterLearnState*>(user)->noteOnCount++;
    return kMIDIInputWithhold;
}

TEST(UIMIDIParameterBuild, RowHoldsLabelButtonAndSlider)
{
    DefaultFontEngine engine;
    ParameterSound sound;
    auto parameter = sound.Make("%.1f", 0, 100, 20);
    // This one assignment is what makes the button's state 1 below; the lone parameter further
    // down has none and gives 0.
    parameter->AddMIDIController(1, -1);
    {
        UIMIDIParameter row(*parameter, 120);
        ASSERT_EQ(row.CountChildren(), 3);
        EXPECT_EQ(row.ChildAt(0), row.Label());
        EXPECT_EQ(row.ChildAt(1), row.AssignButton());
        EXPECT_EQ(row.ChildAt(2), row.Slider());
        EXPECT_EQ(row.GroupKind(), UI_GROUP_HORIZONTAL);
        EXPECT_STREQ(row.Label()->Label(), "Depth:");
        EXPECT_STREQ(row.AssignButton()->Label().String(), "M");
        EXPECT_EQ(row.AssignButton()->Behaviour(), 0x41);
        EXPECT_EQ(row.AssignButton()->Layout(), 148);
        EXPECT_EQ(row.AssignButton()->State(), 1) << "the parameter has an assignment";
        EXPECT_NE(row.Slider()->Flags() & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN, 0u);
        EXPECT_EQ(row.Slider()->Parameter(), parameter);
        EXPECT_EQ(row.Roster(), sound.Roster());
        EXPECT_EQ(row.Manager(), &sound.manager);
    }
    // A parameter of no module: no roster, and the slider still works.
    auto lone = LoneParameter("%.1f", 0, 1, 0.5f);
    UIMIDIParameter row(*lone, 0);
    EXPECT_EQ(row.Roster(), nullptr);
    EXPECT_EQ(row.AssignButton()->State(), 0);
    // The current value is computed on request, so it has to be updated before it is read. With no
    // assignments it equals the set value, 0.5.
    row.Slider()->UpdateCurrentValue();
    EXPECT_FLOAT_EQ(row.Slider()->CurrentValue(), 0.5f);
    // With no roster behind the parameter the learn cannot start, and the row reports that as -1
    // where a successful start gives 0.
    EXPECT_EQ(row.StartMIDILearnListening(RowCountingListener), -1);
}

TEST(UIMIDIParameterBuild, SmallIconButton)
{
    DefaultFontEngine engine;
    // The button is added to no parent element, so the test has to own and delete it.
    std::unique_ptr<UIButton> button(PrepareSmallIconButton(IconCode("powr"), 0xFF808080, "Help"));
    EXPECT_STREQ(button->Label().String(), "M");
    // The row's own button shows 0x41, which is this 1 with the 0x40 bit added.
    EXPECT_EQ(button->Behaviour(), 1);
    EXPECT_EQ(button->Layout(), 148);
    EXPECT_STREQ(button->HelpText(), "Help");
    // Null help has to stay null instead of turning into an empty text.
    std::unique_ptr<UIButton> bare(PrepareSmallIconButton(IconCode("powr"), 0xFF808080, nullptr));
    EXPECT_EQ(bare->HelpText(), nullptr);
}

// The row is in the roster's row list from its construction to its
// destruction, and follows the roster's publications meanwhile.
TEST(UIMIDIParameterRoster, RegistersFollowsAndUnregisters)
{
    DefaultFontEngine engine;
    ParameterSound sound;
    MIDIParameterRoster* roster = sound.Roster();
    ASSERT_NE(roster, nullptr);
    auto parameter = sound.Make("%.1f", 0, 100, 20);
    parameter->AddMIDIController(7, -1);
    roster->AddParameter(parameter);
    // Taken after the parameter was added, so the differences below come from the row or the
    // slider alone.
    const int subscribers = roster->CountSubscribers();
    {
        UIMIDIParameter row(*parameter, 0);
        EXPECT_FALSE(roster->UIIsListEmpty());
        // The row and the slider inside it add one subscriber between them, not one each.
        EXPECT_EQ(roster->CountSubscribers(), subscribers + 1);
        EXPECT_EQ(row.RowParameter(), parameter);
        EXPECT_EQ(row.RowViewLock(), nullptr) << "in no window";
        EXPECT_FALSE(row.IsRowVisible());
        // Fills the slider's cache first; otherwise the check after the controller change could
        // not tell "left alone" from "never computed".
        row.Slider()->UpdateCurrentValue();
        roster->ControllerChanged(1, 0, 0); // not followed
        EXPECT_TRUE(row.Slider()->IsCached());
    }
    EXPECT_TRUE(roster->UIIsListEmpty());
    EXPECT_EQ(roster->CountSubscribers(), subscribers);
    // A bare slider subscribes itself when asked to.
    {
        UIMIDISlider slider(*parameter, true);
        EXPECT_EQ(roster->CountSubscribers(), subscribers + 1);
    }
    EXPECT_EQ(roster->CountSubscribers(), subscribers);
    roster->RemoveParameter(parameter);
}

// A row that goes while its MIDI learn listens takes its listener with it
// and releases whoever waits for the learn.
TEST(UIMIDIParameterLearn, DestroyedRowLeavesNoListener)
{
    DefaultFontEngine engine;
    ParameterSound sound;
    auto parameter = sound.Make("%.1f", 0, 100, 20);
    // Only differences from this count are compared, so callbacks that are already registered do
    // not matter.
    const int before = sound.manager.CountMIDIInputCallbacks();
    auto row = std::make_unique<UIMIDIParameter>(*parameter, 0);
    // A shared reference of the test's own keeps the state alive after the row is gone, so its
    // final flags can still be read.
    std::shared_ptr<UIMIDIParameterLearnState> state = row->LearnState();
    ASSERT_EQ(row->StartMIDILearnListening(RowCountingListener), 0);
    EXPECT_TRUE(row->IsMIDILearnListening());
    EXPECT_EQ(sound.manager.CountMIDIInputCallbacks(), before + 1);
    // A second start replaces the first listener.
    ASSERT_EQ(row->StartMIDILearnListening(RowCountingListener), 0);
    EXPECT_EQ(sound.manager.CountMIDIInputCallbacks(), before + 1);
    // Destroys the row while it is still listening, with no stop call beforehand; the destructor
    // has to remove the callback.
    row.reset();
    EXPECT_EQ(sound.manager.CountMIDIInputCallbacks(), before);
    // The flags are read under the state's own mutex. The guard is declared after the shared
    // pointer, so it unlocks before the state can be freed.
    std::lock_guard<std::mutex> guard(state->mutex);
    EXPECT_TRUE(state->rowGone);
    EXPECT_TRUE(state->done);
    EXPECT_GT(state->counter, 0);
}

// --- in a window -----------------------------------------------------------------------------

class UIMIDIParameterWindow : public test_support::ShownWindowTest
{
protected:
    UIMIDIParameterWindow() : ShownWindowTest(400, 100) {}

    // The holder belongs to the base class and would otherwise outlive this class's members.
    // Resetting it here takes the window and its rows down while the sound, the font engine and
    // the change log still exist.
    void TearDown() override { holder.reset(); }

    // Puts a new row into the window and returns it laid out and drawn. The root element owns the
    // row from then on, unless a test removes it without deleting it.
    UIMIDIParameter* Add(MIDIParameter& parameter)
    {
        auto* row = new UIMIDIParameter(parameter, 100);
        row->fChangeFunction = [this](UIMIDIParameter* r) {
            changes.push_back(r->Parameter()->Value());
        };
        {
            // The lock covers only the change to the element tree and is released before the pass
            // runs.
            UIViewLock lock(window);
            root->AddElement(row);
            root->SetGroupKind(UI_GROUP_VERTICAL);
            root->InvalidateLayout();
        }
        // Without this pass the row would have no frame to aim at, and the slider's cache would
        // not yet be filled by drawing.
        window->RunMainThreadPass();
        return row;
    }

    DefaultFontEngine engine;
    ParameterSound sound;
    std::vector<float> changes;
};

TEST_F(UIMIDIParameterWindow, SliderChangesReachTheOwner)
{
    auto parameter = sound.Make("%.1f", 0, 100, 20);
    UIMIDIParameter* row = Add(*parameter);
    const PRect frame = row->Slider()->Frame();
    // The press lands 5 to the right of the left edge, so the slider must be wide enough to
    // contain it.
    ASSERT_GT(frame.Width(), 10);
    EXPECT_NE(row->RowViewLock(), nullptr);
    EXPECT_TRUE(row->IsRowVisible());
    const PPoint right(frame.left + 5, frame.top + 5);
    // Button 2 resets the value instead of following the pointer: within 0..100 the reset value is
    // 0, so the set value goes from 20 to 0 and is reported once.
    window->Press(right, 2).ReleaseButtons(right);
    Settle();
    EXPECT_EQ(changes, std::vector<float>{0});
    // A row taken out of its window has no view lock for the roster and
    // leaves its list until it is shown again.
    EXPECT_FALSE(sound.Roster()->UIIsListEmpty());
    ASSERT_TRUE(window->LockViewHierarchy());
    // Ownership passes back to the test here, returns to the root when the row is added again, and
    // comes back with the second removal, which is why the test deletes the row itself at the end.
    root->RemoveElementButDontDelete(row, false);
    window->UnlockViewHierarchy();
    EXPECT_EQ(row->RowViewLock(), nullptr);
    EXPECT_TRUE(sound.Roster()->UIIsListEmpty());
    UnderViewLock(window, [&] { root->AddElement(row); });
    EXPECT_NE(row->RowViewLock(), nullptr);
    EXPECT_FALSE(sound.Roster()->UIIsListEmpty());
    ASSERT_TRUE(window->LockViewHierarchy());
    root->RemoveElementButDontDelete(row, false);
    window->UnlockViewHierarchy();
    delete row;
    EXPECT_TRUE(sound.Roster()->UIIsListEmpty());
}

// A controller change that the parameter follows has the slider compute
// its current value again; other controllers leave it alone.
TEST_F(UIMIDIParameterWindow, FollowsTheRostersPublications)
{
    auto parameter = sound.Make("%.1f", 0, 100, 20);
    parameter->AddMIDIController(7, -1);
    MIDIParameterRoster* roster = sound.Roster();
    roster->AddParameter(parameter);
    UIMIDIParameter* row = Add(*parameter);
    EXPECT_TRUE(row->Slider()->IsCached()) << "drawn by the pass";
    roster->ControllerChanged(1, 0, 0);
    EXPECT_TRUE(row->Slider()->IsCached());
    // The test runs no pass between this change and the check, so drawing does not refill the
    // cache that the change dropped.
    roster->ControllerChanged(7, 0, 0);
    EXPECT_FALSE(row->Slider()->IsCached());
    roster->RemoveParameter(parameter);
}

TEST_F(UIMIDIParameterWindow, OwnerChangesAndEnabling)
{
    auto parameter = sound.Make("%.1f", 0, 100, 20);
    UIMIDIParameter* row = Add(*parameter);
    ASSERT_TRUE(window->LockViewHierarchy());
    parameter->AddMIDIController(1, -1);
    // Refills the cache after the new assignment, so that finding it empty below is the work of
    // the next call.
    row->Slider()->UpdateCurrentValue();
    // One call brings both parts up to date: the button takes its state from the assignments, and
    // the slider drops its cached value.
    row->DefaultValueChangedExternally();
    EXPECT_EQ(row->AssignButton()->State(), 1);
    EXPECT_FALSE(row->Slider()->IsCached());
    parameter->ResetMIDIControllers();
    row->DefaultValueChangedExternally();
    EXPECT_EQ(row->AssignButton()->State(), 0);

    row->SetEnabled(false);
    EXPECT_FALSE(row->Label()->IsEnabled());
    EXPECT_FALSE(row->AssignButton()->IsEnabled());
    EXPECT_FALSE(row->Slider()->IsEnabled());
    window->UnlockViewHierarchy();
    // A disabled slider takes no input.
    const PRect frame = row->Slider()->Frame();
    const PPoint at(frame.left + 5, frame.top + 5);
    // On an enabled slider this press would reset 20 to 0 and the wheel would step the value, so
    // an unchanged 20 with no reports shows that both were refused.
    window->Press(at, 2).ReleaseButtons(at);
    window->Wheel(at, 1, 0);
    Settle();
    EXPECT_TRUE(changes.empty());
    EXPECT_FLOAT_EQ(parameter->Value(), 20);
    ASSERT_TRUE(window->LockViewHierarchy());
    row->SetEnabled(true);
    window->UnlockViewHierarchy();
    EXPECT_TRUE(row->Slider()->IsEnabled());
}

// The "M" button opens the assignment dialog that the row's builder fills,
// in a layer of its own: by default the "Assign MIDI Controllers" dialog;
// without a builder it opens nothing.
TEST_F(UIMIDIParameterWindow, AssignButtonOpensTheDialogLayer)
{
    auto parameter = sound.Make("%.1f", 0, 100, 20);
    UIMIDIParameter* row = Add(*parameter);
    const PRect button = row->AssignButton()->Frame();
    const PPoint at((button.left + button.right) / 2, (button.top + button.bottom) / 2);
    window->Press(at).ReleaseButtons(at);
    Settle();
    // Layer 0 stands for no dialog being open, as the check after the null builder relies on.
    ASSERT_NE(window->TopLayer(), 0);
    {
        UIViewLock lock(window);
        std::vector<UILabelGroup*> groups;
        test_support::CollectElements(window->LayerByID(window->TopLayer())->root, groups);
        ASSERT_FALSE(groups.empty());
        // The first label group found identifies the default dialog, as opposed to just any new
        // layer.
        EXPECT_STREQ(groups.front()->Label(), "Initial Value:");
    }
    // Closes the dialog so that the next check for layer 0 tests the click without a builder and
    // not a leftover layer.
    window->RemoveLayer(window->TopLayer(), true, true);

    row->fAssignDialogFunction = nullptr;
    window->Press(at).ReleaseButtons(at);
    Settle();
    EXPECT_EQ(window->TopLayer(), 0);

    std::vector<std::string> calls;
    // The builder gets the row, the element to fill and the button that was clicked. It captures
    // the test's locals by reference, so it must not be called after the test body ends.
    row->fAssignDialogFunction = [&](UIMIDIParameter* r, UIElement* container, UIButton* b) {
        calls.push_back(r == row && b == row->AssignButton() ? "row and button" : "other");
        container->AddElement(new UIString("Dialog", nullptr, 0xFF0000, true));
    };
    window->Press(at).ReleaseButtons(at);
    Settle();
    // Comparing the whole list also checks that one click calls the builder exactly once.
    EXPECT_EQ(calls, std::vector<std::string>{"row and button"});
    EXPECT_NE(window->TopLayer(), 0);
    EXPECT_EQ(row->AssignButton()->State(), 0) << "the button's state follows the assignments";
}

} // namespace
