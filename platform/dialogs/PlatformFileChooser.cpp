/*
 * Asks the user for files or a folder through the desktop portal or a helper program, zenity or
 * kdialog, and turns the answer into absolute paths. A request becomes a helper's argument list,
 * RunHelper starts the program and collects its output while polling for cancellation, and
 * SplitPaths checks that output. Status codes steer the whole: only kChooserUnavailable lets the
 * automatic choice go on to the next backend. The file also decodes file URIs and URI lists into
 * local paths.
 */
#include "platform/dialogs/PlatformFileChooser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace
{

// The longest one poll waits for output, and so about the longest a cancellation goes unnoticed
// while the dialog is open.
constexpr int kPollMs = 100;
// How long a helper that was asked to end (SIGTERM) may take before SIGKILL.
constexpr int kTermGraceMs = 2000;

// The callback is optional: an unset one is not called and means "go on".
bool Cancelled(const PlatformChooserCancel& cancel)
{
    return cancel && cancel();
}

bool IsFolderKind(int kind)
{
    return (kind & kChooserFolderMask) == kChooserFolder;
}
// Folder wins over save: a kind that matches the folder value is no save, even with the save bit
// set.
bool IsSaveKind(int kind)
{
    return (kind & kChooserSave) != 0 && !IsFolderKind(kind);
}

// Starts with 256 bytes and doubles while getcwd reports ERANGE. The last attempt is made with 2
// MiB; after that, or on another error, the root stands in, so the result is absolute unless
// getcwd itself returns something else.
std::string CurrentFolder()
{
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return "/";
        buffer.resize(buffer.size() * 2);
    }
}

// An absolute start folder: relative ones are taken from the working
// folder, and an empty one becomes the home folder (or the working folder).
// Being absolute, it can never read as an option.
std::string AbsoluteFolder(const std::string& directory)
{
    if (!directory.empty() && directory[0] == '/')
        return directory;
    // HOME counts only when it is absolute; a relative value would break the promise made above.
    if (directory.empty()) {
        const char* home = std::getenv("HOME");
        if (home != nullptr && home[0] == '/')
            return home;
        return CurrentFolder();
    }
    return CurrentFolder() + "/" + directory;
}

// The folder gets a closing slash, and a save adds the proposed name: "/home/u" with "a.wav"
// becomes "/home/u/a.wav" for a save and "/home/u/" otherwise. The folder is not empty here, which
// back() requires.
std::string StartPath(const PlatformFileChooserRequest& request)
{
    std::string folder = AbsoluteFolder(request.directory);
    if (folder.back() != '/')
        folder += '/';
    if (IsSaveKind(request.kind))
        folder += request.saveName;
    return folder;
}

// Characters that split the helpers' filter syntax are replaced in labels;
// extensions carrying them are dropped (no file could match them anyway).
std::string CleanLabel(const std::string& label)
{
    std::string clean = label;
    for (char& c : clean)
        if (c == '|' || c == '\n' || c == '\r' || c == '(' || c == ')')
            c = ' ';
    return clean;
}

// "wav" becomes "*.wav". When no usable extension is left, "*" is returned, so the filter shows
// everything instead of being empty.
std::vector<std::string> Globs(const PlatformFileFilter& filter)
{
    std::vector<std::string> globs;
    for (const std::string& extension : filter.extensions) {
        if (extension.empty() || extension.find_first_of(" \t\r\n|") != std::string::npos)
            continue;
        globs.push_back("*." + extension);
    }
    if (globs.empty())
        globs.push_back("*");
    return globs;
}

// Extensions "wav" and "aif" give "*.wav *.aif". The blank separates patterns, which is why Globs
// drops extensions that contain one.
std::string JoinGlobs(const PlatformFileFilter& filter)
{
    std::string joined;
    for (const std::string& glob : Globs(filter)) {
        if (!joined.empty())
            joined += ' ';
        joined += glob;
    }
    return joined;
}

// Splits a helper's answer into paths, one a line; only absolute paths.
int SplitPaths(const std::string& output, bool multiple, std::vector<std::string>* paths)
{
    // Collected apart from the result, so `*paths` is left untouched when the answer is refused.
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        // One bad line or one path too many refuses the whole answer; a shortened list would look
        // like the user's full choice.
        if (line[0] != '/' || found.size() >= kChooserMaxPaths)
            return kChooserFailed;
        found.push_back(std::move(line));
        if (!multiple)
            break;
    }
    if (found.empty())
        return kChooserFailed;
    *paths = std::move(found);
    return kChooserChosen;
}

