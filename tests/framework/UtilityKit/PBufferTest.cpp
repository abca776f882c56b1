/*
 * Checks a growable byte buffer that has a position for writing and reading, from typed appends up
 * to compressed records, flat records and files. Input comes mostly from WrittenBuffer, which
 * leaves the position at the end with a growth reserve behind it, or from ReadableCopy, which has
 * the exact size and position 0. Results are compared as plain byte vectors, through Written for
 * appended bytes and Content for bytes to be read. Parameter structs carry functions that append
 * or read, so one test body serves several types and formats. A refused Unzip, Unflatten or Load
 * must return a nonzero status and leave the target as it was. Expected bytes are spelled out
 * little-endian, so the tests assume such a platform.
 */
#include "framework/UtilityKit/PBuffer.h"

#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"

#include "framework/KernelKit/PStatus.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/ParamCaseName.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ThreadPrivileges.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

using namespace std::string_literals;

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Bytes [0, Position()): what a written buffer holds.
Bytes Written(PBuffer const& buffer)
{
    if (buffer.Data() == nullptr)
        return {};
    return Bytes(buffer.Data(), buffer.Data() + buffer.Position());
}

// Bytes [0, Size()): what a buffer being read holds.
Bytes Content(PBuffer const& buffer)
{
    if (buffer.Data() == nullptr)
        return {};
    return Bytes(buffer.Data(), buffer.Data() + buffer.Size());
}

// Takes a std::string rather than a char pointer so that text with embedded zero bytes keeps its
// full length, as in "ab\0cd"s, which gives 5 bytes.
Bytes BytesOf(std::string const& text)
{
    return Bytes(text.begin(), text.end());
}

// An owned buffer of exactly `bytes`, positioned at 0, ready to be read.
PBuffer ReadableCopy(Bytes const& bytes)
{
    PBuffer buffer;
    if (!bytes.empty()) {
        // MakeAvailable sets the size to exactly this count and leaves the position at 0, unlike
        // typed appends, which add a reserve and move the position. Tests that check behaviour at
        // the end of the data depend on that exact size.
        EXPECT_EQ(buffer.MakeAvailable(static_cast<int>(bytes.size())), 0);
        std::memcpy(buffer.Data(), bytes.data(), bytes.size());
    }
    return buffer;
}

using test_support::CaseName;

// Reads a header field in native byte order. The copy avoids an unaligned access, and the caller
// must make sure that offset + 4 does not pass the end, since nothing is checked here.
std::uint32_t WordAt(Bytes const& bytes, std::size_t offset)
{
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + offset, 4);
    return word;
}

// A compressible pattern large enough to need several inflate output steps.
Bytes Pattern(std::size_t length)
{
    Bytes bytes(length);
    // A fixed seed and unsigned arithmetic, which wraps modulo 2^32, give the same bytes on every
    // run, and a shorter pattern is a prefix of a longer one. Tests can therefore call Pattern
    // again to get the expected content.
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        // The period of 61 makes the data compressible, while two pseudo-random bits keep it from
        // being a plain repetition. For i = 0, x becomes 3554416254, its top byte is 0xD3, the low
        // two bits of that are 3, and the byte is 0 ^ 3 = 3.
        bytes[i] = static_cast<std::uint8_t>((i % 61) ^ ((x >> 24) & 0x3));
    }
    return bytes;
}

// A buffer that has been written byte by byte (with the growth reserve).
PBuffer WrittenBuffer(Bytes const& bytes)
{
    // The first appended byte makes the size 1 + 16384, and later ones fill that reserve. Size()
    // is then far larger than Position(), so the result must be looked at with Written, not
    // Content, until its position has been used to cut it.
    PBuffer buffer;
    for (std::uint8_t byte : bytes)
        buffer += byte;
    return buffer;
}

// --- Growth ------------------------------------------------------------------

TEST(PBufferTest, TypedAppendReservesAndLaterAppendsDoNotReallocate)
{
    PBuffer buffer;
    buffer += 7u;
    // The 4 bytes needed plus a reserve of 16384.
    EXPECT_EQ(buffer.Size(), 16388);
    EXPECT_EQ(buffer.Position(), 4);
    std::uint8_t const* data = buffer.Data();
    // 4096 ints are 16384 bytes, which use up the reserve exactly: 4 + 16384 = 16388. The data
    // pointer must not move during the loop.
    for (unsigned int i = 0; i < 4096; ++i)
        buffer += i;
    EXPECT_EQ(buffer.Data(), data);
    EXPECT_EQ(buffer.Size(), 16388);
    EXPECT_EQ(buffer.Position(), 16388);
    buffer += 1u;
    // One more int needs 16388 + 4 = 16392 bytes, and the growth adds a new reserve of 16384 to
    // that.
    EXPECT_EQ(buffer.Size(), 16392 + 16384);
    // Byte 4 starts the second int written, the loop's 0, and byte 8 is the low byte of the loop's
    // 1.
    EXPECT_EQ(buffer[4], 0u); // content survives the move
    EXPECT_EQ(buffer[8], 1u);
}

// A record written value by value, or buffer by buffer, makes the block grow
// geometrically: a few dozen growths for megabytes, so writing stays linear
// in the record's length. The bytes survive every growth.
TEST(PBufferTest, GrowthIsGeometricForTypedAndBulkAppends)
{
    struct Case {
        const char* name;
        bool bulk; // appends of a 4-byte buffer instead of an int
    };
    constexpr unsigned int kValues = 4u << 20; // 16 MiB of ints
    for (const Case c : {Case{"TypedValues", false}, Case{"Buffers", true}}) {
        PBuffer buffer;
        PBuffer piece;
        int growths = 0;
        int size = 0;
        for (unsigned int i = 0; i < kValues; ++i) {
            if (c.bulk) {
                // Rewinding makes the next append overwrite the same 4 bytes. Without it the piece
                // would get longer in each round and the total would no longer be 4 bytes per
                // value.
                piece.SetPosition(0);
                piece += i;
                buffer += piece;
            } else {
                buffer += i;
            }
            // A change of Size() stands for one growth, because an append that fits in the reserve
            // moves just the position.
            if (buffer.Size() != size) {
                growths++;
                size = buffer.Size();
            }
        }
        ASSERT_EQ(buffer.Position(), int(4 * kValues)) << c.name;
        // With a constant reserve of 16384 bytes, 16 MiB would take about 1024 growths, so a bound
        // of 40 can be met only if the step grows with the content.
        EXPECT_LE(growths, 40) << c.name;
        // Growing by a factor must not waste memory either: at the end at least half of the block
        // holds written bytes.
        EXPECT_LE(buffer.Size(), 2 * buffer.Position()) << c.name;
        buffer.SetPosition(0);
        // Comparing inside the loop and asserting once afterwards avoids millions of gtest checks,
        // and the loop stops at the first difference.
        bool same = true;
        for (unsigned int i = 0; i < kValues && same; ++i) {
            unsigned int value = 0;
            buffer -= value;
            same = value == i;
        }
        EXPECT_TRUE(same) << c.name;
    }
}

