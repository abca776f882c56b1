// The tuning: offset and absolute mode frequencies, the cent-offset
// accessors, definitions, the 'Tuni' record in both versions, tuning files,
// and hostile records and values.

#include "engine/sound/Tuning.h"
#include "engine/sound/SoundManager.h"
#include "framework/UtilityKit/PBuffer.h"

#include "tests/support/HostileFiles.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Joins the source folder, a string literal the build must define, with the fixture folder at
// compile time, then appends the file name. The name is used as given, so it must be a plain file
// name.
std::string TuningFixturePath(char const* name)
{
    std::string path = VAXO_SOURCE_DIR "/tests/fixtures/tuning/";
    path += name;
    return path;
}

// Binary mode keeps every byte as stored. A file that cannot be opened yields an empty vector
// rather than an error, so callers notice it through a failed read, a differing record or a count
// check.
Bytes ReadFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the tuning into a fresh buffer and keeps the bytes up to the write position. The tests
// compare two tunings through these bytes, so one comparison covers name, reference, base note,
// mode and table together.
Bytes Flat(Tuning const& tuning)
{
    PBuffer buffer;
    EXPECT_EQ(tuning.Flatten(buffer), 0);
    return Bytes(buffer.Data(), buffer.Data() + buffer.Position());
}

// Reads `bytes` into `tuning`; the status and the position afterwards.
struct ReadResult {
    // 0 when the record was accepted, -1 when it was refused.
    int status;
    // The record's length after success. After a refusal it is back at 0, because Read starts its
    // buffer at the first byte.
    int position;
};
// The bytes come in by value, so the buffer works on storage that lives until the position has
// been read, and a caller can go on using its own vector for later comparisons.
ReadResult Read(Tuning& tuning, Bytes bytes)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    const int status = tuning.Unflatten(buffer);
    return {status, buffer.Position()};
}

// Record bytes written field by field from the layout.
struct Record {
    Bytes data;
    // Each writer returns the record itself, so fields can be chained in the order in which they
    // lie in the file.
    Record& U8(std::uint8_t v)
    {
        data.push_back(v);
        return *this;
    }
    Record& I16(std::int16_t v)
    {
        // Going through the unsigned type first makes the shift bring in plain bits for negative
        // numbers too: -14 becomes 0xFFF2 and is stored as F2 FF, low byte first.
        const auto u = static_cast<std::uint16_t>(v);
        return U8(static_cast<std::uint8_t>(u)).U8(static_cast<std::uint8_t>(u >> 8));
    }
    Record& U32(std::uint32_t v)
    {
        // Low byte first, whatever the byte order of the machine: 0x54756E69 is stored as 69 6E 75
        // 54.
        for (int k = 0; k < 4; k++)
            data.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
        return *this;
    }
    Record& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
    // Copies the bit pattern instead of converting the number, so NaN, negative zero and subnormal
    // values reach the reader unchanged. 440.0f is 0x43DC0000 and is stored as 00 00 DC 43.
    Record& F32(float v) { return U32(std::bit_cast<std::uint32_t>(v)); }
    // The text carries no length, just a closing NUL, so an empty name still takes one byte.
    Record& Text(char const* text)
    {
        for (char const* c = text; *c != '\0'; c++)
            data.push_back(static_cast<std::uint8_t>(*c));
        return U8(0);
    }
    // Tag, version, base note, reference and name.
    static Record Header(std::int32_t version, std::int32_t base, float reference, char const* name)
    {
        Record r;
        // Four words of four bytes, 16 in all, come before the name. Tests that address single
        // bytes rely on this: the version starts at 4, the base note at 8 and the reference at 12.
        r.U32(0x54756E69u).I32(version).I32(base).F32(reference).Text(name);
        return r;
    }
    // After the header come one flag byte, a 32-bit count and that many floats. With the
    // one-letter name and twelve values the record has 16 + 2 + 1 + 4 + 48 = 71 bytes.
    static Record V2(float reference, bool absolute, std::vector<float> const& values,
                     std::int32_t base = 0)
    {
        Record r = Header(2, base, reference, "T");
        r.U8(absolute ? 1 : 0).U32(static_cast<std::uint32_t>(values.size()));
        for (float v : values)
            r.F32(v);
        return r;
    }
};

// Written from the formula: 440 Hz equal temperament.
double EqualTempered(double note, double reference = 440.0, double centsPerOctave = 1200.0)
{
    // 14400 is 12 notes times 1200 cents. Note 81 gives 1200 * 12 / 14400 = 1, one octave up, so
    // 880 Hz. The note may be fractional: 60.5 lies 50 cents above 60.
    return reference * std::exp2(centsPerOctave * (note - 69.0) / 14400.0);
}

bool IsUsable(float hz)
{
    // isnormal rules out zero, subnormal numbers, infinity and NaN; the comparison then rules out
    // negative frequencies.
    return std::isnormal(hz) && hz > 0.0f;
}

// Every query a sound can make hands out a usable frequency.
void ExpectUsableEverywhere(Tuning const& tuning)
{
    // The notes run past both ends of a 128-entry table, and the scales include zero, a negative
    // and one large enough to overflow the exponent. A failing ASSERT leaves just this helper,
    // which is why it returns void; the calling test goes on.
    for (float c : {1200.0f, 600.0f, 0.0f, -5.0f, 1e30f})
        for (int note = -130; note <= 260; note++)
            ASSERT_TRUE(IsUsable(tuning.GetFrequencyForNote(note, c)))
                << "note " << note << " c " << c << " gave " << tuning.GetFrequencyForNote(note, c);
    // At these extremes plain int arithmetic such as note minus 69 would overflow, so they show
    // whether the lookup widens or clamps first.
    for (int note : {INT_MIN, INT_MIN + 1, INT_MAX})
        ASSERT_TRUE(IsUsable(tuning.GetFrequencyForNote(note, 1200.0f))) << note;
    ASSERT_TRUE(IsUsable(tuning.GetReferenceFrequency()));
}

// A tuning unlike the defaults, to see that a failed change left it alone.
Tuning Marked();

// --- Frequencies ---------------------------------------------------------

