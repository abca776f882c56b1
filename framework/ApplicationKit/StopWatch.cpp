/*
 * Takes a clock reading at construction and reports the time elapsed since then as text. Each
 * request reads the clock again and passes the difference through the formatter, and the
 * destructor prints the final result. The start never changes, so durations can be asked for
 * repeatedly while the watch runs.
 */
#include "framework/ApplicationKit/StopWatch.h"

#include "framework/KernelKit/PTime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// printf-style formatting of one 64-bit integer by a format chosen at run
// time. Done by hand rather than by vsnprintf so that the format cannot
// make printf read arguments that were never passed: the first integer
// conversion (d, i, u, x, X, o with flags '-', '0', '+', ' ' and a width)
// takes the value, "%%" gives '%', and anything else is copied as it is.
PString FormatDuration(char const* format, long long value)
{
    std::string out;
    bool used = false;
    for (char const* p = format; *p != '\0'; p++) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            p++;
            continue;
        }
        // The cursor looks ahead while p stays on the '%', so an unsupported conversion can be
        // copied whole.
        char const* cursor = p + 1;
        bool left = false;
        bool zero = false;
        char sign = '\0';
        // '+' wins over ' ' in either order. '#' is accepted but has no effect.
        for (;; cursor++) {
            if (*cursor == '-')
                left = true;
            else if (*cursor == '0')
                zero = true;
            else if (*cursor == '+')
                sign = '+';
            else if (*cursor == ' ' && sign == '\0')
                sign = ' ';
            else if (*cursor != '#' && *cursor != ' ')
                break;
        }
        int width = 0;
        // Capping at each digit prevents overflow and bounds the padding: "%99999d" goes 9, 99,
        // 999, 1000, 1000.
        for (; *cursor >= '0' && *cursor <= '9'; cursor++)
            width = std::min(width * 10 + (*cursor - '0'), 1000);
        // A precision is skipped and has no effect.
        if (*cursor == '.') {
            for (cursor++; *cursor >= '0' && *cursor <= '9'; cursor++) {
            }
        }
        // strchr also finds the terminating NUL, so without the first test the cursor would run
        // past the end of the format.
        while (*cursor != '\0' && std::strchr("hljzqtL", *cursor) != nullptr)
            cursor++;
        const char conversion = *cursor;
        if (used || conversion == '\0' || std::strchr("diuxXo", conversion) == nullptr) {
            out.append(p, conversion == '\0' ? cursor : cursor + 1);
            // Continuing would let the loop's increment step over the terminator.
            if (conversion == '\0')
                break;
            p = cursor;
            continue;
        }
        used = true;
        p = cursor;

        // The longest result is octal, 22 digits for 64 bits, plus the terminator.
        char digits[32];
        const auto bits = static_cast<unsigned long long>(value);
        switch (conversion) {
        case 'u':
            std::snprintf(digits, sizeof digits, "%llu", bits);
            break;
        case 'x':
            std::snprintf(digits, sizeof digits, "%llx", bits);
            break;
        case 'X':
            std::snprintf(digits, sizeof digits, "%llX", bits);
            break;
        case 'o':
            std::snprintf(digits, sizeof digits, "%llo", bits);
            break;
        default:
            std::snprintf(digits, sizeof digits, "%lld", value);
            break;
        }
        std::string number = digits;
        std::string prefix;
        // The sign is split off so that zeros go between it and the digits: -5 with "%04d" gives
        // "-005".
        if (conversion == 'd' || conversion == 'i') {
            if (number[0] == '-') {
                prefix = "-";
                number.erase(0, 1);
            } else if (sign != '\0') {
                prefix = std::string(1, sign);
            }
        }
        const int padding = std::max(0, width - static_cast<int>(prefix.size() + number.size()));
        // '-' is tested first and so overrides '0'.
        if (left)
            out += prefix + number + std::string(static_cast<std::size_t>(padding), ' ');
        else if (zero)
            out += prefix + std::string(static_cast<std::size_t>(padding), '0') + number;
        else
            out += std::string(static_cast<std::size_t>(padding), ' ') + prefix + number;
    }
    return PString(out);
}

} // namespace

// A null format becomes empty and prints nothing. fStart is declared after fFormat, so copying the
// format isn't timed.
StopWatch::StopWatch(char const* format)
    : fFormat(format != nullptr ? format : ""), fStart(p_system_time())
{
}

StopWatch::StopWatch(PString const& format) : fFormat(format), fStart(p_system_time()) {}

StopWatch::~StopWatch()
{
    // The duration is taken before writing starts, and fputs adds no newline.
    std::fputs(GetDurationString().String(), stdout);
}

std::int64_t StopWatch::GetDuration() const
{
    return p_system_time() - fStart;
}

PString StopWatch::GetDurationString() const
{
    return FormatDuration(fFormat.String(), static_cast<long long>(GetDuration()));
}
