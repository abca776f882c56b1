// The current preset's operations with a preset database in a temporary
// folder and the editor built in a test window: what loads, what a save
// writes and removes, and what the link and the database's selection name
// afterwards.

#include "editor/shell/QorinEditor.h"

#include "engine/graph/PartialProcessor.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PLock.h"
#include "framework/UtilityKit/PBuffer.h"
#include "presets/PresetDB.h"
#include "tests/editor/shell/EditorWindowFixture.h"
#include "tests/editor/shell/MainWindowFixture.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include "tests/support/Assignments.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace preset_operations_test
{

namespace fs = std::filesystem;

// The status LoadPreset gives when it refuses a preset of a later version. The value is above the
// largest int, so the cast turns it into a negative one, -2147483631; the tests compare it with
// the int that LoadPreset returns.
constexpr int kPresetTooNew = static_cast<int>(0x80000011u);
// What the shared checksum reads after a shared preset was saved or deleted. The tests set the
// checksum to 0 beforehand, so finding this value proves that the operation in between wrote it.
constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

// The names in a folder, sorted; files and folders alike.
std::vector<std::string> Entries(std::string const& folder)
{
    // The error_code overloads do not throw: a folder that is missing or cannot be read gives an
    // empty or shortened list, so a missing folder looks the same as an empty one.
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error))
        names.push_back(it->path().filename().string());
    // The order in which a directory is walked is unspecified, so without the sort the comparisons
    // with fixed lists could fail by chance.
    std::sort(names.begin(), names.end());
    return names;
}

// The position counts as the length of the content. A buffer rewound with SetPosition(0) therefore
// gives an empty string, so take its bytes before rewinding it.
std::string Bytes(PBuffer const& buffer)
{
    return std::string(reinterpret_cast<char const*>(buffer.Data()),
                       static_cast<std::size_t>(buffer.Position()));
}

// The sound in its stored form, so that two states can be compared as strings. A null sound gives
// an empty string instead of failing.
std::string SoundBytes(Sound* sound)
{
    PBuffer buffer;
    if (sound != nullptr)
        sound->Flatten(buffer);
    return Bytes(buffer);
}

// A null sound counts 0, the same as a sound without modules.
int CountModules(Sound* sound)
{
    int count = 0;
    if (sound != nullptr)
        sound->ForEachProcessor([&count](PartialProcessor*) { count++; });
    return count;
}

// The first envelope in the order ForEachProcessor visits, or null when there is none. The pointer
// goes into the sound's own modules, so look it up again after a load or a new preset instead of
// keeping it.
ADSREnvelopeProcessor* FindEnvelope(Sound* sound)
{
    ADSREnvelopeProcessor* found = nullptr;
    if (sound != nullptr)
        sound->ForEachProcessor([&found](PartialProcessor* processor) {
            // The class is checked before the static_cast, which checks nothing itself. The walk
            // goes on after a hit, and the null test is what keeps the first envelope rather than
            // the last.
            if (processor->processor_class == kClassADSREnvelope && found == nullptr)
                found = static_cast<ADSREnvelopeProcessor*>(processor);
        });
    return found;
}

// The assignments of a parameter as (controller, channel or id) pairs.
std::vector<std::pair<int, int>> Assignments(MIDIParameter& parameter)
{
    std::vector<std::pair<int, int>> out;
    // The lock covers the count and the reads through the info pointers. The pairs are copies, so
    // the result can be used after the lock is released.
    AutoLock lock(&parameter.Lock());
    for (int i = 0; i < parameter.CountMIDIControllers(); i++) {
        MIDIControllerInfo const* info = parameter.MIDIControllerAt(i);
        out.emplace_back(info->controller, info->channel);
    }
    return out;
}

// The editor of the main-window fixture, given a preset database whose root
// "Presets" lies in a temporary folder, playing the sound with a source, a
// Detune and an ADSR envelope.
class PresetOperationsTest : public test_support::EditorWindowFixture
{
protected:
    // The order matters: the base class makes the sound manager, the settings and the root context
    // used below, and the database, the sound and the settings are in place before the editor is
    // constructed with them.
    void SetUp() override
    {
        EditorWindowFixture::SetUp();
        // A fatal failure here keeps the test body from running, so no test works on a path built
        // from an empty folder name.
        ASSERT_FALSE(fTemp.Path().empty());
        fRootPath = fTemp.At("Presets");
        ASSERT_TRUE(fs::create_directory(fRootPath));
        fDB = std::make_unique<PresetDB>(PString(fRootPath.c_str()));
        (void)fSoundManager.CreatePresetWithPartialSourceFilterADS();

        // Replaces the whole "Editor" settings message before the editor is constructed. The user
        // name given here is the author that the tests expect in a new preset.
        PMessage stored;
        stored.AddInt32("welcome_msg_shown", 1);
        stored.AddString("user_name", "Tester");
        fSettings->RemoveName("Editor");
        fSettings->AddMessage("Editor", &stored);
        auto* window = new test_support::TestWindow(kWidth, kHeight);
        fWindow = std::make_unique<test_support::TestWindowHolder>(window);
        fEditor = new QorinEditor(fRoot.get(), &fSoundManager, nullptr, fDB.get(), nullptr, window);
        fEditor->BuildEditorWindow(kWidth, kHeight);
        window->OpenWindow();
    }
    void TearDown() override
    {
        // The editor goes before the database it links into.
        EditorWindowFixture::TearDown();
        fDB.reset();
    }