TEST(Tuning, DefaultIsEqualTemperamentAt440)
{
    Tuning tuning;
    EXPECT_EQ(tuning.name, "Equal Temperament");
    EXPECT_EQ(tuning.values.CountItems(), 12);
    EXPECT_FALSE(tuning.IsAbsolute());
    EXPECT_EQ(tuning.GetBaseNote(), 0);
    EXPECT_FLOAT_EQ(tuning.GetFrequencyForNote(69, 1200.0f), 440.0f);
    EXPECT_FLOAT_EQ(tuning.GetFrequencyForNote(81, 1200.0f), 880.0f);
    EXPECT_NEAR(tuning.GetFrequencyForNote(60, 1200.0f), 261.6256, 1e-3);
    // The formula is evaluated in double and narrowed once, and EXPECT_FLOAT_EQ allows four units
    // in the last place, so small rounding differences on the way do not fail the sweep.
    for (int note = 0; note < 128; note++)
        EXPECT_FLOAT_EQ(tuning.GetFrequencyForNote(note, 1200.0f),
                        static_cast<float>(EqualTempered(note)));
}

TEST(Tuning, OffsetRecordGivesTheScriptsFrequencies)
{
    Tuning tuning;
    ASSERT_EQ(Read(tuning, ReadFile(TuningFixturePath("v2_offsets.bin"))).status, 0);
    EXPECT_EQ(tuning.name, "Quarter tone on D");
    EXPECT_EQ(tuning.GetBaseNote(), 2);
    EXPECT_FLOAT_EQ(tuning.GetReferenceFrequency(), 432.0f);

    std::ifstream lines(TuningFixturePath("expected_frequencies.txt"));
    int note = 0;
    double c = 0.0;
    double expected = 0.0;
    int count = 0;
    // Each line holds a note, a cents-per-octave scale and the expected frequency. The loop ends
    // at the first triple that does not parse, which is the end of a complete file.
    while (lines >> note >> c >> expected) {
        // The tolerance grows with the frequency, one part in a million, so low and high notes are
        // held to the same relative accuracy.
        EXPECT_NEAR(tuning.GetFrequencyForNote(note, static_cast<float>(c)), expected,
                    expected * 1e-6)
            << "note " << note << ", " << c << " cents per octave";
        count++;
    }
    // Without the count, a missing or damaged list would end the loop early and leave the
    // frequencies unchecked.
    EXPECT_EQ(count, 54);
}

// The scale stretches distances from note 69, which itself stays put. At 600 cents note 81 gets
// 600 * 12 / 14400 = half an octave, about 622.25 Hz, and note 60 gets -0.375 of an octave, about
// 339.3 Hz.
TEST(Tuning, SixHundredCentsPerOctaveHalvesIntervalsAroundNote69)
{
    Tuning tuning;
    EXPECT_FLOAT_EQ(tuning.GetFrequencyForNote(69, 600.0f), 440.0f);
    // An octave up sounds a tritone (half an octave) up, an octave down a
    // tritone down.
    EXPECT_NEAR(tuning.GetFrequencyForNote(81, 600.0f), 440.0 * std::sqrt(2.0), 1e-3);
    EXPECT_NEAR(tuning.GetFrequencyForNote(57, 600.0f), 440.0 / std::sqrt(2.0), 1e-3);
    EXPECT_NEAR(tuning.GetFrequencyForNote(60, 600.0f), EqualTempered(60, 440.0, 600.0), 1e-3);
}

TEST(Tuning, NonPositiveCentsPerOctaveGivesTheReference)
{
    Tuning tuning;
    ASSERT_EQ(tuning.SetReferenceFrequency(415.0f), 0);
    // Notes 0 and 60 belong to this pitch class, so the test also shows that the offset is
    // dropped, not just the interval, once the scale is unusable. NaN must take the same path
    // although it compares false with everything.
    tuning.SetTuningCentOffsetForNote(0, 30.0f);
    for (float c : {0.0f, -1200.0f, std::numeric_limits<float>::quiet_NaN()})
        for (int note : {0, 60, 69, 127})
            EXPECT_FLOAT_EQ(tuning.GetFrequencyForNote(note, c), 415.0f) << note << " " << c;
}

TEST(Tuning, BaseNoteShiftsWhichPitchClassTheOffsetsBend)
{
    Tuning tuning;
    tuning.SetBaseNote(2);
    tuning.SetTuningCentOffsetForNote(0, 50.0f);
    // Each of these notes minus the base note 2 is a multiple of 12 (122 - 2 = 120), so they take
    // offset 0. Fifty cents is half a semitone, hence note + 0.5.
    for (int note : {2, 14, 62, 74, 122})
        EXPECT_NEAR(tuning.GetFrequencyForNote(note, 1200.0f), EqualTempered(note + 0.5),
                    EqualTempered(note) * 1e-6)
            << note;
    // Note 0 is the telling one: 0 - 2 is negative and has to wrap to pitch class 10. Clamping it
    // to 0 would bend it by 50 cents.
    for (int note : {0, 60, 61, 63, 69})
        EXPECT_FLOAT_EQ(tuning.GetFrequencyForNote(note, 1200.0f),
                        static_cast<float>(EqualTempered(note)))
            << note;
}

TEST(Tuning, BaseNoteOutsideOneOctaveCountsAsItsPitchClass)
{
    // A stored base note of 14 (or one near the int limits) must neither
    // overflow the index arithmetic nor send every note to offset 0.
    for (std::int32_t base : {14, -10, 2 + 12 * 100000}) {
        Tuning tuning;
        tuning.SetBaseNote(base);
        tuning.SetTuningCentOffsetForNote(0, 50.0f);
        // 14, -10 and 1200002 all fall on pitch class 2, so each base note acts like plain 2: note
        // 62 takes the 50-cent offset and note 60 does not.
        EXPECT_NEAR(tuning.GetFrequencyForNote(62, 1200.0f), EqualTempered(62.5), 1e-3) << base;
        EXPECT_NEAR(tuning.GetFrequencyForNote(60, 1200.0f), EqualTempered(60), 1e-3) << base;
    }
    // Subtracting these from a note leaves the int range, so here it matters only that every query
    // still returns a playable frequency.
    for (std::int32_t base : {INT_MIN, INT_MAX}) {
        Tuning tuning;
        tuning.SetBaseNote(base);
        ExpectUsableEverywhere(tuning);
    }
}

