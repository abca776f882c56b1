#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/RenderingKit/PTextEmbeds.h"
#include "framework/RenderingKit/PTextMarkup.h"

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/GuardedCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::GuardedCanvas;

constexpr std::uint32_t kBackground = 0xFF000000u;
constexpr std::uint32_t kInk = 0xFFFFFFFFu;

// Source-over blend of an opaque pixel over an opaque one, per channel
// d + floor((s - d) * 255 / 256), worked out apart from the code.
std::uint32_t OpaqueBlend(std::uint32_t source, std::uint32_t destination)
{
    std::uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int s = int(source >> shift & 0xFF);
        const int d = int(destination >> shift & 0xFF);
        const int value = d + int(std::floor(double(s - d) * 255.0 / 256.0));
        result |= std::uint32_t(value) << shift;
    }
    return result;
}

std::string RunText(const PText2& text, const parse_info_styled& run)
{
    return std::string(text.Text() + run.start, std::size_t(run.length));
}

// Fake icon provider: a solid square (width = height) in the colour asked
// for; the code 'none' is unknown.
struct IconCall {
    std::uint32_t code;
    std::uint32_t color;
    int height;
};
std::vector<IconCall> sIconCalls;
std::map<int, std::vector<std::uint32_t>> sIconPixels;

int FakeIconSource(std::uint32_t code, std::uint32_t color, int height, PBufferWindow* out)
{
    sIconCalls.push_back({code, color, height});
    if (code == 0x6E6F6E65u) // 'none'
        return -1;
    std::vector<std::uint32_t>& pixels = sIconPixels[height];
    pixels.assign(std::size_t(height) * std::size_t(height), color);
    *out = PBufferWindow(PRect(0, 0, float(height), float(height)), 4, pixels.data());
    return 0;
}

std::uint32_t ResolveTestToken(std::uint32_t token)
{
    return token == 0xF00000u ? 0xFF123456u : 0xFF000001u;
}

class FakeElement : public PTextElement
{
public:
    PPoint TextElementSize() override { return PPoint(10, 8); }
    void DrawInText(PBufferWindow* target, PPoint topLeft) override
    {
        draws.push_back(topLeft);
        targets.push_back(target);
    }
    std::vector<PPoint> draws;
    std::vector<PBufferWindow*> targets;
};

class PText2StyledTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fFont = fEngine->GetFont("system", 0, 12, 0);
        fIconSourceBefore = p_set_text_icon_source(&FakeIconSource);
        fResolverBefore = p_set_color_resolver(&ResolveTestToken);
        sIconCalls.clear();
    }
    void TearDown() override
    {
        p_set_text_icon_source(fIconSourceBefore);
        p_set_color_resolver(fResolverBefore);
        fFont->Release();
    }

    int Measure(const std::string& text, PFont* font) const
    {
        return fEngine.Measure(text.c_str(), int(text.size()), font);
    }
    // Ascent, positive descent and gap of a font.
    static void Metrics(PFont* font, int* ascent, int* descent, int* gap)
    {
        std::int32_t a = 0, minusD = 0, g = 0;
        font->GetHeight(&a, &minusD, &g);
        *ascent = a;
        *descent = -minusD;
        *gap = g;
    }
    // Text runs only, in order.
    static std::vector<const parse_info_styled*> TextRuns(PText2& text)
    {
        text.ParseText();
        std::vector<const parse_info_styled*> runs;
        for (int i = 0; i < text.CountRuns(); i++) {
            const parse_info_styled* run = text.RunAt(i);
            if (run != nullptr && run->kind == parse_info_styled::kText)
                runs.push_back(run);
        }
        return runs;
    }

    DefaultFontEngine fEngine;
    PFont* fFont = nullptr;
    PTextIconSourceFunction fIconSourceBefore = nullptr;
    PColorResolverFunction fResolverBefore = nullptr;
};

// --- The tag scanner, on a copy of exactly the text's bytes so that a read
// past the end shows under AddressSanitizer.

struct TagCase {
    const char* text;
    int length; // 0: no tag, the '[' is text
    PTextMarkupTag::Kind kind;
    std::uint32_t value; // style flag, colour, tab stop, icon code or handle
    float number;        // factor or icon scale
};

