#include "framework/UtilityKit/PSaveFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Tries to create a fresh temporary file named "<target>.XXXXXX" with O_EXCL.
// Unlike mkstemp, this lets the kernel apply the process's mask to 0666, so a
// new file gets exactly the permissions a plain open(O_CREAT, 0666) would
// give, without reading the mask (umask() would change process state).
int CreateTemporary(std::string const& target, std::string& tempPath)
{
    static std::atomic<std::uint64_t> sCounter{0};
    static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Process id, a process-wide counter and the address of a local make
        // collisions between threads and processes unlikely; O_EXCL makes
        // them harmless.
        std::uint64_t seed = (static_cast<std::uint64_t>(getpid()) << 32) ^
                             sCounter.fetch_add(1, std::memory_order_relaxed) ^
                             reinterpret_cast<std::uintptr_t>(&attempt);
        seed *= 0x9E3779B97F4A7C15ull;
        std::string suffix = ".";
        for (int i = 0; i < 6; ++i) {
            suffix += kDigits[seed % (sizeof kDigits - 1)];
            seed /= sizeof kDigits - 1;
        }
        tempPath = target + suffix;
        const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

bool WriteAll(int fd, unsigned char const* bytes, std::size_t length)
{
    while (length > 0) {
        const std::size_t chunk = length < static_cast<std::size_t>(INT_MAX) ? length : INT_MAX;
        const ssize_t written = write(fd, bytes, chunk);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
            return false;
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// Makes the rename itself durable; failure here does not undo the save.
void SyncFolderOf(std::string const& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)fsync(fd);
        close(fd);
    }
}

} // namespace

int p_save_file_target(char const* path, std::string* target)
{
    if (path == nullptr || path[0] == '\0' || target == nullptr)
        return -1;
    struct stat info {};
    if (lstat(path, &info) != 0) {
        if (errno != ENOENT)
            return -1;
        *target = path;
        return 0;
    }
    if (!S_ISLNK(info.st_mode)) {
        *target = path;
        return 0;
    }
    char* resolved = realpath(path, nullptr);
    if (resolved == nullptr)
        return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? kSaveFileDanglingLink : -1;
    *target = resolved;
    std::free(resolved);
    return 0;
}

int p_save_file_atomically(char const* path, void const* data, std::size_t length)
{
    if (path == nullptr || path[0] == '\0' || (data == nullptr && length > 0))
        return -1;

    // Renaming over a symbolic link would replace the link; write beside the
    // file it names instead.
    std::string target;
    if (p_save_file_target(path, &target) != 0)
        return -1;
    struct stat info {};
    bool exists = false;
    if (stat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return -1;
        exists = true;
    } else if (errno != ENOENT) {
        return -1;
    }

    std::string tempPath;
    const int fd = CreateTemporary(target, tempPath);
    if (fd < 0)
        return -1;

    bool ok = WriteAll(fd, static_cast<unsigned char const*>(data), length);
    if (ok && exists)
        ok = fchmod(fd, info.st_mode & 07777) == 0;
    if (ok)
        ok = fsync(fd) == 0;
    if (close(fd) != 0)
        ok = false;
    if (ok)
        ok = rename(tempPath.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(tempPath.c_str());
        return -1;
    }
    SyncFolderOf(target);
    return 0;
}
