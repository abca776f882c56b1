/*
 * Checks how a text object splits a string into runs, measures them, shortens the string to a
 * width, and draws it into a canvas buffer. A layout is made on demand: a query such as Width or a
 * call to Render builds the runs, so tests ask for a size before they look at the runs. Expected
 * widths come from measuring strings with the same engine and font, so they follow whatever font
 * the engine supplies. The shortening of tagged text is compared with a slow reference that
 * removes one character at a time. Drawing tests read pixels back and check that nothing lands
 * outside the lines or the clip.
 */
#include "framework/RenderingKit/PText2.h"

#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"
#include "tests/support/OtherThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::GuardedCanvas;

constexpr std::uint32_t kPlainBackground = 0xFF000000u;
constexpr std::uint32_t kPlainInk = 0xFFFFFFFFu;
using test_support::kOtherThread;

// LimitStringWidth(maxWidth, fromStart) turns text into expected.
struct LimitCase {
    // Printed when a check fails, to tell which row of the table it was.
    const char* name;
    const char* text;
    // In pixels. A value below 1 means no limit, so the text must come back unchanged.
    int maxWidth;
    // 0 removes characters at the end and puts the dots there; 1 removes them at the front.
    int fromStart;
    const char* expected;
};

class PText2Test : public ::testing::Test
{
protected:
    // GetFont hands over a reference, which TearDown gives back while fEngine, a member of the
    // fixture, still exists.
    void SetUp() override { fFont = fEngine->GetFont("system", 0, 14, 0); }
    void TearDown() override { fFont->Release(); }

    // The length passed on is in bytes, not characters, so multi-byte text is measured whole.
    int Measure(const std::string& text) const
    {
        return fEngine.Measure(text.c_str(), int(text.size()), fFont);
    }
    int Measure(const std::string& text, PFont* font) const
    {
        return fEngine.Measure(text.c_str(), int(text.size()), font);
    }
    // Ascent + descent + gap of the font, and its gap.
    int LineStep(PFont* font, int* gap) const
    {
        // GetHeight reports the descent as a negative number, so subtracting it adds it: an ascent
        // of 11, a descent of -3 and a gap of 2 would give a step of 11 + 3 + 2 = 16.
        std::int32_t a = 0, minusD = 0, g = 0;
        font->GetHeight(&a, &minusD, &g);
        *gap = g;
        return a - minusD + g;
    }

    DefaultFontEngine fEngine;
    PFont* fFont = nullptr;
};

// Consecutive breaks count as one: "a\n\nb" gives two runs, with b starting at byte 3 but only one
// step down. A leading break does leave an empty first line, and a final break adds none.
TEST_F(PText2Test, PlainTextIsLaidOutAsLinesSplitAtLineBreaks)
{
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> lines; // in order
        std::vector<int> starts;
    };
    const Case cases[] = {
        {"one line", "Hello", {"Hello"}, {0}},
        {"two breaks in a row", "a\n\nb", {"a", "b"}, {0, 3}},
        {"crlf and a final break", "a\r\nb\n", {"a", "b"}, {0, 3}},
        {"lone carriage return", "Wide\rnarrow", {"Wide", "narrow"}, {0, 5}},
        {"leading break", "\nab", {"", "ab"}, {0, 1}},
        {"empty", "", {}, {}},
    };
    int gap = 0;
    const int step = LineStep(fFont, &gap);
    for (const Case& c : cases) {
        PText2 text(c.text, fFont, kPlainInk);
        int width = -1, height = -1;
        // This query makes the layout. CountRuns and RunAt below only read what it left behind.
        text.GetExtents(&width, &height);
        // Has to stop the test on a mismatch, because the loop below uses the run index to read
        // c.lines and c.starts.
        ASSERT_EQ(text.CountRuns(), int(c.lines.size())) << c.name;
        int widest = 0;
        for (int i = 0; i < text.CountRuns(); i++) {
            const parse_info_styled* run = text.RunAt(i);
            EXPECT_EQ(run->start, c.starts[i]) << c.name << " line " << i;
            EXPECT_EQ(run->length, int(c.lines[i].size())) << c.name << " line " << i;
            EXPECT_EQ(run->x, 0) << c.name;
            EXPECT_EQ(run->y, i * step) << c.name << " line " << i;
            EXPECT_EQ(run->width, Measure(c.lines[i])) << c.name << " line " << i;
            // Plain text has no font per run; a null here stands for the font of the text as a
            // whole.
            EXPECT_EQ(run->font, nullptr) << c.name;
            widest = std::max(widest, Measure(c.lines[i]));
        }
        const int lines = int(c.lines.size());
        EXPECT_EQ(width, widest) << c.name;
        // The gap lies between lines and not below the last one, so two lines are 2 * step - gap
        // high and an empty text is 0 high.
        EXPECT_EQ(height, lines > 0 ? lines * step - gap : 0) << c.name;
        EXPECT_EQ(text.Width(), width) << c.name;
        EXPECT_EQ(text.Height(), height) << c.name;
    }
}

