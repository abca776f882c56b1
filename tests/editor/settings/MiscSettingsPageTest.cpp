/*
 * Checks the Miscellaneous settings page against the editor's variables, the stored settings and
 * the window, and then the loading of preferences and the audio menus without a page. The page
 * tests open the editor with chosen settings, find a control by its row label, operate it and
 * compare the variable behind it; where the saved result matters, they close the editor before
 * reading the "Editor" message. The preference tests make an editor straight from such a message
 * and release it before reading back. The menu tests turn a built pop-up into plain entries and
 * compare these with a list.
 */
#include "editor/settings/AudioSettingsMenus.h"
#include "editor/settings/PresetAuthorName.h"
#include "editor/shell/EditorSharedPreferences.h"
#include "editor/shell/QorinEditor.h"

#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "presets/HardwareID.h"
#include "tests/editor/settings/MiscSettingsPageFixture.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/containers/UITabGroup.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIStringItem.h"
#include "ui/widgets/PreferenceCollection.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/window/UIWindowBase.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using test_support::FindAll;
using test_support::RowLabel;
using test_support::TestWindow;

class MiscSettingsPageTest : public test_support::MiscSettingsPageFixture
{
};

// The author name expected when the settings hold no acceptable one: "User" and the hardware ID in
// upper-case hex, so an ID of 0x1A2B gives "User1A2B".
std::string DerivedUserName()
{
    // Four letters, at most eight hex digits of a 32-bit value and the terminator take 13 bytes,
    // so the name is not cut.
    char text[16];
    std::snprintf(text, sizeof text, "User%X", static_cast<unsigned>(GetVaxoHardwareID()));
    return text;
}

// --- the rows ----------------------------------------------------------------------------

struct ExpectedRow {
    const char* header; // the group the row sits under
    const char* label;  // null: the header row itself
};

// The page as the settings screen shows it to a new user.
constexpr ExpectedRow kNewUserRows[] = {
    {"Presets", nullptr},
    {"Presets", "Preset author name (embedded in presets):"},
    {"Presets", "Load online presets:"},
    {"Presets", "Preset repository:"},
    {"Presets", "Replace ADSR attack level in loaded presets:"},
    {"Editing", nullptr},
    {"Editing", "Center layout when:"},
    {"Editing", "Make detached editors always on top:"},
    {"Editing", "Default maximum LFO rate in editors:"},
    {"Editing", "Default volume for new presets:"},
    {"Editing", "Show partial amplitude as dB:"},
    {"Editing", "Maximum amplitude dB:"},
    {"Editing", "dB's to display for partial amplitude:"},
    {"Editing", "Increase slider precision:"},
    {"Editing", "Automatically enable live mode:"},
    {"Help", nullptr},
    {"Help", "Enable pop-up help"},
    {"Help", "Pop-up help delay"},
    {"Experimental Features", nullptr},
    {"Experimental Features", "Enable 'Noise Editor' module:"},
};

// Walks the list once and remembers the latest header row, so that each labelled row is checked to
// be a child of the header above it. The expected rows must therefore begin with a header. A
// failed ASSERT ends only this function; the calling test goes on.
void ExpectRows(UIList* list, std::vector<ExpectedRow> const& expected)
{
    ASSERT_NE(list, nullptr);
    // Equal counts are required first, because the loop uses the list's index to read the expected
    // rows.
    ASSERT_EQ(list->CountItems(), static_cast<int>(expected.size()));
    UIListItem* header = nullptr;
    for (int i = 0; i < list->CountItems(); i++) {
        ExpectedRow const& want = expected[static_cast<std::size_t>(i)];
        SCOPED_TRACE(std::string(want.header) + " / " + (want.label ? want.label : "(header)"));
        UIListItem* row = list->ItemAt(i);
        ASSERT_NE(row, nullptr);
        if (want.label == nullptr) {
            auto* text = dynamic_cast<UIStringItem*>(row);
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text->Text(), want.header);
            EXPECT_EQ(row->OutlineLevel(), 0);
            EXPECT_FALSE(row->IsSelectable());
            header = row;
            continue;
        }
        EXPECT_EQ(row->ParentItem(), header);
        ASSERT_NE(row->Element(), nullptr);
        EXPECT_EQ(RowLabel(row->Element()), want.label);
    }
}

