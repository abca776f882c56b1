#pragma once

#include "framework/UtilityKit/PString.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// The About page's update check. Vaxo has no update service of its own: the
// user names the address of a version document ("update_check_url"), and
// the check fetches it over HTTP or HTTPS through libcurl, loaded when first
// needed (the plug-in itself never links it, so it loads on a machine
// without it).
//
// The document is plain text, at most kMaxDocumentBytes, lines of
//   Vaxo <version>          the newest version, e.g. "Vaxo 1.6.0" (required)
//   download=<address>      where to get it (http:// or https:// only)
// Anything else is ignored. Versions compare numerically, part by part.
//
// Threats: the address comes from the settings and the document from the
// network. Only http and https are fetched (redirects too, at most
// kMaxRedirects), the answer is cut off at kMaxDocumentBytes, the whole
// exchange at the timeout; the version must be digits and dots, and the
// download address a web address (it is handed to the browser only by
// UIURLString::LaunchWebBrowser, which checks it again).

struct UpdateCheckResult {
    // Negative: the check failed; 0: up to date; 1: a newer version.
    int status = -1;
    PString version;  // the newest version when status is 1
    PString download; // its download address (may be empty)
    PString error;    // what failed, for a negative status
};

// Statuses of FetchDocument.
inline constexpr int kFetchOK = 0;
inline constexpr int kFetchNoLibrary = -1; // libcurl.so.4 could not be loaded
inline constexpr int kFetchBadAddress = -2;
inline constexpr int kFetchFailed = -3; // no connection, timeout, HTTP error, too large
inline constexpr int kFetchCancelled = -4;

inline constexpr std::size_t kMaxDocumentBytes = 64 * 1024;
inline constexpr long kMaxRedirects = 3;
inline constexpr long kUpdateTimeoutMilliseconds = 5000;
// The longest version text taken from a document.
inline constexpr std::size_t kMaxVersionLength = 32;

// Numeric comparison of dotted versions ("1.10" > "1.9", "1.5" == "1.5.0"):
// -1, 0 or 1. A text that is not digits and dots compares as 0.0.
int CompareVersions(char const* a, char const* b);
// Whether the text is a version: 1 to kMaxVersionLength digits and dots,
// starting and ending with a digit.
bool IsVersionText(char const* text);

// Reads a version document: 0 with the version (and the download address
// when the document gives an acceptable one), or -1 when it names no
// version.
int ParseUpdateDocument(char const* text, std::size_t length, PString& version, PString& download);

// The result of a document against the running version.
UpdateCheckResult EvaluateUpdateDocument(char const* text, std::size_t length,
                                         char const* currentVersion);

// Whether libcurl could be loaded (loads it on first call; any thread).
bool UpdateCheckLibraryAvailable();

// Fetches the address into `body` (at most kMaxDocumentBytes). Blocks the
// calling thread at most about `timeoutMilliseconds`; `cancel` (may be null)
// is polled while it waits and ends the fetch early. Never call it on the
// host's main thread.
int FetchDocument(char const* address, std::string& body, std::atomic<bool> const* cancel,
                  long timeoutMilliseconds = kUpdateTimeoutMilliseconds);

// The whole check on a thread of its own. The check holds only its shared
// state; Disconnect (and the destructor) make sure the report function is
// not running and will not run, without waiting for the network: the thread
// ends by itself once the fetch notices the cancel flag or times out.
//
// Threads: Start and Disconnect on any thread; the report function runs on
// the check's thread, under the state's mutex, so Disconnect must not be
// called holding a lock that the report function takes.
class UpdateCheck
{
public:
    using Report = std::function<void(UpdateCheckResult const& result)>;

    UpdateCheck();
    ~UpdateCheck();
    UpdateCheck(UpdateCheck const&) = delete;
    UpdateCheck& operator=(UpdateCheck const&) = delete;

    // Starts a check of `address`: 0, or -1 when one still runs or no thread
    // could be made (then nothing is reported).
    [[nodiscard]] int Start(PString const& address, char const* currentVersion, Report report,
                            long timeoutMilliseconds = kUpdateTimeoutMilliseconds);
    bool IsRunning() const;
    // Cancels a running check and drops its report.
    void Disconnect();

    struct State;

private:
    mutable std::mutex fMutex; // guards fState; never held while a report runs
    std::shared_ptr<State> fState;
};
