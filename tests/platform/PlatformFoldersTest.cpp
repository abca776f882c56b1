/*
 * Checks how the documents folder is chosen: an override variable first, then the entry in
 * user-dirs.dirs, then Documents below the home folder. The parser is tested alone with literal
 * texts. The whole lookup runs against temporary folders and an environment built from a map, so
 * the results do not depend on the account running the tests.
 */
#include "platform/PlatformFolders.h"

#include "tests/support/HostileFiles.h"
#include "tests/support/TempFolder.h"

#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace
{

struct UserDirsCase {
    const char* name;
    const char* text;
    // Empty when the text yields no usable folder.
    const char* expected;
};

// $HOME is replaced by the home folder given to the parser, and a trailing slash is dropped:
// "/data/docs/" becomes "/data/docs". Quotes are optional, and leading blanks and a carriage
// return at the line end are tolerated. A relative path gives nothing, nor does $HOMEDocs, where
// no slash follows the variable name.
const UserDirsCase kUserDirsCases[] = {
    {"HomeRelative", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/ana/Dokumente"},
    {"Absolute", "XDG_DOCUMENTS_DIR=\"/data/docs/\"\n", "/data/docs"},
    {"Unquoted", "XDG_DOCUMENTS_DIR=$HOME/Docs\r\n", "/home/ana/Docs"},
    {"CommentAndOthers", "# XDG_DOCUMENTS_DIR=\"/nope\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n"
                         "  XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", "/home/ana/Papers"},
    {"LastAssignmentWins", "XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B\"\n", "/home/ana/B"},
    {"RelativeIgnored", "XDG_DOCUMENTS_DIR=\"Documents\"\n", ""},
    {"HomePrefixMustEndAtSlash", "XDG_DOCUMENTS_DIR=\"$HOMEDocs\"\n", ""},
    {"Missing", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", ""},
    {"Empty", "", ""},
};

class UserDirsParsing : public testing::TestWithParam<UserDirsCase> {};

TEST_P(UserDirsParsing, FindsTheDocumentsEntry)
{
    EXPECT_EQ(PlatformFolders::DocumentsFolderFromUserDirs(GetParam().text, "/home/ana"),
              GetParam().expected);
}

std::string CaseName(const testing::TestParamInfo<UserDirsCase>& caseInfo)
{
    return caseInfo.param.name;
}

INSTANTIATE_TEST_SUITE_P(PlatformFolders, UserDirsParsing, testing::ValuesIn(kUserDirsCases), CaseName);

// An environment made of a map, so tests never read the real one.
PlatformFolders::EnvironmentLookup Environment(const std::map<std::string, std::string>& values)
{
    // The map is captured by value because callers pass temporaries. The returned pointer refers
    // to that captured copy, so it is valid as long as the lookup object lives. An unset name
    // gives null, as getenv does.
    return [values](const char* name) -> const char* {
        auto found = values.find(name);
        return found == values.end() ? nullptr : found->second.c_str();
    };
}

void WriteText(const std::string& path, const std::string& text)
{
    // Replaces any earlier content. The temporary stream is destroyed at the end of the statement,
    // so the text is written out before the next line reads the file.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(PlatformFolders, OverrideWinsOverEverything)
{
    EXPECT_EQ(PlatformFolders::DocumentsFolder(
                  Environment({{"VAXO_DOCUMENTS_DIR", "/tmp/docs/"}, {"HOME", "/home/ana"}})),
              "/tmp/docs");
}

TEST(PlatformFolders, ReadsTheUserDirsFileOfTheHomeFolder)
{
    test_support::TempFolder home;
    const std::string config = home.At(".config");
    // The folder exists but is still empty, so the first lookup meets a missing file and not a
    // missing folder.
    ASSERT_EQ(mkdir(config.c_str(), 0700), 0);

    // No file: the Documents folder of the home folder.
    EXPECT_EQ(PlatformFolders::DocumentsFolder(Environment({{"HOME", home.Path()}})),
              home.At("Documents"));

    // With XDG_CONFIG_HOME unset, the file is looked for in .config below the home folder. The
    // same environment now gives another answer, so results must not be cached between calls.
    WriteText(config + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Texte\"\n");
    EXPECT_EQ(PlatformFolders::DocumentsFolder(Environment({{"HOME", home.Path()}})), home.At("Texte"));

    // The desktop marks a disabled folder by pointing it at the home folder.
    WriteText(config + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
    EXPECT_EQ(PlatformFolders::DocumentsFolder(Environment({{"HOME", home.Path()}})),
              home.At("Documents"));
}

// A FIFO, a folder or a device in the file's place: the Documents folder of
// the home folder, at once.
TEST(PlatformFolders, UserDirsThatIsNoFileIsPassedOverWithoutWaiting)
{
    for (const test_support::HostileEntry entry : test_support::kHostileEntries) {
        SCOPED_TRACE(test_support::HostileEntryName(entry));
        // A fresh folder for each kind of entry, so that one left by an earlier round cannot be in
        // the way.
        test_support::TempFolder home;
        const std::string path = home.At("user-dirs.dirs");
        ASSERT_TRUE(test_support::MakeHostileEntry(path, entry));
        std::string folder;
        // Opening a FIFO for reading normally blocks until a writer appears; the time limit turns
        // such a hang into a failed check.
        const bool finished = test_support::FinishesWithin(
            [&] {
                folder = PlatformFolders::DocumentsFolder(
                    Environment({{"HOME", home.Path()}, {"XDG_CONFIG_HOME", home.Path()}}));
            },
            {path});
        EXPECT_TRUE(finished);
        EXPECT_EQ(folder, home.At("Documents"));
    }
}

TEST(PlatformFolders, HonoursTheConfigFolderVariable)
{
    test_support::TempFolder home;
    // The file lies directly in the home folder and not in .config, so this answer can come only
    // by way of XDG_CONFIG_HOME.
    WriteText(home.At("user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"/srv/paper\"\n");
    EXPECT_EQ(PlatformFolders::DocumentsFolder(
                  Environment({{"HOME", home.Path()}, {"XDG_CONFIG_HOME", home.Path()}})),
              "/srv/paper");
    // A relative config folder is invalid and ignored.
    EXPECT_EQ(PlatformFolders::DocumentsFolder(
                  Environment({{"HOME", home.Path()}, {"XDG_CONFIG_HOME", "relative"}})),
              home.At("Documents"));
}

} // namespace
