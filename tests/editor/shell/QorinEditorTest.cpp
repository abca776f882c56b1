/*
 * Checks how the editor loads its preferences when constructed and writes them back when released.
 * A typical test puts an "Editor" message into the root context's settings, makes an editor,
 * compares its fields and the variables shared by the whole process, releases it and reads the
 * message again. Missing or unusable values become defaults, and some out-of-range ones move to
 * the nearest limit. The shared variables outlive an editor, so one test's values can reach the
 * next unless they are set again. Further tests cover the preference page's items, closing the
 * window, the online presets node and the machine number.
 */
#include "editor/shell/QorinEditor.h"

#include "editor/shell/EditorSharedPreferences.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/UtilityKit/PBuffer.h"
#include "presets/HardwareID.h"
#include "presets/PresetDB.h"
#include "tests/support/ui/TestWindow.h"
#include "ui/sdl/UIWindowSDL.h"
#include "ui/widgets/PreferenceCollection.h"
#include "ui/widgets/UIString.h"
#include "ui/window/UIWindowBase.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

// The plug-in unit's place in the tree: a root context whose settings hold
// the editor's under "Editor".
class QorinEditorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The context gets a bare pointer to the settings, so the message is made first and, in
        // TearDown, freed last.
        fSettings = std::make_unique<PMessage>();
        fRoot = std::make_unique<Context>(fSettings.get(), "TestUnit");
    }
    void TearDown() override
    {
        fRoot.reset();
        fSettings.reset();
    }

    QorinEditor* MakeEditor(PresetDB* presets = nullptr)
    {
        // The caller ends the editor through Release, which the tests expect to return true. The
        // last argument, null, stands for the window, so these editors are tested on their
        // settings alone.
        return new QorinEditor(fRoot.get(), &fSoundManager, nullptr, presets, nullptr, nullptr);
    }
    // The editor's stored settings, as the unit would save them.
    PMessage Stored() const
    {
        // A missing message is recorded as a failure, yet an empty one is still returned and the
        // caller goes on. Call this after Release to see what the editor wrote last.
        PMessage editor;
        EXPECT_EQ(fSettings->FindMessage("Editor", &editor), 0);
        return editor;
    }
    void StoreEditorSettings(PMessage const& editor)
    {
        fSettings->RemoveName("Editor");
        fSettings->AddMessage("Editor", &editor);
    }

    // Googletest builds a new fixture object for each test, so render_slice does not carry over
    // from one test to another. Declared first, the manager is destroyed last.
    SoundManager fSoundManager;
    std::unique_ptr<PMessage> fSettings;
    std::unique_ptr<Context> fRoot;
};

// --- Defaults ----------------------------------------------------------------------

enum class PrefType { kInt, kFloat, kText, kByte };

// One expected preference. A double holds any int32, float or byte exactly, so one field serves
// three types and ExpectStored casts it back; text counts only for kText and is null otherwise.
struct DefaultCase {
    char const* key;
    PrefType type;
    double number; // int, float and byte
    char const* text;
};