TEST(Tuning, CentOffsetAccessorsTakeThePitchClass)
{
    Tuning tuning;
    tuning.SetTuningCentOffsetForNote(3, 12.5f);
    tuning.SetTuningCentOffsetForNote(16, -7.0f); // 16 mod 12 = 4
    EXPECT_FLOAT_EQ(tuning.GetTuningCentOffsetForNote(3), 12.5f);
    // 15 mod 12 = 3, so this reads the entry written through note 3.
    EXPECT_FLOAT_EQ(tuning.GetTuningCentOffsetForNote(15), 12.5f);
    EXPECT_FLOAT_EQ(tuning.GetTuningCentOffsetForNote(4), -7.0f);
    // A negative remainder counts as pitch class 0.
    tuning.SetTuningCentOffsetForNote(-5, 9.0f);
    EXPECT_FLOAT_EQ(tuning.GetTuningCentOffsetForNote(0), 9.0f);
    // The getter applies the same rule as the setter: -1 leads to entry 0, not to 11. This differs
    // from the frequency lookup, where a note below the base note wraps round.
    EXPECT_FLOAT_EQ(tuning.GetTuningCentOffsetForNote(-1), 9.0f);
    EXPECT_EQ(tuning.values.CountItems(), 12);
}

TEST(Tuning, CentOffsetSetterGrowsAShortTableToTwelve)
{
    Tuning tuning;
    TuningDef def;
    def.values.AddItem(5.0f);
    def.values.AddItem(6.0f);
    tuning.SetTuning(&def);
    // The definition left two offsets, so entry 7 does not exist yet. The setter first fills the
    // table up to twelve with zeros, keeping 5 and 6, and then writes 40.
    tuning.SetTuningCentOffsetForNote(7, 40.0f);
    ASSERT_EQ(tuning.values.CountItems(), 12);
    EXPECT_FLOAT_EQ(tuning.GetTuningCentOffsetForNote(0), 5.0f);
    EXPECT_FLOAT_EQ(tuning.GetTuningCentOffsetForNote(1), 6.0f);
    EXPECT_FLOAT_EQ(tuning.GetTuningCentOffsetForNote(2), 0.0f);
    EXPECT_FLOAT_EQ(tuning.GetTuningCentOffsetForNote(7), 40.0f);
    EXPECT_FLOAT_EQ(tuning.GetTuningCentOffsetForNote(11), 0.0f);
}

TEST(Tuning, AbsoluteTableReadsClampedEntries)
{
    Tuning tuning;
    ASSERT_EQ(Read(tuning, ReadFile(TuningFixturePath("v2_absolute.bin"))).status, 0);
    ASSERT_TRUE(tuning.IsAbsolute());
    ASSERT_EQ(tuning.values.CountItems(), 128);
    std::ifstream lines(TuningFixturePath("absolute_table.txt"));
    int note = 0;
    double hz = 0.0;
    int count = 0;
    while (lines >> note >> hz) {
        // Cents per octave plays no part in absolute mode.
        EXPECT_FLOAT_EQ(tuning.GetFrequencyForNote(note, 1200.0f), static_cast<float>(hz));
        EXPECT_FLOAT_EQ(tuning.GetFrequencyForNote(note, 600.0f), static_cast<float>(hz));
        count++;
    }
    EXPECT_EQ(count, 128);
    // Notes outside the table use its nearest end: 200 reads entry 127 and -3 reads entry 0.
    EXPECT_FLOAT_EQ(tuning.GetFrequencyForNote(200, 1200.0f), tuning.values[127]);
    EXPECT_FLOAT_EQ(tuning.GetFrequencyForNote(-3, 1200.0f), tuning.values[0]);

    // The offset accessors do nothing in absolute mode; the frequency setter
    // writes clamped entries.
    EXPECT_FLOAT_EQ(tuning.GetTuningCentOffsetForNote(5), 0.0f);
    tuning.SetTuningCentOffsetForNote(5, 99.0f);
    // Still the fixture's own value, a fourth (4/3) above 261.6256 Hz and five octaves (a factor
    // of 32) down, about 10.9 Hz. The 99 cents passed to the offset setter left no trace.
    EXPECT_FLOAT_EQ(tuning.values[5], static_cast<float>(261.6256 * 4.0 / 3.0 / 32.0));
    // Note 300 is clamped to entry 127 before the write, and the setter hands back the frequency
    // it was given.
    EXPECT_FLOAT_EQ(tuning.SetFrequencyForNote(300, 5000.0f), 5000.0f);
    EXPECT_FLOAT_EQ(tuning.GetFrequencyForNote(127, 1200.0f), 5000.0f);
    EXPECT_FLOAT_EQ(tuning.SetFrequencyForNote(-1, 7.5f), 7.5f);
    EXPECT_FLOAT_EQ(tuning.GetFrequencyForNote(0, 1200.0f), 7.5f);

    // The frequency setter does nothing in offset mode.
    Tuning offsets;
    // The return value alone does not tell whether anything was stored: offset mode returns the
    // argument too, while the table keeps its zero.
    EXPECT_FLOAT_EQ(offsets.SetFrequencyForNote(3, 1000.0f), 1000.0f);
    EXPECT_FLOAT_EQ(offsets.values[3], 0.0f);
}

// --- Values that cannot be played -----------------------------------------

struct UnplayableCase {
    // Becomes the suffix of the test's name, so it has to be unique and made of characters
    // GoogleTest accepts there: letters, digits and underscores.
    char const* label;
    float value;
};

class TuningUnplayable : public ::testing::TestWithParam<UnplayableCase>
{
};

TEST_P(TuningUnplayable, AbsoluteEntryFallsBackToEqualTemperament)
{
    std::vector<float> table(128);
    for (int n = 0; n < 128; n++)
        table[static_cast<std::size_t>(n)] = 100.0f + static_cast<float>(n);
    // One entry inside the table and the last one are spoiled; the others stay at 100 + n, so a
    // fallback that spread to neighbouring notes would show.
    table[60] = GetParam().value;
    table[127] = GetParam().value;
    Tuning tuning;
    ASSERT_EQ(Read(tuning, Record::V2(440.0f, true, table).data).status, 0);
    // The fallback is chosen per note at query time: note 60 sounds at about 261.63 Hz, as in
    // equal temperament at 440 Hz, while note 61 keeps its 100 + 61 = 161 Hz.
    EXPECT_FLOAT_EQ(tuning.GetFrequencyForNote(60, 1200.0f), static_cast<float>(EqualTempered(60)));
    // Past the table: the last entry's note.
    EXPECT_FLOAT_EQ(tuning.GetFrequencyForNote(500, 1200.0f),
                    static_cast<float>(EqualTempered(127)));
    EXPECT_FLOAT_EQ(tuning.GetFrequencyForNote(61, 1200.0f), 161.0f);
    ExpectUsableEverywhere(tuning);
}

