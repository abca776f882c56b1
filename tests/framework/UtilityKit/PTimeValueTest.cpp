/*
 * Checks Time, a signed count of microseconds, in its conversions to and from frames, time codes
 * and readable text, and in its arithmetic. The frame rate follows from a type number or from a
 * rate passed in. Input that cannot be used gives fixed answers: a failed Set returns -1 and
 * leaves zero, the text methods print dashes, and an unusable rate counts no frames. Results too
 * large for the count stop at its limits instead of wrapping.
 */
#include "framework/UtilityKit/PTimeValue.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The text is copied into the returned string before the local buffer goes away.
std::string SMPTEText(long long microseconds, timecodetype type, float rate = 0.0f)
{
    char buffer[Time::kSMPTEStringSize];
    Time(microseconds).GetSMPTEString(buffer, type, rate);
    return buffer;
}

std::string LongText(long long microseconds)
{
    char buffer[Time::kLongStringSize];
    Time(microseconds).GetLongString(buffer);
    return buffer;
}

TEST(PTimeValueTest, FrameCountsUseTheTypesRate)
{
    // Type 4 runs at 30 per second, so 90 frames are 3 seconds. The fixed types work with a rate
    // of 0, while type 1 takes the rate it is given, 48 further down.
    EXPECT_EQ(Time(90LL, 4, 0.0f).Microseconds(), 3000000);
    EXPECT_EQ(Time(1000000).ConvertToFrames(8, 0.0f), 24);
    EXPECT_EQ(Time(1000000).ConvertToFrames(3, 0.0f), 75);
    EXPECT_EQ(Time(1000000).ConvertToFrames(9, 0.0f), 18);
    EXPECT_EQ(Time(1000000).ConvertToFrames(2, 0.0f), 100);
    EXPECT_EQ(Time(1000000).ConvertToFrames(42, 0.0f), 25); // unknown type
    EXPECT_EQ(Time(1000000).ConvertToFrames(1, 48.0f), 48);
    EXPECT_EQ(Time(10000000).ConvertToFrames(5, 0.0f), 299); // 29.97 x 10 + 0.05
    // 20 ms at 24 per second is 0.48 frames: truncated versus nearest.
    EXPECT_EQ(Time(20000).ConvertToFrames(8, 0.0f), 0);
    EXPECT_EQ(Time(20000).ConvertToNearestFrame(8, 0.0f), 0);
    EXPECT_EQ(Time(21000).ConvertToNearestFrame(8, 0.0f), 1); // 0.504
}

TEST(PTimeValueTest, TimeCodesAndPackedFields)
{
    const long long t = 3723040000; // 1 h 2 min 3.04 s
    EXPECT_EQ(SMPTEText(t, 0), "01:02:03.04");
    EXPECT_EQ(SMPTEText(t, 4), "01:02:03:01");
    // Each field takes one byte, hours on top. The fraction of 0.04 s is 1.2 frames at 30 per
    // second, cut to 1, but exactly 4 hundredths for type 0.
    EXPECT_EQ(Time(t).GetSMPTE(4, 0.0f), 0x01020301u);
    EXPECT_EQ(Time(t).GetSMPTE(0, 0.0f), 0x01020304u);
    EXPECT_EQ(Time(-1).GetSMPTE(4, 0.0f), 0u);
    // The text has two digits for the hours, so 100 hours prints dashes and one microsecond less
    // still prints.
    EXPECT_EQ(SMPTEText(360000000000LL, 4), "--:--:--:--");
    EXPECT_EQ(SMPTEText(359999999999LL, 0), "99:59:59.99");
    EXPECT_EQ(SMPTEText(-1, 0), "--:--:--.--");
    // Hours beyond a byte stick at 255 instead of spilling into nothing.
    EXPECT_EQ(Time(LLONG_MAX).GetSMPTE(0, 0.0f) >> 24, 255u);
}

