/*
 * Exercises storing presets as records, packing them into containers and reading them back through
 * a PresetDB. The usual path fills a SynthPreset, flattens it, encodes the record, and hands the
 * bytes to AddAllPresetsFromBuffer; the checks then look at the database's presets, authors and id
 * counter. Other tests start from fixture files, cut or flipped copies of them, or containers
 * nested by hand. A buffer's position marks the end of what was written and also where reading
 * starts, so a buffer just written has to be rewound before it is read. Each test gets its own
 * database, so counter and lists start afresh.
 */
#include "framework/ApplicationKit/DataItem.h"
#include "presets/HardwareID.h"
#include "presets/PresetDB.h"
#include "presets/SynthPreset.h"

#include "tests/support/DateTimeText.h"
#include "tests/support/PresetContainers.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{

std::string FixturePath(std::string const& name)
{
    return std::string(VAXO_SOURCE_DIR) + "/tests/fixtures/presets/" + name;
}

PBuffer LoadFixture(std::string const& name)
{
    PBuffer buffer;
    // A function that returns a value cannot use ASSERT macros, so a failed load is only recorded
    // and the caller goes on with whatever the buffer holds.
    EXPECT_EQ(buffer.Load(FixturePath(name).c_str()), 0) << name;
    return buffer;
}

// An owned copy of the first `count` bytes, positioned at 0.
PBuffer Prefix(PBuffer const& source, int count)
{
    PBuffer copy;
    // A count of 0 skips the copy and gives an empty buffer, which is the first cut tried on a
    // bare record.
    if (count > 0) {
        EXPECT_EQ(copy.MakeAvailable(count), 0);
        std::memcpy(copy.Data(), source.Data(), static_cast<std::size_t>(count));
    }
    copy.SetPosition(0);
    return copy;
}

