/*
 * Tests a preset database against real folders: what a scan picks up, how the folder tree and the
 * sort order come out, and that saving, renaming and deleting stay inside the root. Opening a
 * database scans the root at once, so several tests save with one database, let it go, and open
 * another to see what reached the disk. A new preset is copied into the list; tests then look up
 * the stored record by ID, name or index, since delete and rename work on that record. The last
 * tests check the file name rules through static functions and need no folder.
 */
#include "presets/PresetDB.h"

#include "tests/support/HostileFiles.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

SynthPreset MakePreset(char const* name, char const* notes = "")
{
    SynthPreset preset;
    preset.name = name;
    preset.notes = notes;
    preset.author = "Tester";
    // The user flag matters to DeletePreset, which accepts such a preset but refuses factory and
    // online ones.
    preset.flags = SynthPreset::kFlagUser;
    preset.data += 0x73657250u; // a few bytes standing in for the sound
    preset.data += 42;
    return preset;
}

// Every entry below `folder`, as paths relative to it, sorted.
std::vector<std::string> ListTree(std::string const& folder)
{
    std::vector<std::string> entries;
    // The error_code forms report a problem without throwing, so a missing folder gives an empty
    // list.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        entries.push_back(fs::relative(it->path(), folder).string());
    // Directory order is unspecified; sorting lets tests compare against fixed lists.
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::string ReadFile(std::string const& path)
{
    // An empty result stands for a missing file, a short read or an empty file, so a caller has to
    // rule that out before comparing.
    std::error_code error;
    auto const size = fs::file_size(path, error);
    if (error)
        return std::string();
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return in ? bytes : std::string();
}

// A temporary folder holding the preset root "Presets": anything written
// beside the root is written outside it.
class PresetDBTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(fTemp.Path().empty());
        fRoot = fTemp.At("Presets");
        ASSERT_TRUE(fs::create_directory(fRoot));
    }

    // Each call scans the disk anew into a separate database, which is how a test plays a restart
    // of the program.
    std::unique_ptr<PresetDB> Open() { return std::make_unique<PresetDB>(PString(fRoot.c_str())); }

    std::string Local() const { return fRoot + "/Local Presets"; }

    // Only the root may appear in the temporary folder.
    void ExpectNothingOutsideRoot() const
    {
        std::vector<std::string> entries;
        for (auto const& entry : fs::directory_iterator(fTemp.Path()))
            entries.push_back(entry.path().filename().string());
        EXPECT_EQ(entries, std::vector<std::string>{"Presets"}) << "written outside";
    }

    test_support::TempFolder fTemp{"vaxo-presetdb"};
    std::string fRoot;
};

// --- Scan -------------------------------------------------------------------------

TEST_F(PresetDBTest, ScanReadsTwelveLevelsBelowTheRootButNotThirteen)
{
    // Builds /L1/L2 and so on down to /L13 and remembers the twelfth path on the way.
    std::string deep = fRoot;
    std::string level12;
    for (int level = 1; level <= 13; ++level) {
        deep += "/L" + std::to_string(level);
        if (level == 12)
            level12 = deep;
    }
    {
        // WritePreset goes by file_name and the node's folder and accepts both depths, so both
        // files exist and the difference seen later comes from the scan.
        auto db = Open();
        SynthPreset twelve = MakePreset("Twelve");
        twelve.file_name = "Twelve.vaxo";
        ASSERT_EQ(db->WritePreset(twelve, db->CreateNodeForPath(PString(level12.c_str()))), 0);
        SynthPreset thirteen = MakePreset("Thirteen");
        thirteen.file_name = "Thirteen.vaxo";
        ASSERT_EQ(db->WritePreset(thirteen, db->CreateNodeForPath(PString(deep.c_str()))), 0);
    }
    ASSERT_TRUE(fs::is_regular_file(level12 + "/Twelve.vaxo"));
    ASSERT_TRUE(fs::is_regular_file(deep + "/Thirteen.vaxo"));

    auto db = Open();
    ASSERT_EQ(db->Presets().CountItems(), 1);
    SynthPreset* found = db->Presets().ItemAt(0);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->name.String(), "Twelve");
    EXPECT_STREQ(found->file_name.String(), "Twelve.vaxo");
    ASSERT_NE(found->folder, nullptr);
    EXPECT_STREQ(found->folder->path.String(), level12.c_str());
    EXPECT_EQ(db->FindPresetByName(level12.c_str(), PString("Twelve")), found);
}

