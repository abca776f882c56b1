/*
 * Checks a printf-like formatter that takes its arguments as tagged numbers or texts and its
 * limits as a rule set. A table drives most of the cases: each row becomes one argument and one
 * call, and the status, the text and the reported length are checked together. The later tests
 * cover what the table leaves out, namely the cap on width and precision and the clipping to a
 * small buffer. The length is that of the full text even when the buffer holds less, and a refused
 * format leaves an empty text and length zero.
 */
#include "framework/UtilityKit/PNumberFormat.h"

#include "tests/support/NonFinite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace
{

constexpr PNumberFormatRules kNarrow{};
// Unlike the default rules in kNarrow, these accept '#', %a and 64-bit integers. With countDigits
// at 0, widths and precisions of more than two digits are accepted too, and are capped instead of
// refused.
constexpr PNumberFormatRules kWide = {.alternateFlag = true,
                                      .hexFloats = true,
                                      .wideIntegers = true,
                                      .countDigits = 0,
                                      .localeDecimalPoint = false};

using test_support::kDoubleInf;
using test_support::kDoubleNaN;

// One call with exactly one argument. When text is set, number is ignored, so the rows with a text
// put 0 there.
struct Row {
    PNumberFormatRules const* rules;
    char const* format;
    double number;
    char const* text;     // non-null: the argument is this text
    char const* expected; // null: refused
};

// Expected texts worked out by hand from the C standard's printf rules.
TEST(PNumberFormatTest, WritesWhatPrintfWritesAndRefusesTheRest)
{
    // Some results need working out. 2.675 is stored slightly below that value, so two decimals
    // give 2.67, while the exact ties 2.5 and 3.5 go to the even digits 2 and 4. Without 64-bit
    // width a number is first held within the signed 32-bit range and only then read as unsigned:
    // 3e9 becomes 2147483647 under %u, but -1 becomes 4294967295. With "%#.2g", 99.99 rounds to
    // 1.0e+02 before the style is chosen, and exponent 2 is not below precision 2, so the exponent
    // form is used.
    Row const rows[] = {
        // Padding and signs.
        {&kNarrow, "[%5d]", 42, nullptr, "[   42]"},
        {&kNarrow, "[%-5d]", -42, nullptr, "[-42  ]"},
        {&kNarrow, "[%05d]", -42, nullptr, "[-0042]"},
        {&kNarrow, "[%-05d]", 42, nullptr, "[42   ]"},
        {&kNarrow, "[%+d]", 0, nullptr, "[+0]"},
        {&kNarrow, "[% d]", 7, nullptr, "[ 7]"},
        {&kNarrow, "[%08.3d]", -5, nullptr, "[    -005]"},
        {&kNarrow, "[%.0d]", 0, nullptr, "[]"},
        {&kNarrow, "[%+u]", 7, nullptr, "[7]"},
        {&kNarrow, "[%+08.2f]", 3.5, nullptr, "[+0003.50]"},
        {&kNarrow, "[%8.3f]", -2.5, nullptr, "[  -2.500]"},
        {&kNarrow, "[% .1f]", 2.25, nullptr, "[ 2.2]"},
        {&kNarrow, "[%.1f]", -0.0, nullptr, "[-0.0]"},
        {&kNarrow, "[%08f]", kDoubleInf, nullptr, "[     inf]"},
        {&kNarrow, "[%-6F]", -kDoubleInf, nullptr, "[-INF  ]"},
        {&kNarrow, "[%+f]", kDoubleNaN, nullptr, "[+nan]"},
        // Precision: digits of the exact binary value, ties to even.
        {&kNarrow, "[%.2f]", 2.675, nullptr, "[2.67]"},
        {&kNarrow, "[%.0f %.0f]", 2.5, nullptr, nullptr}, // one argument, two conversions
        {&kNarrow, "[%.0f]", 2.5, nullptr, "[2]"},
        {&kNarrow, "[%.0f]", 3.5, nullptr, "[4]"},
        {&kNarrow, "[%e]", 12345, nullptr, "[1.234500e+04]"},
        {&kNarrow, "[%.2E]", -0.00125, nullptr, "[-1.25E-03]"},
        {&kNarrow, "[%g]", 100000, nullptr, "[100000]"},
        {&kNarrow, "[%g]", 1e6, nullptr, "[1e+06]"},
        {&kNarrow, "[%.3g]", 0.0001234, nullptr, "[0.000123]"},
        {&kNarrow, "[%lf]", 0.5, nullptr, "[0.500000]"},
        // Integers: truncated and held within the type the rules give.
        {&kNarrow, "[%d]", -3.7, nullptr, "[-3]"},
        {&kNarrow, "[%d]", kDoubleNaN, nullptr, "[0]"},
        {&kNarrow, "[%i]", -1e20, nullptr, "[-2147483648]"},
        {&kNarrow, "[%u]", -1, nullptr, "[4294967295]"},
        {&kNarrow, "[%llu]", -1, nullptr, "[4294967295]"},
        {&kWide, "[%llu]", -1, nullptr, "[18446744073709551615]"},
        {&kWide, "[%lx]", -1, nullptr, "[ffffffffffffffff]"},
        {&kNarrow, "[%lld]", 1e12, nullptr, "[2147483647]"},
        {&kWide, "[%lld]", 1e12, nullptr, "[1000000000000]"},
        {&kWide, "[%u]", 3e9, nullptr, "[2147483647]"},
        {&kNarrow, "[%X]", 255, nullptr, "[FF]"},
        {&kNarrow, "[%.4o]", 8, nullptr, "[0010]"},
        // Alternate forms and hexadecimal floating point.
        {&kWide, "[%#X]", 255, nullptr, "[0XFF]"},
        {&kWide, "[%#06x]", 255, nullptr, "[0x00ff]"},
        {&kWide, "[%#x]", 0, nullptr, "[0]"},
        {&kWide, "[%#o]", 8, nullptr, "[010]"},
        {&kWide, "[%#.0o]", 0, nullptr, "[0]"},
        {&kWide, "[%#.0f]", 7, nullptr, "[7.]"},
        {&kWide, "[%#.0e]", 7, nullptr, "[7.e+00]"},
        {&kWide, "[%#g]", 2, nullptr, "[2.00000]"},
        {&kWide, "[%#.2g]", 99.99, nullptr, "[1.0e+02]"},
        {&kWide, "[%#.3g]", 0.0001, nullptr, "[0.000100]"},
        {&kWide, "[%#f]", kDoubleInf, nullptr, "[inf]"},
        {&kWide, "[%a]", 1.5, nullptr, "[0x1.8p+0]"},
        {&kWide, "[%A]", -0.0, nullptr, "[-0X0P+0]"},
        {&kWide, "[%010a]", 1.5, nullptr, "[0x001.8p+0]"},
        {&kWide, "[%.0a]", 1.5, nullptr, "[0x2p+0]"},
        {&kWide, "[%#.0a]", 1, nullptr, "[0x1.p+0]"},
        {&kWide, "[%5a]", kDoubleNaN, nullptr, "[  nan]"},
        // Texts.
        {&kNarrow, "[%-6s|]", 0, "ab", "[ab    |]"},
        {&kNarrow, "[%3s]", 0, "abcd", "[abcd]"},
        {&kNarrow, "[%.2s]", 0, "abc", "[ab]"},
        {&kNarrow, "100%% [%s]", 0, "", "100% []"},
        {&kNarrow, "Off", 3, nullptr, "Off"},
        // Refused by every rule set.
        {&kWide, "%s", 1, nullptr, nullptr},
        {&kWide, "%d", 0, "text", nullptr},
        {&kWide, "%f", 0, "text", nullptr},
        {&kWide, "%+s", 0, "text", nullptr},
        {&kWide, "%05s", 0, "text", nullptr},
        {&kWide, "%#s", 0, "text", nullptr},
        {&kWide, "%ls", 0, "text", nullptr},
        {&kWide, "%n", 1, nullptr, nullptr},
        {&kWide, "%p", 1, nullptr, nullptr},
        {&kWide, "%c", 1, nullptr, nullptr},
        {&kWide, "%*d", 1, nullptr, nullptr},
        {&kWide, "%.*f", 1, nullptr, nullptr},
        {&kWide, "%1$d", 1, nullptr, nullptr},
        {&kWide, "%hd", 1, nullptr, nullptr},
        {&kWide, "%Lf", 1, nullptr, nullptr},
        {&kWide, "%llf", 1, nullptr, nullptr},
        {&kWide, "%llld", 1, nullptr, nullptr},
        {&kWide, "%lla", 1, nullptr, nullptr},
        {&kWide, "%zu", 1, nullptr, nullptr},
        {&kWide, "50%", 1, nullptr, nullptr},
        {&kWide, "%.1f%n", 1, nullptr, nullptr},
        // Refused by the narrow rules only.
        {&kNarrow, "%#x", 1, nullptr, nullptr},
        {&kNarrow, "%a", 1, nullptr, nullptr},
        {&kNarrow, "%100d", 1, nullptr, nullptr},
        {&kNarrow, "%.007f", 1, nullptr, nullptr},
        {&kNarrow, "%0100d", 1, nullptr, nullptr},
        {&kWide, "[%.007f]", 1, nullptr, "[1.0000000]"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.rules == &kWide ? "wide " : "narrow ") + row.format);
        PFormatArgument const argument = row.text != nullptr ? PFormatArgument::Text(row.text)
                                                             : PFormatArgument::Number(row.number);
        char out[128];
        // Starts at a value that no row expects, so the zero checked after a refusal must have
        // been written by the call.
        std::size_t length = 99;
        int const status =
            p_format_numbers(out, sizeof out, row.format, &argument, 1, *row.rules, &length);
        if (row.expected == nullptr) {
            EXPECT_EQ(status, kNumberFormatRefused);
            EXPECT_STREQ(out, "");
            EXPECT_EQ(length, 0u);
        } else {
            EXPECT_EQ(status, kNumberFormatOK);
            EXPECT_STREQ(out, row.expected);
            EXPECT_EQ(length, std::strlen(row.expected));
        }
    }

    // Two arguments, each conversion reading its own.
    PFormatArgument const pair[2] = {PFormatArgument::Number(1.26), PFormatArgument::Text("C4")};
    char out[32];
    // 1.26 to one decimal rounds up to 1.3, and the text follows from the second argument.
    EXPECT_EQ(p_format_numbers(out, sizeof out, "%.1f/%s", pair, 2, kNarrow), kNumberFormatOK);
    EXPECT_STREQ(out, "1.3/C4");
    // Arguments are taken strictly in order and never converted: here %s meets the number and %.1f
    // the text, so the call is refused.
    EXPECT_EQ(p_format_numbers(out, sizeof out, "%s/%.1f", pair, 2, kNarrow), kNumberFormatRefused);
    EXPECT_EQ(p_format_numbers(out, sizeof out, nullptr, pair, 2, kNarrow), kNumberFormatRefused);
}