TEST_F(PText2StyledTest, ScannerRecognisesEachFormAndNothingElse)
{
    using K = PTextMarkupTag;
    const TagCase cases[] = {
        {"[b]", 3, K::kStyleOn, 0x01, 0},
        {"[K]", 3, K::kStyleOn, 0x40, 0},
        {"[t]", 3, K::kStyleOn, 0x80, 0},
        {"[/N]", 4, K::kStyleOff, 0x20, 0},
        {"[/C]", 4, K::kColorEnd, 0, 0},
        {"[/=]", 4, K::kSizeEnd, 0, 0},
        {"[/f]", 4, K::kFontEnd, 0, 0},
        {"[/F]", 0, K::kStyleOn, 0, 0},
        {"[x]", 0, K::kStyleOn, 0, 0},
        {"[b", 0, K::kStyleOn, 0, 0},
        {"[U x", 0, K::kStyleOn, 0, 0},
        {"[c:ff0000]", 10, K::kColor, 0xFFFF0000u, 0},
        {"[C:80ff0000]", 12, K::kColor, 0x80FF0000u, 0},
        {"[c:00f00000]", 12, K::kColor, 0xFF123456u, 0},
        // Colour digits are taken unchecked: 'z' counts 'z' - '0' = 74.
        {"[c:z00000]", 10, K::kColor, 0xFF000000u | (74u << 20), 0},
        {"[c:12", 0, K::kStyleOn, 0, 0},
        {"[c:ff00001]", 0, K::kStyleOn, 0, 0},
        {"[c ff0000]", 0, K::kStyleOn, 0, 0},
        {"[*1.2]", 6, K::kSize, 0, 1.2f},
        {"[* 2]", 5, K::kSize, 0, 2},
        {"[*]", 3, K::kSize, 0, 0},
        {"[*1000]", 7, K::kSize, 0, 8},
        {"[*inf]", 6, K::kSize, 0, 8},
        {"[*nan]", 6, K::kSize, 0, 0},
        {"[*-3]", 5, K::kSize, 0, 0},
        {"[*1e999]", 8, K::kSize, 0, 0},
        {"[=20]", 5, K::kSize, 0, -20},
        {"[=5000]", 7, K::kSize, 0, -256},
        // A value tag left open takes the rest of the text with it.
        {"[*", 2, K::kSize, 0, 0},
        {"[*1.5", 5, K::kSize, 0, 1.5f},
        {"[f:Xolonium]", 12, K::kFont, 0, 0},
        {"[f:Xolonium", 11, K::kFont, 0, 0},
        {"['info']", 8, K::kIcon, 0x696E666Fu, 1},
        {"['info':2.5]", 12, K::kIcon, 0x696E666Fu, 2.5f},
        {"['info':nan]", 12, K::kIcon, 0x696E666Fu, 1},
        {"['inf']", 0, K::kStyleOn, 0, 0},
        {"['info'", 0, K::kStyleOn, 0, 0},
        {"['info':2", 9, K::kIcon, 0x696E666Fu, 2},
        {"[d3]", 4, K::kTabStopDefinition, 3, 0},
        {"[D3:120]", 8, K::kTabStopDefinition, 3, 0},
        // One digit only: "[d1" and one more character; the ']' after it is
        // text.
        {"[d12]", 4, K::kTabStopDefinition, 1, 0},
        {"[dx]", 0, K::kStyleOn, 0, 0},
        // A definition cut off before its closing character ends the text.
        {"[d1", 3, K::kTabStopDefinition, 1, 0},
        {"[d1:40", 6, K::kTabStopDefinition, 1, 0},
        {"[T9]", 4, K::kMoveToTabStop, 9, 0},
        {"[t1", 0, K::kStyleOn, 0, 0},
        {"[0x1f]", 6, K::kImage, 0x1F, 0},
        {"[0X1F", 5, K::kImage, 0x1F, 0},
        {"[0x00000000000000ab]", 20, K::kImage, 0xAB, 0},
        // More digits than a handle has: names nothing.
        {"[0x123456789]", 13, K::kImage, 0, 0},
        {"[0x]", 0, K::kStyleOn, 0, 0},
        {"[ui7]", 5, K::kElement, 7, -1},
        {"[uc7]", 5, K::kElement, 7, 0.5f},
        {"[Ui7]", 0, K::kStyleOn, 0, 0},
        {"[ui]", 0, K::kStyleOn, 0, 0},
        {"[u]", 3, K::kStyleOn, 0x04, 0},
        // An escaped '[' (followed by U+2060 WORD JOINER) starts no tag.
        {"[\342\201\240b]", 0, K::kStyleOn, 0, 0},
    };
    for (const TagCase& c : cases) {
        const std::vector<char> bytes(c.text, c.text + std::strlen(c.text));
        PTextMarkupTag tag;
        const int length = p_scan_text_markup_tag(bytes.data(), int(bytes.size()), 0, &tag);
        ASSERT_EQ(length, c.length) << c.text;
        if (length == 0)
            continue;
        EXPECT_EQ(tag.kind, c.kind) << c.text;
        switch (c.kind) {
        case K::kStyleOn:
        case K::kStyleOff:
            EXPECT_EQ(tag.styleFlag, c.value) << c.text;
            break;
        case K::kColor:
            EXPECT_EQ(tag.color, c.value) << c.text;
            break;
        case K::kSize:
            EXPECT_FLOAT_EQ(tag.factor, c.number) << c.text;
            break;
        case K::kIcon:
            EXPECT_EQ(tag.iconCode, c.value) << c.text;
            EXPECT_FLOAT_EQ(tag.iconScale, c.number) << c.text;
            break;
        case K::kTabStopDefinition:
        case K::kMoveToTabStop:
            EXPECT_EQ(tag.tabStop, c.value) << c.text;
            break;
        case K::kImage:
            EXPECT_EQ(tag.handle, c.value) << c.text;
            break;
        case K::kElement:
            EXPECT_EQ(tag.handle, c.value) << c.text;
            EXPECT_FLOAT_EQ(tag.alignment, c.number) << c.text;
            break;
        default:
            break;
        }
    }
}

