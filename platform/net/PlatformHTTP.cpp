/*
 * Performs one blocking GET or POST through a libcurl opened with dlopen at run time.
 * PlatformHTTPTransfer refuses a bad address, method or body before the library is touched, then
 * takes the function table from LoadCurl, builds the POST headers and runs an easy handle.
 * Meanwhile libcurl calls CurlWriteReply to grow the caller's string up to a limit and
 * CurlProgressCallback to poll the cancel flag; both reach this call's state through one
 * CurlTransfer on the stack. The library's result, the flag and the response code are then folded
 * into one status.
 */
#include "platform/net/PlatformHTTP.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{

// The few entry points used, declared from their documented C signatures;
// the option and info numbers are those of the documented ABI, stable since
// libcurl 7. The library is loaded once and never unloaded: a transfer let
// go by its owner may still run in it.

using CurlEasyHandle = void;
// Left incomplete: lists are held only by pointer, so libcurl's node layout does not matter here.
struct CurlList;
using CurlEasyInit = CurlEasyHandle* (*)();
using CurlEasySetOption = int (*)(CurlEasyHandle*, int, ...);
using CurlEasyPerform = int (*)(CurlEasyHandle*);
using CurlEasyGetInfo = int (*)(CurlEasyHandle*, int, ...);
using CurlEasyCleanup = void (*)(CurlEasyHandle*);
using CurlGlobalInit = int (*)(long);
using CurlListAppend = CurlList* (*)(CurlList*, char const*);
using CurlListFree = void (*)(CurlList*);
using CurlWriteFunction = std::size_t (*)(char*, std::size_t, std::size_t, void*);
using CurlProgressFunction = int (*)(void*, long long, long long, long long, long long);

constexpr long kCurlGlobalDefault = 3; // SSL | WIN32
// The range of an option number tells the variadic setopt which type to read: below 10000 a long,
// from 10000 a pointer, from 20000 a function pointer, from 30000 a 64-bit integer. The compiler
// cannot check this, so a plain 0 for a long option must be written 0L.
constexpr int kCurlOptWriteData = 10001;
constexpr int kCurlOptURL = 10002;
constexpr int kCurlOptPostFields = 10015;
constexpr int kCurlOptUserAgent = 10018;
constexpr int kCurlOptHTTPHeader = 10023;
constexpr int kCurlOptWriteFunction = 20011;
constexpr int kCurlOptNoProgress = 43;
constexpr int kCurlOptPost = 47;
constexpr int kCurlOptFollowLocation = 52;
constexpr int kCurlOptSSLVerifyPeer = 64;
constexpr int kCurlOptMaxRedirects = 68;
constexpr int kCurlOptSSLVerifyHost = 81;
constexpr int kCurlOptNoSignal = 99;
constexpr int kCurlOptTimeoutMS = 155;
constexpr int kCurlOptConnectTimeoutMS = 156;
constexpr int kCurlOptProtocols = 181;
constexpr int kCurlOptRedirectProtocols = 182;
constexpr int kCurlOptProgressData = 10057;
constexpr int kCurlOptProgressFunction = 20219;
constexpr int kCurlOptPostFieldSizeLarge = 30120;
constexpr int kCurlOptMaxFileSizeLarge = 30117;
constexpr long kCurlProtocolHTTP = 1;
constexpr long kCurlProtocolHTTPS = 2;
// The 0x200000 part marks a result that getinfo writes through a long*.
constexpr int kCurlInfoResponseCode = 0x200000 + 2;
constexpr int kCurlAbortedByCallback = 42;
constexpr int kCurlFileSizeExceeded = 63;

// Either every pointer is set or the table is not handed out, so callers test only LoadCurl's
// result.
struct CurlEntryPoints {
    CurlEasyInit init = nullptr;
    CurlEasySetOption setopt = nullptr;
    CurlEasyPerform perform = nullptr;
    CurlEasyGetInfo getinfo = nullptr;
    CurlEasyCleanup cleanup = nullptr;
    CurlListAppend listAppend = nullptr;
    CurlListFree listFree = nullptr;
};

