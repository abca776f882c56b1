/*
 * Checks the flat byte form of PMessage against hand-built blocks and stored fixtures, in both
 * directions. Flatten is compared byte for byte with expected bytes, while Unflatten is fed blocks
 * in either byte order, blocks with spare bytes at the end, and damaged or too deeply nested ones.
 * PutWord, Item, Block and DeepBlock build input without calling PMessage, so an error shared by
 * its reader and writer cannot hide in a round trip. The failure tests start from a Bystander
 * message, take its flat bytes first and compare them afterwards, because a failed read must leave
 * the target as it was. The golden comparisons expect native output to be little-endian.
 */
#include "framework/ApplicationKit/PMessage.h"

#include "framework/UtilityKit/PBuffer.h"
#include "tests/support/FourCharCode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <ostream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

using test_support::Code;

// A missing file is reported with its path, but the helper still returns, with no bytes. ASSERT
// macros cannot be used here because they need a function returning void.
Bytes ReadFixture(char const* name)
{
    const std::string path = std::string(VAXO_SOURCE_DIR) + "/tests/fixtures/message/" + name;
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file.good()) << path;
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The buffer is exactly FlattenedSize bytes long, so this also checks that the announced size is
// enough for Flatten. On failure the test is marked failed and the caller still gets a buffer of
// that length.
Bytes Flat(PMessage const& message)
{
    Bytes bytes(message.FlattenedSize());
    EXPECT_EQ(message.Flatten(bytes.data(), static_cast<std::uint32_t>(bytes.size())), 0);
    return bytes;
}

// Hand-built blocks, written from the layout: words in either order, the
// name NUL-padded to (length + 4) & ~3 bytes, values padded to 4.
void PutWord(Bytes& out, std::uint32_t value, bool big)
{
    // The cast keeps the low eight bits of each shift. For 0x24 the little-endian order gives 24
    // 00 00 00 and the big-endian order 00 00 00 24.
    for (int i = 0; i < 4; i++)
        out.push_back(std::uint8_t(big ? value >> (24 - 8 * i) : value >> (8 * i)));
}

// One field is three words (value length, type, name block length), then the name block, then the
// value. The value bytes are copied as given, so the caller must already have them in the order
// that big selects. A nameBlock of zero means the length is derived from the name.
Bytes Item(std::uint32_t type, std::string const& name, Bytes const& value, bool big = false,
           std::uint32_t nameBlock = 0)
{
    // Adding 4 before rounding down leaves room for at least one NUL: "ab" gives 6 and so 4 bytes,
    // while a four-letter name gives 8.
    if (nameBlock == 0)
        nameBlock = std::uint32_t((name.size() + 4) & ~std::size_t(3));
    Bytes out;
    // The length word holds the unpadded size; the padding added at the end is not counted in it.
    PutWord(out, std::uint32_t(value.size()), big);
    PutWord(out, type, big);
    PutWord(out, nameBlock, big);
    Bytes nameBytes(name.begin(), name.end());
    nameBytes.resize(nameBlock, 0);
    out.insert(out.end(), nameBytes.begin(), nameBytes.end());
    out.insert(out.end(), value.begin(), value.end());
    // The negated unsigned size, masked with 3, is the distance to the next multiple of four: 5
    // bytes get 3 more, 4 bytes get none.
    out.resize(out.size() + (-value.size() & 3), 0);
    return out;
}

// The total counts the three header words, the items and the closing zero word, hence 16 plus the
// body. An empty item list gives the smallest block, 16 bytes.
Bytes Block(std::uint32_t what, std::vector<Bytes> const& items, bool big = false)
{
    Bytes body;
    for (Bytes const& item : items)
        body.insert(body.end(), item.begin(), item.end());
    Bytes out;
    PutWord(out, Code("PMSG"), big);
    PutWord(out, std::uint32_t(16 + body.size()), big);
    PutWord(out, what, big);
    out.insert(out.end(), body.begin(), body.end());
    PutWord(out, 0, big);
    return out;
}

Bytes LittleEndian32(std::uint32_t value)
{
    Bytes out;
    PutWord(out, value, false);
    return out;
}