    Sound* CurrentSound() const { return fEditor->CurrentSound(); }
    // A copy of the record: assigning to its fields changes nothing in the editor. Use
    // ChangeCurrent to change the current preset.
    SynthPreset Current() const { return fEditor->CurrentPresetCopy(); }
    template <typename Change> void ChangeCurrent(Change change) const
    {
        fEditor->ChangeCurrentPreset(change);
    }
    // Where a save goes when it is given an empty folder name. The folder need not exist
    // beforehand: tests remove it and the next save makes it again.
    std::string Local() const { return fRootPath + "/" + PresetDB::kLocalPresetsFolder; }

    // The current preset named `name`, stored as a new preset (the sound
    // playing is what it stores).
    SynthPreset* SaveNew(char const* name, PString const& folder = PString())
    {
        // A record with id 0 is refused by SaveNewPreset, so one is started first. A record that
        // has an id is kept as it is, which lets a test set flags or notes before it calls this.
        if (Current().id == 0)
            fEditor->StartNewPresetRecord();
        ChangeCurrent([&](SynthPreset& preset) { preset.name = name; });
        // EXPECT and not ASSERT, because a fatal assertion can stand only in a function that
        // returns void. After a failure the function still returns the link, so callers check it.
        EXPECT_EQ(fEditor->SaveNewPreset(folder, CurrentSound()), 0) << name;
        return fEditor->LinkedPreset();
    }

    // The messages over the window's tree.
    std::vector<std::string> MessageTexts()
    {
        std::vector<std::string> texts;
        for (UIElement* layer : LayerRootsOf(Window()))
            for (std::string& text : test_support::StringTexts(layer))
                texts.push_back(std::move(text));
        return texts;
    }
    static std::vector<UIElement*> LayerRootsOf(UIWindowBase* window)
    {
        std::vector<UIElement*> roots;
        // A window that cannot be locked gives no roots, which MessageTexts then reports as no
        // messages at all.
        if (!window->LockViewHierarchy())
            return roots;
        for (int i = 0; i < window->CountLayers(); i++)
            if (UIWindowBase::layer_info* layer = window->LayerAt(i); layer && layer->root)
                roots.push_back(layer->root);
        window->UnlockViewHierarchy();
        return roots;
    }

    // Declared before the database and so destroyed after it.
    test_support::TempFolder fTemp{"vaxo-preset-ops"};
    std::string fRootPath;
    std::unique_ptr<PresetDB> fDB;
};

// --- A new preset ---------------------------------------------------------------

TEST_F(PresetOperationsTest, NewPresetIsAnEmptyUnlinkedUserPresetAtTheDefaultGain)
{
    struct Case {
        char const* name;
        float settingDb;
        float gain; // 10^(dB/20), worked out by hand
    };
    // The gains follow the formula: -6 dB is 10^(-0.3) = 0.501187 and 12 dB is 10^0.6 = 3.981072.
    // From -100 dB down silence is expected, so -120 dB gives 0 as well.
    Case const cases[] = {
        {"Default", -6.0f, 0.501187f},
        {"Loud", 12.0f, 3.981072f},
        {"AtTheFloor", -100.0f, 0.0f},
        {"BelowTheFloor", -120.0f, 0.0f},
    };
    // No preset has the id 0, so the first case passes the comparison too; after that each new id
    // is compared with the one of the case before.
    std::uint64_t lastID = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Something to lose: a linked, stored preset playing three modules.
        (void)SaveNew("Pad");
        // The link has to exist here, or finding it null after NewPreset would prove nothing.
        ASSERT_NE(fEditor->LinkedPreset(), nullptr);
        // Set before NewPreset, which turns this setting into the master volume.
        fEditor->default_preset_volume_db = c.settingDb;

        fEditor->NewPreset();
        EXPECT_STREQ(Current().name.String(), "New Preset");
        EXPECT_STREQ(Current().author.String(), "Tester");
        EXPECT_EQ(Current().flags, SynthPreset::kFlagUser);
        EXPECT_NE(Current().id, 0u);
        EXPECT_NE(Current().id, lastID);
        EXPECT_TRUE(Current().file_name.IsEmpty());
        EXPECT_EQ(Current().folder, nullptr);
        EXPECT_EQ(fEditor->LinkedPreset(), nullptr);
        EXPECT_EQ(CountModules(CurrentSound()), 0);
        EXPECT_NEAR(fSoundManager.master_volume, c.gain, 1e-4f);
        lastID = Current().id;
        // The stored preset stays as it was.
        EXPECT_NE(fDB->FindPresetByName(Local().c_str(), PString("Pad")), nullptr);
        // The next case loads it again.
        ASSERT_EQ(fEditor->LoadPreset(fDB->FindPresetByName(Local().c_str(), PString("Pad")),
                                      CurrentSound()),
                  0);
    }
}

