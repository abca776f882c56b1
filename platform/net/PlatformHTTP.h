#pragma once

#include <atomic>
#include <cstddef>
#include <string>

// One HTTP or HTTPS exchange through libcurl, loaded when first needed: the
// plug-in never links it, so it loads on a machine without it, and a host
// that carries a libcurl of its own keeps its symbols.
//
// Threats: addresses come from the user's settings and replies from the
// network. Only http and https are spoken (redirects too, at most
// maxRedirects, and only for GET); HTTPS peers are verified against the
// system's certificates; the reply is cut off at maxReplyBytes and the whole
// exchange at the timeout. Nothing here runs a program or touches a file.
//
// Threads: any thread but the host's main thread (a transfer blocks its
// caller for up to the timeout); transfers on several threads at once are
// fine.

// Statuses of PlatformHTTPTransfer.
inline constexpr int kHTTPOK = 0;
inline constexpr int kHTTPNoLibrary = -1;  // no libcurl.so.4 could be loaded
inline constexpr int kHTTPBadAddress = -2; // not an http:// or https:// address
inline constexpr int kHTTPFailed = -3;     // no connection, timeout, TLS, not 2xx
inline constexpr int kHTTPCancelled = -4;
inline constexpr int kHTTPTooLarge = -5; // the reply passed maxReplyBytes

inline constexpr std::size_t kMaxHTTPAddressLength = 2048;

struct PlatformHTTPRequest {
    char const* address = nullptr;
    // "GET", or "POST" with the body (which may be empty).
    char const* method = "GET";
    void const* body = nullptr;
    std::size_t bodyBytes = 0;
    char const* contentType = "application/octet-stream";
    std::size_t maxReplyBytes = 64 * 1024;
    // The whole exchange, connecting included.
    long timeoutMilliseconds = 5000;
    long maxRedirects = 3;
    // Polled while the transfer waits; set, it ends the transfer early.
    std::atomic<bool> const* cancel = nullptr;
    char const* userAgent = "Vaxo";
};

// Whether libcurl could be loaded (loads it on the first call).
bool PlatformHTTPAvailable();

// Whether the text is an address PlatformHTTPTransfer takes: http:// or
// https://, printable ASCII without spaces, at most kMaxHTTPAddressLength.
bool IsHTTPAddress(char const* text);

// Performs the request. kHTTPOK with the reply's body in `reply` for a 2xx
// answer; otherwise a negative status and an empty reply. The answer's
// status code (0 when none came) goes to *responseCode when given.
int PlatformHTTPTransfer(PlatformHTTPRequest const& request, std::string& reply,
                         long* responseCode = nullptr);
