#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The desktop's own file choosers, run on the calling thread (never the
// host's main thread: they wait for the user).
//
// Back ends, tried in this order: the file chooser of the XDG desktop
// portal over the session's D-Bus (GNOME, KDE and sandboxed hosts), then
// `zenity`, then `kdialog`. When none is available the caller shows its own
// panel. The environment variable VAXO_FILE_PANEL picks one back end:
// "portal", "zenity", "kdialog" or "window" (the caller's own panel); any
// other value, or none, keeps the automatic order.
//
// Threats answered: the title, names and folders are passed to helper
// programs as separate arguments, never through a shell, and start folders
// are made absolute so that none reads as an option; replies are bounded in
// size and count, and only absolute paths (or file:// URIs) are accepted.

enum PlatformFileChooserKind : int {
    kChooserSave = 0x1,
    kChooserFolderMask = 0x6, // equal to kChooserFolder: one folder
    kChooserFolder = 0x4,
    kChooserMultiple = 0x8,
};

enum PlatformChooserStatus : int {
    kChooserChosen = 0,
    kChooserCancelled = -1,   // the user cancelled, or the cancel flag was set
    kChooserUnavailable = -2, // this back end is not there: try the next
    kChooserFailed = -3,      // it ran but failed or answered badly
};

struct PlatformFileFilter {
    std::string label;
    std::vector<std::string> extensions; // without "*."; empty: every file
};

struct PlatformFileChooserRequest {
    int kind = 0;
    std::string title;
    std::string directory; // start folder; empty: the chooser's choice
    std::string saveName;  // proposed name of a save panel
    std::vector<PlatformFileFilter> filters;
    std::uint64_t parentWindow = 0; // X11 window id; 0: none
};

// Polled while a chooser is open (every tenth of a second or so); true
// closes the chooser. May be empty.
using PlatformChooserCancel = std::function<bool()>;

enum class PlatformChooserBackend { kAutomatic, kPortal, kZenity, kKdialog, kWindow };

// VAXO_FILE_PANEL, read at each call.
PlatformChooserBackend PlatformChooserBackendFromEnvironment();

// Each back end: kChooserChosen with at least one path in `paths` (which is
// replaced only then), or another status. `cancel` is polled while
// waiting; once it answers true the chooser is closed and kChooserCancelled comes
// back.
[[nodiscard]] int PlatformPortalChoose(const PlatformFileChooserRequest& request,
                                       std::vector<std::string>* paths,
                                       const PlatformChooserCancel& cancel);
[[nodiscard]] int PlatformZenityChoose(const PlatformFileChooserRequest& request,
                                       std::vector<std::string>* paths,
                                       const PlatformChooserCancel& cancel);
[[nodiscard]] int PlatformKdialogChoose(const PlatformFileChooserRequest& request,
                                        std::vector<std::string>* paths,
                                        const PlatformChooserCancel& cancel);

// The back ends in order (or the one the environment names). Unavailable
// when none could be shown: the caller shows its own panel.
[[nodiscard]] int PlatformChooseFile(const PlatformFileChooserRequest& request,
                                     std::vector<std::string>* paths,
                                     const PlatformChooserCancel& cancel);

// The argument vectors the helper programs get (without the program name).
std::vector<std::string> PlatformZenityArguments(const PlatformFileChooserRequest& request);
std::vector<std::string> PlatformKdialogArguments(const PlatformFileChooserRequest& request);

// A file:// URI to a path: percent-decoded, host empty or "localhost".
// False for any other URI, bad escapes, a NUL, or a relative path.
bool PlatformPathFromFileURI(const std::string& uri, std::string* path);

// A text/uri-list (what a file manager's drag carries) to local paths: one
// URI a line, lines ended by CR LF (a bare LF is taken too), lines that
// begin with '#' are comments, empty lines are skipped. Each URI goes through
// PlatformPathFromFileURI; one it refuses (another scheme or host, a bad or
// NUL escape) is not cut short but left out, and goes to `refused` as
// written. At most kChooserMaxPaths paths are taken; the URIs after them are
// refused too.
void PlatformPathsFromURIList(const std::string& list, std::vector<std::string>* paths,
                              std::vector<std::string>* refused);

// Limits of what a chooser may answer.
constexpr std::size_t kChooserMaxReplyBytes = 1 << 20;
constexpr std::size_t kChooserMaxPaths = 10000;