// Written from the table of editor preferences, not from the code.
constexpr DefaultCase kDefaults[] = {
    {"last_waveform_preset_selected", PrefType::kInt, ('t' << 24) | ('r' << 16) | ('i' << 8) | 'a',
     nullptr},
    {"num_harmonics", PrefType::kInt, 100, nullptr},
    {"lock_frequency", PrefType::kInt, 0, nullptr},
    {"auto_center", PrefType::kInt, 31, nullptr},
    {"max_frequency_selected_by_user", PrefType::kInt, 24000, nullptr},
    {"conversion_frequency", PrefType::kFloat, 440, nullptr},
    {"duty_cycle", PrefType::kFloat, 30, nullptr},
    {"asymmetric_triangle_m", PrefType::kFloat, 4, nullptr},
    {"last_csv_path", PrefType::kText, 0, ""},
    {"last_wavetable_path", PrefType::kText, 0, ""},
    {"last_snth_path", PrefType::kText, 0, ""},
    {"last_wav_path", PrefType::kText, 0, ""},
    {"quick_preview_note", PrefType::kByte, 45, nullptr},
    {"detached_editors_always_on_top", PrefType::kInt, 1, nullptr},
    {"exp_enable_noise_editor", PrefType::kInt, 0, nullptr},
    {"load_online_presets", PrefType::kInt, 1, nullptr},
    {"font_size_delta", PrefType::kFloat, 0, nullptr},
    {"auto_set_font_size", PrefType::kInt, 1, nullptr},
    {"standard_button_size_delta", PrefType::kInt, -2, nullptr},
    {"controller_list_sort_by", PrefType::kInt, 0, nullptr},
    {"controller_list_show_all", PrefType::kInt, 0, nullptr},
    {"welcome_msg_shown", PrefType::kInt, 0, nullptr},
    {"max_lfo_rate", PrefType::kFloat, 10, nullptr},
    {"use_degrees_for_labels", PrefType::kInt, 0, nullptr},
    {"pref_frequency_scale_kind", PrefType::kInt, 0, nullptr},
    {"default_preset_volume_db", PrefType::kFloat, -6, nullptr},
    {"pref_enable_popup_help", PrefType::kInt, 1, nullptr},
    {"pref_popup_help_delay", PrefType::kInt, 0, nullptr},
    {"rendering_granularity", PrefType::kInt, 100, nullptr},
    {"allow_showing_expert_settings", PrefType::kInt, 0, nullptr},
    {"use_dB_for_amplitude", PrefType::kInt, -1, nullptr},
    {"dB_for_maximum_amplitude", PrefType::kInt, 0, nullptr},
    {"number_of_decibels_to_display", PrefType::kInt, 60, nullptr},
    {"midi_slider_precision_mode", PrefType::kInt, 0, nullptr},
    {"v11_colors_were_reset", PrefType::kInt, 0, nullptr},
    {"auto_enable_live_mode", PrefType::kInt, 0, nullptr},
    {"replace_attack_level_in_adsr", PrefType::kInt, 1, nullptr},
    {"generation_layout", PrefType::kInt, 14, nullptr},
    {"ui_font", PrefType::kText, 0, "Roboto"},
    {"preview_mode", PrefType::kByte, 0, nullptr},
    {"edit_notes_as", PrefType::kInt, 0, nullptr},
    {"preset_browser_show_lists", PrefType::kInt, 7, nullptr},
    {"last_tuning_directory", PrefType::kText, 0, ""},
    {"sdl_render_driver", PrefType::kText, 0, ""},
};

// The lookup is chosen by the expected type, so a value stored under the right name but as another
// type fails too. A failed ASSERT ends only this call, and the caller's loop goes on to the next
// key, which the trace names.
void ExpectStored(PMessage const& stored, DefaultCase const& entry)
{
    SCOPED_TRACE(entry.key);
    switch (entry.type) {
    case PrefType::kInt: {
        std::int32_t value = 0;
        ASSERT_EQ(stored.FindInt32(entry.key, &value), 0);
        EXPECT_EQ(value, static_cast<std::int32_t>(entry.number));
        break;
    }
    case PrefType::kFloat: {
        float value = 0;
        ASSERT_EQ(stored.FindFloat(entry.key, &value), 0);
        EXPECT_EQ(value, static_cast<float>(entry.number));
        break;
    }
    case PrefType::kText: {
        char const* value = nullptr;
        ASSERT_EQ(stored.FindString(entry.key, &value), 0);
        EXPECT_STREQ(value, entry.text);
        break;
    }
    case PrefType::kByte: {
        std::int8_t value = 0;
        ASSERT_EQ(stored.FindInt8(entry.key, &value), 0);
        EXPECT_EQ(value, static_cast<std::int8_t>(entry.number));
        break;
    }
    }
}

std::vector<std::int8_t> StoredNotes(PMessage const& stored)
{
    void const* data = nullptr;
    std::uint32_t size = 0;
    // A missing field, another type or null data gives an empty vector. It cannot equal the 128
    // notes the tests compare with, so the failure shows up in the comparison.
    if (stored.FindData("preview_notes", kTypeBuffer, &data, &size, 0) != 0 || data == nullptr)
        return {};
    auto const* bytes = static_cast<std::int8_t const*>(data);
    return std::vector<std::int8_t>(bytes, bytes + size);
}

std::vector<std::int8_t> OnlyNote60()
{
    // The default choice of preview notes: one flag for each of the 128 MIDI notes, with 60,
    // middle C, switched on.
    std::vector<std::int8_t> notes(128, 0);
    notes[60] = 1;
    return notes;
}