// Appending a buffer to an empty one allocates just the bytes needed, with no reserve, in contrast
// to a typed append.
TEST(PBufferTest, BufferAppendGrowsExactly)
{
    PBuffer source = WrittenBuffer(BytesOf("hello"));
    PBuffer target;
    target += source;
    EXPECT_EQ(target.Size(), 5);
    EXPECT_EQ(target.Position(), 5);
    EXPECT_EQ(Written(target), BytesOf("hello"));
    // The argument is the total size wanted, not the room after the position: with 5 bytes
    // written, asking for 20 gives a size of 20, not 25. Position and content stay, and a negative
    // size is refused with -1.
    ASSERT_EQ(target.MakeAvailable(20), 0);
    EXPECT_EQ(target.Size(), 20);
    EXPECT_EQ(target.Position(), 5);
    EXPECT_EQ(Written(target), BytesOf("hello"));
    EXPECT_EQ(target.MakeAvailable(-1), -1);
}

// A borrowed buffer that claims nearly INT_MAX bytes: appends that would
// pass INT_MAX must fail before touching memory or changing anything.
TEST(PBufferTest, AppendsPastIntMaxLeaveTheBufferUnchanged)
{
    std::uint8_t small[8] = {};
    // The buffer claims far more than the 8 bytes behind it, so a write at the position would land
    // outside the array. That is why the appends must be refused by arithmetic alone, before any
    // byte is copied.
    PBuffer buffer(small, INT_MAX - 1);
    buffer.SetPosition(INT_MAX - 2);
    PBuffer other = WrittenBuffer(BytesOf("abcd"));
    // The shortest append in this list takes 4 bytes, and INT_MAX - 2 + 4 is past INT_MAX, so each
    // one has to be refused. "abc" counts as 4 bytes because its terminator is stored too.
    buffer += 1u;
    buffer += 1.0;
    buffer += "abc";
    buffer += PRect(0, 0, 1, 1);
    buffer += other;
    buffer.AddBuffer(other);
    EXPECT_EQ(buffer.Data(), small);
    EXPECT_EQ(buffer.Size(), INT_MAX - 1);
    EXPECT_EQ(buffer.Position(), INT_MAX - 2);
    EXPECT_TRUE(buffer.IsBorrowed());
    other.SetPosition(0);
    // Here the borrowed buffer is the target of an extraction. The source may advance only by what
    // the target accepted, otherwise its 4 bytes would be lost to the caller.
    other.GetBuffer(buffer, 4);
    EXPECT_EQ(buffer.Position(), INT_MAX - 2);
    EXPECT_EQ(other.Position(), 0); // nothing taken when nothing was appended
}

// --- Typed values --------------------------------------------------------------

struct TypedCase {
    const char* name;
    std::function<void(PBuffer&)> append;
    Bytes expected;
    // Reads the value back and reports whether it matches what was appended.
    std::function<bool(PBuffer&)> readBack;
};

// Runs one append and read-back pair per TypedCase, with the case's name field used to name the
// test.
class PBufferTypedTest : public testing::TestWithParam<TypedCase>
{
};

TEST_P(PBufferTypedTest, AppendsNativeBytesAndReadsThemBack)
{
    TypedCase const& c = GetParam();
    PBuffer buffer;
    c.append(buffer);
    // The stored bytes are checked before the read-back, since a write and a read that were wrong
    // in the same way would still agree with each other.
    EXPECT_EQ(Written(buffer), c.expected);
    buffer.SetPosition(0);
    EXPECT_TRUE(c.readBack(buffer));
    // Reading must consume exactly what was written, so that the next value in a record starts at
    // the right place.
    EXPECT_EQ(buffer.Position(), static_cast<int>(c.expected.size()));
}

// Builds the append and the read-back from a single value. The lambdas hold their own copy because
// they run long after this function has returned, when gtest executes the case.
template <typename T> TypedCase Value(const char* name, T value, Bytes expected)
{
    return {name, [value](PBuffer& b) { b += value; }, std::move(expected),
            [value](PBuffer& b) {
                T read{};
                b -= read;
                // Compares the representation rather than using ==, so floating-point values have
                // to come back bit for bit.
                return std::memcmp(&read, &value, sizeof value) == 0;
            }};
}