TEST_P(TuningUnplayable, StoredReferenceReadsAs440)
{
    Tuning tuning;
    // A bad reference does not make the record fail. The reader accepts it and stores 440, so the
    // field itself is repaired, not just what the getter returns.
    ASSERT_EQ(Read(tuning, Record::V2(GetParam().value, false, std::vector<float>(12)).data).status,
              0);
    EXPECT_FLOAT_EQ(tuning.reference_frequency, 440.0f);
    EXPECT_FLOAT_EQ(tuning.GetFrequencyForNote(69, 1200.0f), 440.0f);

    // The older layout has no flag and no count, just twelve 16-bit offsets after the name, and
    // its reference goes through the same repair.
    Record v1 = Record::Header(1, 0, GetParam().value, "old");
    for (int i = 0; i < 12; i++)
        v1.I16(0);
    Tuning old;
    ASSERT_EQ(Read(old, v1.data).status, 0);
    EXPECT_FLOAT_EQ(old.reference_frequency, 440.0f);
}

TEST_P(TuningUnplayable, ReferenceSetterRefusesAndQueriesFallBack)
{
    Tuning tuning;
    ASSERT_EQ(tuning.SetReferenceFrequency(432.0f), 0);
    // Unlike the record reader, which replaces a bad value by 440, the setter refuses it and keeps
    // the 432 set before.
    EXPECT_EQ(tuning.SetReferenceFrequency(GetParam().value), -1);
    EXPECT_FLOAT_EQ(tuning.reference_frequency, 432.0f);
    // Written directly, it still never reaches the oscillators.
    tuning.reference_frequency = GetParam().value;
    // The field is public, so a bad value can get past the setter. The queries therefore check it
    // again and compute from 440: note 81 gives 880 Hz, and a scale of 0 gives the reference
    // itself.
    EXPECT_FLOAT_EQ(tuning.GetReferenceFrequency(), 440.0f);
    EXPECT_FLOAT_EQ(tuning.GetFrequencyForNote(69, 0.0f), 440.0f);
    EXPECT_FLOAT_EQ(tuning.GetFrequencyForNote(81, 1200.0f), 880.0f);
    ExpectUsableEverywhere(tuning);
}

INSTANTIATE_TEST_SUITE_P(
    Values, TuningUnplayable,
    ::testing::Values(UnplayableCase{"Zero", 0.0f}, UnplayableCase{"NegativeZero", -0.0f},
                      UnplayableCase{"Negative", -440.0f},
                      UnplayableCase{"NaN", std::numeric_limits<float>::quiet_NaN()},
                      UnplayableCase{"Infinite", std::numeric_limits<float>::infinity()},
                      UnplayableCase{"NegativeInfinite", -std::numeric_limits<float>::infinity()},
                      UnplayableCase{"Subnormal", std::numeric_limits<float>::denorm_min()}),
    [](::testing::TestParamInfo<UnplayableCase> const& param) { return param.param.label; });

TEST(Tuning, OffsetsOrScalesThatLeaveTheFloatRangeFallBack)
{
    struct Case {
        char const* label;
        float cents;
        float centsPerOctave;
    };
    // Each case drives the exponent out of range: huge positive cents give infinity, huge negative
    // ones give zero. With the huge scale, note 60 lies below 69, so its exponent is hugely
    // negative and the result is zero as well.
    for (Case const& c : {Case{"NaN cents", std::numeric_limits<float>::quiet_NaN(), 1200.0f},
                          Case{"infinite cents", std::numeric_limits<float>::infinity(), 1200.0f},
                          Case{"huge cents", 1e30f, 1200.0f}, Case{"tiny", -1e30f, 1200.0f},
                          Case{"huge scale", 0.0f, 1e30f},
                          Case{"infinite scale", 0.0f, std::numeric_limits<float>::infinity()}}) {
        Tuning tuning;
        for (int pc = 0; pc < 12; pc++)
            tuning.SetTuningCentOffsetForNote(pc, c.cents);
        // The fallback ignores both the offset and the scale that was passed: note 60 comes back
        // as 261.63 Hz even when the caller asked for 1e30 cents per octave.
        EXPECT_FLOAT_EQ(tuning.GetFrequencyForNote(60, c.centsPerOctave),
                        static_cast<float>(EqualTempered(60)))
            << c.label;
        ExpectUsableEverywhere(tuning);
    }
}

TEST(Tuning, EmptyTablesStayPlayable)
{
    // No operation leaves a table empty (see the definition and record
    // tests); a table emptied by hand still plays.
    Tuning absolute;
    absolute.absolute = true;
    absolute.values.SetCount(0);
    EXPECT_FLOAT_EQ(absolute.GetFrequencyForNote(60, 1200.0f),
                    static_cast<float>(EqualTempered(60)));
    // With no entry to clamp to, the setter stores nothing and does not grow the table, yet still
    // returns its argument.
    EXPECT_FLOAT_EQ(absolute.SetFrequencyForNote(60, 300.0f), 300.0f);
    EXPECT_TRUE(absolute.values.IsEmpty());
    ExpectUsableEverywhere(absolute);

    Tuning offsets;
    offsets.values.SetCount(0);
    // An offset that is not there reads as 0 cents, so note 81 still sounds at 880 Hz.
    EXPECT_FLOAT_EQ(offsets.GetTuningCentOffsetForNote(4), 0.0f);
    EXPECT_FLOAT_EQ(offsets.GetFrequencyForNote(81, 1200.0f), 880.0f);
    ExpectUsableEverywhere(offsets);
}

// --- Definitions and reset ---------------------------------------------------

