/*
 * Shows row panels for real modules in a test window and checks that the rows mirror the module's
 * registered parameters: their order, names, common label width and MIDI button state. SetUp opens
 * the window; Show then puts a new module into the sound and its panel into the window and runs a
 * layout pass, so that a test can read frames at once. Panels stay in the shared root until the
 * window quits, so a test that shows several stacks them in one group. The panels point at modules
 * held by the sound, which is why the window has to go first.
 */
#include "editor/panels/UIParameterRowsPanel.h"

#include "editor/parameters/UIMIDIParameter.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/sound/Sound.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using test_support::TestWindow;

// Panels of real modules in a window, their modules in a sound.
class RowsPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new TestWindow(360, 600);
        // A zero counts as failure to start. The assertion then ends SetUp early and gtest skips
        // the test body.
        ASSERT_NE(window->Run(), 0);
        root = new UIBackground(0xFF202020u, 0);
        root->SetGroupKind(UI_GROUP_VERTICAL);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
    }
    void TearDown() override { window->Quit(); }

    // The module is in a queue and the queue in the sound before the panel is built. The tree
    // takes the panel; the caller only borrows the returned pointer.
    UIParameterRowsPanel* Show(ProcessorClass id)
    {
        PartialProcessor* module = CreateProcessorForClass(id);
        auto* queue = new ProcessorQueue();
        queue->AddProcessor(module, nullptr);
        sound.AddProcessorQueue(queue);
        auto* panel = new UIParameterRowsPanel(module, nullptr);
        // The window is already running, so its tree is changed under the lock. EXPECT is used
        // because a gtest ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(window->LockViewHierarchy());
        root->AddElement(panel);
        window->UnlockViewHierarchy();
        root->InvalidateLayout();
        (void)window->RunMainThreadPass();
        return panel;
    }

    // Declared before the sound, so it is destroyed after it.
    test_support::DefaultFontEngine fonts;
    Sound sound; // outlives the window's panels: TearDown quits the window first
    TestWindow* window = nullptr;
    UIBackground* root = nullptr;
};

TEST_F(RowsPanel, OneRowPerRegisteredParameterWithLabelsOfOneWidth)
{
    struct Case {
        ProcessorClass id;
        std::vector<std::string> names; // as the modules register them
    };
    const Case cases[] = {
        {kClassVolume, {"Gain"}},
        {kClassEvenOddHarmonicsCC, {"Even Harmonics", "Odd Harmonics", "Other Partials"}},
        {kClassPitchBendCC, {"Pitch Bend Range", "Pitch Bend"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        UIParameterRowsPanel* panel = Show(c.id);
        // Fatal on purpose: the loop below indexes the names by row number.
        ASSERT_EQ(panel->Rows().CountItems(), int(c.names.size()));
        int longest = 0;
        PFont* system = fonts->GetSystemFont(); // one reference, given back below
        for (const std::string& name : c.names)
            longest = std::max(longest, fonts.Measure(name.c_str(), int(name.size()), system));
        if (system != nullptr)
            system->Release();
        // The width comes from the measured font, not from a constant. If the widest name measures
        // 90, the column has to be 90 + 16 = 106.
        EXPECT_EQ(panel->LabelWidth(), float(longest + 16));
        // -1 means no row seen yet; the first row then sets the width the others must match.
        float labelWidth = -1;
        for (int i = 0; i < panel->Rows().CountItems(); i++) {
            UIMIDIParameter* row = panel->Rows().ItemAt(i);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(std::string(row->Parameter()->Name().String()), c.names[i]);
            // Compares addresses: the row edits the module's own parameter object, in registration
            // order.
            EXPECT_EQ(row->Parameter(), panel->Processor()->parameters.ItemAt(i));
            const float width = row->Label()->Frame().Width();
            if (labelWidth < 0)
                labelWidth = width;
            EXPECT_EQ(width, labelWidth); // one column
        }
    }
}

// A module without parameters still has a body: its help text.
TEST_F(RowsPanel, ModulesWithoutParametersShowTheirHelpText)
{
    UIParameterRowsPanel* panel = Show(kClassPartialScope);
    ASSERT_EQ(panel->Processor()->parameters.CountItems(), 0);
    EXPECT_EQ(panel->Rows().CountItems(), 0);
    ASSERT_NE(panel->Body(), nullptr);
    std::vector<UIString*> texts;
    std::vector<UIElement*> pending{panel->Body()};
    // Walks the tree with a stack instead of recursion, starting with the body itself. The order
    // of visits does not matter, as exactly one text is expected.
    while (!pending.empty()) {
        UIElement* element = pending.back();
        pending.pop_back();
        if (auto* text = dynamic_cast<UIString*>(element))
            texts.push_back(text);
        for (int i = 0; i < element->CountChildren(); i++)
            pending.push_back(element->ChildAt(i));
    }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(PString(texts[0]->Text()), panel->Processor()->help_text);
    // Without this, two empty strings would satisfy the comparison above.
    EXPECT_FALSE(panel->Processor()->help_text.IsEmpty());

    // Adders and splitters keep their single image button.
    UIParameterRowsPanel* adder = Show(kClassAdder);
    EXPECT_EQ(adder->Body(), nullptr);
    EXPECT_EQ(adder->CountChildren(), 1);
}

// After a change made behind the panel's back every row shows the
// parameter again, its "M" button included.
TEST_F(RowsPanel, ProcessorInternalsChangedRefreshesEveryRow)
{
    UIParameterRowsPanel* panel = Show(kClassEvenOddHarmonicsCC);
    ASSERT_EQ(panel->Rows().CountItems(), 3);
    std::vector<UIButton*> buttons;
    std::vector<MIDIParameter*> parameters;
    for (int i = 0; i < 3; i++) {
        UIMIDIParameter* row = panel->Rows().ItemAt(i);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->AssignButton(), nullptr);
        ASSERT_NE(row->Parameter(), nullptr);
        buttons.push_back(row->AssignButton());
        parameters.push_back(row->Parameter());
        // The buttons start at 0, so the 1 expected later comes from the assignment.
        EXPECT_EQ(buttons[i]->State(), 0);
    }
    // Goes straight to the parameters, past the rows, so the buttons depend on the refresh call to
    // catch up.
    for (MIDIParameter* parameter : parameters)
        (void)parameter->AddMIDIController(7, 0);
    panel->ProcessorInternalsChanged();
    for (UIButton* button : buttons)
        EXPECT_EQ(button->State(), 1);
    // The way back matters too: a refresh that could only switch the buttons on would fail here.
    for (MIDIParameter* parameter : parameters)
        parameter->ResetMIDIControllers();
    panel->ProcessorInternalsChanged();
    for (UIButton* button : buttons)
        EXPECT_EQ(button->State(), 0);
}

} // namespace