// Little-endian encodings written out by hand; binary32 1.5 is 0x3FC00000,
// binary64 -2.0 is 0xC000000000000000.
INSTANTIATE_TEST_SUITE_P(
    Values, PBufferTypedTest,
    testing::Values(
        Value<std::int8_t>("int8", -2, {0xFE}),
        Value<std::uint8_t>("uint8", 0xAB, {0xAB}),
        Value<char>("char", 'A', {0x41}),
        Value<std::uint16_t>("uint16", 0x1234, {0x34, 0x12}),
        Value<std::int16_t>("int16", -2, {0xFE, 0xFF}),
        Value<std::uint32_t>("uint32", 0x50427566u, {0x66, 0x75, 0x42, 0x50}),
        Value<std::int32_t>("int32", -1, {0xFF, 0xFF, 0xFF, 0xFF}),
        Value<std::uint64_t>("uint64", 0x0102030405060708ull,
                             {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}),
        Value<unsigned long long>("ulonglong", 0x8000000000000001ull,
                                  {0x01, 0, 0, 0, 0, 0, 0, 0x80}),
        Value<std::int64_t>("int64", -256, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
        Value<float>("float", 1.5f, {0x00, 0x00, 0xC0, 0x3F}),
        Value<double>("double", -2.0, {0, 0, 0, 0, 0, 0, 0x00, 0xC0}),
        TypedCase{"rect", [](PBuffer& b) { b += PRect(1.5f, 1.5f, -2.0f, 0.0f); },
                  {0, 0, 0xC0, 0x3F, 0, 0, 0xC0, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0, 0},
                  [](PBuffer& b) {
                      // Uses the overload that takes a pointer to the rectangle; the test with
                      // missing edges uses the one that takes a reference.
                      PRect r;
                      b -= &r;
                      return r.left == 1.5f && r.top == 1.5f && r.right == -2.0f &&
                             r.bottom == 0.0f;
                  }},
        TypedCase{"pstring", [](PBuffer& b) { b += PString("ab"); }, {0x61, 0x62, 0x00},
                  [](PBuffer& b) { return b.GetString() == "ab"; }},
        TypedCase{"ctext", [](PBuffer& b) { b.AddString("xyz"); }, {0x78, 0x79, 0x7A, 0x00},
                  [](PBuffer& b) {
                      PString s;
                      b -= s;
                      return s == "xyz";
                  }},
        TypedCase{"emptytext", [](PBuffer& b) { b += ""; }, {0x00},
                  [](PBuffer& b) { return b.GetString() == ""; }},
        TypedCase{"addbuffer",
                  [](PBuffer& b) {
                      // AddBuffer stores a 4-byte length in front of the content, so the two bytes
                      // of 0xBEEF become 02 00 00 00 EF BE.
                      PBuffer inner;
                      inner += static_cast<std::uint16_t>(0xBEEF);
                      b.AddBuffer(inner);
                  },
                  {0x02, 0, 0, 0, 0xEF, 0xBE},
                  [](PBuffer& b) {
                      PBuffer inner;
                      // Without a count, GetBuffer reads the length prefix first and then appends
                      // that many bytes to the target, which moves the target's position. Written
                      // is therefore the right view of the result.
                      b.GetBuffer(inner);
                      return Written(inner) == Bytes{0xEF, 0xBE};
                  }}),
    CaseName<TypedCase>);

struct ShortReadCase {
    const char* name;
    // Size of the value in bytes, from which the test works out how much data to provide.
    int width;
    std::function<bool(PBuffer&)> readsZero;
};

class PBufferShortReadTest : public testing::TestWithParam<ShortReadCase>
{
};

// One byte fewer than the value needs: the target gets 0 and the position
// stays.
TEST_P(PBufferShortReadTest, ValueCutByTheEndReadsZeroAndKeepsPosition)
{
    ShortReadCase const& c = GetParam();
    // Three bytes to skip plus one fewer than the value needs. For a double that is 3 + 8 - 1 = 10
    // bytes, with 7 left after the position. The 0xFF fill would show up in the result if the
    // available bytes were copied in part.
    Bytes bytes(3 + c.width - 1, 0xFF);
    PBuffer buffer = ReadableCopy(bytes);
    buffer.SetPosition(3);
    EXPECT_TRUE(c.readsZero(buffer));
    EXPECT_EQ(buffer.Position(), 3);
}

template <typename T> ShortReadCase Short(const char* name)
{
    return {name, static_cast<int>(sizeof(T)), [](PBuffer& b) {
                T value;
                // The target starts with a nonzero pattern, so a zero result proves that the
                // extraction wrote it and did not merely leave the variable alone.
                std::memset(&value, 0x55, sizeof value);
                b -= value;
                return value == T{};
            }};
}

INSTANTIATE_TEST_SUITE_P(Widths, PBufferShortReadTest,
                         testing::Values(Short<std::uint16_t>("uint16"),
                                         Short<std::uint32_t>("uint32"),
                                         Short<std::int32_t>("int32"),
                                         Short<std::uint64_t>("uint64"), Short<float>("float"),
                                         Short<double>("double")),
                         CaseName<ShortReadCase>);

// A buffer that holds no data behaves like one read to its end: numbers become 0, text becomes
// empty and the position stays at 0.
TEST(PBufferTest, ExtractionFromEmptyBufferReadsZero)
{
    PBuffer buffer;
    std::uint8_t byte = 9;
    buffer -= byte;
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(buffer.GetString(), "");
    EXPECT_EQ(buffer.Position(), 0);
}

TEST(PBufferTest, RectCutShortHasZerosForMissingEdges)
{
    // A rectangle is read as four separate floats. Two edges fit, the third finds only 2 of its 4
    // bytes and becomes 0, and so does the fourth. The position stops at 8, in front of the stray
    // bytes.
    Bytes bytes = {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0xAA, 0xAA}; // 1.0, 2.0, 2 stray bytes
    PBuffer buffer = ReadableCopy(bytes);
    PRect rect(9, 9, 9, 9);
    buffer -= rect;
    EXPECT_EQ(rect.left, 1.0f);
    EXPECT_EQ(rect.top, 2.0f);
    EXPECT_EQ(rect.right, 0.0f);
    EXPECT_EQ(rect.bottom, 0.0f);
    EXPECT_EQ(buffer.Position(), 8);
}

TEST(PBufferTest, TextWithoutTerminatorRunsToTheSize)
{
    // The terminator is consumed but not returned, so the first string moves the position by 2 + 1
    // = 3. The second has no terminator and ends at the size, 5. A further read at the end gives
    // empty text and does not move.
    PBuffer buffer = ReadableCopy(BytesOf("ab\0cd"s));
    EXPECT_EQ(buffer.GetString(), "ab");
    EXPECT_EQ(buffer.Position(), 3);
    EXPECT_EQ(buffer.GetString(), "cd");
    EXPECT_EQ(buffer.Position(), 5);
    EXPECT_EQ(buffer.GetString(), "");
    EXPECT_EQ(buffer.Position(), 5);
}

TEST(PBufferTest, GetBufferTakesAtMostWhatRemains)
{
    // Length prefix 100 followed by only 3 bytes.
    PBuffer source = ReadableCopy({100, 0, 0, 0, 'a', 'b', 'c'});
    PBuffer target;
    target += 'x';
    // The prefix asks for 100 bytes but the count is cut to the 3 that are there. They go behind
    // the 'x' already in the target, and the source ends at 4 + 3 = 7.
    source.GetBuffer(target);
    EXPECT_EQ(Written(target), BytesOf("xabc"));
    EXPECT_EQ(source.Position(), 7);

    PBuffer counted = ReadableCopy(BytesOf("defg"));
    PBuffer out;
    // Counts of zero and below are accepted and take nothing.
    counted.GetBuffer(out, 0);
    counted.GetBuffer(out, -3);
    EXPECT_EQ(out.Position(), 0);
    counted.GetBuffer(out, 2);
    EXPECT_EQ(Written(out), BytesOf("de"));
    // The extraction operator has neither a prefix nor a count: it appends all the remaining
    // bytes, here "fg" after "de".
    counted -= out;
    EXPECT_EQ(Written(out), BytesOf("defg"));
    EXPECT_EQ(counted.Position(), 4);
}

// Source and target share one block, which may be moved by the growth, so the copy must not read
// through a pointer taken earlier. The source length must also be fixed before writing starts:
// AddBuffer records 4, the length before its own prefix was added, and copies just those 4 bytes.
TEST(PBufferTest, AppendingABufferToItselfDuplicatesItsContent)
{
    PBuffer buffer = WrittenBuffer(BytesOf("ab"));
    buffer += buffer;
    EXPECT_EQ(Written(buffer), BytesOf("abab"));
    buffer.AddBuffer(buffer);
    EXPECT_EQ(Written(buffer), (Bytes{'a', 'b', 'a', 'b', 4, 0, 0, 0, 'a', 'b', 'a', 'b'}));
}

// --- Ownership, comparison -------------------------------------------------------

TEST(PBufferTest, BorrowedBytesAreWrittenUntilGrowthThenLeftAlone)
{
    std::uint8_t outside[4] = {1, 2, 3, 4};
    {
        PBuffer buffer(outside, 4);
        EXPECT_TRUE(buffer.IsBorrowed());
        // Two bytes fit in the 4 borrowed ones and are written straight into the outside array.
        buffer += static_cast<std::uint16_t>(0xBBAA);
        EXPECT_EQ(outside[0], 0xAA);
        EXPECT_EQ(buffer.Data(), outside);
        buffer += 0xDDCCu; // does not fit: copies, then writes its own bytes
        EXPECT_FALSE(buffer.IsBorrowed());
        EXPECT_NE(buffer.Data(), outside);
        // The append needs 2 + 4 = 6 bytes and the borrowed block has 4. The two bytes written
        // earlier are carried over to the new block in front of the new value.
        EXPECT_EQ(Written(buffer), (Bytes{0xAA, 0xBB, 0xCC, 0xDD, 0, 0}));
    }
    // Bytes 2 and 3 keep their old values, which shows that the append that did not fit wrote
    // nothing outside before it switched blocks. The check comes after the buffer is gone, so its
    // destructor is covered as well.
    EXPECT_EQ((Bytes(outside, outside + 4)), (Bytes{0xAA, 0xBB, 3, 4}));
}

// An index below 0 gives the first byte and one past the end gives the last, so 6 in a buffer of 3
// bytes reads index 2. Without data there is nothing to clamp to, and the result is 0.
TEST(PBufferTest, IndexIsClampedAndEmptyGivesZero)
{
    PBuffer empty;
    EXPECT_EQ(empty[0], 0);
    EXPECT_EQ(empty[-1], 0);
    PBuffer buffer = ReadableCopy({10, 20, 30});
    EXPECT_EQ(buffer[-5], 10);
    EXPECT_EQ(buffer[1], 20);
    EXPECT_EQ(buffer[3 + 3], 30);
}

TEST(PBufferTest, CopiesCompareEqualAndReservesCount)
{
    PBuffer a = WrittenBuffer(BytesOf("abc"));
    PBuffer copy(a);
    EXPECT_EQ(copy, a);
    EXPECT_EQ(copy.Position(), 3);
    // A copy has its own block, so writing to one does not change the other.
    EXPECT_NE(copy.Data(), a.Data());
    PBuffer assigned;
    assigned = a;
    EXPECT_EQ(assigned, a);
    // Assigning through a reference to the same object must keep the content; releasing the old
    // block before copying would destroy the source.
    PBuffer& alias = assigned;
    assigned = alias;
    EXPECT_EQ(assigned, a);

    PBuffer empty;
    EXPECT_NE(a, empty);
    EXPECT_EQ(empty, PBuffer());
    // Less-than has to be a strict ordering: an empty buffer sorts before a filled one, and no
    // buffer sorts before itself.
    EXPECT_TRUE(empty < a);
    EXPECT_FALSE(a < empty);
    EXPECT_FALSE(empty < empty);

    // Same content, different growth reserve.
    PBuffer exact;
    // A buffer append adds no reserve, so this one has size 3, while the source built byte by byte
    // has size 1 + 16384. Equality covers the size, so the two differ although both hold "abc".
    exact += a;
    EXPECT_NE(exact, a);
    EXPECT_TRUE(exact < a);
    PBuffer other = ReadableCopy(BytesOf("abd"));
    // Both have size 3, so the order is decided by the last byte, 'c' before 'd'.
    EXPECT_TRUE(exact < other);
    EXPECT_FALSE(other < exact);

    PBuffer moved(std::move(copy));
    EXPECT_EQ(moved, a);
    // A move hands the block over and leaves the source as an empty buffer with null data and size
    // 0.
    EXPECT_EQ(copy.Data(), nullptr); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(copy.Size(), 0);

    PBuffer sum = ReadableCopy(BytesOf("xy"));
    sum.SetPosition(1);
    // Addition joins the bytes up to each position, not up to the size: with the position at 1,
    // "xy" contributes only its 'x'.
    PBuffer joined = sum + exact;
    EXPECT_EQ(Written(joined), BytesOf("xabc"));
}

TEST(PBufferTest, DumpAsCArrayPrintsWrittenBytes)
{
    PBuffer buffer = WrittenBuffer({0x01, 0x02, 0xFF});
    testing::internal::CaptureStdout();
    // The second argument is the number of values per row, so 3 bytes give a row of two and a row
    // of one. The array length printed is the position, 3, and the reserve is not dumped.
    buffer.DumpAsCArray("table", 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "uint8 table[3]={\n\t0x01,0x02,\n\t0xFF\n};\n");
}

TEST(PBufferTest, MemXor32CombinesEveryWord)
{
    int words[3] = {0, -1, 0x12345678};
    // The count is in 32-bit words, not bytes. The third word lies beyond the count of 2 and has
    // to stay as it is.
    memxor32(words, 2, 0x0F0F0F0F);
    EXPECT_EQ(words[0], 0x0F0F0F0F);
    EXPECT_EQ(words[1], static_cast<int>(0xF0F0F0F0u));
    EXPECT_EQ(words[2], 0x12345678);
}

// --- Compressed container ----------------------------------------------------------

// zlib's own one-shot output at the default level, the reference the
// container must carry.
Bytes PlainZlib(Bytes const& raw)
{
    // compressBound gives an upper limit for the output. compress2 then replaces the length with
    // the number of bytes really written, to which the vector is cut.
    uLongf length = compressBound(raw.size());
    Bytes out(length);
    EXPECT_EQ(compress2(out.data(), &length, raw.data(), raw.size(), Z_DEFAULT_COMPRESSION), Z_OK);
    out.resize(length);
    return out;
}

// Zip compresses the bytes up to the source's position, so the reserve left by WrittenBuffer does
// not get into the container. The output is appended to an empty buffer and read back up to its
// own position.
Bytes Container(Bytes const& raw, std::uint32_t tag)
{
    PBuffer source = WrittenBuffer(raw);
    PBuffer output;
    EXPECT_EQ(source.Zip(output, tag), 0);
    return Written(output);
}

TEST(PBufferZipTest, DefaultTagMasksTheFirstEightStreamBytes)
{
    const Bytes abc = BytesOf("abc");
    const Bytes container = Container(abc, 0);
    const Bytes zlib = PlainZlib(abc);
    // The container starts with three 4-byte fields: tag, raw length and packed length. The stream
    // begins at offset 12. Passing 0 as the tag selects the default one, stored as "0cne".
    ASSERT_EQ(container.size(), 12 + zlib.size());
    EXPECT_EQ(Bytes(container.begin(), container.begin() + 4), BytesOf("0cne"));
    EXPECT_EQ(WordAt(container, 4), 3u);
    EXPECT_EQ(WordAt(container, 8), zlib.size());
    std::uint64_t stored;
    std::uint64_t plain;
    std::memcpy(&stored, container.data() + 12, 8);
    std::memcpy(&plain, zlib.data(), 8);
    // The documented mask of the default tag.
    EXPECT_EQ(stored ^ plain, 0x9E3779B97F4A7C15ull);
    // Offset 20 is the 12-byte header plus the 8 masked bytes; from there on the stream is stored
    // as zlib wrote it.
    EXPECT_TRUE(std::equal(zlib.begin() + 8, zlib.end(), container.begin() + 20));

    PBuffer input = ReadableCopy(container);
    PBuffer result;
    ASSERT_EQ(result.Unzip(input), 0);
    EXPECT_EQ(Content(result), abc);
    // After Unzip the result stands at its start, ready to be read, while the input stands behind
    // the container, ready for whatever follows it in a record.
    EXPECT_EQ(result.Position(), 0);
    EXPECT_EQ(input.Position(), static_cast<int>(container.size()));
}

TEST(PBufferZipTest, OtherTagsLeaveTheZlibStreamUntouched)
{
    const Bytes raw = Pattern(5000);
    const Bytes container = Container(raw, PBuffer::kPropertyListZipTag);
    EXPECT_EQ(Bytes(container.begin(), container.begin() + 4), BytesOf("RCCD"));
    EXPECT_EQ(WordAt(container, 4), 5000u);
    // The packed length counts the stream alone, without the 12 header bytes.
    ASSERT_EQ(WordAt(container, 8), container.size() - 12);
    // zlib decodes the stream directly, with no help from the container code.
    Bytes decoded(raw.size());
    uLongf length = decoded.size();
    ASSERT_EQ(uncompress(decoded.data(), &length, container.data() + 12, container.size() - 12),
              Z_OK);
    EXPECT_EQ(length, raw.size());
    EXPECT_EQ(decoded, raw);

    // A reader that has consumed the tag itself.
    PBuffer input = ReadableCopy(container);
    std::uint32_t tag = 0;
    input -= tag;
    EXPECT_EQ(tag, PBuffer::kPropertyListZipTag);
    PBuffer result;
    // With true, Unzip takes the tag as already read and starts at the raw length. Passing false
    // here would make it read the raw length as if it were the tag.
    ASSERT_EQ(result.Unzip(input, true), 0);
    EXPECT_EQ(Content(result), raw);
}

struct RoundTripCase {
    const char* name;
    std::size_t length;
    // 0 selects the default tag with its masked stream. 0x44434352 is "RCCD" when stored
    // little-endian and leaves the stream plain.
    std::uint32_t tag;
};

class PBufferZipRoundTripTest : public testing::TestWithParam<RoundTripCase>
{
};

// Unzip gives back the bytes exactly, into a reused buffer without stale bytes,
// and zipping the result again gives the same container.
TEST_P(PBufferZipRoundTripTest, RestoresBytesAndRezipsIdentically)
{
    RoundTripCase const& c = GetParam();
    const Bytes raw = Pattern(c.length);
    const Bytes container = Container(raw, c.tag);
    PBuffer input = ReadableCopy(container);

    // The old content is longer than any of the results, so bytes left over from it would show in
    // the size or in the content.
    PBuffer result = WrittenBuffer(Pattern(300000)); // old, larger content
    ASSERT_EQ(result.Unzip(input), 0);
    EXPECT_EQ(result.Size(), static_cast<int>(c.length));
    EXPECT_EQ(result.Position(), 0);
    EXPECT_EQ(Content(result), raw);
    EXPECT_EQ(Content(input), container); // input bytes unchanged

    result.SetPosition(result.Size());
    // Compressing the same bytes with the same tag must be repeatable, so that a record read and
    // written again does not change.
    EXPECT_EQ(Container(Content(result), c.tag), container);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PBufferZipRoundTripTest,
                         testing::Values(RoundTripCase{"EmptyDefault", 0, 0},
                                         RoundTripCase{"EmptyRCCD", 0, 0x44434352u},
                                         RoundTripCase{"SmallDefault", 17, 0},
                                         RoundTripCase{"LargeDefault", 200000, 0},
                                         RoundTripCase{"LargeRCCD", 200000, 0x44434352u}),
                         CaseName<RoundTripCase>);

TEST(PBufferZipTest, EmptyContentIsAValidEmptyResult)
{
    const Bytes container = Container({}, 0);
    // zlib writes 8 bytes for empty input: 78 9C 03 00 00 00 00 01.
    ASSERT_EQ(container.size(), 20u);
    // The raw length is 0 although a stream is present: 12 header bytes plus 8 stream bytes give
    // the 20 checked above. All 8 fall under the mask, which makes this the shortest stream that
    // can be masked in full.
    EXPECT_EQ(WordAt(container, 4), 0u);
    PBuffer input = ReadableCopy(container);
    PBuffer result = WrittenBuffer(BytesOf("old"));
    // Zero bytes of content count as success, not as failure, and the old content has to go.
    ASSERT_EQ(result.Unzip(input), 0);
    EXPECT_EQ(result.Size(), 0);
    EXPECT_EQ(result.Position(), 0);
    EXPECT_EQ(result, PBuffer());
}

TEST(PBufferZipTest, ZippedAndUnzippedKeepTheSourcePosition)
{
    PBuffer source = WrittenBuffer(BytesOf("hello hello hello"));
    PBuffer zipped = source.Zipped();
    EXPECT_EQ(Bytes(zipped.Data(), zipped.Data() + 4), BytesOf("0cne"));
    // Zipped bytes are read from the start. The last check shows how Unzipped differs from Unzip:
    // it hands back a new buffer and leaves the position of its source at 0 instead of behind the
    // container.
    zipped.SetPosition(0);
    PBuffer unzipped = zipped.Unzipped();
    EXPECT_EQ(Content(unzipped), BytesOf("hello hello hello"));
    EXPECT_EQ(zipped.Position(), 0);
}

// A container for "abc" with the default tag whose header fields are then
// overwritten.
struct BadHeaderCase {
    const char* name;
    // Start of the 4-byte field to overwrite: 0 for the tag, 4 for the raw length, 8 for the
    // packed length.
    std::size_t offset;
    std::uint32_t value;
    int truncateTo; // -1 keeps the whole container
};

class PBufferUnzipRejectsTest : public testing::TestWithParam<BadHeaderCase>
{
};

TEST_P(PBufferUnzipRejectsTest, FailsAndLeavesEverythingAsItWas)
{
    BadHeaderCase const& c = GetParam();
    Bytes container = Container(BytesOf("abc"), 0);
    std::memcpy(container.data() + c.offset, &c.value, 4);
    // The cut comes after the overwrite, so the field can be written in full even when the
    // container then ends inside the header.
    if (c.truncateTo >= 0)
        container.resize(static_cast<std::size_t>(c.truncateTo));
    PBuffer input = ReadableCopy(container);
    PBuffer result = WrittenBuffer(BytesOf("keep"));
    // The copy is taken after filling the target, so it records content and reserve together;
    // equality would notice a target that was reallocated to another size.
    const PBuffer before = result;
    EXPECT_EQ(result.Unzip(input), -1);
    EXPECT_EQ(result, before);
    EXPECT_EQ(result.Position(), 4);
    // Reading the header moves through the input, so a failure has to put the position back. The
    // caller can then try the same bytes in another way.
    EXPECT_EQ(input.Position(), 0);
    EXPECT_EQ(Content(input), container);
}

// The stream for "abc" is 11 bytes long. A packed length of 12 thus reaches one byte past the end,
// and 6 is shorter than the 8 masked bytes. Raw lengths around 3 disagree with what the stream
// holds. The two cut cases write the correct raw length, so the missing bytes alone cause the
// failure: 12 keeps just the header and 10 ends inside the packed length. With the "RCCD" tag the
// reader does not remove the mask, so zlib gets a stream it cannot decode.
INSTANTIATE_TEST_SUITE_P(
    Headers, PBufferUnzipRejectsTest,
    testing::Values(
        // Refused before allocating: the limit is 100 MiB.
        BadHeaderCase{"RawLengthAboveLimit", 4, 104857601u, -1},
        BadHeaderCase{"PackedLengthAboveLimit", 8, 104857601u, -1},
        BadHeaderCase{"RawLengthAtLimitButStreamHoldsThree", 4, 104857600u, -1},
        BadHeaderCase{"RawLengthShort", 4, 2u, -1}, BadHeaderCase{"RawLengthLong", 4, 4u, -1},
        BadHeaderCase{"RawLengthZero", 4, 0u, -1},
        BadHeaderCase{"PackedLengthPastTheEnd", 8, 12u, -1},
        BadHeaderCase{"PackedLengthShort", 8, 6u, -1},
        BadHeaderCase{"HeaderOnly", 4, 3u, 12}, BadHeaderCase{"CutHeader", 4, 3u, 10},
        BadHeaderCase{"UnknownTagKeepsMaskedStream", 0, 0x44434352u, -1}),
    CaseName<BadHeaderCase>);

// Containers and a flat form written by tests/fixtures/buffer/make_fixtures.py
// with Python's zlib and struct.
Bytes FixtureBytes(const char* name)
{
    // VAXO_SOURCE_DIR must be defined by the build as a string literal. A file that cannot be
    // opened is reported here and gives empty bytes, which the calling test refuses for its input.
    const std::string path = std::string(VAXO_SOURCE_DIR) + "/tests/fixtures/buffer/" + name;
    Bytes bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr)
        return bytes;
    // An int is needed to tell the byte 0xFF from EOF.
    int c;
    while ((c = std::fgetc(file)) != EOF)
        bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
    return bytes;
}