// Looks at the defaults twice, once in the live message right after construction and once in the
// message left by Release, since the two differ for use_dB_for_amplitude.
TEST_F(QorinEditorTest, FreshSettingsTakeTheDefaultsOfTheTable)
{
    // Values an earlier editor of the process left in the shared variables
    // must not leak into fresh settings.
    max_lfo_rate = 77.0f;
    number_of_decibels_to_display = 100;
    sdl_render_driver = "software";

    QorinEditor* editor = MakeEditor();
    // Stored at construction (a missing setting stores its default) ...
    for (DefaultCase const& entry : kDefaults)
        ExpectStored(*editor->Settings(), entry);
    EXPECT_EQ(max_lfo_rate, 10.0f);
    EXPECT_EQ(number_of_decibels_to_display, 60);
    // The default of -1 is neither "No" nor "Yes": it reads as "No".
    EXPECT_EQ(use_dB_for_amplitude, 0);
    EXPECT_TRUE(sdl_render_driver.IsEmpty());
    EXPECT_EQ(std::vector<std::int8_t>(std::begin(editor->preview_notes),
                                       std::end(editor->preview_notes)),
              OnlyNote60());
    EXPECT_EQ(fSoundManager.render_slice, 100);

    // Room for "User", up to eight hex digits of a 32-bit number and the terminator: 4 + 8 + 1 =
    // 13.
    char expectedUser[16];
    std::snprintf(expectedUser, sizeof expectedUser, "User%X",
                  static_cast<unsigned>(GetVaxoHardwareID()));
    EXPECT_STREQ(editor->user_name.String(), expectedUser);

    // A fresh attack level is driven by Note On velocity on every channel.
    ASSERT_EQ(editor->AttackLevel().CountMIDIControllers(), 1);
    EXPECT_EQ(editor->AttackLevel().MIDIControllerAt(0)->controller, 129);
    EXPECT_EQ(editor->AttackLevel().MIDIControllerAt(0)->channel, -1);
    EXPECT_EQ(editor->AttackLevel().Value(), 1.0f);

    // ... and everything again, with the user name and notes, at the end.
    EXPECT_TRUE(editor->Release());
    PMessage const stored = Stored();
    for (DefaultCase const& entry : kDefaults) {
        // At construction the stored -1 was read as 0, and Release writes what the variable holds.
        // The -1 of the table is therefore expected in the first pass only.
        if (std::strcmp(entry.key, "use_dB_for_amplitude") == 0)
            ExpectStored(stored, {entry.key, PrefType::kInt, 0, nullptr});
        else
            ExpectStored(stored, entry);
    }
    char const* user = nullptr;
    ASSERT_EQ(stored.FindString("user_name", &user), 0);
    EXPECT_STREQ(user, expectedUser);
    EXPECT_EQ(StoredNotes(stored), OnlyNote60());
}

