#include "framework/ApplicationKit/StopWatch.h"

#include "framework/KernelKit/PTime.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace
{

// The format is the programmer's, not a literal here, so it goes through the
// va_list form.
PString FormatWith(char const* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    PString result;
    if (length > 0) {
        std::vector<char> text(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        result = text.data();
    }
    va_end(args);
    return result;
}

} // namespace

StopWatch::StopWatch(char const* format)
    : fFormat(format != nullptr ? format : ""), fStart(p_system_time())
{
}

StopWatch::StopWatch(PString const& format) : fFormat(format), fStart(p_system_time()) {}

StopWatch::~StopWatch()
{
    std::fputs(GetDurationString().String(), stdout);
}

std::int64_t StopWatch::GetDuration() const
{
    return p_system_time() - fStart;
}

PString StopWatch::GetDurationString() const
{
    return FormatWith(fFormat.String(), static_cast<long long>(GetDuration()));
}