TEST_F(PText2StyledTest, ScannerTakesValueFieldsWhole)
{
    // A value field runs to its ']' however long it is; the layout keeps
    // the first 35 bytes of a font name.
    const std::string longName = "[f:" + std::string(300, 'a') + "]x";
    PTextMarkupTag tag;
    EXPECT_EQ(p_scan_text_markup_tag(longName.data(), int(longName.size()), 0, &tag),
              int(longName.size()) - 1);
    EXPECT_EQ(tag.nameLength, 300);
    // A zero byte ends the text, and the open tag with it.
    const char cut[] = "[*2\0]x";
    EXPECT_EQ(p_scan_text_markup_tag(cut, int(sizeof cut - 1), 0, &tag), 3);
    // Not a '[', outside the text, or no text at all.
    EXPECT_EQ(p_scan_text_markup_tag("b]", 2, 0, &tag), 0);
    EXPECT_EQ(p_scan_text_markup_tag("[b]", 3, 3, &tag), 0);
    EXPECT_EQ(p_scan_text_markup_tag("[b]", 3, -1, &tag), 0);
    EXPECT_EQ(p_scan_text_markup_tag(nullptr, 3, 0, &tag), 0);
    // A zero byte ends the text inside a tag.
    const char zeroInside[] = {'[', 'c', ':', 'f', 'f', '\0', '0', '0', '0', '0', ']'};
    EXPECT_EQ(p_scan_text_markup_tag(zeroInside, int(sizeof zeroInside), 0, &tag), 0);
}

// --- Styles, colours, sizes and families.