TEST_F(QorinEditorTest, PageItemsRegisterInPageOrderWithTheirGroups)
{
    QorinEditor* editor = MakeEditor();
    struct Item {
        char const* group;
        char const* label;
        std::int32_t kind;
    };
    // Position matters: the loop compares by index, items 4 and 7 get extra checks, and the window
    // test below fetches item 6 as the help switch. An item added in the middle shifts the numbers
    // after it.
    const Item expected[] = {
        {"Editing", "Center layout when:", PreferenceCollectionItem::kBitMask},
        {"Editing", "Make detached editors always on top:", PreferenceCollectionItem::kChoice},
        {"Experimental Features",
         "Enable 'Noise Editor' module:", PreferenceCollectionItem::kChoice},
        {"Presets", "Load online presets:", PreferenceCollectionItem::kChoice},
        {"Editing", "Default maximum LFO rate in editors:", PreferenceCollectionItem::kFloatRange},
        {"Editing", "Default volume for new presets:", PreferenceCollectionItem::kFloatRange},
        {"Help", "Enable pop-up help", PreferenceCollectionItem::kChoice},
        {"Help", "Pop-up help delay", PreferenceCollectionItem::kChoice},
        {"Editing", "Show partial amplitude as dB:", PreferenceCollectionItem::kChoice},
        {"Editing", "Maximum amplitude dB:", PreferenceCollectionItem::kChoice},
        {"Editing", "dB's to display for partial amplitude:", PreferenceCollectionItem::kChoice},
        {"Editing", "Increase slider precision:", PreferenceCollectionItem::kChoice},
        {"Editing", "Automatically enable live mode:", PreferenceCollectionItem::kChoice},
    };
    PreferenceCollection* items = PreferenceCollection::Of(editor);
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->CountItems(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < items->CountItems(); i++) {
        SCOPED_TRACE(expected[i].label);
        PreferenceCollectionItem const* item = items->ItemAt(i);
        if (item == nullptr) {
            ADD_FAILURE() << "no item";
            continue;
        }
        EXPECT_STREQ(item->fGroup.String(), expected[i].group);
        EXPECT_STREQ(item->fLabel.String(), expected[i].label);
        EXPECT_EQ(item->fKind, expected[i].kind);
        if (i == 4) {
            // The item must point at the shared variable itself, so that an edit on the page
            // changes the value the editors use.
            EXPECT_EQ(item->fFloat, &max_lfo_rate);
            EXPECT_EQ(item->fFloatMinimum, 5.0f);
            EXPECT_EQ(item->fFloatMaximum, 100.0f);
        }
        if (i == 7) {
            // Three choices; the help comes from the colon entry.
            EXPECT_EQ(item->fStates.CountItems(), 3);
            EXPECT_STREQ(item->fHelp.String(), "Specify the delay before the pop-up help appears.\n"
                                               "Short: 0.13 sec\nMedium: 0.5 sec\nLong: 1 sec");
        }
    }
    EXPECT_TRUE(editor->Release());
}

// --- Round trip ----------------------------------------------------------------------

