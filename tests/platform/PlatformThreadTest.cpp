#include "platform/PlatformThread.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

TEST(PlatformThreadTest, CopyNameStaysInsideASmallDestination)
{
    char dest[6];
    std::memset(dest, 'x', sizeof dest);
    // The destination, not maxBytes, limits: 5 bytes and the terminator.
    EXPECT_EQ(PlatformThread::CopyName(dest, sizeof dest, "abcdefghij", 31), 5u);
    EXPECT_STREQ(dest, "abcde");

    // Cut inside the euro sign at byte 5: keep "ab" only.
    EXPECT_EQ(PlatformThread::CopyName(dest, sizeof dest, "ab\xE2\x82\xAC\xE2\x82\xAC", 31), 5u);
    EXPECT_STREQ(dest, "ab\xE2\x82\xAC");
    EXPECT_EQ(PlatformThread::CopyName(dest, sizeof dest, "abc\xE2\x82\xAC", 31), 3u);
    EXPECT_STREQ(dest, "abc");
}

TEST(PlatformThreadTest, CopyNameHandlesNullAndEmpty)
{
    char dest[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(PlatformThread::CopyName(dest, sizeof dest, nullptr, 15), 0u);
    EXPECT_STREQ(dest, "");
    EXPECT_EQ(PlatformThread::CopyName(dest, sizeof dest, "", 15), 0u);
    EXPECT_STREQ(dest, "");
    EXPECT_EQ(PlatformThread::CopyName(dest, 0, "abc", 15), 0u); // nothing written
    EXPECT_EQ(PlatformThread::CopyName(nullptr, 4, "abc", 15), 0u);
}

TEST(PlatformThreadTest, CopyNameOfOnlyContinuationBytesGivesEmpty)
{
    // Malformed text: no lead byte to stop at, so nothing is kept.
    char dest[4];
    EXPECT_EQ(PlatformThread::CopyName(dest, sizeof dest, "\x80\x80\x80\x80\x80", 15), 0u);
    EXPECT_STREQ(dest, "");
}

} // namespace