TEST(Tuning, DefinitionKeepsReferenceAndBaseNote)
{
    Tuning tuning;
    ASSERT_EQ(tuning.SetReferenceFrequency(415.0f), 0);
    tuning.SetBaseNote(5);
    TuningDef def;
    def.name = "Twenty";
    def.absolute = 1;
    // Entry i holds 100 * (i + 1), so the last of the twenty, entry 19, is 2000 Hz. Note 69 lies
    // past the end and is clamped to that same entry.
    for (int i = 0; i < 20; i++)
        def.values.AddItem(100.0f * static_cast<float>(i + 1));
    tuning.SetTuning(&def);
    EXPECT_EQ(tuning.name, "Twenty");
    EXPECT_TRUE(tuning.IsAbsolute());
    EXPECT_EQ(tuning.values.CountItems(), 20);
    EXPECT_FLOAT_EQ(tuning.GetFrequencyForNote(19, 1200.0f), 2000.0f);
    EXPECT_FLOAT_EQ(tuning.GetFrequencyForNote(69, 1200.0f), 2000.0f);
    // A definition brings a name, a mode and a table. Reference and base note belong to the tuning
    // and must survive the change.
    EXPECT_FLOAT_EQ(tuning.GetReferenceFrequency(), 415.0f);
    EXPECT_EQ(tuning.GetBaseNote(), 5);

    // Null stands for a full reset: this time the reference and the base note return to their
    // defaults too, as the comparison with the default record shows.
    tuning.SetTuning(nullptr);
    EXPECT_EQ(Flat(tuning), ReadFile(TuningFixturePath("v2_default.bin")));
    EXPECT_EQ(tuning.name, "Equal Temperament");
}

TEST(Tuning, DefinitionsAreCopiedNeverEmptyAndAtMostOnePerNote)
{
    TArray<float> given{0, 128};
    for (int i = 0; i < 3; i++)
        given.AddItem(10.0f * static_cast<float>(i));
    char name[] = "Three";
    const TuningDef three(name, given, false);
    // Changing the caller's name buffer and array after construction proves that the definition
    // holds its own copies.
    name[0] = 'X';
    given[0] = 99.0f;
    EXPECT_EQ(three.name, "Three");
    EXPECT_FALSE(three.absolute);
    ASSERT_EQ(three.values.CountItems(), 3);
    EXPECT_FLOAT_EQ(three.values[0], 0.0f);
    EXPECT_FLOAT_EQ(three.values[2], 20.0f);

    Tuning tuning = Marked();
    const TuningDef empty("Empty", TArray<float>{0, 128}, true);
    // An empty table is refused before anything is touched, so the marked tuning still writes the
    // same bytes.
    EXPECT_EQ(tuning.SetTuning(&empty), -1);
    EXPECT_EQ(Flat(tuning), Flat(Marked()));

    TArray<float> many{0, 128};
    for (int i = 0; i < 300; i++)
        many.AddItem(100.0f + static_cast<float>(i));
    const TuningDef long_("Long", many, true);
    ASSERT_EQ(tuning.SetTuning(&long_), 0);
    // The 300 entries are cut to the first 128, and entry 127 is 100 + 127 = 227 Hz. The cut
    // matters because the record reader refuses larger counts: an uncut table could be written but
    // not read back.
    ASSERT_EQ(tuning.values.CountItems(), 128);
    EXPECT_FLOAT_EQ(tuning.GetFrequencyForNote(127, 1200.0f), 227.0f);
    Tuning reread;
    ASSERT_EQ(Read(reread, Flat(tuning)).status, 0);
    EXPECT_EQ(Flat(reread), Flat(tuning));

    ASSERT_EQ(tuning.SetTuning(&three), 0);
    EXPECT_FLOAT_EQ(tuning.GetTuningCentOffsetForNote(2), 20.0f);
    EXPECT_EQ(tuning.SetTuning(nullptr), 0);
    EXPECT_EQ(Flat(tuning), ReadFile(TuningFixturePath("v2_default.bin")));
}

TEST(Tuning, ResetRestoresTheDefaults)
{
    Tuning tuning;
    // The absolute fixture changes mode, table and name; the next two calls change the reference
    // and the base note. Reset therefore has a difference to undo in every field the record holds.
    ASSERT_EQ(Read(tuning, ReadFile(TuningFixturePath("v2_absolute.bin"))).status, 0);
    ASSERT_EQ(tuning.SetReferenceFrequency(300.0f), 0);
    tuning.SetBaseNote(7);
    tuning.Reset();
    EXPECT_EQ(Flat(tuning), ReadFile(TuningFixturePath("v2_default.bin")));
    EXPECT_EQ(Flat(tuning), Flat(Tuning()));
}

// --- The record --------------------------------------------------------------

TEST(Tuning, RecordsRoundTripByteForByte)
{
    for (char const* name : {"v2_offsets.bin", "v2_absolute.bin", "v2_default.bin"}) {
        const Bytes file = ReadFile(TuningFixturePath(name));
        Tuning tuning;
        const ReadResult result = Read(tuning, file);
        ASSERT_EQ(result.status, 0) << name;
        EXPECT_EQ(result.position, static_cast<int>(file.size())) << name;
        EXPECT_EQ(Flat(tuning), file) << name;
    }
    // The default tuning writes exactly the script's default record.
    EXPECT_EQ(Flat(Tuning()), ReadFile(TuningFixturePath("v2_default.bin")));

    // An edited tuning reads back to the same bytes and frequencies.
    Tuning edited;
    ASSERT_EQ(edited.SetReferenceFrequency(443.5f), 0);
    edited.SetBaseNote(-3);
    edited.SetTuningCentOffsetForNote(9, -12.25f);
    edited.name = "Edited";
    Tuning reread;
    ASSERT_EQ(Read(reread, Flat(edited)).status, 0);
    EXPECT_EQ(Flat(reread), Flat(edited));
    // Compared exactly, with no tolerance: the record stores the floats' bits, so the reread
    // tuning computes from identical inputs.
    for (int note = 0; note < 128; note++)
        EXPECT_EQ(reread.GetFrequencyForNote(note, 1200.0f),
                  edited.GetFrequencyForNote(note, 1200.0f));
}