// The independent reader's JSON for a file, with its exit status.
std::string Decode(std::string const& path, int& status)
{
    const std::string script =
        std::string(VAXO_SOURCE_DIR) + "/tests/presets/decode_vaxo.py";
    // The single quotes keep a path with spaces in one piece, such as "Glockchen Pad.vaxo";
    // neither path may contain a single quote itself. Sending stderr into the pipe puts a Python
    // traceback into the text that the failing assertion prints.
    const std::string command = "python3 '" + script + "' '" + path + "' 2>&1";
    std::string output;
    // Stays -1 when the pipe cannot be opened, so the caller's check for 0 fails instead of
    // judging empty output.
    status = -1;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char chunk[4096];
    std::size_t count = 0;
    // Reads until the end of the output before pclose waits for the child; a child blocked on a
    // full pipe would otherwise not finish normally.
    while ((count = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, count);
    // This is a wait status, not the bare exit code; callers may only compare it with 0, which
    // means a normal exit with code 0.
    status = pclose(pipe);
    return output;
}

// The bytes of a text without its NUL, for the sound data of a preset.
void AppendBytes(PBuffer& buffer, std::vector<std::uint8_t> const& bytes)
{
    for (std::uint8_t byte : bytes)
        buffer += static_cast<unsigned char>(byte);
}

std::string DataBytes(PBuffer const& data)
{
    // The length comes from the position, not the size, and is passed explicitly so that a zero
    // byte inside the data does not end the string.
    return std::string(reinterpret_cast<char const*>(data.Data()),
                       static_cast<std::size_t>(data.Position()));
}

std::vector<std::string> Authors(PresetDB const& db)
{
    std::vector<std::string> authors;
    // Copies the texts, so that comparing two lists compares characters and not pointers.
    for (PString const* author : db.Authors())
        authors.emplace_back(author != nullptr ? author->String() : "<null>");
    return authors;
}

std::uint64_t LocalID(std::uint32_t lower)
{
    // The upper half names the machine and the lower half is the running number: with hardware id
    // 0x0A, a lower half of 41 gives 0x0000000A00000029.
    return (static_cast<std::uint64_t>(GetVaxoHardwareID()) << 32) | lower;
}

// A database without a folder: nothing is scanned or written.
class PresetRecordTest : public ::testing::Test
{
protected:
    PresetDB fDB{PString()};
    // Passed to the reader as the folder; every preset that ReadOne returns points back to it.
    PresetNode fNode;

    // One preset read from the buffer under the source, as the only one.
    SynthPreset* ReadOne(PBuffer& buffer, char const* source = "/x/Bank/a.vaxo")
    {
        // Writers leave the position behind their last byte, where the reader would find nothing
        // and still report success.
        buffer.SetPosition(0);
        EXPECT_EQ(fDB.AddAllPresetsFromBuffer(&fNode, buffer, PString(source)), 0);
        // Presets pile up in fDB, so a second ReadOne in the same test would fail here.
        EXPECT_EQ(fDB.Presets().CountItems(), 1);
        // The pointer belongs to the database's list and must not be deleted. Callers have to
        // check for null, since the expectations above do not stop the test.
        return fDB.Presets().CountItems() == 1 ? fDB.Presets().ItemAt(0) : nullptr;
    }

    // The container of one full record of the preset, as a file holds it.
    PBuffer FileBytes(SynthPreset& preset, std::uint32_t tag = PresetDB::kFileContainerTag)
    {
        PBuffer record;
        // Flattening also changes the preset: it sets the version and writes the fields into its
        // metadata. The record must not be rewound afterwards, because the encoder packs only the
        // bytes before the position.
        fDB.FlattenSynthPreset(preset, record, false);
        return PresetDB::EncodePresetBuffer(record, tag);
    }
};

SynthPreset FullPreset()
{
    SynthPreset preset;
    // The literal is split because a hex escape takes every hex digit that follows: "\xB6c" would
    // be read as one escape, with the c of "ckchen" swallowed.
    preset.name = "Gl\xC3\xB6"
                  "ckchen Pad";
    preset.author = "Ann Lee";
    preset.notes = "Line one\nline two";
    // The upper half is 0x0A and the lower half 0x2A, so in decimal the id is 10 * 2^32 + 42 =
    // 42949673002.
    preset.id = 0x0000000A0000002Aull;
    preset.flags = SynthPreset::kFlagHidden | SynthPreset::kFlagUser | SynthPreset::kFlagFavourite;
    preset.instrument_type = 0x20;
    preset.tags = 0x4000000000000001ull;
    // Typed appends leave a growth reserve beyond the position: only the
    // bytes before it are the sound.
    AppendBytes(preset.data, {'P', 'r', 'e', 's', 0x00, 0xFF, 0x10});
    // SynthPreset has no field for "xtra"; it stands for a foreign item that has to survive
    // storing and reading.
    preset.metadata.AddData(new DataItem(PString("kept")), "xtra");
    return preset;
}

// --- Storing and the independent reader ----------------------------------------------

TEST_F(PresetRecordTest, WrittenFileDecodesIndependentlyToTheFieldsStored)
{
    test_support::TempFolder temp;
    SynthPreset preset = FullPreset();
    const PBuffer file = FileBytes(preset);
    const std::string path = temp.At("Glockchen Pad.vaxo");
    ASSERT_EQ(file.Save(path.c_str()), 0);

    int status = 0;
    // The decoder is a separate Python script, so an error made alike in the writer and the reader
    // here cannot cancel itself out. It prints numbers in decimal: flgs 9 is the user bit 0x08
    // plus the favourite bit 0x01.
    const std::string json = Decode(path, status);
    ASSERT_EQ(status, 0) << json;
    // Items the preset did not know keep their place; the fields follow in
    // the order they are stored.
    const char* expected[] = {
        R"("tag":"A100")",
        R"("tag":"PRST")",
        R"("metadata_length_matches":true)",
        R"("data_length":7)",
        R"("data_hex":"5072657300ff10")",
        R"("order":["xtra","name","id","flgs","inst","tags","auth","note","vers"])",
        R"("name":{"type":"PSTR","value":"Gl\u00f6ckchen Pad"})",
        R"("id":{"type":"ULLG","value":42949673002})",
        R"("flgs":{"type":"LONG","value":9})", // the hidden bit is never stored
        R"("inst":{"type":"ULNG","value":32})",
        R"("tags":{"type":"ULLG","value":4611686018427387905})",
        R"("auth":{"type":"PSTR","value":"Ann Lee"})",
        R"("note":{"type":"PSTR","value":"Line one\nline two"})",
        R"("vers":{"type":"LONG","value":340})",
        R"("xtra":{"type":"PSTR","value":"kept"})",
    };
    // Each part is searched for on its own, so the decoder may print further fields without
    // breaking the test.
    for (char const* part : expected)
        EXPECT_NE(json.find(part), std::string::npos) << part << "\nin " << json;
    // FullPreset sets no version; storing put this value into the preset itself.
    EXPECT_EQ(preset.version, SynthPreset::kVersionStored);
}

TEST_F(PresetRecordTest, FileReadsBackWithEveryField)
{
    SynthPreset preset = FullPreset();
    PBuffer file = FileBytes(preset);
    SynthPreset const* read = ReadOne(file, "/root/Bank/Gl.vaxo");
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->name.String(), "Gl\xC3\xB6"
                                      "ckchen Pad");
    EXPECT_STREQ(read->author.String(), "Ann Lee");
    EXPECT_STREQ(read->notes.String(), "Line one\nline two");
    EXPECT_EQ(read->id, 0x0000000A0000002Aull);
    // Favourite comes from the favourites file, never from the record.
    EXPECT_EQ(read->flags, SynthPreset::kFlagUser);
    EXPECT_EQ(read->instrument_type, 0x20u);
    EXPECT_EQ(read->tags, 0x4000000000000001ull);
    EXPECT_EQ(read->version, 340);
    EXPECT_EQ(DataBytes(read->data), std::string("Pres\x00\xFF\x10", 7));
    ASSERT_NE(read->metadata.GetData("xtra"), nullptr);
    EXPECT_STREQ(read->metadata.GetData("xtra")->GetString(), "kept");
    // Only the last component of the source path is kept as the file name.
    EXPECT_STREQ(read->file_name.String(), "Gl.vaxo");
    EXPECT_EQ(read->folder, &fNode);
}

