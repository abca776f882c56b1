#include "framework/RenderingKit/PText2.h"

#include "tests/support/DefaultFontEngine.h"
#include "tests/support/PeakMemory.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

std::string RepeatedText(const std::string& piece, long long times)
{
    std::string text;
    text.reserve(piece.size() * std::size_t(times));
    for (long long i = 0; i < times; i++)
        text += piece;
    return text;
}

// `count` one-letter words, one space apart.
std::string SpacedWords(int count)
{
    std::string text = RepeatedText("w ", count);
    text.pop_back();
    return text;
}

struct RunLimitCase {
    const char* name;
    std::string text;
    int wrapWidth;
    bool cut;
};

} // namespace

// A layout makes at most kMaxRuns runs, whatever the text: a run per line in
// the plain layout, per word when wrapping, per stretch between tags in
// styled text. What lies past the ceiling is left out and the cut reported,
// and the layout's memory stays within a small multiple of the text's size.
TEST(PText2RunLimit, LayoutsStopAtTheCeilingAndStayBoundedInMemory)
{
    test_support::DefaultFontEngine engine;
    const RunLimitCase cases[] = {
        {"LinesAtTheCeiling", RepeatedText("a\n", PText2::kMaxRuns), 0, false},
        {"OneLineOver", RepeatedText("a\n", PText2::kMaxRuns + 1LL), 0, true},
        {"WrappedWordsAtTheCeiling", SpacedWords(PText2::kMaxRuns), 200, false},
        {"OneWrappedWordOver", SpacedWords(PText2::kMaxRuns + 1), 200, true},
        // Ten megabytes of short words with a bold letter each.
        {"TenMegabytesOfMarkup", RepeatedText("word [b]x[/b] ", 10'000'000 / 14), 0, true},
    };
    for (const RunLimitCase& c : cases) {
        const long long textBytes = static_cast<long long>(c.text.size());
        test_support::PeakMemory peak;
        {
            PText2 text(c.text.c_str(), nullptr, 0xFFFFFFFFu);
            text.fWrapWidth = static_cast<std::int16_t>(c.wrapWidth);
            text.ClearCachedFontSizes();
            int width = 0;
            int height = 0;
            text.GetExtents(&width, &height);
            EXPECT_EQ(text.CountRuns(), PText2::kMaxRuns) << c.name;
            EXPECT_EQ(text.LayoutCut(), c.cut) << c.name;
            EXPECT_GT(width, 0) << c.name;
            EXPECT_GT(height, 0) << c.name;
            // The runs kept are the text's beginning.
            ASSERT_NE(text.RunAt(0), nullptr) << c.name;
            EXPECT_EQ(text.RunAt(0)->start, 0) << c.name;
        }
        const long long grown = peak.GrowthBytes();
        EXPECT_LE(grown, 4 * textBytes + (32LL << 20)) << c.name;
    }
}
