/*
 * Checks how PFile opens, reads, lists, creates, removes, renames and copies entries on a real
 * file system. The tests that touch the disk set up files, folders, links or FIFOs below one
 * temporary root, act through PFile, and then mostly look at the result through plain streams,
 * std::filesystem or POSIX calls, so that PFile does not vouch for itself. The root is set before
 * a test body runs, and the path helper depends on it. The two name-matching suites need no disk:
 * they feed tables of pattern, name and expected answer to static functions.
 */
#include "framework/ApplicationKit/PFile.h"

#include "framework/KernelKit/PStatus.h"

#include "tests/support/HostileFiles.h"
#include "tests/support/ParamCaseName.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ThreadPrivileges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// A fresh folder under $TMPDIR (or /tmp) for each test, removed afterwards.
class PFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty root must stop the test here: At("x") would then give "/x", and the tests would
        // create and remove entries at the top of the file system.
        fRoot = fTemp.Path();
        ASSERT_FALSE(fRoot.empty());
    }

    // Joins by text only: the entry need not exist, and nested names such as "one/two" work. The
    // result is a temporary, so a c_str() taken from it lasts only to the end of the full
    // expression.
    std::string At(std::string const& relative) const { return fRoot + "/" + relative; }

    // Replaces the content of an existing file. The parent folder must already exist, because a
    // stream that fails to open drops the text without reporting it.
    static void WriteText(std::string const& path, std::string const& text)
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    // A file that cannot be opened reads as "", the same as an empty one, so only a comparison
    // with non-empty text proves that the file is there.
    static std::string ReadText(std::string const& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::string text;
        char block[4096];
        // The last, short block makes read() fail although bytes arrived, which is why gcount() is
        // tested too. For 5000 bytes the first pass takes 4096, the second fails but still
        // delivers 904, and the third delivers 0 and ends the loop.
        while (in.read(block, sizeof block) || in.gcount() > 0)
            text.append(block, static_cast<std::size_t>(in.gcount()));
        return text;
    }
    // Lists one level only, dot names and dangling links included, so a leftover entry shows up in
    // a comparison. The set removes the dependence on directory order, which is unspecified.
    static std::set<std::string> Names(std::string const& folder)
    {
        std::set<std::string> names;
        for (auto const& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }
    // Null items are skipped and equal texts collapse into one, so a test that cares about the
    // number of items has to check CountItems() as well.
    static std::set<std::string> Texts(TList<PString*> const& list)
    {
        std::set<std::string> texts;
        for (int i = 0; i < list.CountItems(); ++i) {
            if (PString* text = list.ItemAt(i))
                texts.insert(text->String());
        }
        return texts;
    }

    test_support::TempFolder fTemp{"pfile"};
    std::string fRoot;
};

// --- Opening and the file operations -------------------------------------------

TEST_F(PFileTest, MissingPathReportsNotOpenEverywhere)
{
    // A failed open still leaves a handle that remembers its path and answers calls with
    // kStatusFileNotOpen. That differs from the handle further down that was never given a path,
    // which answers -1.
    PFile file(At("missing").c_str(), PFile::kReadOnly);
    EXPECT_EQ(file.InitCheck(), kStatusFileNotOpen);
    EXPECT_FALSE(file.DoesExist());
    EXPECT_STREQ(file.Path().String(), At("missing").c_str());
    char byte;
    EXPECT_EQ(file.Read(&byte, 1), kStatusFileNotOpen);
    EXPECT_EQ(file.Size(), kStatusFileNotOpen);

    // An empty path counts as a missing entry, with the same status and ENOENT, and not as an
    // unset handle.
    PFile empty("", PFile::kReadOnly);
    EXPECT_EQ(empty.InitCheck(), kStatusFileNotOpen);
    EXPECT_FALSE(empty.DoesExist());
    EXPECT_EQ(empty.OpenError(), ENOENT);

    PFile unset;
    EXPECT_EQ(unset.InitCheck(), -1);
    EXPECT_EQ(unset.Read(&byte, 1), -1);
    EXPECT_EQ(unset.SetTo(nullptr, PFile::kReadOnly), -1);
}