TEST_F(MiscSettingsPageTest, GroupsAndRowsFollowInThePagesOrder)
{
    // An empty message stands for a user without stored settings; the fixture adds only the flag
    // for the welcome message.
    OpenWith(PMessage());
    ExpectRows(PageList(),
               std::vector<ExpectedRow>(std::begin(kNewUserRows), std::end(kNewUserRows)));
    auto* field = Control<UITextControl>("Preset author name (embedded in presets):");
    ASSERT_NE(field, nullptr);
    // No name is stored, so the field has to show the derived one.
    EXPECT_EQ(field->String(), PString(DerivedUserName().c_str()));
    // Beside the attack-level choice, the transfer-curve button.
    std::vector<UIButton*> curve;
    for (UIButton* button : FindAll<UIButton>(Row("Replace ADSR attack level in loaded presets:")))
        if (button->Label() == "M")
            curve.push_back(button);
    ASSERT_EQ(curve.size(), 1u);
    EXPECT_STREQ(curve.front()->HelpText(),
                 "Transfer function.\nSpecify how Note On Velocity affects ADSR Attack Level.");
}

TEST_F(MiscSettingsPageTest, ExpertSettingsAddTheResolutionWhichSetsTheRenderSlice)
{
    PMessage stored;
    stored.AddInt32("allow_showing_expert_settings", 1);
    // 64 lies within the box's range of 1 to 200, so it must be shown unchanged.
    stored.AddInt32("rendering_granularity", 64);
    OpenWith(stored);
    // Presets takes five rows with its header and Editing ten, so Help stands at index 15, and
    // inserting there puts the new group just before it.
    std::vector<ExpectedRow> rows(std::begin(kNewUserRows), std::end(kNewUserRows));
    // After the Editing group, before Help.
    rows.insert(rows.begin() + 15, {{"Rendering", nullptr}, {"Rendering", "Resolution:"}});
    ExpectRows(PageList(), rows);

    auto* resolution = Control<UIValueSelector<int>>("Resolution:");
    ASSERT_NE(resolution, nullptr);
    EXPECT_EQ(resolution->fValue, 64);
    EXPECT_EQ(resolution->fMinimum, 1);
    EXPECT_EQ(resolution->fMaximum, 200);
    // Required here because the loop below calls it directly.
    ASSERT_TRUE(resolution->fChangedFunction);
    // Every gesture of the box sets its value, then reports.
    for (auto [typed, expected] : {std::pair{37, 37}, std::pair{500, 200}, std::pair{0, 1}}) {
        SCOPED_TRACE(typed);
        // The range shows in the results: 37 passes, 500 ends as 200 and 0 ends as 1.
        resolution->SetValue(typed);
        resolution->fChangedFunction(resolution);
        EXPECT_EQ(fEditor->rendering_granularity, expected);
        // The limited value must reach the sound manager as well as the preference, or the setting
        // would change without affecting the rendering.
        EXPECT_EQ(fSoundManager.render_slice, expected);
    }
}

// --- every row writes its preference -----------------------------------------------------

enum class Operate { kPick, kFloat };

// One row, operated once. `how` decides whether `pick` or `typed` is used, and `isFloat` the type
// with which the stored setting is read. `key` names both the variable and the setting, and
// `expected` is a double so that whole numbers and -12.5 fit the same field.
struct WriteCase {
    const char* label;
    Operate how;
    int pick;    // kPick: the menu entry chosen
    float typed; // kFloat: the value set in the box
    const char* key;
    double expected; // the variable and the stored setting afterwards
    bool isFloat;
};

// Each choice differs from the default (the preference table), so that a
// row writing nothing fails.
constexpr WriteCase kWriteCases[] = {
    {"Load online presets:", Operate::kPick, 0, 0, "load_online_presets", 0, false},
    {"Replace ADSR attack level in loaded presets:", Operate::kPick, 0, 0,
     "replace_attack_level_in_adsr", 0, false},
    // 31 with "Connection" (4) toggled off.
    {"Center layout when:", Operate::kPick, 2, 0, "auto_center", 27, false},
    {"Make detached editors always on top:", Operate::kPick, 0, 0, "detached_editors_always_on_top",
     0, false},
    {"Default maximum LFO rate in editors:", Operate::kFloat, 0, 42, "max_lfo_rate", 42, true},
    {"Default volume for new presets:", Operate::kFloat, 0, -12.5f, "default_preset_volume_db",
     -12.5, true},
    {"Show partial amplitude as dB:", Operate::kPick, 1, 0, "use_dB_for_amplitude", 1, false},
    {"Maximum amplitude dB:", Operate::kPick, 2, 0, "dB_for_maximum_amplitude", 80, false},
    {"dB's to display for partial amplitude:", Operate::kPick, 2, 0,
     "number_of_decibels_to_display", 100, false},
    {"Increase slider precision:", Operate::kPick, 1, 0, "midi_slider_precision_mode", 1, false},
    {"Automatically enable live mode:", Operate::kPick, 1, 0, "auto_enable_live_mode", 1, false},
    {"Enable pop-up help", Operate::kPick, 0, 0, "pref_enable_popup_help", 0, false},
    {"Pop-up help delay", Operate::kPick, 2, 0, "pref_popup_help_delay", 2, false},
    {"Enable 'Noise Editor' module:", Operate::kPick, 1, 0, "exp_enable_noise_editor", 1, false},
};

