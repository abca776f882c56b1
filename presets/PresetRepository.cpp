/*
 * Carries out one exchange with a preset repository over HTTP, using a PBuffer for the payload in
 * both directions. The request code picks a GET or a POST, and a POST first has its query text
 * checked and rebuilt for the URL. The transfer's status is then mapped to the repository's own
 * codes, and a fetched reply replaces the buffer's contents. A transport binds an address to this
 * exchange, so its caller supplies just the request, buffer, query and cancel flag.
 */
#include "presets/PresetRepository.h"

#include "platform/net/PlatformHTTP.h"

#include <cstring>
#include <limits>
#include <string>

namespace
{

std::string RepositoryBase(PString const& address)
{
    std::string base = address.String();
    // Strips every trailing slash, so appending "/presets" never doubles it.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

void AppendPercentEncoded(std::string& out, char const* text)
{
    static char const kHex[] = "0123456789ABCDEF";
    for (char const* p = text; *p != '\0'; ++p) {
        // Unsigned, so bytes from 0x80 up give table indexes of 0 to 15: byte 0xC3 becomes "%C3".
        // A negative char would index before kHex.
        const auto c = static_cast<unsigned char>(*p);
        if (IsUnreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
}

// "id=<hex>&nm=<author>" as the wire's query: the id as it is (1 to 8
// hexadecimal digits), the author percent-encoded. False for any other text.
bool WireQuery(char const* query, std::string& wire)
{
    if (query == nullptr || std::strncmp(query, "id=", 3) != 0)
        return false;
    char const* id = query + 3;
    // The first "&nm=" ends the id. A later one belongs to the author and is encoded, so
    // "id=1A&nm=A&B" becomes "id=1A&nm=A%26B".
    char const* separator = std::strstr(id, "&nm=");
    if (separator == nullptr)
        return false;
    const std::size_t digits = static_cast<std::size_t>(separator - id);
    if (digits < 1 || digits > 8)
        return false;
    for (std::size_t i = 0; i < digits; i++) {
        const char c = id[i];
        // Lowercase digits are refused: the query text is written with %X.
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    wire = "id=";
    wire.append(id, digits);
    wire += "&nm=";
    AppendPercentEncoded(wire, separator + 4);
    return true;
}

int RepositoryStatus(int httpStatus)
{
    switch (httpStatus) {
    case kHTTPOK:
        return 0;
    case kHTTPNoLibrary:
        return kRepositoryNoLibrary;
    case kHTTPBadAddress:
        return kRepositoryBadAddress;
    case kHTTPCancelled:
        return kRepositoryCancelled;
    case kHTTPTooLarge:
        return kRepositoryTooLarge;
    // Any other transfer status, whatever its value, becomes the general failure.
    default:
        return kRepositoryFailed;
    }
}

} // namespace

bool IsPresetRepositoryAddress(PString const& address)
{
    // Room for the path and query the exchanges append.
    return address.Length() < static_cast<int>(kMaxHTTPAddressLength) - 256 &&
           IsHTTPAddress(address.String());
}

int PresetRepositoryExchange(PString const& address, signed char request, PBuffer& buffer,
                             char const* query, std::atomic<bool> const* cancel,
                             long timeoutMilliseconds)
{
    if (!IsPresetRepositoryAddress(address))
        return kRepositoryBadAddress;
    std::string url = RepositoryBase(address) + "/presets";
    PlatformHTTPRequest http;
    http.cancel = cancel;
    http.userAgent = "Vaxo presets";
    std::string reply;
    if (request == PresetDB::kFetchSharedRequest) {
        http.method = "GET";
        http.maxReplyBytes = kMaxRepositoryReplyBytes;
        http.timeoutMilliseconds =
            timeoutMilliseconds > 0 ? timeoutMilliseconds : kRepositoryFetchTimeout;
    } else if (request == PresetDB::kPublishSharedRequest) {
        std::string wire;
        if (!WireQuery(query, wire))
            return kRepositoryBadRequest;
        url += "?" + wire;
        http.method = "POST";
        // The container is [0, position).
        http.body = buffer.Data();
        // The position must stand at the container's end: a rewound buffer would send an empty
        // body, which withdraws the publication.
        http.bodyBytes = static_cast<std::size_t>(buffer.Position());
        http.maxReplyBytes = 4096; // a short acknowledgement
        http.timeoutMilliseconds =
            timeoutMilliseconds > 0 ? timeoutMilliseconds : kRepositoryPublishTimeout;
    } else {
        return kRepositoryBadRequest;
    }
    // Taken once the query is appended, because growing the string can invalidate an earlier
    // pointer.
    http.address = url.c_str();
    const int status = RepositoryStatus(PlatformHTTPTransfer(http, reply));
    // A failed exchange or a publication leaves the buffer as it was; the acknowledgement text is
    // dropped.
    if (status != 0 || request != PresetDB::kFetchSharedRequest)
        return status;
    // The reply, written from the start with the position at its end.
    if (reply.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return kRepositoryTooLarge;
    const int size = static_cast<int>(reply.size());
    buffer.SetPosition(0);
    if (buffer.MakeAvailable(size) != 0)
        return kRepositoryFailed;
    // An empty reply is a success that leaves the position at 0.
    if (size > 0)
        std::memcpy(buffer.Data(), reply.data(), reply.size());
    buffer.SetPosition(size);
    return 0;
}

PresetDB::Transport MakePresetRepositoryTransport(PString const& address)
{
    if (!IsPresetRepositoryAddress(address))
        return {};
    // Captures the address by value, so the transport may outlive the caller's string. The omitted
    // timeout is 0, which selects the default for each request.
    return [address](signed char request, PBuffer& buffer, char const* query,
                     std::atomic<bool> const* cancel) {
        return PresetRepositoryExchange(address, request, buffer, query, cancel);
    };
}
