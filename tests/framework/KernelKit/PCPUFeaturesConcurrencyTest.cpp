/*
 * Eight threads wait on one atomic start flag, then loop over the shared feature record and
 * compare what they read with an answer decoded before they started. Mismatches are only counted
 * inside the threads and asserted once, after the joins.
 */
#include "framework/KernelKit/PCPUFeatures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

// Many threads race to build the record while others rebuild it; every
// answer must match the processor's and no access may race.
TEST(PCPUFeaturesConcurrencyTest, FirstQueryAndRebuildRaceSafely)
{
    const uint64_t expected = CPUIDInfo::Decode(CPUIDInfo::Query()).fFeatures;
    std::atomic<bool> go{false};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < 200; ++i) {
                // Threads 0 and 4 rebuild at i = 0, 20 and so on up to 180, ten times each, so
                // their first rebuilds can overlap the other threads' first queries.
                if (t % 4 == 0 && i % 20 == 0)
                    CPUIDInfo::Initialize();
                uint64_t bits = 0;
                for (int f = 0; f < kCPUFeatureCount; ++f) {
                    if (TestCPUFeature(static_cast<CPUFeature>(f)))
                        bits |= uint64_t{1} << f;
                }
                if (bits != expected || CurrentCPUIDInfo().fFeatures != expected)
                    mismatches.fetch_add(1);
                if (CPUVendorIDString().IsEmpty() && CPUIDInfo::Query().fMaxBasicLeaf > 0)
                    mismatches.fetch_add(1);
            }
        });
    }
    go.store(true);
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_TRUE(cpuid_called.load());
}

} // namespace