// The outcome of the first attempt is kept, a failure too: later calls do not look for the library
// again. Threads arriving during that attempt wait in call_once.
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
        sCurl.listAppend = reinterpret_cast<CurlListAppend>(dlsym(handle, "curl_slist_append"));
        sCurl.listFree = reinterpret_cast<CurlListFree>(dlsym(handle, "curl_slist_free_all"));
        // The null checks short-circuit, so curl_global_init runs last and only once every entry
        // point has been found.
        if (globalInit == nullptr || sCurl.init == nullptr || sCurl.setopt == nullptr ||
            sCurl.perform == nullptr || sCurl.getinfo == nullptr || sCurl.cleanup == nullptr ||
            sCurl.listAppend == nullptr || sCurl.listFree == nullptr ||
            globalInit(kCurlGlobalDefault) != 0) {
            // Emptied before dlclose, after which these pointers would lead into unmapped code.
            sCurl = CurlEntryPoints{};
            dlclose(handle);
            return;
        }
        sLoaded = true;
    });
    return sLoaded ? &sCurl : nullptr;
}

// Borrowed pointers for one transfer. It must outlive perform, since both callbacks receive its
// address.
struct CurlTransfer {
    std::string* reply;
    std::size_t limit;
    std::atomic<bool> const* cancel;
    bool tooLarge = false;
};

std::size_t CurlWriteReply(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<CurlTransfer*>(user);
    const std::size_t bytes = size * count;
    // The subtraction cannot wrap: the reply starts empty and grows only after passing this test.
    // With a limit of 65536 and 65000 bytes held, a chunk of 536 fits and one of 537 is dropped
    // whole.
    if (bytes > transfer->limit - transfer->reply->size()) {
        transfer->tooLarge = true;
        return 0; // anything short of `bytes` ends the transfer
    }
    transfer->reply->append(data, bytes);
    return bytes;
}

int CurlProgressCallback(void* user, long long, long long, long long, long long)
{
    auto* transfer = static_cast<CurlTransfer*>(user);
    // A nonzero return makes perform stop with kCurlAbortedByCallback.
    return transfer->cancel != nullptr && transfer->cancel->load(std::memory_order_acquire) ? 1 : 0;
}

bool StartsWith(char const* text, char const* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Frees the header list with the transfer, however it ends.
struct CurlHeaders {
    CurlEntryPoints const* curl;
    CurlList* list = nullptr;
    ~CurlHeaders()
    {
        if (list != nullptr)
            curl->listFree(list);
    }
    // A failed append returns null and leaves the old list intact, so `list` is replaced only on
    // success and the destructor still frees what was gathered.
    bool Add(char const* line)
    {
        CurlList* grown = curl->listAppend(list, line);
        if (grown == nullptr)
            return false;
        list = grown;
        return true;
    }
};

} // namespace

bool PlatformHTTPAvailable()
{
    return LoadCurl() != nullptr;
}

bool IsHTTPAddress(char const* text)
{
    if (text == nullptr || (!StartsWith(text, "https://") && !StartsWith(text, "http://")))
        return false;
    std::size_t length = 0;
    for (char const* p = text; *p != '\0'; ++p, ++length) {
        const auto c = static_cast<unsigned char>(*p);
        // `length` counts the characters before this one, so 2048 characters pass and the 2049th
        // is refused.
        if (c <= 0x20 || c >= 0x7F || length >= kMaxHTTPAddressLength)
            return false;
    }
    return true;
}

