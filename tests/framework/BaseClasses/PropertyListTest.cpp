/*
 * Exercises a text format of lines made of name=item,item; properties, from reading files through
 * lookups to writing them back. A list stands on a current line; lookups look at that line only,
 * and SkipLine moves on. A list can view text that belongs to someone else, copy it, or be tied to
 * a file that is written when the list is destroyed, so writing tests close a scope before they
 * look at the file. Damaged input is cut, flipped and nested to show that it ends in a status and
 * not in a crash. The last part compares saved files byte for byte, packed and scrambled ones
 * included.
 */
#include "framework/BaseClasses/PropertyList.h"

#include "tests/support/HostileFiles.h"
#include "tests/support/ParamCaseName.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

std::string Fixture(char const* name)
{
    return std::string(VAXO_SOURCE_DIR) + "/tests/fixtures/propertylist/" + name;
}

std::string ReadBytes(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char block[4096];
    // The last block is normally short, which makes read fail although bytes arrived. Testing
    // gcount keeps that tail; the following read gets none and ends the loop.
    while (in.read(block, sizeof block) || in.gcount() > 0)
        bytes.append(block, static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void WriteBytes(std::string const& path, std::string const& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Runs a command and returns its standard output.
std::string RunCommand(std::string const& command)
{
    std::string output;
    // If the command can't be started the result is an empty text. Only standard output is caught,
    // so a caller who wants error messages too must redirect them.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char block[256];
        while (std::size_t got = std::fread(block, 1, sizeof block, pipe))
            output.append(block, got);
        ::pclose(pipe);
    }
    return output;
}

// A fresh folder under $TMPDIR (or /tmp), removed afterwards.
class PropertyListFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty path means that no folder could be made. Stopping here keeps the tests from
        // building paths that start at the root.
        fRoot = fTemp.Path();
        ASSERT_FALSE(fRoot.empty());
    }
    std::string At(std::string const& name) const { return fRoot + "/" + name; }

    test_support::TempFolder fTemp{"plist"};
    std::string fRoot;
};

// Reads one tuning-preset record from the current line of `outer`, the way
// the tuning settings do: an inner list views the line.
struct Record {
    std::string name;
    // The counts start at -1, a value that the fixtures don't hold, so a property that wasn't
    // found can't pass for one that was.
    int count = -1;
    int lastNote = -1;
};

Record ReadRecord(PropertyList& outer)
{
    // The inner list looks at the outer list's current line without copying it, and the outer
    // position doesn't move; the caller goes on with SkipLine.
    PropertyList line(&outer, false);
    Record record;
    PString name;
    if (line.GetString("name", name) == 0)
        record.name = name.String();
    (void)line.GetInt32("count", &record.count);
    (void)line.GetInt32("notes", &record.lastNote, 2);
    return record;
}

// --- Reading files ---------------------------------------------------------------

struct FileCase {
    char const* name;
    char const* file;
};

class FixtureRecordsTest : public ::testing::TestWithParam<FileCase>
{
};

