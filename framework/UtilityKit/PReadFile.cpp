/*
 * Opens a path without waiting, lets through only a regular file or a requested folder, and reads
 * open files from their first byte. p_open_file_for_reading puts a size limit on top of
 * p_open_file, and p_read_file_bytes turns a short count from p_read_file_prefix into an error. A
 * descriptor reaches the caller only with a 0 return; when a check fails after the open, it is
 * closed here.
 */
#include "framework/UtilityKit/PReadFile.h"

#include "framework/KernelKit/PStatus.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int p_open_file(char const* path, int flags, int createMode, bool keepFolder, POpenedFile* file)
{
    if (file == nullptr)
        return -1;
    *file = POpenedFile{};
    if (path == nullptr)
        return -1;
    // Non-blocking: opening a FIFO would otherwise wait for a peer that may
    // never come.
    const int fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, createMode);
    if (fd < 0) {
        file->openError = errno;
        if (errno == ENOENT || errno == ENOTDIR)
            return kStatusEntryNotFound;
        // A folder opened with write flags fails in open itself with EISDIR, so it never reaches
        // the S_ISDIR test below and keepFolder has no effect on it.
        return errno == EISDIR ? kStatusIsAFolder : kStatusCannotRead;
    }
    // The type is taken from the descriptor, not the path, so it describes what was opened even if
    // the path has been replaced since.
    struct stat info {};
    int status = 0;
    if (::fstat(fd, &info) != 0)
        status = kStatusCannotRead;
    else if (S_ISDIR(info.st_mode))
        status = keepFolder ? 0 : kStatusIsAFolder;
    else if (!S_ISREG(info.st_mode))
        status = kStatusNotARegularFile;
    else {
        // Reads of a regular file never wait anyway; blocking mode keeps
        // them plain for whoever takes the descriptor on.
        const int openFlags = ::fcntl(fd, F_GETFL);
        // F_SETFL replaces the whole set of status flags, so the current ones are read first and
        // only O_NONBLOCK is cleared; an O_APPEND from the caller survives.
        if (openFlags < 0 || ::fcntl(fd, F_SETFL, openFlags & ~O_NONBLOCK) != 0)
            status = kStatusCannotRead;
    }
    if (status != 0) {
        ::close(fd);
        return status;
    }
    file->descriptor = fd;
    file->isFolder = S_ISDIR(info.st_mode);
    file->size = file->isFolder ? 0 : static_cast<long long>(info.st_size);
    file->mode = static_cast<unsigned int>(info.st_mode & 07777);
    return 0;
}

int p_open_file_for_reading(char const* path, long long maxBytes, int* descriptor, long long* size)
{
    if (descriptor != nullptr)
        *descriptor = -1;
    if (size != nullptr)
        *size = 0;
    if (path == nullptr || path[0] == '\0' || descriptor == nullptr)
        return -1;
    POpenedFile file;
    if (const int status = p_open_file(path, O_RDONLY, 0, false, &file); status != 0)
        return status;
    // The limit is inclusive: with maxBytes 100, a file of 100 bytes passes and one of 101 is
    // closed and refused.
    if (file.size < 0 || file.size > maxBytes) {
        ::close(file.descriptor);
        return kStatusFileTooLarge;
    }
    *descriptor = file.descriptor;
    if (size != nullptr)
        *size = file.size;
    return 0;
}

int p_read_file_prefix(int descriptor, void* buffer, std::size_t count, std::size_t* done)
{
    if (done != nullptr)
        *done = 0;
    if (descriptor < 0 || (buffer == nullptr && count > 0))
        return kStatusCannotRead;
    auto* bytes = static_cast<char*>(buffer);
    std::size_t total = 0;
    while (total < count) {
        // The offset is passed explicitly, so the descriptor's own position neither matters nor
        // moves. For count 10, a read that gives 6 bytes is followed by one for 4 bytes at offset
        // 6.
        const ssize_t got = ::pread(descriptor, bytes + total, count - total, static_cast<off_t>(total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return kStatusCannotRead;
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    if (done != nullptr)
        *done = total;
    return 0;
}

int p_read_file_bytes(int descriptor, void* buffer, std::size_t count)
{
    std::size_t done = 0;
    if (const int status = p_read_file_prefix(descriptor, buffer, count, &done); status != 0)
        return status;
    return done == count ? 0 : kStatusCannotRead;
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