// The modules go with a new preset: nothing the roster lists or publishes to
// may point into them (the sanitizer build sees a freed parameter), while
// the editor's own attack-level parameter stays.
TEST_F(PresetOperationsTest, NewPresetLeavesTheRosterNothingOfTheGoneModules)
{
    MIDIParameterRoster* roster = fSoundManager.GetMIDIParameterRoster();
    ASSERT_NE(roster, nullptr);
    ASSERT_GT(roster->CountParameters(), 0);
    ASSERT_FALSE(roster->UIIsListEmpty()) << "the workspace's panels show parameter rows";
    // Flattened while the modules still exist, because NewPreset empties the sound. These bytes
    // become the data of the preset loaded at the end of the test.
    PBuffer data;
    CurrentSound()->Flatten(data);

    fEditor->NewPreset();
    EXPECT_EQ(roster->CountParameters(), 0);
    EXPECT_TRUE(roster->UIIsListEmpty());
    TList<MIDIParameter*> listed;
    roster->GetParametersSortedByProcessor(listed);
    EXPECT_EQ(listed.CountItems(), 0);
    for (std::uint8_t controller : {std::uint8_t{1}, std::uint8_t{129}})
        roster->ControllerChanged(controller, 0, 60);

    EXPECT_STREQ(fEditor->AttackLevel().Name().String(), "Attack Level");
    EXPECT_EQ(Assignments(fEditor->AttackLevel()),
              (std::vector<std::pair<int, int>>{{QorinEditor::kNoteOnVelocityController, -1}}));

    // A loaded preset's modules register again.
    SynthPreset entry;
    // A record built by hand that the database does not hold. It needs a version the program
    // accepts, or the load would be refused before the data is read.
    entry.name = "Loaded";
    entry.id = 77;
    entry.version = SynthPreset::kVersionStored;
    entry.data = data;
    // The load links the editor to this local variable, so the editor must be unlinked again
    // before the variable goes out of scope.
    ASSERT_EQ(fEditor->LoadPreset(&entry, CurrentSound()), 0);
    EXPECT_GT(roster->CountParameters(), 0);
    fEditor->NewPreset(); // before the entry goes
}

// --- Loading ----------------------------------------------------------------------

// A preset of a later version is refused with nothing changed; one whose
// sound cannot be read still becomes the current, linked preset (the browser
// reports the failure), with an empty sound.
TEST_F(PresetOperationsTest, LoadsPresetsUpToTheProgramsVersionOnly)
{
    struct Case {
        char const* name;
        std::uint16_t version;
        bool damaged;
        int status;
        int modules;
    };
    // Version 340 is the last one accepted and 341 the first one refused. The damaged case has to
    // stay last, because it cuts the data of the one entry that all cases share.
    Case const cases[] = {
        {"Current", 340, false, 0, 3},
        {"Older", 256, false, 0, 3},
        {"Newer", 341, false, kPresetTooNew, 0},
        {"SoundCutShort", 340, true, -1, 0},
    };
    SynthPreset* entry = SaveNew("Pad");
    ASSERT_NE(entry, nullptr);
    MIDIParameterRoster* roster = fSoundManager.GetMIDIParameterRoster();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A message stays for its reading time, through later loads: each
        // case starts without the last one's.
        Window()->RemoveAllLayers();
        // Gives each case an empty sound and no link. The 0 modules expected for "Newer" are this
        // empty sound left alone, while the 0 for "SoundCutShort" is the result of the load
        // itself. The name "Unsaved" shows whether a refused load touched the record.
        fEditor->NewPreset();
        ChangeCurrent([&](SynthPreset& preset) { preset.name = "Unsaved"; });
        entry->version = c.version;
        if (c.damaged) {
            PBuffer half;
            // Keeps the first half of the content, rounded down: 101 bytes would leave 50. The
            // entry's version stays valid, so the load gets as far as reading the sound and fails
            // there with -1.
            half += PBuffer(entry->data.Data(), entry->data.Position() / 2);
            entry->data = half;
        }
        // Taken after the cut, so that the check at the end compares the entry with what this load
        // was given.
        std::string const stored = Bytes(entry->data);
        int const parameters = roster->CountParameters();

        EXPECT_EQ(fEditor->LoadPreset(entry, CurrentSound()), c.status);
        std::vector<std::string> const messages = MessageTexts();
        // A match in any text of any layer is enough. The damaged preset must not bring this
        // message up, although its load fails as well.
        bool const warned =
            std::any_of(messages.begin(), messages.end(), [](std::string const& text) {
                return text.find("Preset was made with a newer version!\nPlease update to the "
                                 "latest version.") != std::string::npos;
            });
        EXPECT_EQ(warned, c.status == kPresetTooNew);
        EXPECT_EQ(CountModules(CurrentSound()), c.modules);
        if (c.status != kPresetTooNew) {
            EXPECT_STREQ(Current().name.String(), "Pad");
            EXPECT_EQ(Current().id, entry->id);
            EXPECT_EQ(fEditor->LinkedPreset(), entry);
        } else {
            EXPECT_STREQ(Current().name.String(), "Unsaved");
            EXPECT_EQ(fEditor->LinkedPreset(), nullptr);
            EXPECT_EQ(roster->CountParameters(), parameters);
        }
        // Loading reads the entry; it never changes what it holds, nor
        // where its content ends.
        EXPECT_EQ(Bytes(entry->data), stored);
    }
}