TEST_F(PText2Test, NullTextIsEmptyAndDrawsNothing)
{
    // The cast gives the null a type, so that the constructor taking a C string is the one chosen.
    PText2 text(static_cast<const char*>(nullptr), fFont, kPlainInk);
    EXPECT_STREQ(text.Text(), "");
    EXPECT_EQ(text.Width(), 0);
    EXPECT_EQ(text.Height(), 0);
    EXPECT_EQ(text.GetParseInfoForOffset(0), nullptr);
    GuardedCanvas canvas(20, 20, kPlainBackground);
    PBufferWindow view = canvas.View();
    text.Render(&view, PPoint(0, 0), 0);
    EXPECT_EQ(canvas.CountChanged(kPlainBackground), 0);
}

// The order of the brackets does not matter and they need not form a tag: "x]y[" counts as styled.
// Each text goes in by four routes, namely both constructors, SetText and a copy, since each has
// to end up with the same flag.
TEST_F(PText2Test, StyledWhenTheTextHoldsBothBrackets)
{
    struct Case {
        const char* text;
        bool styled;
    };
    const Case cases[] = {
        {"[b]", true}, {"a [ b", false}, {"a ] b", false}, {"x]y[", true}, {"plain", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PText2(c.text, fFont, kPlainInk).IsStyled(), c.styled) << c.text;
        EXPECT_EQ(PText2(PString(c.text), fFont, kPlainInk).IsStyled(), c.styled) << c.text;
        PText2 source("plain", fFont, kPlainInk);
        source.SetText(c.text);
        EXPECT_EQ(source.IsStyled(), c.styled) << c.text;
        EXPECT_EQ(PText2(source).IsStyled(), c.styled) << c.text;
    }
}

// A layout is detected as kept when a mark left in its first run survives.
TEST_F(PText2Test, ChangesForgetTheLayoutAndTheCachedExtents)
{
    PFont* bigger = fEngine->GetFont("system", 0, 28, 0);
    struct Case {
        const char* name;
        std::function<void(PText2&)> change;
        bool laidOutAgain;
    };
    const Case cases[] = {
        {"same C text", [](PText2& t) { t.SetText("Label"); }, false},
        {"colour", [](PText2& t) { t.SetColor(0xFF00FF00u); }, false},
        {"same text as a PString", [](PText2& t) { t.SetText(PString("Label")); }, true},
        {"other text", [](PText2& t) { t.SetText("Other"); }, true},
        {"other font", [&](PText2& t) { t.SetFont(bigger); }, true},
        {"cleared sizes", [](PText2& t) { t.ClearCachedFontSizes(); }, true},
        {"code", [](PText2& t) { t.SetCode(7); }, true},
        {"wrap width",
         [](PText2& t) {
             // This is a plain field, so writing it cannot drop the layout by itself.
             // ClearCachedFontSizes must follow for the new wrap width to take effect.
             t.fWrapWidth = 500;
             t.ClearCachedFontSizes();
         },
         true},
    };
    for (const Case& c : cases) {
        PText2 text("Label", fFont, kPlainInk);
        // Lays the text out first, so that there is a run to mark and a cached width that a change
        // could leave stale.
        const int width = text.Width();
        ASSERT_GT(width, 0);
        // A height that no run of these font sizes reaches, so finding it again means the run was
        // not rebuilt.
        text.GetParseInfoForOffset(0)->height = 9999;
        c.change(text);
        const bool kept = text.GetParseInfoForOffset(0)->height == 9999;
        EXPECT_EQ(kept, !c.laidOutAgain) << c.name;
        // Measured with the text and font as they are after the change, which catches a width
        // still cached from "Label" in the old font.
        EXPECT_EQ(text.Width(), Measure(text.Text(), text.Font())) << c.name;
        // Expected in every row, including the one that calls SetCode(7).
        EXPECT_EQ(text.Code(), -1);
    }
    bigger->Release();
}