// Reads the variable behind a setting directly, so that a row's effect is seen before anything is
// saved. Some variables belong to the editor and others are reached without it, which is why each
// key has its own branch; a new key in kWriteCases needs one here too.
double BoundValue(QorinEditor* editor, const char* key)
{
    const std::string k = key;
    if (k == "load_online_presets")
        return editor->load_online_presets;
    if (k == "replace_attack_level_in_adsr")
        return editor->replace_attack_level_in_adsr;
    if (k == "auto_center")
        return editor->auto_center;
    if (k == "detached_editors_always_on_top")
        return editor->detached_editors_always_on_top;
    if (k == "max_lfo_rate")
        return max_lfo_rate;
    if (k == "default_preset_volume_db")
        return editor->default_preset_volume_db;
    if (k == "use_dB_for_amplitude")
        return use_dB_for_amplitude;
    if (k == "dB_for_maximum_amplitude")
        return dB_for_maximum_amplitude;
    if (k == "number_of_decibels_to_display")
        return number_of_decibels_to_display;
    if (k == "midi_slider_precision_mode")
        return midi_slider_precision_mode;
    if (k == "auto_enable_live_mode")
        return editor->auto_enable_live_mode;
    if (k == "pref_enable_popup_help")
        return editor->pref_enable_popup_help;
    if (k == "pref_popup_help_delay")
        return editor->pref_popup_help_delay;
    if (k == "exp_enable_noise_editor")
        return editor->exp_enable_noise_editor;
    // An unknown key fails by itself, and the returned number matches no expected value, so the
    // caller's comparison fails as well.
    ADD_FAILURE() << "no variable for " << key;
    return -1e9;
}

TEST_F(MiscSettingsPageTest, EveryRowWritesItsPreferenceAndTheSettingsKeepIt)
{
    // A repository, so that "Load online presets" is a choice to make.
    PMessage withRepository;
    withRepository.AddString("preset_repository_url", "https://presets.example.org/vaxo");
    QorinEditor* editor = OpenWith(withRepository);
    // Every generated row has a case here.
    PreferenceCollection* items = PreferenceCollection::Of(editor);
    ASSERT_NE(items, nullptr);
    // This catches a preference added without a case. The opposite, a case whose row is gone,
    // fails in the next loop, where its control is not found.
    for (int i = 0; i < items->CountItems(); i++) {
        PreferenceCollectionItem const* item = items->ItemAt(i);
        ASSERT_NE(item, nullptr);
        std::string const label = item->fLabel.String();
        bool covered = false;
        for (WriteCase const& c : kWriteCases)
            covered = covered || label == c.label;
        EXPECT_TRUE(covered) << label;
    }

    // The cases share one open editor and the settings are read after the last of them, so a row
    // that overwrote the preference of an earlier one would be caught in the second loop.
    for (WriteCase const& c : kWriteCases) {
        SCOPED_TRACE(c.label);
        // The kind of control is found by trial: a float box where the case says so, otherwise a
        // UIUniversalController, otherwise its int template. If none fits, Pick fails on the null
        // control.
        if (c.how == Operate::kFloat) {
            auto* box = Control<UIValueSelector<float>>(c.label);
            ASSERT_NE(box, nullptr);
            // Setting the value must be enough to write the preference; unlike in the Resolution
            // test, no callback is called by hand.
            box->SetValue(c.typed);
        } else if (auto* chooser = Control<UIUniversalController>(c.label)) {
            Pick(chooser, c.pick);
        } else {
            Pick(Control<UIUniversalControllerT<int>>(c.label), c.pick);
        }
        // Exact comparison works because 42, -12.5 and the whole numbers in the table all have
        // exact float values.
        EXPECT_EQ(BoundValue(editor, c.key), c.expected);
    }

    // Closed before the lookup, so that the message read below is what the editor has left in the
    // settings.
    CloseEditor();
    PMessage stored;
    ASSERT_EQ(fSettings->FindMessage("Editor", &stored), 0);
    for (WriteCase const& c : kWriteCases) {
        SCOPED_TRACE(c.key);
        if (c.isFloat) {
            float value = 0;
            // The lookup by type also checks the form in which the preference was saved, not only
            // its number.
            ASSERT_EQ(stored.FindFloat(c.key, &value), 0);
            EXPECT_EQ(value, static_cast<float>(c.expected));
        } else {
            std::int32_t value = 0;
            ASSERT_EQ(stored.FindInt32(c.key, &value), 0);
            EXPECT_EQ(value, static_cast<std::int32_t>(c.expected));
        }
    }
}

