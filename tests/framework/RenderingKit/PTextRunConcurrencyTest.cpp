/*
 * Draws five texts in three sizes on an engine used by one thread, then lets four threads draw
 * them again through one shared engine and compares widths and pixels. The expected results are
 * complete before the first thread starts and are read without a lock after that. The threads
 * report through an atomic counter, which is checked once they have been joined.
 */
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr int kWidth = 220;
constexpr int kHeight = 32;
constexpr std::uint32_t kColour = 0xFFE0E0E0u;

struct Drawn {
    int width = 0;
    std::vector<std::uint32_t> pixels;
};

// Each call draws into a buffer of its own, so concurrent calls share just the engine, with its
// glyph cache, and the font.
Drawn DrawRun(PFontEngine& engine, PFont* font, const std::string& text)
{
    Drawn drawn;
    drawn.pixels.assign(kWidth * kHeight, 0xFF101010u);
    PBufferWindow view(PRect(0, 0, kWidth, kHeight), 4, drawn.pixels.data());
    int height = 0;
    engine.GetTextExtents(text.data(), static_cast<std::int32_t>(text.size()), font, &drawn.width,
                          &height);
    engine.RenderTextUsingFont(text.data(), static_cast<std::int32_t>(text.size()), font,
                               drawn.width, height, kColour, &view, 2, 1);
    return drawn;
}

// Window threads measure and draw the same and different texts in several
// sizes at once, filling the shared glyph cache as they go: every result
// equals what an engine of its own draws alone.
TEST(TextRunConcurrencyTest, ThreadsMeasureAndDrawThroughOneCache)
{
    // The e after \x9F is written \x65 because a plain e is a hex digit and would be read into the
    // escape.
    const std::string kTexts[] = {"Shared label", "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x86\x92 \xCE\xA9",
                                  "\xE2\x96\xB8 Play", "Thread text 0123",
                                  "\xE2\x99\xAD\xE2\x99\xAF tab\there"};
    const float kSizes[] = {11, 14, 17};
    constexpr int kThreads = 4;

    // Sizes are the outer loop and texts the inner one, so size 2 with text 3 is entry 2 * 5 + 3 =
    // 13.
    std::vector<Drawn> expected;
    {
        PFontEngine alone;
        alone.LoadAvailableFonts(PString());
        alone.AssignFontForFunction("system", PString("Roboto"));
        for (float size : kSizes) {
            PFont* font = alone.GetFont("system", 0, size, 0);
            for (const std::string& text : kTexts)
                expected.push_back(DrawRun(alone, font, text));
            font->Release();
        }
    }

    PFontEngine engine;
    engine.LoadAvailableFonts(PString());
    engine.AssignFontForFunction("system", PString("Roboto"));
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 60; i++) {
                // In round 0 the threads take sizes 0, 1, 2 and 0, so two of them start on the
                // same glyphs.
                const int sizeIndex = (i + t) % 3;
                // Text 0 on every thread at once; the others spread out.
                const int textIndex = i % 2 == 0 ? 0 : 1 + (i / 2 + t) % 4;
                PFont* font = engine.GetFont("system", 0, kSizes[sizeIndex], 0);
                if (!font) {
                    mismatches++;
                    continue;
                }
                const Drawn drawn = DrawRun(engine, font, kTexts[textIndex]);
                const Drawn& want = expected[static_cast<std::size_t>(sizeIndex * 5 + textIndex)];
                if (drawn.width != want.width || drawn.pixels != want.pixels)
                    mismatches++;
                font->Release();
            }
        });
    }
    // The threads hold references to the locals above, so they must end before this function does.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
