/*
 * Works out the Documents folder from a ranked list of sources and stops at the first that gives
 * an answer. Environment variables are read only through the lookup passed in, so a caller can
 * substitute its own, while the password database and the user-dirs file come from the running
 * system. The user-dirs parser works on text and a home path alone and opens no file. An empty
 * string means "no answer" between these functions. Nothing is cached, so each call looks
 * everything up again.
 */
#include "platform/PlatformFolders.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// user-dirs files are small; a larger one is not one of them.
constexpr std::size_t kMaxUserDirsSize = 64 * 1024;

std::string TrimTrailingSlashes(std::string path)
{
    // The size test keeps the root folder: "/" stays "/", while "/home/a//" becomes "/home/a".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string HomeFolder(PlatformFolders::EnvironmentLookup const& environment)
{
    // A relative or empty HOME is treated like a missing one and falls through to the password
    // entry.
    char const* home = environment("HOME");
    if (home != nullptr && home[0] == '/')
        return TrimTrailingSlashes(home);
    // The strings of `entry` point into this buffer, so the path must be copied out before the
    // function returns.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return TrimTrailingSlashes(found->pw_dir);
    return {};
}

bool ReadSmallFile(std::string const& path, std::string& text)
{
    // Non-blocking: a FIFO in the file's place must not hold up whoever asks
    // for the Documents folder (a host loading the plug-in). Only a regular
    // file is read, and only its first kMaxUserDirsSize bytes.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return false;
    }
    std::vector<char> bytes(static_cast<std::size_t>(kMaxUserDirsSize));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(descriptor, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        // End of file and a read error both end the loop. The bytes read so far are kept and the
        // result is still true, so an empty file gives empty text.
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    text.assign(bytes.data(), done);
    return true;
}

} // namespace

std::string PlatformFolders::DocumentsFolderFromUserDirs(std::string const& fileText, std::string const& home)
{
    std::istringstream lines(fileText);
    std::string line;
    std::string found;
    // The file is shell syntax, one assignment a line; the last one wins as
    // it would in a shell.
    while (std::getline(lines, line)) {
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        static constexpr char kKey[] = "XDG_DOCUMENTS_DIR=";
        // `sizeof` counts the terminating NUL, hence the minus one. The key includes the equals
        // sign, so a line with a space before it does not match.
        if (line.compare(start, sizeof kKey - 1, kKey) != 0)
            continue;
        std::string value = line.substr(start + sizeof kKey - 1);
        const std::size_t end = value.find_last_not_of(" \t\r");
        value.resize(end == std::string::npos ? 0 : end + 1);
        // The size test keeps a lone quote from being taken for both ends of a pair.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        std::string path;
        // "$HOME" must end the value or be followed by a slash: with home "/home/a", "$HOME/Docs"
        // gives "/home/a/Docs", while "$HOMEWORK" is skipped.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            if (home.empty())
                continue;
            path = home + value.substr(5);
        } else if (!value.empty() && value[0] == '/') {
            path = value;
        } else {
            continue;
        }
        // Rejected lines never get here, so a bad later assignment leaves an earlier good one in
        // force.
        found = TrimTrailingSlashes(path);
    }
    return found;
}

std::string PlatformFolders::DocumentsFolder(EnvironmentLookup const& environment)
{
    char const* overridden = environment(kDocumentsOverride);
    if (overridden != nullptr && overridden[0] != '\0')
        return TrimTrailingSlashes(overridden);

    const std::string home = HomeFolder(environment);
    if (home.empty())
        return {};

    char const* config = environment("XDG_CONFIG_HOME");
    // Relative values are invalid by the base-directory rules and ignored.
    const std::string configFolder =
        config != nullptr && config[0] == '/' ? TrimTrailingSlashes(config) : home + "/.config";
    std::string text;
    if (ReadSmallFile(configFolder + "/user-dirs.dirs", text)) {
        const std::string documents = DocumentsFolderFromUserDirs(text, home);
        // Both sides have had trailing slashes trimmed, so a value of "$HOME/" also compares equal
        // to the home folder.
        if (!documents.empty() && documents != home)
            return documents;
    }
    return home + "/Documents";
}

std::string PlatformFolders::DocumentsFolder()
{
    return DocumentsFolder([](char const* name) { return static_cast<char const*>(std::getenv(name)); });
}
