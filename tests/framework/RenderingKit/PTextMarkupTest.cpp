/*
 * Checks that p_escape_text_markup puts a word joiner straight after each opening bracket and
 * leaves the other bytes as they were. A table of short texts runs as one parameterized test, a
 * long text follows, and the last test pins kTextMarkupEscape to the same bytes the table is built
 * from.
 */
#include "framework/RenderingKit/PTextMarkup.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// U+2060 WORD JOINER in UTF-8, written out here rather than taken from the
// header under test.
#define WJ "\xE2\x81\xA0"

struct EscapeCase {
    char const* label;
    char const* text;
    char const* escaped;
};

// WJ stands between separate literals because a hex escape takes in the hex digits after it: in
// one literal, the b of a tag would join \xA0.
EscapeCase const kEscapeCases[] = {
    {"Empty", "", ""},
    {"NoBrackets", "Warm Pad 2", "Warm Pad 2"},
    {"StyleTag", "[b]bold[/b]", "[" WJ "b]bold[" WJ "/b]"},
    {"ColourTag", "[0x41414141]", "[" WJ "0x41414141]"},
    {"IconTag", "['icon']", "[" WJ "'icon']"},
    {"Adjacent", "[[", "[" WJ "[" WJ},
    {"ClosingOnly", "a]b]", "a]b]"},
    {"TrailingOpen", "x[", "x[" WJ},
    {"Utf8Around", "\xC3\xA9[\xC3\xA9", "\xC3\xA9[" WJ "\xC3\xA9"},
    {"LineBreaks", "a\n[b]\n", "a\n[" WJ "b]\n"},
};

class PTextMarkupEscapeTest : public ::testing::TestWithParam<EscapeCase>
{
};

TEST_P(PTextMarkupEscapeTest, FollowsEveryOpeningBracketWithAWordJoiner)
{
    EXPECT_STREQ(p_escape_text_markup(PString(GetParam().text)).String(), GetParam().escaped);
}

INSTANTIATE_TEST_SUITE_P(Cases, PTextMarkupEscapeTest, ::testing::ValuesIn(kEscapeCases),
                         [](auto const& caseInfo) { return std::string(caseInfo.param.label); });

TEST(PTextMarkupTest, LongTextWithManyBracketsKeepsEveryCharacter)
{
    std::string text;
    std::string expected;
    // Each round adds 3 bytes of input and 6 of output.
    for (int i = 0; i < 5000; i++) {
        text += "[b]";
        expected += "[" WJ "b]";
    }
    PString const escaped = p_escape_text_markup(PString(text));
    EXPECT_EQ(std::string(escaped.String()), expected);
}

TEST(PTextMarkupTest, EscapeMarkIsTheWordJoiner)
{
    EXPECT_STREQ(kTextMarkupEscape, WJ);
}

} // namespace

#undef WJ