// With replace_attack_level_in_adsr at 1, a load puts the editor's own attack-level assignment in
// place of the one stored in the envelope; with 0 the stored one stays. The same entry is loaded
// both ways, so the setting alone makes the difference.
TEST_F(PresetOperationsTest, LoadingGivesEveryEnvelopeTheEditorsAttackLevelWhenAsked)
{
    // The envelope's attack level follows the modulation wheel (CC 1) on
    // MIDI channel 3 in the stored preset.
    ADSREnvelopeProcessor* envelope = FindEnvelope(CurrentSound());
    ASSERT_NE(envelope, nullptr);
    // Cleared first, so that controller 1 on channel 3 is the one assignment stored. This has to
    // come before SaveNew, which stores the sound as it is at that moment.
    envelope->attack_level.ResetMIDIControllers();
    (void)envelope->attack_level.AddMIDIController(1, 3);
    SynthPreset* entry = SaveNew("Wheel Pad");
    ASSERT_NE(entry, nullptr);

    struct Case {
        char const* name;
        int replace;
        std::vector<std::pair<int, int>> expected;
    };
    // The preset stores the pair (1, 3). Replaced, it reads (129, -1), where 129 is the note-on
    // velocity controller that the editor's attack level is assigned to.
    Case const cases[] = {
        {"Replaced", 1, {{129, -1}}},
        {"Kept", 0, {{1, 3}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        fEditor->replace_attack_level_in_adsr = c.replace;
        ASSERT_EQ(fEditor->LoadPreset(entry, CurrentSound()), 0);
        // Looked up again after the load, since the envelope found at the start belonged to the
        // sound before it.
        ADSREnvelopeProcessor* loaded = FindEnvelope(CurrentSound());
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(Assignments(loaded->attack_level), c.expected);
    }
    // The copy carries the editor's whole assignment, its curve included.
    fEditor->replace_attack_level_in_adsr = 1;
    // Changes the editor's assignment and not the envelope's: the values can reach the envelope
    // only through the copy made by the next load.
    ASSERT_TRUE(EditAssignmentAt(fEditor->AttackLevel(), 0, [](MIDIControllerInfo& mine) {
        mine.minimum = 0.25f;
        mine.maximum = 0.75f;
        mine.transfer_function.ResetTo(0.0f, 1.0f, 1.0f, CurveExponential);
    }));
    ASSERT_EQ(fEditor->LoadPreset(entry, CurrentSound()), 0);
    MIDIParameter& level = FindEnvelope(CurrentSound())->attack_level;
    // Held to the end of the test, because the pointer below leads into the parameter's own list
    // of assignments.
    AutoLock lock(&level.Lock());
    MIDIControllerInfo const* copied = level.MIDIControllerAt(0);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->minimum, 0.25f);
    EXPECT_EQ(copied->maximum, 0.75f);
    // The curve is compared by what it yields: at input 0 the one set above gives 1.
    EXPECT_NEAR(copied->transfer_function.GetValue(0.0f), 1.0f, 1e-6f);
}

// --- Saving -----------------------------------------------------------------------

TEST_F(PresetOperationsTest, SavingAsNewTwiceOverwritesTheOneEntryUnderANewID)
{
    SynthPreset* first = SaveNew("Pad");
    ASSERT_NE(first, nullptr);
    // Copied as a number, because the second save replaces the entry and the old pointer is not to
    // be read after it.
    std::uint64_t const firstID = first->id;
    EXPECT_EQ(Entries(Local()), std::vector<std::string>{"Pad.vaxo"});
    EXPECT_STREQ(Current().file_name.String(), "Pad.vaxo");
    EXPECT_EQ(Current().folder, fDB->LocalPresetsNode());
    EXPECT_EQ(fDB->SelectedPreset(), first);

    ChangeCurrent([&](SynthPreset& preset) { preset.notes = "second take"; });
    ASSERT_EQ(fEditor->SaveNewPreset(PString(), CurrentSound()), 0);
    SynthPreset* second = fEditor->LinkedPreset();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->id, firstID);
    EXPECT_EQ(Current().id, second->id);
    EXPECT_EQ(fDB->SelectedPreset(), second);
    EXPECT_EQ(Entries(Local()), std::vector<std::string>{"Pad.vaxo"});
    // Counts by name over the whole database, since a second entry for the same file would not
    // show in the folder listing.
    int named = 0;
    for (SynthPreset* preset : fDB->Presets())
        named += preset->name == PString("Pad") ? 1 : 0;
    EXPECT_EQ(named, 1);

    // What a later session reads from the folder.
    PresetDB again{PString(fRootPath.c_str())};
    SynthPreset* read = again.FindPresetByID(second->id);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->notes.String(), "second take");
    EXPECT_EQ(Bytes(read->data), SoundBytes(CurrentSound()));
}

