/*
 * Exercises the module preset database against real files: reading a folder tree, saving,
 * deleting, querying, and parsing damaged images. Reading tests use the checked-in fixtures, while
 * saving tests work below a temporary root and check the result twice, through the database's own
 * reader and through a separate Python decoder, so an error shared by writer and reader still
 * shows. The image tests feed bytes straight to the load, wrap and unwrap calls and give the
 * database a root that does not exist, which leaves its list empty at the start. Helpers turn
 * buffers, metadata and folders into strings that compare and print easily.
 */
#include "presets/ProcessorPresetDB.h"

#include "framework/ApplicationKit/DataItem.h"
#include "presets/HardwareID.h"
#include "tests/support/DateTimeText.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace
{

namespace fs = std::filesystem;

// VAXO_SOURCE_DIR has to be a string defined by the build; the fixtures are found from it whatever
// the working directory is.
const std::string kFixtureRoot =
    std::string(VAXO_SOURCE_DIR) + "/tests/fixtures/modulepresets/Modules";
const std::string kDecoder =
    std::string(VAXO_SOURCE_DIR) + "/tests/fixtures/modulepresets/decode_pprst.py";

// The module record of the fixtures (make_module_preset_fixtures.py):
// 'PEdt', version 3, 0.5f, -1.25f.
const std::vector<std::uint8_t> kFixtureRecord = {0x74, 0x64, 0x45, 0x50, 0x03, 0x00, 0x00, 0x00,
                                                  0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0xa0, 0xbf};

// A file that cannot be opened yields an empty string rather than an error, so the callers assert
// that the result is not empty before using it.
std::string FileContents(std::string const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Appends byte by byte from a std::string, so zero bytes inside the data are kept. Afterwards the
// buffer's position stands behind the last byte, which is what WrittenText() relies on.
PBuffer BufferOf(std::string const& bytes)
{
    PBuffer buffer;
    for (char c : bytes)
        buffer += c;
    return buffer;
}

// Takes the position as the length, because a written buffer can be larger than its content. On a
// buffer that is meant to be read and still stands at 0 this gives an empty string.
std::string WrittenText(PBuffer const& buffer)
{
    return std::string(reinterpret_cast<char const*>(buffer.Data()),
                       static_cast<std::size_t>(buffer.Position()));
}

// The loop variable must be unsigned: with a signed char, byte 0xff would shift to a negative
// index. As written it gives 15 and 15, hence "ff".
std::string Hex(std::string const& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += kDigits[c >> 4];
        text += kDigits[c & 15];
    }
    return text;
}

// Runs the independent reader; the lines it prints by item name ("data"
// for the record), or an empty map when it refuses the file.
std::map<std::string, std::string> DecodedFields(std::string const& path)
{
    std::map<std::string, std::string> fields;
    // The quotes keep paths with spaces, such as "Partial Editor/Warm Pad.pprst", in one argument.
    // Error output is dropped, since refusal is reported by the exit status.
    const std::string command = "python3 '" + kDecoder + "' '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return fields;
    std::string output;
    char chunk[4096];
    std::size_t count = 0;
    // Reads to the end before closing the pipe, so the decoder can finish its output and its exit
    // status reflects the file.
    while ((count = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, count);
    // A non-zero status discards whatever was printed before the failure, so callers can treat an
    // empty map as a refusal.
    if (pclose(pipe) != 0)
        return {};
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first '=' so that a value may contain further ones; lines without any are
        // ignored.
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return fields;
}

// Lists regular files as paths relative to the folder, sorted because directory iteration has no
// fixed order. Folders are not listed, so an empty result does not mean that the folders are gone
// too.
std::vector<std::string> FilesBelow(std::string const& folder)
{
    std::vector<std::string> files;
    // Iterating a missing folder would throw; a root that was not created counts as holding no
    // files.
    if (!fs::exists(folder))
        return files;
    for (auto const& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

// A missing item and an item without text both give "<missing>", so a failed comparison prints a
// readable value instead of reading through a null pointer.
std::string Text(Object const& metadata, char const* key)
{
    DataItem const* item = metadata.GetData(key);
    return item != nullptr && item->GetString() != nullptr ? item->GetString() : "<missing>";
}

// Returns the first record with exactly these names, or null. The record belongs to the database,
// so the pointer must not be used after db is gone.
ProcessorPreset const* Find(ProcessorPresetDB const& db, std::string const& processor,
                            std::string const& name)
{
    for (ProcessorPreset* preset : db.Presets())
        if (preset->processor_name == processor.c_str() && preset->preset_name == name.c_str())
            return preset;
    return nullptr;
}

// Each test gets an empty "Modules" folder inside a fresh temporary folder,
// so that anything written beside the root shows.
class ProcessorPresetDBTest : public testing::Test
{
protected:
    // Just forms the path. The folder does not exist until a save creates it, and
    // MissingRootReadsNothing depends on that.
    std::string Root() const { return fFolder.At("Modules"); }
    PString RootPath() const { return PString(Root()); }

    // googletest builds a new fixture object for each test, so tests do not see each other's
    // files.
    test_support::TempFolder fFolder{"vaxo-module-presets"};
};

// --- Reading ------------------------------------------------------------------

TEST(ProcessorPresetDBFixtures, ReadsValidFilesOneLevelDownAndSkipsTheRest)
{
    // The constructor already reads the folder, so no separate read call is needed. The braces
    // matter: with parentheses, db(PString(kFixtureRoot)) would declare a function.
    ProcessorPresetDB db{PString(kFixtureRoot)};
    EXPECT_EQ(db.RootPath(), kFixtureRoot.c_str());
    std::set<std::string> names;
    for (ProcessorPreset* preset : db.Presets()) {
        if (preset == nullptr)
            continue;
        names.insert(std::string(preset->processor_name.String()) + "|" +
                     preset->preset_name.String());
    }
    // Not read: wrong tag, missing or non-text names, a cut file, hidden
    // files and folders, other extensions, the root and deeper levels.
    EXPECT_EQ(names, (std::set<std::string>{"Partial Editor|Warm Pad", "Partial Editor|Bare",
                                            "Even/Odd Harmonics Filter|Odd/Only"}));
    // The set above would hide a preset read twice; these counts would not.
    EXPECT_EQ(db.CountProcessorPresets(PString("Partial Editor")), 2);
    EXPECT_EQ(db.CountProcessorPresets(PString("Even/Odd Harmonics Filter")), 1);
    EXPECT_EQ(db.CountProcessorPresets(PString("partial editor")), 0)
        << "names compare byte for byte";

    ProcessorPreset const* warm = Find(db, "Partial Editor", "Warm Pad");
    ASSERT_NE(warm, nullptr);
    // The data of a read preset is positioned at its end, so WrittenText() returns the whole
    // record here.
    EXPECT_EQ(WrittenText(warm->data), std::string(kFixtureRecord.begin(), kFixtureRecord.end()));
    EXPECT_EQ(Text(warm->metadata, "user"), "Ana");
    EXPECT_EQ(Text(warm->metadata, "date_time"), "2024-05-06 07:08:09");
    ASSERT_NE(warm->metadata.GetData("ID"), nullptr);
    EXPECT_EQ(warm->metadata.GetData("ID")->GetUInt32(), 0x1234ABCDu);

    ProcessorPreset const* bare = Find(db, "Partial Editor", "Bare");
    ASSERT_NE(bare, nullptr);
    // A preset without any record data is still accepted and simply has an empty buffer.
    EXPECT_EQ(bare->data.Position(), 0);
}

TEST(ProcessorPresetDBFixtures, ReadingAgainReplacesTheList)
{
    // The constructor's read is the first one. The second must leave 3 entries, not 6.
    ProcessorPresetDB db{PString(kFixtureRoot)};
    // Taken before the second read, to check that the old record outlives its removal from the
    // list.
    ProcessorPreset* first = db.Presets().ItemAt(0);
    db.ReadAllProcessorPresets(PString(kFixtureRoot));
    EXPECT_EQ(db.Presets().CountItems(), 3);
    EXPECT_FALSE(first->preset_name.IsEmpty()) << "records handed out stay valid";
}

TEST_F(ProcessorPresetDBTest, MissingRootReadsNothing)
{
    ProcessorPresetDB db(RootPath());
    EXPECT_EQ(db.Presets().CountItems(), 0);
    // Reading must not create the root as a side effect.
    EXPECT_FALSE(fs::exists(Root()));
}

// --- Saving -------------------------------------------------------------------

// Under a module preset's name: a FIFO, a folder, a device, a 1 GiB file.
// Reading skips each without waiting on it or loading it whole.
TEST_F(ProcessorPresetDBTest, ReadingSkipsHugeAndIrregularFilesWithoutWaiting)
{
    ProcessorPresetDB db(RootPath());
    // Saving a valid preset first also creates the module folder that the entries below are placed
    // in.
    ASSERT_EQ(db.AddProcessorPreset(PString("Partial Editor"), PString("Warm Pad"), PString("Ana"),
                                    BufferOf("\x01\x02")),
              0);
    std::string const folder = Root() + "/Partial Editor";
    std::vector<std::string> fifos;
    for (test_support::HostileEntry const entry : test_support::kHostileEntries) {
        // The .pprst ending is needed: without it the reader would skip the entries for their
        // extension, and their type would not be tested.
        std::string const path = folder + "/" + test_support::HostileEntryTag(entry) + ".pprst";
        ASSERT_TRUE(test_support::MakeHostileEntry(path, entry)) << path;
        // Opening a FIFO for reading normally blocks until a writer appears, so these paths are
        // passed on to FinishesWithin().
        if (entry == test_support::HostileEntry::kFifo)
            fifos.push_back(path);
    }
    std::string const huge = folder + "/Huge.pprst";
    // The temporary stream closes at the end of this statement, before the file is stretched to 1
    // << 30 = 1073741824 bytes.
    std::ofstream(huge, std::ios::binary).put('x');
    std::filesystem::resize_file(huge, std::uintmax_t{1} << 30); // sparse: no disk used
    // Stops the build if the size limit is ever raised to 1 GiB or more, where the file above
    // would no longer be over it.
    static_assert(ProcessorPresetDB::kMaxFileBytes < (1ll << 30));

    // The second read replaces the list, so the count of 1 shows that the valid preset was read
    // again and that nothing else got in.
    bool const finished = test_support::FinishesWithin(
        [&db, this] {
            db.ReadAllProcessorPresets(RootPath());
            EXPECT_EQ(db.Presets().CountItems(), 1);
            EXPECT_NE(Find(db, "Partial Editor", "Warm Pad"), nullptr);
        },
        fifos);
    EXPECT_TRUE(finished) << "reading the module presets waited";
}

TEST_F(ProcessorPresetDBTest, WrittenFileDecodesWithIndependentReader)
{
    ProcessorPresetDB db(RootPath());
    // The explicit length of 10 keeps the zero bytes; without it the string would end after 5
    // bytes. The final 0xff checks that high bytes survive as well.
    const std::string record("\x74\x64\x45\x50\x03\x00\x00\x00\x00\xff", 10);
    ASSERT_EQ(db.AddProcessorPreset(PString("Partial Editor"), PString("Warm Pad"), PString("Ana"),
                                    BufferOf(record)),
              0);
    EXPECT_EQ(FilesBelow(Root()), std::vector<std::string>{"Partial Editor/Warm Pad.pprst"});

    auto fields = DecodedFields(Root() + "/Partial Editor/Warm Pad.pprst");
    ASSERT_FALSE(fields.empty()) << "the independent reader refused the file";
    EXPECT_EQ(fields["preset_name"], "PSTR:Warm Pad");
    EXPECT_EQ(fields["processor_name"], "PSTR:Partial Editor");
    EXPECT_EQ(fields["user"], "PSTR:Ana");
    EXPECT_EQ(fields["ID"], "ULNG:" + std::to_string(GetVaxoHardwareID()));
    // The prefix is tested first because substr(5) throws on a shorter text, such as the empty one
    // that a missing field gives.
    EXPECT_TRUE(fields["date_time"].starts_with("PSTR:")
                && test_support::IsDateTime(std::string_view(fields["date_time"]).substr(5)))
        << fields["date_time"];
    EXPECT_EQ(fields["data"], Hex(record));
    // Looking up a missing key inserts it, so this count does not detect missing fields; the
    // comparisons above do. It detects extra ones beyond the five items and the data.
    EXPECT_EQ(fields.size(), 6u);
}

TEST_F(ProcessorPresetDBTest, SavingTwiceKeepsOneEntryAndOneFileWithLaterDate)
{
    ProcessorPresetDB db(RootPath());
    ASSERT_EQ(
        db.AddProcessorPreset(PString("Gain"), PString("Loud"), PString("Ana"), BufferOf("first")),
        0);
    // Keeps the record's address to show later that the second save updates it in place.
    ProcessorPreset* preset = db.Presets().ItemAt(0);
    // As if the first save had been long ago.
    preset->metadata.AddData(new DataItem(PString("2001-02-03 04:05:06")), "date_time");
    ASSERT_EQ(
        db.AddProcessorPreset(PString("Gain"), PString("Loud"), PString("Bo"), BufferOf("second!")),
        0);

    EXPECT_EQ(db.Presets().CountItems(), 1);
    // The same object must still be in the list, so pointers handed out earlier see the new
    // content.
    EXPECT_EQ(db.Presets().ItemAt(0), preset);
    // The new data replaces the old: appending would give "firstsecond!".
    EXPECT_EQ(WrittenText(preset->data), "second!");
    EXPECT_EQ(FilesBelow(Root()), std::vector<std::string>{"Gain/Loud.pprst"});
    auto fields = DecodedFields(Root() + "/Gain/Loud.pprst");
    EXPECT_NE(fields["date_time"], "PSTR:2001-02-03 04:05:06");
    // File and memory must carry the same new date, so the save has to update the metadata as well
    // as the file.
    EXPECT_EQ(fields["date_time"], "PSTR:" + Text(preset->metadata, "date_time"));
    EXPECT_EQ(fields["user"], "PSTR:Bo");
    EXPECT_EQ(fields["data"], Hex("second!"));
}

TEST_F(ProcessorPresetDBTest, SlashesBecomeUnderscoresInPathsButNamesStay)
{
    {
        // This database ends with the block, so what the second one finds below can have come only
        // from disk.
        ProcessorPresetDB db(RootPath());
        ASSERT_EQ(db.AddProcessorPreset(PString("Even/Odd Harmonics Filter"), PString("Odd/Only"),
                                        PString("Ana"), BufferOf("eo")),
                  0);
        EXPECT_EQ(db.PresetFilePath(PString("Even/Odd Harmonics Filter"), PString("Odd/Only")),
                  (Root() + "/Even_Odd Harmonics Filter/Odd_Only.pprst").c_str());
    }
    EXPECT_EQ(FilesBelow(Root()),
              std::vector<std::string>{"Even_Odd Harmonics Filter/Odd_Only.pprst"});
    // The path is changed but the stored name is not. Reading therefore has to take names from the
    // file's content, since "Odd_Only" does not tell whether there was a slash.
    EXPECT_EQ(DecodedFields(Root() + "/Even_Odd Harmonics Filter/Odd_Only.pprst")["preset_name"],
              "PSTR:Odd/Only");

    ProcessorPresetDB again(RootPath());
    ProcessorPreset const* found = Find(again, "Even/Odd Harmonics Filter", "Odd/Only");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(WrittenText(found->data), "eo");

    // Deleting takes the original names and must arrive at the same replaced path as saving did.
    again.DeleteProcessorPreset(PString("Even/Odd Harmonics Filter"), PString("Odd/Only"));
    EXPECT_EQ(again.Presets().CountItems(), 0);
    EXPECT_TRUE(FilesBelow(Root()).empty());
}

TEST_F(ProcessorPresetDBTest, FailedWriteReportsAndKeepsPresetInMemory)
{
    // The root lies below a plain file: no folder can be made there.
    std::ofstream(fFolder.At("file")) << "x";
    // A path component that is a plain file makes creating the folder fail whatever the user's
    // permissions are, so the test also works when run as root.
    ProcessorPresetDB db(PString(fFolder.At("file") + "/Modules"));
    EXPECT_EQ(
        db.AddProcessorPreset(PString("Gain"), PString("Loud"), PString("Ana"), BufferOf("r")), -1);
    // The return value of -1 concerns the file alone; the preset is in the list nevertheless and
    // can be used in this session.
    EXPECT_EQ(db.CountProcessorPresets(PString("Gain")), 1);
}

// Names that would reach outside the module's folder, land on the root, or
// hide the file from the next reading. Each is saved below its own folder
// under the root, read back under the name as given, and deleted again.
struct UnsafeNameCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    const char* processor;
    const char* preset;
};

// Adds the parameter through WithParamInterface because the fixture already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class ProcessorPresetUnsafeNames : public ProcessorPresetDBTest,
                                   public testing::WithParamInterface<UnsafeNameCase>
{
};

// Saves with one database, inspects the disk, then reads and deletes with another, so the names
// have to survive the trip through the file.
TEST_P(ProcessorPresetUnsafeNames, StayInsideTheirFolderAndAreFoundAgain)
{
    const PString processor(GetParam().processor);
    const PString preset(GetParam().preset);
    {
        ProcessorPresetDB db(RootPath());
        ASSERT_EQ(db.AddProcessorPreset(processor, preset, PString("Ana"), BufferOf("data")), 0);
    }
    // Nothing beside the root, exactly one file one folder below it, and
    // neither the folder nor the file hidden.
    std::vector<std::string> beside;
    // Catches escapes by one level: used unchanged, preset "../../x" in module "Gain" would land
    // next to "Modules". This iterator also lists hidden entries.
    for (auto const& entry : fs::directory_iterator(fFolder.Path()))
        beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"Modules"});
    const auto files = FilesBelow(Root());
    // Also catches escapes further up: module "../../Escape" would leave the temporary folder
    // altogether, and then no file would be below the root. Stops here on failure because files[0]
    // is read next.
    ASSERT_EQ(files.size(), 1u);
    const fs::path file(files[0]);
    // Iterating a path yields its components, so "Gain/p.pprst" counts 2: one folder and one file.
    EXPECT_EQ(std::distance(file.begin(), file.end()), 2) << files[0];
    EXPECT_NE(file.begin()->string()[0], '.') << files[0];
    EXPECT_NE(file.filename().string()[0], '.') << files[0];
    // An empty preset name used as it is would give ".pprst", which the library treats as a hidden
    // file without an extension.
    EXPECT_EQ(file.extension(), ".pprst");

    ProcessorPresetDB again(RootPath());
    ASSERT_EQ(again.Presets().CountItems(), 1);
    // The names must come back exactly as given, including the empty one and those with a tab or
    // line break.
    EXPECT_EQ(again.Presets().ItemAt(0)->processor_name, processor);
    EXPECT_EQ(again.Presets().ItemAt(0)->preset_name, preset);
    again.DeleteProcessorPreset(processor, preset);
    EXPECT_TRUE(FilesBelow(Root()).empty());
}

// Each case makes one of the two names difficult and keeps the other plain, so a failure points to
// the folder or the file name; ControlCharacters alone changes both.
INSTANTIATE_TEST_SUITE_P(Names, ProcessorPresetUnsafeNames,
                         testing::Values(UnsafeNameCase{"ModuleDotDot", "..", "p"},
                                         UnsafeNameCase{"ModuleDot", ".", "p"},
                                         UnsafeNameCase{"ModuleEmpty", "", "p"},
                                         UnsafeNameCase{"ModuleHidden", ".Gain", "p"},
                                         UnsafeNameCase{"ModuleClimbs", "../../Escape", "p"},
                                         UnsafeNameCase{"PresetDotDot", "Gain", ".."},
                                         UnsafeNameCase{"PresetDot", "Gain", "."},
                                         UnsafeNameCase{"PresetEmpty", "Gain", ""},
                                         UnsafeNameCase{"PresetHidden", "Gain", ".secret"},
                                         UnsafeNameCase{"PresetClimbs", "Gain", "../../x"},
                                         UnsafeNameCase{"ControlCharacters", "Ga\tin", "a\nb"}),
                         [](testing::TestParamInfo<UnsafeNameCase> const& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

// Two presets share a module and two share a preset name, so a deletion that compared just one of
// the names would remove too much.
TEST_F(ProcessorPresetDBTest, DeleteIsExactAndRecordsStayValid)
{
    ProcessorPresetDB db(RootPath());
    ASSERT_EQ(db.AddProcessorPreset(PString("Gain"), PString("A"), PString("u"), BufferOf("1")), 0);
    ASSERT_EQ(db.AddProcessorPreset(PString("Gain"), PString("B"), PString("u"), BufferOf("2")), 0);
    ASSERT_EQ(db.AddProcessorPreset(PString("Detune"), PString("A"), PString("u"), BufferOf("3")),
              0);
    // New presets are appended, so index 0 is Gain/A. The pointer is taken now because the record
    // leaves the list below.
    ProcessorPreset* removed = db.Presets().ItemAt(0);

    db.DeleteProcessorPreset(PString("Gain"), PString("a")); // no such preset: nothing happens
    db.DeleteProcessorPreset(PString("Nothing"), PString("A"));
    EXPECT_EQ(db.Presets().CountItems(), 3);

    db.DeleteProcessorPreset(PString("Gain"), PString("A"));
    EXPECT_EQ(db.Presets().CountItems(), 2);
    EXPECT_EQ(WrittenText(removed->data), "1") << "a removed record lives as long as the database";
    // Detune/A has to remain although its preset name equals the deleted one.
    EXPECT_EQ(FilesBelow(Root()), (std::vector<std::string>{"Detune/A.pprst", "Gain/B.pprst"}));
}

// --- Queries -------------------------------------------------------------------

TEST_F(ProcessorPresetDBTest, GetProcessorPresetsReplacesListContentInListOrder)
{
    ProcessorPresetDB db(RootPath());
    ASSERT_EQ(db.AddProcessorPreset(PString("Gain"), PString("Z"), PString("u"), BufferOf("1")), 0);
    ASSERT_EQ(db.AddProcessorPreset(PString("Detune"), PString("M"), PString("u"), BufferOf("2")),
              0);
    ASSERT_EQ(db.AddProcessorPreset(PString("Gain"), PString("A"), PString("u"), BufferOf("3")), 0);

    TList<ProcessorPreset*> list;
    // The list starts with two entries that do not belong in the answer. Appending would give 4
    // items instead of 2.
    list.AddItem(db.Presets().ItemAt(1)); // a Detune preset already in the list
    list.AddItem(nullptr);
    db.GetProcessorPresets(PString("Gain"), list);
    ASSERT_EQ(list.CountItems(), 2);
    // Z comes before A because results follow the order of saving and are not sorted by name.
    EXPECT_EQ(list.ItemAt(0)->preset_name, "Z");
    EXPECT_EQ(list.ItemAt(1)->preset_name, "A");

    // This overload creates the list and leaves its deletion to the caller, hence the unique_ptr.
    std::unique_ptr<TList<ProcessorPreset*>> fresh(db.GetProcessorPresets(PString("Detune")));
    ASSERT_EQ(fresh->CountItems(), 1);
    EXPECT_EQ(fresh->ItemAt(0)->preset_name, "M");
    // An unknown module gives an empty list, not null, so callers can use the result without a
    // check.
    std::unique_ptr<TList<ProcessorPreset*>> none(db.GetProcessorPresets(PString("Delay")));
    EXPECT_EQ(none->CountItems(), 0);
}

// --- Images: wrap, unwrap and hostile input -----------------------------------

// Refused images leave the list and the buffer's position as they were.
class ProcessorPresetRefusedFiles : public testing::TestWithParam<const char*>
{
};

// Loading works on a caller's buffer, so a refusal must undo any reading done so far: position
// back at 0 and no half-filled preset in the list.
TEST_P(ProcessorPresetRefusedFiles, LeaveListAndPosition)
{
    std::string image = FileContents(kFixtureRoot + "/Partial Editor/" + GetParam());
    ASSERT_FALSE(image.empty());
    PBuffer input(image.data(), static_cast<int>(image.size()));
    // With a root that does not exist nothing is read at construction, so the count below concerns
    // this image alone.
    ProcessorPresetDB db(PString("/nonexistent-vaxo-root"));
    EXPECT_EQ(db.AddLoadedProcessorPreset(input), -1);
    EXPECT_EQ(input.Position(), 0);
    EXPECT_EQ(db.Presets().CountItems(), 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ProcessorPresetRefusedFiles,
                         testing::Values("WrongTag.pprst", "NoPresetName.pprst", "NumberName.pprst",
                                         "Cut.pprst"),
                         [](testing::TestParamInfo<const char*> const& caseInfo) {
                             std::string name = caseInfo.param;
                             // Test names may not contain a dot, so "Cut.pprst" becomes "Cut".
                             return name.substr(0, name.find('.'));
                         });

// Checks the same refusal one layer lower, on the static unwrap call, which needs no database.
TEST(ProcessorPresetImage, UnwrapRefusesWrongTagAndKeepsPosition)
{
    std::string image = FileContents(kFixtureRoot + "/Partial Editor/WrongTag.pprst");
    ASSERT_FALSE(image.empty());
    PBuffer input(image.data(), static_cast<int>(image.size()));
    Object metadata;
    PBuffer data;
    EXPECT_EQ(ProcessorPresetDB::UnwrapProcessorPreset(metadata, data, input), -1);
    EXPECT_EQ(input.Position(), 0);
}

TEST(ProcessorPresetImage, EmptyPropertyListRoundTripsWithData)
{
    // An object without any item flattens to nothing; the image must still
    // give the data back whole rather than read it as a property list.
    Object empty;
    PBuffer image;
    // The data starts with bytes that read as the little-endian number 5. If the empty list left
    // no trace in the image, unwrapping could take them for an item count.
    ProcessorPresetDB::WrapProcessorPreset(empty, BufferOf(std::string("\x05\x00\x00\x00rest", 8)),
                                           image);
    // Read back only what was written (a written buffer has a growth reserve).
    std::string written = WrittenText(image);
    PBuffer input(written.data(), static_cast<int>(written.size()));
    Object metadata;
    PBuffer data;
    ASSERT_EQ(ProcessorPresetDB::UnwrapProcessorPreset(metadata, data, input), 0);
    // Comparing hex makes the zero bytes visible when the test fails.
    EXPECT_EQ(Hex(WrittenText(data)), Hex(std::string("\x05\x00\x00\x00rest", 8)));
}

TEST(ProcessorPresetImage, WrapMatchesIndependentLayout)
{
    Object metadata;
    metadata.AddData(new DataItem(PString("Warm Pad")), "preset_name");
    PBuffer image;
    // The tags are stored as little-endian 32-bit values, so 'PrPr' appears in the file as "rPrP"
    // and 'Data' as "ataD".
    ProcessorPresetDB::WrapProcessorPreset(metadata, BufferOf("xy"), image);
    // 'PrPr'; one item: 'Data', 'PSTR', "Warm Pad\0", "preset_name\0"; no
    // preference records; the closing 0; the data.
    const std::string expected = std::string("rPrP\x01\0\0\0ataDRTSPWarm Pad\0preset_name\0", 37) +
                                 std::string(8, '\0') + "xy";
    // The first part is 8 + 8 + 9 + 12 = 37 bytes: tag and count, the item's two tags, the value
    // and the key. With 8 zero bytes and "xy" the image has 47.
    EXPECT_EQ(Hex(WrittenText(image)), Hex(expected));
}

// Every cut of a valid file is refused, or read with both names whole and
// data that is the start of the record (the image has no length field, so a
// cut inside the data cannot be seen).
TEST(ProcessorPresetImage, TruncationAtEveryOffsetFailsOrKeepsNamesWhole)
{
    const std::string image = FileContents(kFixtureRoot + "/Partial Editor/Warm Pad.pprst");
    ASSERT_GT(image.size(), kFixtureRecord.size());
    const std::string record(kFixtureRecord.begin(), kFixtureRecord.end());
    // The record is the last part of the file, so its start follows from the two sizes: 16 bytes
    // before the end.
    const std::size_t dataStart = image.size() - record.size();
    ProcessorPresetDB db(PString("/nonexistent-vaxo-root"));
    int accepted = 0;
    // Runs up to and including the full size, so the uncut file is tested as well.
    for (std::size_t length = 0; length <= image.size(); ++length) {
        std::string cut = image.substr(0, length);
        PBuffer input(cut.data(), static_cast<int>(cut.size()));
        const int before = db.Presets().CountItems();
        const int status = db.AddLoadedProcessorPreset(input);
        if (status != 0) {
            EXPECT_EQ(status, -1);
            // A refused cut must not leave a partly read preset behind, since the same database
            // goes on to the next length.
            EXPECT_EQ(db.Presets().CountItems(), before) << length;
            continue;
        }
        ++accepted;
        // Each accepted cut adds an entry although the names repeat; unlike saving, loading an
        // image does not replace a preset of the same name.
        ASSERT_EQ(db.Presets().CountItems(), before + 1);
        ProcessorPreset const* preset = db.Presets().LastItem();
        EXPECT_EQ(preset->preset_name, "Warm Pad") << length;
        EXPECT_EQ(preset->processor_name, "Partial Editor") << length;
        const std::string data = WrittenText(preset->data);
        // Compares with a prefix as long as the data read: a cut 3 bytes into the record must give
        // its first 3 bytes or fewer, and no foreign bytes.
        EXPECT_EQ(data, record.substr(0, data.size())) << length;
        // The 8 bytes are the two closing 32-bit zeros in front of the data. A cut within them may
        // be accepted, because all items are complete by then.
        EXPECT_GE(length, dataStart - 8) << "accepted before the property list ended";
    }
    // Cuts that keep 0 to 16 bytes of the record must all be accepted, which makes at least 17.
    EXPECT_GE(accepted, static_cast<int>(record.size()) + 1);
}

TEST(ProcessorPresetImage, FlippedBytesNeverCrash)
{
    const std::string image = FileContents(kFixtureRoot + "/Partial Editor/Warm Pad.pprst");
    ProcessorPresetDB db(PString("/nonexistent-vaxo-root"));
    for (std::size_t index = 0; index < image.size(); ++index) {
        // The masks flip the lowest bit, the highest bit and all bits of one byte. None is zero,
        // so the image differs from the valid one each time.
        for (unsigned char mask : {0x01, 0x80, 0xFF}) {
            std::string bad = image;
            bad[index] = static_cast<char>(bad[index] ^ mask);
            PBuffer input(bad.data(), static_cast<int>(bad.size()));
            const int status = db.AddLoadedProcessorPreset(input);
            EXPECT_TRUE(status == 0 || status == -1);
            // A change in the 4 tag bytes must be refused. Elsewhere it may hit a text or the data
            // and still give a readable image, so both results are allowed.
            if (index < 4) {
                EXPECT_EQ(status, -1) << "tag byte " << index;
            }
        }
    }
}

TEST(ProcessorPresetImage, HugeItemCountIsRefused)
{
    // The count bytes are little-endian 0x7fffffff, that is 2147483647 items, with 64 bytes
    // following. The loader must fail on the missing items instead of relying on the count.
    std::string image("rPrP\xff\xff\xff\x7f", 8);
    image += std::string(64, 'A');
    PBuffer input(image.data(), static_cast<int>(image.size()));
    ProcessorPresetDB db(PString("/nonexistent-vaxo-root"));
    EXPECT_EQ(db.AddLoadedProcessorPreset(input), -1);
    // A buffer without any bytes has no tag and is refused in the same way.
    PBuffer empty;
    EXPECT_EQ(db.AddLoadedProcessorPreset(empty), -1);
    EXPECT_EQ(db.Presets().CountItems(), 0);
}

} // namespace