struct FixtureCase {
    const char* name;
    const char* file;
    // Chooses the reader: true for Unflatten, false for Unzip.
    bool flat;
    const char* expectedFile; // null: empty content
    const char* expectedText; // used when expectedFile is null and not empty
};

class PBufferFixtureTest : public testing::TestWithParam<FixtureCase>
{
};

TEST_P(PBufferFixtureTest, ReadsRecordsWrittenByAnotherImplementation)
{
    FixtureCase const& c = GetParam();
    const Bytes bytes = FixtureBytes(c.file);
    ASSERT_FALSE(bytes.empty());
    PBuffer source = ReadableCopy(bytes);
    PBuffer result;
    ASSERT_EQ(c.flat ? result.Unflatten(source) : result.Unzip(source), 0);
    // The whole file must be consumed, which shows that its length fields are understood the same
    // way on both sides.
    EXPECT_EQ(source.Position(), static_cast<int>(bytes.size()));
    Bytes expected;
    if (c.expectedFile != nullptr)
        expected = FixtureBytes(c.expectedFile);
    else if (c.expectedText != nullptr)
        expected = BytesOf(c.expectedText);
    EXPECT_EQ(Content(result), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PBufferFixtureTest,
    testing::Values(FixtureCase{"DefaultTag", "default_tag.zip", false, "raw.txt", nullptr},
                    FixtureCase{"RCCDTag", "rccd_tag.zip", false, "raw.txt", nullptr},
                    FixtureCase{"EmptyDefaultTag", "empty_default_tag.zip", false, nullptr,
                                nullptr},
                    FixtureCase{"FlatForm", "flat.pbuf", true, nullptr, "flat buffer content"}),
    CaseName<FixtureCase>);

// --- Flat form -----------------------------------------------------------------------

TEST(PBufferFlatTest, FlattenWritesHeaderAndWrittenBytes)
{
    PBuffer buffer = WrittenBuffer(BytesOf("xyz"));
    PBuffer flat;
    ASSERT_EQ(buffer.Flatten(flat), 0);
    const Bytes bytes = Written(flat);
    // The header has four 4-byte fields: magic, size, position and a zero. With 3 content bytes
    // that makes 16 + 3 = 19. The size field records the whole block, reserve included, but only
    // the bytes up to the position follow.
    ASSERT_EQ(bytes.size(), 19u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), BytesOf("fuBP"));
    EXPECT_EQ(WordAt(bytes, 4), 1u + 16384u); // size: the first append reserved
    EXPECT_EQ(WordAt(bytes, 8), 3u);
    EXPECT_EQ(WordAt(bytes, 12), 0u);
    EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.end()), BytesOf("xyz"));

    PBuffer source = ReadableCopy(bytes);
    PBuffer result = WrittenBuffer(BytesOf("old content"));
    ASSERT_EQ(result.Unflatten(source), 0);
    // The new block is as large as the stored content, not as the size field of 16385 claims, so a
    // large value there does not cause a large allocation.
    EXPECT_EQ(result.Size(), 3);
    EXPECT_EQ(result.Position(), 3); // ready for further appends
    EXPECT_FALSE(result.IsBorrowed());
    EXPECT_EQ(Written(result), BytesOf("xyz"));
    EXPECT_EQ(source.Position(), 19);

    PBuffer again;
    ASSERT_EQ(result.Flatten(again), 0);
    // Only the stored size differs: the copy has no reserve.
    Bytes expected = bytes;
    const std::uint32_t three = 3;
    std::memcpy(expected.data() + 4, &three, 4);
    EXPECT_EQ(Written(again), expected);
}