TEST_F(PText2StyledTest, StyleTagsCountOpenersAndNeverNest)
{
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, int>> runs; // text and style flags
    };
    const Case cases[] = {
        {"[b]Bold[/b] plain", {{"Bold", 0x01}, {" plain", 0}}},
        {"[b][b]x[/b]y[/b]z", {{"x", 0x01}, {"y", 0x01}, {"z", 0}}},
        {"[b]a[i]b[/b]c[/i]", {{"a", 0x01}, {"b", 0x03}, {"c", 0x02}}},
        {"[/b]x[b]y[/b]z", {{"x", 0}, {"y", 0x01}, {"z", 0}}},
        {"[m]a[L]b[n]c[K]d[T]e[U]f",
         {{"a", 0x08}, {"b", 0x18}, {"c", 0x38}, {"d", 0x78}, {"e", 0xF8}, {"f", 0xFC}}},
    };
    for (const Case& c : cases) {
        PText2 text(c.text, fFont, kInk);
        const auto runs = TextRuns(text);
        ASSERT_EQ(runs.size(), c.runs.size()) << c.text;
        for (std::size_t i = 0; i < runs.size(); i++) {
            EXPECT_EQ(RunText(text, *runs[i]), c.runs[i].first) << c.text;
            EXPECT_EQ(runs[i]->styleFlags, c.runs[i].second) << c.text << " run " << i;
        }
    }

    // Each run's font carries the font styles of its flags; the plain run
    // keeps the text's own font, and equal runs share one font.
    PText2 text("[b]a[/b]b[b]c[/b][m][k][l][n][t][u]d", fFont, kInk);
    const auto runs = TextRuns(text);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0]->font->Style(), kFontBold);
    EXPECT_EQ(runs[0]->font->Face(), fEngine->LookUpFace("system", kFontBold)->face);
    EXPECT_EQ(runs[1]->font, fFont);
    EXPECT_EQ(runs[2]->font, runs[0]->font);
    EXPECT_EQ(runs[3]->font->Style(),
              kFontMedium | kFontBlack | kFontLight | kFontCondensed | kFontThin | kFontUnderline);
}

TEST_F(PText2StyledTest, ColourTagsUseAStack)
{
    PText2 text("[c:ff0000]a[c:8000ff00]b[/c]c[C:00F00000]d[/c][/c]e[/c]f", fFont, kInk);
    const std::vector<std::uint32_t> expected = {0xFFFF0000u, 0x8000FF00u, 0xFFFF0000u,
                                                 0xFF123456u, 0,           0};
    const auto runs = TextRuns(text);
    ASSERT_EQ(runs.size(), expected.size());
    for (std::size_t i = 0; i < runs.size(); i++)
        EXPECT_EQ(runs[i]->color, expected[i]) << RunText(text, *runs[i]);
}

TEST_F(PText2StyledTest, SizeTagsScaleOrFixTheFontWithinBounds)
{
    const float system = float(fEngine->GetSystemFontHeight());
    struct Case {
        const char* text;
        float points;
    };
    const Case cases[] = {
        {"[*1.2]w", 1.2f * 12}, {"[=20]w", 20},    {"[*2][*3][/*]w", 24}, {"[*1000]w", 8 * 12},
        {"[*inf]w", 8 * 12},    {"[=5000]w", 256}, {"[*nan]w", system},   {"[*-3]w", system},
        {"[=-5]w", system},     {"[*]w", system},
    };
    for (const Case& c : cases) {
        PText2 text(c.text, fFont, kInk);
        const auto runs = TextRuns(text);
        ASSERT_EQ(runs.size(), 1u) << c.text;
        ASSERT_NE(runs[0]->font, nullptr) << c.text;
        EXPECT_FLOAT_EQ(runs[0]->font->Size(), c.points) << c.text;
    }
    // A closing tag without an opener leaves the text's font.
    PText2 text("[/*]w", fFont, kInk);
    EXPECT_EQ(TextRuns(text)[0]->font, fFont);
}

TEST_F(PText2StyledTest, FontTagsNameTheFamily)
{
    // Xolonium has one face, the bold one; the display face is drawn with it.
    PText2 text("[f:Xolonium]Vaxo[/f] rest", fFont, kInk);
    auto runs = TextRuns(text);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_STREQ(runs[0]->fontName, "Xolonium");
    EXPECT_STREQ(runs[0]->font->Family().String(), "Xolonium");
    EXPECT_EQ(runs[0]->font->Face(), fEngine->LookUpFace("Xolonium", kFontBold)->face);
    EXPECT_EQ(runs[1]->font, fFont);

    // A short name after a longer one is exactly the short name; a name
    // longer than the field is cut without splitting a UTF-8 character.
    const std::string longName = std::string(34, 'n') + "\xC3\xA9" + "tail";
    PText2 names(("[f:" + longName + "]a[f:Ab]b").c_str(), fFont, kInk);
    runs = TextRuns(names);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(std::string(runs[0]->fontName), std::string(34, 'n'));
    EXPECT_STREQ(runs[1]->fontName, "Ab");
}

// --- Lines, wrapping and tab stops.