// A two-digit width and precision are the narrow rules' most; the wide
// rules hold any count at the cap, so the text stays bounded.
TEST(PNumberFormatTest, CountsAreCapped)
{
    PFormatArgument const one = PFormatArgument::Number(1);
    char out[8];
    std::size_t length = 0;
    EXPECT_EQ(p_format_numbers(out, sizeof out, "%99d", &one, 1, kNarrow, &length),
              kNumberFormatClipped);
    // 98 blanks and the digit make 99 characters. The 8-byte buffer cannot hold them, yet the
    // length reports them all.
    EXPECT_EQ(length, 99u);
    EXPECT_EQ(p_format_numbers(out, sizeof out, "%999999999999d", &one, 1, kWide, &length),
              kNumberFormatClipped);
    // The twelve-digit width is accepted but held at the cap, so the single digit is padded to
    // exactly that many characters.
    EXPECT_EQ(length, static_cast<std::size_t>(kNumberFormatMaxCount));
    EXPECT_EQ(p_format_numbers(out, sizeof out, "%.999999f", &one, 1, kWide, &length),
              kNumberFormatClipped);
    // The 2 stands for "1." in front of the capped number of decimals.
    EXPECT_EQ(length, 2u + static_cast<std::size_t>(kNumberFormatMaxCount));
    // Seven characters and the terminator fill the 8 bytes of out exactly.
    EXPECT_STREQ(out, "1.00000");
}

