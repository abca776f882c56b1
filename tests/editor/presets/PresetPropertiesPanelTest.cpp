// The "Preset Properties" pop-up in a test window: its save commands
// against a preset folder of the test's own, their questions and reports,
// the Name field and the status-line button, the flags, and the voicing
// pop-up's rows and portamento settings.

#include "editor/presets/PresetPropertiesPanel.h"
#include "editor/shell/QorinEditor.h"

#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/PMessage.h"
#include "presets/PresetDB.h"
#include "tests/editor/shell/EditorWindowFixture.h"
#include "tests/support/TempFolder.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIRasterGraphics.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIURLString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Named: the batched test build compiles several test files together.
namespace preset_panel_test
{

using test_support::FindAll;
using test_support::StringTexts;
namespace fs = std::filesystem;

constexpr char const* kUser = "Panel Tester";
constexpr std::uint32_t kSomeType = 0x1;
constexpr std::uint64_t kSomeTag = 0x1;

// Every file below the folder, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(std::string const& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    for (auto const& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

// An editor over a preset folder of its own and a sound manager whose
// current channel plays an empty sound, in a test window; the status line's
// preset-name button stands in the window's root.
class PresetPanelTest : public testing::Test
{
protected:
    PresetPanelTest()
        : fRootPath(fFolder.At("Presets")), fDB(PString(fRootPath.c_str())),
          fContext(std::make_unique<Context>(&fSettings, "TestUnit"))
    {
        fs::create_directories(fRootPath + "/Local Presets");
        fSound = new Sound();
        fManager.AddChannel(new SoundChannel(0, fSound));
        fWindow = new test_support::TestWindow(900, 700);
        EXPECT_NE(fWindow->Run(), 0);
        fRoot = test_support::PlainElement(PRect(0, 0, 900, 700), "root");
        fWindow->SetRootElement(fRoot, false, true, false);
        fWindow->OpenWindow();
        fEditor = new QorinEditor(fContext.get(), &fManager, nullptr, &fDB, nullptr, fWindow);
        fEditor->user_name = kUser;
        fOpener = new UIButton("New Preset", 0u);
        fOpener->SetFrame(PRect(200, 4, 360, 28));
        fOpener->SetBehaviour(UIButton::kToggle);
        EXPECT_TRUE(fWindow->LockViewHierarchy());
        fRoot->AddElement(fOpener);
        fWindow->UnlockViewHierarchy();
    }
    ~PresetPanelTest() override
    {
        if (fWindow->LockViewHierarchy()) {
            fWindow->RemoveAllLayers();
            fWindow->UnlockViewHierarchy();
        }
        (void)fEditor->Release();
        fWindow->Quit();
    }

    // A current preset of this name, type and tags, not yet saved.
    void StartPreset(char const* name, std::uint32_t type, std::uint64_t tags)
    {
        fEditor->NewPreset();
        fEditor->ChangeCurrentPreset([&](SynthPreset& preset) {
            preset.name = name;
            preset.instrument_type = type;
            preset.tags = tags;
        });
    }

    // A stored preset in the folder below the root ("" for "Local
    // Presets"), with these flags, made the current preset as a load leaves
    // it (linked to its entry).
    SynthPreset* StoredAndLinked(char const* folder, char const* name, std::uint32_t flags,
                                 char const* author)
    {
        SynthPreset preset;
        preset.name = name;
        preset.author = author;
        preset.instrument_type = kSomeType;
        preset.tags = kSomeTag;
        std::uint64_t id = 0;
        std::string const path = folder[0] != '\0' ? fRootPath + "/" + folder : std::string();
        EXPECT_EQ(fDB.AddNewUnsavedPreset(preset, PString(path.c_str()), &id), 0);
        SynthPreset* entry = fDB.FindPresetByID(id);
        EXPECT_NE(entry, nullptr);
        if (entry == nullptr)
            return nullptr;
        entry->flags = flags;
        fEditor->ChangeCurrentPreset([entry](SynthPreset& record) { record = *entry; });
        fEditor->ConnectCurrentPresetToPresetDB();
        EXPECT_EQ(fEditor->LinkedPreset(), entry);
        return entry;
    }