// Just under a second the +0.05 used to round into frame "rate", which does
// not exist, and hundredth 100 overran a 12-byte buffer.
TEST(PTimeValueTest, FrameFieldStaysInsideTheSecond)
{
    // 999500 microseconds are 99.95 hundredths, and 0.05 more makes 100, so the field has to be
    // held at 99.
    EXPECT_EQ(SMPTEText(999500, 0), "00:00:00.99");
    EXPECT_EQ(SMPTEText(999999, 4), "00:00:00:29");
    EXPECT_EQ(SMPTEText(999999, 5), "00:00:00:29");
    EXPECT_EQ(Time(999999).GetSMPTE(0, 0.0f), 99u);
    EXPECT_EQ(Time(1999999).GetSMPTE(8, 0.0f), 0x0117u); // 1 s, frame 23
}

TEST(PTimeValueTest, SMPTEStringNeverWritesPastItsSize)
{
    // The four extra bytes are guards: they must still hold 'x' after the call. The three-digit
    // frame number loses its last digit, which keeps the text at 11 characters and its end mark
    // inside the size.
    char buffer[Time::kSMPTEStringSize + 4];
    std::memset(buffer, 'x', sizeof buffer);
    // 500 frames at 1000 per second need three digits.
    Time(500000).GetSMPTEString(buffer, 1, 1000.0f);
    EXPECT_EQ(buffer[Time::kSMPTEStringSize - 1], '\0');
    for (int i = Time::kSMPTEStringSize; i < static_cast<int>(sizeof buffer); ++i)
        EXPECT_EQ(buffer[i], 'x');
    EXPECT_EQ(std::string(buffer), "00:00:00:50");
}

struct TextCase {
    const char* name;
    const char* text;
    float rate;
    int status;
    long long microseconds;
};

// A '.' before the last field means hundredths and needs no rate; a ':' means frames and needs a
// positive one. Twelve frames at the given 24 per second add half a second to 00:00:01. Hours too
// large for the count are not an error: the status is 0 and the value sits at the limit.
const TextCase kTexts[] = {
    {"Hundredths", "01:02:03.50", 0.0f, 0, 3723500000LL},
    {"FramesAtGivenRate", "00:00:01:12", 24.0f, 0, 1500000},
    {"HundredthsIgnoreRate", "00:00:01.25", 0.0f, 0, 1250000},
    {"MissingLastField", "01:02:03", 24.0f, -1, 0},
    {"SeparatorThenEnd", "01:02:03.", 24.0f, -1, 0},
    {"Empty", "", 24.0f, -1, 0},
    {"FramesWithZeroRate", "00:00:01:12", 0.0f, -1, 0},
    {"FramesWithNaNRate", "00:00:01:12", NAN, -1, 0},
    {"FramesWithNegativeRate", "00:00:01:12", -24.0f, -1, 0},
    {"HugeHoursSaturate", "99999999999999999999:00:00.00", 0.0f, 0, LLONG_MAX},
    {"HugeNegativeSaturates", "-99999999999:00:00.00", 0.0f, 0, LLONG_MIN},
};

TEST(PTimeValueTest, ReadsTimeCodeTexts)
{
    for (const auto& c : kTexts) {
        // An exact-size heap copy, so a read past the end shows under ASan.
        std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
        // The 7 shows that a failed Set clears the old value and does not leave it standing.
        Time t(7);
        EXPECT_EQ(t.Set(text.data(), 4, c.rate), c.status) << c.name;
        EXPECT_EQ(t.Microseconds(), c.microseconds) << c.name;
        EXPECT_EQ(Time(text.data(), 4, c.rate).Microseconds(), c.microseconds) << c.name;
    }
    Time t(7);
    EXPECT_EQ(t.Set(static_cast<const char*>(nullptr), 0, 0.0f), -1);
    EXPECT_EQ(t.Microseconds(), 0);
}