TEST_F(PText2StyledTest, LineBreaksMakeLinesAndEmptyLinesKeepTheirHeight)
{
    int ascent = 0, descent = 0, gap = 0;
    Metrics(fFont, &ascent, &descent, &gap);
    const int step = ascent + descent + gap;
    struct Case {
        const char* text;
        int lines;
    };
    const Case cases[] = {{"a\n\nb", 3}, {"a\r\nb", 2}, {"a\n\rb", 2},  {"a\r\rb", 3},
                          {"a\n", 1},    {"\na", 1},    {"a\n\n\nb", 4}};
    for (const Case& c : cases) {
        PText2 text(c.text, fFont, kInk);
        text.fWrapWidth = 1000; // styled layout without tags
        text.ClearCachedFontSizes();
        EXPECT_EQ(text.Height(), c.lines * step - gap) << c.text;
        text.ParseText();
        EXPECT_EQ(text.RunAt(text.CountRuns() - 1)->y, (c.lines - 1) * step) << c.text;
    }
    PText2 empty("[b][/b]", fFont, kInk);
    EXPECT_EQ(empty.Width(), 0);
    EXPECT_EQ(empty.Height(), 0);
    EXPECT_EQ(empty.CountRuns(), 0);
}

TEST_F(PText2StyledTest, WrappingFillsLinesGreedilyAtSpaces)
{
    const std::vector<std::string> words = {
        "lorem", "ipsum", "dolor", "sit", "amet", "Consectetuerexcessivelylongword", "ad", "elit"};
    std::string joined;
    for (const std::string& w : words)
        joined += (joined.empty() ? "" : " ") + w;
    constexpr int kWrap = 100;
    PText2 text(joined.c_str(), fFont, kInk);
    text.fWrapWidth = kWrap;
    text.ClearCachedFontSizes();
    text.ParseText();

    // The rule worked by hand: a word joins the line when the line is empty
    // or it fits; each removed space advances floor(0.35 x ascent).
    int ascent = 0, descent = 0, gap = 0;
    Metrics(fFont, &ascent, &descent, &gap);
    const int space = int(std::floor(float(ascent) * 0.35f));
    std::vector<int> expectedLine, expectedX;
    int line = 0;
    int x = 0;
    for (const std::string& w : words) {
        const int width = Measure(w, fFont);
        if (x > 0 && x + width > kWrap) {
            line++;
            x = 0;
        }
        expectedLine.push_back(line);
        expectedX.push_back(x);
        x += width + space;
    }
    ASSERT_EQ(text.CountRuns(), int(words.size()));
    const int step = ascent + descent + gap;
    for (int i = 0; i < text.CountRuns(); i++) {
        const parse_info_styled* run = text.RunAt(i);
        EXPECT_EQ(RunText(text, *run), words[std::size_t(i)]);
        EXPECT_EQ(run->y, expectedLine[std::size_t(i)] * step) << words[std::size_t(i)];
        EXPECT_EQ(run->x, expectedX[std::size_t(i)]) << words[std::size_t(i)];
        // Runs fit the width, except a word that alone is wider.
        if (run->x > 0) {
            EXPECT_LE(run->x + run->width, kWrap) << words[std::size_t(i)];
        }
    }
    // The long word stands alone on its line (the lines checked above).
    EXPECT_GT(Measure(words[5], fFont), kWrap);
    EXPECT_EQ(expectedLine[4] + 1, expectedLine[5]);
    EXPECT_EQ(expectedLine[5] + 1, expectedLine[6]);
}

TEST_F(PText2StyledTest, TabStopsAlignValuesAcrossLines)
{
    PFont* bold = fEngine->GetFont("system", kFontBold, 12, 0);
    const std::string spaces(15, ' ');
    PText2 text(("\n[b]Author:[/b]" + spaces + "[d1]Me\n[b]Date:[/b] [t1]Today").c_str(), fFont,
                kInk);
    const auto runs = TextRuns(text);
    ASSERT_EQ(runs.size(), 6u);
    const int stop = Measure("Author:", bold) + Measure(spaces, fFont);
    EXPECT_EQ(RunText(text, *runs[2]), "Me");
    EXPECT_EQ(runs[2]->x, stop);
    EXPECT_EQ(RunText(text, *runs[5]), "Today");
    EXPECT_EQ(runs[5]->x, stop);

    // A definition at the start of a line sets its stop to 0, and a move
    // never goes left: the value follows a wider label.
    PText2 wider("[d4]x\nA much longer label [t4]y", fFont, kInk);
    const auto widerRuns = TextRuns(wider);
    ASSERT_EQ(widerRuns.size(), 3u);
    EXPECT_EQ(widerRuns[0]->x, 0);
    EXPECT_EQ(widerRuns[2]->x, Measure("A much longer label ", fFont));
    bold->Release();
}