TEST_F(PFileTest, FolderOpensAsFolderAndRefusesFileOperations)
{
    // POSIX open() refuses write access to a folder, yet a PFile on a folder must report success
    // for kReadWrite too. Code that creates or removes entries opens its folder this way.
    PFile readWrite(fRoot.c_str(), PFile::kReadWrite);
    EXPECT_EQ(readWrite.InitCheck(), 0);
    EXPECT_TRUE(readWrite.DoesExist());
    EXPECT_TRUE(readWrite.IsDirectory());
    char byte;
    EXPECT_EQ(readWrite.Read(&byte, 1), kStatusIsAFolder);
    void* block = nullptr;
    EXPECT_EQ(readWrite.Load(&block, nullptr), kStatusIsAFolder);
    EXPECT_EQ(block, nullptr);

    PFile readOnly(fRoot.c_str(), PFile::kReadOnly);
    EXPECT_EQ(readOnly.InitCheck(), 0);
    EXPECT_TRUE(readOnly.IsDirectory());
    // The folder status is expected here even though the handle is read-only as well.
    EXPECT_EQ(readOnly.Write("x", 1), kStatusIsAFolder);

    WriteText(At("plain"), "x");
    PFile file(At("plain").c_str(), PFile::kReadWrite);
    EXPECT_TRUE(file.IsFile());
    // The opposite mismatch: creating an entry inside a plain file has its own status, while
    // starting a listing on it gives just -1.
    EXPECT_EQ(file.CreateFile("new", nullptr), kStatusNotAFolder);
    char name[PFile::kMaxNameBuffer];
    EXPECT_EQ(file.FindFirst(name, nullptr, nullptr), -1);
}

