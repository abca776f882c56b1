// The 'PBrk' and 'PBro' records of a breakpoint timeline: fixtures written
// from the layout, round trips and damaged input.

#include "engine/partials/NoiseSegment.h"
#include "engine/partials/Partials.h"
#include "engine/shaping/PartialBreakpointArray.h"
#include "framework/UtilityKit/PBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using ByteVector = std::vector<uint8_t>;

// Position() after Flatten is the number of bytes written, so the copy ends there and leaves out
// whatever else the buffer holds. Byte equality in these tests compares such copies.
ByteVector Flat(const PartialBreakpointArray& array)
{
    PBuffer buffer;
    array.Flatten(buffer);
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

ByteVector FlatOptions(const PartialBreakpointArray& array)
{
    PBuffer buffer;
    array.FlattenOptions(buffer);
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

// The position is handed back on failure as well as on success, because callers check both: the
// end of the record after a good read, 0 after a refused one. An empty vector gives a buffer of
// size 0, which is the first cut in the truncation tests.
int Read(PartialBreakpointArray& array, const ByteVector& bytes, int* position = nullptr)
{
    PBuffer buffer(const_cast<uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    const int result = array.Unflatten(buffer);
    if (position)
        *position = buffer.Position();
    return result;
}

int ReadOptions(PartialBreakpointArray& array, const ByteVector& bytes, int* position = nullptr)
{
    PBuffer buffer(const_cast<uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    const int result = array.UnflattenOptions(buffer);
    if (position)
        *position = buffer.Position();
    return result;
}

// A fixture that can't be loaded comes back empty. Tests that need its contents assert on the size
// first, so a wrong path stops them there and not at a later comparison.
ByteVector BreakpointFixture(const char* name)
{
    PBuffer buffer;
    const std::string path = std::string(VAXO_SOURCE_DIR) + "/tests/fixtures/breakpoints/" + name;
    if (buffer.Load(path.c_str()) != 0)
        return {};
    return {buffer.Data(), buffer.Data() + buffer.Size()};
}

// Joins the raw bytes of the interpolation data so that one comparison covers it bit for bit. This
// is stricter than comparing floats: 0.0 and -0.0 differ here, while a NaN equals an identical
// NaN.
ByteVector MorphData(const Partials& p)
{
    ByteVector bytes;
    auto add = [&bytes](const void* data, size_t size) {
        const auto* b = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), b, b + size);
    };
    add(&p.morph_slot_count, sizeof(p.morph_slot_count));
    add(p.morph_values.Data(), sizeof(float) * static_cast<size_t>(p.morph_values.CountItems()));
    add(p.morph_phases.Data(), sizeof(float) * static_cast<size_t>(p.morph_phases.CountItems()));
    add(&p.morph_list_count_1, sizeof(int32_t));
    add(&p.morph_list_count_2, sizeof(int32_t));
    return bytes;
}

// Breakpoints made through the array, so they are the array's, the first
// one included.
Partials* Plain(PartialBreakpointArray& array, std::vector<std::vector<float>> triples,
                float position)
{
    Partials* p = array.AddNewPartials(position, false);
    p->Reset();
    for (const auto& t : triples)
        p->AddPartial(t[0], t[1], t[2]);
    return p;
}

Partials* Noise(PartialBreakpointArray& array, float low, float amplitude, float position)
{
    Partials* p = array.AddNewPartials(position, false);
    p->Reset();
    p->noise_set = 1;
    // The second seed word follows from the low edge, so the two sets of the noise timeline get
    // different seeds: 10.0 gives 10000 and 12.0 gives 12000.
    p->seed = {0x0123456789ABCDEFull, static_cast<uint64_t>(low * 1000.0f)};
    auto* segment = new NoiseSegment;
    // The upper edge is one and a half times the lower: 10 gives a band of 10 to 15, 12 gives 12
    // to 18.
    segment->Init(3, low, low * 1.5f, amplitude);
    segment->partial_count = 12;
    p->AddNoiseSegment(segment, false);
    return p;
}

// Timelines whose breakpoints all belong to the array.
void MakePlainTimeline(PartialBreakpointArray& array)
{
    // Type and distance are set before RenderInterpolationData, since the distance decides which
    // partials are joined. With 0.08, 100 and 104 lie 4 % apart and form a pair, while 200 has no
    // partner near it in the next set.
    array.interpolation_type = 0;
    array.max_partial_distance = 0.08f;
    Plain(array, {{100, 1.0f, 0.25f}, {200, 0.5f, 0.5f}}, 0.0f);
    // The flag is set on the middle set alone, so a round trip that lost it or moved it to a
    // neighbour would show up.
    Plain(array, {{104, 0.5f, 0.75f}}, 0.4f)->keyframe_flag = true;
    Plain(array, {{104, 1.0f, 0.0f}, {300, 0.8f, 0.125f}, {450, 0.1f, 0.0f}}, 1.0f);
    array.RenderInterpolationData(-1);
}

void MakeNoiseTimeline(PartialBreakpointArray& array)
{
    Noise(array, 10.0f, 0.5f, 0.0f);
    Noise(array, 12.0f, 0.25f, 1.0f);
    array.RenderInterpolationData(-1);
}

// One breakpoint has no successor, so there is no pair to interpolate between. This covers the
// lower edge of loops that run over neighbouring sets.
void MakeSingleTimeline(PartialBreakpointArray& array)
{
    Plain(array, {{1, 1.0f, 0.0f}, {2, 0.5f, 0.5f}}, 0.0f);
    array.RenderInterpolationData(-1);
}

TEST(PartialBreakpointArrayRecord, ReadsTheFixture)
{
    const ByteVector bytes = BreakpointFixture("two_keyframes.pbrk");
    ASSERT_FALSE(bytes.empty());
    PartialBreakpointArray array;
    int position = 0;
    ASSERT_EQ(Read(array, bytes, &position), 0);
    EXPECT_EQ(position, static_cast<int>(bytes.size()));
    EXPECT_EQ(array.interpolation_type, 1);
    EXPECT_FLOAT_EQ(array.max_partial_distance, 0.05f);
    ASSERT_EQ(array.breakpoints.CountItems(), 2);
    const Partials& first = *array.breakpoints.ItemAt(0);
    const Partials& last = *array.breakpoints.ItemAt(1);
    EXPECT_EQ(first.keyframe_position, 0.0f);
    EXPECT_TRUE(first.keyframe_flag);
    EXPECT_EQ(last.keyframe_position, 1.0f);
    EXPECT_FALSE(last.keyframe_flag);

    // Recomputed on reading: 100 -> 104 (4 %), 200 ends, 300 begins.
    ASSERT_EQ(first.morph_slot_count, 3);
    EXPECT_EQ(array.GetBiggestInterpolatedSlotCount(), 3);
    const float* v = first.morph_values.Data();
    const float* ph = first.morph_phases.Data();
    // amplitudes, amplitude deltas, frequencies, frequency deltas
    const float expected[4][3] = {
        {1.0f, 0.5f, 0.0f}, {-0.5f, -0.5f, 0.8f}, {100, 200, 300}, {4, 0, 0}};
    // Rows lie 8 floats apart although only 3 slots are used, because slots are laid out in blocks
    // of eight. The frequency of slot 1 is therefore at 2 * 8 + 1 = 17. A partial that ends fades
    // from 0.5 by -0.5 at a constant 200, and one that begins rises from 0 by 0.8 at 300.
    for (int row = 0; row < 4; row++)
        for (int s = 0; s < 3; s++)
            EXPECT_FLOAT_EQ(v[row * 8 + s], expected[row][s]) << row << " " << s;
    EXPECT_FLOAT_EQ(ph[0], 4096.0f);
    EXPECT_FLOAT_EQ(ph[8], 8192.0f);

    // Written back byte for byte.
    EXPECT_EQ(Flat(array), bytes);
}

TEST(PartialBreakpointArrayRecord, OptionsFixture)
{
    const ByteVector bytes = BreakpointFixture("options.pbro");
    ASSERT_EQ(bytes.size(), 20u);
    PartialBreakpointArray array;
    // A breakpoint is in place before the options are read, so the count at the end can show that
    // this reader leaves the breakpoints alone.
    Plain(array, {{1, 1, 0}}, 0.0f);
    array.RenderInterpolationData(-1);
    int position = 0;
    ASSERT_EQ(ReadOptions(array, bytes, &position), 0);
    EXPECT_EQ(position, 20);
    EXPECT_EQ(array.interpolation_type, 0);
    EXPECT_FLOAT_EQ(array.max_partial_distance, 0.1f);
    EXPECT_EQ(FlatOptions(array), bytes);
    EXPECT_EQ(array.breakpoints.CountItems(), 1); // options alone
}

using Maker = void (*)(PartialBreakpointArray&);

// The name becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits or underscores, as GoogleTest requires.
struct TimelineCase {
    const char* name;
    Maker make;
};

const TimelineCase kTimelines[] = {
    {"Plain", MakePlainTimeline},
    {"Noise", MakeNoiseTimeline},
    {"Single", MakeSingleTimeline},
};

class Records : public ::testing::TestWithParam<TimelineCase>
{
};

TEST_P(Records, RoundTripIsByteIdentical)
{
    PartialBreakpointArray source;
    GetParam().make(source);
    const ByteVector written = Flat(source);
    PartialBreakpointArray copy;
    ASSERT_EQ(Read(copy, written), 0);
    EXPECT_EQ(Flat(copy), written);
    EXPECT_EQ(copy.interpolation_type, source.interpolation_type);
    // Exact equality is right here, since the float is stored as its bits and not converted on the
    // way.
    EXPECT_EQ(copy.max_partial_distance, source.max_partial_distance);
    EXPECT_EQ(copy.GetBiggestInterpolatedSlotCount(), source.GetBiggestInterpolatedSlotCount());
    ASSERT_EQ(copy.breakpoints.CountItems(), source.breakpoints.CountItems());
    for (int k = 0; k < source.breakpoints.CountItems(); k++) {
        const Partials& a = *source.breakpoints.ItemAt(k);
        const Partials& b = *copy.breakpoints.ItemAt(k);
        EXPECT_EQ(a.keyframe_position, b.keyframe_position) << k;
        EXPECT_EQ(a.keyframe_flag, b.keyframe_flag) << k;
        // Holds only because the makers render the source before it is written; the copy gets its
        // interpolation data while it is being read.
        EXPECT_EQ(MorphData(a), MorphData(b)) << k;
    }

    // The options record is checked on its own with a fresh array, so nothing read from the full
    // record can stand in for it.
    PartialBreakpointArray options;
    ASSERT_EQ(ReadOptions(options, FlatOptions(source)), 0);
    EXPECT_EQ(FlatOptions(options), FlatOptions(source));
}

// A damaged record fails and leaves the target (an owner's set and one
// breakpoint of the array's) and the buffer position as they were, or it is
// read into a timeline that is consistent and writes itself back.
void CheckDamaged(const ByteVector& bytes, const std::string& what)
{
    // Declared before the target so that it is destroyed after it: the array holds a pointer to
    // this local set for its whole life.
    Partials own;
    own.keyframe_flag = true;
    PartialBreakpointArray target;
    target.breakpoints.AddItem(&own);
    Plain(target, {{3, 0.5f, 0}}, 0.5f);
    target.RenderInterpolationData(-1);
    const ByteVector before = Flat(target);
    // Starts at a value no read leaves behind, so a 0 after a failure really comes from the
    // buffer.
    int position = -1;
    const int result = Read(target, bytes, &position);
    // A failed ASSERT leaves only this function, so the calling loop goes on with its next case.
    // The text in what tells the cases apart.
    ASSERT_TRUE(result == 0 || result == -1) << what;
    if (result == -1) {
        EXPECT_EQ(position, 0) << what;
        EXPECT_EQ(Flat(target), before) << what;
        EXPECT_EQ(target.breakpoints.ItemAt(0), &own) << what;
        return;
    }
    const int biggest = target.GetBiggestInterpolatedSlotCount();
    // Stops before the last breakpoint, which has no next one to interpolate to. The size check
    // rounds the slots up to blocks of eight with four rows each: 3 slots need 32 floats, 9 need
    // 64.
    for (int k = 0; k + 1 < target.breakpoints.CountItems(); k++) {
        const Partials* p = target.breakpoints.ItemAt(k);
        ASSERT_NE(p, nullptr) << what;
        EXPECT_LE(p->morph_slot_count, biggest) << what;
        EXPECT_GE(p->morph_values.CountItems(), (p->morph_slot_count + 7) / 8 * 32) << what;
    }
    if (!target.breakpoints.IsEmpty()) {
        Partials voice;
        // The voice is set up for the biggest slot count of the whole timeline, so no pair may
        // produce more partials than that. The positions include -1 and 2, which lie outside the
        // usual range of 0 to 1.
        voice.SetupAndClear(target.breakpoints.ItemAt(0), biggest);
        for (float x : {-1.0f, 0.0f, 0.5f, 1.0f, 2.0f}) {
            target.InterpolateIntoNext(x, voice, true);
            EXPECT_LE(voice.count, biggest) << what;
        }
    }
    // The written form is compared with its own second reading and not with the damaged input,
    // because an accepted record need not be written back in the form it came in.
    const ByteVector written = Flat(target);
    PartialBreakpointArray again;
    ASSERT_EQ(Read(again, written), 0) << what;
    EXPECT_EQ(Flat(again), written) << what;
}

TEST_P(Records, TruncatedRecordsFailCleanly)
{
    PartialBreakpointArray source;
    GetParam().make(source);
    const ByteVector valid = Flat(source);
    PBuffer last;
    source.breakpoints.LastItem()->Flatten(last);
    // Before the last breakpoint's record a cut always loses a whole record;
    // inside it the 'Part' reader may take an older, shorter form.
    const size_t lastStart = valid.size() - static_cast<size_t>(last.Position());
    for (size_t cut = 0; cut < valid.size(); cut++) {
        const ByteVector bytes(valid.begin(), valid.begin() + static_cast<long>(cut));
        CheckDamaged(bytes, "cut at " + std::to_string(cut));
        if (cut < lastStart) {
            PartialBreakpointArray target;
            EXPECT_EQ(Read(target, bytes), -1) << cut;
        }
    }
}

TEST_P(Records, FlippedBytesFailCleanly)
{
    PartialBreakpointArray source;
    GetParam().make(source);
    const ByteVector valid = Flat(source);
    for (size_t at = 0; at < valid.size(); at++) {
        // The first mask changes a value by one, the second inverts the byte. A count of 3 thus
        // becomes 2 or, in its lowest byte, 252. No outcome is demanded for a flip, since many
        // changed values are still valid; CheckDamaged accepts either result and tests what
        // follows from it.
        for (uint8_t mask : {uint8_t{0x01}, uint8_t{0xFF}}) {
            ByteVector bytes = valid;
            bytes[at] ^= mask;
            CheckDamaged(bytes, "flip " + std::to_string(mask) + " at " + std::to_string(at));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PartialBreakpointArrayRecord, Records, ::testing::ValuesIn(kTimelines),
                         [](const ::testing::TestParamInfo<TimelineCase>& caseInfo) {
                             return caseInfo.param.name;
                         });

// Builds the 24 bytes in front of the breakpoints by hand, lowest byte first whatever the host's
// byte order, so the expectation doesn't depend on the writer under test. A count of -1 becomes
// four bytes of 0xFF.
ByteVector Header(uint32_t tag, int32_t version, int32_t count)
{
    ByteVector bytes;
    auto word = [&bytes](uint32_t v) {
        for (int k = 0; k < 4; k++)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    word(tag);
    word(static_cast<uint32_t>(version));
    word(1);          // type
    word(0x3D4CCCCD); // 0.05f
    word(0);
    word(static_cast<uint32_t>(count));
    return bytes;
}

struct HostileCase {
    const char* name;
    ByteVector bytes;
};

class Hostile : public ::testing::TestWithParam<HostileCase>
{
};

TEST_P(Hostile, RefusedWithoutChange)
{
    CheckDamaged(GetParam().bytes, GetParam().name);
    // CheckDamaged would also accept a successful read, so the refusal itself is demanded here, on
    // an empty array.
    PartialBreakpointArray target;
    EXPECT_EQ(Read(target, GetParam().bytes), -1);
}

// Bytes after the header let the reader get past it, so a bad count or breakpoint is met with data
// still left in the buffer. Only the added bytes get the fill value.
ByteVector WithPadding(ByteVector bytes, size_t padding)
{
    bytes.resize(bytes.size() + padding, 0xAB);
    return bytes;
}

// The tag and version cases have a count of 0, which with the right tag and version is a complete
// empty timeline. Only the changed field can therefore cause the refusal.
const HostileCase kHostile[] = {
    {"OptionsTag", Header(0x5042726F, 1, 0)},
    {"PartTag", Header(0x50617274, 1, 0)},
    {"VersionZero", Header(0x5042726B, 0, 0)},
    {"VersionTwo", Header(0x5042726B, 2, 0)},
    {"NegativeCount", Header(0x5042726B, 1, -1)},
    {"HugeCount", WithPadding(Header(0x5042726B, 1, INT_MAX), 64)},
    {"CountBeyondBytes", WithPadding(Header(0x5042726B, 1, 9), 64)},
    {"GarbageBreakpoint", WithPadding(Header(0x5042726B, 1, 1), 64)},
    {"ShortHeader", ByteVector{0x6B, 0x72, 0x42, 0x50, 1, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(PartialBreakpointArrayRecord, Hostile, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<HostileCase>& caseInfo) {
                             return caseInfo.param.name;
                         });

TEST(PartialBreakpointArrayRecord, EmptyTimelineRoundTrips)
{
    PartialBreakpointArray empty;
    const ByteVector written = Flat(empty);
    // Also pins the values of a new array: interpolation type 1 and distance 0.05.
    EXPECT_EQ(written, Header(0x5042726B, 1, 0));
    PartialBreakpointArray copy;
    // The target starts with a breakpoint to show that reading a count of 0 replaces the old
    // timeline and does not merely add nothing to it.
    Plain(copy, {{1, 1, 0}}, 0.0f);
    ASSERT_EQ(Read(copy, written), 0);
    EXPECT_TRUE(copy.breakpoints.IsEmpty());
    EXPECT_EQ(Flat(copy), written);
}

TEST(PartialBreakpointArrayRecord, DamagedOptionsFailCleanly)
{
    const ByteVector valid = BreakpointFixture("options.pbro");
    ASSERT_EQ(valid.size(), 20u);
    auto check = [](const ByteVector& bytes, const std::string& what) {
        PartialBreakpointArray target;
        // Both values differ from those of a new array, so a refused read that reset or partly
        // filled the target would be noticed.
        target.interpolation_type = 7;
        target.max_partial_distance = 0.25f;
        int position = -1;
        const int result = ReadOptions(target, bytes, &position);
        ASSERT_TRUE(result == 0 || result == -1) << what;
        if (result == -1) {
            EXPECT_EQ(position, 0) << what;
            EXPECT_EQ(target.interpolation_type, 7) << what;
            EXPECT_EQ(target.max_partial_distance, 0.25f) << what;
        } else {
            EXPECT_EQ(position, 20) << what;
        }
    };
    // Every shorter length must fail, unlike in the breakpoint record, where a cut inside the last
    // set may still be readable.
    for (size_t cut = 0; cut < valid.size(); cut++) {
        const ByteVector bytes(valid.begin(), valid.begin() + static_cast<long>(cut));
        check(bytes, "cut at " + std::to_string(cut));
        PartialBreakpointArray target;
        EXPECT_EQ(ReadOptions(target, bytes), -1) << cut;
    }
    for (size_t at = 0; at < valid.size(); at++) {
        ByteVector bytes = valid;
        bytes[at] ^= 0xFF;
        check(bytes, "flip at " + std::to_string(at));
        // Bytes 0 to 7 are tag and version, so a flip there is refused; bytes 8 to 19 are accepted
        // with whatever value results.
        PartialBreakpointArray target;
        // Tag and version are checked; the rest is taken as it comes.
        EXPECT_EQ(ReadOptions(target, bytes), at < 8 ? -1 : 0) << at;
    }
    PartialBreakpointArray target;
    // The two record types are not interchangeable: the options reader refuses a full timeline by
    // its tag.
    EXPECT_EQ(ReadOptions(target, BreakpointFixture("two_keyframes.pbrk")), -1);
}

} // namespace
