// The 'Part' record of a partial set: layout, round trips, older forms and
// damaged input.

#include "engine/partials/NoiseSegment.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/support/NonFinite.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

using ByteVector = std::vector<uint8_t>;

// Little-endian record bytes written field by field; At() checks that a field
// starts at the offset the layout gives it.
struct PartialsBytes {
    ByteVector data;
    // Adds no bytes. It compares the bytes written so far with the expected offset, so a field of
    // the wrong width is reported at the next At() and not only as a mismatch of the whole record.
    PartialsBytes& At(size_t offset)
    {
        EXPECT_EQ(data.size(), offset);
        return *this;
    }
    PartialsBytes& Raw(std::initializer_list<uint8_t> bytes)
    {
        data.insert(data.end(), bytes);
        return *this;
    }
    // Shifting makes the low byte come first whatever the host's byte order: 0x50617274 is written
    // as 74 72 61 50.
    PartialsBytes& U32(uint32_t v)
    {
        for (int k = 0; k < 4; k++)
            data.push_back(static_cast<uint8_t>(v >> (8 * k)));
        return *this;
    }
    PartialsBytes& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    // The bits are copied, not the value converted, so a NaN or an infinity gets into a record
    // exactly as given.
    PartialsBytes& F32(float v) { return U32(std::bit_cast<uint32_t>(v)); }
    PartialsBytes& U64(uint64_t v)
    {
        for (int k = 0; k < 8; k++)
            data.push_back(static_cast<uint8_t>(v >> (8 * k)));
        return *this;
    }
};

// GoldenLayout never sets a seed, so these are the two words a set must hold after Reset. Other
// records store them to show that the seed is read back.
constexpr uint64_t kSeed0 = 0x1969FEB6969FEB24ull;
constexpr uint64_t kSeed1 = 0x000BABE2001DEC17ull;

// The write position after Flatten is taken as the record's length, so only the bytes written are
// returned, whatever the buffer's own size.
ByteVector Flat(const Partials& p)
{
    PBuffer buffer;
    p.Flatten(buffer);
    return {buffer.Data(), buffer.Data() + buffer.Position()};
}

