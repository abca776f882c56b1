/*
 * Writes messages through print_log_message_full and compares the log file, the captured standard
 * output and the returned status with exact expectations. The fixture gives each test a fresh log
 * folder, against which bare file names are resolved, and clears that setting afterwards. Tables
 * cover the destinations and line ends; single tests cover times, file rights, links, deletion,
 * unusable names and overlong text.
 */
#include "framework/KernelKit/PLogFile.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Through a pointer the format is not checked at compile time, which lets
// the tables pass formats as data (the empty one included).
int (*const LogThrough)(int, const char*, signed char, const char*, ...) = print_log_message_full;

class PLogFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fFolder = fTemp.Path();
        // A fatal failure here makes GoogleTest skip the test body, so nothing is logged without a
        // folder.
        ASSERT_FALSE(fFolder.empty());
        p_set_log_folder(fFolder.c_str());
    }

    void TearDown() override
    {
        // The setting outlives the fixture, while the folder is removed with fTemp; a later test
        // must not inherit it.
        p_set_log_folder(nullptr);
    }

    std::string PathOf(const char* name) const { return fFolder + "/" + name; }

    // lstat looks at the entry itself, so even a link with no target counts as existing.
    static bool Exists(const std::string& path)
    {
        struct stat info {
        };
        return lstat(path.c_str(), &info) == 0;
    }

    // A file that cannot be opened gives an empty text, the same as an empty file.
    static std::string Contents(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    test_support::TempFolder fTemp{"vaxo-log"};
    std::string fFolder;
};

struct DestinationCase {
    const char* label;
    int destination;
    bool toFile;
    bool toStandardOutput;
};

// GoogleTest finds this by argument type and prints the label instead of the raw bytes of the
// struct.
void PrintTo(const DestinationCase& destinationCase, std::ostream* out)
{
    *out << destinationCase.label;
}

class PLogFileDestinationTest : public PLogFileTest,
                                public ::testing::WithParamInterface<DestinationCase>
{
};

TEST_P(PLogFileDestinationTest, LineGoesWhereTheDestinationSays)
{
    const DestinationCase& param = GetParam();
    // Capturing has to start before the call and end before the checks, so that their own messages
    // are not swallowed.
    testing::internal::CaptureStdout();
    const int status = print_log_message_full(param.destination, "vaxo.log", kLogNoTime,
                                              "voice %d of %s", 7, "lead");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(printed, param.toStandardOutput ? "voice 7 of lead\n" : "");
    if (param.toFile)
        EXPECT_EQ(Contents(PathOf("vaxo.log")), "voice 7 of lead\n");
    else
        EXPECT_FALSE(Exists(PathOf("vaxo.log")));
}

// Values outside the named ones are settled too: -3 acts as standard output alone, and 9 as both.
INSTANTIATE_TEST_SUITE_P(
    Destinations, PLogFileDestinationTest,
    ::testing::Values(DestinationCase{"Negative", -3, false, true},
                      DestinationCase{"StandardOutput", kLogToStandardOutput, false, true},
                      DestinationCase{"File", kLogToFile, true, false},
                      DestinationCase{"Both", kLogToFileAndStandardOutput, true, true},
                      DestinationCase{"AboveTwo", 9, true, true}),
    [](const auto& nameInfo) { return std::string(nameInfo.param.label); });

struct LineEndCase {
    const char* label;
    const char* format;
    const char* argument;
    const char* expected;
};

void PrintTo(const LineEndCase& lineEndCase, std::ostream* out)
{
    *out << lineEndCase.label;
}

class PLogFileLineEndTest : public PLogFileTest, public ::testing::WithParamInterface<LineEndCase>
{
};

// The format's own last character decides, not the formatted text's.
TEST_P(PLogFileLineEndTest, LineFeedIsAddedUnlessTheFormatEndsALine)
{
    const LineEndCase& param = GetParam();
    // The argument is passed even when the format has no place for it; printf-style formatting
    // ignores surplus arguments.
    ASSERT_EQ(LogThrough(kLogToFile, "vaxo.log", kLogNoTime, param.format, param.argument), 0);
    EXPECT_EQ(Contents(PathOf("vaxo.log")), param.expected);
}

// With %s and an argument ending in a line feed, the format's last character is s, so a second
// line feed follows.
INSTANTIATE_TEST_SUITE_P(
    Formats, PLogFileLineEndTest,
    ::testing::Values(LineEndCase{"Plain", "text", "", "text\n"},
                      LineEndCase{"EndsInLineFeed", "text\n", "", "text\n"},
                      LineEndCase{"EndsInCarriageReturn", "text\r", "", "text\r"},
                      LineEndCase{"Empty", "", "", "\n"},
                      LineEndCase{"ArgumentEndsInLineFeed", "%s", "text\n", "text\n\n"}),
    [](const auto& nameInfo) { return std::string(nameInfo.param.label); });

