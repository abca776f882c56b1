/*
 * Checks the parts of PThread that need no running thread: status codes, refusal of incomplete
 * arguments, name trimming and the two mappings of the priority scale. No thread starts here, so
 * the results do not depend on privileges or timing. The tables feed parameterized tests, and
 * where a row has a label it becomes the test's name suffix.
 */
#include "framework/KernelKit/PThread.h"
#include "framework/KernelKit/PStatus.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace
{

// Only its address matters: it serves as a valid entry for threads that are never resumed.
int Noop(void*)
{
    return 0;
}

TEST(PThreadTest, StatusCodesKeepTheirValues)
{
    // Compared by callers and stored in data; bit 31 set, low bits as listed.
    EXPECT_EQ(kStatusBadValue, INT32_MIN + 0x6);
    // The offset fills the low bits under the sign bit: 0x11 gives the pattern 0x80000011, a
    // negative int.
    EXPECT_EQ(kStatusNotAllowed, INT32_MIN + 0x11);
    EXPECT_EQ(kStatusCancelled, INT32_MIN + 0x12);
    EXPECT_EQ(kStatusFileNotOpen, INT32_MIN + 0x6002);
    EXPECT_EQ(kStatusIsAFolder, INT32_MIN + 0x6004);
    EXPECT_EQ(kStatusNotAFolder, INT32_MIN + 0x6005);
}

// One row per way of leaving out the name, the entry or both; the label names the test, as name
// may be null.
struct MissingCase {
    const char* label;
    const char* name;
    PThread::Entry entry;
};

class PThreadMissingTest : public ::testing::TestWithParam<MissingCase>
{
};

TEST_P(PThreadMissingTest, ThreadWithoutNameOrEntryNeverStarts)
{
    PThread thread(GetParam().name, GetParam().entry, 10, nullptr);
    EXPECT_EQ(thread.Status(), kStatusBadValue);
    // Resume repeats the constructor's verdict instead of a general error, so a caller that checks
    // only Resume still learns the cause.
    EXPECT_EQ(thread.Resume(), kStatusBadValue);
    EXPECT_EQ(thread.ID(), 0u);
    EXPECT_EQ(thread.Kill(), kStatusNotAllowed);
    EXPECT_EQ(thread.WaitFor(), kStatusError);
    // None of the refused calls above may overwrite the stored reason.
    EXPECT_EQ(thread.Status(), kStatusBadValue);
}

INSTANTIATE_TEST_SUITE_P(Missing, PThreadMissingTest,
                         ::testing::Values(MissingCase{"NullName", nullptr, Noop},
                                           MissingCase{"NullEntry", "worker", nullptr},
                                           MissingCase{"Both", nullptr, nullptr}),
                         [](const auto& nameInfo) { return std::string(nameInfo.param.label); });

TEST(PThreadTest, EmptyFunctionObjectNeverStarts)
{
    // Braces are needed: with parentheses this line would declare a function named thread rather
    // than an object.
    PThread thread{std::function<void()>()};
    EXPECT_EQ(thread.Status(), kStatusBadValue);
    EXPECT_EQ(thread.ID(), 0u);
    EXPECT_EQ(thread.WaitFor(), kStatusError);
}

TEST(PThreadTest, UnstartedThreadCanBeNeitherKilledNorJoined)
{
    PThread thread("idle", Noop, 10, nullptr);
    EXPECT_EQ(thread.Status(), kStatusOk);
    EXPECT_EQ(thread.Kill(), kStatusNotAllowed);
    EXPECT_EQ(thread.WaitFor(), kStatusError);
    // The refused Kill and WaitFor leave no trace: the status is neither cancelled nor an error.
    EXPECT_EQ(thread.Status(), kStatusOk);
}

// given goes to the constructor, and kept is what Name() must return afterwards.
struct NameCase {
    const char* label;
    const char* given;
    const char* kept;
};

class PThreadNameTest : public ::testing::TestWithParam<NameCase>
{
};

// At most 31 bytes, never a split UTF-8 sequence ("\xC3\xA9" is e-acute).
TEST_P(PThreadNameTest, NameKeepsAtMost31BytesOnCharacterBoundary)
{
    PThread thread(GetParam().given, Noop, 10, nullptr);
    EXPECT_STREQ(thread.Name(), GetParam().kept);
}

// The cut rows count bytes: 26 letters and 5 digits make exactly 31. In TwoByteAcrossCut the first
// 30 bytes are plain and the two-byte character would fill bytes 31 and 32; only half of it fits,
// so all of it goes and 30 bytes stay.
INSTANTIATE_TEST_SUITE_P(
    Names, PThreadNameTest,
    ::testing::Values(
        NameCase{"Short", "looper", "looper"}, NameCase{"Empty", "", ""},
        NameCase{"Exactly31", "abcdefghijklmnopqrstuvwxyz01234", "abcdefghijklmnopqrstuvwxyz01234"},
        NameCase{"SixtyThree", "abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0",
                 "abcdefghijklmnopqrstuvwxyz01234"},
        NameCase{"TwoByteAcrossCut", "abcdefghijklmnopqrstuvwxyz0123\xC3\xA9",
                 "abcdefghijklmnopqrstuvwxyz0123"}),
    [](const auto& nameInfo) { return std::string(nameInfo.param.label); });

struct ScheduleCase {
    const char* label;
    int priority;
    // Passed in rather than asked of the system, so rows can cover maxima other than that of the
    // machine running the test.
    int roundRobinMax;
    PlatformThreadClass threadClass;
    int roundRobinPriority; // checked for kRoundRobin only
};

class PThreadScheduleTest : public ::testing::TestWithParam<ScheduleCase>
{
};

TEST_P(PThreadScheduleTest, PriorityScaleMapsToSchedulingClass)
{
    const ScheduleCase& c = GetParam();
    const PlatformThreadSchedule schedule = PThread::ScheduleFor(c.priority, c.roundRobinMax);
    EXPECT_EQ(schedule.threadClass, c.threadClass);
    // The other classes do not use a round-robin priority, so the 0 in their rows is a filler and
    // is not compared.
    if (c.threadClass == PlatformThreadClass::kRoundRobin) {
        EXPECT_EQ(schedule.roundRobinPriority, c.roundRobinPriority);
    }
}

// The classes do not simply rise with the number: 15 and 20 are interactive, yet 50 is default
// again, and so is 121, just past the top. Priority 110 gets 47 while the maximum is above 47, and
// otherwise two below the maximum: 48 gives 47, 47 gives 45, 31 gives 29. Priority 120 gets the
// maximum itself.
INSTANTIATE_TEST_SUITE_P(
    Scale, PThreadScheduleTest,
    ::testing::Values(ScheduleCase{"Negative", -5, 99, PlatformThreadClass::kUtility, 0},
                      ScheduleCase{"Timer7", 7, 99, PlatformThreadClass::kUtility, 0},
                      ScheduleCase{"Nine", 9, 99, PlatformThreadClass::kUtility, 0},
                      ScheduleCase{"Default10", 10, 99, PlatformThreadClass::kDefault, 0},
                      ScheduleCase{"Eleven", 11, 99, PlatformThreadClass::kDefault, 0},
                      ScheduleCase{"Fifteen", 15, 99, PlatformThreadClass::kUserInteractive, 0},
                      ScheduleCase{"Twenty", 20, 99, PlatformThreadClass::kUserInteractive, 0},
                      ScheduleCase{"Fifty", 50, 99, PlatformThreadClass::kDefault, 0},
                      ScheduleCase{"RealTimeLinux", 110, 99, PlatformThreadClass::kRoundRobin, 47},
                      ScheduleCase{"RealTimeMax48", 110, 48, PlatformThreadClass::kRoundRobin, 47},
                      ScheduleCase{"RealTimeMax47", 110, 47, PlatformThreadClass::kRoundRobin, 45},
                      ScheduleCase{"RealTimeMax31", 110, 31, PlatformThreadClass::kRoundRobin, 29},
                      ScheduleCase{"RealTimeTop", 120, 99, PlatformThreadClass::kRoundRobin, 99},
                      ScheduleCase{"RealTimeTop31", 120, 31, PlatformThreadClass::kRoundRobin, 31},
                      ScheduleCase{"AboveScale", 121, 99, PlatformThreadClass::kDefault, 0}),
    [](const auto& nameInfo) { return std::string(nameInfo.param.label); });

// low and high are the ends of the target range; low may be the larger one, which turns the scale
// around.
struct QuantizeCase {
    int priority;
    int low;
    int high;
    int expected;
};

class QuantizePriorityTest : public ::testing::TestWithParam<QuantizeCase>
{
};

TEST_P(QuantizePriorityTest, MapsScaleOntoRange)
{
    const QuantizeCase& c = GetParam();
    // With d = high - low, the rows step through low, low + d/4, low + d/2, low + d/2 + d/8, low +
    // d/2 + d/4 and high, changing after 5, 7, 10, 15 and 110. Priority 15 on 10..20 gives 10 + 5
    // + 1 = 16. The INT_MIN..INT_MAX row needs d wider than 32 bits: half of 4294967295 is
    // 2147483647, and INT_MIN plus that is -1.
    EXPECT_EQ(quantize_priority(c.priority, c.low, c.high), c.expected);
}

// Range 0..100: d/4 = 25, d/2 = 50, d/8 = 12. Range 10..20: d = 10, d/4 = 2,
// d/2 = 5, d/8 = 1. Range 100..0: d = -100, shifts round down: -25, -50, -13.
INSTANTIATE_TEST_SUITE_P(
    Table, QuantizePriorityTest,
    ::testing::Values(QuantizeCase{5, 0, 100, 0}, QuantizeCase{-3, 0, 100, 0},
                      QuantizeCase{6, 0, 100, 25}, QuantizeCase{7, 0, 100, 25},
                      QuantizeCase{8, 0, 100, 50}, QuantizeCase{10, 0, 100, 50},
                      QuantizeCase{11, 0, 100, 62}, QuantizeCase{15, 0, 100, 62},
                      QuantizeCase{16, 0, 100, 75}, QuantizeCase{110, 0, 100, 75},
                      QuantizeCase{111, 0, 100, 100}, QuantizeCase{120, 0, 100, 100},
                      QuantizeCase{7, 10, 20, 12}, QuantizeCase{15, 10, 20, 16},
                      QuantizeCase{15, 100, 0, 37}, QuantizeCase{110, 100, 0, 25},
                      QuantizeCase{10, INT_MIN, INT_MAX, -1}));

} // namespace
