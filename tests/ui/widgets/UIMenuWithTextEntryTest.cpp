/*
 * Checks that a menu field and a text field behave as one value: a preset is marked in the menu,
 * and any other value marks the closing item and brings up the text field. The first test builds
 * groups without a window and reads their state straight after construction. The fixture tests
 * place a group in a shown window and drive it from both ends: a scripted presenter decides what
 * the opened menu answers, and mouse and key input opens the menu or edits the text. Results are
 * read from the group's value and from a log written by its change function, so missing or doubled
 * notifications show up.
 */
#include "ui/widgets/UIMenuWithTextEntry.h"

#include "framework/ApplicationKit/DataItem.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/ui/MenuPresenterScope.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/elements/UIElementWindow.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UITextControl.h"
#include "ui/window/UIFlyingTextControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::EventLog;
using test_support::PresenterScope;
using test_support::WaitForInputIdle;

using Lines = std::vector<std::string>;

// "Label", "Label*" (marked) or "-" for each item; the payload after '='
// when it differs from the label.
std::string TextEntryMenu(UIPopUp* menu)
{
    std::string out;
    // There is no item count here: the loop ends when ItemAt answers null for the index one past
    // the last item.
    for (int i = 0; UIMenuItem* item = menu->ItemAt(i); i++) {
        std::string text = item->Label().String();
        const char* payload = item->Data().GetString();
        // The null test has to come first, because comparing a std::string with a null pointer is
        // undefined. The closing item has label "Other..." and payload "other", so it comes out as
        // "Other...=other".
        if (payload != nullptr && text != payload)
            text += std::string("=") + payload;
        if (item->IsMarked())
            text += "*";
        out += (i > 0 ? " " : "") + text;
    }
    return out;
}

bool TextFieldShown(UIMenuWithTextEntry& entry)
{
    return !entry.TextField()->IsHiddenComparedTo(nullptr);
}

TEST(UIMenuWithTextEntryModel, TheValueMarksItsPresetOrTheLastItem)
{
    // Declared ahead of the widgets so that it outlives them, since locals are destroyed in
    // reverse order.
    DefaultFontEngine engine;
    struct Case {
        const char* name;
        const char* value;
        const char* otherLabel;
        const char* menu;
        bool shown;
        const char* menuText;
    };
    // "Beta" equals a label, so that item gets the mark and the text field stays hidden. "Gamma"
    // equals none, so the closing item gets the mark and the field appears, whatever the caption
    // reads.
    const Case cases[] = {
        {"a preset", "Beta", "", "Alpha Beta* - Other...=other", false, "Beta"},
        {"no preset", "Gamma", "", "Alpha Beta - Other...=other*", true, "Other..."},
        {"another caption", "Gamma", "Custom", "Alpha Beta - Custom=other*", true, "Custom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIMenuWithTextEntry entry(TArrayInit<const char*>({"Alpha", "Beta"}), PString(c.value),
                                  PString("custom"), PString(c.otherLabel));
        EXPECT_EQ(TextEntryMenu(entry.MenuField()->Menu()), c.menu);
        EXPECT_EQ(TextFieldShown(entry), c.shown);
        // The text field holds the value even while hidden, as in the "Beta" row.
        EXPECT_EQ(std::string(entry.TextField()->String().String()), c.value);
        // The closed menu displays the label of the marked item, not the value: for "Gamma" it
        // reads "Other...".
        EXPECT_EQ(std::string(entry.MenuField()->MenuLabel().String()), c.menuText);
        EXPECT_EQ(entry.CountChildren(), 2);
    }

    // Items that carry a payload of their own match by it, every match is
    // marked.
    UIMenuWithTextEntry entry(
        [](UIPopUp* menu) {
            // The label differs from the value, so only the payload can give this item its mark.
            // The next item is built without a payload and matches by its label.
            menu->AddItem(new UIMenuItem("CD quality", DataItem(PString("44100"))));
            menu->AddItem(new UIMenuItem("44100", 0u));
        },
        PString("44100"), PString(), PString());
    EXPECT_EQ(TextEntryMenu(entry.MenuField()->Menu()),
              "CD quality=44100* 44100* - Other...=other");
    EXPECT_FALSE(TextFieldShown(entry));
}

// The group is the root of a shown 300 x 40 window, laid out by a main
// thread pass.
class UIMenuWithTextEntryInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = new test_support::TestWindow(300, 40);
        // When this fails, gtest skips the test body but still runs TearDown. The scope is empty
        // then, and resetting an empty unique_ptr does nothing.
        ASSERT_NE(window->Run(), 0);
        presenter = std::make_shared<test_support::TitlePresenter>();
        scope = std::make_unique<PresenterScope>(presenter);
    }
    void TearDown() override
    {
        scope.reset();
        window->Quit();
    }
    void Show(UIMenuWithTextEntry* group)
    {
        entry = group;
        // Installed after construction, so the log holds only changes made from here on and not
        // the initial value.
        entry->SetChangeFunction([this](UIMenuWithTextEntry* e) {
            log.Add(std::string("changed ") + e->Value().String());
        });
        window->SetRootElement(entry, false, true, false);
        window->OpenWindow();
        // Pick and the click into the text field take their positions from element frames, so the
        // layout must have run before either.
        window->RunMainThreadPass();
    }
    void Pick(const char* title)
    {
        // The answer must be set before the click, because the menu asks the presenter while that
        // click is being handled.
        presenter->Answer(title);
        const PRect box = entry->MenuField()->Frame();
        const PPoint at((box.left + box.right) / 2, (box.top + box.bottom) / 2);
        window->Press(at).ReleaseButtons(at);
        window->ReplayScript();
        // The pick is carried out during input handling, so the value may be read only once that
        // has gone idle.
        WaitForInputIdle(window);
        window->RunMainThreadPass();
    }

    DefaultFontEngine engine;
    EventLog log;
    test_support::TestWindow* window = nullptr;
    UIMenuWithTextEntry* entry = nullptr;
    std::shared_ptr<test_support::TitlePresenter> presenter;
    std::unique_ptr<PresenterScope> scope;
};