    UIElement* OpenPanel()
    {
        fOpener->SetState(1);
        fEditor->OpenPresetPanel(fOpener);
        return TopLayer();
    }

    UIElement* TopLayer()
    {
        std::vector<UIElement*> const roots = Layers();
        return roots.empty() ? nullptr : roots.back();
    }
    std::vector<UIElement*> Layers()
    {
        std::vector<UIElement*> roots;
        if (!fWindow->LockViewHierarchy())
            return roots;
        for (int i = 0; i < fWindow->CountLayers(); i++)
            if (UIWindowBase::layer_info* layer = fWindow->LayerAt(i); layer && layer->root)
                roots.push_back(layer->root);
        fWindow->UnlockViewHierarchy();
        return roots;
    }
    // Every text of the layer: strings, links and buttons.
    static std::vector<std::string> Texts(UIElement* layer)
    {
        std::vector<std::string> texts = StringTexts(layer);
        for (UIURLString* link : FindAll<UIURLString>(layer))
            texts.emplace_back(link->Text());
        return texts;
    }
    static bool HasText(UIElement* layer, char const* text)
    {
        std::vector<std::string> const texts = Texts(layer);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    static UIButton* Button(UIElement* layer, char const* label)
    {
        for (UIButton* button : FindAll<UIButton>(layer))
            if (std::strcmp(button->Label().String(), label) == 0)
                return button;
        return nullptr;
    }
    static UITextControl* Field(UIElement* layer, char const* label)
    {
        for (UITextControl* field : FindAll<UITextControl>(layer))
            if (field->Label() == PString(label))
                return field;
        return nullptr;
    }
    // The control a label group shows beside this label.
    template <typename T> static T* Row(UIElement* layer, char const* label)
    {
        for (UILabelGroup* group : FindAll<UILabelGroup>(layer))
            if (std::strcmp(group->Label(), label) == 0) {
                std::vector<T*> found = FindAll<T>(group);
                return found.empty() ? nullptr : found.front();
            }
        return nullptr;
    }
    static std::vector<std::string> RowLabels(UIElement* layer)
    {
        std::vector<std::string> labels;
        for (UILabelGroup* group : FindAll<UILabelGroup>(layer))
            labels.emplace_back(group->Label());
        return labels;
    }

    void Press(UIButton* button)
    {
        ASSERT_NE(button, nullptr);
        button->DoPress(1);
    }
    void Toggle(UIButton* button)
    {
        ASSERT_NE(button, nullptr);
        button->SetState(button->State() != 0 ? 0 : 1);
        button->DoPress(1);
    }
    // Types into the field and presses Enter.
    static void Enter(UITextControl* field, char const* text)
    {
        ASSERT_NE(field, nullptr);
        field->SetText(text);
        field->DoOnEnter();
    }
    // Clicks the confirmation's link.
    void Confirm(UIElement* confirmation)
    {
        std::vector<UIURLString*> links = FindAll<UIURLString>(confirmation);
        ASSERT_EQ(links.size(), 1u);
        links[0]->MouseDown(PPoint(), 1, 0, 1);
    }
    bool ShowsReport(char const* text)
    {
        for (UIElement* layer : Layers())
            if (HasText(layer, text))
                return true;
        return false;
    }
    std::string Local(char const* file) const { return fRootPath + "/Local Presets/" + file; }

    test_support::TempFolder fFolder{"vaxo-preset-panel"};
    std::string fRootPath;
    test_support::DefaultFontEngine fFonts;
    PresetDB fDB;
    PMessage fSettings;
    std::unique_ptr<Context> fContext;
    SoundManager fManager;
    Sound* fSound = nullptr; // its channel's
    test_support::TestWindow* fWindow = nullptr;
    UIElement* fRoot = nullptr;
    QorinEditor* fEditor = nullptr;
    UIButton* fOpener = nullptr;
};

// --- Opening and closing --------------------------------------------------------------------

// The panel opens below its button with the preset's values; whatever
// closes it, the button shows the current name, escaped, and is released.
TEST_F(PresetPanelTest, PanelShowsThePresetAndItsCloseReleasesTheButton)
{
    StartPreset("Bright Keys", kSomeType, kSomeTag);
    fEditor->ChangeCurrentPreset([&](SynthPreset& preset) { preset.notes = "for the test"; });
    UIElement* panel = OpenPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(HasText(panel, "Preset Properties"));
    ASSERT_NE(Field(panel, "Name:"), nullptr);
    EXPECT_EQ(Field(panel, "Name:")->String(), PString("Bright Keys"));
    EXPECT_EQ(Field(panel, "Author:")->String(), PString(kUser));
    EXPECT_FALSE(Field(panel, "Author:")->IsEnabled());
    EXPECT_EQ(Field(panel, "Notes:")->String(), PString("for the test"));
    ASSERT_TRUE(fWindow->LockViewHierarchy());
    PRect const frame = panel->Frame();
    fWindow->UnlockViewHierarchy();
    EXPECT_GE(frame.top, 28);

    // A name is the user's text: its brackets are no mark-up on the button.
    Enter(Field(panel, "Name:"), "Pad [b]x[/b]");
    EXPECT_EQ(fEditor->CurrentPresetCopy().name, PString("Pad [b]x[/b]"));
    EXPECT_STREQ(fOpener->Label().String(), "Pad [\xE2\x81\xA0"
                                            "b]x[\xE2\x81\xA0/b]");
    EXPECT_EQ(fOpener->State(), 1) << "still open";

    ASSERT_TRUE(fWindow->LockViewHierarchy());
    fWindow->RemoveAllLayers();
    fWindow->UnlockViewHierarchy();
    EXPECT_EQ(fOpener->State(), 0);
    EXPECT_STREQ(fOpener->Label().String(), "Pad [\xE2\x81\xA0"
                                            "b]x[\xE2\x81\xA0/b]");
}

// Enter with an empty name keeps the name: a preset always has a file name
// of its own. Escape (a cancelled edit) keeps it too.
TEST_F(PresetPanelTest, NameFieldRefusesAnEmptyName)
{
    StartPreset("Kept", kSomeType, kSomeTag);
    UIElement* panel = OpenPanel();
    Enter(Field(panel, "Name:"), "");
    EXPECT_EQ(fEditor->CurrentPresetCopy().name, PString("Kept"));
    EXPECT_EQ(Field(panel, "Name:")->String(), PString("Kept"));
}

// --- Enabled states ----------------------------------------------------------------------

struct SaveEnabledCase {
    char const* name;
    bool linked;
    std::uint32_t flags;
    bool enabled;
};

class SavePresetEnabled : public PresetPanelTest,
                          public testing::WithParamInterface<SaveEnabledCase>
{
};

// "Save Preset" needs an entry of the user's own to write to.
TEST_P(SavePresetEnabled, FollowsTheLinkedEntry)
{
    SaveEnabledCase const& c = GetParam();
    if (c.linked)
        StoredAndLinked("Factory", "Strings", c.flags, "Factory Preset");
    else
        StartPreset("Strings", kSomeType, kSomeTag);
    UIElement* panel = OpenPanel();
    ASSERT_NE(Button(panel, "Save Preset"), nullptr);
    EXPECT_EQ(Button(panel, "Save Preset")->IsEnabled(), c.enabled);
    ASSERT_NE(Button(panel, "Save As New Preset"), nullptr);
    EXPECT_TRUE(Button(panel, "Save As New Preset")->IsEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Presets, SavePresetEnabled,
    testing::Values(SaveEnabledCase{"New", false, SynthPreset::kFlagUser, false},
                    SaveEnabledCase{"Factory", true, SynthPreset::kFlagFactory, false},
                    SaveEnabledCase{"Online", true,
                                    SynthPreset::kFlagOnline | SynthPreset::kFlagUser, false},
                    SaveEnabledCase{"User", true, SynthPreset::kFlagUser, true}),
    [](testing::TestParamInfo<SaveEnabledCase> const& named) { return named.param.name; });

struct SharedCase {
    char const* name;
    int loadOnlinePresets;
    std::uint32_t flags;
    bool enabled;
};

class SharedEnabled : public PresetPanelTest, public testing::WithParamInterface<SharedCase>
{
};

// Sharing needs the online presets and a preset of the user's own.
TEST_P(SharedEnabled, FollowsTheSettingAndTheUserFlag)
{
    SharedCase const& c = GetParam();
    fEditor->load_online_presets = c.loadOnlinePresets;
    StartPreset("Bells", kSomeType, kSomeTag);
    fEditor->ChangeCurrentPreset([&](SynthPreset& preset) { preset.flags = c.flags; });
    UIElement* panel = OpenPanel();
    UIButton* shared = Button(panel, "['clup'] Shared");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->IsEnabled(), c.enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SharedEnabled,
    testing::Values(SharedCase{"OnlineOff", 0, SynthPreset::kFlagUser, false},
                    SharedCase{"OnlineOn", 1, SynthPreset::kFlagUser, true},
                    SharedCase{"NotAUserPreset", 1, SynthPreset::kFlagFactory, false}),
    [](testing::TestParamInfo<SharedCase> const& named) { return named.param.name; });

// The toggles change the current preset's flags, nothing else.
TEST_F(PresetPanelTest, TogglesSetTheCurrentPresetsFlags)
{
    StartPreset("Flags", kSomeType, kSomeTag);
    UIElement* panel = OpenPanel();
    Toggle(Button(panel, "['star'] Favourite"));
    EXPECT_EQ(fEditor->CurrentPresetCopy().flags & SynthPreset::kFlagFavourite,
              SynthPreset::kFlagFavourite);
    Toggle(Button(panel, "['clup'] Shared"));
    EXPECT_EQ(fEditor->CurrentPresetCopy().flags & SynthPreset::kFlagShared,
              SynthPreset::kFlagShared);
    Toggle(Button(panel, "['star'] Favourite"));
    EXPECT_EQ(fEditor->CurrentPresetCopy().flags & SynthPreset::kFlagFavourite, 0u);
    EXPECT_TRUE(FilesBelow(fRootPath).empty()) << "nothing is saved by a toggle";
}

// --- Save As New Preset ------------------------------------------------------------------

// A preset with a type and tags whose name is free in "Local Presets" is
// saved at once, as the user's, and reported; "Save Preset" then writes to
// it. A name that is no file name stays inside the preset folder.
TEST_F(PresetPanelTest, SaveAsNewSavesAtOnceWithTypeAndTags)
{
    StartPreset("Pad", kSomeType, kSomeTag);
    fEditor->ChangeCurrentPreset([&](SynthPreset& preset) { preset.author = "Someone Else"; });
    UIElement* panel = OpenPanel();
    EXPECT_FALSE(Button(panel, "Save Preset")->IsEnabled());
    Press(Button(panel, "Save As New Preset"));
    EXPECT_TRUE(ShowsReport("['chck'] Preset Saved"));
    EXPECT_EQ(FilesBelow(fRootPath), std::vector<std::string>{"Local Presets/Pad.vaxo"});
    ASSERT_NE(fEditor->LinkedPreset(), nullptr);
    EXPECT_EQ(fEditor->LinkedPreset()->author, PString(kUser));
    EXPECT_NE(fEditor->LinkedPreset()->flags & SynthPreset::kFlagUser, 0u);
    EXPECT_TRUE(Button(panel, "Save Preset")->IsEnabled());
    EXPECT_EQ(Field(panel, "Author:")->String(), PString(kUser));
    EXPECT_EQ(panel, Layers().front()) << "the panel stays open";

    Enter(Field(panel, "Name:"), "../../Escape");
    Press(Button(panel, "Save As New Preset"));
    EXPECT_TRUE(ShowsReport("['chck'] Preset Saved"));
    std::vector<std::string> const files = FilesBelow(fFolder.Path());
    EXPECT_EQ(files.size(), 2u);
    for (std::string const& file : files)
        EXPECT_EQ(file.rfind("Presets/Local Presets/", 0), 0u) << file;
}

struct QuestionCase {
    char const* name;
    bool existing; // the name is taken in "Local Presets"
    std::uint32_t type;
    std::uint64_t tags;
    std::vector<std::string> texts; // the question, top to bottom
};

class SaveAsNewQuestion : public PresetPanelTest, public testing::WithParamInterface<QuestionCase>
{
};

// Anything but a free name with type and tags asks first; the answer saves
// (overwriting the file of that name: one entry stays) and closes the
// question.
TEST_P(SaveAsNewQuestion, AsksThenSavesOnTheLink)
{
    QuestionCase const& c = GetParam();
    if (c.existing)
        StoredAndLinked("", "Taken", SynthPreset::kFlagUser, "Someone");
    StartPreset("Taken", c.type, c.tags);
    UIElement* panel = OpenPanel();
    Press(Button(panel, "Save As New Preset"));
    std::vector<UIElement*> layers = Layers();
    ASSERT_EQ(layers.size(), 2u) << "no question";
    UIElement* question = layers.back();
    EXPECT_EQ(Texts(question), c.texts);
    EXPECT_FALSE(ShowsReport("['chck'] Preset Saved")) << "nothing saved before the answer";

    Confirm(question);
    EXPECT_TRUE(ShowsReport("['chck'] Preset Saved"));
    layers = Layers();
    EXPECT_EQ(std::count(layers.begin(), layers.end(), question), 0) << "the question is gone";
    EXPECT_EQ(FilesBelow(fRootPath), std::vector<std::string>{"Local Presets/Taken.vaxo"});
    int entries = 0;
    for (SynthPreset* preset : fDB.Presets())
        entries += preset->name == PString("Taken") ? 1 : 0;
    EXPECT_EQ(entries, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Presets, SaveAsNewQuestion,
    testing::Values(
        QuestionCase{"ExistingName", true, kSomeType, kSomeTag, {"Overwrite preset?"}},
        QuestionCase{"NoTags", false, kSomeType, 0, {"['warn'] No tags set!", "Save Preset?"}},
        QuestionCase{
            "NoType", false, 0, kSomeTag, {"['warn'] No instrument type set!", "Save Preset?"}},
        QuestionCase{
            "ExistingWithoutTypeOrTags",
            true,
            0,
            0,
            {"['warn'] No instrument type set!", "['warn'] No tags set!", "Overwrite preset?"}}),
    [](testing::TestParamInfo<QuestionCase> const& named) { return named.param.name; });

// --- Save Preset -------------------------------------------------------------------------

// The question comes first: until it is answered the preset keeps its
// author and flags. The answer writes the file under the new name, removes
// the old one and makes the preset the user's, favourite mark kept.
TEST_F(PresetPanelTest, SavePresetChangesNothingBeforeTheAnswer)
{
    SynthPreset* entry = StoredAndLinked("", "Pad", SynthPreset::kFlagUser, "Someone Else");
    UIElement* panel = OpenPanel();
    Toggle(Button(panel, "['star'] Favourite"));
    Enter(Field(panel, "Name:"), "Pad 2");

    Press(Button(panel, "Save Preset"));
    std::vector<UIElement*> layers = Layers();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(Texts(layers.back()), std::vector<std::string>{"Overwrite preset?"});
    EXPECT_EQ(fEditor->CurrentPresetCopy().author, PString("Someone Else"));
    EXPECT_EQ(entry->author, PString("Someone Else"));
    // Dismissed: nothing changed.
    ASSERT_TRUE(fWindow->LockViewHierarchy());
    fWindow->RemoveTopLayer(true);
    fWindow->UnlockViewHierarchy();
    EXPECT_EQ(fEditor->CurrentPresetCopy().author, PString("Someone Else"));
    EXPECT_EQ(FilesBelow(fRootPath), std::vector<std::string>{"Local Presets/Pad.vaxo"});

    Press(Button(panel, "Save Preset"));
    Confirm(Layers().back());
    EXPECT_TRUE(ShowsReport("['chck'] Preset Saved"));
    EXPECT_EQ(fEditor->CurrentPresetCopy().author, PString(kUser));
    EXPECT_EQ(entry->author, PString(kUser));
    EXPECT_EQ(entry->name, PString("Pad 2"));
    EXPECT_EQ(entry->flags & (SynthPreset::kFlagUser | SynthPreset::kFlagFavourite),
              SynthPreset::kFlagUser | SynthPreset::kFlagFavourite);
    EXPECT_EQ(Field(panel, "Author:")->String(), PString(kUser));
    EXPECT_EQ(FilesBelow(fRootPath), std::vector<std::string>{"Local Presets/Pad 2.vaxo"});
}

// A link that went (the preset was deleted while the panel was open) saves
// nothing and says so.
TEST_F(PresetPanelTest, SavePresetWithoutItsEntryReportsTheFailure)
{
    SynthPreset* entry = StoredAndLinked("", "Gone", SynthPreset::kFlagUser, "Someone");
    UIElement* panel = OpenPanel();
    Press(Button(panel, "Save Preset"));
    ASSERT_EQ(fDB.DeletePreset(entry), 0);
    fEditor->PresetDeleted(entry);
    Confirm(Layers().back());
    EXPECT_TRUE(ShowsReport("['warn'] Error When Saving Preset"));
    EXPECT_FALSE(ShowsReport("['chck'] Preset Saved"));
    EXPECT_TRUE(FilesBelow(fRootPath).empty());
}

struct FailureCase {
    char const* name;
    bool existing; // "Save Preset" of a stored preset, else "Save As New Preset"
};

class SaveFailure : public PresetPanelTest, public testing::WithParamInterface<FailureCase>
{
};

// A file that cannot be written (a folder stands where it would go) is
// reported as an error, never as saved; the panel stays open.
TEST_P(SaveFailure, IsReportedAsAnError)
{
    FailureCase const& c = GetParam();
    if (c.existing)
        StoredAndLinked("", "Stored", SynthPreset::kFlagUser, "Someone");
    else
        StartPreset("Blocked", kSomeType, kSomeTag);
    fs::create_directories(Local("Blocked.vaxo"));
    UIElement* panel = OpenPanel();
    if (c.existing) {
        Enter(Field(panel, "Name:"), "Blocked");
        Press(Button(panel, "Save Preset"));
        Confirm(Layers().back());
    } else {
        Press(Button(panel, "Save As New Preset"));
    }
    EXPECT_TRUE(ShowsReport("['warn'] Error When Saving Preset"));
    EXPECT_FALSE(ShowsReport("['chck'] Preset Saved"));
    EXPECT_EQ(Layers().front(), panel);
    if (c.existing) {
        EXPECT_TRUE(fs::is_regular_file(Local("Stored.vaxo"))) << "the old file is kept";
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, SaveFailure,
                         testing::Values(FailureCase{"SaveAsNew", false},
                                         FailureCase{"SaveExisting", true}),
                         [](testing::TestParamInfo<FailureCase> const& named) {
                             return named.param.name;
                         });

// --- New Preset! -------------------------------------------------------------------------

TEST_F(PresetPanelTest, NewPresetStartsOverAndClosesThePanel)
{
    StoredAndLinked("", "Old", SynthPreset::kFlagUser | SynthPreset::kFlagFavourite, "Someone");
    UIElement* panel = OpenPanel();
    Press(Button(panel, "New Preset!"));
    EXPECT_EQ(fEditor->CurrentPresetCopy().name, PString("New Preset"));
    EXPECT_EQ(fEditor->LinkedPreset(), nullptr);
    EXPECT_TRUE(Layers().empty());
    EXPECT_EQ(fOpener->State(), 0);
    EXPECT_STREQ(fOpener->Label().String(), "New Preset");
    EXPECT_EQ(FilesBelow(fRootPath), std::vector<std::string>{"Local Presets/Old.vaxo"});
}

// --- More voicing options ----------------------------------------------------------------

struct VoicingCase {
    char const* name;
    Sound::VoicesMode mode;
    std::vector<std::string> rows;
};

class VoicingRows : public PresetPanelTest, public testing::WithParamInterface<VoicingCase>
{
};

// The glide's rows belong to the mono modes.
TEST_P(VoicingRows, FollowTheVoicesMode)
{
    fSound->SetVoicesMode(GetParam().mode);
    StartPreset("Voices", kSomeType, kSomeTag);
    fSound->SetVoicesMode(GetParam().mode);
    UIElement* panel = OpenPanel();
    Press(Button(panel, "More \xE2\xAF\x88"));
    UIElement* more = TopLayer();
    ASSERT_NE(more, panel);
    EXPECT_TRUE(HasText(more, "More voicing options"));
    EXPECT_EQ(RowLabels(more), GetParam().rows);
}

std::vector<std::string> const kPolyRows{"Pitch Bend:", "Cents/Octave:"};
std::vector<std::string> const kMonoRows{
    "Pitch Bend:",      "Cents/Octave:",     "Portamento:",
    "Portamento Time:", "Portamento Shape:", "Portamento Curve:"};

INSTANTIATE_TEST_SUITE_P(
    Modes, VoicingRows,
    testing::Values(VoicingCase{"Poly", Sound::kVoicesPoly, kPolyRows},
                    VoicingCase{"Mono", Sound::kVoicesMono, kMonoRows},
                    VoicingCase{"MonoLegato", Sound::kVoicesMonoLegato, kMonoRows}),
    [](testing::TestParamInfo<VoicingCase> const& named) { return named.param.name; });

// The portamento settings reach the sound; the curve box is for the curved
// shapes only, and the icon follows the table.
TEST_F(PresetPanelTest, PortamentoShapeReachesTheSoundAndTheIcon)
{
    fSound->SetVoicesMode(Sound::kVoicesMono);
    fSound->SetPortamentoShape(Sound::kPortamentoCurveLinear);
    UIElement* more = PrepareMoreVoicingOptions([this] { return fSound; });
    std::unique_ptr<UIElement> owned(more);
    auto* shape = Row<UIUniversalControllerT<int>>(more, "Portamento Shape:");
    auto* curve = Row<UIValueSelector<float>>(more, "Portamento Curve:");
    auto* enabled = Row<UIUniversalControllerT<int>>(more, "Portamento:");
    std::vector<UIRasterGraphics*> icons = FindAll<UIRasterGraphics>(more);
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(curve, nullptr);
    ASSERT_NE(enabled, nullptr);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_FALSE(curve->IsEnabled());

    // What the icon draws.
    auto pixels = [&] {
        PRect const frame = icons[0]->Frame();
        PBufferWindow image(frame, 4);
        icons[0]->Render(&image);
        std::vector<std::uint32_t> copy;
        for (int y = 0; y < image.height; y++)
            for (int x = 0; x < image.width; x++)
                copy.push_back(image.GetPixel(x, y));
        return copy;
    };
    std::vector<std::uint32_t> const linear = pixels();

    shape->SetValueInternal(Sound::kPortamentoCurveExponentialConnected);
    EXPECT_EQ(fSound->portamento_shape, Sound::kPortamentoCurveExponentialConnected);
    EXPECT_TRUE(curve->IsEnabled());
    std::vector<std::uint32_t> const curved = pixels();
    EXPECT_NE(curved, linear);

    curve->SetValue(90);
    curve->fChangedFunction(curve);
    EXPECT_FLOAT_EQ(fSound->portamento_shape_factor, 90);
    EXPECT_NE(pixels(), curved);

    enabled->SetValueInternal(1);
    EXPECT_EQ(fSound->portamento_enabled, 1);

    shape->SetValueInternal(Sound::kPortamentoCurveLinear);
    EXPECT_FALSE(curve->IsEnabled());
}

// The voicing values a sound gives go to the sound; without one the rows
// show the defaults and change nothing.
TEST_F(PresetPanelTest, VoicingWithoutASoundChangesNothing)
{
    UIElement* more = PrepareMoreVoicingOptions([] { return static_cast<Sound*>(nullptr); });
    std::unique_ptr<UIElement> owned(more);
    auto* bend = Row<UIValueSelector<int>>(more, "Pitch Bend:");
    ASSERT_NE(bend, nullptr);
    bend->SetValue(12);
    bend->fChangedFunction(bend);

    UIElement* withSound = PrepareMoreVoicingOptions([this] { return fSound; });
    std::unique_ptr<UIElement> ownedToo(withSound);
    auto* bendToo = Row<UIValueSelector<int>>(withSound, "Pitch Bend:");
    auto* cents = Row<UIValueSelector<float>>(withSound, "Cents/Octave:");
    ASSERT_NE(bendToo, nullptr);
    ASSERT_NE(cents, nullptr);
    EXPECT_EQ(bendToo->fValue, fSound->pitch_bend_range);
    bendToo->SetValue(24);
    bendToo->fChangedFunction(bendToo);
    cents->SetValue(600);
    cents->fChangedFunction(cents);
    EXPECT_EQ(fSound->pitch_bend_range, 24);
    EXPECT_FLOAT_EQ(fSound->cents_per_octave, 600);
}

} // namespace preset_panel_test