TEST_F(PresetDBTest, FileFoundTwiceIsReadOnce)
{
    {
        auto db = Open();
        SynthPreset preset = MakePreset("Once");
        ASSERT_EQ(db->AddNewUnsavedPreset(preset, PString(), nullptr), 0);
    }
    auto db = Open();
    ASSERT_EQ(db->Presets().CountItems(), 1);
    PresetNode* local = db->FindNode(PString(Local().c_str()));
    ASSERT_NE(local, nullptr);
    // Offers the same file twice more, first by its path and then by a full scan from depth 0;
    // neither may add a second record.
    db->LoadPresetFile(local, PString((Local() + "/Once.vaxo").c_str()));
    db->ScanPresetFiles_recursor(db->RootPath(), db->RootPath(), 0, PresetDB::kMaxScanDepth);
    EXPECT_EQ(db->Presets().CountItems(), 1);
}

// What carries a preset's or the favourites' name but is no regular file
// within the limit is skipped at once: the scan never waits on a FIFO, never
// reads a device or a huge file, and leaves each entry as it was.
TEST_F(PresetDBTest, ScanSkipsWhatIsNotAPresetFileWithoutWaiting)
{
    {
        auto db = Open();
        SynthPreset preset = MakePreset("Kept");
        ASSERT_EQ(db->AddNewUnsavedPreset(preset, PString(), nullptr), 0);
    }
    std::vector<std::string> fifos;
    for (test_support::HostileEntry const entry : test_support::kHostileEntries) {
        // Each entry ends in the preset extension, so the scan can't dismiss it by name and has to
        // look at what it is.
        std::string const path =
            Local() + "/" + test_support::HostileEntryTag(entry) + PresetDB::kFileExtension;
        ASSERT_TRUE(test_support::MakeHostileEntry(path, entry)) << path;
        if (entry == test_support::HostileEntry::kFifo)
            fifos.push_back(path);
    }
    std::string const huge = Local() + "/Huge.vaxo";
    std::ofstream(huge, std::ios::binary).put('x');
    // The size is one byte past the limit, the smallest that must be skipped.
    fs::resize_file(huge, PresetDB::kMaxPresetFileBytes + 1); // sparse: no disk used
    std::string const favourites = fRoot + "/" + PresetDB::kFavouritesFileName;
    fs::remove(favourites); // the empty one the first database left
    ASSERT_TRUE(test_support::MakeHostileEntry(favourites, test_support::HostileEntry::kFifo));
    fifos.push_back(favourites);

    bool const finished = test_support::FinishesWithin(
        [this] {
            auto db = Open();
            ASSERT_EQ(db->Presets().CountItems(), 1);
            SynthPreset* kept = db->Presets().ItemAt(0);
            ASSERT_NE(kept, nullptr);
            EXPECT_STREQ(kept->name.String(), "Kept");
            // A favourite gives the closing database something to record, which is when it could
            // replace the FIFO at the favourites path.
            kept->flags |= SynthPreset::kFlagFavourite;
        },
        fifos);
    EXPECT_TRUE(finished) << "the scan waited";
    EXPECT_TRUE(fs::is_fifo(favourites)) << "the favourites entry was replaced";
    EXPECT_EQ(fs::file_size(huge), static_cast<std::uintmax_t>(PresetDB::kMaxPresetFileBytes + 1));
}

TEST_F(PresetDBTest, EmptyRootPathScansNothingAndWritesNothing)
{
    // Braces are needed: with parentheses this line would declare a function.
    PresetDB db{PString()};
    EXPECT_EQ(db.Presets().CountItems(), 0);
    ASSERT_NE(db.RootNode(), nullptr);
    EXPECT_EQ(db.RootNode()->children.CountItems(), 0);
    SynthPreset preset = MakePreset("Nowhere");
    EXPECT_EQ(db.AddNewUnsavedPreset(preset, PString(), nullptr), -1);
    // With an empty root, the local folder's path would begin at the top of the file system; the
    // refusal keeps anything from being made there.
    EXPECT_EQ(db.CreateNodeForPath(PString("/Local Presets")), nullptr);
    EXPECT_FALSE(fs::exists("/Local Presets"));
}

