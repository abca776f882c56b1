/*
 * Drives PresetDB against a real "User.db" in a temporary folder, with presets and folders made in
 * memory. Record and Join build the expected or stored bytes, Add puts presets with known flags
 * into the database's list, and the tests then load or save and compare either the flags or the
 * file. The filter tests extend the same fixture with a small folder tree; there ApplyFilter sets
 * or clears bit 0x1000 and the folder counts, and the preset queries read that result, so a filter
 * has to run before them. The last group compares the markup text made from one preset.
 */
#include "framework/ApplicationKit/DataItem.h"
#include "presets/PresetDB.h"

#include "tests/support/DateTimeText.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ThreadPrivileges.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace
{

using Bytes = std::vector<std::uint8_t>;

// One "User.db" record, little-endian, built byte by byte.
Bytes Record(std::uint64_t id, std::uint32_t flags)
{
    Bytes bytes;
    // Shifting from the lowest byte up fixes the order whatever the host's byte order: id
    // 0x100000001 becomes 01 00 00 00 01 00 00 00. The four flag bytes follow without padding, so
    // a record is 12 bytes.
    for (int i = 0; i < 8; i++)
        bytes.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
    for (int i = 0; i < 4; i++)
        bytes.push_back(static_cast<std::uint8_t>(flags >> (8 * i)));
    return bytes;
}

// Parts are put end to end with no header or separator, so a part that is no whole record, such as
// a single stray byte, can be added to make a damaged file.
Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes joined;
    for (Bytes const& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// A database over an empty temporary folder with a tree and presets made in
// memory. The test owns the presets; they outlive the database, whose
// destructor still reads them to save the favourites.
class PresetFavouritesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = std::make_unique<PresetDB>(PString(folder.Path().c_str()));
        // The tests hang presets and folders on the root node, so a null root ends the test here
        // instead of being dereferenced later.
        ASSERT_NE(db->RootNode(), nullptr);
    }

    // Destroying the database here lets its saving destructor run while the folder and the presets
    // still exist.
    void TearDown() override { db.reset(); }

    // Builds the path as parent path, slash, name, so "Sub" under "Bass" gets the root's path plus
    // "/Bass/Sub". The cached path test looks folders up by these paths.
    PresetNode* Folder(PresetNode* parent, char const* name)
    {
        auto* node = new PresetNode;
        node->parent = parent;
        node->path = parent->path + "/" + name;
        parent->children.AddItem(node); // takes ownership
        return node;
    }

    // The preset is held by unique_ptr, so when the vector grows only the owners move: the raw
    // pointers in the database's list and in the tests stay valid. The order of the calls is the
    // list order that the save and filter tests expect.
    SynthPreset* Add(char const* name, std::uint64_t id, std::uint32_t flags, PresetNode* node)
    {
        presets.push_back(std::make_unique<SynthPreset>());
        SynthPreset* preset = presets.back().get();
        preset->name = name;
        preset->id = id;
        preset->flags = flags;
        preset->folder = node;
        preset->file_name = PString(name) + ".vaxo";
        db->Presets().AddItem(preset);
        return preset;
    }

    std::string UserDB() const { return folder.At("User.db"); }

    void WriteUserDB(Bytes const& bytes) const
    {
        // Truncating matters where a test writes a shorter file over a longer one; old bytes left
        // at the end would otherwise count as records.
        std::ofstream out(UserDB(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }

    Bytes ReadUserDB() const
    {
        std::ifstream in(UserDB(), std::ios::binary);
        // A missing file is reported as a failure and then read as no bytes. Without this check, a
        // test that expects an empty file could not tell it from one that was never written.
        // EXPECT is used because ASSERT cannot return from a function with a result.
        EXPECT_TRUE(in.is_open()) << "no User.db";
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Members are destroyed in reverse order of declaration, so the folder goes last, after the
    // database that writes into it.
    test_support::TempFolder folder{"vaxo-favourites"};
    std::vector<std::unique_ptr<SynthPreset>> presets; // outlives the database
    std::unique_ptr<PresetDB> db;
};

// One byte short of a record: the flags must stay 0x8 although the id and the low flag bits are
// all there.
TEST_F(PresetFavouritesTest, ElevenByteFileAppliesNothing)
{
    SynthPreset* a = Add("A", 0x100000001ull, 0x8, db->RootNode());
    Bytes record = Record(a->id, 0x3);
    record.pop_back();
    WriteUserDB(record);

    db->LoadFavouriteFlags();
    EXPECT_EQ(a->flags, 0x8u);
}

// Two records of 12 bytes plus one stray byte make 25. The stray byte must neither be read as a
// record nor cause the two before it to be rejected.
TEST_F(PresetFavouritesTest, TwentyFiveByteFileAppliesTwoRecordsToTheFirstPresetOfEachID)
{
    SynthPreset* a = Add("A", 0x100000001ull, 0x8, db->RootNode());
    SynthPreset* b = Add("B", 0x100000002ull, 0x8 | 0x1000, db->RootNode());
    SynthPreset* sameAsB = Add("B copy", 0x100000002ull, 0x8, db->RootNode());
    SynthPreset* other = Add("C", 0x100000003ull, 0x8, db->RootNode());
    // Only bits 0x1 and 0x2 of a record count.
    Bytes const file = Join({Record(a->id, 0x1 | 0xFFF0), Record(b->id, 0x3), Bytes{0x7F}});
    ASSERT_EQ(file.size(), 25u);
    WriteUserDB(file);

    db->LoadFavouriteFlags();
    // The record holds 0xFFF1, of which only 0x1 is taken: 0x8 | 0x1 is 0x9. B keeps its own
    // 0x1000 in the same way and becomes 0x100B, while its copy with the same id is left alone.
    EXPECT_EQ(a->flags, 0x9u);
    EXPECT_EQ(b->flags, 0x100Bu);
    EXPECT_EQ(sameAsB->flags, 0x8u);
    EXPECT_EQ(other->flags, 0x8u);
}

TEST_F(PresetFavouritesTest, TruncatedFileAppliesOnlyItsWholeRecords)
{
    SynthPreset* a = Add("A", 0x100000001ull, 0x8, db->RootNode());
    SynthPreset* b = Add("B", 0x100000002ull, 0x8, db->RootNode());
    Bytes const whole = Join({Record(a->id, 0x1), Record(b->id, 0x2)});
    // Tries each length from 0 to 24 bytes. A gets its bit from 12 bytes on and B from 24, so at
    // 23 bytes A is 0x9 and B still 0x8.
    for (std::size_t length = 0; length <= whole.size(); length++) {
        // Both flags are reset in each round; otherwise bits set by an earlier length would hide a
        // later load that applied nothing.
        a->flags = 0x8;
        b->flags = 0x8;
        WriteUserDB(Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
        db->LoadFavouriteFlags();
        EXPECT_EQ(a->flags, length >= 12 ? 0x9u : 0x8u) << length;
        EXPECT_EQ(b->flags, length >= 24 ? 0xAu : 0x8u) << length;
    }
}

// Records are applied in file order and replace both low bits instead of adding to them. The last
// record for A has neither bit, so it undoes the 0x3 of the first, and the unknown id between them
// does not stop the reading.
TEST_F(PresetFavouritesTest, LaterRecordOfTheSameIDWinsAndUnknownIDsAreSkipped)
{
    SynthPreset* a = Add("A", 0x100000001ull, 0x8 | 0x1 | 0x2, db->RootNode());
    WriteUserDB(Join({Record(a->id, 0x3), Record(0x999, 0x3), Record(a->id, 0x10)}));

    db->LoadFavouriteFlags();
    EXPECT_EQ(a->flags, 0x8u); // both bits cleared, the record's 0x10 ignored
}

TEST_F(PresetFavouritesTest, MissingFileChangesNothing)
{
    SynthPreset* a = Add("A", 0x100000001ull, 0x8 | 0x1, db->RootNode());
    db->LoadFavouriteFlags();
    EXPECT_EQ(a->flags, 0x9u);
}

// Bit 0x1 is enough to be written, as the preset with id 5 shows. Bit 0x2 alone is not: id 4 has
// it together with 0x8 and is saved, id 3 has it with 0x4 and 0x10 and is left out.
TEST_F(PresetFavouritesTest, SaveWritesFavouritesAndSharedUserPresetsOnceInListOrder)
{
    Add("Plain", 1, 0x8, db->RootNode());
    SynthPreset* both = Add("Both", 2, 0x8 | 0x1 | 0x2, db->RootNode());
    Add("Shared online", 3, 0x4 | 0x10 | 0x2, db->RootNode());
    SynthPreset* shared = Add("Shared", 4, 0x8 | 0x2, db->RootNode());
    SynthPreset* favourite = Add("Favourite", 5, 0x10 | 0x1, db->RootNode());

    db->SaveFavouriteFlags();
    // The whole flags value is stored, not just the two bits that loading takes back: 0x8 | 0x1 |
    // 0x2 is written as 0xB.
    EXPECT_EQ(ReadUserDB(),
              Join({Record(both->id, 0xB), Record(shared->id, 0xA), Record(favourite->id, 0x11)}));
}

TEST_F(PresetFavouritesTest, SaveWithoutFavouritesLeavesAnEmptyFile)
{
    Add("Plain", 1, 0x8, db->RootNode());
    // The old file names this preset twice as a favourite. As the preset is in the list and
    // unmarked, the list decides and both records must go.
    WriteUserDB(Join({Record(1, 0x1), Record(1, 0x1)}));

    db->SaveFavouriteFlags();
    EXPECT_TRUE(ReadUserDB().empty());
}

// The online presets are only in the list after a successful fetch: a
// session without a connection must not drop their favourites.
TEST_F(PresetFavouritesTest, SaveKeepsRecordsOfPresetsNotInTheList)
{
    // The id uses the upper 32 bits and has the top bit of its lower half set, so a cut or
    // sign-extended id would not match after the round trip.
    std::uint64_t const online = 0x12345678800000AAull;
    SynthPreset* unmarked = Add("Unmarked", 7, 0x8, db->RootNode());
    SynthPreset* marked = Add("Marked", 8, 0x8 | 0x1, db->RootNode());
    WriteUserDB(Join({Record(unmarked->id, 0x9), Record(online, 0x15), Record(marked->id, 0x9)}));

    db->SaveFavouriteFlags();
    // Listed presets come first, then the kept records with their flags unchanged. "Unmarked"
    // loses its record because the list knows it, while the online id is unknown to the list and
    // stays.
    EXPECT_EQ(ReadUserDB(), Join({Record(marked->id, 0x9), Record(online, 0x15)}));

    // The fetch brings the preset back and its favourite bit with it.
    SynthPreset* fetched = Add("Fetched", online, 0x14, db->RootNode());
    db->LoadFavouriteFlags();
    // The fetched preset starts as 0x14 and gets bit 0x1 from the kept record, giving 0x15.
    EXPECT_EQ(fetched->flags, 0x15u);
    EXPECT_EQ(unmarked->flags, 0x8u);
}

// A favourites file that is there but cannot be read holds records this
// database does not know: saving must not replace it.
TEST_F(PresetFavouritesTest, FavouritesFileThatCannotBeReadIsNeverRewritten)
{
    Add("Marked", 8, 0x8 | 0x1, db->RootNode());
    std::string const path = UserDB();

    // Without read permission (and without the privilege to override it).
    Bytes const stored = Join({Record(1, 0x9), Record(2, 0x9)});
    WriteUserDB(stored);
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // Permission bits do not hold back a privileged user, so load and save run with that privilege
    // dropped; otherwise the file would be readable and the case would test nothing.
    ASSERT_TRUE(test_support::RunWithoutFileAccessPrivileges([this] {
        db->LoadFavouriteFlags();
        db->SaveFavouriteFlags();
    }));
    // Read permission is given back so that the test itself can compare the stored bytes.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(ReadUserDB(), stored);

    // Above the limit: not read, not replaced.
    std::filesystem::resize_file(path, PresetDB::kMaxFavouritesFileBytes + 1);
    db->SaveFavouriteFlags();
    EXPECT_EQ(std::filesystem::file_size(path),
              static_cast<std::uintmax_t>(PresetDB::kMaxFavouritesFileBytes + 1));
    std::filesystem::remove(path);

    for (test_support::HostileEntry const entry : test_support::kHostileEntries) {
        SCOPED_TRACE(test_support::HostileEntryName(entry));
        ASSERT_TRUE(test_support::MakeHostileEntry(path, entry));
        // The entry may make opening or reading block, so load and save run under a time limit and
        // a hang becomes a failed check instead of a stuck test run.
        bool const finished = test_support::FinishesWithin(
            [this] {
                db->LoadFavouriteFlags();
                db->SaveFavouriteFlags();
            },
            {path});
        EXPECT_TRUE(finished);
        // symlink_status looks at the entry itself and does not follow a link, so a link to a
        // regular file is not mistaken for a replacement.
        std::filesystem::file_status const status = std::filesystem::symlink_status(path);
        EXPECT_NE(status.type(), std::filesystem::file_type::regular) << "replaced by a file";
        // The path must be free again before the next kind of entry can be made there.
        std::filesystem::remove(path);
    }
}

// A full round trip: the flags are cleared in memory between save and load, so the bits found at
// the end can only come from the file.
TEST_F(PresetFavouritesTest, SavedFavouritesComeBackAfterTheFlagsAreCleared)
{
    SynthPreset* a = Add("A", 0x100000001ull, 0x8 | 0x1, db->RootNode());
    SynthPreset* b = Add("B", 0x100000002ull, 0x8 | 0x2, db->RootNode());
    db->SaveFavouriteFlags();
    a->flags = 0x8;
    b->flags = 0x8;

    db->LoadFavouriteFlags();
    EXPECT_EQ(a->flags, 0x9u);
    EXPECT_EQ(b->flags, 0xAu);
}

TEST(PresetFavouritesWithoutRootTest, WritesNoFileOutsideAPresetsFolder)
{
    // A database without a root must not put "User.db" into "/".
    if (std::FILE* existing = std::fopen("/User.db", "rb")) {
        std::fclose(existing);
        GTEST_SKIP() << "/User.db exists already";
    }
    // Declared outside the block so that it outlives the database, whose list holds a plain
    // pointer to it.
    SynthPreset favourite;
    favourite.id = 1;
    favourite.flags = 0x9;
    {
        PresetDB db{PString()};
        db.Presets().AddItem(&favourite);
        db.SaveFavouriteFlags();
        db.Cleanup();
        // Takes the pointer to the stack object out of the list before the destructor runs.
        db.Presets().MakeEmpty();
    }
    // Checked after the block, so a file written by the destructor is noticed as well as one
    // written by the explicit save.
    std::FILE* written = std::fopen("/User.db", "rb");
    EXPECT_EQ(written, nullptr);
    if (written != nullptr) {
        std::fclose(written);
        std::remove("/User.db");
    }
}

// --- Filter and queries --------------------------------------------------------

// root: "Root Pad"; Bass: "Deep Bass"; Bass/Sub: "Sub Wobble"; Lead:
// "Bright Lead".
class PresetFilterTest : public PresetFavouritesTest
{
protected:
    void SetUp() override
    {
        // The base fixture creates the database, so it has to run before the tree can be built on
        // its root.
        PresetFavouritesTest::SetUp();
        root = db->RootNode();
        bass = Folder(root, "Bass");
        sub = Folder(bass, "Sub");
        lead = Folder(root, "Lead");
        deepBass = Make("Deep Bass", 0x2, 0x3, "Ann", bass);
        subWobble = Make("Sub Wobble", 0x2, 0x1, "Bob", sub);
        brightLead = Make("Bright Lead", 0x400, 0x2, "Ann", lead);
        rootPad = Make("Root Pad", 0x1000, 0x7, "ann", root);
        // Starting with a hidden preset shows that a filter also clears the bit on presets that
        // match, and does not only set it.
        rootPad->flags |= 0x1000; // hidden by an earlier filter
    }

    SynthPreset* Make(char const* name, std::uint32_t type, std::uint64_t tags, char const* author,
                      PresetNode* node)
    {
        // The id is taken from the number of presets before this one is added, so ids run 1, 2, 3
        // and so on without duplicates.
        SynthPreset* preset = Add(name, presets.size() + 1, 0x8, node);
        preset->instrument_type = type;
        preset->tags = tags;
        preset->author = author;
        return preset;
    }

    std::vector<std::string> Names(TList<SynthPreset*> const& list) const
    {
        std::vector<std::string> names;
        for (SynthPreset* preset : list)
            if (preset != nullptr)
                names.push_back(preset->name.String());
        return names;
    }

    // Reads bit 0x1000 directly instead of calling a query, so the filter is checked independently
    // of the query methods.
    std::vector<std::string> Visible() const
    {
        std::vector<std::string> names;
        for (SynthPreset* preset : db->Presets())
            if (preset != nullptr && (preset->flags & 0x1000) == 0)
                names.push_back(preset->name.String());
        return names;
    }

    PresetNode* root = nullptr;
    PresetNode* bass = nullptr;
    PresetNode* sub = nullptr;
    PresetNode* lead = nullptr;
    SynthPreset* deepBass = nullptr;
    SynthPreset* subWobble = nullptr;
    SynthPreset* brightLead = nullptr;
    SynthPreset* rootPad = nullptr;
};

// One set of criteria and its expected result. A zero type, a zero mask or an empty text places no
// condition on the presets; the conditions that are given must all hold.
struct FilterCase {
    char const* label;
    std::uint32_t type;
    std::uint64_t tagMask;
    char const* author;
    char const* search;
    std::vector<std::string> visible; // in list order
    std::uint32_t bassVisible;        // Bass and its sub-folder Sub
    std::uint32_t subVisible;
};

class PresetFilterCaseTest : public PresetFilterTest,
                             public ::testing::WithParamInterface<FilterCase>
{
};

TEST_P(PresetFilterCaseTest, ShowsMatchingPresetsAndCountsThemUpTheTree)
{
    FilterCase const& c = GetParam();
    // A filter before this one leaves counts that must not add up.
    db->ApplyFilter(0x2, 0, PString(), PString("x"));
    db->ApplyFilter(c.type, c.tagMask, PString(c.author), PString(c.search));

    EXPECT_EQ(Visible(), c.visible);
    // Apart from the hidden bit, filtering must leave the flags as Add set them, or it would
    // change what is saved as a favourite.
    for (SynthPreset* preset : db->Presets())
        EXPECT_EQ(preset->flags & ~0x1000u, 0x8u) << preset->name.String();
    EXPECT_EQ(root->total_count, 4u);
    EXPECT_EQ(root->visible_count, c.visible.size());
    EXPECT_EQ(bass->total_count, 2u);
    EXPECT_EQ(bass->visible_count, c.bassVisible);
    EXPECT_EQ(sub->total_count, 1u);
    EXPECT_EQ(sub->visible_count, c.subVisible);
    EXPECT_EQ(lead->total_count, 1u);
}

// The presets differ so that each rule has a near miss. Mask 0x3 takes tags 0x3 and 0x7 but not
// 0x1 or 0x2; author "Ann" leaves out "ann", as authors are compared with case; the search ignores
// case, so "b w" is found inside "Sub Wobble".
FilterCase const kFilterCases[] = {
    {"AllEmpty", 0, 0, "", "", {"Deep Bass", "Sub Wobble", "Bright Lead", "Root Pad"}, 2, 1},
    {"TagMaskNeedsEveryBit", 0, 0x3, "", "", {"Deep Bass", "Root Pad"}, 1, 0},
    {"TypeEquals", 0x2, 0, "", "", {"Deep Bass", "Sub Wobble"}, 2, 1},
    {"TypeNobodyHas", 0x200000, 0, "", "", {}, 0, 0},
    {"AuthorExact", 0, 0, "Ann", "", {"Deep Bass", "Bright Lead"}, 1, 0},
    {"LowerCaseSearchAtEnd", 0, 0, "", "lead", {"Bright Lead"}, 0, 0},
    {"LowerCaseSearchInside", 0, 0, "", "b w", {"Sub Wobble"}, 1, 1},
    {"AllCriteria", 0x2, 0x1, "Bob", "SUB", {"Sub Wobble"}, 1, 1},
};

// The label becomes part of the test name, so labels must be unique and made of letters, digits or
// underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, PresetFilterCaseTest, ::testing::ValuesIn(kFilterCases),
                         [](auto const& caseInfo) { return std::string(caseInfo.param.label); });

TEST_F(PresetFilterTest, QueryPresetsTakesVisiblePresetsOfOneFolderOrAll)
{
    db->ApplyFilter(0, 0, PString(), PString("b")); // all but "Root Pad"
    TList<SynthPreset*> list;
    db->QueryPresets(bass, list);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Deep Bass"}));
    // "Root Pad" is the root's only direct preset and is hidden, so nothing is appended. The
    // earlier entry stays because the query does not clear the list it is given.
    db->QueryPresets(root, list); // appends
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Deep Bass"}));

    TList<SynthPreset*> all;
    db->QueryPresets(nullptr, all);
    EXPECT_EQ(Names(all), (std::vector<std::string>{"Deep Bass", "Sub Wobble", "Bright Lead"}));
}

// Unlike QueryPresets, this query gathers a whole branch: "Deeper" lies two levels below Bass and
// is still returned for Bass.
TEST_F(PresetFilterTest, QueryUnderRootNodeTakesPresetsOfTheTopLevelFolder)
{
    Make("Deeper", 0x2, 0, "Ann", Folder(sub, "Deeper"));
    // An empty filter clears the hidden bit that the fixture set on "Root Pad"; without it the
    // root case would return nothing.
    db->ApplyFilter(0, 0, PString(), PString());

    struct {
        PresetNode* node;
        std::vector<std::string> names;
    } const cases[] = {
        {bass, {"Deep Bass", "Sub Wobble", "Deeper"}},
        {lead, {"Bright Lead"}},
        {root, {"Root Pad"}}, // the root folder is its own top-level folder
        {sub, {}},
    };
    for (auto const& c : cases) {
        TList<SynthPreset*> list;
        db->QueryPresetsUnderRootNode(c.node, list);
        EXPECT_EQ(Names(list), c.names) << c.node->path.String();
    }

    db->ApplyFilter(0, 0, PString(), PString("deep"));
    TList<SynthPreset*> list;
    db->QueryPresetsUnderRootNode(bass, list);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Deep Bass", "Deeper"}));
}

// The pointers are compared, not the contents: the caller receives the node's own list, which
// lives only as long as the node and is not the caller's to delete. A null node stands for the
// root.
TEST_F(PresetFilterTest, QueryNodesHandsOutTheChildListItself)
{
    TList<PresetNode*>* children = nullptr;
    db->QueryNodes(bass, &children);
    EXPECT_EQ(children, &bass->children);
    db->QueryNodes(nullptr, &children);
    EXPECT_EQ(children, &root->children);
}

// Setting a path stores it in the folder and in each ancestor up to the root, but not in siblings.
// The lookup replaces its argument with the stored path, and leaves it as it was for a folder with
// nothing stored or a path with no folder.
TEST_F(PresetFilterTest, CachedLastPathIsRememberedByTheFolderAndItsAncestors)
{
    PString const subPath = sub->path;
    db->SetCachedLastFullPath(subPath);
    EXPECT_EQ(sub->cached_last_full_path, subPath);
    EXPECT_EQ(bass->cached_last_full_path, subPath);
    EXPECT_EQ(root->cached_last_full_path, subPath);
    EXPECT_TRUE(lead->cached_last_full_path.IsEmpty());

    PString path = bass->path;
    db->GetCachedLastFullPath(path);
    EXPECT_EQ(path, subPath);

    PString const unchanged[] = {lead->path, root->path + "/Missing"};
    for (PString const& original : unchanged) {
        PString same = original;
        db->GetCachedLastFullPath(same);
        EXPECT_EQ(same, original);
    }
}

// --- Information text ----------------------------------------------------------

#define WJ "\xE2\x81\xA0"

struct InfoCase {
    char const* label;
    char const* name;
    char const* author;
    char const* notes;
    std::uint16_t version;
    char const* dateTime; // null: no "datetime" item
    char const* expected;
};

// The version is split into a high byte and two groups of four bits: 340 is 0x154 and reads
// v1.5.4, and 0xFFFF reads v255.15.15. In texts taken from the preset, WJ goes after each opening
// bracket so that it no longer starts a tag, while the description's own tags stay plain. WJ is a
// macro so that it joins with the literals around it, and the separate literals keep a following
// "b" out of its last hex escape.
InfoCase const kInfoCases[] = {
    {"Stored", "Warm Pad", "Ann", "Line 1\nLine 2", 340, "2026-12-13 21:55:00",
     "[b][*1.2]Warm Pad[/*][/b]\n"
     "\n[b]Author:[/b]               [d1]Ann"
     "\n[b]Date:[/b] [t1]2026-12-13 21:55:00"
     "\n[b]Created with:[/b] [t1]v1.5.4"
     "\n[b]Notes:[/b] [t1]\nLine 1\nLine 2"},
    {"NoDateNewVersion", "New Preset", "", "", 0x100, nullptr,
     "[b][*1.2]New Preset[/*][/b]\n"
     "\n[b]Author:[/b]               [d1]"
     "\n[b]Date:[/b] [t1]Not Available"
     "\n[b]Created with:[/b] [t1]v1.0.0"
     "\n[b]Notes:[/b] [t1]\n"},
    {"LargestVersion", "V", "A", "N", 0xFFFF, nullptr,
     "[b][*1.2]V[/*][/b]\n"
     "\n[b]Author:[/b]               [d1]A"
     "\n[b]Date:[/b] [t1]Not Available"
     "\n[b]Created with:[/b] [t1]v255.15.15"
     "\n[b]Notes:[/b] [t1]\nN"},
    {"InjectedMarkupIsEscaped", "[0x41414141]Red", "[b]Evil", "x[/b]['icon'][*9]", 340, "[b]2026",
     "[b][*1.2][" WJ "0x41414141]Red[/*][/b]\n"
     "\n[b]Author:[/b]               [d1][" WJ "b]Evil"
     "\n[b]Date:[/b] [t1][" WJ "b]2026"
     "\n[b]Created with:[/b] [t1]v1.5.4"
     "\n[b]Notes:[/b] [t1]\nx[" WJ "/b][" WJ "'icon'][" WJ "*9]"},
};

class PresetInfoTest : public PresetFavouritesTest, public ::testing::WithParamInterface<InfoCase>
{
};

TEST_P(PresetInfoTest, DescribesThePresetInMarkup)
{
    InfoCase const& c = GetParam();
    SynthPreset preset;
    preset.name = c.name;
    preset.author = c.author;
    preset.notes = c.notes;
    preset.version = c.version;
    // Without this item the description has to say "Not Available" instead of leaving the date
    // out.
    if (c.dateTime != nullptr)
        preset.metadata.AddData(new DataItem(PString(c.dateTime)), "datetime");
    EXPECT_STREQ(db->GetPresetInfo(preset).String(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PresetInfoTest, ::testing::ValuesIn(kInfoCases),
                         [](auto const& caseInfo) { return std::string(caseInfo.param.label); });

TEST_F(PresetFavouritesTest, InformationShowsLongTextsCutAndThePresetKeepsThemWhole)
{
    // Texts from a file or a shared preset can be of any length; the
    // description shows a bounded part of each, cut between characters.
    SynthPreset preset;
    std::string name;
    // Ends at 1002 bytes, which is 334 characters.
    while (name.size() < 1000)
        name += "\xE2\x82\xAC"; // three bytes each: 256 falls inside one
    std::string const notes(200000, 'n');
    preset.name = name.c_str();
    preset.author = "Ann";
    preset.notes = notes.c_str();
    // Copied into a std::string because the returned PString is a temporary that ends with this
    // statement.
    std::string const info = db->GetPresetInfo(preset).String();

    // 85 whole characters take 255 bytes and the 86th would end at 258, past the limit of 256, so
    // the cut falls back to 255 before the dots are added.
    std::string const shownName = name.substr(0, 255) + "...";
    // rfind with position 0 can only match at the very start, so this checks the beginning of the
    // text without searching the rest.
    EXPECT_EQ(info.rfind("[b][*1.2]" + shownName + "[/*][/b]\n", 0), 0u) << info.substr(0, 300);
    std::string const shownNotes = std::string(PresetDB::kMostInfoNotesBytes, 'n') + "...";
    // The extra character taken before the notes is the line break, which proves that the shown
    // notes have exactly the permitted length and not more.
    EXPECT_EQ(info.substr(info.size() - shownNotes.size() - 1), "\n" + shownNotes);
    EXPECT_LT(info.size(), std::size_t(PresetDB::kMostInfoNotesBytes + 1000));
    EXPECT_EQ(std::string(preset.name.String()), name);
    EXPECT_EQ(std::string(preset.notes.String()), notes);
}

TEST_F(PresetFavouritesTest, NewPresetShowsVersionOneAndItsCreationDate)
{
    // The new preset is not put into the fixture's list, so the test owns it and deletes it.
    std::unique_ptr<SynthPreset> preset(db->CreateNewPreset());
    ASSERT_NE(preset, nullptr);
    std::string const info = db->GetPresetInfo(*preset).String();
    constexpr std::string_view kDateLine = "\n[b]Date:[/b] [t1]";
    const std::size_t start = info.find(kDateLine);
    ASSERT_NE(start, std::string::npos) << info;
    // The date is whatever stands between the label and the next line break. It is checked for its
    // form and against the stored item, not against the clock, so the result does not depend on
    // when the test runs.
    const std::size_t from = start + kDateLine.size();
    const std::size_t end = info.find('\n', from);
    ASSERT_NE(end, std::string::npos) << info;
    const std::string date = info.substr(from, end - from);
    EXPECT_TRUE(test_support::IsDateTime(date)) << info;
    DataItem const* item = preset->metadata.GetData("datetime");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(date, item->GetPString().String());
    EXPECT_NE(info.find("\n[b]Created with:[/b] [t1]v1.0.0\n"), std::string::npos) << info;
}

} // namespace

#undef WJ