TEST_P(FixtureRecordsTest, WalksRecordsLineByLine)
{
    // All parameter files hold the same two records in different wrappings: line breaks, packed
    // containers, scrambling, a byte order mark. One set of expectations therefore serves them
    // all.
    PropertyList list(Fixture(GetParam().file).c_str(), false);
    ASSERT_EQ(list.InitCheck(), 0);
    // The leading comment line is skipped.
    Record first = ReadRecord(list);
    EXPECT_EQ(first.name, "A b");
    EXPECT_EQ(first.count, 12);
    EXPECT_EQ(first.lastNote, 200);
    ASSERT_EQ(list.SkipLine(), 0);
    Record second = ReadRecord(list);
    EXPECT_EQ(second.name, "Second");
    EXPECT_EQ(second.count, 3);
    EXPECT_EQ(second.lastNote, 7);
    // The second record ends with a line break, so this step still succeeds and lands on the empty
    // end of the text. Only the step after it fails.
    EXPECT_EQ(list.SkipLine(), 0);
    EXPECT_EQ(*list.GetLineStart(), '\0');
    EXPECT_EQ(list.SkipLine(), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FixtureRecordsTest,
    ::testing::Values(FileCase{"CrLf", "records_crlf.txt"}, FileCase{"LfOnly", "records_lf.txt"},
                      FileCase{"PythonZlibContainer", "records.rccd"},
                      FileCase{"ContainerWithoutZeroByte", "records_unterminated.rccd"},
                      FileCase{"Scrambled", "records_scrambled.txt"},
                      FileCase{"ByteOrderMark", "records_bom.txt"}),
    test_support::CaseNamer());

TEST_F(PropertyListFileTest, WhatIsNoRegularFileIsRefusedWithoutWaiting)
{
    for (const test_support::HostileEntry entry : test_support::kHostileEntries) {
        SCOPED_TRACE(test_support::HostileEntryName(entry));
        const std::string path = At(test_support::HostileEntryTag(entry));
        ASSERT_TRUE(test_support::MakeHostileEntry(path, entry));
        // Opening something that isn't a regular file may block, so the constructor runs inside a
        // helper that reports whether it ended in time.
        const bool finished = test_support::FinishesWithin(
            [&] {
                PropertyList list(path.c_str(), false);
                EXPECT_EQ(list.InitCheck(), -1);
            },
            {path});
        EXPECT_TRUE(finished);
    }
}

TEST(PropertyListTest, AccentedFirstCharacterIsTextNotScrambled)
{
    // A scrambled file starts with a byte of 0x80 or more as well, as ScrambledFileReadsBack
    // checks, so that byte alone can't decide. Wrongly unscrambling this text would destroy it.
    PropertyList list(Fixture("accented.txt").c_str(), false);
    ASSERT_EQ(list.InitCheck(), 0);
    int value = 0;
    EXPECT_EQ(list.GetInt32("\xC3\xA9motion", &value), 0);
    EXPECT_EQ(value, 5);
    PString name;
    EXPECT_EQ(list.GetString("name", name), 0);
    EXPECT_STREQ(name.String(), "Caf\xC3\xA9");

    // A view of accented text is left as it is too.
    char text[] = "\xC3\xA9t\xC3\xA9=1; ";
    char const original[] = "\xC3\xA9t\xC3\xA9=1; ";
    // The view works on the caller's array, so unscrambling in place would change the array
    // itself.
    PropertyList view(text, text + std::strlen(text));
    EXPECT_STREQ(text, original);
    EXPECT_EQ(view.GetInt32("\xC3\xA9t\xC3\xA9", &value), 0);
    EXPECT_EQ(value, 1);
}

TEST(PropertyListTest, RejectsWhatIsNotText)
{
    EXPECT_EQ(PropertyList(Fixture("binary.bin").c_str(), false).InitCheck(), -1);
    EXPECT_EQ(PropertyList(Fixture("missing.txt").c_str(), false).InitCheck(), -1);
    EXPECT_EQ(PropertyList(static_cast<char const*>(nullptr), false).InitCheck(), -1);
    // The last of these paths is a folder, which may open but holds no text.
    EXPECT_EQ(PropertyList((std::string(VAXO_SOURCE_DIR) + "/tests").c_str(), false).InitCheck(), -1);

    PropertyList list;
    // Ill-formed UTF-8 among the first 32 bytes.
    const std::string illFormed = "a=1; \xC3\x28 b=2;";
    // C3 announces a two-byte character, but 28 can't continue one.
    EXPECT_EQ(list.SetToFileData(illFormed.data(), illFormed.size()), -1);
    int value = 0;
    // After a refusal the list holds no text at all, not even the valid property in front of the
    // bad bytes.
    EXPECT_EQ(list.GetInt32("a", &value), -1);
    // A zero byte ends the text before the control bytes after it.
    EXPECT_EQ(list.SetToFileData("a=1; \0\x01\x02", 8), 0);
    EXPECT_EQ(list.GetInt32("a", &value), 0);
    EXPECT_EQ(value, 1);
    // An empty file is an empty text.
    EXPECT_EQ(list.SetToFileData("", 0), 0);
}

// --- Lookups ---------------------------------------------------------------------

TEST(PropertyListTest, LookupsFollowTheLineGrammar)
{
    char text[] = "count=1; _hidden=4; x=\"a;b\",\"c\", plain ; count=2,3; list=7,8\r\nnext=9; ";
    PropertyList list(text, text + std::strlen(text));
    int value = 0;
    // A name that occurs twice: the integers come from the first property.
    EXPECT_EQ(list.GetInt32("count", &value), 0);
    EXPECT_EQ(value, 1);
    // Integers aren't counted on into the second "count", unlike the strings further down, where
    // index 1 gives the "2" of that second property.
    EXPECT_EQ(list.GetInt32("count", &value, 1), -1);
    // An underscore before a name does not hide it.
    EXPECT_EQ(list.GetInt32("hidden", &value), 0);
    EXPECT_EQ(value, 4);
    // The last property of a line is read to the end of the line.
    EXPECT_EQ(list.GetInt32("list", &value, 1), 0);
    EXPECT_EQ(value, 8);
    // "next" stands behind the line break, and lookups don't leave the current line.
    EXPECT_EQ(list.GetInt32("next", &value), -1);
    float number = 0;
    EXPECT_EQ(list.GetFloat("list", &number, 0), 0);
    EXPECT_FLOAT_EQ(number, 7.0f);
    EXPECT_EQ(list.GetFloat("list", &number, 2), -1);

    PString item;
    EXPECT_EQ(list.GetString("x", item, 0), 0);
    EXPECT_STREQ(item.String(), "a;b"); // a ';' inside quotes is text
    EXPECT_EQ(list.GetString("x", item, 1), 0);
    EXPECT_STREQ(item.String(), "c");
    EXPECT_EQ(list.GetString("x", item, 2), 0);
    // The space before an unquoted item is dropped, but the one after it belongs to the item.
    EXPECT_STREQ(item.String(), "plain ");
    // Beyond the first property's items the count goes on in the next one.
    EXPECT_EQ(list.GetString("count", item, 1), 0);
    EXPECT_STREQ(item.String(), "2");
    // Both properties together hold 1, 2 and 3, so index 3 is the first that is missing.
    EXPECT_EQ(list.GetString("count", item, 3), -1);
    EXPECT_EQ(list.GetString("absent", item), -1);
    // A failed lookup empties the string, so an earlier result can't be mistaken for the answer.
    EXPECT_TRUE(item.IsEmpty());

    // Names compare with case and must be followed by '=' at once.
    EXPECT_EQ(list.LocateName("Count"), nullptr);
    // A prefix of a name is no match, because '=' has to follow directly.
    EXPECT_EQ(list.LocateName("coun"), nullptr);
    EXPECT_EQ(list.LocateName("count"), text);
    EXPECT_EQ(list.LocateName("count", 1), std::strstr(text, "count=2"));
}

TEST(PropertyListTest, IntegerCacheLivesUntilSetTo)
{
    char text[] = "n=1; \nn=2; \n";
    PropertyList list(text, text + std::strlen(text));
    int value = 0;
    EXPECT_EQ(list.GetInt32("n", &value), 0);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(list.SkipLine(), 0);
    EXPECT_EQ(list.GetInt32("n", &value), 0);
    EXPECT_EQ(value, 1); // the cached first line
    // A new list on the current line has no cached numbers and reads the 2. ReadRecord makes an
    // inner list for each record and so gets that line's own values.
    PropertyList line(&list, false);
    EXPECT_EQ(line.GetInt32("n", &value), 0);
    EXPECT_EQ(value, 2);
}

TEST(PropertyListTest, LinesAreWalkedInEitherConvention)
{
    char lf[] = "a=1;\nb=2;\n#comment\n#more\n\nc=3;";
    PropertyList list(lf, lf + std::strlen(lf));
    EXPECT_EQ(list.GetLineEnd(), std::strchr(lf, '\n'));
    ASSERT_EQ(list.SkipLine(), 0);
    EXPECT_EQ(list.GetLineStart(), std::strstr(lf, "b=2"));
    // Comment lines after the break are skipped, empty lines are not.
    ASSERT_EQ(list.SkipLine(), 0);
    // One step went over both comment lines and stopped at the empty line, which counts as a line
    // of its own.
    EXPECT_EQ(*list.GetLineStart(), '\n');
    ASSERT_EQ(list.SkipLine(), 0);
    EXPECT_EQ(list.GetLineStart(), std::strstr(lf, "c=3"));
    // The last line has no break after it, so the step fails, yet the position still moves to the
    // end of the text.
    EXPECT_EQ(list.SkipLine(), -1);
    EXPECT_EQ(list.GetLineStart(), lf + std::strlen(lf));

    // CR LF and LF CR are each taken as one break. Were they counted as two, an empty line would
    // appear between the properties.
    char crlf[] = "a=1;\r\nb=2;\n\rc=3;";
    PropertyList pairs(crlf, crlf + std::strlen(crlf));
    EXPECT_EQ(pairs.GetLineEnd(), std::strchr(crlf, '\r'));
    ASSERT_EQ(pairs.SkipLine(), 0);
    EXPECT_EQ(pairs.GetLineStart(), std::strstr(crlf, "b=2"));
    ASSERT_EQ(pairs.SkipLine(), 0);
    EXPECT_EQ(pairs.GetLineStart(), std::strstr(crlf, "c=3"));
}

// The line end by its definition: the first CR from the line on, else the
// first LF, else the end of the text.
static char const* LineEndByDefinition(char const* line, char const* end)
{
    // A CR anywhere ahead wins over a nearer LF. In "a=1;\nb=2;\r\n" the first line thus ends at
    // the CR at index 9, not at the LF at index 4.
    char const* cr = std::find(line, end, '\r');
    return cr != end ? cr : std::find(line, end, '\n');
}

// Walking the lines remembers where the last search for a CR ended: every
// line still ends where the definition says, whatever the line breaks, and
// after the text changes under the walk.
TEST(PropertyListTest, LineEndsFollowTheDefinitionThroughAWholeWalk)
{
    for (std::string const& text : {std::string("a=1;\nb=2;\nc=3;\n"),
                                    std::string("a=1;\r\nb=2;\r\nc=3;"),
                                    std::string("a=1;\nb=2;\nc=3;\nd=4;\r"),
                                    std::string("a=1;\nb=2;\r\nc=3;\nd=4;\n\re=5;")}) {
        SCOPED_TRACE(text);
        std::vector<char> bytes(text.begin(), text.end());
        // The terminator lies just behind the end that is handed to the list, as it does in the
        // character arrays of the other tests.
        bytes.push_back('\0');
        PropertyList list(bytes.data(), bytes.data() + text.size());
        int lines = 0;
        do {
            // The limit turns a walk that never gets to the end into a failure.
            ASSERT_LT(lines++, 10);
            EXPECT_EQ(list.GetLineEnd(),
                      LineEndByDefinition(list.GetLineStart(), bytes.data() + text.size()));
            // Asked twice from one line, the remembered answer is the same.
            EXPECT_EQ(list.GetLineEnd(),
                      LineEndByDefinition(list.GetLineStart(), bytes.data() + text.size()));
        } while (list.SkipLine() == 0);
    }

    // A text of LF lines that gains a CR: the line ends move to it.
    char lf[] = "a=1;\nb=2;\nc=3;";
    PropertyList walk(lf, lf + std::strlen(lf));
    EXPECT_EQ(*walk.GetLineEnd(), '\n');
    // The list has already searched for a CR and found none. If that answer were kept after the
    // text grew, the next call would still give the first LF.
    ASSERT_EQ(walk.AddRawText("\r"), 0);
    EXPECT_EQ(*walk.GetLineEnd(), '\r');
    EXPECT_EQ(walk.GetLineStart()[0], 'a');
}

TEST(PropertyListTest, StringIntoBufferIsCutAndTerminated)
{
    char text[] = "title=\"Caf\xC3\xA9 au lait\"; ";
    PropertyList list(text, text + std::strlen(text));
    char buffer[8];
    std::memset(buffer, 'X', sizeof buffer);
    char guard[4] = {'G', 'G', 'G', 'G'};
    // The size of 5 leaves room for four bytes and the NUL. Only three are used, and the byte
    // behind the given size must keep its X.
    ASSERT_EQ(list.GetString("title", buffer, 5, 0), 0);
    // "Caf" and the first byte of the two-byte character would be 4 bytes:
    // the cut goes back to the character boundary.
    EXPECT_STREQ(buffer, "Caf");
    EXPECT_EQ(buffer[5], 'X');
    EXPECT_EQ(std::memcmp(guard, "GGGG", 4), 0);

    char whole[64];
    // Without a size argument the length is taken from the array type, here 64.
    ASSERT_EQ(list.GetString("title", whole), 0);
    EXPECT_STREQ(whole, "Caf\xC3\xA9 au lait");
    EXPECT_EQ(list.GetString("missing", whole), -1);
    // A failed lookup still leaves a terminated, empty text in the buffer.
    EXPECT_STREQ(whole, "");
    // A buffer of size 0 has no room even for the NUL, so it is refused.
    EXPECT_EQ(list.GetString("title", buffer, 0, 0), -1);
}

TEST(PropertyListTest, SubListsAndDataDecode)
{
    PropertyList file(Fixture("sublists.txt").c_str(), false);
    ASSERT_EQ(file.InitCheck(), 0);
    PropertyList voice;
    ASSERT_EQ(file.GetSubList("voice", &voice, 0), 0);
    PString name;
    EXPECT_EQ(voice.GetString("name", name), 0);
    EXPECT_STREQ(name.String(), "lead");
    PropertyList envelope;
    // A sub-list is a full list, so a nested one is fetched from it in the same way.
    ASSERT_EQ(voice.GetSubList("env", &envelope), 0);
    int value = 0;
    EXPECT_EQ(envelope.GetInt32("d", &value), 0);
    EXPECT_EQ(value, 2);
    ASSERT_EQ(file.GetSubList("voice", &voice, 1), 0);
    EXPECT_EQ(voice.GetString("name", name), 0);
    EXPECT_STREQ(name.String(), "pad");
    EXPECT_EQ(file.GetSubList("voice", &voice, 2), -1);
    // The name exists, but its item isn't in braces, so it can't be read as a sub-list.
    EXPECT_EQ(file.GetSubList("count", &voice), -1);
    EXPECT_EQ(file.GetInt32("count", &value), 0);
    EXPECT_EQ(value, 2);

    char text[] = "_sub={a=1; }; blob=\"00FF7e\",AB; ";
    PropertyList list(text, text + std::strlen(text));
    EXPECT_EQ(list.GetSubList("sub", &voice), -1); // written with the leading '_'
    void* data = nullptr;
    int count = 0;
    // Data is written as pairs of hex digits, in either case and with or without quotes: "00FF7e"
    // gives the three bytes 00, FF and 7E. A lookup that fails sets the pointer to null.
    ASSERT_EQ(list.GetData("blob", &data, &count, 0), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::memcmp(data, "\x00\xFF\x7E", 3), 0);
    ASSERT_EQ(list.GetData("blob", &data, &count, 1), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(*static_cast<unsigned char*>(data), 0xAB);
    EXPECT_EQ(list.GetData("blob", &data, &count, 2), -1);
    EXPECT_EQ(data, nullptr);
}

// --- Hostile input ------------------------------------------------------------------

// Reading every prefix and every single-byte change of each fixture gives a
// status and safe lookups.
TEST(PropertyListTest, TruncatedAndFlippedFilesAreSafe)
{
    for (char const* name : {"records_crlf.txt", "records.rccd", "records_scrambled.txt",
                             "sublists.txt", "accented.txt"}) {
        const std::string bytes = ReadBytes(Fixture(name));
        ASSERT_FALSE(bytes.empty()) << name;
        // The results are ignored on purpose apart from the status: what counts is that no lookup
        // reads outside the text. Lookups run even after a refused input, since a list must stay
        // usable then.
        auto probe = [](std::string const& input) {
            PropertyList list;
            const int status = list.SetToFileData(input.data(), input.size());
            EXPECT_TRUE(status == 0 || status == -1);
            int value = 0;
            PString text;
            char small[4];
            PropertyList sub;
            // Eight lines are enough for these small inputs and keep the many repetitions short.
            for (int lines = 0; lines < 8; ++lines) {
                PropertyList line(&list, false);
                (void)line.GetInt32("count", &value, 1);
                (void)line.GetString("name", text, 1);
                (void)line.GetString("name", small);
                (void)line.GetSubList("voice", &sub, 1);
                (void)sub.GetSubList("env", &sub);
                if (list.SkipLine() != 0)
                    break;
            }
        };
        // The upper bound is included, so the whole file is tried as well as each cut of it, down
        // to no bytes.
        for (std::size_t length = 0; length <= bytes.size(); ++length)
            probe(bytes.substr(0, length));
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // One flip changes the lowest bit, one the highest and one all bits, which turns ASCII
            // into other characters, into high bytes, and back.
            for (unsigned char flip : {0x01, 0x80, 0xFF}) {
                std::string changed = bytes;
                changed[i] = static_cast<char>(static_cast<unsigned char>(changed[i]) ^ flip);
                probe(changed);
            }
        }
    }
}

std::string Container(std::uint32_t raw, std::uint32_t packed, std::string const& stream)
{
    std::string bytes = "RCCD";
    // The lengths go in as they lie in memory, which matches the file layout only on a
    // little-endian machine.
    bytes.append(reinterpret_cast<char const*>(&raw), 4);
    bytes.append(reinterpret_cast<char const*>(&packed), 4);
    return bytes + stream;
}

struct HostileListCase {
    char const* name;
    std::string bytes;
};

class HostileTest : public ::testing::TestWithParam<HostileListCase>
{
};

TEST_P(HostileTest, FailsOrReadsSafely)
{
    PropertyList list;
    // Either status is fine here. The lookups after it run in both cases and have to cope with
    // whatever text is left.
    const int status = list.SetToFileData(GetParam().bytes.data(), GetParam().bytes.size());
    EXPECT_TRUE(status == 0 || status == -1);
    int value = 0;
    PString text;
    PropertyList sub;
    (void)list.GetInt32("a", &value);
    (void)list.GetString("a", text, 3);
    (void)list.GetSubList("a", &sub);
    (void)sub.GetSubList("a", &sub);
    EXPECT_EQ(list.SkipLine() == 0 || list.SkipLine() == -1, true);
}

// Ten thousand open braces would exhaust the stack of a parser that recursed without a limit. The
// "b" behind them shows whether parsing goes on after the malformed property.
const std::string kDeep = "a=" + std::string(10000, '{') + std::string(10000, '}') + "; b=1; ";

// The container cases claim lengths that their few bytes don't bear out, such as almost 4 GiB
// unpacked from 8 bytes. HeaderCut passes its length of 6 explicitly because the text contains a
// zero byte, which would otherwise end it.
INSTANTIATE_TEST_SUITE_P(
    Inputs, HostileTest,
    ::testing::Values(HostileListCase{"HugeRawLength", Container(0xFFFFFFF0u, 8, "12345678")},
                      HostileListCase{"RawLengthAtLimit", Container(104857600u, 8, "12345678")},
                      HostileListCase{"PackedLengthBeyondFile", Container(10, 0x7FFFFFFF, "x")},
                      HostileListCase{"HeaderCut", std::string("RCCD\x05\x00", 6)},
                      HostileListCase{"GarbageStream", Container(5, 5, "\x78\x9c\xFF\xFF\xFF")},
                      HostileListCase{"UnterminatedQuote", "a=\"never closed, b=2"},
                      HostileListCase{"UnterminatedBraces", "a={{{{ b=1; "},
                      HostileListCase{"DeepNesting", kDeep},
                      HostileListCase{"BackslashAtEnd", "a=\"x\\"},
                      HostileListCase{"OnlyLineBreaks", "\r\n\r\n\n\r#\n#"},
                      HostileListCase{"ManyCommas", "a=" + std::string(5000, ',') + "; "}),
    test_support::CaseNamer());

TEST(PropertyListTest, DeepNestingIsMalformedNotRecursed)
{
    PropertyList list;
    // The text is accepted as a whole; the nesting is noticed only when a property is looked up.
    ASSERT_EQ(list.SetToFileData(kDeep.data(), kDeep.size()), 0);
    PropertyList sub;
    EXPECT_EQ(list.GetSubList("a", &sub), -1);
    // Properties after a malformed one are not reached.
    int value = 0;
    EXPECT_EQ(list.GetInt32("b", &value), -1);

    // Builds exactly the permitted depth. With two levels the text would be "a={a={a=1; }; }; ".
    std::string nested = "a=";
    for (int i = 0; i < PropertyList::kMaxNesting; ++i)
        nested += "{a=";
    nested += "1";
    for (int i = 0; i < PropertyList::kMaxNesting; ++i)
        nested += "; }";
    nested += "; ";
    ASSERT_EQ(list.SetToFileData(nested.data(), nested.size()), 0);
    // All levels are kept alive until the end, so it doesn't matter here whether a sub-list copies
    // its text or points into its parent's.
    std::vector<std::unique_ptr<PropertyList>> levels;
    PropertyList* current = &list;
    for (int i = 0; i < PropertyList::kMaxNesting; ++i) {
        levels.push_back(std::make_unique<PropertyList>());
        ASSERT_EQ(current->GetSubList("a", levels.back().get()), 0) << i;
        current = levels.back().get();
    }
    EXPECT_EQ(current->GetInt32("a", &value), 0);
    EXPECT_EQ(value, 1);
}

// --- Writing ------------------------------------------------------------------------

TEST(PropertyListTest, WritersBuildTheLineGrammar)
{
    PropertyList list;
    ASSERT_EQ(list.AddComment("presets"), 0);
    ASSERT_EQ(list.AddInt32("count", 12), 0);
    // Adding to a name already on the current line appends an item to it, giving count=12,-3 and
    // no second property.
    ASSERT_EQ(list.AddInt32("count", -3), 0);
    ASSERT_EQ(list.AddFloat("gain", 1.5f), 0);
    ASSERT_EQ(list.AddString("name", "A \"b\""), 0);
    // The single byte E9 isn't valid UTF-8. This string comes out in plain letters, with its
    // quotes as apostrophes, while the ASCII string before it keeps its double quotes.
    ASSERT_EQ(list.AddString("name", "\"Caf\xE9\""), 0);
    const unsigned char bytes[] = {0x00, 0x9A, 0xFF};
    ASSERT_EQ(list.AddData("blob", bytes, 3), 0);
    // The comment line is behind the current line now.
    EXPECT_STREQ(list.GetLineStart(),
                 "count=12,-3; gain=1.500; name=\"A \"b\"\",\"'Cafe'\"; blob=009AFF; ");
    // The comment "#presets" and its CR LF are 10 bytes, so the text in front of the current line
    // can be checked by stepping back that far.
    EXPECT_STREQ(list.GetLineStart() - 10, "#presets\r\ncount=12,-3; gain=1.500; "
                                           "name=\"A \"b\"\",\"'Cafe'\"; blob=009AFF; ");
    EXPECT_EQ(list.AddComment("not on an empty line"), -1);

    // From here on the writers work on a new line, so "count" starts afresh and doesn't join the
    // items above.
    ASSERT_EQ(list.AddNewline(), 0);
    ASSERT_EQ(list.AddInt32("count", 7), 0);
    EXPECT_STREQ(list.GetLineStart(), "count=7; ");
    // The property goes together with its semicolon, but the space behind it stays. A second
    // removal finds nothing, although the line above still has a "count".
    EXPECT_NE(list.RemoveName("count"), nullptr);
    EXPECT_STREQ(list.GetLineStart(), " ");
    EXPECT_EQ(list.RemoveName("count"), nullptr);

    // Growing far beyond the first buffer keeps every item.
    PropertyList big;
    std::vector<unsigned char> block(4000);
    // Forty blocks of 4000 bytes become 320000 hex digits, all items of one property. Each block
    // is filled with its own number, so the last byte of item 39 must be 39.
    for (int i = 0; i < 40; ++i) {
        block.assign(block.size(), static_cast<unsigned char>(i));
        ASSERT_EQ(big.AddData("blob", block.data(), static_cast<int>(block.size())), 0);
    }
    void* data = nullptr;
    int count = 0;
    ASSERT_EQ(big.GetData("blob", &data, &count, 39), 0);
    ASSERT_EQ(count, 4000);
    EXPECT_EQ(static_cast<unsigned char*>(data)[3999], 39);
}

TEST(PropertyListTest, WritingToAViewLeavesTheViewedTextAlone)
{
    char text[] = "a=1; b=2; ";
    // The view covers only the first five characters, "a=1; ". The first write has to move to a
    // buffer of its own, as growing in place would run over "b".
    PropertyList view(text, text + 5);
    ASSERT_EQ(view.AddInt32("a", 5), 0);
    EXPECT_STREQ(text, "a=1; b=2; ");
    EXPECT_STREQ(view.GetLineStart(), "a=1,5; ");
    int value = 0;
    EXPECT_EQ(view.GetInt32("b", &value), -1);

    PropertyList copy;
    ASSERT_EQ(copy.AddInt32("x", 1), 0);
    ASSERT_EQ(copy.AddNewline(), 0);
    ASSERT_EQ(copy.AddInt32("y", 2), 0);
    // With true the current line is copied, so adding to it doesn't reach the list it came from.
    PropertyList line(&copy, true);
    EXPECT_STREQ(line.GetLineStart(), "y=2; ");
    ASSERT_EQ(line.AddInt32("y", 3), 0);
    EXPECT_STREQ(copy.GetLineStart(), "y=2; ");
}

TEST(PropertyListTest, EscapedStringsRoundTrip)
{
    PropertyList list;
    ASSERT_EQ(list.AddStringWithEscapeSequenceConversion("text", "say \"hi\"\nnow"), 0);
    // The line feed is written as a backslash and an r, since a real break would end the line of
    // the format.
    EXPECT_STREQ(list.GetLineStart(), "text=\"say \\\"hi\\\"\\rnow\"; ");
    char buffer[64];
    ASSERT_EQ(list.GetStringWithEscapeSequenceConversion("text", buffer), 0);
    // Line breaks come back as CR whichever way they were written.
    EXPECT_STREQ(buffer, "say \"hi\"\rnow");

    char out[8];
    // The escaped quote counts as two characters, so a\"bcde takes seven and the NUL fills the
    // eighth. The f no longer fits, and the call returns -1 with the cut text terminated.
    EXPECT_EQ(AddEscapeSequences("a\"bcdef", out, sizeof out), -1);
    EXPECT_STREQ(out, "a\\\"bcde");
    // Six letters are in place, and the escape would need two more plus the NUL, nine in all. It
    // is left out whole.
    EXPECT_EQ(AddEscapeSequences("abcdef\"", out, sizeof out), -1);
    EXPECT_STREQ(out, "abcdef"); // an escape is never split
    // CR is written with an n and LF with an r. Since both are read back as CR, the difference is
    // lost on the way in.
    EXPECT_EQ(AddEscapeSequences("\r\n", out, sizeof out), 0);
    EXPECT_STREQ(out, "\\n\\r");

    // An unknown escape and a single backslash at the end are kept as they are, so the reader
    // doesn't step past the NUL.
    char escaped[] = "a\\\"b\\nc\\rd\\xe\\";
    RemoveEscapeSequences(escaped);
    EXPECT_STREQ(escaped, "a\"b\rc\rd\\xe\\");
}

struct ConvertCase {
    char const* name;
    char const* input;
    char const* output;
};

class ConvertTest : public ::testing::TestWithParam<ConvertCase>
{
};

TEST_P(ConvertTest, ConvertsQuotesAndLatinLetters)
{
    std::string text = GetParam().input;
    // The conversion works in place and puts one byte for one byte, so the length of the text
    // never changes.
    ConvertQuotationMarkToSingleQuote(reinterpret_cast<unsigned char*>(text.data()));
    EXPECT_EQ(text, GetParam().output);
}

// A backslash protects the quote behind it. Accented Latin-1 letters become their plain vowel, and
// high bytes without one, in the fourth group, become a question mark.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertTest,
    ::testing::Values(ConvertCase{"Quote", "a\"b", "a'b"},
                      ConvertCase{"ProtectedQuote", "a\\\"b", "a\\\"b"},
                      ConvertCase{"UpperLetters", "\xC0\xC6\xC8\xCC\xD2\xD9", "AAEIOU"},
                      ConvertCase{"LowerLetters", "\xE0\xE8\xEF\xF6\xFC\xB5", "aeiouu"},
                      ConvertCase{"OtherHighBytes", "\xC7\xD7\xFF\x80", "????"},
                      ConvertCase{"BackslashAtEnd", "ab\\", "ab\\"}),
    test_support::CaseNamer());