TEST_F(PresetOperationsTest, SavingAsNewReportsEveryFailureToStore)
{
    struct Case {
        char const* name;
        std::function<void()> arrange;
        PString folder;
        bool nullSound;
    };
    // In the last case a folder takes the name of the preset's file, so the file cannot be opened
    // for writing. That folder stays on the disk, which is why the case comes last.
    std::vector<Case> const cases = {
        {"NoSound", [] {}, PString(), true},
        {"NoID", [this] { ChangeCurrent([&](SynthPreset& preset) { preset.id = 0; }); }, PString(),
         false},
        {"FolderOutsideTheRoot", [] {}, PString((fTemp.Path() + "/Elsewhere").c_str()), false},
        {"FileCannotBeWritten", [this] { (void)fs::create_directories(Local() + "/Pad.vaxo"); },
         PString(), false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        fEditor->NewPreset();
        ChangeCurrent([&](SynthPreset& preset) { preset.name = "Pad"; });
        // Runs after NewPreset and the naming: NewPreset gives the record an id, so an id cleared
        // any earlier would be set again.
        c.arrange();
        EXPECT_NE(fEditor->SaveNewPreset(c.folder, c.nullSound ? nullptr : CurrentSound()), 0);
        // Shows that the refused folder "Elsewhere" was not created beside the root either.
        EXPECT_EQ(Entries(fTemp.Path()), std::vector<std::string>{"Presets"});
        // Asks for a regular file and not for mere existence, because the last case has a folder
        // of that name.
        EXPECT_FALSE(fs::is_regular_file(Local() + "/Pad.vaxo"));
    }
}

// A save makes the preset the user's and keeps the favourite and shared
// choices; a shared one is published again at the database's clean-up.
TEST_F(PresetOperationsTest, SavingKeepsFavouriteAndSharedAndClearsTheOrigin)
{
    struct Case {
        char const* name;
        std::uint32_t before;
        std::uint32_t after;
    };
    // The first case goes from 0x1017 to 0xB: 0x1 and 0x2 stay, 0x8 is added as the user's flag,
    // and 0x4, 0x10 and 0x1000 go. In the last case 0x11 becomes 0x9.
    Case const cases[] = {
        {"Everything", 0x1 | 0x2 | 0x4 | 0x10 | 0x1000, 0x1 | 0x2 | 0x8},
        {"Nothing", 0, 0x8},
        {"FavouriteFactory", 0x1 | 0x10, 0x1 | 0x8},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        bool const shared = (c.after & SynthPreset::kFlagShared) != 0;
        fEditor->NewPreset();
        ChangeCurrent([&](SynthPreset& preset) { preset.name = "Flags"; });
        ChangeCurrent([&](SynthPreset& preset) { preset.flags = c.before; });
        // Reset before each save, so that all ones afterwards can come only from that save.
        fDB->SetSharedChecksum(0);
        ASSERT_EQ(fEditor->SaveNewPreset(PString(), CurrentSound()), 0);
        SynthPreset* entry = fEditor->LinkedPreset();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->flags, c.after);
        EXPECT_EQ(Current().flags, c.after);
        EXPECT_EQ(fDB->SharedChecksum() == kAllOnes, shared);

        // The first save also cleaned the flags of the current record, so they are set again to
        // give the second way of saving the same start. The save is accepted although these flags
        // may name another origin: what counts for a refusal is the entry's flags, which the first
        // save made the user's.
        ChangeCurrent([&](SynthPreset& preset) { preset.flags = c.before; });
        fDB->SetSharedChecksum(0);
        ASSERT_EQ(fEditor->SaveExistingPreset(entry, CurrentSound()), 0);
        EXPECT_EQ(entry->flags, c.after);
        EXPECT_EQ(fDB->SharedChecksum() == kAllOnes, shared);
    }
}

// Unlike SaveNewPreset, SaveExistingPreset keeps the entry and its id. A changed name gives the
// same entry a new file name, and the old file must be gone afterwards, or a later scan would find
// the preset twice.
TEST_F(PresetOperationsTest, SavingUnderANewNameWritesTheNewFileAndRemovesTheOld)
{
    SynthPreset* entry = SaveNew("Pad");
    ASSERT_NE(entry, nullptr);
    std::uint64_t const id = entry->id;

    // The name unchanged: the one file is rewritten.
    ChangeCurrent([&](SynthPreset& preset) { preset.notes = "rewritten"; });
    ASSERT_EQ(fEditor->SaveExistingPreset(entry, CurrentSound()), 0);
    EXPECT_EQ(Entries(Local()), std::vector<std::string>{"Pad.vaxo"});
    EXPECT_STREQ(entry->notes.String(), "rewritten");

    ChangeCurrent([&](SynthPreset& preset) { preset.name = "Pad 2"; });
    ASSERT_EQ(fEditor->SaveExistingPreset(entry, CurrentSound()), 0);
    EXPECT_EQ(Entries(Local()), std::vector<std::string>{"Pad 2.vaxo"});
    EXPECT_STREQ(entry->name.String(), "Pad 2");
    EXPECT_STREQ(entry->file_name.String(), "Pad 2.vaxo");
    EXPECT_STREQ(Current().file_name.String(), "Pad 2.vaxo");
    EXPECT_EQ(entry->id, id);
    EXPECT_EQ(fEditor->LinkedPreset(), entry);
    // The database selects its own record, never the editor's copy.
    EXPECT_EQ(fDB->SelectedPreset(), entry);

    // A second database on the same folder shows what reached the disk, apart from what the first
    // one holds in memory.
    PresetDB again{PString(fRootPath.c_str())};
    SynthPreset* read = again.FindPresetByID(id);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->name.String(), "Pad 2");
    EXPECT_STREQ(read->notes.String(), "rewritten");
}