TEST(Tuning, RecordReadsFromTheMiddleOfABuffer)
{
    const Bytes record = ReadFile(TuningFixturePath("v2_offsets.bin"));
    Bytes bytes{1, 2, 3};
    bytes.insert(bytes.end(), record.begin(), record.end());
    bytes.push_back(0xAB);
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    // A record can sit inside a larger one, so reading must start at the current position and stop
    // right after its last byte. The trailing 0xAB stays unread.
    buffer.SetPosition(3);
    Tuning tuning;
    ASSERT_EQ(tuning.Unflatten(buffer), 0);
    EXPECT_EQ(buffer.Position(), 3 + static_cast<int>(record.size()));
    EXPECT_EQ(Flat(tuning), record);
}

TEST(Tuning, VersionOneReadsWholeCentOffsets)
{
    // The script's meantone offsets, as whole cents.
    const float expected[12] = {10, -14, 3, 21, -3, 14, -10, 7, -17, 0, 17, -7};
    const Bytes file = ReadFile(TuningFixturePath("v1_meantone.bin"));

    Tuning tuning;
    const ReadResult result = Read(tuning, file);
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.position, static_cast<int>(file.size()));
    EXPECT_EQ(tuning.name, "Meantone 1/4");
    EXPECT_FLOAT_EQ(tuning.GetReferenceFrequency(), 440.0f);
    EXPECT_FALSE(tuning.IsAbsolute());
    ASSERT_EQ(tuning.values.CountItems(), 12);
    for (int pc = 0; pc < 12; pc++)
        EXPECT_FLOAT_EQ(tuning.GetTuningCentOffsetForNote(pc), expected[pc]) << pc;
    // Note 64 is pitch class 4, whose offset is -3 cents, or 0.03 of a semitone down.
    EXPECT_NEAR(tuning.GetFrequencyForNote(64, 1200.0f), EqualTempered(64 - 0.03), 1e-3);

    // Read over an absolute table: offset mode, entries 0..11 replaced, the
    // rest and the count kept.
    Tuning absolute;
    ASSERT_EQ(Read(absolute, ReadFile(TuningFixturePath("v2_absolute.bin"))).status, 0);
    // Taken before the second read, to show later that a version 1 record leaves entries past the
    // first twelve alone.
    const float entry40 = absolute.values[40];
    ASSERT_EQ(Read(absolute, file).status, 0);
    EXPECT_FALSE(absolute.IsAbsolute());
    EXPECT_EQ(absolute.values.CountItems(), 128);
    EXPECT_FLOAT_EQ(absolute.values[11], -7.0f);
    EXPECT_FLOAT_EQ(absolute.values[40], entry40);

    // Read over a table of three entries: all twelve offsets arrive.
    Tuning shortTable;
    TuningDef def;
    for (float v : {1.0f, 2.0f, 3.0f})
        def.values.AddItem(v);
    // Three entries are fewer than the record brings, so the reader has to grow the table before
    // storing the twelve offsets.
    shortTable.SetTuning(&def);
    ASSERT_EQ(Read(shortTable, file).status, 0);
    ASSERT_EQ(shortTable.values.CountItems(), 12);
    for (int pc = 0; pc < 12; pc++)
        EXPECT_FLOAT_EQ(shortTable.GetTuningCentOffsetForNote(pc), expected[pc]) << pc;

    // Written back, it becomes a version-2 record that reads the same.
    Tuning again;
    ASSERT_EQ(Read(again, Flat(tuning)).status, 0);
    EXPECT_EQ(Flat(again), Flat(tuning));
}

// --- Hostile records ---------------------------------------------------------

// A tuning unlike the default, to see that failed reads leave it alone.
Tuning Marked()
{
    Tuning tuning;
    // Reference, base note, one offset and the name all differ from the defaults, so a read that
    // overwrote any of them before failing would change the bytes that Flat returns.
    EXPECT_EQ(tuning.SetReferenceFrequency(401.0f), 0);
    tuning.SetBaseNote(4);
    tuning.SetTuningCentOffsetForNote(2, 33.0f);
    tuning.name = "marked";
    return tuning;
}

TEST(Tuning, TruncationAtEveryOffsetFailsAndChangesNothing)
{
    for (char const* name : {"v2_offsets.bin", "v2_absolute.bin", "v1_meantone.bin"}) {
        const Bytes file = ReadFile(TuningFixturePath(name));
        const Bytes before = Flat(Marked());
        // Covers each length from nothing up to one byte short of the whole, so the cut falls
        // inside every field in turn. A fresh marked tuning per cut keeps one failure from hiding
        // another.
        for (std::size_t cut = 0; cut < file.size(); cut++) {
            Tuning tuning = Marked();
            const ReadResult result = Read(tuning, Bytes(file.begin(), file.begin() + cut));
            ASSERT_EQ(result.status, -1) << name << " cut at " << cut;
            // A refused read puts the position back where it began, so the caller's buffer is as
            // unchanged as the tuning.
            ASSERT_EQ(result.position, 0) << name << " cut at " << cut;
            ASSERT_EQ(Flat(tuning), before) << name << " cut at " << cut;
        }
    }
}

TEST(Tuning, ForeignTagOrVersionFails)
{
    struct Case {
        char const* label;
        Record record;
    };
    std::vector<Case> cases = {
        {"tag", Record::Header(2, 0, 440.0f, "T")},
        {"version 0", Record::Header(0, 0, 440.0f, "T")},
        {"version 3", Record::Header(3, 0, 440.0f, "T")},
        {"version -1", Record::Header(-1, 0, 440.0f, "T")},
    };
    // The tag is stored low byte first, so its first byte is 'i' (0x69). Overwriting it with 'T'
    // turns the tag into 0x54756E54.
    cases[0].record.data[0] = 'T';
    for (Case& c : cases) {
        c.record.U8(0).U32(0);
        for (int i = 0; i < 12; i++)
            c.record.I16(0);
        Tuning tuning = Marked();
        const ReadResult result = Read(tuning, c.record.data);
        EXPECT_EQ(result.status, -1) << c.label;
        EXPECT_EQ(result.position, 0) << c.label;
        EXPECT_EQ(Flat(tuning), Flat(Marked())) << c.label;
    }
}