// Returns what Unflatten returns, 0 or -1 in these tests. The position is handed out after a
// failure too, because a refused record must leave it at 0. The const_cast is there because the
// buffer is built on a non-const pointer, while the bytes are only meant to be read.
int Read(Partials& p, const ByteVector& bytes, int* position = nullptr)
{
    PBuffer buffer(const_cast<uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    const int result = p.Unflatten(buffer);
    if (position)
        *position = buffer.Position();
    return result;
}

// The segment is allocated here, and callers pass it straight to AddNoiseSegment without deleting
// it. The points are pairs of frequency and amplitude, kept in the order given.
NoiseSegment* Segment(std::initializer_list<std::pair<float, float>> points, int partials)
{
    auto* segment = new NoiseSegment;
    for (const auto& [f, a] : points)
        segment->points.AddItem({f, a});
    segment->partial_count = partials;
    return segment;
}

// A noise set of two bands, rendered.
void MakeNoiseSet(Partials& p, int partials = 40)
{
    p.Reset();
    p.noise_set = 1;
    // A fixed seed makes each call render the same partials, so sets built in different tests can
    // be compared bit by bit.
    p.seed = {0x0123456789ABCDEFull, 0x0FEDCBA987654321ull};
    p.AddNoiseSegment(Segment({{2.0f, 0.5f}, {3.0f, 1.0f}, {6.0f, 0.25f}}, partials), false);
    // The second band gets half as many partials as the first, so a call with 300 renders 300 +
    // 150 = 450 and the default of 40 renders 60.
    p.AddNoiseSegment(Segment({{10.0f, 0.1f}, {12.0f, 0.1f}}, partials / 2), false);
    p.RenderNoiseSegmentsToPartials();
}

// A plain set with a noise segment beside its partials.
void MakePlainSet(Partials& p)
{
    // Fields are set to values other than the ones a reader falls back on. Where this set is the
    // target of a read, a field that was wrongly kept or wrongly changed then shows up. The tests
    // of refused records rely on its three partials.
    p.Reset();
    p.harmonic_mode = 0;
    p.editor_setting = 12.5f;
    p.keyframe_position = 0.25f;
    p.keyframe_flag = true;
    p.AddPartial(110.0f, 0.5f, 0.25f);
    p.AddPartial(220.0f, 0.25f, 0.5f, false, false, true);
    p.AddPartial(330.0f, 0.125f, 0.0f);
    p.AddNoiseSegment(Segment({{100.0f, 0.5f}, {200.0f, 0.5f}}, 12), false);
    p.RecalculateAmplitudes();
}

TEST(PartialsRecord, GoldenLayout)
{
    Partials p;
    p.Reset();
    // Makes the base frequency custom, so that 220 and not 1 is stored at offset 12.
    p.SetCustomFrequency(true, 220.0f, 44100.0f);
    p.editor_setting = 100.0f;
    p.keyframe_position = 0.5f;
    p.keyframe_flag = true;
    p.AddPartial(1.0f, 0.5f, 0.25f);
    p.AddPartial(3.0f, 1.0f, 0.0f, true); // generated: not written
    p.AddPartial(2.0f, 0.25f, 0.5f);
    p.AddNoiseSegment(Segment({{1.5f, 0.75f}, {2.5f, 0.5f}}, 30), false);

    PartialsBytes b;
    b.At(0).Raw({0x74, 0x72, 0x61, 0x50}); // 'Part'
    b.At(4).I32(2);                        // version
    b.At(8).I32(0);                        // waveform kind
    b.At(12).F32(220.0f);                  // custom base frequency
    b.At(16).U64(kSeed0);
    b.At(24).U64(kSeed1);
    b.At(32).I32(1);        // harmonic mode
    b.At(36).F32(100.0f);   // editor setting
    b.At(40).F32(0.5f);     // keyframe position
    b.At(44).I32(1);        // keyframe flag
    b.At(48).I32(0);        // noise set
    b.At(52).I32(0).I32(0); // reserved
    b.At(60).F32(0.0f).F32(0.0f).F32(0.0f);
    b.At(72).I32(1); // noise segments
    // A segment takes 36 bytes up to and including its point count, then 8 bytes for each point.
    // With two points that is 52, which puts the partial count at 76 + 52 = 128.
    b.At(76).Raw({0x67, 0x65, 0x53, 0x4E}).I32(1).I32(0).I32(30).I32(0).I32(0).F32(0).F32(0);
    b.I32(2).F32(1.5f).F32(0.75f).F32(2.5f).F32(0.5f);
    // Three partials were added but two are counted, because the generated one is left out. The
    // partial with frequency 2 therefore comes back at index 1.
    b.At(128).I32(2); // partials
    b.At(132).F32(1.0f).F32(0.5f).F32(0.25f);
    b.At(144).F32(2.0f).F32(0.25f).F32(0.5f);
    // Checks only the total length: 132 plus two triples of 12 bytes.
    b.At(156);
    EXPECT_EQ(Flat(p), b.data);

    // The read starts from the bytes built by hand, not from Flatten's output, so an error made
    // alike in writing and reading can't hide.
    Partials read;
    int position = 0;
    ASSERT_EQ(Read(read, b.data, &position), 0);
    EXPECT_EQ(position, 156);
    ASSERT_EQ(read.count, 2);
    EXPECT_EQ(read.partial_records.CountItems(), 2);
    EXPECT_EQ(read.GetFrequency(1), 2.0f);
    EXPECT_EQ(read.GetAmplitude(1), 0.25f);
    EXPECT_EQ(read.GetPhaseInternal(1), 0.5f);
    EXPECT_FALSE(read.partial_records[1].selected);
    EXPECT_TRUE(read.custom_frequency);
    EXPECT_EQ(read.base_frequency, 220.0f);
    EXPECT_EQ(read.seed.s0, kSeed0);
    EXPECT_EQ(read.seed.s1, kSeed1);
    EXPECT_EQ(read.keyframe_position, 0.5f);
    EXPECT_TRUE(read.keyframe_flag);
    // The factor is not stored. Reading has to work it out again from the partials it kept, 0.5 +
    // 0.25 = 0.75.
    EXPECT_FLOAT_EQ(read.one_per_sum_of_amplitudes, 1.0f / 0.75f);
    ASSERT_EQ(read.noise_segments.CountItems(), 1);
    EXPECT_EQ(read.noise_segments.ItemAt(0)->partial_count, 30);
}

// Covers a plain set, a noise set whose partials are regenerated, and a freshly constructed one.
// Comparing the bytes alone would miss state that is not written, so the partials are compared
// through the getters as well.
TEST(PartialsRecord, RoundTripsAreByteIdentical)
{
    for (int kind = 0; kind < 3; kind++) {
        Partials p;
        if (kind == 0)
            MakePlainSet(p);
        else if (kind == 1)
            MakeNoiseSet(p);
        // kind 2: a fresh set, no noise segments
        const ByteVector first = Flat(p);
        Partials read;
        int position = 0;
        ASSERT_EQ(Read(read, first, &position), 0) << kind;
        EXPECT_EQ(position, static_cast<int>(first.size())) << kind;
        EXPECT_EQ(Flat(read), first) << kind;
        EXPECT_EQ(read.count, p.count) << kind;
        EXPECT_EQ(read.harmonic_mode, p.harmonic_mode) << kind;
        EXPECT_EQ(read.editor_setting, p.editor_setting) << kind;
        EXPECT_EQ(read.noise_segments.CountItems(), p.noise_segments.CountItems()) << kind;
        for (int i = 0; i < p.count; i++) {
            EXPECT_EQ(read.GetFrequency(i), p.GetFrequency(i)) << kind << " " << i;
            EXPECT_EQ(read.GetAmplitude(i), p.GetAmplitude(i)) << kind << " " << i;
            EXPECT_EQ(read.GetPhaseInternal(i), p.GetPhaseInternal(i)) << kind << " " << i;
        }
    }
}

TEST(PartialsRecord, NoiseSetRegeneratesBitIdenticallyFromItsSeed)
{
    Partials p;
    // 300 partials in the first band and 150 in the second.
    MakeNoiseSet(p, 300);
    ASSERT_EQ(p.count, 450);
    // Header 76, two segments of 36, five points of 8 and the count of 4 make 192 bytes. 450
    // stored triples would have added 5400.
    const ByteVector bytes = Flat(p);
    // Only the header, the segments and a partial count of 0: no triples.
    EXPECT_EQ(bytes.size(), 76u + 2 * 36 + 5 * 8 + 4u);

    Partials fresh; // 100 harmonics of its own until it reads the record
    ASSERT_EQ(Read(fresh, bytes), 0);
    ASSERT_EQ(fresh.count, p.count);
    // Whole blocks are compared, not single partials. memcmp is stricter than comparing floats, as
    // it also tells 0.0 from -0.0.
    const size_t floats = static_cast<size_t>(p.BlockCount() * Partials::kBlockFloats);
    EXPECT_EQ(std::memcmp(fresh.simd.Data(), p.simd.Data(), floats * sizeof(float)), 0);
    for (int i = 0; i < p.count; i++) {
        EXPECT_TRUE(fresh.partial_records[i].noise_partial) << i;
        EXPECT_FALSE(fresh.partial_records[i].selected) << i;
    }
    EXPECT_EQ(fresh.seed.s0, p.seed.s0);
    EXPECT_EQ(fresh.seed.s1, p.seed.s1);
}

TEST(PartialsRecord, VersionOneTakesDefaultsForLaterFields)
{
    PartialsBytes b;
    // The version 1 header has no keyframe, noise set or reserved fields, so the segment count is
    // at offset 40, where version 2 keeps the keyframe position.
    b.At(0).U32(0x50617274).I32(1).I32(0).F32(1.0f).U64(5).U64(6);
    b.At(32).I32(0).F32(50.0f);
    b.At(40).I32(0); // noise segments
    b.At(44).I32(1).F32(300.0f).F32(0.5f).F32(-0.25f);

    Partials p;
    // These three fields are not in a version 1 record. They are set beforehand to show that
    // reading resets them and doesn't leave the old values standing.
    p.keyframe_position = 0.75f;
    p.keyframe_flag = true;
    p.noise_set = 1;
    ASSERT_EQ(Read(p, b.data), 0);
    EXPECT_EQ(p.harmonic_mode, 0);
    EXPECT_EQ(p.editor_setting, 50.0f);
    EXPECT_EQ(p.keyframe_position, 0.0f);
    EXPECT_FALSE(p.keyframe_flag);
    EXPECT_EQ(p.noise_set, 0);
    EXPECT_FALSE(p.custom_frequency);
    EXPECT_EQ(p.seed.s0, 5u);
    ASSERT_EQ(p.count, 1);
    EXPECT_EQ(p.GetFrequency(0), 300.0f);
    EXPECT_EQ(p.GetPhaseInternal(0), 0.75f); // a negative phase folds into the cycle
}

TEST(PartialsRecord, BaseFrequencyOtherThanOneIsCustom)
{
    // The comparison with 1 is exact: 0.99999994f is the float just below 1 and already counts as
    // custom. Zero is custom as well and is kept as stored.
    struct Case {
        float stored;
        bool custom;
    } cases[] = {{1.0f, false}, {0.0f, true}, {440.0f, true}, {0.99999994f, true}};
    for (const Case& c : cases) {
        Partials source;
        ByteVector bytes = Flat(source);
        // Patches the base frequency, which is at offset 12 of the header.
        std::memcpy(bytes.data() + 12, &c.stored, 4);
        Partials p;
        ASSERT_EQ(Read(p, bytes), 0);
        EXPECT_EQ(p.custom_frequency, c.custom) << c.stored;
        EXPECT_EQ(p.base_frequency, c.stored) << c.stored;
    }
}

TEST(PartialsRecord, PhasesAreStoredInCycles)
{
    Partials module;
    MakePlainSet(module);
    Partials voice;
    // The voice copy holds its phases in another unit. Flatten must turn them back into cycles, or
    // the record would depend on which kind of set wrote it.
    module.CopyTo(voice, 0, 0.0f, true); // phases now in table units
    ASSERT_TRUE(voice.phases_in_table_units);
    Partials read;
    ASSERT_EQ(Read(read, Flat(voice)), 0);
    EXPECT_FALSE(read.phases_in_table_units);
    // Exact equality is asked for, so 0.25 and 0.5 have to survive the way into table units and
    // back without rounding.
    EXPECT_EQ(read.GetPhaseInternal(0), 0.25f);
    EXPECT_EQ(read.GetPhaseInternal(1), 0.5f);
}

TEST(PartialsRecord, OnlyLivePartialsAreCounted)
{
    Partials p;
    p.Reset();
    for (int k = 1; k <= 5; k++)
        p.AddPartial(static_cast<float>(k), 1.0f, 0.0f);
    p.SetPartialCount(2); // five records remain, two partials are live
    const ByteVector bytes = Flat(p);
    // Two triples of 12 bytes follow the header and the count, 104 bytes in all. The three records
    // past the live count add nothing.
    ASSERT_EQ(bytes.size(), 76u + 4 + 2 * 12);
    int32_t m = 0;
    std::memcpy(&m, bytes.data() + 76, 4);
    EXPECT_EQ(m, 2);
    Partials read;
    ASSERT_EQ(Read(read, bytes), 0);
    EXPECT_EQ(read.count, 2);
}

TEST(PartialsRecord, ReadingMergesEqualNeighbours)
{
    PartialsBytes b;
    b.U32(0x50617274).I32(2).I32(0).F32(1.0f).U64(kSeed0).U64(kSeed1).I32(1).F32(100.0f);
    b.F32(0).I32(0).I32(0).I32(0).I32(0).F32(0).F32(0).F32(0);
    b.At(72).I32(0).I32(3);
    // The first two triples share the frequency 2, so they become one partial of amplitude 0.25 +
    // 0.5 = 0.75. A set can thus hold fewer partials than its record counts, here 2 of 3.
    b.F32(2.0f).F32(0.25f).F32(0.0f).F32(2.0f).F32(0.5f).F32(0.0f).F32(3.0f).F32(1.0f).F32(0.0f);
    Partials p;
    ASSERT_EQ(Read(p, b.data), 0);
    ASSERT_EQ(p.count, 2);
    EXPECT_EQ(p.GetAmplitude(0), 0.75f);
}

// An early record that names a waveform, field by field: the header of its
// version, one noise segment (which building the waveform drops), then the
// description: harmonic count, 4 unused bytes, the parameter, three unused
// floats and six unused integers.
ByteVector WaveformRecord(int32_t version, int32_t kind, int32_t harmonics, float parameter)
{
    PartialsBytes b;
    b.U32(0x50617274).I32(version).I32(kind).F32(440.0f).U64(kSeed0).U64(kSeed1);
    b.At(32).I32(1).F32(75.0f);
    // Version 2 inserts eight fields of 4 bytes here, which moves the segment count from offset 40
    // to 72.
    if (version == 2)
        b.F32(0.5f).I32(1).I32(0).I32(0).I32(0).F32(0).F32(0).F32(0);
    b.At(version == 2 ? 72 : 40).I32(1);
    b.Raw({0x67, 0x65, 0x53, 0x4E}).I32(1).I32(0).I32(10).I32(0).I32(0).F32(0).F32(0);
    b.I32(2).F32(1.0f).F32(1.0f).F32(2.0f).F32(1.0f);
    // The description is 48 bytes long and ends the record. The test of a missing description cuts
    // off exactly that many, so the two must change together.
    b.I32(harmonics).I32(0).F32(parameter);
    b.F32(0).F32(0).F32(0).I32(0).I32(0).I32(0).I32(0).I32(0).I32(0);
    return b.data;
}

// One partial as the getters should return it. Frequency is a multiple of the base, and phase is
// in cycles from 0 up to 1.
struct Expected {
    float frequency;
    float amplitude;
    float phase;
};

// The harmonic count is what the record asks for, and the list of partials is what the set must
// end with. They can differ: the square is asked for 5 harmonics and yields 4, because it is built
// in pairs. A negative amplitude in a series, such as the triangle's -1/9 for harmonic 3, is
// listed as 1/9 with phase 0.5.
struct WaveformCase {
    const char* name;
    int32_t version;
    int32_t kind;
    int32_t harmonics;
    float parameter;
    std::vector<Expected> partials;
};

// Amplitudes from the waveforms' series, worked out independently (negative
// ones other than x^3's turned positive half a cycle on).
const WaveformCase kWaveformCases[] = {
    {"SineIgnoresItsParameter",
     1,
     1,
     3,
     std::numeric_limits<float>::quiet_NaN(),
     {{1, 1, 0}, {2, 0, 0}, {3, 0, 0}}},
    {"SquareInWholePairs", 2, 2, 5, 0, {{1, 1, 0}, {2, 0, 0}, {3, 1.0f / 3, 0}, {4, 0, 0}}},
    {"Sawtooth", 1, 3, 3, 0, {{1, 0.5f, 0}, {2, 0.25f, 0}, {3, 0.5f / 3, 0}}},
    {"TriangleAlternates",
     1,
     4,
     6,
     0,
     {{1, 1, 0}, {2, 0, 0}, {3, 1.0f / 9, 0.5f}, {4, 0, 0}, {5, 1.0f / 25, 0}, {6, 0, 0}}},
    {"XCubeKeepsItsSigns", 1, 5, 2, 0, {{1, -7.7392088f, 0}, {2, 8.3696044f, 0}}},
    {"InverseSawtooth", 2, 13, 2, 0, {{1, 0.5f, 0.5f}, {2, 0.25f, 0.5f}}},
    {"SemiCircle", 1, 14, 4, 0, {{1, 0.81056947f, 0}, {2, 0, 0}, {3, 0.090063274f, 0}, {4, 0, 0}}},
    {"AsymmetricSquare",
     1,
     103,
     3,
     0.75f,
     {{1, 0.45015816f, 0.25f}, {2, 0.31830989f, 0.75f}, {3, 0.15005272f, 0.25f}}},
    {"AsymmetricTriangle",
     2,
     104,
     3,
     4.0f,
     {{1, 0.23570226f, 0.5f}, {2, 0.083333333f, 0.5f}, {3, 0.026189140f, 0.5f}}},
    {"NoHarmonics", 1, 3, 0, 0, {}},
};

class EarlyWaveformRecord : public testing::TestWithParam<WaveformCase>
{
};

// The set is built by the waveform's generator from Reset: the segment and
// the custom base frequency go, the other stored fields stay.
TEST_P(EarlyWaveformRecord, BuildsTheNamedWaveform)
{
    const WaveformCase& c = GetParam();
    ByteVector bytes = WaveformRecord(c.version, c.kind, c.harmonics, c.parameter);
    const size_t end = bytes.size();
    // With more bytes behind the record, a reader that takes too many would move past the expected
    // end instead of stopping there because the data ran out.
    bytes.insert(bytes.end(), {0x78, 0x56, 0x34, 0x12}); // the next record's first word

    Partials p;
    // The target starts with partials, a segment and a keyframe flag of its own, so that anything
    // left over from before the read shows.
    MakePlainSet(p);
    int position = 0;
    ASSERT_EQ(Read(p, bytes, &position), 0);
    EXPECT_EQ(position, static_cast<int>(end));
    ASSERT_EQ(p.count, static_cast<int>(c.partials.size()));
    for (int i = 0; i < p.count; i++) {
        const Expected& e = c.partials[static_cast<size_t>(i)];
        EXPECT_EQ(p.GetFrequency(i), e.frequency) << i;
        // The tolerance is relative, with a small absolute part for the harmonics whose amplitude
        // is 0. For 8.3696 it comes to about 8.5e-6.
        EXPECT_NEAR(p.GetAmplitude(i), e.amplitude, 1e-6f * std::fabs(e.amplitude) + 1e-7f) << i;
        EXPECT_EQ(p.GetPhaseInternal(i), e.phase) << i;
    }
    EXPECT_EQ(p.noise_segments.CountItems(), 0);
    EXPECT_FALSE(p.custom_frequency);
    // The record stores 440, but building the waveform sets the base back to 1, and the set no
    // longer counts as custom.
    EXPECT_EQ(p.base_frequency, 1.0f);
    EXPECT_EQ(p.seed.s0, kSeed0);
    EXPECT_EQ(p.harmonic_mode, 1);
    EXPECT_EQ(p.editor_setting, 75.0f);
    // Version 2 stores the flag as 1. Version 1 has no such field, so the flag set by MakePlainSet
    // must be cleared.
    EXPECT_EQ(p.keyframe_flag, c.version == 2);
    EXPECT_FALSE(p.phases_in_table_units);

    // It is written back as the partials it became.
    const ByteVector written = Flat(p);
    Partials again;
    ASSERT_EQ(Read(again, written), 0);
    // The second record must equal the first, so once converted the set no longer changes from one
    // save to the next.
    EXPECT_EQ(Flat(again), written);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EarlyWaveformRecord, testing::ValuesIn(kWaveformCases),
                         [](const testing::TestParamInfo<WaveformCase>& param) {
                             // googletest allows only letters, digits and underscores in these
                             // names, and no duplicates. A new case needs a name that fits.
                             return std::string(param.param.name);
                         });

TEST(PartialsRecord, UnknownWaveformKindKeepsItsSegmentsButNoPartials)
{
    Partials p;
    MakePlainSet(p);
    // Kind 7 matches no waveform generator, so Reset isn't reached. The stored segment and the
    // custom base of 440 remain, unlike with the known kinds.
    ASSERT_EQ(Read(p, WaveformRecord(1, 7, 16, 0.5f)), 0);
    EXPECT_EQ(p.count, 0);
    EXPECT_EQ(p.noise_segments.CountItems(), 1);
    EXPECT_TRUE(p.custom_frequency);
}

// The harmonic count alone decides how much the generator allocates, so it
// is held to kMaxWaveformHarmonics (32768); a parameter that is not finite
// and a description cut short are damage too. Each is refused with the set
// and the position as they were.
TEST(PartialsRecord, HostileWaveformDescriptionsAreRefused)
{
    using test_support::kInf;
    struct Case {
        const char* name;
        ByteVector bytes;
    };
    // One byte less than a whole description, so its last integer can't be read.
    ByteVector cut = WaveformRecord(1, 3, 16, 0);
    cut.pop_back();
    // Removes the whole 48-byte description and leaves the record ending right after its noise
    // segment.
    ByteVector noDescription = WaveformRecord(2, 3, 16, 0);
    noDescription.resize(noDescription.size() - 48);
    const Case cases[] = {
        {"negative count", WaveformRecord(1, 3, -1, 0)},
        {"one harmonic too many", WaveformRecord(1, 3, 32769, 0)},
        {"huge count", WaveformRecord(2, 1, 0x7FFFFFFF, 0)},
        {"most negative count", WaveformRecord(1, 14, INT32_MIN, 0)},
        {"duty not a number", WaveformRecord(1, 103, 8, std::numeric_limits<float>::quiet_NaN())},
        {"infinite shape", WaveformRecord(2, 104, 8, kInf)},
        {"description cut short", cut},
        {"no description", noDescription},
    };
    // The position starts at -1, so the 0 expected below must come from the buffer and can't be
    // the initial value. The bytes written before and after the read are compared to show that the
    // refused record changed nothing.
    for (const Case& c : cases) {
        Partials target;
        MakePlainSet(target);
        const ByteVector before = Flat(target);
        int position = -1;
        EXPECT_EQ(Read(target, c.bytes, &position), -1) << c.name;
        EXPECT_EQ(position, 0) << c.name;
        EXPECT_EQ(Flat(target), before) << c.name;
    }

    // The limit itself is still accepted, one below the refused 32769. The last harmonic of the
    // sawtooth has amplitude 0.5 / 32768.
    Partials most;
    ASSERT_EQ(Read(most, WaveformRecord(1, 3, 32768, 0)), 0);
    ASSERT_EQ(most.count, 32768);
    EXPECT_EQ(most.GetFrequency(32767), 32768.0f);
    EXPECT_FLOAT_EQ(most.GetAmplitude(32767), 0.5f / 32768);
}

TEST(PartialsRecord, HostileCountsFailAtOnce)
{
    // Each case overwrites one 32-bit word of a valid record at the given offset. In that record
    // the segment count is at 72, the partial count at 76 and the single triple at 80.
    struct Case {
        const char* name;
        size_t offset;
        uint32_t value;
        size_t keep; // bytes kept after the patched word (0: all)
    } cases[] = {
        {"huge partial count", 76, 0x7FFFFFFF, 12},
        {"one triple too many", 76, 2, 12},
        {"negative partial count", 76, 0xFFFFFFFF, 0},
        {"huge segment count", 72, 0x7FFFFFFF, 0},
        {"negative segment count", 72, 0x80000000, 0},
        {"segment count past the bytes", 72, 3, 0},
        {"wrong tag", 0, 0x50617275, 0},
        {"version 0", 4, 0, 0},
        {"version 3", 4, 3, 0},
    };
    for (const Case& c : cases) {
        Partials source;
        source.Reset();
        source.AddPartial(1.0f, 1.0f, 0.0f);
        ByteVector bytes = Flat(source);
        // Header 76, count 4 and one triple of 12. The offsets in the table hold only for this
        // size, as the source has no noise segments. A count of 2 would need 24 bytes where 12 are
        // left, and 3 segments would need at least 108 where 16 are left.
        ASSERT_EQ(bytes.size(), 92u);
        std::memcpy(bytes.data() + c.offset, &c.value, 4);
        // Leaves the patched word and the given number of bytes after it. With offset 76 and 12
        // bytes to keep, that is the full 92.
        if (c.keep > 0)
            bytes.resize(c.offset + 4 + c.keep);

        Partials target;
        MakePlainSet(target);
        const ByteVector before = Flat(target);
        int position = -1;
        EXPECT_EQ(Read(target, bytes, &position), -1) << c.name;
        EXPECT_EQ(position, 0) << c.name;
        EXPECT_EQ(Flat(target), before) << c.name;
        // Checked apart from the bytes, so the live count itself is known to be the target's own
        // three.
        EXPECT_EQ(target.count, 3) << c.name;
    }
}

// Truncating and corrupting valid records: every result is a failure that
// leaves the set alone, or a set that writes itself back consistently.
void CheckDamaged(const ByteVector& bytes, const char* what, size_t at)
{
    Partials target;
    MakePlainSet(target);
    const ByteVector before = Flat(target);
    const int result = Read(target, bytes);
    // A failed ASSERT leaves only this helper, so the loops that call it go on with the next
    // input.
    ASSERT_TRUE(result == 0 || result == -1) << what << at;
    if (result == -1) {
        EXPECT_EQ(Flat(target), before) << what << at;
        return;
    }
    // A damaged count must not lead to a set above this limit, nor to more live partials than
    // there are records.
    EXPECT_LE(target.count, Partials::kMaxNoisePartials) << what << at;
    EXPECT_GE(target.partial_records.CountItems(), target.count) << what << at;
    // The damaged input itself isn't compared, because reading may change it, for instance by
    // merging equal neighbours or folding a phase. What the set writes afterwards has to read back
    // to the same bytes.
    const ByteVector written = Flat(target);
    Partials again;
    ASSERT_EQ(Read(again, written), 0) << what << at;
    EXPECT_EQ(Flat(again), written) << what << at;
}

TEST(PartialsRecord, TruncatedRecords)
{
    Partials plain;
    MakePlainSet(plain);
    Partials noise;
    // A small noise set of 12 + 6 partials, since it is rendered again for every damaged copy that
    // can still be read.
    MakeNoiseSet(noise, 12);
    for (const ByteVector& valid : {Flat(plain), Flat(noise), WaveformRecord(1, 104, 16, 3.0f)}) {
        // Every length from 0 up to one byte less than the whole record is tried.
        for (size_t cut = 0; cut < valid.size(); cut++) {
            const ByteVector bytes(valid.begin(), valid.begin() + static_cast<long>(cut));
            CheckDamaged(bytes, "cut at ", cut);
        }
    }
    // Cut inside the tag or right after it, or inside a segment: failures.
    const ByteVector valid = Flat(plain);
    // 76 is where the first segment starts. The last three cuts fall inside its tag, one byte
    // before the end of its 36-byte fixed part, and in the middle of its first point.
    for (size_t cut : {0, 3, 4, 76 + 1, 76 + 35, 76 + 40}) {
        Partials target;
        EXPECT_EQ(Read(target, ByteVector(valid.begin(), valid.begin() + static_cast<long>(cut))),
                  -1)
            << cut;
    }
}

TEST(PartialsRecord, CorruptedRecords)
{
    Partials plain;
    MakePlainSet(plain);
    Partials noise;
    MakeNoiseSet(noise, 12);
    // The three records cover stored partials, partials rendered from a seed, and a waveform
    // description in a version 2 header.
    for (const ByteVector& valid : {Flat(plain), Flat(noise), WaveformRecord(2, 103, 16, 0.3f)}) {
        for (size_t at = 0; at < valid.size(); at++) {
            // The masks flip the lowest bit, the highest bit or the whole byte. In the last byte
            // of a little-endian number the highest bit is the sign, so 0x80 makes a count
            // negative there.
            for (uint8_t mask : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
                ByteVector bytes = valid;
                bytes[at] ^= mask;
                CheckDamaged(bytes, "flip at ", at);
            }
        }
    }
}

} // namespace