TEST_F(PText2StyledTest, RunsOfDifferentSizesShareTheBaseline)
{
    PText2 text("[*2]H[/*]H", fFont, kInk);
    text.ParseText();
    ASSERT_EQ(text.CountRuns(), 2);
    const parse_info_styled* big = text.RunAt(0);
    const parse_info_styled* small = text.RunAt(1);
    ASSERT_GT(big->ascent, small->ascent);
    EXPECT_EQ(big->lineAscent, big->ascent);
    EXPECT_EQ(small->lineAscent, big->ascent);
    EXPECT_EQ(text.Height(), big->ascent + big->descent);

    // Drawn: the lowest inked row of both letters is the same.
    GuardedCanvas canvas(120, 60, kBackground);
    PBufferWindow view = canvas.View();
    text.Render(&view, PPoint(5, 5), 0);
    auto lowestInk = [&](int from, int to) {
        int lowest = -1;
        for (int y = 0; y < 60; y++)
            for (int x = from; x < to; x++)
                if (canvas.At(x, y) != kBackground)
                    lowest = y;
        return lowest;
    };
    const int bigBottom = lowestInk(5 + big->x, 5 + big->x + big->width);
    const int smallBottom = lowestInk(5 + small->x, 5 + small->x + small->width);
    EXPECT_GT(bigBottom, 5);
    EXPECT_EQ(bigBottom, smallBottom);
    EXPECT_EQ(bigBottom, 5 + big->ascent - 1);
    EXPECT_TRUE(canvas.GuardsIntact());
}

// --- Icons, images and elements.

TEST_F(PText2StyledTest, IconsReserveTheirSpaceAndDrawInTheRunColour)
{
    int ascent = 0, descent = 0, gap = 0;
    Metrics(fFont, &ascent, &descent, &gap);
    const int height = ascent + descent;
    PText2 text("['info'] x[c:ff0000]['info':2]['none']x", fFont, kInk);
    text.ParseText();
    ASSERT_EQ(text.CountRuns(), 5);
    const parse_info_styled* info = text.RunAt(0);
    EXPECT_EQ(info->kind, parse_info_styled::kIcon);
    EXPECT_EQ(info->iconCode, 0x696E666Fu);
    EXPECT_EQ(info->height, height);
    EXPECT_EQ(info->width, height);
    EXPECT_EQ(text.RunAt(1)->x, height);
    const parse_info_styled* wide = text.RunAt(2);
    EXPECT_EQ(wide->width, 2 * height);
    const parse_info_styled* unknown = text.RunAt(3);
    EXPECT_EQ(unknown->width, height);
    EXPECT_EQ(text.RunAt(4)->x, unknown->x + height);

    GuardedCanvas canvas(200, 40, kBackground);
    PBufferWindow view = canvas.View();
    text.Render(&view, PPoint(3, 4), 0);
    ASSERT_EQ(sIconCalls.size(), 3u);
    EXPECT_EQ(sIconCalls[0].color, kInk);
    EXPECT_EQ(sIconCalls[0].height, height);
    EXPECT_EQ(sIconCalls[1].color, 0xFFFF0000u);
    EXPECT_EQ(sIconCalls[2].code, 0x6E6F6E65u);
    // The icon's top lies at the run's glyph top, drawn at its own size (the
    // provider's square), not stretched to the reserved width.
    const int top = 4 + info->lineAscent - ascent;
    EXPECT_EQ(canvas.At(3, top), OpaqueBlend(kInk, kBackground));
    EXPECT_EQ(canvas.At(3 + height - 1, top + height - 1), OpaqueBlend(kInk, kBackground));
    EXPECT_EQ(canvas.At(3 + wide->x + height - 1, top), OpaqueBlend(0xFFFF0000u, kBackground));
    EXPECT_EQ(canvas.At(3 + wide->x + height, top), kBackground);
    // The unknown icon leaves its place empty.
    for (int x = unknown->x; x < unknown->x + unknown->width; x++)
        EXPECT_EQ(canvas.At(3 + x, top + height / 2), kBackground);
    EXPECT_TRUE(canvas.GuardsIntact());
}

