#include "ui/icons/IconRLE.h"

#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/PBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace
{

std::vector<std::uint8_t> Bytes(const PBuffer& buffer)
{
    return std::vector<std::uint8_t>(buffer.Data(), buffer.Data() + buffer.Position());
}

std::vector<std::uint8_t> Decompress(const std::vector<std::uint8_t>& stream, int* status)
{
    PBuffer out;
    *status = RLEDecompress(stream.data(), int(stream.size()), out);
    return Bytes(out);
}

std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& data)
{
    PBuffer out;
    RLECompress(data.data(), int(data.size()), out);
    return Bytes(out);
}

} // namespace

TEST(IconRLE, DecompressesEachKindOfRecord)
{
    struct Case {
        std::vector<std::uint8_t> stream;
        std::vector<std::uint8_t> expected;
    };
    const Case cases[] = {
        {{0x42, 0x07}, {7, 7, 7, 7, 7}},
        {{0x80, 1, 2, 3, 4}, {1, 2, 3, 4, 1, 2, 3, 4}},
        {{0x01, 0x0A, 0x0B}, {0x0A, 0x0B}},
        {{0x00, 9, 0x40, 5, 0x81, 1, 2, 3, 4}, {9, 5, 5, 5, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        int status = kStatusError;
        EXPECT_EQ(Decompress(c.stream, &status), c.expected);
        EXPECT_EQ(status, kStatusOk);
    }
    // The longest records: 66 bytes, 129 groups, 64 literals.
    int status = kStatusError;
    EXPECT_EQ(Decompress({0x7F, 1}, &status).size(), 66u);
    EXPECT_EQ(Decompress({0xFF, 1, 2, 3, 4}, &status).size(), 516u);
    std::vector<std::uint8_t> literals(65, 3);
    literals[0] = 0x3F;
    EXPECT_EQ(Decompress(literals, &status).size(), 64u);
}

TEST(IconRLE, CutOffRecordsFailWithAnEmptyOutput)
{
    const std::vector<std::uint8_t> streams[] = {
        {0x40}, {0x80, 1, 2, 3}, {0x02, 1, 2}, {0x00, 5, 0x3F}, {0x42, 7, 0x81}};
    for (const auto& stream : streams) {
        PBuffer out;
        out += 1234;
        EXPECT_EQ(RLEDecompress(stream.data(), int(stream.size()), out), kStatusBadValue);
        EXPECT_EQ(out.Position(), 0);
    }
    PBuffer out;
    EXPECT_EQ(RLEDecompress(nullptr, 5, out), kStatusBadValue);
    EXPECT_EQ(RLEDecompress(nullptr, 0, out), kStatusOk);
}

TEST(IconRLE, CompressesRunsAndLiteralsAsTheStreamDefines)
{
    struct Case {
        std::vector<std::uint8_t> data;
        std::vector<std::uint8_t> expected;
    };
    const Case cases[] = {
        // Byte runs shorter than two equal groups.
        {{5, 5, 5}, {0x40, 5}},
        {{1, 2, 2, 2, 2, 3}, {0x00, 1, 0x41, 2, 0x00, 3}},
        // Two equal groups; a third one would end on the last byte, so it
        // is not counted and its bytes go on as a byte run.
        {{1, 2, 3, 4, 1, 2, 3, 4}, {0x80, 1, 2, 3, 4}},
        {{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 9}, {0x81, 1, 2, 3, 4, 0x00, 9}},
        {{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}, {0x80, 1, 2, 3, 4, 0x03, 1, 2, 3, 4}},
        // Twelve equal bytes: two groups, then a run of the last four.
        {std::vector<std::uint8_t>(12, 7), {0x80, 7, 7, 7, 7, 0x41, 7}},
        // Long runs of one byte are runs of equal groups, which are tried
        // first: 67 bytes are 16 groups (a seventeenth would end on the last
        // byte) and a byte run of 3, 68 bytes 16 groups and a run of 4; a
        // byte run of 66 (0x7F v) is never written.
        {std::vector<std::uint8_t>(67, 7), {0x8E, 7, 7, 7, 7, 0x40, 7}},
        {std::vector<std::uint8_t>(68, 7), {0x8E, 7, 7, 7, 7, 0x41, 7}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Compress(c.data), c.expected);

    // 131 equal groups and a final byte: 129 groups, 2 groups, literal.
    std::vector<std::uint8_t> groups;
    for (int i = 0; i < 131; i++)
        groups.insert(groups.end(), {1, 2, 3, 4});
    groups.push_back(9);
    EXPECT_EQ(Compress(groups),
              (std::vector<std::uint8_t>{0xFF, 1, 2, 3, 4, 0x80, 1, 2, 3, 4, 0x00, 9}));

    // 70 bytes without any repetition: literals of 64 and 6.
    std::vector<std::uint8_t> plain;
    for (int i = 0; i < 70; i++)
        plain.push_back(std::uint8_t(i));
    const std::vector<std::uint8_t> stream = Compress(plain);
    ASSERT_EQ(stream.size(), 72u);
    EXPECT_EQ(stream[0], 0x3F);
    EXPECT_EQ(stream[65], 0x05);
}

TEST(IconRLE, CompressedDataExpandsToItself)
{
    std::mt19937 random(26);
    for (int round = 0; round < 50; round++) {
        // Icon-like data: runs of repeated pixels and bytes among noise.
        std::vector<std::uint8_t> data;
        const int pieces = int(random() % 40);
        for (int p = 0; p < pieces; p++) {
            const int kind = int(random() % 3);
            const int n = 1 + int(random() % 200);
            if (kind == 0) {
                for (int i = 0; i < n; i++)
                    data.push_back(std::uint8_t(random()));
            } else if (kind == 1) {
                data.insert(data.end(), std::size_t(n), std::uint8_t(random()));
            } else {
                const std::uint8_t pixel[4] = {std::uint8_t(random()), std::uint8_t(random()),
                                               std::uint8_t(random()), std::uint8_t(random())};
                for (int i = 0; i < n; i++)
                    data.insert(data.end(), pixel, pixel + 4);
            }
        }
        int status = kStatusError;
        EXPECT_EQ(Decompress(Compress(data), &status), data) << "round " << round;
        EXPECT_EQ(status, kStatusOk);
    }
}