// A variable that is set but empty counts as no display.
bool HasDisplay()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

// Ends a child that still runs: SIGTERM, then SIGKILL after a grace time;
// always reaped.
void EndChild(pid_t child)
{
    kill(child, SIGTERM);
    int status = 0;
    for (int waited = 0; waited < kTermGraceMs; waited += 20) {
        // Anything but 0 means the child was reaped or cannot be waited for, so there is nothing
        // left to kill. At 20 ms a round the grace time allows 100 tries.
        if (waitpid(child, &status, WNOHANG) != 0)
            return;
        usleep(20000);
    }
    kill(child, SIGKILL);
    // SIGKILL cannot be caught or blocked, so a blocking wait is acceptable here; it is repeated
    // only when a signal interrupts it.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// Runs the program (looked up in PATH, no shell) with the arguments and
// collects its standard output.
int RunHelper(const char* program, const std::vector<std::string>& arguments, bool multiple,
              std::vector<std::string>* paths, const PlatformChooserCancel& cancel)
{
    if (!HasDisplay())
        return kChooserUnavailable;
    int pipeEnds[2];
    // Close-on-exec keeps these descriptors out of programs that other threads start meanwhile. A
    // stray copy of the write end would hold back the end of output.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return kChooserFailed;
    std::vector<char*> argv;
    // The pointers refer to the caller's strings, which must stay unchanged until the spawn has
    // returned.
    argv.push_back(const_cast<char*>(program));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The actions run in the order added: the pipe must become standard output before descriptors
    // from 3 up are closed. The duplicate does not inherit close-on-exec, so it survives into the
    // helper.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // The host's own descriptors (sockets, files) stay with the host.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    // The helper starts with default signal handling and nothing blocked,
    // whatever the host did to this thread: our SIGTERM must reach it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // The mask and the default set take effect only with these flags.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, program, &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or read would never report the end of the output.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        // posix_spawnp returns the error number itself. A program that is missing or may not be
        // run counts as unavailable, so that another helper can be tried; other errors end the
        // choice.
        return spawned == ENOENT || spawned == EACCES ? kChooserUnavailable : kChooserFailed;
    }

    std::string output;
    bool ended = false;
    while (!ended) {
        if (Cancelled(cancel)) {
            close(pipeEnds[0]);
            EndChild(child);
            return kChooserCancelled;
        }
        pollfd entry{pipeEnds[0], POLLIN, 0};
        const int ready = poll(&entry, 1, kPollMs);
        if (ready < 0 && errno != EINTR)
            break;
        // Covers both a timeout and an interrupted poll; either way the loop returns to the
        // cancellation check.
        if (ready <= 0)
            continue;
        char chunk[4096];
        const ssize_t got = read(pipeEnds[0], chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // When the helper closes its output, poll wakes up and read returns 0, which ends the loop
        // normally.
        if (got <= 0) {
            ended = true;
            break;
        }
        if (output.size() + std::size_t(got) > kChooserMaxReplyBytes) {
            break; // refused: more than any list of paths needs
        }
        output.append(chunk, std::size_t(got));
    }
    // Closed before the child is ended, so a helper stuck writing to a full pipe is released.
    close(pipeEnds[0]);
    if (!ended) {
        EndChild(child);
        return kChooserFailed;
    }
    // The output is closed; the helper ends on its own (or when cancelled).
    int status = 0;
    // Waits without blocking, in steps of 100 * 1000 / 5 = 20000 microseconds, because a helper
    // may close its output and still linger; cancellation must keep working until it is gone.
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR)
            return kChooserFailed;
        if (Cancelled(cancel)) {
            EndChild(child);
            return kChooserCancelled;
        }
        usleep(kPollMs * 1000 / 5);
    }
    // A helper killed by a signal gave no answer, whatever it had already written.
    if (!WIFEXITED(status))
        return kChooserFailed;
    // Both helpers exit with 1 when the user dismisses the dialog.
    if (WEXITSTATUS(status) == 1)
        return kChooserCancelled;
    if (WEXITSTATUS(status) != 0)
        return kChooserFailed;
    return SplitPaths(output, multiple, paths);
}

} // namespace

