/*
 * Fetches a small text document over HTTP, takes a version and an optional download address from
 * it, and tells whether that version is newer than the running one. Starting a check copies its
 * inputs into a State shared by the UpdateCheck object and a detached thread, which fetches,
 * evaluates and then reports. fMutex covers the pointer to that state, while the state's own mutex
 * covers the report call. Whichever owner lets go last frees the state, so the object may be
 * destroyed while a fetch still waits.
 */
#include "editor/settings/UpdateCheck.h"

#include "platform/PlatformThread.h"
#include "platform/net/PlatformHTTP.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{

bool UpdateTextStartsWith(char const* text, char const* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool IsUpdateWebAddress(char const* text)
{
    return IsHTTPAddress(text);
}

// The parts of a dotted version; false for a text that is not one.
bool SplitVersionParts(char const* text, std::vector<unsigned long>& parts)
{
    parts.clear();
    if (!IsVersionText(text))
        return false;
    for (char const* p = text; *p != '\0';) {
        unsigned long value = 0;
        // At most nine digits count: 99999999 still takes one more and gives at most 999999999,
        // which fits a 32-bit unsigned long. Further digits are skipped but still consumed, so the
        // loop ends.
        while (*p >= '0' && *p <= '9') {
            // Held below overflow; no real version gets near it.
            if (value < 100000000ul)
                value = value * 10 + static_cast<unsigned long>(*p - '0');
            ++p;
        }
        parts.push_back(value);
        if (*p == '.')
            ++p;
    }
    return true;
}

} // namespace