// A first save in a fresh data folder: neither the root nor "Local Presets"
// exists yet, and both are made for the file, inside the data folder only.
TEST_F(PresetDBTest, FirstSaveMakesAMissingRootAndItsLocalFolder)
{
    fs::remove(fRoot);
    auto db = Open();
    SynthPreset preset = MakePreset("Pad");
    ASSERT_EQ(db->AddNewUnsavedPreset(preset, PString(), nullptr), 0);
    EXPECT_TRUE(fs::is_regular_file(Local() + "/Pad.vaxo"));
    ExpectNothingOutsideRoot();
    auto again = Open();
    EXPECT_NE(again->FindPresetByName(again->LocalPresetsNode(), PString("Pad")), nullptr);
}

// --- Order ------------------------------------------------------------------------

TEST_F(PresetDBTest, PresetsSortIgnoringCaseAndKeepEqualNamesInOrder)
{
    PresetDB db{PString()};
    struct Entry {
        char const* name;
        std::uint64_t id;
    };
    Entry const entries[] = {{"bass", 1}, {"Bass", 2},  {"apple", 3},
                             {"BASS", 4}, {"Cello", 5}, {"APPLE", 6}};
    std::vector<std::unique_ptr<SynthPreset>> presets;
    for (Entry const& entry : entries) {
        presets.push_back(std::make_unique<SynthPreset>(MakePreset(entry.name)));
        presets.back()->id = entry.id;
        db.Presets().AddItem(presets.back().get());
    }
    db.SortPresets();
    std::vector<std::uint64_t> order;
    for (SynthPreset* preset : db.Presets())
        order.push_back(preset->id);
    // Apple 3 and 6 come first, then bass 1, 2 and 4, then Cello 5: names equal but for case keep
    // the order they were added in, so the sort has to be stable.
    EXPECT_EQ(order, (std::vector<std::uint64_t>{3, 6, 1, 2, 4, 5}));
    // The list borrows pointers owned by `presets`, which is declared after db and so destroyed
    // before it; emptying the list keeps db from being left with dead pointers.
    db.Presets().MakeEmpty();
}

TEST_F(PresetDBTest, FoldersSortLocalThenOnlineThenByBytes)
{
    for (char const* name :
         {"a", "Online Presets (Error)", "Z", "Online Presets", "b", "Local Presets", "Zebra"})
        ASSERT_TRUE(fs::create_directory(fRoot + "/" + name));
    auto db = Open();
    std::vector<std::string> names;
    for (PresetNode* child : db->RootNode()->children)
        names.push_back(child->Name().String());
    // After the local and online folders, names compare by byte: 'Z' is 0x5A and 'a' is 0x61, so
    // upper case precedes lower case, unlike in the preset list. A shorter name comes before a
    // longer one that begins with it, as with Z and Zebra.
    EXPECT_EQ(names, (std::vector<std::string>{"Local Presets", "Online Presets",
                                               "Online Presets (Error)", "Z", "Zebra", "a", "b"}));
}

// --- Tree ---------------------------------------------------------------------------

