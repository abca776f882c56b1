/*
 * Drives a MemoryStream through its VST3-style calls (read, write, seek, tell) and through its
 * file calls, checking the result codes, the byte counts and the position after success and after
 * refusal. The stream is one byte vector with one position that reads, writes and seeks share, so
 * the tests put it in a known place first and then look at Bytes() and Position(). A refused seek
 * or write must leave both as they were, while a failed ReadFile must empty the stream. The file
 * tests work in a TempFolder of their own.
 */
#include "tools/VaxoHost/MemoryStream.h"

#include "framework/KernelKit/PStatus.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <vector>

using namespace vst3;
using test_support::HostileEntry;
using test_support::TempFolder;

// After the seek to 1, four of the five bytes remain, so a request for 8 succeeds with a count of
// 4. At the end a read still returns kResultOk, and only the count of 0 tells the caller that
// nothing is left.
TEST(MemoryStreamTest, ReadsWhatWasWrittenAndStopsAtTheEnd)
{
    MemoryStream stream;
    char text[] = "chunk";
    int32 count = -1;
    ASSERT_EQ(stream.write(text, 5, &count), kResultOk);
    EXPECT_EQ(count, 5);
    int64 position = -1;
    ASSERT_EQ(stream.seek(1, kIBSeekSet, &position), kResultOk);
    EXPECT_EQ(position, 1);
    char buffer[8] = {};
    ASSERT_EQ(stream.read(buffer, 8, &count), kResultOk);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(buffer, 4), "hunk");
    ASSERT_EQ(stream.read(buffer, 8, &count), kResultOk);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(stream.tell(&position), kResultOk);
    EXPECT_EQ(position, 5);
}

// The stream is empty, so 3 from the end is position 3. The seek alone is accepted without any
// bytes behind it; the one-byte write then has to produce four bytes, three zeros and the 'x'.
TEST(MemoryStreamTest, SeekPastTheEndThenWriteFillsTheGapWithZeros)
{
    MemoryStream stream;
    char byte = 'x';
    ASSERT_EQ(stream.seek(3, kIBSeekEnd, nullptr), kResultOk);
    ASSERT_EQ(stream.write(&byte, 1, nullptr), kResultOk);
    EXPECT_EQ(stream.Bytes(), (std::vector<uint8_t>{0, 0, 0, 'x'}));
}

struct SeekCase {
    const char* name;
    // The offset as passed to seek. It is 64 bits wide so that the table can hold both extremes of
    // the range.
    int64 pos;
    int32 mode;
    tresult result;
    int64 position; // afterwards; the stream holds 4 bytes and stands at 2
};

// What ctest lists beside the case's name (raw bytes otherwise).
void PrintTo(const SeekCase& seek, std::ostream* out)
{
    *out << "seek " << seek.pos << " in mode " << seek.mode << " gives " << seek.result << " at "
         << seek.position;
}

class MemoryStreamSeekTest : public testing::TestWithParam<SeekCase>
{
};

// Starting at 2 of 4 bytes keeps the start, the current position and the end apart, so a mode
// measured from the wrong origin lands on a different number.
TEST_P(MemoryStreamSeekTest, MovesOrRefusesWithoutMoving)
{
    MemoryStream stream;
    stream.SetBytes({1, 2, 3, 4});
    ASSERT_EQ(stream.seek(2, kIBSeekSet, nullptr), kResultOk);
    const SeekCase& seek = GetParam();
    EXPECT_EQ(stream.seek(seek.pos, seek.mode, nullptr), seek.result);
    EXPECT_EQ(stream.Position(), seek.position);
}

// The targets: CurrentBack is 2 - 2 = 0, EndBack is 4 - 1 = 3 and BeforeTheStart is 2 - 3 = -1,
// which is refused. Huge would overflow a signed 64-bit sum (2 + INT64_MAX), so the range has to
// be checked before adding. Refused rows expect the starting position 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryStreamSeekTest,
    testing::Values(SeekCase{"SetStart", 0, kIBSeekSet, kResultOk, 0},
                    SeekCase{"CurrentBack", -2, kIBSeekCur, kResultOk, 0},
                    SeekCase{"EndBack", -1, kIBSeekEnd, kResultOk, 3},
                    SeekCase{"BeforeTheStart", -3, kIBSeekCur, kInvalidArgument, 2},
                    SeekCase{"NegativeSet", -1, kIBSeekSet, kInvalidArgument, 2},
                    SeekCase{"Huge", INT64_MAX, kIBSeekCur, kInvalidArgument, 2},
                    SeekCase{"HugeNegative", INT64_MIN, kIBSeekEnd, kInvalidArgument, 2},
                    SeekCase{"UnknownMode", 0, 7, kInvalidArgument, 2}),
    [](const testing::TestParamInfo<SeekCase>& seekInfo) {
        return std::string(seekInfo.param.name);
    });