// Settings pass through the settings file of the data folder between the two
// editors, as they do between two runs of the host.
TEST_F(QorinEditorTest, ChangedPreferencesComeBackInTheNextEditor)
{
    char const* documents = std::getenv("VAXO_DOCUMENTS_DIR");
    ASSERT_NE(documents, nullptr) << "ctest sets the data folder for tests";
    std::filesystem::create_directories(documents);
    std::string const path = std::string(documents) + "/QorinEditorRoundTrip.settings";
    // Learns how long setting 2 lasts by trying it, then goes back to 0. The two delays must
    // differ, or the check on the second editor would pass without the preference having any
    // effect.
    UIWindowBase::SetHelpWindowDelay(2);
    std::int64_t const longDelay = UIWindowBase::GetHelpWindowDelayInMilliseconds();
    UIWindowBase::SetHelpWindowDelay(0);
    ASSERT_NE(longDelay, UIWindowBase::GetHelpWindowDelayInMilliseconds());

    QorinEditor* editor = MakeEditor();
    // The values set here differ from the defaults, so a preference lost on the way would come
    // back as its default and be noticed.
    editor->num_harmonics = 64;
    editor->auto_center = 5;
    editor->duty_cycle = 12.5f;
    editor->last_csv_path = "/tmp/some folder";
    editor->quick_preview_note = 72;
    editor->user_name = "Ada";
    editor->font_size_delta = 2.0f;
    editor->standard_button_size_delta = -4;
    editor->rendering_granularity = 32;
    editor->pref_popup_help_delay = 2;
    editor->generation_layout = 3;
    editor->ui_font = "DejaVu Sans";
    editor->preview_notes[60] = 0;
    editor->preview_notes[64] = 1;
    editor->preview_notes[127] = 1;
    editor->preview_mode = 1;
    editor->last_tuning_directory = "/tmp/tunings";
    max_lfo_rate = 40.0f;
    midi_slider_precision_mode = 1;
    sdl_render_driver = "software";
    editor->AttackLevel().SetValue(0.25f);
    // Leaves the attack level with no controller at all. It must come back that way, unlike a
    // missing attack level, which gets Note On velocity.
    editor->AttackLevel().ResetMIDIControllers();
    // Release writes the fields into fSettings, so flattening has to wait for it.
    EXPECT_TRUE(editor->Release());

    {
        PBuffer flat;
        ASSERT_EQ(fSettings->Flatten(flat), 0);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(flat.Data()), flat.Position());
        ASSERT_TRUE(out.good());
    }
    // Another run: the shared variables start over.
    max_lfo_rate = 20.0f;
    // Neither these two nor max_lfo_rate may keep the saved values 1, "software" and 40, or the
    // checks below would pass on leftovers of the first editor.
    midi_slider_precision_mode = 0;
    sdl_render_driver = "";
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        // The context still points at the old message, so it goes before that message is replaced.
        fRoot.reset();
        fSettings = std::make_unique<PMessage>();
        ASSERT_EQ(fSettings->Unflatten(bytes.data(), bytes.size()), 0);
        fRoot = std::make_unique<Context>(fSettings.get(), "TestUnit");
    }
    std::filesystem::remove(path);

    editor = MakeEditor();
    EXPECT_EQ(editor->num_harmonics, 64);
    EXPECT_EQ(editor->auto_center, 5);
    EXPECT_EQ(editor->duty_cycle, 12.5f);
    EXPECT_STREQ(editor->last_csv_path.String(), "/tmp/some folder");
    EXPECT_EQ(editor->quick_preview_note, 72);
    EXPECT_STREQ(editor->user_name.String(), "Ada");
    EXPECT_EQ(editor->font_size_delta, 2.0f);
    EXPECT_EQ(editor->standard_button_size_delta, -4);
    EXPECT_EQ(editor->rendering_granularity, 32);
    EXPECT_EQ(fSoundManager.render_slice, 32);
    EXPECT_EQ(editor->pref_popup_help_delay, 2);
    // The delay was set to 0 before the first editor was made, so equality here means the saved 2
    // reached the window class.
    EXPECT_EQ(UIWindowBase::GetHelpWindowDelayInMilliseconds(), longDelay);
    EXPECT_EQ(editor->generation_layout, 3);
    EXPECT_STREQ(editor->ui_font.String(), "DejaVu Sans");
    // 60 was switched off and 64 and 127 on; 127 is the last entry and shows that the record
    // survives to its end.
    std::vector<std::int8_t> notes(128, 0);
    notes[64] = 1;
    notes[127] = 1;
    EXPECT_EQ(std::vector<std::int8_t>(std::begin(editor->preview_notes),
                                       std::end(editor->preview_notes)),
              notes);
    EXPECT_EQ(editor->preview_mode, 1);
    EXPECT_STREQ(editor->last_tuning_directory.String(), "/tmp/tunings");
    EXPECT_EQ(max_lfo_rate, 40.0f);
    EXPECT_EQ(midi_slider_precision_mode, 1);
    EXPECT_STREQ(sdl_render_driver.String(), "software");
    // A stored attack level without assignments stays without them.
    EXPECT_EQ(editor->AttackLevel().Value(), 0.25f);
    EXPECT_EQ(editor->AttackLevel().CountMIDIControllers(), 0);
    EXPECT_TRUE(editor->Release());
    // The shared variables go back to their defaults for the tests after
    // this one (a slider in precision mode moves a tenth as far).
    UIWindowBase::SetHelpWindowDelay(0);
    sdl_render_driver = "";
    max_lfo_rate = 20.0f;
    midi_slider_precision_mode = 0;
}

TEST_F(QorinEditorTest, UnreadableAttackLevelGetsNoteOnVelocity)
{
    PMessage editorSettings;
    // Name and type are right and only the content is unreadable, so this tests a failed decode,
    // not a missing setting. The result must be the same as for fresh settings.
    std::uint8_t const garbage[] = {'r', 'a', 'P', 'M', 9, 9, 9};
    editorSettings.AddData("attack_level", kTypeBuffer, garbage, sizeof garbage);
    StoreEditorSettings(editorSettings);

    QorinEditor* editor = MakeEditor();
    ASSERT_EQ(editor->AttackLevel().CountMIDIControllers(), 1);
    EXPECT_EQ(editor->AttackLevel().MIDIControllerAt(0)->controller, 129);
    EXPECT_EQ(editor->AttackLevel().Value(), 1.0f);
    EXPECT_TRUE(editor->Release());
}

// --- Range checks ------------------------------------------------------------------

struct IntRangeCase {
    char const* name;
    char const* key;
    std::int32_t stored;
    std::int32_t expected;
};

// Adds a parameter to the settings fixture, so one test body runs once per row with its own
// settings and sound manager.
class QorinEditorIntRange : public QorinEditorTest, public testing::WithParamInterface<IntRangeCase>
{
};