TEST_F(PresetRecordTest, MetadataOnlyRecordCarriesNoDataAndLeavesDataUntouched)
{
    SynthPreset preset = FullPreset();
    PBuffer record;
    fDB.FlattenSynthPreset(preset, record, true);
    // A record starts with three 32-bit words: tag, length of the metadata list, length of the
    // data. The list follows and then the data, so with a list of 100 bytes and no data the record
    // ends at 112.
    std::uint32_t words[3] = {};
    std::memcpy(words, record.Data(), sizeof words);
    EXPECT_EQ(words[0], 0x50525354u);
    EXPECT_EQ(words[2], 0u); // data length
    EXPECT_EQ(static_cast<int>(words[1]) + 12, record.Position())
        << "no data bytes follow the list";

    SynthPreset target;
    // These bytes would be lost if a metadata-only read cleared or replaced the data.
    AppendBytes(target.data, {1, 2, 3});
    record.SetPosition(0);
    ASSERT_EQ(fDB.UnflattenSynthPreset(target, record, true), 0);
    EXPECT_STREQ(target.name.String(), "Gl\xC3\xB6"
                                       "ckchen Pad");
    EXPECT_EQ(DataBytes(target.data), std::string("\x01\x02\x03", 3));
}

TEST_F(PresetRecordTest, StoreReplacesItemsWhoseTypeCannotHoldTheField)
{
    // An existing "flgs" keeps its type; a text "id" or a number "name"
    // would lose the field on every store.
    SynthPreset preset = FullPreset();
    preset.metadata.AddData(new DataItem(static_cast<unsigned int>(0xFFFF)), "flgs");
    preset.metadata.AddData(new DataItem(PString("not a number")), "id");
    preset.metadata.AddData(new DataItem(7), "name");
    PBuffer file = FileBytes(preset);
    EXPECT_EQ(preset.metadata.GetData("flgs")->BaseType(), DataItem::kDataUInt32);
    // The old value 0xFFFF is overwritten, not merged: 9 is user 0x08 plus favourite 0x01, with
    // the hidden bit left out.
    EXPECT_EQ(preset.metadata.GetData("flgs")->GetUInt32(), 9u);

    SynthPreset const* read = ReadOne(file);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->id, 0x0000000A0000002Aull);
    EXPECT_STREQ(read->name.String(), "Gl\xC3\xB6"
                                      "ckchen Pad");
}

// --- Reading records -------------------------------------------------------------------

TEST_F(PresetRecordTest, OldRecordReadsWithItsDataToTheEnd)
{
    // This fixture is a bare record without a container, so it goes straight to
    // UnflattenSynthPreset. There is no rewind, which relies on Load leaving the position at the
    // start.
    PBuffer record = LoadFixture("old_prst.rec");
    SynthPreset preset;
    ASSERT_EQ(fDB.UnflattenSynthPreset(preset, record, false), 0);
    EXPECT_STREQ(preset.name.String(), "Old Glass Pad");
    EXPECT_EQ(preset.id, 0x1234567800000005ull);
    EXPECT_STREQ(preset.author.String(), "Factory Preset");
    // Stored 0x0B: the factory author swaps the user bit for the factory one.
    EXPECT_EQ(preset.flags, 0x13u);
    EXPECT_EQ(preset.instrument_type, 4u);
    EXPECT_EQ(preset.tags, 0x21u);
    EXPECT_STREQ(preset.notes.String(), "From an old release"); // older item layout
    // The stored version is kept as it is and not raised to the current 340.
    EXPECT_EQ(preset.version, 0x120);
    // The expected sound is 4 letters and the bytes 0 to 35, 40 bytes in all.
    std::string data("serP", 4);
    for (int i = 0; i < 36; i++)
        data += static_cast<char>(i);
    EXPECT_EQ(DataBytes(preset.data), data);
    EXPECT_EQ(record.Remaining(), 0);

    PBuffer file = LoadFixture("old_prst.vaxo");
    SynthPreset const* read = ReadOne(file, "/root/Old/old_prst.vaxo");
    ASSERT_NE(read, nullptr);
    // Reading through a buffer clears favourite and shared as well, which leaves the factory bit
    // alone.
    EXPECT_EQ(read->flags, SynthPreset::kFlagFactory);
    EXPECT_STREQ(read->metadata.GetData("xtra")->GetString(), "kept");
}

TEST_F(PresetRecordTest, MissingKeysTakeTheirDefaults)
{
    PBuffer record = LoadFixture("empty_list.rec");
    SynthPreset preset;
    ASSERT_EQ(fDB.UnflattenSynthPreset(preset, record, false), 0);
    EXPECT_STREQ(preset.name.String(), "Default Preset");
    EXPECT_EQ(preset.id, LocalID(1)) << "a fresh id from the counter";
    EXPECT_EQ(preset.flags, SynthPreset::kFlagUser);
    EXPECT_EQ(preset.version, 340);
    EXPECT_EQ(preset.tags, 0u);
    EXPECT_TRUE(preset.author.IsEmpty());
    // The counter starts at 1; the record has no id, so reading it used up 1 and left 2.
    EXPECT_EQ(fDB.IdentifierCounter(), 2u);
}