TEST_F(PText2Test, AChangedFontSizeIsNoticedAtTheNextQuery)
{
    // A null font selects the system font. The text is never told about the scale change below, so
    // it has to find out by itself when Width is called again.
    PText2 text("Resize me", nullptr, kPlainInk);
    const int before = text.Width();
    EXPECT_EQ(before, Measure("Resize me", text.Font()));
    // Doubling the display scale doubles every font's size in place.
    fEngine->ResetAndClearCaches(2, -100);
    const int after = text.Width();
    EXPECT_EQ(after, Measure("Resize me", text.Font()));
    EXPECT_GT(after, before);
    fEngine->ResetAndClearCaches(1, -100);
}

// GetExtents stays in the direction of the writing, so the width is the length of the word even at
// 90 degrees. GetTransformedExtents gives the size on screen, where the two values trade places.
TEST_F(PText2Test, SidewaysFontExchangesOnlyTheTransformedExtents)
{
    PFont* rotated = fEngine->GetFont("system", 0, 14, 90);
    ASSERT_EQ(rotated->Rotation(), 90);
    PText2 text("Sideways", rotated, kPlainInk);
    int gap = 0;
    // A single line has no gap below it, so the gap is taken off the line step again.
    const int lineHeight = LineStep(rotated, &gap) - gap;
    int width = 0, height = 0;
    text.GetExtents(width, height);
    EXPECT_EQ(width, Measure("Sideways", rotated));
    EXPECT_EQ(height, lineHeight);
    text.GetTransformedExtents(&width, &height);
    EXPECT_EQ(width, lineHeight);
    EXPECT_EQ(height, Measure("Sideways", rotated));
    EXPECT_EQ(text.Rotation(), 90);
    rotated->Release();
}

TEST_F(PText2Test, ParseInfoForOffsetFindsTheRunHoldingTheByte)
{
    PText2 text("ab\ncd", fFont, kPlainInk);
    struct Case {
        int offset;
        int runStart;
    };
    // The line break belongs to no run: the first run answers, as for
    // offsets outside the text.
    const Case cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 3}, {4, 3}, {5, 0}, {-1, 0}, {1 << 30, 0}};
    for (const Case& c : cases) {
        const parse_info_styled* run = text.GetParseInfoForOffset(c.offset);
        ASSERT_NE(run, nullptr) << c.offset;
        EXPECT_EQ(run->start, c.runStart) << c.offset;
    }
}

TEST_F(PText2Test, TextHoldsOneFontReferenceWhateverHappens)
{
    PFont* other = fEngine->GetFont("system", 0, 21, 0);
    // The counts are compared with these starting values, so references held elsewhere before the
    // test do not disturb it.
    const int mine = fFont->ReferenceCount();
    const int others = other->ReferenceCount();
    {
        PText2 text("x", fFont, kPlainInk);
        EXPECT_EQ(fFont->ReferenceCount(), mine + 1);
        {
            PText2 copy(text);
            EXPECT_EQ(copy.Font(), fFont);
            EXPECT_EQ(fFont->ReferenceCount(), mine + 2);
        }
        text.SetFont(other);
        // Setting the same font again must not add a second reference: the count of other stays at
        // others + 1.
        text.SetFont(other);
        EXPECT_EQ(fFont->ReferenceCount(), mine);
        EXPECT_EQ(other->ReferenceCount(), others + 1);
    }
    EXPECT_EQ(other->ReferenceCount(), others);

    PText2 system("x", nullptr, kPlainInk);
    PFont* systemFont = fEngine->GetSystemFont();
    EXPECT_EQ(system.Font(), systemFont);
    // The text holds its own reference. From here on the pointer serves only as an address to
    // compare with.
    systemFont->Release();
    system.SetFont(nullptr);
    EXPECT_EQ(system.Font(), systemFont);
    other->Release();
}