// Values are matched exactly, case included; an unset or unknown one selects the automatic order.
PlatformChooserBackend PlatformChooserBackendFromEnvironment()
{
    const char* value = std::getenv("VAXO_FILE_PANEL");
    if (value == nullptr)
        return PlatformChooserBackend::kAutomatic;
    if (std::strcmp(value, "portal") == 0)
        return PlatformChooserBackend::kPortal;
    if (std::strcmp(value, "zenity") == 0)
        return PlatformChooserBackend::kZenity;
    if (std::strcmp(value, "kdialog") == 0)
        return PlatformChooserBackend::kKdialog;
    if (std::strcmp(value, "window") == 0)
        return PlatformChooserBackend::kWindow;
    return PlatformChooserBackend::kAutomatic;
}

bool PlatformPathFromFileURI(const std::string& uri, std::string* path)
{
    static const char kScheme[] = "file://";
    if (uri.compare(0, sizeof kScheme - 1, kScheme) != 0)
        return false;
    std::size_t start = sizeof kScheme - 1;
    const std::size_t slash = uri.find('/', start);
    if (slash == std::string::npos)
        return false;
    const std::string host = uri.substr(start, slash - start);
    if (!host.empty() && host != "localhost")
        return false;
    std::string decoded;
    decoded.reserve(uri.size() - slash);
    for (std::size_t i = slash; i < uri.size(); i++) {
        const char c = uri[i];
        // Unescaped, these start a query or fragment, which a file path does not have; in a file
        // name they arrive as %3F and %23.
        if (c == '?' || c == '#')
            return false;
        if (c != '%') {
            decoded += c;
            continue;
        }
        auto digit = [](char h) {
            if (h >= '0' && h <= '9')
                return h - '0';
            if (h >= 'a' && h <= 'f')
                return h - 'a' + 10;
            if (h >= 'A' && h <= 'F')
                return h - 'A' + 10;
            return -1;
        };
        // Both digits must lie inside the text: "%4" at the end is refused, "%41" is accepted.
        if (i + 2 >= uri.size())
            return false;
        const int high = digit(uri[i + 1]);
        const int low = digit(uri[i + 2]);
        // %00 is refused because a zero byte would cut the path short in C calls.
        if (high < 0 || low < 0 || (high == 0 && low == 0))
            return false;
        // Works byte by byte: %C3 gives 12 * 16 + 3 = 195, and the bytes of a UTF-8 sequence
        // simply follow one another.
        decoded += char(high * 16 + low);
        i += 2;
    }
    *path = std::move(decoded);
    return true;
}

// Both lists are emptied first. Each line that is neither blank nor a "#" comment then lands in
// exactly one of them, so the caller can tell what was left out.
void PlatformPathsFromURIList(const std::string& list, std::vector<std::string>* paths,
                              std::vector<std::string>* refused)
{
    paths->clear();
    refused->clear();
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string::npos)
            end = list.size();
        std::size_t lineEnd = end;
        // Lines may end in CR LF or LF alone; the CR must go, or it would become part of the file
        // name.
        if (lineEnd > start && list[lineEnd - 1] == '\r')
            lineEnd--;
        const std::string line = list.substr(start, lineEnd - start);
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        std::string path;
        // Once the path limit is reached, further lines are refused even when they would decode.
        if (paths->size() < kChooserMaxPaths && PlatformPathFromFileURI(line, &path))
            paths->push_back(std::move(path));
        else
            refused->push_back(line);
    }
}

std::vector<std::string> PlatformZenityArguments(const PlatformFileChooserRequest& request)
{
    std::vector<std::string> arguments{"--file-selection"};
    const bool folder = IsFolderKind(request.kind);
    if (IsSaveKind(request.kind)) {
        arguments.push_back("--save");
        arguments.push_back("--confirm-overwrite");
    }
    if (folder)
        arguments.push_back("--directory");
    if (!folder && !IsSaveKind(request.kind) && (request.kind & kChooserMultiple) != 0) {
        arguments.push_back("--multiple");
        // A line break replaces zenity's own separator, because SplitPaths expects one path a
        // line.
        arguments.push_back("--separator=\n");
    }
    // Joined with "=", so a title that begins with a dash cannot be taken for an option.
    if (!request.title.empty())
        arguments.push_back("--title=" + request.title);
    arguments.push_back("--filename=" + StartPath(request));
    if (!folder)
        for (const PlatformFileFilter& filter : request.filters)
            arguments.push_back("--file-filter=" + CleanLabel(filter.label) + " | " +
                                JoinGlobs(filter));
    return arguments;
}