// --- the author name ---------------------------------------------------------------------

TEST_F(MiscSettingsPageTest, AuthorNamesAreCheckedOnEnter)
{
    QorinEditor* editor = OpenWith(PMessage());
    const char* reserved = "Reserved name!";
    const char* characters = "Name should consist of only letters, numbers and space!\n"
                             "No special characters are allowed.";
    struct Case {
        const char* typed;
        const char* message; // null: accepted
    };
    // The order matters, as all names go through one editor and a refused name must leave the last
    // accepted one. "John_Smith" and "Jöhn" both have to leave "John Smith 2", while the five
    // reserved names leave the name the editor started with.
    const Case cases[] = {
        {"Factory Preset", reserved},
        {"factory preset", reserved},
        {"FactoryPreset", reserved},
        {"NORIV", reserved},
        {"Noriv Tessal", reserved},
        {"John Smith 2", nullptr},
        {"John_Smith", characters},
        {"Jöhn", characters},
        {"", nullptr},
        {"Ada", nullptr},
    };
    auto* field = Control<UITextControl>("Preset author name (embedded in presets):");
    ASSERT_NE(field, nullptr);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.typed);
        // A message left from the case before would make an accepted name look refused.
        RemoveMessages(Window());
        // Copied, because the entry below may change user_name.
        const std::string before = editor->user_name.String();
        EnterAuthorName(c.typed);
        if (c.message == nullptr) {
            // An empty name stays empty while the editor runs; it is replaced by the derived name
            // only when an editor loads it from the settings.
            EXPECT_EQ(std::string(editor->user_name.String()), c.typed);
            EXPECT_EQ(std::string(field->String().String()), c.typed);
            EXPECT_TRUE(MessageTexts(Window()).empty());
        } else {
            EXPECT_EQ(std::string(editor->user_name.String()), before);
            EXPECT_EQ(std::string(field->String().String()), before) << "the field is restored";
            // Comparing the whole list also fails when a refusal is shown twice.
            EXPECT_EQ(MessageTexts(Window()), std::vector<std::string>{c.message});
        }
    }
}

TEST_F(MiscSettingsPageTest, ThePresetRepositoryTakesOnlyWebAddresses)
{
    QorinEditor* editor = OpenWith(PMessage());
    const char* refusal =
        "The preset repository must be an address beginning with https:// or http://.";
    struct Case {
        const char* typed;
        const char* stored; // what the setting holds afterwards
        bool refused;
    };
    // These cases also build on each other. The first address is accepted, the next three are
    // refused for their scheme or for a space and must leave it in place, then an http address
    // with a port replaces it, and an empty text clears the setting without a message.
    const Case cases[] = {
        {"https://presets.example.org/vaxo", "https://presets.example.org/vaxo", false},
        {"ftp://presets.example.org", "https://presets.example.org/vaxo", true},
        {"file:///etc/passwd", "https://presets.example.org/vaxo", true},
        {"http://with space.example", "https://presets.example.org/vaxo", true},
        {"http://192.168.1.20:8080", "http://192.168.1.20:8080", false},
        {"", "", false},
    };
    auto* field = Control<UITextControl>("Preset repository:");
    ASSERT_NE(field, nullptr);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.typed);
        RemoveMessages(Window());
        field->SetText(c.typed);
        // The text is checked when Enter is pressed, so setting it is not enough.
        field->DoOnEnter();
        EXPECT_STREQ(editor->preset_repository_url.String(), c.stored);
        // The field must agree with the setting, which means that a refused text is taken out of
        // it again.
        EXPECT_STREQ(field->String().String(), c.stored);
        EXPECT_EQ(MessageTexts(Window()),
                  c.refused ? std::vector<std::string>{refusal} : std::vector<std::string>{});
    }
}