TEST(PropertyListTest, HelpersScanOutsideQuotes)
{
    char text[] = "a=\"x;\\\"y\"; b=1";
    // The semicolon at index 4 is inside the quotes, and the escaped quote at 5 and 6 doesn't
    // close them. The first one outside is at index 9.
    EXPECT_EQ(LookForNextChar(text, ';'), text + 9);
    // A character that isn't there gives a pointer to the terminator, not null, so the result can
    // always be read.
    EXPECT_EQ(*LookForNextChar(text, '#'), '\0');
    char tag[] = "a=\"q\"  ,\"r\"; ";
    // The item ends at the comma at index 7, behind the two spaces. A control character in the
    // name gives null instead.
    EXPECT_EQ(PropertyList::FindEndOfTag(tag), tag + 7);
    char bad[] = "a\x01=1;";
    EXPECT_EQ(PropertyList::FindEndOfTag(bad), nullptr);
}

// --- Files written by the list ----------------------------------------------------------

TEST_F(PropertyListFileTest, SaveReplacesTheWholeFileThroughATemporaryOne)
{
    const std::string path = At("list.txt");
    // The old content is far longer than the new, so any rest of it would show if the file were
    // only overwritten from the start.
    WriteBytes(path, std::string(1000, 'o'));
    {
        PropertyList list(path.c_str(), true);
        // Nothing is on disk yet; the file is written when the list goes out of scope.
        ASSERT_EQ(list.AddInt32("a", 1), 0);
    }
    EXPECT_EQ(ReadBytes(path), "a=1; ");
    std::set<std::string> names;
    for (auto const& entry : fs::directory_iterator(fRoot))
        names.insert(entry.path().filename().string());
    // The temporary file must be gone after a successful save.
    EXPECT_EQ(names, (std::set<std::string>{"list.txt"}));

    {
        // The folder doesn't exist. Adding still works in memory, and the save on destruction
        // doesn't create the folder.
        PropertyList list(At("missing/list.txt").c_str(), true);
        ASSERT_EQ(list.AddInt32("a", 1), 0);
    }
    EXPECT_FALSE(fs::exists(At("missing")));

    // A reader never writes.
    {
        PropertyList reader(path.c_str(), false);
        ASSERT_EQ(reader.AddInt32("b", 2), 0);
    }
    EXPECT_EQ(ReadBytes(path), "a=1; ");
}