TEST(PBufferFlatTest, EmptyBufferRoundTrips)
{
    PBuffer flat;
    ASSERT_EQ(PBuffer().Flatten(flat), 0);
    // An empty buffer is the header alone, and reading it back is a success that clears the old
    // content.
    EXPECT_EQ(flat.Position(), 16);
    flat.SetPosition(0);
    PBuffer result = WrittenBuffer(BytesOf("old"));
    ASSERT_EQ(result.Unflatten(flat), 0);
    EXPECT_EQ(result, PBuffer());
    EXPECT_EQ(flat.Position(), 16);
}

struct BadFlatCase {
    const char* name;
    // Start of the 4-byte header field to overwrite, 0 for the magic and 8 for the position.
    std::size_t offset;
    std::uint32_t value;
};

class PBufferUnflattenRejectsTest : public testing::TestWithParam<BadFlatCase>
{
};

TEST_P(PBufferUnflattenRejectsTest, FailsAndLeavesEverythingAsItWas)
{
    BadFlatCase const& c = GetParam();
    PBuffer written = WrittenBuffer(BytesOf("abcd"));
    PBuffer flat;
    ASSERT_EQ(written.Flatten(flat), 0);
    Bytes bytes = Written(flat);
    std::memcpy(bytes.data() + c.offset, &c.value, 4);
    PBuffer source = ReadableCopy(bytes);
    PBuffer result = WrittenBuffer(BytesOf("keep"));
    const PBuffer before = result;
    // Each case must be refused before the target is touched, since the target may hold the
    // caller's only copy of its content.
    EXPECT_EQ(result.Unflatten(source), -1);
    EXPECT_EQ(result, before);
    EXPECT_EQ(result.Position(), 4);
    EXPECT_EQ(source.Position(), 0);
}

