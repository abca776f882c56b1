/*
 * Covers the parts of PString that deal with paths and file names: splitting a path, classifying
 * it, replacing characters a file system may refuse, and folding accents for comparison. The tests
 * are tables of input and expected text, and the texts are compared byte by byte, with UTF-8
 * written as hex escapes. Several of them also convert the result back or check that the source
 * value is unchanged.
 */
#include "framework/UtilityKit/PString.h"

#include "framework/UtilityKit/TList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct PathCase {
    char const* name;
    char const* text;
    char const* path;
    char const* filename;
    char const* drive;
};

class PStringPathSplit : public ::testing::TestWithParam<PathCase>
{
};

TEST_P(PStringPathSplit, SplitsPathFilenameAndDrive)
{
    PathCase const& c = GetParam();
    PString const text(c.text);
    EXPECT_STREQ(text.Path().String(), c.path);
    EXPECT_STREQ(text.Filename().String(), c.filename);
    EXPECT_STREQ(text.Drive().String(), c.drive);
}

// The split is at the last slash, and at the last backslash only if there is no slash: "a\b/c\d"
// gives "a\b" and "c\d". A text without a separator is all filename, except a bare drive name,
// which is all path. "\\server" splits at its second backslash, so its path is a single backslash.
// Drive is the first two characters for a letter and colon, the server part for a share, and "C:"
// for everything else here, even an empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, PStringPathSplit,
    ::testing::Values(PathCase{"Unix", "/a/b/c.txt", "/a/b", "c.txt", "C:"},
                      PathCase{"TopLevel", "/x", "", "x", "C:"},
                      PathCase{"DriveName", "C:", "C:", "", "C:"},
                      PathCase{"BareName", "name", "", "name", "C:"},
                      PathCase{"Backslashes", "D:\\dir\\f", "D:\\dir", "f", "D:"},
                      PathCase{"SlashWinsOverBackslash", "a\\b/c\\d", "a\\b", "c\\d", "C:"},
                      PathCase{"LetterWithoutColon", "dir/f", "dir", "f", "C:"},
                      PathCase{"Share", "\\\\server\\share", "\\\\server", "share", "\\\\server"},
                      PathCase{"ShareOnly", "\\\\server", "\\", "server", "\\\\server"},
                      PathCase{"Empty", "", "", "", "C:"}),
    [](auto const& each) { return std::string(each.param.name); });

TEST(PStringPathTest, DriveOfLetterPathIsItsFirstTwoCharacters)
{
    EXPECT_STREQ(PString("D:\\dir").Drive().String(), "D:");
    EXPECT_STREQ(PString("/Users").Drive().String(), "C:");
}

TEST(PStringPathTest, ClassifiesRootsAndNetworkFolders)
{
    // Absolute here means starting with a separator, so "C:\x" does not count as absolute. A
    // network folder needs two equal separators in front: "//host/x" and "\\host" qualify, the
    // mixed pair "/\" does not. "1:" is no drive, because a drive needs a letter.
    struct {
        char const* text;
        bool root, driveRoot, absolute, network;
    } const cases[] = {
        {"/", true, false, true, false},          {"C:", true, true, false, false},
        {"C:\\", true, true, false, false},       {"C:/", true, true, false, false},
        {"C:\\x", false, false, false, false},    {"//host/x", false, false, true, true},
        {"\\\\host", false, false, true, true},   {"/\\", false, false, true, false},
        {"", false, false, false, false},         {"1:", false, false, false, false},
    };
    for (auto const& c : cases) {
        PString const text(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text.IsRootPath(), c.root);
        EXPECT_EQ(text.IsDriveRoot(), c.driveRoot);
        EXPECT_EQ(text.IsAbsolutePath(), c.absolute);
        EXPECT_EQ(text.IsNetworkFolder(), c.network);
        // Local is the plain opposite of network, so even the empty text counts as local.
        EXPECT_EQ(text.IsLocalFolder(), !c.network);
    }
    EXPECT_STREQ(PString::FileSlash().String(), "/");
}

// Copies the parts into standard strings, so that the tests compare texts and not pointers, and
// checks that splitting left the value alone.
std::vector<std::string> Broken(char const* text, char separator)
{
    TObjectList<PString*> parts;
    PString const value(text);
    value.BreakUpPath(&parts, separator);
    std::vector<std::string> out;
    for (PString* part : parts)
        if (part != nullptr)
            out.emplace_back(part->String());
    EXPECT_STREQ(value.String(), text);
    return out;
}