// A FIFO or a device where a file is expected is refused at once, whatever
// the flags: the open never waits for a writer, and nothing reads endless
// bytes. The entry stays as it was.
TEST_F(PFileTest, FifosAndDevicesAreRefusedWithoutWaiting)
{
    ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);
    // Reaches the device through a link, so the type check has to look at what the link leads to.
    // Reading /dev/zero never comes to an end.
    ASSERT_EQ(symlink("/dev/zero", At("zero").c_str()), 0);
    const bool finished = test_support::FinishesWithin(
        [&] {
            for (char const* name : {"fifo", "zero"}) {
                // The create flag is included because it must not change the outcome for an entry
                // that already exists.
                for (const int flags : {PFile::kReadOnly, PFile::kReadWrite, PFile::kReadWriteCreate}) {
                    PFile file(At(name).c_str(), flags);
                    EXPECT_EQ(file.InitCheck(), kStatusNotARegularFile) << name << " " << flags;
                    // Refused is not the same as missing: the status is an error, but the entry
                    // still counts as existing.
                    EXPECT_TRUE(file.DoesExist());
                    void* block = nullptr;
                    EXPECT_EQ(file.Load(&block, nullptr), kStatusNotARegularFile);
                    EXPECT_EQ(block, nullptr);
                }
            }
            EXPECT_FALSE(PFile::CopyOneFile(At("fifo").c_str(), At("copies").c_str()));
        },
        {At("fifo")});
    EXPECT_TRUE(finished);
    struct stat status {};
    // lstat() looks at the entry itself and does not open it, so this check cannot block on the
    // FIFO.
    ASSERT_EQ(lstat(At("fifo").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST_F(PFileTest, UnreadableFileExistsButDoesNotOpen)
{
    WriteText(At("private"), "x");
    ASSERT_EQ(chmod(At("private").c_str(), 0), 0);
    // Root ignores permission bits, so without dropping that privilege the open would succeed and
    // the test would fail when run as root.
    ASSERT_TRUE(test_support::RunWithoutFileAccessPrivileges([&] {
        PFile file(At("private").c_str(), PFile::kReadOnly);
        EXPECT_EQ(file.InitCheck(), kStatusFileNotOpen);
        EXPECT_TRUE(file.DoesExist());
        // The status alone is the same as for a missing file. DoesExist() and the saved errno tell
        // the two apart: EACCES here, ENOENT below.
        EXPECT_EQ(file.OpenError(), EACCES);
    }));
    PFile missing(At("missing").c_str(), PFile::kReadOnly);
    EXPECT_FALSE(missing.DoesExist());
    EXPECT_EQ(missing.OpenError(), ENOENT);
}

TEST_F(PFileTest, ReadsWritesSeeksAndTruncates)
{
    PFile file(fRoot.c_str(), "data", PFile::kReadWriteCreate);
    ASSERT_EQ(file.InitCheck(), 0);
    EXPECT_STREQ(file.Leaf(), "data");
    EXPECT_EQ(file.Write("hello world", 11), 11);
    EXPECT_EQ(file.Position(), 11);
    EXPECT_EQ(file.Size(), 11);
    // Overwrites in place: "hello world" becomes "Jello world", still 11 bytes. The explicit
    // Seek() that follows means the test does not depend on where WriteAt() leaves the position.
    EXPECT_EQ(file.WriteAt(0, "J", 1), 1);
    EXPECT_EQ(file.Seek(6, SEEK_SET), 6);
    // Zero-filled and longer than the 5 bytes read, so the text is terminated for the string
    // comparison.
    char text[8] = {};
    EXPECT_EQ(file.Read(text, 5), 5);
    EXPECT_STREQ(text, "world");
    EXPECT_EQ(file.ReadAt(0, text, 5), 5);
    EXPECT_EQ(std::string(text, 5), "Jello");
    EXPECT_EQ(file.Read(text, -1), -1);

    EXPECT_EQ(file.Seek(5, SEEK_SET), 5);
    // Truncate() takes no length and cuts at the current position. After the seek to 5, " world"
    // goes and "Jello" stays.
    file.Truncate();
    EXPECT_EQ(file.Size(), 5);
    EXPECT_EQ(ReadText(At("data")), "Jello");

    // Opening with the create flag keeps an existing file's content, also
    // when the flag is given as other systems number it.
    PFile again(At("data").c_str(), PFile::kReadWriteCreate);
    // A size of 5 shows that nothing was cut on opening; a truncating open would give 0.
    EXPECT_EQ(again.Size(), 5);
    PFile foreign(At("data").c_str(), PFile::kForeignReadWriteCreate);
    EXPECT_EQ(foreign.Size(), 5);
    PFile created(At("created").c_str(), PFile::kForeignReadWriteCreate);
    EXPECT_EQ(created.InitCheck(), 0);
    // A handle may be re-pointed at its own path.
    EXPECT_EQ(again.SetTo(again.Path().String(), PFile::kReadOnly), 0);
    EXPECT_EQ(again.Size(), 5);
}

TEST_F(PFileTest, LoadRefusesEmptyFileAndReadsWholeFile)
{
    WriteText(At("empty"), "");
    PFile empty(At("empty").c_str(), PFile::kReadOnly);
    // Starts as a non-null dummy, so the check below proves that a failing Load() sets the pointer
    // to null. A caller can then test or free it without harm.
    void* block = reinterpret_cast<void*>(1);
    EXPECT_EQ(empty.Load(&block, nullptr), -1);
    EXPECT_EQ(block, nullptr);

    WriteText(At("ten"), "0123456789");
    PFile ten(At("ten").c_str(), PFile::kReadOnly);
    long long size = 0;
    ASSERT_EQ(ten.Load(&block, &size), 0);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(std::memcmp(block, "0123456789", 10), 0);
    // The loaded block belongs to the caller and is released with free(), not delete.
    std::free(block);

    // From the start, whatever was read before.
    char first[3];
    ASSERT_EQ(ten.SetTo(At("ten").c_str(), PFile::kReadOnly), 0);
    // Moves the position to 3. A LoadZ() that went on from there would return 7 bytes instead of
    // 10.
    ASSERT_EQ(ten.Read(first, 3), 3);
    ASSERT_EQ(ten.LoadZ(&block, &size), 0);
    EXPECT_EQ(size, 10);
    EXPECT_STREQ(static_cast<char*>(block), "0123456789");
    // The size leaves out the terminator. The string comparison needs a zero at index 10, and this
    // line requires a second one at index 11, so callers may count on two zero bytes after the
    // data.
    EXPECT_EQ(static_cast<char*>(block)[11], '\0');
    std::free(block);

    // Both results are optional; asking for neither is still a success.
    EXPECT_EQ(ten.Load(nullptr, nullptr), 0);
}

// --- Listing ----------------------------------------------------------------------

TEST_F(PFileTest, GetFilesMatchesSuffixAndSkipsDotNamesAndFolders)
{
    // "notatxt" has the suffix without a dot, "a.tx" is one letter short, and ".hidden.txt" has
    // the right suffix but a leading dot.
    for (char const* name : {"a.txt", "B.TXT", "notatxt", ".hidden.txt", "a.tx"})
        WriteText(At(name), "x");
    fs::create_directory(At("sub.txt"));
    fs::create_directory(At("other"));
    fs::create_directory(At(".dotfolder"));

    PFile folder(fRoot.c_str(), PFile::kReadOnly);
    auto files = folder.GetFiles(PString("*.txt"), false);
    EXPECT_EQ(Texts(*files), (std::set<std::string>{"a.txt", "B.TXT", "notatxt"}));

    auto full = folder.GetFiles(PString("*"), true);
    // The four are a.txt, B.TXT, notatxt and a.tx. The dot file and the three folders are left out
    // even for a pattern that accepts any name.
    EXPECT_EQ(full->CountItems(), 4);
    EXPECT_TRUE(Texts(*full).count(At("a.tx")) == 1);

    auto folders = folder.GetFolders(false);
    EXPECT_EQ(Texts(*folders), (std::set<std::string>{"sub.txt", "other"}));
    EXPECT_TRUE(folder.IncludesFolders());

    PFile other(At("other").c_str(), PFile::kReadOnly);
    EXPECT_FALSE(other.IncludesFolders());
    char name[PFile::kMaxNameBuffer];
    EXPECT_EQ(other.FindFirst(name, nullptr, nullptr), -1);
}

TEST_F(PFileTest, FindNextContinuesTheWalkWithItsPattern)
{
    for (char const* name : {"one.wav", "two.WAV", "three.aif"})
        WriteText(At(name), "x");
    PFile folder(fRoot.c_str(), PFile::kReadOnly);
    char name[PFile::kMaxNameBuffer];
    // Starts with the wrong answer, so the check in the first pass proves that FindFirst() wrote
    // the flag.
    bool isFolder = true;
    std::set<std::string> seen;
    // FindNext() takes no pattern, so the handle has to remember the one given to FindFirst(). If
    // it did not, three.aif would turn up in the set.
    for (int result = folder.FindFirst(name, "*.wav", &isFolder); result == 0;
         result = folder.FindNext(name, &isFolder)) {
        seen.insert(name);
        EXPECT_FALSE(isFolder);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"one.wav", "two.WAV"}));

    // A walk started without a pattern accepts every entry.
    seen.clear();
    // Reuses the same handle, so this also proves that a new FindFirst() restarts the walk and
    // drops the earlier "*.wav"; otherwise only two names would come back.
    for (int result = folder.FindFirst(name, nullptr, nullptr); result == 0;
         result = folder.FindNext(name, nullptr))
        seen.insert(name);
    EXPECT_EQ(seen.size(), 3u);
}