int PlatformHTTPTransfer(PlatformHTTPRequest const& request, std::string& reply, long* responseCode)
{
    // Reset before any check, so that early returns also leave an empty reply and a code of 0.
    reply.clear();
    if (responseCode != nullptr)
        *responseCode = 0;
    if (!IsHTTPAddress(request.address))
        return kHTTPBadAddress;
    const bool post = request.method != nullptr && std::strcmp(request.method, "POST") == 0;
    if (!post && (request.method == nullptr || std::strcmp(request.method, "GET") != 0))
        return kHTTPBadAddress;
    if (post && request.body == nullptr && request.bodyBytes != 0)
        return kHTTPBadAddress;
    CurlEntryPoints const* curl = LoadCurl();
    if (curl == nullptr)
        return kHTTPNoLibrary;
    // libcurl does not copy the list, so it has to live until perform is done; being a local, it
    // is freed on every return path.
    CurlHeaders headers{curl};
    if (post) {
        std::string contentType = "Content-Type: ";
        contentType +=
            request.contentType != nullptr ? request.contentType : "application/octet-stream";
        // "Expect:" turns off the 100-continue round trip libcurl asks for
        // larger bodies; not every server answers it.
        if (!headers.Add(contentType.c_str()) || !headers.Add("Expect:"))
            return kHTTPFailed;
    }
    CurlEasyHandle* handle = curl->init();
    if (handle == nullptr)
        return kHTTPFailed;
    // A limit of 0 becomes 1, because libcurl reads a maximum file size of 0 as no limit.
    CurlTransfer transfer{&reply, std::max<std::size_t>(request.maxReplyBytes, 1), request.cancel};
    // Raised to at least 1 ms, because 0 would switch the overall timeout off.
    const long timeout = std::max(1L, request.timeoutMilliseconds);
    (void)curl->setopt(handle, kCurlOptURL, request.address);
    // Threads without signals: a timeout must not raise SIGALRM in a host.
    (void)curl->setopt(handle, kCurlOptNoSignal, 1L);
    (void)curl->setopt(handle, kCurlOptProtocols, kCurlProtocolHTTP | kCurlProtocolHTTPS);
    (void)curl->setopt(handle, kCurlOptRedirectProtocols, kCurlProtocolHTTP | kCurlProtocolHTTPS);
    // A redirected POST would be sent again somewhere else: only GETs follow.
    (void)curl->setopt(handle, kCurlOptFollowLocation, post ? 0L : 1L);
    (void)curl->setopt(handle, kCurlOptMaxRedirects, std::max(0L, request.maxRedirects));
    (void)curl->setopt(handle, kCurlOptSSLVerifyPeer, 1L);
    (void)curl->setopt(handle, kCurlOptSSLVerifyHost, 2L);
    (void)curl->setopt(handle, kCurlOptTimeoutMS, timeout);
    (void)curl->setopt(handle, kCurlOptConnectTimeoutMS, timeout);
    (void)curl->setopt(handle, kCurlOptMaxFileSizeLarge,
                       static_cast<long long>(std::min<std::size_t>(transfer.limit, 1ull << 62)));
    (void)curl->setopt(handle, kCurlOptUserAgent,
                       request.userAgent != nullptr ? request.userAgent : "Vaxo");
    (void)curl->setopt(handle, kCurlOptWriteFunction,
                       static_cast<CurlWriteFunction>(CurlWriteReply));
    (void)curl->setopt(handle, kCurlOptWriteData, static_cast<void*>(&transfer));
    (void)curl->setopt(handle, kCurlOptNoProgress, 0L);
    (void)curl->setopt(handle, kCurlOptProgressFunction,
                       static_cast<CurlProgressFunction>(CurlProgressCallback));
    (void)curl->setopt(handle, kCurlOptProgressData, static_cast<void*>(&transfer));
    // Given a null body pointer, a libcurl POST asks its read callback for data; pointing at this
    // byte with a size of 0 sends an empty body instead.
    static const char kNoBody = 0;
    if (post) {
        (void)curl->setopt(handle, kCurlOptPost, 1L);
        (void)curl->setopt(handle, kCurlOptPostFields,
                           request.body != nullptr ? request.body
                                                   : static_cast<void const*>(&kNoBody));
        (void)curl->setopt(handle, kCurlOptPostFieldSizeLarge,
                           static_cast<long long>(request.bodyBytes));
        (void)curl->setopt(handle, kCurlOptHTTPHeader, headers.list);
    }
    // Blocks until the exchange ends; both callbacks run on this thread during the call.
    const int code = curl->perform(handle);
    long response = 0;
    (void)curl->getinfo(handle, kCurlInfoResponseCode, &response);
    // Frees the handle, so the response code has to be fetched first.
    curl->cleanup(handle);
    if (responseCode != nullptr)
        *responseCode = response;
    int status = kHTTPOK;
    // The order matters. A flag set by now wins even over a finished transfer, and an oversized
    // reply is tested before `code != 0` because the short write also makes perform fail. A 404
    // arrives with code 0 and ends as kHTTPFailed, with 404 in *responseCode.
    if ((request.cancel != nullptr && request.cancel->load(std::memory_order_acquire)) ||
        code == kCurlAbortedByCallback)
        status = kHTTPCancelled;
    else if (transfer.tooLarge || code == kCurlFileSizeExceeded)
        status = kHTTPTooLarge;
    else if (code != 0 || response < 200 || response > 299)
        status = kHTTPFailed;
    if (status != kHTTPOK) {
        reply.clear();
        // clear alone may keep the memory of a large partial reply; this asks for its return.
        reply.shrink_to_fit();
    }
    return status;
}
