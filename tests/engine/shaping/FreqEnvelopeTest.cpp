// Spectral envelope: the 'FEnv' record, the constant reset and assignment
// into existing storage.

#include "engine/shaping/FreqEnvelope.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

// Little-endian record bytes, written field by field from the layouts.
struct EnvelopeBytes {
    // Bytes gathered so far, in stream order. The helpers only append, so the order of calls is
    // the layout of the record.
    std::vector<uint8_t> data;
    void U32(uint32_t v)
    {
        // Shifts rather than a memory copy, so the result does not depend on the host's byte
        // order: 0x46456E76 is appended as 76 6E 45 46.
        for (int k = 0; k < 4; k++)
            data.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    // The bit pattern is kept exactly, which lets the tests compare floats as bytes.
    void F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
    void U64(uint64_t v)
    {
        // Low word first, so the eight bytes together are little-endian as well.
        U32(static_cast<uint32_t>(v));
        U32(static_cast<uint32_t>(v >> 32));
    }
};

struct Point {
    float x, y, z;
    int32_t type;
};

// 'Mcrv': tag, version 1, count, points, randomised flag, count, density,
// amount, damping, two seed words.
void Mcrv(EnvelopeBytes& b, const std::vector<Point>& points, bool randomized = false,
          int32_t count = 0, int32_t density = 1, uint64_t seed0 = 0, uint64_t seed1 = 0)
{
    b.U32(0x4D637276);
    b.I32(1);
    // The count is taken from the list, so a record built here always agrees with the points that
    // follow it.
    b.I32(static_cast<int32_t>(points.size()));
    // 16 bytes per point: three floats and the type word.
    for (const Point& p : points) {
        b.F32(p.x);
        b.F32(p.y);
        b.F32(p.z);
        b.I32(p.type);
    }
    b.I32(randomized ? 1 : 0);
    b.I32(count);
    b.I32(density);
    b.F32(0.5f);
    b.F32(0.25f);
    b.U64(seed0);
    b.U64(seed1);
}

// Writes 20 bytes: tag at 0, version at 4, mapping at 8, position at 12, selection at 16. The
// curve record has to follow directly, and the offsets used in the tests below rely on this.
void FEnvHeader(EnvelopeBytes& b, int32_t mapping, float position, uint32_t selected)
{
    b.U32(0x46456E76);
    b.U32(1);
    b.I32(mapping);
    b.F32(position);
    b.U32(selected);
}

// Type 6 in the second point is what the field test expects to read as CurveExponentialDown.
const std::vector<Point> kTwoPoints = {{0.0f, 0.5f, 1.0f, 0}, {8.0f, 0.25f, 2.0f, 6}};

// The record is 100 bytes long: 20 of header, 12 of curve tag, version and count, 32 for two
// points, and 36 from the randomised flag to the seeds.
std::vector<uint8_t> SampleRecord()
{
    EnvelopeBytes b;
    FEnvHeader(b, 3, 0.25f, 1);
    Mcrv(b, kTwoPoints, true, 9, 2, 0x1234, 0x5678);
    return b.data;
}

std::vector<uint8_t> FlattenedEnvelope(const FreqEnvelope& envelope)
{
    PBuffer buffer;
    // Must be an EXPECT: the fatal ASSERT macros return without a value and so do not compile in a
    // function that returns one.
    EXPECT_EQ(envelope.Flatten(buffer), 0);
    // Copies the written part out, since the buffer ends with this function.
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

// A recognisable envelope, to see that a refused read changes nothing.
FreqEnvelope EnvelopeMarker()
{
    FreqEnvelope envelope;
    envelope.curve.ResetTo(1.0f, 7.0f, 1.0f, CurveExponential);
    envelope.freq_mapping = FreqMappingHarmonic;
    envelope.position = 0.75f;
    envelope.selected = true;
    return envelope;
}

// The count is asserted first because points[0] is read next. A fatal failure leaves only this
// helper; the calling test goes on.
void ExpectEnvelopeMarker(const FreqEnvelope& envelope)
{
    ASSERT_EQ(envelope.curve.points.CountItems(), 1);
    EXPECT_EQ(envelope.curve.points[0].y, 7.0f);
    EXPECT_EQ(envelope.freq_mapping, FreqMappingHarmonic);
    EXPECT_EQ(envelope.position, 0.75f);
    EXPECT_TRUE(envelope.selected);
}

} // namespace

TEST(FreqEnvelopeRecord, ReadsTheFieldsOfTheLayout)
{
    std::vector<uint8_t> bytes = SampleRecord();
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    FreqEnvelope envelope;
    ASSERT_EQ(envelope.Unflatten(buffer), 0);
    // The read must end exactly behind the last seed word, neither short of it nor beyond.
    EXPECT_EQ(buffer.Position(), static_cast<int>(bytes.size()));
    EXPECT_EQ(envelope.freq_mapping, FreqMappingHarmonic);
    EXPECT_EQ(envelope.position, 0.25f);
    EXPECT_TRUE(envelope.selected);
    ASSERT_EQ(envelope.curve.points.CountItems(), 2);
    EXPECT_EQ(envelope.curve.points[1].x, 8.0f);
    EXPECT_EQ(envelope.curve.points[1].type, CurveExponentialDown);
    EXPECT_TRUE(envelope.curve.randomized);
    EXPECT_EQ(envelope.curve.random_values.CountItems(), 9);
}

TEST(FreqEnvelopeRecord, RoundTripIsByteIdentical)
{
    const std::vector<uint8_t> bytes = SampleRecord();
    std::vector<uint8_t> copy = bytes;
    PBuffer buffer(copy.data(), static_cast<int>(copy.size()));
    FreqEnvelope envelope;
    ASSERT_EQ(envelope.Unflatten(buffer), 0);
    EXPECT_EQ(FlattenedEnvelope(envelope), bytes);
    // The tag reads "vnEF" in the stream.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "vnEF");
}

TEST(FreqEnvelopeRecord, KeepsAnUnknownMappingAndReadsAnyNonZeroSelectionAsTrue)
{
    EnvelopeBytes b;
    // 0x100 has a zero low byte, so a reader that looked at that byte alone would take the
    // selection for false.
    FEnvHeader(b, 7, 0.5f, 0x100);
    Mcrv(b, kTwoPoints);
    PBuffer buffer(b.data.data(), static_cast<int>(b.data.size()));
    FreqEnvelope envelope;
    ASSERT_EQ(envelope.Unflatten(buffer), 0);
    EXPECT_EQ(static_cast<int32_t>(envelope.freq_mapping), 7);
    EXPECT_TRUE(envelope.selected);
    // Written back as 1.
    const std::vector<uint8_t> written = FlattenedEnvelope(envelope);
    // Guards the iterators below, which reach to offset 20.
    ASSERT_GE(written.size(), 20u);
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 16, written.begin() + 20),
              (std::vector<uint8_t>{1, 0, 0, 0}));
}

