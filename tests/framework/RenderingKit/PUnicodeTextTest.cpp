#include "framework/RenderingKit/PUnicodeText.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::vector<std::uint32_t> expected;
};

constexpr std::uint32_t R = kReplacementChar;

// Expected code points worked out by hand from the UTF-8 rules: a sequence
// that goes wrong yields one replacement for its valid prefix, and the
// offending byte starts over.
const DecodeCase kCases[] = {
    {"Ascii", "Ab~", {'A', 'b', '~'}},
    {"TwoByte", "\xC3\xA4", {0xE4}},
    {"ThreeByte", "\xE2\x96\xB8", {0x25B8}},
    {"FourByte", "\xF0\x9F\x8E\xB9", {0x1F3B9}},
    {"LargestCodePoint", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
    {"ContinuationAsLead", "\x80\xBF\x41", {R, R, 'A'}},
    {"OverlongLeadsC0C1", "\xC0\xAF\xC1\x81", {R, R, R, R}},
    {"LeadsF5ToFF", "\xF5\xF8\xFC\xFE\xFF", {R, R, R, R, R}},
    {"MissingContinuation", "\xC3\x41", {R, 'A'}},
    {"BadSecondOfThree", "\xE2\x28\xA1", {R, '(', R}},
    {"BadThirdOfThree", "\xE2\x96\x41", {R, 'A'}},
    {"OverlongThreeByte", "\xE0\x80\xAF", {R, R, R}},
    {"OverlongFourByte", "\xF0\x8F\xBF\xBF", {R, R, R, R}},
    {"Surrogate", "\xED\xA0\x80", {R, R, R}},
    {"AboveUnicode", "\xF4\x90\x80\x80", {R, R, R, R}},
    {"ValidAfterBad", "\xFF\xC3\xA4", {R, 0xE4}},
};

std::vector<std::uint32_t> DecodeAll(const char* text, std::int32_t length)
{
    std::vector<std::uint32_t> out;
    while (std::uint32_t c = GetNextUnicodeChar(&text, &length))
        out.push_back(c);
    return out;
}

class UnicodeDecodeTest : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(UnicodeDecodeTest, DecodesOrReplacesEachSequence)
{
    const DecodeCase& c = GetParam();
    EXPECT_EQ(DecodeAll(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size())), c.expected);
    EXPECT_EQ(UTF8_strlen(c.bytes.c_str()), static_cast<std::int32_t>(c.expected.size()));
    // Well-formed exactly when nothing decodes to a replacement; a last
    // sequence cut short by the length is not.
    const bool whole = std::count(c.expected.begin(), c.expected.end(), R) == 0;
    const auto size = static_cast<std::int32_t>(c.bytes.size());
    EXPECT_EQ(UTF8_is_well_formed(c.bytes.data(), size), whole);
    if (whole && c.expected.back() >= 0x80) {
        EXPECT_FALSE(UTF8_is_well_formed(c.bytes.data(), size - 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, UnicodeDecodeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DecodeCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(UnicodeTextTest, LengthAndZeroByteEndTheText)
{
    // A sequence cut by the length or by a zero byte is one replacement.
    EXPECT_EQ(DecodeAll("A\xE2\x96\xB8", 3), (std::vector<std::uint32_t>{'A', R}));
    EXPECT_EQ(DecodeAll("\xE2\x96\0\xB8", 4), (std::vector<std::uint32_t>{R}));
    EXPECT_EQ(DecodeAll("AB\0CD", 5), (std::vector<std::uint32_t>{'A', 'B'}));
    EXPECT_TRUE(DecodeAll("AB", 0).empty());
    EXPECT_TRUE(DecodeAll("AB", -3).empty());
    EXPECT_TRUE(DecodeAll(nullptr, 4).empty());
    EXPECT_EQ(UTF8_strlen("\xC3\xA4x", 2), 1);
    EXPECT_EQ(UTF8_strlen(nullptr), 0);

    // The cursor and length move by the bytes used.
    const char* text = "\xC3\xA4z";
    std::int32_t length = 3;
    EXPECT_EQ(GetNextUnicodeChar(&text, &length), 0xE4u);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(*text, 'z');
    // C strings: the zero byte ends them.
    const char* cString = "\xE2\x86\x92\xC3";
    EXPECT_EQ(GetNextUnicodeChar(&cString), 0x2192u);
    EXPECT_EQ(GetNextUnicodeChar(&cString), R);
    EXPECT_EQ(GetNextUnicodeChar(&cString), 0u);
}

// Text placed against a page that may not be read: decoding every lead byte
// cut short at the very end of its length touches nothing past it.
TEST(UnicodeTextTest, NeverReadsPastTheLength)
{
    const long page = sysconf(_SC_PAGESIZE);
    void* memory = mmap(nullptr, static_cast<std::size_t>(2 * page), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* guard = static_cast<char*>(memory) + page;
    ASSERT_EQ(mprotect(guard, static_cast<std::size_t>(page), PROT_NONE), 0);
    for (int lead = 0x80; lead <= 0xFF; lead++) {
        for (int extra = 0; extra < 3; extra++) {
            char* text = guard - 1 - extra;
            text[0] = static_cast<char>(lead);
            for (int i = 1; i <= extra; i++)
                text[i] = static_cast<char>(0xBF);
            const char* cursor = text;
            std::int32_t length = 1 + extra;
            int count = 0;
            while (GetNextUnicodeChar(&cursor, &length) != 0)
                count++;
            EXPECT_GE(count, 1);
            EXPECT_EQ(length, 0);
            EXPECT_EQ(cursor, guard);
        }
    }
    munmap(memory, static_cast<std::size_t>(2 * page));
}

TEST(UnicodeTextTest, CutForDisplayKeepsWholeCharactersAndAddsDots)
{
    struct Case {
        const char* name;
        std::string text;
        int most;
        std::string expected;
    };
    const std::string euro = "\xE2\x82\xAC";
    const Case cases[] = {
        {"fits", "abc", 3, "abc"},
        {"empty", "", 0, ""},
        {"one byte over", "abcd", 3, "abc..."},
        {"inside a character", "a" + euro + euro, 5, "a" + euro + "..."},
        {"right after a character", "a" + euro + euro, 4, "a" + euro + "..."},
        {"nothing fits", euro + "x", 2, "..."},
        {"a malformed byte is one character", "a\xFF\xFFz", 2, "a\xFF..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(p_text_cut_for_display(PString(c.text.c_str()), c.most).String()),
                  c.expected)
            << c.name;
}

} // namespace