TEST_F(PresetDBTest, FindNodeMatchesWholeFolderNamesOnly)
{
    PresetDB db{PString(fRoot.c_str())};
    PString const bass((fRoot + "/Bass").c_str());
    PString const bass2((fRoot + "/Bass2").c_str());
    PString const bassSub((fRoot + "/Bass/Sub").c_str());

    // Bass exists and Bass2 does not yet, so a match on the bare text prefix would return Bass for
    // Bass2 or for Bass2/Sub.
    PresetNode* bassNode = db.CreateNodeForPath(bass);
    ASSERT_NE(bassNode, nullptr);
    EXPECT_EQ(db.FindNode(bass2), nullptr);
    EXPECT_EQ(db.FindNode(PString((fRoot + "/Bass2/Sub").c_str())), nullptr);
    EXPECT_EQ(db.FindNode(PString((fRoot + "X").c_str())), nullptr);

    PresetNode* sub = db.CreateNodeForPath(bassSub);
    PresetNode* bass2Node = db.CreateNodeForPath(bass2);
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(bass2Node, nullptr);
    EXPECT_NE(bass2Node, bassNode);
    EXPECT_EQ(sub->parent, bassNode);
    EXPECT_EQ(db.FindNode(bass2), bass2Node);
    EXPECT_EQ(db.FindNode(bassSub), sub);
    EXPECT_EQ(db.FindNode(bass), bassNode);
    EXPECT_EQ(db.FindNode(PString(fRoot.c_str())), db.RootNode());
    // Asking again for a path already in the tree gives back the same node, not a duplicate.
    EXPECT_EQ(db.CreateNodeForPath(bassSub), sub);
    EXPECT_EQ(db.LocalPresetsNode(), db.LocalPresetsNode());
    EXPECT_STREQ(db.LocalPresetsNode()->path.String(), Local().c_str());

    // One call of AddNode adds one missing level.
    PresetNode* deeper = db.AddNode(PString((fRoot + "/Bass/Sub/Deeper/Deepest").c_str()));
    // Deeper is missing, so the call stops there and returns it; Deepest would take another call.
    ASSERT_NE(deeper, nullptr);
    EXPECT_STREQ(deeper->path.String(), (fRoot + "/Bass/Sub/Deeper").c_str());
    EXPECT_EQ(db.AddNode(PString("/elsewhere/x")), nullptr);

    // `deeper` sits two levels below Bass, so the reset has to go down the whole branch and not
    // just to direct children.
    bassNode->total_count = sub->total_count = deeper->total_count = 7;
    bassNode->visible_count = sub->visible_count = deeper->visible_count = 3;
    bassNode->ResetNumberOfPresetsForChildren();
    EXPECT_EQ(bassNode->total_count, 7u); // the node itself keeps its counts
    EXPECT_EQ(sub->total_count + sub->visible_count + deeper->total_count + deeper->visible_count,
              0u);
}

TEST_F(PresetDBTest, ConvertPathToRelativeStripsOnlyTheRootFolder)
{
    PresetDB db{PString(fRoot.c_str())};
    EXPECT_STREQ(db.ConvertPathToRelative(PString((fRoot + "/Local Presets/x").c_str())).String(),
                 "Local Presets/x");
    EXPECT_STREQ(db.ConvertPathToRelative(PString(fRoot.c_str())).String(), "");
    EXPECT_STREQ(db.ConvertPathToRelative(PString("/other/x")).String(), "/other/x");
    // The sibling shares the root's text but is another folder: in PresetsX/y no slash follows the
    // root's name.
    std::string const sibling = fRoot + "X/y";
    EXPECT_STREQ(db.ConvertPathToRelative(PString(sibling.c_str())).String(), sibling.c_str());

    // Trailing slashes are dropped on construction, so paths built from RootPath() have single
    // separators.
    PresetDB slashed{PString((fRoot + "//").c_str())};
    EXPECT_STREQ(slashed.RootPath().String(), fRoot.c_str());
}

// --- Storing, renaming, deleting ---------------------------------------------------

TEST_F(PresetDBTest, SavingUnderAnExistingNameReplacesInPlaceWithANewID)
{
    std::uint64_t firstID = 0;
    std::uint64_t secondID = 0;
    {
        auto db = Open();
        SynthPreset first = MakePreset("Pad", "first");
        // The new ID is reported twice, through the pointer and in the caller's own preset;
        // callers that don't want it pass null for the pointer.
        ASSERT_EQ(db->AddNewUnsavedPreset(first, PString(), &firstID), 0);
        EXPECT_EQ(first.id, firstID);
        ASSERT_EQ(db->Presets().CountItems(), 1);
        SynthPreset* stored = db->Presets().ItemAt(0);
        EXPECT_NE(stored, &first); // the list holds a copy

        SynthPreset second = MakePreset("Pad", "second");
        // The same name in the same folder updates the existing record, so pointers to it stay
        // valid, while it takes a new ID.
        ASSERT_EQ(db->AddNewUnsavedPreset(second, PString(), &secondID), 0);
        EXPECT_NE(secondID, firstID);
        EXPECT_EQ(second.id, secondID);
        ASSERT_EQ(db->Presets().CountItems(), 1);
        EXPECT_EQ(db->Presets().ItemAt(0), stored);
        EXPECT_EQ(stored->id, secondID);
        EXPECT_STREQ(stored->notes.String(), "second");
    }
    EXPECT_EQ(ListTree(fRoot),
              (std::vector<std::string>{"Local Presets", "Local Presets/Pad.vaxo", "User.db"}));
    // Reading from the disk shows that the second ID was saved and not only held in memory.
    auto db = Open();
    ASSERT_EQ(db->Presets().CountItems(), 1);
    SynthPreset const* read = db->Presets().ItemAt(0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->id, secondID);
    EXPECT_STREQ(read->notes.String(), "second");
}