// Units outside the named ones are covered as well: 5 counts microseconds like the line before it,
// and -1 leaves the time out.
TEST_F(PLogFileTest, TimedLinesCarryTheElapsedTime)
{
    ASSERT_EQ(print_log_message_full(kLogToFile, "vaxo.log", kLogSeconds, "first"), 0);
    ASSERT_EQ(print_log_message_full(kLogToFile, "vaxo.log", kLogMicroseconds, "second"), 0);
    ASSERT_EQ(print_log_message_full(kLogToFile, "vaxo.log", 5, "third"), 0);
    ASSERT_EQ(print_log_message_full(kLogToFile, "vaxo.log", -1, "fourth"), 0);

    const std::string text = Contents(PathOf("vaxo.log"));
    long long whole = 0;
    // Kept as text of four digits and a terminator, because a number would lose leading zeros:
    // .0042 would come back as 42.
    char fraction[5] = {};
    long long second = 0;
    long long third = 0;
    // White space in a sscanf format matches any amount of it, line feeds included, so this only
    // extracts the values and cannot prove the layout.
    ASSERT_EQ(std::sscanf(text.c_str(), "%lld.%4[0-9] first %lld second %lld third", &whole, fraction,
                          &second, &third),
              4)
        << text;
    // The exact layout: seconds with four decimals, then microseconds.
    ASSERT_EQ(text, std::to_string(whole) + "." + fraction + " first\n" + std::to_string(second) +
                        " second\n" + std::to_string(third) + " third\nfourth\n");
    ASSERT_EQ(std::strlen(fraction), 4u);
    const double seconds = std::stod(std::to_string(whole) + "." + fraction);
    // A first line at 0.0042 seconds becomes 4200 and must not exceed the second line's
    // microseconds. The added 1 leaves room for floating-point rounding.
    EXPECT_LE(seconds * 1e6, double(second) + 1.0); // the clock only goes forward
    EXPECT_LE(second, third);
}

TEST_F(PLogFileTest, NewFileIsForItsOwnerOnly)
{
    // With no mask, the rights seen are those the logger asked for; a strict mask such as 077
    // could hide a too generous request. The mask belongs to the process and is put back before
    // any check can end the test.
    const mode_t previous = umask(0);
    const int status = print_log_message_full(kLogToFile, "vaxo.log", kLogNoTime, "private");
    umask(previous);
    ASSERT_EQ(status, 0);
    struct stat info {
    };
    ASSERT_EQ(stat(PathOf("vaxo.log").c_str(), &info), 0);
    // 07777 drops the file type bits, leaving read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(PLogFileTest, LinkInPlaceOfTheFileIsNotFollowed)
{
    {
        // The inner scope closes the stream, so the text is on disk before the link is tried.
        std::ofstream target(PathOf("target.txt"));
        target << "keep";
    }
    ASSERT_EQ(symlink(PathOf("target.txt").c_str(), PathOf("vaxo.log").c_str()), 0);
    // The call has to report failure, and the target must keep its old text.
    EXPECT_NE(print_log_message_full(kLogToFile, "vaxo.log", kLogNoTime, "redirected"), 0);
    EXPECT_EQ(Contents(PathOf("target.txt")), "keep");
}

TEST_F(PLogFileTest, LinesAppendAndDeleteRemovesTheFile)
{
    ASSERT_EQ(print_log_message_full(kLogToFile, "vaxo.log", kLogNoTime, "one"), 0);
    // A name with a folder part is used as it is.
    ASSERT_EQ(print_log_message_full(kLogToFile, PathOf("vaxo.log").c_str(), kLogNoTime, "two"), 0);
    EXPECT_EQ(Contents(PathOf("vaxo.log")), "one\ntwo\n");
    // The bare name is resolved in the log folder just as for writing, so it removes the file both
    // lines went to.
    EXPECT_EQ(delete_log_file("vaxo.log"), 0);
    EXPECT_FALSE(Exists(PathOf("vaxo.log")));
    // Nothing is left to delete, which counts as a failure.
    EXPECT_NE(delete_log_file("vaxo.log"), 0);
}

TEST_F(PLogFileTest, FileNameThatCannotBeResolvedFailsButStillPrints)
{
    // Undoes the folder from SetUp, leaving a bare name with nowhere to go.
    p_set_log_folder(nullptr);
    testing::internal::CaptureStdout();
    EXPECT_NE(print_log_message_full(kLogToFileAndStandardOutput, "vaxo.log", kLogNoTime, "a"), 0);
    EXPECT_NE(print_log_message_full(kLogToFileAndStandardOutput, nullptr, kLogNoTime, "b"), 0);
    EXPECT_NE(print_log_message_full(kLogToFileAndStandardOutput, "", kLogNoTime, "c"), 0);
    // The file part fails in all three calls, yet each message is printed; the nonzero status does
    // not mean that nothing came out.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\nb\nc\n");
    EXPECT_NE(delete_log_file("vaxo.log"), 0);
    EXPECT_NE(delete_log_file(nullptr), 0);
    EXPECT_FALSE(Exists(PathOf("vaxo.log")));
}

TEST_F(PLogFileTest, OverlongMessageIsCutAndStillEndsTheLine)
{
    // The text must be longer than kLogLineCapacity for the cut to happen.
    const std::string longText(200000, 'x');
    ASSERT_EQ(print_log_message_full(kLogToFile, "vaxo.log", kLogSeconds, "%s", longText.c_str()),
              0);
    const std::string text = Contents(PathOf("vaxo.log"));
    ASSERT_FALSE(text.empty());
    EXPECT_LE(text.size(), size_t(kLogLineCapacity));
    // The limit covers time, text and line feed together. Falling less than 64 bytes short of it
    // shows that the message was cut near the end, not dropped.
    EXPECT_GT(text.size(), size_t(kLogLineCapacity) - 64);
    EXPECT_EQ(text.back(), '\n');
    // The first line feed is also the last character, so the cut leaves exactly one line.
    EXPECT_EQ(text.find('\n'), text.size() - 1);
}

} // namespace