// A block whose every level holds one nested message "n": `levels` nested
// messages below the outermost. Written front to back, without recursion.
Bytes DeepBlock(int levels)
{
    // Each level adds a header, an item header, the name block and a
    // terminator: 32 bytes around the 16 of the innermost block.
    auto total = [levels](int level) { return std::uint32_t(16 + 32 * (levels - level)); };
    // With levels = 1 the outer block is 48 bytes and the inner one 16. Reserving the outermost
    // total covers the whole output, since the other blocks lie inside it.
    Bytes out;
    out.reserve(total(0));
    for (int i = 0; i < levels; i++) {
        PutWord(out, Code("PMSG"), false);
        PutWord(out, total(i), false);
        PutWord(out, Code("NEST"), false);
        // The item's value is the whole next block, so its length is that block's total. It is a
        // multiple of four and needs no padding.
        PutWord(out, total(i + 1), false);
        PutWord(out, Code("MSGG"), false);
        PutWord(out, 4, false);
        out.insert(out.end(), {'n', 0, 0, 0});
    }
    PutWord(out, Code("PMSG"), false);
    PutWord(out, 16, false);
    PutWord(out, Code("LAST"), false);
    // The blocks all end at the same place, so their terminators form one run at the end: one for
    // each of the nested levels and one for the outermost.
    for (int i = 0; i <= levels; i++)
        PutWord(out, 0, false);
    return out;
}

// The message the fixture script writes, built through the typed calls.
PMessage BuildAllTypes()
{
    PMessage deep(Code("DEEP"));
    deep.AddString("s", "deep text").AddData("empty", kTypeRaw, nullptr, 0);
    PMessage nest(Code("NEST"));
    nest.AddInt32("inner", 42).AddMessage("deeper", &deep);

    // These unsigned values lie above the signed maximum of their width, so a signed conversion on
    // the way would show. 65000, for instance, is more than 32767.
    const std::uint16_t u16 = 65000;
    const std::uint32_t u32 = 4000000000u;
    const std::uint64_t u64 = 18000000000000000000ull;
    const std::int64_t offset = 123456789012;
    std::uint8_t raw[20];
    for (int i = 0; i < 20; i++)
        raw[i] = std::uint8_t(i);
    PBuffer buf;
    // The loop variable is an unsigned char so that each += appends a single byte; ExpectAllTypes
    // later expects a position of 5.
    for (unsigned char b = 1; b <= 5; b++)
        buf += b;

    PMessage m(Code("ALLT"));
    m.AddRect("rect", PRect(1.5f, -2.0f, 300.25f, 4000000.0f))
        .AddPoint("point", PPoint(-7.5f, 8.25f))
        .AddString("text", "hello")
        .AddString("long text", "a text longer than sixteen bytes")
        .AddString("empty text", "")
        .AddInt8("i8", -5)
        .AddUInt8("u8", 250)
        .AddInt16("i16", -12345)
        .AddInt32("i32", -123456789)
        .AddInt64("i64", -1234567890123456789LL)
        .AddBool("flag", true)
        .AddFloat("f", 3.25f)
        .AddDouble("d", 0.1)
        .AddPointer("ptr", reinterpret_cast<void*>(std::uintptr_t(0x0123456789ABCDEFull)))
        .AddColor("colour", 0xFF8040C0u)
        .AddBuffer("buf", buf)
        .AddBuffer("empty buf", PBuffer())
        .AddData("raw", kTypeRaw, raw, sizeof raw)
        .AddData("empty raw", kTypeRaw, nullptr, 0)
        .AddData("u16", kTypeUInt16, &u16, sizeof u16)
        .AddData("u32", kTypeUInt32, &u32, sizeof u32)
        .AddData("u64", kTypeUInt64, &u64, sizeof u64)
        .AddData("offset", kTypeOffset, &offset, sizeof offset)
        .AddData("odd", Code("ZZZZ"), "xyz", 3)
        .AddMessage("nested", &nest)
        .AddInt32("i32", 7)
        .AddInt32("a name of exactly 31 bytes long", 1)
        .AddData("tail empty", kTypeRaw, nullptr, 0);
    return m;
}