TEST_F(PresetDBTest, DeleteRefusesFactoryAndOnlinePresetsAndKeepsTheirFiles)
{
    auto db = Open();
    for (std::uint32_t flag : {SynthPreset::kFlagFactory, SynthPreset::kFlagOnline}) {
        SynthPreset preset = MakePreset(flag == SynthPreset::kFlagFactory ? "Factory" : "Online");
        // Replaces the user flag. Saving such presets is allowed; only their deletion is refused.
        preset.flags = flag;
        ASSERT_EQ(db->AddNewUnsavedPreset(preset, PString(), nullptr), 0);
        // The record in the list is the one to delete; `preset` is only the caller's copy.
        SynthPreset* stored = db->FindPresetByID(preset.id);
        ASSERT_NE(stored, nullptr);
        std::string const file = Local() + "/" + stored->file_name.String();
        EXPECT_EQ(db->DeletePreset(stored), -1) << file;
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
        EXPECT_TRUE(db->Presets().HasItem(stored));
    }

    SynthPreset user = MakePreset("User");
    ASSERT_EQ(db->AddNewUnsavedPreset(user, PString(), nullptr), 0);
    SynthPreset* stored = db->FindPresetByID(user.id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(db->DeletePreset(stored), 0);
    EXPECT_FALSE(fs::exists(Local() + "/User.vaxo"));
    EXPECT_FALSE(db->Presets().HasItem(stored));
    EXPECT_STREQ(stored->name.String(), "User"); // the record stays valid

    // Not added to the database and without a file name, so there is nothing to delete.
    SynthPreset withoutFile = MakePreset("Loose");
    EXPECT_EQ(db->DeletePreset(&withoutFile), -1);
    EXPECT_EQ(db->DeletePreset(nullptr), -1);
}

TEST_F(PresetDBTest, DeleteReportsAFileThatCannotBeRemoved)
{
    auto db = Open();
    SynthPreset preset = MakePreset("Stuck");
    ASSERT_EQ(db->AddNewUnsavedPreset(preset, PString(), nullptr), 0);
    SynthPreset* stored = db->FindPresetByID(preset.id);
    ASSERT_NE(stored, nullptr);
    // Something else now holds the name: a folder with content.
    std::string const path = Local() + "/Stuck.vaxo";
    ASSERT_TRUE(fs::remove(path));
    // A folder with content cannot be removed the way a file can, so the deletion fails for root
    // too.
    ASSERT_TRUE(fs::create_directory(path));
    std::ofstream(path + "/keep") << "x";
    EXPECT_EQ(db->DeletePreset(stored), -1);
    EXPECT_TRUE(db->Presets().HasItem(stored));
    EXPECT_TRUE(fs::exists(path + "/keep"));

    // A file that is already gone is no reason to keep the preset.
    fs::remove_all(path);
    EXPECT_EQ(db->DeletePreset(stored), 0);
    EXPECT_FALSE(db->Presets().HasItem(stored));
}

TEST_F(PresetDBTest, WriteFailureIsReported)
{
    auto db = Open();
    // Creates Local Presets as well, and puts a folder where the file would go, so the write fails
    // whatever the permissions are.
    ASSERT_TRUE(fs::create_directories(Local() + "/Busy.vaxo"));
    SynthPreset preset = MakePreset("Busy");
    EXPECT_EQ(db->AddNewUnsavedPreset(preset, PString(), nullptr), -1);
    SynthPreset* stored = db->FindPresetByID(preset.id);
    ASSERT_NE(stored, nullptr); // kept in memory
    // The stored record keeps its folder, so the write can be tried again; it fails for the same
    // reason.
    EXPECT_EQ(db->WritePreset(*stored, stored->folder), -1);
    EXPECT_TRUE(fs::is_directory(Local() + "/Busy.vaxo"));
}

TEST_F(PresetDBTest, SaveUnderNewNameReplacesTheFile)
{
    {
        auto db = Open();
        SynthPreset preset = MakePreset("Old");
        ASSERT_EQ(db->AddNewUnsavedPreset(preset, PString(), nullptr), 0);
        SynthPreset other = MakePreset("Taken");
        ASSERT_EQ(db->AddNewUnsavedPreset(other, PString(), nullptr), 0);
        SynthPreset* stored = db->FindPresetByID(preset.id);
        ASSERT_NE(stored, nullptr);

        // Another preset's file is not overwritten.
        EXPECT_EQ(db->SavePresetUnderNewName(*stored, PString("Taken")), -1);
        // A refused rename leaves the record as it was; name and file change together or not at
        // all.
        EXPECT_STREQ(stored->name.String(), "Old");

        ASSERT_EQ(db->SavePresetUnderNewName(*stored, PString("Renamed")), 0);
        EXPECT_STREQ(stored->name.String(), "Renamed");
        EXPECT_STREQ(stored->file_name.String(), "Renamed.vaxo");
        // Renaming keeps the ID, whereas saving over an existing name gives a new one.
        EXPECT_EQ(stored->id, preset.id);
        EXPECT_EQ(db->Presets().ItemAt(0), stored); // "Renamed" before "Taken"
    }
    EXPECT_EQ(ListTree(fRoot),
              (std::vector<std::string>{"Local Presets", "Local Presets/Renamed.vaxo",
                                        "Local Presets/Taken.vaxo", "User.db"}));
    auto db = Open();
    EXPECT_NE(db->FindPresetByName(Local().c_str(), PString("Renamed")), nullptr);
    EXPECT_EQ(db->FindPresetByName(Local().c_str(), PString("Old")), nullptr);
}

TEST_F(PresetDBTest, FailedSaveUnderNewNameKeepsTheOldFileAndName)
{
    auto db = Open();
    SynthPreset preset = MakePreset("Old");
    ASSERT_EQ(db->AddNewUnsavedPreset(preset, PString(), nullptr), 0);
    SynthPreset* stored = db->FindPresetByID(preset.id);
    ASSERT_NE(stored, nullptr);
    std::string const oldFile = Local() + "/Old.vaxo";
    std::string const before = ReadFile(oldFile);
    ASSERT_FALSE(before.empty());

    // Root ignores permissions; a folder in the way stops the write for anyone.
    ASSERT_TRUE(fs::create_directory(Local() + "/New.vaxo"));
    // Old.vaxo must survive until the new file is written; removing it first would lose the preset
    // here.
    EXPECT_EQ(db->SavePresetUnderNewName(*stored, PString("New")), -1);
    EXPECT_STREQ(stored->name.String(), "Old");
    EXPECT_STREQ(stored->file_name.String(), "Old.vaxo");
    EXPECT_EQ(ReadFile(oldFile), before);

    // Unsafe or foreign: refused before anything is touched.
    SynthPreset loose = MakePreset("Loose");
    // `loose` was not added to the database, so it belongs to none of its folders.
    EXPECT_EQ(db->SavePresetUnderNewName(loose, PString("Other")), -1);
    // With this name in the record, removing the old file would reach one folder up, outside Local
    // Presets.
    stored->file_name = "../Old.vaxo";
    EXPECT_EQ(db->SavePresetUnderNewName(*stored, PString("Other")), -1);
    EXPECT_FALSE(fs::exists(Local() + "/Other.vaxo"));
    EXPECT_TRUE(fs::exists(oldFile));
}

// --- Hostile names and folders -------------------------------------------------------

struct HostileName {
    char const* label;
    std::string name;
};

// WithParamInterface adds the parameter to the PresetDBTest fixture; TestWithParam would bring in
// a second Test base.
class PresetDBHostileNameTest : public PresetDBTest,
                                public ::testing::WithParamInterface<HostileName>
{
};

TEST_P(PresetDBHostileNameTest, FileStaysInItsFolderAndIsFoundAgain)
{
    std::string const& name = GetParam().name;
    {
        auto db = Open();
        SynthPreset preset = MakePreset(name.c_str(), "hostile");
        ASSERT_EQ(db->AddNewUnsavedPreset(preset, PString(), nullptr), 0);
        EXPECT_STREQ(preset.name.String(), name.c_str()); // shown as typed
    }
    ExpectNothingOutsideRoot();
    std::vector<std::string> entries = ListTree(fRoot);
    // Sorted, the three entries are the folder, the one preset file and User.db, so the file name
    // to examine is at index 1.
    ASSERT_EQ(entries.size(), 3u) << entries.size();
    EXPECT_EQ(entries[0], "Local Presets");
    EXPECT_EQ(entries[2], "User.db");
    std::string const file = entries[1].substr(std::string("Local Presets/").size());
    EXPECT_EQ(entries[1].rfind("Local Presets/", 0), 0u);
    EXPECT_NE(file[0], '.');
    EXPECT_LE(file.size(), 255u);
    EXPECT_TRUE(file.size() > 5 && file.compare(file.size() - 5, 5, ".vaxo") == 0) << file;
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative and count
    // as below 0x20.
    for (char c : file)
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '/') << file;

    auto db = Open();
    // The lookup uses the name as typed, which the file name no longer shows: "../x" is found
    // again although its file is called _._x.vaxo.
    SynthPreset* found = db->FindPresetByName(Local().c_str(), PString(name.c_str()));
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->notes.String(), "hostile");
    EXPECT_STREQ(found->file_name.String(), file.c_str());
    EXPECT_EQ(db->DeletePreset(found), 0);
    EXPECT_EQ(ListTree(fRoot), (std::vector<std::string>{"Local Presets", "User.db"}));
    ExpectNothingOutsideRoot();
}