// An independent zlib (Python's) reads what the list packs.
TEST_F(PropertyListFileTest, CompressedFileDecompressesWithPythonZlib)
{
    const std::string path = At("packed.rccd");
    {
        PropertyList list(path.c_str(), true, true);
        ASSERT_EQ(list.AddString("name", "A b"), 0);
        ASSERT_EQ(list.AddInt32("count", 12), 0);
        ASSERT_EQ(list.AddNewline(), 0);
    }
    // The script reads three little-endian 32-bit numbers, the tag, the unpacked length and the
    // packed length. It also insists that the packed stream ends exactly with the file.
    const std::string script =
        "import struct, sys, zlib\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "tag, raw, packed = struct.unpack('<III', data[:12])\n"
        "text = zlib.decompress(data[12:12 + packed])\n"
        "assert tag == 0x44434352 and data[:4] == b'RCCD'\n"
        "assert len(text) == raw and 12 + packed == len(data)\n"
        "sys.stdout.write(text.hex())\n";
    WriteBytes(At("check.py"), script);
    // With the redirection a failed assertion in the script lands in the compared text and is
    // shown by the test.
    const std::string hex = RunCommand("python3 " + At("check.py") + " " + path + " 2>&1");
    const std::string expected = "name=\"A b\"; count=12; \r\n";
    std::string expectedHex;
    // The packed text includes a terminating zero byte, and the unpacked length counts it. Hex
    // lets that byte and the line break be compared as plain text.
    for (unsigned char c : expected + std::string(1, '\0')) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", c);
        expectedHex += pair;
    }
    EXPECT_EQ(hex, expectedHex);

    PropertyList back(path.c_str(), false);
    ASSERT_EQ(back.InitCheck(), 0);
    PString name;
    EXPECT_EQ(back.GetString("name", name), 0);
    EXPECT_STREQ(name.String(), "A b");
}