// Four content bytes follow the header, so a position of 5 is one too many. 0x7FFFFFFF is INT_MAX,
// where adding the 16 header bytes in an int would overflow, and 0xFFFFFFFF is -1 when read as a
// signed int. The wrong magic differs from the right one by a single bit.
INSTANTIATE_TEST_SUITE_P(Fields, PBufferUnflattenRejectsTest,
                         testing::Values(BadFlatCase{"WrongMagic", 0, 0x50427567u},
                                         BadFlatCase{"PositionPastTheEnd", 8, 5u},
                                         BadFlatCase{"HugePosition", 8, 0x7FFFFFFFu},
                                         BadFlatCase{"NegativePosition", 8, 0xFFFFFFFFu}),
                         CaseName<BadFlatCase>);

// --- Hostile input ---------------------------------------------------------------------

struct HostileCase {
    const char* name;
    std::function<Bytes()> make;
    // Takes the target first and the source second, and returns the status of the read.
    std::function<int(PBuffer&, PBuffer&)> read;
    // The result a successful read must give for these input bytes.
    std::function<Bytes(Bytes const&)> expected;
};

class PBufferHostileTest : public testing::TestWithParam<HostileCase>
{
protected:
    // Reads `bytes`; a failure must leave the target and the source position
    // as they were, a success must give the expected content.
    void Check(Bytes const& bytes, std::string const& what)
    {
        HostileCase const& c = GetParam();
        PBuffer source = ReadableCopy(bytes);
        PBuffer target = WrittenBuffer(BytesOf("sentinel"));
        const PBuffer before = target;
        const int status = c.read(target, source);
        EXPECT_EQ(Content(source), bytes) << what;
        if (status != 0) {
            EXPECT_EQ(status, -1) << what;
            EXPECT_EQ(target, before) << what;
            // 8 is the length of "sentinel".
            EXPECT_EQ(target.Position(), 8) << what;
            EXPECT_EQ(source.Position(), 0) << what;
        } else {
            EXPECT_EQ(Content(target), c.expected(bytes)) << what;
        }
    }
};

