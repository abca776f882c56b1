#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A URL text, "scheme://user:password@host:port/path", taken apart on
// request. Every part is optional; text that is not a URL at all is still
// held and parsed without reading outside it.
//
// The accessors that return parts copy them into a scratch buffer owned by
// the object: a returned text stays valid until the next accessor call, a
// change of the URL or the object's destruction. URLTail points into the URL
// text itself. A value is used by one thread at a time.
class PURL
{
public:
    // A null text means the empty text.
    explicit PURL(char const* url = nullptr);
    // Copies the other's URL text; the scratch buffer starts empty.
    PURL(PURL const& other);
    PURL& operator=(PURL const& other);
    ~PURL();

    void Set(char const* url);
    // "scheme://host", then "/first" and "/second" for the path parts that
    // are not null. A null scheme or host counts as the empty text.
    void Set(char const* scheme, char const* host, char const* first, char const* second);
    char const* URL() const noexcept { return fURL.get(); }
    // Appends "/" and the part without its own leading slashes; a null or
    // empty part changes nothing.
    void Append(char const* part);

    // The text before the first ':'; empty when the URL has no "://".
    char const* Protocol();
    // The protocol begins with "http", "ftp" or "file", ignoring case.
    bool IsHttp();
    bool IsFtp();
    bool IsFile();
    // Before the at sign, up to a ':'; empty without an at sign.
    char const* Login();
    // Between a ':' and the at sign; empty without both.
    char const* Password();
    // After the login part up to the next ':' or '/'. The flag has no effect.
    char const* HostName(bool withPort = false);
    // After the ':' that follows the host, up to the next '/'; empty without.
    char const* HostPort();
    // HostPort as a number, or 80 for http, 21 for ftp and 3888 otherwise.
    long Port();
    // From the first '/' after the scheme to the end; "/" when there is none.
    char const* AbsolutePath();
    // Counting the slashes after the scheme from n = 0: the URL before the
    // (n + 1)-th, the text after it (a pointer into the URL), and the path
    // element after it. Null when there are not that many or n is negative.
    char const* URLHead(int n);
    char const* URLTail(int n) const noexcept;
    char const* NameAt(int n);

    // Makes the scratch buffer hold at least n + 1 bytes, dropping its
    // contents when it has to grow. -1 for a negative n or one too large.
    [[nodiscard]] int allocate_work(int n);

private:
    void Adopt(std::unique_ptr<char[]> url) noexcept;
    void FindRest() noexcept;
    char const* HostStart() const noexcept;
    char const* HostEnd() const noexcept;
    char const* NthSlash(int n) const noexcept;
    // Copies [begin, begin + length) into the scratch buffer; the empty text
    // when it cannot.
    char const* Scratch(char const* begin, std::size_t length);

    std::unique_ptr<char[]> fURL;
    std::unique_ptr<char[]> fScratch;
    std::int32_t fScratchCapacity = 0;
    // Just after "://" when the first ':' is followed by "//", else the start.
    char const* fRest = nullptr;
};