TEST(FreqEnvelopeRecord, RefusesEveryTruncationUnchanged)
{
    const std::vector<uint8_t> bytes = SampleRecord();
    // Tries each proper prefix, from 0 to 99 bytes, so the cut falls on field borders as well as
    // inside fields.
    for (size_t length = 0; length < bytes.size(); length++) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
        PBuffer buffer(cut.data(), static_cast<int>(cut.size()));
        FreqEnvelope envelope = EnvelopeMarker();
        EXPECT_EQ(envelope.Unflatten(buffer), -1);
        // A refused read also has to put the position back to the start, even if the cut comes
        // late in the record.
        EXPECT_EQ(buffer.Position(), 0);
        ExpectEnvelopeMarker(envelope);
    }
}

// Flipping all bits of one byte: the tags, versions and the point count
// must be refused; any other byte is data and reads back as written, but
// for the two flags, which are written back as 1.
TEST(FreqEnvelopeRecord, FlippedBytesAreRefusedOrReadBack)
{
    const std::vector<uint8_t> bytes = SampleRecord();
    // Offsets 28 to 31 hold the point count. Flipping its lowest byte turns 2 into 253, far more
    // points than the remaining bytes can hold; flipping the highest makes it negative.
    auto refused = [](size_t offset) {
        return offset < 8                        // tag, version
               || (offset >= 20 && offset < 32); // curve tag, version, count
    };
    // 20 header bytes, 12 up to the end of the point count and two points of 16 bytes: offset 64.
    const size_t randomizedWord = 20 + 12 + 16 * 2;
    for (size_t offset = 0; offset < bytes.size(); offset++) {
        SCOPED_TRACE(offset);
        std::vector<uint8_t> flipped = bytes;
        flipped[offset] ^= 0xFF;
        PBuffer buffer(flipped.data(), static_cast<int>(flipped.size()));
        FreqEnvelope envelope = EnvelopeMarker();
        const int status = envelope.Unflatten(buffer);
        if (refused(offset)) {
            EXPECT_EQ(status, -1);
            EXPECT_EQ(buffer.Position(), 0);
            ExpectEnvelopeMarker(envelope);
            continue;
        }
        ASSERT_EQ(status, 0);
        std::vector<uint8_t> expected = flipped;
        // Flipping one byte of the word 1 gives 0xFE or, for the next byte, 0xFF01, but never 0,
        // so the flag still reads as true.
        if (offset >= 16 && offset < 20)
            expected = bytes; // the selection word stays non-zero: 1
        if (offset >= randomizedWord && offset < randomizedWord + 4)
            expected = bytes; // likewise the randomised flag
        EXPECT_EQ(FlattenedEnvelope(envelope), expected);
    }
}

