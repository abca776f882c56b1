/*
 * Opens the preset generation panel and its two options lists, works their controls and checks
 * what the editor's fields hold afterwards. One fixture opens the panel from a button it puts into
 * the window's root; the other uses the editor's own generate button. Toggle changes a box under
 * the view lock and reports after letting it go, while the last two tests press at the moment
 * another holder of the window link waits for that lock. The options lists are built without being
 * shown, so each test that prepares one also deletes it.
 */
#include "editor/presets/PresetGeneration.h"

#include "editor/shell/QorinEditor.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/PMessage.h"
#include "tests/editor/shell/EditorWindowFixture.h"
#include "tests/editor/shell/LinkOrder.h"
#include "tests/editor/shell/MainWindowFixture.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/Checked.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIScrollGroup.h"
#include "ui/sdl/UIKeyCodes.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UICheckBox.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UISliderControl.h"
#include "ui/window/UIWindowBase.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace preset_generation_popup_test
{

namespace pg = preset_generation;
using test_support::Checked;
using test_support::EditorInWindow;
using test_support::EditorWindowFixture;
using test_support::FindAll;
using test_support::UnderViewLock;
using test_support::WaitUntil;

// What a press reports: the button's change function, reached through a
// derived class as the button's own presses reach it.
struct ButtonReport : UIButton {
    // Calls the change function and leaves the button's state as it is, so a caller who wants a
    // change seen sets the state first, as Toggle does. A button without a function is passed
    // over.
    static void Report(UIButton* button)
    {
        // Named through the derived class, the member still has the type of a member of UIButton,
        // so the pointer works on any button and not just on a ButtonReport.
        UIButton::ChangeFunction UIButton::*member = &ButtonReport::fChangeFunction;
        if (button->*member)
            (button->*member)(button);
    }
};

// A std::string of its own, so that == in the callers compares characters and not pointers.
std::string LabelOf(UIButton* button)
{
    return button->Label().String();
}

// Takes the first button in FindAll's order whose whole label matches. A label that is not there
// gives nullptr, which the tests use as their check.
UIButton* ButtonLabelled(UIElement* tree, char const* label)
{
    for (UIButton* button : FindAll<UIButton>(tree))
        if (LabelOf(button) == label)
            return button;
    return nullptr;
}

// The pop-up's anchor in the window's root, as the status line's button.
class PresetGenerationPopupTest : public testing::Test
{
protected:
    PresetGenerationPopupTest()
    {
        anchor = new UIButton("Generate", 0u);
        anchor->SetFrame(PRect(200, 10, 240, 34));
        // The tree belongs to a live window, so the button is added under the view lock.
        UnderViewLock(fixture.window, [&] { fixture.root->AddElement(anchor); });
    }
    // The last of the layer roots is taken as the top one. With no layer open the result is
    // nullptr and not the window's own root.
    UIElement* TopLayer()
    {
        const std::vector<UIElement*> roots = fixture.LayerRoots();
        return roots.empty() ? nullptr : roots.back();
    }
    // Plays a sound of one queue of these classes.
    void Play(std::initializer_list<int> classes)
    {
        // A second Play in one test has to replace the first sound: the test that plays twice
        // expects two option sets afterwards, one for each class of its second list.
        fixture.manager.Reset();
        auto* queue = new ProcessorQueue();
        for (int id : classes)
            queue->AddProcessor(CreateProcessorForClass(static_cast<ProcessorClass>(id)), nullptr);
        // The sound is complete before the manager gets its channel, so nothing is added to it
        // once it can be played.
        auto* sound = new Sound();
        sound->AddProcessorQueue(queue);
        fixture.manager.AddChannel(new SoundChannel(0, sound));
    }
    // The change function runs after the lock is released and finds the new state already set.
    // IsEnabled is not asked, so a disabled button can be toggled too, which the dice check on the
    // Detune row uses.
    void Toggle(UIButton* button)
    {
        // A failed assertion returns from Toggle alone; the test that called it goes on.
        ASSERT_TRUE(fixture.window->LockViewHierarchy());
        // Any state other than 0 counts as on and becomes 0.
        button->SetStateInternal(button->State() != 0 ? 0 : 1);
        fixture.window->UnlockViewHierarchy();
        ButtonReport::Report(button);
    }

    EditorInWindow fixture;
    UIButton* anchor = nullptr;
};

TEST_F(PresetGenerationPopupTest, PopUpOffersGenerationAndMutationAndResetsItsButton)
{
    // Set to 1 beforehand, so that the 0 read at the end can only come from closing the pop-up.
    anchor->SetState(1);
    fixture.editor->fMutationAmount = 0.3f;
    fixture.editor->OpenPresetGenerationPanel(anchor);
    UIElement* layer = TopLayer();
    ASSERT_NE(layer, nullptr);
    for (char const* label : {"Generate New Preset!", "Generation Options...", "Mutate Preset By",
                              "Mutation Options..."})
        EXPECT_NE(ButtonLabelled(layer, label), nullptr) << label;
    std::vector<UISliderControl*> sliders = FindAll<UISliderControl>(layer);
    // Exactly one slider, so sliders[0] below is surely the mutation amount.
    ASSERT_EQ(sliders.size(), 1u);
    EXPECT_FLOAT_EQ(sliders[0]->Minimum(), 0.01f);
    EXPECT_FLOAT_EQ(sliders[0]->Maximum(), 1.0f);
    EXPECT_NEAR(sliders[0]->Value(), 0.3f, 1e-4f);
    ASSERT_TRUE(fixture.window->LockViewHierarchy());
    sliders[0]->SetValue(0.75f, 3);
    fixture.window->UnlockViewHierarchy();
    // The report is made by hand once the lock is free. The slider then holds 0.75, and the
    // editor's amount has to follow it from 0.3.
    sliders[0]->fChangeFunction(sliders[0], kActionChange);
    EXPECT_NEAR(fixture.editor->fMutationAmount, 0.75f, 1e-4f);

    fixture.window->CloseTopModalLayer();
    EXPECT_EQ(fixture.window->CountLayers(), 0);
    EXPECT_EQ(anchor->State(), 0);
}

TEST_F(PresetGenerationPopupTest, GenerationOptionsEditTheMaskAndTheList)
{
    // 14 is 2 + 4 + 8, bits 1 to 3, so configurations 1, 2 and 3 start out marked.
    fixture.editor->generation_layout = 14;
    UIElement* panel = fixture.editor->PrepareGenerationOptions();
    ASSERT_NE(panel, nullptr);

    // The configuration menu: three disabled headers and seventeen items,
    // marked as the mask says.
    std::vector<UIMenuField*> fields = FindAll<UIMenuField>(panel);
    ASSERT_EQ(fields.size(), 1u);
    UIPopUp* menu = &Checked(fields[0]->Menu());
    ASSERT_EQ(menu->CountItems(), 20);
    // The headers split the menu into items 1 to 4, 6 to 10 and 12 to 19: 4 + 5 + 8 = 17
    // configurations.
    const int headers[] = {0, 5, 11};
    // Counts the items that are not headers, so it falls behind i: item 6 is configuration 4, item
    // 12 is configuration 9.
    int configuration = 0;
    for (int i = 0; i < 20; i++) {
        UIMenuItem* item = &Checked(menu->ItemAt(i));
        const bool header = i == headers[0] || i == headers[1] || i == headers[2];
        EXPECT_EQ(item->IsEnabled(), !header) << i;
        if (header)
            continue;
        EXPECT_EQ(std::string(item->Label().String()), pg::ConfigurationAt(configuration).label);
        EXPECT_EQ(item->IsMarked(), configuration >= 1 && configuration <= 3) << configuration;
        configuration++;
    }
    EXPECT_EQ(std::string(Checked(menu->ItemAt(0)).Label().String()), "Simple Linear:");
    EXPECT_EQ(std::string(Checked(menu->ItemAt(5)).Label().String()), "2 Sources, 1 ADSR:");
    EXPECT_EQ(std::string(Checked(menu->ItemAt(11)).Label().String()), "2 Sources, 2 ADSRs:");
    // A pick of a marked item clears its bit, of an unmarked one sets it.
    UIMenuItem* second = &Checked(menu->ItemAt(2)); // configuration 1, marked
    second->ItemCallback()(second);
    // Bit 1 taken from 14 leaves 4 + 8 = 12; the marks of configurations 2 and 3 stay.
    EXPECT_EQ(fixture.editor->generation_layout, 12);
    UIMenuItem* last = &Checked(menu->ItemAt(19)); // configuration 16
    last->ItemCallback()(last);
    EXPECT_EQ(fixture.editor->generation_layout, 12 | 1 << 16);

    // One row per entry, each led by its check box.
    std::vector<UICheckBox*> boxes = FindAll<UICheckBox>(panel);
    // One check box for each of the 32 list entries and no more, so the hear and dice toggles in
    // the rows must be plain buttons.
    ASSERT_EQ(boxes.size(), 32u);
    UICheckBox* envelope = nullptr;
    UICheckBox* detune = nullptr;
    for (UICheckBox* box : boxes) {
        if (LabelOf(box) == "ADSR Envelope")
            envelope = box;
        if (LabelOf(box) == "Detune")
            detune = box;
    }
    ASSERT_NE(envelope, nullptr);
    ASSERT_NE(detune, nullptr);
    EXPECT_EQ(envelope->State(), 1);
    EXPECT_FALSE(envelope->IsEnabled()) << "the envelope cannot be unticked";

    // Unticking Detune clears its bit 31 and disables its two toggles.
    auto entryOf = [&](int id) {
        // Searched anew at each call, because the toggles rewrite the entries and a copy taken
        // earlier would be stale.
        for (int i = 0; i < fixture.editor->fGenerationIDs.CountItems(); i++)
            if (pg::EntryClass(fixture.editor->fGenerationIDs[i]) == id)
                return fixture.editor->fGenerationIDs[i];
        // A class that is not listed reads as 0. The final check wants a bit set, so it would fail
        // then.
        return 0u;
    };
    // The box's parent is its row. A check box is itself a button, so it is left out when the
    // row's toggles are gathered.
    UIElement* row = detune->Parent();
    std::vector<UIButton*> toggles;
    for (UIButton* button : FindAll<UIButton>(row))
        if (button != detune)
            toggles.push_back(button);
    ASSERT_EQ(toggles.size(), 2u) << "hear and dice";
    Toggle(detune);
    EXPECT_EQ(entryOf(kClassDetune) & pg::kUsable, 0u);
    for (UIButton* toggle : toggles)
        EXPECT_FALSE(toggle->IsEnabled());
    // The dice toggle clears bit 29.
    Toggle(toggles[1]);
    EXPECT_EQ(entryOf(kClassDetune) & pg::kAllowRandom, 0u);
    // The hear bit survives the dice toggle, which shows that the second toggle is the dice and
    // that each writes its own bit.
    EXPECT_NE(entryOf(kClassDetune) & pg::kAllowPreset, 0u);
    delete panel;
}

TEST_F(PresetGenerationPopupTest, MutationOptionsListModulesWithPresetsAndFollowTheBoxes)
{
    Play({kClassSimpleWaveforms, kClassFilterCC, kClassDetune});
    // The update comes first: it makes the option sets for the sound now playing, and preparing
    // the list then writes its boxes into those sets.
    fixture.editor->UpdateMutationOptions();
    UIElement* panel = fixture.editor->PrepareMutationOptions();
    std::vector<UICheckBox*> boxes = FindAll<UICheckBox>(panel);
    ASSERT_FALSE(boxes.empty());
    UICheckBox* filter = nullptr;
    for (UICheckBox* box : boxes)
        if (LabelOf(box) == "Filter CC")
            filter = box;
    ASSERT_NE(filter, nullptr);
    // The sets follow the order of the modules: Waveforms is item 0, Filter CC item 1.
    ProcessorMutateOption* set = &Checked(fixture.editor->fMutateOptions.ItemAt(1));
    ASSERT_EQ(set->module_box, filter);
    ASSERT_FALSE(set->parameter_elements.IsEmpty());

    Toggle(filter);
    EXPECT_FALSE(set->enabled);
    EXPECT_FALSE(Checked(set->preset_box).IsEnabled());
    EXPECT_FALSE(Checked(set->parameter_box).IsEnabled());
    for (int i = 0; i < set->parameter_elements.CountItems(); i++)
        EXPECT_FALSE(Checked(set->parameter_elements.ItemAt(i)).IsEnabled());

    // With the module ticked again, unticking its parameter box closes the single parameters but
    // leaves the preset box open; unticking the module above closed them all.
    Toggle(filter);
    Toggle(static_cast<UIButton*>(set->parameter_box));
    EXPECT_FALSE(set->allow_parameter_changes);
    EXPECT_TRUE(Checked(set->preset_box).IsEnabled());
    for (int i = 0; i < set->parameter_elements.CountItems(); i++)
        EXPECT_FALSE(Checked(set->parameter_elements.ItemAt(i)).IsEnabled());

    // A parameter box writes its option.
    Toggle(static_cast<UIButton*>(set->parameter_box));
    // Elements and options run side by side: box 0 writes option 0.
    auto* first = static_cast<UIButton*>(&Checked(set->parameter_elements.ItemAt(0)));
    Toggle(first);
    EXPECT_EQ(Checked(set->parameter_options.ItemAt(0)).enabled, 0);
    delete panel;
}

// "Mutation Options" stays open beside the pop-up's buttons: a sound
// replaced and the options updated meanwhile ("Mutate Preset By" after a
// restored state) must leave the shown boxes something to write to.
TEST_F(PresetGenerationPopupTest, MutationOptionsShownOutliveTheModulesTheyNamed)
{
    Play({kClassSimpleWaveforms, kClassFilterCC});
    fixture.editor->UpdateMutationOptions();
    UIElement* panel = fixture.editor->PrepareMutationOptions();
    std::vector<UICheckBox*> boxes = FindAll<UICheckBox>(panel);
    ASSERT_GE(boxes.size(), 2u);

    // The panel from the first sound is still alive here, and its boxes refer to the sets made for
    // that sound.
    Play({kClassSimpleWaveforms, kClassDetune});
    fixture.editor->UpdateMutationOptions();
    // Each old box reports after its module is gone. The sets it writes to must still exist, which
    // is why the update retires them instead of deleting them.
    for (UICheckBox* box : boxes)
        Toggle(box);
    // Two sets for the new sound, Waveforms and Detune; the old ones are not counted among them.
    ASSERT_EQ(fixture.editor->fMutateOptions.CountItems(), 2);
    EXPECT_FALSE(fixture.editor->fRetiredMutateOptions.empty());

    // Once no list is shown, the next update lets the old sets go.
    delete panel;
    // The retired sets go at an update and not when the panel is deleted, so a second update is
    // needed here.
    fixture.editor->UpdateMutationOptions();
    EXPECT_TRUE(fixture.editor->fRetiredMutateOptions.empty());
}

// Two "Mutation Options" lists at once: the one built last names its boxes
// in the sets; the first, still shown after the second went, changes only
// its own.
TEST_F(PresetGenerationPopupTest, AnEarlierOptionsListChangesOnlyItsOwnBoxes)
{
    Play({kClassSimpleWaveforms, kClassFilterCC});
    fixture.editor->UpdateMutationOptions();
    UIElement* first = fixture.editor->PrepareMutationOptions();
    // Building the second list puts its boxes into the sets, and deleting it at once takes those
    // boxes away. A toggle in the first list must therefore find its boxes without the sets.
    delete fixture.editor->PrepareMutationOptions();
    UICheckBox* filter = nullptr;
    for (UICheckBox* box : FindAll<UICheckBox>(first))
        if (LabelOf(box) == "Filter CC")
            filter = box;
    ASSERT_NE(filter, nullptr);
    Toggle(filter);
    ProcessorMutateOption& set = Checked(fixture.editor->fMutateOptions.ItemAt(1));
    EXPECT_FALSE(set.enabled);
    int disabled = 0;
    for (UICheckBox* box : FindAll<UICheckBox>(first))
        disabled += box->IsEnabled() ? 0 : 1;
    // A lower bound, because the module's single parameter boxes may be disabled along with the
    // two.
    EXPECT_GE(disabled, 2) << "the first list's own preset and parameter boxes";
    delete first;
}

// The status line's button and the empty canvas's link open the pop-up.
class PresetGenerationStatusLineTest : public EditorWindowFixture
{
};

// The message goes straight to the editor, without a press. The button's state follows the pop-up:
// 1 while it is open, 0 once it is closed.
TEST_F(PresetGenerationStatusLineTest, GnPrOpensThePopUpUnderTheGenerateButton)
{
    QorinEditor* editor = OpenEditor();
    ASSERT_NE(editor->fGenerateButton, nullptr);
    PMessage message(0x476E5072u); // 'GnPr'
    EXPECT_TRUE(editor->MessageReceived(&message));
    ASSERT_GE(Window()->CountLayers(), 1);
    EXPECT_EQ(editor->fGenerateButton->State(), 1);
    Window()->CloseTopModalLayer();
    EXPECT_EQ(editor->fGenerateButton->State(), 0);
}

TEST_F(PresetGenerationStatusLineTest, ControlClickGeneratesAtOnce)
{
    QorinEditor* editor = OpenEditor();
    // The looper publishes the generated sound (it may run already).
    (void)Window()->Run();
    Window()->RunMainThreadPass();
    fSoundManager.SetSamplingRate(1000);
    // A name set apart, so that "Generated" further down can only come from this generation.
    editor->ChangeCurrentPreset([&](SynthPreset& preset) { preset.name = "Before"; });
    ASSERT_TRUE(Window()->LockViewHierarchy());
    // Copied under the lock, because layout may change the frame; the press below then works on
    // the copy.
    const PPoint centre = editor->fGenerateButton->Frame().Center();
    Window()->UnlockViewHierarchy();
    // The modifier stays set until the script has been replayed, so that the press is handled with
    // Control still down.
    Window()->SetCurrentModifiers(UI_MOD_CONTROL);
    Window()->Press(centre, 1, UI_MOD_CONTROL).ReleaseButtons(centre);
    Window()->ReplayScript();
    Window()->SetCurrentModifiers(0);
    ASSERT_TRUE(WaitUntil([&] { return !editor->GenerationRunning(); }));
    // The end of the run is not taken as proof that the looper has published, so the name is
    // waited for separately.
    ASSERT_TRUE(WaitUntil(
        [&] { return std::string(editor->CurrentPresetCopy().name.String()) == "Generated"; }));
    EXPECT_EQ(editor->fGenerateButton->State(), 0);
    EXPECT_EQ(Window()->CountLayers(), 0) << "no pop-up";
}

// The button reports on the input thread under the view lock, while the
// status line's updater takes the window link and then waits for that lock:
// generating from the button must not wait for the link.
TEST_F(PresetGenerationStatusLineTest, ControlClickDoesNotWaitForTheWindowLink)
{
    QorinEditor* editor = OpenEditor();
    (void)Window()->Run();
    Window()->RunMainThreadPass();
    fSoundManager.SetSamplingRate(1000);
    test_support::PressWhileTheLinkWaitsForTheViewLock(editor, Window(), [&] {
        Window()->SetCurrentModifiers(UI_MOD_CONTROL);
        editor->fGenerateButton->DoPress(1);
        Window()->SetCurrentModifiers(0);
    });
    // The run is waited out before the fixture is taken down.
    EXPECT_TRUE(WaitUntil([&] { return !editor->GenerationRunning(); }));
}

// The pop-up's mutate button reports under the view lock too: mutating
// from it must not wait for the link either.
TEST_F(PresetGenerationStatusLineTest, MutateDoesNotWaitForTheWindowLink)
{
    QorinEditor* editor = OpenEditor();
    (void)Window()->Run();
    Window()->RunMainThreadPass();
    (void)fSoundManager.CreatePresetWithAPartialSource();
    // The sound was made behind the editor's back, so the editor is brought up to date before the
    // panel opens.
    editor->UpdateEditorForPreset();
    editor->OpenPresetGenerationPanel(editor->fGenerateButton);
    ASSERT_TRUE(Window()->LockViewHierarchy());
    UIButton* mutate = nullptr;
    if (UIWindowBase::layer_info* top = Window()->LayerAt(Window()->CountLayers() - 1))
        mutate = ButtonLabelled(top->root, "Mutate Preset By");
    Window()->UnlockViewHierarchy();
    // Asserted after the unlock: a failure returns from the test at once and would otherwise leave
    // the view lock held.
    ASSERT_NE(mutate, nullptr);
    test_support::PressWhileTheLinkWaitsForTheViewLock(editor, Window(),
                                                       [&] { ButtonReport::Report(mutate); });
    Window()->CloseTopModalLayer();
}

} // namespace preset_generation_popup_test