TEST(Tuning, CountsBeyondTheBytesPresentFail)
{
    // Thirteen is within the allowed number of entries but needs 52 bytes where 48 follow. The
    // large ones probe the size arithmetic: 0x80000000 * 4 wraps to 0 in 32 bits, and 0xFFFFFFFF
    // is -1 as a signed number.
    for (std::uint32_t count :
         {13u, 0x10000u, 0x1FFFFFFFu, 0x3FFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        Record r = Record::Header(2, 0, 440.0f, "huge");
        r.U8(1).U32(count);
        for (int i = 0; i < 12; i++)
            r.F32(440.0f);
        Tuning tuning = Marked();
        const ReadResult result = Read(tuning, r.data);
        EXPECT_EQ(result.status, -1) << count;
        EXPECT_EQ(result.position, 0) << count;
        EXPECT_EQ(Flat(tuning), Flat(Marked())) << count;
    }
    // Exactly the bytes present, and a name that never ends, are judged
    // right.
    Tuning tuning;
    EXPECT_EQ(Read(tuning, Record::V2(440.0f, true, std::vector<float>(12, 300.0f)).data).status,
              0);
    // No NUL follows the 64 letters, so the search for the end of the name has to stop at the end
    // of the buffer and fail.
    Record unterminated;
    unterminated.U32(0x54756E69u).I32(2).I32(0).F32(440.0f);
    for (int i = 0; i < 64; i++)
        unterminated.U8('x');
    EXPECT_EQ(Read(tuning, unterminated.data).status, -1);
}

TEST(Tuning, CountsOfNoneOrMoreThanOnePerNoteFailEvenWithTheBytesPresent)
{
    struct Case {
        std::uint32_t count;
        bool absolute;
        int status;
    };
    // Writers make 12 (offsets) and 128 (imports); a preset may carry fewer
    // offsets, and a version 1 record read over an absolute table leaves
    // 128 offsets: all of those read back.
    const Case cases[] = {{0, false, -1},   {0, true, -1},   {1, false, 0},  {5, false, 0},
                          {12, false, 0},   {128, false, 0}, {128, true, 0}, {129, true, -1},
                          {129, false, -1}, {1000, true, -1}};
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << (c.absolute ? " absolute" : " offsets"));
        Record r = Record::Header(2, 0, 440.0f, "n");
        r.U8(c.absolute ? 1 : 0).U32(c.count);
        for (std::uint32_t i = 0; i < c.count; i++)
            r.F32(300.0f + static_cast<float>(i));
        Tuning tuning = Marked();
        const ReadResult result = Read(tuning, r.data);
        ASSERT_EQ(result.status, c.status);
        if (c.status != 0) {
            EXPECT_EQ(result.position, 0);
            EXPECT_EQ(Flat(tuning), Flat(Marked()));
            continue;
        }
        EXPECT_EQ(result.position, static_cast<int>(r.data.size()));
        ASSERT_EQ(tuning.values.CountItems(), static_cast<int>(c.count));
        // An accepted record is written back byte for byte, so a short or long table is neither
        // padded to twelve nor cut.
        EXPECT_EQ(Flat(tuning), r.data);
    }
}

TEST(Tuning, VersionOneOverAnAbsoluteTableRoundTrips)
{
    Tuning tuning;
    ASSERT_EQ(Read(tuning, ReadFile(TuningFixturePath("v2_absolute.bin"))).status, 0);
    ASSERT_EQ(Read(tuning, ReadFile(TuningFixturePath("v1_meantone.bin"))).status, 0);
    EXPECT_FALSE(tuning.IsAbsolute());
    Tuning reread;
    // The tuning now holds 128 entries in offset mode, the mixture of the two records. Its own
    // record must be accepted again, which is why the reader allows offset tables longer than
    // twelve.
    ASSERT_EQ(Read(reread, Flat(tuning)).status, 0);
    EXPECT_EQ(Flat(reread), Flat(tuning));
}

TEST(Tuning, HostStateWithABadTuningCountIsRefused)
{
    // The host's state chunk carries the tuning inside the manager's
    // record: the same bounds hold there.
    SoundManager source;
    // Fixes the default name and the twelve offsets, on which the byte position computed below
    // depends.
    source.ResetTuning();
    PBuffer state;
    ASSERT_EQ(source.Flatten(state), 0);
    Bytes good(state.Data(), state.Data() + state.Position());
    // The manager's fields (nine words), then the tuning's tag, version,
    // base note, reference, name with its NUL and flag.
    const std::size_t countAt = 9 * 4 + 4 * 4 + std::string("Equal Temperament").size() + 1 + 1;
    const int stored = good.size() > countAt ? int{good[countAt]} : -1;
    // Confirms that the position really hits the count before it is tampered with. Checking the
    // low byte is enough for 12.
    ASSERT_EQ(stored, 12);
    // One value below the smallest allowed count and one above the largest, 128. Writing the low
    // byte suffices because the other three are zero.
    for (std::uint8_t count : {std::uint8_t{0}, std::uint8_t{200}}) {
        Bytes bad = good;
        bad[countAt] = count;
        SoundManager target;
        ASSERT_EQ(target.SetTuningReferenceFrequency(401.0f), 0);
        PBuffer buffer(bad.data(), static_cast<int>(bad.size()));
        EXPECT_EQ(target.Unflatten(buffer), -1) << int{count};
        // The whole state is refused, and the reference set beforehand shows that the manager's
        // tuning was not replaced halfway.
        EXPECT_FLOAT_EQ(target.CopyTuning().GetReferenceFrequency(), 401.0f);
        EXPECT_EQ(target.CopyTuning().values.CountItems(), 12);
    }
    // The untouched bytes must be accepted, which shows that the refusals above came from the
    // changed count.
    SoundManager target;
    PBuffer buffer(good.data(), static_cast<int>(good.size()));
    EXPECT_EQ(target.Unflatten(buffer), 0);
}

