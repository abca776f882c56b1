/*
 * Checks that AVAudioFIFO, a ring buffer of fixed-size audio frames, keeps its frames in order and
 * refuses bad requests without losing content. A table of step sequences drives a ring through
 * copies and resizes; the frames written carry running numbers, which a second counter compares on
 * the way out. Separate tests cover impossible sizes, the statistics, sample conversions in both
 * directions and direct access through pointers. Each test builds its own rings, so tests share no
 * state, but inside a test the order of calls matters: later expectations rest on the content that
 * earlier calls left behind.
 */
#include "engine/audiofile/AVAudioFIFO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{

// --- Sequences of copies and resizes on numbered frames -------------------------------

// Frames of 4 bytes, each the next number of a counter, so that every read
// can check that nothing was lost, repeated or reordered.
constexpr int32_t kFrameSize = 4;

// One call on the ring. The argument is counted in frames for the resizes too; 'b' adds it to the
// present capacity, so a negative value there means shrinking. The copied field is compared for
// 'o' alone.
struct Step {
    char op;        // 'i' CopyIn, 'o' CopyOut, 't' ResizeTo, 'b' ResizeBy
    int32_t frames; // frames to copy, or the resize argument
    int status;     // expected status
    int32_t copied; // 'o': frames expected out
};

// Both initial and maximum count frames. A maximum of 0 sets no limit of its own: a ring of 4 then
// grows to 6 when 6 frames arrive, while a maximum of 5 makes the same copy fail and leaves the
// ring empty.
struct SequenceCase {
    const char* name;
    int32_t initial;
    int32_t maximum;
    std::vector<Step> steps;
    // After the steps, in frames.
    int32_t used;
    int32_t free;
    // The longest run that can be reached without wrapping, which may be shorter than the total:
    // in ContentWraps 3 frames are used but the longest run is 2.
    int32_t biggestUsed;
    int32_t biggestFree;
};

class AVAudioFIFOSequenceTest : public ::testing::TestWithParam<SequenceCase>
{
};

TEST_P(AVAudioFIFOSequenceTest, KeepsFramesInOrderAndReportsSizes)
{
    const SequenceCase& c = GetParam();
    AVAudioFIFO fifo(c.initial, c.maximum, kFrameSize);
    ASSERT_EQ(fifo.InitCheck(), 0);
    // nextIn is the number the next accepted frame will carry, nextOut the number the next frame
    // read must carry. Both advance only for frames that really moved, so their difference is the
    // content the ring should hold.
    uint32_t nextIn = 0;
    uint32_t nextOut = 0;
    for (size_t s = 0; s < c.steps.size(); s++) {
        const Step& step = c.steps[s];
        SCOPED_TRACE("step " + std::to_string(s));
        switch (step.op) {
        case 'i': {
            // One element more than asked for keeps the vector non-empty, so data() points to real
            // storage for counts of 0 and -1 as well.
            std::vector<uint32_t> frames(static_cast<size_t>(std::max(step.frames, 0)) + 1);
            for (uint32_t& frame : frames)
                frame = nextIn++;
            // Takes back all the numbers just handed out, because the copy may be refused. For 4
            // frames starting at 0, the fill moves nextIn to 5, this line returns it to 0, and
            // success below sets it to 4. After a refusal the same numbers are used again, so the
            // sequence gets no gaps.
            nextIn -= static_cast<uint32_t>(frames.size());
            const int status = fifo.CopyIn(frames.data(), step.frames);
            EXPECT_EQ(status, step.status);
            if (status == 0)
                nextIn += static_cast<uint32_t>(step.frames);
            break;
        }
        case 'o': {
            // The surplus element is a guard: it keeps its filler value unless CopyOut writes past
            // the requested count.
            std::vector<uint32_t> frames(static_cast<size_t>(std::max(step.frames, 0)) + 1,
                                         0xDEADBEEF);
            int32_t copied = -1;
            EXPECT_EQ(fifo.CopyOut(frames.data(), step.frames, &copied), step.status);
            EXPECT_EQ(copied, step.copied);
            for (int32_t i = 0; i < copied; i++)
                EXPECT_EQ(frames[static_cast<size_t>(i)], nextOut++) << "frame " << i;
            // The first slot behind the reported frames must be untouched, also when fewer came
            // out than were asked for: with 2 of 5 delivered, slot 2 still holds the filler.
            EXPECT_EQ(frames[static_cast<size_t>(copied)], 0xDEADBEEF);
            break;
        }
        case 't':
            EXPECT_EQ(fifo.ResizeTo(step.frames), step.status);
            break;
        case 'b':
            EXPECT_EQ(fifo.ResizeBy(step.frames), step.status);
            break;
        default:
            // FAIL returns from the test body, so the size checks below do not run on a
            // half-played sequence.
            FAIL() << "unknown step";
        }
    }
    EXPECT_EQ(fifo.Used(), c.used);
    EXPECT_EQ(fifo.Free(), c.free);
    EXPECT_EQ(fifo.BiggestUsedBlock(), c.biggestUsed);
    EXPECT_EQ(fifo.BiggestFreeBlock(), c.biggestFree);
    // A check independent of the table: the counters were kept outside the ring, so a wrong number
    // in a case cannot hide a lost frame.
    EXPECT_EQ(static_cast<uint32_t>(fifo.Used()), nextIn - nextOut);

    // What is left comes out in order.
    std::vector<uint32_t> rest(static_cast<size_t>(c.used) + 1);
    int32_t copied = -1;
    // Asking for one frame more than is stored must succeed and deliver just what there is, even
    // when that is nothing. It also drains the ring for the last check.
    ASSERT_EQ(fifo.CopyOut(rest.data(), c.used + 1, &copied), 0);
    ASSERT_EQ(copied, c.used);
    for (int32_t i = 0; i < copied; i++)
        EXPECT_EQ(rest[static_cast<size_t>(i)], nextOut++);
    EXPECT_EQ(fifo.Used(), 0);
}