// Without a repository nothing is loaded, and the row says so: "No",
// disabled, with the reason in its help; the stored choice stays and is
// shown again once there is an address.
TEST_F(MiscSettingsPageTest, OnlinePresetsReadNoWhileThereIsNoRepository)
{
    PMessage stored;
    // The stored 1 differs from the 0 shown without an address, which keeps the choice and its
    // display apart in every check below.
    stored.AddInt32("load_online_presets", 1);
    QorinEditor* editor = OpenWith(stored);
    auto* chooser = Control<UIUniversalController>("Load online presets:");
    auto* field = Control<UITextControl>("Preset repository:");
    ASSERT_NE(chooser, nullptr);
    ASSERT_NE(field, nullptr);
    // Checks the row at one moment. The shown value and the enabled state follow the address,
    // while the variable behind them must remain 1 throughout.
    auto shows = [&](int value, bool enabled) {
        EXPECT_EQ(chooser->GetValue(), value);
        EXPECT_EQ(chooser->IsEnabled(), enabled);
        // A std::string must not be built from a null pointer, so a missing help text is read as
        // an empty one.
        const std::string help = chooser->HelpText() != nullptr ? chooser->HelpText() : "";
        // The reason must be present exactly when the row is disabled; a text left over on an
        // enabled row fails too.
        EXPECT_EQ(help.find("No preset repository is set") != std::string::npos, !enabled) << help;
        EXPECT_EQ(editor->load_online_presets, 1) << "the stored choice is kept";
    };
    {
        SCOPED_TRACE("no address");
        shows(0, false);
    }
    field->SetText("https://presets.example.org/vaxo");
    field->DoOnEnter();
    {
        SCOPED_TRACE("an address");
        shows(1, true);
    }
    field->SetText("");
    field->DoOnEnter();
    {
        SCOPED_TRACE("the address removed");
        shows(0, false);
    }
    CloseEditor();
    PMessage written;
    ASSERT_EQ(fSettings->FindMessage("Editor", &written), 0);
    std::int32_t value = 0;
    ASSERT_EQ(written.FindInt32("load_online_presets", &value), 0);
    // The row reads 0 when the editor closes, so this would fail if the shown value were saved in
    // place of the choice.
    EXPECT_EQ(value, 1);
}

TEST(PresetAuthorName, ChecksAsTheFieldDoes)
{
    struct Case {
        const char* name;
        PresetAuthorNameCheck expected;
    };
    // Spaces and letter case do not count when a name is compared with the reserved ones, but the
    // whole name must match: "Factory Presets", one letter longer, is accepted. A tab is refused
    // as a character although a space is allowed.
    const Case cases[] = {
        {"Factory Preset", PresetAuthorNameCheck::kReserved},
        {" f A c T o R y P r E s E t ", PresetAuthorNameCheck::kReserved},
        {"noriv", PresetAuthorNameCheck::kReserved},
        {"NorivTessal", PresetAuthorNameCheck::kReserved},
        {"Factory Presets", PresetAuthorNameCheck::kAccepted},
        {"John Smith 2", PresetAuthorNameCheck::kAccepted},
        {"", PresetAuthorNameCheck::kAccepted},
        {"John_Smith", PresetAuthorNameCheck::kInvalidCharacters},
        {"Tab\there", PresetAuthorNameCheck::kInvalidCharacters},
        {"a/../b", PresetAuthorNameCheck::kInvalidCharacters},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckPresetAuthorName(PString(c.name)), c.expected);
    }
    // An accepted name has no refusal text, and the null says so.
    EXPECT_EQ(PresetAuthorNameRefusal(PresetAuthorNameCheck::kAccepted), nullptr);
}

// --- pop-up help -------------------------------------------------------------------------

TEST_F(MiscSettingsPageTest, PopUpHelpChoicesSetTheWindowsModeAndTheDelay)
{
    OpenWith(PMessage());
    auto* help = Control<UIUniversalController>("Enable pop-up help");
    // The entry's index is not the window's mode: entry 0 gives mode 0, but entry 1 gives mode 2.
    Pick(help, 0);
    EXPECT_EQ(Window()->HelpMode(), 0);
    Pick(help, 1);
    EXPECT_EQ(Window()->HelpMode(), 2);

    auto* delay = Control<UIUniversalController>("Pop-up help delay");
    const std::int64_t delays[] = {128, 512, 1024};
    // The delays expected in turn are 1024, 128 and 512, so a later pick that did nothing would
    // leave the wrong one behind.
    for (int index : {2, 0, 1}) {
        SCOPED_TRACE(index);
        Pick(delay, index);
        EXPECT_EQ(UIWindowBase::GetHelpWindowDelayInMilliseconds(), delays[index]);
    }
}

