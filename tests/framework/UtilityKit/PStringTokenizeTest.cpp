/*
 * Checks how PString cuts text into pieces: splitting at separators, finding or replacing
 * bracketed words, and taking numbers and strings off the front. The splitting forms deliver their
 * tokens in a TArray or a TObjectList of pointers, and ToVector turns both into plain string
 * vectors so that one expected list serves either form. Tables of input and result drive many of
 * the tests. The Skip methods hand back a new value, while the Read methods cut what they consumed
 * from the PString they are called on, so those tests check both the result and the remaining
 * text.
 */
#include "framework/UtilityKit/PString.h"

#include "framework/UtilityKit/TArray.h"
#include "framework/UtilityKit/TList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Tokens = std::vector<std::string>;

Tokens ToVector(TArray<PString> const& array)
{
    Tokens out;
    for (PString const& token : array)
        out.emplace_back(token.String());
    return out;
}

// A null entry is left out, so it shows up as a missing token in the comparison instead of
// crashing the test.
Tokens ToVector(TObjectList<PString*> const& list)
{
    Tokens out;
    for (PString* token : list)
        if (token != nullptr)
            out.emplace_back(token->String());
    return out;
}

// One row serves all three single-character forms, and tokens is what each of them must yield. The
// name becomes part of the test's name, so it has to be unique and made of letters and digits.
struct CharCase {
    char const* name;
    char const* text;
    char separator;
    Tokens tokens;
};

class PStringTokenizeChar : public ::testing::TestWithParam<CharCase>
{
};

// All three single-character forms split alike and leave the value as it was.
TEST_P(PStringTokenizeChar, SplitsAtOneCharacter)
{
    CharCase const& c = GetParam();
    PString const text(c.text);
    TArray<PString> returned = text.Tokenize(c.separator);
    EXPECT_EQ(ToVector(returned), c.tokens);
    // The growth step is pinned along with the tokens: building the returned array differently
    // fails here even when the split is right.
    EXPECT_EQ(returned.GrowthStep(), 128);

    TArray<PString> appended;
    // The item already present shows that this form appends and does not clear the array. For "a b
    // c" the expected content is "old", "a", "b", "c".
    appended.AddItem(PString("old"));
    text.Tokenize(appended, c.separator);
    Tokens expected{"old"};
    expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
    EXPECT_EQ(ToVector(appended), expected);

    TObjectList<PString*> list;
    text.Tokenize(&list, c.separator);
    EXPECT_EQ(ToVector(list), c.tokens);
    EXPECT_STREQ(text.String(), c.text);
}

// A space separator swallows a whole run, while each comma ends a token, so "a,b,,c" holds an
// empty one. Text after the last separator counts only if there is some: ",," therefore gives two
// empty tokens, not three. A leading separator does close an empty first token, even for spaces,
// as "  x   y" shows. A quote protects separators only when it opens a token, and the quotes stay
// in the result.
INSTANTIATE_TEST_SUITE_P(
    Cases, PStringTokenizeChar,
    ::testing::Values(CharCase{"SpaceRunsAreOneSplit", "a b  c", ' ', {"a", "b", "c"}},
                      CharCase{"AdjacentCommasGiveEmptyToken", "a,b,,c", ',', {"a", "b", "", "c"}},
                      CharCase{"TrailingSeparatorGivesNoToken", "a,b,", ',', {"a", "b"}},
                      CharCase{"LeadingSeparatorGivesEmptyToken", ",a", ',', {"", "a"}},
                      CharCase{"LeadingSpaceRunGivesOneEmptyToken", "  x   y", ' ', {"", "x", "y"}},
                      CharCase{"QuotedTokenKeepsSeparators", "a,,\"b,c\",d", ',', {"a", "", "\"b,c\"", "d"}},
                      CharCase{"EscapedQuoteStaysInside", "\"x\\\",y\",z", ',', {"\"x\\\",y\"", "z"}},
                      CharCase{"QuoteOnlyAtTokenStart", "a\"b,c\",d", ',', {"a\"b", "c\"", "d"}},
                      CharCase{"UnterminatedQuoteRunsToEnd", "a,\"b,c", ',', {"a", "\"b,c"}},
                      CharCase{"LoneQuote", "\"", ',', {"\""}},
                      CharCase{"BackslashAtEndOfQuote", "\"a\\", ',', {"\"a\\"}},
                      CharCase{"Empty", "", ',', {}},
                      CharCase{"OnlySeparators", ",,", ',', {"", ""}},
                      CharCase{"NoSeparator", "abc", ';', {"abc"}}),
    [](auto const& each) { return std::string(each.param.name); });

