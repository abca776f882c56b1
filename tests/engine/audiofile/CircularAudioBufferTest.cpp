#include "engine/audiofile/CircularAudioBuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace
{

// Stream samples whose value is their own stream position.
std::vector<float> Ramp(int first, int count)
{
    std::vector<float> samples(static_cast<size_t>(count));
    std::iota(samples.begin(), samples.end(), static_cast<float>(first));
    return samples;
}

class CircularAudioBufferTest : public ::testing::Test
{
protected:
    // An 8-sample ring after the positions 0 to 11 were written in two
    // writes of 6: it holds 4 to 11.
    void SetUp() override
    {
        ASSERT_NE(fBuffer.SetSize(8), nullptr);
        fBuffer.CopyIn(Ramp(0, 6).data(), 6, 6);
        fBuffer.CopyIn(Ramp(6, 6).data(), 6, 12);
    }

    CircularAudioBuffer fBuffer;
};

TEST_F(CircularAudioBufferTest, KeepsTheNewestSamplesByStreamPosition)
{
    EXPECT_EQ(fBuffer.AvailableSamples(), 8);
    EXPECT_EQ(fBuffer.LastPosition(), 12u);
    struct Case {
        uint64_t start;
        int64_t available;
    };
    for (const Case c : {Case{4, 8}, Case{3, 0}, Case{11, 1}, Case{12, 0}, Case{13, 0}})
        EXPECT_EQ(fBuffer.AvailableSamplesFrom(c.start), c.available) << c.start;

    std::vector<float> out(9, -1.0f);
    ASSERT_TRUE(fBuffer.CopyOut(4, out.data(), 8));
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 8), Ramp(4, 8));
    ASSERT_TRUE(fBuffer.CopyOut(10, out.data(), 2));
    EXPECT_EQ(out[0], 10.0f);
    EXPECT_EQ(out[1], 11.0f);
    ASSERT_TRUE(fBuffer.CopyOutLastSamples(out.data(), 3));
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 3), Ramp(9, 3));
}

TEST_F(CircularAudioBufferTest, RefusesRangesItDoesNotHold)
{
    std::vector<float> out(16, -1.0f);
    struct Case {
        uint64_t start;
        int32_t count;
    };
    // Too old, past the newest sample, negative, and a count that would
    // wrap the position arithmetic around.
    for (const Case c : {Case{3, 2}, Case{10, 3}, Case{13, 0}, Case{4, -1}, Case{UINT64_MAX, 2},
                         Case{4, INT32_MAX}})
        EXPECT_FALSE(fBuffer.CopyOut(c.start, out.data(), c.count)) << c.start << " " << c.count;
    EXPECT_FALSE(fBuffer.CopyOutLastSamples(out.data(), 9));
    EXPECT_FALSE(fBuffer.CopyOutLastSamples(out.data(), -1));
    EXPECT_EQ(out, std::vector<float>(16, -1.0f));
}

TEST_F(CircularAudioBufferTest, LongWritesAndSums)
{
    // Longer than the ring: the ring becomes as long as the write.
    fBuffer.CopyIn(Ramp(12, 10).data(), 10, 22);
    EXPECT_EQ(fBuffer.Capacity(), 10);
    EXPECT_EQ(fBuffer.AvailableSamples(), 10);
    std::vector<float> out(10);
    ASSERT_TRUE(fBuffer.CopyOut(12, out.data(), 10));
    EXPECT_EQ(out, Ramp(12, 10));

    // Sums never enlarge it: of a longer sum only the newest samples stay.
    const std::vector<float> a = Ramp(0, 13);
    const std::vector<float> b(13, 100.0f);
    fBuffer.CopyInAdd2FloatMonoChannels(a.data(), b.data(), 13, 35);
    EXPECT_EQ(fBuffer.Capacity(), 10);
    ASSERT_TRUE(fBuffer.CopyOutLastSamples(out.data(), 10));
    EXPECT_EQ(out, Ramp(103, 10));

    fBuffer.Reset();
    EXPECT_EQ(fBuffer.AvailableSamples(), 0);
    EXPECT_EQ(fBuffer.LastPosition(), 35u);
    EXPECT_FALSE(fBuffer.CopyOutLastSamples(out.data(), 1));
}

TEST(CircularAudioBufferSizeTest, EmptyAndHostileSizesAreSafe)
{
    CircularAudioBuffer buffer;
    float out[4] = {};
    const float sample = 1.0f;
    EXPECT_EQ(buffer.AvailableSamples(), 0);
    EXPECT_TRUE(buffer.CopyOut(0, out, 0));
    EXPECT_FALSE(buffer.CopyOut(0, out, 1));

    for (const int32_t size : {0, -5}) {
        ASSERT_NE(buffer.SetSize(size), nullptr);
        EXPECT_EQ(buffer.Capacity(), 0);
        buffer.CopyInAdd2FloatMonoChannels(&sample, &sample, 1, 1);
        EXPECT_EQ(buffer.AvailableSamples(), 0);
        EXPECT_FALSE(buffer.CopyOutLastSamples(out, 1));
    }
    EXPECT_EQ(buffer.SetSize(CircularAudioBuffer::kMaxSamples + 1), nullptr);
    EXPECT_EQ(buffer.Capacity(), 0);

    // A writer whose positions run behind its sample count.
    ASSERT_NE(buffer.SetSize(4), nullptr);
    const std::vector<float> four = Ramp(0, 4);
    buffer.CopyIn(four.data(), 4, 2);
    EXPECT_EQ(buffer.AvailableSamplesFrom(0), 2);
    EXPECT_TRUE(buffer.CopyOut(0, out, 2));
    EXPECT_EQ(out[1], 3.0f);
}

} // namespace