TEST_P(QorinEditorIntRange, HostileValueIsHeldBeforeUseAndStoredHeld)
{
    IntRangeCase const& c = GetParam();
    PMessage editorSettings;
    editorSettings.AddInt32(c.key, c.stored);
    StoreEditorSettings(editorSettings);

    QorinEditor* editor = MakeEditor();
    bool const granularity = std::strcmp(c.key, "rendering_granularity") == 0;
    // Any key other than rendering_granularity is read from standard_button_size_delta. A row with
    // a third key needs its own branch here.
    std::int32_t const value =
        granularity ? editor->rendering_granularity : editor->standard_button_size_delta;
    EXPECT_EQ(value, c.expected);
    if (granularity) {
        // The engine must get the held value, not the stored one: 201 arrives as 200 and 0 as 1.
        EXPECT_EQ(fSoundManager.render_slice, c.expected);
    }
    EXPECT_TRUE(editor->Release());
    std::int32_t stored = 0;
    ASSERT_EQ(Stored().FindInt32(c.key, &stored), 0);
    EXPECT_EQ(stored, c.expected);
}

// The limits are 1 to 200 for the granularity and -4 to 16 for the button size. Rows sit on a
// limit or beyond it, out to the ends of int32: 200 stays, 201 becomes 200, -7 becomes -4.
INSTANTIATE_TEST_SUITE_P(
    Values, QorinEditorIntRange,
    testing::Values(IntRangeCase{"GranularityZero", "rendering_granularity", 0, 1},
                    IntRangeCase{"GranularityNegative", "rendering_granularity", -100, 1},
                    IntRangeCase{"GranularityMinimum", "rendering_granularity",
                                 std::numeric_limits<std::int32_t>::min(), 1},
                    IntRangeCase{"GranularityOne", "rendering_granularity", 1, 1},
                    IntRangeCase{"GranularityTwoHundred", "rendering_granularity", 200, 200},
                    IntRangeCase{"GranularityTooLarge", "rendering_granularity", 201, 200},
                    IntRangeCase{"GranularityMaximum", "rendering_granularity",
                                 std::numeric_limits<std::int32_t>::max(), 200},
                    IntRangeCase{"ButtonVeryNarrow", "standard_button_size_delta", -4, -4},
                    IntRangeCase{"ButtonBelowVeryNarrow", "standard_button_size_delta", -7, -4},
                    IntRangeCase{"ButtonMinimum", "standard_button_size_delta",
                                 std::numeric_limits<std::int32_t>::min(), -4},
                    IntRangeCase{"ButtonTall", "standard_button_size_delta", 16, 16},
                    IntRangeCase{"ButtonHuge", "standard_button_size_delta",
                                 std::numeric_limits<std::int32_t>::max(), 16}),
    [](testing::TestParamInfo<IntRangeCase> const& caseInfo) {
        // Googletest puts this name after the slash in the test's full name. It accepts only
        // letters, digits and underscores there and needs each name to be unique.
        return std::string(caseInfo.param.name);
    });

TEST_F(QorinEditorTest, HostileFontSizeDeltaIsHeldToTheOfferedSizes)
{
    struct Case {
        float stored;
        float expected;
    };
    // Two rules apply. Values that are not finite give the default 0, as NaN fails every ordered
    // comparison and would slip through a plain range check; finite ones outside -1 to 12 move to
    // the nearer end, so 1e30 becomes 12 and -50 becomes -1.
    const Case cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {std::numeric_limits<float>::infinity(), 0.0f},
        {-std::numeric_limits<float>::infinity(), 0.0f},
        {1e30f, 12.0f},
        {-50.0f, -1.0f},
        {6.0f, 6.0f},
        {-1.0f, -1.0f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.stored);
        PMessage editorSettings;
        editorSettings.AddFloat("font_size_delta", c.stored);
        StoreEditorSettings(editorSettings);
        QorinEditor* editor = MakeEditor();
        EXPECT_EQ(editor->font_size_delta, c.expected);
        EXPECT_TRUE(editor->Release());
        EXPECT_EQ(Stored().FindFloat("font_size_delta"), c.expected);
    }
}