TEST(PTimeValueTest, TruncatedTextNeverReadsPastItsEnd)
{
    const std::string full = "12:34:56:07";
    // At n = 9 the text stops after the last colon and fails; at n = 10 it has one frame digit and
    // is accepted.
    for (size_t n = 0; n <= full.size(); ++n) {
        std::vector<char> text(full.begin(), full.begin() + static_cast<long>(n));
        text.push_back('\0');
        Time t;
        const int status = t.Set(text.data(), 4, 25.0f);
        // The fourth field needs at least its first digit.
        EXPECT_EQ(status, n >= 10 ? 0 : -1) << n;
        if (status != 0) {
            EXPECT_EQ(t.Microseconds(), 0) << n;
        }
    }
}

TEST(PTimeValueTest, UnusableRateCountsNoFrames)
{
    Time t(5);
    EXPECT_EQ(t.Set(90LL, 1, 0.0f), -1);
    EXPECT_EQ(t.Microseconds(), 0);
    EXPECT_EQ(t.Set(90LL, 1, INFINITY), -1);
    EXPECT_EQ(Time(1000000).ConvertToFrames(1, NAN), 0);
    EXPECT_EQ(Time(1000000).ConvertToNearestFrame(1, -30.0f), 0);
    // Only the frame field depends on the rate, so the whole second survives and the half second
    // is lost.
    EXPECT_EQ(Time(1500000).GetSMPTE(1, 0.0f), 0x0100u);
    // Saturates rather than converting an out-of-range double.
    EXPECT_EQ(Time(LLONG_MAX).ConvertToFrames(1, 3.0e38f), LLONG_MAX);
    // Dividing by so small a rate overflows in the other direction, from frames to microseconds.
    EXPECT_EQ(Time(LLONG_MAX, 1, 1.0e-30f).Microseconds(), LLONG_MAX);
}

TEST(PTimeValueTest, LongStrings)
{
    // Leading units that are zero are left out, but once hours appear the minutes follow even at
    // 0. Only counts above 1 take the plural, hence "0 min" and "0 sec".
    EXPECT_EQ(LongText(3605000000LL), "1 hour 0 min 5 secs");
    EXPECT_EQ(LongText(121000000), "2 mins 1 sec");
    EXPECT_EQ(LongText(0), "0 sec");
    EXPECT_EQ(LongText(-1), "--:--:--");
    EXPECT_EQ(LongText(7322000000LL), "2 hours 2 mins 2 secs");
    EXPECT_EQ(LongText(60000000), "1 min 0 sec");
    // Hours beyond an int are printed whole and the text fits its size.
    EXPECT_EQ(LongText(LLONG_MAX), "2562047788 hours 0 min 54 secs");
}

TEST(PTimeValueTest, ArithmeticSaturatesAndComparesCounts)
{
    EXPECT_EQ((Time(5) + Time(7)).Microseconds(), 12);
    EXPECT_EQ((Time(5) - Time(7)).Microseconds(), -2);
    EXPECT_EQ((Time(LLONG_MAX) + Time(1)).Microseconds(), LLONG_MAX);
    EXPECT_EQ((Time(LLONG_MIN) - Time(1)).Microseconds(), LLONG_MIN);
    EXPECT_EQ((Time(LLONG_MIN) + Time(-1)).Microseconds(), LLONG_MIN);
    // Negating LLONG_MIN gives one more than LLONG_MAX and overflows, so subtraction cannot be
    // done by adding the negated value.
    EXPECT_EQ((Time(0) - Time(LLONG_MIN)).Microseconds(), LLONG_MAX);
    EXPECT_TRUE(Time(1) < Time(2));
    EXPECT_TRUE(Time(2) <= Time(2));
    EXPECT_TRUE(Time(3) > Time(2));
    EXPECT_TRUE(Time(2) >= Time(2));
    EXPECT_TRUE(Time(2) == Time(2));
    EXPECT_TRUE(Time(2) != Time(3));
}

} // namespace
