#include "framework/KernelKit/PLogFile.h"

#include "framework/KernelKit/PStatus.h"
#include "framework/KernelKit/PTime.h"
#include "framework/UtilityKit/PString.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace
{

// Process-wide writer state. The mutex guards everything here and is held
// for a whole call, so each line is built, written and printed in one piece.
struct LogState {
    std::mutex mutex;
    char line[kLogLineCapacity] = {}; // where each line is built
    std::int64_t timeStart = 0;
    bool timeStarted = false;
    PString folder;
};

LogState& State()
{
    // Made on first use, so logging from another static initialiser works.
    static LogState state;
    return state;
}

// A name with a folder part is used as it is; a bare name goes into the log
// folder. The caller holds the state's mutex.
bool ResolvePath(LogState& state, const char* fileName, PString* path)
{
    if (fileName == nullptr || fileName[0] == '\0')
        return false;
    if (std::strchr(fileName, '/') != nullptr) {
        *path = fileName;
        return true;
    }
    if (state.folder.IsEmpty())
        return false;
    *path = state.folder;
    if (state.folder.LastChar() != '/')
        *path += '/';
    *path += fileName;
    return true;
}

int AppendToFile(const char* path, const char* text, std::size_t length)
{
    // Owner-only and never through a symbolic link: the file may sit in a
    // folder other users can write to, and must neither leak the log nor
    // let a planted link redirect the writes.
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return kStatusError;
    int status = kStatusOk;
    std::size_t done = 0;
    while (done < length) {
        const ssize_t written = write(fd, text + done, length - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            status = kStatusError;
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    if (close(fd) != 0)
        status = kStatusError;
    return status;
}

} // namespace

void p_set_log_folder(const char* folder)
{
    LogState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.folder = folder != nullptr ? folder : "";
}

int print_log_message_full(int destination, const char* fileName, signed char timeMode,
                           const char* format, ...)
{
    LogState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    char* line = state.line;
    constexpr std::size_t kCapacity = sizeof state.line;
    line[0] = '\0';
    std::size_t length = 0;

    if (timeMode > 0) {
        const std::int64_t now = p_system_time();
        if (!state.timeStarted) {
            state.timeStart = now;
            state.timeStarted = true;
        }
        const std::int64_t elapsed = now - state.timeStart;
        const int written =
            timeMode == kLogSeconds
                ? std::snprintf(line, kCapacity, "%.4f ", double(elapsed) / 1000000.0)
                : std::snprintf(line, kCapacity, "%llu ", static_cast<unsigned long long>(elapsed));
        length = written > 0 ? static_cast<std::size_t>(written) : 0;
    }

    // The message gets the room left but one byte, which keeps a place for
    // the line feed after a cut message.
    if (format != nullptr) {
        const std::size_t room = kCapacity - length - 1;
        std::va_list args;
        va_start(args, format);
        const int written = std::vsnprintf(line + length, room, format, args);
        va_end(args);
        if (written > 0)
            length += static_cast<std::size_t>(written) < room ? static_cast<std::size_t>(written)
                                                               : room - 1;
        line[length] = '\0';
    }

    const std::size_t formatLength = format != nullptr ? std::strlen(format) : 0;
    const char last = formatLength > 0 ? format[formatLength - 1] : '\0';
    if (last != '\n' && last != '\r') {
        line[length++] = '\n';
        line[length] = '\0';
    }

    // A %c of 0 ends the line early; the file gets what standard output gets.
    const std::size_t textLength = std::strlen(line);
    int status = kStatusOk;
    if (destination > 0) {
        PString path;
        if (!ResolvePath(state, fileName, &path))
            status = kStatusError;
        else
            status = AppendToFile(path.String(), line, textLength);
        if (destination == kLogToFile)
            return status;
    }
    std::fputs(line, stdout);
    std::fflush(stdout);
    return status;
}

int delete_log_file(const char* fileName)
{
    LogState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    PString path;
    if (!ResolvePath(state, fileName, &path))
        return kStatusError;
    return unlink(path.String()) == 0 ? kStatusOk : kStatusError;
}