// Widths are built from measured pieces to hit the exact limits. With head(4) + dots - 1 the
// fourth letter misses by one pixel, so "abc..." is left. When cutting at the end the first letter
// stays even if it does not fit, giving "a..." at width 1, but a text of a single letter is
// replaced by the dots altogether.
TEST_F(PText2Test, LimitStringWidthShortensWithDots)
{
    const int dots = Measure("...");
    const std::string letters = "abcdef";
    auto head = [&](int n) { return Measure(letters.substr(0, size_t(n))); };
    auto tail = [&](int n) { return Measure(letters.substr(letters.size() - size_t(n))); };
    const LimitCase cases[] = {
        {"fits", "abcdef", Measure("abcdef"), 0, "abcdef"},
        {"width below 1", "abcdef", 0, 0, "abcdef"},
        {"three letters fit", "abcdef", head(4) + dots - 1, 0, "abc..."},
        {"exactly three letters", "abcdef", head(3) + dots, 0, "abc..."},
        {"not even two letters", "abcdef", head(2) + dots - 1, 0, "a..."},
        {"narrower than the dots", "abcdef", 1, 0, "a..."},
        {"one letter", "W", 1, 0, "..."},
        {"tail fits", "abcdef", tail(3) + dots, 1, "...def"},
        {"from the start, narrower than the dots", "abcdef", 1, 1, "..."},
        {"empty", "", 1, 0, ""},
    };
    for (const LimitCase& c : cases) {
        PText2 text(c.text, fFont, kPlainInk);
        // Fills the cached width before the text is shortened, so that the last check in this loop
        // can notice a layout that was wrongly kept.
        text.Width();
        text.LimitStringWidth(c.maxWidth, c.fromStart, false);
        EXPECT_STREQ(text.Text(), c.expected) << c.name;
        EXPECT_EQ(text.Width(), Measure(c.expected)) << c.name << ": layout kept";
    }
}

TEST_F(PText2Test, LimitStringWidthNeverCutsACharacterApart)
{
    // Two-, three- and four-byte characters, and bytes that are not UTF-8.
    const std::string source = "a\xC3\xA9z\xE2\x82\xAC\xF0\x9F\x8E\xB5q\xFF\x80w\xC3";
    // A UTF-8 byte whose top two bits are 10 continues a character, so a cut in front of it would
    // split one. The bytes E2 82 AC start at offset 4: a cut at 4 is allowed, at 5 or 6 it is not.
    // The end of the text is allowed as well.
    auto isCharacterStart = [&](size_t at) {
        return at == source.size() || (static_cast<unsigned char>(source[at]) & 0xC0) != 0x80;
    };
    const int full = Measure(source);
    const int dots = Measure("...");
    for (int fromStart = 0; fromStart <= 1; fromStart++)
        for (int maxWidth = 1; maxWidth <= full; maxWidth++) {
            PText2 text(source.c_str(), fFont, kPlainInk);
            text.LimitStringWidth(maxWidth, fromStart, false);
            const std::string result = text.Text();
            if (maxWidth >= full) {
                EXPECT_EQ(result, source);
                continue;
            }
            size_t cut = 0;
            if (fromStart == 0) {
                // Without three bytes the subtraction in the next check would wrap around and
                // substr would throw.
                ASSERT_GE(result.size(), 3u);
                ASSERT_EQ(result.substr(result.size() - 3), "...") << maxWidth;
                cut = result.size() - 3;
                EXPECT_EQ(source.compare(0, cut, result, 0, cut), 0) << maxWidth;
            } else {
                ASSERT_EQ(result.substr(0, 3), "...") << maxWidth;
                // What follows the dots is the kept tail. The source has 16 bytes, so a result of
                // 7 bytes keeps 4 and the cut is at byte 12.
                cut = source.size() - (result.size() - 3);
                EXPECT_EQ(source.substr(cut), result.substr(3)) << maxWidth;
            }
            EXPECT_TRUE(isCharacterStart(cut)) << "cut at byte " << cut << ", width " << maxWidth;
            // What remains fits, unless not even the dots do.
            if (maxWidth >= dots + Measure(source.substr(0, 1))) {
                EXPECT_LE(Measure(result), maxWidth) << maxWidth << " " << fromStart;
            }
        }
}