// One row for either matching suite. Pattern and text are both plain strings, so swapping them in
// a row compiles without a warning.
struct MatchCase {
    char const* name;
    char const* pattern;
    char const* text;
    bool matches;
};

class FilespecTest : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(FilespecTest, MatchesSuffix)
{
    EXPECT_EQ(PFile::FilespecIsValidForFilename(GetParam().pattern, GetParam().text),
              GetParam().matches);
}

// Only the end of the name counts, without regard to case. A leading "*." is dropped with its dot,
// so "*.txt" compares "txt" and accepts "notatxt", while "tx" is too short to hold it. Without the
// star the dot is compared: ".aif" against the last four characters of "x.aiff", which are "aiff",
// fails.
INSTANTIATE_TEST_SUITE_P(Cases, FilespecTest,
                         ::testing::Values(MatchCase{"StarDot", "*.txt", "a.txt", true},
                                           MatchCase{"DotNotCompared", "*.txt", "notatxt", true},
                                           MatchCase{"CaseFolded", "*.txt", "A.TXT", true},
                                           MatchCase{"WrongSuffix", "*.txt", "a.tx", false},
                                           MatchCase{"ShorterThanSuffix", "*.txt", "tx", false},
                                           MatchCase{"StarAlone", "*", "anything", true},
                                           MatchCase{"StarWithoutDot", "*wav", "loop.wav", true},
                                           MatchCase{"PlainSuffix", ".aif", "x.AIF", true},
                                           MatchCase{"PlainSuffixMismatch", ".aif", "x.aiff",
                                                     false}),
                         test_support::CaseNamer());

