#include "framework/UtilityKit/PURL.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <strings.h>
#include <utility>

namespace
{

char const kEmpty[] = "";

std::unique_ptr<char[]> CopyOf(char const* text)
{
    if (text == nullptr)
        text = kEmpty;
    const std::size_t length = std::strlen(text);
    std::unique_ptr<char[]> copy(new char[length + 1]);
    std::memcpy(copy.get(), text, length + 1);
    return copy;
}

// Joins up to six pieces (nulls skipped) into one new text.
std::unique_ptr<char[]> Joined(std::initializer_list<char const*> pieces)
{
    std::size_t length = 0;
    for (char const* piece : pieces)
        if (piece != nullptr)
            length += std::strlen(piece);
    std::unique_ptr<char[]> text(new char[length + 1]);
    char* out = text.get();
    for (char const* piece : pieces) {
        if (piece == nullptr)
            continue;
        const std::size_t n = std::strlen(piece);
        std::memcpy(out, piece, n);
        out += n;
    }
    *out = '\0';
    return text;
}

} // namespace

PURL::PURL(char const* url)
{
    Adopt(CopyOf(url));
}

PURL::PURL(PURL const& other)
{
    Adopt(CopyOf(other.fURL.get()));
}

PURL& PURL::operator=(PURL const& other)
{
    if (this != &other)
        Adopt(CopyOf(other.fURL.get()));
    return *this;
}

PURL::~PURL() = default;

void PURL::Set(char const* url)
{
    // Copy before releasing: url may point into our own text.
    Adopt(CopyOf(url));
}

void PURL::Set(char const* scheme, char const* host, char const* first, char const* second)
{
    Adopt(Joined({scheme != nullptr ? scheme : kEmpty, "://", host != nullptr ? host : kEmpty,
                  first != nullptr ? "/" : nullptr, first, second != nullptr ? "/" : nullptr,
                  second}));
}

void PURL::Append(char const* part)
{
    if (part == nullptr || *part == '\0')
        return;
    while (*part == '/')
        ++part;
    Adopt(Joined({fURL.get(), "/", part}));
}

void PURL::Adopt(std::unique_ptr<char[]> url) noexcept
{
    fURL = std::move(url);
    FindRest();
}

void PURL::FindRest() noexcept
{
    char const* url = fURL.get();
    char const* colon = std::strchr(url, ':');
    // colon[1] is at worst the terminator, so colon[2] is read only when
    // colon[1] is a '/'.
    fRest = colon != nullptr && colon[1] == '/' && colon[2] == '/' ? colon + 3 : url;
}

char const* PURL::Scratch(char const* begin, std::size_t length)
{
    if (length > static_cast<std::size_t>(INT_MAX - 1) ||
        allocate_work(static_cast<int>(length)) != 0)
        return kEmpty;
    std::memcpy(fScratch.get(), begin, length);
    fScratch[length] = '\0';
    return fScratch.get();
}

int PURL::allocate_work(int n)
{
    if (n < 0 || n == INT_MAX)
        return -1;
    if (fScratch != nullptr && fScratchCapacity >= n + 1)
        return 0;
    fScratch.reset();
    fScratchCapacity = 0;
    char* block = new (std::nothrow) char[static_cast<std::size_t>(n) + 1];
    if (block == nullptr)
        return -1;
    fScratch.reset(block);
    fScratchCapacity = n + 1;
    return 0;
}

char const* PURL::Protocol()
{
    char const* url = fURL.get();
    if (std::strstr(url, "://") == nullptr)
        return kEmpty;
    // A "://" guarantees a ':'.
    return Scratch(url, static_cast<std::size_t>(std::strchr(url, ':') - url));
}

bool PURL::IsHttp()
{
    return strncasecmp(Protocol(), "http", 4) == 0;
}

bool PURL::IsFtp()
{
    return strncasecmp(Protocol(), "ftp", 3) == 0;
}

bool PURL::IsFile()
{
    return strncasecmp(Protocol(), "file", 4) == 0;
}

char const* PURL::Login()
{
    char const* at = std::strchr(fRest, '@');
    if (at == nullptr)
        return kEmpty;
    const std::size_t span = static_cast<std::size_t>(at - fRest);
    char const* colon = static_cast<char const*>(std::memchr(fRest, ':', span));
    return Scratch(fRest, static_cast<std::size_t>((colon != nullptr ? colon : at) - fRest));
}

char const* PURL::Password()
{
    char const* at = std::strchr(fRest, '@');
    if (at == nullptr)
        return kEmpty;
    const std::size_t span = static_cast<std::size_t>(at - fRest);
    char const* colon = static_cast<char const*>(std::memchr(fRest, ':', span));
    if (colon == nullptr)
        return kEmpty;
    return Scratch(colon + 1, static_cast<std::size_t>(at - colon - 1));
}

char const* PURL::HostStart() const noexcept
{
    char const* at = std::strchr(fRest, '@');
    return at != nullptr ? at + 1 : fRest;
}

char const* PURL::HostEnd() const noexcept
{
    char const* start = HostStart();
    return start + std::strcspn(start, ":/");
}

char const* PURL::HostName(bool /*withPort*/)
{
    char const* start = HostStart();
    return Scratch(start, static_cast<std::size_t>(HostEnd() - start));
}

char const* PURL::HostPort()
{
    char const* end = HostEnd();
    if (*end != ':')
        return kEmpty;
    char const* port = end + 1;
    return Scratch(port, std::strcspn(port, "/"));
}

long PURL::Port()
{
    char const* port = HostPort();
    if (*port != '\0') {
        // strtol rather than atol: it saturates where atol is undefined.
        return std::strtol(port, nullptr, 10);
    }
    if (IsHttp())
        return 80;
    if (IsFtp())
        return 21;
    return 3888;
}

char const* PURL::AbsolutePath()
{
    char const* slash = std::strchr(fRest, '/');
    if (slash == nullptr)
        return "/";
    return Scratch(slash, std::strlen(slash));
}

char const* PURL::NthSlash(int n) const noexcept
{
    if (n < 0)
        return nullptr;
    char const* slash = std::strchr(fRest, '/');
    for (; slash != nullptr && n > 0; --n)
        slash = std::strchr(slash + 1, '/');
    return slash;
}

char const* PURL::URLHead(int n)
{
    char const* slash = NthSlash(n);
    if (slash == nullptr)
        return nullptr;
    return Scratch(fURL.get(), static_cast<std::size_t>(slash - fURL.get()));
}

char const* PURL::URLTail(int n) const noexcept
{
    char const* slash = NthSlash(n);
    return slash != nullptr ? slash + 1 : nullptr;
}

char const* PURL::NameAt(int n)
{
    char const* slash = NthSlash(n);
    if (slash == nullptr)
        return nullptr;
    char const* name = slash + 1;
    return Scratch(name, std::strcspn(name, "/"));
}
