/*
 * Checks how PURL takes a URL text apart, builds one from pieces, appends to it and copies it. No
 * text is refused: a missing part comes back as an empty string, a missing path as "/", and a
 * missing port as a default chosen by the protocol. Only an index outside the path gives a null
 * pointer. Several tests also watch memory, with exact-size inputs, truncated URLs, a source
 * destroyed after copying and parts longer than the work buffer.
 */
#include "framework/UtilityKit/PURL.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Building a std::string from null is undefined, and the marker keeps a null result distinct from
// an empty part.
std::string Str(char const* text)
{
    return text != nullptr ? std::string(text) : std::string("(null)");
}

TEST(PURLTest, TakesAFullURLApart)
{
    PURL url("http://user:secret@H:8080/a/b/c.txt");
    EXPECT_EQ(Str(url.Protocol()), "http");
    EXPECT_TRUE(url.IsHttp());
    EXPECT_FALSE(url.IsFtp());
    EXPECT_EQ(Str(url.Login()), "user");
    EXPECT_EQ(Str(url.Password()), "secret");
    EXPECT_EQ(Str(url.HostName()), "H");
    EXPECT_EQ(Str(url.HostPort()), "8080");
    EXPECT_EQ(url.Port(), 8080);
    EXPECT_EQ(Str(url.AbsolutePath()), "/a/b/c.txt");
    EXPECT_EQ(Str(url.NameAt(0)), "a");
    EXPECT_EQ(Str(url.NameAt(2)), "c.txt");
    EXPECT_EQ(url.NameAt(3), nullptr);
    EXPECT_EQ(url.NameAt(-1), nullptr);
    // The index counts the path names included, so 0 ends before the path and 2 adds "/a/b". A
    // head with all three names is not offered: 3 gives null.
    EXPECT_EQ(Str(url.URLHead(0)), "http://user:secret@H:8080");
    EXPECT_EQ(Str(url.URLHead(2)), "http://user:secret@H:8080/a/b");
    EXPECT_EQ(url.URLHead(3), nullptr);
    EXPECT_EQ(Str(url.URLTail(1)), "b/c.txt");
    // The tail points into the URL text itself.
    EXPECT_EQ(url.URLTail(0), url.URL() + std::strlen("http://user:secret@H:8080/"));
    EXPECT_EQ(url.URLTail(-1), nullptr);
}

// The field hostPort is the port as written, and port is the number in effect, which differs when
// the text is empty or too large.
struct PartsCase {
    const char* name;
    const char* url;
    const char* protocol;
    const char* login;
    const char* password;
    const char* host;
    const char* hostPort;
    long port;
    const char* path;
};

// Without a written port, ftp gives 21, http and https both give 80 in either letter case, and
// everything else 3888. The protocol is recognised only with a complete "://": "a:/" is read as
// host "a" with an empty port.
const PartsCase kParts[] = {
    {"FtpDefaultPort", "ftp://h/x", "ftp", "", "", "h", "", 21, "/x"},
    {"HttpsCountsAsHttp", "HTTPS://h.example", "HTTPS", "", "", "h.example", "", 80, "/"},
    {"OtherSchemePort", "gopher://h", "gopher", "", "", "h", "", 3888, "/"},
    {"FileWithEmptyHost", "file:///tmp/x", "file", "", "", "", "", 3888, "/tmp/x"},
    {"NoSchemeRestIsWhole", "host:81/a", "", "", "", "host", "81", 81, "/a"},
    {"LoginWithoutPassword", "http://me@h", "http", "me", "", "h", "", 80, "/"},
    {"EmptyPortFallsBack", "http://h:/p", "http", "", "", "h", "", 80, "/p"},
    {"HugePortSaturates", "x://h:99999999999999999999999", "x", "", "", "h",
     "99999999999999999999999", LONG_MAX, "/"},
    {"Empty", "", "", "", "", "", "", 3888, "/"},
    {"ColonAtEnd", "a:", "", "", "", "a", "", 3888, "/"},
    {"ColonSlashAtEnd", "a:/", "", "", "", "a", "", 3888, "/"},
    {"OnlySeparator", "://", "", "", "", "", "", 3888, "/"},
    {"OnlyAt", "@", "", "", "", "", "", 3888, "/"},
    {"ColonsAndAt", ":@:", "", "", "", "", "", 3888, "/"},
    // The host runs from the first at sign to the next ':' or '/'.
    {"TwoAtSigns", "x://a@b@c:7/", "x", "a", "", "b@c", "7", 7, "/"},
};