TEST(MemoryStreamTest, RefusesBadArgumentsAndGrowthPastTheLimit)
{
    MemoryStream stream;
    char byte = 0;
    // Starts at 9 so that the 0 expected below proves the failing call itself set the count.
    int32 count = 9;
    EXPECT_EQ(stream.read(nullptr, 1, &count), kInvalidArgument);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(stream.read(&byte, -1, nullptr), kInvalidArgument);
    EXPECT_EQ(stream.write(&byte, -1, nullptr), kInvalidArgument);
    EXPECT_EQ(stream.tell(nullptr), kInvalidArgument);
    // Standing exactly at the limit is allowed; one more byte would pass it. The refused write
    // must not have filled the gap with zeros either, hence the check for empty Bytes().
    ASSERT_EQ(stream.seek(MemoryStream::kMaxBytes, kIBSeekSet, nullptr), kResultOk);
    count = 9;
    EXPECT_EQ(stream.write(&byte, 1, &count), kOutOfMemory);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(stream.Bytes().empty());
}

TEST(MemoryStreamTest, FilesRoundTripThroughARename)
{
    TempFolder folder("memorystream");
    MemoryStream stream;
    stream.SetBytes({'V', 'a', 'x', 'o', 0, 255});
    const std::string path = folder.At("state.bin");
    ASSERT_EQ(stream.WriteFile(path.c_str()), 0);
    MemoryStream loaded;
    ASSERT_EQ(loaded.ReadFile(path.c_str()), 0);
    EXPECT_EQ(loaded.Bytes(), stream.Bytes());
    // Nothing but the file itself is left in the folder.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        entries++;
    EXPECT_EQ(entries, 1);

    EXPECT_NE(stream.WriteFile(folder.At("missing/state.bin").c_str()), 0);
    // This stream still holds the six bytes loaded above, so the empty result shows that a failed
    // read drops the old contents.
    EXPECT_EQ(loaded.ReadFile(folder.At("missing.bin").c_str()), kStatusEntryNotFound);
    EXPECT_TRUE(loaded.Bytes().empty());
}

// A FIFO would hold an open for reading until a writer comes, a device
// gives bytes without end: both are refused at once, and a folder too, and
// what was read before is gone.
TEST(MemoryStreamTest, ReadFileRefusesAFifoAFolderAndADeviceAtOnce)
{
    for (const HostileEntry entry : test_support::kHostileEntries) {
        SCOPED_TRACE(test_support::HostileEntryName(entry));
        TempFolder folder("memorystream");
        const std::string path = folder.At("entry.state");
        ASSERT_TRUE(test_support::MakeHostileEntry(path, entry));
        MemoryStream stream;
        stream.SetBytes({1, 2, 3});
        // Begins as 0, the value of a successful read, so the comparison below fails if the call
        // never stored a result.
        int status = 0;
        EXPECT_TRUE(
            test_support::FinishesWithin([&] { status = stream.ReadFile(path.c_str()); }, {path}));
        EXPECT_EQ(status,
                  entry == HostileEntry::kFolder ? kStatusIsAFolder : kStatusNotARegularFile);
        EXPECT_TRUE(stream.Bytes().empty());
        EXPECT_EQ(stream.Position(), 0);
    }
}

TEST(MemoryStreamTest, RefusesAFileAboveTheLimitWithoutReadingIt)
{
    TempFolder folder("memorystream");
    const std::string path = folder.At("huge.bin");
    const int descriptor = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(descriptor, 0);
    // Sparse: no disk space, but the size a reader would have to hold.
    ASSERT_EQ(ftruncate(descriptor, MemoryStream::kMaxBytes + 1), 0);
    // The file is one byte over the limit, the smallest size that must be refused.
    close(descriptor);
    MemoryStream stream;
    EXPECT_EQ(stream.ReadFile(path.c_str()), kStatusFileTooLarge);
    EXPECT_TRUE(stream.Bytes().empty());
}