class WildcardTest : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(WildcardTest, MatchesWholeName)
{
    EXPECT_EQ(PFile::WildcardMatch(GetParam().pattern, GetParam().text), GetParam().matches);
}

// Here the pattern must cover the whole name, so "abc" does not match "abcd". A "?" stands for one
// character but not a dot, whereas "*" may cross dots, as in "my.song.wav", or stand for nothing,
// as in "a*b" with "ab". In "a*c*e" the two stars take "b" and "d".
INSTANTIATE_TEST_SUITE_P(Cases, WildcardTest,
                         ::testing::Values(MatchCase{"QuestionMark", "a?c", "abc", true},
                                           MatchCase{"QuestionMarkNotDot", "a?c", "a.c", false},
                                           MatchCase{"StarSuffixFolded", "*.wav", "x.WAV", true},
                                           MatchCase{"StarSuffixDottedName", "*.wav", "my.song.wav",
                                                     true},
                                           MatchCase{"StarSuffixMismatch", "*.wav", "x.aif", false},
                                           MatchCase{"TrailingStar", "ab*", "abcdef", true},
                                           MatchCase{"StarMatchesEmpty", "a*b", "ab", true},
                                           MatchCase{"InnerRun", "a*c*e", "abcde", true},
                                           MatchCase{"WholeNameRequired", "abc", "abcd", false},
                                           MatchCase{"ShortName", "abcd", "abc", false},
                                           MatchCase{"EmptyBoth", "", "", true}),
                         test_support::CaseNamer());

// --- Creating -------------------------------------------------------------------------

TEST_F(PFileTest, CreatesFilesFoldersAndLinksInAFolder)
{
    PFile folder(fRoot.c_str(), PFile::kReadWrite);
    PFile created;
    ASSERT_EQ(folder.CreateFile("new.txt", &created), 0);
    EXPECT_TRUE(created.IsFile());
    // The handle filled in by CreateFile() is already open for writing.
    EXPECT_EQ(created.Write("abc", 3), 3);
    EXPECT_EQ(ReadText(At("new.txt")), "abc");

    PFile sub;
    ASSERT_EQ(folder.CreateDir("sub", &sub), 0);
    EXPECT_TRUE(sub.IsDirectory());
    // An existing folder is an error here, unlike in CreateFullPath(), which accepts one.
    EXPECT_EQ(folder.CreateDir("sub", nullptr), -1);

    PFile link;
    ASSERT_EQ(folder.CreateLink("link", &created, &link), 0);
    EXPECT_TRUE(fs::is_symlink(At("link")));
    // The link stores the full path of the target handle, not a path relative to the folder.
    EXPECT_EQ(fs::read_symlink(At("link")).string(), At("new.txt"));
    EXPECT_EQ(folder.CreateLink("other", nullptr, nullptr), -1);
}