// The first cut replaces the last visible character and everything behind it, which is why
// "[b]Hello w..." has lost its closing tag. In the second case that character is in the plain
// part, so [/b] lies before the dots, survives, and leaves the dots to be measured in the plain
// font.
TEST_F(PText2Test, LimitStringWidthStyledKeepsTagsWhole)
{
    PFont* bold = fEngine->GetFont("system", 0x1, 14, 0);
    const LimitCase cases[] = {
        {"cut inside the bold run", "[b]Hello world[/b]", Measure("Hello w...", bold), 0,
         "[b]Hello w..."},
        {"cut before a closing tag", "[b]Bold[/b] plain text", Measure("Bo", bold) + Measure("..."),
         0, "[b]Bo[/b]..."},
        {"narrower than anything", "[b]Hello[/b]", 1, 0, "[b]..."},
        {"fits", "[b]Hi[/b]", Measure("Hi", bold), 0, "[b]Hi[/b]"},
        {"from the start", "[b]Hello world[/b]", Measure("...orld", bold), 1,
         "[b]...orld[/b]"},
    };
    for (const LimitCase& c : cases) {
        PText2 text(c.text, fFont, kPlainInk);
        text.LimitStringWidth(c.maxWidth, c.fromStart, true);
        EXPECT_STREQ(text.Text(), c.expected) << c.name;
        EXPECT_TRUE(text.IsStyled()) << c.name;
    }
    bold->Release();
}

// The styled shortening as it was first written: one character removed per
// step and the whole text laid out again after each. The reference for the
// searching shortening, which must give the same text.
namespace styled_reference
{

bool IsContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Returns the start of the last visible character at or before p, or -1 if there is none. Tags are
// jumped over from their ']' to the nearest '[' before it: in "ab[b]" a search from 4 lands on 1.
// A ']' with no '[' before it counts as an ordinary character.
int Before(const std::string& text, int p)
{
    while (p >= 0) {
        if (text[size_t(p)] == ']') {
            const size_t open = text.rfind('[', size_t(p));
            if (open != std::string::npos) {
                p = int(open) - 1;
                continue;
            }
        }
        while (p > 0 && IsContinuation(text[size_t(p)]))
            p--;
        return p;
    }
    return -1;
}

// The counterpart of Before, going forward: the first visible character at or after p, or the
// text's size if only tags are left. In "[b]Hi" a search from 0 gives 3. A '[' that is never
// closed counts as a character.
int After(const std::string& text, int p)
{
    while (p < int(text.size())) {
        if (text[size_t(p)] == '[') {
            const size_t close = text.find(']', size_t(p));
            if (close != std::string::npos) {
                p = int(close) + 1;
                continue;
            }
        }
        return p;
    }
    return int(text.size());
}

// Counts the continuation bytes that are really there instead of trusting the first byte, so a
// broken sequence such as E2 82 is removed as one unit of 2 bytes.
int Length(const std::string& text, int p)
{
    int end = p + 1;
    while (end < int(text.size()) && IsContinuation(text[size_t(end)]))
        end++;
    return end - p;
}

std::string Shorten(const std::string& source, PFont* font, int wrap, int maxWidth, int fromStart)
{
    // Every candidate is laid out as styled text, also one that has lost
    // its last ']' (where an unclosed tag can still take the rest of the
    // text): without wrapping its runs can then hold no tab move, so the
    // width is where the furthest run ends.
    auto width = [&](const std::string& s) {
        PText2 probe(s.c_str(), font, kPlainInk);
        probe.fWrapWidth = std::int16_t(wrap);
        // Text without both brackets would be laid out as plain text by Width, so that case is
        // parsed as styled by hand below.
        if (wrap > 0 || probe.IsStyled())
            return probe.Width();
        probe.ParseTextStyled();
        int widest = 0;
        for (int i = 0; i < probe.CountRuns(); i++) {
            const parse_info_styled* run = probe.RunAt(i);
            // Tab stop definitions add nothing to the width, and the end of a run is capped at
            // 65535.
            if (run != nullptr && run->kind != parse_info_styled::kTabStopDefinition)
                widest = std::max(widest, std::min(run->x + run->width, 0xFFFF));
        }
        return widest;
    };
    if (maxWidth < 1 || width(source) <= maxWidth)
        return source;
    std::string text = source;
    // An upper bound taken from the byte length of the source. For a single byte it is negative
    // and neither loop runs.
    const int steps = int(text.size()) - 2;
    const std::string dots = "...";
    if (fromStart == 0) {
        int p = Before(text, int(text.size()) - 1);
        if (p < 0)
            return text;
        // Tags behind the last visible character go away with it. The width is not checked yet:
        // "abcdef" becomes "abcde..." and loses the e as well before the first measurement.
        text.replace(size_t(p), std::string::npos, dots);
        for (int step = 0; step < steps; step++) {
            p = Before(text, p - 1);
            // Stops at index 0, so a visible character at the very start is never erased. Behind
            // an opening tag the first letter has a higher index and can go, which is why
            // "[b]Hello[/b]" may shrink to "[b]...".
            if (p <= 0)
                return text;
            // Removes the character only. Tags between it and the dots stay where they are, as in
            // "[b]Bo[/b]...".
            text.erase(size_t(p), size_t(Length(text, p)));
            if (width(text) <= maxWidth)
                return text;
        }
        return text;
    }
    int p = After(text, 0);
    if (p >= int(text.size()))
        return text;
    text.replace(size_t(p), size_t(Length(text, p)), dots);
    // Unlike the cut at the end, this one is measured right after the dots are put in.
    if (width(text) <= maxWidth)
        return text;
    for (int step = 0; step < steps; step++) {
        // The dots stay at p, so p + 3 is the first byte behind them. Tags there are skipped and
        // kept while the characters after them are erased, which turns "[b]Hello" into
        // "[b]...ello" and then "[b]...llo".
        const int next = After(text, p + 3);
        if (next >= int(text.size()))
            return text;
        text.erase(size_t(next), size_t(Length(text, next)));
        if (width(text) <= maxWidth)
            return text;
    }
    return text;
}

} // namespace styled_reference