// The last four numbers are used, free, biggestUsed and biggestFree. ContentWraps: after 4 in and
// 2 out, one more frame lands in slot 0, so slots 2, 3 and 0 are used (longest run 2) and slot 1
// is free. GrowthOfAWrappedRing: 1 frame left plus 2 makes 3, and 4 more need a capacity of 7.
// CopyOutTakesWhatThereIs ends with 4 free frames but a run of 2, because both positions stand at
// slot 2; in FullThenEmpty they are back at the start, so the run is 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, AVAudioFIFOSequenceTest,
    ::testing::Values(
        SequenceCase{"GrowsToExactlyTheRoomNeeded", 4, 0, {{'i', 6, 0, 0}}, 6, 0, 6, 0},
        SequenceCase{"RefusesGrowthBeyondTheMaximum", 4, 5, {{'i', 6, -1, 0}}, 0, 4, 0, 4},
        SequenceCase{"GrowsUpToTheMaximum", 4, 6, {{'i', 3, 0, 0}, {'i', 3, 0, 0}}, 6, 0, 6, 0},
        SequenceCase{"FullThenEmpty", 4, 0, {{'i', 4, 0, 0}, {'o', 4, 0, 4}}, 0, 4, 0, 4},
        SequenceCase{"FullRingReportsNoFreeFrames", 4, 4, {{'i', 4, 0, 0}}, 4, 0, 4, 0},
        SequenceCase{"ContentWraps",
                     4,
                     0,
                     {{'i', 4, 0, 0}, {'o', 2, 0, 2}, {'i', 1, 0, 0}},
                     3,
                     1,
                     2,
                     1},
        SequenceCase{"MovesContentToTheStartInsteadOfWrapping",
                     4,
                     0,
                     {{'i', 3, 0, 0}, {'o', 2, 0, 2}, {'i', 3, 0, 0}},
                     4,
                     0,
                     4,
                     0},
        SequenceCase{"GrowthOfAWrappedRingKeepsTheOrder",
                     4,
                     0,
                     {{'i', 4, 0, 0}, {'o', 3, 0, 3}, {'i', 2, 0, 0}, {'i', 4, 0, 0}},
                     7,
                     0,
                     7,
                     0},
        SequenceCase{"CopyOutTakesWhatThereIs", 4, 0, {{'i', 2, 0, 0}, {'o', 5, 0, 2}, {'o', 1, 0, 0}}, 0, 4, 0, 2},
        // Zero frames move nothing: a full ring must not turn empty, nor an
        // empty one full.
        SequenceCase{"ZeroFramesKeepAFullRingFull",
                     4,
                     0,
                     {{'i', 4, 0, 0}, {'i', 0, 0, 0}, {'o', 0, 0, 0}},
                     4,
                     0,
                     4,
                     0},
        SequenceCase{"ZeroFramesKeepAnEmptyRingEmpty", 4, 0, {{'i', 0, 0, 0}}, 0, 4, 0, 4},
        SequenceCase{"NegativeCountsAreRefused",
                     4,
                     0,
                     {{'i', 1, 0, 0}, {'i', -1, -1, 0}, {'o', -1, -1, 0}},
                     1,
                     3,
                     1,
                     3},
        SequenceCase{"ResizeBelowTheUsedFramesIsRefused",
                     4,
                     0,
                     {{'i', 3, 0, 0}, {'t', 2, -1, 0}, {'b', -2, -1, 0}},
                     3,
                     1,
                     3,
                     1},
        // A ring resized to exactly its content is full, not empty.
        SequenceCase{"ResizeToTheUsedFramesOfAWrappedRingKeepsThem",
                     4,
                     0,
                     {{'i', 4, 0, 0}, {'o', 2, 0, 2}, {'i', 1, 0, 0}, {'t', 3, 0, 0}},
                     3,
                     0,
                     3,
                     0},
        SequenceCase{"ResizeLargerMakesTheContentContiguous",
                     4,
                     0,
                     {{'i', 4, 0, 0}, {'o', 2, 0, 2}, {'i', 1, 0, 0}, {'b', 4, 0, 0}},
                     3,
                     5,
                     3,
                     5},
        SequenceCase{"HugeResizesAreRefused",
                     4,
                     0,
                     {{'i', 1, 0, 0},
                      {'t', INT32_MAX, -1, 0},
                      {'b', INT32_MAX, -1, 0},
                      {'t', AVAudioFIFO::kMaxBytes / kFrameSize + 1, -1, 0}},
                     1,
                     3,
                     1,
                     3},
        SequenceCase{"StartsEmptyAndGrows", 0, 0, {{'i', 3, 0, 0}, {'o', 1, 0, 1}}, 2, 1, 2, 1}),
    [](const ::testing::TestParamInfo<SequenceCase>& caseInfo) {
        // gtest accepts letters, digits and underscores here, and names must be unique within the
        // suite.
        return std::string(caseInfo.param.name);
    });