TEST_F(QorinEditorTest, PreviewNotesOfAnotherLengthOrTypeGiveTheDefault)
{
    std::vector<std::int8_t> full(128, 0);
    full[10] = 1;
    // All ones on purpose: if the first 128 of these 300 bytes were taken, every note would be on,
    // which differs from the expected single note 60.
    std::vector<std::int8_t> longer(300, 1);
    struct Case {
        char const* name;
        std::vector<std::int8_t> bytes; // as a buffer setting
        bool asInteger;                 // a field of another type instead
        std::vector<std::int8_t> expected;
    };
    // Only a record of exactly 128 bytes counts. A shorter one is not padded and a longer one not
    // cut; both give way to the default as a whole.
    const Case cases[] = {
        {"WholeRecordIsRead", full, false, full},
        {"ShortRecord", std::vector<std::int8_t>{1, 1, 1}, false, OnlyNote60()},
        {"EmptyRecord", {}, false, OnlyNote60()},
        {"LongerRecord", longer, false, OnlyNote60()},
        {"IntegerField", {}, true, OnlyNote60()},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        PMessage editorSettings;
        if (c.asInteger)
            editorSettings.AddInt32("preview_notes", 7);
        else
            editorSettings.AddData("preview_notes", kTypeBuffer, c.bytes.data(),
                                   static_cast<std::uint32_t>(c.bytes.size()));
        StoreEditorSettings(editorSettings);
        QorinEditor* editor = MakeEditor();
        EXPECT_EQ(std::vector<std::int8_t>(std::begin(editor->preview_notes),
                                           std::end(editor->preview_notes)),
                  c.expected);
        EXPECT_TRUE(editor->Release());
        EXPECT_EQ(StoredNotes(Stored()), c.expected);
    }
}

TEST_F(QorinEditorTest, OtherHostileValuesAreHeld)
{
    PMessage editorSettings;
    editorSettings.AddFloat("max_lfo_rate", std::numeric_limits<float>::quiet_NaN());
    editorSettings.AddFloat("default_preset_volume_db", -1000.0f);
    editorSettings.AddFloat("duty_cycle", std::numeric_limits<float>::infinity());
    editorSettings.AddInt8("quick_preview_note", -5);
    editorSettings.AddInt32("pref_popup_help_delay", 9);
    std::vector<std::int8_t> notes(128, 0);
    // Any nonzero flag means on, so -1 and 100 both come back as 1. The record has the right
    // length and is kept, which is why note 60 stays off instead of taking its default.
    notes[3] = -1;
    notes[4] = 100;
    editorSettings.AddData("preview_notes", kTypeBuffer, notes.data(), 128);
    StoreEditorSettings(editorSettings);

    QorinEditor* editor = MakeEditor();
    EXPECT_EQ(max_lfo_rate, 10.0f);
    // A finite but too low volume is moved to the lower limit of -60, while NaN, infinity, a
    // negative note and the delay choice 9 fall back to their defaults.
    EXPECT_EQ(editor->default_preset_volume_db, -60.0f);
    EXPECT_EQ(editor->duty_cycle, 30.0f);
    EXPECT_EQ(editor->quick_preview_note, 45);
    EXPECT_EQ(editor->pref_popup_help_delay, 0);
    EXPECT_EQ(editor->preview_notes[3], 1);
    EXPECT_EQ(editor->preview_notes[4], 1);
    EXPECT_EQ(editor->preview_notes[60], 0);
    EXPECT_TRUE(editor->Release());
}

// --- The window ----------------------------------------------------------------------

TEST_F(QorinEditorTest, ClosingReplacesTheWindowTreeAndDropsLayers)
{
    auto* window = new test_support::TestWindow(300, 200);
    // The holder is declared before the editor is made and lives to the end of the test, so the
    // window is still there when Release works on it and when the tree is read afterwards.
    test_support::TestWindowHolder holder(window);
    window->SetRootElement(new UIString("Workspace", false), false, true, false);
    ASSERT_NE(window->AddLayer(new UIString("Pop-up", false), PPoint(10, 10), 1, 0, 0, true, 0, 0),
              0);
    ASSERT_EQ(window->CountLayers(), 1);

    QorinEditor* editor =
        new QorinEditor(fRoot.get(), &fSoundManager, nullptr, nullptr, nullptr, window);
    EXPECT_EQ(editor->Window(), window);
    // The page item of "pref_enable_popup_help" switches the window's help.
    PreferenceCollectionItem* help = PreferenceCollection::Of(editor)->ItemAt(6);
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(help->fOnChange);
    help->fOnChange(0);
    // The window's mode is not the choice's index: choice 1, help on, sets mode 2.
    EXPECT_EQ(window->HelpMode(), 0);
    help->fOnChange(1);
    EXPECT_EQ(window->HelpMode(), 2);

    EXPECT_TRUE(editor->Release());
    EXPECT_EQ(window->CountLayers(), 0);
    // The tree put in before was a UIString as well, so the cast alone proves nothing; the text
    // tells the two apart.
    auto* root = dynamic_cast<UIString*>(window->RootElement());
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Text(), "Closing...");
}