TEST_F(PText2Test, LimitStringWidthStyledGivesWhatOneLayoutPerCharacterGave)
{
    struct Source {
        const char* name;
        std::string text;
        // Wrap width in pixels, with 0 for no wrapping.
        int wrap;
    };
    std::vector<Source> sources = {
        {"bold run", "[b]Hello world[/b] and more", 0},
        {"multi-byte", "[i]S\xC3\xA4ge s\xC3\xBC\xC3\x9F \xE2\x82\xAC\xE2\x82\xAC \xF0\x9F\x8E\xB9[/i] x",
         0},
        {"sizes and colours", "[*1.5]Big[/*] [c:ff0000]red[/c] [=9]small[/=] tail", 0},
        {"tab stops", "ab[d1]cd[t1]ef[d2] gh[t2]ij kl", 0},
        {"icons", "x['abcd'] wide ['abcd':2]text['abcd']", 0},
        {"line breaks", "[b]first line[/b]\nsecond\r\nthird [i]x[/i]\n\nlast", 0},
        {"line breaks and icons", "a['abcd']b\nc['abcd']d long\nlong text here", 0},
        {"line breaks and tabs", "ab[d1]cdefgh\n[t1]x\nlonger line[t1]", 0},
        {"a bracketed word that is no tag", "[zzz] literal [b]bold[/b]", 0},
        {"unclosed size tag", "x] y [*2 abc def", 0},
        {"unclosed bracket", "a ]b [c d e f", 0},
        {"escaped bracket", "a [\xE2\x81\xA0" "b] c [b]d[/b] e", 0},
        {"tags only at the end", "plain text[b][/b]", 0},
        {"wrapped", "[b]one two[/b] three four five six", 60},
        {"wrapped with breaks", "one [i]two[/i]\nthree four five", 50},
        {"broken UTF-8", "[b]a\xE2\x82z\x80\xF0\x9F\x8E[/b] q\xC3", 0},
    };
    // Texts drawn from pieces that interact: every kind of tag, brackets
    // that close nothing, line breaks and multi-byte characters.
    const char* pieces[] = {"a", "W", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8E\xB9", " ",
                            "\n", "[b]", "[/b]", "[i]", "[/i]", "[*2]", "[/*]", "[",
                            "]", "['abcd']", "[d1]", "[t1]", "[c:00ff00]", "[/c]", "\r\n"};
    // The fixed seed makes each run draw the same texts, so a failure can be repeated.
    std::mt19937 random(20240607u);
    for (int n = 0; n < 150; n++) {
        std::string text = "[b]";
        const int count = 3 + int(random() % 20);
        for (int i = 0; i < count; i++)
            text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        // Every eighth text, starting with n = 7, is wrapped at 40 pixels; the others are not
        // wrapped.
        sources.push_back({"drawn", text, n % 8 == 7 ? 40 : 0});
    }
    // Wrapped texts whose tags only change the style, and words of several
    // lengths, spaces and line breaks between them: a shortened word moves
    // up a line, a cut falls into a run of spaces or between the two bytes
    // of a CR LF, the dots follow tags or join the word before them.
    const char* wrappedPieces[] = {"a",    "W",     "\xC3\xA9", "\xE2\x82\xAC", "mmmmmm",
                                   " ",    "   ",   "\n",       "\r\n",         "\n\n",
                                   "[b]",  "[/b]",  "[i]",      "[/i]",         "[*2]",
                                   "[/*]", "[=20]", "[/=]",     "[c:00ff00]",   "[/c]"};
    const int wraps[] = {15, 30, 45, 80};
    for (int n = 0; n < 200; n++) {
        // Even n start with a tag and odd ones do not. Since the wrap width goes by n % 4, the
        // tagged starts meet 15 and 45 and the others 30 and 80.
        std::string text = n % 2 == 0 ? "[i]" : "";
        const int count = 2 + int(random() % 24);
        for (int i = 0; i < count; i++)
            text += wrappedPieces[random() % (sizeof wrappedPieces / sizeof wrappedPieces[0])];
        sources.push_back({"drawn", text, wraps[n % 4]});
    }
    sources.push_back({"wrapped words and tags",
                       "Partial [b]gain[/b] of [i]the[/i] [*1.2]fundamental[/*] is set by the "
                       "[b][i]envelope[/i][/b]\r\nand  its   spaces",
                       60});
    // The dots on a line of their own, narrower than the big letter they
    // replace.
    sources.push_back({"wrapped, a CR LF before the last letter", "m\r\n[*3]W[/*]", 200});
    sources.push_back({"wrapped long word", "[b]" + std::string(60, 'm') + "[/b] end", 50});
    for (const Source& source : sources) {
        PText2 whole(source.text.c_str(), fFont, kPlainInk);
        whole.fWrapWidth = std::int16_t(source.wrap);
        const int full = whole.Width();
        // The reference makes a layout for every character it removes, so the many drawn texts are
        // tried only at widths 1, 8, 15 and so on, and the named ones at every width.
        const int step = source.name == std::string("drawn") ? 7 : 1;
        for (int fromStart = 0; fromStart <= 1; fromStart++)
            for (int maxWidth = 1; maxWidth <= full + 1; maxWidth += step) {
                PText2 text(source.text.c_str(), fFont, kPlainInk);
                text.fWrapWidth = std::int16_t(source.wrap);
                // Called directly rather than through LimitStringWidth, so texts without a pair of
                // brackets take the styled path too.
                text.LimitStringWidthStyled(maxWidth, fromStart);
                ASSERT_EQ(std::string(text.Text()),
                          styled_reference::Shorten(source.text, fFont, source.wrap, maxWidth,
                                                    fromStart))
                    << source.name << " \"" << source.text << "\" width " << maxWidth
                    << (fromStart != 0 ? " from the start" : "");
            }
    }
}