TEST(Tuning, FlippedBytesFailOrGiveAPlayableTuning)
{
    for (char const* name : {"v2_offsets.bin", "v2_absolute.bin", "v1_meantone.bin"}) {
        const Bytes file = ReadFile(TuningFixturePath(name));
        for (std::size_t at = 0; at < file.size(); at++) {
            // The lowest bit, the highest bit and all eight. On the last byte of a float 0x80
            // flips its sign; on the low byte of a count 0x01 makes it off by one.
            for (std::uint8_t mask : {0x01, 0x80, 0xFF}) {
                Bytes bytes = file;
                bytes[at] ^= mask;
                Tuning tuning = Marked();
                const ReadResult result = Read(tuning, bytes);
                // Two outcomes are allowed: a refusal that leaves position and tuning as they
                // were, or a tuning that plays at every note.
                if (result.status != 0) {
                    ASSERT_EQ(result.status, -1);
                    ASSERT_EQ(result.position, 0);
                    ASSERT_EQ(Flat(tuning), Flat(Marked()));
                    continue;
                }
                ASSERT_LE(result.position, static_cast<int>(bytes.size()));
                // Spot checks keep the loop quick; the full sweep runs on a
                // few flips below.
                for (int note : {-128, 0, 60, 69, 127, 1000})
                    for (float c : {1200.0f, 600.0f, 0.0f})
                        ASSERT_TRUE(IsUsable(tuning.GetFrequencyForNote(note, c)))
                            << name << " flip " << at << " note " << note;
                Tuning reread;
                // Whatever the reader lets in must be writable as a record that it accepts again,
                // or a saved preset could not be reopened.
                ASSERT_EQ(Read(reread, Flat(tuning)).status, 0);
            }
        }
    }
    // The reference frequency, the first value and the base note's high byte
    // of the offset record turned into odd values.
    const Bytes file = ReadFile(TuningFixturePath("v2_offsets.bin"));
    // Byte 15 is the reference's high byte: 432 Hz (0x43D80000) turns negative and reads as 440.
    // Byte 11 is the base note's high byte. The last 48 bytes are the twelve offsets, so size - 45
    // is the high byte of the first.
    for (std::size_t at : {std::size_t{15}, std::size_t{11}, file.size() - 45}) {
        Bytes bytes = file;
        bytes[at] ^= 0xFF;
        Tuning tuning;
        ASSERT_EQ(Read(tuning, bytes).status, 0);
        ExpectUsableEverywhere(tuning);
    }
}

// --- Tuning files --------------------------------------------------------------

class TuningFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tuningtest.XXXXXX";
        // mkdtemp replaces the six X's in place, so it needs the string's writable storage. Each
        // test gets a folder of its own, and a failure here keeps the test body from running.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fFolder = pattern;
    }
    void TearDown() override
    {
        for (char const* name : {"a.tun", "cut.tun"})
            std::remove((fFolder + "/" + name).c_str());
        rmdir(fFolder.c_str());
    }
    std::string Path(char const* name) const { return fFolder + "/" + name; }

    std::string fFolder;
};

TEST_F(TuningFile, SaveWritesTheRecordAndLoadReadsIt)
{
    Tuning tuning;
    ASSERT_EQ(Read(tuning, ReadFile(TuningFixturePath("v2_absolute.bin"))).status, 0);
    ASSERT_EQ(tuning.Save(Path("a.tun").c_str()), 0);
    // The file is the bare record, with nothing before or after it, so record fixtures can be
    // loaded as tuning files directly.
    EXPECT_EQ(ReadFile(Path("a.tun")), ReadFile(TuningFixturePath("v2_absolute.bin")));
    // Saving again replaces the file whole.
    ASSERT_EQ(Tuning().Save(Path("a.tun").c_str()), 0);
    // The default record, with 12 values, is much shorter than the absolute one with 128, so a
    // tail left over from the first save would show here.
    EXPECT_EQ(ReadFile(Path("a.tun")), ReadFile(TuningFixturePath("v2_default.bin")));

    Tuning loaded;
    // Loading goes by the version inside the record, so a file in the old layout opens as well.
    ASSERT_EQ(loaded.Load(TuningFixturePath("v1_meantone.bin").c_str()), 0);
    EXPECT_EQ(loaded.name, "Meantone 1/4");
    ASSERT_EQ(loaded.Load(Path("a.tun").c_str()), 0);
    EXPECT_EQ(Flat(loaded), ReadFile(TuningFixturePath("v2_default.bin")));
}

TEST_F(TuningFile, FailedLoadOrSaveChangesNothing)
{
    const Bytes file = ReadFile(TuningFixturePath("v2_offsets.bin"));
    {
        std::ofstream out(Path("cut.tun"), std::ios::binary);
        // Thirty bytes end inside the name: the header takes 16, and the 17 letters with their NUL
        // would reach 34.
        out.write(reinterpret_cast<char const*>(file.data()), 30);
    }
    Tuning tuning = Marked();
    EXPECT_EQ(tuning.Load(Path("cut.tun").c_str()), -1);
    EXPECT_EQ(tuning.Load(Path("missing.tun").c_str()), -1);
    // A folder is a path that exists but holds no record, so it must fail like a missing file.
    EXPECT_EQ(tuning.Load(fFolder.c_str()), -1);
    // A FIFO (never waited on), a device, a file above the limit.
    ASSERT_TRUE(
        test_support::MakeHostileEntry(Path("fifo.tun"), test_support::HostileEntry::kFifo));
    ASSERT_TRUE(
        test_support::MakeHostileEntry(Path("zero.tun"), test_support::HostileEntry::kDevice));
    // The file begins with a record that reads well, so it is refused for its size, one byte over
    // the limit, and not for its content.
    std::filesystem::copy_file(TuningFixturePath("v2_offsets.bin"), Path("huge.tun"));
    std::filesystem::resize_file(Path("huge.tun"), Tuning::kMaxFileBytes + 1);
    // Opening a FIFO for reading normally blocks until a writer appears. Running the loads under a
    // time limit turns such a hang into a failed test.
    EXPECT_TRUE(test_support::FinishesWithin(
        [&] {
            for (char const* name : {"fifo.tun", "zero.tun", "huge.tun"})
                EXPECT_EQ(tuning.Load(Path(name).c_str()), -1) << name;
        },
        {Path("fifo.tun")}));
    // Checked once after all six refused loads, since none of them may leave a trace.
    EXPECT_EQ(Flat(tuning), Flat(Marked()));

    EXPECT_EQ(tuning.Save(Path("no/such/folder.tun").c_str()), -1);
    EXPECT_EQ(tuning.Save(fFolder.c_str()), -1);
    // The failed saves aimed at a missing folder and at the folder itself; a file already inside
    // it keeps its 30 bytes.
    EXPECT_EQ(ReadFile(Path("cut.tun")).size(), 30u);
}

} // namespace
