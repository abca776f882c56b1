/*
 * Checks the bounded conversions between UTF-8 and UTF-16 and the copy into fixed byte fields. A
 * destination's capacity includes the terminator, the returned length does not, and a cut falls
 * between whole code points. A table drives the UTF-8 to UTF-16 cases; the other tests call their
 * functions directly with small buffers.
 */
#include "platform/vst3/VST3Strings.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

struct ToUTF16Case {
    char const* fName;
    char const* fUTF8;
    // Counted in UTF-16 units including the terminator, so 4 leaves room for three. In
    // PairNeverSplit one unit is still free after "ab", too little for a surrogate pair, so the
    // pair is dropped whole.
    int fCapacity;
    std::u16string fExpected;
};

ToUTF16Case const kToUTF16Cases[] = {
    {"Ascii", "Gain", 128, u"Gain"},
    {"Empty", "", 128, u""},
    {"Null", nullptr, 128, u""},
    {"TwoAndThreeByte", "\xC3\xA9t\xE2\x82\xAC", 128, u"\u00E9t\u20AC"},
    {"FourByteBecomesPair", "a\xF0\x9F\x8E\xB9", 128, u"a\U0001F3B9"},
    {"CutAtCapacity", "abcdef", 4, u"abc"},
    {"PairNeverSplit", "ab\xF0\x9F\x8E\xB9", 4, u"ab"},
    {"CapacityOne", "abc", 1, u""},
    {"StrayContinuation", "a\x80z", 128, u"a\uFFFDz"},
    {"Overlong", "\xC0\xAF", 128, u"\uFFFD\uFFFD"},
    {"EncodedSurrogate", "\xED\xA0\x80", 128, u"\uFFFD\uFFFD\uFFFD"},
    {"AboveUnicode", "\xF4\x90\x80\x80", 128, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"TruncatedAtEnd", "ab\xE2\x82", 128, u"ab\uFFFD\uFFFD"},
};

class VST3StringsToUTF16Test : public testing::TestWithParam<ToUTF16Case>
{
};

TEST_P(VST3StringsToUTF16Test, ConvertsBoundedAndTerminated)
{
    ToUTF16Case const& c = GetParam();
    char16_t out[130];
    // The marker shows a write just past the limit. With capacity 128 the checked index is 128,
    // which the 130 elements keep inside the array.
    std::fill(std::begin(out), std::end(out), u'#');
    int const n = vst3::p_utf8_to_utf16(c.fUTF8, out, c.fCapacity);
    EXPECT_EQ(std::u16string(out, static_cast<std::size_t>(n)), c.fExpected);
    EXPECT_EQ(out[n], 0);
    EXPECT_EQ(out[c.fCapacity], u'#') << "wrote past the capacity";
}

INSTANTIATE_TEST_SUITE_P(Cases, VST3StringsToUTF16Test, testing::ValuesIn(kToUTF16Cases),
                         [](testing::TestParamInfo<ToUTF16Case> const& param) {
                             // GoogleTest needs these names to be unique and made of letters,
                             // digits or underscores.
                             return std::string(param.param.fName);
                         });

TEST(VST3StringsTest, String128HoldsAtMost127Units)
{
    std::string const longText(300, 'x');
    vst3::String128 out;
    EXPECT_EQ(vst3::p_utf8_to_string128(longText.c_str(), out), 127);
    EXPECT_EQ(out[127], 0);
}

TEST(VST3StringsTest, ToUTF8RoundTripsAndReplacesLoneSurrogates)
{
    char16_t const text[] = u"\u00E9\u20AC\U0001F3B9!";
    char out[64];
    int const n = vst3::p_utf16_to_utf8(text, 128, out, sizeof out);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)),
              "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9!");

    char16_t const lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
    vst3::p_utf16_to_utf8(lone, 128, out, sizeof out);
    // The literal is split because 'b' is a hex digit and would otherwise be read as part of the
    // \xBD escape.
    EXPECT_STREQ(out, "a\xEF\xBF\xBD"
                      "b\xEF\xBF\xBD");
}

TEST(VST3StringsTest, ToUTF8StopsAtMaxUnitsAndCapacityOnCodePointBoundary)
{
    // No terminator within maxUnits: the reader must stop there.
    char16_t const unterminated[4] = {u'a', u'b', u'c', u'd'};
    char out[16];
    EXPECT_EQ(vst3::p_utf16_to_utf8(unterminated, 4, out, sizeof out), 4);
    EXPECT_STREQ(out, "abcd");

    char16_t const euros[] = u"\u20AC\u20AC";
    EXPECT_EQ(vst3::p_utf16_to_utf8(euros, 128, out, 6), 3); // two need 7 bytes
    EXPECT_STREQ(out, "\xE2\x82\xAC");
}

TEST(VST3StringsTest, CopyString8CutsOnCodePointBoundaryAndZeroFills)
{
    char field[6];
    std::fill(std::begin(field), std::end(field), '#');
    // Five bytes fit: "ab" and the three-byte euro sign; the "c" is cut.
    EXPECT_EQ(vst3::p_copy_string8("ab\xE2\x82\xAC"
                                   "c",
                                   field, 6),
              5);
    EXPECT_STREQ(field, "ab\xE2\x82\xAC");

    char small[5];
    // The euro sign would fill bytes 2 to 4 and leave no room for the terminator, so only "ab" is
    // kept.
    EXPECT_EQ(vst3::p_copy_string8("ab\xE2\x82\xAC", small, 5), 2);
    EXPECT_STREQ(small, "ab");
    // The terminator is at index 2; the rest of the field must be zero too.
    EXPECT_EQ(small[3], 0);
    EXPECT_EQ(small[4], 0);

    EXPECT_EQ(vst3::p_copy_string8(nullptr, small, 5), 0);
    EXPECT_STREQ(small, "");
}

} // namespace