// Writes what `from` holds on its current line, item by item, into `to`:
// "name" strings, "count" integers and "voice" sub-lists (recursively).
void CopyVoiceLine(PropertyList& from, PropertyList& to, int depth)
{
    PString text;
    // Indexes rise until a lookup fails, so the number of items needn't be known. Names are
    // written first, then counts, then voices; the copy can only be identical if the source used
    // that order.
    for (int i = 0; from.GetString("name", text, i) == 0; ++i)
        ASSERT_EQ(to.AddString("name", text.String()), 0);
    int value = 0;
    for (int i = 0; from.GetInt32("count", &value, i) == 0; ++i)
        ASSERT_EQ(to.AddInt32("count", value), 0);
    PropertyList sub;
    // The depth limit ends the recursion on its own. An ASSERT that fails inside leaves only its
    // own level, and the callers go on.
    for (int i = 0; depth < 4 && from.GetSubList("voice", &sub, i) == 0; ++i) {
        PropertyList copy;
        CopyVoiceLine(sub, copy, depth + 1);
        ASSERT_EQ(to.AddSubList("voice", &copy), 0);
    }
}

TEST_F(PropertyListFileTest, SubListsRoundTripByteIdentical)
{
    for (bool compress : {false, true}) {
        const std::string first = At(compress ? "first.rccd" : "first.txt");
        const std::string second = At(compress ? "second.rccd" : "second.txt");
        {
            // The same list is added twice, once inside another sub-list and once directly, so
            // adding must copy it and leave it unchanged.
            PropertyList deep;
            ASSERT_EQ(deep.AddString("name", "deep"), 0);
            PropertyList inner;
            ASSERT_EQ(inner.AddString("name", "env"), 0);
            ASSERT_EQ(inner.AddInt32("count", 2), 0);
            ASSERT_EQ(inner.AddSubList("voice", &deep), 0);
            PropertyList outer(first.c_str(), true, compress);
            ASSERT_EQ(outer.AddString("name", "lead"), 0);
            ASSERT_EQ(outer.AddInt32("count", 5), 0);
            ASSERT_EQ(outer.AddInt32("count", 6), 0);
            ASSERT_EQ(outer.AddSubList("voice", &inner), 0);
            ASSERT_EQ(outer.AddSubList("voice", &deep), 0);
            ASSERT_EQ(outer.AddNewline(), 0);
        }
        {
            // The first writer's scope has closed, so its file is complete before it is opened
            // here.
            PropertyList reader(first.c_str(), false);
            ASSERT_EQ(reader.InitCheck(), 0);
            PropertyList writer(second.c_str(), true, compress);
            CopyVoiceLine(reader, writer, 0);
            ASSERT_EQ(writer.AddNewline(), 0);
        }
        if (!compress) {
            EXPECT_EQ(ReadBytes(first), "name=\"lead\"; count=5,6; voice={name=\"env\"; count=2; "
                                        "voice={name=\"deep\"; }; },{name=\"deep\"; }; \r\n");
        }
        // For the packed form this also means that equal text gives equal packed bytes on every
        // save.
        EXPECT_EQ(ReadBytes(first), ReadBytes(second)) << (compress ? "compressed" : "plain");
    }
}

TEST_F(PropertyListFileTest, ScrambledFileReadsBack)
{
    const std::string path = At("scrambled.txt");
    {
        PropertyList list(path.c_str(), true);
        ASSERT_EQ(list.AddString("name", "secret"), 0);
        // Scrambling comes after the last write, just before the destructor saves the list.
        list.Cypher();
    }
    const std::string bytes = ReadBytes(path);
    ASSERT_FALSE(bytes.empty());
    // Plain ASCII text never starts with such a byte, so this shows that the file really was
    // scrambled. The reader below gets no hint and has to recognise it from the content.
    EXPECT_GE(static_cast<unsigned char>(bytes[0]), 0x80);
    PropertyList back(path.c_str(), false);
    ASSERT_EQ(back.InitCheck(), 0);
    PString name;
    EXPECT_EQ(back.GetString("name", name), 0);
    EXPECT_STREQ(name.String(), "secret");
}

} // namespace