TEST(PStringTokenizeTest, TwoCharactersSplitAtRunsOfEither)
{
    TObjectList<PString*> list;
    // The leading ';' closes an empty token, the space between ',' and ';' is a token because it
    // is neither separator, and the final ',' adds nothing.
    PString(";a, ;b,").Tokenize(&list, ',', ';');
    EXPECT_EQ(ToVector(list), (Tokens{"", "a", " ", "b"}));
    // A null list must be tolerated. There is no result to compare, so the check is that the call
    // returns.
    PString("x").Tokenize(static_cast<TObjectList<PString*>*>(nullptr), ',', ';');
}

TEST(PStringTokenizeTest, CharacterSetSplitsAtRuns)
{
    TArrayInit<char> const set{',', ';'};
    EXPECT_EQ(ToVector(PString("a,;b").Tokenize(set)), (Tokens{"a", "b"}));
    // Quoting works for a set as it does for one character: the ';' between the quotes does not
    // split.
    EXPECT_EQ(ToVector(PString("\"a;b\";c").Tokenize(set)), (Tokens{"\"a;b\"", "c"}));
    // With no separators the text comes back as a single token, but empty text still gives no
    // token at all, not one empty token.
    TArray<char> const none;
    EXPECT_EQ(ToVector(PString("a,;b").Tokenize(none)), (Tokens{"a,;b"}));
    EXPECT_EQ(ToVector(PString("").Tokenize(none)), Tokens{});
}