TEST_F(PText2Test, LimitStringWidthStyledShortensALongWordWithFewLayouts)
{
    // One word of 100,000 letters between tags: removed a letter per layout
    // this took minutes.
    const std::string word(100000, 'm');
    for (int fromStart = 0; fromStart <= 1; fromStart++) {
        const std::string source = "[b]" + word + "[/b] end";
        PText2 text(source.c_str(), fFont, kPlainInk);
        text.LimitStringWidthStyled(200, fromStart);
        const std::string result = text.Text();
        EXPECT_LE(text.Width(), 200) << fromStart;
        EXPECT_NE(result.find("..."), std::string::npos) << fromStart;
        // One more letter would not have fitted.
        std::string longer = result;
        // Adds one letter inside the bold part: at index 3, right behind "[b]", or right behind
        // the dots when the front was cut. If this still fitted, the shortening would have removed
        // too much.
        longer.insert(fromStart == 0 ? 3 : longer.find("...") + 3, "m");
        EXPECT_GT(PText2(longer.c_str(), fFont, kPlainInk).Width(), 200) << fromStart;
    }
}

TEST_F(PText2Test, CopyOfStyledTextDrawsWithItsMarkup)
{
    PText2 styled("[b]Bold[/b] and plain", fFont, kPlainInk);
    PText2 copy(styled);
    EXPECT_TRUE(copy.IsStyled());
    // Has the same visible letters without the tags. It must look different, otherwise two
    // pictures that both lost the bold, or were both blank, would pass as equal.
    PText2 plain("Bold and plain", fFont, kPlainInk);
    std::vector<std::uint32_t> pictures[3];
    PText2* texts[3] = {&styled, &copy, &plain};
    for (int i = 0; i < 3; i++) {
        GuardedCanvas canvas(160, 24, kPlainBackground);
        PBufferWindow view = canvas.View();
        texts[i]->Render(&view, PPoint(2, 2), 0);
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 160; x++)
                pictures[i].push_back(canvas.At(x, y));
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_NE(pictures[0], pictures[2]);
}