TEST_F(PresetRecordTest, FactoryAuthorsBecomeFactoryPresets)
{
    // The match on the author is exact and case-sensitive: the last case differs from the first
    // only in its capital letter and stays a user preset with its author unchanged.
    struct Case {
        char const* stored;
        char const* read;
        std::uint32_t flags;
    } const cases[] = {
        {"Noriv", "Factory Preset", SynthPreset::kFlagFactory},
        {"Factory Preset", "Factory Preset", SynthPreset::kFlagFactory},
        {"noriv", "noriv", SynthPreset::kFlagUser},
    };
    for (Case const& c : cases) {
        SynthPreset preset;
        preset.author = c.stored;
        preset.flags = SynthPreset::kFlagUser;
        PBuffer record;
        fDB.FlattenSynthPreset(preset, record, false);
        record.SetPosition(0);
        SynthPreset read;
        ASSERT_EQ(fDB.UnflattenSynthPreset(read, record, false), 0) << c.stored;
        EXPECT_STREQ(read.author.String(), c.read) << c.stored;
        EXPECT_EQ(read.flags, c.flags) << c.stored;
    }
}

TEST_F(PresetRecordTest, UnreadableRecordLeavesThePresetAsItWas)
{
    const PBuffer record = LoadFixture("first_bell.rec");
    // Every cut of a record with data, then every byte flipped.
    std::vector<PBuffer> inputs;
    // Stops one byte short of the full size, since the whole record is readable and would not
    // return -1.
    for (int cut = 0; cut < record.Size(); cut++)
        inputs.push_back(Prefix(record, cut));
    std::vector<PBuffer> flipped;
    for (int at = 0; at < record.Size(); at++) {
        PBuffer copy = Prefix(record, record.Size());
        // Inverting all eight bits guarantees that the byte differs, whatever its value was.
        copy.Data()[at] ^= 0xFF;
        flipped.push_back(std::move(copy));
    }

    for (std::size_t i = 0; i < inputs.size(); i++) {
        SynthPreset preset = FullPreset();
        // Even a cut of a single byte must fail, so data shorter than its stated length is refused
        // and not taken as far as it goes.
        EXPECT_EQ(fDB.UnflattenSynthPreset(preset, inputs[i], false), -1) << "cut at " << i;
        EXPECT_STREQ(preset.name.String(), "Gl\xC3\xB6"
                                           "ckchen Pad")
            << "cut at " << i;
        EXPECT_EQ(preset.id, 0x0000000A0000002Aull);
        EXPECT_EQ(DataBytes(preset.data), std::string("Pres\x00\xFF\x10", 7));
        // FullPreset puts only "xtra" into the metadata, so a "name" item here would mean that the
        // list was replaced before the record had been checked to its end.
        EXPECT_EQ(preset.metadata.GetData("name"), nullptr);
    }
    for (std::size_t i = 0; i < flipped.size(); i++) {
        SynthPreset preset = FullPreset();
        // A flip inside a text or the sound data can still give a readable record, so success is
        // accepted; only a failed read has to leave the preset alone.
        if (fDB.UnflattenSynthPreset(preset, flipped[i], false) != 0) {
            EXPECT_STREQ(preset.name.String(), "Gl\xC3\xB6"
                                               "ckchen Pad")
                << "flip at " << i;
            EXPECT_EQ(preset.metadata.GetData("name"), nullptr) << "flip at " << i;
        }
    }
}

// --- Reading buffers ----------------------------------------------------------------------

TEST_F(PresetRecordTest, TwoContainersInARowYieldBothPresets)
{
    PBuffer file = LoadFixture("two_containers.vaxo");
    // One call goes on past the first container until the buffer is used up, and both presets get
    // the name of the same source.
    ASSERT_EQ(fDB.AddAllPresetsFromBuffer(&fNode, file, PString("/p/Bells/two.vaxo")), 0);
    ASSERT_EQ(fDB.Presets().CountItems(), 2);
    SynthPreset const* first = fDB.Presets().ItemAt(0);
    SynthPreset const* second = fDB.Presets().ItemAt(1);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_STREQ(first->name.String(), "First Bell");
    EXPECT_STREQ(second->name.String(), "Second Bell");
    EXPECT_EQ(DataBytes(second->data), "Pres-second!");
    EXPECT_STREQ(second->file_name.String(), "two.vaxo");
    EXPECT_EQ(Authors(fDB), (std::vector<std::string>{"Ann", "Bob"}));
}

TEST_F(PresetRecordTest, EmptyBufferOrPositionAtTheEndYieldsNothing)
{
    PBuffer empty;
    // Having nothing to read counts as success, which is why the truncation test on containers
    // starts at a cut of 1.
    EXPECT_EQ(fDB.AddAllPresetsFromBuffer(&fNode, empty, PString("a.vaxo")), 0);
    PBuffer file = LoadFixture("two_containers.vaxo");
    file.SetPosition(file.Size());
    EXPECT_EQ(fDB.AddAllPresetsFromBuffer(&fNode, file, PString("a.vaxo")), 0);
    EXPECT_EQ(fDB.Presets().CountItems(), 0);
}

