/*
 * Checks the opening and reading of files against real entries in a temporary folder. Each test
 * makes its entries, opens them by path, and compares the returned status and the reported fields
 * with what the entry really is. A successful open hands over a descriptor that the test closes
 * itself, while a refused one must leave -1 behind. Some output variables start with a stale 99,
 * so that a call which fails to set them is noticed.
 */
#include "framework/UtilityKit/PReadFile.h"

#include "framework/KernelKit/PStatus.h"

#include "tests/support/HostileFiles.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

class PReadFileTest : public testing::Test
{
protected:
    void WriteText(std::string const& path, std::string const& text)
    {
        // The unnamed stream is destroyed at the end of the statement, so the text is flushed and
        // the file closed before a test opens the path.
        std::ofstream(path, std::ios::binary) << text;
    }

    test_support::TempFolder fTemp{"preadfile"};
};

// Whatever the flags, only a regular file (in blocking mode) is kept, or a
// folder when asked for; everything else is refused at once and leaves nothing
// open, with the open's own error where the open itself failed.
TEST_F(PReadFileTest, OpenKeepsRegularFilesAndFoldersOnlyAndNeverWaits)
{
    WriteText(fTemp.At("plain"), "12345");
    // chmod ignores the umask, so the mode compared below is exactly 0640.
    ASSERT_EQ(chmod(fTemp.At("plain").c_str(), 0640), 0);
    ASSERT_TRUE(test_support::MakeHostileEntry(fTemp.At("fifo"), test_support::HostileEntry::kFifo));
    ASSERT_TRUE(
        test_support::MakeHostileEntry(fTemp.At("device"), test_support::HostileEntry::kDevice));
    ASSERT_TRUE(
        test_support::MakeHostileEntry(fTemp.At("folder"), test_support::HostileEntry::kFolder));
    struct Case {
        char const* name;
        int flags;
        bool keepFolder;
        int status;
        int openError;
    };
    // openError is set only where open() itself fails. A folder opened with O_RDONLY opens and is
    // then refused, giving 0, while O_RDWR makes open() fail with EISDIR. "plain/below" uses a
    // regular file as a folder, so ENOTDIR also has to map to kStatusEntryNotFound.
    const Case cases[] = {
        {"plain", O_RDONLY, false, 0, 0},
        {"plain", O_RDWR, false, 0, 0},
        {"fifo", O_RDONLY, false, kStatusNotARegularFile, 0},
        {"fifo", O_RDWR | O_CREAT, false, kStatusNotARegularFile, 0},
        {"device", O_RDONLY, true, kStatusNotARegularFile, 0},
        {"folder", O_RDONLY, false, kStatusIsAFolder, 0},
        {"folder", O_RDONLY, true, 0, 0},
        {"folder", O_RDWR, true, kStatusIsAFolder, EISDIR},
        {"missing", O_RDONLY, false, kStatusEntryNotFound, ENOENT},
        {"plain/below", O_RDONLY, false, kStatusEntryNotFound, ENOTDIR},
        {"", O_RDONLY, false, kStatusEntryNotFound, ENOENT},
    };
    // Opening a fifo for reading without a writer waits unless O_NONBLOCK is set, so the loop runs
    // under a time limit and a hang shows up as a failed expectation.
    const bool finished = test_support::FinishesWithin(
        [&] {
            for (Case const& c : cases) {
                SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
                const std::string path = c.name[0] != '\0' ? fTemp.At(c.name) : "";
                POpenedFile file;
                file.descriptor = 99;
                EXPECT_EQ(p_open_file(path.c_str(), c.flags, 0, c.keepFolder, &file), c.status);
                EXPECT_EQ(file.openError, c.openError);
                if (c.status != 0) {
                    EXPECT_EQ(file.descriptor, -1);
                    continue;
                }
                ASSERT_GE(file.descriptor, 0);
                EXPECT_NE(fcntl(file.descriptor, F_GETFD) & FD_CLOEXEC, 0);
                EXPECT_EQ(file.isFolder, std::string(c.name) == "folder");
                if (!file.isFolder) {
                    // O_NONBLOCK must be off again on a file that is kept, since the caller
                    // expects ordinary blocking reads.
                    EXPECT_EQ(fcntl(file.descriptor, F_GETFL) & O_NONBLOCK, 0);
                    EXPECT_EQ(file.size, 5);
                    EXPECT_EQ(file.mode, 0640u);
                }
                close(file.descriptor);
            }
        },
        {fTemp.At("fifo")});
    EXPECT_TRUE(finished);

    POpenedFile file;
    EXPECT_EQ(p_open_file(nullptr, O_RDONLY, 0, false, &file), -1);
    EXPECT_EQ(p_open_file(fTemp.At("plain").c_str(), O_RDONLY, 0, false, nullptr), -1);
}

TEST_F(PReadFileTest, OpenCreatesWithTheGivenMode)
{
    // A umask such as 027 would turn 0604 into 0600. The old mask is put back before the
    // assertion, because a failing ASSERT returns at once and would leave the whole process with
    // mask 0.
    const mode_t previous = umask(0);
    POpenedFile file;
    const int status =
        p_open_file(fTemp.At("new").c_str(), O_RDWR | O_CREAT, 0604, false, &file);
    umask(previous);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(file.size, 0);
    EXPECT_EQ(file.mode, 0604u);
    close(file.descriptor);
}

// The whole read fails on a file shorter than asked; the prefix read takes
// what there is, from the start whatever the descriptor's position.
TEST_F(PReadFileTest, PrefixReadStopsAtTheEndWhereTheWholeReadFails)
{
    WriteText(fTemp.At("short"), "abc");
    int descriptor = -1;
    long long size = 0;
    ASSERT_EQ(p_open_file_for_reading(fTemp.At("short").c_str(), 100, &descriptor, &size), 0);
    // From position 2, a read that followed the descriptor's position would return only "c".
    ASSERT_EQ(lseek(descriptor, 2, SEEK_SET), 2);
    char bytes[8] = {};
    std::size_t done = 99;
    EXPECT_EQ(p_read_file_prefix(descriptor, bytes, sizeof bytes, &done), 0);
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(std::string(bytes, done), "abc");
    EXPECT_EQ(p_read_file_bytes(descriptor, bytes, sizeof bytes), kStatusCannotRead);
    EXPECT_EQ(p_read_file_bytes(descriptor, bytes, 3), 0);
    close(descriptor);

    // done still holds 3 from the earlier read, so the 0 below shows that a failed read resets it.
    EXPECT_EQ(p_read_file_prefix(-1, bytes, sizeof bytes, &done), kStatusCannotRead);
    EXPECT_EQ(done, 0u);
}

} // namespace