INSTANTIATE_TEST_SUITE_P(
    Names, PresetDBHostileNameTest,
    ::testing::Values(HostileName{"ParentPath", "../x"},
                      HostileName{"DeepParentPath", "../../../tmp/x"}, HostileName{"Slash", "/"},
                      HostileName{"AbsolutePath", "/etc/passwd"}, HostileName{"DotDot", ".."},
                      HostileName{"Dot", "."}, HostileName{"Hidden", ".hidden"},
                      HostileName{"Empty", ""},
                      HostileName{"ControlCharacters", "a\tb\nc\x01\x1f\x7f"},
                      HostileName{"Backslash", "a\\..\\b"}, HostileName{"Reserved", "con:*?\"<>|"},
                      HostileName{"Long", std::string(1000, 'x')},
                      HostileName{"LongUTF8", std::string("a") +
                                                  [] {
                                                      std::string s;
                                                      // 300 two-byte characters behind one 'a' put each of
                                                      // them at an odd offset, so a cut after an even
                                                      // number of bytes would split one.
                                                      for (int i = 0; i < 300; ++i)
                                                          s += "\xC3\xA9";
                                                      return s;
                                                  }()}),
    [](::testing::TestParamInfo<HostileName> const& testCase) {
        return std::string(testCase.param.label);
    });