TEST_F(PFileTest, CreateFullPathMakesEveryMissingFolder)
{
    const std::string deep = At("one/two/three");
    EXPECT_EQ(PFile::CreateFullPath(deep.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(deep));
    // Existing paths and a trailing slash change nothing.
    EXPECT_EQ(PFile::CreateFullPath((deep + "/").c_str()), 0);
    EXPECT_EQ(PFile::CreateFullPath(fRoot.c_str()), 0);
    EXPECT_EQ(Names(At("one")), (std::set<std::string>{"two"}));
}

TEST_F(PFileTest, MakeUniqueFilenameSkipsEveryExistingName)
{
    PString free(At("Song.vaxo").c_str());
    PFile::MakeUniqueFilename(free);
    EXPECT_STREQ(free.String(), At("Song.vaxo").c_str());

    WriteText(At("Song.vaxo"), "x");
    // The string is edited in place, and the number goes before the extension so that the file
    // keeps its type.
    PString taken(At("Song.vaxo").c_str());
    PFile::MakeUniqueFilename(taken);
    EXPECT_STREQ(taken.String(), At("Song(1).vaxo").c_str());

    // A dangling link cannot be opened but is taken all the same: choosing
    // it would replace the link.
    fs::create_symlink(At("nowhere"), At("Song(1).vaxo"));
    // Starts again from the plain name: "Song.vaxo" is a file and "Song(1).vaxo" a dangling link,
    // so the first free number is 2.
    PString again(At("Song.vaxo").c_str());
    PFile::MakeUniqueFilename(again);
    EXPECT_STREQ(again.String(), At("Song(2).vaxo").c_str());

    // The only dot is in the folder's name. Searching the whole path for the extension would put
    // the number into "dir.d" and point to a folder that does not exist.
    fs::create_directory(At("dir.d"));
    WriteText(At("dir.d/plain"), "x");
    PString plain(At("dir.d/plain").c_str());
    PFile::MakeUniqueFilename(plain);
    EXPECT_STREQ(plain.String(), At("dir.d/plain(1)").c_str());
}

// --- Removing ---------------------------------------------------------------------------

TEST_F(PFileTest, RemoveAllEntriesRemovesLinksWithoutFollowingThem)
{
    // This tree lies beside the folder to be emptied and is reachable from it only through links.
    // Any loss here means that a link was followed.
    fs::create_directories(At("outside/inner"));
    WriteText(At("outside/keep.txt"), "keep");
    WriteText(At("outside/inner/deep.txt"), "deep");
    WriteText(At("outside-file"), "file");

    fs::create_directories(At("victim/sub/subsub"));
    WriteText(At("victim/a"), "a");
    WriteText(At("victim/sub/b"), "b");
    WriteText(At("victim/sub/subsub/c"), "c");
    fs::create_directory_symlink(At("outside"), At("victim/folder-link"));
    // A second link one level down, because the recursive step must treat links the same way as
    // the top level.
    fs::create_directory_symlink(At("outside"), At("victim/sub/nested-link"));
    fs::create_symlink(At("outside-file"), At("victim/file-link"));
    fs::create_symlink(At("nowhere"), At("victim/dangling"));

    PFile victim(At("victim").c_str(), PFile::kReadWrite);
    ASSERT_TRUE(victim.IsDirectory());
    // With a null argument the handle empties its own folder. The folder itself stays; only its
    // content goes.
    EXPECT_EQ(victim.RemoveAllEntries(nullptr), 0);

    EXPECT_TRUE(fs::is_directory(At("victim")));
    EXPECT_TRUE(Names(At("victim")).empty());
    EXPECT_EQ(ReadText(At("outside/keep.txt")), "keep");
    EXPECT_EQ(ReadText(At("outside/inner/deep.txt")), "deep");
    EXPECT_EQ(ReadText(At("outside-file")), "file");

    WriteText(At("plain"), "x");
    PFile file(At("plain").c_str(), PFile::kReadWrite);
    EXPECT_EQ(victim.RemoveAllEntries(&file), -1);
    PFile missing(At("missing").c_str(), PFile::kReadOnly);
    // Only failure is required here, not a particular status.
    EXPECT_NE(missing.RemoveAllEntries(nullptr), 0);
}

TEST_F(PFileTest, RemoveDeletesFilesAndEmptyFoldersOnly)
{
    WriteText(At("file"), "x");
    PFile file(At("file").c_str(), PFile::kReadWrite);
    EXPECT_EQ(file.Remove(), 0);
    // Removing also closes the handle, which is why a second Remove() reports kStatusFileNotOpen
    // and not a failed deletion.
    EXPECT_FALSE(file.DoesExist());
    EXPECT_FALSE(fs::exists(At("file")));
    EXPECT_EQ(file.Remove(), kStatusFileNotOpen);

    fs::create_directories(At("full/inside"));
    PFile full(At("full").c_str(), PFile::kReadOnly);
    // Remove() does not recurse: a folder with content is refused and left whole.
    // RemoveAllEntries() is the call that empties one.
    EXPECT_EQ(full.Remove(), -1);
    EXPECT_TRUE(fs::exists(At("full/inside")));
    PFile empty(At("full/inside").c_str(), PFile::kReadOnly);
    EXPECT_EQ(empty.Remove(), 0);
    EXPECT_FALSE(fs::exists(At("full/inside")));
}

// --- Renaming and moving -----------------------------------------------------------------

TEST_F(PFileTest, RenameKeepsFolderAndReopensReadWrite)
{
    WriteText(At("old.txt"), "content");
    // Opened read-only on purpose, so that the successful write further down can only come from
    // the re-open done by Rename().
    PFile file(At("old.txt").c_str(), PFile::kReadOnly);
    ASSERT_EQ(file.Rename("new.txt"), 0);
    EXPECT_STREQ(file.Path().String(), At("new.txt").c_str());
    EXPECT_FALSE(fs::exists(At("old.txt")));
    EXPECT_EQ(ReadText(At("new.txt")), "content");
    // The re-opened handle stands at the start, so the one byte replaces "c" and the rest of the
    // text stays.
    EXPECT_EQ(file.Write("C", 1), 1); // re-opened read-write
    EXPECT_EQ(ReadText(At("new.txt")), "Content");

    EXPECT_EQ(file.Rename(""), -1);
    EXPECT_EQ(file.Rename(nullptr), -1);
}

TEST_F(PFileTest, RenameOfRelativePathRenamesInCurrentFolder)
{
    // The current folder belongs to the whole process, so it is put back before the results are
    // checked. The existence test uses relative names and therefore has to run before that.
    const fs::path previous = fs::current_path();
    fs::current_path(fRoot);
    WriteText("plain", "x");
    PFile file("plain", PFile::kReadWrite);
    const int result = file.Rename("renamed");
    const bool moved = fs::exists("renamed") && !fs::exists("plain");
    fs::current_path(previous);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(moved);
}

// A fixed-size name buffer would cut a long name to a prefix; when a file of
// that prefix exists, the rename would replace it.
TEST_F(PFileTest, LongNamesAreNeverCutOntoAnotherFile)
{
    const std::string longLeaf(200, 'L');
    // The bystanders carry the names that would remain if a 128-byte or 160-byte buffer, one byte
    // of it for the terminator, cut the long name.
    const std::string prefix127(127, 'L');
    const std::string prefix159(159, 'L');
    fs::create_directories(At("from"));
    fs::create_directories(At("to"));
    WriteText(At("from/" + longLeaf), "moved");
    WriteText(At("to/" + prefix127), "bystander");
    WriteText(At("to/" + prefix159), "bystander");

    PFile file(At("from/" + longLeaf).c_str(), PFile::kReadOnly);
    // A null name keeps the leaf, and the trailing slash must not end up doubled in the resulting
    // path.
    ASSERT_EQ(file.MoveTo((At("to") + "/").c_str(), nullptr), 0);
    EXPECT_STREQ(file.Path().String(), At("to/" + longLeaf).c_str());
    EXPECT_EQ(ReadText(At("to/" + longLeaf)), "moved");
    EXPECT_EQ(ReadText(At("to/" + prefix127)), "bystander");
    EXPECT_EQ(ReadText(At("to/" + prefix159)), "bystander");

    const std::string otherLong(220, 'M');
    WriteText(At("to/" + std::string(127, 'M')), "bystander");
    ASSERT_EQ(file.Rename(otherLong.c_str()), 0);
    EXPECT_EQ(ReadText(At("to/" + otherLong)), "moved");
    EXPECT_EQ(ReadText(At("to/" + std::string(127, 'M'))), "bystander");

    // A name the file system cannot hold is refused, not shortened.
    const std::string tooLong(300, 'N');
    // 300 bytes exceed the 255 that common file systems allow for one name. After the refusal the
    // file must still be there under its former name.
    EXPECT_EQ(file.Rename(tooLong.c_str()), -1);
    EXPECT_EQ(ReadText(At("to/" + otherLong)), "moved");
    // The four are the 'L' names of 127 and 159 characters, the 'M' name of 127, and the moved
    // file, now 220 long. A stray shortened name would raise the count.
    EXPECT_EQ(Names(At("to")).size(), 4u);
}

// --- Static helpers ----------------------------------------------------------------------

TEST_F(PFileTest, FileInfoAndFolderTestFollowLinks)
{
    WriteText(At("seven"), "1234567");
    fs::create_directory(At("dir"));
    fs::create_directory_symlink(At("dir"), At("dir-link"));

    // Starts with a value that is neither answer, so a result that was never written cannot pass
    // for "not a folder".
    int isFolder = -1;
    long long size = -1;
    unsigned int changed = 0;
    unsigned int modified = 0;
    ASSERT_TRUE(PFile::GetFileInfo(At("seven").c_str(), &isFolder, &size, &changed, &modified));
    EXPECT_EQ(isFolder, 0);
    EXPECT_EQ(size, 7);
    EXPECT_GT(modified, 0u);
    // The outputs a caller does not need may be null. The link to a folder is reported as a
    // folder.
    ASSERT_TRUE(PFile::GetFileInfo(At("dir-link").c_str(), &isFolder, nullptr, nullptr, nullptr));
    EXPECT_EQ(isFolder, 1);
    EXPECT_FALSE(PFile::GetFileInfo(At("missing").c_str(), &isFolder, nullptr, nullptr, nullptr));
    EXPECT_FALSE(PFile::GetFileInfo(nullptr, nullptr, nullptr, nullptr, nullptr));

    EXPECT_TRUE(PFile::IsDirectory(At("dir-link").c_str()));
    EXPECT_FALSE(PFile::IsDirectory(At("seven").c_str()));
    EXPECT_FALSE(PFile::IsDirectory(nullptr));
}

TEST_F(PFileTest, CopyOneFileNeverReplacesAndLeavesNoTemporaryFile)
{
    fs::create_directory(At("target"));
    WriteText(At("song.vaxo"), "patch data");
    // A mode with group read but nothing for others, so a copy made with ordinary default
    // permissions would be noticed.
    ASSERT_EQ(chmod(At("song.vaxo").c_str(), 0640), 0);
    ASSERT_TRUE(PFile::CopyOneFile(At("song.vaxo").c_str(), At("target").c_str()));
    EXPECT_EQ(ReadText(At("target/song.vaxo")), "patch data");
    EXPECT_EQ(fs::status(At("target/song.vaxo")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // Same length as the old text, so only the content can show whether the second copy replaced
    // the first.
    WriteText(At("song.vaxo"), "newer data");
    EXPECT_FALSE(PFile::CopyOneFile(At("song.vaxo").c_str(), At("target").c_str()));
    EXPECT_EQ(ReadText(At("target/song.vaxo")), "patch data");
    EXPECT_FALSE(PFile::CopyOneFile(At("missing").c_str(), At("target").c_str()));
    EXPECT_FALSE(PFile::CopyOneFile(At("target").c_str(), fRoot.c_str()));
    // Looks at the folder after the successful copy and the refused ones, so a temporary file left
    // by any of them would appear as a second name.
    EXPECT_EQ(Names(At("target")), (std::set<std::string>{"song.vaxo"}));
}

TEST_F(PFileTest, CopyOneFolderCopiesUnderLeafName)
{
    fs::create_directories(At("source"));
    WriteText(At("source/a"), "a");
    WriteText(At("source/b"), "b");
    fs::create_directory(At("target"));
    // The trailing slash must not produce an empty leaf name: the files have to arrive in
    // "target/source", not directly in "target".
    ASSERT_TRUE(PFile::CopyOneFolder((At("source") + "/").c_str(), At("target").c_str()));
    EXPECT_EQ(Names(At("target/source")), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(ReadText(At("target/source/b")), "b");
    // The copy exists now: copying again reports the error.
    EXPECT_FALSE(PFile::CopyOneFolder(At("source").c_str(), At("target").c_str()));
}

} // namespace
