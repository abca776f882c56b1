/*
 * Exercises searching, extracting, editing and formatting in PString, with a few checks of TList
 * and TArray at the end. Text operations run as table cases through one fixture, which also checks
 * that the input stays unchanged, while the in-place edits have tests of their own. FormatData is
 * checked twice: against fixed texts for its own extensions and rejections, and against the C
 * library's output for ordinary conversions. Edge cases such as null pointers, empty search texts,
 * ranges past the end and arguments that alias the value are part of the contract being tested.
 */
#include "framework/UtilityKit/PString.h"

#include "framework/UtilityKit/TArray.h"
#include "framework/UtilityKit/TList.h"
#include "tests/support/ParamCaseName.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <utility>

namespace
{

// One named case: an operation on an input text and the text it must give.
struct StringOperationCase {
    char const* name;
    char const* input;
    std::function<PString(PString const&)> operation;
    char const* expected;
};

// GoogleTest prints a parameter through this operator when a case fails; without it the output
// would be a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, StringOperationCase const& c)
{
    return out << c.name;
}

// In UntilChar and FromChar the second argument keeps the character in the result, and the third
// decides what a missing character gives: for UntilChar on "abc", false returns the whole text and
// true an empty one. UntilString has the opposite sense: its flag set to true returns the whole
// text when nothing is found. Take care when swapping one for the other.
class PStringTextCase : public ::testing::TestWithParam<StringOperationCase>
{
};

// The LocateFormat cases return the first stretch of text that fits a pattern. 'n' takes a whole
// run of digits, so "nn" finds nothing in "v 12": the first 'n' leaves no digit for the second.
// 'N' also accepts a minus sign. In "#W\?$" the parts match "1", the blank and tab, a literal
// question mark and "b". A backslash at the end of the pattern stands for itself.
TEST_P(PStringTextCase, GivesTheExpectedText)
{
    StringOperationCase const& c = GetParam();
    PString const input(c.input);
    PString const result = c.operation(input);
    EXPECT_STREQ(result.String(), c.expected);
    // Every operation here is a const copy: the input stays as it was.
    EXPECT_STREQ(input.String(), c.input);
}

using test_support::CaseName;

// clang-format off
StringOperationCase const kExtractCases[] = {
    {"UntilCharFirst", "a/b/c", [](PString const& s) { return s.UntilChar('/', false, false); }, "a"},
    {"UntilCharIncluding", "a/b/c", [](PString const& s) { return s.UntilChar('/', true, false); }, "a/"},
    {"UntilCharMissingWhole", "abc", [](PString const& s) { return s.UntilChar('/', false, false); }, "abc"},
    {"UntilCharMissingEmpty", "abc", [](PString const& s) { return s.UntilChar('/', false, true); }, ""},
    {"FromCharFirst", "a/b/c", [](PString const& s) { return s.FromChar('/', false, false); }, "b/c"},
    {"FromCharIncluding", "a/b/c", [](PString const& s) { return s.FromChar('/', true, false); }, "/b/c"},
    {"FromLastChar", "a/b/c", [](PString const& s) { return s.FromLastChar('/', false, false); }, "c"},
    {"UntilLastChar", "a/b/c", [](PString const& s) { return s.UntilLastChar('/', false, false); }, "a/b"},
    {"FromLastCharAtEnd", "a/", [](PString const& s) { return s.FromLastChar('/', false, false); }, ""},
    {"UntilStringFound", "key=value", [](PString const& s) { return s.UntilString(PString("="), false); }, "key"},
    {"UntilStringMissingWhole", "key", [](PString const& s) { return s.UntilString(PString("="), true); }, "key"},
    {"UntilStringMissingEmpty", "key", [](PString const& s) { return s.UntilString(PString("="), false); }, ""},
    {"FromStringFound", "key==value", [](PString const& s) { return s.FromString(PString("=="), false); }, "value"},
    {"FromStringMissingEmpty", "key", [](PString const& s) { return s.FromString(PString("="), false); }, ""},
    {"LocateFormatDigits", "v 12", [](PString const& s) { return s.LocateFormat(PString("n")); }, "12"},
    {"LocateFormatSignedDigits", "v 12", [](PString const& s) { return s.LocateFormat(PString("N")); }, "12"},
    {"LocateFormatNegative", "x=-7;", [](PString const& s) { return s.LocateFormat(PString("=N")); }, "=-7"},
    {"LocateFormatDigitsTakeAll", "v 12", [](PString const& s) { return s.LocateFormat(PString("nn")); }, ""},
    {"LocateFormatNoUpper", "v 12", [](PString const& s) { return s.LocateFormat(PString("A")); }, ""},
    {"LocateFormatSpacesAndEscape", "a1 \t?b", [](PString const& s) { return s.LocateFormat(PString("#W\\?$")); }, "1 \t?b"},
    {"LocateFormatEmptyPattern", "abc", [](PString const& s) { return s.LocateFormat(PString()); }, ""},
    {"LocateFormatLongerThanText", "ab", [](PString const& s) { return s.LocateFormat(PString("???")); }, ""},
    {"LocateFormatTrailingBackslash", "a\\", [](PString const& s) { return s.LocateFormat(PString("a\\")); }, "a\\"},
};

// Replace and Remove go through the text once: "aabb" without "ab" leaves a new "ab" that stays.
// Remove cuts a count that is too large down to what is left, which has to work without adding
// offset and count, as 3 plus the largest int would overflow. ShortenTo(5) keeps five characters
// and then adds the dots, so the result has eight; a limit of 0 leaves the text alone. Capitalize
// raises a letter after a non-ASCII byte, as in the t between two é, but not one after a hyphen.
StringOperationCase const kEditCases[] = {
    {"ReplaceLonger", "aXbXc", [](PString const& s) { return s.Replace(PString("X"), PString("YY")); }, "aYYbYYc"},
    {"ReplaceEmpty", "aXbXc", [](PString const& s) { return s.Replace(PString("X"), PString()); }, "abc"},
    {"ReplaceSameLength", "aXbXc", [](PString const& s) { return s.Replace(PString("X"), PString("Z")); }, "aZbZc"},
    // The replacement is never searched again.
    {"ReplaceDoesNotRescanOutput", "abb", [](PString const& s) { return s.Replace(PString("ab"), PString("ba")); }, "bab"},
    {"ReplaceSameLengthAdjacent", "aaaa", [](PString const& s) { return s.Replace(PString("aa"), PString("ba")); }, "baba"},
    {"ReplaceByTextContainingOld", "aa", [](PString const& s) { return s.Replace(PString("a"), PString("aa")); }, "aaaa"},
    {"ReplaceShorter", "xabcabcx", [](PString const& s) { return s.Replace(PString("abc"), PString("-")); }, "x--x"},
    {"ReplaceEmptyOldChangesNothing", "abc", [](PString const& s) { return s.Replace(PString(), PString("x")); }, "abc"},
    {"ReplaceCharByChar", "a.b.c", [](PString const& s) { return s.ReplaceChar('.', '/'); }, "a/b/c"},
    {"ReplaceCharByText", "a.b", [](PString const& s) { return s.ReplaceChar('.', PString("::")); }, "a::b"},
    {"ReplaceCharByTextWithIt", "..", [](PString const& s) { return s.ReplaceChar('.', PString("..")); }, "...."},
    {"ReplaceCharByEmpty", "a.b.", [](PString const& s) { return s.ReplaceChar('.', PString()); }, "ab"},
    {"RemoveChar", "a-b--c", [](PString const& s) { return s.RemoveChar('-'); }, "abc"},
    {"RemoveFirstChar", "a-b-c", [](PString const& s) { return s.RemoveFirstChar('-'); }, "ab-c"},
    {"RemoveText", "abXYcXYXY", [](PString const& s) { return s.Remove(PString("XY")); }, "abc"},
    {"RemoveTextAdjacentFormsNew", "aabb", [](PString const& s) { return s.Remove(PString("ab")); }, "ab"},
    {"RemoveEmptyText", "abc", [](PString const& s) { return s.Remove(PString()); }, "abc"},
    {"RemoveRangePastEnd", "abcdef", [](PString const& s) { return s.Remove(2, 10); }, "ab"},
    {"RemoveRangeInside", "abcdef", [](PString const& s) { return s.Remove(1, 2); }, "adef"},
    {"RemoveRangeAtEnd", "abcdef", [](PString const& s) { return s.Remove(6, 1); }, "abcdef"},
    {"RemoveRangeNegativeOffset", "abcdef", [](PString const& s) { return s.Remove(-1, 2); }, "abcdef"},
    {"RemoveRangeZeroCount", "abcdef", [](PString const& s) { return s.Remove(1, 0); }, "abcdef"},
    {"RemoveRangeHugeCount", "abcdef", [](PString const& s) { return s.Remove(3, std::numeric_limits<int>::max()); }, "abc"},
    {"InsertInside", "abcd", [](PString const& s) { return s.Insert("XY", 2); }, "abXYcd"},
    {"InsertPastEnd", "abcd", [](PString const& s) { return s.Insert("XY", 10); }, "abcdXY"},
    {"InsertNegative", "abcd", [](PString const& s) { return s.Insert("XY", -3); }, "XYabcd"},
    {"InsertNull", "abcd", [](PString const& s) { return s.Insert(nullptr, 1); }, "abcd"},
    {"ShortenToEllipsis", "abcdefgh", [](PString const& s) { return s.ShortenTo(5, false, true); }, "abcde..."},
    {"ShortenToLineBreak", "ab\ncdef", [](PString const& s) { return s.ShortenTo(10, true, false); }, "ab"},
    {"ShortenToCarriageReturn", "ab\rc\nd", [](PString const& s) { return s.ShortenTo(10, true, false); }, "ab"},
    {"ShortenToLineBreakIgnored", "ab\ncdef", [](PString const& s) { return s.ShortenTo(10, false, false); }, "ab\ncdef"},
    {"ShortenToFits", "abc", [](PString const& s) { return s.ShortenTo(3, false, true); }, "abc"},
    {"ShortenToZero", "abc", [](PString const& s) { return s.ShortenTo(0, false, true); }, "abc"},
    {"ShortenBeginning", "abcdefgh", [](PString const& s) { return s.ShortenBeginning(3, true); }, "...fgh"},
    {"ShortenBeginningPlain", "abcdefgh", [](PString const& s) { return s.ShortenBeginning(3, false); }, "fgh"},
    {"ShortenBeginningNegative", "abc", [](PString const& s) { return s.ShortenBeginning(-2, true); }, "abc"},
    {"TrimBeginning", "abcdef", [](PString const& s) { return s.TrimBeginning(2); }, "cdef"},
    {"TrimBeginningAtEnd", "abc", [](PString const& s) { return s.TrimBeginning(3); }, ""},
    {"TrimBeginningPastEnd", "abc", [](PString const& s) { return s.TrimBeginning(4); }, ""},
    {"TrimBeginningNegative", "abc", [](PString const& s) { return s.TrimBeginning(-4); }, "abc"},
    {"RemoveQuotes", "\"a \"b\"\"", [](PString const& s) { return s.RemoveQuotes(); }, "a \"b\""},
    {"RemoveQuotesSingleQuote", "\"", [](PString const& s) { return s.RemoveQuotes(); }, ""},
    {"RemoveQuotesOneSided", "\"abc", [](PString const& s) { return s.RemoveQuotes(); }, "\"abc"},
    {"RemoveLeadingWhiteSpace", " \t\x01x y ", [](PString const& s) { return s.RemoveLeadingWhiteSpace(); }, "x y "},
    {"RemoveTrailingWhiteSpace", " x y\r\n ", [](PString const& s) { return s.RemoveTrailingWhiteSpace(); }, " x y"},
    {"RemoveTrailingWhiteSpaceAll", " \n", [](PString const& s) { return s.RemoveTrailingWhiteSpace(); }, ""},
    {"Capitalize", "hello wORLD", [](PString const& s) { return s.Capitalize(); }, "Hello World"},
    {"CapitalizeAfterHighByte", "\xc3\xa9t\xc3\xa9 x-RAY", [](PString const& s) { return s.Capitalize(); }, "\xc3\xa9T\xc3\xa9 X-ray"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Extract, PStringTextCase, ::testing::ValuesIn(kExtractCases),
                         CaseName<StringOperationCase>);
// Both tables feed the same fixture; the prefix Edit keeps these test names apart from those of
// the other table.
INSTANTIATE_TEST_SUITE_P(Edit, PStringTextCase, ::testing::ValuesIn(kEditCases),
                         CaseName<StringOperationCase>);

TEST(PStringSearch, LocatesTextsAndCharacters)
{
    // LocateEnd gives the index just behind the first match, not the start of the last one: "cd"
    // starts at 2 and has two characters, so the result is 4, although it occurs again at 6.
    PString const text("abcdefcd");
    EXPECT_EQ(text.LocateEnd(PString("cd")), 4);
    EXPECT_EQ(text.LocateBeginning(PString("cd")), 2);
    EXPECT_EQ(text.Find(PString("cd")), 2);
    EXPECT_EQ(text.LocateBeginning(PString("xy")), -1);
    EXPECT_EQ(text.LocateEnd(PString("xy")), -1);
    EXPECT_EQ(text.LocateChar('c'), 2);
    EXPECT_EQ(text.LocateLastChar('c'), 6);
    EXPECT_EQ(text.LocateChar('z'), -1);
    // The terminator is not part of the text, so searching for it fails and counting it gives 0.
    EXPECT_EQ(text.LocateLastChar('\0'), -1);
    EXPECT_EQ(text.Count('c'), 2);
    EXPECT_EQ(text.Count('\0'), 0);
}

TEST(PStringSearch, MatchingCharactersCountsTheCommonStart)
{
    // The flag asks for case to matter: 'A' and 'a' then differ at once and the count is 0.
    // Without it the count runs up to 'd' against 'X', which is 3.
    EXPECT_EQ(PString("Abcde").MatchingCharacters(PString("abcXe"), false), 3);
    EXPECT_EQ(PString("Abcde").MatchingCharacters(PString("abcXe"), true), 0);
    EXPECT_EQ(PString("abc").MatchingCharacters(PString("abcdef"), true), 3);
    EXPECT_EQ(PString("abc").MatchingCharacters(PString(), true), 0);
}

TEST(PStringSearch, ValidateAllowsOnlyTheFormatsKinds)
{
    // The format is a sum of bits, each admitting one kind of character. 1 + 4 admits lowercase
    // letters and digits together, and adding 8 admits the space as well.
    EXPECT_TRUE(PString("abc123").Validate(1 + 4));
    EXPECT_FALSE(PString("abc 123").Validate(1 + 4));
    EXPECT_TRUE(PString("abc 123").Validate(1 + 4 + 8));
    EXPECT_FALSE(PString("aBc").Validate(1));
    EXPECT_TRUE(PString("ABC").Validate(PString::kFormatUpperCase));
    // With no kind admitted, a single character already fails, while an empty text has nothing
    // that could fail.
    EXPECT_FALSE(PString("a").Validate(0));
    EXPECT_TRUE(PString().Validate(0));
}

// A replacement that grows the text far beyond any one growth step, on
// values long enough to live on the heap.
TEST(PStringSearch, ReplaceGrowsLongTexts)
{
    // The input has 600 characters and the result 300 times 41 = 12300, so the buffer has to grow
    // far beyond its first size. The copying and the in-place version must agree on the result.
    std::string input;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        input += "x.";
        expected += "x" + std::string(40, '-');
    }
    PString const text(input.c_str());
    EXPECT_STREQ(text.Replace(PString("."), PString(std::string(40, '-'))).String(),
                 expected.c_str());

    PString inPlace(input.c_str());
    inPlace.ReplaceInPlace(".", std::string(40, '-').c_str());
    EXPECT_STREQ(inPlace.String(), expected.c_str());
}

TEST(PStringSearch, ReplaceInPlaceEditsTheValue)
{
    PString value("abb");
    value.ReplaceInPlace("ab", "ba");
    EXPECT_STREQ(value.String(), "bab");

    value = "aXbXc";
    value.ReplaceInPlace("X", "");
    EXPECT_STREQ(value.String(), "abc");

    // An empty or null search text matches nowhere and changes nothing. A null replacement, as
    // used further down, removes the match just as an empty one does.
    value.ReplaceInPlace("", "zz");
    value.ReplaceInPlace(nullptr, "zz");
    EXPECT_STREQ(value.String(), "abc");
    value.ReplaceInPlace("b", nullptr);
    EXPECT_STREQ(value.String(), "ac");
}

// The texts may point into the value being edited.
TEST(PStringSearch, InPlaceEditsAcceptTheirOwnText)
{
    // The value is seven times "abc", 21 characters. The search text is the whole value and the
    // replacement its last three characters, so one match leaves "abc". An edit that wrote over or
    // freed its buffer before it had finished with both arguments would read changed text.
    PString value("abcabcabcabcabcabcabc");
    value.ReplaceInPlace(value.String(), value.String() + 18);
    EXPECT_STREQ(value.String(), "abc");

    // A length of -1 means up to the terminator. Growing may move the buffer, so the source
    // pointer must not be used after the old one is gone.
    value.Append(value.String(), -1);
    EXPECT_STREQ(value.String(), "abcabc");

    value = "name";
    // The ending points at "me" inside the value, which is already there, so nothing is added.
    value.MakeEnding(value.String() + 2);
    EXPECT_STREQ(value.String(), "name");
}

TEST(PStringSearch, AppendTakesTheGivenBytes)
{
    PString value("ab");
    value.Append("cdef", 2);
    EXPECT_STREQ(value.String(), "abcd");
    value.Append("xyz", 0);
    // Neither a count of 0 nor a null source adds anything, even when the null comes with a
    // positive count.
    value.Append(nullptr, 3);
    EXPECT_STREQ(value.String(), "abcd");
    value.Append("ef", 10); // stops at the terminator
    EXPECT_STREQ(value.String(), "abcdef");
    std::string const longer(300, 'q');
    value.Append(longer.c_str(), -1);
    EXPECT_EQ(std::string(value.String()), "abcdef" + longer);
}

TEST(PStringSearch, MakeEndingIgnoresCase)
{
    // An ending that is present in another case is kept as written, so the name does not become
    // "file.TXT.txt".
    PString value("file.TXT");
    value.MakeEnding(".txt");
    EXPECT_STREQ(value.String(), "file.TXT");
    value = "file";
    value.MakeEnding(".txt");
    EXPECT_STREQ(value.String(), "file.txt");
    value.MakeEnding("");
    EXPECT_STREQ(value.String(), "file.txt");
}

// FormatData takes two values in each call; cases whose format has just one conversion leave
// second at 0.
struct FormatCase {
    char const* name;
    char const* format;
    float value;
    float second;
    char const* expected;
};

std::ostream& operator<<(std::ostream& out, FormatCase const& c)
{
    return out << c.name;
}

class PStringFormatData : public ::testing::TestWithParam<FormatCase>
{
};

// %p prints a fraction as a percentage, and once it is used the second value is scaled by 100 too,
// whatever its conversion: 0.25 and 0.5 give "25/50". Integer conversions cut towards zero, hold
// huge values at the int limit and print NaN as 0. A format with a conversion that is not allowed
// gives an empty text, not a partial one: in plain printf, %s and %n would take a number for an
// address, and a third conversion would have no value.
TEST_P(PStringFormatData, FormatsTheValues)
{
    FormatCase const& c = GetParam();
    EXPECT_STREQ(PString(c.format).FormatData(c.value, c.second).String(), c.expected);
}

// clang-format off
FormatCase const kFormatCases[] = {
    {"AdaptiveTwoDecimals", "%.Af Hz", 12.344f, 0, "12.34 Hz"},
    {"AdaptiveBelowHundred", "%.Af", 99.999f, 0, "100.00"},
    {"AdaptiveOneDecimal", "%.Af Hz", 123.44f, 0, "123.4 Hz"},
    {"AdaptiveNegativeHundred", "%.Af", -100.0f, 0, "-100.0"},
    {"AdaptiveNoDecimals", "%.Af", 1000.0f, 0, "1000"},
    {"AdaptiveVariants", "%.ALf|%.AMf", 5.0f, 500.0f, "5.00|500.00"},
    {"AdaptiveVariantN", "%.ANf", 500.0f, 0, "500.0"},
    {"AdaptiveSecondValue", "%.Af to %.Af", 5.0f, 5000.0f, "5.00 to 5000.00"},
    {"ThreeDecimalCodes", "%.3Lf %.3Mf", 1.5f, 2.25f, "1.500 2.250"},
    {"ThreeDecimalN", "%.3Nf", 0.125f, 0, "0.125"},
    {"PercentOneDecimal", "%.1p %%", 0.5f, 0, "50.0 %"},
    {"PercentNoDecimals", "%.0p", 0.25f, 0, "25"},
    {"PercentScalesSecond", "%.0p/%.0f", 0.25f, 0.5f, "25/50"},
    {"IntegerTruncates", "%d", -3.7f, 0, "-3"},
    {"IntegerTwoValues", "%d..%d", 1.9f, 7.2f, "1..7"},
    {"IntegerSigned", "%+d", 4.0f, 0, "+4"},
    {"IntegerLongLong", "%lld", 12345.9f, 0, "12345"},
    {"IntegerPercent", "%.0p%% %d", 0.5f, 0.07f, "50% 7"},
    {"IntegerClampedWhenHuge", "%d", 1e20f, 0, "2147483647"},
    {"IntegerNaNIsZero", "%d", std::numeric_limits<float>::quiet_NaN(), 0, "0"},
    {"PlainText", "100%% sure", 1.0f, 0, "100% sure"},
    {"TextConversionRejected", "%s", 1.0f, 0, ""},
    {"StarWidthRejected", "%*d", 1.0f, 0, ""},
    {"WriteBackRejected", "%n", 1.0f, 0, ""},
    {"ThirdConversionRejected", "%d %d %d", 1.0f, 2.0f, ""},
    {"LongDoubleRejected", "%Lf", 1.0f, 0, ""},
};
// clang-format on

std::string FormatCaseName(::testing::TestParamInfo<FormatCase> const& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, PStringFormatData, ::testing::ValuesIn(kFormatCases),
                         FormatCaseName);

TEST(PStringFormatData, ReadsTypedValuesBack)
{
    // Reading back undoes the scaling of %p, so "25" becomes 0.25. The typed text need not have
    // the decimals the format would print, as "440 Hz" shows, and null or text without a number
    // gives 0.
    EXPECT_FLOAT_EQ(PString("%.0p").GetFormattedData("25"), 0.25f);
    EXPECT_FLOAT_EQ(PString("%.1p %%").GetFormattedData("50.0 %"), 0.5f);
    EXPECT_FLOAT_EQ(PString("%.Af Hz").GetFormattedData("440 Hz"), 440.0f);
    EXPECT_FLOAT_EQ(PString("%d").GetFormattedData(nullptr), 0.0f);
    EXPECT_FLOAT_EQ(PString("%d").GetFormattedData("abc"), 0.0f);
}

// Self-assignment and self-move must leave values and lists intact.
TEST(PStringSearch, SelfMoveKeepsAFixedKindsText)
{
    // Moving through the alias moves the object onto itself. A move that first released or emptied
    // its target would lose the text it is about to take.
    PString32 value("short");
    PString32& alias = value;
    value = std::move(alias);
    EXPECT_STREQ(value.String(), "short");
    // The same self-move with 60 characters, so that a longer text than the first is covered as
    // well.
    value = std::string(60, 'w').c_str();
    value = std::move(alias);
    EXPECT_EQ(std::string(value.String()), std::string(60, 'w'));
}

TEST(PStringSearch, ListsSurviveSelfAssignment)
{
    // Assigning a list to itself must not clear the target first, since that is also the source.
    // Forty items with separate addresses show that both count and order survive.
    int items[40] = {};
    TList<int*> list;
    for (int& item : items)
        list.AddItem(&item);
    TList<int*>& alias = list;
    list = alias;
    ASSERT_EQ(list.CountItems(), 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(list.ItemAt(i), &items[i]);

    // Here the items are strings and not pointers, so copying and then moving the array onto
    // itself must also keep their contents. The lengths run from 10 to 29, which makes the last
    // item's length 29.
    TArray<PString> texts;
    for (int i = 0; i < 20; ++i)
        texts.AddItem(PString(std::string(static_cast<std::size_t>(i) + 10, 'k').c_str()));
    TArray<PString>& textsAlias = texts;
    texts = textsAlias;
    texts = std::move(textsAlias);
    ASSERT_EQ(texts.CountItems(), 20);
    EXPECT_EQ(texts[19].Length(), 29);
}

} // namespace

// FormatData builds every conversion itself; the C library's printf of the
// same literal format is the reference.
struct PrintfCase {
    const char* format;
    float value;
    std::string expected;
};

// The value for FormatData and the argument for snprintf are given separately, because FormatData
// takes a float while printf needs the exact type its conversion reads: "%x" goes with 255.0f on
// one side and 255u on the other. The lambda is called on the spot, which lets the printing
// statements serve as an initializer.
#define PRINTF_CASE(format, value, argument)                       \
    PrintfCase                                                     \
    {                                                              \
        format, value, [&] {                                       \
            char printed[256];                                     \
            std::snprintf(printed, sizeof printed, format, argument); \
            return std::string(printed);                           \
        }()                                                        \
    }

// Arguments cast from float carry the float's rounding: -1e12f is really -999999995904, and one
// third as a float prints other digits than as a double. The lowest int is written as -2147483647
// - 1 because 2147483648 does not fit an int. For "%u" and "%llx", -1 must wrap to the largest
// unsigned value, although converting a negative float straight to an unsigned type is undefined
// in C++. "%.0d" with 0 prints no digit at all.
TEST(PStringFormatData, ConversionsMatchPrintf)
{
    // The '0' flag does not apply to infinity and NaN, so "%08f" pads "inf" with five spaces.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // clang-format off
    const PrintfCase cases[] = {
        PRINTF_CASE("[%8.3f]", -2.5f, -2.5),
        PRINTF_CASE("[%-8.1f]", 2.25f, 2.25),
        PRINTF_CASE("[%+08.2f]", 3.5f, 3.5),
        PRINTF_CASE("[% .0f]", 7.0f, 7.0),
        PRINTF_CASE("[%#.0f]", 7.0f, 7.0),
        PRINTF_CASE("[%f]", 1.0f / 3.0f, static_cast<double>(1.0f / 3.0f)),
        PRINTF_CASE("[%e]", 12345.0f, 12345.0),
        PRINTF_CASE("[%+.2E]", -0.00125f, static_cast<double>(-0.00125f)),
        PRINTF_CASE("[%g]", 100000.0f, 100000.0),
        PRINTF_CASE("[%#g]", 2.0f, 2.0),
        PRINTF_CASE("[%10.3G]", 1e-7f, static_cast<double>(1e-7f)),
        PRINTF_CASE("[%a]", 1.5f, 1.5),
        PRINTF_CASE("[%08f]", inf, static_cast<double>(inf)),
        PRINTF_CASE("[%-6F]", -inf, static_cast<double>(-inf)),
        PRINTF_CASE("[%5f]", nan, static_cast<double>(nan)),
        PRINTF_CASE("[%.1f]", -0.0f, -0.0),
        PRINTF_CASE("[%05d]", -42.0f, -42),
        PRINTF_CASE("[%-5d|]", 42.0f, 42),
        PRINTF_CASE("[%+.3d]", 7.0f, 7),
        PRINTF_CASE("[% d]", 7.0f, 7),
        PRINTF_CASE("[%.0d]", 0.0f, 0),
        PRINTF_CASE("[%i]", -2147483648.0f, -2147483647 - 1),
        PRINTF_CASE("[%x]", 255.0f, 255u),
        PRINTF_CASE("[%#X]", 255.0f, 255u),
        PRINTF_CASE("[%#x]", 0.0f, 0u),
        PRINTF_CASE("[%#o]", 8.0f, 8u),
        PRINTF_CASE("[%#.3o]", 8.0f, 8u),
        PRINTF_CASE("[%u]", -1.0f, static_cast<unsigned>(-1)),
        PRINTF_CASE("[%lu]", 3e9f, 3000000000ul),
        PRINTF_CASE("[%llx]", -1.0f, static_cast<unsigned long long>(-1)),
        PRINTF_CASE("[%ld]", -1e12f, -999999995904l),
    };
    // clang-format on
    for (const PrintfCase& c : cases)
        EXPECT_EQ(PString(c.format).FormatData(c.value, 0).String(), c.expected) << c.format;
    // With a precision the '0' flag is ignored for integers (printf's rule).
    EXPECT_STREQ(PString("[%08.3d]").FormatData(5.0f, 0).String(), "[     005]");
}

TEST(PStringF, WideFormatsGiveUtf8)
{
    // In a wide format %ls takes wide text and %s narrow text, as the C standard defines it. The
    // result is UTF-8, so each é takes two bytes.
    EXPECT_STREQ(PStringF(L"%d-%ls", 42, L"\u00e9t\u00e9").String(), "42-\xc3\xa9t\xc3\xa9");
    EXPECT_STREQ(PStringF(L"\ufeff%s", "abc").String(), "abc"); // the byte-order mark is dropped
    // A null format gives an empty text. The cast is needed to name the pointer type, since a bare
    // nullptr has none.
    EXPECT_STREQ(PStringF(static_cast<const wchar_t*>(nullptr)).String(), "");
    // Longer than the first buffer: grown until it fits.
    EXPECT_EQ(PStringF(L"%05000d", 1).Length(), 5000);
}

#undef PRINTF_CASE