TEST_F(UIMenuWithTextEntryInput, PicksSetTheValueAndShowOrHideTheField)
{
    Show(new UIMenuWithTextEntry(TArrayInit<const char*>({"Alpha", "Beta"}), PString("Beta"),
                                 PString("custom"), PString()));
    struct Step {
        const char* pick;
        const char* value;
        bool shown;
        const char* field;
    };
    // The second row's "typed" shows that picking a preset leaves the hidden field's text alone:
    // step one puts "custom" there, the test overwrites it, "Alpha" does not touch it, and step
    // three writes "custom" again.
    const Step steps[] = {
        {"Other...", "custom", true, "custom"},
        {"Alpha", "Alpha", false, "typed"},
        {"Other...", "custom", true, "custom"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.pick);
        Pick(s.pick);
        EXPECT_EQ(std::string(entry->Value().String()), s.value);
        EXPECT_EQ(TextFieldShown(*entry), s.shown);
        EXPECT_EQ(std::string(entry->TextField()->String().String()), s.field);
        EXPECT_EQ(std::string(entry->MenuField()->MenuLabel().String()), s.pick);
        if (s.shown) {
            // Something else typed meanwhile; the next pick of the last item
            // brings the custom text back.
            UIViewLock lock(window);
            // Setting the text from code is no change of value: the log ends with one line for
            // each pick and none for this call.
            entry->TextField()->SetText("typed");
        }
    }
    EXPECT_EQ(log.Lines(), (Lines{"changed custom", "changed Alpha", "changed custom"}));
}

TEST_F(UIMenuWithTextEntryInput, EnterInTheFieldTakesItsText)
{
    Show(new UIMenuWithTextEntry(TArrayInit<const char*>({"Alpha"}), PString("Zeta"), PString(),
                                 PString()));
    ASSERT_TRUE(TextFieldShown(*entry));
    const PRect box = entry->TextField()->TextBox();
    // Three units inside the left edge of the text box, so the click lands in the text area and
    // starts an edit.
    const PPoint at(box.left + 3, (box.top + box.bottom) / 2);
    window->Press(at).ReleaseButtons(at);
    window->ReplayScript();
    WaitForInputIdle(window);
    window->RunMainThreadPass();
    auto edit = window->CurrentEditControl();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(std::string(window->GetCurrentlyEditedText().String()), "Zeta");
    // The value ends as "Omega" alone, so the text given here replaces the whole of "Zeta" instead
    // of being inserted into it.
    edit->GrabText("Omega");
    edit->GrabKey(test_support::kReturn, 0, 0);
    EXPECT_EQ(std::string(entry->Value().String()), "Omega");
    EXPECT_EQ(log.Lines(), Lines{"changed Omega"});
}

// The filler runs every time the menu opens: what it adds later is offered
// at once, marked when it is the value.
TEST_F(UIMenuWithTextEntryInput, FillerRebuildsTheMenuAtEveryOpening)
{
    // Shared with the filler by value, because the group keeps the filler and can outlive this
    // test body: the window quits only in TearDown.
    auto presets = std::make_shared<std::vector<std::string>>(Lines{"One"});
    Show(new UIMenuWithTextEntry(
        [presets](UIPopUp* menu) {
            for (const std::string& preset : *presets)
                menu->AddItem(new UIMenuItem(preset.c_str(), 0u));
        },
        PString("Two"), PString("x"), PString("More")));
    EXPECT_TRUE(TextFieldShown(*entry));
    // Nothing tells the group about the new preset; the next opening finds it by running the
    // filler again.
    presets->push_back("Two");
    Pick("Two");
    EXPECT_EQ(presenter->Shown(), (Lines{"One", "Two", "-", "More"}));
    EXPECT_EQ(std::string(entry->Value().String()), "Two");
    EXPECT_FALSE(TextFieldShown(*entry));
    presets->push_back("Three");
    Pick("");
    EXPECT_EQ(presenter->Shown(), (Lines{"One", "Two", "Three", "-", "More"}));
    // The rebuild made new items, so the mark on "Two" was set again from the value. This opening
    // reported no change, as the single log line shows.
    EXPECT_EQ(TextEntryMenu(entry->MenuField()->Menu()), "One Two* Three - More=other");
    EXPECT_EQ(log.Lines(), Lines{"changed Two"});
}

} // namespace
