#include "editor/settings/UpdateCheck.h"

#include "platform/PlatformThread.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{

// --- libcurl, loaded at run time ------------------------------------------------
//
// The few entry points used, declared from their documented C signatures;
// the option and info numbers are those of the documented ABI, stable
// since libcurl 7. The library is loaded once and never unloaded: a fetch
// let go by its editor may still run in it.

using CurlEasyHandle = void;
using CurlEasyInit = CurlEasyHandle* (*)();
using CurlEasySetOption = int (*)(CurlEasyHandle*, int, ...);
using CurlEasyPerform = int (*)(CurlEasyHandle*);
using CurlEasyGetInfo = int (*)(CurlEasyHandle*, int, ...);
using CurlEasyCleanup = void (*)(CurlEasyHandle*);
using CurlGlobalInit = int (*)(long);
using CurlWriteFunction = std::size_t (*)(char*, std::size_t, std::size_t, void*);
using CurlProgressFunction = int (*)(void*, long long, long long, long long, long long);

constexpr long kCurlGlobalDefault = 3; // SSL | WIN32
constexpr int kCurlOptWriteData = 10001;
constexpr int kCurlOptURL = 10002;
constexpr int kCurlOptWriteFunction = 20011;
constexpr int kCurlOptUserAgent = 10018;
constexpr int kCurlOptNoProgress = 43;
constexpr int kCurlOptFollowLocation = 52;
constexpr int kCurlOptMaxRedirects = 68;
constexpr int kCurlOptNoSignal = 99;
constexpr int kCurlOptMaxFileSize = 114;
constexpr int kCurlOptTimeoutMS = 155;
constexpr int kCurlOptConnectTimeoutMS = 156;
constexpr int kCurlOptProtocols = 181;
constexpr int kCurlOptRedirectProtocols = 182;
constexpr int kCurlOptProgressData = 10057;
constexpr int kCurlOptProgressFunction = 20219;
constexpr long kCurlProtocolHTTP = 1;
constexpr long kCurlProtocolHTTPS = 2;
constexpr int kCurlInfoResponseCode = 0x200000 + 2;
constexpr int kCurlAbortedByCallback = 42;

struct CurlEntryPoints {
    CurlEasyInit init = nullptr;
    CurlEasySetOption setopt = nullptr;
    CurlEasyPerform perform = nullptr;
    CurlEasyGetInfo getinfo = nullptr;
    CurlEasyCleanup cleanup = nullptr;
};

CurlEntryPoints const* LoadCurl()
{
    static CurlEntryPoints sCurl;
    static bool sLoaded = false;
    static std::once_flag sOnce;
    std::call_once(sOnce, [] {
        // RTLD_LOCAL: a host carrying its own libcurl keeps its symbols.
        // Debian also ships the same interface built with GnuTLS under a
        // name of its own.
        void* handle = nullptr;
        for (char const* name : {"libcurl.so.4", "libcurl-gnutls.so.4"}) {
            handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (handle != nullptr)
                break;
        }
        if (handle == nullptr)
            return;
        auto globalInit = reinterpret_cast<CurlGlobalInit>(dlsym(handle, "curl_global_init"));
        sCurl.init = reinterpret_cast<CurlEasyInit>(dlsym(handle, "curl_easy_init"));
        sCurl.setopt = reinterpret_cast<CurlEasySetOption>(dlsym(handle, "curl_easy_setopt"));
        sCurl.perform = reinterpret_cast<CurlEasyPerform>(dlsym(handle, "curl_easy_perform"));
        sCurl.getinfo = reinterpret_cast<CurlEasyGetInfo>(dlsym(handle, "curl_easy_getinfo"));
        sCurl.cleanup = reinterpret_cast<CurlEasyCleanup>(dlsym(handle, "curl_easy_cleanup"));
        if (globalInit == nullptr || sCurl.init == nullptr || sCurl.setopt == nullptr ||
            sCurl.perform == nullptr || sCurl.getinfo == nullptr || sCurl.cleanup == nullptr ||
            globalInit(kCurlGlobalDefault) != 0) {
            sCurl = CurlEntryPoints{};
            dlclose(handle);
            return;
        }
        sLoaded = true;
    });
    return sLoaded ? &sCurl : nullptr;
}

struct CurlTransfer {
    std::string* body;
    std::atomic<bool> const* cancel;
    bool tooLarge = false;
};

std::size_t CurlWriteBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<CurlTransfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer->body->size() + bytes > kMaxDocumentBytes) {
        transfer->tooLarge = true;
        return 0; // anything short of `bytes` ends the transfer
    }
    transfer->body->append(data, bytes);
    return bytes;
}

