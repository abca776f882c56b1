#include "framework/UtilityKit/PTimeValue.h"

#include <climits>
#include <cmath>
#include <cstdio>

namespace
{

constexpr long long kMicrosPerHour = 3600000000LL;
constexpr long long kMicrosPerMinute = 60000000LL;
constexpr long long kMicrosPerSecond = 1000000LL;

float RateOf(timecodetype type, float rate)
{
    switch (type) {
    case 0:
    case 2:
        return 100.0f;
    case 1:
        return rate;
    case 3:
        return 75.0f;
    case 4:
        return 30.0f;
    case 5:
    case 6:
        return 29.97f;
    case 8:
        return 24.0f;
    case 9:
        return 18.0f;
    default:
        return 25.0f;
    }
}

bool IsUsableRate(double rate)
{
    return std::isfinite(rate) && rate > 0.0;
}

// Truncates toward zero; converting an out-of-range double to an integer is
// undefined, so saturate instead (NaN gives 0).
long long SaturatingTruncate(double x)
{
    if (std::isnan(x))
        return 0;
    if (x >= 9223372036854775807.0)
        return LLONG_MAX;
    if (x <= -9223372036854775808.0)
        return LLONG_MIN;
    return static_cast<long long>(x);
}

// Signed overflow is undefined; these stick at the limit the exact result
// lies beyond.
long long SaturatingAdd(long long a, long long b)
{
    long long sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? LLONG_MAX : LLONG_MIN;
    return sum;
}

long long SaturatingSub(long long a, long long b)
{
    long long difference;
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? LLONG_MAX : LLONG_MIN;
    return difference;
}

long long SaturatingMul(long long a, long long b)
{
    long long product;
    if (__builtin_mul_overflow(a, b, &product))
        return (a < 0) != (b < 0) ? LLONG_MIN : LLONG_MAX;
    return product;
}

struct Fields {
    long long hours;
    int minutes;
    int seconds;
    int frames; // hundredths for type 0
};

// For a time that is not negative. The +0.05 absorbs float error in the
// rate, but a remainder just under a second would then round up to a frame
// number equal to the rate (hundredth 100, frame 30 at 30 per second), which
// does not exist and made the text one digit too long; the frame stays
// below the next second instead.
Fields Split(long long microseconds, timecodetype type, float rate)
{
    Fields f;
    f.hours = microseconds / kMicrosPerHour;
    long long rest = microseconds % kMicrosPerHour;
    f.minutes = static_cast<int>(rest / kMicrosPerMinute);
    rest %= kMicrosPerMinute;
    f.seconds = static_cast<int>(rest / kMicrosPerSecond);
    rest %= kMicrosPerSecond;
    const double r = static_cast<double>(rest);
    f.frames = 0;
    if (type == 0) {
        f.frames = static_cast<int>(r * 0.0001 + 0.05);
        if (f.frames > 99)
            f.frames = 99;
        return f;
    }
    const double fps = RateOf(type, rate);
    if (!IsUsableRate(fps))
        return f;
    const double frames = fps * r * 0.000001 + 0.05;
    const double last = std::ceil(fps) - 1.0;
    // Frames below last and last itself fit an int: either is at most
    // fps, and fps * r stays finite for any finite float rate.
    f.frames = static_cast<int>(SaturatingTruncate(frames < last ? frames : last));
    return f;
}

// Reads one field like C atol (leading space, a sign, decimal digits),
// saturating instead of overflowing, then moves past the number and the one
// separator after it, never past the terminator.
bool ReadField(char const*& p, long long& value, char& separator)
{
    if (*p == '\0')
        return false;
    char const* q = p;
    while (*q == ' ' || (*q >= '\t' && *q <= '\r'))
        ++q;
    bool negative = false;
    if (*q == '+' || *q == '-')
        negative = *q++ == '-';
    long long v = 0;
    for (; *q >= '0' && *q <= '9'; ++q) {
        const int digit = *q - '0';
        if (v > (LLONG_MAX - digit) / 10)
            v = LLONG_MAX;
        else
            v = v * 10 + digit;
    }
    value = negative ? -v : v;
    // Past everything the number took, sign included: skipping digits alone
    // would take a sign for the separator and misalign every later field.
    p = q;
    separator = *p;
    if (*p != '\0')
        ++p;
    return true;
}

} // namespace

Time::Time(long long frames, timecodetype type, float rate) noexcept
{
    (void)Set(frames, type, rate);
}

Time::Time(char const* text, timecodetype type, float rate) noexcept
{
    (void)Set(text, type, rate);
}

