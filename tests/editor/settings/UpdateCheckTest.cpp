// The update check's pure parts: version comparison and the document's
// reading, as tables. The fetches are in UpdateCheckConcurrencyTest.cpp.

#include "editor/settings/UpdateCheck.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace
{

// --- versions and documents ------------------------------------------------------------

TEST(UpdateCheckVersions, CompareNumericallyPartByPart)
{
    struct Case {
        char const* a;
        char const* b;
        int order;
    };
    // Parts compare as numbers, so 1.5.10 is above 1.5.9, and missing parts count as 0, so 1.5
    // equals 1.5.0. Text that is not a version counts as zero as a whole: 1..2 equals 0, though
    // its first part alone would put it above.
    Case const cases[] = {
        {"1.5.4", "1.5.4", 0}, {"1.5.10", "1.5.9", 1}, {"1.10", "1.9.9", 1}, {"1.5", "1.5.0", 0},
        {"1.5.0.1", "1.5", 1}, {"0.9", "1.0", -1},     {"2", "1.99.99", 1},  {"x", "0.0", 0},
        {"1..2", "0", 0},      {"", "0.1", -1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(CompareVersions(c.a, c.b), c.order);
        EXPECT_EQ(CompareVersions(c.b, c.a), -c.order);
    }
}

TEST(UpdateCheckDocument, ReadsVersionAndAcceptsOnlyWebDownloadAddresses)
{
    struct Case {
        char const* text;
        int status;
        char const* version;
        char const* download;
    };
    // The version line may come after others. A download address that is refused leaves the
    // version standing with status 0, while stray text after the version fails the whole document.
    Case const cases[] = {
        {"Vaxo 1.6.0\n", 0, "1.6.0", ""},
        {"Vaxo 1.6.0\r\ndownload=https://x.example/v.deb\r\n", 0, "1.6.0",
         "https://x.example/v.deb"},
        {"# comment\ndownload=http://x.example/a\nVaxo 2.0\n", 0, "2.0", "http://x.example/a"},
        {"Vaxo 1.6.0\ndownload=file:///etc/passwd\n", 0, "1.6.0", ""},
        {"Vaxo 1.6.0\ndownload=https://x.example/a b\n", 0, "1.6.0", ""},
        {"Vaxo 1.6.0\ndownload=-a https://x\n", 0, "1.6.0", ""},
        {"Vaxo 1.6.0; rm -rf /\n", -1, "", ""},
        {"Vaxo \n", -1, "", ""},
        {"<html>Not found</html>", -1, "", ""},
        {"", -1, "", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        // The old values show that both outputs are overwritten, also when the result is -1.
        PString version = "stale";
        PString download = "stale";
        EXPECT_EQ(ParseUpdateDocument(c.text, std::strlen(c.text), version, download), c.status);
        EXPECT_STREQ(version.String(), c.version);
        EXPECT_STREQ(download.String(), c.download);
    }
    // Digits and one dot only, so it is the length of 42 characters that gets this version
    // refused.
    const std::string longVersion = "Vaxo 1." + std::string(40, '1');
    PString version;
    PString download;
    EXPECT_EQ(ParseUpdateDocument(longVersion.data(), longVersion.size(), version, download), -1);

    EXPECT_EQ(EvaluateUpdateDocument("Vaxo 1.5.5", 10, "1.5.4").status, 1);
    EXPECT_EQ(EvaluateUpdateDocument("Vaxo 1.5.4", 10, "1.5.4").status, 0);
    // An older version on the server counts as 0, like the same one, so no downgrade is offered.
    EXPECT_EQ(EvaluateUpdateDocument("Vaxo 1.5.3", 10, "1.5.4").status, 0);
    EXPECT_LT(EvaluateUpdateDocument("garbage", 7, "1.5.4").status, 0);
}

} // namespace
