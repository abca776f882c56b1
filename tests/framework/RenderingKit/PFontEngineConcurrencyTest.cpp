/*
 * Four threads take, measure and release fonts on one shared engine while a fifth keeps changing
 * the delta and clearing caches. Failures inside the threads go into one atomic flag, which the
 * main thread checks after joining them. A last request then tests the reference count.
 */
#include "framework/RenderingKit/PFontEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

// Widgets on several window threads ask for, measure and give back fonts
// while the editor changes the font-size delta: every font is counted and
// freed once, and the engine ends with a consistent collection.
TEST(FontEngineConcurrencyTest, ThreadsShareFontsWhileTheDeltaChanges)
{
    PFontEngine engine;
    engine.LoadAvailableFonts(PString());
    engine.AssignFontForFunction("system", PString("Roboto"));
    const char* kNames[] = {"system", "systembold", "system+2", "systemcond", "Xolonium"};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        // Copies t, since the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 400; i++) {
                PFont* held[3] = {};
                for (int k = 0; k < 3; k++) {
                    // Size 0 leaves the size to the name or the changing system size; 4 and 8 are
                    // explicit.
                    held[k] = engine.GetFont(kNames[(i + k + t) % 5], 0, static_cast<float>((i % 3) * 4), 0);
                    if (!held[k])
                        failed = true;
                }
                int width = 0;
                // Five bytes: two letters and the three-byte U+25B8.
                engine.GetTextExtents("Tg\xE2\x96\xB8", 5, held[0], &width, nullptr);
                if (held[1] && held[1]->GetHeight(nullptr, nullptr, nullptr) <= 0)
                    failed = true;
                for (PFont* font : held) {
                    if (font)
                        font->Release();
                }
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 200; i++) {
            engine.ResetAndClearCaches(1, i % 4);
            PFont* system = engine.GetSystemFont();
            if (!system)
                failed = true;
            else
                system->Release();
            engine.GetStandardButtonHeight(nullptr, nullptr);
        }
    });
    // The threads hold references to engine and failed, so they must end first.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(failed.load());
    // No thread asks for 17, and the system size peaks at 12 + 3 = 15, so one reference is
    // expected.
    PFont* font = engine.GetFont("system", 0, 17, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->ReferenceCount(), 1);
    font->Release();
}

} // namespace