TEST_F(MiscSettingsPageTest, StoredDelayOutsideTheChoicesLeavesTheDelay)
{
    // Set before the editor exists, and to the longest delay, so that a reset to the first choice
    // would show. The delay belongs to no single window; the fixture's TearDown sets it back to 0.
    UIWindowBase::SetHelpWindowDelay(2);
    PMessage stored;
    // The choices are 0 to 2, so 3 is the first index past them.
    stored.AddInt32("pref_popup_help_delay", 3);
    QorinEditor* editor = OpenWith(stored);
    // The delay in force and the choice on the page may differ here: the first stays at 1024
    // milliseconds, while the second falls back to entry 0.
    EXPECT_EQ(UIWindowBase::GetHelpWindowDelayInMilliseconds(), 1024);
    // The page shows a choice.
    EXPECT_EQ(editor->pref_popup_help_delay, 0);
    EXPECT_EQ(Control<UIUniversalController>("Pop-up help delay")->GetValue(), 0);
}

// --- a reopened view ---------------------------------------------------------------------

// The tree outlives the window that first showed it: what the page does
// after a close and reopen reaches the new window, and only it.
TEST_F(MiscSettingsPageTest, ChangesAfterAReopenReachTheNewWindow)
{
    QorinEditor* editor = OpenWith(PMessage());
    TestWindow* first = Window();
    // Looked up once and used to the end, since the control moves with the tree from one window to
    // the next.
    auto* help = Control<UIUniversalController>("Enable pop-up help");
    ASSERT_NE(help, nullptr);
    CloseView();
    // Clears the first window, so that any text found over it later must come from the steps
    // below.
    RemoveMessages(first);
    // Taken after the close and compared twice below, to show that the picks no longer reach this
    // window.
    const int firstMode = first->HelpMode();

    // While the view is closed nothing is shown anywhere, and nothing fails.
    EnterAuthorName("Factory Preset");
    Pick(help, 0);
    // The preference is written even without a window; only the showing is left out.
    EXPECT_EQ(editor->pref_enable_popup_help, 0);
    EXPECT_TRUE(MessageTexts(first).empty());
    EXPECT_EQ(first->HelpMode(), firstMode);

    TestWindow* second = OpenView();
    // The pick made while closed left 0, so picking 1 and then 0 makes the new window follow a
    // change each way.
    Pick(help, 1);
    EXPECT_EQ(second->HelpMode(), 2);
    Pick(help, 0);
    EXPECT_EQ(second->HelpMode(), 0);
    EnterAuthorName("John_Smith");
    EXPECT_EQ(MessageTexts(second).size(), 1u);
    EXPECT_TRUE(MessageTexts(first).empty());
    EXPECT_EQ(first->HelpMode(), firstMode);
}

// --- preferences read from the settings ---------------------------------------------------

class MiscPreferencesTest : public testing::Test
{
protected:
    // Puts the given message in place of the "Editor" entry and makes an editor that reads its
    // preferences from it, without a window. The caller has to release the editor, and must do so
    // before calling Stored() to see what it wrote.
    QorinEditor* MakeEditor(PMessage const& stored)
    {
        // The entry of the case before is removed first, so that only the new message stands under
        // the name.
        fSettings.RemoveName("Editor");
        fSettings.AddMessage("Editor", &stored);
        return new QorinEditor(&fRoot, &fSoundManager, nullptr, nullptr, nullptr, nullptr);
    }
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. If the entry
    // is missing, an empty message comes back and the caller's own lookup fails.
    PMessage Stored() const
    {
        PMessage editor;
        EXPECT_EQ(fSettings.FindMessage("Editor", &editor), 0);
        return editor;
    }

    SoundManager fSoundManager;
    PMessage fSettings;
    // Declared after fSettings, whose address it takes, so that it is destroyed first.
    Context fRoot{&fSettings, "TestUnit"};
};

TEST_F(MiscPreferencesTest, StoredAuthorNamesAreCheckedAsTyped)
{
    const std::string derived = DerivedUserName();
    struct Case {
        const char* stored;
        std::string expected;
    };
    const Case cases[] = {
        {"Factory Preset", derived},      {"noriv", derived},
        {"John_Smith", derived},          {"", derived},
        {"John Smith 2", "John Smith 2"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.stored);
        PMessage stored;
        stored.AddString("user_name", c.stored);
        QorinEditor* editor = MakeEditor(stored);
        EXPECT_EQ(std::string(editor->user_name.String()), c.expected);
        // A name set in code is held at the write too.
        editor->user_name = "NorivTessal";
        EXPECT_TRUE(editor->Release());
        // Kept in a variable while `written` is in use, since that pointer may refer to the
        // message's own data.
        PMessage const settings = Stored();
        const char* written = nullptr;
        ASSERT_EQ(settings.FindString("user_name", &written), 0);
        // The derived name is expected in every case, even where "John Smith 2" was loaded,
        // because the reserved name assigned above must not be written.
        EXPECT_EQ(std::string(written), derived);
    }
}