TEST(PStringTokenizeTest, SeparatorTextSplitsAtEveryOccurrence)
{
    // Neighbouring "-x" separators leave an empty token between them, whereas the four dashes in
    // the first row count as one split for "--". A lone first character of the separator, as in
    // "ab-", is ordinary text. Unlike the single-character form, a quote in the middle of a token
    // protects what follows it.
    struct {
        char const* text;
        char const* separator;
        Tokens tokens;
    } const cases[] = {
        {"a--b----c", "--", {"a", "b", "c"}},
        {"a-xb", "-x", {"a", "b"}},
        {"a-x-xb", "-x", {"a", "", "b"}},
        {"a\"-x\"-xb", "-x", {"a\"-x\"", "b"}},   // quotes count anywhere
        {"a\"-x", "-x", {"a\"-x"}},               // unterminated quote
        {"ab-", "-x", {"ab-"}},                   // separator cut by the end
        {"-xa-x", "-x", {"", "a"}},
        {"", "--", {}},
        // An empty separator must not split (nor loop): the text stays whole.
        {"abc", "", {"abc"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.separator);
        EXPECT_EQ(ToVector(PString(c.text).Tokenize(c.separator)), c.tokens);
    }
    // A null separator acts like an empty one. The cast makes the argument a text, which selects
    // the same overload as the table.
    EXPECT_EQ(ToVector(PString("abc").Tokenize(static_cast<char const*>(nullptr))), (Tokens{"abc"}));
}

// --- brackets ---

TEST(PStringTokenizeTest, ParsesStringsInBracketsWithoutNesting)
{
    // The opener passed in decides which closer is looked for. The first closer ends the word
    // whatever was opened in between, so "[a[b]c]" gives "a[b" and the remaining "c]" is dropped.
    // A word without a closer runs to the end of the text, and "[]" counts as one empty word.
    struct {
        char const* text;
        char open;
        Tokens tokens;
    } const cases[] = {
        {"x[a]y[b", '[', {"a", "b"}},
        {"[a[b]c]", '[', {"a[b"}},
        {"[]", '[', {""}},
        {"f(a)<b>{c}", '(', {"a"}},
        {"{c}<d>", '{', {"c"}},
        {"<d>", '<', {"d"}},
        {"|a]|b", '|', {"a", "b"}},     // other openers pair with ]
        {"]a]b", ']', {"a", "b"}},
        {"none", '[', {}},
        {"", '[', {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        TArray<PString> appended;
        PString(c.text).ParseStringsInBrackets(appended, c.open);
        EXPECT_EQ(ToVector(appended), c.tokens);
        EXPECT_EQ(ToVector(PString(c.text).ParseStringsInBrackets(c.open)), c.tokens);
    }
}

TEST(PStringTokenizeTest, FindsBracketPairFlatOrNested)
{
    // The positions are zero-based indexes of the brackets themselves. In "f(a(b)c)" the flat
    // search stops at the first closer, index 5, while the nested one passes over the inner pair
    // and ends at 7. With nesting, an outer bracket left open means not found, although the inner
    // pair is complete.
    struct {
        char const* text;
        char open;
        bool nested;
        bool found;
        int openAt, closeAt;
    } const cases[] = {
        {"f(a(b)c)", '(', false, true, 1, 5},
        {"f(a(b)c)", '(', true, true, 1, 7},
        {"f(a(b)c", '(', true, false, -1, -1},
        {"f(a", '(', false, false, -1, -1},
        {"abc", '(', false, false, -1, -1},
        {"", '(', true, false, -1, -1},
        {"]a]", ']', true, true, 0, 2},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.nested ? " nested" : " flat"));
        // Both start at -1, the value expected after a failed search, so such a search may either
        // leave them alone or write -1.
        int openAt = -1, closeAt = -1;
        EXPECT_EQ(PString(c.text).HasWordsInBrackets(c.open, &openAt, &closeAt, c.nested), c.found);
        EXPECT_EQ(openAt, c.openAt);
        EXPECT_EQ(closeAt, c.closeAt);
        // The positions are optional: null pointers must not change the answer.
        EXPECT_EQ(PString(c.text).HasWordsInBrackets(c.open, nullptr, nullptr, c.nested), c.found);
    }
}

TEST(PStringTokenizeTest, ReplacesBracketsOfEveryPair)
{
    // Only complete pairs are replaced, so "[z" is copied as it stands. Pairing is flat: in
    // "[a[b]c]" the first '[' goes with the first ']', which leaves the inner '[' and the last ']'
    // untouched. A null replacement simply removes the bracket.
    struct {
        char const* text;
        char open;
        char const* before;
        char const* after;
        char const* result;
    } const cases[] = {
        {"a [b] c", '[', "(", ")", "a (b) c"},
        {"a [b] c", '[', nullptr, nullptr, "a b c"},
        {"[x][y] [z", '[', "<", ">", "<x><y> [z"},
        {"[a[b]c]", '[', "{", "}", "{a[b}c]"},
        {"(p)", '(', "[b]", "[/b]", "[b]p[/b]"},
        {"", '[', "(", ")", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        PString const text(c.text);
        EXPECT_STREQ(text.ReplaceWordsInBrackets(c.open, c.before, c.after).String(), c.result);
        EXPECT_STREQ(text.String(), c.text);
    }
}

TEST(PStringTokenizeTest, ReplacementsFarLongerThanTheTextAreKept)
{
    // The 150 characters of input grow to 50 x 1701 = 85050, so a result buffer sized from the
    // text alone, or from one replacement, would be far too small.
    std::string const longOpen(1000, 'o');
    std::string const longClose(700, 'c');
    std::string text;
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        text += "[w]";
        expected += longOpen + "w" + longClose;
    }
    PString const result = PString(text.c_str()).ReplaceWordsInBrackets('[', longOpen.c_str(), longClose.c_str());
    EXPECT_EQ(std::string(result.String()), expected);
}

// --- cursor parsing ---

TEST(PStringTokenizeTest, SkipsLeaveTheValueUnchanged)
{
    TArrayInit<char> const set{',', ';'};
    PString const text("ab;c");
    // Starting at -1 proves that the length is written. SkipUntilChar returns the part in front of
    // the first character from the set, or the whole text when none occurs.
    int length = -1;
    EXPECT_STREQ(text.SkipUntilChar(set, &length).String(), "ab");
    EXPECT_EQ(length, 2);
    EXPECT_STREQ(PString("abc").SkipUntilChar(set, &length).String(), "abc");
    EXPECT_EQ(length, 3);
    EXPECT_STREQ(PString("abc").SkipUntilChar(TArray<char>(), nullptr).String(), "abc");
    EXPECT_STREQ(PString(",;x,").SkipWhileChar(set).String(), "x,");
    EXPECT_STREQ(PString(",;").SkipWhileChar(set).String(), "");
    EXPECT_STREQ(text.String(), "ab;c");
}

TEST(PStringTokenizeTest, SkipsWhiteSpaceAlphaAndLineBreaks)
{
    // The flag decides whether line breaks count as white space: with false the skip stops at the
    // '\n'.
    EXPECT_STREQ(PString(" \t\n x").SkipWhiteSpaces(true).String(), "x");
    EXPECT_STREQ(PString(" \t\n x").SkipWhiteSpaces(false).String(), "\n x");
    // Control characters count as white space too. The literal is split because a following "a"
    // would be read as another hex digit.
    EXPECT_STREQ(PString("\x01\x1F\x20" "a").SkipWhiteSpaces(true).String(), "a");
    EXPECT_STREQ(PString("  ").SkipWhiteSpaces(true).String(), "");
    EXPECT_STREQ(PString("--_x1").SkipUntilAlphaOrDigit().String(), "x1");
    EXPECT_STREQ(PString("-- 7").SkipUntilAlphaOrDigit().String(), "7");
    // Bytes from 128 on are not taken as letters, so the skip runs through both of them and the
    // '!' to the end.
    EXPECT_STREQ(PString("\xC3\xA9!").SkipUntilAlphaOrDigit().String(), "");

    // Two different break characters in a row are one line end, the same one twice is two:
    // "ab\n\ncd" keeps its second '\n'. Text without a break is skipped entirely.
    struct {
        char const* text;
        char const* rest;
    } const lines[] = {
        {"ab\r\ncd", "cd"}, {"ab\n\rcd", "cd"}, {"ab\ncd", "cd"}, {"ab\rcd", "cd"},
        {"ab\n\ncd", "\ncd"}, {"ab\r\rcd", "\rcd"}, {"ab", ""}, {"ab\r", ""}, {"", ""},
    };
    for (auto const& c : lines) {
        SCOPED_TRACE(c.rest);
        EXPECT_STREQ(PString(c.text).SkipUntilEOL().String(), c.rest);
    }
}

TEST(PStringTokenizeTest, ReadLongConsumesTheNumber)
{
    // Leading white space goes with the number. When nothing can be read, the value is 0 and the
    // text stays whole, so the rest is what tells "abc" from a real zero. 0XffffFFFF becomes -1
    // because its low 32 bits are read as signed.
    struct {
        char const* text;
        std::int32_t value;
        char const* rest;
    } const cases[] = {
        {"0x1F rest", 31, " rest"},
        {"0XffffFFFF", -1, ""},
        {"abc", 0, "abc"},
        {"  -42,x", -42, ",x"},
        {"017", 15, ""},           // base 0: a leading zero is octal
        {"4294967297", 1, ""},     // kept to its low 32 bits
        {"", 0, ""},
        {"0x", 0, "x"},            // "0" is the number
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        PString text(c.text);
        EXPECT_EQ(text.ReadLong(), c.value);
        EXPECT_STREQ(text.String(), c.rest);
    }
}

TEST(PStringTokenizeTest, ReadFloatConsumesTheNumber)
{
    // The exponent belongs to the number: 2.5e1 is 25, and reading stops at the 'x'. Without a
    // number the result is 0 and the text is kept.
    PString text(" 2.5e1x");
    EXPECT_FLOAT_EQ(text.ReadFloat(), 25.0f);
    EXPECT_STREQ(text.String(), "x");
    PString none("x1");
    EXPECT_EQ(none.ReadFloat(), 0.0f);
    EXPECT_STREQ(none.String(), "x1");
}

TEST(PStringTokenizeTest, ReadStringReadsQuotedOrBareText)
{
    // Quotes around the text are consumed but not returned. An escaped quote never ends the text;
    // unescape only decides whether its backslash is dropped. Bare text is read only when white
    // space may end it, otherwise the result is empty and nothing is consumed. A backslash with
    // nothing after it is kept even when unescaping.
    struct {
        char const* text;
        bool unescape;
        bool whiteSpaceEnds;
        char const* result;
        char const* rest;
    } const cases[] = {
        {"abc def", false, true, "abc", " def"},
        {"\"a\\\"b\" rest", true, false, "a\"b", " rest"},
        {"\"a\\\"b\" rest", false, false, "a\\\"b", " rest"},
        {"abc", false, true, "abc", ""},
        {"abc def", false, false, "", "abc def"},
        {"\"open", false, false, "open", ""},           // unterminated quote
        {"\"a b\" c", false, true, "a", " b\" c"},       // white space ends a quoted text too
        {"ab\xC3\xA9", false, true, "ab", "\xC3\xA9"},    // so does every byte from 128 on
        {"\"\\", true, false, "\\", ""},
        {"", false, true, "", ""},
        {"\"\"x", false, false, "", "x"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        PString text(c.text);
        EXPECT_STREQ(text.ReadString(c.unescape, c.whiteSpaceEnds).String(), c.result);
        EXPECT_STREQ(text.String(), c.rest);
    }
}

TEST(PStringTokenizeTest, ReadsFromLongHeapText)
{
    // The rest lies inside the value's own block while it is replaced.
    std::string const digits = "123 " + std::string(200, 'z');
    PString text(digits.c_str());
    EXPECT_EQ(text.ReadLong(), 123);
    EXPECT_EQ(std::string(text.String()), " " + std::string(200, 'z'));
    // The rest now begins with a space, which ends bare text at once: the result is empty and all
    // 1 + 200 characters remain.
    EXPECT_STREQ(text.ReadString(false, true).String(), "");
    EXPECT_EQ(text.Length(), 201);
}

} // namespace