TEST(PURLTest, PartsOfOddURLs)
{
    for (const auto& c : kParts) {
        // An exact-size heap copy, so a read past the end shows under ASan.
        std::vector<char> text(c.url, c.url + std::strlen(c.url) + 1);
        PURL url(text.data());
        EXPECT_EQ(Str(url.Protocol()), c.protocol) << c.name;
        EXPECT_EQ(Str(url.Login()), c.login) << c.name;
        EXPECT_EQ(Str(url.Password()), c.password) << c.name;
        EXPECT_EQ(Str(url.HostName()), c.host) << c.name;
        EXPECT_EQ(Str(url.HostPort()), c.hostPort) << c.name;
        EXPECT_EQ(url.Port(), c.port) << c.name;
        EXPECT_EQ(Str(url.AbsolutePath()), c.path) << c.name;
    }
}

// Every prefix of a URL with every kind of separator, through every accessor.
TEST(PURLTest, TruncatedURLsStayInBounds)
{
    // Cutting after every character leaves each separator unfinished once, and the double slash
    // adds an empty path name. Only the stored text is compared; the accessors just have to stay
    // within it.
    const std::string full = "http://u:p@h:8080/a//b/";
    for (size_t n = 0; n <= full.size(); ++n) {
        std::vector<char> text(full.begin(), full.begin() + static_cast<long>(n));
        text.push_back('\0');
        PURL url(text.data());
        EXPECT_EQ(Str(url.URL()), full.substr(0, n));
        (void)url.Protocol();
        (void)url.IsHttp();
        (void)url.Login();
        (void)url.Password();
        (void)url.HostName(true);
        (void)url.HostPort();
        (void)url.Port();
        (void)url.AbsolutePath();
        // The range reaches past the path on both sides, so indexes that do not exist are tried
        // for every prefix.
        for (int i = -1; i < 6; ++i) {
            (void)url.URLHead(i);
            (void)url.URLTail(i);
            (void)url.NameAt(i);
        }
    }
}

TEST(PURLTest, BuildsAndAppends)
{
    PURL url;
    EXPECT_STREQ(url.URL(), "");
    url.Set("ftp", "h", nullptr, "x");
    EXPECT_STREQ(url.URL(), "ftp://h/x");
    EXPECT_EQ(Str(url.HostName()), "h");
    url.Set("http", "h", "a", "b");
    EXPECT_STREQ(url.URL(), "http://h/a/b");
    url.Set(nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(url.URL(), "://");

    url.Set("http://h/a");
    // However many slashes the piece brings, one joins it to the path. Null and empty pieces add
    // nothing, not even a slash.
    url.Append("///more");
    EXPECT_STREQ(url.URL(), "http://h/a/more");
    EXPECT_EQ(Str(url.NameAt(1)), "more");
    url.Append(nullptr);
    url.Append("");
    EXPECT_STREQ(url.URL(), "http://h/a/more");
    url.Set(static_cast<const char*>(nullptr));
    EXPECT_STREQ(url.URL(), "");
    // Setting from our own text copies before the old text goes.
    url.Set("http://h/a/b");
    url.Set(url.URLTail(0));
    EXPECT_STREQ(url.URL(), "a/b");
    // The new text has no "://", so its first name is now read as the host.
    EXPECT_EQ(Str(url.HostName()), "a");
}

TEST(PURLTest, CopiesParseTheirOwnText)
{
    auto original = std::make_unique<PURL>("http://u@h:1/x");
    (void)original->HostName();
    PURL copy(*original);
    PURL assigned("ftp://other");
    assigned = *original;
    original.reset();
    EXPECT_EQ(Str(copy.HostName()), "h");
    EXPECT_EQ(Str(copy.URLTail(0)), "x");
    EXPECT_EQ(Str(assigned.Login()), "u");
    EXPECT_EQ(assigned.Port(), 1);
    PURL& self = assigned;
    // Self-assignment must not release the text before copying it.
    assigned = self;
    EXPECT_STREQ(assigned.URL(), "http://u@h:1/x");
}

TEST(PURLTest, ScratchBufferSizes)
{
    PURL url("http://h/a");
    // A negative size and one at the limit of int are refused with -1, while 0 is a valid request.
    EXPECT_EQ(url.allocate_work(-1), -1);
    EXPECT_EQ(url.allocate_work(INT_MAX), -1);
    EXPECT_EQ(url.allocate_work(0), 0);
    EXPECT_EQ(url.allocate_work(100), 0);
    // A part longer than the scratch buffer grows it.
    const std::string longHost(300, 'h');
    url.Set(("http://" + longHost + "/a").c_str());
    EXPECT_EQ(Str(url.HostName()), longHost);
}

} // namespace