TEST_F(PText2StyledTest, ImagesAreNamedByRegisteredHandlesOnly)
{
    std::vector<std::uint32_t> green(6 * 3, 0xFF00FF00u);
    PBufferWindow image(PRect(0, 0, 6, 3), 4, green.data());
    const PTextHandle handle = p_register_text_image(&image);
    ASSERT_NE(handle, kNoTextHandle);
    const std::string tag = p_text_image_tag(handle).String();
    char expectedTag[24];
    std::snprintf(expectedTag, sizeof expectedTag, "[0x%x]", handle);
    EXPECT_EQ(tag, expectedTag);

    PText2 text(("a" + tag + "b").c_str(), fFont, kInk);
    text.ParseText();
    ASSERT_EQ(text.CountRuns(), 3);
    const parse_info_styled* embedded = text.RunAt(1);
    EXPECT_EQ(embedded->kind, parse_info_styled::kPixelBuffer);
    EXPECT_EQ(embedded->width, 6);
    EXPECT_EQ(embedded->height, 3);
    EXPECT_EQ(text.RunAt(2)->x, embedded->x + 6);

    GuardedCanvas canvas(60, 30, kBackground);
    PBufferWindow view = canvas.View();
    text.Render(&view, PPoint(2, 2), 0);
    EXPECT_EQ(canvas.At(2 + embedded->x, 2 + embedded->y), OpaqueBlend(0xFF00FF00u, kBackground));
    EXPECT_EQ(canvas.At(2 + embedded->x + 5, 2 + embedded->y + 2),
              OpaqueBlend(0xFF00FF00u, kBackground));

    // Unregistered after the layout: drawing leaves the place alone. Laid
    // out again: the handle takes no space.
    p_unregister_text_image(handle);
    GuardedCanvas after(60, 30, kBackground);
    PBufferWindow afterView = after.View();
    text.Render(&afterView, PPoint(2, 2), 0);
    EXPECT_EQ(after.At(2 + embedded->x, 2 + embedded->y), kBackground);
    text.ClearCachedFontSizes();
    text.ParseText();
    EXPECT_EQ(text.RunAt(1)->width, 0);
    EXPECT_EQ(text.RunAt(2)->x, text.RunAt(1)->x);

    // A text naming an address or any other handle never registered.
    PText2 hostile("[0xdeadbeef]x[0x7ffe12345678]", fFont, kInk);
    GuardedCanvas other(60, 30, kBackground);
    PBufferWindow otherView = other.View();
    hostile.Render(&otherView, PPoint(0, 0), 0);
    hostile.ParseText();
    for (int i = 0; i < hostile.CountRuns(); i++) {
        const parse_info_styled* run = hostile.RunAt(i);
        if (run != nullptr && run->kind == parse_info_styled::kPixelBuffer) {
            EXPECT_EQ(run->width, 0);
        }
    }
    EXPECT_EQ(hostile.RunAt(1)->x, 0);
    EXPECT_TRUE(other.GuardsIntact());
}

TEST_F(PText2StyledTest, ElementsArePlacedOnTheDescentOrCentred)
{
    FakeElement element;
    const PTextHandle handle = p_register_text_element(&element);
    const std::string onDescent = p_text_element_tag(handle, false).String();
    const std::string centred = p_text_element_tag(handle, true).String();
    PText2 text(("x" + onDescent + "y" + centred).c_str(), fFont, kInk);
    text.ParseText();
    ASSERT_EQ(text.CountRuns(), 4);
    int ascent = 0, descent = 0, gap = 0;
    Metrics(fFont, &ascent, &descent, &gap);
    const parse_info_styled* first = text.RunAt(1);
    const parse_info_styled* second = text.RunAt(3);
    EXPECT_EQ(first->width, 10);
    EXPECT_EQ(first->height, 8);
    EXPECT_FLOAT_EQ(second->alignment, 0.5f);

    GuardedCanvas canvas(80, 40, kBackground);
    PBufferWindow view = canvas.View();
    text.Render(&view, PPoint(4, 6), 0);
    ASSERT_EQ(element.draws.size(), 2u);
    EXPECT_EQ(element.targets[0], &view);
    // On the descent: bottom of the element at the line's descent line.
    EXPECT_FLOAT_EQ(element.draws[0].x, float(4 + first->x));
    EXPECT_FLOAT_EQ(element.draws[0].y, float(6 + first->lineAscent + descent - 8));
    // Centred on the text's ascent + descent.
    EXPECT_FLOAT_EQ(element.draws[1].y,
                    float(6 + second->lineAscent - ascent + ((ascent + descent) >> 1) - 4));

    p_unregister_text_element(handle);
    text.Render(&view, PPoint(4, 6), 0);
    EXPECT_EQ(element.draws.size(), 2u);
}

