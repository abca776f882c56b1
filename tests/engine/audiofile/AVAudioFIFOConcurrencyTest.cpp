#include "engine/audiofile/AVAudioFIFO.h"

#include "framework/KernelKit/PTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr uint32_t kTotalFrames = 1000000;
// Bounds the run so that a fault fails the test instead of hanging it; no
// timing assertion.
constexpr int64_t kRunLimit = 120000000; // microseconds
// How far the writer may run ahead of the reader in a ring without a
// maximum. Such a ring grows to exactly what each block needs, copying its
// content every time, so a writer far ahead (a slow reader under a
// sanitizer) would make every block copy megabytes.
constexpr int32_t kUnboundedLead = 16384; // frames

// One frame: its number and the number's complement, so that a frame torn
// or shifted by a byte is caught as well as one lost or reordered.
struct Frame {
    uint32_t number;
    uint32_t check;
};

// Block sizes that wander over 1..max, from a fixed sequence.
struct BlockSizes {
    explicit BlockSizes(uint32_t seed) : state(seed) {}
    int32_t Next(int32_t max)
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<int32_t>(state >> 8) % max + 1;
    }
    uint32_t state;
};

struct FIFOCase {
    const char* name;
    int32_t initialFrames;
    int32_t maximumFrames; // 0: grows as needed
    int32_t maxBlock;
};

class AVAudioFIFOConcurrencyTest : public ::testing::TestWithParam<FIFOCase>
{
};

// A writer thread hands numbered blocks of frames to a reader thread through
// CopyIn and CopyOut while the reader also asks for the sizes. Every frame
// must arrive once, whole and in order (and ThreadSanitizer must find no
// race).
TEST_P(AVAudioFIFOConcurrencyTest, HandsEveryFrameOverInOrder)
{
    const FIFOCase& c = GetParam();
    AVAudioFIFO fifo(c.initialFrames, c.maximumFrames, sizeof(Frame));
    ASSERT_EQ(fifo.InitCheck(), 0);
    const int64_t deadline = p_system_time() + kRunLimit;
    std::atomic<bool> stop{false};

    std::thread writer([&] {
        BlockSizes sizes(1);
        std::vector<Frame> block(static_cast<size_t>(c.maxBlock));
        uint32_t next = 0;
        while (next < kTotalFrames && !stop.load(std::memory_order_relaxed)) {
            const auto count = static_cast<int32_t>(
                std::min<uint32_t>(static_cast<uint32_t>(sizes.Next(c.maxBlock)), kTotalFrames - next));
            for (int32_t i = 0; i < count; i++)
                block[static_cast<size_t>(i)] = {next + static_cast<uint32_t>(i),
                                                 ~(next + static_cast<uint32_t>(i))};
            while (c.maximumFrames <= 0 && fifo.Used() > kUnboundedLead) {
                if (stop.load(std::memory_order_relaxed) || p_system_time() > deadline)
                    return;
                std::this_thread::yield();
            }
            // A bounded ring refuses a block that does not fit yet; the
            // reader makes room.
            while (fifo.CopyIn(block.data(), count) != 0) {
                if (stop.load(std::memory_order_relaxed) || p_system_time() > deadline)
                    return;
                std::this_thread::yield();
            }
            next += static_cast<uint32_t>(count);
        }
    });

    BlockSizes sizes(2);
    std::vector<Frame> block(static_cast<size_t>(c.maxBlock));
    uint32_t expected = 0;
    std::string fault;
    while (expected < kTotalFrames && fault.empty()) {
        if (p_system_time() > deadline) {
            fault = "stalled after " + std::to_string(expected) + " frames";
            break;
        }
        const int32_t used = fifo.Used();
        if (used < 0 || used > fifo.Capacity() / static_cast<int32_t>(sizeof(Frame))) {
            fault = "used " + std::to_string(used);
            break;
        }
        int32_t copied = -1;
        if (fifo.CopyOut(block.data(), sizes.Next(c.maxBlock), &copied) != 0) {
            fault = "CopyOut failed";
            break;
        }
        if (copied == 0)
            std::this_thread::yield();
        for (int32_t i = 0; i < copied; i++) {
            const Frame& frame = block[static_cast<size_t>(i)];
            if (frame.number != expected || frame.check != ~expected) {
                fault = "frame " + std::to_string(expected) + " arrived as " +
                        std::to_string(frame.number);
                break;
            }
            expected++;
        }
    }
    stop.store(true, std::memory_order_relaxed);
    writer.join();

    EXPECT_EQ(fault, "");
    EXPECT_EQ(expected, kTotalFrames);
    EXPECT_EQ(fifo.Used(), 0);
    const AVAudioFIFO::Statistics stats = fifo.GetStatistics();
    EXPECT_EQ(stats.bytesRead, kTotalFrames * sizeof(Frame));
    if (c.maximumFrames > 0) {
        EXPECT_LE(fifo.Capacity(), c.maximumFrames * static_cast<int32_t>(sizeof(Frame)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rings, AVAudioFIFOConcurrencyTest,
    ::testing::Values(
        // Fixed: the writer waits for room, and blocks wrap at the end.
        FIFOCase{"FixedRing", 1000, 1000, 300},
        // Grows under load up to its maximum while the reader copies out.
        FIFOCase{"GrowingRing", 8, 4096, 500},
        // No maximum: grows as far as the reader falls behind (up to the
        // writer's lead).
        FIFOCase{"UnboundedRing", 1, 0, 257}),
    [](const ::testing::TestParamInfo<FIFOCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

} // namespace