TEST_F(PresetDBTest, HostileFolderPathsAreRefused)
{
    // Covers paths outside the root, dot components, a hidden folder, empty components, siblings
    // sharing the root's text, a relative path, a control character and a component of 300 bytes.
    // Some, such as /a/../../x, begin with the root and leave it only once resolved.
    std::vector<std::string> const folders = {
        "/etc",
        fRoot + "/../x",
        fRoot + "/a/../../x",
        fRoot + "/.",
        fRoot + "/..",
        fRoot + "/.hidden",
        fRoot + "//x",
        fRoot + "/x/",
        fRoot + "X",
        fRoot + "X/y",
        "relative/x",
        fRoot + "/a\x01",
        fRoot + "/" + std::string(300, 'f'),
    };
    auto db = Open();
    for (std::string const& folder : folders) {
        SynthPreset preset = MakePreset("Escape");
        EXPECT_EQ(db->AddNewUnsavedPreset(preset, PString(folder.c_str()), nullptr), -1) << folder;
        EXPECT_EQ(db->CreateNodeForPath(PString(folder.c_str())), nullptr) << folder;
    }
    // A refused folder keeps the preset out of the list, unlike a failed write, which leaves it in
    // memory.
    EXPECT_EQ(db->Presets().CountItems(), 0);

    // Nodes that are not plain folders of this tree are never written to.
    SynthPreset preset = MakePreset("Escape");
    // A valid file name, so that the node alone is the reason for the next three refusals.
    preset.file_name = "Escape.vaxo";
    PresetNode stray;
    stray.path = fTemp.Path().c_str();
    EXPECT_EQ(db->WritePreset(preset, &stray), -1);
    PresetNode forged;
    // The parent is genuine and the path is not, so checking the parent link alone would let this
    // node through.
    forged.parent = db->RootNode();
    forged.path = (fRoot + "/..").c_str();
    EXPECT_EQ(db->WritePreset(preset, &forged), -1);
    EXPECT_EQ(db->WritePreset(preset, nullptr), -1);
    preset.file_name = "../Escape.vaxo";
    EXPECT_EQ(db->WritePreset(preset, db->LocalPresetsNode()), -1);

    // Nothing was made, not even Local Presets: asking for its node does not create the folder on
    // disk.
    EXPECT_EQ(ListTree(fRoot), std::vector<std::string>{});
    ExpectNothingOutsideRoot();
    EXPECT_FALSE(fs::exists("/etc/Escape.vaxo"));
}