// --- Malformed mark-up: shown as text or, for a value tag left open, the
// end of the text; never read past the end.

TEST_F(PText2StyledTest, MalformedMarkupIsTextOrEndsTheText)
{
    struct Case {
        const char* text;
        const char* visible; // the bytes of the text runs, joined
    };
    const Case cases[] = {
        {"a[x]b", "a[x]b"},
        {"[b]x[c:12", "x[c:12"},
        {"]x[*", "]x"},
        {"]x[*1.5", "]x"},
        {"]x[f:Rob", "]x"},
        {"]['inf']", "]['inf']"},
        {"][d1", "]"},
        {"][t1", "][t1"},
        {"][0x", "][0x"},
        {"[/F]x[U y]", "[/F]x[U y]"},
        {"[c:zzzzzz]x", "x"},
        {"[d12]x", "]x"},
        {"[\342\201\240b]x", "[\342\201\240b]x"},
    };
    for (const Case& c : cases) {
        PText2 text(c.text, fFont, kInk);
        std::string visible;
        for (const parse_info_styled* run : TextRuns(text))
            visible += RunText(text, *run);
        EXPECT_EQ(visible, c.visible) << c.text;
        GuardedCanvas canvas(100, 30, kBackground);
        PBufferWindow view = canvas.View();
        text.Render(&view, PPoint(0, 0), 0);
        EXPECT_TRUE(canvas.GuardsIntact()) << c.text;
    }
}

TEST_F(PText2StyledTest, NestingBeyondTheBoundIsIgnoredInPairs)
{
    // 40 colours pushed: the 33rd to 40th change nothing, and neither do the
    // first 8 closing tags.
    std::string markup;
    for (int i = 1; i <= 40; i++) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "[c:%06x]", i);
        markup += tag;
    }
    markup += "a";
    for (int i = 0; i < 8; i++)
        markup += "[/c]";
    markup += "b[/c]c";
    PText2 text(markup.c_str(), fFont, kInk);
    auto runs = TextRuns(text);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0]->color, 0xFF000000u | 32);
    EXPECT_EQ(runs[1]->color, 0xFF000000u | 32);
    EXPECT_EQ(runs[2]->color, 0xFF000000u | 31);

    // Deep nesting of every kind stays balanced.
    std::string deep;
    for (int i = 0; i < 5000; i++)
        deep += "[c:ff0000][*2][f:Xolonium][b]";
    deep += "x";
    for (int i = 0; i < 5000; i++)
        deep += "[/b][/f][/*][/c]";
    deep += "y";
    PText2 nested(deep.c_str(), fFont, kInk);
    runs = TextRuns(nested);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]->color, 0xFFFF0000u);
    EXPECT_EQ(runs[1]->color, 0u);
    EXPECT_EQ(runs[1]->font, fFont);
}

} // namespace

namespace
{

// An escaped outside text (p_escape_text_markup) shows exactly as written:
// the word joiner after each '[' neither starts a tag nor shows.
TEST_F(PText2StyledTest, EscapedBracketsDrawAsTheBareText)
{
    PText2 escaped(p_escape_text_markup(PString("[b]x[/b]")), fFont, kInk);
    ASSERT_TRUE(escaped.IsStyled());
    EXPECT_EQ(escaped.Width(), Measure("[b]x[/b]", fFont));
    GuardedCanvas drawn(80, 20, kBackground);
    PBufferWindow drawnView = drawn.View();
    escaped.Render(&drawnView, PPoint(1, 1), 0);
    GuardedCanvas bare(80, 20, kBackground);
    PBufferWindow bareView = bare.View();
    fEngine->RenderTextUsingFont("[b]x[/b]", 8, fFont, 80, 20, kInk, &bareView, 1, 1);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 80; x++)
            ASSERT_EQ(drawn.At(x, y), bare.At(x, y)) << x << ", " << y;
}

} // namespace