// A rename that cannot be written loses nothing: the old file, the entry's
// names and the other preset stay as they were.
TEST_F(PresetOperationsTest, ARenameThatCannotBeWrittenKeepsTheOldFile)
{
    struct Case {
        char const* name;
        std::function<void()> arrange;
    };
    // Two ways to block the name "Lead": a folder where the file should go, and a file that
    // belongs to another preset.
    std::vector<Case> const cases = {
        {"NewFileCannotBeWritten",
         [this] { (void)fs::create_directories(Local() + "/Lead.vaxo"); }},
        {"NewFileIsAnotherPresets", [this] { (void)SaveNew("Lead"); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Local());
        c.arrange();
        // In the second case the arrangement leaves "Lead" as the current, linked preset; "Pad"
        // has to start from a record of its own.
        fEditor->NewPreset();
        SynthPreset* entry = SaveNew("Pad");
        ASSERT_NE(entry, nullptr);
        std::uint64_t const id = entry->id;
        std::vector<std::string> const before = Entries(Local());
        std::string const lead = Local() + "/Lead.vaxo";
        // Stays 0 when "Lead.vaxo" is a folder, and the size check at the end is then skipped.
        std::uintmax_t const leadBytes = fs::is_regular_file(lead) ? fs::file_size(lead) : 0;

        ChangeCurrent([&](SynthPreset& preset) { preset.name = "Lead"; });
        ChangeCurrent([&](SynthPreset& preset) { preset.notes = "not saved"; });
        EXPECT_NE(fEditor->SaveExistingPreset(entry, CurrentSound()), 0);
        EXPECT_EQ(Entries(Local()), before);
        EXPECT_STREQ(entry->name.String(), "Pad");
        EXPECT_STREQ(entry->file_name.String(), "Pad.vaxo");
        // The entry takes over the edited fields only with a successful save, so the notes typed
        // before the failed one must not show up in it.
        EXPECT_TRUE(entry->notes.IsEmpty());
        PresetDB again{PString(fRootPath.c_str())};
        SynthPreset* read = again.FindPresetByID(id);
        ASSERT_NE(read, nullptr);
        EXPECT_STREQ(read->name.String(), "Pad");
        if (leadBytes != 0) {
            EXPECT_EQ(fs::file_size(lead), leadBytes);
        }
        fEditor->NewPreset();
    }
}

// Names as the user types them: every file stays inside its folder under a
// safe name, and the preset keeps the name as typed.
TEST_F(PresetOperationsTest, UnsafeNamesAreStoredUnderSafeFileNamesInTheirFolder)
{
    struct Case {
        char const* label;
        char const* name;
        char const* file;
    };
    // Slashes and control characters become underscores, and so does a dot at the start.
    // "../../evil" turns its first dot and both slashes into "_", which gives "_._.._evil"; ".."
    // gives "_." and, with the extension, "_..vaxo". Square brackets stay.
    Case const cases[] = {
        {"Slash", "Pads/Warm", "Pads_Warm.vaxo"},
        {"UpAndOut", "../../evil", "_._.._evil.vaxo"},
        {"DotDot", "..", "_..vaxo"},
        {"Absolute", "/etc/passwd", "_etc_passwd.vaxo"},
        {"Control", "Bell\x01\nTone", "Bell__Tone.vaxo"},
        {"MarkUp", "[b]Loud[/b]", "[b]Loud[_b].vaxo"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.label);
        // Two folders per case, because a file name is made in two places: when a preset is stored
        // as new, and when an existing one is renamed.
        std::string const folder = fRootPath + "/" + c.label;
        std::string const renamed = folder + " Renamed";

        fEditor->NewPreset();
        SynthPreset* stored = SaveNew(c.name, PString(folder.c_str()));
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(Entries(folder), std::vector<std::string>{c.file});
        EXPECT_STREQ(stored->name.String(), c.name);

        fEditor->NewPreset();
        SynthPreset* entry = SaveNew("Plain", PString(renamed.c_str()));
        ASSERT_NE(entry, nullptr);
        ChangeCurrent([&](SynthPreset& preset) { preset.name = c.name; });
        ASSERT_EQ(fEditor->SaveExistingPreset(entry, CurrentSound()), 0);
        EXPECT_EQ(Entries(renamed), std::vector<std::string>{c.file});
        EXPECT_STREQ(entry->name.String(), c.name);
    }
    // Nothing beside the root, and every file in a folder of a case.
    EXPECT_EQ(Entries(fTemp.Path()), std::vector<std::string>{"Presets"});
    // If a slash in a name had made a subfolder, the file's parent would be "Pads", for example,
    // and not the label of a case.
    for (auto const& item : fs::recursive_directory_iterator(fRootPath)) {
        if (!item.is_regular_file())
            continue;
        std::string const parent = item.path().parent_path().filename().string();
        EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases), [&parent](Case const& c) {
            return parent == c.label || parent == std::string(c.label) + " Renamed";
        })) << item.path();
    }
}