bool IsVersionText(char const* text)
{
    if (text == nullptr)
        return false;
    const std::size_t length = std::strlen(text);
    if (length == 0 || length > kMaxVersionLength)
        return false;
    // Refuses "1." and ".5"; the digit at the end also keeps the look-ahead after a dot inside the
    // text.
    if (text[0] < '0' || text[0] > '9' || text[length - 1] < '0' || text[length - 1] > '9')
        return false;
    for (std::size_t i = 0; i < length; i++) {
        const char c = text[i];
        if (c == '.') {
            if (text[i + 1] == '.')
                return false;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

int CompareVersions(char const* a, char const* b)
{
    std::vector<unsigned long> left;
    std::vector<unsigned long> right;
    if (!SplitVersionParts(a, left))
        left = {0, 0};
    if (!SplitVersionParts(b, right))
        right = {0, 0};
    const std::size_t count = std::max(left.size(), right.size());
    // Missing parts count as 0 and the first difference decides: "1.10" against "1.9" compares 1
    // with 1, then 10 with 9, and returns 1.
    for (std::size_t i = 0; i < count; i++) {
        const unsigned long x = i < left.size() ? left[i] : 0;
        const unsigned long y = i < right.size() ? right[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

int ParseUpdateDocument(char const* text, std::size_t length, PString& version, PString& download)
{
    version = PString();
    download = PString();
    if (text == nullptr)
        return -1;
    length = std::min(length, kMaxDocumentBytes);
    bool found = false;
    std::size_t start = 0;
    while (start < length) {
        std::size_t end = start;
        while (end < length && text[end] != '\n')
            end++;
        std::string line(text + start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The first line with this prefix decides: a malformed version there fails the document,
        // and later ones are ignored. The prefix is five characters, so "Vaxo 1.6.0" leaves
        // "1.6.0".
        if (!found && UpdateTextStartsWith(line.c_str(), "Vaxo ")) {
            const std::string value = line.substr(5);
            if (!IsVersionText(value.c_str()))
                return -1;
            version = PString(value);
            found = true;
        } else if (UpdateTextStartsWith(line.c_str(), "download=") && download.IsEmpty()) {
            // A refused address leaves the download empty, so a later line may still supply one;
            // the first accepted address stays.
            const std::string value = line.substr(9);
            if (value.size() < 2048 && IsUpdateWebAddress(value.c_str()))
                download = PString(value);
        }
        start = end + 1;
    }
    // A download line may precede the version line, so an address can be held here without any
    // version to go with it.
    if (!found)
        download = PString();
    return found ? 0 : -1;
}

UpdateCheckResult EvaluateUpdateDocument(char const* text, std::size_t length,
                                         char const* currentVersion)
{
    UpdateCheckResult result;
    PString version;
    PString download;
    if (ParseUpdateDocument(text, length, version, download) != 0) {
        result.status = -1;
        result.error = "The update document names no version.";
        return result;
    }
    // An equal or older version counts as up to date. A current version that is not digits and
    // dots compares as 0.0, so "1.6.0" is newer than it.
    if (CompareVersions(version.String(), currentVersion) > 0) {
        result.status = 1;
        result.version = version;
        result.download = download;
    } else {
        result.status = 0;
    }
    return result;
}

bool UpdateCheckLibraryAvailable()
{
    return PlatformHTTPAvailable();
}

int FetchDocument(char const* address, std::string& body, std::atomic<bool> const* cancel,
                  long timeoutMilliseconds)
{
    body.clear();
    PlatformHTTPRequest request;
    request.address = address;
    request.maxReplyBytes = kMaxDocumentBytes;
    request.timeoutMilliseconds = timeoutMilliseconds;
    request.maxRedirects = kMaxRedirects;
    request.cancel = cancel;
    request.userAgent = "Vaxo update check";
    switch (PlatformHTTPTransfer(request, body)) {
    case kHTTPOK:
        return kFetchOK;
    case kHTTPNoLibrary:
        return kFetchNoLibrary;
    case kHTTPBadAddress:
        return kFetchBadAddress;
    case kHTTPCancelled:
        return kFetchCancelled;
    default:
        return kFetchFailed;
    }
}

// --- the check's thread -------------------------------------------------------------

struct UpdateCheck::State {
    std::mutex mutex; // guards report; held while it runs
    Report report;
    // Atomic because the fetch polls it without holding the mutex.
    std::atomic<bool> cancel{false};
    std::atomic<bool> running{false};
    PString address;
    PString currentVersion;
    long timeout = kUpdateTimeoutMilliseconds;
};

namespace
{

void RunUpdateCheck(void* argument)
{
    // Takes over the heap-allocated pointer from Start, which keeps the state alive until this
    // function returns, even if the UpdateCheck is gone.
    std::unique_ptr<std::shared_ptr<UpdateCheck::State>> holder(
        static_cast<std::shared_ptr<UpdateCheck::State>*>(argument));
    UpdateCheck::State& state = **holder;
    UpdateCheckResult result;
    std::string body;
    const int fetched = FetchDocument(state.address.String(), body, &state.cancel, state.timeout);
    if (fetched == kFetchOK)
        result = EvaluateUpdateDocument(body.data(), body.size(), state.currentVersion.String());
    else
        result.status = -1;
    if (result.status < 0)
        result.error = fetched == kFetchNoLibrary
                           ? "The update check needs libcurl.so.4, which is not installed."
                           : "Error connecting to server.";
    {
        // The inner block releases the mutex before the holder goes, since the holder may free the
        // state and the mutex with it.
        std::lock_guard<std::mutex> lock(state.mutex);
        // Cleared before the report runs, so a report that asks IsRunning gets false and one that
        // calls Start is not refused.
        state.running.store(false, std::memory_order_release);
        if (fetched != kFetchCancelled && !state.cancel.load(std::memory_order_acquire) &&
            state.report)
            state.report(result);
        state.report = nullptr;
    }
}

} // namespace

UpdateCheck::UpdateCheck() = default;

UpdateCheck::~UpdateCheck()
{
    Disconnect();
}

int UpdateCheck::Start(PString const& address, char const* currentVersion, Report report,
                       long timeoutMilliseconds)
{
    std::lock_guard<std::mutex> lock(fMutex);
    // A cancelled check still counts as running until its thread ends, so Start soon after
    // Disconnect may return -1.
    if (fState != nullptr && fState->running.load(std::memory_order_acquire))
        return -1;
    auto state = std::make_shared<State>();
    state->report = std::move(report);
    state->address = address;
    state->currentVersion = currentVersion != nullptr ? currentVersion : "";
    state->timeout = timeoutMilliseconds;
    state->running.store(true, std::memory_order_release);
    // The thread entry takes a plain pointer, so a shared reference travels on the heap; the
    // thread frees it, or the failure branch below does.
    auto* argument = new std::shared_ptr<State>(state);
    PlatformThreadStart start;
    start.entry = RunUpdateCheck;
    start.argument = argument;
    start.name = "updatecheck";
    // Let go: nobody waits for the network. The loader still joins it
    // before the library is unloaded.
    start.detached = true;
    if (PlatformThread::Create(start, nullptr) != 0) {
        delete argument;
        return -1;
    }
    fState = std::move(state);
    return 0;
}

bool UpdateCheck::IsRunning() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fState != nullptr && fState->running.load(std::memory_order_acquire);
}

void UpdateCheck::Disconnect()
{
    std::shared_ptr<State> state;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        state = fState;
    }
    if (state == nullptr)
        return;
    // Set before waiting for the mutex, so a fetch in progress can end early. Taking the mutex
    // then waits out a report already running, which is why a report must not call Disconnect
    // itself.
    state->cancel.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->report = nullptr;
}