// --- Hostile sizes --------------------------------------------------------------------------

TEST(AVAudioFIFOTest, BadSizesLeaveAnUnusableFIFO)
{
    const uint32_t frame = 7;
    uint32_t out = 0;
    int32_t copied = -1;
    // A zero frame size, a negative one, a product that overflows 32 bits, and one frame more than
    // fits into kMaxBytes. The constructor cannot return a status, so InitCheck reports the
    // failure, and later calls must fail without touching storage.
    for (const auto& [initial, frameSize] : {std::pair{4, 0}, std::pair{4, -8},
                                            std::pair{INT32_MAX, 8},
                                            std::pair{AVAudioFIFO::kMaxBytes / 4 + 1, 4}}) {
        AVAudioFIFO fifo(initial, 0, frameSize);
        EXPECT_EQ(fifo.InitCheck(), -1) << initial << " x " << frameSize;
        EXPECT_EQ(fifo.CopyIn(&frame, 1), -1);
        EXPECT_EQ(fifo.CopyOut(&out, 1, &copied), -1);
        // The variable started at -1, so 0 shows that CopyOut stores a count even when it fails.
        EXPECT_EQ(copied, 0);
        EXPECT_EQ(fifo.Used(), 0);
        EXPECT_EQ(fifo.Capacity(), 0);
    }
}

// A frame count from elsewhere cannot make the ring grow past kMaxBytes,
// even without a maximum: the copy is refused before anything is read.
TEST(AVAudioFIFOTest, HugeFrameCountsAreRefusedWithoutGrowth)
{
    const uint64_t frame = 1;
    for (const int32_t maximum : {0, INT32_MAX}) {
        // Both limits are tried because neither may lift the cap of kMaxBytes: 0 sets no maximum,
        // and INT32_MAX is one too large to matter. The source holds a single frame, so a copy
        // that went ahead would read far beyond it.
        AVAudioFIFO fifo(4, maximum, 8);
        EXPECT_EQ(fifo.CopyIn(&frame, INT32_MAX), -1);
        // The smallest refused count: one 8-byte frame more than kMaxBytes can hold.
        EXPECT_EQ(fifo.CopyIn(&frame, AVAudioFIFO::kMaxBytes / 8 + 1), -1);
        // Capacity is in bytes, 4 frames x 8, whereas Used and Free count frames.
        EXPECT_EQ(fifo.Capacity(), 32);
        EXPECT_EQ(fifo.Used(), 0);
        EXPECT_EQ(fifo.GetStatistics().resizes, 0u);
    }
}