TEST_F(PresetDBTest, NewFoldersBelowTheRootAreMadeOnWrite)
{
    auto db = Open();
    SynthPreset preset = MakePreset("Lead");
    std::string const folder = fRoot + "/Mine/Leads";
    // Neither Mine nor Leads exists yet; the write makes both levels.
    ASSERT_EQ(db->AddNewUnsavedPreset(preset, PString(folder.c_str()), nullptr), 0);
    EXPECT_TRUE(fs::is_regular_file(folder + "/Lead.vaxo"));
    EXPECT_EQ(db->FindPresetByName(folder.c_str(), PString("Lead")), db->FindPresetByID(preset.id));
}

// --- File names --------------------------------------------------------------------

TEST(PresetDBFileName, NamesBecomeSafeFileNames)
{
    struct Case {
        std::string name;
        std::string expected;
    };
    // One byte plus 100 two-byte characters is 201 bytes. The limit is 128 before the extension,
    // and 1 + 2 * 63 = 127 fits, while a 64th character would reach 129 and must not be split.
    std::string utf8 = "a";
    for (int i = 0; i < 100; ++i)
        utf8 += "\xC3\xA9";
    std::string utf8Cut = "a";
    for (int i = 0; i < 63; ++i)
        utf8Cut += "\xC3\xA9";
    // A leading dot, slashes, control characters and reserved characters become underscores; later
    // dots stay. So "../x" turns into _._x, ".." into _. and an empty name into a single
    // underscore, each followed by the extension.
    Case const cases[] = {
        {"Bass", "Bass.vaxo"},
        {"Warm Pad 2", "Warm Pad 2.vaxo"},
        {"../x", "_._x.vaxo"},
        {"/", "_.vaxo"},
        {"..", "_..vaxo"},
        {".hidden", "_hidden.vaxo"},
        {"", "_.vaxo"},
        {"a\tb\x7f", "a_b_.vaxo"},
        {"a:b*c?d\"e<f>g|h\\i", "a_b_c_d_e_f_g_h_i.vaxo"},
        {std::string(200, 'x'), std::string(128, 'x') + ".vaxo"},
        {utf8, utf8Cut + ".vaxo"},
    };
    for (Case const& c : cases) {
        PString const file = PresetDB::PresetFileNameForName(PString(c.name.c_str()));
        EXPECT_STREQ(file.String(), c.expected.c_str()) << c.name;
        // The two static functions have to agree: a converted name must also count as safe.
        EXPECT_TRUE(PresetDB::IsSafePresetFileName(file)) << c.name;
    }
}

TEST(PresetDBFileName, OnlyPlainPresetFileNamesAreSafe)
{
    struct Case {
        char const* name;
        bool safe;
    };
    // The check accepts more than the conversion yields: a backslash and an upper-case extension
    // pass. A leading dot, a slash, a control character or another ending is refused.
    Case const cases[] = {
        {"Bass.vaxo", true},  {"Bass.VAXO", true},   {"a\\b.vaxo", true},      {"", false},
        {".vaxo", false},     {".Bass.vaxo", false}, {"../x.vaxo", false},     {"a/b.vaxo", false},
        {"a\nb.vaxo", false}, {"Bass", false},       {"Bass.vaxo.txt", false}, {"..", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(PresetDB::IsSafePresetFileName(PString(c.name)), c.safe) << c.name;
    // 251 + 5 = 256 bytes, one more than the 255 a file name may have on common file systems.
    EXPECT_FALSE(
        PresetDB::IsSafePresetFileName(PString((std::string(251, 'x') + ".vaxo").c_str())));
}

} // namespace