TEST_F(PresetRecordTest, ReadingClearsFavouriteAndSharedAndMarksOnlinePresets)
{
    SynthPreset preset = FullPreset();
    // As a local id this would raise the counter to 42, so the check for 1 at the end means
    // something.
    preset.id = LocalID(41);
    preset.flags = SynthPreset::kFlagFavourite | SynthPreset::kFlagShared | SynthPreset::kFlagUser;
    PBuffer exchange = FileBytes(preset, PresetDB::kExchangeContainerTag);
    // The source text "online" is what makes the reader treat the content as online, as the
    // "Online" counter case shows with an ordinary file tag.
    SynthPreset const* read = ReadOne(exchange, "online");
    ASSERT_NE(read, nullptr);
    // This is 0x10 with 0x04; the user bit 0x08 is gone together with favourite and shared.
    EXPECT_EQ(read->flags, 0x14u);
    // Bit 31 of the lower half marks the id as online: 41 is 0x29 and becomes 0x80000029, so it
    // cannot equal an id the local counter hands out.
    EXPECT_EQ(read->id, LocalID(41) | 0x80000000ull);
    EXPECT_EQ(fDB.IdentifierCounter(), 1u) << "online ids never raise the counter";
}

TEST_F(PresetRecordTest, DroppedPresetsStillAddTheirAuthor)
{
    SynthPreset preset = FullPreset();
    preset.tags |= SynthPreset::kTagDropped;
    PBuffer file = FileBytes(preset);
    file.SetPosition(0);
    // A dropped preset is no error: the read returns 0 and merely leaves it out of the list.
    ASSERT_EQ(fDB.AddAllPresetsFromBuffer(&fNode, file, PString("a.vaxo")), 0);
    EXPECT_EQ(fDB.Presets().CountItems(), 0);
    EXPECT_EQ(Authors(fDB), std::vector<std::string>{"Ann Lee"});
}

struct CounterCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    char const* label;
    bool thisMachine;
    std::uint32_t lower;
    char const* source;
    std::uint32_t counter; // after reading
};

class PresetCounterTest : public PresetRecordTest, public ::testing::WithParamInterface<CounterCase>
{
};

TEST_P(PresetCounterTest, OnlyLocalIdsOfThisMachineRaiseTheCounter)
{
    CounterCase const& c = GetParam();
    SynthPreset preset;
    // Flipping the lowest bit of the hardware id gives an upper half that differs from this
    // machine's on any machine.
    preset.id = c.thisMachine
                    ? LocalID(c.lower)
                    : (static_cast<std::uint64_t>(GetVaxoHardwareID() ^ 1u) << 32) | c.lower;
    PBuffer file = FileBytes(preset);
    ASSERT_NE(ReadOne(file, c.source), nullptr);
    EXPECT_EQ(fDB.IdentifierCounter(), c.counter);
    // No id handed out afterwards has bit 31 in its lower half.
    const std::uint64_t next = fDB.GetUniquePresetID();
    EXPECT_EQ(next >> 32, GetVaxoHardwareID());
    EXPECT_EQ(next & 0x80000000ull, 0u);
}

// A local id moves the counter to one past its lower half if that is higher: 41 gives 42, while 0
// gives 1, where the counter already stands. 0x80000005 has bit 31 set and is ignored. 0x7FFFFFFF
// gives 0x80000000, which the counter may hold although no id may use it.
INSTANTIATE_TEST_SUITE_P(
    Ids, PresetCounterTest,
    ::testing::Values(CounterCase{"LocalAboveCounter", true, 41, "a.vaxo", 42},
                      CounterCase{"LocalBelowCounter", true, 0, "a.vaxo", 1},
                      CounterCase{"OtherMachine", false, 41, "a.vaxo", 1},
                      CounterCase{"Online", true, 41, "online", 1},
                      CounterCase{"LowerHalfWithBit31", true, 0x80000005u, "a.vaxo", 1},
                      CounterCase{"HighestLocal", true, 0x7FFFFFFFu, "a.vaxo", 0x80000000u}),
    [](::testing::TestParamInfo<CounterCase> const& param) {
        return std::string(param.param.label);
    });

TEST_F(PresetRecordTest, CounterPastTheLocalHalfWrapsToOne)
{
    SynthPreset preset;
    preset.id = LocalID(0x7FFFFFFF);
    PBuffer file = FileBytes(preset);
    ASSERT_NE(ReadOne(file), nullptr);
    // The counter stands at 0x80000000 here. It restarts at 1 and not 0, then counts on normally.
    EXPECT_EQ(fDB.GetUniquePresetID(), LocalID(1));
    EXPECT_EQ(fDB.GetUniquePresetID(), LocalID(2));
}

// --- Hostile containers ----------------------------------------------------------------------

struct HostileCase {
    char const* file;
    int status;
    int presets;
};

class PresetHostileTest : public PresetRecordTest, public ::testing::WithParamInterface<HostileCase>
{
};