TEST(FreqEnvelope, ResetToMakesAConstantCurve)
{
    FreqEnvelope envelope = EnvelopeMarker();
    // Set beforehand so that the check below shows the reset clearing it; the marker's own curve
    // is not relied on for that.
    envelope.curve.randomized = true;
    envelope.ResetTo(0.3f);
    ASSERT_EQ(envelope.curve.points.CountItems(), 1);
    const CurvePoint& point = envelope.curve.points[0];
    EXPECT_EQ(point.x, 0.0f);
    EXPECT_EQ(point.y, 0.3f);
    EXPECT_EQ(point.z, 1.0f);
    EXPECT_EQ(point.type, CurveExponentialConnected);
    EXPECT_FALSE(envelope.curve.randomized);
    // Positions on both sides of the only point, at x = 0, must give its value unchanged, hence
    // the exact comparison.
    EXPECT_EQ(envelope.GetValue(-5.0f), 0.3f);
    EXPECT_EQ(envelope.GetValue(5000.0f), 0.3f);
}

TEST(FreqEnvelope, AssignmentIntoFittingStorageAllocatesNothing)
{
    std::vector<uint8_t> bytes = SampleRecord();
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    FreqEnvelope source;
    ASSERT_EQ(source.Unflatten(buffer), 0);
    FreqEnvelope target;
    target = source; // warm-up: takes storage
    const CurvePoint* points = target.curve.points.Data();
    const float* values = target.curve.random_values.Data();

    // Only values change here, not the number of points or random values, so the storage from the
    // first assignment still fits.
    source.curve.points[0].y = 0.125f;
    source.position = 0.5f;
    {
        // The scope encloses just the assignment and its check, keeping the setup out of the
        // count.
        test_support::AllocationScope scope;
        target = source;
        EXPECT_EQ(scope.Count(), 0u);
    }
    // TArray keeps plain values in C-heap blocks that the counter does not
    // see; unchanged blocks show that none was taken.
    EXPECT_EQ(target.curve.points.Data(), points);
    EXPECT_EQ(target.curve.random_values.Data(), values);
    EXPECT_EQ(target.curve.points[0].y, 0.125f);
    EXPECT_EQ(target.position, 0.5f);
    EXPECT_EQ(target.curve.random_values.CountItems(), 9);
    // The last element is compared to show that the values were copied to the end of the array.
    EXPECT_EQ(target.curve.random_values[8], source.curve.random_values[8]);
    EXPECT_EQ(target.curve.density, 2);
    EXPECT_EQ(target.curve.random_seed.s1, 0x5678u);
}