TEST_F(PText2Test, RenderPutsInkOnlyWhereTheLinesAre)
{
    PText2 text("Ag\n\nWy", fFont, kPlainInk);
    // The constructor makes no layout, so the two runs found after Render show that drawing builds
    // it when no size was asked for before.
    ASSERT_EQ(text.CountRuns(), 0);
    GuardedCanvas canvas(120, 60, kPlainBackground);
    PBufferWindow view = canvas.View();
    // The origin is converted toward zero: (10.7, 4.9) draws at (10, 4).
    text.Render(&view, PPoint(10.7f, 4.9f), 0);
    ASSERT_EQ(text.CountRuns(), 2);
    int inside[2] = {0, 0};
    int outside = 0;
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 120; x++) {
            if (canvas.At(x, y) == kPlainBackground)
                continue;
            bool found = false;
            for (int i = 0; i < 2; i++) {
                const parse_info_styled* run = text.RunAt(i);
                // A glyph may overhang its advance by a pixel or two.
                if (x >= 10 - 2 && x < 10 + run->width + 2 && y >= 4 + run->y &&
                    y < 4 + run->y + run->height) {
                    // Counted per line, so that one line drawn well cannot hide another that is
                    // missing.
                    inside[i]++;
                    found = true;
                }
            }
            outside += found ? 0 : 1;
        }
    EXPECT_GT(inside[0], 20);
    EXPECT_GT(inside[1], 20);
    EXPECT_EQ(outside, 0);
    EXPECT_TRUE(canvas.GuardsIntact());
}

TEST_F(PText2Test, RenderStaysInsideTheClipAndSkipsUnplaceableOrigins)
{
    PText2 text("Clipped text\nsecond line", fFont, kPlainInk);
    const PRect clip(15, 8, 50, 20);
    // The first three origins are ordinary ones. NaN, infinity and -3e9 have no 32-bit integer
    // value. 2147483520 does fit, but leaves only 127 before the largest int, so adding a glyph or
    // line offset could overflow.
    const PPoint origins[] = {
        {5, 3},
        {-30, -10},
        {100, 50},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {0, std::numeric_limits<float>::infinity()},
        {-3e9f, 5},
        {2147483520.0f, 2147483520.0f},
    };
    for (const PPoint& origin : origins) {
        GuardedCanvas canvas(64, 32, kPlainBackground);
        PBufferWindow view = canvas.View(clip);
        text.Render(&view, origin, 0);
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 64; x++)
                if (!clip.Contains(PPoint(float(x) + 0.5f, float(y) + 0.5f))) {
                    ASSERT_EQ(canvas.At(x, y), kPlainBackground) << x << "," << y;
                }
        EXPECT_TRUE(canvas.GuardsIntact());
    }
    // The loop above would also pass if nothing were ever drawn, so a fresh canvas shows that the
    // visible part does appear.
    GuardedCanvas canvas(64, 32, kPlainBackground);
    PBufferWindow view = canvas.View(clip);
    text.Render(&view, PPoint(5, 3), 0);
    EXPECT_GT(canvas.CountChanged(kPlainBackground), 0) << "the clipped part is drawn";
}

TEST_F(PText2Test, RenderDrawsNothingWhileTheMeasureLockIsReservedElsewhere)
{
    PText2 text("Locked", fFont, kPlainInk);
    GuardedCanvas canvas(80, 30, kPlainBackground);
    PBufferWindow view = canvas.View();
    // Reserves the lock for a thread other than this one. Render is expected to give up and return
    // without drawing instead of waiting, since a wait would hang the test here.
    fEngine->MeasureLock().AllowLockingForOneThread(kOtherThread);
    text.Render(&view, PPoint(2, 2), 0);
    fEngine->MeasureLock().AllowLockingForOneThread(0);
    EXPECT_EQ(canvas.CountChanged(kPlainBackground), 0);
    // The same text object draws once the reservation is lifted, so the refused attempt must leave
    // it usable.
    text.Render(&view, PPoint(2, 2), 0);
    EXPECT_GT(canvas.CountChanged(kPlainBackground), 0);
}

} // namespace