// A text cut to the buffer ends on a whole UTF-8 character and never
// writes past the buffer; the full length is still reported.
TEST(PNumberFormatTest, ClipsAtWholeCharacters)
{
    PFormatArgument const text = PFormatArgument::Text("\xC3\xA9\xE2\x82\xAC"); // "é€"
    // Indexed by size - 1, with one byte of each size going to the terminator. Size 3 leaves two
    // bytes, enough for x and half of the two-byte é, so é is dropped whole. Size 4 fits both.
    // Sizes 5 and 6 add one or two bytes, still too few for the three-byte €.
    char const* const expected[] = {"", "x", "x", "x\xC3\xA9", "x\xC3\xA9", "x\xC3\xA9"};
    for (std::size_t size = 1; size <= 7; ++size) {
        SCOPED_TRACE(size);
        char buffer[16];
        // The fill pattern makes a write at or beyond size visible, since the real buffer is
        // larger than the size passed in.
        std::memset(buffer, 0x5A, sizeof buffer);
        std::size_t length = 0;
        int const status = p_format_numbers(buffer, size, "x%s", &text, 1, kNarrow, &length);
        EXPECT_EQ(length, 6u);
        if (size < 7) {
            EXPECT_EQ(status, kNumberFormatClipped);
            EXPECT_STREQ(buffer, expected[size - 1]);
        } else {
            EXPECT_EQ(status, kNumberFormatOK);
            EXPECT_STREQ(buffer, "x\xC3\xA9\xE2\x82\xAC");
        }
        for (std::size_t i = size; i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], 0x5A) << "written past the buffer at " << i;
    }
    EXPECT_EQ(p_format_numbers(nullptr, 8, "%s", &text, 1, kNarrow), kNumberFormatBadArguments);
    char buffer[4] = "abc";
    // A size of zero leaves no room even for a terminator, so the call must report bad arguments
    // and leave the buffer as it was.
    EXPECT_EQ(p_format_numbers(buffer, 0, "%s", &text, 1, kNarrow), kNumberFormatBadArguments);
    EXPECT_STREQ(buffer, "abc");
}

} // namespace
