#include "ui/icons/Bitmaps.h"

#include "framework/UtilityKit/PBufferWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

namespace
{

constexpr int kThreads = 8;

// Each of kThreads threads asks for one icon, all let go at once; the
// images in thread order.
std::vector<PBufferWindow*> AskTogether(const std::function<PBufferWindow*(int)>& ask)
{
    std::vector<PBufferWindow*> results(kThreads, nullptr);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            results[std::size_t(t)] = ask(t);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return results;
}

} // namespace

// Icons are asked for from every thread that builds or draws elements: many
// threads wanting one new icon at once must end with one image in the cache,
// handed to all of them.
TEST(SVGIconCacheConcurrency, EightThreadsAskingForOneKeyMakeOneEntry)
{
    for (std::uint32_t round = 0; round < 16; round++) {
        const std::uint32_t color = 0xFF102030u + round; // a new key each round
        const int before = CountCachedSVGImages();
        const std::vector<PBufferWindow*> results = AskTogether(
            [color](int) { return GetCachedSVGImage(IconCode("down"), color, 24, 24); });
        ASSERT_NE(results[0], nullptr);
        EXPECT_NE(results[0]->pixels, nullptr);
        for (PBufferWindow* result : results)
            EXPECT_EQ(result, results[0]);
        EXPECT_EQ(CountCachedSVGImages(), before + 1) << "round " << round;
    }
}

TEST(SVGIconCacheConcurrency, ThreadsAskingForDifferentKeysEachGetTheirOwn)
{
    const int before = CountCachedSVGImages();
    // Heights 20 to 27: eight keys of one code.
    const std::vector<PBufferWindow*> results = AskTogether(
        [](int t) { return GetCachedSVGImage(IconCode("up!!"), 0xFF405060u, 20 + t, 0); });
    for (int t = 0; t < kThreads; t++) {
        ASSERT_NE(results[std::size_t(t)], nullptr);
        EXPECT_EQ(results[std::size_t(t)]->height, 20 + t);
        EXPECT_EQ(GetCachedSVGImage(IconCode("up!!"), 0xFF405060u, 20 + t, 0),
                  results[std::size_t(t)]);
    }
    EXPECT_EQ(CountCachedSVGImages(), before + kThreads);
}

// The embedded images are made at first use, from any thread: one image.
TEST(EmbeddedImagesConcurrency, FirstUseFromEightThreadsMakesOneImage)
{
    for (const std::uint32_t code : {IconCode("LOGO"), IconCode("EDIT"), IconCode("Splt")}) {
        const std::vector<PBufferWindow*> results =
            AskTogether([code](int) { return GetCachedImage(code); });
        ASSERT_NE(results[0], nullptr);
        for (PBufferWindow* result : results)
            EXPECT_EQ(result, results[0]);
    }
}