TEST_P(PresetHostileTest, FailsCleanlyKeepingWhatWasRead)
{
    HostileCase const& c = GetParam();
    PBuffer file = LoadFixture(std::string("hostile/") + c.file);
    // Status and count are checked separately because a failure does not undo earlier work:
    // "unknown_tag_after.vaxo" returns -1 and still keeps the one preset read before the error.
    EXPECT_EQ(fDB.AddAllPresetsFromBuffer(&fNode, file, PString("h.vaxo")), c.status);
    EXPECT_EQ(fDB.Presets().CountItems(), c.presets);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PresetHostileTest,
    ::testing::Values(HostileCase{"huge_raw.vaxo", 0, 1}, HostileCase{"raw_too_small.vaxo", -1, 0},
                      HostileCase{"bad_zlib.vaxo", -1, 0}, HostileCase{"bad_adler.vaxo", -1, 0},
                      HostileCase{"packed_beyond_end.vaxo", -1, 0},
                      HostileCase{"nested_4.vaxo", 0, 1}, HostileCase{"nested_5.vaxo", -1, 0},
                      HostileCase{"data_beyond_end.vaxo", -1, 0},
                      HostileCase{"many_items.vaxo", -1, 0}, HostileCase{"zeros_bomb.vaxo", -1, 0},
                      HostileCase{"unknown_tag_after.vaxo", -1, 1}),
    [](::testing::TestParamInfo<HostileCase> const& param) {
        std::string name(param.param.file);
        // Test names allow no dot, and underscores are best avoided in them, so "nested_4.vaxo"
        // becomes "nested4".
        name = name.substr(0, name.find('.'));
        name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
        return name;
    });

TEST_F(PresetRecordTest, TruncatedOrFlippedContainerFailsCleanly)
{
    const PBuffer file = LoadFixture("old_prst.vaxo");
    // Starts at 1 because an empty buffer returns 0, not -1.
    for (int cut = 1; cut < file.Size(); cut++) {
        // A database for each input keeps the presets of one round out of the next round's count.
        PresetDB db{PString()};
        PBuffer input = Prefix(file, cut);
        EXPECT_EQ(db.AddAllPresetsFromBuffer(&fNode, input, PString("t.vaxo")), -1)
            << "cut at " << cut;
        EXPECT_EQ(db.Presets().CountItems(), 0) << "cut at " << cut;
    }
    for (int at = 0; at < file.Size(); at++) {
        PresetDB db{PString()};
        PBuffer input = Prefix(file, file.Size());
        input.Data()[at] ^= 0xFF;
        const int status = db.AddAllPresetsFromBuffer(&fNode, input, PString("t.vaxo"));
        // A flipped byte may leave the container readable, so both results are allowed; what must
        // hold is that the call returns and yields at most one preset.
        EXPECT_TRUE(status == 0 || status == -1) << "flip at " << at;
        EXPECT_LE(db.Presets().CountItems(), 1) << "flip at " << at;
    }
}

TEST_F(PresetRecordTest, DeeplyNestedContainersStopAtTheLimit)
{
    SynthPreset preset;
    PBuffer level;
    fDB.FlattenSynthPreset(preset, level, false);
    for (int depth = 0; depth < 32; depth++) {
        // The encoder's result also has its position at its end, so it can be wrapped again
        // without touching the position. Only the finished nest is rewound for reading.
        level = PresetDB::EncodePresetBuffer(level, PresetDB::kFileContainerTag);
        ASSERT_GT(level.Position(), 0);
    }
    level.SetPosition(0);
    EXPECT_EQ(fDB.AddAllPresetsFromBuffer(&fNode, level, PString("n.vaxo")), -1);
    EXPECT_EQ(fDB.Presets().CountItems(), 0);
}

// Containers built by hand, so that their lengths and nesting are whatever
// a test needs.
namespace record_test
{

using Bytes = std::vector<std::uint8_t>;

Bytes Container(Bytes const& content, std::uint32_t tag = PresetDB::kExchangeContainerTag)
{
    Bytes container = test_support::PackedContainer(content, tag);
    // Even empty content has to give a container with a header, so no bytes at all means that
    // packing failed.
    EXPECT_FALSE(container.empty());
    return container;
}

Bytes Repeated(Bytes const& bytes, int count)
{
    Bytes repeated;
    repeated.reserve(bytes.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; i++)
        repeated.insert(repeated.end(), bytes.begin(), bytes.end());
    return repeated;
}

// `top` containers, each of `fan` containers of ... `levels` deep, the
// innermost ones empty.
Bytes NestedEmptyContainers(int levels, int fan, int top)
{
    // With levels 1, fan 16 and top 16 there are 16 outer containers with 16 empty ones each, 272
    // in total. Because every level repeats identical bytes, it packs down to very little.
    Bytes level = Container({});
    for (int i = 0; i < levels; i++)
        level = Container(Repeated(level, fan));
    return Repeated(level, top);
}

// A figure of the repository server's source: "NAME = <n> << 20".
std::uint64_t ServerMegabytes(std::string const& name)
{
    std::ifstream file(std::string(VAXO_SOURCE_DIR) +
                       "/tools/PresetRepository/vaxo-preset-repository");
    std::string line;
    const std::string prefix = name + " = ";
    while (std::getline(file, line)) {
        // Searching backwards from position 0 can match only at the start of the line, so indented
        // or longer names are passed over. stoull stops at the first character that is no digit:
        // "NAME = 64 << 20" yields 64, which the shift turns into 67108864.
        if (line.rfind(prefix, 0) == 0 && line.find("<< 20") != std::string::npos)
            return std::stoull(line.substr(prefix.size())) << 20;
    }
    ADD_FAILURE() << name << " not found in the server's source";
    // Callers must stop on 0, as the store test does before it divides by a number derived from
    // it.
    return 0;
}

} // namespace record_test