TEST(PStringPathTest, BreakUpPathMergesRunsAndDropsTrailingSeparator)
{
    using V = std::vector<std::string>;
    // The empty first part stands for the leading separator. The double slash splits once, and the
    // one at the end adds no part.
    EXPECT_EQ(Broken("/a//b/", '/'), (V{"", "a", "b"}));
    EXPECT_EQ(Broken("a", '/'), (V{"a"}));
    EXPECT_EQ(Broken("", '/'), V{});
    EXPECT_EQ(Broken("a\\b", '\\'), (V{"a", "b"}));
    EXPECT_EQ(Broken("//", '/'), (V{""}));
    // A missing list must be accepted without a crash.
    PString("x").BreakUpPath(nullptr, '/');
}

// --- file-system characters ---

TEST(PStringPathTest, ConvertsInvalidCharactersToLookAlikesAndBack)
{
    // Some literals are split because a hex escape takes in every hex digit that follows: without
    // the break, the letter b would become part of the escape before it.
    struct {
        char const* text;
        char const* converted;
    } const cases[] = {
        {"a:b?c", "a\xEA\x9E\x89" "b\xE2\x81\x87" "c"},
        {"\"*/<>\\`|", "\xE2\x80\x9D\xE2\x81\x8E\xE2\xA7\xB8\xEF\xBC\x9C\xEF\xBC\x9E\xE2\xA7\xB9\xEF\xBD\x80\xC7\x80"},
        {"Pad Warm", "Pad Warm"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        PString const converted = PString(c.text).ConvertInvalidFileSystemCharactersToUTF8();
        EXPECT_STREQ(converted.String(), c.converted);
        EXPECT_STREQ(converted.ConvertUTF8ToInvalidFileSystemCharacters().String(), c.text);
    }
    // Control characters have no look-alike and become underscores, so this conversion cannot be
    // undone: the way back leaves "a_b_" as it is.
    PString const tab = PString("a\tb\x1F").ConvertInvalidFileSystemCharactersToUTF8();
    EXPECT_STREQ(tab.String(), "a_b_");
    EXPECT_STREQ(tab.ConvertUTF8ToInvalidFileSystemCharacters().String(), "a_b_");
}

TEST(PStringPathTest, ExceptBackslashKeepsBothSeparators)
{
    // Despite the method's name the forward slash is kept too; only the colon changes here.
    EXPECT_STREQ(PString("a/b\\c:d").ConvertInvalidFileSystemCharactersToUTF8ExceptBackslash().String(),
                 "a/b\\c\xEA\x9E\x89" "d");
}

TEST(PStringPathTest, ReverseConversionCopiesCutSequences)
{
    // The first bytes of a look-alike at the end of the text are no look-alike.
    EXPECT_STREQ(PString("x\xE2\xA7").ConvertUTF8ToInvalidFileSystemCharacters().String(), "x\xE2\xA7");
    EXPECT_STREQ(PString("\xC7").ConvertUTF8ToInvalidFileSystemCharacters().String(), "\xC7");
}

TEST(PStringPathTest, RemoveInvalidCharactersReplacesEachWithUnderscore)
{
    EXPECT_STREQ(PString("Pad: \"Warm\"").RemoveInvalidFileSystemCharacters().String(), "Pad_ _Warm_");
    // Ten punctuation characters and two control characters give twelve underscores.
    EXPECT_STREQ(PString("/\\:*<>?`\"|\x01\x1F").RemoveInvalidFileSystemCharacters().String(),
                 "____________");
    // Bytes of UTF-8 letters must survive. Where char is signed they are negative, so a plain
    // "below space" test for control characters would wrongly catch them.
    EXPECT_STREQ(PString("\xC3\xA9t\xC3\xA9").RemoveInvalidFileSystemCharacters().String(),
                 "\xC3\xA9t\xC3\xA9");
}

TEST(PStringPathTest, SafeNamesNeverNameTheFolderOrItsParent)
{
    // Names made only of dots lose every dot, since "." and ".." mean the folder itself and its
    // parent. In "../x" replacing the slash is enough: the dots are then just the start of a
    // longer name.
    struct {
        char const* text;
        char const* removed;
        char const* converted;
    } const cases[] = {
        {"..", "__", "__"},
        {".", "_", "_"},
        {"...", "___", "___"},
        {"../x", ".._x", "..\xE2\xA7\xB8x"},
        {".hidden", ".hidden", ".hidden"},
        {"a..b", "a..b", "a..b"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        PString const name(c.text);
        PString const removed = name.RemoveInvalidFileSystemCharacters();
        PString const converted = name.ConvertInvalidFileSystemCharactersToUTF8();
        EXPECT_STREQ(removed.String(), c.removed);
        EXPECT_STREQ(converted.String(), c.converted);
        EXPECT_EQ(std::strchr(removed.String(), '/'), nullptr);
        EXPECT_EQ(std::strchr(converted.String(), '/'), nullptr);
    }
}

TEST(PStringPathTest, ListsInvalidCharactersInTableOrder)
{
    // Each character is listed once, in a fixed order and not in that of the text: "a?b*c" gives
    // '*' before '?'. The full-path variant accepts slash, backslash and colon, so "C:\x\y" passes
    // there.
    struct {
        char const* text;
        bool any;
        char const* list;
        bool anyFullPath;
        char const* listFullPath;
    } const cases[] = {
        {"a?b*c", true, "'*', '?'", true, "'*', '?'"},
        {"C:\\x\\y", true, "'\\', ':'", false, ""},
        {"`|><\"?*:\\/", true, "'/', '\\', ':', '*', '?', '\"', '|', '<', '>', '`'", true,
         "'*', '?', '\"', '|', '<', '>', '`'"},
        {"plain", false, "", false, ""},
        {"", false, "", false, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // The stale text shows that the output is cleared even when nothing is found.
        PString found("stale");
        EXPECT_EQ(PString(c.text).IncludesInvalidFileSystemCharacters(found), c.any);
        EXPECT_STREQ(found.String(), c.list);
        PString foundFull("stale");
        EXPECT_EQ(PString(c.text).IncludesInvalidFileSystemCharactersAllowFullPath(foundFull), c.anyFullPath);
        EXPECT_STREQ(foundFull.String(), c.listFullPath);
    }
}

// --- accent folding ---

TEST(PStringPathTest, RemoveAccentsFoldsTableLettersOnly)
{
    // Folding turns two bytes into one, so the result may be shorter than the input. A lead byte
    // at the end, without its second byte, must be copied and not read past the terminator.
    struct {
        char const* text;
        char const* folded;
    } const cases[] = {
        {"\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9", "Unicode"},  // Ünïcödé
        {"\xC3\x87" "a va", "\xC3\x87" "a va"},                    // Ça va
        {"\xC5\x90\xC5\xB1", "Ou"},                                // Őű
        {"\xC3\x80\xC3\x85\xC3\x88\xC3\x8F\xC3\x92\xC3\x96\xC3\x99\xC3\x9C", "AAEIOOUU"},
        {"\xC3\xA0\xC3\xA5\xC3\xA8\xC3\xAF\xC3\xB2\xC3\xB6\xC3\xB9\xC3\xBC", "aaeioouu"},
        // Æ Ð Ñ × Ø Ý ß ÷ ø ÿ stay.
        {"\xC3\x86\xC3\x90\xC3\x91\xC3\x97\xC3\x98\xC3\x9D\xC3\x9F\xC3\xB7\xC3\xB8\xC3\xBF",
         "\xC3\x86\xC3\x90\xC3\x91\xC3\x97\xC3\x98\xC3\x9D\xC3\x9F\xC3\xB7\xC3\xB8\xC3\xBF"},
        {"x\xC3", "x\xC3"},  // cut sequence at the end
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.folded);
        EXPECT_STREQ(PString(c.text).RemoveAccents().String(), c.folded);
    }
}

TEST(PStringPathTest, AccentedCompareFoldsAccentsButNotCaseOfAccentedLetters)
{
    // Accents are folded first, and a letter that came from folding keeps its case even in the
    // insensitive compare: É becomes 'E' (69) and sorts below 'e' (101), although a plain "E"
    // equals "e" there. Bytes are compared as unsigned; as signed values, C3 would sort below 'Z'.
    struct {
        char const* a;
        char const* b;
        int sensitive;
        int insensitive;
    } const cases[] = {
        {"\xC3\xA9", "e", 0, 0},                  // é = e in both
        {"\xC3\x89", "e", -1, -1},                // É vs e: 'E' < 'e' in both
        {"E", "e", -1, 0},
        {"caf\xC3\xA9", "cafe", 0, 0},
        {"caf\xC3\xA9", "cafes", -1, -1},
        {"cafes", "caf\xC3\xA9", 1, 1},
        {"", "", 0, 0},
        {"a", "", 1, 1},
        {"", "a", -1, -1},
        {"\xC3\x86", "Z", 1, 1},                   // Æ stays: its byte C3 is above 'Z'
        {"x\xC3", "x", 1, 1},
        {"\xC3\xB1", "\xC3\xB2", 1, 1},  // ñ stays as C3, above the o that ò folds to
        {"ABC", "abd", -1, -1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(PString::FastCompareAccentedCaseSensitive(c.a, c.b), c.sensitive);
        EXPECT_EQ(PString::FastCompareAccentedCaseInsensitive(c.a, c.b), c.insensitive);
    }
    // A null pointer compares like an empty text.
    EXPECT_EQ(PString::FastCompareAccentedCaseSensitive(nullptr, ""), 0);
    EXPECT_EQ(PString::FastCompareAccentedCaseSensitive("a", nullptr), 1);
}

} // namespace
