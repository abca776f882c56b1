/*
 * Checks tagged, versioned records read from and written to a PBuffer, with the buffer's position
 * as the main evidence. A reader starts at the buffer's current position, takes a header or single
 * values from there, and once one read fails it stays failed. A writer appends at the current
 * position and ends with Finish, which reports 0 or takes the position back to where the writer
 * began. Callers therefore see either a whole record or an unmoved position.
 */
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include "framework/UtilityKit/PString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

// 'Tst1' stored little-endian, as a record tag is.
constexpr std::uint32_t kTag = 0x54737431u;
const Bytes kTagBytes = {0x31, 0x74, 0x73, 0x54};

// The version fills the low byte of a four-byte little-endian word, so tag and version take 8
// bytes before the padding.
Bytes Header(Bytes tag, std::uint8_t version, int padding)
{
    Bytes bytes = tag;
    bytes.insert(bytes.end(), {version, 0, 0, 0});
    bytes.insert(bytes.end(), static_cast<size_t>(padding), 0xAB);
    return bytes;
}

struct HeaderCase {
    const char* name;
    Bytes bytes;
    // Counts the 8 header bytes too: with a minimum of 12, four padding bytes are enough and three
    // are refused.
    int minBytes;
    int status;
    std::int32_t version; // read back on success
};

class PCheckedReaderHeaderTest : public ::testing::TestWithParam<HeaderCase>
{
};

// A record starts 3 bytes into the buffer, so that "back at the start" is
// told apart from "back at 0".
TEST_P(PCheckedReaderHeaderTest, ReadsOrRefusesWithThePositionBack)
{
    const HeaderCase& c = GetParam();
    Bytes data = {9, 9, 9};
    data.insert(data.end(), c.bytes.begin(), c.bytes.end());
    PBuffer buffer(data.data(), static_cast<int>(data.size()));
    buffer.SetPosition(3);

    PCheckedReader in(buffer);
    // No case expects -7, so a refusal must itself write the 0 checked below.
    std::int32_t version = -7;
    EXPECT_EQ(in.GetRecordHeader(kTag, 2, 3, c.minBytes, version), c.status);
    if (c.status == 0) {
        EXPECT_EQ(version, c.version);
        // A successful read consumes the header alone and leaves the padding for the caller.
        EXPECT_EQ(buffer.Position(), 3 + 8);
        EXPECT_FALSE(in.Failed());
    } else {
        EXPECT_EQ(version, 0);
        EXPECT_EQ(buffer.Position(), 3);
        EXPECT_TRUE(in.Failed());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PCheckedReaderHeaderTest,
    ::testing::Values(HeaderCase{"Oldest", Header(kTagBytes, 2, 4), 12, 0, 2},
                      HeaderCase{"Newest", Header(kTagBytes, 3, 0), 8, 0, 3},
                      HeaderCase{"TooOld", Header(kTagBytes, 1, 4), 12, -1, 0},
                      HeaderCase{"TooNew", Header(kTagBytes, 4, 4), 12, -1, 0},
                      HeaderCase{"ForeignTag", Header({0x31, 0x74, 0x73, 0x55}, 2, 4), 12, -1, 0},
                      // Tag and version are there, but not the whole record.
                      HeaderCase{"ShortOfMinimum", Header(kTagBytes, 2, 3), 12, -1, 0},
                      HeaderCase{"VersionCutShort", Bytes{0x31, 0x74, 0x73, 0x54, 2, 0}, 0, -1, 0},
                      HeaderCase{"Empty", Bytes{}, 0, -1, 0}),
    [](const ::testing::TestParamInfo<HeaderCase>& param) { return param.param.name; });

TEST(PCheckedReaderTest, AShortReadFailsItAndEveryLaterOne)
{
    Bytes data = {1, 0, 0, 0, 2, 0, 'a', 0};
    PBuffer buffer(data.data(), static_cast<int>(data.size()));
    PCheckedReader in(buffer);

    std::uint32_t word = 0;
    ASSERT_TRUE(in.Get(word));
    EXPECT_EQ(word, 1u);
    std::uint64_t cut = 5;
    EXPECT_FALSE(in.Get(cut)); // 4 bytes remain
    EXPECT_EQ(cut, 0u);
    EXPECT_EQ(buffer.Position(), 4);
    // Would fit, but the record is already out of step.
    std::uint16_t half = 9;
    EXPECT_FALSE(in.Get(half));
    EXPECT_EQ(half, 0u);
    EXPECT_EQ(buffer.Position(), 4);

    // Reject goes back to where the reader was constructed, which also undoes the good four-byte
    // read.
    EXPECT_EQ(in.Reject(), -1);
    EXPECT_EQ(buffer.Position(), 0);
}

TEST(PCheckedReaderTest, ATextMustEndBeforeTheData)
{
    Bytes data = {'a', 'b', 0, 'c', 'd'};
    PBuffer buffer(data.data(), static_cast<int>(data.size()));
    PCheckedReader in(buffer);

    PString text;
    ASSERT_TRUE(in.GetText(text));
    EXPECT_STREQ(text.String(), "ab");
    EXPECT_EQ(buffer.Position(), 3);
    PString unterminated;
    EXPECT_FALSE(in.GetText(unterminated));
    EXPECT_EQ(buffer.Position(), 3);
    EXPECT_TRUE(in.Failed());
}

TEST(PCheckedWriterTest, WritesInOrderAndUndoesOnAFailedNestedRecord)
{
    PBuffer buffer;
    // A byte ahead of the record shows that the writer appends instead of starting at 0.
    buffer += 'x';
    {
        PCheckedWriter out(buffer);
        out.Put(std::uint32_t{0x01020304}).PutText(PString("hi")).Put(std::uint8_t{7});
        EXPECT_FALSE(out.Failed());
        ASSERT_EQ(out.Finish(), 0);
    }
    // The integer goes out low byte first and the text keeps its terminator: 1 + 4 + 3 + 1 = 9
    // bytes.
    const Bytes expected = {'x', 4, 3, 2, 1, 'h', 'i', 0, 7};
    ASSERT_EQ(buffer.Position(), static_cast<int>(expected.size()));
    EXPECT_EQ(Bytes(buffer.Data(), buffer.Data() + buffer.Position()), expected);

    PCheckedWriter out(buffer);
    out.Put(std::uint32_t{5});
    // A nested status of -1 fails the outer writer, so Finish drops the four bytes just put and
    // returns from 13 to 9.
    out.Merge(-1);
    EXPECT_TRUE(out.Failed());
    EXPECT_EQ(out.Finish(), -1);
    EXPECT_EQ(buffer.Position(), static_cast<int>(expected.size()));
}

} // namespace