// What a save must not overwrite: presets of the factory and the repository,
// and a file that holds other presets as well.
TEST_F(PresetOperationsTest, SavingOverWhatIsNotTheUsersAloneIsRefused)
{
    struct Case {
        char const* name;
        std::uint32_t origin;
        bool bank;
    };
    Case const cases[] = {
        {"Factory", SynthPreset::kFlagFactory, false},
        {"Online", SynthPreset::kFlagOnline, false},
        {"BankOfTwo", SynthPreset::kFlagUser, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Local());
        fEditor->NewPreset();
        SynthPreset* entry = SaveNew("Pad");
        ASSERT_NE(entry, nullptr);
        // Set directly on the database's entry and after the save, because a save would clear the
        // origin and make the preset the user's.
        entry->flags = c.origin;
        std::string const file = Local() + "/Pad.vaxo";
        if (c.bank) {
            // Pad.vaxo holding two presets, as the scan finds such a file.
            PBuffer records;
            SynthPreset second(*entry);
            second.name = "Pad B";
            // The two records are written one after the other into one buffer, which is then
            // wrapped as a single file.
            fDB->FlattenSynthPreset(*entry, records, false);
            fDB->FlattenSynthPreset(second, records, false);
            PBuffer const bank = PresetDB::EncodePresetBuffer(records, PresetDB::kFileContainerTag);
            ASSERT_EQ(bank.Save(PString(file.c_str())), 0);
            // Reading starts at the buffer's position, so a copy is rewound; the file was already
            // written from the original.
            PBuffer input = bank;
            input.SetPosition(0);
            ASSERT_EQ(fDB->AddAllPresetsFromBuffer(entry->folder, input, PString(file.c_str())), 0);
            // From here on the test saves over the second preset of the file, whose name differs
            // from the file's: "Pad B" in "Pad.vaxo".
            entry = fDB->FindPresetByName(Local().c_str(), PString("Pad B"));
            ASSERT_NE(entry, nullptr);
            ASSERT_STREQ(entry->file_name.String(), "Pad.vaxo");
        }
        std::uintmax_t const bytes = fs::file_size(file);
        // Tried under the entry's own name and then under a new one. The first would rewrite the
        // file, the second would write "Renamed.vaxo" and remove the old file, and with it the
        // other preset of a bank.
        ChangeCurrent([&](SynthPreset& preset) { preset.name = entry->name; });
        EXPECT_NE(fEditor->SaveExistingPreset(entry, CurrentSound()), 0);
        ChangeCurrent([&](SynthPreset& preset) { preset.name = "Renamed"; });
        EXPECT_NE(fEditor->SaveExistingPreset(entry, CurrentSound()), 0);
        EXPECT_EQ(Entries(Local()), std::vector<std::string>{"Pad.vaxo"});
        EXPECT_EQ(fs::file_size(file), bytes);
        EXPECT_STRNE(entry->name.String(), "Renamed");
        fEditor->NewPreset();
    }
}

// --- The link ---------------------------------------------------------------------

TEST_F(PresetOperationsTest, ADeletedEntryLeavesTheCurrentPresetAsAnUnsavedOne)
{
    fEditor->NewPreset();
    // Set on a record that already has an id, so SaveNew keeps it and the stored entry is a shared
    // one. Deleting a shared preset is what must change the checksum.
    ChangeCurrent([&](SynthPreset& preset) { preset.flags = SynthPreset::kFlagShared; });
    SynthPreset* entry = SaveNew("Pad");
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(fDB->SelectedPreset(), entry);
    std::string const sound = SoundBytes(CurrentSound());
    // Reset after the save, which sets the checksum to all ones for a shared preset itself.
    fDB->SetSharedChecksum(0);

    // Deleting takes two calls: the database removes its entry, then the editor is told with the
    // same pointer. The checks below look at the result of both.
    ASSERT_EQ(fDB->DeletePreset(entry), 0);
    fEditor->PresetDeleted(entry);
    EXPECT_EQ(fEditor->LinkedPreset(), nullptr);
    EXPECT_EQ(fDB->SelectedPreset(), nullptr);
    EXPECT_EQ(fDB->SharedChecksum(), kAllOnes);
    EXPECT_STREQ(Current().name.String(), "Pad");
    EXPECT_TRUE(Current().file_name.IsEmpty());
    EXPECT_EQ(Current().folder, nullptr);
    // The sound plays on unchanged, which is what makes it possible to save the preset again
    // below.
    EXPECT_EQ(SoundBytes(CurrentSound()), sound);

    // Saved again, it is a new file and a new entry.
    ASSERT_EQ(fEditor->SaveNewPreset(PString(), CurrentSound()), 0);
    EXPECT_NE(fEditor->LinkedPreset(), nullptr);
    EXPECT_NE(fEditor->LinkedPreset(), entry);
    EXPECT_EQ(Entries(Local()), std::vector<std::string>{"Pad.vaxo"});
}