// Reads a field through the untyped call. The value is copied with memcpy, so the data pointer
// needs no particular alignment. If the field is absent or its size differs, the expectation fails
// and a zero value is returned instead of reading too few or too many bytes.
template <typename T> T DataAs(PMessage const& m, char const* name, std::uint32_t type)
{
    void const* data = nullptr;
    std::uint32_t size = 0;
    T value{};
    EXPECT_EQ(m.FindData(name, type, &data, &size), 0) << name;
    EXPECT_EQ(size, sizeof(T)) << name;
    if (data != nullptr && size == sizeof(T))
        std::memcpy(&value, data, sizeof(T));
    return value;
}

std::uint32_t SizeOf(PMessage const& m, char const* name, std::uint32_t type)
{
    // A start value that is not a real size makes sure that an expected 0 was written by FindData
    // and not merely left over.
    std::uint32_t size = 12345;
    EXPECT_EQ(m.FindData(name, type, nullptr, &size), 0) << name;
    return size;
}

// Values as the fixture script wrote them.
void ExpectAllTypes(PMessage const& m)
{
    EXPECT_EQ(m.what, Code("ALLT"));
    const char* names[] = {"rect",   "point",     "text",      "long text", "empty text",
                           "i8",     "u8",        "i16",       "i32",       "i64",
                           "flag",   "f",         "d",         "ptr",       "colour",
                           "buf",    "empty buf", "raw",       "empty raw", "u16",
                           "u32",    "u64",       "offset",    "odd",       "nested",
                           "i32",    "a name of exactly 31 bytes long", "tail empty"};
    // A fatal check, because the loop below indexes names by field number and would run past the
    // array if there were more fields.
    ASSERT_EQ(m.CountFields(), int(std::size(names)));
    for (int i = 0; i < m.CountFields(); i++)
        EXPECT_STREQ(m.FieldAt(i)->fName, names[i]);

    EXPECT_EQ(m.FindRect("rect"), PRect(1.5f, -2.0f, 300.25f, 4000000.0f));
    EXPECT_EQ(m.FindPoint("point"), PPoint(-7.5f, 8.25f));
    EXPECT_STREQ(m.FindString("text"), "hello");
    EXPECT_STREQ(m.FindString("long text"), "a text longer than sixteen bytes");
    EXPECT_STREQ(m.FindString("empty text"), "");
    EXPECT_EQ(m.FindInt8("i8"), -5);
    EXPECT_EQ(DataAs<std::uint8_t>(m, "u8", kTypeUInt8), 250);
    EXPECT_EQ(m.FindInt16("i16"), -12345);
    // The name "i32" occurs twice with other fields between, so the second argument picks the
    // occurrence: index 0 is the first one added, index 1 the later 7.
    EXPECT_EQ(m.FindInt32("i32", 0), -123456789);
    EXPECT_EQ(m.FindInt32("i32", 1), 7);
    EXPECT_EQ(m.FindInt64("i64"), -1234567890123456789LL);
    EXPECT_TRUE(m.FindBool("flag"));
    EXPECT_EQ(m.FindFloat("f"), 3.25f);
    // 0.1 has no exact binary form, but comparing for equality is right here: the same double must
    // come back bit for bit.
    EXPECT_EQ(m.FindDouble("d"), 0.1);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.FindPointer("ptr")), 0x0123456789ABCDEFull);
    EXPECT_EQ(DataAs<std::uint32_t>(m, "colour", kTypeColor), 0xFF8040C0u);

    PBuffer buf;
    ASSERT_EQ(m.FindBuffer("buf", buf), 0);
    ASSERT_EQ(buf.Position(), 5);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(buf[i], i + 1);
    EXPECT_EQ(SizeOf(m, "empty buf", kTypeBuffer), 0u);
    void const* raw = nullptr;
    int rawSize = 0;
    ASSERT_EQ(m.GetData("raw", &raw, &rawSize), 0);
    // The size must be fixed before the bytes are compared, or the loop could read past the data.
    ASSERT_EQ(rawSize, 20);
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(static_cast<std::uint8_t const*>(raw)[i], i);
    EXPECT_EQ(SizeOf(m, "empty raw", kTypeRaw), 0u);
    EXPECT_EQ(DataAs<std::uint16_t>(m, "u16", kTypeUInt16), 65000);
    EXPECT_EQ(DataAs<std::uint32_t>(m, "u32", kTypeUInt32), 4000000000u);
    EXPECT_EQ(DataAs<std::uint64_t>(m, "u64", kTypeUInt64), 18000000000000000000ull);
    EXPECT_EQ(DataAs<std::int64_t>(m, "offset", kTypeOffset), 123456789012);
    void const* odd = nullptr;
    std::uint32_t oddSize = 0;
    ASSERT_EQ(m.FindData("odd", Code("ZZZZ"), &odd, &oddSize), 0);
    // Three bytes must come back, not four: the padding in the block does not belong to the value.
    ASSERT_EQ(oddSize, 3u);
    EXPECT_EQ(std::memcmp(odd, "xyz", 3), 0);

    PMessage const* nest = m.FindMessage("nested");
    ASSERT_NE(nest, nullptr);
    EXPECT_EQ(nest->what, Code("NEST"));
    EXPECT_EQ(nest->FindInt32("inner"), 42);
    PMessage const* deep = nest->FindMessage("deeper");
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->what, Code("DEEP"));
    EXPECT_STREQ(deep->FindString("s"), "deep text");
    EXPECT_EQ(SizeOf(*deep, "empty", kTypeRaw), 0u);
    EXPECT_EQ(m.FindInt32("a name of exactly 31 bytes long"), 1);
    EXPECT_EQ(SizeOf(m, "tail empty", kTypeRaw), 0u);
}