TEST_F(MiscPreferencesTest, AmplitudeInDecibelsIsAlwaysOneOfTheTwoChoices)
{
    struct Case {
        // Tells a missing setting from a stored 0; when false, `stored` only labels the trace.
        bool present;
        std::int32_t stored;
        int expected;
    };
    // Missing (the default -1), other values, and the two choices.
    const Case cases[] = {{false, 0, 0}, {true, -1, 0}, {true, 2, 0}, {true, 0, 0}, {true, 1, 1}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.stored);
        PMessage stored;
        if (c.present)
            stored.AddInt32("use_dB_for_amplitude", c.stored);
        // 7 is neither choice, so an editor that left the variable untouched would fail in each
        // case.
        use_dB_for_amplitude = 7;
        QorinEditor* editor = MakeEditor(stored);
        EXPECT_EQ(use_dB_for_amplitude, c.expected);
        EXPECT_TRUE(editor->Release());
        std::int32_t written = -9;
        ASSERT_EQ(Stored().FindInt32("use_dB_for_amplitude", &written), 0);
        // The corrected value is also the one saved: a stored 2 comes back as 0.
        EXPECT_EQ(written, c.expected);
    }
}

TEST_F(MiscPreferencesTest, ItemAtFindsTheEditorsItemsByExactGroup)
{
    QorinEditor* editor = MakeEditor(PMessage());
    PreferenceCollection* items = PreferenceCollection::Of(editor);
    ASSERT_NE(items, nullptr);
    // The index counts within the named group, not within the whole collection.
    EXPECT_EQ(items->ItemAt(0, "Help"), &editor->pref_enable_popup_help_prefitem);
    EXPECT_EQ(items->ItemAt(1, "Help"), &editor->pref_popup_help_delay_prefitem);
    // Help has two items, so index 2 is past its end and gives null.
    EXPECT_EQ(items->ItemAt(2, "Help"), nullptr);
    // Letter case counts in the group's name.
    EXPECT_EQ(items->ItemAt(0, "help"), nullptr);
    EXPECT_EQ(items->ItemAt(0, "Presets"), &editor->load_online_presets_prefitem);
    // The page shows four rows under Presets, but only one of them is a collection item of that
    // group.
    EXPECT_EQ(items->ItemAt(1, "Presets"), nullptr);
    EXPECT_TRUE(editor->Release());
}

// --- the audio menus -----------------------------------------------------------------------

struct MenuEntry {
    std::string label;
    bool marked;
    std::int32_t value; // the message's field; -1 for a separator
    // Lets whole menus be compared at once, in order and length.
    bool operator==(MenuEntry const&) const = default;
};

// Turns a menu into plain values that can be compared and printed in one step. `code` and `field`
// say which message an entry must carry for its value to be read.
std::vector<MenuEntry> Entries(UIPopUp& menu, std::uint32_t code, const char* field)
{
    std::vector<MenuEntry> entries;
    for (int i = 0; i < menu.CountItems(); i++) {
        UIMenuItem* item = menu.ItemAt(i);
        if (item->IsSeparator()) {
            // A separator is recorded and passed over before the label, message and flags are
            // looked at.
            entries.push_back({"-", false, -1});
            continue;
        }
        // Stays -2 when the entry has no message or one with another code; no expected entry has
        // this value, so the comparison then fails.
        std::int32_t value = -2;
        if (item->Message() != nullptr && item->Message()->what == code)
            (void)item->Message()->FindInt32(field, &value);
        entries.push_back({item->Label().String(), item->IsMarked(), value});
        // Checked here rather than kept in MenuEntry, because they are the same for all entries
        // apart from separators.
        EXPECT_EQ(item->Flags(), 4u);
        EXPECT_EQ(item->Shortcut(), 0);
    }
    return entries;
}