int CurlProgressCallback(void* user, long long, long long, long long, long long)
{
    auto* transfer = static_cast<CurlTransfer*>(user);
    return transfer->cancel != nullptr && transfer->cancel->load(std::memory_order_acquire) ? 1 : 0;
}

bool UpdateTextStartsWith(char const* text, char const* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool IsUpdateWebAddress(char const* text)
{
    if (!UpdateTextStartsWith(text, "https://") && !UpdateTextStartsWith(text, "http://"))
        return false;
    for (char const* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c >= 0x7F)
            return false;
    }
    return true;
}

// The parts of a dotted version; false for a text that is not one.
bool SplitVersionParts(char const* text, std::vector<unsigned long>& parts)
{
    parts.clear();
    if (!IsVersionText(text))
        return false;
    for (char const* p = text; *p != '\0';) {
        unsigned long value = 0;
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
        if (!found && UpdateTextStartsWith(line.c_str(), "Vaxo ")) {
            const std::string value = line.substr(5);
            if (!IsVersionText(value.c_str()))
                return -1;
            version = PString(value);
            found = true;
        } else if (UpdateTextStartsWith(line.c_str(), "download=") && download.IsEmpty()) {
            const std::string value = line.substr(9);
            if (value.size() < 2048 && IsUpdateWebAddress(value.c_str()))
                download = PString(value);
        }
        start = end + 1;
    }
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
    return LoadCurl() != nullptr;
}

int FetchDocument(char const* address, std::string& body, std::atomic<bool> const* cancel,
                  long timeoutMilliseconds)
{
    body.clear();
    if (address == nullptr || !IsUpdateWebAddress(address) || std::strlen(address) > 2048)
        return kFetchBadAddress;
    CurlEntryPoints const* curl = LoadCurl();
    if (curl == nullptr)
        return kFetchNoLibrary;
    CurlEasyHandle* handle = curl->init();
    if (handle == nullptr)
        return kFetchFailed;
    CurlTransfer transfer{&body, cancel};
    const long timeout = std::max(1L, timeoutMilliseconds);
    (void)curl->setopt(handle, kCurlOptURL, address);
    // Threads without signals: a timeout must not raise SIGALRM in a host.
    (void)curl->setopt(handle, kCurlOptNoSignal, 1L);
    (void)curl->setopt(handle, kCurlOptProtocols, kCurlProtocolHTTP | kCurlProtocolHTTPS);
    (void)curl->setopt(handle, kCurlOptRedirectProtocols, kCurlProtocolHTTP | kCurlProtocolHTTPS);
    (void)curl->setopt(handle, kCurlOptFollowLocation, 1L);
    (void)curl->setopt(handle, kCurlOptMaxRedirects, kMaxRedirects);
    (void)curl->setopt(handle, kCurlOptTimeoutMS, timeout);
    (void)curl->setopt(handle, kCurlOptConnectTimeoutMS, timeout);
    (void)curl->setopt(handle, kCurlOptMaxFileSize, static_cast<long>(kMaxDocumentBytes));
    (void)curl->setopt(handle, kCurlOptUserAgent, "Vaxo update check");
    (void)curl->setopt(handle, kCurlOptWriteFunction,
                       static_cast<CurlWriteFunction>(CurlWriteBody));
    (void)curl->setopt(handle, kCurlOptWriteData, static_cast<void*>(&transfer));
    (void)curl->setopt(handle, kCurlOptNoProgress, 0L);
    (void)curl->setopt(handle, kCurlOptProgressFunction,
                       static_cast<CurlProgressFunction>(CurlProgressCallback));
    (void)curl->setopt(handle, kCurlOptProgressData, static_cast<void*>(&transfer));
    const int code = curl->perform(handle);
    long response = 0;
    (void)curl->getinfo(handle, kCurlInfoResponseCode, &response);
    curl->cleanup(handle);
    if (cancel != nullptr && cancel->load(std::memory_order_acquire))
        return kFetchCancelled;
    if (code == kCurlAbortedByCallback)
        return kFetchCancelled;
    if (code != 0 || transfer.tooLarge || response < 200 || response > 299) {
        body.clear();
        return kFetchFailed;
    }
    return kFetchOK;
}

// --- the check's thread -------------------------------------------------------------

struct UpdateCheck::State {
    std::mutex mutex; // guards report; held while it runs
    Report report;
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
        std::lock_guard<std::mutex> lock(state.mutex);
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
    if (fState != nullptr && fState->running.load(std::memory_order_acquire))
        return -1;
    auto state = std::make_shared<State>();
    state->report = std::move(report);
    state->address = address;
    state->currentVersion = currentVersion != nullptr ? currentVersion : "";
    state->timeout = timeoutMilliseconds;
    state->running.store(true, std::memory_order_release);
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
    state->cancel.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->report = nullptr;
}