struct NestedReplyCase {
    char const* name;
    int levels;
    int fan;
    int top;
    int status;
};

// gtest finds this through the argument's namespace, so it has to stay beside the struct; without
// it a failing case would be printed as raw bytes.
void PrintTo(NestedReplyCase const& shape, std::ostream* out)
{
    *out << shape.name;
}

class NestedReplyTest : public PresetRecordTest,
                        public ::testing::WithParamInterface<NestedReplyCase>
{
};

// Empty containers hold nothing, yet each sets up an inflater: nested, a few
// bytes make millions of them. Every container is charged, so a reply whose
// containers cost more than its size allows is refused early.
TEST_P(NestedReplyTest, EveryContainerIsChargedAgainstTheReplysBudget)
{
    NestedReplyCase const& c = GetParam();
    record_test::Bytes bytes = record_test::NestedEmptyContainers(c.levels, c.fan, c.top);
    PBuffer reply(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(fDB.AddAllPresetsFromBuffer(&fNode, reply, PString("online")), c.status)
        << bytes.size() << " bytes";
    // Holds for the accepted shape too, since its containers are all empty.
    EXPECT_EQ(fDB.Presets().CountItems(), 0);
}

// The total grows with the power of the fan. The accepted shape has 272 containers; the refused
// ones would have 16 * (1 + 16 + 256 + 4096) = 69904, then 16161616, then 25005001.
INSTANTIATE_TEST_SUITE_P(
    Shapes, NestedReplyTest,
    ::testing::Values(NestedReplyCase{"SixteenOfSixteen", 1, 16, 16, 0},            // 640 bytes
                      NestedReplyCase{"SixteenAryFourDeep", 3, 16, 16, -1},         // 1.6 KB
                      NestedReplyCase{"HundredAryFourDeep", 3, 100, 16, -1},        // 3.3 KB
                      NestedReplyCase{"FiveThousandAryThreeDeep", 2, 5000, 1, -1}), // 7 KB
    [](::testing::TestParamInfo<NestedReplyCase> const& shape) { return shape.param.name; });

// The repository server keeps its store's cost to this reader below its own
// figure, and its content below its size limit; a store at both limits, as
// compressible as records get, reads whole.
TEST_F(PresetRecordTest, TheRepositoryServersFullestStoreReadsWhole)
{
    // Both limits are read from the server's own source, so raising one there beyond what this
    // reader accepts makes the test fail.
    const std::uint64_t maxCost = record_test::ServerMegabytes("MAX_READER_COST");
    const std::uint64_t maxStore = record_test::ServerMegabytes("LIMIT_MAX_STORE");
    ASSERT_GT(maxCost, 0u);
    ASSERT_GT(maxStore, 0u);
    SynthPreset preset;
    preset.name = "Pad";
    preset.author = "Ann Lee";
    // The shift binds tighter than the bar, giving 0x0000123400000001. All copies below share this
    // id and every one is expected in the list, so the reader must not merge equal ids.
    preset.id = 0x1234ull << 32 | 1;
    preset.metadata.AddData(new DataItem(PString("2026-01-01 10:00:00")), "datetime");
    PBuffer probe;
    // Measures a record without sound data, so that its size can be taken off each record's share
    // of the store.
    fDB.FlattenSynthPreset(preset, probe, false);
    // The eight fields that storing writes, plus "datetime". It must follow any change to the
    // stored fields, or the count below no longer meets the cost limit.
    const std::uint64_t items = 9;
    // One record is reckoned at 1024 + 512 * 9 = 5632, so a limit of 64 << 20 would give 11915
    // records. Rounding down keeps the total within the limit.
    const std::uint64_t count = maxCost / (1024 + 512 * items);
    // The rest of the content goes into the presets' data, all zeros.
    const auto dataBytes = static_cast<int>(maxStore / count) - probe.Position();
    ASSERT_GT(dataBytes, 0);
    for (int i = 0; i < dataBytes; i++)
        preset.data += static_cast<unsigned char>(0);
    PBuffer record;
    fDB.FlattenSynthPreset(preset, record, false);
    record_test::Bytes content;
    content.reserve(static_cast<std::size_t>(record.Position()) * count);
    for (std::uint64_t i = 0; i < count; i++)
        content.insert(content.end(), record.Data(), record.Data() + record.Position());
    // Holds because each record's share was rounded down too.
    ASSERT_LE(content.size(), maxStore);
    record_test::Bytes bytes = record_test::Container(content);
    PBuffer reply(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(fDB.AddAllPresetsFromBuffer(&fNode, reply, PString("online")), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(fDB.Presets().CountItems()), count);
}

TEST_F(PresetRecordTest, ReadStopsAtItsBudgetOfPresets)
{
    // Minimal records (24 bytes each) far beyond what one read may build.
    const PBuffer minimal = LoadFixture("empty_list.rec");
    constexpr int kRecords = 300000;
    const int size = minimal.Size();
    PBuffer content;
    ASSERT_EQ(content.MakeAvailable(kRecords * size), 0);
    for (int i = 0; i < kRecords; i++)
        std::memcpy(content.Data() + i * size, minimal.Data(), static_cast<std::size_t>(size));
    // The bytes were copied in directly, which does not move the position; without this step the
    // encoder would see no content.
    content.SetPosition(content.Size());
    PBuffer file = PresetDB::EncodePresetBuffer(content, PresetDB::kFileContainerTag);
    file.SetPosition(0);
    EXPECT_EQ(fDB.AddAllPresetsFromBuffer(&fNode, file, PString("b.vaxo")), -1);
    // The read fails but keeps what it had built. The wide bounds show that it stopped partway
    // without fixing the exact budget.
    EXPECT_GT(fDB.Presets().CountItems(), 50000);
    EXPECT_LT(fDB.Presets().CountItems(), 300000);
}

// --- Ids, new presets, containers and copies -----------------------------------------------

TEST_F(PresetRecordTest, NewPresetHasAFreshIdAndTheCreationTime)
{
    // The caller owns a new preset, and it is not in the database's list, hence the unique_ptr.
    std::unique_ptr<SynthPreset> preset(fDB.CreateNewPreset());
    std::unique_ptr<SynthPreset> second(fDB.CreateNewPreset());
    EXPECT_EQ(preset->id, LocalID(1));
    EXPECT_EQ(second->id, LocalID(2));
    EXPECT_STREQ(preset->name.String(), "New Preset");
    EXPECT_EQ(preset->flags, SynthPreset::kFlagUser);
    EXPECT_EQ(preset->version, 0x100);
    DataItem const* stamp = preset->metadata.GetData("datetime");
    ASSERT_NE(stamp, nullptr);
    EXPECT_TRUE(test_support::IsDateTime(stamp->GetString())) << stamp->GetString();
    PBuffer record;
    // Even a metadata-only store raises the version from 0x100 and adds the "vers" item to the
    // preset's own list.
    fDB.FlattenSynthPreset(*preset, record, true);
    EXPECT_EQ(preset->version, 340);
    EXPECT_EQ(preset->metadata.GetData("vers")->GetInt32(), 340);
}

TEST_F(PresetRecordTest, ContainerHoldsOnlyTheContentBeforeThePosition)
{
    PBuffer content;
    // A text is appended with its terminating NUL, so the content is 4 bytes long, as the second
    // header word confirms.
    content += "abc";
    const int written = content.Position();
    content += 0x12345678u;
    content.SetPosition(written); // the word after is not content
    const PBuffer container =
        PresetDB::EncodePresetBuffer(content, PresetDB::kExchangeContainerTag);
    // A container starts with its tag, the unpacked length and the packed length; the packed bytes
    // follow these 12, so the third word plus 12 is the end.
    std::uint32_t header[3] = {};
    ASSERT_GE(container.Position(), 12);
    std::memcpy(header, container.Data(), sizeof header);
    EXPECT_EQ(header[0], 0x42313030u);
    EXPECT_EQ(header[1], 4u);
    EXPECT_EQ(static_cast<int>(header[2]) + 12, container.Position());
}

TEST(SynthPresetTest, CopiesOwnTheirDataAndPropertyList)
{
    PresetNode node;
    int bound = 5;
    SynthPreset original = FullPreset();
    original.folder = &node;
    // This item refers to the variable and follows its changes; a copy has to take the value of
    // that moment and let go of the variable.
    original.metadata.AddData(new DataItem(&bound), "bound");

    SynthPreset copy(original);
    SynthPreset assigned;
    // Assignment must replace the target's list and not merge into it, so this item has to be gone
    // afterwards.
    assigned.metadata.AddData(new DataItem(1), "stale");
    assigned = original;

    // The original is changed only after both copies exist, so shared bytes, a shared item or a
    // live link to the variable would show up in the loop.
    original.data.Data()[0] = 'X';
    original.metadata.GetData("xtra")->SetString("changed");
    bound = 9;
    for (SynthPreset const* preset : {&copy, &assigned}) {
        EXPECT_EQ(DataBytes(preset->data), std::string("Pres\x00\xFF\x10", 7));
        EXPECT_STREQ(preset->metadata.GetData("xtra")->GetString(), "kept");
        EXPECT_FALSE(preset->metadata.GetData("bound")->IsBound());
        EXPECT_EQ(preset->metadata.GetData("bound")->GetInt32(), 5);
        // The folder is copied as a plain pointer: both copies refer to the same node.
        EXPECT_EQ(preset->folder, &node);
        EXPECT_EQ(preset->id, original.id);
        EXPECT_EQ(preset->flags, original.flags);
        EXPECT_TRUE(preset->name == original.name);
    }
    EXPECT_EQ(assigned.metadata.GetData("stale"), nullptr);
}

} // namespace