int Time::Set(long long frames, timecodetype type, float rate) noexcept
{
    fMicroseconds = 0;
    const double fps = RateOf(type, rate);
    if (!IsUsableRate(fps))
        return -1;
    fMicroseconds = SaturatingTruncate(static_cast<double>(frames) * 1000000.0 / fps + 0.05);
    return 0;
}

int Time::Set(char const* text, timecodetype /*type*/, float rate) noexcept
{
    fMicroseconds = 0;
    if (text == nullptr)
        return -1;
    long long hours, minutes, seconds, last;
    char separator = '\0', unused;
    char const* p = text;
    if (!ReadField(p, hours, unused) || !ReadField(p, minutes, unused) ||
        !ReadField(p, seconds, separator) || !ReadField(p, last, unused))
        return -1;
    long long lastMicros;
    if (separator == '.') {
        lastMicros = SaturatingMul(last, 10000);
    } else {
        // The text's own rate; the type does not choose it here.
        if (!IsUsableRate(rate))
            return -1;
        lastMicros = SaturatingTruncate(static_cast<double>(last) * 1000000.0 / rate);
    }
    const long long wholeSeconds = SaturatingAdd(SaturatingAdd(seconds, SaturatingMul(minutes, 60)),
                                                 SaturatingMul(hours, 3600));
    fMicroseconds = SaturatingAdd(lastMicros, SaturatingMul(wholeSeconds, kMicrosPerSecond));
    return 0;
}

long long Time::ConvertToFrames(timecodetype type, float rate) const noexcept
{
    const double fps = RateOf(type, rate);
    if (!IsUsableRate(fps))
        return 0;
    return SaturatingTruncate(static_cast<double>(fMicroseconds) * fps / 1000000.0 + 0.05);
}

long long Time::ConvertToNearestFrame(timecodetype type, float rate) const noexcept
{
    const double fps = RateOf(type, rate);
    if (!IsUsableRate(fps))
        return 0;
    return SaturatingTruncate(static_cast<double>(fMicroseconds) * fps / 1000000.0 + 0.5);
}

unsigned int Time::GetSMPTE(timecodetype type, float rate) const noexcept
{
    if (fMicroseconds < 0)
        return 0;
    const Fields f = Split(fMicroseconds, type, rate);
    const unsigned int hours = f.hours > 255 ? 255u : static_cast<unsigned int>(f.hours);
    const unsigned int frames = f.frames > 255 ? 255u : static_cast<unsigned int>(f.frames);
    return hours << 24 | static_cast<unsigned int>(f.minutes) << 16 |
           static_cast<unsigned int>(f.seconds) << 8 | frames;
}

void Time::GetSMPTEString(char* buffer, timecodetype type, float rate) const noexcept
{
    if (fMicroseconds < 0 || fMicroseconds >= 100 * kMicrosPerHour) {
        std::snprintf(buffer, kSMPTEStringSize, "%s", type == 0 ? "--:--:--.--" : "--:--:--:--");
        return;
    }
    const Fields f = Split(fMicroseconds, type, rate);
    // Rates above 100 per second (type 1 only) have three-digit frames; the
    // size limit cuts those rather than overrun the caller's buffer.
    std::snprintf(buffer, kSMPTEStringSize,
                  type == 0 ? "%02d:%02d:%02d.%02d" : "%02d:%02d:%02d:%02d",
                  static_cast<int>(f.hours), f.minutes, f.seconds, f.frames);
}

void Time::GetLongString(char* buffer) const noexcept
{
    if (fMicroseconds < 0) {
        std::snprintf(buffer, kLongStringSize, "--:--:--");
        return;
    }
    const Fields f = Split(fMicroseconds, 0, 0.0f);
    char const* hourPlural = f.hours != 1 ? "s" : "";
    char const* minPlural = f.minutes > 1 ? "s" : "";
    char const* secPlural = f.seconds > 1 ? "s" : "";
    if (f.hours > 0)
        std::snprintf(buffer, kLongStringSize, "%lld hour%s %d min%s %d sec%s", f.hours, hourPlural,
                      f.minutes, minPlural, f.seconds, secPlural);
    else if (f.minutes > 0)
        std::snprintf(buffer, kLongStringSize, "%d min%s %d sec%s", f.minutes, minPlural, f.seconds,
                      secPlural);
    else
        std::snprintf(buffer, kLongStringSize, "%d sec%s", f.seconds, secPlural);
}

Time Time::operator+(Time const& other) const noexcept
{
    return Time(SaturatingAdd(fMicroseconds, other.fMicroseconds));
}

Time Time::operator-(Time const& other) const noexcept
{
    return Time(SaturatingSub(fMicroseconds, other.fMicroseconds));
}