TEST_F(PresetOperationsTest, MetadataRoundTripsAndLinksOnlyTheEntryOfItsID)
{
    SynthPreset* stored = SaveNew("Glass");
    ASSERT_NE(stored, nullptr);
    // Changed in the current record and not saved, so finding "bright" later proves that it came
    // from the flattened record and not from the database's entry.
    ChangeCurrent([&](SynthPreset& preset) { preset.notes = "bright"; });
    PBuffer record;
    ASSERT_EQ(fEditor->FlattenSynthPresetMetadata(record), 0);
    std::string const sound = SoundBytes(CurrentSound());

    // Another preset linked, then the record read back.
    fEditor->NewPreset();
    SynthPreset* other = SaveNew("Other");
    ASSERT_NE(other, nullptr);
    // The data of "Other", which is the current preset when the record is read back. Reading
    // metadata replaces the name, notes and id around it and leaves this data in place.
    PBuffer data = Current().data;
    // Flattening leaves the position behind the record, so it is rewound before each read.
    record.SetPosition(0);
    ASSERT_EQ(fEditor->UnflattenSynthPresetMetadata(record), 0);
    EXPECT_STREQ(Current().name.String(), "Glass");
    EXPECT_STREQ(Current().notes.String(), "bright");
    EXPECT_EQ(Current().id, stored->id);
    EXPECT_EQ(Bytes(Current().data), Bytes(data)) << "metadata only: the data stays";
    // Reading the record does not set the link by itself. This call looks the restored id up in
    // the database, links the entry it finds and takes over its file name.
    fEditor->ConnectCurrentPresetToPresetDB();
    EXPECT_EQ(fEditor->LinkedPreset(), stored);
    EXPECT_STREQ(Current().file_name.String(), "Glass.vaxo");

    // A preset no longer in the database is linked to nothing: the entry
    // linked before is another preset, which a save would overwrite.
    fEditor->NewPreset();
    (void)SaveNew("Other");
    // Deleted while "Other" is linked, so the link left over from "Other" has to be dropped and
    // not kept when the id is not found.
    ASSERT_EQ(fDB->DeletePreset(stored), 0);
    record.SetPosition(0);
    ASSERT_EQ(fEditor->UnflattenSynthPresetMetadata(record), 0);
    fEditor->ConnectCurrentPresetToPresetDB();
    EXPECT_EQ(fEditor->LinkedPreset(), nullptr);
    EXPECT_TRUE(Current().file_name.IsEmpty());

    // Bytes that hold no record change nothing.
    std::string const before = Current().name.String();
    // An empty buffer and four bytes of plain text: both must be refused before any field of the
    // current preset is written.
    for (PBuffer bad : {PBuffer(), PBuffer(const_cast<char*>("junk"), 4)}) {
        EXPECT_EQ(fEditor->UnflattenSynthPresetMetadata(bad), -1);
        EXPECT_EQ(std::string(Current().name.String()), before);
    }
}

// A preset to flatten is made for the sound playing, which stays.
TEST_F(PresetOperationsTest, FlatteningWithoutAPresetKeepsTheSound)
{
    // The fixture's editor starts without a preset, which the id 0 marks. The test depends on this
    // state, so nothing may be saved or started before it.
    ASSERT_EQ(Current().id, 0u);
    std::string const sound = SoundBytes(CurrentSound());
    ASSERT_EQ(CountModules(CurrentSound()), 3);

    PBuffer record;
    // Makes the missing record with the name, author and flags that NewPreset would give, but
    // without emptying the sound as NewPreset does.
    ASSERT_EQ(fEditor->FlattenSynthPreset(record), 0);
    EXPECT_EQ(CountModules(CurrentSound()), 3);
    EXPECT_EQ(SoundBytes(CurrentSound()), sound);
    EXPECT_NE(Current().id, 0u);

    SynthPreset read;
    record.SetPosition(0);
    ASSERT_EQ(fDB->UnflattenSynthPreset(read, record, false), 0);
    EXPECT_STREQ(read.name.String(), "New Preset");
    EXPECT_STREQ(read.author.String(), "Tester");
    EXPECT_EQ(read.flags, SynthPreset::kFlagUser);
    EXPECT_EQ(read.version, SynthPreset::kVersionStored);
    // The sound inside the record equals the one taken before the call, so the preset was made
    // around the three modules playing.
    EXPECT_EQ(Bytes(read.data), sound);
}

} // namespace preset_operations_test
