#include "framework/UtilityKit/PReadFile.h"

#include "framework/KernelKit/PStatus.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int p_open_file_for_reading(char const* path, long long maxBytes, int* descriptor, long long* size)
{
    if (descriptor != nullptr)
        *descriptor = -1;
    if (size != nullptr)
        *size = 0;
    if (path == nullptr || path[0] == '\0' || descriptor == nullptr)
        return -1;
    // Non-blocking: opening a FIFO for reading would otherwise wait for a
    // writer that may never come.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return kStatusEntryNotFound;
        return errno == EISDIR ? kStatusIsAFolder : kStatusCannotRead;
    }
    struct stat info {};
    int status = 0;
    if (::fstat(fd, &info) != 0)
        status = kStatusCannotRead;
    else if (S_ISDIR(info.st_mode))
        status = kStatusIsAFolder;
    else if (!S_ISREG(info.st_mode))
        status = kStatusNotARegularFile;
    else if (info.st_size < 0 || info.st_size > maxBytes)
        status = kStatusFileTooLarge;
    else {
        // Reads of a regular file never wait anyway; blocking mode keeps
        // them plain for whoever takes the descriptor on.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            status = kStatusCannotRead;
    }
    if (status != 0) {
        ::close(fd);
        return status;
    }
    *descriptor = fd;
    if (size != nullptr)
        *size = static_cast<long long>(info.st_size);
    return 0;
}

int p_read_file_bytes(int descriptor, void* buffer, std::size_t count)
{
    if (descriptor < 0 || (buffer == nullptr && count > 0))
        return kStatusCannotRead;
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(descriptor, bytes + done, count - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return kStatusCannotRead;
        done += static_cast<std::size_t>(got);
    }
    return 0;
}

char const* p_read_status_text(int status)
{
    switch (status) {
    case 0:
        return "read";
    case kStatusEntryNotFound:
        return "no such file";
    case kStatusCannotRead:
        return "cannot be read (permission denied or an I/O error)";
    case kStatusIsAFolder:
        return "is a folder, not a file";
    case kStatusNotARegularFile:
        return "is not a regular file (a pipe, a device or a socket)";
    case kStatusFileTooLarge:
        return "is too large";
    default:
        return "failed";
    }
}