// A message with content, to show that a failed read leaves it alone.
PMessage Bystander()
{
    PMessage m(Code("KEEP"));
    m.AddString("kept", "still here").AddInt32("n", 3);
    return m;
}

void ExpectBystander(PMessage const& m, Bytes const& before)
{
    EXPECT_EQ(m.what, Code("KEEP"));
    EXPECT_EQ(Flat(m), before);
}

// --- Goldens ----------------------------------------------------------------

TEST(PMessageFlatTest, EmptyMessageIsSixteenBytes)
{
    PMessage m(0x54455354u);
    EXPECT_EQ(m.FlattenedSize(), 16u);
    // The four words are the magic, the total of 16, the what code and the terminator. As words
    // are little-endian, the magic appears as G S M P, the reverse of its spelling.
    const Bytes expected = {0x47, 0x53, 0x4D, 0x50, 0x10, 0x00, 0x00, 0x00,
                            0x54, 0x53, 0x45, 0x54, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(Flat(m), expected);
}

TEST(PMessageFlatTest, OneLongFieldIsThirtySixBytes)
{
    PMessage m(0x54455354u);
    m.AddInt32("ab", 5);
    EXPECT_EQ(m.FlattenedSize(), 36u);
    // The total 0x24 is 36: a 12-byte header, a 12-byte item header, 4 bytes of name, 4 of value
    // and a 4-byte terminator.
    const Bytes expected = {0x47, 0x53, 0x4D, 0x50, 0x24, 0x00, 0x00, 0x00, 0x54, 0x53, 0x45, 0x54,
                            0x04, 0x00, 0x00, 0x00, 0x47, 0x4E, 0x4F, 0x4C, 0x04, 0x00, 0x00, 0x00,
                            0x61, 0x62, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(Flat(m), expected);

    PMessage back;
    ASSERT_EQ(back.Unflatten(expected.data(), expected.size()), 0);
    EXPECT_EQ(back.what, 0x54455354u);
    ASSERT_EQ(back.CountFields(), 1);
    EXPECT_EQ(back.FieldAt(0)->fType, kTypeInt32);
    EXPECT_EQ(back.FindInt32("ab"), 5);
}

TEST(PMessageFlatTest, FlattenMatchesTheIndependentWriter)
{
    const Bytes fixture = ReadFixture("all_types_le.pmsg");
    EXPECT_EQ(Flat(BuildAllTypes()), fixture);
}

// The parameter is the file name of a fixture; both files must yield the same message.
class PMessageFixtureTest : public testing::TestWithParam<char const*>
{
};

TEST_P(PMessageFixtureTest, ReadsTheSameValuesInEitherByteOrder)
{
    const Bytes fixture = ReadFixture(GetParam());
    PMessage m;
    ASSERT_EQ(m.Unflatten(fixture.data(), fixture.size()), 0);
    ExpectAllTypes(m);
    // Written back natively, the message is the little-endian fixture.
    EXPECT_EQ(Flat(m), ReadFixture("all_types_le.pmsg"));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, PMessageFixtureTest,
                         testing::Values("all_types_le.pmsg", "all_types_be.pmsg"));

// --- Round trips --------------------------------------------------------------

TEST(PMessageFlatTest, RoundTripIsByteIdentical)
{
    PMessage m = BuildAllTypes();
    // The copy is taken before m gains its last two fields, so the nested message holds exactly
    // the fields of BuildAllTypes.
    PMessage again = m;
    again.what = Code("AGIN");
    m.AddMessage("copy", &again).AddData("empty last", kTypeBuffer, nullptr, 0);

    const Bytes first = Flat(m);
    PMessage back;
    ASSERT_EQ(back.Unflatten(first.data(), first.size()), 0);
    EXPECT_EQ(Flat(back), first);
    ASSERT_NE(back.FindMessage("copy"), nullptr);
    PMessage copy = *back.FindMessage("copy");
    EXPECT_EQ(copy.what, Code("AGIN"));
    // ExpectAllTypes also checks the what code, so the original one is put back on this separate
    // copy first.
    copy.what = Code("ALLT");
    ExpectAllTypes(copy);
    EXPECT_EQ(back.CountFields(), m.CountFields());
    EXPECT_EQ(SizeOf(back, "empty last", kTypeBuffer), 0u);
}

TEST(PMessageFlatTest, FlattenChecksTheBlockSize)
{
    PMessage m(1);
    m.AddInt32("ab", 5); // 36 bytes
    // Twelve bytes more than the message needs, filled with a pattern, so that a write past the
    // permitted size can be seen.
    std::uint8_t block[48];
    std::memset(block, 0xEE, sizeof block);
    EXPECT_EQ(m.Flatten(nullptr, 36), -1);
    // Eleven bytes cannot even hold the three header words.
    EXPECT_EQ(m.Flatten(block, 11), -1);
    EXPECT_EQ(m.Flatten(block, 32), -1);
    EXPECT_EQ(m.Flatten(block, 35), -1); // rounded down to 32
    for (std::uint8_t byte : block)
        ASSERT_EQ(byte, 0xEE); // nothing written on failure

    // 39 rounds down to 36, which fits; the header records 39 and the
    // bytes up to 39 are zeroed, none beyond.
    ASSERT_EQ(m.Flatten(block, 39), 0);
    // The low byte of the total, which is the second word of the header. It must be the size the
    // caller passed, not the 36 bytes in use.
    EXPECT_EQ(block[4], 39);
    for (int i = 36; i < 39; i++)
        EXPECT_EQ(block[i], 0);
    EXPECT_EQ(block[39], 0xEE);

    ASSERT_EQ(m.Flatten(block, 48), 0);
    PMessage back;
    // The 12 bytes after the terminator now count towards the recorded total, and the single field
    // found below shows that they are not read as items.
    ASSERT_EQ(back.Unflatten(block, 48), 0);
    EXPECT_EQ(back.FindInt32("ab"), 5);
    EXPECT_EQ(back.CountFields(), 1);
}

// Two messages back to back in one buffer: the first ends in an empty field,
// whose terminator must not run into the second message.
TEST(PMessageFlatTest, BufferHoldsConsecutiveMessages)
{
    PMessage first(Code("ONE "));
    first.AddInt32("a", 1).AddData("empty", kTypeRaw, nullptr, 0);
    PMessage second(Code("TWO "));
    second.AddString("b", "two");

    PBuffer buffer;
    // An unsigned int takes four bytes, so the first message starts at position 4 and not at zero.
    // This shows that reading and writing work from the current position.
    buffer += 0xABCDu; // something before the messages
    ASSERT_EQ(first.Flatten(buffer), 0);
    ASSERT_EQ(second.Flatten(buffer), 0);
    EXPECT_EQ(buffer.Position(), int(4 + first.FlattenedSize() + second.FlattenedSize()));

    buffer.SetPosition(4);
    PMessage a;
    PMessage b;
    ASSERT_EQ(a.Unflatten(buffer), 0);
    // Reading must leave the position exactly at the end of the first message, as the next
    // Unflatten starts from there.
    EXPECT_EQ(buffer.Position(), int(4 + first.FlattenedSize()));
    ASSERT_EQ(b.Unflatten(buffer), 0);
    EXPECT_EQ(a.CountFields(), 2);
    EXPECT_EQ(SizeOf(a, "empty", kTypeRaw), 0u);
    EXPECT_EQ(b.what, Code("TWO "));
    EXPECT_STREQ(b.FindString("b"), "two");
    EXPECT_EQ(buffer.Position(), int(4 + first.FlattenedSize() + second.FlattenedSize()));
}

// --- Blocks of other writers --------------------------------------------------

TEST(PMessageFlatTest, ReadsBlocksWithBytesAfterTheTerminator)
{
    // An older writer given a larger block left its bytes after the
    // terminator as they were; the header records the larger size.
    Bytes block = Block(Code("OLD "), {Item(kTypeInt32, "x", LittleEndian32(9))});
    // Read on as an item, the terminator and these bytes would give length 0, type 0 and a name
    // block of 0xABABABAB. A reader that did not stop at the terminator would therefore fail or
    // find another field.
    const std::uint8_t leftovers[] = {0x00, 0x00, 0x00, 0x00, 0xAB, 0xAB, 0xAB, 0xAB,
                                      0x37, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04};
    block.insert(block.end(), std::begin(leftovers), std::end(leftovers));
    // Only the low byte of the total is replaced, which is enough because the block has grown from
    // 36 to 52 bytes, well under 256.
    block[4] = std::uint8_t(block.size());
    PMessage m;
    ASSERT_EQ(m.Unflatten(block.data(), block.size()), 0);
    EXPECT_EQ(m.CountFields(), 1);
    EXPECT_EQ(m.FindInt32("x"), 9);
}

TEST(PMessageFlatTest, LongNameReadsAsItsFirstThirtyOneBytes)
{
    // Forty characters need a name block of 44 bytes. The reader must skip all 44 to reach the
    // value, although it keeps only 31 characters.
    const std::string name40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    for (bool big : {false, true}) {
        const Bytes value = {0, 0, 0, 3};
        const Bytes block =
            Block(1, {Item(kTypeInt32, name40, big ? value : Bytes{3, 0, 0, 0}, big)}, big);
        PMessage m;
        ASSERT_EQ(m.Unflatten(block.data(), block.size()), 0);
        EXPECT_STREQ(m.FieldAt(0)->fName, name40.substr(0, 31).c_str());
        EXPECT_EQ(m.FindInt32(name40.substr(0, 31).c_str()), 3);
    }
}

TEST(PMessageFlatTest, TextWithoutNulReadsAsTerminatedText)
{
    // The length is a multiple of four, so Item adds no padding and the item itself holds no NUL
    // after the text.
    const std::string text = "twenty bytes of text";
    const Bytes block = Block(1, {Item(kTypeString, "t", Bytes(text.begin(), text.end()))});
    PMessage m;
    ASSERT_EQ(m.Unflatten(block.data(), block.size()), 0);
    EXPECT_EQ(std::string(m.FindString("t")), text);
}

// --- Hostile input -------------------------------------------------------------

struct HostileCase {
    char const* name;
    Bytes block;
};

// GoogleTest calls this to show a parameter in its messages; the name says more than a dump of the
// block.
void PrintTo(HostileCase const& each, std::ostream* out)
{
    *out << each.name;
}

std::vector<HostileCase> HostileCases()
{
    // This block is 36 bytes: the total is at offset 4, the value length at 12, the name block
    // length at 20, the name at 24, the value at 28 and the terminator at 32. The patched cases
    // below rely on these offsets.
    const Bytes good = Block(1, {Item(kTypeInt32, "x", LittleEndian32(1))});
    // Writes the value in host order, which agrees with the little-endian block only on a
    // little-endian machine.
    auto patched = [&](std::size_t offset, std::uint32_t value) {
        Bytes b = good;
        std::memcpy(b.data() + offset, &value, 4);
        return b;
    };
    const Bytes nested = Block(2, {Item(kTypeInt32, "y", LittleEndian32(2))});
    Bytes nestedBadMagic = nested;
    nestedBadMagic[0] ^= 0x01;
    Bytes nestedLongerTotal = nested;
    // The nested total becomes 40 while the item holding it still has 36 bytes, so the inner block
    // claims more than its item contains.
    nestedLongerTotal[4] += 4;
    Bytes noTerminator = good;
    noTerminator.erase(noTerminator.end() - 4, noTerminator.end());
    // The total shrinks along with the bytes, from 36 to 32, so the header still agrees with the
    // size and only the missing terminator can cause the failure.
    noTerminator[4] -= 4;

    // The huge lengths are chosen to wrap in 32-bit arithmetic: 0xFFFFFFFF rounded up to a
    // multiple of four becomes 0, and offset 24 plus 0xFFFFFFFC becomes 20. The smaller ones
    // overrun slightly: 9 value bytes from offset 28 end at 37 of 36, and a name block of 12
    // leaves no room for the value.
    return {
        {"Empty", {}},
        {"ShorterThanAHeader", Bytes(good.begin(), good.begin() + 15)},
        {"BadMagic", patched(0, 0x12345678u)},
        {"TotalBeyondTheBytes", patched(4, std::uint32_t(good.size() + 4))},
        {"TotalBelowSixteen", patched(4, 12)},
        {"HugeTotal", patched(4, 0xFFFFFFF0u)},
        {"HugeDataLength", patched(12, 0xFFFFFFFFu)},
        {"DataLengthPastTheEnd", patched(12, 9)},
        {"HugeNameBlock", patched(20, 0xFFFFFFFCu)},
        {"NameBlockPastTheEnd", patched(20, 12)},
        {"NoTerminator", noTerminator},
        {"NestedTooShort", Block(1, {Item(kTypeMessage, "m", Bytes(12, 0))})},
        {"NestedBadMagic", Block(1, {Item(kTypeMessage, "m", nestedBadMagic)})},
        {"NestedTotalPastItsItem", Block(1, {Item(kTypeMessage, "m", nestedLongerTotal)})},
        {"EmptyNestedMessage", Block(1, {Item(kTypeMessage, "m", {})})},
    };
}

class PMessageHostileTest : public testing::TestWithParam<HostileCase>
{
};

TEST_P(PMessageHostileTest, UnflattenFailsAndKeepsTheMessage)
{
    PMessage m = Bystander();
    const Bytes before = Flat(m);
    Bytes const& block = GetParam().block;
    // The empty case passes a null pointer with size zero, which must give the ordinary failure
    // result.
    EXPECT_EQ(m.Unflatten(block.empty() ? nullptr : block.data(), block.size()), -1);
    ExpectBystander(m, before);
}

INSTANTIATE_TEST_SUITE_P(Blocks, PMessageHostileTest, testing::ValuesIn(HostileCases()),
                         [](testing::TestParamInfo<HostileCase> const& each) {
                             // The result becomes part of the test's name, so the case names must
                             // be unique and made of letters, digits or underscores.
                             return std::string(each.param.name);
                         });

// A block that reads must write and read back to the same bytes, however odd
// it was.
void ExpectStableRoundTrip(PMessage const& m)
{
    const Bytes first = Flat(m);
    PMessage again;
    ASSERT_EQ(again.Unflatten(first.data(), first.size()), 0);
    EXPECT_EQ(Flat(again), first);
}

class PMessageDamageTest : public testing::TestWithParam<char const*>
{
};

TEST_P(PMessageDamageTest, TruncatedBlocksFailWithoutChange)
{
    const Bytes fixture = ReadFixture(GetParam());
    PMessage m = Bystander();
    const Bytes before = Flat(m);
    // The same m goes through all the cuts, so a change made by any of the failed reads would
    // still be visible in the check after the loop.
    for (std::size_t cut = 0; cut < fixture.size(); cut++) {
        SCOPED_TRACE(cut);
        // Cut short, the header's total no longer fits the bytes.
        ASSERT_EQ(m.Unflatten(fixture.data(), cut), -1);
        // With a total patched to the cut, the reader goes on to the items.
        if (cut >= 8) {
            // Eight bytes are the magic and the total, so from there on the total can be patched
            // in full.
            Bytes shortened(fixture.begin(), fixture.begin() + std::ptrdiff_t(cut));
            // The magic starts with P only in a big-endian block, and the new total has to be
            // written in that same order.
            const bool big = fixture[0] == 'P';
            for (int i = 0; i < 4; i++)
                shortened[4 + std::size_t(i)] =
                    std::uint8_t(big ? cut >> (24 - 8 * i) : cut >> (8 * i));
            PMessage fresh = Bystander();
            if (fresh.Unflatten(shortened.data(), shortened.size()) == 0)
                ExpectStableRoundTrip(fresh); // a cut just after a zero word
            else
                ExpectBystander(fresh, before);
        }
    }
    ExpectBystander(m, before);
}

// Damage to a value byte may still leave a readable block, while damage to the magic must not.
// Either result is accepted, provided a success can be written and read again and a failure leaves
// the message unchanged.
TEST_P(PMessageDamageTest, FlippedBytesFailOrReadConsistently)
{
    const Bytes fixture = ReadFixture(GetParam());
    PMessage m = Bystander();
    const Bytes before = Flat(m);
    int failures = 0;
    for (std::size_t offset = 0; offset < fixture.size(); offset++) {
        // The masks flip the lowest bit, the highest bit and all eight, so a length word changes
        // once slightly and once by a lot.
        for (std::uint8_t mask : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " mask " << int(mask));
            Bytes damaged = fixture;
            damaged[offset] ^= mask;
            PMessage fresh = Bystander();
            if (fresh.Unflatten(damaged.data(), damaged.size()) == 0) {
                ExpectStableRoundTrip(fresh);
            } else {
                failures++;
                ExpectBystander(fresh, before);
            }
        }
    }
    // Guards against a loop that proves nothing, such as one over an empty fixture or with a
    // reader that accepts everything.
    EXPECT_GT(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, PMessageDamageTest,
                         testing::Values("all_types_le.pmsg", "all_types_be.pmsg"));

TEST(PMessageFlatTest, NestingIsLimitedToSixtyFourLevels)
{
    // The outermost message is not counted: this block holds kMaxFlatDepth messages below it, and
    // the loop takes that many steps to reach the innermost.
    const Bytes allowed = DeepBlock(PMessage::kMaxFlatDepth);
    PMessage m;
    ASSERT_EQ(m.Unflatten(allowed.data(), allowed.size()), 0);
    PMessage const* level = &m;
    for (int i = 0; i < PMessage::kMaxFlatDepth; i++) {
        level = level->FindMessage("n");
        ASSERT_NE(level, nullptr) << i;
    }
    EXPECT_EQ(level->what, Code("LAST"));
    // What was read can be written again.
    EXPECT_EQ(Flat(m), allowed);

    // One level too many tests the exact limit. With 10000 levels the block is 320016 bytes, and
    // the reader must give up on it without following the nesting down.
    for (int levels : {PMessage::kMaxFlatDepth + 1, 10000}) {
        const Bytes tooDeep = DeepBlock(levels);
        PMessage kept = Bystander();
        const Bytes before = Flat(kept);
        EXPECT_EQ(kept.Unflatten(tooDeep.data(), tooDeep.size()), -1) << levels;
        ExpectBystander(kept, before);
    }
}

TEST(PMessageFlatTest, FlattenRefusesWhatCannotBeReadBack)
{
    PMessage m(Code("LAST"));
    // Each pass wraps the message so far in a new outer one, which ends with one level more than
    // the reader accepts. Assigning outer to m relies on AddMessage having copied m.
    for (int i = 0; i < PMessage::kMaxFlatDepth + 1; i++) {
        PMessage outer(Code("NEST"));
        outer.AddMessage("n", &m);
        m = outer;
    }
    std::vector<std::uint8_t> block(m.FlattenedSize());
    EXPECT_EQ(m.Flatten(block.data(), std::uint32_t(block.size())), -1);
    PBuffer buffer;
    EXPECT_EQ(m.Flatten(buffer), -1);
    // The refusal must come before anything is appended, or the buffer would be left with part of
    // a message.
    EXPECT_EQ(buffer.Position(), 0);

    // Taking off the outermost message leaves exactly kMaxFlatDepth levels, which shows that the
    // depth alone caused the refusal.
    PMessage shallower = *m.FindMessage("n");
    std::vector<std::uint8_t> fits(shallower.FlattenedSize());
    EXPECT_EQ(shallower.Flatten(fits.data(), std::uint32_t(fits.size())), 0);
}

} // namespace