std::vector<std::string> PlatformKdialogArguments(const PlatformFileChooserRequest& request)
{
    std::vector<std::string> arguments;
    const bool folder = IsFolderKind(request.kind);
    const bool multiple =
        !folder && !IsSaveKind(request.kind) && (request.kind & kChooserMultiple) != 0;
    if (!request.title.empty()) {
        arguments.push_back("--title");
        arguments.push_back(request.title);
    }
    // Window id 0 means no parent; otherwise the dialog is attached to that window.
    if (request.parentWindow != 0) {
        arguments.push_back("--attach");
        arguments.push_back(std::to_string(request.parentWindow));
    }
    if (multiple) {
        arguments.push_back("--multiple");
        // Puts each path on a line of its own, as SplitPaths needs.
        arguments.push_back("--separate-output");
    }
    arguments.push_back(folder                     ? "--getexistingdirectory"
                        : IsSaveKind(request.kind) ? "--getsavefilename"
                                                   : "--getopenfilename");
    // Positional: the start path must directly follow the mode option, and the filter comes after
    // it.
    arguments.push_back(StartPath(request));
    if (!folder && !request.filters.empty()) {
        std::string filter;
        for (const PlatformFileFilter& group : request.filters) {
            if (!filter.empty())
                filter += '\n';
            // Patterns come first here, the reverse of zenity's order: "*.wav *.aif|Audio", with
            // groups separated by line breaks.
            filter += JoinGlobs(group) + "|" + CleanLabel(group.label);
        }
        arguments.push_back(filter);
    }
    return arguments;
}

int PlatformZenityChoose(const PlatformFileChooserRequest& request, std::vector<std::string>* paths,
                         const PlatformChooserCancel& cancel)
{
    // Must agree with the test in PlatformZenityArguments: if only the dialog allowed several
    // files, SplitPaths would keep just the first.
    const bool multiple = !IsFolderKind(request.kind) && !IsSaveKind(request.kind) &&
                          (request.kind & kChooserMultiple) != 0;
    return RunHelper("zenity", PlatformZenityArguments(request), multiple, paths, cancel);
}

int PlatformKdialogChoose(const PlatformFileChooserRequest& request,
                          std::vector<std::string>* paths, const PlatformChooserCancel& cancel)
{
    const bool multiple = !IsFolderKind(request.kind) && !IsSaveKind(request.kind) &&
                          (request.kind & kChooserMultiple) != 0;
    return RunHelper("kdialog", PlatformKdialogArguments(request), multiple, paths, cancel);
}

int PlatformChooseFile(const PlatformFileChooserRequest& request, std::vector<std::string>* paths,
                       const PlatformChooserCancel& cancel)
{
    // A backend named in the environment is used alone: when it is unavailable, that status is
    // returned without a fallback.
    switch (PlatformChooserBackendFromEnvironment()) {
    case PlatformChooserBackend::kPortal:
        return PlatformPortalChoose(request, paths, cancel);
    case PlatformChooserBackend::kZenity:
        return PlatformZenityChoose(request, paths, cancel);
    case PlatformChooserBackend::kKdialog:
        return PlatformKdialogChoose(request, paths, cancel);
    case PlatformChooserBackend::kWindow:
        return kChooserUnavailable;
    case PlatformChooserBackend::kAutomatic:
        break;
    }
    int status = PlatformPortalChoose(request, paths, cancel);
    // Only "unavailable" moves on. A cancelled or failed choice is final, so a user who dismissed
    // one dialog is not shown another.
    if (status == kChooserUnavailable)
        status = PlatformZenityChoose(request, paths, cancel);
    if (status == kChooserUnavailable)
        status = PlatformKdialogChoose(request, paths, cancel);
    return status;
}