// --- Online presets node -------------------------------------------------------------

int CountOnlineNodes(PresetDB const& presets)
{
    int count = 0;
    // Looks only at the root's direct children and compares the name, so a node deeper in the tree
    // is not counted.
    for (PresetNode* child : presets.RootNode()->children) {
        if (child->Name() == PString("Online Presets"))
            count++;
    }
    return count;
}

TEST_F(QorinEditorTest, OnlinePresetsNodeIsMadeOncePerDatabase)
{
    char const* documents = std::getenv("VAXO_DOCUMENTS_DIR");
    ASSERT_NE(documents, nullptr);
    std::string const root = std::string(documents) + "/QorinEditorPresets";
    std::filesystem::create_directories(root);
    {
        // Each database lives in its own block, so one is gone before the next opens the same
        // folder, and its closing or fetch state cannot carry over.
        PresetDB presets(PString(root.c_str()));
        ASSERT_NE(presets.RootNode(), nullptr);
        PMessage off;
        off.AddInt32("load_online_presets", 0);
        StoreEditorSettings(off);
        QorinEditor* editor = MakeEditor(&presets);
        EXPECT_EQ(CountOnlineNodes(presets), 0);
        EXPECT_FALSE(presets.SharedFetchStarted());
        EXPECT_TRUE(editor->Release());
        // Closing the editor told the database to drop a late fetch.
        EXPECT_TRUE(presets.IsClosing());
    }
    {
        // Online presets on, but no repository: no network, no folder.
        PresetDB presets(PString(root.c_str()));
        // Without stored settings load_online_presets takes its default of 1, so here it is the
        // missing repository setting that holds back the fetch.
        fSettings->RemoveName("Editor");
        QorinEditor* editor = MakeEditor(&presets);
        EXPECT_EQ(CountOnlineNodes(presets), 0);
        EXPECT_FALSE(presets.SharedFetchStarted());
        EXPECT_FALSE(presets.HasTransport());
        EXPECT_TRUE(editor->Release());
    }
    {
        // A repository nobody answers at (the fetch fails on its own).
        PresetDB presets(PString(root.c_str()));
        PMessage repository;
        repository.AddString("preset_repository_url", "http://127.0.0.1:9");
        StoreEditorSettings(repository);
        // Two editors share one database at the same time. The second must find the node the first
        // one made, or the count would be 2.
        QorinEditor* first = MakeEditor(&presets);
        QorinEditor* second = MakeEditor(&presets);
        EXPECT_EQ(CountOnlineNodes(presets), 1);
        EXPECT_TRUE(presets.SharedFetchStarted());
        EXPECT_TRUE(second->Release());
        EXPECT_TRUE(first->Release());
    }
    std::filesystem::remove_all(root);
}

// --- Machine number ------------------------------------------------------------------

TEST(QorinEditorMachineNumber, ParsesThePlatformIdentifier)
{
    struct Case {
        char const* text;
        std::uint32_t expected;
    };
    // The last eight characters are read as hexadecimal: 0000000A gives 10, and the shorter BEEF
    // is read whole, giving 48879.
    const Case cases[] = {
        {"4C4C4544-0042-3510-8048-B4C00000000A", 10u}, // last eight characters
        {"4C4C4544-0042-3510-8048-B4C04F4E3732", 0x4F4E3732u},
        {"BEEF", 0xBEEFu}, // fewer than eight: the whole text
        {"", 1u},          // none: 1
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(p_machine_number_from_identifier(c.text), c.expected);
    }
    EXPECT_NE(GetVaxoHardwareID(), 0u);
    // The default user name is built from this number, so two calls must agree or the name would
    // change between editors.
    EXPECT_EQ(GetVaxoHardwareID(), GetVaxoHardwareID());
}

} // namespace