TEST(AVAudioFIFOTest, ResizeRefusesPartialFrames)
{
    // The lower-case resizeto takes bytes, unlike ResizeTo, which takes frames. With 8-byte frames
    // 36 would leave half a frame over and is refused; 40 gives 5 frames.
    AVAudioFIFO fifo(4, 0, 8);
    EXPECT_EQ(fifo.resizeto(36), -1);
    EXPECT_EQ(fifo.resizeto(-8), -1);
    EXPECT_EQ(fifo.resizeto(40), 0);
    EXPECT_EQ(fifo.Free(), 5);
}

TEST(AVAudioFIFOTest, RefusedCopyCountsOnlyInTheStatistics)
{
    // Initial size and maximum are both 2, so the ring cannot grow to take the second copy.
    AVAudioFIFO fifo(2, 2, 4);
    const uint32_t frames[3] = {1, 2, 3};
    ASSERT_EQ(fifo.CopyIn(frames, 1), 0);
    EXPECT_EQ(fifo.CopyIn(frames, 3), -1);
    AVAudioFIFO::Statistics stats = fifo.GetStatistics();
    EXPECT_EQ(stats.writeCalls, 2u);
    // The refused copy is counted as well: (1 + 3) frames x 4 bytes. These totals tell what was
    // requested, not what the ring holds.
    EXPECT_EQ(stats.bytesWritten, 16u);
    EXPECT_EQ(fifo.Used(), 1);
    // Reset drops the content and the statistics together.
    fifo.Reset();
    stats = fifo.GetStatistics();
    EXPECT_EQ(stats.writeCalls, 0u);
    EXPECT_EQ(fifo.Used(), 0);
}

// --- Conversions ------------------------------------------------------------------------------