TEST(AudioSettingsMenus, SampleRatesMarkTheCurrentRate)
{
    struct Case {
        int current;
        int defaultRate;
        const char* defaultLabel;
        int marked; // index of the marked entry
    };
    // Index 0 is the default entry, 1 the separator, and the rates follow from 2, which puts 96000
    // at 5. A current rate of 0 marks the default entry, and 22050 is not listed, so nothing is
    // marked. With a default rate of 0 the label carries no number.
    const Case cases[] = {{0, 48000, "Default (48000 Hz)", 0},
                          {96000, 44100, "Default (44100 Hz)", 5},
                          {0, 0, "Default", 0},
                          {22050, 48000, "Default (48000 Hz)", -1}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.current);
        UIPopUp menu;
        BuildSampleRateMenu(&menu, c.current, c.defaultRate);
        std::vector<MenuEntry> expected = {
            {c.defaultLabel, false, 0},   {"-", false, -1},
            {"44100 Hz", false, 44100},   {"48000 Hz", false, 48000},
            {"88200 Hz", false, 88200},   {"96000 Hz", false, 96000},
            {"176400 Hz", false, 176400}, {"192000 Hz", false, 192000}};
        if (c.marked >= 0)
            expected[static_cast<std::size_t>(c.marked)].marked = true;
        EXPECT_EQ(Entries(menu, 0x53726174, "rate"), expected);
    }
}

TEST(AudioSettingsMenus, BufferLengthsListTheCurrentOneInItsPlace)
{
    const int listed[] = {2,  3,  4,  5,  6,  7,  8,  9,  10,  12,  14, 16,
                          18, 20, 25, 30, 35, 40, 45, 50, 100, 150, 200};
    struct Case {
        int current;
        int defaultMs;
        int defaultSamples;
        const char* defaultLabel;
    };
    // 11 belongs between 10 and 12, and 250 after the last length. 1 and -3 are below 2, so they
    // are neither listed nor marked. 20 is listed already and only gets its mark, and 0 marks the
    // default entry.
    const Case cases[] = {{11, 10, 441, "Default (10 msec, 441 smpl)"},
                          {1, 10, 441, "Default (10 msec, 441 smpl)"},
                          {0, 0, 0, "Default"},
                          {20, 5, 240, "Default (5 msec, 240 smpl)"},
                          {250, 5, 240, "Default (5 msec, 240 smpl)"},
                          {-3, 5, 240, "Default (5 msec, 240 smpl)"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.current);
        // The list written out independently: the listed lengths with the
        // current one inserted in ascending order when missing and at least 2.
        std::vector<MenuEntry> expected = {{c.defaultLabel, c.current == 0, 0}, {"-", false, -1}};
        bool inserted = false;
        bool isListed = false;
        // Found in a pass of its own, because the insertion below has to know it beforehand:
        // otherwise 20 would be added a second time in front of 25.
        for (int ms : listed)
            isListed = isListed || ms == c.current;
        for (int ms : listed) {
            // The current length goes before the first longer one. `inserted` stops it from being
            // added again: 11 is placed before 12 and not once more before 14.
            if (!isListed && !inserted && c.current >= 2 && c.current < ms) {
                expected.push_back({std::to_string(c.current) + " msec", true, c.current});
                inserted = true;
            }
            expected.push_back({std::to_string(ms) + " msec", ms == c.current, ms});
        }
        // No listed length is longer than 250, so the loop finds no place for it and it is added
        // at the end.
        if (!isListed && !inserted && c.current > 200)
            expected.push_back({std::to_string(c.current) + " msec", true, c.current});
        UIPopUp menu;
        BuildFramesPerBufferMenu(&menu, c.current, c.defaultMs, c.defaultSamples);
        EXPECT_EQ(Entries(menu, 0x41627566, "fpb"), expected);
    }
    // The case the menu exists for, spelt out.
    UIPopUp menu;
    BuildFramesPerBufferMenu(&menu, 11, 10, 441);
    std::vector<MenuEntry> const entries = Entries(menu, 0x41627566, "fpb");
    // Entries up to index 12 are read below. Two leading entries and lengths that start at 2 put
    // each length up to 10 at the index equal to it, and the inserted 11 carries this on to 12.
    ASSERT_GT(entries.size(), 12u);
    EXPECT_EQ(entries[10], (MenuEntry{"10 msec", false, 10}));
    EXPECT_EQ(entries[11], (MenuEntry{"11 msec", true, 11}));
    EXPECT_EQ(entries[12], (MenuEntry{"12 msec", false, 12}));
    // Both builders must accept a null menu. There is nothing to compare; returning without a
    // crash is the check.
    BuildSampleRateMenu(nullptr, 0, 0);
    BuildFramesPerBufferMenu(nullptr, 0, 0, 0);
}

} // namespace