TEST_P(PBufferHostileTest, TruncationFailsCleanly)
{
    const Bytes valid = GetParam().make();
    // Tries each proper prefix, the empty one included. Every cut must be refused, because the
    // header states how many bytes have to follow. The loop stops before the full length, which
    // would be a valid record.
    for (std::size_t length = 0; length < valid.size(); ++length) {
        Bytes cut(valid.begin(), valid.begin() + static_cast<long>(length));
        PBuffer source = ReadableCopy(cut);
        PBuffer target = WrittenBuffer(BytesOf("sentinel"));
        const PBuffer before = target;
        EXPECT_EQ(GetParam().read(target, source), -1) << "length " << length;
        EXPECT_EQ(target, before) << "length " << length;
        EXPECT_EQ(source.Position(), 0) << "length " << length;
    }
}

TEST_P(PBufferHostileTest, FlippedBytesFailOrDecodeCorrectly)
{
    const Bytes valid = GetParam().make();
    for (std::size_t i = 0; i < valid.size(); ++i) {
        // Changes the lowest bit, the highest bit and then the whole byte. In a length field this
        // gives values slightly off, far off and, in the top byte, negative when read as a signed
        // int.
        for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
            Bytes bytes = valid;
            bytes[i] ^= flip;
            // A changed record may still be readable, so Check accepts either outcome as long as
            // it is complete: an untouched target or the expected content. The text names the byte
            // and the flip, since all combinations run in one test.
            Check(bytes, "byte " + std::to_string(i) + " ^ " + std::to_string(flip));
        }
    }
}

// The repeated phrase gives the compressor something to shorten, so the stream holds more than
// literal bytes.
const Bytes kHostileRaw = BytesOf("a compressible text, a compressible text, 0123456789");

// The flat form has no checksum, so a changed content byte is read as it stands, and the expected
// result has to come from the altered record itself. Containers can expect the original text
// instead, since zlib verifies its data with an Adler-32 checksum. The stored position is used
// unchecked here, which holds because Check calls this only after a successful read.
Bytes ContentAfterFlatHeader(Bytes const& bytes)
{
    std::uint32_t position = 0;
    std::memcpy(&position, bytes.data() + 8, 4);
    return Bytes(bytes.begin() + 16, bytes.begin() + 16 + position);
}

INSTANTIATE_TEST_SUITE_P(
    Records, PBufferHostileTest,
    testing::Values(
        HostileCase{"ContainerDefaultTag", [] { return Container(kHostileRaw, 0); },
                    [](PBuffer& into, PBuffer& from) { return into.Unzip(from); },
                    [](Bytes const&) { return kHostileRaw; }},
        HostileCase{"ContainerRCCD", [] { return Container(kHostileRaw, 0x44434352u); },
                    [](PBuffer& into, PBuffer& from) { return into.Unzip(from); },
                    [](Bytes const&) { return kHostileRaw; }},
        HostileCase{"FlatForm",
                    [] {
                        PBuffer flat;
                        EXPECT_EQ(WrittenBuffer(kHostileRaw).Flatten(flat), 0);
                        return Written(flat);
                    },
                    [](PBuffer& into, PBuffer& from) { return into.Unflatten(from); },
                    ContentAfterFlatHeader}),
    CaseName<HostileCase>);

// --- Files -------------------------------------------------------------------------------

class PBufferFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The folder's path is kept as a string because the tests build on it. If it is empty, the
        // fatal check in SetUp keeps the test body from running with paths at the root of the file
        // system.
        fFolder = fTemp.Path();
        ASSERT_FALSE(fFolder.empty());
    }

    std::string PathOf(const char* name) const { return fFolder + "/" + name; }

    // Returns void because the ASSERT macros need it. A fatal failure here leaves only this
    // helper, and the calling test goes on.
    static void WriteFile(std::string const& path, Bytes const& bytes)
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        if (!bytes.empty()) {
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        }
        std::fclose(file);
    }

    // A missing file gives empty bytes without a failure, so the callers compare with expected
    // content that is not empty.
    static Bytes ReadFile(std::string const& path)
    {
        Bytes bytes;
        FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr)
            return bytes;
        int c;
        while ((c = std::fgetc(file)) != EOF)
            bytes.push_back(static_cast<std::uint8_t>(c));
        std::fclose(file);
        return bytes;
    }

    // Lists the folder without "." and "..", sorted because readdir promises no order. Comparing
    // the full list reveals temporary files that a save left behind.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        DIR* dir = opendir(fFolder.c_str());
        if (dir == nullptr)
            return names;
        while (dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }

    test_support::TempFolder fTemp{"pbuffer"};
    std::string fFolder;
};

TEST_F(PBufferFileTest, SaveReplacesALongerFileAndLeavesNoTemporary)
{
    const std::string path = PathOf("data.bin");
    // The old file has 100 bytes and the new content 10, so a save that wrote over the start
    // without shortening the file would leave 90 old bytes behind.
    WriteFile(path, Bytes(100, 0x11));
    PBuffer buffer = WrittenBuffer(Pattern(10));
    ASSERT_EQ(buffer.Save(path.c_str()), 0);
    EXPECT_EQ(ReadFile(path), Pattern(10));
    EXPECT_EQ(Names(), std::vector<std::string>{"data.bin"});
}

TEST_F(PBufferFileTest, SaveGivesNewFilesTheMaskedDefaultModeAndKeepsExistingModes)
{
    // The umask belongs to the whole process, so it is put back right after the save and before
    // the first ASSERT, which could leave the test early.
    const mode_t previous = umask(027);
    PBuffer buffer = WrittenBuffer(BytesOf("x"));
    const std::string fresh = PathOf("fresh");
    const int status = buffer.Save(PString(fresh.c_str()));
    umask(previous);
    ASSERT_EQ(status, 0);
    struct stat info {};
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    // New files start from 0666, and 0666 without the bits in 027 is 0640.
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    const std::string existing = PathOf("existing");
    WriteFile(existing, BytesOf("old"));
    // An unusual mode, different from the 0644 that the common umask of 022 would give a new file,
    // so it can only have been kept from the old one.
    ASSERT_EQ(chmod(existing.c_str(), 0604), 0);
    ASSERT_EQ(buffer.Save(existing.c_str()), 0);
    ASSERT_EQ(stat(existing.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0604u);
}

TEST_F(PBufferFileTest, SaveThroughASymbolicLinkKeepsTheLink)
{
    const std::string real = PathOf("real");
    const std::string link = PathOf("link");
    WriteFile(real, BytesOf("old"));
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    ASSERT_EQ(WrittenBuffer(BytesOf("new")).Save(link.c_str()), 0);
    struct stat info {};
    // lstat looks at the link itself, where stat would follow it. A save that renamed a new file
    // onto the link's path would have turned it into a regular file.
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadFile(real), BytesOf("new"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"link", "real"}));
}

