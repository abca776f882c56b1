#include "framework/UtilityKit/PRandom.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

// Editor threads and the audio thread draw from the global context at the
// same time; under ThreadSanitizer this proves those draws do not race.
TEST(PRandomConcurrencyTest, ThreadsDrawFromGlobalContext)
{
    std::atomic<bool> go{false};
    std::atomic<int> outOfRange{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < 2000; ++i) {
                const float r = rndflt_local(nullptr);
                const float v = GetRandomValueBetween(2.0f, 3.0f, nullptr);
                const int n = global_rnd_context.GetRandomValueBetween(0, 10);
                (void)rnd64bit();
                if (r < 0.0f || r > 1.0f || v < 2.0f || v > 3.0f || n < 0 || n > 10)
                    outOfRange.fetch_add(1);
            }
        });
    }
    rnd_context seeded{0, 0};
    go.store(true);
    seeded.SetRandomSeed();
    rnd_context copy{0, 0};
    rnd_getseed_global(&copy);
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(outOfRange.load(), 0);
}

} // namespace