TEST(AVAudioFIFOTest, Int16SamplesBecomeFloatFrames)
{
    const int16_t mono[] = {-32768, 0, 16384, 32767};
    const int16_t stereo[] = {-32768, 16384, 8192, -16384};
    // Calls the three conversions through member pointers, so one loop body serves all of them.
    // The stereo source alternates left and right: left is -32768, 8192 and right is 16384,
    // -16384.
    struct Case {
        const char* name;
        int (AVAudioFIFO::*copyIn)(const int16_t*, int32_t);
        const int16_t* samples;
        std::vector<float> expected;
    };
    // Samples are divided by 32768, so -32768 becomes exactly -1.0 while 32767 stays just below
    // 1.0. Dividing by a power of two loses nothing in a float, which allows the exact comparison
    // below.
    const Case cases[] = {
        {"mono", &AVAudioFIFO::CopyInAndConvertInt16MonoToFloatMono, mono,
         {-1.0f, 0.0f, 0.5f, 32767.0f / 32768.0f}},
        {"left", &AVAudioFIFO::CopyInAndConvertInt16StereoLeftToFloatMono, stereo, {-1.0f, 0.25f}},
        {"right", &AVAudioFIFO::CopyInAndConvertInt16StereoRightToFloatMono, stereo,
         {0.5f, -0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting with room for one frame makes the conversion grow the ring as it appends.
        AVAudioFIFO fifo(1, 0, 4);
        // Counts output frames, not source samples: 2 for the stereo cases, although they read
        // from 4 values.
        const auto count = static_cast<int32_t>(c.expected.size());
        ASSERT_EQ((fifo.*c.copyIn)(c.samples, count), 0);
        std::vector<float> out(c.expected.size());
        int32_t copied = 0;
        ASSERT_EQ(fifo.CopyOut(out.data(), count, &copied), 0);
        EXPECT_EQ(out, c.expected);

        // The result is one float per frame, so a ring with 8-byte frames must refuse it and stay
        // empty.
        AVAudioFIFO stereoFrames(1, 0, 8);
        EXPECT_EQ((stereoFrames.*c.copyIn)(c.samples, 1), -1);
        EXPECT_EQ(stereoFrames.Used(), 0);
    }
}

// Appending sample by sample stops at the first sample beyond the maximum:
// the ones before it stay.
TEST(AVAudioFIFOTest, ConversionStopsAtTheMaximum)
{
    std::vector<int16_t> samples(3000);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<int16_t>(i);
    AVAudioFIFO fifo(4, 2500, 4);
    // Returns -1 and still leaves 2500 frames behind, unlike CopyIn, where a refused copy adds
    // none. After a failure, Used tells how far it got.
    EXPECT_EQ(fifo.CopyInAndConvertInt16MonoToFloatMono(samples.data(), 3000), -1);
    ASSERT_EQ(fifo.Used(), 2500);
    std::vector<float> out(2500);
    int32_t copied = 0;
    ASSERT_EQ(fifo.CopyOut(out.data(), 2500, &copied), 0);
    for (size_t i = 0; i < out.size(); i++)
        ASSERT_EQ(out[i], static_cast<float>(i) / 32768.0f) << i;
}

TEST(AVAudioFIFOTest, SumOfTwoChannelsIsAppendedWholeOrNotAtAll)
{
    std::vector<float> a(3000), b(3000);
    for (size_t i = 0; i < a.size(); i++) {
        a[i] = static_cast<float>(i);
        b[i] = 0.5f;
    }
    // One frame short of the 3000 to be added. Here the room is settled for the whole block, so
    // the failure leaves the ring empty instead of holding 2999 sums.
    AVAudioFIFO bounded(4, 2999, 4);
    EXPECT_EQ(bounded.CopyInAdd2FloatMonoChannels(a.data(), b.data(), 3000), -1);
    EXPECT_EQ(bounded.Used(), 0);
    EXPECT_EQ(bounded.CopyInAdd2FloatMonoChannels(a.data(), b.data(), 0), 0);
    // A count of zero or less succeeds as a no-op and the null channels are not read; CopyIn
    // answers -1 to a negative count instead.
    EXPECT_EQ(bounded.CopyInAdd2FloatMonoChannels(nullptr, nullptr, -5), 0);

    AVAudioFIFO fifo(4, 0, 4);
    ASSERT_EQ(fifo.CopyInAdd2FloatMonoChannels(a.data(), b.data(), 3000), 0);
    std::vector<float> out(3000);
    int32_t copied = 0;
    ASSERT_EQ(fifo.CopyOut(out.data(), 3000, &copied), 0);
    ASSERT_EQ(copied, 3000);
    for (size_t i = 0; i < out.size(); i++)
        ASSERT_EQ(out[i], static_cast<float>(i) + 0.5f) << i;
}

TEST(AVAudioFIFOTest, FloatFramesOutAreLimitedToTheSampleRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Four stereo frames: the first exceeds the range on both sides, the next two lie inside it or
    // on its edge, and the last, a NaN beside a huge value, is left for the integer conversion.
    const float pairs[] = {1.5f, -2.0f, 0.25f, -0.5f, 1.0f, -1.0f, nan, 1e30f};

    AVAudioFIFO stereo(4, 0, 8);
    ASSERT_EQ(stereo.CopyIn(pairs, 4), 0);
    float left[4], right[4];
    int32_t copied = 0;
    // Takes 3 of the 4 frames, so that the NaN frame is the only one left for the next call.
    ASSERT_EQ(stereo.CopyOutDeinterleavingFloat(left, right, 3, &copied), 0);
    EXPECT_EQ(copied, 3);
    EXPECT_EQ(std::vector<float>(left, left + 3), (std::vector<float>{1.0f, 0.25f, 1.0f}));
    EXPECT_EQ(std::vector<float>(right, right + 3), (std::vector<float>{-1.0f, -0.5f, -1.0f}));

    int16_t samples[8] = {};
    // Asks for 4 frames with 1 stored: success with copied set to 1, as with CopyOut.
    ASSERT_EQ(stereo.CopyOutAndConvertFloatStereoToInt16Stereo(samples, 4, &copied), 0);
    EXPECT_EQ(copied, 1);
    EXPECT_EQ(samples[0], 0); // NaN
    EXPECT_EQ(samples[1], 32767);

    // x 32767, truncated toward zero; beyond the range it saturates.
    const float mono[] = {1.5f, -1.0f, 0.5f, -0.5f, -7.0f, nan};
    AVAudioFIFO fifo(6, 0, 4);
    ASSERT_EQ(fifo.CopyIn(mono, 6), 0);
    int16_t out[6] = {};
    ASSERT_EQ(fifo.CopyOutAndConvertFloatMonoToInt16Mono(out, 6, &copied), 0);
    // 0.5 x 32767 is 16383.5 and becomes 16383; -0.5 becomes -16383, where rounding down would
    // give -16384. The limit is symmetric, so -1.0 and -7.0 both end at -32767.
    EXPECT_EQ(std::vector<int16_t>(out, out + 6),
              (std::vector<int16_t>{32767, -32767, 16383, -16383, -32767, 0}));

    // Frames of the wrong size are refused without taking anything.
    ASSERT_EQ(fifo.CopyIn(mono, 2), 0);
    EXPECT_EQ(fifo.CopyOutDeinterleavingFloat(left, right, 1, &copied), -1);
    EXPECT_EQ(fifo.CopyOutAndConvertFloatStereoToInt16Stereo(samples, 1, &copied), -1);
    // The count was 6 after the previous conversion, so 0 shows that a refusal is reported here as
    // well as in the status.
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(fifo.Used(), 2);
}

// --- In-place access ------------------------------------------------------------------------

TEST(AVAudioFIFOTest, PointerCallsWorkInPlace)
{
    AVAudioFIFO fifo(4, 0, 4);
    int32_t write = -1;
    auto* put = reinterpret_cast<uint32_t*>(fifo.PutPointer(&write));
    ASSERT_NE(put, nullptr);
    EXPECT_EQ(write, 0);
    // The limit for writing through the pointer in one go; beyond it the storage would end or
    // unread frames would be overwritten.
    EXPECT_EQ(fifo.BiggestFreeBlock(), 4);
    for (uint32_t i = 0; i < 4; i++)
        put[i] = 10 + i;
    // Frames written through the pointer become content only with this call; until then Used does
    // not include them.
    fifo.IncrementPutPointer(4);
    EXPECT_EQ(fifo.Used(), 4);
    // Zero steps change nothing: the full ring stays full.
    fifo.IncrementPutPointer(0);
    fifo.IncrementGetPointer(0);
    EXPECT_EQ(fifo.Used(), 4);

    const auto* get = reinterpret_cast<const uint32_t*>(fifo.GetPointer());
    EXPECT_EQ(get[0], 10u);
    fifo.IncrementGetPointer(3);
    EXPECT_EQ(fifo.Used(), 1);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(fifo.GetPointer()), 13u);
    // A step past the written frames stops at them: the ring is empty, not
    // read beyond.
    fifo.IncrementGetPointer(7);
    EXPECT_EQ(fifo.Used(), 0);
    EXPECT_EQ(fifo.Free(), 4);
    // Moving back over every free frame makes the ring full again.
    fifo.IncrementGetPointer(-9);
    // Only 4 frames were free, so the step of -9 is cut to 4. Reading does not erase, so the old
    // frames reappear, beginning with 10.
    EXPECT_EQ(fifo.Used(), 4);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(fifo.GetPointer()), 10u);
    // Takes back frames already written, here all 4, which leaves the ring empty.
    fifo.IncrementPutPointer(-4);
    EXPECT_EQ(fifo.Used(), 0);

    int32_t read = -1;
    // Equal offsets occur both in a full and in an empty ring, so the first argument has to settle
    // which it is: after 2 the ring counts as full, after 1 as empty. Either offset pointer may be
    // null.
    fifo.NormalizePointers(2, &read, &write);
    EXPECT_EQ(read, write);
    EXPECT_EQ(fifo.Used(), 4);
    fifo.NormalizePointers(1, nullptr, nullptr);
    EXPECT_EQ(fifo.Used(), 0);
    // No CopyOut ran in this test, so the in-place calls alone account for these reads.
    EXPECT_EQ(fifo.GetStatistics().readCalls, 3u);
}

TEST(AVAudioFIFOTest, ClampLimitsToTheRange)
{
    // The arguments are value, low and high, and a value inside the range comes back unchanged.
    EXPECT_EQ(clamp(2.5, -1.0, 1.0), 1.0);
    EXPECT_EQ(clamp(-2.5, -1.0, 1.0), -1.0);
    EXPECT_EQ(clamp(0.25, -1.0, 1.0), 0.25);
    EXPECT_EQ(clamp(0.0, 1.0, -1.0), -1.0); // low above high: high
    EXPECT_EQ(clampf(3.0f, 0.0f, 2.0f), 2.0f);
    EXPECT_EQ(clampf(-3.0f, 0.0f, 2.0f), 0.0f);
}

} // namespace