TEST_F(PBufferFileTest, SaveOntoALinkThatNamesNothingKeepsTheLink)
{
    const std::string link = PathOf("link");
    const std::string nowhere = PathOf("nowhere");
    ASSERT_EQ(symlink(nowhere.c_str(), link.c_str()), 0);
    // The save must fail here rather than replace the link or create the file it points to; the
    // folder still holds the link alone.
    EXPECT_EQ(WrittenBuffer(BytesOf("new")).Save(link.c_str()), -1);
    struct stat info {};
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(Names(), std::vector<std::string>{"link"});
}

TEST_F(PBufferFileTest, FailedSavesLeaveTheOldFileIntact)
{
    // A folder in place of the file, a missing folder.
    const std::string folder = PathOf("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    PBuffer buffer = WrittenBuffer(Pattern(100));
    EXPECT_EQ(buffer.Save(folder.c_str()), -1);
    EXPECT_EQ(buffer.Save(PathOf("missing/file").c_str()), -1);
    EXPECT_EQ(buffer.Save(""), -1);

    // A write cut short by the file-size limit.
    const std::string path = PathOf("data.bin");
    WriteFile(path, BytesOf("old content"));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going past the file-size limit raises SIGXFSZ, which ends the process by default. Once it is
    // ignored, the write reports an error instead, and Save can return it.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Half of the 100 bytes to be saved. Only the soft limit is lowered, since a process without
    // privileges may raise that again but not the hard one.
    limited.rlim_cur = 50;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int status = buffer.Save(path.c_str());
    // Limit and handler are restored before the results are checked, because the limit applies to
    // all files this process writes, including a test report.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(ReadFile(path), BytesOf("old content"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"data.bin", "folder"}));
}

TEST_F(PBufferFileTest, SaveIntoAReadOnlyFolderFails)
{
    const std::string path = PathOf("data.bin");
    WriteFile(path, BytesOf("old content"));
    // Without write permission on the folder no entry can be created or renamed in it, even though
    // the existing file is itself writable.
    ASSERT_EQ(chmod(fFolder.c_str(), 0500), 0);
    // Permission bits do not stop root, so without the helper the save could succeed when the
    // tests run as root.
    ASSERT_TRUE(test_support::RunWithoutFileAccessPrivileges([&] {
        EXPECT_EQ(WrittenBuffer(BytesOf("new")).Save(path.c_str()), -1);
    }));
    // Gives the write permission back, without which the entries of the folder could not be
    // removed afterwards.
    chmod(fFolder.c_str(), 0700);
    EXPECT_EQ(ReadFile(path), BytesOf("old content"));
    EXPECT_EQ(Names(), std::vector<std::string>{"data.bin"});
}

TEST_F(PBufferFileTest, LoadGivesExactlyTheFileWithOptionalTerminator)
{
    const std::string path = PathOf("five");
    WriteFile(path, BytesOf("hello"));
    PBuffer buffer;
    ASSERT_EQ(buffer.Load(path.c_str(), true), 0);
    // Five bytes from the file plus the zero asked for with true. The terminator counts in the
    // size, so text can be read from the buffer directly.
    EXPECT_EQ(buffer.Size(), 6);
    EXPECT_EQ(buffer.Position(), 0);
    EXPECT_EQ(buffer[5], 0);
    EXPECT_EQ(Content(buffer), BytesOf("hello"s + '\0'));

    PBuffer reused = WrittenBuffer(Pattern(100));
    ASSERT_EQ(reused.Load(PString(path.c_str())), 0);
    // The earlier block with its reserve must not show: the size is exactly the 5 bytes of the
    // file, with no terminator by default.
    EXPECT_EQ(Content(reused), BytesOf("hello"));
    EXPECT_FALSE(reused.IsBorrowed());

    const std::string empty = PathOf("empty");
    WriteFile(empty, {});
    // An empty file is a valid load and replaces the old content with nothing.
    ASSERT_EQ(reused.Load(empty.c_str()), 0);
    EXPECT_EQ(reused.Size(), 0);
}

TEST_F(PBufferFileTest, LoadFailureLeavesTheBufferUnchanged)
{
    PBuffer buffer = WrittenBuffer(BytesOf("keep"));
    const PBuffer before = buffer;
    const std::string fifo = PathOf("fifo");
    // Nobody writes to this pipe, so opening it for reading in the ordinary way would block.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteFile(PathOf("large"), Pattern(100));
    struct Case {
        std::string path;
        long long limit;
        int status;
    };
    const Case cases[] = {
        {PathOf("missing"), PBuffer::kMaxLoadBytes, kStatusEntryNotFound},
        {fFolder, PBuffer::kMaxLoadBytes, kStatusIsAFolder},
        {"/dev/zero", PBuffer::kMaxLoadBytes, kStatusNotARegularFile}, // endless bytes
        {fifo, PBuffer::kMaxLoadBytes, kStatusNotARegularFile},        // would wait for a writer
        {PathOf("large"), 99, kStatusFileTooLarge},
    };
    // The loads run under a time limit, so one that waits on the pipe or keeps reading from the
    // device is reported as a failure instead of hanging the whole test run.
    const bool finished = test_support::FinishesWithin(
        [&] {
            for (const Case& c : cases)
                EXPECT_EQ(buffer.Load(c.path.c_str(), false, c.limit), c.status) << c.path;
        },
        {fifo});
    EXPECT_TRUE(finished);
    EXPECT_EQ(buffer, before);
    EXPECT_EQ(buffer.Position(), 4);
    // The limit is inclusive: 100 bytes pass with a limit of 100. The same buffer is still usable
    // after the failed loads.
    ASSERT_EQ(buffer.Load(PathOf("large").c_str(), false, 100), 0);
    EXPECT_EQ(buffer.Size(), 100);
}

TEST_F(PBufferFileTest, LoadWithoutReadPermissionSaysSo)
{
    const std::string path = PathOf("private");
    WriteFile(path, BytesOf("secret"));
    // Mode 0 denies reading to the owner too, but not to root, hence the helper that drops
    // privileges. The status has to say that the file cannot be read, which is different from its
    // not being there.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    ASSERT_TRUE(test_support::RunWithoutFileAccessPrivileges([&] {
        PBuffer buffer;
        EXPECT_EQ(buffer.Load(path.c_str()), kStatusCannotRead);
        EXPECT_EQ(buffer.Size(), 0);
    }));
}

} // namespace
